// The preprocessing normalizations: rewrite rules that put asserted formulas into canonical
// shapes before constraint encoding, registered into a `TermNormalizer` by the bits of
// `preprocessor.simplification` (2 bit-vector rules, 4 arrays, 8 global rules on the whole
// conjunction, 16 products, 32 pseudo-Boolean sums; bit 1 belongs to the constraint encoder).
// The engine owns every rule registered here. Rules keep nothing between calls.
#pragma once

#include <vector>

#include "config/configuration.h"
#include "rewriting/ruleclass.h"
#include "rewriting/termnormalizer.h"

namespace tarn {

class RewriteStack;

// Registers the families chosen by config->preprocessor.simplification into `normalizer`, in
// the order of bits 2, 4, 16, 32, 8. The bit-vector rules guarded by the division-by-zero
// semantics read config->theory.bv, which must outlive the engine. `rewrites` (may be null)
// receives the records of rules that eliminate terms.
void register_preprocessing_normalizations(const Configuration* config, TermNormalizer* normalizer,
                                           RewriteStack* rewrites);

namespace norm {

// (and ... t ... (not t)) >> false, over the conjuncts of the root (nested conjunctions opened,
// negated ones taken as literals).
class GlobalRewriteRule_contradiction_and : public TermNormalizer::global_norm_fun {
  public:
    SymbolTag::tag get_applicant() const override { return SymbolTag::AND; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override;
    std::string get_signature() const override { return "(and ... t ... (not t)) >> false"; }
};

// Pairs x <= y and y <= x among the conjuncts of the root become x = y; the result is a
// left-nested conjunction from true over the other conjuncts and the equalities in the order
// met, then the unpaired inequalities.
class GlobalRewriteRule_leq_geq_eq : public TermNormalizer::global_norm_fun {
  public:
    SymbolTag::tag get_applicant() const override { return SymbolTag::AND; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override;
    std::string get_signature() const override { return "(and (>= t) (<= t)) >> (= t)"; }
};

// One new object per generated bit-vector rule, in catalogue order; the caller owns them.
void create_bv_preprocessing_rules(std::vector<TermNormalizer::norm_fun*>& out,
                                   const Configuration::Theory::Bv* settings);
// The catalogue lines, in order.
const std::vector<rules::RuleEntry>& bv_preprocessing_rule_catalogue();

}  // namespace norm
}  // namespace tarn
