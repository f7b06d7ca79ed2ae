// Ground EUF problems decided end to end: CNF conversion, the SAT engine, the theory manager
// and the EUF solver, against brute force.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "preprocessing/randomformulas.h"
#include "theories/euf/euf_terms.h"
#include "theories/euf/eufsearch.h"

namespace tarn {
namespace {

using euftest::Diamonds;
using euftest::EufPipeline;
using euftest::Lit;

// The engine's Boolean model agrees with the EUF model on every equality atom it assigned.
void expect_euf_model(EufPipeline& p, const std::vector<Term_ const*>& atoms) {
    hsh::HashSet<Term_ const*> keep;
    p.euf->build_model(keep);
    for (Term_ const* a : atoms) {
        const int var = p.engine->proxy_for_term(a);
        if (var < 0 || p.engine->value(var).is_undef()) continue;
        const bool same =
            p.euf->get_model_value(a->get_child(0)) == p.euf->get_model_value(a->get_child(1));
        EXPECT_EQ(p.engine->value(var) == l_True, same) << a->to_str();
    }
}

TEST(EufSearch, CongruenceMakesItUnsat) {
    euftest::Vocabulary v;
    EufPipeline p(v.tm);
    p.build();
    p.assert_formula(v.eq(v.a, v.b));
    p.assert_formula(v.tm.make_not(v.eq(v.f(v.a), v.f(v.b))));
    EXPECT_FALSE(p.engine->solve());

    EufPipeline q(v.tm);
    q.build();
    q.assert_formula(v.tm.make_or(v.eq(v.a, v.b), v.eq(v.a, v.c)));
    q.assert_formula(v.tm.make_not(v.eq(v.f(v.a), v.f(v.b))));
    EXPECT_TRUE(q.engine->solve(true));
    EXPECT_TRUE(q.value(v.eq(v.a, v.c)));
    expect_euf_model(q, {v.eq(v.a, v.b), v.eq(v.a, v.c), v.eq(v.f(v.a), v.f(v.b))});
}

// Unsatisfiable diamonds take a number of conflicts exponential in n (no congruence helps);
// the variants with one diamond left out are satisfiable.
TEST(EufSearch, Diamonds) {
    for (int n = 10; n <= 20; ++n) {
        for (int broken : {-1, n / 2}) {
            TermManager tm;
            Diamonds d(tm, tm.get_simple_type("U", false), n, broken);
            EufPipeline p(tm);
            p.build();
            p.assert_formula(d.formula);
            const bool sat = p.engine->solve(true);
            EXPECT_EQ(broken >= 0, sat) << n;
            if (sat) expect_euf_model(p, d.atoms);
        }
    }
}

// Explaining an implied literal during the analysis of an unsatisfiable check under
// assumptions must not make EUF forget facts of a backtrack point that survives the check.
TEST(EufSearch, ExplanationsKeepFactsAcrossChecks) {
    euftest::Vocabulary v;
    EufPipeline p(v.tm);
    p.build();
    p.push();
    // Facts of the backtrack point's level, asserted in this order: p(b) is told early, then
    // implied by a = b, then b = c comes after the implication.
    p.assert_formula(v.p(v.a));
    p.assert_formula(v.tm.make_or(v.p(v.b), v.q(v.d)));
    EXPECT_TRUE(p.engine->solve());
    p.assert_formula(v.eq(v.a, v.b));
    EXPECT_TRUE(p.engine->solve());
    p.assert_formula(v.eq(v.b, v.c));
    EXPECT_TRUE(p.engine->solve());
    // Assuming p(b) false asks for its explanation, at the position before b = c.
    std::size_t expl = p.mgr->get_solver_stats(TheoryManager::EUF).explanations;
    EXPECT_FALSE(p.solve_assuming({{v.p(v.b), false}}));
    EXPECT_GT(p.mgr->get_solver_stats(TheoryManager::EUF).explanations, expl);
    // b = c must still be known.
    p.assert_formula(v.tm.make_and(v.q(v.b), v.tm.make_not(v.q(v.c))));
    EXPECT_FALSE(p.engine->solve());
    p.pop();
    EXPECT_TRUE(p.engine->solve());
}

// Random Boolean combinations of equality and predicate atoms, asserted incrementally with
// push and pop, against brute force over the atoms' values with naive congruence closure.
TEST(EufSearch, RandomFormulasAgainstBruteForce) {
    int sat = 0, unsat = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        euftest::Vocabulary v;
        std::mt19937 rng(seed);
        const std::vector<Term_ const*> terms = {v.a, v.b, v.c, v.f(v.a), v.f(v.b), v.f(v.c)};
        std::vector<Term_ const*> atoms;
        while (atoms.size() < 8) {
            Term_ const* s = terms[rng() % terms.size()];
            Term_ const* t = terms[rng() % terms.size()];
            Term_ const* atom = s == t ? v.p(s) : v.eq(s, t);
            if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
        }
        EufPipeline p(v.tm);
        p.cfg.theory.euf.dyn_ack = seed % 3;
        p.build();
        RandomFormulas gen(v.tm, atoms, seed * 7919);
        euftest::NaiveClosure oracle(v.tm);
        std::vector<std::vector<Term_ const*>> frames(1);
        for (int step = 0; step < 8; ++step) {
            const unsigned op = rng() % 5;
            if (op == 0 && frames.size() < 4) {
                p.push();
                frames.emplace_back();
            } else if (op == 1 && frames.size() > 1) {
                p.pop();
                frames.pop_back();
            } else {
                Term_ const* f = gen.make(3);
                p.assert_formula(f);
                frames.back().push_back(f);
            }
            // Sometimes under assumptions on one or two atoms.
            std::vector<std::pair<Term_ const*, bool>> assumed;
            for (unsigned k = rng() % 3; k > 0; --k) {
                assumed.emplace_back(atoms[rng() % atoms.size()], rng() & 1);
            }
            bool expected = false;
            std::vector<Lit> lits;
            for (unsigned asg = 0; asg < (1u << atoms.size()) && !expected; ++asg) {
                bool ok = true;
                for (const auto& a : assumed) {
                    const std::size_t i =
                        std::find(atoms.begin(), atoms.end(), a.first) - atoms.begin();
                    ok = ok && (asg >> i & 1) == a.second;
                }
                for (const auto& fr : frames) {
                    for (Term_ const* f : fr) ok = ok && gen.eval(f, asg);
                }
                if (!ok) continue;
                lits.clear();
                for (std::size_t i = 0; i < atoms.size(); ++i)
                    lits.emplace_back(atoms[i], asg >> i & 1);
                expected = oracle.consistent(lits);
            }
            const bool got = assumed.empty() ? p.engine->solve() : p.solve_assuming(assumed);
            ASSERT_EQ(expected, got) << "seed " << seed << " step " << step;
            (got ? sat : unsat)++;
            if (!got) continue;
            // The model satisfies the formulas and is consistent for EUF.
            unsigned asg = 0;
            lits.clear();
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                const int var = p.engine->proxy_for_term(atoms[i]);
                if (var < 0) continue;
                const bool val = p.engine->get_model_value(var) == l_True;
                if (val) asg |= 1u << i;
                lits.emplace_back(atoms[i], val);
            }
            for (const auto& fr : frames) {
                for (Term_ const* f : fr) EXPECT_TRUE(gen.eval(f, asg)) << seed;
            }
            EXPECT_TRUE(oracle.consistent(lits)) << seed;
        }
    }
    EXPECT_GT(sat, 300);
    EXPECT_GT(unsat, 300);
}

}  // namespace
}  // namespace tarn
