// The simplex alone on random bounded feasibility problems: n variables in [-B, B], m rows
// with a few small integer coefficients each, m/n near the feasibility threshold
// so that about half are infeasible. Everything goes through the constraint mapper; the time
// covers the complete check only. Counters: pivots per second and heap allocations per pivot
// (counted by a replaced global allocator; the tableau's column merges are included).
// Run by hand: build/bench/bench_la_simplex.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "terms/termmanager.h"
#include "theories/la/constraintmapper.h"
#include "theories/la/lasolver.h"
#include "theories/la/termmapper.h"

namespace {
std::atomic<std::uint64_t> g_allocs{0};
}

void* operator new(std::size_t n) {
    ++g_allocs;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tarn {
namespace {

void RandomFeasibility(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int m = static_cast<int>(state.range(1));
    const int per_row = static_cast<int>(state.range(2));  // variables per row
    std::uint64_t pivots = 0, allocs = 0, sat = 0, runs = 0;
    unsigned seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::mt19937 rng(seed++);
        TermManager tm;
        la::LinearTermMapper ltm(&tm);
        la::ConstraintMapper cm(&ltm);
        la::Solver s(false, 0);
        s.deduction_level_ = 2;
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
        }
        bool ok = true;
        for (int c = 1; c < id && ok; ++c) ok = s.push_constraint(c);
        const std::uint32_t p0 = s.num_pivots_;
        const std::uint64_t a0 = g_allocs.load();
        state.ResumeTiming();
        if (ok) ok = s.check(false);
        state.PauseTiming();
        allocs += g_allocs.load() - a0;
        pivots += s.num_pivots_ - p0;
        sat += ok;
        ++runs;
        state.ResumeTiming();
    }
    state.counters["pivots/s"] = benchmark::Counter(static_cast<double>(pivots), benchmark::Counter::kIsRate);
    state.counters["allocs/pivot"] = pivots ? static_cast<double>(allocs) / pivots : 0.0;
    state.counters["sat%"] = runs ? 100.0 * sat / runs : 0.0;
}
BENCHMARK(RandomFeasibility)->Args({50, 60, 3})->Args({200, 240, 4})->Args({500, 600, 4});

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
