// The lemmas-on-demand array engine: registration and its undoing, the hand-out order of the
// three lemma kinds, the trail, and final checks over a model given by a stub model computer;
// every lemma is checked valid over a small universe.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "arr_fixture.h"
#include "rewriting/iesimplifier.h"
#include "terms/signature.h"
#include "theories/arr/arrsolverlod.h"

namespace tarn {
namespace arrtest {
namespace {

// Values by table; every term without an entry stands for itself.
class StubModel : public arr::ModelComputer {
  public:
    explicit StubModel(TermManager& tm) : tm(tm) {}
    bool compute() override {
        bool was = pending;
        pending = false;
        return was;
    }
    Term_ const* operator()(Term_ const* t) override {
        auto it = values.find(t);
        return it == values.end() ? t : it->second;
    }
    void notify(Term_ const* t) override { notified.push_back(t); }
    int get_hint(Term_ const*) override { return -1; }
    Term_ const* get_base_array_value(Type const* t) override {
        return tm.make_array_const(t, tm.make_number(0));
    }
    TermManager& tm;
    bool pending = true;
    std::map<Term_ const*, Term_ const*> values;
    std::vector<Term_ const*> notified;
};

struct LodTest : ::testing::Test, ArrFixture {
    StubModel model{tm};
    SmallModels small{tm};
    arr::ArraySolverLOD* lod = nullptr;
    void SetUp() override {
        build(1);
        arr->set_model_computer(&model);
        lod = arr->get_lod_engine();
        ASSERT_NE(lod, nullptr);
        ASSERT_EQ(arr->get_engine(), nullptr);
    }
    // Tells the atom to EUF and the array front and asserts it in both.
    void assert_atom(Term_ const* atom, bool value = true) {
        ASSERT_TRUE(assume_lit(atom, value));
        arr->assume(L(atom, !value));
    }
    std::vector<std::vector<L>> final_check_lemmas() {
        model.pending = true;
        EXPECT_TRUE(arr->check(false));
        auto out = take_lemmas();
        for (auto& l : out) EXPECT_TRUE(small.valid(l)) << clause_str(l);
        return out;
    }
    std::string clause_str(const std::vector<L>& l) {
        std::string s;
        for (L x : l) s += (x.negated() ? " ~" : " ") + x.atom()->to_str();
        return s;
    }
    bool has_lit(const std::vector<L>& l, Term_ const* atom, bool negated) {
        for (L x : l) {
            if (x.atom() == atom && x.negated() == negated) return true;
        }
        return false;
    }
};

TEST_F(LodTest, RegistrationQueuesWriteAndExtensionalityLemmasOnce) {
    Term_ const* w = sto(a, i, x);
    Term_ const* e = eq(b, w);
    const std::uint16_t answer = arr->tell_atom(e);
    EXPECT_EQ(answer & 0xff, 1);
    EXPECT_EQ(answer >> 8, 1);
    EXPECT_EQ(lod->num_pending_writes(), 1u);
    EXPECT_EQ(lod->num_pending_ext(), 1u);
    Term_ const* witness = tm.make_constant(
        tm.get_signature()->get_symbol(".array_witness" + std::to_string(e->get_id())));
    EXPECT_EQ(model.notified, (std::vector<Term_ const*>{i, witness}));
    EXPECT_EQ((arr->tell_atom(e) & 0xff), 1);  // a and b still answer
    EXPECT_EQ(lod->num_pending_writes(), 1u);
    EXPECT_EQ(lod->num_pending_ext(), 1u);

    // Handles 1, 2, 3 whatever the kind; write, extensionality, refinement in that order.
    std::vector<L> out;
    auto info = arr->get_lemma(out);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.data), 1u);
    EXPECT_EQ(info.flags, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], L(make_interface_equality(&tm, sel(w, i), x), false));
    EXPECT_EQ(arr->get_lemma_proof(info.data), nullptr);  // proofs off
    info = arr->get_lemma(out);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.data), 2u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], L(make_interface_equality(&tm, sel(w, witness), sel(b, witness)), true));
    EXPECT_EQ(out[1], L(e, false));
    EXPECT_TRUE(small.valid(out));
    EXPECT_FALSE(arr->has_lemmas());
    EXPECT_THROW(arr->get_lemma(out), TheorySolver::error);
}

TEST_F(LodTest, ConstantSideUsesItsElementAndWitnessIsStable) {
    Term_ const* e = eq(a, kon(x));
    arr->push_backtrack_point();
    arr->tell_atom(e);
    std::vector<L> out;
    arr->get_lemma(out);
    ASSERT_EQ(out.size(), 2u);
    const L first = out[0];
    EXPECT_TRUE(has_lit({first}, first.atom(), true));
    bool uses_element = false;
    for (Term_ const* ch : *first.atom()) uses_element = uses_element || ch == x;
    EXPECT_TRUE(uses_element);
    arr->retract_atom(e);
    arr->pop_backtrack_point();
    arr->tell_atom(e);
    arr->get_lemma(out);
    EXPECT_EQ(out[0], first);  // the same witness again
}

TEST_F(LodTest, PopDropsLemmasOfUnregisteredTermsAndWritesStayWithTheirAtom) {
    Term_ const* w = sto(a, i, x);
    Term_ const* e1 = eq(b, w);
    Term_ const* e2 = eq(c, w);
    arr->push_backtrack_point();
    arr->tell_atom(e1);
    arr->tell_atom(e2);
    arr->retract_atom(e2);
    EXPECT_TRUE(lod->is_registered(w));  // registered by e1
    arr->retract_atom(e1);
    EXPECT_FALSE(lod->is_registered(w));
    arr->pop_backtrack_point();
    EXPECT_FALSE(arr->has_lemmas());

    // An ITE counts as an array constant: the write inside is not registered.
    Term_ const* ite = tm.make_term_ite(eq(i, j), w, b);
    arr->tell_atom(eq(a, ite));
    EXPECT_TRUE(lod->is_registered(ite) || !lod->is_registered(w));
    EXPECT_FALSE(lod->is_registered(w));
}

TEST_F(LodTest, TrailLevelsAndStatistics) {
    for (const auto& kv : arr->get_stats()) EXPECT_EQ(kv.second, "0") << kv.first;
    const std::vector<std::string> names{"write lemmas added", "ext lemmas added",
                                         "refinement lemmas added", "euf conflicts"};
    auto stats = arr->get_stats();
    ASSERT_EQ(stats.size(), 4u);
    for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ(stats[n].first, names[n]);
    Term_ const* atoms[] = {eq(i, j), eq(j, k), eq(i, k), eq(x, y), eq(i, x)};
    arr->assume(L(atoms[0], false));
    for (int l = 1; l <= 4; ++l) {
        arr->new_decision_level();
        arr->assume(L(atoms[l], false));
    }
    arr->cancel_until(5);
    EXPECT_EQ(lod->get_trail().size(), 9u);
    arr->cancel_until(2);
    EXPECT_EQ(lod->get_trail().size(), 5u);
    EXPECT_EQ(lod->get_trail().back(), L(atoms[2], false));
    EXPECT_EQ(arr->equal_in_model(a, a), l_Undef);
}

TEST_F(LodTest, ToCheckPrintsItsFields) {
    arr::ArraySolverLOD::ToCheck item{sel(a, i), a, nullptr, arr::ArraySolverLOD::INIT};
    EXPECT_EQ(item.to_str(), "[r:" + sel(a, i)->to_shallow_str() + " (" +
                                 std::to_string(sel(a, i)->get_id()) +
                                 ")  c:" + a->to_shallow_str() + " (" +
                                 std::to_string(a->get_id()) + ")  p:X t: INIT ]");
    item.t = 7;
    EXPECT_NE(item.to_str().find("t: INIT ]"), std::string::npos);
    item.t = arr::ArraySolverLOD::EQ;
    EXPECT_NE(item.to_str().find("t: EQ ]"), std::string::npos);
}

TEST_F(LodTest, ReadsMeetingAtOneIndexValue) {
    Term_ const* r1 = sel(a, i);
    Term_ const* r2 = sel(a, j);
    assert_atom(eq(r1, x));
    assert_atom(eq(r2, y));
    take_lemmas();
    model.values = {{i, num(1)}, {j, num(1)}, {r1, num(0)}, {r2, num(1)}};
    auto lemmas = final_check_lemmas();
    ASSERT_EQ(lemmas.size(), 1u) << clause_str(lemmas[0]);
    EXPECT_EQ(lemmas[0].size(), 2u);
    EXPECT_TRUE(has_lit(lemmas[0], make_interface_equality(&tm, r1, r2), false));
    // Nothing changed in the model: nothing is examined.
    EXPECT_TRUE(arr->check(false));
    EXPECT_FALSE(arr->has_lemmas());
    auto stats = arr->get_stats();
    EXPECT_EQ(stats[2].second, "1");
}

TEST_F(LodTest, ReadsAcrossAnArrayEqualityAndDownAWrite) {
    Term_ const* w = sto(a, k, x);
    assert_atom(eq(b, w));
    assert_atom(eq(c, a));
    Term_ const* rb = sel(b, j);
    Term_ const* rc = sel(c, i);
    assert_atom(eq(rb, y));
    assert_atom(eq(rc, y), false);
    take_lemmas();
    model.values = {{i, num(2)}, {j, num(2)}, {k, num(3)}, {rb, num(0)}, {rc, num(1)}};
    auto lemmas = final_check_lemmas();
    ASSERT_EQ(lemmas.size(), 1u);
    const auto& l = lemmas[0];
    EXPECT_TRUE(has_lit(l, eq(c, a), true)) << clause_str(l);
    EXPECT_TRUE(has_lit(l, eq(b, w), true)) << clause_str(l);
    EXPECT_TRUE(has_lit(l, make_interface_equality(&tm, i, k), false) ||
                has_lit(l, make_interface_equality(&tm, j, k), false))
        << clause_str(l);
}

TEST_F(LodTest, ConstantArrayReadsAndEqualConstantArrays) {
    Term_ const* K = kon(x);
    Term_ const* r = sel(K, i);
    assert_atom(eq(r, y));
    take_lemmas();
    model.values = {{i, num(2)}, {x, num(0)}, {r, num(1)}};
    auto lemmas = final_check_lemmas();
    ASSERT_EQ(lemmas.size(), 1u);
    EXPECT_EQ(lemmas[0], std::vector<L>(1, L(make_interface_equality(&tm, x, r), false)));

    // a = (const 0) and (store a i x) = (store (const 1) i y): 0 = 1 is the constant false,
    // so the lemma holds only the negated equalities.
    model.values[r] = num(0);
    Term_ const* K0 = kon(num(0));
    Term_ const* K1 = kon(num(1));
    assert_atom(eq(a, K0));
    assert_atom(eq(sto(a, i, x), sto(K1, i, y)));
    take_lemmas();
    lemmas = final_check_lemmas();
    ASSERT_FALSE(lemmas.empty());
    for (auto& l : lemmas) {
        for (L lit : l) EXPECT_TRUE(lit.negated()) << clause_str(l);
    }
}

// The premise of an extensionality lemma enters the model (its atoms become problem variables),
// but only where the check examined its witness reads: with the arrays apart. With a and b one
// EUF class the reads are passed over, and a premise left false (possible beside a constant
// side, whose read is the constant's element) was never checked against the arrays.
TEST_F(LodTest, WitnessReadsOfEqualArraysAreNotPropagatedNorDecided) {
    struct Case {
        bool constant_side;
        bool equal;
    };
    for (const Case c :
         {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(std::to_string(c.constant_side) + std::to_string(c.equal));
        build(1);
        arr->set_model_computer(&model);
        Term_ const* e = eq(a, c.constant_side ? kon(x) : b);
        assert_atom(e, c.equal);
        std::vector<L> out;
        Term_ const* premise = nullptr;
        while (arr->has_lemmas()) {
            const int flags = arr->get_lemma(out).flags;
            EXPECT_NE(flags & TheorySolver::LEMMA_PROBLEM_VARS, 0);
            ASSERT_EQ(out.size(), 2u);
            premise = out[0].atom();
            // a = b with a[w] /= b[w] is a congruence conflict: that premise stays open.
            if (c.equal && !c.constant_side) {
                euf->tell_atom(premise);
                arr->tell_atom(premise);
            } else {
                assert_atom(premise, false);
            }
        }
        ASSERT_NE(premise, nullptr);
        // The witness reads differ in the model: arrays apart, or passed over as one EUF class.
        EXPECT_TRUE(final_check_lemmas().empty());
        EXPECT_EQ(arr->decided_in_model(premise), !c.equal);
        EXPECT_TRUE(arr->decided_in_model(e));
    }
}

TEST_F(LodTest, ProofsOfHandedOutLemmas) {
    cfg.proof_generation = true;
    Term_ const* w = sto(a, i, x);
    arr->tell_atom(eq(b, w));
    std::vector<L> out;
    auto info = arr->get_lemma(out);
    proof::Proof* p = arr->get_lemma_proof(info.data);
    auto* wp = dynamic_cast<arr::WriteProof*>(p);
    ASSERT_NE(wp, nullptr);
    EXPECT_EQ(wp->store, w);
    EXPECT_EQ(wp->index, i);
    EXPECT_EQ(arr->get_lemma_proof(info.data), nullptr);
    proof::release(p);
    info = arr->get_lemma(out);
    p = arr->get_lemma_proof(info.data);
    auto* ep = dynamic_cast<arr::ExtProof*>(p);
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->a, b);
    EXPECT_EQ(ep->index, nullptr);
    proof::release(p);
}

// Two conflicts among reads of two decision levels: both in one check, or with lazy lemmas
// only the first.
TEST_F(LodTest, LazyLemmasGiveOneRefinementPerCheck) {
    for (bool lazy : {false, true}) {
        cfg.theory.arr.lazy_lemmas = lazy;
        Term_ const* atoms[] = {eq(sel(a, i), x), eq(sel(a, j), y), eq(sel(b, i), x),
                                eq(sel(b, j), y)};
        for (int n = 0; n < 4; ++n) {
            arr->tell_atom(atoms[n]);
            if (n == 2) arr->new_decision_level();
            arr->assume(L(atoms[n], false));
        }
        take_lemmas();
        model.values = {{i, num(1)},         {j, num(1)},         {sel(a, i), num(0)},
                        {sel(a, j), num(1)}, {sel(b, i), num(0)}, {sel(b, j), num(1)}};
        EXPECT_EQ(final_check_lemmas().size(), lazy ? 1u : 2u) << lazy;
        arr->cancel_until(0);
    }
}

TEST(LodPrivateEuf, DecidesArrayEqualitiesAndCountsConflicts) {
    ArrFixture f;
    f.cfg.theory.euf.enabled = false;
    f.cfg.proof_generation = true;
    f.build(0);  // every mode runs the lemmas-on-demand engine without EUF
    ASSERT_NE(f.arr->get_lod_engine(), nullptr);
    EXPECT_TRUE(f.arr->get_lod_engine()->owns_private_euf());
    Term_ const* e1 = f.eq(f.a, f.b);
    Term_ const* e2 = f.eq(f.b, f.c);
    Term_ const* e3 = f.eq(f.a, f.c);
    for (Term_ const* e : {e1, e2, e3}) f.arr->tell_atom(e);
    f.arr->assume(L(e1, false));
    f.arr->assume(L(e2, false));
    EXPECT_TRUE(f.arr->check(true));
    f.arr->assume(L(e3, true));
    EXPECT_FALSE(f.arr->check(true));
    std::vector<L> conflict;
    f.arr->get_conflict(conflict);
    EXPECT_EQ(conflict.size(), 3u);
    EXPECT_EQ(f.arr->get_stats()[3].second, "1");
    // Its proof is the clause forbidding the conflict.
    proof::Proof* p = f.arr->get_conflict_proof();
    auto* rp = dynamic_cast<arr::RoWProof*>(p);
    ASSERT_NE(rp, nullptr);
    ASSERT_EQ(rp->clause.size(), conflict.size());
    for (std::size_t k = 0; k < conflict.size(); ++k) EXPECT_EQ(rp->clause[k], ~conflict[k]);
    proof::release(p);

    // A final check without a model computer is refused.
    ArrFixture g;
    g.build(1);
    g.arr->tell_atom(g.eq(g.sel(g.a, g.i), g.x));
    EXPECT_THROW(g.arr->check(false), TheorySolver::error);
}

}  // namespace
}  // namespace arrtest
}  // namespace tarn
