// Difference logic against the simplex on the same difference constraints x_v - x_u <= w, told
// through the LA constraint mapper: (a) the difference-logic solver alone, (b) the simplex
// alone. A round pushes every edge in one order with a check after every k pushes, then one
// closing edge that makes a negative cycle and a check that finds it, then pops everything.
//
// Families: random sparse graphs whose weights come from a hidden potential (n nodes, 4n
// edges; the closing edge ends a random walk of 8 steps), a chain 0 -> 1 -> ... -> n-1 (the
// closing edge spans it) and a square grid with right and down edges (closing edge from the
// far corner back). Counters: time per check ("s/check") and per conflict ("s/conflict",
// the closing check alone). Run by hand: build/bench/bench_dl_graphs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "config/configuration.h"
#include "terms/termmanager.h"
#include "theories/dl/dlsolver.h"
#include "theories/la/constraintmapper.h"
#include "theories/la/lasolver.h"
#include "theories/la/termmapper.h"

namespace tarn {
namespace {

// x_v - x_u <= w.
struct Arc {
    int u, v, w;
};

struct Family {
    int n = 0;
    std::vector<Arc> arcs;
    Arc closing{0, 0, 0};
};

enum Kind { RANDOM = 0, CHAIN = 1, GRID = 2 };

Family make_family(int kind, int n, unsigned seed) {
    std::mt19937 rng(seed);
    Family f;
    f.n = n;
    if (kind == RANDOM) {
        std::vector<int> p(static_cast<std::size_t>(n));
        std::uniform_int_distribution<int> pot(0, 1000), node(0, n - 1), slack(0, 10);
        for (int& x : p) x = pot(rng);
        std::vector<std::vector<int>> out(static_cast<std::size_t>(n));
        for (int i = 0; i < 4 * n; ++i) {
            int u = node(rng), v = node(rng);
            if (u == v) v = (v + 1) % n;
            out[static_cast<std::size_t>(u)].push_back(static_cast<int>(f.arcs.size()));
            f.arcs.push_back({u, v, p[static_cast<std::size_t>(v)] - p[static_cast<std::size_t>(u)] +
                                        slack(rng)});
        }
        // A walk along the arcs; the closing arc makes its cycle negative.
        int start = node(rng), at = start, sum = 0;
        for (int step = 0; step < 8; ++step) {
            const auto& o = out[static_cast<std::size_t>(at)];
            if (o.empty()) break;
            const Arc& a = f.arcs[static_cast<std::size_t>(o[rng() % o.size()])];
            sum += a.w;
            at = a.v;
        }
        if (at == start) at = f.arcs[0].v, start = f.arcs[0].u, sum = f.arcs[0].w;
        f.closing = {at, start, -sum - 1};
    } else if (kind == CHAIN) {
        for (int i = 0; i + 1 < n; ++i) f.arcs.push_back({i, i + 1, -1});
        f.closing = {n - 1, 0, n - 2};
    } else {
        const int s = static_cast<int>(std::sqrt(static_cast<double>(n)));
        f.n = s * s;
        auto id = [s](int r, int c) { return r * s + c; };
        for (int r = 0; r < s; ++r) {
            for (int c = 0; c < s; ++c) {
                if (c + 1 < s) f.arcs.push_back({id(r, c), id(r, c + 1), -1});
                if (r + 1 < s) f.arcs.push_back({id(r, c), id(r + 1, c), -1});
            }
        }
        f.closing = {id(s - 1, s - 1), 0, 2 * (s - 1) - 1};
    }
    return f;
}

// The family told through the constraint mapper: ids 1..m are the arcs, m + 1 the closing arc.
// Variables are 1..n (node i is variable i + 1).
struct Setup {
    Configuration cfg;
    TermManager tm;
    la::LinearTermMapper ltm{&tm};
    la::ConstraintMapper cm{&ltm};
    la::Solver simplex{false, 0};
    std::unique_ptr<dl::Solver> dl;
    int num_ids = 0;

    Setup(const Family& f, bool with_dl) {
        ltm.next_var_id = f.n + 1;
        if (with_dl) dl.reset(new dl::Solver(&cfg.theory.la, &ltm, &tm));
        for (const Arc& a : f.arcs) tell(a);
        tell(f.closing);
        simplex.initialize();
    }
    void tell(const Arc& a) {
        la::LinearTerm t;
        t.linear.add_var(1, a.v + 1);
        t.linear.add_var(-1, a.u + 1);
        t.relation = la::LinearTerm::LE;
        t.constant = a.w;
        cm.tell_constraint(&simplex, ++num_ids, t, false, dl.get());
    }
};

void run(benchmark::State& state, bool with_dl) {
    const Family f = make_family(static_cast<int>(state.range(0)),
                                 static_cast<int>(state.range(1)), 7);
    const int k = static_cast<int>(state.range(2));
    Setup s(f, with_dl);
    const int m = s.num_ids - 1;
    double conflict_seconds = 0;
    std::uint64_t checks = 0, conflicts = 0, wrong = 0;
    for (auto _ : state) {
        bool ok = true;
        for (int c = 1; c <= m; ++c) {
            if (with_dl) {
                s.dl->push_constraint(c);
            } else {
                ok = s.simplex.push_constraint(c) && ok;
            }
            if (c % k == 0 || c == m) {
                ok = (with_dl ? s.dl->check(false) : s.simplex.check(false)) && ok;
                ++checks;
            }
        }
        const auto t0 = std::chrono::steady_clock::now();
        bool closed;
        if (with_dl) {
            s.dl->push_constraint(m + 1);
            closed = s.dl->check(false);
        } else {
            closed = s.simplex.push_constraint(m + 1) && s.simplex.check(false);
        }
        conflict_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++checks;
        ++conflicts;
        if (!ok || closed) ++wrong;
        for (int c = m + 1; c >= 1; --c) {
            if (with_dl) {
                s.dl->pop_constraint(c);
            } else {
                s.simplex.pop_constraint();
            }
        }
    }
    state.counters["s/check"] = benchmark::Counter(static_cast<double>(checks),
                                                   benchmark::Counter::kIsRate |
                                                       benchmark::Counter::kInvert);
    state.counters["s/conflict"] = conflicts ? conflict_seconds / static_cast<double>(conflicts) : 0;
    state.counters["wrong"] = static_cast<double>(wrong);
}

void DifferenceLogic(benchmark::State& state) { run(state, true); }
void Simplex(benchmark::State& state) { run(state, false); }

void sizes(benchmark::internal::Benchmark* b) {
    for (int kind : {RANDOM, CHAIN, GRID}) {
        for (int n : {1000, 10000, 100000}) {
            for (int k : {1, 16, 256}) b->Args({kind, n, k});
        }
    }
    b->ArgNames({"family", "n", "k"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(DifferenceLogic)->Apply(sizes);
BENCHMARK(Simplex)->Apply(sizes);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
