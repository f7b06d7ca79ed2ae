#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "rewriting/iesimplifier.h"
#include "theories/euf/euf_terms.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace {

using euf::EqNode;
using euf::Solver;
using euftest::Lit;

struct Recorder : euf::EqPropagator {
    std::vector<std::pair<Term_ const*, Term_ const*>> calls;
    void propagate(Term_ const* l, Term_ const* r, unsigned long) override {
        calls.emplace_back(l, r);
    }
};

class EufSolverTest : public ::testing::Test {
  protected:
    euftest::Vocabulary v;
    Solver s{&v.tm};

    // Tells and asserts one literal.
    void assert_lit(Term_ const* atom, bool value = true) {
        s.tell_atom(atom);
        s.push_constraint(atom, value);
    }
    std::vector<Term_ const*> implied_atoms() {
        std::vector<Term_ const*> out;
        Term_ const* at;
        bool neg;
        while (s.get_next_implied(&at, &neg, nullptr)) out.push_back(at);
        return out;
    }
};

TEST_F(EufSolverTest, NodesAreHashConsedAndCurried) {
    std::uint64_t base = s.get_stats().nodes_created;
    EqNode* fa = s.tell_atom(v.p(v.f(v.a)));
    std::uint64_t after = s.get_stats().nodes_created;
    // Telling again, or telling a term above it, makes no node for what exists.
    s.tell_atom(v.p(v.f(v.a)));
    EXPECT_EQ(after, s.get_stats().nodes_created);
    s.tell_atom(v.q(v.f(v.a)));
    EXPECT_EQ(after + 2, s.get_stats().nodes_created);  // SYMB q and the TERM node
    EXPECT_GT(after, base);
    EXPECT_EQ(EqNode::TERM, fa->get_kind());

    EqNode* gab = s.tell_atom(v.p(v.g(v.a, v.b)))->get_right()->get_left();
    EqNode* gba = s.tell_atom(v.p(v.g(v.b, v.a)))->get_right()->get_left();
    EXPECT_NE(gab, gba);
    EqNode* list = gab->get_right();
    EXPECT_EQ(EqNode::CONS, list->get_kind());
    EXPECT_EQ(s.node_of_term(v.a, false), list->get_left());
    EXPECT_EQ(s.node_of_term(v.b, false), list->get_right()->get_left());
    EXPECT_EQ(&EqNode::nil_node, list->get_right()->get_right());
    EXPECT_EQ(EqNode::SYMB, gab->get_left()->get_kind());
    EXPECT_EQ(gab->get_left(), gba->get_left());

    // A constant is CONS(SYMB, nil); each if-then-else term has a symbol node of its own.
    EqNode* na = s.node_of_term(v.a, false);
    EXPECT_EQ(&EqNode::nil_node, na->get_right());
    Term_ const* ite1 = v.tm.make_term_ite(v.p(v.a), v.a, v.b);
    Term_ const* ite2 = v.tm.make_term_ite(v.p(v.b), v.a, v.b);
    EqNode* n1 = s.node_of_term(ite1, true);
    EqNode* n2 = s.node_of_term(ite2, true);
    EXPECT_NE(n1->get_left(), n2->get_left());
    EXPECT_EQ(&EqNode::nil_node, n1->get_right());
    EXPECT_FALSE(s.has_node(v.p(v.a)));  // the condition is not decomposed
    long key = 0;
    ASSERT_TRUE(s.get_node_symbol_id(ite1, key));
    EXPECT_EQ(-static_cast<long>(ite1->get_id()), key);
    ASSERT_TRUE(s.get_node_symbol_id(v.a, key));
    EXPECT_EQ(static_cast<long>(v.a->get_symbol()->get_id()), key);
    EXPECT_FALSE(s.get_node_symbol_id(v.e, key));
    EXPECT_TRUE(s.equivalent_symbol_nodes(v.f(v.a), v.f(v.b)));
    EXPECT_FALSE(s.equivalent_symbol_nodes(ite1, ite2));

    EXPECT_THROW(s.node_of_term(v.e, false), Solver::error);
    EXPECT_THROW(s.push_constraint(v.eq(v.d, v.e), true), Solver::error);
}

TEST_F(EufSolverTest, CongruenceOnCreationIsPropagated) {
    Recorder rec;
    s.set_eq_propagator(&rec);
    assert_lit(v.eq(v.a, v.b));
    EXPECT_TRUE(rec.calls.empty());  // asserted pairs are not passed on
    s.tell_atom(v.f(v.a));
    s.tell_atom(v.f(v.b));
    EXPECT_EQ(s.get_representative(v.f(v.a)), s.get_representative(v.f(v.b)));
    ASSERT_EQ(1u, rec.calls.size());
    EXPECT_EQ(v.f(v.b), rec.calls[0].first);
    EXPECT_EQ(v.f(v.a), rec.calls[0].second);
    EXPECT_TRUE(s.check());
}

TEST_F(EufSolverTest, InterfaceConstraints) {
    s.tell_atom(v.a);
    s.tell_atom(v.b);
    s.push_constraint(v.b, v.a, true);
    EXPECT_EQ(s.get_representative(v.a), s.get_representative(v.b));
    EXPECT_TRUE(s.has_node(make_interface_equality(&v.tm, v.a, v.b)));
    std::vector<Term_ const*> out;
    s.get_congruence_reason(v.a, v.b, out);
    EXPECT_EQ(std::vector<Term_ const*>{make_interface_equality(&v.tm, v.a, v.b)}, out);

    // One term asserted different from itself, and two numerals asserted equal.
    struct Row {
        Term_ const* l;
        Term_ const* r;
        bool value;
        bool first_negated;
    };
    for (const Row& row : {Row{v.a, v.a, false, true}, Row{v.num(1), v.num(2), true, false}}) {
        Solver t(&v.tm);
        t.tell_atom(row.l);
        t.tell_atom(row.r);
        t.push_constraint(row.l, row.r, row.value);
        ASSERT_FALSE(t.check());
        bool first_negated = !row.first_negated;
        out.clear();
        t.get_conflict(out, first_negated);
        EXPECT_EQ(row.first_negated, first_negated);
        EXPECT_EQ(std::vector<Term_ const*>{make_interface_equality(&v.tm, row.l, row.r)}, out);
    }
}

// Keeps the second root of every merge.
struct KeepSecond : euf::EqRootSelector {
    int calls = 0;
    void operator()(EqNode*& a, EqNode*& b) override {
        ++calls;
        std::swap(a, b);
    }
};

TEST_F(EufSolverTest, RootSelection) {
    // The larger class keeps its root, but a numeral always becomes the root.
    assert_lit(v.eq(v.x, v.y));
    assert_lit(v.eq(v.y, v.z));
    assert_lit(v.eq(v.num(3), v.z));
    EXPECT_EQ(v.num(3), s.get_representative(v.x));

    Solver t(&v.tm);
    KeepSecond keep;
    t.root_selector = &keep;
    for (Term_ const* at : {v.eq(v.x, v.y), v.eq(v.num(3), v.y)}) {
        t.tell_atom(at);
        t.push_constraint(at, true);
    }
    EXPECT_GT(keep.calls, 0);
    // The second root of the last merge was x's class root, not the numeral.
    EXPECT_NE(v.num(3), t.get_representative(v.x));
}

TEST_F(EufSolverTest, MergesImplyAtomsByLevel) {
    s.tell_atom(v.p(v.a));
    s.tell_atom(v.p(v.b));
    assert_lit(v.p(v.a));
    implied_atoms();
    s.tell_atom(v.eq(v.a, v.b));
    s.push_constraint(v.eq(v.a, v.b), true);
    std::size_t pos_after = s.undo_size();
    Term_ const* at;
    bool neg;
    std::size_t pos;
    std::vector<Term_ const*> seen;
    while (s.get_next_implied(&at, &neg, &pos)) {
        EXPECT_FALSE(neg);
        EXPECT_EQ(pos_after, pos);
        seen.push_back(at);
    }
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), v.p(v.b)));

    // Joining the class of `false` implies the atom false only at level 2.
    for (int level : {1, 2}) {
        Solver t(&v.tm);
        t.implication_level = level;
        for (Term_ const* atom : {v.p(v.c), v.p(v.d), v.eq(v.c, v.d)}) t.tell_atom(atom);
        t.push_constraint(v.p(v.c), false);
        t.push_constraint(v.eq(v.c, v.d), true);
        bool found = false;
        while (t.get_next_implied(&at, &neg, nullptr)) {
            if (at == v.p(v.d)) found = neg;
        }
        EXPECT_EQ(level == 2, found) << level;
    }
}

// Each row builds a conflict; the reasons must name the atom asserted false first and the rest
// in any order, and be contradictory on their own.
TEST_F(EufSolverTest, ConflictsAndTheirReasons) {
    Term_ const* pb = v.konst("pb", v.tm.get_bool_type());
    struct Row {
        const char* name;
        std::vector<Lit> lits;
        Term_ const* first;  // null: no atom asserted false leads
        std::multiset<Term_ const*> rest;
    };
    std::vector<Row> rows = {
        {"distinct numerals",
         {{v.eq(v.x, v.num(1)), true}, {v.eq(v.y, v.num(2)), true}, {v.eq(v.x, v.y), true}},
         nullptr,
         {v.eq(v.x, v.num(1)), v.eq(v.y, v.num(2)), v.eq(v.x, v.y)}},
        {"violated <=",
         {{v.eq(v.x, v.num(3)), true}, {v.eq(v.y, v.num(5)), true}, {v.leq(v.x, v.y), false}},
         v.leq(v.x, v.y),
         {v.eq(v.x, v.num(3)), v.eq(v.y, v.num(5))}},
        {"predicate both ways", {{pb, true}, {pb, false}}, pb, {pb}},
        {"disequality",
         {{v.eq(v.a, v.c), false}, {v.eq(v.a, v.b), true}, {v.eq(v.b, v.c), true}},
         v.eq(v.a, v.c),
         {v.eq(v.a, v.b), v.eq(v.b, v.c)}},
        {"true meets false",
         {{v.p(v.a), true}, {v.p(v.b), false}, {v.eq(v.a, v.b), true}},
         v.p(v.b),
         {v.p(v.a), v.eq(v.a, v.b)}},
    };
    for (bool proofs : {false, true}) {
        for (const Row& r : rows) {
            Solver t(&v.tm);
            t.proofs_enabled = proofs;
            for (const Lit& l : r.lits) t.tell_atom(l.first);
            for (const Lit& l : r.lits) t.push_constraint(l.first, l.second);
            ASSERT_FALSE(t.check()) << r.name;
            std::vector<Term_ const*> out;
            bool first_negated = false;
            euf::EqProof* proof = t.get_conflict(out, first_negated);
            EXPECT_EQ(proofs, proof != nullptr) << r.name;
            proof::release(proof);
            ASSERT_FALSE(out.empty()) << r.name;
            std::vector<Lit> reasons;
            std::size_t rest_from = 0;
            if (r.first) {
                EXPECT_TRUE(first_negated) << r.name;
                EXPECT_EQ(r.first, out[0]) << r.name;
                rest_from = 1;
            } else {
                EXPECT_FALSE(first_negated) << r.name;
            }
            EXPECT_EQ(r.rest, std::multiset<Term_ const*>(out.begin() + rest_from, out.end()))
                << r.name;
            for (std::size_t i = 0; i < out.size(); ++i) {
                reasons.emplace_back(out[i], !(i == 0 && first_negated));
            }
            euftest::NaiveClosure oracle(v.tm);
            EXPECT_FALSE(oracle.consistent(reasons)) << r.name;
        }
    }

    // (<= x y) asserted false holds between 5 and 3 and leaves x != y behind.
    assert_lit(v.eq(v.x, v.num(5)));
    assert_lit(v.eq(v.y, v.num(3)));
    assert_lit(v.leq(v.x, v.y), false);
    EXPECT_TRUE(s.check());
    EXPECT_TRUE(s.unmergeable_terms(v.x, v.y));
}

TEST_F(EufSolverTest, ExplanationsAndProofShapes) {
    s.proofs_enabled = true;
    assert_lit(v.eq(v.a, v.b));
    s.tell_atom(v.p(v.f(v.a)));
    s.tell_atom(v.p(v.f(v.b)));
    std::vector<Term_ const*> out;
    euf::EqProof* pr = s.get_congruence_reason(v.f(v.a), v.f(v.b), out);
    EXPECT_EQ(std::vector<Term_ const*>{v.eq(v.a, v.b)}, out);
    auto* congr = dynamic_cast<euf::EqCongr*>(pr);
    ASSERT_NE(nullptr, congr);
    ASSERT_EQ(1u, congr->get_args().size());
    auto* hyp = dynamic_cast<euf::EqHyp*>(congr->get_args()[0]);
    ASSERT_NE(nullptr, hyp);
    EXPECT_EQ(v.eq(v.a, v.b), hyp->get_atom());
    proof::release(pr);

    assert_lit(v.eq(v.b, v.c));
    out.clear();
    pr = s.get_congruence_reason(v.a, v.c, out);
    EXPECT_EQ((std::set<Term_ const*>{v.eq(v.a, v.b), v.eq(v.b, v.c)}),
              std::set<Term_ const*>(out.begin(), out.end()));
    auto* trans = dynamic_cast<euf::EqTrans*>(pr);
    ASSERT_NE(nullptr, trans);
    ASSERT_EQ(2u, trans->get_steps().size());
    EXPECT_EQ(v.a, trans->get_left());
    EXPECT_EQ(v.c, trans->get_right());
    EXPECT_EQ(v.eq(v.a, v.b), dynamic_cast<euf::EqHyp*>(trans->get_steps()[0])->get_atom());
    EXPECT_EQ(v.eq(v.b, v.c), dynamic_cast<euf::EqHyp*>(trans->get_steps()[1])->get_atom());
    proof::release(pr);

    // Implied false through the values 3 and 5, even with a disequality record between them.
    assert_lit(v.eq(v.x, v.y), false);
    assert_lit(v.eq(v.x, v.num(3)));
    assert_lit(v.eq(v.y, v.num(5)));
    bool first_negated = true;
    pr = s.get_implied_reason(v.eq(v.x, v.y), true, out, first_negated);
    EXPECT_FALSE(first_negated);
    EXPECT_EQ((std::set<Term_ const*>{v.eq(v.x, v.num(3)), v.eq(v.y, v.num(5))}),
              std::set<Term_ const*>(out.begin(), out.end()));
    auto* numneq = dynamic_cast<euf::EqNumericNeq*>(pr);
    ASSERT_NE(nullptr, numneq);
    EXPECT_EQ(v.num(3), numneq->get_left());
    EXPECT_EQ(v.num(5), numneq->get_right());
    proof::release(pr);

    // A predicate implied false: the reason is the predicate asserted false and the path.
    assert_lit(v.p(v.d), false);
    assert_lit(v.eq(v.d, v.e));
    s.tell_atom(v.p(v.e));
    // p(e) joined false by congruence at creation, so ask on the current state.
    pr = s.get_implied_reason(v.p(v.e), true, out, first_negated);
    EXPECT_TRUE(first_negated);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(v.p(v.d), out[0]);
    EXPECT_EQ(v.eq(v.d, v.e), out[1]);
    EXPECT_NE(nullptr, dynamic_cast<euf::EqNeq*>(pr));
    proof::release(pr);
    EXPECT_TRUE(s.check());

    // A proof rebuilt from the literals of a conflict.
    Term_ const* nab = v.tm.make_not(v.eq(v.a, v.c));
    pr = s.get_proof({v.eq(v.a, v.b), v.eq(v.b, v.c), nab});
    auto* neq = dynamic_cast<euf::EqNeq*>(pr);
    ASSERT_NE(nullptr, neq);
    EXPECT_EQ(v.eq(v.a, v.c), neq->get_atom());
    proof::release(pr);
    EXPECT_THROW(s.get_proof({v.eq(v.a, v.b)}), Solver::error);
    EXPECT_EQ(0u, s.get_level());
}

TEST(EufProof, AccessorsCountsAndDeepRelease) {
    euftest::Vocabulary v;
    Solver s(&v.tm);
    euf::EqHyp* h = s.make_hyp_proof(v.eq(v.a, v.b));
    EXPECT_EQ(v.a, h->get_left());
    EXPECT_EQ(v.b, h->get_right());
    euf::EqHyp* hp = s.make_hyp_proof(v.p(v.a));
    EXPECT_EQ(v.p(v.a), hp->get_left());
    EXPECT_EQ(v.tm.make_true(), hp->get_right());

    euf::EqNeq neq(v.eq(v.x, v.y), euf::share(h), nullptr);
    EXPECT_EQ(v.x, neq.get_left());
    EXPECT_EQ(v.y, neq.get_right());
    auto* neqp = new euf::EqNeq(v.p(v.a), euf::share(hp), v.tm.make_true());
    EXPECT_EQ(v.p(v.a), neqp->get_left());
    EXPECT_EQ(v.tm.make_true(), neqp->get_right());
    proof::release(neqp);

    // A step shared with another proof survives the chain's release.
    auto* t = new euf::EqTrans(v.a, v.c);
    t->append(euf::share(h));
    t->append(euf::share(hp));
    EXPECT_EQ(3, h->refs());  // h, neq, t
    proof::release(t);
    EXPECT_EQ(2, h->refs());
    EXPECT_EQ(1, hp->refs());
    proof::release(hp);
    proof::release(h);

    Term_ const* l1 = v.p(v.a);
    Term_ const* l2 = v.p(v.b);
    Term_ const* l3 = v.p(v.c);
    euf::EqConflict c1(&s, {l1, l2, l3});
    EXPECT_EQ((std::vector<Term_ const*>{l3, l2, l1}), c1.get_literals());
    euf::EqConflict c2(&s, v.p(v.d), {l1, l2, l3});
    EXPECT_EQ((std::vector<Term_ const*>{l1, l2, l3, v.tm.make_not(v.p(v.d))}), c2.get_literals());

    // A million nested nodes are released without recursion.
    euf::EqProof* deep = new euf::EqHyp(v.a, v.b, v.eq(v.a, v.b));
    for (int i = 0; i < 1000000; ++i) {
        auto* n = new euf::EqTrans(v.a, v.b);
        n->append(deep);
        deep = n;
    }
    proof::release(deep);
}

// Labels, roots, sizes, use counts and cong links of every node reachable from some terms.
std::map<const EqNode*, std::vector<long>> snapshot(Solver& s,
                                                    const std::vector<Term_ const*>& terms) {
    std::map<const EqNode*, std::vector<long>> out;
    std::vector<const EqNode*> todo;
    for (Term_ const* t : terms) todo.push_back(s.node_of_term(t, false));
    while (!todo.empty()) {
        const EqNode* n = todo.back();
        todo.pop_back();
        if (!n || n == &EqNode::nil_node || out.count(n)) continue;
        out[n] = {n->get_label(),
                  n->get_root()->get_id(),
                  n->get_next()->get_id(),
                  n->get_root()->get_size(),
                  n->get_root()->get_num_uses(),
                  n->get_cong()->get_id()};
        todo.push_back(n->get_left());
        todo.push_back(n->get_right());
    }
    return out;
}

TEST_F(EufSolverTest, UndoMergeRedoIsExact) {
    std::vector<Term_ const*> atoms = {v.eq(v.a, v.b),     v.eq(v.c, v.d),     v.eq(v.b, v.d),
                                       v.p(v.g(v.a, v.c)), v.p(v.g(v.b, v.d)), v.eq(v.f(v.a), v.e),
                                       v.p(v.f(v.d))};
    for (Term_ const* at : atoms) s.tell_atom(at);
    auto before = snapshot(s, atoms);
    std::size_t size = s.undo_size();
    s.push_checkpoint();
    for (std::size_t i = 0; i < 3; ++i) s.push_constraint(atoms[i], true);
    s.push_constraint(atoms[5], true);
    auto merged = snapshot(s, atoms);
    EXPECT_NE(before, merged);
    EXPECT_EQ(s.get_representative(v.p(v.g(v.a, v.c))), s.get_representative(v.p(v.g(v.b, v.d))));
    EXPECT_EQ(s.get_representative(v.f(v.d)), s.get_representative(v.e));
    s.backtrack(1);
    EXPECT_EQ(size, s.undo_size());
    EXPECT_EQ(before, snapshot(s, atoms));
    s.push_checkpoint();
    for (std::size_t i = 0; i < 3; ++i) s.push_constraint(atoms[i], true);
    s.push_constraint(atoms[5], true);
    EXPECT_EQ(merged, snapshot(s, atoms));
    std::uint64_t undone = s.get_stats().merges_undone;
    s.reset();
    EXPECT_GT(s.get_stats().merges_undone, undone);
    EXPECT_EQ(s.get_stats().nodes_created, s.get_stats().nodes_deleted);
    // `true` and `false` come back when needed.
    assert_lit(v.p(v.a));
    EXPECT_TRUE(s.check());
}

// An engine that keeps no record of its base level still closes its checkpoints exactly, and
// facts asserted at the base between two checkpoints survive the second backtrack.
TEST_F(EufSolverTest, UnrecordedBaseLevelKeepsItsFactsAcrossCheckpoints) {
    s.record_base_level = false;
    const std::size_t size = s.undo_size();
    assert_lit(v.eq(v.a, v.b));
    EXPECT_EQ(size, s.undo_size());
    for (int round = 0; round < 2; ++round) {
        s.push_checkpoint();
        assert_lit(v.eq(v.b, v.c));
        assert_lit(v.eq(v.a, v.c), false);
        EXPECT_FALSE(s.check());
        s.backtrack(1);
        EXPECT_EQ(0u, s.get_level());
        EXPECT_TRUE(s.check());
        EXPECT_NE(s.get_representative(v.a), s.get_representative(v.c));
        // An equality merged without a node of its own still makes congruences and conflicts.
        s.tell_atom(v.p(v.f(v.d)));
        s.tell_atom(v.p(v.f(v.e)));
        s.assert_equal(v.d, v.e, v.eq(v.d, v.e));
        EXPECT_FALSE(s.has_node(v.eq(v.d, v.e)));
        EXPECT_EQ(s.get_representative(v.f(v.d)), s.get_representative(v.f(v.e)));
    }
    EXPECT_EQ(s.get_representative(v.a), s.get_representative(v.b));
    s.tell_atom(v.eq(v.a, v.e));
    s.push_constraint(v.eq(v.a, v.e), false);
    s.assert_equal(v.b, v.d, v.eq(v.b, v.d));
    EXPECT_FALSE(s.check());
}

TEST_F(EufSolverTest, ToldAtomsComeBackAfterBacktracking) {
    Term_ const* pa = v.p(v.a);
    s.keep_told_atoms = true;
    s.push_checkpoint();
    s.push_checkpoint();
    s.tell_atom(pa);
    std::uint64_t retold = s.get_stats().atoms_retold;
    s.backtrack(1);
    EXPECT_EQ(1u, s.get_level());
    EXPECT_TRUE(s.has_node(pa));
    EXPECT_EQ(retold + 1, s.get_stats().atoms_retold);
    s.backtrack(1);

    // With a limit, atoms of closed levels wait until the level reaches them or the limit;
    // lowering the limit drops them.
    for (std::size_t lowered : {0u, 2u}) {
        Solver t(&v.tm);
        t.keep_told_atoms = true;
        t.set_backtrack_keep_told_checkpoint_limit(3);
        for (int i = 0; i < 5; ++i) t.push_checkpoint();
        t.tell_atom(pa);
        t.backtrack(4);
        EXPECT_EQ(1u, t.get_level());
        EXPECT_FALSE(t.has_node(pa));
        if (lowered) t.set_backtrack_keep_told_checkpoint_limit(lowered);
        t.push_checkpoint();
        EXPECT_FALSE(t.has_node(pa));
        t.push_checkpoint();
        EXPECT_EQ(!lowered, t.has_node(pa)) << lowered;
    }
}

TEST_F(EufSolverTest, RetractAtomAndConsistency) {
    Term_ const* pa = v.p(v.a);
    Term_ const* pb = v.p(v.b);
    s.tell_atom(pa);
    s.push_checkpoint();
    s.tell_atom(pb);
    s.retract_atom(pa);
    EXPECT_EQ(0u, s.get_level());
    EXPECT_FALSE(s.has_node(pa));
    EXPECT_FALSE(s.has_node(pb));

    for (int i = 0; i < 3; ++i) s.push_checkpoint();
    assert_lit(pa, true);
    assert_lit(pa, false);
    EXPECT_FALSE(s.check());
    s.retract_atom(pa);
    EXPECT_FALSE(s.check());
    s.backtrack(1);
    EXPECT_TRUE(s.check());
}

// An atom whose tell a backtrack undid waits to be told again; retracted then, it is dropped
// from the list and nothing else is undone (the log holds no tell of it to cut back to).
TEST_F(EufSolverTest, RetractingAWaitingAtomDropsIt) {
    Term_ const* pa = v.p(v.a);
    Term_ const* pb = v.p(v.b);
    s.keep_told_atoms = true;
    s.set_backtrack_keep_told_checkpoint_limit(2);
    s.tell_atom(pb);
    s.push_checkpoint();
    s.tell_atom(pa);
    s.backtrack(1);
    ASSERT_FALSE(s.has_node(pa));
    const std::size_t size = s.undo_size();
    s.retract_atom(pa);
    EXPECT_EQ(size, s.undo_size());
    EXPECT_TRUE(s.has_node(pb));
    // The level it waited for comes back without it.
    s.set_backtrack_keep_told_checkpoint_limit(1);
    s.push_checkpoint();
    EXPECT_FALSE(s.has_node(pa));
    // Told again and retracted at once, it does not come back either.
    s.push_checkpoint();
    s.tell_atom(pa);
    s.backtrack(1);
    s.retract_atom(pa);
    s.backtrack(1);
    s.push_checkpoint();
    s.push_checkpoint();
    EXPECT_FALSE(s.has_node(pa));
    EXPECT_TRUE(s.has_node(pb));
}

TEST(EufUndoStack, ChunksAreKeptForReuse) {
    Solver::UndoStack st;
    const std::size_t n = Solver::UndoStack::chunk_cells;
    for (std::size_t i = 0; i < n; ++i) st.push(Solver::UndoCell{0, i, 0, 0, 0});
    EXPECT_EQ(1u, st.num_chunks());
    st.push(Solver::UndoCell{0, n, 0, 0, 0});
    EXPECT_EQ(2u, st.num_chunks());
    EXPECT_EQ(n, st.top().a);
    st.pop();
    st.pop();
    EXPECT_EQ(n - 2, st.top().a);
    for (std::size_t i = n - 1; i < n + 5; ++i) st.push(Solver::UndoCell{0, i, 0, 0, 0});
    EXPECT_EQ(2u, st.num_chunks());
    for (std::size_t i = 0; i < st.size(); ++i) ASSERT_EQ(i, st.at(i).a);
}

TEST_F(EufSolverTest, ClassQueries) {
    assert_lit(v.eq(v.a, v.b));
    assert_lit(v.eq(v.b, v.c));
    std::vector<Term_ const*> cls;
    s.get_congruence_class(v.b, cls);
    ASSERT_EQ(3u, cls.size());
    EXPECT_EQ(s.get_representative(v.a), cls[0]);
    EXPECT_EQ((std::set<Term_ const*>{v.a, v.b, v.c}),
              std::set<Term_ const*>(cls.begin(), cls.end()));
    std::vector<Term_ const*> walked;
    for (auto it = s.congruence_class_begin(v.c); it != s.congruence_class_end(v.c); ++it) {
        walked.push_back(*it);
    }
    EXPECT_EQ(cls, walked);
    EXPECT_EQ(nullptr, s.get_representative(v.e));
    s.get_congruence_class(v.e, cls);
    EXPECT_TRUE(cls.empty());
    EXPECT_EQ(s.congruence_class_end(v.e), s.congruence_class_begin(v.e));

    std::vector<Term_ const*> reps;
    s.get_all_representatives(&reps);
    EXPECT_TRUE(std::is_sorted(reps.begin(), reps.end(), term_lt));
    EXPECT_EQ(1, std::count(reps.begin(), reps.end(), s.get_representative(v.a)));
    EXPECT_TRUE(s.is_up(v.p(v.a)));
    EXPECT_FALSE(s.is_up(v.eq(v.a, v.b)));

    ::testing::internal::CaptureStdout();
    s.debug_dump();
    const std::string dump = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, dump.find("BEGIN EUF DUMP\nUNDO STACK\nSYMBOL["));
    EXPECT_NE(std::string::npos, dump.find("\nCONGRUENCE CLASSES:\n--- "));
    EXPECT_NE(std::string::npos, dump.find("MERGE: "));
    EXPECT_EQ(dump.size() - 13, dump.rfind("END EUF DUMP\n"));
}

TEST_F(EufSolverTest, CollectDisequalitiesReadsTheClassRoot) {
    assert_lit(v.eq(v.d, v.e));
    assert_lit(v.eq(v.c, v.d), false);
    assert_lit(v.eq(v.a, v.d));  // a's own node never had a ring
    std::vector<Term_ const*> out;
    EXPECT_FALSE(s.collect_disequalities(v.a, v.c, out));  // no conflict recorded
    assert_lit(v.eq(v.a, v.c));
    ASSERT_FALSE(s.check());
    EXPECT_TRUE(s.collect_disequalities(v.a, v.c, out));
    // The failed merge still happened, so both records of the pair are in the ring.
    EXPECT_EQ(std::set<Term_ const*>{v.eq(v.c, v.d)},
              std::set<Term_ const*>(out.begin(), out.end()));
}

// Explaining an implied literal at its reason position must not lose what was asserted after
// that position, at any level: the next check still sees every fact.
TEST_F(EufSolverTest, PositionedExplanationKeepsLaterFacts) {
    s.keep_told_atoms = true;
    for (Term_ const* at : {v.p(v.a), v.p(v.b), v.eq(v.a, v.b)}) s.tell_atom(at);
    s.push_constraint(v.p(v.a), true);
    s.push_checkpoint();
    s.push_constraint(v.eq(v.a, v.b), true);
    Term_ const* at;
    bool neg;
    std::size_t pos = 0;
    bool found = false;
    while (s.get_next_implied(&at, &neg, &pos)) found |= at == v.p(v.b);
    ASSERT_TRUE(found);
    s.push_checkpoint();
    assert_lit(v.eq(v.c, v.d));
    assert_lit(v.eq(v.d, v.e));
    assert_lit(v.q(v.c), false);
    s.tell_atom(v.q(v.e));
    std::size_t size = s.undo_size();

    std::vector<Term_ const*> out;
    bool first_negated = true;
    s.get_implied_reason(v.p(v.b), pos, false, out, first_negated);
    EXPECT_FALSE(first_negated);
    EXPECT_EQ((std::set<Term_ const*>{v.p(v.a), v.eq(v.a, v.b)}),
              std::set<Term_ const*>(out.begin(), out.end()));
    EXPECT_EQ(2u, s.get_level());
    EXPECT_EQ(size, s.undo_size());
    EXPECT_EQ(s.get_representative(v.c), s.get_representative(v.e));
    s.push_constraint(v.q(v.e), true);
    ASSERT_FALSE(s.check());
    out.clear();
    s.get_conflict(out, first_negated);
    EXPECT_EQ(v.q(v.c), out[0]);

    // Closing a level right after an explanation drops only that level.
    s.get_implied_reason(v.p(v.b), pos, false, out, first_negated);
    s.backtrack(1);
    EXPECT_EQ(1u, s.get_level());
    EXPECT_NE(s.get_representative(v.c), s.get_representative(v.e));
    EXPECT_EQ(s.get_representative(v.a), s.get_representative(v.b));
    EXPECT_TRUE(s.has_node(v.q(v.e)));  // told again
    EXPECT_TRUE(s.check());
}

// Boolean arguments meet through `true` and `false`; an argument asserted false is a negated
// literal of every explanation that passes through `false`.
TEST_F(EufSolverTest, BooleanArgumentsExplainThroughTheirValues) {
    TermManager& tm = v.tm;
    tm.set_forbid_bool_args(false);
    Type const* B = tm.get_bool_type();
    Symbol const* hs = tm.make_symbol("h", tm.get_function_type({B}, v.U));
    Term_ const* k1 = tm.make_constant(tm.make_symbol("k1", B));
    Term_ const* k2 = tm.make_constant(tm.make_symbol("k2", B));
    Term_ const* h1 = tm.make_uninterpreted_function(hs, {k1});
    Term_ const* h2 = tm.make_uninterpreted_function(hs, {k2});
    Term_ const* hf = tm.make_uninterpreted_function(hs, {tm.make_false()});
    Term_ const* e12 = v.eq(h1, h2);
    const std::set<Term_ const*> negated{tm.make_not(k1), tm.make_not(k2)};
    for (bool proofs : {false, true}) {
        s.proofs_enabled = proofs;
        s.tell_atom(e12);
        s.tell_atom(v.eq(h1, hf));
        s.push_checkpoint();
        assert_lit(k1, false);
        EXPECT_EQ(s.get_representative(h1), s.get_representative(hf));
        assert_lit(k2, false);
        ASSERT_TRUE(s.check());
        // The equality is implied by the two negated arguments.
        std::vector<Term_ const*> out;
        bool first_negated = true;
        euf::EqProof* pr = s.get_implied_reason(e12, false, out, first_negated);
        EXPECT_FALSE(first_negated);
        EXPECT_EQ(negated, std::set<Term_ const*>(out.begin(), out.end()));
        EXPECT_EQ(proofs, pr != nullptr);
        proof::release(pr);
        // Asserting it false conflicts with them; the same with a true and a false argument
        // asserted unequal is consistent.
        s.push_checkpoint();
        s.push_constraint(e12, false);
        ASSERT_FALSE(s.check());
        out.clear();
        proof::release(s.get_conflict(out, first_negated));
        ASSERT_EQ(3u, out.size());
        EXPECT_TRUE(first_negated);
        EXPECT_EQ(e12, out[0]);
        EXPECT_EQ(negated, std::set<Term_ const*>(out.begin() + 1, out.end()));
        s.backtrack(2);
        s.push_checkpoint();
        assert_lit(k1, true);
        assert_lit(k2, false);
        s.push_constraint(e12, false);
        EXPECT_TRUE(s.check());
        EXPECT_NE(s.get_representative(h1), s.get_representative(h2));
        s.backtrack(1);
    }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Node creation, merging, explanation and proof release all follow the nesting depth of terms;
// none of them may use the call stack for it.
TEST(EufDeep, DeepTermsNeedNoRecursion) {
    euftest::Vocabulary v;
    Solver s(&v.tm);
    s.proofs_enabled = true;
    Term_ const* ta = v.a;
    Term_ const* tb = v.b;
    for (int i = 0; i < 200000; ++i) {
        ta = v.f(ta);
        tb = v.f(tb);
    }
    s.tell_atom(v.eq(ta, tb));
    s.tell_atom(v.eq(v.a, v.b));
    s.push_constraint(v.eq(v.a, v.b), true);
    EXPECT_EQ(s.get_representative(ta), s.get_representative(tb));
    std::vector<Term_ const*> out;
    euf::EqProof* p = s.get_congruence_reason(ta, tb, out);
    EXPECT_EQ(std::vector<Term_ const*>{v.eq(v.a, v.b)}, out);
    EXPECT_NE(nullptr, dynamic_cast<euf::EqCongr*>(p));
    proof::release(p);
    s.push_constraint(v.eq(ta, tb), false);
    EXPECT_FALSE(s.check());
    s.reset();
}

}  // namespace
}  // namespace tarn
