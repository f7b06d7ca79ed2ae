// The bit-blasters' word pool: released words are reused, and the pool destroys every word it
// made, including words an exception dropped before their owner recorded them.
#include <gtest/gtest.h>

#include "theories/bv/wordpool.h"

namespace tarn {
namespace bv {
namespace {

// A bit that counts the live bits, so that a word whose storage is never destroyed shows.
struct Counted {
    static int live;
    Counted() { ++live; }
    Counted(const Counted&) { ++live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
};
int Counted::live = 0;

TEST(WordPool, EveryWordDiesWithThePool) {
    Counted::live = 0;
    {
        WordPool<Counted> pool;
        auto* held = pool.alloc(5);
        auto* dropped = pool.alloc(7);  // never released, as after an exception
        (void)dropped;
        WordPool<Counted>::Word* temporary;
        {
            PooledWord<Counted> tmp(pool, 3);
            EXPECT_EQ(tmp->size(), 3u);
            temporary = tmp.get();
        }
        EXPECT_EQ(Counted::live, 12);
        // The temporary's word is taken again, not made anew.
        auto* again = pool.alloc(2);
        EXPECT_EQ(again, temporary);
        auto* copy = pool.copy(*held);
        EXPECT_EQ(copy->size(), 5u);
        pool.release(again);
        pool.release(held);
    }
    EXPECT_EQ(Counted::live, 0);
}

}  // namespace
}  // namespace bv
}  // namespace tarn
