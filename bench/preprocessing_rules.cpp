// Cost of the preprocessing normalizations and of the constraint encoder against the Tseitin
// conversion of the same output, on generated formulas of 10^5 to 10^6 nodes: bit-vector ites
// over numerals, products in random groupings, reads over write chains of length 10^3 and
// 10^4 (the longer one should cost about 10 times the shorter, not 100), and 10^4 ites.
// Run by hand: build/bench/bench_preprocessing_rules.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "preprocessing/cnfgenerator.h"
#include "preprocessing/constraintencoder.h"
#include "preprocessing/dpllclausesink.h"
#include "preprocessing/normalizer.h"
#include "rewriting/stdtermsimplifier.h"
#include "sat/dpllsolver.h"
#include "terms/rewritestack.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// Builds all inputs once, with the simplifier active. The order of tm and simp matters, as simp is
// given the address of tm.
struct Formulas {
    TermManager tm;
    StdTermSimplifier simp{&tm};
    // The benchmark arguments 0 to 4 index this vector, so the order of the push_back calls in the
    // constructor decides which result belongs to which formula.
    std::vector<Term_ const*> all;  // bv, products, chain 10^3, chain 10^4, ites

    Term_ const* var(const std::string& n, Type const* t) {
        return tm.make_constant(tm.make_symbol(n, t));
    }
    // Writes v0 to v(n-1) at indices 0 to n-1, the last write outermost, then compares a read at
    // idx with 3. With a symbolic idx no write can be ruled in or out by comparing numerals, so
    // the whole chain matters.
    Term_ const* chain(int n, Term_ const* base, Term_ const* idx) {
        Type const* I = tm.get_int_type();
        Term_ const* a = base;
        for (int i = 0; i < n; ++i) {
            a = tm.make_array_write(a, tm.make_number(i), var("v" + std::to_string(i), I));
        }
        return tm.make_equal(tm.make_array_read(a, idx), tm.make_number(3));
    }

    Formulas() {
        tm.set_simplifier(&simp);
        tm.set_term_simplification(true);
        std::mt19937 rng(1);
        Type const* B = tm.get_bv_type(16);
        Type const* I = tm.get_int_type();
        Type const* Bo = tm.get_bool_type();
        Term_ const* f = tm.make_true();
        // For i = 8 this is 2 + ite(p8, 3, 11) = x8, which equals ite(p8, 5, 13) = x8. The
        // branches lie in 0 to 4 and 9 to 11, so they never coincide, and no sum overflows 16
        // bits.
        for (int i = 0; i < 30000; ++i) {
            Term_ const* p = var("p" + std::to_string(i % 500), Bo);
            Term_ const* x = var("x" + std::to_string(i % 2000), B);
            Term_ const* t = tm.make_bv_add(tm.make_bv_number(i % 7 + 1, 16),
                                            tm.make_term_ite(p, tm.make_bv_number(i % 5, 16),
                                                             tm.make_bv_number(i % 3 + 9, 16)));
            f = tm.make_and(f, tm.make_equal(t, x));
        }
        all.push_back(f);

        std::vector<Term_ const*> ys;
        for (int i = 0; i < 50; ++i) ys.push_back(var("y" + std::to_string(i), I));
        f = tm.make_true();
        for (int i = 0; i < 30000; ++i) {
            Term_ const* a = ys[rng() % 50];
            Term_ const* b = ys[rng() % 50];
            Term_ const* c = ys[rng() % 50];
            // Both groupings denote the same product, so normalization has different shapes to
            // bring together. The bound i differs in each conjunct.
            Term_ const* p = rng() % 2 ? tm.make_times(tm.make_times(a, b), c)
                                       : tm.make_times(c, tm.make_times(b, a));
            f = tm.make_and(f, tm.make_leq(p, tm.make_number(i)));
        }
        all.push_back(f);

        Term_ const* A = var("A", tm.get_array_type(I, I));
        Term_ const* k = var("k", I);
        // Both chains use the same array, index and value names; only the length differs, so their
        // times show how the cost scales.
        all.push_back(chain(1000, A, k));
        all.push_back(chain(10000, A, k));

        f = tm.make_true();
        // For i = 10 this is ite(q10, y10, y20) <= y30 + 10. The 700 conditions recur, so each
        // governs 14 or 15 ites.
        for (int i = 0; i < 10000; ++i) {
            Term_ const* p = var("q" + std::to_string(i % 700), Bo);
            Term_ const* t = tm.make_term_ite(p, ys[i % 50], ys[(i * 7) % 50]);
            f = tm.make_and(f, tm.make_leq(t, tm.make_plus(ys[(i * 3) % 50], tm.make_number(i))));
        }
        all.push_back(f);
    }
    // Runs before simp is destroyed, so tm does not keep a pointer to it.
    ~Formulas() { tm.set_simplifier(nullptr); }
};

Formulas& formulas() {
    static Formulas f;
    return f;
}

// Every call uses a new engine, so a repeated call does the work again. Registration receives the
// addresses of cfg and stack, so both have to live as long as the engine runs.
Term_ const* normalized(int which) {
    Formulas& f = formulas();
    Configuration cfg;
    RewriteStack stack;
    TermNormalizer engine(&f.tm);
    register_preprocessing_normalizations(&cfg, &engine, &stack);
    return engine(f.all[which]);
}

// Baseline: the Tseitin conversion of the encoded output.
void BM_Tseitin(benchmark::State& state) {
    // Normalizing and encoding happen before the loop, so only the conversion and the engine setup
    // are timed.
    Formulas& f = formulas();
    ConstraintEncoder enc(&f.tm, ConstraintEncoder::config(), nullptr);
    Term_ const* g = enc(normalized(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        Configuration cfg;
        DpllSolver engine(&cfg.dpll, &f.tm);
        DpllClauseSink sink(&f.tm, &engine, nullptr, false);
        TseitinCNFGenerator<DpllClauseSink> cnf(&f.tm, &sink, false);
        cnf(g);
    }
}
BENCHMARK(BM_Tseitin)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The time includes registering the normalizations, since that is part of each call.
void BM_Normalize(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(normalized(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Normalize)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
    Formulas& f = formulas();
    // Normalized outside the loop: the encoder gets the same input as in the baseline, and its
    // time stands alone.
    Term_ const* g = normalized(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new encoder per iteration keeps results of the previous one from being reused.
        ConstraintEncoder enc(&f.tm, ConstraintEncoder::config(), nullptr);
        benchmark::DoNotOptimize(enc(g));
    }
}
// The range includes both ends and has to match the five entries of all.
BENCHMARK(BM_Encode)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
