// Call traces replay: random sessions run through the SMT-LIB v2 interpreter with an SMT-LIB
// trace (global and scoped declarations), then the trace alone run through a fresh
// interpreter, must give the same responses in the same order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "frontend/smtlib2interface.h"
#include "frontend/smt2run.h"

namespace tarn {
namespace {

std::string run(const std::string& script, const std::vector<std::string>& options = {}) {
    return tarn::test::run_smt2_script(script, options);
}

// A temporary file name of this test and process (tests run in parallel).
std::string temp_name(const std::string& suffix) {
    // current_test_info() is null unless a test is running, so this helper may be called only from
    // a test body or from a function that a test calls.
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "tarn_" + t->test_suite_name() + "_" + t->name() + "_" +
           std::to_string(getpid()) + suffix;
}

// Responses with the printer's let labels made anonymous (they carry term ids, which depend
// on the order in which a run made its terms) and each all-SAT enumeration's models sorted
// (the engine's order follows its variable numbering, which the order of terms decides).
std::string normalized(const std::string& text) {
    // Every label collapses to the same text: ".def_12" and ".def_7" both become ".def_". The
    // comparison therefore does not notice a response that refers to a different label.
    static const std::regex label("\\.def_[0-9]+");
    std::istringstream in(std::regex_replace(text, label, ".def_"));
    std::string out, line, block;
    std::vector<std::string> run;
    auto flush_run = [&] {
        std::sort(run.begin(), run.end());
        for (const std::string& b : run) out += b;
        run.clear();
    };
    while (std::getline(in, line)) {
        line += "\n";
        // A line that starts with "( (" opens a model, and the block then takes every line up to
        // one that ends in " )". A model on a single line, such as "( (p0 true) )", opens and
        // closes in the same pass.
        if (!block.empty() || line.compare(0, 3, "( (") == 0) {
            block += line;
            // The size test must come first: for a line of one or two characters the unsigned
            // subtraction would wrap and compare() would throw.
            if (line.size() >= 3 && line.compare(line.size() - 3, 3, " )\n") == 0) {
                run.push_back(block);
                block.clear();
            }
            continue;
        }
        // Any line outside a model ends the enumeration. Sorting at this point keeps models from
        // moving across another response, so the order of the responses is still compared.
        flush_run();
        out += line;
    }
    flush_run();
    // A model that was never closed is appended as it stands, so a truncated response shows up as
    // a difference instead of vanishing.
    return out + block;
}

// A file that cannot be opened gives an empty string, not an error; the checks on the content have
// to catch it.
std::string read_file(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes one random script per seed. The script text is built once and then used for both the
// traced run and the failure message, so it does not matter that uniform_int_distribution may give
// other numbers with another standard library.
class Session {
  public:
    Session(unsigned seed, bool quantifiers) : rng(seed), quantifiers(quantifiers) {}

    std::string script() {
        std::string s =
            "(declare-sort U 0)(declare-fun a () U)(declare-fun b () U)(declare-fun c () U)"
            "(declare-fun f (U) U)(declare-fun n0 () Int)(declare-fun n1 () Int)\n";
        for (int i = 0; i < 4; ++i) s += "(declare-fun p" + std::to_string(i) + " () Bool)";
        s += "\n";
        // Counts the scopes opened by (push 1) and not yet closed, so that no pop goes below the
        // base level. With depth 0, r = 10 or 11 falls through to the next case and gives a
        // check-sat.
        int depth = 0;
        for (int step = 0; step < 40; ++step) {
            const unsigned r = pick(20);
            if (r < 8) {
                s += "(assert " + formula(3) + ")\n";
            } else if (r < 10) {
                s += "(push 1)\n";
                ++depth;
            } else if (r < 12 && depth > 0) {
                s += "(pop 1)\n";
                --depth;
            } else if (r < 14) {
                s += "(check-sat)\n";
            } else if (r < 16) {
                s += "(check-sat-assuming (";
                // Gives one to three literals. They are drawn independently, so a literal may
                // repeat or stand beside its own negation.
                for (unsigned k = pick(3) + 1; k-- > 0;) {
                    const std::string p = "p" + std::to_string(pick(4));
                    s += (pick(2) ? p : "(not " + p + ")") + " ";
                }
                s += "))\n";
            } else if (r < 17) {
                s += "(check-allsat (";
                for (unsigned k = pick(3) + 1; k-- > 0;) s += "p" + std::to_string(pick(4)) + " ";
                s += "))\n";
            } else if (r < 18 && quantifiers) {
                // Checks over a quantifier answer an error: keep it in a scope of its own.
                s += "(push 1)\n(assert (forall ((z U)) (or " + atom() +
                     " (= (f z) z))))\n(check-sat)\n(pop 1)\n";
            } else if (r < 19) {
                s += "(reset-assertions)\n";
                // The reset also removes the open scopes; with the old depth a later pop would
                // have nothing to close.
                depth = 0;
            }
        }
        // The closing check makes sure that each script gives at least one answer, which replay()
        // asserts.
        return s + "(check-sat)\n";
    }

  private:
    // Gives 0 to n - 1. n must be at least 1, because n - 1 wraps to the largest unsigned value
    // for 0.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
    std::string term() {
        static const char* const terms[] = {"a", "b", "c", "(f a)", "(f b)", "(f (f c))"};
        return terms[pick(6)];
    }
    std::string atom() {
        switch (pick(4)) {
            case 0:
                return "p" + std::to_string(pick(4));
            case 1:
            case 2:
                return "(= " + term() + " " + term() + ")";
            default:
                return pick(2)
                           ? "(<= n0 n1)"
                           : "(< n" + std::to_string(pick(2)) + " " + std::to_string(pick(5)) + ")";
        }
    }
    // d bounds the nesting, so formula(3) holds at most 8 literals. Above depth 0 one call in
    // three stops early, and one literal in four is negated.
    std::string formula(int d) {
        if (d == 0 || pick(3) == 0) return pick(4) ? atom() : "(not " + atom() + ")";
        static const char* const ops[] = {"and", "or", "=>"};
        return std::string("(") + ops[pick(3)] + " " + formula(d - 1) + " " + formula(d - 1) + ")";
    }

    std::mt19937 rng;
    bool quantifiers;
};

void replay(int mode, bool dump_config) {
    const std::string file = temp_name(".smt2");
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // Quantified assertions are generated only for mode 1; for other modes r = 17 falls
        // through to a reset.
        const std::string script = Session(seed, mode == 1).script();
        const std::string answers = run(script, {"-debug.api_call_trace=" + std::to_string(mode),
                                                 "-debug.api_call_trace_filename=" + file,
                                                 std::string("-debug.api_call_trace_dump_config=") +
                                                     (dump_config ? "true" : "false")});
        const std::string trace = read_file(file);
        // Without this check two runs that answer nothing would compare as equal. "unsat" also
        // contains "sat", so either answer will do.
        ASSERT_NE(answers.find("sat"), std::string::npos) << script << "\n---\n" << answers;
        // The replay gets no options, so whatever it needs has to come from the trace text itself.
        EXPECT_EQ(normalized(run(trace, {})), normalized(answers)) << "seed " << seed << "\n"
                                                                   << script << "\n---\n"
                                                                   << trace;
    }
    std::remove(file.c_str());
}

TEST(TraceReplay, GlobalDeclarationsGiveTheSameAnswers) { replay(1, false); }
TEST(TraceReplay, ScopedDeclarationsGiveTheSameAnswers) { replay(3, false); }
TEST(TraceReplay, TracedSettingsReadBack) { replay(1, true); }

// Dumps the stack in the middle of a script and checks that the dump gives the same answer as the
// script. The first body is unsatisfiable only if the assertions from both sides of the push are
// dumped: (f a) = a gives (f (f a)) = a. The second is satisfiable with p false.
TEST(TraceReplay, AssertionStackDumpReadsBackToTheSameAnswer) {
    const std::string file = temp_name(".smt2");
    const std::string decls =
        "(declare-sort U 0)(declare-fun a () U)(declare-fun f (U) U)(declare-fun p () Bool)\n";
    for (const char* body : {"(assert (= (f a) a))(push 1)(assert (not (= (f (f a)) a)))",
                             "(assert (or p (= (f a) a)))(assert (not p))"}) {
        const std::string script = decls + body;
        EXPECT_EQ(run(script + "(set-option :dump-assertion-stack \"" + file + "\")", {}), "");
        const std::string dump = read_file(file);
        // The header has 25 characters. compare() clips a shorter dump, so an empty file fails
        // here with a message and does not throw.
        EXPECT_EQ(dump.compare(0, 25, ";; Tarnsol API call trace"), 0) << dump;
        EXPECT_EQ(run(dump + "(check-sat)", {}), run(script + "(check-sat)", {})) << dump;
    }
    std::remove(file.c_str());
    EXPECT_EQ(run(decls + "(set-option :dump-assertion-stack \"/nonexistent-dir/x.smt2\")", {}),
              "(error \"error dumping assertion stack to /nonexistent-dir/x.smt2\")\n");
}

}  // namespace
}  // namespace tarn
