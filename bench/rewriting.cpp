// Cost of the term-creation simplifier: building the same arithmetic atoms and Boolean
// connectives with the standard simplifier installed and with simplification off; and a
// bit-vector mix with the generated rules and without them, once where no rule fires and once
// where rules fire. Run by hand: build/bench/bench_rewriting.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "rewriting/generatedrules.h"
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

constexpr int bv_vars = 40;

struct BvFixture {
    std::unique_ptr<TermManager> tm{new TermManager()};
    std::unique_ptr<StdTermSimplifier> simp;
    std::vector<Term_ const*> xs[2];  // 8 and 32 bits

    explicit BvFixture(bool rules) {
        termsimpl::skip_generated_rules(!rules);
        simp.reset(new StdTermSimplifier(tm.get()));
        termsimpl::skip_generated_rules(false);
        tm->set_simplifier(simp.get());
        tm->set_term_simplification(true);
        const std::uint64_t widths[2] = {8, 32};
        for (int w = 0; w < 2; ++w) {
            for (int i = 0; i < bv_vars; ++i) {
                std::string name = "v" + std::to_string(widths[w]) + "_" + std::to_string(i);
                xs[w].push_back(
                    tm->make_constant(tm->make_symbol(name, tm->get_bv_type(widths[w]))));
            }
        }
    }
    ~BvFixture() { tm->set_simplifier(nullptr); }

    // Terms in canonical order that no rule rewrites: sums, products and bitwise operators of
    // distinct constants in id order, shifts by constants, extractions, concatenations, and
    // equalities of unrelated sums. Returns the number of terms built.
    std::uint64_t build_quiet(std::uint64_t& sum) {
        std::uint64_t n = 0;
        TermManager& m = *tm;
        for (auto& x : xs) {
            for (int i = 0; i + 3 < bv_vars; ++i) {
                for (int j = i + 1; j + 2 < bv_vars; ++j) {
                    Term_ const* a = m.make_bv_add(x[i], x[j]);
                    Term_ const* b = m.make_bv_mul(x[i], x[j]);
                    Term_ const* c = m.make_bv_xor(m.make_bv_and(x[i], x[j]), x[j + 1]);
                    Term_ const* d = m.make_bv_lshl(x[i], x[j]);
                    Term_ const* e = m.make_bv_concat(m.make_bv_extract(6, 1, x[i]), x[j]);
                    Term_ const* f = m.make_equal(a, m.make_bv_add(x[i + 1], x[j + 2]));
                    sum += b->get_id() + c->get_id() + d->get_id() + e->get_id() + f->get_id();
                    n += 9;
                }
            }
        }
        return n;
    }

    // Terms that rules rewrite: swapped sums, neutral numerals, products by powers of two,
    // differences, extractions of concatenations, comparisons and equalities with numerals.
    std::uint64_t build_firing(std::uint64_t& sum) {
        std::uint64_t n = 0;
        TermManager& m = *tm;
        for (int w = 0; w < 2; ++w) {
            auto& x = xs[w];
            std::uint64_t width = w ? 32 : 8;
            Term_ const* zero = m.make_bv_number(0, width);
            Term_ const* four = m.make_bv_number(4, width);
            Term_ const* three = m.make_bv_number(3, width);
            Term_ const* seven = m.make_bv_number(7, width);
            for (int i = 0; i < bv_vars; ++i) {
                for (int j = i + 1; j < bv_vars; ++j) {
                    sum += m.make_bv_add(x[j], x[i])->get_id();
                    sum += m.make_bv_add(x[i], zero)->get_id();
                    sum += m.make_bv_mul(x[j], four)->get_id();
                    sum += m.make_bv_sub(x[i], x[j])->get_id();
                    sum += m.make_bv_extract(3, 0, m.make_bv_concat(x[i], x[j]))->get_id();
                    sum += m.make_bv_ule(x[i], x[j])->get_id();
                    sum += m.make_equal(m.make_bv_add(three, x[i]), seven)->get_id();
                    n += 9;
                }
            }
        }
        return n;
    }
};

void run_bv(benchmark::State& state, bool firing) {
    const bool rules = state.range(0) != 0;
    std::uint64_t terms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            BvFixture fx(rules);
            std::uint64_t sum = 0;
            state.ResumeTiming();
            terms += firing ? fx.build_firing(sum) : fx.build_quiet(sum);
            benchmark::DoNotOptimize(sum);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(terms));
}

void BM_BvQuiet(benchmark::State& state) { run_bv(state, false); }
void BM_BvFiring(benchmark::State& state) { run_bv(state, true); }

// Argument 1: with the generated rules; 0: the same simplifier without them.
BENCHMARK(BM_BvQuiet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BvFiring)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
