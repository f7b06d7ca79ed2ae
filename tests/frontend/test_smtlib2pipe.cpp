// The SMT-LIB v2 front end driven over pipes like a client would: one command written, exactly
// one response read back before the next one is written; interrupts during a check.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frontend/spawn.h"

using tarn_test::Child;
using tarn_test::RunResult;

namespace {

// Pigeonhole over Boolean constants: n + 1 pigeons in n holes, hard for the search.
std::string pigeonhole_smt2(int n) {
    std::ostringstream out;
    auto var = [](int p, int h) { return "x" + std::to_string(p) + "_" + std::to_string(h); };
    for (int p = 0; p <= n; ++p)
        for (int h = 0; h < n; ++h) out << "(declare-fun " << var(p, h) << " () Bool)";
    for (int p = 0; p <= n; ++p) {
        out << "(assert (or";
        for (int h = 0; h < n; ++h) out << ' ' << var(p, h);
        out << "))";
    }
    for (int h = 0; h < n; ++h)
        for (int p = 0; p <= n; ++p)
            for (int q = p + 1; q <= n; ++q)
                out << "(assert (not (and " << var(p, h) << ' ' << var(q, h) << ")))";
    return out.str();
}

TEST(SmtLib2Pipe, OneResponsePerCommand) {
    Child child({});
    const std::vector<std::pair<std::string, std::string>> dialogue = {
        {"(set-option :print-success true)", "success"},
        {"(set-option :produce-models true)", "success"},
        {"(declare-sort U 0)", "success"},
        {"(declare-fun a () U)(declare-fun f (U) U)", "success"},
        {"", "success"},
        {"(assert (= (f a) a))", "success"},
        {"(check-sat)", "sat"},
        {"(get-value (a))", "*"},
        {"(push 1)", "success"},
        {"(assert (not (= (f (f a)) a)))", "success"},
        {"(check-sat)", "unsat"},
        {"(pop 1)", "success"},
        {"(check-sat)", "sat"},
        {"(assert (= a", ""},
        {" b))", "(error \"unknown symbol: b (line: 14)\")"},
        {"(exit)", "success"},
    };
    // "" expects no response yet (a command not complete), "*" any one line; the empty
    // command reads the second response of the line before it.
    for (const auto& step : dialogue) {
        if (!step.first.empty()) child.write_input(step.first + "\n");
        if (step.second.empty()) continue;
        std::string line;
        ASSERT_TRUE(child.read_line(line, 10000)) << "no response to " << step.first;
        if (step.second != "*") EXPECT_EQ(step.second, line) << step.first;
    }
    RunResult r = child.wait();
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.output);
}

TEST(SmtLib2Pipe, InterruptDuringCheck) {
    Child child({});
    // An answered check first: later interrupts must still count.
    child.write_input("(set-option :print-success true)\n" + pigeonhole_smt2(11) +
                      "\n(push 1)(assert false)(check-sat)(pop 1)(echo \"go\")\n");
    std::string line;
    int unsat = 0;
    while (child.read_line(line, 20000) && line != "\"go\"") {
        if (line == "unsat") {
            ++unsat;
        } else {
            ASSERT_EQ("success", line);
        }
    }
    ASSERT_EQ(1, unsat);
    ASSERT_EQ("\"go\"", line);
    ASSERT_TRUE(child.read_line(line, 10000));  // echo's own success
    child.write_input("(check-sat)\n");
    usleep(300 * 1000);
    child.send_signal(SIGINT);
    RunResult r = child.wait();
    EXPECT_EQ(0, r.term_signal);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("(error \"Interrupted by signal: 2\")\n", r.output);
}

TEST(SmtLib2Pipe, TimeLimitAnswersUnknown) {
    // Limits count processor time per check; the run goes on after the limit fired.
    const std::string script = pigeonhole_smt2(11) +
                               "(set-option :timeout 0.2)(check-sat)(get-info :reason-unknown)"
                               "(set-option :timeout none)(push 1)(assert false)(check-sat)";
    RunResult r = tarn_test::run_tarnsol({}, script);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("unknown\n( :reason-unknown timeout )\nunsat\n", r.output);
}

TEST(SmtLib2Pipe, InterruptWhileWaitingForInput) {
    Child child({});
    child.write_input("(set-option :print-success true)\n");
    std::string line;
    ASSERT_TRUE(child.read_line(line, 10000));
    child.send_signal(SIGINT);
    RunResult r = child.wait();
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("(error \"Interrupted by signal: 2\")\n", r.output);
}

// A failed command in the middle of a session leaves the assertions before it standing, with
// and without :print-success: one response per command written ("-" none without
// :print-success, "success" with it; a response starting "(error" is matched by prefix).
TEST(SmtLib2Pipe, ErrorMidSessionKeepsAssertions) {
    const std::vector<std::pair<std::string, std::string>> dialogue = {
        {"(set-logic QF_LIA)", "-"},
        {"(set-option :produce-models true)", "-"},
        {"(declare-fun x () Int)", "-"},
        {"(declare-fun y () Int)", "-"},
        {"(assert (< x y))", "-"},
        {"(check-sat)", "sat"},
        {"(assert (< y zz))", "(error \"unknown symbol: zz"},
        {"(assert (and (< y x) y))", "(error "},
        {"(check-sat-assuming ((>= x y)))", "unsat"},
        {"(push 1)", "-"},
        {"(assert (= y (+ x 1)))", "-"},
        {"(check-sat)", "sat"},
        {"(get-value ((- y x)))", "( ((- y x) 1) )"},
        {"(pop 1)", "-"},
        {"(pop 1)", "(error "},
        {"(assert (< y x))", "-"},
        {"(check-sat)", "unsat"},
    };
    for (bool print_success : {false, true}) {
        Child child({});
        if (print_success) {
            child.write_input("(set-option :print-success true)\n");
            std::string line;
            ASSERT_TRUE(child.read_line(line, 10000));
            EXPECT_EQ("success", line);
        }
        for (const auto& [command, response] : dialogue) {
            child.write_input(command + "\n");
            std::string want = response == "-" ? (print_success ? "success" : "") : response;
            if (want.empty()) continue;
            std::string line;
            ASSERT_TRUE(child.read_line(line, 10000)) << "no response to " << command;
            if (want.rfind("(error", 0) == 0) {
                EXPECT_EQ(0u, line.rfind(want, 0)) << command << " -> " << line;
            } else {
                EXPECT_EQ(want, line) << command << (print_success ? " (print-success)" : "");
            }
        }
        child.close_input();
        RunResult r = child.wait();
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.output) << "responses beyond one per command";
    }
}

}  // namespace
