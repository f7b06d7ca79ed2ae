/*
 * Feeds fresh variables and converted clauses to the inner engine; the buffers are cleared even
 * after a dropped clause, so no literal leaks on.
 */
#include "theories/bv/lazy/clausesink.h"

#include "sat/dpllsolver.h"

namespace tarn {
namespace bv {
namespace lazy {

BvLit LazyClauseSink::new_atom() { return from_var(dpll_solver->new_var()); }

void LazyClauseSink::add_clause() {
    if (clause_to_dpll(current_clause, lits)) {
        dpll_solver->add_clause_inplace(lits, false, true);
        ++clauses;
    }
    current_clause.clear();
    lits.clear();
}

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
