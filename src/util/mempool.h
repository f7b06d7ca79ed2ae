// Pools of fixed-size cells carved out of large chunks: `MemoryPool` hands out raw cells,
// `ObjectPool` constructed objects of one type. Hash-table nodes, the logger's section names,
// term nodes and pooled number representations live in them.
//
// A chunk is one malloc'ed block: a link word to the previously allocated chunk, then the
// cells back to back. Chunk sizes start at `first_chunk_cells` and are multiplied by `growth`
// (single precision, truncated) after each chunk, capped at `max_chunk_cells` (0: no cap).
// Freed cells go on a LIFO free list and are reused before a new chunk is made; memory goes
// back to the system when the pool is destroyed, or for chunks wholly free when asked
// (`release_free_chunks`). The destructor does not visit cells
// still in use: owners destroy their live objects first.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace tarn {

namespace detail {

constexpr std::size_t round_up(std::size_t n, std::size_t align) {
    return (n + align - 1) / align * align;
}

// The pool proper; `Stride` is the distance between cells, `Align` their alignment.
template <std::size_t Stride, std::size_t Align>
class CellPool {
    static_assert(Stride >= sizeof(void*) && Stride % Align == 0, "bad cell layout");
    static_assert(Align <= alignof(std::max_align_t), "cells cannot be over-aligned");
    // The link to the previous chunk, then the chunk's cell count.
    static constexpr std::size_t header = round_up(2 * sizeof(void*), Align);

  public:
    CellPool(std::size_t first_chunk_cells, float growth, std::size_t max_chunk_cells)
        : chunk_cells(first_chunk_cells), growth(growth), max_chunk_cells(max_chunk_cells) {
        assert(first_chunk_cells > 0 && growth >= 1.0f);
    }

    CellPool(const CellPool&) = delete;
    CellPool& operator=(const CellPool&) = delete;

    ~CellPool() {
        while (chunks) {
            void* prev = link(chunks);
            std::free(chunks);
            chunks = prev;
        }
    }

    void swap(CellPool& o) noexcept {
        std::swap(chunk_cells, o.chunk_cells);
        std::swap(growth, o.growth);
        std::swap(max_chunk_cells, o.max_chunk_cells);
        std::swap(chunks, o.chunks);
        std::swap(free_list, o.free_list);
    }

    // A cell of Stride bytes, contents unspecified.
    void* alloc() {
        void* cell = free_list;
        if (!cell) cell = grow_pool();
        free_list = link(cell);
        return cell;
    }

    // The caller has already destroyed what the cell held.
    void free(void* cell) {
        link(cell) = free_list;
        free_list = cell;
    }

    std::size_t next_chunk_cells() const { return chunk_cells; }

    std::size_t num_chunks() const {
        std::size_t n = 0;
        for (void* c = chunks; c; c = link(c)) ++n;
        return n;
    }

    // Gives every chunk whose cells are all free back to the system (after a collection
    // freed many cells); the free cells left are relinked in address order, the highest
    // first. Its scratch is one bit per cell and two words per chunk, allocated before
    // anything changes: on std::bad_alloc the pool is as it was. O(f log c + n) for f free
    // cells, c chunks and n cells.
    void release_free_chunks() {
        if (!free_list) return;
        // The chunks by address, each with its cell count and the index of its first bit.
        std::vector<std::pair<char*, std::size_t>> blocks;
        for (void* c = chunks; c; c = link(c)) {
            blocks.emplace_back(static_cast<char*>(c), cell_count(c));
        }
        std::sort(blocks.begin(), blocks.end());
        std::vector<std::size_t> first_bit(blocks.size() + 1, 0);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            first_bit[i + 1] = first_bit[i] + blocks[i].second;
        }
        std::vector<bool> is_free(first_bit.back(), false);
        for (void* c = free_list; c; c = link(c)) {
            char* cell = static_cast<char*>(c);
            auto it = std::upper_bound(blocks.begin(), blocks.end(),
                                       std::make_pair(cell, static_cast<std::size_t>(-1)));
            std::size_t i = static_cast<std::size_t>(it - blocks.begin()) - 1;
            is_free[first_bit[i] + (cell - blocks[i].first - header) / Stride] = true;
        }
        auto wholly_free = [&](std::size_t i) {
            for (std::size_t b = first_bit[i]; b < first_bit[i + 1]; ++b) {
                if (!is_free[b]) return false;
            }
            return true;
        };
        bool any = false;
        for (std::size_t i = 0; i < blocks.size() && !any; ++i) any = wholly_free(i);
        if (!any) return;
        // Nothing allocates from here on.
        void* list = nullptr;
        void* kept = nullptr;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (wholly_free(i)) {
                std::free(blocks[i].first);
                continue;
            }
            char* cell = blocks[i].first + header;
            for (std::size_t b = first_bit[i]; b < first_bit[i + 1]; ++b, cell += Stride) {
                if (!is_free[b]) continue;
                link(cell) = list;
                list = cell;
            }
            link(blocks[i].first) = kept;
            kept = blocks[i].first;
        }
        free_list = list;
        chunks = kept;
    }

  private:
    static void*& link(void* p) { return *static_cast<void**>(p); }
    static std::size_t& cell_count(void* chunk) {
        return *reinterpret_cast<std::size_t*>(static_cast<char*>(chunk) + sizeof(void*));
    }

    // Allocates the next chunk and threads its cells in address order; the free list is not
    // touched, so `alloc` takes the first cell and leaves the rest as the free list.
    void* grow_pool() {
        std::size_t n = chunk_cells;
        if (n > (static_cast<std::size_t>(-1) - header) / Stride) throw std::bad_alloc();
        char* block = static_cast<char*>(std::malloc(header + n * Stride));
        if (!block) throw std::bad_alloc();
        link(block) = chunks;
        cell_count(block) = n;
        chunks = block;
        std::size_t next = static_cast<std::size_t>(static_cast<float>(n) * growth);
        if (max_chunk_cells != 0 && next > max_chunk_cells) next = max_chunk_cells;
        chunk_cells = next;
        char* first = block + header;
        char* last = first + (n - 1) * Stride;
        for (char* c = first; c != last; c += Stride) link(c) = c + Stride;
        link(last) = nullptr;
        return first;
    }

    std::size_t chunk_cells;
    float growth;
    std::size_t max_chunk_cells;
    void* chunks = nullptr;
    void* free_list = nullptr;
};

}  // namespace detail

// Cells of N bytes (at least one pointer). The bool parameter is kept for the one variant
// the system uses (false).
template <std::size_t N, bool = false>
class MemoryPool
    : public detail::CellPool<
          detail::round_up(N < sizeof(void*) ? sizeof(void*) : N, alignof(void*)), alignof(void*)> {
    using Base =
        detail::CellPool<detail::round_up(N < sizeof(void*) ? sizeof(void*) : N, alignof(void*)),
                         alignof(void*)>;

  public:
    MemoryPool(std::size_t first_chunk_cells, float growth, std::size_t max_chunk_cells)
        : Base(first_chunk_cells, growth, max_chunk_cells) {}
};

// Cells holding constructed T. Objects still alive when the pool dies are not destroyed.
template <class T, bool = false>
class ObjectPool {
    static constexpr std::size_t align = alignof(T) < alignof(void*) ? alignof(void*) : alignof(T);
    static constexpr std::size_t stride =
        detail::round_up(sizeof(T) < sizeof(void*) ? sizeof(void*) : sizeof(T), align);

  public:
    ObjectPool(std::size_t first_chunk_cells, float growth, std::size_t max_chunk_cells)
        : pool(first_chunk_cells, growth, max_chunk_cells) {}

    // A new T built from args (value-initialised when there are none).
    template <class... Args>
    T* alloc(Args&&... args) {
        void* cell = pool.alloc();
        try {
            return ::new (cell) T(std::forward<Args>(args)...);
        } catch (...) {
            pool.free(cell);
            throw;
        }
    }

    void free(T* obj) {
        obj->~T();
        pool.free(obj);
    }

    std::size_t next_chunk_cells() const { return pool.next_chunk_cells(); }
    std::size_t num_chunks() const { return pool.num_chunks(); }

  private:
    detail::CellPool<stride, align> pool;
};

}  // namespace tarn
