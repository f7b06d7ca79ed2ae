// External proofs of the interval search: the rule of every node, the shape of its premises,
// and soundness checked on the converted tree itself. Resolution steps are replayed over the
// leaf terms down to the empty clause, the hypotheses are the conflict's literals, and every
// interval lemma is checked valid by evaluating it at every value of a tiny format.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "fpic_solver_fixture.h"
#include "sat/externalproof.h"
#include "sat/proof.h"
#include "theories/fp/fpsolverhelpers.h"
#include "theories/fpic/fpicproof.h"

namespace tarn {
namespace fpictest {
namespace {

using Clause = std::vector<Term_ const*>;

class FpicExternalProof : public FpicSolverTest {
  protected:
    // 1 sign, 3 exponent and 2 fraction bits: 64 patterns, values up to 14.
    const IEEEFloat::format tiny{3, 2};
    Type const* tiny_t = mgr.get_fp_type(3, 2);
    Term_ const* x = var("x", tiny_t);
    Term_ const* y = var("y", tiny_t);

    void SetUp() override {
        FpicSolverTest::SetUp();
        cfg.proof_generation = true;
    }
    Term_ const* tnum(double d) { return mgr.make_fp_bits_number(fl(d, tiny).get_bits(), 3, 2); }
    Term_ const* neg(Term_ const* t) {
        return mgr.get_tag(t->get_symbol()) == SymbolTag::NOT ? t->get_child(0) : mgr.make_not(t);
    }
    static Term_ const* leaf(const ExternalProof* e) { return e ? e->get_term() : nullptr; }

    // What a walk over the external tree found.
    std::map<std::string, int> rules;
    std::set<Term_ const*> hyps;
    std::vector<Clause> lemmas;
    std::vector<Term_ const*> rounding_atoms;
    std::map<const ExternalProof*, Clause> clauses;

    static void add_unique(Clause& c, Term_ const* t) {
        if (std::find(c.begin(), c.end(), t) == c.end()) c.push_back(t);
    }
    // The clause the node derives, checking the premises its rule asks for.
    Clause derive(const ExternalProof* e) {
        auto done = clauses.find(e);
        if (done != clauses.end()) return done->second;
        Clause c;
        EXPECT_FALSE(e->is_term());
        const std::string rule = e->get_name();
        ++rules[rule];
        const std::size_t n = e->get_arity();
        if (rule == "fp-hyp") {
            EXPECT_EQ(n, 1u);
            EXPECT_NE(leaf(e->get_child(0)), nullptr);
            c.push_back(leaf(e->get_child(0)));
            hyps.insert(c[0]);
        } else if (rule == "fp-icp-lemma") {
            EXPECT_GE(n, 1u);
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_NE(leaf(e->get_child(i)), nullptr);
                add_unique(c, leaf(e->get_child(i)));
            }
            lemmas.push_back(c);
        } else if (rule == "fp-acdcl-res") {
            EXPECT_TRUE(n >= 3 && n % 2 == 1) << n;
            c = derive(e->get_child(0));
            for (std::size_t i = 1; i + 1 < n; i += 2) {
                Term_ const* pivot = leaf(e->get_child(i));
                EXPECT_NE(pivot, nullptr) << "premise " << i;
                const Clause d = derive(e->get_child(i + 1));
                // The running clause holds the pivot's negation, the step's premise the pivot.
                auto it = std::find(c.begin(), c.end(), neg(pivot));
                EXPECT_NE(it, c.end()) << "step " << i / 2;
                if (it != c.end()) c.erase(it);
                EXPECT_NE(std::find(d.begin(), d.end(), pivot), d.end()) << "step " << i / 2;
                for (Term_ const* t : d) {
                    if (t != pivot) add_unique(c, t);
                }
            }
        } else if (rule == "fp-rounding-proof") {
            EXPECT_GE(n, 2u);
            c = derive(e->get_child(0));
            for (std::size_t i = 1; i < n; ++i) {
                EXPECT_NE(leaf(e->get_child(i)), nullptr);
                rounding_atoms.push_back(leaf(e->get_child(i)));
                add_unique(c, neg(leaf(e->get_child(i))));
            }
        } else {
            ADD_FAILURE() << "unexpected rule " << rule;
        }
        clauses[e] = c;
        return c;
    }

    // The truth of a leaf term with x and y (and rm, through `from`/`to`) at the given values.
    int truth(Term_ const* t, const hsh::HashMap<Term_ const*, IEEEFloat>& model,
              const std::vector<Term_ const*>& from, const std::vector<Term_ const*>& to) {
        const SymbolTag::tag tag = mgr.get_tag(t->get_symbol());
        if (tag == SymbolTag::NOT) return !truth(t->get_child(0), model, from, to);
        if (tag == SymbolTag::AND || tag == SymbolTag::OR) {
            bool all = true, any = false;
            for (Term_ const* c : *t) {
                const bool v = truth(c, model, from, to);
                all = all && v;
                any = any || v;
            }
            return tag == SymbolTag::AND ? all : any;
        }
        if (!from.empty()) t = mgr.substitute(t, from, to);
        Term_ const* v = fp::evaluate_with_model(&mgr, model, t);
        if (v == mgr.make_true()) return 1;
        if (v == mgr.make_false()) return 0;
        ADD_FAILURE() << "no truth value for " << t->to_str();
        return 0;
    }
    // Every lemma holds at each of the 64 x 64 points.
    void expect_lemmas_valid(const std::vector<Term_ const*>& from = {},
                             const std::vector<Term_ const*>& to = {}) {
        ASSERT_FALSE(lemmas.empty());
        for (const Clause& c : lemmas) {
            for (unsigned a = 0; a < 64; ++a) {
                for (unsigned b = 0; b < 64; ++b) {
                    hsh::HashMap<Term_ const*, IEEEFloat> model;
                    model[x] = IEEEFloat::from_bits(QNumber(a), tiny);
                    model[y] = IEEEFloat::from_bits(QNumber(b), tiny);
                    bool holds = false;
                    for (Term_ const* l : c) holds = holds || truth(l, model, from, to);
                    ASSERT_TRUE(holds) << "lemma fails at patterns " << a << ", " << b;
                }
            }
        }
    }
    std::set<Term_ const*> conflict_terms(std::vector<TheoryLit>* rounding = nullptr) {
        std::vector<TheoryLit> c;
        S().get_conflict(c);
        std::set<Term_ const*> out;
        for (TheoryLit l : c) {
            Term_ const* t;
            int m;
            if (rounding && S().is_rounding_eq(l, t, m)) {
                rounding->push_back(l);
                continue;
            }
            out.insert(l.negated() ? mgr.make_not(l.atom()) : l.atom());
        }
        return out;
    }
    // 1 <= x <= 2, y = x * x under `rm`, 4 < y: unsatisfiable in the tiny format, where the
    // largest square is 2 * 2 = 4.
    void add_square_problem(Term_ const* rm) {
        add(le(tnum(1.0), x));
        add(le(x, tnum(2.0)));
        add(eq(y, mgr.make_fp_mul(rm, x, x)));
        add(lt(tnum(4.0), y));
    }
};

TEST_F(FpicExternalProof, RefutationReplaysOverTheLeaves) {
    for (int generalization : {0, 1, 2, 3}) {
        solver.reset();
        rules.clear();
        hyps.clear();
        lemmas.clear();
        clauses.clear();
        cfg.theory.fp.acdcl_conflict_generalization = generalization;
        add_square_problem(rne());
        ASSERT_FALSE(check());
        proof::Proof* p = S().get_conflict_proof();
        ASSERT_NE(p, nullptr);
        ProofManager pm(&mgr, nullptr, nullptr, nullptr);
        ExternalProof* root = S().get_external_proof(&pm, p);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(pm.find_in_cache(p), root);
        EXPECT_STREQ(root->get_name(), "fp-acdcl-res");
        EXPECT_TRUE(derive(root).empty()) << "the refutation derives a non-empty clause";
        EXPECT_GE(rules["fp-hyp"], 1);
        EXPECT_GE(rules["fp-icp-lemma"], 1);
        EXPECT_EQ(rules.size(), 3u);
        // The hypotheses are exactly the conflict's literals.
        EXPECT_EQ(hyps, conflict_terms());
        expect_lemmas_valid();
        // Converted once: a second call adds no node.
        const std::size_t nodes = pm.get_nodes().size();
        EXPECT_EQ(S().get_external_proof(&pm, p), root);
        EXPECT_EQ(pm.get_nodes().size(), nodes);
        proof::release(p);
    }
}

TEST_F(FpicExternalProof, SymbolicRoundingWrapsTheRefutation) {
    Term_ const* rm = rm_var("rm");
    Term_ const* fix = eq(rm, rne());
    add_square_problem(rm);
    add(fix);
    ASSERT_FALSE(check());
    std::vector<TheoryLit> rounding;
    const std::set<Term_ const*> lits = conflict_terms(&rounding);
    EXPECT_EQ(rounding, std::vector<TheoryLit>{TheoryLit(fix, false)});
    proof::Proof* p = S().get_conflict_proof();
    ASSERT_NE(p, nullptr);
    ProofManager pm(&mgr, nullptr, nullptr, nullptr);
    ExternalProof* root = S().get_external_proof(&pm, p);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->get_name(), "fp-rounding-proof");
    ASSERT_EQ(root->get_arity(), 2u);
    EXPECT_STREQ(root->get_child(0)->get_name(), "fp-acdcl-res");
    EXPECT_EQ(leaf(root->get_child(1)), fix);
    // The interval refutation below the wrapper derives the empty clause; the wrapper adds the
    // fixing as a premise.
    EXPECT_TRUE(derive(root->get_child(0)).empty());
    EXPECT_EQ(derive(root), Clause{mgr.make_not(fix)});
    EXPECT_EQ(rounding_atoms, std::vector<Term_ const*>{fix});
    EXPECT_EQ(hyps, lits);
    expect_lemmas_valid({rm}, {rne()});
    proof::release(p);

    // The lemma that a symbolic mode is one of the four names the mode term.
    ASSERT_TRUE(S().has_lemmas());
    std::vector<TheoryLit> clause;
    TheorySolver::LemmaInfo info = S().get_lemma(clause);
    ASSERT_EQ(clause.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(clause[i].atom(), eq(rm, fp::rounding_constant(&mgr, i)));
    proof::Proof* lp = S().get_lemma_proof(info.data);
    ExternalProof* le_ = S().get_external_proof(&pm, lp);
    ASSERT_NE(le_, nullptr);
    EXPECT_STREQ(le_->get_name(), "fp-rounding-lemma");
    ASSERT_EQ(le_->get_arity(), 1u);
    EXPECT_EQ(leaf(le_->get_child(0)), rm);
    proof::release(lp);
}

TEST_F(FpicExternalProof, InconsistentModesAndForeignNodes) {
    Term_ const* rm = rm_var("rm");
    Term_ const* is_rne = eq(rm, rne());
    Term_ const* is_rtz = eq(rm, mgr.make_fprounding_zero());
    add(lt(x, tnum(1.0)));
    add(is_rne);
    add(is_rtz);
    ASSERT_FALSE(check());
    std::vector<TheoryLit> c;
    S().get_conflict(c);
    EXPECT_EQ(c.size(), 2u);
    for (Term_ const* a : {is_rne, is_rtz})
        EXPECT_NE(std::find(c.begin(), c.end(), TheoryLit(a, false)), c.end());
    proof::Proof* p = S().get_conflict_proof();
    ASSERT_NE(dynamic_cast<fp::FpRoundingEqProof*>(p), nullptr);
    ProofManager pm(&mgr, nullptr, nullptr, nullptr);
    ExternalProof* e = S().get_external_proof(&pm, p);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->get_name(), "fp-rounding-eqproof");
    EXPECT_EQ(e->get_arity(), 0u);
    proof::release(p);

    // A node of no interval kind converts to nothing.
    auto* foreign = new fp::FpIntervalProof();
    EXPECT_EQ(S().get_external_proof(&pm, foreign), nullptr);
    EXPECT_EQ(pm.find_in_cache(foreign), nullptr);
    proof::release(foreign);
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
