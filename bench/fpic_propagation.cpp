// Interval propagation on random floating-point arithmetic chains: literals
// (fp.leq (op_k ... (op_1 v0 v1) ... v_k) c) and their negations over binary32 or binary64
// variables with random finite intervals, each run through check_sat as the deduction manager
// runs it (one pass, stop at variables) or to a fixpoint.
//
// The projections of every literal are built in a warm-up; the timed loop is the steady state.
// Counters: projections applied per second ("proj/s"), heap allocations through operator new
// and through GMP per projection ("alloc/proj") and per check_sat ("alloc/check"), counted by
// replaced allocators; both must stay 0. Run by hand: build/bench/bench_fpic_propagation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "alloc_counters.h"
#include "terms/termmanager.h"
#include "theories/fpic/fpicp.h"

namespace tarn {
namespace {

std::uint64_t heap_allocs() { return bench_alloc::g_new + bench_alloc::g_gmp; }

struct Chains {
    TermManager tm;
    fp::FpIntervalDomain dom{&tm};
    fp::FpIcp icp{nullptr, dom, true, 1};
    std::vector<fp::FpTLitConstraint> lits;
    std::vector<fp::FpValueElement> states;

    Chains(unsigned e, unsigned s, int count, int length, unsigned seed) {
        std::mt19937 rng(seed);
        const IEEEFloat::format f(e, s);
        Type const* t = tm.get_fp_type(e, s);
        std::vector<Term_ const*> vars;
        for (int i = 0; i <= length; ++i)
            vars.push_back(tm.make_constant(tm.make_symbol("v" + std::to_string(i), t)));
        Term_ const* rm = tm.make_fprounding_even();
        std::uniform_int_distribution<int> op(0, 3), val(-1000, 1000);
        auto value = [&](int v) { return IEEEFloat::from_number(QNumber(v, 7), f, 0); };
        for (int c = 0; c < count; ++c) {
            Term_ const* acc = vars[0];
            for (int k = 1; k <= length; ++k) {
                switch (op(rng)) {
                    case 0:
                        acc = tm.make_fp_add(rm, acc, vars[k]);
                        break;
                    case 1:
                        acc = tm.make_fp_sub(rm, acc, vars[k]);
                        break;
                    case 2:
                        acc = tm.make_fp_mul(rm, acc, vars[k]);
                        break;
                    default:
                        acc = tm.make_fp_div(rm, acc, vars[k]);
                }
            }
            Term_ const* bound = tm.make_fp_bits_number(value(val(rng)).get_bits(), e, s);
            lits.emplace_back(TheoryLit(tm.make_fp_le(acc, bound), c % 2 == 1));
        }
        // A few states with random finite intervals on the variables.
        for (int k = 0; k < 8; ++k) {
            states.emplace_back();
            for (Term_ const* v : vars) {
                int a = val(rng), b = val(rng);
                if (a > b) std::swap(a, b);
                fp::FpValueInterval& i = states.back()[v];
                i.init(f);
                i.lower() = value(a);
                i.upper() = value(b);
            }
        }
    }
};

void Propagation(benchmark::State& state) {
    bench_alloc::count_gmp_allocations();
    const bool wide = state.range(0) == 64;
    const bool fixpoint = state.range(1) != 0;
    Chains ch(wide ? 11 : 8, wide ? 52 : 23, 64, 6, 42);
    auto round = [&] {
        std::size_t k = 0;
        for (const fp::FpTLitConstraint& lit : ch.lits) {
            fp::FpValueElement& st = ch.states[k++ % ch.states.size()];
            benchmark::DoNotOptimize(ch.icp.check_sat(st, lit, fixpoint ? 0 : 1, !fixpoint));
        }
    };
    for (int i = 0; i < 3; ++i) round();  // builds projections, tables and the layer
    const std::uint64_t attempts0 = ch.icp.get_stats().attempts;
    const std::uint64_t allocs0 = heap_allocs();
    std::uint64_t checks = 0;
    for (auto _ : state) {
        round();
        checks += ch.lits.size();
    }
    const double projs = static_cast<double>(ch.icp.get_stats().attempts - attempts0);
    const double allocs = static_cast<double>(heap_allocs() - allocs0);
    state.counters["proj/s"] = benchmark::Counter(projs, benchmark::Counter::kIsRate);
    state.counters["alloc/proj"] = projs > 0 ? allocs / projs : 0;
    state.counters["alloc/check"] = checks > 0 ? allocs / static_cast<double>(checks) : 0;
    mp_set_memory_functions(nullptr, nullptr, nullptr);
}

BENCHMARK(Propagation)->Args({32, 0})->Args({64, 0})->Args({32, 1})->Args({64, 1});

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
