// Array normalizations over write chains; every walk is iterative.
#include "preprocessing/arrayrules.h"

#include "terms/rewritestack.h"

namespace tarn {
namespace norm {

namespace {

// Simplifies array terms: inner writes hidden by a later write to an equal index are dropped, and
// reads over writes become case distinctions on the index. The rules share normalize, which
// returns the very pointer it was given when nothing was dropped, so callers compare pointers to
// see whether anything changed. The read rule normalizes first, skips writes that are surely
// elsewhere, then lets eliminate_read expand what remains. Scratch containers are mutable members,
// so calls on one rule object must not overlap.
class ArrayReadRewrite : public RewriteStep {
  public:
    ArrayReadRewrite(Term_ const* s, Term_ const* d) : s(s), d(d) {}
    void undo() override {}
    Term_ const* src() const override { return s; }
    Term_ const* dst() const override { return d; }
    RewriteStep* new_copy() const override { return new ArrayReadRewrite(s, d); }
    // Deletes the object itself, so it may be called only on a heap copy such as new_copy returns,
    // not on the temporary the read rule builds.
    void destroy() override { delete this; }
    bool is_adhoc() const override { return false; }

  private:
    Term_ const* s;
    Term_ const* d;
};

bool is_write(TermManager* mgr, Term_ const* t) { return mgr->is_array_write(t->get_symbol()); }
Type const* type_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }
// Equality of two indices or elements; over Bool (arguments allowed) the equivalence.
Term_ const* equal_terms(TermManager* mgr, Term_ const* a, Term_ const* b) {
    return type_of(a) == mgr->get_bool_type() ? mgr->make_iff(a, b) : mgr->make_equal(a, b);
}
// if c then x else y; over Bool (arguments allowed) its two cases, as no term ite is Boolean.
Term_ const* choose(TermManager* mgr, Term_ const* c, Term_ const* x, Term_ const* y) {
    if (type_of(x) != mgr->get_bool_type()) return mgr->make_term_ite(c, x, y);
    return mgr->make_or(mgr->make_and(c, x), mgr->make_and(mgr->make_not(c), y));
}
// 1 equal, 0 different, -1 unknown, as the term factory decides.
int index_equal(TermManager* mgr, Term_ const* i, Term_ const* j) {
    // Two distinct uninterpreted constants never simplify to true or false: no equality term
    // need be made for them.
    if (i == j) return 1;
    if (mgr->is_constant(i->get_symbol()) && mgr->is_constant(j->get_symbol())) return -1;
    Term_ const* e = equal_terms(mgr, i, j);
    if (e == mgr->make_true()) return 1;
    if (e == mgr->make_false()) return 0;
    // Unknown must stay apart from different: the read rule may step past a write on 0, but has to
    // stop on -1.
    return -1;
}

}  // namespace

Term_ const* RewriteRule_array::normalize(TermManager* mgr, Term_ const* w) const {
    // Numeral indices are hash-consed: two of them are equal exactly when they are one term,
    // so only the other indices need the factory's equality test (long chains of numeral
    // writes stay linear).
    indices.clear();
    numerals.clear();
    auto note = [&](Term_ const* j) {
        if (mgr->is_number(j->get_symbol())) {
            numerals.insert(j);
        } else {
            indices.push_back(j);
        }
    };
    note(w->get_child(1));
    kept.clear();
    Term_ const* p = w->get_child(0);
    Type const* ty = type_of(w);
    bool dropped = false;
    // Goes from later writes to earlier ones, comparing each index with those of the later writes
    // that remain. In store(store(store(a, 1, x), 2, y), 1, z) index 1 is noted first, the write
    // at 2 is kept, the inner write at 1 is hidden, and p ends at a.
    while (type_of(p) == ty && is_write(mgr, p)) {
        Term_ const* j = p->get_child(1);
        bool hidden = numerals.find(j) != numerals.end();
        for (std::size_t k = 0; !hidden && k < indices.size(); ++k) {
            hidden = index_equal(mgr, indices[k], j) == 1;
        }
        // A numeral j is settled by the set lookup and the loop above; another index may still
        // fold to equal with a numeral, which only the factory can tell.
        if (!hidden && !mgr->is_number(j->get_symbol())) {
            for (Term_ const* n : numerals) {
                if (index_equal(mgr, n, j) == 1) {
                    hidden = true;
                    break;
                }
            }
        }
        if (hidden) {
            dropped = true;
        } else {
            kept.push_back(p);
            note(j);
        }
        p = p->get_child(0);
    }
    if (!dropped) return w;
    // kept runs from the outermost write to the innermost, so it is replayed backwards onto the
    // base p. The example above gives store(a, 2, y), and the return puts the write of z at 1 on
    // top.
    for (std::size_t k = kept.size(); k-- > 0;) {
        Term_ const* old = kept[k];
        p = mgr->do_make_term(old->get_symbol(), {p, old->get_child(1), old->get_child(2)});
    }
    return mgr->make_array_write(p, w->get_child(1), w->get_child(2));
}

bool RewriteRule_array_write_eq::operator()(TermManager* mgr, Term_ const* t,
                                            Term_ const** out) const {
    Term_ const* l = t->get_child(0);
    Term_ const* r = t->get_child(1);
    const bool lw = is_write(mgr, l), rw = is_write(mgr, r);
    // Both sides agree at every other index, so they are equal exactly when the written elements
    // are: store(a, i, x) = store(a, i, y) becomes x = y.
    if (lw && rw && l->get_child(0) == r->get_child(0) && l->get_child(1) == r->get_child(1)) {
        *out = equal_terms(mgr, l->get_child(2), r->get_child(2));
        return true;
    }
    if (!lw && !rw) return false;
    Term_ const* l2 = lw ? normalize(mgr, l) : l;
    Term_ const* r2 = rw ? normalize(mgr, r) : r;
    if (l2 == l && r2 == r) return false;
    *out = mgr->make_equal(l2, r2);
    return true;
}

bool RewriteRule_array_write_ite::operator()(TermManager* mgr, Term_ const* t,
                                             Term_ const** out) const {
    Term_ const* a = t->get_child(1);
    Term_ const* b = t->get_child(2);
    const bool aw = is_write(mgr, a), bw = is_write(mgr, b);
    if (!aw && !bw) return false;
    Term_ const* a2 = aw ? normalize(mgr, a) : a;
    Term_ const* b2 = bw ? normalize(mgr, b) : b;
    if (a2 == a && b2 == b) return false;
    *out = mgr->make_term_ite(t->get_child(0), a2, b2);
    return true;
}

bool RewriteRule_array_write_uf::operator()(TermManager* mgr, Term_ const* t,
                                            Term_ const** out) const {
    if (!mgr->is_uninterpreted_function(t->get_symbol())) return false;
    bool any = false;
    for (Term_ const* a : *t) any = any || is_write(mgr, a);
    if (!any) return false;
    args.clear();
    bool changed = false;
    for (Term_ const* a : *t) {
        Term_ const* b = is_write(mgr, a) ? normalize(mgr, a) : a;
        changed = changed || b != a;
        args.push_back(b);
    }
    if (!changed) return false;
    *out = mgr->do_make_term(t->get_symbol(), args);
    return true;
}

bool RewriteRule_array_read::const_indices(TermManager* mgr, Term_ const* a) const {
    // Iterative walk through writes and array ites; a write with a non-numeral index fails.
    auto hit = const_cache.find(a);
    if (hit != const_cache.end()) return hit->second;
    std::vector<Term_ const*> todo{a};
    hsh::HashSet<Term_ const*> seen;
    bool ok = true;
    while (ok && !todo.empty()) {
        Term_ const* t = todo.back();
        todo.pop_back();
        if (!seen.insert(t).second) continue;
        auto c = const_cache.find(t);
        if (c != const_cache.end()) {
            // An earlier answer for t covers everything below it: true saves the descent, false
            // ends the loop.
            ok = c->second;
            continue;
        }
        if (!mgr->is_array_type(type_of(t))) continue;
        if (is_write(mgr, t) && !mgr->is_number(t->get_child(1)->get_symbol())) {
            ok = false;
            break;
        }
        for (Term_ const* k : *t) todo.push_back(k);
    }
    // Success holds for everything below a as well.
    if (ok) {
        for (Term_ const* t : seen) const_cache[t] = true;
    }
    // A failure is cached for a alone, since some of the terms visited may have only numeral
    // indices below them.
    const_cache[a] = ok;
    return ok;
}

Term_ const* RewriteRule_array_read::find_in_cache(Term_ const* r) const {
    auto it = read_cache.find(r);
    return it == read_cache.end() ? nullptr : it->second;
}

// Computes the read bottom-up: a term goes back on the stack beneath its unfinished children and
// is combined once their reads are in read_cache. For store(store(b, 1, x), 2, y) read at i, b
// gives read(b, i), the inner write ite(i = 1, x, read(b, i)), and the outer one ite(i = 2, y,
// ite(i = 1, x, read(b, i))).
Term_ const* RewriteRule_array_read::eliminate_read(TermManager* mgr, Term_ const* a,
                                                    Term_ const* i) const {
    read_cache.clear();
    const_cache.clear();
    // Borrows the base class's scratch vector; normalize clears the same vector, so it must not be
    // called inside this loop.
    std::vector<Term_ const*>& stack = indices;
    stack.assign(1, a);
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        stack.pop_back();
        Term_ const* rd = mgr->make_array_read(t, i);
        if (find_in_cache(rd)) continue;
        Term_ const* value;
        // With a non-numeral write index somewhere below, t is not expanded and its read stands as
        // it is, while other ite branches may still be expanded.
        if (!const_indices(mgr, t)) {
            value = rd;
        } else if (is_write(mgr, t)) {
            Term_ const* inner = find_in_cache(mgr->make_array_read(t->get_child(0), i));
            if (!inner) {
                stack.push_back(t);
                stack.push_back(t->get_child(0));
                continue;
            }
            value = choose(mgr, equal_terms(mgr, i, t->get_child(1)), t->get_child(2), inner);
        } else if (mgr->is_term_ite(t->get_symbol())) {
            Term_ const* r1 = find_in_cache(mgr->make_array_read(t->get_child(1), i));
            Term_ const* r2 = find_in_cache(mgr->make_array_read(t->get_child(2), i));
            if (!r1 || !r2) {
                stack.push_back(t);
                if (!r1) stack.push_back(t->get_child(1));
                if (!r2) stack.push_back(t->get_child(2));
                continue;
            }
            value = choose(mgr, t->get_child(0), r1, r2);
        } else {
            value = rd;
        }
        read_cache[rd] = value;
    }
    Term_ const* r = find_in_cache(mgr->make_array_read(a, i));
    read_cache.clear();
    const_cache.clear();
    stack.clear();
    return r;
}

bool RewriteRule_array_read::operator()(TermManager* mgr, Term_ const* t,
                                        Term_ const** out) const {
    Term_ const* a = t->get_child(0);
    Term_ const* i = t->get_child(1);
    Term_ const* result = nullptr;
    if (is_write(mgr, a)) {
        Term_ const* w = normalize(mgr, a);
        // Passes writes whose index surely differs and stops at the first undecided one, because
        // that write may supply the element. Reading store(store(a, 1, x), 2, y) at 1 skips the
        // write at 2 and yields x.
        while (is_write(mgr, w)) {
            const int e = index_equal(mgr, w->get_child(1), i);
            if (e == 1) {
                w = w->get_child(2);
                break;
            }
            if (e == 0) {
                w = w->get_child(0);
                continue;
            }
            break;
        }
        // w is now either the element found or still an array. The types tell which, since an
        // array type cannot be its own element type.
        if (type_of(w) != type_of(a)) {
            result = w;
        } else if (w != a) {
            result = eliminate_read(mgr, w, i);
        }
    }
    if (!result) {
        result = eliminate_read(mgr, a, i);
        if (result == t) return false;
    }
    if (result == t) return false;
    *out = result;
    // The stack is optional. An entry is pushed only after t is known to differ from its
    // replacement.
    if (rewrites) rewrites->push_rewrite(ArrayReadRewrite(t, result));
    return true;
}

}  // namespace norm
}  // namespace tarn
