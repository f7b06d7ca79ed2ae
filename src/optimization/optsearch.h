// The optimization search: finds the best value of one objective through a sequence of steps,
// each asking the solving context whether a value better than some threshold exists. The base
// keeps what every kind shares (status, step kind, counters, cached step literals, candidate
// flag, last model, termination rules, reports and log lines); the kinds (linear arithmetic,
// and later bit-vectors and floating point) keep the values and build the conditions.
//
// The search never checks anything itself. Its owner runs, over one `Environment`:
//   if search_should_start: search_start
//   while search_should_continue:
//     s = search_propose_next_step; search_step_start(s)
//     take the step condition (term or literal, previous = false) and check the context under
//     it; then report: sat -> candidate_optimum_store(model value of the label) and
//     search_step_sat; unsat after a binary step -> search_step_unsat_pivot; unsat after a
//     linear step -> search_step_unsat.
//
// The search owns its objective (deleted with the search) and one counted reference to its
// last model. The SAT engine is read from the context at every use: the context builds a new
// one after an interrupted check, and literals cached from an old engine are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/environment.h"
#include "optimization/objective.h"
#include "optimization/optsearchstats.h"
#include "parser/smtlibtermprinter.h"
#include "sat/dpllclause.h"
#include "util/exception.h"

namespace tarn {
namespace opt {

class OptSearch;

// Called after every model the search stores; the result is ignored.
class OptModelFoundHook {
  public:
    virtual ~OptModelFoundHook() = default;
    virtual bool operator()(OptSearch* s) const {
        (void)s;
        return true;
    }
};

class OptSearch {
  public:
    enum api_code { CODE_OPTIMUM = 0, CODE_LOWER = 1, CODE_UPPER = 2, CODE_ERROR = 3 };
    enum search_step { STEP_LINEAR = 0, STEP_BINARY = 1 };
    enum search_status {
        STATUS_UNKNOWN = 0,
        STATUS_SAT_PARTIAL = 1,
        STATUS_SAT_APPROX = 2,
        STATUS_SAT_OPTIMAL = 3,
        STATUS_UNSAT = 4
    };

    OptSearch(const OptSearch&) = delete;
    OptSearch& operator=(const OptSearch&) = delete;

    // ---- virtual interface (the owner's protocol) ----

    virtual void reset() { init(); }
    virtual bool search_should_start() const { return !started && status == STATUS_UNKNOWN; }
    virtual bool search_had_some_progress() const { return status != STATUS_UNKNOWN; }
    virtual bool search_was_sat() const {
        return status == STATUS_SAT_PARTIAL || status == STATUS_SAT_APPROX ||
               status == STATUS_SAT_OPTIMAL;
    }
    virtual bool search_should_continue() const;
    // At most n further satisfiable steps from now (0: no limit).
    virtual void search_impose_limit_on_sat_steps(std::uint64_t n) {
        sat_step_limit = n;
        sat_step_base = stats.get_sat_search_steps();
    }
    virtual bool theory_solver_enabled() const = 0;
    virtual void search_start() = 0;
    virtual search_step search_propose_next_step() = 0;
    virtual void search_step_start(search_step s) = 0;
    virtual void search_step_unsat_pivot() = 0;
    virtual void search_step_unsat() = 0;
    // The step was satisfiable and a candidate is stored: model_flag when the candidate was
    // taken as the new optimum, false when it was rejected.
    virtual bool search_step_sat(bool model_flag) = 0;
    // The condition of the coming step: "any value better than the optimum" (previous: than
    // the optimum before it) and "a value better than the pivot". true before a value exists,
    // false once no better value can exist.
    virtual Term_ const* search_get_linear_step_term(bool previous) const;
    virtual dpll::Lit search_get_linear_step_lit(bool previous);
    virtual Term_ const* search_get_binary_step_term(bool previous) const;
    virtual dpll::Lit search_get_binary_step_lit(bool previous);
    virtual bool is_bounded() const = 0;
    virtual bool is_lower_bounded() const = 0;
    virtual bool is_upper_bounded() const = 0;
    // Stores the objective's value taken from a model as the candidate optimum.
    virtual void candidate_optimum_store(Term_ const* value) = 0;
    virtual void candidate_optimum_store() { candidate_valid = true; }
    virtual bool candidate_optimum_valid() const { return candidate_valid; }
    virtual void candidate_optimum_discard() { candidate_valid = false; }
    virtual bool value_is_unbounded(api_code c) const = 0;
    virtual bool value_is_minus_inf(api_code c) const = 0;
    virtual bool value_is_plus_inf(api_code c) const = 0;
    virtual bool value_is_strict(api_code c) const = 0;
    // (value_get_epsilon has a kind's own result type and is declared by each kind.)
    // A term for the value; `inf` and `eps` (may be null) stand for infinity and the
    // infinitesimal.
    virtual Term_ const* value_to_term(api_code c, Term_ const* inf, Term_ const* eps) const = 0;
    virtual std::string value_to_str(api_code c) = 0;
    virtual Term_ const* make_equal(Term_ const* t) const = 0;
    virtual Term_ const* make_worse_than(Term_ const* t) const = 0;
    virtual Term_ const* make_not_worse_than(Term_ const* t) const = 0;
    virtual Term_ const* make_better_than(Term_ const* t) const = 0;
    virtual Term_ const* make_not_better_than(Term_ const* t) const = 0;
    // Hands the current model's values to the searches in [first, last) that still go on:
    // one without a value takes any value, one with a value only a value that satisfies its
    // current linear condition. With skip_self this search is left out.
    virtual void distribute_modelstore_values(std::vector<OptSearch*>::iterator first,
                                              std::vector<OptSearch*>::iterator last,
                                              bool model_flag, bool skip_self);
    virtual ~OptSearch();

    virtual bool compute_pivot() = 0;
    virtual bool has_solution() const = 0;
    virtual bool has_reached_goal() const = 0;
    virtual bool abs_threshold_condition() const { return false; }
    virtual Term_ const* make_better_than_optvalue(bool previous) const = 0;
    virtual Term_ const* make_better_than_pivot(bool previous) const = 0;
    virtual bool adaptive_heuristic_requires_linear_step() const { return true; }
    virtual void log_search_start();
    virtual void log_search_step_start();
    virtual void log_search_step_learn_pivot(Term_ const* pivot);
    virtual void log_search_step_unsat();
    virtual void log_search_step_sat();
    virtual void log_search_terminated();
    virtual void log_update_lower_bound();
    virtual void log_update_upper_bound();
    virtual std::string log_additional_info() { return std::string(); }
    virtual dpll::Lit term_to_lit(Term_ const* t) const;

    // ---- for the kinds and the owner ----

    const Objective* get_objective() const { return objective; }
    // The last stored model (no new reference), or null.
    ModelStore* get_model() const { return model; }
    void reset_model();
    // Takes the context's model (a new reference) and calls the hook when there is one.
    void store_model(bool model_flag);
    void set_partial_model_handler(const OptModelFoundHook* hook) { model_hook = hook; }
    search_status get_status() const { return status; }
    search_step get_step() const { return step; }
    bool is_started() const { return started; }
    const OptSearchStats& get_stats() const { return stats; }
    Environment* get_environment() const { return env; }

    // Texts: the printed label and function terms, "[ lo, hi ]", and the outcome report.
    std::string label();
    std::string obj_fun();
    std::string interval_to_str();
    std::string to_str();

    static void reset(std::vector<OptSearch*>::iterator first,
                      std::vector<OptSearch*>::iterator last);
    static void set_partial_model_handler(const OptModelFoundHook* hook,
                                          std::vector<OptSearch*>::iterator first,
                                          std::vector<OptSearch*>::iterator last);

  protected:
    // The value a report code selects among a kind's four; throws "Unrecognized code
    // value." for any other code.
    template <class V>
    static const V& select_by_code(api_code c, const V& optimum, const V& lower, const V& upper,
                                   const V& error) {
        switch (c) {
            case CODE_OPTIMUM:
                return optimum;
            case CODE_LOWER:
                return lower;
            case CODE_UPPER:
                return upper;
            case CODE_ERROR:
                return error;
        }
        throw Exception("Unrecognized code value.");
    }

    struct CachedLit {
        bool valid = false;
        dpll::Lit lit = dpll::lit_Undef;
    };
    enum { CACHE_LINEAR = 0, CACHE_LINEAR_PREV = 1, CACHE_BINARY = 2, CACHE_BINARY_PREV = 3 };

    // Takes ownership of the objective.
    OptSearch(Environment* env, const Objective* objective);

    void init();
    void do_search_start();
    void do_search_step_start(search_step s);
    void do_search_step_unsat_pivot() { ++unsat_pivot_steps; }
    void do_search_step_unsat();
    void do_search_step_sat();
    void do_check_termination();
    // The literal asked before a satisfiable step ("better than the optimum then") is the
    // condition "better than the previous optimum" after it.
    void shift_linear_cache();

    // The step `strategy` asks for: 0 linear; 1 binary once a linear step was satisfiable; 2
    // adaptive; after `unsat_pivot_limit` refuted pivots, or without a pivot, linear.
    search_step propose_by_strategy();

    // The context's current SAT engine (never kept: it changes after a rebuild).
    DpllSolver* get_dpll() const { return env->get_dpll(); }
    // The engine's running conflict count.
    std::uint64_t get_conflicts() const;
    // Conflicts since `then`; a count below it comes from a rebuilt engine and counts from 0.
    static std::uint64_t conflicts_since(std::uint64_t now, std::uint64_t then) {
        return now >= then ? now - then : now;
    }
    // The printed text of a term (shared sub-terms bound first).
    std::string print(Term_ const* t);
    // Starts a log line: level 0, flush marker, "# ", the additional info, "obj(", the label.
    Logger& log_line_start(const std::string& info, const std::string& lbl);

    Environment* env;
    Environment* model_source = nullptr;
    const Configuration* config;
    TermManager* tm;
    Logger* logger;
    Configuration::Printer printer_config{nullptr};
    std::unique_ptr<SmtLib2TermPrinter> printer;
    search_status status = STATUS_UNKNOWN;
    search_step step = STEP_LINEAR;
    std::int32_t strategy = 1;
    std::uint64_t unsat_pivot_steps = 0;
    bool verbose = false;
    bool started = false;
    ModelStore* model = nullptr;
    const Objective* objective;
    OptSearchStats stats;
    std::uint64_t sat_step_limit = 0;
    std::uint64_t sat_step_base = 0;
    CachedLit step_lit_cache[4];
    bool candidate_valid = false;
    const OptModelFoundHook* model_hook = nullptr;

  private:
    // Drops every cached literal when the engine is not the one they were made in.
    void check_cache_engine();
    std::uint64_t engine_id() const;
    dpll::Lit cached_lit(int entry, Term_ const* (OptSearch::*term)(bool) const, bool previous);

    // The instance id of the engine the cached literals belong to (0: none).
    std::uint64_t cache_engine = 0;
};

}  // namespace opt
}  // namespace tarn
