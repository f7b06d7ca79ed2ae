// The LA(Z) technique of bit-vector interpolation: trivial interpolants without engines,
// word-level interpolants through the integer encoding (every answer checked for validity),
// shared links of common compound terms, and the give-ups: a satisfiable encoding, a wrong
// candidate rejected by the check, a candidate over a one-sided symbol, constant encodings.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interpolation/bvitpcheck.h"
#include "interpolation/bvliaencoder.h"
#include "interpolation/bvliainterpolator.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/bv/bvinterpolator.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "util/hashmap.h"

namespace tarn {
namespace {

using bv::lazy::BvProof;
using bv::lazy::LiaInterpolator;

struct LiaItp : bvitptest::BvItpFixture {
    LiaInterpolator lia{&tm};

    Term_ const* run(const std::vector<TheoryLit>& lits) {
        BvProof p(lits);
        lia.init(tc.get(), &p);
        return lia.get_interpolant(false);
    }
    Term_ const* a_side(const std::vector<TheoryLit>& lits) {
        std::vector<TheoryLit> a, b;
        bv::lazy::Interpolator::partition(&tm, tc.get(), lits, a, b);
        return side(a);
    }
    Term_ const* b_side(const std::vector<TheoryLit>& lits) {
        std::vector<TheoryLit> a, b;
        bv::lazy::Interpolator::partition(&tm, tc.get(), lits, a, b);
        return side(b);
    }
    bool mentions_extraction(Term_ const* t) {
        hsh::HashSet<Term_ const*> seen;
        std::vector<Term_ const*> stack{t};
        while (!stack.empty()) {
            Term_ const* u = stack.back();
            stack.pop_back();
            if (!seen.insert(u).second) continue;
            if (tm.is_bv_extract(u->get_symbol())) return true;
            for (Term_ const* c : *u) stack.push_back(c);
        }
        return false;
    }
};

TEST_F(LiaItp, TrivialInterpolantsNeedNoEngine) {
    Term_ const* a_only = tm.make_bv_ult(x, a);
    Term_ const* shared = tm.make_bv_ult(x, num(3));
    tc->add_A_atom(shared);
    tc->add_B_atom(shared);
    Term_ const* b_only = tm.make_bv_ult(b, x);
    struct Case {
        const char* what;
        std::vector<TheoryLit> lits;
        Term_ const* expected;
    };
    const std::vector<Case> cases = {
        {"no A literal", {B(b_only)}, tm.make_true()},
        {"no B literal", {A(a_only)}, tm.make_false()},
        {"A over shared symbols", {A(a_only), TheoryLit(shared, false)}, nullptr},
        {"B over shared symbols", {A(a_only), B(tm.make_bv_ule(x, y))}, nullptr},
    };
    tc->add_A_atom(tm.make_bv_ule(x, y));
    for (const Case& c : cases) {
        BvProof p(c.lits);
        lia.init(tc.get(), &p);
        Term_ const* r = lia.get_interpolant(false);
        ASSERT_NE(r, nullptr) << c.what;
        if (c.expected) {
            EXPECT_EQ(r, c.expected) << c.what;
        }
        EXPECT_EQ(lia.get_ready_interpolant(), r) << c.what;
        EXPECT_EQ(lia.engines_built, 0u) << c.what;
    }
    // A shared atom goes to B, so A's formula is the one-sided literal and B's is over
    // shared symbols: B's negation; (x <= y) is on both sides, so B over shared symbols too.
    BvProof p({TheoryLit(a_only, false), TheoryLit(shared, false)});
    lia.init(tc.get(), &p);
    EXPECT_EQ(lia.get_interpolant(false), tm.make_not(tm.make_and(tm.make_true(), shared)));
}

TEST_F(LiaItp, WordLevelInterpolantsThroughTheEncoding) {
    Term_ const* u = bv("u");
    Term_ const* w = bv("w");
    struct Case {
        const char* what;
        std::function<std::vector<TheoryLit>()> lits;
    };
    const std::vector<Case> cases = {
        // A: x = 2u, u <= 3 allows x in {0, 2, 4, 6}; B: w = x + 1 in [8, 16] needs x in
        // [7, 15].
        {"product and sum",
         [&] {
             return std::vector<TheoryLit>{
                 A(tm.make_equal(x, tm.make_bv_mul(num(2), u))), A(tm.make_bv_ule(u, num(3))),
                 B(tm.make_equal(w, tm.make_bv_add(x, num(1)))), B(tm.make_bv_ule(num(8), w)),
                 B(tm.make_bv_ule(w, num(16)))};
         }},
        // A: x = u + 1 <= 4; B: w = x >> 1 in [4, 16] needs x >= 8: the floor the shift
        // becomes needs its bounds in the inner engine.
        {"right shift",
         [&] {
             return std::vector<TheoryLit>{
                 A(tm.make_equal(x, tm.make_bv_add(u, num(1)))), A(tm.make_bv_ule(u, num(3))),
                 B(tm.make_equal(w, tm.make_bv_lshr(x, num(1)))), B(tm.make_bv_ule(num(4), w)),
                 B(tm.make_bv_ule(w, num(16)))};
         }},
        // A: x = u / 3 with u <= 20 gives x <= 6; B: 7 <= x.
        {"division by a numeral",
         [&] {
             return std::vector<TheoryLit>{A(tm.make_equal(x, tm.make_bv_udiv(u, num(3)))),
                                           A(tm.make_bv_ule(u, num(20))), B(tm.make_equal(w, x)),
                                           B(tm.make_bv_ule(num(7), w))};
         }},
    };
    for (const Case& c : cases) {
        tc = std::make_unique<itp::TheoryAtomClassifier>(&groups);
        const std::vector<TheoryLit> lits = c.lits();
        lia.engines_built = 0;
        Term_ const* itp = run(lits);
        EXPECT_TRUE(bvitptest::is_interpolant(tm, a_side(lits), b_side(lits), itp)) << c.what;
        EXPECT_EQ(lia.engines_built, 1u) << c.what;
        if (itp) {
            EXPECT_FALSE(mentions_extraction(itp)) << c.what << ": " << itp->to_str();
        }
    }
}

TEST_F(LiaItp, CommonCompoundTermGetsOneSharedVariable) {
    // (x + y) occurs on both sides: one ".shared" equal to each side's encoding of it.
    Term_ const* s = tm.make_bv_add(x, y);
    const std::vector<TheoryLit> lits = {A(tm.make_equal(a, s)), A(tm.make_bv_ule(a, num(3))),
                                         B(tm.make_equal(b, s)), B(tm.make_bv_ule(num(5), b))};
    Term_ const* itp = run(lits);
    EXPECT_TRUE(bvitptest::is_interpolant(tm, a_side(lits), b_side(lits), itp));
    TermManager* m = lia.get_lia_manager();
    EXPECT_NE(m->get_unused_symbol_name(".shared"), ".shared");
    EXPECT_EQ(m->get_unused_symbol_name(".shared_0"), ".shared_0");
    Term_ const* shared = m->make_constant(m->make_symbol(".shared", m->get_int_type()));
    auto it = lia.get_encoder()->lia_to_bv.find(shared);
    ASSERT_NE(it, lia.get_encoder()->lia_to_bv.end());
    EXPECT_EQ(it->second, s);
    EXPECT_EQ(lia.get_encoder()->make_bv(m->make_leq(shared, m->make_number(4)), true),
              tm.make_bv_ule(s, num(4)));
}

TEST_F(LiaItp, GiveUpsEndInTheNextTechnique) {
    struct Case {
        const char* what;
        std::function<std::vector<TheoryLit>()> lits;  // sides recorded on a fresh classifier
    };
    const std::vector<Case> cases = {
        // a = x * y with x = 0 contradicts b = a, b != 0 only through the product, which the
        // encoding leaves free: the encoding is satisfiable.
        {"satisfiable encoding",
         [&] {
             return std::vector<TheoryLit>{A(tm.make_equal(a, tm.make_bv_mul(x, y))),
                                           A(tm.make_equal(x, num(0))), B(tm.make_equal(b, a)),
                                           B(tm.make_bv_ult(num(0), b))};
         }},
        // 0 - 1 wraps to 255 in A; the encoding forbids the wrap, so its A side alone is
        // refuted and the candidate `false` fails the check.
        {"wrong candidate",
         [&] {
             return std::vector<TheoryLit>{A(tm.make_equal(a, num(0))),
                                           A(tm.make_equal(tm.make_bv_sub(a, num(1)), x)),
                                           B(tm.make_equal(b, x)), B(tm.make_bv_ult(b, num(16)))};
         }},
    };
    for (const Case& c : cases) {
        tc = std::make_unique<itp::TheoryAtomClassifier>(&groups);
        const std::vector<TheoryLit> lits = c.lits();
        lia.engines_built = 0;
        EXPECT_EQ(run(lits), nullptr) << c.what;
        EXPECT_EQ(lia.engines_built, 1u) << c.what;
        // The driver goes on and answers.
        for (int mode : {0, 1, 3}) {
            bv::lazy::Interpolator d(&tm, nullptr, mode, false);
            BvProof p(lits);
            EXPECT_TRUE(bvitptest::is_interpolant(tm, a_side(lits), b_side(lits),
                                                  d.get_interpolant(tc.get(), &p)))
                << c.what << " mode " << mode;
        }
    }
}

TEST_F(LiaItp, ConstantEncodingsAreCheckedWithoutAnEngine) {
    // x < x folds to false in the integers: a constant encoding. The candidate goes through
    // the check like any other.
    const std::vector<TheoryLit> a_false = {A(tm.make_bv_ult(a, a)), A(tm.make_bv_ule(x, a)),
                                            B(tm.make_bv_ult(x, b))};
    EXPECT_EQ(run(a_false), tm.make_false());
    const std::vector<TheoryLit> b_false = {A(tm.make_bv_ult(x, a)), B(tm.make_bv_ult(b, b)),
                                            B(tm.make_bv_ule(b, x))};
    EXPECT_EQ(run(b_false), tm.make_true());
    EXPECT_EQ(lia.engines_built, 0u);
}

TEST_F(LiaItp, AcceptedInterpolantsNameOnlySharedSymbols) {
    // (a = x and a < 5) follows from A and contradicts B, but names the A constant a.
    const std::vector<TheoryLit> lits = {A(tm.make_equal(a, x)), A(tm.make_bv_ult(a, num(5))),
                                         B(tm.make_equal(b, x)), B(tm.make_bv_ult(num(7), b))};
    BvProof p(lits);
    lia.init(tc.get(), &p);
    Term_ const* over_a = side({lits[0], lits[1]});
    EXPECT_TRUE(lia.check_bv_interpolant(over_a));
    EXPECT_EQ(lia.accept(over_a), nullptr);
    Term_ const* good = tm.make_bv_ult(x, num(6));
    EXPECT_EQ(lia.accept(good), good);
    EXPECT_EQ(lia.accept(tm.make_bv_ult(x, num(9))), nullptr);
}

TEST_F(LiaItp, RetryLimitsAndTerminationTest) {
    const LiaInterpolator::Limits l = LiaInterpolator::retry_limits(1000, 50);
    EXPECT_EQ(l.decisions, 100050u);
    EXPECT_EQ(l.conflicts, 100050u);
    EXPECT_EQ(l.variables, 1500u);

    for (int i = 0; i < 3; ++i) engine.new_var();
    struct Outer : TerminationTest {
        mutable int asked = 0;
        void operator()() const override { ++asked; }
    } outer;
    LiaInterpolator::LiaTerminationTest roomy(&engine, 0, 0, 4, &outer);
    EXPECT_NO_THROW(roomy());
    LiaInterpolator::LiaTerminationTest full(&engine, 0, 0, 3, &outer);
    try {
        full();
        ADD_FAILURE() << "no stop at the variable limit";
    } catch (const TerminationTest::terminated& e) {
        EXPECT_STREQ(e.what(), "");
        EXPECT_TRUE(full.fired);
    }
    EXPECT_EQ(outer.asked, 2);
    // The retry runs the deferred constraints; its answer is checked like the first one's.
    const std::vector<TheoryLit> lits = {A(tm.make_equal(a, tm.make_bv_mul(x, y))),
                                         A(tm.make_equal(x, num(0))), B(tm.make_equal(b, a)),
                                         B(tm.make_bv_ult(num(0), b))};
    BvProof p(lits);
    lia.init(tc.get(), &p);
    Term_ const* r = lia.get_interpolant(true);
    if (r) {
        EXPECT_TRUE(bvitptest::is_interpolant(tm, a_side(lits), b_side(lits), r));
    }
}

}  // namespace
}  // namespace tarn
