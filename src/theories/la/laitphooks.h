// The LA solver's door to its interpolator: interpolants, splits of AB-mixed proofs and
// external proofs of LA and LA(Z) proofs. The interpolation layer implements it; the solver
// creates one with `make_interpolation_hooks` on its first such request and keeps it, so no
// header of the solver names the interpolator.
#pragma once

#include <memory>
#include <utility>

#include "terms/term.h"
#include "util/hashmap.h"

namespace tarn {

class ExternalProof;
class ProofManager;
class TermManager;
class TerminationTest;
class TheoryEq;

namespace proof {
class Proof;
}
namespace itp {
class EqItpMap;
class TheoryAtomClassifier;
}  // namespace itp

namespace la {

class LinearTermMapper;
class Solver;

class InterpolationHooks {
  public:
    virtual ~InterpolationHooks() = default;
    // The partial interpolant of one LA lemma proof; throws the interpolator's error.
    virtual Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) = 0;
    // (A-side, B-side) proofs after a split, else (rebuilt proof, null); one reference each.
    virtual std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                                      proof::Proof* p,
                                                                      itp::EqItpMap& map) = 0;
    // The external node of a proof, or null when a node cannot be converted.
    virtual ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) = 0;
};

// Defined by the interpolation layer. `interface_eqs` (constraint id -> received interface
// equality) is read live; mode is `theory.la.interpolation_mode`.
std::unique_ptr<InterpolationHooks> make_interpolation_hooks(
    TermManager* manager, Solver* solver, LinearTermMapper* mapper,
    hsh::HashMap<int, TheoryEq*>& interface_eqs, int mode, bool use_floor,
    const TerminationTest* termination_test);

}  // namespace la
}  // namespace tarn
