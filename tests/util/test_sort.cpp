/*
 * Checks an unstable but deterministic sort, down to the order in which it leaves equivalent
 * elements. Each element carries its starting index as a tag, so the tags after sorting show which
 * exchanges were made. Up to 15 elements are handled by selection sort, larger arrays by
 * partitioning, and a depth limit of 0 forces heap sort. Several expectations pin exact tie orders
 * or comparison counts, so a change to the algorithm can break them even if the keys still come
 * out sorted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "util/sort.h"

namespace tarn {
namespace {

// Elements with a sort key and a tag that tells equivalent elements apart.
struct Item {
    int key;
    int tag;
};

struct KeyLt {
    // A pointer, because the comparator is passed by value and its copies must share one count.
    long* calls;
    bool operator()(const Item& a, const Item& b) const {
        ++*calls;
        return a.key < b.key;
    }
};

std::vector<int> tags(const std::vector<Item>& v) {
    std::vector<int> t;
    for (const Item& i : v) t.push_back(i.tag);
    return t;
}

// Tags each key with its position, so tags() later tells where each element came from.
std::vector<Item> make(const std::vector<int>& keys) {
    std::vector<Item> v;
    for (std::size_t i = 0; i < keys.size(); ++i) v.push_back({keys[i], static_cast<int>(i)});
    return v;
}

TEST(Sort, MatchesReferenceOnRandomInput) {
    std::mt19937 rng(7);
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 70; ++n) sizes.push_back(n);
    for (std::size_t n : {100, 257, 1000, 5000}) sizes.push_back(n);
    for (std::size_t n : sizes) {
        // Range 3 gives many equal keys, range 1000000 mostly distinct ones.
        for (int range : {3, 1000000}) {
            std::vector<int> keys(n);
            for (int& k : keys) k = static_cast<int>(rng() % range);
            std::vector<Item> v = make(keys);
            long calls = 0;
            sortimpl::sort(v.data(), v.size(), KeyLt{&calls});
            std::sort(keys.begin(), keys.end());
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(keys[i], v[i].key) << n;
            std::vector<int> t = tags(v);
            // Sorted, the tags must be exactly 0 to n - 1; a lost or duplicated element would show
            // up here even if the keys looked right.
            std::sort(t.begin(), t.end());
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(static_cast<int>(i), t[i]);
        }
    }
}

TEST(Sort, SmallArraysUseSelectionWithFixedTies) {
    long calls = 0;
    std::vector<Item> none;
    sortimpl::sort(none.data(), 0, KeyLt{&calls});
    std::vector<Item> one = make({4});
    sortimpl::sort(one.data(), 1, KeyLt{&calls});
    // Arrays of zero or one element need no comparison, and for the empty vector data() may be
    // null.
    EXPECT_EQ(0, calls);

    // Two elements: exactly lt(a[1], a[0]).
    struct Pair {
        std::vector<int> keys;
        std::vector<int> tags;
    };
    for (const Pair& p : {Pair{{2, 1}, {1, 0}}, Pair{{1, 2}, {0, 1}}, Pair{{1, 1}, {0, 1}}}) {
        std::vector<Item> v = make(p.keys);
        calls = 0;
        std::vector<std::pair<int, int>> seen;
        auto lt = [&](const Item& a, const Item& b) {
            // Records the argument order as well as the count, since lt(a[1], a[0]) leaves a tied
            // pair alone while the reverse question could not tell a tie from a pair in order.
            seen.push_back({a.tag, b.tag});
            return a.key < b.key;
        };
        sortimpl::sort(v.data(), 2, lt);
        EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}}), seen);
        EXPECT_EQ(p.tags, tags(v));
    }

    // [B1, A, B2] -> [A, B1, B2]; [B1, B2, A] -> [A, B2, B1]: the exchange moves B1.
    std::vector<Item> v = make({5, 1, 5});
    sortimpl::sort(v.data(), 3, KeyLt{&calls});
    EXPECT_EQ((std::vector<int>{1, 0, 2}), tags(v));
    v = make({5, 5, 1});
    sortimpl::sort(v.data(), 3, KeyLt{&calls});
    EXPECT_EQ((std::vector<int>{2, 1, 0}), tags(v));

    // 15 elements stay in the selection sort: at most 105 comparisons.
    v = make({9, 3, 7, 1, 4, 8, 2, 6, 5, 0, 11, 14, 12, 13, 10});
    calls = 0;
    sortimpl::sort(v.data(), v.size(), KeyLt{&calls});
    // Selection sort compares each pair of positions once whatever the input: 14 + 13 + ... + 1 =
    // 105.
    EXPECT_EQ(105, calls);
}

TEST(Sort, EquivalentElementsFollowThePartitionExchanges) {
    long calls = 0;
    // 16 equal keys: one partition step exchanges a[k] and a[15-k]; the halves stay.
    std::vector<Item> v = make(std::vector<int>(16, 0));
    sortimpl::sort(v.data(), v.size(), KeyLt{&calls});
    std::vector<int> expect;
    for (int i = 15; i >= 0; --i) expect.push_back(i);
    EXPECT_EQ(expect, tags(v));

    // 32 equal keys: reversed, then each half of 16 reversed again.
    v = make(std::vector<int>(32, 0));
    sortimpl::sort(v.data(), v.size(), KeyLt{&calls});
    expect.clear();
    // The first partition gives 31 down to 0. Reversing each half of 16 turns 31..16 into 16..31
    // and 15..0 into 0..15.
    for (int i = 16; i < 32; ++i) expect.push_back(i);
    for (int i = 0; i < 16; ++i) expect.push_back(i);
    EXPECT_EQ(expect, tags(v));

    // Sorted distinct input: no element moves.
    std::vector<int> keys(100);
    for (int i = 0; i < 100; ++i) keys[i] = i;
    v = make(keys);
    sortimpl::sort(v.data(), v.size(), KeyLt{&calls});
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i, v[i].tag);
}

TEST(Sort, DepthLimitFallsBackToHeapSort) {
    std::mt19937 rng(3);
    // Sizes start at 16, since smaller arrays belong to the selection sort.
    for (std::size_t n : {16, 17, 31, 64, 301}) {
        std::vector<int> keys(n);
        for (int& k : keys) k = static_cast<int>(rng() % 50);
        std::vector<Item> v = make(keys);
        long calls = 0;
        // Calls the inner routine directly, because sort() picks the depth limit itself.
        sortimpl::do_sort(v.data(), v.size(), KeyLt{&calls}, 0);
        std::sort(keys.begin(), keys.end());
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(keys[i], v[i].key) << n;
    }
    // Tie orders worked out by hand from the partition, heap and insertion rules.
    struct Case {
        std::vector<int> keys;
        int depth;
        std::vector<int> tags;
    };
    std::vector<int> mod3, mod4;
    // The keys cycle: i * 7 % 3 equals i % 3 and i * 5 % 4 equals i % 4. Elements with key 0 in
    // mod3 thus have tags divisible by 3, and these 14 tags open the expected list.
    for (int i = 0; i < 40; ++i) mod3.push_back(i * 7 % 3);
    for (int i = 0; i < 23; ++i) mod4.push_back(i * 5 % 4);
    const Case cases[] = {
        {std::vector<int>(16, 0), 0, {8, 10, 4, 15, 12, 3, 9, 1, 11, 5, 7, 13, 0, 2, 6, 14}},
        {mod4, 0, {4,  8,  16, 12, 20, 0,  1, 17, 21, 9,  5, 13,
                   18, 10, 22, 2,  6,  14, 3, 7,  15, 19, 11}},
        {mod3, 32, {39, 36, 33, 30, 27, 24, 21, 18, 15, 12, 0,  9, 3,  6, 37, 1,  34, 31, 28, 4,
                    25, 22, 10, 19, 13, 7,  16, 38, 11, 35, 14, 2, 32, 8, 29, 17, 26, 5,  23, 20}},
    };
    for (const Case& c : cases) {
        std::vector<Item> v = make(c.keys);
        long calls = 0;
        // Depth 0 is passed on to do_sort. Any other value, such as the 32 above, only selects the
        // ordinary sort() and is not used as a limit.
        if (c.depth == 0) {
            sortimpl::do_sort(v.data(), v.size(), KeyLt{&calls}, 0);
        } else {
            sortimpl::sort(v.data(), v.size(), KeyLt{&calls});
        }
        EXPECT_EQ(c.tags, tags(v));
    }
}

TEST(Sort, WorksOnStringsAndFunctionPointers) {
    // 17 strings, enough to go beyond selection sort. The two equal ones cannot be told apart, so
    // comparing with std::sort is valid although neither sort is stable.
    std::vector<std::string> v = {"delta",   "alpha",  "echo",   "bravo", "charlie", "alpha",
                                  "zulu",    "yankee", "x",      "",      "whiskey", "victor",
                                  "uniform", "tango",  "sierra", "romeo", "quebec"};
    std::vector<std::string> expect = v;
    std::sort(expect.begin(), expect.end());
    // A lambda without captures converts to a plain function pointer, so the comparator need not
    // be a class type.
    bool (*lt)(const std::string&, const std::string&) = [](const std::string& a,
                                                            const std::string& b) { return a < b; };
    sortimpl::sort(v.data(), v.size(), lt);
    EXPECT_EQ(expect, v);
}

}  // namespace
}  // namespace tarn
