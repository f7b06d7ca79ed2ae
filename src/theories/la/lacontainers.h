// The variable-indexed containers and the bound records of the simplex, shared by the tableau
// and the integer layer.
//
// `VarMap`: dense map from variable id to T; indexing grows it to max(2n, id + 1) slots of T's
// default, so a reference it returns dies at the next growth (never hold one across another
// access). `VarSet`: sorted ids with lazy erasure, compacted below a quarter live (also the
// tableau's column type). `VarSparseSet`: a sorted vector of distinct ids. `IdBitSet`: ids as
// bits, scanned by words, for O(1) membership of sets that are read in ascending order.
// `IdSparseSet`: ids in no order, a dense list with a position index, for small sets over a
// large id range that are read whole.
// `VariableBounds`: the bound stack of one variable over a sentinel that is never popped.
// `RangeConstraintTable`: the told range constraints, indexed by their dense positive ids.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "numbers/deltanumber.h"

namespace tarn {
namespace la {

template <class T>
struct VarMapDefault {
    static T make() { return T(); }
};

template <class T, bool grow = true, bool track = false>
class VarMap {
  public:
    T& operator[](int id) {
        std::size_t i = static_cast<std::size_t>(id);
        if (i >= values.size()) resize_for(i);
        if (track && !present[i]) {
            present[i] = 1;
            ++count;
        }
        return values[i];
    }
    // Read without growing or marking; id must be below size().
    const T& at(int id) const { return values[static_cast<std::size_t>(id)]; }
    T& at(int id) { return values[static_cast<std::size_t>(id)]; }
    bool has(int id) const {
        std::size_t i = static_cast<std::size_t>(id);
        if (i >= values.size()) return false;
        return !track || present[i];
    }
    void erase(int id) {
        std::size_t i = static_cast<std::size_t>(id);
        if (i >= values.size()) return;
        values[i] = VarMapDefault<T>::make();
        if (track && present[i]) {
            present[i] = 0;
            --count;
        }
    }
    // Grows to at least n slots.
    void reserve_ids(std::size_t n) {
        if (n > values.size()) {
            values.resize(n, VarMapDefault<T>::make());
            if (track) present.resize(n, 0);
        }
    }
    std::size_t size() const { return values.size(); }
    std::size_t get_count() const { return count; }

  private:
    void resize_for(std::size_t i) {
        std::size_t n = std::max(values.size() * 2, i + 1);
        values.resize(n, VarMapDefault<T>::make());
        if (track) present.resize(n, 0);
    }

    std::vector<T> values;
    std::vector<unsigned char> present;
    std::size_t count = 0;
};

class VarSet {
  public:
    typedef int VarFlag;

    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = int;
        using difference_type = std::ptrdiff_t;
        using pointer = const int*;
        using reference = int;
        const_iterator(const VarFlag* p, const VarFlag* e) : p(p), e(e) { skip(); }
        int operator*() const { return *p >> 1; }
        const_iterator& operator++() {
            ++p;
            skip();
            return *this;
        }
        bool operator==(const const_iterator& o) const { return p == o.p; }
        bool operator!=(const const_iterator& o) const { return p != o.p; }

      private:
        void skip() {
            while (p != e && (*p & 1)) ++p;
        }
        const VarFlag* p;
        const VarFlag* e;
    };

    // (position, inserted); an erased entry is revived.
    std::pair<std::size_t, bool> insert(int id) {
        auto it = lower(id);
        std::size_t pos = static_cast<std::size_t>(it - elems.begin());
        if (it != elems.end() && (*it >> 1) == id) {
            if (*it & 1) {
                *it &= ~1;
                ++live_count;
                return {pos, true};
            }
            return {pos, false};
        }
        elems.insert(it, id * 2);
        ++live_count;
        return {pos, true};
    }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    bool erase(int id) {
        auto it = lower(id);
        if (it == elems.end() || (*it >> 1) != id || (*it & 1)) return false;
        *it |= 1;
        --live_count;
        if (live_count * 4 < elems.size()) compact();
        return true;
    }
    bool contains(int id) const {
        auto it = std::lower_bound(elems.begin(), elems.end(), id * 2,
                                   [](VarFlag a, VarFlag b) { return (a >> 1) < (b >> 1); });
        return it != elems.end() && (*it >> 1) == id && !(*it & 1);
    }
    void clear() {
        elems.clear();
        live_count = 0;
    }
    // Replaces the contents with the union of the live entries of a and b (no erased entries).
    void assign_union(const VarSet& a, const VarSet& b) {
        std::vector<VarFlag> out;
        assign_union(a, b, out);
    }
    // The same with a caller's scratch buffer, which comes back holding the old entries: a
    // loop of merges reuses two buffers instead of allocating one per merge.
    void assign_union(const VarSet& a, const VarSet& b, std::vector<VarFlag>& out) {
        out.clear();
        out.reserve(a.live_count + b.live_count);
        const_iterator i = a.begin(), ie = a.end(), j = b.begin(), je = b.end();
        while (i != ie || j != je) {
            if (j == je || (i != ie && *i < *j)) {
                out.push_back(*i * 2);
                ++i;
            } else if (i == ie || *j < *i) {
                out.push_back(*j * 2);
                ++j;
            } else {
                out.push_back(*i * 2);
                ++i;
                ++j;
            }
        }
        elems.swap(out);
        live_count = elems.size();
    }
    // Adds the live entries of o in place, leaving out the ids of `skip` (ascending). `buf` is
    // the caller's scratch, reused across calls; this set keeps its own buffer, which grows
    // geometrically.
    void merge_from(const VarSet& o, std::vector<int>& buf,
                    const std::vector<int>& skip = std::vector<int>()) {
        buf.clear();
        for (VarFlag f : elems) {
            if (!(f & 1)) buf.push_back(f >> 1);
        }
        std::size_t need = buf.size() + o.live_count;
        if (elems.capacity() < need) elems.reserve(std::max(need, 2 * elems.capacity()));
        elems.clear();
        auto s = skip.begin(), se = skip.end();
        auto put = [this, &s, se](int id) {
            while (s != se && *s < id) ++s;
            if (s == se || *s != id) elems.push_back(id * 2);
        };
        auto i = buf.begin(), ie = buf.end();
        const_iterator j = o.begin(), je = o.end();
        while (i != ie || j != je) {
            if (j == je || (i != ie && *i < *j)) {
                put(*i);
                ++i;
            } else if (i == ie || *j < *i) {
                put(*j);
                ++j;
            } else {
                put(*i);
                ++i;
                ++j;
            }
        }
        live_count = elems.size();
    }
    const_iterator begin() const {
        return const_iterator(elems.data(), elems.data() + elems.size());
    }
    const_iterator end() const {
        return const_iterator(elems.data() + elems.size(), elems.data() + elems.size());
    }
    std::size_t size() const { return live_count; }
    bool empty() const { return live_count == 0; }
    std::size_t raw_size() const { return elems.size(); }

  private:
    std::vector<VarFlag>::iterator lower(int id) {
        return std::lower_bound(elems.begin(), elems.end(), id * 2,
                                [](VarFlag a, VarFlag b) { return (a >> 1) < (b >> 1); });
    }
    void compact() {
        std::size_t w = 0;
        for (std::size_t r = 0; r < elems.size(); ++r) {
            if (!(elems[r] & 1)) elems[w++] = elems[r];
        }
        elems.resize(w);
    }

    std::vector<VarFlag> elems;
    std::size_t live_count = 0;
};

class VarSparseSet {
  public:
    std::pair<std::size_t, bool> insert(int id) {
        auto it = std::lower_bound(ids.begin(), ids.end(), id);
        std::size_t pos = static_cast<std::size_t>(it - ids.begin());
        if (it != ids.end() && *it == id) return {pos, false};
        ids.insert(it, id);
        return {pos, true};
    }
    bool erase(int id) {
        auto it = std::lower_bound(ids.begin(), ids.end(), id);
        if (it == ids.end() || *it != id) return false;
        ids.erase(it);
        return true;
    }
    std::vector<int> ids;
};

// A set of non-negative ids as bits; insert, erase and membership in O(1), ascending
// iteration by scanning words.
class IdBitSet {
  public:
    bool insert(int id) {
        std::size_t w = static_cast<std::size_t>(id) >> 6;
        if (w >= words.size()) words.resize(std::max(words.size() * 2, w + 1), 0);
        std::uint64_t m = std::uint64_t(1) << (id & 63);
        if (words[w] & m) return false;
        words[w] |= m;
        ++count;
        return true;
    }
    bool erase(int id) {
        std::size_t w = static_cast<std::size_t>(id) >> 6;
        if (w >= words.size()) return false;
        std::uint64_t m = std::uint64_t(1) << (id & 63);
        if (!(words[w] & m)) return false;
        words[w] &= ~m;
        --count;
        return true;
    }
    bool contains(int id) const {
        std::size_t w = static_cast<std::size_t>(id) >> 6;
        return w < words.size() && (words[w] >> (id & 63) & 1);
    }
    // The smallest member >= from, or -1.
    int next(int from) const {
        if (from < 0) from = 0;
        std::size_t w = static_cast<std::size_t>(from) >> 6;
        if (w >= words.size()) return -1;
        std::uint64_t cur = words[w] & (~std::uint64_t(0) << (from & 63));
        while (true) {
            if (cur) return static_cast<int>(w * 64 + __builtin_ctzll(cur));
            if (++w >= words.size()) return -1;
            cur = words[w];
        }
    }
    void clear() {
        std::fill(words.begin(), words.end(), 0);
        count = 0;
    }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }

  private:
    std::vector<std::uint64_t> words;
    std::size_t count = 0;
};

// Ids in no particular order: a dense list and each member's place in it, so insert, erase
// and membership cost O(1) and a read costs the number of members, not the id range. Erasing
// moves the last member into the hole: do not erase while iterating.
class IdSparseSet {
  public:
    bool insert(int id) {
        const std::size_t i = static_cast<std::size_t>(id);
        if (i >= place.size()) place.resize(std::max(place.size() * 2, i + 1), -1);
        if (place[i] >= 0) return false;
        place[i] = static_cast<int>(ids.size());
        ids.push_back(id);
        return true;
    }
    bool erase(int id) {
        const std::size_t i = static_cast<std::size_t>(id);
        if (i >= place.size() || place[i] < 0) return false;
        const int last = ids.back();
        ids[static_cast<std::size_t>(place[i])] = last;
        place[static_cast<std::size_t>(last)] = place[i];
        ids.pop_back();
        place[i] = -1;
        return true;
    }
    bool contains(int id) const {
        const std::size_t i = static_cast<std::size_t>(id);
        return i < place.size() && place[i] >= 0;
    }
    void clear() {
        for (int id : ids) place[static_cast<std::size_t>(id)] = -1;
        ids.clear();
    }
    std::vector<int>::const_iterator begin() const { return ids.begin(); }
    std::vector<int>::const_iterator end() const { return ids.end(); }
    std::size_t size() const { return ids.size(); }
    bool empty() const { return ids.empty(); }

  private:
    std::vector<int> ids;
    std::vector<int> place;
};

// A sorted id list with a membership bit beside it: repeated inserts and erases cost O(1),
// the list is sorted (and cleaned of erased ids) lazily before it is read. Between reads the
// list may hold erased ids and duplicates of re-inserted ones; the bits are the truth.
class LazyIdSet {
  public:
    void insert(int id) {
        if (bits.insert(id)) {
            if (!list.empty() && id <= list.back()) sorted = false;
            list.push_back(id);
            // Erase/insert churn without reads must not grow the list without bound.
            if (list.size() > 2 * bits.size() + 16) normalize();
        }
    }
    bool erase(int id) {
        if (!bits.erase(id)) return false;
        sorted = false;
        return true;
    }
    bool contains(int id) const { return bits.contains(id); }
    // Ascending, without duplicates. Do not insert or erase while iterating over it.
    const std::vector<int>& items() {
        if (!sorted) normalize();
        return list;
    }
    void clear() {
        for (int id : list) bits.erase(id);
        list.clear();
        sorted = true;
    }
    bool empty() const { return bits.empty(); }
    std::size_t size() const { return bits.size(); }

  private:
    void normalize() {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](int id) { return !bits.contains(id); }),
                   list.end());
        sorted = true;
    }

    IdBitSet bits;
    std::vector<int> list;
    bool sorted = true;
};

class VariableBounds {
  public:
    struct BoundElement {
        int constraint;
        bool is_upper;
        DNumber lower;
        DNumber upper;
        BoundElement(int c, bool up, const DNumber& l, const DNumber& u)
            : constraint(c), is_upper(up), lower(l), upper(u) {}
    };

    VariableBounds() { stack.emplace_back(-1, false, DNumber::minus_inf, DNumber::plus_inf); }

    void push_bounds(int c, bool is_upper, const DNumber& lower, const DNumber& upper) {
        stack.emplace_back(c, is_upper, lower, upper);
    }
    // Pops the top element unless it is the sentinel.
    void pop() {
        if (stack.size() > 1) stack.pop_back();
    }
    const BoundElement& top() const { return stack.back(); }
    const DNumber& lower() const { return stack.back().lower; }
    const DNumber& upper() const { return stack.back().upper; }
    std::size_t depth() const { return stack.size(); }
    // The constraint of the topmost element with the given is_upper (the sentinel's -1 for a
    // lower bound nobody pushed).
    int bound_constraint(bool upper_side) const {
        for (std::size_t i = stack.size(); i-- > 0;) {
            if (stack[i].is_upper == upper_side) return stack[i].constraint;
        }
        return -1;
    }
    const std::vector<BoundElement>& elements() const { return stack; }
    // "{ <c,u,l,u> ; ... } ", top first.
    std::string to_str() const;

  private:
    std::vector<BoundElement> stack;
};

struct RangeConstraint {
    enum Kind : unsigned char { LOWER = 1, EQUAL = 2, UPPER = 3, DISEQ = 4 };
    enum Flag : unsigned char { INACTIVE = 0x10, NO_IMPLICATION = 0x20, IMPLIED = 0x40 };

    // In this order the record takes 16 bytes: the implication scans read one per constraint.
    int var = 0;
    unsigned char flags = 0;
    DNumber bound;

    int kind() const { return flags & 0x0f; }
    bool has(Flag f) const { return (flags & f) != 0; }
    void set(Flag f) { flags |= f; }
    void clear(Flag f) { flags &= static_cast<unsigned char>(~f); }
};

// The told range constraints by id. Ids are positive and dense (the mappers count them up from
// 1 and give back the newest first), so a vector indexed by id serves the lookups that run on
// every push, pop and implication; a slot of kind 0 is free.
class RangeConstraintTable {
  public:
    // Null when c is not told.
    RangeConstraint* find(int c) {
        const std::size_t i = static_cast<std::size_t>(c);
        return i < slots.size() && slots[i].kind() != 0 ? &slots[i] : nullptr;
    }
    const RangeConstraint* find(int c) const {
        const std::size_t i = static_cast<std::size_t>(c);
        return i < slots.size() && slots[i].kind() != 0 ? &slots[i] : nullptr;
    }
    // c must be told.
    RangeConstraint& at(int c) {
        assert(find(c) != nullptr);
        return slots[static_cast<std::size_t>(c)];
    }
    // The slot of c, free when c is not told; growing moves every slot, so a reference taken
    // earlier dies here.
    RangeConstraint& slot(int c) {
        assert(c > 0);
        const std::size_t i = static_cast<std::size_t>(c);
        if (i >= slots.size()) slots.resize(std::max(2 * slots.size(), i + 1));
        return slots[i];
    }
    void erase(int c) {
        if (RangeConstraint* r = find(c)) *r = RangeConstraint();
    }

  private:
    std::vector<RangeConstraint> slots;
};

}  // namespace la
}  // namespace tarn
