/*
 * Builds two interface equalities from each recorded split and hands them to the classifier
 * attached at the time. Recording and attaching may come in either order: both end in the same
 * registration step, and a split recorded without a classifier waits in the table until one is
 * set.
 */
#include "interpolation/eqitpmap.h"

#include <iostream>

#include "interpolation/tclassifier.h"
#include "rewriting/iesimplifier.h"
#include "terms/termprint.h"

namespace tarn {
namespace itp {

Term_ const* EqItpMap::A_half(const EqItpInfo& info) const {
    return make_interface_equality(manager, info.A_term, info.common_term);
}

Term_ const* EqItpMap::B_half(const EqItpInfo& info) const {
    return make_interface_equality(manager, info.B_term, info.common_term);
}

void EqItpMap::register_halves(const EqItpInfo& info) {
    classifier->add_A_atom(A_half(info));
    classifier->add_B_atom(B_half(info));
}

void EqItpMap::insert(Term_ const* eq, const EqItpInfo& info) {
    // Overwriting replaces the table entry only: halves already handed to the classifier for an
    // earlier split of eq are not taken back.
    entries[eq] = info;
    if (classifier) register_halves(info);
}

void EqItpMap::set_classifier(TheoryAtomClassifier* c) {
    if (c == classifier) return;
    classifier = c;
    if (!c) return;
    for (const auto& e : entries) register_halves(e.second);
}

void EqItpMap::debug_dump() const {
    std::cout << "BEGING EQ ITP MAP\n";
    for (const auto& e : entries) {
        std::cout << outshallowterm(manager, e.first)
                  << " ->\n    A: " << outshallowterm(manager, e.second.A_term)
                  << "\n    B: " << outshallowterm(manager, e.second.B_term)
                  << "\n    C: " << outshallowterm(manager, e.second.common_term) << "\n";
    }
    std::cout << "END EQ ITP MAP" << std::endl;
}

}  // namespace itp
}  // namespace tarn
