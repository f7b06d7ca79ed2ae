// DimacsInterface: the front end for DIMACS CNF. The clauses go straight from the reader into
// a CDCL engine (no solving context, preprocessing or theories), and the answer is printed in
// the customary style: "s SATISFIABLE" / "s UNSATISFIABLE" / "s UNKNOWN", the model as one
// "v ... 0" line of DIMACS literals, statistics, errors and engine log lines after "c ".
//
// The front end owns its logger and engine; the engine is built from the `dpll` settings of
// the configuration, which must outlive the front end. A plausible header before the first
// clause makes its variables at once (DIMACS n is engine variable n - 1); otherwise engine
// variables are made in the order in which clauses first name DIMACS variables, so a huge
// declared count costs nothing. A declared variable that no clause names is in no model.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "frontend/toplevelinterface.h"
#include "sat/dpllsolver.h"
#include "util/hashmap.h"
#include "util/logger.h"

namespace tarn {

class Configuration;

class DimacsInterface : public ToplevelInterface {
  public:
    // Answers go to `out`.
    DimacsInterface(Configuration* config, std::ostream& out);
    ~DimacsInterface() override;

    // Reads every clause, then solves once. Reading errors leave as ParserInterface::error;
    // an Exception while solving (a limit reached among them) prints "c " and its message and
    // then "s UNKNOWN", and the result is true; otherwise false.
    bool solve(std::istream& input, bool model, std::uint64_t timeout_ms,
               std::uint64_t memlimit_mb) override;
    void print_stats(std::ostream& out, double cpu_seconds, std::uint64_t mem_bytes) override;
    void print_error(std::ostream& out, const char* message) override;

  private:
    // Engine variable of DIMACS variable n, or -1 when no clause named it.
    int engine_var(int n) const;
    class ClauseSink;

    void print_model();

    std::ostream& out;
    Logger logger;
    DpllSolver engine;
    // The engine variable of each DIMACS variable a clause names: by number in the table
    // (-1 none), or in the map for numbers too large for the table when first seen.
    std::vector<int> dense_vars;
    hsh::HashMap<int, int> sparse_vars;
    // DIMACS variables 1..bulk_vars were made from the header; `named` marks those a clause
    // names.
    int bulk_vars = 0;
    std::vector<bool> named;
};

}  // namespace tarn
