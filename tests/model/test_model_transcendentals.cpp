// Models and transcendental functions: no model is given after a check that decided exp, sin
// or pi (only within enclosures); after any other check a value query states their values only
// where they are exact rationals, and refuses every other one without spoiling the model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/smt2run.h"
#include "model/modeltranscendentals.h"
#include "terms/termmanager.h"

namespace {

using tarn::QNumber;
using tarn::Term_;
using tarn::TermManager;

const std::string refused =
    "(error \"unimplemented: model generation with transcendental functions\")\n";

std::string run(const std::string& script) {
    return tarn::test::run_smt2_script(
        "(set-option :produce-models true)(set-logic QF_NRAT)(declare-fun a () Real)"
        "(declare-fun b () Real)" +
        script);
}

TEST(ModelTranscendentals, NoModelAfterACheckWithThem) {
    // Transcendental terms in assertions (also where simplification eliminated the constants
    // they define) or in assumptions: every model query is refused, again when repeated.
    const std::vector<std::string> checks = {
        "(assert (= a (exp b)))(assert (= b 1.0))(check-sat)",
        "(assert (= a (* 2.0 (sin 1.0))))(check-sat)",
        "(assert (< 3.0 pi a))(check-sat)",
        "(assert (> a 1.0))(check-sat-assuming ((> (sin a) 0.0)))",
    };
    for (const std::string& c : checks) {
        EXPECT_EQ("sat\n" + refused + refused + refused + refused,
                  run(c + "(get-model)(get-value (a))(get-value (b (+ a b)))(get-model)"))
            << c;
    }
    // Once they are popped, models are given again.
    EXPECT_EQ("sat\n" + refused + "sat\n( (a (to_real 2)) )\n",
              run("(push 1)(assert (> (exp a) 2.0))(check-sat)(get-value (a))(pop 1)"
                  "(assert (= a 2.0))(check-sat)(get-value (a))"));
}

TEST(ModelTranscendentals, ValuesAfterACheckWithoutThem) {
    struct Case {
        const char* terms;
        const char* answer;  // null: refused
    };
    const Case cases[] = {
        {"(exp 0.0)", "(to_real 1)"},
        {"(sin 0.0)", "(to_real 0)"},
        {"(exp (- a a))", "(to_real 1)"},
        {"(+ a (exp (* b 0.0)))", "(to_real 3)"},
        {"pi", nullptr},
        {"(* 7.0 pi)", nullptr},
        {"(sin a)", nullptr},
        {"(exp a)", nullptr},
        {"(exp (- a 1.0))", nullptr},
        {"(sin (exp 0.0))", nullptr},
    };
    for (const Case& c : cases) {
        const std::string expected =
            c.answer ? "( (" + std::string(c.terms) + " " + c.answer + ") )\n" : refused;
        // The model stays usable after every answer, refused or not.
        EXPECT_EQ("sat\n" + expected + "( (a (to_real 2)) )\n",
                  run("(assert (= a 2.0))(check-sat)(get-value (" + std::string(c.terms) +
                      "))(get-value (a))"))
            << c.terms;
    }
    // One term without a value refuses the whole query.
    EXPECT_EQ("sat\n" + refused, run("(assert (= a 2.0))(check-sat)(get-value (a (exp a)))"));
}

TEST(ModelTranscendentals, ExactValues) {
    TermManager tm;
    Term_ const* zero = tm.make_number(0);
    Term_ const* one = tm.make_number(1);
    Term_ const* half = tm.make_number(QNumber(1, 2));
    Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_real_type()));
    struct Case {
        Term_ const* term;
        Term_ const* value;  // null: no exact value
    };
    auto app = [&](Term_ const* t) { return std::vector<Term_ const*>(t->begin(), t->end()); };
    const Case cases[] = {
        {tm.make_exp(zero), one},   {tm.make_exp(one), nullptr},  {tm.make_exp(x), nullptr},
        {tm.make_sin(zero), zero},  {tm.make_sin(half), nullptr}, {tm.make_log(one), zero},
        {tm.make_log(zero), nullptr}, {tm.make_asin(zero), zero}, {tm.make_pi(), nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value, tarn::exact_transcendental_value(&tm, c.term->get_symbol(), app(c.term)))
            << c.term->to_str();
    }
    std::vector<bool> marks;
    EXPECT_TRUE(tarn::has_transcendental(
        &tm, {tm.make_leq(tm.make_plus(x, tm.make_times(half, tm.make_pi())), one)}, &marks));
    EXPECT_FALSE(tarn::has_transcendental(&tm, {tm.make_leq(x, one)}, &marks));
}

}  // namespace
