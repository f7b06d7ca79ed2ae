// The interpreter's check after each interpolant: it runs between the interpolant and its
// response and changes neither, nor writes anything of its own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "frontend/smtlib2interface.h"

namespace tarn {
namespace {

TEST(SmtLib2InterpolantCheck, LeavesTheResponsesAsTheyAre) {
    const char* script =
        "(set-option :produce-interpolants true)(set-logic QF_UF)(declare-sort U 0)"
        "(declare-fun a () U)(declare-fun b () U)(declare-fun c () U)(declare-fun p () Bool)"
        "(assert (! (= a b) :interpolation-group g1))(assert (! (= b c) :interpolation-group g1))"
        "(assert (! (not (= a c)) :interpolation-group g2))(check-sat)"
        "(get-interpolant (g1))(get-interpolant (g2))(get-interpolant (g1 g2))";
    std::vector<const char*> argv{"tarnsol"};
    CmdLine cmdline;
    cmdline.parse(static_cast<int>(argv.size()), argv.data());
    std::ostringstream out;
    std::istringstream in(script);
    SmtLib2Interface interp(cmdline.get_config(), &cmdline, &out);
    interp.solve(in, false, 0, 0);
    EXPECT_EQ("unsat\n(= a c)\n(not (= a c))\nfalse\n", out.str());
    interp.debug_check_interpolant({"g1"}, nullptr);
    EXPECT_EQ("unsat\n(= a c)\n(not (= a c))\nfalse\n", out.str());
}

}  // namespace
}  // namespace tarn
