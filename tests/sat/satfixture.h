// Shared helpers of the SAT engine tests: CNF instances, brute force, model checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "config/configuration.h"
#include "sat/dpllsolver.h"

namespace tarn {
namespace sattest {

using dpll::Lit;
using dpll::mk_lit;
typedef std::vector<std::vector<Lit>> Cnf;

inline Cnf random_ksat(int vars, int clauses, int k, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Cnf cnf;
    for (int i = 0; i < clauses; ++i) {
        std::vector<Lit> c;
        while (static_cast<int>(c.size()) < k) {
            int v = static_cast<int>(rng() % vars);
            bool dup = false;
            for (Lit l : c) dup = dup || dpll::var(l) == v;
            if (!dup) c.push_back(mk_lit(v, rng() & 1));
        }
        cnf.push_back(c);
    }
    return cnf;
}

// Pigeons into holes: unsatisfiable when pigeons > holes.
inline Cnf pigeonhole(int pigeons, int holes) {
    auto x = [holes](int p, int h) { return mk_lit(p * holes + h); };
    Cnf cnf;
    for (int p = 0; p < pigeons; ++p) {
        std::vector<Lit> c;
        for (int h = 0; h < holes; ++h) c.push_back(x(p, h));
        cnf.push_back(c);
    }
    for (int h = 0; h < holes; ++h) {
        for (int p = 0; p < pigeons; ++p) {
            for (int q = p + 1; q < pigeons; ++q) {
                cnf.push_back({dpll::neg(x(p, h)), dpll::neg(x(q, h))});
            }
        }
    }
    return cnf;
}

inline bool satisfied_by(const Cnf& cnf, const std::vector<bool>& a) {
    for (const auto& c : cnf) {
        bool ok = false;
        for (Lit l : c) ok = ok || a[dpll::var(l)] != dpll::sign(l);
        if (!ok) return false;
    }
    return true;
}

// Satisfiability by enumeration (vars <= 20), optionally with literals forced true.
inline bool brute_force(const Cnf& cnf, int vars, const std::vector<Lit>& forced = {}) {
    std::vector<bool> a(vars);
    for (std::uint32_t m = 0; m < (1u << vars); ++m) {
        for (int v = 0; v < vars; ++v) a[v] = (m >> v) & 1;
        bool ok = true;
        for (Lit l : forced) ok = ok && a[dpll::var(l)] != dpll::sign(l);
        if (ok && satisfied_by(cnf, a)) return true;
    }
    return false;
}

// The projections onto `important` of the models of cnf, by enumeration (vars <= 20).
inline std::set<std::vector<int>> projections(const Cnf& cnf, int vars,
                                              const std::vector<int>& important) {
    std::set<std::vector<int>> out;
    std::vector<bool> a(vars);
    for (std::uint32_t m = 0; m < (1u << vars); ++m) {
        for (int v = 0; v < vars; ++v) a[v] = (m >> v) & 1;
        if (!satisfied_by(cnf, a)) continue;
        std::vector<int> p;
        for (int v : important) p.push_back(a[v]);
        out.insert(p);
    }
    return out;
}

// With `tell_ghost` the clauses are shown to the engine's ghost filter, as the clause sink does.
inline void add_all(DpllSolver& s, const Cnf& cnf, bool tell_ghost = false) {
    for (const auto& c : cnf) {
        std::vector<Lit> tmp = c;
        s.add_clause_inplace(tmp, false, tell_ghost);
    }
}

inline void new_vars(DpllSolver& s, int n) {
    for (int i = 0; i < n; ++i) s.new_var();
}

// Whether the engine's last model satisfies the clauses (on their variables).
inline bool model_satisfies(const DpllSolver& s, const Cnf& cnf) {
    for (const auto& c : cnf) {
        bool ok = false;
        for (Lit l : c) ok = ok || (s.get_model_value(dpll::var(l)) ^ dpll::sign(l)) == l_True;
        if (!ok) return false;
    }
    return true;
}

// Whether the engine's last model, with its undefined values chosen freely, can satisfy the
// clauses (vars <= 20).
inline bool model_completes(const DpllSolver& s, const Cnf& cnf, int vars) {
    std::vector<Lit> fixed;
    for (int v = 0; v < vars; ++v) {
        const lbool x = s.get_model_value(v);
        if (!x.is_undef()) fixed.push_back(mk_lit(v, x == l_False));
    }
    return brute_force(cnf, vars, fixed);
}

}  // namespace sattest
}  // namespace tarn
