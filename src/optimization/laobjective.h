// The objective of a linear-arithmetic search: an Int or Real term.
#pragma once

#include "optimization/objective.h"

namespace tarn {
namespace opt {

class LaObjective : public Objective {
  public:
    LaObjective(Goal goal, Term_ const* fun_term, Term_ const* label_term, Term_ const* aux_term)
        : Objective(goal, fun_term, label_term, aux_term) {}
};

}  // namespace opt
}  // namespace tarn
