// The rule classes of generatedrules.def and their registration.
#include "rewriting/generatedrules.h"

#include <atomic>

namespace tarn {
namespace generated {

#define TARN_RULE TARN_RULE_CLASS
#include "rewriting/generatedrules.def"
#undef TARN_RULE

}  // namespace generated

namespace termsimpl {

namespace {
// Consulted at registration only; switching it later leaves rules already in a normalizer in
// place.
std::atomic<bool> skip_rules{false};
}

void create_generated_rules(std::vector<TermNormalizer::norm_fun*>& out) {
    using namespace generated;
    // The TARN_RULE_CREATE expansion names this variable. As it is null, the guard test in
    // apply_rule lets the rule through, so guarded rules built here apply whatever the
    // division-by-zero mode.
    const Configuration::Theory::Bv* settings = nullptr;
#define TARN_RULE TARN_RULE_CREATE
#include "rewriting/generatedrules.def"
#undef TARN_RULE
}

const std::vector<rules::RuleEntry>& generated_rule_catalogue() {
    static const std::vector<rules::RuleEntry> entries = {
#define TARN_RULE TARN_RULE_ENTRY
#include "rewriting/generatedrules.def"
#undef TARN_RULE
    };
    return entries;
}

void skip_generated_rules(bool skip) { skip_rules = skip; }

void register_generated_rules(TermManager*, TermNormalizer& normalizer) {
    if (skip_rules) return;
    std::vector<TermNormalizer::norm_fun*> rules;
    // A capacity hint only; a longer catalogue makes the vector grow.
    rules.reserve(180);
    create_generated_rules(rules);
    for (TermNormalizer::norm_fun* r : rules) normalizer.register_rule(r);
}

}  // namespace termsimpl
}  // namespace tarn
