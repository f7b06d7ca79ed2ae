// Lemmas of sin, of its companion over the shifted argument, and bounds of pi. Lemmas about a
// companion sin(y) need to hold only for y in [-pi, pi): the shift function is private, and the
// shift lemmas interpret it as the move of its argument into that interval by whole periods.
#include <string>

#include "terms/termmanager.h"
#include "theories/na/axioms.h"

namespace tarn {
namespace na {

using Op = la::LinearTerm::op;

namespace {

QNumber abs_of(const QNumber& v) { return v.is_neg() ? -v : v; }

}  // namespace

Term_ const* SinAxioms::pi() const { return mgr->make_constant(pi_sym); }

// The facts that hold for sin over any real argument: -1 <= s <= 1, sin(0) = 0 and oddness. The
// model decides which of them go out, so a call may add none, and the result counts those emitted.
// A filter that returns true for the term suppresses the whole group; the other lemma makers here
// follow the same rule.
std::uint64_t SinAxioms::make_initial_lemma(Term_ const* s, Lemmas& lemmas, Proofs* proofs) {
    if (filter && (*filter)(s)) return 0;
    std::uint64_t n = 0;
    Term_ const* x = s->get_child(0);
    Term_ const* zero = mgr->make_number(0);
    Term_ const* one = mgr->make_number(1);
    Term_ const* m1 = mgr->make_number(-1);
    // Both bounds wait for l_False, so a term whose value does not settle the comparison adds
    // nothing.
    if (holds(s, Op::LE, one) == l_False) {
        n += emit<SinLemma>(num_initial, {}, {make_op(Op::LE, s, one)}, lemmas, proofs);
    }
    if (holds(s, Op::GE, m1) == l_False) {
        n += emit<SinLemma>(num_initial, {}, {make_op(Op::LE, m1, s)}, lemmas, proofs);
    }
    // may_conflict gets the model's view of the premise, then of the conclusion. With x = 0 and s
    // = 1/10 the model contradicts sin(0) = 0 and the lemma goes out.
    if (may_conflict(holds(x, Op::EQ, zero), holds(s, Op::EQ, zero))) {
        n += emit<SinLemma>(num_initial, {make_op(Op::EQ, x, zero)}, {make_op(Op::EQ, s, zero)},
                            lemmas, proofs);
    }
    // u is -sin(-x), built with the symbol of s, so this lemma can bring a sine term into the
    // problem that was not there before.
    Term_ const* u = mgr->make_times(m1, mgr->make_term(s->get_symbol(), {mgr->make_times(m1, x)}));
    if (holds(s, Op::EQ, u) == l_False) {
        n += emit<SinLemma>(num_initial, {}, {make_op(Op::EQ, s, u)}, lemmas, proofs);
    }
    return n;
}

// Ties s = sin(x) to its companion s2 = sin(y), where y stands for x moved into [-pi, pi). The
// lemmas name no period; make_shift_lemma does that for a given k.
std::uint64_t SinAxioms::make_shift_invariant_lemma(Term_ const* s, Term_ const* s2, Lemmas& lemmas,
                                                    Proofs* proofs) {
    if (filter && (*filter)(s, s2)) return 0;
    std::uint64_t n = 0;
    Term_ const* x = s->get_child(0);
    Term_ const* y = s2->get_child(0);
    Term_ const* p = pi();
    Term_ const* np = mgr->make_times(mgr->make_number(-1), p);
    // The test is for anything but l_True, so a y without a usable model value gets the lemma as
    // well, unlike the bounds in make_initial_lemma.
    if (holds(y, Op::GE, np) != l_True) {
        n += emit<SinLemma>(num_shift_invariant, {}, {make_op(Op::GE, y, np)}, lemmas, proofs);
    }
    if (holds(y, Op::LE, p) != l_True) {
        n += emit<SinLemma>(num_shift_invariant, {}, {make_op(Op::LT, y, p)}, lemmas, proofs);
    }
    if (holds(s, Op::EQ, s2) != l_True) {
        n += emit<SinLemma>(num_shift_invariant, {}, {make_op(Op::EQ, s, s2)}, lemmas, proofs);
    }
    // The trailing flags mark, in the order of the literals, premises with true and conclusions
    // with false. An x already inside the interval must not move: x = 1 forces y = 1.
    if (may_conflict(holds(x, Op::GE, np), holds(x, Op::LT, p), holds(x, Op::EQ, y), true, true,
                     false)) {
        n += emit<SinLemma>(num_shift_invariant, {make_op(Op::GE, x, np), make_op(Op::LT, x, p)},
                            {make_op(Op::EQ, x, y)}, lemmas, proofs);
    }
    return n;
}

// States y = x - 2k*pi for the period with (2k-1)*pi <= x < (2k+1)*pi. For k = 1 and x = 7, with
// pi near 3.14, the premises read 3.14 <= 7 < 9.42 and y is about 0.72. k must be an integer,
// because sin repeats only after whole periods.
std::uint64_t SinAxioms::make_shift_lemma(Term_ const* s, Term_ const* s2, const QNumber& k,
                                          Lemmas& lemmas, Proofs* proofs) {
    if (filter && (*filter)(s, s2)) return 0;
    Term_ const* x = s->get_child(0);
    Term_ const* y = s2->get_child(0);
    Term_ const* p = pi();
    Term_ const* lo = mgr->make_times(mgr->make_number(QNumber(2) * k - 1), p);
    Term_ const* hi = mgr->make_times(mgr->make_number(QNumber(2) * k + 1), p);
    Term_ const* shifted = mgr->make_plus(x, mgr->make_times(mgr->make_number(QNumber(-2) * k), p));
    if (!may_conflict(holds(lo, Op::LE, x), holds(x, Op::LT, hi), holds(y, Op::EQ, shifted), true,
                      true, false)) {
        return 0;
    }
    return emit<SinLemma>(num_shift, {make_op(Op::LE, lo, x), make_op(Op::LT, x, hi)},
                          {make_op(Op::EQ, y, shifted)}, lemmas, proofs);
}

std::uint64_t SinAxioms::make_shift_initial_lemma(Term_ const* s, Lemmas& lemmas, Proofs* proofs) {
    if (filter && (*filter)(s)) return 0;
    Term_ const* y = s->get_child(0);
    // Several rules below are false outside [-pi, pi): y > 0 -> s > 0 fails at y = 4. A sine whose
    // argument is not a shift application therefore gets none of them.
    if (y->get_symbol() != shift_sym) return 0;
    // The results of emit are not summed here; the growth of lemmas is the return value, while c
    // lets emit update the member counter.
    const std::size_t before = lemmas.size();
    std::uint64_t& c = num_shift_initial;
    Term_ const* zero = mgr->make_number(0);
    Term_ const* one = mgr->make_number(1);
    Term_ const* m1 = mgr->make_number(-1);
    Term_ const* p = pi();
    Term_ const* np = mgr->make_times(m1, p);
    Term_ const* ny = mgr->make_times(m1, y);
    auto L = [&](Term_ const* a, Op op, Term_ const* b) { return make_op(op, a, b); };
    auto V = [&](Term_ const* a, Op op, Term_ const* b) { return holds(a, op, b); };
    // premise -> conclusion, gated on both.
    auto rule = [&](Term_ const* a, Op op, Term_ const* b, Term_ const* c1, Op op1,
                    Term_ const* d1) {
        if (may_conflict(V(a, op, b), V(c1, op1, d1))) {
            emit<SinLemma>(c, {L(a, op, b)}, {L(c1, op1, d1)}, lemmas, proofs);
        }
    };
    // 1. y > 0 -> s > 0 (for y < pi).
    if (may_conflict(V(y, Op::GT, zero), V(y, Op::LT, p), V(s, Op::GT, zero), true, true, false)) {
        emit<SinLemma>(c, {L(y, Op::GT, zero)}, {L(s, Op::GT, zero)}, lemmas, proofs);
    }
    rule(s, Op::GT, zero, y, Op::GT, zero);  // 2
    // -pi belongs to the interval and sin(-pi) = 0, so y > -pi has to be a premise. With y < 0
    // alone the lemma would demand s < 0 at -pi, which is false.
    if (may_conflict(V(y, Op::GT, np), V(y, Op::LT, zero), V(s, Op::LT, zero), true, true,
                     false)) {  // 3
        emit<SinLemma>(c, {L(y, Op::GT, np), L(y, Op::LT, zero)}, {L(s, Op::LT, zero)}, lemmas,
                       proofs);
    }
    rule(s, Op::LT, zero, y, Op::GT, np);    // 4
    rule(s, Op::LT, zero, y, Op::LT, zero);  // 5
    // Rules 6 to 9 place s below y exactly for positive y and above y exactly for negative y.
    // Having both directions lets the sign of y follow from the comparison too.
    rule(y, Op::GT, zero, s, Op::LT, y);     // 6
    rule(s, Op::LT, y, y, Op::GT, zero);     // 7
    rule(y, Op::LT, zero, s, Op::GT, y);     // 8
    rule(s, Op::GT, y, y, Op::LT, zero);     // 9
    // From sin(y) = sin(pi - y), and sin(t) < t for t > 0, it follows that s < pi - y whenever y <
    // pi. The interval supplies y < pi, so the lemma carries no premise and the gate alone tests
    // it.
    Term_ const* up = mgr->make_plus(ny, p);
    if (may_conflict(V(y, Op::LT, p), V(s, Op::LT, up))) {  // 10
        emit<SinLemma>(c, {}, {L(s, Op::LT, up)}, lemmas, proofs);
    }
    // The mirror image at the left end: down is -pi - y. At y = -pi both s and down are 0, so the
    // strict comparison holds only past that end and needs the premise.
    Term_ const* down = mgr->make_plus(ny, np);
    rule(y, Op::GT, np, s, Op::GT, down);  // 11
    rule(s, Op::GT, down, y, Op::GT, np);  // 12
    // 13. s = 0 -> y = 0 or y = -pi.
    if (may_conflict(V(s, Op::EQ, zero), V(y, Op::EQ, zero), V(y, Op::EQ, np), true, false,
                     false)) {
        emit<SinLemma>(c, {L(s, Op::EQ, zero)}, {L(y, Op::EQ, zero), L(y, Op::EQ, np)}, lemmas,
                       proofs);
    }
    rule(y, Op::EQ, zero, s, Op::EQ, zero);  // 14
    rule(y, Op::EQ, np, s, Op::EQ, zero);    // 15
    auto pi_times = [&](Term_ const* base, const QNumber& f) {
        return mgr->make_times(base, mgr->make_number(f));
    };
    // Inside the interval sin reaches 1 only at pi/2 and -1 only at -pi/2, which is why rules 16
    // to 19 can run in both directions.
    Term_ const* half_pi = pi_times(p, QNumber(1, 2));
    Term_ const* neg_half_pi = pi_times(np, QNumber(1, 2));
    rule(s, Op::EQ, one, y, Op::EQ, half_pi);     // 16
    rule(y, Op::EQ, half_pi, s, Op::EQ, one);     // 17
    rule(s, Op::EQ, m1, y, Op::EQ, neg_half_pi);  // 18
    rule(y, Op::EQ, neg_half_pi, s, Op::EQ, m1);  // 19
    // With sign = 1, s = 1/2 leaves y = pi/6 or 5*pi/6; with sign = -1, s = -1/2 leaves y = -pi/6
    // or -5*pi/6. The way back needs one rule per point.
    for (int sign : {1, -1}) {                    // 20-22, then 23-25
        Term_ const* h = mgr->make_number(QNumber(sign, 2));
        Term_ const* p1 = pi_times(p, QNumber(sign, 6));
        Term_ const* p5 = pi_times(p, QNumber(5 * sign, 6));
        if (may_conflict(V(s, Op::EQ, h), V(y, Op::EQ, p1), V(y, Op::EQ, p5), true, false, false)) {
            emit<SinLemma>(c, {L(s, Op::EQ, h)}, {L(y, Op::EQ, p1), L(y, Op::EQ, p5)}, lemmas,
                           proofs);
        }
        rule(y, Op::EQ, p1, s, Op::EQ, h);
        rule(y, Op::EQ, p5, s, Op::EQ, h);
    }
    return lemmas.size() - before;
}

// Compares two sines on the three monotone pieces of [-pi, pi). Each lemma has x1 < x2 as a
// premise, so the term with the smaller argument has to come first. Both terms must be companions,
// as the last lemma relies on the interval without saying so.
std::uint64_t SinAxioms::make_monotonicity_lemma(Term_ const* s1, Term_ const* s2, Lemmas& lemmas,
                                                 Proofs* proofs) {
    if (filter && (*filter)(s1, s2)) return 0;
    std::uint64_t n = 0;
    Term_ const* x1 = s1->get_child(0);
    Term_ const* x2 = s2->get_child(0);
    Term_ const* p = pi();
    Term_ const* hp = mgr->make_times(p, mgr->make_number(QNumber(1, 2)));
    Term_ const* nhp = mgr->make_times(p, mgr->make_number(QNumber(-1, 2)));
    Term_ const* np = mgr->make_times(p, mgr->make_number(-1));
    const lbool lt = holds(x1, Op::LT, x2);
    const TheoryLit llt = make_op(Op::LT, x1, x2);
    if (may_conflict(holds(nhp, Op::LE, x1), lt, holds(x2, Op::LE, hp), holds(s1, Op::LT, s2), true,
                     true, true, false)) {
        n += emit<SinLemma>(num_monotonicity,
                            {make_op(Op::LE, nhp, x1), llt, make_op(Op::LE, x2, hp)},
                            {make_op(Op::LT, s1, s2)}, lemmas, proofs);
    }
    // From -pi to -pi/2 sin falls: x1 = -3 and x2 = -2 have sines of about -0.14 and -0.91, so s1
    // > s2.
    if (may_conflict(holds(np, Op::LE, x1), lt, holds(x2, Op::LE, nhp), holds(s1, Op::GT, s2), true,
                     true, true, false)) {
        n += emit<SinLemma>(num_monotonicity,
                            {make_op(Op::LE, np, x1), llt, make_op(Op::LE, x2, nhp)},
                            {make_op(Op::GT, s1, s2)}, lemmas, proofs);
    }
    // There is no upper limit on x2 among the premises because the interval already keeps it below
    // pi.
    if (may_conflict(holds(hp, Op::LE, x1), lt, holds(s1, Op::GT, s2), true, true, false)) {
        n += emit<SinLemma>(num_monotonicity, {make_op(Op::LE, hp, x1), llt},
                            {make_op(Op::GT, s1, s2)}, lemmas, proofs);
    }
    return n;
}

// Lines through an enclosure of sin(c) with a slope from the enclosure of cos(c). On the
// convex side [-pi, 0] the line with the upper slope bound lies under sin left of c; right of
// c, up to 0, it may rise above by (upper - lower slope) * |c|, so the intercept moves down by
// that much. The concave side [0, pi) mirrors it. A rounded slope m' moves the line by at most
// |m' - m| * 22/7 on [-pi, pi), so the intercept moves by that before it is rounded itself.
std::uint64_t SinAxioms::make_tangent_lemma(Term_ const* s, const QNumber& c, const Bounds& vc,
                                            const Bounds& dc, int prec, Lemmas& lemmas,
                                            Proofs* proofs) {
    if (filter && (*filter)(s)) return 0;
    Term_ const* x = s->get_child(0);
    Term_ const* zero = mgr->make_number(0);
    // At 0 the tangent is the line x itself, which is exact, so vc, dc and prec play no part.
    // These rules hold for every real x, not just inside the interval.
    if (c.is_zero()) {
        std::uint64_t n = 0;
        auto rule = [&](Term_ const* a, Op op, Term_ const* b, Term_ const* c1, Op op1,
                        Term_ const* d1) {
            if (may_conflict(holds(a, op, b), holds(c1, op1, d1))) {
                n += emit<SinLemma>(num_tangent, {make_op(op, a, b)}, {make_op(op1, c1, d1)},
                                    lemmas, proofs);
            }
        };
        rule(x, Op::EQ, zero, s, Op::EQ, zero);
        rule(x, Op::GT, zero, s, Op::LT, x);
        rule(s, Op::LT, x, x, Op::GT, zero);
        rule(x, Op::LT, zero, s, Op::GT, x);
        rule(s, Op::GT, x, x, Op::LT, zero);
        return n;
    }
    const bool convex = c.is_neg();
    QNumber m = dc.second;
    const QNumber slope_error = dc.second - dc.first;
    // Take c = -1, vc = (-0.85, -0.84) and dc = (0.54, 0.55). Then m = 0.55 and q = -0.85 + 0.55 =
    // -0.30, and the slope error of 0.01 lowers q to -0.31. At c the line gives -0.86, just under
    // sin(-1), which is about -0.84.
    QNumber q = (convex ? vc.first : vc.second) - m * c;
    q += convex ? slope_error * c : slope_error * c;  // down for c < 0, up for c > 0
    if (prec > 0) {
        // The slope is rounded away from zero, so it keeps its sign; the choice between a guarded
        // and an unguarded lemma below depends on that sign.
        const QNumber m2 = ratapprox->approx(m, prec, m.is_pos() ? 1 : (m.is_neg() ? -1 : 0));
        const QNumber shift = abs_of(m2 - m) * QNumber(22, 7);
        m = m2;
        q = convex ? q - shift : q + shift;
        // The intercept is rounded away from the curve, down on the convex side and up on the
        // concave one, so rounding weakens the lemma but does not falsify it.
        q = ratapprox->approx(q, prec, convex ? -1 : 1);
    }
    Term_ const* line =
        mgr->make_plus(mgr->make_times(mgr->make_number(m), x), mgr->make_number(q));
    const Op side = convex ? Op::GT : Op::LT;
    const TheoryLit concl = make_op(side, s, line);
    // A line that does not fall can cross sin on the other side of 0, so the lemma is limited to
    // the side of c. A falling line needs no guard: on the convex side it is below 0 at x = 0 and
    // sinks further, while sin is not negative on [0, pi). The concave side mirrors this.
    if (!m.is_neg()) {
        const Op dom = convex ? Op::LT : Op::GT;
        if (!may_conflict(holds(x, dom, zero), holds(s, side, line))) return 0;
        return emit<SinLemma>(num_tangent, {make_op(dom, x, zero)}, {concl}, lemmas, proofs);
    }
    if (holds(s, side, line) == l_True) return 0;
    return emit<SinLemma>(num_tangent, {}, {concl}, lemmas, proofs);
}

// Bounds sin by the chord through two points of one side: sin lies above it on [0, pi] and below
// it on [-pi, 0]. The points must lie in [-pi, pi], as the curvature changes again beyond. For a =
// 0 and b = 1 the lemma is roughly 0 < x <= 1 -> s > 0.84 * x.
std::uint64_t SinAxioms::make_secant_lemma(Term_ const* s, const QNumber& a, const Bounds& va,
                                           const QNumber& b, const Bounds& vb, int prec,
                                           Lemmas& lemmas, Proofs* proofs) {
    if (filter && (*filter)(s)) return 0;
    if (a == b) return 0;
    const QNumber& lo = a < b ? a : b;
    const QNumber& hi = a < b ? b : a;
    const bool concave = !lo.is_neg();
    // A chord from a negative to a positive point spans the inflection at 0, where neither
    // inequality holds throughout, so no lemma is made.
    if (!concave && hi.is_pos()) return 0;
    // sin(0) is exactly 0, so a chord ending there can touch the curve and the strict conclusion
    // would fail. The premise leaves that endpoint out.
    const Op op_lo = lo.is_zero() ? Op::GT : Op::GE;
    const Op op_hi = hi.is_zero() ? Op::LT : Op::LE;
    // The enclosure end on the far side of the curve is used and then rounded further the same
    // way, which keeps the chord clear of sin at both points.
    QNumber ya = concave ? va.first : va.second;
    QNumber yb = concave ? vb.first : vb.second;
    if (prec > 0) {
        ya = ratapprox->approx(ya, prec, concave ? -1 : 1);
        yb = ratapprox->approx(yb, prec, concave ? -1 : 1);
    }
    Term_ const* x = s->get_child(0);
    Term_ const* nlo = mgr->make_number(lo);
    Term_ const* nhi = mgr->make_number(hi);
    // a and b go in as the caller ordered them, since ya and yb are paired with them and not with
    // lo and hi.
    Term_ const* chord = make_secant(mgr, x, a, ya, b, yb);
    const Op side = concave ? Op::GT : Op::LT;
    if (!may_conflict(holds(x, op_lo, nlo), holds(x, op_hi, nhi), holds(s, side, chord), true, true,
                      false)) {
        return 0;
    }
    return emit<SinLemma>(num_secant, {make_op(op_lo, x, nlo), make_op(op_hi, x, nhi)},
                          {make_op(side, s, chord)}, lemmas, proofs);
}

// The tangent count includes the rules emitted at c = 0.
TheorySolver::Stats SinAxioms::get_stats() const {
    return {{"trans_sin_num_initial_lemmas", std::to_string(num_initial)},
            {"trans_sin_num_shift_initial_lemmas", std::to_string(num_shift_initial)},
            {"trans_sin_num_shift_invariant_lemmas", std::to_string(num_shift_invariant)},
            {"trans_sin_num_shift_lemmas", std::to_string(num_shift)},
            {"trans_sin_num_monotonicity_lemmas", std::to_string(num_monotonicity)},
            {"trans_sin_num_tangent_lemmas", std::to_string(num_tangent)},
            {"trans_sin_num_secant_lemmas", std::to_string(num_secant)}};
}

// Emits the sides of the enclosure that the model value of pi breaks. With bounds (3.14, 3.15) and
// a value of 3.2 only p < 3.15 goes out. The bounds are rational and pi is not, so strict
// comparisons lose nothing, and a value equal to a bound is refuted too.
std::uint64_t PiAxioms::make_bounds(Term_ const* p, const std::pair<QNumber, QNumber>& b,
                                    Lemmas& lemmas, Proofs* proofs) {
    if (filter && (*filter)(p)) return 0;
    std::uint64_t n = 0;
    Term_ const* lo = mgr->make_number(b.first);
    Term_ const* hi = mgr->make_number(b.second);
    if (holds(p, Op::GT, lo) == l_False) {
        n += emit<PiBoundsLemma>(num_bounds, {}, {make_op(Op::GT, p, lo)}, lemmas, proofs);
    }
    if (holds(p, Op::LT, hi) == l_False) {
        n += emit<PiBoundsLemma>(num_bounds, {}, {make_op(Op::LT, p, hi)}, lemmas, proofs);
    }
    return n;
}

}  // namespace na
}  // namespace tarn
