// Finite domains: the number of values of a sort, and the value terms of a finite sort in a
// fixed order (false before true, numerals by value, floating-point values from NaN through
// the negative values to plus infinity, rounding modes, enumeration values).
#include <algorithm>
#include <vector>

#include "terms/termmanager.h"

namespace tarn {

namespace {

constexpr std::uint64_t huge = ~std::uint64_t(0);

// 2^bits, or `huge` when that does not fit in 63 bits: the counts below are compared with
// bounds only, and 2^bits of an absurd width must never be built.
std::uint64_t pow2_or_huge(std::uint64_t bits) {
    return bits < 63 ? std::uint64_t(1) << bits : huge;
}

// Number of distinct values of FP(e, m): one NaN, both zeros and infinities, every finite
// value: 2^(1+e+m) - 2^(m+1) + 3.
std::uint64_t fp_value_count(std::uint64_t e, std::uint64_t m) {
    std::uint64_t n = pow2_or_huge(e + m + 1);
    return n == huge ? huge : n - pow2_or_huge(m + 1) + 3;
}

}  // namespace

bool TermManager::is_finite_domain_type(Type const* t, QNumber* count) const {
    std::uint64_t w, e, m;
    if (t == bool_type) {
        if (count) {
            *count = 2;
        }
    } else if (is_bv_type(t, &w)) {
        // The exact count may be a very large number: built only when asked for.
        if (count) {
            *count = BVNumber::pow2(w);
        }
    } else if (t == fprounding_type) {
        if (count) {
            *count = 4;
        }
    } else if (is_fp_type(t, &e, &m)) {
        if (count) {
            *count = BVNumber::pow2(e + m + 1);
        }
    } else if (!enum_types.empty() && enum_types.find(t) != enum_types.end()) {
        if (count) {
            *count = QNumber(static_cast<std::uint64_t>(enum_types.find(t)->second.size()));
        }
    } else {
        return false;
    }
    return true;
}

bool TermManager::is_finite_sort(Type const* t) const {
    // Sorts nest as deep as the script writes them: walked with a stack.
    std::vector<Type const*> stack{t};
    while (!stack.empty()) {
        Type const* u = stack.back();
        stack.pop_back();
        Type const* index = nullptr;
        Type const* element = nullptr;
        if (is_array_type(u, &index, &element)) {
            stack.push_back(index);
            stack.push_back(element);
        } else if (!is_finite_domain_type(u)) {
            return false;
        }
    }
    return true;
}

std::uint64_t TermManager::value_count(Type const* t, std::uint64_t cap) const {
    // Array sorts nest as deep as the script writes them: counted bottom-up with a stack. An
    // array sort has |element|^|index| values; every count saturates at cap.
    struct Frame {
        Type const* type;
        bool expanded;
    };
    std::vector<Frame> todo{{t, false}};
    std::vector<std::uint64_t> counts;
    while (!todo.empty()) {
        Frame f = todo.back();
        todo.pop_back();
        Type const* index = nullptr;
        Type const* element = nullptr;
        std::uint64_t w, e, m;
        if (is_array_type(f.type, &index, &element)) {
            if (!f.expanded) {
                todo.push_back({f.type, true});
                todo.push_back({element, false});
                todo.push_back({index, false});
                continue;
            }
            std::uint64_t elements = counts.back();
            counts.pop_back();
            std::uint64_t indices = counts.back();
            counts.pop_back();
            std::uint64_t n = elements == 0 && indices > 0 ? 0 : 1;
            for (std::uint64_t i = 0; i < indices && n < cap && elements > 1; ++i) {
                n = n > cap / elements ? cap : n * elements;
            }
            counts.push_back(std::min(n, cap));
            continue;
        }
        std::uint64_t n = huge;
        if (f.type == bool_type) {
            n = 2;
        } else if (is_bv_type(f.type, &w)) {
            n = pow2_or_huge(w);
        } else if (f.type == fprounding_type) {
            n = 4;
        } else if (is_fp_type(f.type, &e, &m)) {
            n = fp_value_count(e, m);
        } else if (!enum_types.empty() && enum_types.find(f.type) != enum_types.end()) {
            n = enum_types.find(f.type)->second.size();
        }
        counts.push_back(std::min(n, cap));
    }
    return counts.back();
}

bool TermManager::is_small_domain_type(Type const* t, std::uint64_t* count) const {
    QNumber card;
    if (t == bool_type || !is_finite_domain_type(t, &card) ||
        QNumber(static_cast<unsigned long>(small_domain_limit)) < card) {
        return false;
    }
    if (count) *count = static_cast<std::uint64_t>(card.get_long());
    return true;
}

bool TermManager::get_finite_domain(Type const* t, std::vector<Term_ const*>* out,
                                    std::uint64_t max) {
    // How many values this call appends at most; refused when that cannot be stored.
    std::uint64_t count;
    std::uint64_t w = 0, e = 0, m = 0;
    bool bv = false, fp = false;
    if (t == bool_type || t == fprounding_type) {
        count = t == bool_type ? 2 : 4;
    } else if (is_bv_type(t, &w)) {
        bv = true;
        count = pow2_or_huge(w);
    } else if (is_fp_type(t, &e, &m)) {
        fp = true;
        count = fp_value_count(e, m);
    } else if (!enum_types.empty() && enum_types.find(t) != enum_types.end()) {
        count = enum_types.find(t)->second.size();
    } else {
        return false;
    }
    if (max != 0 && max < count) {
        count = max;
    }
    if (count > max_finite_domain) {
        return false;
    }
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
