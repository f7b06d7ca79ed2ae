// `laz::Solver`: the integer layer over the LA theory solver's simplex. After a consistent
// simplex check it tells whether the assignment is integral, checks the asserted integer
// equalities for an integer solution (Diophantine elimination), substitutes them into the
// integer inequalities and rounds them inward (tightening, which can reveal conflicts the
// rational simplex misses), and in final checks leaves one branch-and-bound lemma (a split on
// a variable, or a cut from the proof that the tight constraints have no integer solution)
// for the SAT engine. It also answers every model query of LA once it exists.
//
// Owned by `LaSolverInterface`, which creates it once integer atoms exist and keeps it told of
// every push, pop and retraction of its simplex. Ids are the term mapper's: this layer takes
// constraint ids (tightened constraints) and variable ids (fresh Diophantine variables) from
// its counters and gives them back newest first. `integral_status` is trusted while non-zero:
// 1 integral through the Diophantine substitutions, 2 integral as the simplex stands.
//
// Mixed equalities are not lost to the integer checks: an asserted equality over a real
// variable defines that variable (Gaussian elimination, in stack order), and constraints whose
// real variables all drop out under those definitions enter the Diophantine check and the
// tightening as integer constraints, their explanations widened by the equalities used. Without
// this, a real variable pinned to integers (x = floor(x), or an ite branch) leaves branch and
// bound on an unbounded problem that never ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "numbers/deltanumber.h"
#include "sat/lbool.h"
#include "terms/term.h"
#include "theories/la/constraintmapper.h"
#include "theories/la/lasolver.h"
#include "theories/la/termmapper.h"
#include "theories/laz/diophantine.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"
#include "util/logger.h"

namespace tarn {

class Logger;
class TermManager;
class TerminationTest;

namespace proof {
class Proof;
}
namespace itp {
class AtomClassifier;
}
namespace opt {
class OptSearch;
}

namespace laz {

// Tells the interface variables (those of terms shared with other theories).
class InterfaceTermChecker {
  public:
    virtual ~InterfaceTermChecker() = default;
    virtual bool operator()(int var) const = 0;
};

// Fresh variables from the term mapper's variable counter; ids given back are reused newest
// first while they are still below the counter. A stacked id missing from `free_set` is stale
// (in use again, or released by the mapper) and skipped.
class TermMapperFreshVarProvider : public FreshVarProvider {
  public:
    explicit TermMapperFreshVarProvider(la::LinearTermMapper* m) : term_mapper(m) {}
    int new_var() override;
    void free_var(int v) override;
    // The term mapper released every id >= v.
    void retract_vars_upto(int v);
    void mark_used(int v) { free_set.erase(v); }

  private:
    la::LinearTermMapper* term_mapper;
    std::vector<int> free_stack;
    hsh::HashSet<int> free_set;
};

class Solver {
  public:
    Solver(Configuration::Theory::La* config, TermManager* term_manager, Logger* logger,
           la::Solver* simplex, la::LinearTermMapper* term_mapper,
           la::ConstraintMapper* constraint_mapper);
    virtual ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // Hooks of variants: optimization is not handled by this layer.
    virtual bool optimization_set(opt::OptSearch*, int) { return false; }
    virtual bool optimization_unset() { return false; }
    virtual bool optimization_store_optimum() { return false; }
    // Variables for which this answers true are ignored by the integrality tests.
    virtual bool should_skip_variable(int) { return false; }
    virtual bool should_use_laz_equality_elimination() { return config->laz_equality_elimination; }

    void set_logger(Logger* l) {
        logger = l;
        if (ibb_solver) ibb_solver->set_logger(l);
    }
    void set_termination_test(const TerminationTest* t);
    void set_interface_term_checker(const InterfaceTermChecker* c) { interface_term_checker = c; }

    // ---- following the owner's constraint stack
    // The linear term of an id without an atom (an interface equality).
    void set_linear_term(int c, const la::LinearTerm& t);
    const la::LinearTerm& get_linear_term(int c);
    void notify_pushed_constraint(int c);
    void pop_constraint(int c);
    void retract_constraint(int c);
    void retract_vars_upto(int v);

    // ---- checks (run in this order after a consistent simplex check)
    // Cached integer equation of a constraint; null for "!=", non-integer variables, no
    // variables.
    Equation* get_equation(int c);
    bool model_is_integral();
    bool model_is_integral(bool full);
    // False: the asserted integer equalities have no integer solution (conflict pending).
    bool check_equalities();
    // l_True: integral assignment found; l_False: conflict pending; l_Undef: go on.
    lbool check_substitute_equalities(const hsh::HashSet<TheoryLit>& ignore, bool final_check);
    int find_in_tightening_cache(int c) const;
    // p with every hypothesis of a tightened constraint replaced by its tightening node.
    // Consumes p's reference; the result carries one.
    proof::Proof* get_tightening_proof(proof::Proof* p);
    // The proof of an infeasible tightening of constraint m (sources and data recorded).
    void set_infeasible_tightening_proof(int m);
    // Leaves a lemma (unless the model is integral); always true.
    bool branch_and_bound(const hsh::HashSet<TheoryLit>& ignore, itp::AtomClassifier* classifier);
    // Hands over the pending lemma: one atom or `not` term per literal.
    bool get_branch_and_bound_clause(std::vector<Term_ const*>* out, bool* extended);
    // Replaces a pending extended lemma by a split on a variable (the owner asks for it when
    // the engine already holds the extended one).
    void build_branch_and_bound_clause_from_var();
    bool get_conflict(std::vector<int>* out);
    proof::Proof* get_conflict_proof();

    // ---- models
    void build_model(const std::vector<la::Equation>& rows);
    bool get_model_value(int v, QNumber* out, bool default_zero);
    bool get_model_value(int v, QNumber* out) { return get_model_value(v, out, true); }
    bool is_true_in_model(int c);
    void build_abstract_model(const hsh::HashSet<Term_ const*>& terms);
    bool get_abstract_model_value(int v, la::DNumber* out);
    bool equal_in_model(int a, int b);

    // ---- helpers
    Term_ const* get_term(const QNumber& q);
    bool constr_is_int(int c);
    void get_stats(std::vector<std::pair<std::string, std::string>>& out) const;
    int get_integral_status() const { return integral_status; }
    // Counts the models the internal search found.
    std::uint64_t get_model_epoch() const { return model_epoch; }
    DiophantineSystem& get_diophantine() { return diophantine; }
    TermMapperFreshVarProvider* get_fresh_var_provider() { return fresh_var_provider; }
    // One draw of the branching generator: the new 48-bit state.
    std::uint64_t draw();

    // ---- internal branch and bound on a private simplex
    // 2: the unit cube test found a point whose rounding is integral and feasible; 1: the
    // search found an integral point; 0: undecided (limit, nothing to split); -1: infeasible
    // (`conflict` holds the ids).
    int internal_bb(const hsh::HashSet<TheoryLit>& ignore, unsigned limit);
    // The branch limit of a final check for the configured value.
    static unsigned internal_bb_limit(int configured, std::size_t num_vars);

    // ---- cuts from proofs (also used by tests)
    void identify_defining_constraints(la::Solver* s);
    bool defining_constraints_infeasible();
    bool good_unsat_proof();
    bool eval_to_zero(la::Solver* s, const Equation& e);
    Term_ const* get_term_for_var(int v);
    void build_branch_and_bound_clause_from_unsat_proof();
    bool cut_fits_a_group(itp::AtomClassifier* classifier);
    void build_branch_and_bound_clause_from_defining_constraint();

  private:
    // The model value of v read as in `status` (0 throws).
    bool model_value(int status, int v, QNumber* out, bool default_zero);
    struct BBFrame {
        int var;
        int left;   // negated once taken
        int right;  // negated once taken or skipped
        hsh::HashSet<int> conflict_ids;
    };
    // Hash and equality of the cuts the internal search met: constant, then the pairs in order.
    struct Equation_hash_eq {
        std::uint64_t operator()(const Equation& e) const;
        bool operator()(const Equation& a, const Equation& b) const;
    };
    // Branching score: minus the mean count of non-integral variables right after a split of
    // the variable (observations go to the first pair).
    struct BBVarScore {
        std::uint64_t first_sum = 0, second_sum = 0, first_count = 0, second_count = 0;
        double operator()() const;
    };

    lbool internal_bb_init(const hsh::HashSet<TheoryLit>& ignore);
    void internal_bb_deinit();
    void internal_bb_push_cube_constraints(int id, const la::LinearTerm& t, bool is_int);
    bool internal_bb_model_is_integral();
    // A new frame: a split on a variable, or (split_on_cut, the cut met before in this run) on
    // the cut of the defining constraints. False when nothing can be split.
    bool internal_bb_branch(bool split_on_cut);
    int internal_bb_pick_variable();
    // Takes the internal simplex's conflict into the top frame.
    void internal_bb_take_conflict(int branch);
    // Moves p's reference under branch constraint a.
    void internal_bb_attach_proof(int a, proof::Proof* p);
    // The refutation of a frame whose branches are both done (one new reference).
    proof::Proof* internal_bb_joined_proof(const BBFrame& f);
    int new_ibb_constraint(const la::LinearTerm& t, bool is_int);
    // Values of the run's model (statuses 3 and 4): derived, defined through the Diophantine
    // system, or read from the internal simplex (rounded unless `status` is 3).
    bool internal_bb_get_value(int v, QNumber* out, int status);
    bool internal_bb_get_abstract_value(int v, la::DNumber* out);
    // One-sided variables take the tightest integer their dropped constraints allow.
    void derive_one_sided_values(bool abstract);
    // The run's model satisfies every constraint pushed on the owner's simplex.
    bool internal_model_holds();
    Logger& log();
    // Whether a level-4 line can be written: one cheap test that guards log lines on paths
    // run per check, and lines whose values cost something to compute.
    bool log_on() const { return logger != nullptr && logger->verbosity >= 4; }
    bool is_int_var(int v) const;
    // The integer equation of sum linear rel k (see get_equation); null when there is none.
    Equation* integer_equation(const la::Equation& linear, la::LinearTerm::op rel,
                               const QNumber& k) const;
    void record_diophantine_conflict();
    // ---- real variables eliminated through asserted equalities
    // Under interpolation the elimination is off: its proofs have no rule for it.
    bool eliminates_reals() const { return !interpolation; }
    // Substitutes the real definitions into e until none applies; appends the equalities used
    // (each once) to sources. True when something was substituted.
    bool substitute_real_defs(Equation& e, std::vector<int>* sources) const;
    // Records the mixed equality c (no integer equation of its own): a definition of one of its
    // real variables, or, when none is left, a marker and in `out` the integer equation of the
    // rest (true).
    bool add_real_equality(int c, const la::LinearTerm& t, Equation* out);
    // The integer equation of t with its real variables substituted; false when none was
    // substituted or a non-integer variable stays. sources as for substitute_real_defs.
    bool real_free_equation(const la::LinearTerm& t, Equation* out, std::vector<int>* sources);
    // Appends the equalities behind each id that rests on real definitions; true when any.
    bool expand_real_sources(std::vector<int>& ids) const;
    void pop_real_equality();
    // The terms of a (variable, coefficient) list as a left-nested sum.
    Term_ const* linear_sum(const la::Equation& e, bool from_zero);
    // The model of status 1 satisfies every pushed constraint (evaluated over the current
    // assignment, eliminated variables through their definitions).
    bool substituted_model_holds();
    // sum r k for one constraint's relation r (false for NONE).
    static bool relation_holds(const la::DNumber& sum, la::LinearTerm::op r, const la::DNumber& k);
    bool value_for_check(int v, la::DNumber* out);

    Configuration::Theory::La* config;
    TermManager* term_manager;
    Logger* logger;
    la::Solver* simplex;
    la::LinearTermMapper* term_mapper;
    la::ConstraintMapper* constraint_mapper;
    TermMapperFreshVarProvider* fresh_var_provider;
    const TerminationTest* termination_test = nullptr;
    const InterfaceTermChecker* interface_term_checker = nullptr;
    bool proof_generation;
    // Interpolation reads every integer conflict as a proof: one without is not reported.
    bool interpolation;
    proof::Proof* conflict_proof = nullptr;
    bool conflict_proof_ready = false;
    std::vector<int> nonint_vars;
    hsh::HashMap<int, Equation*> equation_cache;
    hsh::HashMap<int, Equation*> defining_constraints;
    std::vector<int> defining_order;
    QNumber alpha;
    DiophantineSystem diophantine;
    int integral_status = 0;
    std::uint64_t model_epoch = 0;
    // The status the last `build_model` ran in; its model outlives later status resets.
    int model_status = 0;
    bool diophantine_changed = false;
    int tightened_upto = -1;
    int cuts_countdown = 1;
    int cuts_period = 2;
    DiophantineSystem defining_system;
    std::vector<int> defining_conflict;
    Equation cut;
    QNumber cut_gcd;
    std::vector<Term_ const*> bb_clause;
    bool bb_clause_extended = false;
    hsh::HashSet<Term_ const*> bb_lemma_atoms;
    hsh::HashSet<Term_ const*> extended_bb_atoms;
    std::vector<int> conflict;
    std::vector<QNumber> conflict_factors;
    hsh::HashMap<QNumber, Term_ const*, Hasher<QNumber>> number_terms;
    hsh::HashMap<int, la::LinearTerm> linear_terms;
    hsh::HashMap<int, int> tightening_cache;
    hsh::HashMap<int, std::vector<int>> tightening_sources;
    // Tightened constraint id to the gcd and factors of its substitution (proofs only).
    hsh::HashMap<int, std::pair<QNumber, std::vector<QNumber>>> tightening_proof_data;
    hsh::HashMap<proof::Proof*, proof::Proof*> proof_rebuild_map;
    // Live tightened constraints by their term and sources, and back.
    hsh::HashMap<std::string, int> tightened_ids;
    hsh::HashMap<int, std::string> tightened_keys;
    // Sources of infeasible tightenings, by the id of the constraint tightened.
    hsh::HashMap<int, std::vector<int>> infeasible_sources;
    // Their gcd and factors, as for a tightened constraint (proofs only).
    hsh::HashMap<int, std::pair<QNumber, std::vector<QNumber>>> infeasible_proof_data;
    hsh::HashMap<int, QNumber> model_values;
    // Mixed equalities in stack order: each defines `var` (0: none, the equality's integer
    // rest went to `diophantine` under its id, or it had none) by `def`, which holds var with
    // coefficient -1 and mentions no variable defined earlier. `sources` are the equalities it
    // rests on, its own id last.
    struct RealDef {
        int constraint;
        int var;
        Equation def;
        std::vector<int> sources;
    };
    std::vector<RealDef> real_defs;
    hsh::HashMap<int, std::size_t> real_def_of_var;
    hsh::HashMap<int, std::size_t> real_def_of_constraint;
    // Tightened constraints (by id) and infeasible tightenings (by source id) that rest on real
    // definitions: their conflicts carry no proof of their own.
    hsh::HashSet<int> real_tightened;
    hsh::HashSet<int> real_infeasible;
    std::uint64_t num_equational_conflicts = 0;
    std::uint64_t num_tightening_conflicts = 0;
    std::uint64_t num_ibb_calls = 0;
    std::uint64_t num_ibb_timeouts = 0;
    std::uint64_t num_ibb_conflicts = 0;
    std::uint64_t num_ibb_branches = 0;
    std::uint64_t num_normal_bb_lemmas = 0;
    std::uint64_t num_extended_bb_lemmas = 0;
    std::uint64_t random_state;
    // Internal branch and bound.
    std::vector<BBFrame> ibb_frames;
    hsh::HashMap<int, BBVarScore> ibb_var_scores;
    std::vector<int> ibb_constraints;
    std::unique_ptr<la::ConstraintMapper> ibb_constraint_mapper;
    std::unique_ptr<la::Solver> ibb_solver;
    std::vector<int> ibb_initial_constraints;
    std::vector<int> ibb_cube_constraints;
    std::size_t ibb_pushed = 0;
    // With proofs: the refutation under each branch constraint id (one reference each).
    hsh::HashMap<int, proof::Proof*> ibb_hyp_proofs;
    // Cuts met by branching in this run.
    hsh::HashSet<Equation, Equation_hash_eq, Equation_hash_eq> ibb_equations;
    // A branch's refutation came without a proof: the run's conflict gets none of its own.
    bool ibb_proof_missing = false;
    // Problem variables of the internal simplex (its slack ids go back after a run).
    hsh::HashSet<int> ibb_vars;
    // (x or -x, dropped constraint ids): x bounded from above (+) or below (-) only.
    std::vector<std::pair<int, std::vector<int>>> model_derivations;
    hsh::HashMap<int, QNumber> abstract_values;
};

}  // namespace laz
}  // namespace tarn
