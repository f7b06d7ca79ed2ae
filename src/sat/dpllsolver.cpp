// Construction, destruction and the per-variable tables of the engine.
#include "sat/dpllsolver.h"

#include <atomic>

#include "sat/allsathook.h"
#include "sat/dpllpreprocessor.h"
#include "sat/ghostfilter.h"
#include "sat/proof.h"
#include "terms/term.h"

namespace tarn {

// The atomic counter gives solvers created on different threads distinct numbers. The first is 1.
std::uint64_t DpllSolver::new_instance_id() {
    static std::atomic<std::uint64_t> made{0};
    return ++made;
}

// The seed passes through a 32-bit unsigned type so that a negative setting is not sign-extended:
// -1 becomes 4294967295.
DpllSolver::DpllSolver(const Config* cfg, TermManager* mgr)
    : config(cfg),
      restart_strategy(cfg->restart_strategy),
      order_heap(VarOrderLt{activity}),
      random_seed(static_cast<std::uint64_t>(static_cast<std::uint32_t>(cfg->parent->random_seed))),
      remove_satisfied_orig(cfg->remove_satisfied_clauses),
      manager(mgr),
      lazy_reason(nullptr) {
    const bool preprocessing = config->preprocessor.mode != 0;
    // This test comes before the allocations below, because a constructor that throws does not run
    // the destructor that would free them.
    if (top().proof_generation && preprocessing) {
        throw Exception("proof generation is not compatible with SAT-level preprocessing");
    }
    // Without a preprocessor to account for them, satisfied problem clauses may go.
    if (preprocessing) {
        // Overrides the configured setting, so simplify then leaves the problem clauses in place
        // even when they are satisfied.
        remove_satisfied_orig = false;
        preprocessor = new dpll::DpllPreprocessor(&config->preprocessor, *this);
    }
    logger = new Logger();
    own_logger = true;
    // Minimizing models needs the filter even if ghost filtering itself is switched off, so these
    // options are looked at first.
    if (config->minimize_model || config->allsat_minimize_model) {
        ghost_filter = new dpll::GhostFilter(this, true);
    } else if (config->ghost_filtering) {
        ghost_filter = new dpll::GhostFilter(this, false);
    }
    // Has no literals. It is made after the preprocessor because its first argument depends on
    // whether one exists.
    lazy_reason = dpll::Clause_new(preprocessor != nullptr, -1, nullptr, 0, false, false);
    set_proof_logging(top().proof_generation);
}

// Clauses and proofs are reference counted, so the solver gives up its own references here rather
// than deleting them. The logger is deleted only if it is the one made by the constructor.
DpllSolver::~DpllSolver() {
    for (Clause* c : clauses) c->release();
    for (Clause* c : learnts) c->release();
    for (Clause* c : proof_clauses) c->release();
    for (Clause* c : stored_tlemmas) c->release();
    lazy_reason->release();
    release_unsat_proof();
    proof::release(pending_proof);
    for (auto& e : proofs) proof::release(e.second);
    delete ghost_filter;
    delete preprocessor;
    if (own_logger) delete logger;
}

int DpllSolver::next_var() const { return static_cast<int>(assigns.size()); }

// Appends one entry to each per-variable table, and all of them must grow together since the
// variable number indexes them. Watch lists come in pairs, one per literal: variable 3 gets slots
// 6 and 7. The activity entry must exist before the heap insertion, whose ordering is based on it.
int DpllSolver::new_var() {
    const int v = next_var();
    watches.emplace_back();
    watches.emplace_back();
    watch_dirty.push_back(0);
    watch_dirty.push_back(0);
    reason.push_back(nullptr);
    assigns.push_back(l_Undef);
    phase.push_back(initial_phase());
    level.push_back(-1);
    activity.push_back(0.0);
    seen.push_back(0);
    polarity.push_back(l_Undef);
    decision.push_back(1);
    trail_pos.push_back(-1);
    problem_vars.push_back(false);
    order_heap.insert(v);
    elim_decision.push_back(1);
    if (preprocessor) preprocessor->new_var();
    return v;
}

// Only sets capacity aside to avoid repeated growth; variables still come from new_var.
void DpllSolver::reserve(std::size_t vars, std::size_t n_clauses) {
    watches.reserve(2 * vars);
    watch_dirty.reserve(2 * vars);
    reason.reserve(vars);
    assigns.reserve(vars);
    phase.reserve(vars);
    level.reserve(vars);
    activity.reserve(vars);
    seen.reserve(vars);
    polarity.reserve(vars);
    decision.reserve(vars);
    trail_pos.reserve(vars);
    trail.reserve(vars);
    problem_vars.reserve(vars);
    clauses.reserve(n_clauses);
}

// Without a preprocessor the call has no effect. Otherwise the frozen mark is set first, so it is
// already in place when give_back_var runs.
void DpllSolver::set_frozen(int var, bool frozen) {
    if (!preprocessor) return;
    preprocessor->set_frozen(var, frozen);
    if (frozen) give_back_var(var);
}

// The filter gets the same pointer, so the two cannot disagree about the manager. The solver does
// not own it and never deletes it.
void DpllSolver::set_theory_manager(dpll::TheoryManagerInterface* tm) {
    theory_manager = tm;
    if (ghost_filter) ghost_filter->set_theory_manager(tm);
}

// The solver's own logger is deleted, while the new one stays the property of the caller and has
// to outlive its use here.
void DpllSolver::set_logger(Logger* l, const std::string& section, const std::string& prefix) {
    if (own_logger) delete logger;
    logger = l;
    own_logger = false;
    log_section = section;
    log_prefix = prefix;
}

// A variable that stands for no term prints nothing.
void DpllSolver::log_term(Logger& l, int v) const {
    const Term_* t = term_for_proxy(v);
    if (t) l << t->to_shallow_str();
}

void DpllSolver::optimization_set(std::vector<opt::OptSearch*>::iterator,
                                  std::vector<opt::OptSearch*>::iterator) {
    throw Exception("unimplemented");
}

void DpllSolver::optimization_unset() { throw Exception("unimplemented"); }

std::uint64_t DpllSolver::learnt_clauses() const { throw Exception("unimplemented"); }

// The running total of conflicts met; no solve resets it.
std::uint64_t DpllSolver::get_conflicts() const { return stats.conflicts; }

}  // namespace tarn
