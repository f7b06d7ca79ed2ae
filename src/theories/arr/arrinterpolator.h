// Proof records of array lemmas: which array axiom a lemma instantiates. Both array engines
// attach one to each lemma when proofs are on; the array front turns them into external proof
// nodes and hands them to `arr::Interpolator`. Records follow the `proof::Proof` protocol:
// created holding one reference, given back with `proof::release`. The terms belong to the
// term manager.
//
// `arr::Interpolator` reads only the colours of a lemma's atoms: all on B gives true, all on A
// (or common) false, and a lemma mixing the two sides goes through equality substitution.
#pragma once

#include <string>
#include <vector>

#include "sat/proof.h"
#include "terms/term.h"
#include "theory/theorysolver.h"
#include "util/exception.h"

namespace tarn {

class TermManager;
namespace itp {
class TheoryAtomClassifier;
}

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
    ConstProof(Term_ const* array_eq, Term_ const* elem_eq)
        : array_eq(array_eq), elem_eq(elem_eq) {}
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

// The atom of the write lemma of store w at index j: (select w j) = value of w, built as the
// engines build it (interface equality over a read made without simplification), so the
// classifier knows the very term the lemma carried.
Term_ const* write_lemma_atom(TermManager* manager, Term_ const* w, Term_ const* j);

// Interpolants of array lemmas from their proof records. Stateless between calls; the front
// creates one on its first request and keeps it.
class Interpolator {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    explicit Interpolator(TermManager* manager) : manager(manager) {}

    // The partial interpolant of the lemma whose record is p. Throws `error` for extensionality
    // records, other proof families (taken as any proof, so their type can be named) and
    // lemmas whose atoms cannot be coloured.
    Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p);
    // The interpolant of the lemma given by its literals.
    Term_ const* get_trivial_interpolant(itp::TheoryAtomClassifier* c,
                                         const std::vector<TheoryLit>& lits);
    // The interpolant of the lemma [e] (c null) or of the constant-array lemma [not e, c].
    Term_ const* get_trivial_interpolant(itp::TheoryAtomClassifier* cl, Term_ const* e,
                                         Term_ const* c);

  private:
    TermManager* manager;
};

}  // namespace arr
}  // namespace tarn
