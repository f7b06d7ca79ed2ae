// AIG construction and both CNF conversions on circuit families built directly as graphs:
// ripple adders, array multipliers, restoring dividers and comparators of widths 8 to 64,
// and miters over them (a * b against b * a, associativity of +, the divider identity).
//
// Per family: AIG nodes, aig_and calls per second (hits and misses), bytes per node, and per
// conversion the variables, clauses and time. With an output directory, each miter's
// Tseitin and cut-based CNF is written there as DIMACS (every miter is unsatisfiable), for
// bench/aig_cnf.py to hand to SAT solvers.
//
// With --random-miters, writes instead N miters of the two conversions themselves: per seed a
// random AIG, its roots converted once by Tseitin and once by cuts over the same input
// literals, each pair of root literals joined by a XOR and the XORs by an OR (unsatisfiable
// exactly when both CNFs define the same functions).
//
//   build/bench/bench_aig_cnf [OUTDIR]
//   build/bench/bench_aig_cnf --random-miters OUTDIR N
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "theories/bv/aig.h"
#include "theories/bv/aigclausesink.h"
#include "theories/bv/clausesink.h"

namespace {

using tarn::AigManager;
using Word = std::vector<unsigned long>;

// Counts the aig_and calls of the circuit builders.
struct Builder {
    AigManager& m;
    std::uint64_t calls = 0;
    unsigned long And(unsigned long a, unsigned long b) {
        ++calls;
        return m.aig_and(a, b);
    }
    unsigned long Or(unsigned long a, unsigned long b) {
        return AigManager::aig_not(And(AigManager::aig_not(a), AigManager::aig_not(b)));
    }
    unsigned long Xor(unsigned long a, unsigned long b) {
        return Or(And(a, AigManager::aig_not(b)), And(AigManager::aig_not(a), b));
    }
    unsigned long Mux(unsigned long c, unsigned long t, unsigned long e) {
        return Or(And(c, t), And(AigManager::aig_not(c), e));
    }
    Word var(int& next, int w) {
        Word out;
        for (int i = 0; i < w; ++i) out.push_back(m.aig_var(next++));
        return out;
    }
    Word add(const Word& a, const Word& b, unsigned long carry) {
        Word s;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const unsigned long x = Xor(a[i], b[i]);
            s.push_back(Xor(x, carry));
            carry = Or(And(a[i], b[i]), And(x, carry));
        }
        return s;
    }
    Word mul(const Word& a, const Word& b) {
        Word acc(a.size(), m.aig_false());
        for (std::size_t i = 0; i < b.size(); ++i) {
            Word pp(a.size(), m.aig_false());
            for (std::size_t j = 0; i + j < a.size(); ++j) pp[i + j] = And(a[j], b[i]);
            acc = add(acc, pp, m.aig_false());
        }
        return acc;
    }
    // a < b, unsigned.
    unsigned long ult(const Word& a, const Word& b) {
        unsigned long lt = m.aig_false();
        for (std::size_t i = 0; i < a.size(); ++i) {
            const unsigned long eq = AigManager::aig_not(Xor(a[i], b[i]));
            lt = Or(And(AigManager::aig_not(a[i]), b[i]), And(eq, lt));
        }
        return lt;
    }
    unsigned long equal(const Word& a, const Word& b) {
        unsigned long eq = m.aig_true();
        for (std::size_t i = 0; i < a.size(); ++i)
            eq = And(eq, AigManager::aig_not(Xor(a[i], b[i])));
        return eq;
    }
    // Restoring division: quotient and remainder.
    void divide(const Word& a, const Word& b, Word& q, Word& r) {
        const std::size_t w = a.size();
        r.assign(w, m.aig_false());
        q.assign(w, m.aig_false());
        Word nb;
        for (unsigned long x : b) nb.push_back(AigManager::aig_not(x));
        for (std::size_t k = w; k-- > 0;) {
            // r = (r << 1) | a[k]; if r >= b then r -= b, q[k] = 1. The shifted-out bit
            // makes r >= b too.
            const unsigned long top = r[w - 1];
            for (std::size_t i = w - 1; i > 0; --i) r[i] = r[i - 1];
            r[0] = a[k];
            const Word diff = add(r, nb, m.aig_true());
            const unsigned long ge = Or(top, AigManager::aig_not(ult(r, b)));
            for (std::size_t i = 0; i < w; ++i) r[i] = Mux(ge, diff[i], r[i]);
            q[k] = ge;
        }
    }
};

struct Family {
    std::string name;
    bool miter;
    std::function<unsigned long(Builder&, int)> build;
};

// A DIMACS writer sink.
struct DimacsSink : tarn::bv::ClauseSink {
    int vars = 0;
    std::uint64_t clauses = 0;
    std::string text;
    tarn::bv::BvLit new_atom() override { return tarn::bv::from_var(vars++); }
    bool get_proxy(tarn::Term_ const*, tarn::bv::BvLit*) override { return false; }
    void add_clause() override {
        std::string line;
        bool sat = false;
        for (tarn::bv::BvLit l : current_clause) {
            if (l == tarn::bv::l_true) sat = true;
            if (l == tarn::bv::l_true || l == tarn::bv::l_false) continue;
            line += std::to_string(l > 0 ? l - 1 : l + 1);
            line += ' ';
        }
        current_clause.clear();
        if (sat) return;
        line += "0\n";
        text += line;
        ++clauses;
    }
};

void write_dimacs(const std::string& path, const DimacsSink& s) {
    std::ofstream out(path);
    out << "p cnf " << s.vars << ' ' << s.clauses << '\n' << s.text;
}

// One random AIG per seed (8-40 inputs, 200-800 AND calls over recent and older nodes, both
// polarities), eight roots, Tseitin against cuts.
void random_miter(std::uint32_t seed, const std::string& path) {
    std::mt19937 rng(seed);
    AigManager m;
    const int inputs = 8 + static_cast<int>(rng() % 33);
    std::vector<unsigned long> pool;
    for (int v = 1; v <= inputs; ++v) pool.push_back(m.aig_var(v));
    auto pick = [&] {
        const std::size_t n = pool.size();
        std::size_t i = rng() % n;
        if (rng() % 2) i = n - 1 - std::min<std::size_t>(rng() % 16, n - 1);
        return pool[i] ^ (rng() % 2);
    };
    const int ands = 200 + static_cast<int>(rng() % 601);
    for (int i = 0; i < ands; ++i) {
        const unsigned long r = m.aig_and(pick(), pick());
        if (AigManager::node(r) != AigManager::node(m.aig_true())) pool.push_back(r);
    }
    std::vector<unsigned long> roots{pool.back()};
    while (roots.size() < 8) roots.push_back(pick());

    DimacsSink sink;
    tarn::bv::AigLabelMap labels[2];
    for (int v = 1; v <= inputs; ++v) {
        const tarn::bv::BvLit l = sink.new_atom();
        labels[0][m.aig_var(v)] = l;
        labels[1][m.aig_var(v)] = l;
    }
    std::vector<tarn::bv::BvLit> differ;
    for (unsigned long root : roots) {
        tarn::bv::BvLit r[2];
        for (int mode = 0; mode < 2; ++mode) {
            tarn::bv::AigClauseSink s(nullptr, &sink, &labels[mode], nullptr);
            if (mode == 0) {
                m.aig2cnf_tseitin(root, s);
            } else {
                m.aig2cnf_ls(root, s);
            }
            r[mode] = s.result;
        }
        // d <-> r0 xor r1.
        const tarn::bv::BvLit d = sink.new_atom();
        const tarn::bv::BvLit rows[4][3] = {
            {-d, r[0], r[1]}, {-d, -r[0], -r[1]}, {d, -r[0], r[1]}, {d, r[0], -r[1]}};
        for (const auto& row : rows) {
            sink.current_clause.assign(row, row + 3);
            sink.add_clause();
        }
        differ.push_back(d);
    }
    sink.current_clause = differ;
    sink.add_clause();
    write_dimacs(path, sink);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--random-miters") {
        const int n = std::stoi(argv[3]);
        for (int seed = 1; seed <= n; ++seed)
            random_miter(static_cast<std::uint32_t>(seed),
                         std::string(argv[2]) + "/random_miter_" + std::to_string(seed) + ".cnf");
        return 0;
    }
    const std::string outdir = argc > 1 ? argv[1] : "";
    const std::vector<Family> families = {
        {"adder", false,
         [](Builder& b, int w) {
             int v = 1;
             const Word x = b.var(v, w), y = b.var(v, w);
             const Word s = b.add(x, y, b.m.aig_false());
             unsigned long r = b.m.aig_true();
             for (unsigned long e : s) r = b.And(r, e);  // one output over every bit
             return r;
         }},
        {"multiplier", false,
         [](Builder& b, int w) {
             int v = 1;
             const Word x = b.var(v, w), y = b.var(v, w);
             const Word p = b.mul(x, y);
             unsigned long r = b.m.aig_false();
             for (unsigned long e : p) r = b.Xor(r, e);
             return r;
         }},
        {"divider", false,
         [](Builder& b, int w) {
             int v = 1;
             const Word x = b.var(v, w), y = b.var(v, w);
             Word q, rem;
             b.divide(x, y, q, rem);
             unsigned long r = b.m.aig_false();
             for (unsigned long e : q) r = b.Xor(r, e);
             for (unsigned long e : rem) r = b.Xor(r, e);
             return r;
         }},
        {"comparator", false,
         [](Builder& b, int w) {
             int v = 1;
             const Word x = b.var(v, w), y = b.var(v, w);
             return b.ult(x, y);
         }},
        {"miter_mul_comm", true,
         [](Builder& b, int w) {
             int v = 1;
             const Word x = b.var(v, w), y = b.var(v, w);
             return AigManager::aig_not(b.equal(b.mul(x, y), b.mul(y, x)));
         }},
        {"miter_add_assoc", true,
         [](Builder& b, int w) {
             int v = 1;
             const Word x = b.var(v, w), y = b.var(v, w), z = b.var(v, w);
             const unsigned long f = b.m.aig_false();
             return AigManager::aig_not(
                 b.equal(b.add(b.add(x, y, f), z, f), b.add(x, b.add(y, z, f), f)));
         }},
        {"miter_div_identity", true,
         [](Builder& b, int w) {
             int v = 1;
             const Word x = b.var(v, w), y = b.var(v, w);
             Word q, r;
             b.divide(x, y, q, r);
             unsigned long nonzero = b.m.aig_false();
             for (unsigned long e : y) nonzero = b.Or(nonzero, e);
             const Word back = b.add(b.mul(q, y), r, b.m.aig_false());
             const unsigned long ok = b.And(b.equal(back, x), b.ult(r, y));
             return b.And(nonzero, AigManager::aig_not(ok));
         }},
    };
    std::printf("%-20s %5s %9s %8s %6s | %9s %10s %8s | %9s %10s %8s\n", "family", "width", "nodes",
                "Mand/s", "B/node", "ts.vars", "ts.clauses", "ts.ms", "ls.vars", "ls.clauses",
                "ls.ms");
    for (const Family& f : families) {
        for (int w : {8, 9, 10, 12, 16, 32, 64}) {
            if (f.name.find("div") != std::string::npos && w > 32) continue;
            if (!f.miter && w % 8 != 0) continue;  // odd widths only for the miters
            AigManager m;
            Builder b{m};
            double cold_ms = 0;
            auto t0 = std::chrono::steady_clock::now();
            const unsigned long root = f.build(b, w);
            const double build_s = seconds_since(t0);
            // Memory: a pooled chain node (next pointer and the node) per node, a bucket
            // pointer per bucket.
            const double bytes = (m.num_nodes() * (sizeof(void*) + sizeof(AigManager::Aig_)) +
                                  m.store().bucket_count() * sizeof(void*)) /
                                 static_cast<double>(m.num_nodes());
            DimacsSink sinks[2];
            double ms[2];
            // The cut-based conversion runs twice with fresh labels: the first run pays the
            // SOP decoding and the first touch of the manager's cut store, the second is timed.
            {
                DimacsSink cold;
                tarn::bv::AigLabelMap labels;
                tarn::bv::AigClauseSink s(nullptr, &cold, &labels, nullptr);
                t0 = std::chrono::steady_clock::now();
                m.aig2cnf_ls(root, s);
                cold_ms = 1000 * seconds_since(t0);
            }
            for (int mode = 0; mode < 2; ++mode) {
                tarn::bv::AigLabelMap labels;
                tarn::bv::AigClauseSink s(nullptr, &sinks[mode], &labels, nullptr);
                t0 = std::chrono::steady_clock::now();
                if (mode == 0) {
                    m.aig2cnf_tseitin(root, s);
                } else {
                    m.aig2cnf_ls(root, s);
                }
                ms[mode] = 1000 * seconds_since(t0);
                sinks[mode].current_clause.assign(1, s.result);  // assert the output
                sinks[mode].add_clause();
            }
            std::printf("%-20s %5d %9llu %8.2f %6.1f | %9d %10llu %8.2f | %9d %10llu %8.2f %8.2f\n",
                        f.name.c_str(), w, static_cast<unsigned long long>(m.num_nodes()),
                        b.calls / build_s / 1e6, bytes, sinks[0].vars,
                        static_cast<unsigned long long>(sinks[0].clauses), ms[0], sinks[1].vars,
                        static_cast<unsigned long long>(sinks[1].clauses), ms[1], cold_ms);
            if (!outdir.empty() && f.miter) {
                for (int mode = 0; mode < 2; ++mode)
                    write_dimacs(outdir + "/" + f.name + "_" + std::to_string(w) +
                                     (mode == 0 ? "_tseitin" : "_cuts") + ".cnf",
                                 sinks[mode]);
            }
        }
    }
    return 0;
}
