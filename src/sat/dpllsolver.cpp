// Construction, destruction and the per-variable tables of the engine.
#include "sat/dpllsolver.h"

namespace tarn {

DpllSolver::DpllSolver(const Config* cfg, TermManager* mgr)
    : config(cfg),
      restart_strategy(cfg->restart_strategy),
      order_heap(VarOrderLt{activity}),
      random_seed(static_cast<std::uint64_t>(static_cast<std::uint32_t>(cfg->parent->random_seed))),
      remove_satisfied_orig(cfg->remove_satisfied_clauses),
      manager(mgr),
      lazy_reason(nullptr)
{
    const bool preprocessing = config->preprocessor.mode != 0;
    if (top().proof_generation && preprocessing) {
        throw Exception("proof generation is not compatible with SAT-level preprocessing");
    }
    // Without a preprocessor to account for them, satisfied problem clauses may go.
    if (preprocessing) remove_satisfied_orig = false;
    lazy_reason = dpll::Clause_new(false, -1, nullptr, 0, false, false);
    set_proof_logging(top().proof_generation);
}

DpllSolver::~DpllSolver()
{
    for (Clause* c : clauses) c->release();
    for (Clause* c : learnts) c->release();
    for (Clause* c : proof_clauses) c->release();
    for (Clause* c : stored_tlemmas) c->release();
    lazy_reason->release();
}

int DpllSolver::next_var() const { return static_cast<int>(assigns.size()); }

int DpllSolver::new_var()
{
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
    return v;
}

void DpllSolver::set_frozen(int var, bool frozen)
{
    (void)var;
    (void)frozen;
}

bool DpllSolver::build_model()
{
    model.assign(assigns.begin(), assigns.end());
    return false;
}

void DpllSolver::set_theory_manager(dpll::TheoryManagerInterface* tm) { theory_manager = tm; }

void DpllSolver::set_logger(Logger* l, const std::string& section, const std::string& prefix)
{
    logger = l;
    own_logger = false;
    log_section = section;
    log_prefix = prefix;
}

bool DpllSolver::log_enabled(int lvl) const
{
    (void)lvl;
    return false;
}

void DpllSolver::dump_bool_model() {}

void DpllSolver::optimization_set(std::vector<opt::OptSearch*>::iterator,
                                  std::vector<opt::OptSearch*>::iterator)
{
    throw Exception("unimplemented");
}

void DpllSolver::optimization_unset() { throw Exception("unimplemented"); }

std::uint64_t DpllSolver::learnt_clauses() const { throw Exception("unimplemented"); }

std::uint64_t DpllSolver::get_conflicts() const { throw Exception("unimplemented"); }

}  // namespace tarn
