// S-expression cells (`Sexp_`), their counted handle (`Sexp`) and the manager that makes them.
//
// A manager owns every cell it makes: cells come from its pool, names are interned in its
// symbol table (id 0 is the empty name), and `nil_cell` (cell 0, the symbol of value 0) ends
// every list the library builds. A symbol cell carries any 64-bit value, normally a symbol id.
// Cells form a DAG; the car and cdr of a cons are never null. Releases that reach zero go
// through the manager's `pending_release` queue, so dropping a list of any length or depth
// never recurses. Cells made with `sh_cons`/`sh_sym` are hash-consed and live as long as the
// manager. Identity is the cell's address: ids are serial, given back on a sharing hit and
// wrap after 2^32 cells, so nothing compares cells by id. The manager must outlive every
// handle to its cells. Single-threaded.
#pragma once

#include <cassert>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "util/exception.h"
#include "util/hashmap.h"
#include "util/mempool.h"

namespace tarn {

class SexpManager;
class Sexp;

class Sexp_ {
  public:
    // Annotation keys are keywords: they hash to and compare by their symbol value.
    struct Ann_hash_eq {
        std::size_t operator()(const Sexp_* k) const { return k ? k->word : 0; }
        bool operator()(const Sexp_* a, const Sexp_* b) const {
            return (a ? a->word : 0) == (b ? b->word : 0);
        }
    };
    using AnnotationTable = hsh::HashMap<Sexp_*, Sexp_*, Ann_hash_eq, Ann_hash_eq>;
    using ann_iterator = AnnotationTable::iterator;

    static constexpr std::uint32_t symbol_bit = 0x80000000u;
    static constexpr std::uint32_t count_mask = 0x7fffffffu;

    std::uint32_t id() const { return id_; }
    std::uint32_t refcount() const { return count_word & count_mask; }
    bool is_symbol() const { return (count_word & symbol_bit) != 0; }
    bool is_cons() const { return !is_symbol(); }
    SexpManager* manager() const { return manager_; }
    // Cons parts (no new reference).
    Sexp_* car() const { return reinterpret_cast<Sexp_*>(static_cast<std::uintptr_t>(word)); }
    Sexp_* cdr() const { return cdr_; }
    // The value word of a symbol.
    std::uint64_t value() const { return word; }

    // Takes one reference; an overflowing count throws instead of reaching the symbol bit.
    void ref() {
        if ((count_word & count_mask) == count_mask) throw_count_overflow();
        ++count_word;
    }
    // Drops one reference; at zero the manager destroys the cell.
    void unref();
    // Clears the annotations and, for a cons, releases the car and then the cdr.
    void destroy();

    // Adds or replaces the annotation of the key (keys compare by symbol value).
    void add_annotation(Sexp_* key, Sexp_* value);
    // The value of the key (no new reference), or null.
    Sexp_* get_annotation(const Sexp_* key) const;
    bool has_annotation(const Sexp_* key) const;
    bool has_annotations() const { return annotations && !annotations->empty(); }
    void del_annotation(const Sexp_* key);
    void clear_annotations();
    // Replaces the destination's annotations with copies of this cell's entries.
    void copy_annotations(Sexp_* dest) const;
    // Entries in table order; an empty range when the cell has no table.
    ann_iterator annotations_begin();
    ann_iterator annotations_end();

    // The debug dump (see sexp.cpp); throws `Exception` at a symbol whose value names nothing,
    // after writing everything before the name.
    void print(std::ostream& out) const;
    void debug_print() const;
    std::string debug_to_str() const;

  private:
    friend class SexpManager;
    friend class Sexp;

    [[noreturn]] static void throw_count_overflow();

    std::uint32_t id_;
    std::uint32_t count_word;  // reference count in the low 31 bits, `symbol_bit` on top
    SexpManager* manager_;
    std::uint64_t word;  // cons: the car pointer; symbol: the value
    Sexp_* cdr_;
    AnnotationTable* annotations;
};

// Counted handle on a cell, or null. Copies take a reference, destruction releases it.
class Sexp {
  public:
    Sexp() : p(nullptr) {}
    // A new reference on c (c may be null).
    explicit Sexp(Sexp_* c) : p(c) {
        if (p) p->ref();
    }
    Sexp(const Sexp& o) : p(o.p) {
        if (p) p->ref();
    }
    Sexp(Sexp&& o) noexcept : p(o.p) { o.p = nullptr; }
    ~Sexp() {
        if (p) p->unref();
    }
    // Takes a reference on the new cell before releasing the old one.
    Sexp& operator=(const Sexp& o) {
        if (o.p) o.p->ref();
        Sexp_* old = p;
        p = o.p;
        if (old) old->unref();
        return *this;
    }
    Sexp& operator=(Sexp&& o) noexcept {
        if (this != &o) {
            Sexp_* old = p;
            p = o.p;
            o.p = nullptr;
            if (old) old->unref();
        }
        return *this;
    }

    // Wraps a reference the caller already holds (no new reference).
    static Sexp adopt(Sexp_* c) {
        Sexp s;
        s.p = c;
        return s;
    }
    // Gives up the reference without releasing it.
    Sexp_* release() {
        Sexp_* c = p;
        p = nullptr;
        return c;
    }

    Sexp_* get() const { return p; }
    Sexp_* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    bool is_null() const { return p == nullptr; }

    bool is_symbol() const { return p->is_symbol(); }
    bool is_cons() const { return p->is_cons(); }
    Sexp car() const { return Sexp(p->car()); }
    Sexp cdr() const { return Sexp(p->cdr()); }
    std::uint64_t value() const { return p->value(); }
    std::uint32_t id() const { return p->id(); }
    SexpManager* manager() const { return p->manager(); }

    // Replace a part of a cons in place. Not for shared cells; must not make a cycle.
    void setcar(const Sexp& s);
    void setcdr(const Sexp& s);

    // Dump of a non-null handle.
    void print(std::ostream& out) const { p->print(out); }
    // As the cell's; a null handle gives "<NIL>".
    void debug_print() const;
    std::string debug_to_str() const;

    // Identity of cells.
    bool operator==(const Sexp& o) const { return p == o.p; }
    bool operator!=(const Sexp& o) const { return p != o.p; }

  private:
    Sexp_* p;
};

std::ostream& operator<<(std::ostream& out, const Sexp& s);

class SexpManager {
  public:
    // Name keys of the symbol table.
    struct CStr_eq {
        std::size_t operator()(const char* s) const { return hsh::string_hash(s); }
        bool operator()(const char* a, const char* b) const;
    };
    // Hash and equality of the sharing table: symbols by value, conses by their two parts.
    struct Sexp_strhash_eq {
        std::size_t operator()(const Sexp_* c) const;
        bool operator()(const Sexp_* a, const Sexp_* b) const;
    };

    SexpManager();
    ~SexpManager();
    SexpManager(const SexpManager&) = delete;
    SexpManager& operator=(const SexpManager&) = delete;

    Sexp nil() { return Sexp(nil_cell); }
    bool is_nil(const Sexp& s) const { return s.get() == nil_cell; }
    Sexp_* get_nil_cell() const { return nil_cell; }

    // A fresh cell (symbol of value 0) whose one reference goes to the caller.
    Sexp_* alloc_sexp();
    Sexp cons(const Sexp& car, const Sexp& cdr);
    Sexp sym(std::uint64_t value);
    // The id of the name, interning a copy when it is new.
    std::uint64_t make_symbol(const char* name);
    std::uint64_t make_symbol(const std::string& name) { return make_symbol(name.c_str()); }
    // The interned name of the id, or null.
    const char* get_symbol_value(std::uint64_t id) const;
    std::size_t num_symbols() const { return symbol_names.size(); }

    // Hash-consed cells: equal parts (or values) give the one shared cell.
    Sexp sh_cons(const Sexp& car, const Sexp& cdr);
    Sexp sh_sym(std::uint64_t value);
    // Replaces h's cell (made last) by its shared equal, or enters it in the sharing table.
    Sexp& strhash(Sexp& h);

    // Destroys a cell whose count reached zero, queueing releases it triggers.
    void free_sexp(Sexp_* cell);

    std::uint32_t get_next_id() const { return next_id; }

  private:
    using SymbolTable = hsh::HashMap<const char*, std::uint64_t, CStr_eq, CStr_eq>;
    using SharingTable = hsh::HashSet<Sexp_*, Sexp_strhash_eq, Sexp_strhash_eq>;

    std::uint32_t next_id = 0;
    SymbolTable symbol_table;
    std::vector<char*> symbol_names;
    MemoryPool<sizeof(Sexp_)> cell_pool;
    Sexp_* nil_cell = nullptr;
    SharingTable sharing_table;
    std::vector<Sexp_*> pending_release;
    bool releasing = false;
};

inline void Sexp_::unref() {
    assert(refcount() > 0);
    if ((--count_word & count_mask) == 0 && manager_) manager_->free_sexp(this);
}

}  // namespace tarn
