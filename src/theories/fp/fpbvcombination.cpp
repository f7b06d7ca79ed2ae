// The sharing hook over the main SAT engine: a trail of told terms with null backtrack
// markers, and the bits each told term's owner handed over.
#include "theories/fp/fpbvcombination.h"

#include <cassert>

#include "terms/term.h"
#include "terms/termmanager.h"
#include "util/logger.h"

namespace tarn {

FpBvDpllCombination::FpBvDpllCombination(TermManager* mgr, DpllSolver* dpll, Logger* logger)
    : mgr(mgr), dpll_solver(dpll), logger(logger) {}

FpBvCombListener* FpBvDpllCombination::owner(Term_ const* t) const {
    Type const* ty = t->get_symbol()->get_output_type();
    if (mgr->is_bv_type(ty)) return bv_listener;
    // Rounding modes are encoded by the FP side only (two bits); a conversion to a bit-vector
    // under a symbolic mode must round by those bits.
    if (mgr->is_fp_type(ty) || ty == mgr->get_fprounding_type()) return fp_listener;
    return nullptr;
}

void FpBvDpllCombination::tell_term(Term_ const* t) {
    if (!supported) {
        throw FpBvCombination::error(
            "FP<->BV combination unsupported by the current configuration");
    }
    if (logger) {
        (*logger)("FPBV") << loglevel(4) << "FPBV comb - "
                          << "telling fp<->bv interface term: " << t << endlog;
    }
    if (FpBvCombListener* o = owner(t)) {
        o->fp_bv_comb_notify_tell(t);
        o->fp_bv_comb_get_bits(t, term_bits[t]);
    }
    trail.push_back(t);
}

void FpBvDpllCombination::retract_term(Term_ const* t) {
    if (logger) {
        (*logger)("FPBV") << loglevel(4) << "FPBV comb - "
                          << "retracting fp<->bv interface term: " << t << endlog;
    }
    if (FpBvCombListener* o = owner(t)) o->fp_bv_comb_notify_retract(t);
    term_bits.erase(t);
}

void FpBvDpllCombination::get_bits(Term_ const* t, std::vector<bv::BvLit>& out) {
    auto it = term_bits.find(t);
    if (it == term_bits.end()) {
        out.clear();
        return;
    }
    out = it->second;
}

void FpBvDpllCombination::push_backtrack_point() { trail.push_back(nullptr); }

void FpBvDpllCombination::pop_backtrack_point() {
    while (!trail.empty()) {
        Term_ const* t = trail.back();
        trail.pop_back();
        if (!t) return;
        retract_term(t);
    }
    assert(!"pop_backtrack_point without a matching push");
}

}  // namespace tarn
