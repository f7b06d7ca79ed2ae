// `proof::ProofLitSet`: a small set of SAT literals attached to proof nodes while a proof is
// analysed (proof compression, interpolation's local-proof builder).
//
// Sets are copied far more often than changed, so a set is one pointer to a shared,
// reference-counted representation, copied only when a holder changes it (copy on write): a
// representation shared by more than one set is never modified. A null pointer is a valid empty
// set. The literals are kept strictly ascending by code (2 x variable + sign), so a variable's
// positive literal is directly followed by its negative one when both are present. Copies,
// assignments and swaps are constant time and allocate nothing. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sat/dpllclause.h"

namespace tarn {
namespace proof {

class ProofLitSet {
  public:
    typedef dpll::Lit Lit;

    struct Repr {
        std::vector<Lit> lits;
        std::uint64_t refcount;
    };

    ProofLitSet() = default;
    ProofLitSet(const ProofLitSet& o) : repr(o.repr) {
        if (repr) ++repr->refcount;
    }
    ProofLitSet(ProofLitSet&& o) noexcept : repr(o.repr) { o.repr = nullptr; }
    ProofLitSet& operator=(const ProofLitSet& o);
    ~ProofLitSet() { drop(); }

    bool empty() const { return !repr || repr->lits.empty(); }
    std::size_t size() const { return repr ? repr->lits.size() : 0; }
    bool find(Lit l) const {
        std::size_t pos;
        return do_find(l, pos);
    }
    // Adds l at its place; nothing (and no copy) when it is present.
    void insert(Lit l);
    // Union. An empty set simply shares the other's representation.
    void insert(const ProofLitSet& other);
    void erase(Lit l);
    // Drops every literal; the private storage stays.
    void clear();
    // Exchanges the two representations: how a set moves from one holder to another.
    void swap(ProofLitSet& other) {
        Repr* t = repr;
        repr = other.repr;
        other.repr = t;
    }
    // Keeps the literals that are in `other` or equal to `keep`. Always makes the representation
    // private, even when nothing changes.
    void intersect(const ProofLitSet& other, Lit keep);

    // Makes the representation private; true when it changed (a new one was made or copied).
    bool detach_repr();
    // Binary search: stores the first position whose literal is not below l (the end when
    // none) and returns whether that literal is l; false without a representation.
    bool do_find(Lit l, std::size_t& pos) const;

    // The literals, ascending.
    const Lit* begin() const { return repr ? repr->lits.data() : nullptr; }
    const Lit* end() const { return repr ? repr->lits.data() + repr->lits.size() : nullptr; }
    // Whether both sets use one representation (or are both without one).
    bool shares_with(const ProofLitSet& o) const { return repr == o.repr; }

  private:
    void drop();

    Repr* repr = nullptr;
};

}  // namespace proof
}  // namespace tarn
