// Shared set-up of the float-interval tests: a term manager without simplifier (so operations
// over numerals stay terms), binary32 variables and numerals, and interval helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "numbers/ieeefloat.h"
#include "terms/termmanager.h"
#include "theories/fpic/fpicdomain.h"
#include "theories/fpic/fpicp.h"
#include "theories/fpic/fpictrail.h"

namespace tarn {
namespace fpictest {

using fp::FpValueInterval;

inline IEEEFloat::format f32() { return IEEEFloat::format(8, 23); }

// The value of a double in format f (exact for the values used here): the double's own
// pattern as a binary64 value, converted.
inline IEEEFloat fl(double d, IEEEFloat::format f = f32()) {
    IEEEFloat v(IEEEFloat::format(11, 52), 0);
    uint64_t w;
    std::memcpy(&w, &d, sizeof w);
    v.set_word(w);
    if (f != IEEEFloat::format(11, 52)) v.set_format(f);
    return v;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

class FpicTest : public ::testing::Test {
  protected:
    TermManager mgr;
    Type const* f32t = mgr.get_fp_type(8, 23);

    Term_ const* var(const std::string& name, Type const* t = nullptr) {
        return mgr.make_constant(mgr.make_symbol(name, t ? t : f32t));
    }
    Term_ const* num(double d) { return mgr.make_fp_bits_number(fl(d).get_bits(), 8, 23); }
    Term_ const* rne() { return mgr.make_fprounding_even(); }

    // Puts [lo, hi] (no pushes) as t's interval in the state.
    static void set(fp::FpValueElement& v, Term_ const* t, const IEEEFloat& lo,
                    const IEEEFloat& hi) {
        FpValueInterval& i = v[t];
        i.reset();
        i.init(lo.get_format());
        i.lower() = lo;
        i.upper() = hi;
    }
    static void set(fp::FpValueElement& v, Term_ const* t, double lo, double hi) {
        set(v, t, fl(lo), fl(hi));
    }
    // "[lo:hi]" of an interval without the push count.
    static std::string ends(const FpValueInterval& i) {
        return "[" + i.lower().to_str() + ":" + i.upper().to_str() + "]";
    }
    static std::string ends(double lo, double hi) {
        return "[" + fl(lo).to_str() + ":" + fl(hi).to_str() + "]";
    }
    static std::string ends(const IEEEFloat& lo, const IEEEFloat& hi) {
        return "[" + lo.to_str() + ":" + hi.to_str() + "]";
    }
};

}  // namespace fpictest
}  // namespace tarn
