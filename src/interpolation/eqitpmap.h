// itp::EqItpMap: the splits of AB-mixed equalities through a shared middle term. An equality
// between an A-only term and a B-only term is replaced by its A half (A term = middle) and its
// B half (B term = middle); the record keeps the three terms per equality and hands the halves
// to the attached theory atom classifier (A half to A, B half to B) so that the interpolators
// of the split proofs see them on their sides.
//
// Short-lived: one per ie-local sub-proof or theory-combination proof. Neither the term
// manager nor the classifier is owned; the terms belong to the manager. The halves are
// interface equalities (make_interface_equality), so the same split always names the same
// atoms.
#pragma once

#include "terms/term.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

namespace itp {

class TheoryAtomClassifier;

struct EqItpInfo {
    Term_ const* A_term = nullptr;
    Term_ const* B_term = nullptr;
    Term_ const* common_term = nullptr;
};

class EqItpMap {
  public:
    explicit EqItpMap(TermManager* manager) : manager(manager) {}
    EqItpMap(const EqItpMap&) = delete;
    EqItpMap& operator=(const EqItpMap&) = delete;

    // Records (or overwrites) the split of eq; registers its halves with the attached
    // classifier, also when eq was split before.
    void insert(Term_ const* eq, const EqItpInfo& info);
    // Attaches c (null detaches, the entries stay); a newly attached classifier gets the
    // halves of every entry. Attaching the attached one again does nothing.
    void set_classifier(TheoryAtomClassifier* c);
    TheoryAtomClassifier* get_classifier() const { return classifier; }
    // The two halves of a split.
    Term_ const* A_half(const EqItpInfo& info) const;
    Term_ const* B_half(const EqItpInfo& info) const;
    // Writes every entry to standard output.
    void debug_dump() const;

    // Read directly by the splitters and the interpolators.
    hsh::HashMap<Term_ const*, EqItpInfo> entries;

  private:
    void register_halves(const EqItpInfo& info);

    TermManager* manager;
    TheoryAtomClassifier* classifier = nullptr;
};

}  // namespace itp
}  // namespace tarn
