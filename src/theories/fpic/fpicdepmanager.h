// `fp::FpIntervalConstraintDepManager`: for every term, the constraints that mention it, so
// the search re-examines exactly those when a bound on the term is pushed. A learnt
// disjunction is filed under each of its bounds' terms (once per bound); a literal under every
// constant of its atom (numerals too) and every leaf application, without descending into
// them. One per full check; the lists only grow.
#pragma once

#include <vector>

#include "terms/term.h"
#include "terms/termvisitor.h"
#include "theories/fpic/fpicdomain.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

namespace fp {

class FpIntervalConstraintDepManager {
  public:
    using ConstraintList = std::vector<FpConstraint const*>;

    FpIntervalConstraintDepManager(TermManager* mgr, FpIntervalDomain& d);
    FpIntervalConstraintDepManager(const FpIntervalConstraintDepManager&) = delete;
    FpIntervalConstraintDepManager& operator=(const FpIntervalConstraintDepManager&) = delete;

    void register_constraint(FpConstraint const* c);
    // The constraints filed under t, or null; never inserts.
    const ConstraintList* lookup(Term_ const* t) const {
        auto it = constraints_by_term.find(t);
        return it == constraints_by_term.end() ? nullptr : &it->second;
    }

    class DepVisitor {
      public:
        explicit DepVisitor(FpIntervalConstraintDepManager& m) : m(m) {}
        int visit(Term_ const* t, bool pre);
        FpIntervalConstraintDepManager& m;
        FpConstraint const* c = nullptr;
    };

    TermManager* mgr;
    FpIntervalDomain* domain;
    hsh::HashMap<Term_ const*, ConstraintList> constraints_by_term;

  private:
    DepVisitor visitor{*this};
    TermVisitor<DepVisitor> walker{&visitor, true};
};

}  // namespace fp
}  // namespace tarn
