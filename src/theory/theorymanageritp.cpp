// Routing of interpolation requests for theory lemmas: a lemma's proof goes to the solver that
// made it, or to the cardinality checker when it names none. Proofs of theory combination
// (a start proof and the interface equalities it uses, each with its own proof) are
// interpolated here: every step's proof is split over the AB-mixed equalities recorded so far,
// and the parts' interpolants are joined by the side of each step's equality.
#include "interpolation/classifier.h"
#include "interpolation/eqitpmap.h"
#include "interpolation/tclassifier.h"
#include "rewriting/iesimplifier.h"
#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theory/theoryeqpropagator.h"
#include "theory/theorymanager.h"

namespace tarn {

using dpll::proof::TheoryProof;
using proof::TheoryCombinationChain;

namespace {

// Gives back the references of split parts on every exit.
struct PartList {
    std::vector<TheoryProof*> parts;
    ~PartList() {
        // Parts go back in reverse order of being added. Callers add a second part only when the
        // split produced one.
        for (std::size_t i = parts.size(); i-- > 0;) proof::release(parts[i]);
    }
};

// The interface equality of a step, made known to c on the side it belongs to: by its engine
// variable when it has one, else by its status, else side by side.
Term_ const* register_step(TermManager* mgr, DpllSolver* engine, itp::AtomClassifier* groups,
                           itp::TheoryAtomClassifier* c, const TheoryEq* eq) {
    // The returned term is also the key under which callers look up the equality's split in an
    // EqItpMap, so it has to be built by the same function everywhere.
    Term_ const* e = make_interface_equality(mgr, eq->lhs, eq->rhs);
    const int var = engine->proxy_for_term(e);
    if (var != -1) {
        c->add_atom(var);
        return e;
    }
    // Returns whether the status was 0 or 1; for any other status nothing is registered and the
    // caller must fall back.
    auto add = [&](Term_ const* t) {
        switch (groups->get_term_status(t)) {
            case 1:
                c->add_B_atom(t);
                return true;
            case 0:
                c->add_A_atom(t);
                return true;
            default:
                return false;
        }
    };
    // An equality with neither status, for example one between an A-local and a B-local term, is
    // not registered itself. Its two sides are tried separately, and a side that has neither
    // status is passed over.
    if (!add(e)) {
        add(eq->lhs);
        add(eq->rhs);
    }
    return e;
}

// The temporary dies with this call, so the caller gets a copy it owns, to be destroyed or handed
// to a chain.
TheoryEq* new_eq(Term_ const* a, Term_ const* b) { return TheoryEq(a, b).new_copy(); }

}  // namespace

// The chain test comes before the solver test, so a combination proof is taken apart here
// whichever solver it names. Chains nested in steps or starts come back through this method, so
// the recursion is as deep as the nesting.
Term_ const* TheoryManager::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                   dpll::proof::TheoryProof* p) {
    if (!classifier) throw error("no AtomClassifier available");
    if (auto* chain = dynamic_cast<TheoryCombinationChain*>(p->get_proof())) {
        return get_theory_combination_interpolant(c, chain);
    }
    if (TheorySolver* s = p->get_solver()) return s->get_theory_interpolant(c, p->get_proof());
    return cardinality_interpolant(c, p->get_proof());
}

// Returns one or two new theory proofs, which the caller must release. A null second means the
// proof stayed whole. Both parts keep the solver of p, so later requests for them are routed the
// same way, and splits of equalities made on the way are recorded in m.
std::pair<TheoryProof*, TheoryProof*> TheoryManager::split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                                       TheoryProof* p,
                                                                       itp::EqItpMap& m) {
    if (!classifier) throw error("no AtomClassifier available");
    TheorySolver* s = p->get_solver();
    std::pair<proof::Proof*, proof::Proof*> parts;
    if (auto* chain = dynamic_cast<TheoryCombinationChain*>(p->get_proof())) {
        parts = split_theory_combination_mixed_proof(c, chain, m);
    } else {
        if (!s) throw error("cardinality: proof splitting not supported");
        parts = s->split_mixed_proof(c, p->get_proof(), m);
    }
    if (!parts.first) {
        proof::release(parts.second);
        throw error("split_mixed_proof: no first proof");
    }
    TheoryProof* a = new TheoryProof(s, parts.first);
    TheoryProof* b = parts.second ? new TheoryProof(s, parts.second) : nullptr;
    return {a, b};
}

// Steps are split in chain order against one shared map, so a later step sees the splits recorded
// by earlier ones. Each resulting part is kept in pairs as an equality with its interpolant, to be
// joined to the start's interpolant at the end.
Term_ const* TheoryManager::get_theory_combination_interpolant(itp::TheoryAtomClassifier* c,
                                                               TheoryCombinationChain* chain) {
    itp::EqItpMap m(manager);
    m.set_classifier(c);
    PartList held;
    std::vector<std::pair<Term_ const*, Term_ const*>> pairs;
    for (const TheoryCombinationChain::Step& step : chain->get_steps()) {
        Term_ const* e = register_step(manager, engine, classifier, c, step.eq);
        std::pair<TheoryProof*, TheoryProof*> ab = split_mixed_proof(c, step.proof, m);
        held.parts.push_back(ab.first);
        if (ab.second) held.parts.push_back(ab.second);
        // The lookup has to follow the split of the step's proof, because that call may be what
        // adds the entry for e.
        auto it = m.entries.find(e);
        const bool split = it != m.entries.end();
        pairs.push_back({split ? m.A_half(it->second) : e, get_theory_interpolant(c, ab.first)});
        if (ab.second) {
            if (!split) throw error("AB-mixed TheoryEq has not been split");
            pairs.push_back({m.B_half(it->second), get_theory_interpolant(c, ab.second)});
        }
    }
    // The start comes last because it may use the equality of any step, and by now m holds the
    // splits made for all of them.
    std::pair<TheoryProof*, TheoryProof*> ab = split_mixed_proof(c, chain->get_start(), m);
    held.parts.push_back(ab.first);
    if (ab.second) held.parts.push_back(ab.second);
    Term_ const* itp = get_theory_interpolant(c, ab.first);
    for (const auto& pr : pairs) {
        const itp::TheoryAtomClassifier::status s = c->classify_atom(pr.first);
        // An equality colorable on both sides takes this branch, as B is tested first. With start
        // interpolant I0 and one split step whose A half is only A-colorable with Ia and whose B
        // half is B-colorable with Ib, the result is (I0 or Ia) and Ib.
        if (c->is_B_colorable(s)) {
            itp = manager->make_and(itp, pr.second);
        } else if (c->is_A_colorable(s)) {
            itp = manager->make_or(itp, pr.second);
        } else {
            throw error("AB-mixed TheoryEq has not been split");
        }
    }
    return itp;
}

// Rebuilds the chain with its mixed steps split. Only a split start gives a second chain; both
// chains then carry the same steps and differ in their start alone. The caller owns what is
// returned.
std::pair<TheoryCombinationChain*, TheoryCombinationChain*>
TheoryManager::split_theory_combination_mixed_proof(itp::TheoryAtomClassifier* c,
                                                    TheoryCombinationChain* chain,
                                                    itp::EqItpMap& m) {
    itp::EqItpMap m2(manager);
    for (const auto& e : m.entries) m2.entries[e.first] = e.second;
    for (const TheoryCombinationChain::Step& step : chain->get_steps()) {
        // The chain derives these equalities itself, so entries from outside are dropped from the
        // private copy and its own steps decide how they are split.
        m2.entries.erase(make_interface_equality(manager, step.eq->lhs, step.eq->rhs));
    }
    m2.set_classifier(c);
    // Owns the collected equalities and proofs until a chain takes them, so a throw from a later
    // split still gives them back.
    struct Listed {
        std::vector<TheoryCombinationChain::Step> steps;
        ~Listed() {
            for (auto& s : steps) {
                if (s.eq) s.eq->destroy();
                proof::release(s.proof);
            }
        }
    } listed;
    for (const TheoryCombinationChain::Step& step : chain->get_steps()) {
        Term_ const* e = register_step(manager, engine, classifier, c, step.eq);
        std::pair<TheoryProof*, TheoryProof*> ab = split_mixed_proof(c, step.proof, m2);
        if (!ab.second) {
            listed.steps.push_back({step.eq->new_copy(), ab.first});
            continue;
        }
        auto it = m2.entries.find(e);
        if (it == m2.entries.end()) {
            // These parts are not in listed yet, so its destructor would miss them.
            proof::release(ab.first);
            proof::release(ab.second);
            throw error("AB-mixed TheoryEq has not been split");
        }
        // For x = y with x on the A side, y on the B side and common term t, the one step becomes
        // two: x = t with the first proof and y = t with the second.
        listed.steps.push_back({new_eq(it->second.A_term, it->second.common_term), ab.first});
        listed.steps.push_back({new_eq(it->second.B_term, it->second.common_term), ab.second});
    }
    std::pair<TheoryProof*, TheoryProof*> fab = split_mixed_proof(c, chain->get_start(), m2);
    TheoryCombinationChain* a = new TheoryCombinationChain(fab.first);
    TheoryCombinationChain* b = fab.second ? new TheoryCombinationChain(fab.second) : nullptr;
    for (TheoryCombinationChain::Step& s : listed.steps) {
        if (b) {
            // Each chain needs its own reference to the proof and its own equality. The copy for b
            // is made first, since a then takes over the originals and the fields are cleared to
            // keep the destructor off them.
            s.proof->retain();
            b->add_to_chain(s.eq->new_copy(), s.proof);
        }
        a->add_to_chain(s.eq, s.proof);
        s.eq = nullptr;
        s.proof = nullptr;
    }
    // Splits found here are passed on to the caller, but an entry m already had is left as it was.
    for (const auto& e : m2.entries) {
        if (m.entries.find(e.first) == m.entries.end()) m.insert(e.first, e.second);
    }
    return {a, b};
}

}  // namespace tarn
