// Splitting of LA proofs over AB-mixed equalities.
#include "interpolation/lainterpolator.h"

namespace tarn {
namespace la {

std::pair<proof::Proof*, proof::Proof*> Interpolator::split_mixed_proof(itp::TheoryAtomClassifier*,
                                                                        proof::Proof*,
                                                                        itp::EqItpMap&) {
    throw error("splitting of AB-mixed LA proofs is not supported");
}

}  // namespace la
}  // namespace tarn
