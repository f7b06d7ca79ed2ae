// Random Boolean interpolation problems through the solving context: formulas over 12 atoms in
// 2-5 groups, with pushes, pops, formulas that reduce to false and checks between them. Every
// answer is checked against the truth table, and every interpolant of the three systems, for
// random A sides, by its truth table (A implies I, I and B unsatisfiable) and its atoms.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/environment.h"
#include "interpolation/itpcheck.h"

namespace tarn {
namespace {

using itptest::Evaluator;

struct Variant {
    const char* name;
    bool shallow;
    bool cores;
    bool simplify_proofs;
};

Term_ const* random_formula(TermManager& tm, const std::vector<Term_ const*>& atoms,
                            std::mt19937& rng, int depth) {
    std::uniform_int_distribution<int> pick(0, static_cast<int>(atoms.size()) - 1);
    if (depth == 0 || rng() % 3 == 0) {
        Term_ const* a = atoms[pick(rng)];
        return rng() % 2 ? tm.make_not(a) : a;
    }
    Term_ const* x = random_formula(tm, atoms, rng, depth - 1);
    Term_ const* y = random_formula(tm, atoms, rng, depth - 1);
    switch (rng() % 4) {
        case 0:
            return tm.make_and(x, y);
        case 1:
            return tm.make_iff(x, y);
        case 2:
            return tm.make_not(tm.make_or(x, y));
        default:
            return tm.make_or(x, y);
    }
}

// Runs one random script under one configuration; returns the number of interpolants checked.
int run_script(unsigned seed, int mode, const Variant& v) {
    std::mt19937 rng(seed);
    Configuration cfg;
    cfg.interpolation = true;
    cfg.proof_generation = true;
    cfg.preprocessor.toplevel_propagation = false;
    cfg.dpll.interpolation_mode = mode;
    cfg.shallow_incrementality = v.shallow;
    cfg.dpll.proof_simplification = v.simplify_proofs;
    if (v.cores) cfg.unsat_core_generation = 1;
    Environment env(&cfg, false);
    TermManager& tm = *env.get_term_manager();
    // Few atoms per problem, so that random formulas are often unsatisfiable together.
    const int n_atoms = 3 + static_cast<int>(rng() % 6);
    std::vector<Term_ const*> atoms;
    for (int i = 0; i < n_atoms; ++i) {
        atoms.push_back(
            tm.make_constant(tm.make_symbol("p" + std::to_string(i), tm.get_bool_type())));
    }
    Evaluator eval(tm, atoms);
    const int n_groups = 2 + static_cast<int>(rng() % 4);
    for (int g = 0; g < n_groups; ++g) EXPECT_EQ(env.new_interpolation_group(), g);

    // The live assertions with their groups; a null formula marks a push.
    std::vector<std::pair<Term_ const*, int>> stack;
    int checked = 0;
    const int steps = 4 + static_cast<int>(rng() % 12);
    for (int step = 0; step < steps; ++step) {
        const unsigned op = rng() % 10;
        if (op < 6) {
            const int g = static_cast<int>(rng() % n_groups);
            Term_ const* f =
                rng() % 25 == 0 ? tm.make_false() : random_formula(tm, atoms, rng, 1 + rng() % 3);
            env.set_interpolation_group(g);
            env.assert_formula(f);
            stack.push_back({f, g});
        } else if (op == 6) {
            env.push_backtrack_point();
            stack.push_back({nullptr, -1});
        } else if (op == 7 && env.num_backtrack_points() > 0) {
            env.pop_backtrack_point();
            while (stack.back().first) stack.pop_back();
            stack.pop_back();
        } else {
            const int answer = env.check();
            itptest::Table all = itptest::constant_table(true);
            for (auto& e : stack) {
                if (e.first) all = itptest::both(all, eval(e.first));
            }
            const std::string where = "seed " + std::to_string(seed) + " mode " +
                                      std::to_string(mode) + " " + v.name + " step " +
                                      std::to_string(step);
            EXPECT_EQ(answer, itptest::is_zero(all) ? 0 : 1) << where;
            if (answer != 0) continue;
            for (int k = 0; k < 3; ++k) {
                std::vector<int> a_groups;
                for (int g = 0; g < n_groups; ++g) {
                    if (rng() % 2) a_groups.push_back(g);
                }
                std::vector<Term_ const*> a, b;
                for (auto& e : stack) {
                    if (!e.first) continue;
                    const bool in_a =
                        std::find(a_groups.begin(), a_groups.end(), e.second) != a_groups.end();
                    (in_a ? a : b).push_back(e.first);
                }
                Term_ const* itp = env.get_interpolant(a_groups);
                const std::string fault = itptest::check_interpolant(tm, eval, a, b, itp);
                EXPECT_EQ(fault, "") << where << " interpolant " << itp->to_str();
                if (!fault.empty()) return checked;
                ++checked;
            }
        }
    }
    return checked;
}

TEST(InterpolationRandom, EveryInterpolantOfEverySystemIsValid) {
    const Variant variants[] = {{"plain", false, false, false},
                                {"shallow", true, false, false},
                                {"cores", false, true, false},
                                {"simplified proofs", false, false, true}};
    int total = 0;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        for (const Variant& v : variants) {
            for (int mode = 0; mode < 3; ++mode) total += run_script(seed, mode, v);
            if (::testing::Test::HasFailure()) return;
        }
    }
    // Enough unsatisfiable checks come up for the test to mean something.
    EXPECT_GT(total, 1000);
}

}  // namespace
}  // namespace tarn
