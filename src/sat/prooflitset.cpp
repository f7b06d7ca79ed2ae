/*
 * Implements the changing operations of a sorted literal set whose storage is shared until
 * written. Each writer obtains private storage, through `detach_repr` or a fresh block, before
 * touching the literals. `do_find` supplies both membership and the insertion index, so
 * single-literal changes keep the order, while union and intersection walk two sorted ranges in
 * step.
 */
#include "sat/prooflitset.h"

#include <algorithm>
#include <iterator>

namespace tarn {
namespace proof {

void ProofLitSet::drop() {
    if (repr && --repr->refcount == 0) delete repr;
    repr = nullptr;
}

ProofLitSet& ProofLitSet::operator=(const ProofLitSet& o) {
    // Also covers self-assignment, where `drop` would null the very pointer read next.
    if (repr == o.repr) return *this;
    drop();
    repr = o.repr;
    if (repr) ++repr->refcount;
    return *this;
}

bool ProofLitSet::detach_repr() {
    if (!repr) {
        repr = new Repr{{}, 1};
        return true;
    }
    if (repr->refcount == 1) return false;
    Repr* copy = new Repr{repr->lits, 1};
    --repr->refcount;
    repr = copy;
    return true;
}

bool ProofLitSet::do_find(Lit l, std::size_t& pos) const {
    if (!repr) {
        pos = 0;
        return false;
    }
    const std::vector<Lit>& v = repr->lits;
    pos = static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), l) - v.begin());
    return pos < v.size() && v[pos] == l;
}

void ProofLitSet::insert(Lit l) {
    std::size_t pos;
    if (do_find(l, pos)) return;
    if (detach_repr()) do_find(l, pos);
    repr->lits.insert(repr->lits.begin() + static_cast<std::ptrdiff_t>(pos), l);
}

void ProofLitSet::insert(const ProofLitSet& other) {
    if (other.empty() || repr == other.repr) return;
    if (empty()) {
        *this = other;
        return;
    }
    detach_repr();
    // Bound only after detaching, which may replace the vector. {2, 5} and {5, 8} merge into {2,
    // 5, 8}.
    const std::vector<Lit>& a = repr->lits;
    const std::vector<Lit>& b = other.repr->lits;
    std::vector<Lit> merged;
    merged.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
    repr->lits.swap(merged);
}

void ProofLitSet::erase(Lit l) {
    std::size_t pos;
    if (!do_find(l, pos)) return;
    if (detach_repr()) do_find(l, pos);
    repr->lits.erase(repr->lits.begin() + static_cast<std::ptrdiff_t>(pos));
}

void ProofLitSet::clear() {
    if (empty()) return;
    // Other holders still need the old literals, so this set leaves them the block.
    if (repr->refcount > 1) {
        --repr->refcount;
        repr = new Repr{{}, 1};
    } else {
        repr->lits.clear();
    }
}

void ProofLitSet::intersect(const ProofLitSet& other, Lit keep) {
    detach_repr();
    std::vector<Lit>& v = repr->lits;
    const Lit* o = other.begin();
    const Lit* const oe = other.end();
    std::size_t j = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Lit l = v[i];
        while (o != oe && *o < l) ++o;
        // Compacts in place, as j never passes i. From {2, 5, 8} with other {2, 8}, a `keep` of 5
        // saves the 5; a `keep` absent from this set is not added.
        if (l == keep || (o != oe && *o == l)) v[j++] = l;
    }
    v.resize(j);
}

}  // namespace proof
}  // namespace tarn
