// `CardinalityHook`: what the theory manager asks of the checker that makes the EUF classes
// fit finite sorts: a check on a total assignment, the lemmas it queues and the forwarded
// backtracking. The solver factory creates the checker; the manager owns it and deletes it
// through this interface. `TermValuation` is the manager's answer, during one check, to
// which terms another theory solver values.
#pragma once

#include <vector>

#include "theory/theorysolver.h"

namespace tarn {

class Logger;

class TermValuation {
  public:
    enum Kind {
        // No solver but EUF gives the term a value: its class must fit the sort by lemmas.
        FREE,
        // A solver values the term, and interface equalities keep its EUF class apart from
        // every class it must differ from.
        SHARED,
        // A solver values the term and nothing in the EUF group looks at it: EUF's class of it
        // constrains nothing.
        OWNED
    };
    virtual ~TermValuation() = default;
    virtual Kind classify(Term_ const* t) = 0;
};

class CardinalityHook {
  public:
    virtual ~CardinalityHook() = default;

    // Uses `l` (not owned) from now on.
    virtual void set_logger(Logger* l) = 0;
    // With models on, the checker also decides what a model could otherwise only choose over
    // small finite sorts (see CardinalityChecker). Read at each check.
    virtual void set_decide_values(bool on) = 0;
    // True when this call queued lemmas. `values` (null: every term is FREE) is used only
    // during the call.
    virtual bool check(TermValuation* values) = 0;
    virtual bool has_lemmas() const = 0;
    // Moves the oldest queued clause into out.
    virtual TheorySolver::LemmaInfo get_lemma(std::vector<TheoryLit>& out) = 0;
    // The oldest queued lemma proof, null with proofs off (one reference for the caller).
    virtual proof::Proof* get_lemma_proof(void* handle) = 0;
    virtual void retract_lemma(void* handle) = 0;

    virtual void push_backtrack_point() = 0;
    virtual void pop_backtrack_point() = 0;

    // The partial interpolant of one of its lemma proofs; throws "interpolation not supported
    // for cardinality constraints" for a proof it cannot interpolate.
    virtual Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) = 0;
};

}  // namespace tarn
