// The preprocessing normalizations: the bit-vector rule catalogue (spelling, guards, soundness
// by the rule harness in both division-by-zero modes), the engine a simplification value
// builds, and the global rules on conjunctions against truth tables.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../rewriting/rulesoundness.h"
#include "preprocessing/normalizer.h"
#include "propfixture.h"
#include "termeval.h"

namespace tarn {
namespace {

using Rules = std::vector<std::unique_ptr<TermNormalizer::norm_fun>>;

Rules bv_rules(const Configuration::Theory::Bv* settings) {
    std::vector<TermNormalizer::norm_fun*> raw;
    norm::create_bv_preprocessing_rules(raw, settings);
    return Rules(raw.begin(), raw.end());
}

TEST(PreprocessingRules, CatalogueSpellingAndGuards) {
    const auto& cat = norm::bv_preprocessing_rule_catalogue();
    ASSERT_EQ(cat.size(), 36u);
    Configuration cfg;
    Rules rules = bv_rules(&cfg.theory.bv);
    std::set<int> guarded;
    for (std::size_t i = 0; i < cat.size(); ++i) {
        EXPECT_EQ(cat[i].position, static_cast<int>(i) + 1);
        EXPECT_EQ(cat[i].name, rules::spell_rule_name(cat[i].text)) << cat[i].position;
        EXPECT_EQ(rules[i]->get_signature(), cat[i].text);
        EXPECT_EQ(rules[i]->get_group(), TermNormalizer::GROUP_BV_FP);
        if (cat[i].guarded) guarded.insert(cat[i].position);
    }
    EXPECT_EQ(guarded, (std::set<int>{5, 13, 14, 16, 20, 21, 23}));
    EXPECT_EQ(rules[33]->get_applicant(), SymbolTag::EQ);
    EXPECT_EQ(rules[34]->get_applicant(), SymbolTag::ITE);
}

TEST(PreprocessingRules, SoundInBothDivisionModes) {
    using namespace testing_rw;
    for (int mode : {0, 1}) {
        TermManager tm;
        Configuration cfg;
        cfg.theory.bv.div_by_zero_mode = mode;
        Rules rules = bv_rules(&cfg.theory.bv);
        const auto& cat = norm::bv_preprocessing_rule_catalogue();
        std::vector<RuleUnderTest> under;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            under.push_back({rules[i].get(), cat[i].position, cat[i].text});
        }
        std::vector<long> fires = check_rule_soundness(tm, under, soundness_options_from_env());
        for (std::size_t i = 0; i < fires.size(); ++i) {
            if (mode == 1 && cat[i].guarded) {
                EXPECT_EQ(fires[i], 0) << cat[i].text;
            } else {
                EXPECT_GT(fires[i], 0) << cat[i].text;
            }
        }
    }
}

struct NormalizerTest : PropFixture {
    Configuration cfg;
    std::unique_ptr<TermNormalizer> engine;

    TermNormalizer& make(int bits) {
        cfg.preprocessor.simplification = bits;
        engine = std::make_unique<TermNormalizer>(&tm);
        register_preprocessing_normalizations(&cfg, engine.get(), &stack);
        return *engine;
    }
    Term_ const* leq(Term_ const* a, Term_ const* b) { return tm.make_leq(a, b); }
    Term_ const* ite(Term_ const* c, Term_ const* a, Term_ const* b) {
        return tm.make_term_ite(c, a, b);
    }
};

TEST_F(NormalizerTest, BitVectorShapes) {
    Term_ const* p = var("p", Bool);
    Term_ const* q = var("q", Bool);
    Term_ const* a = bv("a", 8);
    Term_ const* b = bv("b", 8);
    Term_ const* w = bv("w", 8);
    Term_ const* z = bv("z", 8);
    struct Case {
        Term_ const* in;
        Term_ const* out;
        int mode;
    };
    Term_ const* udiv0 = raw([&] { return tm.make_bv_udiv(a, bvnum(0, 8)); });
    Term_ const* urem0 = raw([&] { return tm.make_bv_urem(a, bvnum(0, 8)); });
    std::vector<Case> cases{
        {eq(raw([&] { return tm.make_bv_add(bvnum(3, 8), ite(p, bvnum(1, 8), bvnum(2, 8))); }), a),
         eq(ite(p, bvnum(4, 8), bvnum(5, 8)), a), 0},
        {eq(tm.make_bv_concat(a, b), bvnum(0x1234, 16)),
         And(eq(a, bvnum(0x12, 8)), eq(b, bvnum(0x34, 8))), 0},
        {eq(udiv0, b), eq(bvnum(255, 8), b), 0},
        {eq(urem0, b), eq(a, b), 0},
        {eq(udiv0, b), eq(udiv0, b), 1},
        {eq(urem0, b), eq(urem0, b), 1},
        {eq(raw([&] { return ite(q, tm.make_bv_add(bvnum(1, 8), ite(p, bvnum(2, 8), z)), w); }), a),
         eq(ite(q, ite(p, bvnum(3, 8), tm.make_bv_add(bvnum(1, 8), z)), w), a), 0},
    };
    for (const Case& c : cases) {
        cfg.theory.bv.div_by_zero_mode = c.mode;
        EXPECT_EQ(make(55)(c.in), c.out) << c.in->to_shallow_str();
    }
}

TEST_F(NormalizerTest, GlobalRulesExactShapes) {
    Term_ const* p = var("p", Bool);
    Term_ const* u = var("u", Bool);
    Term_ const* v = var("v", Bool);
    Term_ const* x = var("x", Int);
    Term_ const* y = var("y", Int);
    Term_ const* z = var("z", Int);
    Term_ const* uv = And(u, v);
    auto and3 = [&](Term_ const* a, Term_ const* b, Term_ const* c) {
        return raw([&] { return tm.make_and(tm.make_and(a, b), c); });
    };
    struct Case {
        Term_ const* in;
        Term_ const* out;
    };
    std::vector<Case> cases{
        {And(p, And(u, Not(Not(Not(p))))), tm.make_false()},
        {And(p, Not(u)), And(p, Not(u))},
        {raw([&] { return tm.make_and(uv, Not(uv)); }), raw([&] { return tm.make_and(uv, Not(uv)); })},
        {raw([&] { return tm.make_and(Not(uv), uv); }), tm.make_false()},
        {and3(leq(x, y), leq(y, x), p), And(And(tm.make_true(), p), eq(x, y))},
        {And(leq(x, y), leq(x, z)), And(leq(x, y), leq(x, z))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make(8)(c.in), c.out) << c.in->to_shallow_str();
    }
    // The unpaired inequality is added back last.
    Term_ const* r = make(8)(and3(leq(x, y), leq(y, x), leq(x, z)));
    EXPECT_EQ(r->get_child(1), leq(x, z));
}

TEST_F(NormalizerTest, GlobalRulesKeepTheTruthTable) {
    Term_ const* x = var("x", Int);
    Term_ const* y = var("y", Int);
    std::vector<Term_ const*> atoms{var("p", Bool), var("q", Bool), leq(x, y), leq(y, x),
                                    leq(x, num(0)), leq(num(0), x)};
    std::mt19937 rng(5);
    TermEval ev(tm);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    auto literal = [&] {
        Term_ const* a = atoms[pick(atoms.size())];
        return pick(3) == 0 ? Not(a) : a;
    };
    for (int i = 0; i < 300; ++i) {
        Term_ const* f = literal();
        for (int k = pick(5); k >= 0; --k) {
            Term_ const* g = pick(4) == 0 ? And(literal(), literal()) : literal();
            f = raw([&] { return pick(2) ? tm.make_and(f, g) : tm.make_and(g, f); });
        }
        Term_ const* r = make(8)(f);
        EXPECT_TRUE(ev.for_all(ev.constants({f}), 2, [&] { return ev.holds(f) == ev.holds(r); }))
            << f->to_shallow_str();
    }
}

TEST_F(NormalizerTest, BitsChooseTheFamilies) {
    Term_ const* p = var("p", Bool);
    Term_ const* a = bv("a", 4);
    Term_ const* contradiction = And(p, And(eq(a, bvnum(1, 4)), Not(p)));
    Term_ const* pushed = raw([&] { return tm.make_bv_neg(ite(p, a, bvnum(1, 4))); });
    Term_ const* f = eq(pushed, a);
    EXPECT_EQ(make(2)(contradiction), contradiction);
    EXPECT_NE(make(2)(f), f);
    EXPECT_EQ(make(8)(contradiction), tm.make_false());
    EXPECT_EQ(make(8)(f), f);
    EXPECT_EQ(make(1)(f), f);
}

}  // namespace
}  // namespace tarn
