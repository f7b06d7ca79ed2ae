// The interval interpolator's query dump: the hypotheses of a conflict as an interpolation
// script. It writes through the call tracer, which sits above the interpolators, hence here.
#include <fstream>

#include "api/smtlib2apitracer.h"
#include "terms/termmanager.h"
#include "theories/fpic/fpicinterpolator.h"
#include "util/logger.h"

namespace tarn {
namespace fp {

void FpIntervalInterpolator::debug_dump_interpolation_query(FpIntervalProof* p,
                                                            const std::string& filename) {
    // Cleared first, so that the dump also works right after an interpolation of p.
    cache.clear();
    std::vector<TheoryLit> a, b;
    collect_hyps(p, a, b, false);
    cache.clear();
    std::ofstream out(filename, std::ios::out | std::ios::trunc);
    if (!out) {
        if (logger)
            (*logger)("FP") << loglevel(1) << "can't write file `" << filename << "'" << endlog;
        return;
    }
    SmtLib2ApiTracer tracer(nullptr, mgr, &out, true, false);
    tracer.trace_set_interpolation_group(1);
    for (TheoryLit l : a) tracer.trace_assert_formula(lit_term(l));
    tracer.trace_set_interpolation_group(2);
    for (TheoryLit l : b) tracer.trace_assert_formula(lit_term(l));
    tracer.trace_check();
    tracer.trace_get_interpolant({1});
}

}  // namespace fp
}  // namespace tarn
