/*
 * Builds the floating-point objective, turning both freshly constructed bounds into the negative
 * and positive infinity of the format, which FpOptSearch::init later copies as its reference
 * infinities.
 */
#include "optimization/fpobjective.h"

namespace tarn {
namespace opt {

FpObjective::FpObjective(Goal goal, Term_ const* fun_term, Term_ const* label_term,
                         Term_ const* aux_term, const IEEEFloat::format& format,
                         const QNumber& phase_hint)
    : Objective(goal, fun_term, label_term, aux_term),
      format(format),
      lower(format, IEEEFloat::ROUND_NEAREST_EVEN),
      upper(format, IEEEFloat::ROUND_NEAREST_EVEN),
      phase_hint(phase_hint) {
    lower.self_inf(true);
    upper.self_inf(false);
}

}  // namespace opt
}  // namespace tarn
