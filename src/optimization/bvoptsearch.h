// The optimization search over a bit-vector objective, read as a signed (two's complement) or
// unsigned integer of its width.
//
// The optimum lies in [lower, upper], exact integers. The two ends of the objective's range
// stand for the infinities: a bound still at a range end is no bound at all, and the worst
// value (max_value for MINIMIZE, min_value for MAXIMIZE) is where the optimum, pivot and
// candidate rest. For MINIMIZE `upper` is the best value found and `lower` the proven bound;
// for MAXIMIZE the roles swap.
//
// A first value at the worst end is accepted (nothing else would move the search), and an
// optimum that a model realised reports as that value even when it is a range end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numbers/numbers.h"
#include "optimization/bvobjective.h"
#include "optimization/optsearch.h"

namespace tarn {
namespace opt {

class BvOptSearch : public OptSearch {
  public:
    // Takes ownership of the objective, which must be a `BvObjective`.
    BvOptSearch(Environment* env, const Objective* objective);
    ~BvOptSearch() override;

    void reset() override;
    bool theory_solver_enabled() const override;
    void search_start() override;
    search_step search_propose_next_step() override;
    void search_step_start(search_step s) override;
    void search_step_unsat_pivot() override;
    void search_step_unsat() override;
    bool search_step_sat(bool model_flag) override;
    bool is_bounded() const override { return is_lower_bounded() && is_upper_bounded(); }
    bool is_lower_bounded() const override { return lower != min_value; }
    bool is_upper_bounded() const override { return upper != max_value; }
    // A bit-vector numeral (or a term the term manager folds to one); anything else leaves
    // the candidate as it was.
    void candidate_optimum_store(Term_ const* value) override;
    using OptSearch::candidate_optimum_store;
    void candidate_optimum_discard() override;
    bool value_is_unbounded(api_code c) const override;
    bool value_is_minus_inf(api_code c) const override;
    bool value_is_plus_inf(api_code c) const override;
    bool value_is_strict(api_code c) const override;
    virtual QNumber value_get_epsilon(api_code c) const;
    // An unbounded value is the range end as a numeral one bit wider than the objective.
    Term_ const* value_to_term(api_code c, Term_ const* inf, Term_ const* eps) const override;
    std::string value_to_str(api_code c) override;
    Term_ const* make_equal(Term_ const* t) const override;
    Term_ const* make_worse_than(Term_ const* t) const override;
    Term_ const* make_not_worse_than(Term_ const* t) const override;
    Term_ const* make_better_than(Term_ const* t) const override;
    Term_ const* make_not_better_than(Term_ const* t) const override;
    bool compute_pivot() override;
    bool has_solution() const override { return !history.empty(); }
    bool has_reached_goal() const override;
    bool abs_threshold_condition() const override;
    Term_ const* make_better_than_optvalue(bool previous) const override;
    Term_ const* make_better_than_pivot(bool previous) const override;
    bool adaptive_heuristic_requires_linear_step() const override;

    // ---- operations of this kind ----

    virtual const BvObjective* get_objective() const { return bv_objective; }
    virtual Term_ const* make_better_than(const QNumber& v) const;

    void init();
    void update_error() { error = upper - lower; }
    // The numeral of width w whose unsigned value is v modulo 2^w.
    Term_ const* make_bv_number(const QNumber& v, std::uint64_t w) const;
    Term_ const* make_bv_lt(Term_ const* a, Term_ const* b) const;
    Term_ const* make_bv_le(Term_ const* a, Term_ const* b) const;
    // "oo", "(- oo)" or the printed numeral of width `width`.
    std::string number_to_str(const QNumber& v);

  protected:
    bool minimizing() const { return objective->goal == Objective::MINIMIZE; }
    bool maximizing() const { return objective->goal == Objective::MAXIMIZE; }
    const QNumber& worst_value() const { return maximizing() ? min_value : max_value; }
    // The value a code selects; throws "Unrecognized code value." for any other code.
    const QNumber& selected(api_code c) const;
    // The optimum after a value was found: a value a model gave, never an infinity.
    bool is_realised_optimum(api_code c) const { return c == CODE_OPTIMUM && has_solution(); }

    QNumber candidate;
    QNumber optimum;
    std::vector<QNumber> history;
    QNumber lower;
    QNumber upper;
    QNumber ratio;
    QNumber pivot;
    bool abs_threshold_enabled = false;
    QNumber abs_threshold_value;
    QNumber error;
    QNumber linear_gain;
    QNumber binary_gain;
    QNumber unsat_pivot_gain;
    std::uint64_t binary_conflicts = 1;
    std::uint64_t linear_conflicts = 1;
    std::uint64_t last_conflicts = 0;
    const BvObjective* bv_objective = nullptr;
    bool is_signed = false;
    std::uint64_t width = 0;
    QNumber min_value;
    QNumber max_value;
    QNumber zero_value;
    QNumber one_value;
};

}  // namespace opt
}  // namespace tarn
