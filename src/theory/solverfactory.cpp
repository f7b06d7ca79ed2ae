// Solver creation: the one place of the theory manager that names the concrete theories. The
// slots are filled in their fixed order; a theory without a solver leaves its slot null
// (disabled) until a solver is installed there.
#include "terms/symboltag.h"
#include "theories/arr/arrsolverinterface.h"
#include "theories/bv/bvsolverinterface.h"
#include "theories/euf/cardinalitychecker.h"
#include "theories/euf/eufsolverinterface.h"
#include "theories/fp/fpbvcombination.h"
#include "theories/fp/fpsolverinterface.h"
#include "theories/la/lasolverinterface.h"
#include "theories/na/nasolverinterface.h"
#include "theory/theorymanager.h"
#include "theory/tmanagermodelcomputer.h"

namespace tarn {

void TheoryManager::create_solvers() {
    EufSolverInterface* eq = new EufSolverInterface(&config->euf, manager);
    euf = eq;
    solvers[EUF] = eq;
    // Array reads and writes are congruences EUF sees; they earn dynamic Ackermann lemmas too.
    if (config->arr.enabled) {
        eq->add_dyn_ack_tag(SymbolTag::ARRAY_READ);
        eq->add_dyn_ack_tag(SymbolTag::ARRAY_WRITE);
    }
    solvers[LA] = new LaSolverInterface(&config->la, manager);
    solvers[BV] = new BVSolverInterface(&config->bv, manager, engine);
    // Created whatever `theory.fp.enabled` says (the sharing hook needs its listener side);
    // a mode whose engine is not built leaves the slot empty.
    if (FPSolverInterface::has_engine(config->fp.mode)) {
        solvers[FP] = new FPSolverInterface(&config->fp, manager, engine);
    }
    // The model computer comes right after the array slot; the array solver receives it
    // through set_model_computer (see adopt_solver).
    ArrSolverInterface* arr = new ArrSolverInterface(&config->arr, manager, eq);
    solvers[ARR] = arr;
    model_computer = new TManagerModelComputer(this, ARR);
    arr->set_model_computer(model_computer);
    // Last: it works over the linear solver's model and sees every literal of the branch.
    solvers[NA] = new NaSolverInterface(
        &config->na, manager, static_cast<LaSolverInterface*>(solvers[LA]), nested_factory);
    make_fp_bv_combination();
}

void TheoryManager::make_fp_bv_combination() {
    delete_fp_bv_combination();
    if (!config->bv.enabled || !config->fp.enabled || !config->fp.bv_combination_enabled) return;
    auto* bv = dynamic_cast<FpBvCombListener*>(solvers[BV]);
    auto* fp = dynamic_cast<FpBvCombListener*>(solvers[FP]);
    if (!bv || !fp) return;
    fp_bv_combination = new FpBvDpllCombination(manager, engine, logger);
    fp_bv_combination->set_fp_listener(fp);
    fp_bv_combination->set_bv_listener(bv);
    fp_bv_combination->set_supported(config->bv.eager && config->fp.mode == 1);
    bv->set_fp_bv_combination(fp_bv_combination);
    fp->set_fp_bv_combination(fp_bv_combination);
}

void TheoryManager::delete_fp_bv_combination() {
    if (!fp_bv_combination) return;
    for (std::size_t i : {std::size_t(BV), std::size_t(FP)}) {
        if (auto* l = dynamic_cast<FpBvCombListener*>(solvers[i]))
            l->set_fp_bv_combination(nullptr);
    }
    delete fp_bv_combination;
    fp_bv_combination = nullptr;
}

void TheoryManager::set_fp_bv_combination_logger() {
    if (fp_bv_combination) fp_bv_combination->set_logger(logger);
}

void TheoryManager::adopt_solver(std::size_t index) {
    if (index == EUF) euf = dynamic_cast<EufSolverInterface*>(solvers[EUF]);
    // The hook must not keep a listener pointer to a replaced solver.
    if (index == BV || index == FP) make_fp_bv_combination();
    if (index == ARR && model_computer) {
        if (auto* arr = dynamic_cast<ArrSolverInterface*>(solvers[ARR])) {
            arr->set_model_computer(model_computer);
        }
    }
}

void TheoryManager::make_cardinality_checker() {
    delete cardinality;
    cardinality = nullptr;
    auto* eq = dynamic_cast<EufSolverInterface*>(euf);
    if (!eq || !enabled[EUF]) return;
    auto* checker = new CardinalityChecker(eq->get_solver());
    cardinality = checker;
    if (!owns_logger) checker->set_logger(logger);
}

}  // namespace tarn
