// A solving context nested in a theory solver, for checks that solve a side problem over the
// outer term manager (the non-linear solver's linearization check). The solving context
// implements both classes; theory solvers see only this narrow face, so no include runs up.
#pragma once

#include "terms/term.h"

namespace tarn {

class Configuration;
class TermManager;
class TerminationTest;

class NestedContext {
  public:
    virtual ~NestedContext() = default;
    virtual void assert_formula(Term_ const* f) = 0;
    // 1 sat, 0 unsat, -1 unknown (an incomplete theory gave up). A firing termination test
    // propagates `TerminationTest::terminated`.
    virtual int check() = 0;
    // The value of t in the model of the last sat answer, or null when the model cannot value
    // it.
    virtual Term_ const* get_model_value(Term_ const* t) = 0;
    // Drops every assertion; the context is as new.
    virtual void reset_assertions() = 0;
    virtual void set_termination_test(const TerminationTest* t) = 0;
};

class NestedContextFactory {
  public:
    virtual ~NestedContextFactory() = default;
    // A new context over `config` (copied) sharing `mgr` (not owned).
    virtual NestedContext* create(const Configuration& config, TermManager* mgr) = 0;
};

}  // namespace tarn
