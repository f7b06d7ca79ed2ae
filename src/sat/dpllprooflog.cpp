// Proof logging and top-level refutations.
//
// With proof logging every clause the engine holds has a node in `proofs`: input clauses prove
// themselves, theory clauses carry the theory's proof, learnt clauses the resolution chain
// conflict analysis built for them. When the clause set is found unsatisfiable at the root (or
// under backtrack points and assumptions), the conflicting clause is traced back through the
// reasons on the trail, which closes the refutation: each point or assumption literal met on
// the way is resolved away with its unit clause, proved by assumption, so the chain always
// derives the empty clause. With `store_tlemmas` the same walk makes every lazily explained
// literal on the way build its theory clause, so that the stored theory lemmas cover the whole
// refutation.
#include <ostream>

#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "sat/proofsimplifier.h"

namespace tarn {

using dpll::var;
using dpll::proof::AssumptionHyp;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;

void DpllSolver::store_proof(Clause* c, proof::Proof* p) {
    auto it = proofs.find(c->id());
    if (it != proofs.end()) {
        proof::release(it->second);
        it->second = p;
    } else {
        proofs[c->id()] = p;
    }
}

proof::Proof* DpllSolver::get_proof_of(const Clause* c) const {
    auto it = proofs.find(c->id());
    return it == proofs.end() ? nullptr : it->second;
}

void DpllSolver::store_hyp_proof(Clause* c) {
    if (!proof_logging) return;
    ClauseHyp* h = new ClauseHyp(c);
    c->retain();
    store_proof(c, h);
}

void DpllSolver::store_lemma_proof(Clause* c, unsigned id) {
    proof::Proof* p;
    if (id != 0) {
        p = new TheoryLemma(c, theory_manager ? theory_manager->get_lemma_proof(id) : nullptr);
    } else {
        p = new proof::AllSatNewClause(c);
    }
    c->retain();
    store_proof(c, p);
}

void DpllSolver::create_assumption_proof(Lit l) {
    Clause* u = make_clause(&l, 1, false, false);
    proof_clauses.push_back(u);
    AssumptionHyp* h = new AssumptionHyp(u);
    u->retain();
    store_proof(u, h);
    reason[var(l)] = u;
}

void DpllSolver::delete_proof(Clause* c) {
    auto it = proofs.find(c->id());
    if (it == proofs.end()) return;
    proof::Proof* p = it->second;
    proofs.erase(c->id());
    proof::release(p);
}

void DpllSolver::release_unsat_proof() {
    proof::release(unsat_proof);
    unsat_proof = nullptr;
    unsat_proof_simplified = false;
}

void DpllSolver::resolve_with_reason(Lit p, Clause* r) {
    static_cast<BooleanResolutionChain*>(pending_proof)
        ->add_to_chain(p, proof::share(get_proof_of(r)));
}

void DpllSolver::build_toplevel_conflict_proof(Clause* c) {
    if (!proof_logging && !config->store_tlemmas) return;
    BooleanResolutionChain* chain = nullptr;
    if (proof_logging) chain = new BooleanResolutionChain(proof::share(get_proof_of(c)));
    assumption_lits.clear();

    for (Lit q : *c) seen[var(q)] = 1;
    for (std::size_t i = trail.size(); i-- > 0;) {
        const Lit x = trail[i];
        const int v = var(x);
        if (!seen[v]) continue;
        seen[v] = 0;
        if (reason[v] == lazy_reason) reason[v] = get_theory_reason(x, true);
        Clause* r = reason[v];
        if (r == nullptr) {
            // A decision below the conflict: a backtrack point or an assumption.
            if (!chain || level[v] == 0) continue;
            create_assumption_proof(x);
            assumption_lits.push_back(x);
            r = reason[v];
        }
        if (r->size() == 2 && var((*r)[0]) != v) std::swap((*r)[0], (*r)[1]);
        if (chain) chain->add_to_chain(x, proof::share(get_proof_of(r)));
        for (std::uint32_t k = 1; k < r->size(); ++k) seen[var((*r)[k])] = 1;
    }
    // Literals of c that are unassigned (none when c is false) keep no mark.
    for (Lit q : *c) seen[var(q)] = 0;

    if (!chain) return;
    release_unsat_proof();
    unsat_proof = chain;
    unsat_proof_simplified = false;
    // The decisions get their reasons back; the chain keeps the unit clauses it needs.
    for (std::size_t k = assumption_lits.size(); k-- > 0;) {
        reason[var(assumption_lits[k])] = nullptr;
        Clause* u = proof_clauses.back();
        proof_clauses.pop_back();
        delete_proof(u);
        u->release();
    }
    assumption_lits.clear();
}

void DpllSolver::build_toplevel_conflict_proof(Lit l) {
    if (!proof_logging && !config->store_tlemmas) return;
    Clause* unit = make_clause(&l, 1, false, false);
    if (proof_logging) {
        AssumptionHyp* h = new AssumptionHyp(unit);
        unit->retain();
        store_proof(unit, h);
    }
    build_toplevel_conflict_proof(unit);
    delete_proof(unit);
    unit->release();
}

proof::Proof* DpllSolver::get_unsat_proof() {
    if (unsat_proof && config->proof_simplification && !unsat_proof_simplified) {
        // A failure leaves the refutation as it was.
        proof::ProofSimplifier simplifier;
        proof::Proof* simpler = simplifier.simplify(unsat_proof);
        proof::release(unsat_proof);
        unsat_proof = simpler;
        unsat_proof_simplified = true;
    }
    return unsat_proof;
}

bool DpllSolver::check_unsat_proof(const proof::Proof* p, std::vector<Lit>* derived) const {
    std::vector<Lit> local;
    std::vector<Lit>& out = derived ? *derived : local;
    return dpll::proof::derive_clause(p, out) && out.empty();
}

void DpllSolver::print_proof(std::ostream& out) const {
    out << (unsat_proof ? "TODO" : "ERROR, NO UNSAT PROOF!") << std::endl;
}

}  // namespace tarn
