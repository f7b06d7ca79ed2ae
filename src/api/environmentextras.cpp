// Context services beyond a single check: all-SAT enumeration, diversification, garbage
// collection, and the substitution and simplification lent to clients.
//
// The enumeration runs inside an internal backtrack point of the SAT engine that carries the
// assumptions a check would make (open activation constants, core labels) as unit clauses, so
// every reported model satisfies what is asserted at the current depth; the point, with the
// blocking clauses and everything learnt from them, goes when the enumeration ends. At depth 0
// with nothing assumed the enumeration runs without a point, and an engine that blocked a model
// is rebuilt before the next check instead. Either way the blocking clauses do not outlive the
// enumeration: afterwards the context answers as before it. Only an enumeration without any
// model shows the assertions unsatisfiable at the current depth, as an unsat check does.
// Errors follow the rule of checks: the context marks itself for a rebuild and rethrows.
//
// A collection destroys the engine (so nothing but the context's lists holds a term), lets the
// term manager free what the roots do not reach, and rebuilds. The constraint encoder caches
// terms and symbols across rebuilds, so it is replaced whenever terms were freed.
#include <string>
#include <utility>
#include <vector>

#include "api/environment.h"
#include "api/typecheckingoff.h"
#include "preprocessing/cnfgenerator.h"
#include "preprocessing/constraintencoder.h"
#include "preprocessing/toplevelpropagator.h"
#include "rewriting/stdtermsimplifier.h"
#include "rewriting/termnormalizer.h"
#include "sat/allsathook.h"
#include "sat/dpllsolver.h"
#include "sat/proof.h"
#include "terms/termmanager.h"
#include "theory/unsatcore.h"
#include "util/terminationtest.h"

namespace tarn {

namespace {

// Speaks to the client in its own atoms: an important atom that is no constant is decided in
// the engine through its name (see Environment::outside_atom_var).
class NamedAtomsHook : public AllSatModelFoundHook {
  public:
    NamedAtomsHook(const AllSatModelFoundHook& hook,
                   const std::vector<std::pair<Term_ const*, Term_ const*>>& names)
        : hook(hook) {
        for (const auto& [name, atom] : names) {
            to_atom[name] = atom;
            to_name[atom] = name;
        }
    }
    bool operator()(const std::vector<TheoryLit>& model) const override {
        if (to_atom.empty()) return hook(model);
        lits.clear();
        for (TheoryLit l : model) {
            auto it = to_atom.find(l.atom());
            lits.push_back(it == to_atom.end() ? l : TheoryLit(it->second, l.negated()));
        }
        return hook(lits);
    }
    bool has_new_clauses() const override { return hook.has_new_clauses(); }
    void get_new_clause(std::vector<TheoryLit>& clause) const override {
        const std::size_t first = clause.size();
        hook.get_new_clause(clause);
        for (std::size_t i = first; i < clause.size(); ++i) {
            auto it = to_name.find(clause[i].atom());
            if (it != to_name.end()) clause[i] = TheoryLit(it->second, clause[i].negated());
        }
    }

  private:
    const AllSatModelFoundHook& hook;
    hsh::HashMap<Term_ const*, Term_ const*> to_atom, to_name;
    mutable std::vector<TheoryLit> lits;
};

}  // namespace

int Environment::allsat_important_var(Term_ const* t) {
    while (manager->get_tag(t->get_symbol()) == SymbolTag::NOT) t = t->get_child(0);
    if (toplevel && (t->get_arity() != 0 || !manager->is_constant(t->get_symbol()) ||
                     t->get_symbol()->get_output_type() != manager->get_bool_type())) {
        throw error(
            "allsat important symbols might only be Boolean constants when using "
            "preprocessor.toplevel_propagation");
    }
    int var = outside_atom_var(t);
    if (var != -1) return var;
    logger("ENV") << loglevel(1)
                  << "WARNING: unknown allsat important symbol: " << t->to_shallow_str()
                  << ", assuming it is unconstrained" << endlog;
    dpll->make_proxy(t, &var);
    return var;
}

int Environment::allsat(const AllSatModelFoundHook& hook,
                        const std::vector<Term_ const*>& important, lbool value) {
    TypeCheckingOff off(manager);
    trace([&](ApiTracer& t) { t.trace_check_allsat(important); });
    if (!config.debug.solver_enabled) return -1;
    if (config.proof_generation) throw error("allsat is not compatible with proof generation");
    // The enumeration runs inside the built-in engine's search loop, which an external engine
    // never enters: it would report no model.
    if (ext_solver) throw error("allsat is not supported with an external SAT engine");
    stop_at_stopped_assertion();
    try {
        close_assumption_frame();
        if (interrupted) reset_after_interrupted();
        do_assert_stack();
        reset_model();
        std::vector<int> vars;
        std::vector<std::pair<Term_ const*, Term_ const*>> names;
        vars.reserve(important.size());
        for (Term_ const* t : important) {
            const int v = allsat_important_var(t);
            Term_ const* a = dpll->term_for_proxy(v);
            if (is_atom_name(a)) {
                while (manager->get_tag(t->get_symbol()) == SymbolTag::NOT) t = t->get_child(0);
                names.emplace_back(a, t);
            }
            // Decided and reported even when no clause mentions it.
            dpll->set_problem_var(v, true);
            dpll->set_frozen(v, true);
            vars.push_back(v);
        }
        if (important.empty()) {
            // Names only repeat the atoms they stand for.
            for (int v = 0; v < dpll->next_var(); ++v) {
                Term_ const* a = dpll->term_for_proxy(v);
                if (is_boolean_atom(a) && !is_atom_name(a)) vars.push_back(v);
            }
        }
        status = -1;
        proof::release(last_proof);
        last_proof = nullptr;
        // An enumeration answers with models only: neither the core nor the failed
        // assumptions of an earlier check are an answer to it.
        checked_assumptions.clear();
        assumed.clear();
        failed.clear();
        answer_depth = push_count;
        answer_gone = true;
        if (core_store) core_store->new_check();
        if (false_depth != -1) {
            status = 0;
            return 0;
        }
        // What a check assumes becomes unit clauses of the internal point.
        std::vector<dpll::Lit> units;
        if (config.shallow_incrementality) {
            for (Term_ const* c : activation_labels) {
                units.push_back(dpll::mk_lit(dpll->proxy_for_term(c), true));
            }
        }
        if (core_store) core_store->get_assumptions(units);
        // At depth 0 with nothing to assume the point is left out (it slows the engine's
        // enumeration severalfold); the blocking clauses then go with a rebuild.
        const bool scoped =
            !units.empty() || engine_depth() != 0 || dpll->num_backtrack_points() != 0;
        if (scoped) dpll->push_backtrack_point();
        std::vector<dpll::Lit> unit(1);
        for (dpll::Lit l : units) {
            unit.assign(1, l);
            dpll->add_clause_inplace(unit, false, true);
        }
        const NamedAtomsHook named(hook, names);
        const int result = dpll->allsat(&named, vars, value);
        if (scoped) dpll->pop_backtrack_point();
        if (result == 0) {
            // Nothing was blocked: the assertions themselves are unsatisfiable here. With
            // cores on, the next check searches again: its core comes from that search.
            if (!core_store) false_depth = engine_depth();
            status = 0;
        } else {
            status = 1;
            // Blocking clauses without a point would outlive the enumeration.
            if (!scoped) interrupted = true;
        }
        return result;
    } catch (...) {
        interrupted = true;
        status = -1;
        reset_model();
        throw;
    }
}

int Environment::diversify(const ModelFoundHook& hook, const std::vector<Term_ const*>& terms) {
    if (config.proof_generation) {
        throw error("diversification is not compatible with proof generation");
    }
    if (!config.model_generation)
        throw error("model generation must be enabled for diversification");
    TypeCheckingOff off(manager);
    int count = 0;
    for (;;) {
        // A check searches under the open activation constants and core labels, so every
        // model satisfies what is asserted at the current depth; unknown ends the run too.
        if (run_check(nullptr) != 1 || !model) return count;
        ++count;
        compute_model();
        if (!hook(model->begin(), model->end())) return count;
        Term_ const* clause = manager->make_false();
        for (Term_ const* t : terms) {
            Term_ const* v = model->get_value(t);
            if (t->get_symbol()->get_output_type() == manager->get_bool_type()) {
                clause =
                    manager->make_or(clause, v == manager->make_true() ? manager->make_not(t) : t);
            } else {
                if (!v || !manager->is_number(v->get_symbol())) {
                    throw Exception("bad model value for diversifier: " +
                                    (v ? v->to_shallow_str() : std::string("<NULL>")));
                }
                clause = manager->make_or(clause, manager->make_not(manager->make_equal(v, t)));
            }
        }
        assert_formula(clause);
        status = 1;
    }
}

void Environment::gc(const hsh::HashSet<Term_ const*>& keep) { gc(keep, gc_hook()); }

void Environment::gc(const hsh::HashSet<Term_ const*>& keep, const gc_hook& hook) {
    logger("") << loglevel(2) << "gc" << endlog;
    // The lists come back whatever fails; a failed rebuild leaves the context marked. The
    // activation constants are roots only: the replay makes them again, by name.
    const std::vector<Term_ const*> labels = activation_labels;
    StackKeeper saved(*this);
    try {
        do_reset();
        checked_assumptions.clear();
        held_models->invalidate_all();
        if (owns_manager && !tracer) {
            std::vector<Term_ const*> roots(keep.begin(), keep.end());
            for (Term_ const* f : saved.stack) {
                if (f) roots.push_back(f);
            }
            roots.insert(roots.end(), labels.begin(), labels.end());
            std::vector<Symbol const*> symbols;
            std::vector<Type const*> types;
            hook(roots, symbols, types);
            delete encoder;
            encoder = nullptr;
            manager->gc(roots, symbols, types);
            StdTermSimplifier* fresh = new StdTermSimplifier(manager);
            fresh->set_logger(&logger);
            manager->set_simplifier(fresh);
            delete simplifier;
            simplifier = fresh;
        }
        init();
    } catch (...) {
        interrupted = true;
        throw;
    }
}

Term_ const* Environment::apply_substitution(Term_ const* t,
                                             hsh::HashMap<Term_ const*, Term_ const*>& map,
                                             std::vector<bool>& marks) {
    return manager->substitute(t, map, marks, true);
}

Term_ const* Environment::apply_substitution(Term_ const* t,
                                             const hsh::HashMap<Term_ const*, Term_ const*>& map) {
    hsh::HashMap<Term_ const*, Term_ const*> copy(map);
    std::vector<bool> marks;
    return apply_substitution(t, copy, marks);
}

Term_ const* Environment::simplify(Term_ const* t, const std::vector<Term_ const*>& protect,
                                   bool toplevel_step) {
    if (normalizer) t = (*normalizer)(t);
    if (!toplevel_step) return t;
    if (t->get_symbol()->get_output_type() != manager->get_bool_type() || t->get_arity() == 0) {
        return t;
    }
    ToplevelPropagator propagator(manager, nullptr, false, true, true);
    for (Term_ const* p : protect) propagator.set_protected(p);
    return propagator(t, -1);
}

}  // namespace tarn
