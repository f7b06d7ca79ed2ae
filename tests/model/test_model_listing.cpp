// What get-model and get-value show of a model: every declared symbol in scope, and only values
// of the user's own sorts, never a solver's internal placeholder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/smt2run.h"

namespace {

std::string run(const std::string& script, const std::vector<std::string>& options = {}) {
    return tarn::test::run_smt2_script(script, options);
}

// Every declared symbol in scope is listed in declaration order, with the value get-value
// gives: those no assertion names, those simplification took out of an assertion, and a
// function no assertion applies (one value for all arguments); a popped declaration is not.
TEST(ModelListing, EveryDeclaredSymbolInScopeIsListed) {
    const std::string out =
        run("(set-option :produce-models true)(declare-sort U 0)(declare-fun f (U) U)"
            "(declare-const b0 Bool)(declare-const b1 Bool)(declare-const u U)(declare-const x Int)"
            "(assert (or b0 (not b0) b1))(assert (> x 0))(check-sat)(get-model)"
            "(push 1)(declare-const b2 Bool)(assert (or (=> b2 b2) (= (f u) (f u))))(check-sat)"
            "(get-model)(pop 1)(check-sat)(get-value ((f (f u)) (f u)))(get-model)");
    const std::string outer =
        "(model\n  (define-fun f ((?X1 |U|)) |U| (as @0.U |U|))\n"
        "  (define-fun b0 () Bool false)\n  (define-fun b1 () Bool false)\n"
        "  (define-fun u () |U| (as @0.U |U|))\n  (define-fun x () Int 1)\n)\n";
    const std::string inner =
        "(model\n  (define-fun f ((?X1 |U|)) |U| (as @0.U |U|))\n"
        "  (define-fun b0 () Bool false)\n  (define-fun b1 () Bool false)\n"
        "  (define-fun u () |U| (as @0.U |U|))\n  (define-fun x () Int 1)\n"
        "  (define-fun b2 () Bool false)\n)\n";
    EXPECT_EQ("sat\n" + outer + "sat\n" + inner + "sat\n( ((f (f u)) (as @0.U |U|))\n" +
                  "  ((f u) (as @0.U |U|)) )\n" + outer,
              out);
}

// The default element of an array the array solver leaves open is a placeholder constant whose
// name begins with "@"; the model gives it a value of the element sort instead of showing it.
TEST(ModelListing, ArrayDefaultsAreValuesOfTheElementSort) {
    const std::string decls =
        "(set-option :produce-models true)(set-logic QF_AX)(declare-sort I 0)(declare-sort E 0)"
        "(declare-const a (Array I E))(declare-const b (Array I E))(declare-const i I)"
        "(declare-const j I)(declare-const e E)(declare-const e2 E)";
    const std::vector<std::string> bodies = {
        "(assert (= b (store a i e)))(assert (not (= a b)))",
        "(assert (= a (store b j e2)))(assert (= (select a i) e))(assert (= b (store a i e)))"
        "(assert (= (select b j) (select a i)))",
    };
    for (const std::string& body : bodies) {
        const std::string out =
            run(decls + body + "(check-sat)(get-model)(get-value ((select a j) a b))");
        EXPECT_EQ(0u, out.rfind("sat\n", 0)) << out;
        EXPECT_EQ(std::string::npos, out.find("@_")) << body << "\n" << out;
        EXPECT_NE(std::string::npos, out.find("((as const (Array |I| |E|)) (as @")) << out;
        EXPECT_EQ(std::string::npos, out.find("error")) << out;
    }
}

// The functions that stand for division and remainder by zero are the system's own: neither
// listing shows them, whichever operator made them, while the model keeps their values.
TEST(ModelListing, InternalFunctionsAreLeftOut) {
    const std::string decls =
        "(set-option :produce-models true)(set-logic QF_UFNIA)(declare-fun x () Int)"
        "(declare-fun y () Int)(declare-fun f (Int) Int)(assert (= y 0))(assert (> x 10))";
    const std::vector<std::string> bodies = {
        "(assert (= (mod x y) 3))",
        "(assert (= (div x y) 3))",
        "(assert (= (f (mod x y)) (* x x)))",
        "(assert (= (/ (to_real x) (to_real y)) 2.5))",
    };
    for (const std::string& body : bodies) {
        for (const bool as_formula : {false, true}) {
            const std::vector<std::string> opts = {
                as_formula ? "-printer.model_as_formula=true" : "-printer.model_as_formula=false"};
            const std::string out = run(decls + body + "(check-sat)(get-model)", opts);
            EXPECT_EQ(0u, out.rfind("sat\n", 0)) << out;
            EXPECT_EQ(std::string::npos, out.find(".uf")) << body << "\n" << out;
            EXPECT_EQ(std::string::npos, out.find("error")) << body << "\n" << out;
            EXPECT_NE(std::string::npos, out.find("x")) << out;
        }
    }
    // Values over the function stay one function of the arguments.
    EXPECT_EQ("sat\n( ((mod x y) 3)\n  ((mod x 0) 3) )\n",
              run(decls + "(assert (= (mod x y) 3))(check-sat)(get-value ((mod x y) (mod x 0)))"));
}

}  // namespace
