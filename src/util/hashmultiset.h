// `HashMultiSet`: a multiset kept as an own hash table of (key, count) pairs. Iteration visits
// each distinct key once, in the table's order (see util/hashtable.h); `it->second` is the
// key's count. Like every own table, its iterators die at the next insert.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "util/hashmap.h"

namespace tarn {

template <class Key, class Hash = hsh::hash<Key>, class Equal = std::equal_to<Key>>
class HashMultiSet {
    using Map = hsh::HashMap<Key, std::uint64_t, Hash, Equal>;

  public:
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    // Adds one occurrence of k; the bool is true when k was not present before.
    std::pair<iterator, bool> insert(const Key& k) {
        auto r = map.insert(std::pair<Key, std::uint64_t>(k, 0));
        ++r.first->second;
        return r;
    }

    // Removes one occurrence of k (the key leaves at count 0); an absent key is left alone.
    // True when k is no longer present.
    bool erase(const Key& k) {
        auto it = map.find(k);
        if (it == map.end()) return true;
        if (--it->second != 0) return false;
        map.erase(k);
        return true;
    }

    // Number of occurrences of k (0 when absent).
    std::uint64_t count(const Key& k) const {
        auto it = map.find(k);
        return it == map.end() ? 0 : it->second;
    }

    iterator find(const Key& k) { return map.find(k); }
    const_iterator find(const Key& k) const { return map.find(k); }

    // Number of distinct keys.
    std::size_t size() const { return map.size(); }
    bool empty() const { return map.empty(); }
    // Whether the next insert grows the table (see util/hashtable.h).
    bool grows_on_insert() const { return map.grows_on_insert(); }
    void clear() { map.clear(); }

    iterator begin() { return map.begin(); }
    iterator end() { return map.end(); }
    const_iterator begin() const { return map.begin(); }
    const_iterator end() const { return map.end(); }

  private:
    Map map;
};

}  // namespace tarn
