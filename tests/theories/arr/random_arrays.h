// Random formulas over arrays of two-valued enumerated sorts (or (_ BitVec 1)): three arrays
// a, b, c, two indices i, j and an element x, with stores, reads, constant arrays and
// if-then-else, and a brute-force oracle over every array function of those sorts.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "api/environment.h"
#include "terms/signature.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"

namespace tarn {
namespace arrtest {

// Builds random formulas from a seeded engine and evaluates them itself. One recursive eval serves
// both the brute-force search and the model check; each fills env with the values of the constants
// first. Every value is a small int: 0 or 1 for truth values, indices and elements, and a two-bit
// mask for an array.
class RandomArrays {
  public:
    RandomArrays(TermManager& tm, unsigned seed, bool bv = false) : tm(tm), rng(seed) {
        if (bv) {
            // Index and element share one sort here, so the same numerals serve as both value
            // lists.
            I = E = tm.get_bv_type(1);
            for (int v : {0, 1}) ivals.push_back(tm.make_bv_number(v, 1));
            evals = ivals;
        } else {
            // The enumerated types are made first because the loops below look up their value
            // symbols by name in the signature.
            I = tm.get_enum_type("I", {"i0", "i1"});
            E = tm.get_enum_type("E", {"e0", "e1"});
            for (const char* n : {"i0", "i1"})
                ivals.push_back(tm.make_constant(tm.get_signature()->get_symbol(n)));
            for (const char* n : {"e0", "e1"})
                evals.push_back(tm.make_constant(tm.get_signature()->get_symbol(n)));
        }
        A = tm.get_array_type(I, E);
        for (const char* n : {"a", "b", "c"}) arrays.push_back(konst(n, A));
        for (const char* n : {"i", "j"}) idx.push_back(konst(n, I));
        elem = konst("x", E);
    }

    // With depth left, draws 0 to 3 split evenly into and and or, 4 and 5 negate an atom, and 6 to
    // 9 give a plain one. At depth 0 the draws 0 to 5 all negate. Atoms get depth 2 whatever the
    // formula depth is.
    Term_ const* formula(int depth) {
        unsigned r = pick(10);
        if (depth > 0 && r < 2) return tm.make_and(formula(depth - 1), formula(depth - 1));
        if (depth > 0 && r < 4) return tm.make_or(formula(depth - 1), formula(depth - 1));
        if (r < 6) return tm.make_not(atom(2));
        return atom(2);
    }

    // Whether the formulas hold under the values the context's model gives the constants
    // that occur in them; `why` receives those values when they do not.
    bool model_satisfies(Environment& context, const std::vector<Term_ const*>& fs,
                         std::string& why) {
        std::map<Term_ const*, bool> seen;
        std::vector<Term_ const*> stack(fs.begin(), fs.end());
        while (!stack.empty()) {
            Term_ const* t = stack.back();
            stack.pop_back();
            if (seen[t]) continue;
            seen[t] = true;
            for (Term_ const* c : *t) stack.push_back(c);
        }
        std::vector<Term_ const*> consts(arrays);
        consts.insert(consts.end(), idx.begin(), idx.end());
        consts.push_back(elem);
        std::map<Term_ const*, int> m;
        for (Term_ const* t : consts) {
            if (!seen[t]) continue;
            Term_ const* v = context.get_model_value(t);
            // The text is appended before the verdict is known, so it grows on success too.
            why += " " + t->to_str() + "=" + v->to_str();
            // The value is evaluated with an empty env, so it has to be built from sort values
            // alone; an ordinary constant inside it would make env.at throw. The results gather in
            // m because env is wiped for each constant.
            env.clear();
            m[t] = eval(v);
        }
        env = m;
        for (Term_ const* f : fs) {
            if (!seen[elem]) env[elem] = 0;
            // insert keeps a value taken from the model and gives 0 only to constants that do not
            // occur in the formulas.
            for (Term_ const* t : arrays) env.insert({t, 0});
            for (Term_ const* t : idx) env.insert({t, 0});
            if (eval(f) != 1) return false;
        }
        return true;
    }

    // Brute force: 1 satisfiable, 0 not.
    int brute_force(const std::vector<Term_ const*>& fs) {
        // Arrays are 2-bit numbers (bit p: the element at index p).
        for (int m = 0; m < 64 * 8; ++m) {
            env.clear();
            // The nine bits of m hold a, b and c in two bits each, then i, j and x. For example, m
            // = 198 gives a = 2, b = 1, c = 0, i = 1, j = 1, x = 0.
            for (int n = 0; n < 3; ++n) env[arrays[n]] = (m >> (2 * n)) & 3;
            env[idx[0]] = (m >> 6) & 1;
            env[idx[1]] = (m >> 7) & 1;
            env[elem] = (m >> 8) & 1;
            bool all = true;
            for (Term_ const* f : fs) all = all && eval(f) == 1;
            if (all) return 1;
        }
        return 0;
    }

    // The enumerated values (or bit-vector numerals) of the index and element sorts.
    const std::vector<Term_ const*>& index_values() const { return ivals; }
    const std::vector<Term_ const*>& element_values() const { return evals; }

  private:
    unsigned pick(unsigned n) { return rng() % n; }
    Term_ const* konst(const char* n, Type const* t) {
        return tm.make_constant(tm.make_symbol(n, t));
    }
    Term_ const* index() { return pick(4) == 0 ? ivals[pick(2)] : idx[pick(2)]; }
    // A read is possible even at depth 0; the recursion still ends, since array(0) is a bare
    // constant.
    Term_ const* element(int depth) {
        unsigned r = pick(6);
        if (r < 3) return tm.make_array_read(array(depth), index());
        if (r < 4) return evals[pick(2)];
        return elem;
    }
    Term_ const* array(int depth) {
        // Depth 0 forces 9, which falls through to a plain array constant. Otherwise 0 to 2 give a
        // store, 3 an if-then-else, 4 a constant array, and the other half of the draws a plain
        // one.
        unsigned r = depth > 0 ? pick(10) : 9;
        if (r < 3) return tm.make_array_write(array(depth - 1), index(), element(depth - 1));
        if (r < 4) return tm.make_term_ite(atom(depth - 1), array(depth - 1), array(depth - 1));
        if (r < 5) return tm.make_array_const(A, pick(2) ? evals[pick(2)] : elem);
        return arrays[pick(3)];
    }
    // Half of the draws compare whole arrays, so extensional equality is exercised often.
    Term_ const* atom(int depth) {
        unsigned r = pick(6);
        if (r < 3) return tm.make_equal(array(depth), array(depth));
        if (r < 4) return tm.make_equal(index(), index());
        return tm.make_equal(element(depth), element(depth));
    }

    int eval(Term_ const* t) {
        Symbol const* s = t->get_symbol();
        // Sort values are matched before is_constant, because the enumerated ones are constants as
        // well and have no entry in env.
        for (int v = 0; v < 2; ++v) {
            if (t == ivals[v] || t == evals[v]) return v;
        }
        if (t == tm.make_true()) return 1;
        if (t == tm.make_false()) return 0;
        if (tm.is_constant(s)) return env.at(t);
        if (tm.is_array_read(s)) return (eval(t->get_child(0)) >> eval(t->get_child(1))) & 1;
        if (tm.is_array_write(s)) {
            int a = eval(t->get_child(0)), p = eval(t->get_child(1));
            // Clears bit p and then puts the new element there: storing 0 at index 1 of the array
            // 3 gives 3 & ~2 = 1.
            return (a & ~(1 << p)) | (eval(t->get_child(2)) << p);
        }
        // Both bits are set for element 1, so either index reads 1.
        if (tm.is_array_const(s)) return eval(t->get_child(0)) ? 3 : 0;
        if (tm.is_term_ite(s))
            return eval(t->get_child(0)) ? eval(t->get_child(1)) : eval(t->get_child(2));
        // Equal masks mean equal elements at both indices, so this one comparison also decides
        // array equality.
        if (tm.is_equality(s)) return eval(t->get_child(0)) == eval(t->get_child(1));
        switch (tm.get_tag(s)) {
            case SymbolTag::NOT:
                return !eval(t->get_child(0));
            case SymbolTag::AND:
            case SymbolTag::OR: {
                bool is_and = tm.get_tag(s) == SymbolTag::AND;
                for (Term_ const* c : *t) {
                    // The first child that differs from the neutral value decides: a 0 makes the
                    // conjunction 0, a 1 makes the disjunction 1. This relies on truth values
                    // being exactly 0 or 1.
                    if (eval(c) != is_and) return !is_and;
                }
                return is_and;
            }
            default:
                // The failure is not fatal, so the test is marked failed and evaluation goes on
                // with 0.
                ADD_FAILURE() << "cannot evaluate " << t->to_str();
                return 0;
        }
    }

    // Held by reference, so the manager has to outlive the generator.
    TermManager& tm;
    std::mt19937 rng;
    Type const *I, *E, *A;
    // In ivals and evals the position of a term is its value in eval, so their order matters.
    std::vector<Term_ const*> ivals, evals, arrays, idx;
    Term_ const* elem;
    std::map<Term_ const*, int> env;
};

}  // namespace arrtest
}  // namespace tarn
