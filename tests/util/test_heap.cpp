/*
 * Checks a binary heap of integer elements whose order comes from a comparator reading an outside
 * vector. The heap learns of a changed priority only when told, so a test that edits the vector in
 * place calls decrease or update straight afterwards. One test runs random operations against a
 * plain membership vector and a linear scan. The others fix the exact array layout, which shows
 * how ties are settled and when elements stay put.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "util/heap.h"

namespace tarn {
namespace {

// Branching-order style: higher activity first, ties by smaller index.
struct ActLt {
    // Held by reference, so priorities can change under the heap. The vector must outlive the heap
    // and have an entry for each inserted element.
    const std::vector<double>& act;
    // Null when no count is wanted. Being a pointer, it lets a copied comparator add to the same
    // total.
    long* calls;
    bool operator()(int a, int b) const {
        if (calls) ++*calls;
        return act[a] > act[b] || (act[a] == act[b] && a < b);
    }
};

// Elimination-order style: smaller cost first; equal costs are equivalent.
struct CostLt {
    const std::vector<int>& cost;
    bool operator()(int a, int b) const { return cost[a] < cost[b]; }
};

// Reads the heap's array from the root on without removing anything, so the result is in level
// order, not sorted order.
template <class H>
std::vector<int> contents(const H& h) {
    std::vector<int> v;
    for (std::size_t i = 0; i < h.size(); ++i) v.push_back(h[i]);
    return v;
}

TEST(Heap, RandomOperationsAgainstBruteForce) {
    std::mt19937 rng(11);
    const int n = 60;
    std::vector<double> act(n, 0.0);
    Heap<ActLt> h(ActLt{act, nullptr});
    std::vector<bool> in(n, false);
    ActLt lt{act, nullptr};
    for (int step = 0; step < 20000; ++step) {
        int e = static_cast<int>(rng() % n);
        switch (rng() % 6) {
            case 0:
                if (!h.contains(e)) h.insert(e), in[e] = true;
                break;
            case 1:
                // The comma keeps both actions under the if. Activity grows by 0 to 3, so e can
                // only stay or move towards the root.
                if (h.contains(e)) act[e] += rng() % 4, h.decrease(e);
                break;
            case 2:
                // The new value may be higher or lower and e may be absent: update has to sift
                // either way, or insert.
                act[e] = static_cast<double>(rng() % 8);
                h.update(e);
                in[e] = true;
                break;
            case 3:
                if (!h.empty()) {
                    // Ties go to the smaller index, so two different elements never compare as
                    // equivalent and the scan has exactly one right answer.
                    int best = -1;
                    for (int x = 0; x < n; ++x) {
                        if (in[x] && (best < 0 || lt(x, best))) best = x;
                    }
                    ASSERT_EQ(best, h.remove_min());
                    in[best] = false;
                }
                break;
            case 4:
                if (step % 50 == 0) {
                    // A cut of 10 drops elements 10 to 59; a cut of 0 empties the heap.
                    int cut = static_cast<int>(rng() % n);
                    h.filter([&](int x) { return x < cut; });
                    for (int x = cut; x < n; ++x) in[x] = false;
                }
                break;
            case 5:
                if (h.contains(e)) h.remove(e), in[e] = false;
                break;
        }
        for (int x = 0; x < n; ++x) ASSERT_EQ(static_cast<bool>(in[x]), h.contains(x));
        // The parent of position p is (p - 1) / 2: positions 1 and 2 hang below 0, positions 3 and
        // 4 below 1.
        for (std::size_t p = 1; p < h.size(); ++p) ASSERT_FALSE(lt(h[p], h[(p - 1) / 2]));
    }
}

TEST(Heap, RemoveMinEdgeCases) {
    std::vector<double> act(10, 0.0);
    long calls = 0;
    Heap<ActLt> h(ActLt{act, &calls});
    h.insert(4);
    EXPECT_EQ(4, h.remove_min());
    EXPECT_TRUE(h.empty());
    EXPECT_FALSE(h.contains(4));

    h.insert(3);
    h.insert(5);
    // Reset after the inserts, so that only comparisons made by remove_min are counted.
    calls = 0;
    EXPECT_EQ(3, h.remove_min());  // the last element moves to the root uncompared
    EXPECT_EQ(0, calls);
    EXPECT_EQ(5, h[0]);
    EXPECT_TRUE(h.contains(5));
    EXPECT_FALSE(h.contains(3));
    EXPECT_FALSE(h.contains(9));  // never inserted, beyond positions
}

TEST(Heap, EqualKeysKeepInsertionOrder) {
    std::vector<double> act(8, 0.0);
    Heap<ActLt> h(ActLt{act, nullptr});
    for (int e : {6, 2, 7}) h.insert(e);
    // Clearing must also forget positions, or the second round could not insert 6, 2 and 7 afresh.
    h.clear();
    EXPECT_FALSE(h.contains(6));
    for (int e = 0; e < 8; ++e) h.insert(e);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}), contents(h));
    for (int e = 0; e < 8; ++e) EXPECT_EQ(e, h.remove_min());
}

TEST(Heap, EquivalentChildrenTakeTheLeft) {
    std::vector<int> cost = {0, 5, 5, 9};
    Heap<CostLt> h(CostLt{cost});
    for (int e = 0; e < 4; ++e) h.insert(e);
    EXPECT_EQ(0, h.remove_min());
    // 3 moved to the root and sank into the left child's place.
    EXPECT_EQ((std::vector<int>{1, 3, 2}), contents(h));

    // An element equivalent to its parent does not pass it, in either direction.
    std::vector<int> flat(4, 5);
    Heap<CostLt> g(CostLt{flat});
    for (int e : {3, 1, 0, 2}) g.insert(e);
    g.update(0);
    g.update(3);
    EXPECT_EQ((std::vector<int>{3, 1, 0, 2}), contents(g));
}

TEST(Heap, FilterKeepsOrRebuilds) {
    std::vector<double> act = {0, 9, 8, 7, 6, 5, 4, 3};
    Heap<ActLt> h(ActLt{act, nullptr});
    // Activity rises from 3 for element 7 to 9 for element 1, so each insert climbs to the root
    // and 1 ends on top.
    for (int e = 7; e >= 1; --e) h.insert(e);
    std::vector<int> before = contents(h);
    h.filter([](int) { return true; });
    EXPECT_EQ(before, contents(h));

    int root = h[0];
    h.filter([&](int x) { return x != root; });
    EXPECT_FALSE(h.contains(root));
    EXPECT_EQ(6u, h.size());
    std::vector<int> order;
    while (!h.empty()) order.push_back(h.remove_min());
    EXPECT_EQ((std::vector<int>{2, 3, 4, 5, 6, 7}), order);
}

}  // namespace
}  // namespace tarn
