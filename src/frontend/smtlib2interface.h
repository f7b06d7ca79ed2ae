// SmtLib2Interface: the interactive SMT-LIB v2 interpreter, the default front end. It reads
// commands one at a time through the SMT-LIB v2 grammar, runs each on a lazily built solving
// context and prints exactly one response per command on its regular channel, flushed at once,
// so that a client can drive it over pipes.
//
// What must hold:
// - The first error of a command wins: later term callbacks of that command return null at
//   once, and the command prints that one error. A failed command is skipped up to its own
//   closing parenthesis (never further) with the one scanner of the run, so nothing read ahead
//   is lost and line numbers count from the start of the input.
// - Scopes a failed command left open in the term builder are closed before the next command.
// - The eight hooks below are always called virtually.
// - An interrupt (`InterruptedException`) is never caught here: it reaches the driver.
//
// Split by concern: smtlib2interface.cpp (command loop, responses, errors),
// smtlib2options.cpp (options, information, context construction), smtlib2decls.cpp (sorts,
// declarations, terms), smtlib2queries.cpp (checks and queries), smtlib2stack.cpp (assertion
// stack, reset, generic commands).
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frontend/toplevelinterface.h"
#include "parser/smtlib2abstractparser.h"
#include "terms/theorylit.h"
#include "util/hashmap.h"

namespace tarn {

class CmdLine;
class Configuration;
class Environment;
class GCnfUnsatCoreExtractor;
class SmtLibTermParser;
class SmtLib2TermPrinter;

class SmtLib2Interface : public ToplevelInterface, public SmtLib2AbstractParser {
  public:
    // What a collection must keep for this interpreter: the term builder's terms, the sorts
    // of the built-in names, templates and declared sorts, the declared symbols.
    void collect_to_keep(std::vector<Term_ const*>& terms, std::vector<Symbol const*>& symbols,
                         std::vector<Type const*>& sorts) const;
    // Thrown by `exit`; ends the command loop after the response is printed.
    class exiting {};

    enum ResponseKind {
        RESP_SUCCESS = 0,
        RESP_ERROR = 1,
        RESP_UNSUPPORTED = 2,
        RESP_CHECK = 3,
        RESP_INFO = 4,
        RESP_VALUES = 5,
        RESP_MODEL = 6,
        RESP_STRINGS = 7,
        RESP_TERM = 8,
        // Text written as it stands (echo, print-stats): `response_msg`.
        RESP_TEXT = 9
    };

    // `config` and `cmdline` are not owned and outlive the interpreter. Responses go to `out`
    // when given (not owned), else to a stream of its own on standard output.
    SmtLib2Interface(Configuration* config, CmdLine* cmdline, std::ostream* out = nullptr);
    ~SmtLib2Interface() override;
    SmtLib2Interface(const SmtLib2Interface&) = delete;
    SmtLib2Interface& operator=(const SmtLib2Interface&) = delete;

    // ---- ToplevelInterface ----
    bool solve(std::istream& input, bool model, std::uint64_t timeout_ms,
               std::uint64_t memlimit_mb) override;
    void print_stats(std::ostream& out, double cpu_seconds, std::uint64_t mem_bytes) override;
    void print_error(std::ostream& out, const char* message) override;

    // Runs every command of the stream.
    void main_loop(std::istream& input);

    // ---- the eight hooks ----
    virtual Environment* make_new_environment();
    virtual void push_backtrack_point(Environment* env);
    virtual void pop_backtrack_point(Environment* env);
    virtual TerminationTest* make_new_termination_test();
    virtual bool should_skip_term(Term_ const* t);
    virtual bool opt_handle_option(const std::string& keyword, const std::string& value);
    virtual void cmd_reset();
    virtual void init_env();

    // ---- callbacks of the grammar ----
    void set_logic(const std::string& logic) override;
    void declare_sort(const std::string& name, unsigned long arity) override;
    void declare_enum_sort(const std::string& name,
                           const std::vector<std::string>& values) override;
    void define_sort(const std::string& name, const Sorts& params, Type const* body) override;
    void declare_function(const std::string& name, Type const* sort) override;
    void define_function(const std::string& name, Type const* sort, Term_ const* body) override;
    void define_function(const std::string& name, const Terms& params, Type const* sort,
                         Term_ const* body) override;
    void push(int levels) override;
    void pop(int levels) override;
    void begin_assert() override { asserting = true; }
    void assert_formula(Term_ const* formula) override;
    void check_sat() override;
    void get_assertions() override;
    void get_unsat_core() override;
    void get_proof() override;
    void set_option(const std::string& keyword, const std::string& value) override;
    void set_option(const std::string& keyword, int value) override;
    void set_option(const std::string& keyword, double value) override;
    void get_info(const std::string& keyword) override;
    void set_info(const std::string& keyword, const std::string& value) override;
    void get_assignment() override;
    void get_model() override;
    void get_value(const Texts& terms) override;
    void exit() override;
    void get_interpolant(const Texts& groups) override;
    // Run after each interpolant with the A groups' names and the interpolant; a debugging
    // hook that checks nothing.
    void debug_check_interpolant(const Texts& groups, Term_ const* interpolant) const;
    // check-allsat reads its texts into terms and comes here; each model names the atoms as
    // they were written when the texts came with the call.
    void check_allsat(const Texts& atoms) override;
    virtual void check_allsat(const Terms& atoms);
    void check_sat_assuming(const Texts& assumptions) override;
    // The check under the assumption terms; check-sat-assuming reads its texts into terms and
    // comes here, and get-unsat-assumptions then answers the texts.
    virtual void check_sat_assumptions(const Terms& assumptions);
    void get_unsat_assumptions() override;
    void reset_assertions() override;
    void generic_command(const std::string& name) override;
    void generic_command(const std::string& name, const Texts& args) override;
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
    void internal_set_parsed_terms(const Terms& terms) override;
    void begin_let_bindings(std::size_t count) override;
    void push_minimize(Term_ const* term, const opt::OptAttributes& attrs) override;
    void push_maximize(Term_ const* term, const opt::OptAttributes& attrs) override;
    void push_minmax(const Terms& terms, const opt::OptAttributes& attrs) override;
    void push_maxmin(const Terms& terms, const opt::OptAttributes& attrs) override;
    void assert_soft_formula(Term_ const* formula, const opt::OptAttributes& attrs) override;
    void get_objectives() override;
    void load_objective_model(const std::string& arg) override;

  protected:
    // ---- responses and errors ----
    void print_response();
    // The model after a sat answer of a check, with the driver's model request.
    void print_model_block(std::ostream& o);
    void reset_response();
    // The exception's message; a ParserInterface::error gets " (line: N)" while a scanner runs.
    std::string get_error_msg(const std::exception& e) const;
    // Rethrows the message as a ParserInterface::error (the line suffix is added when it is
    // reported).
    [[noreturn]] void raise(const std::string& msg) const;
    // Make the pending response an error unless an error is already pending (the first
    // error of a command wins).
    void capture(const std::exception& e);
    Term_ const* make_quantifier(bool forall, const Terms& vars, Term_ const* body);
    void set_error(const std::string& msg);
    bool error_pending() const { return response_kind == RESP_ERROR; }
    bool non_success_pending() const { return response_kind != RESP_SUCCESS; }
    // A printer for one response over the context's term manager and printer settings.
    SmtLib2TermPrinter* make_printer() const;

    // ---- options ----
    std::string update_config();
    // Which of :produce-unsat-cores and :produce-interpolants turned proofs on, and the proof
    // and top-level propagation settings from before.
    struct ProofOptions {
        bool cores = false;
        bool interpolants = false;
        bool saved_proofs = false;
        bool saved_toplevel = true;
    };
    // Makes `next` the configuration (true), or answers why no context could run with it.
    bool set_config_checked(const Configuration& next);
    // Makes `next` the configuration with the proof settings `want` asks for.
    void set_proof_options(Configuration& next, const ProofOptions& want);
    // :dump-assertion-stack: the asserted formulas as a script in the file.
    void dump_assertion_stack(const std::string& file);
    void set_channel(std::ostream*& channel, bool& owned, const std::string& keyword,
                     const std::string& value, bool regular);
    void record_decl(const std::string& name);
    void record_sort(const std::string& name);
    // Refuses names that belong to the solver.
    void check_not_reserved(const std::string& name) const;
    // Refuses reserved, built-in and defined names for a new function or enumeration value.
    void check_function_name(const std::string& name) const;
    // Refuses reserved names and the names of predefined sorts and sort constructors.
    void check_sort_name(const std::string& name) const;
    // A symbol read as a value, without the bars of a quoted symbol.
    static std::string symbol_text(const std::string& text);

    // ---- checks ----
    // Runs one check with the termination test installed: the answer (1, 0, -1), or -1 after a
    // fired limit (`:reason-unknown` then set). Other errors leave.
    template <class F>
    int run_check(F&& check);
    // With a theory solver switched off, the engine's `sat` stands only once its model is
    // built and checked: false (the model refused) turns the answer into `unknown`.
    bool confirm_switched_off_model();
    // The context's value of a term in the last model.
    Term_ const* model_value(Term_ const* t);

    // ---- assertion stack ----
    // Removes the names recorded since the last marker (or all of them, when `all`).
    void remove_decl_names(bool all, bool only_after_first_marker);
    void remove_sort_names(bool all, bool only_after_first_marker);
    void remove_decl_name(const std::string& name);
    void remove_sort_name(const std::string& name);
    // The context's symbol that a recorded name declares; null for a definition or a :named
    // name, whatever symbol of the term manager shares its spelling.
    Symbol const* declared_symbol(const std::string& name) const;
    void do_gc();
    void cmd_gc();
    void cmd_print_stats();

    // ---- recovery of a failed command ----
    // Reads tokens until the parenthesis that closes the current command.
    void skip_command(void* sc, ScannerExtra& extra);
    // Closes the scopes and frees the sort parameters a failed command left behind.
    void clean_failed_command();
    // A command stopped by a limit or by exhausted memory: `why` is the termination message,
    // `error` the command's error when it is no assert.
    void stopped_command(const std::string& why, const std::string& error);
    void install_command_test();
    void withdraw_command_names();

    Configuration* config;
    CmdLine* cmdline;
    Environment* env = nullptr;
    SmtLibTermParser* term_parser = nullptr;
    std::ostream* out = nullptr;
    std::ostream* diag_out = nullptr;
    bool owns_out = false;
    // Where the regular channel falls back when a file cannot be opened: the stream given at
    // construction, else standard output.
    std::ostream* base_out = nullptr;
    bool owns_diag = false;
    GCnfUnsatCoreExtractor* core_extractor = nullptr;
    hsh::HashMap<std::string, Type const*> builtin_sorts;
    hsh::HashMap<std::string, ParametricType> sort_templates;
    int response_kind = RESP_SUCCESS;
    int verbosity = 0;
    bool print_success = false;
    bool print_model = false;
    bool global_decls = false;
    std::uint64_t timeout_ms = 0;
    std::uint64_t memlimit_mb = 0;
    // The limits of the command being run (its clock restarts at every command), polled by
    // long term builds through the term manager; null where the limits cannot be tested.
    TimeMemLimitTest* command_test = nullptr;
    // The command being run is an assert.
    bool asserting = false;
    // A check or a command was stopped by the memory limit since the last collection: the
    // next pop collects, so that what the popped levels held is given back.
    bool memory_stop = false;
    int gc_period = 0;
    int pops_since_gc = 0;
    std::string response_msg;
    std::vector<std::pair<std::string, std::string>> info_pairs;
    std::vector<std::pair<std::string, Term_ const*>> value_list;
    // The sort of each value_list entry's term where known (else null): an Int value of a Real
    // term is written (to_real v).
    std::vector<Type const*> value_sorts;
    // A constant's value, or a function's points (arguments, value), oldest first.
    struct ModelEntry {
        Symbol const* symbol;
        Term_ const* value;
        std::vector<std::pair<std::vector<Term_ const*>, Term_ const*>> points;
    };
    std::vector<ModelEntry> model_entries;
    // The :named names of the current command, and those of the live assertions per assertion
    // level: a core names only assertions still on the stack.
    std::vector<std::string> command_names;
    std::vector<std::vector<std::pair<std::string, Term_ const*>>> asserted_names{1};
    // The declared symbols in scope not in `listed` (which takes them in), with their values.
    std::vector<ModelEntry> unlisted_symbols(hsh::HashSet<Symbol const*>& listed);
    std::vector<Term_ const*> parsed_terms;
    bool internal_parse_allowed = false;
    // Reads texts as terms into parsed_terms (get-value, check-sat-assuming); false with the
    // error pending when they do not read.
    bool read_terms(const Texts& terms, const char* command);
    // Numerals carry no sort of their own, so a Real term that folds to one (a read of a
    // constant array, an ite of decimals, a define of sort Real) is built as an Int term. The
    // builder keeps, for each complete term of the command not yet taken by the term around it,
    // whether it was written with sort Real (innermost last), and the same for the let names,
    // parameters and quantifier variables in scope.
    std::vector<bool> written_real;
    std::vector<std::pair<std::string, bool>> written_real_names;
    std::vector<std::size_t> written_real_marks;
    // The flags of the let being bound, first binding first, and the next one to take.
    std::vector<bool> let_real;
    std::size_t let_real_next = 0;
    // One flag per term of the last .internal-parse-terms, as written_real gave them.
    std::vector<bool> parsed_real;
    void clear_written_real();
    // Takes the flags of `count` complete terms off written_real: whether any was Real.
    bool take_written_real(std::size_t count);
    // Whether the application of `name` (no arguments: the name itself) that built `t` was
    // written with sort Real; `args_real` says whether an argument was.
    bool is_written_real(const std::string& name, Type const* sort, const Terms& args,
                         bool args_real, Term_ const* t) const;
    // The texts of the check-sat-assuming being run, and each literal of the last one with the
    // text it was written as.
    std::vector<std::string> assumption_texts;
    std::vector<std::pair<TheoryLit, std::string>> assumption_names;
    // Set while a check-sat-assuming runs and left set when it is refused: the unsat
    // assumptions of an earlier check answer nothing the client asked since.
    bool assuming_refused = false;
    // The assumptions of the last check that were the constant false, as written: they alone
    // made it unsat.
    std::vector<std::string> false_assumptions;
    ProofOptions proof_options;
    // The texts of the check-allsat being run.
    std::vector<std::string> allsat_texts;
    std::vector<std::string> string_list;
    Term_ const* response_term = nullptr;
    int last_result = -1;
    int expected_status = -1;
    double last_stats_time = 0;
    bool logic_allowed = true;
    // pi is a name of its own only in the logics with transcendental functions (and ALL, or no
    // set-logic); elsewhere a script may declare it.
    bool builtin_pi = true;
    bool config_applied = false;
    bool model_available = false;
    // The last check's model was built and refused (`confirm_switched_off_model`).
    bool model_refused = false;
    // :produce-models as the context was built with it. With :produce-assignments the context
    // keeps full models anyway: a Boolean-only model knows the atoms' values only, not those of
    // the named formulas.
    bool models_on = false;
    std::vector<std::string> decl_names;
    std::vector<std::string> sort_names;
    hsh::HashMap<std::string, std::string> info_table;
    hsh::HashSet<std::string> named_terms;
    hsh::HashMap<std::string, int> itp_groups;
    std::vector<QNumber> index_scratch;
    std::vector<Term_ const*> arg_scratch;
    std::ostringstream scratch_stream;
    void* scanner = nullptr;

    // Scopes opened in the term builder by the current command (true: a define-fun parameter
    // scope) and the quantifier variables it pushed, closed again after a failed command.
    std::vector<bool> open_scopes;
    unsigned open_bound_vars = 0;
    // Sorts declared with arity 0 during the current command (define-sort parameters), with
    // whether the name went to sort_names.
    struct SortParam {
        std::string name;
        Type const* sort;
        bool recorded;
    };
    std::vector<SortParam> cmd_sort_params;
    // Log sections enabled by :log-sections, disabled again by the next one.
    std::vector<std::string> log_sections;

    class AllSatHook;
};

}  // namespace tarn
