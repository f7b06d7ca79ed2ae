// Interpolation through the solving context: groups, their errors, rebuilds and the encoder's
// group-local constants.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/environment.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// `p` and `q` are unset and `tm` is null until `make` has run, so each test calls it first.
struct Context : ::testing::Test {
    Configuration cfg;
    std::unique_ptr<Environment> env;
    TermManager* tm = nullptr;
    Term_ const *p, *q;

    // Hands the configuration to the environment, so a test that needs another option sets it in
    // `cfg` before this call, as the if-then-else test does.
    Environment& make() {
        cfg.interpolation = true;
        cfg.proof_generation = true;
        cfg.preprocessor.toplevel_propagation = false;
        env = std::make_unique<Environment>(&cfg, false);
        tm = env->get_term_manager();
        p = tm->make_constant(tm->make_symbol("p", tm->get_bool_type()));
        q = tm->make_constant(tm->make_symbol("q", tm->get_bool_type()));
        return *env;
    }
    std::string error_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(Context, RequestsNeedGroupsAndAnUnsatCheck) {
    Environment& e = make();
    // A refused assertion must leave no trace, which the empty list of asserted formulas confirms.
    EXPECT_EQ(error_of([&] { e.assert_formula(p); }),
              "Interpolation enabled, but no interpolation group set");
    std::vector<Term_ const*> asserted;
    e.get_asserted_formulas(asserted);
    EXPECT_TRUE(asserted.empty());
    EXPECT_EQ(error_of([&] { e.set_interpolation_group(0); }), "Invalid interpolation group");
    EXPECT_EQ(error_of([&] { e.get_interpolant({}); }), "the environment status is not UNSAT");
    e.set_interpolation_group(e.new_interpolation_group());
    e.assert_formula(p);
    EXPECT_EQ(e.check(), 1);
    // Group 0 exists by now, so it is the satisfiable result (`check` returns 1, and 0 for
    // unsatisfiable) that blocks the request.
    EXPECT_EQ(error_of([&] { e.get_interpolant({0}); }), "the environment status is not UNSAT");
    EXPECT_EQ(error_of([&] { e.set_interpolation_group(-1); }), "Invalid interpolation group");
}

TEST_F(Context, AFormulaKeepsTheGroupCurrentWhenItWasAsserted) {
    Environment& e = make();
    const int g0 = e.new_interpolation_group();
    const int g1 = e.new_interpolation_group();
    e.set_interpolation_group(g0);
    e.assert_formula(p);
    e.set_interpolation_group(g1);
    EXPECT_EQ(e.check(), 1);  // the replay converts p in g0
    e.assert_formula(tm->make_not(p));
    EXPECT_EQ(e.check(), 0);
    // With p in g0 and its negation in g1, the interpolant for A = {g0} is p. Had p been filed
    // under g1, the group current at check time, A would be empty and the answer would be true
    // instead.
    EXPECT_EQ(e.get_interpolant({g0}), p);
    EXPECT_EQ(e.get_interpolant({g1}), tm->make_not(p));
}

TEST_F(Context, RebuildsKeepTheGroupNumbers) {
    Environment& e = make();
    const int g0 = e.new_interpolation_group();
    const int g1 = e.new_interpolation_group();
    e.set_interpolation_group(g0);
    e.assert_formula(tm->make_and(p, q));
    EXPECT_EQ(e.check(), 1);
    e.gc(hsh::HashSet<Term_ const*>());
    // The old numbers still name the old groups; new ones follow them.
    e.set_interpolation_group(g1);
    e.assert_formula(tm->make_not(q));
    EXPECT_EQ(e.new_interpolation_group(), 2);
    EXPECT_EQ(e.check(), 0);
    // p occurs only in g0, so the interpolant may speak of q alone: (p and q) implies q, which
    // contradicts the negation in g1. Swapping the sides gives the negated q.
    EXPECT_EQ(e.get_interpolant({g0}), q);
    EXPECT_EQ(e.get_interpolant({g1}), tm->make_not(q));
    // Only reset_assertions starts the numbering again.
    e.reset_assertions();
    // Numbers kept from before the reset are invalid at first, but as counting restarts at 0 they
    // can later name different groups.
    EXPECT_EQ(error_of([&] { e.set_interpolation_group(g0); }), "Invalid interpolation group");
    EXPECT_EQ(e.new_interpolation_group(), 0);
}

TEST_F(Context, HiddenIfThenElseGetsOneConstantPerGroup) {
    cfg.preprocessor.interpolation_ite_elimination = true;
    Environment& e = make();
    Type const* int_t = tm->get_int_type();
    Term_ const* x = tm->make_constant(tm->make_symbol("x", int_t));
    Term_ const* y = tm->make_constant(tm->make_symbol("y", int_t));
    Term_ const* ite = tm->make_term_ite(p, x, y);
    // The same if-then-else term is asserted in groups 0 and 1, bounded by 0 and by 1, so both
    // groups need a constant standing for it.
    for (int g = 0; g < 2; ++g) {
        e.set_interpolation_group(e.new_interpolation_group());
        e.assert_formula(tm->make_leq(ite, tm->make_number(g)));
    }
    EXPECT_EQ(e.check(), 1);
    const std::string name = ".constr" + std::to_string(ite->get_id());
    // The group number is part of the name. A single constant used by both groups would count as a
    // common symbol and could turn up in an interpolant, hence the check that the name without a
    // suffix does not exist.
    EXPECT_NE(e.get_symbol(name + "@0"), nullptr);
    EXPECT_NE(e.get_symbol(name + "@1"), nullptr);
    EXPECT_EQ(e.get_symbol(name), nullptr);
}

}  // namespace
}  // namespace tarn
