// What an optimization search optimizes: the goal, the function term (printed in reports, and
// its sort tells an Int from a Real objective), the label term (the variable that stands for
// the function in every condition and whose model value is read) and a third term stored for
// the owner. Immutable; a search owns its objective and deletes it through this base, so an
// objective is never shared between two searches.
#pragma once

#include "terms/termfwd.h"

namespace tarn {
namespace opt {

class Objective {
  public:
    enum Goal { MINIMIZE = 0, MAXIMIZE = 1 };

    Objective(Goal goal, Term_ const* fun_term, Term_ const* label_term, Term_ const* aux_term)
        : goal(goal), fun_term(fun_term), label_term(label_term), aux_term(aux_term) {}
    virtual ~Objective() = default;
    Objective(const Objective&) = delete;
    Objective& operator=(const Objective&) = delete;

    const Goal goal;
    Term_ const* const fun_term;
    Term_ const* const label_term;
    Term_ const* const aux_term;
};

}  // namespace opt
}  // namespace tarn
