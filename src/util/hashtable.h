// `hsh::Hashtable`: the system's own chained hash table, under every `hsh::HashMap`,
// `hsh::HashSet` and `HashMultiSet` (util/hashmap.h, util/hashmultiset.h).
//
// Iteration order is part of the contract (printing, models and cores walk tables), so the
// layout rules are exact: a bucket is hash(key) modulo a bucket count taken from
// `hsh::primes` (31 first); a new node goes to the head of its chain; every inserting
// operation (insert, do_insert, HashMap::operator[]) first runs the growth test, even when
// its key turns out to be present, and grows to the next prime when
// float(num_elements) / float(bucket count) > 0.7; growth relinks the old chains in bucket
// order, head to tail, pushing each node on the head of its new chain. Iteration runs by
// bucket index, then along each chain from its head. Copies reproduce the source's layout.
//
// Stored elements never move until erased: references and pointers to them (such as the one
// `HashMap::operator[]` returns) survive any later insertion and growth. ITERATORS DO NOT:
// an iterator dies at the next insert, do_insert or operator[] on the table (even for a key
// already present, since the growth test may fire), at clear, and when its element is erased.
// Nodes come from a per-table pool (chunks of 16, 32, ... up to 8192 nodes) and carry no
// cached hash. Hash and equality functors are stateless and default-constructed on use.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "util/mempool.h"

namespace tarn {
namespace hsh {

constexpr std::size_t num_primes = 28;

// Bucket counts, in growth order.
inline constexpr std::uint64_t primes[num_primes] = {
    31,       73,        151,       313,       643,        1291,       2593,
    5233,     10501,     21013,     42073,     84181,      168451,     337219,
    674701,   1349473,   2699299,   5398891,   10798093,   21596719,   43193641,
    86387383, 172775299, 345550609, 691101253, 1382202559, 2764405229, 4294867387};

namespace detail {

// The growth test proper, in the precision the layout depends on.
constexpr bool over_load(std::uint64_t elements, std::uint64_t buckets) {
    return static_cast<double>(static_cast<float>(elements) / static_cast<float>(buckets)) > 0.7;
}

// Smallest element count at which a table with n buckets grows. The test is monotone in the
// count, so it reduces to one integer comparison per insertion.
constexpr std::uint64_t growth_point(std::uint64_t n) {
    std::uint64_t c = static_cast<std::uint64_t>(0.7 * static_cast<double>(n) * (1.0 - 1e-5));
    while (!over_load(c, n)) ++c;
    return c;
}

struct GrowthPoints {
    std::uint64_t at[num_primes];
    constexpr GrowthPoints() : at() {
        for (std::size_t i = 0; i < num_primes; ++i) at[i] = growth_point(primes[i]);
    }
};

inline constexpr GrowthPoints growth_points{};

}  // namespace detail

// Growth point of the table size primes[i]: exposed for tests and diagnostics.
constexpr std::uint64_t growth_point(std::size_t i) { return detail::growth_points.at[i]; }

// Key extractors: sets store the key itself, maps a (key, mapped) pair.
struct GetKey_identity {
    template <class V>
    const V& operator()(const V& v) const {
        return v;
    }
};
struct GetKey_pair {
    template <class P>
    const typename P::first_type& operator()(const P& p) const {
        return p.first;
    }
};

template <class Value, class GetKey, class Key, class Hash, class Equal>
class Hashtable {
  public:
    // Chain node. `value` is constructed and destroyed by the table, not by Bucket.
    struct Bucket {
        Bucket* next;
        union {
            Value value;
        };
        Bucket() {}
        ~Bucket() {}
    };

    template <bool Const>
    class IterT {
      public:
        using value_type = Value;
        using reference = std::conditional_t<Const, const Value&, Value&>;
        using pointer = std::conditional_t<Const, const Value*, Value*>;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        IterT() = default;
        IterT(Bucket* const* table_buckets, std::size_t num_buckets, std::size_t index,
              Bucket* node)
            : table_buckets(table_buckets), num_buckets(num_buckets), index(index), node(node) {}
        template <bool C = Const, class = std::enable_if_t<C>>
        IterT(const IterT<false>& o)
            : table_buckets(o.table_buckets),
              num_buckets(o.num_buckets),
              index(o.index),
              node(o.node) {}

        reference operator*() const { return node->value; }
        pointer operator->() const { return &node->value; }
        IterT& operator++() {
            node = node->next;
            if (!node) adjust();
            return *this;
        }
        IterT operator++(int) {
            IterT old = *this;
            ++*this;
            return old;
        }
        template <bool C>
        bool operator==(const IterT<C>& o) const {
            return node == o.node;
        }
        template <bool C>
        bool operator!=(const IterT<C>& o) const {
            return node != o.node;
        }

        // Moves on to the head of the next non-empty chain, or to the end.
        void adjust() {
            while (++index < num_buckets) {
                node = table_buckets[index];
                if (node) return;
            }
            node = nullptr;
        }

        Bucket* const* table_buckets = nullptr;
        std::size_t num_buckets = 0;
        std::size_t index = 0;
        Bucket* node = nullptr;
    };

    using Iter = IterT<false>;
    using iterator = IterT<false>;
    using const_iterator = IterT<true>;
    using key_type = Key;
    using value_type = Value;

    explicit Hashtable(const Hash& = Hash(), const Equal& = Equal()) : pool(16, 2.0f, 8192) {
        buckets = alloc_buckets(primes[0]);
        num_buckets_ = primes[0];
        grow_at = growth_point(0);
    }

    // Same bucket count and chain order as the source; no hash is computed.
    Hashtable(const Hashtable& o) : pool(16, 2.0f, 8192) {
        if (!o.buckets) return;
        buckets = alloc_buckets(o.num_buckets_);
        num_buckets_ = o.num_buckets_;
        prime_idx = o.prime_idx;
        grow_at = o.grow_at;
        try {
            copy_chains(o);
        } catch (...) {
            release_all();
            std::free(buckets);
            throw;
        }
    }

    // Leaves the source without a bucket array; it gets 31 buckets again when next used.
    Hashtable(Hashtable&& o) noexcept : pool(16, 2.0f, 8192) { swap(o); }

    // Clears this table first, then mirrors the source's layout.
    Hashtable& operator=(const Hashtable& o) {
        if (this == &o) return *this;
        clear();
        if (num_buckets_ != o.num_buckets_ || !buckets) {
            Bucket** nb = o.buckets ? alloc_buckets(o.num_buckets_) : nullptr;
            std::free(buckets);
            buckets = nb;
        }
        num_buckets_ = o.num_buckets_;
        prime_idx = o.prime_idx;
        grow_at = o.grow_at;
        if (!buckets) return *this;
        try {
            copy_chains(o);
        } catch (...) {
            clear();
            throw;
        }
        return *this;
    }

    Hashtable& operator=(Hashtable&& o) noexcept {
        if (this != &o) {
            Hashtable tmp(std::move(o));
            swap(tmp);
        }
        return *this;
    }

    ~Hashtable() {
        if (!std::is_trivially_destructible<Value>::value) release_all();
        std::free(buckets);
    }

    void swap(Hashtable& o) noexcept {
        pool.swap(o.pool);
        std::swap(buckets, o.buckets);
        std::swap(num_buckets_, o.num_buckets_);
        std::swap(num_elements, o.num_elements);
        std::swap(grow_at, o.grow_at);
        std::swap(prime_idx, o.prime_idx);
    }

    std::size_t size() const { return num_elements; }
    bool empty() const { return num_elements == 0; }
    std::size_t bucket_count() const { return num_buckets_; }
    // Whether the next inserting operation grows the table (whatever its key).
    bool grows_on_insert() const { return num_elements >= grow_at; }

    iterator begin() { return first<false>(); }
    iterator end() { return iterator(buckets, num_buckets_, num_buckets_, nullptr); }
    const_iterator begin() const { return first<true>(); }
    const_iterator end() const {
        return const_iterator(buckets, num_buckets_, num_buckets_, nullptr);
    }

    iterator find(const Key& k) {
        std::size_t i;
        Bucket* b = find_node(k, i);
        return b ? iterator(buckets, num_buckets_, i, b) : end();
    }
    const_iterator find(const Key& k) const {
        std::size_t i;
        Bucket* b = find_node(k, i);
        return b ? const_iterator(buckets, num_buckets_, i, b) : end();
    }

    // Adds v unless its key is present (then the stored element is left as it was).
    std::pair<iterator, bool> insert(const Value& v) { return insert_impl(v); }
    std::pair<iterator, bool> insert(Value&& v) { return insert_impl(std::move(v)); }

    // As insert, reporting the key's bucket index (in both outcomes) and its node, through
    // which a map caller reads or overwrites the mapped value.
    bool do_insert(const Value& v, std::size_t* bucket_index, Bucket** node) {
        maybe_grow();
        std::size_t i = bucket_of(GetKey()(v));
        *bucket_index = i;
        if (Bucket* b = chain_find(i, GetKey()(v))) {
            *node = b;
            return false;
        }
        Bucket* b = new_Bucket(v);
        link(i, b);
        *node = b;
        return true;
    }

    // Gives the node chunks that hold no element back to the system (after many erasures).
    void release_free_nodes() { pool.release_free_chunks(); }

    // 1 when the key was removed, 0 when absent. The node is reused by the next insertion.
    std::size_t erase(const Key& k) {
        if (num_elements == 0) return 0;
        std::size_t i = bucket_of(k);
        Bucket** link_to = &buckets[i];
        for (Bucket* b = *link_to; b; link_to = &b->next, b = b->next) {
            if (Equal()(GetKey()(b->value), k)) {
                *link_to = b->next;
                --num_elements;
                release(b);
                return 1;
            }
        }
        return 0;
    }

    // Removes every element; the bucket count and the pool's memory stay. With
    // fresh_buckets the bucket array is also reallocated.
    void clear(bool fresh_buckets = false) {
        std::size_t left = num_elements;
        for (std::size_t i = 0; left != 0 && i < num_buckets_; ++i) {
            Bucket* b = buckets[i];
            buckets[i] = nullptr;
            while (b) {
                Bucket* next = b->next;
                release(b);
                --left;
                b = next;
            }
        }
        num_elements = 0;
        if (fresh_buckets && buckets) {
            Bucket** nb = alloc_buckets(num_buckets_);
            std::free(buckets);
            buckets = nb;
        }
    }

    // The node pool, for diagnostics and tests.
    std::size_t pool_chunks() const { return pool.num_chunks(); }
    std::size_t pool_next_chunk_cells() const { return pool.next_chunk_cells(); }

  protected:
    static std::size_t hash_of(const Key& k) { return Hash()(k); }

    // One hardware division per lookup: on the machines measured (bench/hashtable.cpp) it
    // beats dispatching on the prime to a constant-divisor sequence, and keeps the loop short
    // enough that independent lookups overlap their cache misses.
    std::size_t bucket_of(const Key& k) const {
        return static_cast<std::uint64_t>(hash_of(k)) % num_buckets_;
    }

    Bucket* chain_find(std::size_t i, const Key& k) const {
        for (Bucket* b = buckets[i]; b; b = b->next) {
            if (Equal()(GetKey()(b->value), k)) return b;
        }
        return nullptr;
    }

    Bucket* find_node(const Key& k, std::size_t& i) const {
        if (num_elements == 0) return nullptr;
        i = bucket_of(k);
        return chain_find(i, k);
    }

    // The growth test of every inserting operation.
    void maybe_grow() {
        if (num_elements >= grow_at) grow();
    }

    // A node from the pool holding a new element built from args; not yet linked or counted.
    template <class... Args>
    Bucket* new_Bucket(Args&&... args) {
        Bucket* b = ::new (pool.alloc()) Bucket;
        try {
            ::new (static_cast<void*>(&b->value)) Value(std::forward<Args>(args)...);
        } catch (...) {
            b->~Bucket();
            pool.free(b);
            throw;
        }
        b->next = nullptr;
        return b;
    }

    void link(std::size_t i, Bucket* b) {
        b->next = buckets[i];
        buckets[i] = b;
        ++num_elements;
    }

    void release(Bucket* b) {
        b->value.~Value();
        b->~Bucket();
        pool.free(b);
    }

    tarn::detail::CellPool<sizeof(Bucket), alignof(Bucket)> pool;
    Bucket** buckets = nullptr;
    std::size_t num_buckets_ = 0;
    std::size_t num_elements = 0;
    std::size_t grow_at = 0;  // num_elements at which the next inserting operation grows
    unsigned prime_idx = 0;

  private:
    template <class V>
    std::pair<iterator, bool> insert_impl(V&& v) {
        maybe_grow();
        std::size_t i = bucket_of(GetKey()(v));
        if (Bucket* b = chain_find(i, GetKey()(v))) {
            return {iterator(buckets, num_buckets_, i, b), false};
        }
        Bucket* b = new_Bucket(std::forward<V>(v));
        link(i, b);
        return {iterator(buckets, num_buckets_, i, b), true};
    }

    template <bool Const>
    IterT<Const> first() const {
        IterT<Const> it(buckets, num_buckets_, 0, num_buckets_ ? buckets[0] : nullptr);
        if (!it.node) {
            if (num_elements == 0)
                return IterT<Const>(buckets, num_buckets_, num_buckets_, nullptr);
            it.adjust();
        }
        return it;
    }

    static Bucket** alloc_buckets(std::size_t n) {
        void* p = std::calloc(n, sizeof(Bucket*));
        if (!p) throw std::bad_alloc();
        return static_cast<Bucket**>(p);
    }

    // The new array is allocated before anything is unlinked, so a failure loses nothing.
    __attribute__((noinline)) void grow() {
        if (!buckets) {  // moved-from table
            buckets = alloc_buckets(primes[0]);
            num_buckets_ = primes[0];
            prime_idx = 0;
            grow_at = growth_point(0);
            if (num_elements < grow_at) return;
        }
        unsigned ni = prime_idx + 1 < num_primes ? prime_idx + 1 : prime_idx;
        std::size_t m = primes[ni];
        Bucket** nb;
        try {
            nb = alloc_buckets(m);
        } catch (const std::bad_alloc&) {
            // No memory for the larger array: the chains grow longer instead, and the next
            // attempt waits for half as many elements again.
            grow_at = num_elements + num_elements / 2 + 1;
            return;
        }
        for (std::size_t i = 0; i < num_buckets_; ++i) {
            Bucket* b = buckets[i];
            while (b) {
                Bucket* next = b->next;
                std::size_t j = static_cast<std::uint64_t>(hash_of(GetKey()(b->value))) % m;
                b->next = nb[j];
                nb[j] = b;
                b = next;
            }
        }
        std::free(buckets);
        buckets = nb;
        num_buckets_ = m;
        prime_idx = ni;
        grow_at = growth_point(ni);
    }

    // Copies o's chains slot by slot, keeping their order; counts nodes as they are linked
    // so that a failure part-way can be cleaned up with release_all.
    void copy_chains(const Hashtable& o) {
        for (std::size_t i = 0; i < num_buckets_; ++i) {
            Bucket** tail = &buckets[i];
            for (Bucket* s = o.buckets[i]; s; s = s->next) {
                Bucket* b = new_Bucket(s->value);
                *tail = b;
                tail = &b->next;
                ++num_elements;
            }
        }
    }

    void release_all() {
        for (std::size_t i = 0; i < num_buckets_; ++i) {
            Bucket* b = buckets[i];
            buckets[i] = nullptr;
            while (b) {
                Bucket* next = b->next;
                release(b);
                b = next;
            }
        }
        num_elements = 0;
    }
};

}  // namespace hsh
}  // namespace tarn
