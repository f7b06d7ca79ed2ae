// Classification of terms for the floating-point engines (alien, leaf, owned atom, constant
// rounding mode) and the value of an FP term under values of its leaves. Free functions with no
// state between calls; every FP engine (bit-vector encoding and interval search) shares them.
#pragma once

#include "numbers/ieeefloat.h"
#include "terms/term.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

namespace fp {

// True when the FP engines do not interpret t: an equality by its first argument, then its
// second; the FP operators and predicates are not alien; otherwise by output type (neither FP
// nor rounding mode is alien; constants, term ites and numerals are not; other FP terms are; a
// rounding-mode term exactly when it has arguments).
bool is_alien(TermManager* mgr, Term_ const* t);
// A leaf for FP reasoning: no arguments, an ite, an array read, a conversion from a
// bit-vector, or an uninterpreted function application.
bool is_terminal(TermManager* mgr, Term_ const* t);
// One of the four rounding-mode constants.
bool is_concrete_rounding(TermManager* mgr, Term_ const* t);
// The constant of IEEEFloat's rounding mode i: 0 RNE, 1 RTZ, 2 RTP, otherwise RTN.
Term_ const* rounding_constant(TermManager* mgr, int i);
// An atom of the FP theory: fp.eq, fp.lt, fp.leq, the seven predicates, and equalities whose
// first argument is FP or rounding-mode typed.
bool should_handle(TermManager* mgr, Term_ const* t);
// The value term of t (a numeral, rounding-mode constant, true or false) computed from the
// values in `model`, or null when a leaf has no value, a rounding mode is symbolic, or the
// result does not fold to a value.
Term_ const* evaluate_with_model(TermManager* mgr,
                                 const hsh::HashMap<Term_ const*, IEEEFloat>& model,
                                 Term_ const* t);

}  // namespace fp
}  // namespace tarn
