// TheoryEqPropagator: passes equalities that one theory solver deduces to every other
// subscribed solver (`TheorySolver::assume(TheoryEq*)`), without going through the SAT engine.
// The theory manager owns it, subscribes the enabled solvers in solver order, and holds it
// around backtracking, so equalities deduced while solvers are still backtracking reach the
// receivers only after all of them have.
//
// Delivery order is propagation order: while held, or while anything is queued, equalities
// are queued as copies (owned by the propagator) and delivered by `flush`. A receiver's
// conflict is reported only through the result; the propagator keeps no conflict state.
//
// `proof::TheoryCombinationChain`: the proof a receiver gives of a conflict or explanation
// that used exchanged equalities: its own theory proof (the start) and, per equality used,
// the equality with the deducing solver's theory proof of it.
#pragma once

#include <utility>
#include <vector>

#include "sat/proof.h"

namespace tarn {

class TheoryEq;
class TheorySolver;

namespace dpll {
namespace proof {
class TheoryProof;
}
}  // namespace dpll

namespace proof {

class TheoryCombinationChain : public Proof {
  public:
    struct Step {
        TheoryEq* eq;
        dpll::proof::TheoryProof* proof;
    };

    // Adopts the caller's reference on `start` (null allowed).
    explicit TheoryCombinationChain(dpll::proof::TheoryProof* start) : start(start) {}
    // Releases the start, then per step disposes of the equality and releases the proof (nulls
    // are skipped).
    ~TheoryCombinationChain() override;

    // Appends a step, adopting the equality (a copy disposed of with `destroy`) and the
    // reference on its proof.
    void add_to_chain(TheoryEq* eq, dpll::proof::TheoryProof* proof) {
        steps.push_back(Step{eq, proof});
    }

    dpll::proof::TheoryProof* get_start() const { return start; }
    const std::vector<Step>& get_steps() const { return steps; }

  private:
    dpll::proof::TheoryProof* start;
    std::vector<Step> steps;
};

}  // namespace proof

class TheoryEqPropagator {
  public:
    TheoryEqPropagator() = default;
    TheoryEqPropagator(const TheoryEqPropagator&) = delete;
    TheoryEqPropagator& operator=(const TheoryEqPropagator&) = delete;
    // Disposes of every equality still queued.
    ~TheoryEqPropagator();

    // Appends a receiver (no duplicate check).
    void subscribe(TheorySolver* s);
    // Removes the first occurrence of s, keeping the others' order; nothing when absent.
    void unsubscribe(TheorySolver* s);

    // Queue from now on instead of delivering.
    void hold();
    // Ends a hold and delivers the queue, including equalities queued while it runs, each to
    // every subscriber but its sender. True when no receiver answered false.
    bool flush();
    // Delivers `eq` (valid only during the call) to every subscriber but the sender, stopping
    // at the first that answers false; or queues a copy while held or while the queue is not
    // empty. False: a receiver is now in conflict.
    bool propagate(TheorySolver* sender, TheoryEq* eq);

    const std::vector<TheorySolver*>& get_subscribers() const { return subscribers; }
    bool is_held() const { return held; }
    std::size_t num_pending() const { return pending.size(); }

  private:
    std::vector<TheorySolver*> subscribers;
    std::vector<std::pair<TheorySolver*, TheoryEq*>> pending;
    bool held = false;
};

}  // namespace tarn
