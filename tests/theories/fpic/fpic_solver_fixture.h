// Set-up of the interval solver tests: a configuration, a solver over the shared binary32
// fixture, and helpers that tell, assume and check literals.
#pragma once

#include <memory>
#include <vector>

#include "config/configuration.h"
#include "fpic_fixture.h"
#include "rewriting/stdtermsimplifier.h"
#include "theories/fpic/fpicacdclsolver.h"

namespace tarn {
namespace fpictest {

class FpicSolverTest : public FpicTest {
  protected:
    Configuration cfg;
    StdTermSimplifier simpl{&mgr};
    std::unique_ptr<fp::FpAcdclSolver> solver;

    // Model validation folds literals under the model through the simplifier.
    void SetUp() override { mgr.set_simplifier(&simpl); }

    fp::FpAcdclSolver& S() {
        if (!solver) solver.reset(new fp::FpAcdclSolver(&cfg.theory.fp, &mgr));
        return *solver;
    }
    // Tells the atom and assumes the literal.
    void add(Term_ const* atom, bool negated = false) {
        S().tell_atom(atom);
        S().assume(TheoryLit(atom, negated));
    }
    bool check() { return S().check(false); }

    Term_ const* le(Term_ const* a, Term_ const* b) { return mgr.make_fp_le(a, b); }
    Term_ const* lt(Term_ const* a, Term_ const* b) { return mgr.make_fp_lt(a, b); }
    Term_ const* eq(Term_ const* a, Term_ const* b) { return mgr.make_equal(a, b); }
    Term_ const* mul(Term_ const* a, Term_ const* b) { return mgr.make_fp_mul(rne(), a, b); }
    Term_ const* add_(Term_ const* a, Term_ const* b, Term_ const* rm = nullptr) {
        return mgr.make_fp_add(rm ? rm : rne(), a, b);
    }
    Term_ const* rm_var(const std::string& name) {
        return mgr.make_constant(mgr.make_symbol(name, mgr.get_fprounding_type()));
    }
    // The model value of t as a double (binary32 terms).
    double value(Term_ const* t) {
        Term_ const* v = S().get_model_value(t);
        EXPECT_NE(v, nullptr);
        if (!v) return 0;
        QNumber bits;
        mgr.is_number(v->get_symbol(), &bits);
        IEEEFloat f = IEEEFloat::from_bits(bits, f32());
        f.set_format(IEEEFloat::format(11, 52));
        const std::uint64_t w = f.get_word();
        double d;
        std::memcpy(&d, &w, sizeof d);
        return d;
    }
};

}  // namespace fpictest
}  // namespace tarn
