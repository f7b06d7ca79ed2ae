// The ghost filter on its own, over an engine whose assignment is made with unit clauses (which
// take trail positions in the order they are added).
#include "mocktheory.h"
#include "sat/ghostfilter.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::GhostFilter;
using dpll::neg;

dpll::Clause* clause(std::vector<Lit> lits) {
    return dpll::Clause_new(false, 0, lits, false, false);
}

struct GhostFilterTest : ::testing::Test {
    Configuration conf;
    DpllSolver s{&conf.dpll, nullptr};
    const Lit a = mk_lit(0), b = mk_lit(1), c = mk_lit(2), d = mk_lit(3);

    GhostFilterTest() { new_vars(s, 4); }
    // Assigns the literals in this order at level 0.
    void assign(std::vector<Lit> lits) {
        for (Lit l : lits) add_all(s, {{l}});
    }
    std::size_t occurrences(const GhostFilter& g, Lit l, const dpll::Clause* cl) {
        const auto* list = g.get_clauses_of(l);
        return list ? std::count(list->begin(), list->end(), cl) : 0;
    }
};

TEST_F(GhostFilterTest, FilteringModeTracksTheoryAtomsOnly) {
    GhostFilter g(&s, false);
    dpll::Clause* ab = clause({a, b});
    g.tell_clause(ab);
    EXPECT_EQ(nullptr, g.get_clauses_of(a));  // no theory manager: nothing recorded
    EXPECT_FALSE(g.is_ghost(a, false));
    EXPECT_FALSE(g.is_ghost(0));

    MockTheory th(s, 2);  // variables 0 and 1 are theory atoms, 2 and 3 Boolean
    g.set_theory_manager(&th);
    dpll::Clause* bc = clause({b, c});
    g.tell_clause(bc);
    EXPECT_EQ(1u, occurrences(g, b, bc));
    EXPECT_EQ(0u, occurrences(g, c, bc));
    EXPECT_TRUE(g.is_ghost(a, false));   // a theory atom without clauses
    EXPECT_FALSE(g.is_ghost(c, false));  // a Boolean atom never is
    EXPECT_FALSE(g.is_ghost(2));
    ab->release();
    bc->release();
}

TEST_F(GhostFilterTest, GhostsAreSatisfiedByEarlierLiterals) {
    GhostFilter g(&s, true);
    dpll::Clause* ab = clause({a, b});
    dpll::Clause* nc_b = clause({neg(c), b});
    dpll::Clause* c_d = clause({c, d});
    for (dpll::Clause* cl : {ab, nc_b, c_d}) g.tell_clause(cl);
    assign({b, a});

    EXPECT_TRUE(g.is_ghost(a, false));   // (a b) holds by b, assigned before a
    EXPECT_FALSE(g.is_ghost(b, false));  // ... but b came first
    g.set_never_ghost(0);
    EXPECT_FALSE(g.is_ghost(a, true));
    EXPECT_TRUE(g.is_ghost(a, false));
    EXPECT_TRUE(g.is_ghost(neg(d), false));  // no clause at all

    // Variable form (c unassigned): every clause of both literals must be satisfied.
    EXPECT_FALSE(g.is_ghost(2));  // (c d) is not
    assign({d});
    EXPECT_TRUE(g.is_ghost(2));
    for (dpll::Clause* cl : {ab, nc_b, c_d}) cl->release();
}

TEST_F(GhostFilterTest, PopsUndoOnlyTheirFrame) {
    GhostFilter g(&s, true);
    dpll::Clause* before = clause({a, b});
    dpll::Clause* twice = clause({c, d});
    dpll::Clause* inside = clause({a, c});
    dpll::Clause* lemma = clause({b, d});
    g.tell_clause(before);
    g.tell_clause(twice);
    g.set_never_ghost(0);
    EXPECT_EQ(3u, twice->refs());

    g.push_backtrack_point();
    g.tell_clause(twice);
    g.tell_clause(inside);
    g.tell_clause(lemma);
    g.retract_lemma(lemma);   // told and retracted inside the frame
    g.retract_lemma(before);  // told before, retracted inside: stays retracted
    g.set_never_ghost(0);     // already set before the push
    g.set_never_ghost(1);
    EXPECT_EQ(2u, occurrences(g, c, twice));
    EXPECT_EQ(0u, occurrences(g, b, lemma));

    g.pop_backtrack_point();
    EXPECT_EQ(1u, occurrences(g, c, twice));
    EXPECT_EQ(1u, occurrences(g, d, twice));
    EXPECT_EQ(0u, occurrences(g, a, inside));
    EXPECT_EQ(0u, occurrences(g, a, before));
    EXPECT_EQ(3u, twice->refs());
    EXPECT_EQ(1u, inside->refs());
    EXPECT_EQ(1u, lemma->refs());
    EXPECT_EQ(1u, before->refs());
    // The mark set before the push survives; the one set inside does not.
    EXPECT_FALSE(g.is_ghost(a, true));
    EXPECT_TRUE(g.is_ghost(b, true));
    for (dpll::Clause* cl : {before, twice, inside, lemma}) cl->release();
}

TEST_F(GhostFilterTest, ARepeatedLiteralLeavesWithItsFrame) {
    // A clause lists once per literal occurrence; all of them leave at the pop (a stale entry
    // would name a point variable that no longer exists).
    GhostFilter g(&s, true);
    dpll::Clause* rep = clause({a, a, b});
    g.push_backtrack_point();
    g.tell_clause(rep);
    EXPECT_EQ(2u, occurrences(g, a, rep));
    g.pop_backtrack_point();
    EXPECT_EQ(0u, occurrences(g, a, rep));
    EXPECT_EQ(0u, occurrences(g, b, rep));
    EXPECT_EQ(1u, rep->refs());
    rep->release();
}

TEST_F(GhostFilterTest, NestedFramesAndTheDestructorReleaseEverything) {
    dpll::Clause* outer = clause({a, b});
    dpll::Clause* inner = clause({a, c});
    {
        GhostFilter g(&s, true);
        g.push_backtrack_point();
        g.tell_clause(outer);
        g.push_backtrack_point();
        g.tell_clause(inner);
        g.retract_lemma(outer);
        g.pop_backtrack_point();
        EXPECT_EQ(0u, occurrences(g, a, inner));
        EXPECT_EQ(0u, occurrences(g, a, outer));
        EXPECT_EQ(1u, inner->refs());
        g.tell_clause(inner);  // left for the destructor, as is the outer frame's log
        EXPECT_EQ(3u, inner->refs());
    }
    EXPECT_EQ(1u, outer->refs());
    EXPECT_EQ(1u, inner->refs());
    outer->release();
    inner->release();
}

TEST_F(GhostFilterTest, RetractionInAnInnerFrameKeepsTheClauseForTheOuterPop) {
    // The outer frame's log names the clause until the outer pop, so the clause must outlive
    // the inner pop, also when the inner frame told it again and retracted it twice.
    for (const bool told_inside : {false, true}) {
        GhostFilter g(&s, true);
        dpll::Clause* cl = clause({a, b});
        g.push_backtrack_point();
        g.tell_clause(cl);
        g.push_backtrack_point();
        if (told_inside) g.tell_clause(cl);
        g.retract_lemma(cl);
        if (told_inside) g.retract_lemma(cl);
        g.pop_backtrack_point();
        EXPECT_EQ(0u, occurrences(g, a, cl)) << told_inside;
        EXPECT_EQ(2u, cl->refs()) << told_inside;  // ours and the outer frame's
        g.pop_backtrack_point();
        EXPECT_EQ(0u, occurrences(g, b, cl)) << told_inside;
        EXPECT_EQ(1u, cl->refs()) << told_inside;
        cl->release();
    }
}

}  // namespace
}  // namespace tarn
