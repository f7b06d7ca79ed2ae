// The simplex alone on random bounded feasibility problems: n variables in [-10, 10], m rows
// with a few small integer coefficients each, m/n near the feasibility threshold so that about
// half are infeasible. Everything goes through the constraint mapper.
//
// RandomFeasibility: a fresh solver per problem; the time covers the complete check only, so
// the counts include the first growth of every buffer. Incremental: one solver, many rounds of
// pushing the bounds, a random half of the rows and a few opposite bounds on them, a complete
// check and popping everything
// (the owner's pattern); the counts cover whole rounds after a warm-up, the steady state.
// Counters: pivots per second, heap allocations per pivot through operator new
// ("new/pivot") and through GMP ("gmp/pivot", big rationals), both counted by replaced
// allocators. Run by hand: build/bench/bench_la_simplex.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "alloc_counters.h"
#include "terms/termmanager.h"
#include "theories/la/constraintmapper.h"
#include "theories/la/lasolver.h"
#include "theories/la/termmapper.h"

using bench_alloc::g_gmp;
using bench_alloc::g_new;

namespace tarn {
namespace {

// A problem over variables 1..n told to `s` under constraint ids 1..; the bounds of the
// variables come first (2n ids), then one constraint per row.
struct Problem {
    TermManager tm;
    la::LinearTermMapper ltm{&tm};
    la::ConstraintMapper cm{&ltm};
    la::Solver s{false, 0};
    int num_ids = 0;

    Problem(int n, int m, int per_row, unsigned seed) {
        s.deduction_level_ = 2;
        std::mt19937 rng(seed);
        ltm.next_var_id = n + 1;
        int id = 1;
        std::uniform_int_distribution<int> coeff(-3, 3), var(1, n), bound(-10, 10);
        for (int v = 1; v <= n; ++v) {
            la::LinearTerm lo, hi;
            lo.linear.add_var(1, v);
            lo.relation = la::LinearTerm::GE;
            lo.constant = -10;
            hi = lo;
            hi.relation = la::LinearTerm::LE;
            hi.constant = 10;
            cm.tell_constraint(&s, id++, lo, false, nullptr);
            cm.tell_constraint(&s, id++, hi, false, nullptr);
        }
        for (int r = 0; r < m; ++r) {
            la::LinearTerm t;
            for (int k = 0; k < per_row; ++k) t.linear.add_var(coeff(rng), var(rng));
            if (t.linear.size() < 2) continue;
            t.relation = r % 2 ? la::LinearTerm::LE : la::LinearTerm::GE;
            t.constant = r % 2 ? -bound(rng) - 2 : bound(rng) + 2;
            cm.tell_constraint(&s, id++, t, false, nullptr);
            // The same row under the opposite relation and another constant (it shares the
            // slack); only the incremental run pushes these.
            t.relation = r % 2 ? la::LinearTerm::GE : la::LinearTerm::LE;
            t.constant = r % 2 ? -bound(rng) - 8 : bound(rng) + 8;
            extra.push_back(id);
            cm.tell_constraint(&s, id++, t, false, nullptr);
        }
        num_ids = id - 1;
    }
    std::vector<int> extra;
    bool is_extra(int c) const { return std::binary_search(extra.begin(), extra.end(), c); }
};

void report(benchmark::State& state, std::uint64_t pivots, std::uint64_t news, std::uint64_t gmps,
            std::uint64_t sat, std::uint64_t runs) {
    state.counters["pivots/s"] =
        benchmark::Counter(static_cast<double>(pivots), benchmark::Counter::kIsRate);
    state.counters["new/pivot"] = pivots ? static_cast<double>(news) / pivots : 0.0;
    state.counters["gmp/pivot"] = pivots ? static_cast<double>(gmps) / pivots : 0.0;
    state.counters["sat%"] = runs ? 100.0 * sat / runs : 0.0;
}

void RandomFeasibility(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int m = static_cast<int>(state.range(1));
    const int per_row = static_cast<int>(state.range(2));
    std::uint64_t pivots = 0, news = 0, gmps = 0, sat = 0, runs = 0;
    unsigned seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Problem p(n, m, per_row, seed++);
        bool ok = true;
        for (int c = 1; c <= p.num_ids && ok; ++c) {
            if (!p.is_extra(c)) ok = p.s.push_constraint(c);
        }
        const std::uint32_t p0 = p.s.num_pivots_;
        const std::uint64_t a0 = g_new, b0 = g_gmp;
        state.ResumeTiming();
        if (ok) ok = p.s.check(false);
        state.PauseTiming();
        news += g_new - a0;
        gmps += g_gmp - b0;
        pivots += p.s.num_pivots_ - p0;
        sat += ok;
        ++runs;
        state.ResumeTiming();
    }
    report(state, pivots, news, gmps, sat, runs);
}
BENCHMARK(RandomFeasibility)->Args({50, 60, 3})->Args({200, 240, 3})->Args({500, 600, 3});

void Incremental(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int m = static_cast<int>(state.range(1));
    const int per_row = static_cast<int>(state.range(2));
    Problem p(n, m, per_row, 7);
    std::mt19937 rng(11);
    std::bernoulli_distribution half(0.5), third(15.0 / m);
    std::vector<int> ids;
    std::uint64_t pivots = 0, news = 0, gmps = 0, sat = 0, runs = 0;
    auto round = [&] {
        ids.clear();
        for (int c = 1; c <= p.num_ids; ++c) {
            if (c <= 2 * n || (p.is_extra(c) ? third(rng) : half(rng))) ids.push_back(c);
        }
        bool ok = true;
        for (int c : ids) ok = p.s.push_constraint(c) && ok;
        if (ok) ok = p.s.check(false);
        for (std::size_t i = 0; i < ids.size(); ++i) p.s.pop_constraint();
        return ok;
    };
    for (int i = 0; i < 20; ++i) round();  // warm-up: buffers reach their working sizes
    for (auto _ : state) {
        const std::uint32_t p0 = p.s.num_pivots_;
        const std::uint64_t a0 = g_new, b0 = g_gmp;
        sat += round();
        news += g_new - a0;
        gmps += g_gmp - b0;
        pivots += p.s.num_pivots_ - p0;
        ++runs;
    }
    report(state, pivots, news, gmps, sat, runs);
}
BENCHMARK(Incremental)->Args({50, 60, 3})->Args({200, 240, 3})->Args({500, 600, 3});

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
    bench_alloc::count_gmp_allocations();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
