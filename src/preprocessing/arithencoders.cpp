// The arithmetic encoders. None replaces its term: each ties it to linear terms, to exp and sin,
// or to fresh integer constants named from the term's id.
#include <string>

#include "preprocessing/operatorencoders.h"

namespace tarn {

namespace {

// Describes nonlinear and transcendental arithmetic terms by axioms over simpler terms. Each
// encoder takes the children of its term, builds guarded equations and bounds through the manager,
// and appends them to the axiom list; the output term is left untouched. The logarithm and
// congruence axioms are helpers shared with the power encoder, which creates such terms itself and
// must therefore define them too. Fresh integer constants are reported to the caller, and the
// division encoder keeps one function symbol between calls.
Term_ const* num(TermManager* m, const QNumber& v) { return m->make_number(v); }
// Strict order is expressed by negating the reversed non-strict one, so the axioms need no
// comparison besides leq.
Term_ const* gt(TermManager* m, Term_ const* a, Term_ const* b) {
    return m->make_not(m->make_leq(a, b));
}
Term_ const* lt(TermManager* m, Term_ const* a, Term_ const* b) {
    return m->make_not(m->make_leq(b, a));
}
// ¬g ∨ f.
Term_ const* implies(TermManager* m, Term_ const* g, Term_ const* f) {
    return m->make_or(m->make_not(g), f);
}
bool is_num(TermManager* m, Term_ const* t) { return m->is_number(t->get_symbol()); }
bool is_ite(TermManager* m, Term_ const* t) { return m->is_term_ite(t->get_symbol()); }

Term_ const* int_constant(TermManager* m, const std::string& name, EncConstants& added) {
    Term_ const* c = m->make_constant(m->make_symbol(name, m->get_int_type()));
    added.insert(c);
    return c;
}

// The four axioms of a congruence atom t = (x ≡ y mod n).
void congruence_axioms(TermManager* m, Term_ const* t, EncAxioms& axioms, EncConstants& added) {
    // X is the quotient and Y a nonzero remainder. With n = 5, x = 13, y = 3, the choice X = 2
    // satisfies the equation for a true atom. With x = 14 the atom must be false, and X = 2, Y = 1
    // give 14 = 1 + 3 + 10. Without the lower bound, Y = 0 would let the atom be false for
    // congruent arguments.
    QNumber n;
    m->is_int_modular_congruence(t->get_symbol(), &n);
    // The names depend on the atom's id alone, so the power encoder and the congruence encoder use
    // the same names for the same atom.
    const std::string id = std::to_string(t->get_id());
    Term_ const* X = int_constant(m, ".int_mod_x_" + id, added);
    Term_ const* Y = int_constant(m, ".int_mod_y_" + id, added);
    Term_ const* x = t->get_child(0);
    Term_ const* y = t->get_child(1);
    Term_ const* nX = m->make_times(num(m, n), X);
    axioms.push_back(implies(m, t, m->make_equal(x, m->make_plus(y, nX))));
    axioms.push_back(m->make_or(t, m->make_equal(x, m->make_plus(Y, m->make_plus(y, nX)))));
    axioms.push_back(m->make_leq(num(m, 1), Y));
    axioms.push_back(m->make_leq(Y, num(m, n - QNumber(1))));
}

// For x <= 0 the first literal holds and lx stays unconstrained; the equation could not be met
// there, since exp is positive over the reals.
Term_ const* log_axiom(TermManager* m, Term_ const* x, Term_ const* lx) {
    return m->make_or(m->make_leq(x, num(m, 0)), m->make_equal(m->make_exp(lx), x));
}

// The left-nested product of i copies of t.
Term_ const* product(TermManager* m, Term_ const* t, std::uint64_t i) {
    Term_ const* r = t;
    for (std::uint64_t k = 1; k < i; ++k) r = m->make_times(r, t);
    return r;
}

// t^b for a large b by repeated squaring: O(log b) terms instead of b factors.
Term_ const* power(TermManager* m, Term_ const* t, std::uint64_t b) {
    if (b <= 64) return product(m, t, b);
    // Starts at the highest set bit, which exists because b > 64 here. For b = 100, binary
    // 1100100, the exponent of r runs 1, 3, 6, 12, 25, 50, 100: it doubles at each step and gains
    // one where the bit is set.
    int top = 63;
    while (!(b >> top & 1)) --top;
    Term_ const* r = t;
    for (int k = top - 1; k >= 0; --k) {
        r = m->make_times(r, r);
        if (b >> k & 1) r = m->make_times(r, t);
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------- products

bool TimesIteEncoder::collect_terminals(TermManager* m, Term_ const* ite,
                                        std::vector<Term_ const*>& conditions,
                                        std::vector<Term_ const*>& values) {
    // Pairs each numeral leaf with the conjunction of the conditions leading to it. For ite(c, 2,
    // ite(d, 3, 5)) the stack yields 5 under not c and not d, then 3 under not c and d, then 2
    // under c. On a false result the vectors may be partly filled, so callers must not use them.
    std::vector<std::pair<Term_ const*, Term_ const*>> stack;
    hsh::HashSet<Term_ const*> nested;
    Term_ const* c = ite->get_child(0);
    stack.emplace_back(ite->get_child(1), c);
    stack.emplace_back(ite->get_child(2), m->make_not(c));
    while (!stack.empty()) {
        auto [v, path] = stack.back();
        stack.pop_back();
        if (is_ite(m, v)) {
            // A nested ite reached a second time ends the collection. Following shared ites along
            // every path could take exponentially many steps in the size of the DAG.
            if (!nested.insert(v).second) return false;
            Term_ const* c2 = v->get_child(0);
            stack.emplace_back(v->get_child(1), m->make_and(path, c2));
            stack.emplace_back(v->get_child(2), m->make_and(path, m->make_not(c2)));
        } else if (is_num(m, v)) {
            conditions.push_back(path);
            values.push_back(v);
        } else {
            return false;
        }
    }
    return true;
}

void TimesIteEncoder::add_axioms(TermManager* m, Term_ const* t, Term_ const* other,
                                 const std::vector<Term_ const*>& conditions,
                                 const std::vector<Term_ const*>& values, EncAxioms& axioms) {
    // With a numeral as one factor the product on the right is linear. The path conditions exclude
    // each other and cover all cases, so exactly one equation applies.
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        axioms.push_back(
            implies(m, conditions[i], m->make_equal(t, m->make_times(values[i], other))));
    }
}

bool TimesIteEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                                 EncAxioms& axioms, EncConstants& added) {
    (void)out;
    (void)added;
    Term_ const* x = t->get_child(0);
    Term_ const* y = t->get_child(1);
    Term_ const* p = is_ite(m, x) ? x : y;
    Term_ const* q = is_ite(m, x) ? y : x;
    if (!is_ite(m, p)) return false;
    std::vector<Term_ const*> conds, vals;
    if (!collect_terminals(m, p, conds, vals)) return false;
    add_axioms(m, t, q, conds, vals, axioms);
    // When both factors are ites, the second is split as well, with the first as the other factor;
    // failure here keeps the axioms already added.
    if (is_ite(m, q)) {
        conds.clear();
        vals.clear();
        if (collect_terminals(m, q, conds, vals)) add_axioms(m, t, p, conds, vals, axioms);
    }
    return false;
}

bool TimesZeroLineEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                                      EncAxioms& axioms, EncConstants& added) {
    (void)out;
    (void)added;
    Term_ const* x = t->get_child(0);
    Term_ const* y = t->get_child(1);
    // A product with a numeral factor is linear already and needs no sign axioms.
    if (is_num(m, x) || is_num(m, y)) return false;
    Term_ const* z = num(m, 0);
    axioms.push_back(m->make_iff(m->make_or(m->make_equal(x, z), m->make_equal(y, z)),
                                 m->make_equal(t, z)));
    axioms.push_back(m->make_iff(gt(m, t, z), m->make_or(m->make_and(gt(m, x, z), gt(m, y, z)),
                                                         m->make_and(lt(m, x, z), lt(m, y, z)))));
    // For a square, x = 0 gives t = 0 and every other x gives t > 0, so the two axioms above
    // already exclude a negative t.
    if (x == y) return true;
    axioms.push_back(m->make_iff(lt(m, t, z), m->make_or(m->make_and(gt(m, x, z), lt(m, y, z)),
                                                         m->make_and(lt(m, x, z), gt(m, y, z)))));
    return true;
}

// ---------------------------------------------------------------- division, floor

bool DivideEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                               EncAxioms& axioms, EncConstants& added) {
    (void)out;
    (void)added;
    // Created on the first call and reused, so that all divisions by zero share one function;
    // later calls must pass the same manager.
    if (!div_fun) {
        Type const* r = m->get_real_type();
        div_fun = m->make_symbol(".uf." + SymbolTag::to_str(SymbolTag::DIVIDE),
                                 m->get_function_type({r}, r));
    }
    Term_ const* x = t->get_child(0);
    Term_ const* y = t->get_child(1);
    Term_ const* yz = m->make_equal(y, num(m, 0));
    axioms.push_back(m->make_or(yz, m->make_equal(m->make_times(y, t), x)));
    if (!na_div_by_zero_uf) {
        axioms.push_back(implies(m, yz, m->make_equal(t, num(m, 0))));
    } else if (yz != m->make_false()) {
        // The value at y = 0 depends on the dividend alone: two divisions by zero with equal x
        // agree. The axiom is left out when y = 0 has folded to false.
        axioms.push_back(
            implies(m, yz, m->make_equal(t, m->make_uninterpreted_function(div_fun, {x}))));
    }
    return false;
}

bool FloorEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                              EncAxioms& axioms, EncConstants& added) {
    (void)out;
    (void)added;
    Term_ const* x = t->get_child(0);
    axioms.push_back(m->make_leq(t, x));
    // States x < t + 1. With t an integer, the two bounds fix it: x = -5/2 gives t = -3, because
    // -3 <= -5/2 < -2.
    axioms.push_back(m->make_not(m->make_leq(m->make_plus(t, num(m, 1)), x)));
    return true;
}

bool IntModCongrEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                                    EncAxioms& axioms, EncConstants& added) {
    (void)out;
    congruence_axioms(m, t, axioms, added);
    return true;
}

// ---------------------------------------------------------------- transcendental

bool LogEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                            EncAxioms& axioms, EncConstants& added) {
    (void)out;
    (void)added;
    axioms.push_back(log_axiom(m, t->get_child(0), t));
    return true;
}

bool ASinEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                             EncAxioms& axioms, EncConstants& added) {
    (void)out;
    (void)added;
    Term_ const* x = t->get_child(0);
    // Outside [-1, 1] the guard is false and t stays unconstrained, as no real t has sin(t) = x
    // there.
    Term_ const* g = m->make_and(m->make_leq(num(m, -1), x), m->make_leq(x, num(m, 1)));
    axioms.push_back(implies(m, g, m->make_equal(m->make_sin(t), x)));
    // The principal value: sin alone would allow asin(0) = pi.
    axioms.push_back(
        implies(m, g, m->make_leq(m->make_times(num(m, QNumber(-1, 2)), m->make_pi()), t)));
    axioms.push_back(
        implies(m, g, m->make_leq(t, m->make_times(num(m, QNumber(1, 2)), m->make_pi()))));
    return true;
}

bool PowEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                            EncAxioms& axioms, EncConstants& added) {
    (void)out;
    Term_ const* x = t->get_child(0);
    Term_ const* y = t->get_child(1);
    QNumber v;
    // Handles the exponent 1/b as a root, without exp or log. The number test comes first because
    // it fills v, and the range test guards the conversion below.
    if (m->is_number(y->get_symbol(), &v) && v.sign() > 0 && v.get_num() == QNumber(1) &&
        v.get_den().fits_int()) {
        const std::uint64_t b = static_cast<std::uint64_t>(v.get_den().get_long());
        Term_ const* tb = power(m, t, b);
        // With y = 1/2 and x = 9, t * t = 9 and t >= 0 leave t = 3; a negative x leaves t free. An
        // odd root needs no guard: y = 1/3 and x = -8 give t = -2.
        if (b % 2 == 0) {
            Term_ const* nonneg = m->make_leq(num(m, 0), x);
            axioms.push_back(implies(m, nonneg, m->make_equal(x, tb)));
            // An even root is the non-negative one.
            axioms.push_back(implies(m, nonneg, m->make_leq(num(m, 0), t)));
        } else {
            axioms.push_back(m->make_equal(x, tb));
        }
        return true;
    }
    Term_ const* z = num(m, 0);
    axioms.push_back(implies(m, m->make_and(m->make_equal(x, z), m->make_not(m->make_equal(y, z))),
                             m->make_equal(t, z)));
    // This logarithm is created here, so its axiom is added along with it; without it the exp
    // equation below would not tie t to x.
    Term_ const* lx = m->make_log(x);
    axioms.push_back(log_axiom(m, x, lx));
    axioms.push_back(implies(m, gt(m, x, z), m->make_equal(t, m->make_exp(m->make_times(lx, y)))));
    Term_ const* e = m->make_int_modular_congruence(QNumber(2), y, z);
    // A numeral exponent folds the parity atom to a constant, which needs no definition.
    if (m->is_int_modular_congruence(e->get_symbol())) congruence_axioms(m, e, axioms, added);
    // For x < 0 the logarithm is taken of -x, and the parity of y gives the sign: x = -2 yields
    // exp(2 * log 2) = 4 for y = 2 and -exp(3 * log 2) = -8 for y = 3.
    Term_ const* mx = m->make_times(num(m, -1), x);
    Term_ const* lmx = m->make_log(mx);
    axioms.push_back(log_axiom(m, mx, lmx));
    Term_ const* neg = lt(m, x, z);
    Term_ const* ey = m->make_exp(m->make_times(lmx, y));
    axioms.push_back(implies(m, m->make_and(neg, e), m->make_equal(t, ey)));
    axioms.push_back(implies(m, m->make_and(neg, m->make_not(e)),
                             m->make_equal(t, m->make_times(num(m, -1), ey))));
    // The case x = y = 0 meets neither this guard nor the earlier one for a zero base, so t stays
    // open there.
    axioms.push_back(implies(m, m->make_and(m->make_equal(y, z), m->make_not(m->make_equal(x, z))),
                             m->make_equal(t, num(m, 1))));
    // Small exponents also get a plain product, valid for every sign of x and free of exp: y = 3
    // gives t = x * x * x.
    for (int i = 1; i <= 5; ++i) {
        axioms.push_back(
            implies(m, m->make_equal(y, num(m, i)), m->make_equal(t, product(m, x, i))));
    }
    return true;
}

}  // namespace tarn
