// What a whole model costs next to the check that found it: a satisfiable EUF problem with n
// constants of an uninterpreted sort and n applications of a function (each application equal
// to some constant, neighbouring constants distinct). One run times the check, then the value
// of every constant and a full iteration of the model. Counters: both times and their ratio
// (target at most 1). Run by hand: build/bench/bench_model.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "api/environment.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void WholeModel(benchmark::State& state) {
    const long n = state.range(0);
    for (auto _ : state) {
        TermManager tm;
        Type const* U = tm.get_simple_type("U", false);
        Symbol const* f = tm.make_symbol("f", tm.get_function_type({U}, U));
        std::vector<Term_ const*> c;
        c.reserve(n);
        for (long i = 0; i < n; ++i) {
            c.push_back(tm.make_constant(tm.make_symbol("c" + std::to_string(i), U)));
        }
        Configuration cfg;
        cfg.model_generation = true;
        // Every equation would be substituted away: keep the problem for the engine.
        cfg.preprocessor.toplevel_propagation = false;
        Environment env(&cfg, &tm, false);
        for (long i = 0; i < n; ++i) {
            Term_ const* app = tm.make_uninterpreted_function(f, {c[i]});
            env.assert_formula(tm.make_equal(app, c[(i * 7 + 3) % n]));
            if (i + 1 < n) env.assert_formula(tm.make_not(tm.make_equal(c[i], c[i + 1])));
        }
        Clock::time_point t0 = Clock::now();
        const int answer = env.check();
        const double check_s = seconds_since(t0);
        if (answer != 1) state.SkipWithError("not satisfiable");
        t0 = Clock::now();
        std::size_t distinct = 0;
        Term_ const* last = nullptr;
        for (Term_ const* k : c) {
            Term_ const* val = env.get_model_value(k);
            distinct += val != last;
            last = val;
        }
        std::size_t entries = 0;
        for (auto it = env.model_begin(), end = env.model_end(); it != end; ++it) {
            benchmark::DoNotOptimize((*it).second);
            ++entries;
        }
        const double model_s = seconds_since(t0);
        state.counters["check_s"] = check_s;
        state.counters["model_s"] = model_s;
        state.counters["ratio"] = model_s / check_s;
        state.counters["entries"] = static_cast<double>(entries);
        benchmark::DoNotOptimize(distinct);
    }
}
BENCHMARK(WholeModel)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
