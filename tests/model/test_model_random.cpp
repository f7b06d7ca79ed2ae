// Every satisfiable answer of random Boolean, EUF, enumeration and real-arithmetic scripts (with
// push, pop, assumptions, top-level propagation, free-input elimination and shallow
// incrementality) has a model that the model-check helper accepts; a model with one reported value changed is rejected.
// TARN_MODEL_ROUNDS sets the number of rounds (default 200).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "api/envfixture.h"
#include "model/modelcheck.h"
#include "preprocessing/randomformulas.h"

namespace tarn {
namespace {

// The context's answers with one entry's value replaced.
class CorruptSource : public modelcheck::ModelSource {
  public:
    CorruptSource(Environment& env, Term_ const* victim, Term_ const* wrong)
        : inner(env), victim(victim), wrong(wrong) {}
    // Both overrides must agree on the replacement: a checker that reads the list of entries and
    // one that queries a single term then see the same wrong value, and all other terms keep the
    // environment's answer.
    void entries(std::vector<std::pair<Term_ const*, Term_ const*>>& out) override {
        inner.entries(out);
        for (auto& e : out) {
            if (e.first == victim) e.second = wrong;
        }
    }
    Term_ const* value(Term_ const* t) override { return t == victim ? wrong : inner.value(t); }

  private:
    modelcheck::EnvSource inner;
    Term_ const* victim;
    Term_ const* wrong;
};

// The atom lists are built once and shared by all rounds, while the generator state and the
// configuration are reset at the start of each round.
struct RandomModels : envtest::EnvFixture {
    std::mt19937 rng;
    // Gives 0 to n - 1; n must not be 0, because it is the divisor.
    unsigned pick(unsigned n) { return rng() % n; }

    // Indexed by theory level: 0 has Boolean atoms only, 1 adds equality, functions and an
    // enumeration, 2 adds real arithmetic on top of those.
    std::vector<Term_ const*> lists[3];
    RandomModels() {
        for (unsigned i = 0; i < 3; ++i) lists[i] = make_atoms(i);
    }

    std::vector<Term_ const*> make_atoms(unsigned theories) {
        std::vector<Term_ const*> atoms(b.begin(), b.begin() + 4);
        if (theories >= 2) {
            Type const* R = tm.get_real_type();
            Term_ const* r = v.konst("r", R);
            Term_ const* s = v.konst("s", R);
            Term_ const* t = v.konst("t", R);
            // These atoms interact, so that some combinations conflict: r = 1 and t = r + 2 give t
            // = 3, which contradicts t <= s together with s <= 1/2.
            atoms.push_back(tm.make_leq(r, s));
            atoms.push_back(tm.make_leq(s, tm.make_number(QNumber(1, 2))));
            atoms.push_back(tm.make_leq(tm.make_plus(r, s), tm.make_number(1)));
            atoms.push_back(tm.make_equal(r, tm.make_number(1)));
            atoms.push_back(tm.make_equal(t, tm.make_plus(r, tm.make_number(2))));
            atoms.push_back(tm.make_leq(t, s));
        }
        if (theories >= 1) {
            atoms.push_back(v.eq(v.a, v.b));
            atoms.push_back(v.eq(v.b, v.c));
            atoms.push_back(v.eq(v.f(v.a), v.f(v.c)));
            atoms.push_back(v.eq(v.f(v.a), v.b));
            atoms.push_back(v.eq(v.g(v.a, v.d), v.e));
            atoms.push_back(v.p(v.a));
            atoms.push_back(v.p(v.f(v.b)));
            // The constructor reaches this block for level 1 and again for level 2, so the second
            // pass must find the existing type instead of declaring it twice.
            Type const* color = tm.get_simple_type("Color", true);
            if (!color) color = tm.get_enum_type("Color", {"red", "green", "blue"});
            Term_ const* k = tm.make_constant(tm.make_symbol("k", color));
            Term_ const* m = tm.make_constant(tm.make_symbol("m", color));
            Term_ const* red = tm.make_constant(tm.get_signature()->get_symbol("red"));
            atoms.push_back(tm.make_equal(k, m));
            atoms.push_back(tm.make_equal(k, red));
        }
        return atoms;
    }

    void run_round(unsigned seed) {
        // Reseeding makes a round depend on its seed alone, so a reported failure can be repeated
        // without the rounds before it.
        rng.seed(seed);
        const unsigned theories = pick(3);
        cfg = Configuration();
        cfg.model_generation = true;
        cfg.shallow_incrementality = pick(2);
        cfg.theory.pure_literal_filtering = pick(2);
        cfg.preprocessor.partial_nnf_conversion = pick(2);
        cfg.preprocessor.toplevel_propagation = pick(3) != 0;
        cfg.preprocessor.free_input_propagation = pick(2);
        const std::vector<Term_ const*>& atoms = lists[theories];
        RandomFormulas gen(tm, atoms, seed);
        Environment& e = make();
        std::vector<Term_ const*> stack;  // null for a push
        const std::string where = "seed " + std::to_string(seed);
        for (int step = 0; step < 30; ++step) {
            const unsigned op = pick(20);
            if (op < 8) {
                // A quarter of the assertions are bare atoms. Those of arity 0 are what
                // corrupt_one looks for, so without them it would seldom have a value to flip.
                Term_ const* f = pick(4) == 0 ? atoms[pick(atoms.size())] : gen.make(3);
                e.assert_formula(f);
                stack.push_back(f);
            } else if (op < 11) {
                e.push_backtrack_point();
                stack.push_back(nullptr);
            } else if (op < 13) {
                // With no open push there is no null on the stack, and the loop below would run
                // past its bottom.
                if (e.num_backtrack_points() == 0) continue;
                e.pop_backtrack_point();
                while (stack.back()) stack.pop_back();
                // Drops the marker itself: from f1, null, f2, f3 the loop removes f3 and f2, and
                // this leaves f1.
                stack.pop_back();
            } else {
                std::vector<TheoryLit> assumed;
                if (op >= 17) {
                    for (unsigned i = pick(3) + 1; i > 0; --i) {
                        // The same atom may be drawn twice with opposite signs; the check is then
                        // not satisfiable and the step is skipped below.
                        assumed.push_back(TheoryLit(atoms[pick(atoms.size())], pick(2)));
                    }
                }
                const int got = assumed.empty() ? e.check() : e.check_with_assumptions(assumed);
                if (got != 1) continue;
                std::vector<Term_ const*> formulas;
                for (Term_ const* f : stack) {
                    if (f) formulas.push_back(f);
                }
                modelcheck::Result r;
                // An exception becomes a failed result, so that it is reported with the seed and
                // step like a wrong model.
                try {
                    r = modelcheck::check_env_model(e, formulas, assumed);
                } catch (const Exception& x) {
                    r.ok = false;
                    r.message = "exception: " + x.get_msg();
                }

                ASSERT_TRUE(r.ok) << where << " step " << step << ": " << r.message;
                ASSERT_FALSE(r.unchecked) << where;
                corrupt_one(e, formulas, where);
            }
        }
    }

    // Flipping a Boolean constant that a formula reads is caught (when some formula depends
    // on it: the formula is then false under the flipped value).
    void corrupt_one(Environment& e, const std::vector<Term_ const*>& formulas,
                     const std::string& where) {
        // Only the first formula of arity 0 is used. It is asserted as it stands, so it is true in
        // the model and flipping its value must falsify it. If there is none, nothing is tested at
        // this step.
        for (Term_ const* f : formulas) {
            if (f->get_arity() != 0) continue;
            Term_ const* val = e.get_model_value(f);
            Term_ const* wrong = val == tm.make_true() ? tm.make_false() : tm.make_true();
            CorruptSource src(e, f, wrong);
            modelcheck::Checker c(&tm, src);
            EXPECT_FALSE(c.check(formulas).ok) << where << " " << f->to_str();
            return;
        }
    }
};

TEST_F(RandomModels, EverySatisfiableAnswerHasACheckedModel) {
    unsigned rounds = 200;
    if (const char* r = std::getenv("TARN_MODEL_ROUNDS")) rounds = std::strtoul(r, nullptr, 10);
    for (unsigned seed = 1; seed <= rounds; ++seed) {
        run_round(seed);
        // A fatal assertion only leaves run_round, so the loop has to stop by itself.
        if (HasFatalFailure()) return;
    }
}

TEST_F(RandomModels, CorruptedArithmeticValueIsCaught) {
    cfg.model_generation = true;
    Environment& e = make();
    // The two bounds force x to 3, so y = x + 1 can only be 4, and the 5 reported later breaks
    // exactly that equality.
    Term_ const* f = tm.make_and(tm.make_leq(v.x, v.num(3)), tm.make_leq(v.num(3), v.x));
    e.assert_formula(f);
    e.assert_formula(v.eq(v.y, tm.make_plus(v.x, v.num(1))));
    ASSERT_EQ(1, e.check());
    std::vector<Term_ const*> formulas;
    e.get_asserted_formulas(formulas);
    EXPECT_TRUE(modelcheck::check_env_model(e, formulas).ok);
    CorruptSource src(e, v.y, v.num(5));
    modelcheck::Checker c(&tm, src);
    auto r = c.check(formulas);
    EXPECT_FALSE(r.ok);
    // A quantified formula is reported as unchecked, even though its body does not use the bound
    // variable.
    Term_ const* q = tm.make_forall(tm.make_fresh_variable(v.U), v.p(v.a));
    EXPECT_TRUE(c.check({q}).unchecked);
}

}  // namespace
}  // namespace tarn
