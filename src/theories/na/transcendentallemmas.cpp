// Lemma selection and precision of the transcendental solver: enclosures at the model point,
// basic lemmas, and tangents or secants by the convexity of the function and the side of the
// model value.
#include <algorithm>

#include "terms/termmanager.h"
#include "theories/na/namodel.h"
#include "theories/na/transcendental.h"
#include "util/logger.h"

namespace tarn {
namespace na {

namespace {

QNumber abs_of(const QNumber& v) { return v.is_neg() ? -v : v; }

}  // namespace

// Evaluates the function at the model value of its argument, so the result is only as current as
// the evaluator's model. Pi needs no model value and cannot fail.
bool NtaSolver::get_cur_bounds(Term_ const* t, unsigned precision, Bounds& out) {
    if (t == pi) {
        out = series.machin_pi_bounds(precision);
        return true;
    }
    QNumber x;
    if (is_exp(t)) {
        if (!evaluator->get_model(t->get_child(0), x)) return false;
        out = series.maclaurin_exp_bounds(x, precision);
        return true;
    }
    Term_ const* arg = t->get_child(0);
    // An unshifted sine is enclosed at its companion's argument, because the series branch below
    // only takes points within pi's lower bound. Without a tracked companion there is no such
    // point and the call fails.
    if (!is_shifted_sin(t)) {
        auto it = terms.find(t);
        if (it == terms.end() || !it->second.shifted) return false;
        arg = it->second.shifted->get_child(0);
    }
    if (!evaluator->get_model(arg, x)) return false;
    const Bounds pib = series.machin_pi_bounds(precision);
    const QNumber a = abs_of(x);
    if (a <= pib.first) {
        out = series.maclaurin_sin_bounds(x, precision);
    } else if (a < pib.second) {
        // |sin x| = |sin(|x| - pi)| <= ||x| - pi| < hi - lo.
        const QNumber w = pib.second - pib.first;
        out = {-w, w};
    } else {
        // Beyond pi's upper bound nothing is computed: the interval strictly contains [-1, 1], so
        // no value within sine's range can be refuted by it.
        out = {QNumber(-2), QNumber(2)};
    }
    return true;
}

std::uint64_t NtaSolver::get_lemmas(bool basic, Term_ const* t, TermInfo& info, const Bounds& b,
                                    Lemmas& lemmas, Proofs* proofs) {
    if (basic) return get_basic_lemmas(t, info, lemmas, proofs);
    QNumber v, x;
    if (!evaluator->get_model(t, v) || !evaluator->get_model(t->get_child(0), x)) return 0;
    // A tangent bounds a convex function from below and a concave one from above; a chord does the
    // opposite. Exp, and sine left of 0, are convex, so a value that is too low calls for a
    // tangent: for exp at 1 with bounds (2.71, 2.72), v = 2 gives a tangent and v = 3 a secant.
    // Right of 0 sine is concave and the test flips. At 0 its curvature changes sign, so both
    // sides take the tangent.
    bool tangent;
    if (is_exp(t) || x.is_neg()) {
        tangent = v <= b.first;
    } else if (x.is_pos()) {
        tangent = v >= b.second;
    } else {
        tangent = v <= b.first || v >= b.second;
    }
    return tangent ? get_tangent_lemmas(t, info, lemmas, proofs)
                   : get_secant_lemmas(t, info, lemmas, proofs);
}

std::uint64_t NtaSolver::get_basic_lemmas(Term_ const* t, TermInfo& info, Lemmas& lemmas,
                                          Proofs* proofs) {
    if (is_sin(t) && !is_shifted_sin(t)) {
        Term_ const* c = info.shifted;
        std::uint64_t n = sin_axioms.make_initial_lemma(t, lemmas, proofs) +
                          sin_axioms.make_shift_invariant_lemma(t, c, lemmas, proofs);
        if (n > 0) return n;
        QNumber x, P;
        if (!evaluator->get_model(t->get_child(0), x) || !evaluator->get_model(pi, P) ||
            !P.is_pos()) {
            return 0;
        }
        // Number of whole periods that brings x into [-P, P). With x = 10 and P = 3, floor(13 / 6)
        // = 2, and 10 - 2 * 6 = -2. P must be positive for the division and the interval to make
        // sense, hence the exit above.
        const QNumber k = ((x + P) / (QNumber(2) * P)).floor();
        return sin_axioms.make_shift_lemma(t, c, k, lemmas, proofs);
    }
    const bool exp = is_exp(t);
    std::uint64_t n = exp ? exp_axioms.make_initial_lemma(t, lemmas, proofs)
                          : sin_axioms.make_shift_initial_lemma(t, lemmas, proofs);
    if (n > 0) return n;
    // Pairs t only with the entries after it, so when every entry gets its turn each pair is tried
    // once. t must be a key of `terms`, since the walk starts by stepping past its entry. The
    // first pair that yields a lemma ends it.
    auto it = terms.find(t);
    for (++it; it != terms.end() && n == 0; ++it) {
        Term_ const* u = it->first;
        if (exp && is_exp(u)) {
            n = exp_axioms.make_monotonicity_lemma(t, u, lemmas, proofs);
        } else if (!exp && is_shifted_sin(u)) {
            n = sin_axioms.make_monotonicity_lemma(t, u, lemmas, proofs);
        }
    }
    return n;
}

// The subtraction is signed, so a limit below the start gives a negative count, which is raised to
// 1: x itself is still tried.
int NtaSolver::num_attempts() const {
    const std::int32_t d = static_cast<std::int32_t>(config->nta_rat_approx_limit) -
                           static_cast<std::int32_t>(config->nta_rat_approx);
    return std::max<std::int32_t>(1, d);
}

void NtaSolver::attempt_point(const QNumber& x, int i, QNumber& q, int& level) {
    level = config->nta_rat_approx + i;
    // With a start of 5 and a limit of 10 there are five attempts: i = 0 to 3 use levels 5 to 8,
    // and i = 4 gives x with level 0. Callers read level 0 as "nothing closer will follow".
    if (i < num_attempts() - 1 && level > 0) {
        q = ratapprox.approx(x, static_cast<unsigned>(level), 0);
    } else {
        q = x;
        level = 0;
    }
}

std::uint64_t NtaSolver::get_tangent_lemmas(Term_ const* t, TermInfo& info, Lemmas& lemmas,
                                            Proofs* proofs) {
    const bool exp = is_exp(t);
    if (!exp && !is_shifted_sin(t)) return 0;
    QNumber x;
    if (!evaluator->get_model(t->get_child(0), x)) return 0;
    // The exact point of the last attempt is this grid point, not the raw model value, so it can
    // change with the precision.
    x = grid_point(x, info.precision);
    auto pit = terms.find(pi);
    for (int i = 0, n = num_attempts(); i < n; ++i) {
        QNumber q;
        int level;
        attempt_point(x, i, q, level);
        std::uint64_t got;
        if (exp) {
            got = exp_axioms.make_tangent_lemma(
                t, q, series.maclaurin_exp_bounds(q, info.precision),
                series.maclaurin_exp_der_bounds(q, info.precision), level, lemmas, proofs);
        } else {
            if (pit == terms.end()) return 0;
            const Bounds pib = series.machin_pi_bounds(pit->second.precision);
            // A rounded point may overshoot although x does not: with a lower bound of 3.14, x =
            // 3.13 can round to 22/7, and a later attempt may still fit. Only when x itself is
            // outside is a finer pi requested.
            if (abs_of(q) > pib.first) {
                if (level != 0) continue;
                pit->second.force_increase = true;
                return 0;
            }
            got = sin_axioms.make_tangent_lemma(
                t, q, series.maclaurin_sin_bounds(q, info.precision),
                series.maclaurin_sin_der_bounds(q, info.precision), level, lemmas, proofs);
        }
        if (got > 0) return got;
    }
    return 0;
}

// Draws chords from q to its nearest recorded neighbours on both sides. The points are kept per
// term across calls, so later chords span shorter intervals and lie closer to the curve.
std::uint64_t NtaSolver::get_secant_lemmas(Term_ const* t, TermInfo& info, Lemmas& lemmas,
                                           Proofs* proofs) {
    const bool exp = is_exp(t);
    if (!exp && !is_shifted_sin(t)) return 0;
    QNumber x;
    if (!evaluator->get_model(t->get_child(0), x)) return 0;
    x = grid_point(x, info.precision);
    QNumber pl;
    auto pit = terms.find(pi);
    if (!exp) {
        if (pit == terms.end()) return 0;
        pl = series.machin_pi_bounds(pit->second.precision).first;
    }
    std::set<QNumber>& S = secant_points[t];
    auto value = [&](const QNumber& p) {
        return exp ? series.maclaurin_exp_bounds(p, info.precision)
                   : series.maclaurin_sin_bounds(p, info.precision);
    };
    for (int i = 0, n = num_attempts(); i < n; ++i) {
        QNumber q;
        int level;
        attempt_point(x, i, q, level);
        if (!exp) {
            // Points beyond pi's lower bound may lie outside [-pi, pi), where the chords of
            // one side of sine are no bounds; secant points stay inside.
            if (abs_of(q) > pl) {
                pit->second.force_increase = true;
                return 0;
            }
        }
        QNumber l, r;
        // `lower_bound` finds the first point not below q, so its predecessor is strictly smaller;
        // `upper_bound` below is strictly greater. A q that is already recorded is therefore never
        // its own neighbour.
        auto below = S.lower_bound(q);
        if (below != S.begin()) {
            l = *std::prev(below);
        } else {
            if (exp) {
                if (q.is_neg() && beyond_exp_reach(q)) return 0;
                // The first outer point grows with q: q = 3 gets the interval [0, 9], q = -3 gets
                // [-9, 0]. The min and max with 1 matter for |q| < 1, where the square would fall
                // between q and 0.
                l = q.is_pos() ? QNumber(0)
                               : (q.is_zero() ? QNumber(-1) : std::min(QNumber(-1), -(q * q)));
            } else {
                l = -pl;
            }
            S.insert(l);
        }
        auto above = S.upper_bound(q);
        if (above != S.end()) {
            r = *above;
        } else {
            if (exp) {
                if (q.is_pos() && beyond_exp_reach(q)) return 0;
                r = q.is_neg() ? QNumber(0)
                               : (q.is_zero() ? QNumber(1) : std::max(QNumber(1), q * q));
            } else {
                r = pl;
            }
            S.insert(r);
        }
        if (!exp) {
            if (q.is_zero()) return 0;
            // A chord across 0 would span both a convex and a concave part of sine and bound
            // neither, so the interval is cut there: q = -1 between -3 and 2 uses [-1, 0]. The 0
            // is not recorded as a point.
            if (q.is_neg() && r.is_pos()) r = 0;
            if (q.is_pos() && l.is_neg()) l = 0;
        }
        std::uint64_t got = 0;
        const Bounds vq = value(q);
        // An end can coincide with q, as for exp at q = -1 (min(-1, -1) = -1) or for sine at -pl;
        // a chord needs two distinct points.
        if (l != q) {
            got = exp ? exp_axioms.make_secant_lemma(t, l, value(l), q, vq, level, lemmas, proofs)
                      : sin_axioms.make_secant_lemma(t, l, value(l), q, vq, level, lemmas, proofs);
        }
        if (r != q) {
            got += exp ? exp_axioms.make_secant_lemma(t, q, vq, r, value(r), level, lemmas, proofs)
                       : sin_axioms.make_secant_lemma(t, q, vq, r, value(r), level, lemmas, proofs);
        }
        // q is recorded only once it has produced a lemma; otherwise the next attempt tries a
        // closer point against the same neighbours.
        if (got > 0) {
            S.insert(q);
            return got;
        }
    }
    return 0;
}

bool NtaSolver::beyond_exp_reach(const QNumber& q) {
    // The comparison is strict: q = 32 still passes, as its square is exactly 1024, while q = 33
    // needs 1089 and is refused.
    if (!(QNumber(max_exp_reach) < q * q)) return false;
    exp_out_of_reach = true;
    return true;
}

void NtaSolver::increase_precision(bool all) {
    for (auto& e : terms) {
        if (!all && !e.second.force_increase) continue;
        // An entry at the cap keeps its force flag, which then stays set until `reset_precision`.
        if (e.second.precision >= max_precision) continue;
        ++e.second.precision;
        e.second.force_increase = false;
        log(4) << "increased precision for " << e.first << " to " << e.second.precision << endlog;
    }
}

// Drops pending requests only; the precisions reached so far stay.
void NtaSolver::reset_precision() {
    for (auto& e : terms) e.second.force_increase = false;
}

}  // namespace na
}  // namespace tarn
