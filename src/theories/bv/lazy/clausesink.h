// `bv::lazy::LazyClauseSink`: the clause sink through which the lazy bit-vector solver's
// bit-blaster feeds its inner SAT engine. Fresh bits are new variables of that engine; no term
// is tied to a variable of the main engine (`get_proxy` always declines); clauses are converted
// into one reused buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "sat/dpllclause.h"
#include "theories/bv/clausesink.h"

namespace tarn {

class DpllSolver;

namespace bv {
namespace lazy {

class LazyClauseSink : public ClauseSink {
  public:
    explicit LazyClauseSink(DpllSolver* engine) : dpll_solver(engine) {}

    BvLit new_atom() override;
    bool get_proxy(Term_ const*, BvLit*) override { return false; }
    // Drops a clause holding 1, leaves out -1; an all-false clause reaches the engine empty.
    void add_clause() override;

    // Clauses handed to the engine (dropped ones not counted).
    std::uint64_t num_clauses() const { return clauses; }

  private:
    DpllSolver* dpll_solver;
    std::vector<dpll::Lit> lits;
    std::uint64_t clauses = 0;
};

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
