// The floating-point search driven by hand with numerals as model values: NaN as "nothing
// known" and as the worst value, -0 against +0, pivots against the host FPU, the unsat steps,
// thresholds, the comparison terms and the value reports.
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

struct TestFpSearch : opt::FpOptSearch {
    using opt::FpOptSearch::candidate;
    using opt::FpOptSearch::error;
    using opt::FpOptSearch::FpOptSearch;
    using opt::FpOptSearch::history;
    using opt::FpOptSearch::lower;
    using opt::FpOptSearch::optimum;
    using opt::FpOptSearch::pivot;
    using opt::FpOptSearch::ratio;
    using opt::FpOptSearch::unsat_pivot_gain;
    using opt::FpOptSearch::upper;
};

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

}  // namespace
}  // namespace opttest
}  // namespace tarn
