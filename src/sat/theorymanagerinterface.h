// The theory side as the SAT engine sees it: the narrow set of operations `DpllSolver` calls on
// the theory manager during search. `TheoryManager` implements it; unit tests implement it
// with small mock theories. The engine holds a non-owning pointer (null when no theory is
// attached: the DIMACS front end, inner engines) and never calls it re-entrantly.
//
// Literals are engine literals (2 x variable + sign). Every literal the theory hands back
// (conflicts, explanations) must be true under the engine's current assignment; an implied
// literal must be unassigned when it is returned.
#pragma once

#include <cstdint>
#include <vector>

#include "sat/dpllclause.h"

namespace tarn {

class ExternalProof;
class ProofManager;
class Term_;

namespace dpll {

namespace proof {
class TheoryProof;
}

class TheoryManagerInterface {
  public:
    // What the theory manager's per-variable bit set of purely Boolean atoms says of a
    // variable: outside the set, inside with the bit set (no theory owns it), or inside with
    // the bit clear (a theory atom, handed to the theories).
    enum class AtomKind { Outside, Boolean, Theory };

    virtual ~TheoryManagerInterface() = default;

    virtual AtomKind atom_kind(int var) const = 0;

    // The engine made variable `var` for `atom` (called once per new proxy).
    virtual void tell_atom(const Term_* atom, int var) = 0;
    // Someone asked for the variable of `atom` again and got the existing `var`.
    virtual void atom_reused(const Term_* /*atom*/, int /*var*/) {}
    // The engine removes `var` (a pop); variables are retracted newest first.
    virtual void retract_atom(const Term_* atom, int var) = 0;

    virtual void new_decision_level() = 0;
    // Backtracks every solver to `level` and clears a recorded conflict.
    virtual void cancel_until(int level) = 0;
    // Hands an assigned literal to its owning solvers; `filtering` lets the manager skip
    // literals it judges irrelevant. A conflict is read afterwards through `conflict`.
    virtual void do_assume(Lit lit, bool filtering) = 0;

    // Partial (cheap) and final (complete) consistency checks; false on a conflict.
    virtual bool check_approx() = 0;
    virtual bool check_complete() = 0;
    // Whether a solver reported a conflict since the last backtrack.
    virtual bool conflict() = 0;
    // Fills `out` with the conflict: literals jointly inconsistent, all true.
    virtual void get_conflict(std::vector<Lit>& out) = 0;

    // The next implied, unassigned literal, or lit_Undef; each is delivered once.
    virtual Lit get_next_implied() = 0;
    // Antecedents of an implied literal (true literals) into `out`. With `required` false the
    // theory may decline by returning false; with true it must answer.
    virtual bool get_explanation(Lit lit, bool required, std::vector<Lit>& out) = 0;

    virtual bool has_lemmas() = 0;
    // Moves the next lemma into `out`; `*ghost` asks the engine to show the clause to its
    // ghost filter, `*permanent` to keep it as a problem clause. Returns the lemma number
    // (never 0), which the engine hands back to `retract_lemma` and `get_lemma_proof`.
    virtual unsigned get_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) = 0;
    virtual void retract_lemma(unsigned id) = 0;

    // Proofs (one new reference each, owned by the caller); asked only with proof logging.
    virtual proof::TheoryProof* get_conflict_proof() = 0;
    virtual proof::TheoryProof* get_implied_proof(Lit lit) = 0;
    virtual proof::TheoryProof* get_lemma_proof(unsigned id) = 0;
    // The external proof tree's node of a theory proof, built with `pm`; null when the theory
    // side has none. The base has none.
    virtual ExternalProof* get_external_proof(ProofManager* pm, proof::TheoryProof* p) {
        (void)pm;
        (void)p;
        return nullptr;
    }

    // Called on a complete assignment after the final check: a level (>= 0) to backtrack to
    // when new work (interface equalities) was created, or a negative value when it stands.
    virtual int boolean_model_found() = 0;
    // Advances whenever a solver replaces its model by one found anew (without new atoms): a
    // complete check that moved it after a combination round calls for another round.
    virtual std::uint64_t model_epoch() const { return 0; }
    // Builds the theory part of a model (when model generation is on).
    virtual void build_model() = 0;

    virtual void push_backtrack_point() = 0;
    virtual void pop_backtrack_point() = 0;
};

}  // namespace dpll
}  // namespace tarn
