// The eager FP solver on a real SAT engine, and the FP facade.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "numbers/ieeefloat.h"
#include "numbers/numbers.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/fp/fpbveagersolver.h"
#include "theories/fp/fpsolverinterface.h"
#include "util/logger.h"
#include "util/stop_at.h"
#include "util/terminationtest.h"

namespace tarn {
namespace {

using fp::FpBvEagerSolver;

// An equality with fixed reasons. `live` counts the copies not yet destroyed.
class FixedEq : public TheoryEq {
  public:
    FixedEq(Term_ const* a, Term_ const* b, std::vector<TheoryLit> reasons, int* live)
        : TheoryEq(a->get_id() < b->get_id() ? a : b, a->get_id() < b->get_id() ? b : a),
          reasons(std::move(reasons)),
          live(live) {}
    bool explain(std::vector<TheoryLit>& out, dpll::proof::TheoryProof**) override {
        out.insert(out.end(), reasons.begin(), reasons.end());
        return true;
    }
    TheoryEq* new_copy() const override {
        ++*live;
        return new FixedEq(lhs, rhs, reasons, live);
    }
    void destroy() override {
        --*live;
        delete this;
    }

  private:
    std::vector<TheoryLit> reasons;
    int* live;
};

class EagerFp : public ::testing::Test {
  protected:
    void make(int bit_blast_mode = 2) {
        cfg.theory.fp.bv.bit_blast_mode = bit_blast_mode;
        solver.reset();
        engine.reset(new DpllSolver(&cfg.dpll, &tm));
        solver.reset(new FpBvEagerSolver(&cfg.theory.fp, &tm, engine.get()));
    }
    void TearDown() override {
        solver.reset();
        EXPECT_EQ(live, 0);
    }
    Term_ const* var(const std::string& name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
    Term_ const* f32(const std::string& name) { return var(name, tm.get_fp_type(8, 23)); }
    Term_ const* boolean(const std::string& name) { return var(name, tm.get_bool_type()); }
    Term_ const* num32(long n, long d = 1) {
        IEEEFloat x = IEEEFloat::from_number(QNumber(n, d), IEEEFloat::format(8, 23), 0);
        return tm.make_fp_bits_number(x.get_bits(), 8, 23);
    }
    FixedEq eq(Term_ const* a, Term_ const* b) { return FixedEq(a, b, reasons, &live); }
    int var_of(Term_ const* t) { return engine->proxy_for_term(t); }
    // Solves from the root with the given atoms (told before) forced to the given polarity,
    // keeps the assignment and builds the model from it, as the theory manager does.
    bool solve_with(const std::vector<TheoryLit>& lits) {
        std::vector<dpll::Lit> a;
        for (TheoryLit l : lits) a.push_back(2 * var_of(l.atom()) + (l.negated() ? 1 : 0));
        engine->cancel_until(0);
        if (!engine->solve(a, true)) return false;
        engine->build_model();
        return true;
    }
    IEEEFloat value_of(Term_ const* t, IEEEFloat::format f) {
        Term_ const* v = solver->get_model_value(t);
        EXPECT_NE(v, nullptr);
        QNumber bits;
        EXPECT_TRUE(v && tm.is_number(v->get_symbol(), &bits));
        return IEEEFloat::from_bits(bits, f);
    }

    const std::uint16_t taken = TheorySolver::tell_answer(true, true);
    TermManager tm;
    Configuration cfg;
    std::unique_ptr<DpllSolver> engine;
    std::unique_ptr<FpBvEagerSolver> solver;
    std::vector<TheoryLit> reasons;
    int live = 0;
};

// (fp.lt x y) is decided by the engine alone: both polarities give models that IEEE
// arithmetic confirms, for each bit-blaster.
TEST_F(EagerFp, AtomsAreDecidedByTheEngine) {
    const IEEEFloat::format f(8, 23);
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        make(mode);
        Term_ const* x = f32("x" + std::to_string(mode));
        Term_ const* y = f32("y" + std::to_string(mode));
        Term_ const* lt = tm.make_fp_lt(x, y);
        Term_ const* nan = tm.make_fp_isnan(x);
        ASSERT_EQ(solver->tell_atom(lt), taken);
        ASSERT_EQ(solver->tell_atom(nan), taken);
        ASSERT_TRUE(solve_with({TheoryLit(lt, false)}));
        solver->build_model();
        EXPECT_TRUE(value_of(x, f) < value_of(y, f));
        ASSERT_TRUE(solve_with({TheoryLit(lt, true), TheoryLit(nan, true)}));
        EXPECT_FALSE(value_of(x, f) < value_of(y, f));
        EXPECT_FALSE(value_of(x, f).is_nan());
        // x < x never holds.
        Term_ const* self = tm.make_fp_lt(x, x);
        ASSERT_EQ(solver->tell_atom(self), taken);
        EXPECT_FALSE(solve_with({TheoryLit(self, false)}));
    }
}

TEST_F(EagerFp, RefusalsAndErrors) {
    make();
    std::ostringstream log;
    Logger logger;
    logger.set_stream(log);
    logger.set_verbosity(4);
    logger.enable_section("FP");
    solver->set_logger(&logger);
    Term_ const* b = var("b", tm.get_bv_type(8));
    Term_ const* c = var("c", tm.get_bv_type(8));
    EXPECT_EQ(solver->tell_atom(tm.make_equal(b, c)), TheorySolver::tell_answer(false, false));
    EXPECT_NE(log.str().find("FP:BV - don't have to handle this!: Bool"), std::string::npos);

    // Without a sharing hook a bit-vector variable cannot reach an FP leaf; a numeral can.
    Term_ const* rne = tm.make_fprounding_even();
    Term_ const* x = f32("x");
    Term_ const* conv = tm.make_fp_from_sbv(8, 23, rne, var("w", tm.get_bv_type(32)));
    try {
        solver->tell_atom(tm.make_fp_equal(conv, x));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.get_msg(), "FP<->BV combination unsupported by the current configuration");
    }
    Term_ const* lit = tm.make_fp_from_sbv(8, 23, rne, tm.make_bv_number(QNumber(3), 32));
    Term_ const* ok = tm.make_fp_equal(lit, x);
    EXPECT_EQ(solver->tell_atom(ok), taken);
    ASSERT_TRUE(solve_with({TheoryLit(ok, false)}));
    EXPECT_EQ(solver->get_model_value(x), num32(3));

    cfg.proof_generation = true;
    try {
        solver->tell_atom(tm.make_fp_lt(x, f32("z")));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.get_msg(),
                  "eager fp solver does not support proof generation: -proof_generation needs "
                  "-theory.fp.mode=2, or -theory.fp.mode=0 with "
                  "-theory.fp.bv_combination_enabled=false");
    }
}

TEST_F(EagerFp, EqualitiesBeforeAndAfterInterfaceTerms) {
    make();
    Term_ const* x = f32("x");
    Term_ const* y = f32("y");
    const TheoryLit r(boolean("r"), false);
    reasons = {r};
    FixedEq e = eq(x, y);
    const int vars = engine->next_var();
    EXPECT_TRUE(solver->assume(&e));  // no FP interface term yet
    EXPECT_EQ(engine->next_var(), vars);
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);

    solver->notify_interface_term(x);
    // Not FP: someone else's.
    Term_ const* b = var("b", tm.get_bv_type(4));
    FixedEq other = eq(b, var("c", tm.get_bv_type(4)));
    EXPECT_TRUE(solver->assume(&other));
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
    // The same term: true, no proxy.
    FixedEq same(x, x, reasons, &live);
    EXPECT_TRUE(solver->assume(&same));
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
    // Two different numerals: a conflict of the explanation alone, until reported.
    FixedEq numerals = eq(num32(1), num32(2));
    EXPECT_FALSE(solver->assume(&numerals));
    EXPECT_FALSE(solver->check(true));
    std::vector<TheoryLit> out;
    solver->get_conflict(out);
    EXPECT_EQ(out, std::vector<TheoryLit>{r});
    EXPECT_TRUE(solver->check(false));
}

// A rounding-mode interface term (here a read, which only EUF and the arrays see) takes the
// equalities EUF propagates, as FP terms do: the model values it as its class.
TEST_F(EagerFp, RoundingModeInterfaceTermTakesEqualities) {
    make();
    Type const* rm = tm.get_fprounding_type();
    Term_ const* a = var("a", tm.get_array_type(rm, rm));
    Term_ const* read = tm.make_array_read(a, tm.make_fprounding_plus_inf());
    Term_ const* x = var("x", rm);
    Term_ const* is_rtz = tm.make_equal(x, tm.make_fprounding_zero());
    ASSERT_EQ(solver->tell_atom(is_rtz), taken);
    solver->notify_interface_term(read);
    const TheoryLit r(boolean("r"), false);
    reasons = {r};
    FixedEq e = eq(read, x);
    ASSERT_TRUE(solver->assume(&e));
    const TheoryLit p = solver->get_next_implied();
    ASSERT_NE(p, tlit_Undef);
    ASSERT_TRUE(solve_with({p, TheoryLit(is_rtz, false)}));
    solver->build_model();
    EXPECT_EQ(solver->get_model_value(read), tm.make_fprounding_zero());
}

// The proxy of x = y: named .fpteq<id> (made unique when taken), frozen out of branching,
// implied once, explained once (deferred while delay_propagated_eqs is set), tied to the bits.
TEST_F(EagerFp, ImpliedProxyNamesAndExplanations) {
    for (bool delay : {true, false}) {
        SCOPED_TRACE(delay);
        cfg.theory.fp.bv.delay_propagated_eqs = delay;
        make();
        const std::string tag = delay ? "1" : "2";
        Term_ const* x = f32("x" + tag);
        Term_ const* y = f32("y" + tag);
        const TheoryLit r(boolean("r" + tag), false);
        reasons = {r};
        Term_ const* q = tm.make_equal(x, y);
        // A user symbol already holds the plain name.
        if (delay) var(".fpteq" + std::to_string(q->get_id()), tm.get_bool_type());
        solver->notify_interface_term(x);
        FixedEq e = eq(x, y);
        ASSERT_TRUE(solver->assume(&e));
        const TheoryLit p = solver->get_next_implied();
        ASSERT_NE(p, tlit_Undef);
        EXPECT_FALSE(p.negated());
        const std::string name = p.atom()->get_symbol()->get_name();
        EXPECT_EQ(name.rfind(".fpteq" + std::to_string(q->get_id()), 0), 0u);
        EXPECT_EQ(name == ".fpteq" + std::to_string(q->get_id()), !delay);
        EXPECT_FALSE(engine->is_decision_var(var_of(p.atom())));
        EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
        std::vector<TheoryLit> out;
        EXPECT_EQ(solver->get_explanation(p, false, out), !delay);
        if (delay) {
            EXPECT_TRUE(solver->get_explanation(p, true, out));
        }
        EXPECT_EQ(out, std::vector<TheoryLit>{r});
        std::vector<TheoryLit> again;
        EXPECT_FALSE(solver->get_explanation(p, true, again));

        // The proxy forces equal bit patterns; its negation different ones.
        ASSERT_TRUE(solve_with({p}));
        EXPECT_EQ(solver->equal_in_model(x, y), l_True);
        EXPECT_EQ(solver->get_model_value(x), solver->get_model_value(y));
        ASSERT_TRUE(solve_with({~p}));
        EXPECT_NE(solver->get_model_value(x), solver->get_model_value(y));
    }
}

TEST_F(EagerFp, FalseProxyIsAConflictUntilBacktracking) {
    make();
    Term_ const* x = f32("x");
    Term_ const* y = f32("y");
    const TheoryLit r(boolean("r"), false);
    reasons = {r};
    solver->notify_interface_term(x);
    FixedEq e = eq(x, y);
    ASSERT_TRUE(solver->assume(&e));
    const TheoryLit p = solver->get_next_implied();
    ASSERT_NE(p, tlit_Undef);
    ASSERT_TRUE(solve_with({~p}));
    solver->new_decision_level();

    EXPECT_TRUE(solver->assume(&e));
    EXPECT_FALSE(solver->check(true));
    std::vector<TheoryLit> out;
    solver->get_conflict(out);
    EXPECT_EQ(out, (std::vector<TheoryLit>{r, ~p}));

    // cancel_until to the current level keeps the pending conflict; to a lower one drops it.
    EXPECT_TRUE(solver->assume(&e));
    solver->cancel_until(1);
    EXPECT_FALSE(solver->check(false));
    solver->cancel_until(0);
    EXPECT_TRUE(solver->check(false));
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
}

// An equality whose sides can never be equal (a NaN leaf against a number) stays a conflict
// when assumed again; it is never implied.
TEST_F(EagerFp, ImpossibleEqualityIsAConflictEveryTime) {
    make();
    Term_ const* nan = tm.make_fp_nan(8, 23);
    Term_ const* n = f32("n");
    solver->notify_interface_term(n);
    Term_ const* isnan = tm.make_fp_isnan(n);
    ASSERT_EQ(solver->tell_atom(isnan), taken);
    const TheoryLit r(boolean("r"), false);
    reasons = {r};
    // -1 is a numeral only in the encoding: the equality term itself is no constant.
    FixedEq zeros = eq(tm.make_fp_neg(num32(1)), num32(1));
    EXPECT_FALSE(solver->assume(&zeros));
    EXPECT_FALSE(solver->check(false));
    std::vector<TheoryLit> out;
    solver->get_conflict(out);
    EXPECT_EQ(out, std::vector<TheoryLit>{r});
    // Again: the proxy is false for good, so the conflict names it.
    solver->assume(&zeros);
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
    EXPECT_FALSE(solver->check(false));
    out.clear();
    solver->get_conflict(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], r);
    EXPECT_TRUE(out[1].negated());
    EXPECT_EQ(engine->value(var_of(out[1].atom())), l_False);
    // A NaN numeral against a non-NaN variable is possible: implied, not a conflict.
    FixedEq possible = eq(n, nan);
    EXPECT_TRUE(solver->assume(&possible));
    EXPECT_NE(solver->get_next_implied(), tlit_Undef);
}

// One proxy waiting in the queue is queued once; the newer equality explains it. A proxy the
// engine already made true is not implied again.
TEST_F(EagerFp, ProxyQueuedOnceAndNotReimplied) {
    make();
    Term_ const* x = f32("x");
    Term_ const* y = f32("y");
    const TheoryLit r1(boolean("r1"), false), r2(boolean("r2"), false);
    solver->notify_interface_term(x);
    reasons = {r1};
    FixedEq first = eq(x, y);
    reasons = {r2};
    FixedEq second = eq(x, y);
    ASSERT_TRUE(solver->assume(&first));
    ASSERT_TRUE(solver->assume(&second));
    const TheoryLit p = solver->get_next_implied();
    ASSERT_NE(p, tlit_Undef);
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
    std::vector<TheoryLit> out;
    ASSERT_TRUE(solver->get_explanation(p, true, out));
    EXPECT_EQ(out, std::vector<TheoryLit>{r2});

    // cancel_until empties the queue but leaves the pending copy for the next assume.
    solver->new_decision_level();
    ASSERT_TRUE(solver->assume(&first));
    solver->cancel_until(0);
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
    ASSERT_TRUE(solver->assume(&second));
    ASSERT_EQ(solver->get_next_implied(), p);
    out.clear();
    ASSERT_TRUE(solver->get_explanation(p, true, out));
    EXPECT_EQ(out, std::vector<TheoryLit>{r2});

    ASSERT_TRUE(solve_with({p}));
    EXPECT_TRUE(solver->assume(&first));
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
}

TEST_F(EagerFp, ModelValuesBySort) {
    make();
    Term_ const* d = var("d", tm.get_fp_type(11, 52));
    Term_ const* r = var("r", tm.get_fprounding_type());
    Term_ const* b = boolean("b");
    Term_ const* one = tm.make_fp_bits_number(
        IEEEFloat::from_number(QNumber(1), IEEEFloat::format(11, 52), 0).get_bits(), 11, 52);
    // d = r-rounded 1/3 in double, above the nearest-even result: r rounds up.
    Term_ const* three = tm.make_fp_bits_number(
        IEEEFloat::from_number(QNumber(3), IEEEFloat::format(11, 52), 0).get_bits(), 11, 52);
    Term_ const* q = tm.make_fp_div(r, one, three);
    Term_ const* up = tm.make_fp_lt(tm.make_fp_div(tm.make_fprounding_even(), one, three), q);
    Term_ const* same = tm.make_fp_equal(d, q);
    ASSERT_EQ(solver->tell_atom(up), taken);
    ASSERT_EQ(solver->tell_atom(same), taken);
    EXPECT_EQ(solver->equal_in_model(d, var("never", tm.get_fp_type(11, 52))), l_Undef);
    ASSERT_TRUE(solve_with({TheoryLit(up, false), TheoryLit(same, false)}));
    solver->build_model();
    EXPECT_EQ(solver->get_model_value(r), tm.make_fprounding_plus_inf());
    Term_ const* dv = solver->get_model_value(d);
    ASSERT_NE(dv, nullptr);
    IEEEFloat third = IEEEFloat::from_number(QNumber(1, 3), IEEEFloat::format(11, 52), 2);
    EXPECT_EQ(dv, tm.make_fp_bits_number(third.get_bits(), 11, 52));
    EXPECT_EQ(solver->get_model_value(b), nullptr);
    EXPECT_EQ(solver->get_model_value(var("w", tm.get_bv_type(8))), nullptr);
}

// A side constraint whose term the bit-blaster already holds (here a subterm of the one
// before it) must still be asserted: the NaN pattern read as bits is a NaN, for every
// bit-blaster.
TEST_F(EagerFp, CachedSideConstraintsStillHold) {
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        make(mode);
        Term_ const* bits = tm.make_fp_from_ieeebv(3, 2, tm.make_bv_number(29, 6));
        Term_ const* normal = tm.make_fp_isnormal(bits);
        Term_ const* nan = tm.make_fp_isnan(bits);
        ASSERT_EQ(solver->tell_atom(normal), taken);
        ASSERT_EQ(solver->tell_atom(nan), taken);
        EXPECT_FALSE(solve_with({TheoryLit(normal, false)}));
        EXPECT_FALSE(solve_with({TheoryLit(nan, true)}));
        EXPECT_TRUE(solve_with({TheoryLit(nan, false)}));
    }
}

// A tell stopped by the limits at any of its polls (in the encoder or in the bit-blaster)
// leaves nothing that a later tell of the same atom trusts: both polarities keep their models.
TEST_F(EagerFp, StoppedTellLeavesTheAtomToATellAfresh) {
    using testutil::StopAt;
    const IEEEFloat::format f(5, 11);
    const IEEEFloat half = IEEEFloat::from_number(QNumber(1, 2), f, 0);
    // The atom |-(y * x)| < 1/2 over y = x, then over each result: its IEEE truth value.
    auto holds = [&](IEEEFloat x) {
        IEEEFloat v = x;
        for (int i = 0; i < 3; ++i) {
            v *= x;
            v.self_neg();
            if (!v.is_nan()) v.set_sign(false);
        }
        return v < half;
    };
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        make(mode);
        Term_ const* x = var("x" + std::to_string(mode), tm.get_fp_type(5, 11));
        Term_ const* t = x;
        for (int i = 0; i < 3; ++i) {
            t = tm.make_fp_abs(tm.make_fp_neg(tm.make_fp_mul(tm.make_fprounding_even(), t, x)));
        }
        Term_ const* atom = tm.make_fp_lt(t, tm.make_fp_bits_number(half.get_bits(), 5, 11));
        // The polls of a whole tell, counted on a solver of its own.
        StopAt count(0);
        solver->set_termination_test(&count);
        ASSERT_EQ(solver->tell_atom(atom), taken);
        ASSERT_GE(count.polls, 2);
        for (const int n : {1, count.polls / 2, count.polls}) {
            SCOPED_TRACE(n);
            make(mode);
            StopAt stop(n);
            solver->set_termination_test(&stop);
            EXPECT_THROW(solver->tell_atom(atom), TerminationTest::terminated);
            solver->set_termination_test(nullptr);
            ASSERT_EQ(solver->tell_atom(atom), taken);
            for (const bool negated : {false, true}) {
                ASSERT_TRUE(solve_with({TheoryLit(atom, negated)}));
                solver->build_model();
                EXPECT_EQ(holds(value_of(x, f)), !negated);
            }
        }
    }
}

// An atom of a popped scope whose encoding an outer atom already has (here by the fold of
// -(-x), or as a part of it) takes no bits of the outer scope with it: an atom told after the
// pop over the outer leaves meets the same bits.
TEST_F(EagerFp, RetractedAtomSharingAnEncodingKeepsOuterBits) {
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        make(mode);
        const std::string m = std::to_string(mode);
        Term_ const* x = var("x" + m, tm.get_fp_type(3, 5));
        Term_ const* y = var("y" + m, tm.get_fp_type(3, 5));
        Term_ const* z = var("z" + m, tm.get_fp_type(3, 5));
        Term_ const* neg = tm.make_fp_isneg(x);
        Term_ const* lt = tm.make_fp_lt(y, z);
        Term_ const* feq = tm.make_fp_equal(y, x);
        ASSERT_EQ(solver->tell_atom(neg), taken);
        ASSERT_EQ(solver->tell_atom(feq), taken);
        ASSERT_EQ(solver->tell_atom(lt), taken);
        for (Term_ const* inner :
             {tm.make_fp_isneg(tm.make_fp_neg(tm.make_fp_neg(x))), tm.make_equal(y, x)}) {
            solver->push_backtrack_point();
            ASSERT_EQ(solver->tell_atom(inner), taken);
            solver->retract_atom(inner);
            solver->pop_backtrack_point();
        }
        Term_ const* gt = tm.make_fp_lt(z, y);
        ASSERT_EQ(solver->tell_atom(gt), taken);
        EXPECT_FALSE(solve_with({TheoryLit(lt, false), TheoryLit(gt, false)}));
        EXPECT_TRUE(solve_with({TheoryLit(lt, false), TheoryLit(neg, false)}));
    }
}

// The facade: name, forwarding, what stays with it.
TEST_F(EagerFp, FacadeKeepsItsOwnParts) {
    engine.reset(new DpllSolver(&cfg.dpll, &tm));
    EXPECT_TRUE(FPSolverInterface::has_engine(1));
    FPSolverInterface facade(&cfg.theory.fp, &tm, engine.get());
    EXPECT_STREQ(facade.get_name(), "fp");
    EXPECT_FALSE(facade.is_euf_extension());
    ASSERT_NE(dynamic_cast<FpBvEagerSolver*>(facade.get_inner()), nullptr);
    Term_ const* x = f32("x");
    Term_ const* a = tm.make_fp_isinf(x);
    EXPECT_EQ(facade.tell_atom(a), taken);
    ASSERT_TRUE(solve_with({TheoryLit(a, false)}));
    facade.build_model();
    EXPECT_EQ(facade.get_model_value_hint(x), -1);
    EXPECT_FALSE(facade.optimization_store_optimum());
    Term_ const* v = facade.get_model_value(x);
    EXPECT_TRUE(v == tm.make_fp_plus_inf(8, 23) || v == tm.make_fp_minus_inf(8, 23));

    cfg.theory.fp.mode = 7;
    EXPECT_FALSE(FPSolverInterface::has_engine(7));
    EXPECT_THROW(FPSolverInterface(&cfg.theory.fp, &tm, engine.get()), Exception);
}

}  // namespace
}  // namespace tarn
