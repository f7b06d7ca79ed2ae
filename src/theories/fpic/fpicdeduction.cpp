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
    out.clear();
    const TermManager& mgr = *domain->get_manager();
    for (const auto& kv : engine.changed) {
        Term_ const* t = kv.first;
        if (!is_interval_var(mgr, t, VarConstants::NOT_NUMERAL)) continue;
        const FpValueInterval& ch = *kv.second;
        // A changed slot is always initialised by the engine before it is written.
        if (!ch.initialized()) continue;
        const FpValueInterval& cur = trail.get_interval(t);
        if (!val_eq(ch.lower(), cur.lower())) out.push_back(domain->new_bound(t, true, ch.lower()));
        if (!val_eq(ch.upper(), cur.upper()))
            out.push_back(domain->new_bound(t, false, ch.upper()));
    }
    return true;
}

bool FpIntervalDeductionManager::is_unit(FpBoundsTrail& trail, const FpConstraint& c) {
    if (trail.conflict_term) return false;
    return engine.is_unit(trail.values, c);
}

}  // namespace fp
}  // namespace tarn
