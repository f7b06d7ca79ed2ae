// `EqClassSolver`: what theory combination reads of the solver in the EUF slot besides the
// `TheorySolver` contract: its congruence classes (representatives and members, for interface
// terms and model values) and its class model. The manager holds the solver in slot 0 through
// this interface when it implements it; the concrete solver is named only by the solver
// factory.
#pragma once

#include <vector>

#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {

class EqClassSolver : public TheorySolver {
  public:
    using TheorySolver::TheorySolver;
    ~EqClassSolver() override = default;

    using TheorySolver::build_model;
    // The model: every member of a class maps to one member chosen for the class, preferring
    // members of `keep`, then constants, then if-then-else terms, then the root.
    virtual void build_model(const hsh::HashSet<Term_ const*>& keep) = 0;
    // The members of the class whose root is `root` when the model was built; null when
    // `root` was no root.
    virtual const std::vector<Term_ const*>* get_model_congruence_class(
        Term_ const* root) const = 0;
    // The representative of t's class, or t itself when the solver does not know t.
    virtual Term_ const* get_representative(Term_ const* t) = 0;
    // Appends the members of t's class to out (nothing when the solver does not know t).
    virtual void get_congruence_class(Term_ const* t, std::vector<Term_ const*>& out) = 0;
};

}  // namespace tarn
