/*
 * Defines the destructors of the proof nodes, which delete the factors and row they own and
 * release their sub-proofs' references.
 */
#include "theories/la/laproof.h"

namespace tarn {
namespace la {

const QNumber LaComb::one(1);

LaProof::~LaProof() {}

LaComb::~LaComb() {
    delete coeff1;
    delete coeff2;
    proof::release(proof1);
    proof::release(proof2);
}

LaCombImp::~LaCombImp() { proof::release(proof); }

LaNeq::~LaNeq() {
    proof::release(proof1);
    proof::release(proof2);
}

LaFakeHyp::~LaFakeHyp() { delete row; }

}  // namespace la
}  // namespace tarn
