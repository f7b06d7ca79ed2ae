// Bit literals, their engine form and the clause rule of the sinks, through the engine sink.
#include <gtest/gtest.h>

#include <vector>

#include "theories/bv/bitblast_harness.h"
#include "theories/bv/clausesink.h"

namespace tarn {
namespace {

using bv::BvLit;
using bvtest::EngineSink;

TEST(BitLiterals, EngineFormOfLiterals) {
    const struct {
        BvLit lit;
        dpll::Lit expected;
    } rows[] = {{2, 0}, {-2, 1}, {3, 2}, {-3, 3}, {7, 10}, {-7, 11}, {1000, 1996}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.expected, bv::to_dpll_lit(r.lit)) << r.lit;
        if (r.lit > 0) {
            EXPECT_EQ(r.lit, bv::from_var(dpll::var(r.expected)));
        }
    }
    EXPECT_EQ(1, bv::l_true);
    EXPECT_EQ(-1, bv::l_false);
    EXPECT_EQ(0, bv::l_undef);
}

// Each row is one clause over three fresh variables (literals 2, 3, 4), given to a fresh
// engine sink: whether it reaches the engine, the engine literals it reaches it with, and
// whether the engine is then unsatisfiable.
TEST(ClauseSink, ClauseRuleThroughTheEngineSink) {
    const struct {
        std::vector<BvLit> clause;
        bool passed;
        std::vector<dpll::Lit> lits;
        bool unsat;
    } rows[] = {
        {{1}, false, {}, false},
        {{2, -3, 1}, false, {}, false},
        {{-1, 1, -1}, false, {}, false},
        {{-1}, true, {}, true},
        {{-1, -1, -1}, true, {}, true},
        {{}, true, {}, true},
        {{2}, true, {0}, false},
        {{-2}, true, {1}, false},
        {{-1, 3, -1, -4}, true, {2, 5}, false},
        {{2, -2}, true, {0, 1}, false},
        {{4, 4}, true, {4, 4}, false},
    };
    for (const auto& r : rows) {
        std::vector<dpll::Lit> out = {99};
        EXPECT_EQ(r.passed, bv::clause_to_dpll(r.clause, out));
        if (r.passed) {
            EXPECT_EQ(r.lits, out);
        }

        EngineSink sink;
        for (int i = 0; i < 3; ++i) sink.new_atom();
        sink.current_clause = r.clause;
        sink.add_clause();
        EXPECT_TRUE(sink.current_clause.empty());
        EXPECT_EQ(r.passed ? 1u : 0u, sink.passed);
        EXPECT_EQ(!r.unsat, sink.solve({}));
        if (r.passed && !r.unsat) {
            // The engine got exactly this clause: its negation under assumptions is unsat.
            std::vector<BvLit> neg;
            for (dpll::Lit l : out)
                neg.push_back(dpll::sign(l) ? dpll::var(l) + 2 : -(dpll::var(l) + 2));
            EXPECT_FALSE(sink.solve(neg));
        }
    }
}

TEST(ClauseSink, HelpersPassLiteralsUnchanged) {
    EngineSink sink;
    const BvLit a = sink.new_atom(), b = sink.new_atom(), c = sink.new_atom();
    sink.clause(a, -a);
    sink.clause(b, 1, -1);
    sink.clause(-1, -c, c, a);
    sink.clause(-1, -1);
    const std::vector<std::vector<BvLit>> expected = {
        {a, -a}, {b, 1, -1}, {-1, -c, c, a}, {-1, -1}};
    EXPECT_EQ(expected, sink.recorded);
    EXPECT_EQ(3u, sink.passed);
    EXPECT_FALSE(sink.solve({}));
}

}  // namespace
}  // namespace tarn
