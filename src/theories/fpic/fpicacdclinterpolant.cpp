// The interval solver's interpolation entry: one interpolator, made on the first request.
#include "theories/fpic/fpicacdclsolver.h"

namespace tarn {
namespace fp {

// Mode m: equalities inlined when m is even; McMillan for 0 and 1, symmetric for 2 and 3,
// inverse McMillan for 4 and 5 (and McMillan above).
Term_ const* FpAcdclSolver::get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) {
    if (!interpolator) {
        const int m = options->interpolation_mode;
        itp::Interpolator::Algorithm a = itp::Interpolator::MCMILLAN;
        if (m == 2 || m == 3) a = itp::Interpolator::SYMMETRIC;
        if (m == 4 || m == 5) a = itp::Interpolator::MCMILLAN_PRIME;
        interpolator.reset(new FpIntervalInterpolator(manager, m % 2 == 0, a));
    }
    // The logger may have been replaced since.
    interpolator->set_logger(logger);
    return interpolator->get_interpolant(c, dynamic_cast<FpIntervalProof*>(p));
}

}  // namespace fp
}  // namespace tarn
