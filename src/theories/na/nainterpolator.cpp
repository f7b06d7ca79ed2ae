/*
 * Folds the colour classes of a lemma's atoms into one common status and turns that status into a
 * constant or an exception. get_interpolant hands just the clause of the proof to
 * get_trivial_interpolant, and the signs of the literals affect nothing but the error text.
 */
#include "theories/na/nainterpolator.h"

#include <sstream>

#include "interpolation/tclassifier.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/na/axioms.h"

namespace tarn {
namespace na {

typedef itp::TheoryAtomClassifier TAC;

Term_ const* Interpolator::get_interpolant(itp::TheoryAtomClassifier* c, NaProof* p) {
    // A null proof gives the same message as an empty clause.
    if (!p) throw error("uncolorable NA lemma: [ ]");
    return get_trivial_interpolant(c, p->clause);
}

Term_ const* Interpolator::get_trivial_interpolant(itp::TheoryAtomClassifier* c,
                                                   const std::vector<TheoryLit>& lits) {
    // An empty lemma (every literal folded away) has no first atom to colour: refused.
    TAC::status s = TAC::UNKNOWN;
    if (!lits.empty()) {
        s = c->classify_atom(lits[0].atom());
        // UNKNOWN ends the fold, so it cannot be overwritten by a later atom.
        for (std::size_t i = 1; i < lits.size() && s != TAC::UNKNOWN; ++i) {
            s = TAC::get_common_status(s, c->classify_atom(lits[i].atom()));
        }
    }
    if (s == TAC::B_LOCAL) return manager->make_true();
    if (s == TAC::A_LOCAL || s == TAC::AB_COMMON) return manager->make_false();
    std::ostringstream msg;
    msg << "uncolorable NA lemma: [ ";
    for (TheoryLit l : lits) msg << outtlit(manager, l) << " ";
    msg << "]";
    throw error(msg.str());
}

}  // namespace na
}  // namespace tarn
