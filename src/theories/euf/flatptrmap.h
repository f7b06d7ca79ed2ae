// `euf::FlatPtrMap<T>`: a map from 64-bit keys to non-null pointers, for the congruence-closure
// engine's tables that merges and their undoing churn by the million: the signature table
// (the labels of the roots of a node's two children to the node standing for them) and the
// asserted equalities (a pair of node ids to the atom).
//
// An entry is one slot of a flat array: open addressing, linear probing, deletion by backward
// shift (no tombstones, so probe runs stay short however long the table lives), and a
// multiplicative hash (no division). The map is never iterated, so where an entry sits is no
// one's concern. A null pointer marks a free slot.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tarn {
namespace euf {

template <class T>
class FlatPtrMap {
  public:
    FlatPtrMap() { allocate(min_log_capacity); }
    ~FlatPtrMap() { std::free(slots); }
    FlatPtrMap(const FlatPtrMap&) = delete;
    FlatPtrMap& operator=(const FlatPtrMap&) = delete;

    std::size_t size() const { return count; }

    // The pointer stored under key, or null.
    T* find(std::uint64_t key) const {
        for (std::size_t i = home(key);; i = (i + 1) & mask) {
            const Slot& s = slots[i];
            if (!s.value || s.key == key) return s.value;
        }
    }

    // The pointer stored under key; when there is none, stores n (not null) and returns null.
    T* insert_if_absent(std::uint64_t key, T* n) {
        assert(n);
        if (count >= grow_at) grow();
        const std::size_t i = slot_of(key);
        if (slots[i].value) return slots[i].value;
        slots[i] = Slot{key, n};
        ++count;
        return nullptr;
    }

    // Stores n (not null) under key, replacing what was there.
    void assign(std::uint64_t key, T* n) {
        assert(n);
        if (count >= grow_at) grow();
        const std::size_t i = slot_of(key);
        if (!slots[i].value) ++count;
        slots[i] = Slot{key, n};
    }

    // Starts loading the home slot of key: a hint, for callers that know their keys early.
    void prefetch(std::uint64_t key) const { __builtin_prefetch(&slots[home(key)], 1); }

    // Removes the entry of key, if any.
    void erase(std::uint64_t key) {
        for (std::size_t i = home(key);; i = (i + 1) & mask) {
            const Slot& s = slots[i];
            if (!s.value) return;
            if (s.key == key) {
                vacate(i);
                return;
            }
        }
    }

    // Removes the entry of key when it holds n.
    void erase_if(std::uint64_t key, const T* n) {
        for (std::size_t i = home(key);; i = (i + 1) & mask) {
            const Slot& s = slots[i];
            if (!s.value) return;
            if (s.key == key) {
                if (s.value == n) vacate(i);
                return;
            }
        }
    }

  private:
    struct Slot {
        std::uint64_t key;
        T* value;
    };

    static constexpr unsigned min_log_capacity = 8;

    std::size_t home(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
    }

    // The slot holding key, else the empty slot where it would go.
    std::size_t slot_of(std::uint64_t key) const {
        std::size_t i = home(key);
        while (slots[i].value && slots[i].key != key) i = (i + 1) & mask;
        return i;
    }

    // On failure the table is left as it was.
    void allocate(unsigned log_capacity) {
        std::size_t cap = std::size_t(1) << log_capacity;
        void* p = std::calloc(cap, sizeof(Slot));
        if (!p) throw std::bad_alloc();
        slots = static_cast<Slot*>(p);
        mask = cap - 1;
        shift = 64 - log_capacity;
        // At most a quarter full: measured faster than half full on merge-heavy runs, for
        // 32 to 64 bytes an entry.
        grow_at = cap / 4;
    }

    // Empties slot i, then pulls back later members of its probe run that may sit there, so
    // that every entry stays reachable from its home slot without passing a free slot.
    void vacate(std::size_t i) {
        for (std::size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
            const Slot& s = slots[j];
            if (!s.value) break;
            std::size_t k = home(s.key);
            if (((j - k) & mask) >= ((j - i) & mask)) {
                slots[i] = s;
                i = j;
            }
        }
        slots[i].value = nullptr;
        --count;
    }

    __attribute__((noinline)) void grow() {
        Slot* old = slots;
        std::size_t old_cap = mask + 1;
        allocate(static_cast<unsigned>(64 - shift + 1));
        for (std::size_t i = 0; i < old_cap; ++i) {
            if (!old[i].value) continue;
            std::size_t j = home(old[i].key);
            while (slots[j].value) j = (j + 1) & mask;
            slots[j] = old[i];
        }
        std::free(old);
    }

    Slot* slots = nullptr;
    std::size_t mask = 0;
    unsigned shift = 0;
    std::size_t count = 0;
    std::size_t grow_at = 0;
};

}  // namespace euf
}  // namespace tarn
