// na::Interpolator: partial interpolants of non-linear lemmas. A lemma one side can state alone
// is answered by colour (B atoms and shared ones: true; A atoms and shared ones: false); a
// lemma whose atoms meet from both sides, or that has an atom of neither side, is refused.
// Stateless; the NA solver creates one on its first request and keeps it.
#pragma once

#include <string>
#include <vector>

#include "terms/term.h"
#include "terms/theorylit.h"
#include "util/exception.h"

namespace tarn {

class TermManager;
namespace itp {
class TheoryAtomClassifier;
}

namespace na {

class NaProof;

class Interpolator {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    explicit Interpolator(TermManager* manager) : manager(manager) {}

    // The interpolant of the lemma p records. Throws `error` "uncolorable NA lemma: [ ... ]".
    Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, NaProof* p);
    Term_ const* get_trivial_interpolant(itp::TheoryAtomClassifier* c,
                                         const std::vector<TheoryLit>& lits);

  private:
    TermManager* manager;
};

}  // namespace na
}  // namespace tarn
