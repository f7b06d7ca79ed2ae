// Integer arithmetic under the theory manager and the SAT engine: branch-and-bound lemmas
// from the LA solver, random boxed formulas against enumeration of the box.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../theory/cnffront.h"
#include "config/configuration.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"
#include "theories/laz/lazproof.h"
#include "theory/theorymanager.h"
#include "util/terminationtest.h"

namespace tarn {
namespace {

// Without the equality check (which refutes x = 2r, r = 5/4 through r's definition) and the
// internal search, a complete check over a non-integral point asks for one lemma splitting the
// variable (with the search, x = 2r, r = 5/4 is refuted at once, also with proofs); an equality
// without integer solution (2x = 5, 2x + 4y = 5) is a conflict of the integer layer, explained
// by the equality alone.
TEST(LazLemma, NonIntegralPointGivesLemmaOrConflict) {
    for (int which = 0; which < 5; ++which) {
        for (bool proofs : {false, true}) {
            Configuration cfg;
            cfg.proof_generation = proofs;
            cfg.theory.la.laz_internal_branch_and_bound = which == 4;
            cfg.theory.la.laz_equality_elimination = which == 2 || which == 3;
            TermManager tm;
            LaSolverInterface la(&cfg.theory.la, &tm);
            Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_int_type()));
            Term_ const* y = tm.make_constant(tm.make_symbol("y", tm.get_int_type()));
            Term_ const* r = tm.make_constant(tm.make_symbol("r", tm.get_real_type()));
            auto n = [&](int a, int b = 1) { return tm.make_number(QNumber(a, b)); };
            Term_ const* sum = tm.make_plus(tm.make_times(n(2), x), tm.make_times(n(4), y));
            std::vector<Term_ const*> atoms;
            std::vector<TheoryLit> expected;
            auto raw_leq = [&](Term_ const* a, Term_ const* b) {
                TermManager::SettingsScope scope(&tm);
                tm.set_term_simplification(false);
                return tm.make_leq(a, b);
            };
            if (which == 0 || which == 4) {  // x = 2r, r = 5/4 puts x at 5/2
                atoms = {tm.make_equal(x, tm.make_times(n(2), r)), tm.make_equal(r, n(5, 4))};
                expected = {TheoryLit(raw_leq(x, n(2)), false), TheoryLit(raw_leq(n(3), x), false)};
            } else if (which == 1) {  // x = 2r, r = -5/4: x at -5/2
                atoms = {tm.make_equal(x, tm.make_times(n(2), r)), tm.make_equal(r, n(-5, 4))};
                expected = {TheoryLit(raw_leq(x, n(-3)), false),
                            TheoryLit(raw_leq(n(-2), x), false)};
            } else if (which == 2) {
                atoms = {tm.make_equal(tm.make_times(n(2), x), n(5))};
            } else {
                atoms = {tm.make_equal(sum, n(5))};
            }
            for (Term_ const* a : atoms) la.tell_atom(a);
            la.push_backtrack_point();
            la.new_decision_level();
            for (Term_ const* a : atoms) ASSERT_TRUE(la.assume(TheoryLit(a, false)));
            if (which == 2 || which == 3) {
                ASSERT_FALSE(la.check(false)) << which;
                std::vector<TheoryLit> conflict;
                la.get_conflict(conflict);
                EXPECT_EQ(conflict, std::vector<TheoryLit>({TheoryLit(atoms[0], false)}));
                proof::Proof* p = la.get_conflict_proof();
                EXPECT_EQ(proofs, dynamic_cast<laz::LaZEqSubProof*>(p) != nullptr);
                proof::release(p);
                continue;
            }
            if (which == 4) {
                // The internal search finds no integer point: both equalities conflict, with
                // proofs by the join of the two branches' refutations.
                ASSERT_FALSE(la.check(false));
                std::vector<TheoryLit> conflict;
                la.get_conflict(conflict);
                EXPECT_EQ(conflict.size(), 2u);
                proof::Proof* p = la.get_conflict_proof();
                auto* bb = dynamic_cast<laz::LaZInternalBBProof*>(p);
                EXPECT_EQ(proofs, bb != nullptr);
                if (bb) {
                    EXPECT_TRUE(bb->left_proof && bb->right_proof);
                    EXPECT_EQ(bb->left_term.linear.size(), 1u);
                }
                proof::release(p);
                continue;
            }
            ASSERT_TRUE(la.check(false));
            // The split lemmas of the equalities and the branch-and-bound lemma come together.
            std::vector<TheoryLit> clause;
            int bb = 0;
            while (la.has_lemmas()) {
                std::vector<TheoryLit> lemma;
                la.get_lemma(lemma);
                proof::Proof* p = la.get_lemma_proof(nullptr);
                const bool is_bb = lemma.size() == 2;
                if (is_bb) {
                    clause = lemma;
                    ++bb;
                    EXPECT_EQ(proofs, dynamic_cast<laz::LaZBBLemma*>(p) != nullptr);
                }
                proof::release(p);
            }
            ASSERT_EQ(bb, 1) << which;
            // The two literals come in the order the generator draws.
            if (clause[0] == expected[1]) std::swap(clause[0], clause[1]);
            EXPECT_EQ(expected, clause) << which;
        }
    }
}

// Clauses of atoms sum a_i x_i (<=, <, =, !=) k over 2-4 integer variables boxed in [-4, 4]:
// every "sat" needs an integral model satisfying all clauses, every "unsat" needs no point of
// the box to satisfy them; no run may end as "incomplete". Half the runs add a second batch
// of clauses in a pushed scope and solve again after popping it. Proofs, equality elimination,
// the cut mode, the internal search and the unit cube test vary with the seed.
TEST(LazSearch, BoxedFormulasAgainstEnumeration) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const std::size_t n = 2 + seed % 3;
        TermManager tm;
        Configuration cfg;
        cfg.proof_generation = seed % 4 == 0;
        // Settings of the integer layer vary with the seed.
        cfg.theory.la.laz_equality_elimination = seed % 5 != 1;
        cfg.theory.la.laz_cuts_from_proofs_mode = static_cast<int>(seed / 3 % 4);
        cfg.theory.la.laz_internal_branch_and_bound = seed % 7 != 2;
        cfg.theory.la.laz_unit_cube_test = seed % 2 == 0;
        DpllSolver engine(&cfg.dpll, &tm);
        TheoryManager mgr(&cfg.theory, &tm, &engine);
        engine.set_theory_manager(&mgr);
        CnfFront front;
        front.attach(&tm, &engine, &mgr);
        std::vector<Term_ const*> x;
        for (std::size_t i = 0; i < n; ++i) {
            x.push_back(
                tm.make_constant(tm.make_symbol("i" + std::to_string(i), tm.get_int_type())));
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
                    Lit lit{std::vector<int>(n, 0), pick(-12, 12), pick(0, 2) == 0,
                            pick(0, 2) == 0};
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
