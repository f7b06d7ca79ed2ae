/*
 * These tests drive the linear-arithmetic theory solver directly, playing the part of the theory
 * manager. A test creates the solver, tells it atoms, opens decision levels, assumes literals or
 * interface equalities, and then runs partial checks, check(true), or complete ones, check(false).
 * What comes back is read as lemmas, implied literals with explanations, conflicts, models or
 * statistics. The simplex's count of pushed constraints shows which assumptions really reached it,
 * and after cancel_until(0) it has to be back at 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"
#include "util/terminationtest.h"

namespace tarn {
namespace {

// make has to run before anything that uses la, after the options in cfg are set. Calling it again
// replaces the solver but keeps tm, so terms built earlier can be told to the new one. la is
// declared last and so is destroyed before the configuration and terms it points to.
struct LaSolverFixture : ::testing::Test {
    Configuration cfg;
    TermManager tm;
    std::unique_ptr<LaSolverInterface> la;

    void make() { la.reset(new LaSolverInterface(&cfg.theory.la, &tm)); }
    Term_ const* real(const std::string& name) {
        return tm.make_constant(tm.make_symbol(name, tm.get_real_type()));
    }
    Term_ const* integer(const std::string& name) {
        return tm.make_constant(tm.make_symbol(name, tm.get_int_type()));
    }
    Term_ const* num(int v) { return tm.make_number(v); }
    // Tells a batch of atoms and then sets one backtrack point for the whole batch. The order
    // counts for tests that retract, because atoms go newest first.
    void tell(std::initializer_list<Term_ const*> atoms) {
        for (Term_ const* a : atoms) {
            EXPECT_TRUE(TheorySolver::takes_atom(la->tell_atom(a)));
        }
        la->push_backtrack_point();
    }
};

TEST_F(LaSolverFixture, SplitLemmaOfAnEquality) {
    make();
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    Term_ const* e = tm.make_equal(x, y);
    tell({e});
    EXPECT_TRUE(la->check(false));
    ASSERT_TRUE(la->has_lemmas());
    std::vector<TheoryLit> clause;
    TheorySolver::LemmaInfo info = la->get_lemma(clause);
    ASSERT_EQ(3u, clause.size());
    // The second argument of TheoryLit is the negation flag, so the clause reads: x = y, or not x
    // <= y, or not y <= x. It lets the engine derive the equality from its two inequalities.
    EXPECT_EQ(TheoryLit(e, false), clause[0]);
    EXPECT_EQ(TheoryLit(tm.make_leq(x, y), true), clause[1]);
    EXPECT_EQ(TheoryLit(tm.make_leq(y, x), true), clause[2]);
    EXPECT_EQ(15, info.flags);
    EXPECT_EQ(e, info.term);
    // get_lemma takes the lemma out of the queue. Giving it back through info.data must make it
    // available again.
    EXPECT_FALSE(la->has_lemmas());
    la->retract_lemma(info.data);
    EXPECT_TRUE(la->has_lemmas());
    EXPECT_EQ("num equalities split", la->get_stats()[0].first);
    EXPECT_EQ("1", la->get_stats()[0].second);
}

TEST_F(LaSolverFixture, TriviallyTrueAtomIsAUnitLemma) {
    make();
    Term_ const* x = real("x");
    // x <= x + 1 holds for every x, so the solver can state it as a clause of one literal, and
    // even a partial check must bring it up.
    Term_ const* a = tm.make_leq(x, tm.make_plus(x, num(1)));
    tell({a});
    EXPECT_TRUE(la->check(true));
    std::vector<TheoryLit> clause;
    TheorySolver::LemmaInfo info = la->get_lemma(clause);
    EXPECT_EQ(std::vector<TheoryLit>{TheoryLit(a, false)}, clause);
    EXPECT_EQ(0, info.flags);
}

TEST_F(LaSolverFixture, LongExplanationsWaitUntilRequired) {
    // The two sizes lie on either side of the limit: an explanation of 10 literals is given on
    // request, one of 11 only when it is required.
    for (int n : {10, 11}) {
        make();
        std::vector<Term_ const*> xs, atoms;
        Term_ const* sum = nullptr;
        for (int i = 0; i < n; ++i) {
            // The names contain n because tm outlives make; the second round thus gets fresh
            // constants.
            xs.push_back(real("v" + std::to_string(n) + "_" + std::to_string(i)));
            // Bounds that move their variables, so that the sum's row is examined.
            atoms.push_back(tm.make_leq(num(1), xs.back()));
            sum = sum ? tm.make_plus(sum, xs.back()) : xs.back();
        }
        // With each of the n variables at least 1 the sum is at least n, so 0 <= sum follows, and
        // its explanation needs all n bounds.
        Term_ const* goal = tm.make_leq(num(0), sum);
        for (Term_ const* a : atoms) la->tell_atom(a);
        la->tell_atom(goal);
        la->push_backtrack_point();
        la->new_decision_level();
        for (Term_ const* a : atoms) EXPECT_TRUE(la->assume(TheoryLit(a, false)));
        ASSERT_TRUE(la->check(true));
        // Other atoms may be implied as well, so the queue is read until the goal turns up or
        // tlit_Undef marks its end.
        TheoryLit implied = la->get_next_implied();
        while (implied != tlit_Undef && implied.atom() != goal) implied = la->get_next_implied();
        ASSERT_EQ(TheoryLit(goal, false), implied) << n;
        std::vector<TheoryLit> why;
        // A false return means "not now" and is no error. At n = 10 both calls explain into the
        // same vector, and the size check below shows that the second does not append to the
        // first.
        EXPECT_EQ(n <= 10, la->get_explanation(implied, false, why)) << n;
        EXPECT_TRUE(la->get_explanation(implied, true, why));
        EXPECT_EQ(static_cast<std::size_t>(n), why.size());
        // A literal that was never implied has no explanation to give.
        EXPECT_THROW(la->get_explanation(TheoryLit(atoms[0], true), true, why), Exception);
        la->cancel_until(0);
        EXPECT_EQ(0u, la->get_simplex()->num_pushed_);
    }
}

TEST_F(LaSolverFixture, ConflictsAndBacktracking) {
    make();
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    Term_ const* z = real("z");
    Term_ const* xy = tm.make_leq(y, x);  // not: x < y
    Term_ const* yz = tm.make_leq(z, y);  // not: y < z
    Term_ const* zx = tm.make_leq(x, z);  // not: z < x
    tell({xy, yz, zx});
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(xy, true)));
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(yz, true)));
    EXPECT_TRUE(la->check(true));
    la->new_decision_level();
    // The cycle x < y < z < x is closed here. The conflict may show up in assume or only in the
    // check, so the test accepts both and looks at the outcome.
    bool ok = la->assume(TheoryLit(zx, true));
    if (ok) ok = la->check(true);
    EXPECT_FALSE(ok);
    std::vector<TheoryLit> conflict;
    la->get_conflict(conflict);
    // All three strict inequalities are needed for the contradiction, so none may be missing from
    // the conflict.
    EXPECT_EQ(3u, conflict.size());
    la->cancel_until(1);
    // Level 1 keeps its own x < y; the constraints of the later levels must have left the simplex.
    EXPECT_EQ(1u, la->get_simplex()->num_pushed_);
    EXPECT_TRUE(la->check(false));
    la->cancel_until(0);
    EXPECT_EQ(0u, la->get_simplex()->num_pushed_);
    // Atoms go newest first and give their ids back.
    const int vars = la->get_term_mapper().next_var_id;
    // zx was told last, so it has to go first. The smaller next_var_id afterwards shows that ids
    // are handed back for reuse.
    la->retract_atom(zx);
    la->retract_atom(yz);
    EXPECT_LT(la->get_term_mapper().next_var_id, vars);
}

TEST_F(LaSolverFixture, EufFragmentModeReplaysItsTrail) {
    // The option must be set before make, so that the solver starts in this mode while it sees
    // nothing but equalities.
    cfg.theory.la.detect_euf_fragment = true;
    make();
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    Term_ const* xy = tm.make_equal(x, y);
    Term_ const* x3 = tm.make_equal(x, num(3));
    tell({xy, x3});
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(xy, false)));
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(x3, false)));
    // Equalities between variables and numerals stay with EUF: the simplex is idle, no
    // equality is split and the solver gives no values.
    EXPECT_EQ(0u, la->get_simplex()->num_pushed_);
    EXPECT_TRUE(la->check(false));
    EXPECT_FALSE(la->has_lemmas());
    la->build_model();
    EXPECT_EQ(nullptr, la->get_model_value(x));
    EXPECT_EQ(l_Undef, la->equal_in_model(x, y));
    // The first inequality ends the mode: both levels reach the simplex with their
    // constraints, and the equalities wait for their split lemmas.
    Term_ const* le = tm.make_leq(x, y);
    EXPECT_TRUE(TheorySolver::takes_atom(la->tell_atom(le)));
    // One constraint for each open level. The levels are rebuilt too, so the later cancel_until(1)
    // can take back x = 3 and keep x = y.
    EXPECT_EQ(2u, la->get_simplex()->num_pushed_);
    EXPECT_TRUE(la->check(false));
    EXPECT_TRUE(la->has_lemmas());
    la->build_model();
    // y has no bound of its own; its value 3 comes from x = y together with x = 3, so both
    // replayed equalities must be in force.
    EXPECT_EQ(tm.make_number(3), la->get_model_value(y));
    la->cancel_until(1);
    EXPECT_EQ(1u, la->get_simplex()->num_pushed_);
    la->cancel_until(0);
    EXPECT_EQ(0u, la->get_simplex()->num_pushed_);
    // Retracting the atom that ended the mode enters it again.
    la->retract_atom(le);
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(xy, false)));
    EXPECT_EQ(0u, la->get_simplex()->num_pushed_);
    la->cancel_until(0);

    // Without EUF the mode never starts.
    cfg.theory.euf.enabled = false;
    make();
    tell({tm.make_equal(x, y)});
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(tm.make_equal(x, y), false)));
    EXPECT_EQ(1u, la->get_simplex()->num_pushed_);
}

// With delay_alien, an equality of two alien terms, or of an alien term and a constant,
// waits beside the simplex: partial checks ignore it, complete checks push it for their own
// duration, and backtracking drops the equalities of the levels it closes.
TEST_F(LaSolverFixture, DelayedAlienEqualitiesTakePartInCompleteChecksOnly) {
    cfg.theory.la.delay_alien = true;
    make();
    Type const* unary = tm.get_function_type({tm.get_real_type()}, tm.get_real_type());
    Symbol const* f = tm.make_symbol("f", unary);
    Symbol const* g = tm.make_symbol("g", unary);
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    Term_ const* z = real("z");
    Term_ const* fx = tm.make_term(f, {x});
    Term_ const* gy = tm.make_term(g, {y});
    Term_ const* fx_le_0 = tm.make_leq(fx, num(0));
    Term_ const* gy_ge_1 = tm.make_leq(num(1), gy);
    Term_ const* y_ge_1 = tm.make_leq(num(1), y);
    Term_ const* both_alien = tm.make_equal(fx, gy);
    Term_ const* alien_const = tm.make_equal(fx, y);
    Term_ const* alien_sum = tm.make_equal(fx, tm.make_plus(y, z));
    tell({fx_le_0, gy_ge_1, y_ge_1, both_alien, alien_const, alien_sum});
    // Owned by la, so the pointer holds only until the next make.
    la::Solver* s = la->get_simplex();
    la->new_decision_level();
    ASSERT_TRUE(la->assume(TheoryLit(fx_le_0, false)));
    ASSERT_TRUE(la->assume(TheoryLit(gy_ge_1, false)));
    ASSERT_EQ(2u, s->num_pushed_);

    // f(x) = g(y) contradicts f(x) <= 0 < 1 <= g(y), but only a complete check sees it.
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(both_alien, false)));
    // The assumption is accepted but the count stays at the two bounds: the equality is waiting,
    // not pushed.
    EXPECT_EQ(2u, s->num_pushed_);
    EXPECT_TRUE(la->check(true));
    EXPECT_FALSE(la->check(false));
    // The complete check failed, and still it must take back the equality it pushed, or later
    // partial checks would see it.
    EXPECT_EQ(2u, s->num_pushed_);
    std::vector<TheoryLit> conflict;
    la->get_conflict(conflict);
    // The conflict names the two bounds and the delayed equality, which must be explained like any
    // pushed literal.
    EXPECT_EQ(3u, conflict.size());
    EXPECT_NE(std::find(conflict.begin(), conflict.end(), TheoryLit(both_alien, false)),
              conflict.end());
    la->cancel_until(1);
    EXPECT_TRUE(la->check(false));

    // f(x) = y + z is pushed at once; f(x) = y waits.
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(alien_sum, false)));
    // y + z is neither alien nor a single constant, so this equality does not qualify for waiting
    // and goes straight to the simplex.
    EXPECT_EQ(3u, s->num_pushed_);
    la->cancel_until(1);
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(alien_const, false)));
    EXPECT_EQ(2u, s->num_pushed_);
    EXPECT_TRUE(la->check(false));
    // Closing level 3 drops its delayed f(x) = g(y) and keeps level 2's f(x) = y.
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(both_alien, false)));
    EXPECT_FALSE(la->check(false));
    // Without f(x) = g(y) the rest is satisfiable again: f(x) = y allows any y up to 0.
    la->cancel_until(2);
    EXPECT_TRUE(la->check(false));
    // 1 <= y contradicts f(x) = y with f(x) <= 0. The partial check still passes because the
    // equality is waiting, while the complete one must fail, which proves that level 2 kept it.
    EXPECT_TRUE(la->assume(TheoryLit(y_ge_1, false)));
    EXPECT_TRUE(la->check(true));
    EXPECT_FALSE(la->check(false));
    la->cancel_until(0);
    EXPECT_EQ(0u, s->num_pushed_);
    EXPECT_TRUE(la->check(false));
}

// The extra statistics are the simplex's figures, then the difference-logic solver's.
TEST_F(LaSolverFixture, ExtraStatisticsOfTheSimplexAndDifferenceLogic) {
    for (bool with_dl : {false, true}) {
        make();
        // Done on the new solver before any atom is told, so difference logic is in place from the
        // first one.
        if (with_dl) la->enable_difference_logic();
        Term_ const* x = real("x");
        Term_ const* y = real("y");
        // x + y <= 1 and x >= 2 pivot y down to -1; y >= -5 holds.
        Term_ const* a = tm.make_leq(tm.make_plus(x, y), num(1));
        Term_ const* b = tm.make_leq(num(2), x);
        Term_ const* c = tm.make_leq(num(-5), y);
        tell({a, b, c});
        la->new_decision_level();
        for (Term_ const* t : {a, b, c}) EXPECT_TRUE(la->assume(TheoryLit(t, false)));
        EXPECT_TRUE(la->check(false));
        std::ostringstream out;
        la->print_extra_stats(out);
        const std::string text = out.str();
        EXPECT_EQ(0u, text.find("Num of rows in the tableau: ")) << text;
        // With x raised to 2 the sum x + y would be 2, above its bound 1, so y enters the basis
        // and drops to -1. That respects y >= -5, so one pivot is enough.
        EXPECT_NE(std::string::npos, text.find("\nNum of pivot operations: 1\n")) << text;
        // The difference-logic figures must appear exactly when it was enabled.
        EXPECT_EQ(with_dl, text.find("DL - Conflicts: ") != std::string::npos) << text;
        la->cancel_until(0);
    }
}

TEST_F(LaSolverFixture, AbstractModelComparesDeltaParts) {
    make();
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    Term_ const* xpos = tm.make_leq(x, num(0));     // negated: x > 0
    Term_ const* xsmall = tm.make_leq(x, num(0));  // the same atom
    Term_ const* y1 = tm.make_leq(y, num(1));
    Term_ const* y1b = tm.make_leq(num(1), y);
    (void)xsmall;
    tell({xpos, y1, y1b});
    la->new_decision_level();
    // x > 0 is strict, so the simplex keeps it as 0 plus an infinitely small delta. The two atoms
    // on y fix it at 1.
    EXPECT_TRUE(la->assume(TheoryLit(xpos, true)));
    EXPECT_TRUE(la->assume(TheoryLit(y1, false)));
    EXPECT_TRUE(la->assume(TheoryLit(y1b, false)));
    ASSERT_TRUE(la->check(false));
    la->build_abstract_model();
    // x sits at delta: x + 1 and y differ only in the delta part.
    EXPECT_EQ(l_False, la->equal_in_model(tm.make_plus(x, num(1)), y));
    EXPECT_EQ(l_True, la->equal_in_model(y, tm.make_number(1)));
    la->build_model();
    Term_ const* xv = la->get_model_value(x);
    Term_ const* yv = la->get_model_value(y);
    QNumber qx, qy;
    ASSERT_TRUE(tm.is_number(xv->get_symbol(), &qx));
    ASSERT_TRUE(tm.is_number(yv->get_symbol(), &qy));
    EXPECT_TRUE(qx > 0);
    // build_model replaces delta by a positive rational, and that choice must keep the two apart
    // as well.
    EXPECT_NE(qx + 1, qy);
    QNumber q2;
    // A compound term gets its value by evaluation and must agree with the value of x: if x were
    // 1/2, the result would have to be 4.
    ASSERT_TRUE(tm.is_number(la->get_model_value(tm.make_plus(tm.make_times(num(2), x), num(3)))->get_symbol(), &q2));
    EXPECT_EQ(qx * 2 + 3, q2);
}

// Without the integer layer a non-integral relaxation stops the check (the layer's own
// behaviour is tested with it).
TEST_F(LaSolverFixture, IntegerRelaxationWithoutIntegerPointIsNoSat) {
    cfg.theory.la.laz_enabled = false;
    make();
    Term_ const* x = integer("x");
    // 2*x = 1 has the rational solution 1/2 but no integer one, so the relaxation succeeds and
    // only integrality fails.
    Term_ const* half = tm.make_equal(tm.make_times(num(2), x), num(1));
    tell({half});
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(half, false)));
    // Pending lemmas come first; the next complete check decides.
    EXPECT_TRUE(la->check(false));
    // The lemmas are taken and thrown away; with the queue empty the next complete check has to
    // decide for itself.
    std::vector<TheoryLit> clause;
    while (la->has_lemmas()) la->get_lemma(clause);
    try {
        la->check(false);
        ADD_FAILURE() << "no exception";
    } catch (const TerminationTest::terminated& e) {
        EXPECT_STREQ("incomplete", e.what());
    }
    // An infeasible relaxation is still unsat.
    make();
    Term_ const* lo = tm.make_leq(num(2), x);
    Term_ const* hi = tm.make_leq(x, num(1));
    tell({lo, hi});
    la->new_decision_level();
    // The second bound is not assumed if the first already fails, and the check runs only when
    // both were accepted, so the conflict may surface at any of the three calls.
    bool ok = la->assume(TheoryLit(lo, false)) && la->assume(TheoryLit(hi, false));
    if (ok) ok = la->check(false);
    EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

TEST_F(LaSolverFixture, InterfaceEqualitiesNeedAnAlienTerm) {
    make();
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({tm.get_real_type()}, tm.get_real_type()));
    Term_ const* fx = tm.make_term(f, {x});
    Term_ const* plain = tm.make_leq(x, y);
    Term_ const* alien = tm.make_leq(fx, y);
    tell({plain, alien});
    la->new_decision_level();
    TheoryEq eq(x, y);
    EXPECT_TRUE(la->assume(&eq));
    // The atom with f(x) makes equalities coming from other theories matter, so x = y is pushed
    // although neither side is alien.
    EXPECT_EQ(1u, la->get_simplex()->num_pushed_);
    la->cancel_until(0);
    // Without the atom that brought f(x), interface equalities are ignored again.
    la->retract_atom(alien);
    la->new_decision_level();
    EXPECT_TRUE(la->assume(&eq));
    EXPECT_EQ(0u, la->get_simplex()->num_pushed_);
    // Whether a term is alien depends on the term itself, so the answer stays true after the atom
    // that mentioned it is gone.
    EXPECT_TRUE(la->is_alien(fx));
    EXPECT_FALSE(la->is_alien(tm.make_plus(x, y)));
}

}  // namespace
}  // namespace tarn

#include "sat/dpllproof.h"
#include "theory/theoryeqpropagator.h"

namespace tarn {
namespace {

// An interface equality that explains itself by one literal.
struct ExplainedEq : TheoryEq {
    TheoryLit why;
    ExplainedEq(Term_ const* a, Term_ const* b, TheoryLit why) : TheoryEq(a, b), why(why) {}
    // Appends to the explanation and leaves what is already in it. A proof object is allocated
    // just when the caller passes a place for it, and the caller then owns it.
    bool explain(std::vector<TheoryLit>& out, dpll::proof::TheoryProof** proof) override {
        out.push_back(why);
        if (proof) *proof = new dpll::proof::TheoryProof(nullptr, nullptr);
        return true;
    }
    TheoryEq* new_copy() const override { return new ExplainedEq(lhs, rhs, why); }
    // Deletes the object itself, so it may be called on a copy from new_copy but not on one that
    // lives on the stack, like eq in the test below.
    void destroy() override { delete this; }
};

TEST_F(LaSolverFixture, InterfaceEqualitiesExplainThemselvesInConflicts) {
    cfg.proof_generation = true;
    make();
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    // No atom told to the solver mentions p, so it can enter the conflict only through the
    // equality's own explanation.
    Term_ const* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
    Symbol const* f = tm.make_symbol("g", tm.get_function_type({tm.get_real_type()}, tm.get_real_type()));
    // Not assumed at all; telling it is enough to bring in an alien term, without which x = y
    // would be ignored.
    Term_ const* alien = tm.make_leq(tm.make_term(f, {x}), y);
    Term_ const* xle0 = tm.make_leq(x, num(0));
    Term_ const* yge1 = tm.make_leq(num(1), y);
    tell({alien, xle0, yge1});
    la->new_decision_level();
    EXPECT_TRUE(la->assume(TheoryLit(xle0, false)));
    EXPECT_TRUE(la->assume(TheoryLit(yge1, false)));
    ExplainedEq eq(x, y, TheoryLit(p, false));
    bool ok = la->assume(&eq);
    if (ok) ok = la->check(true);
    ASSERT_FALSE(ok);
    std::vector<TheoryLit> conflict;
    la->get_conflict(conflict);
    // x <= 0, 1 <= y and p, with p standing in for the interface equality, which is no literal of
    // the engine.
    EXPECT_EQ(3u, conflict.size());
    EXPECT_NE(conflict.end(), std::find(conflict.begin(), conflict.end(), TheoryLit(p, false)));
    proof::Proof* pr = la->get_conflict_proof();
    auto* chain = dynamic_cast<proof::TheoryCombinationChain*>(pr);
    ASSERT_NE(nullptr, chain);
    // One step for the one interface equality that takes part in the conflict. The test received
    // the proof from get_conflict_proof and has to release it.
    EXPECT_EQ(1u, chain->get_steps().size());
    proof::release(pr);
}

}  // namespace
}  // namespace tarn
