/*
 * Answers interpolation requests from the literals of a conflict. get_theory_interpolant is the
 * way in: it makes the interpolator on first use, passes the termination test on and narrows the
 * proof type. get_interpolant then sorts the literals by side for equality substitution, or has an
 * interval solver refute them again and interpolates from the new proof.
 */
#include "theories/fp/fpbvlazyinterpolator.h"

#include <memory>
#include <vector>

#include "config/configuration.h"
#include "interpolation/eqsubstinterpolator.h"
#include "interpolation/tclassifier.h"
#include "theories/fp/fpbvlazysolver.h"
#include "theories/fpic/fpicacdclsolver.h"

namespace tarn {
namespace fp {

FpLazyBvInterpolator::FpLazyBvInterpolator(TermManager* mgr, bool inline_equalities,
                                           itp::Interpolator::Algorithm algorithm)
    : mgr(mgr), inline_equalities(inline_equalities), algorithm(algorithm) {}

FpLazyBvInterpolator::~FpLazyBvInterpolator() = default;

// `substituted` grows only after a success, but `resolved` before the re-solve, so it also counts
// tries that throw. A proof of another kind arrives here as null from the cast in
// get_theory_interpolant.
Term_ const* FpLazyBvInterpolator::get_interpolant(itp::TheoryAtomClassifier* c, FpBvProof* p) {
    classifier = c;
    if (!p) throw error("Impossible to get an interpolant with ACDCL");
    if (inline_equalities) {
        if (Term_ const* itp = get_eq_interpolant(p)) {
            ++substituted;
            return itp;
        }
    }
    ++resolved;
    return get_interval_interpolant(p);
}

// Literals of both groups go to B.
Term_ const* FpLazyBvInterpolator::get_eq_interpolant(FpBvProof* p) {
    itp::EqSubstInterpolator eqs(mgr, classifier);
    std::vector<TheoryLit> a, b;
    for (const TheoryLit l : p->lits) {
        switch (classifier->classify_atom(l.atom())) {
            case itp::TheoryAtomClassifier::A_LOCAL:
                a.push_back(l);
                break;
            case itp::TheoryAtomClassifier::B_LOCAL:
            case itp::TheoryAtomClassifier::AB_COMMON:
                b.push_back(l);
                break;
            default:
                throw error("bad status hyp");
        }
    }
    return eqs.get_interpolant(a, b);
}

// The interval solver runs with the same system and inlines equalities; it obeys the lazy
// solver's limits.
Term_ const* FpLazyBvInterpolator::get_interval_interpolant(FpBvProof* p) {
    auto cfg = std::make_unique<Configuration>();
    cfg->proof_generation = true;
    cfg->interpolation = true;
    cfg->theory.fp.mode = 2;
    // All three values are even, the parity that get_theory_interpolant also reads as equality
    // inlining.
    cfg->theory.fp.interpolation_mode = algorithm == itp::Interpolator::SYMMETRIC        ? 2
                                        : algorithm == itp::Interpolator::MCMILLAN_PRIME ? 4
                                                                                         : 0;
    cfg->theory.fp.acdcl_single_propagation_limit = 100;
    // Declared after cfg and so destroyed before it, because it is given a pointer into cfg.
    auto engine = std::make_unique<FpAcdclSolver>(&cfg->theory.fp, mgr);
    engine->set_termination_test(termination_test);
    for (const TheoryLit l : p->lits) {
        engine->tell_atom(l.atom());
        engine->assume(l);
    }
    // A true answer means the literals were not refuted, so there is no proof to work from.
    if (engine->check(false)) throw error("Impossible to get an unsat proof with ACDCL");
    proof::Proof* q = engine->get_conflict_proof();
    if (!q) throw error("Impossible to get an interpolant with ACDCL");
    Term_ const* itp;
    // The proof is held by this function, so it has to be released on the throwing path too.
    try {
        itp = engine->get_theory_interpolant(classifier, q);
    } catch (...) {
        proof::release(q);
        throw;
    }
    proof::release(q);
    if (!itp) throw error("Impossible to get an interpolant with ACDCL");
    return itp;
}

Term_ const* FpBvLazySolver::get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) {
    // Built once, so a later change of interpolation_mode has no effect, while the termination
    // test is renewed on each request.
    if (!interpolator) {
        const int m = config->interpolation_mode;
        interpolator.reset(
            new FpLazyBvInterpolator(manager, m % 2 == 0, interpolation_algorithm(m)));
    }
    interpolator->set_termination_test(termination_test);
    return interpolator->get_interpolant(c, dynamic_cast<FpBvProof*>(p));
}

}  // namespace fp
}  // namespace tarn
