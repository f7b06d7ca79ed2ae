// Forward declaration of terms for headers that only pass term pointers around, together with
// the hash of term keys: a table keyed by Term_ const* must hash by id (the node's first 64-bit
// field), not by address, in every translation unit, so the specialization travels with the
// forward declaration. Include this header, not a bare `class Term_;`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/hash.h"

namespace tarn {

class Term_;
class Symbol;
class Type;

namespace hsh {
// Terms hash by id, so tables of terms iterate in the same order in every run.
template <>
struct hash<Term_ const*> {
    std::size_t operator()(Term_ const* t) const {
        return *reinterpret_cast<const std::uint64_t*>(t);
    }
};
}  // namespace hsh

}  // namespace tarn
