// Whole searches over real contexts through the owner loop: known optima under every step
// strategy, infeasible, strict real and unbounded objectives, and random bounded LIA problems
// against a brute-force optimum (every reported optimum checked by fresh contexts: attained by
// a model, nothing better satisfiable).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "optfixture.h"

namespace tarn {
namespace opttest {
namespace {

using opt::Objective;
using opt::OptSearch;

struct Owner : OptFixture {};

// Whether the assertions together with `extra` are satisfiable in a fresh context.
int fresh_check(const std::vector<std::string>& assertions, const std::string& extra) {
    Configuration cfg;
    Environment env(&cfg, false);
    TermManager* tm = env.get_term_manager();
    for (const char* n : {"x", "y", "z"}) env.declare_function(n, tm->get_int_type());
    for (const char* n : {"p", "q", "r"}) env.declare_function(n, tm->get_real_type());
    for (const std::string& a : assertions) env.assert_formula(env.from_smt2(a));
    env.assert_formula(env.from_smt2(extra));
    return env.check();
}

TEST_F(Owner, KnownOptimaUnderEveryStrategy) {
    struct Case {
        std::vector<std::string> assertions;
        Objective::Goal goal;
        std::string f;
        std::string optimum;
    };
    const std::vector<Case> cases = {
        {{"(<= 3 x)", "(<= x 10)"}, Objective::MINIMIZE, "x", "3"},
        {{"(<= 3 x)", "(<= x 10)"}, Objective::MAXIMIZE, "x", "10"},
        // 2x + 3y over x, y >= 0, x + y <= 4, x - y <= 2, y <= 3: optimum 11 at (1, 3).
        {{"(<= 0 x)", "(<= 0 y)", "(<= (+ x y) 4)", "(<= (- x y) 2)", "(<= y 3)"},
         Objective::MAXIMIZE,
         "(+ (* 2 x) (* 3 y))",
         "11"},
        // Parity: 2x = y + 1 with y in [-7, 9] minimises y at -7.
        {{"(= (* 2 x) (+ y 1))", "(<= (- 7) y)", "(<= y 9)"}, Objective::MINIMIZE, "y", "(- 7)"},
        // A real polytope whose optimum a model reaches: max p + q, p <= 5/2, q <= 1.
        {{"(<= p (/ 5 2))", "(<= q 1)"}, Objective::MAXIMIZE, "(+ p q)", "(/ 7 2)"},
    };
    for (int strategy : {0, 1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("strategy " + std::to_string(strategy) + " " + c.f);
            cfg.optimization.dpll.search_strategy = strategy;
            make();
            for (const std::string& a : c.assertions) assert_text(a);
            auto s = make_la_search(*env, c.goal, term(c.f));
            run_search(*env, *s);
            EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_OPTIMAL);
            EXPECT_EQ(s->value_to_str(OptSearch::CODE_OPTIMUM), c.optimum);
            EXPECT_EQ(s->to_str(), " (" + c.f + " " + c.optimum + ")\n");
        }
    }
}

TEST_F(Owner, InfeasibleProblemIsUnsat) {
    for (int strategy : {0, 1, 2}) {
        cfg.optimization.dpll.search_strategy = strategy;
        make();
        assert_text("(< x 0)");
        assert_text("(> x 0)");
        auto s = make_la_search(*env, Objective::MINIMIZE, term("x"));
        const OwnerResult r = run_search(*env, *s);
        EXPECT_EQ(s->get_status(), OptSearch::STATUS_UNSAT);
        EXPECT_EQ(r.checks, 1u);
        EXPECT_EQ(s->to_str(), " (x unsat)\n");
    }
}

// Binary steps close in on the infimum 3 from both sides until the interval is within the
// threshold. Linear steps alone only approach it from above (each model halves the distance),
// and the adaptive choice keeps taking them once their summed gain leads, so those two run
// under a limit of satisfiable steps.
TEST_F(Owner, StrictRealOptimumEndsApproximate) {
    cfg.optimization.dpll.abs_threshold = QNumber(1, 1000000);
    for (int strategy : {0, 1, 2}) {
        SCOPED_TRACE(strategy);
        cfg.optimization.dpll.search_strategy = strategy;
        make();
        assert_text("(> p 3)");
        assert_text("(< p 100)");
        auto s = make_la_search(*env, Objective::MINIMIZE, term("p"));
        run_search(*env, *s, strategy == 1 ? 0 : 60);
        Term_ const* lo = s->value_to_term(OptSearch::CODE_LOWER, nullptr, nullptr);
        Term_ const* hi = s->value_to_term(OptSearch::CODE_UPPER, nullptr, nullptr);
        QNumber l, h;
        ASSERT_TRUE(tm->is_number(lo->get_symbol(), &l));
        ASSERT_TRUE(tm->is_number(hi->get_symbol(), &h));
        EXPECT_LE(l, QNumber(3));
        EXPECT_LT(QNumber(3), h);
        if (strategy != 1) {
            EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_PARTIAL);
            continue;
        }
        ASSERT_EQ(s->get_status(), OptSearch::STATUS_SAT_APPROX);
        EXPECT_LE(h - l, QNumber(1, 1000000));
        EXPECT_NE(s->to_str().find(", interval threshold, range: [ "), std::string::npos);
    }
}

TEST_F(Owner, UnboundedObjectiveStopsPartialAtTheLimit) {
    for (int strategy : {0, 1, 2}) {
        SCOPED_TRACE(strategy);
        cfg.optimization.dpll.search_strategy = strategy;
        make();
        assert_text("(<= x 5)");
        auto s = make_la_search(*env, Objective::MINIMIZE, term("x"));
        run_search(*env, *s, strategy == 0 ? 3 : 12);
        EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_PARTIAL);
        EXPECT_TRUE(s->value_is_minus_inf(OptSearch::CODE_LOWER));
        if (strategy == 0) continue;
        // Pivots grow tenfold: twelve values reach below -10^9.
        QNumber u;
        ASSERT_TRUE(tm->is_number(
            s->value_to_term(OptSearch::CODE_UPPER, nullptr, nullptr)->get_symbol(), &u));
        EXPECT_LE(u, QNumber(-1000000000L));
        EXPECT_EQ(s->to_str().substr(0, 5), " (x (");
        EXPECT_NE(s->to_str().find(", partial search, range: [ (- oo), "), std::string::npos);
    }
}

// Random bounded problems over x, y, z in [-6, 6]: the optimum of a random objective under
// random constraints, found by enumeration, against the search under each strategy.
TEST_F(Owner, RandomBoundedLiaAgainstEnumeration) {
    std::mt19937 rng(20261213);
    auto lit = [](int n) { return n < 0 ? "(- " + std::to_string(-n) + ")" : std::to_string(n); };
    auto coef = [&] { return static_cast<int>(rng() % 7) - 3; };
    const char* vars[] = {"x", "y", "z"};
    int checked = 0, infeasible = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> assertions;
        for (const char* v : vars) {
            assertions.push_back(std::string("(<= (- 6) ") + v + ")");
            assertions.push_back(std::string("(<= ") + v + " 6)");
        }
        struct Row {
            int a[3];
            int b;
            bool strict;
        };
        std::vector<Row> rows;
        const int nrows = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < nrows; ++i) {
            Row row{{coef(), coef(), coef()}, static_cast<int>(rng() % 13) - 6, rng() % 2 == 0};
            rows.push_back(row);
            std::string sum = "(+";
            for (int j = 0; j < 3; ++j) {
                sum += " (* " + lit(row.a[j]) + " " + vars[j] + ")";
            }
            sum += ")";
            const std::string b = lit(row.b);
            assertions.push_back(std::string(row.strict ? "(< " : "(<= ") + sum + " " + b + ")");
        }
        const int obj[3] = {coef(), coef(), coef()};
        std::string f = "(+";
        for (int j = 0; j < 3; ++j) f += " (* " + lit(obj[j]) + " " + vars[j] + ")";
        f += ")";
        const Objective::Goal goal = rng() % 2 ? Objective::MAXIMIZE : Objective::MINIMIZE;
        bool found = false;
        long best = 0;
        for (int x = -6; x <= 6; ++x) {
            for (int y = -6; y <= 6; ++y) {
                for (int z = -6; z <= 6; ++z) {
                    const int p[3] = {x, y, z};
                    bool ok = true;
                    for (const Row& row : rows) {
                        const int lhs = row.a[0] * x + row.a[1] * y + row.a[2] * z;
                        if (row.strict ? lhs >= row.b : lhs > row.b) ok = false;
                    }
                    if (!ok) continue;
                    const long v = obj[0] * p[0] + obj[1] * p[1] + obj[2] * p[2];
                    if (!found || (goal == Objective::MINIMIZE ? v < best : v > best)) best = v;
                    found = true;
                }
            }
        }
        for (int strategy : {0, 1, 2}) {
            SCOPED_TRACE("round " + std::to_string(round) + " strategy " +
                         std::to_string(strategy) + " " + f);
            cfg.optimization.dpll.search_strategy = strategy;
            make();
            for (const std::string& a : assertions) assert_text(a);
            auto s = make_la_search(*env, goal, term(f));
            run_search(*env, *s);
            if (!found) {
                EXPECT_EQ(s->get_status(), OptSearch::STATUS_UNSAT);
                ++infeasible;
                continue;
            }
            ASSERT_EQ(s->get_status(), OptSearch::STATUS_SAT_OPTIMAL);
            Term_ const* v = s->value_to_term(OptSearch::CODE_OPTIMUM, nullptr, nullptr);
            QNumber got;
            ASSERT_TRUE(tm->is_number(v->get_symbol(), &got));
            EXPECT_EQ(got, QNumber(best));
            // Attained, and nothing better is satisfiable.
            const std::string vt = env->to_smt2_string(tm->make_number(QNumber(best)));
            EXPECT_EQ(fresh_check(assertions, "(= " + f + " " + vt + ")"), 1);
            EXPECT_EQ(
                fresh_check(assertions, std::string(goal == Objective::MINIMIZE ? "(< " : "(> ") +
                                            f + " " + vt + ")"),
                0);
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
    EXPECT_GT(infeasible + checked, 170);
}

}  // namespace
}  // namespace opttest
}  // namespace tarn
