/*
 * Runs a reentrant scanner and a generated grammar over a stream until the scanner reports its
 * end, and turns what they read into cells of one manager. `scanner` is set only while parse is
 * running, because the line hooks and handle_error read the current line through it. The vector
 * parse returns is the parser's own member, so the next call empties it. from_string does one such
 * run with line tracking off.
 */
#include "parser/sexpparser.h"

#include <sstream>

#include "parser/sexpgrammar.tab.h"

namespace tarn {

SexpParser::SexpParser(SexpManager* manager, bool shared, bool track_lines)
    : manager(manager), shared(shared), track_lines(track_lines) {
    token_buffer[0] = 0;
}

SexpParser::~SexpParser() = default;

std::vector<Sexp>& SexpParser::parse(std::istream& in) {
    results.clear();
    yyscan_t sc;
    if (tarn_sexp_parser_lex_init(&sc) != 0) throw std::bad_alloc();
    ScannerExtra extra(&in, token_buffer);
    tarn_sexp_parser_set_extra(&extra, sc);
    scanner = sc;
    try {
        while (!extra.at_end) tarn_sexp_parser_parse(sc, this);
    } catch (...) {
        // Cleared before the scanner is destroyed, so that no hook can reach a freed one.
        scanner = nullptr;
        // Lines pushed for unfinished expressions would otherwise still be on the stack in the
        // next parse.
        line_stack.clear();
        tarn_sexp_parser_lex_destroy(sc);
        throw;
    }
    scanner = nullptr;
    tarn_sexp_parser_lex_destroy(sc);
    return results;
}

int SexpParser::get_lineno(const Sexp& s) const {
    auto it = line_of.find(s.get());
    return it == line_of.end() ? -1 : it->second;
}

void SexpParser::push_lineno() {
    if (track_lines && scanner != nullptr) line_stack.push_back(tarn_sexp_parser_get_lineno(scanner));
}

Sexp SexpParser::add_lineno(const Sexp& s) {
    if (track_lines && !line_stack.empty()) {
        if (!shared) {
            line_of[s.get()] = line_stack.back();
        } else if (line_of.find(s.get()) == line_of.end()) {
            // A shared cell keeps the line of its first occurrence.
            line_of[s.get()] = line_stack.back();
        }
    }
    return s;
}

void SexpParser::handle_error(const char* msg) {
    if (!track_lines || scanner == nullptr) throw error(msg);
    throw error(std::string(msg) + " (line: " + std::to_string(tarn_sexp_parser_get_lineno(scanner)) +
                ")");
}

Sexp SexpParser::make_symbol(const char* name) {
    const std::uint64_t id = manager->make_symbol(name);
    return shared ? manager->sh_sym(id) : manager->sym(id);
}

Sexp SexpParser::make_cons(const Sexp& car, const Sexp& cdr) {
    return shared ? manager->sh_cons(car, cdr) : manager->cons(car, cdr);
}

namespace sexp {

Sexp from_string(SexpManager* manager, const char* text, bool share) {
    if (text == nullptr) throw Exception("null text for an S-expression");
    SexpParser reader(manager, share, false);
    std::istringstream in(text);
    try {
        std::vector<Sexp>& read = reader.parse(in);
        // The handle is returned by value because `read` belongs to the local reader and dies with
        // it. Only `error` is caught below; other exceptions reach the caller.
        if (read.size() == 1) return read[0];
    } catch (const SexpParser::error&) {
    }
    return Sexp();
}

}  // namespace sexp

}  // namespace tarn
