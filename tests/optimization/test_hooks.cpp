// What the theory layer sees of a search: the kind, label and phase-hint queries, the
// linear-arithmetic solver's hooks driven by hand (which searches it keeps, and the candidate
// it stores from the integer layer's model), and the bit-vector solvers' hooks, which steer
// the objective's bits in their SAT engine toward the hint.
#include <gtest/gtest.h>

#include <memory>

#include "optfixture.h"
#include "optimization/bvobjective.h"
#include "sat/dpllsolver.h"
#include "theories/bv/bveagerinterface.h"
#include "theories/bv/bvsolverinterface.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "theories/bv/wordclausifierinterface.h"
#include "theories/fp/fpbveagersolver.h"
#include "theories/fp/fpbvencoder.h"
#include "theories/fp/fpsolverinterface.h"
#include "theories/la/lasolverinterface.h"
#include "theory/optimizationhooks.h"
#include "theory/theorymanager.h"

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

// The branching list an engine keeps (protected), read through a member pointer.
struct PreferredOf : DpllSolver {
    static const std::vector<int>& of(const DpllSolver* d) { return d->*(&PreferredOf::preferred); }
};

// The eager and the lazy bit-vector solver: an 8-bit label with hint #xA5 gets saved phases
// 1 0 1 0 0 1 0 1 from the most significant bit, and with the branching setting its variables
// join the preferred list in that order; anything else changes nothing. Every answer is true.
// The eager solver (over the context's engine) and the lazy one (driven by hand over its
// inner engine): an 8-bit label with hint #xA5 gets saved phases 1 0 1 0 0 1 0 1 from the most
// significant bit, and with the branching setting its variables join the preferred list in
// that order; with both settings off, for another kind, or for a label without bits nothing
// changes. Every answer is true.
TEST_F(Hooks, BitVectorSolversSteerTheLabelsBits) {
    for (int setting = 0; setting < 4; ++setting) {
        const bool eager = setting % 2 == 0, on = setting < 2;
        SCOPED_TRACE(std::string(eager ? "eager" : "lazy") + (on ? "" : ", settings off"));
        cfg.theory.bv.eager = true;
        cfg.theory.bv.optimization_phase = on;
        cfg.theory.bv.optimization_branching = on;
        make();
        env->declare_function("a", tm->get_bv_type(8));
        env->declare_function("b", tm->get_bv_type(8));
        assert_text("(bvult #x03 (bvadd a b))");
        auto s = std::make_unique<opt::BvOptSearch>(
            env.get(), make_bv_objective(*env, Objective::MAXIMIZE, term("a"), false));
        Term_ const* label = s->get_objective()->label_term;
        ASSERT_EQ(env->check(), 1);

        TheorySolver* solver = nullptr;
        std::unique_ptr<bv::lazy::LazyBVSolverInterface> lazy;
        std::vector<bv::BvLit> bits;
        DpllSolver* engine = nullptr;
        if (eager) {
            auto* facade =
                dynamic_cast<BVSolverInterface*>(env->get_theory_manager()->get_tsolver("bv"));
            ASSERT_NE(facade, nullptr);
            auto* inner = dynamic_cast<bv::eager::EagerBVSolverInterface*>(facade->get_inner());
            ASSERT_NE(inner, nullptr);
            ASSERT_TRUE(inner->get_bitblaster()->get_bits(label, bits));
            solver = facade;
            engine = env->get_dpll();
        } else {
            lazy = std::make_unique<bv::lazy::LazyBVSolverInterface>(&cfg.theory.bv, tm);
            Term_ const* eq = tm->make_equal(label, term("a"));
            EXPECT_TRUE(TheorySolver::takes_atom(lazy->tell_atom(eq)));
            ASSERT_TRUE(lazy->assume(TheoryLit(eq, false)));
            ASSERT_TRUE(lazy->check(false));
            ASSERT_TRUE(lazy->get_clausifier()->get_bits(label, bits));
            solver = lazy.get();
            engine = lazy->get_dpll_solver();
        }
        ASSERT_EQ(bits.size(), 8u);
        for (bv::BvLit l : bits) ASSERT_GE(std::abs(l), 2);
        auto var = [&](std::size_t i) { return std::abs(bits[i]) - 2; };
        // The value bit i takes under its saved phase (0 is the positive one).
        auto bit_value = [&](std::size_t i) {
            return (engine->get_phase(var(i)) == 0) != (bits[i] < 0);
        };
        std::vector<bool> before;
        for (std::size_t i = 0; i < 8; ++i) before.push_back(bit_value(i));
        const std::size_t preferred = PreferredOf::of(engine).size();

        // Not a bit-vector search, or a label without bits: nothing happens.
        OtherSearch no_bits(env.get(),
                            make_bv_objective(*env, Objective::MINIMIZE, term("b"), false));
        OtherSearch as_la(env.get(),
                          new opt::LaObjective(Objective::MAXIMIZE, term("x"), label, nullptr));
        EXPECT_TRUE(solver->optimization_set(nullptr));
        EXPECT_TRUE(solver->optimization_set(&no_bits));
        EXPECT_TRUE(solver->optimization_set(&as_la));
        EXPECT_EQ(PreferredOf::of(engine).size(), preferred);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(bit_value(i), before[i]);

        OtherSearch hinted(
            env.get(), new opt::BvObjective(Objective::MAXIMIZE, term("a"), label, nullptr, false,
                                            8, QNumber(0), QNumber(255), QNumber(0xA5)));
        EXPECT_TRUE(solver->optimization_set(&hinted));
        EXPECT_TRUE(solver->optimization_unset());
        const std::vector<int>& got = PreferredOf::of(engine);
        if (!on) {
            for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(bit_value(i), before[i]);
            EXPECT_EQ(got.size(), preferred);
            continue;
        }
        std::vector<int> msb_first;
        for (std::size_t i = 8; i-- > 0;) {
            const bool one = ((0xA5 >> i) & 1) != 0;
            EXPECT_EQ(bit_value(i), one) << i;
            msb_first.push_back(var(i));
            if (!eager) {
                EXPECT_EQ(engine->get_polarity(var(i)), one != (bits[i] < 0) ? l_True : l_False);
            }
        }
        ASSERT_EQ(got.size(), preferred + 8);
        EXPECT_EQ(std::vector<int>(got.end() - 8, got.end()), msb_first);
    }
}

// The eager FP solver: a Float16 label with the hint of -oo (#xFC00) gets on the bits of its
// encoding preferred
// polarities and saved phases of that pattern from the most significant bit, and its variables
// join the preferred list in that order; another kind changes nothing. Every answer is true.
TEST_F(Hooks, EagerFloatingPointSolverSteersTheLabelsBits) {
    cfg.theory.fp.mode = 1;
    cfg.theory.fp.optimization_phase = true;
    cfg.theory.fp.optimization_branching = true;
    make();
    env->declare_function("h", tm->get_fp_type(5, 10));
    assert_text("(fp.lt h (fp #b0 #b10000 #b0000000000))");
    auto s = std::make_unique<opt::FpOptSearch>(
        env.get(), make_fp_objective(*env, Objective::MINIMIZE, term("h")));
    Term_ const* label = s->get_objective()->label_term;
    ASSERT_EQ(env->check(), 1);
    auto* facade = dynamic_cast<FPSolverInterface*>(env->get_theory_manager()->get_tsolver("fp"));
    ASSERT_NE(facade, nullptr);
    auto* eager = dynamic_cast<fp::FpBvEagerSolver*>(facade->get_inner());
    ASSERT_NE(eager, nullptr);
    std::vector<bv::BvLit> bits;
    Term_ const* encoded = eager->get_encoder()->get_cached(label);
    ASSERT_NE(encoded, nullptr);
    ASSERT_TRUE(eager->get_bitblaster()->get_bits(encoded, bits));
    ASSERT_EQ(bits.size(), 16u);
    DpllSolver* engine = env->get_dpll();
    const std::size_t preferred = PreferredOf::of(engine).size();

    auto la = la_search("x");
    EXPECT_TRUE(facade->optimization_set(la.get()));
    EXPECT_EQ(PreferredOf::of(engine).size(), preferred);

    EXPECT_EQ(*opt::phase_hint_of(s.get()), QNumber(0xFC00));
    EXPECT_TRUE(facade->optimization_set(s.get()));
    EXPECT_TRUE(facade->optimization_unset());
    std::vector<int> msb_first;
    for (std::size_t i = 16; i-- > 0;) {
        if (std::abs(bits[i]) < 2) continue;
        const int v = std::abs(bits[i]) - 2;
        const bool one = ((0xFC00 >> i) & 1) != 0;
        EXPECT_EQ((engine->get_phase(v) == 0) != (bits[i] < 0), one) << i;
        EXPECT_EQ(engine->get_polarity(v), one != (bits[i] < 0) ? l_True : l_False) << i;
        msb_first.push_back(v);
    }
    ASSERT_FALSE(msb_first.empty());
    const std::vector<int>& got = PreferredOf::of(engine);
    ASSERT_EQ(got.size(), preferred + msb_first.size());
    EXPECT_EQ(std::vector<int>(got.end() - msb_first.size(), got.end()), msb_first);
}

}  // namespace
}  // namespace opttest
}  // namespace tarn
