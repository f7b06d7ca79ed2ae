// Checks: replay the pending assertions, search under the context's own assumptions
// (activation constants) and the caller's, and record the answer.
//
// Recovery: whatever leaves a step that touches the engine (a firing termination test, the CNF
// converter's refusal, an allocation failure) leaves the engine in an unknown state. The
// context then marks itself for a rebuild, answers nothing and lets the error continue; the
// failed entry stays on the stack, so the next check rebuilds the engine, replays everything
// and meets the same error until the entry is popped. Refusals come before any change.
#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

#include "api/environment.h"
#include "frontend/terminationtest.h"
#include "preprocessing/cnfgenerator.h"
#include "preprocessing/constraintencoder.h"
#include "preprocessing/freecoder.h"
#include "preprocessing/polaritychecker.h"
#include "preprocessing/toplevelpropagator.h"
#include "sat/dpllsolver.h"
#include "sat/proof.h"
#include "api/typecheckingoff.h"
#include "terms/termmanager.h"
#include "theory/theorymanager.h"
#include "theory/unsatcore.h"

namespace tarn {

namespace {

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
    return run_check(&assumptions);
}

int Environment::run_check(const std::vector<TheoryLit>* assumptions) {
    // Before the rebuild and the replay change the engine the model reads.
    reset_model();
    try {
        close_assumption_frame();
        checked_assumptions.clear();
        if (interrupted) reset_after_interrupted();
        do_assert_stack();
        std::vector<dpll::Lit> lits;
        std::vector<Term_ const*> axioms;
        if (assumptions) {
            // The assumptions' polarities hold for this check and its model only: an atom
            // assumed once is free in later checks.
            polarity->push_backtrack_point();
            assumption_frame = true;
            for (TheoryLit a : *assumptions) {
                Term_ const* atom = a.atom();
                restore_free_inputs(atom);
                checked_assumptions.push_back(atom);
                // Boolean function arguments need their proxies also under top-level
                // propagation, or the atom's applications would be unrelated to their
                // arguments' values.
                const bool bool_args = !manager->get_forbid_bool_args();
                const bool fresh = toplevel && bool_args && dpll->proxy_for_term(atom) == -1;
                int var =
                    toplevel ? assumption_restore_substituted(atom) : dpll->proxy_for_term(atom);
                // A new variable: the atom's operators get their axioms as in an assertion.
                if (((var == -1 && dpll->make_proxy(atom, &var)) || fresh) && encoder) {
                    if (bool_args) {
                        // Definitions for good: top-level propagation or free-input
                        // elimination would take a proxy's definition for a substitution.
                        std::vector<Term_ const*> defs;
                        Term_ const* enc = encoder->encode(atom, &defs);
                        if (enc != atom) defs.push_back(manager->make_iff(atom, enc));
                        for (Term_ const* d : defs) convert_definition(d, false);
                    } else {
                        Term_ const* enc = encoder->encode(atom, &axioms);
                        if (enc != atom) axioms.push_back(manager->make_iff(atom, enc));
                    }
                }
                // An atom that occurs in no clause still needs its value in the model.
                dpll->set_problem_var(var, true);
                lits.push_back(dpll::mk_lit(var, a.negated()));
                dpll->set_frozen(var, true);
                // Without the record, the pure-literal filter keeps an assumption against its
                // atom's only polarity in the assertions from the theories.
                polarity->add_literal(atom, a.negated());
            }
        }
        reset_model();
        if (!axioms.empty()) {
            Term_ const* all = axioms[0];
            for (std::size_t i = 1; i < axioms.size(); ++i) all = manager->make_and(all, axioms[i]);
            do_assert_formula(all, false);
        }
        status = -1;
        proof::release(last_proof);
        last_proof = nullptr;
        failed.clear();
        answer_depth = push_count;
        answer_gone = false;
        if (false_depth != -1) {
            status = 0;
            return 0;
        }
        return search(lits, assumptions == nullptr);
    } catch (...) {
        interrupted = true;
        status = -1;
        reset_model();
        throw;
    }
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
        for (dpll::Lit l : lits) {
            Term_ const* atom = dpll->term_for_proxy(dpll::var(l));
            if (!atom) continue;
            note_missing_operators(atom, engine_depth());
            if (!missing.empty()) {
                unknown_op = missing.back().second;
                missing.pop_back();
                break;
            }
        }
    }
    const bool sat = dpll->solve(lits);
    if (!sat && !lits.empty()) {
        sorted_assumptions.assign(lits.begin(), lits.end());
        std::sort(sorted_assumptions.begin(), sorted_assumptions.end());
        for (dpll::Lit l : dpll->get_conflict()) {
            if (std::binary_search(sorted_assumptions.begin(), sorted_assumptions.end(),
                                   dpll::neg(l)) &&
                std::find(failed.begin(), failed.end(), l) == failed.end()) {
                failed.push_back(l);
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
    if (!simplifying()) f = fold_constants_deep(f);
    if (f == manager->make_true()) return;
    if (encoder && encode) f = (*encoder)(f);
    polarity->add_formula(f);
    reset_model();
    note_missing_operators(f, engine_depth());
    struct Background {
        ClassifierSink* sink;
        explicit Background(ClassifierSink* s) : sink(s) {
            if (sink) sink->set_background(true);
        }
        ~Background() {
            if (sink) sink->set_background(false);
        }
    } background(classifier_sink);
    (*cnf)(f);
}

// An atom that reaches the engine outside the assertions gives back the inputs that
// free-input elimination took away from it.
void Environment::restore_free_inputs(Term_ const* atom) {
    if (!free_coder) return;
    Term_ const* restore = free_coder->restore_inputs(atom);
    if (restore && restore != manager->make_true()) convert_definition(restore);
}

int Environment::assumption_restore_substituted(Term_ const* atom) {
    // Top-level propagation may have replaced constants of the atom everywhere in the
    // assertions: their substitutions go back to the engine before the atom is assumed.
    // A constant of an assumed atom that is still there stays: eliminated later, it would
    // leave the atom (and the theories' atoms over it) unrelated to its value.
    if (atom->get_arity() == 0) {
        if (Term_ const* s = toplevel->get_substitution(atom)) {
            convert_own_formula(restoring_formula(atom, s));
        } else {
            toplevel->set_protected(atom);
        }
        return dpll->proxy_for_term(atom);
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
    int var = -1;
    dpll->make_proxy(atom, &var);
    return var;
}

void Environment::reset_after_interrupted() {
    // The stack survives the rebuild even when init fails; the context then stays marked.
    // The activation constants are not restored: the replay makes them again, by name.
    StackKeeper keep(*this);
    do_reset();
    // The external SAT engine is reset here once it can be set.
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
    polarity->pop_backtrack_point();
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
    if (answer_gone) throw error("unsat core not available");
    return core_store->begin();
}

UnsatCoreStore::const_iterator Environment::unsat_core_end() {
    if (!core_store) throw error("unsat core generation not enabled");
    if (answer_gone) throw error("unsat core not available");
    return core_store->end();
}

// ---------------------------------------------------------------- unsat assumptions

Environment::unsat_assumptions_iterator::unsat_assumptions_iterator(const DpllSolver* engine,
                                                                    const dpll::Lit* pos)
    : engine(engine), pos(pos) {}

TheoryLit Environment::unsat_assumptions_iterator::operator*() const {
    // The engine lists the negations of the assumptions it used.
    const dpll::Lit l = *pos;
    return TheoryLit(engine->term_for_proxy(dpll::var(l)), !dpll::sign(l));
}

Environment::unsat_assumptions_iterator& Environment::unsat_assumptions_iterator::operator++() {
    ++pos;
    return *this;
}

Environment::unsat_assumptions_iterator Environment::unsat_assumptions_iterator::operator++(int) {
    unsat_assumptions_iterator old = *this;
    ++pos;
    return old;
}

Environment::unsat_assumptions_iterator Environment::unsat_assumptions_begin() {
    trace([](ApiTracer& t) { t.trace_get_unsat_assumptions(); });
    if (answer_gone) throw error("unsat assumptions not available");
    if (failed.empty()) return unsat_assumptions_iterator();
    return unsat_assumptions_iterator(dpll, failed.data());
}

Environment::unsat_assumptions_iterator Environment::unsat_assumptions_end() {
    if (answer_gone) throw error("unsat assumptions not available");
    if (failed.empty()) return unsat_assumptions_iterator();
    return unsat_assumptions_iterator(dpll, failed.data() + failed.size());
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
