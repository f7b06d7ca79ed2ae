// Neighbours in the total value order of the interval search (NaN, -inf, ..., -0, +0, ...,
// +inf), with the two ends closed: the negation of a bound moves its value one such step.
#pragma once

#include "numbers/ieeefloat.h"

namespace tarn {
namespace fp {

// One step up (toward +inf) or down in the value order. Above NaN is -inf and below -inf is
// NaN; +inf has nothing above and NaN nothing below, so both stay.
inline void packed_step(IEEEFloat& v, bool up) {
    if (v.is_nan()) {
        if (up) v.self_inf(true);
        return;
    }
    if (v.is_inf()) {
        if (v.get_sign() && !up) {
            v.self_nan();
            return;
        }
        if (!v.get_sign() && up) return;
    }
    v.packed_next(up);
}

// The trivial value of a direction in format f: NaN below (t >= NaN), +inf above (t <= +inf).
inline IEEEFloat trivial_value(const IEEEFloat::format& f, bool lower) {
    IEEEFloat v(f, IEEEFloat::ROUND_NEAREST_EVEN);
    if (lower)
        v.self_nan();
    else
        v.self_inf(false);
    return v;
}

}  // namespace fp
}  // namespace tarn
