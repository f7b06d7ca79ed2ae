// A node of the hash-consed term DAG: the application of a `Symbol` to as many children as the
// symbol's arity. Terms are made only by a `TermBank` (through a `TermManager`), never change
// once entered, and are shared maximally: structurally equal applications are one object. So
// terms are compared by pointer, hashed by id (the first 64-bit field) and held by plain
// pointer; every child's id is smaller than its parent's.
//
// Layout: one block of 16 + 8 * arity bytes (id, head symbol, children); the children follow
// the two header words directly.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>

#include "terms/signature.h"
#include "terms/termfwd.h"
#include "util/hash.h"

namespace tarn {

class Term_ {
  public:
    // Sets id and head; the children are written by the bank with set_child before entry.
    Term_(std::uint64_t id, Symbol const* symbol) : id(id), symbol(symbol) {}
    Term_(const Term_&) = delete;
    Term_& operator=(const Term_&) = delete;

    std::uint64_t get_id() const { return id; }
    Symbol const* get_symbol() const { return symbol; }
    std::uint64_t get_arity() const { return symbol->get_arity(); }
    Term_ const* get_child(std::size_t i) const { return children()[i]; }
    // The children as an array of get_arity() pointers.
    Term_ const* const* children() const { return reinterpret_cast<Term_ const* const*>(this + 1); }
    Term_ const* const* begin() const { return children(); }
    Term_ const* const* end() const { return children() + get_arity(); }

    void set_child(std::size_t i, Term_ const* child) {
        reinterpret_cast<Term_ const**>(this + 1)[i] = child;
    }

    // The full nested text: the name alone for arity 0, else "(name child ...)". Its length is
    // that of the term's tree, not of its shared graph: meant for small terms and debugging.
    std::string to_str() const;
    // One level: the name alone for arity 0, else "(name _ _ ...)" with one "_" per child.
    std::string to_shallow_str() const;

    static std::size_t size_for_arity(std::uint64_t arity) { return 16 + 8 * arity; }

  private:
    friend class TermBank;

    std::uint64_t id;
    Symbol const* symbol;
};

static_assert(sizeof(Term_) == 16, "children must follow the two header words");
static_assert(std::is_standard_layout<Term_>::value, "the id must be the first field");

// The one-level text (to_shallow_str), "<NULL>" for null: how logs print a bare term pointer.
std::ostream& operator<<(std::ostream& out, Term_ const* t);

// The order of ids; a null term counts as id 0.
inline bool term_lt(Term_ const* a, Term_ const* b) {
    return (a ? a->get_id() : 0) < (b ? b->get_id() : 0);
}

}  // namespace tarn
