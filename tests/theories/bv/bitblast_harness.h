// Test harness of the bit-blasters: sinks that feed the SAT engine or write DIMACS text, and
// (with the AIG manager) a bit-parallel simulator and a seeded random-graph builder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/configuration.h"
#include "sat/dpllsolver.h"
#include "theories/bv/aig.h"
#include "theories/bv/clausesink.h"

namespace tarn {
namespace bvtest {

using bv::BvLit;

// A sink over a DpllSolver it owns (or one handed in). With proxies on, `get_proxy` goes
// through the engine's `make_proxy`; otherwise it answers false. Every clause is recorded as
// given, before the sink's simplification.
class EngineSink : public bv::ClauseSink {
  public:
    explicit EngineSink(bool proxies = false)
        : own(new DpllSolver(&conf.dpll, nullptr)), engine(own.get()), proxies(proxies) {}
    EngineSink(DpllSolver* engine, bool proxies) : engine(engine), proxies(proxies) {}

    BvLit new_atom() override {
        ++atoms;
        return bv::from_var(engine->new_var());
    }
    bool get_proxy(Term_ const* t, BvLit* out) override {
        if (!proxies) return false;
        int v = 0;
        engine->make_proxy(t, &v);
        *out = bv::from_var(v);
        return true;
    }
    void add_clause() override {
        recorded.push_back(current_clause);
        if (bv::clause_to_dpll(current_clause, buf)) {
            ++passed;
            engine->add_clause_inplace(buf, false, true);
        }
        current_clause.clear();
    }

    // Solves under the given bit literals (each |l| >= 2) taken as true.
    bool solve(const std::vector<BvLit>& assumptions) {
        std::vector<dpll::Lit> a;
        for (BvLit l : assumptions) a.push_back(bv::to_dpll_lit(l));
        return engine->solve(a);
    }
    // Value of a literal in the last model (constants included).
    bool value(BvLit l) const {
        if (l == bv::l_true) return true;
        if (l == bv::l_false) return false;
        const lbool v = engine->get_model_value(std::abs(l) - 2);
        return (v == l_True) == (l > 0);
    }

    DpllSolver& solver() { return *engine; }

    Configuration conf;
    std::unique_ptr<DpllSolver> own;
    DpllSolver* engine;
    bool proxies;
    std::vector<std::vector<BvLit>> recorded;
    std::uint64_t atoms = 0;
    std::uint64_t passed = 0;

  private:
    std::vector<dpll::Lit> buf;
};

// A sink writing DIMACS: `name` records a word so that an external solver's model can be read
// back through the comment lines "c NAME l1 l2 ..." (DIMACS literals, least significant bit
// first; a constant bit gets a fresh variable fixed by a unit clause).
class DimacsSink : public bv::ClauseSink {
  public:
    BvLit new_atom() override { return bv::from_var(vars++); }
    bool get_proxy(Term_ const*, BvLit*) override { return false; }
    void add_clause() override {
        std::ostringstream line;
        bool sat = false;
        for (BvLit l : current_clause) {
            if (l == bv::l_true) sat = true;
            if (l == bv::l_true || l == bv::l_false) continue;
            line << dimacs(l) << ' ';
        }
        current_clause.clear();
        if (sat) return;
        line << "0\n";
        clauses.push_back(line.str());
    }

    // The DIMACS literal of a non-constant bit literal.
    static long dimacs(BvLit l) { return l > 0 ? l - 1 : l + 1; }

    // Names a word of literals; constant bits are given a fresh variable fixed by a unit.
    void name(const std::string& n, const std::vector<BvLit>& word) {
        std::ostringstream c;
        c << "c " << n;
        for (BvLit l : word) {
            if (l == bv::l_true || l == bv::l_false) {
                const BvLit v = new_atom();
                current_clause.assign(1, l == bv::l_true ? v : -v);
                add_clause();
                l = v;
            }
            c << ' ' << dimacs(l);
        }
        comments.push_back(c.str());
    }

    void write(std::ostream& out) const {
        for (const auto& c : comments) out << c << '\n';
        out << "p cnf " << vars << ' ' << clauses.size() << '\n';
        for (const auto& c : clauses) out << c;
    }

    int vars = 0;
    std::vector<std::string> comments;
    std::vector<std::string> clauses;
};

// Evaluates cones 64 assignments at a time: nodes in id order (children first).
class AigSimulator {
  public:
    // input(v) gives the 64 values of variable v, one per bit.
    void run(const std::vector<unsigned long>& roots,
             const std::function<std::uint64_t(int)>& input) {
        values.clear();
        std::vector<const AigManager::Aig_*> cone, stack;
        for (unsigned long r : roots) stack.push_back(AigManager::node(r));
        std::unordered_map<const AigManager::Aig_*, bool> seen;
        while (!stack.empty()) {
            const AigManager::Aig_* n = stack.back();
            stack.pop_back();
            if (!seen.emplace(n, true).second) continue;
            cone.push_back(n);
            if (AigManager::is_and(n)) {
                stack.push_back(AigManager::node(n->left));
                stack.push_back(AigManager::node(n->right));
            }
        }
        std::sort(
            cone.begin(), cone.end(),
            [](const AigManager::Aig_* a, const AigManager::Aig_* b) { return a->id < b->id; });
        for (const AigManager::Aig_* n : cone) {
            std::uint64_t v;
            if (AigManager::is_and(n)) {
                v = value(n->left) & value(n->right);
            } else if (n->left == 0) {
                v = ~0ULL;
            } else {
                v = input(AigManager::var_index(n));
            }
            values[n] = v;
        }
    }
    std::uint64_t value(unsigned long e) const {
        const std::uint64_t v = values.at(AigManager::node(e));
        return AigManager::is_neg(e) ? ~v : v;
    }

  private:
    std::unordered_map<const AigManager::Aig_*, std::uint64_t> values;
};

// The 64 values of variable v (numbered from 1) in pass `pass` of an exhaustive run over
// `vars` variables: assignment number pass * 64 + bit gives v the bit v - 1 of that number.
inline std::uint64_t exhaustive_input(int v, std::uint64_t pass) {
    std::uint64_t w = 0;
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t a = pass * 64 + bit;
        if ((a >> (v - 1)) & 1) w |= 1ULL << bit;
    }
    return w;
}

// Random graphs over variables 1..vars: each new AND takes two edges of the pool (recent ones
// more often, so that graphs get deep and shared), each complemented at random.
struct RandomAig {
    RandomAig(AigManager& m, int vars, std::uint32_t seed) : m(m), rng(seed) {
        for (int v = 1; v <= vars; ++v) pool.push_back(m.aig_var(v));
    }
    unsigned long pick() {
        const std::size_t n = pool.size();
        std::size_t i = rng() % n;
        if (rng() % 2) i = n - 1 - std::min<std::size_t>(rng() % 8, n - 1);
        return pool[i] ^ (rng() % 2);
    }
    // Adds `ands` gates; simplified ANDs unless raw.
    void grow(int ands, bool raw = false) {
        for (int i = 0; i < ands; ++i) {
            const unsigned long a = pick(), b = pick();
            const unsigned long r = raw ? m.aig_nosimpl_and(a, b) : m.aig_and(a, b);
            if (AigManager::node(r) != AigManager::node(m.aig_true())) pool.push_back(r);
        }
    }
    AigManager& m;
    std::mt19937 rng;
    std::vector<unsigned long> pool;
};

}  // namespace bvtest
}  // namespace tarn
