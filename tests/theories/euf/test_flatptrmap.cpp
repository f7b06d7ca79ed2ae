// The congruence engine's flat pointer map against std::unordered_map under random operation
// mixes: growth, the backward shift of deletions inside long probe runs, overwrites and
// conditional erases.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

#include "theories/euf/flatptrmap.h"

namespace tarn {
namespace {

// Items are only stored and compared, never read.
struct Item;
Item* fake_node(std::uint32_t i) { return reinterpret_cast<Item*>(std::uintptr_t(i + 1) * 8); }

TEST(EufFlatPtrMap, MatchesAMapUnderRandomOperations) {
    // Keys shaped like signatures (two small labels); few labels make keys repeat and pile up
    // in runs, many make the table grow.
    for (std::uint32_t labels : {6u, 40u, 600u}) {
        std::mt19937_64 rng(labels);
        euf::FlatPtrMap<Item> t;
        std::unordered_map<std::uint64_t, Item*> ref;
        auto random_key = [&] {
            std::uint64_t l = rng() % labels + 1;
            return (l << 32) | (rng() % labels);
        };
        for (int step = 0; step < 200000; ++step) {
            const std::uint64_t k = random_key();
            Item* n = fake_node(static_cast<std::uint32_t>(rng() % 1000));
            // Phases that mostly insert and phases that mostly erase.
            const bool filling = (step / 20000) % 2 == 0;
            switch (rng() % 6) {
                case 0:
                case 1: {
                    auto it = ref.find(k);
                    Item* expected = it == ref.end() ? nullptr : it->second;
                    ASSERT_EQ(t.insert_if_absent(k, n), expected);
                    if (!expected) ref[k] = n;
                    break;
                }
                case 2:
                    t.assign(k, n);
                    ref[k] = n;
                    break;
                case 3:
                case 4:
                    if (filling) {
                        ASSERT_EQ(t.find(k), ref.count(k) ? ref[k] : nullptr);
                    } else {
                        t.erase(k);
                        ref.erase(k);
                    }
                    break;
                default: {
                    // Erase only when the entry holds the node given.
                    auto it = ref.find(k);
                    Item* m = it != ref.end() && rng() % 2 ? it->second : n;
                    t.erase_if(k, m);
                    if (it != ref.end() && it->second == m) ref.erase(it);
                    break;
                }
            }
            ASSERT_EQ(t.size(), ref.size());
        }
        for (const auto& [k, n] : ref) ASSERT_EQ(t.find(k), n);
        for (std::uint64_t l = 1; l <= labels; ++l) {
            for (std::uint64_t r = 0; r < labels && r < 50; ++r) {
                const std::uint64_t k = (l << 32) | r;
                ASSERT_EQ(t.find(k), ref.count(k) ? ref[k] : nullptr);
            }
        }
    }
}

}  // namespace
}  // namespace tarn
