// What the bit-vector and floating-point searches share over their value type V: the
// interval [lower, upper], the optimum and its history, the pivot, the step gains, the
// report selection and the steps and conditions that read only those.
#pragma once

#include <cstdint>
#include <vector>

#include "optimization/optsearch.h"

namespace tarn {
namespace opt {

template <class V>
class ValueOptSearch : public OptSearch {
  public:
    ValueOptSearch(Environment* env, const Objective* objective) : OptSearch(env, objective) {}

    void search_start() override;
    void search_step_start(search_step s) override;
    void search_step_unsat() override;
    bool is_bounded() const override { return is_lower_bounded() && is_upper_bounded(); }
    bool value_is_strict(api_code c) const override;
    virtual V value_get_epsilon(api_code c) const;
    bool has_solution() const override { return !history.empty(); }
    bool has_reached_goal() const override;
    bool abs_threshold_condition() const override;
    Term_ const* make_better_than_optvalue(bool previous) const override;
    Term_ const* make_better_than_pivot(bool previous) const override;

    using OptSearch::make_better_than;
    virtual Term_ const* make_better_than(const V& v) const = 0;
    virtual void update_error() = 0;

  protected:
    bool minimizing() const { return objective->goal == Objective::MINIMIZE; }
    bool maximizing() const { return objective->goal == Objective::MAXIMIZE; }
    // The value a code selects; throws "Unrecognized code value." for any other code.
    const V& selected(api_code c) const;

    V candidate;
    V optimum;
    std::vector<V> history;
    V lower;
    V upper;
    V ratio;
    V pivot;
    bool abs_threshold_enabled = false;
    V abs_threshold_value;
    V error;
    V linear_gain;
    V binary_gain;
    V unsat_pivot_gain;
    std::uint64_t last_conflicts = 0;
    V zero_value;
    V one_value;
};

}  // namespace opt
}  // namespace tarn
