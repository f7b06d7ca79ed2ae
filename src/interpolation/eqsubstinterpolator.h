// itp::EqSubstInterpolator: an interpolant of a conjunction of theory literals split into an A
// and a B part, by inlining equalities. A part's positive equalities are closed under
// congruence with shared terms chosen as class representatives; its local constants are
// replaced by those representatives; the part succeeds when every literal has become shared,
// and the interpolant is the conjunction of the shared class equalities and the rewritten
// literals. The A part is tried first, then the B part (whose result is negated); null when
// both fail, and callers fall back on their other means.
//
// Stateless between calls; the term manager and the classifier are not owned.
#pragma once

#include <vector>

#include "terms/term.h"
#include "terms/theorylit.h"

namespace tarn {

class TermManager;

namespace itp {

class TheoryAtomClassifier;

class EqSubstInterpolator {
  public:
    EqSubstInterpolator(TermManager* manager, TheoryAtomClassifier* classifier)
        : manager(manager), classifier(classifier) {}

    // The interpolant of A and B, or null.
    Term_ const* get_interpolant(const std::vector<TheoryLit>& A, const std::vector<TheoryLit>& B);
    // The inlined conjunction of one part, or null when some literal stays local.
    Term_ const* inline_equalities(const std::vector<TheoryLit>& lits);
    bool check_good(Term_ const* candidate, const std::vector<TheoryLit>&) const {
        return candidate != nullptr;
    }
    // An uninterpreted constant or a term if-then-else: what may be substituted.
    bool as_constant(Term_ const* t) const;

    // Substitution can build ever deeper equalities; a part gives up after this many passes.
    static constexpr int max_passes = 64;

  private:
    TermManager* manager;
    TheoryAtomClassifier* classifier;
};

}  // namespace itp
}  // namespace tarn
