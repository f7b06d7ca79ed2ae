// The generated bit-vector rewrite rules of the term-creation simplifier's rule engine. Their
// catalogue is generatedrules.def (see rewriting/ruleclass.h for its form).
#pragma once

#include <vector>

#include "rewriting/ruleclass.h"
#include "rewriting/termnormalizer.h"

namespace tarn {

class TermManager;

namespace termsimpl {

// Registers the generated rewrite rules into `normalizer`, in catalogue order (which is their
// priority among rules of one tag or equality group). Compiles their texts on first use.
void register_generated_rules(TermManager* mgr, TermNormalizer& normalizer);

// One new object per generated rule, in catalogue order; the caller owns them.
void create_generated_rules(std::vector<TermNormalizer::norm_fun*>& out);

// The catalogue lines, in order.
const std::vector<rules::RuleEntry>& generated_rule_catalogue();

// For benchmarks only: while set, register_generated_rules registers nothing.
void skip_generated_rules(bool skip);

}  // namespace termsimpl
}  // namespace tarn
