// The abstract state of the floating-point interval search: one interval of IEEE values per
// term (FpValueInterval), a whole state (FpValueElement) and the search's trail of bounds
// (FpBoundsTrail), which narrows intervals on push and restores them exactly on pop.
//
// An interval [lower, upper] holds the values between its ends in the value order, so it holds
// NaN exactly when its lower end is NaN, is {NaN} when its upper end is NaN, and is empty when
// upper < lower. Ends are kept as stacks: every tightening pushes, and undo pops in reverse
// order. The trail, the propagation engine and abduction all narrow through push_lower,
// push_upper and undo.
#pragma once

#include <cassert>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "numbers/ieeefloat.h"
#include "sat/lbool.h"
#include "terms/term.h"
#include "theories/fpic/fpicdomain.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

namespace fp {

class FpValueInterval {
  public:
    static constexpr bool INFO_LOWER = true;
    static constexpr bool INFO_UPPER = false;

    // The term's format (empty for a non-FP term) with all values and NaN; a numeral's
    // interval is the singleton of its value.
    void init(TermManager* mgr, Term_ const* t);
    // [NaN, +inf] of the format.
    void init(const IEEEFloat::format& f);
    // Back to uninitialised, keeping the stacks' storage.
    void reset() {
        lower_ends.clear();
        upper_ends.clear();
        info.clear();
    }

    bool initialized() const { return !info.empty(); }
    const IEEEFloat& lower() const { return lower_ends.back(); }
    const IEEEFloat& upper() const { return upper_ends.back(); }
    // The current ends for overwriting (no push).
    IEEEFloat& lower() { return lower_ends.back(); }
    IEEEFloat& upper() { return upper_ends.back(); }
    const IEEEFloat::format& get_format() const { return lower_ends.back().get_format(); }

    bool singleton() const { return initialized() && val_eq(lower(), upper()); }
    bool is_empty() const { return initialized() && val_lt(upper(), lower()); }
    // l_True: {NaN}; l_Undef: may be NaN (or uninitialised); l_False: excludes NaN or empty.
    lbool get_nan() const;

    // Tightening pushes; each pushes only when v is strictly tighter and says whether it did.
    bool push_lower(const IEEEFloat& v) {
        if (!val_lt(lower(), v)) return false;
        info.push_back(INFO_LOWER);
        lower_ends.push_back(v);
        return true;
    }
    bool push_upper(const IEEEFloat& v) {
        if (!val_lt(v, upper())) return false;
        info.push_back(INFO_UPPER);
        upper_ends.push_back(v);
        return true;
    }
    // Undoes the last push.
    void undo() {
        assert(info.size() > 1);
        if (info.back() == INFO_LOWER)
            lower_ends.pop_back();
        else
            upper_ends.pop_back();
        info.pop_back();
    }

    // "[" lower ":" upper "]" count, or "[EMPTY]" when uninitialised.
    std::string to_str() const;

    std::vector<IEEEFloat> lower_ends;
    std::vector<IEEEFloat> upper_ends;
    std::vector<bool> info;
};

std::ostream& operator<<(std::ostream& os, const FpValueInterval& i);

using FpValueElement = hsh::HashMap<Term_ const*, FpValueInterval>;

// One line per entry in the map's order: shallow text "{" id "} := " interval.
std::ostream& operator<<(std::ostream& os, const FpValueElement& e);
std::string to_str(const FpValueElement& e);

// Which constants count as interval variables; the Parts that use the test differ here.
enum class VarConstants {
    UNINTERPRETED,  // a constant whose symbol is not interpreted
    NOT_NUMERAL,    // a constant that is not a numeral
    ANY,            // every constant
};

// An interval variable: a leaf of propagation on which the search decides. A constant
// (filtered by `consts`), or an application of an uninterpreted function, ITE, ARRAY_READ,
// FP_FROM_SBV or FP_FROM_UBV.
bool is_interval_var(const TermManager& mgr, Term_ const* t, VarConstants consts);

class FpBoundsTrail {
  public:
    explicit FpBoundsTrail(FpIntervalDomain& d);
    FpBoundsTrail(const FpBoundsTrail&) = delete;
    FpBoundsTrail& operator=(const FpBoundsTrail&) = delete;

    // The term's interval, inserted and initialised when needed.
    FpValueInterval& get_interval(Term_ const* t);

    // Appends e to the trail and tightens its term's interval; an interval made empty sets
    // the conflict term.
    void push(FpBoundElement const* e);
    // Removes the last element, restoring every interval it tightened, clearing the conflict
    // term, and giving the element's cell back to the domain (unless top or bottom).
    void pop();

    // The state on standard output, in term-id order; with vars_only only variable-like terms.
    void debug_dump(bool vars_only) const;

    FpIntervalDomain* domain;
    TermManager* mgr;
    FpValueElement values;
    std::vector<std::uint64_t> entry_marks;
    std::vector<Term_ const*> pushed_terms;
    Term_ const* conflict_term = nullptr;
    std::vector<FpBoundElement const*> elements;
};

}  // namespace fp
}  // namespace tarn
