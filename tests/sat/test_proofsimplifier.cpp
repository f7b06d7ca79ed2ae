// Proof compression: the rebuilt shape on small fixtures, the dump format, and refutations of
// random unsatisfiable CNFs that must still replay to the empty clause from the same leaves.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "sat/dpllproof.h"
#include "sat/proofsimplifier.h"
#include "satfixture.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using proof::Proof;
using proof::ProofSimplifier;

Lit P(int v) { return mk_lit(v); }
Lit N(int v) { return mk_lit(v, true); }

Proof* leaf(std::vector<Lit> lits) {
    return new ClauseHyp(dpll::Clause_new(false, 0, lits, false, false));
}

// Start and steps (literal as in the step's proof); adopts the references it is handed.
Proof* chain(Proof* start, std::vector<std::pair<Lit, Proof*>> steps) {
    auto* c = new BooleanResolutionChain(start);
    for (auto& s : steps) c->add_to_chain(s.first, s.second);
    return c;
}

TEST(ProofSimplifier, RecyclesAPivotResolvedTwice) {
    const int x = 0, a = 1, b = 2, c = 3;
    Proof* E = leaf({P(x), P(a)});
    Proof* F = leaf({N(x), N(b)});
    Proof* H = leaf({P(x), P(b)});
    Proof* G = leaf({N(x), P(c)});
    // The same resolutions as one chain and as a chain over a chain.
    for (int nested = 0; nested < 2; ++nested) {
        Proof* root = nested ? chain(chain(E, {{N(x), F}}), {{P(b), H}, {N(x), G}})
                             : chain(E, {{N(x), F}, {P(b), H}, {N(x), G}});
        if (!nested)
            for (Proof* p : {E, F, H, G}) p->retain();
        ProofSimplifier s;
        Proof* out = s.simplify(root);
        const auto* ch = dynamic_cast<const BooleanResolutionChain*>(out);
        ASSERT_NE(nullptr, ch);
        EXPECT_EQ(G, ch->get_start());
        ASSERT_EQ(1u, ch->get_steps().size());
        EXPECT_EQ(P(x), ch->get_steps()[0].pivot);
        EXPECT_EQ(E, ch->get_steps()[0].proof);
        std::vector<Lit> derived;
        ASSERT_TRUE(dpll::proof::derive_clause(out, derived));
        EXPECT_EQ((std::vector<Lit>{P(a), P(c)}), derived);
        // The input is intact.
        ASSERT_TRUE(dpll::proof::derive_clause(root, derived));
        EXPECT_EQ((std::vector<Lit>{P(a), P(c)}), derived);
        proof::release(out);
        proof::release(root);
    }
}

TEST(ProofSimplifier, UncompressibleAndUnknownInputs) {
    // Nothing to cut: the same node with one more reference.
    Proof* root = chain(leaf({P(0)}), {{N(0), leaf({N(0)})}});
    ProofSimplifier s;
    Proof* out = s.simplify(root);
    EXPECT_EQ(root, out);
    EXPECT_EQ(2, root->refs());
    proof::release(out);
    // A leaf that is not a clause is refused once the proof is rebuilt.
    Proof* odd = new dpll::proof::TheoryProof(nullptr, nullptr);
    Proof* bad =
        chain(leaf({P(0), P(1)}), {{N(0), leaf({N(0), N(1)})}, {P(1), odd}, {N(1), leaf({N(1)})}});
    try {
        proof::release(s.simplify(bad));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ("unknown proof node", e.get_msg());
    }
    EXPECT_EQ(1, bad->refs());
    proof::release(bad);
    proof::release(root);
}

TEST(ProofSimplifier, DumpFormat) {
    Proof* root = chain(leaf({P(0), P(1)}), {{N(1), leaf({N(1), P(2)})}, {N(0), leaf({N(0)})}});
    std::ostringstream out;
    ProofSimplifier::debug_dump(out, root);
    EXPECT_EQ("(res\n  (leaf 1 2) -2\n  (leaf -2 3) -1\n  (leaf -1))", out.str());
    proof::release(root);
}

// Leaves and distinct resolution steps (chain steps, shared nodes once) of a proof.
void census(const Proof* root, std::set<const Proof*>& leaves, std::size_t& steps) {
    std::vector<const Proof*> stack{root};
    std::set<const Proof*> seen;
    steps = 0;
    while (!stack.empty()) {
        const Proof* p = stack.back();
        stack.pop_back();
        if (!seen.insert(p).second) continue;
        if (auto* ch = dynamic_cast<const BooleanResolutionChain*>(p)) {
            stack.push_back(ch->get_start());
            for (const auto& st : ch->get_steps()) stack.push_back(st.proof);
            steps += ch->get_steps().size();
        } else {
            leaves.insert(p);
        }
    }
}

TEST(ProofSimplifier, CompressedRefutationsReplay) {
    int unsat = 0;
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        Configuration conf;
        conf.proof_generation = true;
        DpllSolver plain(&conf.dpll, nullptr);
        conf.dpll.proof_simplification = true;
        DpllSolver s(&conf.dpll, nullptr);
        const int nv = seed % 7 == 6 ? 42 : 10 + seed % 8;
        const Cnf cnf = seed % 7 == 6 ? pigeonhole(7, 6) : random_ksat(nv, nv * 5, 3, seed);
        std::vector<Lit> assumps;
        for (DpllSolver* e : {&plain, &s}) {
            new_vars(*e, nv);
            // Every third instance puts half of the clauses under a backtrack point.
            const bool point = seed % 3 == 0;
            add_all(*e, Cnf(cnf.begin(), cnf.begin() + cnf.size() / 2));
            if (point) e->push_backtrack_point();
            add_all(*e, Cnf(cnf.begin() + cnf.size() / 2, cnf.end()));
        }
        if (seed % 5 == 0) assumps = {P(seed % nv), N((seed + 1) % nv)};
        if (plain.solve(assumps)) continue;
        ASSERT_FALSE(s.solve(assumps));
        ++unsat;
        Proof* before = plain.get_unsat_proof();
        Proof* after = s.get_unsat_proof();
        ASSERT_NE(nullptr, after);
        EXPECT_EQ(after, s.get_unsat_proof()) << seed;
        ASSERT_TRUE(s.check_unsat_proof(after, nullptr)) << seed;
        std::set<const Proof*> l0, l1;
        std::size_t n0, n1;
        census(before, l0, n0);
        census(after, l1, n1);
        // Same runs, same leaves: the compressed one uses some of them, with fewer steps.
        EXPECT_LE(n1, n0) << seed;
        EXPECT_LE(l1.size(), l0.size()) << seed;
    }
    EXPECT_GT(unsat, 100);
}

}  // namespace
}  // namespace tarn
