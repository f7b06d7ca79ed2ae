// Lemma builders of the non-linear solver: the shared base `na::AxiomsProvider` and the proof
// nodes that justify each lemma.
//
// Every lemma is a clause of theory literals over `<=` and `=` atoms (a strict a < b is the
// negated atom b <= a) that holds in real arithmetic: one invalid lemma is a wrong unsat.
// Builders append clauses to a vector the caller owns and, when the caller passes a proof
// vector, exactly one proof node per clause. A lemma is built only when the current model may
// violate it (`may_conflict`).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "numbers/numbers.h"
#include "terms/termfwd.h"
#include "sat/lbool.h"
#include "sat/proof.h"
#include "theories/la/termmapper.h"
#include "theories/na/linutils.h"
#include "theory/theorysolver.h"

namespace tarn {

class Symbol;
class TermManager;

namespace na {

class ModelEvaluator;

using Clause = std::vector<TheoryLit>;
using Lemmas = std::vector<Clause>;
using Proofs = std::vector<proof::Proof*>;

// The proof of one lemma: a copy of its clause and the rule's external name.
class NaProof : public proof::Proof {
  public:
    explicit NaProof(const Clause& c) : clause(c) {}
    virtual const char* get_external_name() const = 0;
    Clause clause;
};

#define TARN_NA_PROOF(Name, rule)                                       \
    class Name : public NaProof {                                       \
      public:                                                           \
        using NaProof::NaProof;                                         \
        const char* get_external_name() const override { return rule; } \
    };
TARN_NA_PROOF(MulSignLemma, "na-mul-sign")
TARN_NA_PROOF(MulZeroLemma, "na-mul-zero")
TARN_NA_PROOF(MulNeutralLemma, "na-mul-neutral")
TARN_NA_PROOF(MulProportionalityLemma, "na-mul-proportionality")
TARN_NA_PROOF(MulBoundLemma, "na-mul-bound")
TARN_NA_PROOF(MulTangentLemma, "na-mul-tangent")
TARN_NA_PROOF(MulMonotonicityLemma, "na-mul-monotonicity")
TARN_NA_PROOF(ExpLemma, "na-exp")
TARN_NA_PROOF(SinLemma, "na-sin")
TARN_NA_PROOF(PiBoundsLemma, "na-pi-bound")
#undef TARN_NA_PROOF

// Vetoes lemmas about given terms (true: no lemma). Nothing in the system installs one.
class AxiomsFilter {
  public:
    virtual ~AxiomsFilter();
    virtual bool operator()(Term_ const* a) const;
    virtual bool operator()(Term_ const* a, Term_ const* b) const;
    virtual bool operator()(Term_ const* a, Term_ const* b, Term_ const* c) const;
    virtual Symbol const* get_sin_shift_symbol() const;
};

// Sees each lemma as the solver hands it over. Nothing in the system installs one.
class AxiomsListener {
  public:
    virtual ~AxiomsListener();
    virtual void operator()(const Clause& clause) const;
};

// Appends a proof node of kind T with a copy of `clause` when `proofs` is not null.
template <class T>
void mkproof(Proofs* proofs, const Clause& clause) {
    if (proofs) proofs->push_back(new T(clause));
}

// Appends l (negated when `negate`) to `clause`: false when it is the constant true (the
// clause then holds trivially and must be dropped); a constant-false literal is left out.
bool add_unless_true(TermManager* mgr, Clause& clause, TheoryLit l, bool negate);

// The line through (a, ya) and (b, yb) as a term in x; a != b.
Term_ const* make_secant(TermManager* mgr, Term_ const* x, const QNumber& a, const QNumber& ya,
                         const QNumber& b, const QNumber& yb);

class AxiomsProvider {
  public:
    AxiomsProvider(TermManager* mgr, ModelEvaluator* evaluator) : mgr(mgr), evaluator(evaluator) {}

    void set_axioms_filter(AxiomsFilter* f) { filter = f; }

    // Opens a clause at the end of `lemmas`.
    void begin_lemma(Lemmas& lemmas);
    // Adds a literal in its clause polarity: the constant true drops the whole lemma, the
    // constant false is skipped.
    void lemma_add_lit(TheoryLit l);
    // Closes the open clause (if still open): counts it and records its proof.
    template <class T>
    void end_lemma(std::uint64_t& counter, Proofs* proofs) {
        if (cur_lemmas) {
            ++counter;
            mkproof<T>(proofs, cur_lemmas->back());
        }
        cur_lemmas = nullptr;
    }

    // The literal a op b; tlit_Undef for "!=" and codes outside 0..5.
    TheoryLit make_op(la::LinearTerm::op op, Term_ const* a, Term_ const* b);
    // a*b built with term simplification off, so that it stays a product.
    Term_ const* make_mul(Term_ const* a, Term_ const* b);
    // A term for -t (sums negated summand by summand, numeral coefficients folded in).
    Term_ const* make_neg(Term_ const* t);

    // True when every value has its violating target (premises true, conclusions false) or is
    // undefined, with at most one undefined value.
    static bool may_conflict(lbool a, lbool b);
    static bool may_conflict(lbool a, lbool b, lbool c, bool ta, bool tb, bool tc);
    static bool may_conflict(lbool a, lbool b, lbool c, lbool d, bool ta, bool tb, bool tc,
                             bool td);

  protected:
    // Appends the lemma premises -> conclusions (premises negated); a clause that holds
    // trivially is dropped. Answers the number of clauses appended (0 or 1).
    template <class T>
    std::uint64_t emit(std::uint64_t& counter, std::initializer_list<TheoryLit> premises,
                       std::initializer_list<TheoryLit> conclusions, Lemmas& lemmas,
                       Proofs* proofs) {
        lemmas.emplace_back();
        for (TheoryLit l : premises) {
            if (!add_unless_true(mgr, lemmas.back(), l, true)) {
                lemmas.pop_back();
                return 0;
            }
        }
        for (TheoryLit l : conclusions) {
            if (!add_unless_true(mgr, lemmas.back(), l, false)) {
                lemmas.pop_back();
                return 0;
            }
        }
        ++counter;
        mkproof<T>(proofs, lemmas.back());
        return 1;
    }
    // The truth of a op b in the model (l_Undef without values).
    lbool holds(Term_ const* a, la::LinearTerm::op op, Term_ const* b);

    TermManager* mgr;
    ModelEvaluator* evaluator;
    Lemmas* cur_lemmas = nullptr;
    AxiomsFilter* filter = nullptr;
};

// Lemmas of exp. Every line drawn under the curve is checked against an exact enclosure before
// it is used, so a coarse enclosure costs a lemma, never validity.
class ExpAxioms : public AxiomsProvider {
  public:
    using Bounds = std::pair<QNumber, QNumber>;
    ExpAxioms(TermManager* mgr, ModelEvaluator* evaluator, RationalApproximator* ra)
        : AxiomsProvider(mgr, evaluator), ratapprox(ra), series(*ra) {}

    std::uint64_t make_initial_lemma(Term_ const* e, Lemmas& lemmas, Proofs* proofs);
    std::uint64_t make_monotonicity_lemma(Term_ const* e1, Term_ const* e2, Lemmas& lemmas,
                                          Proofs* proofs);
    // A line under exp touching near (c, exp(c)); vc and dc enclose exp(c) and its slope there.
    std::uint64_t make_tangent_lemma(Term_ const* e, const QNumber& c, const Bounds& vc,
                                     const Bounds& dc, int prec, Lemmas& lemmas, Proofs* proofs);
    // The chord over the upper ends of va (at a) and vb (at b); 0 for a = b.
    std::uint64_t make_secant_lemma(Term_ const* e, const QNumber& a, const Bounds& va,
                                    const QNumber& b, const Bounds& vb, int prec, Lemmas& lemmas,
                                    Proofs* proofs);
    // Whether m*x + q < exp(x) everywhere, decided by a lower bound of exp at precision 3.
    bool no_exp_intersection(const QNumber& m, const QNumber& q);
    // Whether m*x + q < exp(x) everywhere (<= when not `strict`), by enclosures of growing
    // precision; false when they cannot tell.
    bool below_exp(const QNumber& m, const QNumber& q, bool strict);
    TheorySolver::Stats get_stats() const;

  private:
    RationalApproximator* ratapprox;
    PowerSeriesApproximator series;
    std::uint64_t num_initial = 0, num_tangent = 0, num_secant = 0, num_monotonicity = 0;
};

// Lemmas of sin and of its companion sin(y), y the argument shifted into [-pi, pi).
class SinAxioms : public AxiomsProvider {
  public:
    using Bounds = std::pair<QNumber, QNumber>;
    SinAxioms(TermManager* mgr, ModelEvaluator* evaluator, RationalApproximator* ra,
              Symbol const* shift, Symbol const* pi)
        : AxiomsProvider(mgr, evaluator), ratapprox(ra), shift_sym(shift), pi_sym(pi) {}

    std::uint64_t make_initial_lemma(Term_ const* s, Lemmas& lemmas, Proofs* proofs);
    std::uint64_t make_shift_invariant_lemma(Term_ const* s, Term_ const* s2, Lemmas& lemmas,
                                             Proofs* proofs);
    std::uint64_t make_shift_lemma(Term_ const* s, Term_ const* s2, const QNumber& k,
                                   Lemmas& lemmas, Proofs* proofs);
    std::uint64_t make_shift_initial_lemma(Term_ const* s, Lemmas& lemmas, Proofs* proofs);
    std::uint64_t make_monotonicity_lemma(Term_ const* s1, Term_ const* s2, Lemmas& lemmas,
                                          Proofs* proofs);
    std::uint64_t make_tangent_lemma(Term_ const* s, const QNumber& c, const Bounds& vc,
                                     const Bounds& dc, int prec, Lemmas& lemmas, Proofs* proofs);
    std::uint64_t make_secant_lemma(Term_ const* s, const QNumber& a, const Bounds& va,
                                    const QNumber& b, const Bounds& vb, int prec, Lemmas& lemmas,
                                    Proofs* proofs);
    TheorySolver::Stats get_stats() const;

  private:
    Term_ const* pi() const;
    RationalApproximator* ratapprox;
    Symbol const* shift_sym;
    Symbol const* pi_sym;
    std::uint64_t num_initial = 0, num_shift_initial = 0, num_shift_invariant = 0, num_shift = 0,
                  num_monotonicity = 0, num_tangent = 0, num_secant = 0;
};

class PiAxioms : public AxiomsProvider {
  public:
    using AxiomsProvider::AxiomsProvider;
    // p > lo and p < hi where the model breaks them.
    std::uint64_t make_bounds(Term_ const* p, const std::pair<QNumber, QNumber>& b, Lemmas& lemmas,
                              Proofs* proofs);
    TheorySolver::Stats get_stats() const {
        return {{"trans_pi_num_bound_lemmas", std::to_string(num_bounds)}};
    }

  private:
    std::uint64_t num_bounds = 0;
};

}  // namespace na
}  // namespace tarn
