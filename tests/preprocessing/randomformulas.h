// Random Boolean formulas over a fixed list of atoms, with shared sub-formulas, and their
// truth value under an assignment of the atoms (bit i for atom i). Used by the property tests
// of the CNF conversion and of the search with theories.
#pragma once

#include <random>
#include <vector>

#include "terms/termmanager.h"

namespace tarn {

struct RandomFormulas {
    TermManager& tm;
    std::vector<Term_ const*> atoms;
    std::mt19937 rng;
    std::vector<Term_ const*> pool;  // sub-formulas to reuse, so formulas share structure

    RandomFormulas(TermManager& tm, std::vector<Term_ const*> atoms, unsigned seed)
        : tm(tm), atoms(std::move(atoms)), rng(seed) {}

    Term_ const* make(int depth) {
        if (!pool.empty() && rng() % 5 == 0) return pool[rng() % pool.size()];
        if (depth == 0 || rng() % 4 == 0) return atoms[rng() % atoms.size()];
        Term_ const* t;
        switch (rng() % 5) {
            case 0:
                t = tm.make_not(make(depth - 1));
                break;
            case 1:
                t = tm.make_iff(make(depth - 1), make(depth - 1));
                break;
            case 2:
                t = tm.make_or(make(depth - 1), make(depth - 1));
                break;
            default:
                t = tm.make_and(make(depth - 1), make(depth - 1));
        }
        pool.push_back(t);
        return t;
    }

    bool eval(Term_ const* f, unsigned assignment) const {
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            if (f == atoms[i]) return assignment >> i & 1;
        }
        Symbol const* s = f->get_symbol();
        if (s == tm.get_not_symbol()) return !eval(f->get_child(0), assignment);
        const bool l = eval(f->get_child(0), assignment);
        const bool r = eval(f->get_child(1), assignment);
        if (s == tm.get_and_symbol()) return l && r;
        if (s == tm.get_or_symbol()) return l || r;
        return l == r;
    }
};

}  // namespace tarn
