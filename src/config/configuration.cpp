#include "config/configuration.h"

namespace tarn {

Configuration::Debug::Debug(Configuration* parent) : parent(parent) {}

Configuration::Preprocessor::Preprocessor(Configuration* parent) : parent(parent) {}

Configuration::Dpll::Preprocessor::Preprocessor(Dpll* parent) : parent(parent) {}

Configuration::Dpll::Dpll(Configuration* parent) : preprocessor(this), parent(parent) {}

void Configuration::Dpll::copy_to(Dpll* dst) const { *dst = *this; }

Configuration::Theory::Euf::Euf(Theory* parent) : parent(parent) {}

Configuration::Theory::La::La(Theory* parent) : parent(parent) {}

Configuration::Theory::Arr::Arr(Theory* parent) : parent(parent) {}

// The inner engine belongs to the whole record, not to the Bv that holds it.
Configuration::Theory::Bv::Bv(Theory* parent)
    : lazydpll(parent ? parent->parent.get() : nullptr), parent(parent) {
    lazydpll.branching_random_frequency = 0.0;
}

Configuration::Theory::Fp::Fp(Theory* parent) : bv(parent), parent(parent) {
    bv.bit_blast_mode = 2;
    bv.lazydpll.restart_strategy = 3;
    bv.lazydpll.branching_random_frequency = 0.01;
    bv.lazydpll.branching_cache_phase = 1;
    bv.lazydpll.glucose_var_activity = true;
    bv.lazydpll.glucose_learnt_minimization = true;
}

Configuration::Theory::Na::Na(Theory* parent) : parent(parent) {}

// `parent` is declared before the theory records, so the Bv records can reach the whole
// Configuration through it while they are built.
Configuration::Theory::Theory(Configuration* parent)
    : parent(parent), euf(this), la(this), arr(this), bv(this), fp(this), na(this) {}

Configuration::Printer::Printer(Configuration* parent) : parent(parent) {}

Configuration::Optimization::Dpll::Dpll(Optimization* parent) : parent(parent) {}

Configuration::Optimization::MaxDpll::MaxDpll(Optimization* parent) : parent(parent) {}

Configuration::Optimization::Optimization(Configuration* parent)
    : parent(parent), dpll(this), max_dpll(this) {}

Configuration::Configuration()
    : debug(this),
      preprocessor(this),
      dpll(this),
      theory(this),
      printer(this),
      optimization(this) {}

Configuration::Configuration(const Configuration& other) : Configuration() { *this = other; }

void Configuration::copy_to(Configuration* dst) const { *dst = *this; }

std::string Configuration::unsupported_combination() const {
    // The SAT engine keeps no proof through its own preprocessing.
    if (proof_generation && dpll.preprocessor.mode != 0) {
        std::string msg = "proof generation is not compatible with SAT-level preprocessing: ";
        if (interpolation) return msg + "interpolants need -dpll.preprocessor.mode=0";
        if (unsat_core_generation == 1) {
            return msg + "unsat cores need -dpll.preprocessor.mode=0 or -unsat_core_generation=3";
        }
        return msg + "-proof_generation needs -dpll.preprocessor.mode=0";
    }
    // The lazy FP engine takes no bit sharing with the BV solver.
    if (theory.fp.mode == 0 && theory.fp.enabled && theory.bv.enabled &&
        theory.fp.bv_combination_enabled) {
        return "Lazy FPBV solver doesn't support FP<->BV combination: -theory.fp.mode=0 needs "
               "-theory.fp.bv_combination_enabled=false";
    }
    // The preprocessing simplifications rewrite through the simplification at term
    // construction.
    if (!debug.term_simplifications && preprocessor.simplification != 0) {
        return "-debug.term_simplifications=false needs -preprocessor.simplification=0";
    }
    return std::string();
}

std::string Configuration::proof_workaround(const std::string& instead) const {
    if (interpolation) return ": interpolants need " + instead;
    if (unsat_core_generation == 1) {
        return ": unsat cores need -unsat_core_generation=3 or " + instead;
    }
    return ": -proof_generation needs " + instead;
}

}  // namespace tarn
