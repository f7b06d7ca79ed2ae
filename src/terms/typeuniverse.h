// Sorts of the term language. Types are hash-consed inside their `TypeUniverse`: each distinct
// type exists once, so types are compared and hashed by address everywhere. A type is simple
// (a name, no components) or compound (an ordered, non-empty component list, no name). The
// universe owns every type it made, including withdrawn ones, until garbage collection or its
// own destruction; callers hold `Type const*` and never free types.
//
// Besides interning, the universe records the subtype forest (in practice only Int below Real)
// and withdraws types on request. What components mean (bit-vectors, arrays, functions, ...) is
// decided by the term manager, not here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <vector>

#include "terms/termfwd.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class TypeUniverse;

class Type {
  public:
    std::uint64_t get_id() const { return id; }
    std::size_t get_num_components() const { return components.size(); }
    bool is_simple() const { return components.empty(); }

    // The name of a simple type; throws TypeUniverse::error for a compound one.
    const std::string& get_name() const;
    // Component i (0-based) of a compound type; throws TypeUniverse::error on a simple type or
    // an index past the end.
    Type const* get_component(std::size_t i) const;
    // The components without checks (empty for a simple type).
    const std::vector<Type const*>& get_components() const { return components; }

    // The name of a simple type with a non-empty name, else "T(" id ")".
    std::string to_str() const;

  private:
    friend class TypeUniverse;

    Type(std::uint64_t id, std::string name, std::vector<Type const*> components)
        : id(id), name(std::move(name)), components(std::move(components)) {}

    std::uint64_t id;
    std::string name;
    std::vector<Type const*> components;
    // Built-in types (standard sorts, width and format types) can never be withdrawn.
    bool permanent = false;
};

static_assert(std::is_standard_layout<Type>::value, "the id must be the first field");

std::ostream& operator<<(std::ostream& out, Type const* t);

class TypeUniverse {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    TypeUniverse();
    ~TypeUniverse();
    TypeUniverse(const TypeUniverse&) = delete;
    TypeUniverse& operator=(const TypeUniverse&) = delete;

    // The simple type of that name, made on first request.
    Type const* make_type(const std::string& name);
    // The compound type of exactly these components, made on first request; an empty list
    // gives the simple type with the empty name. Components are not validated.
    Type const* make_type(const std::vector<Type const*>& components);
    Type const* make_type(std::initializer_list<Type const*> components);

    // The live simple type of that name, or null; creates nothing.
    Type const* find_type(const std::string& name) const;

    // Heads every function type; never interned, so make_type("->") is another type.
    Type const* get_application_type() const { return &application_type; }

    // Records sub as the direct subtype of super; throws TypeUniverse::error when either is the
    // application type, when sub already has a parent, or when super is already below sub.
    void set_subtype(Type const* super, Type const* sub);
    // Reflexive, transitive, covariant in every component.
    bool is_subtype(Type const* a, Type const* b) const;

    // Marks t as built-in: remove_type leaves it in place from now on.
    void set_permanent(Type const* t);
    bool is_permanent(Type const* t) const { return t->permanent; }

    // Takes t out of the interning table (and out of the subtype table as a child); it stays
    // allocated for existing holders until the next garbage collection. No effect on the
    // application type or on a permanent type.
    void remove_type(Type const* t);

    // Frees every type, interned or withdrawn, that is not in `keep` (withdrawn types in
    // `keep` stay withdrawn), with its subtype entries, and lowers the next id to one above the
    // largest kept id (never below 2). `keep` must be closed under components. Returns the
    // number freed.
    std::size_t gc(const hsh::HashSet<Type const*>& keep);

    // Number of live interned types (the application type excluded).
    std::size_t size() const;

    struct Type_hash {
        std::size_t operator()(Type const* t) const;
    };
    struct Type_eq {
        bool operator()(Type const* a, Type const* b) const;
    };

  private:
    Type const* intern(Type* probe_key);

    hsh::HashSet<Type const*, Type_hash, Type_eq> types;
    hsh::HashMap<Type const*, Type const*> supertypes;
    std::uint64_t next_id = 2;
    Type application_type;
    hsh::HashSet<Type const*> removed;
    // Scratch key reused by every lookup, so a lookup allocates nothing once it has grown.
    mutable Type probe;
};

}  // namespace tarn
