// SMT-LIB printing against the internal log form on the same terms: a random 10^6-node DAG
// with heavy sharing (each node applies f to two earlier nodes) and a 10^6-deep chain. The
// compact form (print_atom with sharing) and the document form (print_formula) should stay
// within a small factor of the internal form's time, with bytes per node independent of depth
// and sharing. Run by hand: build/bench/bench_printer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"

namespace tarn {
namespace {

constexpr int nodes = 1000000;

class CountingBuf : public std::streambuf {
  public:
    std::size_t count = 0;

  protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) ++count;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::size_t>(n);
        return n;
    }
};

struct Terms {
    TermManager tm;
    Term_ const* dag = nullptr;
    Term_ const* chain = nullptr;

    Terms() {
        Type const* u = tm.get_simple_type("U", false);
        Symbol const* f = tm.make_symbol("f", tm.get_function_type({u, u}, u));
        Symbol const* g = tm.make_symbol("g", tm.get_function_type({u}, u));
        std::vector<Term_ const*> made;
        for (int i = 0; i < 100; ++i) {
            made.push_back(tm.make_constant(tm.make_symbol("c" + std::to_string(i), u)));
        }
        std::mt19937 rng(7);
        while (static_cast<int>(made.size()) < nodes) {
            std::size_t n = made.size();
            // Mostly recent children (depth), sometimes any earlier node (sharing).
            auto pick = [&]() {
                return rng() % 4 ? made[n - 1 - rng() % std::min<std::size_t>(n, 16)]
                                 : made[rng() % n];
            };
            made.push_back(tm.make_uninterpreted_function(f, {pick(), pick()}));
        }
        dag = made.back();
        chain = made[0];
        for (int i = 0; i < nodes; ++i) chain = tm.make_uninterpreted_function(g, {chain});
    }
};

Terms& terms() {
    static Terms t;
    return t;
}

template <class Print>
void run(benchmark::State& state, Print print) {
    Terms& t = terms();
    Term_ const* root = state.range(0) ? t.chain : t.dag;
    std::size_t bytes = 0;
    for (auto _ : state) {
        CountingBuf buf;
        std::ostream out(&buf);
        print(t.tm, out, root);
        bytes = buf.count;
    }
    state.counters["bytes/node"] = static_cast<double>(bytes) / nodes;
}

void Internal(benchmark::State& state) {
    run(state,
        [](TermManager&, std::ostream& out, Term_ const* r) { print_term_internal(out, r); });
}
void AtomShared(benchmark::State& state) {
    run(state, [](TermManager& tm, std::ostream& out, Term_ const* r) {
        SmtLib2TermPrinter p(&tm, nullptr, "", "", true, nullptr);
        p.print_atom(out, r, true);
    });
}
void Formula(benchmark::State& state) {
    run(state, [](TermManager& tm, std::ostream& out, Term_ const* r) {
        SmtLib2TermPrinter p(&tm, nullptr, "", "", true, nullptr);
        p.print_formula(out, r);
    });
}

// Argument 0: the shared DAG; 1: the chain.
BENCHMARK(Internal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AtomShared)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Formula)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
