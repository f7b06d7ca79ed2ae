// PolarityChecker: records, for every Boolean term of the asserted formulas, whether it occurs
// positively, negatively or both ways. The solving context owns one per context, feeds it
// every asserted formula (`add_formula`) and follows its backtrack points; the theory manager
// adds the literals of lemmas and interface equalities (`add_literal`). Readers: the theory
// manager's pure-literal filter, the clause sinks (initial branching phase) and several theory
// solvers.
//
// Records only grow between backtrack points; a pop restores exactly the state at the
// matching push. A check's assumptions are kept apart and dropped after it. Walks use an explicit stack, and a shared subterm is descended again only
// when its recorded polarity grows (so at most twice).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "terms/term.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

// How a Boolean term occurs: never recorded, only under an odd number of negations, only
// under an even number, or both ways. Joining two recorded values is their bitwise union.
enum Polarity : std::uint8_t {
    POLARITY_NONE = 0,
    POLARITY_NEGATIVE = 1,
    POLARITY_POSITIVE = 2,
    POLARITY_BOTH = 3
};

class PolarityChecker {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // kind 0: backtrack point (term null); 1: term newly recorded; 2: term was positive before
    // it became both; 3: term was negative before it became both.
    struct UndoFrame {
        unsigned kind;
        Term_ const* term;
    };

    explicit PolarityChecker(TermManager* manager);
    PolarityChecker(const PolarityChecker&) = delete;
    PolarityChecker& operator=(const PolarityChecker&) = delete;

    // Records f as positive and propagates through and, or, not and iff. Nothing while disabled.
    void add_formula(Term_ const* f);
    // Records the atom as negative (negated) or positive. Nothing while disabled.
    void add_literal(Term_ const* atom, bool negated);
    // Joins p into t's record (pushing the undo frame); returns the recorded value.
    Polarity update_polarity(Term_ const* t, Polarity p);
    // The recorded polarity of a Boolean term, POLARITY_NONE when never recorded; also while
    // disabled. Throws PolarityChecker::error for a term whose type is not Bool.
    Polarity operator()(Term_ const* t) const;

    void push_backtrack_point();
    // Undoes everything since the matching push; pops must match pushes.
    void pop_backtrack_point();

    // The literals of one check's assumptions: they count until `clear_assumptions`, apart
    // from the records, so that the literals of lemmas made meanwhile stay recorded.
    void add_assumption(Term_ const* atom, bool negated);
    void clear_assumptions() { assumed.clear(); }

    void set_enabled(bool on) { is_enabled = on; }
    bool enabled() const { return is_enabled; }

  private:
    TermManager* manager;
    hsh::HashMap<Term_ const*, Polarity> polarities;
    hsh::HashMap<Term_ const*, Polarity> assumed;
    bool is_enabled = true;
    std::vector<UndoFrame> undo;
    std::vector<std::pair<Term_ const*, Polarity>> worklist;
};

}  // namespace tarn
