/*
 * Finds bounds that explain a deduced bound p or a conflict, and tries to weaken them. abduce
 * copies the relevant trail intervals into explanation, generalize rewrites them there, and the
 * rest is emitted as new bounds. Clauses of bounds are weakened from their own values; theory
 * literals by trials that ask the engine whether the constraint, the negation of p and the
 * candidate bounds still clash. The scratch maps, undo stack and current_constraint are shared
 * members, so one call must finish before the next begins.
 */
#include "theories/fpic/fpicabduction.h"

#include <algorithm>
#include <sstream>

#include "terms/termmanager.h"
#include "theories/fpic/fpicsteps.h"
#include "theories/fpic/fpicutils.h"
#include "util/logger.h"
#include "util/rusage.h"

namespace tarn {
namespace fp {

namespace {

// The negation of a bound: t >= v becomes t <= below(v), t <= v becomes t >= above(v).
void negate_into(const FpBoundElement& b, FpBoundElement& out) {
    // The lowest bit of term_word holds the side, so flipping it keeps the term. The value then
    // moves one representable step: the negation of x <= 1 is x >= the float just above 1.
    out.term_word = b.term_word ^ 1;
    out.value = b.value;
    packed_step(out.value, !b.is_lower());
}

IEEEFloat::format format_of(TermManager* mgr, Term_ const* t) {
    std::uint64_t e = 0, s = 0;
    if (mgr->is_fp_type(t->get_symbol()->get_output_type(), &e, &s)) return IEEEFloat::format(e, s);
    return IEEEFloat::format();
}

}  // namespace

FpIntervalAbductionManager::FpIntervalAbductionManager(Logger* logger, FpIntervalDomain& d,
                                                       int generalization_on,
                                                       bool final_generalization_on, bool cheap,
                                                       int single_limit, bool unfair)
    : logger(logger),
      domain(d),
      mgr(d.get_manager()),
      generalization_on(generalization_on),
      final_generalization_on(final_generalization_on),
      cheap(cheap),
      single_limit(single_limit == 0 ? -1 : single_limit),
      unfair(unfair),
      engine(logger, d, false, 1),
      st(&own_stats) {
    collector.mgr = mgr;
}

void FpIntervalAbductionManager::log_line(const std::string& s) {
    if (logger && logger->verbosity >= 3)
        (*logger)("FPACDCL") << loglevel(3) << "FPABD - " << s << endlog;
}

int FpIntervalAbductionManager::DepCollector::visit(Term_ const* t, bool pre) {
    if (!pre) return 1;
    if (t->get_arity() == 0 || is_interval_var(*mgr, t, VarConstants::ANY)) {
        target->insert(t);
        return 1;
    }
    return 2;
}

const FpIntervalAbductionManager::TermSet* FpIntervalAbductionManager::get_dependencies(
    FpConstraint const* c) {
    if (auto bc = dynamic_cast<FpBoundsConstraint const*>(c)) {
        // One set serves every bounds constraint, so the returned contents last only until the
        // next such call.
        bound_terms.clear();
        for (const FpBoundElement& e : *bc) bound_terms.insert(e.term());
        return &bound_terms;
    }
    // Any other constraint is taken to be a theory literal. The cache is keyed by atom, so a
    // literal and its negation share an entry.
    Term_ const* a = static_cast<FpTLitConstraint const*>(c)->lit.atom();
    auto it = dependency_cache.find(a);
    if (it != dependency_cache.end()) return &it->second;
    TermSet& s = dependency_cache[a];
    collector.target = &s;
    walker.visit(a, true);
    return &s;
}

void FpIntervalAbductionManager::push_bound(FpValueElement& state, const FpBoundElement& b) {
    Term_ const* t = b.term();
    FpValueInterval& i = state[t];
    if (!i.initialized()) i.init(format_of(mgr, t));
    const bool pushed = b.is_lower() ? i.push_lower(b.value) : i.push_upper(b.value);
    // Only pushes that report success are recorded, since each entry costs one undo later; a
    // surplus entry would take back an older bound.
    if (pushed) undo_stack.push_back(t);
}

void FpIntervalAbductionManager::undo_to_marker(FpValueElement& state) {
    while (!undo_stack.empty()) {
        Term_ const* t = undo_stack.back();
        undo_stack.pop_back();
        if (!t) return;
        state[t].undo();
    }
}

// Tests whether the constraint is still refuted under the first count bounds, without the one at
// skip but with extra, on top of what state already holds. True means the conflict survives. A
// skip equal to count leaves nothing out. The marker lets the state be restored before returning,
// so trials do not affect each other.
bool FpIntervalAbductionManager::trial(FpValueElement& state,
                                       const std::vector<FpIntervalSearchFrame>& frames,
                                       std::size_t count, std::size_t skip,
                                       const FpBoundElement* extra) {
    if (termination_test) (*termination_test)();
    undo_stack.push_back(nullptr);
    for (std::size_t j = 0; j < count; ++j) {
        if (j != skip) push_bound(state, frames[j].bound);
    }
    if (extra) push_bound(state, *extra);
    const bool sat = engine.check_sat(state, *current_constraint, propagation_passes, false);
    undo_to_marker(state);
    return !sat;
}

void FpIntervalAbductionManager::abduce(FpIntervalChoiceHeuristic& heuristic, FpBoundsTrail& trail,
                                        std::uint64_t, FpBoundElement const* const& p,
                                        const FpConstraint& c, bool final,
                                        std::vector<FpBoundElement const*>& out) {
    ++st->calls;
    const TermSet* deps = get_dependencies(&c);
    Term_ const* tp = p == &domain.bottom ? nullptr : p->term();
    const bool gen = final ? final_generalization_on : generalization_on != 0;
    auto bc = dynamic_cast<FpBoundsConstraint const*>(&c);
    if (!gen && bc) {
        for (const FpBoundElement& b : *bc) {
            // Without generalization, a clause is explained by negating its other members: for {x
            // >= 2, y <= 1} and p as x >= 2, the reason is y >= the float just above 1.
            if (domain.leq(&b, p)) continue;
            FpBoundElement* n = domain.new_bound();
            negate_into(b, *n);
            out.push_back(n);
        }
        return;
    }
    explanation.clear();
    auto copy_from_trail = [&](Term_ const* t) {
        if (!is_interval_var(*mgr, t, VarConstants::UNINTERPRETED)) return;
        auto it = trail.values.find(t);
        if (it == trail.values.end() || !it->second.initialized()) return;
        FpValueInterval& e = explanation[t];
        e.init(it->second.get_format());
        e.lower() = it->second.lower();
        e.upper() = it->second.upper();
    };
    for (Term_ const* t : *deps) copy_from_trail(t);
    if (tp && deps->find(tp) == deps->end()) copy_from_trail(tp);
    if (gen) {
        current_constraint = &c;
        current_bound = p;
        generalize(heuristic, final);
    }
    for (const auto& kv : explanation) {
        const FpValueInterval& i = kv.second;
        // A lower end of NaN and an upper end of +oo restrict nothing and are left out. A lower
        // end of -oo is kept, because it rules out NaN.
        if (!i.lower().is_nan()) out.push_back(domain.new_bound(kv.first, true, i.lower()));
        const IEEEFloat& u = i.upper();
        if (!(u.is_inf() && !u.get_sign())) out.push_back(domain.new_bound(kv.first, false, u));
    }
}

void FpIntervalAbductionManager::generalize(FpIntervalChoiceHeuristic& heuristic, bool final) {
    // The destructor adds the CPU time on every way out, even when an exception passes through.
    struct Timer {
        double& acc;
        double start = get_cpu_time_sec();
        ~Timer() { acc += get_cpu_time_sec() - start; }
    } timer{st->time};
    if (dynamic_cast<FpTLitConstraint const*>(current_constraint))
        generalize_with_search(heuristic, final);
    else
        generalize_syntactically();
}

// Weakens the explanation of a clause without calling the engine. Members other than the one p
// makes true have to be false, so the end that falsifies such a member can move out to the last
// value that still does.
void FpIntervalAbductionManager::generalize_syntactically() {
    const FpBoundsConstraint& c = static_cast<const FpBoundsConstraint&>(*current_constraint);
    const std::size_t n = c.size();
    std::size_t skip = n;
    if (current_bound != &domain.bottom) {
        FpBoundElement q;
        // With p as x >= 2, q is x <= below(2), which falsifies the member x >= 2; that member is
        // the one p stands for and is skipped. For a conflict skip stays at n, so no member is
        // left out.
        negate_into(*current_bound, q);
        FpValueInterval I;
        I.init(q.value.get_format());
        if (q.is_lower())
            I.lower() = q.value;
        else
            I.upper() = q.value;
        for (std::size_t i = 0; i < n; ++i) {
            const FpBoundElement& b = c[i];
            if (b.term() != current_bound->term()) continue;
            const bool falsified =
                b.is_lower() ? val_lt(I.upper(), b.value) : val_lt(b.value, I.lower());
            if (falsified) {
                skip = i;
                break;
            }
        }
    }
    FpValueElement& W = scratch_state;
    W.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (i == skip) continue;
        const FpBoundElement& b = c[i];
        Term_ const* t = b.term();
        auto it = explanation.find(t);
        assert(it != explanation.end());
        if (it == explanation.end()) continue;
        const FpValueInterval& E = it->second;
        FpValueInterval& J = W[t];
        if (!J.initialized()) J.init(E.lower().get_format());
        IEEEFloat w = b.value;
        if (b.is_lower()) {
            // For the member x >= 4 and a trail upper end of 1, below(4) is enough to falsify it,
            // so x <= 1 weakens to x <= below(4).
            if (val_lt(E.upper(), J.upper())) J.upper() = E.upper();
            packed_step(w, false);
            if (val_lt(E.upper(), w)) {
                ++st->syntactic_generalizations;
                J.upper() = w;
            }
        } else {
            if (val_lt(J.lower(), E.lower())) J.lower() = E.lower();
            packed_step(w, true);
            if (val_lt(w, E.lower())) {
                ++st->syntactic_generalizations;
                J.lower() = w;
            }
        }
    }
    explanation.clear();
    for (const auto& kv : W) {
        FpValueInterval& e = explanation[kv.first];
        e.init(kv.second.get_format());
        e.lower() = kv.second.lower();
        e.upper() = kv.second.upper();
    }
}

void FpIntervalAbductionManager::generalize_with_search(FpIntervalChoiceHeuristic& heuristic,
                                                        bool final) {
    FpValueElement& S = search_state;
    S.clear();
    undo_stack.clear();
    Term_ const* protected_term = nullptr;
    if (current_bound != &domain.bottom) {
        FpBoundElement q;
        negate_into(*current_bound, q);
        // Pushed before any marker, so undo_to_marker leaves it in place and every trial runs
        // under the negation of p.
        push_bound(S, q);
        const TheoryLit l = static_cast<FpTLitConstraint const*>(current_constraint)->lit;
        // In this case phase 1 may not drop the lower bound on p's term, though phase 2 may still
        // loosen it.
        if (q.is_lower() && l.negated()) protected_term = q.term();
    }
    std::vector<FpIntervalSearchFrame>& frames = heuristic.get_search_candidates(explanation);
    for (FpIntervalSearchFrame& f : frames) {
        // The budget covers the whole chain: three limits with a single_limit of 2 give 6 midpoint
        // tries. A single_limit below 1 means no cap.
        f.attempt_budget =
            single_limit < 1 ? -1 : static_cast<std::int32_t>(f.limits.size()) * single_limit;
    }
    auto heap_lt = [](const FpIntervalSearchFrame& a, const FpIntervalSearchFrame& b) {
        return a < b;
    };
    if (!unfair) std::make_heap(frames.begin(), frames.end(), heap_lt);
    if (frames.empty()) return;
    // Outside final mode, bounds the engine cannot refute as they stand are not searched, and
    // explanation keeps the copied trail intervals.
    if (!final && !debug_is_conflict(frames, S)) return;

    // Phase 1: drop the bounds that have no root-level value and are not needed.
    for (std::size_t i = 0; i < frames.size();) {
        FpIntervalSearchFrame& f = frames[i];
        const bool is_protected =
            protected_term && f.bound.is_lower() && f.bound.term() == protected_term;
        if (f.max_limit_inf() && !is_protected) {
            ++st->search_attempts;
            if (trial(S, frames, frames.size(), i, nullptr)) {
                ++st->search_generalizations;
                if (logger && logger->verbosity >= 3)
                    log_line("REMOVED: " + std::to_string(i) + ", " + f.bound.to_str());
                // The last frame moves into slot i, so i is not advanced and the newcomer is tried
                // next.
                if (i + 1 != frames.size()) std::swap(frames[i], frames.back());
                frames.pop_back();
                continue;
            }
        }
        ++i;
    }
    if (frames.empty()) return;

    // Phase 2: relax the remaining bounds along their chains.
    std::size_t k = frames.size();
    while (k > 0) {
        FpIntervalSearchFrame& f = frames[0];
        const IEEEFloat& B = f.bound.value;
        const IEEEFloat& L = f.limits.back().second;
        // Relaxing moves a lower bound down and an upper bound up. Room is gone once the bound
        // reaches or passes the last limit: x >= 5 with limit 2 has room, x >= 2 has none.
        const bool none = val_eq(L, B) || (f.bound.is_lower() ? val_lt(B, L) : val_lt(L, B));
        if (!none) {
            try_relaxing(S, frames, 0);
            continue;
        }
        if (f.limits.size() > 1) {
            f.limits.pop_back();
        } else {
            // Frames from k on are finished but still take part in the trials, which run over the
            // whole vector.
            std::swap(frames[0], frames[k - 1]);
            --k;
        }
        if (!unfair) std::make_heap(frames.begin(), frames.begin() + k, heap_lt);
    }

    explanation.clear();
    for (const FpIntervalSearchFrame& f : frames) {
        FpValueInterval& e = explanation[f.bound.term()];
        if (!e.initialized()) e.init(f.bound.value.get_format());
        if (f.bound.is_lower())
            e.lower() = f.bound.value;
        else
            e.upper() = f.bound.value;
    }
}

void FpIntervalAbductionManager::try_relaxing(FpValueElement& S,
                                              std::vector<FpIntervalSearchFrame>& frames,
                                              std::uint64_t i) {
    ++st->search_attempts;
    FpIntervalSearchFrame& F = frames[i];
    const IEEEFloat B = F.bound.value;
    const IEEEFloat& T = cheap ? F.limits.back().second : F.limits.front().second;
    IEEEFloat C;
    // Cheap mode jumps to the last limit, so each limit costs at most one trial. Otherwise a spent
    // budget jumps to the first limit, while a negative one keeps taking midpoints.
    if (cheap || F.attempt_budget == 0) {
        C = T;
    } else {
        C = utils::pick_mid_avg(B, T);
        // An average that equals B would test nothing new, so the midpoint of the packed forms is
        // used instead.
        if (val_eq(C, B)) C = utils::pick_mid_packed(B, T);
    }
    if (logger && logger->verbosity >= 3) {
        std::ostringstream os;
        os << "Try relaxing from: " << F.bound.to_str() << " to: " << C.to_str()
           << ", constr: " << static_cast<const void*>(current_constraint);
        log_line(os.str());
    }
    F.max_limit = B;
    F.bound.value = C;
    if (F.attempt_budget > 0) --F.attempt_budget;
    const bool ok = trial(S, frames, frames.size(), i, &F.bound);
    log_line(std::string("   ") + (ok ? "OK" : "FAIL"));
    if (ok) {
        ++st->search_generalizations;
        F.max_limit = C;
        return;
    }
    // With x >= 8 and a single limit 0, a failed midpoint of 4 becomes the limit; 6 may come next
    // and, if it holds, the bound becomes x >= 6. A failure at the limit itself sets it to B,
    // which leaves no room, so the caller moves on.
    IEEEFloat& E = F.limits.back().second;
    if (val_eq(E, C))
        E = B;
    else
        E = C;
    F.bound.value = F.max_limit;
}

bool FpIntervalAbductionManager::debug_is_conflict(std::vector<FpIntervalSearchFrame>& frames,
                                                   FpValueElement& state) {
    return trial(state, frames, frames.size(), frames.size(), nullptr);
}

// Checks that state is at least as tight as every frame: a lower end of 3 satisfies the frame x >=
// 2, a lower end of 1 does not, and a term absent from state fails.
bool FpIntervalAbductionManager::debug_is_generalization(std::vector<FpIntervalSearchFrame>& frames,
                                                         FpValueElement& state) {
    if (frames.empty()) return true;
    for (const FpIntervalSearchFrame& f : frames) {
        auto it = state.find(f.bound.term());
        if (it == state.end()) return false;
        const FpValueInterval& i = it->second;
        if (f.bound.is_lower() ? val_lt(i.lower(), f.bound.value)
                               : val_lt(f.bound.value, i.upper()))
            return false;
    }
    return true;
}

}  // namespace fp
}  // namespace tarn
