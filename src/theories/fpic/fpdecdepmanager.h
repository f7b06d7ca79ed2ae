// `fp::FpDecDepManager`: the order in which the interval search decides on floating-point
// variables. An equality x = t (x a variable, t not) defines x by the variables of t; the
// variables no equality defines are decided first, then the defined ones, each group sorted so
// that a variable comes before those whose active definitions mention it. Owned by the solver
// for its whole life; atoms are told once and definitions only accumulate.
#pragma once

#include <cstddef>
#include <vector>

#include "terms/term.h"
#include "terms/termvisitor.h"
#include "terms/theorylit.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

namespace fp {

class FpDecDepManager {
  public:
    using VarSet = hsh::HashSet<Term_ const*>;
    using DefMap = hsh::HashMap<TheoryLit, VarSet>;

    explicit FpDecDepManager(TermManager* mgr);
    FpDecDepManager(const FpDecDepManager&) = delete;
    FpDecDepManager& operator=(const FpDecDepManager&) = delete;

    void tell_atom(Term_ const* atom);
    // Whether an active definition of x itself mentions y.
    bool depends_on(Term_ const* x, Term_ const* y) const;
    // The variables of every active definition of x (out emptied first).
    void get_dependencies(Term_ const* x, VarSet& out) const;
    // Rebuilds the order: undefined variables, then defined ones, each part sorted.
    void compute_order();

    struct Order_lt {
        const FpDecDepManager* m;
        bool operator()(Term_ const* a, Term_ const* b) const;
    };

    TermManager* mgr;
    hsh::HashMap<Term_ const*, DefMap> dependencies;
    hsh::HashSet<TheoryLit> active_lits;
    VarSet variables;
    std::vector<Term_ const*> order;
    std::size_t first_dependent = 0;

  private:
    // Adds the floating-point variables of a term to a target set, not descending into them.
    struct TermDepCallback {
        FpDecDepManager* m;
        VarSet* target = nullptr;
        int visit(Term_ const* t, bool pre);
    };
    void collect_vars(Term_ const* t, VarSet& target);
    bool is_var(Term_ const* t) const;

    TermDepCallback callback{this};
    TermVisitor<TermDepCallback> walker{&callback, true};
};

}  // namespace fp
}  // namespace tarn
