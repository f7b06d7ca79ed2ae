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
// reference per entry. Invariants: no active clause mentions an eliminated variable, except
// clauses added outside a check, until the re-elimination pass at the start of the next one;
// frozen variables are never eliminated; the steps are kept oldest first and the saved clauses
// of a step mention only variables that are live or were eliminated later.
//
// Clauses satisfied at a backtrack point's level (not level 0) are set aside in that level's
// list too: `ignored` and detached, or `locked` and still watched when they are the reason of
// an assignment. Facts above level 0 are derived again after every backtrack below the points,
// so each visit of the root level checks that the set-aside clauses still hold and brings back
// those that do not.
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
    // Beside the state: set aside because satisfied above level 0 (not because subsumed).
    static constexpr std::uint32_t by_sweep = 1u << 30;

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
        std::vector<std::size_t> resolvents;  // per eliminated variable: resolvents it made
        std::uint64_t subsumed = 0, strengthened = 0;
        std::uint64_t elim_calls = 0, half_tests = 0, full_tests = 0;
    };

    DpllPreprocessor(const Configuration::Dpll::Preprocessor* cfg, DpllSolver& engine)
        : config(cfg), engine(engine), level_lists(1) {}
    // Counters of the last re-elimination pass.
    struct ReeliminationStats {
        std::uint64_t calls = 0, did_not_reappear = 0, reeliminated = 0, not_reeliminated = 0;
    };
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
    // become inactive. `resolvents` counts the resolvents the elimination added.
    void record_elimination(int v, std::vector<Clause*>& saved, std::size_t resolvents = 0);

    // Re-elimination. An active clause may name an eliminated variable only between the
    // clause's addition outside a check and the next pass, which the engine runs at the start
    // of every check at level 0: the steps from the earliest to the latest one whose variable
    // reappeared are visited in order; a variable that reappeared is eliminated again by
    // resolving its new clauses with each other and with its saved ones when the count of
    // resolvents stays within the bound, and given back otherwise (always when it is assigned
    // or re-elimination is off). Clauses given back may bring later steps' variables back,
    // which the same pass then visits. False on a contradiction (the engine records it).
    bool perform_reelimination();
    bool has_reappeared() const { return first_reappeared != -1; }
    const ReeliminationStats& reelimination_stats() const { return reelim; }
    // Variables the last pass gave back: refused by the preprocessing run that follows.
    std::vector<int>& given_back_by_pass() { return refused_vars; }

    // After an elimination: drops the learnt clauses made useless (one naming an eliminated
    // variable, or one with a true literal that is not a reason), keeping those of literal
    // block distance 1 or 2 that name no eliminated variable. Runs at level 0.
    int clean_learnt_clauses();
    bool should_drop_learnt_clause(const Clause& c) const;

    // Clauses satisfied under the backtrack levels. At the root level, with every point decided
    // and propagated: a problem clause whose earliest true literal sits at a point's level
    // (not 0) is set aside in the list of that level (or of its own label's level when deeper):
    // `locked` when it is the reason of an assignment (it stays watched), `ignored` otherwise
    // (detached). A set-aside clause no longer satisfied at or below its list's level (facts
    // above level 0 are derived again after every backtrack below the root, and the clauses
    // behind them may have gone) comes back active; `update_set_aside_clauses` checks this at
    // every visit of the root level and sweeps when a preprocessing run asked for it. Returns
    // false when the engine's trail changed (the search propagates again).
    bool update_set_aside_clauses(bool sweep);
    // Verdict on c under the current assignment: 0 not satisfied, 2 satisfied from `level` on
    // (above its own label's level), 3 the reason of an assignment, 4 a tautology or satisfied
    // at or below its label's level. `unit`: the open literal when all others are false.
    int check_satsified(const Clause& c, int& level, Lit& unit);
    void make_active_clause_locked(Clause* c, int level);
    void make_locked_clause_active(Clause* c);
    // Puts c (not watched) back into the engine's problem list at the current level; one that
    // waits to propagate is queued for `add_pending_shortend_clauses`.
    void add_clause_to_problem(Clause* c);
    bool is_pending(const Clause& c) const;
    // Propagates the queued clauses: back to level 0, the units of level 0 enqueued, the points
    // decided again. False on a contradiction (recorded by the engine).
    bool add_pending_shortend_clauses();
    // A point being popped: the clauses of its level list labelled with it are released (the
    // locked ones detached first), before its variables go.
    void drop_level_clauses_of(int p);
    // Whether a literal of c is true in the engine's model.
    bool true_in_model(const Clause& c) const;
    // Diagnostics: every saved clause of step `var`'s variable, and every resolvent its
    // re-eliminations made, holds in the engine's model (logged at level 0 when not).
    bool saved_clause_satisfied(int var) const;
    bool resolvants_satisfied(int var) const;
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
        std::size_t resolvents = 0;  // resolvents added by its elimination and re-eliminations
        std::vector<Clause*> reelim_resolvents;  // those of re-eliminations, one reference each
    };

    void drop(Clause* c);
    void release_saved(Step& s);
    void note_reappeared(Clause* c, int v);
    void release_reappeared();
    // Re-eliminates step i's variable or gives it back; true when it stays eliminated.
    bool reeliminate(std::size_t i, bool forced);
    // Size of the resolvent of a and b on x, -1 for a tautology.
    long resolvent_size(const Clause& a, const Clause& b, int x);
    void resolve(const Clause& a, const Clause& b, int x, std::vector<Lit>& out);

    const Configuration::Dpll::Preprocessor* config;
    DpllSolver& engine;
    std::vector<std::int32_t> n_occ;  // by literal
    std::vector<std::uint8_t> frozen;
    std::vector<std::uint8_t> given_back;
    std::vector<int> elim_step;  // index into steps, -1 when live
    std::vector<Step> steps;
    std::vector<std::vector<Clause*>> level_lists;  // ignored clauses, one reference each

    // Re-elimination: step indices of the earliest and latest reappearance, and per variable the
    // active clauses naming it since it was eliminated (one reference each).
    int first_reappeared = -1, last_reappeared = -1;
    std::vector<std::vector<Clause*>> reappeared_occ;
    std::vector<int> reappeared_vars;
    ReeliminationStats reelim;
    std::vector<std::uint8_t> mark;  // by literal, clear between uses
    std::vector<Clause*> new_pos, new_neg, saved_pos, saved_neg, moved;
    std::vector<std::vector<Lit>> built;

    // Clauses put back while above level 0 that wait to propagate: units of level 0, and those
    // whose other literals are false above level 0. No references.
    std::vector<Clause*> pending_unit_clauses, pending_shortened;
    std::vector<Clause*> to_restore;
    std::vector<int> refused_vars;
};

}  // namespace dpll
}  // namespace tarn
