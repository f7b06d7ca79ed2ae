// Random QF_LRA and QF_LIA interpolation problems through the solving context: 3-5 variables,
// 4-10 linear atoms in two groups, some of them inside disjunctions. Every interpolant of
// every LA mode (and both LA(Z) forms) is checked by fresh contexts over the same terms: A and
// not I unsatisfiable, I and B unsatisfiable, the constants of I among those of both sides.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api/environment.h"
#include "interpolation/itpfresh.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using itptest::check_fresh;

// Collects the results of all runs in one test. Error messages are counted by their text, so a
// message thrown by many seeds is reported once with its count instead of ending the run that met
// it.
struct Outcome {
    int checked = 0;
    std::map<std::string, int> errors;
};

Term_ const* random_atom(TermManager& tm, const std::vector<Term_ const*>& vars,
                         std::mt19937& rng) {
    // The sum has one to three products with coefficients from -3 to 3. A drawn 0 becomes 1, so no
    // product vanishes by itself, but one variable may be drawn twice and cancel, as in 2*x0 +
    // -2*x0.
    Term_ const* sum = nullptr;
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) {
        int c = static_cast<int>(rng() % 7) - 3;
        if (c == 0) c = 1;
        Term_ const* p = tm.make_times(tm.make_number(c), vars[rng() % vars.size()]);
        sum = sum ? tm.make_plus(sum, p) : p;
    }
    Term_ const* k = tm.make_number(static_cast<int>(rng() % 11) - 5);
    // With the bound k in -5..5, the six shapes are sum <= k, sum < k, sum = k, sum >= k, sum > k
    // and sum != k. The strict ones are written as negated non-strict atoms.
    switch (rng() % 6) {
        case 0:
            return tm.make_leq(sum, k);
        case 1:
            return tm.make_not(tm.make_leq(k, sum));
        case 2:
            return tm.make_equal(sum, k);
        case 3:
            return tm.make_leq(k, sum);
        case 4:
            return tm.make_not(tm.make_leq(sum, k));
        default:
            return tm.make_not(tm.make_equal(sum, k));
    }
}

// The draws depend on the seed alone, so every mode and form meets the same formulas for a given
// seed. The boolean interpolation mode is seed % 3, so three seeds in a row cover 0, 1 and 2.
void run_problem(unsigned seed, bool integer, int la_mode, bool floor, Outcome& out) {
    std::mt19937 rng(seed);
    Configuration cfg;
    cfg.interpolation = true;
    cfg.proof_generation = true;
    cfg.preprocessor.toplevel_propagation = false;
    cfg.theory.la.interpolation_mode = la_mode;
    cfg.theory.la.interpolation_laz_use_floor = floor;
    cfg.dpll.interpolation_mode = static_cast<int>(seed % 3);
    Environment env(&cfg, false);
    TermManager& tm = *env.get_term_manager();
    std::vector<Term_ const*> vars;
    const int n_vars = 3 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n_vars; ++i) {
        vars.push_back(tm.make_constant(tm.make_symbol(
            "x" + std::to_string(i), integer ? tm.get_int_type() : tm.get_real_type())));
    }
    const int g0 = env.new_interpolation_group();
    const int g1 = env.new_interpolation_group();
    std::vector<Term_ const*> sides[2];
    const int n_atoms = 4 + static_cast<int>(rng() % 7);
    for (int i = 0; i < n_atoms; ++i) {
        const int g = static_cast<int>(rng() % 2);
        Term_ const* f = random_atom(tm, vars, rng);
        // About one formula in four is a disjunction. Both atoms belong to the same side, because
        // the group applies to the whole assertion.
        if (rng() % 4 == 0) f = tm.make_or(f, random_atom(tm, vars, rng));
        // The group must be set before the assertion, so that the environment and sides[g] agree
        // on where f belongs.
        env.set_interpolation_group(g == 0 ? g0 : g1);
        env.assert_formula(f);
        sides[g].push_back(f);
    }
    // Only an unsatisfiable problem (result 0) has an interpolant; other draws end here and count
    // nothing.
    if (env.check() != 0) return;
    const std::string where = std::string(integer ? "LIA" : "LRA") + " seed " +
                              std::to_string(seed) + " mode " + std::to_string(la_mode) +
                              (floor ? " floor" : " congruence");
    // Each group takes the role of A once, with the other as B, so one problem gives up to two
    // checks. An exception in one direction is recorded and the other is still tried.
    for (int a = 0; a < 2; ++a) {
        Term_ const* itp;
        try {
            itp = env.get_interpolant({a == 0 ? g0 : g1});
        } catch (const Exception& e) {
            ++out.errors[e.what()];
            continue;
        }
        const std::vector<Term_ const*>& as = sides[a];
        const std::vector<Term_ const*>& bs = sides[1 - a];
        itptest::expect_valid_interpolant(tm, as, bs, itp, where);
        ++out.checked;
    }
}

TEST(LaInterpolationRandom, RationalInterpolantsOfEveryModeAreValid) {
    Outcome out;
    // A failure stops the loop before the next seed; the remaining modes of the failing seed still
    // run.
    for (unsigned seed = 1; seed <= 150 && !::testing::Test::HasFailure(); ++seed) {
        for (int mode = 0; mode < 3; ++mode) run_problem(seed, false, mode, true, out);
    }
    for (auto& e : out.errors) ADD_FAILURE() << e.second << " x " << e.first;
    // Guards against a test that passes because nearly every draw was satisfiable and nothing was
    // checked.
    EXPECT_GT(out.checked, 100);
}

TEST(LaInterpolationRandom, IntegerInterpolantsOfEveryModeAndFormAreValid) {
    Outcome out;
    for (unsigned seed = 1; seed <= 150 && !::testing::Test::HasFailure(); ++seed) {
        for (int mode = 0; mode < 3; ++mode) {
            // Both LA(Z) forms double the work: 150 seeds, 3 modes and 2 forms make at most 900
            // runs.
            for (bool floor : {true, false}) run_problem(seed, true, mode, floor, out);
        }
    }
    for (auto& e : out.errors) ADD_FAILURE() << e.second << " x " << e.first;
    EXPECT_GT(out.checked, 100);
}

}  // namespace
}  // namespace tarn
