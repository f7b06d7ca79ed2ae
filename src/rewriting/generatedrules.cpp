// Registration of the generated bit-vector rewrite rules. The catalogue is not built yet, so
// the engine of the term-creation simplifier starts without rules.
#include "rewriting/generatedrules.h"

namespace tarn {
namespace termsimpl {

void register_generated_rules(TermManager* mgr, TermNormalizer& normalizer) {}

}  // namespace termsimpl
}  // namespace tarn
