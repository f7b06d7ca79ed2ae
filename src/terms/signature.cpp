/*
 * Creates, finds and frees symbols through three stores: live, removed for withdrawn symbols, and
 * retired for withdrawn ones whose name was declared again with another type. A symbol moves
 * between them as the same object, so pointers to it hold until a collection or the destructor
 * frees it. The tables use the symbol's own name buffer as key, so a key lasts only as long as its
 * symbol.
 */
#include "terms/signature.h"

#include <cstring>

namespace tarn {

bool Signature::CStr_eq::operator()(const char* a, const char* b) const {
    return std::strcmp(a, b) == 0;
}

Signature::Signature(TypeUniverse* universe) : universe(universe) {}

Signature::~Signature() {
    gc_removed();
    for (auto& entry : live) {
        free_symbol(entry.second);
    }
}

char* Signature::copy_name(const char* name) {
    std::size_t n = std::strlen(name);
    char* copy = new char[n + 1];
    std::memcpy(copy, name, n + 1);
    return copy;
}

void Signature::free_symbol(Symbol* s) {
    delete[] s->get_name();
    delete s;
}

// A function type starts with the arrow and ends with the result, so the components arrow, A, B, R
// give 4 - 2 = 2 arguments.
std::uint64_t Signature::compute_arity(Type const* t) const {
    const auto& comps = t->get_components();
    if (comps.empty() || comps[0] != universe->get_application_type()) {
        return 0;
    }
    return comps.size() - 2;
}

Symbol const* Signature::add_symbol(const char* name, Type const* t) {
    std::uint64_t arity = compute_arity(t);
    char* key = const_cast<char*>(name);
    auto it = live.find(key);
    if (it != live.end()) {
        Symbol* s = it->second;
        if (s->get_type() == t && s->get_arity() == arity) {
            return s;
        }
        throw error(std::string("A symbol with name `") + name +
                    "' already exists, with type: " + s->get_type()->to_str());
    }
    if (!removed.empty()) {
        auto rit = removed.find(key);
        if (rit != removed.end()) {
            Symbol* s = rit->second;
            removed.erase(key);
            if (s->get_type() == t && s->get_arity() == arity) {
                // Keyed by the symbol's own name again, since the caller's string may not outlive
                // the call.
                live.insert(std::make_pair(const_cast<char*>(s->get_name()), s));
                return s;
            }
            retired.push_back(s);
        }
    }
    char* copy = copy_name(name);
    Symbol* s = new Symbol(next_id, copy, arity, t);
    ++next_id;
    live.insert(std::make_pair(copy, s));
    return s;
}

void Signature::remove_symbol(const char* name) {
    char* key = const_cast<char*>(name);
    auto it = live.empty() ? live.end() : live.find(key);
    if (it == live.end()) {
        throw error(std::string("No symbol with name `") + name + "' is present");
    }
    Symbol* s = it->second;
    live.erase(key);
    // No entry of this name can be in removed at this point: add_symbol takes it out before the
    // name becomes live.
    removed.insert(std::make_pair(const_cast<char*>(s->get_name()), s));
}

Symbol const* Signature::get_symbol(const char* name) const {
    if (live.empty()) {
        return nullptr;
    }
    auto it = live.find(const_cast<char*>(name));
    return it == live.end() ? nullptr : it->second;
}

std::size_t Signature::gc_removed() {
    std::size_t n = removed.size() + retired.size();
    for (auto& entry : removed) {
        free_symbol(entry.second);
    }
    removed.clear();
    for (Symbol* s : retired) {
        free_symbol(s);
    }
    retired.clear();
    return n;
}

namespace {

// Frees the entries of `table` whose symbol is not kept; `max_kept` grows to the largest kept id.
std::size_t gc_table(Signature::Table& table, const hsh::HashSet<Symbol const*>& keep,
                     std::uint64_t& max_kept, void (*release)(Symbol*)) {
    // Dead symbols are collected first, so the table does not change while it is being walked.
    // Each entry is erased before its symbol is released, because the key is the name that the
    // release deletes.
    std::vector<Symbol*> dead;
    for (const auto& e : table) {
        if (keep.find(e.second) != keep.end()) {
            if (e.second->get_id() > max_kept) {
                max_kept = e.second->get_id();
            }
        } else {
            dead.push_back(e.second);
        }
    }
    for (Symbol* s : dead) {
        table.erase(const_cast<char*>(s->get_name()));
        release(s);
    }
    return dead.size();
}

}  // namespace

std::size_t Signature::gc(const hsh::HashSet<Symbol const*>& keep) {
    std::uint64_t max_kept = 0;
    std::size_t n = gc_table(removed, keep, max_kept, &free_symbol);
    std::size_t kept_retired = 0;
    for (Symbol* s : retired) {
        if (keep.find(s) != keep.end()) {
            if (s->get_id() > max_kept) {
                max_kept = s->get_id();
            }
            retired[kept_retired++] = s;
        } else {
            free_symbol(s);
            ++n;
        }
    }
    retired.resize(kept_retired);
    n += gc_table(live, keep, max_kept, &free_symbol);
    // Ids above the largest kept one are given out again, so kept symbols of all three stores must
    // count towards it. Keeping ids 4 and 6 makes the next id 7; keeping none makes it 1.
    next_id = max_kept + 1;
    return n;
}

}  // namespace tarn
