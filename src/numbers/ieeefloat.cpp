/*
 * Implements floating-point values of selectable exponent and fraction width, held as bit
 * patterns. The two standard formats normally sit in machine words and go to the swflt routines;
 * other widths hold a QNumber and go through `IEEEFloatGeneral`. There, patterns are loaded into
 * shared scratch integers, unpacked to sign, exponent and significand, combined into an integer
 * that is exact or carries a sticky bit, rounded once by `round_and_pack_float` and stored back.
 * Because the scratch is shared, a step must not call another that overwrites an integer it still
 * needs, and two threads must not run these routines at once.
 */
#include "numbers/ieeefloat.h"

#include <gmp.h>

#include <algorithm>
#include <sstream>

#include "numbers/softfloat.h"

namespace tarn {

using namespace swflt;

namespace {

using rounding_mode = IEEEFloat::rounding_mode;
using format = IEEEFloat::format;

// Largest binary exponent an exact expansion (to_number, to_float_str, to_integer) may reach;
// beyond it the integers alone would take more than 8 MiB.
constexpr long kMaxExactShift = 1L << 26;

// Scratch integers of the general-format routines, created on first use so that static
// IEEEFloat values elsewhere never meet them uninitialised.
struct Scratch {
    // In the arithmetic routines pa and pb take the operand patterns, ma and mb the significands,
    // and out the finished pattern. `unpack` overwrites t1 and `pow2_minus1` may overwrite t3,
    // which also holds remainders; one has to keep the value 1.
    mpz_t pa, pb, ma, mb, out, t1, t2, t3, one;
    Scratch() {
        // The null pointer ends the argument list. An integer added to the struct has to be added
        // here and in the mpz_clears call too.
        mpz_inits(pa, pb, ma, mb, out, t1, t2, t3, one, nullptr);
        mpz_set_ui(one, 1);
    }
    ~Scratch() { mpz_clears(pa, pb, ma, mb, out, t1, t2, t3, one, nullptr); }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// A value that fits a long takes the short constructor; a longer one is built as the fraction z /
// 1.
QNumber from_mpz(mpz_srcptr z) {
    if (mpz_fits_slong_p(z)) return QNumber(mpz_get_si(z));
    return QNumber(z, scratch().one);
}

// 2^n - 1
QNumber pow2_minus1(unsigned long n) {
    // 62 is the largest n taken with a plain shift. Beyond it t3 is overwritten, so a caller that
    // keeps a remainder there has to be done with it before asking for `bias` or `max_exponent`.
    if (n <= 62) return QNumber((1L << n) - 1);
    mpz_ptr t = scratch().t3;
    mpz_set_ui(t, 0);
    mpz_setbit(t, n);
    mpz_sub_ui(t, t, 1);
    return from_mpz(t);
}

int to_swflt_mode(rounding_mode m) {
    static const int map[4] = {float_round_nearest_even, float_round_to_zero, float_round_up,
                               float_round_down};
    // The table is indexed by the enum value, so its order has to follow the values of the modes.
    // Other values give -1.
    return m < 4 ? map[m] : -1;
}

// The flags are never read; clearing keeps the process-wide byte from accumulating.
inline uint32_t done32(uint32_t w) {
    float_exception_flags = 0;
    // Whatever NaN comes in, one fixed pattern goes out, so `Packed` equality treats the NaNs
    // stored through here as the same.
    return float32_is_nan(w) ? float32_make_nan() : w;
}
inline uint64_t done64(uint64_t w) {
    float_exception_flags = 0;
    return float64_is_nan(w) ? float64_make_nan() : w;
}

void do_make_inf(const format& f, bool negative, mpz_ptr out) {
    // Makes e ones and moves them above the fraction: for widths 8 and 23 that is 0xff << 23 =
    // 0x7f800000. The sign sits at bit e + s, here bit 31.
    mpz_set_ui(out, 0);
    mpz_setbit(out, f.exp_width);
    mpz_sub_ui(out, out, 1);
    mpz_mul_2exp(out, out, f.mant_width);
    if (negative) mpz_setbit(out, f.exp_width + f.mant_width);
}

void do_make_nan(const format& f, mpz_ptr out) {
    // NaN is the negative infinity pattern plus 1, so its fraction is 1: 0xff800001 for widths 8
    // and 23.
    do_make_inf(f, true, out);
    mpz_add_ui(out, out, 1);
}

void set_zero(const format& f, bool negative, mpz_ptr out) {
    mpz_set_ui(out, 0);
    if (negative) mpz_setbit(out, f.exp_width + f.mant_width);
}

bool is_zero_pattern(const format& f, mpz_srcptr p) {
    // A lowest set bit at e + s can only be the sign, so both +0 and -0 pass.
    return mpz_sgn(p) == 0 || mpz_scan1(p, 0) >= f.exp_width + f.mant_width;
}

// A pattern taken apart. A finite value is (-1)^sign * m * 2^(x - s), m the integer
// significand (hidden bit included for normals) and x the unbiased exponent.
struct Unpacked {
    bool sign = false, inf = false, nan = false, zero = false, subnormal = false;
    QNumber x;
};

// m must be neither p, which is read again after m is written, nor t1, which holds the exponent
// field. With widths 8 and 23, 0x3fc00000 has field 127 and fraction 0x400000; the hidden bit
// makes m = 0xc00000, and x = 127 - 127 = 0, so the value is 0xc00000 * 2^-23 = 1.5.
void unpack(const format& f, mpz_srcptr p, mpz_ptr m, Unpacked& u) {
    const unsigned long e = f.exp_width, s = f.mant_width;
    mpz_ptr field = scratch().t1;
    u.sign = mpz_tstbit(p, e + s) != 0;
    mpz_fdiv_r_2exp(m, p, s);
    mpz_fdiv_q_2exp(field, p, s);
    mpz_fdiv_r_2exp(field, field, e);
    // The field has e bits, so a first zero at position e or higher means that all of them are
    // one.
    const bool all_ones = mpz_scan0(field, 0) >= e;
    const bool exp_zero = mpz_sgn(field) == 0;
    const bool frac_zero = mpz_sgn(m) == 0;
    u.inf = all_ones && frac_zero;
    u.nan = all_ones && !frac_zero;
    u.zero = exp_zero && frac_zero;
    u.subnormal = exp_zero && !frac_zero;
    // Infinity and NaN leave x unset and m without a hidden bit, so callers have to test the flags
    // before using either.
    if (all_ones) return;
    if (exp_zero) {
        // Field 0 shares the exponent of field 1 but has no hidden bit, so subnormals continue
        // evenly below the smallest normal. Zero gets this x as well, which makes it the lowest
        // exponent when operands are aligned.
        u.x = QNumber(1) - f.bias();
    } else {
        u.x = from_mpz(field) - f.bias();
        mpz_setbit(m, s);
    }
}

// Brings a subnormal significand's leading one to bit s, lowering the exponent to match.
void normalize(const format& f, mpz_ptr m, QNumber& x) {
    // m must not be zero. For widths 8 and 23 the smallest subnormal has m = 1 and x = -126; shift
    // is 24 - 1 = 23, which gives m = 2^23 and x = -149 for the same value.
    const long shift = long(f.mant_width + 1) - long(mpz_sizeinbase(m, 2));
    mpz_mul_2exp(m, m, shift);
    x -= QNumber(shift);
}

// Writes into out the pattern nearest to (-1)^sign * m * 2^(x - s) under mode, for any integers
// m and x; m is clobbered. Throws only before out is touched.
void round_and_pack_float(const format& f, rounding_mode mode, bool sign, QNumber x, mpz_ptr m,
                          mpz_ptr out) {
    const unsigned long e = f.exp_width, s = f.mant_width;
    // A negative m flips the sign, which lets `from_number` pass a signed numerator as it is.
    if (mpz_sgn(m) < 0) {
        sign = !sign;
        mpz_neg(m, m);
    }
    if (mpz_sgn(m) == 0) {
        set_zero(f, sign, out);
        return;
    }
    const long len = long(mpz_sizeinbase(m, 2));
    // Counts the bits of m beyond the s + 1 that fit, so x + shift is the exponent once m is
    // normalized. With s = 23 and a 26-bit m, shift is 2 and x rises by 2.
    long shift = len - long(s + 1);
    const QNumber bias = f.bias();
    const QNumber emax = f.max_exponent();
    // emax is the all-ones exponent field, which belongs to infinity and NaN. This test sees the
    // exponent before rounding; a carry in the rounding needs the second test further down.
    bool overflow = x + QNumber(shift) + bias >= emax;
    if (!overflow) {
        if (x + QNumber(shift) + bias <= 0) {
            // Subnormal: the exponent becomes 1 - bias. A shift past len + 1 drops every bit
            // below the round bit, exactly like len + 1, so it never needs a huge shift.
            const QNumber sub = QNumber(1) - bias - x;
            shift = sub > QNumber(len + 1) ? len + 1 : sub.get_long();
            x = QNumber(1) - bias;
        } else {
            x += QNumber(shift);
        }
        if (shift > 0) {
            // The round bit is the highest bit dropped, and sticky tells whether a lower one is
            // set; both have to be read before m is shifted. For m = 0b10110 and shift = 3, bit 2
            // is the round bit, bit 1 makes sticky true, and 0b10 is kept.
            const bool round = mpz_tstbit(m, shift - 1) != 0;
            const bool sticky = mpz_scan1(m, 0) < static_cast<unsigned long>(shift - 1);
            mpz_fdiv_q_2exp(m, m, shift);
            if (round || sticky) {
                bool up;
                switch (mode) {
                    case IEEEFloat::ROUND_NEAREST_EVEN:
                        // An exact half, round without sticky, goes to the even neighbour: 0b101
                        // and a half becomes 0b110, while 0b100 and a half stays 0b100.
                        up = round && (sticky || mpz_odd_p(m));
                        break;
                    case IEEEFloat::ROUND_TOWARD_ZERO:
                        up = false;
                        break;
                    case IEEEFloat::ROUND_TOWARD_POSITIVE:
                        // m is a magnitude, so adding 1 moves the value away from zero. That is
                        // the upward direction for a positive value and the downward one for a
                        // negative value.
                        up = !sign;
                        break;
                    case IEEEFloat::ROUND_TOWARD_NEGATIVE:
                        up = sign;
                        break;
                    default:
                        throw IEEEFloat::error("bad rounding mode: " + std::to_string(mode));
                }
                if (up) {
                    mpz_add_ui(m, m, 1);
                    // Rounding up s + 1 ones gives 2^(s+1), so the exponent rises by one and m is
                    // halved, unless the exponent has now reached that of infinity. A subnormal
                    // that rounds up to 2^s needs nothing here: its bit s makes it the smallest
                    // normal when it is packed.
                    if (mpz_tstbit(m, s + 1)) {
                        x += QNumber(1);
                        if (x + bias >= emax)
                            overflow = true;
                        else
                            mpz_fdiv_q_2exp(m, m, 1);
                    }
                }
            }
        } else if (shift < 0) {
            // An m that is too short is widened exactly, so nothing is rounded. Both the normal
            // and the subnormal branch can lead here.
            mpz_mul_2exp(m, m, static_cast<unsigned long>(-shift));
        }
    }
    if (overflow) {
        do_make_inf(f, false, out);
        // A mode that rounds toward zero for this sign stops at the largest finite value, which is
        // one less than the infinity pattern: 0x7f800000 - 1 = 0x7f7fffff for widths 8 and 23.
        const bool to_max = mode == IEEEFloat::ROUND_TOWARD_ZERO ||
                            (mode == IEEEFloat::ROUND_TOWARD_POSITIVE && sign) ||
                            (mode == IEEEFloat::ROUND_TOWARD_NEGATIVE && !sign);
        if (to_max) mpz_sub_ui(out, out, 1);
    } else if (mpz_tstbit(m, s)) {
        // A set bit s marks a normal number. The hidden bit is not stored, and the biased exponent
        // goes above the fraction.
        mpz_clrbit(m, s);
        (x + bias).get_num(out);
        mpz_mul_2exp(out, out, s);
        mpz_add(out, out, m);
    } else {
        // Without the hidden bit the exponent field is 0, so m already is the pattern.
        mpz_set(out, m);
    }
    if (sign) mpz_setbit(out, e + s);
}

long exact_shift_or_throw(const QNumber& d) {
    // The limit holds in both directions, since a very negative exponent needs a denominator just
    // as long. The fit is tested first, so that get_long is called only on a value in range.
    if (!d.fits_long() || d.get_long() > kMaxExactShift || d.get_long() < -kMaxExactShift)
        throw IEEEFloat::error("reached limit on float precision");
    return d.get_long();
}

}  // namespace

// ---- format -------------------------------------------------------------------------------------

QNumber IEEEFloat::format::bias() const {
    // Width 8 gives 2^7 - 1 = 127. Width 0 leaves no exp_width - 1 to work with and gets bias 0.
    return exp_width == 0 ? QNumber(0) : pow2_minus1(exp_width - 1);
}
// The all-ones exponent field, 255 for width 8; finite values stay below it.
QNumber IEEEFloat::format::max_exponent() const { return pow2_minus1(exp_width); }
QNumber IEEEFloat::format::max_mantissa() const { return pow2_minus1(mant_width); }

// ---- general representation ----------------------------------------------------------------

namespace {

// The ordered comparisons of general patterns: (less, less-or-equal, equal).
struct GeneralOrder {
    bool lt, le, eq;
};

}  // namespace

// The general-format routines; all work in the module scratch and write the left operand only
// once the result is complete.
struct IEEEFloatGeneral {
    // The pattern as an integer; a general one is read in place, not copied.
    static const QNumber& pattern(const IEEEFloat& x, QNumber& tmp) {
        // The result refers into x or into tmp, so both have to outlive its use.
        if (x.repr == IEEEFloat::REPR_GENERAL) return *x.bits.gen;
        tmp = x.get_bits();
        return tmp;
    }

    // Decides by sign, then by pattern. With equal signs a larger pattern is a larger magnitude,
    // so negative operands are compared the other way round. Zeros of opposite sign count as
    // equal, and a NaN makes all three answers false.
    static GeneralOrder general_order(const IEEEFloat& a, const IEEEFloat& b) {
        if (a.is_nan() || b.is_nan()) return {false, false, false};
        QNumber ta, tb;
        const QNumber& pa = pattern(a, ta);
        const QNumber& pb = pattern(b, tb);
        const bool za = a.is_zero(), zb = b.is_zero();
        const bool eq = pa == pb || (za && zb);
        const bool sa = a.get_sign(), sb = b.get_sign();
        if (sa != sb) {
            const bool both_zero = za && zb;
            return {sa && !both_zero, sa || both_zero, eq};
        }
        if (!sa) return {pa < pb, pa <= pb, eq};
        return {pb < pa, pb <= pa, eq};
    }

    static void load(const IEEEFloat& x, mpz_ptr out) {
        switch (x.repr) {
            case IEEEFloat::REPR_BINARY32:
                mpz_set_ui(out, x.bits.f32);
                break;
            case IEEEFloat::REPR_BINARY64:
                // The word passes through unsigned long, which therefore has to be 64 bits wide,
                // here and in `store`.
                mpz_set_ui(out, x.bits.f64);
                break;
            default:
                x.bits.gen->get_num(out);
                break;
        }
    }

    // Keeps the representation that x already has. p has to be a pattern of x.fmt, because a
    // general one is stored without being cut to the width.
    static void store(IEEEFloat& x, mpz_srcptr p) {
        switch (x.repr) {
            case IEEEFloat::REPR_BINARY32:
                x.bits.f32 = uint32_t(mpz_get_ui(p));
                break;
            case IEEEFloat::REPR_BINARY64:
                x.bits.f64 = mpz_get_ui(p);
                break;
            default:
                *x.bits.gen = from_mpz(p);
                break;
        }
    }

    // Gives the low 64 bits of the pattern in each representation, so a standard format held as a
    // QNumber can still meet a word operand. A pattern outside the range of long, such as a
    // binary64 one with its sign bit set, passes through t2.
    static uint64_t low_word(const IEEEFloat& x) {
        switch (x.repr) {
            case IEEEFloat::REPR_BINARY32:
                return x.bits.f32;
            case IEEEFloat::REPR_BINARY64:
                return x.bits.f64;
            default:
                if (x.bits.gen->fits_long()) return uint64_t(x.bits.gen->get_long());
                x.bits.gen->get_num(scratch().t2);
                return mpz_get_ui(scratch().t2);
        }
    }

    // Unpacks both operands into the scratch (significands in ma, mb). True when a NaN operand
    // already decided the result: the left one stays, else the right one's pattern is copied.
    static bool settled_by_nan(IEEEFloat& a, const IEEEFloat& b, Unpacked& ua, Unpacked& ub) {
        // Both patterns are loaded before anything is stored, so a and b may be the same object. b
        // is unpacked with the widths of a, so the two formats have to agree.
        Scratch& S = scratch();
        load(a, S.pa);
        load(b, S.pb);
        unpack(a.fmt, S.pa, S.ma, ua);
        unpack(a.fmt, S.pb, S.mb, ub);
        if (ua.nan) return true;
        if (ub.nan) store(a, S.pb);
        return ub.nan;
    }

    static void add(IEEEFloat& a, const IEEEFloat& b) { add_sub_float(a, b, false); }
    static void sub(IEEEFloat& a, const IEEEFloat& b) { add_sub_float(a, b, true); }

    // One arithmetic operation: a swflt call on the standard words, else the general routine.
    template <uint32_t (*F32)(uint32_t, uint32_t, int), uint64_t (*F64)(uint64_t, uint64_t, int),
              void (*General)(IEEEFloat&, const IEEEFloat&)>
    static IEEEFloat& apply(IEEEFloat& a, const IEEEFloat& b) {
        // The representation of a chooses the path, and b is read to suit it. The rounding mode
        // comes from a alone.
        switch (a.repr) {
            case IEEEFloat::REPR_BINARY32:
                a.bits.f32 =
                    done32(F32(a.bits.f32, uint32_t(low_word(b)), to_swflt_mode(a.rounding)));
                break;
            case IEEEFloat::REPR_BINARY64:
                a.bits.f64 = done64(F64(a.bits.f64, low_word(b), to_swflt_mode(a.rounding)));
                break;
            default:
                General(a, b);
        }
        return a;
    }

    // One ordered comparison: swflt on the standard words, else the general pattern order.
    template <bool (*F32)(uint32_t, uint32_t), bool (*F64)(uint64_t, uint64_t),
              bool GeneralOrder::*General>
    static bool compare(const IEEEFloat& a, const IEEEFloat& b) {
        bool r;
        switch (a.repr) {
            case IEEEFloat::REPR_BINARY32:
                r = F32(a.bits.f32, uint32_t(low_word(b)));
                break;
            case IEEEFloat::REPR_BINARY64:
                r = F64(a.bits.f64, low_word(b));
                break;
            default:
                return general_order(a, b).*General;
        }
        // Comparisons do not go through `done32` or `done64`, so the flags are cleared here.
        float_exception_flags = 0;
        return r;
    }

    static void add_sub_float(IEEEFloat& a, const IEEEFloat& b, bool subtract) {
        Scratch& S = scratch();
        const format& f = a.fmt;
        Unpacked ua, ub;
        if (settled_by_nan(a, b, ua, ub)) return;
        // Subtraction is addition with the sign of b flipped. NaN operands are settled before
        // this, so their patterns are not affected.
        const bool sb = ub.sign != subtract;
        const rounding_mode mode = a.rounding;
        if (ua.inf) {
            // Infinities of opposite effective sign have no sum and give NaN. In the other cases a
            // already holds the result.
            if (ub.inf && sb != ua.sign) {
                do_make_nan(f, S.out);
                store(a, S.out);
            }
            return;
        }
        if (ub.inf) {
            do_make_inf(f, sb, S.out);
            return store(a, S.out);
        }
        if (ua.zero && ub.zero) {
            if (ua.sign == sb) return;
            // Zeros of opposite effective sign give +0, or -0 when rounding toward negative.
            set_zero(f, mode == IEEEFloat::ROUND_TOWARD_NEGATIVE, S.out);
            return store(a, S.out);
        }
        // Align on the smaller exponent. Past s + 3 bits of difference the lower operand can
        // only act as a sticky bit, so it is collapsed into one instead of shifting the upper
        // operand across the whole exponent range; the rounded result is the same.
        QNumber diff = ua.x - ub.x;
        const bool a_high = !diff.is_neg();
        if (!a_high) diff.self_neg();
        mpz_ptr hi = a_high ? S.ma : S.mb;
        mpz_ptr lo = a_high ? S.mb : S.ma;
        const long limit = long(f.mant_width) + 3;
        QNumber x;
        // With s = 23 the limit is 26, so at a difference of 40 the higher significand moves up 26
        // bits and the lower one becomes 1 or 0. In these units the true lower operand is below
        // 2^s, and the round bit lies above that, so only its being non-zero matters.
        if (diff > QNumber(limit)) {
            mpz_mul_2exp(hi, hi, limit);
            mpz_set_ui(lo, mpz_sgn(lo) != 0);
            x = (a_high ? ua.x : ub.x) - QNumber(limit);
        } else {
            // The higher operand is shifted left rather than the lower one right, which keeps the
            // sum exact; the common exponent is then the lower of the two.
            mpz_mul_2exp(hi, hi, diff.get_long());
            x = a_high ? ub.x : ua.x;
        }
        if (ua.sign) mpz_neg(S.ma, S.ma);
        if (sb) mpz_neg(S.mb, S.mb);
        mpz_add(S.t2, S.ma, S.mb);
        const int sum_sign = mpz_sgn(S.t2);
        mpz_abs(S.t2, S.t2);
        round_and_pack_float(f, mode, sum_sign == 0 ? ua.sign : sum_sign < 0, x, S.t2, S.out);
        // Finite operands are multiples of the smallest subnormal, so a non-zero sum cannot round
        // to zero. A zero pattern here means exact cancellation, and its sign depends on the mode
        // alone, not on the operands.
        if (is_zero_pattern(f, S.out)) set_zero(f, mode == IEEEFloat::ROUND_TOWARD_NEGATIVE, S.out);
        store(a, S.out);
    }

    static void mul(IEEEFloat& a, const IEEEFloat& b) {
        Scratch& S = scratch();
        const format& f = a.fmt;
        Unpacked ua, ub;
        if (settled_by_nan(a, b, ua, ub)) return;
        const bool sign = ua.sign != ub.sign;
        if (ua.inf || ub.inf) {
            if (ua.zero || ub.zero)
                do_make_nan(f, S.out);
            else
                do_make_inf(f, sign, S.out);
            return store(a, S.out);
        }
        mpz_mul(S.t2, S.ma, S.mb);
        // The factors ma * 2^(xa-s) and mb * 2^(xb-s) multiply to an exponent of xa + xb - 2s. The
        // packing takes off one s itself, so x is xa + xb - s. The product is exact, so subnormal
        // operands need no normalizing.
        round_and_pack_float(f, a.rounding, sign, ua.x + ub.x - QNumber(f.mant_width), S.t2, S.out);
        store(a, S.out);
    }

    static void div(IEEEFloat& a, const IEEEFloat& b) {
        Scratch& S = scratch();
        const format& f = a.fmt;
        Unpacked ua, ub;
        if (settled_by_nan(a, b, ua, ub)) return;
        const bool sign = ua.sign != ub.sign;
        // Zero by zero and infinity by infinity give NaN; otherwise a zero divisor gives infinity
        // and an infinite divisor gives zero. Only finite, non-zero operands are left for the
        // integer division.
        if (ub.zero) {
            if (ua.zero)
                do_make_nan(f, S.out);
            else
                do_make_inf(f, sign, S.out);
        } else if (ub.inf) {
            if (ua.inf)
                do_make_nan(f, S.out);
            else
                set_zero(f, sign, S.out);
        } else if (ua.inf) {
            do_make_inf(f, sign, S.out);
        } else if (ua.zero) {
            set_zero(f, sign, S.out);
        } else {
            // A short subnormal dividend would give too few quotient bits to round correctly, so
            // both significands are first brought to full length.
            if (ua.subnormal) normalize(f, S.ma, ua.x);
            if (ub.subnormal) normalize(f, S.mb, ub.x);
            // Both significands lie in [2^s, 2^(s+1)): a dividend scaled by 2^(s+2) gives at
            // least s + 2 quotient bits, enough for one rounding with the sticky bit below.
            const unsigned long k = f.mant_width + 2;
            mpz_mul_2exp(S.ma, S.ma, k);
            mpz_tdiv_qr(S.t2, S.t3, S.ma, S.mb);
            // The quotient carries the factor 2^(s+2) and the packing takes off s, which leaves
            // -2. For 1/3 with s = 23, ma = 2^23 with x = 0 and mb = 3 * 2^22 with x = 1: the
            // quotient is 22369621 and x = -3.
            QNumber x = ua.x - ub.x - QNumber(2);
            // The appended 1 stands for the remainder: 22369621 becomes 44739243 and x = -4 in the
            // example. t3 is tested before the packing, which may overwrite it.
            if (mpz_sgn(S.t3) != 0) {
                mpz_mul_2exp(S.t2, S.t2, 1);
                mpz_add_ui(S.t2, S.t2, 1);
                x -= QNumber(1);
            }
            round_and_pack_float(f, a.rounding, sign, x, S.t2, S.out);
        }
        store(a, S.out);
    }

    static void sqrt(IEEEFloat& a) {
        Scratch& S = scratch();
        const format& f = a.fmt;
        Unpacked ua;
        load(a, S.pa);
        unpack(f, S.pa, S.ma, ua);
        // NaN and both zeros are their own result. This has to come before the sign test, which
        // would turn -0 into NaN.
        if (ua.nan || ua.zero) return;
        if (ua.sign) {
            do_make_nan(f, S.out);
            return store(a, S.out);
        }
        if (ua.inf) return;
        if (ua.subnormal) normalize(f, S.ma, ua.x);
        QNumber q, r;
        // The root halves the exponent, so an odd x lends a factor of 2 to the significand. This
        // needs r to be 0 or 1 for negative x too: -3 = 2 * (-2) + 1.
        ua.x.divmod(QNumber(2), q, r);
        if (!r.is_zero()) mpz_mul_2exp(S.ma, S.ma, 1);
        // R = floor(sqrt(M * 2^(s+4))) has s + 3 bits; an inexact root gets a sticky bit.
        mpz_mul_2exp(S.ma, S.ma, f.mant_width + 4);
        mpz_sqrtrem(S.t2, S.t3, S.ma);
        // For 4.0 with s = 23, m = 2^23 and x = 2, so q = 1. The root of 2^50 is 2^25 and x = 1 -
        // 2 = -1, which stands for 2^25 * 2^(-1-23) = 2.
        QNumber x = q - QNumber(2);
        if (mpz_sgn(S.t3) != 0) {
            mpz_mul_2exp(S.t2, S.t2, 1);
            mpz_add_ui(S.t2, S.t2, 1);
            x -= QNumber(1);
        }
        round_and_pack_float(f, a.rounding, false, x, S.t2, S.out);
        store(a, S.out);
    }

    // Converts the pattern of a (any representation) into format g; result pattern in S.out.
    static void convert(const IEEEFloat& a, const format& g, mpz_ptr out) {
        Scratch& S = scratch();
        const format& f = a.fmt;
        Unpacked ua;
        load(a, S.pa);
        unpack(f, S.pa, S.ma, ua);
        // A NaN takes the fixed pattern of the target format, so its old fraction is not carried
        // over.
        if (ua.nan) return do_make_nan(g, out);
        if (ua.inf) return do_make_inf(g, ua.sign, out);
        // The significand stays as it is and only the scale changes: going from 52 to 23 fraction
        // bits lowers x by 29, and the packing rounds the surplus bits away. A zero keeps its sign
        // there.
        const QNumber x = ua.x - QNumber(f.mant_width) + QNumber(g.mant_width);
        round_and_pack_float(g, a.rounding, ua.sign, x, S.ma, out);
    }
};

using G = IEEEFloatGeneral;

// ---- construction ---------------------------------------------------------------------------

IEEEFloat::Repr IEEEFloat::get_best_repr(const format& f) {
    if (f.exp_width == 8 && f.mant_width == 23) return REPR_BINARY32;
    if (f.exp_width == 11 && f.mant_width == 52) return REPR_BINARY64;
    return REPR_GENERAL;
}

IEEEFloat::IEEEFloat(const format& f, rounding_mode m) : IEEEFloat(f, get_best_repr(f), m) {}

// Starts as +0 in the representation asked for, which need not be the best one for the format:
// `from_number` asks for a general one and converts it at the end.
IEEEFloat::IEEEFloat(const format& f, Repr r, rounding_mode m)
    : fmt(f), rounding(m & MODE_MASK), repr(r) {
    if (r == REPR_GENERAL)
        bits.gen = new QNumber(0);
    else
        bits.f64 = 0;
}

IEEEFloat::IEEEFloat(const IEEEFloat& o) : fmt(o.fmt), rounding(o.rounding), repr(o.repr) {
    // Each general value owns its QNumber, so the number is copied and not just the pointer.
    if (repr == REPR_GENERAL)
        bits.gen = new QNumber(*o.bits.gen);
    else
        bits.f64 = o.bits.f64;
}

IEEEFloat::IEEEFloat(IEEEFloat&& o) noexcept : fmt(o.fmt), rounding(o.rounding), repr(o.repr) {
    bits = o.bits;
    // The source turns into a word value and gives up its pointer, so the QNumber keeps a single
    // owner.
    o.fmt = format();
    o.repr = REPR_BINARY32;
    o.bits.f64 = 0;
}

IEEEFloat& IEEEFloat::operator=(const IEEEFloat& o) {
    if (this == &o) return *this;
    // A new QNumber is allocated before another member changes, so a failed allocation leaves
    // *this as it was. An old one is deleted only when a word takes its place.
    if (o.repr == REPR_GENERAL) {
        if (repr == REPR_GENERAL)
            *bits.gen = *o.bits.gen;
        else
            bits.gen = new QNumber(*o.bits.gen);
    } else {
        if (repr == REPR_GENERAL) delete bits.gen;
        bits.f64 = o.bits.f64;
    }
    fmt = o.fmt;
    rounding = o.rounding;
    repr = o.repr;
    return *this;
}

IEEEFloat& IEEEFloat::operator=(IEEEFloat&& o) noexcept {
    if (this == &o) return *this;
    // The contents are exchanged, so a QNumber owned by *this passes to o and is not deleted here.
    std::swap(fmt, o.fmt);
    const auto r = rounding, p = repr;
    rounding = o.rounding;
    repr = o.repr;
    o.rounding = r;
    o.repr = p;
    std::swap(bits, o.bits);
    return *this;
}

// Changes only how the pattern is held; the format and the value stay. A word representation has
// to be wide enough for the pattern, because the rest would be cut off.
void IEEEFloat::self_specialize_repr(Repr r) {
    if (repr == r) return;
    if (r == REPR_GENERAL) {
        // The word is copied out first, since the pointer is written over the same storage.
        const uint64_t w = repr == REPR_BINARY32 ? bits.f32 : bits.f64;
        bits.gen = new QNumber(static_cast<unsigned long>(w));
    } else {
        // The pattern has to be read before the QNumber that may hold it is deleted.
        const uint64_t w = G::low_word(*this);
        if (repr == REPR_GENERAL) delete bits.gen;
        if (r == REPR_BINARY32)
            bits.f32 = uint32_t(w);
        else
            bits.f64 = w;
    }
    repr = r;
}

// ---- sign and classification --------------------------------------------------------------

bool IEEEFloat::get_sign() const {
    switch (repr) {
        case REPR_BINARY32:
            return float32_sign(bits.f32);
        case REPR_BINARY64:
            return float64_sign(bits.f64);
        default:
            return bits.gen->get_bit(fmt.exp_width + fmt.mant_width);
    }
}

void IEEEFloat::set_sign(bool negative) {
    switch (repr) {
        case REPR_BINARY32:
            bits.f32 = float32_set_sign(bits.f32, negative);
            break;
        case REPR_BINARY64:
            bits.f64 = float64_set_sign(bits.f64, negative);
            break;
        default: {
            // A general pattern is rebuilt only when its sign really changes, and this overwrites
            // pa.
            if (get_sign() == negative) return;
            mpz_ptr p = scratch().pa;
            G::load(*this, p);
            if (negative)
                mpz_setbit(p, fmt.exp_width + fmt.mant_width);
            else
                mpz_clrbit(p, fmt.exp_width + fmt.mant_width);
            G::store(*this, p);
        }
    }
}

void IEEEFloat::self_neg() {
    // Flipping the sign of a NaN would create a second NaN pattern, which `Packed` would tell
    // apart from the usual one.
    if (!is_nan()) set_sign(!get_sign());
}

bool IEEEFloat::is_zero() const {
    switch (repr) {
        case REPR_BINARY32:
            return float32_is_zero(bits.f32);
        case REPR_BINARY64:
            return float64_is_zero(bits.f64);
        default:
            // Holds when no bit below the sign is set. It relies on lowest_set_bit giving a very
            // large position for a number without set bits, as +0 has none.
            return bits.gen->lowest_set_bit(0) >= fmt.exp_width + fmt.mant_width;
    }
}

bool IEEEFloat::is_subnormal() const {
    switch (repr) {
        case REPR_BINARY32:
            return float32_is_subnormal(bits.f32);
        case REPR_BINARY64:
            return float64_is_subnormal(bits.f64);
        default: {
            // A subnormal has a set bit in the fraction and none in the exponent field. The second
            // search starts above the fraction, so the first bit it may meet is the sign at e + s.
            const unsigned long low = bits.gen->lowest_set_bit(0);
            return low < fmt.mant_width &&
                   bits.gen->lowest_set_bit(fmt.mant_width) >= fmt.exp_width + fmt.mant_width;
        }
    }
}

bool IEEEFloat::is_inf() const {
    switch (repr) {
        case REPR_BINARY32:
            return float32_is_inf(bits.f32);
        case REPR_BINARY64:
            return float64_is_inf(bits.f64);
        default:
            // The exponent field is all ones when the first clear bit from s upward lies at e + s
            // or higher; a lowest set bit at s or above then means an empty fraction. `is_nan`
            // differs only in this last test.
            return bits.gen->lowest_clear_bit(fmt.mant_width) >= fmt.exp_width + fmt.mant_width &&
                   bits.gen->lowest_set_bit(0) >= fmt.mant_width;
    }
}

bool IEEEFloat::is_nan() const {
    switch (repr) {
        case REPR_BINARY32:
            return float32_is_nan(bits.f32);
        case REPR_BINARY64:
            return float64_is_nan(bits.f64);
        default:
            return bits.gen->lowest_clear_bit(fmt.mant_width) >= fmt.exp_width + fmt.mant_width &&
                   bits.gen->lowest_set_bit(0) < fmt.mant_width;
    }
}

// ---- patterns and special values ----------------------------------------------------------

QNumber IEEEFloat::get_bits() const {
    switch (repr) {
        case REPR_BINARY32:
            return QNumber(static_cast<unsigned long>(bits.f32));
        case REPR_BINARY64:
            return QNumber(static_cast<unsigned long>(bits.f64));
        default:
            return *bits.gen;
    }
}

IEEEFloat IEEEFloat::from_bits(const QNumber& b, const format& f) {
    IEEEFloat r(f, ROUND_NEAREST_EVEN);
    // A pattern within the range of long needs no big integer. A binary64 pattern with its sign
    // bit set is too large for that and goes through pa.
    if (r.repr != REPR_GENERAL && b.fits_long()) {
        const uint64_t w = static_cast<uint64_t>(b.get_long());
        if (r.repr == REPR_BINARY32)
            r.bits.f32 = done32(uint32_t(w));
        else
            r.bits.f64 = done64(w);
        return r;
    }
    mpz_ptr p = scratch().pa;
    b.get_num(p);
    switch (r.repr) {
        case REPR_BINARY32:
            r.bits.f32 = done32(uint32_t(mpz_get_ui(p)));
            break;
        case REPR_BINARY64:
            r.bits.f64 = done64(mpz_get_ui(p));
            break;
        default:
            // Bits above the sign are dropped, and a NaN is then replaced by the fixed NaN
            // pattern, as `done32` and `done64` do for words.
            mpz_fdiv_r_2exp(p, p, f.exp_width + f.mant_width + 1);
            G::store(r, p);
            if (r.is_nan()) r.self_nan();
    }
    return r;
}

void IEEEFloat::set_word(uint64_t w) {
    // A general pattern may be longer than one word, so it cannot be set this way.
    assert(repr != REPR_GENERAL);
    if (repr == REPR_BINARY32)
        bits.f32 = done32(uint32_t(w));
    else
        bits.f64 = done64(w);
}

void IEEEFloat::self_nan() {
    switch (repr) {
        case REPR_BINARY32:
            bits.f32 = float32_make_nan();
            break;
        case REPR_BINARY64:
            bits.f64 = float64_make_nan();
            break;
        default:
            do_make_nan(fmt, scratch().out);
            G::store(*this, scratch().out);
    }
}

void IEEEFloat::self_inf(bool negative) {
    switch (repr) {
        case REPR_BINARY32:
            bits.f32 = float32_set_sign(float32_make_inf(), negative);
            break;
        case REPR_BINARY64:
            bits.f64 = float64_set_sign(float64_make_inf(), negative);
            break;
        default:
            do_make_inf(fmt, negative, scratch().out);
            G::store(*this, scratch().out);
    }
}

void IEEEFloat::self_zero(bool negative) {
    switch (repr) {
        case REPR_BINARY32:
            bits.f32 = float32_set_sign(0, negative);
            break;
        case REPR_BINARY64:
            bits.f64 = float64_set_sign(0, negative);
            break;
        default:
            set_zero(fmt, negative, scratch().out);
            G::store(*this, scratch().out);
    }
}

IEEEFloat IEEEFloat::max_value(const format& f) {
    mpz_ptr p = scratch().pb;
    do_make_inf(f, false, p);
    mpz_sub_ui(p, p, 1);
    // The pattern below infinity has the highest finite exponent and a fraction of all ones.
    return from_bits(from_mpz(p), f);
}

// A fraction of all ones under exponent field 0: 0x007fffff for widths 8 and 23.
IEEEFloat IEEEFloat::max_subnormal_value(const format& f) { return from_bits(f.max_mantissa(), f); }

// ---- comparisons and neighbours -------------------------------------------------------------

bool operator<(const IEEEFloat& a, const IEEEFloat& b) {
    return G::compare<float32_lt, float64_lt, &GeneralOrder::lt>(a, b);
}

bool operator<=(const IEEEFloat& a, const IEEEFloat& b) {
    return G::compare<float32_le, float64_le, &GeneralOrder::le>(a, b);
}

bool operator==(const IEEEFloat& a, const IEEEFloat& b) {
    return G::compare<float32_eq_signaling, float64_eq_signaling, &GeneralOrder::eq>(a, b);
}

int ieee_cmp(const IEEEFloat& a, const IEEEFloat& b) {
    // -2 stands for unordered. Without this test a NaN would fail both comparisons below and come
    // out as equal.
    if (a.is_nan() || b.is_nan()) return -2;
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

// Orders patterns rather than numeric values, so -0 comes before +0. If just one operand is NaN it
// sorts first; then the sign decides, then the magnitude, reversed for negative operands.
bool IEEEFloat::Packed::operator<(const Packed& o) const {
    const IEEEFloat &a = *val, &b = *o.val;
    const bool na = a.is_nan(), nb = b.is_nan();
    if (na != nb) return na;
    const bool sa = a.get_sign(), sb = b.get_sign();
    if (sa != sb) return sa;
    if (a.repr != REPR_GENERAL && b.repr == a.repr) {
        // A binary32 value may have old bits in the upper half of the storage, for example after
        // `set_format` from binary64, so the mask keeps only the low half.
        const uint64_t wa = a.bits.f64 & (a.repr == REPR_BINARY32 ? 0xffffffffull : ~0ull);
        const uint64_t wb = b.bits.f64 & (b.repr == REPR_BINARY32 ? 0xffffffffull : ~0ull);
        return sa ? wb < wa : wa < wb;
    }
    QNumber ta, tb;
    const QNumber& pa = G::pattern(a, ta);
    const QNumber& pb = G::pattern(b, tb);
    return sa ? pb < pa : pa < pb;
}

bool IEEEFloat::Packed::operator==(const Packed& o) const {
    const IEEEFloat &a = *val, &b = *o.val;
    if (a.repr == REPR_BINARY32 && b.repr == REPR_BINARY32) return a.bits.f32 == b.bits.f32;
    if (a.repr == REPR_BINARY64 && b.repr == REPR_BINARY64) return a.bits.f64 == b.bits.f64;
    // The same pattern held in two representations compares equal. The widths take no part in the
    // comparison.
    QNumber ta, tb;
    return G::pattern(a, ta) == G::pattern(b, tb);
}

// Neighbouring magnitudes have neighbouring patterns, also where the exponent changes, so a step
// adds 1 to the pattern or takes 1 off: 0x3f7fffff + 1 = 0x3f800000, which is 1.0 in binary32. NaN
// and an outward step from infinity change nothing.
void IEEEFloat::next_representable(bool up) {
    if (is_nan()) return;
    const bool sign = get_sign();
    // Both zeros count as one value here. The zero first takes the sign that faces the step,
    // otherwise the step could end on the other zero.
    if (is_zero()) {
        self_zero(!up);
        packed_next(up);  // the zero of sign !up stepped outward: the smallest subnormal
        return;
    }
    if (is_inf()) {
        if (up == sign) packed_next(up);  // inward: the largest finite value of that sign
        return;
    }
    // The magnitude moves away from zero when the step and the sign agree.
    const int delta = (up != sign) ? 1 : -1;
    switch (repr) {
        case REPR_BINARY32:
            bits.f32 += uint32_t(delta);
            break;
        case REPR_BINARY64:
            bits.f64 += uint64_t(int64_t(delta));
            break;
        default:
            *bits.gen += QNumber(delta);
    }
}

// Steps through the patterns and so, unlike `next_representable`, counts -0 and +0 as two places.
// It tests for neither NaN nor infinity, so the caller has to keep outward steps from infinity
// away.
void IEEEFloat::packed_next(bool up) {
    const bool sign = get_sign();
    const bool inward = up == sign;
    if (is_zero()) {
        // Taking 1 from a zero pattern would borrow through the sign bit, so an inward step only
        // changes the sign: -0 goes up to +0.
        if (inward) {
            self_zero(!sign);
            return;
        }
    }
    const int delta = inward ? -1 : 1;
    switch (repr) {
        case REPR_BINARY32:
            bits.f32 += uint32_t(delta);
            break;
        case REPR_BINARY64:
            bits.f64 += uint64_t(int64_t(delta));
            break;
        default:
            *bits.gen += QNumber(delta);
    }
}

// ---- arithmetic -----------------------------------------------------------------------------

IEEEFloat& IEEEFloat::operator+=(const IEEEFloat& o) {
    return G::apply<float32_add, float64_add, G::add>(*this, o);
}

IEEEFloat& IEEEFloat::operator-=(const IEEEFloat& o) {
    return G::apply<float32_sub, float64_sub, G::sub>(*this, o);
}

IEEEFloat& IEEEFloat::operator*=(const IEEEFloat& o) {
    return G::apply<float32_mul, float64_mul, G::mul>(*this, o);
}

IEEEFloat& IEEEFloat::operator/=(const IEEEFloat& o) {
    return G::apply<float32_div, float64_div, G::div>(*this, o);
}

void IEEEFloat::sqrt() {
    switch (repr) {
        case REPR_BINARY32:
            bits.f32 = done32(float32_sqrt(bits.f32, to_swflt_mode(rounding)));
            break;
        case REPR_BINARY64:
            bits.f64 = done64(float64_sqrt(bits.f64, to_swflt_mode(rounding)));
            break;
        default:
            G::sqrt(*this);
    }
}

void IEEEFloat::set_format(const format& f) {
    if (f == fmt) return;
    const Repr target = get_best_repr(f);
    if (repr == REPR_BINARY32 && target == REPR_BINARY64) {
        // Each binary32 value is exact in binary64, so no rounding mode is passed.
        bits.f64 = done64(float32_to_float64(bits.f32));
    } else if (repr == REPR_BINARY64 && target == REPR_BINARY32) {
        bits.f32 = done32(float64_to_float32(bits.f64, to_swflt_mode(rounding)));
    } else {
        // Computed aside so that a failure leaves the value untouched.
        mpz_ptr out = scratch().out;
        G::convert(*this, f, out);
        if (target == REPR_GENERAL) {
            // The new QNumber is complete before the old bits are replaced. The result no longer
            // depends on the old value, which can then be overwritten or deleted.
            QNumber p = from_mpz(out);
            if (repr == REPR_GENERAL)
                *bits.gen = std::move(p);
            else
                bits.gen = new QNumber(std::move(p));
        } else {
            if (repr == REPR_GENERAL) delete bits.gen;
            bits.f64 = mpz_get_ui(out);
        }
    }
    fmt = f;
    repr = target;
}

// ---- conversions ----------------------------------------------------------------------------

QNumber IEEEFloat::to_number() const {
    Scratch& S = scratch();
    Unpacked u;
    G::load(*this, S.pa);
    unpack(fmt, S.pa, S.ma, u);
    if (u.nan) throw error("can't convert NaN to a Number");
    if (u.inf) throw error("can't convert infinity to a Number");
    if (u.zero) return QNumber(0);
    // The value is m * 2^d with d = x - s. A shift beyond the limit throws here, before anything
    // is expanded.
    long d = exact_shift_or_throw(u.x - QNumber(fmt.mant_width));
    if (u.sign) mpz_neg(S.ma, S.ma);
    if (d >= 0) {
        mpz_mul_2exp(S.ma, S.ma, d);
        return from_mpz(S.ma);
    }
    // Lowest terms: the denominator is a power of two.
    const long strip = std::min<long>(long(mpz_scan1(S.ma, 0)), -d);
    mpz_fdiv_q_2exp(S.ma, S.ma, strip);
    d += strip;
    mpz_set_ui(S.t2, 0);
    mpz_setbit(S.t2, -d);
    return QNumber(S.ma, S.t2);
}

// Rounds by the mode stored in the value. NaN and infinity give 0 here, while `to_number` throws
// for them. With w > 0 the magnitude is reduced modulo 2^w before the sign is put back: -5 with w
// = 2 gives -1.
QNumber IEEEFloat::to_integer(unsigned long w) const {
    Scratch& S = scratch();
    Unpacked u;
    G::load(*this, S.pa);
    unpack(fmt, S.pa, S.ma, u);
    if (u.nan || u.inf || u.zero) return QNumber(0);
    const QNumber dq = u.x - QNumber(fmt.mant_width);
    if (!dq.is_neg()) {
        // Integral already; only the low w bits are kept when w > 0.
        if (w > 0 && dq >= QNumber(w)) return QNumber(0);
        mpz_mul_2exp(S.ma, S.ma, exact_shift_or_throw(dq));
    } else {
        // Round m * 2^d to an integer from its round and sticky bits; a shift past the
        // significand only leaves a sticky bit.
        const unsigned long len = mpz_sizeinbase(S.ma, 2);
        // dq is negative in this branch, so shift is at least 1 and bit shift - 1 exists.
        const unsigned long shift = -dq > QNumber(len + 1) ? len + 1 : (-dq).get_long();
        const bool round = mpz_tstbit(S.ma, shift - 1) != 0;
        const bool sticky = mpz_scan1(S.ma, 0) < shift - 1;
        mpz_fdiv_q_2exp(S.ma, S.ma, shift);
        bool up = false;
        // The rounding works on the magnitude, so `up` means away from zero: -2.5 gives -2 to
        // nearest even, -2 toward positive and -3 toward negative. Other modes truncate.
        switch (rounding) {
            case ROUND_NEAREST_EVEN:
                up = round && (sticky || mpz_odd_p(S.ma));
                break;
            case ROUND_TOWARD_POSITIVE:
                up = !u.sign && (round || sticky);
                break;
            case ROUND_TOWARD_NEGATIVE:
                up = u.sign && (round || sticky);
                break;
            default:
                break;
        }
        if (up) mpz_add_ui(S.ma, S.ma, 1);
    }
    if (w > 0) mpz_fdiv_r_2exp(S.ma, S.ma, w);
    if (u.sign) mpz_neg(S.ma, S.ma);
    return from_mpz(S.ma);
}

IEEEFloat IEEEFloat::from_number(const QNumber& q, const format& f, rounding_mode mode) {
    Scratch& S = scratch();
    // Starts as a general value, so `store` takes the pattern at its full width; the last step
    // moves a standard format into its word.
    IEEEFloat r(f, REPR_GENERAL, mode);
    q.get_num(S.ma);
    if (q.is_integer()) {
        // An integer is m * 2^0, and the packing takes off s, hence x = s.
        round_and_pack_float(f, r.rounding, false, QNumber(f.mant_width), S.ma, S.out);
    } else {
        // One rounding: at least s + 3 quotient bits and a sticky bit for the remainder.
        q.get_den(S.mb);
        // The sign is kept apart because the sticky bit has to extend a magnitude; added to a
        // negative quotient it would move the value toward zero.
        const bool sign = mpz_sgn(S.ma) < 0;
        mpz_abs(S.ma, S.ma);
        // For 1/3 with s = 23, k = 23 + 3 + 2 - 1 = 27: 2^27 / 3 is 44739242 with a remainder,
        // which becomes 89478485 with the sticky bit. x = 23 - 27 - 1 = -5 then stands for
        // 89478485 * 2^-28.
        const long k = std::max<long>(0, long(f.mant_width) + 3 + long(mpz_sizeinbase(S.mb, 2)) -
                                             long(mpz_sizeinbase(S.ma, 2)));
        mpz_mul_2exp(S.ma, S.ma, k);
        mpz_tdiv_qr(S.t2, S.t3, S.ma, S.mb);
        mpz_mul_2exp(S.t2, S.t2, 1);
        if (mpz_sgn(S.t3) != 0) mpz_add_ui(S.t2, S.t2, 1);
        const QNumber x = QNumber(f.mant_width) - QNumber(k) - QNumber(1);
        round_and_pack_float(f, r.rounding, sign, x, S.t2, S.out);
    }
    G::store(r, S.out);
    r.self_specialize_repr(get_best_repr(f));
    return r;
}

IEEEFloat round(const IEEEFloat& x) {
    if (x.is_zero() || x.is_nan() || x.is_inf()) return x;
    IEEEFloat r(x);
    // binary32/binary64: one swflt call gives the same integral value and signed zero (an
    // unknown mode rounds toward zero there as in to_integer).
    const auto mode = static_cast<signed char>(to_swflt_mode(x.rounding));
    switch (x.repr) {
        case IEEEFloat::REPR_BINARY32:
            r.bits.f32 = done32(float32_round_to_int(x.bits.f32, mode));
            break;
        case IEEEFloat::REPR_BINARY64:
            r.bits.f64 = done64(float64_round_to_int(x.bits.f64, mode));
            break;
        default: {
            // A value with no bits below its units place is integral already: it is its own
            // result, also where its integer would be too long to write out.
            Scratch& S = scratch();
            Unpacked u;
            G::load(x, S.pa);
            unpack(x.fmt, S.pa, S.ma, u);
            if (!(u.x < QNumber(x.fmt.mant_width))) return r;
            IEEEFloat n = IEEEFloat::from_number(x.to_integer(0), x.fmt, x.rounding);
            // `from_number` returns a standard format as a word, so the result is brought back to
            // the representation that x had.
            n.self_specialize_repr(IEEEFloat::REPR_GENERAL);
            r = std::move(n);
            // The integer 0 carries no sign, so a value such as -0.25 that rounds to zero gets its
            // minus back here.
            if (r.is_zero()) r.set_sign(x.get_sign());
        }
    }
    return r;
}

// ---- text -----------------------------------------------------------------------------------

std::string IEEEFloat::to_str() const {
    // Joins the widths, the decimal text and the bits: 1.0 with widths 3 and 2 gives
    // [3:2]1{0_011_00}.
    std::ostringstream os;
    os << "[" << fmt.exp_width << ":" << fmt.mant_width << "]";
    if (fmt.exp_width == 0) {
        os << "+0{0}";
        return os.str();
    }
    if (is_nan()) {
        os << "NaN";
    } else if (is_inf()) {
        os << (get_sign() ? "-Inf" : "+Inf");
    } else {
        try {
            os << to_float_str();
        } catch (const error&) {
            os << "?";  // too far from 1 to expand; the bits below still say which value
        }
    }
    mpz_ptr p = scratch().pb;
    G::load(*this, p);
    const unsigned long e = fmt.exp_width, s = fmt.mant_width;
    std::string text = "{";
    text += mpz_tstbit(p, e + s) ? '1' : '0';
    text += '_';
    // The test runs before the decrement, so the body sees bits e + s - 1 down to s and, in the
    // second loop, s - 1 down to 0.
    for (unsigned long i = e + s; i-- > s;) text += mpz_tstbit(p, i) ? '1' : '0';
    if (s > 0) text += '_';
    for (unsigned long i = s; i-- > 0;) text += mpz_tstbit(p, i) ? '1' : '0';
    text += '}';
    os << text;
    return os.str();
}

// Finds a short decimal by long division: digits are added until the truncated text, or the text
// one unit higher in its last digit, lies inside the interval around v that reads back as v. The
// digits stand for 0.digits * 10^k.
std::string IEEEFloat::to_float_str() const {
    if (fmt.exp_width == 0) return "0";
    if (is_nan()) throw error("can't convert NaN to float str");
    if (is_zero()) return get_sign() ? "-0" : "0";
    if (is_inf()) throw error("can't convert Infinity to float str");

    Scratch& S = scratch();
    Unpacked u;
    G::load(*this, S.pa);
    unpack(fmt, S.pa, S.ma, u);
    const long d = exact_shift_or_throw(u.x - QNumber(fmt.mant_width));
    // At a power of two above the smallest normal the next value down is only u/2 away, so
    // the accepted interval below v shrinks to u/4 and the text still reads back as v.
    const bool narrow =
        !u.subnormal && mpz_scan1(S.ma, 0) == fmt.mant_width && u.x > QNumber(1) - fmt.bias();

    // Everything over the common denominator den0 = 2^(max(-d,0) + 2): V = v, H = u/2,
    // L = the lower half-width.
    const unsigned long dp = d > 0 ? d : 0, dn = d < 0 ? -d : 0;
    // mpz_t has no destructor, so these integers are cleared by hand after the loop. The range
    // check that throws comes before they are initialised.
    mpz_t V, H, L, den, num, T, t, t2;
    mpz_inits(V, H, L, den, num, T, t, t2, nullptr);
    // Over den0 the spacing u is 2^(dp+2). The two extra bits keep both u/2 = 2^(dp+1) and the
    // narrow u/4 = 2^dp whole numbers.
    mpz_mul_2exp(V, S.ma, dp + 2);
    mpz_set_ui(H, 0);
    mpz_setbit(H, dp + 1);
    mpz_set_ui(L, 0);
    mpz_setbit(L, narrow ? dp : dp + 1);
    mpz_set_ui(den, 0);
    mpz_setbit(den, dn + 2);

    // k: the least k >= 0 with 10^k >= v + u/2, started from a lower estimate.
    mpz_add(t, V, H);
    const long bits = long(mpz_sizeinbase(t, 2)) - long(mpz_sizeinbase(den, 2));
    // The factor is just below log10(2), so the estimate does not exceed the wanted k. bits = 10
    // gives k = 3, and the quotient, above 2^9 = 512, does need 10^3. The loop below adds what is
    // missing.
    long k = bits > 0 ? long(double(bits) * 0.30102999) : 0;
    mpz_ui_pow_ui(T, 10, k);
    mpz_mul(den, den, T);
    while (mpz_cmp(den, t) < 0) {
        mpz_mul_ui(den, den, 10);
        ++k;
    }
    mpz_set(num, V);

    std::string digits;
    // For a value far below 1, every digit up to the second before the first that can matter
    // is 0 and decides nothing; they are written at once.
    mpz_set_ui(T, 10);
    if (k == 0 && bits < 0) {
        const long zeros = long(double(-bits - 1) * 0.30102999) - 1;
        if (zeros > 0) {
            digits.assign(zeros, '0');
            // num and T take the same factor, as if that many division steps had each given the
            // digit 0.
            mpz_ui_pow_ui(t, 10, zeros);
            mpz_mul(num, num, t);
            mpz_mul(T, T, t);
        }
    }
    bool round_up = false;
    for (;;) {
        // num is the remainder so far. For 0.5 with widths 3 and 2, V = 16 and den = 32: 160 / 32
        // gives the digit 5 with remainder 0, so low_ok holds at once and the text is 0.5.
        mpz_mul_ui(num, num, 10);
        mpz_tdiv_qr(t, num, num, den);
        digits += char('0' + mpz_get_ui(t));
        // low_ok: v - Dt < L; high_ok: Du - v < H (both over den0 * T).
        mpz_mul(t, L, T);
        const bool low_ok = mpz_cmp(num, t) < 0;
        mpz_sub(t, den, num);
        mpz_mul(t2, H, T);
        const bool high_ok = mpz_cmp(t, t2) < 0;
        if (low_ok && high_ok) {
            round_up = mpz_cmp(t, num) < 0;  // Du nearer than Dt; ties keep the truncation
            break;
        }
        // Just one of the two candidates lies inside the interval, so it is taken. If neither
        // does, another digit is needed.
        if (high_ok || low_ok) {
            round_up = high_ok;
            break;
        }
        mpz_mul_ui(T, T, 10);
    }
    mpz_clears(V, H, L, den, num, T, t, t2, nullptr);

    if (round_up) {
        // The step up carries through trailing nines: 1299 becomes 1300. If the digits were all
        // nines, a leading 1 is added and k grows by one.
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
            ++k;
        } else {
            ++digits[i - 1];
        }
    }
    std::string out = u.sign ? "-" : "";
    const size_t n = digits.size();
    if (k == 0) {
        out += "0.";
        out += digits;
    } else {
        const size_t uk = static_cast<size_t>(k);
        // The first k digits form the integer part, padded with zeros if there are fewer: with k =
        // 4, the digits 12 give 1200 and 12345 give 1234.5.
        out.append(digits, 0, std::min(n, uk));
        if (n < uk) out.append(uk - n, '0');
        if (n > uk) {
            out += '.';
            out.append(digits, uk, std::string::npos);
        }
    }
    return out;
}

}  // namespace tarn
