// Integer arithmetic under the theory manager and the SAT engine: branch-and-bound lemmas
// from the LA solver, random boxed formulas against enumeration of the box.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../theory/cnffront.h"
#include "config/configuration.h"
#include "frontend/terminationtest.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"
#include "theories/laz/lazproof.h"
#include "theory/theorymanager.h"

namespace tarn {
namespace {

TEST(LazLemma, NonIntegralValueGivesBranchLemma) {
    struct Case {
        int a, k;  // a * x = k gives (x <= f) or (f + 1 <= x)
        int f;
    };
    const Case cases[] = {{2, 5, 2}, {2, -5, -3}, {3, 1, 0}, {-3, 7, -3}};
    for (const Case& c : cases) {
        for (bool proofs : {false, true}) {
            Configuration cfg;
            cfg.proof_generation = proofs;
            TermManager tm;
            LaSolverInterface la(&cfg.theory.la, &tm);
            Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_int_type()));
            Term_ const* e = tm.make_equal(tm.make_times(tm.make_number(c.a), x), tm.make_number(c.k));
            la.tell_atom(e);
            la.push_backtrack_point();
            la.new_decision_level();
            ASSERT_TRUE(la.assume(TheoryLit(e, false)));
            ASSERT_TRUE(la.check(false));
            std::vector<TheoryLit> clause;
            while (la.has_lemmas()) la.get_lemma(clause);  // the split lemma first
            ASSERT_TRUE(la.check(false));
            ASSERT_TRUE(la.has_lemmas());
            la.get_lemma(clause);
            ASSERT_EQ(2u, clause.size());
            EXPECT_FALSE(clause[0].negated() || clause[1].negated());
            EXPECT_EQ(tm.make_leq(x, tm.make_number(c.f)), clause[0].atom()) << c.k;
            EXPECT_EQ(tm.make_leq(tm.make_number(c.f + 1), x), clause[1].atom()) << c.k;
            EXPECT_FALSE(la.has_lemmas());
            proof::Proof* p = la.get_lemma_proof(nullptr);
            EXPECT_EQ(proofs, dynamic_cast<laz::LaZBBLemma*>(p) != nullptr);
            proof::release(p);
        }
    }
}

// Clauses of atoms sum a_i x_i (<=, <, =, !=) k over 2-4 integer variables boxed in [-4, 4]:
// every "sat" needs an integral model satisfying all clauses, every "unsat" needs no point of
// the box to satisfy them; no run may end as "incomplete". Half the runs add a second batch
// of clauses in a pushed scope and solve again after popping it.
TEST(LazSearch, BoxedFormulasAgainstEnumeration) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const std::size_t n = 2 + seed % 3;
        TermManager tm;
        Configuration cfg;
        cfg.proof_generation = seed % 4 == 0;
        DpllSolver engine(&cfg.dpll, &tm);
        TheoryManager mgr(&cfg.theory, &tm, &engine);
        engine.set_theory_manager(&mgr);
        CnfFront front;
        front.attach(&tm, &engine, &mgr);
        std::vector<Term_ const*> x;
        for (std::size_t i = 0; i < n; ++i) {
            x.push_back(tm.make_constant(tm.make_symbol("i" + std::to_string(i), tm.get_int_type())));
            front.assert_formula(tm.make_leq(tm.make_number(-4), x[i]));
            front.assert_formula(tm.make_leq(x[i], tm.make_number(4)));
        }
        struct Lit {
            std::vector<int> a;
            int k;
            bool eq, neg;  // neg of "<=" is ">", of "=" is "!="
        };
        std::vector<std::vector<Lit>> clauses;
        auto add_clauses = [&](int m) {
            for (int c = 0; c < m; ++c) {
                std::vector<Lit> cl;
                Term_ const* f = nullptr;
                for (int l = 0, len = pick(1, 3); l < len; ++l) {
                    Lit lit{std::vector<int>(n, 0), pick(-12, 12), pick(0, 2) == 0, pick(0, 2) == 0};
                    Term_ const* s = nullptr;
                    for (std::size_t i = 0; i < n; ++i) {
                        lit.a[i] = pick(0, 2) == 0 ? 0 : pick(-6, 6);
                        if (lit.a[i] == 0) continue;
                        Term_ const* t = tm.make_times(tm.make_number(lit.a[i]), x[i]);
                        s = s ? tm.make_plus(s, t) : t;
                    }
                    if (!s) s = x[0], lit.a[0] = 1;
                    Term_ const* k = tm.make_number(lit.k);
                    Term_ const* atom = lit.eq ? tm.make_equal(s, k) : tm.make_leq(s, k);
                    if (lit.neg) atom = tm.make_not(atom);
                    f = f ? tm.make_or(f, atom) : atom;
                    cl.push_back(lit);
                }
                clauses.push_back(cl);
                front.assert_formula(f);
            }
        };
        auto holds = [&](const std::vector<int>& p) {
            for (const auto& cl : clauses) {
                bool any = false;
                for (const Lit& l : cl) {
                    int s = 0;
                    for (std::size_t i = 0; i < n; ++i) s += l.a[i] * p[i];
                    any = any || ((l.eq ? s == l.k : s <= l.k) != l.neg);
                }
                if (!any) return false;
            }
            return true;
        };
        auto solve_and_check = [&]() {
            bool answer = false;
            try {
                answer = engine.solve(true);
            } catch (const TerminationTest::terminated& e) {
                ADD_FAILURE() << "seed " << seed << ": " << e.what();
                return;
            }
            if (answer) {
                mgr.build_model();
                std::vector<int> p;
                for (std::size_t i = 0; i < n; ++i) {
                    QNumber q(0);
                    Term_ const* v = mgr.get_model_value(x[i]);
                    ASSERT_TRUE(v && tm.is_number(v->get_symbol(), &q)) << seed;
                    ASSERT_TRUE(q.is_integer()) << seed;
                    p.push_back(static_cast<int>(q.get_long()));
                }
                EXPECT_TRUE(holds(p)) << "seed " << seed;
            } else {
                std::vector<int> p(n, -4);
                bool found = false;
                while (!found) {
                    found = holds(p);
                    std::size_t i = 0;
                    while (i < n && p[i] == 4) p[i++] = -4;
                    if (i == n) break;
                    ++p[i];
                }
                EXPECT_FALSE(found) << "seed " << seed;
            }
        };
        add_clauses(pick(2, 6));
        if (seed % 2 == 0) {
            const std::size_t kept = clauses.size();
            front.push();
            add_clauses(pick(1, 4));
            solve_and_check();
            front.pop();
            clauses.resize(kept);
        }
        solve_and_check();
        ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
    }
}

}  // namespace
}  // namespace tarn
