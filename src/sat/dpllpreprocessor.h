// DpllPreprocessor: root-level simplification of the engine's problem clauses by subsumption,
// self-subsuming strengthening and bounded variable elimination, with the elimination record
// that gives eliminated variables back and extends models to them. Owned by `DpllSolver`.
//
// Every clause block the engine makes while a preprocessor exists carries a state and a label
// (the variable of the backtrack point whose pop removes it). The engine tells each problem
// clause it adds (`tell_clause`) and each one it removes (`retract_clause`); `n_occ` counts the
// active clauses per literal. Learnt clauses are never counted.
//
// A run works on a snapshot of literal vectors handed in by the engine and answers with the
// clauses to drop, to add and to set aside; nothing of the engine changes before the whole run
// succeeded, so a termination test thrown mid-run leaves both sides as they were. Clauses set
// aside keep their blocks: the saved clauses of an eliminated variable are `inactive` in its
// step, and a clause subsumed only while an inner backtrack point exists is `ignored` in the
// level list of the root level, to come back when that level is popped. Every list owns one
// reference per entry. Invariants: no active clause mentions an eliminated variable; frozen
// variables are never eliminated; the steps are kept oldest first and the saved clauses of a
// step mention only variables that are live or were eliminated later.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "config/configuration.h"
#include "sat/dpllclause.h"
#include "sat/lbool.h"

namespace tarn {
class DpllSolver;
namespace dpll {

class DpllPreprocessor {
  public:
    // Clause states (`pre_state` without its top two bits).
    enum State : std::uint32_t { active = 0, inactive = 1, ignored = 2, locked = 3, dropped = 4 };
    static State state_of(const Clause& c) {
        return static_cast<State>(c.pre_state() & 0x3FFFFFFFu);
    }

    // A clause of a run's result that leaves the problem but not the record.
    struct SetAside {
        long orig;              // input index whose block moves, or -1: a new block of `lits`
        std::vector<Lit> lits;  // when orig is -1
        int step;               // index into `eliminated`: saved by that step; -1: ignored
    };
    struct Result {
        std::vector<std::size_t> removed;     // indices into the input (set-aside ones too)
        std::vector<std::vector<Lit>> added;  // new or shortened clauses
        std::vector<SetAside> set_aside;
        bool unsat = false;                   // an empty clause was derived
        std::vector<int> eliminated;          // variables eliminated by this run
        std::uint64_t subsumed = 0, strengthened = 0;
        std::uint64_t elim_calls = 0, half_tests = 0, full_tests = 0;
    };

    DpllPreprocessor(const Configuration::Dpll::Preprocessor* cfg, DpllSolver& engine)
        : config(cfg), engine(engine), level_lists(1) {}
    ~DpllPreprocessor();
    DpllPreprocessor(const DpllPreprocessor&) = delete;
    DpllPreprocessor& operator=(const DpllPreprocessor&) = delete;

    // A problem clause entered the engine: it becomes active and is counted (a learnt clause
    // changes nothing).
    void tell_clause(Clause* c);
    // The engine removes a problem clause (and releases its own reference afterwards): it
    // becomes dropped, uncounted when it was active.
    void retract_clause(Clause* c);
    // Active clauses containing v, both signs together.
    int get_number_of_active_occurences(int v) const { return n_occ[2 * v] + n_occ[2 * v + 1]; }
    int active_occurences(Lit l) const { return n_occ[l]; }

    // Diagnostic checks (log "A-Error: " / "B-Error: " at level 0 and answer false):
    // every active problem clause of two or more literals is watched at positions 0 and 1;
    // no active problem clause, and no locked clause of a level list, waits to propagate
    // under the current assignment.
    bool watches_correct();
    bool no_outstanding_units();
    // Exactly one literal unassigned and all others false: the clause waits to propagate.
    bool is_unit(const Clause& c) const;

    // The engine took c (active, detached) out of its problem list: it waits, ignored, in the
    // list of that backtrack level, which adopts the engine's reference.
    void make_active_clause_ignored(Clause* c, int level);
    // A new block (adopted) set aside as ignored at that level.
    void add_ignored_clause(Clause* c, int level);
    // Records the elimination of v with its saved clauses (detached, references adopted); they
    // become inactive.
    void record_elimination(int v, std::vector<Clause*>& saved);
    // Level lists: one per backtrack level, level 0 first.
    void push_backtrack_point() { level_lists.emplace_back(); }
    // Hands the list of the innermost level (references included) to the engine, which puts
    // its clauses back or drops them.
    void take_last_level_list(std::vector<Clause*>& out);
    const std::vector<Clause*>& level_list(std::size_t level) const { return level_lists[level]; }

    void new_var();
    void pop_var();
    void set_frozen(int v, bool on) { frozen[v] = on; }
    bool is_frozen(int v) const { return frozen[v]; }
    bool is_eliminated(int v) const { return elim_step[v] >= 0; }
    bool has_eliminated() const { return !steps.empty(); }
    // Whether v was eliminated once and given back (kept out of elimination when re-elimination
    // is off).
    bool was_given_back(int v) const { return given_back[v]; }

    // Simplifies `in` (clauses of at least two literals, none a tautology or with repeated
    // literals). Only variables with `eliminable` set may be eliminated; a literal over a
    // variable with `pinned` set (a backtrack point's) is never strengthened away, so every
    // derived clause keeps the point literals of the clauses it came from and is removed with
    // them. `poll` runs every 100 eliminations and every 100 subsumers and may throw.
    void run(const std::vector<std::vector<Lit>>& in, const std::vector<std::uint8_t>& eliminable,
             const std::vector<std::uint8_t>& pinned, const std::function<void()>& poll,
             Result& out);

    // Drops every saved clause that mentions variable v (a backtrack point being popped: its
    // clauses leave the problem, and the resolvents built from them carry its literal too).
    void delete_saved_clauses_containing(int v);

    // Makes v (when eliminated) live again, with every variable its saved clauses bring back;
    // appends the saved blocks (their references with them) to `out` and the variables given
    // back to `vars`.
    void give_back(int v, std::vector<Clause*>& out, std::vector<int>& vars);

    // Gives back the eliminations of the variables of c (a conflict clause): their saved
    // clauses return to the engine at level 0, the other eliminations stay. True when a
    // restored clause has all its literals false.
    bool refine_formula_on_conflict(const Clause* c);

    // Assigns every eliminated variable, newest step first, so that its saved clauses hold;
    // undefined values met in saved clauses become false.
    void extend_model(std::vector<lbool>& model) const;

  private:
    struct Step {
        int var;
        bool live = true;
        std::vector<Clause*> saved;  // inactive, one reference each
    };

    void drop(Clause* c);
    void release_saved(Step& s);

    const Configuration::Dpll::Preprocessor* config;
    DpllSolver& engine;
    std::vector<std::int32_t> n_occ;  // by literal
    std::vector<std::uint8_t> frozen;
    std::vector<std::uint8_t> given_back;
    std::vector<int> elim_step;  // index into steps, -1 when live
    std::vector<Step> steps;
    std::vector<std::vector<Clause*>> level_lists;  // ignored clauses, one reference each
};

}  // namespace dpll
}  // namespace tarn
