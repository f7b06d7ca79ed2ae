// The contract between the SMT-LIB v2 grammar and whatever acts on a script: for every
// command, and for every sort, term, variable and scope inside a command, the grammar calls
// one operation here and keeps only the pointers the make_ operations return (it never looks
// at them: null is passed on unchanged). Two classes implement it, the script reader
// `SmtLib2Parser` and the interactive interpreter.
//
// Rules an implementation relies on:
// - Names reach the callbacks with the bars of a quoted symbol removed; keywords keep their
//   colon. Texts of get-value, check-sat-assuming, check-allsat, get-interpolant and generic
//   commands are the grammar's and valid only during the call.
// - Any callback may throw; the exception leaves the parse call after the grammar has freed
//   what it held. `handle_error` is the grammar's only error report.
// - Scopes opened by a command whose parse fails stay open; a reader that goes on clears them.
// - One parse call reads one command and never a token past its closing parenthesis.
#pragma once

#include <cstdint>
#include <exception>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "numbers/numbers.h"
#include "parser/optattributes.h"
#include "terms/termfwd.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

class SmtLib2AbstractParser {
  public:
    // A sort template: a sort declared with an arity, or defined by define-sort. `body` is
    // written over the placeholders 1..num_params; instantiating replaces them.
    class ParametricType {
      public:
        using Map = hsh::HashMap<Type const*, Type const*>;

        ParametricType() = default;
        ParametricType(TermManager* mgr, Type const* body, std::uint64_t num_params)
            : mgr(mgr), body(body), num_params(num_params) {}

        // The body with every key of `map` replaced by its value. Iterative: the depth of
        // nested sorts never reaches the call stack.
        Type const* instantiate(const Map& map) const;

        // The placeholder sort of position i (from 1). Its name starts with "." so that
        // neither a user name nor a bit-vector width can ever be the same sort.
        static Type const* placeholder(TermManager* mgr, std::uint64_t i);

        TermManager* mgr = nullptr;
        Type const* body = nullptr;
        std::uint64_t num_params = 0;
    };

    // The parameters of one define-sort, as the grammar declares them (declare_sort(P, 0),
    // then make_sort(P)). A parameter must be a sort that its own declaration created: one
    // that names an existing sort (Int, Float32, a template, a declared sort) would be
    // withdrawn afterwards. Only the sorts created here are ever withdrawn. A reader clears
    // the record at the start of each command and calls `declared` from declare_sort(name, 0).
    class SortParams {
      public:
        void clear() { params.clear(); }
        // Declares the simple sort `name` in mgr (made if new) and records whether this call
        // made it. Returns the sort.
        Type const* declared(TermManager* mgr, const std::string& name);
        // "" when the last sorts.size() declarations created exactly these sorts, else
        // "duplicate sort parameter `X'" or "sort parameter `X' names an existing sort".
        std::string check(const std::vector<Type const*>& sorts) const;
        // Withdraws every sort this record created and forgets them.
        void release(TermManager* mgr);

      private:
        std::vector<std::pair<std::string, Type const*>> params;  // null: not created here
    };

    using Attributes = std::vector<std::pair<std::string, std::string>>;
    using Texts = std::vector<const char*>;
    using Terms = std::vector<Term_ const*>;
    using Sorts = std::vector<Type const*>;

    SmtLib2AbstractParser() { token_buffer[0] = 0; }
    virtual ~SmtLib2AbstractParser() = default;

    // Names starting with "." or "@" belong to the solver (internal constants and sorts are
    // found by such names); readers refuse them as declared names.
    static bool is_reserved_name(const std::string& name) {
        return !name.empty() && (name[0] == '.' || name[0] == '@');
    }

    virtual void set_logic(const std::string& logic) = 0;
    virtual void declare_sort(const std::string& name, unsigned long arity) = 0;
    virtual void declare_enum_sort(const std::string& name,
                                   const std::vector<std::string>& values) = 0;
    virtual void define_sort(const std::string& name, const Sorts& params, Type const* body) = 0;
    virtual void declare_function(const std::string& name, Type const* sort) = 0;
    virtual void define_function(const std::string& name, Type const* sort, Term_ const* body) = 0;
    virtual void define_function(const std::string& name, const Terms& params, Type const* sort,
                                 Term_ const* body) = 0;
    virtual void push(int levels) = 0;
    virtual void pop(int levels) = 0;
    // Called when an assert command starts, before its term is read.
    virtual void begin_assert() {}
    virtual void assert_formula(Term_ const* formula) = 0;
    virtual void check_sat() = 0;
    virtual void get_assertions() = 0;
    virtual void get_unsat_core() = 0;
    virtual void get_proof() = 0;
    virtual void set_option(const std::string& keyword, const std::string& value) = 0;
    virtual void set_option(const std::string& keyword, int value) = 0;
    virtual void set_option(const std::string& keyword, double value) = 0;
    virtual void get_info(const std::string& keyword) = 0;
    // The value as written: a quoted symbol with its bars, a string literal with its quotes.
    virtual void set_info(const std::string& keyword, const std::string& value) = 0;
    virtual void get_assignment() = 0;
    virtual void get_model() = 0;
    virtual void get_value(const Texts& terms) = 0;
    virtual void exit() = 0;
    virtual void get_interpolant(const Texts& groups) = 0;
    // The atoms as written, so that each model can name them as the caller wrote them.
    virtual void check_allsat(const Texts& atoms) = 0;
    // The assumptions as written (like get-value's terms): a reader that answers them reads the
    // terms itself and can name them as the caller wrote them.
    virtual void check_sat_assuming(const Texts& assumptions) = 0;
    virtual void get_unsat_assumptions() = 0;
    virtual void reset_assertions() = 0;
    virtual void generic_command(const std::string& name) = 0;
    virtual void generic_command(const std::string& name, const Texts& args) = 0;
    // Syntax errors ("syntax error, unexpected ...") and stack exhaustion ("memory
    // exhausted"). When it returns, the parse call fails.
    virtual void handle_error(const char* msg) = 0;
    // true: the parameter scope of define-fun; false: a let.
    virtual void push_let_namespace(bool define_fun) = 0;
    virtual void pop_let_namespace(bool define_fun) = 0;
    virtual void push_bound_variable(const std::string& name, Term_ const* var) = 0;
    // Never called by the grammar: the quantifier operations pop their own variables.
    virtual void pop_bound_variables(unsigned count) = 0;
    virtual Term_ const* make_term(const std::string& name, Type const* sort) = 0;
    virtual Term_ const* make_term(const std::string& name, Type const* sort,
                                   const std::vector<QNumber>& indices) = 0;
    virtual Term_ const* make_term(const std::string& name, Type const* sort,
                                   const Terms& args) = 0;
    virtual Term_ const* make_term(const std::string& name, Type const* sort,
                                   const std::vector<QNumber>& indices, const Terms& args) = 0;
    virtual Term_ const* make_number_term(const std::string& text) = 0;
    // "#b"/"#x" literals: the digits without the prefix, the width in bits, base 2 or 16.
    virtual Term_ const* make_number_term(const std::string& digits, unsigned long width,
                                          unsigned base) = 0;
    virtual Term_ const* make_fresh_variable(Type const* sort) = 0;
    virtual Term_ const* make_named_variable(const std::string& name, Type const* sort) = 0;
    // Must pop as many bound variables as `vars` holds.
    virtual Term_ const* make_forall_term(const Terms& vars, Term_ const* body) = 0;
    virtual Term_ const* make_exists_term(const Terms& vars, Term_ const* body) = 0;
    // The result is ignored: the annotated expression stands for `term`.
    virtual Term_ const* annotate_term(Term_ const* term, const Attributes& attrs) = 0;
    // The next `count` calls of define_let_binding bind the terms of one let, first binding
    // first.
    virtual void begin_let_bindings(std::size_t count) { (void)count; }
    virtual void define_let_binding(const std::string& name, Term_ const* value,
                                    bool define_fun) = 0;
    virtual Type const* make_sort(const std::string& name) = 0;
    virtual Type const* make_sort(const std::string& name,
                                  const std::vector<unsigned>& indices) = 0;
    virtual Type const* make_parametric_sort(const std::string& name, const Sorts& args) = 0;
    // The parameter sorts followed by the result sort.
    virtual Type const* make_function_sort(const Sorts& sorts) = 0;
    virtual void internal_set_parsed_terms(const Terms& terms) = 0;
    virtual void push_minimize(Term_ const* term, const opt::OptAttributes& attrs) = 0;
    virtual void push_maximize(Term_ const* term, const opt::OptAttributes& attrs) = 0;
    virtual void push_minmax(const Terms& terms, const opt::OptAttributes& attrs) = 0;
    virtual void push_maxmin(const Terms& terms, const opt::OptAttributes& attrs) = 0;
    virtual void assert_soft_formula(Term_ const* formula, const opt::OptAttributes& attrs) = 0;
    virtual void get_objectives() = 0;
    virtual void load_objective_model(const std::string& arg) = 0;

    // Byte 0: in use; bytes 1..256: one token text of at most 255 characters and its NUL.
    // A token text at &token_buffer[1] is this slot; any other text is a malloc'ed block.
    char token_buffer[257];
};

// What a scanner reads from, owned by whoever runs the parse loop (usually a local). The
// scanner also keeps the parenthesis depth of the command being read (zeroed by each parse
// call), which lets an interpreter skip the rest of a failed command.
struct ScannerExtra {
    ScannerExtra(std::istream* stream, char* token_slot) : stream(stream), token_slot(token_slot) {}

    std::istream* stream;
    char* token_slot;
    bool at_end = false;
    int depth = 0;

    // Scanner and grammar internals: the text of an open string or quoted symbol, and an
    // exception caught inside the generated code, rethrown by the parse entry after cleanup.
    std::string scratch;
    std::exception_ptr pending;
};

}  // namespace tarn
