#include "interpolation/interpolator.h"

#include "interpolation/classifier.h"
#include "interpolation/tclassifier.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theory/theorymanager.h"

namespace tarn {
namespace itp {

using dpll::proof::AssumptionHyp;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;

Interpolator::Interpolator(DpllSolver* solver, TheoryManager* theory_manager,
                           AtomClassifier* classifier)
    : solver(solver),
      theory_manager(theory_manager),
      classifier(classifier),
      manager(solver->get_term_manager()) {}

bool Interpolator::is_btpoint(int var) const { return classifier->is_btpoint_atom(var); }

// ---------------------------------------------------------------- colours

Interpolator::Color Interpolator::color(int var) const {
    switch (algorithm) {
        case MCMILLAN:
            return color_mcmillan(var);
        case SYMMETRIC:
            return color_symmetric(var);
        case MCMILLAN_PRIME:
            return color_mcmillan_prime(var);
    }
    return COLOR_NONE;
}

Interpolator::Color Interpolator::color_mcmillan(int var) const {
    return classifier->atom_is_of_B(var) ? COLOR_B : COLOR_A;
}

Interpolator::Color Interpolator::color_symmetric(int var) const {
    if (classifier->atom_is_of_A(var)) return classifier->atom_is_of_B(var) ? COLOR_AB : COLOR_A;
    return is_btpoint(var) ? COLOR_A : COLOR_B;
}

Interpolator::Color Interpolator::color_mcmillan_prime(int var) const {
    return classifier->atom_is_of_A(var) || is_btpoint(var) ? COLOR_A : COLOR_B;
}

// ---------------------------------------------------------------- leaves

Term_ const* Interpolator::lit_term(dpll::Lit l) const {
    Term_ const* atom = solver->term_for_proxy(dpll::var(l));
    if (!atom) return nullptr;
    return dpll::sign(l) ? manager->make_not(atom) : atom;
}

Term_ const* Interpolator::get_projection(const ClauseHyp* hyp, Color c) {
    Term_ const* p = nullptr;
    for (dpll::Lit l : *hyp->get_clause()) {
        const int v = dpll::var(l);
        // A backtrack point stands for no formula of either side: it never enters an
        // interpolant, with or without an atom term (activation constants have one).
        if (is_btpoint(v)) continue;
        if (!leq(color(v), c)) continue;
        Term_ const* t = lit_term(l);
        if (!t) throw error("Invalid proxy for global atom");
        p = p ? manager->make_or(p, t) : t;
    }
    return p ? p : manager->make_false();
}

Term_ const* Interpolator::hyp_interpolant(const ClauseHyp* hyp) {
    dpll::Clause* c = hyp->get_clause();
    if (!c) throw error("Unexpected proof node");
    if (classifier->is_of_A(c)) return get_projection(hyp, COLOR_B);
    if (classifier->is_of_B(c)) return manager->make_not(get_projection(hyp, COLOR_A));
    if (!dynamic_cast<const AssumptionHyp*>(hyp) || c->size() == 0) {
        throw error("Hypothesis belongs neither to A nor to B");
    }
    const int v = dpll::var((*c)[0]);
    if (is_btpoint(v)) return manager->make_false();
    switch (color(v)) {
        case COLOR_B:
            return manager->make_not(get_projection(hyp, COLOR_A));
        case COLOR_A:
            return get_projection(hyp, COLOR_B);
        case COLOR_AB:
            throw error("Assumption literal shared by A and B");
        default:
            throw error("Unclassified assumption literal");
    }
}

Term_ const* Interpolator::lemma_interpolant(const TheoryLemma* lemma) {
    if (!lemma->get_clause() || !lemma->get_theory_proof()) throw error("Unexpected proof node");
    TheoryAtomClassifier tc(classifier);
    tc.set_shared_to_A(algorithm == MCMILLAN_PRIME);
    tc.add_clause(*lemma->get_clause(), false);
    return theory_manager->get_theory_interpolant(&tc, lemma->get_theory_proof());
}

// ---------------------------------------------------------------- chains

bool Interpolator::goes_ie_local(const BooleanResolutionChain* chain) const {
    const auto& steps = chain->get_steps();
    if (steps.empty()) return false;
    const int v = dpll::var(steps.front().pivot);
    return !classifier->has_atom(v) && !is_btpoint(v);
}

Term_ const* Interpolator::combine(const BooleanResolutionChain* chain) {
    Term_ const* i = find_in_cache(chain->get_start());
    for (const BooleanResolutionChain::Step& s : chain->get_steps()) {
        Term_ const* j = find_in_cache(s.proof);
        const int v = dpll::var(s.pivot);
        if (is_btpoint(v)) {
            i = manager->make_or(i, j);
            continue;
        }
        switch (color(v)) {
            case COLOR_B:
                i = manager->make_and(i, j);
                break;
            case COLOR_AB: {
                // x is the complement of the pivot: it occurs in the clause derived so far.
                Term_ const* x = lit_term(dpll::neg(s.pivot));
                if (!x) throw error("Invalid proxy for global atom");
                i = manager->make_and(manager->make_or(x, i),
                                      manager->make_or(manager->make_not(x), j));
                break;
            }
            case COLOR_A:
                i = manager->make_or(i, j);
                break;
            default:
                throw error("Unclassified pivot variable");
        }
    }
    return i;
}

Term_ const* Interpolator::get_ie_local_interpolant(BooleanResolutionChain*) {
    throw error("can't build ie-local interpolant");
}

// ---------------------------------------------------------------- walk

Term_ const* Interpolator::find_in_cache(const proof::Proof* p) const {
    auto it = cache.find(p);
    return it == cache.end() ? nullptr : it->second;
}

void Interpolator::store_in_cache(const proof::Proof* p, Term_ const* t) { cache[p] = t; }

Term_ const* Interpolator::get_interpolant(proof::Proof* root, Algorithm alg) {
    algorithm = alg;
    std::vector<proof::Proof*> stack{root};
    while (!stack.empty()) {
        proof::Proof* n = stack.back();
        if (!n) throw error("Unexpected proof node");
        if (cache.find(n) != cache.end()) {
            stack.pop_back();
            continue;
        }
        if (auto* hyp = dynamic_cast<ClauseHyp*>(n)) {
            stack.pop_back();
            store_in_cache(n, hyp_interpolant(hyp));
            continue;
        }
        if (auto* lemma = dynamic_cast<TheoryLemma*>(n)) {
            stack.pop_back();
            store_in_cache(n, lemma_interpolant(lemma));
            continue;
        }
        auto* chain = dynamic_cast<BooleanResolutionChain*>(n);
        if (!chain) throw error("Unexpected proof node");
        if (goes_ie_local(chain)) {
            store_in_cache(n, get_ie_local_interpolant(chain));
            continue;
        }
        bool pushed = false;
        if (cache.find(chain->get_start()) == cache.end()) {
            stack.push_back(chain->get_start());
            pushed = true;
        }
        for (const BooleanResolutionChain::Step& s : chain->get_steps()) {
            if (cache.find(s.proof) == cache.end()) {
                stack.push_back(s.proof);
                pushed = true;
            }
        }
        if (pushed) continue;
        stack.pop_back();
        store_in_cache(n, combine(chain));
    }
    Term_ const* result = find_in_cache(root);
    cache.clear();
    return result;
}

}  // namespace itp
}  // namespace tarn
