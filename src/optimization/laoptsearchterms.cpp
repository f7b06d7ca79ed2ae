// The linear-arithmetic search's conditions over the label and its value reports. A strict
// value r + k*delta becomes the choice between <= and < on r; an infinite one becomes
// 10^inf_exponent, an infinitesimal 10^-eps_exponent (scaled to the interval).
#include <sstream>

#include "optimization/laoptsearch.h"
#include "terms/termmanager.h"

namespace tarn {
namespace opt {

Term_ const* LaOptSearch::number(const QNumber& q) const { return tm->make_number(q); }

// ---- comparisons with a term ----

Term_ const* LaOptSearch::make_equal(Term_ const* t) const {
    return tm->make_equal(t, objective->label_term);
}

// Strict order is expressed as a negated <=, so label < t becomes not (t <= label). Like its three
// siblings below, it returns null for a goal that is neither MINIMIZE nor MAXIMIZE.
Term_ const* LaOptSearch::make_better_than(Term_ const* t) const {
    Term_ const* label = objective->label_term;
    if (minimizing()) return tm->make_not(tm->make_leq(t, label));
    if (maximizing()) return tm->make_not(tm->make_leq(label, t));
    return nullptr;
}

// The exact complement of make_worse_than; equality with t belongs on this side, so the two must
// be changed together.
Term_ const* LaOptSearch::make_not_worse_than(Term_ const* t) const {
    Term_ const* label = objective->label_term;
    if (minimizing()) return tm->make_leq(label, t);
    if (maximizing()) return tm->make_leq(t, label);
    return nullptr;
}

Term_ const* LaOptSearch::make_worse_than(Term_ const* t) const {
    Term_ const* label = objective->label_term;
    if (minimizing()) return tm->make_not(tm->make_leq(label, t));
    if (maximizing()) return tm->make_not(tm->make_leq(t, label));
    return nullptr;
}

// The exact complement of make_better_than, again with equality included.
Term_ const* LaOptSearch::make_not_better_than(Term_ const* t) const {
    Term_ const* label = objective->label_term;
    if (minimizing()) return tm->make_leq(t, label);
    if (maximizing()) return tm->make_leq(label, t);
    return nullptr;
}

// ---- comparisons with a value ----

Term_ const* LaOptSearch::make_better_than(const la::DNumber& v) const {
    Term_ const* label = objective->label_term;
    if (v.is_inf()) {
        // Every value is better than the worst infinity, none better than the best one.
        if (minimizing()) return is_plus_inf(v) ? tm->make_true() : tm->make_false();
        if (maximizing()) return is_minus_inf(v) ? tm->make_true() : tm->make_false();
        return nullptr;
    }
    Term_ const* r = number(v.get_r());
    // Only the sign of the infinitesimal matters, as the label takes ordinary numbers. For
    // MINIMIZE, 5 + delta gives label <= 5, while 5 and 5 - delta both give label < 5; MAXIMIZE
    // mirrors this.
    const int k = v.get_k().sign();
    if (minimizing()) {
        // label < r + k*delta
        return k > 0 ? tm->make_leq(label, r) : tm->make_not(tm->make_leq(r, label));
    }
    if (maximizing()) {
        // label > r + k*delta
        return k < 0 ? tm->make_leq(r, label) : tm->make_not(tm->make_leq(label, r));
    }
    return nullptr;
}

// With previous set, the result is a weaker condition that the pivot's own condition implies: it
// moves a fractional pivot to the next integer on the worse side. For 2.5, MINIMIZE gives label <
// 3 and MAXIMIZE gives label > 2. An integer pivot gives true, which constrains nothing.
Term_ const* LaOptSearch::make_better_than_pivot(bool previous) const {
    if (!previous || pivot.is_inf()) return make_better_than(pivot);
    const QNumber& r = pivot.get_r();
    if (r.is_integer()) return tm->make_true();
    QNumber q = r;
    if (minimizing()) {
        q = r.floor() + 1;
    } else if (maximizing()) {
        q = r.floor();
    }
    return make_better_than(la::DNumber(q));
}

// Reads the last history entry, or the one before it when previous is set; with too few entries
// the condition is true, so a first linear step accepts any value.
Term_ const* LaOptSearch::make_better_than_optvalue(bool previous) const {
    const std::size_t need = previous ? 2 : 1;
    if (history.size() < need) return tm->make_true();
    const std::pair<la::DNumber, bool>& e = history[history.size() - need];
    const la::DNumber& v = e.first;
    if (e.second) return make_better_than(v);
    // The model did not realise v: ask for v relaxed by the epsilon, or beyond the number
    // that stands for infinity.
    if (minimizing()) {
        // The +1 infinitesimal turns the condition into label <= -big_value, the same limit that
        // check_model_is_good_for applies to -oo.
        if (v.is_inf()) return make_better_than(la::DNumber(-big_value, 1));
        // Adding the epsilon keeps the infinitesimal part, so 2 + delta with epsilon 1/1000
        // becomes label <= 2.001. Equality must stay allowed to agree with the model check.
        return make_better_than(v + get_scaled_model_eps(v, upper));
    }
    if (maximizing()) {
        if (v.is_inf()) return make_better_than(la::DNumber(big_value, -1));
        return make_better_than(v - get_scaled_model_eps(lower, v));
    }
    return tm->make_true();
}

// ---- value reports ----

const la::DNumber& LaOptSearch::selected(api_code c) const {
    return select_by_code(c, optimum, lower, upper, error);
}

bool LaOptSearch::value_is_unbounded(api_code c) const { return selected(c).is_inf(); }

bool LaOptSearch::value_is_minus_inf(api_code c) const {
    const la::DNumber& v = selected(c);
    // The error is a width, so it is never reported as minus infinity.
    return c != CODE_ERROR && is_minus_inf(v);
}

bool LaOptSearch::value_is_plus_inf(api_code c) const { return is_plus_inf(selected(c)); }

int LaOptSearch::value_get_epsilon(api_code c) const {
    const la::DNumber& v = selected(c);
    return v.is_inf() ? 0 : v.get_k().sign();
}

std::string LaOptSearch::value_to_str(api_code c) { return number_to_str(selected(c)); }

// The size of the infinitesimal coefficient is dropped: 5 + 2*delta prints with a plain epsilon,
// just as 5 + delta does.
std::string LaOptSearch::number_to_str(const la::DNumber& v) {
    if (v.is_inf()) return is_plus_inf(v) ? "oo" : "(- oo)";
    std::ostringstream out;
    const int k = v.get_k().sign();
    if (k == 0) {
        printer->print_atom(out, number(v.get_r()), true);
        return out.str();
    }
    out << "(+ ";
    printer->print_atom(out, number(v.get_r()), true);
    out << " " << (k > 0 ? "epsilon" : "(- epsilon)") << ")";
    return out.str();
}

Term_ const* LaOptSearch::value_to_term(api_code c, Term_ const* inf, Term_ const* eps) const {
    const la::DNumber& v = selected(c);
    const int s = value_get_epsilon(c);
    QNumber x, y, mv;
    Term_ const* m = c == CODE_OPTIMUM && model ? model->get_value(objective->label_term) : nullptr;
    if (m) {
        // The model's own value, kept within x (or y) of the optimum; a value that is no
        // number is returned as it is.
        const bool numeric = tm->is_number(m->get_symbol(), &mv);
        if (optimum.is_inf()) {
            if (!inf) return m;
            if (tm->is_number(inf->get_symbol(), &x)) {
                if (x.is_neg()) throw Exception("inf cannot be a negative value");
                if (!numeric) return m;
                // With inf = 1000 and an optimum of -oo, a model value of -5000 is far enough out
                // and is returned, while -20 is replaced by -1000.
                if (is_minus_inf(optimum)) return mv <= -x ? m : number(-x);
                return mv >= x ? m : inf;
            }
            // A symbolic inf cannot be compared with the model value, so it is returned itself,
            // negated for -oo.
            if (is_minus_inf(optimum)) return tm->make_times(inf, number(QNumber(-1)));
            return inf;
        }
        // Without an infinitesimal part, or without an eps to measure against, the model value
        // stands as it is.
        if (s == 0 || !eps) return m;
        if (tm->is_number(eps->get_symbol(), &y)) {
            if (y.is_neg()) throw Exception("eps cannot be a negative value");
            if (!numeric) return m;
            // For 2 + delta and eps = 1/10 the cap is 2.1: a model value of 2.5 is replaced by
            // 2.1, and 2.05 is kept. The case below mirrors this for r - delta.
            if (s > 0) {
                const QNumber q = optimum.get_r() + y;
                return q < mv ? number(q) : m;
            }
            const QNumber q = optimum.get_r() - y;
            return mv < q ? number(q) : m;
        }
        if (s > 0) return tm->make_plus(number(optimum.get_r()), eps);
        return tm->make_plus(number(optimum.get_r()), tm->make_times(eps, number(QNumber(-1))));
    }
    if (v.is_inf()) {
        if (inf) return is_minus_inf(v) ? tm->make_times(inf, number(QNumber(-1))) : inf;
        // With no inf given, big_value takes its place, so the result is still a numeral.
        return number(is_minus_inf(v) ? -big_value : big_value);
    }
    if (s == 0) return number(v.get_r());
    if (eps) {
        if (s > 0) return tm->make_plus(number(v.get_r()), eps);
        return tm->make_plus(number(v.get_r()), tm->make_times(eps, number(QNumber(-1))));
    }
    // With no eps given, the infinitesimal becomes a number scaled to the current interval: 3 -
    // delta with epsilon 1/1000 over a wide interval gives 2.999.
    const QNumber e = get_scaled_model_eps(lower, upper).get_r();
    return number(s > 0 ? v.get_r() + e : v.get_r() - e);
}

}  // namespace opt
}  // namespace tarn
