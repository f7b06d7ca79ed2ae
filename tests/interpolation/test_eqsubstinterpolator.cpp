// Equality-substitution interpolation: local constants replaced by shared representatives of
// their classes, the B part tried (and negated) when the A part fails, null when both fail.
#include "interpolation/eqsubstinterpolator.h"
#include "interpolation/itpfixture.h"
#include "interpolation/tclassifier.h"

namespace tarn {
namespace {

using itp::EqSubstInterpolator;
using itp::TheoryAtomClassifier;

struct EqSubst : itptest::ItpFixture {
    TheoryAtomClassifier tc{&cls};
    EqSubstInterpolator esi{&tm, &tc};
    Term_ const* T = tm.make_true();

    // a, b, c and f shared; d local to A; e local to B; g only on A.
    EqSubst() {
        tc.add_A_atom(v.eq(v.f(v.a), v.b));
        tc.add_A_atom(v.eq(v.c, v.d));
        tc.add_A_atom(v.eq(v.g(v.a, v.a), v.a));
        tc.add_B_atom(v.eq(v.f(v.a), v.b));
        tc.add_B_atom(v.eq(v.c, v.e));
    }
    Term_ const* AND(Term_ const* x, Term_ const* y) { return tm.make_and(x, y); }
    Term_ const* NOT(Term_ const* x) { return tm.make_not(x); }
};

TEST_F(EqSubst, InlinesLocalConstants) {
    Term_ const *a = v.a, *b = v.b, *d = v.d, *e = v.e;
    // A = {d = a, f(d) != b}: d replaced by a.
    std::vector<TheoryLit> A{{v.eq(d, a), false}, {v.eq(v.f(d), b), true}};
    Term_ const* i = esi.get_interpolant(A, {});
    ASSERT_NE(i, nullptr);
    // d = a becomes a = a, rebuilt as it stands.
    EXPECT_EQ(i->to_str(), "(`and` (`and` `true` (`=_U` a a)) (`not` (`=_U` (f a) b)))");
    // Shared literals only: their conjunction after the shared class equality.
    Term_ const* shared = esi.inline_equalities({{v.eq(a, b), false}, {v.eq(v.f(a), b), true}});
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared != tm.make_false());
    // A uses g (A only): A fails; B = {e = c, f(e) = b} gives f(c) = b, negated.
    std::vector<TheoryLit> A2{{v.eq(v.g(a, a), b), false}};
    std::vector<TheoryLit> B2{{v.eq(e, v.c), false}, {v.eq(v.f(e), b), false}};
    EXPECT_EQ(esi.inline_equalities(A2), nullptr);
    Term_ const* j = esi.get_interpolant(A2, B2);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->to_str(), "(`not` (`and` (`and` `true` (`=_U` c c)) (`=_U` (f c) b)))");
    // Both fail: a local constant whose class has no shared member.
    EXPECT_EQ(esi.get_interpolant(A2, {{v.eq(v.f(e), b), false}}), nullptr);
    // Inconsistent equalities give false.
    Term_ const* one = v.num(1);
    Term_ const* two = v.num(2);
    tc.add_A_atom(v.eq(v.x, one));
    tc.add_B_atom(v.eq(v.x, two));
    EXPECT_EQ(
        esi.inline_equalities({{tm.make_equal(v.x, one), false}, {tm.make_equal(v.x, two), false}}),
        tm.make_false());
}

// A local constant inside the representative of its own class is not substituted.
TEST_F(EqSubst, NoSubstitutionIntoItsOwnRepresentative) {
    tc.add_A_atom(v.eq(v.f(v.d), v.d));
    Term_ const* fd = v.f(v.d);
    // d = f(d): the class {d, f(d)} has no shared member at all, so the part fails.
    EXPECT_EQ(esi.inline_equalities({{v.eq(v.d, fd), false}}), nullptr);
}

}  // namespace
}  // namespace tarn
