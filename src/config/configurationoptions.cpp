// The declared configuration options: one table gives, per option, its key, type, help text,
// record field, accepted range and forced settings. Declaration (initialize_options), copying
// into a record (update_config) and writing a record back (dump) all read it, each in its own
// fixed order.
#include <cassert>
#include <charconv>
#include <climits>
#include <sstream>

#include "config/configurationsetter.h"
#include "util/hashmap.h"
#include "util/strutils.h"

namespace tarn {

namespace {

// Rows in the option table. Adding an option touches four places: this count, a numbered row in
// build_table, one entry in update_order (a static_assert refuses a missing or repeated number),
// and either a dump_order entry or a change to the count of options left out of the dump. Numbers
// are positions, so a row inserted in the middle shifts the numbers of the later rows and
// update_order must follow.
constexpr int option_count = 143;

using BoolField = bool* (*)(Configuration&);
using IntField = int* (*)(Configuration&);
using DoubleField = double* (*)(Configuration&);
using StringField = std::string* (*)(Configuration&);
using ListField = std::vector<std::string>* (*)(Configuration&);

// The record field an option sets; exactly one accessor is non-null.
struct FieldRef {
    // The constructors are implicit so that a row can pass FIELD(...) directly. The accessor's
    // return type picks the overload: &c.verbosity is an int*, so the pointer lands in `i`. A
    // field of another type, such as a float, matches no overload and fails to compile.
    FieldRef(BoolField f) : b(f) {}
    FieldRef(IntField f) : i(f) {}
    FieldRef(DoubleField f) : d(f) {}
    FieldRef(StringField f) : s(f) {}
    FieldRef(ListField f) : l(f) {}

    // Each constructor initializes one of these pointers and the others keep the null given here.
    // apply_option and dump choose the pointer to call from the option's type, except that for
    // OPT_STR they test `l` to tell a list from a plain string.
    BoolField b = nullptr;
    IntField i = nullptr;
    DoubleField d = nullptr;
    StringField s = nullptr;
    ListField l = nullptr;
};

// The unary plus turns the captureless lambda into a plain function pointer. Without it the
// conversion to FieldRef would take two user-defined steps, lambda to pointer and pointer to
// FieldRef, and C++ allows one in an implicit conversion. The accessor returns an address inside
// the record it is given, so the same table row serves the caller's record and a working copy
// alike.
#define FIELD(path) +[](Configuration& c) { return &c.path; }

// One row of the table. It is an aggregate: TableBuilder::add fills the first six members in this
// order, and the remaining ones start from their defaults until a chained call changes them.
// Reordering the first six members therefore means changing the initializer in add as well.
struct OptionSpec {
    int number;  // declaration position, 1..143
    // Points at the title passed to TableBuilder::group and is not copied. initialize_options
    // compares these pointers, not the texts, to see where a new group starts.
    const char* group;
    std::string key;
    OptionType type;
    std::string help;
    // Must agree with `type`: OPT_BOOL needs the bool accessor, OPT_UINT the int one, OPT_FLOAT
    // the double one, and OPT_STR either the string or the list one. add asserts this.
    FieldRef field;
    // OPT_UINT: accepted values. Unsigned options without a narrower range must still fit the
    // int field without turning negative.
    int lo = 0;
    // With lo at 0 or above, an unsigned value too large for int is refused as well. A written
    // 3000000000 that reaches apply_option as the int -1294967296 is below lo, and casting it back
    // to unsigned gives 3000000000 again for the error message.
    int hi = INT_MAX;
    // OPT_FLOAT: values above 1.0 are refused.
    bool at_most_one = false;
    // Settings this option forces once its own field is stored.
    void (*forced)(Configuration&) = nullptr;
    // Dumped through the unsigned overload instead of the int one.
    bool dump_unsigned = false;
};

// Appends rows to a vector it borrows. add returns the builder, and the chained calls range,
// at_most_one, forces and dump_unsigned each modify the last row, so they must directly follow the
// add they belong to. Calling one before the first add would use back() on an empty vector.
class TableBuilder {
  public:
    // Keeps a reference, so the vector must outlive the builder. In build_table both are locals
    // and the vector is declared first.
    explicit TableBuilder(std::vector<OptionSpec>& specs) : specs(specs) {}

    // Applies to the rows added afterwards until the next call. Only the pointer is kept, so the
    // title must live as long as the table; build_table passes string literals.
    void group(const char* title) { cur_group = title; }

    TableBuilder& add(int number, const std::string& key, OptionType type, const std::string& help,
                      FieldRef field) {
        // update_config and update_option find a row as specs[number - 1], so the numbers must run
        // 1, 2, 3 and so on without gaps. The first row is added while size() is 0 and must carry
        // number 1.
        assert(number == static_cast<int>(specs.size()) + 1);
        // The type alone decides which accessor is called later. A row whose type and field
        // disagree would make apply_option or dump call a null function pointer, so the mismatch
        // is caught here, while the table is being built.
        assert((type == OPT_BOOL && field.b) || (type == OPT_UINT && field.i) ||
               (type == OPT_FLOAT && field.d) || (type == OPT_STR && (field.s || field.l)));
        // The range, the float limit, the forced hook and the dump flag are not listed, so they
        // take their defaults: 0 to INT_MAX, no limit, no hook, and the int overload.
        specs.push_back(OptionSpec{number, cur_group, key, type, help, field});
        return *this;
    }
    // Both bounds are inclusive, as apply_option refuses v < lo and v > hi. range(0, 3) accepts 0,
    // 1, 2 and 3. Only the OPT_UINT branch reads them, so a range on a row of another type has no
    // effect.
    TableBuilder& range(int lo, int hi) {
        specs.back().lo = lo;
        specs.back().hi = hi;
        return *this;
    }
    // Read only by the OPT_FLOAT branch of apply_option. The value 1.0 itself is accepted.
    TableBuilder& at_most_one() {
        specs.back().at_most_one = true;
        return *this;
    }
    // The hook receives the whole record, because the settings it forces lie outside the option's
    // own field. It must read its condition from the record: update_option also runs it for
    // options that were not the one being changed.
    TableBuilder& forces(void (*f)(Configuration&)) {
        specs.back().forced = f;
        return *this;
    }
    // Changes only which overload of the entry printer dump calls. For values from 0 to INT_MAX,
    // ConfigFileEntryPrinter writes the same text either way; another printer may treat the two
    // overloads differently.
    TableBuilder& dump_unsigned() {
        specs.back().dump_unsigned = true;
        return *this;
    }

  private:
    std::vector<OptionSpec>& specs;
    const char* cur_group = "";
};

// Builds the help of an inner engine's option by pointing at the main engine's option. With
// "dpll.ghost_filtering" and "FP" the text is: "dpll.ghost_filtering" option for the inner DPLL
// solver used by FP.
std::string inner_help(const std::string& main_key, const char* engine) {
    return "\"" + main_key + "\" option for the inner DPLL solver used by " + engine + ".";
}

// Interpolation needs proofs, and toplevel propagation is turned off with it. The hook works in
// one direction: with interpolation off it changes nothing, so explicit values of the two settings
// stand. It may run repeatedly on the same record with the same result.
void force_by_interpolation(Configuration& c) {
    if (c.interpolation) {
        c.proof_generation = true;
        c.preprocessor.toplevel_propagation = false;
    }
}

// Touches toplevel propagation only. Unlike interpolation, this option leaves proof_generation as
// it is.
void force_by_bool_model_generation(Configuration& c) {
    if (c.bool_model_generation) {
        c.preprocessor.toplevel_propagation = false;
    }
}

// Any mode but 0 turns toplevel propagation off; modes 1 and 2 then add one setting each. Mode 3
// adds nothing more, which is why Configuration::unsupported_combination can suggest it as a way
// to get cores together with SAT-level preprocessing.
void force_by_unsat_core_generation(Configuration& c) {
    if (c.unsat_core_generation != 0) {
        c.preprocessor.toplevel_propagation = false;
    }
    // The two branches differ in how firm they are. proof_generation is copied before this option,
    // so mode 1 overrides an explicit false. dpll.store_tlemmas is copied after it, so an explicit
    // false replaces the true set by mode 2.
    if (c.unsat_core_generation == 1) {
        c.proof_generation = true;
    } else if (c.unsat_core_generation == 2) {
        c.dpll.store_tlemmas = true;
    }
}

// The eleven options of an inner SAT engine; PATH is the engine's place in the record.
#define INNER_ENGINE_OPTIONS(FIRST, PREFIX, PATH, ENGINE)                                          \
    t.add(FIRST, PREFIX "restart_strategy", OPT_UINT, inner_help("dpll.restart_strategy", ENGINE), \
          FIELD(PATH.restart_strategy))                                                            \
        .range(0, 3);                                                                              \
    t.add(FIRST + 1, PREFIX "restart_initial", OPT_UINT,                                           \
          inner_help("dpll.restart_initial", ENGINE), FIELD(PATH.restart_initial));                \
    t.add(FIRST + 2, PREFIX "restart_geometric_factor", OPT_FLOAT,                                 \
          inner_help("dpll.restart_geometric_factor", ENGINE),                                     \
          FIELD(PATH.restart_geometric_factor));                                                   \
    t.add(FIRST + 3, PREFIX "branching_random_frequency", OPT_FLOAT,                               \
          inner_help("dpll.branching_random_frequency", ENGINE),                                   \
          FIELD(PATH.branching_random_frequency))                                                  \
        .at_most_one();                                                                            \
    t.add(FIRST + 4, PREFIX "branching_initial_phase", OPT_UINT,                                   \
          inner_help("dpll.branching_initial_phase", ENGINE), FIELD(PATH.branching_initial_phase)) \
        .range(0, 2);                                                                              \
    t.add(FIRST + 5, PREFIX "branching_cache_phase", OPT_UINT,                                     \
          inner_help("dpll.branching_cache_phase", ENGINE), FIELD(PATH.branching_cache_phase))     \
        .range(0, 2);                                                                              \
    t.add(FIRST + 6, PREFIX "branching_random_invalidate_phase_cache", OPT_BOOL,                   \
          inner_help("dpll.branching_random_invalidate_phase_cache", ENGINE),                      \
          FIELD(PATH.branching_random_invalidate_phase_cache));                                    \
    t.add(FIRST + 7, PREFIX "branching_random_ignore_polarity", OPT_BOOL,                          \
          inner_help("dpll.branching_random_ignore_polarity", ENGINE),                             \
          FIELD(PATH.branching_random_ignore_polarity));                                           \
    t.add(FIRST + 8, PREFIX "ghost_filtering", OPT_BOOL,                                           \
          inner_help("dpll.ghost_filtering", ENGINE), FIELD(PATH.ghost_filtering));                \
    t.add(FIRST + 9, PREFIX "glucose_var_activity", OPT_BOOL,                                      \
          inner_help("dpll.glucose_var_activity", ENGINE), FIELD(PATH.glucose_var_activity));      \
    t.add(FIRST + 10, PREFIX "glucose_learnt_minimization", OPT_BOOL,                              \
          inner_help("dpll.glucose_learnt_minimization", ENGINE),                                  \
          FIELD(PATH.glucose_learnt_minimization))

// Builds the rows in help order, which is the order in which initialize_options declares them. The
// order of copying and the order of dumping are kept apart in update_order and dump_order, so
// moving a row here changes the help output but not which setting wins.
std::vector<OptionSpec> build_table() {
    std::vector<OptionSpec> specs;
    TableBuilder t(specs);

    t.group("General options:");
    t.add(1, "verbosity", OPT_UINT, "Set the verbosity level of the log output.", FIELD(verbosity))
        .dump_unsigned();
    // Can end up true although it was given as false: interpolation and unsat core mode 1 both
    // switch it on after this value has been copied.
    t.add(2, "proof_generation", OPT_BOOL, "Enable proof generation.", FIELD(proof_generation));
    t.add(3, "interpolation", OPT_BOOL, "Enable interpolation.", FIELD(interpolation))
        .forces(force_by_interpolation);
    t.add(4, "model_generation", OPT_BOOL, "Enable model generation.", FIELD(model_generation));
    t.add(5, "bool_model_generation", OPT_BOOL,
          "Enable a restricted form of model generation, that assigns values only to the atoms "
          "seen by the SAT engine.",
          FIELD(bool_model_generation))
        .forces(force_by_bool_model_generation);
    // The upper bound matters to the hook too. Its first test treats any nonzero value as core
    // generation being on, so an unknown mode would turn toplevel propagation off without
    // selecting an algorithm. The range check runs before the value is stored and before the hook.
    t.add(6, "unsat_core_generation", OPT_UINT,
          "Enable unsat core generation. Possible values are:\n"
          "- 0 : turn off unsat core generation\n"
          "- 1 : use proof-based unsat core generation\n"
          "- 2 : use lemma-lifting algorithm\n"
          "- 3 : use assumptions-based algorithm.",
          FIELD(unsat_core_generation))
        .range(0, 3)
        .forces(force_by_unsat_core_generation);
    t.add(7, "shallow_incrementality", OPT_BOOL, "Enable shallow incrementality.",
          FIELD(shallow_incrementality));
    // The lower bound of 1 is what enforces the rule in the help text: a seed of 0 is below lo and
    // is reported as an invalid value.
    t.add(8, "random_seed", OPT_UINT,
          "Seed for the pseudo-random number generators (0 is not allowed).", FIELD(random_seed))
        .range(1, INT_MAX);
    t.add(9, "allow_bool_function_args", OPT_BOOL,
          "Allow terms with Boolean arguments. Warning: such terms are not supported by the "
          "solver.",
          FIELD(allow_bool_function_args));

    t.group("Debug options:");
    // Modes 1 and 3 both give SMT-LIB v2 scripts and differ in how declarations are scoped. Mode 1
    // writes each sub-term once as a named definition, while mode 3 prints terms in full and
    // declares symbols again after a pop has removed them.
    t.add(10, "debug.api_call_trace", OPT_UINT,
          "Enable API call tracing facility. Possible values are:\n"
          "- 0 : turn off tracing\n"
          "- 1 : trace as an SMT-LIB v2 script (with global declarations)\n"
          "- 2 : trace as a C source file\n"
          "- 3 : trace as an SMT-LIB v2 script (with scoped declarations)",
          FIELD(debug.api_call_trace))
        .range(0, 3);
    t.add(11, "debug.api_call_trace_filename", OPT_STR,
          "Name of the file to which the API call trace is written (standard output if not "
          "given). The file is created or overwritten.",
          FIELD(debug.api_call_trace_filename));
    t.add(12, "debug.api_call_trace_dump_config", OPT_BOOL,
          "If true, include the current configuration settings in the API call trace.",
          FIELD(debug.api_call_trace_dump_config));
    t.add(13, "debug.dump_theory_lemmas", OPT_BOOL,
          "If true, dump every theory lemma in SMT-LIB v2 format to a file in the current "
          "directory.",
          FIELD(debug.dump_theory_lemmas));
    // The one row with a list field. On the way in, split_log_sections turns the text into names,
    // and on the way out join_log_sections rebuilds the text; both treat "ALL" and the empty list
    // as the same thing.
    t.add(14, "debug.log_sections", OPT_STR,
          "Comma-separated list of logging sections to enable (\"ALL\" enables all sections).",
          FIELD(debug.log_sections));
    // Setting only this option to false gives a combination that
    // Configuration::unsupported_combination rejects, because preprocessor.simplification defaults
    // to 55. It has to be set to 0 along with this one. The table itself does not check pairs of
    // options.
    t.add(15, "debug.term_simplifications", OPT_BOOL,
          "If false, turn off automatic term simplifcations.", FIELD(debug.term_simplifications));
    t.add(16, "debug.solver_enabled", OPT_BOOL,
          "If false, the solver is disabled (useful together with API call tracing, to record "
          "queries without solving them).",
          FIELD(debug.solver_enabled));

    t.group("Printer options:");
    t.add(17, "printer.bv_number_format", OPT_UINT,
          "Select the format for printing BV numbers. Possible values are:\n"
          "- 0 : decimal format\n"
          "- 1 : binary format\n"
          "- 2 : hexadecimal format (binary will be used if the bit-width is not a multiple of "
          "4).",
          FIELD(printer.bv_number_format))
        .range(0, 2);
    t.add(18, "printer.fp_number_format", OPT_UINT,
          "Select the format for printing FP numbers. Possible values are:\n"
          "- 0 : decimal representation of the BV encoding\n"
          "- 1 : binary representation of the BV encoding\n"
          "- 2 : decimal floating-point format.",
          FIELD(printer.fp_number_format))
        .range(0, 2);
    t.add(19, "printer.defines_prefix", OPT_STR,
          "Custom prefix for the names of defines and let bindings.",
          FIELD(printer.defines_prefix));
    t.add(20, "printer.model_as_formula", OPT_BOOL,
          "If true, get-model produces a formula instead of a list of assignments.",
          FIELD(printer.model_as_formula));

    t.group("Preprocessor options:");
    t.add(21, "preprocessor.free_input_propagation", OPT_BOOL,
          "Enable free input propagation (currently only for bit-vectors).",
          FIELD(preprocessor.free_input_propagation));
    // An explicit true holds only while interpolation, bool_model_generation and
    // unsat_core_generation are all off. Each of them sets the field back to false after it has
    // been copied.
    t.add(22, "preprocessor.toplevel_propagation", OPT_BOOL,
          "Enable propagation of toplevel facts.", FIELD(preprocessor.toplevel_propagation));
    t.add(23, "preprocessor.toplevel_propagation_limit", OPT_UINT,
          "Limit on the number of iterations during toplevel propagation (0: unlimited).",
          FIELD(preprocessor.toplevel_propagation_limit));
    // The upper bound is the sum of the listed bits: 1 + 2 + 4 + 8 + 16 + 32 = 63. The built-in
    // default of 55 is 1 + 2 + 4 + 16 + 32, so the global simplifications (8) are the one kind
    // left off. A new kind of simplification would need a bit of 64 and a range up to 127.
    t.add(24, "preprocessor.simplification", OPT_UINT,
          "Controls the kind of formula simplifications performed during preprocessing. INT "
          "should be a bitwise-or of the following values:\n"
          "- 0 : no simplification\n"
          "- 1 : generic Term-ITE simplifications\n"
          "- 2 : bit-vector specific simplifications\n"
          "- 4 : array-specific simplifications\n"
          "- 8 : global simplifications\n"
          "- 16 : arithmetic simplifications\n"
          "- 32 : pseudo-Boolean constraint simplifications.",
          FIELD(preprocessor.simplification))
        .range(0, 63);
    t.add(25, "preprocessor.ite_minimization", OPT_BOOL, "Enable aggressive ITE minimization.",
          FIELD(preprocessor.ite_minimization));
    t.add(26, "preprocessor.ite_minimization_call_limit", OPT_UINT,
          "Maximum number of calls performed during ITE minimization (0: unlimited).",
          FIELD(preprocessor.ite_minimization_call_limit));
    t.add(27, "preprocessor.interpolation_ite_elimination", OPT_BOOL,
          "If true, ensure that interpolants contain no term ITEs.",
          FIELD(preprocessor.interpolation_ite_elimination));
    t.add(28, "preprocessor.partial_nnf_conversion", OPT_BOOL,
          "If true, apply (partial) NNF conversion before toplevel propagation.",
          FIELD(preprocessor.partial_nnf_conversion));
    t.add(29, "preprocessor.full_cnf_conversion", OPT_BOOL,
          "If true, apply CNF conversion also to (sub)formulas that are already in CNF.",
          FIELD(preprocessor.full_cnf_conversion));

    t.group("DPLL options:");
    t.add(30, "dpll.restart_strategy", OPT_UINT,
          "Restart strategy. Possible values are:\n"
          "- 0 : geometric strategy\n"
          "- 1 : frequent restart strategy based on Luby sequence\n"
          "- 2 : like 1, but adjust dynamically the Luby unit according to agility\n"
          "- 3 : use the dynamic restart strategy of the Glucose SAT solver.",
          FIELD(dpll.restart_strategy))
        .range(0, 3);
    // Carries no range of its own, so 0 to INT_MAX is accepted. The same field serves two
    // purposes, depending on dpll.restart_strategy: a conflict count for the geometric strategy
    // and a unit for the Luby ones.
    t.add(31, "dpll.restart_initial", OPT_UINT,
          "Number of conflicts before the first restart for the geometric strategy, or the unit "
          "of the Luby sequence for the Luby strategies.",
          FIELD(dpll.restart_initial));
    // Must not be marked at_most_one like the random frequency: it is a growth factor, and its
    // built-in default of 1.5 would already be refused.
    t.add(32, "dpll.restart_geometric_factor", OPT_FLOAT,
          "Multiplicative factor for the geometric restart strategy.",
          FIELD(dpll.restart_geometric_factor));
    // Also switched on by unsat core mode 2. This option comes later in update_order, so a value
    // given here has the last word over the forced one.
    t.add(33, "dpll.store_tlemmas", OPT_BOOL,
          "If true, store all the theory lemmas generated during search, so that they can be "
          "retrieved.",
          FIELD(dpll.store_tlemmas));
    t.add(34, "dpll.branching_random_frequency", OPT_FLOAT,
          "Frequency of random case splits (at most 1.0).", FIELD(dpll.branching_random_frequency))
        .at_most_one();
    t.add(35, "dpll.branching_initial_phase", OPT_UINT,
          "Initial phase used when branching on a variable. Possible values are:\n"
          "- 0: false first\n"
          "- 1: true first\n"
          "- 2: according to polarity of the atom (true if variable occurs only negatively in "
          "the formula, false otherwise).",
          FIELD(dpll.branching_initial_phase))
        .range(0, 2);
    t.add(36, "dpll.branching_cache_phase", OPT_UINT,
          "Controls the kind of phase caching when branching on a variable. Possible values "
          "are:\n"
          "- 0: disable phase caching\n"
          "- 1: cache phase except for variables assigned at the last decision level\n"
          "- 2: always cache phase.",
          FIELD(dpll.branching_cache_phase))
        .range(0, 2);
    t.add(37, "dpll.branching_random_invalidate_phase_cache", OPT_BOOL,
          "If true, invalidate the phase cache of variables chosen by random branching.",
          FIELD(dpll.branching_random_invalidate_phase_cache));
    t.add(38, "dpll.branching_random_ignore_polarity", OPT_BOOL,
          "If true, use a random polarity when branching randomly.",
          FIELD(dpll.branching_random_ignore_polarity));
    t.add(39, "dpll.ghost_filtering", OPT_BOOL, "Enable ghost literal filtering.",
          FIELD(dpll.ghost_filtering));
    t.add(40, "dpll.minimize_model", OPT_BOOL, "If true, minimize propositional models.",
          FIELD(dpll.minimize_model));
    t.add(41, "dpll.allsat_minimize_model", OPT_BOOL,
          "If true, minimize propositional models before calling the All-SAT callback.",
          FIELD(dpll.allsat_minimize_model));
    t.add(42, "dpll.pop_btpoint_reset_var_order", OPT_BOOL,
          "If true, reset the variable order when a backtrack point is popped.",
          FIELD(dpll.pop_btpoint_reset_var_order));
    t.add(43, "dpll.glucose_var_activity", OPT_BOOL,
          "If true, use the Glucose variable activity update heuristic.",
          FIELD(dpll.glucose_var_activity));
    t.add(44, "dpll.glucose_learnt_minimization", OPT_BOOL,
          "If true, use the Glucose learnt clause minimization heuristic.",
          FIELD(dpll.glucose_learnt_minimization));
    // A mode other than 0 cannot be combined with proof generation, whether that was asked for
    // directly or forced by interpolation or by unsat core mode 1. The row accepts the value
    // regardless; Configuration::unsupported_combination reports the clash.
    t.add(45, "dpll.preprocessor.mode", OPT_UINT,
          "Selects which SAT-level preprocessing mode to use. Possible values are:\n"
          "- 0 : off\n"
          "- 1 : preprocessing\n"
          "- 2 : inprocessing.",
          FIELD(dpll.preprocessor.mode))
        .range(0, 2);
    t.add(46, "dpll.preprocessor.clause_size_limit", OPT_UINT,
          "Maximum size of the simplified clauses created by SAT-level preprocessing.",
          FIELD(dpll.preprocessor.clause_size_limit));
    t.add(47, "dpll.preprocessor.subsumption_size_limit", OPT_UINT,
          "Maximum size of the clauses checked for subsumption by SAT-level preprocessing.",
          FIELD(dpll.preprocessor.subsumption_size_limit));
    t.add(48, "dpll.preprocessor.elimination_grow_limit", OPT_UINT,
          "Allowed increase in the number of clauses when a variable is eliminated by SAT-level "
          "preprocessing.",
          FIELD(dpll.preprocessor.elimination_grow_limit));
    // The lower bound is 1 because the value is a period: 1 means every check and 3 every third
    // one, while a period of 0 has no meaning.
    t.add(49, "dpll.preprocessor.elimination_phase", OPT_UINT,
          "Incremental use: perform variable elimination every N-th satisfiability check (1: at "
          "every check; must be at least 1).",
          FIELD(dpll.preprocessor.elimination_phase))
        .range(1, INT_MAX);
    t.add(50, "dpll.preprocessor.elimination_recent_vars_only", OPT_BOOL,
          "Incremental use: try variable elimination only for newly pushed variables.",
          FIELD(dpll.preprocessor.elimination_recent_vars_only));
    t.add(51, "dpll.preprocessor.try_reelimination", OPT_BOOL,
          "Incremental use: try to re-eliminate pushed eliminated variables.",
          FIELD(dpll.preprocessor.try_reelimination));
    t.add(52, "dpll.interpolation_mode", OPT_UINT,
          "Select the propositional interpolation algorithm to use. Possible values are:\n"
          "- 0 : McMillan's algorithm\n"
          "- 1 : symmetric algorithm\n"
          "- 2 : inverse McMillan.",
          FIELD(dpll.interpolation_mode))
        .range(0, 2);
    t.add(53, "dpll.proof_simplification", OPT_BOOL,
          "If true, perform proof simplification before computing interpolants.",
          FIELD(dpll.proof_simplification));
    t.add(54, "dpll.allsat_allow_duplicates", OPT_BOOL,
          "If true, allow duplicates in All-SAT enumeration.", FIELD(dpll.allsat_allow_duplicates));

    t.group("Theory options:");
    t.add(55, "theory.eq_propagation", OPT_BOOL, "Enable intra-theory equality propagation.",
          FIELD(theory.eq_propagation));
    t.add(56, "theory.interface_eq_policy", OPT_UINT,
          "Strategy for generating interface equalities for theory combinations. Possible values "
          "are:\n"
          "- 0 : lazy generation\n"
          "- 1 : eager generation\n"
          "- 2 : heuristic generation based on equalities considered \"interesting\" by the "
          "theory solvers\n"
          "- 3 : turn off generation of interface equalities completely.",
          FIELD(theory.interface_eq_policy))
        .range(0, 3);
    t.add(57, "theory.pairwise_interface_eq", OPT_BOOL,
          "If true, filter-out interface equalities between variables that do not occur in the "
          "same position as arguments of the same uninterpreted function.",
          FIELD(theory.pairwise_interface_eq));
    t.add(58, "theory.interface_eq_batch_size", OPT_UINT,
          "max number of interface equalities to generate in a single batch (0: unlimited).",
          FIELD(theory.interface_eq_batch_size));
    t.add(59, "theory.pure_literal_filtering", OPT_BOOL, "Enable pure literal filtering.",
          FIELD(theory.pure_literal_filtering));
    t.add(60, "theory.la.enabled", OPT_BOOL, "if false, the LA solver will be disabled.",
          FIELD(theory.la.enabled));
    t.add(61, "theory.la.split_rat_eq", OPT_BOOL,
          "Split rational equalities into inequalities instead of handling disequalities "
          "directly.",
          FIELD(theory.la.split_rat_eq));
    t.add(62, "theory.la.delay_alien", OPT_BOOL, "Delay alien terms in the LA solver.",
          FIELD(theory.la.delay_alien));
    t.add(63, "theory.la.pivoting_greedy_threshold", OPT_UINT,
          "Threshold for switching from a \"greedy\" pivoting strategy to the Bland's rule in the "
          "Simplex. A value of 0 means to use a value proportional to the number of problem "
          "variables.",
          FIELD(theory.la.pivoting_greedy_threshold));
    t.add(64, "theory.la.lazy_expl_threshold", OPT_UINT,
          "Threshold for lazy explanation generation of LA implications.",
          FIELD(theory.la.lazy_expl_threshold))
        .dump_unsigned();
    t.add(65, "theory.la.interpolation_laz_use_floor", OPT_BOOL,
          "If true, allow floor functions in interpolants in LA(Z).",
          FIELD(theory.la.interpolation_laz_use_floor));
    t.add(66, "theory.la.pure_equality_filtering", OPT_BOOL,
          "If true, filter negated equalities occurring purely positively in the input formula, "
          "regardless of the value of theory.pure_literal_filtering.",
          FIELD(theory.la.pure_equality_filtering));
    t.add(67, "theory.la.detect_euf_fragment", OPT_BOOL,
          "If true, detect problems that can be solved by EUF only, and avoid calling the LA "
          "solver. Warning: theory.euf.enabled must be set to true, otherwise the solver is "
          "unsound.",
          FIELD(theory.la.detect_euf_fragment));
    t.add(68, "theory.la.deduction_enabled", OPT_BOOL, "If false, disable LA theory deduction.",
          FIELD(theory.la.deduction_enabled));
    t.add(69, "theory.la.laz_equality_elimination", OPT_BOOL,
          "If true, enable the equality elimination step for LA(Z).",
          FIELD(theory.la.laz_equality_elimination));
    t.add(70, "theory.la.laz_internal_branch_and_bound", OPT_BOOL,
          "If true, enable the internal branch and bound for LA(Z).",
          FIELD(theory.la.laz_internal_branch_and_bound));
    t.add(71, "theory.la.laz_internal_branch_and_bound_limit", OPT_UINT,
          "Limit on internal branch and bound case splits. 0 means unlimited, and 1 means a "
          "value proportional to the number of variables in the problem.",
          FIELD(theory.la.laz_internal_branch_and_bound_limit));
    t.add(72, "theory.la.laz_cuts_from_proofs_mode", OPT_UINT,
          "Controls the use of the \"cuts from proofs\" algorithm for extended branch and bound "
          "lemmas. Possible values are:\n"
          "- 0 : off\n"
          "- 1 : always enabled\n"
          "- 2 : enabled only for external branch and bound\n"
          "- 3 : external with branching on equalities over defining constraints.",
          FIELD(theory.la.laz_cuts_from_proofs_mode))
        .range(0, 3);
    t.add(73, "theory.la.laz_enabled", OPT_BOOL, "If false, the LA(Z) solver will be disabled.",
          FIELD(theory.la.laz_enabled));
    t.add(74, "theory.la.laz_unit_cube_test", OPT_BOOL,
          "If false, disable the unit cube test heuristic for finding integer solutions.",
          FIELD(theory.la.laz_unit_cube_test));
    t.add(75, "theory.la.interpolation_mode", OPT_UINT,
          "Interpolation technique to use for LA. Possible values are:\n"
          "- 0 : single summaries from A\n"
          "- 1 : multiple summaries from A\n"
          "- 2 : single negated summaries from B.",
          FIELD(theory.la.interpolation_mode))
        .range(0, 2);
    // Left out of dump_order, so a dumped configuration does not show a changed value of this
    // option.
    t.add(76, "theory.la.interpolation_laz_split_mixed_eq", OPT_BOOL,
          "If false, do not split mixed integer equalities when interpolation is enabled "
          "(warning: might lead to wrong sat results).",
          FIELD(theory.la.interpolation_laz_split_mixed_eq));
    t.add(77, "theory.euf.enabled", OPT_BOOL, "If false, the EUF solver will be disabled.",
          FIELD(theory.euf.enabled));
    t.add(78, "theory.euf.dyn_ack", OPT_UINT,
          "Dynamic Ackermann expansion. Possible values are:\n"
          "- 0 : off\n"
          "- 1 : use only toplevel congruences\n"
          "- 2 : use all congruences.",
          FIELD(theory.euf.dyn_ack))
        .range(0, 2);
    t.add(79, "theory.euf.dyn_ack_threshold", OPT_UINT,
          "Number of times a congruence rule should occur in a conflict before the "
          "corresponding dynamic Ackermann lemma is generated.",
          FIELD(theory.euf.dyn_ack_threshold))
        .dump_unsigned();
    t.add(80, "theory.euf.dyn_ack_limit", OPT_UINT,
          "Max number of dynamic Ackermann lemmas active at the same time.",
          FIELD(theory.euf.dyn_ack_limit))
        .dump_unsigned();
    // Accepted and copied like the other options, but absent from dump_order, so a dump does not
    // record it.
    t.add(81, "theory.euf.low_priority", OPT_BOOL,
          "If true, the EUF solver is run after the other theory solvers.",
          FIELD(theory.euf.low_priority));
    t.add(82, "theory.arr.enabled", OPT_BOOL, "If false, the array solver will be disabled.",
          FIELD(theory.arr.enabled));
    t.add(83, "theory.arr.mode", OPT_UINT,
          "Select the kind of array solver to use. Possible values are:\n"
          "- 0 : lazy axiom instantiation with weak equivalence\n"
          "- 1 : lemmas on demand\n"
          "- 2 : frugal axiom instantiation.",
          FIELD(theory.arr.mode))
        .range(0, 2);
    t.add(84, "theory.arr.lazy_lemmas", OPT_BOOL,
          "If true, instantiate array lemmas lazily instead of eagerly.",
          FIELD(theory.arr.lazy_lemmas));
    t.add(85, "theory.arr.max_ext_lemmas", OPT_UINT,
          "Maximum number of extensionality lemmas generated per check (0: unrestricted).",
          FIELD(theory.arr.max_ext_lemmas));
    t.add(86, "theory.arr.enable_ext_polarity", OPT_BOOL,
          "If true, check for pure literals when generating extensionality lemmas.",
          FIELD(theory.arr.enable_ext_polarity));
    t.add(87, "theory.arr.enable_ext_arg", OPT_BOOL,
          "If true, enable the ext_arg condition for instantiating extensionality lemmas.",
          FIELD(theory.arr.enable_ext_arg));
    t.add(88, "theory.arr.enable_witness", OPT_BOOL,
          "If true, enable the witness set for instantiating extensionality lemmas.",
          FIELD(theory.arr.enable_witness));
    t.add(89, "theory.bv.enabled", OPT_BOOL, "If false, the BV solver will be disabled.",
          FIELD(theory.bv.enabled));
    t.add(90, "theory.bv.delay_propagated_eqs", OPT_BOOL,
          "If true, equalities propagated by the EUF solver will be given lower priority than "
          "other literals when checking satisfiability.",
          FIELD(theory.bv.delay_propagated_eqs));
    t.add(91, "theory.bv.eager", OPT_BOOL,
          "If true, BV atoms will be bit-blasted into the main DPLL solver.",
          FIELD(theory.bv.eager));
    t.add(92, "theory.bv.bit_blast_mode", OPT_UINT,
          "Controls the way in which BV constraints are bit-blasted. Possible values are:\n"
          "- 0 : bit blast directly in CNF\n"
          "- 1 : use intermediate AIG representation and Tseitin CNF conversion\n"
          "- 2 : use intermediate AIG representation and CNF conversion with logic syntesis.",
          FIELD(theory.bv.bit_blast_mode))
        .range(0, 2);
    t.add(93, "theory.bv.interpolation_mode", OPT_UINT,
          "Interpolation technique to use for bit-vectors. Possible values are:\n"
          "- 0 : equality substitution + LA(Z) encoding  + bit-level interpolation\n"
          "- 1 : LA(Z) encoding + bit-level interpolation\n"
          "- 2 : bit-level interpolation only\n"
          "- 3 : LA(Z) encoding + equality substitution + bit-level interpolation\n"
          "- 4 : equality substitution + bit-level interpolation.",
          FIELD(theory.bv.interpolation_mode))
        .range(0, 4);
    t.add(94, "theory.bv.proof_simplification", OPT_BOOL,
          "If true, perform proof simplification before computing interpolants.",
          FIELD(theory.bv.proof_simplification));
    // Expands to the rows 95 to 105 (95 + 0 up to 95 + 10), so the next row must be 106. The
    // prefix has to be a string literal, because the macro joins it to the option names by literal
    // concatenation. The Bv constructor sets this engine's random branching frequency to 0.0,
    // where the main engine starts from 0.001.
    INNER_ENGINE_OPTIONS(95, "theory.bv.lazydpll.", theory.bv.lazydpll, "BV in lazy mode");
    // Reaches only the settings of the bit-vector solver. The Bv record nested in the
    // floating-point settings has its own div_by_zero_mode, which no row sets.
    t.add(106, "theory.bv.div_by_zero_mode", OPT_UINT,
          "Select the semantics used for division (and remainder) by zero. Possible values "
          "are:\n"
          "- 0 (default) : the SMT-LIB rule: (bvudiv a 0) returns the all-ones value and "
          "(bvurem a 0) returns a\n"
          "- 1 : use an uninterpreted function to leave the result unspecified.",
          FIELD(theory.bv.div_by_zero_mode))
        .range(0, 1);
    t.add(107, "theory.fp.enabled", OPT_BOOL, "If false, the FP solver will be disabled.",
          FIELD(theory.fp.enabled));
    // Mode 0 needs a second setting changed as well. FP, BV and their combination are on by
    // default, and Configuration::unsupported_combination rejects that trio with mode 0 unless
    // theory.fp.bv_combination_enabled is false or one of the two solvers is disabled.
    t.add(108, "theory.fp.mode", OPT_UINT,
          "Select which FP solver to use. Possible values are:\n"
          "- 0 : BV encoding with lazy bit-blasting\n"
          "- 1 : BV encoding with eager bit-blasting\n"
          "- 2 : ACDCL with interval domain.",
          FIELD(theory.fp.mode))
        .range(0, 2);
    t.add(109, "theory.fp.bv_combination_enabled", OPT_BOOL,
          "If true, enable support for theory combination between FP and BV.",
          FIELD(theory.fp.bv_combination_enabled));
    // The key and the record path differ here: the value goes into the Bv record nested in Fp. It
    // is independent of theory.bv.bit_blast_mode, and the defaults differ too, 2 here against 1
    // there.
    t.add(110, "theory.fp.bit_blast_mode", OPT_UINT,
          "Controls the way in which FP constraints are bit-blasted. Possible values are:\n"
          "- 0 : bit blast directly in CNF\n"
          "- 1 : use intermediate AIG representation and Tseitin CNF conversion\n"
          "- 2 : use intermediate AIG representation and CNF conversion with logic syntesis.",
          FIELD(theory.fp.bv.bit_blast_mode))
        .range(0, 2);
    // Rows 111 to 121. The keys say theory.fp.dpll, but the fields are those of the engine inside
    // Fp's nested Bv record. The Fp constructor changes five of its defaults: restart strategy 3,
    // random frequency 0.01, cache phase 1, and both glucose options on.
    INNER_ENGINE_OPTIONS(111, "theory.fp.dpll.", theory.fp.bv.lazydpll, "FP");
    t.add(122, "theory.fp.acdcl_conflict_generalization", OPT_UINT,
          "Select the kind of conflict generalization to use in the ACDCL-based solver. Possible "
          "values are:\n"
          "- 0: no conflict analysis or generalization\n"
          "- 1: conflict-driven learning and backjumping, but no generalization\n"
          "- 2: 1 + cheap conflict generalization\n"
          "- 3: 1 + aggressive conflict generalization.",
          FIELD(theory.fp.acdcl_conflict_generalization))
        .range(0, 3);
    t.add(123, "theory.fp.interpolation_mode", OPT_UINT,
          "Select the interpolation mode for the ACDCL-based FP solver. Possible values are:\n"
          "- 0: equality inlining + ACDCL-based interpolation with McMillan's algorithm\n"
          "- 1: ACDCL-based interpolation with McMillan's algorithm only\n"
          "- 2: equality inlining + ACDCL-based interpolation with symmetric algorithm\n"
          "- 3: ACDCL-based interpolation with symmetric algorithm only\n"
          "- 4: equality inlining + ACDCL-based interpolation with inverse McMillan algorithm\n"
          "- 5: ACDCL-based interpolation with inverse McMillan algorithm only.",
          FIELD(theory.fp.interpolation_mode))
        .range(0, 5);
    t.add(124, "theory.fp.acdcl_single_propagation_limit", OPT_UINT,
          "Limit on the number of subsequent propagations performed on the same variable in the "
          "ACDCL-based solver (0 means unlimited).",
          FIELD(theory.fp.acdcl_single_propagation_limit));
    t.add(125, "theory.fp.acdcl_single_generalization_limit", OPT_UINT,
          "Limit on the number of generalization attempts performed on a single variable in the "
          "ACDCL-based solver (0 means unlimited).",
          FIELD(theory.fp.acdcl_single_generalization_limit));
    t.add(126, "theory.fp.acdcl_generalization_fair", OPT_BOOL,
          "If true, use a fair strategy for conflict generalization in the ACDCL-based solver.",
          FIELD(theory.fp.acdcl_generalization_fair));
    // The default is 4, the open result. Modes 0 to 3 fix one choice, and a fixed choice can make
    // a formula unsatisfiable that another choice would satisfy.
    t.add(127, "theory.fp.minmax_zero_mode", OPT_UINT,
          "Select the semantics used for fp.min and fp.max when one argument is +0 and the other "
          "is -0. Possible values are:\n"
          "- 0 : fp.min returns -0, fp.max returns +0\n"
          "- 1 : always return +0\n"
          "- 2 : always return the first argument\n"
          "- 3 : always return the second argument\n"
          "- 4 : use an uninterpreted function to leave the result unspecified, i.e. either +0 "
          "or -0 (this is the semantics mandated by SMT-LIB).",
          FIELD(theory.fp.minmax_zero_mode))
        .range(0, 4);
    t.add(128, "theory.fp.to_bv_overflow_mode", OPT_UINT,
          "Select the semantics used for fp.to_bv when the argument is out of range. Possible "
          "values are:\n"
          "- 0 : just truncate the output (hw semantics)\n"
          "- 1 : use an uninterpreted function to leave the result unspecified (this is the "
          "semantics mandated by SMT-LIB).",
          FIELD(theory.fp.to_bv_overflow_mode))
        .range(0, 1);
    t.add(129, "theory.na.enabled", OPT_BOOL, "If false, the NA solver will be disabled.",
          FIELD(theory.na.enabled));
    t.add(130, "theory.na.permanent_lemmas", OPT_BOOL,
          "If true, learn non-linear lemmas permanently.", FIELD(theory.na.permanent_lemmas));
    t.add(131, "theory.na.eager_lemmas", OPT_BOOL,
          "If true, use an eager lemma instantiation strategy.", FIELD(theory.na.eager_lemmas));
    t.add(132, "theory.na.enable_tangent_lemmas_frontier", OPT_BOOL,
          "If true, enable the frontier heuristic for tangent lemmas.",
          FIELD(theory.na.enable_tangent_lemmas_frontier));
    t.add(133, "theory.na.tangent_lemmas_rat_approx", OPT_UINT,
          "If nonzero, try approximating tangent points with continued fractions of the given "
          "order for tangent lemma generation.",
          FIELD(theory.na.tangent_lemmas_rat_approx));
    t.add(134, "theory.na.tangent_lemmas_limit", OPT_UINT,
          "Maximum number of tangent lemmas generated per refinement (0: unlimited).",
          FIELD(theory.na.tangent_lemmas_limit));
    t.add(135, "theory.na.tangent_lemmas_enabled", OPT_BOOL,
          "If false, no tangent lemmas are generated.", FIELD(theory.na.tangent_lemmas_enabled));
    t.add(136, "theory.na.sat_check_enabled", OPT_BOOL,
          "If false, do not use the linearization strategy for detecting satisfiable formulas.",
          FIELD(theory.na.sat_check_enabled));
    t.add(137, "theory.na.bound_lemmas_enabled", OPT_BOOL,
          "If false, do not extract bound lemmas from the current trail.",
          FIELD(theory.na.bound_lemmas_enabled));
    t.add(138, "theory.na.nta_enabled", OPT_BOOL,
          "If false, transcendental functions are not supported.", FIELD(theory.na.nta_enabled));
    t.add(139, "theory.na.nta_rat_approx", OPT_UINT,
          "If nonzero, starting number of continued-fraction iterations used to approximate the "
          "coefficients of transcendental lemmas.",
          FIELD(theory.na.nta_rat_approx));
    t.add(140, "theory.na.nta_rat_approx_limit", OPT_UINT,
          "If nonzero, maximum number of continued-fraction iterations used to approximate the "
          "coefficients of transcendental lemmas.",
          FIELD(theory.na.nta_rat_approx_limit));
    t.add(141, "theory.na.nta_sat_mode", OPT_UINT,
          "Select the strategy for detecting satisfiable formulas with transcendental functions. "
          "Possible values are:\n"
          "- 0 : disable sat strategy\n"
          "- 1 : use only linear arithmetic\n"
          "- 2 : use nonlinear arithmetic.",
          FIELD(theory.na.nta_sat_mode))
        .range(0, 2);
    t.add(142, "theory.na.nta_eager", OPT_BOOL, "If true, call the transcendental solver eagerly.",
          FIELD(theory.na.nta_eager));
    // The third option that dump_order leaves out. Its default of 1 leaves the result unspecified,
    // whereas theory.bv.div_by_zero_mode defaults to 0, a fixed result; the two options share a
    // name and a range but not a default.
    t.add(143, "theory.na.div_by_zero_mode", OPT_UINT,
          "Select the semantics used for division (and remainder) by zero. Possible values "
          "are:\n"
          "- 0 : assume division by zero always return 0\n"
          "- 1 : use an uninterpreted function to leave the result unspecified (this is the "
          "semantics mandated by SMT-LIB).",
          FIELD(theory.na.div_by_zero_mode))
        .range(0, 1);
    // Catches rows missing at the end of the table. The check in add already ensures that the
    // numbers have no gaps, so the two together show that the rows are exactly 1 to option_count.
    assert(specs.size() == option_count);
    return specs;
}

// Built on the first call and shared afterwards. The vector is const and is never resized, so the
// OptionSpec pointers held by spec_by_key and the references taken by the callers stay valid for
// the rest of the program.
const std::vector<OptionSpec>& table() {
    static const std::vector<OptionSpec> specs = build_table();
    return specs;
}

// Order in which update_config copies options into the record. Settings that others force
// (proof_generation, preprocessor.toplevel_propagation) come before the options that force
// them, so an explicit value never undoes a forced one; dpll.store_tlemmas comes after
// unsat_core_generation, so an explicit value replaces the one forced by mode 2.
constexpr int update_order[] = {
    10,  11,  12,  13,  14,  16,  15,  17,  18,  19,  20,  1,   2,   22,  23,  24,  25,  26,
    27,  21,  28,  29,  3,   4,   5,   6,   7,   8,   9,   30,  32,  31,  33,  34,  35,  36,
    37,  38,  39,  40,  41,  54,  42,  43,  44,  45,  46,  48,  47,  49,  50,  51,  52,  53,
    55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  76,  66,  67,  68,  69,  70,  71,
    72,  73,  74,  75,  77,  78,  81,  79,  80,  82,  84,  85,  86,  88,  87,  83,  89,  90,
    91,  92,  93,  94,  95,  97,  96,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108,
    109, 110, 111, 113, 112, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
    127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143};

// Checks at compile time that the array is a permutation of 1 to option_count. Equal length alone
// would not do: with one number repeated and another missing, the length still fits, but one
// option would never reach the record.
constexpr bool names_every_option_once(const int* order, int n) {
    if (n != option_count) {
        return false;
    }
    for (int number = 1; number <= option_count; ++number) {
        int seen = 0;
        for (int i = 0; i < n; ++i) {
            // The comparison yields 0 or 1, so `seen` counts how often the number occurs. 0 means
            // that the option was forgotten and 2 or more that it is copied again, which could
            // undo a setting forced between the two copies.
            seen += order[i] == number;
        }
        if (seen != 1) {
            return false;
        }
    }
    return true;
}
// Also guards the indexing in update_config and update_option: with each number between 1 and 143,
// specs[number - 1] stays within the table.
static_assert(names_every_option_once(update_order, sizeof(update_order) / sizeof(int)),
              "update_config must copy every option exactly once");

// The dumped options, in dump order. Not written: theory.la.interpolation_laz_split_mixed_eq,
// theory.euf.low_priority and theory.na.div_by_zero_mode.
const char* const dump_order[] = {
    "verbosity",
    "proof_generation",
    "interpolation",
    "model_generation",
    "bool_model_generation",
    "unsat_core_generation",
    "shallow_incrementality",
    "random_seed",
    "allow_bool_function_args",
    "debug.api_call_trace",
    "debug.api_call_trace_filename",
    "debug.api_call_trace_dump_config",
    "debug.dump_theory_lemmas",
    "debug.log_sections",
    "debug.term_simplifications",
    "debug.solver_enabled",
    "printer.bv_number_format",
    "printer.fp_number_format",
    "printer.defines_prefix",
    "printer.model_as_formula",
    "preprocessor.free_input_propagation",
    "preprocessor.toplevel_propagation",
    "preprocessor.toplevel_propagation_limit",
    "preprocessor.simplification",
    "preprocessor.ite_minimization",
    "preprocessor.ite_minimization_call_limit",
    "preprocessor.interpolation_ite_elimination",
    "preprocessor.partial_nnf_conversion",
    "preprocessor.full_cnf_conversion",
    "dpll.restart_strategy",
    "dpll.restart_initial",
    "dpll.restart_geometric_factor",
    "dpll.store_tlemmas",
    "dpll.branching_random_frequency",
    "dpll.branching_initial_phase",
    "dpll.branching_cache_phase",
    "dpll.branching_random_invalidate_phase_cache",
    "dpll.branching_random_ignore_polarity",
    "dpll.ghost_filtering",
    "dpll.minimize_model",
    "dpll.allsat_minimize_model",
    "dpll.allsat_allow_duplicates",
    "dpll.pop_btpoint_reset_var_order",
    "dpll.glucose_var_activity",
    "dpll.glucose_learnt_minimization",
    "dpll.interpolation_mode",
    "dpll.proof_simplification",
    "dpll.preprocessor.mode",
    "dpll.preprocessor.clause_size_limit",
    "dpll.preprocessor.subsumption_size_limit",
    "dpll.preprocessor.elimination_grow_limit",
    "dpll.preprocessor.elimination_phase",
    "dpll.preprocessor.elimination_recent_vars_only",
    "dpll.preprocessor.try_reelimination",
    "theory.eq_propagation",
    "theory.interface_eq_policy",
    "theory.pairwise_interface_eq",
    "theory.interface_eq_batch_size",
    "theory.pure_literal_filtering",
    "theory.euf.enabled",
    "theory.euf.dyn_ack",
    "theory.euf.dyn_ack_threshold",
    "theory.euf.dyn_ack_limit",
    "theory.la.enabled",
    "theory.la.split_rat_eq",
    "theory.la.delay_alien",
    "theory.la.pivoting_greedy_threshold",
    "theory.la.lazy_expl_threshold",
    "theory.la.interpolation_laz_use_floor",
    "theory.la.pure_equality_filtering",
    "theory.la.detect_euf_fragment",
    "theory.la.deduction_enabled",
    "theory.la.laz_equality_elimination",
    "theory.la.laz_internal_branch_and_bound",
    "theory.la.laz_internal_branch_and_bound_limit",
    "theory.la.laz_cuts_from_proofs_mode",
    "theory.la.laz_enabled",
    "theory.la.laz_unit_cube_test",
    "theory.la.interpolation_mode",
    "theory.bv.enabled",
    "theory.bv.div_by_zero_mode",
    "theory.bv.delay_propagated_eqs",
    "theory.bv.eager",
    "theory.bv.bit_blast_mode",
    "theory.bv.interpolation_mode",
    "theory.bv.proof_simplification",
    "theory.bv.lazydpll.restart_strategy",
    "theory.bv.lazydpll.restart_initial",
    "theory.bv.lazydpll.restart_geometric_factor",
    "theory.bv.lazydpll.branching_random_frequency",
    "theory.bv.lazydpll.branching_initial_phase",
    "theory.bv.lazydpll.branching_cache_phase",
    "theory.bv.lazydpll.branching_random_invalidate_phase_cache",
    "theory.bv.lazydpll.branching_random_ignore_polarity",
    "theory.bv.lazydpll.ghost_filtering",
    "theory.bv.lazydpll.glucose_var_activity",
    "theory.bv.lazydpll.glucose_learnt_minimization",
    "theory.arr.enabled",
    "theory.arr.mode",
    "theory.arr.lazy_lemmas",
    "theory.arr.max_ext_lemmas",
    "theory.arr.enable_ext_polarity",
    "theory.arr.enable_ext_arg",
    "theory.arr.enable_witness",
    "theory.fp.enabled",
    "theory.fp.mode",
    "theory.fp.bv_combination_enabled",
    "theory.fp.bit_blast_mode",
    "theory.fp.dpll.restart_strategy",
    "theory.fp.dpll.restart_initial",
    "theory.fp.dpll.restart_geometric_factor",
    "theory.fp.dpll.branching_random_frequency",
    "theory.fp.dpll.branching_initial_phase",
    "theory.fp.dpll.branching_cache_phase",
    "theory.fp.dpll.branching_random_invalidate_phase_cache",
    "theory.fp.dpll.branching_random_ignore_polarity",
    "theory.fp.dpll.ghost_filtering",
    "theory.fp.dpll.glucose_var_activity",
    "theory.fp.dpll.glucose_learnt_minimization",
    "theory.fp.acdcl_conflict_generalization",
    "theory.fp.interpolation_mode",
    "theory.fp.acdcl_single_propagation_limit",
    "theory.fp.acdcl_single_generalization_limit",
    "theory.fp.acdcl_generalization_fair",
    "theory.fp.minmax_zero_mode",
    "theory.fp.to_bv_overflow_mode",
    "theory.na.enabled",
    "theory.na.permanent_lemmas",
    "theory.na.eager_lemmas",
    "theory.na.enable_tangent_lemmas_frontier",
    "theory.na.tangent_lemmas_rat_approx",
    "theory.na.tangent_lemmas_limit",
    "theory.na.tangent_lemmas_enabled",
    "theory.na.sat_check_enabled",
    "theory.na.bound_lemmas_enabled",
    "theory.na.nta_enabled",
    "theory.na.nta_rat_approx",
    "theory.na.nta_rat_approx_limit",
    "theory.na.nta_sat_mode",
    "theory.na.nta_eager",
};

// Compares lengths only: 143 - 3 = 140 entries. A key listed twice in place of another would pass,
// and a misspelt key shows up only when dump looks it up through spec_by_key. An option that
// should not be dumped raises the 3, and the comment above the list should name it.
static_assert(sizeof(dump_order) / sizeof(dump_order[0]) == option_count - 3,
              "the dump writes all options but three");

// Finds a row by its key for dump, whose order is written as keys and not as numbers. Update_order
// needs no such lookup, since its numbers are positions in the table.
const OptionSpec& spec_by_key(const std::string& key) {
    // Filled once by the lambda, which is called on the spot. It stores pointers into the table,
    // which is possible because table() returns the same static vector on each call.
    static const hsh::HashMap<std::string, const OptionSpec*> by_key = [] {
        hsh::HashMap<std::string, const OptionSpec*> m;
        for (const OptionSpec& s : table()) {
            m[s.key] = &s;
        }
        return m;
    }();
    auto it = by_key.find(key);
    // The keys come from dump_order and not from the user, so an unknown one is a mistake in that
    // list and is asserted, not reported as an input error.
    assert(it != by_key.end());
    return *it->second;
}

// Reports the value as text because the callers hold different types: the integer branch of
// apply_option passes the unsigned reading and the float branch a formatted number. It does not
// return, so a refused value is never stored.
[[noreturn]] void out_of_range(const std::string& key, const std::string& value) {
    throw OptionParser::error("invalid value for option " + key, key, value, "");
}

// Splits a log-section list at every ','; the lone name "ALL" stands for every section, which
// the record holds as an empty list.
std::vector<std::string> split_log_sections(const std::string& value) {
    std::vector<std::string> names;
    auto tok = str::get_tokenizer(value, ",");
    // The result keeps the order of the tokens and any repeated names.
    for (auto it = tok->begin(); it != tok->end(); ++it) {
        names.push_back(*it);
    }
    // Only a list with this single name is special. In "ALL,sat" the word is kept as an ordinary
    // section name beside the other one, and the list does not become empty.
    if (names.size() == 1 && names[0] == "ALL") {
        names.clear();
    }
    return names;
}

// The reverse of split_log_sections. An empty list gives "ALL", and the names a and b give "a,b".
// The built-in default, a list with one empty name, gives an empty text and not "ALL", so the two
// states stay distinct in a dump.
std::string join_log_sections(const std::vector<std::string>& names) {
    if (names.empty()) {
        return "ALL";
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The comma goes before each name but the first, so the text has no trailing comma that
        // would read back as a further name.
        if (i > 0) {
            text += ',';
        }
        text += names[i];
    }
    return text;
}

// Copies the parser's value of one option into the record, checking its range first.
void apply_option(const OptionParser& parser, const OptionSpec& s, Configuration& c) {
    // May throw on a value out of range, after earlier options have already been stored. Both
    // callers therefore pass a working copy and copy it to the caller's record only when their
    // loop has finished.
    switch (s.type) {
        case OPT_BOOL: {
            bool v;
            // If the getter returns false, the function leaves at once: the field keeps its
            // present value, and the forced hook at the end is skipped too. The other types follow
            // the same rule.
            if (!parser.get_bool_option(s.key, v)) {
                return;
            }
            *s.field.b(c) = v;
            break;
        }
        case OPT_UINT: {
            int v;
            if (!parser.get_int_option(s.key, v)) {
                return;
            }
            // Tested before the store, so a refused value does not get into even the working copy.
            // For theory.bv.div_by_zero_mode with the range 0 to 1, the value 2 is reported and
            // the field keeps what it had.
            if (v < s.lo || v > s.hi) {
                // The option is unsigned: report the value as it was written.
                out_of_range(s.key, std::to_string(static_cast<unsigned int>(v)));
            }
            *s.field.i(c) = v;
            break;
        }
        case OPT_FLOAT: {
            // The parser delivers single precision while the field is a double. A given 0.001 is
            // stored as about 0.00100000004749745, and ConfigFileEntryPrinter narrows it back to
            // float so that it is dumped as 0.001.
            float v;
            if (!parser.get_float_option(s.key, v)) {
                return;
            }
            if (s.at_most_one && v > 1.0f) {
                // Stream formatting keeps the message close to the input: 1.5 appears as 1.5,
                // where std::to_string would give 1.500000.
                std::ostringstream text;
                text << v;
                out_of_range(s.key, text.str());
            }
            *s.field.d(c) = v;
            break;
        }
        case OPT_STR: {
            std::string v;
            if (!parser.get_str_option(s.key, v)) {
                return;
            }
            // Both kinds of text option have the type OPT_STR, so the non-null list accessor is
            // what marks the value for splitting.
            if (s.field.l) {
                *s.field.l(c) = split_log_sections(v);
            } else {
                *s.field.s(c) = v;
            }
            break;
        }
        default:
            assert(false);
    }
    // Runs after the store because the hook looks at the record and not at the parsed value. For
    // interpolation=true the field is set first, and force_by_interpolation then sees it and
    // switches proof generation on.
    if (s.forced) {
        s.forced(c);
    }
}

// Writes a double in plain decimal notation, never with an exponent, with the fewest digits
// that read back (through the single-precision option parser) as the same value.
class ConfigFileEntryPrinter : public ConfigurationSetter::ConfigEntryPrinter {
  public:
    // Writes the words itself, so the text does not depend on the stream's boolalpha flag.
    void operator()(std::ostream& out, const std::string& name, bool value) const override {
        out << name << " = " << (value ? "true" : "false") << "\n";
    }
    void operator()(std::ostream& out, const std::string& name, int value) const override {
        out << name << " = " << value << "\n";
    }
    // Differs from the int overload only for a negative field, which appears here as a large
    // number: -1 becomes 4294967295.
    void operator()(std::ostream& out, const std::string& name, unsigned int value) const override {
        out << name << " = " << value << "\n";
    }
    // Narrowing to float is what keeps the text short. The double nearest to a parsed 0.001 would
    // need many more digits to be told apart from its neighbours, while as a float the digits
    // 0.001 are enough. std::to_chars also ignores the locale, so the decimal separator is a point
    // everywhere.
    void operator()(std::ostream& out, const std::string& name, double value) const override {
        // Large enough for any finite float in fixed notation: the largest has 39 digits before
        // the point, and the smallest positive one, 1e-45, takes 47 characters. The assert below
        // would report a text that did not fit.
        char buf[128];
        auto res = std::to_chars(buf, buf + sizeof(buf), static_cast<float>(value),
                                 std::chars_format::fixed);
        assert(res.ec == std::errc());
        // std::to_chars writes no terminating zero, so the end of the text has to come from
        // res.ptr.
        out << name << " = " << std::string(buf, res.ptr) << "\n";
    }
    // The argument must already be a std::string. A bare const char* would choose the bool
    // overload, since a pointer converts to bool by a standard conversion, which is preferred to
    // constructing a string; the option would then be written as true.
    void operator()(std::ostream& out, const std::string& name,
                    const std::string& value) const override {
        out << name << " = " << value << "\n";
    }
};

}  // namespace

// Declares the options to the parser under the same keys that apply_option later asks for. Only
// key, type and help are handed over: ranges are checked when a value is copied, and the built-in
// defaults live in the Configuration constructor.
void ConfigurationSetter::initialize_options() {
    const char* group = nullptr;
    for (const OptionSpec& s : table()) {
        // Compares pointers, which works because the rows of one group share the pointer given to
        // TableBuilder::group. Starting from null makes the first row announce its group; after
        // that the title is set only where it changes, six times for the present table.
        if (s.group != group) {
            group = s.group;
            parser.set_cur_help_group(group);
        }
        parser.add_option(s.key, s.type, s.help);
    }
}

// Parses the active configuration and copies the option values into the record in update_order. An
// error while parsing or copying leaves through the exception before copy_to is reached, so the
// caller's record keeps its old settings. A warning is different: the values are still applied,
// and the warning is thrown at the end.
void ConfigurationSetter::update_config(Configuration* config) {
    bool warned = false;
    std::string pending;
    try {
        parse_active_config();
    } catch (const warning& w) {
        // Only the message is kept, since the exception object ends with this handler. If a value
        // turns out to be out of range further down, that error is thrown and the pending warning
        // is dropped.
        warned = true;
        pending = w.get_msg();
    }

    // Work on a copy so that a value out of range leaves the caller's record untouched.
    Configuration work(*config);
    const std::vector<OptionSpec>& specs = table();
    // The order decides which setting wins. With interpolation=true and proof_generation=false,
    // option 2 stores false first, then option 3 stores true and its hook sets proof_generation to
    // true.
    for (int number : update_order) {
        apply_option(parser, specs[number - 1], work);
    }
    // Reached only when each option has been accepted. Parent links are not copied, so the
    // caller's record keeps pointing into itself and pointers that components hold to its
    // sub-records stay valid.
    work.copy_to(config);

    // Thrown last, so a caller that catches the warning already has the updated record and can go
    // on using it.
    if (warned) {
        throw warning(pending);
    }
}

// Copies a single option from the parser's present values, without parsing the configuration
// again, and then restores what later options force. A name that is not in the table changes
// nothing and raises no error. As in update_config, a refused value leaves the caller's record
// untouched.
void ConfigurationSetter::update_option(const std::string& name, Configuration* config) {
    Configuration work(*config);
    const std::vector<OptionSpec>& specs = table();
    bool applied = false;
    // Walks the whole order and not just the one row, because the hooks to repeat are those that
    // come after the named option. Setting preprocessor.toplevel_propagation to true while
    // interpolation is on stores true at option 22, and the hook of option 3 then puts it back to
    // false. Setting dpll.store_tlemmas to false is final, as the forcing options all come before
    // it.
    for (int number : update_order) {
        const OptionSpec& s = specs[number - 1];
        if (s.key == name) {
            apply_option(parser, s, work);
            // Set only after the option has been copied, so hooks of earlier options do not run.
            // The option's own hook has already been run by apply_option.
            applied = true;
        } else if (applied && s.forced) {
            // A forced setting is never undone by an option copied before its forcer.
            s.forced(work);
        }
    }
    work.copy_to(config);
}

// Writes the record's present values and not what was given on input, so settings switched on by a
// forced hook appear with their forced value. The layout is left to the printer: this function
// decides only the order and, by the option's type, the overload that is called.
void ConfigurationSetter::dump(const Configuration* config, std::ostream& out,
                               const ConfigEntryPrinter& printer) const {
    // The accessors take a mutable record; the dump only reads through them.
    Configuration& c = const_cast<Configuration&>(*config);
    for (const char* key : dump_order) {
        // Each entry goes through the key lookup, so the output follows dump_order. That order
        // groups the options differently from the table: theory.euf comes before theory.la, for
        // example, while the table has them the other way round.
        const OptionSpec& s = spec_by_key(key);
        switch (s.type) {
            case OPT_BOOL:
                printer(out, s.key, *s.field.b(c));
                break;
            case OPT_UINT:
                // The field is an int in both cases. The cast only selects the printer's unsigned
                // overload for the rows marked with dump_unsigned.
                if (s.dump_unsigned) {
                    printer(out, s.key, static_cast<unsigned int>(*s.field.i(c)));
                } else {
                    printer(out, s.key, *s.field.i(c));
                }
                break;
            case OPT_FLOAT:
                printer(out, s.key, *s.field.d(c));
                break;
            case OPT_STR:
                // A list is flattened to a std::string first, so a printer needs no overload for
                // lists and sees the same comma-separated form that the option accepts.
                if (s.field.l) {
                    printer(out, s.key, join_log_sections(*s.field.l(c)));
                } else {
                    printer(out, s.key, *s.field.s(c));
                }
                break;
            default:
                assert(false);
        }
    }
}

// The variant for configuration text: one "key = value" line per dumped option, below a
// "[section]" header when a section name is given. Without a name the lines start straight away.
void ConfigurationSetter::dump(const Configuration* config, std::ostream& out,
                               const std::string& section) const {
    if (!section.empty()) {
        out << "[" << section << "]\n";
    }
    // Manipulators are sticky: the flag remains set on the caller's stream after this function
    // returns.
    out << std::boolalpha;
    // The argument's type selects the overload taking an entry printer, so this is not a recursive
    // call. The temporary printer lives until that call has returned.
    dump(config, out, ConfigFileEntryPrinter());
}

}  // namespace tarn
