// Costs of the context's extras, in one run. All-SAT over free atoms through the context and
// through the bare SAT engine side by side (the context adds one replay and an internal
// backtrack point); an incremental EUF workload with every call also recorded by the global
// SMT-LIB v2 call trace into memory, against the same workload untraced; and a garbage
// collection of a context whose term manager holds a million dead terms. Run by hand:
// build/bench/bench_env_extras.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/preprocessing/randomformulas.h"
#include "../tests/theories/euf/euf_terms.h"
#include "api/environment.h"
#include "api/smtlib2apitracer.h"
#include "sat/allsathook.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct CountingHook : AllSatModelFoundHook {
    mutable long models = 0;
    bool operator()(const std::vector<TheoryLit>&) const override {
        ++models;
        return true;
    }
};

void AllSatFreeAtoms(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TermManager tm;
        std::vector<Term_ const*> atoms;
        for (int i = 0; i < n; ++i) {
            atoms.push_back(
                tm.make_constant(tm.make_symbol("a" + std::to_string(i), tm.get_bool_type())));
        }
        Configuration cfg;
        CountingHook env_hook, direct_hook;
        Clock::time_point t0 = Clock::now();
        {
            Environment env(&cfg, &tm, false);
            // The atoms are free: the context warns about each (silently at verbosity 0).
            env.allsat(env_hook, atoms, lbool());
        }
        const double env_time = seconds_since(t0);
        t0 = Clock::now();
        {
            DpllSolver engine(&cfg.dpll, &tm);
            std::vector<int> vars;
            for (Term_ const* a : atoms) {
                int v;
                engine.make_proxy(a, &v);
                vars.push_back(v);
            }
            engine.allsat(&direct_hook, vars, lbool());
        }
        const double direct_time = seconds_since(t0);
        if (env_hook.models != (1L << n) || direct_hook.models != (1L << n)) {
            state.SkipWithError("wrong model count");
        }
        state.counters["models"] = static_cast<double>(env_hook.models);
        state.counters["env_s"] = env_time;
        state.counters["direct_s"] = direct_time;
        state.counters["ratio"] = env_time / direct_time;
    }
}
BENCHMARK(AllSatFreeAtoms)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond);

// Rounds of push, assert, check, pop on a fixed base, each call also handed to a tracer when
// one is given (as the context itself does before every recorded call).
int run_rounds(TermManager& tm, Term_ const* base, const std::vector<Term_ const*>& formulas,
               ApiTracer* tracer) {
    Configuration cfg;
    Environment env(&cfg, &tm, false);
    int answers = 0;
    env.assert_formula(base);
    if (tracer) tracer->trace_assert_formula(base);
    for (Term_ const* f : formulas) {
        if (tracer) tracer->trace_push_backtrack_point();
        env.push_backtrack_point();
        env.assert_formula(f);
        if (tracer) tracer->trace_assert_formula(f);
        if (tracer) tracer->trace_check();
        answers += env.check();
        if (tracer) tracer->trace_pop_backtrack_point();
        env.pop_backtrack_point();
    }
    return answers;
}

void TracedIncrementalEuf(benchmark::State& state) {
    const int rounds = static_cast<int>(state.range(0));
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
        Clock::time_point t0 = Clock::now();
        const int plain = run_rounds(v.tm, base, formulas, nullptr);
        const double plain_time = seconds_since(t0);
        std::ostringstream trace;
        t0 = Clock::now();
        int traced;
        {
            Configuration cfg;
            SmtLib2ApiTracer tracer(&cfg, &v.tm, &trace, true, false);
            traced = run_rounds(v.tm, base, formulas, &tracer);
        }
        const double traced_time = seconds_since(t0);
        if (plain != traced) state.SkipWithError("answers differ");
        state.counters["plain_s"] = plain_time;
        state.counters["traced_s"] = traced_time;
        state.counters["ratio"] = traced_time / plain_time;
        state.counters["trace_kB"] = static_cast<double>(trace.str().size()) / 1024;
    }
}
BENCHMARK(TracedIncrementalEuf)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

void GcDeadTerms(benchmark::State& state) {
    const long dead = state.range(0);
    for (auto _ : state) {
        Configuration cfg;
        Environment env(&cfg, false);
        TermManager& tm = *env.get_term_manager();
        Type const* U = tm.get_simple_type("U", false);
        Symbol const* f = tm.make_symbol("f", tm.get_function_type({U}, U));
        Term_ const* x = tm.make_constant(tm.make_symbol("x", U));
        env.assert_formula(tm.make_equal(tm.make_uninterpreted_function(f, {x}), x));
        // A chain of applications that nothing keeps.
        Term_ const* t = x;
        for (long i = 0; i < dead; ++i) t = tm.make_uninterpreted_function(f, {t});
        Clock::time_point t0 = Clock::now();
        env.gc(hsh::HashSet<Term_ const*>());
        state.counters["gc_s"] = seconds_since(t0);
        if (env.check() != 1) state.SkipWithError("wrong answer after gc");
    }
}
BENCHMARK(GcDeadTerms)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
