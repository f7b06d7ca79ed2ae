// The eager bit-vector solver on a real SAT engine, its clause sink, its model evaluator and
// the facade.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "numbers/numbers.h"
#include "rewriting/stdtermsimplifier.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/bv/bveagerinterface.h"
#include "theories/bv/bveagermodelevaluator.h"
#include "theories/bv/bvsolverinterface.h"
#include "theories/bv/eagerclausesink.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "util/logger.h"

namespace tarn {
namespace bv {
namespace eager {

// Grants the tests the solver's private optimization hook.
class EagerBVSolverInterfaceTest {
  public:
    // The class has to sit in this namespace, not in the anonymous one below, because a friend
    // declaration names its class together with the namespace.
    static void apply_objective(EagerBVSolverInterface* s, Term_ const* t, const QNumber& v) {
        s->apply_objective(t, v);
    }
};

}  // namespace eager
}  // namespace bv

namespace {

using bv::BvLit;
using bv::eager::EagerBVModelEvaluator;
using bv::eager::EagerBVSolverInterface;
using bv::eager::EagerClauseSink;

// An equality with fixed reasons; `holds` (shared by the copies) says whether it still explains
// itself. `live` counts the copies not yet destroyed.
class FixedEq : public TheoryEq {
  public:
    // The sides are ordered by term id, smaller first, so eq(x, y) and eq(y, x) build the same lhs
    // and rhs. The constructor leaves `live` alone: equalities on a test's stack are not counted,
    // only those made by new_copy().
    FixedEq(Term_ const* a, Term_ const* b, std::vector<TheoryLit> reasons, const bool* holds,
            int* live)
        : TheoryEq(a->get_id() < b->get_id() ? a : b, a->get_id() < b->get_id() ? b : a),
          reasons(std::move(reasons)),
          holds(holds),
          live(live) {}
    // Reasons are appended to `out`, so a caller that reuses a vector must clear it first. When
    // `holds` is off, the answer is false and `out` stays as it was. No proof is produced.
    bool explain(std::vector<TheoryLit>& out, dpll::proof::TheoryProof**) override {
        if (!*holds) return false;
        out.insert(out.end(), reasons.begin(), reasons.end());
        return true;
    }
    // The copy is counted here and uncounted in destroy(). lhs and rhs are already in id order, so
    // the constructor keeps them as they are, and the copy watches the same `holds` flag as its
    // source.
    TheoryEq* new_copy() const override {
        ++*live;
        return new FixedEq(lhs, rhs, reasons, holds, live);
    }
    // Deletes the object itself, so it may only be called on the result of new_copy(). On a stack
    // equality it would free memory that is not on the heap and push `live` below zero.
    void destroy() override {
        --*live;
        delete this;
    }

  private:
    // Held by value: an equality keeps the list it was built with even when the fixture's
    // `reasons` is assigned again, which lets one test build two equalities over the same terms
    // with different explanations.
    std::vector<TheoryLit> reasons;
    // Points at the fixture's flag, so a test that clears it also reaches the copies the solver
    // has already taken.
    const bool* holds;
    int* live;
};

// Owns one engine and one eager solver on top of it, both replaced by make(). The members are
// declared in dependency order: C++ destroys them in reverse, so the solver goes before the
// engine, and the engine before the configuration and the term manager it points to.
class EagerBV : public ::testing::Test {
  protected:
    // May be called repeatedly within a test. The term manager survives, so older terms stay
    // valid, and the loops below pick new variable names per round to start from unencoded terms.
    // Settings in `cfg` that should hold from the start are written before this call.
    void make(int mode = 1) {
        cfg.theory.bv.bit_blast_mode = mode;
        // The solver was given a raw pointer to the engine, so it has to go before the engine is
        // replaced on the next line.
        solver.reset();
        engine.reset(new DpllSolver(&cfg.dpll, &tm));
        solver.reset(new EagerBVSolverInterface(&cfg.theory.bv, &tm, engine.get()));
    }
    // The solver is destroyed first so that the equality copies it still holds are released before
    // `live` is compared with 0. The simplifier is uninstalled here because `simp` is declared
    // after `tm` and dies before it, which would leave `tm` with a dangling pointer.
    void TearDown() override {
        solver.reset();
        tm.set_simplifier(nullptr);
        EXPECT_EQ(live, 0);
    }
    Term_ const* var(const char* name, std::uint64_t w) {
        return tm.make_constant(tm.make_symbol(name, tm.get_bv_type(w)));
    }
    Term_ const* boolean(const char* name) {
        return tm.make_constant(tm.make_symbol(name, tm.get_bool_type()));
    }
    Term_ const* num(long v, std::uint64_t w) { return tm.make_bv_number(QNumber(v), w); }
    // Takes a copy of `reasons` as it is now, so set `reasons` before calling. `holds` and `live`
    // are shared by address.
    FixedEq eq(Term_ const* a, Term_ const* b) { return FixedEq(a, b, reasons, &holds, &live); }
    // Gives the engine variable of the literal's atom and drops the sign; callers that need the
    // sign add it themselves.
    int var_of(TheoryLit l) { return engine->proxy_for_term(l.atom()); }
    // Solves under the literals given as true and keeps the assignment.
    bool solve_keep(const std::vector<TheoryLit>& lits) {
        std::vector<dpll::Lit> a;
        // An engine literal is twice the variable plus one if negated: variable 3 gives 6 when
        // true and 7 when false.
        for (TheoryLit l : lits) a.push_back(2 * var_of(l) + (l.negated() ? 1 : 0));
        return engine->solve(a, true);
    }

    // The answer for an atom the solver accepts. Refused atoms are compared with
    // tell_answer(false, false) instead.
    const std::uint16_t taken = TheorySolver::tell_answer(true, true);
    TermManager tm;
    StdTermSimplifier simp{&tm};  // installed by the evaluator tests; switched off
    Configuration cfg;
    std::unique_ptr<DpllSolver> engine;
    std::unique_ptr<EagerBVSolverInterface> solver;
    std::vector<TheoryLit> reasons;
    bool holds = true;
    int live = 0;
};

// ---------------------------------------------------------------- clause sink

TEST(EagerClauseSink, ClausesProxiesAndValues) {
    TermManager tm;
    Configuration cfg;
    DpllSolver engine(&cfg.dpll, &tm);
    EagerClauseSink sink(&engine);
    const BvLit a = sink.new_atom();
    // Bit literals are engine variables shifted by two, which leaves 1 and -1 free for the
    // constants true and false. Engine variable 3 is bit literal 5, and its negation is -5. The
    // newest variable is next_var() - 1.
    EXPECT_EQ(a, engine.next_var() - 1 + 2);
    // A clause holding 1 anywhere reaches no engine: (-a) would contradict the unit (a).
    sink.clause(-1, -a, 1);
    // The false constant is left out, so the engine receives the unit clause (a) and has to make a
    // true.
    sink.clause(a, -1);
    ASSERT_TRUE(engine.solve());
    // value() takes an engine variable, not a bit literal, hence the shift back by two.
    EXPECT_EQ(sink.value(a - 2, true), l_True);

    Term_ const* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
    BvLit l = 0;
    ASSERT_TRUE(sink.get_proxy(p, &l));
    EXPECT_EQ(l, engine.proxy_for_term(p) + 2);
    BvLit again = 0;
    ASSERT_TRUE(sink.get_proxy(p, &again));
    EXPECT_EQ(again, l);
    // With proxies switched off, get_proxy() fails even for a term that already has one, and it
    // leaves the output alone; 77 is a marker that shows this.
    sink.enable_proxy(false);
    BvLit untouched = 77;
    EXPECT_FALSE(sink.get_proxy(p, &untouched));
    EXPECT_EQ(untouched, 77);
    // A variable the engine does not have reads as undefined instead of being looked up out of
    // range.
    EXPECT_EQ(sink.value(1000, true), l_Undef);

    // Only -1: the empty clause.
    sink.clause(-1, -1);
    // The empty clause makes the problem unsatisfiable without any assumption.
    EXPECT_FALSE(engine.solve());
}

// ---------------------------------------------------------------- eager solver

// The AIG bit-blasters fold constant circuits; the direct-CNF one ties the proxy by clauses.
TEST_F(EagerBV, FoldedAtomsGiveUnitLemmasWithHandles) {
    for (int mode = 1; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        make(mode);
        // No simplifier is installed here, so the term manager keeps 1 < 2 and 2 < 1 as atoms and
        // the folding is left to the bit-blaster.
        Term_ const* yes = tm.make_bv_ult(num(1, 4), num(2, 4));
        Term_ const* no = tm.make_bv_ult(num(2, 4), num(1, 4));
        EXPECT_EQ(solver->tell_atom(yes), taken);
        EXPECT_EQ(solver->tell_atom(no), taken);
        std::vector<TheoryLit> out;
        ASSERT_TRUE(solver->has_lemmas());
        TheorySolver::LemmaInfo info = solver->get_lemma(out);
        // An atom folded to true comes back as a positive unit and one folded to false as a
        // negated unit, in the order they were told. get_lemma() replaces the contents of `out`:
        // the second call leaves one literal, not two.
        EXPECT_EQ(out, std::vector<TheoryLit>{TheoryLit(yes, false)});
        EXPECT_EQ(info.data, nullptr);
        EXPECT_EQ(info.flags, TheorySolver::LEMMA_PROBLEM);
        info = solver->get_lemma(out);
        EXPECT_EQ(out, std::vector<TheoryLit>{TheoryLit(no, true)});
        EXPECT_FALSE(solver->has_lemmas());
        // Lemmas taken outside a backtrack point carry a null handle, and retracting null puts
        // nothing back in the queue.
        solver->retract_lemma(nullptr);
        EXPECT_FALSE(solver->has_lemmas());

        // Inside a backtrack point handles are taken, and a retracted one is reused.
        solver->push_backtrack_point();
        Term_ const* inside = tm.make_bv_ule(num(3, 4), num(3, 4));
        solver->tell_atom(inside);
        const TheorySolver::LemmaInfo first = solver->get_lemma(out);
        EXPECT_NE(first.data, nullptr);
        // Retracting by handle queues the lemma again, so the next get_lemma() returns the same
        // unit under the same handle.
        solver->retract_lemma(first.data);
        ASSERT_TRUE(solver->has_lemmas());
        const TheorySolver::LemmaInfo second = solver->get_lemma(out);
        EXPECT_EQ(second.data, first.data);
        EXPECT_EQ(out, std::vector<TheoryLit>{TheoryLit(inside, false)});

        // A pop drops the queued lemma of an atom told after the push.
        solver->retract_lemma(second.data);
        // The lemma is back in the queue at this point. The atom told after the push is retracted
        // before the pop, and nothing may be left to hand out afterwards.
        solver->retract_atom(inside);
        solver->pop_backtrack_point();
        EXPECT_FALSE(solver->has_lemmas());
    }
}

TEST_F(EagerBV, AtomsAreEncodedOnceAndOthersRefused) {
    make();
    Term_ const* x = var("x", 8);
    Term_ const* y = var("y", 8);
    Term_ const* a = tm.make_bv_ult(x, y);
    EXPECT_EQ(solver->tell_atom(a), taken);
    // The variable count serves as a trace of encoding work: if the second tell_atom() built the
    // circuit again, next_var() would grow.
    const int vars = engine->next_var();
    EXPECT_EQ(solver->tell_atom(a), taken);
    EXPECT_EQ(engine->next_var(), vars);
    EXPECT_FALSE(solver->has_lemmas());

    std::ostringstream log;
    Logger logger;
    logger.set_stream(log);
    // The verbosity and the section both have to be set for the refusal message to reach `log`.
    logger.set_verbosity(4);
    logger.enable_section("BV");
    solver->set_logger(&logger);
    Term_ const* n = tm.make_constant(tm.make_symbol("n", tm.get_int_type()));
    EXPECT_EQ(solver->tell_atom(tm.make_leq(n, tm.make_number(3))),
              TheorySolver::tell_answer(false, false));
    EXPECT_EQ(solver->tell_atom(boolean("b")), TheorySolver::tell_answer(false, false));
    EXPECT_NE(log.str().find("BV:Interface - don't have to handle this!: Bool"), std::string::npos);

    cfg.proof_generation = true;
    // The flag was switched on after the solver was built, and the solver still sees it: telling a
    // new atom and asking for a lemma proof both throw.
    EXPECT_THROW(solver->tell_atom(tm.make_bv_ult(y, x)), Exception);
    EXPECT_THROW(solver->get_lemma_proof(nullptr), Exception);
}

TEST_F(EagerBV, EqualitiesBeforeAndAfterInterfaceTerms) {
    make();
    Term_ const* x = var("x", 8);
    Term_ const* y = var("y", 8);
    const TheoryLit r(boolean("r"), false);
    reasons = {r};
    FixedEq e = eq(x, y);
    const int vars = engine->next_var();
    // Before the first interface term an equality is accepted and ignored: no proxy variable is
    // created and nothing is implied.
    EXPECT_TRUE(solver->assume(&e));
    EXPECT_EQ(engine->next_var(), vars);
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);

    solver->notify_interface_term(x);
    FixedEq numerals = eq(num(1, 8), num(2, 8));
    // 1 = 2 simplifies to false, so the conflict shows at once. check() keeps answering false
    // until get_conflict() fetches the explanation, here just r, and succeeds after that.
    EXPECT_FALSE(solver->assume(&numerals));
    EXPECT_FALSE(solver->check(false));
    std::vector<TheoryLit> out;
    solver->get_conflict(out);
    EXPECT_EQ(out, std::vector<TheoryLit>{r});
    EXPECT_TRUE(solver->check(false));

    // The same term twice: simplifies to true, nothing implied.
    FixedEq same(x, x, reasons, &holds, &live);
    EXPECT_TRUE(solver->assume(&same));
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
}

TEST_F(EagerBV, ImpliedProxyAndDelayedExplanation) {
    for (bool delay : {true, false}) {
        SCOPED_TRACE(delay);
        // Set before make() so that the solver works with the chosen mode from its first equality.
        cfg.theory.bv.delay_propagated_eqs = delay;
        make();
        Term_ const* x = var(delay ? "x1" : "x2", 8);
        Term_ const* y = var(delay ? "y1" : "y2", 8);
        const TheoryLit r(boolean(delay ? "r1" : "r2"), false);
        reasons = {r};
        solver->notify_interface_term(x);
        FixedEq e = eq(x, y);
        EXPECT_TRUE(solver->assume(&e));
        const TheoryLit p = solver->get_next_implied();
        ASSERT_NE(p, tlit_Undef);
        // rfind with position 0 only tests the start of the name, so this is a prefix check.
        EXPECT_EQ(std::string(p.atom()->get_symbol()->get_name()).rfind(".bvteq", 0), 0u);
        const int pv = var_of(p);
        // The engine must not branch on the proxy; it gets its value by implication instead.
        EXPECT_FALSE(engine->is_decision_var(pv));
        EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
        std::vector<TheoryLit> out;
        // With delay, an unforced request is turned down and adds nothing to `out`; the
        // explanation is computed only when the second argument is true. Without delay it is ready
        // straight away. Either way `out` ends up holding r exactly once.
        EXPECT_EQ(solver->get_explanation(p, false, out), !delay);
        if (delay) {
            EXPECT_TRUE(solver->get_explanation(p, true, out));
        }
        EXPECT_EQ(out, std::vector<TheoryLit>{r});

        // The proxy ties the two words: true forces equal values.
        ASSERT_TRUE(solve_keep({p}));
        EXPECT_EQ(solver->equal_in_model(x, y), l_True);
    }
}

TEST_F(EagerBV, FalseProxyIsAConflictUntilBacktracking) {
    make();
    Term_ const* x = var("x", 8);
    Term_ const* y = var("y", 8);
    const TheoryLit r(boolean("r"), false);
    reasons = {r};
    solver->notify_interface_term(x);
    FixedEq e = eq(x, y);
    ASSERT_TRUE(solver->assume(&e));
    const TheoryLit p = solver->get_next_implied();
    ASSERT_NE(p, tlit_Undef);
    // Keeps an assignment in which the proxy is false, so the next assume() meets a proxy that
    // contradicts the equality.
    ASSERT_TRUE(solve_keep({~p}));
    // Opens a level so that cancel_until(0) below has something to undo.
    solver->new_decision_level();

    EXPECT_TRUE(solver->assume(&e));
    // assume() itself still answers true; the contradiction is reported by check(), even a partial
    // one. The conflict lists the reasons of the equality first and then the false proxy literal.
    EXPECT_FALSE(solver->check(true));
    std::vector<TheoryLit> out;
    solver->get_conflict(out);
    EXPECT_EQ(out, (std::vector<TheoryLit>{r, ~p}));

    EXPECT_TRUE(solver->assume(&e));
    // Backtracking drops the pending conflict before anyone fetched it, so the check after it
    // succeeds and nothing is implied.
    solver->cancel_until(0);
    EXPECT_TRUE(solver->check(false));
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
}

// Assuming one equality twice while its proxy waits queues it once; a proxy already true is
// not implied again.
TEST_F(EagerBV, ProxyQueuedOnceAndNotReimplied) {
    make();
    Term_ const* x = var("x", 8);
    Term_ const* y = var("y", 8);
    const TheoryLit r1(boolean("r1"), false), r2(boolean("r2"), false);
    solver->notify_interface_term(x);
    reasons = {r1};
    FixedEq first = eq(x, y);
    reasons = {r2};
    FixedEq second = eq(x, y);
    ASSERT_TRUE(solver->assume(&first));
    // Both equalities share one proxy. The later one replaces the explanation while the proxy is
    // still queued, which is why r2 and not r1 is reported below.
    ASSERT_TRUE(solver->assume(&second));
    const TheoryLit p = solver->get_next_implied();
    ASSERT_NE(p, tlit_Undef);
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
    std::vector<TheoryLit> out;
    ASSERT_TRUE(solver->get_explanation(p, true, out));
    EXPECT_EQ(out, std::vector<TheoryLit>{r2});

    // Re-implied while unassigned, then the engine makes it true: assuming again implies
    // nothing and the explanation handed out stays the first one.
    ASSERT_TRUE(solver->assume(&first));
    ASSERT_EQ(solver->get_next_implied(), p);
    ASSERT_TRUE(solve_keep({p}));
    EXPECT_TRUE(solver->assume(&second));
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
    out.clear();
    ASSERT_TRUE(solver->get_explanation(p, true, out));
    EXPECT_EQ(out, std::vector<TheoryLit>{r1});
}

// A conflict equality that no longer explains itself is dropped, never an empty conflict.
TEST_F(EagerBV, UnexplainableConflictIsDropped) {
    make();
    Term_ const* x = var("x", 8);
    reasons = {TheoryLit(boolean("r"), false)};
    solver->notify_interface_term(x);
    FixedEq numerals = eq(num(1, 8), num(2, 8));
    EXPECT_FALSE(solver->assume(&numerals));
    // The solver holds its own copy of the equality, but the copy reads this same flag, so its
    // next explain() fails.
    holds = false;
    EXPECT_TRUE(solver->check(false));
    EXPECT_TRUE(solver->check(false));

    // An implication whose equality stopped holding is not handed out either.
    holds = true;
    Term_ const* y = var("y", 8);
    FixedEq e = eq(x, y);
    ASSERT_TRUE(solver->assume(&e));
    holds = false;
    // The equality is asked again when the implication is about to be handed out; since it fails,
    // the queued proxy is skipped.
    EXPECT_EQ(solver->get_next_implied(), tlit_Undef);
}

TEST_F(EagerBV, HintsAlienTermsAndObjective) {
    make();
    Term_ const* x = var("x", 8);
    Term_ const* c = num(5, 8);
    // The hint depends on the order of calls: x gives -1 as long as it is not an interface term,
    // while the numeral gives 0 once notified. A Boolean term gives -1 even after that.
    EXPECT_EQ(solver->get_model_value_hint(x), -1);
    solver->notify_interface_term(c);
    EXPECT_EQ(solver->get_model_value_hint(c), 0);
    solver->notify_interface_term(x);
    EXPECT_EQ(solver->get_model_value_hint(boolean("b")), -1);

    Symbol const* f =
        tm.make_symbol("f", tm.get_function_type({tm.get_bv_type(8)}, tm.get_bv_type(8)));
    Term_ const* fx = tm.make_term(f, {x});
    EXPECT_FALSE(solver->is_alien(x));
    EXPECT_FALSE(solver->is_alien(c));
    // Only the top of the term decides here: an addition is the solver's own even over the
    // application fx. An equality is alien if one side is, as with fx = x, and so is a plain
    // Boolean constant.
    EXPECT_FALSE(solver->is_alien(tm.make_bv_add(fx, x)));
    EXPECT_TRUE(solver->is_alien(fx));
    EXPECT_TRUE(solver->is_alien(tm.make_equal(fx, x)));
    EXPECT_FALSE(solver->is_alien(tm.make_equal(x, c)));
    EXPECT_TRUE(solver->is_alien(boolean("b")));

    // Objective value 0b1010_0110 on x: saved phases follow its bits, MSB first preferred.
    cfg.theory.bv.optimization_branching = true;
    bv::eager::EagerBVSolverInterfaceTest::apply_objective(solver.get(), x, QNumber(0xa6));
    std::vector<BvLit> bits;
    ASSERT_TRUE(solver->get_bitblaster()->get_bits(x, bits));
    for (std::size_t i = 0; i < 8; ++i) {
        // Bits 1 and -1 are constants without an engine variable, so they have no phase to
        // compare.
        if (std::abs(bits[i]) < 2) continue;
        const bool one = (0xa6 >> i) & 1;
        // Phase 0 stands for true and 1 for false, as in the sign of an engine literal, and a
        // negative bit literal flips it. Bit 1 of 0xa6 is one: stored as 7 it expects phase 0 on
        // variable 5, stored as -7 it expects phase 1.
        EXPECT_EQ(engine->get_phase(std::abs(bits[i]) - 2), one != (bits[i] < 0) ? 0 : 1) << i;
    }
    EXPECT_TRUE(solver->optimization_set(nullptr));
    EXPECT_TRUE(solver->optimization_unset());
    EXPECT_FALSE(solver->optimization_store_optimum());
}

// ---------------------------------------------------------------- model evaluator

TEST_F(EagerBV, EvaluatorReadsBitsAndFolds) {
    // The evaluator needs a simplifier to fold an operator over the values of its leaves.
    tm.set_simplifier(&simp);
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        make(mode);
        Term_ const* x = var(mode == 0 ? "x0" : mode == 1 ? "x1" : "x2", 4);
        Term_ const* y = var(mode == 0 ? "y0" : mode == 1 ? "y1" : "y2", 4);
        // 70 bits do not fit in one 64-bit word, so reading this value back exercises the wide
        // path.
        Term_ const* wide = var(mode == 0 ? "w0" : mode == 1 ? "w1" : "w2", 70);
        Term_ const* sum = tm.make_bv_add(x, y);
        // Telling the atoms is what gives x, y, sum and wide their bits; the get_bits() calls
        // below depend on it.
        solver->tell_atom(tm.make_bv_ult(sum, x));
        solver->tell_atom(tm.make_bv_ult(num(1, 70), wide));
        std::vector<BvLit> xb, yb, wb;
        ASSERT_TRUE(solver->get_bitblaster()->get_bits(x, xb));
        ASSERT_TRUE(solver->get_bitblaster()->get_bits(y, yb));
        ASSERT_TRUE(solver->get_bitblaster()->get_bits(wide, wb));
        // x = 5 (bits 0 and 2), y = 14, wide = 2^69.
        std::vector<dpll::Lit> assume;
        // Turns a number into one assumption per bit, lowest bit first, skipping constant bits. If
        // bit i should be 1 but is stored as a negative literal, its variable has to be false, so
        // `want` is the wanted bit flipped by the sign.
        auto fix = [&](const std::vector<BvLit>& bits, const QNumber& v) {
            for (std::size_t i = 0; i < bits.size(); ++i) {
                if (std::abs(bits[i]) < 2) continue;
                const bool want = v.get_bit(i) != (bits[i] < 0);
                assume.push_back(bv::to_dpll_lit(want ? std::abs(bits[i]) : -std::abs(bits[i])));
            }
        };
        fix(xb, QNumber(5));
        fix(yb, QNumber(14));
        fix(wb, BVNumber::pow2(69));
        ASSERT_TRUE(engine->solve(assume));
        EXPECT_EQ(solver->get_model_value(x), num(5, 4));
        EXPECT_EQ(solver->get_model_value(y), num(14, 4));
        // 5 + 14 = 19, which wraps to 3 in four bits.
        EXPECT_EQ(solver->get_model_value(sum), num(3, 4));
        EXPECT_EQ(solver->get_model_value(wide), tm.make_bv_number(BVNumber::pow2(69), 70));
        // The comparison is Boolean, so there is no bit-vector value to return although both sides
        // have one.
        EXPECT_EQ(solver->get_model_value(tm.make_bv_ult(x, y)), nullptr);
        Term_ const* never = num(9, 4);
        EXPECT_EQ(solver->get_model_value(never), never);
        // Division by zero folds as the circuits define it; an unencoded leaf reads 0.
        Term_ const* z = var(mode == 0 ? "z0" : mode == 1 ? "z1" : "z2", 4);
        // z reads 0. Unsigned division by zero gives all ones, 15, and the remainder gives back
        // the dividend, 5.
        EXPECT_EQ(solver->get_model_value(tm.make_bv_udiv(x, z)), num(15, 4));
        EXPECT_EQ(solver->get_model_value(tm.make_bv_urem(x, z)), num(5, 4));
        // In four signed bits y = 14 is -2, and a negative dividend over zero gives 1; x = 5 is
        // positive and gives -1, which is 15.
        EXPECT_EQ(solver->get_model_value(tm.make_bv_sdiv(y, z)), num(1, 4));
        EXPECT_EQ(solver->get_model_value(tm.make_bv_sdiv(x, z)), num(15, 4));
        EXPECT_EQ(solver->get_model_value(tm.make_bv_add(z, x)), num(5, 4));
    }
}

TEST_F(EagerBV, EvaluatorWithoutSimplifierOrInModeOneAnswersNull) {
    cfg.theory.bv.div_by_zero_mode = 1;
    make();
    Term_ const* x = var("x", 4);
    solver->notify_interface_term(x);
    ASSERT_TRUE(engine->solve());
    // No simplifier is installed: nothing folds, so rebuilt terms are no values.
    EXPECT_EQ(solver->get_model_value(tm.make_bv_udiv(x, num(0, 4))), nullptr);
    // The failed evaluation must not leave term simplification switched on in the term manager.
    EXPECT_FALSE(tm.get_term_simplification());
}

// Bits handed out by a table, for sorts the bit-blasters do not encode yet.
class TableBits : public bv::WordClausifierInterface {
  public:
    void set_logger(Logger*) override {}
    void set_termination_test(TerminationTest const*) override {}
    bool is_cached(Term_ const* t) const override { return table.count(t) != 0; }
    // Overwrites `bits` on success; for a term missing from the table it answers false and leaves
    // them alone.
    bool get_bits(Term_ const* t, std::vector<BvLit>& bits) override {
        auto it = table.find(t);
        if (it == table.end()) return false;
        bits = it->second;
        return true;
    }
    // Nothing is ever encoded by this stub: bits come only from the table, which the test fills
    // directly or through set_bits().
    BvLit bit_blast(Term_ const*, bv::ClauseSink*) override { return bv::l_undef; }
    void set_bits(Term_ const* t, bv::ClauseSink*, const std::vector<BvLit>& b) override {
        table[t] = b;
    }
    void retract_upto(Term_ const*) override {}
    bool bit_blast_theory_eq(BvLit, Term_ const*, Term_ const*, bv::ClauseSink*) override {
        return true;
    }
    void notify_interface_term(Term_ const*, bv::ClauseSink*) override {}
    bool is_terminal(Term_ const* t) const override { return t->get_arity() == 0; }
    void push_backtrack_point() override {}
    void pop_backtrack_point() override {}
    std::size_t num_backtrack_points() const override { return 0; }
    void set_fp_combination(FpBvCombination*) override {}
    bool get_new_fp_terms(std::vector<Term_ const*>&) override { return false; }
    bool make_bits(Term_ const*, std::vector<BvLit>&, bv::ClauseSink*) override { return false; }

    std::map<Term_ const*, std::vector<BvLit>> table;
};

TEST(EagerBVModelEvaluator, RoundingModesAndLeavesWithoutBits) {
    TermManager tm;
    Configuration cfg;
    DpllSolver engine(&cfg.dpll, &tm);
    EagerClauseSink sink(&engine);
    TableBits bits;
    EagerBVModelEvaluator ev(&tm, &bits, &sink);
    Term_ const* rm = tm.make_constant(tm.make_symbol("rm", tm.get_fprounding_type()));
    // Indexed by the two-bit code of the mode, lowest bit first: code 1 is {true, false} and means
    // toward zero, code 2 is {false, true} and means toward plus infinity.
    Term_ const* const expected[] = {tm.make_fprounding_even(), tm.make_fprounding_zero(),
                                     tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()};
    for (int v = 0; v < 4; ++v) {
        bits.table[rm] = {v & 1 ? bv::l_true : bv::l_false, v & 2 ? bv::l_true : bv::l_false};
        EXPECT_EQ(ev(rm, true, false, true), expected[v]) << v;
        // The last argument has to be true for a rounding mode to be returned; without it the same
        // bits give null.
        EXPECT_EQ(ev(rm, true, false, false), nullptr);
    }
    // An unassigned bit reads 0; a leaf without bits inside an evaluation reads 0.
    const int v = engine.new_var();
    Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_bv_type(4)));
    Term_ const* y = tm.make_constant(tm.make_symbol("y", tm.get_bv_type(4)));
    // Bits 0 and 2 are true. Bit 1 is a variable the engine has not assigned, and bit 3 is
    // undefined; both read 0, so the value is 1 + 4 = 5.
    bits.table[x] = {bv::l_true, bv::from_var(v), bv::l_true, bv::l_undef};
    EXPECT_EQ(ev(x, true, false, false), tm.make_bv_number(5, 4));
    // Asked for directly, a leaf without bits has no value. The same y counts as 0 inside the sum
    // further down, which gives 5 + 0 = 5.
    EXPECT_EQ(ev(y, true, false, false), nullptr);
    Term_ const* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
    EXPECT_EQ(ev(p, true, false, false), nullptr);
    StdTermSimplifier simp(&tm);
    tm.set_simplifier(&simp);
    EXPECT_EQ(ev(tm.make_bv_add(x, y), true, false, false), tm.make_bv_number(5, 4));
    // `simp` is declared after `tm` and is destroyed first, so the term manager has to let go of
    // it here.
    tm.set_simplifier(nullptr);
    EXPECT_FALSE(tm.get_term_simplification());
}

// ---------------------------------------------------------------- facade

struct Peek : TheorySolver {
    // polarity_checker is not open to the tests, but a derived class may name it. The pointer
    // formed through Peek has type member of TheorySolver, so it can be applied to any solver, not
    // just to a Peek.
    static const PolarityChecker* TheorySolver::*checker() { return &Peek::polarity_checker; }
};

TEST(BVFacade, NameAndKeptHooks) {
    for (bool eager : {true, false}) {
        TermManager tm;
        Configuration cfg;
        cfg.theory.bv.eager = eager;
        DpllSolver engine(&cfg.dpll, &tm);
        BVSolverInterface facade(&cfg.theory.bv, &tm, &engine);
        EXPECT_STREQ(facade.get_name(), "bv");
        // theory.bv.eager picks the engine; the lazy one has no fallback to the eager one.
        EXPECT_EQ(dynamic_cast<bv::eager::EagerBVSolverInterface*>(facade.get_inner()) != nullptr,
                  eager);
        EXPECT_EQ(dynamic_cast<bv::lazy::LazyBVSolverInterface*>(facade.get_inner()) != nullptr,
                  !eager);
        // Only a recognizable non-null address is needed; the test compares the pointer and does
        // not use it as a checker.
        const auto* pc = reinterpret_cast<const PolarityChecker*>(&facade);
        facade.set_polarity_checker(pc);
        EXPECT_EQ(facade.*Peek::checker(), pc);
        // The facade keeps the checker for itself and does not pass it on to the inner solver.
        EXPECT_EQ(facade.get_inner()->*Peek::checker(), nullptr);
        EXPECT_FALSE(facade.optimization_store_optimum());
        Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_bv_type(4)));
        // Before x is an interface term neither engine has a hint, so any difference below comes
        // from the notification.
        EXPECT_EQ(facade.get_model_value_hint(x), -1);
        facade.notify_interface_term(x);
        // Only the eager engine has bits in the main engine to hint with.
        if (eager)
            EXPECT_GE(facade.get_model_value_hint(x), 0);
        else
            EXPECT_EQ(facade.get_model_value_hint(x), -1);
    }
}

}  // namespace
}  // namespace tarn
