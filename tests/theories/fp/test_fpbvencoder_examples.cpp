// Named cases of the circuits in binary32 and binary64 (comparisons, rounding and packing,
// arithmetic, conversions, min/max), and a sampled differential against the host FPU.
#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>

#include "../../numbers/float_operands.h"
#include "../../numbers/host_float.h"
#include "fp_encoding_fixture.h"
#include "fp_ops.h"

namespace tarn {
namespace fptest {
namespace {

// Copies the bytes instead of casting the pointer, which the aliasing rules forbid. The result is
// widened with zeros: f32_bits(1) is 0x3f800000.
std::uint64_t f32_bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
std::uint64_t f64_bits(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}

// The NaN is the one pattern a leaf may hold: sign set, exponent all ones, fraction 1. Results are
// compared bit by bit, so another NaN such as 0x7fc00000 would not match. kMax32 is the pattern
// just below kInf32.
constexpr std::uint64_t kNaN32 = 0xff800001, kInf32 = 0x7f800000, kMax32 = 0x7f7fffff;

// The tests build source terms over numerals, encode them and let resolve fold the encoding to a
// constant, so no SAT engine takes part. bits_of and truth turn that constant into a number for
// comparison. mgrs is declared first because the other members are initialised from it.
class Examples : public ::testing::Test {
  protected:
    Managers mgrs;
    TermManager& src = mgrs.src;
    TermManager& tgt = mgrs.tgt;
    std::unique_ptr<fp::FpBvEncoder> enc{
        new fp::FpBvEncoder(&mgrs.src, &mgrs.tgt, mgrs.fp_settings())};

    // Modes by index: 0 to nearest even, 1 toward zero, 2 toward plus infinity, 3 toward minus
    // infinity. The expectation tables and the host modes below use the same order.
    Term_ const* rm(int i) {
        Term_ const* r[] = {src.make_fprounding_even(), src.make_fprounding_zero(),
                            src.make_fprounding_plus_inf(), src.make_fprounding_minus_inf()};
        return r[i];
    }
    Term_ const* f32(std::uint64_t bits) {
        return src.make_fp_bits_number(QNumber(static_cast<unsigned long>(bits)), 8, 23);
    }
    Term_ const* f64(std::uint64_t bits) {
        return src.make_fp_bits_number(QNumber(static_cast<unsigned long>(bits)), 11, 52);
    }
    // The folded value of a source term over numerals, as a pattern; -1 when it did not fold.
    long long bits_of(Term_ const* t) {
        // The side constraints go to resolve along with the encoding, since a result may depend on
        // constants that only they determine. Whatever stays unsettled lands in open and makes the
        // result -1.
        std::vector<Term_ const*> side;
        std::vector<Term_ const*> open;
        Term_ const* r = resolve(tgt, enc->get_bv_encoding(t, &side), side, {}, &open);
        QNumber v;
        if (!open.empty() || !tgt.is_number(r->get_symbol(), &v)) return -1;
        return static_cast<long long>(low64(v));
    }
    // A term that did not fold becomes 0xffffffffffffffff here, which no 32-bit expected pattern
    // can equal, so it fails the comparison.
    std::uint64_t bits_u(Term_ const* t) { return static_cast<std::uint64_t>(bits_of(t)); }
    // Gives 1 or 0 for a folded atom and -1 otherwise. Comparing pointers is enough because the
    // manager hands out one term for each truth value.
    int truth(Term_ const* t) {
        std::vector<Term_ const*> side;
        Term_ const* r = resolve(tgt, enc->get_bv_encoding(t, &side), side, {});
        return r == tgt.make_true() ? 1 : r == tgt.make_false() ? 0 : -1;
    }
};

TEST_F(Examples, Comparisons) {
    const std::uint64_t pz = 0, nz = 0x80000000, one = f32_bits(1), m1 = f32_bits(-1),
                        mhalf = f32_bits(-0.5f), ninf = 0xff800000;
    // Eq tells the two zeros apart and holds between NaN and itself; FpEq does the opposite on
    // both. IsNeg is false for NaN although its pattern has the sign bit set. Rows of unary
    // operators carry 0 as an unused b.
    struct Row {
        Op op;
        std::uint64_t a, b;
        int expect;
    } rows[] = {
        {Op::FpEq, pz, nz, 1},        {Op::Eq, pz, nz, 0},         {Op::FpEq, kNaN32, kNaN32, 0},
        {Op::Eq, kNaN32, kNaN32, 1},  {Op::Le, one, kNaN32, 0},    {Op::Lt, kNaN32, one, 0},
        {Op::Lt, nz, pz, 0},          {Op::Lt, pz, nz, 0},         {Op::Le, nz, pz, 1},
        {Op::Le, pz, nz, 1},          {Op::Lt, m1, mhalf, 1},      {Op::Lt, mhalf, m1, 0},
        {Op::Lt, ninf, kInf32, 1},    {Op::Le, kInf32, kInf32, 1}, {Op::IsNeg, kNaN32, 0, 0},
        {Op::IsPos, kNaN32, 0, 0},    {Op::IsNeg, nz, 0, 1},       {Op::IsPos, nz, 0, 0},
        {Op::IsSubnormal, nz, 0, 0},  {Op::IsNormal, pz, 0, 0},    {Op::IsNormal, kInf32, 0, 0},
        {Op::IsNormal, kNaN32, 0, 0}, {Op::IsSubnormal, 1, 0, 1},  {Op::IsZero, nz, 0, 1},
    };
    for (const Row& r : rows) {
        // None of these operators rounds, hence the null rounding mode.
        EXPECT_EQ(truth(build(src, r.op, nullptr, f32(r.a), f32(r.b))), r.expect)
            << op_name(r.op) << " " << std::hex << r.a << " " << r.b;
    }
    // Neither operation may touch the sign bit of NaN: flipping or clearing it would give
    // 0x7f800001, which is not the canonical pattern.
    EXPECT_EQ(bits_u(src.make_fp_neg(f32(kNaN32))), kNaN32);
    EXPECT_EQ(bits_u(src.make_fp_abs(f32(kNaN32))), kNaN32);
    EXPECT_EQ(bits_u(src.make_fp_abs(f32(nz))), pz);
    EXPECT_EQ(bits_u(src.make_fp_neg(f32(pz))), nz);
}

TEST_F(Examples, UnbiasedExponentOfSmallestSubnormalAndNormal) {
    const IEEEFloat::format f(8, 23);
    // Pattern 1 has a biased exponent of 0, yet its true exponent is -126 and not 0 - 127, the
    // same as for the smallest normal number, where 1 - 127 = -126. In 8-bit two's complement that
    // is 256 - 126 = 130.
    for (std::uint64_t bits : {std::uint64_t(1), std::uint64_t(0x00800000)}) {
        Term_ const* x = tgt.make_bv_number(QNumber(static_cast<unsigned long>(bits)), 32);
        EXPECT_EQ(enc->enc_get_exponent(x, f, true), tgt.make_bv_number(256 - 126, 8));
    }
}

TEST_F(Examples, RoundingAndPacking) {
    // The product is about 9e76, far above the largest finite value of about 3.4e38.
    const std::uint64_t big = f32_bits(3e38f), nbig = f32_bits(-3e38f);
    // Overflow by mode: infinity or the largest finite number of the sign.
    const std::uint64_t pos[] = {kInf32, kMax32, kInf32, kMax32};
    // Not just pos with the sign added: the last two entries trade places, because rounding toward
    // plus infinity moves a negative result toward zero and rounding toward minus infinity moves
    // it away.
    const std::uint64_t neg[] = {kInf32 | 0x80000000, kMax32 | 0x80000000, kMax32 | 0x80000000,
                                 kInf32 | 0x80000000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bits_u(src.make_fp_mul(rm(i), f32(big), f32(big))), pos[i]) << i;
        EXPECT_EQ(bits_u(src.make_fp_mul(rm(i), f32(nbig), f32(big))), neg[i]) << i;
    }
    // Below the smallest subnormal: zero or, by the mode, the smallest subnormal.
    const std::uint64_t tiny = 1, quarter = f32_bits(0.25f);
    // 2^-149 * 2^-2 = 2^-151 is less than half the smallest subnormal, so rounding to nearest
    // gives 0 and only rounding toward plus infinity gives pattern 1.
    const std::uint64_t under[] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bits_u(src.make_fp_mul(rm(i), f32(tiny), f32(quarter))), under[i]) << i;
    }
    // The largest subnormal plus half an ulp rounds to the smallest normal under RNE.
    EXPECT_EQ(bits_u(src.make_fp_mul(rm(0), f32(0x007fffff), f32(f32_bits(1.0f + 0x1p-23f)))),
              0x00800000u);
    // A significand of all ones carries into the exponent; at the top it overflows.
    EXPECT_EQ(bits_u(src.make_fp_add(rm(0), f32(0x3fffffff), f32(f32_bits(0x1p-23f)))),
              f32_bits(2.0f));
    // 0x3fffffff is 2 - 2^-23. The addend 2^-149 lies far below its last bit, but the sum is still
    // inexact, so rounding upward must step to the next value, 2.0.
    EXPECT_EQ(bits_u(src.make_fp_add(rm(2), f32(0x3fffffff), f32(1))), f32_bits(2.0f));
    // The same step from the largest finite number carries into the all-ones exponent and has to
    // give infinity with a zero fraction.
    EXPECT_EQ(bits_u(src.make_fp_add(rm(2), f32(kMax32), f32(1))), kInf32);
    // x + (-x): +0 except toward negative; (-0) + (-0) = -0; (+0) - (-0) = +0; (-0) - (+0) = -0.
    const std::uint64_t x = f32_bits(1.5f), mx = f32_bits(-1.5f), nz = 0x80000000;
    for (int i = 0; i < 4; ++i) {
        // Only an exact cancellation of opposite signs depends on the mode; zeros that add with
        // equal signs keep that sign in all four modes.
        EXPECT_EQ(bits_u(src.make_fp_add(rm(i), f32(x), f32(mx))), i == 3 ? nz : 0u) << i;
        EXPECT_EQ(bits_u(src.make_fp_add(rm(i), f32(nz), f32(nz))), nz) << i;
        EXPECT_EQ(bits_u(src.make_fp_sub(rm(i), f32(0), f32(nz))), i == 3 ? 0u : 0u) << i;
        EXPECT_EQ(bits_u(src.make_fp_sub(rm(i), f32(nz), f32(0))), nz) << i;
    }
}

TEST_F(Examples, ArithmeticSpecialValues) {
    const std::uint64_t inf = kInf32, ninf = 0xff800000, one = f32_bits(1), mone = f32_bits(-1),
                        nz = 0x80000000;
    // All rows round to nearest even. The rows for Sqrt carry 0 as an unused b.
    struct Row {
        Op op;
        std::uint64_t a, b, expect;
    } rows[] = {
        {Op::Add, inf, ninf, kNaN32},
        {Op::Sub, inf, inf, kNaN32},
        {Op::Add, inf, one, inf},
        {Op::Add, ninf, ninf, ninf},
        {Op::Mul, 0, inf, kNaN32},
        {Op::Mul, kNaN32, one, kNaN32},
        {Op::Mul, nz, f32_bits(3), nz},
        {Op::Div, one, 0, inf},
        {Op::Div, mone, 0, ninf},
        {Op::Div, 0, 0, kNaN32},
        {Op::Div, inf, inf, kNaN32},
        {Op::Div, one, inf, 0},
        {Op::Div, mone, inf, nz},
        {Op::Sqrt, nz, 0, nz},
        {Op::Sqrt, mone, 0, kNaN32},
        {Op::Sqrt, inf, 0, inf},
        {Op::Sqrt, f32_bits(4), 0, f32_bits(2)},
        // Far apart: RNE leaves the larger unchanged, a directed mode moves it by one ulp.
        {Op::Add, one, 1, one},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(bits_u(build(src, r.op, rm(0), f32(r.a), f32(r.b))), r.expect)
            << op_name(r.op) << " " << std::hex << r.a << " " << r.b;
    }
    // Adjacent patterns are adjacent values, so one + 1 is the next float above 1.
    EXPECT_EQ(bits_u(src.make_fp_add(rm(2), f32(one), f32(1))), one + 1);
    // The exact result lies just below 1, and truncation gives the float before 1. Its distance is
    // 2^-24, half the spacing above 1, because the exponent drops by one.
    EXPECT_EQ(bits_u(src.make_fp_sub(rm(1), f32(one), f32(1))), f32_bits(1.0f - 0x1p-24f));
    // Subnormal operands of a division are normalised first.
    EXPECT_EQ(bits_u(src.make_fp_div(rm(0), f32(3), f32(one))), 3u);
    // The divisor 1 is the pattern of 2^-149, so the quotient is 2^-126 / 2^-149 = 2^23.
    EXPECT_EQ(bits_u(src.make_fp_div(rm(0), f32(f32_bits(0x1p-126f)), f32(1))), f32_bits(0x1p23f));
}

TEST_F(Examples, Conversions) {
    // binary32 -> binary64 -> binary32 gives every value back.
    std::mt19937_64 rng(3);
    // The edges of the format: both zeros, the smallest subnormal, the largest subnormal with a
    // minus sign, infinity, NaN and the largest finite number. The fixed seed keeps the 60 drawn
    // values the same from run to run.
    std::vector<std::uint64_t> vals = {0, 0x80000000, 1, 0x807fffff, kInf32, kNaN32, kMax32};
    for (int i = 0; i < 60; ++i) vals.push_back(pick_operand<uint32_t>(rng));
    for (std::uint64_t v : vals) {
        Term_ const* wide = src.make_fp_cast(11, 52, rm(0), f32(v));
        // A drawn pattern may be a NaN other than the canonical one, so the expected bits come
        // from the value and not from v itself.
        IEEEFloat x = value(v, fmt(8, 23));
        // Narrowing a value that came from binary32 is exact, so the mode must not matter; v % 4
        // varies it to check that.
        EXPECT_EQ(bits_u(src.make_fp_cast(8, 23, rm(int(v % 4)), wide)), low64(x.get_bits()))
            << std::hex << v;
    }
    const std::uint64_t max64 = 0x7fefffffffffffffULL;
    // The largest binary64 number overflows binary32: to nearest it becomes infinity, toward zero
    // the largest finite number.
    EXPECT_EQ(bits_u(src.make_fp_cast(8, 23, rm(0), f64(max64))), kInf32);
    EXPECT_EQ(bits_u(src.make_fp_cast(8, 23, rm(1), f64(max64))), kMax32);
    // 2^32 - 1 needs 32 significant bits and binary32 has 24, so rounding carries all the way up
    // to 2^32.
    EXPECT_EQ(
        bits_u(src.make_fp_from_ubv(8, 23, rm(0), src.make_bv_number(QNumber(0xffffffffUL), 32))),
        f32_bits(0x1p32f));
    // As a signed word this is -2^31, whose magnitude has no positive 32-bit counterpart: negating
    // the word gives the same word back.
    EXPECT_EQ(
        bits_u(src.make_fp_from_sbv(8, 23, rm(0), src.make_bv_number(QNumber(0x80000000UL), 32))),
        f32_bits(-0x1p31f));
    // Integer zero becomes +0 even toward minus infinity, the mode in which a cancelling sum gives
    // -0.
    EXPECT_EQ(bits_u(src.make_fp_from_sbv(8, 23, rm(3), src.make_bv_number(0, 32))), 0u);
    // A NaN pattern other than the canonical one becomes the canonical NaN.
    EXPECT_EQ(bits_u(src.make_fp_from_ieeebv(8, 23, src.make_bv_number(QNumber(0x7fc00000UL), 32))),
              kNaN32);
    EXPECT_EQ(bits_u(src.make_fp_from_ieeebv(8, 23, src.make_bv_number(QNumber(0x3f800001UL), 32))),
              0x3f800001u);
}

TEST_F(Examples, RoundToIntegral) {
    // 2.5 and 3.5 are ties that go to the even neighbour, one down and one up. 8388609 is 2^23 +
    // 1, where the spacing of floats is already 1, so it must come back unchanged.
    struct Row {
        float x;
        int mode;
        float expect;
    } rows[] = {{2.5f, 0, 2.0f},   {3.5f, 0, 4.0f},  {-0.5f, 0, -0.0f}, {0.7f, 0, 1.0f},
                {0.7f, 2, 1.0f},   {0.7f, 1, 0.0f},  {-0.3f, 3, -1.0f}, {8388609.0f, 0, 8388609.0f},
                {1e30f, 1, 1e30f}, {-0.0f, 2, -0.0f}};
    for (const Row& r : rows) {
        // Patterns are compared, not floats, because -0.0f == 0.0f would hide a lost sign.
        EXPECT_EQ(bits_u(src.make_fp_round_to_int(rm(r.mode), f32(f32_bits(r.x)))),
                  f32_bits(r.expect))
            << r.x << " mode " << r.mode;
    }
}

TEST_F(Examples, MinMaxTablePerMode) {
    const std::uint64_t pz = 0, nz = 0x80000000, one = f32_bits(1);
    // Per mode: min(+0,-0), min(-0,+0), max(+0,-0), max(-0,+0).
    const std::uint64_t table[4][4] = {
        {nz, nz, pz, pz}, {pz, pz, pz, pz}, {pz, nz, pz, nz}, {nz, pz, nz, pz}};
    for (int mode = 0; mode < 4; ++mode) {
        mgrs.config.theory.fp.minmax_zero_mode = mode;
        // The loop builds the same source terms in each round, so an encoder kept from the
        // previous mode could answer from its cache. A new one starts empty.
        enc.reset(new fp::FpBvEncoder(&src, &tgt, mgrs.fp_settings()));
        EXPECT_EQ(bits_u(src.make_fp_min(f32(pz), f32(nz))), table[mode][0]) << mode;
        EXPECT_EQ(bits_u(src.make_fp_min(f32(nz), f32(pz))), table[mode][1]) << mode;
        EXPECT_EQ(bits_u(src.make_fp_max(f32(pz), f32(nz))), table[mode][2]) << mode;
        EXPECT_EQ(bits_u(src.make_fp_max(f32(nz), f32(pz))), table[mode][3]) << mode;
        // A single NaN operand is ignored and the other operand returned; only two NaNs give NaN.
        EXPECT_EQ(bits_u(src.make_fp_min(f32(kNaN32), f32(one))), one);
        EXPECT_EQ(bits_u(src.make_fp_max(f32(kNaN32), f32(kNaN32))), kNaN32);
    }
}

// binary32 and binary64 against the host FPU: arithmetic, roundToIntegral and casts, in every
// rounding mode, with operands concentrated on the cases.
template <class F, class W>
void host_differential(Examples* ex, Managers& mgrs, fp::FpBvEncoder& enc, int samples) {
    const bool single = sizeof(F) == 4;
    const std::uint64_t e = single ? 8 : 11, m = single ? 23 : 52;
    // host_modes and rms are both indexed by mode, as hops and ops are by k, so the entries of
    // each pair must stay in step.
    const int host_modes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::mt19937_64 rng(single ? 11 : 13);
    TermManager& src = mgrs.src;
    Term_ const* rms[] = {src.make_fprounding_even(), src.make_fprounding_zero(),
                          src.make_fprounding_plus_inf(), src.make_fprounding_minus_inf()};
    const HostOp hops[] = {HostOp::Add, HostOp::Sub,  HostOp::Mul,
                           HostOp::Div, HostOp::Sqrt, HostOp::RoundToInt};
    const Op ops[] = {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Sqrt, Op::RoundToInt};
    auto num = [&](W bits) {
        return src.make_fp_bits_number(QNumber(static_cast<unsigned long>(bits)), e, m);
    };
    auto fold = [&](Term_ const* t, QNumber* v) {
        std::vector<Term_ const*> side;
        Term_ const* r = resolve(mgrs.tgt, enc.get_bv_encoding(t, &side), side, {});
        return mgrs.tgt.is_number(r->get_symbol(), v);
    };
    // Any NaN matches any NaN, since the host's NaN bits need not be the canonical pattern. All
    // else is compared by bits, which also tells -0 from +0.
    auto same = [](F got, F want) {
        if (std::isnan(want)) return bool(std::isnan(got));
        W a, b;
        std::memcpy(&a, &got, sizeof(F));
        std::memcpy(&b, &want, sizeof(F));
        return a == b;
    };
    int failures = 0;
    for (int s = 0; s < samples && failures < 10; ++s) {
        const W a = pick_operand<W>(rng), b = pick_related<W>(rng, a);
        F fa, fb;
        std::memcpy(&fa, &a, sizeof(F));
        std::memcpy(&fb, &b, sizeof(F));
        const int mode = int(rng() % 4);
        for (int k = 0; k < 6; ++k) {
            std::fesetround(host_modes[mode]);
            const F want = host_eval<F>(hops[k], fa, fb);
            // Back to the default before the term is built and folded, so the chosen mode covers
            // only the host's operation.
            std::fesetround(FE_TONEAREST);
            QNumber v;
            const bool folded = fold(build(src, ops[k], rms[mode], num(a), num(b)), &v);
            const W gw = folded ? W(low64(v)) : 0;
            F got;
            std::memcpy(&got, &gw, sizeof(F));
            // A term that did not fold is a failure in its own right; gw is then only the
            // placeholder 0.
            if (!folded || !same(got, want)) {
                ++failures;
                ADD_FAILURE() << op_name(ops[k]) << " " << std::hex << a << " " << b << " mode "
                              << mode << ": got " << gw << ", host " << want;
            }
        }
        // Casts to the other width.
        std::fesetround(host_modes[mode]);
        const bool to_wide = single;
        QNumber v;
        Term_ const* cast = to_wide ? src.make_fp_cast(11, 52, rms[mode], num(a))
                                    : src.make_fp_cast(8, 23, rms[mode], num(a));
        const bool folded = fold(cast, &v);
        if (to_wide) {
            // Widening is exact, so this result is the same in all modes; the narrowing cast in
            // the other branch does depend on the mode.
            const double want = host_convert<double>(fa);
            std::fesetround(FE_TONEAREST);
            double got;
            const std::uint64_t gw = folded ? low64(v) : 0;
            std::memcpy(&got, &gw, 8);
            // A mismatch here is reported but not added to failures, so the limit of ten concerns
            // the operators alone.
            EXPECT_TRUE(folded && (std::isnan(want) ? std::isnan(got) : gw == f64_bits(want)))
                << "cast " << std::hex << a;
        } else {
            const float want = host_convert<float>(fa);
            std::fesetround(FE_TONEAREST);
            float got;
            const std::uint32_t gw = folded ? std::uint32_t(low64(v)) : 0;
            std::memcpy(&got, &gw, 4);
            EXPECT_TRUE(folded && (std::isnan(want) ? std::isnan(got) : gw == f32_bits(want)))
                << "cast " << std::hex << a << " mode " << mode;
        }
    }
    (void)ex;
}

TEST_F(Examples, HostFpuBinary32) {
    const char* s = std::getenv("TARN_FP_SWEEP");
    // s is null when the variable is unset, hence the test before the dereference. The default of
    // 150 samples makes 150 * 7 = 1050 comparisons.
    host_differential<float, uint32_t>(this, mgrs, *enc, s && *s == '1' ? 20000 : 150);
}

TEST_F(Examples, HostFpuBinary64) {
    const char* s = std::getenv("TARN_FP_SWEEP");
    // By default 40 samples, or 280 comparisons, since each sample covers six operators and a
    // cast.
    host_differential<double, uint64_t>(this, mgrs, *enc, s && *s == '1' ? 5000 : 40);
}

}  // namespace
}  // namespace fptest
}  // namespace tarn
