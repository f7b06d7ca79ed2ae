// itp::AtomClassifierSink: the clause sink of the CNF conversion with interpolation on. It
// passes every call to a DpllClauseSink and records, in the classifier's current group, each
// clause that results and the atom of each literal the group does not hold yet. A new atom is
// put into the group before the engine makes its variable, so the theory solvers told about
// the atom already find it there. Backtrack-point atoms (activation constants guarding the
// formulas of a level) stay out of every group.
//
// Not polymorphic: a template argument of the Tseitin converter. Owns none of its pointers.
#pragma once

#include "sat/dpllclause.h"
#include "terms/term.h"

namespace tarn {

class DpllClauseSink;
class TermManager;

namespace itp {

class AtomClassifier;

class AtomClassifierSink {
  public:
    AtomClassifierSink(TermManager* manager, AtomClassifier* classifier, DpllClauseSink* sink)
        : manager(manager), classifier(classifier), sink(sink) {}

    void begin_clause(bool b);
    // Throws AtomClassifier::error, before anything reaches the engine, without a current
    // group.
    dpll::Lit add_literal(Term_ const* t, bool negated);
    dpll::Clause* end_clause();
    int create_label(Term_ const* t);

  private:
    TermManager* manager;
    AtomClassifier* classifier;
    DpllClauseSink* sink;
};

}  // namespace itp
}  // namespace tarn
