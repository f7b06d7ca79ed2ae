#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "util/memory.h"
#include "util/mempool.h"

namespace tarn {
namespace {

TEST(ReallocVector, AppendGrowsByHalf) {
    ReallocVector<int> v;
    EXPECT_EQ(nullptr, v.data);
    std::vector<std::size_t> caps;
    for (int i = 0; i < 13; ++i) {
        v.push_back(i);
        caps.push_back(v.capacity);
    }
    EXPECT_EQ((std::vector<std::size_t>{2, 2, 3, 5, 5, 8, 8, 8, 12, 12, 12, 12, 18}), caps);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(i, v[i]);
}

TEST(ReallocVector, AppendOfOwnElementSurvivesGrowth) {
    ReallocVector<long> v;
    v.push_back(7);
    v.push_back(8);
    ASSERT_EQ(v.size, v.capacity);
    v.push_back(v[0]);
    EXPECT_EQ(7, v[2]);
}

TEST(ReallocVector, CopyTakesSizeNotCapacity) {
    struct Case {
        std::size_t n, copy_capacity;
    };
    for (Case c : {Case{0, 0}, Case{1, 2}, Case{2, 2}, Case{10, 10}}) {
        ReallocVector<int> v;
        for (std::size_t i = 0; i < c.n; ++i) v.push_back(static_cast<int>(i) * 3);
        ReallocVector<int> w(v);
        EXPECT_EQ(c.copy_capacity, w.capacity) << c.n;
        ASSERT_EQ(c.n, w.size);
        if (c.n == 0) {
            EXPECT_EQ(nullptr, w.data);
        }
        for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(v[i], w[i]);
    }
}

TEST(ReallocVector, ResizeGrowsAndZeroes) {
    ReallocVector<unsigned> v;
    v.resize(1);
    EXPECT_EQ(2u, v.capacity);
    EXPECT_EQ(0u, v[0]);

    ReallocVector<unsigned> x;
    x.resize(4);
    ASSERT_EQ(4u, x.capacity);
    x[3] = 9;
    x.resize(9);  // 4 -> 6 -> 9
    EXPECT_EQ(9u, x.capacity);
    EXPECT_EQ(9u, x[3]);
    for (std::size_t i = 4; i < 9; ++i) EXPECT_EQ(0u, x[i]);
    x.resize(2);
    EXPECT_EQ(2u, x.size);
    EXPECT_EQ(9u, x.capacity);
    x.resize(5);  // within capacity: stale values are zeroed again
    EXPECT_EQ(0u, x[3]);
}

TEST(Xmalloc, ZeroBytesGivesDistinctBlocks) {
    char* a = xmalloc<char>(0);
    char* b = xmalloc<char>(0);
    EXPECT_NE(nullptr, a);
    EXPECT_NE(a, b);
    std::free(a);
    std::free(b);
    EXPECT_THROW(xmalloc<long>(static_cast<std::size_t>(-1) / 4), std::bad_alloc);
    int* p = xrealloc<int>(nullptr, 3);
    EXPECT_THROW(xrealloc<int>(p, static_cast<std::size_t>(-1) / 2), std::bad_alloc);
    std::free(p);
}

TEST(MemoryPool, ChunksDoubleUpToCap) {
    MemoryPool<24> pool(16, 2.0f, 8192);
    EXPECT_EQ(0u, pool.num_chunks());
    // Chunk k (from 1) is taken by cell number 16 * (2^k - 1) + 1 until the cap.
    std::size_t cells = 0, expected_chunks = 0, next = 16, boundary = 0;
    std::set<void*> seen;
    while (cells < 40000) {
        if (cells == boundary) {
            ++expected_chunks;
            boundary += next;
            next = next * 2 > 8192 ? 8192 : next * 2;
        }
        void* c = pool.alloc();
        ASSERT_TRUE(seen.insert(c).second);
        ++cells;
        ASSERT_EQ(expected_chunks, pool.num_chunks()) << cells;
        ASSERT_EQ(next, pool.next_chunk_cells());
    }
    EXPECT_EQ(8192u, pool.next_chunk_cells());
}

TEST(MemoryPool, FreedCellsAreReusedLastFirst) {
    MemoryPool<16> pool(16, 2.0f, 8192);
    void* a = pool.alloc();
    void* b = pool.alloc();
    pool.free(a);
    pool.free(b);
    EXPECT_EQ(b, pool.alloc());
    EXPECT_EQ(a, pool.alloc());
    EXPECT_EQ(1u, pool.num_chunks());

    // A fixed-size pool: the 16385th live cell takes a second chunk of the same size.
    MemoryPool<32> big(16384, 1.0f, 0);
    for (int i = 0; i < 16384; ++i) big.alloc();
    EXPECT_EQ(1u, big.num_chunks());
    big.alloc();
    EXPECT_EQ(2u, big.num_chunks());
    EXPECT_EQ(16384u, big.next_chunk_cells());
}

// Only chunks whose every cell is free go; the cells of the others stay allocatable, each
// exactly once, and live cells keep their contents. Over doubling and fixed chunk sizes.
TEST(MemoryPool, ReleasesOnlyWhollyFreeChunks) {
    struct Shape {
        std::size_t first;
        float growth;
        std::size_t cap;
    };
    for (const Shape& sh : {Shape{16, 2.0f, 64}, Shape{32, 1.0f, 0}}) {
        MemoryPool<16> pool(sh.first, sh.growth, sh.cap);
        std::vector<std::uintptr_t*> cells;
        for (int i = 0; i < 400; ++i) {
            cells.push_back(static_cast<std::uintptr_t*>(pool.alloc()));
            cells.back()[1] = static_cast<std::uintptr_t>(i);
        }
        const std::size_t chunks = pool.num_chunks();
        // Free all but every 100th cell: the chunks holding a kept cell must stay.
        std::set<void*> freed;
        for (int i = 0; i < 400; ++i) {
            if (i % 100 == 0) continue;
            pool.free(cells[i]);
            freed.insert(cells[i]);
        }
        pool.release_free_chunks();
        EXPECT_LT(pool.num_chunks(), chunks);
        EXPECT_GE(pool.num_chunks(), 4u);
        for (int i = 0; i < 400; i += 100) EXPECT_EQ(static_cast<std::uintptr_t>(i), cells[i][1]);
        // The free cells left are distinct and were free; a new chunk comes only after them.
        const std::size_t kept = pool.num_chunks();
        std::set<void*> again;
        while (pool.num_chunks() == kept) {
            void* c = pool.alloc();
            if (pool.num_chunks() != kept) break;
            ASSERT_TRUE(again.insert(c).second);
            ASSERT_TRUE(freed.count(c) == 1);
        }
        // Nothing free at all: nothing to release.
        MemoryPool<16> empty(sh.first, sh.growth, sh.cap);
        empty.release_free_chunks();
        EXPECT_EQ(0u, empty.num_chunks());
    }
}

struct Counted {
    static int live;
    static bool fail;
    int v;
    Counted() : v(-1) { ++live; }
    explicit Counted(int v) : v(v) {
        if (fail) throw std::runtime_error("no");
        ++live;
    }
    ~Counted() { --live; }
};
int Counted::live = 0;
bool Counted::fail = false;

TEST(ObjectPool, ConstructsDestroysAndRecoversFromThrow) {
    // The pool does not destroy what it still holds: a repeated run starts from zero again.
    Counted::live = 0;
    ObjectPool<Counted> pool(4, 2.0f, 0);
    Counted* a = pool.alloc();
    EXPECT_EQ(-1, a->v);
    Counted* b = pool.alloc(5);
    EXPECT_EQ(5, b->v);
    EXPECT_EQ(2, Counted::live);
    pool.free(b);
    EXPECT_EQ(1, Counted::live);

    Counted::fail = true;
    EXPECT_THROW(pool.alloc(1), std::runtime_error);
    Counted::fail = false;
    // The cell of the failed construction went back: it is b's cell, taken again.
    EXPECT_EQ(b, pool.alloc(6));
    pool.free(a);
    EXPECT_EQ(1, Counted::live);
}

}  // namespace
}  // namespace tarn
