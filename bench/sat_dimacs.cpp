// The SAT engine on DIMACS CNF files.
//
//   bench_sat_dimacs FILE...                  Google Benchmark timings of the engine per file
//   bench_sat_dimacs --vs-minisat FILE...     one run of the engine and of `minisat` per file,
//                                             a table of times and the median time ratio
//   bench_sat_dimacs --proofs FILE...         one run without and one with proof logging per
//                                             file: times, and the replay of each refutation
//   bench_sat_dimacs --stats FILE...          one run per file with the search figures:
//                                             conflicts, decisions, propagations and their
//                                             rates, restarts, mean learnt-clause size before
//                                             and after minimisation, learnt clauses left at
//                                             the end and their mean LBD
//
// Engine times leave out reading the file; minisat's CPU time includes its own parsing, which
// matters only on large, easy files.
// Settings of the engine can be changed for experiments with KEY=VALUE arguments (keys:
// restart, restart_initial, geometric, random_freq, var_decay, cache_phase, initial_phase,
// seed); the defaults are those of a fresh configuration.
//
// Every satisfiable answer is checked against the input clauses; a disagreement with the
// reference solver is reported. Instances can be generated with bench/gen_cnf.py.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sat/dpllsolver.h"

namespace {

using tarn::DpllSolver;
using tarn::dpll::Lit;

struct Cnf {
    int vars = 0;
    std::vector<std::vector<Lit>> clauses;
};

bool read_dimacs(const std::string& path, Cnf& cnf) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    std::vector<Lit> cur;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == 'c' || line[0] == '%') continue;
        std::istringstream ls(line);
        if (line[0] == 'p') {
            std::string p, fmt;
            int nc;
            ls >> p >> fmt >> cnf.vars >> nc;
            continue;
        }
        long x;
        while (ls >> x) {
            if (x == 0) {
                cnf.clauses.push_back(cur);
                cur.clear();
            } else {
                int v = static_cast<int>(std::labs(x)) - 1;
                cnf.vars = std::max(cnf.vars, v + 1);
                cur.push_back(tarn::dpll::mk_lit(v, x < 0));
            }
        }
    }
    if (!cur.empty()) cnf.clauses.push_back(cur);
    return true;
}

// The engine with its search figures in reach.
class ProbeSolver : public DpllSolver {
  public:
    using DpllSolver::DpllSolver;

    struct Figures {
        std::uint64_t learnt_lits_before = 0, learnt_lits_after = 0;
        std::size_t learnts = 0;
        double mean_lbd = 0;
    };
    Figures figures() const {
        Figures f;
        f.learnt_lits_before = max_literals;
        f.learnt_lits_after = tot_literals;
        f.learnts = learnts.size();
        for (const Clause* c : learnts) f.mean_lbd += c->lbd();
        if (!learnts.empty()) f.mean_lbd /= static_cast<double>(learnts.size());
        return f;
    }
};

// Settings every run starts from; KEY=VALUE arguments change them.
tarn::Configuration& base_config() {
    static tarn::Configuration conf;
    return conf;
}

bool apply_setting(const std::string& arg) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = arg.substr(0, eq);
    const double v = std::atof(arg.c_str() + eq + 1);
    tarn::Configuration::Dpll& d = base_config().dpll;
    if (key == "restart") {
        d.restart_strategy = static_cast<int>(v);
    } else if (key == "restart_initial") {
        d.restart_initial = static_cast<int>(v);
    } else if (key == "geometric") {
        d.restart_geometric_factor = v;
    } else if (key == "random_freq") {
        d.branching_random_frequency = v;
    } else if (key == "var_decay") {
        d.var_activity_growth = 1 / v;
    } else if (key == "cache_phase") {
        d.branching_cache_phase = static_cast<int>(v);
    } else if (key == "initial_phase") {
        d.branching_initial_phase = static_cast<int>(v);
    } else if (key == "seed") {
        base_config().random_seed = static_cast<int>(v);
    } else {
        return false;
    }
    return true;
}

// 0 sat, 1 unsat, 2 unknown; -1 when a model is wrong, -2 when a refutation does not replay.
int run_engine(const Cnf& cnf, DpllSolver::Stats* stats = nullptr, bool proofs = false,
               double* replay_seconds = nullptr, ProbeSolver::Figures* figures = nullptr);

double self_cpu_seconds();

int run_engine(const Cnf& cnf, DpllSolver::Stats* stats, bool proofs, double* replay_seconds,
               ProbeSolver::Figures* figures) {
    tarn::Configuration conf(base_config());
    conf.proof_generation = proofs;
    ProbeSolver s(&conf.dpll, nullptr);
    for (int v = 0; v < cnf.vars; ++v) s.new_var();
    std::vector<Lit> tmp;
    for (const auto& c : cnf.clauses) {
        tmp = c;
        s.add_clause_inplace(tmp, false, false);
    }
    bool sat = s.solve();
    if (stats) *stats = s.get_stats();
    if (figures) *figures = s.figures();
    if (!sat && proofs) {
        const double t0 = self_cpu_seconds();
        const bool ok = s.check_unsat_proof(s.get_unsat_proof(), nullptr);
        if (replay_seconds) *replay_seconds = self_cpu_seconds() - t0;
        return ok ? 1 : -2;
    }
    if (!sat) return 1;
    for (const auto& c : cnf.clauses) {
        bool ok = false;
        for (Lit l : c)
            ok =
                ok || (s.get_model_value(tarn::dpll::var(l)) ^ tarn::dpll::sign(l)) == tarn::l_True;
        if (!ok) return -1;
    }
    return 0;
}

double child_cpu_seconds() {
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec * 1e-6;
}

// Runs minisat on the file; returns its exit-code verdict and the CPU time it used.
int run_minisat(const std::string& path, double& seconds) {
    double before = child_cpu_seconds();
    pid_t pid = fork();
    if (pid == 0) {
        FILE* devnull = std::fopen("/dev/null", "w");
        if (devnull) {
            dup2(fileno(devnull), 1);
            dup2(fileno(devnull), 2);
        }
        execl("/usr/bin/minisat", "minisat", "-verb=0", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    seconds = child_cpu_seconds() - before;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code == 10 ? 0 : code == 20 ? 1 : 2;
}

double self_cpu_seconds() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec * 1e-6;
}

// Calls f(path, cnf) for every file that can be read; reports the others.
template <class F>
void for_each_cnf(const std::vector<std::string>& files, F f) {
    for (const std::string& path : files) {
        Cnf cnf;
        if (!read_dimacs(path, cnf)) {
            std::printf("%-40s cannot read\n", path.c_str());
            continue;
        }
        f(path, cnf);
    }
}

int compare(const std::vector<std::string>& files) {
    std::vector<double> ratios;
    std::printf("%-40s %8s %10s %10s %7s %10s\n", "file", "result", "engine s", "minisat s",
                "ratio", "conflicts");
    for_each_cnf(files, [&](const std::string& f, const Cnf& cnf) {
        double t0 = self_cpu_seconds();
        DpllSolver::Stats st;
        int r = run_engine(cnf, &st);
        double te = self_cpu_seconds() - t0;
        double tm = 0;
        int rm = run_minisat(f, tm);
        const char* res = r == 0 ? "sat" : r == 1 ? "unsat" : r == -1 ? "BADMODEL" : "unknown";
        if (r >= 0 && rm != 2 && r != rm) res = "MISMATCH";
        double ratio = tm > 0 ? te / tm : 0;
        std::string name = f.substr(f.find_last_of('/') + 1);
        std::printf("%-40s %8s %10.3f %10.3f %7.2f %10llu\n", name.c_str(), res, te, tm, ratio,
                    static_cast<unsigned long long>(st.conflicts));
        std::fflush(stdout);
        if (tm >= 0.1 && tm <= 10) ratios.push_back(ratio);
    });
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        std::size_t n = ratios.size();
        double med = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        std::printf("median ratio over %zu files with minisat time in [0.1 s, 10 s]: %.3f\n", n,
                    med);
    }
    return 0;
}

// Proof logging's cost: the engine without and with it, and the replay of the refutation.
int compare_proofs(const std::vector<std::string>& files) {
    std::printf("%-40s %8s %10s %10s %7s %10s\n", "file", "result", "plain s", "proofs s", "ratio",
                "replay s");
    for_each_cnf(files, [&](const std::string& f, const Cnf& cnf) {
        double t0 = self_cpu_seconds();
        int plain = run_engine(cnf);
        double tp = self_cpu_seconds() - t0;
        double replay = 0;
        t0 = self_cpu_seconds();
        int logged = run_engine(cnf, nullptr, true, &replay);
        double tl = self_cpu_seconds() - t0 - replay;
        const char* res = logged == -2      ? "BADPROOF"
                          : plain != logged ? "MISMATCH"
                          : plain == 0      ? "sat"
                                            : "unsat";
        std::string name = f.substr(f.find_last_of('/') + 1);
        std::printf("%-40s %8s %10.3f %10.3f %7.2f %10.3f\n", name.c_str(), res, tp, tl,
                    tp > 0 ? tl / tp : 0, replay);
        std::fflush(stdout);
    });
    return 0;
}

// The search figures of one run per file, to compare with a reference solver's statistics.
int search_figures(const std::vector<std::string>& files) {
    std::printf("%-24s %6s %8s %9s %9s %10s %8s %9s %6s %6s %6s %7s %5s\n", "file", "result",
                "time s", "conflicts", "decisions", "props", "confl/s", "props/s", "restrt",
                "lits<", "lits>", "learnts", "lbd");
    for_each_cnf(files, [&](const std::string& f, const Cnf& cnf) {
        DpllSolver::Stats st;
        ProbeSolver::Figures fig;
        const double t0 = self_cpu_seconds();
        const int r = run_engine(cnf, &st, false, nullptr, &fig);
        const double t = self_cpu_seconds() - t0;
        const double c = st.conflicts ? static_cast<double>(st.conflicts) : 1.0;
        const std::string name = f.substr(f.find_last_of('/') + 1);
        std::printf("%-24s %6s %8.3f %9llu %9llu %10llu %8.0f %9.0f %6llu %6.1f %6.1f %7zu %5.1f\n",
                    name.c_str(),
                    r == 0   ? "sat"
                    : r == 1 ? "unsat"
                             : "BADMODEL",
                    t, static_cast<unsigned long long>(st.conflicts),
                    static_cast<unsigned long long>(st.decisions),
                    static_cast<unsigned long long>(st.propagations), st.conflicts / t,
                    st.propagations / t, static_cast<unsigned long long>(st.restarts),
                    fig.learnt_lits_before / c, fig.learnt_lits_after / c, fig.learnts,
                    fig.mean_lbd);
        std::fflush(stdout);
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bool vs = false, proofs = false, figures = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--vs-minisat") {
            vs = true;
        } else if (a == "--proofs") {
            proofs = true;
        } else if (a == "--stats") {
            figures = true;
        } else if (a.rfind("--", 0) != 0 && !apply_setting(a)) {
            files.push_back(a);
        }
    }
    if (vs) return compare(files);
    if (proofs) return compare_proofs(files);
    if (figures) return search_figures(files);

    static std::vector<Cnf> cnfs(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!read_dimacs(files[i], cnfs[i])) {
            std::cerr << "cannot read " << files[i] << "\n";
            return 1;
        }
        benchmark::RegisterBenchmark(files[i].c_str(), [i](benchmark::State& state) {
            for (auto _ : state) benchmark::DoNotOptimize(run_engine(cnfs[i]));
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
