// Proof nodes of the integer layer over the simplex. A branch-and-bound lemma is valid over
// the integers alone (no theory reasoning behind it), so its node holds only its literals;
// the theory solver and inner proof of the base stay null.
#pragma once

#include "sat/dpllproof.h"
#include "theory/theorysolver.h"

namespace tarn {
namespace laz {

// The lemma (t <= k) or (k + 1 <= t); `third` is tlit_Undef for a two-literal clause.
class LaZBBLemma : public dpll::proof::TheoryProof {
  public:
    LaZBBLemma(TheoryLit first, TheoryLit second, TheoryLit third)
        : dpll::proof::TheoryProof(nullptr, nullptr), first(first), second(second), third(third) {}
    TheoryLit first;
    TheoryLit second;
    TheoryLit third;
};

}  // namespace laz
}  // namespace tarn
