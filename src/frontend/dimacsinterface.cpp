#include "frontend/dimacsinterface.h"

#include <algorithm>
#include <charconv>
#include <iomanip>
#include <string>

#include "config/configuration.h"
#include "frontend/dimacsparser.h"
#include "util/sort.h"

namespace tarn {

namespace {
// Variable numbers below this, or below four times the literals read so far, are looked up
// in a table indexed by number; larger ones in a hash map, so that a few huge numbers in a
// small input cost no huge table.
constexpr std::size_t DENSE_MIN = 1 << 22;
// Bounds of a header that makes its variables in advance.
constexpr int BULK_MAX_VARS = 1 << 22;
constexpr int BULK_MAX_CLAUSES = 1 << 26;
}  // namespace

// Feeds the reader's clauses into the engine, making an engine variable when a clause first
// names a DIMACS variable.
class DimacsInterface::ClauseSink {
  public:
    explicit ClauseSink(DimacsInterface& owner) : owner(owner) {}

    // A header that comes before any clause and whose counts are plausible together makes
    // its variables at once, DIMACS variable n as engine variable n - 1: no table lookup per
    // literal and no growth copies. An absurd header makes nothing.
    void declare_variables(int n, int m) {
        if (literals_read != 0 || owner.engine.next_var() != 0 || n <= 0 || n > BULK_MAX_VARS ||
            m < 0 || m > BULK_MAX_CLAUSES ||
            static_cast<std::int64_t>(n) > 8 * static_cast<std::int64_t>(m) + 64) {
            return;
        }
        owner.engine.reserve(static_cast<std::size_t>(n), static_cast<std::size_t>(m));
        for (int i = 0; i < n; ++i) owner.engine.new_var();
        owner.bulk_vars = n;
        owner.named.assign(static_cast<std::size_t>(n) + 1, false);
    }

    void begin_clause() { lits.clear(); }

    void add_literal(int v, bool negated) {
        ++literals_read;
        int var;
        if (v <= owner.bulk_vars) {
            // Marked problem variables in one pass after reading (in index order, not at
            // random as clauses name them).
            var = v - 1;
            owner.named[v] = true;
        } else {
            var = owner.engine_var(v);
            if (var < 0) {
                var = make_var(v);
            }
        }
        lits.push_back(dpll::mk_lit(var, negated));
    }

    // A problem clause, told to the ghost filter: model minimisation keeps a value only when
    // some clause it knows of needs it.
    void end_clause() { owner.engine.add_clause_inplace(lits, false, true); }

  private:
    int make_var(int v) {
        const int var = owner.engine.new_var();
        owner.engine.set_problem_var(var, true);
        std::vector<int>& dense = owner.dense_vars;
        const std::size_t n = static_cast<std::size_t>(v);
        if (n < dense.size()) {
            dense[n] = var;
        } else if (n < std::max(DENSE_MIN, 4 * literals_read)) {
            dense.resize(std::max(n + 1, 2 * dense.size()), -1);
            dense[n] = var;
        } else {
            owner.sparse_vars[v] = var;
        }
        return var;
    }

    DimacsInterface& owner;
    std::vector<dpll::Lit> lits;
    std::size_t literals_read = 0;
};

DimacsInterface::DimacsInterface(Configuration* config, std::ostream& out)
    : out(out), engine(&config->dpll, nullptr) {
    const std::vector<std::string>& sections = config->debug.log_sections;
    if (sections.empty()) {
        logger.enable_all_sections(true);
    } else {
        for (const std::string& s : sections) {
            logger.enable_section(s.c_str());
        }
    }
    logger.verbosity = config->verbosity;
    logger.set_stream(out);
    engine.set_logger(&logger, config->verbosity > 2 ? "DPLL" : "", "c ");
    if ((config->verbosity == 1 || config->verbosity == 2) && sections.size() == 1 &&
        sections[0].empty()) {
        logger.enable_interactive_progress(true);
    }
}

DimacsInterface::~DimacsInterface() {}

bool DimacsInterface::solve(std::istream& input, bool model, std::uint64_t timeout_ms,
                            std::uint64_t memlimit_mb) {
    {
        ClauseSink sink(*this);
        DimacsParser::do_parse(input, sink);
    }
    // Variables of the header that no clause names take no part in the search.
    for (int n = 1; n <= bulk_vars; ++n) {
        if (named[n]) {
            engine.set_problem_var(n - 1, true);
        } else {
            engine.set_decision_var(n - 1, false);
        }
    }
    // Started after reading: reading time does not count against the timeout.
    TimeMemLimitTest test(timeout_ms, memlimit_mb);
    // Installed even without limits: it is also how the search notices SIGINT.
    engine.set_termination_test(&test);
    struct Uninstall {
        DpllSolver& engine;
        ~Uninstall() { engine.set_termination_test(nullptr); }
    } uninstall{engine};

    try {
        const bool sat = engine.solve(std::vector<dpll::Lit>(), false);
        commit_answer();
        out << (sat ? "s SATISFIABLE" : "s UNSATISFIABLE") << '\n';
        out.flush();
        if (sat && model) {
            print_model();
        }
    } catch (Exception& e) {
        commit_answer();
        out << "c " << e.what() << '\n' << "s UNKNOWN" << '\n';
        out.flush();
        return true;
    }
    return false;
}

int DimacsInterface::engine_var(int n) const {
    if (n <= bulk_vars) {
        return named[n] ? n - 1 : -1;
    }
    const std::size_t i = static_cast<std::size_t>(n);
    if (i < dense_vars.size() && dense_vars[i] >= 0) {
        return dense_vars[i];
    }
    if (sparse_vars.empty()) {
        return -1;
    }
    auto it = sparse_vars.find(n);
    return it == sparse_vars.end() ? -1 : it->second;
}

void DimacsInterface::print_model() {
    // Every variable a clause names, in DIMACS order, on one line whatever its length.
    std::vector<std::pair<int, int>> sparse;
    for (auto it = sparse_vars.begin(); it != sparse_vars.end(); ++it) {
        sparse.emplace_back(it->first, it->second);
    }
    sortimpl::sort(sparse.data(), sparse.size(),
                   [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
                       return a.first < b.first;
                   });
    std::string line = "v";
    auto print = [&](std::size_t n, int var) {
        const lbool value = engine.get_model_value(var);
        if (value.is_undef()) {
            return;
        }
        line += value == l_False ? " -" : " ";
        char digits[16];
        line.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
        if (line.size() >= (1 << 16)) {
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            line.clear();
        }
    };
    // Merge the table with the sorted map entries (a number lives in only one of them).
    auto next = sparse.begin();
    const std::size_t top = std::max(static_cast<std::size_t>(bulk_vars) + 1, dense_vars.size());
    for (std::size_t n = 1; n < top; ++n) {
        for (; next != sparse.end() && static_cast<std::size_t>(next->first) < n; ++next) {
            print(next->first, next->second);
        }
        const int var = engine_var(static_cast<int>(n));
        if (var >= 0) {
            print(n, var);
        }
    }
    for (; next != sparse.end(); ++next) {
        print(next->first, next->second);
    }
    line += " 0\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

void DimacsInterface::print_stats(std::ostream& os, double cpu_seconds, std::uint64_t mem_bytes) {
    const DpllSolver::Stats st = engine.get_stats();
    os << "c Statistics:\n"
       << "c restarts: " << st.restarts << '\n'
       << "c decisions: " << st.decisions << " (" << st.random_decisions << " random)\n"
       << "c propagations: " << st.propagations << " (" << st.theory_propagations << " theory)\n"
       << "c watched clauses visited: " << st.watched_clauses_visited << " ("
       << st.binary_watched_clauses_visited << " binary)\n"
       << "c conflicts: " << st.conflicts << std::endl;
    os << "c\n"
       << std::fixed << std::setprecision(3) << "c CPU Time: " << cpu_seconds << " s" << std::endl;
    os << "c Memory used: " << static_cast<double>(mem_bytes) / 1048576.0 << " MB" << std::endl;
}

void DimacsInterface::print_error(std::ostream& os, const char* message) {
    os << "c ERROR: " << message << '\n';
    os.flush();
}

}  // namespace tarn
