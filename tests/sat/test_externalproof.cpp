// The external proof tree of a refutation: every internal node becomes one node of the rule its
// kind names, with the premises in order, terms become shared leaves, ids follow creation, and
// deep refutations convert without recursion.
#include <string>
#include <vector>

#include "sat/dpllproof.h"
#include "sat/externalproof.h"
#include "satfixture.h"
#include "terms/termmanager.h"
#include "util/hashmap.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;

struct ExternalProofTest : ::testing::Test {
    Configuration conf;
    TermManager tm;
    std::vector<Term_ const*> atoms;  // atoms[v]: the term of engine variable v, or null

    ExternalProofTest() { conf.proof_generation = true; }

    // n variables standing for Boolean constants, except those listed in `bare`.
    void make_vars(DpllSolver& s, int n, const std::vector<int>& bare = {}) {
        for (int v = 0; v < n; ++v) {
            bool plain = false;
            for (int b : bare) plain = plain || b == v;
            if (plain) {
                EXPECT_EQ(v, s.new_var());
                atoms.push_back(nullptr);
                continue;
            }
            Term_ const* t =
                tm.make_constant(tm.make_symbol("p" + std::to_string(v), tm.get_bool_type()));
            int var;
            s.make_proxy(t, &var);
            EXPECT_EQ(v, var);
            atoms.push_back(t);
        }
    }
    Term_ const* lit_term(Lit l) {
        Term_ const* a = atoms[dpll::var(l)];
        return a && dpll::sign(l) ? tm.make_not(a) : a;
    }
    std::vector<Term_ const*> clause_terms(const dpll::Clause* c) {
        std::vector<Term_ const*> out;
        for (Lit l : *c) {
            if (Term_ const* t = lit_term(l)) out.push_back(t);
        }
        return out;
    }
    static std::vector<Term_ const*> leaf_terms(const ExternalProof* e, std::size_t from,
                                                std::size_t to) {
        std::vector<Term_ const*> out;
        for (std::size_t i = from; i < to; ++i) {
            EXPECT_TRUE(e->get_child(i)->is_term());
            out.push_back(e->get_child(i)->get_term());
        }
        return out;
    }

    // Checks the node of every internal node reachable from `root` against the rule table, and
    // returns how many internal nodes there are.
    std::size_t check_shapes(ProofManager& pm, proof::Proof* root) {
        hsh::HashSet<proof::Proof*> seen;
        std::vector<proof::Proof*> todo{root};
        while (!todo.empty()) {
            proof::Proof* p = todo.back();
            todo.pop_back();
            if (seen.find(p) != seen.end()) continue;
            seen.insert(p);
            const ExternalProof* e = pm.find_in_cache(p);
            EXPECT_NE(nullptr, e);
            if (!e) continue;
            EXPECT_FALSE(e->is_term());
            EXPECT_EQ(nullptr, e->get_term());
            EXPECT_EQ(nullptr, e->get_child(e->get_arity()));
            const std::string name = e->get_name();
            if (const auto* h = dynamic_cast<ClauseHyp*>(p)) {
                EXPECT_EQ("clause-hyp", name);
                EXPECT_EQ(clause_terms(h->get_clause()), leaf_terms(e, 0, e->get_arity()));
            } else if (const auto* l = dynamic_cast<TheoryLemma*>(p)) {
                EXPECT_EQ("theory-lemma", name);
                EXPECT_EQ(clause_terms(l->get_clause()), leaf_terms(e, 0, e->get_arity()));
            } else if (const auto* ch = dynamic_cast<BooleanResolutionChain*>(p)) {
                EXPECT_EQ("res-chain", name);
                std::vector<const ExternalProof*> want{pm.find_in_cache(ch->get_start())};
                todo.push_back(ch->get_start());
                for (const auto& s : ch->get_steps()) {
                    todo.push_back(s.proof);
                    if (!atoms[dpll::var(s.pivot)]) continue;
                    want.push_back(pm.get_term_proof(atoms[dpll::var(s.pivot)]));
                    want.push_back(pm.find_in_cache(s.proof));
                }
                std::vector<const ExternalProof*> got;
                for (std::size_t i = 0; i < e->get_arity(); ++i) got.push_back(e->get_child(i));
                EXPECT_EQ(want, got);
            } else {
                ADD_FAILURE() << "unexpected node kind";
            }
        }
        return seen.size();
    }
};

TEST_F(ExternalProofTest, RefutationsConvertNodeForNodeWithSharedLeavesAndOrderedIds) {
    for (std::uint32_t seed = 0; seed < 12; ++seed) {
        atoms.clear();
        DpllSolver s(&conf.dpll, &tm);
        const int vars = 12;
        make_vars(s, vars, {static_cast<int>(seed % vars)});  // one variable without a term
        const Cnf cnf = seed % 3 == 0 ? pigeonhole(4, 3) : random_ksat(vars, 70, 3, seed);
        add_all(s, cnf);
        if (s.solve()) continue;
        proof::Proof* root = s.get_unsat_proof();
        ASSERT_NE(nullptr, root);

        ProofManager pm(&tm, &s, nullptr, root);
        ExternalProof* top = pm.get();
        EXPECT_EQ(pm.find_in_cache(root), top);
        const std::size_t internal = check_shapes(pm, root);

        // One node per internal node, one leaf per term; children made before their parents.
        std::size_t rules = 0;
        hsh::HashSet<Term_ const*> leaf_terms;
        std::uint64_t last = 0;
        for (const ExternalProof* e : pm.get_nodes()) {
            EXPECT_GT(e->get_id(), last);
            last = e->get_id();
            for (std::size_t i = 0; i < e->get_arity(); ++i) {
                EXPECT_LT(e->get_child(i)->get_id(), e->get_id());
            }
            if (!e->is_term()) {
                ++rules;
                continue;
            }
            EXPECT_TRUE(leaf_terms.insert(e->get_term()).second);
            EXPECT_EQ(pm.get_term_proof(e->get_term()), e);
        }
        EXPECT_EQ(internal, rules);
        EXPECT_EQ(pm.get_nodes().size(), last);

        // Asking again changes nothing.
        const std::size_t made = pm.get_nodes().size();
        EXPECT_EQ(top, pm.get());
        EXPECT_EQ(made, pm.get_nodes().size());
    }
}

// Builds a unit hypothesis, retaining nothing.
ClauseHyp* hyp(const std::vector<Lit>& lits) {
    return new ClauseHyp(dpll::Clause_new(true, 0, lits, false, false));
}

TEST_F(ExternalProofTest, HandBuiltProofsShareNodesAndLeaves) {
    DpllSolver s(&conf.dpll, &tm);
    make_vars(s, 3, {2});
    const Lit p = mk_lit(0), q = mk_lit(1), bare = mk_lit(2);

    // A clause hypothesis as the root; the literal without a term is left out.
    {
        ClauseHyp* h = hyp({p, dpll::neg(q), bare});
        ProofManager pm(&tm, &s, nullptr, h);
        proof::release(h);  // the manager keeps it alive
        const ExternalProof* e = pm.get();
        EXPECT_STREQ("clause-hyp", e->get_name());
        ASSERT_EQ(2u, e->get_arity());
        EXPECT_EQ(atoms[0], e->get_child(0)->get_term());
        EXPECT_EQ(tm.make_not(atoms[1]), e->get_child(1)->get_term());
        EXPECT_EQ(nullptr, e->get_child(2));
        EXPECT_EQ(3u, pm.get_nodes().size());
        EXPECT_EQ(3u, e->get_id());

        const ExternalProof* leaf = e->get_child(0);
        EXPECT_TRUE(leaf->is_term());
        EXPECT_EQ(1u, leaf->get_id());
        EXPECT_EQ(nullptr, leaf->get_name());
        EXPECT_EQ(0u, leaf->get_arity());
        EXPECT_EQ(nullptr, leaf->get_child(0));
    }

    // (p q) and (p ~q) give p; (~p q) and (~p ~q) give ~p; the two chains share (p ~q)'s
    // hypothesis and q's leaf, and p's leaf is both a pivot and a literal, apart from ~p's.
    ClauseHyp* shared = hyp({p, dpll::neg(q)});
    auto* left = new BooleanResolutionChain(hyp({p, q}));
    left->add_to_chain(dpll::neg(q), proof::share(shared));
    auto* right = new BooleanResolutionChain(hyp({dpll::neg(p), q}));
    right->add_to_chain(dpll::neg(q), proof::share(shared));
    right->add_to_chain(bare, hyp({bare}));  // a pivot without a term: the step is left out
    auto* root = new BooleanResolutionChain(left);
    root->add_to_chain(dpll::neg(p), right);
    proof::release(shared);

    ProofManager pm(&tm, &s, nullptr, root);
    proof::release(root);
    const ExternalProof* top = pm.get();
    EXPECT_STREQ("res-chain", top->get_name());
    ASSERT_EQ(3u, top->get_arity());
    const ExternalProof* l = top->get_child(0);
    const ExternalProof* r = top->get_child(2);
    ASSERT_EQ(3u, l->get_arity());
    ASSERT_EQ(3u, r->get_arity());
    EXPECT_EQ(l->get_child(2), r->get_child(2));
    EXPECT_EQ(pm.find_in_cache(shared), l->get_child(2));
    EXPECT_EQ(l->get_child(1), r->get_child(1));
    EXPECT_EQ(atoms[1], l->get_child(1)->get_term());

    const ExternalProof* p_leaf = pm.get_term_proof(atoms[0]);
    EXPECT_EQ(p_leaf, top->get_child(1));
    EXPECT_EQ(p_leaf, l->get_child(0)->get_child(0));
    EXPECT_EQ(p_leaf, l->get_child(2)->get_child(0));
    const ExternalProof* not_p = r->get_child(0)->get_child(0);
    EXPECT_NE(p_leaf, not_p);
    EXPECT_EQ(tm.make_not(atoms[0]), not_p->get_term());
    // The leaf of p keeps the id it got first.
    EXPECT_EQ(p_leaf->get_id(), pm.get_term_proof(atoms[0])->get_id());
}

TEST_F(ExternalProofTest, TheoryLemmasWithoutTheoryManagerKeepTheirLiterals) {
    DpllSolver s(&conf.dpll, &tm);
    make_vars(s, 2);
    auto* lemma =
        new TheoryLemma(dpll::Clause_new(true, 0, {mk_lit(0), mk_lit(1, true)}, false, true),
                        new dpll::proof::TheoryProof(nullptr, nullptr));
    ProofManager pm(&tm, &s, nullptr, lemma);
    proof::release(lemma);
    const ExternalProof* e = pm.get();
    EXPECT_STREQ("theory-lemma", e->get_name());
    ASSERT_EQ(2u, e->get_arity());
    EXPECT_EQ(tm.make_not(atoms[1]), e->get_child(1)->get_term());
}

TEST_F(ExternalProofTest, BrokenRefutationsAreRejected) {
    DpllSolver s(&conf.dpll, &tm);
    make_vars(s, 1);
    struct Foreign : proof::Proof {};
    auto* with_null = new BooleanResolutionChain(hyp({mk_lit(0)}));
    with_null->add_to_chain(mk_lit(0, true), nullptr);
    auto* with_foreign = new BooleanResolutionChain(new Foreign);
    for (proof::Proof* root : std::vector<proof::Proof*>{nullptr, with_null, with_foreign}) {
        ProofManager pm(&tm, &s, nullptr, root);
        proof::release(root);
        EXPECT_THROW(pm.get(), ProofManager::error);
    }
}

TEST_F(ExternalProofTest, DeepChainsConvertWithoutRecursion) {
    DpllSolver s(&conf.dpll, &tm);
    make_vars(s, 1);
    const int depth = 500000;
    ClauseHyp* unit = hyp({mk_lit(0, true)});
    proof::Proof* top = hyp({mk_lit(0)});
    for (int i = 0; i < depth; ++i) {
        auto* ch = new BooleanResolutionChain(top);
        ch->add_to_chain(mk_lit(0, true), proof::share(unit));
        top = ch;
    }
    proof::release(unit);
    ProofManager pm(&tm, &s, nullptr, top);
    proof::release(top);
    const ExternalProof* e = pm.get();
    EXPECT_STREQ("res-chain", e->get_name());
    // Two hypotheses with a leaf each, one node per chain.
    EXPECT_EQ(std::size_t(depth) + 4, pm.get_nodes().size());
    EXPECT_EQ(pm.get_nodes().back(), e);
}

}  // namespace
}  // namespace tarn
