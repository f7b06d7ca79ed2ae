// itp::TheoryAtomClassifier: the A/B sides of terms, atoms and symbols for the interpolant of
// one theory lemma. Built over the interpolation groups (itp::AtomClassifier) from the lemma's
// clause; the theory interpolators read it and may add the terms they introduce (halves of
// split equalities). Sides only grow; a term or symbol may be on both. Term if-then-else terms
// are leaves: classified as whole terms, their arguments never looked at.
//
// This is the one header every theory interpolator (and the cardinality checker) includes.
// Adding a term that has an engine variable also makes that variable a temporary A or B atom
// of the AtomClassifier, which outlives this object until the sides are chosen again.
#pragma once

#include <string>
#include <vector>

#include "sat/dpllclause.h"
#include "terms/term.h"
#include "util/hashmap.h"

namespace tarn {
namespace itp {

class AtomClassifier;

class TheoryAtomClassifier {
  public:
    enum status { A_LOCAL = 0, B_LOCAL = 1, AB_COMMON = 2, AB_MIXED = 3, UNKNOWN = 4 };

    // Puts the true term on both sides.
    explicit TheoryAtomClassifier(AtomClassifier* classifier);

    // Under the inverse McMillan system an atom of both sides is coloured A, so it goes to A
    // here too (else to B). Kept by flip.
    void set_shared_to_A(bool on) { shared_to_A = on; }

    // Classifies the atoms of a lemma clause; with ie_local, also splits its positive AB-mixed
    // equalities over the sides.
    void add_clause(const dpll::Clause& c, bool ie_local);
    // The atom of a variable on its side; an AB-mixed atom is not added.
    void add_atom(int var);
    void add_A_atom(Term_ const* t);
    void add_B_atom(Term_ const* t);
    // For an equality atom of neither side whose term is neither A- nor B-pure: its A-pure side
    // (else its second side) to A, the other to B. True when it did.
    bool add_mixed_interface_equality(int var);

    status classify_atom(Term_ const* t) const;
    status classify_symbol(Symbol const* s) const;
    // From the symbols (interpreted ones only with include_interpreted) and the if-then-else
    // subterms of t.
    status classify(Term_ const* t, bool include_interpreted) const;
    static status get_common_status(status s1, status s2);
    bool is_A_colorable(status s) const { return s == A_LOCAL || s == AB_COMMON; }
    bool is_B_colorable(status s) const { return s == B_LOCAL || s == AB_COMMON; }
    std::string to_str(int s) const;

    // A classifier with the sides exchanged.
    TheoryAtomClassifier flip() const;
    void debug_dump() const;

    AtomClassifier* get_classifier() const { return classifier; }

  private:
    void do_add_term(Term_ const* t, bool to_A);
    // Side of the atom of var: 0 A, 1 B, -1 AB-mixed.
    int atom_side(int var, Term_ const* t);
    // Visits each distinct subterm once, if-then-else terms as leaves; f returns false to stop.
    template <class F>
    bool walk(Term_ const* t, F f) const;

    AtomClassifier* classifier;
    hsh::HashSet<Symbol const*> A_symbols;
    hsh::HashSet<Term_ const*> A_terms;
    hsh::HashSet<Symbol const*> B_symbols;
    hsh::HashSet<Term_ const*> B_terms;
    mutable std::vector<Term_ const*> walk_stack;
    mutable hsh::HashSet<Term_ const*> walk_seen;
    bool shared_to_A = false;
};

}  // namespace itp
}  // namespace tarn
