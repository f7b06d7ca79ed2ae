// SmtLib1Parser: the reader of SMT-LIB v1 benchmarks. It runs the grammar of
// smtlib1grammar.yy over one benchmark and gives meaning to its reductions: the v1 sort table,
// declarations, the benchmark attributes, and terms, which the shared term builder makes in
// its v1 mode. `parse` returns the formula (or true) conjoined, nesting to the left, with the
// assumptions in input order.
//
// Errors are `ParserInterface::error`s whose text ends in " (line: N)"; the builder's errors
// are turned into such errors too, while the term manager's errors while declaring a symbol or
// building a sort pass unchanged. Each `parse` resets the formula, assumptions, logic, status
// and sort table; what it made in the term manager stays there.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "frontend/toplevelinterface.h"
#include "numbers/numbers.h"
#include "terms/termfwd.h"
#include "util/hashmap.h"

namespace tarn {

class SmtLibTermParser;
class TermManager;
class Type;

class SmtLib1Parser : public ParserInterface {
  public:
    explicit SmtLib1Parser(TermManager* mgr);
    ~SmtLib1Parser() override;
    SmtLib1Parser(const SmtLib1Parser&) = delete;
    SmtLib1Parser& operator=(const SmtLib1Parser&) = delete;

    const Term_* parse(std::istream& input) override;
    std::string get_logic() const override { return logic; }
    // 0 none or unknown, 1 unsat, 2 sat; the last :status counts.
    int get_status() const override { return status; }

    // ------------------------------------------------------------ called by the grammar

    void handle_logic(const std::string& name);
    void handle_status(const std::string& name);
    void handle_assumption(Term_ const* t);
    void handle_formula(Term_ const* t);
    void handle_extrasort(const std::string& name);
    void handle_declaration(const std::string& name, Type const* sort);
    void handle_attribute(const std::string&, const std::string&) {}
    [[noreturn]] void handle_error(const char* msg) { raise_error(msg); }

    Type const* make_bool_sort();
    Type const* make_sort(const std::string& name);
    // BitVec[w].
    Type const* make_sort(const std::string& name, unsigned long width);
    // Array[w1:w2]: bit-vector index and element.
    Type const* make_sort(const std::string& name, unsigned long w1, unsigned long w2);
    // One sort: itself; more: the function sort from all but the last to the last.
    Type const* make_sort(const std::vector<Type const*>& sorts);

    Term_ const* make_term(const std::string& name);
    Term_ const* make_term(const std::string& name, const std::vector<Term_ const*>& args);
    Term_ const* make_term(const std::string& name, const std::string& index,
                           const std::vector<Term_ const*>& args);
    Term_ const* make_term(const std::string& name, const std::string& index1,
                           const std::string& index2, const std::vector<Term_ const*>& args);
    // A decimal numeral (integer or with a fraction), read exactly.
    Term_ const* make_number_term(const std::string& text);
    // A bit-vector literal from digits in base 2, 10 or 16.
    Term_ const* make_number_term(const std::string& digits, unsigned long width, int base);

    void push_define_namespace();
    void pop_define_namespace();
    void define_symbol(const std::string& name, Term_ const* t);

    // Throws ParserInterface::error: the message, then " (line: N)" while a parse runs.
    [[noreturn]] void raise_error(const std::string& msg);

  private:
    void reset();
    Term_ const* build(const std::string& name, const std::vector<Term_ const*>& args);

    TermManager* mgr;
    SmtLibTermParser* term_parser;
    hsh::HashMap<std::string, Type const*> sorts;
    std::vector<Term_ const*> assumptions;
    Term_ const* formula = nullptr;
    std::string logic;
    int status = 0;
    std::vector<QNumber> indices;
    const std::vector<Term_ const*> no_args;
    // Let scopes opened by the parse under way and not closed yet.
    unsigned open_scopes = 0;
    void* scanner = nullptr;
};

}  // namespace tarn
