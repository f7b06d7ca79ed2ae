// `na::MultAxioms`: lemmas that tie a product x*y to its factors where the current model gets
// it wrong: zero, sign, neutral element, proportionality, monotonicity between two products,
// bounds carried over from a bound on one factor, and tangent planes. Each operation appends
// clauses (and proofs) and answers how many it appended.
#pragma once

#include <cstdint>

#include "theories/na/axioms.h"

namespace tarn {
namespace na {

class MultAxioms : public AxiomsProvider {
  public:
    using AxiomsProvider::AxiomsProvider;

    // Sign, zero, neutral and proportionality lemmas of t; without `all` the first kind that
    // gives a lemma ends the call.
    std::uint64_t make_initial_axioms(bool all, Term_ const* t, Lemmas& lemmas, Proofs* proofs);
    std::uint64_t make_sign_lemma(Term_ const* t, Lemmas& lemmas, Proofs* proofs);
    std::uint64_t make_zero_lemma(Term_ const* t, Lemmas& lemmas, Proofs* proofs);
    std::uint64_t make_neutral_lemma(Term_ const* t, Lemmas& lemmas, Proofs* proofs);
    // Lemmas on |t| against |b| for t read as a*b.
    std::uint64_t make_proportionality_lemma(Term_ const* t, Term_ const* a, Term_ const* b,
                                             Lemmas& lemmas, Proofs* proofs);
    std::uint64_t make_monotonicity_lemma(Term_ const* t1, Term_ const* t2, Lemmas& lemmas,
                                          Proofs* proofs);
    // With lit stating f1 op f2: lemmas relating t1 = c*f1 and t2 = c*f2 by the sign of c.
    std::uint64_t make_bound_lemma(Term_ const* c, Term_ const* f1, Term_ const* f2, TheoryLit lit,
                                   la::LinearTerm::op op, Term_ const* t1, Term_ const* t2,
                                   Lemmas& lemmas, Proofs* proofs);
    // The tangent plane of t = x*y at (a, b): b*x + a*y - a*b.
    Term_ const* make_tangent_plane(Term_ const* t, const QNumber& a, const QNumber& b);
    // The tangent lemmas of t at (a, b); with `check` only those the model may violate.
    std::uint64_t make_tangent_lemma(Term_ const* t, const QNumber& a, const QNumber& b, bool check,
                                     Lemmas& lemmas, Proofs* proofs);
    // The product of p's factors with one occurrence of f taken out.
    Term_ const* remove_factor(Term_ const* p, Term_ const* f);

    TheorySolver::Stats get_stats() const;

  private:
    lbool cmp(Term_ const* a, Term_ const* b, la::LinearTerm::op op, bool abs = false);

    std::uint64_t num_zero = 0, num_sign = 0, num_neutral = 0, num_proportionality = 0,
                  num_tangent = 0, num_monotonicity = 0, num_bound = 0;
};

}  // namespace na
}  // namespace tarn
