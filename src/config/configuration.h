// Configuration: the one record holding every setting of the solver, with the built-in defaults
// filled in by its constructor. ConfigurationSetter::update_config copies option values into it
// and ConfigurationSetter::dump writes it back as option text; components read it and are
// handed a pointer to their own sub-record (the SAT engine a Dpll*, the theory manager a
// Theory*, each theory solver its Theory::Euf*, La*, ...). Field names are the last segment of
// the option key that sets them (`theory.la.split_rat_eq` -> theory.la.split_rat_eq).
//
// Every sub-record has a `parent` link to the record that contains it. Links are structural:
// they are set when a record is built and never copied, so assigning one record to another
// (operator=, copy_to) copies settings only and each side keeps pointing into itself.
// Sub-records cannot be copy-constructed (a stray copy would point into its source); copy a
// whole Configuration, or assign into an existing sub-record.
//
// The record owns its strings and lists; parents are borrowed. Components keep pointers into
// the record they were built from, so it must outlive them.
#pragma once

#include <string>
#include <vector>

#include "numbers/numbers.h"

namespace tarn {

// Non-owning link from a sub-record to its enclosing record; see the header comment.
template <class T>
class ParentLink {
  public:
    explicit ParentLink(T* p) : ptr(p) {}
    ParentLink(const ParentLink&) = delete;
    ParentLink& operator=(const ParentLink&) { return *this; }

    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    operator T*() const { return ptr; }

  private:
    T* ptr;
};

class Configuration {
  public:
    class Debug {
      public:
        explicit Debug(Configuration* parent);

        int api_call_trace = 0;
        std::string api_call_trace_filename;
        bool api_call_trace_dump_config = true;
        bool dump_theory_lemmas = false;
        // Enabled logger sections; the default is one empty name, and an empty list ("ALL")
        // enables every section.
        std::vector<std::string> log_sections{std::string()};
        bool solver_enabled = true;
        bool term_simplifications = true;
        ParentLink<Configuration> parent;
    };

    class Preprocessor {
      public:
        explicit Preprocessor(Configuration* parent);

        bool toplevel_propagation = true;
        int toplevel_propagation_limit = 0;
        // Bit set: 1 term ITE, 2 bit-vector, 4 array, 8 global, 16 arithmetic, 32 pseudo-Boolean.
        int simplification = 55;
        bool free_input_propagation = false;
        bool ite_minimization = false;
        int ite_minimization_call_limit = 150000;
        bool interpolation_ite_elimination = false;
        bool partial_nnf_conversion = false;
        bool full_cnf_conversion = false;
        ParentLink<Configuration> parent;
    };

    // Settings of one SAT engine: the main one (`dpll.`) and the inner engines of the lazy
    // bit-vector solver (`theory.bv.lazydpll.`) and of the floating-point solver
    // (`theory.fp.dpll.`). The enclosing records change some defaults of the inner engines.
    class Dpll {
      public:
        class Preprocessor {
          public:
            explicit Preprocessor(Dpll* parent);

            int mode = 0;  // 0 off, 1 preprocessing, 2 inprocessing
            int clause_size_limit = 20;
            int subsumption_size_limit = 1000;
            int elimination_grow_limit = 0;
            int elimination_phase = 1;
            bool elimination_recent_vars_only = false;
            bool try_reelimination = true;
            ParentLink<Dpll> parent;
        };

        explicit Dpll(Configuration* parent);

        // Copies every setting (the preprocessor's included) into dst; dst keeps its parent.
        void copy_to(Dpll* dst) const;

        double var_activity_growth = 1 / 0.95;
        double clause_activity_growth = 1 / 0.999;
        double branching_random_frequency = 0.001;
        int restart_strategy = 0;  // 0 geometric, 1 Luby, 2 Luby with agility, 3 dynamic
        int restart_initial = 200;
        double restart_geometric_factor = 1.5;
        double agility_decay = 0.9999;
        double agility_high = 0.2;
        double agility_low = 0.15;
        // Activity multiplier of flagged learnt clauses when ranking them for deletion.
        double flagged_clause_weight = 1.6;
        bool learnt_minimization = true;
        // Remove satisfied problem clauses (not only learnt ones) when simplifying.
        bool remove_satisfied_clauses = true;
        bool store_tlemmas = false;
        int branching_initial_phase = 0;
        int branching_cache_phase = 2;
        bool branching_random_invalidate_phase_cache = false;
        bool branching_random_ignore_polarity = true;
        bool ghost_filtering = false;
        bool minimize_model = false;
        bool allsat_minimize_model = false;
        bool pop_btpoint_reset_var_order = true;
        bool glucose_var_activity = false;
        bool glucose_learnt_minimization = false;
        int interpolation_mode = 0;
        bool proof_simplification = false;
        bool allsat_allow_duplicates = false;
        Preprocessor preprocessor;
        ParentLink<Configuration> parent;
    };

    class Theory {
      public:
        class Euf {
          public:
            explicit Euf(Theory* parent);

            bool enabled = true;
            // Take atoms the solver does not own when they are told to it.
            bool take_all_atoms = false;
            int dyn_ack = 0;
            int dyn_ack_threshold = 1;
            int dyn_ack_limit = 1000;
            bool low_priority = false;
            ParentLink<Theory> parent;
        };

        class La {
          public:
            explicit La(Theory* parent);

            bool enabled = true;
            int lazy_expl_threshold = 10;
            bool split_rat_eq = true;
            bool delay_alien = false;
            int pivoting_greedy_threshold = 0;
            int interpolation_mode = 0;
            bool interpolation_laz_use_floor = true;
            bool pure_equality_filtering = true;
            bool detect_euf_fragment = false;
            bool deduction_enabled = true;
            bool interpolation_laz_split_mixed_eq = true;
            int eps_exponent = 6;  // model epsilon is 10^-eps_exponent
            int inf_exponent = 9;  // 10^inf_exponent stands for infinity
            bool laz_equality_elimination = true;
            bool laz_internal_branch_and_bound = true;
            int laz_internal_branch_and_bound_limit = 1;
            int laz_cuts_from_proofs_mode = 3;
            bool laz_enabled = true;
            bool laz_unit_cube_test = true;
            bool reserved_flag = false;  // no option; not read
            // Difference-logic lemma search: bit 1 short, bit 2 long interpolant lemmas.
            int dl_tlemma_mode = 3;
            float dl_tlemma_min_overlap = 0.5f;
            bool dl_tlemma_skip_duplicates = false;
            ParentLink<Theory> parent;
        };

        class Arr {
          public:
            explicit Arr(Theory* parent);

            bool enabled = true;
            int mode = 0;  // 0 weak equivalence, 1 lemmas on demand, 2 frugal instantiation
            bool lazy_lemmas = false;
            int max_ext_lemmas = 0;
            bool enable_ext_polarity = true;
            bool enable_ext_arg = true;
            bool enable_witness = true;
            ParentLink<Theory> parent;
        };

        class Bv {
          public:
            explicit Bv(Theory* parent);

            bool enabled = true;
            bool delay_propagated_eqs = true;
            bool eager = true;
            int bit_blast_mode = 1;
            int interpolation_mode = 0;
            int div_by_zero_mode = 0;
            bool proof_simplification = false;
            // With a bit-vector objective of the optimization search: give the objective's bits
            // the phases of its current value, and/or prefer them for branching.
            bool optimization_phase = true;
            bool optimization_branching = false;
            int reserved_mode = 2;  // no option; not read
            // Inner engine of the lazy solver; its parent is the whole Configuration.
            Dpll lazydpll;
            ParentLink<Theory> parent;
        };

        class Fp {
          public:
            explicit Fp(Theory* parent);

            bool enabled = true;
            int mode = 1;  // 0 lazy BV encoding, 1 eager BV encoding, 2 ACDCL over intervals
            bool bv_combination_enabled = true;
            int acdcl_conflict_generalization = 2;
            int interpolation_mode = 0;
            int acdcl_single_propagation_limit = 0;
            int acdcl_single_generalization_limit = 0;
            bool acdcl_generalization_fair = true;
            // The unspecified results (fp.min/fp.max of zeros of opposite sign, fp.to_ubv/
            // fp.to_sbv out of range) are left open by default, as the language does: a fixed
            // choice answers unsat where another choice satisfies the formula.
            int minmax_zero_mode = 4;
            int to_bv_overflow_mode = 1;
            // As in Bv, for a floating-point objective.
            bool optimization_phase = true;
            bool optimization_branching = false;
            bool reserved_flag = true;  // no option; not read
            int reserved_mode = 1;      // no option; not read
            // Bit-vector settings of the encoding; its parent is the Theory record.
            Bv bv;
            ParentLink<Theory> parent;
        };

        class Na {
          public:
            explicit Na(Theory* parent);

            bool enabled = true;
            bool permanent_lemmas = true;
            bool eager_lemmas = false;
            bool enable_tangent_lemmas_frontier = true;
            int tangent_lemmas_rat_approx = 0;
            int tangent_lemmas_limit = 0;
            bool tangent_lemmas_enabled = true;
            bool sat_check_enabled = true;
            bool bound_lemmas_enabled = true;
            bool nta_enabled = true;
            int nta_rat_approx = 3;
            int nta_rat_approx_limit = 10;
            int nta_sat_mode = 1;
            bool nta_eager = true;
            int div_by_zero_mode = 1;  // 0 division by zero gives 0, 1 uninterpreted
            ParentLink<Theory> parent;
        };

        explicit Theory(Configuration* parent);

        int interface_eq_policy = 2;  // 0 lazy, 1 eager, 2 heuristic, 3 none
        bool pairwise_interface_eq = true;
        bool eq_propagation = true;
        bool pure_literal_filtering = false;
        int interface_eq_batch_size = 100;
        ParentLink<Configuration> parent;
        Euf euf;
        La la;
        Arr arr;
        Bv bv;
        Fp fp;
        Na na;
    };

    class Printer {
      public:
        explicit Printer(Configuration* parent);

        int bv_number_format = 0;  // 0 decimal, 1 binary, 2 hexadecimal
        int fp_number_format = 1;  // 0 decimal of the bits, 1 binary of the bits, 2 decimal float
        std::string defines_prefix;
        bool model_as_formula = false;
        ParentLink<Configuration> parent;
    };

    // Settings of the optimization search. No option reaches them.
    class Optimization {
      public:
        class Dpll {
          public:
            explicit Dpll(Optimization* parent);

            int search_strategy = 1;  // 0 linear, 1 binary, 2 adaptive
            bool verbose = false;
            int unsat_pivot_limit = 1;
            float reserved_ratio = 0.5f;  // not read
            QNumber pivot_ratio{1L, 2L};
            QNumber abs_threshold{0};
            bool reserved_flag = false;  // not read
            ParentLink<Optimization> parent;
        };

        class MaxDpll {
          public:
            explicit MaxDpll(Optimization* parent);

            bool reserved_flag = false;  // not read
            ParentLink<Optimization> parent;
        };

        explicit Optimization(Configuration* parent);

        // Kept with their defaults; no component reads them.
        int setting_1 = 2;
        int setting_2 = 0;
        int setting_3 = 127;
        int setting_4 = 2;
        int setting_5 = 0;
        int setting_6 = 20;
        int setting_7 = 0;
        bool setting_8 = true;
        bool setting_9 = true;
        int setting_10 = 1;
        int setting_11 = 1;
        int setting_12 = 0;
        bool setting_13 = true;
        ParentLink<Configuration> parent;
        Dpll dpll;
        MaxDpll max_dpll;
    };

    // A record with every built-in default.
    Configuration();
    // Copies every setting; the copy's parent links point into the copy.
    Configuration(const Configuration& other);
    // Copies every setting; this record's parent links keep pointing into this record.
    Configuration& operator=(const Configuration& other) = default;

    // Copies every setting into dst, whose parent links keep pointing into dst.
    void copy_to(Configuration* dst) const;

    // Settings with which no solving context can run a check, whatever the input: the message
    // says what fails and names the options that make the combination work. Empty when the
    // settings are usable.
    std::string unsupported_combination() const;
    // For a solver that gives no proofs: what proof generation is on for here (unsat cores,
    // interpolants or plain proofs) and the options that give it, `instead` naming the
    // solver's own alternatives. Starts with ": ", to follow the solver's refusal.
    std::string proof_workaround(const std::string& instead) const;

    int verbosity = 0;
    bool proof_generation = false;
    bool interpolation = false;
    bool model_generation = false;
    bool bool_model_generation = false;
    bool allow_bool_function_args = false;
    int unsat_core_generation = 0;  // 0 off, 1 proof-based, 2 lemma lifting, 3 assumptions
    bool shallow_incrementality = false;
    int random_seed = 91648253;
    Debug debug;
    Preprocessor preprocessor;
    Dpll dpll;
    Theory theory;
    Printer printer;
    Optimization optimization;
};

}  // namespace tarn
