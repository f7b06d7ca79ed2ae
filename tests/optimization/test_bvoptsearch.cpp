// The bit-vector search: its steps driven by hand with numerals as model values (pivots,
// acceptance, gains, reports, the comparison terms), then whole searches through the owner
// loop against known optima and against brute force over every 8-bit assignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "optfixture.h"

namespace tarn {
namespace opttest {
namespace {

using opt::Objective;
using opt::OptSearch;

struct BvSearch : OptFixture {
    // The context with 8-bit a, b, c and 32-bit u, v besides the fixture's constants.
    Environment& make_bv() {
        make();
        for (const char* n : {"a", "b", "c"}) env->declare_function(n, tm->get_bv_type(8));
        for (const char* n : {"u", "v"}) env->declare_function(n, tm->get_bv_type(32));
        return *env;
    }
    std::unique_ptr<TestBvSearch> search(Objective::Goal goal, const std::string& f,
                                         bool is_signed) {
        return std::make_unique<TestBvSearch>(env.get(),
                                              make_bv_objective(*env, goal, term(f), is_signed));
    }
    // A search whose label is the declared c (so that conditions can be written as text).
    std::unique_ptr<TestBvSearch> search_c(Objective::Goal goal, bool is_signed) {
        const QNumber lo = is_signed ? QNumber(-128) : QNumber(0);
        const QNumber hi = is_signed ? QNumber(127) : QNumber(255);
        return std::make_unique<TestBvSearch>(
            env.get(), new opt::BvObjective(goal, term("a"), term("c"), nullptr, is_signed, 8, lo,
                                            hi, QNumber(0)));
    }
    Term_ const* numeral(long v, std::uint64_t w = 8) {
        return tm->make_bv_number(BVNumber::twos_complement(QNumber(v), w), w);
    }
    // A satisfiable step of the given kind whose model gives v.
    bool sat(TestBvSearch& s, OptSearch::search_step step, long v) {
        s.search_step_start(step);
        s.candidate_optimum_store(numeral(v));
        return s.search_step_sat(true);
    }
};

TEST_F(BvSearch, PivotsOfTheWholeRange) {
    struct Case {
        bool is_signed;
        Objective::Goal goal;
        long pivot;
    };
    // Unsigned: 1..254 halves to 127.5; signed: -127..126 to -0.5. A minimisation rounds up.
    const Case cases[] = {{false, Objective::MINIMIZE, 128},
                          {false, Objective::MAXIMIZE, 127},
                          {true, Objective::MINIMIZE, 0},
                          {true, Objective::MAXIMIZE, -1}};
    for (const Case& c : cases) {
        make_bv();
        auto s = search(c.goal, "a", c.is_signed);
        EXPECT_TRUE(s->compute_pivot());
        EXPECT_EQ(s->pivot, QNumber(c.pivot)) << c.is_signed << c.goal;
    }
    // [5, 6] leaves no pivot strictly inside: it returns to the worst value.
    make_bv();
    auto s = search(Objective::MINIMIZE, "a", false);
    s->lower = QNumber(5);
    s->upper = QNumber(6);
    EXPECT_FALSE(s->compute_pivot());
    EXPECT_EQ(s->pivot, QNumber(255));
}

TEST_F(BvSearch, AcceptanceAtTheBounds) {
    make_bv();
    // The first value may sit at the worst end; after it the bound rejects its own value.
    auto mn = search(Objective::MINIMIZE, "a", false);
    mn->search_start();
    EXPECT_TRUE(sat(*mn, OptSearch::STEP_LINEAR, 255));
    EXPECT_EQ(mn->upper, QNumber(255));
    EXPECT_FALSE(sat(*mn, OptSearch::STEP_LINEAR, 255));
    EXPECT_TRUE(sat(*mn, OptSearch::STEP_LINEAR, 9));
    mn->lower = QNumber(3);
    EXPECT_FALSE(sat(*mn, OptSearch::STEP_LINEAR, 9));  // equal to upper
    EXPECT_FALSE(sat(*mn, OptSearch::STEP_LINEAR, 2));  // below the proven bound
    EXPECT_EQ(mn->candidate, QNumber(255));             // a rejected value leaves the worst one
    EXPECT_TRUE(sat(*mn, OptSearch::STEP_LINEAR, 3));   // equal to lower: the goal
    EXPECT_EQ(mn->get_status(), OptSearch::STATUS_SAT_OPTIMAL);

    auto mx = search(Objective::MAXIMIZE, "(bvneg a)", true);
    mx->search_start();
    EXPECT_TRUE(sat(*mx, OptSearch::STEP_LINEAR, -128));
    EXPECT_FALSE(sat(*mx, OptSearch::STEP_LINEAR, -128));
    EXPECT_TRUE(sat(*mx, OptSearch::STEP_LINEAR, -3));
    mx->upper = QNumber(9);
    EXPECT_FALSE(sat(*mx, OptSearch::STEP_LINEAR, -3));  // equal to lower
    EXPECT_FALSE(sat(*mx, OptSearch::STEP_LINEAR, 10));  // above the proven bound
    EXPECT_TRUE(sat(*mx, OptSearch::STEP_LINEAR, 9));
    EXPECT_EQ(mx->get_status(), OptSearch::STATUS_SAT_OPTIMAL);
    EXPECT_EQ(mx->value_to_str(OptSearch::CODE_OPTIMUM), "(_ bv9 8)");
}

TEST_F(BvSearch, GainsAndConflictCounters) {
    make_bv();
    auto s = search(Objective::MINIMIZE, "a", false);
    s->search_start();
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, 200));
    // The first satisfiable linear step counts nothing (its gain is 1: no bound yet).
    EXPECT_EQ(s->linear_gain, QNumber(0));
    EXPECT_EQ(s->linear_conflicts, 1u);
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, 100));
    EXPECT_EQ(s->linear_gain, QNumber(100));
    // Fewer than two satisfiable linear steps, or no satisfiable binary one, decide alone.
    EXPECT_FALSE(s->adaptive_heuristic_requires_linear_step());
    ASSERT_TRUE(s->compute_pivot());
    EXPECT_EQ(s->pivot, QNumber(51));  // (1 + 100) / 2 rounded up
    EXPECT_TRUE(sat(*s, OptSearch::STEP_BINARY, 0));
    EXPECT_EQ(s->binary_gain, QNumber(100));
    // Equal rates (no conflicts spent: 100 / 1 each): the tie picks the linear step.
    EXPECT_TRUE(s->adaptive_heuristic_requires_linear_step());
    s->binary_gain = QNumber(101);
    EXPECT_FALSE(s->adaptive_heuristic_requires_linear_step());
    // A refuted pivot counts half its bound move.
    s->binary_gain = QNumber(98);
    s->unsat_pivot_gain = QNumber(4);
    EXPECT_TRUE(s->adaptive_heuristic_requires_linear_step());
    s->unsat_pivot_gain = QNumber(6);
    EXPECT_FALSE(s->adaptive_heuristic_requires_linear_step());
}

TEST_F(BvSearch, RefutedPivotMovesTheProvenBound) {
    make_bv();
    auto s = search_c(Objective::MAXIMIZE, false);
    s->search_start();
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, 10));
    ASSERT_TRUE(s->compute_pivot());
    EXPECT_EQ(s->pivot, QNumber(132));  // (10 + 254) / 2
    s->search_step_start(OptSearch::STEP_BINARY);
    EXPECT_EQ(s->search_get_binary_step_term(false), term("(bvult #x84 c)"));
    s->search_step_unsat_pivot();
    EXPECT_EQ(s->upper, QNumber(132));
    EXPECT_EQ(s->unsat_pivot_gain, QNumber(123));  // from the range end 255
    EXPECT_EQ(s->interval_to_str(), "[ (_ bv10 8), (_ bv132 8) ]");
    s->search_step_start(OptSearch::STEP_LINEAR);
    s->search_step_unsat();
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_OPTIMAL);
    EXPECT_EQ(s->upper, QNumber(10));
}

TEST_F(BvSearch, ReportsAtStartAndUnknownCodes) {
    for (bool is_signed : {false, true}) {
        make_bv();
        auto s = search(Objective::MINIMIZE, "a", is_signed);
        EXPECT_EQ(s->value_to_str(OptSearch::CODE_LOWER), "(- oo)");
        EXPECT_EQ(s->value_to_str(OptSearch::CODE_UPPER), "oo");
        EXPECT_EQ(s->value_to_str(OptSearch::CODE_OPTIMUM), "oo");
        // The range's width is 255: plus infinity only when that is the unsigned top.
        EXPECT_EQ(s->value_to_str(OptSearch::CODE_ERROR), is_signed ? "(_ bv255 8)" : "oo");
        EXPECT_EQ(s->value_is_plus_inf(OptSearch::CODE_ERROR), !is_signed);
        EXPECT_FALSE(s->value_is_minus_inf(OptSearch::CODE_ERROR));
        // Unbounded values are numerals one bit wider.
        EXPECT_EQ(text(s->value_to_term(OptSearch::CODE_UPPER, nullptr, nullptr)),
                  is_signed ? "(_ bv127 9)" : "(_ bv255 9)");
        EXPECT_EQ(text(s->value_to_term(OptSearch::CODE_LOWER, nullptr, nullptr)),
                  is_signed ? "(_ bv384 9)" : "(_ bv0 9)");
        EXPECT_FALSE(s->value_is_strict(OptSearch::CODE_UPPER));
        EXPECT_EQ(s->value_get_epsilon(OptSearch::CODE_UPPER), QNumber(0));

        const auto bad = static_cast<OptSearch::api_code>(4);
        const std::vector<std::function<void()>> ops = {
            [&] { s->value_is_unbounded(bad); }, [&] { s->value_is_minus_inf(bad); },
            [&] { s->value_is_plus_inf(bad); },  [&] { s->value_is_strict(bad); },
            [&] { s->value_get_epsilon(bad); },  [&] { s->value_to_term(bad, nullptr, nullptr); },
            [&] { s->value_to_str(bad); },
        };
        for (const auto& op : ops) {
            EXPECT_EQ(error_of<Exception>(op), "Unrecognized code value.");
        }
        EXPECT_EQ(s->lower, is_signed ? QNumber(-128) : QNumber(0));
    }
}

TEST_F(BvSearch, ComparisonTerms) {
    make_bv();
    struct Case {
        bool is_signed;
        Objective::Goal goal;
        const char* better;
        const char* worse;
        const char* not_worse;
        const char* not_better;
    };
    // With the label c and t = #x05.
    const Case cases[] = {
        {false, Objective::MINIMIZE, "(bvult c #x05)", "(bvult #x05 c)", "(bvule c #x05)",
         "(bvule #x05 c)"},
        {false, Objective::MAXIMIZE, "(bvult #x05 c)", "(bvult c #x05)", "(bvule #x05 c)",
         "(bvule c #x05)"},
        {true, Objective::MINIMIZE, "(bvslt c #x05)", "(bvslt #x05 c)", "(bvsle c #x05)",
         "(bvsle #x05 c)"},
        {true, Objective::MAXIMIZE, "(bvslt #x05 c)", "(bvslt c #x05)", "(bvsle #x05 c)",
         "(bvsle c #x05)"},
    };
    for (const Case& c : cases) {
        auto s = search_c(c.goal, c.is_signed);
        Term_ const* t = numeral(5);
        EXPECT_EQ(s->make_better_than(t), term(c.better));
        EXPECT_EQ(s->make_worse_than(t), term(c.worse));
        EXPECT_EQ(s->make_not_worse_than(t), term(c.not_worse));
        EXPECT_EQ(s->make_not_better_than(t), term(c.not_better));
        EXPECT_EQ(s->make_equal(t), term("(= #x05 c)"));
        EXPECT_EQ(s->make_better_than_pivot(true), tm->make_true());
    }
    // A negative value is its two's complement pattern.
    auto s = search_c(Objective::MAXIMIZE, true);
    EXPECT_EQ(s->make_better_than(QNumber(-2)), term("(bvslt #xfe c)"));
}

TEST_F(BvSearch, ValueThatIsNoNumeralRecordsNothing) {
    make_bv();
    auto s = search(Objective::MINIMIZE, "a", false);
    s->search_start();
    s->search_step_start(OptSearch::STEP_LINEAR);
    s->candidate_optimum_store(term("a"));
    EXPECT_FALSE(s->candidate_optimum_valid());
    // The worst value it left behind is not taken as the model's value.
    EXPECT_FALSE(s->search_step_sat(true));
    EXPECT_FALSE(s->has_solution());
}

// ---- whole searches ----

struct BvOwner : BvSearch {
    // Runs one search of f over the assertions; returns the status and the printed optimum.
    std::pair<OptSearch::search_status, std::string> run(const std::vector<std::string>& asserts,
                                                         Objective::Goal goal, const std::string& f,
                                                         bool is_signed, bool hook,
                                                         OwnerResult* out = nullptr) {
        make_bv();
        for (const std::string& a : asserts) assert_text(a);
        auto s = make_bv_search(*env, goal, term(f), is_signed);
        const OwnerResult r = run_search(*env, *s, 0, hook);
        if (out) *out = r;
        const OptSearch::search_status st = s->get_status();
        return {st, st == OptSearch::STATUS_SAT_OPTIMAL ? s->value_to_str(OptSearch::CODE_OPTIMUM)
                                                        : std::string()};
    }
    // Every combination of step strategy, solver and phase hook.
    template <class F>
    void for_each_setting(F f) {
        for (int strategy : {0, 1, 2}) {
            for (bool eager : {true, false}) {
                for (bool hook : {false, true}) {
                    SCOPED_TRACE("strategy " + std::to_string(strategy) +
                                 (eager ? " eager" : " lazy") + (hook ? " hook" : ""));
                    cfg.optimization.dpll.search_strategy = strategy;
                    cfg.theory.bv.eager = eager;
                    f(hook);
                }
            }
        }
    }
};

TEST_F(BvOwner, KnownOptima) {
    struct Case {
        std::vector<std::string> asserts;
        Objective::Goal goal;
        std::string f;
        bool is_signed;
        std::string optimum;  // empty: infeasible
    };
    const std::vector<Case> cases = {
        {{"(bvule #x11 a)", "(bvule a #x80)"}, Objective::MINIMIZE, "a", false, "(_ bv17 8)"},
        {{"(bvule #x11 a)", "(bvule a #x80)"}, Objective::MAXIMIZE, "a", false, "(_ bv128 8)"},
        // Signed: -3 <= a <= 100 with a odd.
        {{"(bvsle #xfd a)", "(bvsle a #x64)", "(= ((_ extract 0 0) a) #b1)"},
         Objective::MINIMIZE,
         "a",
         true,
         "(_ bv253 8)"},
        {{"(bvsle #xfd a)", "(bvsle a #x64)", "(= ((_ extract 0 0) a) #b1)"},
         Objective::MAXIMIZE,
         "a",
         true,
         "(_ bv99 8)"},
        // The only value is the worst end of the range.
        {{"(= a #xff)"}, Objective::MAXIMIZE, "a", false, "(_ bv255 8)"},
        {{"(= a #xff)"}, Objective::MINIMIZE, "a", false, "(_ bv255 8)"},
        {{"(= a #x80)"}, Objective::MAXIMIZE, "a", true, "(_ bv128 8)"},
        // a * b with a, b in [3, 9] and a + b = 10: product 21..25.
        {{"(bvule #x03 a)", "(bvule a #x09)", "(bvule #x03 b)", "(bvule b #x09)",
          "(= (bvadd a b) #x0a)"},
         Objective::MINIMIZE,
         "(bvmul a b)",
         false,
         "(_ bv21 8)"},
        // 32 bits: u in [1000, 70000], u mod 7 = 3; v = u * 3.
        {{"(bvule #x000003e8 u)", "(bvule u #x00011170)", "(= (bvurem u #x00000007) #x00000003)"},
         Objective::MAXIMIZE,
         "u",
         false,
         "(_ bv69996 32)"},
        {{"(bvslt u #x00000000)", "(bvsgt u #xfffffff0)"},
         Objective::MINIMIZE,
         "u",
         true,
         "(_ bv4294967281 32)"},
        {{"(bvult a #x05)", "(bvugt a #x09)"}, Objective::MINIMIZE, "a", false, ""},
    };
    for_each_setting([&](bool hook) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.f + " " + c.optimum);
            const auto r = run(c.asserts, c.goal, c.f, c.is_signed, hook);
            if (c.optimum.empty()) {
                EXPECT_EQ(r.first, OptSearch::STATUS_UNSAT);
            } else {
                EXPECT_EQ(r.first, OptSearch::STATUS_SAT_OPTIMAL);
                EXPECT_EQ(r.second, c.optimum);
            }
        }
    });
}

TEST_F(BvOwner, BinarySearchNeedsAboutWidthChecks) {
    // Strategy 1 over a 32-bit range is a binary search: about one check per bit.
    cfg.optimization.dpll.search_strategy = 1;
    for (bool hook : {false, true}) {
        OwnerResult r;
        const auto res = run({"(bvule u #xfedcba98)", "(bvuge u #x00001000)"}, Objective::MAXIMIZE,
                             "u", false, hook, &r);
        EXPECT_EQ(res.second, "(_ bv4275878552 32)");
        EXPECT_LE(r.checks, 32u + 4u);
    }
}

// Random problems over two 8-bit variables against the optimum found by trying all 65536
// assignments: f and the constraints are built as terms and as host functions side by side.
TEST_F(BvOwner, RandomProblemsAgainstBruteForce) {
    using Fn = std::function<std::uint32_t(std::uint32_t, std::uint32_t)>;
    struct Expr {
        std::string text;
        Fn eval;
    };
    std::mt19937 rng(20261213);
    auto hex = [](std::uint32_t k) {
        static const char* d = "0123456789abcdef";
        return std::string("#x") + d[(k >> 4) & 15] + d[k & 15];
    };
    auto rnd = [&](int n) { return static_cast<int>(rng() % n); };
    auto leaf = [&]() -> Expr {
        switch (rnd(3)) {
            case 0:
                return {"a", [](std::uint32_t a, std::uint32_t) { return a; }};
            case 1:
                return {"b", [](std::uint32_t, std::uint32_t b) { return b; }};
        }
        const std::uint32_t k = rng() & 255;
        return {hex(k), [k](std::uint32_t, std::uint32_t) { return k; }};
    };
    auto expr = [&]() -> Expr {
        const Expr x = leaf(), y = leaf();
        const Fn fx = x.eval, fy = y.eval;
        switch (rnd(5)) {
            case 0:
                return {
                    "(bvadd " + x.text + " " + y.text + ")",
                    [=](std::uint32_t a, std::uint32_t b) { return (fx(a, b) + fy(a, b)) & 255; }};
            case 1:
                return {
                    "(bvmul " + x.text + " " + y.text + ")",
                    [=](std::uint32_t a, std::uint32_t b) { return (fx(a, b) * fy(a, b)) & 255; }};
            case 2:
                return {"(bvxor " + x.text + " " + y.text + ")",
                        [=](std::uint32_t a, std::uint32_t b) { return fx(a, b) ^ fy(a, b); }};
            case 3:
                return {
                    "(bvsub " + x.text + " " + y.text + ")",
                    [=](std::uint32_t a, std::uint32_t b) { return (fx(a, b) - fy(a, b)) & 255; }};
        }
        return x;
    };
    auto as_signed = [](std::uint32_t v) {
        return v >= 128 ? static_cast<int>(v) - 256 : static_cast<int>(v);
    };
    for (int round = 0; round < 24; ++round) {
        const Expr f = expr();
        std::vector<std::string> asserts;
        std::vector<std::function<bool(std::uint32_t, std::uint32_t)>> holds;
        for (int i = 0, n = 1 + rnd(3); i < n; ++i) {
            const Expr l = expr(), r = expr();
            const bool sgn = rnd(2) == 1, strict = rnd(2) == 1;
            const std::string op = std::string("bv") + (sgn ? "s" : "u") + (strict ? "lt" : "le");
            asserts.push_back("(" + op + " " + l.text + " " + r.text + ")");
            const Fn fl = l.eval, fr = r.eval;
            holds.push_back([=](std::uint32_t a, std::uint32_t b) {
                const std::uint32_t x = fl(a, b), y = fr(a, b);
                const int sx = x >= 128 ? static_cast<int>(x) - 256 : static_cast<int>(x);
                const int sy = y >= 128 ? static_cast<int>(y) - 256 : static_cast<int>(y);
                if (sgn) return strict ? sx < sy : sx <= sy;
                return strict ? x < y : x <= y;
            });
        }
        const bool is_signed = rnd(2) == 1;
        const Objective::Goal goal = rnd(2) == 1 ? Objective::MAXIMIZE : Objective::MINIMIZE;
        bool any = false;
        int best = 0;
        for (std::uint32_t a = 0; a < 256; ++a) {
            for (std::uint32_t b = 0; b < 256; ++b) {
                bool ok = true;
                for (const auto& h : holds) ok = ok && h(a, b);
                if (!ok) continue;
                const std::uint32_t raw = f.eval(a, b);
                const int v = is_signed ? as_signed(raw) : static_cast<int>(raw);
                if (!any || (goal == Objective::MINIMIZE ? v < best : v > best)) best = v;
                any = true;
            }
        }
        cfg.optimization.dpll.search_strategy = round % 3;
        cfg.theory.bv.eager = round % 2 == 0;
        SCOPED_TRACE(f.text + (is_signed ? " signed" : "") + " round " + std::to_string(round));
        const auto res = run(asserts, goal, f.text, is_signed, round % 4 < 2);
        if (!any) {
            EXPECT_EQ(res.first, OptSearch::STATUS_UNSAT);
        } else {
            EXPECT_EQ(res.first, OptSearch::STATUS_SAT_OPTIMAL);
            EXPECT_EQ(res.second, "(_ bv" + std::to_string(best & 255) + " 8)");
        }
    }
}

}  // namespace
}  // namespace opttest
}  // namespace tarn
