/*
 * Pins the observable layout of the hash containers: bucket counts, iteration order, node
 * addresses and pool chunks, along with element lifetimes when copies throw. Iteration goes bucket
 * by bucket and along each chain, newest element first until a growth reverses chains, so keys_of
 * turns a layout into a vector that tests can compare. Fixed cases cover single rules with
 * hand-computed numbers; LayoutModel then replays the same rules on plain lists beside a real
 * table under random operations. The counting helper types keep static totals, which tests reset
 * or expect to return to zero.
 */
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/hashmap.h"
#include "util/hashmultiset.h"

namespace tarn {
namespace {

using IntSet = hsh::HashSet<int>;
using IntMap = hsh::HashMap<int, int>;

template <class T>
std::vector<int> keys_of(const T& t) {
    std::vector<int> v;
    for (const auto& e : t) v.push_back(e);
    return v;
}
// The more specialised overload, picked for maps, whose elements are pairs; it drops the values.
template <class K, class M>
std::vector<K> keys_of(const hsh::HashMap<K, M>& t) {
    std::vector<K> v;
    for (const auto& e : t) v.push_back(e.first);
    return v;
}

TEST(Hashtable, GrowthPointsFollowTheSinglePrecisionTest) {
    const std::uint64_t expected[][2] = {{0, 22},  {1, 52},  {2, 106},      {3, 220},
                                         {4, 451}, {5, 904}, {19, 15117705}};
    // With 31 buckets, 21/31 = 0.677 stays and 22/31 = 0.710 grows, so the growth point is 22.
    for (const auto& e : expected) EXPECT_EQ(e[1], hsh::growth_point(e[0])) << e[0];
    for (std::size_t i = 0; i < hsh::num_primes; ++i) {
        std::uint64_t n = hsh::primes[i], c = hsh::growth_point(i);
        float q = static_cast<float>(c) / static_cast<float>(n);
        float q1 = static_cast<float>(c - 1) / static_cast<float>(n);
        // The growth point is the smallest count that passes: c is over the limit and c - 1 is
        // not. The quotient is rounded to float before it is compared with the double 0.7, and the
        // table must repeat that rounding.
        EXPECT_TRUE(static_cast<double>(q) > 0.7) << n;
        EXPECT_FALSE(static_cast<double>(q1) > 0.7) << n;
    }
}

TEST(Hashtable, NewTableIsEmptyWithoutNodeStorage) {
    IntSet s;
    EXPECT_EQ(31u, s.bucket_count());
    EXPECT_EQ(0u, s.size());
    EXPECT_EQ(0u, s.pool_chunks());
    EXPECT_TRUE(s.begin() == s.end());
    // The end iterator's index is the bucket count, one past the last bucket.
    EXPECT_EQ(31u, s.end().index);
}

TEST(Hashtable, OrderBeforeAndAfterGrowth) {
    // 2263 = 31 * 73: both keys share chain 0 before and after growth.
    IntSet s;
    s.insert(0);
    s.insert(2263);
    // Insertion puts a new node at the head of its chain, so the later key comes first.
    EXPECT_EQ((std::vector<int>{2263, 0}), keys_of(s));
    EXPECT_EQ(0u, s.begin().index);
    // The load is tested before the element is added: the last insert here sees 21 elements, and
    // the table ends with 22 in 31 buckets.
    for (int k = 1; k <= 20; ++k) s.insert(k);
    EXPECT_EQ(31u, s.bucket_count());
    s.insert(5);  // present key, 22 elements: grows anyway
    EXPECT_EQ(73u, s.bucket_count());
    std::vector<int> order = keys_of(s);
    // Growth walks the old chain from its head and pushes each node to the front of its new chain,
    // which reverses the two keys.
    EXPECT_EQ(0, order[0]);
    EXPECT_EQ(2263, order[1]);
}

TEST(Hashtable, GrowthRunsBeforeLookupEvenForPresentKeys) {
    IntSet s;
    for (int k = 0; k < 21; ++k) s.insert(k);
    EXPECT_FALSE(s.insert(3).second);
    EXPECT_EQ(31u, s.bucket_count());  // 21/31 < 0.7
    s.insert(21);
    EXPECT_EQ(31u, s.bucket_count());
    EXPECT_FALSE(s.insert(3).second);  // 22/31 > 0.7
    EXPECT_EQ(73u, s.bucket_count());
    EXPECT_EQ(22u, s.size());

    IntMap m;
    std::vector<int*> refs;
    for (int k = 0; k < 22; ++k) refs.push_back(&m[k * 31]);  // all in one chain
    EXPECT_EQ(31u, m.bucket_count());
    // Growth relinks nodes instead of copying them, so references to values survive it.
    EXPECT_EQ(refs[7], &m[7 * 31]);  // grows, and the stored value does not move
    EXPECT_EQ(73u, m.bucket_count());
    *refs[7] = 70;
    for (int k = 22; k < 1000; ++k) m[k * 31] = k;
    EXPECT_EQ(70, m[7 * 31]);
    EXPECT_EQ(refs[7], &m[7 * 31]);
    // The last growth came at 904 elements in 1291 buckets; 1000 is still below 0.7 of 2593.
    EXPECT_EQ(2593u, m.bucket_count());
}

TEST(Hashtable, NodePoolGrowsByChunks) {
    IntSet s;
    // Pairs of element count and expected chunks. Chunks hold 16, 32 and 64 cells, so the totals
    // 16 and 48 are the last counts that fit in one and two chunks.
    const std::pair<int, std::size_t> marks[] = {{1, 1}, {16, 1}, {17, 2}, {48, 2}, {49, 3}};
    int k = 0;
    for (const auto& m : marks) {
        while (k < m.first) s.insert(k++);
        EXPECT_EQ(m.second, s.pool_chunks()) << m.first;
    }
    EXPECT_EQ(128u, s.pool_next_chunk_cells());
}

// Identity hash that counts its calls, so a test can tell whether a lookup hashed at all.
struct CountingHash {
    static int calls;
    std::size_t operator()(int k) const {
        ++calls;
        return static_cast<std::size_t>(k);
    }
};
int CountingHash::calls = 0;

TEST(Hashtable, FindInsertErase) {
    hsh::HashMap<int, int, CountingHash> m;
    CountingHash::calls = 0;
    EXPECT_TRUE(m.find(4) == m.end());
    // A lookup in an empty table returns before hashing the key.
    EXPECT_EQ(0, CountingHash::calls);

    std::size_t bucket = 99;
    hsh::HashMap<int, int, CountingHash>::Bucket* node = nullptr;
    EXPECT_TRUE(m.do_insert({4, 40}, &bucket, &node));
    EXPECT_EQ(4u, bucket);
    EXPECT_EQ(40, node->value.second);
    auto* first = node;
    EXPECT_TRUE(m.do_insert({35, 1}, &bucket, &node));
    // For a present key the out-parameters still report its bucket and node, and the new value 41
    // is dropped.
    EXPECT_FALSE(m.do_insert({4, 41}, &bucket, &node));
    EXPECT_EQ(first, node);
    EXPECT_EQ(40, m.find(4)->second);
    EXPECT_EQ(4u, bucket);

    // 35 and 4 share bucket 4; the newer one heads the chain.
    auto it = m.find(4);
    EXPECT_EQ(4u, it.index);
    EXPECT_EQ(35, m.begin()->first);

    // 66 mod 31 is 4 as well, so the erase walks a chain that has elements but no match.
    EXPECT_EQ(0u, m.erase(66));
    EXPECT_EQ(2u, m.size());
    auto* erased = &*m.find(35);
    EXPECT_EQ(1u, m.erase(35));
    EXPECT_EQ(1u, m.size());
    EXPECT_EQ(31u, m.bucket_count());
    EXPECT_TRUE(m.find(35) == m.end());
    // 77 falls in bucket 15, not 4: freed nodes are shared by the whole table, not kept per
    // bucket.
    m[77] = 7;  // takes the erased node again
    EXPECT_EQ(erased, &*m.find(77));

    IntSet s;
    auto r = s.insert(-1);
    EXPECT_TRUE(r.second);
    // -1 hashes to 2^64 - 1. Since 2^5 mod 31 is 1, 2^64 leaves 2^4 = 16, and one less is 15.
    EXPECT_EQ(15u, r.first.index);  // (2^64 - 1) mod 31
}

TEST(Hashtable, StringKeys) {
    EXPECT_EQ(3014u, hsh::hash<std::string>()("abc"));
    hsh::HashSet<std::string> s;
    // 3014 = 31 * 97 + 7.
    EXPECT_EQ(7u, s.insert("abc").first.index);
    std::string a("x\0a", 3), b("x\0b", 3);
    // The hash ends at the NUL but equality compares full strings, so these two collide and must
    // both be stored.
    EXPECT_EQ(hsh::hash<std::string>()(a), hsh::hash<std::string>()(b));
    s.insert(a);
    EXPECT_TRUE(s.insert(b).second);
    EXPECT_EQ(3u, s.size());
    EXPECT_TRUE(s.find(a) != s.end());
}

TEST(Hashtable, CopiesMirrorTheSource) {
    IntMap src;
    std::mt19937 rng(5);
    for (int i = 0; i < 500; ++i) src[static_cast<int>(rng() % 100000)] = i;
    for (int i = 0; i < 100; ++i) src.erase(static_cast<int>(rng() % 100000));
    IntMap copy(src);
    EXPECT_EQ(src.bucket_count(), copy.bucket_count());
    // Equal key order means the copy keeps the order inside chains too; pushing copied nodes to
    // the front would reverse them.
    EXPECT_EQ(keys_of(src), keys_of(copy));
    EXPECT_EQ(src.size(), copy.size());
    // A fresh pool: chunks of 16, 32, 64, ... as many as the copied nodes need.
    std::size_t chunks = 0, cells = 0;
    for (std::size_t next = 16; cells < copy.size(); next *= 2) cells += next, ++chunks;
    EXPECT_EQ(chunks, copy.pool_chunks());

    // Assignment into a table holding elements clears it first and mirrors the source.
    IntMap dst;
    // 3000 keys give dst more buckets than src, so the assignment has to take over the smaller
    // bucket count as well.
    for (int k = 0; k < 3000; ++k) dst[k] = k;
    dst = src;
    EXPECT_EQ(src.bucket_count(), dst.bucket_count());
    EXPECT_EQ(keys_of(src), keys_of(dst));
    for (const auto& e : src) EXPECT_EQ(e.second, dst.find(e.first)->second);

    // Moving leaves a usable empty source.
    IntMap moved(std::move(copy));
    EXPECT_EQ(keys_of(src), keys_of(moved));
    EXPECT_EQ(0u, copy.size());
    EXPECT_TRUE(copy.find(1) == copy.end());
    EXPECT_TRUE(copy.begin() == copy.end());
    copy[1] = 2;
    // The moved-from table starts again at the initial size, not at the size it had before the
    // move.
    EXPECT_EQ(31u, copy.bucket_count());
    EXPECT_EQ(2, copy[1]);
    copy = IntMap(src);
    EXPECT_EQ(keys_of(src), keys_of(copy));
}

TEST(Hashtable, ClearKeepsBucketsAndReusesNodesLastFirst) {
    IntSet s;
    // The last insert sees 105 elements, one short of the growth point 106 for 151 buckets.
    for (int k = 0; k < 106; ++k) s.insert(k);
    EXPECT_EQ(151u, s.bucket_count());
    // The last node released is the tail of the last non-empty chain.
    const int* last = nullptr;
    for (const int& k : s) last = &k;
    std::size_t chunks = s.pool_chunks();
    s.clear();
    EXPECT_EQ(0u, s.size());
    EXPECT_EQ(151u, s.bucket_count());
    EXPECT_TRUE(s.begin() == s.end());
    // Freed nodes are handed out last in, first out, so the first insert after clear gets the node
    // released last.
    EXPECT_EQ(last, &*s.insert(1000).first);
    // This brings the count back to 106, which the released nodes cover without another chunk.
    for (int k = 1; k < 106; ++k) s.insert(k + 1000);
    EXPECT_EQ(chunks, s.pool_chunks());
    s.clear(true);
    EXPECT_EQ(151u, s.bucket_count());
    EXPECT_TRUE(s.find(1000) == s.end());
}

// Counts live instances and can make a chosen copy throw. A throwing copy constructor leaves live
// untouched, as no destructor runs for that object.
struct Tracked {
    static int live;
    static int copies_left;  // a copy throws when this reaches 0; negative: never
    int v = 0;
    Tracked() { ++live; }
    explicit Tracked(int v) : v(v) { ++live; }
    Tracked(const Tracked& o) : v(o.v) {
        if (copies_left == 0) throw std::runtime_error("copy");
        if (copies_left > 0) --copies_left;
        ++live;
    }
    Tracked& operator=(const Tracked& o) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;
int Tracked::copies_left = -1;

TEST(Hashtable, ElementsAreDestroyedOnEveryPath) {
    {
        hsh::HashMap<int, hsh::HashMap<int, Tracked>> outer;
        for (int i = 0; i < 50; ++i) {
            hsh::HashMap<int, Tracked>& inner = outer[i];
            EXPECT_EQ(31u, inner.bucket_count());
            for (int j = 0; j < 30; ++j) inner[j].v = j;
        }
        // 50 inner maps of 30 elements. Erasing one takes away 30, and copying the remaining 49
        // doubles 1470 to 2940.
        EXPECT_EQ(1500, Tracked::live);
        outer.erase(3);
        EXPECT_EQ(1470, Tracked::live);
        hsh::HashMap<int, hsh::HashMap<int, Tracked>> copy(outer);
        EXPECT_EQ(2940, Tracked::live);
        copy = outer;
        EXPECT_EQ(2940, Tracked::live);
        copy.clear();
        EXPECT_EQ(1470, Tracked::live);
    }
    EXPECT_EQ(0, Tracked::live);

    hsh::HashMap<int, Tracked> m;
    for (int i = 0; i < 40; ++i) m[i].v = i;
    std::pair<int, Tracked> extra(100, Tracked(1));
    Tracked::copies_left = 0;
    // The failed copy must leave neither a counted element nor a half-built node in a chain.
    EXPECT_THROW(m.insert(extra), std::runtime_error);
    EXPECT_EQ(40u, m.size());
    EXPECT_TRUE(m.find(100) == m.end());
    Tracked::copies_left = 25;
    // The extra parentheses keep the template comma from splitting the macro argument and make
    // this an expression, not a declaration of a new m.
    EXPECT_THROW((hsh::HashMap<int, Tracked>(m)), std::runtime_error);
    // 40 elements in m plus the one in extra: the 25 copies made before the throw have been
    // destroyed again.
    EXPECT_EQ(41, Tracked::live);
    hsh::HashMap<int, Tracked> dst;
    dst[1].v = 1;
    Tracked::copies_left = 25;
    EXPECT_THROW(dst = m, std::runtime_error);
    // A failed assignment leaves the target empty: its old element is gone and no partial copy
    // stays. The later assignment shows it can still be used.
    EXPECT_EQ(0u, dst.size());
    EXPECT_EQ(41, Tracked::live);
    Tracked::copies_left = -1;
    dst = m;
    EXPECT_EQ(keys_of(m), keys_of(dst));
}

struct Probe {
    static int made;
    int v;
    // Counts default constructions alone; the implicit copy constructor leaves made unchanged.
    Probe() : v(0) { ++made; }
};
int Probe::made = 0;

TEST(Hashtable, OperatorBracketBuildsDefaultOnlyOnMiss) {
    Probe::made = 0;
    hsh::HashMap<int, Probe> m;
    m[3].v = 9;
    EXPECT_EQ(1, Probe::made);
    EXPECT_EQ(9, m[3].v);
    EXPECT_EQ(1, Probe::made);
    EXPECT_EQ(0, m[4].v);
    EXPECT_EQ(2u, m.size());

    hsh::HashMap<int, bool> flags;
    hsh::HashMap<int, std::string> names;
    hsh::HashMap<int, int*> ptrs;
    // Missing entries are value-initialised, so plain types start as false or null.
    EXPECT_FALSE(flags[1]);
    EXPECT_TRUE(names[1].empty());
    EXPECT_EQ(nullptr, ptrs[1]);
}

// Independent model of the layout rules: plain lists, direct modulus, direct float test.
struct LayoutModel {
    std::size_t pi = 0;
    // The initial length must equal hsh::primes[0], because bucket() reduces by primes[pi].
    std::vector<std::list<int>> chains = std::vector<std::list<int>>(31);
    std::size_t count = 0;
    std::size_t bucket(int k) const {
        // Sign-extends before the unsigned modulus, as the integer hash does; a plain % on a
        // negative key would give a negative remainder.
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) % hsh::primes[pi];
    }
    void grow_test() {
        float q = static_cast<float>(count) / static_cast<float>(hsh::primes[pi]);
        if (!(static_cast<double>(q) > 0.7)) return;
        // Must come before the relinking loop, since bucket() reads pi. A single step is taken per
        // test, even if the load were still high.
        ++pi;
        std::vector<std::list<int>> old = std::move(chains);
        chains.assign(hsh::primes[pi], {});
        for (auto& c : old) {
            // Pushing to the front while walking from the head reverses keys that stay together,
            // as in the table.
            for (int k : c) chains[bucket(k)].push_front(k);
        }
    }
    void insert(int k) {
        // Runs before the duplicate check, so inserting a present key can grow the model; the
        // bucket is computed afterwards because it may change.
        grow_test();
        auto& c = chains[bucket(k)];
        for (int x : c) {
            if (x == k) return;
        }
        c.push_front(k);
        ++count;
    }
    // Erasing skips the growth test and leaves the chain count alone.
    void erase(int k) {
        auto& c = chains[bucket(k)];
        for (auto it = c.begin(); it != c.end(); ++it) {
            if (*it == k) {
                c.erase(it);
                --count;
                return;
            }
        }
    }
    std::vector<int> order() const {
        std::vector<int> v;
        for (auto& c : chains) v.insert(v.end(), c.begin(), c.end());
        return v;
    }
};

TEST(Hashtable, LayoutMatchesModelUnderRandomOperations) {
    std::mt19937 rng(17);
    LayoutModel model;
    IntMap m;
    for (int step = 0; step < 30000; ++step) {
        // Keys run from -10000 to 9999. The remainder is cast to int before subtracting, as
        // unsigned arithmetic would wrap.
        int k = static_cast<int>(rng() % 20000) - 10000;
        if (rng() % 4 == 0) {
            m.erase(k);
            model.erase(k);
        } else {
            // Both insertion paths map to the same model step, and both store the key as its
            // value, which the final loop relies on.
            if (rng() % 2) {
                m[k] = k;
            } else {
                m.insert({k, k});
            }
            model.insert(k);
        }
        if (step % 997 == 0) {
            ASSERT_EQ(model.order(), keys_of(m)) << step;
        }
    }
    EXPECT_EQ(model.order(), keys_of(m));
    EXPECT_EQ(hsh::primes[model.pi], m.bucket_count());
    for (const auto& e : m) EXPECT_EQ(e.first, e.second);
}

TEST(HashMultiSet, CountsOccurrences) {
    HashMultiSet<int> ms;
    // The flag is true when the value was not yet present; the iterator leads to a pair of value
    // and count.
    EXPECT_TRUE(ms.insert(5).second);
    auto r = ms.insert(5);
    EXPECT_FALSE(r.second);
    EXPECT_EQ(2u, r.first->second);
    ms.insert(36);  // same bucket as 5, newer first
    // size() counts distinct values, so the two 5s count once.
    EXPECT_EQ(2u, ms.size());
    EXPECT_EQ(36, ms.begin()->first);
    // erase removes one occurrence and returns whether none is left, hence false here, then true
    // for the last one and for an absent value.
    EXPECT_FALSE(ms.erase(5));
    EXPECT_EQ(1u, ms.count(5));
    EXPECT_TRUE(ms.erase(5));
    EXPECT_EQ(0u, ms.count(5));
    EXPECT_TRUE(ms.erase(5));  // absent: left alone
    EXPECT_EQ(1u, ms.size());

    hsh::HashMap<int, HashMultiSet<int>> nested;
    nested[1].insert(2);
    nested[1].insert(2);
    EXPECT_EQ(2u, nested[1].count(2));
}

}  // namespace
}  // namespace tarn
