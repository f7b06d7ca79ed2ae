// The optimization search over a linear-arithmetic objective (an Int or Real term).
//
// The optimum lies in [lower, upper], two delta-rationals r + k*delta that may be infinite.
// For MINIMIZE `upper` is the best value found and `lower` the proven bound; for MAXIMIZE the
// roles swap; the worst value is +oo for MINIMIZE and -oo for MAXIMIZE. Each step asks either
// for any better value (linear) or for one better than a pivot in the interval (binary).
//
// A value that is strict (k != 0) or infinite cannot be a model value; 10^inf_exponent
// stands for infinity and 10^-eps_exponent (scaled down for narrow intervals) for delta. The
// bound on the best-value side follows a value only once a model realises it ("good").
//
// Values are compared only through `la::cmp` (`compare` below): infinities have k = 0.
// laoptsearch.cpp holds the search, laoptsearchterms.cpp the conditions and value reports.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "numbers/deltanumber.h"
#include "optimization/laobjective.h"
#include "optimization/optsearch.h"

namespace tarn {
namespace opt {

class LaOptSearch : public OptSearch {
  public:
    enum ValueSource : int {
        SOURCE_SEARCH = 0,
        SOURCE_UFLIRA = 1,
        SOURCE_LA_SOLVER = 2,
        SOURCE_CANDIDATE_ONLY = 3
    };

    // Takes ownership of the objective, which should be an `LaObjective`.
    LaOptSearch(Environment* env, const Objective* objective);
    ~LaOptSearch() override;

    void reset() override;
    bool search_should_continue() const override;
    bool theory_solver_enabled() const override;
    void search_start() override;
    search_step search_propose_next_step() override;
    void search_step_start(search_step s) override;
    void search_step_unsat_pivot() override;
    void search_step_unsat() override;
    bool search_step_sat(bool model_flag) override;
    bool is_bounded() const override { return is_lower_bounded() && is_upper_bounded(); }
    bool is_lower_bounded() const override { return !is_minus_inf(lower); }
    bool is_upper_bounded() const override { return !is_plus_inf(upper); }
    void candidate_optimum_store(Term_ const* value) override {
        candidate_optimum_store(value, SOURCE_SEARCH);
    }
    using OptSearch::candidate_optimum_store;
    void candidate_optimum_discard() override;
    bool value_is_unbounded(api_code c) const override;
    bool value_is_minus_inf(api_code c) const override;
    bool value_is_plus_inf(api_code c) const override;
    bool value_is_strict(api_code c) const override { return value_get_epsilon(c) != 0; }
    // -1, 0 or 1 by the sign of the value's delta coefficient (0 for an infinite value).
    virtual int value_get_epsilon(api_code c) const;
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
    std::string log_additional_info() override { return internal ? "[internal] " : ""; }

    // ---- operations of this kind ----

    virtual const LaObjective* get_objective() const { return la_objective; }
    virtual void candidate_optimum_store(const la::DNumber& v) {
        candidate_optimum_store(v, SOURCE_SEARCH);
    }
    // A numeral's value (with k = 0); null is ignored. Throws `Exception` "objective value
    // is not a numeral: " and the term for any other term.
    virtual void candidate_optimum_store(Term_ const* t, ValueSource source);
    virtual void candidate_optimum_store(const la::DNumber& v, ValueSource source);
    virtual bool candidate_optimum_is_unbounded() const { return candidate.is_inf(); }
    virtual void uflira_optimum_store() { uflira_optimum = candidate; }
    // The label compared with a delta-rational: the infinitesimal decides strictness.
    virtual Term_ const* make_better_than(const la::DNumber& v) const;
    // Sets `pivot` to a value that must be tried next (from `uflira_optimum`); true if so.
    virtual bool nira_requires_binary_step();
    // Whether the stored model realises v (false without a model or a numeral value).
    virtual bool check_model_is_good_for(const la::DNumber& v) const;
    // 10^-eps_exponent, times the width of [lo, hi] when that is finite and below 1.
    virtual la::DNumber get_scaled_model_eps(const la::DNumber& lo, const la::DNumber& hi) const;

    void init();
    void update_error();
    la::DNumber get_opt_value() const { return optimum; }
    std::string number_to_str(const la::DNumber& v);

    // Three-way order with -oo below and +oo above every finite value.
    static int compare(const la::DNumber& a, const la::DNumber& b) { return la::cmp(a, b); }
    static bool is_plus_inf(const la::DNumber& v) {
        return v.is_inf() && compare(v, la::DNumber::plus_inf) == 0;
    }
    static bool is_minus_inf(const la::DNumber& v) {
        return v.is_inf() && compare(v, la::DNumber::minus_inf) == 0;
    }

  protected:
    Objective::Goal goal() const { return objective->goal; }
    bool minimizing() const { return objective->goal == Objective::MINIMIZE; }
    bool maximizing() const { return objective->goal == Objective::MAXIMIZE; }
    // Whether the objective function is of sort Int.
    bool int_objective() const;
    const la::DNumber& selected(api_code c) const;
    Term_ const* number(const QNumber& q) const;
    // The model value of t as a rational; false without a model or when it is no numeral.
    bool model_number(Term_ const* t, QNumber* out) const;
    // Moves the best-value bound to the optimum (with its log line), then the termination
    // test; the previous-value literal then names the confirmed value.
    void confirm_optimum();

    la::DNumber candidate;
    la::DNumber optimum;
    std::vector<std::pair<la::DNumber, bool>> history;
    la::DNumber lower;
    la::DNumber upper;
    QNumber ratio;
    la::DNumber pivot;
    QNumber big_value;
    QNumber model_eps;
    bool abs_threshold_enabled = false;
    la::DNumber abs_threshold_value;
    la::DNumber error;
    la::DNumber linear_gain;
    la::DNumber binary_gain;
    la::DNumber unsat_pivot_gain;
    std::uint64_t binary_conflicts = 1;
    std::uint64_t linear_conflicts = 1;
    std::uint64_t last_conflicts = 0;
    bool internal = false;
    la::DNumber uflira_optimum;
    const LaObjective* la_objective = nullptr;
    la::DNumber zero_value;
};

}  // namespace opt
}  // namespace tarn
