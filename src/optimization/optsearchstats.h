// Counters and timers of one optimization search: steps started and satisfiable by kind, the
// CPU time split into time to the first value, improvement and certification, the memory at
// the end, and the SAT engine's work as the difference of two snapshots of its statistics.
//
// The engine is read through the context at each snapshot, never kept: the context replaces
// its engine after an interrupted check. A delta answers 0 until a latest snapshot exists (so
// it never wraps), and a counter that went down (a new engine) counts from 0.
#pragma once

#include <cstdint>

#include "sat/dpllsolver.h"

namespace tarn {

class Environment;

namespace opt {

class OptSearchStats {
  public:
    OptSearchStats() = default;
    virtual ~OptSearchStats() = default;

    // Every field zero; the statistics are taken from env's engine from now on.
    void reset(Environment* env);
    void search_start();
    void search_is_sat(bool first);
    void search_end();
    void linear_step() {
        ++steps;
        ++lin_steps;
    }
    void binary_step() {
        ++steps;
        ++bin_steps;
    }
    void linear_step_sat() { ++sat_lin_steps; }
    void binary_step_sat() { ++sat_bin_steps; }

    bool has_sat_linear_step() const { return sat_lin_steps != 0; }
    bool has_sat_binary_step() const { return sat_bin_steps != 0; }
    std::uint64_t get_search_steps() const { return steps; }
    std::uint64_t get_bin_search_steps() const { return bin_steps; }
    std::uint64_t get_lin_search_steps() const { return lin_steps; }
    std::uint64_t get_sat_search_steps() const { return sat_bin_steps + sat_lin_steps; }
    std::uint64_t get_sat_bin_search_steps() const { return sat_bin_steps; }
    std::uint64_t get_sat_lin_search_steps() const { return sat_lin_steps; }

    std::uint64_t get_restarts() const { return latest.restarts; }
    std::uint64_t get_decisions() const { return latest.decisions; }
    std::uint64_t get_random_decisions() const { return latest.random_decisions; }
    std::uint64_t get_propagations() const { return latest.propagations; }
    std::uint64_t get_theory_propagations() const { return latest.theory_propagations; }
    std::uint64_t get_watch_visits() const { return latest.watched_clauses_visited; }
    std::uint64_t get_binary_watch_visits() const { return latest.binary_watched_clauses_visited; }
    std::uint64_t get_conflicts() const { return latest.conflicts; }
    std::uint64_t get_theory_conflicts() const { return latest.theory_conflicts; }

    std::uint64_t get_delta_restarts() const { return delta(&DpllSolver::Stats::restarts); }
    std::uint64_t get_delta_decisions() const { return delta(&DpllSolver::Stats::decisions); }
    std::uint64_t get_delta_random_decisions() const {
        return delta(&DpllSolver::Stats::random_decisions);
    }
    std::uint64_t get_delta_propagations() const { return delta(&DpllSolver::Stats::propagations); }
    std::uint64_t get_delta_theory_propagations() const {
        return delta(&DpllSolver::Stats::theory_propagations);
    }
    std::uint64_t get_delta_watch_visits() const {
        return delta(&DpllSolver::Stats::watched_clauses_visited);
    }
    std::uint64_t get_delta_binary_watch_visits() const {
        return delta(&DpllSolver::Stats::binary_watched_clauses_visited);
    }
    std::uint64_t get_delta_conflicts() const { return delta(&DpllSolver::Stats::conflicts); }
    std::uint64_t get_delta_theory_conflicts() const {
        return delta(&DpllSolver::Stats::theory_conflicts);
    }

    double get_time_since_start() const;
    double get_time_global() const { return time_sat + time_opt + time_cert; }
    double get_time_sat() const { return time_sat; }
    double get_time_optimization() const { return time_opt; }
    double get_time_certification() const { return time_cert; }
    double get_mb_memory() const { return static_cast<double>(memory) / 1048576.0; }

  private:
    DpllSolver::Stats engine_stats() const;
    std::uint64_t delta(std::uint64_t DpllSolver::Stats::*field) const {
        if (!has_latest) return 0;
        const std::uint64_t now = latest.*field, then = start.*field;
        return now >= then ? now - then : now;
    }

    DpllSolver::Stats start;
    DpllSolver::Stats latest;
    bool has_latest = false;
    double start_time = 0;
    double time_sat = 0;
    double time_opt = 0;
    double time_cert = 0;
    std::uint64_t steps = 0;
    std::uint64_t bin_steps = 0;
    std::uint64_t lin_steps = 0;
    std::uint64_t sat_bin_steps = 0;
    std::uint64_t sat_lin_steps = 0;
    std::uint64_t memory = 0;
    Environment* env = nullptr;
};

}  // namespace opt
}  // namespace tarn
