// Cell lifecycle, interning, hash-consing, annotations and the debug dump of S-expressions.
#include "parser/sexp.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <utility>

namespace tarn {

// ---------------------------------------------------------------------------------------------
// Cells

void Sexp_::throw_count_overflow() { throw Exception("S-expression reference count overflow"); }

// Runs from free_sexp's loop at count zero, so the two unref calls only queue parts that reach
// zero instead of nesting. The parts are read out before the fields are cleared, since word and
// cdr_ are the cell's only record of them.
void Sexp_::destroy() {
    if (annotations) clear_annotations();
    if (is_cons()) {
        Sexp_* a = car();
        Sexp_* d = cdr_;
        word = 0;
        cdr_ = nullptr;
        a->unref();
        d->unref();
    }
}

void Sexp_::add_annotation(Sexp_* key, Sexp_* value) {
    assert(key && value);
    if (!annotations) annotations = new AnnotationTable();
    auto it = annotations->find(key);
    if (it != annotations->end()) {
        // The new value is counted before the old one is released: annotating with the value
        // already stored could otherwise drop it to zero while the table still points to it. The
        // table keeps its first key cell, so another key of the same symbol value gets no
        // reference.
        value->ref();
        Sexp_* old = it->second;
        it->second = value;
        old->unref();
        return;
    }
    key->ref();
    value->ref();
    try {
        annotations->insert(std::make_pair(key, value));
    } catch (...) {
        key->unref();
        value->unref();
        throw;
    }
}

Sexp_* Sexp_::get_annotation(const Sexp_* key) const {
    if (!annotations) return nullptr;
    auto it = annotations->find(const_cast<Sexp_*>(key));
    return it == annotations->end() ? nullptr : it->second;
}

bool Sexp_::has_annotation(const Sexp_* key) const {
    if (!annotations || annotations->empty()) return false;
    return annotations->find(const_cast<Sexp_*>(key)) != annotations->end();
}

void Sexp_::del_annotation(const Sexp_* key) {
    if (!annotations) return;
    auto it = annotations->find(const_cast<Sexp_*>(key));
    if (it == annotations->end()) return;
    Sexp_* k = it->first;
    Sexp_* v = it->second;
    // The erase hashes and compares k through its word, so k must still be alive here; the entry's
    // two references go only afterwards.
    annotations->erase(k);
    k->unref();
    v->unref();
}

void Sexp_::clear_annotations() {
    AnnotationTable* t = annotations;
    if (!t) return;
    annotations = nullptr;
    // Releases may reach this manager's queue; the table is detached first so that nothing
    // sees it half-emptied.
    std::vector<Sexp_*> held;
    held.reserve(t->size() * 2);
    for (auto& e : *t) {
        held.push_back(e.first);
        held.push_back(e.second);
    }
    delete t;
    for (Sexp_* c : held) c->unref();
}

void Sexp_::copy_annotations(Sexp_* dest) const {
    dest->clear_annotations();
    if (!annotations) return;
    for (auto& e : *annotations) dest->add_annotation(e.first, e.second);
}

Sexp_::ann_iterator Sexp_::annotations_begin() {
    return annotations ? annotations->begin() : ann_iterator();
}

Sexp_::ann_iterator Sexp_::annotations_end() {
    return annotations ? annotations->end() : ann_iterator();
}

// ---------------------------------------------------------------------------------------------
// Debug dump

namespace {

// Work-stack entry of the dump: nesting depth in the low 30 bits, progress in the top 2
// (0 nothing written, 1 car written, 2 cdr written).
struct PrintData {
    // Depth 5 in state 2 packs to 0x80000005. The dump also uses state 3: id and count are
    // written, annotations are stacked above the cell, and its own text comes next.
    std::uint32_t word;
    PrintData(std::uint32_t depth, std::uint32_t state)
        : word((depth & 0x3fffffffu) | state << 30) {}
    std::uint32_t depth() const { return word & 0x3fffffffu; }
    std::uint32_t state() const { return word >> 30; }
    void set_state(std::uint32_t s) { word = (word & 0x3fffffffu) | s << 30; }
};

void indent(std::ostream& out, std::uint32_t depth) {
    for (std::uint32_t i = 0; i < depth; ++i) out << "  ";
}

}  // namespace

void Sexp_::print(std::ostream& out) const {
    // Explicit work stack: a cell entry, or a fixed text (cell null). Annotations are printed
    // through the same stack, so annotation values nested at any depth cost no recursion, and a
    // cell reached again through its own annotations (a shared cell annotated with itself)
    // prints as a back reference.
    struct Item {
        const Sexp_* cell;
        const char* text;
        PrintData pd;
    };
    std::vector<Item> stack;
    hsh::HashSet<const Sexp_*> printed;
    hsh::HashSet<const Sexp_*> open;
    // The stack pops the last entry first, so everything goes on backwards: the closing braces
    // first, then the entries from last to first, each from its end to its start. A single entry k
    // : v thus prints as {{ (k : v) }}.
    auto push_annotations = [&](const Sexp_* c) {
        stack.push_back({nullptr, "}}", PrintData(0, 0)});
        std::vector<std::pair<const Sexp_*, const Sexp_*>> anns(c->annotations->begin(),
                                                                c->annotations->end());
        for (auto it = anns.rbegin(); it != anns.rend(); ++it) {
            stack.push_back({nullptr, ") ", PrintData(0, 0)});
            stack.push_back({it->second, nullptr, PrintData(0, 0)});
            stack.push_back({nullptr, " : ", PrintData(0, 0)});
            stack.push_back({it->first, nullptr, PrintData(0, 0)});
            stack.push_back({nullptr, "(", PrintData(0, 0)});
        }
        stack.push_back({nullptr, "{{ ", PrintData(0, 0)});
    };
    stack.push_back({this, nullptr, PrintData(0, 0)});
    while (!stack.empty()) {
        const Sexp_* c = stack.back().cell;
        if (!c) {
            out << stack.back().text;
            stack.pop_back();
            continue;
        }
        const std::uint32_t d = stack.back().pd.depth();
        const std::uint32_t state = stack.back().pd.state();
        // printed holds finished cells, open the annotated ones still in progress; a cell in
        // either gives just @ and its id, so a shared cell is written out once. Only state 0 is
        // checked, because an annotated cell that resumes later finds itself in open.
        if (state == 0 && (printed.find(c) != printed.end() || open.find(c) != open.end())) {
            indent(out, d);
            out << "@" << c->id_;
            stack.pop_back();
        } else if (state == 0) {
            indent(out, d);
            out << "{" << c->id_ << "}[" << c->refcount() << "]";
            if (c->is_symbol()) out << "<" << c->word << ">";
            // Set before the annotations are stacked, because after a push stack.back() is the new
            // entry. This cell resumes in state 3 once they are printed.
            stack.back().pd.set_state(3);
            if (c->has_annotations()) {
                open.insert(c);
                push_annotations(c);
            }
        } else if (state == 3 && c->is_symbol()) {
            const char* name = c->manager_ ? c->manager_->get_symbol_value(c->word) : nullptr;
            if (!name) throw Exception("S-expression symbol value ") << c->word << " has no name";
            out << "|";
            for (const char* p = name; *p; ++p) {
                if (*p == '|') out << '\\';
                out << *p;
            }
            out << "|";
            stack.pop_back();
            open.erase(c);
            printed.insert(c);
        } else if (state == 3) {
            out << "(cons\n";
            // From state 3 a cons goes to 1 with its car stacked, then to 2 with its cdr stacked,
            // then closes. Its entry stays below its parts until they are done, and d + 1 indents
            // them one level deeper.
            stack.back().pd.set_state(1);
            stack.push_back({c->car(), nullptr, PrintData(d + 1, 0)});
        } else if (state == 1) {
            indent(out, d);
            out << "\n";
            stack.back().pd.set_state(2);
            stack.push_back({c->cdr_, nullptr, PrintData(d + 1, 0)});
        } else {
            out << "\n";
            indent(out, d);
            out << ")";
            stack.pop_back();
            open.erase(c);
            printed.insert(c);
        }
    }
}

void Sexp_::debug_print() const {
    print(std::cout);
    std::cout << "\n";
    std::cout.flush();
}

std::string Sexp_::debug_to_str() const {
    std::ostringstream s;
    print(s);
    return s.str();
}

// ---------------------------------------------------------------------------------------------
// Handles

void Sexp::setcar(const Sexp& s) {
    assert(p && p->is_cons() && s.p);
    s.p->ref();
    Sexp_* old = p->car();
    p->word = reinterpret_cast<std::uintptr_t>(s.p);
    old->unref();
}

void Sexp::setcdr(const Sexp& s) {
    assert(p && p->is_cons() && s.p);
    s.p->ref();
    Sexp_* old = p->cdr_;
    p->cdr_ = s.p;
    old->unref();
}

void Sexp::debug_print() const {
    if (p) {
        p->debug_print();
    } else {
        std::cout << "<NIL>\n";
        std::cout.flush();
    }
}

std::string Sexp::debug_to_str() const { return p ? p->debug_to_str() : std::string("<NIL>"); }

std::ostream& operator<<(std::ostream& out, const Sexp& s) {
    s.print(out);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Manager

bool SexpManager::CStr_eq::operator()(const char* a, const char* b) const {
    return std::strcmp(a, b) == 0;
}

std::size_t SexpManager::Sexp_strhash_eq::operator()(const Sexp_* c) const {
    if (!c) return 0;
    if (c->is_symbol()) return c->value();
    // Car id 2 and cdr id 3 hash to 2 * 2^24 + 3 = 33554435. Ids that repeat after a wrap only
    // cost a collision, since equality compares the addresses of the parts.
    return (static_cast<std::uint64_t>(c->car()->id()) << 24) +
           static_cast<std::uint64_t>(c->cdr()->id());
}

bool SexpManager::Sexp_strhash_eq::operator()(const Sexp_* a, const Sexp_* b) const {
    if (!a || !b) return a == b;
    if (a->is_symbol() != b->is_symbol()) return false;
    if (a->is_symbol()) return a->value() == b->value();
    // Looks one level deep: two conses match only when their parts are the same cells, so equal
    // lists share a cell only if their parts were themselves made shared.
    return a->car() == b->car() && a->cdr() == b->cdr();
}

SexpManager::SexpManager() : cell_pool(1024, 1.0f, 0) {
    // The order fixes two zeros: the first name interned gets id 0, and the first cell made gets
    // id 0. Being in the sharing table, nil_cell is also what sh_sym(0) returns.
    std::uint64_t empty = make_symbol("");
    nil_cell = alloc_sexp();  // the manager's own reference
    nil_cell->word = empty;
    nil_cell->ref();  // the sharing table's
    sharing_table.insert(nil_cell);
}

SexpManager::~SexpManager() {
    // The table's keys point to the strings freed next, so it is emptied first.
    symbol_table.clear();
    for (char* n : symbol_names) std::free(n);
    symbol_names.clear();
    std::vector<Sexp_*>().swap(pending_release);
    // Cells die with their chunks; only their annotation tables need freeing. Cells still alive
    // now are the shared ones and whatever their annotations and lists reach: a shared cell may
    // be annotated with itself (a reference cycle), and an annotation value may be an unshared
    // cell with annotations of its own. Entries are not released, just forgotten.
    std::vector<Sexp_*> work(sharing_table.begin(), sharing_table.end());
    // Expands each cell once; a heavily shared DAG would otherwise be walked once per path, which
    // can grow exponentially.
    hsh::HashSet<Sexp_*> seen;
    while (!work.empty()) {
        Sexp_* c = work.back();
        work.pop_back();
        if (seen.find(c) != seen.end()) continue;
        seen.insert(c);
        if (c->is_cons()) {
            work.push_back(c->car());
            work.push_back(c->cdr_);
        }
        if (Sexp_::AnnotationTable* t = c->annotations) {
            c->annotations = nullptr;
            for (auto& e : *t) {
                work.push_back(e.first);
                work.push_back(e.second);
            }
            delete t;
        }
    }
    sharing_table.clear();
}

Sexp_* SexpManager::alloc_sexp() {
    Sexp_* c = static_cast<Sexp_*>(cell_pool.alloc());
    // No constructor runs on the pool's memory, so each field is set here. The cell starts as a
    // symbol with count 1 and so has no parts to release; cons clears the symbol bit later.
    c->id_ = next_id++;
    c->count_word = Sexp_::symbol_bit | 1u;
    c->manager_ = this;
    c->word = 0;
    c->cdr_ = nullptr;
    c->annotations = nullptr;
    return c;
}

Sexp SexpManager::cons(const Sexp& car, const Sexp& cdr) {
    assert(car && cdr);
    Sexp_* a = car.get();
    Sexp_* d = cdr.get();
    // Both parts are counted before the cell exists, and ref itself can throw on a full count.
    // Each handler undoes exactly what was taken so far, so a failed cons leaves the counts as
    // they were.
    a->ref();
    try {
        d->ref();
    } catch (...) {
        a->unref();
        throw;
    }
    Sexp_* c;
    try {
        c = alloc_sexp();
    } catch (...) {
        a->unref();
        d->unref();
        throw;
    }
    c->count_word &= ~Sexp_::symbol_bit;
    c->word = reinterpret_cast<std::uintptr_t>(a);
    c->cdr_ = d;
    // The count of 1 set by alloc_sexp passes to the handle; constructing Sexp(c) instead would
    // make it 2, and the cell would never be freed.
    return Sexp::adopt(c);
}

Sexp SexpManager::sym(std::uint64_t value) {
    Sexp_* c = alloc_sexp();
    c->word = value;
    return Sexp::adopt(c);
}

std::uint64_t SexpManager::make_symbol(const char* name) {
    if (!symbol_table.empty()) {
        auto it = symbol_table.find(name);
        if (it != symbol_table.end()) return it->second;
    }
    std::size_t len = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, name, len + 1);
    // The id is the index the copy is about to get, which makes get_symbol_value a plain lookup.
    // Both containers share the one copy, and if either insertion throws, it is taken out and
    // freed, so ids stay without gaps.
    std::uint64_t id = symbol_names.size();
    try {
        symbol_names.push_back(copy);
    } catch (...) {
        std::free(copy);
        throw;
    }
    try {
        symbol_table.insert(std::make_pair(static_cast<const char*>(copy), id));
    } catch (...) {
        symbol_names.pop_back();
        std::free(copy);
        throw;
    }
    return id;
}

const char* SexpManager::get_symbol_value(std::uint64_t id) const {
    return id < symbol_names.size() ? symbol_names[id] : nullptr;
}

Sexp SexpManager::sh_cons(const Sexp& car, const Sexp& cdr) {
    Sexp h = cons(car, cdr);
    strhash(h);
    return h;
}

Sexp SexpManager::sh_sym(std::uint64_t value) {
    Sexp h = sym(value);
    strhash(h);
    return h;
}

Sexp& SexpManager::strhash(Sexp& h) {
    // h must hold the newest cell, with no other handle on it: on a hit the cell is dropped and
    // its id taken back.
    auto it = sharing_table.find(h.get());
    if (it != sharing_table.end()) {
        Sexp_* member = *it;
        // The discarded cell was the last one made: its id goes to the next cell.
        --next_id;
        h = Sexp(member);
        return h;
    }
    // This reference belongs to the table, so a new shared cell has count 2 and still has 1 after
    // its last handle goes, which keeps it away from free_sexp.
    h->ref();
    try {
        sharing_table.insert(h.get());
    } catch (...) {
        h->unref();
        throw;
    }
    return h;
}

void SexpManager::free_sexp(Sexp_* cell) {
    pending_release.push_back(cell);
    // A release made while the loop below is running ends here and leaves its cell to that loop.
    // Dropping a list of 1000 conses thus takes one loop and no nested destroy calls.
    if (releasing) return;
    releasing = true;
    // Clears the flag even when something throws; left set, it would make later calls queue their
    // cell and return without freeing it.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{releasing};
    while (!pending_release.empty()) {
        Sexp_* c = pending_release.back();
        pending_release.pop_back();
        c->destroy();
        cell_pool.free(c);
    }
}

}  // namespace tarn
