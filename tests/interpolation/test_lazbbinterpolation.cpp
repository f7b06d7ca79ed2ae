// Interpolants of integer problems that only the internal branch and bound refutes (their
// rational relaxations are consistent), through the solving context, in every LA mode and
// both LA(Z) forms, checked by fresh contexts: A implies I, I and B are inconsistent, I names
// only shared constants. Each refutation is an internal search tree, so every interpolant here
// is combined from the branches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/environment.h"
#include "interpolation/itpfresh.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

struct Problem {
    const char* name;
    // Builds the two sides over the named integer constants.
    std::vector<std::vector<Term_ const*>> (*sides)(TermManager& tm,
                                                    const std::vector<Term_ const*>& v);
};

Term_ const* lin(TermManager& tm, std::vector<std::pair<int, Term_ const*>> terms) {
    Term_ const* sum = nullptr;
    for (auto& [c, t] : terms) {
        Term_ const* p = tm.make_times(tm.make_number(c), t);
        sum = sum ? tm.make_plus(sum, p) : p;
    }
    return sum;
}

const Problem problems[] = {
    // 3x + 2y >= 5, 3x + 5y <= 7 | x - 5y <= 1 (x, y shared).
    {"shared",
     [](TermManager& tm, const std::vector<Term_ const*>& v) {
         Term_ const *x = v[0], *y = v[1];
         return std::vector<std::vector<Term_ const*>>{
             {tm.make_leq(tm.make_number(5), lin(tm, {{3, x}, {2, y}})),
              tm.make_leq(lin(tm, {{3, x}, {5, y}}), tm.make_number(7))},
             {tm.make_leq(lin(tm, {{1, x}, {-5, y}}), tm.make_number(1))}};
     }},
    // 3a + 2s >= 5, 3a + 5s <= 7 | 3s + b >= 1, -1 <= b <= 0 (a, b local, s shared).
    {"local",
     [](TermManager& tm, const std::vector<Term_ const*>& v) {
         Term_ const *a = v[0], *s = v[1], *b = v[2];
         return std::vector<std::vector<Term_ const*>>{
             {tm.make_leq(tm.make_number(5), lin(tm, {{3, a}, {2, s}})),
              tm.make_leq(lin(tm, {{3, a}, {5, s}}), tm.make_number(7))},
             {tm.make_leq(tm.make_number(1), lin(tm, {{3, s}, {1, b}})),
              tm.make_leq(b, tm.make_number(0)), tm.make_leq(tm.make_number(-1), b)}};
     }},
};

TEST(LazBranchAndBoundInterpolation, InterpolantsOfInternalSearchTreesAreValid) {
    int checked = 0;
    for (const Problem& p : problems) {
        for (int mode = 0; mode < 3; ++mode) {
            for (bool floor : {true, false}) {
                Configuration cfg;
                cfg.interpolation = true;
                cfg.proof_generation = true;
                cfg.theory.la.interpolation_mode = mode;
                cfg.theory.la.interpolation_laz_use_floor = floor;
                Environment env(&cfg, false);
                TermManager& tm = *env.get_term_manager();
                std::vector<Term_ const*> vars;
                for (const char* n : {"v0", "v1", "v2"}) {
                    vars.push_back(tm.make_constant(tm.make_symbol(n, tm.get_int_type())));
                }
                const auto sides = p.sides(tm, vars);
                const int groups[2] = {env.new_interpolation_group(),
                                       env.new_interpolation_group()};
                for (int g = 0; g < 2; ++g) {
                    env.set_interpolation_group(groups[g]);
                    for (Term_ const* f : sides[g]) env.assert_formula(f);
                }
                ASSERT_EQ(env.check(), 0) << p.name;
                const std::string where = std::string(p.name) + " mode " + std::to_string(mode) +
                                          (floor ? " floor" : " congruence");
                for (int a = 0; a < 2; ++a) {
                    Term_ const* itp = env.get_interpolant({groups[a]});
                    itptest::expect_valid_interpolant(tm, sides[a], sides[1 - a], itp,
                                                      where + " A=" + std::to_string(a));
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, 2 * 3 * 2 * 2);
}

}  // namespace
}  // namespace tarn
