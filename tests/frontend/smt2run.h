// Runs an SMT-LIB v2 script through the interpreter in process, with the command-line options
// given, and returns everything it wrote.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "frontend/smtlib2interface.h"

namespace tarn::test {

inline std::string run_smt2_script(const std::string& script,
                                   const std::vector<std::string>& options = {}) {
    std::vector<const char*> argv{"tarnsol"};
    for (const std::string& o : options) argv.push_back(o.c_str());
    CmdLine cmdline;
    cmdline.parse(static_cast<int>(argv.size()), argv.data());
    std::ostringstream out;
    std::istringstream in(script);
    SmtLib2Interface interp(cmdline.get_config(), &cmdline, &out);
    interp.solve(in, false, 0, 0);
    return out.str();
}

}  // namespace tarn::test
