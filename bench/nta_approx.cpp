// The approximators behind the transcendental solver: a first query (series or Machin sum at a
// fresh point) against a repeated one, which must cost a cache lookup. Points are model-like
// rationals; the last case has a huge denominator and goes through the grid point.
#include <benchmark/benchmark.h>

#include <vector>

#include "theories/na/linutils.h"

namespace {

using tarn::QNumber;
using tarn::na::PowerSeriesApproximator;
using tarn::na::RationalApproximator;

// Gives 64 points (47 * i mod 600 - 300) / 97; i = 1 gives -253/97, about -2.61. As 47 and 600
// share no factor, the numerators differ and no point repeats within a pass.
std::vector<QNumber> points(bool huge) {
    std::vector<QNumber> out;
    QNumber big(1);
    for (int i = 0; i < 60; ++i) big *= QNumber(10);
    for (long i = 1; i <= 64; ++i) {
        QNumber x(i * 47 % 600 - 300, 97);  // within (-pi, pi)
        // Adds 1 / (10^60 + i), which hardly moves the value but gives the sum a denominator of
        // more than 60 digits.
        if (huge) x += (big + QNumber(i)).inv();
        out.push_back(x);
    }
    return out;
}

void first_query(benchmark::State& state, bool sine, bool huge) {
    const unsigned p = static_cast<unsigned>(state.range(0));
    const std::vector<QNumber> xs = points(huge);
    for (auto _ : state) {
        // Built anew in every iteration, so bounds stored by the previous pass cannot answer this
        // one. Their construction and destruction are timed too.
        RationalApproximator ra;
        PowerSeriesApproximator ps(ra);
        for (const QNumber& x : xs) {
            benchmark::DoNotOptimize(sine ? ps.maclaurin_sin_bounds(x, p)
                                          : ps.maclaurin_exp_bounds(x, p));
        }
    }
    // Counts points, so the reported rate is per query and not per pass over all 64.
    state.SetItemsProcessed(state.iterations() * xs.size());
}

void repeated_query(benchmark::State& state, bool sine) {
    const unsigned p = static_cast<unsigned>(state.range(0));
    const std::vector<QNumber> xs = points(false);
    RationalApproximator ra;
    PowerSeriesApproximator ps(ra);
    // Fills the cache with the same points and the same p as the timed loop; otherwise its first
    // pass would include the series sums.
    for (const QNumber& x : xs)
        sine ? ps.maclaurin_sin_bounds(x, p) : ps.maclaurin_exp_bounds(x, p);
    for (auto _ : state) {
        for (const QNumber& x : xs) {
            benchmark::DoNotOptimize(sine ? ps.maclaurin_sin_bounds(x, p)
                                          : ps.maclaurin_exp_bounds(x, p));
        }
    }
    state.SetItemsProcessed(state.iterations() * xs.size());
}

// The wrappers fix the flags, since a registered function takes only the state.
void BM_ExpFirst(benchmark::State& s) { first_query(s, false, false); }
void BM_ExpRepeated(benchmark::State& s) { repeated_query(s, false); }
void BM_SinFirst(benchmark::State& s) { first_query(s, true, false); }
void BM_SinRepeated(benchmark::State& s) { repeated_query(s, true); }
void BM_SinFirstHugePoint(benchmark::State& s) { first_query(s, true, true); }

// There is no point to vary here, so one iteration is one query on new approximators.
void BM_PiFirst(benchmark::State& state) {
    const unsigned p = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        RationalApproximator ra;
        PowerSeriesApproximator ps(ra);
        benchmark::DoNotOptimize(ps.machin_pi_bounds(p));
    }
}

void BM_PiRepeated(benchmark::State& state) {
    const unsigned p = static_cast<unsigned>(state.range(0));
    RationalApproximator ra;
    PowerSeriesApproximator ps(ra);
    // Untimed first query, so that the loop measures only the repeats.
    ps.machin_pi_bounds(p);
    for (auto _ : state) benchmark::DoNotOptimize(ps.machin_pi_bounds(p));
}

}  // namespace

// First and repeated variants get the same arguments, so their results can be compared pair by
// pair.
BENCHMARK(BM_ExpFirst)->Arg(5)->Arg(20);
BENCHMARK(BM_ExpRepeated)->Arg(5)->Arg(20);
BENCHMARK(BM_SinFirst)->Arg(5)->Arg(20);
BENCHMARK(BM_SinRepeated)->Arg(5)->Arg(20);
BENCHMARK(BM_SinFirstHugePoint)->Arg(5)->Arg(20);
BENCHMARK(BM_PiFirst)->Arg(5)->Arg(20)->Arg(60);
BENCHMARK(BM_PiRepeated)->Arg(5)->Arg(20)->Arg(60);
BENCHMARK_MAIN();
