#include "interpolation/bvliainterpolator.h"

namespace tarn {
namespace bv {
namespace lazy {

void LiaInterpolator::init(itp::TheoryAtomClassifier* c, BvProof*) { classifier = c; }

Term_ const* LiaInterpolator::get_interpolant(bool) { return nullptr; }

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
