// The interval solver's interpolation entry: one interpolator, made on the first request.
#include "theories/fpic/fpicacdclsolver.h"

namespace tarn {
namespace fp {

Term_ const* FpAcdclSolver::get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) {
    if (!interpolator) {
        const int m = options->interpolation_mode;
        interpolator.reset(
            new FpIntervalInterpolator(manager, m % 2 == 0, interpolation_algorithm(m)));
    }
    // The logger may have been replaced since.
    interpolator->set_logger(logger);
    return interpolator->get_interpolant(c, dynamic_cast<FpIntervalProof*>(p));
}

}  // namespace fp
}  // namespace tarn
