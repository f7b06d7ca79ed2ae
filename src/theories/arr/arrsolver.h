// `arr::Solver`: the array engine of modes 0 (lemmas over weak equivalence) and 2 (frugal
// read-over-write instances). It keeps no congruence closure of its own: it reads the classes,
// representatives and explanations of the EUF engine it shares with the EUF theory solver.
// It never reports a conflict; everything it knows comes out as lemma clauses, each valid in
// the theory of arrays (premises from the EUF engine enter negated).
//
// Registration is counted: a term shared by k told atoms stays until the k-th retraction. The
// engine keeps no backtrack points; it follows backtracking through the shared EUF engine,
// retract_atom and retract_lemma. Queued lemmas survive backtracking (each is valid), not a
// pop. The caches say which cached lemmas are live: an entry leaves only through retract_lemma.
// Owned by `ArrSolverInterface`.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "terms/term.h"
#include "terms/termvisitor.h"
#include "theories/arr/arrinterpolator.h"
#include "theories/arr/arrmodelcomputer.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"
#include "util/hashmultiset.h"

namespace tarn {

class Logger;
class PolarityChecker;
class TermManager;
class TerminationTest;
namespace euf {
class Solver;
}
namespace itp {
class AtomClassifier;
}

namespace arr {

// The read of `array` at `index` built with term simplification off (restored on every exit);
// with fold_constant, the element of a constant array instead.
Term_ const* make_read(TermManager* manager, Term_ const* array, Term_ const* index,
                       bool fold_constant);

// The equality of two elements (or indices) as a lemma atom: the interface equality; over
// Bool, where no equality exists, the equivalence, folded over constants and one shared term.
Term_ const* element_eq(TermManager* manager, Term_ const* a, Term_ const* b);
// Whether a lemma literal stands on a Boolean equivalence (possibly under negations).
bool has_equivalence(TermManager* manager, const std::vector<TheoryLit>& clause);
// Appends to `out` the clauses over plain atoms that together say `clause`: each literal on an
// equivalence (x <=> y) becomes its two cases; negations move into the literal's sign. A clause
// made true by a constant is left out.
void split_equivalences(TermManager* manager, const std::vector<TheoryLit>& clause,
                        std::vector<std::vector<TheoryLit>>& out);

class Solver {
  public:
    struct Lemma {
        std::vector<TheoryLit> clause;
        LemmaProof* proof = nullptr;
        Term_ const* handle = nullptr;
    };
    struct WriteEdge {
        Term_ const* from = nullptr;
        Term_ const* write = nullptr;
        bool down = false;
    };
    struct ExtLemma {
        ExtLemma() = default;
        ExtLemma(Term_ const* a, Term_ const* b) : first(a), second(b) {
            if (second && first && second->get_id() < first->get_id()) std::swap(first, second);
        }
        bool operator==(const ExtLemma& o) const { return first == o.first && second == o.second; }
        Term_ const* first = nullptr;
        Term_ const* second = nullptr;
    };
    struct ExtLemmaHash {
        std::size_t operator()(const ExtLemma& e) const {
            return static_cast<std::size_t>(((e.first ? e.first->get_id() : 0) << 32) +
                                            (e.second ? e.second->get_id() : 0));
        }
    };
    using TermMultiSet = HashMultiSet<Term_ const*>;
    using ExtSet = hsh::HashSet<ExtLemma, ExtLemmaHash>;

    // The callback of the registration walks (see `Registration`).
    struct ArrTermVisitor {
        Solver* solver = nullptr;
        bool tell = true;
        int visit(Term_ const* t, bool pre);
    };

    Solver(Configuration::Theory::Arr* config, TermManager* manager, euf::Solver* euf);
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;
    ~Solver();

    void set_logger(Logger* l);
    void set_termination_test(const TerminationTest* t) {
        termination_test = t;
        if (model_builder) model_builder->set_termination_test(t);
    }
    void set_polarity_checker(const PolarityChecker* p) { polarity_checker = p; }
    void set_classifier(itp::AtomClassifier* c) { classifier = c; }
    void set_model_computer(ModelComputer* mc) { model_computer = mc; }
    void set_only_local_lemmas(bool on) { only_local_lemmas = on; }
    void set_ready(bool on) { ready = on; }
    bool is_ready() const { return ready; }

    Logger& log(int level, const char* section);

    bool tell_atom(Term_ const* atom);
    bool retract_atom(Term_ const* atom);
    bool check(bool approx);
    bool has_lemmas() const { return !lemmas.empty(); }
    TheorySolver::LemmaInfo get_lemma(std::vector<TheoryLit>& out);
    LemmaProof* get_last_lemma_proof();
    void retract_lemma(Term_ const* handle);
    // Drops the queued lemmas, whose terms a pop may have taken along with their definitions
    // (the proxy of a Boolean argument, the axioms of an if-then-else); each leaves its cache
    // and is made again where its terms still hold.
    void drop_queued_lemmas();
    bool equal_in_model(Term_ const* a, Term_ const* b);
    void build_abstract_model();
    void build_model();
    Term_ const* get_model_value(Term_ const* t);
    TheorySolver::Stats get_stats() const;
    void debug_dump();

    // The lemma steps of a final check; each answers whether it queued a lemma.
    bool generate_write_lemmas();
    bool generate_const_lemmas();
    bool generate_row_lemmas();
    bool generate_row_lemmas_frugal();
    // Each class of an enumerated sort that indexes or is an array read and holds no value gets
    // the lemma that it is one of the values.
    bool generate_index_value_lemmas();
    bool generate_ext_lemmas();

  private:
    // Registration is counted over the term DAG: a term is registered while a told atom is it
    // or a registered term other than an if-then-else has it as a child; `count` counts those
    // atoms and child slots. do_tell_term runs when a term is registered, do_remove_term when
    // it is no longer, each in the order a walk of the atom meets them (children first). The
    // tables so hold what per-atom counting over every term of every atom held (the
    // function-argument record of an application as long as it is registered), and walks skip
    // registered terms except to repeat the inserts into a table due to grow (its order
    // depends on when it grows). An atom not taken is never retracted: its terms, which change
    // no table, stay registered.
    struct Registration {
        std::uint64_t count = 0;
        bool fresh = false;  // registered by the running tell, not yet told
        bool taken = false;  // some term of its DAG is an array term (tell_atom's answer)
    };
    enum RegistrationStep : std::uint8_t { SKIP, WALK, FRESH, GONE };
    int tell_visit(Term_ const* t, bool pre);
    int retract_visit(Term_ const* t, bool pre);
    // Whether the read or store t has an array as its index.
    bool array_index(Term_ const* t) const;
    // Whether argument j of the function application, read or store t is recorded as a use.
    bool is_arg_use(Term_ const* t, std::uint64_t j) const;
    // The function-argument record of t (see do_tell_term); true when t has an array argument.
    bool tell_uf_args(Term_ const* t);
    bool remove_uf_args(Term_ const* t);
    // The inserts do_tell_term makes for a registered t, each undone at once: only their
    // growth tests remain.
    void retell_term(Term_ const* t);
    // Whether some table do_tell_term inserts into is due to grow.
    bool tables_grow();
    bool do_tell_term(Term_ const* t);
    bool do_remove_term(Term_ const* t);
    // Whether level-5 messages of the "ARR" section print (the traces of the walks and searches).
    bool tracing() const;
    // The read of store w at its own index (see do_tell_term), made on first request.
    Term_ const* read_at_written_index(Term_ const* w);
    bool add_read(Term_ const* a, Term_ const* r);
    bool add_write(Term_ const* a, Term_ const* w);
    bool remove_read(Term_ const* a, Term_ const* r);
    bool remove_write(Term_ const* a, Term_ const* w);
    static bool remove_inst(TermMultiSet& set, Term_ const* t);

    bool proofs_on() const;
    // The equality atom of a lemma: the interface equality, so that the EUF engine merges the
    // two terms when the atom is true (an arithmetic normal form would reach only the LA
    // solver, and the searches, which follow EUF classes, would make the same lemma again).
    Term_ const* lemma_eq(Term_ const* a, Term_ const* b);
    // The premise literal of an explanation atom.
    TheoryLit reason_lit(Term_ const* x);
    void push_plain_lemma(Lemma&& l);
    std::vector<std::vector<TheoryLit>> split_clauses;
    void poll();
    Term_ const* rep(Term_ const* t);
    // Queues `l` after dropping repeated literals (first occurrences kept in order).
    void push_lemma(Lemma&& l);
    Lemma write_lemma(Term_ const* w, Term_ const* j);
    Lemma row_lemma(Term_ const* w, Term_ const* j);
    Lemma const_lemma(Term_ const* e, Term_ const* c);
    void explain(Term_ const* a, Term_ const* b);
    bool are_local_compatible(Term_ const* t, Term_ const* u, Term_ const*& u2);
    bool are_local_compatible(Term_ const* t, Term_ const* u, Term_ const*& t2, Term_ const*& u2);
    bool local(Term_ const* t, Term_ const* u);

    // Forgets the class views below; the EUF classes must not change while they are in use.
    void reset_class_views();
    // The view of the class of `rep` (created empty on first sight), filled by expand_class.
    std::uint32_t class_view(Term_ const* rep);
    void expand_class(std::uint32_t id);
    // Logs a visit of the read search (level 5): the class, then each member.
    void trace_class(Term_ const* c, bool checking);
    bool check_propagate_read(Term_ const* r);
    bool check_propagate_const(Term_ const* k);
    bool add_row_lemma(Term_ const* c, Term_ const* t, Term_ const* r);
    bool add_consteq_lemma(Term_ const* c, Term_ const* t, Term_ const* k);
    // Walks `path` back from c, explaining each edge; returns the start class. With `jj`, the
    // index equalities go to index_eqs (false when no local pair exists); with `written`,
    // the store indices go to written_indices.
    bool explain_path(Term_ const*& c, Term_ const* jj, bool written);
    bool generate_row_lemmas_frugal(Term_ const* w, Term_ const* x, hsh::HashSet<Term_ const*>& s);

    bool generate_ext_lemmas(ExtSet& considered, bool cross);
    void compute_bowtie_relation();
    Term_ const* bowtie_representative(Term_ const* t);
    bool check_ext_arg_condition(Term_ const* a, Term_ const* b);
    bool can_ignore_ext_lemma(Term_ const* a, Term_ const* b);
    // Whether the disequality that keeps x and y apart (just found by `unmergeable_terms`)
    // holds in the model: one made only of false atoms that occur only positively does not.
    bool separated_in_model(Term_ const* x, Term_ const* y);
    bool find_witness(Term_ const* a, Term_ const* b);
    // Whether w is a sub-term of a member of t's class; memoised for one extensionality step.
    bool occurs_in_class(Term_ const* w, Term_ const* t);
    bool occurs_in_class_walk(Term_ const* w, Term_ const* t);
    Lemma ext_lemma(const ExtLemma& p);
    // The reads on the members of a's class whose index has a node, sorted by the index's
    // representative; cached for one extensionality step.
    std::pair<std::uint32_t, std::uint32_t> class_reads(Term_ const* a);

    Configuration::Theory::Arr* config;
    TermManager* manager;
    euf::Solver* euf;
    Logger* logger;
    bool owns_logger = true;
    const TerminationTest* termination_test = nullptr;
    ModelComputer* model_computer = nullptr;
    ModelBuilder* model_builder = nullptr;
    itp::AtomClassifier* classifier = nullptr;
    bool only_local_lemmas = false;
    bool ready = false;
    // While set, the searches only feed the model builder and build no lemma.
    bool feeding = false;
    const PolarityChecker* polarity_checker = nullptr;
    TermMultiSet array_terms;
    TermMultiSet write_terms;
    hsh::HashMap<Term_ const*, TermMultiSet> reads_of;
    hsh::HashSet<Term_ const*> read_terms;
    hsh::HashMap<Term_ const*, TermMultiSet> writes_of;
    hsh::HashMap<Term_ const*, hsh::HashMap<Term_ const*, std::uint64_t>> uf_arg_uses;
    hsh::HashMap<Term_ const*, hsh::HashMap<Term_ const*, std::uint64_t>> bowtie_arg_uses;
    hsh::HashMap<Term_ const*, Term_ const*> bowtie_rep;
    TermMultiSet const_arrays;
    hsh::HashMap<Term_ const*, Term_ const*> written_reads;
    // The walk of tell_atom and retract_atom over the atom's terms (on the manager's visit
    // marks; not re-entrant), its steps (one per term on the walk's path) and the terms whose
    // registration a retraction ends.
    hsh::HashMap<Term_ const*, Registration> registered;
    ArrTermVisitor registration;
    TermVisitor<ArrTermVisitor> registration_walk;
    std::vector<RegistrationStep> registration_steps;
    std::vector<Term_ const*> unregistering;
    // Arrays whose inner table of writes_of (first) or reads_of (second), and arrays whose
    // uf_arg_uses entry (third) may be due to grow.
    std::vector<Term_ const*> growing_writes, growing_reads, growing_uses;
    ExtSet ext_lemma_cache;
    hsh::HashSet<Term_ const*> write_lemma_cache;
    hsh::HashSet<Term_ const*> row_lemma_cache;
    std::deque<Lemma> lemmas;
    LemmaProof* last_lemma_proof = nullptr;
    std::deque<Term_ const*> queue;
    hsh::HashMap<Term_ const*, WriteEdge> path;
    std::vector<Term_ const*> reasons;
    std::vector<Term_ const*> index_eqs;
    hsh::HashSet<Term_ const*> written_indices;
    std::uint64_t num_write_lemmas = 0;
    std::uint64_t num_row_lemmas = 0;
    std::uint64_t num_ext_lemmas = 0;
    std::uint64_t num_const_lemmas = 0;
    // Scratch of the index-value step: enumerated sort to its index and read classes without a
    // value.
    hsh::HashMap<Type const*, std::vector<Term_ const*>> open_index_classes;
    // Scratch of the index-value and extensionality steps: the classes met so far.
    hsh::HashSet<Term_ const*> classes_seen;
    // The read searches of one final check walk the same classes once per read: each class's
    // reads, constant arrays and store edges are collected on its first visit and reused, so a
    // visit costs no class walk and no hash lookup.
    struct ClassView {
        Term_ const* rep = nullptr;
        std::uint32_t items_begin = 0, items_end = 0;
        std::uint32_t edges_begin = 0, edges_end = 0;
        bool expanded = false;
        // The search that reached the class last, and the class and edge it came through.
        std::uint64_t stamp = 0;
        std::uint32_t from = 0;
        WriteEdge edge;
    };
    // A read (index is the representative of its index) or a constant array (index null); value
    // is the representative of the read or of the constant's element.
    struct ClassItem {
        Term_ const* term;
        Term_ const* index;
        Term_ const* value;
    };
    struct ClassEdge {
        std::uint32_t to;
        Term_ const* label;
        Term_ const* write;
        bool down;
    };
    hsh::HashMap<Term_ const*, std::uint32_t> class_view_ids;
    std::vector<ClassView> class_views;
    std::vector<ClassItem> class_items;
    std::vector<ClassEdge> class_edges;
    std::vector<std::uint32_t> view_queue;
    std::uint64_t search_stamp = 0;
    struct IndexedRead {
        Term_ const* index;
        Term_ const* read;
    };
    hsh::HashMap<Term_ const*, std::pair<std::uint32_t, std::uint32_t>> class_read_ranges;
    std::vector<IndexedRead> indexed_reads;
    // occurs_in_class answers of one extensionality step, by (w, class representative).
    struct TermPairKey {
        Term_ const* first;
        Term_ const* second;
        bool operator==(const TermPairKey& o) const {
            return first == o.first && second == o.second;
        }
    };
    struct TermPairKeyHash {
        std::size_t operator()(const TermPairKey& k) const {
            return static_cast<std::size_t>(k.first->get_id() * 0x9e3779b97f4a7c15ULL +
                                            k.second->get_id());
        }
    };
    hsh::HashMap<TermPairKey, bool, TermPairKeyHash> occurs_memo;
    // The class pairs of the cached extensionality lemmas, and per array term of a step its
    // representative and store-connected group.
    ExtSet considered_pairs;
    std::vector<Term_ const*> ext_reps;
    std::vector<Term_ const*> ext_bowties;
    // Per array term of a step: bit 0 its class holds a disequality, bit 1 function-argument
    // uses (both bits when every pair is tried); and the terms with a bit set, in order.
    std::vector<std::uint8_t> ext_kinds;
    std::vector<std::uint32_t> ext_partners;
    // Scratch of the class walks.
    std::vector<Term_ const*> members;
    std::vector<Term_ const*> scratch;
};

}  // namespace arr
}  // namespace tarn
