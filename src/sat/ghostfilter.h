// `dpll::GhostFilter`: per literal, the clauses that contain it, to tell "ghosts" apart. A ghost
// literal is an assigned literal every clause of which was already satisfied by another literal
// assigned earlier; a ghost variable is an unassigned variable every clause of which is
// satisfied. Two modes, fixed at construction by the engine that owns the filter:
//   - filtering (minimise false): only theory atoms are tracked; the theory manager does not
//     hand ghost literals to the theories and branching skips ghost variables;
//   - minimisation (minimise true): every literal is tracked, and the model minimisers drop
//     values that no clause needs.
//
// Every occurrence entry owns one reference on its clause block. Backtrack points are undone
// exactly: a pop takes out the occurrences told after the matching push (and no earlier ones),
// and the never-ghost marks set after it. The filter reads the engine's assignment and trail
// positions; it never changes the engine.
#pragma once

#include <cstdint>
#include <vector>

#include "sat/dpllclause.h"
#include "util/hashmap.h"

namespace tarn {

class DpllSolver;

namespace dpll {

class TheoryManagerInterface;

class GhostFilter {
  public:
    GhostFilter(const DpllSolver* engine, bool minimise);
    ~GhostFilter();

    GhostFilter(const GhostFilter&) = delete;
    GhostFilter& operator=(const GhostFilter&) = delete;

    void set_theory_manager(TheoryManagerInterface* tm) { theory_manager = tm; }
    bool minimising() const { return minimise; }

    // Records c under each of its tracked literals (a clause told twice is listed twice).
    void tell_clause(Clause* c);
    // Whether literal l is a ghost: every clause of l has another literal, true and assigned
    // before l. With `honour_never_ghost`, a variable marked never-ghost is no ghost.
    bool is_ghost(Lit l, bool honour_never_ghost) const;
    // Whether variable var (unassigned when branching asks) is a ghost: every clause of both of
    // its literals has a true literal.
    bool is_ghost(int var) const;
    // The clauses recorded for l, or null when l lies beyond the lists.
    const std::vector<Clause*>* get_clauses_of(Lit l) const {
        return static_cast<std::size_t>(l) < occurs.size() ? &occurs[l] : nullptr;
    }
    void set_never_ghost(int var);
    // Takes the newest recorded occurrence of c out of each of its literals' lists.
    void retract_lemma(Clause* c);

    void push_backtrack_point();
    void pop_backtrack_point();

  private:
    bool tracked(Lit l) const;
    // Theory-atom test of the filtering mode: false when the variable is no theory atom.
    bool filters(int var) const;
    void cover(Lit l);

    // Undo-log words: a marker; a told clause (address | 1); a retracted clause holding one
    // reference (address | 3); a never-ghost mark (2 x variable).
    static constexpr std::uint64_t MARK = 1;

    const DpllSolver* engine;
    TheoryManagerInterface* theory_manager = nullptr;
    bool minimise;
    std::vector<std::vector<Clause*>> occurs;  // indexed by literal
    hsh::HashSet<int> never_ghost;
    std::vector<std::uint64_t> undo;
};

}  // namespace dpll
}  // namespace tarn
