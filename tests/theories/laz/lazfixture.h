// Base fixture of the integer layer's tests: an LA theory solver built from `cfg` (a derived
// SetUp sets options first), integer constants x, y, z, and the term helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "config/configuration.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"

namespace tarn {

struct LazTestBase : ::testing::Test {
    Configuration cfg;
    TermManager tm;
    std::unique_ptr<LaSolverInterface> la;
    Term_ const* x;
    Term_ const* y;
    Term_ const* z;

    void SetUp() override {
        la.reset(new LaSolverInterface(&cfg.theory.la, &tm));
        x = tm.make_constant(tm.make_symbol("x", tm.get_int_type()));
        y = tm.make_constant(tm.make_symbol("y", tm.get_int_type()));
        z = tm.make_constant(tm.make_symbol("z", tm.get_int_type()));
    }
    Term_ const* n(int a, int b = 1) { return tm.make_number(QNumber(a, b)); }
    Term_ const* times(int a, Term_ const* t) { return tm.make_times(n(a), t); }
    Term_ const* plus(Term_ const* a, Term_ const* b) { return tm.make_plus(a, b); }
    // Tells and assumes the atoms at a new level; returns the complete check's answer.
    // A `not` term is assumed as the negation of its atom.
    bool assert_atoms(const std::vector<Term_ const*>& atoms) {
        std::vector<TheoryLit> lits;
        for (Term_ const* a : atoms) {
            const bool neg = tm.get_tag(a->get_symbol()) == SymbolTag::NOT;
            lits.push_back(TheoryLit(neg ? a->get_child(0) : a, neg));
            la->tell_atom(lits.back().atom());
        }
        la->push_backtrack_point();
        la->new_decision_level();
        bool ok = true;
        for (TheoryLit l : lits) ok = ok && la->assume(l);
        return ok && la->check(false);
    }
};

}  // namespace tarn
