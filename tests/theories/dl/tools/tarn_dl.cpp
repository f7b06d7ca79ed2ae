// tarnsol with the difference-logic solver attached to the LA solver: same command line, same
// output, and the DL counters among the LA statistics of -stats. A test driver only: nothing
// in the shipped program attaches difference logic.
//
// The context attaches it at every engine build (construction and each rebuild). With proofs
// or interpolation on the LA solver refuses it, so such runs go without it.
#include <memory>
#include <ostream>

#include "api/environment.h"
#include "frontend/smtlib2interface.h"
#include "frontend/tarnmain.h"
#include "theories/la/lasolverinterface.h"
#include "theory/theorymanager.h"

namespace tarn {
namespace {

class DlEnvironment : public Environment {
  public:
    DlEnvironment(const Configuration* config, bool trace) : Environment(config, trace) {
        // The base constructor's build ran before this class existed.
        enable_difference_logic();
    }

  protected:
    void init() override {
        Environment::init();
        enable_difference_logic();
    }

  private:
    void enable_difference_logic() {
        const Configuration& c = get_config();
        if (c.proof_generation || c.interpolation) return;
        TheoryManager* tm = get_theory_manager();
        if (tm == nullptr) return;
        if (auto* la = dynamic_cast<LaSolverInterface*>(tm->get_tsolver("la"))) {
            la->enable_difference_logic();
        }
    }
};

class DlSmtLib2Interface : public SmtLib2Interface {
  public:
    using SmtLib2Interface::SmtLib2Interface;

    Environment* make_new_environment() override { return new DlEnvironment(config, true); }
};

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
    using namespace tarn;
    return tarn_main(
        argc, const_cast<const char**>(argv),
        [](Configuration* config, CmdLine* cmdline, std::ostream* out) {
            return std::unique_ptr<SmtLib2Interface>(new DlSmtLib2Interface(config, cmdline, out));
        });
}
