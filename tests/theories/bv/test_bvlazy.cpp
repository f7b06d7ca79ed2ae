// The lazy bit-vector solver, for every bit-blasting mode: the atom map's backtracking, atoms
// and labels, interface equalities, levels, the complete check and its conflicts (equality
// explanations, proofs, the external proof node), and model values read from the inner engine
// or evaluated from subterms.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "numbers/numbers.h"
#include "rewriting/stdtermsimplifier.h"
#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "sat/externalproof.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/lazy/atommap.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "theory/theoryeqpropagator.h"

namespace tarn {
namespace {

using bv::lazy::AtomMap;
using bv::lazy::LazyBVSolverInterface;

TEST(AtomMap, AddRemoveAndBacktracking) {
    TermManager tm;
    std::vector<Term_ const*> a;
    for (int i = 0; i < 8; ++i)
        a.push_back(tm.make_constant(tm.make_symbol("p" + std::to_string(i), tm.get_bool_type())));
    AtomMap m;
    m.add_atom(a[0], 5);
    m.add_atom(a[0], 5);
    m.add_atom(a[0], -7);  // a different label is ignored
    EXPECT_EQ(m.get_label(a[0]), 5);
    EXPECT_EQ(m.get_atom(3), a[0]);
    EXPECT_FALSE(m.has_var(5));
    m.remove_atom(a[7]);  // absent: nothing
    EXPECT_EQ(m.size(), 1u);

    m.push_backtrack_point();  // max_var 3
    m.add_atom(a[1], -6);      // var 4, negative
    m.add_atom(a[2], 1);       // a constant label: var -1
    m.add_atom(a[3], 9);       // var 7
    m.remove_atom(a[3]);
    EXPECT_EQ(m.get_max_var(), 7);
    m.push_backtrack_point();  // max_var 7
    m.add_atom(a[4], 12);      // var 10
    m.add_atom(a[5], -4);      // var 2, not above 7: an old variable stays
    m.pop_backtrack_point();
    EXPECT_FALSE(m.has_atom(a[4]));
    EXPECT_TRUE(m.has_atom(a[5]));
    EXPECT_TRUE(m.has_atom(a[1]));
    EXPECT_EQ(m.get_max_var(), 7);
    m.pop_backtrack_point();
    EXPECT_EQ(m.get_max_var(), 3);  // restored although var 7 was removed
    EXPECT_FALSE(m.has_atom(a[1]));
    EXPECT_FALSE(m.has_var(4));
    EXPECT_TRUE(m.has_atom(a[2]));
    EXPECT_TRUE(m.has_atom(a[0]));
    EXPECT_TRUE(m.has_atom(a[5]));
    EXPECT_EQ(m.size(), 3u);
}

TEST(LazyBv, InterpolatorModeMap) {
    const int want[] = {0, 3, 4, 1, 2, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(bv::lazy::interpolator_mode(i), want[i]) << i;
    EXPECT_EQ(bv::lazy::interpolator_mode(-1), 0);
}

// An equality deduced elsewhere whose explanation is a given list of literals (or none).
struct StubEq : TheoryEq {
    std::vector<TheoryLit> reasons;
    bool valid = true;
    int* explained;
    StubEq(Term_ const* a, Term_ const* b, std::vector<TheoryLit> r, int* counter)
        : TheoryEq(a->get_id() < b->get_id() ? a : b, a->get_id() < b->get_id() ? b : a),
          reasons(std::move(r)),
          explained(counter) {}
    bool explain(std::vector<TheoryLit>& out, dpll::proof::TheoryProof** proof) override {
        ++*explained;
        if (!valid) return false;
        out.insert(out.end(), reasons.begin(), reasons.end());
        if (proof) *proof = new dpll::proof::TheoryProof(nullptr, nullptr);
        return true;
    }
    TheoryEq* new_copy() const override {
        auto* c = new StubEq(lhs, rhs, reasons, explained);
        c->valid = valid;
        return c;
    }
};

struct Lazy : ::testing::TestWithParam<int> {
    TermManager tm;
    StdTermSimplifier simpl{&tm};
    Configuration conf;
    std::unique_ptr<LazyBVSolverInterface> s;
    int explained = 0;

    void SetUp() override {
        tm.set_simplifier(&simpl);
        tm.set_term_simplification(true);
        conf.theory.bv.eager = false;
        conf.theory.bv.bit_blast_mode = GetParam();
    }
    LazyBVSolverInterface& solver() {
        if (!s) s.reset(new LazyBVSolverInterface(&conf.theory.bv, &tm));
        return *s;
    }
    Term_ const* bv(const std::string& n, std::uint64_t w) {
        return tm.make_constant(tm.make_symbol(n, tm.get_bv_type(w)));
    }
    Term_ const* num(long v, std::uint64_t w) { return tm.make_bv_number(QNumber(v), w); }
    // An atom built without simplification (the bit-blaster folds it instead).
    Term_ const* raw(SymbolTag::tag g, Term_ const* a, Term_ const* b) {
        TermManager::SettingsScope scope(&tm);
        tm.set_term_simplification(false);
        return g == SymbolTag::BV_ULT ? tm.make_bv_ult(a, b) : tm.make_bv_ule(a, b);
    }
    TheoryLit pos(Term_ const* a) { return TheoryLit(a, false); }
    TheoryLit neg(Term_ const* a) { return TheoryLit(a, true); }
    // Tells and assumes each literal.
    void assume_all(std::initializer_list<TheoryLit> ls) {
        for (TheoryLit l : ls) {
            EXPECT_TRUE(TheorySolver::takes_atom(solver().tell_atom(l.atom())));
            EXPECT_TRUE(solver().assume(l));
        }
    }
    std::string stat(const std::string& name) {
        for (auto& p : solver().get_stats())
            if (p.first == name) return p.second;
        return "?";
    }
};

TEST_P(Lazy, FreshSolverAndListenerOperations) {
    auto st = solver().get_stats();
    const char* names[] = {"num sat vars",   "num sat clauses",   "dpll restarts",
                           "dpll decisions", "dpll propagations", "dpll conflicts"};
    ASSERT_EQ(st.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(st[i].first, names[i]);
    EXPECT_EQ(stat("num sat clauses"), "0");
    EXPECT_STREQ(solver().get_name(), "bv");
    Term_ const* x = bv("x", 4);
    std::vector<bv::BvLit> out;
    for (int i = 0; i < 3; ++i) {
        try {
            if (i == 0) solver().fp_bv_comb_notify_tell(x);
            if (i == 1) solver().fp_bv_comb_notify_retract(x);
            if (i == 2) solver().fp_bv_comb_get_bits(x, out);
            ADD_FAILURE() << i;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "unsupported");
        }
    }
    // A complete check with no atom answers true without solving.
    EXPECT_TRUE(solver().check(false));
    EXPECT_EQ(solver().num_solves(), 0u);
}

TEST_P(Lazy, AtomsSharingAnOutputOrFoldingGetTheirOwnLabels) {
    Term_ const* x = bv("x", 4);
    Term_ const* y = bv("y", 4);
    // Both fold to true.
    Term_ const* t1 = raw(SymbolTag::BV_ULE, x, num(15, 4));
    Term_ const* t2 = raw(SymbolTag::BV_ULE, num(0, 4), y);
    solver().tell_atom(t1);
    solver().tell_atom(t2);
    const AtomMap& m = solver().get_atom_map();
    EXPECT_EQ(m.get_label(t1), bv::l_true);
    const bv::BvLit l2 = m.get_label(t2);
    EXPECT_GE(l2 < 0 ? -l2 : l2, 2);
    // Assuming the second one false is refuted by its forcing clause.
    solver().assume(neg(t2));
    EXPECT_FALSE(solver().check(false));
    std::vector<TheoryLit> c;
    solver().get_conflict(c);
    EXPECT_EQ(c, std::vector<TheoryLit>{neg(t2)});

    // Two atoms with one output: a bit of x, read twice.
    s.reset();
    Term_ const* b = tm.make_bv_extract(0, 0, x);
    Term_ const* a1 = tm.make_equal(b, num(1, 1));
    Term_ const* a2 = raw(SymbolTag::BV_ULT, num(0, 1), b);
    ASSERT_NE(a1, a2);
    ASSERT_TRUE(TheorySolver::takes_atom(solver().tell_atom(a1))) << a1->to_shallow_str();
    ASSERT_TRUE(TheorySolver::takes_atom(solver().tell_atom(a2))) << a2->to_shallow_str();
    const AtomMap& m2 = solver().get_atom_map();
    EXPECT_NE(AtomMap::var_of(m2.get_label(a1)), AtomMap::var_of(m2.get_label(a2)));
    solver().assume(pos(a1));
    solver().assume(neg(a2));
    EXPECT_FALSE(solver().check(false));
    solver().get_conflict(c);
    EXPECT_EQ(c.size(), 2u);
}

TEST_P(Lazy, RetoldAtomsAndRetraction) {
    Term_ const* x = bv("x", 4);
    Term_ const* y = bv("y", 4);
    Term_ const* a = tm.make_bv_ult(x, y);
    solver().tell_atom(a);
    solver().tell_atom(a);
    solver().retract_atom(a);
    EXPECT_TRUE(solver().get_atom_map().has_atom(a));
    EXPECT_TRUE(solver().get_clausifier()->is_cached(a));
    solver().retract_atom(a);
    EXPECT_FALSE(solver().get_atom_map().has_atom(a));
    EXPECT_FALSE(solver().get_clausifier()->is_cached(a));
    // Not the solver's: refused.
    Term_ const* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
    EXPECT_FALSE(TheorySolver::takes_atom(solver().tell_atom(tm.make_and(p, a))));
}

TEST_P(Lazy, InterfaceEqualitiesAndLevels) {
    Term_ const* x = bv("x", 4);
    Term_ const* y = bv("y", 4);
    Term_ const* a = tm.make_bv_ult(x, y);
    StubEq e(x, y, {}, &explained);
    // Before any interface term: ignored.
    solver().tell_atom(a);
    solver().new_decision_level();
    EXPECT_TRUE(solver().assume(&e));
    EXPECT_EQ(solver().num_assumed_eqs(), 0u);
    solver().notify_interface_term(x);
    EXPECT_TRUE(solver().has_interface_terms_flag());
    // With delay the equality is not explained at assumption time.
    EXPECT_TRUE(solver().assume(&e));
    EXPECT_EQ(solver().num_assumed_eqs(), 1u);
    EXPECT_FALSE(solver().has_eq_explanation(pos(tm.make_equal(x, y))));
    // Retracting the anchor atom drops the flag: equalities are ignored again.
    solver().cancel_until(0);
    solver().retract_atom(a);
    EXPECT_FALSE(solver().has_interface_terms_flag());

    // Two different numerals: false at once; check answers false until get_conflict.
    solver().notify_interface_term(x);
    StubEq bad(num(1, 4), num(2, 4), {neg(a)}, &explained);
    EXPECT_FALSE(solver().assume(&bad));
    EXPECT_FALSE(solver().check(false));
    EXPECT_FALSE(solver().check(true));
    std::vector<TheoryLit> c;
    solver().get_conflict(c);
    EXPECT_EQ(c, std::vector<TheoryLit>{neg(a)});
    EXPECT_TRUE(solver().check(false));

    // Levels: literals before the first level survive cancel_until(0).
    Term_ const* b = tm.make_bv_ult(y, x);
    solver().tell_atom(b);
    solver().assume(pos(b));
    solver().new_decision_level();
    solver().assume(neg(b));
    solver().assume(&e);
    EXPECT_EQ(solver().trail_size(), 3u);
    solver().cancel_until(1);  // not below the open levels: nothing
    EXPECT_EQ(solver().trail_size(), 3u);
    solver().cancel_until(0);
    EXPECT_EQ(solver().trail_size(), 1u);
    EXPECT_EQ(solver().num_assumed_eqs(), 0u);
    EXPECT_EQ(solver().num_levels(), 0u);
}

TEST_P(Lazy, PartialChecksAndConstantLabels) {
    Term_ const* x = bv("x", 4);
    Term_ const* a = tm.make_bv_ult(x, num(3, 4));
    Term_ const* f = raw(SymbolTag::BV_ULT, x, num(0, 4));  // folds to false
    assume_all({pos(a), neg(a)});
    EXPECT_TRUE(solver().check(true));
    EXPECT_EQ(solver().num_solves(), 0u);
    EXPECT_FALSE(solver().check(false));
    EXPECT_EQ(solver().num_solves(), 1u);
    std::vector<TheoryLit> c;
    solver().get_conflict(c);
    EXPECT_EQ(c.size(), 2u);

    // An atom folded to false: its negation is left out of the assumptions, the literal
    // itself conflicts alone without solving.
    s.reset();
    assume_all({neg(f), pos(a)});
    EXPECT_EQ(solver().get_atom_map().get_label(f), bv::l_false);
    EXPECT_TRUE(solver().check(false));
    solver().assume(pos(f));
    const auto before = solver().num_solves();
    EXPECT_FALSE(solver().check(false));
    EXPECT_EQ(solver().num_solves(), before);
    solver().get_conflict(c);
    EXPECT_EQ(c, std::vector<TheoryLit>{pos(f)});
}

// x = 1, y = 2 and the deduced equality x = y: refuted only with the equality, which is
// replaced in the lemma by its explanation.
TEST_P(Lazy, EqualityRefutationsWithAndWithoutDelay) {
    for (bool delay : {true, false}) {
        s.reset();
        conf.theory.bv.delay_propagated_eqs = delay;
        Term_ const* x = bv("x", 4);
        Term_ const* y = bv("y", 4);
        Term_ const* ax = tm.make_equal(x, num(1, 4));
        Term_ const* ay = tm.make_equal(y, num(2, 4));
        Term_ const* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
        assume_all({pos(ax), pos(ay)});
        solver().notify_interface_term(x);
        solver().notify_interface_term(y);
        StubEq e(x, y, {pos(p)}, &explained);
        EXPECT_TRUE(solver().assume(&e));
        EXPECT_EQ(solver().has_eq_explanation(pos(tm.make_equal(x, y))), !delay);
        EXPECT_FALSE(solver().check(false));
        EXPECT_EQ(solver().num_solves(), delay ? 2u : 1u);
        std::vector<TheoryLit> c;
        solver().get_conflict(c);
        EXPECT_NE(std::find(c.begin(), c.end(), pos(p)), c.end()) << delay;
        EXPECT_EQ(std::find(c.begin(), c.end(), pos(tm.make_equal(x, y))), c.end()) << delay;
        // The first solve alone refutes a conflict without the equality: no explanation.
        solver().new_decision_level();
        Term_ const* bx = tm.make_equal(x, num(5, 4));
        solver().tell_atom(bx);
        solver().assume(pos(bx));
        EXPECT_FALSE(solver().check(false));
        solver().get_conflict(c);
        if (delay) {
            EXPECT_EQ(std::find(c.begin(), c.end(), pos(p)), c.end());
        }
    }
}

TEST_P(Lazy, UnlabeledFalseFormulaGivesEmptyConflict) {
    Term_ const* x = bv("x", 4);
    Term_ const* a = tm.make_bv_ult(x, num(3, 4));
    solver().set_handle_boolean_connectives(true);
    Term_ const* g = tm.make_and(a, tm.make_bv_ult(num(5, 4), x));
    solver().tell_unlabeled_atom(g);
    assume_all({neg(tm.make_bv_ult(num(9, 4), x))});
    EXPECT_FALSE(solver().check(false));
    std::vector<TheoryLit> c{pos(a)};
    solver().get_conflict(c);
    EXPECT_TRUE(c.empty());
}

TEST_P(Lazy, ConflictProofsAndExternalNode) {
    conf.proof_generation = true;
    Term_ const* x = bv("x", 4);
    Term_ const* a = tm.make_bv_ult(x, num(3, 4));
    Term_ const* b = tm.make_bv_ult(x, num(7, 4));
    assume_all({pos(a), neg(b)});
    EXPECT_FALSE(solver().check(false));
    std::vector<TheoryLit> c;
    solver().get_conflict(c);
    proof::Proof* p = solver().get_conflict_proof();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(solver().get_conflict_proof(), nullptr);
    auto* bp = dynamic_cast<bv::lazy::BvProof*>(p);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->lits, c);
    {
        ProofManager pm(&tm, nullptr, nullptr, nullptr);
        ExternalProof* e = solver().get_external_proof(&pm, p);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->get_name(), "bv-conflict");
        ASSERT_EQ(e->get_arity(), 2u);
        std::vector<Term_ const*> leaves{e->get_child(0)->get_term(), e->get_child(1)->get_term()};
        EXPECT_NE(std::find(leaves.begin(), leaves.end(), tm.make_not(b)), leaves.end());
        EXPECT_NE(std::find(leaves.begin(), leaves.end(), a), leaves.end());
        EXPECT_EQ(solver().get_external_proof(&pm, p), e);
    }
    proof::release(p);

    // An explained equality: the proof is a combination chain over the conflict's proof.
    s.reset();
    conf.theory.bv.delay_propagated_eqs = true;
    Term_ const* y = bv("y", 4);
    Term_ const* ax = tm.make_equal(x, num(1, 4));
    Term_ const* ay = tm.make_equal(y, num(2, 4));
    Term_ const* q = tm.make_constant(tm.make_symbol("q", tm.get_bool_type()));
    assume_all({pos(ax), pos(ay)});
    solver().notify_interface_term(x);
    StubEq e(x, y, {pos(q)}, &explained);
    solver().assume(&e);
    EXPECT_FALSE(solver().check(false));
    solver().get_conflict(c);
    p = solver().get_conflict_proof();
    EXPECT_NE(dynamic_cast<proof::TheoryCombinationChain*>(p), nullptr);
    proof::release(p);
}

// A conflict equality that went stale (the engine backtracked, its explanation fails) gives
// no conflict.
TEST_P(Lazy, StaleConflictEqualities) {
    Term_ const* x = bv("x", 4);
    Term_ const* a = tm.make_bv_ult(x, num(3, 4));
    assume_all({pos(a)});
    solver().notify_interface_term(x);
    solver().new_decision_level();
    StubEq bad(num(1, 4), num(2, 4), {pos(a)}, &explained);
    EXPECT_FALSE(solver().assume(&bad));
    solver().cancel_until(0);
    EXPECT_TRUE(solver().check(false));
    // Explained false at the next check: dropped, and the check goes on without it.
    StubEq stale(num(1, 4), num(2, 4), {}, &explained);
    stale.valid = false;
    EXPECT_FALSE(solver().assume(&stale));
    EXPECT_TRUE(solver().check(false));
}

TEST_P(Lazy, FloatingPointLeafWithoutHookIsRefused) {
    Term_ const* f = tm.make_constant(tm.make_symbol("f", tm.get_fp_type(3, 4)));
    Term_ const* conv = tm.make_fp_to_sbv(4, tm.make_fprounding_even(), f);
    Term_ const* atom = tm.make_bv_ult(conv, bv("z", 4));
    try {
        solver().tell_atom(atom);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "FP<->BV combination unsupported by the current configuration");
    }
    EXPECT_FALSE(solver().get_atom_map().has_atom(atom));
}

TEST_P(Lazy, ModelValues) {
    Term_ const* y = bv("y", 3);
    Term_ const* w = tm.make_bv_concat(num(0, 5), y);
    Term_ const* x = bv("x", 4);
    Term_ const* big = bv("big", 70);
    QNumber top = BVNumber::pow2(69);
    assume_all({pos(tm.make_equal(y, num(5, 3))), pos(tm.make_equal(x, num(3, 4))),
                pos(tm.make_equal(big, tm.make_bv_number(top, 70)))});
    solver().notify_interface_term(w);
    ASSERT_TRUE(solver().check(false));
    EXPECT_EQ(solver().get_model_value(w), num(5, 8));
    EXPECT_EQ(solver().get_model_value(big), tm.make_bv_number(top, 70));
    // Never bit-blasted: evaluated.
    Term_ const* sum = tm.make_bv_add(x, num(1, 4));
    EXPECT_EQ(solver().get_model_value(sum), num(4, 4));
    EXPECT_FALSE(solver().get_clausifier()->is_cached(sum));
    // An alien application counts as 0.
    Symbol const* fs =
        tm.make_symbol("f", tm.get_function_type({tm.get_bv_type(4)}, tm.get_bv_type(4)));
    Term_ const* fx = tm.make_term(fs, {x});
    EXPECT_EQ(solver().get_model_value(tm.make_bv_add(fx, num(2, 4))), num(2, 4));
    EXPECT_EQ(solver().get_model_value(fx), nullptr);
    // Two unblasted terms with one value.
    EXPECT_EQ(solver().equal_in_model(sum, tm.make_bv_sub(num(7, 4), x)), l_True);
    EXPECT_EQ(solver().equal_in_model(sum, x), l_False);
    // A term of another sort below: no value, never a non-value term.
    Term_ const* i = tm.make_constant(tm.make_symbol("i", tm.get_int_type()));
    EXPECT_EQ(solver().get_model_value(tm.make_bv_add(tm.make_int_to_bv(4, i), x)), nullptr);
    // Division by zero folds.
    EXPECT_EQ(solver().get_model_value(tm.make_bv_udiv(x, num(0, 4))), num(15, 4));
    // A bit created after the solve reads 0.
    Term_ const* z = bv("z", 4);
    solver().notify_interface_term(z);
    EXPECT_EQ(solver().get_model_value(z), num(0, 4));
}

// Random decisions may give another model on every solve, while the combination reads the
// first: a check whose assumptions and inner problem are unchanged keeps it, with or without
// delayed equalities; anything new solves again.
TEST_P(Lazy, UnchangedCheckKeepsItsModel) {
    for (bool delay : {true, false}) {
        s.reset();
        conf.theory.bv.delay_propagated_eqs = delay;
        conf.theory.bv.lazydpll.branching_random_frequency = 1.0;
        conf.theory.bv.lazydpll.branching_random_ignore_polarity = true;
        Term_ const* x = bv("x", 8);
        Term_ const* y = bv("y", 8);
        assume_all({neg(tm.make_equal(x, y))});
        solver().notify_interface_term(x);
        solver().notify_interface_term(y);
        StubEq e(x, tm.make_bv_add(y, num(1, 8)), {}, &explained);
        solver().notify_interface_term(e.lhs);
        solver().notify_interface_term(e.rhs);
        ASSERT_TRUE(solver().assume(&e));
        ASSERT_TRUE(solver().check(false));
        const auto solves = solver().num_solves();
        const auto epoch = solver().model_epoch();
        Term_ const* vx = solver().get_model_value(x);
        Term_ const* vy = solver().get_model_value(y);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(solver().check(false));
            EXPECT_EQ(solver().get_model_value(x), vx);
            EXPECT_EQ(solver().get_model_value(y), vy);
        }
        EXPECT_EQ(solver().num_solves(), solves) << delay;
        EXPECT_EQ(solver().model_epoch(), epoch) << delay;
        // A new literal solves again and makes a new model.
        solver().new_decision_level();
        assume_all({pos(tm.make_bv_ult(x, num(100, 8)))});
        ASSERT_TRUE(solver().check(false));
        EXPECT_GT(solver().num_solves(), solves) << delay;
        EXPECT_NE(solver().model_epoch(), epoch) << delay;
        // So does a backtrack point, even with the same literals.
        const auto later = solver().num_solves();
        solver().push_backtrack_point();
        ASSERT_TRUE(solver().check(false));
        EXPECT_GT(solver().num_solves(), later) << delay;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Lazy, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace tarn
