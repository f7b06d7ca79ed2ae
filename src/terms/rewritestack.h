// The record of the terms that preprocessing eliminated from the asserted formulas, so that
// model building can give them values afterwards. Each elimination is a `RewriteStep`
// (implemented by the preprocessing components); the `RewriteStack` owns copies of the steps,
// oldest first, partitioned by backtrack points (null entries) that follow the solver
// context's push and pop. Iteration yields the recorded steps oldest first and never a
// backtrack point.
#pragma once

#include <cstdint>
#include <vector>

#include "terms/termfwd.h"

namespace tarn {

class RewriteStep {
  public:
    virtual ~RewriteStep();
    // Reverts the recording component's bookkeeping of the elimination; may do nothing.
    virtual void undo() = 0;
    // The eliminated term.
    virtual Term_ const* src() const = 0;
    // The term that defines it (may be computed on demand).
    virtual Term_ const* dst() const = 0;
    // A heap copy of this step, released later through destroy().
    virtual RewriteStep* new_copy() const = 0;
    // Releases a copy made by new_copy.
    virtual void destroy() = 0;
    // Whether src() takes its value from an ad-hoc rule of model building rather than from
    // evaluating dst().
    virtual bool is_adhoc() const = 0;
    // Whether the step currently applies.
    virtual bool is_active() const;
};

class RewriteStack {
  public:
    class iterator {
      public:
        // At `index`, moved forward past backtrack points.
        iterator(std::vector<RewriteStep*>* steps, std::uint64_t index);
        RewriteStep* operator*() const { return cur; }
        RewriteStep* operator->() const { return cur; }
        iterator& operator++();
        iterator operator++(int);
        bool operator==(const iterator& o) const { return steps == o.steps && index == o.index; }
        bool operator!=(const iterator& o) const { return !(*this == o); }

      private:
        void adjust();
        void set_cur();

        std::vector<RewriteStep*>* steps;
        std::uint64_t index;
        RewriteStep* cur = nullptr;
    };

    RewriteStack() = default;
    // Destroys every recorded step (without undoing it).
    ~RewriteStack();
    RewriteStack(const RewriteStack&) = delete;
    RewriteStack& operator=(const RewriteStack&) = delete;

    // Records a copy of `step` (step.new_copy()) unless recording is paused; the caller keeps
    // its own object.
    void push_rewrite(const RewriteStep& step);
    // Pauses recording while it lives: terms that are normalized without being asserted (model
    // queries) must leave no steps. A null stack is allowed.
    class Paused {
      public:
        explicit Paused(RewriteStack* s) : s(s), old(s && s->paused) {
            if (s) s->paused = true;
        }
        ~Paused() {
            if (s) s->paused = old;
        }
        Paused(const Paused&) = delete;
        Paused& operator=(const Paused&) = delete;

      private:
        RewriteStack* s;
        bool old;
    };
    void push_backtrack_point();
    // Undoes and destroys the steps above the newest backtrack point, newest first, and
    // removes that point; with no backtrack point, empties the stack the same way.
    void pop_backtrack_point();

    iterator begin() { return iterator(&steps, 0); }
    iterator end() { return iterator(&steps, steps.size()); }

  private:
    std::vector<RewriteStep*> steps;
    bool paused = false;
};

}  // namespace tarn
