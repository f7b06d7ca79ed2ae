// Lists, association lists, order, copy and matching of S-expressions.
#include "parser/sexputils.h"

#include <cassert>

namespace tarn {
namespace sexp {

int cmp(const Sexp& lhs, const Sexp& rhs) {
    std::vector<std::pair<const Sexp_*, const Sexp_*>> stack;
    stack.emplace_back(lhs.get(), rhs.get());
    while (!stack.empty()) {
        const Sexp_* l = stack.back().first;
        const Sexp_* r = stack.back().second;
        stack.pop_back();
        // A cell equals itself, so subtrees shared by both sides are skipped without a walk.
        if (l == r) continue;
        if (l->is_symbol() != r->is_symbol()) return l->is_symbol() ? -1 : 1;
        if (l->is_symbol()) {
            // The difference, cut to 32 bits, is read as signed: values 7 and 9 give 0xFFFFFFFE,
            // which is -2, so the left side comes first.
            int d = static_cast<int>(static_cast<std::uint32_t>(l->value() - r->value()));
            if (d != 0) return d;
            continue;
        }
        // Cars first: the cdr pair waits below the car pair.
        stack.emplace_back(l->cdr(), r->cdr());
        stack.emplace_back(l->car(), r->car());
    }
    return 0;
}

bool is_list(const Sexp& s) {
    if (!s || !s.manager()) return false;
    const Sexp_* nil = s.manager()->get_nil_cell();
    const Sexp_* c = s.get();
    while (c->is_cons()) c = c->cdr();
    // The walk stops at the first cell that is not a cons. Only the nil cell itself makes the list
    // proper, so (a . b) fails and the empty list passes.
    return c == nil;
}

unsigned list_length(const Sexp& list) {
    const Sexp_* nil = list.manager()->get_nil_cell();
    unsigned n = 0;
    for (const Sexp_* c = list.get(); c != nil; c = c->cdr()) ++n;
    return n;
}

Sexp list_nth(const Sexp& list, unsigned n) {
    const Sexp_* c = list.get();
    for (; n > 0; --n) c = c->cdr();
    return Sexp(c->car());
}

Sexp list_push(const Sexp& list, const Sexp& elem) { return list.manager()->cons(elem, list); }

Sexp list_pop(const Sexp& list) { return list.cdr(); }

Sexp list_reverse(const Sexp& list) {
    SexpManager* mgr = list.manager();
    Sexp_* nil = mgr->get_nil_cell();
    Sexp r = mgr->nil();
    for (Sexp_* c = list.get(); c != nil; c = c->cdr()) r = mgr->cons(Sexp(c->car()), r);
    return r;
}

Sexp list_revappend(const Sexp& a, const Sexp& b) {
    SexpManager* mgr = a.manager();
    Sexp_* nil = mgr->get_nil_cell();
    // Only b is copied; the elements of a get new conses but are shared themselves. With a = (1 2)
    // and b = (3), r goes from (3) to (1 3) to (2 1 3).
    Sexp r = copy(b);
    for (Sexp_* c = a.get(); c != nil; c = c->cdr()) r = mgr->cons(Sexp(c->car()), r);
    return r;
}

// list_revappend reverses what it is given, so reversing a first restores its order: (1 2) becomes
// (2 1), which lands in front of (3) as (1 2 3).
Sexp list_append(const Sexp& a, const Sexp& b) { return list_revappend(list_reverse(a), b); }

Sexp make_list(SexpManager* mgr, const std::vector<Sexp>& elems) {
    Sexp r = mgr->nil();
    // Built from the last element back, since cons adds in front. Testing i before decrementing it
    // keeps the unsigned index from wrapping and lets an empty vector give nil.
    for (std::size_t i = elems.size(); i-- > 0;) r = mgr->cons(elems[i], r);
    return r;
}

Sexp find_assoc(const Sexp& alist, const Sexp& key) {
    Sexp_* nil = alist.manager()->get_nil_cell();
    for (Sexp_* c = alist.get(); c != nil; c = c->cdr()) {
        Sexp_* entry = c->car();
        // A key bound to nil still gives a non-null handle, so a null result means that the key is
        // absent.
        if (entry->car()->value() == key.value()) return Sexp(entry->cdr());
    }
    return Sexp();
}

Sexp del_assoc(const Sexp& alist, const Sexp& key) {
    SexpManager* mgr = alist.manager();
    Sexp_* nil = mgr->get_nil_cell();
    // Uncounted views are enough here, because alist keeps these entries alive while the function
    // runs.
    std::vector<SexpView> kept;
    for (Sexp_* c = alist.get(); c != nil; c = c->cdr()) {
        Sexp_* entry = c->car();
        if (entry->car()->value() == key.value()) {
            // Starts from the shared tail and puts the kept entries back from last to first.
            // Removing b from ((a . 1) (b . 2) (c . 3)) starts at ((c . 3)) and ends at ((a . 1)
            // (c . 3)), with one new cons.
            Sexp r(c->cdr());
            for (std::size_t i = kept.size(); i-- > 0;) r = mgr->cons(Sexp(kept[i].cell), r);
            return r;
        }
        kept.push_back(SexpView{entry});
    }
    return alist;
}

Sexp add_assoc(const Sexp& alist, const Sexp& key, const Sexp& value) {
    SexpManager* mgr = alist.manager();
    Sexp entry = mgr->cons(key, value);
    // del_assoc drops just one entry, so keys stay unique only if they were unique before.
    return mgr->cons(entry, del_assoc(alist, key));
}

bool is_assoc(const Sexp& s) {
    if (!s || !s.manager()) return false;
    const Sexp_* nil = s.manager()->get_nil_cell();
    hsh::HashSet<SexpView, Hasher<SexpView>> keys;
    for (Sexp_* c = s.get(); c != nil; c = c->cdr()) {
        // A symbol other than nil in tail position means an improper list; it must be caught
        // before the car is taken.
        if (c->is_symbol()) return false;
        Sexp_* entry = c->car();
        if (entry->is_symbol()) return false;
        Sexp_* k = entry->car();
        if (!k->is_symbol()) return false;
        if (!keys.insert(SexpView{k}).second) return false;
    }
    return true;
}

Sexp copy(const Sexp& s) {
    if (!s) return Sexp();
    SexpManager* mgr = s.manager();
    if (!mgr) return s;
    Sexp_* nil = mgr->get_nil_cell();
    // Frames: a source cell and whether its parts were pushed. Finished copies stack up in
    // `done`, the car's copy below the cdr's.
    std::vector<std::pair<Sexp_*, bool>> frames;
    std::vector<Sexp> done;
    frames.emplace_back(s.get(), false);
    while (!frames.empty()) {
        Sexp_* c = frames.back().first;
        if (c->is_symbol()) {
            frames.pop_back();
            // Nil has to map to the manager's own nil cell: list ends are recognised by identity,
            // so a new symbol cell with the same value would not end a list.
            done.push_back(c == nil ? mgr->nil() : mgr->sym(c->value()));
        } else if (!frames.back().second) {
            // Marked before the pushes, which put other frames at the back. The car is pushed last
            // and so finishes first: for (a . b), `done` holds a, then a and b, and the second
            // visit to the cons pops b as the cdr and a as the car.
            frames.back().second = true;
            frames.emplace_back(c->cdr(), false);
            frames.emplace_back(c->car(), false);
        } else {
            frames.pop_back();
            Sexp d = std::move(done.back());
            done.pop_back();
            Sexp a = std::move(done.back());
            done.pop_back();
            done.push_back(mgr->cons(a, d));
        }
    }
    assert(done.size() == 1);
    return done.back();
}

}  // namespace sexp

SexpMatcher::SexpMatcher(const std::vector<Sexp>& vars) {
    for (const Sexp& v : vars) add_var(v);
}

void SexpMatcher::add_var(const Sexp& var) { variables.insert(var.value()); }

bool SexpMatcher::match(const Sexp& pattern, const Sexp& target) {
    bindings.clear();
    Sexp_* p0 = pattern.get();
    Sexp_* t0 = target.get();
    // A pattern whose head symbol differs from the target's fails without a walk.
    if (p0->is_cons()) {
        if (t0->is_symbol()) return false;
        Sexp_* head = p0->car();
        // A variable at the head can bind to anything, so only a fixed symbol can decide the match
        // here. Failing at this point leaves the bindings empty.
        if (head->is_symbol() && !is_var(head)) {
            Sexp_* th = t0->car();
            if (!th->is_symbol() || th->value() != head->value()) return false;
        }
    }
    work_stack.clear();
    work_stack.emplace_back(p0, t0);
    while (!work_stack.empty()) {
        Sexp_* p = work_stack.back().first;
        Sexp_* t = work_stack.back().second;
        work_stack.pop_back();
        if (is_var(p)) {
            Sexp key(p);
            auto it = bindings.find(key);
            if (it != bindings.end()) {
                if (it->second.get() != t) return false;
            } else {
                bindings.emplace(std::move(key), Sexp(t));
            }
        } else if (p->is_symbol() != t->is_symbol()) {
            return false;
        } else if (p->is_symbol()) {
            if (p->value() != t->value()) return false;
        } else {
            // The car is handled first, so variables bind from left to right. With x a variable,
            // (f x x) against (f a b) binds x to a, then fails on meeting b and leaves x bound to
            // a.
            work_stack.emplace_back(p->cdr(), t->cdr());
            work_stack.emplace_back(p->car(), t->car());
        }
    }
    return true;
}

unsigned SexpMatcher::match(const std::vector<Sexp>& patterns, const Sexp& target) {
    unsigned i = 0;
    for (; i < patterns.size(); ++i) {
        // Each attempt clears the bindings first, so after a hit they come from patterns[i] alone.
        if (match(patterns[i], target)) break;
    }
    return i;
}

Sexp SexpMatcher::get(const Sexp& var) const {
    auto it = bindings.find(var);
    return it == bindings.end() ? Sexp() : it->second;
}

// Replaces an existing binding without the same-cell test that match applies, and does not ask
// whether the variable was declared. The next match discards the entry.
void SexpMatcher::put(const Sexp& var, const Sexp& value) {
    auto it = bindings.find(var);
    if (it != bindings.end()) {
        it->second = value;
    } else {
        bindings.emplace(var, value);
    }
}

void SexpMatcher::erase(const Sexp& var) { bindings.erase(var); }

}  // namespace tarn
