// What get-model and get-value show of a model: only values of the user's own sorts, never a
// solver's internal placeholder.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "frontend/smtlib2interface.h"

namespace {

using tarn::CmdLine;
using tarn::SmtLib2Interface;

std::string run(const std::string& script) {
    std::vector<const char*> args{"tarnsol"};
    CmdLine cmdline;
    cmdline.parse(static_cast<int>(args.size()), args.data());
    std::ostringstream out;
    std::istringstream in(script);
    SmtLib2Interface interp(cmdline.get_config(), &cmdline, &out);
    interp.solve(in, false, 0, 0);
    return out.str();
}

// The default element of an array the array solver leaves open is a placeholder constant whose
// name begins with "@"; the model gives it a value of the element sort instead of showing it.
TEST(ModelListing, ArrayDefaultsAreValuesOfTheElementSort) {
    const std::string decls =
        "(set-option :produce-models true)(set-logic QF_AX)(declare-sort I 0)(declare-sort E 0)"
        "(declare-const a (Array I E))(declare-const b (Array I E))(declare-const i I)"
        "(declare-const j I)(declare-const e E)(declare-const e2 E)";
    const std::vector<std::string> bodies = {
        "(assert (= b (store a i e)))(assert (not (= a b)))",
        "(assert (= a (store b j e2)))(assert (= (select a i) e))(assert (= b (store a i e)))"
        "(assert (= (select b j) (select a i)))",
    };
    for (const std::string& body : bodies) {
        const std::string out =
            run(decls + body + "(check-sat)(get-model)(get-value ((select a j) a b))");
        EXPECT_EQ(0u, out.rfind("sat\n", 0)) << out;
        EXPECT_EQ(std::string::npos, out.find("@_")) << body << "\n" << out;
        EXPECT_NE(std::string::npos, out.find("((as const (Array |I| |E|)) (as @")) << out;
        EXPECT_EQ(std::string::npos, out.find("error")) << out;
    }
}

}  // namespace
