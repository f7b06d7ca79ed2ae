// Answers of the DIMACS front end checked independently: against brute force on random small
// formulas, and against the recorded status of every CNF file of the test corpus. Every model
// line must satisfy its formula and name exactly the variables its clauses use.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/spawn.h"

namespace {

typedef std::vector<std::vector<int>> Cnf;

// Clauses of a DIMACS text (comments and headers skipped; the corpus is well formed).
Cnf read_cnf(const std::string& text) {
    Cnf cnf;
    std::istringstream in(text);
    std::string line;
    std::vector<int> clause;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == 'c' || line[0] == 'p' || line[0] == '%') continue;
        std::istringstream ls(line);
        int lit;
        while (ls >> lit) {
            if (lit == 0) {
                cnf.push_back(clause);
                clause.clear();
            } else {
                clause.push_back(lit);
            }
        }
    }
    return cnf;
}

// Checks the output of `-model` on `cnf`; returns the answer ("sat", "unsat") or a failure text.
// A `partial` model (a minimised one) may leave variables out, as long as every clause keeps a
// true literal.
std::string check_answer(const Cnf& cnf, const std::string& output, bool partial = false) {
    std::istringstream in(output);
    std::string s_line, v_line, rest;
    std::getline(in, s_line);
    if (s_line == "s UNSATISFIABLE") {
        return in >> rest ? "unexpected output after unsat: " + output : "unsat";
    }
    if (s_line != "s SATISFIABLE") return "bad answer line: " + output;
    if (!std::getline(in, v_line) || (in >> rest)) return "expected one model line: " + output;
    std::istringstream vs(v_line);
    std::string v;
    vs >> v;
    if (v != "v") return "model line without v: " + v_line;
    std::map<int, bool> model;
    int lit = 0, last = 0;
    while (vs >> lit && lit != 0) {
        const int var = std::abs(lit);
        if (var <= last) return "model not in increasing order: " + v_line;
        last = var;
        model[var] = lit > 0;
    }
    if (lit != 0 || (vs >> rest)) return "model line must end with 0: " + v_line;
    std::set<int> used;
    for (const auto& clause : cnf) {
        bool sat = false;
        for (int l : clause) {
            used.insert(std::abs(l));
            auto it = model.find(std::abs(l));
            if (it != model.end() && it->second == (l > 0)) sat = true;
        }
        if (!sat) return "model falsifies a clause: " + v_line;
    }
    for (const auto& m : model) {
        if (!used.count(m.first)) return "model names other variables than the clauses";
    }
    if (!partial && used.size() != model.size()) return "model leaves out variables";
    return "sat";
}

bool brute_force_sat(const Cnf& cnf, int nvars) {
    for (std::uint32_t a = 0; a < (1u << nvars); ++a) {
        bool all = true;
        for (const auto& clause : cnf) {
            bool sat = false;
            for (int l : clause) {
                const bool value = (a >> (std::abs(l) - 1)) & 1;
                if (value == (l > 0)) {
                    sat = true;
                    break;
                }
            }
            if (!sat) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

// Random formulas around the satisfiability threshold, with and without a header, with
// variable numbers spread out, duplicates, tautologies and occasional empty clauses; all
// given in one run per formula, answer and model checked against brute force.
TEST(DimacsAnswers, RandomFormulasAgainstBruteForce) {
    std::mt19937 rng(20240611);
    int sat_count = 0, unsat_count = 0;
    for (int round = 0; round < 150; ++round) {
        const int nvars = 3 + rng() % 10;
        const int nclauses = 1 + rng() % (nvars * 5);
        const int scale = round % 3 == 0 ? 1000 : 1;  // DIMACS number = index * scale
        Cnf cnf;
        for (int c = 0; c < nclauses; ++c) {
            std::vector<int> clause;
            const int len = rng() % 50 == 0 ? 0 : 1 + rng() % 4;
            for (int k = 0; k < len; ++k) {
                const int v = 1 + rng() % nvars;
                clause.push_back(rng() % 2 ? v : -v);
            }
            cnf.push_back(clause);
        }
        const bool expected_sat = brute_force_sat(cnf, nvars);
        std::ostringstream text;
        if (round % 2 == 0) text << "p cnf " << nvars * scale << ' ' << nclauses << '\n';
        Cnf scaled;
        for (const auto& clause : cnf) {
            std::vector<int> sc;
            for (int l : clause) {
                sc.push_back(l * scale);
                text << l * scale << ' ';
            }
            text << "0\n";
            scaled.push_back(sc);
        }
        tarn_test::RunResult r = tarn_test::run_tarnsol({"-input=dimacs", "-model"}, text.str());
        ASSERT_EQ(0, r.status) << text.str() << r.output;
        const std::string answer = check_answer(scaled, r.output);
        ASSERT_EQ(expected_sat ? "sat" : "unsat", answer) << text.str() << r.output;
        (expected_sat ? sat_count : unsat_count)++;
    }
    // The generator must exercise both answers.
    EXPECT_GT(sat_count, 20);
    EXPECT_GT(unsat_count, 20);
}

std::vector<std::string> cnf_files(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cnf") == 0)
                files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return files;
}

// Every corpus file states its answer in a comment line "c status: sat" or "c status: unsat".
// Engine settings that reshape the model (minimisation, the SAT-level preprocessor) must still
// give a model of the file.
TEST(DimacsAnswers, Corpus) {
    struct Setting {
        std::vector<std::string> args;
        bool partial;
    };
    const Setting settings[] = {
        {{}, false},
        {{"-dpll.minimize_model=true"}, true},
        {{"-dpll.preprocessor.mode=2"}, false},
    };
    const std::vector<std::string> files =
        cnf_files(std::string(TARN_TEST_DATA_DIR) + "/frontend/cnf");
    ASSERT_GE(files.size(), 10u);
    for (const std::string& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        const std::string content = text.str();
        const std::size_t at = content.find("c status: ");
        ASSERT_NE(std::string::npos, at) << file;
        const std::string status = content.substr(at + 10, content.find('\n', at) - at - 10);
        for (const Setting& setting : settings) {
            std::vector<std::string> args = {"-input=dimacs", "-model", file};
            args.insert(args.end(), setting.args.begin(), setting.args.end());
            tarn_test::RunResult r = tarn_test::run_tarnsol(args);
            ASSERT_EQ(0, r.status) << file << "\n" << r.output;
            EXPECT_EQ(status, check_answer(read_cnf(content), r.output, setting.partial))
                << file << (setting.args.empty() ? "" : " " + setting.args[0]);
        }
    }
}

}  // namespace
