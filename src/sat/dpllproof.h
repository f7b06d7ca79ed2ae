// The Boolean layer of resolution proofs, built by the SAT engine with proof logging on.
//
//   ClauseHyp            leaf: an input clause, which proves itself
//     AssumptionHyp      leaf: the unit clause of an assumption or backtrack-point literal
//     AllSatNewClause    leaf: a clause handed over by an all-SAT hook (tarn::proof)
//   TheoryLemma          leaf of this layer: a theory clause with the theory's proof of it
//   TheoryProof          a theory's proof of one conflict, implication or lemma, naming the
//                        solver (null for the cardinality checker); theories may extend it
//   BooleanResolutionChain   start, resolved in turn with the premise of every step
//
// A step's pivot is the literal as it occurs in the clause its proof proves; its complement
// occurs in the clause accumulated so far, and resolving removes both. The engine's refutation
// root proves the empty clause. Every node owns one reference on each clause block and proof
// node it points to (the reference protocol of proof::Proof); constructors and `add_to_chain`
// adopt the references handed to them.
#pragma once

#include <vector>

#include "sat/dpllclause.h"
#include "sat/proof.h"

namespace tarn {

class TheorySolver;

namespace dpll {
namespace proof {

class ClauseHyp : public tarn::proof::Proof {
  public:
    // Adopts one reference on `clause`, raised by the caller; null allowed.
    explicit ClauseHyp(Clause* clause) : clause(clause) {}
    ~ClauseHyp() override;

    Clause* get_clause() const { return clause; }

  private:
    Clause* clause;
};

class AssumptionHyp : public ClauseHyp {
  public:
    using ClauseHyp::ClauseHyp;
};

class TheoryProof : public tarn::proof::Proof {
  public:
    // Adopts the reference on `proof` (null allowed) that the solver handed over.
    TheoryProof(TheorySolver* solver, tarn::proof::Proof* proof) : solver(solver), proof(proof) {}
    ~TheoryProof() override;

    TheorySolver* get_solver() const { return solver; }
    tarn::proof::Proof* get_proof() const { return proof; }

  private:
    TheorySolver* solver;
    tarn::proof::Proof* proof;
};

class TheoryLemma : public tarn::proof::Proof {
  public:
    // Adopts one reference on `clause` and the caller's reference on `theory_proof`; either may
    // be null.
    TheoryLemma(Clause* clause, TheoryProof* theory_proof)
        : clause(clause), theory_proof(theory_proof) {}
    ~TheoryLemma() override;

    Clause* get_clause() const { return clause; }
    TheoryProof* get_theory_proof() const { return theory_proof; }

  private:
    Clause* clause;
    TheoryProof* theory_proof;
};

class BooleanResolutionChain : public tarn::proof::Proof {
  public:
    struct Step {
        Lit pivot;
        tarn::proof::Proof* proof;
    };

    // Adopts one reference on `start`.
    explicit BooleanResolutionChain(tarn::proof::Proof* start) : start(start) {}
    ~BooleanResolutionChain() override;

    // Appends a step; adopts one reference on `proof`. Only the sole owner may grow a chain.
    void add_to_chain(Lit pivot, tarn::proof::Proof* proof) { steps.push_back(Step{pivot, proof}); }

    tarn::proof::Proof* get_start() const { return start; }
    const std::vector<Step>& get_steps() const { return steps; }

  private:
    tarn::proof::Proof* start;
    std::vector<Step> steps;
};

// Replays the proof below `root`: stores into `out` the clause it derives (ascending literals,
// no duplicates) and returns true; returns false with `out` empty when a node is null or of a
// kind this layer does not know, a leaf has no clause, a step's pivot is missing from its
// premise or its complement from the clause derived so far, or the graph has a cycle. Leaves
// are trusted. Shared nodes are derived once; no recursion.
bool derive_clause(const tarn::proof::Proof* root, std::vector<Lit>& out);

}  // namespace proof
}  // namespace dpll

namespace proof {

class AllSatNewClause : public dpll::proof::ClauseHyp {
  public:
    using dpll::proof::ClauseHyp::ClauseHyp;
};

}  // namespace proof
}  // namespace tarn
