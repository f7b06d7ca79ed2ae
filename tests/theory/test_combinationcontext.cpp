// Uninterpreted functions over real arithmetic through a solving context, with the built-in
// EUF and arithmetic solvers combined by interface equalities, under every generating policy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/environment.h"
#include "config/configuration.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

struct CombinationContext : ::testing::TestWithParam<int> {
    TermManager tm;
    Configuration cfg;
    std::unique_ptr<Environment> env;
    Type const* real = tm.get_real_type();
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({real}, real));
    Term_ const* x = tm.make_constant(tm.make_symbol("x", real));
    Term_ const* y = tm.make_constant(tm.make_symbol("y", real));
    Term_ const* z = tm.make_constant(tm.make_symbol("z", real));

    CombinationContext() {
        cfg.theory.interface_eq_policy = GetParam();
        env = std::make_unique<Environment>(&cfg, &tm, false);
    }
    Term_ const* num(int k) { return tm.make_number(k); }
    Term_ const* app(Term_ const* a) { return tm.make_uninterpreted_function(f, {a}); }
    Term_ const* eq(Term_ const* a, Term_ const* b) { return tm.make_equal(a, b); }
    Term_ const* leq(Term_ const* a, Term_ const* b) { return tm.make_leq(a, b); }
    Term_ const* minus(Term_ const* a, int k) { return tm.make_plus(a, num(-k)); }
};

TEST_P(CombinationContext, ArgumentsEqualByArithmetic) {
    // f(x + 1) = 3, f(y - 1) = 4: sat, until x = y - 2 makes both arguments equal.
    env->assert_formula(eq(app(tm.make_plus(x, num(1))), num(3)));
    env->assert_formula(eq(app(minus(y, 1)), num(4)));
    EXPECT_EQ(1, env->check());
    env->push_backtrack_point();
    env->assert_formula(eq(x, minus(y, 2)));
    EXPECT_EQ(0, env->check());
    env->pop_backtrack_point();
    EXPECT_EQ(1, env->check());
}

TEST_P(CombinationContext, OrderForcesEquality) {
    const std::vector<std::pair<std::vector<Term_ const*>, int>> cases = {
        {{leq(x, y), leq(y, x), tm.make_not(eq(app(x), app(y)))}, 0},
        {{leq(x, y), tm.make_not(eq(app(x), app(y)))}, 1},
        // Three arguments in [1, 2] with pairwise different images: fine over the reals.
        {{leq(num(1), x), leq(x, num(2)), leq(num(1), y), leq(y, num(2)), leq(num(1), z),
          leq(z, num(2)), tm.make_not(eq(app(x), app(y))), tm.make_not(eq(app(y), app(z))),
          tm.make_not(eq(app(x), app(z)))},
         1},
        // ... but not when the interval is a point.
        {{leq(num(1), x), leq(x, num(1)), leq(num(1), y), leq(y, num(1)),
          tm.make_not(eq(app(x), app(y)))},
         0},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        env->push_backtrack_point();
        for (Term_ const* a : cases[k].first) env->assert_formula(a);
        EXPECT_EQ(cases[k].second, env->check()) << "case " << k;
        env->pop_backtrack_point();
    }
    // The same through assumptions.
    Term_ const* l1 = leq(x, y);
    Term_ const* l2 = leq(y, x);
    env->assert_formula(tm.make_not(eq(app(x), app(y))));
    EXPECT_EQ(0, env->check_with_assumptions({TheoryLit(l1, false), TheoryLit(l2, false)}));
    EXPECT_EQ(1, env->check_with_assumptions({TheoryLit(l1, false), TheoryLit(l2, true)}));
}

INSTANTIATE_TEST_SUITE_P(Policies, CombinationContext, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace tarn
