// The bit-vector search: interval, pivots, step choice, the answers of the steps, the
// comparison terms and the value reports.
#include "optimization/bvoptsearch.h"

#include <cassert>

#include "terms/termmanager.h"

namespace tarn {
namespace opt {

BvOptSearch::BvOptSearch(Environment* e, const Objective* obj) : ValueOptSearch(e, obj) { init(); }

BvOptSearch::~BvOptSearch() = default;

// Runs from both the constructor and reset, so it assigns the search state afresh instead of
// relying on member defaults. The range must be read before the goal is looked at, because the
// resting values are range ends.
void BvOptSearch::init() {
    zero_value = 0;
    one_value = 1;
    const Configuration::Optimization::Dpll& c = config->optimization.dpll;
    ratio = c.pivot_ratio;
    abs_threshold_value = c.abs_threshold;
    // A threshold of zero or less leaves the absolute test switched off.
    abs_threshold_enabled = zero_value < abs_threshold_value;
    linear_gain = binary_gain = unsat_pivot_gain = zero_value;
    last_conflicts = 0;
    // The conflict counters start at one because the adaptive heuristic divides by them.
    binary_conflicts = 1;
    linear_conflicts = 1;
    bv_objective = dynamic_cast<const BvObjective*>(objective);
    assert(bv_objective && "a bit-vector search needs a bit-vector objective");
    width = bv_objective->width;
    min_value = bv_objective->lower_limit;
    max_value = bv_objective->upper_limit;
    is_signed = bv_objective->is_signed;
    lower = min_value;
    upper = max_value;
    if (minimizing()) {
        optimum = pivot = candidate = max_value;
    } else if (maximizing()) {
        optimum = pivot = candidate = min_value;
        // compute_pivot weights the upper end by ratio, so MAXIMIZE mirrors it. A configured 1/4
        // puts the pivot a quarter of the way from the proven bound for both goals: up from lower
        // for MINIMIZE, down from upper for MAXIMIZE.
        ratio = one_value - ratio;
    }
    history.clear();
    update_error();
}

void BvOptSearch::reset() {
    OptSearch::reset();
    init();
}

bool BvOptSearch::theory_solver_enabled() const { return config->theory.bv.enabled; }

// ---- candidates ----

void BvOptSearch::candidate_optimum_store(Term_ const* t) {
    OptSearch::candidate_optimum_store();
    QNumber v;
    std::uint64_t w = 0;
    if (t && tm->is_bv_type(t->get_symbol()->get_output_type(), &w) &&
        tm->is_number(t->get_symbol(), &v)) {
        // A numeral's unsigned value, read as the objective reads it.
        if (is_signed && w > 0 && v.get_bit(w - 1)) v -= BVNumber::pow2(w);
        // For a signed objective of width 8, the numeral 255 has bit 7 set, so 256 was subtracted
        // and the candidate is -1; an unsigned objective keeps 255.
        candidate = v;
        return;
    }
    if (t) {
        // The integer conversion is built only to see whether the term manager folds it to a
        // number, which then already carries the right sign.
        Term_ const* i = is_signed ? tm->make_int_from_sbv(t) : tm->make_int_from_ubv(t);
        if (tm->is_number(i->get_symbol(), &v)) {
            candidate = v;
            return;
        }
    }
    // No value: the candidate stays as it was and is not taken as the model's value.
    OptSearch::candidate_optimum_discard();
}

// Parks the candidate at the worst end, so a value that was consumed or rejected cannot be taken
// for a new one.
void BvOptSearch::candidate_optimum_discard() {
    OptSearch::candidate_optimum_discard();
    candidate = worst_value();
}

// ---- step choice and pivots ----

OptSearch::search_step BvOptSearch::search_propose_next_step() { return propose_by_strategy(); }

// Takes a weighted point between the bounds in exact arithmetic and rounds it to an integer.
// MINIMIZE with range 0 to 255, lower 0, upper 100 and ratio 1/2 uses the ends 1 and 100, gets
// 50.5 and proposes 51.
bool BvOptSearch::compute_pivot() {
    // A range end stands for an infinity and is never proposed itself.
    const QNumber l = is_lower_bounded() ? lower : lower + one_value;
    const QNumber h = is_upper_bounded() ? upper : upper - one_value;
    QNumber p = ratio * h + (one_value - ratio) * l;
    if (!p.is_integer()) {
        if (minimizing()) {
            // Rounds towards the best value found. Between 4 and 6 with ratio 1/4 the point 4.5
            // becomes 5; rounding down would give 4, the proven bound itself, which the strict
            // test below refuses.
            p = p.floor() + one_value;
        } else if (maximizing()) {
            p = p.floor();
        }
    }
    if (lower < p && p < upper) {
        pivot = p;
        return true;
    }
    // Bounds that are equal or one apart have no integer strictly between them, so the pivot goes
    // back to rest and the caller gets false.
    pivot = worst_value();
    return false;
}

// Asks for linear steps until two have succeeded, then for binary ones until one has succeeded,
// and then compares gain per conflict. Progress from refuted pivots counts half. Linear gain 10
// over 5 conflicts is 2; binary gain 6 over 4 plus half of 8 over 4 is 2.5, so binary wins. A tie
// goes to linear.
bool BvOptSearch::adaptive_heuristic_requires_linear_step() const {
    if (stats.get_sat_lin_search_steps() < 2) return true;
    if (!stats.has_sat_binary_step()) return false;
    const QNumber lin = linear_gain / QNumber(linear_conflicts);
    const QNumber bin = binary_gain / QNumber(binary_conflicts) +
                        unsat_pivot_gain / QNumber(binary_conflicts) / QNumber(2);
    return bin <= lin;
}

// ---- steps ----

bool BvOptSearch::search_step_sat(bool model_flag) {
    // Before the first value a model at the worst end is taken too: rejecting it would leave
    // the next condition `true`, and the owner would check the same problem again forever.
    const bool first = history.empty() && candidate_optimum_valid();
    QNumber gain = one_value;
    bool reject = false;
    if (minimizing()) {
        reject = (first ? candidate > upper : candidate >= upper) || candidate < lower;
        if (!reject && upper != max_value) gain = upper - candidate;
    } else if (maximizing()) {
        reject = (first ? candidate < lower : candidate <= lower) || candidate > upper;
        if (!reject && lower != min_value) gain = candidate - lower;
    }
    if (reject) {
        // A rejected value leaves bounds, history and counters untouched, and its conflicts are
        // charged to the next step that updates last_conflicts.
        candidate_optimum_discard();
        return false;
    }
    do_search_step_sat();
    const std::uint64_t n = get_conflicts();
    if (step == STEP_BINARY) {
        binary_conflicts += conflicts_since(n, last_conflicts);
        binary_gain += gain;
    } else if (step == STEP_LINEAR && stats.get_sat_search_steps() > 1) {
        linear_conflicts += conflicts_since(n, last_conflicts);
        linear_gain += gain;
    }
    last_conflicts = n;
    // The candidate must be copied before the discard below overwrites it with the worst value.
    optimum = candidate;
    history.push_back(optimum);
    candidate_optimum_discard();
    if (verbose) log_search_step_sat();
    if (maximizing()) {
        lower = optimum;
        if (verbose) log_update_lower_bound();
    } else if (minimizing()) {
        upper = optimum;
        if (verbose) log_update_upper_bound();
    }
    store_model(model_flag);
    // The error is derived from the bounds, so it is refreshed only after the new optimum has
    // moved one of them.
    update_error();
    do_check_termination();
    return model_flag;
}

// Turns a refuted pivot into the new proven bound. The pivot value itself stays possible, as
// search_step_sat rejects only candidates strictly beyond that bound.
void BvOptSearch::search_step_unsat_pivot() {
    do_search_step_unsat_pivot();
    const std::uint64_t n = get_conflicts();
    binary_conflicts += conflicts_since(n, last_conflicts);
    last_conflicts = n;
    if (minimizing()) {
        // The gain has to be taken before lower is overwritten: with lower 0 and pivot 51 it is
        // 51, afterwards it would be 0.
        unsat_pivot_gain += pivot - lower;
        lower = pivot;
        if (verbose) log_update_lower_bound();
    } else if (maximizing()) {
        unsat_pivot_gain += upper - pivot;
        upper = pivot;
        if (verbose) log_update_upper_bound();
    }
    update_error();
    do_check_termination();
}

// ---- comparison terms ----

Term_ const* BvOptSearch::make_bv_number(const QNumber& v, std::uint64_t w) const {
    QNumber q, r;
    // The remainder maps negative values to their two's complement pattern: -1 at width 8 becomes
    // 255.
    v.divmod(BVNumber::pow2(w), q, r);
    return tm->make_bv_number(r, w);
}

// Signedness lives in the operator, not in the numeral: the 8-bit pattern 128 is below 1 when
// signed and above it when unsigned.
Term_ const* BvOptSearch::make_bv_lt(Term_ const* a, Term_ const* b) const {
    return is_signed ? tm->make_bv_slt(a, b) : tm->make_bv_ult(a, b);
}

Term_ const* BvOptSearch::make_bv_le(Term_ const* a, Term_ const* b) const {
    return is_signed ? tm->make_bv_sle(a, b) : tm->make_bv_ule(a, b);
}

Term_ const* BvOptSearch::make_equal(Term_ const* t) const {
    return tm->make_equal(t, objective->label_term);
}

// Strict comparison of the label with t in the direction of the goal. Like its three siblings it
// returns null when the goal is neither MINIMIZE nor MAXIMIZE, so callers must expect that.
Term_ const* BvOptSearch::make_better_than(Term_ const* t) const {
    Term_ const* x = objective->label_term;
    if (minimizing()) return make_bv_lt(x, t);
    if (maximizing()) return make_bv_lt(t, x);
    return nullptr;
}

Term_ const* BvOptSearch::make_worse_than(Term_ const* t) const {
    Term_ const* x = objective->label_term;
    if (minimizing()) return make_bv_lt(t, x);
    if (maximizing()) return make_bv_lt(x, t);
    return nullptr;
}

// The complement of make_worse_than: equality with t satisfies it.
Term_ const* BvOptSearch::make_not_worse_than(Term_ const* t) const {
    Term_ const* x = objective->label_term;
    if (minimizing()) return make_bv_le(x, t);
    if (maximizing()) return make_bv_le(t, x);
    return nullptr;
}

Term_ const* BvOptSearch::make_not_better_than(Term_ const* t) const {
    Term_ const* x = objective->label_term;
    if (minimizing()) return make_bv_le(t, x);
    if (maximizing()) return make_bv_le(x, t);
    return nullptr;
}

Term_ const* BvOptSearch::make_better_than(const QNumber& v) const {
    if (!minimizing() && !maximizing()) return nullptr;
    return make_better_than(make_bv_number(v, width));
}

// ---- value reports ----

bool BvOptSearch::value_is_minus_inf(api_code c) const {
    const QNumber& v = selected(c);
    // An error is a distance, not a position. With min_value 0, a closed interval has error 0,
    // which would otherwise read as minus infinity.
    if (c == CODE_ERROR || is_realised_optimum(c)) return false;
    return v == min_value;
}

bool BvOptSearch::value_is_plus_inf(api_code c) const {
    const QNumber& v = selected(c);
    if (is_realised_optimum(c)) return false;
    return v == max_value;
}

bool BvOptSearch::value_is_unbounded(api_code c) const {
    return value_is_minus_inf(c) || value_is_plus_inf(c);
}

Term_ const* BvOptSearch::value_to_term(api_code c, Term_ const*, Term_ const*) const {
    const QNumber& v = selected(c);
    // The extra bit keeps an infinity apart from a real value of the objective: an unsigned 8-bit
    // maximum becomes 255 with 9 bits, and a signed minimum of -128 becomes 384.
    if (value_is_minus_inf(c)) return make_bv_number(min_value, width + 1);
    if (value_is_plus_inf(c)) return make_bv_number(max_value, width + 1);
    return make_bv_number(v, width);
}

std::string BvOptSearch::value_to_str(api_code c) {
    const QNumber& v = selected(c);
    // A realised optimum is printed directly, because number_to_str would turn a found 255 at the
    // range end into "oo".
    if (is_realised_optimum(c)) return print(make_bv_number(v, width));
    return number_to_str(v);
}

std::string BvOptSearch::number_to_str(const QNumber& v) {
    if (v == max_value) return "oo";
    if (v == min_value) return "(- oo)";
    return print(make_bv_number(v, width));
}

}  // namespace opt
}  // namespace tarn
