// Truth-table oracle of the interpolation tests: Boolean formulas over up to 12 Boolean
// constants evaluated bit-parallel over all 4096 assignments, and the checks every interpolant
// must pass: A implies I, I and B are unsatisfiable, I names only atoms of both sides.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "terms/termmanager.h"

namespace tarn {
namespace itptest {

constexpr int kAtoms = 12;
constexpr std::size_t kWords = (std::size_t{1} << kAtoms) / 64;
using Table = std::vector<std::uint64_t>;

inline Table constant_table(bool v) { return Table(kWords, v ? ~std::uint64_t{0} : 0); }

// The table of atom i: true in the assignments whose bit i is set.
inline Table atom_table(int i) {
    Table t(kWords, 0);
    for (std::size_t a = 0; a < (std::size_t{1} << kAtoms); ++a) {
        if ((a >> i) & 1) t[a / 64] |= std::uint64_t{1} << (a % 64);
    }
    return t;
}

inline bool is_zero(const Table& t) {
    for (std::uint64_t w : t) {
        if (w) return false;
    }
    return true;
}

inline Table both(const Table& a, const Table& b) {
    Table r(kWords);
    for (std::size_t i = 0; i < kWords; ++i) r[i] = a[i] & b[i];
    return r;
}

inline Table negation(const Table& a) {
    Table r(kWords);
    for (std::size_t i = 0; i < kWords; ++i) r[i] = ~a[i];
    return r;
}

// Evaluates Boolean formulas over the given atoms (index = position); anything else throws.
class Evaluator {
  public:
    Evaluator(TermManager& tm, const std::vector<Term_ const*>& atoms) : tm(tm) {
        for (std::size_t i = 0; i < atoms.size(); ++i) tables[atoms[i]] = atom_table(int(i));
        tables[tm.make_true()] = constant_table(true);
        tables[tm.make_false()] = constant_table(false);
    }

    const Table& operator()(Term_ const* f) {
        std::vector<std::pair<Term_ const*, bool>> stack{{f, false}};
        while (!stack.empty()) {
            auto [t, expanded] = stack.back();
            stack.pop_back();
            if (tables.count(t)) continue;
            Symbol const* s = t->get_symbol();
            const bool conn = s == tm.get_and_symbol() || s == tm.get_or_symbol() ||
                              s == tm.get_not_symbol() || s == tm.get_iff_symbol();
            if (!conn) throw std::runtime_error("not a Boolean formula: " + t->to_str());
            if (!expanded) {
                stack.push_back({t, true});
                for (Term_ const* c : *t) stack.push_back({c, false});
                continue;
            }
            Table r = tables.at(t->get_child(0));
            for (std::size_t k = 1; k < t->get_arity(); ++k) {
                const Table& c = tables.at(t->get_child(k));
                for (std::size_t i = 0; i < kWords; ++i) {
                    if (s == tm.get_and_symbol()) r[i] &= c[i];
                    if (s == tm.get_or_symbol()) r[i] |= c[i];
                    if (s == tm.get_iff_symbol()) r[i] = ~(r[i] ^ c[i]);
                }
            }
            if (s == tm.get_not_symbol()) r = negation(r);
            tables[t] = r;
        }
        return tables.at(f);
    }

  private:
    TermManager& tm;
    std::unordered_map<Term_ const*, Table> tables;
};

// The atoms (leaves other than true and false) of a Boolean formula.
inline std::unordered_set<Term_ const*> leaves(TermManager& tm, Term_ const* f) {
    std::unordered_set<Term_ const*> out, seen;
    std::vector<Term_ const*> stack{f};
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        stack.pop_back();
        if (!seen.insert(t).second) continue;
        Symbol const* s = t->get_symbol();
        if (s == tm.get_and_symbol() || s == tm.get_or_symbol() || s == tm.get_not_symbol() ||
            s == tm.get_iff_symbol()) {
            for (Term_ const* c : *t) stack.push_back(c);
        } else if (t != tm.make_true() && t != tm.make_false()) {
            out.insert(t);
        }
    }
    return out;
}

// Empty when `itp` is an interpolant of the conjunctions of `a` and `b`, else what is wrong.
inline std::string check_interpolant(TermManager& tm, Evaluator& eval,
                                     const std::vector<Term_ const*>& a,
                                     const std::vector<Term_ const*>& b, Term_ const* itp) {
    Table ta = constant_table(true), tb = constant_table(true);
    std::unordered_set<Term_ const*> atoms_a, atoms_b;
    for (Term_ const* f : a) {
        ta = both(ta, eval(f));
        for (Term_ const* x : leaves(tm, f)) atoms_a.insert(x);
    }
    for (Term_ const* f : b) {
        tb = both(tb, eval(f));
        for (Term_ const* x : leaves(tm, f)) atoms_b.insert(x);
    }
    const Table& ti = eval(itp);
    if (!is_zero(both(ta, negation(ti)))) return "A does not imply the interpolant";
    if (!is_zero(both(ti, tb))) return "the interpolant and B are satisfiable";
    for (Term_ const* x : leaves(tm, itp)) {
        if (!atoms_a.count(x) || !atoms_b.count(x)) {
            return "the interpolant names " + x->to_str() + ", not shared";
        }
    }
    return "";
}

}  // namespace itptest
}  // namespace tarn
