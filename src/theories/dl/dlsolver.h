// `dl::Solver`: the difference-logic engine as the LA solver drives it. Bounds come from the
// LA constraint mapper under their constraint ids (a variable, the row of a slack or null, and
// a delta-rational bound); a difference constraint x - y <= c becomes the edge y -> x of
// weight c in the graph, an equality a pair of edges. Pushes and pops by id activate and
// deactivate the edges; the check finds negative cycles, reported as constraint ids; lemmas
// learnt from consecutive cycles are handed out as clauses. No implications, no proofs.
//
// Only difference constraints are told: a null row (a bound on one variable) or a row with
// exactly the coefficients +1 and -1. Anything else, and every disequality, is left to the
// simplex, which still sees every constraint; ids outside [1, 2^30 - 1] are not told either.
// Owned by `LaSolverInterface` when a test attaches it; nothing in the solver creates one.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "numbers/deltanumber.h"
#include "terms/theorylit.h"
#include "theories/dl/graph.h"
#include "theories/la/laequation.h"
#include "theories/la/termmapper.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class TermManager;
class TerminationTest;

namespace dl {

class Solver {
  public:
    Solver(Configuration::Theory::La* config, la::LinearTermMapper* mapper, TermManager* mgr);
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // Clears the conflict flag; true.
    bool initialize();
    void set_logger(Logger* l);
    // Stored only: no operation polls it.
    void set_termination_test(const TerminationTest* t) { termination_test = t; }

    void tell_upper_bound(int id, int var, const la::Equation* row, const la::DNumber& bound) {
        do_tell_bound(id, var, row, bound, 3);
    }
    void tell_lower_bound(int id, int var, const la::Equation* row, const la::DNumber& bound) {
        do_tell_bound(id, var, row, bound, 1);
    }
    void tell_equal_bound(int id, int var, const la::Equation* row, const la::DNumber& bound) {
        do_tell_bound(id, var, row, bound, 2);
    }
    // Tells nothing: the two strict sides of a disequality, pushed together, would form a
    // cycle of weight -2 delta, a conflict on their own.
    void tell_diseq_bound(int id, int var, const la::Equation* row, const la::DNumber& bound) {
        do_tell_bound(id, var, row, bound, 4);
    }
    bool has_constraint(int id) const { return told.find(id) != told.end(); }
    void retract_bound(int id);
    // True in every case; an untold id changes nothing.
    bool push_constraint(int id);
    // Clears the conflict flag whenever the id is told.
    void pop_constraint(int id);

    // False when the pushed edges hold a negative cycle.
    bool check(bool approx);
    bool is_unsat() const { return conflict; }
    // The constraint ids of the last cycle, in cycle order.
    bool get_conflict_set(std::vector<int>* ids);
    void* get_conflict_proof() const { return nullptr; }

    bool has_lemmas() const { return graph.has_lemmas(); }
    // The next lemma as a clause; `not` terms give negative literals. Requires has_lemmas.
    TheorySolver::LemmaInfo get_lemma(std::vector<TheoryLit>& clause);
    void* get_lemma_proof(void*) const { return nullptr; }
    void retract_lemma(void*) {}

    int get_next_implied() const { return 0; }
    // Throws `Exception`: the solver implies nothing, so nothing is to be explained.
    void get_explanation(std::vector<int>* ids, int id);
    void set_constraint_deducible(int, bool) {}
    void set_constraint_deduced(int, bool) {}
    void set_constraint_never_deducible(int, bool) {}

    void print_stats(std::ostream& os) const { graph.print_stats(os); }
    void get_stats(std::vector<std::pair<std::string, std::string>>& out) const {
        graph.get_stats(out);
    }
    void dump_debug_status(std::ostream& os) const;

    const Graph& get_graph() const { return graph; }
    Graph& get_graph() { return graph; }

  private:
    enum Kind { LOWER = 1, EQUAL = 2, UPPER = 3, DISEQ = 4 };

    // Files the edges of a difference bound (kinds as in the tell operations' order above).
    void do_tell_bound(int id, int var, const la::Equation* row, const la::DNumber& bound,
                       int kind);
    // A message of the given offset above the base level, or null without a logger.
    Logger* log(int offset);

    hsh::HashSet<int> told;
    bool conflict = false;
    const TerminationTest* termination_test = nullptr;
    Logger* logger = nullptr;
    int log_level = 2;
    Configuration::Theory::La* config;
    TermManager* manager;
    Graph graph;
};

}  // namespace dl
}  // namespace tarn
