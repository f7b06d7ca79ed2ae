// SMT-LIB v2 text of a context: the stack dump, the script dump and its file errors, terms
// and annotated scripts.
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

}  // namespace
}  // namespace envtest
}  // namespace tarn
