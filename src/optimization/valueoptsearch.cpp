// The steps, conditions and reports the bit-vector and floating-point searches share.
#include "optimization/valueoptsearch.h"

#include <cassert>

#include "numbers/ieeefloat.h"
#include "numbers/numbers.h"
#include "terms/termmanager.h"

namespace tarn {
namespace opt {

template <class V>
void ValueOptSearch<V>::search_start() {
    do_search_start();
    last_conflicts = get_conflicts();
    if (verbose) log_search_start();
}

template <class V>
void ValueOptSearch<V>::search_step_start(search_step s) {
    do_search_step_start(s);
    if (!verbose) return;
    log_search_step_start();
    if (s == STEP_BINARY) log_search_step_learn_pivot(search_get_binary_step_term(false));
}

template <class V>
void ValueOptSearch<V>::search_step_unsat() {
    do_search_step_unsat();
    if (minimizing()) {
        // The interval closes from the far side: minimizing, [3, 7] becomes [7, 7], so
        // has_reached_goal sees upper <= lower once a solution exists. The error is updated only
        // after the bounds have moved.
        lower = upper;
    } else if (maximizing()) {
        upper = lower;
    }
    update_error();
    if (verbose) log_search_step_unsat();
}

template <class V>
bool ValueOptSearch<V>::has_reached_goal() const {
    // Both ways of finishing need a solution, so bounds that meet before one is found do not end
    // the search.
    return (has_solution() && upper <= lower) || abs_threshold_condition();
}

template <class V>
bool ValueOptSearch<V>::abs_threshold_condition() const {
    return abs_threshold_enabled && has_solution() && error <= abs_threshold_value;
}

template <class V>
Term_ const* ValueOptSearch<V>::make_better_than_optvalue(bool previous) const {
    // With a history of 9, 7, 5, false selects 5 and true selects 7. Where assert is compiled out,
    // too short a history gives the true term, which constrains nothing.
    const std::size_t need = previous ? 2 : 1;
    assert(history.size() >= need && "the driver asks only for values it has seen");
    if (history.size() < need) return tm->make_true();
    return make_better_than(history[history.size() - need]);
}

template <class V>
Term_ const* ValueOptSearch<V>::make_better_than_pivot(bool previous) const {
    if (previous) return tm->make_true();
    return make_better_than(pivot);
}

template <class V>
const V& ValueOptSearch<V>::selected(api_code c) const {
    return select_by_code(c, optimum, lower, upper, error);
}

template <class V>
bool ValueOptSearch<V>::value_is_strict(api_code c) const {
    // Called only for its throw on an unrecognized code; the value is not used.
    selected(c);
    return false;
}

template <class V>
V ValueOptSearch<V>::value_get_epsilon(api_code c) const {
    selected(c);
    return zero_value;
}

// The member bodies live in this .cpp, so another value type needs its own line here to link.
template class ValueOptSearch<QNumber>;
template class ValueOptSearch<IEEEFloat>;

}  // namespace opt
}  // namespace tarn
