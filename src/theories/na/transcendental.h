// `na::NtaSolver`: the part of the non-linear solver that refines exp, sin and pi. This
// version tracks nothing: `needed` stays false and the context keeps formulas with those
// functions out of reach of a `sat` answer (`NaSolverInterface::decides_operator`).
#pragma once

#include <vector>

#include "config/configuration.h"
#include "theory/theorysolver.h"

namespace tarn {

class LaSolverInterface;
class Logger;
class TermManager;

namespace proof {
class Proof;
}

namespace na {

class AxiomsFilter;
class ModelEvaluator;

class NtaSolver {
  public:
    NtaSolver(Configuration::Theory::Na* config, TermManager* mgr, Logger* logger,
              LaSolverInterface* la, ModelEvaluator* evaluator)
        : config(config), mgr(mgr), logger(logger), la(la), evaluator(evaluator) {}

    // Whether transcendental applications are tracked.
    bool needed() const { return false; }
    void tell_atom(Term_ const*) {}
    void retract_atom(Term_ const*) {}
    // Refines the tracked applications; true on every path.
    bool check(bool /*sat_check*/, const std::vector<TheoryLit>& /*trail*/,
               std::vector<std::vector<TheoryLit>>& /*lemmas*/,
               std::vector<proof::Proof*>* /*proofs*/) {
        return true;
    }
    TheorySolver::Stats get_stats() const { return {}; }
    void set_logger(Logger* l) { logger = l; }
    void set_axioms_filter(AxiomsFilter*) {}

  private:
    Configuration::Theory::Na* config;
    TermManager* mgr;
    Logger* logger;
    LaSolverInterface* la;
    ModelEvaluator* evaluator;
};

}  // namespace na
}  // namespace tarn
