// Proof nodes of linear arithmetic: Farkas-style certificates whose leaves are asserted
// constraints (`LaHyp`) and whose inner nodes take non-negative rational combinations.
//
// Reference counting follows `proof::Proof`: a node starts with one reference owned by its
// creator; constructors adopt the references they are given (they never retain); destructors
// give theirs back through `proof::release`, so long chains are freed without recursion.
// `LaComb` owns its two factors (null reads as `LaComb::one`).
#pragma once

#include "numbers/numbers.h"
#include "sat/proof.h"
#include "terms/term.h"
#include "theories/la/laequation.h"
#include "theory/theorysolver.h"

namespace tarn {
namespace la {

class LaProof : public proof::Proof {
  public:
    ~LaProof() override;
};

// An asserted constraint; sign 0 for a bound, +1 / -1 for the lower / upper reading of an
// equality or disequality.
class LaHyp : public LaProof {
  public:
    LaHyp(int constraint, int sign) : constraint(constraint), sign(sign) {}
    int constraint;
    int sign;
};

// coeff1 * proof1 + coeff2 * proof2. The three integers record how a conflict explanation
// made the node (side 1 below the lower bound, 2 above the upper; the sign of the row
// coefficient; the sign of the variable's value); 0 elsewhere.
class LaComb : public LaProof {
  public:
    static const QNumber one;
    LaComb(QNumber* coeff1, proof::Proof* proof1, QNumber* coeff2, proof::Proof* proof2,
           int side, int coeff_sign, int value_sign)
        : coeff1(coeff1),
          coeff2(coeff2),
          proof1(proof1),
          proof2(proof2),
          side(side),
          coeff_sign(coeff_sign),
          value_sign(value_sign) {}
    ~LaComb() override;
    const QNumber& factor1() const { return coeff1 ? *coeff1 : one; }
    const QNumber& factor2() const { return coeff2 ? *coeff2 : one; }

    QNumber* coeff1;
    QNumber* coeff2;
    proof::Proof* proof1;
    proof::Proof* proof2;
    int side;
    int coeff_sign;
    int value_sign;
};

// The constraint is implied by the sub-proof.
class LaCombImp : public LaProof {
  public:
    LaCombImp(int constraint, int sign, proof::Proof* proof)
        : constraint(constraint), sign(sign), proof(proof) {}
    ~LaCombImp() override;
    int constraint;
    int sign;
    proof::Proof* proof;
};

// A disequality x != c refuted on both sides: proof1 refutes x < c, proof2 refutes x > c.
class LaNeq : public LaProof {
  public:
    LaNeq(int constraint, proof::Proof* proof1, proof::Proof* proof2)
        : constraint(constraint), proof1(proof1), proof2(proof2) {}
    ~LaNeq() override;
    int constraint;
    proof::Proof* proof1;
    proof::Proof* proof2;
};

// A leaf over an invented constraint; owns its row.
class LaFakeHyp : public LaProof {
  public:
    LaFakeHyp(int constraint, int sign, Equation* row)
        : constraint(constraint), sign(sign), row(row) {}
    ~LaFakeHyp() override;
    int constraint;
    int sign;
    Equation* row;
};

// A one-literal lemma of an atom whose linear form is trivially true or false.
class LaUnitLemma : public LaProof {
  public:
    explicit LaUnitLemma(TheoryLit lit) : lit(lit) {}
    TheoryLit lit;
};

// The split lemma e or not(lhs <= rhs) or not(rhs <= lhs).
class LaEqSplitLemma : public LaProof {
  public:
    LaEqSplitLemma(Term_ const* eq, Term_ const* leq1, Term_ const* leq2)
        : eq(eq), leq1(leq1), leq2(leq2) {}
    Term_ const* eq;
    Term_ const* leq1;
    Term_ const* leq2;
};

}  // namespace la
}  // namespace tarn
