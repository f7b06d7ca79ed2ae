// The non-linear solver: monomial tracking by reference counts, the lemma queue protocol, and
// the validity of every lemma it hands out while solving random small problems.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "api/environment.h"
#include "nafixture.h"
#include "theories/la/lasolverinterface.h"
#include "theories/na/nasolverinterface.h"
#include "theory/theorymanager.h"

using namespace tarn;
using namespace tarn::natest;

namespace {

struct SolverFixture : ::testing::Test {
    TermManager tm;
    Configuration cfg;
    LaSolverInterface la{&cfg.theory.la, &tm};
    std::unique_ptr<NaSolverInterface> na{new NaSolverInterface(&cfg.theory.na, &tm, &la)};
    Term_ const* real(const char* n) { return tm.make_constant(tm.make_symbol(n, tm.get_real_type())); }
    std::uint64_t atoms_of(Term_ const* p) {
        auto it = na->get_products().find(p);
        return it == na->get_products().end() ? 0 : it->second.atoms.count(it->second.atoms.begin()->first);
    }
    // How often the monomial of product p is recorded under variable v.
    std::uint64_t monomials_under(Term_ const* v, Term_ const* p) {
        Term_ const* m = na->remove_constant_factors(p);
        auto it = na->get_var2monomial().find(v);
        return it == na->get_var2monomial().end() ? 0 : it->second.count(m);
    }
};

}  // namespace

TEST_F(SolverFixture, ProductsFollowTellAndRetract) {
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    Term_ const* z = real("z");
    Term_ const* xy = tm.make_times(x, y);
    Term_ const* a1 = tm.make_leq(xy, tm.make_number(3));
    EXPECT_TRUE(TheorySolver::takes_atom(na->tell_atom(a1)));
    EXPECT_TRUE(TheorySolver::takes_atom(na->tell_atom(a1)));
    EXPECT_EQ(atoms_of(xy), 2u);
    EXPECT_TRUE(na->get_products().find(xy)->second.top_level);
    EXPECT_EQ(monomials_under(x, xy), 2u);
    na->retract_atom(a1);
    EXPECT_EQ(atoms_of(xy), 1u);
    na->retract_atom(a1);
    EXPECT_TRUE(na->get_products().empty());
    EXPECT_TRUE(na->get_var2monomial().empty());

    // (x*y)*z: both products tracked; x*y only inside another product.
    Term_ const* xyz = tm.make_times(xy, z);
    na->tell_atom(tm.make_leq(xyz, tm.make_number(1)));
    ASSERT_EQ(na->get_products().size(), 2u);
    EXPECT_FALSE(na->get_products().find(xy)->second.top_level);
    EXPECT_TRUE(na->get_products().find(xyz)->second.top_level);
    EXPECT_EQ(monomials_under(z, xyz), 1u);
    // A square counts its variable twice; a linear product records its monomial.
    Term_ const* xx = tm.make_times(x, x);
    na->tell_atom(tm.make_leq(tm.make_times(tm.make_number(2), xx), tm.make_number(4)));
    EXPECT_EQ(monomials_under(x, xx), 4u);  // twice from x*x, twice more from 2*(x*x)
    // A division alone is recorded and holds no product.
    Term_ const* d = tm.make_divide(x, y);
    EXPECT_TRUE(TheorySolver::takes_atom(na->tell_atom(tm.make_leq(d, tm.make_number(1)))));
    EXPECT_EQ(na->get_divisions().count(d), 1u);
    EXPECT_TRUE(na->is_poly_relevant(tm.make_plus(tm.make_times(tm.make_number(3), x), tm.make_number(2))));
    EXPECT_TRUE(na->is_poly_relevant(tm.make_plus(xx, z)));
    EXPECT_FALSE(na->is_poly_relevant(tm.make_plus(tm.make_times(y, z), z)));
    EXPECT_FALSE(na->is_alien(d));
    EXPECT_TRUE(na->is_alien(xy));
    // Transcendental functions are decided by default.
    EXPECT_TRUE(na->decides_operator(SymbolTag::EXP));
    EXPECT_TRUE(na->decides_operator(SymbolTag::TIMES));
}

TEST_F(SolverFixture, ChecksWorkOnlyAfterTheAbstractModel) {
    Term_ const* x = real("x");
    Term_ const* xx = tm.make_times(x, x);
    Term_ const* atom = tm.make_leq(xx, tm.make_number(-1));
    la.tell_atom(atom);
    na->tell_atom(atom);
    la.new_decision_level();
    na->new_decision_level();
    la.assume(TheoryLit(atom, false));
    na->assume(TheoryLit(atom, false));
    ASSERT_TRUE(la.check(false));
    EXPECT_TRUE(na->check(true));
    EXPECT_TRUE(na->check(false));
    EXPECT_FALSE(na->has_lemmas());
    na->build_abstract_model();
    EXPECT_TRUE(na->check(false));
    ASSERT_TRUE(na->has_lemmas());
    // Newest lemma first, with the problem flags; deletable without permanent lemmas.
    const na::Clause newest = na->get_pending_lemmas().back();
    std::vector<TheoryLit> out;
    EXPECT_EQ(na->get_lemma(out).flags, 3);
    EXPECT_EQ(out, newest);
    cfg.theory.na.permanent_lemmas = false;
    if (na->has_lemmas()) {
        out.clear();
        EXPECT_EQ(na->get_lemma(out).flags, 19);
    }
    const auto stats = na->get_stats();
    const char* labels[] = {"num_nonlinear_multiplications", "num_axiom_checks", "num_zero_lemmas",
                            "num_sign_lemmas", "num_neutral_lemmas", "num_proportionality_lemmas",
                            "num_bound_lemmas", "num_tangent_lemmas", "num_monotonicity_lemmas",
                            "num_sat_checks", "axiom_check_time", "sat_check_time"};
    ASSERT_EQ(stats.size(), 12u);
    for (std::size_t i = 0; i < stats.size(); ++i) EXPECT_EQ(stats[i].first, labels[i]);
}

namespace {

// Stops a check after a number of polls.
class PollLimit : public TerminationTest {
  public:
    void operator()() const override {
        if (++polls > 200000) throw terminated("timeout");
    }
    mutable unsigned polls = 0;
};

class Collector : public na::AxiomsListener {
  public:
    void operator()(const na::Clause& c) const override { clauses.push_back(c); }
    mutable std::vector<na::Clause> clauses;
};

}  // namespace

// Every lemma the solver hands out while solving random problems over reals and integers
// holds at random points (integral ones for integers) with exact products.
TEST(NaSolverLemmas, RandomProblemsGiveValidLemmas) {
    std::mt19937_64 rng(17);
    std::size_t checked = 0;
    for (int round = 0; round < 40; ++round) {
        const bool ints = round % 2 == 1;
        Configuration cfg;
        // The context's own term manager simplifies, as in every run of the solver.
        Environment env(&cfg, false);
        TermManager& tm = *env.get_term_manager();
        Type const* ty = ints ? tm.get_int_type() : tm.get_real_type();
        Term_ const* v[3];
        for (int i = 0; i < 3; ++i) {
            v[i] = tm.make_constant(tm.make_symbol(std::string(1, char('x' + i)), ty));
        }
        auto num = [&]() {
            QNumber q = pick(rng);
            return tm.make_number(ints ? q.floor() : q);
        };
        auto term = [&]() -> Term_ const* {
            Term_ const* a = v[rng() % 3];
            Term_ const* b = v[rng() % 3];
            switch (rng() % 3) {
                case 0:
                    return tm.make_times(a, b);
                case 1:
                    return tm.make_plus(tm.make_times(a, b), tm.make_times(num(), v[rng() % 3]));
                default:
                    return tm.make_plus(a, num());
            }
        };
        PollLimit limit;
        env.set_termination_test(&limit);
        for (int k = 0; k < 3; ++k) {
            Term_ const* a = term();
            Term_ const* b = rng() % 2 ? term() : num();
            Term_ const* f = rng() % 3 == 0 ? tm.make_equal(a, b) : tm.make_leq(a, b);
            env.assert_formula(rng() % 4 == 0 ? tm.make_not(f) : f);
        }
        Collector collect;
        auto* na = dynamic_cast<NaSolverInterface*>(
            env.get_theory_manager()->get_tsolver(TheoryManager::NA));
        ASSERT_NE(na, nullptr);
        na->set_axioms_listener(&collect);
        try {
            env.check();
        } catch (const TerminationTest::terminated&) {
        }
        for (int pt = 0; pt < 50; ++pt) {
            std::map<Term_ const*, QNumber> point;
            for (Term_ const* x : v) point[x] = ints ? pick(rng).floor() : pick(rng);
            for (const na::Clause& c : collect.clauses) {
                ASSERT_TRUE(eval_clause(&tm, c, point)) << clause_str(c);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000u);
}

// A model read after a check describes that check's assertions only: a product asserted in a
// popped scope (whose nested model confirmed the earlier check) leaves no value behind, over
// reals and integers, with and without assumptions, and over several later checks.
TEST(NaSolverModels, ModelsFollowTheCheckedAssertions) {
    for (const bool ints : {false, true}) {
        for (const bool assumed : {false, true}) {
            Configuration cfg;
            cfg.model_generation = true;
            Environment env(&cfg, false);
            TermManager& tm = *env.get_term_manager();
            Type const* ty = ints ? tm.get_int_type() : tm.get_real_type();
            Term_ const* x = tm.make_constant(tm.make_symbol("x", ty));
            Term_ const* y = tm.make_constant(tm.make_symbol("y", ty));
            auto* na = dynamic_cast<NaSolverInterface*>(
                env.get_theory_manager()->get_tsolver(TheoryManager::NA));
            ASSERT_NE(na, nullptr);
            env.push_backtrack_point();
            env.assert_formula(tm.make_equal(tm.make_number(1), tm.make_times(y, x)));
            env.assert_formula(tm.make_not(tm.make_leq(tm.make_number(0), x)));
            ASSERT_EQ(env.check(), 1);
            QNumber vx, vy;
            ASSERT_TRUE(tm.is_number(env.get_model_value(x)->get_symbol(), &vx));
            ASSERT_TRUE(tm.is_number(env.get_model_value(y)->get_symbol(), &vy));
            EXPECT_EQ(vx * vy, QNumber(1));
            env.pop_backtrack_point();
            Term_ const* bound = tm.make_leq(tm.make_number(4), x);
            for (int round = 0; round < 2; ++round) {
                if (assumed) {
                    ASSERT_EQ(env.check_with_assumptions({TheoryLit(bound, false)}), 1);
                } else {
                    if (round == 0) env.assert_formula(bound);
                    ASSERT_EQ(env.check(), 1);
                }
                // The solver itself keeps no value of the popped check.
                EXPECT_EQ(na->get_model_value(x), nullptr) << ints << assumed << round;
                ASSERT_TRUE(tm.is_number(env.get_model_value(x)->get_symbol(), &vx));
                EXPECT_GE(vx, QNumber(4)) << ints << assumed << round;
            }
        }
    }
}
