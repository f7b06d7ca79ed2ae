// Set-up of the interval interpolation tests: binary32 terms, a classifier whose sides the
// literals made with A() and B() fill, refutations by the interval solver with proofs on, and
// interpolation under each of the six modes. Interpolants are checked in fresh contexts with the
// default configuration, where the eager floating-point solver decides.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "interpolation/classifier.h"
#include "interpolation/tclassifier.h"
#include "itpfresh.h"
#include "numbers/ieeefloat.h"
#include "rewriting/stdtermsimplifier.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/fpic/fpicacdclsolver.h"
#include "theories/fpic/fpicinterpolator.h"

namespace tarn {
namespace fpitptest {

using fp::FpBoundLit;
using fp::FpIntervalInterpolator;
using fp::FpIntervalProof;

// The algorithm of `theory.fp.interpolation_mode` m, as the solvers pick it.
inline itp::Interpolator::Algorithm algorithm_of(int m) { return fp::interpolation_algorithm(m); }

struct FpItpFixture : ::testing::Test {
    TermManager tm;
    // Model validation of the interval solver folds literals through the simplifier.
    StdTermSimplifier simpl{&tm};
    Configuration cfg;
    DpllSolver engine{&cfg.dpll, &tm};
    itp::AtomClassifier groups;
    std::unique_ptr<itp::TheoryAtomClassifier> tc;
    std::unique_ptr<fp::FpAcdclSolver> solver;
    Type const* f32;
    std::vector<TheoryLit> a_lits, b_lits;

    FpItpFixture() {
        tm.set_simplifier(&simpl);
        groups.dpll_solver = &engine;
        tc = std::make_unique<itp::TheoryAtomClassifier>(&groups);
        f32 = tm.get_fp_type(8, 23);
        cfg.proof_generation = true;
    }
    ~FpItpFixture() override {
        solver.reset();
        tm.set_simplifier(nullptr);
    }

    // A new classifier with empty sides.
    void new_sides() {
        tc = std::make_unique<itp::TheoryAtomClassifier>(&groups);
        a_lits.clear();
        b_lits.clear();
    }

    Term_ const* var(const std::string& name, Type const* t = nullptr) {
        return tm.make_constant(tm.make_symbol(name, t ? t : f32));
    }
    Term_ const* rm_var(const std::string& name) { return var(name, tm.get_fprounding_type()); }
    // The binary32 constant of a double (exact for the values used).
    Term_ const* num(double d) {
        IEEEFloat v(IEEEFloat::format(11, 52), 0);
        std::uint64_t w;
        std::memcpy(&w, &d, sizeof w);
        v.set_word(w);
        v.set_format(IEEEFloat::format(8, 23));
        return tm.make_fp_bits_number(v.get_bits(), 8, 23);
    }
    Term_ const* le(Term_ const* a, Term_ const* b) { return tm.make_fp_le(a, b); }
    Term_ const* lt(Term_ const* a, Term_ const* b) { return tm.make_fp_lt(a, b); }
    Term_ const* eq(Term_ const* a, Term_ const* b) { return tm.make_equal(a, b); }
    Term_ const* add(Term_ const* rm, Term_ const* a, Term_ const* b) {
        return tm.make_fp_add(rm, a, b);
    }
    Term_ const* mul(Term_ const* a, Term_ const* b) {
        return tm.make_fp_mul(tm.make_fprounding_even(), a, b);
    }
    Term_ const* lit_term(TheoryLit l) { return l.negated() ? tm.make_not(l.atom()) : l.atom(); }

    // A literal whose atom joins side A (B); it is also recorded for that side's formula.
    TheoryLit A(Term_ const* atom, bool negated = false) {
        tc->add_A_atom(atom);
        a_lits.push_back(TheoryLit(atom, negated));
        return a_lits.back();
    }
    TheoryLit B(Term_ const* atom, bool negated = false) {
        tc->add_B_atom(atom);
        b_lits.push_back(TheoryLit(atom, negated));
        return b_lits.back();
    }
    Term_ const* conj(const std::vector<TheoryLit>& lits) {
        Term_ const* f = tm.make_true();
        for (const TheoryLit l : lits) f = tm.make_and(f, lit_term(l));
        return f;
    }
    // The validity check against the literals given to A() and B().
    void expect_valid(Term_ const* itp, const std::string& where) {
        ASSERT_NE(itp, nullptr) << where;
        itptest::expect_valid_interpolant(tm, {conj(a_lits)}, {conj(b_lits)}, itp, where);
    }

    // The interval solver's refutation of the literals of both sides (one reference, the
    // caller's), or null when the solver does not find them inconsistent. The solver stays
    // alive until the next call: a rounding conflict's proof refers to its side solver.
    FpIntervalProof* refute() {
        solver = std::make_unique<fp::FpAcdclSolver>(&cfg.theory.fp, &tm);
        std::vector<TheoryLit> all = a_lits;
        all.insert(all.end(), b_lits.begin(), b_lits.end());
        for (const TheoryLit l : all) solver->tell_atom(l.atom());
        for (const TheoryLit l : all) solver->assume(l);
        if (solver->check(false)) return nullptr;
        proof::Proof* p = solver->get_conflict_proof();
        auto* fp = dynamic_cast<FpIntervalProof*>(p);
        if (!fp) proof::release(p);
        return fp;
    }

    Term_ const* interpolate(int mode, FpIntervalProof* p) {
        FpIntervalInterpolator itp(&tm, mode % 2 == 0, algorithm_of(mode));
        return itp.get_interpolant(tc.get(), p);
    }
    // The error message of f, or "" when it returns normally.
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

}  // namespace fpitptest
}  // namespace tarn
