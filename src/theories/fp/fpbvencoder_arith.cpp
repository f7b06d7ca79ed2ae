// Addition, subtraction, multiplication, division and square root: unpack the operands,
// compute the exact result (or enough of it, with a sticky bit), decide the flags and the sign,
// and hand the unpacked result to the rounding back end.
#include <algorithm>

#include "numbers/numbers.h"
#include "theories/fp/fpbvencoder.h"

namespace tarn {
namespace fp {

namespace {

// Width of a two's-complement word holding every exponent an operation on format f meets
// before rounding: the operands' range, doubled or differenced, minus the largest
// normalisation shift of an operand. `standard` is the width the circuits use for the usual
// formats, kept whenever they are in range.
std::uint64_t exponent_width(IEEEFloat::format f, std::uint64_t standard) {
    // Takes the shortcut for formats with standard widths; otherwise sizes the word from the real
    // span plus a sign bit. With e = 3, m = 30 the span is 8 + 38 = 46, which needs 6 bits, so the
    // result is 7 although e + 1 is only 4. The maximum keeps the result at least `standard`, so
    // the callers' `width - e` extensions cannot go below zero.
    if (has_standard_widths(f)) return standard;
    QNumber span = BVNumber::pow2(f.exp_width);
    span += QNumber(f.mant_width + 8);
    return std::max<std::uint64_t>(standard, span.bit_length() + 1);
}

}  // namespace

// Aligns the operand with the smaller exponent to the other one, adds or subtracts the
// significands on m + 6 bits, then takes sign and magnitude apart for rounding. Subtraction
// becomes addition by flipping the sign of b. The sign of a zero result is computed first, because
// it is given `subtract` together with the unflipped b.
Term_ const* FpBvEncoder::enc_add_sub(Term_ const* t, bool subtract) {
    const IEEEFloat::format f = format_of(t);
    const std::uint64_t e = f.exp_width, m = f.mant_width, w = e + m;
    Term_ const* rm = arg(t, 0);
    Term_ const* a = arg(t, 1);
    Term_ const* b = arg(t, 2);
    Term_ const* zsign = enc_add_sub_res_zero_sign(rm, f, subtract, a, b);
    if (subtract) b = cat(bnot(bit(b, w)), ext(w - 1, 0, b));
    Term_ const* ea = track(enc_get_exponent(a, f, true), "add_exp1");
    Term_ const* eb = track(enc_get_exponent(b, f, true), "add_exp2");
    Term_ const* ma = track(enc_get_mantissa(a, f, true), "add_mant1");
    Term_ const* mb = track(enc_get_mantissa(b, f, true), "add_mant2");
    Term_ const* sa = bit(a, w);
    Term_ const* sb = bit(b, w);
    Term_ const* same = track(comp(sa, sb), "add_samesign");
    Term_ const* ge = tgt->make_bv_sle(eb, ea);
    Term_ const* big_exp = track(enc_make_term_ite(ge, ea, eb), "add_exp_bigger");
    Term_ const* diff = sub(ea, eb);
    // The distance is read as unsigned, so e bits suffice even where the signed difference wraps.
    // For e = 8 the extreme is 127 - (-126) = 253, which still fits in 8 bits.
    Term_ const* dist0 = enc_make_term_ite(ge, diff, neg(diff));
    Term_ const* big = enc_make_term_ite(ge, ma, mb);
    Term_ const* small = enc_make_term_ite(ge, mb, ma);
    Term_ const* bigx = cat(big, zero(3));
    Term_ const* smallx = cat(small, zero(2));
    // The distance capped at m + 3, on m + 1 bits; the cap is compared on the wider of the
    // exponent and m + 1 bits.
    Term_ const* distance;
    // The cap loses nothing: a shift by m + 3 already empties the m + 3 bits of smallx. In the
    // wide-exponent branch the cut to m + 1 bits must come after the cap, or a large distance
    // could lose its high bits and look small.
    if (e <= m + 1) {
        Term_ const* d = zext(m + 1 - e, dist0);
        Term_ const* cap = num(m + 3, m + 1);
        distance = enc_make_term_ite(tgt->make_bv_ult(d, cap), d, cap);
    } else {
        Term_ const* cap = num(m + 3, e);
        distance = ext(m, 0, enc_make_term_ite(tgt->make_bv_ult(dist0, cap), dist0, cap));
    }
    track(distance, "add_distance");
    // Collects the bits that the alignment shift drops. Two of the shifted places are padding, so
    // a distance d loses the low d - 2 bits of small, and shifting left by m + 3 - d keeps exactly
    // those. With m = 23 and d = 5 the left shift is 21 of 24 bits, leaving the 3 lost ones.
    Term_ const* sticky = track(
        bnot(comp(shl(small, sub(num(m + 3, m + 1), distance)), zero(m + 1))), "add_sticky_bit");
    Term_ const* aligned = cat(shr(smallx, zext(2, distance)), sticky);
    Term_ const* big_ext = track(zext(2, bigx), "add_mant1_ext");
    Term_ const* small_ext = track(zext(2, aligned), "add_mant2_ext");
    Term_ const* res =
        track(enc_make_term_ite(is1(same), add(big_ext, small_ext), sub(big_ext, small_ext)),
              "add_addres");
    // Of the two extra high bits, m + 4 takes the carry of an addition and m + 5 is the sign. The
    // sign can only be set after a subtraction whose `small` significand was the larger one, for
    // example with equal exponents.
    Term_ const* top = track(bit(res, m + 5), "add_mant_res_sign");
    Term_ const* magnitude =
        track(enc_make_term_ite(eq(top, bit0()), res, neg(res)), "add_mant_res");
    // The leading bit of big sits at m + 3 in the padded word and the top of magnitude is m + 5,
    // two places higher, hence the 2 added to the exponent.
    Term_ const* exponent =
        track(add(sext(exponent_width(f, e + 1) - e, big_exp), num(2, exponent_width(f, e + 1))),
              "add_res_exp");
    Term_ const* inf_a = enc_is_inf(a, f);
    Term_ const* inf_b = enc_is_inf(b, f);
    Term_ const* nan =
        track(bor(bor(band(band(inf_a, inf_b), bnot(same)), enc_is_nan(a, f)), enc_is_nan(b, f)),
              "add_nan");
    Term_ const* inf = track(band(bnot(nan), bor(inf_a, inf_b)), "add_inf");
    // This is an exclusive or: the sign of the operand chosen as big, flipped when the difference
    // came out negative. For 1.0 + (-1.5) the exponents are equal, big is 1.0 and top is 1, so the
    // sign is negative, as -0.5 needs.
    Term_ const* sum_sign =
        track(bnot(comp(enc_make_term_ite(ge, sa, sb), top)), "add_add_sub_sign");
    // Two infinities of opposite sign are already NaN, so when both operands are infinite their
    // signs agree and taking that of a is enough.
    Term_ const* sign = enc_make_ite(inf, enc_make_ite(inf_a, sa, sb), sum_sign);
    Term_ const* r = enc_do_rounding(rm, f, nan, inf, sign, exponent, magnitude, 0, false);
    Term_ const* magnitude_bits = track(ext(w - 1, 0, r), "add_absres");
    // A nonzero sum of two numbers of one format is a multiple of its smallest subnormal and
    // cannot round to zero. Zero magnitude bits therefore mean an exact zero, and only then does
    // zsign replace the computed sign.
    scratch_conds.assign({eq(magnitude_bits, zero(w)), tgt->make_true()});
    scratch_values.assign({cat(zsign, zero(w)), r});
    return enc_make_term_cond(scratch_conds, scratch_values);
}

// Multiplies the full significands exactly and leaves all rounding to the back end. Subnormal
// operands are not normalised, so the product may have leading zeros.
Term_ const* FpBvEncoder::encode_mul(Term_ const* u) {
    const IEEEFloat::format f = format_of(u);
    const std::uint64_t e = f.exp_width, m = f.mant_width, w = e + m;
    Term_ const* rm = arg(u, 0);
    Term_ const* a = arg(u, 1);
    Term_ const* b = arg(u, 2);
    Term_ const* ea = track(enc_get_exponent(a, f, true), "mul_exp1");
    Term_ const* eb = track(enc_get_exponent(b, f, true), "mul_exp2");
    Term_ const* sa = track(bit(a, w), "mul_sign1");
    Term_ const* sb = track(bit(b, w), "mul_sign2");
    Term_ const* ma = track(enc_get_mantissa(a, f, true), "mul_mant1");
    Term_ const* mb = track(enc_get_mantissa(b, f, true), "mul_mant2");
    Term_ const* inf_a = track(enc_is_inf(a, f), "mul_inf1");
    Term_ const* inf_b = track(enc_is_inf(b, f), "mul_inf2");
    Term_ const* nan_a = track(enc_is_nan(a, f), "mul_nan1");
    Term_ const* nan_b = track(enc_is_nan(b, f), "mul_nan2");
    Term_ const* za = track(comp(ext(w - 1, 0, a), zero(w)), "mul_zero1");
    Term_ const* zb = track(comp(ext(w - 1, 0, b), zero(w)), "mul_zero2");
    // Two (m + 1)-bit factors fit in 2m + 2 bits. The top product bit weighs 2^(ea + eb + 1),
    // which is why the exponent gets 1 more: 1.5 * 1.5 = 2.25 sets that bit, 1.0 * 1.0 leaves it
    // clear.
    Term_ const* product = track(tgt->make_bv_mul(zext(m + 1, ma), zext(m + 1, mb)), "mul_mant");
    const std::uint64_t x = e + 2;
    Term_ const* exponent = track(add(add(sext(x - e, ea), sext(x - e, eb)), num(1, x)), "mul_exp");
    Term_ const* sign = bnot(comp(sa, sb));
    Term_ const* inf = bor(inf_a, inf_b);
    // Zero times infinity sets nan while inf is also 1, unlike in addition and division, where inf
    // is masked by nan. The rounding must let nan take precedence.
    Term_ const* nan = bor(bor(nan_a, nan_b), bor(band(za, inf_b), band(inf_a, zb)));
    return track(enc_do_rounding(rm, f, nan, inf, sign, exponent, product, 0, false), "mul_result");
}

// Normalises both significands and divides them as integers, with the remainder condensed into a
// sticky bit. Zero results are patched in after rounding.
Term_ const* FpBvEncoder::encode_div(Term_ const* u) {
    const IEEEFloat::format f = format_of(u);
    const std::uint64_t e = f.exp_width, m = f.mant_width, w = e + m;
    Term_ const* rm = arg(u, 0);
    Term_ const* a = arg(u, 1);
    Term_ const* b = arg(u, 2);
    Term_ const* ea = track(enc_get_exponent(a, f, true), "div_exp1");
    Term_ const* eb = track(enc_get_exponent(b, f, true), "div_exp2");
    Term_ const* sa = track(bit(a, w), "div_sign1");
    Term_ const* sb = track(bit(b, w), "div_sign2");
    Term_ const* ma = track(enc_get_mantissa(a, f, true), "div_mant1");
    Term_ const* mb = track(enc_get_mantissa(b, f, true), "div_mant2");
    Term_ const* inf_a = track(enc_is_inf(a, f), "div_inf1");
    Term_ const* inf_b = track(enc_is_inf(b, f), "div_inf2");
    Term_ const* nan_a = track(enc_is_nan(a, f), "div_nan1");
    Term_ const* nan_b = track(enc_is_nan(b, f), "div_nan2");
    Term_ const* za = track(comp(ext(w - 1, 0, a), zero(w)), "div_zero1");
    Term_ const* zb = track(comp(ext(w - 1, 0, b), zero(w)), "div_zero2");
    // The exponents are widened before normalisation, which lowers them for subnormals. With e =
    // 8, m = 23 the smallest subnormal goes from -126 to -149, below the -128 that 8 bits can
    // hold.
    const std::uint64_t x = exponent_width(f, e + 2);
    ea = sext(x - e, ea);
    eb = sext(x - e, eb);
    enc_normalization_shift(f, &ea, &ma, 0, false);
    enc_normalization_shift(f, &eb, &mb, 0, false);
    track(ea, "div_exp1_norm");
    track(ma, "div_mant1_norm");
    track(eb, "div_exp2_norm");
    track(mb, "div_mant2_norm");
    Term_ const* num_pad = track(cat(ma, zero(m + 4)), "div_mant1_pad");
    Term_ const* den_pad = track(zext(m + 4, mb), "div_mant2_pad");
    // The m + 4 padding zeros give a quotient below 2^(m + 5) for normalised operands: equal
    // significands yield 2^(m + 4), a smaller dividend one bit less. The divisor significand is
    // zero for zeros and infinities; the quotient then has no meaning and the flags decide the
    // result.
    Term_ const* q = track(tgt->make_bv_udiv(num_pad, den_pad), "div_div");
    Term_ const* rem = track(tgt->make_bv_urem(num_pad, den_pad), "div_rem");
    Term_ const* quotient =
        track(cat(ext(m + 4, 0, q), bnot(comp(rem, zero(2 * m + 5)))), "div_mant");
    Term_ const* exponent = track(sub(ea, eb), "div_exp");
    Term_ const* sign = track(bnot(comp(sa, sb)), "div_sign");
    Term_ const* nan =
        track(bor(bor(nan_a, nan_b), bor(band(za, zb), band(inf_a, inf_b))), "div_nan");
    Term_ const* inf = track(band(bnot(nan), bor(band(bnot(za), zb), inf_a)), "div_inf");
    Term_ const* r = enc_do_rounding(rm, f, nan, inf, sign, exponent, quotient, 2, false);
    Term_ const* is_zero =
        track(band(bnot(nan), bor(band(bnot(inf), inf_b), band(za, bnot(zb)))), "div_zero_cond");
    // The mask clears r for a zero result and the or puts the sign back. For other results the
    // sign bit is already in r, and for NaN nothing is added, so its pattern stays intact.
    return track(bor(band(sext(w, bnot(is_zero)), r), cat(band(bnot(nan), sign), zero(w))),
                 "div_result");
}

// Makes the exponent even, extracts the root bit by bit and turns a nonzero remainder into a
// sticky bit. Negative inputs become NaN, except -0, which the last selection returns unchanged.
Term_ const* FpBvEncoder::encode_sqrt(Term_ const* u) {
    const IEEEFloat::format f = format_of(u);
    const std::uint64_t e = f.exp_width, m = f.mant_width, w = e + m;
    Term_ const* rm = arg(u, 0);
    Term_ const* x = arg(u, 1);
    Term_ const* ex = track(enc_get_exponent(x, f, true), "sqrt_exp");
    Term_ const* sx = track(bit(x, w), "sqrt_sign");
    Term_ const* mx = track(enc_get_mantissa(x, f, true), "sqrt_mant");
    Term_ const* inf_x = track(enc_is_inf(x, f), "sqrt_inf");
    Term_ const* nan_x = track(enc_is_nan(x, f), "sqrt_nan");
    Term_ const* zx = track(comp(ext(w - 1, 0, x), zero(w)), "sqrt_zero");
    const std::uint64_t xw = exponent_width(f, e + 2);
    ex = sext(xw - e, ex);
    enc_normalization_shift(f, &ex, &mx, 0, false);
    track(ex, "sqrt_exp_norm");
    track(mx, "sqrt_mant_norm");
    // The low bit of a two's-complement number gives its parity for negative values too. For ex =
    // -3, odd is 1, half is -4 / 2 = -2 and the significand is doubled, which leaves the value the
    // same. Subtracting odd first makes the signed division exact.
    Term_ const* odd = track(bit(ex, 0), "sqrt_exp_odd_bit");
    Term_ const* half =
        track(tgt->make_bv_sdiv(sub(ex, zext(xw - 1, odd)), num(2, xw)), "sqrt_exp_divided");
    const std::uint64_t rw = m + 5;
    Term_ const* v = track(shl(zext(4, mx), zext(m + 4, odd)), "sqrt_mant_shifted");
    // Restoring digit recurrence: q holds the root bits found so far (leading 1 at m + 2),
    // r the scaled remainder; each step tries the next bit of weight bk.
    Term_ const* q = track(num(BVNumber::pow2(m + 2), rw), "sqrt_q0");
    // With 1.0 at weight 2^(m + 2), this is the radicand minus the square of the first root bit.
    // For 2.25 the radicand is 2.25, so r starts at 1.25; the first step tries 0.5, t = 2.5 - (2 +
    // 0.5) = 0, and q becomes 1.5.
    Term_ const* r = track(sub(shl(v, num(2, rw)), q), "sqrt_r0");
    for (std::uint64_t k = m + 2; k-- > 0;) {
        Term_ const* bk = num(BVNumber::pow2(k), rw);
        Term_ const* ri = track(shl(r, num(1, rw)), "sqrt_ri");
        Term_ const* qi = track(shl(q, num(1, rw)), "sqrt_qi");
        Term_ const* t = track(sub(ri, add(qi, bk)), "sqrt_t");
        // The sign bit of t is spread into a mask: if t is negative the trial bit is dropped and
        // the shifted remainder kept, otherwise both are updated.
        Term_ const* mask = sext(m + 4, track(bit(t, m + 4), "sqrt_t_neg"));
        q = track(enc_make_ite(mask, q, add(q, bk)), "sqrt_q_new");
        r = track(enc_make_ite(mask, ri, t), "sqrt_r_new");
    }
    track(q, "sqrt_q_end");
    track(r, "sqrt_r_end");
    Term_ const* root = track(cat(q, bnot(comp(r, zero(rw)))), "sqrt_mant_result");
    // The root has its leading 1 at m + 2 of the m + 5 bits of q, two below the top, so the
    // exponent of the top bit is half + 2.
    Term_ const* exponent = track(add(half, num(2, xw)), "sqrt_exp_result");
    Term_ const* res =
        enc_do_rounding(rm, f, bor(nan_x, sx), band(inf_x, bnot(sx)), sx, exponent, root, 0, false);
    return track(enc_make_ite(sext(w, zx), x, res), "sqrt_result");
}

}  // namespace fp
}  // namespace tarn
