// Splitting of EUF conflicts over AB-mixed equalities: a recorded mixed equality a = b is
// replaced by its halves a = m and b = m and the conflict re-derived in the private engine; a
// mixed disequality itself is split through the first B-colourable term met on its coloured
// main path, giving an A-side and a B-side conflict.
#include "interpolation/eqitpmap.h"
#include "interpolation/eufinterpolatorwalk.h"
#include "interpolation/tclassifier.h"
#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "theories/euf/eufinterpolator.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace euf {

using itp::TheoryAtomClassifier;

namespace {

// Several constraints can share a term, so one that already has a node is not told again.
void tell_term(Solver* s, Term_ const* t) {
    if (!s->has_node(t)) s->tell_atom(t);
}

}  // namespace

// Returns one proof and null when the disequality is not mixed, otherwise an A-side and a B-side
// conflict. The hypotheses are collected, recorded mixed equalities are replaced by their halves,
// and the private engine derives the equality anew. The caller receives a reference of its own,
// even when the input proof comes back unchanged.
std::pair<EqProof*, EqProof*> Interpolator::split_mixed_proof(TheoryAtomClassifier* c,
                                                              EqProof* proof, itp::EqItpMap& map) {
    set_classifier(c);
    constraints.clear();
    constraint_order.clear();
    simplified.clear();
    Term_ const* d = nullptr;
    bool mixed = false;
    EqNeq* neq = dynamic_cast<EqNeq*>(proof);
    if (neq) {
        d = neq->get_atom();
        const TheoryAtomClassifier::status s = classifier->classify(d, false);
        if (s == TheoryAtomClassifier::UNKNOWN) {
            throw error("UNKNOWN status returned by the classifier");
        }
        mixed = s == TheoryAtomClassifier::AB_MIXED;
        if (mixed && !manager->is_equality(d->get_symbol())) {
            throw error("only equalities can be split");
        }
        // Gives a colourable but unregistered atom a side now, since get_interpolant throws on an
        // atom whose status is UNKNOWN.
        if (!mixed && classifier->classify_atom(d) == TheoryAtomClassifier::UNKNOWN) {
            if (classifier->is_B_colorable(s)) {
                classifier->add_B_atom(d);
            } else {
                classifier->add_A_atom(d);
            }
        }
        extract_constraints(neq->get_proof(), constraints);
    } else if (auto* num = dynamic_cast<EqNumericNeq*>(proof)) {
        extract_constraints(num->get_proof(), constraints);
    } else {
        throw error("unkown proof step");
    }
    // Finds the stored halves of a hypothesis, or null when it was never split.
    auto record = [&](Term_ const* atom) -> const itp::EqItpInfo* {
        if (map.entries.empty()) return nullptr;
        auto it = map.entries.find(atom);
        return it == map.entries.end() ? nullptr : &it->second;
    };
    // Work is needed only if the disequality is mixed or some hypothesis has been split before.
    bool needed = mixed;
    for (Term_ const* a : constraint_order) needed = needed || record(a);
    if (!needed) {
        proof->retain();
        return {proof, nullptr};
    }

    Solver* s = split_solver.get();
    // Everything told to the engine below is undone on leaving, by return or by throw.
    CheckpointGuard guard(s);
    for (Term_ const* a : constraint_order) {
        if (const itp::EqItpInfo* r = record(a)) {
            for (Term_ const* t : {r->A_term, r->B_term, r->common_term}) tell_term(s, t);
        } else if (a->get_symbol() == manager->get_not_symbol()) {
            tell_term(s, a->get_child(0));
        } else {
            tell_term(s, a);
        }
    }
    for (Term_ const* a : constraint_order) {
        if (const itp::EqItpInfo* r = record(a)) {
            // For a = b recorded with middle term m, the engine gets a = m and b = m and never a =
            // b itself, so new proofs rest on the unmixed halves.
            s->push_constraint(r->A_term, r->common_term, true);
            s->push_constraint(r->B_term, r->common_term, true);
        } else if (a->get_symbol() == manager->get_not_symbol()) {
            s->push_constraint(a->get_child(0), false);
        } else {
            s->push_constraint(a, true);
        }
    }
    const bool ok = s->check();
    if (d) tell_term(s, d);
    // The hypotheses clash without the disequality. That is accepted only as a numeric conflict
    // and only when no mixed disequality awaits splitting; another kind of conflict is released
    // before the throw.
    if (!ok) {
        if (mixed) throw error("unexpected conflict in splitting a proof");
        reason_atoms.clear();
        bool first_negated = false;
        EqProof* conflict = s->get_conflict(reason_atoms, first_negated);
        if (!dynamic_cast<EqNumericNeq*>(conflict)) {
            proof::release(conflict);
            throw error("unexpected conflict in splitting a proof");
        }
        return {conflict, nullptr};
    }
    if (!neq) {
        // The halves give back the numeral equality the mixed equalities gave.
        throw error("unexpected conflict in splitting a proof");
    }
    reason_atoms.clear();
    EqProof* r = s->get_congruence_reason(neq->get_left(), neq->get_right(), reason_atoms);
    // With an unmixed disequality only the equality proof changes: d is kept and paired with the
    // new derivation.
    if (!mixed) return {new EqNeq(d, r, neq->get_second()), nullptr};

    EufItpGraph G, C;
    try {
        make_graph(d, r, &G);
    } catch (...) {
        proof::release(r);
        throw;
    }
    // The graph has been built, so the derivation is dropped here, as it is in the handler above
    // when make_graph throws.
    proof::release(r);
    make_colored(G, &C);
    Term_ const* a = d->get_child(0);
    Term_ const* b = d->get_child(1);
    // Makes a the end that is not B-colourable, whichever way round the equality was written.
    if (B_colorable(a)) std::swap(a, b);
    Term_ const* m = nullptr;
    const Path* p = C.path;
    if (p && !p->empty()) {
        // The path may run from a or towards it; either way the search starts at a's end. On x-u,
        // u-m, m-y with a = x and u not B-colourable, it stops at m.
        if (p->front().left == a) {
            for (const EufItpEdge& e : *p) {
                if (B_colorable(e.right)) {
                    m = e.right;
                    break;
                }
            }
        } else {
            // The decrement inside the test lets the unsigned index visit 0 and stop; size 3 gives
            // 2, 1, 0.
            for (std::size_t i = p->size(); i-- > 0;) {
                if (B_colorable((*p)[i].left)) {
                    m = (*p)[i].left;
                    break;
                }
            }
        }
    }
    if (!m) throw error("no shared middle term for an AB-mixed equality");
    Term_ const* eA = make_interface_equality(manager, a, m);
    Term_ const* eB = make_interface_equality(manager, b, m);
    // Later proofs that use d as a hypothesis find this entry and are split through the same m.
    map.insert(d, itp::EqItpInfo{a, b, m});
    tell_term(s, m);
    reason_atoms.clear();
    EqProof* ra = s->get_congruence_reason(a, m, reason_atoms);
    EqNeq* pA = new EqNeq(eA, ra, nullptr);
    reason_atoms.clear();
    EqProof* rb;
    // pA already exists when the second derivation can throw, so it has to be released here.
    try {
        rb = s->get_congruence_reason(b, m, reason_atoms);
    } catch (...) {
        proof::release(pA);
        throw;
    }
    EqNeq* pB = new EqNeq(eB, rb, nullptr);
    // Each half is registered on the side of its own end term, so that get_interpolant can
    // classify the disequality of either conflict.
    classifier->add_A_atom(eA);
    classifier->add_B_atom(eB);
    return {pA, pB};
}

}  // namespace euf
}  // namespace tarn
