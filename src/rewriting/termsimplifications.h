// The per-operator simplifications of the term-creation simplifier (namespace `termsimpl`) and
// the helpers other subsystems call: the value test `is_value`, the linear form `poly_norm` /
// `poly_to_term`, and the folds that the model's value rules instantiate on their own.
//
// Every simplification is a `StdTermSimplifier::simpl_fun`: it receives the caller's argument
// vector (which it may reorder or overwrite) and returns the term standing for the application,
// never null: an argument, a constant, a term built plainly with do_make_term, or one built
// through the manager's make_ operations (which re-enter the simplifier). Canonical orders
// produced here are relied on elsewhere: commutative Boolean and arithmetic arguments in
// ascending id, a numeral second in an equality, arithmetic atoms with coprime integral
// coefficients whose first is positive.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "numbers/numbers.h"
#include "rewriting/stdtermsimplifier.h"
#include "terms/termmanager.h"
#include "util/hashmap.h"

namespace tarn {
namespace termsimpl {

using simpl_fun = StdTermSimplifier::simpl_fun;
using TermVec = std::vector<Term_ const*>;
using CoeffMap = hsh::HashMap<Term_ const*, QNumber>;
// Work list of poly_norm: (term, coefficient) pairs.
using PolyWork = std::vector<std::pair<Term_ const*, QNumber>>;

// Registers every simplification of the standard table into simp, then the rewrite rules into
// its normalizer.
void register_standard_simplifications(TermManager* mgr, StdTermSimplifier* simp);

// ------------------------------------------------------------------ values and linear forms

// Whether t is a closed, fully evaluated constant of its type: true/false, a numeral, a
// division of a value by the numeral 0, a rounding-mode constant, an enumeration value, a
// constant array under writes of values at value indices; with `abstract`, also a constant
// whose name starts with "@". Iterative.
bool is_value(TermManager* mgr, Term_ const* t, bool abstract);

// The linear form of t1 - t2 (of t1 alone when t2 is null): monomials (ascending id, non-zero
// coefficient), their coefficients (the map may also hold zero entries), the constant, and
// whether every monomial met is Int-typed. With `scale`, the coefficients become coprime
// integers (signs kept) and the constant is scaled alike. The outputs must be empty (constant
// 0) on entry. `work` is reusable scratch (a local one is used when null).
void poly_norm(TermManager* mgr, Term_ const* t1, Term_ const* t2, bool scale, TermVec& monomials,
               CoeffMap& coeffs, QNumber& constant, bool& all_int, PolyWork* work = nullptr);

// The plainly built, right-nested sum c1*m1 + (c2*m2 + ...) in ascending id order; null when
// there is no monomial. `scratch` is a caller-owned vector used for building.
Term_ const* poly_to_term(TermManager* mgr, const TermVec& monomials, const CoeffMap& coeffs,
                          TermVec& scratch);

// Reusable storage of one linear-form computation.
struct PolyScratch {
    TermVec monomials;
    CoeffMap coeffs;
    QNumber constant;
    bool all_int = true;
    PolyWork work;
    TermVec build;

    void clear() {
        monomials.clear();
        coeffs.clear();
        constant = QNumber();
        all_int = true;
        work.clear();
    }
    void compute(TermManager* mgr, Term_ const* t1, Term_ const* t2, bool scale) {
        clear();
        poly_norm(mgr, t1, t2, scale, monomials, coeffs, constant, all_int, &work);
    }
    const QNumber& coeff(Term_ const* m) const { return coeffs.find(m)->second; }
};

// ------------------------------------------------------------------ Boolean, ite, equality

class NotSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};
class AndSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};
class OrSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};
class IffSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};
class TermIteSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};
// Equalities whose arguments are not arithmetic (reached through EqLeqSimpl).
class GenericEqSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};

// ------------------------------------------------------------------ arithmetic

class PlusSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};
class TimesSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};
class DivideSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};
class FloorSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};
// pow(b, n) for an integer numeral n: numeral bases fold (up to a result size), other bases
// unfold into products up to |n| = max_unfold; beyond, the power is built plainly.
class PowSimpl : public simpl_fun {
  public:
    static constexpr long max_unfold = 64;
    // Largest |n| * (bits of the base) folded for a numeral base.
    static constexpr unsigned long max_fold_bits = 1UL << 16;
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;
};
class IntModCongrSimpl : public simpl_fun {
  public:
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;

  private:
    PolyScratch poly;
};
// Arithmetic equalities and <= atoms into linear normal form; other equalities go to the
// embedded GenericEqSimpl.
class EqLeqSimpl : public simpl_fun {
  public:
    explicit EqLeqSimpl(TermManager* mgr)
        : real_type(mgr->get_real_type()), int_type(mgr->get_int_type()) {}
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;

  private:
    Type const* real_type;
    Type const* int_type;
    GenericEqSimpl generic;
    PolyScratch poly;
};

// ------------------------------------------------------------------ arrays, uninterpreted args

// Puts every arithmetic argument of an application into its canonical linear form (unscaled),
// then builds the application plainly.
class UfArgArithSimpl : public simpl_fun {
  public:
    explicit UfArgArithSimpl(TermManager* mgr)
        : real_type(mgr->get_real_type()), int_type(mgr->get_int_type()) {}
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;

  private:
    Type const* real_type;
    Type const* int_type;
    PolyScratch poly;
};
class ArrayReadSimpl : public simpl_fun {
  public:
    explicit ArrayReadSimpl(TermManager* mgr) : build(mgr) {}
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;

  private:
    UfArgArithSimpl build;
};
class ArrayWriteSimpl : public simpl_fun {
  public:
    explicit ArrayWriteSimpl(TermManager* mgr) : build(mgr) {}
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;

  private:
    UfArgArithSimpl build;
};

}  // namespace termsimpl
}  // namespace tarn
