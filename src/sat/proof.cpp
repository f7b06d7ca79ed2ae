#include "sat/proof.h"

#include <vector>

namespace tarn {
namespace proof {

Proof::~Proof() {}

void release(Proof* p) {
    if (!p || --p->refcount > 0) return;
    // Nodes reaching zero inside a destructor wait here instead of being deleted in place.
    thread_local std::vector<Proof*> queue;
    thread_local bool draining = false;
    if (draining) {
        queue.push_back(p);
        return;
    }
    draining = true;
    delete p;
    while (!queue.empty()) {
        Proof* q = queue.back();
        queue.pop_back();
        delete q;
    }
    if (queue.capacity() > 4096) std::vector<Proof*>().swap(queue);
    draining = false;
}

}  // namespace proof
}  // namespace tarn
