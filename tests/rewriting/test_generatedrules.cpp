// The generated bit-vector rules: catalogue and class names, the compiler's errors, rewrites
// through the term factory, and the rule compiler on preprocessing-style rules.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "fixture.h"
#include "rewriting/generatedrules.h"
#include "rewriting/ruleclass.h"

namespace tarn {
namespace prepsample {
// The same list file is included twice: here each entry expands to a class, and inside create it
// expands to the code that adds an instance. The #undef after each pass lets the macro be defined
// again for the next one.
#define TARN_RULE TARN_RULE_CLASS
#include "prepsample.def"
#undef TARN_RULE

// Appends to out, in the list file's order, raw pointers that the caller must take over. The rules
// keep looking at settings after this returns: PreprocessingStyleRules changes the mode later and
// the same rule objects react, so settings has to outlive them.
void create(std::vector<TermNormalizer::norm_fun*>& out,
            const Configuration::Theory::Bv* settings) {
#define TARN_RULE TARN_RULE_CREATE
#include "prepsample.def"
#undef TARN_RULE
}
}  // namespace prepsample

namespace {

using testing_rw::Simp;

// Gives the class name without its namespaces, so "tarn::prepsample::X" becomes "X". If demangling
// fails, the raw type name goes through the same cut, and a comparison with an expected class name
// then shows the mismatch.
std::string demangled(const std::type_info& ti) {
    int status = 0;
    char* d = abi::__cxa_demangle(ti.name(), nullptr, nullptr, &status);
    std::string s = status == 0 ? d : ti.name();
    // __cxa_demangle allocates its result with malloc, so free is the matching release. The text
    // is already copied into s, and on failure d is null, which free accepts.
    std::free(d);
    std::size_t colon = s.rfind("::");
    return colon == std::string::npos ? s : s.substr(colon + 2);
}

using Rules = std::vector<std::unique_ptr<TermNormalizer::norm_fun>>;

// Takes ownership of the raw pointers and keeps their order. Callers depend on that order: index i
// here belongs to catalogue entry i, whose position is i + 1.
Rules generated_rules() {
    std::vector<TermNormalizer::norm_fun*> raw;
    termsimpl::create_generated_rules(raw);
    Rules out;
    for (auto* r : raw) out.emplace_back(r);
    return out;
}

TEST(RuleSpelling, WorkedNames) {
    // Parentheses and commas become underscores, and -1 becomes ALL1. For the first case the left
    // side gives "bvneg_bvneg_t__", then come "_WITH_", no condition text, "_TO_" and "t".
    // Conditions are joined by an underscore, but only identity adds words (t_ID_t_0); const, size
    // definitions and comparisons add nothing. That is why two const conditions before an identity
    // show up as just two extra underscores after "_WITH_".
    const std::pair<const char*, const char*> cases[] = {
        {"rewrite(bvneg(bvneg(t)), ) >> t", "bvneg_bvneg_t___WITH__TO_t"},
        {"rewrite(bvult(t, -1), (-1 == -1)) >> ~((t == -1))",
         "bvult_t_ALL1__WITH__TO_NOT__t_EQ_ALL1__"},
        {"rewrite(bvadd(bvmul(c1, t1), bvmul(c2, t2)), const(c1), const(c2), identity(c1, c2)) >> "
         "bvmul(c1, bvadd(t1, t2))",
         "bvadd_bvmul_c1_t1__bvmul_c2_t2___WITH___c1_ID_c2_TO_bvmul_c1_bvadd_t1_t2__"},
        {"rewrite(bvurem(t, t_0), identity(t, t_0)) >> 0", "bvurem_t_t_0__WITH_t_ID_t_0_TO_0"},
        {"rewrite(bvurem(t, t_0), identity(t, t_0), ~(t == 0)) >> 0",
         "bvurem_t_t_0__WITH_t_ID_t_0__TO_0"},
        {"rewrite(bvule(t, t_0), identity(t, t_0)) >> true", "bvule_t_t_0__WITH_t_ID_t_0_TO_TRUE"},
        {"rewrite((concat(t1, t2) == c), const(c), w1=size(t2)) >> ((t1 == c) & (t2 == c))",
         "_concat_t1_t2__EQ_c__WITH___TO___t1_EQ_c__AND__t2_EQ_c__"},
    };
    for (const auto& c : cases) EXPECT_EQ(rules::spell_rule_name(c.first), c.second) << c.first;
    // The text stops after the comma, with no closing parenthesis and no right-hand side, so there
    // is no name to spell and an exception is required instead of a partial name.
    EXPECT_THROW(rules::spell_rule_name("rewrite(bvneg(t), "), rules::error);
}

// The head of a left-hand side, as the applicant table names it.
SymbolTag::tag applicant_of_head(const std::string& text) {
    static const std::pair<const char*, SymbolTag::tag> heads[] = {
        {"concat", SymbolTag::BV_CONCAT}, {"extract", SymbolTag::BV_EXTRACT},
        {"bvnot", SymbolTag::BV_NOT},     {"bvand", SymbolTag::BV_AND},
        {"bvor", SymbolTag::BV_OR},       {"bvxor", SymbolTag::BV_XOR},
        {"bvult", SymbolTag::BV_ULT},     {"bvslt", SymbolTag::BV_SLT},
        {"bvule", SymbolTag::BV_ULE},     {"bvsle", SymbolTag::BV_SLE},
        {"bvneg", SymbolTag::BV_NEG},     {"bvadd", SymbolTag::BV_ADD},
        {"bvsub", SymbolTag::BV_SUB},     {"bvmul", SymbolTag::BV_MUL},
        {"bvudiv", SymbolTag::BV_UDIV},   {"bvsdiv", SymbolTag::BV_SDIV},
        {"bvurem", SymbolTag::BV_UREM},   {"bvsrem", SymbolTag::BV_SREM},
        {"bvlshl", SymbolTag::BV_LSHL},   {"bvlshr", SymbolTag::BV_LSHR},
        {"bvashr", SymbolTag::BV_ASHR},   {"bvrol", SymbolTag::BV_ROL},
        {"bvror", SymbolTag::BV_ROR},     {"zext", SymbolTag::BV_ZEXT},
        {"sext", SymbolTag::BV_SEXT},     {"ite", SymbolTag::ITE},
    };
    // The text must start with "rewrite(", since the prefix is removed by length without being
    // compared.
    std::string body = text.substr(std::string("rewrite(").size());
    // Operators are written as a prefix name, while an equality is infix inside its own
    // parentheses, as in "(concat(t1, t2) == c)". A leading parenthesis therefore identifies an
    // equality.
    if (body[0] == '(') return SymbolTag::EQ;
    // Only the outermost operator counts: "bvneg(bvneg(t)), ..." yields "bvneg". The whole word is
    // compared with the table, so an operator missing there ends as UNKNOWN.
    std::string head = body.substr(0, body.find('('));
    for (const auto& h : heads) {
        if (head == h.first) return h.second;
    }
    return SymbolTag::UNKNOWN;
}

TEST(GeneratedRules, CatalogueAndRegistration) {
    const auto& cat = termsimpl::generated_rule_catalogue();
    // Exact size of the catalogue; adding or removing a rule means changing this number, and also
    // the equality count below if the rule's head is an equality.
    ASSERT_EQ(cat.size(), 178u);
    Rules rules = generated_rules();
    // ASSERT rather than EXPECT, because the loop indexes both containers with the same i and
    // would run past the end of a shorter rules vector.
    ASSERT_EQ(rules.size(), cat.size());
    int eq_rules = 0;
    for (std::size_t i = 0; i < cat.size(); ++i) {
        const rules::RuleEntry& e = cat[i];
        // Positions count from 1 while the vector counts from 0.
        EXPECT_EQ(e.position, static_cast<int>(i) + 1);
        EXPECT_FALSE(e.guarded);
        EXPECT_EQ(e.name, rules::spell_rule_name(e.text)) << e.position;
        const TermNormalizer::norm_fun& r = *rules[i];
        // typeid applied to the reference yields the dynamic type, so this compares the concrete
        // rule class with the catalogue name and not the norm_fun base.
        EXPECT_EQ(demangled(typeid(r)), std::string("GeneratedRewriteRule_") + e.name);
        EXPECT_EQ(r.get_signature(), e.text);
        EXPECT_EQ(r.get_applicant(), applicant_of_head(e.text)) << e.text;
        EXPECT_EQ(r.get_group(), TermNormalizer::GROUP_BV_FP);
        // The comparison adds 1 for an equality rule and 0 otherwise.
        eq_rules += r.get_applicant() == SymbolTag::EQ;
    }
    EXPECT_EQ(eq_rules, 56);
    // The simplifier's engine holds them in that order: an equality rule fires through it.
}

TEST(RuleCompiler, CatalogueErrorsNameThePositionAndText) {
    const char* bad[] = {
        "rewrite(bvfoo(t), ) >> t",                     // unknown operator
        "rewrite(bvneg(bvneg(t), ) >> t",               // unbalanced parentheses
        "rewrite(bvneg(t), ) >> t2",                    // right-hand variable not bound
        "rewrite(bvneg(t), w=_size(t) - 1) >> t",       // unbalanced underscores
        "rewrite(extract(m, l, t), ) >> concat(t, 0)",  // numeral without a width source
        "rewrite(bvneg(t), ) >> extract(m, 0, t)",      // index not bound on the left
        "rewrite(bvadd(t, t), ) >> t",                  // a repeat not written t_0
        "rewrite(bvneg(t), (c == 0)) >> t",             // unknown name in a condition
        "rewrite(bvneg(t), ) >> t trailing",            // text after the right-hand side
        "rewrite(t, ) >> t",                            // no operator at the head
    };
    for (const char* text : bad) {
        try {
            // The 7 is an arbitrary position that has to reappear in the message. An accepted text
            // reaches ADD_FAILURE, and an exception of another type escapes this handler and fails
            // the test as well.
            rules::compile_rule(7, text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const rules::error& e) {
            std::string msg = e.what();
            EXPECT_NE(msg.find("rule 7: "), std::string::npos) << msg;
            EXPECT_NE(msg.find(text), std::string::npos) << msg;
        }
    }
}

struct GenRules : Simp {
    Type const* bv(std::uint64_t w) { return tm.get_bv_type(w); }
    // A numeral of value v and width w bits: n(255, 8) is #xff and n(15, 4) is #xf.
    Term_ const* n(long v, std::uint64_t w) { return tm.make_bv_number(QNumber(v), w); }
    // Built with simplification off.
    Term_ const* P(const std::function<Term_ const*()>& f) {
        // The scope is opened before the switch is changed, so the previous settings come back on
        // return and later factory calls simplify again. Only what f itself builds is left
        // unsimplified; a term made beforehand and captured keeps the form it already has.
        TermManager::SettingsScope keep(&tm);
        tm.set_term_simplification(false);
        return f();
    }
    // Calls a rule directly; null when it does not apply (and then checks *out is untouched).
    Term_ const* call(const TermNormalizer::norm_fun& r, Term_ const* t) {
        // out starts at a known term, so a rule that reports no match but has overwritten the
        // output is noticed below.
        Term_ const* sentinel = tm.make_true();
        Term_ const* out = sentinel;
        TermManager::SettingsScope keep(&tm);
        tm.set_term_simplification(false);
        if (r(&tm, t, &out)) return out;
        EXPECT_EQ(out, sentinel);
        return nullptr;
    }
};

TEST_F(GenRules, RewritesThroughTheFactory) {
    TermManager& m = tm;
    Term_ const* x = var("x", bv(8));
    Term_ const* y = var("y", bv(8));
    Term_ const* x1 = var("x1", bv(1));
    Term_ const* x3 = var("x3", bv(3));
    Term_ const* a = var("a", bv(4));
    Term_ const* b = var("b", bv(4));
    Term_ const* f1 = var("f1", tm.get_fp_type(8, 23));
    Term_ const* f2 = var("f2", tm.get_fp_type(8, 23));
    // Products as operands (the factory would turn 4x into a shift), and a zero extension made
    // before the concatenation it is combined with (operands of bvor are ordered by id).
    Term_ const* mul3x = P([&] { return m.make_bv_mul(n(3, 8), x); });
    Term_ const* mul4x = P([&] { return m.make_bv_mul(n(4, 8), x); });
    Term_ const* zext4a = m.make_bv_zero_extend(4, a);
    // got is built by the factory with simplification on. want is the expected shape, mostly built
    // through P so that it is not rewritten in turn.
    struct Case {
        const char* what;
        Term_ const* got;
        Term_ const* want;
    };
    // Rotations are taken modulo the width 4: 10 becomes 2, 1 + 3 becomes 0, and 7 + 6 = 13
    // becomes 1. Multiplying by 4 or dividing by 8 becomes a shift by 2 or 3, while 6 is no power
    // of two and stays. The shifts of x3 must not merge, since 4 + 5 = 9 wraps to 1 in three bits.
    // At width 1 arithmetic is modulo 2, so x1 + x1 is 0 and x1 equals its own negation; at width
    // 8 the latter holds only for 0 and 128, so it stays open.
    const Case cases[] = {
        {"bvule(x, x)", m.make_bv_ule(x, x), m.make_true()},
        {"bvult(0, x)", m.make_bv_ult(n(0, 8), x),
         P([&] { return m.make_not(m.make_equal(x, n(0, 8))); })},
        {"bvult(1, x1)", m.make_bv_ult(n(1, 1), x1), m.make_false()},
        {"bvadd(x1, x1)", m.make_bv_add(x1, x1), n(0, 1)},
        {"bvadd(x, 0)", m.make_bv_add(x, n(0, 8)), x},
        {"bvadd(x, x)", m.make_bv_add(x, x), P([&] { return m.make_bv_lshl(x, n(1, 8)); })},
        {"3x + 4x", m.make_bv_add(mul3x, mul4x), P([&] { return m.make_bv_mul(n(7, 8), x); })},
        {"bvmul(x, 4)", m.make_bv_mul(x, n(4, 8)), P([&] { return m.make_bv_lshl(x, n(2, 8)); })},
        {"bvmul(6, x)", m.make_bv_mul(n(6, 8), x), P([&] { return m.make_bv_mul(n(6, 8), x); })},
        {"bvudiv(x, 8)", m.make_bv_udiv(x, n(8, 8)), P([&] { return m.make_bv_lshr(x, n(3, 8)); })},
        {"bvsdiv(x, 2)", m.make_bv_sdiv(x, n(2, 8)), P([&] { return m.make_bv_sdiv(x, n(2, 8)); })},
        {"bvlshl(x, 8)", m.make_bv_lshl(x, n(8, 8)), n(0, 8)},
        {"ashr(ashr(x3, 4), 5)", m.make_bv_ashr(m.make_bv_ashr(x3, n(4, 3)), n(5, 3)),
         P([&] { return m.make_bv_ashr(m.make_bv_ashr(x3, n(4, 3)), n(5, 3)); })},
        {"rol 10 of a", m.make_bv_rotate_left(10, a),
         P([&] { return m.make_bv_rotate_left(2, a); })},
        {"rol 1 of rol 3 of a", m.make_bv_rotate_left(1, m.make_bv_rotate_left(3, a)), a},
        {"rol 10^9 of a", m.make_bv_rotate_left(1000000000, a), a},
        {"ror 7 of ror 6 of a", m.make_bv_rotate_right(7, m.make_bv_rotate_right(6, a)),
         P([&] { return m.make_bv_rotate_right(1, a); })},
        {"bvand(240, concat(a, b))", m.make_bv_and(n(240, 8), m.make_bv_concat(a, b)),
         P([&] { return m.make_bv_concat(a, n(0, 4)); })},
        {"bvor(zext(4, a), concat(b, 0))", m.make_bv_or(zext4a, m.make_bv_concat(b, n(0, 4))),
         P([&] { return m.make_bv_concat(b, a); })},
        {"extract(5, 2, concat(a, b))", m.make_bv_extract(5, 2, m.make_bv_concat(a, b)), P([&] {
             // In concat(a, b), a fills bits 7 to 4 and b bits 3 to 0. Bits 5 to 2 are therefore
             // bits 1 to 0 of a followed by bits 3 to 2 of b.
             return m.make_bv_concat(m.make_bv_extract(1, 0, a), m.make_bv_extract(3, 2, b));
         })},
        {"extract(5, 1, zext(4, a))", m.make_bv_extract(5, 1, m.make_bv_zero_extend(4, a)),
         P([&] { return m.make_bv_extract(5, 1, m.make_bv_zero_extend(4, a)); })},
        {"extract(2, 1, extract(6, 3, x))", m.make_bv_extract(2, 1, m.make_bv_extract(6, 3, x)),
         P([&] { return m.make_bv_extract(5, 4, x); })},
        {"3 + x = 7", m.make_equal(m.make_bv_add(n(3, 8), x), n(7, 8)),
         P([&] { return m.make_equal(x, n(4, 8)); })},
        {"bvor(12, y) = 5", m.make_equal(m.make_bv_or(n(12, 8), y), n(5, 8)), m.make_false()},
        {"bvor(5, y) = 12", m.make_equal(m.make_bv_or(n(5, 8), y), n(12, 8)),
         P([&] { return m.make_equal(m.make_bv_or(n(5, 8), y), n(12, 8)); })},
        {"x1 = bvneg(x1)", m.make_equal(x1, m.make_bv_neg(x1)), m.make_true()},
        {"x = bvneg(x)", m.make_equal(x, m.make_bv_neg(x)),
         P([&] { return m.make_equal(x, m.make_bv_neg(x)); })},
        {"x = bvnot(x)", m.make_equal(x, m.make_bv_not(x)), m.make_false()},
        {"extract(7, 7, x >> 1) = 1",
         m.make_equal(m.make_bv_extract(7, 7, m.make_bv_lshr(x, n(1, 8))), n(1, 1)),
         m.make_false()},
        {"zext(4, a) = #xff", m.make_equal(m.make_bv_zero_extend(4, a), n(255, 8)), m.make_false()},
        {"sext(4, a) = #xff", m.make_equal(m.make_bv_sign_extend(4, a), n(255, 8)),
         P([&] { return m.make_equal(a, n(15, 4)); })},
        {"fp equality", m.make_equal(f1, f2), P([&] { return m.make_equal(f1, f2); })},
    };
    // This compares pointers, not structure. It relies on the term manager returning the same
    // object for the same term, so a separately built want can match got.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(GenRules, ExtensionByZeroBitsIsNotAllOnesForSure) {
    Term_ const* a = var("a", bv(4));
    // Built through P so that the extension by zero bits is still there when the equality is
    // formed. With at least one added bit the top bit is 0 and all-ones is impossible, but with
    // none the term is just a, which can be 15.
    Term_ const* z = P([&] { return tm.make_bv_zero_extend(0, a); });
    Term_ const* eq = tm.make_equal(z, n(15, 4));
    EXPECT_NE(eq, tm.make_false());
    EXPECT_NE(eq, tm.make_true());
}

TEST_F(GenRules, MulArrangementRuleMatchesOneSideOnly) {
    Rules rules = generated_rules();
    // Index 143 is the rule at position 144.
    const TermNormalizer::norm_fun& r144 = *rules[143];
    Term_ const* a = var("a", bv(8));
    Term_ const* b = var("b", bv(8));
    Term_ const* c = var("c", bv(8));
    // P returns a single term, so the lambda fills both variables by reference and its own null
    // result is ignored.
    Term_ const *lhs, *rhs;
    P([&] {
        // Both products equal a * b * c and differ only in grouping and order. They are built
        // unsimplified because the rule has to see exactly this arrangement.
        lhs = tm.make_bv_mul(a, tm.make_bv_mul(b, c));
        rhs = tm.make_bv_mul(c, tm.make_bv_mul(a, b));
        return nullptr;
    });
    EXPECT_EQ(call(r144, P([&] { return tm.make_equal(lhs, rhs); })), tm.make_true());
    // The pattern is positional: with the two sides swapped the rule does not apply, although the
    // equality is just as true.
    EXPECT_EQ(call(r144, P([&] { return tm.make_equal(rhs, lhs); })), nullptr);
}

TEST_F(GenRules, PreprocessingStyleRules) {
    Configuration cfg;
    // A reference into cfg, so writes to bvs below are seen by rules that already exist. cfg is
    // declared before rules and is thus destroyed after them.
    Configuration::Theory::Bv& bvs = cfg.theory.bv;
    std::vector<TermNormalizer::norm_fun*> raw;
    prepsample::create(raw, &bvs);
    Rules rules;
    for (auto* r : raw) rules.emplace_back(r);
    // Looks a rule up by row number, not by index: rule(10) is the third one created, rules[2].
    // The table must follow the creation order, so a change to the list needs a matching change in
    // rows and in the loop bound.
    auto rule = [&](int row) -> const TermNormalizer::norm_fun& {
        const int rows[] = {2, 5, 10, 16, 17, 34, 35};
        for (int i = 0; i < 7; ++i) {
            if (rows[i] == row) return *rules[i];
        }
        throw std::logic_error("no row");
    };
    for (const auto& r : rules) {
        EXPECT_EQ(demangled(typeid(*r)),
                  "GeneratedRewriteRule_" + rules::spell_rule_name(r->get_signature()));
    }
    EXPECT_EQ(rule(2).get_applicant(), SymbolTag::BV_ADD);
    EXPECT_EQ(rule(34).get_applicant(), SymbolTag::EQ);
    EXPECT_EQ(rule(35).get_applicant(), SymbolTag::ITE);

    // No local b exists in this test; this is the fixture's type, which serves for the ite
    // conditions, unlike the bit-vector variables named b in the tests above.
    Term_ const* p = var("p", b);
    Term_ const* q = var("q", b);
    Term_ const* x = var("x", bv(8));
    Term_ const* z = var("z", bv(8));
    Term_ const* w = var("w", bv(8));
    Term_ const* hi = var("hi", bv(8));
    Term_ const* lo = var("lo", bv(8));
    // Results are built through the factory, which folds the numeral parts.
    bvs.div_by_zero_mode = 0;
    Term_ const* out = nullptr;
    Term_ const* sum =
        P([&] { return tm.make_bv_add(n(3, 8), tm.make_term_ite(p, n(1, 8), n(2, 8))); });
    // The rules are called directly here and not through call, which would switch simplification
    // off. The addend 3 moves into both branches, and 3 + 1 and 3 + 2 fold to 4 and 5.
    ASSERT_TRUE(rule(2)(&tm, sum, &out));
    EXPECT_EQ(out, tm.make_term_ite(p, n(4, 8), n(5, 8)));
    Term_ const* mirror =
        P([&] { return tm.make_bv_add(tm.make_term_ite(p, n(1, 8), n(2, 8)), n(3, 8)); });
    // The numeral must be the first operand; the rule does not try the other order.
    EXPECT_FALSE(rule(2)(&tm, mirror, &out));

    // Simplification is off so that the division node itself survives to be handed to the rule.
    Term_ const* div0 = P([&] { return tm.make_bv_udiv(x, n(0, 8)); });
    ASSERT_TRUE(rule(5)(&tm, div0, &out));
    // In mode 0 an unsigned division by zero gives all ones, which is 255 at width 8.
    EXPECT_EQ(out, n(255, 8));
    Term_ const* remxx = P([&] { return tm.make_bv_urem(x, x); });
    ASSERT_TRUE(rule(16)(&tm, remxx, &out));
    EXPECT_EQ(out, n(0, 8));
    // The mode changes after the rules were created, and rows 5 and 16 must stop applying at once,
    // so the setting has to be read on each call and not copied at creation.
    bvs.div_by_zero_mode = 1;
    // Cleared so that the null check below proves neither refused call wrote a result.
    out = nullptr;
    EXPECT_FALSE(rule(5)(&tm, div0, &out));
    EXPECT_FALSE(rule(16)(&tm, remxx, &out));
    EXPECT_EQ(out, nullptr);
    // ~(t == 0): a non-zero numeral only.
    EXPECT_FALSE(rule(17)(&tm, remxx, &out));
    // 5 is a numeral known to be non-zero, so row 17 applies even in mode 1, where row 16 refuses.
    // A variable x might be zero and is turned down.
    Term_ const* rem55 = P([&] { return tm.make_bv_urem(n(5, 8), n(5, 8)); });
    ASSERT_TRUE(rule(17)(&tm, rem55, &out));
    EXPECT_EQ(out, n(0, 8));
    // Both operands are identical here too, but the divisor is zero, so the non-zero condition
    // alone blocks the rule.
    Term_ const* rem00 = P([&] { return tm.make_bv_urem(n(0, 8), n(0, 8)); });
    EXPECT_FALSE(rule(17)(&tm, rem00, &out));
    Term_ const* sdiv55 = P([&] { return tm.make_bv_sdiv(n(5, 8), n(5, 8)); });
    ASSERT_TRUE(rule(10)(&tm, sdiv55, &out));
    EXPECT_EQ(out, n(1, 8));
    // Same distinction as for the remainder: 5 / 5 is 1, but x / x is left alone because x could
    // be zero.
    Term_ const* sdivxx = P([&] { return tm.make_bv_sdiv(x, x); });
    EXPECT_FALSE(rule(10)(&tm, sdivxx, &out));
    // Conjunction on the right, the low index 0.
    Term_ const* ceq = P([&] { return tm.make_equal(tm.make_bv_concat(hi, lo), n(0x1234, 16)); });
    ASSERT_TRUE(rule(34)(&tm, ceq, &out));
    // The 16-bit numeral is cut at the width of lo: bits 15 to 8 give 0x12 for hi, and bits 7 to 0
    // give 0x34 for lo.
    EXPECT_EQ(out, tm.make_and(tm.make_equal(hi, n(0x12, 8)), tm.make_equal(lo, n(0x34, 8))));
    // ite at the head.
    Term_ const* nested = P([&] {
        // The addition sits in the first branch of the outer ite and has an inner ite as its
        // second operand. The rule pushes the 1 into the inner branches: 1 + 2 folds to 3, 1 + z
        // remains a sum, and q and w are carried over unchanged.
        return tm.make_term_ite(q, tm.make_bv_add(n(1, 8), tm.make_term_ite(p, n(2, 8), z)), w);
    });
    ASSERT_TRUE(rule(35)(&tm, nested, &out));
    EXPECT_EQ(out,
              tm.make_term_ite(q, tm.make_term_ite(p, n(3, 8), tm.make_bv_add(n(1, 8), z)), w));
}

}  // namespace
}  // namespace tarn
