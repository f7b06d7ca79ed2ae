// Random sequences of assert, push, pop, check, check under assumptions, injected interrupts and
// formulas the replay refuses, over random settings; every answer is compared with a fresh
// context over the same stack, and with brute force when the formulas are Boolean.
// TARN_ENV_ROUNDS sets the number of rounds (default 300).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "envfixture.h"
#include "model/modelcheck.h"
#include "preprocessing/randomformulas.h"
#include "rewriting/stdtermsimplifier.h"

namespace tarn {
namespace {

using envtest::FiringTest;

struct Oracle {
    int answer = -1;  // 1, 0, or -2 for the replay error
};

struct RandomRun : envtest::EnvFixture {
    std::mt19937 rng;
    std::vector<Term_ const*> stack;  // null for a push
    Term_ const* bad = nullptr;       // a formula the replay refuses

    unsigned pick(unsigned n) { return rng() % n; }

    // A fresh context with the default settings over the same stack and assumptions.
    // With `skip_bad`, the refused formulas are left out.
    int fresh_answer(const std::vector<TheoryLit>* assumptions, bool skip_bad = false) {
        Configuration plain;
        Environment e(&plain, &tm, false);
        for (Term_ const* f : stack) {
            if (f && !(skip_bad && f == bad)) e.assert_formula(f);
        }
        try {
            return assumptions ? e.check_with_assumptions(*assumptions) : e.check();
        } catch (const Exception&) {
            return -2;
        }
    }

    // Brute force over b0..b3 when every formula is Boolean over them, else -3.
    int brute_force(RandomFormulas& gen, const std::vector<TheoryLit>* assumptions) {
        for (Term_ const* f : stack) {
            if (f && !boolean_only(f)) return -3;
        }
        if (assumptions) {
            for (TheoryLit l : *assumptions) {
                if (!boolean_only(l.atom())) return -3;
            }
        }
        for (unsigned m = 0; m < 16; ++m) {
            bool ok = true;
            for (Term_ const* f : stack) ok = ok && (!f || gen.eval(f, m));
            if (assumptions) {
                for (TheoryLit l : *assumptions) ok = ok && gen.eval(l.atom(), m) != l.negated();
            }
            if (ok) return 1;
        }
        return 0;
    }

    bool boolean_only(Term_ const* f) {
        std::vector<Term_ const*> todo{f};
        while (!todo.empty()) {
            Term_ const* t = todo.back();
            todo.pop_back();
            if (t == bad) return false;
            if (t->get_arity() == 0) {
                bool known = false;
                for (int i = 0; i < 4; ++i) known = known || t == b[i];
                if (!known) return false;
            }
            for (Term_ const* c : *t) todo.push_back(c);
        }
        return true;
    }

    void run_round(unsigned seed) {
        rng.seed(seed);
        const unsigned theories = pick(4);  // 0 Boolean, 1 EUF, 2 and 3 EUF and reals
        cfg.shallow_incrementality = pick(2);
        // The arithmetic solver makes no proofs.
        cfg.proof_generation = theories < 2 && pick(2);
        cfg.theory.pure_literal_filtering = pick(2);
        cfg.preprocessor.partial_nnf_conversion = pick(2);
        cfg.preprocessor.free_input_propagation = pick(2);
        // Cores from the refutation need proofs; labels work without.
        cfg.unsat_core_generation = pick(2) ? 0 : cfg.proof_generation ? 1 + pick(2) : 3;
        cfg.model_generation = seed % 2;
        std::vector<Term_ const*> atoms(b.begin(), b.begin() + 4);
        if (theories >= 2) {
            Type const* R = tm.get_real_type();
            Term_ const* r = tm.make_constant(tm.make_symbol("r", R));
            Term_ const* s = tm.make_constant(tm.make_symbol("s", R));
            atoms.push_back(tm.make_leq(r, s));
            atoms.push_back(tm.make_leq(s, tm.make_number(QNumber(1, 2))));
            atoms.push_back(tm.make_leq(tm.make_plus(r, s), tm.make_number(1)));
            atoms.push_back(tm.make_equal(r, tm.make_number(1)));
        }
        if (theories >= 1) {
            atoms.push_back(v.eq(v.a, v.b));
            atoms.push_back(v.eq(v.b, v.c));
            atoms.push_back(v.eq(v.f(v.a), v.f(v.c)));
            atoms.push_back(v.eq(v.f(v.a), v.b));
            atoms.push_back(v.p(v.a));
            atoms.push_back(v.p(v.f(v.b)));
        }
        // Half of the rounds build their terms through the standard simplifier, as a front end
        // does; the others keep constants and redundancies in the formulas.
        StdTermSimplifier simplifier(&tm);
        TermManager::SettingsScope scope(&tm);
        const bool simp = pick(2);
        if (simp) {
            tm.set_simplifier(&simplifier);
            tm.set_term_simplification(true);
        } else {
            tm.set_simplifier(nullptr);
        }
        RandomFormulas gen(tm, atoms, seed);
        Environment& e = make();
        stack.clear();
        const std::string where = "seed " + std::to_string(seed) + " shallow " +
                                  std::to_string(cfg.shallow_incrementality) + " cores " +
                                  std::to_string(cfg.unsat_core_generation) + " free " +
                                  std::to_string(cfg.preprocessor.free_input_propagation) +
                                  " theories " + std::to_string(theories) + " simplifier " +
                                  std::to_string(simp);
        for (int step = 0; step < 40; ++step) {
            const unsigned op = pick(20);
            if (op < 7) {
                Term_ const* f = pick(30) == 0 ? bad : gen.make(3);
                e.assert_formula(f);
                stack.push_back(f);
            } else if (op < 10) {
                e.push_backtrack_point();
                stack.push_back(nullptr);
            } else if (op < 13) {
                if (e.num_backtrack_points() == 0) continue;
                e.pop_backtrack_point();
                while (stack.back()) stack.pop_back();
                stack.pop_back();
            } else {
                std::vector<TheoryLit> assumed;
                const bool with = op >= 17;
                if (with) {
                    for (unsigned i = pick(3) + 1; i > 0; --i) {
                        assumed.push_back(TheoryLit(atoms[pick(atoms.size())], pick(2)));
                    }
                }
                FiringTest fire(pick(4) == 0 ? pick(8) + 1 : 0);
                e.set_termination_test(&fire);
                int got;
                try {
                    got = with ? e.check_with_assumptions(assumed) : e.check();
                } catch (const TerminationTest::terminated&) {
                    e.set_termination_test(nullptr);
                    EXPECT_EQ(-1, e.get_status()) << where;
                    continue;
                } catch (const Exception&) {
                    got = -2;
                }
                e.set_termination_test(nullptr);
                const std::vector<TheoryLit>* as = with ? &assumed : nullptr;
                const int expected = fresh_answer(as);
                // A refused formula need not be met when the other assertions are found
                // unsatisfiable first (which depends on the settings).
                if (expected != got && expected + got == -2 && expected * got == 0) {
                    ASSERT_EQ(0, fresh_answer(as, true)) << where << " step " << step;
                } else {
                    ASSERT_EQ(expected, got) << where << " step " << step;
                }
                const int bf = brute_force(gen, as);
                if (bf != -3) {
                    ASSERT_EQ(bf, got) << where << " step " << step;
                }
                if (got == 1 && cfg.model_generation) {
                    std::vector<Term_ const*> formulas;
                    for (Term_ const* f : stack) {
                        if (f) formulas.push_back(f);
                    }
                    auto r = modelcheck::check_env_model(e, formulas,
                                                         with ? assumed : std::vector<TheoryLit>{});
                    ASSERT_TRUE(r.ok) << where << " step " << step << ": " << r.message;
                }
                if (got == 0 && with) check_failed(e, assumed, where);
                if (got == 0 && !with && cfg.unsat_core_generation != 0) check_core(e, where);
            }
        }
    }

    // The core is made of asserted formulas that are unsatisfiable on their own.
    void check_core(Environment& e, const std::string& where) {
        Configuration plain;
        Environment fresh(&plain, &tm, false);
        for (auto it = e.unsat_core_begin(); it != e.unsat_core_end(); ++it) {
            ASSERT_NE(stack.end(), std::find(stack.begin(), stack.end(), *it)) << where;
            fresh.assert_formula(*it);
        }
        EXPECT_EQ(0, fresh.check()) << where;
    }

    // The failed assumptions are the caller's (or activation constants), and with the
    // assertions alone they are already unsatisfiable.
    void check_failed(Environment& e, const std::vector<TheoryLit>& assumed,
                      const std::string& where) {
        std::vector<TheoryLit> core;
        for (auto it = e.unsat_assumptions_begin(); it != e.unsat_assumptions_end(); ++it) {
            const TheoryLit l = *it;
            bool mine = false;
            for (TheoryLit a : assumed) mine = mine || a == l;
            if (mine) {
                core.push_back(l);
            } else {
                ASSERT_NE(nullptr, l.atom()) << where;
                // The context's own constants have names that start with a dot.
                EXPECT_EQ('.', l.atom()->get_symbol()->get_name()[0])
                    << where << " " << l.atom()->to_str() << " " << l.negated();
            }
        }
        EXPECT_EQ(0, fresh_answer(&core, true)) << where;
    }
};

TEST_F(RandomRun, AnswersAgreeWithFreshContextsAndBruteForce) {
    bad = quantified();
    unsigned rounds = 300;
    if (const char* r = std::getenv("TARN_ENV_ROUNDS")) rounds = std::strtoul(r, nullptr, 10);
    for (unsigned seed = 1; seed <= rounds; ++seed) {
        run_round(seed);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tarn
