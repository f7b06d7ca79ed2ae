// A plain external SAT engine for the tests of the external-engine hook: chronological DPLL on
// its own trail (every decision tried false, then true), calling the hook back as an engine
// must: levels, assignments and backtracks as they happen, the partial check after every
// propagation round, the final check on a full assignment, and the reasons of the literals the
// hook passes down. Theory conflicts and reasons become clauses of its own.
#pragma once

#include <algorithm>
#include <vector>

#include "sat/externaldpllenginehook.h"

namespace tarn {
namespace sattest {

class PlainDpllEngine : public dpll::ExternalDpllInterface {
  public:
    // Slot 0 of val is a filler because variables count from 1. The callback pointer and the
    // public counters survive a reset.
    void reset() override {
        clauses.clear();
        val.assign(1, 0);
        model.clear();
        trail.clear();
        implied.clear();
        levels.clear();
        base = 0;
        n = 0;
        ++resets;
    }
    void add_clause(const std::vector<int>& c, bool, bool) override {
        // The last element is dropped as a terminator: {1, -2, 0} is stored as {1, -2}. The vector
        // must not be empty, and clauses received from the hook need the terminator as well.
        clauses.emplace_back(c.begin(), c.end() - 1);
    }
    bool solve(const std::vector<int>& assumptions, std::vector<int>*) override {
        ++solves;
        backtrack(0);
        const bool sat = search(assumptions);
        // Copied before the second backtrack, which clears the values; after an unsatisfiable call
        // the model is empty and model_value gives 0.
        model = sat ? val : std::vector<int>();
        backtrack(0);
        return sat;
    }
    int model_value(int v) override {
        return static_cast<std::size_t>(v) < model.size() ? model[v] : 0;
    }
    void set_frozen(int, bool) override {}
    void new_var(int, int) override {
        ++n;
        val.resize(n + 1, 0);
    }
    // Only queued here. The literal is assigned later, when take_implied has added its reason as a
    // clause and propagate finds that clause unit.
    void assign_implied(int lit) override { implied.push_back(lit); }
    void remove_clauses_containing(int v) override {
        clauses.erase(std::remove_if(clauses.begin(), clauses.end(),
                                     [v](const std::vector<int>& c) {
                                         for (int l : c) {
                                             if (l == v || l == -v) return true;
                                         }
                                         return false;
                                     }),
                      clauses.end());
    }
    void set_callback_events(dpll::DpllCallbackEvents* e) override { ev = e; }

    int solves = 0;
    int resets = 0;
    int theory_conflicts = 0;
    dpll::DpllCallbackEvents* ev = nullptr;

  private:
    struct Level {
        // Trail length when the level was opened, hence the index of the decision if the level has
        // one.
        std::size_t start;
        bool flippable;
    };

    bool search(const std::vector<int>& assumptions) {
        open_level(false);  // nothing is ever assigned at level 0
        // Stops one short of the end because the last element is a terminator. An assumption that
        // is already true still gets a level, just an empty one.
        for (std::size_t i = 0; i + 1 < assumptions.size(); ++i) {
            const int a = assumptions[i];
            if (value(a) == -1) return false;
            open_level(false);
            if (value(a) == 0) assign(a);
            if (!propagate()) return false;
        }
        // Levels below base belong to the assumptions, and flip never goes under it.
        base = levels.size();
        std::vector<int> out;
        for (;;) {
            if (!propagate()) {
                if (!flip()) return false;
                continue;
            }
            out.clear();
            int r = ev->no_conflict_ater_bcp(out);
            // An answer of 2 means the hook has nothing to add, so the search decides or, with all
            // variables set, asks for the final check. With 0 the vector holds a conflict clause.
            if (r == 2) {
                int v = 1;
                while (v <= n && val[v] != 0) ++v;
                if (v <= n) {
                    open_level(true);
                    assign(-v);
                    continue;
                }
                out.clear();
                r = ev->model_found(out);
                if (r == 2) return true;
            }
            if (r == 0) {
                ++theory_conflicts;
                // No backtracking here: the next propagate meets the new clause like any other
                // and, if it is false, leads to flip.
                add_clause(out, false, false);
            }
            take_implied();
        }
    }
    int value(int l) const { return l > 0 ? val[l] : -val[-l]; }
    void assign(int l) {
        val[l > 0 ? l : -l] = l > 0 ? 1 : -1;
        trail.push_back(l);
        ev->inform_hook_of_assignment(l);
    }
    void open_level(bool flippable) {
        levels.push_back(Level{trail.size(), flippable});
        ev->inform_hook_of_new_level();
    }
    // Keeps the first lvl levels: with three open, backtrack(1) leaves levels[0]. The hook is told
    // last, and not at all if nothing is removed.
    void backtrack(std::size_t lvl) {
        if (levels.size() <= lvl) return;
        while (trail.size() > levels[lvl].start) {
            const int l = trail.back();
            trail.pop_back();
            val[l > 0 ? l : -l] = 0;
        }
        levels.resize(lvl);
        ev->inform_hook_of_backtrack(static_cast<int>(lvl));
    }
    // The newest decision not yet flipped is flipped; false when none is left.
    bool flip() {
        for (std::size_t k = levels.size(); k-- > base;) {
            if (!levels[k].flippable) continue;
            // Read before backtrack takes it off the trail. If d is -3, then 3 is assigned on a
            // new level that cannot be flipped, so each decision is tried both ways once.
            const int d = trail[levels[k].start];
            backtrack(k);
            open_level(false);
            assign(-d);
            return true;
        }
        return false;
    }
    void take_implied() {
        std::vector<int> reason;
        for (int l : implied) {
            reason.clear();
            ev->ask_hook_for_theory_reason(l, reason);
            add_clause(reason, false, false);
        }
        implied.clear();
    }
    bool propagate() {
        // Repeats until a whole round assigns nothing, since a literal set by a late clause can
        // make an earlier one unit.
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& c : clauses) {
                int open = 0, last = 0;
                bool sat = false;
                for (int l : c) {
                    const int x = value(l);
                    sat = sat || x == 1;
                    if (x == 0) {
                        ++open;
                        last = l;
                    }
                }
                if (sat || open > 1) continue;
                // No true and no open literal left: the clause is false, as an empty clause would
                // be from the start. With one open literal, such as -2 in {1, -2} when 1 is false,
                // that literal is forced.
                if (open == 0) return false;
                assign(last);
                changed = true;
            }
        }
        return true;
    }

    std::vector<std::vector<int>> clauses;
    std::vector<int> val{0}, model, trail, implied;
    std::vector<Level> levels;
    std::size_t base = 0;
    int n = 0;
};

}  // namespace sattest
}  // namespace tarn
