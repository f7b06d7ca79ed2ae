// Finite domains: the number of values of a sort, and the value terms of a finite sort in a
// fixed order (false before true, numerals by value, floating-point values from NaN through
// the negative values to plus infinity, rounding modes, enumeration values).
#include "terms/termmanager.h"

namespace tarn {

namespace {

// Number of distinct values of FP(e, m): one NaN, both zeros and infinities, every finite
// value: 2^(1+e+m) - 2^(m+1) + 3.
QNumber fp_value_count(std::uint64_t e, std::uint64_t m) {
    QNumber n = BVNumber::pow2(e + m + 1);
    n -= BVNumber::pow2(m + 1);
    n += 3;
    return n;
}

}  // namespace

bool TermManager::is_finite_domain_type(Type const* t, QNumber* count) const {
    QNumber n;
    std::uint64_t w, e, m;
    if (t == bool_type) {
        n = 2;
    } else if (is_bv_type(t, &w)) {
        n = BVNumber::pow2(w);
    } else if (t == fprounding_type) {
        n = 4;
    } else if (is_fp_type(t, &e, &m)) {
        n = BVNumber::pow2(e + m + 1);
    } else if (!enum_types.empty() && enum_types.find(t) != enum_types.end()) {
        n = QNumber(static_cast<std::uint64_t>(enum_types.find(t)->second.size()));
    } else {
        return false;
    }
    if (count) {
        *count = n;
    }
    return true;
}

bool TermManager::get_finite_domain(Type const* t, std::vector<Term_ const*>* out,
                                    std::uint64_t max) {
    // How many values this call appends at most; refused when that cannot be stored.
    QNumber n;
    std::uint64_t w = 0, e = 0, m = 0;
    bool bv = false, fp = false;
    if (t == bool_type || t == fprounding_type) {
        n = t == bool_type ? 2 : 4;
    } else if (is_bv_type(t, &w)) {
        bv = true;
        n = BVNumber::pow2(w);
    } else if (is_fp_type(t, &e, &m)) {
        fp = true;
        n = fp_value_count(e, m);
    } else if (!enum_types.empty() && enum_types.find(t) != enum_types.end()) {
        n = QNumber(static_cast<std::uint64_t>(enum_types.find(t)->second.size()));
    } else {
        return false;
    }
    if (max != 0 && QNumber(max) < n) {
        n = QNumber(max);
    }
    if (QNumber(max_finite_domain) < n) {
        return false;
    }
    std::uint64_t count = static_cast<std::uint64_t>(n.get_long());
    if (t == bool_type) {
        out->push_back(false_term);
        out->push_back(true_term);
    } else if (t == fprounding_type) {
        out->push_back(make_fprounding_even());
        out->push_back(make_fprounding_zero());
        out->push_back(make_fprounding_plus_inf());
        out->push_back(make_fprounding_minus_inf());
    } else if (bv) {
        for (std::uint64_t i = 0; i < count; ++i) {
            out->push_back(make_bv_number(QNumber(i), w));
        }
    } else if (fp) {
        IEEEFloat f(IEEEFloat::format(e, m), IEEEFloat::ROUND_NEAREST_EVEN);
        f.self_nan();
        for (std::uint64_t i = 0; i < count; ++i) {
            out->push_back(make_fp_bits_number(f.get_bits(), e, m));
            if (f.is_inf() && !f.get_sign()) {
                break;
            }
            f.packed_next(true);
        }
    } else {
        // Copied first: make_constant may not touch the table, but the walk must not depend
        // on that.
        std::vector<Symbol const*> values(enum_types.find(t)->second.begin(),
                                          enum_types.find(t)->second.end());
        for (Symbol const* s : values) {
            out->push_back(make_constant(s));
        }
    }
    if (max != 0 && out->size() > max) {
        out->resize(max);
    }
    return true;
}

}  // namespace tarn
