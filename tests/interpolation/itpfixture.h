// Fixture of the interpolation unit tests: the EUF vocabulary, Boolean constants b0..b7, a SAT
// engine over the term manager and an atom classifier over the engine. Clause blocks made
// here are released at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/configuration.h"
#include "interpolation/classifier.h"
#include "sat/dpllclause.h"
#include "sat/dpllsolver.h"
#include "theories/euf/euf_terms.h"

namespace tarn {
namespace itptest {

template <class Set, class T>
bool contains(const Set& s, const T& x) {
    return s.find(x) != s.end();
}

struct ItpFixture : ::testing::Test {
    euftest::Vocabulary v;
    TermManager& tm = v.tm;
    Configuration cfg;
    std::vector<Term_ const*> b;
    DpllSolver engine{&cfg.dpll, &tm};
    itp::AtomClassifier cls;
    std::vector<dpll::Clause*> made;

    ItpFixture() {
        for (int i = 0; i < 8; ++i) {
            b.push_back(
                tm.make_constant(tm.make_symbol("b" + std::to_string(i), tm.get_bool_type())));
        }
        cls.dpll_solver = &engine;
    }
    ~ItpFixture() override {
        for (dpll::Clause* c : made) c->release();
    }

    // The engine variable of t, made on first use.
    int var(Term_ const* t) {
        int x;
        engine.make_proxy(t, &x);
        return x;
    }
    dpll::Lit lit(Term_ const* t, bool negated = false) { return dpll::mk_lit(var(t), negated); }
    // A stand-alone clause block (one reference, the fixture's).
    dpll::Clause* clause(const std::vector<dpll::Lit>& lits) {
        dpll::Clause* c =
            dpll::Clause_new(false, static_cast<int>(made.size()) + 1, lits, false, false);
        made.push_back(c);
        return c;
    }
};

}  // namespace itptest
}  // namespace tarn
