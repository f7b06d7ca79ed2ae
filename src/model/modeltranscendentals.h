// Transcendental functions in models: a model states no value of exp, sin, log, asin, pow or
// pi, except where the value is an exact rational (exp 0 = 1, sin 0 = 0, ...).
#pragma once

#include <vector>

#include "terms/term.h"
#include "terms/termmanager.h"

namespace tarn {

// The answer to every model query that would need such a value.
extern const char* const transcendental_model_error;

// Whether the tag is that of a transcendental function or the constant pi.
bool is_transcendental_tag(SymbolTag::tag tag);

// Whether some transcendental application occurs in the roots. `marks` is a visit mark vector
// (left cleared).
bool has_transcendental(TermManager* mgr, const std::vector<Term_ const*>& roots,
                        std::vector<bool>* marks);

// The exact value of a transcendental application over numerals; null when it has none (or an
// argument is not a numeral).
Term_ const* exact_transcendental_value(TermManager* mgr, Symbol const* s,
                                        const std::vector<Term_ const*>& args);

}  // namespace tarn
