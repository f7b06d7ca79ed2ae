// Value-order helpers of the floating-point interval search, the per-format cache of special
// values, and the two midpoint pickers used when an interval is split.
//
// The value order is the total order of IEEEFloat::Packed: NaN lowest, then -inf, the
// negatives, -0, +0, the positives, +inf; equality is by bit pattern (-0 != +0). Every bound,
// end, minimum and maximum of the search compares through val_lt / val_eq.
#pragma once

#include <vector>

#include "numbers/ieeefloat.h"

namespace tarn {
namespace fp {

inline bool val_lt(const IEEEFloat& a, const IEEEFloat& b) {
    return IEEEFloat::Packed(&a) < IEEEFloat::Packed(&b);
}
inline bool val_eq(const IEEEFloat& a, const IEEEFloat& b) {
    return IEEEFloat::Packed(&a) == IEEEFloat::Packed(&b);
}
inline bool val_le(const IEEEFloat& a, const IEEEFloat& b) { return !val_lt(b, a); }

// Neighbours in the value order that keep both zeros: step up of -0 is +0, step down of +0 is
// -0; otherwise next_representable. NaN stays; +inf stays up, -inf stays down.
void step_up(IEEEFloat& v);
void step_down(IEEEFloat& v);
// Plain next_representable: both zeros go to the smallest subnormal of the direction.
inline void next_up(IEEEFloat& v) { v.next_representable(true); }
inline void next_down(IEEEFloat& v) { v.next_representable(false); }

// The special values of one format, built once (general formats hold heap patterns, so
// rebuilding them on the hot path would allocate). All carry rounding mode 0.
struct FpSpecials {
    IEEEFloat::format fmt;
    IEEEFloat nan, plus_zero, minus_zero, plus_inf, minus_inf;
    IEEEFloat min_sub, max_sub, min_norm, max_norm;  // positive
    IEEEFloat neg_min_sub, neg_max_sub, neg_min_norm, neg_max_norm;

    explicit FpSpecials(const IEEEFloat::format& f);
};

// Cache of FpSpecials by format; entries never move (references stay valid).
class FpSpecialsCache {
  public:
    FpSpecialsCache() = default;
    FpSpecialsCache(const FpSpecialsCache&) = delete;
    FpSpecialsCache& operator=(const FpSpecialsCache&) = delete;
    ~FpSpecialsCache();

    const FpSpecials& get(const IEEEFloat::format& f) {
        for (const FpSpecials* s : entries) {
            if (s->fmt == f) return *s;
        }
        return add(f);
    }

  private:
    const FpSpecials& add(const IEEEFloat::format& f);
    std::vector<FpSpecials*> entries;
};

namespace utils {

// Arithmetic midpoint of two values rounded toward -inf; a NaN argument falls back to
// pick_mid_packed. The result lies between the two (in the value order, for non-NaN ends).
IEEEFloat pick_mid_avg(IEEEFloat a, IEEEFloat b);
// Midpoint by count of representable values between a and b in the value order; when a is the
// lower end the result is at least one step above it. In a's format.
IEEEFloat pick_mid_packed(const IEEEFloat& a, const IEEEFloat& b);

}  // namespace utils
}  // namespace fp
}  // namespace tarn
