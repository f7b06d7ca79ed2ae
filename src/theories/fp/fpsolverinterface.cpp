/*
 * Builds the floating-point engine that the configured mode selects, and passes the logger and the
 * termination test to it as well as to the base class. The constructor fixes the engine for the
 * object's lifetime; a mode without a case in its switch throws.
 */
#include "theories/fp/fpsolverinterface.h"

#include <string>

#include "theories/fp/fpbveagersolver.h"
#include "theories/fp/fpbvlazysolver.h"
#include "theories/fpic/fpicacdclsolver.h"
#include "util/exception.h"

namespace tarn {

// Must accept exactly the modes the constructor's switch has a case for.
bool FPSolverInterface::has_engine(int mode) { return mode >= 0 && mode <= 2; }

FPSolverInterface::FPSolverInterface(Configuration::Theory::Fp* config, TermManager* mgr,
                                     DpllSolver* dpll)
    : TheorySolver(mgr) {
    switch (config->mode) {
        case 1: {
            auto* eager = new fp::FpBvEagerSolver(config, mgr, dpll);
            solver.reset(eager);
            // The same object seen through its second base class; only solver owns it.
            listener = eager;
            break;
        }
        case 0: {
            auto* lazy = new fp::FpBvLazySolver(config, mgr);
            solver.reset(lazy);
            listener = lazy;
            break;
        }
        case 2:
            // The interval engine; its listener side stays unrecorded.
            solver.reset(new fp::FpAcdclSolver(config, mgr));
            break;
        default:
            throw Exception(
                "floating-point engine " + std::to_string(config->mode) + " is not available",
                true);
    }
}

FPSolverInterface::~FPSolverInterface() = default;

void FPSolverInterface::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    solver->set_logger(l);
}

void FPSolverInterface::set_termination_test(const TerminationTest* t) {
    TheorySolver::set_termination_test(t);
    solver->set_termination_test(t);
}

}  // namespace tarn
