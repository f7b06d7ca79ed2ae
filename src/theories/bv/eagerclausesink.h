// `bv::eager::EagerClauseSink`: the clause sink of the eager solvers, writing straight into the
// main SAT engine. A Boolean term's proxy is the engine's own variable for it, so the circuit of
// an atom ends in the variable the engine already decides. Clauses go in as problem clauses
// (guarded by the engine's newest backtrack point); nothing is allocated per clause.
#pragma once

#include <cstdint>
#include <vector>

#include "sat/dpllclause.h"
#include "sat/lbool.h"
#include "theories/bv/clausesink.h"

namespace tarn {

class DpllSolver;

namespace bv {
namespace eager {

class EagerClauseSink : public ClauseSink {
  public:
    // `dpll` is not owned.
    explicit EagerClauseSink(DpllSolver* dpll) : dpll(dpll) {}

    BvLit new_atom() override;
    // The engine's variable of t: the one it has, or a new one made through `make_proxy`.
    bool get_proxy(Term_ const* t, BvLit* out) override;
    // Polls `t` (not owned; null for none) once every 2^16 clauses: one word circuit (a wide
    // product) can make millions.
    void set_termination_test(TerminationTest const* t) override { termination = t; }
    void add_clause() override;

    void enable_proxy(bool on) { proxies = on; }
    // From now on every variable the sink hands out (and each one handed out before) is frozen:
    // SAT-level preprocessing eliminates none of them. Theory combination needs it: a clause
    // added during search over an eliminated variable makes the engine give the variable back
    // at the root, backtracking the theories in the middle of their propagation.
    void freeze_variables();
    // The value of engine variable var: from the last model when from_model is set or a SAT-level
    // preprocessor runs, else from the current assignment; l_Undef for an unknown variable.
    lbool value(int var, bool from_model) const;

    DpllSolver* get_dpll() const { return dpll; }

  private:
    // Records or freezes a variable handed out.
    void handed_out(int var);

    DpllSolver* dpll;
    std::vector<dpll::Lit> buffer;
    bool proxies = true;
    bool freezing = false;
    // The variables handed out while not freezing (only with a preprocessor).
    std::vector<int> handed;
    TerminationTest const* termination = nullptr;
    std::uint64_t clauses = 0;
};

}  // namespace eager
}  // namespace bv
}  // namespace tarn
