// The constraint encoder's driver and the term if-then-else simplifications: exact results on
// the shapes that matter, equivalence and equisatisfiability on random formulas, and deep terms
// without recursion.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoderfixture.h"
#include "preprocessing/termiteencoder.h"
#include "termeval.h"

namespace tarn {
namespace {

using V = std::vector<Term_ const*>;

struct ConstraintEncoderTest : EncoderFixture {
    Term_ const* p = var("p", Bool);
    Term_ const* q = var("q", Bool);
    Term_ const* x = var("x", Int);
    Term_ const* y = var("y", Int);
    Term_ const* ite(Term_ const* c, Term_ const* a, Term_ const* b) {
        return tm.make_term_ite(c, a, b);
    }
    Term_ const* leq(Term_ const* a, Term_ const* b) { return tm.make_leq(a, b); }
    Term_ const* Or(Term_ const* a, Term_ const* b) { return tm.make_or(a, b); }
};

// The term t occurs twice but gets one pair of axioms: p implies t = x, and not p implies t = y.
// They are conjoined after the formula, and t itself stays in place, so no step is recorded.
TEST_F(ConstraintEncoderTest, IteGetsItsTwoAxiomsOnce) {
    Term_ const* t = ite(p, x, y);
    Term_ const* f = And(leq(t, num(3)), Or(q, eq(t, num(1))));
    Term_ const* want =
        And(And(f, Or(Not(p), eq(t, x))), Or(p, eq(t, y)));
    EXPECT_EQ(enc()(f), want);
    EXPECT_EQ(steps(), 0u);
    // Nothing to encode: unchanged.
    Term_ const* g = And(leq(x, y), q);
    EXPECT_EQ(enc()(g), g);
}

// With this option the if-then-else is replaced by a constant whose name is built from the term's
// id, and the axioms speak of that constant. The entry q already in the vector must stay in front
// of them.
TEST_F(ConstraintEncoderTest, EncodeAppendsAndLeavesEarlierEntries) {
    cfg.interpolation_ite_elimination = true;
    Term_ const* t = ite(p, x, y);
    V ax{q};
    Term_ const* r = enc().encode(leq(t, num(0)), &ax);
    Term_ const* k = named(".constr" + std::to_string(t->get_id()), Int);
    EXPECT_EQ(r, leq(k, num(0)));
    EXPECT_EQ(ax, (V{q, Or(Not(p), eq(k, x)), Or(p, eq(k, y))}));
    ASSERT_EQ(steps(), 1u);
    // The recorded step leads from the replaced term to its constant, which is how the original
    // can be found again.
    EXPECT_EQ((*stack.begin())->src(), t);
    EXPECT_EQ((*stack.begin())->dst(), k);
    EXPECT_TRUE(enc().get_added_constants().find(k) != enc().get_added_constants().end());
    enc().reset(&stack);
    EXPECT_EQ(enc().get_added_constants().size(), 0u);
}

TEST_F(ConstraintEncoderTest, SimplificationNeedsTheManagersSimplification) {
    // The refusal does not depend on the input: p contains no if-then-else.
    tm.set_term_simplification(false);
    try {
        enc()(p);
        FAIL();
    } catch (const ConstraintEncoder::error& e) {
        EXPECT_EQ(e.get_msg(),
                  "can't perform Term-ITE simplifications because they are not enabled in the "
                  "TermManager");
    }
    tm.set_term_simplification(true);
}

// A manager that builds terms as given leaves sums, products, quotients and floors of numerals
// standing; the solvers see them as numerals. A quotient by zero keeps its division.
TEST_F(ConstraintEncoderTest, NumeralArithmeticFoldsWithoutTheManagersSimplification) {
    // Needed because the encoder refuses to run with these simplifications on while the manager's
    // own are off.
    cfg.term_ite_simplification = false;
    TermManager::SettingsScope scope(&tm);
    tm.set_term_simplification(false);
    auto times = [&](Term_ const* a, Term_ const* b) { return tm.make_times(a, b); };
    auto div = [&](Term_ const* a, Term_ const* b) { return tm.make_divide(a, b); };
    Term_ const* r = var("r", Real);
    // 8/3 * 4/5 = 32/15, whose floor is 2; with simplification off the manager leaves the product
    // standing as built.
    Term_ const* product = times(div(num(8), num(3)), div(num(4), num(5)));
    struct Case {
        Term_ const* in;
        Term_ const* out;
    };
    // The numeral parts fold to 2 * 3 = 6, floor(7/2) = 3 and -1 * -4 = 4, while x, y and r stay.
    // In the last case only the divisor folds, and the division of r remains.
    const Case cases[] = {
        {eq(product, tm.make_floor(product)), eq(rat(32, 15), num(2))},
        {leq(times(times(num(2), num(3)), x), tm.make_floor(div(num(7), num(2)))),
         leq(times(num(6), x), num(3))},
        {eq(tm.make_plus(x, times(num(-1), num(-4))), y), eq(tm.make_plus(x, num(4)), y)},
        {leq(div(r, div(num(1), num(2))), r), leq(div(r, rat(1, 2)), r)},
    };
    for (const Case& c : cases) {
        V ax;
        EXPECT_EQ(enc().encode(c.in, &ax), c.out) << c.in->to_shallow_str();
    }
    // The divisor folds to 0. The expected axiom reads "the divisor is 0, or divisor times
    // quotient is r", so its first half holds and the quotient is left unconstrained.
    Term_ const* by_zero = div(r, tm.make_plus(num(0), num(0)));
    V ax = axioms_of(leq(by_zero, r));
    ASSERT_FALSE(ax.empty());
    Term_ const* zero_div = div(r, num(0));
    EXPECT_EQ(ax[0], Or(eq(num(0), num(0)), eq(times(num(0), zero_div), r)));
}

TEST_F(ConstraintEncoderTest, IteSimplifications) {
    Term_ const* z = var("z", Int);
    Term_ const* d = var("d", Bool);
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({Int}, Int));
    auto F = [&](Term_ const* a) { return tm.make_uninterpreted_function(f, {a}); };
    struct Case {
        Term_ const* in;
        Term_ const* out;
        bool minimize;
        int limit;
    };
    // Built without simplification where the builder would fold the input.
    Term_ const* nested_then = raw([&] { return ite(p, ite(p, x, y), z); });
    Term_ const* nested_else = raw([&] { return ite(p, x, ite(Not(p), y, z)); });
    Term_ const* minimizable = ite(p, F(ite(p, x, y)), z);
    // Inside a branch of p the value of p is known, so an inner test of it drops out. Comparisons
    // of numeral leaves are decided per branch: 1 and 2 are both <= 3 and neither is <= 0, which
    // leaves just d. With a leaf x the equality stays. Reaching through F takes the minimize flag,
    // and a limit of 1 stops it on this input where 0 does not.
    std::vector<Case> cases{
        {leq(nested_then, num(0)), leq(ite(p, x, z), num(0)), false, 0},
        {leq(nested_else, num(0)), leq(ite(p, x, y), num(0)), false, 0},
        {eq(ite(p, num(1), num(2)), num(1)), p, false, 0},
        {leq(ite(p, num(1), num(2)), ite(d, num(3), num(0))), d, false, 0},
        {eq(ite(p, x, num(1)), num(2)), eq(ite(p, x, num(1)), num(2)), false, 0},
        {eq(minimizable, x), eq(ite(p, F(x), z), x), true, 0},
        {eq(minimizable, x), eq(minimizable, x), false, 0},
        {eq(minimizable, x), eq(minimizable, x), true, 1},
    };
    for (const Case& c : cases) {
        // A new encoder per case, because the flag and the limit are given at construction.
        TermIteEncoder e(&tm, c.minimize, c.limit, true);
        EXPECT_EQ(e.simplify(c.in), c.out) << c.in->to_shallow_str();
    }
}

// Random formulas over Bool p, q and Int x, y with ite trees of small numerals and x, y.
struct RandomIteFormulas {
    ConstraintEncoderTest& f;
    std::mt19937 rng;
    RandomIteFormulas(ConstraintEncoderTest& f, unsigned seed) : f(f), rng(seed) {}
    // A number from 0 to n - 1; n must be positive.
    int pick(int n) { return static_cast<int>(rng() % n); }
    Term_ const* cond() { return pick(2) ? f.p : f.q; }
    // Stops at depth 0, or earlier one time in three. A leaf is x or y a quarter of the time each,
    // otherwise a numeral from -2 to 1. HiddenItesKeepSatisfiability relies on that small range.
    Term_ const* term(int depth) {
        if (depth == 0 || pick(3) == 0) {
            switch (pick(4)) {
                case 0:
                    return f.x;
                case 1:
                    return f.y;
                default:
                    return f.num(pick(4) - 2);
            }
        }
        // One condition in three is negated, so branches are also pruned through a `not`.
        return f.ite(pick(3) ? cond() : f.Not(cond()), term(depth - 1), term(depth - 1));
    }
    Term_ const* atom() {
        switch (pick(4)) {
            case 0:
                return cond();
            case 1:
                return f.eq(term(2), term(2));
            default:
                return f.leq(term(2), term(2));
        }
    }
    // Unlike term, this goes down the full depth, so formula(2) has at most four atoms.
    Term_ const* formula(int depth) {
        if (depth == 0) return atom();
        switch (pick(3)) {
            case 0:
                return f.Not(formula(depth - 1));
            case 1:
                return f.And(formula(depth - 1), formula(depth - 1));
            default:
                return f.Or(formula(depth - 1), formula(depth - 1));
        }
    }
};

// Each input is compared with both simplified forms under 2 * 2 * 5 * 5 = 100 assignments, the
// Ints running from -2 to 2.
TEST_F(ConstraintEncoderTest, SimplificationKeepsTheValue) {
    RandomIteFormulas gen(*this, 7);
    TermEval ev(tm);
    for (int i = 0; i < 150; ++i) {
        Term_ const* in = gen.formula(2);
        TermIteEncoder plain(&tm, false, 0, true);
        TermIteEncoder minimizing(&tm, true, 0, true);
        Term_ const* a = plain.simplify(in);
        Term_ const* b = minimizing.simplify(in);
        EXPECT_TRUE(ev.for_all({p, q, x, y}, 2, [&] {
            const bool v = ev.holds(in);
            return ev.holds(a) == v && ev.holds(b) == v;
        })) << in->to_shallow_str();
    }
}

TEST_F(ConstraintEncoderTest, HiddenItesKeepSatisfiability) {
    cfg.interpolation_ite_elimination = true;
    RandomIteFormulas gen(*this, 11);
    TermEval ev(tm);
    int checked = 0;
    for (int i = 0; i < 200 && checked < 60; ++i) {
        Term_ const* in = gen.formula(1);
        Term_ const* out = enc()(in);
        V consts = ev.constants({out});
        // The cost grows with the product of the ranges: p, q and six Ints already make 4 * 5^6 =
        // 62500 assignments. Skipped formulas don't count as checked, hence the minimum asserted
        // at the end.
        if (consts.size() > 8) continue;
        ++checked;
        // Looks for a model by asking whether the formula is false everywhere: for_all stops with
        // false at the first assignment that satisfies it.
        bool in_sat = !ev.for_all({p, q, x, y}, 2, [&] { return !ev.holds(in); });
        bool out_sat = false;
        // Every model of the output satisfies the input (the original constants keep their
        // values; the hidden terms are read back through the recorded steps).
        EXPECT_TRUE(ev.for_all(consts, 2, [&] {
            // Assignments that are no model say nothing about the input, so answer true to go on
            // with the enumeration.
            if (!ev.holds(out)) return true;
            out_sat = true;
            return ev.holds(in);
        })) << in->to_shallow_str();
        // The bound of 2 loses no model: an if-then-else here picks x, y or a numeral from -2 to
        // 1, so with x and y in range the constant that replaces it is in range too.
        EXPECT_EQ(in_sat, out_sat) << in->to_shallow_str();
        for (auto it = stack.begin(); it != stack.end(); ++it) {
            EXPECT_EQ(std::string(it->dst()->get_symbol()->get_name()),
                      ".constr" + std::to_string(it->src()->get_id()));
        }
    }
    EXPECT_GE(checked, 30);
}

// Builds 100000 nested if-then-elses and a product as deep, so a pass that used a stack frame per
// level would risk running out of stack. TermEval recurses, so the results are checked by shape
// and count, not by value.
TEST_F(ConstraintEncoderTest, DeepTermsNeedNoRecursion) {
    const int n = 100000;
    Term_ const* chain = x;
    Term_ const* prod = y;
    for (int i = 0; i < n; ++i) {
        // The bound i differs at each level, so no condition repeats and no branch can be pruned
        // because its test was already decided.
        Term_ const* c = tm.make_leq(num(i), x);
        chain = ite(c, num(i), chain);
        prod = tm.make_times(prod, i % 2 ? x : y);
    }
    cfg.ite_minimization = true;
    Term_ const* f = And(leq(chain, num(5)), eq(prod, num(0)));
    Term_ const* out = enc()(f);
    EXPECT_NE(out, f);
    V ax;
    enc().encode(leq(chain, y), &ax);
    // Two axioms for each of the n if-then-elses, 200000 in all.
    EXPECT_EQ(ax.size(), 2u * n);
}

}  // namespace
}  // namespace tarn
