// The road of an asserted formula when unsat cores are on: the core store records it, the
// polarity checker sees it, the Tseitin conversion turns it into clauses of an engine whose
// theory manager runs the built-in EUF solver, and a clause sink hands every clause to the
// store, as the solving context does. Also a fresh engine for checking that a core alone is
// unsatisfiable.
#pragma once

#include <memory>
#include <vector>

#include "config/configuration.h"
#include "preprocessing/cnfgenerator.h"
#include "preprocessing/dpllclausesink.h"
#include "preprocessing/polaritychecker.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theory/theorymanager.h"
#include "theory/unsatcore.h"

namespace tarn {

// Gives every clause to the store; a stand-alone clause made only for the store has its
// creation reference released once the store holds its own.
class CoreSink : public DpllClauseSink {
  public:
    CoreSink(TermManager* tm, DpllSolver* engine, PolarityChecker* pc, bool keep,
             UnsatCoreStore* store)
        : DpllClauseSink(tm, engine, pc, keep), store(store) {}

    dpll::Clause* end_clause() override {
        dpll::Clause* c = DpllClauseSink::end_clause();
        if (c && store) {
            store->add_clause(c);
            if (last_clause_standalone()) c->release();
        }
        last = c;
        return c;
    }

    UnsatCoreStore* store;
    dpll::Clause* last = nullptr;  // the clause of the last end_clause (may be freed by now)
};

struct CorePipeline {
    TermManager& tm;
    Configuration cfg;
    std::unique_ptr<DpllSolver> engine;
    std::unique_ptr<TheoryManager> mgr;
    std::unique_ptr<PolarityChecker> pc;
    std::unique_ptr<UnsatCoreStore> store;
    std::unique_ptr<CoreSink> sink;
    std::unique_ptr<TseitinCNFGenerator<CoreSink>> cnf;

    // `mode`: the unsat_core_generation value (0 builds no store), with the settings it forces.
    CorePipeline(TermManager& tm, int mode) : tm(tm) {
        cfg.unsat_core_generation = mode;
        if (mode != 0) cfg.preprocessor.toplevel_propagation = false;
        if (mode == 1) cfg.proof_generation = true;
        if (mode == 2) cfg.dpll.store_tlemmas = true;
        engine = std::make_unique<DpllSolver>(&cfg.dpll, &tm);
        mgr = std::make_unique<TheoryManager>(&cfg.theory, &tm, engine.get());
        engine->set_theory_manager(mgr.get());
        pc = std::make_unique<PolarityChecker>(&tm);
        mgr->set_polarity_checker(pc.get());
        if (mode != 0) store = std::make_unique<UnsatCoreStore>(engine.get());
        sink = std::make_unique<CoreSink>(&tm, engine.get(), pc.get(), mode == 2, store.get());
        cnf = std::make_unique<TseitinCNFGenerator<CoreSink>>(&tm, sink.get(), false);
    }
    ~CorePipeline() {
        // The store gives its clause references back before the engine frees its own.
        cnf.reset();
        sink.reset();
        store.reset();
    }

    // Returns the formula that went to the conversion.
    Term_ const* assert_formula(Term_ const* f) {
        Term_ const* g = store ? store->add_formula(f) : f;
        // The conversion takes no constants; (or (not L) false) is (not L), as simplification
        // would leave it.
        if (g != f && f == tm.make_false()) g = g->get_child(0);
        if (g == tm.make_true()) return g;
        if (g == tm.make_false()) {
            // Nothing to convert: the store has it as its core; the engine learns it as the
            // empty clause.
            std::vector<dpll::Lit> none;
            engine->add_clause_inplace(none, false, false);
            return g;
        }
        pc->add_formula(g);
        (*cnf)(g);
        return g;
    }
    void push() {
        engine->push_backtrack_point();
        cnf->push_backtrack_point();
        pc->push_backtrack_point();
        if (store) store->push_backtrack_point();
    }
    void pop() {
        if (store) store->pop_backtrack_point();
        engine->pop_backtrack_point();
        cnf->pop_backtrack_point();
        pc->pop_backtrack_point();
    }
    // Satisfiable under the store's assumptions.
    bool check() {
        std::vector<dpll::Lit> assumptions;
        if (store) store->get_assumptions(assumptions);
        return engine->solve(assumptions);
    }
    std::vector<Term_ const*> core() {
        return std::vector<Term_ const*>(store->begin(), store->end());
    }
};

// Whether the formulas alone are unsatisfiable, decided by a fresh engine.
inline bool unsat_alone(TermManager& tm, const std::vector<Term_ const*>& formulas) {
    CorePipeline fresh(tm, 0);
    for (Term_ const* f : formulas) fresh.assert_formula(f);
    return !fresh.check();
}

}  // namespace tarn
