// Proofs of the integer layer: tightening conflicts carry tightening nodes whose Farkas sum is
// a contradiction, and the internal search joins the refutations of its branches.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "config/configuration.h"
#include "sat/proof.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"
#include "theories/la/laproof.h"
#include "theories/la/lasolverinterface.h"
#include "theories/laz/lazproof.h"
#include "theories/laz/lazsolver.h"

#include "lazfixture.h"

namespace tarn {
namespace {

struct LazProofFixture : LazTestBase {
    void SetUp() override {
        cfg.proof_generation = true;
        LazTestBase::SetUp();
    }

    // The Farkas sum of a refutation over the simplex's constraints: each leaf read as
    // v - u <= 0 (upper) or l - v <= 0 (lower), slacks expanded through their rows. A tightening
    // leaf stands for the tightened constraint of its source inequality (the last id).
    void farkas(const proof::Proof* p, const QNumber& w, hsh::HashMap<int, QNumber>& coef,
                la::DNumber& constant, int* tightening_leaves) {
        la::Solver* s = la->get_simplex();
        laz::Solver* z = la->get_laz_solver();
        int c = 0, sign = 0;
        if (auto* h = dynamic_cast<const la::LaHyp*>(p)) {
            c = h->constraint;
            sign = h->sign;
        } else if (auto* t = dynamic_cast<const laz::LaZTighteningProof*>(p)) {
            ASSERT_FALSE(t->ids.empty());
            EXPECT_EQ(t->factors.size() + 1, t->ids.size());
            c = z->find_in_tightening_cache(t->ids.back());
            ASSERT_GT(c, 0);
            ++*tightening_leaves;
        } else if (auto* k = dynamic_cast<const la::LaComb*>(p)) {
            farkas(k->proof1, w * k->factor1(), coef, constant, tightening_leaves);
            farkas(k->proof2, w * k->factor2(), coef, constant, tightening_leaves);
            return;
        } else {
            FAIL() << "unexpected node";
        }
        const la::RangeConstraint* r = s->get_range_constraint(c);
        ASSERT_NE(nullptr, r);
        bool upper = r->kind() == la::RangeConstraint::UPPER;
        la::DNumber b = r->bound;
        if (r->kind() == la::RangeConstraint::EQUAL) upper = sign < 0;
        const QNumber vw = upper ? w : -w;
        la::ConstraintMapper& cm = la->get_constraint_mapper();
        if (cm.is_equation_var(r->var)) {
            for (const auto& vc : *cm.get_equation(r->var)) coef[vc.var] += vw * vc.coeff;
        } else {
            coef[r->var] += vw;
        }
        constant.add_mul(b, -vw);
    }
};

// x = 2z with 3 <= x <= 3: the substitution gives 2z >= 3 and 2z <= 3, rounded to z >= 2 and
// z <= 1. The conflict's proof names the tightened constraints through their sources and
// sums to a contradiction.
TEST_F(LazProofFixture, TighteningConflictProofSumsToContradiction) {
    Term_ const* e = tm.make_equal(x, times(2, z));
    EXPECT_FALSE(assert_atoms({e, tm.make_leq(n(3), x), tm.make_leq(x, n(3))}));
    laz::Solver* s = la->get_laz_solver();
    ASSERT_NE(s, nullptr);
    const int vars_before = la->get_term_mapper().next_var_id;
    std::vector<int> ids;
    ASSERT_TRUE(s->get_conflict(&ids));
    proof::Proof* p = s->get_conflict_proof();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(la->get_term_mapper().next_var_id, vars_before);
    hsh::HashMap<int, QNumber> coef;
    la::DNumber constant(0, 0);
    int leaves = 0;
    farkas(p, QNumber(1), coef, constant, &leaves);
    EXPECT_GE(leaves, 1);
    for (auto& kv : coef) EXPECT_TRUE(kv.second.is_zero()) << "variable " << kv.first << " left";
    EXPECT_GT(constant, la::DNumber(0, 0));
    // Each tightening node cites the equality, then its source, with the gcd 2.
    std::vector<const proof::Proof*> todo{p};
    while (!todo.empty()) {
        const proof::Proof* q = todo.back();
        todo.pop_back();
        if (auto* k = dynamic_cast<const la::LaComb*>(q)) {
            todo.push_back(k->proof1);
            todo.push_back(k->proof2);
        } else if (auto* t = dynamic_cast<const laz::LaZTighteningProof*>(q)) {
            ASSERT_EQ(t->ids.size(), 2u);
            EXPECT_EQ(la->get_term_mapper().constraint_to_lit(t->ids[0]).atom(), e);
            EXPECT_EQ(t->gcd, QNumber(2));
            EXPECT_GE(t->var, vars_before);
        }
    }
    proof::release(p);
}

// A proof of another class cannot be rebuilt; the error leaves no reference behind.
TEST_F(LazProofFixture, UnknownProofRuleIsAnError) {
    ASSERT_TRUE(assert_atoms({tm.make_leq(x, n(3))}));
    laz::Solver* s = la->get_laz_solver();
    ASSERT_NE(s, nullptr);
    try {
        s->get_tightening_proof(new la::LaComb(nullptr, new la::LaHyp(1, 0), nullptr,
                                               new la::LaUnitLemma(tlit_Undef), 0, 0, 0));
        FAIL();
    } catch (const Exception& ex) {
        EXPECT_STREQ(ex.what(), "Unrecognized proof rule: PN4tarn5proof5ProofE");
    }
    // Ordinary hypotheses keep their nodes: the result has the shape of the input.
    la::LaHyp* h = new la::LaHyp(1, 0);
    proof::Proof* q = s->get_tightening_proof(new la::LaComb(nullptr, proof::share(h), new QNumber(2), h, 0, 0, 0));
    auto* c = dynamic_cast<la::LaComb*>(q);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->proof1, h);
    EXPECT_EQ(c->proof2, h);
    EXPECT_EQ(c->factor2(), QNumber(2));
    proof::release(q);
}

// 1 <= 3x - 3y <= 2 over unbounded integers: splitting variables never ends, while in cut mode 1
// the tight constraint's cut x - y - 1/3, met twice, is split itself (x - y <= 0 or x - y >= 1)
// and both sides fail. With proofs the refutation joins the cut's two branches.
TEST_F(LazProofFixture, InternalSearchSplitsRepeatedCuts) {
    cfg.theory.la.laz_internal_branch_and_bound = false;
    for (bool proofs : {false, true}) {
        cfg.proof_generation = proofs;
        la.reset(new LaSolverInterface(&cfg.theory.la, &tm));
        Term_ const* d = plus(times(3, x), times(-3, y));
        ASSERT_TRUE(assert_atoms({tm.make_leq(n(1), d), tm.make_leq(d, n(2))}));
        laz::Solver* s = la->get_laz_solver();
        ASSERT_NE(s, nullptr);
        const int before = la->get_term_mapper().next_constraint_id;
        hsh::HashSet<TheoryLit> ignore;
        cfg.theory.la.laz_cuts_from_proofs_mode = 0;
        EXPECT_EQ(s->internal_bb(ignore, 40), 0) << proofs;
        cfg.theory.la.laz_cuts_from_proofs_mode = 1;
        EXPECT_EQ(s->internal_bb(ignore, 40), -1) << proofs;
        EXPECT_EQ(la->get_term_mapper().next_constraint_id, before);
        std::vector<int> ids;
        ASSERT_TRUE(s->get_conflict(&ids));
        EXPECT_EQ(ids.size(), 2u);
        proof::Proof* p = s->get_conflict_proof();
        EXPECT_EQ(proofs, p != nullptr);
        // Every join is over complementary bounds of one term; one of them is the cut.
        bool cut_split = false;
        std::vector<const proof::Proof*> todo{p};
        while (p && !todo.empty()) {
            const proof::Proof* q = todo.back();
            todo.pop_back();
            auto* j = dynamic_cast<const laz::LaZInternalBBProof*>(q);
            if (!j) continue;
            ASSERT_TRUE(j->left_proof && j->right_proof);
            EXPECT_EQ(j->left_term.linear.to_str(true), j->right_term.linear.to_str(true));
            QNumber lo = j->left_term.constant, hi = j->right_term.constant;
            if (j->left_term.relation == la::LinearTerm::GE) std::swap(lo, hi);
            EXPECT_EQ(hi, lo + QNumber(1));
            cut_split = cut_split || j->left_term.linear.size() == 2;
            todo.push_back(j->left_proof);
            todo.push_back(j->right_proof);
        }
        EXPECT_EQ(proofs, cut_split);
        proof::release(p);
    }
}

}  // namespace
}  // namespace tarn
