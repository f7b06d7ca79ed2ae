// Solver creation: the one place of the theory manager that names the concrete theories. The
// slots are filled in their fixed order; a theory without a solver leaves its slot null
// (disabled) until a solver is installed there.
#include "terms/symboltag.h"
#include "theories/arr/arrsolverinterface.h"
#include "theories/bv/bvsolverinterface.h"
#include "theories/euf/cardinalitychecker.h"
#include "theories/euf/eufsolverinterface.h"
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
    // The model computer comes right after the array slot; the array solver receives it
    // through set_model_computer (see adopt_solver).
    ArrSolverInterface* arr = new ArrSolverInterface(&config->arr, manager, eq);
    solvers[ARR] = arr;
    model_computer = new TManagerModelComputer(this, ARR);
    arr->set_model_computer(model_computer);
    // Last: it works over the linear solver's model and sees every literal of the branch.
    solvers[NA] = new NaSolverInterface(&config->na, manager,
                                        static_cast<LaSolverInterface*>(solvers[LA]),
                                        nested_factory);
}

void TheoryManager::adopt_solver(std::size_t index) {
    if (index == EUF) euf = dynamic_cast<EufSolverInterface*>(solvers[EUF]);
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
    for (std::size_t i = EUF + 1; i < NUM_SOLVERS; ++i) {
        if (enabled[i]) checker->add_theory_solver(solvers[i]);
    }
}

}  // namespace tarn
