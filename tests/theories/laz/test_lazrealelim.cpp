// Real variables eliminated through asserted equalities: what remains over the integers is
// refuted (with a conflict of exactly the atoms behind it, with and without proofs), strict
// bounds round to the right integer, and definitions go with the constraints that made them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lazfixture.h"
#include "sat/proof.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"
#include "theories/laz/lazproof.h"
#include "theories/laz/lazsolver.h"

namespace tarn {
namespace {

struct RealElimFixture : LazTestBase, ::testing::WithParamInterface<bool> {
    Term_ const* r;
    Term_ const* s;

    void SetUp() override {
        cfg.proof_generation = GetParam();
        LazTestBase::SetUp();
        r = tm.make_constant(tm.make_symbol("r", tm.get_real_type()));
        s = tm.make_constant(tm.make_symbol("s", tm.get_real_type()));
    }
    Term_ const* lt(Term_ const* a, Term_ const* b) { return tm.make_not(tm.make_leq(b, a)); }
    std::vector<Term_ const*> sorted_conflict() {
        std::vector<TheoryLit> lits;
        la->get_conflict(lits);
        std::vector<Term_ const*> out;
        for (TheoryLit l : lits) out.push_back(l.negated() ? tm.make_not(l.atom()) : l.atom());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_P(RealElimFixture, IntegerRestsOfMixedConstraints) {
    struct Case {
        const char* name;
        std::function<std::vector<Term_ const*>()> atoms;
        bool consistent;
    };
    const std::vector<Case> cases = {
        // r = x and r = y + 1/2: x - y = 1/2 has no integer solution.
        {"equations",
         [&] {
             return std::vector<Term_ const*>{tm.make_equal(r, x),
                                              tm.make_equal(r, plus(y, n(1, 2)))};
         },
         false},
        // Through two real variables: r = s, s = x + 1/3, r = y.
        {"chain",
         [&] {
             return std::vector<Term_ const*>{
                 tm.make_equal(r, s), tm.make_equal(s, plus(x, n(1, 3))), tm.make_equal(r, y)};
         },
         false},
        // r = x strictly between y and y + 1 (is_int of an integer denied).
        {"no integer between",
         [&] {
             return std::vector<Term_ const*>{tm.make_equal(r, x), lt(y, r), lt(r, plus(y, n(1)))};
         },
         false},
        // r = x + 2641/1000 with z <= r < z + 1: z = x + 2; rounding the strict bound with its
        // fractional constant one unit too far would refute it.
        {"strict fractional bound",
         [&] {
             return std::vector<Term_ const*>{tm.make_equal(r, plus(x, n(2641, 1000))),
                                              tm.make_leq(z, r), lt(r, plus(z, n(1)))};
         },
         true},
        // 2r = x + y and r = z + 1/2: x + y odd, which integers allow.
        {"satisfiable parity",
         [&] {
             return std::vector<Term_ const*>{tm.make_equal(times(2, r), plus(x, y)),
                                              tm.make_equal(r, plus(z, n(1, 2)))};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::vector<Term_ const*> atoms = c.atoms();
        const bool ok = assert_atoms(atoms);
        ASSERT_EQ(ok, c.consistent);
        if (ok) continue;
        std::vector<Term_ const*> want = atoms;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sorted_conflict(), want);
        if (GetParam()) {
            // No rule derives through real definitions: the conflict is a plain one.
            proof::Proof* p = la->get_conflict_proof();
            EXPECT_NE(dynamic_cast<laz::LaZConflict*>(p), nullptr);
            proof::release(p);
        }
    }
}

TEST_P(RealElimFixture, DefinitionsAreDroppedWithTheirConstraints) {
    // r = x with r >= 1/2 defines r (x = 1/2 is not integral). Once that level is cancelled,
    // y < r < y + 1 holds for a real r: the stale definition would refute it.
    Term_ const* between[] = {lt(y, r), lt(r, plus(y, n(1)))};
    for (Term_ const* a : between)
        la->tell_atom(tm.get_tag(a->get_symbol()) == SymbolTag::NOT ? a->get_child(0) : a);
    ASSERT_TRUE(assert_atoms({tm.make_equal(r, x), tm.make_leq(n(1, 2), r)}));
    la->cancel_until(0);
    EXPECT_TRUE(assert_atoms({between[0], between[1]}));
}

INSTANTIATE_TEST_SUITE_P(Proofs, RealElimFixture, ::testing::Bool());

}  // namespace
}  // namespace tarn
