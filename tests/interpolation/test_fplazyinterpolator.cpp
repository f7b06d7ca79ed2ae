// Interpolants of lazy FP conflicts: equality substitution in the even modes, re-solving by the
// interval solver otherwise or when substitution gives nothing; every interpolant checked with
// the eager solver.
#include <functional>

#include "fpitpfixture.h"
#include "theories/fp/fpbvlazyinterpolator.h"
#include "theories/fp/fpbvlazysolver.h"

namespace tarn {
namespace fpitptest {
namespace {

struct FpLazyItpTest : FpItpFixture {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    Term_ const* a = var("a");
    fp::FpBvProof conflict;

    FpLazyItpTest() { conflict.retain(); }  // on the stack: never released to zero
    Term_ const* run(int mode) {
        conflict.lits = a_lits;
        conflict.lits.insert(conflict.lits.end(), b_lits.begin(), b_lits.end());
        fp::FpLazyBvInterpolator fi(&tm, mode % 2 == 0, algorithm_of(mode));
        return fi.get_interpolant(tc.get(), &conflict);
    }
};

// Substitution answers when a side's literals are shared or defined by equalities; a local
// variable without a definition on both sides leaves the answer to the re-solve.
TEST_F(FpLazyItpTest, EveryModeOnSubstitutableAndResolvedConflicts) {
    struct Case {
        const char* name;
        std::function<void()> sides;
    };
    const Case cases[] = {
        {"doubling",
         [&] {
             A(tm.make_fp_equal(y, num(1.0)));
             A(tm.make_fp_equal(x, add(tm.make_fprounding_even(), y, y)));
             B(lt(x, num(2.0)));
         }},
        {"local bounds on both sides",
         [&] {
             A(le(num(1.0), a));
             A(le(a, num(2.0)));
             A(eq(x, add(tm.make_fprounding_even(), a, a)));
             Term_ const* b = var("b");
             B(lt(b, num(1.0)));
             B(le(x, b));
         }},
    };
    for (const Case& c : cases) {
        for (int mode = 0; mode < 6; ++mode) {
            new_sides();
            c.sides();
            expect_valid(run(mode), std::string(c.name) + ", mode " + std::to_string(mode));
        }
    }
}

TEST_F(FpLazyItpTest, TwoClassifiersOnOneInterpolator) {
    fp::FpLazyBvInterpolator fi(&tm, false, itp::Interpolator::MCMILLAN);
    Term_ const* p = le(num(1.0), a);
    Term_ const* q = eq(x, mul(a, a));
    Term_ const* r = lt(x, num(1.0));
    for (bool swap : {false, true}) {
        new_sides();
        A(swap ? r : p);
        A(q);
        B(swap ? p : r);
        conflict.lits = a_lits;
        conflict.lits.insert(conflict.lits.end(), b_lits.begin(), b_lits.end());
        expect_valid(fi.get_interpolant(tc.get(), &conflict), swap ? "swapped" : "first");
    }
}

// Consistent literals: substitution still answers in an even mode (no interval solver is
// made); an odd mode re-solves and fails. A literal of neither side stops substitution only.
TEST_F(FpLazyItpTest, Refusals) {
    A(le(x, num(1.0)));
    B(le(num(0.0), x));
    EXPECT_EQ(error_of([&] { EXPECT_NE(run(0), nullptr); }), "");
    EXPECT_EQ(error_of([&] { run(1); }), "Impossible to get an unsat proof with ACDCL");
    new_sides();
    A(le(x, num(1.0)));
    B(le(num(2.0), x));
    a_lits.push_back(TheoryLit(le(y, num(0.0)), false));  // in no group
    EXPECT_EQ(error_of([&] { run(0); }), "bad status hyp");
    EXPECT_NE(error_of([&] { run(1); }), "bad status hyp");
    fp::FpLazyBvInterpolator fi(&tm, true, itp::Interpolator::MCMILLAN);
    EXPECT_EQ(error_of([&] { fi.get_interpolant(tc.get(), nullptr); }),
              "Impossible to get an interpolant with ACDCL");
}

}  // namespace
}  // namespace fpitptest
}  // namespace tarn
