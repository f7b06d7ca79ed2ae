// Forward declaration of terms for headers that only pass term pointers around, together with
// the hash of term, symbol and type keys: a table keyed by Term_, Symbol or Type const* must hash
// by id (the object's first 64-bit field), not by address, in every translation unit, so the
// specializations travel with the forward declaration. Include this header, not a bare `class Term_;`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/hash.h"

namespace tarn {

class Term_;
class Symbol;
class Type;

namespace hsh {
// Terms, symbols and types hash by id (the object's first 64-bit field), so tables of them
// iterate in the same order in every run, whatever the addresses.
template <>
struct hash<Term_ const*> {
    std::size_t operator()(Term_ const* t) const {
        return *reinterpret_cast<const std::uint64_t*>(t);
    }
};
template <>
struct hash<Symbol const*> {
    std::size_t operator()(Symbol const* s) const {
        return *reinterpret_cast<const std::uint64_t*>(s);
    }
};
template <>
struct hash<Type const*> {
    std::size_t operator()(Type const* t) const {
        return *reinterpret_cast<const std::uint64_t*>(t);
    }
};
}  // namespace hsh

}  // namespace tarn
