/*
 * Checks bound deduction, constraint registration and decision ordering on small formulas. The
 * deduction tests put starting bounds on a trail, hand one literal to the deduction manager and
 * read the boolean result together with the bounds collected in a vector; a bound found this way
 * reaches the trail only if the test pushes it. The remaining tests build their own managers
 * instead. One registers constraints and looks them up by term; the others tell atoms, mark
 * literals active and compute the order, and only then read the sequence and its split point.
 */
#include <gtest/gtest.h>

#include "fpic_fixture.h"
#include "theories/fpic/fpdecdepmanager.h"
#include "theories/fpic/fpicdeduction.h"
#include "theories/fpic/fpicdepmanager.h"

namespace tarn {
namespace fpictest {
namespace {

// The domain is declared first because the trail and the deduction manager are constructed from
// it, and members are built in declaration order.
class Deduction : public FpicTest {
  protected:
    fp::FpIntervalDomain dom{&mgr};
    fp::FpBoundsTrail trail{dom};
    fp::FpIntervalDeductionManager ded{nullptr, dom, 0};
    fp::FpIcp::stats st;
    std::vector<fp::FpBoundElement const*> out;

    // Attaches the counters before a test body runs, so a test can tell a call that was merely
    // entered from one that attempted work.
    void SetUp() override { ded.set_stats(st); }
    void push(Term_ const* t, bool lower, double v) { trail.push(dom.new_bound(t, lower, fl(v))); }
    // The literal is wrapped in a constraint that lives only for this call. False reports a
    // conflict, and true may come with new bounds in out.
    bool deduce(TheoryLit l) {
        fp::FpTLitConstraint c(l);
        return ded.deduce(trail, c, out);
    }
    std::string bounds() const {
        std::string s;
        for (auto e : out) s += e->to_str() + " ";
        return s;
    }
};

// x >= 2 together with x <= 1 leaves no value, so the trail already names x as its conflict term.
// Deduction must then give up at once: the call is counted, but no attempt is.
TEST_F(Deduction, ConflictTermFailsWithoutTouchingOut) {
    Term_ const* x = var("x");
    push(x, true, 2.0);
    push(x, false, 1.0);
    ASSERT_EQ(trail.conflict_term, x);
    // A marker entry: a size still at 1 afterwards shows that the failing call neither cleared nor
    // extended the vector.
    out.push_back(&dom.top);
    EXPECT_FALSE(deduce(TheoryLit(mgr.make_fp_le(x, num(5.0)), false)));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(st.calls, 1u);
    EXPECT_EQ(st.attempts, 0u);
}

// With x >= 1, y >= 1 and z <= 10, the atom x + y <= z could narrow several variables: z >= 2, x
// <= 9 or y <= 9. One call may report only one of them.
TEST_F(Deduction, BoundsOnlyForTheVariableThatStopped) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    Term_ const* z = var("z");
    Term_ const* sum = mgr.make_fp_add(rne(), x, y);
    push(x, true, 1.0);
    push(y, true, 1.0);
    push(z, false, 10.0);
    ASSERT_TRUE(deduce(TheoryLit(mgr.make_fp_le(sum, z), false)));
    // The sum is an inner term of the atom, so an interval computed for it must not come out as a
    // bound.
    for (auto e : out) EXPECT_NE(e->term(), sum) << bounds();
    // One variable at most, and only ends that narrow.
    for (auto e : out) EXPECT_EQ(e->term(), out[0]->term());
    // The new bounds have not been pushed, so this interval still shows the state before deduction
    // and a strict comparison proves progress.
    const fp::FpValueInterval& zi = trail.get_interval(z);
    for (auto e : out) {
        if (e->term() == z && e->is_lower()) EXPECT_TRUE(fp::val_lt(zi.lower(), e->value));
    }
}

// The lower end stays at -inf, so repeating it would add a bound that narrows nothing. Only x <= 3
// may be reported.
TEST_F(Deduction, OneEndWhenTheOtherIsUnchanged) {
    Term_ const* x = var("x");
    push(x, true, -INF);  // no NaN
    ASSERT_TRUE(deduce(TheoryLit(mgr.make_fp_le(x, num(3.0)), false)));
    ASSERT_EQ(out.size(), 1u) << bounds();
    EXPECT_FALSE(out[0]->is_lower());
    EXPECT_TRUE(fp::val_eq(out[0]->value, fl(3.0)));
}

// The second argument of TheoryLit negates the atom. The first call learns that x is not NaN; once
// those bounds are on the trail, asserting that x is NaN must fail.
TEST_F(Deduction, BothPolaritiesOfOneAtomConflict) {
    Term_ const* x = var("x");
    Term_ const* a = mgr.make_fp_isnan(x);
    ASSERT_TRUE(deduce(TheoryLit(a, true)));
    for (auto e : out) trail.push(e);
    EXPECT_FALSE(deduce(TheoryLit(a, false)));
}

// x in [-14, -0] of a 6-bit format, so (-12 - y) may be any value of [-14, +inf] and x / -inf
// is +0: the product of the two may be +0 (and -0), never empty.
TEST_F(Deduction, InfTimesZeroCornerDoesNotEmptyAProduct) {
    // Six bits hold one sign, three exponent and two fraction bits. Pattern 59 is 111011, which
    // reads as -1.75 * 2^3 = -14; likewise 58 is -12, 60 is -inf, 32 is -0 and 17 is 2.5.
    const IEEEFloat::format F(3, 2);
    Type const* tt = mgr.get_fp_type(3, 2);
    auto c = [&](long b) { return mgr.make_fp_bits_number(QNumber(b), 3, 2); };
    Term_ const* x = var("x", tt);
    Term_ const* y = var("y", tt);
    Term_ const* rm = mgr.make_fprounding_minus_inf();
    Term_ const* sub = mgr.make_fp_sub(rne(), c(58), y);
    Term_ const* prod =
        mgr.make_fp_mul(mgr.make_fprounding_plus_inf(), sub, mgr.make_fp_div(rm, x, c(60)));
    Term_ const* atom = mgr.make_equal(mgr.make_fp_neg(x), prod);
    trail.push(dom.new_bound(x, true, IEEEFloat::from_bits(QNumber(59L), F)));
    trail.push(dom.new_bound(x, false, IEEEFloat::from_bits(QNumber(32L), F)));
    trail.push(dom.new_bound(y, true, IEEEFloat::from_bits(QNumber(60L), F)));
    trail.push(dom.new_bound(y, false, IEEEFloat::from_bits(QNumber(17L), F)));
    // A conflict here would be unsound, because x = -0 and y = -14 satisfy the atom: -12 + 14 = 2,
    // -0 / -inf = +0, and 2 * +0 = +0, which is -x.
    EXPECT_TRUE(deduce(TheoryLit(atom, false)));
}

// ---- constraint dependencies --------------------------------------------------------------

TEST_F(Deduction, DependencyLists) {
    fp::FpIntervalConstraintDepManager deps(&mgr, dom);
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    // A disjunction of three bounds, two of them on x. Registration adds one entry per bound and
    // does not merge repeats, hence size 2 for x and 1 for y.
    fp::FpBoundsConstraint dis;
    dis.push_back(fp::FpBoundElement(x, true, fl(1.0)));
    dis.push_back(fp::FpBoundElement(x, false, fl(-1.0)));
    dis.push_back(fp::FpBoundElement(y, false, fl(0.0)));
    deps.register_constraint(&dis);
    ASSERT_NE(deps.lookup(x), nullptr);
    EXPECT_EQ(deps.lookup(x)->size(), 2u);
    EXPECT_EQ(deps.lookup(y)->size(), 1u);

    Symbol const* f = mgr.make_symbol("f", mgr.get_function_type({f32t}, f32t));
    Term_ const* fy = mgr.make_uninterpreted_function(f, {y});
    Term_ const* rm = mgr.make_constant(mgr.make_symbol("rm", mgr.get_fprounding_type()));
    Term_ const* one = num(1.0);
    fp::FpTLitConstraint lit(TheoryLit(mgr.make_fp_lt(mgr.make_fp_add(rm, x, one), fy), false));
    // Lists hold the constraint's address, so the object must stay in place while they are used.
    // The rounding mode, the numeral and the application of f are all indexed as leaves.
    deps.register_constraint(&lit);
    for (Term_ const* t : {rm, x, one, fy}) {
        ASSERT_NE(deps.lookup(t), nullptr) << t->to_str();
        EXPECT_EQ(deps.lookup(t)->back(), &lit);
    }
    EXPECT_EQ(deps.lookup(y)->back(), &dis);  // not under the argument of f
}

// ---- decision order -----------------------------------------------------------------------

TEST_F(Deduction, DecisionOrder) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    Term_ const* z = var("z");
    Term_ const* w = var("w");
    struct Case {
        const char* name;
        Term_ const* atom;
        bool active;
        std::vector<Term_ const*> independent, dependent;
        bool x_depends_on_y;
    };
    // An equality between a variable and a compound term that does not contain it acts as a
    // definition, which makes x dependent on y and z.
    Term_ const* def = mgr.make_equal(x, mgr.make_fp_add(rne(), y, z));
    const std::vector<Case> cases = {
        {"x = y + z", def, true, {y, z}, {x}, true},
        {"inactive", def, false, {y, z}, {x}, false},
        {"x = x + 1", mgr.make_equal(x, mgr.make_fp_add(rne(), x, num(1.0))), true, {}, {x}, false},
        {"x = 1", mgr.make_equal(x, num(1.0)), true, {}, {x}, false},
        {"x = y", mgr.make_equal(x, y), true, {x, y}, {}, false},
        {"x < y", mgr.make_fp_lt(x, y), true, {x, y}, {}, false},
        {"fp.eq(w, y + f(z))",
         mgr.make_fp_equal(
             w,
             mgr.make_fp_add(rne(), y,
                             mgr.make_uninterpreted_function(
                                 mgr.make_symbol("f", mgr.get_function_type({f32t}, f32t)), {z}))),
         true,
         {y},
         {w},
         false},
    };
    for (const Case& c : cases) {
        fp::FpDecDepManager dm(&mgr);
        dm.tell_atom(c.atom);
        // Leaving this out for the inactive row still places x in the dependent part, but
        // depends_on then answers false: the split follows the told atoms, the relation only
        // active literals.
        if (c.active) dm.active_lits.insert(TheoryLit(c.atom, false));
        dm.compute_order();
        // Positions below first_dependent hold the independent variables, and the rest of the
        // sequence holds the dependent ones.
        std::vector<Term_ const*> ind(dm.order.begin(), dm.order.begin() + dm.first_dependent);
        std::vector<Term_ const*> dep(dm.order.begin() + dm.first_dependent, dm.order.end());
        // f(z) is a variable of the definition too; compare the plain constants only.
        auto consts = [](std::vector<Term_ const*> v) {
            std::vector<Term_ const*> r;
            for (Term_ const* t : v) {
                if (t->get_arity() == 0) r.push_back(t);
            }
            return r;
        };
        // Only the expected lists are sorted, so the comparison also demands that each part of the
        // computed order follows term_lt.
        auto sorted = [](std::vector<Term_ const*> v) {
            std::sort(v.begin(), v.end(), term_lt);
            return v;
        };
        EXPECT_EQ(consts(ind), sorted(c.independent)) << c.name;
        EXPECT_EQ(consts(dep), sorted(c.dependent)) << c.name;
        EXPECT_EQ(dm.depends_on(x, y), c.x_depends_on_y) << c.name;
    }
}

// The definitions form a chain, x over y over z, and x's is told first. Each variable must still
// come after the one it mentions, giving z, y, x with only z independent.
TEST_F(Deduction, DependentVariablesFollowWhatTheyMention) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    Term_ const* z = var("z");
    fp::FpDecDepManager dm(&mgr);
    Term_ const* a1 = mgr.make_equal(x, mgr.make_fp_neg(y));  // x := -y
    Term_ const* a2 = mgr.make_equal(y, mgr.make_fp_neg(z));  // y := -z
    dm.tell_atom(a1);
    dm.tell_atom(a2);
    dm.active_lits.insert(TheoryLit(a1, false));
    dm.active_lits.insert(TheoryLit(a2, false));
    dm.compute_order();
    ASSERT_EQ(dm.first_dependent, 1u);
    EXPECT_EQ(dm.order[0], z);
    EXPECT_EQ(dm.order[1], y);
    EXPECT_EQ(dm.order[2], x);
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
