// Exact rational approximations for the non-linear solver.
//
// `RationalApproximator` shortens rationals to convergents of their continued fractions,
// optionally on a required side of the number. `PowerSeriesApproximator` encloses exp, sin
// and their derivatives at rational points, and pi, between rationals whose distance is below
// a decimal tolerance 1/10^p. Both memoize every result in tables that only grow; the owner of
// an approximator owns its caches. All arithmetic is exact.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "numbers/numbers.h"
#include "util/hashmap.h"
#include "util/terminationtest.h"

namespace tarn {
namespace na {

class RationalApproximator {
  public:
    // An expansion x = a0 + 1/(a1 + 1/(... + 1/(a(m-1) + 1/rest))); rest is 0 once the
    // partial quotients represent x exactly. Only a0 may be 0.
    struct ContinuedFraction {
        QNumber number;
        std::vector<QNumber> terms;
        QNumber rest;
    };

    // Key of the convergent cache: (x, precision).
    struct pair_hash_eq {
        std::size_t operator()(const std::pair<QNumber, unsigned>& k) const {
            return static_cast<std::size_t>((k.first.hash() << 32) | k.second);
        }
        bool operator()(const std::pair<QNumber, unsigned>& a,
                        const std::pair<QNumber, unsigned>& b) const {
            return a.second == b.second && a.first == b.first;
        }
    };

    // A convergent of x. Direction 0: from the first `precision` partial quotients; > 0: the
    // first convergent from that order on that is not below x; < 0: not above x. A number
    // with fewer partial quotients than asked for is returned itself. Precision 0 reads as 1.
    QNumber approx(const QNumber& x, unsigned precision, int direction);
    // The convergent from the first `precision` partial quotients (all when fewer), memoized
    // except for integers, which are their own convergents.
    QNumber do_approx(const QNumber& x, unsigned precision);
    // An expansion of x holding at least min(precision, full length) partial quotients. The
    // cache keeps the expansion as the first call for x left it; longer requests extend a copy.
    ContinuedFraction get_cf(const QNumber& x, unsigned precision);

    std::size_t num_cached_convergents() const { return convergents.size(); }
    std::size_t num_cached_expansions() const { return expansions.size(); }

  private:
    hsh::HashMap<std::pair<QNumber, unsigned>, QNumber, pair_hash_eq, pair_hash_eq> convergents;
    hsh::HashMap<QNumber, ContinuedFraction, Hasher<QNumber>> expansions;
};

// Bits of the grid for points at tolerance 1/10^p: 2^-grid_bits(p) is far below 1/10^p.
inline unsigned grid_bits(unsigned p) { return 4 * p + 16; }

// x itself when its denominator is at most 2^grid_bits(p), else the grid point just below it.
// Model values can carry huge denominators (each lemma through an exact point passes its size
// on to the next model); a series at such a point costs what its size asks, not its precision.
QNumber grid_point(const QNumber& x, unsigned p);

class PowerSeriesApproximator {
  public:
    // One cache entry: bounds of f(x) (lower first) and two bounds of f'(x). For exp at a
    // negative point the derivative pair holds the upper bound first, otherwise the lower.
    struct ApproxData {
        std::pair<QNumber, QNumber> value;
        std::pair<QNumber, QNumber> derivative;
    };

    using pair_hash_eq = RationalApproximator::pair_hash_eq;
    using Bounds = std::pair<QNumber, QNumber>;

    // `stop` is polled every 64 series terms; null never stops.
    explicit PowerSeriesApproximator(RationalApproximator& ra,
                                     const TerminationTest* stop = nullptr)
        : ratapprox(ra), stop(stop) {}

    void set_termination_test(const TerminationTest* t) { stop = t; }

    // A point off the grid of `grid_point` is enclosed from the grid point just below it and
    // the function's growth over less than 2^-grid_bits(p).
    Bounds maclaurin_exp_bounds(const QNumber& x, unsigned p);
    Bounds maclaurin_exp_der_bounds(const QNumber& x, unsigned p);
    // Sine needs -pi < x < pi; a point whose absolute value is not below the lower bound of pi
    // at precision p gets (-1, 1) for both pairs.
    Bounds maclaurin_sin_bounds(const QNumber& x, unsigned p);
    // Bounds of cos x.
    Bounds maclaurin_sin_der_bounds(const QNumber& x, unsigned p);

    // Compute both pairs at (x, p) and store them in the function's cache.
    void maclaurin_exp_compute(const QNumber& x, unsigned p);
    void maclaurin_sin_compute(const QNumber& x, unsigned p);

    // (lo, hi) with lo < pi < hi and hi - lo <= 1/10^p, memoized per p.
    Bounds machin_pi_bounds(unsigned p);
    void machin_pi_compute(unsigned p);

    std::size_t num_cached_exp() const { return exp_cache.size(); }
    std::size_t num_cached_sin() const { return sin_cache.size(); }
    std::size_t num_cached_pi() const { return pi_cache.size(); }

  private:
    using Cache =
        hsh::HashMap<std::pair<QNumber, unsigned>, ApproxData, pair_hash_eq, pair_hash_eq>;

    const ApproxData& lookup_exp(const QNumber& x, unsigned p);
    const ApproxData& lookup_sin(const QNumber& x, unsigned p);
    void poll(std::uint64_t n) const {
        if (stop && (n & 63) == 0) (*stop)();
    }

    RationalApproximator& ratapprox;
    const TerminationTest* stop;
    Cache exp_cache;
    Cache sin_cache;
    hsh::HashMap<unsigned, Bounds> pi_cache;
};

}  // namespace na
}  // namespace tarn
