// The SMT-LIB v1 benchmark run through the built binary: statistics after the answer or the
// error, limits that end the run with an error, deep benchmarks, and the front end's own
// statistics and error lines.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/spawn.h"
#include "frontend/toplevelinterface.h"

using tarn_test::run_tarnsol;
using tarn_test::RunResult;

namespace {

// n + 1 pigeons in n holes, as Boolean constants: unsatisfiable and hard for resolution.
std::string pigeonhole(int n) {
    std::ostringstream out;
    auto var = [](int pigeon, int hole) {
        return "p" + std::to_string(pigeon) + "_" + std::to_string(hole);
    };
    out << "(benchmark php :status unsat\n :extrapreds (";
    for (int p = 0; p <= n; ++p)
        for (int h = 0; h < n; ++h) out << '(' << var(p, h) << ')';
    out << ")\n :formula (and\n";
    for (int p = 0; p <= n; ++p) {
        out << " (or";
        for (int h = 0; h < n; ++h) out << ' ' << var(p, h);
        out << ")\n";
    }
    for (int h = 0; h < n; ++h)
        for (int p = 0; p <= n; ++p)
            for (int q = p + 1; q <= n; ++q)
                out << " (or (not " << var(p, h) << ") (not " << var(q, h) << "))\n";
    out << "))\n";
    return out.str();
}

TEST(SmtLib1Run, StatisticsFollowTheAnswerOrTheError) {
    // After a check the context's figures come first; a failed read has none.
    static const std::regex stats(
        "sat\n;; Statistics:\n(;; [^\n]+\n)+;;\n"
        ";; CPU Time: [0-9]+\\.[0-9]{3} s\n;; Memory used: [0-9]+\\.[0-9]{3} MB\n");
    RunResult ok = run_tarnsol({"-input=smt", "-stats"},
                               "(benchmark b :extrapreds ((p) (q)) :formula (or p q))");
    EXPECT_EQ(0, ok.status);
    EXPECT_TRUE(std::regex_match(ok.output, stats)) << ok.output;

    static const std::regex error_stats(
        "\\(error \"syntax error \\(line: 1\\)\"\\)\n;; Statistics:\n;;\n"
        ";; CPU Time: [0-9]+\\.[0-9]{3} s\n;; Memory used: [0-9]+\\.[0-9]{3} MB\n");
    RunResult bad = run_tarnsol({"-input=smt", "-stats"}, "(benchmark b)");
    EXPECT_EQ(1, bad.status);
    EXPECT_TRUE(std::regex_match(bad.output, error_stats)) << bad.output;
}

TEST(SmtLib1Run, ReachedLimitIsAnError) {
    RunResult r = run_tarnsol({"-input=smt", "-timeout=200"}, pigeonhole(12));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("(error \"timeout\")\n", r.output);
}

TEST(SmtLib1Run, DeepBenchmark) {
    const int depth = 100000;
    std::string f;
    for (int i = 0; i < depth; ++i) f += (i % 2 == 0) ? "(and p " : "(or q ";
    f += "r" + std::string(depth, ')');
    RunResult r =
        run_tarnsol({"-input=smt", "-model"},
                    "(benchmark d :extrapreds ((p) (q) (r)) :formula (and (not q) " + f + "))");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("sat\n(iff p true)\n(iff q false)\n(iff r true)\n", r.output);
}

TEST(SmtLib1Run, FrontEndLines) {
    tarn::Configuration* no_config = nullptr;
    std::ostringstream answers;
    tarn::SmtLib1Interface front(no_config, nullptr, answers);
    std::ostringstream out;
    front.print_stats(out, 1.23456, 3 * 1048576 / 2);
    EXPECT_EQ(";; Statistics:\n;;\n;; CPU Time: 1.235 s\n;; Memory used: 1.500 MB\n", out.str());
    out.str("");
    // One line whatever the message holds.
    front.print_error(out, "bad \"name\"\nnext");
    EXPECT_EQ("(error \"bad \"\"name\"\" next\")\n", out.str());
}

}  // namespace
