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
#include "optimization/valueoptsearch.h"

namespace tarn {
namespace opt {

class BvOptSearch : public ValueOptSearch<QNumber> {
  public:
    // Takes ownership of the objective, which must be a `BvObjective`.
    BvOptSearch(Environment* env, const Objective* objective);
    ~BvOptSearch() override;

    void reset() override;
    bool theory_solver_enabled() const override;
    search_step search_propose_next_step() override;
    void search_step_unsat_pivot() override;
    bool search_step_sat(bool model_flag) override;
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
    // An unbounded value is the range end as a numeral one bit wider than the objective.
    Term_ const* value_to_term(api_code c, Term_ const* inf, Term_ const* eps) const override;
    std::string value_to_str(api_code c) override;
    Term_ const* make_equal(Term_ const* t) const override;
    Term_ const* make_worse_than(Term_ const* t) const override;
    Term_ const* make_not_worse_than(Term_ const* t) const override;
    Term_ const* make_better_than(Term_ const* t) const override;
    Term_ const* make_not_better_than(Term_ const* t) const override;
    bool compute_pivot() override;
    bool adaptive_heuristic_requires_linear_step() const override;

    // ---- operations of this kind ----

    virtual const BvObjective* get_objective() const { return bv_objective; }
    Term_ const* make_better_than(const QNumber& v) const override;

    void init();
    void update_error() override { error = upper - lower; }
    // The numeral of width w whose unsigned value is v modulo 2^w.
    Term_ const* make_bv_number(const QNumber& v, std::uint64_t w) const;
    Term_ const* make_bv_lt(Term_ const* a, Term_ const* b) const;
    Term_ const* make_bv_le(Term_ const* a, Term_ const* b) const;
    // "oo", "(- oo)" or the printed numeral of width `width`.
    std::string number_to_str(const QNumber& v);

  protected:
    const QNumber& worst_value() const { return maximizing() ? min_value : max_value; }
    // The optimum after a value was found: a value a model gave, never an infinity.
    bool is_realised_optimum(api_code c) const { return c == CODE_OPTIMUM && has_solution(); }

    std::uint64_t binary_conflicts = 1;
    std::uint64_t linear_conflicts = 1;
    const BvObjective* bv_objective = nullptr;
    bool is_signed = false;
    std::uint64_t width = 0;
    QNumber min_value;
    QNumber max_value;
};

}  // namespace opt
}  // namespace tarn
