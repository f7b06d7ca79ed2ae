// The propositional interpolator on small hand-built refutations (each checked to derive the
// empty clause), and the theory manager's routing of lemma interpolants.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>

#include "interpolation/eqitpmap.h"
#include "interpolation/interpolator.h"
#include "interpolation/itpcheck.h"
#include "interpolation/itpfixture.h"
#include "interpolation/tclassifier.h"
#include "sat/dpllproof.h"
#include "theories/euf/cardinalitychecker.h"
#include "theory/theoryeqpropagator.h"
#include "theory/theorymanager.h"

namespace tarn {
namespace {

using dpll::proof::AssumptionHyp;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;
using dpll::proof::TheoryProof;
using itp::Interpolator;

// A solver whose lemma interpolants and splits the test sets.
struct StubSolver : TheorySolver {
    explicit StubSolver(TermManager* m) : TheorySolver(m) {}
    const char* get_name() const override { return "stub"; }
    Term_ const* answer = nullptr;
    std::function<void(itp::TheoryAtomClassifier*)> inspect = [](itp::TheoryAtomClassifier*) {};
    std::pair<proof::Proof*, proof::Proof*> parts{nullptr, nullptr};
    std::vector<TheoryLit> lemma;
    LemmaInfo info;
    bool has_lemmas() override { return !lemma.empty(); }
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override {
        out = std::move(lemma);
        lemma.clear();
        return info;
    }
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof*) override {
        inspect(c);
        return answer;
    }
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier*,
                                                              proof::Proof*,
                                                              itp::EqItpMap&) override {
        return parts;
    }
};

struct Leaf : proof::Proof {};

struct InterpolatorTest : itptest::ItpFixture {
    TheoryManager mgr{&cfg.theory, &tm, &engine};
    StubSolver* stub = new StubSolver(&tm);
    std::vector<proof::Proof*> roots;
    Term_ const* F = tm.make_false();

    InterpolatorTest() {
        mgr.install_tsolver(TheoryManager::LA, stub);
        mgr.set_classifier(&cls);
    }
    ~InterpolatorTest() override {
        for (proof::Proof* p : roots) proof::release(p);
    }
    // Clause in the groups listed.
    dpll::Clause* in(std::vector<int> groups, const std::vector<dpll::Lit>& lits) {
        dpll::Clause* c = clause(lits);
        for (int g : groups) {
            cls.add_clause(c, g);
            for (dpll::Lit l : lits) cls.add_atom(dpll::var(l), g);
        }
        return c;
    }
    ClauseHyp* hyp(dpll::Clause* c) {
        c->retain();
        return new ClauseHyp(c);
    }
    AssumptionHyp* assumption(dpll::Lit l) {
        dpll::Clause* c = clause({l});
        c->retain();
        return new AssumptionHyp(c);
    }
    BooleanResolutionChain* chain(proof::Proof* start,
                                  std::vector<std::pair<dpll::Lit, proof::Proof*>> steps) {
        auto* ch = new BooleanResolutionChain(start);
        for (auto& s : steps) ch->add_to_chain(s.first, s.second);
        return ch;
    }
    // Keeps the refutation for release and checks that it derives the empty clause.
    proof::Proof* refutation(proof::Proof* root) {
        roots.push_back(root);
        std::vector<dpll::Lit> derived;
        EXPECT_TRUE(dpll::proof::derive_clause(root, derived));
        EXPECT_TRUE(derived.empty());
        return root;
    }
    Term_ const* run(proof::Proof* root, int algorithm) {
        Interpolator itp(&engine, &mgr, &cls);
        return itp.get_interpolant(root, static_cast<Interpolator::Algorithm>(algorithm));
    }
    std::string error_of(proof::Proof* root, int algorithm) {
        try {
            run(root, algorithm);
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }
    Term_ const* OR(Term_ const* a, Term_ const* b) { return tm.make_or(a, b); }
    Term_ const* AND(Term_ const* a, Term_ const* b) { return tm.make_and(a, b); }
    Term_ const* NOT(Term_ const* a) { return tm.make_not(a); }
};

// A = {b0, ~b0 | b1}, B = {~b1}: b0 is A-local, b1 shared.
TEST_F(InterpolatorTest, TheThreeSystemsCombineAsSpecified) {
    cls.new_group_index();
    cls.new_group_index();
    dpll::Clause* a1 = in({0}, {lit(b[0])});
    dpll::Clause* a2 = in({0}, {lit(b[0], true), lit(b[1])});
    dpll::Clause* b1 = in({1}, {lit(b[1], true)});
    proof::Proof* root =
        refutation(chain(hyp(a2), {{lit(b[0]), hyp(a1)}, {lit(b[1], true), hyp(b1)}}));
    cls.set_A_groups({0});
    Term_ const* x = b[1];
    Term_ const* expected[3] = {
        AND(OR(x, F), NOT(F)),                     // b1 coloured B
        AND(OR(x, OR(F, F)), OR(NOT(x), NOT(F))),  // b1 coloured AB, x its complement
        OR(OR(F, F), NOT(NOT(x))),                 // b1 coloured A
    };
    itptest::Evaluator eval(tm, b);
    for (int alg = 0; alg < 3; ++alg) {
        Term_ const* itp = run(root, alg);
        EXPECT_EQ(itp, expected[alg]) << alg << ": " << itp->to_str();
        EXPECT_EQ(
            itptest::check_interpolant(tm, eval, {b[0], OR(NOT(b[0]), b[1])}, {NOT(b[1])}, itp),
            "");
    }
    // The other side as A: the negated interpolants' systems, same checks.
    cls.set_A_groups({1});
    for (int alg = 0; alg < 3; ++alg) {
        EXPECT_EQ(itptest::check_interpolant(tm, eval, {NOT(b[1])}, {b[0], OR(NOT(b[0]), b[1])},
                                             run(root, alg)),
                  "");
    }
    // A chain without steps takes its start's interpolant; A empty and A everything.
    BooleanResolutionChain* lone = chain(hyp(a1), {});
    roots.push_back(lone);
    cls.set_A_groups({0});
    EXPECT_EQ(run(lone, 0), F);
    cls.set_A_groups({});
    EXPECT_EQ(itptest::check_interpolant(tm, eval, {}, {b[0], OR(NOT(b[0]), b[1]), NOT(b[1])},
                                         run(root, 2)),
              "");
}

TEST_F(InterpolatorTest, AssumptionsAndBacktrackPoints) {
    cls.new_group_index();
    cls.new_group_index();
    const int bt = engine.new_var();  // a backtrack-point variable: no atom term
    cls.add_btpoint_atom(bt);
    // A = {b0 | ~bt}, B = {~b0 | ~bt}, assumption bt.
    dpll::Clause* a = in({0}, {lit(b[0]), dpll::mk_lit(bt, true)});
    dpll::Clause* bb = in({1}, {lit(b[0], true), dpll::mk_lit(bt, true)});
    cls.groups[0].atoms.erase(bt);
    cls.groups[1].atoms.erase(bt);
    proof::Proof* root =
        refutation(chain(assumption(dpll::mk_lit(bt)),
                         {{dpll::mk_lit(bt, true), chain(hyp(a), {{lit(b[0], true), hyp(bb)}})}}));
    cls.set_A_groups({0});
    // The assumption gives false, the point's pivot a disjunction; bt is projected away.
    EXPECT_EQ(run(root, 0), OR(F, AND(b[0], NOT(F))));
    EXPECT_EQ(run(root, 1), OR(F, AND(OR(b[0], F), OR(NOT(b[0]), NOT(F)))));

    // An assumption on a shared atom: B clause, error, A clause.
    const dpll::Lit s = lit(b[2]);
    cls.add_atom(dpll::var(s), 0);
    cls.add_atom(dpll::var(s), 1);
    dpll::Clause* ns = in({1}, {lit(b[2], true)});
    proof::Proof* r2 = refutation(chain(assumption(s), {{lit(b[2], true), hyp(ns)}}));
    cls.set_A_groups({0});
    EXPECT_EQ(run(r2, 0), AND(NOT(F), NOT(F)));
    EXPECT_EQ(error_of(r2, 1), "Assumption literal shared by A and B");
    EXPECT_EQ(run(r2, 2), OR(F, NOT(NOT(b[2]))));
}

TEST_F(InterpolatorTest, Errors) {
    cls.new_group_index();
    cls.new_group_index();
    dpll::Clause* a = in({0}, {lit(b[0])});
    dpll::Clause* nb = in({1}, {lit(b[0], true)});
    dpll::Clause* stray = clause({lit(b[0], true)});
    const int bare = engine.new_var();  // no atom term, no backtrack point
    dpll::Clause* a_bare = in({0, 1}, {lit(b[0]), dpll::mk_lit(bare)});
    dpll::Clause* b_bare = in({1}, {dpll::mk_lit(bare, true)});
    const int loose = var(b[3]);  // in no group
    dpll::Clause* a_loose = clause({lit(b[3])});
    dpll::Clause* b_loose = clause({lit(b[3], true)});
    (void)loose;
    cls.set_A_groups({0});
    struct Row {
        proof::Proof* root;
        int algorithm;
        const char* message;
    } rows[] = {
        {refutation(chain(hyp(a), {{lit(b[0], true), hyp(stray)}})), 0,
         "Hypothesis belongs neither to A nor to B"},
        {refutation(chain(hyp(a), {{lit(b[0], true), hyp(nb)}})), 7, "Unclassified pivot variable"},
        {refutation(chain(hyp(a_bare),
                          {{dpll::mk_lit(bare, true), hyp(b_bare)}, {lit(b[0], true), hyp(nb)}})),
         0, "Invalid proxy for global atom"},
        {refutation(chain(hyp(a_loose), {{lit(b[3], true), hyp(b_loose)}})), 0,
         "can't build ie-local interpolant"},
    };
    for (const Row& r : rows) EXPECT_EQ(error_of(r.root, r.algorithm), r.message) << r.message;
    // Proofs of no known kind, or missing.
    auto* odd = new BooleanResolutionChain(new Leaf);
    roots.push_back(odd);
    EXPECT_EQ(error_of(odd, 0), "Unexpected proof node");
    auto* hole = new BooleanResolutionChain(nullptr);
    roots.push_back(hole);
    EXPECT_EQ(error_of(hole, 0), "Unexpected proof node");
}

TEST_F(InterpolatorTest, TheoryLemmasAskTheOwningSolver) {
    cls.new_group_index();
    cls.new_group_index();
    // A = {p(a)}, B = {~q(b)}; the lemma ~p(a) | q(b) of the stub solver.
    Term_ const* pa = v.p(v.a);
    Term_ const* qb = v.q(v.b);
    dpll::Clause* a = in({0}, {lit(pa)});
    dpll::Clause* bb = in({1}, {lit(qb, true)});
    dpll::Clause* lemma = clause({lit(pa, true), lit(qb)});
    lemma->retain();
    auto* tl = new TheoryLemma(lemma, new TheoryProof(stub, new Leaf));
    proof::Proof* root = refutation(chain(tl, {{lit(pa), hyp(a)}, {lit(qb, true), hyp(bb)}}));
    cls.set_A_groups({0});
    stub->answer = b[5];
    bool seen = false;
    stub->inspect = [&](itp::TheoryAtomClassifier* c) {
        seen = true;
        EXPECT_EQ(c->classify_atom(pa), itp::TheoryAtomClassifier::A_LOCAL);
        EXPECT_EQ(c->classify_atom(qb), itp::TheoryAtomClassifier::B_LOCAL);
    };
    EXPECT_EQ(run(root, 0), AND(OR(b[5], F), NOT(F)));
    EXPECT_TRUE(seen);

    // Without a classifier on the manager, the request fails in the manager.
    mgr.set_classifier(nullptr);
    EXPECT_EQ(error_of(root, 0), "no AtomClassifier available");
    mgr.set_classifier(&cls);
}

TEST_F(InterpolatorTest, ManagerRoutesLemmaProofs) {
    cls.new_group_index();
    cls.set_A_groups({0});
    itp::TheoryAtomClassifier tc(&cls);
    auto error_of = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    };
    std::unique_ptr<TheoryProof> own(new TheoryProof(stub, new Leaf));
    stub->answer = b[4];
    EXPECT_EQ(mgr.get_theory_interpolant(&tc, own.get()), b[4]);
    std::unique_ptr<TheoryProof> comb(new TheoryProof(
        nullptr, new proof::TheoryCombinationChain(new TheoryProof(stub, new Leaf))));
    EXPECT_EQ(error_of([&] { mgr.get_theory_interpolant(&tc, comb.get()); }),
              "theory-combination interpolation not available yet");
    std::unique_ptr<TheoryProof> merge(
        new TheoryProof(nullptr, new CardinalityChecker::CardMergeProof));
    EXPECT_EQ(error_of([&] { mgr.get_theory_interpolant(&tc, merge.get()); }),
              "interpolation not supported for cardinality constraints");

    itp::EqItpMap map(&tm);
    Leaf* first = new Leaf;
    Leaf* second = new Leaf;
    stub->parts = {first, second};
    auto parts = mgr.split_mixed_proof(&tc, own.get(), map);
    ASSERT_TRUE(parts.first && parts.second);
    EXPECT_EQ(parts.first->get_solver(), stub);
    EXPECT_EQ(parts.first->get_proof(), first);
    EXPECT_EQ(parts.second->get_solver(), stub);
    EXPECT_EQ(parts.second->get_proof(), second);
    proof::release(parts.first);
    proof::release(parts.second);
    stub->parts = {new Leaf, nullptr};
    parts = mgr.split_mixed_proof(&tc, own.get(), map);
    EXPECT_TRUE(parts.first && !parts.second);
    proof::release(parts.first);
    stub->parts = {nullptr, new Leaf};
    EXPECT_EQ(error_of([&] { mgr.split_mixed_proof(&tc, own.get(), map); }),
              "split_mixed_proof: no first proof");
    EXPECT_EQ(error_of([&] { mgr.split_mixed_proof(&tc, merge.get(), map); }),
              "cardinality: proof splitting not supported");
    mgr.set_classifier(nullptr);
    EXPECT_EQ(error_of([&] { mgr.split_mixed_proof(&tc, own.get(), map); }),
              "no AtomClassifier available");
}

// New atoms of a lemma flagged for interpolation join the groups of its key term, else every
// group they fit; interface equalities join the groups both sides fit.
TEST_F(InterpolatorTest, AtomsMadeDuringSearchJoinGroups) {
    for (int g = 0; g < 3; ++g) cls.new_group_index();
    const int key = var(v.p(v.a));
    cls.add_atom(key, 0);
    cls.add_atom(key, 2);
    cls.add_atom(var(v.q(v.b)), 1);
    cls.add_atom(var(v.q(v.a)), 1);
    struct Row {
        Term_ const* atom;
        int flags;
        Term_ const* term;
        std::vector<int> groups;
    } rows[] = {
        {v.p(v.f(v.a)), TheorySolver::LEMMA_ITP_GROUPS, v.p(v.a), {0, 2}},
        {v.eq(v.a, v.b), TheorySolver::LEMMA_ITP_GROUPS, nullptr, {1}},
        {v.q(v.f(v.a)), TheorySolver::LEMMA_ITP_GROUPS, nullptr, {}},
        {v.eq(v.b, v.a), 0, nullptr, {}},
        {v.p(v.b), 0, nullptr, {}},
    };
    for (const Row& r : rows) {
        stub->lemma = {TheoryLit(r.atom, false)};
        stub->info.flags = r.flags;
        stub->info.term = r.term;
        ASSERT_TRUE(mgr.has_lemmas());
        std::vector<dpll::Lit> out;
        bool first, second;
        mgr.get_lemma(out, &first, &second);
        ASSERT_EQ(out.size(), 1u);
        std::vector<int> groups;
        for (int g = 0; g < 3; ++g) {
            if (cls.has_atom(dpll::var(out[0]), g)) groups.push_back(g);
        }
        EXPECT_EQ(groups, r.groups) << r.atom->to_str();
    }
    const int eq = var(v.eq(v.c, v.d));
    cls.add_atom(var(v.p(v.c)), 0);
    cls.add_atom(var(v.p(v.d)), 0);
    cls.add_atom(var(v.q(v.c)), 1);
    cls.add_atom(var(v.q(v.d)), 2);
    EXPECT_TRUE(mgr.tell_interface_equality_to_classifier(eq, v.eq(v.c, v.d)));
    EXPECT_TRUE(cls.has_atom(eq, 0));
    EXPECT_FALSE(cls.has_atom(eq, 1));
    EXPECT_FALSE(cls.has_atom(eq, 2));
    EXPECT_FALSE(mgr.tell_interface_equality_to_classifier(var(v.eq(v.e, v.a)), v.eq(v.e, v.a)));
}

// A value lemma c = e1 | c = e2 | c = e3 interpolates as the disjunction of its B equalities.
TEST_F(InterpolatorTest, CardinalityValueLemmaKeepsItsBPart) {
    auto* checker = dynamic_cast<CardinalityChecker*>(mgr.get_cardinality_checker());
    ASSERT_TRUE(checker);
    Type const* e = tm.get_enum_type("E", {"e1", "e2", "e3"});
    Term_ const* c = tm.make_constant(tm.make_symbol("ec", e));
    // In the lemma's order: the order the checker lists the sort's values in.
    std::vector<Term_ const*> values, eqs;
    ASSERT_TRUE(checker->create_numbers(e, 3, values));
    for (Term_ const* w : values) eqs.push_back(tm.make_equal(c, w));
    cls.new_group_index();
    cls.set_A_groups({0});
    std::unique_ptr<proof::Proof> value(new CardinalityChecker::CardValueProof(c));
    struct Row {
        std::vector<int> b_side;  // indexes of the equalities on B; the others on A
        Term_ const* expected;
    } rows[] = {{{}, F}, {{1}, eqs[1]}, {{0, 2}, OR(eqs[0], eqs[2])}, {{0, 1, 2}, tm.make_true()}};
    for (const Row& r : rows) {
        itp::TheoryAtomClassifier tc(&cls);
        for (int i = 0; i < 3; ++i) {
            const bool on_b = std::find(r.b_side.begin(), r.b_side.end(), i) != r.b_side.end();
            if (on_b) {
                tc.add_B_atom(eqs[i]);
            } else {
                tc.add_A_atom(eqs[i]);
            }
        }
        EXPECT_EQ(checker->get_theory_interpolant(&tc, value.get()), r.expected);
    }
}

}  // namespace
}  // namespace tarn
