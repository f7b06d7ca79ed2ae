// `TheoryLit`: a literal over a Boolean atom, exchanged between the SAT engine, the
// preprocessing, the theory manager and the theory solvers. One machine word: the address of
// the atom with bit 0 set when the literal is negated; `tlit_Undef` is the word 0. Compared
// and hashed by the word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "terms/term.h"
#include "util/hash.h"

namespace tarn {

class TheoryLit {
  public:
    constexpr TheoryLit() : w(0) {}
    TheoryLit(Term_ const* atom, bool negated)
        : w(reinterpret_cast<std::uintptr_t>(atom) | static_cast<std::uintptr_t>(negated)) {}
    static constexpr TheoryLit from_word(std::uintptr_t word) { return TheoryLit(word); }

    Term_ const* atom() const { return reinterpret_cast<Term_ const*>(w & ~std::uintptr_t(1)); }
    bool negated() const { return w & 1; }
    // The opposite literal.
    TheoryLit operator~() const { return TheoryLit(w ^ 1); }
    std::uintptr_t word() const { return w; }
    // The word; lets log adaptors (outtlit) take a literal.
    explicit operator std::uintptr_t() const { return w; }

    bool operator==(TheoryLit o) const { return w == o.w; }
    bool operator!=(TheoryLit o) const { return w != o.w; }

  private:
    constexpr explicit TheoryLit(std::uintptr_t word) : w(word) {}
    std::uintptr_t w;
};

constexpr TheoryLit tlit_Undef{};

namespace hsh {
template <>
struct hash<TheoryLit> {
    std::size_t operator()(TheoryLit l) const { return l.word(); }
};
}  // namespace hsh

}  // namespace tarn
