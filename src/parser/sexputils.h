// Free functions over S-expression cells (proper lists, association lists, a total order, a
// copy in fresh cells) and the pattern matcher `SexpMatcher`.
//
// A proper list ends in its manager's `nil_cell`, compared by identity; every list these
// functions build ends there too. Association-list keys are symbols matched by symbol value.
// Functions do not test the conditions their comments state. Every walk, the order, the copy
// and the matcher use loops or explicit stacks: any length or depth is safe.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "parser/sexp.h"
#include "util/hash.h"
#include "util/hashmap.h"

namespace tarn {
namespace sexp {

// An uncounted view of a cell: equal when it shows the same cell.
struct SexpView {
    Sexp_* cell;
    bool operator==(const SexpView& o) const { return cell == o.cell; }
};

// Symbols before conses; symbols by value (difference truncated to 32 bits, so by interning
// order for names); conses by car, then cdr. Both non-null.
int cmp(const Sexp& lhs, const Sexp& rhs);

// Whether s is a proper list (false for a null handle).
bool is_list(const Sexp& s);
unsigned list_length(const Sexp& list);
// The element at index n (below the length).
Sexp list_nth(const Sexp& list, unsigned n);
// The element in front of the list.
Sexp list_push(const Sexp& list, const Sexp& elem);
// The list without its first element (shared); the list must be a cons.
Sexp list_pop(const Sexp& list);
Sexp list_reverse(const Sexp& list);
// The elements of a, reversed / in order, in front of a copy of b.
Sexp list_revappend(const Sexp& a, const Sexp& b);
Sexp list_append(const Sexp& a, const Sexp& b);
// List positions: the element at a position is its car, the next position its cdr, and the
// end is the manager's nil.
inline Sexp list_begin(const Sexp& list) { return list; }
inline Sexp list_end(const Sexp& list) { return list.manager()->nil(); }
// The list of the elements in vector order (shared, not copied).
Sexp make_list(SexpManager* mgr, const std::vector<Sexp>& elems);

// The value of the first entry whose key has key's symbol value, or a null handle.
Sexp find_assoc(const Sexp& alist, const Sexp& key);
// The list without its first entry for the key: the entries before it get a new spine, the
// rest is shared; the list itself when the key is absent.
Sexp del_assoc(const Sexp& alist, const Sexp& key);
// (key . value) in front of del_assoc of the list and the key.
Sexp add_assoc(const Sexp& alist, const Sexp& key, const Sexp& value);
// Whether s is a proper list of (symbol . value) entries with no key cell met twice.
bool is_assoc(const Sexp& s);

// A tree copy in fresh cells (a cell shared in s is copied once per path); the list end maps
// to the list end; annotations are not copied. Null for a null handle.
Sexp copy(const Sexp& s);

}  // namespace sexp

template <>
struct Hasher<sexp::SexpView> {
    std::size_t operator()(const sexp::SexpView& v) const { return v.cell->id(); }
};

// Matches a pattern against a target. Declared variables (symbols, identified by value) match
// any sub-expression and bind to it; a repeated variable must meet the very same cell (with
// shared cells that is structural equality). Everything else must agree symbol for symbol and
// cons for cons. Bindings stay readable until the next match.
class SexpMatcher {
  public:
    struct Match_key_lt {
        bool operator()(const Sexp& a, const Sexp& b) const { return a.value() < b.value(); }
    };

    SexpMatcher() = default;
    explicit SexpMatcher(const std::vector<Sexp>& vars);

    void add_var(const Sexp& var);
    // Pattern and target non-null. A failed match keeps the bindings made before it failed.
    bool match(const Sexp& pattern, const Sexp& target);
    // The index of the first pattern that matches, or the number of patterns.
    unsigned match(const std::vector<Sexp>& patterns, const Sexp& target);

    // The value bound to the variable, or a null handle.
    Sexp get(const Sexp& var) const;
    void put(const Sexp& var, const Sexp& value);
    void erase(const Sexp& var);

  private:
    bool is_var(const Sexp_* c) const {
        return c->is_symbol() && variables.find(c->value()) != variables.end();
    }

    std::map<Sexp, Sexp, Match_key_lt> bindings;
    hsh::HashSet<std::uint64_t> variables;
    // Uncounted: the caller's handles keep pattern and target alive during a match.
    std::vector<std::pair<Sexp_*, Sexp_*>> work_stack;
};

}  // namespace tarn
