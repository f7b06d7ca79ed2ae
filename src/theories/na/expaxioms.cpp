// Lemmas of exp. Each is a fact about the real exponential function; gates only decide whether
// the current model may violate it.
#include <string>

#include "terms/termmanager.h"
#include "theories/na/axioms.h"

namespace tarn {
namespace na {

using Op = la::LinearTerm::op;

// Beyond positivity, states three equivalences, each split into two separately gated implications:
// x = 0 with e = 1, x < 0 with e < 1, and x != 0 with e > x + 1. The last holds because x + 1 is
// the tangent at 0, which exp meets nowhere else.
std::uint64_t ExpAxioms::make_initial_lemma(Term_ const* e, Lemmas& lemmas, Proofs* proofs) {
    if (filter && (*filter)(e)) return 0;
    std::uint64_t n = 0;
    Term_ const* x = e->get_child(0);
    Term_ const* zero = mgr->make_number(0);
    Term_ const* one = mgr->make_number(1);
    // Stricter than may_conflict: an undefined value yields no positivity lemma here.
    if (holds(e, Op::GT, zero) == l_False) {
        n += emit<ExpLemma>(num_initial, {}, {make_op(Op::GT, e, zero)}, lemmas, proofs);
    }
    const TheoryLit x0 = make_op(Op::EQ, x, zero), e1 = make_op(Op::EQ, e, one);
    const lbool vx0 = holds(x, Op::EQ, zero), ve1 = holds(e, Op::EQ, one);
    if (may_conflict(vx0, ve1)) n += emit<ExpLemma>(num_initial, {x0}, {e1}, lemmas, proofs);
    if (may_conflict(ve1, vx0)) n += emit<ExpLemma>(num_initial, {e1}, {x0}, lemmas, proofs);
    const TheoryLit xn = make_op(Op::LT, x, zero), el1 = make_op(Op::LT, e, one);
    const lbool vxn = holds(x, Op::LT, zero), vel1 = holds(e, Op::LT, one);
    if (may_conflict(vxn, vel1)) n += emit<ExpLemma>(num_initial, {xn}, {el1}, lemmas, proofs);
    if (may_conflict(vel1, vxn)) n += emit<ExpLemma>(num_initial, {el1}, {xn}, lemmas, proofs);
    Term_ const* x1 = mgr->make_plus(x, one);
    const TheoryLit xnz = ~x0, egt = make_op(Op::GT, e, x1);
    const lbool vxnz = holds(x, Op::NE, zero), vegt = holds(e, Op::GT, x1);
    if (may_conflict(vxnz, vegt)) n += emit<ExpLemma>(num_initial, {xnz}, {egt}, lemmas, proofs);
    if (may_conflict(vegt, vxnz)) n += emit<ExpLemma>(num_initial, {egt}, {xnz}, lemmas, proofs);
    return n;
}

// Argument order matters. With x1 = 2, x2 = 3 and e1 = e2 in the model, the first implication is
// emitted; the swapped call finds both comparisons false and emits nothing.
std::uint64_t ExpAxioms::make_monotonicity_lemma(Term_ const* e1, Term_ const* e2, Lemmas& lemmas,
                                                 Proofs* proofs) {
    if (filter && (*filter)(e1, e2)) return 0;
    Term_ const* x1 = e1->get_child(0);
    Term_ const* x2 = e2->get_child(0);
    const TheoryLit lx = make_op(Op::LT, x1, x2), le = make_op(Op::LT, e1, e2);
    const lbool vx = holds(x1, Op::LT, x2), ve = holds(e1, Op::LT, e2);
    std::uint64_t n = 0;
    if (may_conflict(vx, ve)) n += emit<ExpLemma>(num_monotonicity, {lx}, {le}, lemmas, proofs);
    if (may_conflict(ve, vx)) n += emit<ExpLemma>(num_monotonicity, {le}, {lx}, lemmas, proofs);
    return n;
}

bool ExpAxioms::no_exp_intersection(const QNumber& m, const QNumber& q) {
    // A falling line rises above exp far to the left, and zero would break the division below.
    // Horizontal lines are refused too, even those under the curve.
    if (!m.is_pos()) return false;
    // m*x + q meets exp exactly when m >= exp(s): only m below a lower bound proves it misses.
    const QNumber s = QNumber(1) - q / m;
    return m < series.maclaurin_exp_bounds(s, 3).first;
}

// For m > 0 the gap exp(x) - (m*x + q) is smallest at x = log m, where it equals m*(s - log m); so
// the line stays under exp exactly when m < exp(s). Example: m = 1, q = 1 gives s = 0 and the
// exact enclosure [1, 1], so the answer is true when not strict and false when strict.
bool ExpAxioms::below_exp(const QNumber& m, const QNumber& q, bool strict) {
    if (m.is_neg()) return false;
    // A constant q <= 0 is strictly under exp, which is positive everywhere, so strict needs no
    // separate case.
    if (m.is_zero()) return !q.is_pos();
    const QNumber s = QNumber(1) - q / m;
    for (unsigned p = 4; p <= 64; p *= 2) {
        const Bounds b = series.maclaurin_exp_bounds(s, p);
        if (m < b.first || (!strict && m <= b.first)) return true;
        if (m > b.second || (strict && m >= b.second)) return false;
    }
    return false;
}

std::uint64_t ExpAxioms::make_tangent_lemma(Term_ const* e, const QNumber& c, const Bounds& vc,
                                            const Bounds& dc, int prec, Lemmas& lemmas,
                                            Proofs* proofs) {
    if (filter && (*filter)(e)) return 0;
    QNumber m = dc.first;
    QNumber q = vc.first - m * c;
    // The line through the enclosure's corner may cross the curve where the enclosure is
    // coarse. Then the line of slope l = lower bound of exp(c) through (c, l) is used: it lies
    // under the tangent of slope l, which touches at log l <= c.
    if (!below_exp(m, q, q != 1)) {
        if (!vc.first.is_pos()) return 0;
        m = vc.first;
        q = m * (QNumber(1) - c);
    }
    if (prec > 0) {
        // At most one coefficient is rounded. Lowering q keeps a valid line valid, whereas a
        // rounded slope, raised when q > 0, may cross the curve and is taken only after
        // no_exp_intersection accepts it with the unrounded q. A line with q = 1 fails that strict
        // test, so it keeps m and its integer q.
        const QNumber q2 = ratapprox->approx(q, prec, -1);
        const QNumber m2 = ratapprox->approx(m, prec, q.is_pos() ? 1 : -1);
        if (no_exp_intersection(m2, q)) {
            m = m2;
        } else {
            q = q2;
        }
    }
    Term_ const* x = e->get_child(0);
    Term_ const* line =
        mgr->make_plus(mgr->make_times(mgr->make_number(m), x), mgr->make_number(q));
    // The strict form would be false at x = 0, where line and exp are both 1. In either form, an
    // undefined comparison still emits the lemma.
    if (q == 1) {
        if (holds(e, Op::GE, line) == l_True) return 0;
        return emit<ExpLemma>(num_tangent, {}, {make_op(Op::LE, line, e)}, lemmas, proofs);
    }
    if (holds(e, Op::GT, line) == l_True) return 0;
    return emit<ExpLemma>(num_tangent, {}, {make_op(Op::GT, e, line)}, lemmas, proofs);
}

// Since exp is convex, a chord whose ends lie on or above the curve stays above it between them.
// Outside [lo, hi] this fails, hence the two range premises.
std::uint64_t ExpAxioms::make_secant_lemma(Term_ const* e, const QNumber& a, const Bounds& va,
                                           const QNumber& b, const Bounds& vb, int prec,
                                           Lemmas& lemmas, Proofs* proofs) {
    if (filter && (*filter)(e)) return 0;
    if (a == b) return 0;
    const QNumber& lo = a < b ? a : b;
    const QNumber& hi = a < b ? b : a;
    // exp(0) = 1 is exact: the chord meets the curve there, so 0 is excluded.
    const Op op_lo = lo.is_zero() ? Op::GT : Op::GE;
    const Op op_hi = hi.is_zero() ? Op::LT : Op::LE;
    // Upper ends, rounded only upwards, keep the chord's ends from dropping under the curve. The
    // strict conclusion also holds at a nonzero endpoint: exp of a nonzero rational is irrational,
    // so a rational upper bound exceeds it.
    QNumber ya = va.second, yb = vb.second;
    if (prec > 0) {
        ya = ratapprox->approx(ya, prec, 1);
        yb = ratapprox->approx(yb, prec, 1);
    }
    Term_ const* x = e->get_child(0);
    Term_ const* nlo = mgr->make_number(lo);
    Term_ const* nhi = mgr->make_number(hi);
    // The points go in as a with ya and b with yb, not as lo and hi, so that each height stays
    // with its own abscissa.
    Term_ const* chord = make_secant(mgr, x, a, ya, b, yb);
    if (!may_conflict(holds(x, op_lo, nlo), holds(x, op_hi, nhi), holds(e, Op::LT, chord), true,
                      true, false)) {
        return 0;
    }
    return emit<ExpLemma>(num_secant, {make_op(op_lo, x, nlo), make_op(op_hi, x, nhi)},
                          {make_op(Op::LT, e, chord)}, lemmas, proofs);
}

// The counters grow inside emit, after the check for trivial clauses, so these figures count
// clauses appended rather than calls made.
TheorySolver::Stats ExpAxioms::get_stats() const {
    return {{"trans_exp_num_initial_lemmas", std::to_string(num_initial)},
            {"trans_exp_num_tangent_lemmas", std::to_string(num_tangent)},
            {"trans_exp_num_secant_lemmas", std::to_string(num_secant)},
            {"trans_exp_num_monotonicity_lemmas", std::to_string(num_monotonicity)}};
}

}  // namespace na
}  // namespace tarn
