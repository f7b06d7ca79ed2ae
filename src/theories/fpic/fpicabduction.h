// `fp::FpIntervalAbductionManager`: the premises of one step of conflict analysis. Asked for
// a bound p that a reason c derived (or `bottom` for the conflict of c), it answers bounds
// whose conjunction with c yields p. Without generalization these are the current trail bounds
// of c's variables (for a learnt disjunction, the negations of its other disjuncts). With it,
// a disjunction's premises are weakened syntactically and a literal's by search: trail bounds
// are dropped or relaxed toward earlier, weaker values, each change re-checked by one pass of
// propagation on a private state that trials undo through an undo stack. One per full check.
#pragma once

#include <cstdint>
#include <vector>

#include "numbers/ieeefloat.h"
#include "terms/term.h"
#include "terms/termvisitor.h"
#include "theories/fpic/fpicdomain.h"
#include "theories/fpic/fpicheuristics.h"
#include "theories/fpic/fpicp.h"
#include "theories/fpic/fpictrail.h"
#include "util/hashmap.h"
#include "util/terminationtest.h"

namespace tarn {

class Logger;

namespace fp {

class FpIntervalAbductionManager {
  public:
    struct stats {
        std::uint64_t calls = 0;                      // "conflict generalization calls"
        std::uint64_t search_attempts = 0;            // "conflict search generalization attempts"
        std::uint64_t search_generalizations = 0;     // "conflict search generalizations"
        std::uint64_t syntactic_generalizations = 0;  // "conflict syntactic generalizations"
        double time = 0;                              // "conflict generalization time"
    };
    using TermSet = hsh::HashSet<Term_ const*>;

    // A single limit of 0 means unlimited.
    FpIntervalAbductionManager(Logger* logger, FpIntervalDomain& d, int generalization_on,
                               bool final_generalization_on, bool cheap, int single_limit,
                               bool unfair);
    FpIntervalAbductionManager(const FpIntervalAbductionManager&) = delete;
    FpIntervalAbductionManager& operator=(const FpIntervalAbductionManager&) = delete;

    void set_stats(stats& s) { st = &s; }
    // Polled at every trial: relaxation along a long chain of limits can take many.
    void set_termination_test(const TerminationTest* t) { termination_test = t; }
    void set_rounding_value(Term_ const* rm, IEEEFloat::rounding_mode m) {
        engine.set_rounding_value(rm, m);
    }

    // Appends to out the premises of p under c (new pool elements, never given back here).
    void abduce(FpIntervalChoiceHeuristic& heuristic, FpBoundsTrail& trail, std::uint64_t index,
                FpBoundElement const* const& p, const FpConstraint& c, bool final,
                std::vector<FpBoundElement const*>& out);

    void generalize(FpIntervalChoiceHeuristic& heuristic, bool final);
    void generalize_syntactically();
    void generalize_with_search(FpIntervalChoiceHeuristic& heuristic, bool final);
    void try_relaxing(FpValueElement& state, std::vector<FpIntervalSearchFrame>& frames,
                      std::uint64_t i);
    void push_bound(FpValueElement& state, const FpBoundElement& b);
    const TermSet* get_dependencies(FpConstraint const* c);
    bool debug_is_conflict(std::vector<FpIntervalSearchFrame>& frames, FpValueElement& state);
    bool debug_is_generalization(std::vector<FpIntervalSearchFrame>& frames, FpValueElement& state);

    Logger* logger;
    FpIntervalDomain& domain;
    TermManager* mgr;
    int generalization_on;
    bool final_generalization_on;
    int propagation_passes = 1;
    bool cheap;
    int single_limit;
    bool unfair;
    FpIcp engine;
    hsh::HashMap<Term_ const*, TermSet> dependency_cache;
    TermSet bound_terms;
    FpValueElement explanation;
    FpConstraint const* current_constraint = nullptr;
    FpBoundElement const* current_bound = nullptr;
    std::vector<Term_ const*> undo_stack;
    stats* st;
    const TerminationTest* termination_test = nullptr;
    stats own_stats;

  private:
    struct DepCollector {
        TermManager* mgr;
        TermSet* target = nullptr;
        int visit(Term_ const* t, bool pre);
    };
    // A trial: pushes the bounds of every frame but `skip` (and `extra` when not null), runs
    // one propagation pass and undoes; true when the conflict remains.
    bool trial(FpValueElement& state, const std::vector<FpIntervalSearchFrame>& frames,
               std::size_t count, std::size_t skip, const FpBoundElement* extra);
    void undo_to_marker(FpValueElement& state);
    void log_line(const std::string& s);

    DepCollector collector{nullptr};
    TermVisitor<DepCollector> walker{&collector, true};
    FpValueElement search_state;
    FpValueElement scratch_state;
};

}  // namespace fp
}  // namespace tarn
