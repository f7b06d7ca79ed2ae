// What theory solvers may ask of an optimization search. The searches live above the theory
// layer; a solver handed a search (`TheorySolver::optimization_set`) reaches it only through
// these functions, which the optimization folder defines.
#pragma once

#include "terms/termfwd.h"

namespace tarn {

class QNumber;
namespace la {
class DNumber;
}

namespace opt {

class OptSearch;

enum class SearchKind { OTHER, LA, BV, FP };

// The kind of a search (its dynamic type); OTHER for null.
SearchKind kind_of(const OptSearch* s);
// The label term of the search's objective (the variable the conditions compare), or null.
Term_ const* label_of(const OptSearch* s);
// The phase hint of a bit-vector or floating-point objective; null for other kinds.
const QNumber* phase_hint_of(const OptSearch* s);
// Store a candidate optimum into a linear-arithmetic search with the given value source
// (0 search, 1 UFLIRA, 2 LA solver, 3 candidate only). No effect on other kinds.
void la_candidate_store(OptSearch* s, const la::DNumber& value, int source);
void la_candidate_store(OptSearch* s, Term_ const* value, int source);

}  // namespace opt
}  // namespace tarn
