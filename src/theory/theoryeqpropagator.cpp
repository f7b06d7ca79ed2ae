#include "theory/theoryeqpropagator.h"

#include <algorithm>

#include "sat/dpllproof.h"
#include "theory/theorysolver.h"

namespace tarn {

proof::TheoryCombinationChain::~TheoryCombinationChain() {
    // release() queues what it frees from inside a destructor: deep chains free flat.
    release(start);
    for (Step& s : steps) {
        if (s.eq) s.eq->destroy();
        release(s.proof);
    }
}

TheoryEqPropagator::~TheoryEqPropagator() {
    for (auto& p : pending) {
        if (p.second) p.second->destroy();
    }
}

void TheoryEqPropagator::subscribe(TheorySolver* s) { subscribers.push_back(s); }

void TheoryEqPropagator::unsubscribe(TheorySolver* s) {
    auto it = std::find(subscribers.begin(), subscribers.end(), s);
    if (it != subscribers.end()) subscribers.erase(it);
}

void TheoryEqPropagator::hold() { held = true; }

bool TheoryEqPropagator::flush() {
    held = false;
    if (pending.empty()) return true;
    bool ok = true;
    std::size_t i = 0;
    try {
        // Receivers may queue more behind the entry being delivered: re-read the size.
        for (; i < pending.size(); ++i) {
            const std::pair<TheorySolver*, TheoryEq*> entry = pending[i];
            for (TheorySolver* s : subscribers) {
                if (s != entry.first && !s->assume(entry.second)) ok = false;
            }
            pending[i].second = nullptr;
            entry.second->destroy();
        }
    } catch (...) {
        // The delivered prefix is gone; what is left stays queued for the destructor.
        if (pending[i].second) {
            pending[i].second->destroy();
            pending[i].second = nullptr;
        }
        pending.erase(pending.begin(), pending.begin() + i + 1);
        throw;
    }
    pending.clear();
    return ok;
}

bool TheoryEqPropagator::propagate(TheorySolver* sender, TheoryEq* eq) {
    if (held || !pending.empty()) {
        pending.emplace_back(sender, eq->new_copy());
        return true;
    }
    for (TheorySolver* s : subscribers) {
        if (s != sender && !s->assume(eq)) return false;
    }
    return true;
}

}  // namespace tarn
