// What the two bit-blasters share beyond the interface: the leaf rule of `is_terminal`, the
// hand-over of the new floating-point terms, and the operators that only rewire bits (shifts by
// a numeral, rotations), written once over the bit type (bit literal or AIG edge).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "terms/termmanager.h"

namespace tarn {
namespace bv {

// A leaf with fresh bits: no arguments, a term-level if-then-else, an array read or write, or
// an uninterpreted function application.
inline bool is_terminal_term(const TermManager* mgr, Term_ const* t) {
    Symbol const* s = t->get_symbol();
    if (s->get_arity() == 0) return true;
    switch (mgr->get_tag(s)) {
        case SymbolTag::ITE:
        case SymbolTag::ARRAY_READ:
        case SymbolTag::ARRAY_WRITE:
            return true;
        case SymbolTag::UNKNOWN:
            return mgr->is_uninterpreted_function(s);
        default:
            return false;
    }
}

// Exchanges `list` with `out` when it has terms; false, out untouched, otherwise.
inline bool hand_over_terms(std::vector<Term_ const*>& list, std::vector<Term_ const*>& out) {
    if (list.empty()) return false;
    out.swap(list);
    list.clear();
    return true;
}

// The shift distance of a numeral amount k on n bits: k itself below n, else n (everything
// shifted out). The amount may be wider than a machine word, so it is compared as a number.
inline std::size_t shift_distance(const QNumber& k, std::size_t n) {
    return k < QNumber(static_cast<unsigned long>(n)) ? static_cast<std::size_t>(k.get_long()) : n;
}

// out := x shifted left (toward the high bits) by sh, zero bits filled with `zero`.
template <class Bit>
void shift_left_bits(const std::vector<Bit>& x, std::size_t sh, Bit zero, std::vector<Bit>& out) {
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) out[i] = i < sh ? zero : x[i - sh];
}

// out := x shifted right by sh, the top filled with `fill`.
template <class Bit>
void shift_right_bits(const std::vector<Bit>& x, std::size_t sh, Bit fill, std::vector<Bit>& out) {
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) out[i] = i + sh < n ? x[i + sh] : fill;
}

// out := x rotated by the index k, reduced modulo the width (the term layer keeps the index as
// written): bit i of a left rotation is x[(i - k) mod n], of a right rotation x[(i + k) mod n].
template <class Bit>
void rotate_bits(const std::vector<Bit>& x, std::uint64_t k, bool left, std::vector<Bit>& out) {
    const std::size_t n = x.size();
    k %= n;
    const std::size_t step = left ? n - k : k;
    for (std::size_t i = 0; i < n; ++i) out[i] = x[(i + step) % n];
}

}  // namespace bv
}  // namespace tarn
