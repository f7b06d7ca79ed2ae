// `la::Solver`: the general simplex over delta-rationals that decides conjunctions of linear
// real constraints. Every constraint is a bound on one variable (a problem variable or a slack
// defined by a tableau row); bounds are told once under a constraint id, then pushed and
// popped in stack order. A check repairs the assignment by pivoting (greedy, then Bland's
// rule) or explains the conflict as a set of constraint ids; after a successful check,
// told-but-unasserted constraints that the bounds decide are queued as implications with
// their reasons.
//
// Owned by `LaSolverInterface` (and later by the integer layer, which makes a private one); no
// globals beyond immutable shared constants. The owner and the integer layer touch the public
// members directly. Between checks: non-basic variables lie within their bounds, every basic
// variable outside its bounds is in `violated_basics_`, and `saved_beta_` (the last committed
// assignment) satisfies every pushed bound. Pivots are never undone.
//
// With `proofs_enabled_`, conflicts and implications carry proof nodes (laproof.h): the
// solver holds one reference on `conflict_proof_`, on each cached hypothesis and on each live
// implication's proof; the getters add one for the caller. With `verbosity_` above 0 the
// simplex writes trace lines ("LA - ...") to `logger_` in section "LA" (never to standard
// output, where they would mix with the responses); owners build it with 0, so a trace costs
// one test of `verbosity_`. Error lines about a broken tableau are written whatever the
// verbosity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "numbers/deltanumber.h"
#include "numbers/numbers.h"
#include "theories/la/lacontainers.h"
#include "theories/la/laequation.h"
#include "theories/la/laproof.h"
#include "theories/la/tableau.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class TerminationTest;
namespace proof {
class Proof;
}
namespace opt {
class OptSearch;
}

namespace la {

class Solver {
  public:
    typedef VarMap<DNumber, true, false> Beta;

    struct ImplInfo {
        std::vector<int> reason;
        std::size_t level = 0;
    };

    Solver(bool proofs, int verbosity);
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;
    virtual ~Solver();

    // Extension hooks of variants; the defaults do nothing (or agree).
    virtual void optimization_set(opt::OptSearch*, int) {}
    virtual void optimization_unset() {}
    virtual void optimization_store_optimum() {}
    virtual void additional_optimization_steps(bool&) {}
    virtual bool should_restore_beta(bool, Beta*, std::vector<int>&) { return true; }
    virtual bool should_add_to_conflict(int, Beta&, bool, bool) { return true; }
    virtual void set_delta_value(QNumber&) {}

    // Trace and error lines go to l (not owned; none are written without one).
    void set_logger(Logger* l) { logger_ = l; }

    // ---- telling and asserting bounds
    void tell_lower_bound(int c, int var, const DNumber& b) { do_tell_bound(c, var, b, 1); }
    void tell_equal_bound(int c, int var, const DNumber& b) { do_tell_bound(c, var, b, 2); }
    void tell_upper_bound(int c, int var, const DNumber& b) { do_tell_bound(c, var, b, 3); }
    void tell_diseq_bound(int c, int var, const DNumber& b) { do_tell_bound(c, var, b, 4); }
    void do_tell_bound(int c, int var, const DNumber& b, int kind);
    // Forgets a told constraint that is not pushed.
    void retract_bound(int c);
    // False: conflict (found now, or already in conflict).
    bool push_constraint(int c);
    // `given` (when not null) replaces the told bound; with no_stack_entry nothing goes on the
    // constraint stack and the caller pops the bound element itself.
    bool push_upper_bound(int c, const DNumber* given, bool no_stack_entry);
    bool push_lower_bound(int c, const DNumber* given, bool no_stack_entry);
    bool push_bound(int c, const DNumber* given, bool no_stack_entry, bool upper);
    bool push_equal_bound(int c);
    bool push_diseq_bound(int c);
    // Undoes the newest push; returns its constraint id.
    int pop_constraint();
    bool initialize();

    // ---- rows
    // Row ids are negative; range constraint ids are positive.
    void tell_equation(int id, const Equation& row);
    void retract_equation(int id, int var);
    void fix_after_uneliminate(const Equation& row, const std::vector<int>& vars);
    static DNumber eval_equation(const Equation& row, const Beta& values, bool skip_basic);
    void add_equation(int id);
    std::vector<int> get_constraints_on_stack() const;

    // ---- checking
    bool check(bool approx);
    bool do_check(Beta& beta);
    int get_violating_basic(Beta& beta, std::size_t iteration);
    int get_nonbasic_for_pivoting(Beta& beta, int x, bool increase, std::size_t iteration);
    // Sets non-basic y to v; the basic variables of its column follow.
    void update(int y, const DNumber& v, Beta& beta);
    void pivot_and_update(int x, int y, const DNumber& v, Beta& beta);
    void build_conflict_set(int x, const DNumber& value, Beta& beta);
    // The last conflict's proof, with a reference for the caller.
    proof::Proof* get_conflict_proof() { return proof::share(conflict_proof_); }
    // c >= 0: the proof of c's live implication; c < 0: of the implication taken last. With a
    // reference for the caller; null when there is none.
    proof::Proof* get_implication_proof(int c);
    // The cached leaf of c (the lower or upper reading of an equality or disequality), with a
    // reference for the caller.
    LaHyp* get_or_create_hyp_proof(int c, bool lower_reading);
    bool do_check_disequalities();
    void adjust_model_for_disequalities();
    void adjust_model_for_disequalities(const std::vector<Equation>& rows, std::vector<int>& pushed);
    void adjust_model_for_disequalities(std::vector<int>& pushed, const DNumber& step);

    // ---- implications
    void try_trivial_implications(int c, const RangeConstraint& r, bool is_upper);
    bool try_range_implications(int x);
    // With `proof` not null (and proofs on), also the combination of the reason's leaves.
    void build_range_implication_reason(const Equation& row, int type, std::vector<int>* reason,
                                        proof::Proof** proof = nullptr);
    std::vector<int>& push_implication(int c, std::size_t level);

    // ---- values
    bool get_abstract_value(int x, DNumber* out);
    bool are_equal(int a, int b);
    void clear_abstract_value_cache() { abstract_value_cache_.clear(); }
    bool get_floor_value(int x, QNumber* out);
    void build_model(const std::vector<Equation>& rows);
    bool get_value(int x, QNumber* out) const;

    // Spreads the values of the interface variables (`interface_vars_`) apart within their
    // bounds, keeping the variables that `test` calls integer integral (lamutation.h).
    template <class IntTest>
    void do_model_mutation(const IntTest& test);
    // A variable another theory shares: it gets a value (and a place in the mutation) even
    // when no constraint names it, so that two such variables are not both left at 0 while
    // theory combination takes them for different.
    void add_interface_var(int v) {
        ensure_var(v);
        // A recycled id keeps the value of the variable it named before (a strict bound's
        // delta, a fraction): with no row and no bound on it, it starts over at 0, since an
        // integer term that no constraint names is never checked for integrality. Its saved
        // value goes along: a failed check restores it, and a stale one would break its rows.
        if (!tableau_.is_basic(v) && tableau_.column(v).empty() &&
            var_bounds_.at(v).lower().is_inf() && var_bounds_.at(v).upper().is_inf()) {
            const DNumber& d = cur_beta_.at(v);
            if (!d.get_k().is_zero() || !d.get_r().is_integer()) cur_beta_[v] = DNumber();
            saved_beta_[v] = cur_beta_.at(v);
        }
        interface_vars_.insert(v);
    }
    template <class IntTest>
    bool beta_is_integral(VarSet::const_iterator begin, VarSet::const_iterator end,
                          const IntTest& test);

    // ---- statistics and debugging
    std::vector<std::pair<std::string, std::string>> get_stats() const;
    void print_stats(std::ostream& os) const;
    void dump_debug_status(std::ostream& os) const;
    void debug_dump_smtlib(std::ostream& os) const;

    DNumber* get_lower_bound(int var, DNumber* out) {
        *out = var_bounds_[var].lower();
        return out;
    }
    DNumber* get_upper_bound(int var, DNumber* out) {
        *out = var_bounds_[var].upper();
        return out;
    }
    const VariableBounds& bounds_of(int var) { return var_bounds_[var]; }
    bool has_constraint(int c) const {
        return range_constraints_.find(c) != nullptr ||
               told_equations_.find(c) != told_equations_.end();
    }
    RangeConstraint* get_range_constraint(int c) { return range_constraints_.find(c); }
    const Tableau& get_tableau() const { return tableau_; }

    // ---- state read and written by the owner and the integer layer
    int verbosity_;
    VarMap<VariableBounds, true, false> var_bounds_;
    Beta saved_beta_;
    Beta cur_beta_;
    std::vector<int> changed_vars_;
    bool model_is_integral_ = true;
    Tableau tableau_;
    bool initialized_ = false;
    bool in_conflict_ = false;
    int deduction_level_ = 0;
    std::size_t pivoting_greedy_threshold_ = 0;
    std::size_t greedy_threshold_ = 20;
    std::vector<int> conflict_set_;
    hsh::HashSet<int> told_equations_;
    RangeConstraintTable range_constraints_;
    std::vector<std::pair<int, int>> constraint_stack_;
    std::size_t num_pushed_ = 0;
    std::vector<int> diseqs_;
    VarMap<std::vector<int>, true, true> var_constraints_;
    std::vector<std::pair<int, ImplInfo>> implications_;
    std::size_t implications_read_ = 0;
    std::size_t num_implications_ = 0;
    IdBitSet reason_seen_;
    LazyIdSet touched_vars_;
    hsh::HashMap<int, QNumber> model_values_;
    std::uint32_t num_pivots_ = 0;
    IdSparseSet violated_basics_;
    QNumber pivot_inverse_;
    bool remove_unconstrained_ = true;
    LazyIdSet interface_vars_;
    bool proofs_enabled_;
    proof::Proof* conflict_proof_ = nullptr;
    hsh::HashMap<int, LaHyp*> hyp_proofs_;
    std::vector<std::pair<int, proof::Proof*>> implication_proofs_;
    hsh::HashMap<int, DNumber> abstract_value_cache_;
    const TerminationTest* termination_test_ = nullptr;
    Logger* logger_ = nullptr;
    std::vector<int> scratch_vars_;
    std::vector<int> adjust_diseq_vars_;

  private:
    // Grows every per-variable map to cover v.
    void ensure_var(int v) {
        var_bounds_[v];
        cur_beta_[v];
        saved_beta_[v];
    }
    bool out_of_bounds(int v, const Beta& beta) {
        const VariableBounds& b = var_bounds_.at(v);
        const DNumber& val = beta.at(v);
        return val < b.lower() || val > b.upper();
    }
    void mark_violation(int b, const Beta& beta) {
        if (out_of_bounds(b, beta)) {
            violated_basics_.insert(b);
        } else {
            violated_basics_.erase(b);
        }
    }
    void touch_column(int v);
    // Pops the top bound element of v (only when a push grew it).
    void pop_bound(int v) { var_bounds_.at(v).pop(); }
    // A message of section "LA" on `logger_` (a silent one without a logger). Callers test
    // `verbosity_` first.
    Logger& trace();
    // "LA - push_upper_bound: c" (level 1) or with var, bound, old bound and value (level 2).
    void trace_push(const char* what, int c, int v, const DNumber& bound, const DNumber& old);
    // The conflict of a pushed bound b crossing the opposite bound (level 2).
    void trace_push_conflict(bool upper, int c, int v, const DNumber& b);
    // A row whose variable y is basic: the tableau is broken.
    void report_basic_in_row(int y);
    void set_conflict_proof(proof::Proof* p) {
        proof::release(conflict_proof_);
        conflict_proof_ = p;
    }
    // f1 * H1 + f2 * H2 + ... as left-nested combinations (null for an empty list).
    proof::Proof* combine(std::vector<std::pair<QNumber, proof::Proof*>>& parts);
    std::vector<std::pair<QNumber, proof::Proof*>> proof_parts_;

    DNumber tmp_;
    std::vector<int> column_buf_;
    Tableau::ColumnCoeffs pivot_column_;
};

}  // namespace la
}  // namespace tarn
