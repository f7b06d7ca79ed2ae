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
    // The underscore keeps names distinct once the numbers reach two digits: pigeon 1 in hole 11
    // is x1_11 and pigeon 11 in hole 1 is x11_1, which would both be x111 without it.
    auto var = [](int p, int h) { return "x" + std::to_string(p) + "_" + std::to_string(h); };
    // n + 1 pigeons times n holes: for n = 11 this declares 12 * 11 = 132 constants. The script is
    // built without newlines and holds no check, so callers append their own commands to it.
    for (int p = 0; p <= n; ++p)
        for (int h = 0; h < n; ++h) out << "(declare-fun " << var(p, h) << " () Bool)";
    // One clause per pigeon says that it sits in some hole. For n = 0 the "or" would have no
    // arguments; the tests here pass 11.
    for (int p = 0; p <= n; ++p) {
        out << "(assert (or";
        for (int h = 0; h < n; ++h) out << ' ' << var(p, h);
        out << "))";
    }
    // No hole takes two pigeons. Starting q at p + 1 names each unordered pair once, so n = 11
    // gives 11 * 66 = 726 assertions. Together with the clauses above they are unsatisfiable, but
    // only a long search shows it.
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
        // Nothing at all is written for an empty command, not even a newline, so the child's line
        // count stays put and the read below picks up the response still pending from the two
        // declarations.
        if (!step.first.empty()) child.write_input(step.first + "\n");
        // Reading here would wait for a line that is not due. A response sent too early is still
        // noticed, because the next step would read it and find the wrong text.
        if (step.second.empty()) continue;
        std::string line;
        // A missing response ends the test at once, since each later read would be matched against
        // the wrong command.
        ASSERT_TRUE(child.read_line(line, 10000)) << "no response to " << step.first;
        // The line was consumed even for "*", which keeps the following responses in step; only
        // its text is left open, as the name of an element of U is not fixed.
        if (step.second != "*") {
            EXPECT_EQ(step.second, line) << step.first;
        }
    }
    // The "(exit)" step ends the child, so its input needs no closing first. The status is 0
    // although a command failed on the way, and the output compared below is what remained after
    // the lines already read.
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
    // With :print-success on, the hundreds of declarations and assertions each answer "success",
    // so the loop drains them until the echo marks the end. It also stops when no line arrives;
    // the checks after the loop tell the two cases apart.
    while (child.read_line(line, 20000) && line != "\"go\"") {
        if (line == "unsat") {
            ++unsat;
        } else {
            ASSERT_EQ("success", line);
        }
    }
    // Exactly one check was answered. It was quick because of "(assert false)", which the pop has
    // removed again, so the next check faces the bare pigeonhole problem.
    ASSERT_EQ(1, unsat);
    // If the loop ended for want of a line, this comparison fails instead of letting the test go
    // on with a child that is out of step.
    ASSERT_EQ("\"go\"", line);
    child.write_input("(check-sat)\n");
    // Gives the child time to get into the search. A signal sent at once could arrive while it
    // still waits for input, which InterruptWhileWaitingForInput covers. The problem must also
    // outlast the pause: an answer before the signal would show up as an extra "unsat" in the
    // output.
    usleep(300 * 1000);
    child.send_signal(SIGINT);
    RunResult r = child.wait();
    // A zero here means that the child handled SIGINT and exited by itself with status 2, rather
    // than being killed by the signal.
    EXPECT_EQ(0, r.term_signal);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("(error \"Interrupted by signal: 2\")\n", r.output);
}

TEST(SmtLib2Pipe, TimeLimitAnswersUnknown) {
    // Limits count processor time per check; the run goes on after the limit fired.
    const std::string script = pigeonhole_smt2(11) +
                               "(set-option :timeout 0.2)(check-sat)(get-info :reason-unknown)"
                               "(set-option :timeout none)(push 1)(assert false)(check-sat)";
    // Without :print-success only the two checks and the get-info answer, hence three lines of
    // output. The timeout is lifted before the second check, which "(assert false)" makes
    // unsatisfiable at once.
    RunResult r = tarn_test::run_tarnsol({}, script);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("unknown\n( :reason-unknown timeout )\nunsat\n", r.output);
}

// The memory limit stops a check as "memout"; an answer of the next check drops the reason,
// which no later query may report for it.
TEST(SmtLib2Pipe, MemoryLimitAnswersMemout) {
    const std::string script = pigeonhole_smt2(11) +
                               "(check-sat)(get-info :reason-unknown)(push 1)(assert false)"
                               "(check-sat)(get-info :reason-unknown)";
    // The limit is given on the command line and nothing in the script lifts it, so the second
    // check runs under it too and must still reach "unsat".
    RunResult r = tarn_test::run_tarnsol({"-memlimit=1"}, script);
    EXPECT_EQ(0, r.status);
    // The last line is the point of the test: after a definite answer the query yields
    // "unsupported", not the "memout" of the check before.
    EXPECT_EQ("unknown\n( :reason-unknown memout )\nunsat\nunsupported\n", r.output);
}

TEST(SmtLib2Pipe, InterruptWhileWaitingForInput) {
    Child child({});
    child.write_input("(set-option :print-success true)\n");
    std::string line;
    // Waiting for this response makes sure that the child is up and has handled its first command,
    // so the signal meets a session that has nothing left to do but wait for input.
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
    // The answers depend on (< x y) surviving each failure. After the two bad assertions, assuming
    // (>= x y) is still unsatisfiable. Inside the push, y = x + 1 fixes y - x at 1, so get-value
    // has one possible answer. The second pop has no level left to remove and must not take the
    // base assertion with it: adding (< y x) then gives "unsat".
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
    // Each mode runs in a fresh child, so no assertion or option carries over from one to the
    // other.
    for (bool print_success : {false, true}) {
        Child child({});
        if (print_success) {
            // The command that turns the option on is itself answered, and that line has to be
            // read before the dialogue starts.
            child.write_input("(set-option :print-success true)\n");
            std::string line;
            ASSERT_TRUE(child.read_line(line, 10000));
            EXPECT_EQ("success", line);
        }
        for (const auto& [command, response] : dialogue) {
            child.write_input(command + "\n");
            // "-" becomes "success" or, with the option off, the empty string. Other entries, such
            // as "sat" or an error, are expected in both modes.
            std::string want = response == "-" ? (print_success ? "success" : "") : response;
            // No read is made for a silent command. An unexpected line would be taken for the
            // response to a later command and fail there, or be left over for the final output
            // check.
            if (want.empty()) continue;
            std::string line;
            ASSERT_TRUE(child.read_line(line, 10000)) << "no response to " << command;
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            // Errors are compared that way because the table gives only the beginning of the
            // message.
            if (want.rfind("(error", 0) == 0) {
                EXPECT_EQ(0u, line.rfind(want, 0)) << command << " -> " << line;
            } else {
                EXPECT_EQ(want, line) << command << (print_success ? " (print-success)" : "");
            }
        }
        // The dialogue has no "(exit)", so it is the end of input that makes the child finish; it
        // has to come before the wait.
        child.close_input();
        RunResult r = child.wait();
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.output) << "responses beyond one per command";
    }
}

// One response, read line by line until its parentheses close (get-value spans lines).
bool read_response(Child& child, std::string& response) {
    response.clear();
    int depth = 0;
    std::string line;
    // At least one line is read, so a plain answer such as "sat", which leaves the depth at 0,
    // returns after that line.
    do {
        if (!child.read_line(line, 20000)) return false;
        // The line break is put back between lines so that a multi-line answer can be compared
        // with an expected text containing "\n".
        if (!response.empty()) response += '\n';
        response += line;
        // Parentheses within quoted text are counted as well, so this reader suits responses whose
        // strings are balanced; read_sexp further down skips strings.
        for (char c : line) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    } while (depth > 0);
    return true;
}

// A bit-vector and floating-point session: values in the printer's bit-vector formats, the
// floating-point forms (signed zeros as fp triples, NaN and infinities by name, rounding modes by
// name), failed commands in the middle, push/pop over the assertions blasted by an earlier
// check, and reset. Both bit-vector solvers answer alike.
TEST(SmtLib2Pipe, BitVectorSession) {
    // The command line of one run and the spelling its printer gives to the values the dialogue
    // asks for. The fields are pasted into the expected responses, so a new format needs only a
    // new entry in the table.
    struct Format {
        std::vector<std::string> args;
        const char* a;      // 15 at width 8
        const char* a1;     // 16 at width 8
        const char* low;    // 15 at width 4
        // The upper half of 15 at width 8 is 0000, and the concat appends a single 1 bit: 00001.
        const char* five;   // 1 at width 5
        // 3.75 is 1.875 * 2 and fits the 3, 5 format exactly; converting it to an integer with RTZ
        // cuts it to 3.
        const char* three;  // 3 at width 4
        // The negation of 3 modulo 8 is 5.
        const char* c;      // 5 at width 3
    };
    // A hexadecimal digit stands for four bits, so in the second format the values of width 5 and
    // 3 are still expected in binary. That entry also switches the eager solver off, which puts
    // the same dialogue through the other bit-vector solver.
    const std::vector<Format> formats = {
        {{"-printer.bv_number_format=1"},
         "#b00001111",
         "#b00010000",
         "#b1111",
         "#b00001",
         "#b0011",
         "#b101"},
        {{"-printer.bv_number_format=2", "-theory.bv.eager=false"},
         "#x0f",
         "#x10",
         "#xf",
         "#b00001",
         "#x3",
         "#b101"},
        {{}, "(_ bv15 8)", "(_ bv16 8)", "(_ bv15 4)", "(_ bv1 5)", "(_ bv3 4)", "(_ bv5 3)"},
    };
    for (const Format& f : formats) {
        const std::string at = f.args.empty() ? "default format" : f.args[0];
        // In the first push b equals the upper half of 15, which is 0, so the shift leaves a at 15
        // and "greater than 15" is unsatisfiable. In the second, x is negative zero: x / x is NaN,
        // and adding positive zero under RTP gives positive zero. 1.5 has the biased exponent 3
        // (011) and the fraction 1000. After "(reset)" the symbol a is gone, while :print-success
        // still holds, as the "success" of the next command shows.
        const std::vector<std::pair<std::string, std::string>> dialogue = {
            {"(set-option :print-success true)", "success"},
            {"(set-option :produce-models true)", "success"},
            {"(set-logic QF_BVFP)", "success"},
            {"(declare-fun a () (_ BitVec 8))", "success"},
            {"(declare-fun b () (_ BitVec 4))", "success"},
            {"(declare-fun x () (_ FloatingPoint 3 5))", "success"},
            {"(declare-fun r () RoundingMode)", "success"},
            // 3 is invertible modulo 256: a is 15.
            {"(assert (= (bvmul a #x03) #x2d))", "success"},
            {"(check-sat)", "sat"},
            {"(get-value (a (bvadd a #x01) ((_ extract 3 0) a) (concat ((_ extract 7 4) a) #b1)))",
             std::string("( (a ") + f.a + ")\n  ((bvadd a #x01) " + f.a1 +
                 ")\n  (((_ extract 3 0) a) " + f.low + ")\n  ((concat ((_ extract 7 4) a) #b1) " +
                 f.five + ") )"},
            {"(push 1)", "success"},
            {"(assert (= b ((_ extract 7 4) a)))", "success"},
            {"(assert (bvadd a b))", "(error "},
            {"(assert (bvugt (bvlshr a ((_ zero_extend 4) b)) #x0f))", "success"},
            {"(check-sat)", "unsat"},
            {"(get-value (a))", "(error "},
            {"(pop 1)", "success"},
            {"(push 1)", "success"},
            {"(assert (and (fp.isZero x) (fp.isNegative x) (= r RTP)))", "success"},
            {"(check-sat)", "sat"},
            {"(get-value (x r (fp.neg x) (_ +zero 3 5) (fp.div r x x) (fp.add r x (_ +zero 3 5)) "
             "(_ -oo 3 5) ((_ to_fp 3 5) RNE 1.5) ((_ fp.to_ubv 4) RTZ ((_ to_fp 3 5) RNE "
             "3.75))))",
             std::string("( (x (fp #b1 #b000 #b0000))\n"
                         "  (r RTP)\n"
                         "  ((fp.neg x) (fp #b0 #b000 #b0000))\n"
                         "  ((_ +zero 3 5) (fp #b0 #b000 #b0000))\n"
                         "  ((fp.div r x x) (_ NaN 3 5))\n"
                         "  ((fp.add r x (_ +zero 3 5)) (fp #b0 #b000 #b0000))\n"
                         "  ((_ -oo 3 5) (_ -oo 3 5))\n"
                         "  (((_ to_fp 3 5) RNE 1.5) (fp #b0 #b011 #b1000))\n"
                         "  (((_ fp.to_ubv 4) RTZ ((_ to_fp 3 5) RNE 3.75)) ") +
                 f.three + ") )"},
            {"(pop 1)", "success"},
            {"(check-sat)", "sat"},
            {"(get-value (a))", std::string("( (a ") + f.a + ") )"},
            {"(reset)", "success"},
            {"(set-option :produce-models true)", "success"},
            {"(get-value (a))", "(error "},
            {"(declare-fun c () (_ BitVec 3))", "success"},
            {"(assert (= c (bvneg #b011)))", "success"},
            {"(check-sat)", "sat"},
            {"(get-value (c))", std::string("( (c ") + f.c + ") )"},
        };
        Child child(f.args);
        for (const auto& [command, want] : dialogue) {
            child.write_input(command + "\n");
            std::string response;
            // The whole response is gathered before the next command is written, since get-value
            // may answer over several lines.
            ASSERT_TRUE(read_response(child, response)) << at << ": no response to " << command;
            if (want.rfind("(error", 0) == 0) {
                EXPECT_EQ(0u, response.rfind(want, 0))
                    << at << ": " << command << " -> " << response;
            } else {
                EXPECT_EQ(want, response) << at << ": " << command;
            }
        }
        child.close_input();
        RunResult r = child.wait();
        EXPECT_EQ(0, r.status) << at;
        EXPECT_EQ("", r.output) << at << ": responses beyond one per command";
    }
}

}  // namespace

namespace {

// Reads one s-expression response: lines until the parentheses close. A comment line (";")
// or a line inside a string does not end it.
bool read_sexp(Child& child, std::string& response) {
    response.clear();
    int depth = 0;
    // Declared outside the loop because a string may run over a line end; parentheses on its later
    // lines must not count either.
    bool in_string = false;
    bool comment = false;
    std::string line;
    do {
        if (!child.read_line(line, 20000)) return false;
        if (!response.empty()) response += '\n';
        response += line;
        // A ";" at the start of a line inside a string is part of that string, not a comment.
        comment = !in_string && line.rfind(";", 0) == 0;
        // In a do-while loop this jumps to the condition, where the comment flag forces another
        // read. The comment line is already stored in the response, so the ";; statistics" prefix
        // can be matched, but its parentheses and quotes are not counted.
        if (comment) continue;
        for (char c : line) {
            // A doubled quote, the SMT-LIB escape, flips the flag twice and so leaves the string
            // open, as in the answer to the echo of "hi ""there""".
            if (c == '"') in_string = !in_string;
            if (!in_string) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        }
    } while (depth > 0 || in_string || comment);
    return true;
}

}  // namespace

// One session under :print-success through every command the front end accepts, and input
// that is no command: each command written gets exactly one response, read back before the
// next command is written. A check-allsat response is its models and then its answer. Each
// expected s-expression is matched whole, or by prefix when it ends in "...".
TEST(SmtLib2Pipe, EveryCommandOneResponse) {
    // One command and the s-expressions it must produce, in order. Most steps list one; the
    // check-allsat step lists three, two models and the answer, because p is unconstrained and can
    // be true or false.
    struct Step {
        std::string command;
        std::vector<std::string> expected;
    };
    // The order matters, as steps build on the state left by earlier ones. With x > 3 asserted,
    // assuming (< x 2) and p fails because of the first alone, so only that one is reported. c is
    // not red, which leaves green. The check-allsat leaves no model behind, so get-value fails
    // until another check-sat has run. The stack level query is "unsupported" at the start, then
    // 0, and 1 inside the push.
    const std::vector<Step> steps = {
        {"(set-option :print-success true)", {"success"}},
        {"(get-info :name)", {"( :name \"Tarnsol\" )"}},
        {"(get-info :error-behavior)", {"( :error-behavior continued-execution )"}},
        {"(get-info :error-behaviour)", {"( :error-behaviour continued-execution )"}},
        {"(get-info :reason-unknown)", {"unsupported"}},
        {"(get-info :assertion-stack-levels)", {"unsupported"}},
        {"(set-info :source |pipe session|)", {"success"}},
        {"(set-option :produce-assignments true)", {"success"}},
        {"(set-option :produce-unsat-assumptions true)", {"success"}},
        {"(set-option :verbosity 0)", {"success"}},
        {"(set-option :timeout 30.0)", {"success"}},
        {"(set-option :timeout none)", {"success"}},
        {"(set-option :no-such-option 1)", {"unsupported"}},
        {"(set-option :config \"no_such_key=1\")", {"(error ..."}},
        {"(set-logic QF_UFLIA)", {"success"}},
        {"(set-logic QF_UFLIA)", {"(error \"set-logic is invalid at this point\")"}},
        // Input that is no command.
        {")", {"(error \"syntax error, a command must begin with '(' (line: ..."}},
        {"check-sat", {"(error \"syntax error, a command must begin with '(' (line: ..."}},
        {"42", {"(error \"syntax error, a command must begin with '(' (line: ..."}},
        {"\"s\"", {"(error \"syntax error, a command must begin with '(' (line: ..."}},
        {"(foo)", {"(error \"unknown command: foo\")"}},
        {"(foo 1 2)", {"(error \"unknown command: foo\")"}},
        {"()", {"(error ..."}},
        {"(check-sat 1)", {"(error ..."}},
        // Declarations and definitions.
        {"(declare-sort U 0)", {"success"}},
        {"(define-sort I () Int)", {"success"}},
        {"(declare-enum-sort Color (red green))", {"success"}},
        {"(declare-fun f (U) U)", {"success"}},
        {"(declare-const u U)", {"success"}},
        {"(declare-fun x () I)", {"success"}},
        {"(declare-const p Bool)", {"success"}},
        {"(declare-const c Color)", {"success"}},
        {"(define-fun g ((y Int)) Int (+ y 1))", {"success"}},
        {"(define-const k Int 3)", {"success"}},
        {"(declare-fun x () Bool)", {"(error \"A symbol with name `x' already exists..."}},
        {"(get-info :assertion-stack-levels)", {"( :assertion-stack-levels 0 )"}},
        // Assertions, checks and queries.
        {"(push 1)", {"success"}},
        {"(assert (! (> x k) :named big))", {"success"}},
        {"(assert (= (f u) u))", {"success"}},
        {"(assert (not (= c red)))", {"success"}},
        {"(assert (and p q))", {"(error \"unknown symbol: q (line: ..."}},
        {"(check-sat)", {"sat"}},
        {"(get-assignment)", {"( (big true) )"}},
        {"(get-value (c (g 0)))", {"( (c |green|)\n  ((g 0) 1) )"}},
        {"(get-model)", {"unsupported"}},
        {"(check-sat-assuming ((< x 2) p))", {"unsat"}},
        {"(get-unsat-assumptions)", {"( (< x 2) )"}},
        {"(get-unsat-core)", {"(error ..."}},
        {"(get-interpolant (a))", {"unsupported"}},
        {"(get-assertions)", {"unsupported"}},
        {"(get-proof)", {"unsupported"}},
        {"(check-allsat (p))", {"( (p ...", "( (p ...", "sat"}},
        {"(get-value (x))", {"(error \"model not available\")"}},
        {"(check-sat)", {"sat"}},
        {"(get-value (x))", {"( (x ..."}},
        {"(get-info :reason-unknown)", {"unsupported"}},
        {"(get-info :assertion-stack-levels)", {"( :assertion-stack-levels 1 )"}},
        {"(pop 1)", {"success"}},
        {"(pop 1)", {"(error ..."}},
        {"(push 0)", {"(error \"invalid argument in push\")"}},
        {"(echo \"hi \"\"there\"\"\")", {"\"hi \"\"there\"\"\""}},
        {"(echo)", {"(error \"invalid numer of arguments for `echo' command\")"}},
        {"(echo \"a\" \"b\")", {"(error \"invalid numer of arguments for `echo' command\")"}},
        {"(print-stats)", {";; statistics..."}},
        {"(gc)", {"success"}},
        {"(reset-assertions)", {"success"}},
        {"(minimize x)", {"(error \"optimization not supported\")"}},
        {"(maximize x)", {"(error \"optimization not supported\")"}},
        {"(assert-soft p)", {"(error \"optimization not supported\")"}},
        {"(get-objectives)", {"(error \"optimization not supported\")"}},
        {"(.internal-parse-terms (true))",
         {"(error \"unsupported command: .internal-parse-terms (line: ..."}},
        {"(check-sat)", {"sat"}},
        {"(reset)", {"success"}},
        {"(set-logic QF_LIA)", {"success"}},
        {"(set-option :produce-models true)", {"success"}},
        {"(declare-const y Int)", {"success"}},
        {"(assert (= y 4))", {"success"}},
        {"(check-sat)", {"sat"}},
        {"(get-model)", {"(model\n  (define-fun y () Int 4)\n)"}},
        {"(exit)", {"success"}},
    };
    Child child({});
    for (const Step& step : steps) {
        child.write_input(step.command + "\n");
        // One s-expression is read for each expected entry, which keeps a command with several
        // answers in step with the next command.
        for (const std::string& want : step.expected) {
            std::string got;
            ASSERT_TRUE(read_sexp(child, got)) << "no response to " << step.command;
            const std::size_t n = want.size();
            // The length test comes first because n is unsigned: for a text shorter than three
            // characters, n - 3 would wrap to a huge position and compare would throw.
            if (n >= 3 && want.compare(n - 3, 3, "...") == 0) {
                // The dots are cut off before matching: "(error ..." has 10 characters, and the
                // first 7, "(error " with its space, must open the response.
                EXPECT_EQ(0u, got.rfind(want.substr(0, n - 3), 0))
                    << step.command << " -> " << got;
            } else {
                EXPECT_EQ(want, got) << step.command;
            }
        }
    }
    // The final "(exit)" is answered with "success" and then ends the child, so the input is not
    // closed here.
    RunResult r = child.wait();
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.output) << "responses beyond one per command";
}
