// Arithmetic: local folds of sums, products, division, floor and powers; the linear form of
// atoms (equalities, <=, congruences) with coprime integral coefficients and integer bound
// tightening.
#include <algorithm>

#include "numbers/numbers.h"
#include "rewriting/simplhelpers.h"
#include "rewriting/termsimplifications.h"
#include "util/sort.h"

namespace tarn {
namespace termsimpl {

using detail::both_int;
using detail::is_numeral;
using detail::numeral_value;
using detail::order_by_id;
using detail::type_of;

// ------------------------------------------------------------------ linear forms

void poly_norm(TermManager* mgr, Term_ const* t1, Term_ const* t2, bool scale, TermVec& monomials,
               CoeffMap& coeffs, QNumber& constant, bool& all_int, PolyWork* work) {
    // Expands t1 - t2 from the largest id down, so that a shared sum is opened once with its total
    // coefficient. For U = T + S with T = 2*S and S = x + y, U passes 1 to T and to S, T adds 2 to
    // S, and S is then opened with 3, giving 3*x + 3*y. The atoms below build on this form, while
    // the sum, product, floor and power folds stay local and do not use it.
    PolyWork local;
    PolyWork& wl = work ? *work : local;
    wl.clear();
    all_int = true;
    Symbol const* rat_plus = mgr->get_rat_plus_symbol();
    Symbol const* int_plus = mgr->get_int_plus_symbol();
    Symbol const* rat_times = mgr->get_rat_times_symbol();
    Symbol const* int_times = mgr->get_int_times_symbol();
    Type const* int_type = mgr->get_int_type();
    // The lambda below overwrites a, so the factor passed to it must not be a reference to a.
    QNumber a, b;
    auto by_id = [](Term_ const* x, Term_ const* y) { return x->get_id() < y->get_id(); };
    // Adds k times t: a numeral to the constant, a monomial to its coefficient, a sum or a
    // scaling to the pending coefficient of that node.
    auto add = [&](Term_ const* t, const QNumber& k) {
        Symbol const* s = t->get_symbol();
        if (numeral_value(mgr, t, a)) {
            a *= k;
            constant += a;
            return;
        }
        // A product counts as a scaling when a factor is a numeral; a product of two other terms
        // is a monomial of its own.
        bool inner = s == rat_plus || s == int_plus;
        if (!inner && (s == rat_times || s == int_times)) {
            inner =
                numeral_value(mgr, t->get_child(0), a) || numeral_value(mgr, t->get_child(1), a);
        }
        CoeffMap& target = inner ? wl.pending : coeffs;
        auto it = target.find(t);
        if (it != target.end()) {
            it->second += k;
            return;
        }
        // A node enters the heap or the monomial list at its first occurrence; later ones only add
        // to its coefficient, so neither holds duplicates.
        target.insert(std::make_pair(t, k));
        if (inner) {
            wl.heap.push_back(t);
            std::push_heap(wl.heap.begin(), wl.heap.end(), by_id);
            return;
        }
        monomials.push_back(t);
        // This stays false even if the Real monomial cancels out later.
        if (type_of(t) != int_type) {
            all_int = false;
        }
    };
    add(t1, QNumber(1));
    if (t2) {
        add(t2, QNumber(-1));
    }
    // Children have smaller ids than their parents: a node on top of the heap has received
    // the coefficients of all its occurrences.
    QNumber k;
    while (!wl.heap.empty()) {
        std::pop_heap(wl.heap.begin(), wl.heap.end(), by_id);
        Term_ const* t = wl.heap.back();
        wl.heap.pop_back();
        // The coefficient is moved out before the calls to add, which may insert into the same
        // map. The emptied entry is not read again, since the nodes still to come have smaller
        // ids.
        k = std::move(wl.pending.find(t)->second);
        Symbol const* s = t->get_symbol();
        if (s == rat_plus || s == int_plus) {
            add(t->get_child(0), k);
            add(t->get_child(1), k);
            continue;
        }
        bool an = numeral_value(mgr, t->get_child(0), a);
        bool bn = numeral_value(mgr, t->get_child(1), b);
        if (an && bn) {
            a *= b;
            a *= k;
            constant += a;
        } else if (an) {
            k *= a;
            add(t->get_child(1), k);
        } else {
            k *= b;
            add(t->get_child(0), k);
        }
    }

    // Cancelled monomials leave the list here, but their zero entries stay in the map, so callers
    // must walk the list and not the map.
    std::size_t n = 0;
    for (Term_ const* m : monomials) {
        if (!coeffs.find(m)->second.is_zero()) {
            monomials[n++] = m;
        }
    }
    monomials.resize(n);
    sortimpl::sort(monomials.data(), monomials.size(),
                   [](Term_ const* x, Term_ const* y) { return x->get_id() < y->get_id(); });

    // With no monomial left the constant stays unscaled; its sign and whether it is zero are still
    // right.
    if (!scale || monomials.empty()) {
        return;
    }
    // Multiplying by l and dividing by g, both positive, keeps the direction of an inequality. For
    // 2/3*x + 4/3*y + 1/3, l = 3 gives 2*x + 4*y + 1, and g = 2 gives x + 2*y + 1/2. The constant
    // may thus end up fractional, which the integer tightening in EqLeqSimpl relies on.
    QNumber l(1);
    for (Term_ const* m : monomials) {
        const QNumber& c = coeffs.find(m)->second;
        if (!c.is_integer()) {
            l = lcm(l, c.get_den());
        }
    }
    // Starts at zero, so the first gcd yields the first coefficient's absolute value.
    QNumber g;
    for (Term_ const* m : monomials) {
        QNumber& c = coeffs.find(m)->second;
        c *= l;
        g = gcd(g, abs(c));
    }
    constant *= l;
    if (g != 1) {
        for (Term_ const* m : monomials) {
            coeffs.find(m)->second /= g;
        }
        constant /= g;
    }
}

Term_ const* poly_to_term(TermManager* mgr, const TermVec& monomials, const CoeffMap& coeffs,
                          TermVec& scratch) {
    Term_ const* sum = nullptr;
    // Going from the last monomial to the first makes the sum nest to the right with the smallest
    // id outermost.
    for (std::size_t i = monomials.size(); i-- > 0;) {
        Term_ const* m = monomials[i];
        const QNumber& c = coeffs.find(m)->second;
        Term_ const* summand = m;
        // A coefficient of 1 is left out, so the summand is the bare monomial. Products and sums
        // are built plainly here, which keeps the simplifier from reordering them.
        if (c != 1) {
            Term_ const* num = mgr->make_number(c);
            scratch.assign({num, m});
            summand = mgr->do_make_term(
                both_int(mgr, num, m) ? mgr->get_int_times_symbol() : mgr->get_rat_times_symbol(),
                scratch);
        }
        if (!sum) {
            sum = summand;
        } else {
            scratch.assign({summand, sum});
            sum = mgr->do_make_term(both_int(mgr, summand, sum) ? mgr->get_int_plus_symbol()
                                                                : mgr->get_rat_plus_symbol(),
                                    scratch);
        }
    }
    return sum;
}

// ------------------------------------------------------------------ sums, products, division

Term_ const* PlusSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    QNumber vx, vy;
    bool xn = numeral_value(mgr, args[0], vx);
    bool yn = numeral_value(mgr, args[1], vy);
    if (xn && yn) {
        return mgr->make_number(vx + vy);
    }
    if (xn && vx.is_zero()) {
        return args[1];
    }
    if (yn && vy.is_zero()) {
        return args[0];
    }
    // Ordering by id makes x + y and y + x the same term. Nested sums are not flattened here; that
    // is left to poly_norm.
    order_by_id(args);
    return mgr->do_make_term(
        both_int(mgr, args[0], args[1]) ? mgr->get_int_plus_symbol() : mgr->get_rat_plus_symbol(),
        args);
}

Term_ const* TimesSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    QNumber vx, vy;
    bool xn = numeral_value(mgr, args[0], vx);
    bool yn = numeral_value(mgr, args[1], vy);
    if (xn && yn) {
        return mgr->make_number(vx * vy);
    }
    if (xn) {
        if (vx.is_zero()) {
            return mgr->make_number(0);
        }
        if (vx == 1) {
            return args[1];
        }
    } else if (yn) {
        if (vy.is_zero()) {
            return mgr->make_number(0);
        }
        if (vy == 1) {
            return args[0];
        }
        // A numeral factor goes first whatever its id, matching the c*m shape that poly_to_term
        // builds.
        std::swap(args[0], args[1]);
    } else {
        order_by_id(args);
    }
    return mgr->do_make_term(
        both_int(mgr, args[0], args[1]) ? mgr->get_int_times_symbol() : mgr->get_rat_times_symbol(),
        args);
}

Term_ const* DivideSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    QNumber u, v;
    // A non-zero numeral divisor turns the division into a scaling, so x / 4 becomes 1/4 * x and
    // can take part in linear forms. A zero divisor falls through and the division stays as it is,
    // even for a numeral dividend.
    if (numeral_value(mgr, args[1], v) && !v.is_zero()) {
        if (numeral_value(mgr, args[0], u)) {
            return mgr->make_number(u / v);
        }
        if (v == 1) {
            return args[0];
        }
        Term_ const* x = args[0];
        return mgr->make_times(mgr->make_number(v.inv()), x);
    }
    return mgr->do_make_term(s, args);
}

Term_ const* FloorSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* x = args[0];
    Type const* int_type = mgr->get_int_type();
    if (type_of(x) == int_type) {
        return x;
    }
    QNumber v;
    if (numeral_value(mgr, x, v)) {
        return mgr->make_number(v.floor());
    }
    Symbol const* rat_plus = mgr->get_rat_plus_symbol();
    if (x->get_symbol() != rat_plus) {
        return mgr->do_make_term(s, args);
    }
    // floor(n + r) = n + floor(r) for an integer n: split the summands into an Int part and
    // the rest.
    TermVec work(x->begin(), x->end());
    Term_ const* ipart = nullptr;
    Term_ const* rest = nullptr;
    // The type test comes first, so an Int-typed sum is taken whole, while Real sums are opened
    // further.
    while (!work.empty()) {
        Term_ const* t = work.back();
        work.pop_back();
        if (type_of(t) == int_type) {
            ipart = ipart ? mgr->make_plus(ipart, t) : t;
        } else if (t->get_symbol() == rat_plus) {
            work.push_back(t->get_child(0));
            work.push_back(t->get_child(1));
        } else {
            rest = rest ? mgr->make_plus(rest, t) : t;
        }
    }
    // Nothing can be pulled out, so the application is built on the untouched argument and the
    // regrouped rest is dropped.
    if (!ipart) {
        return mgr->do_make_term(s, args);
    }
    if (!rest) {
        return ipart;
    }
    // For floor(i + 5/2) with an Int i, the rest is 5/2, its floor is 2, and the result is i + 2.
    Term_ const* f;
    if (numeral_value(mgr, rest, v)) {
        f = mgr->make_number(v.floor());
    } else {
        args[0] = rest;
        f = mgr->do_make_term(s, args);
    }
    return mgr->make_plus(ipart, f);
}

Term_ const* PowSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    QNumber n;
    if (!numeral_value(mgr, args[1], n) || !n.is_integer() || !n.fits_long()) {
        return mgr->do_make_term(s, args);
    }
    long e = n.get_long();
    // The negation is done in unsigned arithmetic because the smallest long has no positive
    // counterpart in long.
    unsigned long mag = e < 0 ? 0UL - static_cast<unsigned long>(e) : static_cast<unsigned long>(e);
    Term_ const* b = args[0];
    QNumber base;
    if (numeral_value(mgr, b, base)) {
        // Tested before the zero base, so 0^0 folds to 1.
        if (mag == 0) {
            return mgr->make_number(1);
        }
        if (base.is_zero()) {
            // 0^n is 0, and 0^-n the unspecified 1/0.
            return e > 0 ? b : mgr->make_divide(mgr->make_number(1), b);
        }
        unsigned long bits = std::max(base.get_num().bit_length(), base.get_den().bit_length());
        // Dividing the limit avoids overflow in mag * bits; bits is at least 1, as a denominator
        // is non-zero. Base 3 has 2 bits, so exponents up to 32768 fold and 32769 is built
        // plainly.
        if (mag > max_fold_bits / bits) {
            return mgr->do_make_term(s, args);
        }
        // Square and multiply: for exponent 5, binary 101, r takes base, skips base^2 and takes
        // base^4. Leaving the loop before the next squaring saves the largest multiplication.
        QNumber r(1), sq(base);
        for (unsigned long m = mag;;) {
            if (m & 1) {
                r *= sq;
            }
            m >>= 1;
            if (m == 0) {
                break;
            }
            sq *= sq;
        }
        return mgr->make_number(e < 0 ? r.inv() : r);
    }
    if (mag > static_cast<unsigned long>(max_unfold)) {
        return mgr->do_make_term(s, args);
    }
    // Exponent 0 skips the loop and yields 1; exponent -2 yields 1 / (b * b).
    Term_ const* acc = mgr->make_number(1);
    for (unsigned long i = 0; i < mag; ++i) {
        acc = mgr->make_times(acc, b);
    }
    return e < 0 ? mgr->make_divide(mgr->make_number(1), acc) : acc;
}

// ------------------------------------------------------------------ atoms

Term_ const* IntModCongrSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    QNumber n, q, r;
    mgr->is_int_modular_congruence(s, &n);
    // All integers are congruent modulo 1.
    if (n == 1) {
        return mgr->make_true();
    }
    QNumber vx, vy;
    if (numeral_value(mgr, args[0], vx) && numeral_value(mgr, args[1], vy)) {
        (vx - vy).divmod(n, q, r);
        return r.is_zero() ? mgr->make_true() : mgr->make_false();
    }
    // Unscaled, because dividing out a common factor changes a congruence: 2*x = 0 modulo 4 holds
    // for x = 2, but x = 0 modulo 4 does not.
    poly.compute(mgr, args[0], args[1], false);
    if (!poly.constant.is_integer()) {
        return mgr->do_make_term(s, args);
    }
    // The monomials cancelled: x + 7 and x + 3 modulo 4 leave the constant 4, remainder 0, hence
    // true.
    if (poly.monomials.empty()) {
        poly.constant.divmod(n, q, r);
        return r.is_zero() ? mgr->make_true() : mgr->make_false();
    }
    QNumber rhs;
    // The form says sum + k = 0 modulo n. Negating both sides keeps the congruence and makes the
    // first coefficient positive, so the right side is k after a negation and -k otherwise.
    if (poly.coeff(poly.monomials[0]).is_neg()) {
        for (Term_ const* m : poly.monomials) {
            poly.coeffs.find(m)->second.self_neg();
        }
        rhs = poly.constant;
    } else {
        rhs = -poly.constant;
    }
    // Reducing the right side lets equivalent atoms coincide: x = 7 modulo 5 becomes x = 2.
    rhs.divmod(n, q, r);
    Term_ const* p = poly_to_term(mgr, poly.monomials, poly.coeffs, poly.build);
    args[0] = p;
    args[1] = mgr->make_number(r);
    return mgr->do_make_term(s, args);
}

namespace {

// The atom symbol for the final arguments: <=_int / <=_rat, or the equality of their supertype.
Symbol const* eqleq(TermManager* mgr, bool is_eq, const TermVec& args) {
    // Chosen from the final arguments, since scaling can change their type: 1/2*i <= 1 with an Int
    // i ends as the Int atom i <= 2.
    if (!is_eq) {
        return both_int(mgr, args[0], args[1]) ? mgr->get_int_leq_symbol()
                                               : mgr->get_rat_leq_symbol();
    }
    return mgr->make_equality_symbol(mgr->get_supertype(type_of(args[0]), type_of(args[1])));
}

}  // namespace

Term_ const* EqLeqSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* x = args[0];
    Term_ const* y = args[1];
    // Identical sides satisfy both = and <=.
    if (x == y) {
        return mgr->make_true();
    }
    Type const* tx = type_of(x);
    if (tx != real_type && tx != int_type) {
        return generic(mgr, s, args);
    }
    bool is_eq = mgr->get_tag(s) == SymbolTag::EQ;
    QNumber vx, vy;
    bool xn = numeral_value(mgr, x, vx);
    bool yn = numeral_value(mgr, y, vy);
    if (xn && yn) {
        bool holds = is_eq ? vx == vy : vx <= vy;
        return holds ? mgr->make_true() : mgr->make_false();
    }
    // Shortcut for equalities between numerals and terms with uninterpreted heads. It yields the
    // shape the linear path would: a numeral second, otherwise ascending ids.
    if (is_eq && (xn || !mgr->is_interpreted(x->get_symbol())) &&
        (yn || !mgr->is_interpreted(y->get_symbol()))) {
        if (xn) {
            std::swap(args[0], args[1]);
            // The value moves along with the swapped argument, because the integrality test below
            // reads vy.
            vy = vx;
            yn = true;
        } else if (!yn) {
            order_by_id(args);
        }
        if (yn && type_of(args[0]) == int_type && !vy.is_integer()) {
            return mgr->make_false();
        }
        return mgr->do_make_term(eqleq(mgr, true, args), args);
    }

    // Linear path: x - y = sum c_i m_i + k, coefficients coprime integers.
    poly.compute(mgr, x, y, true);
    const QNumber& k = poly.constant;
    // Here x - y is the constant k, so equality needs k = 0 and <= needs k <= 0.
    if (poly.monomials.empty()) {
        bool holds = is_eq ? k.is_zero() : !k.is_pos();
        return holds ? mgr->make_true() : mgr->make_false();
    }
    // From sum + k <= 0 follows sum <= -k, or, with a negative first coefficient, -sum >= k. For 3
    // <= 2*x the form is -x + 3/2, so x >= 3/2; with an Int x the bound is raised to 2 and the
    // atom is 2 <= x.
    bool flipped = false;
    QNumber r;
    if (poly.coeff(poly.monomials[0]).is_pos()) {
        r = -k;
    } else {
        for (Term_ const* m : poly.monomials) {
            poly.coeffs.find(m)->second.self_neg();
        }
        r = k;
        flipped = !is_eq;  // sum >= r
    }
    // An integer combination of Int monomials is an integer, so it cannot equal a fraction, and a
    // fractional bound can move to the nearest integer inside it.
    if (poly.all_int && !r.is_integer()) {
        if (is_eq) {
            return mgr->make_false();
        }
        r = flipped ? r.floor() + 1 : r.floor();
    }
    const TermVec& ms = poly.monomials;
    Term_ const* lhs;
    Term_ const* rhs;
    // Coprime opposite coefficients are 1 and -1, so the two monomials can be compared directly
    // without a sum.
    if (ms.size() == 2 && r.is_zero() && poly.coeff(ms[1]) == -poly.coeff(ms[0])) {
        lhs = ms[0];
        rhs = ms[1];
    } else {
        // A lone monomial has coefficient 1 after scaling and the sign change. args can serve as
        // scratch because its old contents are no longer needed.
        lhs = ms.size() == 1 ? ms[0] : poly_to_term(mgr, ms, poly.coeffs, args);
        rhs = mgr->make_number(r);
    }
    args.assign({flipped ? rhs : lhs, flipped ? lhs : rhs});
    return mgr->do_make_term(eqleq(mgr, is_eq, args), args);
}

}  // namespace termsimpl
}  // namespace tarn
