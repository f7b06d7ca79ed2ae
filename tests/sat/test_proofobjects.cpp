// Proof nodes (reference protocol, release of deep proofs, the replay) and proof literal sets
// (copy on write, checked against std::set).
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "sat/dpllproof.h"
#include "sat/prooflitset.h"

namespace tarn {
namespace {

using dpll::Lit;
using dpll::mk_lit;
using dpll::neg;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;
using dpll::proof::TheoryProof;
using proof::ProofLitSet;

// A theory-side node that counts its deletions.
struct Probe : proof::Proof {
    explicit Probe(int* deleted) : deleted(deleted) {}
    ~Probe() override { ++*deleted; }
    // Points to a counter owned by the test, which must outlive the node because the destructor
    // writes through it.
    int* deleted;
};

// The caller receives one reference. Passing the result straight to a node constructor hands that
// reference over, so the tests that do this never release the clause themselves.
dpll::Clause* clause(std::vector<Lit> lits) {
    return dpll::Clause_new(false, 0, lits, false, false);
}

TEST(ProofNodes, ReleasingAChainReleasesWhatItHoldsAndSparesSharedNodes) {
    int deleted = 0;
    Probe* start = new Probe(&deleted);
    Probe* shared = new Probe(&deleted);
    Probe* own = new Probe(&deleted);
    auto* a = new BooleanResolutionChain(start);
    // A chain takes over one reference to each premise it is given, so a node that is used again
    // needs share() first.
    a->add_to_chain(mk_lit(1), proof::share(shared));
    a->add_to_chain(mk_lit(2), own);
    auto* b = new BooleanResolutionChain(shared);  // takes the creation reference
    // One reference came from share() and belongs to a; the other is the creation reference, now
    // held by b.
    EXPECT_EQ(2, shared->refs());

    proof::release(a);
    // Only start and own die with a, since shared merely loses one of its two references.
    EXPECT_EQ(2, deleted);
    EXPECT_EQ(1, shared->refs());
    proof::release(b);
    EXPECT_EQ(3, deleted);

    // Null parts are skipped.
    auto* c = new BooleanResolutionChain(nullptr);
    c->add_to_chain(mk_lit(0), nullptr);
    proof::release(c);
    proof::release(new TheoryLemma(nullptr, nullptr));
    proof::release(new TheoryProof(nullptr, nullptr));
    proof::release(new ClauseHyp(nullptr));
    proof::release(nullptr);
}

TEST(ProofNodes, LeavesHoldTheirClauses) {
    dpll::Clause* c = clause({mk_lit(0), mk_lit(1)});
    // Each leaf consumes one reference to its clause, so the test retains once per leaf and keeps
    // the creation reference: 1 + 2 = 3 below.
    c->retain();
    auto* hyp = new ClauseHyp(c);
    c->retain();
    int deleted = 0;
    // The probe sits two levels below the lemma, so its deletion shows that the release passes
    // through the theory proof.
    auto* lemma = new TheoryLemma(c, new TheoryProof(nullptr, new Probe(&deleted)));
    EXPECT_EQ(3u, c->refs());
    proof::release(hyp);
    proof::release(lemma);
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(1u, c->refs());  // still held by its creator
    c->release();
}

// A refutation n chains deep: (x0), then (x_i) resolved with (~x_i | x_{i+1}) on ~x_i, and
// finally with (~x_n).
proof::Proof* ladder(int n) {
    // With n = 1, (x0) resolved with (~x0 | x1) gives (x1), and the root resolves that with (~x1)
    // to the empty clause. The pivot is always the literal as it stands in the premise; its
    // complement is in the clause derived so far. Every chain takes over the previous one, so
    // releasing the root frees the whole ladder.
    proof::Proof* p = new ClauseHyp(clause({mk_lit(0)}));
    for (int i = 0; i < n; ++i) {
        auto* ch = new BooleanResolutionChain(p);
        ch->add_to_chain(neg(mk_lit(i)), new ClauseHyp(clause({neg(mk_lit(i)), mk_lit(i + 1)})));
        p = ch;
    }
    auto* root = new BooleanResolutionChain(p);
    root->add_to_chain(neg(mk_lit(n)), new ClauseHyp(clause({neg(mk_lit(n))})));
    return root;
}

TEST(ProofNodes, DeepProofsReplayAndAreFreedWithoutRecursion) {
    proof::Proof* root = ladder(200000);
    // Starts non-empty to show that the replay discards whatever the output held before.
    std::vector<Lit> out{mk_lit(5)};
    EXPECT_TRUE(dpll::proof::derive_clause(root, out));
    EXPECT_TRUE(out.empty());
    proof::release(root);

    int deleted = 0;
    proof::Proof* p = new Probe(&deleted);
    // These chains have no steps and nest only through their start, so this covers release along
    // that link, at ten times the depth of the ladder.
    for (int i = 0; i < 2000000; ++i) p = new BooleanResolutionChain(p);
    proof::release(p);
    EXPECT_EQ(1, deleted);
}

TEST(ProofNodes, ReplayRejectsBrokenSteps) {
    const Lit x = mk_lit(0), y = mk_lit(1);
    struct Case {
        const char* what;
        Lit pivot;
        std::vector<Lit> start, premise;
    };
    // A step on pivot x needs x in the premise and ~x in the clause so far. The first case breaks
    // the first condition and the second case the other. In the third, pivot ~x would need ~x in
    // the premise {x} and x in the start {~x}, so both fail.
    const Case cases[] = {
        {"pivot missing from the premise", x, {neg(x), y}, {neg(x)}},
        {"complement missing from the start", x, {y}, {x}},
        {"pivot given with the sign of the start", neg(x), {neg(x)}, {x}},
    };
    for (const Case& c : cases) {
        auto* ch = new BooleanResolutionChain(new ClauseHyp(clause(c.start)));
        ch->add_to_chain(c.pivot, new ClauseHyp(clause(c.premise)));
        // Pre-filled so that the check below proves a failed replay clears the output.
        std::vector<Lit> out{x};
        EXPECT_FALSE(dpll::proof::derive_clause(ch, out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        proof::release(ch);
    }

    // A valid step that does not end in the empty clause is no refutation; the derived
    // clause tells what is left.
    auto* ch = new BooleanResolutionChain(new ClauseHyp(clause({neg(x), y})));
    ch->add_to_chain(x, new ClauseHyp(clause({x, y})));
    std::vector<Lit> out;
    // True means only that every step was valid; a caller that wants a refutation must also check
    // that the output is empty. Here the y of both clauses merges into one.
    EXPECT_TRUE(dpll::proof::derive_clause(ch, out));
    EXPECT_EQ(std::vector<Lit>{y}, out);
    proof::release(ch);

    // Unknown nodes, missing clauses and missing premises.
    int deleted = 0;
    Probe* probe = new Probe(&deleted);
    EXPECT_FALSE(dpll::proof::derive_clause(probe, out));
    proof::release(probe);
    auto* empty_leaf = new ClauseHyp(nullptr);
    EXPECT_FALSE(dpll::proof::derive_clause(empty_leaf, out));
    proof::release(empty_leaf);
    auto* no_start = new BooleanResolutionChain(nullptr);
    EXPECT_FALSE(dpll::proof::derive_clause(no_start, out));
    proof::release(no_start);
    EXPECT_FALSE(dpll::proof::derive_clause(nullptr, out));
}

TEST(ProofNodes, SharedPremisesAreDerivedOnceAndStayValid) {
    // Both chains use the same (x | y); the root resolves them on y.
    const Lit x = mk_lit(0), y = mk_lit(1), z = mk_lit(2);
    proof::Proof* xy = new ClauseHyp(clause({x, y}));
    // left gets a shared reference and right takes the creation reference, so releasing the root
    // is enough to free (x | y).
    auto* left = new BooleanResolutionChain(proof::share(xy));
    left->add_to_chain(neg(x), new ClauseHyp(clause({neg(x), z})));  // (y | z)
    auto* right = new BooleanResolutionChain(xy);
    // Resolves on x again: had the step in left altered the derived (x | y) itself, x would be
    // gone here and the replay would fail.
    right->add_to_chain(neg(x), new ClauseHyp(clause({neg(x), neg(z)})));  // (y | ~z)
    auto* both = new BooleanResolutionChain(left);
    both->add_to_chain(neg(z), right);  // (y)
    auto* root = new BooleanResolutionChain(both);
    root->add_to_chain(neg(y), new ClauseHyp(clause({neg(y)})));
    std::vector<Lit> out;
    EXPECT_TRUE(dpll::proof::derive_clause(root, out));
    EXPECT_TRUE(out.empty());
    proof::release(root);
}

// Lists the literals in iteration order, so comparing with a sorted vector also checks that the
// set iterates in ascending order.
std::vector<Lit> contents(const ProofLitSet& s) { return std::vector<Lit>(s.begin(), s.end()); }

TEST(ProofLitSet, CopiesShareUntilOneChanges) {
    ProofLitSet a;
    EXPECT_TRUE(a.empty());
    a.insert(mk_lit(3, true));
    a.insert(mk_lit(1));
    a.insert(mk_lit(3));
    EXPECT_EQ((std::vector<Lit>{2, 6, 7}), contents(a));  // 2v and 2v+1 side by side

    ProofLitSet b(a);
    EXPECT_TRUE(b.shares_with(a));
    b.insert(mk_lit(1));  // present: no copy
    EXPECT_TRUE(b.shares_with(a));
    b.insert(mk_lit(0));
    EXPECT_FALSE(b.shares_with(a));
    EXPECT_EQ((std::vector<Lit>{2, 6, 7}), contents(a));
    EXPECT_EQ((std::vector<Lit>{0, 2, 6, 7}), contents(b));

    ProofLitSet c(a);
    c.clear();
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(3u, a.size());
    c.erase(mk_lit(1));  // absent
    EXPECT_TRUE(c.empty());

    // Union: an empty set takes the other's representation; an empty argument changes nothing.
    ProofLitSet d;
    d.insert(a);
    EXPECT_TRUE(d.shares_with(a));
    d.insert(ProofLitSet());
    EXPECT_TRUE(d.shares_with(a));
    // b adds literal 0, so d must detach from a before it changes; a keeps its three literals.
    d.insert(b);
    EXPECT_EQ((std::vector<Lit>{0, 2, 6, 7}), contents(d));
    EXPECT_EQ(3u, a.size());

    ProofLitSet e;
    e.swap(d);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(4u, e.size());
}

TEST(ProofLitSet, IntersectKeepsTheGivenLiteral) {
    ProofLitSet a, other;
    for (Lit l : {1, 4, 9}) a.insert(l);
    for (Lit l : {4, 5}) other.insert(l);
    ProofLitSet shared(a);
    // Literal 1 is dropped, 4 is in both sets, and 9 survives only because it is the given
    // literal.
    a.intersect(other, 9);  // 9 is above every literal of the other set
    EXPECT_EQ((std::vector<Lit>{4, 9}), contents(a));
    EXPECT_EQ((std::vector<Lit>{1, 4, 9}), contents(shared));
    a.intersect(ProofLitSet(), 4);
    EXPECT_EQ(std::vector<Lit>{4}, contents(a));

    ProofLitSet empty;
    // The given literal is only kept if already present, never added.
    empty.intersect(other, 4);
    EXPECT_TRUE(empty.empty());
    ProofLitSet same(a);
    same.intersect(a, 0);  // changes nothing but still detaches
    EXPECT_FALSE(same.shares_with(a));
}

TEST(ProofLitSet, RandomOperationsAgreeWithStdSet) {
    std::mt19937 rng(5);
    std::vector<ProofLitSet> sets(6);
    std::vector<std::set<Lit>> model(6);
    for (int step = 0; step < 20000; ++step) {
        // i and j may coincide, so assignment, union, intersection and swap of a set with itself
        // are exercised too.
        const std::size_t i = rng() % sets.size(), j = rng() % sets.size();
        // Only 24 literals, so that duplicate inserts and successful erases are frequent.
        const Lit l = static_cast<Lit>(rng() % 24);
        switch (rng() % 7) {
            case 0:
                sets[i].insert(l);
                model[i].insert(l);
                break;
            case 1:
                sets[i].erase(l);
                model[i].erase(l);
                break;
            case 2:
                // Copies make sets share a representation, which the later changes must then
                // separate.
                sets[i] = sets[j];
                model[i] = model[j];
                break;
            case 3:
                sets[i].insert(sets[j]);
                model[i].insert(model[j].begin(), model[j].end());
                break;
            case 4: {
                // Built apart from the model because model[j] may be the very set being filtered.
                std::set<Lit> kept;
                for (Lit x : model[i]) {
                    if (x == l || model[j].count(x)) kept.insert(x);
                }
                sets[i].intersect(sets[j], l);
                model[i] = kept;
                break;
            }
            case 5:
                // Clears in only a quarter of these draws, so that the sets have time to grow.
                if (rng() % 4 == 0) {
                    sets[i].clear();
                    model[i].clear();
                }
                break;
            default:
                sets[i].swap(sets[j]);
                std::swap(model[i], model[j]);
                break;
        }
        // Checks all six sets, not just the changed one, since a write leaking through a shared
        // representation would show up in another set.
        for (std::size_t k = 0; k < sets.size(); ++k) {
            ASSERT_EQ(std::vector<Lit>(model[k].begin(), model[k].end()), contents(sets[k]))
                << "step " << step;
            ASSERT_EQ(model[k].count(l) != 0, sets[k].find(l));
        }
    }
}

}  // namespace
}  // namespace tarn
