// Set-up of the bit-vector interpolation tests; interpolants are checked by theoryitpcheck.h
// (the default, eager, bit-vector solver decides).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/environment.h"
#include "config/configuration.h"
#include "interpolation/classifier.h"
#include "interpolation/tclassifier.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "terms/theorylit.h"
#include "theoryitpcheck.h"

namespace tarn {
namespace bvitptest {

using itpcheck::decide;
using itpcheck::is_interpolant;
using itpcheck::uninterpreted_symbols;

// A term manager with 8-bit constants, an engine and the classifiers a conflict is
// interpolated under. Literals made with A() and B() put their atoms on that side.
struct BvItpFixture : ::testing::Test {
    TermManager tm;
    Configuration cfg;
    DpllSolver engine{&cfg.dpll, &tm};
    itp::AtomClassifier groups;
    std::unique_ptr<itp::TheoryAtomClassifier> tc;
    Term_ const *x, *y, *a, *b;

    BvItpFixture() {
        groups.dpll_solver = &engine;
        tc = std::make_unique<itp::TheoryAtomClassifier>(&groups);
        x = bv("x");
        y = bv("y");
        a = bv("a");
        b = bv("b");
    }
    Term_ const* bv(const std::string& name, std::uint64_t w = 8) {
        return tm.make_constant(tm.make_symbol(name, tm.get_bv_type(w)));
    }
    Term_ const* num(int v, std::uint64_t w = 8) { return tm.make_bv_number(v, w); }
    TheoryLit A(Term_ const* atom, bool negated = false) {
        tc->add_A_atom(atom);
        return TheoryLit(atom, negated);
    }
    TheoryLit B(Term_ const* atom, bool negated = false) {
        tc->add_B_atom(atom);
        return TheoryLit(atom, negated);
    }
    Term_ const* side(const std::vector<TheoryLit>& lits) {
        Term_ const* f = tm.make_true();
        for (const TheoryLit l : lits) {
            f = tm.make_and(f, l.negated() ? tm.make_not(l.atom()) : l.atom());
        }
        return f;
    }
    // Raises the error's message, or "" when f returns normally.
    template <class F>
    std::string error_of(F f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }
};

}  // namespace bvitptest
}  // namespace tarn
