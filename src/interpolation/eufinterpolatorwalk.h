// Helpers shared by the EUF interpolator's source files: the scope of one use of a private
// engine, and the walk over the hypotheses of an equality proof.
#pragma once

#include <vector>

#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"
#include "util/hashmap.h"

namespace tarn {
namespace euf {

// Opens a checkpoint on a private engine and undoes it on every exit.
struct CheckpointGuard {
    explicit CheckpointGuard(Solver* s) : s(s) { s->push_checkpoint(); }
    ~CheckpointGuard() { s->backtrack(1); }
    CheckpointGuard(const CheckpointGuard&) = delete;
    CheckpointGuard& operator=(const CheckpointGuard&) = delete;
    Solver* s;
};

// Calls on_hyp for every hypothesis of an equality proof (each node once, explicit stack);
// a node other than a hypothesis, a transitivity chain or a congruence throws E(message).
template <class E, class F>
void for_each_hyp(EqProof* proof, const char* message, F on_hyp) {
    hsh::HashSet<EqProof*> seen;
    std::vector<EqProof*> stack{proof};
    while (!stack.empty()) {
        EqProof* n = stack.back();
        stack.pop_back();
        if (n && seen.find(n) != seen.end()) continue;
        seen.insert(n);
        if (auto* h = dynamic_cast<EqHyp*>(n)) {
            on_hyp(h);
        } else if (auto* t = dynamic_cast<EqTrans*>(n)) {
            for (EqProof* x : t->get_steps()) stack.push_back(x);
        } else if (auto* c = dynamic_cast<EqCongr*>(n)) {
            for (EqProof* x : c->get_args()) {
                if (x) stack.push_back(x);
            }
        } else {
            throw E(message);
        }
    }
}

}  // namespace euf
}  // namespace tarn
