// The objective of a bit-vector search: signedness and width of the value, the range the
// value can take (the search's first bounds) and a phase hint whose binary digits the
// bit-vector solvers may take as preferred values of the label's bits.
#pragma once

#include <cstdint>

#include "numbers/numbers.h"
#include "optimization/objective.h"

namespace tarn {
namespace opt {

class BvObjective : public Objective {
  public:
    BvObjective(Goal goal, Term_ const* fun_term, Term_ const* label_term, Term_ const* aux_term,
                bool is_signed, std::uint64_t width, const QNumber& lower_limit,
                const QNumber& upper_limit, const QNumber& phase_hint)
        : Objective(goal, fun_term, label_term, aux_term),
          is_signed(is_signed),
          width(width),
          lower_limit(lower_limit),
          upper_limit(upper_limit),
          phase_hint(phase_hint) {}

    const bool is_signed;
    const std::uint64_t width;
    const QNumber lower_limit;
    const QNumber upper_limit;
    const QNumber phase_hint;
};

}  // namespace opt
}  // namespace tarn
