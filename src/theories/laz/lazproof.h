// Proof nodes of the integer layer over the simplex. A branch-and-bound lemma is valid over
// the integers alone (no theory reasoning behind it), so its node holds only its literals;
// the theory solver and inner proof of the base stay null.
#pragma once

#include <vector>

#include "numbers/numbers.h"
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

// The constraints with these ids are infeasible over the integers (no further justification).
class LaZConflict : public dpll::proof::TheoryProof {
  public:
    explicit LaZConflict(const std::vector<int>& ids)
        : dpll::proof::TheoryProof(nullptr, nullptr), ids(ids) {}
    std::vector<int> ids;
};

// The sum of factors[i] times the integer equation of ids[i] has no integer solution.
class LaZEqSubProof : public dpll::proof::TheoryProof {
  public:
    LaZEqSubProof(const std::vector<int>& ids, const std::vector<QNumber>& factors)
        : dpll::proof::TheoryProof(nullptr, nullptr), ids(ids), factors(factors) {}
    std::vector<int> ids;
    std::vector<QNumber> factors;
};

}  // namespace laz
}  // namespace tarn
