#include "theories/bv/bvsolverinterface.h"

#include "theories/bv/bveagerinterface.h"
#include "util/logger.h"

namespace tarn {

BVSolverInterface::BVSolverInterface(Configuration::Theory::Bv* config, TermManager* mgr,
                                     DpllSolver* dpll)
    : TheorySolver(mgr) {
    // Until the lazy engine exists, theory.bv.eager=false builds the eager one.
    lazy_fallback = !config->eager;
    auto* eager = new bv::eager::EagerBVSolverInterface(config, mgr, dpll);
    inner.reset(eager);
    listener = eager;
}

BVSolverInterface::~BVSolverInterface() = default;

void BVSolverInterface::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    inner->set_logger(l);
    if (lazy_fallback) {
        (*logger)("BV") << loglevel(1)
                        << "BV:Interface - lazy bit-vector solver not available, using the "
                           "eager one"
                        << endlog;
        lazy_fallback = false;
    }
}

}  // namespace tarn
