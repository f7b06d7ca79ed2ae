// External proofs of EUF reasoning: the solver's proof nodes convert to "euf-*" rules with the
// premises in order, shared through the manager's cache, and an unsatisfiable problem solved
// with proofs gives a tree whose theory lemmas hold them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "euf_terms.h"
#include "eufsearch.h"
#include "sat/dpllproof.h"
#include "sat/externalproof.h"
#include "theories/euf/eufproof.h"
#include "util/hashmap.h"

namespace tarn {
namespace {

using namespace euftest;

// A null name counts as no match, so unnamed nodes can be passed in. A string shorter than the
// prefix fails too: compare() clamps its length, and "eu" differs from "euf-".
bool starts_with(const char* s, const char* prefix) {
    return s && std::string(s).compare(0, std::string(prefix).size(), prefix) == 0;
}

// Checks every "euf-*" node below `e` against the rule table; returns the atoms of the
// "euf-hyp" nodes, and counts the rule names met.
std::vector<Term_ const*> check_euf_nodes(TermManager& tm, const ExternalProof* top,
                                          std::vector<std::string>* names = nullptr) {
    std::vector<Term_ const*> hyps;
    // Converted proofs share nodes, so the tree is really a DAG. Marking nodes as seen checks each
    // one once, which means `names` gets one entry per distinct node, not one per use.
    hsh::HashSet<const ExternalProof*> seen;
    std::vector<const ExternalProof*> todo{top};
    auto is_rule = [](const ExternalProof* c) { return c && starts_with(c->get_name(), "euf-"); };
    while (!todo.empty()) {
        const ExternalProof* e = todo.back();
        todo.pop_back();
        // Term leaves are dropped before their name is asked for, since only rule nodes have a
        // rule name and premises to check.
        if (e->is_term() || !seen.insert(e).second) continue;
        // The children are queued before the name filter below, so "euf-*" nodes under a node of
        // another kind are still reached.
        for (std::size_t i = 0; i < e->get_arity(); ++i) todo.push_back(e->get_child(i));
        if (!starts_with(e->get_name(), "euf-")) continue;
        const std::string name = e->get_name();
        if (names) names->push_back(name);
        const std::size_t n = e->get_arity();
        if (name == "euf-hyp") {
            EXPECT_EQ(1u, n);
            // EXPECT_EQ reports a wrong arity but carries on, so the arity is tested again here
            // before child 0 is read.
            if (n == 1 && e->get_child(0)->is_term()) hyps.push_back(e->get_child(0)->get_term());
        } else if (name == "euf-trans") {
            EXPECT_LE(1u, n);
            for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(is_rule(e->get_child(i)));
        } else if (name == "euf-congr") {
            EXPECT_LE(1u, n);
            for (std::size_t i = 0; i < n; ++i) {
                const ExternalProof* c = e->get_child(i);
                // An argument pair that needs no proof is represented by the term `true`. The rule
                // test comes first, so get_term() is asked only of a child that is not a "euf-*"
                // node.
                EXPECT_TRUE(is_rule(c) || c->get_term() == tm.make_true());
            }
        } else if (name == "euf-neq") {
            // A plain test with ADD_FAILURE replaces ASSERT_EQ, which can only be used in
            // functions returning void. The `continue` keeps the child accesses below within the
            // arity.
            if (n != 2) {
                ADD_FAILURE() << "euf-neq of arity " << n;
                continue;
            }
            EXPECT_TRUE(e->get_child(0)->is_term());
            EXPECT_TRUE(is_rule(e->get_child(1)));
        } else if (name == "euf-numneq") {
            if (n != 3) {
                ADD_FAILURE() << "euf-numneq of arity " << n;
                continue;
            }
            EXPECT_TRUE(e->get_child(0)->is_term());
            EXPECT_TRUE(e->get_child(1)->is_term());
            // The two numerals come first, and the proof that they are equal is the last premise.
            EXPECT_TRUE(is_rule(e->get_child(2)));
        } else {
            ADD_FAILURE() << "unknown rule " << name;
        }
    }
    return hyps;
}

// Pipeline with the facts asserted but not yet solved; the caller runs solve(). Proof generation
// has to be switched on before build(), which constructs the engine and the manager from the
// configuration, and formulas can go in only after build() has attached them.
struct Solved {
    EufPipeline p;
    explicit Solved(TermManager& tm, const std::vector<Term_ const*>& facts) : p(tm) {
        p.cfg.proof_generation = true;
        p.build();
        for (Term_ const* f : facts) p.assert_formula(f);
    }
};

// The "theory-lemma" nodes of a tree.
std::vector<const ExternalProof*> theory_lemmas(const ExternalProof* top) {
    // The same explicit-stack walk as in check_euf_nodes. Children of a lemma are queued as well,
    // so a lemma nested below another one is found, and a shared lemma is listed once.
    std::vector<const ExternalProof*> out;
    hsh::HashSet<const ExternalProof*> seen;
    std::vector<const ExternalProof*> todo{top};
    while (!todo.empty()) {
        const ExternalProof* e = todo.back();
        todo.pop_back();
        if (e->is_term() || !seen.insert(e).second) continue;
        if (std::string(e->get_name()) == "theory-lemma") out.push_back(e);
        for (std::size_t i = 0; i < e->get_arity(); ++i) todo.push_back(e->get_child(i));
    }
    return out;
}

// Each case is refuted through the whole pipeline and its external proof is then searched for
// theory lemmas. A lemma lists its literals first and the theory proof as its last child.
TEST(EufExternalProof, UnsatProblemsGiveTheoryLemmasWithEufProofs) {
    Vocabulary v;
    struct Case {
        std::vector<Term_ const*> facts;
        const char* root_rule;    // of the lemma's theory proof
        const char* needed_rule;  // met somewhere below it
    };
    const std::vector<Case> cases = {
        // congruence over a transitive chain
        {{v.eq(v.a, v.b), v.eq(v.b, v.c), v.tm.make_not(v.eq(v.f(v.a), v.f(v.c)))},
         "euf-neq",
         "euf-congr"},
        // a predicate applied to equal arguments
        {{v.eq(v.a, v.b), v.p(v.a), v.tm.make_not(v.p(v.b))}, "euf-neq", "euf-congr"},
        // distinct numerals made equal
        {{v.eq(v.x, v.num(1)), v.eq(v.x, v.y), v.eq(v.y, v.num(2))}, "euf-numneq", "euf-trans"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        Solved s(v.tm, cases[k].facts);
        ASSERT_FALSE(s.p.engine->solve()) << k;
        // Built only after solve() has returned false, because it takes the refutation as its
        // root. Being declared after `s`, it is also destroyed before the engine and manager it
        // points to.
        ProofManager pm(&v.tm, s.p.engine.get(), s.p.mgr.get(), s.p.engine->get_unsat_proof());
        const ExternalProof* top = pm.get();
        const auto lemmas = theory_lemmas(top);
        ASSERT_FALSE(lemmas.empty()) << k;
        bool root_seen = false;
        for (const ExternalProof* l : lemmas) {
            // Arity 0 must be ruled out first: the unsigned `get_arity() - 1` would wrap around.
            ASSERT_LT(0u, l->get_arity());
            const ExternalProof* last = l->get_child(l->get_arity() - 1);
            ASSERT_FALSE(last->is_term()) << k;
            // Collected over all lemmas of the case: one lemma with the expected root rule is
            // enough. The needed rule below is stricter and must occur in every lemma.
            root_seen = root_seen || std::string(last->get_name()) == cases[k].root_rule;
            std::vector<std::string> names;
            const auto hyps = check_euf_nodes(v.tm, last, &names);
            // Every hypothesis is a literal of the problem (atom or negated atom) in the lemma.
            for (Term_ const* h : hyps) {
                bool in_lemma = false;
                // The bound `i + 1 < arity` leaves out the last child, which is the proof and not
                // a literal.
                for (std::size_t i = 0; i + 1 < l->get_arity(); ++i) {
                    Term_ const* t = l->get_child(i)->get_term();
                    // A hypothesis holds the atom, while the lemma may hold it in either polarity.
                    // Comparing pointers works because the term manager returns the same term for
                    // the same negation.
                    in_lemma = in_lemma || t == h || t == v.tm.make_not(h);
                }
                EXPECT_TRUE(in_lemma) << k << " " << h->to_str();
            }
            bool needed = false;
            for (const auto& n : names) needed = needed || n == cases[k].needed_rule;
            EXPECT_TRUE(needed) << k;
        }
        EXPECT_TRUE(root_seen) << k;
    }
}

// Converts hand-built proof nodes without solving anything, so the proof manager gets no
// refutation. This pins down the exact shape of each external node and the pointer identity of
// cached ones.
TEST(EufExternalProof, NodesConvertPerRuleTableAndShareThroughTheCache) {
    Vocabulary v;
    EufPipeline p(v.tm);
    p.build();
    ProofManager pm(&v.tm, p.engine.get(), p.mgr.get(), nullptr);
    Term_ const* ab = v.eq(v.a, v.b);
    Term_ const* bc = v.eq(v.b, v.c);
    Term_ const* gg = v.eq(v.g(v.a, v.d), v.g(v.c, v.d));

    // a = b = c, so g(a, d) = g(c, d) by congruence (d = d needs no proof), against the atom.
    auto* hab = new euf::EqHyp(v.a, v.b, ab);
    auto* hbc = new euf::EqHyp(v.b, v.c, bc);
    auto* trans = new euf::EqTrans(v.a, v.c);
    // share() takes an extra reference because the test uses `hab` again later and releases it
    // itself. `hbc` is appended without it, so `trans` takes over the only reference.
    trans->append(euf::share(hab));
    trans->append(hbc);
    auto* congr = new euf::EqCongr(v.g(v.a, v.d), v.g(v.c, v.d));
    congr->add_arg(trans);
    congr->add_arg(nullptr);
    auto* neq = new euf::EqNeq(gg, congr, nullptr);

    const ExternalProof* e = p.euf->get_external_proof(&pm, neq);
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("euf-neq", e->get_name());
    ASSERT_EQ(2u, e->get_arity());
    EXPECT_EQ(gg, e->get_child(0)->get_term());
    const ExternalProof* c = e->get_child(1);
    EXPECT_STREQ("euf-congr", c->get_name());
    ASSERT_EQ(2u, c->get_arity());
    // The null argument added for d = d comes out as the term `true`, which keeps the premises
    // lined up with the argument positions.
    EXPECT_EQ(v.tm.make_true(), c->get_child(1)->get_term());
    const ExternalProof* t = c->get_child(0);
    EXPECT_STREQ("euf-trans", t->get_name());
    ASSERT_EQ(2u, t->get_arity());
    EXPECT_STREQ("euf-hyp", t->get_child(0)->get_name());
    EXPECT_EQ(ab, t->get_child(0)->get_child(0)->get_term());
    EXPECT_EQ(bc, t->get_child(1)->get_child(0)->get_term());
    for (euf::EqProof* q : std::vector<euf::EqProof*>{hab, hbc, trans, congr, neq}) {
        EXPECT_NE(nullptr, pm.find_in_cache(q));
    }

    // A second proof reusing a converted node gets the same node; nothing is converted again.
    auto* numneq = new euf::EqNumericNeq(v.num(1), v.num(2), euf::share(hab));
    // Counted after the first conversion, so the difference shows only what the second proof adds.
    // Its premise `hab` is already cached and adds nothing.
    const std::size_t before = pm.get_nodes().size();
    const ExternalProof* n = p.euf->get_external_proof(&pm, numneq);
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("euf-numneq", n->get_name());
    ASSERT_EQ(3u, n->get_arity());
    EXPECT_EQ(v.num(1), n->get_child(0)->get_term());
    EXPECT_EQ(v.num(2), n->get_child(1)->get_term());
    EXPECT_EQ(pm.find_in_cache(hab), n->get_child(2));
    EXPECT_EQ(before + 3, pm.get_nodes().size());  // two value leaves and the node

    // Nodes without external form stop the walk: no node for the root, but what was converted
    // below stays cached.
    auto* rel = new euf::EqNumericRel(v.x, v.y, v.leq(v.x, v.y), nullptr, nullptr);
    // This root has no external form itself, whereas `mixed` below is a convertible rule with one
    // unconvertible premise.
    EXPECT_EQ(nullptr, p.euf->get_external_proof(&pm, rel));
    auto* fresh = new euf::EqHyp(v.c, v.d, v.eq(v.c, v.d));
    auto* mixed = new euf::EqTrans(v.a, v.e);
    // The EqDynAck premise keeps `mixed` from getting a node or a cache entry, while its sibling
    // `fresh` must still be converted and cached.
    mixed->append(new euf::EqDynAck(v.f(v.a), v.f(v.b)));
    mixed->append(fresh);
    EXPECT_EQ(nullptr, p.euf->get_external_proof(&pm, mixed));
    EXPECT_EQ(nullptr, pm.find_in_cache(mixed));
    EXPECT_NE(nullptr, pm.find_in_cache(fresh));
    EXPECT_EQ(nullptr, p.euf->get_external_proof(&pm, nullptr));

    // Only the roots and `hab`, for which the test kept its own reference, are released here. The
    // other nodes were handed to a parent and go with it; listing them too would release them
    // twice.
    for (proof::Proof* q : std::vector<proof::Proof*>{hab, neq, numneq, rel, mixed}) {
        proof::release(q);
    }
}

// A chain this deep would risk exhausting the call stack if the conversion used one call frame per
// level. Each step is a transitivity node with the previous proof as its single premise.
TEST(EufExternalProof, DeepTransitivityConvertsWithoutRecursion) {
    Vocabulary v;
    EufPipeline p(v.tm);
    p.build();
    ProofManager pm(&v.tm, p.engine.get(), p.mgr.get(), nullptr);
    euf::EqProof* top = new euf::EqHyp(v.a, v.b, v.eq(v.a, v.b));
    const int depth = 300000;
    for (int i = 0; i < depth; ++i) {
        auto* t = new euf::EqTrans(v.a, v.b);
        t->append(top);
        top = t;
    }
    const ExternalProof* e = p.euf->get_external_proof(&pm, top);
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("euf-trans", e->get_name());
    // One node for each of the 300000 transitivity steps, one for the hypothesis and one leaf for
    // its atom: 300002 in all.
    EXPECT_EQ(std::size_t(depth) + 2, pm.get_nodes().size());
    // Every append handed over the previous node, so releasing the top frees the whole chain, and
    // the release has to cope with the same depth.
    proof::release(top);
}

}  // namespace
}  // namespace tarn
