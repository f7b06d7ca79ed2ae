// The LA solver under the theory manager and the SAT engine: small random QF_LRA formulas
// through the formula front, every "sat" checked by exact evaluation of the model, every
// "unsat" against all Boolean assignments of the atoms and the exact oracle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "../../theory/cnffront.h"
#include "config/configuration.h"
#include "laoracle.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"
#include "theory/theorymanager.h"

namespace tarn {
namespace {

// One atom in two forms: the term given to the solver and the same relation as sum a_i * x_i
// against k for the oracle. Both must describe the same constraint, or a disagreement would say
// nothing about the solver.
struct Atom {
    Term_ const* term;
    la::oracle::Constraint c;  // relation 1 (<=) or 2 (=)
};

// The constructor makes only the real constants, and build creates the engine and manager, so a
// test can still change cfg in between. The members are destroyed in reverse order: the manager
// goes before the engine it points to, and both go before tm and cfg.
struct LaPipeline : CnfFront {
    TermManager tm;
    Configuration cfg;
    std::unique_ptr<DpllSolver> engine;
    std::unique_ptr<TheoryManager> mgr;
    std::vector<Term_ const*> x;

    explicit LaPipeline(int n) {
        for (int i = 0; i < n; ++i) {
            x.push_back(tm.make_constant(tm.make_symbol("x" + std::to_string(i), tm.get_real_type())));
        }
    }
    // Call this once cfg is set and before the first assert_formula. The manager needs the engine
    // at construction, so the engine gets its pointer back to the manager in a separate step, and
    // the front is attached last, when both exist.
    void build() {
        engine = std::make_unique<DpllSolver>(&cfg.dpll, &tm);
        mgr = std::make_unique<TheoryManager>(&cfg.theory, &tm, engine.get());
        engine->set_theory_manager(mgr.get());
        attach(&tm, engine.get(), mgr.get());
    }
    Term_ const* num(const QNumber& q) { return tm.make_number(q); }
    // sum of c_i * x_i + k, terms with c_i = 0 left out.
    Term_ const* sum(const std::vector<QNumber>& c, const QNumber& k) {
        Term_ const* s = nullptr;
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (c[i].is_zero()) continue;
            // A coefficient of 1 uses the bare constant, so the solver also meets sums without a
            // product around each variable.
            Term_ const* t = c[i] == 1 ? x[i] : tm.make_times(num(c[i]), x[i]);
            s = s ? tm.make_plus(s, t) : t;
        }
        // With no variable left the constant must be written even when it is 0, or the result
        // would be a null term. Coefficients {0, 2} with k = 0 give 2*x1, while {0, 0} with k = 0
        // give the number 0.
        if (!k.is_zero() || !s) {
            Term_ const* kt = num(k);
            s = s ? tm.make_plus(s, kt) : kt;
        }
        return s;
    }
    // The model value of x_i (0 for a constant no atom mentions).
    QNumber value(std::size_t i) {
        Term_ const* v = mgr->get_model_value(x[i]);
        // q keeps this 0 when the manager has no value for the constant. That is sound for the
        // check, as no asserted atom then depends on it.
        QNumber q(0);
        if (v) tm.is_number(v->get_symbol(), &q);
        return q;
    }
};

// Evaluates a constraint exactly at a point. The relation codes are 0 for <, 1 for <=, 2 for =, 3
// for "not equal", 4 for >= and anything else for >. vals may not be longer than the coefficient
// vector.
bool holds(const la::oracle::Constraint& c, const std::vector<QNumber>& vals) {
    QNumber s(0);
    for (std::size_t i = 0; i < vals.size(); ++i) s += c.a[i] * vals[i];
    switch (c.rel) {
        case 0:
            return s < c.k;
        case 1:
            return s <= c.k;
        case 2:
            return s == c.k;
        case 3:
            return !(s == c.k);
        case 4:
            return s >= c.k;
        default:
            return s > c.k;
    }
}

// Keeps the drawn atoms and clauses beside what the solver is told, so that answers can be judged
// without it. make_atoms has to run before make_clause, and the upto arguments limit a check to
// the first clauses, which must be the ones asserted at that moment.
struct RandomFormula {
    std::mt19937 rng;
    std::size_t n;
    std::vector<Atom> atoms;
    // Clauses of (atom index, negated).
    std::vector<std::vector<std::pair<int, bool>>> clauses;

    RandomFormula(unsigned seed, std::size_t n) : rng(seed), n(n) {}
    // Both ends are included. The standard does not fix how the distribution maps generator
    // output, so one seed may give different formulas with different standard libraries.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    void make_atoms(LaPipeline& p, int count) {
        while (static_cast<int>(atoms.size()) < count) {
            // Coefficients go to either side at random, so the solver has to bring terms across
            // the relation itself. Repeated picks of one variable add up and may cancel.
            std::vector<QNumber> l(n, QNumber(0)), r(n, QNumber(0));
            const int terms = pick(1, 3);
            for (int t = 0; t < terms; ++t) {
                (pick(0, 1) ? l : r)[pick(0, static_cast<int>(n) - 1)] += QNumber(pick(-2, 3));
            }
            const QNumber kl(pick(-4, 4), pick(1, 2));
            const QNumber kr(pick(0, 2) == 0 ? QNumber(pick(-4, 4), pick(1, 3)) : QNumber(0));
            la::oracle::Constraint c;
            c.a.resize(n);
            bool any = false;
            for (std::size_t i = 0; i < n; ++i) {
                // Moves everything to the form the oracle takes: l*x + kl <= r*x + kr becomes (l -
                // r)*x <= kr - kl. For example 2*x0 + 1/2 <= x0 + 1 gives coefficient 1 and bound
                // 1/2.
                c.a[i] = l[i] - r[i];
                any = any || !c.a[i].is_zero();
            }
            // If the variables cancel, the atom would be a plain true or false, so the draw is
            // thrown away and the loop goes on until enough atoms exist.
            if (!any) continue;
            c.k = kr - kl;
            // About one atom in four is an equality, the rest are <=.
            c.rel = pick(0, 3) == 0 ? 2 : 1;
            Term_ const* lhs = p.sum(l, kl);
            Term_ const* rhs = p.sum(r, kr);
            Term_ const* t = c.rel == 2 ? p.tm.make_equal(lhs, rhs) : p.tm.make_leq(lhs, rhs);
            atoms.push_back({t, c});
        }
    }
    std::vector<std::pair<int, bool>> make_clause() {
        std::vector<std::pair<int, bool>> cl;
        const int len = pick(1, 3);
        for (int i = 0; i < len; ++i) {
            // The index range is empty without atoms, so at least one must exist. The same atom
            // can be drawn twice, even with both signs, which makes the clause a tautology.
            cl.emplace_back(pick(0, static_cast<int>(atoms.size()) - 1), pick(0, 1) == 1);
        }
        return cl;
    }
    // Folds the literals into nested disjunctions. f is null just for the first literal, and since
    // make_clause draws at least one, the result is a real term.
    Term_ const* formula(LaPipeline& p, const std::vector<std::pair<int, bool>>& cl) {
        Term_ const* f = nullptr;
        for (const auto& lit : cl) {
            Term_ const* t = atoms[lit.first].term;
            if (lit.second) t = p.tm.make_not(t);
            f = f ? p.tm.make_or(f, t) : t;
        }
        return f;
    }
    bool satisfied_by(const std::vector<QNumber>& vals, std::size_t upto) {
        for (std::size_t ci = 0; ci < upto; ++ci) {
            bool any = false;
            for (const auto& lit : clauses[ci]) {
                // A literal is true when the atom's value differs from its negation flag: an atom
                // that fails with the flag set counts as true.
                if (holds(atoms[lit.first].c, vals) != lit.second) any = true;
            }
            if (!any) return false;
        }
        return true;
    }
    // Brute force over the atoms' truth values, each assignment decided by the oracle.
    bool satisfiable(std::size_t upto) {
        const std::size_t m = atoms.size();
        // Bit i of mask is the truth value of atom i. The tests use at most 6 atoms, so there are
        // at most 64 assignments; the shift needs fewer atoms than unsigned has bits.
        for (unsigned mask = 0; mask < (1u << m); ++mask) {
            bool ok = true;
            for (std::size_t ci = 0; ci < upto && ok; ++ci) {
                bool any = false;
                for (const auto& lit : clauses[ci]) {
                    if (((mask >> lit.first) & 1) != static_cast<unsigned>(lit.second)) any = true;
                }
                ok = any;
            }
            // The clauses are checked on truth values first, so the exact oracle runs only on
            // assignments that already satisfy them.
            if (!ok) continue;
            std::vector<la::oracle::Constraint> sys;
            for (std::size_t i = 0; i < m; ++i) {
                la::oracle::Constraint c = atoms[i].c;
                // An atom set to false must constrain the reals too, so its negation joins the
                // system. Any real solution fixes a truth value for each atom, so trying all masks
                // misses none.
                if (!((mask >> i) & 1)) c = la::oracle::negate(c);
                sys.push_back(c);
            }
            if (la::oracle::feasible(sys, n)) return true;
        }
        return false;
    }
};

// A "sat" is checked by evaluating the model, an "unsat" by the exhaustive search. Call it right
// after the solve it judges, because the model is read from the current state of p, and pass as
// upto the number of clauses asserted at that time.
void check_answer(LaPipeline& p, RandomFormula& f, std::size_t upto, bool got, unsigned seed) {
    if (got) {
        p.mgr->build_model();
        std::vector<QNumber> vals;
        for (std::size_t i = 0; i < f.n; ++i) vals.push_back(p.value(i));
        EXPECT_TRUE(f.satisfied_by(vals, upto)) << "seed " << seed;
    } else {
        EXPECT_FALSE(f.satisfiable(upto)) << "seed " << seed;
    }
}

TEST(LaSearch, RandomFormulasAgainstOracle) {
    // The number of seeds can be set from the environment for longer runs; 400 is the default.
    const char* env = std::getenv("LA_RANDOM_ROUNDS");
    const unsigned rounds = env ? static_cast<unsigned>(std::atoi(env)) : 400;
    for (unsigned seed = 1; seed <= rounds; ++seed) {
        // A generator apart from the one in RandomFormula, so the problem size and options are
        // drawn without using up values of the formula's sequence.
        std::mt19937 setup(seed);
        const std::size_t n = 2 + setup() % 3;
        LaPipeline p(n);
        // Options have to be set before build. Deduction, equality splitting and proof generation
        // vary by seed, so their combinations are exercised on different formulas.
        p.cfg.theory.la.deduction_enabled = setup() % 4 != 0;
        p.cfg.theory.la.split_rat_eq = setup() % 3 != 0;
        p.cfg.proof_generation = setup() % 4 == 0;
        p.build();
        RandomFormula f(seed, n);
        f.make_atoms(p, 3 + static_cast<int>(setup() % 4));
        const int base = 2 + static_cast<int>(setup() % 5);
        for (int i = 0; i < base; ++i) {
            f.clauses.push_back(f.make_clause());
            p.assert_formula(f.formula(p, f.clauses.back()));
        }
        const bool first = p.engine->solve(true);
        check_answer(p, f, f.clauses.size(), first, seed);
        // Push more clauses, then pop back to the base answer.
        p.push();
        for (int i = 0; i < 3; ++i) {
            f.clauses.push_back(f.make_clause());
            p.assert_formula(f.formula(p, f.clauses.back()));
        }
        check_answer(p, f, f.clauses.size(), p.engine->solve(true), seed);
        p.pop();
        // The solver dropped the three extra clauses with pop; the record must drop them too, or
        // the check below would judge against clauses no longer asserted.
        f.clauses.resize(static_cast<std::size_t>(base));
        const bool again = p.engine->solve(true);
        // Whatever was learned from the popped clauses must not change the answer for the base
        // formula.
        EXPECT_EQ(first, again) << "seed " << seed;
        check_answer(p, f, f.clauses.size(), again, seed);
        // The expectations in check_answer do not end the test, so this stops at the first bad
        // seed instead of running on.
        ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
    }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Arithmetic and uninterpreted functions meet through interface equalities.
TEST(LaSearch, CombinedWithUninterpretedFunctions) {
    for (int round = 0; round < 2; ++round) {
        LaPipeline p(3);
        p.build();
        TermManager& tm = p.tm;
        Type const* real = tm.get_real_type();
        Symbol const* f = tm.make_symbol("f", tm.get_function_type({real}, real));
        Term_ const* x = p.x[0];
        Term_ const* y = p.x[1];
        Term_ const* fx = tm.make_term(f, {x});
        Term_ const* fy = tm.make_term(f, {y});
        // x <= y and y <= x force x = y, hence f(x) = f(y); round 1 leaves room (x < y + 1).
        p.assert_formula(tm.make_leq(x, y));
        // Round 0 closes the gap and forces x = y. Round 1 asserts y <= x + 1, so y may lie up to
        // 1 above x and the formula becomes satisfiable.
        p.assert_formula(round == 0 ? tm.make_leq(y, x) : tm.make_leq(y, tm.make_plus(x, p.num(1))));
        p.assert_formula(tm.make_not(tm.make_equal(fx, fy)));
        EXPECT_EQ(round == 1, p.engine->solve(true)) << round;
        if (round == 1) {
            p.mgr->build_model();
            // f(x) and f(y) can differ only if their arguments do, so the model has to give x and
            // y different values.
            EXPECT_NE(p.mgr->get_model_value(x), p.mgr->get_model_value(y));
        }
    }
}

}  // namespace
}  // namespace tarn

#include "util/terminationtest.h"

namespace tarn {
namespace {

// Integer variables boxed in [-3, 3]: "sat" needs an integral model that satisfies the
// formula, "unsat" needs every integer point of the box to falsify it; without the integer
// layer some relaxations end as "incomplete", never as a wrong answer.
TEST(LaSearch, BoxedIntegerFormulasAgainstEnumeration) {
    // Counts the seeds that ended with an answer, since "incomplete" ones are skipped. The bound
    // at the end wants more than half of the 300, so the test cannot pass by giving up.
    int decided = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const std::size_t n = 2 + seed % 2;
        TermManager tm;
        Configuration cfg;
        DpllSolver engine(&cfg.dpll, &tm);
        TheoryManager mgr(&cfg.theory, &tm, &engine);
        engine.set_theory_manager(&mgr);
        CnfFront front;
        front.attach(&tm, &engine, &mgr);
        std::vector<Term_ const*> x;
        for (std::size_t i = 0; i < n; ++i) {
            x.push_back(tm.make_constant(tm.make_symbol("i" + std::to_string(i), tm.get_int_type())));
            front.assert_formula(tm.make_leq(tm.make_number(-3), x[i]));
            front.assert_formula(tm.make_leq(x[i], tm.make_number(3)));
        }
        // Clauses of atoms sum a_i x_i <= k or = k, k possibly fractional.
        struct Lit {
            // Holds the literal exactly as asserted, so that holds can evaluate it without going
            // through terms.
            std::vector<int> a;
            QNumber k;
            bool eq, neg;
        };
        std::vector<std::vector<Lit>> clauses;
        for (int c = 0, m = pick(2, 5); c < m; ++c) {
            std::vector<Lit> cl;
            Term_ const* f = nullptr;
            for (int l = 0, len = pick(1, 2); l < len; ++l) {
                Lit lit{std::vector<int>(n, 0), QNumber(pick(-6, 6), pick(1, 2)), pick(0, 3) == 0,
                        pick(0, 1) == 1};
                Term_ const* s = nullptr;
                for (std::size_t i = 0; i < n; ++i) {
                    lit.a[i] = pick(-2, 2);
                    if (lit.a[i] == 0) continue;
                    Term_ const* t = tm.make_times(tm.make_number(lit.a[i]), x[i]);
                    s = s ? tm.make_plus(s, t) : t;
                }
                // All coefficients came out 0. The term falls back to x[0], and the recorded
                // coefficient has to follow, or the evaluation would judge a different atom.
                if (!s) s = x[0], lit.a[0] = 1;
                // Fractional constants only in inequalities (an equality with one is false).
                if (lit.eq) lit.k = lit.k.floor();
                Term_ const* atom = lit.eq ? tm.make_equal(s, tm.make_number(lit.k))
                                           : tm.make_leq(s, tm.make_number(lit.k));
                if (lit.neg) atom = tm.make_not(atom);
                f = f ? tm.make_or(f, atom) : atom;
                cl.push_back(lit);
            }
            clauses.push_back(cl);
            front.assert_formula(f);
        }
        // Evaluates the clauses alone at one integer point. The box bounds were asserted
        // separately, and the enumeration below stays within them by its own limits.
        auto holds = [&](const std::vector<int>& p) {
            for (const auto& cl : clauses) {
                bool any = false;
                for (const Lit& l : cl) {
                    QNumber s(0);
                    for (std::size_t i = 0; i < n; ++i) s += QNumber(l.a[i] * p[i]);
                    const bool v = l.eq ? s == l.k : s <= l.k;
                    any = any || (v != l.neg);
                }
                if (!any) return false;
            }
            return true;
        };
        bool answer;
        try {
            answer = engine.solve(true);
        } catch (const TerminationTest::terminated& e) {
            // Giving up is accepted for this one reason; any other text fails the test.
            EXPECT_STREQ("incomplete", e.what());
            continue;
        }
        ++decided;
        if (answer) {
            mgr.build_model();
            std::vector<int> p;
            for (std::size_t i = 0; i < n; ++i) {
                QNumber q(0);
                Term_ const* v = mgr.get_model_value(x[i]);
                // Each variable occurs in its two bound atoms, so a missing value is an error
                // here, not a default of 0.
                ASSERT_TRUE(v && tm.is_number(v->get_symbol(), &q)) << seed;
                ASSERT_TRUE(q.is_integer()) << seed;
                p.push_back(static_cast<int>(q.get_long()));
            }
            EXPECT_TRUE(holds(p)) << "seed " << seed;
        } else {
            // Counts through the box like an odometer with position 0 fastest: a 3 goes back to -3
            // and carries to the next position. With two variables (3, -3) is followed by (-3,
            // -2). A carry past the last position means that all 7^n points were tried, 49 or 343.
            std::vector<int> p(n, -3);
            bool found = false;
            while (!found) {
                found = holds(p);
                std::size_t i = 0;
                while (i < n && p[i] == 3) p[i++] = -3;
                if (i == n) break;
                ++p[i];
            }
            EXPECT_FALSE(found) << "seed " << seed;
        }
        ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
    }
    EXPECT_GT(decided, 150);
}

}  // namespace
}  // namespace tarn
