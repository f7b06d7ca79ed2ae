// The road from formulas to an engine in the end-to-end tests: the polarity checker sees each
// formula, the Tseitin conversion turns it into clauses of the engine, and all three follow
// push and pop together.
#pragma once

#include <memory>

#include "preprocessing/cnfgenerator.h"
#include "preprocessing/dpllclausesink.h"
#include "preprocessing/polaritychecker.h"
#include "sat/dpllsolver.h"
#include "theory/theorymanager.h"

namespace tarn {

struct CnfFront {
    DpllSolver* target = nullptr;
    std::unique_ptr<PolarityChecker> pc;
    std::unique_ptr<DpllClauseSink> sink;
    std::unique_ptr<TseitinCNFGenerator<DpllClauseSink>> cnf;

    // Feeds `engine`; the theory manager gets the polarity checker.
    void attach(TermManager* tm, DpllSolver* engine, TheoryManager* mgr) {
        target = engine;
        pc = std::make_unique<PolarityChecker>(tm);
        mgr->set_polarity_checker(pc.get());
        sink = std::make_unique<DpllClauseSink>(tm, engine, pc.get(), false);
        cnf = std::make_unique<TseitinCNFGenerator<DpllClauseSink>>(tm, sink.get(), false);
    }
    void assert_formula(Term_ const* f) {
        pc->add_formula(f);
        (*cnf)(f);
    }
    void push() {
        target->push_backtrack_point();
        cnf->push_backtrack_point();
        pc->push_backtrack_point();
    }
    void pop() {
        target->pop_backtrack_point();
        cnf->pop_backtrack_point();
        pc->pop_backtrack_point();
    }
};

}  // namespace tarn
