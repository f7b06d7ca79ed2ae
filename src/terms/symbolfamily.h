// Cache keys of the indexed operator families of the term manager, and `SymbolFamily`, the
// pair of tables behind every family: a creation cache key -> symbol and a recogniser table
// symbol -> key, always written and purged together so that they hold the same pairs.
// Recognisers are one lookup in the recogniser table; indices are never parsed from names.
// The tables do not own the symbols (the signature does).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "terms/termfwd.h"
#include "util/hash.h"
#include "util/hashmap.h"

namespace tarn {
namespace termkeys {

// (amount, width) of rotations and extensions.
struct BVIndex1 {
    std::uint64_t amount;
    std::uint64_t width;
    bool operator==(const BVIndex1& o) const { return amount == o.amount && width == o.width; }
};

// Extraction: (high, low, argument width); concatenation: (w1, w2, w1 + w2).
struct BVIndex2 {
    std::uint64_t i;
    std::uint64_t j;
    std::uint64_t k;
    bool operator==(const BVIndex2& o) const { return i == o.i && j == o.j && k == o.k; }
};

// Source format, then target format; a bit-vector side is (0, width).
struct FPFormatCast {
    std::uint64_t src_exp;
    std::uint64_t src_mant;
    std::uint64_t dst_exp;
    std::uint64_t dst_mant;
    bool operator==(const FPFormatCast& o) const {
        return src_exp == o.src_exp && src_mant == o.src_mant && dst_exp == o.dst_exp &&
               dst_mant == o.dst_mant;
    }
};

// (index type, element type) of the array operators.
struct ArrIndex {
    Type const* index;
    Type const* element;
    bool operator==(const ArrIndex& o) const { return index == o.index && element == o.element; }
};

}  // namespace termkeys

template <>
struct Hasher<termkeys::BVIndex1> {
    std::size_t operator()(const termkeys::BVIndex1& k) const { return (k.amount << 32) + k.width; }
};

template <>
struct Hasher<termkeys::BVIndex2> {
    std::size_t operator()(const termkeys::BVIndex2& k) const {
        return (k.i << 40) + (k.j << 20) + k.k;
    }
};

template <>
struct Hasher<termkeys::FPFormatCast> {
    std::size_t operator()(const termkeys::FPFormatCast& k) const {
        return ((k.src_exp << 32) | k.src_mant) + ((k.dst_exp << 32) | k.dst_mant);
    }
};

template <>
struct Hasher<termkeys::ArrIndex> {
    std::size_t operator()(const termkeys::ArrIndex& k) const {
        return reinterpret_cast<std::uintptr_t>(k.index) ^
               reinterpret_cast<std::uintptr_t>(k.element);
    }
};

template <class Key, class Hash = hsh::hash<Key>>
class SymbolFamily {
  public:
    // The symbol of key k, or null.
    Symbol const* find(const Key& k) const {
        auto it = symbols.find(k);
        return it == symbols.end() ? nullptr : it->second;
    }
    // The key of s, or null when s is not of this family.
    Key const* key_of(Symbol const* s) const {
        auto it = keys.find(s);
        return it == keys.end() ? nullptr : &it->second;
    }
    void add(Symbol const* s, const Key& k) {
        symbols.insert(std::make_pair(k, s));
        keys.insert(std::make_pair(s, k));
    }
    // Drops every pair whose symbol is not in `kept`.
    void purge(const hsh::HashSet<Symbol const*>& kept) {
        std::vector<std::pair<Key, Symbol const*>> dead;
        for (const auto& e : symbols) {
            if (kept.find(e.second) == kept.end()) {
                dead.push_back(e);
            }
        }
        for (const auto& e : dead) {
            symbols.erase(e.first);
            keys.erase(e.second);
        }
    }
    std::size_t size() const { return symbols.size(); }

  private:
    hsh::HashMap<Symbol const*, Key> keys;
    hsh::HashMap<Key, Symbol const*, Hash> symbols;
};

}  // namespace tarn
