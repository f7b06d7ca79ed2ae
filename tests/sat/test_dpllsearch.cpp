// Search, restarts, budgets and assumptions of the SAT engine, checked against brute force and
// against known answers.
#include <functional>
#include <sstream>
#include <string>

#include "satfixture.h"

namespace tarn {
namespace {

using namespace sattest;

TEST(DpllSearch, PigeonholeFiveIntoFourIsUnsatAndStaysSo) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 20);
    add_all(s, pigeonhole(5, 4));
    EXPECT_FALSE(s.solve());
    // Depth 0 means that the clauses are contradictory without any backtrack point; an engine not
    // known to be unsatisfiable reports -1.
    EXPECT_EQ(0, s.get_unsat_depth());
    const auto checks = s.get_stats().checks;
    EXPECT_FALSE(s.solve());
    EXPECT_EQ(checks, s.get_stats().checks);  // answered without searching
}

// 630 clauses over 150 variables is a ratio of 4.2, just below the threshold. Only models are
// checked, since 2^150 assignments rule out brute force, so at least one seed must be satisfiable
// for the test to mean anything.
TEST(DpllSearch, RandomThreeSatNearThresholdModelsSatisfyTheClauses) {
    int sat = 0;
    for (std::uint32_t seed = 0; seed < 6; ++seed) {
        Configuration conf;
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 150);
        Cnf cnf = random_ksat(150, 630, 3, seed);
        add_all(s, cnf);
        if (s.solve()) {
            ++sat;
            EXPECT_TRUE(model_satisfies(s, cnf)) << "seed " << seed;
        }
    }
    EXPECT_GT(sat, 0);
}

// Settings that change the search; every one must keep the answers right.
const std::vector<std::pair<std::string, std::function<void(Configuration&)>>> variants = {
    {"default", [](Configuration&) {}},
    {"luby",
     [](Configuration& c) {
         // With a Luby unit of 3 the limits run 3, 3, 6, 3, 3, 6, 12, short enough for the small
         // formulas below to restart.
         c.dpll.restart_strategy = 1;
         c.dpll.restart_initial = 3;
     }},
    {"agility",
     [](Configuration& c) {
         c.dpll.restart_strategy = 2;
         c.dpll.restart_initial = 2;
     }},
    {"lbd-queue", [](Configuration& c) { c.dpll.restart_strategy = 3; }},
    {"geometric-short", [](Configuration& c) { c.dpll.restart_initial = 1; }},
    // Limits of zero or shrinking towards it: each pass still gets its conflict.
    {"restart-limit-zero", [](Configuration& c) { c.dpll.restart_initial = 0; }},
    {"luby-unit-zero",
     [](Configuration& c) {
         c.dpll.restart_strategy = 1;
         c.dpll.restart_initial = 0;
     }},
    {"restart-limit-shrinks", [](Configuration& c) { c.dpll.restart_geometric_factor = 0.5; }},
    {"proofs", [](Configuration& c) { c.proof_generation = true; }},
    {"store-tlemmas", [](Configuration& c) { c.dpll.store_tlemmas = true; }},
    {"glucose",
     [](Configuration& c) {
         c.dpll.glucose_var_activity = true;
         c.dpll.glucose_learnt_minimization = true;
     }},
    {"no-minimisation", [](Configuration& c) { c.dpll.learnt_minimization = false; }},
    {"phases",
     [](Configuration& c) {
         c.dpll.branching_cache_phase = 1;
         c.dpll.branching_initial_phase = 1;
         c.dpll.branching_random_frequency = 0.3;
         c.dpll.branching_random_invalidate_phase_cache = true;
         c.dpll.branching_random_ignore_polarity = false;
     }},
    {"no-phase-cache", [](Configuration& c) { c.dpll.branching_cache_phase = 0; }},
    {"keep-satisfied", [](Configuration& c) { c.dpll.remove_satisfied_clauses = false; }},
};

TEST(DpllSearch, AgreesWithBruteForceUnderEverySetting) {
    for (const auto& variant : variants) {
        for (std::uint32_t seed = 0; seed < 60; ++seed) {
            const int vars = 12;
            // 40 to 64 clauses over 12 variables give ratios from 3.3 to 5.3, on both sides of the
            // threshold, so each setting has to deal with satisfiable and unsatisfiable formulas.
            Cnf cnf = random_ksat(vars, 40 + seed % 25, 3, seed);
            Configuration conf;
            variant.second(conf);
            DpllSolver s(&conf.dpll, nullptr);
            new_vars(s, vars);
            add_all(s, cnf);
            const bool sat = s.solve();
            ASSERT_EQ(brute_force(cnf, vars), sat) << variant.first << " seed " << seed;
            if (sat) {
                ASSERT_TRUE(model_satisfies(s, cnf)) << variant.first << " seed " << seed;
            }
        }
    }
}

TEST(DpllSearch, LargerInstancesAgreeAcrossSettings) {
    // Big enough for restarts, clause-database reductions and level-0 simplification.
    std::vector<std::pair<int, Cnf>> instances = {{56, pigeonhole(8, 7)}};
    for (std::uint32_t seed = 0; seed < 8; ++seed) {
        instances.emplace_back(100, random_ksat(100, 426, 3, 100 + seed));
    }
    for (const auto& inst : instances) {
        // -1 stands for no answer yet. The first variant, the default one, sets the reference, as
        // these instances are too large for brute force; a satisfiable answer is also backed by
        // its model.
        int expected = -1;
        for (const auto& variant : variants) {
            Configuration conf;
            variant.second(conf);
            DpllSolver s(&conf.dpll, nullptr);
            new_vars(s, inst.first);
            add_all(s, inst.second);
            const int sat = s.solve() ? 1 : 0;
            if (expected < 0) expected = sat;
            ASSERT_EQ(expected, sat) << variant.first;
            if (sat) {
                ASSERT_TRUE(model_satisfies(s, inst.second)) << variant.first;
            }
        }
    }
}

TEST(DpllSearch, FailedAssumptionsFormAnUnsatisfiableSubset) {
    std::mt19937 rng(5);
    int unsat_under = 0;
    for (std::uint32_t seed = 0; seed < 150; ++seed) {
        const int vars = 12;
        Cnf cnf = random_ksat(vars, 30, 3, seed);
        // A formula that is unsatisfiable by itself would fail whatever is assumed, and the last
        // solve of the round could not succeed.
        if (!brute_force(cnf, vars)) continue;
        std::vector<Lit> assumptions;
        for (int k = 0; k < 5; ++k) assumptions.push_back(mk_lit(rng() % vars, rng() & 1));

        Configuration conf;
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, vars);
        add_all(s, cnf);
        const bool sat = s.solve(assumptions);
        ASSERT_EQ(brute_force(cnf, vars, assumptions), sat) << "seed " << seed;
        if (sat) {
            ASSERT_TRUE(model_satisfies(s, cnf));
            // The value of a literal is that of its variable flipped by the sign: for ~x with x
            // false, l_False ^ true gives l_True. An undefined assumption fails here too.
            for (Lit a : assumptions)
                EXPECT_EQ(l_True, s.get_model_value(dpll::var(a)) ^ dpll::sign(a));
        } else {
            ++unsat_under;
            std::vector<Lit> failed;
            // The conflict is a clause over negated assumptions: if x and ~y cannot hold together,
            // it is (~x y). Negating each literal gives back the assumptions to blame.
            for (Lit l : s.get_conflict()) {
                Lit a = dpll::neg(l);
                EXPECT_NE(assumptions.end(), std::find(assumptions.begin(), assumptions.end(), a));
                failed.push_back(a);
            }
            // The reported subset has to contradict the clauses on its own, so leaving out a
            // needed assumption is caught. Nothing here asks for the subset to be minimal.
            EXPECT_FALSE(brute_force(cnf, vars, failed)) << "seed " << seed;
            // Failing under assumptions must not mark the engine itself as unsatisfiable, or the
            // plain solve below would be refused.
            EXPECT_EQ(-1, s.get_unsat_depth());
        }
        EXPECT_EQ(0, s.decision_level());
        EXPECT_TRUE(s.solve());  // the clauses alone stay satisfiable
    }
    EXPECT_GT(unsat_under, 5);
}

TEST(DpllSearch, AssumptionContradictingAFactGivesItsNegationAlone) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 3);
    std::vector<Lit> unit = {mk_lit(0)};
    s.add_clause_inplace(unit, false, false);
    // The fact x0 contradicts the second assumption outright. The other two play no part and must
    // stay out of the conflict.
    EXPECT_FALSE(s.solve(std::vector<Lit>{mk_lit(1), mk_lit(0, true), mk_lit(2)}));
    EXPECT_EQ(std::vector<Lit>{mk_lit(0)}, s.get_conflict());
}

TEST(DpllSearch, ConflictBudgetOfOneIsUndecidedAtTheRoot) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 42);
    Cnf cnf = pigeonhole(7, 6);
    add_all(s, cnf);
    // The results are 0 for satisfiable, 1 for unsatisfiable and 2 for undecided. The first number
    // after the assumptions is the conflict budget, and 0 there means no limit, as the second call
    // shows by running to the end.
    EXPECT_EQ(2, s.solve_limited({}, 1, 0, 0, false));
    EXPECT_EQ(1u, s.get_stats().conflicts);
    // Running out of budget must undo all decisions, so that the next call can carry on from the
    // root.
    EXPECT_EQ(0, s.decision_level());
    EXPECT_EQ(1, s.solve_limited({}, 0, 0, 0, false));
}

// A search pass ends after exactly its restart limit of conflicts, so the number of passes
// begun under a conflict budget shows the limits: geometric 200, 300, 450, 675, ... and
// Luby 200, 200, 400, 200, 200, 400, 800, ...
TEST(DpllSearch, RestartLimitSequences) {
    // Each pair of budgets brackets a boundary. Geometric: 200 + 300 = 500 conflicts fit into two
    // passes, and conflict 501 needs a third. Luby: 200 + 200 + 400 + 200 + 200 = 1200 fill five
    // passes, and 1201 begins the sixth, which lasts until 1600.
    struct Case {
        int strategy;
        std::uint64_t budget;
        std::uint64_t passes;
    };
    const Case cases[] = {
        {0, 200, 1},  {0, 201, 2},  {0, 500, 2},  {0, 501, 3},  {0, 950, 3},  {0, 951, 4},
        {0, 1625, 4}, {0, 1626, 5}, {1, 400, 2},  {1, 401, 3},  {1, 800, 3},  {1, 801, 4},
        {1, 1200, 5}, {1, 1201, 6}, {1, 1600, 6}, {1, 2400, 7}, {1, 2401, 8},
    };
    for (const Case& c : cases) {
        Configuration conf;
        conf.dpll.restart_strategy = c.strategy;
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 90);
        // The instance must be too hard to settle within 2401 conflicts. Otherwise the solve would
        // end by itself and the pass count would say nothing about the limits, hence the assertion
        // on the undecided result.
        add_all(s, pigeonhole(10, 9));
        ASSERT_EQ(2, s.solve_limited({}, c.budget, 0, 0, false));
        EXPECT_EQ(c.passes, s.get_stats().restarts)
            << "strategy " << c.strategy << " budget " << c.budget;
    }
}

TEST(DpllSearch, LogLinesCarryTheSectionLevelAndPrefix) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    Logger logger;
    std::ostringstream out;
    logger.set_stream(out);
    logger.set_verbosity(3);
    logger.enable_section("SAT");
    s.set_logger(&logger, "SAT", "c ");
    new_vars(s, 2);
    // Variable 0 is decided false first, which makes (0 1) force 1. Both clauses then hold without
    // a conflict, so the expected lines show a single pass.
    Cnf cnf = {{mk_lit(0), mk_lit(1)}, {mk_lit(0, true), mk_lit(1)}};
    add_all(s, cnf);
    ASSERT_TRUE(s.solve());
    const std::string text = out.str();
    EXPECT_NE(std::string::npos, text.find("c adding clause (size 2): 0 1\n"));
    EXPECT_NE(std::string::npos, text.find("c " + std::string(77, '=') + "\n"));
    EXPECT_NE(std::string::npos, text.find("c searching (vars: 2, clauses: 2)\n"));
    EXPECT_NE(std::string::npos, text.find("c restarting (after 0 conflicts)\n"));
    EXPECT_NE(std::string::npos, text.find("c branching on: ~0\n"));

    // The same solve at a lower verbosity must print nothing. The captured text is emptied first,
    // or the lines of the earlier run would still be there.
    logger.set_verbosity(1);
    out.str("");
    ASSERT_TRUE(s.solve());
    EXPECT_EQ("", out.str());
}

TEST(DpllSearch, ConstructionAndStubs) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    EXPECT_EQ(0, s.next_var());
    EXPECT_EQ(-1, s.get_unsat_depth());
    EXPECT_TRUE(s.get_trail().empty());
    EXPECT_TRUE(s.get_clauses().empty() && s.get_learnts().empty());
    EXPECT_TRUE(s.solve());  // nothing to satisfy
    EXPECT_EQ(0u, s.get_conflicts());
    // Each engine has its own instance id, also one made at a freed engine's address.
    DpllSolver* a = new DpllSolver(&conf.dpll, nullptr);
    // The id is read while the engine is alive. The allocator may then hand its memory out again,
    // so the address could not tell two engines apart.
    const std::uint64_t first = a->get_instance_id();
    delete a;
    DpllSolver b(&conf.dpll, nullptr);
    EXPECT_NE(first, b.get_instance_id());
    EXPECT_NE(s.get_instance_id(), b.get_instance_id());

    // The other engines were given this same Configuration, so it is changed last, when none of
    // them runs again.
    conf.proof_generation = true;
    conf.dpll.preprocessor.mode = 1;
    try {
        DpllSolver bad(&conf.dpll, nullptr);
        // Reached only if the constructor accepts the pair of options.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ("proof generation is not compatible with SAT-level preprocessing", e.get_msg());
    }
}

}  // namespace
}  // namespace tarn
