// Statistics of a context: the clause sink's counts, the SAT engine's counters and the theory
// solvers' reports, as (key, value) pairs in the keyword style of the front ends. Everything is
// read from the current engine, so the counts restart whenever the engine is rebuilt.
#include <cctype>
#include <ostream>

#include "api/environment.h"
#include "preprocessing/dpllclausesink.h"
#include "sat/dpllsolver.h"
#include "theory/theorymanager.h"

namespace tarn {

// Takes the numbers in three independent steps, one for each engine part that exists; a part that
// is null is skipped and its fields keep what a fresh `stats` starts with. The result is a
// snapshot that get_stats can turn into text later without touching the engine.
Environment::stats Environment::get_raw_stats() const {
    stats s;
    if (clause_sink) {
        s.cnf_vars = clause_sink->get_num_cnf_vars();
        s.cnf_lits = clause_sink->get_num_cnf_lits();
        s.cnf_clauses = clause_sink->get_num_cnf_clauses();
    }
    if (dpll) {
        const DpllSolver::Stats d = dpll->get_stats();
        // The order here has to match sat_keys in get_stats, which pairs names and numbers by
        // index alone: slot 8 holds the conflicts and is printed as ":sat-conflicts". Inserting a
        // counter in one array only would shift the labels.
        const std::uint64_t counters[10] = {d.checks,
                                            d.restarts,
                                            d.decisions,
                                            d.random_decisions,
                                            d.propagations,
                                            d.theory_propagations,
                                            d.watched_clauses_visited,
                                            d.binary_watched_clauses_visited,
                                            d.conflicts,
                                            d.theory_conflicts};
        for (int i = 0; i < 10; ++i) s.sat[i] = counters[i];
        // Slots 10 to 13 carry the engine's reserved values; get_stats stops at slot 9, so they
        // are visible only in the raw form.
        for (int i = 0; i < 4; ++i) s.sat[10 + i] = d.reserved[i];
    }
    if (theory_manager) {
        for (auto& entry : theory_manager->get_stats()) s.theory.push_back(std::move(entry));
    }
    return s;
}

Environment::StatsList Environment::get_stats(const stats& s) {
    static const char* const sat_keys[10] = {"checks",
                                             "restarts",
                                             "decisions",
                                             "random-decisions",
                                             "propagations",
                                             "theory-propagations",
                                             "watched-clauses-visited",
                                             "binary-watched-clauses-visited",
                                             "conflicts",
                                             "theory-conflicts"};
    StatsList out;
    out.emplace_back(":cnf-variables", std::to_string(s.cnf_vars));
    out.emplace_back(":cnf-literals", std::to_string(s.cnf_lits));
    out.emplace_back(":cnf-clauses", std::to_string(s.cnf_clauses));
    for (int i = 0; i < 10; ++i) {
        out.emplace_back(std::string(":sat-") + sat_keys[i], std::to_string(s.sat[i]));
    }
    for (const auto& entry : s.theory) {
        // A theory without a name reports under "theory": its key "Num Lemmas" becomes
        // ":theory-num-lemmas". Only the key part is lowercased and has its blanks replaced; the
        // theory's own name goes in as given.
        const std::string prefix = ":" + (entry.first.empty() ? "theory" : entry.first) + "-";
        for (const auto& kv : entry.second) {
            std::string key = prefix;
            for (char c : kv.first) {
                // The cast to unsigned char is needed because tolower is undefined for negative
                // values, which a plain char may hold.
                key +=
                    c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            out.emplace_back(std::move(key), kv.second);
        }
    }
    return out;
}

void Environment::print_stats(const StatsList& list, std::ostream& out, const std::string& prefix) {
    for (const auto& kv : list) out << prefix << kv.first << ' ' << kv.second << '\n';
    out.flush();
}

}  // namespace tarn
