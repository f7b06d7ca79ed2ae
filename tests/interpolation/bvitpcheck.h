// Validity check of bit-vector interpolants: A implies I and I is inconsistent with B, both
// decided by the default (eager) bit-vector solver in a fresh context over the same manager,
// and I names only uninterpreted symbols that occur in both A and B.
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

namespace tarn {
namespace bvitptest {

// 0 unsatisfiable, 1 satisfiable, else unknown.
inline int decide(TermManager& tm, Term_ const* f) {
    Configuration cfg;
    Environment env(&cfg, &tm, false);
    env.assert_formula(f);
    return env.check();
}

inline std::set<Symbol const*> uninterpreted_symbols(TermManager& tm, Term_ const* f) {
    std::set<Symbol const*> out;
    std::set<Term_ const*> seen;
    std::vector<Term_ const*> stack{f};
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        stack.pop_back();
        if (!seen.insert(t).second) continue;
        Symbol const* s = t->get_symbol();
        if (!tm.is_interpreted(s) && !tm.is_number(s)) out.insert(s);
        for (Term_ const* c : *t) stack.push_back(c);
    }
    return out;
}

inline ::testing::AssertionResult is_interpolant(TermManager& tm, Term_ const* A, Term_ const* B,
                                                 Term_ const* I) {
    if (!I) return ::testing::AssertionFailure() << "no interpolant";
    const std::string text = I->to_str();
    if (decide(tm, tm.make_and(A, tm.make_not(I))) != 0) {
        return ::testing::AssertionFailure() << "A does not imply " << text;
    }
    if (decide(tm, tm.make_and(I, B)) != 0) {
        return ::testing::AssertionFailure() << text << " is consistent with B";
    }
    const std::set<Symbol const*> a = uninterpreted_symbols(tm, A);
    const std::set<Symbol const*> b = uninterpreted_symbols(tm, B);
    for (Symbol const* s : uninterpreted_symbols(tm, I)) {
        if (!a.count(s) || !b.count(s)) {
            return ::testing::AssertionFailure() << text << " names " << s->get_name();
        }
    }
    return ::testing::AssertionSuccess();
}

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
