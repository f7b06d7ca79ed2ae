// SMT-LIB v2 text of a context: the stack dump, the script dump and its file errors, terms
// and annotated scripts, terms and scripts read back, and the term services.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/envfixture.h"

namespace tarn {
namespace envtest {
namespace {

struct Text : EnvFixture {};

TEST_F(Text, StackDumpListsFormulasAndPushes) {
    make();
    env->assert_formula(b[0]);
    env->push_backtrack_point();
    env->assert_formula(lor(b[1], lnot(b[2])));
    std::ostringstream out;
    env->dump_assertion_stack(out);
    // Formulas appear in the order asserted, the push as a line with its level number, and an
    // empty line closes the dump.
    EXPECT_EQ(out.str(), "b0\n----- 1 -----\n(or b1 (not b2))\n\n");
}

TEST_F(Text, ScriptDumpToFile) {
    make();
    const std::string name = ::testing::TempDir() + "tarn_dump_test.smt2";
    env->dump_assertion_stack_smtlib(name.c_str());
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("(assert"), std::string::npos) << text.str();
    // Nothing has been asserted, yet the script still asserts true.
    EXPECT_NE(text.str().find("(assert true)"), std::string::npos) << text.str();
    std::remove(name.c_str());
    try {
        env->dump_assertion_stack_smtlib("/nonexistent-dir/x.smt2");
        FAIL();
    } catch (const Environment::error& e) {
        EXPECT_EQ(e.get_msg(), "can't open file `/nonexistent-dir/x.smt2' for writing");
    }
}

TEST_F(Text, TermsAndAnnotatedScripts) {
    make();
    EXPECT_EQ(env->to_smt2_string(land(b[0], lnot(b[1]))), "(and b0 (not b1))");
    std::ostringstream out;
    EXPECT_THROW(env->to_smt2_script(out, {b[0], b[1], b[2]}, {{"named", "x"}, {"named", "y"}}),
                 Environment::error);
    // The mismatch of three terms against two annotations is found before anything is written, so
    // the stream is still empty for the call below.
    EXPECT_EQ(out.str(), "");
    env->to_smt2_script(out, {b[0], b[1]}, {{"named", "x"}, {"named", "y"}});
    EXPECT_NE(out.str().find(":named x"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(":named y"), std::string::npos) << out.str();
}

TEST_F(Text, ConfigDumpHasNoSection) {
    cfg.verbosity = 3;
    make();
    std::ostringstream out;
    env->dump_config(out);
    EXPECT_EQ(out.str().find('['), std::string::npos);
    EXPECT_NE(out.str().find("verbosity = 3\n"), std::string::npos) << out.str();
}

TEST_F(Text, TermsReadFromText) {
    make();
    EXPECT_EQ(env->from_smt2("b0"), b[0]);
    // Several terms are joined left to right starting from true, hence the nested expectation, and
    // empty text gives just true. Equal terms are shared, so comparing pointers is enough.
    EXPECT_EQ(env->from_smt2(std::string("b0 b1")), land(land(tm.make_true(), b[0]), b[1]));
    EXPECT_EQ(env->from_smt2(""), tm.make_true());
    EXPECT_EQ(env->from_smt2("(f a) ; a final comment"), v.f(v.a))
        << "a comment at the end must not swallow the closing of the command";
    // Parentheses inside literals, quoted symbols and comments do not count.
    Term_ const* odd = tm.make_constant(env->declare_function("a)b", tm.get_bool_type()));
    // Only the outer pair counts: the parenthesis in |a)b| is part of the name, and the three
    // after the semicolon are in a comment.
    EXPECT_EQ(env->from_smt2("(and |a)b| b0) ; (((\n"), land(odd, b[0]));
}

TEST_F(Text, UnbalancedTermTextIsRefusedBeforeReading) {
    make();
    // The first text and ")(" have as many opening as closing parentheses, so totals alone would
    // pass them; what gives them away is a depth that falls below zero at the first unmatched ")".
    // "|b0" and "\"b0" leave a quoted symbol and a string open.
    for (const char* text : {"b0)) (declare-fun zz9 () Int) (.internal-parse-terms (zz9", "(b0",
                             "b0)", "|b0", "\"b0", ")("}) {
        try {
            env->from_smt2(text);
            FAIL() << text;
        } catch (const Environment::error& e) {
            EXPECT_EQ(e.get_msg(), "unbalanced parentheses in term text") << text;
        }
    }
    EXPECT_EQ(env->get_symbol("zz9"), nullptr);
    // A reader error passes through as the reader's own.
    EXPECT_THROW(env->from_smt2("undeclared_name"), Exception);
}

TEST_F(Text, ScriptsReadWithAnnotations) {
    make();
    std::istringstream plain("(declare-fun s1 () Bool) (assert s1) (assert b0)");
    Term_ const* both = env->from_smt2_script(plain);
    ASSERT_NE(env->get_symbol("s1"), nullptr);
    EXPECT_EQ(both, land(land(tm.make_true(), tm.make_constant(env->get_symbol("s1"))), b[0]));
    std::istringstream script("(assert (! (and b0 b1) :named a1)) (assert b2)");
    // The vectors start out filled to show that the call replaces their contents: b5 is gone
    // afterwards, and the plain assert of b2 isn't reported since it has no annotation.
    std::vector<Term_ const*> terms{b[5]};
    std::vector<std::pair<std::string, std::string>> annotations{{"x", "y"}};
    env->from_smt2_script(script, terms, annotations);
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0], land(b[0], b[1]));
    EXPECT_EQ(annotations[0], std::make_pair(std::string("named"), std::string("a1")));
}

TEST_F(Text, SubstitutionMemoizesOnlyInAMutableMap) {
    make();
    Term_ const* t = v.g(v.f(v.a), v.b);
    hsh::HashMap<Term_ const*, Term_ const*> map;
    map[v.a] = v.c;
    const std::size_t before = map.size();
    EXPECT_EQ(env->apply_substitution(t, static_cast<const decltype(map)&>(map)),
              v.g(v.f(v.c), v.b));
    EXPECT_EQ(map.size(), before);
    std::vector<bool> marks;
    EXPECT_EQ(env->apply_substitution(t, map, marks), v.g(v.f(v.c), v.b));
    EXPECT_GT(map.size(), before);
    // The intermediate result for f(a) has been stored beside the caller's own entry for a, so the
    // map doubles as the memo.
    EXPECT_EQ(map[v.f(v.a)], v.f(v.c));
    // Otherwise the entries stored above, such as f(a) to f(c), would stay in the map as
    // substitutions of their own, based on the old image of a.
    map.clear();
    // b0 is Boolean while f takes a term of the sort of a, so f(b0) can't be well sorted.
    map[v.a] = b[0];
    EXPECT_THROW(env->apply_substitution(t, map, marks), Exception);
}

TEST_F(Text, SimplifyPropagatesOnlyWhenAskedAndKeepsProtectedTerms) {
    make();
    // (and (= a b) (p a)): the propagation substitutes one side of the equality.
    Term_ const* f = land(v.eq(v.a, v.b), v.p(v.a));
    EXPECT_EQ(env->simplify(f, {}, false), f);
    Term_ const* s = env->simplify(f, {}, true);
    EXPECT_NE(s, f);
    // With a and b protected, neither may be replaced by the other, so (p a) stays as it is.
    Term_ const* kept = env->simplify(f, {v.a, v.b}, true);
    EXPECT_NE(env->to_smt2_string(kept).find("(p a)"), std::string::npos)
        << env->to_smt2_string(kept);
    // There is no equality to propagate here or in the next call, so the same pointer comes back;
    // f(a) shows that a term which isn't a formula is accepted too.
    EXPECT_EQ(env->simplify(b[0], {}, true), b[0]);
    EXPECT_EQ(env->simplify(v.f(v.a), {}, true), v.f(v.a));
}

}  // namespace
}  // namespace envtest
}  // namespace tarn
