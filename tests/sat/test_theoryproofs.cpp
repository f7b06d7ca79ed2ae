// Whole refutations with theory lemmas of the non-linear solver and of the floating-point
// interval search, converted by a ProofManager over a solving context: every lemma's theory
// node is the solver's own rule, and its premises are the lemma's literals (non-linear) or the
// negations of the conflict the lemma refutes (interval hypotheses).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "api/environment.h"
#include "config/configuration.h"
#include "sat/dpllsolver.h"
#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "theory/theorymanager.h"

namespace tarn {
namespace {

struct Case {
    const char* name;
    int fp_mode;
    const char* script;
    const char* prefix;             // the solver's rules begin with it
    std::set<std::string> present;  // rules that must occur
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char* kSquare =
    "(declare-const x (_ FloatingPoint 3 3)) (declare-const y (_ FloatingPoint 3 3))"
    "(assert (fp.leq ((_ to_fp 3 3) RNE 1.0) x)) (assert (fp.leq x ((_ to_fp 3 3) RNE 2.0)))"
    "(assert (= y (fp.mul RNE x x))) (assert (fp.lt ((_ to_fp 3 3) RNE 4.0) y))";

const Case kCases[] = {
    {"products", 1, "(declare-fun x () Real) (assert (< (* x x) (- 1)))", "na-", {}},
    {"tangents",
     1,
     "(declare-fun x () Real) (declare-fun y () Real) (assert (< 1 x)) (assert (< 1 y))"
     "(assert (< (* x y) 1))",
     "na-",
     {}},
    {"exp", 1, "(declare-fun x () Real) (assert (< (exp x) 0))", "na-", {"na-exp"}},
    {"interval", 2, kSquare, "fp-", {"fp-hyp", "fp-icp-lemma", "fp-acdcl-res"}},
};

class TheoryProofs : public ::testing::TestWithParam<Case> {};

TEST_P(TheoryProofs, LemmaNodesCarryTheSolversRules) {
    const Case& c = GetParam();
    Configuration cfg;
    cfg.proof_generation = true;
    cfg.theory.fp.mode = c.fp_mode;
    Environment env(&cfg, false);
    TermManager& tm = *env.get_term_manager();
    std::string script = c.script;
    std::istringstream in(script);
    env.assert_formula(env.from_smt2_script(in));
    ASSERT_EQ(env.check(), 0);
    ProofManager pm(&tm, env.get_dpll(), env.get_theory_manager(),
                    env.get_dpll()->get_unsat_proof());
    ASSERT_NE(pm.get(), nullptr);
    auto neg = [&](Term_ const* t) {
        return tm.get_tag(t->get_symbol()) == SymbolTag::NOT ? t->get_child(0) : tm.make_not(t);
    };
    std::set<std::string> rules;
    std::size_t lemmas = 0;
    for (const ExternalProof* e : pm.get_nodes()) {
        if (e->is_term() || std::string(e->get_name()) != "theory-lemma") continue;
        const std::size_t n = e->get_arity();
        ASSERT_GE(n, 1u);
        const ExternalProof* inner = e->get_child(n - 1);
        ASSERT_FALSE(inner->is_term()) << "a theory lemma without its theory's proof";
        const std::string rule = inner->get_name();
        if (rule.rfind(c.prefix, 0) != 0) continue;  // another theory's lemma
        ++lemmas;
        std::set<Term_ const*> clause;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            ASSERT_TRUE(e->get_child(i)->is_term());
            clause.insert(e->get_child(i)->get_term());
        }
        // Collect the solver's rules below, and its hypotheses.
        std::set<Term_ const*> hyps;
        std::vector<const ExternalProof*> todo{inner};
        std::set<const ExternalProof*> seen;
        while (!todo.empty()) {
            const ExternalProof* q = todo.back();
            todo.pop_back();
            if (q->is_term() || !seen.insert(q).second) continue;
            rules.insert(q->get_name());
            const std::string name = q->get_name();
            if (name == "fp-hyp") hyps.insert(q->get_child(0)->get_term());
            // The rounding-mode fixings a wrapped refutation holds under.
            if (name == "fp-rounding-proof") {
                for (std::size_t i = 1; i < q->get_arity(); ++i)
                    hyps.insert(q->get_child(i)->get_term());
            }
            for (std::size_t i = 0; i < q->get_arity(); ++i) todo.push_back(q->get_child(i));
        }
        if (std::string(c.prefix) == "na-") {
            std::set<Term_ const*> premises;
            for (std::size_t i = 0; i < inner->get_arity(); ++i) {
                ASSERT_TRUE(inner->get_child(i)->is_term()) << rule;
                premises.insert(inner->get_child(i)->get_term());
            }
            EXPECT_EQ(premises, clause) << rule;
        } else {
            // The lemma is the negated conflict; the conflict's literals are the hypotheses.
            std::set<Term_ const*> negated;
            for (Term_ const* t : hyps) negated.insert(neg(t));
            for (Term_ const* t : negated) EXPECT_EQ(clause.count(t), 1u) << t->to_str();
        }
    }
    EXPECT_GT(lemmas, 0u);
    for (const std::string& r : c.present) EXPECT_EQ(rules.count(r), 1u) << r;
}

INSTANTIATE_TEST_SUITE_P(Solvers, TheoryProofs, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
}  // namespace tarn
