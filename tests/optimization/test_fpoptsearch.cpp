// The floating-point search driven by hand with numerals as model values: NaN as "nothing
// known" and as the worst value, -0 against +0, pivots against the host FPU, the unsat steps,
// thresholds, the comparison terms and the value reports; then whole searches through the
// owner loop against known optima and against every pattern of a small format.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "optfixture.h"

namespace tarn {
namespace opttest {
namespace {

using opt::Objective;
using opt::OptSearch;

const IEEEFloat::format kFloat32(8, 23);

std::uint32_t bits_of(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

IEEEFloat ieee(float f) { return IEEEFloat::from_bits(QNumber(long(bits_of(f))), kFloat32); }

struct FpSearch : OptFixture {
    // The context with the Float32 constant f besides the fixture's constants.
    Environment& make_fp() {
        make();
        env->declare_function("f", tm->get_fp_type(8, 23));
        return *env;
    }
    // A search whose label is f itself, so that conditions can be written as text.
    std::unique_ptr<TestFpSearch> search(Objective::Goal goal) {
        return std::make_unique<TestFpSearch>(
            env.get(),
            new opt::FpObjective(goal, term("f"), term("f"), nullptr, kFloat32, QNumber(0)));
    }
    Term_ const* numeral(float v) {
        return tm->make_fp_bits_number(QNumber(long(bits_of(v))), 8, 23);
    }
    // A satisfiable step of the given kind whose model gives v.
    bool sat(TestFpSearch& s, OptSearch::search_step step, float v) {
        s.search_step_start(step);
        s.candidate_optimum_store(numeral(v));
        return s.search_step_sat(true);
    }
    bool same(const IEEEFloat& a, float b) { return a.get_bits() == QNumber(long(bits_of(b))); }
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST_F(FpSearch, StartOfEitherGoal) {
    make_fp();
    auto mn = search(Objective::MINIMIZE);
    EXPECT_TRUE(same(mn->lower, -kInf));
    EXPECT_TRUE(mn->upper.is_nan() && mn->optimum.is_nan() && mn->pivot.is_nan());
    EXPECT_TRUE(mn->error.is_nan());
    EXPECT_FALSE(mn->compute_pivot());  // nothing known above
    EXPECT_FALSE(mn->is_lower_bounded());
    EXPECT_FALSE(mn->is_upper_bounded());
    cfg.optimization.dpll.pivot_ratio = QNumber(1, 4);
    make_fp();
    auto mx = search(Objective::MAXIMIZE);
    EXPECT_TRUE(mx->lower.is_nan());
    EXPECT_TRUE(same(mx->upper, kInf));
    EXPECT_TRUE(same(mx->ratio, 0.75f));
    EXPECT_EQ(mx->value_to_str(OptSearch::CODE_UPPER), text(numeral(kInf)));
    EXPECT_TRUE(mx->value_is_plus_inf(OptSearch::CODE_UPPER));
    EXPECT_TRUE(mx->value_is_unbounded(OptSearch::CODE_UPPER));
    EXPECT_FALSE(mx->value_is_unbounded(OptSearch::CODE_LOWER));  // NaN: not infinite
}

// The pivots of a minimisation follow 0.5*hi + 0.5*lo rounded as the host FPU does, from the
// whole finite range inward; the error is +oo while the proven bound is -oo.
TEST_F(FpSearch, PivotsAgainstTheHostFpu) {
    make_fp();
    auto s = search(Objective::MINIMIZE);
    s->search_start();
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, 5.0f));
    EXPECT_TRUE(same(s->upper, 5.0f));
    EXPECT_TRUE(same(s->lower, -kInf));
    EXPECT_TRUE(same(s->error, kInf));
    float lo = -FLT_MAX, hi = 5.0f;
    // Alternate refuted and satisfiable binary steps, each pivot checked.
    int checked = 0;
    for (int i = 0; i < 40; ++i, ++checked) {
        const volatile float a = 0.5f * lo, b = 0.5f * hi;
        const float want = b + a;
        if (!(lo < want && want < hi)) {
            EXPECT_FALSE(s->compute_pivot());
            EXPECT_TRUE(s->pivot.is_nan());
            break;
        }
        ASSERT_TRUE(s->compute_pivot()) << i;
        ASSERT_TRUE(same(s->pivot, want)) << i << " " << want;
        s->search_step_start(OptSearch::STEP_BINARY);
        if (i % 3 == 2) {
            // A value just below the pivot: the best value moves.
            const float v = std::nextafter(want, -kInf);
            s->candidate_optimum_store(numeral(v));
            ASSERT_TRUE(s->search_step_sat(true));
            hi = v;
        } else {
            s->search_step_unsat_pivot();
            lo = want;
        }
        EXPECT_TRUE(same(s->lower, lo == -FLT_MAX ? -kInf : lo));
        EXPECT_TRUE(same(s->upper, hi));
    }
    // The interval closes on adjacent floats after about the significand width of steps.
    EXPECT_GT(checked, 20);
    EXPECT_LT(checked, 40);
}

TEST_F(FpSearch, NanAndSignedZeros) {
    make_fp();
    auto s = search(Objective::MINIMIZE);
    s->search_start();
    // A first NaN is a solution that moves no bound; a later NaN is rejected.
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, kNaN));
    EXPECT_TRUE(s->has_solution());
    EXPECT_TRUE(s->upper.is_nan());
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_PARTIAL);
    EXPECT_EQ(s->search_get_linear_step_term(false), term("(not (= (_ NaN 8 24) f))"));
    EXPECT_FALSE(sat(*s, OptSearch::STEP_LINEAR, kNaN));
    EXPECT_EQ(s->history.size(), 1u);
    // With a NaN solution the whole finite range is open: the pivot is 0.
    EXPECT_TRUE(s->compute_pivot());
    EXPECT_TRUE(s->pivot.is_zero());
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, 0.0f));
    EXPECT_TRUE(same(s->upper, 0.0f));
    // -0 does not improve on +0, and neither does an equal value.
    EXPECT_FALSE(sat(*s, OptSearch::STEP_LINEAR, -0.0f));
    EXPECT_FALSE(sat(*s, OptSearch::STEP_LINEAR, 0.0f));
    EXPECT_TRUE(s->candidate.is_nan());
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, -2.0f));

    // Maximisation: the mirror image.
    auto m = search(Objective::MAXIMIZE);
    m->search_start();
    EXPECT_TRUE(sat(*m, OptSearch::STEP_LINEAR, 3.0f));
    EXPECT_FALSE(sat(*m, OptSearch::STEP_LINEAR, kNaN));
    EXPECT_FALSE(sat(*m, OptSearch::STEP_LINEAR, 3.0f));
    m->upper = ieee(8.0f);
    EXPECT_FALSE(sat(*m, OptSearch::STEP_LINEAR, 9.0f));
    EXPECT_TRUE(sat(*m, OptSearch::STEP_LINEAR, 8.0f));
    EXPECT_EQ(m->get_status(), OptSearch::STATUS_SAT_OPTIMAL);
}

TEST_F(FpSearch, AdjacentBoundsLeaveNoPivot) {
    make_fp();
    auto s = search(Objective::MINIMIZE);
    s->search_start();
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, std::nextafter(1.0f, kInf)));
    s->lower = ieee(1.0f);
    EXPECT_FALSE(s->compute_pivot());
    EXPECT_TRUE(s->pivot.is_nan());
    // The strategy then falls back to a linear step.
    EXPECT_EQ(s->search_propose_next_step(), OptSearch::STEP_LINEAR);
}

TEST_F(FpSearch, UnsatSteps) {
    make_fp();
    // A refuted pivot while the proven bound is infinite gains 1.
    auto s = search(Objective::MINIMIZE);
    s->search_start();
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, 5.0f));
    ASSERT_TRUE(s->compute_pivot());
    s->search_step_start(OptSearch::STEP_BINARY);
    s->search_step_unsat_pivot();
    EXPECT_TRUE(same(s->unsat_pivot_gain, 1.0f));
    EXPECT_FALSE(s->error.is_nan());
    // A refuted linear step with a solution closes the interval on it.
    s->search_step_start(OptSearch::STEP_LINEAR);
    s->search_step_unsat();
    EXPECT_TRUE(same(s->lower, 5.0f));
    EXPECT_TRUE(s->error.is_zero());
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_OPTIMAL);
    EXPECT_EQ(s->to_str(), " (f " + text(numeral(5.0f)) + ")\n");

    // Without a solution both bounds end NaN.
    auto u = search(Objective::MINIMIZE);
    u->search_start();
    u->search_step_start(OptSearch::STEP_LINEAR);
    u->search_step_unsat();
    EXPECT_TRUE(u->lower.is_nan() && u->upper.is_nan() && u->error.is_nan());
    EXPECT_EQ(u->get_status(), OptSearch::STATUS_UNSAT);
}

TEST_F(FpSearch, AbsoluteThreshold) {
    for (int threshold : {0, 1}) {
        cfg.optimization.dpll.abs_threshold = QNumber(threshold);
        make_fp();
        auto s = search(Objective::MINIMIZE);
        s->search_start();
        EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, 5.0f));
        s->lower = ieee(3.5f);
        EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, 4.25f));
        EXPECT_EQ(s->get_status(),
                  threshold ? OptSearch::STATUS_SAT_APPROX : OptSearch::STATUS_SAT_PARTIAL);
        EXPECT_EQ(s->abs_threshold_condition(), threshold != 0);
    }
}

TEST_F(FpSearch, ComparisonTerms) {
    make_fp();
    struct Case {
        Objective::Goal goal;
        float t;
        const char* better;
        const char* worse;
        const char* not_worse;
        const char* not_better;
    };
    // t = 2.0 is written as (fp #b0 #x80 #b000...) below through its numeral.
    const Case cases[] = {
        {Objective::MINIMIZE, 2.0f, "(fp.lt f T)", "(fp.lt T f)", "(fp.leq f T)", "(fp.leq T f)"},
        {Objective::MAXIMIZE, 2.0f, "(fp.lt T f)", "(fp.lt f T)", "(fp.leq T f)", "(fp.leq f T)"},
        // Nothing is worse than NaN, everything else is better.
        {Objective::MINIMIZE, kNaN, "(not (= T f))", "false", "true", "(= T f)"},
        {Objective::MAXIMIZE, kNaN, "(not (= T f))", "false", "true", "(= T f)"},
    };
    for (const Case& c : cases) {
        auto s = search(c.goal);
        Term_ const* t = numeral(c.t);
        const std::string tt = text(t);
        auto with_t = [&](std::string x) {
            for (std::size_t p; (p = x.find('T')) != std::string::npos;) x.replace(p, 1, tt);
            return term(x);
        };
        EXPECT_EQ(s->make_better_than(t), with_t(c.better)) << tt;
        EXPECT_EQ(s->make_worse_than(t), with_t(c.worse)) << tt;
        EXPECT_EQ(s->make_not_worse_than(t), with_t(c.not_worse)) << tt;
        EXPECT_EQ(s->make_not_better_than(t), with_t(c.not_better)) << tt;
        EXPECT_EQ(s->make_better_than(ieee(c.t)), s->make_better_than(t));
        EXPECT_EQ(s->make_better_than_pivot(true), tm->make_true());
    }
}

TEST_F(FpSearch, ReportsAndUnknownCodes) {
    make_fp();
    auto s = search(Objective::MINIMIZE);
    EXPECT_EQ(s->value_to_str(OptSearch::CODE_LOWER), text(numeral(-kInf)));
    EXPECT_TRUE(s->value_is_minus_inf(OptSearch::CODE_LOWER));
    EXPECT_EQ(s->value_to_term(OptSearch::CODE_UPPER, nullptr, nullptr), numeral(kNaN));
    s->search_start();
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, 1.5f));
    EXPECT_EQ(s->value_to_term(OptSearch::CODE_OPTIMUM, nullptr, nullptr), numeral(1.5f));
    EXPECT_TRUE(s->value_is_plus_inf(OptSearch::CODE_ERROR));
    EXPECT_FALSE(s->value_is_minus_inf(OptSearch::CODE_ERROR));
    EXPECT_FALSE(s->value_is_strict(OptSearch::CODE_OPTIMUM));
    EXPECT_TRUE(s->value_get_epsilon(OptSearch::CODE_OPTIMUM).is_zero());
    const auto bad = static_cast<OptSearch::api_code>(4);
    const std::vector<std::function<void()>> ops = {
        [&] { s->value_is_unbounded(bad); }, [&] { s->value_is_minus_inf(bad); },
        [&] { s->value_is_plus_inf(bad); },  [&] { s->value_is_strict(bad); },
        [&] { s->value_get_epsilon(bad); },  [&] { s->value_to_term(bad, nullptr, nullptr); },
        [&] { s->value_to_str(bad); },
    };
    for (const auto& op : ops) EXPECT_EQ(error_of<Exception>(op), "Unrecognized code value.");
}

// A model value that is no numeral records nothing (reading it as pattern 0 would record +0):
// before a solution it counts as a NaN value, after one it is rejected.
TEST_F(FpSearch, ValueThatIsNoNumeralRecordsNothing) {
    make_fp();
    auto s = search(Objective::MINIMIZE);
    s->search_start();
    s->search_step_start(OptSearch::STEP_LINEAR);
    s->candidate_optimum_store(term("f"));
    EXPECT_TRUE(s->candidate.is_nan());
    EXPECT_TRUE(s->search_step_sat(true));
    EXPECT_TRUE(s->upper.is_nan());
    EXPECT_TRUE(sat(*s, OptSearch::STEP_LINEAR, 7.0f));
    s->search_step_start(OptSearch::STEP_LINEAR);
    s->candidate_optimum_store(term("(fp.add RNE f f)"));
    EXPECT_FALSE(s->search_step_sat(true));
    EXPECT_TRUE(same(s->upper, 7.0f));
}

// ---- whole searches (need the floating-point solvers) ----

struct FpOwner : FpSearch {
    // A context with Float32 f, g and (_ FloatingPoint 3 3) floats s, t.
    Environment& make_all() {
        // The lazy solver (mode 0) shares no bits with the bit-vector solver.
        cfg.theory.fp.bv_combination_enabled = cfg.theory.fp.mode != 0;
        make_fp();
        env->declare_function("g", tm->get_fp_type(8, 23));
        env->declare_function("s", tm->get_fp_type(3, 2));
        env->declare_function("t", tm->get_fp_type(3, 2));
        return *env;
    }
    // Every combination of FP solver and phase hook.
    template <class F>
    void for_each_setting(F f) {
        for (int mode : {0, 1}) {
            for (bool hook : {false, true}) {
                SCOPED_TRACE("fp.mode " + std::to_string(mode) + (hook ? " hook" : ""));
                cfg.theory.fp.mode = mode;
                f(hook);
            }
        }
    }
    // The search's optimum after a whole run, or null when it did not end optimal.
    Term_ const* optimum(const std::vector<std::string>& asserts, Objective::Goal goal,
                         const std::string& f, bool hook, int strategy = 1) {
        cfg.optimization.dpll.search_strategy = strategy;
        make_all();
        for (const std::string& a : asserts) assert_text(a);
        auto s = make_fp_search(*env, goal, term(f));
        run_search(*env, *s, 0, hook);
        if (s->get_status() != OptSearch::STATUS_SAT_OPTIMAL) return nullptr;
        return s->value_to_term(OptSearch::CODE_OPTIMUM, nullptr, nullptr);
    }
};

TEST_F(FpOwner, KnownOptima) {
    struct Case {
        std::vector<std::string> asserts;
        Objective::Goal goal;
        std::string f;
        float optimum;
    };
    const std::vector<Case> cases = {
        // The least x with 1.5 <= x.
        {{"(fp.leq ((_ to_fp 8 24) RNE 1.5) f)"}, Objective::MINIMIZE, "f", 1.5f},
        // NaN allowed but worst: the best non-NaN value.
        {{"(or (fp.isNaN f) (and (fp.leq ((_ to_fp 8 24) RNE 2.0) f) "
          "(fp.leq f ((_ to_fp 8 24) RNE 3.0))))"},
         Objective::MAXIMIZE,
         "f",
         3.0f},
        // Only NaN: the optimum is NaN.
        {{"(fp.isNaN f)"}, Objective::MINIMIZE, "f", kNaN},
        // Unbounded above: +oo is a value.
        {{"(fp.leq ((_ to_fp 8 24) RNE 7.0) (fp.add RNE f g))"},
         Objective::MAXIMIZE,
         "(fp.add RNE f g)",
         kInf},
    };
    for_each_setting([&](bool hook) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.f + " " + std::to_string(c.optimum));
            Term_ const* got = optimum(c.asserts, c.goal, c.f, hook);
            EXPECT_EQ(got, numeral(c.optimum));
        }
    });
    cfg.theory.fp.mode = 1;
    make_all();
    assert_text("(fp.lt f f)");
    auto s = make_fp_search(*env, Objective::MINIMIZE, term("f"));
    run_search(*env, *s);
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_UNSAT);
}

// Over (_ FloatingPoint 3 3) the optimum equals the best of the 64 patterns that the constraints
// admit, each tried by a plain check; NaN is the worst value, -0 and +0 are equal.
TEST_F(FpOwner, SmallFormatAgainstEveryPattern) {
    const std::vector<std::vector<std::string>> problems = {
        {"(fp.leq ((_ to_fp 3 3) RNE 0.75) (fp.mul RNE s t))", "(fp.lt t ((_ to_fp 3 3) RNE 2.0))"},
        {"(= (fp.add RTZ s t) ((_ to_fp 3 3) RNE 1.0))"},
        {"(not (fp.isInfinite s))", "(fp.lt (fp.neg s) t)", "(fp.isNegative t)"},
        {"(fp.eq (fp.sub RTP s t) (fp.div RTN t s))"},
    };
    const std::vector<std::string> objectives = {"s", "(fp.add RNE s t)", "(fp.mul RTZ s s)"};
    const IEEEFloat::format small(3, 2);
    int round = 0, feasible = 0;
    for (const auto& asserts : problems) {
        for (const std::string& f : objectives) {
            // The patterns the objective can take.
            std::vector<IEEEFloat> values;
            cfg.theory.fp.mode = 1;
            make_all();
            for (const std::string& a : asserts) assert_text(a);
            for (long p = 0; p < 64; ++p) {
                env->push_backtrack_point();
                env->assert_formula(
                    tm->make_equal(term(f), tm->make_fp_bits_number(QNumber(p), 3, 2)));
                if (env->check() == 1) values.push_back(IEEEFloat::from_bits(QNumber(p), small));
                env->pop_backtrack_point();
            }
            for (Objective::Goal goal : {Objective::MINIMIZE, Objective::MAXIMIZE}) {
                SCOPED_TRACE(f + (goal == Objective::MINIMIZE ? " min" : " max"));
                const IEEEFloat* best = nullptr;
                for (const IEEEFloat& v : values) {
                    if (!best || best->is_nan() ||
                        (goal == Objective::MINIMIZE ? v < *best : *best < v)) {
                        if (!v.is_nan() || !best) best = &v;
                    }
                }
                cfg.theory.fp.mode = round % 2;
                Term_ const* got = optimum(asserts, goal, f, round % 4 < 2, round % 3);
                ++round;
                if (!best) {
                    EXPECT_EQ(got, nullptr);
                    continue;
                }
                ASSERT_NE(got, nullptr);
                ++feasible;
                QNumber bits;
                ASSERT_TRUE(tm->is_number(got->get_symbol(), &bits));
                const IEEEFloat g = IEEEFloat::from_bits(bits, small);
                EXPECT_TRUE(best->is_nan() ? g.is_nan() : g == *best)
                    << g.to_str() << " vs " << best->to_str();
            }
        }
    }
    EXPECT_GE(feasible, 18);
}

}  // namespace
}  // namespace opttest
}  // namespace tarn
