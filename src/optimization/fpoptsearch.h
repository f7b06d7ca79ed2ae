// The optimization search over a floating-point objective. Every value is an IEEE float of the
// objective's format; arithmetic rounds to nearest-even and comparisons are IEEE ones (false
// with a NaN operand, -0 equal to +0).
//
// NaN has two roles. As a bound or a value of the search it means "nothing known yet"; as a
// value of the objective it is the worst value for both goals: every other value is better,
// and a NaN model value is taken only as the first solution, without moving a bound.
// For MINIMIZE `upper` is the best value found and `lower` the proven bound; for MAXIMIZE the
// roles swap. Pivots are midpoints in value space, so a search from the whole finite range
// takes about as many binary steps as the exponent range plus the significand width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numbers/ieeefloat.h"
#include "optimization/fpobjective.h"
#include "optimization/valueoptsearch.h"

namespace tarn {
namespace opt {

class FpOptSearch : public ValueOptSearch<IEEEFloat> {
  public:
    // Takes ownership of the objective, which must be an `FpObjective`.
    FpOptSearch(Environment* env, const Objective* objective);
    ~FpOptSearch() override;

    void reset() override;
    bool theory_solver_enabled() const override;
    search_step search_propose_next_step() override;
    void search_step_unsat_pivot() override;
    bool search_step_sat(bool model_flag) override;
    bool is_lower_bounded() const override;
    bool is_upper_bounded() const override;
    // An FP numeral's bit pattern; any other term leaves the candidate NaN.
    void candidate_optimum_store(Term_ const* value) override;
    using OptSearch::candidate_optimum_store;
    void candidate_optimum_discard() override;
    bool value_is_unbounded(api_code c) const override;
    bool value_is_minus_inf(api_code c) const override;
    bool value_is_plus_inf(api_code c) const override;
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

    virtual const FpObjective* get_objective() const { return fp_objective; }
    Term_ const* make_better_than(const IEEEFloat& v) const override;

    void init();
    void update_error() override;
    Term_ const* make_fp_number(const IEEEFloat& v, const IEEEFloat::format& f) const;
    Term_ const* make_fp_lt(Term_ const* a, Term_ const* b) const { return tm->make_fp_lt(a, b); }
    Term_ const* make_fp_le(Term_ const* a, Term_ const* b) const { return tm->make_fp_le(a, b); }
    std::string ieeefloat_to_str(const IEEEFloat& v);

  protected:
    // Whether t is a numeral whose pattern is a NaN of the format.
    bool is_nan_numeral(Term_ const* t) const;
    // q rounded to nearest-even in the format.
    IEEEFloat to_format(const QNumber& q) const;

    std::int64_t binary_conflicts = 1;
    std::int64_t linear_conflicts = 1;
    const FpObjective* fp_objective = nullptr;
    IEEEFloat::format fp_format;
    IEEEFloat::format value_format;
    IEEEFloat minus_inf_value;
    IEEEFloat plus_inf_value;
    IEEEFloat nan_value;
};

}  // namespace opt
}  // namespace tarn
