// Reads S-expressions from a stream into cells of a `SexpManager`, shared (hash-consed) or
// plain, optionally remembering the line on which each list and symbol began. "(! e :k v)"
// reads as e carrying the annotation k -> v. Built like the SMT-LIB v2 reader: a reentrant
// scanner and a grammar that reads one S-expression per call; nothing recurses on depth.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "parser/sexp.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class SexpParser {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    SexpParser(SexpManager* manager, bool shared, bool track_lines);
    virtual ~SexpParser();
    SexpParser(const SexpParser&) = delete;
    SexpParser& operator=(const SexpParser&) = delete;

    // Reads the whole stream; the S-expressions in input order (those of an earlier call are
    // released first). Throws `error` on a syntax error or unrecognized text.
    std::vector<Sexp>& parse(std::istream& in);

    // The line recorded for the cell, or -1.
    int get_lineno(const Sexp& s) const;

    // Grammar hooks.
    void push_lineno();
    Sexp add_lineno(const Sexp& s);
    void pop_lineno() {
        if (track_lines && !line_stack.empty()) line_stack.pop_back();
    }
    [[noreturn]] void handle_error(const char* msg);
    Sexp make_symbol(const char* name);
    Sexp make_cons(const Sexp& car, const Sexp& cdr);
    SexpManager* get_manager() const { return manager; }

    SexpManager* manager;
    bool shared;
    bool track_lines;
    char token_buffer[257];
    std::vector<Sexp> results;

  private:
    hsh::HashMap<Sexp_*, int> line_of;
    std::vector<int> line_stack;
    void* scanner = nullptr;
};

namespace sexp {
// The one S-expression of the text, or a null handle when it holds none, more than one, or a
// syntax error.
Sexp from_string(SexpManager* manager, const char* text, bool share);
}  // namespace sexp

}  // namespace tarn
