// Function symbols and the table that owns them. A `Symbol` is a name, an arity and a `Type`
// (a function type for arity above 0, else the value type); constants are 0-ary symbols.
// Symbols are compared and hashed by address. The `Signature` of a term manager is the only
// place where symbols are created, found by name, withdrawn and destroyed; names are unique
// among the declared (live) symbols. A withdrawn symbol stays valid, for the terms built on it,
// until garbage collection or the end of the manager. Which symbols are interpreted, and their
// tags, is recorded by the term manager, not here; it also keeps the tag and a numeral mark in
// the symbol itself, so that the hot tests of the rewriter read a field instead of a table.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "terms/symboltag.h"
#include "terms/typeuniverse.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class Symbol {
  public:
    // Stores the values as given; only the signature creates symbols.
    Symbol(std::uint64_t id, const char* name, std::uint64_t arity, Type const* type)
        : id(id), name(name), arity(arity), type(type) {}

    std::uint64_t get_id() const { return id; }
    const char* get_name() const { return name; }
    std::uint64_t get_arity() const { return arity; }
    Type const* get_type() const { return type; }
    // The result type: the last component of the function type when arity > 0, else the type.
    Type const* get_output_type() const { return arity ? type->get_components().back() : type; }

  private:
    friend class TermManager;

    std::uint64_t id;
    const char* name;
    std::uint64_t arity;
    Type const* type;
    // Written by the term manager only: the recorded tag, and whether s is in its number table.
    SymbolTag::tag tag = SymbolTag::UNKNOWN;
    bool numeral = false;
};

static_assert(std::is_standard_layout<Symbol>::value, "the id must be the first field");

class Signature {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    struct CStr_eq {
        bool operator()(const char* a, const char* b) const;
    };
    using Table = hsh::HashMap<char*, Symbol*, hsh::hash<char*>, CStr_eq>;
    using const_iterator = Table::const_iterator;

    explicit Signature(TypeUniverse* universe);
    ~Signature();
    Signature(const Signature&) = delete;
    Signature& operator=(const Signature&) = delete;

    // 0 for a value type; the number of arguments of a function type (components minus the
    // arrow and the result).
    std::uint64_t compute_arity(Type const* t) const;

    // Declares name with type t, or returns the live symbol of that name and type; a symbol
    // withdrawn with the same type comes back (same object, same id). Throws Signature::error
    // when the name is live with another type.
    Symbol const* add_symbol(const char* name, Type const* t);
    Symbol const* add_symbol(const std::string& name, Type const* t) {
        return add_symbol(name.c_str(), t);
    }

    // Withdraws a live symbol; throws Signature::error when the name is not live.
    void remove_symbol(const char* name);
    void remove_symbol(const std::string& name) { remove_symbol(name.c_str()); }

    // The live symbol of that name, or null.
    Symbol const* get_symbol(const char* name) const;
    Symbol const* get_symbol(const std::string& name) const { return get_symbol(name.c_str()); }

    // Live symbols as (name, Symbol*) pairs, in no meaningful order.
    const_iterator begin() const { return live.begin(); }
    const_iterator end() const { return live.end(); }
    std::size_t size() const { return live.size(); }

    // Frees the withdrawn and retired symbols; returns how many.
    std::size_t gc_removed();
    // Frees every symbol, live or withdrawn, that is not in `keep` (withdrawn symbols in
    // `keep` stay withdrawn) and lowers the next id to one above the largest kept id.
    // Returns the number freed.
    std::size_t gc(const hsh::HashSet<Symbol const*>& keep);

  private:
    static char* copy_name(const char* name);
    static void free_symbol(Symbol* s);

    TypeUniverse* universe;
    Table live;
    std::uint64_t next_id = 1;
    Table removed;
    // Withdrawn symbols whose name was declared again with another type; they keep their
    // object and name for the terms built on them until garbage collection.
    std::vector<Symbol*> retired;
};

}  // namespace tarn
