// The ie-local rewriting of refutations: hand-built cases of each rewriting rule and random
// refutations, every result replayed with derive_clause and checked for the ie-local shape
// (resolutions on mixed atoms are single positive steps over leaves and further such steps)
// and for references given back.
#include <map>
#include <random>
#include <set>

#include "interpolation/ielocalproofbuilder.h"
#include "interpolation/itpfixture.h"

namespace tarn {
namespace {

using dpll::Lit;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;
using itp::IeLocalProofBuilder;
using proof::Proof;

// Groups 0 and 1 over disjoint constants: the equalities between a constant of each are mixed;
// the Boolean constants are atoms of group 0 and so never mixed.
struct IeLocal : itptest::ItpFixture {
    std::vector<Term_ const*> mixed;
    std::vector<Proof*> owned;

    IeLocal() {
        cls.new_group_index();
        cls.new_group_index();
        cls.add_atom(var(v.p(v.a)), 0);
        cls.add_atom(var(v.p(v.c)), 0);
        cls.add_atom(var(v.p(v.b)), 1);
        cls.add_atom(var(v.p(v.d)), 1);
        for (Term_ const* t : b) cls.add_atom(var(t), 0);
        mixed = {v.eq(v.a, v.b), v.eq(v.a, v.d), v.eq(v.c, v.b), v.eq(v.c, v.d)};
        for (Term_ const* t : mixed) var(t);
    }
    ~IeLocal() override {
        for (Proof* p : owned) proof::release(p);
    }
    // A leaf over the literals (kept alive by the fixture).
    ClauseHyp* leaf(const std::vector<Lit>& lits) {
        dpll::Clause* c = clause(lits);
        c->retain();
        auto* h = new ClauseHyp(c);
        owned.push_back(h);
        return h;
    }
    TheoryLemma* lemma(const std::vector<Lit>& lits) {
        dpll::Clause* c = clause(lits);
        c->retain();
        auto* t = new TheoryLemma(c, nullptr);
        owned.push_back(t);
        return t;
    }
    // A chain over shared nodes; the fixture keeps the returned reference.
    BooleanResolutionChain* res(Proof* start, std::vector<std::pair<Lit, Proof*>> steps) {
        auto* c = new BooleanResolutionChain(proof::share(start));
        for (auto& s : steps) c->add_to_chain(s.first, proof::share(s.second));
        owned.push_back(c);
        return c;
    }
    Lit m(int i, bool neg = false) { return lit(mixed[i], neg); }
    Lit x(int i, bool neg = false) { return lit(b[i], neg); }

    std::vector<Lit> derived(Proof* p) {
        std::vector<Lit> out;
        EXPECT_TRUE(dpll::proof::derive_clause(p, out));
        return out;
    }
    // Every chain with a mixed pivot is one positive step over leaves and such chains.
    std::string ie_local_violation(IeLocalProofBuilder& bld, Proof* root) {
        std::vector<Proof*> stack{root};
        std::set<Proof*> seen;
        auto mixed_node = [&](Proof* p) {
            auto* c = dynamic_cast<BooleanResolutionChain*>(p);
            if (!c) return false;
            for (auto& s : c->get_steps()) {
                if (bld.must_raise(s.pivot)) return true;
            }
            return false;
        };
        while (!stack.empty()) {
            Proof* p = stack.back();
            stack.pop_back();
            if (!seen.insert(p).second) continue;
            auto* c = dynamic_cast<BooleanResolutionChain*>(p);
            if (!c) continue;
            if (mixed_node(p)) {
                if (c->get_steps().size() != 1) return "mixed pivot in a multi-step chain";
                if (dpll::sign(c->get_steps()[0].pivot)) return "negative mixed pivot";
                for (Proof* q : {c->get_start(), c->get_steps()[0].proof}) {
                    if (dynamic_cast<BooleanResolutionChain*>(q) && !mixed_node(q)) {
                        return "non-mixed resolution below a mixed one";
                    }
                }
            }
            stack.push_back(c->get_start());
            for (auto& s : c->get_steps()) stack.push_back(s.proof);
        }
        return "";
    }
};

TEST_F(IeLocal, MustRaise) {
    IeLocalProofBuilder bld(&cls);
    EXPECT_TRUE(bld.must_raise(m(0)));
    EXPECT_TRUE(bld.must_raise(m(0, true)));
    EXPECT_FALSE(bld.must_raise(x(0)));
    EXPECT_FALSE(bld.must_raise(dpll::mk_lit(100000)));  // beyond the engine's table
}

TEST_F(IeLocal, IdentityWithoutMixedPivots) {
    Proof* r = res(leaf({x(0)}), {{x(0), leaf({x(0)})}});
    (void)r;
    auto* root = res(leaf({x(0, true)}), {{x(0), leaf({x(0)})}});
    const int before = root->refs();
    IeLocalProofBuilder bld(&cls);
    BooleanResolutionChain* out = bld.make_ie_local(root);
    EXPECT_EQ(out, root);
    EXPECT_EQ(root->refs(), before + 1);
    EXPECT_EQ(bld.num_created(), 0u);
    proof::release(out);
}

// A resolution on a mixed pivot between two leaves becomes a new single step over the same
// leaves, oriented on the positive literal.
TEST_F(IeLocal, MixedPivotBetweenLeavesBothPolarities) {
    for (bool negative : {false, true}) {
        ClauseHyp* hold_neg = leaf({m(0, true), x(1)});  // holds the complement of m0
        ClauseHyp* hold_pos = leaf({m(0)});
        ClauseHyp* last = leaf({x(1, true)});
        Proof* inner =
            negative ? res(hold_pos, {{m(0, true), hold_neg}}) : res(hold_neg, {{m(0), hold_pos}});
        auto* root = res(inner, {{x(1, true), last}});
        IeLocalProofBuilder bld(&cls);
        BooleanResolutionChain* out = bld.make_ie_local(root);
        EXPECT_TRUE(derived(out).empty());
        EXPECT_EQ(ie_local_violation(bld, out), "");
        auto* first = dynamic_cast<BooleanResolutionChain*>(out->get_start());
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, inner);
        ASSERT_EQ(first->get_steps().size(), 1u);
        EXPECT_EQ(first->get_start(), hold_neg);
        EXPECT_EQ(first->get_steps()[0].pivot, m(0));
        EXPECT_EQ(first->get_steps()[0].proof, hold_pos);
        ASSERT_EQ(out->get_steps().size(), 1u);
        EXPECT_EQ(out->get_steps()[0].proof, last);
        proof::release(out);
    }
}

TEST_F(IeLocal, StitchShortcutsAndSets) {
    IeLocalProofBuilder bld(&cls);
    ClauseHyp* p = leaf({x(0), x(1)});
    ClauseHyp* q = leaf({x(0, true)});
    ClauseHyp* r = leaf({x(2)});
    bld.build_lit_set(p);
    bld.build_lit_set(q);
    bld.build_lit_set(r);
    EXPECT_EQ(bld.stitch(p, x(2), q, nullptr), p);  // p lacks the complement of the pivot
    EXPECT_EQ(bld.stitch(q, x(0), r, nullptr), r);  // q holds it, r lacks the pivot
    Proof* s = bld.stitch(q, x(0), p, nullptr);
    ASSERT_NE(s, p);
    const proof::ProofLitSet* set = bld.lit_set(s);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(std::vector<Lit>(set->begin(), set->end()), std::vector<Lit>{x(1)});
    // A node without a recorded set counts as empty and gets an empty set.
    Proof* fresh = leaf({x(3)});
    EXPECT_FALSE(bld.has_lit(fresh, x(3)));
    EXPECT_TRUE(bld.lit_is_removed(fresh, x(3)));
    ASSERT_NE(bld.lit_set(fresh), nullptr);
    // The replaced node lends its set when the ascending walk finds it in p and q.
    Proof* n = leaf({x(1)});
    bld.build_lit_set(n);
    EXPECT_TRUE(bld.lit_set_contained(n, q, x(0), p));
    Proof* wider = leaf({x(1), x(3)});
    bld.build_lit_set(wider);
    EXPECT_FALSE(bld.lit_set_contained(wider, q, x(0), p));
    bld.reset();
    EXPECT_EQ(bld.num_created(), 0u);
}

// Case 1: the mixed pivot c has on its complement's side a resolution of f and e on a
// non-mixed d, both holding the complement of c; the other side holds neither d nor its
// complement. The result resolves on d the two resolutions of f and of e with the other side.
TEST_F(IeLocal, RaisePastNonMixedResolution) {
    ClauseHyp* f = leaf({m(0, true), x(0, true)});
    ClauseHyp* e = leaf({m(0, true), x(0)});
    ClauseHyp* other = leaf({m(0)});
    auto* a = res(f, {{x(0), e}});
    auto* root = res(a, {{m(0), other}});
    IeLocalProofBuilder bld(&cls);
    BooleanResolutionChain* out = bld.make_ie_local(root);
    EXPECT_TRUE(derived(out).empty());
    EXPECT_EQ(ie_local_violation(bld, out), "");
    ASSERT_EQ(out->get_steps().size(), 1u);
    EXPECT_EQ(out->get_steps()[0].pivot, x(0));
    auto* left = dynamic_cast<BooleanResolutionChain*>(out->get_start());
    auto* right = dynamic_cast<BooleanResolutionChain*>(out->get_steps()[0].proof);
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->get_start(), f);
    EXPECT_EQ(left->get_steps()[0].proof, other);
    EXPECT_EQ(right->get_start(), e);
    EXPECT_EQ(right->get_steps()[0].proof, other);
    proof::release(out);
}

// Re-assembly: a chain untouched by the rewriting is kept as the same object; a chain whose
// steps all become useless is replaced by its start.
TEST_F(IeLocal, ReassemblyKeepsAndDrops) {
    auto* kept = res(leaf({x(0), x(1)}), {{x(1, true), leaf({x(1, true)})}});  // x0
    // The rewriting resolves f with b directly (b holds the complement of x0), so x1 of e
    // leaves the sub-proof and the step of w that resolved it away drops.
    ClauseHyp* f = leaf({m(0, true), x(0, true)});
    ClauseHyp* e = leaf({m(0, true), x(0), x(1)});
    ClauseHyp* bb = leaf({m(0), x(0, true)});
    auto* sub = res(res(f, {{x(0), e}}), {{m(0), bb}});      // x1, -x0
    auto* w = res(sub, {{x(1, true), leaf({x(1, true)})}});  // -x0
    auto* root = res(w, {{x(0), kept}});
    IeLocalProofBuilder bld(&cls);
    BooleanResolutionChain* out = bld.make_ie_local(root);
    EXPECT_TRUE(derived(out).empty());
    EXPECT_EQ(ie_local_violation(bld, out), "");
    ASSERT_EQ(out->get_steps().size(), 1u);
    EXPECT_EQ(out->get_steps()[0].proof, kept);
    auto* start = dynamic_cast<BooleanResolutionChain*>(out->get_start());
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->get_start(), f);
    EXPECT_EQ(start->get_steps()[0].proof, bb);
    proof::release(out);
}

// A sub-proof shared by two chains to rewrite is binarised and raised once: both users see
// the same rewritten node.
TEST_F(IeLocal, SharedSubproofRaisedOnce) {
    ClauseHyp* hn = leaf({m(0, true), x(0)});
    ClauseHyp* hp = leaf({m(0)});
    auto* shared = res(hn, {{m(0), hp}});                                       // proves x0
    auto* left = res(shared, {{x(0, true), leaf({x(0, true), x(1)})}});         // x1
    auto* right = res(shared, {{x(0, true), leaf({x(0, true), x(1, true)})}});  // -x1
    auto* root = res(left, {{x(1, true), right}});
    IeLocalProofBuilder bld(&cls);
    BooleanResolutionChain* out = bld.make_ie_local(root);
    EXPECT_TRUE(derived(out).empty());
    auto* l = dynamic_cast<BooleanResolutionChain*>(out->get_start());
    auto* r = dynamic_cast<BooleanResolutionChain*>(out->get_steps()[0].proof);
    ASSERT_TRUE(l && r);
    EXPECT_EQ(l->get_start(), r->get_start());
    EXPECT_NE(l->get_start(), shared);
    proof::release(out);
}

// Everything collapses to one leaf: the result is a chain without steps over it.
TEST_F(IeLocal, RefutationRewrittenToOneLeaf) {
    ClauseHyp* empty = leaf({});
    ClauseHyp* hp = leaf({m(0)});
    auto* root = res(empty, {{m(0), hp}});
    IeLocalProofBuilder bld(&cls);
    BooleanResolutionChain* out = bld.make_ie_local(root);
    EXPECT_NE(out, root);
    EXPECT_EQ(out->get_start(), empty);
    EXPECT_TRUE(out->get_steps().empty());
    EXPECT_TRUE(derived(out).empty());
    proof::release(out);
}

TEST_F(IeLocal, Errors) {
    IeLocalProofBuilder bld(&cls);
    struct Odd : Proof {};
    Odd* odd = new Odd;
    owned.push_back(odd);
    auto text = [](auto f) {
        try {
            f();
        } catch (const IeLocalProofBuilder::error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(text([&] { bld.build_lit_set(odd); }), "unrecognized proof step");
    auto* root = res(res(leaf({m(0, true)}), {{m(0), leaf({m(0)})}}), {{x(0), odd}});
    EXPECT_EQ(text([&] { bld.make_ie_local(root); }), "unrecognized proof rule");
    ClauseHyp* l = leaf({x(0)});
    bld.set_raised(l, l);
    bld.set_raised(l, owned[0]);
    EXPECT_EQ(text([&] { bld.set_raised(l, owned[1]); }), "set_raised on an already-raised proof");
    bld.reset();
}

TEST_F(IeLocal, LogProof) {
    ClauseHyp* h = leaf({m(0, true), dpll::mk_lit(90000, true)});
    ClauseHyp* g = leaf({m(0)});
    auto* root = res(h, {{m(0), g}, {m(0), g}});
    TheoryLemma* t = lemma({x(0)});
    auto* top = res(root, {{x(0), t}});
    IeLocalProofBuilder bld(&cls);
    testing::internal::CaptureStdout();
    bld.log_proof(top, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              " @2(RES:\n"
              "  @3(RES:\n"
              "   @4(HYP: !(`=_U` a b) <~90000> ) [(`=_U` a b)]\n"
              "   @5(HYP: (`=_U` a b) ) [(`=_U` a b)]\n"
              "   #5) [b0]\n"
              "  @6(TLEMMA: b0 ))\n");
}

// Random refutations built top-down (each node proves a given clause by a chain of 1-3
// resolutions), with shared sub-proofs, over mixed and non-mixed atoms.
struct RandomRefutation {
    IeLocal& fx;
    std::mt19937& rng;
    std::map<std::vector<Lit>, Proof*> memo;
    std::vector<Lit> atoms;

    Proof* prove(std::vector<Lit> c, int depth) {
        std::sort(c.begin(), c.end());
        auto it = memo.find(c);
        if (it != memo.end() && rng() % 3) return it->second;
        std::vector<Lit> free;
        for (Lit a : atoms) {
            if (!std::binary_search(c.begin(), c.end(), a) &&
                !std::binary_search(c.begin(), c.end(), dpll::neg(a))) {
                free.push_back(a);
            }
        }
        Proof* p;
        if (depth == 0 || free.empty() || rng() % 5 == 0) {
            p = rng() % 4 ? static_cast<Proof*>(fx.leaf(c)) : fx.lemma(c);
        } else {
            std::shuffle(free.begin(), free.end(), rng);
            const std::size_t k = std::min<std::size_t>(free.size(), 1 + rng() % 3);
            std::vector<Lit> piv;
            for (std::size_t i = 0; i < k; ++i)
                piv.push_back(rng() % 2 ? free[i] : dpll::neg(free[i]));
            std::vector<Lit> start = c;
            for (Lit l : piv) start.push_back(dpll::neg(l));
            std::vector<std::pair<Lit, Proof*>> steps;
            for (std::size_t i = 0; i < k; ++i) {
                std::vector<Lit> pc{piv[i]};
                for (Lit l : c) {
                    if (rng() % 2) pc.push_back(l);
                }
                for (std::size_t j = i + 1; j < k; ++j) {
                    if (rng() % 3 == 0) pc.push_back(dpll::neg(piv[j]));
                }
                steps.push_back({piv[i], prove(pc, depth - 1)});
            }
            p = fx.res(prove(start, depth - 1), steps);
        }
        memo[c] = p;
        return p;
    }
};

TEST_F(IeLocal, RandomRefutations) {
    std::mt19937 rng(12345);
    std::vector<Lit> atoms;
    for (int i = 0; i < 4; ++i) atoms.push_back(m(i));
    for (int i = 0; i < 5; ++i) atoms.push_back(x(i));
    int rewrote = 0;
    for (int round = 0; round < 400; ++round) {
        RandomRefutation gen{*this, rng, {}, atoms};
        auto* root = dynamic_cast<BooleanResolutionChain*>(gen.prove({}, 2 + round % 4));
        if (!root) continue;
        std::vector<Proof*> leaves;
        std::map<Proof*, int> refs;
        for (Proof* p : owned) {
            if (!dynamic_cast<BooleanResolutionChain*>(p)) refs[p] = p->refs();
        }
        IeLocalProofBuilder bld(&cls);
        BooleanResolutionChain* out = bld.make_ie_local(root);
        if (out != root) ++rewrote;
        std::vector<Lit> d;
        ASSERT_TRUE(dpll::proof::derive_clause(out, d)) << "round " << round;
        EXPECT_TRUE(d.empty()) << "round " << round;
        const std::string why = ie_local_violation(bld, out);
        if (!why.empty()) {
            bld.log_proof(root, 0);
            bld.log_proof(out, 0);
        }
        ASSERT_EQ(why, "") << "round " << round;
        proof::release(out);
        for (auto& r : refs) ASSERT_EQ(r.first->refs(), r.second) << "round " << round;
        for (Proof* p : owned) proof::release(p);
        owned.clear();
    }
    EXPECT_GT(rewrote, 100);
}

}  // namespace
}  // namespace tarn
