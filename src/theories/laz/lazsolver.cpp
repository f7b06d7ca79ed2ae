// State and bookkeeping of the integer layer: construction, following the owner's pushes,
// pops and retractions, fresh variables, the branching generator, numerals, statistics.
#include "theories/laz/lazsolver.h"

#include "sat/proof.h"
#include "terms/termmanager.h"
#include "theories/laz/lazproof.h"
#include "util/logger.h"

namespace tarn {
namespace laz {

// ---------------------------------------------------------------- fresh variables

int TermMapperFreshVarProvider::new_var() {
    // free_set decides whether an id is really free; the stack only gives the order. An id taken
    // back through mark_used stays on the stack, and this loop throws it away when it surfaces.
    while (!free_stack.empty()) {
        const int v = free_stack.back();
        free_stack.pop_back();
        auto it = free_set.find(v);
        if (it == free_set.end()) continue;
        free_set.erase(v);
        // An id at or above the counter is dropped, because the counter will hand it out again
        // itself and two users would then share one variable.
        if (v < term_mapper->next_var_id) return v;
    }
    return term_mapper->next_var_id++;
}

// Freeing an id that still has a stale stack entry leaves it stacked twice but in the set once.
// The first pop takes it out of the set, so the second finds nothing and is skipped.
void TermMapperFreshVarProvider::free_var(int v) {
    free_stack.push_back(v);
    free_set.insert(v);
}

// Compacts the stack in place and keeps its order, so reuse stays newest first. With v = 6, the
// stack 5, 9, 3 becomes 5, 3 and 9 also leaves free_set.
void TermMapperFreshVarProvider::retract_vars_upto(int v) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < free_stack.size(); ++i) {
        if (free_stack[i] >= v) {
            free_set.erase(free_stack[i]);
        } else {
            free_stack[j++] = free_stack[i];
        }
    }
    free_stack.resize(j);
}

// ---------------------------------------------------------------- construction

Solver::Solver(Configuration::Theory::La* config, TermManager* term_manager, Logger* logger,
               la::Solver* simplex, la::LinearTermMapper* term_mapper,
               la::ConstraintMapper* constraint_mapper)
    : config(config),
      term_manager(term_manager),
      logger(logger),
      simplex(simplex),
      term_mapper(term_mapper),
      constraint_mapper(constraint_mapper),
      fresh_var_provider(new TermMapperFreshVarProvider(term_mapper)),
      proof_generation(config->parent->parent->proof_generation),
      interpolation(config->parent->parent->interpolation),
      diophantine(fresh_var_provider, true),
      defining_system(fresh_var_provider, false),
      random_state(static_cast<std::uint32_t>(config->parent->parent->random_seed)) {}

Solver::~Solver() {
    proof::release(conflict_proof);
    for (auto& kv : ibb_hyp_proofs) proof::release(kv.second);
    for (auto& kv : equation_cache) delete kv.second;
    delete fresh_var_provider;
}

void Solver::set_termination_test(const TerminationTest* t) {
    termination_test = t;
    diophantine.set_termination_test(t);
}

Logger& Solver::log() {
    static Logger quiet = [] {
        Logger l;
        l.verbosity = -1;  // stays silent after an endlog resets the level
        l.level = -1;
        return l;
    }();
    // Off (the usual case) costs one test: no section lookup.
    if (!log_on()) return quiet;
    return (*logger)("LAZ") << loglevel(4) << "LAZ - ";
}

// The product may wrap at 64 bits without harm, since the mask keeps only the low 48 bits. State 0
// gives 11, and 11 gives 277363943098. Equal seeds therefore repeat the same sequence of draws.
std::uint64_t Solver::draw() {
    random_state = (random_state * 25214903917ULL + 11) & ((std::uint64_t(1) << 48) - 1);
    return random_state;
}

// ---------------------------------------------------------------- following the owner

void Solver::set_linear_term(int c, const la::LinearTerm& t) { linear_terms[c] = t; }

// A term stored by set_linear_term wins over the mapper's. The entry lives until
// retract_constraint erases it, which must happen before the id is used for another constraint.
const la::LinearTerm& Solver::get_linear_term(int c) {
    auto it = linear_terms.find(c);
    if (it != linear_terms.end()) return it->second;
    la::LinearTerm& t = linear_terms[c];
    t = term_mapper->linear_term(c);
    return t;
}

// Keeps a non-zero status only while the current assignment also satisfies the new constraint.
// Status 1 reads its values through the substitutions, so a change in the Diophantine system drops
// the status before anything is evaluated.
void Solver::notify_pushed_constraint(int c) {
    if (simplex->in_conflict_ || diophantine_changed) {
        integral_status = 0;
    } else if (integral_status == 3 || integral_status == 4) {
        // The internal search's model is rebuilt from the problem it solved: a constraint it
        // never saw may hold in the values read now and fail in the rebuilt ones.
        integral_status = 0;
    } else if (integral_status != 0 && !is_true_in_model(c)) {
        integral_status = 0;
    }
}

// Equations and real definitions are stacked in push order, so comparing c with the newest entry
// of each is enough, provided constraints are popped newest first.
void Solver::pop_constraint(int c) {
    if (c != 0 && c == diophantine.get_last_added_equation()) {
        diophantine.pop_equation();
        diophantine_changed = true;
    }
    if (!real_defs.empty() && real_defs.back().constraint == c) {
        pop_real_equality();
        diophantine_changed = true;
    }
    // Keeps tightened_upto below the number of pushed constraints. With num_pushed_ at 4, a value
    // of 4 becomes 3; a single step suffices when every pop is reported here.
    if (tightened_upto >= 0 && static_cast<std::size_t>(tightened_upto) >= simplex->num_pushed_) {
        --tightened_upto;
    }
    tightening_cache.erase(c);
}

void Solver::retract_constraint(int c) {
    auto it = equation_cache.find(c);
    if (it != equation_cache.end()) {
        delete it->second;
        equation_cache.erase(c);
    }
    linear_terms.erase(c);
    tightening_cache.erase(c);
    // tightened_keys is the way back from an id to its key in tightened_ids. The key string lives
    // in the entry found here, so tightened_ids is cleaned first and this entry erased after it.
    auto key = tightened_keys.find(c);
    if (key != tightened_keys.end()) {
        tightened_ids.erase(key->second);
        tightened_keys.erase(c);
    }
    tightening_proof_data.erase(c);
    if (tightening_sources.erase(c)) {
        // A tightened constraint is gone: no cache entry may name it any more.
        tightening_cache.clear();
        // With the cache empty, no constraint counts as tightened, so the mark returns to its
        // starting value.
        tightened_upto = -1;
    }
    infeasible_sources.erase(c);
    infeasible_proof_data.erase(c);
    real_tightened.erase(c);
    real_infeasible.erase(c);
}

void Solver::retract_vars_upto(int v) { fresh_var_provider->retract_vars_upto(v); }

// ---------------------------------------------------------------- helpers

Term_ const* Solver::get_term(const QNumber& q) {
    auto it = number_terms.find(q);
    if (it != number_terms.end()) return it->second;
    Term_ const* t = term_manager->make_number(q);
    number_terms[q] = t;
    return t;
}

// A variable without a term also answers false. Callers that must tell it from a real variable
// test the term themselves, as add_real_equality does.
bool Solver::is_int_var(int v) const {
    Term_ const* t = term_mapper->term(v);
    return t != nullptr && t->get_symbol()->get_output_type() == term_manager->get_int_type();
}

// With an atom, the types of its two sides decide and coefficients are not looked at. Without one,
// the linear term must have an integral constant, integral coefficients and integer variables, so
// x + 1/2 y <= 3 is refused.
bool Solver::constr_is_int(int c) {
    const TheoryLit l = term_mapper->constraint_to_lit(c);
    if (l != tlit_Undef) {
        Term_ const* a = l.atom();
        Type const* it = term_manager->get_int_type();
        return a->get_arity() == 2 && a->get_child(0)->get_symbol()->get_output_type() == it &&
               a->get_child(1)->get_symbol()->get_output_type() == it;
    }
    const la::LinearTerm& t = get_linear_term(c);
    if (!t.constant.is_integer()) return false;
    for (const la::Equation::VarCoeff& vc : t.linear) {
        if (!is_int_var(vc.var) || !vc.coeff.is_integer()) return false;
    }
    return true;
}

// Appends to out without clearing it; the counters are running totals and are not reset by
// reading.
void Solver::get_stats(std::vector<std::pair<std::string, std::string>>& out) const {
    out.emplace_back("num equational conflicts", std::to_string(num_equational_conflicts));
    out.emplace_back("num equality elimination + tightening conflicts",
                     std::to_string(num_tightening_conflicts));
    out.emplace_back("num internal branch and bound calls", std::to_string(num_ibb_calls));
    out.emplace_back("num internal branch and bound timeouts", std::to_string(num_ibb_timeouts));
    out.emplace_back("num internal branch and bound conflicts", std::to_string(num_ibb_conflicts));
    out.emplace_back("num internal branch and bound branches", std::to_string(num_ibb_branches));
    out.emplace_back("num normal branch and bound lemmas", std::to_string(num_normal_bb_lemmas));
    out.emplace_back("num extended branch and bound lemmas",
                     std::to_string(num_extended_bb_lemmas));
}

}  // namespace laz
}  // namespace tarn
