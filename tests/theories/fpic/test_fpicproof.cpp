/*
 * Checks the proof side of interval reasoning: how bounds become literals, how lemmas and
 * resolution chains are built from them, and which proofs the checker accepts. Bounds made by the
 * domain go to the proof manager, which turns them into literals of the form t >= v. A chain is
 * collected between begin_proof and end_proof, with set_proof supplying the proof of a constraint,
 * and is then read from current_proof. Proof nodes are reference counted, so a test that creates a
 * node directly releases it again.
 */
#include <gtest/gtest.h>

#include "fpic_fixture.h"
#include "theories/fpic/fpicproof.h"
#include "theories/fpic/fpicsteps.h"

namespace tarn {
namespace fpictest {
namespace {

using fp::FpBoundLit;

class Proofs : public FpicTest {
  protected:
    // Declared before pm, which is given its address.
    fp::FpIntervalDomain dom{&mgr};
    fp::FpIntervalProofManager pm{&mgr, &dom};
    Term_ const* t = var("t");

    fp::FpBoundElement const* e(bool lower, double v) { return dom.new_bound(t, lower, fl(v)); }
    fp::FpBoundElement const* e(bool lower, const IEEEFloat& v) {
        return dom.new_bound(t, lower, v);
    }
    // Reads t >= v, or its negation when neg is set. An upper bound has no form of its own and
    // appears as a negated lower bound.
    FpBoundLit lit(double v, bool neg) {
        return {t, TheoryLit(mgr.make_fp_bits_number(fl(v).get_bits(), 8, 23), neg)};
    }
    // Captures standard output around the call because the checker prints its errors there. A null
    // expected stands for the empty clause.
    bool check(fp::FpIntervalProof const* p, std::vector<FpBoundLit>* expected,
               std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        const bool r = pm.debug_check_unsat_proof(p, expected);
        const std::string s = testing::internal::GetCapturedStdout();
        if (out) *out = s;
        return r;
    }
};

TEST_F(Proofs, ToLit) {
    Term_ const* pz = num(0.0);
    // NaN is the lowest value in the order, so t >= NaN is trivially true and its negation false.
    EXPECT_EQ(lit(NaN, false).to_lit(&mgr), TheoryLit(mgr.make_true(), false));
    EXPECT_EQ(lit(NaN, true).to_lit(&mgr), TheoryLit(mgr.make_true(), true));
    // fp.le takes the zeros as equal, so 0 <= t already covers t >= -0. For t >= +0 the value -0
    // has to be ruled out with =, which tells them apart.
    EXPECT_EQ(lit(-0.0, false).to_lit(&mgr), TheoryLit(mgr.make_fp_le(pz, t), false));
    EXPECT_EQ(
        lit(0.0, true).to_lit(&mgr),
        TheoryLit(mgr.make_and(mgr.make_fp_le(pz, t), mgr.make_not(mgr.make_equal(t, num(-0.0)))),
                  true));
    EXPECT_EQ(lit(2.5, false).to_lit(&mgr), TheoryLit(mgr.make_fp_le(num(2.5), t), false));
    // Without a term the literal passes through unchanged.
    const TheoryLit plain(mgr.make_fp_isnan(t), true);
    EXPECT_EQ((FpBoundLit{nullptr, plain}.to_lit(&mgr)), plain);
}

TEST_F(Proofs, PivotLiterals) {
    EXPECT_EQ(pm.make_pivot_lit(e(false, -0.0), false), lit(0.0, true));  // t <= -0: not t >= +0
    EXPECT_EQ(pm.make_pivot_lit(e(false, -0.0), true), lit(0.0, false));
    EXPECT_EQ(pm.make_pivot_lit(e(true, 3.0), false), lit(3.0, false));
    EXPECT_EQ(pm.make_pivot_lit(e(true, 3.0), true), lit(3.0, true));
    // t <= +inf has no value above it: t >= NaN, as trivial.
    EXPECT_EQ(pm.make_pivot_lit(e(false, INF), false), lit(NaN, false));
    // A bound's negated literal is its complement's positive one.
    IEEEFloat below = fl(3.0);
    fp::packed_step(below, false);
    EXPECT_EQ(pm.make_pivot_lit(e(true, 3.0), true), pm.make_pivot_lit(e(false, below), false));
}

TEST_F(Proofs, LemmasAreShared) {
    fp::FpIntervalLemma* a = pm.new_tlemma(e(true, 2.0), e(true, 1.0));
    fp::FpIntervalLemma* b = pm.new_tlemma(e(true, 2.0), e(true, 1.0));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refs(), 3);  // the store's and two callers'
    proof::release(a);
    proof::release(b);
    // The store still holds its reference to a after both releases, so c cannot reuse that address
    // and the comparison means something.
    fp::FpIntervalLemma* c = pm.new_tlemma(e(true, 3.0), e(true, 1.0));
    EXPECT_NE(c, a);
    proof::release(c);
}

TEST_F(Proofs, ChainsAndTextForms) {
    fp::FpTLitConstraint c(TheoryLit(mgr.make_fp_le(t, num(1.0)), false));
    pm.set_proof(c);
    pm.begin_proof();
    std::vector<fp::FpBoundElement const*> ante = {e(true, 2.0)};
    fp::FpBoundElement const* bot = &dom.bottom;
    pm.add_res_proof(5, bot, bot, c, ante);  // t <= 1 and t >= 2 conflict
    pm.end_proof();
    // One step and no marking: the premise itself.
    auto* one = dynamic_cast<fp::FpIntervalRes*>(pm.current_proof);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->steps.size(), 1u);
    EXPECT_NE(dynamic_cast<fp::FpIntervalLemma*>(one->first_premise), nullptr);
    // The hypothesis t <= 1 is resolved away, which leaves the other premise negated: not t >= 2.
    std::vector<FpBoundLit> expected = {lit(2.0, true)};
    EXPECT_TRUE(check(one, &expected));

    // n pending pairs make n - 1 steps.
    pm.begin_proof();
    fp::FpBoundElement const* two = e(true, 2.0);
    pm.add_res_proof(5, bot, bot, c, ante);
    fp::FpTLitConstraint d(TheoryLit(mgr.make_fp_le(num(2.0), t), false));
    pm.set_proof(d);
    std::vector<fp::FpBoundElement const*> none;
    // This bound has no antecedents, since 2 <= t gives t >= 2 directly. Resolving with it removes
    // the literal left over from the conflict, so the chain proves the empty clause.
    pm.add_res_proof(0, two, two, d, none);
    pm.end_proof();
    auto* chain = dynamic_cast<fp::FpIntervalRes*>(pm.current_proof);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->steps.size(), 1u);
    EXPECT_TRUE(check(chain, nullptr));
    pm.set_unsat_proof();
    EXPECT_EQ(pm.get_unsat_proof(), chain);

    std::ostringstream os;
    fp::FpIntervalProofManager::debug_dump_proof(chain, os, 0);
    EXPECT_EQ(os.str().rfind("(RES\n", 0), 0u);
    EXPECT_NE(os.str().find("(HYP "), std::string::npos);
    EXPECT_NE(os.str().find("(LEMMA"), std::string::npos);

    // to_str marks the negation with ~ and prints term ids, while to_term_str turns it into a
    // strict comparison.
    const FpBoundLit neg{t, TheoryLit(num(1.0), true)};
    EXPECT_EQ(neg.to_str(), "~[" + std::to_string(t->get_id()) +
                                " >= " + std::to_string(num(1.0)->get_id()) + "]");
    EXPECT_NE(neg.to_term_str().find(" < "), std::string::npos);
    EXPECT_EQ(neg.to_term_str().find("~"), std::string::npos);
    EXPECT_EQ(fp::boundlit_Undef.to_str(), "tlit_Undef");
}

TEST_F(Proofs, CheckerRejects) {
    // The lemmas are handed to new_res and not released one by one; each block releases the
    // resolution alone.
    auto lemma = [&](std::vector<FpBoundLit> l) { return new fp::FpIntervalLemma(std::move(l)); };
    std::string out;
    // [a] with [~a] on pivot a proves the empty clause; pivots must occur the right way round.
    {
        // The first clause holds the negated pivot and the second the positive one; this order is
        // what the checker accepts.
        fp::FpIntervalRes* r =
            pm.new_res(lemma({lit(1.0, true)}), lit(1.0, false), lemma({lit(1.0, false)}));
        EXPECT_TRUE(check(r, nullptr));
        std::vector<FpBoundLit> wrong = {lit(2.0, false)};
        EXPECT_FALSE(check(r, &wrong, &out));
        EXPECT_EQ(out.rfind("ERROR, expected: ", 0), 0u);
        proof::release(r);
    }
    {
        // Both clauses hold the pivot positively, so it cannot be resolved away.
        fp::FpIntervalRes* r =
            pm.new_res(lemma({lit(1.0, false)}), lit(1.0, false), lemma({lit(1.0, false)}));
        EXPECT_FALSE(check(r, nullptr, &out));
        EXPECT_NE(out.find("<empty>"), std::string::npos);
        proof::release(r);
    }
    {
        // Resolving on t >= 1 leaves t >= 3, so the proof fails as a proof of the empty clause but
        // passes when that literal is expected.
        fp::FpIntervalRes* r = pm.new_res(lemma({lit(1.0, true), lit(3.0, false)}), lit(1.0, false),
                                          lemma({lit(1.0, false)}));
        EXPECT_FALSE(check(r, nullptr));  // a literal remains
        std::vector<FpBoundLit> same = {lit(3.0, false), lit(3.0, false)};
        EXPECT_TRUE(check(r, &same));  // repeats and order do not matter
        proof::release(r);
    }
    {
        fp::FpRoundingLemma* odd = new fp::FpRoundingLemma(t);
        EXPECT_FALSE(check(odd, nullptr, &out));
        EXPECT_EQ(out, "ERROR, unsupported proof node\n");
        proof::release(odd);
    }
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
