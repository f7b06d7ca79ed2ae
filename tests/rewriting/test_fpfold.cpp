/*
 * Checks the constant folding of floating-point operations and of conversions between floats,
 * bit-vectors and integers. The first tests use tables of chosen operands, built into terms
 * through the dispatch helpers of FpFold. FpHost then runs large sets of float and double operands
 * through the host's arithmetic in four rounding modes and compares with the folds. Host values
 * reach the term side through hnum, which gives all NaNs one numeral, so results can be compared
 * by pointer. The host's rounding mode is global state: it is changed just around the host
 * computations and set back before terms are built.
 */
#include <gmp.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fixture.h"
#include "numbers/float_operands.h"
#include "numbers/host_float.h"
#include "rewriting/termsimplifications.h"

namespace tarn {
namespace {

using testing_rw::Simp;
using T = SymbolTag;

struct FpFold : Simp {
    Type const* f32 = tm.get_fp_type(8, 23);
    Type const* f64 = tm.get_fp_type(11, 52);
    Type const* rmt = tm.get_fprounding_type();
    Term_ const* rne = tm.make_fprounding_even();
    Term_ const* rtz = tm.make_fprounding_zero();
    Term_ const* rtp = tm.make_fprounding_plus_inf();
    Term_ const* rtn = tm.make_fprounding_minus_inf();
    // The NaN numeral expected from the folds: sign 1, eight exponent bits of ones and significand
    // 1, which is the same pattern that hnum builds for float.
    Term_ const* nan = tm.make_fp_bits_number(QNumber(0xff800001L), 8, 23);

    // Goes through the bit pattern, so the sign of a zero survives: -0.0f becomes 0x80000000 and
    // gives a different numeral from 0.0f.
    Term_ const* fl(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return tm.make_fp_bits_number(QNumber(static_cast<unsigned long>(bits)), 8, 23);
    }
    Term_ const* dbl(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return tm.make_fp_bits_number(QNumber(static_cast<unsigned long>(bits)), 11, 52);
    }
    Term_ const* bvn(long v, std::uint64_t w) { return tm.make_bv_number(QNumber(v), w); }
    // Rounded operation (y null for the one-operand ones).
    Term_ const* rounded(SymbolTag::tag tag, Term_ const* rm, Term_ const* x,
                         Term_ const* y = nullptr) {
        // The square root and the rounding to an integer ignore y. An unknown tag records a test
        // failure and returns x, so the caller still has a term to work with.
        switch (tag) {
            case T::FP_ADD:
                return tm.make_fp_add(rm, x, y);
            case T::FP_SUB:
                return tm.make_fp_sub(rm, x, y);
            case T::FP_MUL:
                return tm.make_fp_mul(rm, x, y);
            case T::FP_DIV:
                return tm.make_fp_div(rm, x, y);
            case T::FP_SQRT:
                return tm.make_fp_sqrt(rm, x);
            case T::FP_ROUND_TO_INT:
                return tm.make_fp_round_to_int(rm, x);
            default:
                ADD_FAILURE() << SymbolTag::to_str(tag);
                return x;
        }
    }
    // Operation without a rounding mode (y null for the one-operand ones).
    Term_ const* op(SymbolTag::tag tag, Term_ const* x, Term_ const* y = nullptr) {
        using Bin = Term_ const* (TermManager::*)(Term_ const*, Term_ const*);
        using Un = Term_ const* (TermManager::*)(Term_ const*);
        // In each row one of the two pointers is null, and that tells the lookup below how many
        // operands the operation takes.
        struct Maker {
            SymbolTag::tag tag;
            Bin bin;
            Un un;
        };
        static const Maker makers[] = {
            {T::FP_EQ, &TermManager::make_fp_equal, nullptr},
            {T::FP_LT, &TermManager::make_fp_lt, nullptr},
            {T::FP_LE, &TermManager::make_fp_le, nullptr},
            {T::FP_MIN, &TermManager::make_fp_min, nullptr},
            {T::FP_MAX, &TermManager::make_fp_max, nullptr},
            {T::FP_NEG, nullptr, &TermManager::make_fp_neg},
            {T::FP_ABS, nullptr, &TermManager::make_fp_abs},
            {T::FP_ISNAN, nullptr, &TermManager::make_fp_isnan},
            {T::FP_ISINF, nullptr, &TermManager::make_fp_isinf},
            {T::FP_ISZERO, nullptr, &TermManager::make_fp_iszero},
            {T::FP_ISSUBNORMAL, nullptr, &TermManager::make_fp_issubnormal},
            {T::FP_ISNORMAL, nullptr, &TermManager::make_fp_isnormal},
            {T::FP_ISNEG, nullptr, &TermManager::make_fp_isneg},
            {T::FP_ISPOS, nullptr, &TermManager::make_fp_ispos},
        };
        for (const Maker& m : makers) {
            if (m.tag == tag) {
                // A row with a binary maker uses both operands, so y must be given for it; a unary
                // one ignores y.
                return m.bin ? (tm.*m.bin)(x, y) : (tm.*m.un)(x);
            }
        }
        ADD_FAILURE() << SymbolTag::to_str(tag);
        return x;
    }
    // Conversion of x to the sort `to` (rm null for those without a rounding mode).
    Term_ const* conv(SymbolTag::tag tag, Type const* to, Term_ const* x, Term_ const* rm) {
        // Both queries run whatever the target sort is: the width is filled in for a bit-vector
        // sort, exponent and significand sizes for a float sort. The conversions to integers use
        // none of them.
        std::uint64_t w = 0, e = 0, m = 0;
        tm.is_bv_type(to, &w);
        tm.is_fp_type(to, &e, &m);
        switch (tag) {
            case T::FP_CAST:
                return tm.make_fp_cast(e, m, rm, x);
            case T::FP_TO_SBV:
                return tm.make_fp_to_sbv(w, rm, x);
            case T::FP_TO_UBV:
                return tm.make_fp_to_ubv(w, rm, x);
            case T::FP_FROM_SBV:
                return tm.make_fp_from_sbv(e, m, rm, x);
            case T::FP_FROM_UBV:
                return tm.make_fp_from_ubv(e, m, rm, x);
            case T::FP_AS_IEEEBV:
                return tm.make_fp_as_ieeebv(x);
            case T::FP_FROM_IEEEBV:
                return tm.make_fp_from_ieeebv(e, m, x);
            case T::INT_FROM_SBV:
                return tm.make_int_from_sbv(x);
            case T::INT_FROM_UBV:
                return tm.make_int_from_ubv(x);
            case T::INT_TO_BV:
                return tm.make_int_to_bv(w, x);
            default:
                ADD_FAILURE() << SymbolTag::to_str(tag);
                return x;
        }
    }
    // A numeral has no children, whereas an operation left in place keeps its operands. This tells
    // the two apart for operations applied to numerals.
    bool folded(Term_ const* t) { return t->get_arity() == 0; }
};

TEST_F(FpFold, ArithmeticRoundingAndSpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Term_ const* got;
        Term_ const* want;
    };
    // The sum of +0 and -0 is +0 except when rounding towards minus infinity. 1/3 lies just below
    // its nearest float, so rounding towards zero gives the neighbour one step nearer to zero. 2.5
    // is a tie: to even it gives 2, upwards 3. Rounding -0.3 to an integer keeps the sign and
    // gives -0. A single NaN operand of min or max yields the other operand.
    const Case cases[] = {
        {rounded(T::FP_ADD, rne, fl(1.5f), fl(2.25f)), fl(3.75f)},
        {rounded(T::FP_ADD, rne, fl(0.0f), fl(-0.0f)), fl(0.0f)},
        {rounded(T::FP_ADD, rtz, fl(0.0f), fl(-0.0f)), fl(0.0f)},
        {rounded(T::FP_ADD, rtp, fl(0.0f), fl(-0.0f)), fl(0.0f)},
        {rounded(T::FP_ADD, rtn, fl(0.0f), fl(-0.0f)), fl(-0.0f)},
        {rounded(T::FP_SUB, rne, fl(1.0f), fl(3.0f)), fl(-2.0f)},
        {rounded(T::FP_MUL, rne, fl(1.5f), fl(-4.0f)), fl(-6.0f)},
        {rounded(T::FP_DIV, rne, fl(1.0f), fl(0.0f)), fl(inf)},
        {rounded(T::FP_DIV, rne, fl(0.0f), fl(0.0f)), nan},
        {rounded(T::FP_SQRT, rne, fl(-1.0f)), nan},
        {rounded(T::FP_SQRT, rne, fl(-0.0f)), fl(-0.0f)},
        {rounded(T::FP_SQRT, rne, fl(2.25f)), fl(1.5f)},
        {rounded(T::FP_DIV, rtz, fl(1.0f), fl(3.0f)), fl(std::nextafter(1.0f / 3.0f, 0.0f))},
        {rounded(T::FP_ROUND_TO_INT, rtz, fl(-0.3f)), fl(-0.0f)},
        {rounded(T::FP_ROUND_TO_INT, rne, fl(2.5f)), fl(2.0f)},
        {rounded(T::FP_ROUND_TO_INT, rtp, fl(2.5f)), fl(3.0f)},
        {op(T::FP_NEG, fl(0.0f)), fl(-0.0f)},
        {op(T::FP_NEG, nan), nan},
        {op(T::FP_ABS, nan), nan},
        {op(T::FP_ABS, fl(-2.0f)), fl(2.0f)},
        {op(T::FP_MIN, nan, fl(1.0f)), fl(1.0f)},
        {op(T::FP_MAX, fl(1.0f), nan), fl(1.0f)},
        {op(T::FP_MIN, fl(-0.0f), fl(-0.0f)), fl(-0.0f)},
        {op(T::FP_MIN, fl(2.0f), fl(1.0f)), fl(1.0f)},
        {op(T::FP_MAX, fl(2.0f), fl(1.0f)), fl(2.0f)},
        {op(T::FP_MAX, fl(-inf), fl(-1.0f)), fl(-1.0f)},
    };
    for (std::size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        EXPECT_EQ(cases[k].want, cases[k].got) << "case " << k << ": " << cases[k].got->to_str();
    }
    // For zeros of opposite sign either zero is an allowed result of min and max, so the fold must
    // not pick one, whichever operand comes first.
    for (SymbolTag::tag tag : {T::FP_MIN, T::FP_MAX}) {
        EXPECT_FALSE(folded(op(tag, fl(0.0f), fl(-0.0f))));
        EXPECT_FALSE(folded(op(tag, fl(-0.0f), fl(0.0f))));
    }
}

TEST_F(FpFold, OrderCastsComparisonsAndClasses) {
    Term_ const* x = var("x", f32);
    Term_ const* y = var("y", f32);
    Term_ const* m = var("m", rmt);
    // The sum 3 is exact in all modes, but a variable rounding mode still prevents the fold.
    EXPECT_FALSE(folded(rounded(T::FP_ADD, m, fl(1.0f), fl(2.0f))));
    // Addition, multiplication and fp.eq do not depend on the operand order, so both orders must
    // give one term. Subtraction and less-than keep the order in which they were written.
    EXPECT_EQ(rounded(T::FP_ADD, rne, x, y), rounded(T::FP_ADD, rne, y, x));
    EXPECT_EQ(rounded(T::FP_MUL, m, x, y), rounded(T::FP_MUL, m, y, x));
    EXPECT_NE(rounded(T::FP_SUB, rne, x, y), rounded(T::FP_SUB, rne, y, x));
    EXPECT_EQ(op(T::FP_EQ, x, y), op(T::FP_EQ, y, x));
    EXPECT_EQ(y, op(T::FP_LT, y, x)->get_child(0));

    // Same-format casts return the operand; others round in the mode.
    EXPECT_EQ(x, conv(T::FP_CAST, f32, x, m));
    Term_ const* third = dbl(1.0 / 3.0);
    Term_ const* down = conv(T::FP_CAST, f32, third, rtz);
    Term_ const* up = conv(T::FP_CAST, f32, third, rtp);
    // The double nearest to 1/3 lies between two adjacent floats. The upper one is the float
    // nearest to 1/3, the expected value of up, and the lower one is its neighbour towards zero.
    EXPECT_EQ(fl(std::nextafter(1.0f / 3.0f, 0.0f)), down);
    EXPECT_EQ(fl(1.0f / 3.0f), up);
    EXPECT_EQ(dbl(0.5), conv(T::FP_CAST, f64, fl(0.5f), rne));
    // 0.5 converts exactly in any mode, yet the cast stays because the mode is a variable.
    EXPECT_FALSE(folded(conv(T::FP_CAST, f64, fl(0.5f), m)));

    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Pred {
        SymbolTag::tag tag;
        Term_ const* x;
        Term_ const* y;
        bool holds;
    };
    // NaN is not equal even to itself, while the two zeros are equal and neither is less than the
    // other. The sign predicates look at the sign bit, so -0 is negative, but NaN is neither
    // negative nor positive although its numeral has that bit set.
    const Pred preds[] = {
        {T::FP_EQ, nan, nan, false},
        {T::FP_EQ, fl(0.0f), fl(-0.0f), true},
        {T::FP_LE, fl(-0.0f), fl(0.0f), true},
        {T::FP_LT, fl(-0.0f), fl(0.0f), false},
        {T::FP_LT, fl(1.0f), fl(2.0f), true},
        {T::FP_ISNEG, fl(-0.0f), nullptr, true},
        {T::FP_ISNEG, nan, nullptr, false},
        {T::FP_ISPOS, nan, nullptr, false},
        {T::FP_ISPOS, fl(0.0f), nullptr, true},
        {T::FP_ISNORMAL, fl(tiny), nullptr, false},
        {T::FP_ISSUBNORMAL, fl(tiny), nullptr, true},
        {T::FP_ISNORMAL, fl(1.0f), nullptr, true},
        {T::FP_ISZERO, fl(-0.0f), nullptr, true},
        {T::FP_ISINF, fl(-INFINITY), nullptr, true},
        {T::FP_ISNAN, nan, nullptr, true},
        {T::FP_ISNAN, fl(1.0f), nullptr, false},
    };
    for (const Pred& p : preds) {
        EXPECT_EQ(p.holds ? tm.make_true() : tm.make_false(), op(p.tag, p.x, p.y))
            << SymbolTag::to_str(p.tag) << " " << p.x->to_str();
    }
}

TEST_F(FpFold, ConversionsToBitVectors) {
    Type const* bv8 = tm.get_bv_type(8);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        SymbolTag::tag tag;
        Term_ const* rm;
        float x;
        long want;  // -1: not folded
    };
    // The range test applies to the rounded integer and not to the operand. 127.7 rounds to 128
    // under RNE and does not fit a signed byte, but truncates to 127 under RTZ. For unsigned
    // targets -0.3 is fine when it rounds to 0 and out of range when it rounds down to -1, and
    // 255.5 is a tie that goes to the even 256.
    const Case cases[] = {
        {T::FP_TO_SBV, rne, 127.4f, 0x7f}, {T::FP_TO_SBV, rne, -128.0f, 0x80},
        {T::FP_TO_SBV, rne, -128.6f, -1},  {T::FP_TO_SBV, rne, 128.0f, -1},
        {T::FP_TO_SBV, rne, 127.7f, -1},   {T::FP_TO_SBV, rtz, 127.7f, 0x7f},
        {T::FP_TO_SBV, rne, -1.5f, 0xfe},  {T::FP_TO_SBV, rne, inf, -1},
        {T::FP_TO_SBV, rne, NAN, -1},      {T::FP_TO_SBV, rne, 1e30f, -1},
        {T::FP_TO_UBV, rne, -0.0f, 0},     {T::FP_TO_UBV, rne, -0.3f, 0},
        {T::FP_TO_UBV, rtn, -0.3f, -1},    {T::FP_TO_UBV, rtp, 254.6f, 0xff},
        {T::FP_TO_UBV, rne, 255.0f, 0xff}, {T::FP_TO_UBV, rne, 255.5f, -1},
        {T::FP_TO_UBV, rne, -inf, -1},
    };
    for (const Case& c : cases) {
        Term_ const* got = conv(c.tag, bv8, fl(c.x), c.rm);
        // A negative want marks an operand whose conversion has to stay an operation; the other
        // entries are bit patterns, so -1.5 is listed as 0xfe, which is -2.
        if (c.want < 0) {
            EXPECT_FALSE(folded(got)) << c.x << " gave " << got->to_str();
        } else {
            EXPECT_EQ(bvn(c.want, 8), got) << c.x << " gave " << got->to_str();
        }
    }
    EXPECT_FALSE(folded(conv(T::FP_TO_SBV, bv8, fl(1.0f), var("m", rmt))));

    // Without the range check every numeral folds, modulo 2^w.
    termsimpl::FpToSBvSimpl sbv(false);
    termsimpl::FpToUBvSimpl ubv(false);
    Symbol const* to_s = tm.make_fp_to_sbv_symbol(8, 23, 8);
    Symbol const* to_u = tm.make_fp_to_ubv_symbol(8, 23, 8);
    // Calls the fold object directly with the symbol and the arguments, because the manager's own
    // conversion checks the range.
    auto unchecked = [&](termsimpl::simpl_fun& f, Symbol const* s, float v) {
        termsimpl::TermVec args{rne, fl(v)};
        return f(&tm, s, args);
    };
    // 300 - 256 = 44 = 0x2c, and in the next line -300 + 512 = 212 = 0xd4. NaN and the infinities
    // have no integer to reduce and give 0.
    EXPECT_EQ(bvn(0x2c, 8), unchecked(sbv, to_s, 300.0f));
    EXPECT_EQ(bvn(0xd4, 8), unchecked(sbv, to_s, -300.0f));
    EXPECT_EQ(bvn(0xfd, 8), unchecked(ubv, to_u, -3.0f));
    EXPECT_EQ(bvn(0x00, 8), unchecked(ubv, to_u, NAN));
    EXPECT_EQ(bvn(0x00, 8), unchecked(sbv, to_s, -inf));
    // Rounding comes before the wrap: 127.7 becomes 128, whose pattern is 0x80.
    EXPECT_EQ(bvn(0x80, 8), unchecked(sbv, to_s, 127.7f));
}

TEST_F(FpFold, ConversionsBetweenSorts) {
    Type const* bv8 = tm.get_bv_type(8);
    Type const* bv32 = tm.get_bv_type(32);
    EXPECT_EQ(bvn(0x3f800000L, 32), conv(T::FP_AS_IEEEBV, bv32, fl(1.0f), nullptr));
    // This NaN pattern differs from the one stored in nan, but the conversion must lead to the
    // same numeral.
    EXPECT_EQ(nan, conv(T::FP_FROM_IEEEBV, f32, bvn(0x7fc00000L, 32), nullptr));
    EXPECT_EQ(fl(1.5f), conv(T::FP_FROM_IEEEBV, f32, bvn(0x3fc00000L, 32), nullptr));
    EXPECT_EQ(fl(-1.0f), conv(T::FP_FROM_SBV, f32, bvn(0xff, 8), rne));
    EXPECT_EQ(fl(255.0f), conv(T::FP_FROM_UBV, f32, bvn(0xff, 8), rne));
    // 2^24 + 1 needs 25 significant bits and a float has 24, so it lies midway between 16777216
    // and 16777218. The tie goes to the even significand under RNE and to the larger value under
    // RTP.
    Term_ const* big = bvn((1L << 24) + 1, 32);
    EXPECT_EQ(fl(16777216.0f), conv(T::FP_FROM_UBV, f32, big, rne));
    EXPECT_EQ(fl(16777218.0f), conv(T::FP_FROM_UBV, f32, big, rtp));

    Type const* it = tm.get_int_type();
    EXPECT_EQ(num(-128), conv(T::INT_FROM_SBV, it, bvn(0x80, 8), nullptr));
    EXPECT_EQ(num(127), conv(T::INT_FROM_SBV, it, bvn(0x7f, 8), nullptr));
    EXPECT_EQ(num(128), conv(T::INT_FROM_UBV, it, bvn(0x80, 8), nullptr));
    // Pairs of an integer and its residue modulo 256; negative numbers wrap upwards, so -1 gives
    // 0xff.
    for (auto c : {std::make_pair(-1L, 0xffL), std::make_pair(256L, 0L), std::make_pair(-256L, 0L),
                   std::make_pair(257L, 1L)}) {
        EXPECT_EQ(bvn(c.second, 8), conv(T::INT_TO_BV, bv8, num(c.first), nullptr)) << c.first;
    }
    Term_ const* t = var("t", bv8);
    Term_ const* s2i = conv(T::INT_FROM_SBV, it, t, nullptr);
    Term_ const* u2i = conv(T::INT_FROM_UBV, it, t, nullptr);
    // Back to bit-vectors: the same width gives t, a wider one its extension as read.
    Type const* bv16 = tm.get_bv_type(16);
    EXPECT_EQ(t, conv(T::INT_TO_BV, bv8, s2i, nullptr));
    EXPECT_EQ(t, conv(T::INT_TO_BV, bv8, u2i, nullptr));
    EXPECT_EQ(tm.make_bv_sign_extend(8, t), conv(T::INT_TO_BV, bv16, s2i, nullptr));
    EXPECT_EQ(tm.make_bv_zero_extend(8, t), conv(T::INT_TO_BV, bv16, u2i, nullptr));
    // Four bits are fewer than t has, so no extension can replace the round trip, and the
    // conversion stays with s2i as its operand.
    Term_ const* narrow = conv(T::INT_TO_BV, tm.get_bv_type(4), s2i, nullptr);
    EXPECT_TRUE(tm.is_int_to_bv(narrow->get_symbol()));
    EXPECT_EQ(s2i, narrow->get_child(0));
    // Numerals fold all the way: int2bv16(sbv2int(#x80)) is #xff80.
    EXPECT_EQ(bvn(0xff80, 16),
              conv(T::INT_TO_BV, bv16, conv(T::INT_FROM_SBV, it, bvn(0x80, 8), nullptr), nullptr));
    // The unsigned counterpart of the case above: zero extension fills the upper byte with 0 where
    // the signed reading fills it with ones.
    EXPECT_EQ(bvn(0x0080, 16), tm.make_bv_zero_extend(8, bvn(0x80, 8)));
}

// ------------------------------------------------------------------ against the host FPU

template <class H>
struct HostFormat;
// Describes a host type to the templates below: W is the unsigned integer of the same size that
// carries its bit pattern, Int the signed one, Other the format that casts go to, and e and m the
// exponent and stored significand sizes. The primary template has no definition, so using another
// type fails to compile.
template <>
struct HostFormat<float> {
    using W = std::uint32_t;
    using Int = std::int32_t;
    using Other = double;
    static constexpr std::uint64_t e = 8, m = 23;
};
template <>
struct HostFormat<double> {
    using W = std::uint64_t;
    using Int = std::int64_t;
    using Other = float;
    static constexpr std::uint64_t e = 11, m = 52;
};

// Each mode pairs the rounding-mode term with the constant that switches the host to the same
// mode; the name appears in failure messages.
struct FpHost : FpFold {
    struct Mode {
        Term_ const* rm;
        int host;
        const char* name;
    };
    // The mode terms are members of the base fixture and are already initialised when this list is
    // built.
    std::vector<Mode> modes{{rne, FE_TONEAREST, "RNE"},
                            {rtz, FE_TOWARDZERO, "RTZ"},
                            {rtp, FE_UPWARD, "RTP"},
                            {rtn, FE_DOWNWARD, "RTN"}};
    // Scratch number for bv_of, kept in the fixture so that it is not allocated anew for each
    // conversion.
    mpz_t z;
    FpHost() { mpz_init(z); }
    ~FpHost() override { mpz_clear(z); }

    // The numeral of a host value; every NaN is the canonical one (sign 1, exponent all ones,
    // significand 1).
    template <class H>
    Term_ const* hnum(H v) {
        using F = HostFormat<H>;
        typename F::W bits;
        if (std::isnan(v)) {
            // For float, all ones shifted left by 23 is 0xff800000, and setting bit 0 gives
            // 0xff800001, whatever the sign or payload of v was.
            bits = static_cast<typename F::W>(~typename F::W(0) << F::m) | 1;
        } else {
            std::memcpy(&bits, &v, sizeof bits);
        }
        return tm.make_fp_bits_number(QNumber(static_cast<unsigned long>(bits)), F::e, F::m);
    }
    // The w-bit pattern of the integral host value r (r mod 2^w).
    Term_ const* bv_of(double r, std::uint64_t w) {
        // r must be finite and integral, as GMP has no representation for NaN or infinity; the
        // caller passes 0 in their place. The floor remainder then wraps negative values, so -3
        // with w = 8 becomes 253.
        mpz_set_d(z, r);
        mpz_fdiv_r_2exp(z, z, w);
        return tm.make_bv_number(testing_rw::q_of(z), w);
    }
    // A float of the format from raw bits.
    template <class H>
    static H from_bits(typename HostFormat<H>::W w) {
        H v;
        std::memcpy(&v, &w, sizeof v);
        return v;
    }

    // Operands: random patterns where the arithmetic has cases, related pairs, and values
    // around the bounds of the integer conversions.
    template <class H>
    std::vector<std::pair<H, H>> operands() {
        using W = typename HostFormat<H>::W;
        // A fixed seed gives the same operand list in each run.
        std::mt19937_64 rng(777);
        std::vector<std::pair<H, H>> out;
        std::vector<W> edges = boundary_operands<W>();
        // Pairs each boundary pattern with each other one and with itself, in both orders.
        for (W a : edges) {
            for (W b : edges) out.emplace_back(from_bits<H>(a), from_bits<H>(b));
        }
        for (int k = 0; k < 1500; ++k) {
            W a = pick_operand<W>(rng);
            // Odd rounds derive b from a, and even rounds draw it independently.
            W b = k % 2 ? pick_related<W>(rng, a) : pick_operand<W>(rng);
            out.emplace_back(from_bits<H>(a), from_bits<H>(b));
        }
        for (int w : {1, 2, 8, 24, 32, 53, 63, 64}) {
            // 2^(w-1) is the first value too large for a signed w-bit target and 2^w the first for
            // an unsigned one. Around these the loops take small offsets, the neighbouring floats
            // on both sides, and the negations of them all.
            for (H base : {std::ldexp(H(1), w - 1), std::ldexp(H(1), w)}) {
                for (H d : {H(0), H(-1), H(0.5), H(-0.5), H(1)}) {
                    H v = base + d;  // rounded; fine either way
                    for (H x : {v, std::nextafter(v, H(0)), std::nextafter(v, H(INFINITY))}) {
                        // The second operand is a plain 1, since these entries are aimed at the
                        // conversions, which use the first operand alone.
                        out.emplace_back(x, H(1));
                        out.emplace_back(-x, H(1));
                    }
                }
            }
        }
        return out;
    }

    // For each operand pair and mode, computes the host results first, then builds the
    // corresponding terms and requires the same numerals. Operations without a rounding mode are
    // checked once per pair, after the loop over the modes. The first mismatch ends the run for
    // this format, because the checks are fatal assertions.
    template <class H>
    void agrees_with_host() {
        using F = HostFormat<H>;
        using Other = typename F::Other;
        using O = HostFormat<Other>;
        // The order matters: the loop over the results treats the first four entries as
        // two-operand operations and the last two as one-operand ones.
        const std::pair<HostOp, SymbolTag::tag> ops[] = {
            {HostOp::Add, T::FP_ADD},   {HostOp::Sub, T::FP_SUB},
            {HostOp::Mul, T::FP_MUL},   {HostOp::Div, T::FP_DIV},
            {HostOp::Sqrt, T::FP_SQRT}, {HostOp::RoundToInt, T::FP_ROUND_TO_INT}};
        const std::uint64_t widths[] = {1, 8, 32, 64};
        for (const auto& ab : operands<H>()) {
            const H a = ab.first, b = ab.second;
            Term_ const* x = hnum(a);
            Term_ const* y = hnum(b);
            // Makes the text of a failure message; it is evaluated just when an assertion has
            // failed.
            auto where = [&](const char* what, const char* mode) {
                return ::testing::Message()
                       << what << " " << mode << " of " << x->to_str() << ", " << y->to_str();
            };
            for (const Mode& md : modes) {
                // Host results first, terms after the mode is back to the default.
                H host[6];
                // Taken from a itself and not from the numeral x, so a NaN contributes its own
                // payload when the pattern is later read as an integer.
                const typename F::W pattern_bits = from_bits_value(a);
                // From here to the reset below, all arithmetic runs in the mode under test. A host
                // computation moved outside this stretch would round to nearest and disagree with
                // the fold in the other modes.
                std::fesetround(md.host);
                for (std::size_t k = 0; k < 6; ++k) host[k] = host_eval(ops[k].first, a, b);
                const Other cast = host_convert<Other>(a);
                // Widening a to double loses nothing, so rounding the double gives the same
                // integer as rounding in the operand's own format. The second operand is a filler
                // for a one-operand operation.
                const double r = host_eval(HostOp::RoundToInt, double(a), 0.0);  // exact
                // Reads the same bits as a signed number of the same size, while the next line
                // converts them as unsigned. The result can be inexact, so both depend on the
                // mode.
                const H from_s = host_convert<H>(static_cast<typename F::Int>(pattern_bits));
                const H from_u = host_convert<H>(pattern_bits);
                std::fesetround(FE_TONEAREST);

                for (std::size_t k = 0; k < 6; ++k) {
                    Term_ const* got = k < 4 ? rounded(ops[k].second, md.rm, x, y)
                                             : rounded(ops[k].second, md.rm, x);
                    ASSERT_EQ(hnum(host[k]), got)
                        << where(SymbolTag::to_str(ops[k].second).c_str(), md.name) << " gave "
                        << got->to_str();
                }
                ASSERT_EQ(hnum(cast), tm.make_fp_cast(O::e, O::m, md.rm, x))
                    << where("cast", md.name);

                // To bit-vectors: folded exactly when the rounded integer is in range; without
                // the range check always, modulo 2^w (NaN and infinities to 0).
                for (std::uint64_t w : widths) {
                    for (bool is_signed : {true, false}) {
                        const double lo = is_signed ? -std::ldexp(1.0, int(w) - 1) : 0.0;
                        // The upper bound is exclusive: 2^w is exact in a double, while 2^64 - 1
                        // is not. For w = 8 the signed range is -128 <= r < 128 and the unsigned
                        // one 0 <= r < 256.
                        const double hi = std::ldexp(1.0, int(is_signed ? w - 1 : w));
                        const bool finite = std::isfinite(a);
                        Term_ const* got = is_signed ? tm.make_fp_to_sbv(w, md.rm, x)
                                                     : tm.make_fp_to_ubv(w, md.rm, x);
                        // r can be -0 after rounding a small negative number. It passes the
                        // unsigned bound, because -0 compares equal to 0, and folds to the zero
                        // pattern.
                        if (finite && lo <= r && r < hi) {
                            ASSERT_EQ(bv_of(r, w), got) << where("to_bv", md.name) << " w " << w;
                        } else {
                            ASSERT_FALSE(folded(got)) << where("to_bv", md.name) << " w " << w
                                                      << " gave " << got->to_str();
                        }
                        Symbol const* s = is_signed ? tm.make_fp_to_sbv_symbol(F::e, F::m, w)
                                                    : tm.make_fp_to_ubv_symbol(F::e, F::m, w);
                        termsimpl::FpToSBvSimpl sbv(false);
                        termsimpl::FpToUBvSimpl ubv(false);
                        termsimpl::TermVec args{md.rm, x};
                        Term_ const* unchecked = is_signed ? sbv(&tm, s, args) : ubv(&tm, s, args);
                        // The unchecked fold gives a numeral for any operand, so there is no
                        // unfolded case here: values out of range wrap, and NaN and infinities
                        // count as 0.
                        ASSERT_EQ(bv_of(finite ? r : 0.0, w), unchecked)
                            << where("unchecked to_bv", md.name) << " w " << w;
                    }
                }
                // From the bit pattern of a read as a signed or an unsigned integer.
                Term_ const* pattern = tm.make_bv_number(
                    QNumber(static_cast<unsigned long>(pattern_bits)), 8 * sizeof(H));
                // The bit-vector numeral is as wide as H, so the signed and the unsigned
                // conversion start from identical bits and differ just in the reading of the top
                // bit.
                ASSERT_EQ(hnum(from_s), tm.make_fp_from_sbv(F::e, F::m, md.rm, pattern))
                    << where("from_sbv", md.name);
                ASSERT_EQ(hnum(from_u), tm.make_fp_from_ubv(F::e, F::m, md.rm, pattern))
                    << where("from_ubv", md.name);
            }

            // No rounding mode: comparisons, min and max, sign operations, classes.
            auto truth = [&](bool v) { return v ? tm.make_true() : tm.make_false(); };
            // The host's comparisons are false when an operand is NaN and treat the two zeros as
            // equal, which is what the folds have to reproduce.
            ASSERT_EQ(truth(a == b), op(T::FP_EQ, x, y)) << where("fp.eq", "");
            ASSERT_EQ(truth(a < b), op(T::FP_LT, x, y)) << where("fp.lt", "");
            ASSERT_EQ(truth(a <= b), op(T::FP_LE, x, y)) << where("fp.leq", "");
            // The host returns one of the two zeros here, but the fold has to leave the choice
            // open, so the host's answer is not used.
            if (a == 0 && b == 0 && std::signbit(a) != std::signbit(b)) {
                ASSERT_FALSE(folded(op(T::FP_MIN, x, y))) << where("fp.min", "");
                ASSERT_FALSE(folded(op(T::FP_MAX, x, y))) << where("fp.max", "");
            } else {
                // One NaN operand gives the other operand (the host turns signalling NaNs
                // into NaN results).
                const H mn = std::isnan(a) ? b : std::isnan(b) ? a : std::fmin(a, b);
                // If both operands are NaN, the first test picks b, and hnum turns it into the
                // canonical numeral.
                const H mx = std::isnan(a) ? b : std::isnan(b) ? a : std::fmax(a, b);
                ASSERT_EQ(hnum(mn), op(T::FP_MIN, x, y)) << where("fp.min", "");
                ASSERT_EQ(hnum(mx), op(T::FP_MAX, x, y)) << where("fp.max", "");
            }
            // Negating or taking the absolute value of a NaN may change its sign bit on the host;
            // hnum removes that difference, so the expected term is again the canonical NaN.
            ASSERT_EQ(hnum(-a), op(T::FP_NEG, x)) << where("fp.neg", "");
            ASSERT_EQ(hnum(std::fabs(a)), op(T::FP_ABS, x)) << where("fp.abs", "");
            // fpclassify puts a into a single class, so of the five class predicates that follow
            // exactly one can hold.
            const int cls = std::fpclassify(a);
            const bool nan = std::isnan(a);
            ASSERT_EQ(truth(nan), op(T::FP_ISNAN, x));
            ASSERT_EQ(truth(cls == FP_INFINITE), op(T::FP_ISINF, x));
            ASSERT_EQ(truth(cls == FP_ZERO), op(T::FP_ISZERO, x));
            ASSERT_EQ(truth(cls == FP_SUBNORMAL), op(T::FP_ISSUBNORMAL, x));
            ASSERT_EQ(truth(cls == FP_NORMAL), op(T::FP_ISNORMAL, x));
            // Uses the sign bit and not a < 0, so that -0 counts as negative. NaN is excluded
            // explicitly, because it may have either sign bit.
            ASSERT_EQ(truth(!nan && std::signbit(a)), op(T::FP_ISNEG, x));
            ASSERT_EQ(truth(!nan && !std::signbit(a)), op(T::FP_ISPOS, x));
        }
    }

    // The raw bit pattern of a host float.
    template <class H>
    static typename HostFormat<H>::W from_bits_value(H v) {
        // W has the same size as H, so the copy fills bits completely.
        typename HostFormat<H>::W bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }
};

// Each format casts to the other, so the two runs together cover widening and narrowing. A fatal
// assertion leaves just the function it is in, so the double run still takes place after a failure
// with float.
TEST_F(FpHost, FoldsAgreeWithTheHostInEveryMode) {
    agrees_with_host<float>();
    agrees_with_host<double>();
}

}  // namespace
}  // namespace tarn
