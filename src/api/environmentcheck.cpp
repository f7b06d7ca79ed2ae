// Checks: replay the pending assertions, search under the context's own assumptions
// (activation constants) and the caller's, and record the answer.
//
// Recovery: whatever leaves a step that touches the engine (a firing termination test, the CNF
// converter's refusal, an allocation failure) leaves the engine in an unknown state. The
// context then marks itself for a rebuild, answers nothing and lets the error continue; the
// failed entry stays on the stack, so the next check rebuilds the engine, replays everything
// and meets the same error until the entry is popped. Refusals come before any change. An
// allocation failure leaves as the memory limit's `terminated`, with the engine already dropped.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "api/environment.h"
#include "api/typecheckingoff.h"
#include "preprocessing/cnfgenerator.h"
#include "preprocessing/constraintencoder.h"
#include "preprocessing/freecoder.h"
#include "preprocessing/polaritychecker.h"
#include "preprocessing/toplevelpropagator.h"
#include "sat/dpllsolver.h"
#include "sat/proof.h"
#include "terms/termmanager.h"
#include "theory/theorymanager.h"
#include "theory/unsatcore.h"
#include "util/rusage.h"
#include "util/terminationtest.h"

namespace tarn {

namespace {

constexpr std::size_t memory_reserve_bytes = 1 << 20;

std::string plain_name(const char* name) {
    std::string s(name);
    if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

bool Environment::is_boolean_atom(Term_ const* atom) const {
    if (!atom || atom->get_symbol()->get_output_type() != manager->get_bool_type()) return false;
    switch (manager->get_tag(atom->get_symbol())) {
        case SymbolTag::AND:
        case SymbolTag::OR:
        case SymbolTag::NOT:
        case SymbolTag::IFF:
        case SymbolTag::TRUE:
        case SymbolTag::FALSE:
            return false;
        default:
            return true;
    }
}

int Environment::check() {
    TypeCheckingOff off(manager);
    trace([](ApiTracer& t) { t.trace_check(); });
    if (!config.debug.solver_enabled) return -1;
    stop_at_stopped_assertion();
    return run_check(nullptr);
}

int Environment::check_with_assumptions(const std::vector<TheoryLit>& assumptions) {
    TypeCheckingOff off(manager);
    trace([&](ApiTracer& t) { t.trace_check_with_assumptions(assumptions); });
    if (!config.debug.solver_enabled) return -1;
    // Before the replay, so that a refused check changes nothing.
    for (TheoryLit a : assumptions) {
        if (!is_boolean_atom(a.atom())) throw error("assumptions can only be literals");
    }
    stop_at_stopped_assertion();
    return run_check(&assumptions);
}

int Environment::run_check(const std::vector<TheoryLit>* assumptions) {
    // Before the rebuild and the replay change the engine the model reads.
    reset_model();
    if (!memory_reserve) memory_reserve.reset(new (std::nothrow) char[memory_reserve_bytes]);
    try {
        close_assumption_frame();
        checked_assumptions.clear();
        assumed.clear();
        if (interrupted) reset_after_interrupted();
        do_assert_stack();
        std::vector<dpll::Lit> lits;
        if (assumptions) {
            // The definitions hold for good: made before the frame that the next check takes
            // back.
            for (TheoryLit a : *assumptions) {
                int var = outside_atom_var(a.atom());
                if (var == -1) dpll->make_proxy(a.atom(), &var);
                // Decided even when no clause mentions it.
                dpll->set_problem_var(var, true);
                dpll->set_frozen(var, true);
                lits.push_back(dpll::mk_lit(var, a.negated()));
                assumed.emplace_back(lits.back(), a);
                checked_assumptions.push_back(a.atom());
            }
            // The assumptions' polarities hold for this check and its model only: an atom
            // assumed once is free in later checks. The literals of the lemmas the check
            // makes stay recorded: the lemmas stay, and a later model reads their atoms.
            assumption_frame = true;
            for (dpll::Lit l : lits) {
                polarity->add_assumption(dpll->term_for_proxy(dpll::var(l)), dpll::sign(l));
            }
        }
        reset_model();
        status = -1;
        proof::release(last_proof);
        last_proof = nullptr;
        failed.clear();
        answer_depth = push_count;
        answer_gone = false;
        if (core_store) core_store->new_check();
        if (false_depth != -1) {
            status = 0;
            return 0;
        }
        return search(lits, assumptions == nullptr);
    } catch (const TheorySolver::incomplete& e) {
        // A theory that cannot decide this problem: the answer is unknown, the context stays
        // usable as after a stopped search.
        interrupted = true;
        status = -1;
        reset_model();
        logger("ENV") << loglevel(1) << e.get_msg() << endlog;
        return -1;
    } catch (const std::bad_alloc&) {
        // Out of memory: the check ends as if the memory limit had fired.
        memory_reserve.reset();
        drop_engine_after_memout();
        throw TerminationTest::terminated("memory limit exceeded");
    } catch (const TerminationTest::terminated& e) {
        if (e.get_msg() == "memory limit exceeded") {
            drop_engine_after_memout();
        } else {
            interrupted = true;
            status = -1;
            reset_model();
        }
        throw;
    } catch (...) {
        interrupted = true;
        status = -1;
        reset_model();
        throw;
    }
}

// The engine is dropped at once, and its pages go back to the system, so that the memory it
// held serves the next commands (the memory limit reads the resident size); the next check
// rebuilds it anyway.
void Environment::drop_engine_after_memout() {
    status = -1;
    reset_model();
    interrupted = true;
    try {
        reset_after_interrupted();
    } catch (...) {
        interrupted = true;
    }
    release_free_memory();
}

int Environment::search(std::vector<dpll::Lit>& lits, bool plain) {
    if (progress_on(1)) logger("") << loglevel(1) << "searching..." << endlog;
    // The open activation constants are assumed false, oldest first, before the caller's.
    if (config.shallow_incrementality && !activation_labels.empty()) {
        std::vector<dpll::Lit> all;
        all.reserve(activation_labels.size() + lits.size());
        for (Term_ const* c : activation_labels) {
            all.push_back(dpll::mk_lit(dpll->proxy_for_term(c), true));
        }
        all.insert(all.end(), lits.begin(), lits.end());
        lits.swap(all);
    }
    if (core_store) core_store->get_assumptions(lits);
    // An operator nothing decides may sit in an assumption too.
    const char* unknown_op = missing.empty() ? nullptr : missing.front().second;
    if (!plain && !unknown_op) {
        for (const auto& a : assumed) {
            note_missing_operators(a.second.atom(), engine_depth());
            if (!missing.empty()) {
                unknown_op = missing.back().second;
                missing.pop_back();
                break;
            }
        }
    }
    const bool sat = dpll->solve(lits);
    if (!sat && !assumed.empty()) {
        // Only the caller's assumptions, as the caller wrote them: the engine also lists the
        // context's own (activation constants, core labels), and assumptions on one literal
        // share it.
        std::sort(assumed.begin(), assumed.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        for (dpll::Lit l : dpll->get_conflict()) {
            auto it = std::lower_bound(
                assumed.begin(), assumed.end(), dpll::neg(l),
                [](const std::pair<dpll::Lit, TheoryLit>& x, dpll::Lit k) { return x.first < k; });
            for (; it != assumed.end() && it->first == dpll::neg(l); ++it) {
                if (std::find(failed.begin(), failed.end(), it->second) == failed.end()) {
                    failed.push_back(it->second);
                }
            }
        }
    }
    if (sat) {
        if (unknown_op) {
            logger("ENV") << loglevel(1) << "WARNING: no solver for " << plain_name(unknown_op)
                          << " yet, answering unknown" << endlog;
            status = -1;
            return -1;
        }
        status = 1;
        if (config.model_generation || config.bool_model_generation) model = create_model();
        return 1;
    }
    if (plain) false_depth = engine_depth();
    status = 0;
    return 0;
}

ModelStore* Environment::create_model() {
    ModelStore* m =
        new ModelStore(manager, rewrite_stack, free_coder, dpll,
                       config.model_generation ? theory_manager : nullptr, polarity, normalizer);
    m->set_termination_test(term_test);
    m->set_logger(&logger);
    return m;
}

// t = s (an equivalence for Boolean terms), with a constant side folded: the CNF conversion
// refuses constants inside a formula.
Term_ const* Environment::restoring_formula(Term_ const* t, Term_ const* s) {
    if (s->get_symbol()->get_output_type() != manager->get_bool_type()) {
        return manager->make_equal(t, s);
    }
    if (s == manager->make_true()) return t;
    if (s == manager->make_false()) return manager->make_not(t);
    return manager->make_iff(t, s);
}

// Hands a formula of the context's own (a substitution given back) to the engine.
void Environment::convert_own_formula(Term_ const* f) {
    // Its inputs count as seen from now on, and what their elimination took comes back.
    restore_free_inputs(f);
    convert_definition(f);
}

// A definition of the context's own (a substitution or a proxy given back) goes straight to
// the engine: it holds for good, as the record it comes from does, so no activation constant
// guards it; it is no asserted formula, so the core store does not see it; and neither
// top-level propagation nor free-input elimination may run on it, since both would take it
// for the definition of a fresh constant and eliminate it.
void Environment::convert_definition(Term_ const* f, bool encode) {
    note_missing_operators(f, engine_depth());
    convert_formula(f, encode, true);
}

// An atom that reaches the engine outside the assertions gives back the inputs that
// free-input elimination took away from it.
void Environment::restore_free_inputs(Term_ const* atom) {
    if (!free_coder) return;
    Term_ const* restore = free_coder->restore_inputs(atom);
    if (restore && restore != manager->make_true()) convert_definition(restore);
}

// A Boolean constant stands for itself. Any other atom is named by a fresh constant defined
// equal to it; the definition takes the assertions' road from the normalizer on, so the engine
// and the theories see the atom exactly as an asserted one (term ites, operator axioms,
// normalized array and arithmetic terms) and no raw user term gets a variable. The definition
// constrains only the fresh constant, so it stays for good while an assumption on the constant
// goes with its check. Its variable lives as long as its clauses (both go at the pop of the
// depth that made them), so an existing variable means a live definition.
int Environment::outside_atom_var(Term_ const* atom) {
    restore_free_inputs(atom);
    const bool constant = atom->get_arity() == 0 && manager->is_constant(atom->get_symbol());
    if (toplevel) restore_substituted(atom);
    if (constant) return dpll->proxy_for_term(atom);
    Term_ const* name = atom_name(atom);
    int var = dpll->proxy_for_term(name);
    if (var == -1) {
        // An operator that no solver decides only counts in the checks that assume the atom.
        convert_formula(manager->make_iff(name, atom), true, true);
        var = dpll->proxy_for_term(name);
        // The definition folded away (the atom is a constant in disguise): the name is free.
        if (var == -1) dpll->make_proxy(name, &var);
    }
    return var;
}

Term_ const* Environment::atom_name(Term_ const* atom) {
    return manager->make_constant(manager->make_symbol(
        std::string(atom_name_prefix) + std::to_string(atom->get_id()), manager->get_bool_type()));
}

bool Environment::is_atom_name(Term_ const* t) const {
    return t && t->get_arity() == 0 &&
           std::strncmp(t->get_symbol()->get_name(), atom_name_prefix,
                        sizeof(atom_name_prefix) - 1) == 0;
}

void Environment::restore_substituted(Term_ const* atom) {
    // Top-level propagation may have replaced constants of the atom everywhere in the
    // assertions: their substitutions go back to the engine before the atom is assumed.
    // A constant of an assumed atom that is still there stays: eliminated later, it would
    // leave the atom (and the theories' atoms over it) unrelated to its value.
    if (atom->get_arity() == 0) {
        if (Term_ const* s = toplevel->get_substitution(atom)) {
            convert_own_formula(restoring_formula(atom, s));
        } else if (manager->is_constant(atom->get_symbol())) {
            toplevel->set_protected(atom);
        }
        return;
    }
    // The distinct sub-terms first, so that the marks are clear again before anything that
    // can throw runs.
    std::vector<Term_ const*> todo{atom};
    std::vector<Term_ const*> terms;
    while (!todo.empty()) {
        Term_ const* t = todo.back();
        todo.pop_back();
        const std::uint64_t id = t->get_id();
        if (id >= walk_marks.size()) walk_marks.resize(2 * id + 1, false);
        if (walk_marks[id]) continue;
        walk_marks[id] = true;
        terms.push_back(t);
        for (Term_ const* c : *t) todo.push_back(c);
    }
    for (Term_ const* t : terms) walk_marks[t->get_id()] = false;
    for (Term_ const* t : terms) {
        if (Term_ const* s = toplevel->get_substitution(t)) {
            convert_own_formula(restoring_formula(t, s));
        } else if (t->get_arity() == 0 && manager->is_constant(t->get_symbol())) {
            toplevel->set_protected(t);
        }
    }
}

void Environment::reset_after_interrupted() {
    // The stack survives the rebuild even when init fails; the context then stays marked.
    // The activation constants are not restored: the replay makes them again, by name.
    StackKeeper keep(*this);
    do_reset();
    // init resets the external SAT engine, when one is set.
    try {
        init();
    } catch (...) {
        interrupted = true;
        throw;
    }
}

void Environment::close_assumption_frame() {
    if (!assumption_frame) return;
    assumption_frame = false;
    polarity->clear_assumptions();
}

void Environment::reset_model() {
    if (!model) return;
    // Someone else still reads the model: it must stop relying on the engine that is about
    // to change.
    if (model->get_refcount() > 1) model->detach(held_models);
    model->release();
    model = nullptr;
}

// ---------------------------------------------------------------- unsat cores

UnsatCoreStore::const_iterator Environment::unsat_core_begin() {
    trace([](ApiTracer& t) { t.trace_get_unsat_core(); });
    if (!core_store) throw error("unsat core generation not enabled");
    // Only an unsatisfiable answer whose level is still on the stack has a core.
    if (answer_gone || status != 0) throw error("unsat core not available");
    return core_store->begin();
}

UnsatCoreStore::const_iterator Environment::unsat_core_end() {
    if (!core_store) throw error("unsat core generation not enabled");
    if (answer_gone || status != 0) throw error("unsat core not available");
    return core_store->end();
}

// ---------------------------------------------------------------- unsat assumptions

Environment::unsat_assumptions_iterator Environment::unsat_assumptions_begin() {
    trace([](ApiTracer& t) { t.trace_get_unsat_assumptions(); });
    if (answer_gone) throw error("unsat assumptions not available");
    return unsat_assumptions_iterator(failed.data());
}

Environment::unsat_assumptions_iterator Environment::unsat_assumptions_end() {
    if (answer_gone) throw error("unsat assumptions not available");
    return unsat_assumptions_iterator(failed.data() + failed.size());
}

// ---------------------------------------------------------------- branching preferences

void Environment::add_preferred_for_branching(Term_ const* atom, lbool value) {
    if (!atom || atom->get_arity() != 0 || !manager->is_constant(atom->get_symbol()) ||
        atom->get_symbol()->get_output_type() != manager->get_bool_type()) {
        throw error("only Boolean constants can be set as preferred for branching");
    }
    restore_free_inputs(atom);
    int var = dpll->proxy_for_term(atom);
    if (var == -1 && toplevel) {
        if (Term_ const* s = toplevel->get_substitution(atom)) {
            convert_own_formula(restoring_formula(atom, s));
            var = dpll->proxy_for_term(atom);
        }
    }
    if (var == -1) {
        dpll->make_proxy(atom, &var);
        if (toplevel) toplevel->set_protected(atom);
    }
    dpll->add_preferred_for_branching(var);
    dpll->set_polarity(var, value);
}

void Environment::clear_preferred_for_branching() { dpll->clear_preferred_for_branching(); }

}  // namespace tarn
