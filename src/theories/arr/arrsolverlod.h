// `arr::ArraySolverLOD`: the lemmas-on-demand array engine (theory.arr.mode 1, and every mode
// when EUF is disabled). It never implies literals and reports a conflict only for its private
// EUF solver. At registration every write gets a write lemma and every array equality an
// extensionality lemma over a fresh witness index; at each final check the engine takes the
// combined model of the other theories, propagates every registered read down and up through
// writes and across asserted array equalities, and turns each pair of reads that meet at one
// array and index value with different values (or a read of a constant array with another
// value) into a refinement lemma. Every lemma is valid in the theory of arrays.
//
// Registration follows told and retracted atoms: a write belongs to the atom whose telling
// registered it, reads and constant arrays are counted per atom. The private congruence
// closure `array_euf` holds the asserted array equalities during one final check only.
// Owned by `ArrSolverInterface`; one thread.
//
// Split by concern: arrsolverlod.cpp (state, registration, trail, statistics),
// arrsolverlodcheck.cpp (checks and read propagation), arrsolverlodlemmas.cpp (explanations,
// lemma hand-out, model values).
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "terms/term.h"
#include "theories/arr/arrinterpolator.h"
#include "theories/arr/arrmodelcomputer.h"
#include "theories/euf/eufsolver.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {

class EufSolverInterface;
class Logger;
class TermManager;
class TerminationTest;
namespace itp {
class AtomClassifier;
}

namespace arr {

template <class Table, class Key>
bool contains(const Table& table, const Key& k) {
    return table.find(k) != table.end();
}

class ArraySolverLOD {
  public:
    enum ArrVisitMode { TELL = 0, REMOVE = 1 };
    enum Direction { DOWN = 0, UP = 1, EQ = 2, INIT = 3 };

    // The read `r` reached array `c` from array `p` by one step of direction `t`. An equality
    // event carries an asserted array equality in `r`, null `c` and `p`, direction DOWN.
    struct ToCheck {
        Term_ const* r = nullptr;
        Term_ const* c = nullptr;
        Term_ const* p = nullptr;
        int t = INIT;
        std::string to_str() const;
    };

    struct ArrTermVisitor {
        ArrTermVisitor(ArraySolverLOD* engine, ArrVisitMode mode, Term_ const* atom)
            : engine(engine), mode(mode), atom(atom) {}
        int visit(Term_ const* t, bool pre);
        ArraySolverLOD* engine;
        ArrVisitMode mode;
        Term_ const* atom;
        bool result = false;
    };

    // Ascending level; equal levels by term id; reads without a level (-1) after all others.
    struct TermLevelLt {
        explicit TermLevelLt(const hsh::HashMap<Term_ const*, int>* levels) : levels(levels) {}
        bool operator()(Term_ const* a, Term_ const* b) const;
        const hsh::HashMap<Term_ const*, int>* levels;
    };

    // `euf` is the EUF theory solver of the same manager; with theory.euf.enabled off the
    // engine makes and drives a private one instead.
    ArraySolverLOD(Configuration::Theory::Arr* config, TermManager* manager,
                   EufSolverInterface* euf);
    ArraySolverLOD(const ArraySolverLOD&) = delete;
    ArraySolverLOD& operator=(const ArraySolverLOD&) = delete;
    ~ArraySolverLOD();

    void set_logger(Logger* l);
    void set_termination_test(const TerminationTest* t) {
        termination_test = t;
        if (model_builder) model_builder->set_termination_test(t);
    }
    void set_model_computer(ModelComputer* mc) { model_computer = mc; }
    void set_classifier(itp::AtomClassifier* c) { classifier = c; }
    void set_only_local_lemmas(bool on) { only_local_lemmas = on; }

    // Registers the array terms of the atom; low byte: some term was taken, high byte 1.
    std::uint16_t tell_atom(Term_ const* atom);
    void retract_atom(Term_ const* atom);
    // Records the literal (array equalities go to a private EUF solver too); always true.
    bool assume(TheoryLit l);
    void new_decision_level();
    void cancel_until(int level);
    void push_backtrack_point();
    void pop_backtrack_point();

    // approx: only a private EUF solver is asked. False only on its conflict.
    bool check(bool approx);
    void get_conflict(std::vector<TheoryLit>& out);
    // Runs the propagation queue; false when a conflict was explained into `clause`.
    bool check_queue();

    bool has_lemmas() const;
    // Throws TheorySolver::error when nothing is pending.
    TheorySolver::LemmaInfo get_lemma(std::vector<TheoryLit>& out);
    // The proof of the lemma handed out last (one reference for the caller), once; or null.
    proof::Proof* get_lemma_proof(void* handle);
    void set_lemma_proof(proof::Proof* p);
    void retract_lemma(void*) {}

    // Clears the value cache; true when the combined model was (re)computed.
    bool build_internal_model();
    // The value of t in the combined model, cached in `map` until build_internal_model.
    Term_ const* compute_model_value(Term_ const* t, hsh::HashMap<Term_ const*, Term_ const*>& map);
    void build_model();
    Term_ const* get_model_value(Term_ const* t);
    // False for an atom of an extensionality lemma, or a term, over a witness read that the
    // last complete check passed over: its value was never checked against the arrays.
    bool decided_in_model(Term_ const* atom);

    TheorySolver::Stats get_stats() const;
    Term_ const* make_witness_index(Type const* index_type, Term_ const* eq);
    void assign_term_levels(const std::vector<Term_ const*>& terms);

    // Test access.
    bool owns_private_euf() const { return owns_euf; }
    std::size_t num_pending_writes() const { return pending_writes.size(); }
    std::size_t num_pending_ext() const { return pending_ext.size(); }
    std::size_t num_pending_refinements() const { return lemmas.size(); }
    const std::vector<TheoryLit>& get_trail() const { return trail; }
    bool is_registered(Term_ const* t) const;
    const hsh::HashMap<Term_ const*, int>& get_levels() const { return levels; }

    Logger& log(int level);

  private:
    friend struct ArrTermVisitor;

    bool do_tell_array_term(Term_ const* t, Term_ const* atom);
    bool do_remove_array_term(Term_ const* t, Term_ const* atom);
    bool is_array_eq(Term_ const* t, Type const** index = nullptr) const;
    bool is_witness_read(Term_ const* r, Term_ const* w) const;
    bool proofs_on() const;
    // The equality atom of a lemma: the interface equality (an arithmetic normal form would
    // reach only the arithmetic solver, and the EUF engine would not merge the two terms).
    Term_ const* lemma_eq(Term_ const* a, Term_ const* b);
    Term_ const* value(Term_ const* t) { return compute_model_value(t, model_values); }

    // Whether the asserted array equalities of this check (array_euf) join a and b.
    bool joined_by_array_eqs(Term_ const* a, Term_ const* b);

    void generate_const_lemmas();
    // Arrays under uninterpreted functions or used as array indices (`shared_atoms`) whose
    // EUF classes differ but whose values agree get the extensionality lemma of their
    // equality, and with models on every two such classes of one sort; true when one was
    // queued.
    bool generate_shared_eq_lemmas();
    // Tells the equality of the shared arrays b and a with its lemma, unless it is known.
    bool tell_shared_eq(Term_ const* b, Term_ const* a);
    // Whether a and b stand at one place of applications of one function, or as indices of
    // one array class: the places where one value would make them agree (from use_keys).
    bool used_alike(Term_ const* a, Term_ const* b);
    // Whether t is a constant array or writes over one.
    bool on_constant(Term_ const* t) const;
    // The EUF class of t (t itself when EUF has no node for it).
    Term_ const* shared_class(Term_ const* t);
    // Records (tell) or forgets the array arguments of t that only EUF compares.
    void note_shared_arrays(Term_ const* t, Term_ const* atom, bool tell);
    void make_model_builder();
    // Each class of an enumerated sort that indexes or is a read and holds no value gets the
    // lemma that it is one of the values; true when one was queued.
    bool generate_index_value_lemmas();
    // The written indices (into `written`) and EUF reasons (into `reason`) of one step of the
    // constant-array search, and of the whole path by which t was reached.
    void explain_step(Term_ const* from, Term_ const* to, int step);
    void explain_reach(Term_ const* t);
    // Finite index sorts: literals (u = x) for the indices x in `written`, u a value that no
    // written index has in EUF; false when the writes may cover the sort.
    bool finite_index_literals(Type const* index_type);
    void append_clause();

    void conflict_init_status(Term_ const* a, Term_ const* b);
    void conflict_add_reason(ToCheck x, Term_ const* i, Term_ const* j);
    void conflict_add_index_equality(Term_ const* i, Term_ const* j);
    void conflict_add_index_disequality(Term_ const* k, Term_ const* i, Term_ const* j);
    void conflict_add_array_equalities(const std::vector<Term_ const*>& eqs);
    void conflict_add_read_equality(Term_ const* a, Term_ const* b);
    // Adds a literal; a literal whose atom is the constant false (true when negated) is left
    // out.
    void add_literal(Term_ const* atom, bool negated);
    // The interpolation groups in which every symbol of t occurs, ascending; none without a
    // classifier (then no explanation is tracked as local: `local_status` stays 0).
    void compatible_groups(Term_ const* t, std::vector<int>& out);
    // Whether literal e keeps a local explanation local (narrowing `groups` to e's); when it
    // does not, the explanation goes through model values from here (`local_status` 2).
    // Always true for an explanation that is not tracked as local.
    bool stays_local(Term_ const* e);

    Configuration::Theory::Arr* config;
    TermManager* manager;
    ModelComputer* model_computer = nullptr;
    Logger* logger;
    bool owns_logger = true;
    const TerminationTest* termination_test = nullptr;
    hsh::HashMap<Term_ const*, hsh::HashMap<Term_ const*, ToCheck>> visited;
    hsh::HashMap<Term_ const*, hsh::HashSet<Term_ const*>> writes_of;
    hsh::HashMap<Term_ const*, Term_ const*> witness_reads;
    // The witness reads of arrays found equal that the last complete check passed over, and
    // the atoms of the extensionality lemmas handed out (with models on, part of the model).
    hsh::HashSet<Term_ const*> passed_witness_reads;
    hsh::HashSet<Term_ const*> ext_atoms;
    // Whether t's EUF class holds no term but witness reads.
    bool only_witness_reads_in_class(Term_ const* t);
    hsh::HashMap<Term_ const*, hsh::HashSet<Term_ const*>> read_atoms;
    // Array arguments of uninterpreted functions and array-sorted indices, with the told atoms
    // that contain them (never empty). EUF's congruence over them sees only its classes, so
    // two of them with one value must be made equal in EUF or told apart.
    hsh::HashMap<Term_ const*, hsh::HashSet<Term_ const*>> shared_atoms;
    // Scratch of generate_shared_eq_lemmas: (class, term) of the shared terms, and the places
    // of each (the array classes it indexes, sorted; the applications it is an argument of).
    std::vector<std::pair<Term_ const*, Term_ const*>> shared_classes;
    struct UseKeys {
        std::vector<Term_ const*> indexed;
        std::vector<Term_ const*> applied;
    };
    hsh::HashMap<Term_ const*, UseKeys> use_keys;
    // Per entry of shared_classes: an array over a finite index sort built on a constant array.
    std::vector<char> shared_fixed;
    hsh::HashSet<Term_ const*> witness_indices;  // the witnesses of extensionality lemmas
    // The terms each shared array stands in as a function argument or an index.
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> shared_uses;
    std::vector<Term_ const*> reads;
    hsh::HashMap<Term_ const*, Term_ const*> write_atoms;
    std::vector<Term_ const*> pending_writes;
    hsh::HashSet<Term_ const*> array_eqs;
    hsh::HashMap<Term_ const*, Term_ const*> model_values;
    std::vector<bool> model_marks;
    hsh::HashSet<Term_ const*> used_index_eqs;
    hsh::HashSet<Term_ const*> known_atoms;
    hsh::HashMap<Term_ const*, std::uint64_t> const_refs;
    hsh::HashMap<Term_ const*, Term_ const*> const_base;
    hsh::HashMap<Term_ const*, int> levels;
    std::vector<std::pair<Term_ const*, Term_ const*>> pending_ext;
    std::vector<Term_ const*> index_values;  // scratch of do_tell_array_term
    std::vector<TheoryLit> trail;
    std::uint64_t num_levels = 0;
    std::deque<ToCheck> queue;
    Configuration own_config;
    EufSolverInterface* euf;
    bool owns_euf = false;
    euf::Solver array_euf;
    std::vector<TheoryLit> clause;
    std::vector<Term_ const*> reason;
    std::deque<std::vector<TheoryLit>> lemmas;
    // The cases after the first of a lemma over Boolean equivalences, handed out next, with
    // the proof they share.
    std::vector<std::vector<TheoryLit>> split_rest;
    proof::Proof* split_proof = nullptr;
    bool split_ext = false;  // whether split_rest holds the cases of an extensionality lemma
    int local_status = 0;
    hsh::HashSet<int> groups;
    std::uint64_t next_lemma_id = 1;
    ModelBuilder* model_builder = nullptr;
    itp::AtomClassifier* classifier = nullptr;
    bool only_local_lemmas = false;
    proof::Proof* lemma_proof = nullptr;
    std::uint64_t num_write_lemmas = 0;
    std::uint64_t num_ext_lemmas = 0;
    std::uint64_t num_refinement_lemmas = 0;
    std::uint64_t num_euf_conflicts = 0;
    // With a private EUF solver: the refinement lemmas handed out since the last pop, by their
    // sorted literal words. One that comes again means that the combined model ignores atoms
    // the SAT engine already satisfies (equalities of a sort no enabled solver decides), and
    // the search would not end.
    hsh::HashSet<std::string> handed_out;
    // Write and extensionality lemmas handed out inside backtrack points, with the number of
    // open points at the time. The engine drops such a clause with its point when it names an
    // atom made inside it (the read equality of a write lemma usually is), so a pop queues the
    // lemma again while its term stays registered; it is made only once otherwise.
    std::size_t open_points = 0;
    std::vector<std::pair<std::size_t, Term_ const*>> given_writes;
    std::vector<std::pair<std::size_t, std::pair<Term_ const*, Term_ const*>>> given_ext;
    // The constant-array search: per array, the constant that reached it first, the array
    // it came from and the step (INIT for the constant itself).
    struct Reach {
        Term_ const* k = nullptr;
        Term_ const* parent = nullptr;
        int step = INIT;
    };
    hsh::HashMap<Term_ const*, Reach> reach;
    hsh::HashSet<Term_ const*> expanded;
    // Scratch of the constant-array step and of the clause de-duplication.
    std::vector<Term_ const*> members;
    // Scratch of the index-value step.
    hsh::HashSet<Term_ const*> value_classes_seen;
    hsh::HashMap<Term_ const*, Term_ const*> shared_by_value;
    std::vector<Term_ const*> enum_values;
    std::vector<Term_ const*> written;
    std::vector<Term_ const*> domain;
    std::vector<int> group_scratch;
    // Scratch of decided_in_model.
    std::vector<Term_ const*> walk;
    hsh::HashSet<Term_ const*> walked;
};

std::ostream& operator<<(std::ostream& out, const ArraySolverLOD::ToCheck& x);

}  // namespace arr
}  // namespace tarn
