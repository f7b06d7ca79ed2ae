// The diamond family through the whole road (CNF conversion, SAT engine, theory manager, EUF):
// unsatisfiable chains need a number of conflicts exponential in n, so the time per conflict
// shows what the engine and the EUF solver cost per explanation and backtrack. Also the
// congruence-closure engine alone on a long chain of congruences. Run by hand:
// build/bench/bench_euf_diamonds.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/theories/euf/eufsearch.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace {

void Diamonds(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool sat = state.range(1) != 0;
    std::uint64_t conflicts = 0;
    for (auto _ : state) {
        TermManager tm;
        euftest::Diamonds d(tm, tm.get_simple_type("U", false), n, sat ? n / 2 : -1);
        euftest::EufPipeline p(tm);
        p.build();
        p.assert_formula(d.formula);
        if (p.engine->solve() != sat) state.SkipWithError("wrong answer");
        conflicts = p.engine->get_stats().conflicts;
    }
    state.counters["conflicts"] = static_cast<double>(conflicts);
    state.counters["time/conflict"] = benchmark::Counter(
        static_cast<double>(conflicts),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(Diamonds)
    ->ArgsProduct({{10, 12, 14, 16, 18, 20}, {0}})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond);

// f^k(a) and f^k(b) for k up to n, then a = b: one merge cascades n congruences; then the
// explanation of f^n(a) = f^n(b) walks the whole chain, and a backtrack undoes it.
void CongruenceChain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TermManager tm;
    Type const* U = tm.get_simple_type("U", false);
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({U}, U));
    Term_ const* a = tm.make_constant(tm.make_symbol("a", U));
    Term_ const* b = tm.make_constant(tm.make_symbol("b", U));
    Term_ const* fa = a;
    Term_ const* fb = b;
    for (int i = 0; i < n; ++i) {
        fa = tm.make_uninterpreted_function(f, {fa});
        fb = tm.make_uninterpreted_function(f, {fb});
    }
    Term_ const* top = tm.make_equal(fa, fb);
    Term_ const* ab = tm.make_equal(a, b);
    euf::Solver s(&tm);
    s.tell_atom(top);
    s.tell_atom(ab);
    std::vector<Term_ const*> out;
    for (auto _ : state) {
        s.push_checkpoint();
        s.push_constraint(ab, true);
        out.clear();
        proof::release(s.get_congruence_reason(fa, fb, out));
        s.backtrack(1);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(CongruenceChain)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
