// Lemmas of exp, sin and pi: the builders' cases and, above all, validity: every clause any
// builder emits, in any model, holds at random points where exp, sin and pi are enclosed at
// high precision (a clause that is certainly false at one point is a wrong unsat).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "nafixture.h"
#include "theories/na/axioms.h"
#include "theories/na/linutils.h"

using namespace tarn;
using namespace tarn::natest;
using Op = la::LinearTerm::op;
using Bounds = std::pair<QNumber, QNumber>;

namespace {

QNumber abs_of(const QNumber& v) { return v.is_neg() ? -v : v; }

// Interval evaluation of arithmetic over exp, sin, pi and the shift function, which moves its
// argument into [-pi, pi) by whole periods.
class IntervalEval {
  public:
    // One precision argument serves pi, exp and sin alike. A coarser setting widens the
    // enclosures, so certainly_false() would answer false more often and wrong lemmas could slip
    // through.
    static constexpr unsigned prec = 20;
    IntervalEval(TermManager* tm, Symbol const* shift) : tm(tm), shift(shift) {
        // Set in the body, not in the initializer list: pib is declared before ps, so ps does not
        // exist yet when pib is initialized.
        pib = ps.machin_pi_bounds(prec);
    }
    // Exact values of the terms taken as free, normally x and y. eval() looks here before it looks
    // at a term's structure, so an entry for a compound term would override its computed value.
    std::map<Term_ const*, QNumber> point;

    // Returns an interval that contains the true value of t at the current point. Numbers and
    // point entries give a zero-width interval; width enters through pi, exp and sin and is
    // carried outward by the recursion.
    Bounds eval(Term_ const* t) {
        QNumber v;
        if (tm->is_number(t->get_symbol(), &v)) return {v, v};
        auto it = point.find(t);
        if (it != point.end()) return {it->second, it->second};
        if (t == tm->make_pi()) return pib;
        const SymbolTag::tag tag = tm->get_tag(t->get_symbol());
        if (tag == SymbolTag::PLUS) {
            Bounds acc{0, 0};
            for (Term_ const* c : *t) {
                const Bounds b = eval(c);
                acc = {acc.first + b.first, acc.second + b.second};
            }
            return acc;
        }
        if (tag == SymbolTag::TIMES) {
            // The product starts from the exact interval [1, 1] and takes in one factor at a time.
            Bounds acc{1, 1};
            for (Term_ const* c : *t) {
                const Bounds b = eval(c);
                // With mixed signs any of the four corner products can be an extreme: [-1, 2] *
                // [-3, 4] gives 3, -4, -6 and 8, hence [-6, 8].
                QNumber p[4] = {acc.first * b.first, acc.first * b.second, acc.second * b.first,
                                acc.second * b.second};
                acc = {*std::min_element(p, p + 4), *std::max_element(p, p + 4)};
            }
            return acc;
        }
        // exp is increasing, so the lower bound at the lower end and the upper bound at the upper
        // end enclose the whole range.
        if (tag == SymbolTag::EXP) {
            const Bounds a = eval(t->get_child(0));
            return {ps.maclaurin_exp_bounds(a.first, prec).first,
                    ps.maclaurin_exp_bounds(a.second, prec).second};
        }
        if (tag == SymbolTag::SIN) return sine(eval(t->get_child(0)));
        if (t->get_symbol() == shift) {
            const Bounds a = eval(t->get_child(0));
            // The period is chosen from a.first alone, so the argument has to be a single value; x
            // and y are, being read from the point map.
            EXPECT_EQ(a.first, a.second);
            const QNumber pm = (pib.first + pib.second) / 2;
            // The number of whole periods to remove, chosen with the midpoint of pi's enclosure.
            // For 7 it is floor(10.14 / 6.28) = 1, and the result is 7 - 2 pi, about 0.717.
            const QNumber k = ((a.first + pm) / (QNumber(2) * pm)).floor();
            const QNumber l = a.first - QNumber(2) * k * pib.second;
            const QNumber h = a.first - QNumber(2) * k * pib.first;
            // The ends of pi's enclosure carry its error into the result. For positive k the upper
            // bound of pi gives the smaller end, for negative k the larger one, hence the min and
            // max.
            return {std::min(l, h), std::max(l, h)};
        }
        // A term with neither a point value nor a known symbol stops the test instead of being
        // given an arbitrary value.
        throw std::runtime_error("cannot evaluate " + t->to_str());
    }

    // sin over an interval: 1-Lipschitz around the midpoint moved into (-pi/2, pi/2] or
    // mirrored through pi.
    Bounds sine(const Bounds& a) {
        const QNumber pm = (pib.first + pib.second) / 2;
        QNumber m = (a.first + a.second) / 2;
        // e is the radius of uncertainty around m. Each step that moves m by an inexact multiple
        // of pi must enlarge e, or the final interval could miss the true sine.
        QNumber e = (a.second - a.first) / 2;
        // For m = 8, k = floor(11.14 / 6.28) = 1 and m becomes about 1.717.
        const QNumber k = ((m + pm) / (QNumber(2) * pm)).floor();
        m -= QNumber(2) * k * pm;
        e += QNumber(2) * abs_of(k) * (pib.second - pib.first);
        bool flip = false;
        // Past 3/2 the identity sin(m) = -sin(m - pi), or m + pi for negative m, brings the
        // argument nearer to zero. Continuing from 1.717: m becomes about -1.425, and negating its
        // sine gives about 0.989, which is sin(8).
        if (abs_of(m) > QNumber(3, 2)) {
            m = m.is_pos() ? m - pm : m + pm;
            e += pib.second - pib.first;
            flip = true;
        }
        Bounds b = ps.maclaurin_sin_bounds(m, prec);
        // Negating an interval also swaps its ends.
        if (flip) b = {-b.second, -b.first};
        // Sine changes no faster than its argument, so widening by e covers the whole input
        // interval; the clamp uses that sine stays within [-1, 1].
        return {std::max(QNumber(-1), b.first - e), std::min(QNumber(1), b.second + e)};
    }

    // The literal is false for every value in the enclosures.
    bool certainly_false(TheoryLit l) {
        Term_ const* a = l.atom();
        if (a == tm->make_true()) return l.negated();
        if (a == tm->make_false()) return !l.negated();
        const Bounds x = eval(a->get_child(0)), y = eval(a->get_child(1));
        // An atom that is neither a truth constant nor LEQ is treated as an equality.
        const bool leq = tm->get_tag(a->get_symbol()) == SymbolTag::LEQ;
        // A positive x <= y is refuted when x lies wholly above y, a positive equality when the
        // intervals are disjoint. Overlap leaves the matter open and counts as not false.
        if (!l.negated())
            return leq ? x.first > y.second : (x.second < y.first || y.second < x.first);
        // The negation says x > y, which is already impossible when the intervals merely touch: x
        // in [0, 1] and y in [1, 2].
        if (leq) return x.second <= y.first;
        // A disequality is refuted only if both sides are the same single value; two equal
        // intervals of positive width could still hold different values.
        return x.first == x.second && y.first == y.second && x.first == y.first;
    }
    // A clause is a disjunction, so one literal that is not refuted saves it. An empty clause
    // counts as certainly false.
    bool certainly_false(const na::Clause& c) {
        for (TheoryLit l : c) {
            if (!certainly_false(l)) return false;
        }
        return true;
    }

    Bounds pib;

  private:
    TermManager* tm;
    Symbol const* shift;
    // Declared before ps, which is constructed from it.
    na::RationalApproximator ra;
    na::PowerSeriesApproximator ps{ra};
};

// Runs the lemma builders without a solver. A test writes a model into ev.values, calls a builder
// and inspects what it appended to lemmas. Declaration order matters: the builders take pointers
// to tm, ev and ra, and the symbols they need come from tm.
struct TransFixture : ::testing::Test {
    TermManager tm;
    // The model the builders see. Tests replace its values between calls and keep the same
    // builders.
    TableEvaluator ev{&tm};
    na::RationalApproximator ra;
    na::PowerSeriesApproximator ps{ra};
    Symbol const* shift = tm.make_symbol(
        ".{sin.shift}", tm.get_function_type({tm.get_real_type()}, tm.get_real_type()));
    Term_ const* pi = tm.make_pi();
    na::ExpAxioms exp_ax{&tm, &ev, &ra};
    na::SinAxioms sin_ax{&tm, &ev, &ra, shift, pi->get_symbol()};
    na::PiAxioms pi_ax{&tm, &ev};
    na::Lemmas lemmas;
    // Filled only by calls that are given its address; calls with nullptr ask for no proofs.
    // Clearing lemmas leaves this list alone, so it grows over a test.
    na::Proofs proofs;
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    Term_ const* zero = tm.make_number(0);

    Term_ const* real(const char* n) {
        return tm.make_constant(tm.make_symbol(n, tm.get_real_type()));
    }
    // The sine of the shifted argument, sin(shift(arg)). Its child 0 is the shifted argument
    // itself, which the tests name yv.
    Term_ const* companion(Term_ const* arg) { return tm.make_sin(tm.make_term(shift, {arg})); }
    Term_ const* num(const QNumber& v) { return tm.make_number(v); }
    // The fixture owns the collected proofs and gives up each one once, at the end of the test.
    ~TransFixture() override {
        for (proof::Proof* p : proofs) proof::release(p);
    }
    // Looks for the exact clause, literal for literal. Builders may add further lemmas for the
    // same model, so tests use this where the total number is not the point.
    bool has(const na::Clause& want) {
        return std::find(lemmas.begin(), lemmas.end(), want) != lemmas.end();
    }
};

// a < b is written as the negation of b <= a, so strict comparisons need no atom of their own.
TheoryLit lt(TermManager& tm, Term_ const* a, Term_ const* b) {
    return TheoryLit(tm.make_leq(b, a), true);
}
TheoryLit le(TermManager& tm, Term_ const* a, Term_ const* b) {
    return TheoryLit(tm.make_leq(a, b), false);
}
TheoryLit eq(TermManager& tm, Term_ const* a, Term_ const* b) {
    return TheoryLit(tm.make_equal(a, b), false);
}

}  // namespace

TEST_F(TransFixture, ExpInitialLemmasFollowTheModel) {
    Term_ const* e = tm.make_exp(x);
    ev.values = {{x, QNumber(1)}, {e, QNumber(-1)}};
    exp_ax.make_initial_lemma(e, lemmas, &proofs);
    EXPECT_TRUE(has({lt(tm, zero, e)}));  // e > 0
    // x = 1, e = 1.5: x != 0 -> e > x + 1.
    lemmas.clear();
    ev.values = {{x, QNumber(1)}, {e, QNumber(3, 2)}};
    exp_ax.make_initial_lemma(e, lemmas, &proofs);
    EXPECT_TRUE(has({eq(tm, x, zero), lt(tm, tm.make_plus(x, tm.make_number(1)), e)}));
    // x = 0, e = 2: x = 0 -> e = 1, not its converse.
    lemmas.clear();
    ev.values = {{x, QNumber(0)}, {e, QNumber(2)}};
    exp_ax.make_initial_lemma(e, lemmas, &proofs);
    EXPECT_TRUE(has({~eq(tm, x, zero), eq(tm, e, tm.make_number(1))}));
    // In clause form the converse is e != 1 or x = 0. The model has e = 2, so the clause already
    // holds there and would exclude nothing.
    EXPECT_FALSE(has({~eq(tm, e, tm.make_number(1)), eq(tm, x, zero)}));
    EXPECT_FALSE(proofs.empty());
}

TEST_F(TransFixture, ExpTangentAtZeroIsNonStrictAndSecantPremises) {
    Term_ const* e = tm.make_exp(x);
    ev.values = {{x, QNumber(0)}, {e, QNumber(1, 2)}};
    // Value and slope 1 at 0 give the line x + 1. At x = 0 it is 1, above the model's 1/2, so the
    // model violates the tangent.
    ASSERT_EQ(exp_ax.make_tangent_lemma(e, 0, {1, 1}, {1, 1}, 0, lemmas, nullptr), 1u);
    // x + 1 <= e: a positive, non-strict literal with e on the right.
    ASSERT_EQ(lemmas.back().size(), 1u);
    // The line touches the curve at x = 0, where both are 1; a strict literal would be false at
    // that point.
    EXPECT_FALSE(lemmas.back()[0].negated());
    EXPECT_EQ(lemmas.back()[0].atom()->get_child(1), e);
    EXPECT_FALSE(exp_ax.no_exp_intersection(0, -5));
    EXPECT_FALSE(exp_ax.no_exp_intersection(-1, -5));
    // Secant between 0 and 1: premises x > 0 and x <= 1 (negated in the clause).
    lemmas.clear();
    // The chord from (0, 1) to (1, e) is about 1.86 at x = 1/2, far below the model's 5, so the
    // upper bound cuts the model off.
    ev.values = {{x, QNumber(1, 2)}, {e, QNumber(5)}};
    ASSERT_EQ(exp_ax.make_secant_lemma(e, 0, {1, 1}, 1, ps.maclaurin_exp_bounds(1, 3), 0, lemmas,
                                       nullptr),
              1u);
    EXPECT_EQ(lemmas.back()[0], ~lt(tm, zero, x));
    EXPECT_EQ(lemmas.back()[1], ~le(tm, x, tm.make_number(1)));
    lemmas.clear();
    ev.values = {{x, QNumber(-1, 2)}, {e, QNumber(5)}};
    ASSERT_EQ(exp_ax.make_secant_lemma(e, -1, ps.maclaurin_exp_bounds(-1, 3), 0, {1, 1}, 0, lemmas,
                                       nullptr),
              1u);
    EXPECT_EQ(lemmas.back()[0], ~le(tm, tm.make_number(-1), x));
    EXPECT_EQ(lemmas.back()[1], ~lt(tm, x, zero));
    // Two equal points define no chord, so nothing is emitted.
    EXPECT_EQ(exp_ax.make_secant_lemma(e, 1, {3, 3}, 1, {3, 3}, 0, lemmas, nullptr), 0u);
}

// With a coarse enclosure at a negative point the line through its corner crosses the curve
// (slope 1/10 near exp(-10)); the lemma must still hold everywhere.
TEST_F(TransFixture, ExpTangentFromCoarseEnclosureStaysUnderTheCurve) {
    Term_ const* e = tm.make_exp(x);
    ev.values = {{x, QNumber(-10)}, {e, QNumber(-1)}};
    const Bounds v = ps.maclaurin_exp_bounds(-10, 1), d = ps.maclaurin_exp_der_bounds(-10, 1);
    // The number of lemmas is not asserted: emitting none is acceptable here, emitting one that
    // crosses the curve is not.
    exp_ax.make_tangent_lemma(e, -10, v, d, 0, lemmas, nullptr);
    IntervalEval iv(&tm, shift);
    for (int i = -40; i <= 40; ++i) {
        // Quarter steps from -10, the tangent point itself, to 10. The failure message prints i,
        // which is four times x.
        iv.point = {{x, QNumber(i, 4)}};
        for (const na::Clause& c : lemmas)
            EXPECT_FALSE(iv.certainly_false(c)) << clause_str(c) << " at " << i;
    }
}

TEST_F(TransFixture, SineInitialShiftAndPiCases) {
    Term_ const* s = tm.make_sin(x);
    Term_ const* c = companion(x);
    Term_ const* yv = c->get_child(0);
    ev.values = {{s, QNumber(3, 2)}, {x, QNumber(1)}};
    sin_ax.make_initial_lemma(s, lemmas, nullptr);
    EXPECT_TRUE(has({le(tm, s, tm.make_number(1))}));
    lemmas.clear();
    ev.values = {{s, QNumber(-2)}, {x, QNumber(1)}};
    sin_ax.make_initial_lemma(s, lemmas, nullptr);
    EXPECT_TRUE(has({le(tm, tm.make_number(-1), s)}));
    // A companion argument at pi exactly: y <= pi holds, no y < pi clause.
    lemmas.clear();
    // Here y and pi share the value 3.14, so a strict y < pi would be violated and emitted if the
    // builder used it.
    ev.values = {{s, QNumber(0)},
                 {c, QNumber(0)},
                 {x, QNumber(314, 100)},
                 {yv, QNumber(314, 100)},
                 {pi, QNumber(314, 100)}};
    sin_ax.make_shift_invariant_lemma(s, c, lemmas, nullptr);
    EXPECT_FALSE(has({lt(tm, yv, pi)}));
    // k = 1: pi <= x and x < 3 pi -> y = x + (-2) pi.
    lemmas.clear();
    // With pi = 3 the range for k = 1 is [3, 9), which contains x = 7. The shifted value should be
    // 7 - 6 = 1, but the model says 7, so the lemma is violated.
    ev.values = {{x, QNumber(7)}, {yv, QNumber(7)}, {pi, QNumber(3)}};
    ASSERT_EQ(sin_ax.make_shift_lemma(s, c, 1, lemmas, nullptr), 1u);
    // For general k the factors are 2k - 1 and 2k + 1 in the range and -2k in the equation, here
    // 1, 3 and -2. The two premises appear negated, ahead of the conclusion.
    EXPECT_EQ(lemmas.back(),
              (na::Clause{~le(tm, tm.make_times(tm.make_number(1), pi), x),
                          ~lt(tm, x, tm.make_times(tm.make_number(3), pi)),
                          eq(tm, yv, tm.make_plus(x, tm.make_times(tm.make_number(-2), pi)))}));
    // Shift-initial facts only for companions; y = 1, pi = 3.14, s = -0.5: y > 0 -> s > 0 but
    // not y > 0 -> s < y.
    lemmas.clear();
    // s is the sine of x itself, not of a shifted argument, so the builder declines.
    EXPECT_EQ(sin_ax.make_shift_initial_lemma(s, lemmas, nullptr), 0u);
    ev.values = {{c, QNumber(-1, 2)}, {yv, QNumber(1)}, {pi, QNumber(314, 100)}};
    sin_ax.make_shift_initial_lemma(c, lemmas, nullptr);
    EXPECT_TRUE(has({~lt(tm, zero, yv), lt(tm, zero, c)}));
    EXPECT_FALSE(has({~lt(tm, zero, yv), lt(tm, c, yv)}));
    // Pi bounds 3.14 / 3.15 with model 3: only p > lo.
    lemmas.clear();
    // The model's 3 violates pi > 3.14 but satisfies pi < 3.15, so one of the two bounds is
    // emitted.
    ev.values = {{pi, QNumber(3)}};
    EXPECT_EQ(pi_ax.make_bounds(pi, {QNumber(314, 100), QNumber(315, 100)}, lemmas, nullptr), 1u);
    EXPECT_EQ(lemmas.back(), na::Clause{lt(tm, tm.make_number(QNumber(314, 100)), pi)});
    EXPECT_EQ(pi_ax.get_stats().front().second, "1");
}

TEST_F(TransFixture, SineSecantSidesAndTangentAtZero) {
    Term_ const* c = companion(x);
    Term_ const* yv = c->get_child(0);
    // Sine is convex on [-pi, 0] and lies below its chords there. The chord from -1 to 0 is about
    // -0.42 at y = -1/2, and the model's 0 is above it.
    ev.values = {{c, QNumber(0)}, {yv, QNumber(-1, 2)}};
    ASSERT_EQ(sin_ax.make_secant_lemma(c, -1, ps.maclaurin_sin_bounds(-1, 3), 0, {0, 0}, 0, lemmas,
                                       nullptr),
              1u);
    EXPECT_EQ(lemmas.back()[0], ~le(tm, tm.make_number(-1), yv));
    EXPECT_EQ(lemmas.back()[1], ~lt(tm, yv, zero));
    // The points -1 and 1 straddle zero, where the curvature changes sign. A chord between them
    // bounds the sine from neither side throughout, so no lemma results.
    EXPECT_EQ(sin_ax.make_secant_lemma(c, -1, ps.maclaurin_sin_bounds(-1, 3), 1,
                                       ps.maclaurin_sin_bounds(1, 3), 0, lemmas, nullptr),
              0u);
    lemmas.clear();
    ev.values = {{c, QNumber(2)}, {yv, QNumber(1)}};
    sin_ax.make_tangent_lemma(c, 0, {0, 0}, {1, 1}, 0, lemmas, nullptr);
    // The tangent at 0 is the line y itself. It lies above sine only for y > 0, so the premise is
    // essential; the model has s = 2 at y = 1 and violates the conclusion.
    EXPECT_TRUE(has({~lt(tm, zero, yv), lt(tm, c, yv)}));
}

// Every lemma of every builder, in random models, over the default point schedule and exact
// points, holds at 1,000 random points.
TEST_F(TransFixture, RandomLemmasHoldAtRandomPoints) {
    // The fixed seed makes a failing round repeatable. Values are drawn with a remainder, since
    // the results of the standard distributions differ between library implementations.
    std::mt19937_64 rng(20261213);
    // Draws a multiple of 1/den from lo to hi, both included; lo must not exceed hi. rnd(-4, 4, 8)
    // is (-32 + 0..64) / 8. The remainder is cast to long so that adding a negative lo * den stays
    // signed.
    auto rnd = [&](int lo, int hi, int den) {
        return QNumber(
            static_cast<long>(lo * den + static_cast<long>(rng() % ((hi - lo) * den + 1))), den);
    };
    Term_ const* ex = tm.make_exp(x);
    Term_ const* ey = tm.make_exp(y);
    Term_ const* sx = tm.make_sin(x);
    Term_ const* cx = companion(x);
    Term_ const* cy = companion(y);
    const Bounds pib = ps.machin_pi_bounds(3);
    std::vector<std::pair<na::Clause, std::string>> all;
    for (int round = 0; round < 30; ++round) {
        lemmas.clear();
        ev.values.clear();
        // Each term gets an unrelated value, so exp(x) need not fit x, nor a shifted argument its
        // original. Such inconsistent models are what provoke the builders into emitting lemmas.
        for (Term_ const* t : {x, y, ex, ey, sx, cx, cy, cx->get_child(0), cy->get_child(0), pi}) {
            ev.values[t] = rnd(-4, 4, 8);
        }
        const unsigned p = 1 + rng() % 5;
        const int level = static_cast<int>(rng() % 9);  // 0 exact, else simplified by level terms
        exp_ax.make_initial_lemma(ex, lemmas, nullptr);
        exp_ax.make_monotonicity_lemma(ex, ey, lemmas, nullptr);
        const QNumber c = rnd(-12, 6, 16);
        exp_ax.make_tangent_lemma(ex, c, ps.maclaurin_exp_bounds(c, p),
                                  ps.maclaurin_exp_der_bounds(c, p), level, lemmas, nullptr);
        QNumber a = rnd(-6, 6, 4), b = rnd(-6, 6, 4);
        // A chord needs two distinct points. They are not sorted, so the builder meets them in
        // either order.
        if (a != b) {
            exp_ax.make_secant_lemma(ex, a, ps.maclaurin_exp_bounds(a, p), b,
                                     ps.maclaurin_exp_bounds(b, p), level, lemmas, nullptr);
        }
        sin_ax.make_initial_lemma(sx, lemmas, nullptr);
        sin_ax.make_shift_invariant_lemma(sx, cx, lemmas, nullptr);
        // k runs from -2 to 2 and need not match the period x lies in. The cast comes before the
        // subtraction, which would otherwise wrap around in unsigned arithmetic.
        sin_ax.make_shift_lemma(sx, cx, QNumber(static_cast<long>(rng() % 5) - 2), lemmas, nullptr);
        sin_ax.make_shift_initial_lemma(cx, lemmas, nullptr);
        sin_ax.make_monotonicity_lemma(cx, cy, lemmas, nullptr);
        // Tangent and secant points within pi's lower bound.
        const QNumber t = rnd(-3, 3, 32);
        if (abs_of(t) < pib.first) {
            sin_ax.make_tangent_lemma(cx, t, ps.maclaurin_sin_bounds(t, p),
                                      ps.maclaurin_sin_der_bounds(t, p), level, lemmas, nullptr);
        }
        a = rnd(-3, 3, 16);
        b = rnd(-3, 3, 16);
        if (abs_of(a) < pib.first && abs_of(b) < pib.first) {
            sin_ax.make_secant_lemma(cx, a, ps.maclaurin_sin_bounds(a, p), b,
                                     ps.maclaurin_sin_bounds(b, p), level, lemmas, nullptr);
        }
        pi_ax.make_bounds(pi, ps.machin_pi_bounds(p), lemmas, nullptr);
        // Kept with the round's parameters, because lemmas is cleared at the start of the next
        // round and the check against the points comes after all rounds.
        for (const na::Clause& cl : lemmas) {
            all.emplace_back(cl, "round " + std::to_string(round) + " p " + std::to_string(p) +
                                     " level " + std::to_string(level));
        }
    }
    // Guards against an empty success: if the builders emitted hardly anything, the loop below
    // would prove nothing.
    ASSERT_GT(all.size(), 100u);
    IntervalEval iv(&tm, shift);
    for (int i = 0; i < 1000; ++i) {
        // Only x and y are set; exp, sin, shift and pi are computed from them, and the random
        // models play no part. The range reaches beyond pi on both sides, so the shift really
        // moves some points.
        iv.point = {{x, rnd(-8, 8, 64)}, {y, rnd(-8, 8, 64)}};
        for (auto& [cl, what] : all) {
            ASSERT_FALSE(iv.certainly_false(cl))
                << clause_str(cl) << " (" << what << ") at x = " << iv.point[x]
                << ", y = " << iv.point[y];
        }
    }
}
