// The SMT-LIB v2 script reader: reads a whole script into terms of a caller's `TermManager`
// without solving anything. Declarations and definitions go into the term manager and the
// owned term builder, assertions are collected in order, `:named` terms and every "!"
// annotation are recorded; queries and options are ignored, and the stack, generic and
// optimization commands are refused. The first error ends the read; what was declared before
// it stays. Errors of this reader and of the grammar carry " (line: N)"; errors of the term
// builder and the term manager pass through unchanged.
//
// The predefined sort table (`init_builtin_sorts`) is shared with the interpreter.
#pragma once

#include <istream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "parser/parserinterface.h"
#include "parser/smtlib2abstractparser.h"
#include "util/hashmap.h"

namespace tarn {

class SmtLibTermParser;

class SmtLib2Parser : public SmtLib2AbstractParser, public ParserInterface {
  public:
    struct NamedTerm {
        std::string name;
        Term_ const* term;
    };
    using SortTable = hsh::HashMap<std::string, Type const*>;

    SmtLib2Parser(TermManager* mgr, bool record_named);
    ~SmtLib2Parser() override;
    SmtLib2Parser(const SmtLib2Parser&) = delete;
    SmtLib2Parser& operator=(const SmtLib2Parser&) = delete;

    // Fills the predefined sort names: Bool, Int, Real, RoundingMode, Float16..Float128.
    static void init_builtin_sorts(SortTable& table, TermManager* mgr);

    // Reads the whole input (up to "exit"); the asserted formulas in script order, or the terms
    // of an ".internal-parse-terms" command. Declarations and records of earlier reads stay.
    const std::vector<Term_ const*>& parse_list(std::istream& in);
    // The conjunction of parse_list, folded from true; a single term is returned as it is.
    Term_ const* parse(std::istream& in) override;
    // parse_list, then the `:named` terms in the order their names were given.
    const std::vector<NamedTerm>& parse_named(std::istream& in);
    std::string get_logic() const override { return logic; }
    // Always 0: set-info is not interpreted.
    int get_status() const override { return 0; }

    // The attributes given to a term with "!", in order, or null.
    const Attributes* get_annotations(Term_ const* t) const;
    // Every annotated term once, by increasing id.
    void get_annotated_terms(std::vector<Term_ const*>& out) const;

    // ------------------------------------------------------------- callbacks of the grammar
    void set_logic(const std::string& logic) override;
    void declare_sort(const std::string& name, unsigned long arity) override;
    void declare_enum_sort(const std::string& name,
                           const std::vector<std::string>& values) override;
    void define_sort(const std::string& name, const Sorts& params, Type const* body) override;
    void declare_function(const std::string& name, Type const* sort) override;
    void define_function(const std::string& name, Type const* sort, Term_ const* body) override;
    void define_function(const std::string& name, const Terms& params, Type const* sort,
                         Term_ const* body) override;
    void push(int) override { unsupported("push"); }
    void pop(int) override { unsupported("pop"); }
    void assert_formula(Term_ const* formula) override { parsed_terms.push_back(formula); }
    void check_sat() override {}
    void get_assertions() override {}
    void get_unsat_core() override {}
    void get_proof() override {}
    void set_option(const std::string&, const std::string&) override {}
    void set_option(const std::string&, int) override {}
    void set_option(const std::string&, double) override {}
    void get_info(const std::string&) override {}
    void set_info(const std::string&, const std::string&) override {}
    void get_assignment() override {}
    void get_model() override {}
    void get_value(const Texts&) override {}
    void exit() override { exit_seen = true; }
    void get_interpolant(const Texts&) override {}
    void check_allsat(const Texts&) override {}
    void check_sat_assuming(const Texts&) override {}
    void get_unsat_assumptions() override {}
    void reset_assertions() override {}
    void generic_command(const std::string& name) override { unsupported(name); }
    void generic_command(const std::string& name, const Texts&) override { unsupported(name); }
    void handle_error(const char* msg) override;
    void push_let_namespace(bool define_fun) override;
    void pop_let_namespace(bool define_fun) override;
    void push_bound_variable(const std::string& name, Term_ const* var) override;
    void pop_bound_variables(unsigned count) override;
    Term_ const* make_term(const std::string& name, Type const* sort) override;
    Term_ const* make_term(const std::string& name, Type const* sort,
                           const std::vector<QNumber>& indices) override;
    Term_ const* make_term(const std::string& name, Type const* sort, const Terms& args) override;
    Term_ const* make_term(const std::string& name, Type const* sort,
                           const std::vector<QNumber>& indices, const Terms& args) override;
    Term_ const* make_number_term(const std::string& text) override;
    Term_ const* make_number_term(const std::string& digits, unsigned long width,
                                  unsigned base) override;
    Term_ const* make_fresh_variable(Type const* sort) override;
    Term_ const* make_named_variable(const std::string& name, Type const* sort) override;
    Term_ const* make_forall_term(const Terms& vars, Term_ const* body) override;
    Term_ const* make_exists_term(const Terms& vars, Term_ const* body) override;
    Term_ const* annotate_term(Term_ const* term, const Attributes& attrs) override;
    void define_let_binding(const std::string& name, Term_ const* value,
                            bool define_fun) override;
    Type const* make_sort(const std::string& name) override;
    Type const* make_sort(const std::string& name, const std::vector<unsigned>& indices) override;
    Type const* make_parametric_sort(const std::string& name, const Sorts& args) override;
    Type const* make_function_sort(const Sorts& sorts) override;
    void internal_set_parsed_terms(const Terms& terms) override { parsed_terms = terms; }
    void push_minimize(Term_ const*, const opt::OptAttributes&) override {
        unsupported("minimize");
    }
    void push_maximize(Term_ const*, const opt::OptAttributes&) override {
        unsupported("maximize");
    }
    void push_minmax(const Terms&, const opt::OptAttributes&) override { unsupported("minmax"); }
    void push_maxmin(const Terms&, const opt::OptAttributes&) override { unsupported("maxmin"); }
    void assert_soft_formula(Term_ const*, const opt::OptAttributes&) override {
        unsupported("assert-soft");
    }
    void get_objectives() override { unsupported("get-objectives"); }
    void load_objective_model(const std::string&) override {
        unsupported("load-objective-model");
    }

  private:
    // Throws ParserInterface::error with the message and, during a read, " (line: N)".
    [[noreturn]] void raise(const std::string& msg) const;
    [[noreturn]] void unsupported(const std::string& command) const {
        raise("unsupported command: " + command);
    }
    // Names starting with "." or "@" never reach a declared symbol or sort.
    void check_not_reserved(const std::string& name) const;
    // Refuses reserved, built-in and defined names for a new function or enumeration value.
    void check_function_name(const std::string& name) const;
    Term_ const* make_quantifier_term(const char* quantifier, const Terms& vars,
                                      Term_ const* body);

    TermManager* mgr;
    SmtLibTermParser* term_parser;
    SortTable builtin_sorts;
    bool record_named;
    bool exit_seen = false;
    bool logic_allowed = true;
    std::string logic;
    std::vector<Term_ const*> parsed_terms;
    std::vector<NamedTerm> named_terms;
    hsh::HashMap<std::string, ParametricType> sort_templates;
    hsh::HashMap<Term_ const*, Attributes> annotations;
    std::vector<QNumber> index_scratch;
    std::vector<Term_ const*> arg_scratch;
    void* scanner = nullptr;
    // declare_sort(name, 0) calls of the current command.
    SortParams sort_params;
    // Scopes open in the term builder (let flags; bound variables), closed after a failed read
    // so that the next read starts clean.
    std::vector<bool> open_lets;
    unsigned open_bound = 0;
};

}  // namespace tarn
