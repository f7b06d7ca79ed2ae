// Garbage collection: keeps what the roots reach (terms, their head symbols, the symbols'
// types with all their components) plus the standard items and the value symbols of every
// kept enumeration, purges every table of the manager of the rest, then frees the rest in the
// term bank, the signature and the type universe, in that order (freeing a term reads its
// head symbol). Withdrawn symbols and types are freed only when nothing kept reaches them.
#include "terms/termmanager.h"
#include "terms/termvisitor.h"

namespace tarn {

namespace {

using SymbolSet = hsh::HashSet<Symbol const*>;
using TypeSet = hsh::HashSet<Type const*>;

// Keeps t and, when it is new, its components, recursively (with an explicit stack).
void gc_insert_tps(Type const* t, TypeSet& kept) {
    std::vector<Type const*> stack;
    stack.push_back(t);
    while (!stack.empty()) {
        Type const* u = stack.back();
        stack.pop_back();
        if (kept.insert(u).second) {
            for (Type const* c : u->get_components()) {
                stack.push_back(c);
            }
        }
    }
}

void gc_keep_sym(Symbol const* s, SymbolSet& syms, TypeSet& types) {
    syms.insert(s);
    gc_insert_tps(s->get_type(), types);
}

class GcVisitCallback {
  public:
    GcVisitCallback(std::vector<bool>* seen, SymbolSet* syms, TypeSet* types)
        : seen(seen), syms(syms), types(types) {}

    void set_seen(Term_ const* t) {
        std::uint64_t id = t->get_id();
        std::size_t n = seen->size();
        if (id >= n) {
            seen->resize(id + 1 > 2 * n ? id + 1 : 2 * n, false);
        }
        (*seen)[id] = true;
        if (syms->insert(t->get_symbol()).second) {
            gc_insert_tps(t->get_symbol()->get_type(), *types);
        }
    }

    int visit(Term_ const* t, bool pre) {
        if (pre) {
            set_seen(t);
        }
        return 2;
    }

  private:
    std::vector<bool>* seen;
    SymbolSet* syms;
    TypeSet* types;
};

template <class Map, class Dead>
void purge_map(Map& map, Dead dead) {
    std::vector<typename Map::key_type> keys;
    for (const auto& e : map) {
        if (dead(e)) {
            keys.push_back(e.first);
        }
    }
    for (const auto& k : keys) {
        map.erase(k);
    }
}

template <class Set, class Dead>
void purge_set(Set& set, Dead dead) {
    std::vector<typename Set::key_type> keys;
    for (const auto& e : set) {
        if (dead(e)) {
            keys.push_back(e);
        }
    }
    for (const auto& k : keys) {
        set.erase(k);
    }
}

}  // namespace

void TermManager::gc(const std::vector<Term_ const*>& terms,
                     const std::vector<Symbol const*>& symbols,
                     const std::vector<Type const*>& types) {
    std::vector<bool> seen;
    SymbolSet ksyms;
    TypeSet ktypes;

    for (Type const* t : {bool_type, real_type, int_type, array_type, bitvec_type, fprounding_type,
                          fp_type, universe->get_application_type()}) {
        ktypes.insert(t);
    }
    for (Symbol const* s :
         {true_sym,       false_sym,   and_sym,     or_sym,          not_sym,
          iff_sym,        rat_eq_sym,  rat_leq_sym, rat_plus_sym,    rat_times_sym,
          rat_divide_sym, int_eq_sym,  int_leq_sym, int_plus_sym,    int_times_sym,
          floor_sym,      rm_even_sym, rm_zero_sym, rm_plus_inf_sym, rm_minus_inf_sym,
          pi_sym,         exp_sym,     sin_sym,     log_sym,         pow_sym,
          asin_sym}) {
        gc_keep_sym(s, ksyms, ktypes);
    }
    GcVisitCallback cb(&seen, &ksyms, &ktypes);
    cb.set_seen(true_term);
    cb.set_seen(false_term);

    TermVisitor<GcVisitCallback> visitor(&cb, true);
    for (Term_ const* t : terms) {
        visitor.visit(t, false);
    }
    for (Symbol const* s : symbols) {
        gc_keep_sym(s, ksyms, ktypes);
    }
    for (Type const* t : types) {
        gc_insert_tps(t, ktypes);
    }
    // A kept enumeration keeps all its values, so its value set never names a freed symbol.
    for (const auto& e : enum_types) {
        if (ktypes.find(e.first) != ktypes.end()) {
            for (Symbol const* s : e.second) {
                gc_keep_sym(s, ksyms, ktypes);
            }
        }
    }

    auto sym_dead = [&](Symbol const* s) { return ksyms.find(s) == ksyms.end(); };
    auto type_dead = [&](Type const* t) { return ktypes.find(t) == ktypes.end(); };
    auto by_key_type = [&](const auto& e) { return type_dead(e.first); };
    auto by_value_type = [&](const auto& e) { return type_dead(e.second); };
    auto by_key_sym = [&](const auto& e) { return sym_dead(e.first); };
    auto by_value_sym = [&](const auto& e) { return sym_dead(e.second); };

    purge_map(width_types, by_value_type);
    purge_map(type_widths, by_key_type);
    purge_map(format_types, by_value_type);
    purge_map(type_formats, by_key_type);
    purge_map(declared_sorts, by_value_type);
    purge_map(enum_types, by_key_type);
    purge_map(tags, by_key_sym);
    purge_set(eq_symbols, sym_dead);
    purge_map(eq_cache, by_value_sym);
    purge_set(ite_symbols, sym_dead);
    purge_map(ite_cache, by_value_sym);
    // The numeral caches point into the number table: emptied before it is purged.
    number_cache.clear();
    bv_number_cache.clear();
    purge_map(number_table, by_key_sym);
    purge_map(modulus_symbols, by_value_sym);
    purge_map(symbol_moduli, by_key_sym);
    for (auto& f : bv_width_families) f.purge(ksyms);
    for (auto& f : bv_index1_families) f.purge(ksyms);
    for (auto& f : bv_index2_families) f.purge(ksyms);
    for (auto& f : fp_format_families) f.purge(ksyms);
    for (auto& f : fp_cast_families) f.purge(ksyms);
    for (auto& c : array_caches) purge_map(c, by_value_sym);
    purge_set(forall_symbols, sym_dead);
    purge_map(forall_cache, by_value_sym);
    purge_set(exists_symbols, sym_dead);
    purge_map(exists_cache, by_value_sym);
    unused_name_hint.clear();
    args.clear();
    type_buf.clear();

    bank->remove_unseen(seen);
    signature->gc(ksyms);
    universe->gc(ktypes);
    // What the collection freed goes back to the system where whole chunks came free: the
    // memory limit reads the resident size. A failure leaves the pools as they were.
    try {
        bank->release_free_memory();
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace tarn
