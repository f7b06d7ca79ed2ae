// `fp::FpIntervalDeductionManager`: what one constraint implies under the search's trail. It
// runs interval propagation on the constraint over the trail's intervals, one pass, stopping at
// the first narrowed interval variable, and answers the narrowed ends as new bound elements
// from the domain's pool (owned by the caller, who enqueues them). One per full check.
#pragma once

#include <vector>

#include "numbers/ieeefloat.h"
#include "terms/term.h"
#include "theories/fpic/fpicdomain.h"
#include "theories/fpic/fpicp.h"
#include "theories/fpic/fpictrail.h"

namespace tarn {

class Logger;

namespace fp {

class FpIntervalDeductionManager {
  public:
    // A single-propagation limit below 1 means none.
    FpIntervalDeductionManager(Logger* logger, FpIntervalDomain& d, int single_limit);
    FpIntervalDeductionManager(const FpIntervalDeductionManager&) = delete;
    FpIntervalDeductionManager& operator=(const FpIntervalDeductionManager&) = delete;

    void set_stats(FpIcp::stats& s) {
        stats = &s;
        engine.set_stats(s);
    }
    void set_rounding_value(Term_ const* rm, IEEEFloat::rounding_mode m) {
        engine.set_rounding_value(rm, m);
    }

    // Appends (after emptying out) the bounds the constraint implies; false on a conflict,
    // leaving out untouched. Throws FpIcp::error for an unsupported atom.
    bool deduce(FpBoundsTrail& trail, const FpConstraint& c,
                std::vector<FpBoundElement const*>& out);
    bool is_unit(FpBoundsTrail& trail, const FpConstraint& c);

    Logger* logger;
    FpIntervalDomain* domain;
    FpIcp engine;
    FpIcp::stats* stats = nullptr;
};

}  // namespace fp
}  // namespace tarn
