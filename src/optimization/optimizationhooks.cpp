// The theory layer's view of a search (declared in theory/optimizationhooks.h).
#include "theory/optimizationhooks.h"

#include "optimization/bvobjective.h"
#include "optimization/fpobjective.h"
#include "optimization/laoptsearch.h"

namespace tarn {
namespace opt {

// A null search gives OTHER, and so does a search with a null objective, since dynamic_cast on a
// null pointer yields null. The search's own type is tested first, so the objective is read only
// when that test fails.
SearchKind kind_of(const OptSearch* s) {
    if (!s) return SearchKind::OTHER;
    if (dynamic_cast<const LaOptSearch*>(s)) return SearchKind::LA;
    // The bit-vector and floating-point searches are told apart by their objectives.
    const Objective* o = s->get_objective();
    if (dynamic_cast<const BvObjective*>(o)) return SearchKind::BV;
    if (dynamic_cast<const FpObjective*>(o)) return SearchKind::FP;
    return SearchKind::OTHER;
}

Term_ const* label_of(const OptSearch* s) {
    return s && s->get_objective() ? s->get_objective()->label_term : nullptr;
}

// The result points into the objective, which the search deletes with itself, so it must not be
// kept longer than the search.
const QNumber* phase_hint_of(const OptSearch* s) {
    const Objective* o = s ? s->get_objective() : nullptr;
    if (const BvObjective* b = dynamic_cast<const BvObjective*>(o)) return &b->phase_hint;
    if (const FpObjective* f = dynamic_cast<const FpObjective*>(o)) return &f->phase_hint;
    return nullptr;
}

// A null search or one of another kind is ignored without a report. The source number is cast
// unchecked, so callers must pass a ValueSource value.
void la_candidate_store(OptSearch* s, const la::DNumber& value, int source) {
    if (LaOptSearch* la = dynamic_cast<LaOptSearch*>(s)) {
        la->candidate_optimum_store(value, static_cast<LaOptSearch::ValueSource>(source));
    }
}

void la_candidate_store(OptSearch* s, Term_ const* value, int source) {
    if (LaOptSearch* la = dynamic_cast<LaOptSearch*>(s)) {
        la->candidate_optimum_store(value, static_cast<LaOptSearch::ValueSource>(source));
    }
}

}  // namespace opt
}  // namespace tarn
