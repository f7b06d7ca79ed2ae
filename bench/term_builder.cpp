// Cost of building terms through the SMT-LIB term builder against the same terms built
// directly through the TermManager: 10^6 applications mixing arithmetic, Boolean chains,
// bit-vector literals, define expansions and let-bound names. Also a let scope of 10^4 to 10^6
// bindings and hexadecimal literals of 10^4 to 10^6 digits, whose times should grow linearly.
// Run by hand: build/bench/bench_term_builder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "parser/smtlibtermparser.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// Times five kinds of application made by name through SmtLibTermParser against the same kinds
// made from ready pointers through TermManager. A Fixture owns the manager and a parser over it
// and keeps names and terms in step by index, so through_builder and direct pick the same operands
// in the same round. Both return a sum of term ids, which keeps the results in use. The let-scope
// and hexadecimal benchmarks do without the Fixture and vary the input size.
constexpr int side = 1000;
// Keep this a multiple of five: 1000000 / 5 gives 200000 rounds of five applications, and the item
// counts rely on it.
constexpr int total = 1000000;  // applications per run, five kinds in turn

struct Fixture {
    // Declared before the parser, which takes its raw pointer, so it is built first and destroyed
    // after it.
    std::unique_ptr<TermManager> tm{new TermManager()};
    std::unique_ptr<SmtLibTermParser> p{new SmtLibTermParser(tm.get(), false, nullptr)};
    std::vector<std::string> int_names, bool_names, hex;
    std::vector<Term_ const*> ints, bools;
    Term_ const* one = nullptr;

    Fixture() {
        Type const* I = tm->get_int_type();
        Type const* B = tm->get_bool_type();
        for (int i = 0; i < side; ++i) {
            int_names.push_back("a" + std::to_string(i));
            bool_names.push_back("p" + std::to_string(i));
            ints.push_back(tm->make_constant(tm->make_symbol(int_names.back(), I)));
            bools.push_back(tm->make_constant(tm->make_symbol(bool_names.back(), B)));
        }
        for (int i = 0; i < total / 5; ++i) {
            char buf[16];
            // Eight zero-padded digits fill 32 bits exactly: 255 becomes 000000ff and the last
            // index, 199999, becomes 00030d3f.
            std::snprintf(buf, sizeof buf, "%08x", i);
            hex.push_back(buf);
        }
        one = tm->make_number(1);
        // (define-fun f ((x Int)) Int (+ x 1))
        p->push_let_namespace(true);
        Term_ const* x = p->make_fresh_variable(I);
        p->define_let_binding("x", x, true);
        Term_ const* body =
            p->make_term("+", nullptr, {}, {p->make_term("x", nullptr, {}, {}), one});
        // The body is already built on the variable itself, so the name x can go before f is
        // defined. The flag matches the one given to the push.
        p->pop_let_namespace(true);
        p->define_binding("f", {x}, body);
    }

    std::uint64_t through_builder() {
        std::uint64_t sum = 0;
        std::vector<QNumber> none;
        std::vector<Term_ const*> args;
        for (int i = 0; i < total / 5; ++i) {
            // For i = 12345 this gives u = 345, v = 12 and w = 418. The pairs (u, v) do not
            // repeat, as v stays below 200, but w depends on u alone, so the products take only
            // 1000 distinct operand pairs and the calls of f only 200 distinct arguments.
            int u = i % side, v = (i / side) % side, w = (i * 7 + 3) % side;
            args.assign({p->make_term(int_names[u], nullptr, none, {}),
                         p->make_term(int_names[v], nullptr, none, {})});
            sum += p->make_term("+", nullptr, none, args)->get_id();
            args.assign({p->make_term(bool_names[u], nullptr, none, {}),
                         p->make_term(bool_names[v], nullptr, none, {}),
                         p->make_term(bool_names[w], nullptr, none, {})});
            sum += p->make_term("and", nullptr, none, args)->get_id();
            sum += p->make_number_term(hex[i], 32, 16)->get_id();
            args.assign({p->make_term(int_names[v], nullptr, none, {})});
            sum += p->make_term("f", nullptr, none, args)->get_id();
            p->push_let_namespace(false);
            // Binding the ready term makes this the product that direct builds from ints[w] and
            // ints[u].
            p->define_let_binding("y", ints[w], false);
            args.assign({p->make_term("y", nullptr, none, {}), ints[u]});
            sum += p->make_term("*", nullptr, none, args)->get_id();
            p->pop_let_namespace(false);
        }
        return sum;
    }

    std::uint64_t direct() {
        std::uint64_t sum = 0;
        for (int i = 0; i < total / 5; ++i) {
            int u = i % side, v = (i / side) % side, w = (i * 7 + 3) % side;
            sum += tm->make_plus(ints[u], ints[v])->get_id();
            // Three operands take two calls here, yet count as one application in the item total.
            sum += tm->make_and(tm->make_and(bools[u], bools[v]), bools[w])->get_id();
            sum += tm->make_bv_number(QNumber(i), 32)->get_id();
            sum += tm->make_plus(ints[v], one)->get_id();
            sum += tm->make_times(ints[w], ints[u])->get_id();
        }
        return sum;
    }
};

void BM_Builder(benchmark::State& state) {
    for (auto _ : state) {
        // A new Fixture per iteration means the terms are created afresh, with names and constants
        // prepared off the clock.
        state.PauseTiming();
        Fixture fx;
        state.ResumeTiming();
        benchmark::DoNotOptimize(fx.through_builder());
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_Builder)->Unit(benchmark::kMillisecond);

void BM_Direct(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Fixture fx;
        state.ResumeTiming();
        benchmark::DoNotOptimize(fx.direct());
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond);

// One let scope of n bindings, then its closing.
void BM_LetScope(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TermManager tm;
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("v" + std::to_string(i));
    // One term serves all names, so the loop pays for bindings and not for making new terms.
    Term_ const* t = tm.make_true();
    for (auto _ : state) {
        SmtLibTermParser p(&tm, false, nullptr);
        p.push_let_namespace(false);
        for (const std::string& name : names) p.define_let_binding(name, t, false);
        p.pop_let_namespace(false);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LetScope)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_HexLiteral(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::string digits(n, 'a');
    for (std::size_t i = 0; i < n; i += 7) digits[i] = '3';
    for (auto _ : state) {
        TermManager tm;
        SmtLibTermParser p(&tm, false, nullptr);
        // Four bits per digit: 10000 digits need a width of 40000. The manager is new in each
        // iteration, so no earlier literal can be found again.
        benchmark::DoNotOptimize(p.make_number_term(digits, 4 * n, 16));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HexLiteral)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
