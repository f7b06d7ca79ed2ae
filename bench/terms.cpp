// Hash-consing throughput and memory: build 10^6 distinct binary applications f(c_i, c_j)
// over 1000 constants, then find them all again. Run by hand: build/bench/bench_terms.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "terms/termmanager.h"

namespace tarn {
namespace {

// Measures what TermManager charges for creating terms, for finding existing ones and for dropping
// a very deep one. The Fixture's build_all asks for f on every ordered pair of constants: on a new
// Fixture this creates the terms, and on a used one it finds them, which is how the first two
// benchmarks differ. The numeral and deep-chain benchmarks use managers of their own.
constexpr int side = 1000;  // side * side distinct terms

struct Fixture {
    std::unique_ptr<TermManager> tm{new TermManager()};
    Symbol const* f = nullptr;
    std::vector<Term_ const*> consts;

    Fixture() {
        Type const* u = tm->get_simple_type("U", false);
        f = tm->make_symbol("f", tm->get_function_type({u, u}, u));
        for (int i = 0; i < side; ++i) {
            consts.push_back(tm->make_constant(tm->make_symbol("c" + std::to_string(i), u)));
        }
    }

    // Every application through the checked entry, as a parser or a rewriter builds them.
    std::uint64_t build_all() {
        // One argument vector is overwritten for each call, so the loop itself allocates nothing
        // per term.
        std::vector<Term_ const*> a(2);
        std::uint64_t sum = 0;
        for (int i = 0; i < side; ++i) {
            a[0] = consts[i];
            for (int j = 0; j < side; ++j) {
                a[1] = consts[j];
                sum += tm->make_term(f, a)->get_id();
            }
        }
        return sum;
    }
};

// This glibc figure covers the whole process, so only the difference of two readings says anything
// about the terms.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

void BM_BuildDistinct(benchmark::State& state) {
    double bytes_per_term = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fixture fx;
        // Read after the Fixture is complete, so that its symbols and constants stay out of the
        // per-term figure.
        std::size_t before = heap_in_use();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fx.build_all());
        state.PauseTiming();
        // Must be read while the manager is still alive. Growth of 80000000 bytes over 1000 * 1000
        // terms would give 80; the counter reports the last iteration.
        bytes_per_term = double(heap_in_use() - before) / (side * side);
        // Dropping the manager here keeps its teardown off the clock. The Fixture's symbol and
        // constant pointers must not be used afterwards.
        fx.tm.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
    state.counters["bytes_per_term"] = bytes_per_term;
}
BENCHMARK(BM_BuildDistinct)->Unit(benchmark::kMillisecond);

void BM_RefindExisting(benchmark::State& state) {
    Fixture fx;
    // This untimed pass creates the terms; the bank's size taken next must then stay the same
    // through the timed passes.
    fx.build_all();
    std::size_t terms = fx.tm->get_term_bank()->size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fx.build_all());
    }
    if (fx.tm->get_term_bank()->size() != terms) state.SkipWithError("a lookup created a term");
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_RefindExisting)->Unit(benchmark::kMillisecond);

// Numerals asked for again and again, as constant folding and the solvers do.
void BM_NumeralRefind(benchmark::State& state) {
    TermManager tm;
    const int n = 4096;
    // Both kinds are made up front, so either argument (0 rational, 1 bit-vector) times lookups
    // alone.
    for (int i = 0; i < n; ++i) {
        tm.make_number(i);
        tm.make_bv_number(i, 32);
    }
    bool bv = state.range(0) != 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(bv ? tm.make_bv_number(i, 32) : tm.make_number(i));
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(bv ? "bit-vector" : "rational");
}
BENCHMARK(BM_NumeralRefind)->Arg(0)->Arg(1);

// A million nested unary applications, built and dropped with the manager.
void BM_DeepChainBuildAndDrop(benchmark::State& state) {
    for (auto _ : state) {
        // Local to the iteration, so its destruction is timed too. Freeing the chain by plain
        // recursion would need a call depth of a million.
        TermManager tm;
        Type const* u = tm.get_simple_type("U", false);
        Symbol const* g = tm.make_symbol("g", tm.get_function_type({u}, u));
        Term_ const* t = tm.make_constant(tm.make_symbol("c", u));
        std::vector<Term_ const*> a(1);
        for (int i = 0; i < side * side; ++i) {
            a[0] = t;
            t = tm.make_term(g, a);
        }
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_DeepChainBuildAndDrop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
