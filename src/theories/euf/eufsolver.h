// `euf::Solver`: the congruence-closure engine. An e-graph over the terms of one `TermManager`
// into which equalities and disequalities are asserted; it finds congruences and conflicts,
// explains every derived equality by the asserted atoms behind it (optionally with a proof
// object, theories/euf/eufproof.h), queues the atoms its merges imply, and undoes any suffix of
// its history. The EUF theory solver owns one and shares it with the cardinality checker and
// the array solver; the model store, the interpolators and other solvers own private ones.
//
// Encoding: f(a1, ..., an) is CONS(SYMB_f, CONS(a1, CONS(a2, ... CONS(an, nil)))) with the
// outermost node of kind TERM carrying the term; a constant is CONS(SYMB_c, nil) of kind TERM;
// an if-then-else term is a constant with a symbol node of its own. Nodes are hash-consed by
// their pair of children and come from a pool. A class holds nodes of one shape only, so one
// use ring per class suffices: linked through `next_left_use` in TERM and SYMB classes, through
// `next_right_use` in argument-list (CONS) classes.
//
// Invariants between operations: every member reaches its root through `root`; the `next`
// ring holds exactly the members; a root's size is its ring length and its use count the
// length of its use ring; for every two-child node N with cong == N the signature table maps
// (label(root(N.left)), label(root(N.right))) to N; two nodes of one class are connected in
// the proof forest, whose edges join TERM nodes only; `pending` is empty and no mark is set.
//
// Every mutation pushes an undo cell; undoing cells in reverse order restores labels, rings,
// signatures and the forest exactly. Explaining an implied literal at its reason position cuts
// the log back to that position; the cut is remembered and replayed before any operation that
// needs the full state, so no asserted fact is ever lost (closing levels drops what it closes
// without replaying it).
//
// Inconsistency is state, not an exception: `check` answers false and the conflict record says
// why. Errors (`Solver::error`) mark callers' mistakes: an unknown term looked up without
// creation, a proof asked of literals that are not contradictory.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "terms/term.h"
#include "theories/euf/flatptrmap.h"
#include "util/exception.h"
#include "util/hashmap.h"
#include "util/memory.h"
#include "util/mempool.h"

namespace tarn {

class Logger;
class TerminationTest;
class TermManager;

namespace euf {

class EqProof;
class EqHyp;
class EqConflict;
class EqNode;
class Solver;

// One side of an asserted disequality, kept in a ring at the root of each of the two classes.
struct DiseqRecord {
    EqNode* other;      // a node of the other class (its current root is other->root)
    Term_ const* atom;  // the atom that asserted the disequality
    DiseqRecord* next;  // next record of the ring
};

class EqNode {
  public:
    enum NodeKind : std::uint32_t { TERM = 0, SYMB = 1, CONS = 2 };

    // The empty argument list: id 0, label 0, kind CONS, its own root; shared by every engine,
    // never merged, no use ring.
    static EqNode nil_node;

    explicit EqNode(std::int32_t id);
    EqNode(std::int32_t id, EqNode* left, EqNode* right, NodeKind kind);
    // Resets every field: a singleton class of its own, no uses, no forest parent.
    void init(std::int32_t id, Term_ const* term, EqNode* left, EqNode* right, NodeKind kind);

    // What root selectors and queries read.
    std::int32_t get_id() const { return id; }
    std::int32_t get_label() const { return label; }
    NodeKind get_kind() const { return static_cast<NodeKind>(info & 3u); }
    // Number of members of the class; meaningful at a root.
    std::uint32_t get_size() const { return info >> 4; }
    // The term of a TERM node; null for the other kinds.
    Term_ const* get_term() const { return get_kind() == TERM ? term : nullptr; }
    // The symbol key of a SYMB node (symbol id, or minus the id of an if-then-else term).
    std::int64_t get_symbol_key() const { return key; }
    EqNode* get_root() const { return root; }
    EqNode* get_next() const { return next; }
    EqNode* get_left() const { return left; }
    EqNode* get_right() const { return right; }
    EqNode* get_cong() const { return cong; }
    EqNode* get_parent() const { return parent; }
    // Number of uses; meaningful at a root.
    std::uint32_t get_num_uses() const { return use_info >> 1; }
    // The term of a TERM node is a numeral / a value of an enumerated sort or a rounding mode
    // (pairwise distinct constants, whichever theory owns them).
    bool is_numeral() const { return info & 4u; }
    bool is_enum_value() const { return info & 8u; }

    // "(" address ")[" label "]" then "(SYMB: key)", "(CONS:" left right ")" or
    // "(TERM: " shallow term ")"; the empty text for nil_node.
    std::string to_str() const;

  private:
    friend class Solver;

    void set_size(std::uint32_t s) { info = (info & 15u) | (s << 4); }
    void set_uses(std::uint32_t u) { use_info = (use_info & 1u) | (u << 1); }
    bool marked() const { return use_info & 1u; }
    void set_mark(bool on) { use_info = on ? (use_info | 1u) : (use_info & ~1u); }

    std::int32_t label;
    std::int32_t id;
    std::uint32_t info;      // bits 0-1 kind, bit 2 numeral, bit 3 enum value, bits 4-31 size
    std::uint32_t use_info;  // bit 0 mark, bits 1-31 number of uses
    EqNode* root;
    EqNode* next;
    EqNode* cong;
    EqNode* uses;
    EqNode* left;
    EqNode* right;
    EqNode* next_left_use;
    EqNode* next_right_use;
    union {
        Term_ const* term;
        std::int64_t key;
    };
    EqNode* parent;
    DiseqRecord* diseqs;
};

// Writes EqNode::to_str; nothing for null.
std::ostream& operator<<(std::ostream& out, const EqNode* n);

// Chooses the surviving root of a merge: called with the two roots, on return `a` survives.
class EqRootSelector {
  public:
    virtual ~EqRootSelector();
    virtual void operator()(EqNode*& a, EqNode*& b) = 0;
};

// Receives the equalities the engine derives between term nodes (not the asserted ones).
class EqPropagator {
  public:
    virtual ~EqPropagator();
    virtual void propagate(Term_ const* lhs, Term_ const* rhs, unsigned long position) = 0;
};

class Solver {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    struct stats {
        std::uint64_t nodes_created = 0;
        std::uint64_t nodes_deleted = 0;
        std::uint64_t eqs_asserted = 0;
        std::uint64_t neqs_asserted = 0;
        std::uint64_t merges = 0;
        std::uint64_t merges_undone = 0;
        std::uint64_t atoms_retold = 0;
    };

    using TermPair = std::pair<Term_ const*, Term_ const*>;

    // Kinds of undo cells.
    enum CellKind : std::uint8_t {
        CHECKPOINT = 0,
        SYMBOL_NODE = 1,           // d: the term whose symbol node was made
        CONS_NODE = 2,             // a, b: the children; c: the node when it is a TERM node
        TELL = 3,                  // d: the atom
        MERGE = 4,                 // a: survivor, b: absorbed root, c: the re-hashed root
        HYPOTHESIS = 5,            // a, b: the nodes of the asserted equality; c: its key
        DISEQ = 6,                 // a, b: roots; c: record in b's ring, d: record in a's
        FOREST_EDGE = 7,           // a, b: the nodes joined
        CONSTRAINT = 8,            // d: the atom, bit 0 the value
        INTERFACE_CONSTRAINT = 9,  // a, b: the terms, d: the value
        NODE_REQUEST = 10,         // d: the term; c: 1 for a symbol node, else a term node
    };

    struct UndoCell {
        std::uint64_t kind;
        std::uintptr_t a, b, c, d;
    };

    // The undo log: chunks of 1622 cells in a doubly linked list, kept for reuse until the
    // engine dies.
    class UndoStack {
      public:
        static constexpr std::size_t chunk_cells = 1622;
        UndoStack() = default;
        UndoStack(const UndoStack&) = delete;
        UndoStack& operator=(const UndoStack&) = delete;
        ~UndoStack();

        void push(const UndoCell& c) {
            if (!cur || in_cur == chunk_cells) next_chunk();
            cur->cells[in_cur++] = c;
            ++total;
        }
        UndoCell& top() { return cur->cells[in_cur - 1]; }
        void pop() {
            assert(total > 0 && in_cur > 0);
            --total;
            if (--in_cur == 0 && cur->prev) {
                cur = cur->prev;
                in_cur = chunk_cells;
            }
        }
        std::size_t size() const { return total; }
        bool empty() const { return total == 0; }
        // The cell with index i counted from the bottom.
        const UndoCell& at(std::size_t i) const;
        std::size_t num_chunks() const;

      private:
        // Moves to the next chunk, making it when there is none.
        void next_chunk();

        struct Chunk {
            Chunk* next;
            Chunk* prev;
            UndoCell cells[chunk_cells];
        };
        Chunk* first = nullptr;
        Chunk* cur = nullptr;
        std::size_t total = 0;
        std::size_t in_cur = 0;
    };

    // Walks a class ring from its root: dereferencing gives the member's term.
    struct congruence_class_iterator {
        EqNode* cur = nullptr;
        EqNode* first = nullptr;
        Term_ const* operator*() const { return cur->get_term(); }
        congruence_class_iterator& operator++() {
            cur = cur->next;
            if (cur == first) cur = first = nullptr;
            return *this;
        }
        bool operator==(const congruence_class_iterator& o) const {
            return cur == o.cur && first == o.first;
        }
        bool operator!=(const congruence_class_iterator& o) const { return !(*this == o); }
    };

    // ------------------------------------------------------------------ settings
    // Build proof objects for hypotheses, explanations and conflicts.
    bool proofs_enabled = false;
    // Remember atoms whose tell a backtrack undoes and tell them again.
    bool keep_told_atoms = false;
    // Explanations record the congruences they use (for dynamic Ackermann lemmas).
    bool record_congruences = false;
    // 0: no implied atoms; 1: atoms joining the class of `true`; 2: also those joining `false`.
    int implication_level = 2;
    // Chooses the root of every merge; not owned.
    EqRootSelector* root_selector = nullptr;
    // Off: nothing done while no checkpoint is open is logged or kept for explanations, so it
    // is never undone, cut, explained or `reset`; for an engine that only grows below its
    // checkpoints and is asked only for consistency and classes (the model store's). Saves
    // the log's and the hypotheses' memory and time.
    bool record_base_level = true;

    // Builds an empty engine and the nodes of `true` and `false`.
    explicit Solver(TermManager* mgr);
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    TermManager* get_term_manager() const { return mgr; }
    const stats& get_stats() const { return statistics; }

    // Undoes every cell without remembering atoms; empties the implied queue and re-tell list.
    void reset();

    // The logger (owned until one is installed) positioned for a message of `level` in the
    // section "EUF_SOLVER", with the line prefix written.
    void set_logger(Logger* l);
    Logger& log(int level);

    // Receiver of derived equalities (not owned; null detaches).
    void set_eq_propagator(EqPropagator* p) { propagator = p; }
    EqPropagator* get_eq_propagator() const { return propagator; }

    // ------------------------------------------------------------------ nodes
    // The TERM node of t. Without `create` t must have one (Solver::error otherwise).
    EqNode* node_of_term(Term_ const* t, bool create);
    // Whether t has a TERM node.
    bool has_node(Term_ const* t);
    // The SYMB node of t's head symbol key; null when absent and not created.
    EqNode* get_symbol_node(Term_ const* t, bool create);
    // False when t's symbol node does not exist; else stores its key.
    bool get_node_symbol_id(Term_ const* t, long& key);
    // The two terms have the same symbol node (also when neither has one).
    bool equivalent_symbol_nodes(Term_ const* a, Term_ const* b);

    // ------------------------------------------------------------------ assertions
    // Pushes a tell cell and creates the nodes of the atom and its sub-terms; returns its node.
    EqNode* tell_atom(Term_ const* atom);
    // Asserts a told atom true or false.
    void push_constraint(Term_ const* atom, bool value);
    // Asserts a = b or a != b through their interface equality (a and b must have nodes; the
    // equality's nodes are made here).
    void push_constraint(Term_ const* a, Term_ const* b, bool value);
    // Merges the classes of two told terms as an asserted equality atom would, but makes no
    // node for the atom: `reason` (the equality, not necessarily told) stands for it. The fact
    // is not logged for replay, so positioned explanations must not cut below it.
    void assert_equal(Term_ const* a, Term_ const* b, Term_ const* reason);
    // False once an inconsistency was found (until a backtrack).
    bool check();
    // Takes the oldest implied atom; false when none is queued.
    bool get_next_implied(Term_ const** atom, bool* negated, std::size_t* position);
    // Whether the classes of two known terms may never be merged (writes the conflict record
    // when true); false when either has no node.
    bool unmergeable_terms(Term_ const* a, Term_ const* b);
    // Whether the class of a known term holds a disequality (false when it has no node).
    bool has_disequalities(Term_ const* t);

    // ------------------------------------------------------------------ backtracking
    // Opens a level; empties the implied queue and tells remembered atoms.
    void push_checkpoint();
    // Closes n levels (everything asserted and told inside them).
    void backtrack(std::size_t n);
    // Undoes cells until the log holds `size` cells.
    void backtrack_at(std::size_t size);
    // Undoes cells until this atom's tell cell is undone; keeps no atom, touches neither the
    // implied queue nor the consistency flag. An atom waiting to be told again is dropped from
    // the re-tell list; an atom without a tell cell in the log undoes nothing.
    void retract_atom(Term_ const* atom);
    // Atoms of closed levels above k wait until the level reaches them or k; lowering k drops
    // waiting atoms of levels above it.
    void set_backtrack_keep_told_checkpoint_limit(std::size_t k);
    std::size_t get_keep_told_limit() const { return keep_told_limit; }
    // Number of open checkpoints.
    std::size_t get_level() const { return level + replay_checkpoints; }
    // Number of cells in the log.
    std::size_t undo_size();
    const UndoStack& get_undo_stack();

    // ------------------------------------------------------------------ explanations
    // Empties the explanation set, the explanation cache and the recorded congruences.
    void explain_clear_helpers();
    // Explains x = y (one class) into the explanation set; the proof (null without proofs)
    // holds one reference for the caller. The set holds the atoms asserted true and (not A)
    // for an atom A asserted false whose edge to `false` the path takes (a Boolean argument
    // joined to `false` is one).
    EqProof* explain_by_trans(EqNode* x, EqNode* y);
    // Explains the congruence of two applications whose arguments are pairwise in one class.
    EqProof* explain_by_congr(EqNode* x, EqNode* y);
    const hsh::HashSet<Term_ const*>& get_explanation_set() const { return expl_set; }
    // The atom / cached hypothesis proof (one more reference) of a pair; null when absent.
    Term_ const* get_hyp(Term_ const* a, Term_ const* b);
    EqProof* get_hyp_proof(Term_ const* a, Term_ const* b);
    // A hypothesis leaf (count 1).
    EqHyp* make_hyp_proof(Term_ const* atom);
    // The leaf of an atom asserted false: atom = false, by (not atom).
    EqHyp* make_negated_hyp_proof(Term_ const* atom);

    // The atoms of the current inconsistency (first one asserted false when first_negated;
    // negated ones of the explanation set as (not A)); the proof holds one reference for the
    // caller.
    EqProof* get_conflict(std::vector<Term_ const*>& out, bool& first_negated);
    // Appends the atoms that explain a = b (one class).
    EqProof* get_congruence_reason(Term_ const* a, Term_ const* b, std::vector<Term_ const*>& out);
    // Why the atom is implied true (negated false) or false, on the current state.
    EqProof* get_implied_reason(Term_ const* atom, bool negated, std::vector<Term_ const*>& out,
                                bool& first_negated);
    // The same on the state right after the assertion at `position` that implied the atom;
    // the later history is kept and comes back before the next operation that needs it.
    EqProof* get_implied_reason(Term_ const* atom, std::size_t position, bool negated,
                                std::vector<Term_ const*>& out, bool& first_negated);
    // Rebuilds the proof of the conflict among the literals (atoms under `not`s). Throws
    // Solver::error when they are not contradictory.
    EqProof* get_proof(const std::vector<Term_ const*>& literals);
    EqProof* get_real_proof(EqConflict* c);

    // Congruences used by the last explanation (smaller id first) and whether the explanation
    // set was empty when the last of them was recorded.
    const std::vector<TermPair>& get_recorded_congruences() const { return congruences; }
    bool get_recorded_congruences_empty_set() const { return congruences_empty_set; }

    // ------------------------------------------------------------------ class queries
    // When the recorded conflict holds two nodes and an atom: appends the atoms of the
    // disequalities between the classes of a and b; whether anything was appended.
    bool collect_disequalities(Term_ const* a, Term_ const* b, std::vector<Term_ const*>& out);
    // The root term of t's class; null when t has no node.
    Term_ const* get_representative(Term_ const* t);
    // Empties out, then the members of t's class from the root in ring order.
    void get_congruence_class(Term_ const* t, std::vector<Term_ const*>& out);
    congruence_class_iterator congruence_class_begin(Term_ const* t);
    congruence_class_iterator congruence_class_end(Term_ const* t) const { return {}; }
    // Empties out, then the root term of every class of TERM nodes, in term-id order.
    void get_all_representatives(std::vector<Term_ const*>* out);
    // Boolean-sorted and not an equality.
    bool is_up(Term_ const* t) const;

    // The whole engine on standard output.
    void debug_dump();

  private:
    struct PendingEq {
        EqNode* a;
        EqNode* b;
    };
    struct Impl {
        Term_ const* atom;
        std::uint64_t word;  // bit 63 negated, bits 0-62 reason position
    };
    struct TermPair_hash {
        std::size_t operator()(const TermPair& p) const {
            return hsh::rotl32(p.first->get_id()) + p.second->get_id();
        }
    };
    using HypProofMap = hsh::HashMap<TermPair, EqHyp*, TermPair_hash>;
    // One frame of the iterative explanation walk.
    struct ExplFrame {
        bool congr;
        EqNode* x;
        EqNode* y;
        std::size_t begin;  // its steps in expl_steps
        std::size_t end;
        std::size_t split;  // trans: first step of the y part
        std::size_t next;   // next step to handle
    };
    // A step of an explanation: an edge of the forest (trans) or an argument pair (congr).
    struct ExplStep {
        EqNode* n;
        EqNode* m;
    };
    struct ExplResult {
        EqProof* proof;
    };

    static TermPair ordered(Term_ const* a, Term_ const* b) {
        return a->get_id() <= b->get_id() ? TermPair(a, b) : TermPair(b, a);
    }
    static std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) {
        return (static_cast<std::uint64_t>(a) << 32) | b;
    }
    // The ids of two nodes, smaller first.
    static std::uint64_t node_pair_key(const EqNode* x, const EqNode* y) {
        std::uint32_t a = static_cast<std::uint32_t>(x->id);
        std::uint32_t b = static_cast<std::uint32_t>(y->id);
        return a <= b ? pair_key(a, b) : pair_key(b, a);
    }
    static std::uint64_t signature_of(const EqNode* n) {
        return pair_key(static_cast<std::uint32_t>(n->left->root->label),
                        static_cast<std::uint32_t>(n->right->root->label));
    }

    // The signature u has when the class of its child in the role of a `cons_class` class
    // carries `label`: the key u stands under before a merge re-labels that class, or after
    // its undoing.
    static std::uint64_t signature_with(const EqNode* u, std::int32_t label, bool cons_class) {
        return cons_class ? pair_key(static_cast<std::uint32_t>(u->left->root->label),
                                     static_cast<std::uint32_t>(label))
                          : pair_key(static_cast<std::uint32_t>(label),
                                     static_cast<std::uint32_t>(u->right->root->label));
    }

    // Users in the use ring of a class are linked through the link of the role the class
    // plays: left children are TERM or SYMB classes, right children argument lists (CONS).
    static EqNode*& use_link(EqNode* user, bool cons_class) {
        return cons_class ? user->next_right_use : user->next_left_use;
    }

    // Nodes.
    EqNode* lookup(Term_ const* t) const {
        std::uint64_t id = t->get_id();
        return id < term_nodes.size ? term_nodes.data[id] : nullptr;
    }
    EqNode* make_node(Term_ const* t);
    void build_node(Term_ const* t);
    EqNode* make_symbol_node(Term_ const* t);
    std::int64_t symbol_key(Term_ const* t) const;
    EqNode* cons(EqNode* l, EqNode* r, Term_ const* t);
    void add_use(EqNode* root, EqNode* n, bool cons_class);
    void remove_use(EqNode* root, EqNode* n, bool cons_class);
    EqNode* new_node();
    void free_node(EqNode* n);
    EqNode* get_true_node();
    EqNode* get_false_node();
    bool logging() const { return record_base_level || level != 0; }
    void push_cell(CellKind k, std::uintptr_t a = 0, std::uintptr_t b = 0, std::uintptr_t c = 0,
                   std::uintptr_t d = 0) {
        if (logging() || k == CHECKPOINT) undo.push(UndoCell{k, a, b, c, d});
    }

    // Assertions and merging.
    void do_push_constraint(Term_ const* atom, bool value);
    void do_push_interface_constraint(Term_ const* a, Term_ const* b, bool value);
    void stamp_implied(std::size_t first);
    void assert_eq(EqNode* x, EqNode* y, Term_ const* atom);
    void assert_neq(EqNode* x, EqNode* y, Term_ const* atom);
    void merge(EqNode* a, EqNode* b);
    bool unmergeable(EqNode* x, EqNode* y);
    void add_forest_edge(EqNode* a, EqNode* b);
    void queue_implied(EqNode* member_of, bool negated);
    void record_conflict(EqNode* a, EqNode* b, Term_ const* atom, bool values, Term_ const* va,
                         Term_ const* vb);
    bool same_class(const EqNode* a, const EqNode* b) const { return a->root == b->root; }
    bool in_class_of(const EqNode* n, const EqNode* special) const {
        return special && n->root == special->root;
    }
    bool is_eq_atom(Term_ const* t) const;
    bool is_leq_atom(Term_ const* t) const;
    bool is_bool(Term_ const* t) const;

    // Undo.
    void backtrack_one(bool keep);
    void undo_merge(EqNode* a, EqNode* b, EqNode* c);
    void undo_cons(EqNode* l, EqNode* r, EqNode* term_node);
    void retell_loop();
    // Pushes a tell cell of the atom and counts it.
    void push_tell(Term_ const* atom);
    // Appends an atom whose tell cell is undone to the re-tell list (an older entry of the same
    // atom is dropped: one tell brings it back).
    void add_waiting(std::uintptr_t atom);
    // Zeroes the re-tell entry of an atom, if it has one.
    void drop_waiting(Term_ const* atom);
    void close_level(bool keep);
    // Undoes cells down to `size`, with no keeping and no re-telling, and restores the
    // consistency flag: for temporary assertions made by explanations.
    void undo_temporarily_to(std::size_t size, bool was_consistent);

    // Cutting and replaying the log for positioned explanations.
    void flush() {
        if (replay_lo < replay.size) replay_all();
    }
    void cut_to(std::size_t size);
    void replay_one();
    void replay_all();
    void drop_replay();

    // Explanations.
    EqProof* explain(EqNode* x, EqNode* y, bool congr);
    void push_frame(EqNode* x, EqNode* y, bool congr);
    // Handles steps of the top frame until it needs a child; true when the frame finished.
    bool advance_frame(ExplFrame& f);
    void finish_frame(const ExplFrame& f);
    EqNode* nearest_common_ancestor(EqNode* x, EqNode* y);
    EqNode* neighbour_of_false(EqNode* p);
    EqProof* take_cached(EqNode* x, EqNode* y);
    // The atom asserted for the equality of two TERM nodes, or null.
    Term_ const* hyp_of(const EqNode* x, const EqNode* y) const {
        return hyps.find(node_pair_key(x, y));
    }
    void release_cache();
    void append_set(std::vector<Term_ const*>& out) const;
    EqProof* implied_reason(Term_ const* atom, bool negated, std::vector<Term_ const*>& out,
                            bool& first_negated);
    EqProof* conflict_proof(std::vector<Term_ const*>* out, bool& first_negated);
    // The node of a term that must have one (Solver::error otherwise).
    EqNode* known_node(Term_ const* t);

    TermManager* mgr;
    Logger* logger;
    std::unique_ptr<Logger> own_logger;
    EqPropagator* propagator = nullptr;

    MemoryPool<sizeof(EqNode)> node_pool;
    MemoryPool<sizeof(DiseqRecord)> record_pool;
    std::int32_t next_id = 0;
    ReallocVector<PendingEq> pending;
    ReallocVector<EqNode*> term_nodes;
    FlatPtrMap<EqNode> signatures;
    hsh::HashMap<std::uint64_t, EqNode*> cons_table;
    HypProofMap hyp_proofs;
    // The asserted equalities: node_pair_key of their nodes to the atom.
    FlatPtrMap<Term_ const> hyps;
    hsh::HashMap<std::int64_t, EqNode*> symbol_nodes;
    UndoStack undo;
    bool consistent = true;

    // Conflict record.
    EqNode* conflict_a = nullptr;
    EqNode* conflict_b = nullptr;
    Term_ const* conflict_atom = nullptr;
    bool conflict_values = false;
    Term_ const* conflict_value_a = nullptr;
    Term_ const* conflict_value_b = nullptr;

    hsh::HashSet<Term_ const*> expl_set;
    ReallocVector<Impl> implied;
    std::size_t implied_head = 0;
    EqNode* true_node = nullptr;
    EqNode* false_node = nullptr;
    // Per-explanation memo from a node pair to its proof, holding one reference each.
    hsh::HashMap<std::uint64_t, EqProof*> expl_cache;
    std::vector<ExplFrame> expl_frames;
    std::vector<ExplStep> expl_steps;
    std::vector<TermPair> congruences;
    bool congruences_empty_set = false;

    std::size_t level = 0;
    std::size_t keep_told_limit = 0;
    // Even non-zero words: atoms to tell again; 0: dropped; 2k+1: marker of level k.
    ReallocVector<std::uintptr_t> retell;
    // The position in `retell` of each atom waiting there, and the number of tell cells of
    // each told atom in the log: a retraction must never reach below the atom's own tell.
    hsh::HashMap<Term_ const*, std::size_t> waiting;
    hsh::HashMap<Term_ const*, std::uint32_t> tell_cells;
    bool releasing = false;

    // Operations cut off by a positioned explanation, latest at replay_lo, earliest at the
    // back; replayed from the back. `replay_checkpoints` counts the checkpoints among them.
    ReallocVector<UndoCell> replay;
    std::size_t replay_lo = 0;
    std::size_t replay_checkpoints = 0;
    // The implied queue as it was at the first cut; it is given back once all is replayed.
    ReallocVector<Impl> saved_implied;
    bool replaying = false;

    std::vector<Term_ const*> build_stack;

  public:
    // Polled while the nodes of one term are built: an atom may hold millions of them.
    void set_termination_test(const TerminationTest* t) { termination = t; }

  private:
    const TerminationTest* termination = nullptr;
    unsigned build_polls = 0;
    stats statistics;
};

}  // namespace euf
}  // namespace tarn
