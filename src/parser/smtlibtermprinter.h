// The SMT-LIB printers. `SmtLibTermPrinter` writes symbols, sorts, numerals, identifiers,
// declarations and documents in SMT-LIB v1 or v2 syntax (one flag), and single terms in the
// compact form of solver responses (`print_atom`). `SmtLib1TermPrinter` is its v1 form;
// `SmtLib2TermPrinter` is the v2 printer of the system, which adds define-fun definitions
// (so quantified formulas print), per-term annotations and script-level operations.
//
// Everything printed in v2 reads back through the SMT-LIB v2 reader as the same term: every
// name goes through the identifier rule (reserved words, blanks, bars and the empty name are
// quoted; a name ending in a backslash has no readable form and raises TermPrinter::error).
// Output is linear in the DAG size and no operation recurses on term depth.
//
// Printers are per-task objects owning caches of symbol and sort texts; they must not outlive
// their term manager nor a garbage collection of it. The public entry points restore
// `single_term`, `newlines` and the trace state on every exit, so a printer stays usable
// after an error (the text written before the error stays on the stream).
//
// Entry points for callers:
//   print_atom (stream, term, share)   one term on one line, as in responses (values, models)
//   to_smtlib (Type const*)            the text of a sort
//   to_smtlib (Symbol const*)          the text of a symbol (declared, interpreted, numeral)
//   print_formula (stream, term)       a whole script/benchmark asserting one formula
//   print_term (stream, term, nl)      one term without frame (let-bound sub-terms)
//   SmtLib2TermPrinter::print_terms, apitracer_print_term: script export and call trace.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "numbers/numbers.h"
#include "parser/termprinter.h"
#include "terms/symboltag.h"

namespace tarn {

class SmtLibTermPrinter : public TermPrinter {
  public:
    SmtLibTermPrinter(bool smtlib1, TermManager* mgr, Configuration::Printer* config,
                      const std::string& logic, const std::string& status);
    ~SmtLibTermPrinter() override;

    // ---------------------------------------------------------------- names and texts

    // The text of a symbol (head of a term). Throws TermPrinter::error when the syntax has
    // none: "can't print interpreted symbol NAME in SMT-LIB format".
    std::string to_smtlib(Symbol const* s);
    // The text of a sort; throws TermPrinter::error for a sort the syntax cannot express.
    std::string to_smtlib(Type const* t);
    // The text of a rational; leaves |q| in q (pass a scratch copy).
    std::string to_smtlib(QNumber& q);
    // A name quoted or escaped for the syntax.
    std::string to_smtlib(const std::string& name);
    // "#b" and w binary digits; "#x" and w/4 hexadecimal digits (w a multiple of 4).
    static std::string to_smtlib_bin(const QNumber& v, std::uint64_t w);
    static std::string to_smtlib_hex(const QNumber& v, std::uint64_t w);
    // Whether the manager counts s as interpreted (numerals, enum values, operators).
    bool is_interpreted(Symbol const* s) const;

    // ---------------------------------------------------------------- declarations

    void print_type_declaration(std::ostream& out, Type const* t) override;
    void print_symbol_declaration(std::ostream& out, Symbol const* s) override;

    // ---------------------------------------------------------------- compact terms

    // One term on one line without newline. With share, sub-terms used several times are
    // bound by let in front (those depending on a bound variable inside its quantifier).
    void print_atom(std::ostream& out, Term_ const* t, bool share);

    // ---------------------------------------------------------------- document hooks

    void print_single_term(std::ostream& out, Term_ const* t, bool newlines) override;
    void get_define_label(Term_ const* t, std::string& label) override;
    void print_label_application(std::ostream& out, const std::string& label, Term_ const* t,
                                 const std::vector<Symbol const*>& free_vars) override;
    void print_term_and_children(std::ostream& out, Term_ const* t,
                                 const std::vector<std::string>& child_texts) override;
    void print_define_section_start(std::ostream& out) override;
    void print_define_start(std::ostream& out, const std::string& label, Term_ const* t) override;
    void print_define_end(std::ostream& out, Term_ const* t) override;
    void print_start(std::ostream& out) override;
    void print_end(std::ostream& out) override;
    void print_formula_term(std::ostream& out, const std::string& text, Term_ const* t) override;

  protected:
    // Sets single_term and newlines for a scope and puts both back on every exit.
    class SingleTermScope {
      public:
        SingleTermScope(SmtLibTermPrinter* p, bool newlines);
        ~SingleTermScope();
        SingleTermScope(const SingleTermScope&) = delete;
        SingleTermScope& operator=(const SingleTermScope&) = delete;

      private:
        SmtLibTermPrinter* p;
        bool single_term;
        bool newlines;
        bool in_atom;
    };

    // The prefix of definition labels.
    std::string label_prefix() const;
    // prefix + id with "_" appended while a declared symbol has the name (v2: quoted).
    std::string make_label(const std::string& head, Term_ const* t) const;
    // Whether child i (0-based) of an application of s is written as (to_real c).
    bool wraps_to_real(Symbol const* s, std::size_t i, Term_ const* child) const;
    // The v2 identifier rule; throws for a name ending in a backslash.
    static std::string quote_v2(const std::string& name, bool always_bars);

    bool smtlib1;
    std::string logic;
    std::string status;
    std::int32_t open_defines = 0;
    hsh::HashMap<Symbol const*, std::string> name_of_symbol;
    hsh::HashMap<std::uint32_t, std::string> name_of_tag;
    hsh::HashMap<Type const*, std::string> name_of_type;
    bool single_term = false;
    bool newlines = true;
    // Set during print_atom: definitions there are let scopes placed inside their binders.
    bool in_atom = false;

  private:
    std::string numeral_text(Symbol const* s, const QNumber& v);
    std::string bv_numeral_text(const QNumber& v, std::uint64_t w) const;
    std::string fp_numeral_text(const QNumber& v, std::uint64_t e, std::uint64_t m) const;
    // Step 9: indexed operators; "" when the syntax has no form.
    std::string indexed_text(Symbol const* s, SymbolTag::tag tag);
    void do_print_atom(Term_ const* t, std::ostream& out, TextTable& texts);
    // The terms of the DAG of r to bind by let, ascending id; `bound` receives the variables
    // that quantifiers of r bind.
    std::vector<Term_ const*> select_shared(Term_ const* r, hsh::HashSet<Symbol const*>& bound);
    // During print_atom: the shared terms that depend on each bound variable.
    hsh::HashMap<Symbol const*, std::vector<Term_ const*>> atom_dependents;
    // ... and, for each such term, its variables that quantifiers of the printed term bind.
    // A term is defined at a quantifier only once all of them are in scope: when the inner
    // quantifier is itself shared, its dependents wait for its definition.
    hsh::HashMap<Term_ const*, std::vector<Symbol const*>> atom_bound_vars;
    bool all_in_scope(Term_ const* u, const hsh::HashMap<Symbol const*, std::uint32_t>& scope);
};

class SmtLib1TermPrinter : public SmtLibTermPrinter {
  public:
    SmtLib1TermPrinter(TermManager* mgr, Configuration::Printer* config, const std::string& logic,
                       const std::string& status)
        : SmtLibTermPrinter(true, mgr, config, logic, status) {}
    ~SmtLib1TermPrinter() override;
};

class SmtLib2TermPrinter : public SmtLibTermPrinter {
  public:
    using Annotation = std::pair<std::string, std::string>;
    using AnnotationTable = hsh::HashMap<Term_ const*, std::vector<Annotation>>;

    // `annotations` (not owned, may be null) are printed as (! text :attr value).
    SmtLib2TermPrinter(TermManager* mgr, Configuration::Printer* config, const std::string& logic,
                       const std::string& status, bool use_defines,
                       AnnotationTable const* annotations);
    ~SmtLib2TermPrinter() override;

    // A script whose definitions name every term (with its annotations), ending in
    // (assert true).
    void print_terms(std::ostream& out, const std::vector<Term_ const*>& terms);
    // One assertion of the call trace; in definition mode sub-terms defined by earlier calls
    // are referred to by their labels. `annotation` is written as (! text annotation).
    void apitracer_print_term(std::ostream& out, Term_ const* t, const std::string& annotation);
    // "(x S) (y T)": the parameter list of a definition over these bound variables.
    void print_free_variable_list(std::ostream& out, Term_ const* t,
                                  const std::vector<Symbol const*>& vars);

    void print_single_term(std::ostream& out, Term_ const* t, bool newlines) override;
    void get_define_label(Term_ const* t, std::string& label) override;
    void print_label_application(std::ostream& out, const std::string& label, Term_ const* t,
                                 const std::vector<Symbol const*>& free_vars) override;
    void print_term_and_children(std::ostream& out, Term_ const* t,
                                 const std::vector<std::string>& child_texts) override;
    void print_define_section_start(std::ostream& out) override;
    void print_define_start(std::ostream& out, const std::string& label, Term_ const* t) override;
    void print_define_end(std::ostream& out, Term_ const* t) override;
    void print_end(std::ostream& out) override;
    void print_formula_term(std::ostream& out, const std::string& text, Term_ const* t) override;

  private:
    // define-fun lines instead of let scopes.
    bool definition_mode() const { return use_defines && (!single_term || api_trace_mode); }

    bool use_defines;
    bool api_trace_mode = false;
    std::string annotation;
    TextTable trace_texts;
    AnnotationTable const* annotation_table;
};

// Installs, as the text of outterm in log lines, print_atom with sharing of a default
// SMT-LIB v2 printer; a term it cannot print is logged in the internal form instead.
void install_smtlib_term_log_printer();

// The operator s as a script writes it, for messages; its internal name where SMT-LIB has none.
std::string smtlib_operator_text(TermManager* mgr, Symbol const* s);

}  // namespace tarn
