// Shared set-up of the array tests: integer arrays a, b, c over integer constants i, j, k and
// x, y, an EUF theory solver and the array front over its e-graph, and an evaluator that checks
// a lemma clause in every model of a small finite universe.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "terms/termmanager.h"
#include "theories/arr/arrsolver.h"
#include "theories/arr/arrsolverinterface.h"
#include "theories/euf/eufsolverinterface.h"

namespace tarn {
namespace arrtest {

using L = TheoryLit;

struct ArrFixture {
    TermManager tm;
    Configuration cfg;
    Type const* A;
    Term_ const *a, *b, *c, *i, *j, *k, *x, *y;
    std::unique_ptr<EufSolverInterface> euf;
    std::unique_ptr<ArrSolverInterface> arr;

    ArrFixture() {
        A = tm.get_array_type(tm.get_int_type(), tm.get_int_type());
        a = konst("a", A);
        b = konst("b", A);
        c = konst("c", A);
        i = konst("i");
        j = konst("j");
        k = konst("k");
        x = konst("x");
        y = konst("y");
    }
    Term_ const* konst(const std::string& name, Type const* t = nullptr) {
        return tm.make_constant(tm.make_symbol(name, t ? t : tm.get_int_type()));
    }
    Term_ const* num(int v) { return tm.make_number(v); }
    Term_ const* eq(Term_ const* s, Term_ const* t) { return tm.make_equal(s, t); }
    Term_ const* sel(Term_ const* s, Term_ const* t) { return arr::make_read(&tm, s, t, false); }
    Term_ const* sto(Term_ const* s, Term_ const* t, Term_ const* v) {
        return tm.make_array_write(s, t, v);
    }
    Term_ const* kon(Term_ const* v) { return tm.make_array_const(A, v); }

    void build(int mode = 0) {
        cfg.theory.arr.mode = mode;
        euf = std::make_unique<EufSolverInterface>(&cfg.theory.euf, &tm);
        arr = std::make_unique<ArrSolverInterface>(&cfg.theory.arr, &tm, euf.get());
    }
    // Tells the atom to both solvers and asserts it with the given value; false on a conflict.
    bool assume_lit(Term_ const* atom, bool value = true) {
        euf->tell_atom(atom);
        arr->tell_atom(atom);
        euf->assume(L(atom, !value));
        return euf->check(false);
    }
    void assert_lit(Term_ const* atom, bool value = true) { ASSERT_TRUE(assume_lit(atom, value)); }
    std::vector<std::vector<L>> take_lemmas() {
        std::vector<std::vector<L>> out;
        while (arr->has_lemmas()) {
            out.emplace_back();
            arr->get_lemma(out.back());
        }
        return out;
    }
    // One final check after an abstract model; the lemmas it queued.
    std::vector<std::vector<L>> final_check() {
        arr->build_abstract_model();
        arr->check(false);
        return take_lemmas();
    }
};

// Evaluates integer-array formulas in the models where the integer constants range over
// 0..3, every array holds 0 or 1 at 0..3 and one more value at every other index, and the
// elements range over 0..1. Index constants whose names begin with "." are existential
// (the fresh index of an extensionality lemma): some value, also "elsewhere" (4), must work.
class SmallModels {
  public:
    using Arr = std::array<int, 5>;  // values at 0, 1, 2, 3 and at every other index
    struct Val {
        int n = 0;
        Arr arr{};
        bool is_arr = false;
    };

    explicit SmallModels(TermManager& tm) : tm(tm) {}

    // True when the clause holds in every model.
    bool valid(const std::vector<L>& clause) {
        std::vector<Term_ const*> ints, arrays, fresh;
        for (L l : clause) collect(l.atom(), ints, arrays, fresh);
        return all(ints, arrays, fresh, clause, 0, 0);
    }

  private:
    void collect(Term_ const* t, std::vector<Term_ const*>& ints,
                 std::vector<Term_ const*>& arrays, std::vector<Term_ const*>& fresh) {
        std::vector<Term_ const*> stack{t};
        while (!stack.empty()) {
            Term_ const* u = stack.back();
            stack.pop_back();
            for (Term_ const* ch : *u) stack.push_back(ch);
            Symbol const* s = u->get_symbol();
            if (!tm.is_constant(s) || tm.is_number(s) || u == tm.make_true() ||
                u == tm.make_false()) {
                continue;
            }
            auto& v = tm.is_array_type(s->get_output_type())
                          ? arrays
                          : (s->get_name()[0] == '.' ? fresh : ints);
            if (std::find(v.begin(), v.end(), u) == v.end()) v.push_back(u);
        }
    }
    bool all(const std::vector<Term_ const*>& ints, const std::vector<Term_ const*>& arrays,
             const std::vector<Term_ const*>& fresh, const std::vector<L>& clause,
             std::size_t ni, std::size_t na) {
        if (ni < ints.size()) {
            for (int v = 0; v < 4; ++v) {
                env[ints[ni]].n = v;
                if (!all(ints, arrays, fresh, clause, ni + 1, na)) return false;
            }
            return true;
        }
        if (na < arrays.size()) {
            for (int bits = 0; bits < 32; ++bits) {
                Val& v = env[arrays[na]];
                v.is_arr = true;
                for (int p = 0; p < 5; ++p) v.arr[p] = (bits >> p) & 1;
                if (!all(ints, arrays, fresh, clause, ni, na + 1)) return false;
            }
            return true;
        }
        return some(fresh, clause, 0);
    }
    bool some(const std::vector<Term_ const*>& fresh, const std::vector<L>& clause,
              std::size_t n) {
        if (n < fresh.size()) {
            for (int v = 0; v < 5; ++v) {
                env[fresh[n]].n = v;
                if (some(fresh, clause, n + 1)) return true;
            }
            return false;
        }
        for (L l : clause) {
            if (eval(l.atom()).n != (l.negated() ? 1 : 0)) return true;
        }
        return false;
    }
    static int pos(int index) { return index >= 0 && index < 4 ? index : 4; }
    Val eval(Term_ const* t) {
        Symbol const* s = t->get_symbol();
        Val r;
        QNumber q;
        if (t == tm.make_true()) {
            r.n = 1;
        } else if (t == tm.make_false()) {
            r.n = 0;
        } else if (tm.is_number(s, &q)) {
            r.n = 4;
            for (int v = 0; v < 4; ++v) {
                if (q == QNumber(v)) r.n = v;
            }
        } else if (tm.is_constant(s)) {
            r = env[t];
        } else if (tm.is_equality(s)) {
            Val p = eval(t->get_child(0)), w = eval(t->get_child(1));
            r.n = p.is_arr ? p.arr == w.arr : p.n == w.n;
        } else if (tm.is_array_read(s)) {
            r.n = eval(t->get_child(0)).arr[pos(eval(t->get_child(1)).n)];
        } else if (tm.is_array_write(s)) {
            r = eval(t->get_child(0));
            r.arr[pos(eval(t->get_child(1)).n)] = eval(t->get_child(2)).n;
        } else if (tm.is_array_const(s)) {
            r.is_arr = true;
            r.arr.fill(eval(t->get_child(0)).n);
        } else {
            ADD_FAILURE() << "cannot evaluate " << t->to_str();
        }
        return r;
    }

    TermManager& tm;
    std::map<Term_ const*, Val> env;
};

}  // namespace arrtest
}  // namespace tarn
