// Lemmas of products. Each one is a fact of real (and so of integer) arithmetic about t = x*y:
// the premises enter the clause negated, the conclusions as they are. Gates only decide
// whether a lemma is worth emitting in the current model; they never affect validity.
#include "theories/na/multaxioms.h"

#include <string>

#include "terms/termmanager.h"
#include "theories/na/namodel.h"

namespace tarn {
namespace na {

using Op = la::LinearTerm::op;

// The answer is three-valued: an undecided comparison comes back as neither l_True nor l_False, so
// callers must name the value they need rather than treat "not true" as false.
lbool MultAxioms::cmp(Term_ const* a, Term_ const* b, Op op, bool abs) {
    return evaluator->cmp_model(a, b, op, abs);
}

// Tries the lemma families in a fixed order: sign, zero, neutral, proportionality. Unless `all` is
// set, the first family that adds something ends the call, so later families only see models that
// pass the earlier ones. Returns the number of lemmas added; 0 means that the filter rejected t or
// no gate opened.
std::uint64_t MultAxioms::make_initial_axioms(bool all, Term_ const* t, Lemmas& lemmas,
                                              Proofs* proofs) {
    if (filter && (*filter)(t)) return 0;
    std::uint64_t n = make_sign_lemma(t, lemmas, proofs);
    if (n > 0 && !all) return n;
    n += make_zero_lemma(t, lemmas, proofs);
    if (n > 0 && !all) return n;
    n += make_neutral_lemma(t, lemmas, proofs);
    if (n > 0 && !all) return n;
    Term_ const* x = t->get_child(0);
    Term_ const* y = t->get_child(1);
    // Proportionality is not symmetric in its factors: it compares t with the second one depending
    // on the size of the first. Hence the second call with the roles exchanged, which for a square
    // would repeat the first.
    n += make_proportionality_lemma(t, x, y, lemmas, proofs);
    if (x != y) n += make_proportionality_lemma(t, y, x, lemmas, proofs);
    return n;
}

// x*y = (-x)*(-y) = -((-x)*y) = -(x*(-y)): unit lemmas when the model disagrees.
std::uint64_t MultAxioms::make_sign_lemma(Term_ const* t, Lemmas& lemmas, Proofs* proofs) {
    // The result is measured as growth of `lemmas`, not as a number of emit calls. The other lemma
    // makers here count the same way.
    const std::size_t before = lemmas.size();
    Term_ const* x = t->get_child(0);
    Term_ const* y = t->get_child(1);
    Term_ const* nx = make_neg(x);
    Term_ const* ny = make_neg(y);
    Term_ const* companions[] = {make_mul(nx, ny), make_neg(make_mul(nx, y)),
                                 make_neg(make_mul(x, ny))};
    for (Term_ const* p : companions) {
        // Only a definite disagreement counts. With t = 6 and (-x)*(-y) = 5 in the model, the unit
        // clause t = (-x)*(-y) is emitted; an undecided comparison emits nothing.
        if (cmp(t, p, Op::NE) == l_True) {
            emit<MulSignLemma>(num_sign, {}, {make_op(Op::EQ, t, p)}, lemmas, proofs);
        }
    }
    return lemmas.size() - before;
}

// Ties the sign of t to the signs of its factors, first for zero and then for strict signs. Each
// clause is a separate implication, so one bad model can produce several of them.
std::uint64_t MultAxioms::make_zero_lemma(Term_ const* t, Lemmas& lemmas, Proofs* proofs) {
    const std::size_t before = lemmas.size();
    Term_ const* x = t->get_child(0);
    Term_ const* y = t->get_child(1);
    Term_ const* zero = mgr->make_number(0);
    auto eq0 = [&](Term_ const* u) { return make_op(Op::EQ, u, zero); };
    auto gt0 = [&](Term_ const* u) { return make_op(Op::GT, u, zero); };
    auto lt0 = [&](Term_ const* u) { return make_op(Op::LT, u, zero); };
    const lbool vx0 = cmp(x, zero, Op::EQ), vy0 = cmp(y, zero, Op::EQ), vt0 = cmp(t, zero, Op::EQ);
    if (may_conflict(vx0, vt0)) emit<MulZeroLemma>(num_zero, {eq0(x)}, {eq0(t)}, lemmas, proofs);
    if (x != y && may_conflict(vy0, vt0)) {
        emit<MulZeroLemma>(num_zero, {eq0(y)}, {eq0(t)}, lemmas, proofs);
    }
    // The flags true, false, false spell the assignment that falsifies the clause t = 0 -> x = 0
    // or y = 0: the premise holds and both conclusions fail. For a square the two conclusions
    // coincide, so one literal is enough.
    if (may_conflict(vt0, vx0, vy0, true, false, false)) {
        if (x == y) {
            emit<MulZeroLemma>(num_zero, {eq0(t)}, {eq0(x)}, lemmas, proofs);
        } else {
            emit<MulZeroLemma>(num_zero, {eq0(t)}, {eq0(x), eq0(y)}, lemmas, proofs);
        }
    }
    // All six strict signs are asked for separately. With undecided values, x < 0 cannot be
    // derived from x > 0 and x = 0 both failing to be true.
    const lbool xp = cmp(x, zero, Op::GT), yp = cmp(y, zero, Op::GT), tp = cmp(t, zero, Op::GT);
    const lbool xn = cmp(x, zero, Op::LT), yn = cmp(y, zero, Op::LT), tn = cmp(t, zero, Op::LT);
    // Covers two clause shapes: two premises with one conclusion (reads p1, p2, c1), or one
    // premise with two conclusions (reads p1, c1, c2). The slot a shape does not read is passed as
    // l_Undef.
    auto rule = [&](lbool p1, lbool p2, lbool c1, lbool c2, bool two_premises,
                    std::initializer_list<TheoryLit> prem, std::initializer_list<TheoryLit> concl) {
        const bool go = two_premises ? may_conflict(p1, p2, c1, true, true, false)
                                     : may_conflict(p1, c1, c2, true, false, false);
        if (go) emit<MulZeroLemma>(num_zero, prem, concl, lemmas, proofs);
    };
    // A square is positive for either strict sign of x. A negative t needs no rule of its own:
    // whether x is positive, negative or zero, one of the implications with a premise on x already
    // excludes it.
    if (x == y) {
        if (may_conflict(xp, tp)) emit<MulZeroLemma>(num_zero, {gt0(x)}, {gt0(t)}, lemmas, proofs);
        if (may_conflict(xn, tp)) emit<MulZeroLemma>(num_zero, {lt0(x)}, {gt0(t)}, lemmas, proofs);
    } else {
        // The first four rules are about t > 0, the last four about t < 0. Within each four, two
        // go from the product to the factors and two go back. With x = 2, y = -3, t = 5, two rules
        // fire: t > 0 -> x < 0 or y > 0, and x > 0, y < 0 -> t < 0.
        rule(tp, l_Undef, yn, xp, false, {gt0(t)}, {lt0(y), gt0(x)});
        rule(tp, l_Undef, xn, yp, false, {gt0(t)}, {lt0(x), gt0(y)});
        rule(xp, yp, tp, l_Undef, true, {gt0(x), gt0(y)}, {gt0(t)});
        rule(xn, yn, tp, l_Undef, true, {lt0(x), lt0(y)}, {gt0(t)});
        rule(tn, l_Undef, yn, xn, false, {lt0(t)}, {lt0(y), lt0(x)});
        rule(tn, l_Undef, xp, yp, false, {lt0(t)}, {gt0(x), gt0(y)});
        rule(xp, yn, tn, l_Undef, true, {gt0(x), lt0(y)}, {lt0(t)});
        rule(xn, yp, tn, l_Undef, true, {lt0(x), gt0(y)}, {lt0(t)});
    }
    return lemmas.size() - before;
}

// Rests on t - b = (a - 1)*b, which is zero exactly when a = 1 or b = 0. With x = 1, y = 5, t = 7
// the first call of `side` emits x = 1 -> t = y, and the second, with the roles exchanged, emits
// nothing.
std::uint64_t MultAxioms::make_neutral_lemma(Term_ const* t, Lemmas& lemmas, Proofs* proofs) {
    const std::size_t before = lemmas.size();
    Term_ const* zero = mgr->make_number(0);
    Term_ const* one = mgr->make_number(1);
    auto side = [&](Term_ const* a, Term_ const* b) {
        // a = 1 -> t = b; b = 0 -> t = b; t = b -> a = 1 or b = 0.
        const lbool a1 = cmp(a, one, Op::EQ), b0 = cmp(b, zero, Op::EQ), tb = cmp(t, b, Op::EQ);
        const TheoryLit la1 = make_op(Op::EQ, a, one), lb0 = make_op(Op::EQ, b, zero),
                        ltb = make_op(Op::EQ, t, b);
        if (may_conflict(a1, tb)) emit<MulNeutralLemma>(num_neutral, {la1}, {ltb}, lemmas, proofs);
        if (may_conflict(b0, tb)) emit<MulNeutralLemma>(num_neutral, {lb0}, {ltb}, lemmas, proofs);
        if (may_conflict(tb, a1, b0, true, false, false)) {
            emit<MulNeutralLemma>(num_neutral, {ltb}, {la1, lb0}, lemmas, proofs);
        }
    };
    Term_ const* x = t->get_child(0);
    Term_ const* y = t->get_child(1);
    side(x, y);
    if (x != y) side(y, x);
    return lemmas.size() - before;
}

// With a' = |a|, b' = |b| and t' = |t| as the model's signs say, guarded by 0 <= a', 0 <= b':
// a' >= 1 makes t' >= b' and a' <= 1 makes t' <= b'.
std::uint64_t MultAxioms::make_proportionality_lemma(Term_ const* t, Term_ const* a, Term_ const* b,
                                                     Lemmas& lemmas, Proofs* proofs) {
    const std::size_t before = lemmas.size();
    Term_ const* zero = mgr->make_number(0);
    Term_ const* one = mgr->make_number(1);
    Term_ const* minus1 = mgr->make_number(-1);
    // The signs come from the model and only choose which variant of the lemma to build. An
    // undecided or zero factor counts as non-negative. Validity does not depend on this choice,
    // because the guards ga and gb are premises of each clause below.
    const bool na = cmp(a, zero, Op::LT) == l_True;
    const bool nb = cmp(b, zero, Op::LT) == l_True;
    Term_ const* a2 = na ? mgr->make_times(minus1, a) : a;
    Term_ const* b2 = nb ? mgr->make_times(minus1, b) : b;
    // The product is negated exactly when one factor is, which keeps t' = a'*b'. With a = -2, b =
    // 3, t = -1 this gives a' = 2, b' = 3, t' = 1: the model breaks a' >= 1 -> b' <= t', and also
    // t' <= b' -> a' <= 1 or b = 0, so both are emitted.
    Term_ const* t2 = na != nb ? mgr->make_times(minus1, t) : t;
    const TheoryLit ga = make_op(Op::LE, zero, a2), gb = make_op(Op::LE, zero, b2);
    // A guard that has folded to false is a false premise; each clause would hold trivially and
    // exclude no model.
    if (ga.atom() == mgr->make_false() || gb.atom() == mgr->make_false()) return 0;
    const lbool a_ge1 = cmp(a2, one, Op::GE), b_0 = cmp(b, zero, Op::EQ),
                t_ge_b = cmp(t2, b2, Op::GE), a_le1 = cmp(a2, one, Op::LE),
                t_le_b = cmp(t2, b2, Op::LE);
    const TheoryLit l_a_ge1 = make_op(Op::GE, a2, one), l_b0 = make_op(Op::EQ, b, zero),
                    l_b_le_t = make_op(Op::LE, b2, t2), l_a_le1 = make_op(Op::LE, a2, one),
                    l_t_le_b = make_op(Op::LE, t2, b2);
    using P = MulProportionalityLemma;
    std::uint64_t& n = num_proportionality;
    if (may_conflict(a_ge1, t_ge_b)) emit<P>(n, {ga, gb, l_a_ge1}, {l_b_le_t}, lemmas, proofs);
    if (may_conflict(b_0, t_ge_b)) emit<P>(n, {ga, gb, l_b0}, {l_b_le_t}, lemmas, proofs);
    // The converse needs the way out b = 0: t' >= b' says (a' - 1)*b' >= 0, which bounds a' only
    // when b' is positive. The same holds for the converse with <= below.
    if (may_conflict(t_ge_b, a_ge1, b_0, true, false, false)) {
        emit<P>(n, {ga, gb, l_b_le_t}, {l_a_ge1, l_b0}, lemmas, proofs);
    }
    if (may_conflict(a_le1, t_le_b)) emit<P>(n, {ga, gb, l_a_le1}, {l_t_le_b}, lemmas, proofs);
    if (may_conflict(b_0, t_le_b)) emit<P>(n, {ga, gb, l_b0}, {l_t_le_b}, lemmas, proofs);
    if (may_conflict(t_le_b, a_le1, b_0, true, false, false)) {
        emit<P>(n, {ga, gb, l_t_le_b}, {l_a_le1, l_b0}, lemmas, proofs);
    }
    return lemmas.size() - before;
}

// Compares two products by the absolute values of their factors: if both factors of t1 are at most
// their partners in t2, then |t1| <= |t2|. Products with a common factor first go through
// make_bound_lemma, which needs only the sign of that factor; the general clauses are tried when
// it adds nothing.
std::uint64_t MultAxioms::make_monotonicity_lemma(Term_ const* t1, Term_ const* t2, Lemmas& lemmas,
                                                  Proofs* proofs) {
    if (filter && (*filter)(t1, t2)) return 0;
    // Puts the factor of smaller absolute value first, so that small is paired with small and
    // large with large. If any pairing shows one product dominated by the other, this one does:
    // factors 5, 2 against 3, 6 become 2 <= 3 and 5 <= 6, while the unsorted pairing fails at 5 <=
    // 3.
    auto order = [&](Term_ const* t, Term_ const*& a, Term_ const*& b) {
        Term_ const* x = t->get_child(0);
        Term_ const* y = t->get_child(1);
        const bool swap = cmp(x, y, Op::GT, true) == l_True;
        a = swap ? y : x;
        b = swap ? x : y;
    };
    Term_ const *a1, *b1, *a2, *b2;
    order(t1, a1, b1);
    order(t2, a2, b2);
    // A common factor: the bound lemma of the other factors, counted as monotonicity.
    Term_ const *c = nullptr, *f1 = nullptr, *f2 = nullptr;
    // Factors are compared as terms, not by model value; two different terms with equal values are
    // no common factor.
    if (a1 == a2) {
        c = a1, f1 = b1, f2 = b2;
    } else if (a1 == b2) {
        c = a1, f1 = b1, f2 = a2;
    } else if (b1 == a2) {
        c = b1, f1 = a1, f2 = b2;
    } else if (b1 == b2) {
        c = b1, f1 = a1, f2 = a2;
    }
    if (c) {
        const std::uint64_t bounds_before = num_bound;
        const std::uint64_t n =
            make_bound_lemma(c, f1, f2, make_op(Op::LT, f1, f2), Op::LT, t1, t2, lemmas, proofs);
        // With nothing added the general clauses still get their turn. For c = 2, f1 = f2 = 3, t1
        // = 7, t2 = 6, neither f1 < f2 nor t1 < t2 holds, so the bound lemma is silent, yet |t1|
        // <= |t2| fails and is caught below.
        if (n > 0) {
            // make_bound_lemma counts into num_bound, so the increase is moved to num_monotonicity
            // and the old value restored.
            num_monotonicity += num_bound - bounds_before;
            num_bound = bounds_before;
            return n;
        }
    }
    const std::size_t before = lemmas.size();
    Term_ const* zero = mgr->make_number(0);
    Term_ const* minus1 = mgr->make_number(-1);
    struct Factor {
        bool neg;
        Term_ const* norm;
        TheoryLit sign, strict;
    };
    // `norm` is |f| under the model's sign of f, and `sign` is the premise that makes this reading
    // correct. `strict` also excludes f = 0; for a negative factor the two are the same literal.
    auto factor = [&](Term_ const* f) {
        Factor r;
        r.neg = cmp(f, zero, Op::LT) == l_True;
        r.norm = r.neg ? mgr->make_times(minus1, f) : f;
        r.sign = r.neg ? make_op(Op::LT, f, zero) : make_op(Op::LE, zero, f);
        r.strict = r.neg ? make_op(Op::LT, f, zero) : make_op(Op::GT, f, zero);
        return r;
    };
    const Factor A1 = factor(a1), B1 = factor(b1), A2 = factor(a2), B2 = factor(b2);
    // The flip follows the signs of the factors, not the model value of t1, which may be wrong.
    // Under the sign premises T1 equals the product of the two norms.
    Term_ const* T1 = A1.neg != B1.neg ? mgr->make_times(minus1, t1) : t1;
    Term_ const* T2 = A2.neg != B2.neg ? mgr->make_times(minus1, t2) : t2;
    const TheoryLit a_le = make_op(Op::LE, A1.norm, A2.norm),
                    b_le = make_op(Op::LE, B1.norm, B2.norm),
                    a_lt = make_op(Op::LT, A1.norm, A2.norm),
                    b_lt = make_op(Op::LT, B1.norm, B2.norm), t_le = make_op(Op::LE, T1, T2),
                    t_lt = make_op(Op::LT, T1, T2);
    const lbool va_le = cmp(A1.norm, A2.norm, Op::LE), vb_le = cmp(B1.norm, B2.norm, Op::LE),
                va_lt = cmp(A1.norm, A2.norm, Op::LT), vb_lt = cmp(B1.norm, B2.norm, Op::LT),
                vt_le = cmp(T1, T2, Op::LE), vt_lt = cmp(T1, T2, Op::LT);
    using M = MulMonotonicityLemma;
    if (may_conflict(va_le, vb_le, vt_le, true, true, false)) {
        emit<M>(num_monotonicity, {A1.sign, B1.sign, A2.sign, B2.sign, a_le, b_le}, {t_le}, lemmas,
                proofs);
    }
    // A strict conclusion needs strict signs on the other pair: with b1 = b2 = 0 both products are
    // 0, however much smaller a1 is than a2. The next case is the mirror image, strict in b and
    // with non-zero a.
    if (may_conflict(va_lt, vb_le, vt_lt, true, true, false)) {
        emit<M>(num_monotonicity, {A1.sign, B1.strict, A2.sign, B2.strict, a_lt, b_le}, {t_lt},
                lemmas, proofs);
    }
    if (may_conflict(va_le, vb_lt, vt_lt, true, true, false)) {
        emit<M>(num_monotonicity, {A1.strict, B1.sign, A2.strict, B2.sign, a_le, b_lt}, {t_lt},
                lemmas, proofs);
    }
    return lemmas.size() - before;
}

// Multiplies the relation f1 op f2 by c: kept for positive c, reversed for negative c. The caller
// must pass t1 = c*f1 and t2 = c*f2, and a `lit` that states f1 op f2, since none of this is
// checked here.
std::uint64_t MultAxioms::make_bound_lemma(Term_ const* c, Term_ const* f1, Term_ const* f2,
                                           TheoryLit lit, Op op, Term_ const* t1, Term_ const* t2,
                                           Lemmas& lemmas, Proofs* proofs) {
    if (filter && (*filter)(c, f1, f2)) return 0;
    if (mgr->is_number(c->get_symbol())) return 0;
    QNumber v;
    // Without a model value, or with c = 0, there is no strict sign to use as a premise.
    if (!evaluator->get_model(c, v) || v.is_zero()) return 0;
    Term_ const* zero = mgr->make_number(0);
    const TheoryLit sign = v.is_pos() ? make_op(Op::GT, c, zero) : make_op(Op::LT, c, zero);
    // Example: c = -2, f1 = 1, f2 = 3 with op < and a model t1 = -8, t2 = -6. The relation turns
    // into t1 > t2, which fails, so the clause c < 0, f1 < f2 -> t1 > t2 is emitted.
    const Op op2 = v.is_pos() ? op : la::LinearTerm::flip_op(op);
    const lbool r1 = cmp(f1, f2, op), r2 = cmp(t1, t2, op2);
    const TheoryLit concl = make_op(op2, t1, t2);
    if (concl == tlit_Undef || lit == tlit_Undef) return 0;
    const std::size_t before = lemmas.size();
    // Both comparisons must be decided and must disagree; an undecided one yields no lemma.
    if (r1 == l_True && r2 == l_False) {
        emit<MulBoundLemma>(num_bound, {sign, lit}, {concl}, lemmas, proofs);
    } else if (r2 == l_True && r1 == l_False) {
        // The converse holds whatever the relation once c keeps its sign: the third literal
        // is the negated sign premise.
        emit<MulBoundLemma>(num_bound, {concl}, {lit, ~sign}, lemmas, proofs);
    }
    return lemmas.size() - before;
}

// Builds b*x + a*y - a*b, which equals x*y wherever x = a or y = b. For a = 2, b = 3 it is 3x + 2y
// - 6: 6 at (2, 3), as the product, and 11 at (3, 4), where the product is 12.
Term_ const* MultAxioms::make_tangent_plane(Term_ const* t, const QNumber& a, const QNumber& b) {
    Term_ const* A = mgr->make_number(a);
    Term_ const* B = mgr->make_number(b);
    Term_ const* lin =
        mgr->make_plus(mgr->make_times(B, t->get_child(0)), mgr->make_times(A, t->get_child(1)));
    return mgr->make_plus(lin, mgr->make_times(mgr->make_number(-1), mgr->make_times(A, B)));
}

// x*y - T(x, y) = (x - a)(y - b): the product lies above the plane where both differences
// have one sign and below it where they differ.
std::uint64_t MultAxioms::make_tangent_lemma(Term_ const* t, const QNumber& a, const QNumber& b,
                                             bool check, Lemmas& lemmas, Proofs* proofs) {
    if (filter && (*filter)(t)) return 0;
    const std::size_t before = lemmas.size();
    Term_ const* x = t->get_child(0);
    Term_ const* y = t->get_child(1);
    Term_ const* A = mgr->make_number(a);
    Term_ const* B = mgr->make_number(b);
    using T = MulTangentLemma;
    // With `check` off the gates are open and the model is ignored, so the lemmas for the point
    // (a, b) are emitted unconditionally.
    auto gate2 = [&](lbool p, lbool c) { return !check || may_conflict(p, c); };
    auto gate3 = [&](lbool p1, lbool p2, lbool c) {
        return !check || may_conflict(p1, p2, c, true, true, false);
    };
    {
        Term_ const* Ay = mgr->make_times(A, y);
        if (gate2(cmp(x, A, Op::EQ), cmp(t, Ay, Op::EQ))) {
            emit<T>(num_tangent, {make_op(Op::EQ, x, A)}, {make_op(Op::EQ, t, Ay)}, lemmas, proofs);
        }
    }
    // For a square with a = b this second equality would repeat the first. With a != b it stays,
    // since it then fixes t at another value of x.
    if (!(x == y && a == b)) {
        Term_ const* Bx = mgr->make_times(B, x);
        if (gate2(cmp(y, B, Op::EQ), cmp(t, Bx, Op::EQ))) {
            emit<T>(num_tangent, {make_op(Op::EQ, y, B)}, {make_op(Op::EQ, t, Bx)}, lemmas, proofs);
        }
    }
    Term_ const* P = make_tangent_plane(t, a, b);
    // Only <= atoms are built, and a strict relation is written as the negation of the opposite
    // one: x < a is the negation of A_le_x. A premise x < a therefore enters its clause as plain
    // A_le_x, and a conclusion t < P as ~P_le_t.
    const TheoryLit A_le_x(mgr->make_leq(A, x), false), x_le_A(mgr->make_leq(x, A), false),
        B_le_y(mgr->make_leq(B, y), false), y_le_B(mgr->make_leq(y, B), false),
        P_le_t(mgr->make_leq(P, t), false), t_le_P(mgr->make_leq(t, P), false);
    const lbool x_le_a = cmp(x, A, Op::LE), x_ge_a = cmp(x, A, Op::GE), y_le_b = cmp(y, B, Op::LE),
                y_ge_b = cmp(y, B, Op::GE), t_le_p = cmp(t, P, Op::LE), t_ge_p = cmp(t, P, Op::GE);
    // Clauses are written directly: [literals...]; premises were negated by hand.
    auto clause = [&](std::initializer_list<TheoryLit> lits) {
        emit<T>(num_tangent, {}, lits, lemmas, proofs);
    };
    if (x != y) {
        // Example with a = 2, b = 3 and model x = 1, y = 4, t = 6: the plane has value 5, so t <=
        // P fails and x < 2, y > 3 -> t < P is emitted. The true product is 4, which is 5 +
        // (-1)*1.
        if (gate3(x_le_a, y_ge_b, t_le_p)) clause({A_le_x, y_le_B, ~P_le_t});
        if (gate3(x_ge_a, y_le_b, t_le_p)) clause({x_le_A, B_le_y, ~P_le_t});
        if (gate3(x_le_a, y_le_b, t_ge_p)) clause({A_le_x, B_le_y, ~t_le_P});
        if (gate3(x_ge_a, y_ge_b, t_ge_p)) clause({x_le_A, y_le_B, ~t_le_P});
    } else if (a == b) {
        // Here the plane is the tangent of the parabola at a, and the square lies above it on both
        // sides, so one premise per clause is enough. For a = 3 the line is 6x - 9: at x = 4 it
        // gives 15, below 16.
        if (gate2(x_le_a, t_ge_p)) clause({A_le_x, ~t_le_P});
        if (gate2(x_ge_a, t_ge_p)) clause({x_le_A, ~t_le_P});
    } else if (a > b) {
        // With two different points the plane is the secant through them: the square lies below it
        // between b and a and above it outside. For a = 4, b = 2 it is 6x - 8, giving 10 against 9
        // at x = 3 and 22 against 25 at x = 5. Outside, one premise suffices, because x > a
        // implies x > b and x < b implies x < a.
        if (gate3(x_le_a, y_ge_b, t_le_p)) clause({A_le_x, y_le_B, ~P_le_t});
        if (gate2(x_ge_a, t_ge_p)) clause({x_le_A, ~t_le_P});
        if (gate2(y_le_b, t_ge_p)) clause({B_le_y, ~t_le_P});
    } else {
        // The same secant with the points in the other order, so the interval runs from a to b and
        // the outer premises change sides.
        if (gate3(x_ge_a, y_le_b, t_le_p)) clause({x_le_A, B_le_y, ~P_le_t});
        if (gate2(x_le_a, t_ge_p)) clause({A_le_x, ~t_le_P});
        if (gate2(y_ge_b, t_ge_p)) clause({y_le_B, ~t_le_P});
    }
    return lemmas.size() - before;
}

// Divides the product p by f symbolically, removing one occurrence only: (x*y)*x without x gives
// y*x. If p is f itself the result is 1; if f does not occur, the factors are multiplied together
// again and nothing is dropped, so the caller cannot tell this from the result alone.
Term_ const* MultAxioms::remove_factor(Term_ const* p, Term_ const* f) {
    Term_ const* result = mgr->make_number(1);
    bool removed = false;
    std::vector<Term_ const*> stack{p};
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        // The match is tested before a product is split, so f may itself be a product. Once it is
        // found, the remaining subterms are multiplied in whole.
        if (!removed && u == f) {
            removed = true;
        } else if (!removed && mgr->get_tag(u->get_symbol()) == SymbolTag::TIMES &&
                   u->get_arity() == 2) {
            // The right child goes first onto the stack so that the left one is popped first,
            // which visits the factors from left to right.
            stack.push_back(u->get_child(1));
            stack.push_back(u->get_child(0));
        } else {
            result = mgr->make_times(result, u);
        }
    }
    return result;
}

// Bound lemmas obtained through make_monotonicity_lemma appear under monotonicity;
// num_bound_lemmas covers direct calls of make_bound_lemma.
TheorySolver::Stats MultAxioms::get_stats() const {
    return {{"num_zero_lemmas", std::to_string(num_zero)},
            {"num_sign_lemmas", std::to_string(num_sign)},
            {"num_neutral_lemmas", std::to_string(num_neutral)},
            {"num_proportionality_lemmas", std::to_string(num_proportionality)},
            {"num_bound_lemmas", std::to_string(num_bound)},
            {"num_tangent_lemmas", std::to_string(num_tangent)},
            {"num_monotonicity_lemmas", std::to_string(num_monotonicity)}};
}

}  // namespace na
}  // namespace tarn
