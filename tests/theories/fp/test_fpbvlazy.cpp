// The lazy FP solver driven by hand: batches, checks, conflicts mapped back to the assumed
// literals, retraction, proofs, statistics and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "interpolation/eqitpmap.h"
#include "numbers/ieeefloat.h"
#include "numbers/numbers.h"
#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "theories/fp/fpbvlazysolver.h"
#include "theory/theoryeqpropagator.h"

namespace tarn {
namespace {

using fp::FpBvLazySolver;

// Calls FpBvLazySolver directly, playing the part of the search: atoms are told, literals are
// assumed inside decision levels, a full check answers, and conflicts or models are read back.
// Told atoms wait in a queue until a backtrack point is pushed or a full check runs, so the tests
// watch has_atom to see when encoding happened. FixedEq stands in for an equality propagated by
// another theory and carries the literals that must replace it in a conflict. The LazyFp fixture
// holds the term manager, configuration and solver that the tests share, and conflicts are
// compared after sorting because their order is not part of the expectation.
class FixedEq : public TheoryEq {
  public:
    // The side with the smaller term id becomes lhs, so FixedEq(a, b) and FixedEq(b, a) store the
    // same pair. A copy made from lhs and rhs keeps that order.
    FixedEq(Term_ const* a, Term_ const* b, std::vector<TheoryLit> reasons)
        : TheoryEq(a->get_id() < b->get_id() ? a : b, a->get_id() < b->get_id() ? b : a),
          reasons(std::move(reasons)) {}
    // Appends to out without clearing it, so literals already gathered for a conflict survive. The
    // proof slot is set to null because this equality has no derivation of its own.
    bool explain(std::vector<TheoryLit>& out, dpll::proof::TheoryProof** p) override {
        out.insert(out.end(), reasons.begin(), reasons.end());
        if (p) *p = nullptr;
        return true;
    }
    TheoryEq* new_copy() const override { return new FixedEq(lhs, rhs, reasons); }
    // Valid only for heap objects such as those from new_copy. The tests keep their own FixedEq
    // objects on the stack, so destroy must not be called on those.
    void destroy() override { delete this; }

  private:
    std::vector<TheoryLit> reasons;
};

// Orders by atom id, then the positive literal before the negated one, so two conflicts compare
// equal whatever order the solver emits. Duplicates are kept, so a conflict that named a literal
// twice would still fail the comparison.
std::vector<TheoryLit> sorted(std::vector<TheoryLit> v) {
    std::sort(v.begin(), v.end(), [](TheoryLit a, TheoryLit b) {
        return a.atom()->get_id() != b.atom()->get_id() ? a.atom()->get_id() < b.atom()->get_id()
                                                        : a.negated() < b.negated();
    });
    return v;
}

class LazyFp : public ::testing::Test {
  protected:
    void SetUp() override { solver.reset(new FpBvLazySolver(&cfg.theory.fp, &tm)); }
    Term_ const* var(const std::string& name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
    Term_ const* f32(const std::string& name) { return var(name, tm.get_fp_type(8, 23)); }
    // The tests pass only 1 and 2, which binary32 represents exactly (bit patterns 0x3F800000 and
    // 0x40000000), so rounding plays no part in the numeral.
    Term_ const* num32(long n) {
        IEEEFloat x = IEEEFloat::from_number(QNumber(n), IEEEFloat::format(8, 23), 0);
        return tm.make_fp_bits_number(x.get_bits(), 8, 23);
    }
    // An absent key yields "missing" instead of an empty string, so a renamed statistic shows up
    // plainly in the failed comparison.
    std::string stat(const std::string& key) const {
        for (const auto& kv : solver->get_stats()) {
            if (kv.first == key) return kv.second;
        }
        return "missing";
    }
    // Counts solves of the inner bit-vector engine, which lets a test tell a check that reached it
    // from one that returned early.
    std::uint64_t inner_solves() const { return solver->get_bv_solver()->num_solves(); }

    const std::uint16_t taken = TheorySolver::tell_answer(true, true);
    TermManager tm;
    Configuration cfg;
    // Declared last so that it is destroyed first: the solver holds pointers to tm and cfg, which
    // must outlive it.
    std::unique_ptr<FpBvLazySolver> solver;
};

TEST_F(LazyFp, BatchesChecksAndStatistics) {
    const TheorySolver::Stats fresh = solver->get_stats();
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh[0], (std::pair<std::string, std::string>("fpbv calls", "0")));
    // rfind with start position 0 can match only at index 0, so this is a prefix test on the key.
    for (std::size_t i = 1; i < fresh.size(); ++i) EXPECT_EQ(fresh[i].first.rfind("fpbv ", 0), 0u);

    Term_ const* x = f32("x");
    Term_ const* y = f32("y");
    Term_ const* lt = tm.make_fp_lt(x, y);
    // Built as y < x, a separate atom rather than the negation of lt. Both can be false together,
    // when x equals y or one is NaN, but they can never both be true.
    Term_ const* gt = tm.make_fp_lt(y, x);
    // An equality between bit-vectors is not an FP atom, so both flags of the answer are false,
    // unlike the answer stored in taken.
    EXPECT_EQ(
        solver->tell_atom(tm.make_equal(var("b", tm.get_bv_type(4)), var("c", tm.get_bv_type(4)))),
        TheorySolver::tell_answer(false, false));
    EXPECT_EQ(solver->tell_atom(lt), taken);
    EXPECT_EQ(solver->tell_atom(gt), taken);
    EXPECT_FALSE(solver->has_atom(lt));  // queued, not encoded
    solver->new_decision_level();
    EXPECT_TRUE(solver->assume(TheoryLit(lt, false)));
    EXPECT_TRUE(solver->assume(TheoryLit(gt, false)));
    EXPECT_TRUE(solver->has_constraint(gt));
    // Partial checks never reach the inner engine.
    EXPECT_TRUE(solver->check(true));
    EXPECT_EQ(inner_solves(), 0u);
    EXPECT_EQ(stat("fpbv calls"), "0");
    // The full check first encodes the queued atoms, which is why has_atom turns true and the call
    // counter moves from 0 to 1 only here.
    EXPECT_FALSE(solver->check(false));
    EXPECT_TRUE(solver->has_atom(lt));
    EXPECT_EQ(stat("fpbv calls"), "1");
    std::vector<TheoryLit> out;
    solver->get_conflict(out);
    EXPECT_EQ(sorted(out), sorted({TheoryLit(lt, false), TheoryLit(gt, false)}));
    EXPECT_EQ(solver->get_conflict_proof(), nullptr);  // no proofs asked for

    // Back to level 0 and one of them negated: satisfiable, with a model that agrees.
    solver->cancel_until(5);  // beyond the open levels: nothing changes
    EXPECT_TRUE(solver->has_constraint(gt));
    solver->cancel_until(0);
    EXPECT_FALSE(solver->has_constraint(gt));
    solver->new_decision_level();
    solver->assume(TheoryLit(lt, false));
    solver->assume(TheoryLit(gt, true));
    ASSERT_TRUE(solver->check(false));
    solver->build_model();
    Term_ const* vx = solver->get_model_value(x);
    Term_ const* vy = solver->get_model_value(y);
    ASSERT_NE(vx, nullptr);
    ASSERT_NE(vy, nullptr);
    QNumber bx, by;
    tm.is_number(vx->get_symbol(), &bx);
    tm.is_number(vy->get_symbol(), &by);
    const IEEEFloat::format f(8, 23);
    // Compares as floats, not as bit patterns: -1 is 0xBF800000 and 1 is 0x3F800000, so an
    // unsigned comparison of the bits would order them wrongly.
    EXPECT_TRUE(IEEEFloat::from_bits(bx, f) < IEEEFloat::from_bits(by, f));
    // A numeral is its own value even though the solver was never told about it, whereas an
    // unknown variable gives null and an undefined equality.
    EXPECT_EQ(solver->get_model_value(num32(2)), num32(2));
    EXPECT_EQ(solver->get_model_value(f32("never")), nullptr);
    EXPECT_EQ(solver->equal_in_model(x, f32("never")), l_Undef);
    EXPECT_EQ(solver->equal_in_model(x, y), l_False);
}

// An atom retracted before any push or full check is never encoded.
TEST_F(LazyFp, RetractedBeforeEncoding) {
    Term_ const* x = f32("x");
    Term_ const* a = tm.make_fp_isnan(x);
    Term_ const* b = tm.make_fp_isinf(x);
    solver->tell_atom(a);
    solver->tell_atom(b);
    solver->retract_atom(b);
    // Pushing encodes what is still queued. By now b has been withdrawn, so only a gets an
    // encoding.
    solver->push_backtrack_point();
    EXPECT_TRUE(solver->has_atom(a));
    EXPECT_FALSE(solver->has_atom(b));
    solver->new_decision_level();
    solver->assume(TheoryLit(a, false));
    EXPECT_TRUE(solver->check(false));
    // The literal is unassigned before its atom is retracted, and the retraction comes before the
    // pop that closes the point.
    solver->cancel_until(0);
    solver->retract_atom(a);
    solver->pop_backtrack_point();
    EXPECT_FALSE(solver->has_atom(a));
}

// Two atoms with one encoding: each has its own entry; the conflict names assigned literals
// only, and retracting one leaves the other usable.
TEST_F(LazyFp, SharedEncodingsMapThroughTheTrail) {
    Term_ const* x = f32("x");
    Term_ const* y = f32("y");
    Term_ const* xy = tm.make_equal(x, y);
    Term_ const* yx = tm.make_equal(y, x);  // another atom, the same encoding
    // The test rests on the term manager keeping the two operand orders as distinct terms. If they
    // were merged, there would be only one atom and nothing to tell apart.
    ASSERT_NE(xy, yx);
    Term_ const* nx = tm.make_fp_isnan(x);
    Term_ const* ny = tm.make_fp_isnan(y);
    solver->tell_atom(xy);
    solver->tell_atom(nx);
    // Splits the atoms into two batches: xy and nx are encoded here, while yx and ny stay queued
    // until the full check below.
    solver->push_backtrack_point();
    solver->tell_atom(yx);
    solver->tell_atom(ny);
    // Only the later atom is assumed: the conflict must not name the unassigned one.
    solver->new_decision_level();
    solver->assume(TheoryLit(yx, false));
    solver->assume(TheoryLit(nx, false));
    // Equality here is identity of values, with a single NaN, so x = y with x NaN forces y to be
    // NaN as well. Denying that makes all three literals necessary for the conflict.
    solver->assume(TheoryLit(ny, true));
    ASSERT_FALSE(solver->check(false));
    std::vector<TheoryLit> out;
    solver->get_conflict(out);
    EXPECT_EQ(sorted(out),
              sorted({TheoryLit(yx, false), TheoryLit(nx, false), TheoryLit(ny, true)}));
    // Retracting the later atom leaves the earlier one its label.
    solver->cancel_until(0);
    // Atoms told after the push are retracted, latest first, before the pop that returns to the
    // earlier batch.
    solver->retract_atom(ny);
    solver->retract_atom(yx);
    solver->pop_backtrack_point();
    EXPECT_TRUE(solver->has_atom(xy));
    EXPECT_FALSE(solver->has_atom(yx));
    solver->new_decision_level();
    // Satisfiable because y is free: with x NaN, any y that is not NaN makes the equality false.
    solver->assume(TheoryLit(xy, true));
    solver->assume(TheoryLit(nx, false));
    EXPECT_TRUE(solver->check(false));
    solver->cancel_until(0);
    solver->new_decision_level();
    solver->assume(TheoryLit(xy, false));
    solver->assume(TheoryLit(nx, false));
    // ny was retracted above, so it has to be told again before it can be assumed. This also shows
    // that an atom may arrive inside an open decision level.
    solver->tell_atom(ny);
    solver->assume(TheoryLit(ny, true));
    ASSERT_FALSE(solver->check(false));
    out.clear();
    solver->get_conflict(out);
    EXPECT_EQ(sorted(out),
              sorted({TheoryLit(xy, false), TheoryLit(nx, false), TheoryLit(ny, true)}));
}

TEST_F(LazyFp, InterfaceEqualitiesAndProofs) {
    cfg.proof_generation = true;
    // Rebuilds the solver after the flag is set, replacing the one the fixture made while proofs
    // were still off.
    SetUp();
    Term_ const* x = f32("x");
    Term_ const* y = f32("y");
    Term_ const* r = var("r", tm.get_bool_type());
    Term_ const* lt = tm.make_fp_lt(x, y);
    FixedEq e(x, y, {TheoryLit(r, false)});
    solver->tell_atom(lt);
    EXPECT_TRUE(solver->assume(&e));  // no FP interface term yet: ignored
    // Only x is announced. That is enough for the later assumption of e to take effect, although y
    // was never notified.
    solver->notify_interface_term(x);
    EXPECT_TRUE(solver->has_alien_terms());
    FixedEq other(var("b", tm.get_bv_type(4)), var("c", tm.get_bv_type(4)), {});
    EXPECT_TRUE(solver->assume(&other));
    FixedEq numerals(num32(1), num32(2), {TheoryLit(r, false)});
    // Two different numerals cannot be equal, so the assumption itself fails without any solving,
    // and even a partial check then reports the conflict. Its explanation is just the equality's
    // reason, r.
    EXPECT_FALSE(solver->assume(&numerals));
    EXPECT_TRUE(solver->check(true) == false);
    std::vector<TheoryLit> out;
    solver->get_conflict(out);
    EXPECT_EQ(out, std::vector<TheoryLit>{TheoryLit(r, false)});

    solver->new_decision_level();
    solver->assume(TheoryLit(lt, false));
    EXPECT_TRUE(solver->assume(&e));
    ASSERT_FALSE(solver->check(false));
    out.clear();
    solver->get_conflict(out);
    // The equality is replaced by its explanation.
    EXPECT_EQ(sorted(out), sorted({TheoryLit(lt, false), TheoryLit(r, false)}));
    proof::Proof* p = solver->get_conflict_proof();
    ASSERT_NE(p, nullptr);
    // The conflict used an equality from outside, so its proof must join that equality's
    // explanation to the FP part, hence a combination chain.
    auto* chain = dynamic_cast<proof::TheoryCombinationChain*>(p);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(solver->get_conflict_proof(), nullptr);  // handed over once
    proof::release(p);

    // Without the equality the conflict's proof is the solver's own, named "fp-conflict".
    solver->cancel_until(0);
    Term_ const* nan = tm.make_fp_isnan(x);
    solver->tell_atom(nan);
    solver->new_decision_level();
    solver->assume(TheoryLit(lt, false));
    solver->assume(TheoryLit(nan, false));
    ASSERT_FALSE(solver->check(false));
    out.clear();
    solver->get_conflict(out);
    proof::Proof* own = solver->get_conflict_proof();
    auto* fpp = dynamic_cast<fp::FpBvProof*>(own);
    ASSERT_NE(fpp, nullptr);
    // Compared without sorting: the proof has to list the literals in the same order as the
    // reported conflict.
    EXPECT_EQ(fpp->lits, out);
    {
        ProofManager pm(&tm, nullptr, nullptr, nullptr);
        ExternalProof* ext = solver->get_external_proof(&pm, own);
        ASSERT_NE(ext, nullptr);
        EXPECT_STREQ(ext->get_name(), "fp-conflict");
        EXPECT_EQ(ext->get_arity(), out.size());
        // Asking again for the same proof returns the same object, not a second copy.
        EXPECT_EQ(solver->get_external_proof(&pm, own), ext);
    }
    proof::release(own);
}

// A rounding-mode interface term (here a read, which only EUF and the arrays see) takes the
// equalities EUF propagates, as FP terms do.
TEST_F(LazyFp, RoundingModeInterfaceTermTakesEqualities) {
    Type const* rm = tm.get_fprounding_type();
    Term_ const* a = var("a", tm.get_array_type(rm, rm));
    Term_ const* read = tm.make_array_read(a, tm.make_fprounding_plus_inf());
    Term_ const* x = var("x", rm);
    Term_ const* r = var("r", tm.get_bool_type());
    Term_ const* is_rtz = tm.make_equal(x, tm.make_fprounding_zero());
    Term_ const* is_rtp = tm.make_equal(read, tm.make_fprounding_plus_inf());
    ASSERT_EQ(solver->tell_atom(is_rtz), taken);
    ASSERT_EQ(solver->tell_atom(is_rtp), taken);
    solver->notify_interface_term(read);
    EXPECT_TRUE(solver->has_alien_terms());
    solver->new_decision_level();
    solver->assume(TheoryLit(is_rtz, false));
    solver->assume(TheoryLit(is_rtp, false));
    // The chain is read = RTP, read = x and x = RTZ. The first and last are atoms, and only this
    // equality links them, so r must appear in the conflict.
    FixedEq e(read, x, {TheoryLit(r, false)});
    EXPECT_TRUE(solver->assume(&e));
    ASSERT_FALSE(solver->check(false));
    std::vector<TheoryLit> out;
    solver->get_conflict(out);
    EXPECT_EQ(sorted(out),
              sorted({TheoryLit(is_rtz, false), TheoryLit(is_rtp, false), TheoryLit(r, false)}));
}

// The combination reads interface values from the inner model: a check that solves anew (here
// after an interface equality's atom was told, left unassigned) reports a new model epoch,
// while a repeated check keeps the model and the epoch.
TEST_F(LazyFp, NewInnerModelAdvancesTheEpoch) {
    Term_ const* x = var("x", tm.get_fprounding_type());
    Term_ const* rtz = tm.make_fprounding_zero();
    solver->notify_interface_term(x);
    solver->notify_interface_term(rtz);
    ASSERT_TRUE(solver->check(false));
    const std::uint64_t first = solver->model_epoch();
    // The operands are rtz and x, both already interface terms, and the atom is never assumed.
    // Telling it is enough to make the next check solve again.
    ASSERT_EQ(solver->tell_atom(tm.make_equal(rtz, x)), taken);
    ASSERT_TRUE(solver->check(false));
    const std::uint64_t second = solver->model_epoch();
    EXPECT_NE(second, first);
    Term_ const* vx = solver->get_model_value(x);
    ASSERT_NE(vx, nullptr);
    ASSERT_TRUE(solver->check(false));
    EXPECT_EQ(solver->model_epoch(), second);
    // Pointer equality suffices because the value is a term from the shared manager. An unchanged
    // epoch therefore goes with an unchanged value.
    EXPECT_EQ(solver->get_model_value(x), vx);
}

TEST_F(LazyFp, RefusesSharingAndSplitting) {
    FpBvDpllCombination hook(&tm, nullptr, nullptr);
    // Expects the call to throw an Exception with exactly this message. A call that returns
    // normally is recorded as a failure, and an exception of another type is not caught here.
    auto expect_error = [](const std::string& msg, auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no error for " << msg;
        } catch (const Exception& e) {
            EXPECT_EQ(e.get_msg(), msg);
        }
    };
    Term_ const* x = f32("x");
    std::vector<bv::BvLit> bits{5};
    expect_error("Lazy FPBV solver doesn't support FP<->BV combination",
                 [&] { solver->set_fp_bv_combination(&hook); });
    expect_error("unsupported", [&] { solver->fp_bv_comb_notify_tell(x); });
    expect_error("unsupported", [&] { solver->fp_bv_comb_notify_retract(x); });
    expect_error("unsupported", [&] { solver->fp_bv_comb_get_bits(x, bits); });
    itp::EqItpMap map(&tm);
    expect_error("FpBvLazySolver::split_mixed_proof unimplemented",
                 [&] { solver->split_mixed_proof(nullptr, nullptr, map); });
    // A bit-vector variable under a conversion has no bits to share.
    Term_ const* conv =
        tm.make_fp_from_sbv(8, 23, tm.make_fprounding_even(), var("w", tm.get_bv_type(8)));
    // Telling the atom raises nothing because it is only queued. The error appears at the push,
    // when encoding reaches the variable w beneath the conversion.
    solver->tell_atom(tm.make_fp_equal(conv, x));
    expect_error("FP<->BV combination unsupported by the current configuration",
                 [&] { solver->push_backtrack_point(); });
}

}  // namespace
}  // namespace tarn
