// Small helpers shared by the simplification sources of this folder (not used elsewhere).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "numbers/ieeefloat.h"
#include "terms/termmanager.h"

namespace tarn {
namespace termsimpl {
namespace detail {

inline Type const* type_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }

inline bool is_numeral(TermManager* mgr, Term_ const* t) {
    return t->get_arity() == 0 && mgr->is_number(t->get_symbol());
}

// Reads the value of a numeral into v; false (v untouched) for any other term.
inline bool numeral_value(TermManager* mgr, Term_ const* t, QNumber& v) {
    return t->get_arity() == 0 && mgr->is_number(t->get_symbol(), &v);
}

inline bool has_tag(TermManager* mgr, Term_ const* t, SymbolTag::tag tag) {
    return t->get_arity() != 0 && mgr->get_tag(t->get_symbol()) == tag;
}

// Puts the two arguments in ascending id order.
inline void order_by_id(std::vector<Term_ const*>& args) {
    if (args[1]->get_id() < args[0]->get_id()) {
        std::swap(args[0], args[1]);
    }
}

inline bool is_arith_type(TermManager* mgr, Type const* t) {
    return t == mgr->get_int_type() || t == mgr->get_real_type();
}

// Whether the common supertype of a and b is Int.
inline bool both_int(TermManager* mgr, Term_ const* a, Term_ const* b) {
    return type_of(a) == mgr->get_int_type() && type_of(b) == mgr->get_int_type();
}

// The equality of a and b through the manager; Boolean terms (allowed as array indices or
// elements when Boolean arguments are not forbidden) through iff.
inline Term_ const* make_eq_or_iff(TermManager* mgr, Term_ const* a, Term_ const* b) {
    if (type_of(a) == mgr->get_bool_type()) {
        return mgr->make_iff(a, b);
    }
    return mgr->make_equal(a, b);
}

// The width of a bit-vector type (0 for another type) and the format of a floating-point type.
inline std::uint64_t bv_width(TermManager* mgr, Type const* t) {
    std::uint64_t w = 0;
    mgr->is_bv_type(t, &w);
    return w;
}
inline IEEEFloat::format fp_format(TermManager* mgr, Type const* t) {
    std::uint64_t e = 0, m = 0;
    mgr->is_fp_type(t, &e, &m);
    return IEEEFloat::format(e, m);
}

// The mode number of a rounding-mode constant; false for any other term.
bool rounding_mode_of(TermManager* mgr, Term_ const* rm, IEEEFloat::rounding_mode& mode);

}  // namespace detail
}  // namespace termsimpl
}  // namespace tarn
