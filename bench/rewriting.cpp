// Cost of the term-creation simplifier: building the same arithmetic atoms and Boolean
// connectives with the standard simplifier installed and with simplification off. Run by hand:
// build/bench/bench_rewriting.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "rewriting/stdtermsimplifier.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

constexpr int vars = 300;

struct Fixture {
    std::unique_ptr<TermManager> tm{new TermManager()};
    std::unique_ptr<StdTermSimplifier> simp;
    std::vector<Term_ const*> xs;
    std::vector<Term_ const*> ps;

    explicit Fixture(bool simplify) {
        if (simplify) {
            simp.reset(new StdTermSimplifier(tm.get()));
            tm->set_simplifier(simp.get());
            tm->set_term_simplification(true);
        }
        for (int i = 0; i < vars; ++i) {
            std::string k = std::to_string(i);
            xs.push_back(tm->make_constant(tm->make_symbol("x" + k, tm->get_int_type())));
            ps.push_back(tm->make_constant(tm->make_symbol("p" + k, tm->get_bool_type())));
        }
    }
    ~Fixture() { tm->set_simplifier(nullptr); }

    // 2x_i + 3x_j <= i + j, and(p_i, not p_j), for all pairs.
    std::uint64_t build_all() {
        std::uint64_t sum = 0;
        for (int i = 0; i < vars; ++i) {
            Term_ const* ax = tm->make_times(tm->make_number(2), xs[i]);
            for (int j = 0; j < vars; ++j) {
                Term_ const* s = tm->make_plus(ax, tm->make_times(tm->make_number(3), xs[j]));
                sum += tm->make_leq(s, tm->make_number(i + j))->get_id();
                sum += tm->make_and(ps[i], tm->make_not(ps[j]))->get_id();
            }
        }
        return sum;
    }
};

void run(benchmark::State& state, bool simplify) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Fixture fx(simplify);
            state.ResumeTiming();
            benchmark::DoNotOptimize(fx.build_all());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * vars * vars);
}

void BM_BuildSimplified(benchmark::State& state) { run(state, true); }
void BM_BuildPlain(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_BuildSimplified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPlain)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
