// `AllSatModelFoundHook`: the callback of an all-SAT enumeration (`DpllSolver::allsat`). The
// engine calls it once per model found, with the assignment of the chosen atoms, and may take
// extra clauses from it through its lemma queue. The caller owns the hook; the engine keeps it
// only for the duration of one enumeration.
#pragma once

#include <vector>

#include "terms/theorylit.h"

namespace tarn {

class AllSatModelFoundHook {
  public:
    AllSatModelFoundHook() = default;
    virtual ~AllSatModelFoundHook() = default;

    // A model: the chosen atoms, each with the sign of its value. Returning false stops the
    // enumeration (the engine throws `DpllSolver::interrupted`).
    virtual bool operator()(const std::vector<TheoryLit>& model) const {
        (void)model;
        return true;
    }
    // Whether the hook has a clause for the engine.
    virtual bool has_new_clauses() const { return false; }
    // Appends the next such clause, over atoms (proxies are made as needed). An empty clause
    // makes the clause set unsatisfiable under the open backtrack points.
    virtual void get_new_clause(std::vector<TheoryLit>& clause) const { (void)clause; }
};

}  // namespace tarn
