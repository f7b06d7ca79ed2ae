// What the solving context costs over the bare pipeline (polarity checker, Tseitin conversion,
// SAT engine, theory manager with EUF): the same work through an Environment and through the
// direct road of the tests, timed side by side in one run. Two workloads: rounds of push,
// assert a small EUF formula, check, pop; and one large EUF problem (a chain of diamonds).
// Counters: both times, their ratio, and the overhead per check. Run by hand:
// build/bench/bench_env_incremental.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "../tests/preprocessing/randomformulas.h"
#include "../tests/theories/euf/euf_terms.h"
#include "../tests/theories/euf/eufsearch.h"
#include "api/environment.h"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void report(benchmark::State& state, double env, double direct, double checks) {
    state.counters["env_s"] = env;
    state.counters["direct_s"] = direct;
    state.counters["ratio"] = env / direct;
    state.counters["overhead_us_per_check"] = (env - direct) * 1e6 / checks;
}

// Configuration of the context: the direct road runs no top-level propagation.
Configuration context_config(bool toplevel) {
    Configuration cfg;
    cfg.preprocessor.toplevel_propagation = toplevel;
    return cfg;
}

void Incremental(benchmark::State& state) {
    const int rounds = static_cast<int>(state.range(0));
    const bool toplevel = state.range(1) != 0;
    euftest::Vocabulary v;
    std::vector<Term_ const*> atoms;
    Term_ const* k[] = {v.a, v.b, v.c, v.d, v.e};
    for (int i = 0; i < 5; ++i) {
        for (int j = i + 1; j < 5; ++j) atoms.push_back(v.eq(k[i], k[j]));
        atoms.push_back(v.eq(v.f(k[i]), k[(i + 1) % 5]));
        atoms.push_back(v.p(k[i]));
    }
    RandomFormulas gen(v.tm, atoms, 7);
    std::vector<Term_ const*> formulas;
    for (int i = 0; i < rounds; ++i) formulas.push_back(gen.make(4));
    Term_ const* base = v.tm.make_or(v.eq(v.a, v.b), v.eq(v.c, v.d));

    for (auto _ : state) {
        int answers_env = 0, answers_direct = 0;
        Clock::time_point t0 = Clock::now();
        {
            Configuration cfg = context_config(toplevel);
            Environment env(&cfg, &v.tm, false);
            env.assert_formula(base);
            for (Term_ const* f : formulas) {
                env.push_backtrack_point();
                env.assert_formula(f);
                answers_env += env.check();
                env.pop_backtrack_point();
            }
        }
        const double env_time = seconds_since(t0);
        t0 = Clock::now();
        {
            euftest::EufPipeline p(v.tm);
            p.build();
            p.assert_formula(base);
            for (Term_ const* f : formulas) {
                p.push();
                p.assert_formula(f);
                answers_direct += p.engine->solve();
                p.pop();
            }
        }
        const double direct_time = seconds_since(t0);
        if (answers_env != answers_direct) state.SkipWithError("answers differ");
        report(state, env_time, direct_time, rounds);
    }
}
BENCHMARK(Incremental)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void LargeProblem(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool toplevel = state.range(1) != 0;
    for (auto _ : state) {
        TermManager tm;
        euftest::Diamonds d(tm, tm.get_simple_type("U", false), n, -1);
        Clock::time_point t0 = Clock::now();
        int env_answer;
        {
            Configuration cfg = context_config(toplevel);
            Environment env(&cfg, &tm, false);
            env.assert_formula(d.formula);
            env_answer = env.check();
        }
        const double env_time = seconds_since(t0);
        t0 = Clock::now();
        bool direct_answer;
        {
            euftest::EufPipeline p(tm);
            p.build();
            p.assert_formula(d.formula);
            direct_answer = p.engine->solve();
        }
        const double direct_time = seconds_since(t0);
        if (env_answer != 0 || direct_answer) state.SkipWithError("wrong answer");
        report(state, env_time, direct_time, 1);
    }
}
BENCHMARK(LargeProblem)->Args({14, 0})->Args({14, 1})->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
