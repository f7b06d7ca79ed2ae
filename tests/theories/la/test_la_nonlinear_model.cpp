// The check of the products in an LA model: each product variable's value against its factors'
// values, with the log line of the first product that disagrees.
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "rewriting/stdtermsimplifier.h"
#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace {

// A term manager with the standard simplifier, released before the manager goes.
struct SimplifyingManager {
    TermManager tm;
    StdTermSimplifier simplifier{&tm};
    SimplifyingManager() { tm.set_simplifier(&simplifier); }
    ~SimplifyingManager() { tm.set_simplifier(nullptr); }
};

// Each term pinned to its value by a pair of bounds, told and assumed at a new level.
void pin(TermManager& tm, LaSolverInterface& la,
         std::initializer_list<std::pair<Term_ const*, int>> values) {
    std::vector<Term_ const*> atoms;
    for (auto [t, v] : values) {
        atoms.push_back(tm.make_leq(t, tm.make_number(v)));
        atoms.push_back(tm.make_leq(tm.make_number(v), t));
    }
    for (Term_ const* a : atoms) la.tell_atom(a);
    la.push_backtrack_point();
    la.new_decision_level();
    for (Term_ const* a : atoms) ASSERT_TRUE(la.assume(TheoryLit(a, false)));
}

// x, y and the products x*y and x*x pinned to values by pairs of bounds; the check holds only
// when both product values are the products of the factor values, whether or not the manager
// simplifies the terms it builds.
TEST(LaNonlinearModel, ProductValuesAgainstTheirFactors) {
    struct Case {
        int x, y, xy, xx;
        bool real;
        bool simplifying;
        const char* failing;  // the product the log names, "" when the model is right
        const char* got;
    };
    const Case cases[] = {
        {2, 3, 6, 4, true, true, "", ""},           {-2, 3, -6, 4, false, true, "", ""},
        {0, 5, 0, 0, true, false, "", ""},          {2, 3, 7, 4, true, true, "(* x y)", "6"},
        {2, 3, 6, 5, false, false, "(* x x)", "4"},
    };
    for (const Case& c : cases) {
        Configuration cfg;
        SimplifyingManager sm;
        TermManager& tm = sm.tm;
        tm.set_term_simplification(c.simplifying);
        LaSolverInterface la(&cfg.theory.la, &tm);
        std::ostringstream out;
        Logger logger;
        logger.set_stream(out);
        logger.set_verbosity(2);
        logger.enable_section("LA");
        la.set_logger(&logger);
        Type const* sort = c.real ? tm.get_real_type() : tm.get_int_type();
        Term_ const* x = tm.make_constant(tm.make_symbol("x", sort));
        Term_ const* y = tm.make_constant(tm.make_symbol("y", sort));
        Term_ const* xy = tm.make_times(x, y);
        Term_ const* xx = tm.make_times(x, x);
        pin(tm, la, {{x, c.x}, {y, c.y}, {xy, c.xy}, {xx, c.xx}});
        if (HasFatalFailure()) return;
        ASSERT_TRUE(la.check(false));
        const std::string failing = c.failing;
        EXPECT_EQ(failing.empty(), la.check_nonlinear_model()) << failing;
        EXPECT_EQ(c.simplifying, tm.get_term_simplification());
        if (failing.empty()) {
            EXPECT_EQ("", out.str());
            continue;
        }
        Term_ const* product = failing == "(* x y)" ? xy : xx;
        const std::string expected = "LA - eval_nonlinear: evaluation of " + product->to_str() +
                                     " gives " + c.got + ", but expected is " +
                                     la.get_model_value(product)->to_str() + "\n";
        EXPECT_EQ(expected, out.str());
    }
}

// Without the non-linear solver a product variable is free: a complete check whose point
// does not multiply out stops as incomplete instead of answering sat; one that does passes.
TEST(LaNonlinearModel, ProductsUncheckedByTheNonlinearSolverStopTheCheck) {
    for (bool right : {true, false}) {
        Configuration cfg;
        cfg.theory.na.enabled = false;
        SimplifyingManager sm;
        TermManager& tm = sm.tm;
        LaSolverInterface la(&cfg.theory.la, &tm);
        Type const* real = tm.get_real_type();
        Term_ const* x = tm.make_constant(tm.make_symbol("x", real));
        Term_ const* y = tm.make_constant(tm.make_symbol("y", real));
        pin(tm, la, {{x, 2}, {y, 3}, {tm.make_times(x, y), right ? 6 : 7}});
        if (HasFatalFailure()) return;
        EXPECT_TRUE(la.check(true));
        if (right) {
            EXPECT_TRUE(la.check(false));
        } else {
            EXPECT_THROW(la.check(false), TerminationTest::terminated);
        }
    }
}

}  // namespace
}  // namespace tarn
