// Fixture of the theory-manager tests: a configuration, a term manager, a SAT engine and a
// manager built on demand (after the test has adjusted the options), real constants x0..x9
// for theory atoms, and a captured TMANAGER log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "sat/dpllsolver.h"
#include "scriptedsolver.h"
#include "terms/termmanager.h"
#include "theory/theorymanager.h"
#include "util/logger.h"

namespace tarn {

struct ManagerFixture : ::testing::Test {
    Configuration cfg;
    TermManager tm;
    std::vector<Term_ const*> x;
    std::ostringstream log_text;
    Logger logger;
    std::unique_ptr<DpllSolver> engine;
    std::unique_ptr<TheoryManager> mgr;

    ManagerFixture() {
        for (int i = 0; i < 10; ++i) {
            x.push_back(
                tm.make_constant(tm.make_symbol("x" + std::to_string(i), tm.get_real_type())));
        }
        logger.set_stream(log_text);
        logger.enable_section("TMANAGER");
        logger.set_verbosity(4);
    }

    void build() {
        engine = std::make_unique<DpllSolver>(&cfg.dpll, &tm);
        mgr = std::make_unique<TheoryManager>(&cfg.theory, &tm, engine.get());
        engine->set_theory_manager(mgr.get());
    }
    ScriptedSolver* install(std::size_t index, const char* name) {
        auto* s = new ScriptedSolver(&tm, name);
        mgr->install_tsolver(index, s);
        return s;
    }
    // (<= x_i x_{i+1}), a theory atom.
    Term_ const* atom(int i) { return tm.make_leq(x[i], x[i + 1]); }
    // The engine variable of t, made (and told) on first use.
    int var(Term_ const* t) {
        int v;
        engine->make_proxy(t, &v);
        return v;
    }
    TheoryLit tl(int i, bool negated = false) { return TheoryLit(atom(i), negated); }
};

}  // namespace tarn
