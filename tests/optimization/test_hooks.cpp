// What the theory layer sees of a search: the kind, label and phase-hint queries, and the
// linear-arithmetic solver's hooks driven by hand (which searches it keeps, and the candidate
// it stores from the integer layer's model).
#include <gtest/gtest.h>

#include <memory>

#include "optfixture.h"
#include "optimization/bvobjective.h"
#include "theories/la/lasolverinterface.h"
#include "theory/optimizationhooks.h"

namespace tarn {
namespace opttest {
namespace {

using opt::LaOptSearch;
using opt::Objective;
using opt::OptSearch;

// A search of no built kind, over any objective.
struct OtherSearch : OptSearch {
    OtherSearch(Environment* e, const Objective* o) : OptSearch(e, o) {}
    bool theory_solver_enabled() const override { return false; }
    void search_start() override { do_search_start(); }
    search_step search_propose_next_step() override { return STEP_LINEAR; }
    void search_step_start(search_step s) override { do_search_step_start(s); }
    void search_step_unsat_pivot() override {}
    void search_step_unsat() override { do_search_step_unsat(); }
    bool search_step_sat(bool f) override { return f; }
    bool is_bounded() const override { return false; }
    bool is_lower_bounded() const override { return false; }
    bool is_upper_bounded() const override { return false; }
    void candidate_optimum_store(Term_ const*) override {}
    bool value_is_unbounded(api_code) const override { return true; }
    bool value_is_minus_inf(api_code) const override { return false; }
    bool value_is_plus_inf(api_code) const override { return false; }
    bool value_is_strict(api_code) const override { return false; }
    Term_ const* value_to_term(api_code, Term_ const*, Term_ const*) const override {
        return nullptr;
    }
    std::string value_to_str(api_code) override { return "?"; }
    Term_ const* make_equal(Term_ const*) const override { return nullptr; }
    Term_ const* make_worse_than(Term_ const*) const override { return nullptr; }
    Term_ const* make_not_worse_than(Term_ const*) const override { return nullptr; }
    Term_ const* make_better_than(Term_ const*) const override { return nullptr; }
    Term_ const* make_not_better_than(Term_ const*) const override { return nullptr; }
    bool compute_pivot() override { return false; }
    bool has_solution() const override { return false; }
    bool has_reached_goal() const override { return false; }
    Term_ const* make_better_than_optvalue(bool) const override { return nullptr; }
    Term_ const* make_better_than_pivot(bool) const override { return nullptr; }
};

struct Hooks : OptFixture {
    std::unique_ptr<LaSolverInterface> la;

    void make_la() { la = std::make_unique<LaSolverInterface>(&cfg.theory.la, tm); }
    // Tells the atoms, assumes them all and checks; true when consistent.
    bool assume_all(std::initializer_list<const char*> atoms) {
        for (const char* a : atoms) EXPECT_TRUE(TheorySolver::takes_atom(la->tell_atom(term(a))));
        la->push_backtrack_point();
        la->new_decision_level();
        for (const char* a : atoms) {
            if (!la->assume(TheoryLit(term(a), false))) return false;
        }
        return la->check(false);
    }
    std::unique_ptr<TestLaSearch> la_search(const char* label) {
        return std::make_unique<TestLaSearch>(
            env.get(),
            new opt::LaObjective(Objective::MINIMIZE, term(label), term(label), nullptr));
    }
};

TEST_F(Hooks, KindLabelAndPhaseHint) {
    make();
    auto l = la_search("x");
    OtherSearch bv(env.get(),
                   new opt::BvObjective(Objective::MAXIMIZE, term("x"), term("y"), nullptr, true, 8,
                                        QNumber(-128), QNumber(127), QNumber(5)));
    OtherSearch other(env.get(),
                      new opt::LaObjective(Objective::MINIMIZE, term("p"), term("q"), nullptr));
    EXPECT_EQ(opt::kind_of(l.get()), opt::SearchKind::LA);
    EXPECT_EQ(opt::kind_of(&bv), opt::SearchKind::BV);
    EXPECT_EQ(opt::kind_of(&other), opt::SearchKind::OTHER);
    EXPECT_EQ(opt::kind_of(nullptr), opt::SearchKind::OTHER);
    EXPECT_EQ(opt::label_of(&bv), term("y"));
    EXPECT_EQ(opt::label_of(l.get()), term("x"));
    ASSERT_NE(opt::phase_hint_of(&bv), nullptr);
    EXPECT_EQ(*opt::phase_hint_of(&bv), QNumber(5));
    EXPECT_EQ(opt::phase_hint_of(l.get()), nullptr);
    // Candidates reach only linear-arithmetic searches.
    opt::la_candidate_store(&bv, la::DNumber(QNumber(3)), 0);
    opt::la_candidate_store(l.get(), term("3"), 3);
    EXPECT_EQ(l->candidate, num(3));
}

TEST_F(Hooks, LinearArithmeticSolverKeepsOnlyItsSearches) {
    make();
    make_la();
    ASSERT_TRUE(assume_all({"(<= p 5)", "(<= 2 p)"}));
    // Null, another kind, or a label the solver has no variable for: nothing kept.
    EXPECT_FALSE(la->optimization_set(nullptr));
    EXPECT_FALSE(la->optimization_store_optimum());
    OtherSearch other(env.get(),
                      new opt::LaObjective(Objective::MINIMIZE, term("p"), term("p"), nullptr));
    EXPECT_FALSE(la->optimization_set(&other));
    EXPECT_FALSE(la->optimization_store_optimum());
    auto unknown = la_search("q");
    EXPECT_FALSE(la->optimization_set(unknown.get()));
    EXPECT_FALSE(la->optimization_store_optimum());
    // The label's variable exists: kept (the simplex refuses, so the answer is false).
    auto s = la_search("p");
    EXPECT_FALSE(la->optimization_set(s.get()));
    // No integer layer: nothing stored, but the search is there.
    EXPECT_TRUE(la->optimization_store_optimum());
    EXPECT_FALSE(s->candidate_optimum_valid());
    EXPECT_TRUE(la->optimization_unset());
    EXPECT_FALSE(la->optimization_store_optimum());
}

TEST_F(Hooks, IntegerLayerValueBecomesTheCandidate) {
    make();
    make_la();
    ASSERT_TRUE(assume_all({"(<= (* 2 x) 9)", "(<= 3 x)"}));
    ASSERT_NE(la->get_laz_solver(), nullptr);
    auto s = la_search("x");
    EXPECT_FALSE(la->optimization_set(s.get()));
    EXPECT_TRUE(la->optimization_store_optimum());
    ASSERT_TRUE(s->candidate_optimum_valid());
    EXPECT_FALSE(s->candidate.is_inf());
    EXPECT_LE(num(3), s->candidate);
    EXPECT_LE(s->candidate, num(4));
    EXPECT_TRUE(s->candidate.get_r().is_integer());
    EXPECT_EQ(s->uflira_optimum, s->candidate);
}

}  // namespace
}  // namespace opttest
}  // namespace tarn
