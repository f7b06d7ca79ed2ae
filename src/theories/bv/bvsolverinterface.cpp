/*
 * Builds either the eager or the lazy bit-vector engine, once, in the constructor, and passes the
 * logger to both facade and engine.
 */
#include "theories/bv/bvsolverinterface.h"

#include "theories/bv/bveagerinterface.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "util/logger.h"

namespace tarn {

BVSolverInterface::BVSolverInterface(Configuration::Theory::Bv* config, TermManager* mgr,
                                     DpllSolver* dpll)
    : TheorySolver(mgr) {
    if (config->eager) {
        auto* eager = new bv::eager::EagerBVSolverInterface(config, mgr, dpll);
        inner.reset(eager);
        // The same object is kept under both of its base types; only inner owns it.
        listener = eager;
    } else {
        auto* lazy = new bv::lazy::LazyBVSolverInterface(config, mgr);
        inner.reset(lazy);
        listener = lazy;
    }
}

BVSolverInterface::~BVSolverInterface() = default;

void BVSolverInterface::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    inner->set_logger(l);
}

}  // namespace tarn
