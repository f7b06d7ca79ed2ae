// The solver set, the per-variable record of theory atoms, assumptions with their filters,
// and backtracking.
#include "theory/theorymanager.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "preprocessing/boolargpurifier.h"
#include "preprocessing/polaritychecker.h"
#include "sat/dpllsolver.h"
#include "sat/ghostfilter.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "terms/termvisitor.h"
#include "theory/cardinalityhook.h"
#include "theory/theoryeqpropagator.h"
#include "theory/tmanagermodelcomputer.h"
#include "util/logger.h"

namespace tarn {

namespace {

bool slot_option(const Configuration::Theory* c, std::size_t index) {
    switch (index) {
        case TheoryManager::EUF:
            return c->euf.enabled;
        case TheoryManager::LA:
            return c->la.enabled;
        case TheoryManager::BV:
            return c->bv.enabled;
        case TheoryManager::FP:
            return c->fp.enabled;
        case TheoryManager::ARR:
            return c->arr.enabled;
        default:
            // The non-linear solver works over the linear solver's model.
            return c->na.enabled && c->la.enabled;
    }
}

// Whether every array of sort t is fixed by its reads at finitely many indices: an array
// sort whose index sort has finitely many values (arrays of finite sorts included).
bool finite_index_array(TermManager* m, Type const* t) {
    Type const* index = nullptr;
    return m->is_array_type(t, &index) && m->is_finite_sort(index);
}

}  // namespace

TheoryManager::TheoryManager(Configuration::Theory* config, TermManager* manager,
                             DpllSolver* engine, NestedContextFactory* nested)
    : config(config),
      manager(manager),
      engine(engine),
      logger(new Logger()),
      solvers(NUM_SOLVERS, nullptr),
      enabled(NUM_SOLVERS, false),
      visitor(&detector, true, &manager->get_visit_marks()),
      stats(NUM_SOLVERS) {
    nested_factory = nested;
    try {
        create_solvers();
    } catch (...) {
        // A solver refused the configuration: nothing built before it stays behind.
        delete_fp_bv_combination();
        delete cardinality;
        for (TheorySolver* s : solvers) delete s;
        delete model_computer;
        delete logger;
        throw;
    }
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        enabled[i] = solvers[i] != nullptr && slot_option(config, i);
    }
    for (std::size_t i : {std::size_t(LA), std::size_t(BV), std::size_t(FP), std::size_t(ARR)}) {
        if (!slot_option(config, i)) off_slots |= static_cast<std::uint8_t>(1u << i);
    }
    if (config->eq_propagation) eq_propagator = new TheoryEqPropagator();
    if (eq_propagator) {
        for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
            if (enabled[i]) solvers[i]->set_eq_propagator(eq_propagator);
        }
        resubscribe();
    }
    make_cardinality_checker();
    ie_batch_limit = config->interface_eq_batch_size <= 0
                         ? UINT64_MAX
                         : static_cast<std::uint64_t>(config->interface_eq_batch_size);
}

TheoryManager::~TheoryManager() {
    delete_fp_bv_combination();
    delete cardinality;
    for (TheorySolver* s : solvers) delete s;
    delete eq_propagator;
    delete model_computer;
    if (owns_logger) delete logger;
}

bool TheoryManager::optimization_set(opt::OptSearch*) { return false; }

void TheoryManager::optimization_unset() {}

void TheoryManager::optimization_is_sat(std::vector<opt::OptSearch*>::iterator,
                                        std::vector<opt::OptSearch*>::iterator) {}

void TheoryManager::install_tsolver(std::size_t index, TheorySolver* solver) {
    assert(index < NUM_SOLVERS && solver != nullptr && solvers[index] != solver);
    if (index == EUF) {
        // The checker works on the e-graph of the solver being replaced.
        delete cardinality;
        cardinality = nullptr;
    }
    delete solvers[index];
    solvers[index] = solver;
    adopt_solver(index);
    enabled[index] = slot_option(config, index);
    set_up_solver(index);
    make_cardinality_checker();
}

void TheoryManager::set_up_solver(std::size_t index) {
    TheorySolver* s = solvers[index];
    if (!owns_logger) s->set_logger(logger);
    if (termination_test) s->set_termination_test(termination_test);
    if (polarity_checker) s->set_polarity_checker(polarity_checker);
    if (classifier) s->set_classifier(classifier);
    if (eq_propagator) {
        if (enabled[index]) s->set_eq_propagator(eq_propagator);
        resubscribe();
    }
}

void TheoryManager::resubscribe() {
    while (!eq_propagator->get_subscribers().empty()) {
        eq_propagator->unsubscribe(eq_propagator->get_subscribers().front());
    }
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i]) eq_propagator->subscribe(solvers[i]);
    }
}

TheorySolver* TheoryManager::get_tsolver(const char* name) const {
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i] && std::strcmp(solvers[i]->get_name(), name) == 0) return solvers[i];
    }
    return nullptr;
}

void TheoryManager::set_logger(Logger* l) {
    if (owns_logger) delete logger;
    logger = l;
    owns_logger = false;
    for (TheorySolver* s : solvers) {
        if (s) s->set_logger(l);
    }
    if (cardinality) cardinality->set_logger(l);
    set_fp_bv_combination_logger();
}

void TheoryManager::set_termination_test(const TerminationTest* t) {
    termination_test = t;
    for (TheorySolver* s : solvers) {
        if (s) s->set_termination_test(t);
    }
}

void TheoryManager::set_polarity_checker(PolarityChecker* p) {
    polarity_checker = p;
    for (TheorySolver* s : solvers) {
        if (s) s->set_polarity_checker(p);
    }
}

void TheoryManager::keep_lemma_literals(bool on) {
    keeping_literals = on;
    if (on) return;
    lemma_literals.clear();
    listed_literals.clear();
}

void TheoryManager::record_lemma_literals(std::size_t from) {
    if (!polarity_checker) return;
    for (std::size_t i = from; i < lemma_literals.size(); ++i) {
        polarity_checker->add_literal(lemma_literals[i].first, lemma_literals[i].second);
    }
}

void TheoryManager::add_lemma_literal(Term_ const* atom, bool negated) {
    if (!polarity_checker) return;
    polarity_checker->add_literal(atom, negated);
    if (!keeping_literals) return;
    const std::uint8_t bit = negated ? 1 : 2;
    std::uint8_t& listed = listed_literals[atom];
    if (listed & bit) return;
    listed |= bit;
    lemma_literals.emplace_back(atom, negated);
}

void TheoryManager::set_classifier(itp::AtomClassifier* c) {
    classifier = c;
    for (TheorySolver* s : solvers) {
        if (s) s->set_classifier(c);
    }
}

// ---------------------------------------------------------------- atoms

TheoryManager::AtomKind TheoryManager::atom_kind(int var) const {
    if (var < 0 || static_cast<std::size_t>(var) >= bool_vars.size()) return AtomKind::Outside;
    return bool_vars[var] ? AtomKind::Boolean : AtomKind::Theory;
}

void TheoryManager::grow_vars(int var) {
    const std::size_t need = static_cast<std::size_t>(var) + 1;
    if (need <= bool_vars.size()) return;
    const std::size_t n = std::max(need, 2 * bool_vars.size());
    bool_vars.resize(n, 1);
    owners.resize(n, 0);
}

void TheoryManager::tell_atom(Term_ const* atom, int var) {
    missing_solver = -1;
    grow_vars(var);
    Symbol const* s = atom ? atom->get_symbol() : nullptr;
    if (atom && s->get_arity() == 0 && euf_enabled() && BoolArgPurifier::is_proxy(atom)) {
        // A proxy of a Boolean function argument: EUF merges it with `true` or `false`.
        bool_vars[var] = 0;
        owners[var] = TheorySolver::takes_atom(solvers[EUF]->tell_atom(atom)) ? 1u << EUF : 0;
        push_frame(TCombUndoFrame::MARKER, var, nullptr);
        return;
    }
    if (!atom || s->get_arity() == 0 || s->get_output_type() != manager->get_bool_type() ||
        s == manager->get_and_symbol() || s == manager->get_or_symbol() ||
        s == manager->get_not_symbol() || s == manager->get_iff_symbol() ||
        s == manager->get_true_symbol() || s == manager->get_false_symbol()) {
        bool_vars[var] = 1;
        return;
    }
    bool_vars[var] = 0;
    std::uint8_t mask = 0;
    // Equalities EUF derives from the atom's new terms reach the others once every solver
    // knows those terms: a receiver drops an equality over terms it has not been told yet.
    const bool hold = eq_propagator && !eq_propagator->is_held();
    if (hold) eq_propagator->hold();
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i] && TheorySolver::takes_atom(solvers[i]->tell_atom(atom))) {
            mask |= static_cast<std::uint8_t>(1u << i);
        }
    }
    // A receiver that fell into conflict reports it at its next check.
    if (hold) eq_propagator->flush();
    owners[var] = mask;
    if (!euf_enabled() && note_euf_terms(atom, var)) euf_eq_vars.push_back(var);
    if (off_slots) {
        const int slot = switched_off_slot(atom);
        if (slot != -1) off_vars.emplace_back(var, static_cast<std::uint8_t>(slot));
    }
    push_frame(TCombUndoFrame::MARKER, var, nullptr);
    if (!creating_ie_atoms && ie_vars.find(var) == ie_vars.end()) update_interface_terms(atom);
}

void TheoryManager::atom_reused(Term_ const* atom, int var) {
    // An atom that skipped detection (made for a lemma or an interface equality) and is now
    // named by an assertion, an assumption or a lemma whose atoms are detected: its terms
    // join the combination as if it had been told that way. The record lands on top of the
    // trail, so it leaves with the frame that named the atom; the variable stays in `ie_vars`
    // and is detected again when named again after that.
    if (creating_ie_atoms || atom_kind(var) != AtomKind::Theory) return;
    if (ie_vars.find(var) == ie_vars.end()) return;
    update_interface_terms(atom);
}

void TheoryManager::retract_atom(Term_ const* atom, int var) {
    missing_solver = -1;
    const std::size_t keep = static_cast<std::size_t>(var) + 1;
    const bool tracked = keep <= bool_vars.size();
    if (tracked) {
        bool_vars.resize(keep);
        owners.resize(keep);
    }
    if (tracked && !bool_vars[var]) {
        // EUF forgets every theory atom, whether or not it took it.
        if (euf_enabled()) solvers[EUF]->retract_atom(atom);
        for (std::size_t i = EUF + 1; i < NUM_SOLVERS; ++i) {
            if (enabled[i] && (owners[var] >> i & 1)) solvers[i]->retract_atom(atom);
        }
        undo_theory_combination_info(var);
    }
    if (tracked) {
        bool_vars.resize(var);
        owners.resize(var);
    }
    forget_euf_terms(var);
    while (!off_vars.empty() && off_vars.back().first >= var) off_vars.pop_back();
    atoms_retracted = true;
}

bool TheoryManager::note_euf_terms(Term_ const* atom, int var) {
    // Applications already recorded were walked with the atom that brought them.
    struct Finder {
        TheoryManager* tm;
        int var;
        bool eq = false;
        int visit(Term_ const* t, bool pre) {
            if (!pre) return 1;
            TermManager* m = tm->manager;
            Symbol const* s = t->get_symbol();
            Type const* arg = nullptr;
            Type const* index = nullptr;
            Type const* element = nullptr;
            if ((m->is_array_read(s, &index, &element) ||
                 m->is_array_write(s, &index, &element)) &&
                (index == m->get_bool_type() || m->is_array_type(index) ||
                 m->is_array_type(element))) {
                // The array engine tells indices apart only through EUF's classes: Boolean
                // and array indices would count as different whatever their values. Array
                // elements are equal only through them too: two reads at one index value
                // stay apart for the array equalities over them.
                eq = true;
            } else if (m->is_uninterpreted_function(s)) {
                if (!tm->euf_apps.insert(t).second) return 1;
                tm->euf_app_trail.emplace_back(var, t);
                if (++tm->euf_app_count[s] == 2) ++tm->euf_shared_symbols;
            } else if (m->is_equality(s, &arg) && arg && !interpreted_sort(m, arg)) {
                eq = true;
            }
            return 2;
        }
        static bool interpreted_sort(TermManager* m, Type const* t) {
            return t == m->get_bool_type() || t == m->get_int_type() ||
                   t == m->get_real_type() || t == m->get_fprounding_type() ||
                   m->is_bv_type(t) || m->is_fp_type(t) || m->is_array_type(t);
        }
    } finder{this, var};
    TermVisitor<Finder> v(&finder, true, &manager->get_visit_marks());
    v.visit(atom, true);
    return finder.eq;
}

void TheoryManager::forget_euf_terms(int var) {
    while (!euf_eq_vars.empty() && euf_eq_vars.back() >= var) euf_eq_vars.pop_back();
    while (!euf_app_trail.empty() && euf_app_trail.back().first >= var) {
        Term_ const* t = euf_app_trail.back().second;
        euf_app_trail.pop_back();
        euf_apps.erase(t);
        std::uint32_t& n = euf_app_count[t->get_symbol()];
        if (n-- == 2) --euf_shared_symbols;
        if (n == 0) euf_app_count.erase(t->get_symbol());
    }
}

int TheoryManager::switched_off_slot(Term_ const* atom) {
    // With EUF on, it decides the terms of a switched-off theory that stand for values of the
    // sort (constants, numerals, applications of uninterpreted functions), their equalities
    // and, through the cardinality checker, the sizes of finite sorts; the theory's operators
    // it cannot decide. Without EUF nothing decides a term of the theory's sorts.
    struct Finder {
        TermManager* m;
        std::uint8_t off;
        bool euf;
        int slot = -1;
        bool needs(std::size_t i) {
            if (!(off >> i & 1)) return false;
            slot = static_cast<int>(i);
            return true;
        }
        bool numeric(Type const* s) const {
            return s == m->get_int_type() || s == m->get_real_type();
        }
        int visit(Term_ const* t, bool pre) {
            if (!pre) return 1;
            Type const* s = t->get_symbol()->get_output_type();
            const SymbolTag::tag g = m->get_tag(t->get_symbol());
            bool found = false;
            switch (g) {
                case SymbolTag::PLUS:
                case SymbolTag::TIMES:
                case SymbolTag::DIVIDE:
                case SymbolTag::FLOOR:
                case SymbolTag::LEQ:
                case SymbolTag::INT_MOD_CONGR:
                    found = needs(LA);
                    break;
                case SymbolTag::ARRAY_WRITE:
                case SymbolTag::ARRAY_CONST:
                    found = needs(ARR);
                    break;
                case SymbolTag::INT_FROM_UBV:
                case SymbolTag::INT_FROM_SBV:
                case SymbolTag::INT_TO_BV:
                    found = needs(LA) || needs(BV);
                    break;
                case SymbolTag::FP_FROM_SBV:
                case SymbolTag::FP_FROM_UBV:
                case SymbolTag::FP_TO_SBV:
                case SymbolTag::FP_TO_UBV:
                case SymbolTag::FP_AS_IEEEBV:
                case SymbolTag::FP_FROM_IEEEBV:
                    found = needs(BV);
                    break;
                case SymbolTag::EQ: {
                    // Int is a subtype of Real: only arithmetic equates 2 with 2.0. Two arrays
                    // are equal by their reads.
                    Type const* a = t->get_child(0)->get_symbol()->get_output_type();
                    Type const* b = t->get_child(1)->get_symbol()->get_output_type();
                    if (a != b && numeric(a) && numeric(b)) found = needs(LA);
                    if (m->is_array_type(a)) found = needs(ARR);
                    break;
                }
                default:
                    if (g >= SymbolTag::BV_CONCAT && g <= SymbolTag::BV_SEXT) {
                        found = needs(BV);
                    } else if (g >= SymbolTag::PI && g <= SymbolTag::ASIN) {
                        found = needs(LA);
                    }
            }
            if (found) return 0;
            // EUF keeps apart two arrays that only a function or a read over them separates,
            // though over a finite index sort their reads may agree at every index; and it
            // does not know that a read over a finite index sort is one of the reads at the
            // sort's values.
            if ((off >> ARR & 1) && t->get_arity() != 0 &&
                (g == SymbolTag::ARRAY_READ || m->is_uninterpreted_function(t->get_symbol()))) {
                for (std::size_t k = 0; k < t->get_arity(); ++k) {
                    Type const* c = t->get_child(k)->get_symbol()->get_output_type();
                    if (finite_index_array(m, c) && needs(ARR)) return 0;
                }
            }
            // A read that another theory's operator takes is an interface term whose value
            // only the array solver's model ties to the array: the model would lose it.
            if ((off >> ARR & 1) && g != SymbolTag::UNKNOWN && g != SymbolTag::EQ &&
                g != SymbolTag::ARRAY_READ &&
                !(g >= SymbolTag::TRUE && g <= SymbolTag::IFF)) {
                for (Term_ const* c : *t) {
                    if (m->get_tag(c->get_symbol()) == SymbolTag::ARRAY_READ && needs(ARR)) {
                        return 0;
                    }
                }
            }
            // Floating-point sorts count their values loosely: no solver but their own.
            if (m->is_fp_type(s) || s == m->get_fprounding_type()) found = needs(FP);
            if (!euf) {
                if (numeric(s)) {
                    found = needs(LA);
                } else if (m->is_bv_type(s)) {
                    found = needs(BV);
                } else if (m->is_array_type(s)) {
                    found = needs(ARR);
                }
            }
            if (found) return 0;
            slot = -1;
            return 2;
        }
    } finder{manager, off_slots, euf_enabled()};
    TermVisitor<Finder> v(&finder, true, &manager->get_visit_marks());
    v.visit(atom, true);
    return finder.slot;
}

bool TheoryManager::euf_needed() const {
    return !euf_enabled() && (!euf_eq_vars.empty() || euf_shared_symbols > 0);
}

// ---------------------------------------------------------------- assumptions

TheoryManager::Lit TheoryManager::to_engine(TheoryLit l) const {
    const int v = engine->proxy_for_term(l.atom());
    assert(v >= 0);
    return dpll::mk_lit(v, l.negated());
}

TheoryLit TheoryManager::to_theory(Lit l) const {
    return TheoryLit(engine->term_for_proxy(dpll::var(l)), dpll::sign(l));
}

void TheoryManager::to_engine(const std::vector<TheoryLit>& in, std::vector<Lit>& out) const {
    out.clear();
    out.reserve(in.size());
    for (TheoryLit l : in) out.push_back(to_engine(l));
}

bool TheoryManager::filtered(Lit lit) const {
    const int v = dpll::var(lit);
    if (config->parent->dpll.ghost_filtering) {
        dpll::GhostFilter* ghosts = engine->get_ghost_filter();
        dpll::Clause* reason = engine->get_reason(v);
        if (ghosts && reason && reason->learnt() && ghosts->is_ghost(lit, true)) return true;
    }
    if (!config->pure_literal_filtering || !polarity_checker) return false;
    Term_ const* atom = engine->term_for_proxy(v);
    if (!atom) return false;
    const Polarity p = (*polarity_checker)(atom);
    return (p == POLARITY_NEGATIVE && !dpll::sign(lit)) ||
           (p == POLARITY_POSITIVE && dpll::sign(lit));
}

void TheoryManager::do_assume(Lit lit, bool filter) {
    const int v = dpll::var(lit);
    // An eager interface equality the solvers imply after the total assignment leaves its
    // atoms as they were: a refusal found there stands.
    if (missing_solver != -1 && ie_vars.find(v) == ie_vars.end()) missing_solver = -1;
    if (filter && engine->get_level(v) != 0 && filtered(lit)) {
        log(2) << "filtering out " << outtlit(manager, to_theory(lit)) << endlog;
        return;
    }
    if (conflict_solver != -1) return;
    const TheoryLit t = to_theory(lit);
    const std::uint8_t mask = owners[v];
    for (std::size_t i = 0; mask >> i; ++i) {
        if ((mask >> i & 1) && !solvers[i]->assume(t)) {
            ++stats[i].conflicts;
            conflict_solver = static_cast<int>(i);
            return;
        }
    }
}

// ---------------------------------------------------------------- backtracking

void TheoryManager::new_decision_level() {
    missing_solver = -1;
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i]) solvers[i]->new_decision_level();
    }
}

void TheoryManager::cancel_until(int level) {
    missing_solver = -1;
    if (eq_propagator) eq_propagator->hold();
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i]) solvers[i]->cancel_until(level);
    }
    conflict_solver = -1;
    // A receiver that fell into conflict through a flushed equality reports it at its next
    // check.
    if (eq_propagator) eq_propagator->flush();
}

void TheoryManager::push_backtrack_point() {
    push_frame(TCombUndoFrame::MARKER, -1, nullptr);
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i]) solvers[i]->push_backtrack_point();
    }
    // The value lemmas made after the push go with the pop: their terms may need them again.
    if (cardinality) cardinality->push_backtrack_point();
}

void TheoryManager::pop_backtrack_point() {
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i]) solvers[i]->pop_backtrack_point();
    }
    if (cardinality) cardinality->pop_backtrack_point();
    undo_theory_combination_info(-1);
}

}  // namespace tarn
