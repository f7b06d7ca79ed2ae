// Cost of the formula passes against the Tseitin conversion of the same formula into the
// engine, on generated formulas of 10^5 to 10^6 nodes: conjunctions of equalities and sums for
// top-level propagation, bit-vector constraints over many single-use inputs for the free-input
// elimination, deep Boolean formulas for the negation normal form. Run by hand:
// build/bench/bench_preprocessing_passes.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "preprocessing/cnfgenerator.h"
#include "preprocessing/dpllclausesink.h"
#include "preprocessing/freecoder.h"
#include "preprocessing/nnfgenerator.h"
#include "preprocessing/toplevelpropagator.h"
#include "rewriting/stdtermsimplifier.h"
#include "sat/dpllsolver.h"
#include "terms/rewritestack.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// Input formulas shared by the benchmarks below. The simplifier takes the address of tm, so tm has
// to be declared before it.
struct Formulas {
    TermManager tm;
    StdTermSimplifier simp{&tm};
    Term_ const* propagation = nullptr;
    Term_ const* free_inputs = nullptr;
    Term_ const* boolean = nullptr;

    Term_ const* var(const std::string& n, Type const* t) {
        return tm.make_constant(tm.make_symbol(n, t));
    }

    Formulas() {
        // The simplifier is active during construction, so the passes start from terms that have
        // already been through it.
        tm.set_simplifier(&simp);
        tm.set_term_simplification(true);
        const int n = 50000;
        Type const* I = tm.get_int_type();
        std::vector<Term_ const*> ys;
        for (int i = 0; i < 100; ++i) ys.push_back(var("y" + std::to_string(i), I));
        // x_i = y_(i mod 100) + i, and bounds x_i <= y_j over the eliminated constants.
        Term_ const* f = tm.make_true();
        // For i = 103 this adds x103 = y3 + 103 and x103 <= y21. Each x has one defining equality,
        // and its second use gives the substitution something to rewrite.
        for (int i = 0; i < n; ++i) {
            Term_ const* x = var("x" + std::to_string(i), I);
            f = tm.make_and(f, tm.make_equal(x, tm.make_plus(ys[i % 100], tm.make_number(i))));
            f = tm.make_and(f, tm.make_leq(x, ys[(i * 7) % 100]));
        }
        propagation = f;

        Type const* B = tm.get_bv_type(16);
        Term_ const* c = var("c", B);
        f = tm.make_true();
        // Each a_i occurs in one constraint, while a b occurs in 50 and c in all of them. Only the
        // a_i are therefore single-use inputs.
        for (int i = 0; i < n; ++i) {
            Term_ const* a = var("a" + std::to_string(i), B);
            Term_ const* b = var("b" + std::to_string(i % 1000), B);
            f = tm.make_and(f, tm.make_bv_ult(tm.make_bv_add(tm.make_bv_not(a), b), c));
        }
        free_inputs = f;

        std::vector<Term_ const*> ps;
        for (int i = 0; i < 1000; ++i)
            ps.push_back(var("p" + std::to_string(i), tm.get_bool_type()));
        std::mt19937 rng(1);
        // New nodes go back into the pool and can become operands later, which makes the formula
        // deep and gives it shared subterms.
        std::vector<Term_ const*> pool(ps);
        for (int i = 0; i < 300000; ++i) {
            Term_ const* l = pool[rng() % pool.size()];
            Term_ const* r = pool[rng() % pool.size()];
            // The mix matters for the negation normal form: negated conjunctions have to be pushed
            // inwards, and an iff needs its operands in both polarities.
            switch (rng() % 4) {
                case 0:
                    pool.push_back(tm.make_not(tm.make_and(l, r)));
                    break;
                case 1:
                    pool.push_back(tm.make_iff(l, r));
                    break;
                case 2:
                    pool.push_back(tm.make_or(l, tm.make_not(r)));
                    break;
                default:
                    pool.push_back(tm.make_and(l, r));
            }
        }
        // The pool ends with 301000 entries. Starting at index 298999 and adding the last 2000
        // joins 2001 of them, so that much more of the pool is reachable than from a single root.
        f = pool[pool.size() - 2001];
        for (std::size_t i = pool.size() - 2000; i < pool.size(); ++i) f = tm.make_or(f, pool[i]);
        boolean = f;
    }
    // Members are destroyed in reverse order, simp before tm. Detaching it first leaves tm without
    // a pointer to a dead simplifier.
    ~Formulas() { tm.set_simplifier(nullptr); }
};

// Built on the first call, which each benchmark makes before its timed loop. All of them work on
// the same term manager, so a setting changed by one is seen by the next.
Formulas& formulas() {
    static Formulas f;
    return f;
}

Term_ const* pick(int which) {
    Formulas& f = formulas();
    return which == 0 ? f.propagation : which == 1 ? f.free_inputs : f.boolean;
}

// The baseline for the passes. Engine, sink and generator are new in each iteration, so no clauses
// pile up; setting them up is timed, but no check is run.
void BM_Tseitin(benchmark::State& state) {
    Formulas& f = formulas();
    Term_ const* g = pick(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Configuration cfg;
        DpllSolver engine(&cfg.dpll, &f.tm);
        DpllClauseSink sink(&f.tm, &engine, nullptr, false);
        TseitinCNFGenerator<DpllClauseSink> cnf(&f.tm, &sink, false);
        cnf(g);
    }
}
BENCHMARK(BM_Tseitin)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The argument switches creation-time simplification on (1) or off (0) for the terms the pass
// builds.
void BM_ToplevelPropagation(benchmark::State& state) {
    Formulas& f = formulas();
    f.tm.set_term_simplification(state.range(0) != 0);
    for (auto _ : state) {
        // A new stack and propagator make each iteration start without the substitutions of the
        // one before.
        RewriteStack stack;
        ToplevelPropagator tp(&f.tm, &stack, false, true, false);
        benchmark::DoNotOptimize(tp(f.propagation, 0));
    }
    // Has to be restored, because the later benchmarks use the same term manager.
    f.tm.set_term_simplification(true);
}
BENCHMARK(BM_ToplevelPropagation)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FreeInputs(benchmark::State& state) {
    Formulas& f = formulas();
    f.tm.set_term_simplification(state.range(0) != 0);
    for (auto _ : state) {
        RewriteStack stack;
        FreeCoder fc(&f.tm, &stack);
        // The formula is processed between opening and closing the session, and both ends count
        // towards the time.
        fc.open_session();
        benchmark::DoNotOptimize(fc(f.free_inputs));
        Term_ const* r = nullptr;
        fc.close_session(r);
    }
    f.tm.set_term_simplification(true);
}
// Argument: whether the creation-time simplifier runs on the rebuilt nodes.
BENCHMARK(BM_FreeInputs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_NNF(benchmark::State& state) {
    Formulas& f = formulas();
    // One generator serves all iterations, so its construction is not timed.
    NNFGenerator nnf(&f.tm);
    for (auto _ : state) benchmark::DoNotOptimize(nnf.apply_partial(f.boolean));
}
BENCHMARK(BM_NNF)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
