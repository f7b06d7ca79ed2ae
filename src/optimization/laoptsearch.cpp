// The linear-arithmetic search: interval, step choice, pivots, model checks and the answers
// of the steps.
#include "optimization/laoptsearch.h"

#include "terms/termmanager.h"

namespace tarn {
namespace opt {

namespace {

// 10^n for any integer n.
QNumber pow10(int n) {
    QNumber p(1);
    // The loop multiplies up 10^|n|, and a negative n then inverts the result exactly: pow10(-3)
    // builds 1000 and returns 1/1000. For n = 0 the loop does not run and the result is 1.
    for (int i = 0; i < (n < 0 ? -n : n); ++i) p *= 10;
    return n < 0 ? p.inv() : p;
}

}  // namespace

LaOptSearch::LaOptSearch(Environment* e, const Objective* obj)
    : OptSearch(e, obj), zero_value(0, 0) {
    init();
}

LaOptSearch::~LaOptSearch() = default;

// Puts each field into its start state, for the constructor and for reset() alike, so a field
// added to the search needs its start value here or a second run inherits the old one. zero_value
// is the exception: it must already be constructed, because the threshold test compares against
// it.
void LaOptSearch::init() {
    const Configuration::Optimization::Dpll& c = config->optimization.dpll;
    ratio = c.pivot_ratio;
    abs_threshold_value = la::DNumber(c.abs_threshold);
    abs_threshold_enabled = compare(abs_threshold_value, zero_value) > 0;
    linear_gain = la::DNumber();
    binary_gain = la::DNumber();
    unsat_pivot_gain = la::DNumber();
    last_conflicts = 0;
    // The conflict counts start at 1 because adaptive_heuristic_requires_linear_step divides by
    // them.
    binary_conflicts = 1;
    linear_conflicts = 1;
    la_objective = dynamic_cast<const LaObjective*>(objective);
    lower = la::DNumber::minus_inf;
    upper = la::DNumber::plus_inf;
    if (minimizing()) {
        optimum = pivot = candidate = uflira_optimum = la::DNumber::plus_inf;
    } else if (maximizing()) {
        optimum = pivot = candidate = uflira_optimum = la::DNumber::minus_inf;
        // compute_pivot weighs upper by ratio, so mirroring it keeps a small setting ambitious for
        // both goals. On [0, 100] with 1/4, MINIMIZE tries 25 and MAXIMIZE tries 75, each near its
        // proven bound.
        ratio = QNumber(1) - ratio;
    }
    big_value = pow10(config->theory.la.inf_exponent);
    model_eps = pow10(-config->theory.la.eps_exponent);
    history.clear();
    update_error();
}

void LaOptSearch::reset() {
    OptSearch::reset();
    init();
}

void LaOptSearch::update_error() {
    // Equality is tested first so that two equal infinities, as after an unbounded optimum is
    // proven, give error 0 instead of +oo.
    if (compare(upper, lower) == 0) {
        error = la::DNumber();
    } else if (is_bounded()) {
        error = upper - lower;
    } else {
        error = la::DNumber::plus_inf;
    }
}

bool LaOptSearch::theory_solver_enabled() const {
    const Configuration::Theory& t = config->theory;
    return t.la.enabled && t.la.laz_enabled && (internal || t.na.enabled);
}

bool LaOptSearch::int_objective() const {
    return objective->fun_term->get_symbol()->get_output_type() == tm->get_int_type();
}

// ---- candidates ----

void LaOptSearch::candidate_optimum_store(Term_ const* t, ValueSource source) {
    if (!t) return;
    QNumber q;
    if (!tm->is_number(t->get_symbol(), &q)) {
        // Reading it as 0 would record a value the objective may not have.
        throw Exception("objective value is not a numeral: ") << print(t);
    }
    candidate_optimum_store(la::DNumber(q), source);
}

// Besides the candidate, the source decides what happens to uflira_optimum, from which
// nira_requires_binary_step takes the next pivot. A search value resets it to the worst infinity,
// so no older value forces a step; a UFLIRA or finite solver value replaces it unless the search
// is internal; SOURCE_CANDIDATE_ONLY leaves it alone.
void LaOptSearch::candidate_optimum_store(const la::DNumber& v, ValueSource source) {
    OptSearch::candidate_optimum_store();
    switch (source) {
        case SOURCE_SEARCH:
            candidate = v;
            if (minimizing()) {
                uflira_optimum = la::DNumber::plus_inf;
            } else if (maximizing()) {
                uflira_optimum = la::DNumber::minus_inf;
            }
            break;
        case SOURCE_LA_SOLVER:
            // An unbounded value from the solver is no candidate.
            if (v.is_inf()) break;
            // fall through
        case SOURCE_UFLIRA:
            candidate = v;
            if (!internal) uflira_optimum_store();
            break;
        case SOURCE_CANDIDATE_ONLY:
            candidate = v;
            break;
    }
}

// The worst infinity marks an empty candidate: search_step_sat compares strictly against the
// best-value bound, so a discarded candidate can never pass as an improvement.
void LaOptSearch::candidate_optimum_discard() {
    OptSearch::candidate_optimum_discard();
    if (minimizing()) {
        candidate = la::DNumber::plus_inf;
    } else if (maximizing()) {
        candidate = la::DNumber::minus_inf;
    }
}

// ---- step choice ----

OptSearch::search_step LaOptSearch::search_propose_next_step() {
    // The limit is an unsigned 32-bit count.
    const std::uint32_t limit =
        static_cast<std::uint32_t>(config->optimization.dpll.unsat_pivot_limit);
    // The comparison is unsigned: a limit of 0 is hit at once, while a setting of -1 converts to
    // 4294967295 and is in practice no limit.
    const bool limit_hit = unsat_pivot_steps >= limit;
    bool force_linear = false;
    switch (strategy) {
        case 0:
            return nira_requires_binary_step() ? STEP_BINARY : STEP_LINEAR;
        case 1:
            // Strategy 1 stays linear until a linear step has succeeded, then goes binary until
            // the limit on unsat pivots is hit.
            force_linear = limit_hit || !stats.has_sat_linear_step();
            break;
        case 2:
            force_linear = limit_hit || adaptive_heuristic_requires_linear_step();
            break;
        default:
            // The order matters: both calls write pivot, and the short circuit keeps compute_pivot
            // from overwriting the value that nira_requires_binary_step has just chosen.
            return nira_requires_binary_step() || compute_pivot() ? STEP_BINARY : STEP_LINEAR;
    }
    // A pending uflira_optimum takes precedence over a forced linear step.
    if (nira_requires_binary_step()) return STEP_BINARY;
    if (force_linear) return STEP_LINEAR;
    return compute_pivot() ? STEP_BINARY : STEP_LINEAR;
}

// Chooses a pivot strictly inside the interval and returns true, or sets pivot to the worst
// infinity and returns false, on which the caller takes a linear step. A finite optimum with an
// infinitesimal part gets no pivot.
bool LaOptSearch::compute_pivot() {
    const la::DNumber worst = minimizing() ? la::DNumber::plus_inf : la::DNumber::minus_inf;
    if (!optimum.is_inf() && !optimum.get_k().is_zero()) {
        pivot = worst;
        return false;
    }
    const bool lb = is_lower_bounded(), ub = is_upper_bounded();
    QNumber q;
    if (lb && ub) {
        q = ratio * upper.get_r() + (QNumber(1) - ratio) * lower.get_r();
        // Rounding goes toward the worse side, which loses no integer: for 2.5, MINIMIZE asks
        // label < 3 and MAXIMIZE asks label > 2, the same integers as with 2.5 itself.
        if (!q.is_integer() && int_objective()) {
            if (minimizing()) {
                q = q.floor() + 1;
            } else if (maximizing()) {
                q = q.floor();
            }
        }
    } else if (compare(lower, zero_value) < 0 && compare(zero_value, upper) < 0) {
        q = 0;
    } else if (lb) {
        q = lower.get_r() * 10;
        if (q.is_zero()) q = 1;
    } else {
        q = upper.get_r() * 10;
        if (q.is_zero()) q = -1;
    }
    const la::DNumber p(q);
    // Rounding can land on a bound: minimizing an Int over [4, 5] with ratio 1/2 turns 4.5 into 5,
    // which is not below upper. Such a pivot would not split the interval, so it is refused.
    if (compare(lower, p) < 0 && compare(p, upper) < 0) {
        pivot = p;
        return true;
    }
    pivot = worst;
    return false;
}

bool LaOptSearch::nira_requires_binary_step() {
    const la::DNumber& u = uflira_optimum;
    if (u.is_inf()) return false;
    if (minimizing()) {
        // The value must lie beyond the proven bound and differ from the optimum. With u as pivot,
        // an unsat answer moves the proven bound to u.
        if ((lower.is_inf() || compare(lower, u) < 0) && compare(u, optimum) != 0) {
            // Here u sits an infinitesimal above lower, and label better than u would admit
            // nothing above lower. Stepping a scaled epsilon from lower leaves room for a model
            // value near it.
            if (u.get_k().is_pos() && !lower.is_inf() && lower.get_r() == u.get_r()) {
                pivot = lower + get_scaled_model_eps(lower, upper);
            } else {
                pivot = u;
            }
            return true;
        }
    } else if (maximizing()) {
        if ((upper.is_inf() || compare(u, upper) < 0) && compare(u, optimum) != 0) {
            if (u.get_k().is_neg() && !upper.is_inf() && upper.get_r() == u.get_r()) {
                pivot = upper - get_scaled_model_eps(lower, upper);
            } else {
                pivot = u;
            }
            return true;
        }
    }
    return false;
}

// Compares the gain per conflict of both step kinds, a tie going to linear. It first asks for two
// successful linear steps, then for a binary one. For an Int objective, half the interval cut off
// by unsat pivots counts for binary: linear 30/10 = 3 against binary 20/10 + 8/10/2 = 2.4 chooses
// linear.
bool LaOptSearch::adaptive_heuristic_requires_linear_step() const {
    if (stats.get_sat_lin_search_steps() < 2) return true;
    if (!stats.has_sat_binary_step()) return false;
    const QNumber lin = linear_gain.get_r() / QNumber(linear_conflicts);
    QNumber bin = binary_gain.get_r() / QNumber(binary_conflicts);
    if (int_objective()) {
        bin += unsat_pivot_gain.get_r() / QNumber(binary_conflicts) / QNumber(2);
    }
    return lin >= bin;
}

// ---- model checks ----

la::DNumber LaOptSearch::get_scaled_model_eps(const la::DNumber& lo, const la::DNumber& hi) const {
    QNumber e = model_eps;
    if (!lo.is_inf() && !hi.is_inf()) {
        const QNumber d = hi.get_r() - lo.get_r();
        // A width of 1/2 with epsilon 1/1000 gives 1/2000, and a width of 0 gives 0. Scaling keeps
        // the epsilon small against the interval it is applied in.
        if (d < QNumber(1)) e = d * model_eps;
    }
    return la::DNumber(e);
}

bool LaOptSearch::model_number(Term_ const* t, QNumber* out) const {
    if (!model) return false;
    Term_ const* m = model->get_value(t);
    return m && tm->is_number(m->get_symbol(), out);
}

// A finite value that is not strict on the worse side passes without a look at the model. For
// MINIMIZE, -oo needs a model value of at most -big_value, and 2 + delta with epsilon 1/1000 and a
// wide interval needs at most 2.001.
bool LaOptSearch::check_model_is_good_for(const la::DNumber& v) const {
    bool inf = false, strict = false;
    if (minimizing()) {
        inf = is_minus_inf(v);
        strict = !v.is_inf() && v.get_k().is_pos();
    } else if (maximizing()) {
        inf = is_plus_inf(v);
        strict = !v.is_inf() && v.get_k().is_neg();
    } else {
        return true;
    }
    if (!inf && !strict) return true;
    // Without a model, or with a value that is no number, nothing confirms v.
    QNumber m;
    if (!model_number(objective->fun_term, &m)) return false;
    if (minimizing()) {
        if (inf) return m <= -big_value;
        return m <= v.get_r() + get_scaled_model_eps(v, upper).get_r();
    }
    if (inf) return m >= big_value;
    return m >= v.get_r() - get_scaled_model_eps(lower, v).get_r();
}

// ---- steps ----

void LaOptSearch::search_start() {
    do_search_start();
    // The snapshot keeps conflicts from before the search out of the first step's cost.
    last_conflicts = get_conflicts();
    if (verbose) log_search_start();
}

void LaOptSearch::search_step_start(search_step s) {
    do_search_step_start(s);
    if (!verbose) return;
    log_search_step_start();
    if (s == STEP_BINARY) log_search_step_learn_pivot(search_get_binary_step_term(false));
}

void LaOptSearch::confirm_optimum() {
    if (minimizing()) {
        upper = optimum;
        if (verbose) log_update_upper_bound();
    } else if (maximizing()) {
        lower = optimum;
        if (verbose) log_update_lower_bound();
    }
    // abs_threshold_condition reads error, so it must match the moved bound before termination is
    // tested. Callers append to history first, since has_solution looks there.
    update_error();
    do_check_termination();
}

// Takes the candidate as the new optimum, or rejects it and returns false. The best-value bound
// moves only if the model realises the value; until then the history entry stays false and
// make_better_than_optvalue asks for a relaxed condition.
bool LaOptSearch::search_step_sat(bool model_flag) {
    const bool better = minimizing()   ? compare(candidate, optimum) < 0
                        : maximizing() ? compare(candidate, optimum) > 0
                                       : false;
    if (search_was_sat() && !history.empty() && !history.back().second && !better) {
        // No new value: the new model may realise the last one, which its own did not.
        candidate_optimum_discard();
        store_model(model_flag);
        if (check_model_is_good_for(optimum)) {
            // The value is entered again, now as realised, so the next linear condition is built
            // from the value itself without relaxation.
            history.emplace_back(optimum, true);
            confirm_optimum();
            shift_linear_cache();
        }
        return model_flag;
    }
    // The gain stays 1 where a difference with an infinity would have no meaning.
    la::DNumber gain(1, 0);
    if (minimizing()) {
        // The interval is half open: over [0, 10], MINIMIZE accepts 0, which is proven as a bound
        // but may be attained, and rejects 10, which is no improvement.
        if (!(compare(lower, candidate) <= 0 && compare(candidate, upper) < 0)) {
            candidate_optimum_discard();
            return false;
        }
        if (!upper.is_inf() && !candidate.is_inf()) gain = upper - candidate;
    } else if (maximizing()) {
        if (!(compare(lower, candidate) < 0 && compare(candidate, upper) <= 0)) {
            candidate_optimum_discard();
            return false;
        }
        if (!lower.is_inf() && !candidate.is_inf()) gain = candidate - lower;
    }
    do_search_step_sat();
    const std::uint64_t c = get_conflicts();
    if (step == STEP_LINEAR) {
        // The first solution is found against an infinite bound, so its gain would be just the
        // placeholder 1 and would distort the linear rate.
        if (stats.get_sat_search_steps() > 1) {
            linear_conflicts += conflicts_since(c, last_conflicts);
            linear_gain += gain;
        }
    } else if (step == STEP_BINARY) {
        binary_conflicts += conflicts_since(c, last_conflicts);
        binary_gain += gain;
    }
    last_conflicts = c;
    store_model(model_flag);
    optimum = candidate;
    // This test must precede confirm_optimum. With upper already moved to 2 + delta, the width and
    // so the epsilon would be 0, and a model value of 2.001 would fail.
    const bool good = check_model_is_good_for(optimum);
    history.emplace_back(optimum, good);
    candidate_optimum_discard();
    if (verbose) log_search_step_sat();
    if (good) confirm_optimum();
    return model_flag;
}

// Nothing better exists, so the proven bound closes onto the best-value bound. Without a solution
// both become the worst infinity, which is why has_reached_goal also asks for a solution.
void LaOptSearch::search_step_unsat() {
    do_search_step_unsat();
    if (minimizing()) {
        lower = upper;
    } else if (maximizing()) {
        upper = lower;
    }
    update_error();
    if (verbose) log_search_step_unsat();
}

void LaOptSearch::search_step_unsat_pivot() {
    do_search_step_unsat_pivot();
    const std::uint64_t c = get_conflicts();
    binary_conflicts += conflicts_since(c, last_conflicts);
    last_conflicts = c;
    // The gain is measured before the bound moves, and skipped while that bound is infinite. The
    // pivot itself stays attainable, since only values better than it were refuted.
    if (minimizing()) {
        if (!lower.is_inf()) unsat_pivot_gain += pivot - lower;
        lower = pivot;
        if (verbose) log_update_lower_bound();
    } else if (maximizing()) {
        if (!upper.is_inf()) unsat_pivot_gain += upper - pivot;
        upper = pivot;
        if (verbose) log_update_upper_bound();
    }
    update_error();
    do_check_termination();
}

// ---- termination ----

bool LaOptSearch::has_reached_goal() const {
    if (has_solution() && compare(upper, lower) <= 0) return true;
    return abs_threshold_condition();
}

bool LaOptSearch::abs_threshold_condition() const {
    return abs_threshold_enabled && has_solution() && compare(error, abs_threshold_value) <= 0;
}

bool LaOptSearch::search_should_continue() const {
    if (!started) return false;
    if (status == STATUS_UNKNOWN) return true;
    if (status != STATUS_SAT_PARTIAL) return false;
    // A limit of 0 means none. Steps are counted from sat_step_base, not from the start of the
    // statistics.
    if (sat_step_limit == 0 || stats.get_sat_search_steps() - sat_step_base < sat_step_limit) {
        return true;
    }
    // Past the limit only while the last value waits for a model that realises it; without
    // a model nothing can confirm it, and the limit holds. The history tells whether it was
    // realised: asked again once the best-value bound sits on a strict value, the model test
    // would see an empty interval and never let the search end.
    return model != nullptr && !history.empty() && !history.back().second;
}

}  // namespace opt
}  // namespace tarn
