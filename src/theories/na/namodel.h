// Model reading for the non-linear solver and its lemma builders.
//
// `na::ModelEvaluator` is the one way every non-linear component reads the current model: the
// value of a term and the truth of a comparison between two terms. `na::LinearModelEvaluator`
// reads the linear solver's model, in which products and transcendental applications are
// plain variables; it caches every answer (also "no value") until `reset`.
#pragma once

#include "numbers/numbers.h"
#include "sat/lbool.h"
#include "terms/term.h"
#include "theories/la/termmapper.h"
#include "util/hashmap.h"

namespace tarn {

class LaSolverInterface;
class NestedContext;
class TermManager;

namespace na {

class ModelEvaluator {
  public:
    virtual ~ModelEvaluator();
    // Forgets everything cached.
    virtual void reset() = 0;
    // The value of t in the current model; false when the model gives none.
    virtual bool get_model(Term_ const* t, QNumber& value) = 0;
    // The truth of lhs op rhs on the model values (absolute values when `abs`); l_Undef when
    // a value is missing or op is not a relation.
    virtual lbool cmp_model(Term_ const* lhs, Term_ const* rhs, la::LinearTerm::op op, bool abs);
};

// The truth of a op b on two values; l_Undef for an op outside 0..5.
lbool compare_values(const QNumber& a, const QNumber& b, la::LinearTerm::op op);

class LinearModelEvaluator : public ModelEvaluator {
  public:
    LinearModelEvaluator(TermManager* mgr, LaSolverInterface* la) : mgr(mgr), la(la) {}
    ~LinearModelEvaluator() override;
    void reset() override;
    bool get_model(Term_ const* t, QNumber& value) override;

  protected:
    TermManager* mgr;
    LaSolverInterface* la;
    // Owned rationals; null records "no value".
    hsh::HashMap<Term_ const*, QNumber*> cache;
};

}  // namespace na

// The non-linear solver's evaluator: after a successful linearization check it reads the
// nested context's model (through the map from outer terms to their images there) until the
// next `reset`; otherwise the linear model.
class NaModelEvaluator : public na::LinearModelEvaluator {
  public:
    using Subst = hsh::HashMap<Term_ const*, Term_ const*>;
    using LinearModelEvaluator::LinearModelEvaluator;
    void reset() override;
    bool get_model(Term_ const* t, QNumber& value) override;
    void point_at(NestedContext* e, const Subst* s) {
        env = e;
        subst = s;
    }

  private:
    NestedContext* env = nullptr;
    const Subst* subst = nullptr;
};

}  // namespace tarn
