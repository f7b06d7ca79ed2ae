/*
 * Turns the proof record of an array lemma into a partial interpolant. The record's class selects
 * which atoms matter, the classifier colours them, and a lemma on one side gets a constant.
 * Otherwise the negated lemma is split into an A list and a B list for equality substitution. What
 * cannot be coloured or recognised ends in an exception, so a returned term is never null on the
 * substitution path.
 */
#include "theories/arr/arrinterpolator.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "interpolation/eqsubstinterpolator.h"
#include "interpolation/tclassifier.h"
#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "theories/arr/arrsolver.h"

namespace tarn {
namespace arr {

namespace {

typedef itp::TheoryAtomClassifier TAC;

std::string type_name(const proof::Proof& p) {
    const char* raw = typeid(p).name();
    int status = 0;
    // The demangler returns a malloc'd buffer or null; it is copied before the free, and freeing
    // null does nothing. The prefix is cut, so "tarn::arr::ExtProof" is reported as
    // "arr::ExtProof".
    char* d = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = status == 0 && d ? d : raw;
    std::free(d);
    if (name.compare(0, 6, "tarn::") == 0) name.erase(0, 6);
    return name;
}

// The list an atom of status s belongs to in a mixed lemma: 0 A, 1 B, -1 neither.
int side_of(const TAC* c, TAC::status s) {
    const bool a = c->is_A_colorable(s);
    const bool b = c->is_B_colorable(s);
    if (a && !b) return 0;
    if (b && !a) return 1;
    return -1;
}

}  // namespace

Term_ const* write_lemma_atom(TermManager* manager, Term_ const* w, Term_ const* j) {
    // w must be a write term, whose children are array, index and stored value, hence child 2.
    return element_eq(manager, make_read(manager, w, j, true), w->get_child(2));
}

Term_ const* Interpolator::get_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) {
    // A null p fails each cast below and reaches the last throw, which names it "null".
    if (auto* w = dynamic_cast<WriteProof*>(p)) {
        return get_trivial_interpolant(c, write_lemma_atom(manager, w->store, w->index), nullptr);
    }
    if (auto* k = dynamic_cast<ConstProof*>(p)) {
        // A constant side is no literal of the lemma: a true array equality leaves [c], a
        // false element equality [not e].
        Term_ const* e = k->array_eq == manager->make_true() ? nullptr : k->array_eq;
        Term_ const* v = k->elem_eq == manager->make_false() ? nullptr : k->elem_eq;
        if (!e) {
            if (!v) throw error("uncolored atom found in Array proof");
            return get_trivial_interpolant(c, v, nullptr);
        }
        // With v null the lemma is [not e], yet e is passed as it is: for a single atom only the
        // colour is read, so the sign does not matter.
        return get_trivial_interpolant(c, e, v);
    }
    if (auto* r = dynamic_cast<RoWProof*>(p)) return get_trivial_interpolant(c, r->clause);
    if (dynamic_cast<ExtProof*>(p)) throw error("unsupported proof type arr::ExtProof");
    throw error("unknown proof type: " + (p ? type_name(*p) : std::string("null")));
}

Term_ const* Interpolator::get_trivial_interpolant(itp::TheoryAtomClassifier* c,
                                                   const std::vector<TheoryLit>& lits) {
    if (lits.empty()) throw error("uncolorable Array proof");
    TAC::status s = c->classify_atom(lits[0].atom());
    // Folding stops at UNKNOWN because the split below then judges each literal by itself.
    for (std::size_t i = 1; i < lits.size() && s != TAC::UNKNOWN; ++i) {
        s = TAC::get_common_status(s, c->classify_atom(lits[i].atom()));
        if (s == TAC::AB_MIXED) throw error("uncolorable atom found in Array proof");
    }
    // A conflict wholly on B takes nothing from A, so true separates the sides; one wholly on A is
    // contradictory already, which gives false. Common atoms are counted with A.
    if (s == TAC::B_LOCAL) return manager->make_true();
    if (s == TAC::A_LOCAL || s == TAC::AB_COMMON) return manager->make_false();
    // The lemma mixes the sides: interpolate the conflict it forbids, the conjunction of the
    // negated literals, each on its own side.
    std::vector<TheoryLit> A, B;
    // For the clause [not e, c] with e on A and c on B, the lists become A = [e] and B = [not c].
    for (TheoryLit l : lits) {
        const int side = side_of(c, c->classify_atom(l.atom()));
        if (side < 0) throw error("uncolorable Array proof");
        (side == 0 ? A : B).push_back(~l);
    }
    itp::EqSubstInterpolator subst(manager, c);
    Term_ const* itp = subst.get_interpolant(A, B);
    if (!itp) throw error("uncolorable Array proof");
    return itp;
}

// Here c is the second atom and cl the classifier, unlike in the other methods, where c is the
// classifier.
Term_ const* Interpolator::get_trivial_interpolant(itp::TheoryAtomClassifier* cl, Term_ const* e,
                                                   Term_ const* c) {
    const TAC::status se = cl->classify_atom(e);
    if (!c) {
        switch (se) {
            case TAC::A_LOCAL:
            case TAC::AB_COMMON:
                return manager->make_false();
            case TAC::B_LOCAL:
                return manager->make_true();
            case TAC::AB_MIXED:
                throw error("uncolorable atom found in Array proof");
            default:
                throw error("uncolored atom found in Array proof");
        }
    }
    const TAC::status sc = cl->classify_atom(c);
    const TAC::status s = TAC::get_common_status(se, sc);
    if (s == TAC::A_LOCAL || s == TAC::AB_COMMON) return manager->make_false();
    if (s == TAC::B_LOCAL) return manager->make_true();
    if (s == TAC::AB_MIXED) throw error("uncolorable atom found in Array proof");
    // The lemma is [not e, c]; the conflict it forbids is e with not c.
    const int side_e = side_of(cl, se);
    const int side_c = side_of(cl, sc);
    // Both atoms need a definite side; if one has none, or substitution returns null, control
    // falls to the throw.
    if (side_e >= 0 && side_c >= 0) {
        std::vector<TheoryLit> A, B;
        (side_e == 0 ? A : B).emplace_back(e, false);
        (side_c == 0 ? A : B).emplace_back(c, true);
        itp::EqSubstInterpolator subst(manager, cl);
        if (Term_ const* itp = subst.get_interpolant(A, B)) return itp;
    }
    throw error("uncolored atom found in Array proof");
}

}  // namespace arr
}  // namespace tarn
