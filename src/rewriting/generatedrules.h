// The generated bit-vector rewrite rules of the term-creation simplifier's rule engine.
#pragma once

#include "rewriting/termnormalizer.h"

namespace tarn {

class TermManager;

namespace termsimpl {

// Registers the generated rewrite rules into `normalizer`, in catalogue order (which is their
// priority among rules of one tag or equality group).
void register_generated_rules(TermManager* mgr, TermNormalizer& normalizer);

}  // namespace termsimpl
}  // namespace tarn
