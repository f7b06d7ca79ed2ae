/*
 * Drives CmdLine through whole argument lists and checks the accessors, the configuration record,
 * the error texts and the files read and written. The parse helper turns each expected exception
 * into a string whose prefix names its kind, so one comparison covers both class and message.
 * Tests use a new CmdLine for each argument list, so no setting leaks into the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/optparse.h"
#include "frontend/cmdline.h"
#include "frontend/spawn.h"

using tarn::CmdLine;
using tarn::ConfigurationSetter;
using tarn::Exception;

namespace {

// Parses the arguments (the program name is added); returns "" or the error's kind and text.
std::string parse(CmdLine& cl, std::vector<std::string> args) {
    args.insert(args.begin(), "tarnsol");
    std::vector<const char*> argv;
    // `args` has its final size here, so the borrowed pointers stay valid during the call.
    for (const std::string& a : args) argv.push_back(a.c_str());
    try {
        cl.parse(static_cast<int>(argv.size()), argv.data());
    } catch (ConfigurationSetter::warning& w) {
        return std::string("warning: ") + w.what();
    } catch (CmdLine::error& e) {
        return std::string("cmdline: ") + e.what();
    } catch (tarn::OptionParser::error& e) {
        return std::string("option: ") + e.what();
    }
    return "";
}

TEST(CmdLine, Defaults) {
    CmdLine cl;
    EXPECT_EQ("", parse(cl, {}));
    EXPECT_EQ(CmdLine::MODE_SMTLIB2, cl.get_mode());
    EXPECT_EQ("", cl.get_input_file());
    EXPECT_FALSE(cl.stats_enabled() || cl.model_enabled() || cl.show_version() ||
                 cl.show_license());
    EXPECT_EQ(0u, cl.get_timeout());
    EXPECT_EQ(0u, cl.get_mem_limit_mb());
    EXPECT_EQ(0, cl.get_gc_period());
    EXPECT_EQ("", cl.get_ext_unsat_core_extractor());
    EXPECT_FALSE(cl.get_config()->model_generation);
}

TEST(CmdLine, SettingsReachTheAccessors) {
    CmdLine cl;
    // The file name may stand between options. The memory limit is 2^32 - 1, the largest unsigned
    // 32-bit value.
    EXPECT_EQ("", parse(cl, {"-input=dimacs", "-stats", "f.cnf", "-model", "-timeout=1500",
                             "-memlimit=4294967295", "-gc_period=3", "-unsat_core_tool=/bin/x",
                             "-version", "-license", "-verbosity=2"}));
    EXPECT_EQ(CmdLine::MODE_DIMACS, cl.get_mode());
    EXPECT_EQ("f.cnf", cl.get_input_file());
    EXPECT_TRUE(cl.stats_enabled() && cl.model_enabled() && cl.show_version() && cl.show_license());
    EXPECT_EQ(1500u, cl.get_timeout());
    // Unsigned values of 2^31 and more keep their meaning.
    EXPECT_EQ(4294967295u, cl.get_mem_limit_mb());
    EXPECT_EQ(3, cl.get_gc_period());
    EXPECT_EQ("/bin/x", cl.get_ext_unsat_core_extractor());
    EXPECT_TRUE(cl.get_config()->model_generation);
    EXPECT_EQ(2, cl.get_config()->verbosity);
}

TEST(CmdLine, InputModes) {
    const std::pair<const char*, int> modes[] = {
        {"smt", CmdLine::MODE_SMTLIB1},
        {"smt2", CmdLine::MODE_SMTLIB2},
        {"dimacs", CmdLine::MODE_DIMACS},
    };
    for (const auto& m : modes) {
        CmdLine cl;
        EXPECT_EQ("", parse(cl, {std::string("-input=") + m.first}));
        EXPECT_EQ(m.second, cl.get_mode()) << m.first;
    }
}

TEST(CmdLine, Errors) {
    // A second file name is an error even when -help stands between the two. The value 4294967295
    // is refused for gc_period, though memlimit accepts the same number above.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"a", "b"}, "cmdline: more than 1 filename given"},
        {{"a", "-help", "b"}, "cmdline: more than 1 filename given"},
        {{"-input=fzn"}, "cmdline: unknown input format `fzn'"},
        {{"-input=SMT2"}, "cmdline: unknown input format `SMT2'"},
        {{"-config=/nonexistent/tarn.cfg"},
         "cmdline: error reading config file `/nonexistent/tarn.cfg'"},
        {{"-config=/"}, "cmdline: error reading config file `/'"},
        {{"-dump_config=/nonexistent/dir/out.cfg"},
         "cmdline: Unable to open `/nonexistent/dir/out.cfg' for writing"},
        {{"-gc_period=4294967295"}, "option: bad value for option: gc_period, value: 4294967295"},
    };
    for (const auto& c : cases) {
        CmdLine cl;
        EXPECT_EQ(c.second, parse(cl, c.first)) << c.first[0];
    }
    // Errors of the option parser pass unchanged.
    CmdLine cl;
    // Position 0 means that the text starts with the prefix, so the exception was an
    // OptionParser::error and not a CmdLine::error.
    EXPECT_EQ(0u, parse(cl, {"-stats=1"}).find("option: "));
    CmdLine cl2;
    EXPECT_EQ(0u, parse(cl2, {"-no_such_option"}).find("option: "));
}

// -help stops reading: later errors go unnoticed and no other setting is made.
TEST(CmdLine, HelpWins) {
    CmdLine cl;
    // The bad -input and the -version come before -help and are still without effect, so the place
    // of -help among the options does not matter.
    EXPECT_EQ("", parse(cl, {"-version", "-input=fzn", "-help", "-config=/nonexistent"}));
    EXPECT_EQ(CmdLine::MODE_HELP, cl.get_mode());
    EXPECT_FALSE(cl.show_version());
}

TEST(CmdLine, ConfigFileAndPriorities) {
    const std::string path =
        tarn_test::write_temp_file("cmdline.cfg", "verbosity = 3\nrandom_seed = 7\n");
    CmdLine cl;
    EXPECT_EQ("", parse(cl, {"-config=" + path, "-verbosity=1"}));
    EXPECT_EQ(1, cl.get_config()->verbosity);  // the command line wins
    // The file sets verbosity to 3 and the command line to 1, so 1 stays; the seed is set in the
    // file alone and keeps its 7.
    EXPECT_EQ(7, cl.get_config()->random_seed);

    // -model sets model generation, but an explicit setting has the last word on the record.
    CmdLine off;
    // Without the second option -model would turn the record's model generation on, as the
    // accessor test shows. Here the two answers differ: models are requested, yet the record says
    // false.
    EXPECT_EQ("", parse(off, {"-model", "-model_generation=false"}));
    EXPECT_TRUE(off.model_enabled());
    EXPECT_FALSE(off.get_config()->model_generation);
}

TEST(CmdLine, DumpWritesTheFileBeforeAWarningLeaves) {
    // The unknown key makes parse throw a warning, counted as one error in its text.
    const std::string cfg = tarn_test::write_temp_file("warn.cfg", "no_such_key = 1\n");
    // The old contents are there to show that the dump replaces the file and does not append to
    // it.
    const std::string out = tarn_test::write_temp_file("dump.cfg", "old contents\n");
    CmdLine cl;
    // The exception leaves parse only after the settings are applied and the dump is written, so
    // both can be checked after it.
    const std::string r = parse(cl, {"-config=" + cfg, "-dump_config=" + out, "-verbosity=2"});
    EXPECT_EQ(0u, r.find("warning: 1 error(s) while parsing the configuration file:")) << r;
    EXPECT_EQ(2, cl.get_config()->verbosity);  // settings are in place despite the warning
    std::ifstream in(out);
    std::stringstream dumped;
    dumped << in.rdbuf();
    EXPECT_NE(std::string::npos, dumped.str().find("verbosity = 2\n"));
    EXPECT_EQ(std::string::npos, dumped.str().find("old contents"));
}

TEST(CmdLine, HelpText) {
    CmdLine cl;
    std::ostringstream out;
    cl.show_help(out);
    const std::string text = out.str();
    const std::string head =
        "usage: tarnsol [options] [FILENAME]\n\nIf FILENAME is omitted, read from standard "
        "input.\n\nCommand-line specific options:\n -config=STR\n";
    EXPECT_EQ(head, text.substr(0, head.size()));
    // The twelve options in name order, each with its value suffix.
    const char* heads[] = {
        " -config=STR\n", " -dump_config=STR\n", " -gc_period=INT\n",       " -help\n",
        " -input=STR\n",  " -license\n",         " -memlimit=INT\n",        " -model\n",
        " -stats\n",      " -timeout=INT\n",     " -unsat_core_tool=STR\n", " -version\n"};
    std::size_t at = 0;
    for (const char* h : heads) {
        // Each search starts where the last head was found, so a head out of name order is not
        // found and fails the test.
        const std::size_t found = text.find(h, at);
        ASSERT_NE(std::string::npos, found) << h;
        at = found;
    }
    EXPECT_NE(std::string::npos,
              text.find(" -timeout=INT\n          Set a soft timeout (in milliseconds) for the "
                        "solver, with 0 meaning \n          no timeout. \n"));
    // The configuration groups follow.
    EXPECT_LT(at, text.find("General options:"));
}

}  // namespace
