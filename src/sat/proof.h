// `proof::Proof`: the reference-counted base of every proof node of the system (the SAT
// engine's resolution layer and every theory's own nodes).
//
// Protocol, binding for every node class: a node is created holding one reference, owned by its
// creator. A node that points to another node owns exactly one reference on it and gives it
// back in its destructor with `proof::release`. Constructors never take a reference themselves:
// whoever hands a node to another node either retains it first or hands over a reference it
// owns. Consumers tell node kinds apart with `dynamic_cast`; the base has no other virtual
// operation than its destructor.
//
// `release` never recurses: a node whose count reaches zero while another node is being freed
// is queued and freed by the outermost call, so a refutation of millions of chained nodes is
// freed with a flat loop. Single-threaded, like the rest of the system.
#pragma once

#include <cstdint>

namespace tarn {
namespace proof {

class Proof {
  public:
    Proof() = default;
    virtual ~Proof();

    Proof(const Proof&) = delete;
    Proof& operator=(const Proof&) = delete;

    // Takes one more reference.
    void retain() { ++refcount; }
    std::int32_t refs() const { return refcount; }

  private:
    friend void release(Proof* p);

    std::int32_t refcount = 1;
};

// Gives back one reference on p (null is ignored); deletes the node at zero, and with it every
// node that only it kept alive, without recursion.
void release(Proof* p);

// Retains p when not null and returns it: the usual form when handing a shared node on.
inline Proof* share(Proof* p) {
    if (p) p->retain();
    return p;
}

}  // namespace proof
}  // namespace tarn
