/*
 * Traces an unsatisfiable answer back to asserted formulas through positions in the formulas
 * stack. add_formula must come before add_clause, which charges a clause to the top position.
 * clause_owners and formula_clauses hold that relation in both directions and change together,
 * while in label mode labels runs parallel to formulas instead. begin and end compute lazily
 * behind the computed flag, and popping a level or starting a check resets it unless a trivial
 * core stands. The proof route uses CNFUnsatCoreStore, which gathers the clause hypotheses of a
 * refutation.
 */
#include "theory/unsatcore.h"

#include <algorithm>
#include <cassert>

#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theory/extunsatcore.h"
#include "util/sort.h"

namespace tarn {

UnsatCoreStore::UnsatCoreStore(DpllSolver* engine)
    : engine(engine), label_mode(engine->get_config()->parent->unsat_core_generation == 3) {}

UnsatCoreStore::~UnsatCoreStore() {
    // Each entry of clause_owners stands for exactly one retained reference, so one release per
    // key balances add_clause.
    for (auto& owner : clause_owners) const_cast<dpll::Clause*>(owner.first)->release();
}

Term_ const* UnsatCoreStore::add_formula(Term_ const* f) {
    formulas.push_back(f);
    // A core served before this formula spoke of an earlier answer.
    if (trivial_core_index < 0) {
        computed = false;
        core.clear();
    }
    TermManager* tm = engine->get_term_manager();
    // computed is still true here only while a trivial core stands, so a second false formula does
    // not displace the first.
    if (!computed && f->get_symbol() == tm->get_false_symbol()) set_trivial_unsat_core();
    if (!label_mode) return f;

    // The size counts level markers too: a formula, a push and another formula yield the labels 0
    // and 2.
    Term_ const* label = tm->make_constant(
        tm->make_symbol(".{uclbl}" + std::to_string(labels.size()), tm->get_bool_type()));
    int v;
    engine->make_proxy(label, &v);
    // The literal is kept negated because that is the form looked up in the engine's conflict;
    // get_assumptions flips it back.
    labels.push_back(dpll::mk_lit(v, true));
    return tm->make_or(tm->make_not(label), f);
}

void UnsatCoreStore::add_clause(const dpll::Clause* c) {
    if (label_mode) return;
    assert(!formulas.empty() && formulas.back());
    const int owner = static_cast<int>(formulas.size()) - 1;
    auto it = clause_owners.find(c);
    if (it != clause_owners.end()) {
        // Recorded before: it moves to the newest formula and keeps the one reference.
        if (it->second == owner) return;
        // The old position must give the clause up, or popping it would release a reference the
        // new owner still counts on.
        formula_clauses[it->second].erase(c);
        it->second = owner;
    } else {
        const_cast<dpll::Clause*>(c)->retain();
        clause_owners.insert(std::make_pair(c, owner));
    }
    formula_clauses[owner].insert(c);
}

void UnsatCoreStore::set_trivial_unsat_core() {
    if (trivial_core_index >= 0) return;
    // Level markers are skipped: with formulas [a, null, b, null] the scan stops at index 2, and
    // popping the empty top level leaves that core in place.
    int i = static_cast<int>(formulas.size()) - 1;
    while (i >= 0 && !formulas[i]) --i;
    if (i < 0) return;
    trivial_core_index = i;
    computed = true;
    core.clear();
    core.insert(formulas[i]);
}

bool UnsatCoreStore::get_assumptions(std::vector<dpll::Lit>& out) const {
    if (!label_mode) return false;
    for (dpll::Lit l : labels) {
        if (l != dpll::lit_Undef) out.push_back(dpll::neg(l));
    }
    return true;
}

void UnsatCoreStore::new_check() {
    // A core computed after a satisfiable check (label mode: from an empty conflict) or under
    // other assumptions is no core of the next answer.
    if (trivial_core_index < 0) {
        computed = false;
        core.clear();
    }
}

void UnsatCoreStore::push_backtrack_point() {
    formulas.push_back(nullptr);
    if (label_mode) labels.push_back(dpll::lit_Undef);
}

void UnsatCoreStore::drop_clauses(int index) {
    auto it = formula_clauses.find(index);
    if (it == formula_clauses.end()) return;
    for (const dpll::Clause* c : it->second) {
        // The entry goes before the reference, since the release may free the clause and a later
        // one could reuse its address as a key.
        clause_owners.erase(c);
        const_cast<dpll::Clause*>(c)->release();
    }
    formula_clauses.erase(index);
}

void UnsatCoreStore::pop_backtrack_point() {
    if (trivial_core_index < 0) {
        computed = false;
        core.clear();
    }
    // With [a, null, b, c] this removes c and b, and the marker is popped after the loop, leaving
    // [a]. Clauses are dropped first because the next formula reuses the position.
    while (!formulas.empty() && formulas.back()) {
        const int index = static_cast<int>(formulas.size()) - 1;
        drop_clauses(index);
        if (index == trivial_core_index) {
            trivial_core_index = -1;
            computed = false;
            core.clear();
        }
        formulas.pop_back();
        if (label_mode) labels.pop_back();
    }
    assert(!formulas.empty());
    // Where assertions are compiled out, a pop without a matching push ends here, as pop_back on
    // an empty vector is undefined.
    if (formulas.empty()) return;
    formulas.pop_back();
    if (label_mode) labels.pop_back();
}

UnsatCoreStore::const_iterator UnsatCoreStore::begin() {
    if (!computed) compute();
    return core.begin();
}

UnsatCoreStore::const_iterator UnsatCoreStore::end() {
    if (!computed) compute();
    return core.end();
}

void UnsatCoreStore::compute() {
    core.clear();
    try {
        if (label_mode) {
            compute_from_labels();
        } else if (external_extractor) {
            compute_external();
        } else {
            compute_from_proof();
        }
    } catch (...) {
        // compute_external can throw after inserting some formulas; the partial set is discarded
        // and computed stays false.
        core.clear();
        throw;
    }
    computed = true;
}

void UnsatCoreStore::compute_from_labels() {
    hsh::HashSet<dpll::Lit> conflict;
    for (dpll::Lit l : engine->get_conflict()) conflict.insert(l);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Marker positions hold lit_Undef and a null formula, so they must not reach the core.
        if (labels[i] != dpll::lit_Undef && conflict.find(labels[i]) != conflict.end()) {
            core.insert(formulas[i]);
        }
    }
}

void UnsatCoreStore::compute_from_proof() {
    // The cast also yields null for a null proof, so one test covers both a missing proof and one
    // of another kind.
    auto* chain = dynamic_cast<dpll::proof::BooleanResolutionChain*>(engine->get_unsat_proof());
    if (!chain) throw error("no unsatisfiability proof, impossible to compute unsat core");
    CNFUnsatCoreStore used(chain);
    for (const dpll::Clause* c : used) {
        auto it = clause_owners.find(c);
        // Several clauses of one formula collapse into one core entry; clauses with no recorded
        // owner add nothing.
        if (it != clause_owners.end()) core.insert(formulas[it->second]);
    }
}

void UnsatCoreStore::clause_to_dimacs(const dpll::Clause& c, const hsh::HashSet<int>& skip,
                                      std::vector<int>& out) {
    out.clear();
    for (dpll::Lit l : c) {
        const int v = dpll::var(l);
        if (skip.find(v) != skip.end()) continue;
        // The shift by one is needed because 0 has no sign: variable 0 negated becomes -1,
        // variable 4 becomes 5.
        out.push_back(dpll::sign(l) ? -(v + 1) : v + 1);
    }
    sortimpl::sort(out.data(), out.size(), [](int a, int b) { return a < b; });
}

namespace {

// Engine clause order: by sequence number; clauses numbered 0 (made outside the engine) by
// length, then literal by literal.
struct ClauseIdLess {
    bool operator()(const dpll::Clause* a, const dpll::Clause* b) const {
        if (a->id() != b->id()) return a->id() < b->id();
        if (a->id() != 0) return false;
        if (a->size() != b->size()) return a->size() < b->size();
        for (std::uint32_t i = 0; i < a->size(); ++i) {
            if ((*a)[i] != (*b)[i]) return (*a)[i] < (*b)[i];
        }
        return false;
    }
};

}  // namespace

void UnsatCoreStore::compute_external() {
    hsh::HashSet<int> skip;
    std::vector<int> btpoints;
    engine->get_backtrack_points(btpoints);
    for (int v : btpoints) skip.insert(v);

    std::vector<const dpll::Clause*> owned;
    owned.reserve(clause_owners.size());
    for (const auto& owner : clause_owners) owned.push_back(owner.first);
    // clause_owners hashes by address, so its order can differ between runs; sorting gives the
    // extractor a reproducible input.
    sortimpl::sort(owned.data(), owned.size(), ClauseIdLess());

    std::vector<std::vector<int>> clauses;
    std::vector<int> groups;
    std::vector<int> group_formula;  // group k stands for formulas[group_formula[k - 1]]
    hsh::HashMap<int, int> group_of;
    clauses.reserve(owned.size() + engine->get_stored_tlemmas().size());
    groups.reserve(clauses.capacity());
    for (const dpll::Clause* c : owned) {
        const int index = clause_owners.find(c)->second;
        // A new entry starts at 0, meaning no group yet, so groups count from 1 in order of first
        // use. Owners 4, 0, 4 give groups 1, 2, 1 and group_formula [4, 0].
        int& g = group_of[index];
        if (g == 0) {
            group_formula.push_back(index);
            g = static_cast<int>(group_formula.size());
        }
        clauses.emplace_back();
        clause_to_dimacs(*c, skip, clauses.back());
        groups.push_back(g);
    }
    for (const dpll::Clause* c : engine->get_stored_tlemmas()) {
        clauses.emplace_back();
        clause_to_dimacs(*c, skip, clauses.back());
        // Group 0 marks theory lemmas, which belong to no formula; the check below rejects it in
        // an answer.
        groups.push_back(0);
    }

    std::vector<int> answer;
    if (!(*external_extractor)(clauses, groups, answer)) {
        throw error("failure in computing unsat core with external extractor");
    }
    for (int g : answer) {
        // The extractor vouches for its groups; a foreign one must never pass silently.
        if (g < 1 || static_cast<std::size_t>(g) > group_formula.size()) {
            throw error("failure in computing unsat core with external extractor");
        }
        core.insert(formulas[group_formula[g - 1]]);
    }
}

// ---- CNFUnsatCoreStore ----

CNFUnsatCoreStore::CNFUnsatCoreStore(dpll::proof::BooleanResolutionChain* proof) : proof(proof) {
    proof->retain();
}

CNFUnsatCoreStore::~CNFUnsatCoreStore() {
    for (const dpll::Clause* c : clauses) const_cast<dpll::Clause*>(c)->release();
    tarn::proof::release(proof);
}

CNFUnsatCoreStore::const_iterator CNFUnsatCoreStore::begin() {
    if (!computed) collect();
    return clauses.cbegin();
}

CNFUnsatCoreStore::const_iterator CNFUnsatCoreStore::end() {
    if (!computed) collect();
    return clauses.cend();
}

void CNFUnsatCoreStore::collect() {
    // Set up front, so a proof without clause hypotheses is not walked again by end().
    computed = true;
    hsh::HashSet<const tarn::proof::Proof*> visited;
    std::vector<const tarn::proof::Proof*> stack{proof};
    while (!stack.empty()) {
        const tarn::proof::Proof* p = stack.back();
        stack.pop_back();
        // Sub-proofs can be shared between steps; a repeat is dropped here, as is a null premise.
        if (!p || !visited.insert(p).second) continue;
        if (auto* chain = dynamic_cast<const dpll::proof::BooleanResolutionChain*>(p)) {
            stack.push_back(chain->get_start());
            // The stack reverses the order: for start s and steps a, b the walk takes b, then a,
            // then s.
            for (const auto& step : chain->get_steps()) stack.push_back(step.proof);
        } else if (auto* hyp = dynamic_cast<const dpll::proof::ClauseHyp*>(p)) {
            if (dpll::Clause* c = hyp->get_clause()) {
                // Two hypotheses may carry the same clause; it is then listed twice with two
                // references, matching the destructor's release per entry.
                c->retain();
                clauses.push_back(c);
            }
        }
    }
}

}  // namespace tarn
