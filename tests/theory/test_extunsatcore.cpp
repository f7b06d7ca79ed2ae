// The external core extractor against the stub group-MUS program: the problem text, the
// answers it accepts and refuses, and programs that misbehave (fail to start, die, stop
// reading, flood their output, hang). No run may leave a child process or a descriptor behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "corepipeline.h"
#include "theory/extunsatcore.h"
#include "util/terminationtest.h"

namespace tarn {
namespace {

// Drives GCnfUnsatCoreExtractor against a stub program steered by environment variables, first
// directly with clauses and group numbers, then through the store of a CorePipeline. A test calls
// mode() before the extractor runs, and may call sent() afterwards to read back the problem text
// the stub received. SetUp() records the descriptor count, and expect_clean() compares against it
// after a run. The last test starts no process and checks the clause conversion alone.
int count_open_fds() {
    int n = 0;
    // The count takes in the entries "." and ".." and the descriptor opendir() itself holds. These
    // are the same on each call, so two counts can be compared, but one count alone is not the
    // number of open files.
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Fires once the given time has passed since construction.
class FireAfter : public TerminationTest {
  public:
    explicit FireAfter(int ms)
        : deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    void operator()() const override {
        if (std::chrono::steady_clock::now() >= deadline) throw terminated("timeout");
    }

  private:
    std::chrono::steady_clock::time_point deadline;
};

// Sets the stub's variables for one run and checks afterwards that nothing was left behind.
struct ExtractorTest : ::testing::Test {
    int fds_before = 0;
    // One file per process: the test runner may run these tests side by side.
    std::string input_copy =
        ::testing::TempDir() + "gcnf_stub_input." + std::to_string(getpid()) + ".txt";

    void SetUp() override {
        for (const char* v : {"GCNF_STUB_MODE", "GCNF_STUB_ANSWER", "GCNF_STUB_EXIT"}) unsetenv(v);
        setenv("GCNF_STUB_INPUT", input_copy.c_str(), 1);
        fds_before = count_open_fds();
    }
    void TearDown() override {
        for (const char* v :
             {"GCNF_STUB_MODE", "GCNF_STUB_ANSWER", "GCNF_STUB_EXIT", "GCNF_STUB_INPUT"}) {
            unsetenv(v);
        }
        std::remove(input_copy.c_str());
    }
    void expect_clean() {
        int status;
        // With no children at all waitpid() gives -1. A child still running gives 0 and an
        // unreaped one its pid, so both fail here.
        EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child is left";
        EXPECT_EQ(count_open_fds(), fds_before) << "a descriptor is left open";
    }
    void mode(const char* m, const char* answer = nullptr, const char* exit_status = nullptr) {
        setenv("GCNF_STUB_MODE", m, 1);
        if (answer) setenv("GCNF_STUB_ANSWER", answer, 1);
        if (exit_status) setenv("GCNF_STUB_EXIT", exit_status, 1);
    }
    std::string sent() {
        std::ifstream in(input_copy);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ExtractorTest, ProblemTextIsExact) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> clauses;
        std::vector<int> groups;
        const char* text;
    };
    // The header carries the highest variable, the clause count and the group count, so the first
    // case gives 4 4 2. The second gives 9 although only variables 1, 2 and 9 occur, and its 9 is
    // found by absolute value. Group 0 marks the lemma and does not add to the group count.
    const Case cases[] = {
        {"one and two clauses of two formulas, one lemma",
         {{-1, 2}, {3}, {-2, -4}, {1, 4}},
         {1, 2, 2, 0},
         "p gcnf 4 4 2\n{1} -1 2 0\n{2} 3 0\n{2} -2 -4 0\n{0} 1 4 0\n"},
        {"highest variable only negative",
         {{1, 2}, {-9}},
         {1, 2},
         "p gcnf 9 2 2\n{1} 1 2 0\n{2} -9 0\n"},
        {"empty clause", {{}, {5}}, {1, 2}, "p gcnf 5 2 2\n{1} 0\n{2} 5 0\n"},
        {"no clauses", {}, {}, "p gcnf 0 0 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mode("answer", "v 1 0\n");
        GCnfUnsatCoreExtractor ext(TARN_GCNF_STUB);
        std::vector<int> core;
        ext(c.clauses, c.groups, core);
        EXPECT_EQ(sent(), c.text);
        expect_clean();
    }
}

TEST_F(ExtractorTest, AnswersAreReadStrictly) {
    struct Case {
        const char* answer;
        const char* exit_status;
        bool ok;
        std::vector<int> core;
    };
    // There are two groups, so 1 and 2 are the only valid entries; 0 ends the list, which may span
    // several v lines. A list that is empty or lacks its 0 is refused. 4294967298 is 2^32 + 2 and
    // would pass as group 2 if it were cut to 32 bits. The same text is accepted with exit status
    // 20 and refused with 1.
    const Case cases[] = {
        {"c a comment\ns UNSATISFIABLE\nv 2 0\n", "20", true, {2}},
        {"c a comment\ns UNSATISFIABLE\nv 2 0\n", "1", false, {}},
        {"s UNSATISFIABLE\nv 2 0\n", "0", true, {2}},
        {"v 1\nv 2 0\n", "20", true, {1, 2}},
        {"s UNSATISFIABLE v 1 2 0", "20", true, {1, 2}},
        {"v 2 0 anything after the end", "20", true, {2}},
        {"s SATISFIABLE\n", "10", false, {}},
        {"s UNSAT\nv 1 0\n", "20", false, {}},
        {"s UNSATISFIABLE\nv 1 2", "20", false, {}},
        {"s UNSATISFIABLE\n", "20", false, {}},
        {"", "20", false, {}},
        {"v 0\n", "20", false, {}},
        {"v 3 0\n", "20", false, {}},
        {"v 1 4294967298 0\n", "20", false, {}},
        {"v 1 -2 0\n", "20", false, {}},
        {"x\n", "20", false, {}},
    };
    const std::vector<std::vector<int>> clauses = {{1}, {-1}};
    const std::vector<int> groups = {1, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("answer \"") + c.answer + "\", exit " + c.exit_status);
        mode("answer", c.answer, c.exit_status);
        GCnfUnsatCoreExtractor ext(TARN_GCNF_STUB);
        // The 7 shows that an accepted core is appended to what the vector holds. On refusal the
        // contents are not checked.
        std::vector<int> core{7};
        EXPECT_EQ(ext(clauses, groups, core), c.ok);
        if (c.ok) {
            std::vector<int> want{7};
            want.insert(want.end(), c.core.begin(), c.core.end());
            EXPECT_EQ(core, want);
        }
        expect_clean();
    }
}

// Misbehaving programs through the store: the error is the store's, and a second request
// fails the same way instead of passing an empty core.
TEST_F(ExtractorTest, MisbehavingProgramsFailCleanly) {
    struct Case {
        const char* what;
        const char* mode;
        const char* command;  // null: the stub
        int timeout_ms;       // > 0: a termination test fires after that long
    };
    const Case cases[] = {
        {"cannot be executed", "", "/nonexistent/gcnf-tool", 0},
        {"not a program", "", "/dev/null", 0},
        {"killed by a signal", "killed", nullptr, 0},
        {"exits without reading", "early", nullptr, 0},
        {"never answers", "hang", nullptr, 300},
        {"answers but never exits", "linger", nullptr, 300},
    };
    TermManager tm;
    // Enough clauses that the problem exceeds a pipe's buffer.
    std::vector<Term_ const*> bools;
    // Each run asserts 7999 implications and two unit formulas. Even at 11 bytes a line, as in
    // "{1} -1 2 0" with its newline, that is about 88000 bytes against the 65536 a Linux pipe
    // holds by default.
    for (int i = 0; i < 8000; ++i) {
        bools.push_back(
            tm.make_constant(tm.make_symbol("q" + std::to_string(i), tm.get_bool_type())));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mode(c.mode);
        GCnfUnsatCoreExtractor ext(c.command ? c.command : TARN_GCNF_STUB);
        FireAfter test(c.timeout_ms);
        // A limit of 0 has passed as soon as it is set, so the test is installed only for the
        // programs that hang.
        if (c.timeout_ms > 0) ext.set_termination_test(&test);
        {
            CorePipeline p(tm, 2);
            p.store->set_external_core_extractor(&ext);
            // q0 implies q1 and so on up to q7999. With q0 asserted and q7999 denied, dropping any
            // one formula makes the rest satisfiable, so the whole chain is needed.
            for (std::size_t i = 0; i + 1 < bools.size(); ++i) {
                p.assert_formula(tm.make_or(tm.make_not(bools[i]), bools[i + 1]));
            }
            p.assert_formula(bools.front());
            p.assert_formula(tm.make_not(bools.back()));
            ASSERT_FALSE(p.check());
            for (int round = 0; round < 2; ++round) {
                const auto start = std::chrono::steady_clock::now();
                try {
                    p.core();
                    ADD_FAILURE() << "a core from a failed run";
                } catch (const TerminationTest::terminated& e) {
                    EXPECT_GT(c.timeout_ms, 0);
                    EXPECT_STREQ(e.what(), "timeout");
                } catch (const UnsatCoreStore::error& e) {
                    EXPECT_EQ(c.timeout_ms, 0);
                    EXPECT_STREQ(e.what(),
                                 "failure in computing unsat core with external extractor");
                }
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
                // Checked while the store and the extractor are still alive, so cleanup cannot be
                // left to their destructors.
                expect_clean();
            }
        }
    }
}

// A program that writes a mebibyte before reading its input, with the whole store around it:
// the exchange interleaves, and the core is right.
TEST_F(ExtractorTest, FloodingProgramDoesNotDeadlock) {
    mode("flood");
    TermManager tm;
    std::vector<Term_ const*> b;
    for (int i = 0; i < 4; ++i) {
        b.push_back(tm.make_constant(tm.make_symbol("r" + std::to_string(i), tm.get_bool_type())));
    }
    GCnfUnsatCoreExtractor ext(TARN_GCNF_STUB);
    CorePipeline p(tm, 2);
    p.store->set_external_core_extractor(&ext);
    p.assert_formula(tm.make_or(b[0], b[1]));
    p.assert_formula(b[2]);
    p.push();
    p.assert_formula(tm.make_not(b[0]));
    p.assert_formula(tm.make_or(b[3], tm.make_not(b[2])));
    p.assert_formula(tm.make_not(b[1]));
    ASSERT_FALSE(p.check());
    const std::vector<Term_ const*> core = p.core();
    // The formulas (r0 or r1), not r0 and not r1 conflict on their own; r2 and the clause with r3
    // take no part.
    EXPECT_EQ(core.size(), 3u);
    EXPECT_TRUE(unsat_alone(tm, core));
    // The backtrack point's literal is not part of the problem.
    std::vector<int> btpoints;
    p.engine->get_backtrack_points(btpoints);
    ASSERT_EQ(btpoints.size(), 1u);
    const std::string text = sent();
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        // Cutting up to the brace keeps the group number from being read as a literal. The closing
        // 0 cannot match, as the compared value is the point's variable plus one and so at least
        // 1.
        std::istringstream l(line.substr(line.find('}') + 1));
        for (int lit; l >> lit;) EXPECT_NE(std::abs(lit), btpoints[0] + 1) << line;
    }
    expect_clean();
}

TEST(ClauseToDimacs, SkipsPointVariablesAndSorts) {
    struct Case {
        std::vector<dpll::Lit> lits;
        std::vector<int> skip;
        std::vector<int> dimacs;
    };
    // Variable v becomes v + 1, negated for a negative literal, so mk_lit(4, true) gives -5. The
    // result is in ascending numeric order, and a clause made up of skipped variables alone turns
    // into the empty one.
    const Case cases[] = {
        {{dpll::mk_lit(4, true), dpll::mk_lit(0), dpll::mk_lit(2)}, {}, {-5, 1, 3}},
        {{dpll::mk_lit(3), dpll::mk_lit(7, true), dpll::mk_lit(1, true)}, {7}, {-2, 4}},
        {{dpll::mk_lit(7, true), dpll::mk_lit(8, true)}, {7, 8}, {}},
    };
    for (const Case& c : cases) {
        dpll::Clause* cl = dpll::Clause_new(true, 0, c.lits, false, false);
        hsh::HashSet<int> skip;
        for (int v : c.skip) skip.insert(v);
        // The 99 must be gone afterwards: this output is replaced, unlike the extractor's core,
        // which is appended to.
        std::vector<int> out{99};
        UnsatCoreStore::clause_to_dimacs(*cl, skip, out);
        EXPECT_EQ(out, c.dimacs);
        cl->release();
    }
}

}  // namespace
}  // namespace tarn
