// The theory manager's part of external proofs: theory proofs go to the solver that made them,
// and theory-combination chains become "nelson-oppen" nodes over their parts and the interface
// equalities exchanged, or nothing when a part has no external proof. Also the TheoryEq keys.
#include <vector>

#include "managerfixture.h"
#include "rewriting/iesimplifier.h"
#include "sat/dpllproof.h"
#include "sat/externalproof.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolverinterface.h"
#include "theory/theoryeqpropagator.h"
#include "util/hashmap.h"

namespace tarn {
namespace {

using dpll::proof::TheoryProof;
using proof::TheoryCombinationChain;

// Converts every proof to a "stub" node over one leaf, except those it is told to refuse.
struct ConvertingSolver : ScriptedSolver {
    using ScriptedSolver::ScriptedSolver;
    std::vector<proof::Proof*> refused;
    int conversions = 0;
    ExternalProof* get_external_proof(ProofManager* pm, proof::Proof* p) override {
        for (proof::Proof* r : refused) {
            if (r == p) return nullptr;
        }
        if (ExternalProof* e = pm->find_in_cache(p)) return e;
        ++conversions;
        ExternalProof* leaf = pm->get_term_proof(manager->make_true());
        ExternalProof* e = pm->new_ExternalProof("stub", 1, &leaf);
        pm->store_in_cache(p, e);
        return e;
    }
};

struct Leaf : proof::Proof {};

struct TheoryExternalProof : ManagerFixture {
    ConvertingSolver* la = nullptr;
    std::vector<proof::Proof*> owned;  // released at the end

    void SetUp() override {
        build();
        la = new ConvertingSolver(&tm, "la");
        mgr->install_tsolver(TheoryManager::LA, la);
    }
    void TearDown() override {
        for (proof::Proof* p : owned) proof::release(p);
    }
    proof::Proof* leaf() {
        auto* p = new Leaf;
        owned.push_back(p);
        return p;
    }
    TheoryProof* by(TheorySolver* s, proof::Proof* p) {
        return new TheoryProof(s, proof::share(p));
    }
    TheoryProof* keep(TheoryProof* p) {
        owned.push_back(p);
        return p;
    }
};

TEST_F(TheoryExternalProof, CombinationChainsBecomeNelsonOppenNodes) {
    ProofManager pm(&tm, engine.get(), mgr.get(), nullptr);
    proof::Proof* p1 = leaf();
    proof::Proof* p2 = leaf();
    TermManager* m = &tm;

    // A chain nested as a step: its start is an EUF proof of x2 = x3.
    auto* hyp = new euf::EqHyp(x[2], x[3], make_interface_equality(m, x[2], x[3]));
    auto* inner = new TheoryCombinationChain(new TheoryProof(mgr->get_euf(), hyp));
    auto* chain = new TheoryCombinationChain(by(la, p1));
    chain->add_to_chain(new TheoryEq(x[1], x[0]), by(la, p2));
    chain->add_to_chain(new TheoryEq(x[2], x[3]), new TheoryProof(la, inner));
    TheoryProof* tp = keep(new TheoryProof(mgr->get_euf(), chain));

    const ExternalProof* e = mgr->get_external_proof(&pm, tp);
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("nelson-oppen", e->get_name());
    ASSERT_EQ(5u, e->get_arity());
    EXPECT_EQ(pm.find_in_cache(p1), e->get_child(0));
    EXPECT_EQ(make_interface_equality(m, x[0], x[1]), e->get_child(1)->get_term());
    EXPECT_EQ(pm.find_in_cache(p2), e->get_child(2));
    EXPECT_EQ(make_interface_equality(m, x[2], x[3]), e->get_child(3)->get_term());
    const ExternalProof* nested = e->get_child(4);
    EXPECT_STREQ("nelson-oppen", nested->get_name());
    ASSERT_EQ(1u, nested->get_arity());
    EXPECT_STREQ("euf-hyp", nested->get_child(0)->get_name());
    EXPECT_STREQ("stub", e->get_child(0)->get_name());

    // Chain nodes are not cached: a second conversion builds a new node over the same parts.
    EXPECT_EQ(nullptr, pm.find_in_cache(chain));
    const ExternalProof* again = mgr->get_external_proof(&pm, tp);
    EXPECT_NE(e, again);
    EXPECT_EQ(e->get_child(0), again->get_child(0));
    EXPECT_EQ(2, la->conversions);

    // A proof the manager already has a node for is answered from the cache, whoever made it.
    TheoryProof* anonymous = keep(new TheoryProof(nullptr, proof::share(p1)));
    EXPECT_EQ(pm.find_in_cache(p1), mgr->get_external_proof(&pm, anonymous));
}

TEST_F(TheoryExternalProof, APartWithoutExternalProofLeavesNone) {
    ProofManager pm(&tm, engine.get(), mgr.get(), nullptr);
    proof::Proof* good = leaf();
    proof::Proof* bad = leaf();
    la->refused.push_back(bad);

    auto chain_of = [&](TheoryProof* start, TheoryProof* step) {
        auto* c = new TheoryCombinationChain(start);
        if (step) c->add_to_chain(new TheoryEq(x[0], x[1]), step);
        return new TheoryProof(la, c);
    };
    auto* null_eq = new TheoryCombinationChain(by(la, good));
    null_eq->add_to_chain(nullptr, by(la, good));
    const std::vector<TheoryProof*> none = {
        chain_of(by(la, bad), by(la, good)),                     // the start refused
        chain_of(by(la, good), by(la, bad)),                     // a step refused
        chain_of(nullptr, by(la, good)),                         // no start
        chain_of(by(la, good), new TheoryProof(la, nullptr)),    // a step without a proof
        chain_of(by(la, good), chain_of(by(la, bad), nullptr)),  // a nested chain failing
        new TheoryProof(la, null_eq),                            // a step without equality
        new TheoryProof(nullptr, proof::share(bad)),             // no solver named
        new TheoryProof(la, nullptr),                            // no inner proof
    };
    for (TheoryProof* p : none) keep(p);
    for (std::size_t i = 0; i < none.size(); ++i) {
        EXPECT_EQ(nullptr, mgr->get_external_proof(&pm, none[i])) << i;
    }
    EXPECT_NE(nullptr, mgr->get_external_proof(&pm, keep(chain_of(by(la, good), by(la, good)))));
}

TEST_F(TheoryExternalProof, DeeplyNestedChainsConvertWithoutRecursion) {
    ProofManager pm(&tm, engine.get(), mgr.get(), nullptr);
    TheoryProof* tp = by(la, leaf());
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) {
        auto* c = new TheoryCombinationChain(tp);
        c->add_to_chain(new TheoryEq(x[0], x[1]), by(la, owned.front()));
        tp = new TheoryProof(la, c);
    }
    keep(tp);
    const ExternalProof* e = mgr->get_external_proof(&pm, tp);
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("nelson-oppen", e->get_name());
    ASSERT_EQ(3u, e->get_arity());
    EXPECT_STREQ("nelson-oppen", e->get_child(0)->get_name());
    // The stub, its leaf, the equality's leaf and one node per chain.
    EXPECT_EQ(std::size_t(depth) + 3, pm.get_nodes().size());
}

TEST(TheoryEqKey, HashesAndComparesByTheOrderedPairOfTerms) {
    TermManager tm;
    Type const* U = tm.get_simple_type("U", false);
    Term_ const* a = tm.make_constant(tm.make_symbol("a", U));
    Term_ const* b = tm.make_constant(tm.make_symbol("b", U));
    TheoryEq ab(a, b), ab2(a, b), ba(b, a);
    EXPECT_EQ(((a->get_id() << 32) | (a->get_id() >> 32)) + b->get_id(),
              hsh::hash<TheoryEq*>()(&ab));

    hsh::HashSet<TheoryEq*, hsh::hash<TheoryEq*>, TheoryEq_eq> set;
    EXPECT_TRUE(set.insert(&ab).second);
    EXPECT_FALSE(set.insert(&ab2).second);  // another object over the same terms
    EXPECT_TRUE(set.find(&ab2) != set.end());
    EXPECT_TRUE(set.find(&ba) == set.end());
    EXPECT_TRUE(set.insert(&ba).second);
    EXPECT_EQ(2u, set.size());
}

}  // namespace
}  // namespace tarn
