// `fp::FpLazyBvInterpolator`: interpolants of the lazy FP solver's conflicts. It does not look
// into the bit-level reasoning: with equality inlining on it first tries equality substitution
// over the conflict's literals, and otherwise re-solves the literals with a fresh interval
// solver (proofs and interpolation on) whose interpolator answers.
//
// Owned by the lazy FP solver, made on its first interpolation request. Keeps no state between
// requests but the classifier of the last one and two counters; the substitution interpolator, the interval
// solver and its configuration live for one call and die on every exit.
#pragma once

#include <string>

#include "interpolation/interpolator.h"
#include "terms/term.h"
#include "util/exception.h"

namespace tarn {

class TermManager;
class TerminationTest;

namespace itp {
class TheoryAtomClassifier;
}

namespace fp {

class FpBvProof;

class FpLazyBvInterpolator {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    FpLazyBvInterpolator(TermManager* mgr, bool inline_equalities,
                         itp::Interpolator::Algorithm algorithm);
    ~FpLazyBvInterpolator();

    // Polled by the re-solve; may be null.
    void set_termination_test(const TerminationTest* t) { termination_test = t; }

    // The interpolant of p's conflict under c; never null (throws `error` instead).
    Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, FpBvProof* p);
    // By equality substitution, or null; "bad status hyp" for a literal of neither side or mixed.
    Term_ const* get_eq_interpolant(FpBvProof* p);
    // By re-solving with the interval solver; never null.
    Term_ const* get_interval_interpolant(FpBvProof* p);

    TermManager* mgr;
    bool inline_equalities;
    itp::Interpolator::Algorithm algorithm;
    itp::TheoryAtomClassifier* classifier = nullptr;
    const TerminationTest* termination_test = nullptr;
    // Conflicts answered by substitution, and conflicts handed to the interval solver.
    long substituted = 0;
    long resolved = 0;
};

}  // namespace fp
}  // namespace tarn
