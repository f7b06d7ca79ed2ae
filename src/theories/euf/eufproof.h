// Proof objects of equality reasoning. With proofs on, the congruence-closure engine
// (`euf::Solver`) returns one of these beside every list of reason atoms: a tree showing how an
// equality, or a conflict, follows from the asserted atoms. The EUF theory solver hands them to
// the theory manager; the EUF interpolator walks them; `to_external_proof` converts them into
// external proof trees (rules "euf-hyp", "euf-trans", "euf-congr", "euf-neq", "euf-numneq"),
// except numeric-relation conflicts, unexpanded conflicts and dynamic Ackermann lemmas, which
// have no external form.
//
// Nodes are immutable once built (an `EqTrans` grows only while the engine builds it) and follow
// the reference protocol of `proof::Proof`: a node starts with one reference, every `EqProof*`
// field holds one, and `proof::release` frees a node (without recursion) when its count
// reaches zero. Terms are not owned.
#pragma once

#include <cstdint>
#include <vector>

#include "sat/proof.h"
#include "terms/term.h"

namespace tarn {

class ExternalProof;
class ProofManager;

namespace euf {

class Solver;

class EqProof : public proof::Proof {
  public:
    // The two terms the proof shows equal; null in the base.
    virtual Term_ const* get_left() const;
    virtual Term_ const* get_right() const;
};

// Retains p when not null and returns it.
inline EqProof* share(EqProof* p) {
    if (p) p->retain();
    return p;
}

// An asserted atom. For an equality atom left and right are its sides; for any other atom they
// are the atom itself and `true`.
class EqHyp : public EqProof {
  public:
    EqHyp(Term_ const* left, Term_ const* right, Term_ const* atom)
        : left(left), right(right), atom(atom) {}
    Term_ const* get_left() const override { return left; }
    Term_ const* get_right() const override { return right; }
    Term_ const* get_atom() const { return atom; }

  private:
    Term_ const* left;
    Term_ const* right;
    Term_ const* atom;
};

// A chain of equalities from left to right; no step is null.
class EqTrans : public EqProof {
  public:
    EqTrans(Term_ const* left, Term_ const* right) : left(left), right(right) {}
    ~EqTrans() override;
    Term_ const* get_left() const override { return left; }
    Term_ const* get_right() const override { return right; }
    const std::vector<EqProof*>& get_steps() const { return steps; }
    // Take over one reference of p.
    void append(EqProof* p) { steps.push_back(p); }
    void prepend(EqProof* p) { steps.insert(steps.begin(), p); }

  private:
    Term_ const* left;
    Term_ const* right;
    std::vector<EqProof*> steps;
};

// Two applications of one symbol are equal because their arguments are: one proof per
// argument position, null where the two arguments are the same term.
class EqCongr : public EqProof {
  public:
    EqCongr(Term_ const* left, Term_ const* right) : left(left), right(right) {}
    ~EqCongr() override;
    Term_ const* get_left() const override { return left; }
    Term_ const* get_right() const override { return right; }
    const std::vector<EqProof*>& get_args() const { return args; }
    // Takes over one reference of p (which may be null).
    void add_arg(EqProof* p) { args.push_back(p); }

  private:
    Term_ const* left;
    Term_ const* right;
    std::vector<EqProof*> args;
};

// A conflict or an implied literal: `proof` (never null, one reference taken over) shows the two
// sides equal. With a second term the sides are the atom and that term, without it the atom's
// two arguments.
class EqNeq : public EqProof {
  public:
    EqNeq(Term_ const* atom, EqProof* proof, Term_ const* second)
        : atom(atom), proof(proof), second(second) {}
    ~EqNeq() override;
    Term_ const* get_left() const override;
    Term_ const* get_right() const override;
    Term_ const* get_atom() const { return atom; }
    EqProof* get_proof() const { return proof; }
    Term_ const* get_second() const { return second; }

  private:
    Term_ const* atom;
    EqProof* proof;
    Term_ const* second;
};

// Two distinct values shown equal by `proof` (may be null).
class EqNumericNeq : public EqProof {
  public:
    EqNumericNeq(Term_ const* left, Term_ const* right, EqProof* proof)
        : left(left), right(right), proof(proof) {}
    ~EqNumericNeq() override;
    Term_ const* get_left() const override { return left; }
    Term_ const* get_right() const override { return right; }
    EqProof* get_proof() const { return proof; }

  private:
    Term_ const* left;
    Term_ const* right;
    EqProof* proof;
};

// A `<=` atom violated by the values of its arguments; the two proofs (each may be null) tie
// the arguments to the values.
class EqNumericRel : public EqProof {
  public:
    EqNumericRel(Term_ const* left, Term_ const* right, Term_ const* atom, EqProof* first,
                 EqProof* second)
        : left(left), right(right), atom(atom), first(first), second(second) {}
    ~EqNumericRel() override;
    Term_ const* get_left() const override { return left; }
    Term_ const* get_right() const override { return right; }
    Term_ const* get_atom() const { return atom; }
    EqProof* get_first() const { return first; }
    EqProof* get_second() const { return second; }

  private:
    Term_ const* left;
    Term_ const* right;
    Term_ const* atom;
    EqProof* first;
    EqProof* second;
};

// A conflict kept as its list of literals; its proof is computed on request by the engine.
class EqConflict : public EqProof {
  public:
    // Copies the literals and exchanges the first and the last (the list must not be empty).
    EqConflict(Solver* engine, const std::vector<Term_ const*>& literals);
    // Copies the literals and appends the negation of t.
    EqConflict(Solver* engine, Term_ const* t, const std::vector<Term_ const*>& literals);
    const std::vector<Term_ const*>& get_literals() const { return literals; }
    // The engine's proof of the conflict among the literals (count 1 for the caller).
    EqProof* compute();

  private:
    Solver* engine;
    std::vector<Term_ const*> literals;
};

// A dynamic Ackermann lemma over the ordered pair of applications (left, right).
class EqDynAck : public EqProof {
  public:
    EqDynAck(Term_ const* left, Term_ const* right) : left(left), right(right) {}
    Term_ const* get_left() const override { return left; }
    Term_ const* get_right() const override { return right; }

  private:
    Term_ const* left;
    Term_ const* right;
};

// The external node of the EUF proof below `root`, built bottom-up without recursion through
// the manager's cache (every internal node converted is recorded there, also when the walk
// stops early). Null when `root` is null or a node without external form is reached.
ExternalProof* to_external_proof(ProofManager* pm, proof::Proof* root);

}  // namespace euf
}  // namespace tarn
