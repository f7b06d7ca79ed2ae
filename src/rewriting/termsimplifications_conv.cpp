// Constant folding of the conversions between floating point, bit-vectors and integers, and the
// undoing of a bit-vector-to-integer conversion by the integer-to-bit-vector one.
#include "rewriting/simplhelpers.h"
#include "rewriting/termsimplifications.h"

namespace tarn {
namespace termsimpl {

using detail::bv_width;
using detail::fp_format;
using detail::numeral_value;
using detail::rounding_mode_of;
using detail::type_of;

namespace {

// The signed reading of a w-bit value.
QNumber signed_value(const QNumber& v, std::uint64_t w) {
    return v.get_bit(w - 1) ? v - BVNumber::pow2(w) : v;
}

// Whether a finite x has magnitude below 2^(w+1), read from its exponent field (so that huge
// values are never expanded). Formats with more than 62 exponent bits are not examined.
bool magnitude_below(const IEEEFloat& x, std::uint64_t w) {
    if (x.is_zero() || x.is_subnormal()) {
        return true;
    }
    const IEEEFloat::format& f = x.get_format();
    if (f.exp_width > 62) {
        return false;
    }
    QNumber field = BVNumber::bit_right_shift(x.get_bits(), f.mant_width);
    long mask = (1L << f.exp_width) - 1;
    long exponent = field.get_long() & mask;                     // below the sign bit
    long unbiased = exponent - ((1L << (f.exp_width - 1)) - 1);  // |x| < 2^(unbiased + 1)
    return unbiased < 0 || static_cast<std::uint64_t>(unbiased) <= w;
}

Term_ const* fold_to_bv(TermManager* mgr, Symbol const* s, TermVec& args, bool is_signed,
                        bool check_range) {
    IEEEFloat::format f = fp_format(mgr, type_of(args[1]));
    std::uint64_t w = bv_width(mgr, s->get_output_type());
    IEEEFloat::rounding_mode mode;
    IEEEFloat x;
    if (!rounding_mode_of(mgr, args[0], mode) || !fp_get_number(mgr, args[1], f, x)) {
        return mgr->do_make_term(s, args);
    }
    x.set_rounding_mode(mode);
    QNumber r;
    if (check_range) {
        // The rounded integer must lie in the target range (127.7 rounds to 128: no 8-bit
        // signed result).
        if (x.is_nan() || x.is_inf() || !magnitude_below(x, w)) {
            return mgr->do_make_term(s, args);
        }
        r = x.to_integer(w + 2);  // exact: |r| <= 2^(w+1)
        QNumber lo = is_signed ? -BVNumber::pow2(w - 1) : QNumber(0);
        QNumber hi = BVNumber::pow2(is_signed ? w - 1 : w);
        if (r < lo || !(r < hi)) {
            return mgr->do_make_term(s, args);
        }
    } else {
        r = x.to_integer(w);
    }
    return mgr->make_bv_number(BVNumber::twos_complement(r, w), w);
}

Term_ const* fold_from_bv(TermManager* mgr, Symbol const* s, TermVec& args, bool is_signed) {
    IEEEFloat::rounding_mode mode;
    QNumber v;
    if (!rounding_mode_of(mgr, args[0], mode) || !numeral_value(mgr, args[1], v)) {
        return mgr->do_make_term(s, args);
    }
    if (is_signed) {
        v = signed_value(v, bv_width(mgr, type_of(args[1])));
    }
    IEEEFloat x = IEEEFloat::from_number(v, fp_format(mgr, s->get_output_type()), mode);
    const IEEEFloat::format& f = x.get_format();
    return mgr->make_fp_bits_number(x.get_bits(), f.exp_width, f.mant_width);
}

}  // namespace

Term_ const* FpToSBvSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_to_bv(mgr, s, args, true, check_range);
}

Term_ const* FpToUBvSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_to_bv(mgr, s, args, false, check_range);
}

Term_ const* FpFromSBvSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_from_bv(mgr, s, args, true);
}

Term_ const* FpFromUBvSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_from_bv(mgr, s, args, false);
}

Term_ const* FpAsIEEEBvSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    QNumber bits;
    if (numeral_value(mgr, args[0], bits)) {
        return mgr->make_bv_number(bits, bv_width(mgr, s->get_output_type()));
    }
    return mgr->do_make_term(s, args);
}

Term_ const* FpFromIEEEBvSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    QNumber bits;
    if (numeral_value(mgr, args[0], bits)) {
        IEEEFloat::format f = fp_format(mgr, s->get_output_type());
        return mgr->make_fp_bits_number(bits, f.exp_width, f.mant_width);
    }
    return mgr->do_make_term(s, args);
}

Term_ const* IntFromSBvSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    QNumber v;
    if (numeral_value(mgr, args[0], v)) {
        return mgr->make_number(signed_value(v, bv_width(mgr, type_of(args[0]))));
    }
    return mgr->do_make_term(s, args);
}

Term_ const* IntFromUBvSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    QNumber v;
    if (numeral_value(mgr, args[0], v)) {
        return mgr->make_number(v);
    }
    return mgr->do_make_term(s, args);
}

Term_ const* IntToBvSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    std::uint64_t w = bv_width(mgr, s->get_output_type());
    Term_ const* n = args[0];
    QNumber v;
    if (numeral_value(mgr, n, v)) {
        QNumber q, r;
        v.divmod(BVNumber::pow2(w), q, r);  // floor division: r in [0, 2^w)
        return mgr->make_bv_number(r, w);
    }
    // Back from an integer read off a w0-bit vector t: t itself at w0, its sign or zero
    // extension (as the reading was signed or not) when wider. Narrower is left alone.
    std::uint64_t w0 = 0;
    if (n->get_arity() == 1) {
        Symbol const* conv = n->get_symbol();
        bool is_signed = mgr->is_int_from_sbv(conv, &w0);
        if ((is_signed || mgr->is_int_from_ubv(conv, &w0)) && w >= w0) {
            Term_ const* t = n->get_child(0);
            if (w == w0) {
                return t;
            }
            return is_signed ? mgr->make_bv_sign_extend(w - w0, t)
                             : mgr->make_bv_zero_extend(w - w0, t);
        }
    }
    return mgr->do_make_term(s, args);
}

}  // namespace termsimpl
}  // namespace tarn
