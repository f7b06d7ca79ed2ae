// End-to-end tests of the driver and the DIMACS front end: they run the built binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/spawn.h"

using tarn_test::Child;
using tarn_test::run_tarnsol;
using tarn_test::RunResult;

namespace {

// CommandLineErrors looks for this text after the error message. The path in it must be the same
// string the child was started with, so both come from tarnsol_path().
std::string usage_line() { return "Usage: " + tarn_test::tarnsol_path() + " -help for help\n"; }

// Pigeonhole: n + 1 pigeons in n holes; unsatisfiable and hard for resolution.
std::string pigeonhole(int n) {
    std::ostringstream out;
    // Pigeons run from 0 to n and holes from 0 to n - 1, so the numbers fill 1 to (n + 1) * n
    // without gaps. For n = 12 the last one is 12 * 12 + 11 + 1 = 156. The + 1 keeps 0 free, which
    // ends a clause in DIMACS.
    auto var = [n](int pigeon, int hole) { return pigeon * n + hole + 1; };
    // The clause count is given as 0 although clauses follow: the reader takes clauses without
    // holding them to the header's count.
    out << "p cnf " << (n + 1) * n << " 0\n";
    for (int p = 0; p <= n; ++p) {
        for (int h = 0; h < n; ++h) out << var(p, h) << ' ';
        out << "0\n";
    }
    // No two pigeons share a hole. Starting q at p + 1 gives each pair once: n = 12 makes 12 * 78
    // = 936 such clauses besides the 13 above.
    for (int h = 0; h < n; ++h)
        for (int p = 0; p <= n; ++p)
            for (int q = p + 1; q <= n; ++q) out << -var(p, h) << ' ' << -var(q, h) << " 0\n";
    return out.str();
}

TEST(Driver, VersionBanner) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-version"}, {"-version", "-license"}, {"-license", "-stats", "-version"}}) {
        RunResult r = run_tarnsol(args);
        EXPECT_EQ(0, r.status);
        // regex_match must cover the whole output, so license text or statistics printed beside
        // the banner would fail the test. The day of the month may be padded with a blank.
        static const std::regex banner(
            "Tarnsol version [0-9a-z]+ \\([A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} "
            "[0-9]{2}:[0-9]{2}:[0-9]{2}, gmp [0-9]+\\.[0-9]+\\.[0-9]+, [a-z]+ "
            "[0-9]+\\.[0-9]+\\.[0-9]+, 64-bit\\)\n");
        EXPECT_TRUE(std::regex_match(r.output, banner)) << r.output;
    }
    RunResult lic = run_tarnsol({"-license"});
    EXPECT_EQ(0, lic.status);
    EXPECT_EQ(0u, lic.output.find("Tarnsol"));
}

TEST(Driver, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    } cases[] = {
        {{"a.cnf", "b.cnf"}, "ERROR: more than 1 filename given\n"},
        {{"a.cnf", "-help", "b.cnf"}, "ERROR: more than 1 filename given\n"},
        {{"-input=fzn"}, "ERROR: unknown input format `fzn'\n"},
        {{"-timeout=-5"}, ""},
    };
    for (const Case& c : cases) {
        RunResult r = run_tarnsol(c.args);
        EXPECT_EQ(1, r.status) << c.args[0];
        // An empty first_line leaves the wording of the message open: then the output must start
        // with the error prefix and hold the usage line somewhere.
        if (!c.first_line.empty()) {
            EXPECT_EQ(c.first_line + usage_line(), r.output);
        } else {
            EXPECT_EQ(0u, r.output.find("ERROR: ")) << r.output;
            EXPECT_NE(std::string::npos, r.output.find(usage_line())) << r.output;
        }
    }
}

// The dump and the warning come first, in this order, and the run goes on.
TEST(Driver, ConfigDumpThenWarningThenTheRun) {
    const std::string cfg = tarn_test::write_temp_file("driver_warn.cfg", "no_such_key = 1\n");
    RunResult r = run_tarnsol({"-config=" + cfg, "-dump_config=-", "-verbosity=2", "-version"});
    EXPECT_EQ(0, r.status);
    // -verbosity=2 stands after -dump_config on the command line, so finding it here shows that
    // the dump is made once all options have been read.
    const std::size_t dump = r.output.find("verbosity = 2\n");
    const std::size_t warning =
        r.output.find("WARNING: 1 error(s) while parsing the configuration file:");
    const std::size_t banner = r.output.find("Tarnsol version ");
    EXPECT_NE(std::string::npos, dump);
    EXPECT_LT(dump, warning);
    EXPECT_LT(warning, banner);
    // npos is the largest size_t. A missing warning already fails the comparison with the banner,
    // but a missing banner would pass it, hence this check.
    EXPECT_NE(std::string::npos, banner) << r.output;
}

TEST(Driver, HelpWinsAndExitsZero) {
    // -input=fzn alone is an error with status 1; with -help before it the run must end with the
    // help text and status 0.
    RunResult r = run_tarnsol({"-version", "-help", "-input=fzn"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.output.find("usage: tarnsol [options] [FILENAME]\n"));
    for (const char* group : {"Command-line specific options:", "General options:", "DPLL options:",
                              "Theory options:"}) {
        EXPECT_NE(std::string::npos, r.output.find(group)) << group;
    }
}

TEST(Driver, UnreadableInputIsAnError) {
    // A directory is the harder case: on Linux it can be opened for reading, and the failure shows
    // up only when data is read.
    for (const std::string& name : {std::string("/nonexistent/x.cnf"), std::string("/tmp")}) {
        RunResult r = run_tarnsol({"-input=dimacs", name});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(0u, r.output.find("c ERROR: Unable to open `" + name + "' for reading"))
            << r.output;
    }
}

// Output that cannot be written is a failure, whatever the run answered: standard output on a
// full device, and closed. The shell runs the binary; its standard error goes to a file.
TEST(Driver, UnwritableOutputIsAFailure) {
    // The formula is satisfiable and the file readable, so a status of 1 below can come only from
    // the failed output.
    const std::string input = tarn_test::write_temp_file("unwritable.cnf", "1 2 0\n-1 0\n");
    const std::string err = input + ".err";
    // Writes to /dev/full fail with "no space left"; >&- starts the program with descriptor 1
    // closed.
    for (const char* redirect : {">/dev/full", ">&-"}) {
        for (const char* args :
             {"-input=dimacs -model", "-version", "-dump_config=- -input=dimacs"}) {
            // The paths are quoted to stay single words, while args is left bare so that the shell
            // splits it into separate options.
            const std::string cmd = "'" + tarn_test::tarnsol_path() + "' " + args + " '" + input +
                                    "' " + redirect + " 2>'" + err + "'";
            const int status = std::system(cmd.c_str());
            // std::system returns a wait status, so the exit code may be taken from it only after
            // WIFEXITED holds.
            ASSERT_TRUE(WIFEXITED(status)) << cmd;
            EXPECT_EQ(1, WEXITSTATUS(status)) << cmd;
            std::ifstream in(err);
            std::stringstream text;
            text << in.rdbuf();
            // 2> truncates the file in each round, so the text is that of the latest run alone.
            EXPECT_EQ("ERROR: cannot write to standard output\n", text.str()) << cmd;
        }
    }
}

TEST(Driver, StatisticsFollowTheAnswerOrTheError) {
    RunResult ok = run_tarnsol({"-input=dimacs", "-stats"}, "1 2 0\n-1 0\n");
    EXPECT_EQ(0, ok.status);
    static const std::regex stats(
        "s SATISFIABLE\nc Statistics:\nc restarts: [0-9]+\nc decisions: [0-9]+ \\([0-9]+ "
        "random\\)\nc propagations: [0-9]+ \\([0-9]+ theory\\)\nc watched clauses visited: "
        "[0-9]+ \\([0-9]+ binary\\)\nc conflicts: [0-9]+\nc\nc CPU Time: [0-9]+\\.[0-9]{3} s\n"
        "c Memory used: [0-9]+\\.[0-9]{3} MB\n");
    EXPECT_TRUE(std::regex_match(ok.output, stats)) << ok.output;

    // The % is rejected after a complete clause; the statistics must still follow the error, as
    // comment lines.
    RunResult bad = run_tarnsol({"-input=dimacs", "-stats"}, "1 2 0\n%\n");
    EXPECT_EQ(1, bad.status);
    EXPECT_EQ(0u, bad.output.find("c ERROR: unexpected character: %\nc Statistics:\n"))
        << bad.output;
}

// A reached limit is an answer, not an error. The process uses more than 1 MB, so a limit
// of 1 MB fires at the first memory read, 100 ms into the search.
TEST(Driver, LimitsGiveUnknown) {
    const std::string php = pigeonhole(12);
    const std::pair<const char*, const char*> cases[] = {
        {"-timeout=100", "c timeout\ns UNKNOWN\n"},
        {"-memlimit=1", "c memory limit exceeded\ns UNKNOWN\n"},
    };
    for (const auto& c : cases) {
        RunResult r = run_tarnsol({"-input=dimacs", c.first}, php);
        EXPECT_EQ(0, r.status) << c.first;
        EXPECT_EQ(c.second, r.output) << c.first;
    }
}

// SIGINT before the handler is up kills the child outright: retry with a longer delay then.
RunResult interrupt_after(const std::vector<std::string>& args, const std::string& input,
                          bool keep_input_open) {
    RunResult r;
    // Each attempt needs a fresh child. If all three are killed by the signal, the last result is
    // returned, and the callers' check of term_signal fails.
    for (int delay_ms : {200, 1000, 5000}) {
        Child child(args);
        child.write_input(input);
        if (!keep_input_open) child.close_input();
        usleep(delay_ms * 1000);
        child.send_signal(SIGINT);
        r = child.wait();
        if (r.term_signal == 0) break;
    }
    return r;
}

TEST(Driver, InterruptDuringSearch) {
    // The search must still be running after the longest delay of 5 s, hence one hole more than in
    // the limit test.
    const std::string file = tarn_test::write_temp_file("php.cnf", pigeonhole(13));
    RunResult r = interrupt_after({"-input=dimacs", "-stats", file}, "", false);
    EXPECT_EQ(0, r.term_signal);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(0u, r.output.find("c ERROR: Interrupted by signal: 2\nc Statistics:\n")) << r.output;
}

TEST(Driver, InterruptDuringBlockedRead) {
    // The clause lacks its 0 and the pipe stays open, so the child has to wait for more. The exact
    // output below also rules out a syntax error for the cut clause.
    RunResult r = interrupt_after({"-input=dimacs"}, "p cnf 3 1\n1 2", true);
    EXPECT_EQ(0, r.term_signal);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("c ERROR: Interrupted by signal: 2\n", r.output);
}

TEST(Driver, IgnoredInterruptStaysIgnored) {
    // An ignored signal stays ignored across exec, so the child starts with SIGINT ignored and
    // must not put its own handler in place.
    Child child({"-input=dimacs"}, /*ignore_sigint=*/true);
    child.write_input("1 2 0\n");
    usleep(200 * 1000);
    child.send_signal(SIGINT);
    // Leaves time for a handler to act, if there were one, before the rest of the input arrives.
    usleep(100 * 1000);
    child.write_input("-1 0\n");
    RunResult r = child.wait();
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("s SATISFIABLE\n", r.output);
}

}  // namespace
