// Interface equalities: the one canonical, unrewritten equality atom of two terms that theory
// combination, the theory solvers, models and interpolation exchange. `make_interface_equality`
// builds it through `TermManager::make_equal` with `InterfaceEqSimplifier` installed for that
// one construction, so no arithmetic normal form or rewrite rule applies: only identity,
// numeral comparison and argument order are decided. The same pair, in either order, always
// gives the same term.
#pragma once

#include <vector>

#include "terms/termmanager.h"

namespace tarn {

class InterfaceEqSimplifier : public TermSimplifier {
  public:
    explicit InterfaceEqSimplifier(TermManager* mgr) : mgr(mgr) {}
    // Equalities: true for identical arguments, true/false for two numerals, else the
    // equality with the older term first, or a numeral second against an uninterpreted term.
    // Anything else is built plainly.
    Term_ const* operator()(Symbol const* s, const std::vector<Term_ const*>& args) override;

  private:
    TermManager* mgr;
    std::vector<Term_ const*> buf;
};

// The interface equality of a and b (or the manager's true or false). Restores the manager's
// simplifier and switches on every exit. Boolean terms are refused by the manager.
Term_ const* make_interface_equality(TermManager* mgr, Term_ const* a, Term_ const* b);

}  // namespace tarn
