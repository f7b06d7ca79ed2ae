// Top-level conflicts and the proof hooks of the engine.
//
// When the clause set is found unsatisfiable at the root (or under the backtrack points), the
// conflicting clause is traced back through the reasons of the trail. With `store_tlemmas`
// the walk makes every lazily explained literal on the way build its theory clause, so that
// the stored theory lemmas cover the whole refutation. Resolution proofs hang off the same
// walk and hooks; without proof logging the hooks keep nothing.
#include "sat/dpllsolver.h"

namespace tarn {

using dpll::var;

void DpllSolver::build_toplevel_conflict_proof(Clause* c) {
    if (!proof_logging && !config->store_tlemmas) return;
    for (Lit q : *c) seen[var(q)] = 1;
    for (std::size_t i = trail.size(); i-- > 0;) {
        const int x = var(trail[i]);
        if (!seen[x]) continue;
        seen[x] = 0;
        if (reason[x] == lazy_reason) reason[x] = get_theory_reason(trail[i], true);
        Clause* r = reason[x];
        if (r == nullptr) continue;
        if (r->size() == 2 && var((*r)[0]) != x) std::swap((*r)[0], (*r)[1]);
        for (std::uint32_t k = 1; k < r->size(); ++k) seen[var((*r)[k])] = 1;
    }
    // Literals of c that are unassigned (none when c is false) keep no mark.
    for (Lit q : *c) seen[var(q)] = 0;
}

void DpllSolver::build_toplevel_conflict_proof(Lit l) {
    if (!proof_logging && !config->store_tlemmas) return;
    Clause* unit = dpll::Clause_new(false, -1, &l, 1, false, false);
    build_toplevel_conflict_proof(unit);
    unit->release();
}

void DpllSolver::store_hyp_proof(Clause* c) { (void)c; }

void DpllSolver::delete_proof(Clause* c) { (void)c; }

void DpllSolver::release_unsat_proof() {}

}  // namespace tarn
