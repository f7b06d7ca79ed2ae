#include "preprocessing/cnfgeneratorhelpers.h"

#include <algorithm>

#include "terms/termmanager.h"

namespace tarn {

namespace {

// Clears the helper's visit marks when a walk ends, however it ends.
template <class F>
struct MarkCleaner {
    F clear;
    ~MarkCleaner() { clear(); }
};
template <class F>
MarkCleaner(F) -> MarkCleaner<F>;

}  // namespace

CnfHelper::CnfHelper(TermManager* manager) : manager(manager) {}

bool CnfHelper::is_bool_atom(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    if (s->get_output_type() != manager->get_bool_type()) return false;
    return s != manager->get_and_symbol() && s != manager->get_or_symbol() &&
           s != manager->get_not_symbol() && s != manager->get_iff_symbol() &&
           s != manager->get_true_symbol() && s != manager->get_false_symbol();
}

bool CnfHelper::is_iff(Term_ const* t) const {
    return t->get_symbol() == manager->get_iff_symbol();
}

bool CnfHelper::is_literal_over_atom(Term_ const* t) const {
    while (t->get_symbol() == manager->get_not_symbol()) t = t->get_child(0);
    return is_bool_atom(t);
}

bool CnfHelper::visit(Term_ const* t) {
    const std::uint64_t id = t->get_id();
    if (id >= marks.size()) marks.resize(std::max<std::uint64_t>(id + 1, 2 * marks.size()), 0);
    if (marks[id]) return false;
    marks[id] = 1;
    marked.push_back(id);
    return true;
}

void CnfHelper::clear_marks() {
    for (std::uint64_t id : marked) marks[id] = 0;
    marked.clear();
}

void CnfHelper::check_clause(Term_ const* f, ShapeCache& shape_cache) {
    if (shape_cache.find(f) != shape_cache.end()) return;
    Symbol const* not_s = manager->get_not_symbol();

    if (is_iff(f) || (f->get_symbol() == not_s && is_iff(f->get_child(0)))) {
        Term_ const* e = is_iff(f) ? f : f->get_child(0);
        shape_cache.insert(std::make_pair(
            f, is_literal_over_atom(e->get_child(0)) && is_literal_over_atom(e->get_child(1))));
        return;
    }

    Symbol const* and_s = manager->get_and_symbol();
    Symbol const* or_s = manager->get_or_symbol();
    MarkCleaner cleaner{[this] { clear_marks(); }};
    bool is_clause = true;
    stack.clear();
    stack.push_back({f, false});
    while (is_clause && !stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        if (!visit(e.term)) continue;
        Term_ const* u = e.term;
        auto it = shape_cache.find(u);
        if (it != shape_cache.end()) {
            // An earlier clause-shaped root is accepted whole, but only positively: under a
            // negation (or as an equivalence) it is not a disjunction of literals.
            const bool iff_like =
                is_iff(u) || (u->get_symbol() == not_s && is_iff(u->get_child(0)));
            if (e.sign || !it->second || iff_like) is_clause = false;
            continue;
        }
        Symbol const* s = u->get_symbol();
        if ((s == or_s && !e.sign) || (s == and_s && e.sign)) {
            stack.push_back({u->get_child(0), e.sign});
            stack.push_back({u->get_child(1), e.sign});
        } else if (s == not_s) {
            stack.push_back({u->get_child(0), !e.sign});
        } else if (!is_bool_atom(u)) {
            is_clause = false;
        }
    }
    shape_cache.insert(std::make_pair(f, is_clause));
}

void CnfHelper::find_parents(Term_ const* f, CountTable& counts, bool add) {
    const std::int32_t delta = add ? 1 : -1;
    MarkCleaner cleaner{[this] { clear_marks(); }};
    stack.clear();
    stack.push_back({f, false});
    while (!stack.empty()) {
        Term_ const* u = stack.back().term;
        stack.pop_back();
        if (!visit(u) || is_bool_atom(u)) continue;
        const std::uint64_t n = u->get_arity();
        for (std::uint64_t i = 0; i < n; ++i) {
            Term_ const* c = u->get_child(i);
            std::int32_t& k = counts[c];
            k += delta;
            if (k == 0) counts.erase(c);
        }
        for (std::uint64_t i = 0; i < n; ++i) stack.push_back({u->get_child(i), false});
    }
}

}  // namespace tarn
