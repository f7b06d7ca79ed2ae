// Field readers, classification predicates, negation, absolute value and the comparisons.
// Exponent E and fraction M are read straight from the pattern; the unbiased exponent of a
// zero or subnormal is 1 - bias, and the hidden bit is 1 only for normal numbers. The ordered
// comparisons use the order of patterns as unsigned numbers, reversed when both are negative.
#include "theories/fp/fpbvencoder.h"

namespace tarn {
namespace fp {

Term_ const* FpBvEncoder::enc_get_exponent(Term_ const* x, IEEEFloat::format f, bool unbiased) {
    const std::uint64_t e = f.exp_width, m = f.mant_width;
    Term_ const* E = ext(e + m - 1, m, x);
    if (!unbiased) return E;
    return add(sub(E, num(f.bias(), e)), zext(e - 1, comp(E, zero(e))));
}

Term_ const* FpBvEncoder::enc_get_mantissa(Term_ const* x, IEEEFloat::format f, bool with_hidden) {
    const std::uint64_t e = f.exp_width, m = f.mant_width;
    Term_ const* M = ext(m - 1, 0, x);
    if (!with_hidden) return M;
    Term_ const* E = ext(e + m - 1, m, x);
    Term_ const* hidden = band(bnot(comp(E, zero(e))), bnot(comp(E, ones(e))));
    return cat(hidden, M);
}

Term_ const* FpBvEncoder::enc_is_nan(Term_ const* x, IEEEFloat::format f) {
    const std::uint64_t e = f.exp_width, m = f.mant_width;
    return band(comp(ext(e + m - 1, m, x), ones(e)), bnot(comp(ext(m - 1, 0, x), zero(m))));
}

Term_ const* FpBvEncoder::enc_is_inf(Term_ const* x, IEEEFloat::format f) {
    const std::uint64_t e = f.exp_width, m = f.mant_width;
    return band(comp(ext(e + m - 1, m, x), ones(e)), comp(ext(m - 1, 0, x), zero(m)));
}

Term_ const* FpBvEncoder::encode_classify(Term_ const* u, SymbolTag::tag tag) {
    const IEEEFloat::format f = format_of(u->get_child(0));
    const std::uint64_t e = f.exp_width, m = f.mant_width;
    Term_ const* x = arg(u, 0);
    Term_ const* flag;
    switch (tag) {
        case SymbolTag::FP_ISNAN:
            flag = enc_is_nan(x, f);
            break;
        case SymbolTag::FP_ISINF:
            flag = enc_is_inf(x, f);
            break;
        case SymbolTag::FP_ISZERO:
            flag = comp(ext(e + m - 1, 0, x), zero(e + m));
            break;
        case SymbolTag::FP_ISSUBNORMAL:
            flag = band(comp(ext(e + m - 1, m, x), zero(e)),
                        bnot(comp(ext(e + m - 1, 0, x), zero(e + m))));
            break;
        case SymbolTag::FP_ISNORMAL: {
            track(x, "isnormal_input");
            Term_ const* E = track(ext(e + m - 1, m, x), "isnormal_exp");
            Term_ const* nonzero = track(bnot(comp(E, zero(e))), "isnormal_exp_nonzero");
            Term_ const* special = track(comp(E, ones(e)), "isnormal_exp_special");
            flag = track(band(nonzero, bnot(special)), "isnormal_result");
            break;
        }
        case SymbolTag::FP_ISNEG:
            flag = band(bnot(enc_is_nan(x, f)), bit(x, e + m));
            break;
        default:  // FP_ISPOS
            flag = band(bnot(enc_is_nan(x, f)), bnot(bit(x, e + m)));
            break;
    }
    return is1(flag);
}

Term_ const* FpBvEncoder::encode_isnan(Term_ const* u) {
    return encode_classify(u, SymbolTag::FP_ISNAN);
}
Term_ const* FpBvEncoder::encode_isinf(Term_ const* u) {
    return encode_classify(u, SymbolTag::FP_ISINF);
}
Term_ const* FpBvEncoder::encode_iszero(Term_ const* u) {
    return encode_classify(u, SymbolTag::FP_ISZERO);
}
Term_ const* FpBvEncoder::encode_issubnormal(Term_ const* u) {
    return encode_classify(u, SymbolTag::FP_ISSUBNORMAL);
}
Term_ const* FpBvEncoder::encode_isnormal(Term_ const* u) {
    return encode_classify(u, SymbolTag::FP_ISNORMAL);
}
Term_ const* FpBvEncoder::encode_isneg(Term_ const* u) {
    return encode_classify(u, SymbolTag::FP_ISNEG);
}
Term_ const* FpBvEncoder::encode_ispos(Term_ const* u) {
    return encode_classify(u, SymbolTag::FP_ISPOS);
}

// A NaN keeps sign 1, so the canonical NaN is its own negation and absolute value.
//
// A sign operation over another one folds, NaN included: -(-y) is y, |-y| and ||y|| are |y|.
// A chain of them thus costs a look-up per level, and its encodings are one or two circuits
// over the innermost other term, not a fresh circuit (and sign term) per level.
Term_ const* FpBvEncoder::new_sign(Term_ const* u, bool negate) {
    const IEEEFloat::format f = format_of(u);
    const std::uint64_t w = f.exp_width + f.mant_width;
    Term_ const* c = u->get_child(0);
    Term_ const* x = arg(u, 0);
    const SymbolTag::tag inner = src->get_tag(c->get_symbol());
    if (inner == SymbolTag::FP_ABS && !negate) return x;
    if (inner == SymbolTag::FP_NEG) {
        // The inner operand was cached before c, so it is still cached while c is.
        if (Term_ const* y = get_cached(c->get_child(0))) {
            if (negate) return y;
            x = y;
        }
    }
    Term_ const* nan = enc_is_nan(x, f);
    Term_ const* sign = negate ? bor(nan, bnot(bit(x, w))) : nan;
    return cat(sign, ext(w - 1, 0, x));
}

Term_ const* FpBvEncoder::encode_neg(Term_ const* u) { return new_sign(u, true); }
Term_ const* FpBvEncoder::encode_abs(Term_ const* u) { return new_sign(u, false); }

Term_ const* FpBvEncoder::enc_fp_comparison(Term_ const* atom, FpComp kind) {
    return compare_encoded(format_of(atom->get_child(0)), arg(atom, 0), arg(atom, 1), kind);
}

Term_ const* FpBvEncoder::compare_encoded(IEEEFloat::format f, Term_ const* a, Term_ const* b,
                                          FpComp kind) {
    const std::uint64_t w = f.exp_width + f.mant_width;
    Term_ const* some_nan = is1(bor(enc_is_nan(a, f), enc_is_nan(b, f)));
    Term_ const* both_zero =
        is1(band(comp(ext(w - 1, 0, a), zero(w)), comp(ext(w - 1, 0, b), zero(w))));
    Term_ const* sa = bit(a, w);
    Term_ const* sb = bit(b, w);
    Term_ const* same_bits = eq(a, b);
    if (kind == CMP_EQ) {
        return tgt->make_and(tgt->make_or(same_bits, both_zero), tgt->make_not(some_nan));
    }
    // Different signs: a is less when negative. Equal signs: the unsigned order of the
    // patterns, reversed for two negatives (which also holds for equal patterns; the
    // conjuncts below exclude that case).
    Term_ const* less =
        enc_make_ite(tgt->make_not(eq(sa, sb)), is1(sa),
                     tgt->make_not(tgt->make_iff(tgt->make_bv_ult(a, b), is1(band(sa, sb)))));
    if (kind == CMP_LE) {
        return tgt->make_and(tgt->make_not(some_nan),
                             tgt->make_or(less, tgt->make_or(both_zero, same_bits)));
    }
    return tgt->make_and(
        less, tgt->make_and(tgt->make_not(same_bits),
                            tgt->make_and(tgt->make_not(both_zero), tgt->make_not(some_nan))));
}

Term_ const* FpBvEncoder::encode_fp_equal(Term_ const* u) { return enc_fp_comparison(u, CMP_EQ); }
Term_ const* FpBvEncoder::encode_lt(Term_ const* u) { return enc_fp_comparison(u, CMP_LT); }
Term_ const* FpBvEncoder::encode_le(Term_ const* u) { return enc_fp_comparison(u, CMP_LE); }

Term_ const* FpBvEncoder::enc_fp_lt(Term_ const* a, Term_ const* b) {
    Term_ const* lt = src->make_fp_lt(a, b);
    if (Term_ const* c = get_cached(lt)) return c;
    if (lt == src->make_true()) return tgt->make_true();
    if (lt == src->make_false()) return tgt->make_false();
    // Not cached and not trailed: the comparison of the two cached encodings.
    return compare_encoded(format_of(a), get_cached(a), get_cached(b), CMP_LT);
}

}  // namespace fp
}  // namespace tarn
