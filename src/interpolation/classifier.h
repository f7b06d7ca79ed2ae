// itp::AtomClassifier: the interpolation groups of one SAT engine. Every clause and atom that
// the CNF conversion makes while a formula of a group is asserted is recorded in that group;
// the theory manager and the solvers put the atoms they create during search into the groups
// whose symbols they fit. Once a request has chosen the A groups (every other group is B), the
// classifier answers on which side a clause, an atom (an engine variable) or a term lies.
//
// Owned by the solving context (one per engine build); `dpll_solver` is set right after
// construction. Each clause held by a group carries one reference per recording, given back by
// `reset_group`, a pop, `gc` and the destructor. Recording inside a backtrack point leaves undo
// cells, so a pop removes what was recorded since the matching push. Group numbers count from 0
// in creation order and are never reused. Backtrack-point atoms are in no group.
//
// The purity walks share `term_stack`, `term_symbols` and `term_marks`: no query may run
// inside another query of the same classifier.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sat/dpllclause.h"
#include "terms/term.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class DpllSolver;
class TermManager;

namespace itp {

class AtomClassifier {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    struct Group {
        hsh::HashSet<int> atoms;
        hsh::HashSet<dpll::Clause*> clauses;
        // Per symbol, the number of atom additions whose term contains it.
        hsh::HashMap<Symbol const*, unsigned> symbols;
    };

    // A clause or an atom index, and the group it was recorded in (-1: none). Kinds: backtrack
    // marker (atom -1, group -1), group created (atom -1, group g), atom added (atom a, group
    // g), backtrack-point atom (atom a, group -1), clause added (is_atom 0).
    struct UndoCell {
        union {
            dpll::Clause* clause;
            std::intptr_t atom;
        };
        std::int32_t group : 31;
        std::uint32_t is_atom : 1;
    };

    AtomClassifier();
    ~AtomClassifier();
    AtomClassifier(const AtomClassifier&) = delete;
    AtomClassifier& operator=(const AtomClassifier&) = delete;

    // ---- groups and sides ----

    // Appends an empty group; returns its number.
    int new_group_index();
    int num_groups() const { return static_cast<int>(groups.size()); }
    // Releases the group's clauses and empties it.
    void reset_group(int g);
    // The listed existing groups form A (others ignored); rebuilds the sides.
    void set_A_groups(const std::vector<int>& a_groups);
    // Groups 0..k form A (created when missing); a negative k leaves A empty.
    void set_frontier(int k);
    void build_symbols_sets();

    // ---- recording (negative group: the current one) ----

    // Takes one reference on the clause. Throws "No interpolation group for clause: ...".
    void add_clause(dpll::Clause* c, int group);
    // Throws "No interpolation group for atom: N".
    void add_atom(int atom, int group) { do_add_atom(atom, group, false); }
    // As add_atom, without an undo cell: survives every pop.
    void pre_add_atom(int atom, int group) { do_add_atom(atom, group, true); }
    void do_add_atom(int atom, int group, bool pre);
    // add_atom into every group holding `key`.
    void add_atom_to_same_groups(int atom, int key);
    void add_btpoint_atom(int atom);
    void add_temporary_A_atom(int atom) { temporary_A_atoms.insert(atom); }
    void add_temporary_B_atom(int atom) { temporary_B_atoms.insert(atom); }
    void clear_temporary_atoms();
    void update_symbols(unsigned group, int atom, bool add);

    // ---- side queries ----

    bool is_of_A(dpll::Clause* c) const;
    bool is_of_B(dpll::Clause* c) const;
    bool atom_is_of_A(int atom) const;
    bool atom_is_of_B(int atom) const;
    bool has_atom(int atom) const;
    bool has_atom(Term_ const* t) const;
    bool has_atom(int atom, int group) const;
    bool symbol_is_common(Symbol const* s, bool strict) const;
    bool is_btpoint_atom(int atom) const { return btpoint_atoms.find(atom) != btpoint_atoms.end(); }

    // ---- term queries ----

    // Head symbols of all distinct subterms (interpreted ones too); valid until the next call.
    const hsh::HashSet<Symbol const*>& get_term_symbols(Term_ const* t);
    bool term_is_pure(Term_ const* t, const hsh::HashSet<Symbol const*>& symbols, bool strict);
    bool term_is_pure(Term_ const* t, const hsh::HashMap<Symbol const*, unsigned>& symbols,
                      bool strict);
    bool term_is_A_pure(Term_ const* t) { return term_is_pure(t, A_symbols, false); }
    bool term_is_B_pure(Term_ const* t) { return term_is_pure(t, B_symbols, false); }
    bool term_is_AB_mixed(Term_ const* t) { return !term_is_A_pure(t) && !term_is_B_pure(t); }
    // 1 when B-pure, else 0 when A-pure, else 2.
    int get_term_status(Term_ const* t);
    // The groups pure for t, ascending.
    std::vector<int> get_compatible_groups(Term_ const* t, bool strict);
    bool are_compatible(Term_ const* a, Term_ const* b, bool strict);
    // Impure for at least two groups and the atom of no group.
    bool term_is_mixed(Term_ const* t);

    // ---- backtracking, clean-up, debugging ----

    void push_backtrack_point();
    void pop_backtrack_point();
    void gc(bool drop_clauses);
    void debug_dump() const;

    // Fields read and written by the owner and the interpolators.
    std::vector<Group> groups;
    hsh::HashSet<int> btpoint_atoms;
    hsh::HashSet<int> temporary_A_atoms;
    hsh::HashSet<int> temporary_B_atoms;
    hsh::HashSet<int> A_groups;
    int current_group = -1;
    bool sides_built = false;
    hsh::HashSet<Symbol const*> A_symbols;
    hsh::HashSet<Symbol const*> B_symbols;
    std::vector<std::uint8_t> atom_sides;
    DpllSolver* dpll_solver = nullptr;

  private:
    template <class Set>
    bool pure_walk(Term_ const* t, const Set& symbols, bool strict);
    TermManager* manager() const;
    void grow_groups(int g);
    // Sets the done mark of t; false when it was set already.
    bool mark_done(Term_ const* t);
    void clear_marks();

    std::vector<Term_ const*> term_stack;
    hsh::HashSet<Symbol const*> term_symbols;
    std::vector<bool> term_marks;
    // Terms whose marks are set, cleared at the end of every walk.
    std::vector<Term_ const*> marked;
    std::vector<UndoCell> undo_stack;
};

}  // namespace itp
}  // namespace tarn
