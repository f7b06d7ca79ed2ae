// Midpoint selection and the value-order neighbours.
#include <cstring>
#include <limits>
#include <random>

#include "fpic_fixture.h"
#include "theories/fpic/fpicutils.h"

namespace tarn {
namespace fpictest {
namespace {

using fp::utils::pick_mid_avg;
using fp::utils::pick_mid_packed;

// Builds a binary32 value from its raw word, so w32(1) is the smallest positive subnormal.
IEEEFloat w32(uint32_t w) {
    return IEEEFloat::from_bits(QNumber(static_cast<unsigned long>(w)), f32());
}
// Takes its argument by value, so the caller's number is not stepped.
IEEEFloat after(IEEEFloat v) {
    v.next_representable(true);
    return v;
}

// The avg rows halve values, the packed rows halve distances between encodings. Between -1 and 2
// the packed midpoint is therefore not 0.5 but the subnormal 0x003FFFFF: 0x40000000 less
// 0x3F800000 is 0x00800000, half of that is 0x00400000, and the separate places of -0 and +0
// account for the last step. For adjacent ends the packed picker returns its second argument, so
// swapping 1 and its successor changes the answer. With a NaN end both pickers give the same word.
TEST(FpicMidpoints, Binary32Table) {
    const IEEEFloat min_sub = w32(1);
    const IEEEFloat one_up = after(fl(1.0));
    const float fmax = std::numeric_limits<float>::max();
    struct Row {
        const char* name;
        IEEEFloat got, expected;
    } rows[] = {
        {"avg 1 2", pick_mid_avg(fl(1.0), fl(2.0)), fl(1.5)},
        {"avg 2 1", pick_mid_avg(fl(2.0), fl(1.0)), fl(1.5)},
        {"avg 1 3", pick_mid_avg(fl(1.0), fl(3.0)), fl(2.0)},
        {"avg sub", pick_mid_avg(min_sub, w32(2)), min_sub},
        {"avg -inf +inf", pick_mid_avg(fl(-INF), fl(INF)), fl(0.0)},
        {"avg 0 +inf", pick_mid_avg(fl(0.0), fl(INF)), fl(double(fmax) / 2)},
        {"avg -max max", pick_mid_avg(fl(-double(fmax)), fl(double(fmax))), fl(-double(fmax) / 2)},
        {"packed 1 2", pick_mid_packed(fl(1.0), fl(2.0)), w32(0x3FC00000)},
        {"packed 2 1", pick_mid_packed(fl(2.0), fl(1.0)), fl(1.5)},
        {"packed -2 -1", pick_mid_packed(fl(-2.0), fl(-1.0)), fl(-1.5)},
        {"packed 1 1+", pick_mid_packed(fl(1.0), one_up), one_up},
        {"packed 1+ 1", pick_mid_packed(one_up, fl(1.0)), fl(1.0)},
        {"packed -1 1", pick_mid_packed(fl(-1.0), fl(1.0)), fl(0.0)},
        {"packed -0 +0", pick_mid_packed(fl(-0.0), fl(0.0)), fl(0.0)},
        {"packed -1 2", pick_mid_packed(fl(-1.0), fl(2.0)), w32(0x003FFFFF)},
        {"packed NaN -1", pick_mid_packed(fl(NaN), fl(-1.0)), w32(0xDF800001)},
        {"packed NaN +inf", pick_mid_packed(fl(NaN), fl(INF)), w32(0x80000001)},
        {"avg NaN -1", pick_mid_avg(fl(NaN), fl(-1.0)), w32(0xDF800001)},
        {"avg NaN +inf", pick_mid_avg(fl(NaN), fl(INF)), w32(0x80000001)},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.got.to_str(), r.expected.to_str()) << r.name;
        EXPECT_EQ(r.got.get_format(), f32()) << r.name;
    }
    EXPECT_EQ(pick_mid_avg(fl(1.0), fl(2.0)).get_rounding_mode(), 3u);
}

// The machine-word path of binary32/binary64 against the heap-integer path, and both pickers
// inside their interval.
TEST(FpicMidpoints, WordPathMatchesGeneralPath) {
    // A fixed seed makes every run draw the same pairs, so a failure can be reproduced.
    std::mt19937_64 rng(7);
    const IEEEFloat::format f64(11, 52);
    for (int i = 0; i < 4000; ++i) {
        const bool wide = i % 2;
        IEEEFloat a, b;
        if (wide) {
            // from_bits only fixes the binary64 format here; set_word then replaces the whole word
            // with random bits.
            a = IEEEFloat::from_bits(QNumber(0), f64), b = a;
            a.set_word(rng());
            // Every seventh index yields neighbouring encodings, which independent random words
            // would hardly ever hit. Flipping the last bit turns word 6 into 7 but 7 into 6, so
            // both argument orders occur.
            b.set_word(i % 7 == 0 ? a.get_word() ^ 1 : rng());
        } else {
            // The comma operator finishes the assignment to a before b reads a's word.
            a = w32(uint32_t(rng())),
            b = w32(i % 7 == 0 ? uint32_t(a.get_word()) + 1 : uint32_t(rng()));
        }
        IEEEFloat ga(a), gb(b);
        // Converting copies leaves a and b on the word path, so the same pair goes through both
        // implementations.
        ga.self_specialize_repr(IEEEFloat::REPR_GENERAL);
        gb.self_specialize_repr(IEEEFloat::REPR_GENERAL);
        const IEEEFloat m = pick_mid_packed(a, b);
        const IEEEFloat gm = pick_mid_packed(ga, gb);
        ASSERT_EQ(m.to_str(), gm.to_str()) << a.to_str() << " " << b.to_str();
        // Ends of equal value have no lower and upper one to test against; the two paths have
        // already been compared for them.
        if (fp::val_eq(a, b)) continue;
        // The pickers received the pair in random order, so the ends are sorted only for this
        // check.
        const IEEEFloat& lo = fp::val_lt(b, a) ? b : a;
        const IEEEFloat& hi = fp::val_lt(b, a) ? a : b;
        ASSERT_TRUE(fp::val_le(lo, m) && fp::val_le(m, hi)) << a.to_str() << " " << b.to_str();
        // Random words include NaNs, which the ordinary comparisons used below cannot place in an
        // interval.
        if (!a.is_nan() && !b.is_nan()) {
            const IEEEFloat v = pick_mid_avg(a, b);
            // The second clause accepts a zero average when the lower end is zero, whatever the
            // signs of the two zeros.
            ASSERT_TRUE((lo <= v && v <= hi) || (lo.is_zero() && v.is_zero()))
                << a.to_str() << " " << b.to_str() << " " << v.to_str();
        }
    }
}

TEST(FpicNeighbours, StepAndNext) {
    struct Row {
        double v;
        bool up, keep_zeros;
        IEEEFloat expected;
    } rows[] = {
        {-0.0, true, true, fl(0.0)}, {0.0, false, true, fl(-0.0)},
        {0.0, true, true, w32(1)},   {-0.0, false, true, w32(0x80000001)},
        {-0.0, true, false, w32(1)}, {0.0, false, false, w32(0x80000001)},
        {INF, true, true, fl(INF)},  {-INF, false, false, fl(-INF)},
        {NaN, true, true, fl(NaN)},  {1.0, false, false, w32(0x3F7FFFFF)},
    };
    for (const Row& r : rows) {
        IEEEFloat v = fl(r.v);
        // The step functions visit both zeros, so -0 goes up to +0. The next functions treat the
        // zeros as one point, so -0 goes up straight to the smallest subnormal. In the rows tried,
        // infinities do not move past the end and NaN stays NaN.
        if (r.keep_zeros)
            r.up ? fp::step_up(v) : fp::step_down(v);
        else
            r.up ? fp::next_up(v) : fp::next_down(v);
        EXPECT_EQ(v.to_str(), r.expected.to_str()) << r.v << " " << r.up << r.keep_zeros;
    }
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
