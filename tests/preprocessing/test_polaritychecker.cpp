/*
 * Checks with which signs PolarityChecker records the subformulas of asserted formulas. The tests
 * feed it whole formulas or single literals, then ask for a term's polarity by calling the checker
 * on it. Signs accumulate over the additions until a pop takes back what came after the matching
 * push.
 */
#include "boolfixture.h"
#include "preprocessing/polaritychecker.h"

namespace tarn {
namespace {

struct Polarities : BoolFixture {
    PolarityChecker pc{&tm};
};

TEST_F(Polarities, FormulasPropagateThroughConnectives) {
    Term_ const* conj = And(a, b);
    Term_ const* neg = Not(conj);
    pc.add_formula(neg);
    EXPECT_EQ(POLARITY_POSITIVE, pc(neg));
    EXPECT_EQ(POLARITY_NEGATIVE, pc(conj));
    EXPECT_EQ(POLARITY_NEGATIVE, pc(a));
    EXPECT_EQ(POLARITY_NEGATIVE, pc(b));

    // Iff uses its sides under both signs, so c and d get both, while the two negations around e
    // cancel to positive.
    pc.add_formula(Or(Iff(c, d), Not(Not(e))));
    EXPECT_EQ(POLARITY_BOTH, pc(c));
    EXPECT_EQ(POLARITY_BOTH, pc(d));
    EXPECT_EQ(POLARITY_POSITIVE, pc(e));

    // Only and, or, not and iff are descended: atoms under other operators stay unrecorded.
    Term_ const* p = tm.make_equal(tm.make_term_ite(f, x, x), x);
    pc.add_formula(p);
    EXPECT_EQ(POLARITY_POSITIVE, pc(p));
    EXPECT_EQ(POLARITY_NONE, pc(f));
}

TEST_F(Polarities, SharedSubformulaGrowsToBoth) {
    // The same conjunction below both signs must reach its atoms with both.
    Term_ const* shared = And(a, b);
    pc.add_formula(Or(shared, c));
    // The conjunction is already recorded as positive here; a walk that stopped at known terms
    // would leave a and b without the negative sign.
    pc.add_formula(Not(shared));
    EXPECT_EQ(POLARITY_BOTH, pc(shared));
    EXPECT_EQ(POLARITY_BOTH, pc(a));
    EXPECT_EQ(POLARITY_BOTH, pc(b));
    EXPECT_EQ(POLARITY_POSITIVE, pc(c));
}

TEST_F(Polarities, PopRestoresTheStateOfThePush) {
    pc.add_formula(a);
    pc.push_backtrack_point();
    pc.add_formula(Not(a));
    pc.add_literal(b, true);
    pc.add_literal(b, false);
    EXPECT_EQ(POLARITY_BOTH, pc(a));
    EXPECT_EQ(POLARITY_BOTH, pc(b));
    pc.push_backtrack_point();
    pc.add_formula(Not(c));
    pc.pop_backtrack_point();
    EXPECT_EQ(POLARITY_NONE, pc(c));
    EXPECT_EQ(POLARITY_BOTH, pc(a));
    pc.pop_backtrack_point();
    EXPECT_EQ(POLARITY_POSITIVE, pc(a));
    EXPECT_EQ(POLARITY_NONE, pc(b));
    EXPECT_EQ(POLARITY_NONE, pc(Not(a)));
}

TEST_F(Polarities, DisabledRecordsNothingButAnswers) {
    // Passing false means the literal is not negated, so a is positive, and the Not(a) added while
    // disabled must not widen it to both.
    pc.add_literal(a, false);
    pc.set_enabled(false);
    pc.add_formula(Not(a));
    pc.add_literal(b, true);
    EXPECT_EQ(POLARITY_POSITIVE, pc(a));
    EXPECT_EQ(POLARITY_NONE, pc(b));
    try {
        pc(x);
        FAIL() << "no error for a real term";
    } catch (const PolarityChecker::error& err) {
        EXPECT_EQ("polarity information is meaningful only for terms of type Bool", err.get_msg());
    }
}

}  // namespace
}  // namespace tarn
