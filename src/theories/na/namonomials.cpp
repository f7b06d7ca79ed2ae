// Which products, divisions and monomials the told atoms hold, kept by reference counts as
// atoms are told and retracted, and the small utilities that take polynomials apart.
#include <algorithm>

#include "terms/termmanager.h"
#include "terms/termvisitor.h"
#include "theories/la/lasolverinterface.h"
#include "theories/na/nasolverinterface.h"

namespace tarn {

// Walks one atom with arguments before parents and adds or withdraws its share of the solver's
// products, divisions and var2monomial. `found` ends up true when a non-linear product was met on
// the way.
struct NaSolverInterface::MulVisitor {
    bool found = false;
    NaSolverInterface* solver;
    bool adding;
    Term_ const* atom;

    MulVisitor(NaSolverInterface* s, bool adding, Term_ const* atom)
        : solver(s), adding(adding), atom(atom) {}

    // The monomial of t recorded (or dropped) under each of its variables.
    void update_var2monomial(Term_ const* t) {
        // Numerals are dropped first, so 3*(x*y) and x*y are filed under the same monomial. For
        // x*x the loop meets x twice; adding and dropping walk the same occurrences, which keeps
        // the counts balanced.
        Term_ const* m = solver->remove_constant_factors(t);
        std::vector<Term_ const*> stack{m};
        while (!stack.empty()) {
            Term_ const* u = stack.back();
            stack.pop_back();
            if (solver->is_mul(u)) {
                for (std::size_t i = u->get_arity(); i-- > 0;) stack.push_back(u->get_child(i));
            } else if (!solver->is_num(u)) {
                if (adding) {
                    solver->var2monomial[u].insert(m);
                } else {
                    auto it = solver->var2monomial.find(u);
                    // A variable whose last monomial is withdrawn loses its entry, so add_lemmas
                    // does not iterate over variables without monomials.
                    if (it != solver->var2monomial.end() && it->second.erase(m) &&
                        it->second.empty()) {
                        solver->var2monomial.erase(u);
                    }
                }
            }
        }
    }

    int visit(Term_ const* t, bool pre) {
        // mul_free remembers terms found to hold no product and no division. That depends on a
        // term's structure alone, so the set stays valid when atoms are retracted.
        hsh::HashSet<Term_ const*>& free = solver->mul_free;
        const bool is_free = free.find(t) != free.end();
        if (pre) return is_free ? 1 : 2;
        if (is_free) return 1;
        TermManager* mgr = solver->manager;
        if (solver->is_mul(t)) {
            if (!solver->is_nonlinear_mul(t)) {
                update_var2monomial(t);
            } else {
                found = true;
                if (adding) {
                    solver->products[t].atoms.insert(atom);
                    solver->la_solver->ensure_mapped(t->get_child(0));
                    solver->la_solver->ensure_mapped(t->get_child(1));
                } else {
                    auto it = solver->products.find(t);
                    // The product's record lives as long as some told atom holds it; erasing it
                    // also forgets its top_level mark.
                    if (it != solver->products.end() && it->second.atoms.erase(atom) &&
                        it->second.atoms.empty()) {
                        solver->products.erase(t);
                    }
                }
                update_var2monomial(t);
                // Returning here skips the top_level step below. In (x*y)*z the inner x*y is
                // therefore not marked through its parent, while in x*y + z or 3*(x*y) it is.
                return 2;
            }
        } else if (mgr->get_tag(t->get_symbol()) == SymbolTag::DIVIDE) {
            if (adding) {
                solver->divisions.insert(t);
            } else {
                solver->divisions.erase(t);
            }
        }
        // Arguments were visited before t, so when adding, a product directly below t is already
        // in `products` and can be marked.
        if (!solver->products.empty()) {
            for (Term_ const* a : *t) {
                auto it = solver->products.find(a);
                if (it != solver->products.end()) it->second.top_level = true;
            }
        }
        if (solver->is_mul(t) || mgr->get_tag(t->get_symbol()) == SymbolTag::DIVIDE) return 2;
        // One argument outside mul_free keeps t out as well; a term without arguments passes at
        // once and enters the set.
        for (Term_ const* a : *t) {
            if (free.find(a) == free.end()) return 2;
        }
        free.insert(t);
        return 2;
    }
};

// Answers whether the walk met a non-linear product. Each atom told with `adding` must later be
// retracted with the same term, or the counts drift.
bool NaSolverInterface::update_relevant_mul(Term_ const* atom, bool adding) {
    MulVisitor v(this, adding, atom);
    TermVisitor<MulVisitor> walk(&v, true, &mul_marks);
    walk.visit(atom, true);
    return v.found;
}

// Rebuilds t from its non-numeral leaves, taken left to right because children are pushed in
// reverse. A t made of numerals alone gives 1.
Term_ const* NaSolverInterface::remove_constant_factors(Term_ const* t) {
    Term_ const* r = manager->make_number(1);
    std::vector<Term_ const*> stack{t};
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        if (is_mul(u)) {
            for (std::size_t i = u->get_arity(); i-- > 0;) stack.push_back(u->get_child(i));
        } else if (!is_num(u)) {
            r = manager->make_times(r, u);
        }
    }
    return r;
}

// Flattens nested products (or sums) into their leaves and keeps duplicates: x*(x*y) gives x, x
// and y. A term of another kind is its own single element. Sorting by id makes x*y and y*x yield
// the same list.
std::vector<Term_ const*> NaSolverInterface::get_elements(Term_ const* t, bool of_product) const {
    const SymbolTag::tag want = of_product ? SymbolTag::TIMES : SymbolTag::PLUS;
    std::vector<Term_ const*> out, stack{t};
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        if (manager->get_tag(u->get_symbol()) == want && u->get_arity() > 0) {
            for (std::size_t i = u->get_arity(); i-- > 0;) stack.push_back(u->get_child(i));
        } else {
            out.push_back(u);
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](Term_ const* a, Term_ const* b) { return a->get_id() < b->get_id(); });
    return out;
}

// Tells whether p uses no product outside `products`, so that a lemma over p brings in no new one.
// One numeral coefficient is looked through: 3*(x*y) + z passes exactly when x*y is recorded.
bool NaSolverInterface::is_poly_relevant(Term_ const* p) const {
    for (Term_ const* s : get_elements(p, false)) {
        if (!is_mul(s) || s->get_arity() != 2) continue;
        Term_ const* x = s->get_child(0);
        Term_ const* y = s->get_child(1);
        Term_ const* q = s;
        if (is_num(x) && !is_num(y)) {
            q = y;
        } else if (is_num(y) && !is_num(x)) {
            q = x;
        } else if (is_num(x) && is_num(y)) {
            q = x;
        }
        if (is_mul(q) && (products.empty() || products.find(q) == products.end())) return false;
    }
    return true;
}

// Takes out a single occurrence of x: for x*x*y the answer is the normal form of x*y. If x is not
// a factor of m, the whole product comes back, so callers pass an x that occurs in m.
Term_ const* NaSolverInterface::get_coeff(Term_ const* m, Term_ const* x) {
    return make_prod(get_elements(m, true), x);
}

Term_ const* NaSolverInterface::make_prod(const std::vector<Term_ const*>& factors,
                                          Term_ const* skip) {
    Term_ const* r = manager->make_number(1);
    bool skipped = false;
    for (Term_ const* f : factors) {
        // Only the first match is left out, so a repeated factor keeps its other occurrences. With
        // nothing left the product is 1.
        if (!skipped && f == skip) {
            skipped = true;
            continue;
        }
        r = manager->make_times(r, f);
    }
    return norm(r);
}

// Leaves out a position, not a term, so an equal summand elsewhere stays. The sum is 0 when
// nothing remains, and unlike make_prod the result is not normalized.
Term_ const* NaSolverInterface::make_sum(const std::vector<Term_ const*>& summands,
                                         std::size_t skip) {
    Term_ const* r = manager->make_number(0);
    for (std::size_t i = 0; i < summands.size(); ++i) {
        if (i != skip) r = manager->make_plus(r, summands[i]);
    }
    return r;
}

}  // namespace tarn
