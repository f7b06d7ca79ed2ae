/*
 * Checks how terms get rewritten while the manager builds them. Where two terms are compared it is
 * by pointer, so a test passes only if rewriting ends at the very same node. The tests cover the
 * simplifications looked up by symbol tag, the normalization rules registered beside them and the
 * switch that turns simplification off. Two small rules give the normalizer something visible to
 * do: one strips exp, the other never settles.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "rewriting/termsimplifications.h"

namespace tarn {
namespace {

using testing_rw::error_of;
using testing_rw::Simp;

using Simplifier = Simp;

// exp(t) -> t (wrong, but visible) to see that untabled tags still reach the normalizer.
struct ExpRule : TermNormalizer::norm_fun {
    SymbolTag::tag get_applicant() const override { return SymbolTag::EXP; }
    bool operator()(TermManager*, Term_ const* t, Term_ const** out) const override {
        *out = t->get_child(0);
        return true;
    }
    std::string get_signature() const override { return "exp"; }
};

// not(t) -> not(not(not(t))): every rewrite builds the same pattern again.
struct LoopRule : TermNormalizer::norm_fun {
    SymbolTag::tag get_applicant() const override { return SymbolTag::NOT; }
    // make_not is called from inside the rule, so once the rule is registered a rewrite can start
    // the next one before returning itself.
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override {
        *out = mgr->make_not(mgr->make_not(t));
        return true;
    }
    std::string get_signature() const override { return "loop"; }
};

TEST_F(Simplifier, DuplicateRegistrationIsRefusedAndFirstStays) {
    auto* extra = new termsimpl::OrSimpl();
    EXPECT_EQ("simplification for SymbolTag::AND already registered",
              error_of([&] { simp.register_simplification(SymbolTag::AND, extra); }));
    delete extra;  // not taken over
    Term_ const* p = var("p", b);
    EXPECT_EQ(tm.make_false(), tm.make_and(p, tm.make_false()));
}

TEST_F(Simplifier, ConstantsBypassAndSwitchOffBuildsPlainly) {
    Term_ const* p = var("p", b);
    EXPECT_EQ(nullptr, simp(p->get_symbol(), {}));
    EXPECT_EQ(p, tm.make_and(p, tm.make_true()));
    // The and(p, true) that gave p above must now stay an application of the and symbol.
    tm.set_term_simplification(false);
    Term_ const* a = tm.make_and(p, tm.make_true());
    EXPECT_EQ(tm.get_and_symbol(), a->get_symbol());
}

TEST_F(Simplifier, UntabledTagsAreBuiltPlainlyThenNormalised) {
    Term_ const* x = var("x", r);
    Term_ const* e = tm.make_exp(x);
    EXPECT_EQ(tm.get_exp_symbol(), e->get_symbol());
    simp.register_normalization(new ExpRule());
    // Built inside out: the inner exp(x) already comes back as x, so the outer call handles exp(x)
    // again and gives x.
    EXPECT_EQ(x, tm.make_exp(tm.make_exp(x)));
}

TEST_F(Simplifier, UninterpretedApplicationsGetCanonicalArguments) {
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({i}, i));
    Term_ const* x = var("x", i);
    // Holds 1 + x, while make_plus below gets x + 1; the applications match only if both arguments
    // reach one form.
    Term_ const* plain_sum = plain(tm.get_int_plus_symbol(), {num(1), x});
    EXPECT_EQ(app(f, {tm.make_plus(x, num(1))}), app(f, {plain_sum}));
}

TEST_F(Simplifier, EndlessRewritingIsStoppedWithAnError) {
    Term_ const* p = var("p", b);
    simp.register_normalization(new LoopRule());
    std::string msg = error_of([&] { tm.make_not(p); });
    EXPECT_NE(std::string::npos, msg.find("does not terminate")) << msg;
    // The nesting count is restored: other terms still build.
    EXPECT_EQ(p, tm.make_and(p, tm.make_true()));
}

}  // namespace
}  // namespace tarn
