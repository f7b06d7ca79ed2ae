// The propositional interpolator on small hand-built refutations (each checked to derive the
// empty clause), and the theory manager's routing of lemma interpolants.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "interpolation/eqitpmap.h"
#include "interpolation/interpolator.h"
#include "interpolation/itpcheck.h"
#include "interpolation/itpfixture.h"
#include "interpolation/tclassifier.h"
#include "rewriting/iesimplifier.h"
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
    // Per proof answers (else `answer`) and splits (else `parts`).
    std::map<proof::Proof*, Term_ const*> answers;
    std::function<std::pair<proof::Proof*, proof::Proof*>(proof::Proof*, itp::EqItpMap&)> splitter;
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override {
        inspect(c);
        auto it = answers.find(p);
        return it == answers.end() ? answer : it->second;
    }
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier*,
                                                              proof::Proof* p,
                                                              itp::EqItpMap& m) override {
        return splitter ? splitter(p, m) : parts;
    }
};

// Counts live instances, so tests see every reference given back.
struct Leaf : proof::Proof {
    static int live;
    Leaf() { ++live; }
    ~Leaf() override { --live; }
};
int Leaf::live = 0;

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

// Groups 0 {p(a)}, 1 {p(b)}, 2 {p(a), p(b), p(c)}: a = b is mixed (impure for groups 0 and
// 1, the atom of none) and, with A = {0}, B-pure; b = c is B-pure, a = c A-impure.
struct IeLocalItp : InterpolatorTest {
    Term_ const* ab = v.eq(v.a, v.b);
    TheoryProof* tp(Leaf* l) { return new TheoryProof(stub, l); }
    TheoryLemma* lemma(const std::vector<dpll::Lit>& lits, Leaf* l) {
        dpll::Clause* c = clause(lits);
        c->retain();
        return new TheoryLemma(c, tp(l));
    }
    IeLocalItp() {
        for (int g = 0; g < 3; ++g) cls.new_group_index();
        cls.add_atom(var(v.p(v.a)), 0);
        cls.add_atom(var(v.p(v.b)), 1);
        for (Term_ const* t : {v.p(v.a), v.p(v.b), v.p(v.c)}) cls.add_atom(var(t), 2);
        var(ab);
        stub->splitter = [](proof::Proof* p, itp::EqItpMap&) {
            p->retain();
            return std::make_pair(p, static_cast<proof::Proof*>(nullptr));
        };
    }
    Term_ const* run_ie(BooleanResolutionChain* ch) {
        Interpolator itp(&engine, &mgr, &cls);
        return itp.get_ie_local_interpolant(ch);
    }
    std::string text(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(IeLocalItp, CombinesByPurityOfPivots) {
    EXPECT_TRUE(cls.term_is_mixed(ab));
    Leaf* l1 = new Leaf;
    Leaf* l2 = new Leaf;
    // T1 holds not(a = b), T2 holds a = b.
    auto* ch =
        chain(lemma({lit(ab, true), lit(b[0])}, l1), {{lit(ab), lemma({lit(ab), lit(b[1])}, l2)}});
    roots.push_back(ch);
    stub->answers = {{l1, b[2]}, {l2, b[3]}};
    struct Row {
        std::vector<int> A;
        Term_ const* expected;
    } rows[] = {
        {{0}, AND(b[2], b[3])},    // B-pure only
        {{0, 2}, OR(b[2], b[3])},  // A-pure only
        {{2}, AND(b[2], b[3])},    // pure on both sides
    };
    for (const Row& r : rows) {
        cls.set_A_groups(r.A);
        EXPECT_EQ(run_ie(ch), r.expected);
    }
    // a = d is pure on neither side.
    Term_ const* ad = v.eq(v.a, v.d);
    auto* ch2 = chain(lemma({lit(ad, true)}, new Leaf), {{lit(ad), lemma({lit(ad)}, new Leaf)}});
    roots.push_back(ch2);
    cls.set_A_groups({0});
    try {
        run_ie(ch2);
        ADD_FAILURE();
    } catch (const Interpolator::error& e) {
        EXPECT_STREQ(e.what(), "cur_eq unknown to the classifier");
    }
}

// The antecedent lemma is split over a = b through c: the step takes both parts and the side
// of the B half b = c. Every split part is given back after success and after failure.
TEST_F(IeLocalItp, SplitPivotsAndErrors) {
    Leaf* l1 = new Leaf;
    Leaf* l2 = new Leaf;
    auto* ch =
        chain(lemma({lit(ab, true), lit(b[0])}, l1), {{lit(ab), lemma({lit(ab), lit(b[1])}, l2)}});
    roots.push_back(ch);
    const int before = Leaf::live;
    Leaf *x = nullptr, *y = nullptr;
    bool two = true;
    stub->splitter = [&](proof::Proof* p, itp::EqItpMap& m) {
        if (p != l2) {
            p->retain();
            return std::make_pair(p, static_cast<proof::Proof*>(nullptr));
        }
        m.insert(ab, itp::EqItpInfo{v.a, v.b, v.c});
        x = new Leaf;
        y = two ? new Leaf : nullptr;
        stub->answers[x] = b[4];
        if (y) stub->answers[y] = b[5];
        return std::make_pair(static_cast<proof::Proof*>(x), static_cast<proof::Proof*>(y));
    };
    stub->answers = {{l1, b[2]}};
    cls.set_A_groups({0});
    EXPECT_EQ(run_ie(ch), AND(b[2], OR(b[4], b[5])));
    EXPECT_EQ(Leaf::live, before);
    two = false;  // a split pivot whose antecedent has one part
    try {
        run_ie(ch);
        ADD_FAILURE();
    } catch (const Interpolator::error& e) {
        EXPECT_STREQ(e.what(), "can't build ie-local interpolant");
    }
    EXPECT_EQ(Leaf::live, before);
    // A negative pivot and a node of another kind.
    auto* neg =
        chain(lemma({lit(ab)}, new Leaf), {{lit(ab, true), lemma({lit(ab, true)}, new Leaf)}});
    roots.push_back(neg);
    auto* odd = chain(hyp(clause({lit(ab, true)})), {{lit(ab), lemma({lit(ab)}, new Leaf)}});
    roots.push_back(odd);
    for (auto& r : {std::make_pair(neg, "can't build ie-local interpolant"),
                    std::make_pair(odd, "Unexpected proof node in a ie-local subproof")}) {
        try {
            run_ie(r.first);
            ADD_FAILURE();
        } catch (const Interpolator::error& e) {
            EXPECT_STREQ(e.what(), r.second);
        }
    }
}

TEST_F(IeLocalItp, DebugCheckFilesAreNumbered) {
    char dir[] = "/tmp/itpresXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    cls.set_A_groups({0});
    dpll::Clause* a = in({0}, {lit(v.p(v.a))});
    auto* ch = chain(hyp(a), {});
    roots.push_back(ch);
    Interpolator itp(&engine, &mgr, &cls);
    Interpolator::LitSet s = itp.get_lit_set(*a);
    EXPECT_EQ(s.size(), 1u);
    hsh::HashMap<const proof::Proof*, Interpolator::LitSet> sets;
    sets[ch->get_start()] = s;
    EXPECT_EQ(itp.get_AB(ch).first, AND(tm.make_true(), OR(F, v.p(v.a))));
    for (int i = 0; i < 2; ++i)
        itp.debug_dump_res_check(v.p(v.a), tm.make_true(), ch, sets, v.p(v.a));
    for (const char* f : {"res_a.0001.smt", "res_b.0001.smt", "res_a.0002.smt", "res_b.0002.smt"}) {
        EXPECT_TRUE(std::ifstream(f).good()) << f;
        std::remove(f);
    }
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
}

// Combination chains: each step's equality decides how its interpolant joins the start's; a
// split step adds its A half and its B half.
TEST_F(IeLocalItp, TheoryCombinationChains) {
    cls.add_atom(var(v.p(v.f(v.a))), 0);
    cls.set_A_groups({0});
    itp::TheoryAtomClassifier tc(&cls);
    Leaf *s0 = new Leaf, *s1 = new Leaf, *s2 = new Leaf;
    auto* comb = new proof::TheoryCombinationChain(tp(s0));
    comb->add_to_chain(new TheoryEq(v.a, v.f(v.a)), tp(s1));  // A-pure
    comb->add_to_chain(new TheoryEq(v.b, v.c), tp(s2));       // B-pure
    std::unique_ptr<TheoryProof> p(new TheoryProof(nullptr, comb));
    stub->answers = {{s0, b[0]}, {s1, b[1]}, {s2, b[2]}};
    const int before = Leaf::live;
    Term_ const* itp = mgr.get_theory_interpolant(&tc, p.get());
    EXPECT_EQ(itp, AND(OR(b[0], b[1]), b[2]));
    EXPECT_EQ(Leaf::live, before);
    // The split of a step's proof into two without a record of its equality.
    stub->splitter = [&](proof::Proof* q, itp::EqItpMap&) {
        q->retain();
        return std::make_pair(q, static_cast<proof::Proof*>(q == s2 ? new Leaf : nullptr));
    };
    itp::EqItpMap m(&tm);
    EXPECT_EQ(text([&] { mgr.split_mixed_proof(&tc, p.get(), m); }),
              "AB-mixed TheoryEq has not been split");
    EXPECT_EQ(Leaf::live, before);
    // With the record: the A chain takes (b = c)'s A half and B half as two steps.
    stub->splitter = [&](proof::Proof* q, itp::EqItpMap& map) {
        q->retain();
        proof::Proof* second = nullptr;
        if (q == s2) {
            map.insert(make_interface_equality(&tm, v.b, v.c), itp::EqItpInfo{v.c, v.b, v.d});
            second = new Leaf;
        }
        return std::make_pair(q, second);
    };
    auto parts = mgr.split_mixed_proof(&tc, p.get(), m);
    auto* a_chain = dynamic_cast<proof::TheoryCombinationChain*>(parts.first->get_proof());
    ASSERT_NE(a_chain, nullptr);
    ASSERT_EQ(a_chain->get_steps().size(), 3u);
    EXPECT_EQ(parts.second, nullptr);
    EXPECT_EQ(m.entries.size(), 1u);
    const TheoryEq* half = a_chain->get_steps()[1].eq;
    EXPECT_TRUE(term_lt(half->lhs, half->rhs));
    proof::release(parts.first);
    EXPECT_EQ(Leaf::live, before);
}

}  // namespace
}  // namespace tarn
