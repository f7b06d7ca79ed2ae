// Conversions between formats, from bit-vectors and IEEE patterns, to bit-vectors (shared
// manager only), rounding to an integral value, and fp.min / fp.max.
#include <algorithm>

#include "numbers/numbers.h"
#include "theories/fp/fpbvencoder.h"

namespace tarn {
namespace fp {

// Equal formats return the operand as it is. Widening only pads when that is enough; the rest goes
// through rounding.
Term_ const* FpBvEncoder::encode_cast(Term_ const* u) {
    std::uint64_t e1 = 0, m1 = 0, e2 = 0, m2 = 0;
    src->is_fp_cast(u->get_symbol(), &e1, &m1, &e2, &m2);
    Term_ const* rm = arg(u, 0);
    Term_ const* x = arg(u, 1);
    if (e1 == e2 && m1 == m2) return x;
    const IEEEFloat::format f1(e1, m1), f2(e2, m2);
    Term_ const* exponent = track(enc_get_exponent(x, f1, true), "cast_exp1");
    Term_ const* sign = track(bit(x, e1 + m1), "cast_sign1");
    Term_ const* sig = track(enc_get_mantissa(x, f1, true), "cast_mant1");
    Term_ const* inf = track(enc_is_inf(x, f1), "cast_inf1");
    Term_ const* nan = track(enc_is_nan(x, f1), "cast_nan1");
    if (e2 >= e1 && m2 >= m1) {
        // Exact when every subnormal of the source is normal in the target (or the exponent
        // range is the same); otherwise the rounding path below, which is exact too.
        bool all_normal = e1 == e2;
        // The smallest source subnormal is m1 places below the smallest source normal, so m1 must
        // not exceed the difference of the biases. From e1 = 5, m1 = 10 to e2 = 8 the room is 128
        // - 16 = 112, which is plenty; from e1 = 3, m1 = 10 to e2 = 4 it is only 4, and the cast
        // takes the rounding path.
        if (!all_normal && e2 < 64) {
            const std::uint64_t room =
                (std::uint64_t(1) << (e2 - 1)) - (std::uint64_t(1) << (e1 - 1));
            all_normal = m1 <= room;
        } else if (!all_normal) {
            // With e2 at 64 or more and e1 smaller, the room is at least 2^62, so the shifts
            // above, which could exceed 64 bits, are not evaluated.
            all_normal = true;
        }
        if (all_normal) {
            sig = track(cat(sig, zero(m2 - m1)), "cast_mant_padded");
            if (e1 != e2) {
                // The exponent has to be widened before the normalisation lowers it. With equal
                // exponent widths no shift is made, since a source subnormal is also subnormal in
                // the target.
                exponent = track(sext(e2 - e1, exponent), "cast_exp_padded");
                enc_normalization_shift(f2, &exponent, &sig, 0, false);
            }
            return enc_pack_and_bias(f2, nan, inf, sign, exponent, sig, nullptr);
        }
    }
    // At least two bits below the target's significand (m2 + 3 bits in all), so that neither
    // the round bit nor the sticky bit of the rounding is a value bit or the top bit of a
    // significand shifted to the end by the denormalisation.
    if (m1 + 1 < m2 + 3) sig = cat(sig, zero(m2 + 3 - (m1 + 1)));
    return track(do_rounding(rm, f2, nan, inf, sign, exponent, sig, 0, true,
                             !has_standard_widths(f1) || !has_standard_widths(f2)),
                 "cast_result");
}

// Throws unless conversions are supported or the last child, the bit-vector operand, is a numeral.
// Both callers run it first, before they build any term.
void FpBvEncoder::check_bv_conversion(Term_ const* u) {
    if (bv_conversions_supported) return;
    if (src->is_number(u->get_child(u->get_arity() - 1)->get_symbol())) return;
    throw Exception("FP<->BV combination unsupported by the current configuration", true);
}

// Treats the integer as an unpacked number: its magnitude is the significand and n - 1 the
// exponent of the top bit. Leading zeros are left to the rounding, and the NaN and infinity flags
// are constant 0.
Term_ const* FpBvEncoder::enc_from_bv(Term_ const* u, bool is_signed) {
    check_bv_conversion(u);
    std::uint64_t n = 0, e = 0, m = 0;
    if (is_signed) {
        src->is_fp_from_sbv(u->get_symbol(), &n, &e, &m);
    } else {
        src->is_fp_from_ubv(u->get_symbol(), &n, &e, &m);
    }
    const IEEEFloat::format f(e, m);
    Term_ const* rm = arg(u, 0);
    Term_ const* v = arg(u, 1);
    // The value is v / 2^(n-1) * 2^(n-1): the top bit of v has weight 2^(n-1). The word holds
    // n too, which a rounding carry reaches when n is a power of two.
    Term_ const* exponent = num(n - 1, std::max<std::uint64_t>(2, bitlen(n) + 1));
    if (!is_signed) {
        return enc_do_rounding(rm, f, bit0(), bit0(), bit0(), exponent, v, 0, false);
    }
    Term_ const* s = bit(v, n - 1);
    // Negating the most negative value wraps to itself, which is the right magnitude when read as
    // unsigned: for n = 8, -128 gives the pattern of 128.
    Term_ const* magnitude = enc_make_term_ite(eq(s, bit0()), v, neg(v));
    return enc_do_rounding(rm, f, bit0(), bit0(), s, exponent, magnitude, 0, false);
}

Term_ const* FpBvEncoder::encode_from_sbv(Term_ const* u) { return enc_from_bv(u, true); }
Term_ const* FpBvEncoder::encode_from_ubv(Term_ const* u) { return enc_from_bv(u, false); }

// Encodes the result as a constant k fixed by a side constraint: k equals v, except that every NaN
// pattern is mapped to the canonical NaN. Without that constraint k would be unrelated to v.
Term_ const* FpBvEncoder::encode_from_ieeebv(Term_ const* u) {
    check_bv_conversion(u);
    const IEEEFloat::format f = format_of(u);
    Term_ const* v = arg(u, 0);
    Term_ const* k = encode_constant(u);
    side_constraints.push_back(
        enc_make_ite(is1(enc_is_nan(v, f)), eq(k, canonical_nan(f)), eq(k, v)));
    return k;
}

// Splits off the fraction bits by shifting right and back, builds the neighbours down and up in
// magnitude, and selects one by rounding mode. The results stay unpacked, and a caller may pass
// null for outputs it does not need.
void FpBvEncoder::enc_round_to_int(IEEEFloat::format f, Term_ const* rm, Term_ const* x,
                                   Term_ const** nan_out, Term_ const** inf_out,
                                   Term_ const** sign_out, Term_ const** exponent_out,
                                   Term_ const** significand_out) {
    const std::uint64_t e = f.exp_width, m = f.mant_width;
    Term_ const* ex = track(enc_get_exponent(x, f, true), "round_to_int_unbiased_exp");
    Term_ const* sign = track(bit(x, e + m), "round_to_int_sign");
    Term_ const* mx = track(enc_get_mantissa(x, f, true), "round_to_int_mant");
    Term_ const* inf = enc_is_inf(x, f);
    Term_ const* nan = enc_is_nan(x, f);
    // Exponents, m + 1 and the distances live on y bits: e when m + 1 < 2^(e-1), else wide
    // enough for m + 2^(e-1).
    std::uint64_t y = e;
    // For e = 5, m = 23, m + 1 = 24 reaches 16, so y is the 6 bits of 39 plus one, 7. For e = 8, m
    // = 23 it stays 8.
    if (e < 64 && m + 1 >= (std::uint64_t(1) << (e - 1))) {
        y = bitlen(m + (std::uint64_t(1) << (e - 1))) + 1;
        ex = sext(y - e, ex);
    }
    Term_ const* negative = tgt->make_bv_slt(ex, zero(y));
    track(negative, "exp_is_negative");
    Term_ const* ex0 = track(enc_make_term_ite(negative, zero(y), ex), "exp_nonneg");
    Term_ const* dist = sub(num(m, y), ex);
    Term_ const* maxd = track(num(m + 1, y), "max_dist");
    // The order matters: for a negative exponent dist may wrap, so that case comes first and
    // shifts everything out. A negative dist means there are no fraction bits and gives shift 0.
    // Otherwise dist counts them: 2.5 with m = 23 has exponent 1 and 22 fraction bits.
    scratch_conds.assign({negative, tgt->make_bv_slt(dist, zero(y)), tgt->make_bv_slt(maxd, dist),
                          tgt->make_true()});
    scratch_values.assign({maxd, zero(y), maxd, dist});
    Term_ const* shift = enc_make_term_cond(scratch_conds, scratch_values);
    shift = track(resize_signed(shift, m + 1), "encode_round_to_int_distance");
    Term_ const* trunc = track(shr(mx, shift), "mant_shift_r");
    Term_ const* down = track(zext(1, shl(trunc, shift)), "int_mant");
    // With shift 0 the increment can wrap for an all-ones trunc, but then lost is false and up is
    // not selected. With shift m + 1, up is 2^(m + 1), which the carry step below turns into 1.0.
    Term_ const* up =
        track(shl(zext(1, add(trunc, num(1, m + 1))), zext(1, shift)), "int_mant_round_up");
    Term_ const* lost =
        track(tgt->make_not(eq(ext(m, 0, down), mx)), "encode_round_to_int_lost_bits");
    Term_ const* dist_up = track(sub(up, zext(1, mx)), "dist_up");
    Term_ const* dist_down = track(sub(zext(1, mx), down), "dist_down");
    Term_ const* half = num(BVNumber::pow2(m), m + 1);
    Term_ const* minus_one = eq(ex, ones(y));
    Term_ const* tie = track(
        enc_make_ite(negative, tgt->make_and(minus_one, eq(mx, half)), eq(dist_up, dist_down)),
        "tie");
    // Below 1 the distances are no guide, because up stands for 1.0 only at exponent -1: 0.375
    // would look closer to 1 than to 0. Only exponent -1 can therefore round up, with a
    // significand above one half. The signed comparison works because both sides have their top
    // bit set.
    Term_ const* nearest_up =
        track(enc_make_ite(negative, tgt->make_and(minus_one, tgt->make_bv_slt(half, mx)),
                           tgt->make_bv_ult(dist_up, dist_down)),
              "nearest_up");
    // True when the kept integer part is odd, despite the label. A tie then goes up to the even
    // neighbour: 2.5 stays at 2, while 3.5 becomes 4.
    Term_ const* odd = track(eq(bit(trunc, 0), bit1()), "even");
    Term_ const* is_sign = is1(sign);
    // The rows follow the order of rm_consts: nearest with ties to even, toward zero, toward
    // positive, toward negative. Up means away from zero, so the last two depend on the sign. A
    // mode matching none of the four truncates.
    Term_ const* rows[4] = {tgt->make_and(lost, enc_make_ite(tie, odd, nearest_up)),
                            tgt->make_false(), tgt->make_and(lost, tgt->make_not(is_sign)),
                            tgt->make_and(lost, is_sign)};
    Term_ const* round_up = tgt->make_false();
    for (int i = 4; i-- > 0;) round_up = enc_make_ite(eq(rm, rm_consts[i]), rows[i], round_up);
    track(round_up, "encode_round_to_int_rounding_cond");
    Term_ const* res = track(enc_make_term_ite(round_up, up, down), "res_mant_ext");
    Term_ const* carry = track(eq(bit(res, m + 1), bit1()), "res_mant_overflow");
    Term_ const* significand =
        track(ext(m, 0, enc_make_term_ite(carry, shr(res, num(1, m + 2)), res)), "res_mant");
    // A carry raises the exponent, as when 3.5 becomes 4.0. It does not for inputs below 1, where
    // the carry yields 1.0 and ex0 is already the right exponent, 0.
    Term_ const* exponent = track(
        enc_make_term_ite(tgt->make_and(carry, tgt->make_not(negative)), add(ex0, num(1, y)), ex0),
        "res_exp");
    if (y != e) {
        // Formats whose largest exponent is below m can round up past the largest finite
        // number.
        Term_ const* max_exp = num(BVNumber::pow2(e - 1) - QNumber(1), y);
        // With e = 3, m = 10 the largest exponent is 3, and a value just below 16 may round up to
        // exponent 4, which becomes infinity. The check must precede the cut to e bits, which
        // would hide the excess.
        inf = bor(inf, bool_to_bit(tgt->make_bv_slt(max_exp, exponent)));
        exponent = ext(e - 1, 0, exponent);
    }
    if (nan_out) *nan_out = nan;
    if (inf_out) *inf_out = inf;
    if (sign_out) *sign_out = sign;
    if (exponent_out) *exponent_out = exponent;
    if (significand_out) *significand_out = significand;
}

Term_ const* FpBvEncoder::encode_round_to_int(Term_ const* u) {
    const IEEEFloat::format f = format_of(u);
    Term_ const *nan, *inf, *sign, *exponent, *significand;
    enc_round_to_int(f, arg(u, 0), arg(u, 1), &nan, &inf, &sign, &exponent, &significand);
    return track(enc_pack_and_bias(f, nan, inf, sign, exponent, significand, nullptr),
                 "encode_round_to_int_res");
}

// Rounds to an integral value first, then shifts the significand so that bit 0 weighs 1, and
// negates it if the sign is set. The NaN and infinity outputs are not requested, so those inputs
// get no special case here.
Term_ const* FpBvEncoder::enc_to_bv(Term_ const* t, bool is_signed) {
    std::uint64_t e = 0, m = 0, n = 0;
    if (is_signed) {
        src->is_fp_to_sbv(t->get_symbol(), &e, &m, &n);
    } else {
        src->is_fp_to_ubv(t->get_symbol(), &e, &m, &n);
    }
    const IEEEFloat::format f(e, m);
    const std::uint64_t n1 = is_signed ? n : n + 1;
    Term_ const *sign, *exponent, *significand;
    enc_round_to_int(f, arg(t, 0), arg(t, 1), nullptr, nullptr, &sign, &exponent, &significand);
    // All operands share the widest of the three sizes. Zero extension suits the exponent because
    // the integral rounding never leaves it negative. For 5.0 with m = 23 the exponent is 2, left
    // is -21, and shifting 5 * 2^21 right by 21 gives 5; only zero bits are lost.
    const std::uint64_t b = std::max(e, std::max(n1, m + 1));
    significand = zext(b - (m + 1), significand);
    exponent = zext(b - e, exponent);
    Term_ const* left = track(sub(exponent, num(m, b)), "shift_l_amount");
    Term_ const* right = track(neg(left), "shift_r_amount");
    Term_ const* pos = track(enc_make_term_ite(tgt->make_bv_slt(left, zero(b)),
                                               shr(significand, right), shl(significand, left)),
                             "res_pos_ext");
    if (n1 < b) pos = track(ext(n1 - 1, 0, pos), "res_pos");
    Term_ const* negv = track(neg(pos), "res_neg");
    Term_ const* res = track(enc_make_term_ite(eq(sign, bit1()), negv, pos), "res");
    return is_signed ? res : ext(n - 1, 0, res);
}

// Selects by nested choices: identical patterns, then a, then b, then the zero case. If both
// operands are NaN, a is returned.
Term_ const* FpBvEncoder::enc_min_max(Term_ const* u, bool is_min) {
    const IEEEFloat::format f = format_of(u);
    const std::uint64_t w = f.exp_width + f.mant_width;
    Term_ const* x = u->get_child(0);
    Term_ const* y = u->get_child(1);
    Term_ const* a = arg(u, 0);
    Term_ const* b = arg(u, 1);
    Term_ const* same = comp(a, b);
    // enc_fp_lt takes the source terms, not a and b, and reads their cached encodings, so the two
    // arg calls above must come first.
    Term_ const* pick_a = bool_to_bit(is_min ? enc_fp_lt(x, y) : enc_fp_lt(y, x));
    pick_a = bor(pick_a, enc_is_nan(b, f));
    Term_ const* pick_b = bool_to_bit(is_min ? enc_fp_lt(y, x) : enc_fp_lt(x, y));
    pick_b = bor(pick_b, enc_is_nan(a, f));
    Term_ const* a_neg = sext(w, bit(a, w));
    Term_ const* zero_case;
    // Reached only for zeros of opposite sign, since those are neither identical, ordered nor NaN.
    // Mode 0 returns -0 for min and +0 for max, mode 1 returns +0 for both, modes 2 and 3 return
    // the first or second operand, and mode 4 leaves the sign open. Without settings mode 1
    // applies.
    switch (settings ? settings->minmax_zero_mode : 1) {
        case 0:
            zero_case = is_min ? enc_make_ite(a_neg, a, b) : enc_make_ite(a_neg, b, a);
            break;
        case 1:
            zero_case = enc_make_ite(a_neg, b, a);
            break;
        case 2:
            zero_case = a;
            break;
        case 3:
            zero_case = b;
            break;
        case 4:
            // Any zero: the leaf's bits other than the sign are zero.
            zero_case = encode_constant(u);
            side_constraints.push_back(eq(ext(w - 1, 0, zero_case), zero(w)));
            break;
        default:
            throw error("unknown semantics for fp.min/fp.max");
    }
    return enc_make_ite(
        sext(w, same), a,
        enc_make_ite(sext(w, pick_a), a, enc_make_ite(sext(w, pick_b), b, zero_case)));
}

}  // namespace fp
}  // namespace tarn
