/*
 * Checks the two analyses CnfHelper offers: whether a formula can become a single clause, and how
 * many parents each subformula has. Both write into tables owned by the fixture, so what one call
 * records affects the next call in the same test.
 */
#include "boolfixture.h"
#include "preprocessing/cnfgeneratorhelpers.h"

namespace tarn {
namespace {

struct Helper : BoolFixture {
    CnfHelper helper{&tm};
    CnfHelper::ShapeCache shapes;
    CnfHelper::CountTable counts;

    // The verdict is read back from the cache, so check_clause must leave an entry for t itself.
    bool clause_shaped(Term_ const* t) {
        helper.check_clause(t, shapes);
        return shapes.find(t)->second;
    }
};

TEST_F(Helper, ClauseShapes) {
    struct Case {
        Term_ const* formula;
        bool clause;
    };
    Term_ const* q = Forall();
    const Case cases[] = {
        {a, true},
        {Not(a), true},
        {Or(a, Not(b)), true},
        {Or(a, And(b, c)), false},
        {Not(And(a, b)), true},
        {Not(Or(a, b)), false},
        {Not(Not(Or(a, Not(Not(b))))), true},
        {Or(Not(And(a, Not(b))), c), true},
        {Iff(a, Not(b)), true},
        {Not(Iff(Not(Not(a)), b)), true},
        {Iff(a, Or(b, c)), false},
        {Or(a, Iff(b, c)), false},
        {Or(a, q), true},
        {Or(a, tm.make_true()), false},
        {tm.make_false(), false},
        {And(a, b), false},
    };
    for (const Case& k : cases) {
        // Without this, verdicts cached for an earlier case could decide a later one that shares
        // its subformulas.
        shapes.clear();
        EXPECT_EQ(k.clause, clause_shaped(k.formula)) << k.formula->to_str();
    }
}

TEST_F(Helper, CachedClausesAreAcceptedOnlyPositively) {
    // Once recorded, a non-clause-shaped formula stays as recorded and an existing entry is
    // never recomputed.
    Term_ const* ab = Or(a, b);
    // Planted against the real shape: a conjunction is no clause, so the later acceptance of it
    // under an or can only come from the cache.
    shapes.insert(std::make_pair(And(c, d), true));
    EXPECT_TRUE(clause_shaped(ab));
    EXPECT_TRUE(clause_shaped(Or(ab, c)));
    // The cached verdict holds for `a or b` as it stands; negated, it is the conjunction of ~a and
    // ~b.
    EXPECT_FALSE(clause_shaped(Or(c, Not(ab))));
    EXPECT_TRUE(clause_shaped(Or(e, And(c, d))));
    // A recorded equivalence is never taken whole.
    Term_ const* eq = Iff(a, b);
    EXPECT_TRUE(clause_shaped(eq));
    EXPECT_FALSE(clause_shaped(Or(eq, c)));
}

TEST_F(Helper, ParentCountsAddUpAndCancel) {
    Term_ const* shared = And(a, b);
    Term_ const* f1 = Or(shared, Not(shared));
    // The last argument selects adding (true) or taking away (false).
    helper.find_parents(f1, counts, true);
    // The or counts shared once, the not once more; a parent is visited once per call.
    EXPECT_EQ(2, counts[shared]);
    EXPECT_EQ(1, counts[a]);
    EXPECT_EQ(1, counts[Not(shared)]);

    Term_ const* f2 = Iff(shared, Or(c, Forall()));
    helper.find_parents(f2, counts, true);
    // The iff adds one to the earlier 2. This call walks into the shared conjunction again, so a
    // also rises from 1 to 2.
    EXPECT_EQ(3, counts[shared]);
    EXPECT_EQ(2, counts[a]);
    EXPECT_EQ(1, counts[c]);

    helper.find_parents(f2, counts, false);
    helper.find_parents(f1, counts, false);
    // Counts that return to zero must be erased, not kept as zero entries.
    EXPECT_TRUE(counts.empty());
}

}  // namespace
}  // namespace tarn
