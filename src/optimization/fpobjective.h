// The objective of a floating-point search: its format, the first bounds (minus and plus
// infinity of the format, nearest-even) and a phase hint for the bits of the label.
#pragma once

#include "numbers/ieeefloat.h"
#include "numbers/numbers.h"
#include "optimization/objective.h"

namespace tarn {
namespace opt {

class FpObjective : public Objective {
  public:
    FpObjective(Goal goal, Term_ const* fun_term, Term_ const* label_term, Term_ const* aux_term,
                const IEEEFloat::format& format, const QNumber& phase_hint);

    const IEEEFloat::format format;
    IEEEFloat lower;
    IEEEFloat upper;
    const QNumber phase_hint;
};

}  // namespace opt
}  // namespace tarn
