/*
 * Chooses the bound the search guesses next, and builds the frames that say how far the bounds
 * behind a conflict may be relaxed. A decision passes through fixed stages, each tried only when
 * the earlier ones found no variable, with the random split last. The frame side keeps a per-term
 * index of trail positions through push and pop notices, then reads a state's terms newest first
 * to collect limits, apply root bounds and shift the values into final form. Neither side pushes
 * on the trail itself.
 */
#include "theories/fpic/fpicheuristics.h"

#include <sstream>

#include "theories/fpic/fpicsteps.h"
#include "theories/fpic/fpicutils.h"

namespace tarn {
namespace fp {

// ---- decisions -------------------------------------------------------------------------------

FpIntervalDecisionHeuristic::FpIntervalDecisionHeuristic(FpIntervalDomain& d, FpBoundsTrail& trail,
                                                         FpDecDepManager& order)
    : domain(d), trail(trail), order(order) {}

bool FpIntervalDecisionHeuristic::singleton(Term_ const* t) {
    return trail.get_interval(t).singleton();
}

IEEEFloat FpIntervalDecisionHeuristic::pick_mid_point(Term_ const* t) {
    const FpValueInterval& i = trail.get_interval(t);
    return utils::pick_mid_avg(i.lower(), i.upper());
}

FpBoundElement const* FpIntervalDecisionHeuristic::decide() {
    candidates.clear();
    const std::vector<Term_ const*>& vars = order.order;
    const std::size_t split =
        order.first_dependent < vars.size() ? order.first_dependent : vars.size();
    for (std::size_t i = 0; i < split; ++i) {
        if (!singleton(vars[i])) candidates.push_back(vars[i]);
    }
    // Variables from first_dependent on are considered only once all those before it have a single
    // value.
    if (candidates.empty()) {
        for (std::size_t i = split; i < vars.size(); ++i) {
            if (!singleton(vars[i])) candidates.push_back(vars[i]);
        }
    }
    if (candidates.empty()) return &domain.top;

    Term_ const* t = nullptr;
    bool lower = true;
    IEEEFloat v;
    // NaN first: t >= -inf excludes NaN and nothing else.
    for (Term_ const* c : candidates) {
        const FpValueInterval& i = trail.get_interval(c);
        if (i.get_nan() != l_False) {
            t = c;
            v = i.lower();
            v.self_inf(true);
            break;
        }
    }
    // Then the infinities, lower end before upper end.
    for (std::size_t k = 0; !t && k < candidates.size(); ++k) {
        const FpValueInterval& i = trail.get_interval(candidates[k]);
        if (i.lower().is_inf()) {
            t = candidates[k];
            v = i.lower();
            // The step moves off the infinity into the interval, so t >= v removes just that end;
            // the upper case below mirrors it with t <= v.
            packed_step(v, true);
        } else if (i.upper().is_inf()) {
            t = candidates[k];
            lower = false;
            v = i.upper();
            packed_step(v, false);
        }
    }
    // Then the sign.
    for (std::size_t k = 0; !t && k < candidates.size(); ++k) {
        const FpValueInterval& i = trail.get_interval(candidates[k]);
        if (i.lower().get_sign() != i.upper().get_sign()) {
            t = candidates[k];
            v = i.lower();
            // The decision becomes t >= +0. For [-3, 5] it leaves [+0, 5], and -0 goes with the
            // negatives because it orders below +0.
            v.self_zero(false);
        }
    }
    if (!t) {
        const std::size_t n = candidates.size();
        std::size_t idx = n;
        // Splits rotate through the candidates: after a decision on the last of three, (2 + 1) % 3
        // gives the first. If the previous variable is no longer a candidate, idx stays n and a
        // draw picks one.
        if (last_decision != 0) {
            Term_ const* last = reinterpret_cast<Term_ const*>(last_decision & ~std::uintptr_t(1));
            for (std::size_t k = 0; k < n; ++k) {
                if (candidates[k] == last) {
                    idx = (k + 1) % n;
                    break;
                }
            }
        }
        if (idx == n) idx = next_draw() % static_cast<std::uint32_t>(n);
        t = candidates[idx];
        v = pick_mid_point(t);
        // This draw follows the optional one for the index. Adding, dropping or reordering draws
        // changes the later decisions of the check.
        lower = (next_draw() & 1) != 0;
        // A side that keeps the whole interval would waste a level: take the other one.
        const FpValueInterval& i = trail.get_interval(t);
        // If v equals the lower end 1 of [1, 2], t >= 1 would cut nothing, so t <= 1 is taken. The
        // next line handles the upper end likewise.
        if (lower && val_eq(v, i.lower())) lower = false;
        if (!lower && val_eq(v, i.upper())) lower = true;
    }
    FpBoundElement* e = domain.new_bound(t, lower, v);
    last_decision = e->term_word;
    return e;
}

// ---- frames ----------------------------------------------------------------------------------

FpIntervalSearchFrame::FpIntervalSearchFrame(bool lower, Term_ const* t, const IEEEFloat& v)
    : bound(t, lower, v), max_limit(trivial_value(v.get_format(), lower)) {}

void FpIntervalSearchFrame::set_max_limit_inf() {
    max_limit = trivial_value(bound.value.get_format(), bound.is_lower());
}

// The trivial value is NaN for a lower bound and +inf for an upper one. The answer describes the
// maximum limit only after fix_limits has put it in front.
bool FpIntervalSearchFrame::max_limit_inf() const {
    const IEEEFloat& v = limits.front().second;
    if (bound.is_lower()) return v.is_nan();
    return v.is_inf() && !v.get_sign();
}

// Pairs each position with the value in force before its push. With x >= 0 at position 3, x >= 2
// at 7 and maximum limit -5, the limits become (-1,-5), (3,-5), (7,0).
void FpIntervalSearchFrame::fix_limits() {
    limits.emplace_front(-1, trivial_value(bound.value.get_format(), bound.is_lower()));
    limits.front().second = max_limit;
    // Going from the back lets each entry read its neighbour before that one is overwritten. With
    // no pushed limits the loop does not run.
    for (std::size_t i = limits.size() - 1; i >= 1; --i) limits[i].second = limits[i - 1].second;
}

std::string FpIntervalSearchFrame::to_str() const {
    std::ostringstream os;
    os << "S[";
    bound.print(os);
    if (!limits.empty()) os << ", " << limits.back().second.to_str() << ", " << limits.back().first;
    os << ", " << limits.size() << ", " << attempt_budget << "]";
    return os.str();
}

// ---- choice ----------------------------------------------------------------------------------

FpIntervalChoiceHeuristic::FpIntervalChoiceHeuristic(FpIntervalDomain& d, FpBoundsTrail& trail)
    : domain(d), trail(trail) {}

void FpIntervalChoiceHeuristic::notify_push() {
    // The notice must come after the element is on the trail, as its term is read from there.
    if (indexed.size() + 1 != trail.elements.size()) return;  // out of step: reindexed later
    const std::uint32_t pos = static_cast<std::uint32_t>(indexed.size());
    Term_ const* t = trail.elements[pos]->term();
    indexed.push_back(t);
    if (t) positions[t].push_back(pos);
}

void FpIntervalChoiceHeuristic::notify_pop() {
    // The notice must come before the trail drops the element; otherwise the sizes differ and the
    // index is left stale.
    if (indexed.size() != trail.elements.size() || indexed.empty()) return;
    Term_ const* t = indexed.back();
    indexed.pop_back();
    // Positions are added in ascending order, so the last one in the term's list is the one being
    // removed.
    if (t) positions[t].pop_back();
}

void FpIntervalChoiceHeuristic::reindex() {
    for (auto& kv : positions) kv.second.clear();
    indexed.clear();
    for (std::uint32_t pos = 0; pos < trail.elements.size(); ++pos) {
        Term_ const* t = trail.elements[pos]->term();
        indexed.push_back(t);
        if (t) positions[t].push_back(pos);
    }
}

void FpIntervalChoiceHeuristic::visit_position(std::uint32_t pos) {
    FpBoundElement const* e = trail.elements[pos];
    const std::uint64_t k = std::uint64_t(pos) + 1;  // 1-based
    const TheoryLit key = TheoryLit::from_word(e->term_word);
    std::uint32_t idx;
    auto it = frames.find(key);
    if (it == frames.end()) {
        // Positions arrive newest first, so a new frame takes the term's latest bound in this
        // direction.
        idx = static_cast<std::uint32_t>(candidates.size());
        candidates.emplace_back(e->is_lower(), e->term(), e->value);
        frames.insert({key, idx});
    } else {
        idx = it->second;
    }
    FpIntervalSearchFrame& f = candidates[idx];
    if (k > root_trail_size) {
        f.push_limit(static_cast<int>(k), e->value);
    } else if (root_keys.insert(key).second) {
        f.set_max_limit(e->value);
    }
}

std::vector<FpIntervalSearchFrame>& FpIntervalChoiceHeuristic::get_search_candidates(
    const FpValueElement& state) {
    root_keys.clear();
    frames.clear();
    candidates.clear();
    if (state.empty()) return candidates;
    if (indexed.size() != trail.elements.size()) reindex();
    // Only the positions of the state's terms, each term's newest first.
    for (const auto& kv : state) {
        auto it = positions.find(kv.first);
        if (it == positions.end()) continue;
        const std::vector<std::uint32_t>& ps = it->second;
        for (std::size_t i = ps.size(); i-- > 0;) visit_position(ps[i]);
    }
    for (FpIntervalSearchFrame& f : candidates) {
        // Without a root bound, the maximum limit still holds the oldest pushed value, yet the
        // bound may be relaxed all the way to the trivial one. This has to be settled before
        // fix_limits copies it into the chain.
        if (root_keys.find(TheoryLit::from_word(f.bound.term_word)) == root_keys.end())
            f.set_max_limit_inf();
        f.fix_limits();
    }
    return candidates;
}

}  // namespace fp
}  // namespace tarn
