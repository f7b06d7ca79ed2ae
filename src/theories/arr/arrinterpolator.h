// Proof records of array lemmas: which array axiom a lemma instantiates. Both array engines
// attach one to each lemma when proofs are on; the array front turns them into external proof
// nodes. Records follow the `proof::Proof` protocol: created holding one reference, given back
// with `proof::release`. The terms belong to the term manager.
#pragma once

#include <vector>

#include "sat/proof.h"
#include "terms/term.h"
#include "theory/theorysolver.h"

namespace tarn {
namespace arr {

class LemmaProof : public proof::Proof {
  public:
    ~LemmaProof() override {}
};

// (select store index) = value of the store.
class WriteProof : public LemmaProof {
  public:
    WriteProof(Term_ const* store, Term_ const* index) : store(store), index(index) {}
    Term_ const* store;
    Term_ const* index;
};

// [not array_eq, elem_eq]: an array equal to a constant array reads its element.
class ConstProof : public LemmaProof {
  public:
    ConstProof(Term_ const* array_eq, Term_ const* elem_eq) : array_eq(array_eq), elem_eq(elem_eq) {}
    Term_ const* array_eq;
    Term_ const* elem_eq;
};

// Two arrays that differ differ at `index` (null when the lemma has no index term).
class ExtProof : public LemmaProof {
  public:
    ExtProof(Term_ const* a, Term_ const* b, Term_ const* index) : a(a), b(b), index(index) {}
    Term_ const* a;
    Term_ const* b;
    Term_ const* index;
};

// Read-over-write and path lemmas: a copy of the clause.
class RoWProof : public LemmaProof {
  public:
    explicit RoWProof(const std::vector<TheoryLit>& clause) : clause(clause) {}
    std::vector<TheoryLit> clause;
};

}  // namespace arr
}  // namespace tarn
