/*
 * Drives a TermNormalizer directly, with small rules whose effect and call count are known in
 * advance. A test registers its rules, then runs either single steps through normalize and
 * norm_single or a full pass through the call operator, and compares the resulting pointers, the
 * cache and the counters. The counters matter as much as the results: they show which rules were
 * tried and when the cache answered instead. Session handlers and global rules are tested around
 * full passes, and rule sets that never settle must end in an exception.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rewriting/termnormalizer.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// A rule rewriting f(from) to to (both fixed terms); counts its calls.
struct MapRule : TermNormalizer::norm_fun {
    SymbolTag::tag tag;
    TermNormalizer::norm_group group;
    Term_ const* from;
    Term_ const* to;
    // Points at a counter in the test body, which has to outlive the last call of the rule.
    int* calls;
    std::string name;
    MapRule(SymbolTag::tag tag, Term_ const* from, Term_ const* to, int* calls,
            std::string name = "map", TermNormalizer::norm_group g = TermNormalizer::GROUP_OTHER)
        : tag(tag), group(g), from(from), to(to), calls(calls), name(std::move(name)) {}
    SymbolTag::tag get_applicant() const override { return tag; }
    bool operator()(TermManager*, Term_ const* t, Term_ const** out) const override {
        // Counted before the comparison, so a call that does not match counts too; a zero
        // therefore proves the rule was never tried.
        ++*calls;
        if (t != from) {
            return false;
        }
        *out = to;
        return true;
    }
    std::string get_signature() const override { return name; }
    TermNormalizer::norm_group get_group() const override { return group; }
};

// not(not(x)) -> x, applied by the engine (no term simplifier installed).
struct DoubleNegRule : TermNormalizer::norm_fun {
    SymbolTag::tag get_applicant() const override { return SymbolTag::NOT; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override {
        Term_ const* c = t->get_child(0);
        // Only a negation directly below the outer one matches; for not(and(p, q)) the rule
        // declines and leaves out untouched.
        if (c->get_symbol() != mgr->get_not_symbol()) {
            return false;
        }
        *out = c->get_child(0);
        return true;
    }
    std::string get_signature() const override { return "rewrite(~(~(t)), ) >> t"; }
};

// Grows its argument forever: x -> not(not(... x)) never stabilises under DoubleNeg absent.
struct GrowRule : TermNormalizer::norm_fun {
    SymbolTag::tag get_applicant() const override { return SymbolTag::AND; }
    // The input becomes a child of the result, and the root is an and again: and(p, q) gives
    // and(and(p, q), p), which matches once more.
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override {
        *out = mgr->make_and(t, t->get_child(0));
        return true;
    }
    std::string get_signature() const override { return "grow"; }
};

// Appends b or e and its id to a trace that several handlers share, so the string shows their
// order relative to each other.
struct Session : TermNormalizer::session_fun {
    std::string* trace;
    char id;
    Session(std::string* trace, char id) : trace(trace), id(id) {}
    void begin() override { *trace += std::string("b") + id; }
    void end() override { *trace += std::string("e") + id; }
};

struct Global : TermNormalizer::global_norm_fun {
    SymbolTag::tag applicant;
    Term_ const* to;
    int* calls;
    Global(SymbolTag::tag a, Term_ const* to, int* calls) : applicant(a), to(to), calls(calls) {}
    SymbolTag::tag get_applicant() const override { return applicant; }
    // Accepts whatever term it is given, so only the applicant tag limits where it takes effect.
    bool operator()(TermManager*, Term_ const*, Term_ const** out) const override {
        ++*calls;
        *out = to;
        return true;
    }
    std::string get_signature() const override { return "global"; }
};

// Members are initialised in declaration order: tm has to come first because the normalizer, the
// types and the variables are all made from it, and b and i have to precede the variables that use
// them.
struct Normalizer : ::testing::Test {
    TermManager tm;
    TermNormalizer norm{&tm};
    Type const* b = tm.get_bool_type();
    Type const* i = tm.get_int_type();
    Term_ const* p = var("p", b);
    Term_ const* q = var("q", b);
    Term_ const* r = var("r", b);
    Term_ const* x = var("x", i);
    Term_ const* y = var("y", i);

    Term_ const* var(const char* name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
};

TEST_F(Normalizer, ConstantsAndUnmatchedTermsStay) {
    int calls = 0;
    // This rule would turn p into q if it were ever asked about p.
    norm.register_rule(new MapRule(SymbolTag::UNKNOWN, p, q, &calls));
    EXPECT_EQ(p, norm.normalize(p));  // constants never reach a rule
    EXPECT_EQ(0, calls);
    Term_ const* a = tm.make_and(p, q);
    EXPECT_EQ(a, norm.normalize(a));
    EXPECT_EQ(a, norm.norm_single(a));
    EXPECT_EQ(0u, norm.cache_size());  // unchanged terms are not cached by norm_single
}

TEST_F(Normalizer, EqualitiesDispatchByGroupOnly) {
    Type const* bv = tm.get_bv_type(8);
    Term_ const* u = var("u", bv);
    Term_ const* v = var("v", bv);
    Term_ const* bveq = tm.make_equal(u, v);
    Term_ const* inteq = tm.make_equal(x, y);
    int base = 0, bvg = 0, bvg2 = 0, arith = 0;
    // Registered without a group, so it lands in GROUP_OTHER. It names the same term as the
    // bit-vector rules, yet its counter has to stay 0.
    norm.register_rule(new MapRule(SymbolTag::EQ, bveq, p, &base, "base"));
    norm.register_rule(
        new MapRule(SymbolTag::EQ, bveq, bveq, &bvg, "same", TermNormalizer::GROUP_BV_FP));
    norm.register_rule(
        new MapRule(SymbolTag::EQ, bveq, q, &bvg2, "second", TermNormalizer::GROUP_BV_FP));
    norm.register_rule(
        new MapRule(SymbolTag::EQ, inteq, r, &arith, "arith", TermNormalizer::GROUP_ARITH));
    // The first group-2 rule answers with its input, which counts as not applying.
    EXPECT_EQ(q, norm.normalize(bveq));
    EXPECT_EQ(0, base);
    // Both rules of the group were tried once, in the order of registration: "same" returned bveq
    // itself, then "second" gave q.
    EXPECT_EQ(1, bvg);
    EXPECT_EQ(1, bvg2);
    EXPECT_EQ(0, arith);
    EXPECT_EQ(r, norm.normalize(inteq));
    EXPECT_EQ(0, base);

    // The group follows from the type of the compared terms; types without a group of their own
    // fall into GROUP_OTHER.
    EXPECT_EQ(TermNormalizer::GROUP_ARITH, norm.get_group(tm.get_real_type()));
    EXPECT_EQ(TermNormalizer::GROUP_ARRAY, norm.get_group(tm.get_array_type(i, i)));
    EXPECT_EQ(TermNormalizer::GROUP_OTHER, norm.get_group(tm.get_fprounding_type()));
    EXPECT_EQ(TermNormalizer::GROUP_OTHER, norm.get_group(tm.get_simple_type("U", false)));
}

TEST_F(Normalizer, SingleStepFollowsCachedChainsWithoutRules) {
    Term_ const* a = tm.make_and(p, q);
    Term_ const* o = tm.make_or(p, q);
    Term_ const* n = tm.make_not(p);
    int c1 = 0, c2 = 0;
    norm.register_rule(new MapRule(SymbolTag::AND, a, o, &c1));
    norm.register_rule(new MapRule(SymbolTag::OR, o, n, &c2));
    EXPECT_EQ(o, norm.norm_single(a));  // one step only
    EXPECT_EQ(n, norm.norm_single(o));
    // Taken after both single steps, so that any further rule call in the next lookup would show
    // as a difference.
    int before = c1 + c2;
    EXPECT_EQ(n, norm.norm_single(a));  // the chain a -> o -> n, no rule called
    EXPECT_EQ(before, c1 + c2);
    EXPECT_EQ(n, norm.find_in_cache(a));
}

TEST_F(Normalizer, FullPassRewritesBottomUpAndSharesWork) {
    norm.register_rule(new DoubleNegRule());
    Term_ const* nnp = tm.make_not(tm.make_not(p));
    // nnp occurs at two depths, below the or and directly below the and, and both places must
    // become p.
    Term_ const* f = tm.make_and(tm.make_or(nnp, q), nnp);
    EXPECT_EQ(tm.make_and(tm.make_or(p, q), p), norm(f));
    // A second formula sharing the subterm finds it cached.
    std::size_t size = norm.cache_size();
    Term_ const* g = tm.make_or(nnp, r);
    EXPECT_EQ(tm.make_or(p, r), norm(g));
    EXPECT_EQ(size + 3, norm.cache_size());  // r, g and its rebuilt form
}

TEST_F(Normalizer, NoRulesFillsSelfEntries) {
    Term_ const* f = tm.make_and(tm.make_or(p, q), tm.make_not(r));
    EXPECT_EQ(f, norm(f));
    for (Term_ const* t : {f, p, q, r, f->get_child(0), f->get_child(1)}) {
        EXPECT_EQ(t, norm.find_in_cache(t));
    }
    // The six entries are f, its two children or(p, q) and not(r), and the variables p, q and r.
    EXPECT_EQ(6u, norm.cache_size());
}

TEST_F(Normalizer, DeepTermDoesNotUseTheCallStack) {
    norm.register_rule(new DoubleNegRule());
    Term_ const* t = p;
    // Nests 200000 levels deep through the second argument, with a double negation to remove at
    // each level; a normalizer recursing once per level would risk exhausting the stack.
    for (int k = 0; k < 200000; ++k) {
        t = tm.make_and(tm.make_not(tm.make_not(q)), t);
    }
    Term_ const* expected = p;
    for (int k = 0; k < 200000; ++k) {
        expected = tm.make_and(q, expected);
    }
    EXPECT_EQ(expected, norm(t));
}

TEST_F(Normalizer, SessionsAndGlobalRules) {
    std::string trace;
    norm.register_session_handler(new Session(&trace, '1'));
    norm.register_session_handler(new Session(&trace, '2'));
    int and_calls = 0, unknown_calls = 0;
    norm.register_global_rule(new Global(SymbolTag::AND, q, &and_calls));
    norm.register_global_rule(new Global(SymbolTag::UNKNOWN, r, &unknown_calls));
    // The AND rule is not tried on an or; the UNKNOWN one is tried on the root reached.
    EXPECT_EQ(tm.make_or(p, q), norm(tm.make_or(p, q)));
    EXPECT_EQ(0, and_calls);
    // Handlers begin in registration order and end in reverse, like nested scopes.
    EXPECT_EQ("b1b2e2e1", trace);
    // and(p, q) -> q by the first; q (tag UNKNOWN) -> r by the second.
    EXPECT_EQ(r, norm(tm.make_and(p, q)));
    EXPECT_EQ(1, and_calls);
    EXPECT_EQ(1, unknown_calls);
    // norm_single runs no session hooks.
    norm.norm_single(tm.make_not(p));
    EXPECT_EQ("b1b2e2e1b1b2e2e1", trace);
}

TEST_F(Normalizer, NonTerminatingRuleSetsRaiseInsteadOfHanging) {
    int c = 0;
    Term_ const* a = tm.make_and(p, q);
    Term_ const* o = tm.make_or(p, q);
    norm.register_rule(new MapRule(SymbolTag::AND, a, o, &c));
    norm.register_rule(new MapRule(SymbolTag::OR, o, a, &c));
    // The cycle and(p, q) -> or(p, q) -> and(p, q) sits below a not, so it has to be noticed while
    // a child is being normalized.
    EXPECT_THROW(norm(tm.make_not(a)), Exception);

    TermNormalizer grow(&tm, 1000);
    grow.register_rule(new GrowRule());
    // Here no term repeats, because each rewrite yields a larger one; looking for a repeated term
    // would not be enough to stop it.
    EXPECT_THROW(grow(tm.make_and(p, q)), Exception);
}

TEST_F(Normalizer, LogsRewritesInSectionNorm) {
    std::ostringstream out;
    Logger logger;
    logger.set_stream(out);
    logger.set_verbosity(4);
    logger.enable_section("NORM");
    norm.set_logger(&logger);
    norm.register_rule(new DoubleNegRule());
    norm(tm.make_not(tm.make_not(p)));
    // Only the rewrite that succeeded appears, with the rule's signature ahead of the old and new
    // term; visiting p leaves no line.
    std::string expected =
        "TermNormalizer - normalizing ...\n"
        "TermNormalizer - normalizing with rewrite(~(~(t)), ) >> t\n"
        "(`not` (`not` p)) ===> p\n"
        "TermNormalizer - done normalizing\n";
    EXPECT_EQ(expected, out.str());
}

}  // namespace
}  // namespace tarn
