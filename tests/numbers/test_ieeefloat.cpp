// IEEEFloat: the general-format path against swflt bit for bit, every operation of a tiny
// format against exact rational rounding, conversions against rounding by definition, and the
// texts.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <vector>

#include "numbers/float_operands.h"
#include "numbers/ieeefloat.h"
#include "numbers/softfloat.h"

using namespace tarn;
using F = IEEEFloat::format;

namespace {

// Formats are given as exponent bits and stored fraction bits. TINY takes 1 + 3 + 4 = 8 bits, so
// its 256 patterns can be tried pairwise.
const F B32(8, 23), B64(11, 52), HALF(5, 10), TINY(3, 4);
// 0 rounds to nearest with ties to even, 1 toward zero, 2 toward +infinity, 3 toward -infinity;
// Oracle::round and rounds_correctly below apply these rules.
const IEEEFloat::rounding_mode kModes[] = {0, 1, 2, 3};

// Builds a value from its bit pattern. from_bits takes no rounding mode, so the mode is set
// afterwards; a NaN pattern comes out as the canonical NaN, not as given.
IEEEFloat bits(uint64_t pattern, const F& f, IEEEFloat::rounding_mode mode = 0) {
    IEEEFloat x = IEEEFloat::from_bits(QNumber(static_cast<unsigned long>(pattern)), f);
    x.set_rounding_mode(mode);
    return x;
}

// The same value held in the general representation, whatever its format.
IEEEFloat general(IEEEFloat x) {
    // x is a copy, so the caller's value keeps its own representation.
    x.self_specialize_repr(IEEEFloat::REPR_GENERAL);
    return x;
}

// The pattern as a machine word, for formats of up to 64 bits. A pattern with bit 63 set, such as
// a negative binary64, does not fit a signed long and goes through GMP, which would give just the
// low 64 bits of anything wider.
uint64_t word(const IEEEFloat& x) {
    QNumber b = x.get_bits();
    if (b.fits_long()) return static_cast<uint64_t>(b.get_long());
    mpz_t z;
    mpz_init(z);
    b.get_num(z);
    uint64_t w = mpz_get_ui(z);
    mpz_clear(z);
    return w;
}

// Reads the text exactly as a rational first, so the value is rounded once, into f under mode.
IEEEFloat num(const char* text, const F& f, IEEEFloat::rounding_mode mode = 0) {
    return IEEEFloat::from_number(QNumber::from_str(text), f, mode);
}

}  // namespace

// ---- general path against swflt ---------------------------------------------------------------

namespace {

// The order matters: check treats the entries up to Div as taking two operands.
enum class GOp { Add, Sub, Mul, Div, Sqrt, Round, Convert };

// Runs the same operation twice, once in the standard representation and once with the operands
// forced into the general one, and compares the result words. W is the pattern type, uint32_t for
// binary32 and uint64_t for binary64; run feeds check, which counts mismatches in failures.
template <class W>
struct GeneralVsSoft {
    const F fmt = sizeof(W) == 4 ? B32 : B64;
    // Target of Convert: binary32 widens exactly to binary64, while binary64 narrows to binary32
    // and has to round.
    const F other = sizeof(W) == 4 ? B64 : B32;
    int failures = 0;

    static W canonical_nan() { return sizeof(W) == 4 ? W(0xff800001u) : W(0xfff0000000000001ull); }
    // Chosen by the format of the word and not by W, because a converted result is in the other
    // format.
    bool is_nan(uint64_t w, const F& f) const {
        return f == B32 ? swflt::float32_is_nan(uint32_t(w)) : swflt::float64_is_nan(w);
    }

    void check(GOp op, IEEEFloat::rounding_mode mode, W a, W b) {
        // b keeps mode 0, since a result takes its rounding mode from the left operand.
        const IEEEFloat sa = bits(a, fmt, mode), sb = bits(b, fmt);
        IEEEFloat std_r = sa, gen_r = general(sa);
        const IEEEFloat gb = general(sb);
        F result_fmt = fmt;
        switch (op) {
            case GOp::Add:
                std_r += sb, gen_r += gb;
                break;
            case GOp::Sub:
                std_r -= sb, gen_r -= gb;
                break;
            case GOp::Mul:
                std_r *= sb, gen_r *= gb;
                break;
            case GOp::Div:
                std_r /= sb, gen_r /= gb;
                break;
            case GOp::Sqrt:
                std_r.sqrt(), gen_r.sqrt();
                break;
            case GOp::Round:
                std_r = round(sa), gen_r = round(general(sa));
                break;
            case GOp::Convert:
                std_r.set_format(other), gen_r.set_format(other);
                result_fmt = other;
                break;
        }
        const uint64_t s = word(std_r), g = word(gen_r);
        uint64_t expect = s;
        // General arithmetic hands a NaN operand back unchanged (the left one first); a NaN
        // it creates is canonical like every standard result.
        const bool two_operands = op <= GOp::Div;
        // Convert is left out because a converted NaN becomes canonical in both paths, so s
        // already is the expected word.
        if (is_nan(s, result_fmt) && op != GOp::Convert) {
            if (sa.is_nan())
                expect = word(sa);
            else if (two_operands && sb.is_nan())
                expect = word(sb);
        }
        // The format is compared as well, since an equal word in another format is a different
        // number.
        if (g == expect && gen_r.get_format() == result_fmt) return;
        // Failures past the tenth are counted but not printed, so one broken rule cannot flood the
        // log.
        if (++failures <= 10)
            ADD_FAILURE() << "op " << int(op) << " mode " << mode << std::hex << " a=0x"
                          << uint64_t(a) << " b=0x" << uint64_t(b) << ": general 0x" << g
                          << ", expected 0x" << expect;
    }

    // Checks 28 * 28 = 784 boundary pairs plus the random ones, each under seven operations and
    // four modes; with 6000 random pairs that is 6784 * 28 = 189952 checks. The one-operand
    // operations ignore the second value.
    void run(int random_pairs) {
        // A fixed seed keeps failures repeatable, and adding the word size gives the two widths
        // different sequences.
        std::mt19937_64 rng(991 + sizeof(W));
        const auto edges = boundary_operands<W>();
        std::vector<std::pair<W, W>> pairs;
        for (W x : edges)
            for (W y : edges) pairs.emplace_back(x, y);
        for (int i = 0; i < random_pairs; ++i) {
            W x = pick_operand<W>(rng);
            // Odd rounds derive the second operand from the first, to reach cancellation,
            // alignment and overflow cases that independent draws would seldom hit.
            pairs.emplace_back(x, i % 2 ? pick_related<W>(rng, x) : pick_operand<W>(rng));
        }
        for (GOp op : {GOp::Add, GOp::Sub, GOp::Mul, GOp::Div, GOp::Sqrt, GOp::Round, GOp::Convert})
            for (auto mode : kModes)
                for (auto& [x, y] : pairs) check(op, mode, x, y);
        EXPECT_EQ(failures, 0);
    }
};

}  // namespace

TEST(IEEEFloatGeneralPath, Binary32MatchesSoftFloat) { GeneralVsSoft<uint32_t>().run(6000); }
TEST(IEEEFloatGeneralPath, Binary64MatchesSoftFloat) { GeneralVsSoft<uint64_t>().run(6000); }

// Holds the general representation to the standard one for comparisons, neighbour steps and
// classification, on binary32 alone.
TEST(IEEEFloatGeneralPath, ComparisonsAndStepsMatchStandard) {
    std::mt19937_64 rng(5);
    auto edges = boundary_operands<uint32_t>();
    for (int i = 0; i < 3000; ++i) edges.push_back(pick_operand<uint32_t>(rng));
    int failures = 0;
    for (uint32_t a : edges) {
        const IEEEFloat sa = bits(a, B32), ga = general(sa);
        // Two random partners and a itself, so equality and the comparison of a NaN with itself
        // are covered.
        for (uint32_t b : {edges[rng() % edges.size()], edges[rng() % edges.size()], a}) {
            const IEEEFloat sb = bits(b, B32), gb = general(sb);
            // Each relation must give the same answer in both representations. The Packed
            // comparisons order patterns, so they also tell the two zeros apart and give NaN a
            // place.
            const bool same = (sa < sb) == (ga < gb) && (sa <= sb) == (ga <= gb) &&
                              (sa == sb) == (ga == gb) && ieee_cmp(sa, sb) == ieee_cmp(ga, gb) &&
                              (IEEEFloat::Packed(&sa) < IEEEFloat::Packed(&sb)) ==
                                  (IEEEFloat::Packed(&ga) < IEEEFloat::Packed(&gb));
            if (!same && ++failures <= 10) ADD_FAILURE() << std::hex << a << " vs " << b;
        }
        for (bool up : {false, true}) {
            // A step changes its value in place, so each kind of step starts from its own copy.
            IEEEFloat s1 = sa, g1 = ga, s2 = sa, g2 = ga;
            s1.next_representable(up), g1.next_representable(up);
            s2.packed_next(up), g2.packed_next(up);
            if ((word(s1) != word(g1) || word(s2) != word(g2)) && ++failures <= 10)
                ADD_FAILURE() << "step " << up << " of " << std::hex << a;
        }
        const bool cls = sa.is_zero() == ga.is_zero() && sa.is_nan() == ga.is_nan() &&
                         sa.is_inf() == ga.is_inf() && sa.is_subnormal() == ga.is_subnormal() &&
                         sa.is_normal() == ga.is_normal() && sa.get_sign() == ga.get_sign();
        if (!cls && ++failures <= 10) ADD_FAILURE() << "classes of " << std::hex << a;
    }
    EXPECT_EQ(failures, 0);
    // swflt keeps its exception flags in a shared variable, and the work above must leave them at
    // zero.
    EXPECT_EQ(swflt::float_exception_flags, 0);
}

// ---- exhaustive tiny format against exact rounding ------------------------------------------

namespace {

// Rounds an exact rational into a format by definition: every finite magnitude of the format
// is listed, the two neighbours found, and the mode's rule applied. Independent of IEEEFloat.
struct Oracle {
    F f;
    std::vector<QNumber> mags;  // value of pattern i, for the finite non-negative patterns
    // Patterns from inf_pattern up to sign_bit are infinity and the NaNs, so a magnitude is finite
    // exactly when it is below inf_pattern.
    uint64_t inf_pattern, sign_bit;

    explicit Oracle(const F& fmt) : f(fmt) {
        // For TINY this gives bias 3, inf_pattern 7 << 4 = 112 and sign_bit 128.
        const uint64_t e = f.exp_width, s = f.mant_width, bias = (1u << (e - 1)) - 1;
        inf_pattern = ((1ull << e) - 1) << s;
        sign_bit = 1ull << (e + s);
        // Ascending patterns have ascending values, which the binary search in round relies on.
        for (uint64_t p = 0; p < inf_pattern; ++p) {
            const uint64_t E = p >> s, M = p & ((1ull << s) - 1);
            // A normal value has the hidden bit 2^s added to its fraction; a subnormal has none
            // and shares the exponent of E = 1. In TINY, pattern 0x30 has E = 3 and M = 0, giving
            // 16 * 2^-4 = 1, and pattern 1 gives 2^-6.
            const QNumber sig(static_cast<long>(E == 0 ? M : M + (1ull << s)));
            const long x = long(E == 0 ? 1 : E) - long(bias) - long(s);
            QNumber v = sig;
            for (long i = 0; i < std::abs(x); ++i) x > 0 ? v *= QNumber(2) : v /= QNumber(2);
            mags.push_back(v);
        }
    }

    // Valid for finite patterns only, since mags has no entry for infinity or NaN. Negative zero
    // comes back as plain zero, because a rational has no signed zero.
    QNumber value(uint64_t p) const {
        QNumber v = mags[p & (sign_bit - 1)];
        return (p & sign_bit) ? -v : v;
    }
    bool finite(uint64_t p) const { return (p & (sign_bit - 1)) < inf_pattern; }

    // The pattern of r rounded under mode; a zero result gets zero_sign.
    uint64_t round(const QNumber& r, IEEEFloat::rounding_mode mode, bool zero_sign) const {
        // Rounding works on the magnitude, and the sign bit is put back at the end.
        const bool neg = r.is_neg();
        const QNumber a = neg ? -r : r;
        const uint64_t sign = neg ? sign_bit : 0;
        // Toward +infinity for a positive value means away from zero in magnitude.
        const bool away = (mode == 2 && !neg) || (mode == 3 && neg);
        uint64_t p;
        const uint64_t top = inf_pattern - 1;
        if (a > mags[top]) {
            // The value one ulp above the largest finite one stands for infinity when
            // rounding to nearest (it has an even significand).
            const QNumber beyond = mags[top] + (mags[top] - mags[top - 1]);
            // For TINY the largest value is 15.5 and beyond is 16, so to nearest a magnitude of
            // 15.75 or more becomes infinity. Comparing 2a with the sum of both avoids a division.
            if (mode == 0)
                p = a * QNumber(2) >= mags[top] + beyond ? inf_pattern : top;
            else
                p = away ? inf_pattern : top;
        } else {
            // The first magnitude not below a. It exists because a is at most mags[top]. When it
            // differs from a, a is positive and mags[0] is 0, so hi is at least 1 and hi - 1 is a
            // valid index.
            size_t hi = std::lower_bound(mags.begin(), mags.end(), a) - mags.begin();
            if (mags[hi] == a) {
                p = hi;
            } else {
                const size_t lo = hi - 1;
                if (mode == 0) {
                    const QNumber dlo = a - mags[lo], dhi = mags[hi] - a;
                    // On a tie the even pattern wins: the lowest pattern bit is also the lowest
                    // significand bit, so the parity of the index is enough.
                    p = dlo < dhi ? lo : dhi < dlo ? hi : (lo % 2 == 0 ? lo : hi);
                } else {
                    p = away ? hi : lo;
                }
            }
        }
        // p is 0 for an exact zero and also for a value that underflowed. The sign then comes from
        // zero_sign and not from r, so callers must pass the right one in both cases.
        if (p == 0) return zero_sign ? sign_bit : 0;
        return p | sign;
    }
};

}  // namespace

TEST(IEEEFloatExhaustive, TinyFormatArithmeticIsCorrectlyRounded) {
    const Oracle o(TINY);
    // F(2, 2) tops out at 3.5, so it brings overflow; F(4, 3) drops one fraction bit; F(5, 10)
    // holds each finite TINY value exactly.
    const std::vector<Oracle> targets = {Oracle(F(2, 2)), Oracle(F(3, 2)), Oracle(F(4, 3)),
                                         Oracle(F(5, 10))};
    // Both signs of each magnitude: 256 patterns, of which 2 * 112 = 224 are finite.
    const uint64_t count = o.sign_bit * 2;
    int failures = 0;
    auto expect_eq = [&](uint64_t got, uint64_t want, const char* what, uint64_t a, uint64_t b,
                         unsigned mode) {
        if (got != want && ++failures <= 10)
            ADD_FAILURE() << what << " 0x" << std::hex << a << " 0x" << b << " mode " << mode
                          << ": got 0x" << got << " want 0x" << want;
    };
    for (uint64_t a = 0; a < count; ++a) {
        if (!o.finite(a)) continue;
        const QNumber va = o.value(a);
        const bool sa = (a & o.sign_bit) != 0;
        for (auto mode : kModes) {
            const IEEEFloat x = bits(a, TINY, mode);
            for (uint64_t b = 0; b < count; ++b) {
                if (!o.finite(b)) continue;
                const QNumber vb = o.value(b);
                const bool sb = (b & o.sign_bit) != 0;
                const IEEEFloat y = bits(b, TINY);
                // An exact zero sum is +0 (-0 toward -infinity) unless both operands are zeros
                // of one sign; products and quotients take the sign of the product.
                const QNumber sum = va + vb, diff = va - vb;
                const bool zeros = va.is_zero() && vb.is_zero();
                const bool sum_zero_sign = zeros && sa == sb ? sa : mode == 3;
                // Subtracting b adds its negation, so the zeros count as having one sign when sa
                // and sb differ: -0 minus +0 is -0.
                const bool diff_zero_sign = zeros && sa != sb ? sa : mode == 3;
                IEEEFloat r = x;
                r += y;
                // A non-zero sum passes its own sign, which the oracle uses only if rounding takes
                // the value to zero.
                expect_eq(word(r), o.round(sum, mode, sum.is_zero() ? sum_zero_sign : sum.is_neg()),
                          "add", a, b, mode);
                r = x;
                r -= y;
                expect_eq(word(r),
                          o.round(diff, mode, diff.is_zero() ? diff_zero_sign : diff.is_neg()),
                          "sub", a, b, mode);
                r = x;
                r *= y;
                expect_eq(word(r), o.round(va * vb, mode, sa != sb), "mul", a, b, mode);
                // An exact rational has no quotient by zero; those cases stand in ArithmeticTable.
                if (!vb.is_zero()) {
                    r = x;
                    r /= y;
                    expect_eq(word(r), o.round(va / vb, mode, sa != sb), "div", a, b, mode);
                }
            }
            // sqrt: the rounded root c of va is the one the mode picks among the neighbours
            // of the exact root, found by comparing squares.
            if (!sa && !va.is_zero()) {
                IEEEFloat r = x;
                r.sqrt();
                const uint64_t p = word(r);
                // Adjacent patterns are adjacent values. p is at least 1, because even the
                // smallest value, 1/64, has the root 1/8 and not zero.
                const QNumber c = o.value(p), lo = o.value(p - 1);
                const bool ok = [&] {
                    // An exact root is right under each mode, so no neighbour is consulted.
                    if (c * c == va) return true;
                    const QNumber hi = o.finite(p + 1) ? o.value(p + 1) : c * QNumber(2);
                    switch (mode) {
                        case 0: {
                            // The root lies strictly between the two midpoints and cannot equal
                            // one: a midpoint has six significant bits with the last set, so its
                            // square needs at least eleven, and va has at most five.
                            const QNumber mlo = (lo + c) / QNumber(2), mhi = (c + hi) / QNumber(2);
                            return mlo * mlo < va && va < mhi * mhi;
                        }
                        case 1:
                        case 3:
                            // The root is positive, so rounding down and rounding toward zero pick
                            // the same value.
                            return c * c < va && va < hi * hi;
                        default:
                            return lo * lo < va && va < c * c;
                    }
                }();
                if (!ok && ++failures <= 10)
                    ADD_FAILURE() << "sqrt 0x" << std::hex << a << " mode " << mode << " -> 0x"
                                  << p;
            }
            // Conversions: into a narrower format by definition, into a wider one exactly.
            for (const Oracle& og : targets) {
                const F& g = og.f;
                IEEEFloat r = x;
                r.set_format(g);
                // A zero keeps its sign; a non-zero value that underflows in the target takes its
                // sign from the last argument.
                const uint64_t want =
                    va.is_zero() ? (sa ? og.sign_bit : 0) : og.round(va, mode, sa);
                // The slot of the second operand carries the target format, so F(4, 3) prints as
                // 0x43.
                expect_eq(word(r), want, "convert", a, g.exp_width * 16 + g.mant_width, mode);
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// ---- from_number: rounded once, checked against the neighbours -----------------------------

namespace {

// True when x is q rounded under mode, judged exactly against both neighbours of x.
::testing::AssertionResult rounds_correctly(const IEEEFloat& x, const QNumber& q,
                                            IEEEFloat::rounding_mode mode) {
    // The verdict rests on the values next to x, found by stepping copies, and not on a second
    // rounding. It therefore depends on next_representable, which has its own checks in the
    // Neighbours test.
    IEEEFloat up = x, down = x;
    up.next_representable(true);
    down.next_representable(false);
    bool ok;
    if (x.is_nan()) {
        // A rational never rounds to NaN.
        ok = false;
    } else if (x.is_inf()) {
        // Past the largest finite value m: to nearest from m + ulp/2 on, directed modes only
        // outward.
        const IEEEFloat m = x.get_sign() ? up : down;
        // m is the finite value next to the infinity; one more step toward zero gives the spacing
        // at the top of the range, from which the half ulp follows.
        IEEEFloat before = m;
        before.next_representable(x.get_sign());
        const QNumber mv = abs(m.to_number()),
                      half_ulp = (mv - abs(before.to_number())) / QNumber(2);
        const QNumber a = abs(q);
        const bool outward = x.get_sign() ? mode == 3 : mode == 2;
        ok = (mode == 0 && a >= mv + half_ulp) || (outward && a > mv);
    } else {
        const QNumber v = x.to_number();
        // to_number throws for an infinity, so such a neighbour gets a filler 0 and a flag, and
        // the flag stands in for the comparison with it.
        const bool hi_inf = up.is_inf(), lo_inf = down.is_inf();
        const QNumber hi = hi_inf ? QNumber(0) : up.to_number();
        const QNumber lo = lo_inf ? QNumber(0) : down.to_number();
        const bool below_hi = hi_inf || q < hi, above_lo = lo_inf || lo < q;
        switch (mode) {
            case 0: {
                // Nearest, ties to the even pattern; an infinite neighbour stands one ulp out
                // (and, the largest finite pattern being odd, wins the tie).
                const QNumber gap_hi = hi_inf ? v - lo : hi - v, gap_lo = lo_inf ? hi - v : v - lo;
                // Twice the distance is compared with the whole gap on q's side. The side matters
                // at a power of two: just below 1 the gap is half the gap just above it.
                const QNumber d2 = abs(q - v) * QNumber(2), gap = q > v ? gap_hi : gap_lo;
                // A pattern is even when its lowest set bit is not bit 0.
                const bool even = x.get_bits().lowest_set_bit(0) != 0;
                ok = d2 < gap || (d2 == gap && even);
                break;
            }
            case 1:
                // Toward zero, an inexact q must lie farther from zero than v, on the same side,
                // and short of the next value outward.
                ok = q == v || (q > v ? !v.is_neg() && below_hi : !v.is_pos() && above_lo);
                break;
            case 2:
                ok = q == v || (q < v && above_lo);
                break;
            default:
                ok = q == v || (q > v && below_hi);
                break;
        }
    }
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << q << " mode " << mode << " gave " << x.to_str();
}

}  // namespace

TEST(IEEEFloatConversions, FromNumberRoundsOnce) {
    // Rounding the quotient first to an intermediate precision and then to binary32 would be
    // one unit off here.
    EXPECT_EQ(word(num("133605035/30953", B32)), 0x4586e313u);
    // The binary32 ulp here is 2^-11, and the quotient lies about 0.5013 ulp above 0x4586e312.
    // That is just past halfway, so the nearest value is the next one up.
    EXPECT_TRUE(rounds_correctly(num("133605035/30953", B32), QNumber(133605035L, 30953L), 0));

    std::mt19937_64 rng(2024);
    // F(4, 7) has a narrow exponent range, so many quotients overflow there, and F(15, 112) has
    // patterns of 128 bits.
    for (const F& f : {B32, B64, HALF, F(4, 7), F(15, 112)}) {
        for (int i = 0; i < 1500; ++i) {
            // One draw per variable keeps the sequence fixed, since C++ leaves the order of calls
            // inside most expressions open.
            const uint64_t r1 = rng(), r2 = rng(), r3 = rng(), r4 = rng(), r5 = rng();
            // A shift of 1 to 50 clears the top bit, so the value fits a long before its sign is
            // applied, and it varies the length of n.
            const long n = long(r1 >> (1 + r2 % 50)) * (r3 % 2 ? 1 : -1);
            // The | 1 keeps the denominator from being zero.
            const long d = long((r4 >> (r5 % 60)) | 1);
            const QNumber q(n, d);
            for (auto mode : kModes) {
                const IEEEFloat x = IEEEFloat::from_number(q, f, mode);
                ASSERT_TRUE(rounds_correctly(x, q, mode)) << f.exp_width << "," << f.mant_width;
                EXPECT_EQ(x.get_rounding_mode(), mode);
            }
        }
    }
}

// ---- text -------------------------------------------------------------------------------------

namespace {

// to_float_str must read back (to nearest) as the same value.
void expect_round_trip(const IEEEFloat& x) {
    const std::string text = x.to_float_str();
    const IEEEFloat back = IEEEFloat::from_number(QNumber::from_str(text), x.get_format(), 0);
    // A rational loses the sign of zero, so -0 reads back as +0 and only the class is compared.
    if (x.is_zero())
        EXPECT_TRUE(back.is_zero()) << text;
    else
        EXPECT_EQ(word(back), word(x)) << x.to_str() << " printed as " << text;
}

}  // namespace

TEST(IEEEFloatText, ShortestDecimalReadsBack) {
    // Every finite half-precision value, every power of two of binary32 and binary64.
    for (uint64_t p = 0; p < 0x10000; ++p) {
        const IEEEFloat x = bits(p, HALF);
        if (!x.is_nan() && !x.is_inf()) expect_round_trip(x);
    }
    // At a power of two the gap below can be half as wide as the gap above, so the interval of
    // decimals that read back is lopsided. e = 0 gives plain zero here.
    for (uint64_t e = 0; e < 255; ++e) expect_round_trip(bits(e << 23, B32));
    for (uint64_t e = 1; e < 2047; ++e) expect_round_trip(bits(e << 52, B64));
}

TEST(IEEEFloatText, Binary64MatchesShortestRoundTripDigits) {
    // The host's shortest round-trip digits: the same digits and decimal point, except that
    // on an exact tie between two candidates the truncated one is kept here, and a decimal
    // exactly half an ulp away (which reads back only through ties-to-even) is not accepted.
    std::mt19937_64 rng(31);
    auto edges = boundary_operands<uint64_t>();
    for (int i = 0; i < 20000; ++i) edges.push_back(pick_operand<uint64_t>(rng));
    int failures = 0;
    for (uint64_t w : edges) {
        const IEEEFloat x = bits(w, B64);
        // Zero has no leading digit to compare, and to_float_str throws for NaN and infinity.
        if (x.is_nan() || x.is_inf() || x.is_zero()) continue;
        double d;
        std::memcpy(&d, &w, 8);
        char buf[64];
        // Without a precision argument to_chars writes the fewest digits that read back to d.
        auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        const std::string sci(buf, res.ptr);
        // sci: [-]D[.DDD]e[+-]XX -> digits and decimal exponent
        const size_t epos = sci.find('e');
        // For example, 1.5e+00 becomes the digits 15 and the exponent 0.
        std::string digits;
        for (char c : sci.substr(0, epos))
            if (c >= '0' && c <= '9') digits += c;
        const int exp10 = std::stoi(sci.substr(epos + 1));
        // Ours: strip sign, point and leading zeros; find the exponent of the first digit.
        const std::string ours = x.to_float_str();
        std::string od;
        // first is the place of the first non-zero digit and point that of the decimal point, both
        // counted in digits. For 0.025 they are 2 and 1, od is 25, and the exponent is 1 - 2 - 1 =
        // -2, as in 2.5e-2.
        int point = -1, first = -1, idx = 0;
        for (char c : ours) {
            if (c == '-') continue;
            if (c == '.') {
                point = idx;
                continue;
            }
            if (first < 0 && c != '0') first = idx;
            if (first >= 0) od += c;
            ++idx;
        }
        // Without a point the number ends at idx: 100 has point 3 and first 0, so its exponent is
        // 2, and stripping the trailing zeros leaves the digit 1.
        if (point < 0) point = idx;
        while (!od.empty() && od.back() == '0') od.pop_back();
        const int ours_exp = point - first - 1;
        if (od == digits && ours_exp == exp10) continue;
        const QNumber v = x.to_number(), qo = QNumber::from_str(ours), qh = QNumber::from_str(sci);
        // Both texts have the same length and the same distance from the value, and ours is the
        // one nearer to zero.
        const bool tie_kept_truncated =
            abs(qo - v) == abs(qh - v) && abs(qo) < abs(qh) && od.size() == digits.size();
        IEEEFloat nb = x;
        // The neighbour on the side of the host's decimal gives the width of the gap which that
        // decimal lies in.
        nb.next_representable(qh > v);
        const bool host_on_boundary =
            abs(qh - v) * QNumber(2) == abs(nb.to_number() - v) && od.size() > digits.size();
        if (!tie_kept_truncated && !host_on_boundary && ++failures <= 10)
            ADD_FAILURE() << std::hex << w << std::dec << ": " << ours << " vs " << sci;
    }
    EXPECT_EQ(failures, 0);
}

TEST(IEEEFloatText, FloatStrAndStrTexts) {
    // The shortest text may lie well off the exact value: binary32 pattern 1 is 2^-149, about
    // 1.4e-45, yet 1e-45 already reads back to it.
    const struct {
        uint64_t pattern;
        F fmt;
        const char* text;
    } cases[] = {
        {0x3E99999A, B32, "0.3"},
        {0x3DCCCCCD, B32, "0.1"},
        {0x3F800000, B32, "1"},
        {0x42C80000, B32, "100"},
        {0x3FC00000, B32, "1.5"},
        {0xC0000000, B32, "-2"},
        {0x80000000, B32, "-0"},
        {0x3E721641, B32, "0.23641302"},
        {0x48DBAC25, B32, "449889.16"},
        {0x00000001, B32, "0.000000000000000000000000000000000000000000001"},
        {0x7FEFFFFFFFFFFFFFull, B64, nullptr},
        {0x3C00, HALF, "1"},
        {0x0001, HALF, "0.00000006"},
    };
    for (const auto& c : cases) {
        const std::string s = bits(c.pattern, c.fmt).to_float_str();
        // A null text marks the largest binary64 value, whose 309 digits are built below from 17
        // digits and 292 zeros.
        if (c.text)
            EXPECT_EQ(s, c.text) << std::hex << c.pattern;
        else
            EXPECT_EQ(s, "17976931348623157" + std::string(292, '0'));
    }
    EXPECT_EQ(IEEEFloat().to_float_str(), "0");

    // The text shows the format, a decimal value, then the sign, exponent and fraction bits.
    // 0x7FC00000 shows sign 1 and fraction 1 because from_bits has already made the NaN canonical.
    EXPECT_EQ(bits(0x3F800000, B32).to_str(), "[8:23]1{0_01111111_00000000000000000000000}");
    EXPECT_EQ(bits(0x80000000, B32).to_str(), "[8:23]-0{1_00000000_00000000000000000000000}");
    EXPECT_EQ(bits(0x7FC00000, B32).to_str(), "[8:23]NaN{1_11111111_00000000000000000000001}");
    EXPECT_EQ(bits(0xFF800000, B32).to_str(), "[8:23]-Inf{1_11111111_00000000000000000000000}");
    // 1.1110 in binary is 1.875, and 1.9 is close enough to read back with four fraction bits.
    EXPECT_EQ(bits(0x3E, F(3, 4)).to_str(), "[3:4]1.9{0_011_1110}");
    EXPECT_EQ(IEEEFloat().to_str(), "[0:0]+0{0}");
}

// ---- the listed edge cases, over several formats and both representations -------------------

namespace {

// A format and whether to force the general path, so the edge tests can run the standard formats
// both ways.
struct Fixture {
    F fmt;
    bool force_general;
};
const Fixture kFixtures[] = {{B32, false},  {B64, false},  {B32, true},        {B64, true},
                             {HALF, false}, {TINY, false}, {F(15, 112), false}};

// Builds the operands for one fixture. It holds a reference, so the fixture must outlive it.
struct Make {
    const Fixture& fx;
    IEEEFloat operator()(const char* q, IEEEFloat::rounding_mode m = 0) const {
        IEEEFloat x = num(q, fx.fmt, m);
        return fx.force_general ? general(x) : x;
    }
    // The sign is ignored for NaN, which self_nan gives in its canonical form.
    IEEEFloat special(int kind, bool negative) const  // 0 zero, 1 inf, 2 nan, 3 max, 4 min sub
    {
        IEEEFloat x(fx.fmt, 0);
        switch (kind) {
            case 0:
                x.self_zero(negative);
                break;
            case 1:
                x.self_inf(negative);
                break;
            case 2:
                x.self_nan();
                break;
            case 3:
                x = IEEEFloat::max_value(fx.fmt);
                x.set_sign(negative);
                break;
            default:
                // Pattern 1 is the smallest positive subnormal in each of the fixture formats.
                x = IEEEFloat::from_bits(QNumber(1), fx.fmt);
                x.set_sign(negative);
        }
        return fx.force_general ? general(x) : x;
    }
};

// Repeated doubling of a rational stays exact for the 128-bit patterns of F(15, 112), where a
// machine word would overflow.
QNumber pow2(uint64_t n) {
    QNumber p(1);
    for (uint64_t i = 0; i < n; ++i) p *= QNumber(2);
    return p;
}
QNumber sign_bit(const F& f) { return pow2(f.exp_width + f.mant_width); }
// sign 1, exponent all ones, significand 1
QNumber canonical_nan(const F& f) {
    // For binary32 this is (2^9 - 1) * 2^23 + 1 = 0xFF800001.
    return (pow2(f.exp_width + 1) - QNumber(1)) * pow2(f.mant_width) + QNumber(1);
}

}  // namespace

TEST(IEEEFloatEdges, SpecialValuesSignsAndComparisons) {
    for (const Fixture& fx : kFixtures) {
        SCOPED_TRACE(testing::Message() << fx.fmt.exp_width << "," << fx.fmt.mant_width
                                        << (fx.force_general ? " general" : ""));
        const Make mk{fx};
        const QNumber nan_bits = canonical_nan(fx.fmt);
        const IEEEFloat pz = mk.special(0, false), nz = mk.special(0, true);
        IEEEFloat nan = mk.special(2, false);
        const IEEEFloat one = mk("1"), ninf = mk.special(1, true);

        EXPECT_EQ(nan.get_bits(), nan_bits);
        EXPECT_TRUE(nan.get_sign());
        // A NaN pattern of any payload and sign reads as the canonical NaN.
        IEEEFloat other_nan = mk.special(1, false);
        other_nan.packed_next(true);  // +inf stepped up: the positive NaN with significand 1
        EXPECT_TRUE(other_nan.is_nan());
        EXPECT_FALSE(other_nan.get_sign());
        EXPECT_EQ(IEEEFloat::from_bits(other_nan.get_bits(), fx.fmt).get_bits(), nan_bits);
        // Arithmetic on it: the standard formats answer the canonical NaN, the general one
        // hands the NaN operand back unchanged.
        const QNumber passed =
            one.get_repr() == IEEEFloat::REPR_GENERAL ? other_nan.get_bits() : nan_bits;
        // The NaN is the left operand here and the right one in the subtraction, so both positions
        // are covered.
        IEEEFloat r = other_nan;
        r *= one;
        EXPECT_EQ(r.get_bits(), passed);
        r = one;
        r -= other_nan;
        EXPECT_EQ(r.get_bits(), passed);
        r = other_nan;
        r.sqrt();
        EXPECT_EQ(r.get_bits(), passed);

        EXPECT_TRUE(nz.get_sign() && nz.is_zero());
        EXPECT_EQ(pz.get_bits(), QNumber(0));
        EXPECT_EQ(nz.get_bits(), sign_bit(fx.fmt));

        IEEEFloat n2 = nan;
        // Negation leaves a NaN alone, while set_sign below does change its sign bit and keeps it
        // a NaN.
        n2.self_neg();
        EXPECT_EQ(n2.get_bits(), nan_bits);
        n2.set_sign(false);
        EXPECT_FALSE(n2.get_sign());
        EXPECT_TRUE(n2.is_nan());

        EXPECT_TRUE(nz == pz);
        EXPECT_FALSE(nz < pz);
        EXPECT_TRUE(nz <= pz);
        EXPECT_TRUE(pz <= nz);
        for (const IEEEFloat& v : {one, pz, nan}) {
            EXPECT_FALSE(nan < v || v < nan || nan <= v || v <= nan || nan == v || v == nan);
            // -2 marks an unordered pair; -1, 0 and 1 are taken by the ordinary answers.
            EXPECT_EQ(ieee_cmp(v, nan), -2);
        }
        EXPECT_EQ(ieee_cmp(ninf, one), -1);
        EXPECT_EQ(ieee_cmp(one, ninf), 1);
        EXPECT_EQ(ieee_cmp(nz, pz), 0);

        // Packed orders by pattern and not by number: -0 comes before +0, the negative NaN before
        // -infinity, and a NaN equals itself. The numeric comparisons above treat the zeros as
        // equal and NaN as unordered.
        const IEEEFloat::Packed pnan(&nan), pninf(&ninf), pnz(&nz), ppz(&pz);
        EXPECT_TRUE(pnz < ppz);
        EXPECT_FALSE(ppz < pnz);
        EXPECT_TRUE(pnan < pninf);
        EXPECT_FALSE(pnz == ppz);
        EXPECT_TRUE(pnan == IEEEFloat::Packed(&nan));

        EXPECT_TRUE(one.is_normal() && mk.special(4, false).is_subnormal());
        EXPECT_EQ(swflt::float_exception_flags, 0);
    }
}

TEST(IEEEFloatEdges, Neighbours) {
    for (const Fixture& fx : kFixtures) {
        SCOPED_TRACE(testing::Message() << fx.fmt.exp_width << "," << fx.fmt.mant_width
                                        << (fx.force_general ? " general" : ""));
        const Make mk{fx};
        const auto same = [](const IEEEFloat& a, const IEEEFloat& b) {
            return a.get_bits() == b.get_bits();
        };
        // One step and its expected end. next_representable moves through numbers and takes the
        // two zeros as one point, so -0 up is the smallest subnormal; packed_next moves through
        // patterns and stops at each zero, so -0 up is +0.
        struct Step {
            int from_kind;  // as Make::special; 5 = the value 1
            bool from_neg, up, packed;
            int to_kind;
            bool to_neg;
        };
        const Step steps[] = {
            {0, true, true, false, 4, false},    // -0 up: +min subnormal
            {0, false, false, false, 4, true},   // +0 down: -min subnormal
            {3, false, true, false, 1, false},   // max up: +inf
            {1, false, true, false, 1, false},   // +inf up stays
            {1, false, false, false, 3, false},  // +inf down: max
            {1, true, true, false, 3, true},     // -inf up: -max
            {4, false, false, false, 0, false},  // +min subnormal down: +0
            {4, true, true, false, 0, true},     // -min subnormal up: -0
            {4, false, false, true, 0, false},   // packed: +min subnormal down: +0
            {0, false, false, true, 0, true},    // packed: +0 down: -0
            {0, true, true, true, 0, false},     // packed: -0 up: +0
            {0, true, false, true, 4, true},     // packed: -0 down: -min subnormal
            {1, true, false, true, 2, true},     // packed: -inf down: the canonical NaN
            {2, true, true, true, 1, true},      // packed: canonical NaN up: -inf
        };
        for (const Step& s : steps) {
            IEEEFloat x = mk.special(s.from_kind, s.from_neg);
            // Mode 2 differs from the default 0, so a step that reset the mode would be caught
            // below.
            x.set_rounding_mode(2);
            s.packed ? x.packed_next(s.up) : x.next_representable(s.up);
            EXPECT_TRUE(same(x, mk.special(s.to_kind, s.to_neg)))
                << s.from_kind << s.from_neg << s.up << s.packed << " gave " << x.to_str();
            EXPECT_EQ(x.get_rounding_mode(), 2u);
        }
        IEEEFloat nan = mk.special(2, false);
        nan.next_representable(true);
        EXPECT_TRUE(nan.is_nan());

        const IEEEFloat mx = IEEEFloat::max_value(fx.fmt),
                        ms = IEEEFloat::max_subnormal_value(fx.fmt);
        EXPECT_EQ(mx.get_rounding_mode(), 0u);
        EXPECT_EQ(ms.get_rounding_mode(), 0u);
        IEEEFloat next = ms;
        next.next_representable(true);
        EXPECT_TRUE(next.is_normal());
        // Adding 1 to a fraction of all ones carries into the exponent, so the largest subnormal
        // is followed directly by the smallest normal value.
        EXPECT_EQ(next.get_bits(), ms.get_bits() + QNumber(1));
    }
    EXPECT_EQ(word(IEEEFloat::max_value(B32)), 0x7F7FFFFFu);
    EXPECT_EQ(word(IEEEFloat::max_subnormal_value(B32)), 0x007FFFFFu);
    // Positive NaN patterns with different payloads come back with sign 1 and significand 1.
    EXPECT_EQ(word(IEEEFloat::from_bits(QNumber(0x7C01), HALF)), 0xFC01u);
    EXPECT_EQ(word(IEEEFloat::from_bits(QNumber(0x7F800002), B32)), 0xFF800001u);
    EXPECT_EQ(IEEEFloat::from_bits(QNumber(0x7FF8000000000000L), B64).get_bits(),
              QNumber(0xFFF0000000000001ul));
}

TEST(IEEEFloatEdges, ArithmeticTable) {
    // Each row: op, a, b, mode, expected (decimal, or "nan", "inf", "-inf", "-0", "max", "-max").
    const struct Row {
        // s takes the square root and r rounds to an integral value; both leave b unused.
        char op;
        const char* a;
        const char* b;
        IEEEFloat::rounding_mode mode;
        const char* want;
    } rows[] = {
        {'+', "1", "0", 0, "1"},           {'+', "inf", "-inf", 0, "nan"},
        {'-', "inf", "inf", 0, "nan"},     {'*', "0", "-inf", 0, "nan"},
        {'/', "1", "-0", 0, "-inf"},       {'/', "-1", "inf", 0, "-0"},
        {'/', "0", "0", 0, "nan"},         {'/', "inf", "inf", 0, "nan"},
        {'/', "inf", "-0", 0, "-inf"},     {'+', "0", "-0", 0, "0"},
        {'+', "0", "-0", 1, "0"},          {'+', "0", "-0", 2, "0"},
        {'+', "0", "-0", 3, "-0"},         {'+', "-0", "-0", 0, "-0"},
        {'-', "3/2", "3/2", 0, "0"},       {'-', "3/2", "3/2", 3, "-0"},
        {'+', "max", "max", 0, "inf"},     {'+', "max", "max", 2, "inf"},
        {'+', "max", "max", 1, "max"},     {'+', "max", "max", 3, "max"},
        {'+', "-max", "-max", 0, "-inf"},  {'+', "-max", "-max", 3, "-inf"},
        {'+', "-max", "-max", 2, "-max"},  {'/', "minsub", "2", 0, "0"},
        {'/', "minsub", "2", 2, "minsub"}, {'/', "-minsub", "2", 3, "-minsub"},
        {'s', "-0", "", 0, "-0"},          {'s', "-1", "", 0, "nan"},
        {'s', "-inf", "", 0, "nan"},       {'s', "inf", "", 0, "inf"},
        {'s', "1/4", "", 0, "1/2"},        {'s', "4", "", 0, "2"},
        {'*', "3", "-1/2", 0, "-3/2"},     {'r', "5/2", "", 0, "2"},
        {'r', "5/2", "", 2, "3"},          {'r', "7/2", "", 0, "4"},
        {'r', "-2/5", "", 0, "-0"},        {'r', "-2/5", "", 1, "-0"},
        {'r', "-3/2", "", 3, "-2"},
    };
    for (const Fixture& fx : kFixtures) {
        const Make mk{fx};
        auto value = [&](const char* t, IEEEFloat::rounding_mode m) {
            const std::string s = t;
            // The minus is stripped only from names such as -inf and -max. In -3/2 a digit
            // follows, so the number parser gets the sign as well, and -0 is made separately
            // because a rational has no negative zero.
            const bool neg = s[0] == '-' && s != "-0" && !isdigit(s[1]);
            const std::string body = neg ? s.substr(1) : s;
            IEEEFloat v(fx.fmt, 0);
            if (s == "-0")
                v = mk.special(0, true);
            else if (body == "inf")
                v = mk.special(1, neg);
            else if (body == "nan")
                v = mk.special(2, false);
            else if (body == "max")
                v = mk.special(3, neg);
            else if (body == "minsub")
                v = mk.special(4, neg);
            else
                v = mk(t);
            v.set_rounding_mode(m);
            return v;
        };
        for (const Row& r : rows) {
            IEEEFloat a = value(r.a, r.mode);
            switch (r.op) {
                case '+':
                    // The right operand has mode 0, so the directed rows pass only if the left
                    // operand's mode governs the result.
                    a += value(r.b, 0);
                    break;
                case '-':
                    a -= value(r.b, 0);
                    break;
                case '*':
                    a *= value(r.b, 0);
                    break;
                case '/':
                    a /= value(r.b, 0);
                    break;
                case 's':
                    a.sqrt();
                    break;
                case 'r':
                    a = round(a);
                    break;
            }
            const IEEEFloat want = value(r.want, r.mode);
            EXPECT_EQ(a.get_bits(), want.get_bits())
                << fx.fmt.exp_width << "," << fx.fmt.mant_width << (fx.force_general ? "g " : " ")
                << r.a << " " << r.op << " " << r.b << " mode " << r.mode << ": " << a.to_str();
            EXPECT_EQ(a.get_rounding_mode(), r.mode);
        }
    }
    EXPECT_EQ(swflt::float_exception_flags, 0);
}

TEST(IEEEFloatEdges, RoundingInHalfPrecisionAndConversions) {
    // 16777217 is 2^24 + 1, halfway between two binary32 values: to nearest it falls to the even
    // 2^24, toward +infinity it rises to 2^24 + 2. In F(3, 1) the values around 2/3 are 1/2 and
    // 3/4, and 3/4 is nearer.
    const struct {
        const char* q;
        F fmt;
        IEEEFloat::rounding_mode mode;
        uint64_t pattern;
    } rows[] = {
        {"2049/2048", HALF, 0, 0x3C00},  // 1 + 2^-11: a tie, to even
        {"2049/2048", HALF, 2, 0x3C01},
        {"2049/2048", HALF, 1, 0x3C00},
        {"-2049/2048", HALF, 3, 0xBC01},
        {"1/3", B32, 0, 0x3EAAAAAB},
        {"-1/3", B32, 2, 0xBEAAAAAA},
        {"-1/3", B32, 3, 0xBEAAAAAB},
        {"16777217", B32, 0, 0x4B800000},
        {"16777217", B32, 2, 0x4B800001},
        {"0", B32, 3, 0},
        {"2/3", F(3, 1), 0, 0x05},  // 3/4
        {"1/3", F(3, 1), 0, 0x03},  // 3/8
    };
    for (const auto& r : rows) EXPECT_EQ(word(num(r.q, r.fmt, r.mode)), r.pattern) << r.q;

    IEEEFloat two_thirds = num("2", F(3, 1)), three = num("3", F(3, 1));
    two_thirds /= three;  // with one stored bit the quotient still needs its round bit
    EXPECT_EQ(two_thirds.to_number(), QNumber(3L, 4L));

    // binary64 1 + 2^-52 into binary32; a negative value rounds toward zero under mode 2.
    for (bool force : {false, true}) {
        IEEEFloat a = bits(0x3FF0000000000001ull, B64, 0), b = bits(0x3FF0000000000001ull, B64, 2);
        IEEEFloat c = bits(0xBFF0000000000001ull, B64, 2);
        if (force) a = general(a), b = general(b), c = general(c);
        a.set_format(B32), b.set_format(B32), c.set_format(HALF);
        // The excess of 2^-52 is far below the binary32 ulp of 2^-23, so to nearest it vanishes
        // and toward +infinity it costs a whole ulp.
        EXPECT_EQ(word(a), 0x3F800000u);
        EXPECT_EQ(word(b), 0x3F800001u);
        EXPECT_EQ(word(c), 0xBC00u);
        // The representation follows the target format, also for a value that was forced into the
        // general one.
        EXPECT_EQ(a.get_repr(), IEEEFloat::REPR_BINARY32);
        EXPECT_EQ(c.get_repr(), IEEEFloat::REPR_GENERAL);
    }
    IEEEFloat h = bits(0x7E00, HALF);  // a NaN converts to the canonical NaN
    h.set_format(B32);
    EXPECT_EQ(word(h), 0xFF800001u);
    EXPECT_EQ(h.get_repr(), IEEEFloat::REPR_BINARY32);
}

TEST(IEEEFloatConversions, ToNumberAndToInteger) {
    // The significand 0x99999A is 10066330, scaled by 2^-25; halving both parts gives 5033165 /
    // 2^24.
    EXPECT_EQ(bits(0x3E99999A, B32).to_number(), QNumber(5033165L, 1L << 24));
    EXPECT_EQ(bits(0x80000000, B32).to_number(), QNumber(0));
    EXPECT_EQ(bits(0x7F7FFFFF, B32).to_number(),
              QNumber::from_str("340282346638528859811704183484516925440"));

    // A width w of 0 asks for the whole integer. Otherwise the magnitude is reduced modulo 2^w and
    // keeps its sign: -300 at 8 bits gives -44, and 200 stays 200 instead of turning negative.
    // Mode 7 is none of the four modes and truncates here, so -2.9 gives -2.
    const struct {
        const char* q;
        IEEEFloat::rounding_mode mode;
        unsigned long w;
        long want;
    } rows[] = {
        {"5/2", 0, 0, 2},   {"7/2", 0, 0, 4},     {"-5/2", 0, 0, -2},   {"-5/2", 2, 0, -2},
        {"21/10", 2, 0, 3}, {"-21/10", 3, 0, -3}, {"-29/10", 1, 0, -2}, {"-29/10", 7, 0, -2},
        {"11/4", 0, 0, 3},  {"1/4", 0, 0, 0},     {"1/4", 2, 0, 1},     {"-1/4", 3, 0, -1},
        {"300", 0, 8, 44},  {"-300", 2, 8, -44},  {"200", 1, 8, 200},   {"256", 0, 8, 0},
        {"4096", 0, 4, 0},  {"-3/2", 0, 1, 0},
    };
    for (const F& f : {B32, B64, HALF, F(15, 112)}) {
        for (const auto& r : rows) {
            IEEEFloat x = num(r.q, f);
            x.set_rounding_mode(r.mode);
            EXPECT_EQ(x.to_integer(r.w), QNumber(r.want)) << r.q << " mode " << r.mode;
        }
        // Unlike to_number, to_integer answers 0 for infinity and NaN instead of throwing.
        IEEEFloat x(f, 0);
        x.self_inf(true);
        EXPECT_EQ(x.to_integer(0), QNumber(0));
        x.self_nan();
        EXPECT_EQ(x.to_integer(3), QNumber(0));
    }
}

TEST(IEEEFloatErrors, MessagesAndNoChangeOnFailure) {
    // Returns the error text, or a fixed string when nothing was thrown, so a missing error shows
    // as a plain text mismatch.
    auto message = [](auto f) -> std::string {
        try {
            f();
        } catch (const IEEEFloat::error& e) {
            return e.what();
        }
        return "(no error)";
    };
    IEEEFloat nan(B32, 0), inf(HALF, 0);
    nan.self_nan();
    inf.self_inf(false);
    EXPECT_EQ(message([&] { nan.to_number(); }), "can't convert NaN to a Number");
    EXPECT_EQ(message([&] { inf.to_number(); }), "can't convert infinity to a Number");
    EXPECT_EQ(message([&] { nan.to_float_str(); }), "can't convert NaN to float str");
    EXPECT_EQ(message([&] { inf.to_float_str(); }), "can't convert Infinity to float str");
    EXPECT_EQ(message([&] { IEEEFloat::from_number(QNumber(1L, 3L), HALF, 9); }),
              "bad rounding mode: 9");
    // An exact result never looks at the mode.
    EXPECT_EQ(word(IEEEFloat::from_number(QNumber(3L, 4L), HALF, 9)), 0x3A00u);
    // Values whose exact expansion would be astronomically long.
    const IEEEFloat huge = IEEEFloat::max_value(F(40, 3));
    // The binary exponent of huge is 2^39 - 1, so writing the integer out would take about 2^39
    // bits, or 64 GiB.
    EXPECT_EQ(message([&] { huge.to_number(); }), "reached limit on float precision");
    EXPECT_EQ(message([&] { huge.to_float_str(); }), "reached limit on float precision");
    EXPECT_EQ(message([&] { huge.to_integer(0); }), "reached limit on float precision");
    // The value is a multiple of 2^64, so its low 64 bits are zero and no expansion is needed.
    EXPECT_EQ(huge.to_integer(64), QNumber(0));
    // to_str does not throw here; it puts a question mark in place of the decimal.
    EXPECT_EQ(huge.to_str().substr(0, 7), "[40:3]?");

    // A failing conversion or operation leaves the value as it was.
    IEEEFloat x = num("1/3", F(6, 20));
    // Mode 5 is none of the four modes. Both operations below have an inexact result, so they have
    // to look at it.
    x.set_rounding_mode(5);
    const QNumber before = x.get_bits();
    EXPECT_EQ(message([&] { x.set_format(HALF); }), "bad rounding mode: 5");
    EXPECT_EQ(x.get_format(), F(6, 20));
    EXPECT_EQ(x.get_bits(), before);
    EXPECT_EQ(message([&] { x *= num("1/3", F(6, 20)); }), "bad rounding mode: 5");
    EXPECT_EQ(x.get_bits(), before);
    // Standard formats take an unknown mode to swflt, which rounds magnitudes up.
    IEEEFloat y = num("1", B32);
    y.set_rounding_mode(5);
    y += bits(0x33800000, B32);  // 2^-24
    // 1 + 2^-24 is a tie that rounding to nearest would take back to 1, so this word shows the
    // upward rounding.
    EXPECT_EQ(word(y), 0x3F800001u);
}

TEST(IEEEFloatWideExponents, FarApartOperandsStayCheap) {
    // Exponent ranges of 2^39 and beyond 2^63: sums of far-apart operands and values near the
    // subnormal range round from a sticky bit instead of exact alignment.
    for (const F& f : {F(40, 10), F(70, 5)}) {
        // tiny is the smallest subnormal, so far below 1 that aligning the two exactly would need
        // a shift of about 2^39 or 2^69 bits.
        const IEEEFloat one = num("1", f), tiny = IEEEFloat::from_bits(QNumber(1), f);
        for (auto mode : kModes) {
            IEEEFloat a = one;
            a.set_rounding_mode(mode);
            a += tiny;
            IEEEFloat want = one;
            // 1 plus a trace rounds back to 1 except toward +infinity.
            if (mode == 2) want.next_representable(true);
            EXPECT_EQ(a.get_bits(), want.get_bits()) << f.exp_width << " mode " << mode;
            a = one;
            a.set_rounding_mode(mode);
            a -= tiny;
            want = one;
            // 1 minus a trace lies below 1, so rounding toward zero and toward -infinity both take
            // the next value down.
            if (mode == 1 || mode == 3) want.next_representable(false);
            EXPECT_EQ(a.get_bits(), want.get_bits()) << f.exp_width << " mode " << mode;
        }
        IEEEFloat t = tiny;
        t /= num("3", f);
        // A third of the smallest subnormal is less than half of it, so to nearest it becomes
        // zero.
        EXPECT_TRUE(t.is_zero());
        t = tiny;
        // The two extreme exponents nearly cancel: the product is about 2^(2 - mant_width), an
        // ordinary number.
        t *= IEEEFloat::max_value(f);
        EXPECT_FALSE(t.is_inf());
        IEEEFloat m = IEEEFloat::max_value(f);
        EXPECT_EQ(round(m).get_bits(), m.get_bits());  // integral already: no expansion
        m *= m;
        EXPECT_TRUE(m.is_inf());
        IEEEFloat s = tiny;
        s.sqrt();
        // The root halves the exponent, which brings it well inside the normal range.
        EXPECT_TRUE(s.is_normal());
        // For a value this ordinary the digits depend on the fraction width alone, so 15 exponent
        // bits must give the same text.
        EXPECT_EQ(num("3/7", f).to_float_str(), num("3/7", F(15, f.mant_width)).to_float_str());
    }
}

TEST(IEEEFloatValue, CopiesOwnTheirPatterns) {
    IEEEFloat a = num("3/2", HALF, 2);
    IEEEFloat b = a;
    // b must have its own pattern, so adding to it leaves a at 3/2. It also keeps the mode 2 it
    // copied from a.
    b += num("1", HALF);
    EXPECT_EQ(a.to_number(), QNumber(3L, 2L));
    EXPECT_EQ(b.to_number(), QNumber(5L, 2L));
    EXPECT_EQ(b.get_rounding_mode(), 2u);
    a = a;
    EXPECT_EQ(a.to_number(), QNumber(3L, 2L));
    a = bits(0x3F800000, B32);  // general -> standard representation
    EXPECT_EQ(a.get_repr(), IEEEFloat::REPR_BINARY32);
    b = a;
    // The reverse change, from a standard format to a 128-bit pattern, which is then moved out.
    a = num("1/4", F(15, 112));
    IEEEFloat moved = std::move(a);
    EXPECT_EQ(moved.to_number(), QNumber(1L, 4L));
    std::vector<IEEEFloat> v(40, moved);
    // Growing the vector may relocate its elements, so an old element and the new one are both
    // read afterwards.
    v.push_back(b);
    EXPECT_EQ(v[39].to_number(), QNumber(1L, 4L));
    EXPECT_EQ(v[40].to_number(), QNumber(1));

    const IEEEFloat empty;
    EXPECT_EQ(empty.get_format(), F(0, 0));
    EXPECT_TRUE(empty.is_zero() && !empty.get_sign());
    EXPECT_EQ(IEEEFloat(B64, 7).get_rounding_mode(), 7u);
    // The mode is held in 30 bits, so an argument of all ones comes back as 2^30 - 1.
    EXPECT_EQ(IEEEFloat(B64, 0xFFFFFFFF).get_rounding_mode(), (1u << 30) - 1);
    EXPECT_EQ(IEEEFloat(HALF, 0).get_repr(), IEEEFloat::REPR_GENERAL);
    EXPECT_EQ(Hasher<F>()(B64), (11ull << 32) | 52);
    EXPECT_EQ(B64.bias(), QNumber(1023));
    EXPECT_EQ(B64.max_exponent(), QNumber(2047));
    EXPECT_EQ(HALF.max_mantissa(), QNumber(1023));
    // 2^69 - 1, more than a 64-bit word can hold, hence the rational result.
    EXPECT_EQ(F(70, 5).bias(), QNumber::from_str("590295810358705651711"));
}

// The machine-word pattern of the standard formats agrees with get_bits and from_bits, also
// for binary64 patterns of 2^63 and more; a NaN word reads back as the canonical NaN.
TEST(IEEEFloatWords, WordMatchesBits) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000; ++i) {
        // Alternates the two standard formats; about half of the random binary64 words have bit 63
        // set.
        const bool wide = i % 2;
        const IEEEFloat::format f = wide ? IEEEFloat::format(11, 52) : IEEEFloat::format(8, 23);
        const uint64_t w = wide ? rng() : (rng() & 0xffffffffu);
        IEEEFloat v(f, 0);
        v.set_word(w);
        const IEEEFloat b = IEEEFloat::from_bits(v.get_bits(), f);
        EXPECT_EQ(b.get_word(), v.get_word());
        // A number's word survives unchanged, but a NaN's payload need not, so a NaN is compared
        // with what from_bits makes of the same pattern.
        if (!v.is_nan()) EXPECT_EQ(v.get_word(), w);
        if (v.is_nan()) EXPECT_EQ(v.get_word(), IEEEFloat::from_bits(QNumber(w), f).get_word());
    }
}
