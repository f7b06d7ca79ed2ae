// Proof nodes of the integer layer over the simplex. A branch-and-bound lemma is valid over
// the integers alone (no theory reasoning behind it), so its node holds only its literals;
// the theory solver and inner proof of the base stay null.
#pragma once

#include <vector>

#include "numbers/numbers.h"
#include "sat/dpllproof.h"
#include "theories/la/laproof.h"
#include "theories/la/termmapper.h"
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

// Hypothesis of a tightened constraint: the received equations ids[0..n-2] times their factors,
// added to the integer equation of the source inequality ids[n-1], divided by gcd and rounded
// inward. `var` is an id no LA variable used when the node was made.
class LaZTighteningProof : public la::LaProof {
  public:
    LaZTighteningProof(const std::vector<int>& ids, const std::vector<QNumber>& factors,
                       const QNumber& gcd, int var)
        : ids(ids), factors(factors), gcd(gcd), var(var) {}
    std::vector<int> ids;
    std::vector<QNumber> factors;
    QNumber gcd;
    int var;
};

// Joins the refutations of the two branches of one split of the internal search: left_proof
// refutes the problem with left_term, right_proof with right_term. Holds one reference to each.
class LaZInternalBBProof : public dpll::proof::TheoryProof {
  public:
    LaZInternalBBProof(proof::Proof* left_proof, proof::Proof* right_proof, int left_constraint,
                       int right_constraint, const la::LinearTerm& left_term,
                       const la::LinearTerm& right_term)
        : dpll::proof::TheoryProof(nullptr, nullptr),
          left_proof(left_proof),
          right_proof(right_proof),
          left_constraint(left_constraint),
          right_constraint(right_constraint),
          left_term(left_term),
          right_term(right_term) {}
    ~LaZInternalBBProof() override {
        proof::release(left_proof);
        proof::release(right_proof);
    }
    proof::Proof* left_proof;
    proof::Proof* right_proof;
    int left_constraint;
    int right_constraint;
    la::LinearTerm left_term;
    la::LinearTerm right_term;
};

}  // namespace laz
}  // namespace tarn
