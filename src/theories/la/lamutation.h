// Model mutation: after a consistent check, interface variables that share a value are moved,
// inside the room their bounds and the bounds of the basic variables of their columns leave,
// to values no other interface variable has, so that theory combination finds fewer equal
// pairs. Only the assignment changes (current and committed); a move is kept only when every
// bound still holds and the integer variables of its column stay integral.
//
// Member templates of `la::Solver`, instantiated with a variable test (callable on a variable
// id: must it stay integral?) by the LA solver and, later, by the integer layer.
#pragma once

#include <map>
#include <utility>

#include "theories/la/lasolver.h"
#include "util/hashmap.h"

namespace tarn {
namespace la {

template <class IntTest>
bool Solver::beta_is_integral(VarSet::const_iterator begin, VarSet::const_iterator end,
                              const IntTest& test) {
    for (; begin != end; ++begin) {
        const int v = *begin;
        if (!test(v)) continue;
        const DNumber& val = cur_beta_.at(v);
        if (!val.get_k().is_zero() || !val.get_r().is_integer()) return false;
    }
    return true;
}

template <class IntTest>
void Solver::do_model_mutation(const IntTest& test) {
    auto movable = [this](int x) {
        return static_cast<std::size_t>(x) < cur_beta_.size() && !tableau_.is_basic(x) &&
               !tableau_.is_eliminated(x);
    };
    auto is_int_value = [](const DNumber& d) {
        return d.get_k().is_zero() && d.get_r().is_integer();
    };
    // Phase 1: the interval in which each movable variable can move alone.
    hsh::HashMap<int, std::pair<DNumber, DNumber>> intervals;
    for (int x : interface_vars_.items()) {
        if (!movable(x)) continue;
        const DNumber v = cur_beta_.at(x);
        DNumber lo, hi;
        bool has_lo = false, has_hi = false;
        auto lower_to = [&](const DNumber& t) {
            if (!has_lo || t > lo) lo = t;
            has_lo = true;
        };
        auto upper_to = [&](const DNumber& t) {
            if (!has_hi || t < hi) hi = t;
            has_hi = true;
        };
        for (int r : tableau_.column(x)) {
            const QNumber& a = tableau_.get_row(r).get_coeff(x);
            const QNumber c = a.inv();
            const VariableBounds& rb = var_bounds_.at(r);
            if (!rb.upper().is_inf()) {
                DNumber t = v;
                t.add_mul(rb.upper() - cur_beta_.at(r), c);
                if (a.is_neg()) {
                    lower_to(t);
                } else {
                    upper_to(t);
                }
            }
            if (!rb.lower().is_inf()) {
                DNumber t = v;
                t.add_mul(rb.lower() - cur_beta_.at(r), c);
                if (a.is_pos()) {
                    lower_to(t);
                } else {
                    upper_to(t);
                }
            }
        }
        const VariableBounds& xb = var_bounds_.at(x);
        if (!xb.lower().is_inf() && (!has_lo || lo < xb.lower())) {
            lo = xb.lower();
            has_lo = true;
        }
        if (!xb.upper().is_inf() && (!has_hi || hi > xb.upper())) {
            hi = xb.upper();
            has_hi = true;
        }
        if (!has_lo) lo = DNumber::minus_inf;
        if (!has_hi) hi = DNumber::plus_inf;
        if (test(x)) {
            if (!lo.is_inf() && !is_int_value(lo)) lo = DNumber(lo.floor() + QNumber(1), 0);
            if (!hi.is_inf() && !is_int_value(hi)) hi = DNumber(hi.floor(), 0);
        }
        intervals[x] = std::make_pair(lo, hi);
    }
    // Phase 2: classes of equal values over the whole set.
    std::map<DNumber, VarSet> classes;
    DNumber least = DNumber::plus_inf, greatest = DNumber::minus_inf;
    for (int x : interface_vars_.items()) {
        if (static_cast<std::size_t>(x) >= cur_beta_.size()) continue;
        const DNumber& v = cur_beta_.at(x);
        classes[v].insert(x);
        if (v < least) least = v;
        if (v > greatest) greatest = v;
    }
    if (classes.empty()) return;
    DNumber lower_end(least.floor(), 0);
    DNumber upper_end(greatest.floor() + QNumber(1), 0);
    // A move is kept when no basic variable is left outside its bounds.
    auto all_within = [this]() {
        for (int b : violated_basics_) {
            if (out_of_bounds(b, cur_beta_)) return false;
        }
        return true;
    };
    // Phase 3: moves.
    bool changed = false;
    for (int x : interface_vars_.items()) {
        if (!movable(x)) continue;
        const DNumber old = cur_beta_.at(x);
        auto cls = classes.find(old);
        if (cls != classes.end() && cls->second.size() == 1) continue;
        auto iv = intervals.find(x);
        if (iv == intervals.end()) continue;
        const DNumber lo = iv->second.first;
        const DNumber hi = iv->second.second;
        auto try_value = [&](const DNumber& t) {
            update(x, t, cur_beta_);
            const VarSet& col = tableau_.column(x);
            if (all_within() && beta_is_integral(col.begin(), col.end(), test)) {
                auto oc = classes.find(old);
                if (oc != classes.end()) oc->second.erase(x);
                classes[t].insert(x);
                changed = true;
                return true;
            }
            update(x, old, cur_beta_);
            return false;
        };
        if (lo.is_inf()) {
            DNumber t = lower_end - DNumber(1, 0);
            if (try_value(t)) lower_end = t;
        } else if (hi.is_inf()) {
            DNumber t = upper_end + DNumber(1, 0);
            if (try_value(t)) upper_end = t;
        } else {
            const DNumber step = test(x) ? DNumber(1, 0) : DNumber(0, 1);
            DNumber t = lo;
            for (int count = 0; t <= hi && count != 100; ++count) {
                auto taken = classes.find(t);
                if ((taken == classes.end() || taken->second.empty()) && try_value(t)) break;
                t = t + step;
            }
        }
    }
    // Phase 4: commit.
    for (int v : changed_vars_) saved_beta_[v] = cur_beta_.at(v);
    changed_vars_.clear();
    if (changed) clear_abstract_value_cache();
}

}  // namespace la
}  // namespace tarn
