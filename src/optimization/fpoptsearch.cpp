// The floating-point search: interval, pivots, step choice, the answers of the steps, the
// comparison terms and the value reports.
#include "optimization/fpoptsearch.h"

#include <cassert>

#include "terms/termmanager.h"

namespace tarn {
namespace opt {

namespace {

// These helpers take the left operand by value and use that copy as the accumulator, so the
// caller's bounds and gains stay unchanged.
IEEEFloat sum(IEEEFloat a, const IEEEFloat& b) { return a += b; }
IEEEFloat difference(IEEEFloat a, const IEEEFloat& b) { return a -= b; }
IEEEFloat product(IEEEFloat a, const IEEEFloat& b) { return a *= b; }
IEEEFloat quotient(IEEEFloat a, const IEEEFloat& b) { return a /= b; }

bool is_minus_inf(const IEEEFloat& v) { return v.is_inf() && v.get_sign(); }
bool is_plus_inf(const IEEEFloat& v) { return v.is_inf() && !v.get_sign(); }

}  // namespace

FpOptSearch::FpOptSearch(Environment* e, const Objective* obj) : ValueOptSearch(e, obj) { init(); }

FpOptSearch::~FpOptSearch() = default;

// Rounds to nearest even, so a setting such as 1/10 is only approximated in the objective's
// format.
IEEEFloat FpOptSearch::to_format(const QNumber& q) const {
    return IEEEFloat::from_number(q, fp_format, IEEEFloat::ROUND_NEAREST_EVEN);
}

void FpOptSearch::init() {
    fp_objective = dynamic_cast<const FpObjective*>(objective);
    assert(fp_objective && "a floating-point search needs a floating-point objective");
    // The format must be set before the first to_format call below, which reads fp_format.
    fp_format = value_format = fp_objective->format;
    minus_inf_value = fp_objective->lower;
    plus_inf_value = fp_objective->upper;
    zero_value = to_format(QNumber(0));
    one_value = to_format(QNumber(1));
    nan_value = zero_value;
    nan_value.self_nan();
    const Configuration::Optimization::Dpll& c = config->optimization.dpll;
    ratio = to_format(c.pivot_ratio);
    abs_threshold_value = to_format(c.abs_threshold);
    // The test uses the rounded threshold, so a tiny positive setting that rounds to zero in a
    // small format also leaves it disabled.
    abs_threshold_enabled = zero_value < abs_threshold_value;
    linear_gain = binary_gain = unsat_pivot_gain = zero_value;
    last_conflicts = 0;
    binary_conflicts = 1;
    linear_conflicts = 1;
    if (minimizing()) {
        lower = minus_inf_value;
        // NaN marks the side where no value has been found yet, while the proven side starts at
        // its infinity.
        upper = optimum = pivot = candidate = nan_value;
    } else if (maximizing()) {
        lower = optimum = pivot = candidate = nan_value;
        upper = plus_inf_value;
        // The subtraction is done on the exact rational, so the mirrored ratio is rounded only
        // once.
        ratio = to_format(QNumber(1) - c.pivot_ratio);
    }
    history.clear();
    update_error();
}

void FpOptSearch::reset() {
    OptSearch::reset();
    init();
}

void FpOptSearch::update_error() {
    if (lower.is_nan() || upper.is_nan()) {
        error = nan_value;
    } else if (upper == lower) {
        error = zero_value;
    } else {
        error = difference(upper, lower);
    }
}

bool FpOptSearch::theory_solver_enabled() const { return config->theory.fp.enabled; }

// ---- candidates ----

void FpOptSearch::candidate_optimum_store(Term_ const* t) {
    OptSearch::candidate_optimum_store();
    QNumber bits;
    // A term that is no numeral stays NaN, "nothing known"; reading it as pattern 0 would
    // record +0 as a value the objective may not have.
    if (t && tm->is_fp_type(t->get_symbol()->get_output_type()) &&
        tm->is_number(t->get_symbol(), &bits)) {
        // The numeral holds the raw bit pattern, not a numeric value: 0x3F800000 in binary32 reads
        // as 1.0.
        candidate = IEEEFloat::from_bits(bits, fp_format);
    }
}

// Going back to NaN matters for the next store, which leaves the candidate alone when the term is
// no numeral.
void FpOptSearch::candidate_optimum_discard() {
    OptSearch::candidate_optimum_discard();
    candidate = nan_value;
}

// ---- step choice and pivots ----

OptSearch::search_step FpOptSearch::search_propose_next_step() { return propose_by_strategy(); }

// Proposes a weighted point strictly between the bounds. Until a solution exists the best-value
// side is NaN and there is no pivot. After a first solution that was itself NaN, that side is
// still NaN but is now read as the matching infinity, so the search can go on to numbers.
bool FpOptSearch::compute_pivot() {
    if (!has_solution() &&
        (lower.is_nan() || upper.is_nan() || is_plus_inf(lower) || is_minus_inf(upper))) {
        pivot = nan_value;
        return false;
    }
    IEEEFloat lo = lower.is_nan() ? minus_inf_value : lower;
    IEEEFloat hi = upper.is_nan() ? plus_inf_value : upper;
    // An infinite end would make the weighted sum infinite or NaN, so each one is first moved by
    // next_representable. Only the copies change, not the bounds.
    if (is_minus_inf(lo)) lo.next_representable(true);
    if (is_plus_inf(hi)) hi.next_representable(false);
    const IEEEFloat t = difference(one_value, ratio);
    const IEEEFloat a = product(t, lo);
    const IEEEFloat b = product(ratio, hi);
    // Weighting each end separately avoids forming hi - lo, which can overflow when the bounds are
    // large and of opposite sign. With ratio 1/4, lo 0 and hi 8 the pivot is 2.
    pivot = sum(b, a);
    // Strictly inside the interval; rounding onto a bound (adjacent floats) leaves no pivot.
    if (pivot.is_nan() || pivot <= lower || upper <= pivot) {
        pivot = nan_value;
        return false;
    }
    return true;
}

// Two successful linear steps come first, then binary steps until one succeeds; after that the
// better gain per conflict decides, with refuted pivots counted at half weight and ties going to
// linear.
bool FpOptSearch::adaptive_heuristic_requires_linear_step() const {
    if (stats.get_sat_lin_search_steps() < 2) return true;
    if (!stats.has_sat_binary_step()) return false;
    // In small formats the rates may overflow or become NaN; a NaN rate picks the binary step.
    const IEEEFloat bc = to_format(QNumber(binary_conflicts));
    // Counts are rounded into the format too. In binary16 a count of 65520 or more becomes
    // infinity, and a finite gain divided by it gives a rate of zero.
    const IEEEFloat lc = to_format(QNumber(linear_conflicts));
    const IEEEFloat half = to_format(QNumber(1, 2));
    const IEEEFloat bin =
        sum(quotient(binary_gain, bc), product(half, quotient(unsat_pivot_gain, bc)));
    return bin <= quotient(linear_gain, lc);
}

// ---- steps ----

bool FpOptSearch::search_step_sat(bool model_flag) {
    // Remembered here because the candidate is discarded before the later steps need to know.
    const bool nan = candidate.is_nan();
    IEEEFloat gain = one_value;
    bool reject = false;
    if (nan) {
        // NaN is the worst value: only a first solution, and it moves no bound.
        reject = has_solution();
    } else if (minimizing()) {
        // Comparisons with NaN are false, so while upper is NaN any number not below lower is
        // accepted, even plus infinity. Once a number has been found, the next one must be
        // strictly smaller.
        reject = upper <= candidate || candidate < lower;
        // The distance counts only between finite values; an infinite or NaN gain would spoil the
        // running sum for good. Otherwise the gain stays one.
        if (!upper.is_inf() && !upper.is_nan() && !candidate.is_inf()) {
            gain = difference(upper, candidate);
        }
    } else if (maximizing()) {
        reject = upper < candidate || candidate <= lower;
        if (!lower.is_inf() && !lower.is_nan() && !candidate.is_inf()) {
            gain = difference(candidate, lower);
        }
    }
    // Rejection happens before any counter, bound or history entry changes, and it returns false
    // whatever model_flag says.
    if (reject) {
        candidate_optimum_discard();
        return false;
    }
    do_search_step_sat();
    const std::uint64_t n = get_conflicts();
    const std::int64_t spent = static_cast<std::int64_t>(conflicts_since(n, last_conflicts));
    if (step == STEP_BINARY) {
        binary_conflicts += spent;
        binary_gain += gain;
    } else if (step == STEP_LINEAR && stats.get_sat_search_steps() > 1) {
        linear_conflicts += spent;
        linear_gain += gain;
    }
    last_conflicts = n;
    // Copied first, since the discard two lines below resets the candidate to NaN.
    optimum = candidate;
    history.push_back(optimum);
    candidate_optimum_discard();
    if (verbose) log_search_step_sat();
    if (!nan) {
        if (minimizing()) {
            upper = optimum;
            if (verbose) log_update_upper_bound();
        } else if (maximizing()) {
            lower = optimum;
            if (verbose) log_update_lower_bound();
        }
    }
    store_model(model_flag);
    // A NaN solution moved no bound, so the error is unchanged and there is no new reason to stop.
    if (!nan) {
        update_error();
        do_check_termination();
    }
    return model_flag;
}

// Makes the refuted pivot the proven bound: lower for MINIMIZE, upper for MAXIMIZE. It relies on
// compute_pivot having set a pivot that is not NaN.
void FpOptSearch::search_step_unsat_pivot() {
    do_search_step_unsat_pivot();
    const std::uint64_t n = get_conflicts();
    binary_conflicts += static_cast<std::int64_t>(conflicts_since(n, last_conflicts));
    last_conflicts = n;
    if (minimizing()) {
        // The first refuted pivot replaces an infinity, and the distance to that would be
        // infinite, so it counts as one. The gain is read before lower is overwritten.
        unsat_pivot_gain +=
            lower.is_nan() || is_minus_inf(lower) ? one_value : difference(pivot, lower);
        lower = pivot;
        if (verbose) log_update_lower_bound();
    } else if (maximizing()) {
        unsat_pivot_gain +=
            upper.is_nan() || is_plus_inf(upper) ? one_value : difference(upper, pivot);
        upper = pivot;
        if (verbose) log_update_upper_bound();
    }
    update_error();
    do_check_termination();
}

// ---- bounds ----

bool FpOptSearch::is_lower_bounded() const {
    // For MINIMIZE lower is the proven side, where minus infinity means nothing has been proven.
    if (minimizing()) return !lower.is_nan() && !is_minus_inf(lower);
    if (maximizing()) return !lower.is_nan();
    return false;
}

bool FpOptSearch::is_upper_bounded() const {
    // Here upper is a value that was found, so plus infinity counts as a bound and only NaN means
    // none.
    if (minimizing()) return !upper.is_nan();
    if (maximizing()) return !upper.is_nan() && !is_plus_inf(upper);
    return false;
}

// ---- comparison terms ----

Term_ const* FpOptSearch::make_fp_number(const IEEEFloat& v, const IEEEFloat::format& f) const {
    // Passing the bit pattern keeps +0 and -0 distinct and lets infinities and NaN be written as
    // ordinary numerals.
    return tm->make_fp_bits_number(v.get_bits(), f.exp_width, f.mant_width);
}

// Recognises only numerals; a symbolic term answers false and takes the ordinary comparison in the
// callers.
bool FpOptSearch::is_nan_numeral(Term_ const* t) const {
    QNumber bits;
    if (!tm->is_fp_type(t->get_symbol()->get_output_type())) return false;
    if (!tm->is_number(t->get_symbol(), &bits)) return false;
    return IEEEFloat::from_bits(bits, fp_format).is_nan();
}

Term_ const* FpOptSearch::make_equal(Term_ const* t) const {
    return tm->make_equal(t, objective->label_term);
}

// Nothing is worse than NaN and every other value is better; the NaN cases compare by
// equality, which (unlike the IEEE comparisons) tells a NaN apart.
Term_ const* FpOptSearch::make_better_than(Term_ const* t) const {
    Term_ const* x = objective->label_term;
    if (!minimizing() && !maximizing()) return nullptr;
    if (is_nan_numeral(t)) return tm->make_not(make_equal(t));
    // A NaN label makes the comparison false, so NaN is not accepted as better than a number.
    return minimizing() ? make_fp_lt(x, t) : make_fp_lt(t, x);
}

Term_ const* FpOptSearch::make_worse_than(Term_ const* t) const {
    Term_ const* x = objective->label_term;
    if (!minimizing() && !maximizing()) return nullptr;
    // With NaN as the worst possible value, no label can satisfy this.
    if (is_nan_numeral(t)) return tm->make_false();
    return minimizing() ? make_fp_lt(t, x) : make_fp_lt(x, t);
}

Term_ const* FpOptSearch::make_not_worse_than(Term_ const* t) const {
    Term_ const* x = objective->label_term;
    if (!minimizing() && !maximizing()) return nullptr;
    if (is_nan_numeral(t)) return tm->make_true();
    return minimizing() ? make_fp_le(x, t) : make_fp_le(t, x);
}

Term_ const* FpOptSearch::make_not_better_than(Term_ const* t) const {
    Term_ const* x = objective->label_term;
    if (!minimizing() && !maximizing()) return nullptr;
    // Only NaN itself fails to improve on NaN, so the condition becomes equality with it.
    if (is_nan_numeral(t)) return make_equal(t);
    return minimizing() ? make_fp_le(t, x) : make_fp_le(x, t);
}

// A NaN value, such as a first optimum that was NaN, becomes a NaN numeral and so yields the
// condition that the label is not NaN.
Term_ const* FpOptSearch::make_better_than(const IEEEFloat& v) const {
    if (!minimizing() && !maximizing()) return nullptr;
    return make_better_than(make_fp_number(v, fp_format));
}

// ---- value reports ----

bool FpOptSearch::value_is_unbounded(api_code c) const { return selected(c).is_inf(); }

bool FpOptSearch::value_is_minus_inf(api_code c) const {
    const IEEEFloat& v = selected(c);
    // The error is a distance and is left out. A found infinity does count, unlike a range end in
    // the bit-vector search, because infinities are genuine values of the format; NaN equals
    // neither infinity.
    return c != CODE_ERROR && v == minus_inf_value;
}

bool FpOptSearch::value_is_plus_inf(api_code c) const { return selected(c) == plus_inf_value; }

// The two unnamed terms are not needed, since the format has its own patterns for infinity and
// NaN.
Term_ const* FpOptSearch::value_to_term(api_code c, Term_ const*, Term_ const*) const {
    return make_fp_number(selected(c), value_format);
}

std::string FpOptSearch::value_to_str(api_code c) { return ieeefloat_to_str(selected(c)); }

std::string FpOptSearch::ieeefloat_to_str(const IEEEFloat& v) {
    return print(make_fp_number(v, value_format));
}

}  // namespace opt
}  // namespace tarn
