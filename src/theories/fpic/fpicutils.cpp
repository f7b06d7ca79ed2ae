/*
 * Steps through floating-point values in the search's total order, builds the special values of a
 * format, and picks the point at which an interval is split. FpSpecialsCache owns its entries and
 * adds one when a format is first asked for. pick_mid_avg works on numeric values and hands NaN
 * arguments to pick_mid_packed, which counts steps between bit patterns instead, in machine words
 * or exact integers.
 */
#include "theories/fpic/fpicutils.h"

#include <cassert>

namespace tarn {
namespace fp {

void step_up(IEEEFloat& v) {
    // next_representable would take -0 straight to the smallest positive subnormal and skip +0.
    if (v.is_zero() && v.get_sign()) {
        v.self_zero(false);
        return;
    }
    v.next_representable(true);
}

void step_down(IEEEFloat& v) {
    if (v.is_zero() && !v.get_sign()) {
        v.self_zero(true);
        return;
    }
    v.next_representable(false);
}

FpSpecials::FpSpecials(const IEEEFloat::format& f)
    : fmt(f),
      nan(f, IEEEFloat::ROUND_NEAREST_EVEN),
      plus_zero(f, IEEEFloat::ROUND_NEAREST_EVEN),
      minus_zero(f, IEEEFloat::ROUND_NEAREST_EVEN),
      plus_inf(f, IEEEFloat::ROUND_NEAREST_EVEN),
      minus_inf(f, IEEEFloat::ROUND_NEAREST_EVEN),
      min_sub(f, IEEEFloat::ROUND_NEAREST_EVEN),
      max_sub(IEEEFloat::max_subnormal_value(f)),
      min_norm(IEEEFloat::max_subnormal_value(f)),
      max_norm(IEEEFloat::max_value(f)) {
    nan.self_nan();
    plus_zero.self_zero(false);
    minus_zero.self_zero(true);
    plus_inf.self_inf(false);
    minus_inf.self_inf(true);
    // min_sub still holds the +0 it was constructed with and min_norm the largest subnormal, so
    // one step up gives the smallest subnormal and the smallest normal. The negated copies below
    // need these steps done first.
    min_sub.next_representable(true);
    min_norm.next_representable(true);
    neg_min_sub = min_sub;
    neg_min_sub.self_neg();
    neg_max_sub = max_sub;
    neg_max_sub.self_neg();
    neg_min_norm = min_norm;
    neg_min_norm.self_neg();
    neg_max_norm = max_norm;
    neg_max_norm.self_neg();
}

FpSpecialsCache::~FpSpecialsCache() {
    for (FpSpecials* s : entries) delete s;
}

const FpSpecials& FpSpecialsCache::add(const IEEEFloat::format& f) {
    entries.push_back(nullptr);
    entries.back() = new FpSpecials(f);
    return *entries.back();
}

namespace utils {

IEEEFloat pick_mid_avg(IEEEFloat a, IEEEFloat b) {
    if (a.is_nan() || b.is_nan()) return pick_mid_packed(a, b);
    IEEEFloat hi(a), lo(b);
    if (a < b) {
        hi = b;
        lo = a;
    }
    if (hi.is_inf() && lo.is_inf()) {
        IEEEFloat z(hi.get_format(), IEEEFloat::ROUND_NEAREST_EVEN);
        z.self_zero(false);
        return z;
    }
    const IEEEFloat::format f = hi.get_format();
    // Here hi >= lo and they are not both infinite, so an infinite hi is +inf and an infinite lo
    // is -inf; each is replaced by the finite extreme on its side.
    if (hi.is_inf()) hi = IEEEFloat::max_value(f);
    hi.set_rounding_mode(IEEEFloat::ROUND_TOWARD_NEGATIVE);
    if (lo.is_inf()) {
        lo = IEEEFloat::max_value(f);
        lo.self_neg();
    }
    // For lo = 1 and hi = 4 the steps give 3, 1.5 and 2.5. Rounding down keeps an overflowing
    // difference finite: with ends -M and M, M being the largest finite value, they give M, M/2
    // and -M/2.
    hi -= lo;
    hi /= IEEEFloat::from_number(QNumber(2), f, IEEEFloat::ROUND_NEAREST_EVEN);
    hi += lo;
    return hi;
}

namespace {

// n steps above a value with sign bit `neg` and magnitude pattern `mag`, as (neg, magnitude):
// a negative value shrinks its magnitude, crossing from -0 to +0.
template <class N>
void steps_above(bool& neg, N& mag, const N& n) {
    if (!neg) {
        mag += n;
    } else if (n <= mag) {
        mag -= n;
    } else {
        // It takes mag steps to reach -0 and one more to reach +0, so n - mag - 1 are left:
        // magnitude 2 with n = 5 ends at +2.
        neg = false;
        N m = n;
        m -= mag;
        m -= N(1);
        mag = m;
    }
}

}  // namespace

IEEEFloat pick_mid_packed(const IEEEFloat& a, const IEEEFloat& b) {
    const bool lower_first = !val_lt(b, a);
    const IEEEFloat::format& f = a.get_format();
    const bool sa = a.get_sign(), sb = b.get_sign();
    IEEEFloat r(f, IEEEFloat::ROUND_NEAREST_EVEN);
    if (a.get_repr() != IEEEFloat::REPR_GENERAL && b.get_repr() == a.get_repr()) {
        const uint64_t sign_bit = uint64_t(1) << (f.exp_width + f.mant_width);
        const uint64_t ma = a.get_word() & (sign_bit - 1), mb = b.get_word() & (sign_bit - 1);
        if (ma == mb && sa != sb) return r;  // +0
        bool neg;
        uint64_t mag, n;
        if (sa == sb) {
            n = (ma > mb ? ma - mb : mb - ma) / 2;
            // Halving a distance of 1 gives 0 and would return a itself. Positive patterns 4 and 5
            // give 5 here, while the swapped call returns 4.
            if (lower_first && n < 1) n = 1;
            neg = lower_first ? sa : sb;
            mag = lower_first ? ma : mb;
        } else {
            // Both magnitudes are below the sign bit, so the sum fits in 64 bits. From magnitude 2
            // negative to 5 positive, n is 3 and the walk ends at +0.
            n = (ma + mb) / 2;
            if (lower_first && n < 1) n = 1;
            neg = true;
            mag = lower_first ? ma : mb;
        }
        steps_above(neg, mag, n);
        r.set_word(neg ? (mag | sign_bit) : mag);
        return r;
    }
    // General formats: the same on integer patterns.
    IEEEFloat nz(f, IEEEFloat::ROUND_NEAREST_EVEN);
    // The pattern of -0 is the sign bit alone, which gives the amount to subtract from negative
    // patterns.
    nz.self_zero(true);
    const QNumber sign_bit = nz.get_bits();
    QNumber ma = a.get_bits(), mb = b.get_bits();
    if (sa) ma -= sign_bit;
    if (sb) mb -= sign_bit;
    if (ma == mb && sa != sb) return r;
    bool neg;
    QNumber mag, n;
    if (sa == sb) {
        n = ma < mb ? mb - ma : ma - mb;
        n = (n / QNumber(2)).floor();
        if (lower_first && n < QNumber(1)) n = QNumber(1);
        neg = lower_first ? sa : sb;
        mag = lower_first ? ma : mb;
    } else {
        n = ((ma + mb) / QNumber(2)).floor();
        if (lower_first && n < QNumber(1)) n = QNumber(1);
        neg = true;
        mag = lower_first ? ma : mb;
    }
    steps_above(neg, mag, n);
    if (neg) mag += sign_bit;
    return IEEEFloat::from_bits(mag, f);
}

}  // namespace utils
}  // namespace fp
}  // namespace tarn
