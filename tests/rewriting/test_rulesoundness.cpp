// Soundness of the generated rules by evaluation: each rule on instances of its own pattern,
// and random bit-vector terms built plainly and through the full simplifier. More rounds or
// another seed by hand: RULE_SOUNDNESS_ROUNDS, RULE_SOUNDNESS_SEED.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "fixture.h"
#include "rewriting/generatedrules.h"
#include "rulesoundness.h"

namespace tarn {
namespace prepsample {
// Fills out with rules allocated for the caller, who has to delete them; the test below hands them
// to unique_ptr.
void create(std::vector<TermNormalizer::norm_fun*>& out, const Configuration::Theory::Bv* settings);
}

namespace {

using namespace testing_rw;

// Runs the generated rules through the soundness check and then looks at how often each one fired,
// because a rule that never applies would pass without having been tested.
TEST(RuleSoundness, GeneratedRules) {
    TermManager tm;
    std::vector<TermNormalizer::norm_fun*> raw;
    termsimpl::create_generated_rules(raw);
    // Takes over deletion of the rules. The entries in rules below hold plain pointers to the same
    // objects, so own has to live until the check is done.
    std::vector<std::unique_ptr<TermNormalizer::norm_fun>> own(raw.begin(), raw.end());
    const auto& cat = termsimpl::generated_rule_catalogue();
    std::vector<RuleUnderTest> rules;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Rules and catalogue entries are paired by index, so both have to list the rules in the
        // same order.
        rules.push_back({raw[i], cat[i].position, cat[i].text});
    }
    SoundnessOptions opt = soundness_options_from_env();
    std::vector<long> fires = check_rule_soundness(tm, rules, opt);
    std::cout << "fires by position:";
    for (std::size_t i = 0; i < fires.size(); ++i) {
        std::cout << (i % 12 ? " " : "\n  ") << cat[i].position << ":" << fires[i];
        // 91 is kept as written: its two value conditions exclude each other.
        if (cat[i].position == 91) {
            EXPECT_EQ(fires[i], 0);
        } else {
            EXPECT_GT(fires[i], 0) << "rule " << cat[i].position << " never fired";
        }
    }
    std::cout << "\n";
}

TEST(RuleSoundness, PreprocessingStyleSample) {
    TermManager tm;
    Configuration cfg;
    std::vector<TermNormalizer::norm_fun*> raw;
    prepsample::create(raw, &cfg.theory.bv);
    std::vector<std::unique_ptr<TermNormalizer::norm_fun>> own(raw.begin(), raw.end());
    std::vector<RuleUnderTest> rules;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // There is no catalogue here, so the position is counted from 1 and the rule's signature
        // serves as its text.
        rules.push_back({raw[i], static_cast<int>(i) + 1, raw[i]->get_signature()});
    }
    std::vector<long> fires = check_rule_soundness(tm, rules, soundness_options_from_env());
    for (std::size_t i = 0; i < fires.size(); ++i) {
        EXPECT_GT(fires[i], 0) << rules[i].text;
    }
}

// A rule read straight from its text, for texts that are wrong on purpose.
class TextRule : public TermNormalizer::norm_fun {
  public:
    // Compiles the text once; the call operator then applies the stored result to each term it is
    // given.
    explicit TextRule(const std::string& text) : r(rules::compile_rule(1, text)) {}
    SymbolTag::tag get_applicant() const override { return r.applicant; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override {
        return rules::apply_rule(r, mgr, t, out, nullptr);
    }
    std::string get_signature() const override { return r.text; }

  private:
    rules::CompiledRule r;
};

// Tests the checker itself: rules known to be wrong have to be reported as unsound.
TEST(RuleSoundness, CatchesWrongRules) {
    // The first is wrong whenever t1 and t2 differ, the second because t / 1 is t, and the third
    // because the low bits of a concatenation come from t2. The last fails only for n = 0, where
    // nothing is added and t1 may be all ones.
    const char* wrong[] = {
        "rewrite(bvadd(t1, t2), ) >> bvadd(t1, t1)",
        "rewrite(bvsdiv(t, 1), (1 == 1)) >> bvneg(t)",
        "rewrite(extract(m, l, concat(t1, t2)), (m <= _size(t2) - 1_)) >> extract(m, l, t1)",
        "rewrite((zext(n, t1) == t2), (t2 == -1)) >> false",
    };
    for (const char* text : wrong) {
        TermManager tm;
        TextRule rule(text);
        std::vector<RuleUnderTest> rules{{&rule, 1, text}};
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter catcher(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &results);
            // Failures raised here land in results instead of failing this test. The default
            // options keep the outcome independent of the environment variables.
            check_rule_soundness(tm, rules, SoundnessOptions());
        }
        // Has to be an ASSERT, as reading result 0 of an empty array would abort the program.
        ASSERT_GT(results.size(), 0) << text;
        EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("unsound"),
                  std::string::npos)
            << results.GetTestPartResult(0).message();
    }
}

// A random term over the operators of the rules, as a recipe that can be built twice.
struct Recipe {
    SymbolTag::tag op = SymbolTag::UNKNOWN;  // UNKNOWN: a leaf
    // w is the width of the result. a holds the added bits of an extension, the rotation amount,
    // the width of the lower half of a concatenation, or the high bit of an extraction, whose low
    // bit is b.
    std::uint64_t w = 0, a = 0, b = 0;
    Term_ const* leaf = nullptr;
    std::vector<Recipe> kids;
};

// gen makes the random choices and build turns them into terms. Keeping the two apart lets the
// same choices be built with simplification off and on; leaves are stored as finished terms, so
// both builds share them.
struct RandomTerms {
    TermManager& tm;
    InstanceMaker& mk;

    Recipe gen(std::uint64_t w, int depth) {
        static const SymbolTag::tag ops[] = {
            SymbolTag::BV_NOT,     SymbolTag::BV_NEG,  SymbolTag::BV_ADD,  SymbolTag::BV_SUB,
            SymbolTag::BV_MUL,     SymbolTag::BV_UDIV, SymbolTag::BV_SDIV, SymbolTag::BV_UREM,
            SymbolTag::BV_SREM,    SymbolTag::BV_LSHL, SymbolTag::BV_LSHR, SymbolTag::BV_ASHR,
            SymbolTag::BV_AND,     SymbolTag::BV_OR,   SymbolTag::BV_XOR,  SymbolTag::BV_CONCAT,
            SymbolTag::BV_EXTRACT, SymbolTag::BV_ZEXT, SymbolTag::BV_SEXT, SymbolTag::BV_ROL,
            SymbolTag::BV_ROR};
        Recipe r;
        r.w = w;
        if (depth == 0 || mk.chance(25)) {
            r.leaf = mk.chance(60) ? mk.constant(w) : mk.numeral(w);
            return r;
        }
        r.op = ops[mk.pick(sizeof(ops) / sizeof(ops[0]))];
        switch (r.op) {
            case SymbolTag::BV_NOT:
            case SymbolTag::BV_NEG:
                r.kids.push_back(gen(w, depth - 1));
                break;
            case SymbolTag::BV_CONCAT:
                // One bit can't be split into two non-empty halves, so a leaf is returned instead.
                if (w < 2) return gen(w, 0);
                r.a = 1 + mk.pick(static_cast<int>(w - 1));
                r.kids.push_back(gen(w - r.a, depth - 1));
                r.kids.push_back(gen(r.a, depth - 1));
                break;
            case SymbolTag::BV_EXTRACT: {
                // The operand is up to two bits wider than the result, and b stays within the
                // surplus. With w = 4, xw = 6 and b = 1, bits 4 to 1 are taken.
                std::uint64_t xw = w + mk.pick(3);
                r.b = mk.pick(static_cast<int>(xw - w + 1));
                r.a = r.b + w - 1;
                r.kids.push_back(gen(xw, depth - 1));
                break;
            }
            case SymbolTag::BV_ZEXT:
            case SymbolTag::BV_SEXT:
                // At most w - 1 bits are added, which leaves the operand at least one.
                r.a = mk.pick(static_cast<int>(w));
                r.kids.push_back(gen(w - r.a, depth - 1));
                break;
            case SymbolTag::BV_ROL:
            case SymbolTag::BV_ROR:
                // Reaches past two full turns, so amounts equal to and above the width occur.
                r.a = mk.pick(static_cast<int>(2 * w + 2));
                r.kids.push_back(gen(w, depth - 1));
                break;
            default:
                r.kids.push_back(gen(w, depth - 1));
                r.kids.push_back(gen(w, depth - 1));
        }
        return r;
    }

    Term_ const* build(const Recipe& r) {
        // Leaves have no kids, so they have to be returned before kids[0] is read.
        if (r.leaf) return r.leaf;
        Term_ const* k0 = build(r.kids[0]);
        Term_ const* k1 = r.kids.size() > 1 ? build(r.kids[1]) : nullptr;
        switch (r.op) {
            case SymbolTag::BV_NOT:
                return tm.make_bv_not(k0);
            case SymbolTag::BV_NEG:
                return tm.make_bv_neg(k0);
            case SymbolTag::BV_EXTRACT:
                return tm.make_bv_extract(r.a, r.b, k0);
            case SymbolTag::BV_ZEXT:
                return tm.make_bv_zero_extend(r.a, k0);
            case SymbolTag::BV_SEXT:
                return tm.make_bv_sign_extend(r.a, k0);
            case SymbolTag::BV_ROL:
                return tm.make_bv_rotate_left(r.a, k0);
            case SymbolTag::BV_ROR:
                return tm.make_bv_rotate_right(r.a, k0);
            case SymbolTag::EQ:
                return tm.make_equal(k0, k1);
            default:
                // Handles the remaining two-operand operators, including concatenation and the
                // comparisons that the test below puts at the root.
                return (tm.*bv_binary_maker(r.op))(k0, k1);
        }
    }
};

TEST(RuleSoundness, RandomTermsAgreeWithTheirSimplifiedForm) {
    TermManager tm;
    StdTermSimplifier simp(&tm);
    tm.set_simplifier(&simp);
    SoundnessOptions opt = soundness_options_from_env();
    std::mt19937 rng(opt.seed);
    InstanceMaker mk(tm, rng);
    RandomTerms gen{tm, mk};
    const std::uint64_t widths[] = {1, 2, 3, 4, 8};
    // UNKNOWN asks for a bit-vector term of depth 4. The other roots compare two terms of depth 3,
    // so the overall depth is the same.
    const SymbolTag::tag roots[] = {SymbolTag::UNKNOWN, SymbolTag::EQ, SymbolTag::BV_ULT,
                                    SymbolTag::BV_SLE};
    int failures = 0;
    const int rounds = opt.instances * 25;
    // Stops after five failures, so a broken rule doesn't flood the output.
    for (int k = 0; k < rounds && failures < 5; ++k) {
        std::uint64_t w = widths[mk.pick(5)];
        Recipe r;
        r.op = roots[mk.pick(4)];
        r.w = w;
        if (r.op == SymbolTag::UNKNOWN) {
            r = gen.gen(w, 4);
        } else {
            r.kids.push_back(gen.gen(w, 3));
            r.kids.push_back(gen.gen(w, 3));
        }
        Term_ const *plain = nullptr, *simplified = nullptr;
        tm.set_term_simplification(false);
        // Built first and outside the try block, so the handler can still print the term whose
        // simplification threw.
        plain = gen.build(r);
        tm.set_term_simplification(true);
        try {
            simplified = gen.build(r);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "simplifying " << term_text(plain) << " threw: " << e.what();
            ++failures;
            continue;
        }
        std::string why;
        if (!agree(tm, plain, simplified, rng, &why)) {
            ADD_FAILURE() << term_text(plain) << " simplified to " << term_text(simplified) << ": "
                          << why;
            ++failures;
        }
    }
    // simp is declared after tm and destroyed before it, so the manager has to let go of the
    // pointer first.
    tm.set_simplifier(nullptr);
}

}  // namespace
}  // namespace tarn
