/*
 * Times and measures one search from a single clock start: reset comes first, then search_start,
 * search_is_sat for the values found, and search_end, which derives its time from those stored
 * before.
 */
#include "optimization/optsearchstats.h"

#include "api/environment.h"
#include "util/rusage.h"

namespace tarn {
namespace opt {

void OptSearchStats::reset(Environment* e) {
    *this = OptSearchStats();
    env = e;
}

DpllSolver::Stats OptSearchStats::engine_stats() const {
    DpllSolver* engine = env ? env->get_dpll() : nullptr;
    return engine ? engine->get_stats() : DpllSolver::Stats();
}

void OptSearchStats::search_start() {
    start = engine_stats();
    start_time = get_cpu_time_sec();
}

void OptSearchStats::search_is_sat(bool first) {
    const double d = get_cpu_time_sec() - start_time;
    if (first) {
        time_sat = d;
    } else {
        // Overwrites, never adds: with values at 2, 5 and 9 seconds, time_opt is 3, then 7.
        time_opt = d - time_sat;
    }
    latest = engine_stats();
    has_latest = true;
}

void OptSearchStats::search_end() {
    time_cert = get_cpu_time_sec() - start_time - time_opt - time_sat;
    memory = get_mem_used_bytes();
    latest = engine_stats();
    has_latest = true;
}

double OptSearchStats::get_time_since_start() const { return get_cpu_time_sec() - start_time; }

}  // namespace opt
}  // namespace tarn
