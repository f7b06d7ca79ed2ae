/*
 * Supplies the out-of-line part of DIMACS reading: block refills of the byte source, header
 * parsing, and the sink that turns clauses into one Boolean term. `parse` drives the shared
 * reading loop with a TermBuildSink, which asks `get_term` for the variable of each literal and
 * folds finished clauses into a conjunction. The variable terms sit in the parser, not in the
 * sink, so a later `parse` finds them again.
 */
#include "frontend/dimacsparser.h"

#include <algorithm>

#include "terms/termmanager.h"

namespace tarn {

namespace dimacs {

namespace {
constexpr std::size_t BUFFER_SIZE = 1 << 16;
}

Input::Input(std::istream& in) : source(in.rdbuf()), buf(new char[BUFFER_SIZE]) {}

bool Input::refill() {
    // A blocked read interrupted by SIGINT ends early and looks like the end of the input:
    // check the flag before believing either.
    poll_interrupt();
    // The end is sticky: after one empty read the source is not asked again, however often `peek`
    // is called. A stream without a buffer reads as empty input.
    if (at_end || source == nullptr) {
        return false;
    }
    const std::streamsize n = source->sgetn(buf.get(), BUFFER_SIZE);
    poll_interrupt();
    if (n <= 0) {
        at_end = true;
        return false;
    }
    pos = 0;
    len = static_cast<std::size_t>(n);
    return true;
}

std::string describe_char(int c) {
    if (c > 0x20 && c < 0x7f) {
        return std::string(1, static_cast<char>(c));
    }
    static const char hex[] = "0123456789abcdef";
    // One hex digit per nibble: a byte 0x07 is shown as \x07.
    return std::string("\\x") + hex[(c >> 4) & 0xf] + hex[c & 0xf];
}

void Input::skip_line() {
    for (;;) {
        const int c = get();
        if (c == END || c == '\n') {
            return;
        }
    }
}

}  // namespace dimacs

namespace {
// Variables up to this number have a slot in the term table; larger ones go to a map, so a
// few huge numbers cost no huge table.
constexpr std::size_t TABLE_LIMIT = 1 << 22;
}  // namespace

DimacsParser::DimacsParser(TermManager* manager) : manager(manager) {}

DimacsParser::~DimacsParser() {}

const Term_* DimacsParser::parse(std::istream& input) {
    TermBuildSink sink(*this, manager);
    do_parse(input, sink);
    return sink.get_result();
}

const Term_* DimacsParser::get_term(int n) {
    const std::size_t i = static_cast<std::size_t>(n);
    const Term_** slot;
    if (i < TABLE_LIMIT) {
        if (i >= terms.size()) {
            // At least doubling keeps growth cheap when numbers rise one by one: with 100 slots, n
            // = 150 gives max(151, 200) = 200.
            terms.resize(std::max(i + 1, 2 * terms.size()), nullptr);
        }
        slot = &terms[i];
    } else {
        slot = &far_terms[n];
    }
    if (*slot == nullptr) {
        std::string name = "." + std::to_string(n);
        while (manager->get_signature()->get_symbol(name) != nullptr) {
            name += '_';
        }
        *slot = manager->make_constant(manager->make_symbol(name, manager->get_bool_type()));
    }
    return *slot;
}

void DimacsParser::TermBuildSink::add_literal(int var, bool negated) {
    const Term_* t = parser.get_term(var);
    lits.push_back(negated ? manager->make_not(t) : t);
}

void DimacsParser::TermBuildSink::end_clause() {
    // A clause without literals stays the false constant, so it still counts in the conjunction.
    const Term_* c = manager->make_false();
    for (const Term_* l : lits) {
        c = manager->make_or(c, l);
    }
    // Null means no clause so far, which lets `parse` tell an input without clauses from a
    // formula.
    result = result == nullptr ? c : manager->make_and(result, c);
}

std::pair<int, int> DimacsParser::parse_header(dimacs::Input& in) {
    in.skip_space();
    int n = -1;
    if (in.get() != 'c' || in.get() != 'n' || in.get() != 'f' || !in.read_int(n) || n < 0) {
        throw error("error parsing header");
    }
    int m = -1;
    int c = in.peek();
    // Only blanks within the line are stepped over here. `read_int` skips newlines too, so calling
    // it directly on "p cnf 3" followed by a line "1 -2 0" would take the literal 1 as the clause
    // count; this way the result is {3, -1}.
    while (c == ' ' || c == '\t' || c == '\r') {
        in.get();
        c = in.peek();
    }
    if (c >= '0' && c <= '9' && !in.read_int(m)) {
        m = -1;
    }
    in.skip_line();
    return {n, m};
}

}  // namespace tarn
