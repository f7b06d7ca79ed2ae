// Continued fractions, Maclaurin enclosures of exp and sin, and Machin's series for pi.
//
// Every bound here is exact: a lemma built from a bound that misses the true value cuts off
// real points (a wrong unsat) or confirms a false model (a wrong sat). The series stop only on
// a proven remainder bound; the tolerance tests of the series are strict, those of pi are not.
#include "theories/na/linutils.h"

namespace tarn {
namespace na {

namespace {

// 1/10^p, exactly; p = 0 gives 1.
QNumber tolerance(unsigned p) {
    QNumber d(1);
    for (unsigned i = 0; i < p; ++i) d *= 10;
    return d.inv();
}

// The convergents of a rational in order, by h(j) = a(j) h(j-1) + h(j-2): one partial quotient
// per order, where a new expansion per order costs quadratically in the order (the sums of
// Machin's series have long expansions). Once the expansion ends, the number itself.
class Convergents {
  public:
    explicit Convergents(const QNumber& x) : rest(x), value(x) {}
    const QNumber& next() {
        if (rest.is_zero()) return value;
        const QNumber a = rest.floor();
        const QNumber h = a * h1 + h2, k = a * k1 + k2;
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
        rest -= a;
        if (!rest.is_zero()) rest = rest.inv();
        value = h / k;
        return value;
    }

  private:
    QNumber rest, h1{1}, h2{0}, k1{0}, k2{1}, value;
};

}  // namespace

QNumber grid_point(const QNumber& x, unsigned p) {
    const QNumber scale = BVNumber::pow2(grid_bits(p));
    if (x.is_integer() || !(scale < x.get_den())) return x;
    return (x * scale).floor() / scale;
}

// --- continued fractions ------------------------------------------------------------------------

RationalApproximator::ContinuedFraction RationalApproximator::get_cf(const QNumber& x,
                                                                     unsigned precision) {
    if (precision == 0) precision = 1;
    auto it = expansions.find(x);
    const bool cached = it != expansions.end();
    ContinuedFraction cf = cached ? it->second : ContinuedFraction{x, {}, x};
    QNumber q, r;
    while (cf.terms.size() < precision && !cf.rest.is_zero()) {
        const QNumber d = cf.rest.get_den();
        cf.rest.get_num().divmod(d, q, r);
        cf.terms.push_back(q);
        cf.rest = r / d;
        if (!cf.rest.is_zero()) cf.rest = cf.rest.inv();
    }
    if (!cached) expansions.insert({x, cf});
    return cf;
}

QNumber RationalApproximator::do_approx(const QNumber& x, unsigned precision) {
    if (x.is_integer()) return x;
    if (precision == 0) precision = 1;
    auto it = convergents.find({x, precision});
    if (it != convergents.end()) return it->second;
    const ContinuedFraction cf = get_cf(x, precision);
    std::size_t m = cf.terms.size() < precision ? cf.terms.size() : precision;
    assert(m > 0);
    QNumber c = cf.terms[m - 1];
    for (std::size_t i = m - 1; i-- > 0;) c = cf.terms[i] + c.inv();
    convergents[{x, precision}] = c;
    return c;
}

QNumber RationalApproximator::approx(const QNumber& x, unsigned precision, int direction) {
    if (precision == 0) precision = 1;
    QNumber c = do_approx(x, precision);
    if (direction > 0) {
        while (c < x) c = do_approx(x, ++precision);
    } else if (direction < 0) {
        while (c > x) c = do_approx(x, ++precision);
    }
    return c;
}

// --- exp and sin --------------------------------------------------------------------------------

const PowerSeriesApproximator::ApproxData& PowerSeriesApproximator::lookup_exp(const QNumber& x,
                                                                               unsigned p) {
    auto it = exp_cache.find({x, p});
    if (it != exp_cache.end()) return it->second;
    const QNumber g = grid_point(x, p);
    if (g == x) {
        maclaurin_exp_compute(x, p);
        return exp_cache.find({x, p})->second;
    }
    // e^x = e^g * e^d with 0 <= d < delta, and 1 <= e^d < 1/(1 - delta): only upper bounds
    // grow. The derivative pair keeps the order of g's (upper first below 0).
    const ApproxData at_g = lookup_exp(g, p);
    const QNumber grow = QNumber(1) / (QNumber(1) - BVNumber::pow2(grid_bits(p)).inv());
    ApproxData d = at_g;
    d.value.second *= grow;
    if (g.is_neg()) {
        d.derivative.first *= grow;
    } else {
        d.derivative.second *= grow;
    }
    return exp_cache[{x, p}] = d;
}

const PowerSeriesApproximator::ApproxData& PowerSeriesApproximator::lookup_sin(const QNumber& x,
                                                                               unsigned p) {
    auto it = sin_cache.find({x, p});
    if (it != sin_cache.end()) return it->second;
    const QNumber g = grid_point(x, p);
    if (g == x) {
        maclaurin_sin_compute(x, p);
        return sin_cache.find({x, p})->second;
    }
    // sin and cos are 1-Lipschitz and x - g < delta.
    const QNumber delta = BVNumber::pow2(grid_bits(p)).inv();
    ApproxData d = lookup_sin(g, p);
    d.value = {d.value.first - delta, d.value.second + delta};
    d.derivative = {d.derivative.first - delta, d.derivative.second + delta};
    return sin_cache[{x, p}] = d;
}

PowerSeriesApproximator::Bounds PowerSeriesApproximator::maclaurin_exp_bounds(const QNumber& x,
                                                                              unsigned p) {
    return lookup_exp(x, p).value;
}

PowerSeriesApproximator::Bounds PowerSeriesApproximator::maclaurin_exp_der_bounds(const QNumber& x,
                                                                                  unsigned p) {
    return lookup_exp(x, p).derivative;
}

PowerSeriesApproximator::Bounds PowerSeriesApproximator::maclaurin_sin_bounds(const QNumber& x,
                                                                              unsigned p) {
    return lookup_sin(x, p).value;
}

PowerSeriesApproximator::Bounds PowerSeriesApproximator::maclaurin_sin_der_bounds(const QNumber& x,
                                                                                  unsigned p) {
    return lookup_sin(x, p).derivative;
}

// For x > 0 the remainder after S is at most t*e^x, so e^x <= S/(1 - t) once t < 1; the
// derivative polynomial is P with next term l. For x < 0 the terms alternate and shrink once
// below 1, so e^x lies between S and S + t; the partial-sum tests wait for a positive sum.
void PowerSeriesApproximator::maclaurin_exp_compute(const QNumber& x, unsigned p) {
    ApproxData d;
    if (x.is_zero()) {
        d.value = {QNumber(1), QNumber(1)};
        d.derivative = {QNumber(1), QNumber(1)};
    } else {
        const QNumber eps = tolerance(p);
        QNumber S(1), P(0), Q(0), t = x, l(1);
        std::uint64_t n = 1;
        for (;;) {
            Q = P;
            P = S;
            S += t;
            ++n;
            l = t;
            t *= x * QNumber(1) / QNumber(static_cast<unsigned long>(n));
            if (x.is_pos()) {
                if (t < 1 && Q.is_pos()) {
                    QNumber U = S / (QNumber(1) - t);
                    if (U - S < eps) {
                        d.value = {S, U};
                        d.derivative = {P, P / (QNumber(1) - l)};
                        break;
                    }
                }
            } else if (n % 2 == 1) {
                if (P.is_pos() && abs(t) < eps) {
                    d.value = {S + t, S};
                    d.derivative = {P + l, P};
                    break;
                }
            } else if (Q.is_pos() && abs(t) < eps) {
                d.value = {S, S + t};
                d.derivative = {P, P + l};
                break;
            }
            poll(n);
        }
    }
    ApproxData& e = exp_cache[{x, p}];
    e.value = d.value;
    e.derivative = d.derivative;
}

// After the pass with odd index k, A, B and C are the Maclaurin polynomials of sin, cos and
// -sin of degrees k, k - 1 and k - 2; every derivative of sin is bounded by 1, so the Lagrange
// remainders are en, et and eu. The stop also waits for C and eu to prove the sign of sin x.
void PowerSeriesApproximator::maclaurin_sin_compute(const QNumber& x, unsigned p) {
    ApproxData d;
    if (x.is_zero()) {
        d.value = {QNumber(0), QNumber(0)};
        d.derivative = {QNumber(1), QNumber(1)};
    } else if (abs(x) >= machin_pi_bounds(p).first) {
        // Outside (-pi, pi) the sign test never passes; only the trivial enclosure is safe.
        d.value = {QNumber(-1), QNumber(1)};
        d.derivative = {QNumber(-1), QNumber(1)};
    } else {
        const QNumber eps = tolerance(p);
        QNumber A(0), B(0), C(0), t = x, u(1), w(0);
        bool plus = true;
        std::uint64_t k = 1, passes = 0;
        for (;;) {
            if (plus) {
                C += w;
                B += u;
                A += t;
            } else {
                C -= w;
                B -= u;
                A -= t;
            }
            const QNumber eu = abs(u), et = abs(t);
            const QNumber next_u = t * x / QNumber(static_cast<unsigned long>(k + 1));
            const QNumber en = abs(next_u);
            plus = !plus;
            w = t;
            u = next_u;
            t = u * x / QNumber(static_cast<unsigned long>(k + 2));
            k += 2;
            const bool sign_proven = x.is_pos() ? C + eu < 0 : C - eu > 0;
            if (sign_proven && en < eps) {
                d.value = {A - en, A + en};
                d.derivative = {B - et, B + et};
                break;
            }
            poll(++passes);
        }
    }
    ApproxData& e = sin_cache[{x, p}];
    e.value = d.value;
    e.derivative = d.derivative;
}

// --- pi -----------------------------------------------------------------------------------------

PowerSeriesApproximator::Bounds PowerSeriesApproximator::machin_pi_bounds(unsigned p) {
    auto it = pi_cache.find(p);
    if (it != pi_cache.end()) return it->second;
    machin_pi_compute(p);
    return pi_cache.find(p)->second;
}

// pi = 16 arctan(1/5) - 4 arctan(1/239) = sum (-1)^k T(k) with positive decreasing T(k): two
// consecutive partial sums bracket pi. The bracket is then shortened by convergents of equal
// order, which lie on the same side of their numbers.
void PowerSeriesApproximator::machin_pi_compute(unsigned p) {
    const QNumber eps = tolerance(p);
    const QNumber inv239 = QNumber(1, 239);
    const QNumber step_b = inv239 * inv239;
    QNumber a = QNumber(16) * QNumber(1, 5);
    QNumber b = QNumber(4) * inv239;
    QNumber T = a - b, S(0);
    bool plus = true;
    std::uint64_t k = 0;
    for (;;) {
        if (plus) {
            S += T;
        } else {
            S -= T;
        }
        if (T <= eps) break;
        ++k;
        a *= QNumber(1, 25);
        b *= step_b;
        T = (a - b) / QNumber(static_cast<unsigned long>(2 * k + 1));
        plus = !plus;
        poll(k);
    }
    const QNumber lo = k % 2 == 0 ? S - T : S;
    const QNumber hi = k % 2 == 0 ? S : S + T;
    QNumber lo2, hi2;
    Convergents clo(lo), chi(hi);
    for (;;) {
        lo2 = clo.next();
        hi2 = chi.next();
        if (lo2 <= lo && hi2 >= hi && hi2 - lo2 <= eps) break;
    }
    Bounds& e = pi_cache[p];
    e.first = lo2;
    e.second = hi2;
}

}  // namespace na
}  // namespace tarn
