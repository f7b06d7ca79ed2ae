// Boolean interpolation cost on CNF problems split into two sides. Each input file is DIMACS
// with a comment line "c A K": the first K clauses form side A, the rest side B (written by
// bench/itp_bool.py, which also runs z3 on the same problems).
//
// Per file, one line: the check's answer and processor time with interpolation off, then per
// interpolation system (McMillan, symmetric, McMillan'): the check time with interpolation on,
// the get_interpolant time, the refutation's resolution steps and leaf literals, and the AND
// nodes of the interpolant's AIG (shared nodes counted once).
//
//   build/bench/bench_itp_bool FILE...
#include <time.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/environment.h"
#include "config/configuration.h"
#include "sat/dpllclause.h"
#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"

namespace {

using namespace tarn;

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Problem {
    int vars = 0;
    std::size_t a_count = 0;
    std::vector<std::vector<int>> clauses;
};

bool read_problem(const char* path, Problem& p) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    std::vector<int> cur;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream s(line);
        if (line[0] == 'c') {
            std::string c, side;
            s >> c >> side;
            if (side == "A") s >> p.a_count;
            continue;
        }
        if (line[0] == 'p') {
            std::string pp, cnf;
            s >> pp >> cnf >> p.vars;
            continue;
        }
        int l;
        while (s >> l) {
            if (l == 0) {
                p.clauses.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(l);
            }
        }
    }
    return true;
}

// Resolution steps and leaf literals of a refutation, shared nodes counted once.
void proof_size(proof::Proof* root, std::uint64_t& steps, std::uint64_t& leaf_lits) {
    steps = leaf_lits = 0;
    std::unordered_set<proof::Proof*> seen;
    std::vector<proof::Proof*> todo{root};
    while (!todo.empty()) {
        proof::Proof* p = todo.back();
        todo.pop_back();
        if (!p || !seen.insert(p).second) continue;
        if (auto* chain = dynamic_cast<dpll::proof::BooleanResolutionChain*>(p)) {
            steps += chain->get_steps().size();
            todo.push_back(chain->get_start());
            for (const auto& s : chain->get_steps()) todo.push_back(s.proof);
        } else if (auto* hyp = dynamic_cast<dpll::proof::ClauseHyp*>(p)) {
            if (hyp->get_clause()) leaf_lits += hyp->get_clause()->size();
        } else if (auto* lemma = dynamic_cast<dpll::proof::TheoryLemma*>(p)) {
            if (lemma->get_clause()) leaf_lits += lemma->get_clause()->size();
        }
    }
}

// AND nodes of the AIG of a Boolean term: n - 1 per n-ary and/or, 3 per iff or if-then-else,
// negations free, shared subterms once.
std::uint64_t aig_ands(TermManager& tm, Term_ const* t) {
    std::uint64_t ands = 0;
    std::unordered_set<Term_ const*> seen;
    std::vector<Term_ const*> todo{t};
    while (!todo.empty()) {
        Term_ const* u = todo.back();
        todo.pop_back();
        if (!seen.insert(u).second || u->get_arity() == 0) continue;
        switch (tm.get_tag(u->get_symbol())) {
            case SymbolTag::AND:
            case SymbolTag::OR:
                ands += u->get_arity() - 1;
                break;
            case SymbolTag::NOT:
                break;
            default:
                ands += 3;
                break;
        }
        for (Term_ const* c : *u) todo.push_back(c);
    }
    return ands;
}

struct Run {
    int answer = -1;
    double check_s = 0, itp_s = 0;
    std::uint64_t steps = 0, leaf_lits = 0, ands = 0;
};

Run solve(const Problem& p, bool interpolation, int mode) {
    // Interpolation turns top-level propagation off; the plain check runs without it too, so
    // the difference is the proof logging and the group bookkeeping.
    Configuration cfg;
    cfg.preprocessor.toplevel_propagation = false;
    if (interpolation) {
        cfg.interpolation = true;
        cfg.proof_generation = true;
        cfg.dpll.interpolation_mode = mode;
    }
    Environment env(&cfg, false);
    TermManager& tm = *env.get_term_manager();
    std::vector<Term_ const*> atoms(p.vars + 1);
    for (int v = 1; v <= p.vars; ++v)
        atoms[v] = tm.make_constant(tm.make_symbol("p" + std::to_string(v), tm.get_bool_type()));
    int groups[2] = {0, 0};
    if (interpolation) {
        groups[0] = env.new_interpolation_group();
        groups[1] = env.new_interpolation_group();
    }
    Run r;
    const double t0 = cpu_seconds();
    for (std::size_t i = 0; i < p.clauses.size(); ++i) {
        if (interpolation && (i == 0 || i == p.a_count))
            env.set_interpolation_group(groups[i < p.a_count ? 0 : 1]);
        Term_ const* f = tm.make_false();
        for (int l : p.clauses[i]) {
            Term_ const* a = atoms[l > 0 ? l : -l];
            f = tm.make_or(f, l > 0 ? a : tm.make_not(a));
        }
        env.assert_formula(f);
    }
    r.answer = env.check();
    r.check_s = cpu_seconds() - t0;
    if (interpolation && r.answer == 0) {
        const double t1 = cpu_seconds();
        Term_ const* itp = env.get_interpolant({groups[0]});
        r.itp_s = cpu_seconds() - t1;
        r.ands = aig_ands(tm, itp);
        if (proof::Proof* root = env.get_dpll()->get_unsat_proof())
            proof_size(root, r.steps, r.leaf_lits);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("# file answer off_s [on_s itp_s steps leaf_lits ands] x3 (modes 0 1 2)\n");
    for (int i = 1; i < argc; ++i) {
        Problem p;
        if (!read_problem(argv[i], p)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        // The plain check runs first and last (the first run in a process pays the first
        // touches of memory); the faster one counts.
        Run off = solve(p, false, 0);
        Run ons[3];
        for (int mode = 0; mode < 3; ++mode) {
            const Run on = solve(p, true, mode);
            if (on.answer != off.answer) {
                std::fprintf(stderr, "%s: answer %d with interpolation, %d without\n", argv[i],
                             on.answer, off.answer);
                return 1;
            }
            ons[mode] = on;
        }
        const Run again = solve(p, false, 0);
        if (again.check_s < off.check_s) off.check_s = again.check_s;
        std::printf("%s %s %.4f", argv[i],
                    off.answer == 0   ? "unsat"
                    : off.answer == 1 ? "sat"
                                      : "unknown",
                    off.check_s);
        for (const Run& on : ons) {
            std::printf(" %.4f %.4f %llu %llu %llu", on.check_s, on.itp_s,
                        static_cast<unsigned long long>(on.steps),
                        static_cast<unsigned long long>(on.leaf_lits),
                        static_cast<unsigned long long>(on.ands));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
