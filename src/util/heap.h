// Indexed binary min-heap of small non-negative ints (variable indices), ordered by `Lt`, with
// a position table giving each element's place in constant time. The SAT engine's branching
// order and the preprocessor's elimination order are instances.
//
// `Lt` usually reads keys through a reference to its owner's array: the owner changes a key
// and then calls `decrease` or `update` for that element. Tie rules are fixed (between
// equivalent children the left one is taken; no element passes an equivalent parent),
// because the engine's decisions depend on them. Invariants: positions[elements[p]] == p;
// positions[e] == NO_IDX for every other e below positions.size; `positions` never shrinks.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "util/memory.h"

namespace tarn {

template <class Lt>
class Heap {
  public:
    static constexpr std::size_t NO_IDX = SIZE_MAX;

    explicit Heap(const Lt& lt) : lt(lt) {}

    std::size_t size() const { return elements.size; }
    bool empty() const { return elements.size == 0; }

    // Element at heap position i (i < size()).
    int operator[](std::size_t i) const { return elements[i]; }

    bool contains(int e) const {
        assert(e >= 0);
        return static_cast<std::size_t>(e) < positions.size && positions.data[e] != NO_IDX;
    }

    // e must not be in the heap.
    void insert(int e) {
        assert(e >= 0 && !contains(e));
        std::size_t ue = static_cast<std::size_t>(e);
        if (ue >= positions.size) positions.resize(ue + 1, NO_IDX);
        positions.data[ue] = elements.size;
        elements.push_back(e);
        percolate_up(positions.data[ue]);
    }

    // e moved towards the root in Lt's order; e must be in the heap.
    void decrease(int e) {
        assert(contains(e));
        percolate_up(positions.data[e]);
    }

    // Inserts e if absent, else restores its place in both directions.
    void update(int e) {
        if (!contains(e)) {
            insert(e);
            return;
        }
        percolate_up(positions.data[e]);
        percolate_down(positions.data[e]);
    }

    // e must be in the heap.
    void remove(int e) {
        assert(contains(e));
        const std::size_t i = positions.data[e];
        positions.data[e] = NO_IDX;
        const int last = elements.data[--elements.size];
        if (i == elements.size) return;
        elements.data[i] = last;
        positions.data[last] = i;
        percolate_up(i);
        percolate_down(positions.data[last]);
    }

    int remove_min() {
        assert(!empty());
        int x = elements.data[0];
        int last = elements.data[elements.size - 1];
        elements.data[0] = last;
        positions.data[last] = 0;
        positions.data[x] = NO_IDX;
        --elements.size;
        if (elements.size > 1) percolate_down(0);
        return x;
    }

    // Keeps the elements satisfying pred (in their relative order) and re-heapifies when
    // something was dropped.
    template <class Pred>
    void filter(Pred pred) {
        std::size_t j = 0;
        const std::size_t n = elements.size;
        for (std::size_t i = 0; i < n; ++i) {
            int e = elements.data[i];
            if (pred(e)) {
                elements.data[j] = e;
                positions.data[e] = j;
                ++j;
            } else {
                positions.data[e] = NO_IDX;
            }
        }
        if (j == n) return;
        elements.size = j;
        for (std::size_t p = j / 2; p-- > 0;) percolate_down(p);
    }

    // Storage and the length of `positions` stay.
    void clear() {
        for (std::size_t i = 0; i < elements.size; ++i) positions.data[elements.data[i]] = NO_IDX;
        elements.size = 0;
    }

    void percolate_up(std::size_t i) {
        int x = elements.data[i];
        while (i > 0) {
            std::size_t parent = (i - 1) / 2;
            int p = elements.data[parent];
            if (!lt(x, p)) break;
            elements.data[i] = p;
            positions.data[p] = i;
            i = parent;
        }
        elements.data[i] = x;
        positions.data[x] = i;
    }

    void percolate_down(std::size_t i) {
        int x = elements.data[i];
        const std::size_t n = elements.size;
        while (2 * i + 1 < n) {
            std::size_t c = 2 * i + 1;
            if (c + 1 < n && lt(elements.data[c + 1], elements.data[c])) ++c;
            int ce = elements.data[c];
            if (!lt(ce, x)) break;
            elements.data[i] = ce;
            positions.data[ce] = i;
            i = c;
        }
        elements.data[i] = x;
        positions.data[x] = i;
    }

  private:
    Lt lt;
    ReallocVector<int> elements;
    ReallocVector<std::size_t> positions;
};

}  // namespace tarn
