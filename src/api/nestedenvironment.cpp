/*
 * Wraps an Environment in the NestedContext interface and hands such wrappers out through a
 * factory. Each wrapper owns its Environment and frees it on destruction, while the term manager
 * is only passed through, so terms need no translation between the contexts. The accessor returns
 * one factory object for the whole process.
 */
#include "api/nestedenvironment.h"

#include <memory>

#include "api/environment.h"
#include "theory/theorysolver.h"

namespace tarn {

namespace {

class NestedEnvironment : public NestedContext {
  public:
    NestedEnvironment(const Configuration& config, TermManager* mgr)
        : env(new Environment(&config, mgr, false)) {}

    void assert_formula(Term_ const* f) override { env->assert_formula(f); }
    int check() override { return env->check(); }
    Term_ const* get_model_value(Term_ const* t) override {
        try {
            return env->get_model_value(t);
        } catch (const Exception&) {
            // Only Exception and its subclasses become null; anything else still propagates to the
            // caller.
            return nullptr;
        }
    }
    void reset_assertions() override { env->reset_assertions(); }
    void set_termination_test(const TerminationTest* t) override { env->set_termination_test(t); }

  private:
    std::unique_ptr<Environment> env;
};

class Factory : public NestedContextFactory {
  public:
    NestedContext* create(const Configuration& config, TermManager* mgr) override {
        return new NestedEnvironment(config, mgr);
    }
};

}  // namespace

NestedContextFactory* environment_nested_context_factory() {
    static Factory factory;
    return &factory;
}

}  // namespace tarn
