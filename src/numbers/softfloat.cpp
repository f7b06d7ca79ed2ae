/*
 * Computes binary32 and binary64 arithmetic, comparisons, square roots and conversions with
 * integer operations on the raw bit words. An operation splits its operands into sign, exponent
 * and fraction, settles NaN, infinity and zero first, and then works on a significand whose lowest
 * bit is sticky, standing for whatever was shifted or divided away. Results that may need rounding
 * meet in round_and_pack, which applies the rounding mode, raises the range and inexact flags and
 * assembles the word. One set of templates serves both widths, and a macro near the end stamps out
 * the public functions. Exceptions collect in one global flag byte that the operations share.
 */
#include "numbers/softfloat.h"

namespace tarn {
namespace swflt {

// Sticky: operations here only OR bits in, so a caller that wants the flags of one operation must
// clear this first. It is a plain global with no synchronization between threads.
signed char float_exception_flags = 0;
signed char float_detect_tininess = 0;

void float_raise(signed char flags) { float_exception_flags |= flags; }

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// Wide holds the full product of two words, which mul and rem depend on.
template <class W>
struct Widths;
template <>
struct Widths<uint32_t> {
    using Wide = uint64_t;
    static constexpr int exp_bits = 8;
    static constexpr int frac_bits = 23;
};
template <>
struct Widths<uint64_t> {
    using Wide = u128;
    static constexpr int exp_bits = 11;
    static constexpr int frac_bits = 52;
};

// Format constants and field access. A working significand for packing has its leading one
// at bit width-2; the round_bits below the result's last place decide the rounding.
template <class W>
struct Fmt : Widths<W> {
    using Widths<W>::exp_bits;
    using Widths<W>::frac_bits;
    using Layout = detail::Layout<W, Widths<W>::frac_bits>;
    static constexpr int width = int(sizeof(W) * 8);
    static constexpr int exp_all = (1 << exp_bits) - 1;
    static constexpr int bias = (1 << (exp_bits - 1)) - 1;
    // 7 for binary32 (32 - 2 - 23) and 10 for binary64 (64 - 2 - 52).
    static constexpr int round_bits = width - 2 - frac_bits;
    static constexpr W sign_bit = Layout::sign;
    static constexpr W hidden = W(1) << frac_bits;
    static constexpr W frac_mask = hidden - 1;
    static constexpr W quiet_bit = Layout::quiet;
    static constexpr W inf = Layout::inf;
    static constexpr W default_nan = sign_bit | inf | 1;

    static W frac(W a) { return a & frac_mask; }
    static int exp(W a) { return int(a >> frac_bits) & exp_all; }
    static bool sign(W a) { return (a >> (width - 1)) != 0; }
    // Addition, not OR: a significand carrying into the exponent field raises the exponent.
    static W pack(bool s, int e, W sig) {
        // Callers that pass a significand with its hidden bit still set must pass an exponent one
        // too low, because the hidden bit adds the missing one. For 1.0 in binary32, e = 126 and
        // sig = 0x800000 give 0x3F000000 + 0x800000 = 0x3F800000.
        return (W(s) << (width - 1)) + (W(e) << frac_bits) + sig;
    }
    static bool is_nan(W a) { return Layout::is_nan(a); }
    static bool is_signaling(W a) { return Layout::is_signaling_nan(a); }
    static W invalid_nan() {
        float_raise(float_flag_invalid);
        return default_nan;
    }
};

// The builtins are undefined for zero, so callers must rule out a zero significand first.
inline int clz(uint32_t x) { return __builtin_clz(x); }
inline int clz(uint64_t x) { return __builtin_clzll(x); }

// Shift right, ORing every bit shifted out into bit 0.
template <class W>
W shift_right_jam(W a, int n) {
    constexpr int width = int(sizeof(W) * 8);
    // Needs its own case, since the expression below would shift left by the full width, which is
    // undefined.
    if (n == 0) return a;
    // The sticky bit keeps an inexact value from looking exact or like a tie. For example, 1011
    // shifted by 2 gives 10 with 11 lost, so the result is 11 in binary.
    if (n < width) return (a >> n) | W(W(a << (width - n)) != 0);
    return W(a != 0);
}

// Normalizes a subnormal fraction so that its leading one sits at the hidden-bit position.
template <class W>
void normalize_subnormal(W sig, int& exp, W& out) {
    using F = Fmt<W>;
    // sig must be nonzero. It is taken by value so that out may name the same variable, as the
    // callers do. The smallest binary32 subnormal has sig = 1, so shift = 31 - 8 = 23, out =
    // 0x800000 and exp = -22.
    int shift = clz(sig) - (F::width - 1 - F::frac_bits);
    out = sig << shift;
    exp = 1 - shift;
}

// z has its leading one at bit width-2 for a normal result; e is one below the result's
// biased exponent. Tininess is judged after rounding unless float_detect_tininess says before.
template <class W>
W round_and_pack(bool sign, int e, W z, int mode) {
    using F = Fmt<W>;
    constexpr W mask = (W(1) << F::round_bits) - 1;
    constexpr W half = W(1) << (F::round_bits - 1);
    const bool nearest = mode == float_round_nearest_even;
    // The amount added to the round bits before they are cut off. mask carries into the last place
    // whenever some round bit is set, half carries from the midpoint up, and 0 truncates. The
    // directed modes depend on the sign because z is a magnitude.
    W incr;
    if (nearest)
        incr = half;
    else if (mode == float_round_to_zero)
        incr = 0;
    else if (mode == float_round_up)
        incr = sign ? 0 : mask;
    else if (mode == float_round_down)
        incr = sign ? mask : 0;
    else
        incr = mask;
    W round = z & mask;
    // One test filters out the common case; only exponents near either end of the range need the
    // extra work.
    if (e < 0 || e >= F::exp_all - 2) {
        // With e == exp_all - 2 the result sits in the top finite binade, so it overflows only if
        // rounding carries into the sign bit position.
        if (e > F::exp_all - 2 || (e == F::exp_all - 2 && z + incr >= F::sign_bit)) {
            float_raise(float_flag_overflow | float_flag_inexact);
            // When the mode truncates this sign, the result is the largest finite value, not
            // infinity. Subtracting one from the infinity word gives it: 0x7F800000 - 1 =
            // 0x7F7FFFFF in binary32.
            return F::pack(sign, F::exp_all, 0) - W(incr == 0);
        }
        if (e < 0) {
            // At e == -1 the value lies just under the smallest normal, and rounding may still
            // carry it up to that normal. It then counts as tiny only if no such carry happens;
            // below -1 no carry can reach far enough.
            bool tiny = float_detect_tininess == float_tininess_before_rounding || e < -1 ||
                        z + incr < F::sign_bit;
            // Moves the significand to the fixed subnormal scale. The round bits must be read
            // again afterwards because different bits now lie below the last place. If rounding
            // then carries into the hidden bit, pack turns the result into the smallest normal.
            z = shift_right_jam(z, -e);
            e = 0;
            round = z & mask;
            // Underflow needs both a tiny and an inexact result; an exact subnormal raises
            // nothing.
            if (tiny && round) float_raise(float_flag_underflow);
        }
    }
    if (round) float_raise(float_flag_inexact);
    z = (z + incr) >> F::round_bits;
    // On a tie, adding half has already moved to the next value, so clearing the last bit picks
    // the even neighbour. In binary32, 0x40000040 becomes 0x800001 and is cleared back to
    // 0x800000, while 0x400000C0 becomes 0x800002 and stays.
    if (nearest && round == half) z &= ~W(1);
    // Without a hidden bit to pack, a leftover e would appear in the exponent field and turn zero
    // into a nonzero number.
    if (z == 0) e = 0;
    return F::pack(sign, e, z);
}

template <class W>
W normalize_round_and_pack(bool sign, int e, W z, int mode) {
    // z must be nonzero with its top bit clear, otherwise the shift count is invalid. Callers
    // return early on a zero result.
    int shift = clz(z) - 1;
    return round_and_pack(sign, e - shift, W(z << shift), mode);
}

// Picks the NaN result of a two-operand operation; both words come back quieted.
template <class W>
W propagate_nan(W a, W b) {
    using F = Fmt<W>;
    // The signaling state has to be read before the quiet bits are set below, which would erase
    // it.
    const bool a_nan = F::is_nan(a), a_sig = F::is_signaling(a);
    const bool b_nan = F::is_nan(b), b_sig = F::is_signaling(b);
    a |= F::quiet_bit;
    b |= F::quiet_bit;
    if (a_sig || b_sig) float_raise(float_flag_invalid);
    auto larger = [&]() -> W {
        // Shifting out the sign compares the fractions alone. If they match, the smaller word
        // wins, which is the one with the sign clear.
        const W ma = W(a << 1), mb = W(b << 1);
        if (ma < mb) return b;
        if (mb < ma) return a;
        return a < b ? a : b;
    };
    // A quiet NaN is preferred over a signaling one, and a NaN over a number; larger() decides
    // only between two of the same kind. At least one operand must be a NaN, since the last return
    // hands back b unchecked.
    if (a_sig) return b_sig ? larger() : (b_nan ? b : a);
    if (a_nan) return (b_sig || !b_nan) ? a : larger();
    return b;
}

// Aligns the significand of the operand with the smaller exponent: a normal gets its hidden
// bit, a subnormal (exponent field 0, read as 1) is shifted one place less.
template <class W>
W align(W sig, int exp, int diff, W hid) {
    // Field 0 has the same scale as field 1, so a subnormal next to an operand with exponent 5
    // moves by 4 places, not 5. diff must be at least 1 on entry.
    if (exp == 0)
        --diff;
    else
        sig |= hid;
    return shift_right_jam(sig, diff);
}

template <class W>
W add_magnitudes(W a, W b, bool zsign, int mode) {
    using F = Fmt<W>;
    // One place lower than the packing position, so that the sum of two significands still stays
    // clear of the sign bit.
    constexpr int sh = F::round_bits - 1;
    constexpr W hid = F::hidden << sh;
    int ae = F::exp(a), be = F::exp(b);
    W as = F::frac(a) << sh, bs = F::frac(b) << sh;
    int diff = ae - be;
    int ze;
    if (diff == 0) {
        if (ae == F::exp_all) return (as | bs) ? propagate_nan(a, b) : a;
        // Subnormals share one scale, so the sum is exact and needs no rounding. A carry into the
        // hidden bit position makes the exponent field 1, which is the right normal number.
        if (ae == 0) return F::pack(zsign, 0, (as + bs) >> sh);
        // Two hidden bits add up to a leading one exactly at width-2. The true exponent is ae + 1,
        // so ae is already the one-below value that packing expects.
        return round_and_pack(zsign, ae, W(2 * hid + as + bs), mode);
    }
    if (diff > 0) {
        if (ae == F::exp_all) return as ? propagate_nan(a, b) : a;
        bs = align(bs, be, diff, hid);
        as |= hid;
        ze = ae;
    } else {
        // b itself cannot be returned: when sub calls this, b has the opposite sign to the result.
        if (be == F::exp_all) return bs ? propagate_nan(a, b) : F::pack(zsign, F::exp_all, 0);
        as = align(as, ae, -diff, hid);
        bs |= hid;
        ze = be;
    }
    // Assumes the sum did not carry into the next binade and undoes the doubling if it did. In
    // binary32, 1.0 + 0.5 sums to 0x30000000 and keeps the doubled 0x60000000. For 1.5 + 0.5 the
    // sum is 0x40000000, whose double reaches the sign bit, so the undoubled sum and the higher
    // exponent are used.
    W z = W((as + bs) << 1);
    --ze;
    if (z >= F::sign_bit) {
        z = as + bs;
        ++ze;
    }
    return round_and_pack(zsign, ze, z, mode);
}

template <class W>
W sub_magnitudes(W a, W b, bool zsign, int mode) {
    using F = Fmt<W>;
    // A difference of magnitudes cannot carry upward, so the hidden bit can start at the packing
    // position, one place higher than in add_magnitudes.
    constexpr int sh = F::round_bits;
    constexpr W hid = F::hidden << sh;
    int ae = F::exp(a), be = F::exp(b);
    W as = F::frac(a) << sh, bs = F::frac(b) << sh;
    int diff = ae - be;
    W z;
    int ze;
    if (diff > 0) {
        if (ae == F::exp_all) return as ? propagate_nan(a, b) : a;
        z = (as | hid) - align(bs, be, diff, hid);
        ze = ae;
    } else if (diff < 0) {
        // The infinite b is subtracted from a, so the result takes the sign opposite to zsign.
        if (be == F::exp_all) return bs ? propagate_nan(a, b) : F::pack(!zsign, F::exp_all, 0);
        z = (bs | hid) - align(as, ae, -diff, hid);
        ze = be;
        zsign = !zsign;
    } else {
        if (ae == F::exp_all) return (as | bs) ? propagate_nan(a, b) : F::invalid_nan();
        // Both operands are subnormal, which means the scale of exponent 1. The hidden bits are
        // left out throughout this branch because equal exponents cancel them.
        if (ae == 0) ae = be = 1;
        if (as > bs) {
            z = as - bs;
            ze = ae;
        } else if (as < bs) {
            z = bs - as;
            ze = be;
            zsign = !zsign;
        } else {
            // Exact cancellation gives +0, except when rounding down, where it gives -0.
            return F::pack(mode == float_round_down, 0, 0);
        }
    }
    return normalize_round_and_pack(zsign, ze - 1, z, mode);
}

template <class W>
W add(W a, W b, int mode) {
    // The signs pick between adding and subtracting magnitudes. b's sign is never flipped in
    // place, here or in sub, so a NaN operand reaches propagate_nan unchanged.
    const bool as = Fmt<W>::sign(a);
    return as == Fmt<W>::sign(b) ? add_magnitudes(a, b, as, mode) : sub_magnitudes(a, b, as, mode);
}

template <class W>
W sub(W a, W b, int mode) {
    const bool as = Fmt<W>::sign(a);
    return as == Fmt<W>::sign(b) ? sub_magnitudes(a, b, as, mode) : add_magnitudes(a, b, as, mode);
}

template <class W>
W mul(W a, W b, int mode) {
    using F = Fmt<W>;
    int ae = F::exp(a), be = F::exp(b);
    W as = F::frac(a), bs = F::frac(b);
    const bool zsign = F::sign(a) != F::sign(b);
    if (ae == F::exp_all) {
        if (as || (be == F::exp_all && bs)) return propagate_nan(a, b);
        // Infinity times zero has no value, so it is invalid; the mirrored case is tested below.
        if (be == 0 && bs == 0) return F::invalid_nan();
        return F::pack(zsign, F::exp_all, 0);
    }
    if (be == F::exp_all) {
        if (bs) return propagate_nan(a, b);
        if (ae == 0 && as == 0) return F::invalid_nan();
        return F::pack(zsign, F::exp_all, 0);
    }
    if (ae == 0) {
        if (as == 0) return F::pack(zsign, 0, 0);
        normalize_subnormal(as, ae, as);
    }
    if (be == 0) {
        if (bs == 0) return F::pack(zsign, 0, 0);
        normalize_subnormal(bs, be, bs);
    }
    int ze = ae + be - F::bias;
    as = (as | F::hidden) << F::round_bits;
    // With b one place higher than a, the leading one of the product's upper word lands at width-2
    // or one below it.
    bs = (bs | F::hidden) << (F::round_bits + 1);
    const typename F::Wide p = typename F::Wide(as) * bs;
    // Keeps the upper word and folds the lower one into the sticky bit.
    W z = W(p >> F::width) | W(W(p) != 0);
    // Significands whose product is below 2 need one more place. In binary32, 1.0 * 1.0 gives z =
    // 0x20000000, which doubles to 0x40000000 while ze drops from 127 to 126.
    if (W(z << 1) < F::sign_bit) {
        z <<= 1;
        --ze;
    }
    return round_and_pack(zsign, ze, z, mode);
}

// Estimate of floor((a0:a1) / b) for b with its top bit set; at most 2 above the true
// quotient. Callers correct it.
uint64_t estimate_div128_to64(uint64_t a0, uint64_t a1, uint64_t b) {
    if (b <= a0) return ~uint64_t(0);
    const uint64_t b0 = b >> 32;
    // The first 32-bit digit is guessed from the upper half of b alone, so it can come out too
    // large but not too small. The cap keeps it within 32 bits.
    uint64_t z = (b0 << 32 <= a0) ? 0xFFFFFFFF00000000ull : (a0 / b0) << 32;
    i128 rem = i128((u128(a0) << 64) | a1) - i128(u128(b) * z);
    // Each step lowers the upper digit by one and gives back b at that digit's scale, until the
    // remainder is no longer negative.
    while (rem < 0) {
        z -= 0x100000000ull;
        rem += i128(u128(b) << 32);
    }
    const uint64_t mid = uint64_t(u128(rem) >> 32);
    // The lower digit is guessed the same way but left uncorrected, which is where the remaining
    // error comes from.
    z |= (b0 << 32 <= mid) ? 0xFFFFFFFFull : mid / b0;
    return z;
}

// Quotient of a * 2^width by b (a < b) with a sticky bit wherever bits are lost.
uint32_t sticky_quotient(uint32_t a, uint32_t b) {
    uint64_t z = (uint64_t(a) << 32) / b;
    // If any of the low six bits is set, the result can be neither exact nor a tie, so the
    // remainder would not change the rounding. Only otherwise is the multiplication needed.
    if ((z & 0x3f) == 0) z |= uint64_t(uint64_t(b) * z != uint64_t(a) << 32);
    return uint32_t(z);
}

uint64_t sticky_quotient(uint64_t a, uint64_t b) {
    uint64_t z = estimate_div128_to64(a, 0, b);
    // The estimate can be up to 2 too high. With low bits above 2, a correction would still leave
    // them nonzero and rounding would not change, so only small values need the exact remainder.
    if ((z & 0x1ff) <= 2) {
        i128 rem = i128(u128(a) << 64) - i128(u128(b) * z);
        while (rem < 0) {
            --z;
            rem += b;
        }
        z |= uint64_t(rem != 0);
    }
    return z;
}

template <class W>
W div(W a, W b, int mode) {
    using F = Fmt<W>;
    int ae = F::exp(a), be = F::exp(b);
    W as = F::frac(a), bs = F::frac(b);
    const bool zsign = F::sign(a) != F::sign(b);
    if (ae == F::exp_all) {
        if (as) return propagate_nan(a, b);
        if (be == F::exp_all) return bs ? propagate_nan(a, b) : F::invalid_nan();
        return F::pack(zsign, F::exp_all, 0);
    }
    if (be == F::exp_all) return bs ? propagate_nan(a, b) : F::pack(zsign, 0, 0);
    // The zero divisor is tested before the zero dividend, so that 0/0 is invalid while a finite
    // nonzero value over 0 raises divbyzero and gives infinity.
    if (be == 0) {
        if (bs == 0) {
            if (ae == 0 && as == 0) return F::invalid_nan();
            float_raise(float_flag_divbyzero);
            return F::pack(zsign, F::exp_all, 0);
        }
        normalize_subnormal(bs, be, bs);
    }
    if (ae == 0) {
        if (as == 0) return F::pack(zsign, 0, 0);
        normalize_subnormal(as, ae, as);
    }
    int ze = ae - be + F::bias - 2;
    as = (as | F::hidden) << F::round_bits;
    bs = (bs | F::hidden) << (F::round_bits + 1);
    // Halving a keeps the quotient's leading one at width-2, and loses nothing because its low
    // bits are zero. In binary32, 1.0 / 1.0 halves 0x40000000 to 0x20000000; divided by 0x80000000
    // that yields 0x40000000 with ze = 126.
    if (bs <= W(as + as)) {
        as >>= 1;
        ++ze;
    }
    return round_and_pack(zsign, ze, sticky_quotient(as, bs), mode);
}

// IEEE remainder by long division on the integer significands, at the scale of the finer
// of the two exponents. Exact, so packing never rounds.
template <class W>
W rem(W a, W b, int mode) {
    using F = Fmt<W>;
    using Wide = typename F::Wide;
    int ae = F::exp(a), be = F::exp(b);
    W as = F::frac(a), bs = F::frac(b);
    if (ae == F::exp_all) {
        if (as || (be == F::exp_all && bs)) return propagate_nan(a, b);
        return F::invalid_nan();
    }
    if (be == F::exp_all) return bs ? propagate_nan(a, b) : a;
    if (be == 0) {
        if (bs == 0) return F::invalid_nan();
        normalize_subnormal(bs, be, bs);
    }
    if (ae == 0) {
        if (as == 0) return a;
        normalize_subnormal(as, ae, as);
    }
    int diff = ae - be;
    // Here |a| is less than half of |b|, so the nearest quotient is 0 and a is its own remainder.
    if (diff < -1) return a;
    as |= F::hidden;
    W d = bs | F::hidden;
    int e0 = be;
    // a lies one binade below b. Doubling the divisor moves both to a's scale, and the quotient
    // can still round up to 1.
    if (diff < 0) {
        d <<= 1;
        e0 = ae;
        diff = 0;
    }
    // r = as * 2^diff mod d; odd = parity of the quotient (its last chunk decides it).
    W r = as;
    bool odd = false;
    // Both significands have their leading one in the same place or d is doubled, so a single
    // subtraction brings r below d.
    if (r >= d) {
        r -= d;
        odd = true;
    }
    // Brings down up to one word of zero bits per pass. r < d holds on entry to each pass, so the
    // shifted value fits in Wide.
    while (diff > 0) {
        const int k = diff < F::width ? diff : F::width;
        const Wide t = Wide(r) << k;
        odd = ((t / d) & 1) != 0;
        r = W(t % d);
        diff -= k;
    }
    bool neg = false;
    const W twice = r << 1;
    // Rounds the quotient to nearest, ties to even, which may make the remainder negative. For 5
    // rem 3 the division leaves 2; twice that exceeds 3, so r becomes 1 with the sign flipped,
    // giving 5 - 2 * 3 = -1.
    if (twice > d || (twice == d && odd)) {
        r = d - r;
        neg = true;
    }
    const bool zsign = F::sign(a) != neg;
    // An exact multiple leaves neg false, so the zero carries the sign of a.
    if (r == 0) return F::pack(zsign, 0, 0);
    return normalize_round_and_pack(zsign, e0 + F::round_bits - 1, r, mode);
}

template <class W>
W round_to_int(W a, signed char mode) {
    using F = Fmt<W>;
    constexpr int int_exp = F::bias + F::frac_bits;  // from here on every value is integral
    const int ae = F::exp(a);
    if (ae >= int_exp) return (ae == F::exp_all && F::frac(a)) ? propagate_nan(a, a) : a;
    const bool s = F::sign(a);
    if (ae < F::bias) {
        // Both zeros are already integral and return unchanged without raising inexact.
        if (W(a << 1) == 0) return a;
        float_raise(float_flag_inexact);
        switch (mode) {
            case float_round_nearest_even:
                // Above one half rounds to 1; exactly one half has a zero fraction and ties to the
                // even value 0.
                if (ae == F::bias - 1 && F::frac(a)) return F::pack(s, F::bias, 0);
                break;
            case float_round_down:
                return s ? F::pack(true, F::bias, 0) : 0;
            case float_round_up:
                return s ? F::sign_bit : F::pack(false, F::bias, 0);
        }
        return F::pack(s, 0, 0);
    }
    // The bit worth one at this exponent; the bits under it are the fractional part.
    const W last = W(1) << (int_exp - ae);
    const W mask = last - 1;
    W z = a;
    if (mode == float_round_nearest_even) {
        // Works on the whole word, so a carry out of the fraction raises the exponent correctly.
        // For binary32 2.5 = 0x40200000, adding 0x200000 gives 0x40400000 with no fractional bits
        // left, which marks a tie; clearing last gives 0x40000000 = 2.0.
        z += last >> 1;
        if ((z & mask) == 0) z &= ~last;
    } else if ((mode == float_round_up && !s) || (mode == float_round_down && s)) {
        // Adds magnitude only when rounding away from zero; modes not handled here simply
        // truncate.
        z += mask;
    }
    z &= ~mask;
    if (z != a) float_raise(float_flag_inexact);
    return z;
}

template <class W>
bool any_nan(W a, W b, bool signal_quiet) {
    using F = Fmt<W>;
    if (!F::is_nan(a) && !F::is_nan(b)) return false;
    // A signaling NaN raises invalid in each comparison, a quiet one only where the caller asks
    // for it.
    if (signal_quiet || F::is_signaling(a) || F::is_signaling(b)) float_raise(float_flag_invalid);
    return true;
}

template <class W>
bool eq(W a, W b, bool signal_quiet) {
    if (any_nan(a, b, signal_quiet)) return false;
    // The shifted test makes +0 and -0 equal although their words differ.
    return a == b || W((a | b) << 1) == 0;
}

template <class W>
bool le(W a, W b, bool signal_quiet) {
    using F = Fmt<W>;
    if (any_nan(a, b, signal_quiet)) return false;
    const bool as = F::sign(a);
    if (as != F::sign(b)) return as || W((a | b) << 1) == 0;
    // Words of equal sign order like integers, reversed when negative. For -2.0 (0xC0000000) and
    // -1.0 (0xBF800000), a < b is false as integers, so the comparison gives true.
    return a == b || (as != (a < b));
}

template <class W>
bool lt(W a, W b, bool signal_quiet) {
    using F = Fmt<W>;
    if (any_nan(a, b, signal_quiet)) return false;
    const bool as = F::sign(a);
    if (as != F::sign(b)) return as && W((a | b) << 1) != 0;
    return a != b && (as != (a < b));
}

uint32_t estimate_sqrt32(int exp, uint32_t a) {
    static const uint16_t odd_adjust[16] = {4,   34,   93,   177,  285,  415,  566,  736,
                                            924, 1128, 1349, 1585, 1835, 2098, 2374, 2663};
    static const uint16_t even_adjust[16] = {2605, 2223, 1882, 1577, 1306, 1065, 854, 670,
                                             512,  377,  265,  175,  104,  52,   18,  2};
    // a must have its top bit set; the four bits below it select the correction to the linear
    // first guess.
    const int index = (a >> 27) & 15;
    uint32_t z;
    // Only the parity of exp matters. An odd exponent halves a, so the caller must apply the same
    // halving when it checks the root against its radicand.
    if (exp & 1) {
        z = 0x4000 + (a >> 17) - odd_adjust[index];
        z = ((a / z) << 14) + (z << 15);
        a >>= 1;
    } else {
        z = 0x8000 + (a >> 17) - even_adjust[index];
        z = a / z + z;
        z = (0x20000 <= z) ? 0xFFFF8000u : (z << 15);
        // The cast makes this an arithmetic shift, so the top bit that a carries stays set in the
        // result.
        if (z <= a) return uint32_t(int32_t(a) >> 1);
    }
    // A Newton step: the average of the guess and the radicand divided by the guess, with the
    // halving spread over both terms.
    return uint32_t((uint64_t(a) << 31) / z) + (z >> 1);
}

// Settles the special operands of a square root (true, result in out); otherwise unpacks a
// into its normalized exponent and significand and the result's exponent ze.
template <class W>
bool sqrt_unpack(W a, W& out, int& ae, W& as, int& ze) {
    using F = Fmt<W>;
    ae = F::exp(a);
    as = F::frac(a);
    if (ae == F::exp_all) {
        if (as)
            out = propagate_nan(a, a);
        else
            out = F::sign(a) ? F::invalid_nan() : a;
        return true;
    }
    if (F::sign(a)) {
        // The root of -0 is -0; other negative values are invalid.
        out = (ae == 0 && as == 0) ? a : F::invalid_nan();
        return true;
    }
    if (ae == 0) {
        if (as == 0) {
            out = a;
            return true;
        }
        normalize_subnormal(as, ae, as);
    }
    // The shift rounds down for negative exponents too, and the leftover factor of two is handled
    // later through the low bit of ae. For 4.0 in binary32, ae = 129 gives 1 + 126 = 127, one
    // below the exponent field of 2.0.
    ze = ((ae - F::bias) >> 1) + F::bias - 1;
    as |= F::hidden;
    return false;
}

}  // namespace

// The twins that share one body; the second argument of each comparison says whether a quiet
// NaN raises invalid.
#define TARN_SWFLT_TWINS(F)                                                     \
    F F##_add(F a, F b, int mode) { return add(a, b, mode); }                   \
    F F##_sub(F a, F b, int mode) { return sub(a, b, mode); }                   \
    F F##_mul(F a, F b, int mode) { return mul(a, b, mode); }                   \
    F F##_div(F a, F b, int mode) { return div(a, b, mode); }                   \
    F F##_rem(F a, F b, int mode) { return rem(a, b, mode); }                   \
    F F##_round_to_int(F a, signed char mode) { return round_to_int(a, mode); } \
    bool F##_eq(F a, F b) { return eq(a, b, false); }                           \
    bool F##_le(F a, F b) { return le(a, b, true); }                            \
    bool F##_lt(F a, F b) { return lt(a, b, true); }                            \
    bool F##_eq_signaling(F a, F b) { return eq(a, b, true); }                  \
    bool F##_le_quiet(F a, F b) { return le(a, b, false); }                     \
    bool F##_lt_quiet(F a, F b) { return lt(a, b, false); }
// Without a suffix, eq stays silent on quiet NaNs while le and lt raise invalid for them; the
// suffixed variants do the reverse.
TARN_SWFLT_TWINS(float32)
TARN_SWFLT_TWINS(float64)
#undef TARN_SWFLT_TWINS

// ---- binary32 -------------------------------------------------------------------------------

float32 float32_sqrt(float32 a, int mode) {
    float32 special;
    int ae, ze;
    uint32_t as;
    if (sqrt_unpack(a, special, ae, as, ze)) return special;
    as <<= 8;
    // The added 2 leans the estimate high, so that the correction below only has to count
    // downward.
    uint32_t z = estimate_sqrt32(ae, as) + 2;
    if ((z & 0x7f) <= 5) {
        // The addition wrapped past 32 bits, so the root is just under the next binade and the
        // largest significand stands in for it.
        if (z < 2) return round_and_pack(false, ze, uint32_t(0x7fffffff), mode);
        as >>= ae & 1;
        uint64_t r = (uint64_t(as) << 32) - uint64_t(z) * z;
        // Stepping z down by one shrinks its square by 2z + 1, taken with the new z, so the
        // remainder is updated without another multiplication.
        while (int64_t(r) < 0) {
            --z;
            r += (uint64_t(z) << 1) | 1;
        }
        z |= uint32_t(r != 0);
    }
    return round_and_pack(false, ze, shift_right_jam(z, 1), mode);
}

float64 float32_to_float64(float32 a) {
    using F = Fmt<uint32_t>;
    using G = Fmt<uint64_t>;
    const bool s = F::sign(a);
    int ae = F::exp(a);
    uint32_t as = F::frac(a);
    constexpr int shift = G::frac_bits - F::frac_bits;
    if (ae == F::exp_all) {
        if (!as) return G::pack(s, G::exp_all, 0);
        if (F::is_signaling(a)) float_raise(float_flag_invalid);
        // The payload keeps its place at the top of the wider fraction, and the constant forces
        // the quiet bit.
        return (float64(s) << 63) | 0x7ff8000000000000ull | (float64(as) << shift);
    }
    if (ae == 0) {
        if (as == 0) return G::pack(s, 0, 0);
        // pack gets the real exponent below, so the hidden bit exposed by normalizing must be
        // masked off again. The smallest subnormal becomes exponent -22 + 896 = 874 with a zero
        // fraction, which is 2^-149.
        normalize_subnormal(as, ae, as);
        as &= F::frac_mask;
    }
    return G::pack(s, ae + G::bias - F::bias, float64(as) << shift);
}

// ---- binary64 -------------------------------------------------------------------------------

float64 float64_sqrt(float64 a, int mode) {
    float64 special;
    int ae, ze;
    uint64_t as;
    if (sqrt_unpack(a, special, ae, as, ze)) return special;
    // Moves the hidden bit from bit 52 to bit 31, where the estimate expects the top of its
    // argument.
    const uint64_t est = estimate_sqrt32(ae, uint32_t(as >> 21));
    as <<= 9 - (ae & 1);
    // One more Newton step at 64 bits, with the radicand already scaled for the parity of ae. The
    // root lands with its leading one at bit 62, ready for packing.
    uint64_t z = estimate_div128_to64(as, 0, est << 32) + (est << 30);
    // Well away from an exact value or a tie, the estimate's small error cannot change the
    // rounding, so the exact remainder is computed only close to one.
    if ((z & 0x1ff) <= 5) {
        i128 r = i128(u128(as) << 64) - i128(u128(z) * z);
        while (r < 0) {
            --z;
            r += i128((u128(z) << 1) | 1);
        }
        z |= uint64_t(r != 0);
    }
    return round_and_pack(false, ze, z, mode);
}

float32 float64_to_float32(float64 a, int mode) {
    using F = Fmt<uint64_t>;
    const bool s = F::sign(a);
    int ae = F::exp(a);
    const uint64_t as = F::frac(a);
    if (ae == F::exp_all) {
        if (!as) return Fmt<uint32_t>::pack(s, Fmt<uint32_t>::exp_all, 0);
        if (F::is_signaling(a)) float_raise(float_flag_invalid);
        // Keeps the upper payload bits and drops the low 29; the quiet bit keeps the word a NaN
        // even if those kept are all zero.
        return (float32(s) << 31) | 0x7fc00000u | float32(as >> 29);
    }
    // Leaves 30 fraction bits below the hidden position, with the dropped bits jammed so that
    // inexactness survives.
    uint32_t z = uint32_t(shift_right_jam(as, 22));
    // Skipped only for zero. A binary64 subnormal also gets the leading bit, but its exponent is
    // then so low that packing reduces it to the sticky bit.
    if (ae != 0 || z != 0) {
        z |= 0x40000000u;
        // 0x381 is 1023 - 127 + 1: the change of bias plus the one-below convention of
        // round_and_pack. For 1.0, 1023 becomes 126.
        ae -= 0x381;
    }
    return round_and_pack(s, ae, z, mode);
}

}  // namespace swflt
}  // namespace tarn
