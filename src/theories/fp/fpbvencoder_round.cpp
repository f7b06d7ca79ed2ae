// The rounding back end: an exact (or sticky-extended) unpacked result (flags, two's-complement
// exponent of the top significand bit, significand read as a fixed-point number below its top
// bit) is normalised, denormalised into the subnormal range with a sticky bit, rounded by the
// mode, checked for exponent overflow and packed into the interchange pattern. A constant
// rounding mode or a numeral significand is specialised here, at encoding time.
#include <algorithm>

#include "numbers/numbers.h"
#include "theories/fp/fpbvencoder.h"

namespace tarn {
namespace fp {

// Builds bit-vector terms that turn an unpacked result into an interchange bit pattern.
// enc_do_rounding only adds the `roomy` flag; do_rounding runs the stages in a fixed order, each
// replacing the exponent and significand terms through pointers. The leading one must be on top
// before the subnormal shift, and that shift appends the sticky bit that mantissa rounding reads.
// The correction bit starts null, may be set by mantissa rounding, is limited to real overflows by
// the exponent check and is used up in packing. enc_add_sub_res_zero_sign stands apart and gives
// the sign of a zero sum or difference.
Term_ const* FpBvEncoder::enc_do_rounding(Term_ const* rm, IEEEFloat::format f, Term_ const* nan,
                                          Term_ const* inf, Term_ const* sign,
                                          Term_ const* exponent, Term_ const* significand,
                                          unsigned long limit, bool extend) {
    return do_rounding(rm, f, nan, inf, sign, exponent, significand, limit, extend,
                       !has_standard_widths(f));
}

// `roomy`: the format is outside the range the word sizes were made for, so the exponent is
// first widened to hold its value minus the largest normalisation shift and the distance to
// the smallest normal exponent.
Term_ const* FpBvEncoder::do_rounding(Term_ const* rm, IEEEFloat::format f, Term_ const* nan,
                                      Term_ const* inf, Term_ const* sign, Term_ const* exponent,
                                      Term_ const* significand, unsigned long limit, bool extend,
                                      bool roomy) {
    const std::uint64_t e = f.exp_width, m = f.mant_width;
    // One bit more than the format's exponent needs, for e = 8, m = 23 max(8, 5) + 1 = 9. The
    // spare bit lets enc_round_exponent hold 2^(e-1) as a positive signed number.
    const std::uint64_t x0 = std::max(e, std::max<std::uint64_t>(1, bitlen(m))) + 1;
    std::uint64_t x = width(exponent);
    if (x < x0) exponent = sext(x0 - x, exponent);
    if (roomy) {
        x = width(exponent);
        // Bounds the exponent's magnitude after both shifts; the 1 added below is for the sign.
        // With x = 5, 8 significand bits and e = 3 it is 16 + 10 + 4 = 30, so need is 6.
        QNumber span = BVNumber::pow2(x - 1);
        span += QNumber(width(significand) + 2);
        span += BVNumber::pow2(e - 1);
        const std::uint64_t need = span.bit_length() + 1;
        if (need > x) exponent = sext(need - x, exponent);
    }
    enc_normalization_shift(f, &exponent, &significand, limit, extend);
    enc_denormalization_shift(f, &exponent, &significand);
    Term_ const* correction = nullptr;
    enc_round_mantissa(rm, f, sign, &exponent, &significand, &correction, extend);
    enc_round_exponent(f, nan, significand, &exponent, &inf, &correction);
    if (correction) track(correction, "round_correction_bit");
    return track(enc_pack_and_bias(f, nan, inf, sign, exponent, significand, correction),
                 "round_ret");
}

// Moves the leading one to the top bit and lowers the exponent by the same distance, which keeps
// the value. A numeral is shifted at encoding time, a nonzero limit costs one comparison per
// position, and without a limit a binary search is encoded.
void FpBvEncoder::enc_normalization_shift(IEEEFloat::format f, Term_ const** exponent,
                                          Term_ const** significand, unsigned long limit,
                                          bool extend) {
    if (extend) *exponent = sext(1, *exponent);
    if (tgt->is_number((*significand)->get_symbol())) {
        enc_normalization_shift_const(f, exponent, significand, limit);
    } else if (limit != 0) {
        enc_normalization_shift_linear(f, exponent, significand, limit);
    } else {
        enc_normalization_shift_log(f, exponent, significand);
    }
}

// With w = 8 and 00010110, the first set bit is found at i = 3, so the significand becomes
// 10110000 and the exponent drops by 3. If the first k bits are all clear, as for zero, both terms
// stay unchanged.
void FpBvEncoder::enc_normalization_shift_const(IEEEFloat::format, Term_ const** exponent,
                                                Term_ const** significand, unsigned long limit) {
    const std::uint64_t w = width(*significand), x = width(*exponent);
    const std::uint64_t k = limit == 0 ? w : std::min<std::uint64_t>(limit, w);
    QNumber v;
    tgt->is_number((*significand)->get_symbol(), &v);
    for (std::uint64_t i = 0; i < k; ++i) {
        if (!v.get_bit(w - 1 - i)) continue;
        if (i == 0) return;
        *significand = shl(*significand, num(i, w));
        *exponent = add(*exponent, num_signed(QNumber(-static_cast<long>(i)), x));
        return;
    }
}

// The top j + 1 bits equal 1 just when exactly j zeros come first, so at most one test holds and
// or-ing the masked values of j selects it. If none holds, s stays 0 and nothing moves.
void FpBvEncoder::enc_normalization_shift_linear(IEEEFloat::format, Term_ const** exponent,
                                                 Term_ const** significand, unsigned long limit) {
    const std::uint64_t w = width(*significand), x = width(*exponent);
    const std::uint64_t k = std::min<std::uint64_t>(limit, w);
    track(*exponent, "norm_shift_exp");
    track(*significand, "norm_shift_mant");
    Term_ const* s = zero(x);
    for (std::uint64_t j = 0; j < k; ++j) {
        Term_ const* top = ext(w - 1, w - 1 - j, *significand);
        Term_ const* hit = sext(x - 1, comp(top, num(1, j + 1)));
        s = bor(s, band(num(j, x), hit));
    }
    // The shift is below w, so it also fits a significand narrower than the exponent.
    *significand = shl(*significand, resize_unsigned(s, w));
    *exponent = sub(*exponent, s);
}

// Finds the index r of the highest set bit by halving, then shifts by w - 1 - r. For w = 8 and
// 00010110, p is 16; bits 8 to 15 are clear, bits 4 to 7 are not, so z moves down by 4 to 1 and r
// ends as 4, a shift of 3. A zero significand stays zero but its exponent still drops by w - 1.
void FpBvEncoder::enc_normalization_shift_log(IEEEFloat::format, Term_ const** exponent,
                                              Term_ const** significand) {
    const std::uint64_t w = width(*significand), x = width(*exponent);
    std::uint64_t levels = w < 2 ? 1 : bitlen(w);
    // P = 2^levels, the smallest power of two above w.
    const std::uint64_t p = std::uint64_t(1) << levels;
    Term_ const* z = zext(p - w, *significand);
    Term_ const* r = zero(p);
    for (std::uint64_t j = levels; j-- > 0;) {
        // On entry z has no set bit at 2g or above, so testing bits g to 2g - 1 is enough. The
        // values of g are distinct powers of two, so or-ing them into r adds them.
        const std::uint64_t g = std::uint64_t(1) << j;
        Term_ const* mask = zext(p - 2 * g, cat(ones(g), zero(g)));
        Term_ const* o = band(num(g, p), sext(p - 1, bnot(comp(band(z, mask), zero(p)))));
        z = shr(z, o);
        r = bor(r, o);
    }
    Term_ const* s = track(sub(num(w - 1, p), r), "enc_norm_log_shift");
    *significand = track(shl(*significand, ext(w - 1, 0, s)), "enc_norm_log_final_mant");
    *exponent = track(sub(*exponent, resize_unsigned(s, x)), "enc_norm_log_final_exp");
}

// Below the smallest normal exponent the significand moves right and the exponent becomes -bias,
// which packs as 0. With bias 127, exponent -130 and 10000001, the distance is 4 and the shifted
// value 00001000; shifting back loses the last bit, so sticky is 1 and the result 000010001. A
// normal value also gains the extra bit, as 0.
void FpBvEncoder::enc_denormalization_shift(IEEEFloat::format f, Term_ const** exponent,
                                            Term_ const** significand) {
    const std::uint64_t x = width(*exponent), w = width(*significand);
    const QNumber bias = f.bias();
    QNumber emin_v(1);
    emin_v -= bias;
    Term_ const* emin = track(num_signed(emin_v, x), "denorm_shift_smallexp");
    Term_ const* distance = track(sub(emin, *exponent), "denorm_shift_distance");
    Term_ const* denormal = tgt->make_bv_slt(*exponent, emin);
    track(denormal, "denorm_shift_denormal");
    *exponent = track(enc_make_term_ite(denormal, num_signed(bias.neg(), x), *exponent),
                      "denorm_shift_out_exp");
    if (x < w) distance = zext(w - x, distance);
    // Clamping to w - 1 keeps the leading one of a normalised significand in the lowest place
    // however small the value is, and makes cutting rshift to w bits below lossless.
    Term_ const* last = num(w - 1, std::max(x, w));
    Term_ const* rshift = enc_make_term_ite(tgt->make_bv_ult(distance, last), distance, last);
    track(rshift, "denorm_shift_rshift");
    if (w < x) rshift = ext(w - 1, 0, rshift);
    Term_ const* shifted = shr(*significand, rshift);
    Term_ const* lost =
        track(tgt->make_bv_xor(shl(shifted, rshift), *significand), "denorm_shift_shifted");
    Term_ const* sticky = track(band(bool_to_bit(denormal), bnot(comp(lost, zero(w)))),
                                "denorm_shift_shifted_nonzero");
    Term_ const* sig = enc_make_term_ite(denormal, shifted, *significand);
    *significand = track(cat(sig, sticky), "denorm_shift_out_mant");
}

// Keeps the top c bits and adds 0 or 1 by mode. With c = 4 and 1011101, the kept part is 1011, the
// round bit 1 and the rest 01, so mode 0 gives 1100. On a tie mode 0 goes to the even neighbour:
// 1010 with round bit 1 and sticky 0 stays.
void FpBvEncoder::enc_round_mantissa(Term_ const* rm, IEEEFloat::format f, Term_ const* sign,
                                     Term_ const** exponent, Term_ const** significand,
                                     Term_ const** correction, bool extend) {
    const std::uint64_t m = f.mant_width, c = m + 1, w = width(*significand);
    // Per mode: the increment from (round bit, sticky, lsb) and the correction bit (1: an
    // overflow gives the largest finite number instead of infinity).
    auto row = [&](int mode, Term_ const* rbit, Term_ const* sticky, Term_ const* lsb,
                   Term_ const** inc, Term_ const** corr) {
        switch (mode) {
            case 0:
                *inc = band(rbit, bor(lsb, sticky));
                *corr = bit0();
                break;
            case 1:
                *inc = bit0();
                *corr = bit1();
                break;
            case 2:
                *inc = band(bnot(sign), bor(rbit, sticky));
                *corr = sign;
                break;
            default:
                *inc = band(sign, bor(rbit, sticky));
                *corr = bnot(sign);
                break;
        }
    };
    auto by_mode = [&](Term_ const* rbit, Term_ const* sticky, Term_ const* lsb, Term_ const** inc,
                       Term_ const** corr) {
        for (int i = 0; i < 4; ++i) {
            if (is_rm(rm, i)) {
                row(i, rbit, sticky, lsb, inc, corr);
                return;
            }
        }
        Term_ const* incs[4];
        Term_ const* corrs[4];
        for (int i = 0; i < 4; ++i) row(i, rbit, sticky, lsb, &incs[i], &corrs[i]);
        *inc = incs[3];
        *corr = corrs[3];
        // Mode 3 is the base of the chain, so a symbolic rm equal to none of the first three
        // constants behaves as mode 3.
        for (int i = 3; i-- > 0;) {
            Term_ const* is_mode = eq(rm, rm_consts[i]);
            *inc = enc_make_term_ite(is_mode, incs[i], *inc);
            *corr = enc_make_term_ite(is_mode, corrs[i], *corr);
        }
    };
    if (w <= c) {
        if (w < c) *significand = cat(*significand, zero(c - w));
        // Without rounding the value can still overflow in formats whose largest exponent is
        // small against the significand; the mode then still decides infinity or the largest
        // finite number.
        if (!has_standard_widths(f)) {
            Term_ const* inc;
            by_mode(bit0(), bit0(), bit0(), &inc, correction);
        }
        return;
    }
    const std::uint64_t d = w - c;
    track(*significand, "round_mant_before");
    track(rm, "round_rounding");
    Term_ const* sticky = d == 1 ? bit0() : bnot(comp(ext(d - 2, 0, *significand), zero(d - 1)));
    if (d > 1) track(ext(d - 2, 0, *significand), "round_mant_lastbits");
    track(sticky, "round_sticky_bit");
    Term_ const* rbit = track(bit(*significand, d - 1), "round_rounding_bit");
    Term_ const* kept = track(ext(w - 1, d, *significand), "round_mant_after_chop");
    Term_ const* lsb = track(bit(kept, 0), "round_rounding_least");
    Term_ const* inc;
    by_mode(rbit, sticky, lsb, &inc, correction);
    track(inc, "round_increment");
    track(*correction, "out_correction_bit");
    // The extra bit catches the carry: for c = 4, 1111 plus 1 is 10000. The exponent then rises by
    // one, the top bits 10 merge into an integer part of 1 and the low bits are 000, so no right
    // shift is needed.
    Term_ const* t = track(add(zext(1, kept), zext(c, inc)), "mant_round_before_integer_part");
    Term_ const* carry = track(bit(t, c), "round_overflow");
    if (extend) *exponent = sext(1, *exponent);
    *exponent = track(add(*exponent, zext(width(*exponent) - 1, carry)), "exp_round_mant");
    Term_ const* integer = track(bnot(comp(ext(c, m, t), zero(2))), "round_mant_integer_part");
    *significand = track(cat(integer, ext(m - 1, 0, t)), "mant_round_mant");
}

// Reports infinity once the exponent reaches 2^(e-1), for e = 8 from 128 on, then cuts it to e
// bits. A zero significand is exempt because the earlier shifts leave its exponent without
// meaning.
void FpBvEncoder::enc_round_exponent(IEEEFloat::format f, Term_ const* nan,
                                     Term_ const* significand, Term_ const** exponent,
                                     Term_ const** inf, Term_ const** correction) {
    const std::uint64_t e = f.exp_width, x = width(*exponent);
    if (x == e) return;
    track(*exponent, "exp_old_exp");
    Term_ const* max = track(num(BVNumber::pow2(e - 1), x), "exp_max_exp");
    Term_ const* too_large =
        bool_to_bit(tgt->make_and(tgt->make_not(tgt->make_bv_slt(*exponent, max)),
                                  tgt->make_not(eq(significand, zero(width(significand))))));
    track(too_large, "exp_exponent_too_large");
    // Has to come before inf is updated: the correction survives only where this overflow, and not
    // a NaN or infinity passed in, makes the result special.
    if (*correction) {
        *correction =
            track(enc_make_ite(band(band(bnot(nan), bnot(*inf)), too_large), *correction, bit0()),
                  "exp_out_correction_bit");
    }
    *inf = bor(*inf, too_large);
    *exponent = track(ext(e - 1, 0, *exponent), "exp_round_exp");
}

// The flags override the computed fields: NaN gets sign 1, an all-ones exponent and a fraction of
// 0...01, infinity a zero fraction. The slices need e and m to be at least 2.
Term_ const* FpBvEncoder::enc_pack_and_bias(IEEEFloat::format f, Term_ const* nan, Term_ const* inf,
                                            Term_ const* sign, Term_ const* exponent,
                                            Term_ const* significand, Term_ const* correction) {
    const std::uint64_t e = f.exp_width, m = f.mant_width;
    track(significand, "pack_input_mant");
    track(nan, "pack_nan");
    track(inf, "pack_inf");
    Term_ const* biased = track(add(exponent, num(f.bias(), e)), "biased_exp");
    Term_ const* hidden = bit(significand, m);
    Term_ const* fraction = ext(m - 1, 0, significand);
    // A clear hidden bit forces the exponent field to 0, which also hides the leftover exponent of
    // a zero.
    Term_ const* mask = track(sext(e - 1, bnot(hidden)), "pack_denormal");
    Term_ const* b2 = band(bnot(mask), biased);
    // A biased exponent of 0 with the hidden bit set is a subnormal rounded up to the
    // smallest normal number.
    Term_ const* field = cat(ext(e - 1, 1, b2), bor(bit(b2, 0), band(comp(b2, zero(e)), hidden)));
    Term_ const* sign_out = track(bor(nan, sign), "pack_res_sign");
    Term_ const* special = bor(nan, inf);
    Term_ const* frac_out = track(cat(band(sext(m - 2, bnot(special)), ext(m - 1, 1, fraction)),
                                      bor(nan, band(bnot(inf), bit(fraction, 0)))),
                                  "pack_res_mant");
    Term_ const* exp_out = track(bor(sext(e - 1, special), field), "pack_res_exp");
    Term_ const* body = cat(exp_out, frac_out);
    // Infinity minus 1 is the largest finite number: 0x7f800000 becomes 0x7f7fffff for e = 8, m =
    // 23. The sign is joined afterwards, out of the borrow's reach.
    if (correction && correction != bit0()) {
        body = sub(body, zext(e + m - 1, correction));
    }
    return cat(sign_out, body);
}

// Meant for a zero result. Unless both operands are zero, the sign is negative only in mode 3.
// With two zeros, mode 3 gives minus unless both effective signs are plus, and the other modes
// give plus unless both are minus. So +0 - +0 is +0 in mode 0 and -0 in mode 3.
Term_ const* FpBvEncoder::enc_add_sub_res_zero_sign(Term_ const* rm, IEEEFloat::format f,
                                                    bool subtract, Term_ const* a, Term_ const* b) {
    const std::uint64_t w = f.exp_width + f.mant_width;
    Term_ const* za = comp(ext(w - 1, 0, a), zero(w));
    Term_ const* zb = comp(ext(w - 1, 0, b), zero(w));
    Term_ const* pa = comp(bit(a, w), bit0());
    Term_ const* same = comp(bit(a, w), bit(b, w));
    Term_ const* rtn = comp(rm, rm_consts[3]);
    Term_ const* eff_same = subtract ? bnot(same) : same;
    Term_ const* pos = band(pa, eff_same);
    Term_ const* notneg = bnot(band(bnot(pa), eff_same));
    return bnot(enc_make_ite(band(za, zb), enc_make_ite(rtn, pos, notneg), bnot(rtn)));
}

}  // namespace fp
}  // namespace tarn
