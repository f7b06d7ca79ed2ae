/*
 * Keeps the eliminations in one vector in which a null entry marks a backtrack point. Pushes
 * append copies that the stack owns. A pop undoes and destroys from the back down to the newest
 * null, and iterators skip the nulls.
 */
#include "terms/rewritestack.h"

namespace tarn {

RewriteStep::~RewriteStep() = default;

bool RewriteStep::is_active() const { return true; }

RewriteStack::iterator::iterator(std::vector<RewriteStep*>* steps, std::uint64_t index)
    : steps(steps), index(index) {
    adjust();
    set_cur();
}

// For {null, A, null} begin() lands on index 1 and the next increment on 3, which equals end().
void RewriteStack::iterator::adjust() {
    while (index < steps->size() && (*steps)[index] == nullptr) {
        ++index;
    }
}

// At the end cur keeps its old value, so compare with end() before dereferencing.
void RewriteStack::iterator::set_cur() {
    if (index < steps->size()) {
        cur = (*steps)[index];
    }
}

RewriteStack::iterator& RewriteStack::iterator::operator++() {
    ++index;
    adjust();
    set_cur();
    return *this;
}

RewriteStack::iterator RewriteStack::iterator::operator++(int) {
    iterator old(steps, index);
    ++*this;
    return old;
}

RewriteStack::~RewriteStack() {
    for (RewriteStep* s : steps) {
        if (s) {
            s->destroy();
        }
    }
}

void RewriteStack::push_rewrite(const RewriteStep& step) {
    if (paused) return;
    // Room first, so the copy cannot leak when the vector grows; geometric growth keeps a
    // long run of pushes linear.
    if (steps.size() == steps.capacity()) steps.reserve(2 * steps.size() + 16);
    steps.push_back(step.new_copy());
}

// Ignores the pause, so pushes and pops of points stay paired.
void RewriteStack::push_backtrack_point() { steps.push_back(nullptr); }

void RewriteStack::pop_backtrack_point() {
    while (!steps.empty()) {
        RewriteStep* s = steps.back();
        steps.pop_back();
        if (!s) {
            return;
        }
        s->undo();
        s->destroy();
    }
}

}  // namespace tarn
