// The driver: one run of the program from its arguments to its exit status.
//
// It parses the command line, prints the version banner, the licence or the help text when
// asked, otherwise builds the front end of the chosen input language, runs it once on the
// named file or on standard input, and turns the outcome into an exit status: 0 after a
// normal run, 1 after an error, the signal number after SIGINT. Everything it prints goes to
// standard output.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

namespace tarn {
class CmdLine;
class Configuration;
class SmtLib2Interface;

// Builds the SMT-LIB v2 front end of a run from the parsed configuration, the command line
// and the output stream; lets a test driver run a derived interpreter through the driver.
using Smt2Factory = std::function<std::unique_ptr<SmtLib2Interface>(
    Configuration* config, CmdLine* cmdline, std::ostream* out)>;
}  // namespace tarn

extern "C" int tarn_main(int argc, const char** argv);

// The same run with the SMT-LIB v2 front end built by `smt2_factory` (when it is set).
int tarn_main(int argc, const char** argv, const tarn::Smt2Factory& smt2_factory);
