// DIMACS CNF reading. `DimacsParser::do_parse` is the reading loop, generic over a clause sink;
// it hands the sink DIMACS variable numbers, so a sink that feeds the SAT engine needs no terms
// at all, while `DimacsParser::parse` builds one Boolean formula through `TermBuildSink`.
//
// Sink contract (any type with these members):
//   declare_variables(int n, int m) a header "p cnf n m" was read (n >= 0; m is -1 when the
//                                   clause count is missing or unreadable); may come again
//   begin_clause()                  a clause starts
//   add_literal(int var, bool neg)  a nonzero literal: var in 1..2147483647, neg for a minus
//   end_clause()                    its terminating 0 was read
//
// A header allocates nothing by itself: a huge declared count costs nothing until clauses
// name the variables. Errors are `ParserInterface::error` with one of three messages ("error
// parsing header", "unexpected character: " and the character, "syntax error"); what the sink
// received before an error stays with it. The input loop polls the interrupt flag at every
// buffer refill, so SIGINT stops a long or blocked read.
#pragma once

#include <cctype>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "frontend/toplevelinterface.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

namespace dimacs {

// Buffered byte source over a stream buffer; reads ahead in large blocks.
class Input {
  public:
    static constexpr int END = -1;

    explicit Input(std::istream& in);

    int get() {
        if (pos == len && !refill()) {
            return END;
        }
        return static_cast<unsigned char>(buf[pos++]);
    }
    int peek() {
        if (pos == len && !refill()) {
            return END;
        }
        return static_cast<unsigned char>(buf[pos]);
    }
    // Skips up to and including the next newline, or to the end of the input.
    void skip_line();
    // Skips white space (isspace); returns the next character, not consumed, or END.
    int skip_space() {
        int c = peek();
        while (c != END && std::isspace(c)) {
            ++pos;
            c = peek();
        }
        return c;
    }
    // Reads an optionally signed decimal integer after white space. False when no digits
    // follow or the value lies outside the 32-bit signed range.
    bool read_int(int& out) {
        int c = skip_space();
        bool negative = false;
        if (c == '-' || c == '+') {
            negative = c == '-';
            ++pos;
            c = peek();
        }
        if (c == END || !std::isdigit(c)) {
            return false;
        }
        const std::int64_t bound = negative ? std::int64_t(2147483648) : 2147483647;
        std::int64_t v = 0;
        do {
            v = v * 10 + (c - '0');
            if (v > bound) {
                return false;
            }
            ++pos;
            c = peek();
        } while (c != END && std::isdigit(c));
        out = static_cast<int>(negative ? -v : v);
        return true;
    }

  private:
    bool refill();

    std::streambuf* source;
    std::unique_ptr<char[]> buf;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool at_end = false;
};

// A byte as an error message shows it: printable ASCII as itself, any other byte (a NUL, a
// control or a non-ASCII byte of binary input) as \xNN, so that the message stays readable.
std::string describe_char(int c);

}  // namespace dimacs

// Reads DIMACS CNF. As a `ParserInterface` it builds the conjunction of the clauses, each
// clause the disjunction of its literals, nested to the left from the false constant:
// ((false or l1) or l2) ... and-ed onto the clauses before it. DIMACS variable n is the
// Boolean constant named "." followed by n, with "_" appended while that name is taken in the
// manager's signature. The manager is borrowed; terms of variables survive between reads.
class DimacsParser : public ParserInterface {
  public:
    class TermBuildSink;

    explicit DimacsParser(TermManager* manager);
    ~DimacsParser() override;

    // The formula of the whole input, or null when it holds no clause.
    const Term_* parse(std::istream& input) override;

    // Reads the whole input into `sink`; returns at its end.
    template <class Sink>
    static void do_parse(std::istream& input, Sink& sink);

    // The term of DIMACS variable n >= 1, made on first request.
    const Term_* get_term(int n);

  private:
    template <class Sink>
    static void parse_clause(dimacs::Input& in, Sink& sink);
    // After the 'p': "cnf", the variable count and, on the same line, the clause count (-1
    // when missing or out of range); skips the rest of the line.
    static std::pair<int, int> parse_header(dimacs::Input& in);

    TermManager* manager;
    // Terms by variable number; numbers beyond the table's reach go to the map.
    std::vector<const Term_*> terms;
    hsh::HashMap<int, const Term_*> far_terms;
};

// Builds the formula `DimacsParser::parse` returns.
class DimacsParser::TermBuildSink {
  public:
    TermBuildSink(DimacsParser& parser, TermManager* manager) : parser(parser), manager(manager) {}

    void declare_variables(int, int) {}
    void begin_clause() { lits.clear(); }
    void add_literal(int var, bool negated);
    void end_clause();

    // The conjunction of the clauses read, or null when none was.
    const Term_* get_result() const { return result; }

  private:
    DimacsParser& parser;
    TermManager* manager;
    std::vector<const Term_*> lits;
    const Term_* result = nullptr;
};

template <class Sink>
void DimacsParser::do_parse(std::istream& input, Sink& sink) {
    dimacs::Input in(input);
    for (;;) {
        const int c = in.peek();
        if (c == dimacs::Input::END) {
            return;
        }
        if (c == '-' || std::isdigit(c)) {
            parse_clause(in, sink);
            continue;
        }
        in.get();
        if (c == 'c') {
            in.skip_line();
        } else if (c == 'p') {
            const std::pair<int, int> header = parse_header(in);
            sink.declare_variables(header.first, header.second);
        } else if (!std::isspace(c)) {
            throw error("unexpected character: " + dimacs::describe_char(c));
        }
    }
}

template <class Sink>
void DimacsParser::parse_clause(dimacs::Input& in, Sink& sink) {
    sink.begin_clause();
    for (;;) {
        int v;
        // -2147483648 has no variable: refused like any unreadable literal.
        if (!in.read_int(v) || v == INT32_MIN) {
            throw error("syntax error");
        }
        if (v == 0) {
            sink.end_clause();
            return;
        }
        sink.add_literal(v < 0 ? -v : v, v < 0);
    }
}

}  // namespace tarn
