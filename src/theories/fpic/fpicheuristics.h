// Heuristics of the interval search, each built per full check over its domain and trail:
//
// `FpIntervalDecisionHeuristic` picks the next decision: a bound on a variable of the decision
// order that cuts its interval (NaN out first, then the infinities, then the sign, then a
// split at a midpoint). Its generator is seeded with 42 in every check, so a check replays.
//
// `FpIntervalSearchFrame` is one bound of a conflict explanation with the chain of weaker
// values it may be relaxed to; `FpIntervalChoiceHeuristic` builds the frames of a state from
// the trail, and conflict generalization relaxes them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "numbers/ieeefloat.h"
#include "terms/term.h"
#include "terms/theorylit.h"
#include "theories/fpic/fpdecdepmanager.h"
#include "theories/fpic/fpicdomain.h"
#include "theories/fpic/fpictrail.h"
#include "util/hashmap.h"

namespace tarn {
namespace fp {

class FpIntervalDecisionHeuristic {
  public:
    FpIntervalDecisionHeuristic(FpIntervalDomain& d, FpBoundsTrail& trail, FpDecDepManager& order);

    // A new pool element, or the domain's `top` when every variable has a single value.
    FpBoundElement const* decide();
    bool singleton(Term_ const* t);
    IEEEFloat pick_mid_point(Term_ const* t);

    // The generator: one advance, then the draw.
    std::uint32_t next_draw() {
        seed = seed * 25214903917ull + 11ull;
        seed &= ~(std::uint64_t(1) << 49);
        return static_cast<std::uint32_t>(seed >> 16);
    }

    FpIntervalDomain& domain;
    FpBoundsTrail& trail;
    FpDecDepManager& order;
    std::uint64_t seed = 42;
    std::vector<Term_ const*> candidates;
    std::uintptr_t last_decision = 0;
};

class FpIntervalSearchFrame {
  public:
    using Limit = std::pair<std::int32_t, IEEEFloat>;

    FpIntervalSearchFrame(bool lower, Term_ const* t, const IEEEFloat& v);

    void set_max_limit(const IEEEFloat& v) { max_limit = v; }
    void set_max_limit_inf();
    // Whether the first limit is the trivial value (limits must not be empty).
    bool max_limit_inf() const;
    void push_limit(int pos, const IEEEFloat& v) {
        limits.emplace_front(pos, v);
        max_limit = v;
    }
    // [(p1,a1)..(pn,an)] with max limit M becomes [(-1,M),(p1,M),(p2,a1)..(pn,a(n-1))].
    void fix_limits();
    // "S[" bound ", " last value ", " last position ", " count ", " budget "]".
    std::string to_str() const;

    // Frames order by the position of their last limit.
    bool operator<(const FpIntervalSearchFrame& o) const {
        return limits.back().first < o.limits.back().first;
    }

    FpBoundElement bound;
    IEEEFloat max_limit;
    std::deque<Limit> limits;
    std::int32_t attempt_budget = 0;
};

class FpIntervalChoiceHeuristic {
  public:
    FpIntervalChoiceHeuristic(FpIntervalDomain& d, FpBoundsTrail& trail);

    // One frame per bound key (term and direction) of the state's terms on the trail; the
    // vector stays valid, and may be edited by the caller, until the next call.
    std::vector<FpIntervalSearchFrame>& get_search_candidates(const FpValueElement& state);

    // The search keeps a per-term index of trail positions through these; a trail changed
    // behind its back is re-indexed on the next call.
    void notify_push();
    void notify_pop();

    FpIntervalDomain& domain;
    FpBoundsTrail& trail;
    std::uint64_t root_trail_size = 0;
    std::vector<FpIntervalSearchFrame> candidates;
    // Bound key (term word) to the index of its frame in the candidates.
    hsh::HashMap<TheoryLit, std::uint32_t> frames;
    hsh::HashSet<TheoryLit> root_keys;

  private:
    void visit_position(std::uint32_t k);
    void reindex();

    // Trail positions (0-based) per term, and the term of each indexed position.
    hsh::HashMap<Term_ const*, std::vector<std::uint32_t>> positions;
    std::vector<Term_ const*> indexed;
    std::vector<std::uint32_t> scratch_pos;
};

}  // namespace fp
}  // namespace tarn
