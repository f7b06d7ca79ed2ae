/*
 * Feeds an LA solver sets of difference constraints that close a negative cycle, and checks that
 * the attached difference logic reports them first as a conflict, then also as a lemma. Each atom
 * is an edge between two constants and gets its own decision level, so cancelling to level 0
 * clears a whole run while the atoms stay known. Order matters: difference logic is enabled before
 * the first atom is told, and the atoms are told before the backtrack point and the assumptions.
 * The second test shows the refusals when that order is broken or proofs are on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "terms/termmanager.h"
#include "theories/dl/dlsolver.h"
#include "theories/la/lasolverinterface.h"
#include "util/exception.h"

namespace tarn {
namespace {

// The LA solver with difference logic attached, driven by hand as the theory manager would.
struct LaDlTest : ::testing::Test {
    Configuration cfg;
    TermManager tm;
    // Held by pointer so that a test can rebuild it after changing cfg. Declared after cfg and tm,
    // which it points into, so it is destroyed before them.
    std::unique_ptr<LaSolverInterface> la;
    Term_ const* n[6];

    void SetUp() override {
        for (int i = 0; i < 6; ++i) {
            n[i] = tm.make_constant(tm.make_symbol("n" + std::to_string(i), tm.get_real_type()));
        }
        la.reset(new LaSolverInterface(&cfg.theory.la, &tm));
    }
    // n_b - n_a <= r.
    Term_ const* edge(int a, int b, int r) {
        Term_ const* d = tm.make_plus(n[b], tm.make_times(tm.make_number(-1), n[a]));
        return tm.make_leq(d, tm.make_number(r));
    }
    // Assumes each atom at a new level, then checks; false at a conflict.
    bool assume_all(const std::vector<Term_ const*>& atoms) {
        for (Term_ const* a : atoms) {
            la->new_decision_level();
            // An early return leaves the levels opened so far in place; the caller has to cancel
            // them.
            if (!la->assume(TheoryLit(a, false))) return false;
        }
        return la->check(true);
    }
};

TEST_F(LaDlTest, ConflictsAndLemmasComeFromDifferenceLogicFirst) {
    la->enable_difference_logic();
    ASSERT_NE(nullptr, la->get_dl_solver());
    enum { A = 0, X = 1, Y = 2, B = 3, S = 4 };
    Term_ const* bs = edge(B, S, 0);
    Term_ const* sa = edge(S, A, 0);
    Term_ const* ay = edge(A, Y, -1);
    Term_ const* yb = edge(Y, B, 0);
    Term_ const* ax = edge(A, X, -2);
    Term_ const* xb = edge(X, B, 0);
    for (Term_ const* t : {bs, sa, ay, yb, ax, xb})
        ASSERT_TRUE(TheorySolver::takes_atom(la->tell_atom(t)));
    la->push_backtrack_point();

    // The edges run B, S, A, Y and back to B with bounds 0 + 0 - 1 + 0 = -1, and a cycle with a
    // negative sum has no solution.
    EXPECT_FALSE(assume_all({bs, sa, ay, yb}));
    const dl::Graph& g = la->get_dl_solver()->get_graph();
    EXPECT_EQ(1u, g.num_conflicts());
    EXPECT_TRUE(la->get_dl_solver()->is_unsat());
    std::vector<TheoryLit> conflict;
    la->get_conflict(conflict);
    std::vector<TheoryLit> want{TheoryLit(yb, false), TheoryLit(bs, false), TheoryLit(sa, false),
                                TheoryLit(ay, false)};
    // Sorting both sides by literal word keeps the test independent of the order in which the
    // cycle is reported.
    std::sort(conflict.begin(), conflict.end(),
              [](TheoryLit a, TheoryLit b) { return a.word() < b.word(); });
    std::sort(want.begin(), want.end(),
              [](TheoryLit a, TheoryLit b) { return a.word() < b.word(); });
    EXPECT_EQ(want, conflict);
    la->cancel_until(0);
    EXPECT_FALSE(la->get_dl_solver()->is_unsat());
    EXPECT_TRUE(g.pending().empty());
    EXPECT_EQ(0u, la->get_simplex()->num_pushed_);

    // The same path from B to A is now closed through X, with sum -2. The conflict counter goes on
    // from 1 because cancelling does not reset it.
    EXPECT_FALSE(assume_all({bs, sa, ax, xb}));
    EXPECT_EQ(2u, g.num_conflicts());
    ASSERT_TRUE(la->has_lemmas());
    std::vector<TheoryLit> clause;
    TheorySolver::LemmaInfo info = la->get_lemma(clause);
    EXPECT_EQ(11, info.flags);
    ASSERT_EQ(3u, clause.size());
    // The two edges through X appear negated, which leaves a single literal where the conflict has
    // both bs and sa.
    EXPECT_EQ(TheoryLit(ax, true), clause[0]);
    EXPECT_EQ(TheoryLit(xb, true), clause[1]);
    EXPECT_EQ(nullptr, la->get_lemma_proof(info.data));
    la->retract_lemma(info.data);
    // The conflict can still be read after the lemma has been retracted, and it names all four
    // edges.
    la->get_conflict(conflict);
    EXPECT_EQ(4u, conflict.size());
    la->cancel_until(0);
    // Without xb the path ends at X and no cycle closes.
    EXPECT_TRUE(assume_all({bs, sa, ax}));

    bool found = false;
    for (const auto& p : la->get_stats()) found |= p.first == "dl conflicts" && p.second == "2";
    EXPECT_TRUE(found);
    la->cancel_until(0);
    // Atoms are retracted at level 0, in the reverse of the order in which they were told.
    for (Term_ const* t : {xb, ax, yb, ay, sa, bs}) la->retract_atom(t);
    EXPECT_FALSE(la->get_dl_solver()->has_constraint(1));
}

TEST_F(LaDlTest, AttachingIsRefusedLateOrWithProofs) {
    la->tell_atom(edge(0, 1, 3));
    try {
        la->enable_difference_logic();
        // FAIL returns from the test, so it is reached only if enabling did not throw.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ("difference logic must be enabled before the first atom", e.what());
    }
    cfg.proof_generation = true;
    // The new solver has been told no atoms, so only the proof setting can cause the second
    // refusal.
    la.reset(new LaSolverInterface(&cfg.theory.la, &tm));
    try {
        la->enable_difference_logic();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ("difference logic produces no proofs", e.what());
    }
    EXPECT_EQ(nullptr, la->get_dl_solver());
}

}  // namespace
}  // namespace tarn
