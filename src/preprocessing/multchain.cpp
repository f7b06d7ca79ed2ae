// Product chains and distributivity. Products are binary; the chain walk stops at the first
// product of a path (a numeral times a non-product is no root, the walk goes on into it).
#include "preprocessing/multchain.h"

#include "numbers/numbers.h"
#include "util/sort.h"

namespace tarn {
namespace norm {

namespace {

// Products of Real and of Int both count, matched by symbol identity, so the walks below open
// either kind.
bool is_product(TermManager* mgr, Term_ const* t) {
    Symbol const* s = t->get_symbol();
    return s == mgr->get_rat_times_symbol() || s == mgr->get_int_times_symbol();
}
bool is_sum(TermManager* mgr, Term_ const* t) {
    Symbol const* s = t->get_symbol();
    return s == mgr->get_rat_plus_symbol() || s == mgr->get_int_plus_symbol();
}
bool is_num(TermManager* mgr, Term_ const* t) { return mgr->is_number(t->get_symbol()); }
bool by_id(Term_ const* a, Term_ const* b) { return a->get_id() < b->get_id(); }

// The leaves of a tree of nested sums, left to right.
void summands(TermManager* mgr, Term_ const* t, std::vector<Term_ const*>& out,
              std::vector<Term_ const*>& work) {
    // Both vectors are scratch and get overwritten. A term that is no sum comes out as its own
    // single summand, so a product with only one sum argument still expands.
    out.clear();
    work.assign(1, t);
    while (!work.empty()) {
        Term_ const* u = work.back();
        work.pop_back();
        if (is_sum(mgr, u)) {
            // The right child goes on first so that the left one is popped first: (a + b) + c
            // yields a, b, c.
            work.push_back(u->get_child(1));
            work.push_back(u->get_child(0));
        } else {
            out.push_back(u);
        }
    }
}

}  // namespace

// The root is opened without a check, so the caller must pass a product. Numerals and repeated
// factors stay in the list, because canonical folds the first and pairs the second. The order has
// no meaning until canonical sorts it.
void RewriteRule_mult_chain::get_ntimes_args(TermManager* mgr, Term_ const* root,
                                             std::vector<Term_ const*>& factors,
                                             std::vector<Term_ const*>& work) const {
    factors.clear();
    work.assign(1, root);
    while (!work.empty()) {
        Term_ const* p = work.back();
        work.pop_back();
        for (Term_ const* a : *p) {
            if (is_product(mgr, a)) {
                work.push_back(a);
            } else {
                factors.push_back(a);
            }
        }
    }
}

// Borrows the state's stack as its factor list, so it may run only once the walk in operator() has
// emptied that stack. For (3 * b) * (a * 2), where a has the smaller id, the coefficient is 6 and
// the result is 6 * (a * b).
Term_ const* RewriteRule_mult_chain::canonical(TermManager* mgr, Term_ const* root) const {
    State& s = *state;
    std::vector<Term_ const*>& f = s.stack;
    get_ntimes_args(mgr, root, f, s.work);
    QNumber coeff(1), v;
    std::size_t k = 0;
    for (Term_ const* x : f) {
        if (mgr->is_number(x->get_symbol(), &v)) {
            coeff *= v;
        } else {
            f[k++] = x;
        }
    }
    f.resize(k);
    // Sorting by id puts repeated factors next to each other, which the pairing below relies on.
    sortimpl::sort(f.data(), f.size(), by_id);
    // Squares: equal neighbours pair up, pass after pass.
    bool changed = true;
    // With x five times, the first pass leaves x*x, x*x, x and the second (x*x)*(x*x), x; the
    // third joins nothing and ends the loop.
    while (changed && f.size() >= 2) {
        changed = false;
        std::size_t last = 0;
        for (std::size_t i = 1; i < f.size(); ++i) {
            if (f[i] == f[last]) {
                f[last] = mgr->make_times(f[i], f[i]);
                changed = true;
            } else {
                f[++last] = f[i];
            }
        }
        f.resize(last + 1);
    }
    // The products just built have ids of their own, so each level is sorted again. An odd last
    // factor moves up unchanged: five entries become three, then two, then one.
    while (f.size() >= 2) {
        sortimpl::sort(f.data(), f.size(), by_id);
        std::size_t n = 0;
        for (std::size_t i = 0; i + 1 < f.size(); i += 2) f[n++] = mgr->make_times(f[i], f[i + 1]);
        if (f.size() % 2) f[n++] = f.back();
        f.resize(n);
    }
    Term_ const* c = mgr->make_number(coeff);
    // Without other factors the product was all numerals. A coefficient of 1 is dropped; any other
    // becomes the first child, which is where add_mul looks for it.
    if (f.empty()) return c;
    if (coeff == QNumber(1)) return f[0];
    return mgr->make_times(c, f[0]);
}

bool RewriteRule_mult_chain::operator()(TermManager* mgr, Term_ const* t,
                                        Term_ const** out) const {
    if (t->get_arity() == 0) return false;
    State& s = *state;
    s.stack.clear();
    s.roots.clear();
    s.seen.clear();
    s.marks.clear();
    s.stack.push_back(t);
    while (!s.stack.empty()) {
        Term_ const* u = s.stack.back();
        s.stack.pop_back();
        if (s.done.find(u) != s.done.end()) continue;
        // 3 * x already has the canonical shape and is only walked through, while x * 3 and 3 * (x
        // * y) are roots.
        if (is_product(mgr, u) &&
            (!is_num(mgr, u->get_child(0)) || is_product(mgr, u->get_child(1)))) {
            s.roots.push_back(u);
            continue;
        }
        for (Term_ const* a : *u) {
            if (s.seen.insert(a).second) s.stack.push_back(a);
        }
    }
    if (s.roots.empty()) {
        s.done.insert(t);
        return false;
    }
    for (Term_ const* r : s.roots) {
        // The cache outlives this call, so a root met under an earlier term of the same run is not
        // rebuilt.
        if (s.cache.find(r) != s.cache.end()) continue;
        Term_ const* c = canonical(mgr, r);
        s.cache[r] = c;
    }
    Term_ const* r = mgr->substitute(t, s.cache, s.marks, false);
    // The result is marked rather than t, so the walk stops at once when the engine offers it
    // again.
    s.done.insert(r);
    if (r == t) return false;
    *out = r;
    return true;
}

// Books one expanded product in sums under its monomial. The chain rule has to run first, so that
// x * y and y * x share a key; when it changes nothing, p itself is split.
void RewriteRule_mult_distributivity::add_mul(TermManager* mgr, Term_ const* p) const {
    Term_ const* q = p;
    if (!chain(mgr, p, &q)) q = p;
    Term_ const* coeff;
    Term_ const* mono;
    if (is_product(mgr, q) && is_num(mgr, q->get_child(0))) {
        coeff = q->get_child(0);
        mono = q->get_child(1);
    } else {
        coeff = mgr->make_number(1);
        mono = q;
    }
    auto it = sums.find(mono);
    if (it != sums.end()) {
        it->second = mgr->make_plus(coeff, it->second);
    } else {
        sums[mono] = coeff;
    }
}

bool RewriteRule_mult_distributivity::operator()(TermManager* mgr, Term_ const* t,
                                                 Term_ const** out) const {
    Term_ const* a = t->get_child(0);
    Term_ const* b = t->get_child(1);
    if (!is_sum(mgr, a) && !is_sum(mgr, b)) return false;
    summands(mgr, a, l1, work);
    summands(mgr, b, l2, work);
    // 64 by 64 summands make 4096 pairs and still expand; 65 by 64 make 4160 and are refused.
    if (l1.size() * l2.size() > max_pairs) return false;
    sums.clear();
    // For (x + 1) * (x + 2) the pairs x * 2 and 1 * x both land on x, whose coefficients 2 and 1
    // are added up, while x * x and the constant get entries of their own.
    for (Term_ const* x : l1) {
        for (Term_ const* y : l2) add_mul(mgr, mgr->make_times(x, y));
    }
    products.clear();
    for (auto& e : sums) products.push_back(mgr->make_times(e.first, e.second));
    // Sorting keeps the hash table's iteration order out of the resulting sum.
    sortimpl::sort(products.data(), products.size(), by_id);
    Term_ const* r = mgr->make_number(0);
    for (Term_ const* p : products) r = mgr->make_plus(r, p);
    *out = r;
    return true;
}

}  // namespace norm
}  // namespace tarn
