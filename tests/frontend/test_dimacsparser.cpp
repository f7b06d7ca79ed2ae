#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "frontend/dimacsparser.h"
#include "terms/termmanager.h"

using tarn::DimacsParser;
using tarn::ParserInterface;

namespace {

// Records the sink calls as text: "p<n>" for a header, "[lits]" for a finished clause and
// "[lits" for an unfinished one.
struct RecordingSink {
    std::string events;
    bool open = false;

    void declare_variables(int n, int) { add("p" + std::to_string(n)); }
    void begin_clause() {
        add("[");
        open = true;
    }
    void add_literal(int var, bool negated) {
        ASSERT_GT(var, 0);
        if (events.back() != '[') events += ' ';
        events += (negated ? "-" : "") + std::to_string(var);
    }
    void end_clause() {
        events += ']';
        open = false;
    }
    void add(const std::string& s) {
        if (!events.empty()) events += ' ';
        events += s;
    }
};

// Parses `text`; returns the recorded calls, followed by "!" and the message on an error.
std::string read(const std::string& text) {
    std::istringstream in(text);
    RecordingSink sink;
    try {
        DimacsParser::do_parse(in, sink);
    } catch (ParserInterface::error& e) {
        return sink.events + "!" + e.what();
    }
    return sink.events;
}

TEST(DimacsReader, ItemsClausesAndErrors) {
    struct Case {
        std::string input;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"c only a comment\nc and another", ""},
        {"0", "[]"},
        {"1 -2 0 c note", "[1 -2]"},
        {"1 c -2 0", "[1!syntax error"},
        {"1 2\n  -3\n0\n", "[1 2 -3]"},
        {"1 2", "[1 2!syntax error"},
        {"1 2 -", "[1 2!syntax error"},
        {"1 0 2 0\r\n-3 3 3 0", "[1] [2] [-3 3 3]"},
        {"5 0", "[5]"},
        {"p cnf 3\n1 0", "p3 [1]"},
        {"p cnf 3 2 junk after the count\n-1 0", "p3 [-1]"},
        {"pcnf 3 2\n", "p3"},
        {"p\ncnf\n4 1", "p4"},
        {"p cnf 0 0", "p0"},
        {"p cnf 5 2\np cnf 7 1\n", "p5 p7"},
        {"p cnf -1 2", "!error parsing header"},
        {"p cnf x", "!error parsing header"},
        {"p cnf", "!error parsing header"},
        {"p wcnf 3 2", "!error parsing header"},
        {"p cn f 3 2", "!error parsing header"},
        {"p cnf 2147483648 1", "!error parsing header"},
        {"1 0\n%\n0\n", "[1]!unexpected character: %"},
        {"+1 0", "!unexpected character: +"},
        {"x", "!unexpected character: x"},
        // Bytes of binary input are shown escaped: a raw NUL would cut the message short.
        {std::string("1 0\n\0", 5), "[1]!unexpected character: \\x00"},
        {"\x1b[2J", "!unexpected character: \\x1b"},
        {"\xc3\xa9", "!unexpected character: \\xc3"},
        // Literals span the whole 32-bit range but for the one without a positive twin.
        {"2147483647 -2147483647 0", "[2147483647 -2147483647]"},
        {"1 2147483648 0", "[1!syntax error"},
        {"-2147483648 0", "[!syntax error"},
        {"1 99999999999999999999 0", "[1!syntax error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, read(c.input)) << "input: " << c.input;
    }
}

// Inputs far larger than the read-ahead buffer: numbers and comments that straddle block
// boundaries must come out whole.
TEST(DimacsReader, LargeInputAcrossBufferBoundaries) {
    std::ostringstream text;
    text << "p cnf 1000 200000\n";
    long long expected_sum = 0;
    std::size_t expected_lits = 0;
    for (int i = 0; i < 200000; ++i) {
        if (i % 997 == 0) text << "c a comment line of some length " << i << "\n";
        const int a = 1 + (i * 7919LL) % 1000, b = 1 + (i * 104729LL) % 1000;
        text << a << " -" << b << " 0\n";
        expected_sum += a - b;
        expected_lits += 2;
    }

    struct CountingSink {
        long long sum = 0;
        std::size_t lits = 0, clauses = 0;
        int declared = -1;
        void declare_variables(int n, int) { declared = n; }
        void begin_clause() {}
        void add_literal(int v, bool neg) {
            sum += neg ? -v : v;
            ++lits;
        }
        void end_clause() { ++clauses; }
    } sink;
    std::istringstream in(text.str());
    DimacsParser::do_parse(in, sink);
    EXPECT_EQ(1000, sink.declared);
    EXPECT_EQ(200000u, sink.clauses);
    EXPECT_EQ(expected_lits, sink.lits);
    EXPECT_EQ(expected_sum, sink.sum);
}

// The formula nests to the left from false, clause by clause; variables are constants named
// after their number, stepping aside from names already taken.
TEST(DimacsParser, BuildsTheFormula) {
    tarn::TermManager mgr;
    const tarn::Type* b = mgr.get_bool_type();
    const tarn::Term_* taken = mgr.make_constant(mgr.make_symbol(".2", b));
    mgr.make_symbol(".2_", b);

    DimacsParser parser(&mgr);
    std::istringstream in("p cnf 2 2\n1 -2 0\n2 0\n");
    const tarn::Term_* f = parser.parse(in);

    const tarn::Term_* x1 = mgr.make_constant(mgr.get_signature()->get_symbol(".1"));
    const tarn::Term_* x2 = mgr.make_constant(mgr.get_signature()->get_symbol(".2__"));
    EXPECT_NE(taken, x2);
    EXPECT_EQ(x1, parser.get_term(1));
    EXPECT_EQ(x2, parser.get_term(2));
    const tarn::Term_* c1 = mgr.make_or(mgr.make_or(mgr.make_false(), x1), mgr.make_not(x2));
    const tarn::Term_* c2 = mgr.make_or(mgr.make_false(), x2);
    EXPECT_EQ(mgr.make_and(c1, c2), f);

    // A second read reuses the terms; no clause gives null, the empty clause false.
    std::istringstream again("c nothing\n"), empty_clause("0\n");
    EXPECT_EQ(nullptr, parser.parse(again));
    EXPECT_EQ(mgr.make_false(), parser.parse(empty_clause));
    EXPECT_EQ(x2, parser.get_term(2));
    EXPECT_EQ("", parser.get_logic());
    EXPECT_EQ(0, parser.get_status());

    // Numbers beyond the term table get their own terms all the same.
    const tarn::Term_* far = parser.get_term(2000000000);
    EXPECT_EQ(far, parser.get_term(2000000000));
    EXPECT_EQ(far, mgr.make_constant(mgr.get_signature()->get_symbol(".2000000000")));
}

}  // namespace
