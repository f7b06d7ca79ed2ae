#include "theories/fpic/fpicdeduction.h"

#include "terms/termmanager.h"

namespace tarn {
namespace fp {

FpIntervalDeductionManager::FpIntervalDeductionManager(Logger* logger, FpIntervalDomain& d,
                                                       int single_limit)
    : logger(logger), domain(&d), engine(logger, d, true, 1) {
    engine.set_single_propoagation_limit(single_limit);
}

bool FpIntervalDeductionManager::deduce(FpBoundsTrail& trail, const FpConstraint& c,
                                        std::vector<FpBoundElement const*>& out) {
    if (stats) ++stats->calls;
    if (trail.conflict_term) return false;
    if (!engine.check_sat(trail.values, c, 1, true)) return false;
    const TermManager& mgr = *domain->get_manager();
    // Some projections replace an interval instead of narrowing it ({NaN}): a changed interval
    // that misses the trail's is a conflict of this constraint, found before anything is
    // enqueued (pushing it would empty the trail's interval under an unrelated reason).
    for (const auto& kv : engine.changed) {
        Term_ const* t = kv.first;
        const FpValueInterval& ch = *kv.second;
        if (!ch.initialized() || !is_interval_var(mgr, t, VarConstants::NOT_NUMERAL)) continue;
        const FpValueInterval& cur = trail.get_interval(t);
        const IEEEFloat& lo = val_lt(ch.lower(), cur.lower()) ? cur.lower() : ch.lower();
        const IEEEFloat& hi = val_lt(cur.upper(), ch.upper()) ? cur.upper() : ch.upper();
        if (val_lt(hi, lo)) return false;
    }
    out.clear();
    for (const auto& kv : engine.changed) {
        Term_ const* t = kv.first;
        const FpValueInterval& ch = *kv.second;
        if (!ch.initialized() || !is_interval_var(mgr, t, VarConstants::NOT_NUMERAL)) continue;
        const FpValueInterval& cur = trail.get_interval(t);
        // Only ends that narrow the trail's interval are bounds.
        if (val_lt(cur.lower(), ch.lower())) out.push_back(domain->new_bound(t, true, ch.lower()));
        if (val_lt(ch.upper(), cur.upper())) out.push_back(domain->new_bound(t, false, ch.upper()));
    }
    return true;
}

bool FpIntervalDeductionManager::is_unit(FpBoundsTrail& trail, const FpConstraint& c) {
    if (trail.conflict_term) return false;
    return engine.is_unit(trail.values, c);
}

}  // namespace fp
}  // namespace tarn
