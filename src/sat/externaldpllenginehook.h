// ExternalDpllEngineHook: a `DpllSolver` whose Boolean search is done by an external SAT
// engine behind `dpll::ExternalDpllInterface`. The hook keeps the theory side (atoms and their
// variables, theory checks, lemmas, implications and explanations, backtrack points, the model)
// and mirrors the engine's assignment on its own trail, so the theory manager sees the usual
// engine state. The hook owns its `DpllCallbackEvents`, not the engine. In-process only;
// nothing in the system attaches an engine.
//
// At the interface literals are DIMACS integers (variable + 1, negated when negative); clauses
// and assumption lists end with a 0. While a check callback runs (`incallback`), a backtrack
// the engine requests is deferred to the callback's end, with the assignments reported after
// it, so that the nesting of the engine's calls and the hook's stays safe.
#pragma once

#include <vector>

#include "sat/dpllcallbackevent.h"
#include "sat/dpllsolver.h"

namespace tarn {

namespace dpll {

class ExternalDpllInterface {
  public:
    virtual ~ExternalDpllInterface() = default;

    // Forgets every variable and clause: a new hook is about to drive the engine from scratch.
    virtual void reset() = 0;

    // A clause; `tell_ghost` is the hook's second flag of add_clause_inplace, `in_callback`
    // whether a check callback is running.
    virtual void add_clause(const std::vector<int>& clause, bool tell_ghost, bool in_callback) = 0;
    // True when satisfiable under the assumptions; `output` is the engine's own. The engine
    // leaves the search at level 0 (telling the hook through `inform_hook_of_backtrack`) and
    // keeps the model of a satisfiable answer for `model_value`.
    virtual bool solve(const std::vector<int>& assumptions, std::vector<int>* output) = 0;
    // 1 true, -1 false, anything else unassigned.
    virtual int model_value(int var) = 0;
    virtual void set_frozen(int var, bool frozen) = 0;
    virtual void new_var(int a, int b) = 0;
    // A literal the theories imply at the engine's current level.
    virtual void assign_implied(int lit) = 0;
    virtual void remove_clauses_containing(int var) = 0;
    // Called when the engine's state around the current level must be rebuilt; the default
    // does nothing.
    virtual void fiver_reset() {}
    virtual void set_callback_events(DpllCallbackEvents* events) = 0;
};

}  // namespace dpll

class ExternalDpllEngineHook : public DpllSolver {
  public:
    // Throws `Exception` ("proof generation is not compatible with external SAT solvers").
    ExternalDpllEngineHook(const Config* config, TermManager* manager);
    ~ExternalDpllEngineHook() override;

    void set_dpll_engine_interface(dpll::ExternalDpllInterface* engine);

    bool make_proxy(const Term_* t, int* out) override;
    Clause* add_clause_inplace(std::vector<Lit>& lits, bool theory, bool tell_ghost) override;
    bool solve() override;
    using DpllSolver::solve;
    // Assumes the backtrack-point literals first, then the given ones. A satisfiable answer
    // builds the Boolean model; an unsatisfiable one lists every given assumption as failed
    // (the engine names no smaller set).
    bool solve(const std::vector<Lit>& assumptions) override;
    int push_backtrack_point() override;
    int pop_backtrack_point() override;
    bool build_model() override;
    void set_frozen(int var, bool frozen) override;
    int new_var() override;
    int pop_var() override;
    bool enqueue_theory_implications() override;
    lbool add_theory_lemmas() override;
    void cancel_until(std::uint64_t level) override;
    void remove_clauses_containing(int var) override;

    // ---- callbacks (through dpll::DpllCallbackEvents) ----
    void call_back_safe_cancel_until(int level);
    void set_incallback() { incallback = true; }
    void unset_incallback();
    void callback_new_level() { new_decision_level(); }
    void callback_assignment(int literal);
    int callback_no_conflict_after_bcp(std::vector<int>& out);
    int callback_model_found(std::vector<int>& out);
    int callback_theory_reason(int literal, std::vector<int>& out);

    static int to_dimacs(Lit l) { return dpll::sign(l) ? -(dpll::var(l) + 1) : dpll::var(l) + 1; }
    static Lit from_dimacs(int d) { return d < 0 ? dpll::mk_lit(-d - 1, true) : dpll::mk_lit(d - 1); }

  private:
    void assign_mirrored(Lit l);
    // Ends a check callback with a theory conflict: its clause goes to out; returns 0.
    int conflict_to(std::vector<int>& out);

    std::vector<Lit> pending_assignments;
    int level_to_go_back_to = -1;
    dpll::ExternalDpllInterface* dpll_engine_interface = nullptr;
    dpll::DpllCallbackEvents* callback_events = nullptr;
    std::vector<int> engine_output;
    std::vector<bool> frozen;
    bool incallback = false;
    bool new_var_in_callback = false;
};

}  // namespace tarn
