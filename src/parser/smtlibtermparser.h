// The SMT-LIB term builder: turns an operator or symbol name, an optional requested sort, a
// list of numeric indices and a list of already built arguments into one term of the
// `TermManager`. The SMT-LIB readers own one builder each and build every term bottom-up
// through `make_term`, one application at a time.
//
// The builder holds the name scopes of the language: let scopes (also the parameter scope of
// a function definition being read), the stack of quantifier variables, and the global
// defines (user definitions, named terms and the built-in constants it defines itself). The
// innermost binder of a name wins: a quantifier variable pushed after the innermost let
// binding of its name shadows that binding, and always shadows a define or a declared symbol.
// Fresh parameter variables released by closed parameter scopes are pooled for reuse, so
// consecutive definitions share them; expansion of a define is one simultaneous substitution.
//
// Nothing here walks a term or recurses on input depth. Every error of the builder itself is a
// `ParserInterface::error` with a plain message; the operator handlers' argument and index
// checks prefix theirs with "ERROR: ". Errors of the `TermManager` and of `QNumber` pass
// through unchanged. A failed operation leaves scopes, bindings and pools as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numbers/numbers.h"
#include "terms/termmanager.h"
#include "util/hashmap.h"

namespace tarn {

class Configuration;

class SmtLibTermParser {
  public:
    // One interpreted operator. A handler overrides the plain slot (used without indices) or
    // the indexed one; the other answers null, which the builder reports as an unknown name.
    class SymbolHandler {
      public:
        virtual ~SymbolHandler();
        // Application without indices; at least one argument.
        virtual Term_ const* operator()(TermManager* mgr, const std::string& name, Type const* sort,
                                        const std::vector<Term_ const*>& args);
        // Indexed application; at least one index, any number of arguments.
        virtual Term_ const* operator()(TermManager* mgr, const std::string& name, Type const* sort,
                                        const std::vector<QNumber>& indices,
                                        const std::vector<Term_ const*>& args);

        // "ERROR: <name> takes exactly|at least <n> arguments (<count> given)".
        void check_arity(const char* name, std::size_t n, const std::vector<Term_ const*>& args,
                         bool exact) const;
        // "ERROR: <name> takes exactly <n> index arguments (<count> given)".
        void check_idx_arity(const char* name, std::size_t n,
                             const std::vector<QNumber>& indices) const;
        // The index at position i when it is an integer fitting 32 bits, else "ERROR: <i>-th
        // index value of <name> must be a native integer (<value> given)".
        int check_idx_int(const char* name, const std::vector<QNumber>& indices,
                          std::size_t i) const;
        // check_idx_int, then refuses a value below `least` (0 or 1): "... must be a
        // non-negative integer" or "... must be a positive integer".
        int check_idx_min(const char* name, const std::vector<QNumber>& indices, std::size_t i,
                          int least) const;

        // The builder's configuration (may be null); only the mod handler reads it.
        Configuration* config = nullptr;
    };

    // Builds the operator table of SMT-LIB v1 (`smtlib1`) or v2 and defines the built-in
    // constants (v2: the rounding modes under long and short names, "pi"; v1: "bit0",
    // "bit1"). `config` may be null.
    SmtLibTermParser(TermManager* mgr, bool smtlib1, Configuration* config);
    ~SmtLibTermParser();
    SmtLibTermParser(const SmtLibTermParser&) = delete;
    SmtLibTermParser& operator=(const SmtLibTermParser&) = delete;

    // The term named `name` with the given indices and arguments; `sort` (may be null) is the
    // sort an `as` qualifier requested.
    Term_ const* make_term(const std::string& name, Type const* sort,
                           const std::vector<QNumber>& indices,
                           const std::vector<Term_ const*>& args);
    // A base-10 rational numeral ("only base-10 numbers implemented" otherwise).
    Term_ const* make_number_term(const std::string& text, int base);
    // A bit-vector literal of `width` bits from digits in base 2, 10 or 16.
    Term_ const* make_number_term(const std::string& digits, std::uint64_t width, int base);

    // Whether the name is an operator of the table.
    bool is_builtin(const std::string& name) const;
    // Whether no declaration or definition may take the name: an operator of the table or a
    // Boolean constant, whose meaning would be lost. The quantifier words are not among them:
    // quantifiers are read by keyword, never looked up by name.
    bool is_builtin_name(const std::string& name) const;

    // Let scopes. `param_scope` marks the parameter scope of a function definition: its names
    // may shadow declared symbols and defines, and closing it pools its fresh variables.
    void push_let_namespace(bool param_scope);
    void define_let_binding(const std::string& name, Term_ const* t, bool param_scope);
    void pop_let_namespace(bool param_scope);

    // Global defines: a constant, or a function with a (possibly empty) parameter list. A name
    // a declaration could not take (built-in, empty, starting with a backquote or a single
    // quote, spelled like a numeral) is refused with the declaration's message.
    void define_binding(const std::string& name, Term_ const* t);
    void define_binding(const std::string& name, const std::vector<Term_ const*>& params,
                        Term_ const* body);
    void undefine_binding(const std::string& name);
    // Marks the define of the name as declared Real: its body may be a term the manager keeps
    // as Int (a Real numeral with an integral value, a to_real).
    void set_declared_real(const std::string& name);
    // Whether the name is a define marked by set_declared_real (let bindings do not count).
    bool is_declared_real(const std::string& name) const;
    // Throws unless a term named now is closed: inside a function definition or a quantifier
    // the term must not contain a variable of those binders.
    void check_closed(const std::string& name, Term_ const* t) const;
    // The innermost let binding of the name, else its define, else null.
    Term_ const* get_binding(const std::string& name) const {
        return do_get_binding(name, nullptr);
    }
    // As get_binding; `params` (when given) receives the define's parameter list or null.
    Term_ const* do_get_binding(const std::string& name,
                                const std::vector<Term_ const*>** params) const;

    // The stack of quantifier variables.
    void push_bound_variable(const std::string& name, Term_ const* var);
    void pop_bound_variables(unsigned count);
    // The most recently pushed variable of that name, or null.
    Term_ const* get_bound_variable(const std::string& name) const;

    // A fresh variable of the sort, reusing a pooled one when one fits.
    Term_ const* make_fresh_variable(Type const* sort);
    Term_ const* make_named_variable(const std::string& name, Type const* sort) {
        return mgr->make_named_variable(name, sort);
    }

    // Appends the garbage-collection roots the builder holds (duplicates possible).
    void collect_terms_to_keep(std::vector<Term_ const*>& out) const;

    [[noreturn]] static void raise_error(const std::string& msg);

  private:
    struct LetBinding {
        Term_ const* term;
        std::size_t scope;        // number of scopes open when the binding was made
        std::size_t bound_depth;  // size of the bound-variable stack at that time
    };
    struct Define {
        Term_ const* term = nullptr;
        bool has_params = false;
        bool declared_real = false;
        std::vector<Term_ const*> params;
    };
    using NameMap = hsh::HashMap<std::string, SymbolHandler*>;

    void init_symbol_handlers(bool smtlib1);
    void add_handler(const char* name, SymbolHandler* h);
    void define_builtin(const char* name, Term_ const* t);
    void check_define_name(const std::string& name) const;
    // The live symbol of that name when it is one a script can name (a user symbol or an
    // enumeration value), else null.
    Symbol const* user_symbol(const std::string& name) const;
    // Index in bound_vars of the topmost entry named `name`, or -1.
    long find_bound_variable(const std::string& name) const;

    TermManager* mgr;
    Configuration* config;
    NameMap handlers;
    hsh::HashMap<std::string, std::vector<LetBinding>> let_bindings;
    std::vector<std::string> let_names;   // let-bound names in binding order
    std::vector<std::size_t> let_scopes;  // start of each open scope in let_names
    std::size_t param_scopes = 0;         // open parameter scopes among let_scopes
    hsh::HashMap<std::string, Define> defines;
    hsh::HashSet<Term_ const*> fresh_vars;
    std::vector<Term_ const*> fresh_pool;
    TermManager::TermMap subst_cache;
    std::string bv_digits;
    std::vector<std::pair<std::string, Term_ const*>> bound_vars;
};

}  // namespace tarn
