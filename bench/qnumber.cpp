// QNumber on small values against GMP rationals: add, multiply, compare, over a fixed pool of
// small integers and fractions (the values the simplex and the simplifier mostly see).
#include <benchmark/benchmark.h>
#include <gmpxx.h>

#include <random>
#include <vector>

#include "numbers/deltanumber.h"
#include "numbers/numbers.h"

namespace {

// Has to stay a power of two, because the loops wrap an index with & (kPool - 1): at i = 1023 the
// next index is 1024 & 1023 = 0. It must also be at least 64, since run_accumulate reads the first
// 64 entries without wrapping.
constexpr int kPool = 1024;

struct Pools {
    std::vector<tarn::QNumber> ints, fracs;
    std::vector<mpq_class> gints, gfracs;
    Pools() {
        // The fixed seed gives the same values on every run. Both libraries are filled from the
        // same a and b, so index i holds the same number in ints and gints, and in fracs and
        // gfracs.
        std::mt19937_64 rng(7);
        for (int i = 0; i < kPool; ++i) {
            // The remainder is unsigned, so it is cast before 1000 is subtracted: 0 becomes -1000
            // and 2000 becomes 1000. The denominator below lies in 1 to 60, so it is never zero.
            long a = static_cast<long>(rng() % 2001) - 1000;
            long b = static_cast<long>(rng() % 60) + 1;
            ints.emplace_back(a);
            fracs.emplace_back(a, b);
            gints.emplace_back(a);
            mpq_class q(a, b);
            // mpq_class does not reduce a fraction built from two integers, and GMP arithmetic
            // expects reduced operands; 6/4 must become 3/2 first.
            q.canonicalize();
            gfracs.push_back(q);
        }
    }
};

const Pools& pools() {
    // Built on the first call, which happens before a benchmark enters its timed loop.
    static Pools p;
    return p;
}

template <class T>
void run_add(benchmark::State& state, const std::vector<T>& v) {
    T acc = v[0];
    size_t i = 0;
    for (auto _ : state) {
        // The sum overwrites acc instead of adding to it, so the operands remain the small pool
        // values however many iterations run.
        acc = v[i] + v[(i + 1) & (kPool - 1)];
        benchmark::DoNotOptimize(acc);
        i = (i + 1) & (kPool - 1);
    }
}

template <class T>
void run_mul(benchmark::State& state, const std::vector<T>& v) {
    T acc = v[0];
    size_t i = 0;
    for (auto _ : state) {
        acc = v[i] * v[(i + 3) & (kPool - 1)];
        benchmark::DoNotOptimize(acc);
        i = (i + 1) & (kPool - 1);
    }
}

template <class T>
void run_cmp(benchmark::State& state, const std::vector<T>& v) {
    size_t i = 0, n = 0;
    for (auto _ : state) {
        n += v[i] < v[(i + 5) & (kPool - 1)];
        i = (i + 1) & (kPool - 1);
    }
    // Using the total keeps the compiler from dropping the comparisons, whose results have no
    // other use.
    benchmark::DoNotOptimize(n);
}

template <class T>
void run_accumulate(benchmark::State& state, const std::vector<T>& v) {
    for (auto _ : state) {
        // Unlike run_add this keeps a running sum, so denominators can grow: 1/2 + 1/3 + 1/5 is
        // already 31/30. One reported iteration covers 64 additions.
        T acc = 0;
        for (int i = 0; i < 64; ++i) acc += v[i];
        benchmark::DoNotOptimize(acc);
    }
}

void BM_QNumber_AddInt(benchmark::State& s) { run_add(s, pools().ints); }
void BM_Mpq_AddInt(benchmark::State& s) { run_add(s, pools().gints); }
void BM_QNumber_AddFrac(benchmark::State& s) { run_add(s, pools().fracs); }
void BM_Mpq_AddFrac(benchmark::State& s) { run_add(s, pools().gfracs); }
void BM_QNumber_MulInt(benchmark::State& s) { run_mul(s, pools().ints); }
void BM_Mpq_MulInt(benchmark::State& s) { run_mul(s, pools().gints); }
void BM_QNumber_MulFrac(benchmark::State& s) { run_mul(s, pools().fracs); }
void BM_Mpq_MulFrac(benchmark::State& s) { run_mul(s, pools().gfracs); }
void BM_QNumber_CmpFrac(benchmark::State& s) { run_cmp(s, pools().fracs); }
void BM_Mpq_CmpFrac(benchmark::State& s) { run_cmp(s, pools().gfracs); }
void BM_QNumber_SumFrac64(benchmark::State& s) { run_accumulate(s, pools().fracs); }
void BM_Mpq_SumFrac64(benchmark::State& s) { run_accumulate(s, pools().gfracs); }

// Delta-rationals: a fresh pooled cell per `+`, in place for `+=` on an unshared target.
void BM_DNumber_Add(benchmark::State& state) {
    const auto& f = pools().fracs;
    tarn::la::DNumber a(f[1], 1), acc;
    size_t i = 0;
    for (auto _ : state) {
        // The timing includes constructing the right-hand operand as well as the addition.
        acc = a + tarn::la::DNumber(f[i], -1);
        benchmark::DoNotOptimize(acc);
        i = (i + 1) & (kPool - 1);
    }
}
void BM_DNumber_AddAssign(benchmark::State& state) {
    const auto& f = pools().ints;
    std::vector<tarn::la::DNumber> v;
    // Operands are built before the loop so that only += is timed.
    for (int i = 0; i < kPool; ++i) v.emplace_back(f[i], 1);
    tarn::la::DNumber acc(0, 0);
    size_t i = 0;
    for (auto _ : state) {
        // acc carries over from one iteration to the next, so every addition depends on the one
        // before it.
        acc += v[i];
        i = (i + 1) & (kPool - 1);
    }
    benchmark::DoNotOptimize(acc);
}

BENCHMARK(BM_DNumber_Add);
BENCHMARK(BM_DNumber_AddAssign);
BENCHMARK(BM_QNumber_AddInt);
BENCHMARK(BM_Mpq_AddInt);
BENCHMARK(BM_QNumber_AddFrac);
BENCHMARK(BM_Mpq_AddFrac);
BENCHMARK(BM_QNumber_MulInt);
BENCHMARK(BM_Mpq_MulInt);
BENCHMARK(BM_QNumber_MulFrac);
BENCHMARK(BM_Mpq_MulFrac);
BENCHMARK(BM_QNumber_CmpFrac);
BENCHMARK(BM_Mpq_CmpFrac);
BENCHMARK(BM_QNumber_SumFrac64);
BENCHMARK(BM_Mpq_SumFrac64);

}  // namespace

BENCHMARK_MAIN();
