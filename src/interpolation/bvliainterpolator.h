// `bv::lazy::LiaInterpolator`: the LA(Z) technique of the bit-vector interpolation driver. The
// driver prepares it with `init` for every conflict and then asks `get_interpolant(false)`; a
// null answer means the technique gives up and the driver goes on with its next technique.
// For now it always gives up.
#pragma once

#include "terms/term.h"

namespace tarn {

class Logger;
class TermManager;
class TerminationTest;

namespace itp {
class TheoryAtomClassifier;
}

namespace bv {
namespace lazy {

class BvProof;

class LiaInterpolator {
  public:
    explicit LiaInterpolator(TermManager* manager) : bv_manager(manager) {}
    LiaInterpolator(const LiaInterpolator&) = delete;
    LiaInterpolator& operator=(const LiaInterpolator&) = delete;

    void set_logger(Logger* l) { logger = l; }
    void set_termination_test(const TerminationTest* t) { termination_test = t; }
    // Prepares the conflict for `get_interpolant`.
    void init(itp::TheoryAtomClassifier* c, BvProof* p);
    // The interpolant in the bit-vector manager, or null when the technique gives up.
    Term_ const* get_interpolant(bool retry);

  private:
    TermManager* bv_manager;
    Logger* logger = nullptr;
    itp::TheoryAtomClassifier* classifier = nullptr;
    const TerminationTest* termination_test = nullptr;
};

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
