// dpll::DpllCallbackEvents: what an external SAT engine calls to keep `ExternalDpllEngineHook`
// in step with its search. Created and owned by the hook, handed to the engine through
// `ExternalDpllInterface::set_callback_events`. Literals are DIMACS integers (variable + 1,
// negated for a negative literal).
//
// Results of the checks: 0 a theory conflict whose clause is in `out` (DIMACS, 0-terminated),
// 1 the hook changed the problem or asked for a backtrack (the engine goes on propagating or
// searching), 2 nothing new (after `model_found`: the model is accepted).
#pragma once

#include <vector>

namespace tarn {

class ExternalDpllEngineHook;

namespace dpll {

class DpllCallbackEvents {
  public:
    explicit DpllCallbackEvents(ExternalDpllEngineHook* hook) : hook(hook) {}
    ~DpllCallbackEvents() {}

    DpllCallbackEvents(const DpllCallbackEvents&) = delete;
    DpllCallbackEvents& operator=(const DpllCallbackEvents&) = delete;

    // The engine opened a decision level.
    void inform_hook_of_new_level();
    // The engine went back to `level` (deferred while a check runs).
    void inform_hook_of_backtrack(int level);
    // The engine assigned `literal` at its current level.
    void inform_hook_of_assignment(int literal);
    // After a propagation round without conflict: the partial theory check.
    int no_conflict_ater_bcp(std::vector<int>& out);
    // On a complete assignment: the final theory check.
    int model_found(std::vector<int>& out);
    // The clause behind a literal the hook passed down (`assign_implied`), into `out`;
    // returns 1.
    int ask_hook_for_theory_reason(int literal, std::vector<int>& out);

  private:
    ExternalDpllEngineHook* hook;
};

}  // namespace dpll
}  // namespace tarn
