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

#include "numbers/ieeefloat.h"
#include "numbers/numbers.h"
#include "rewriting/stdtermsimplifier.h"
#include "terms/termmanager.h"
#include "util/hashmap.h"

namespace tarn {
namespace termsimpl {

using simpl_fun = StdTermSimplifier::simpl_fun;
using TermVec = std::vector<Term_ const*>;
using CoeffMap = hsh::HashMap<Term_ const*, QNumber>;
// Scratch of poly_norm: the sums and scalings met and not yet expanded, each once with the
// coefficient summed over all its occurrences, in a heap by id (largest on top).
struct PolyWork {
    std::vector<Term_ const*> heap;
    CoeffMap pending;
    void clear() {
        heap.clear();
        pending.clear();
    }
};

// Registers every simplification of the standard table into simp, then the rewrite rules into
// its normalizer.
void register_standard_simplifications(TermManager* mgr, StdTermSimplifier* simp);

// ------------------------------------------------------------------ values and linear forms

// Whether t is a closed, fully evaluated constant of its type: true/false, a numeral, a
// division of a value by the numeral 0, a rounding-mode constant, an enumeration value, a
// constant array under writes of values at value indices; with `abstract`, also a constant
// whose name starts with "@". Iterative.
bool is_value(TermManager* mgr, Term_ const* t, bool abstract);

// The element array value a holds at index value i: the outermost write at i, else the
// constant array's element; null when a rests on no constant array.
Term_ const* array_value_element(TermManager* mgr, Term_ const* a, Term_ const* i);

// The linear form of t1 - t2 (of t1 alone when t2 is null): monomials (ascending id, non-zero
// coefficient), their coefficients (the map may also hold zero entries), the constant, and
// whether every monomial met is Int-typed. With `scale`, the coefficients become coprime
// integers (signs kept) and the constant is scaled alike. The outputs must be empty (constant
// 0) on entry. `work` is reusable scratch (a local one is used when null). Each shared sum is
// expanded once: the cost is n log n in the size of the DAG, not in that of the tree.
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

// ------------------------------------------------------------------ constant folding

// Folds of bit-vector, floating-point and conversion operators: with numeral operands (and a
// constant rounding mode where there is one) the result is the numeral or Boolean constant of
// the value; otherwise the application is built plainly, unchanged except that fp.add, fp.mul
// and fp.eq order their operands by id and a cast to the operand's own format returns the
// operand. Widths and formats are read from the operator symbol's type, extraction indices and
// rotation amounts from the manager's recognisers (a symbol it does not know as one of its
// extractions or rotations is built plainly). The objects hold no state (except the range
// switch of the conversions to bit-vectors), so the model's value rules may create temporary
// instances and rely on the fold for numeral operands.
#define TARN_FOLD_SIMPL(Name)                                                               \
    class Name : public simpl_fun {                                                         \
      public:                                                                               \
        Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override; \
    };
TARN_FOLD_SIMPL(BVConcatSimpl)
TARN_FOLD_SIMPL(BVSelectSimpl)
TARN_FOLD_SIMPL(BVNotSimpl)
TARN_FOLD_SIMPL(BVAndSimpl)
TARN_FOLD_SIMPL(BVOrSimpl)
TARN_FOLD_SIMPL(BVXorSimpl)
TARN_FOLD_SIMPL(BVUltSimpl)
TARN_FOLD_SIMPL(BVSltSimpl)
TARN_FOLD_SIMPL(BVUleSimpl)
TARN_FOLD_SIMPL(BVSleSimpl)
TARN_FOLD_SIMPL(BVCompSimpl)
TARN_FOLD_SIMPL(BVNegSimpl)
TARN_FOLD_SIMPL(BVAddSimpl)
TARN_FOLD_SIMPL(BVSubSimpl)
TARN_FOLD_SIMPL(BVMulSimpl)
TARN_FOLD_SIMPL(BVUdivSimpl)
TARN_FOLD_SIMPL(BVSdivSimpl)
TARN_FOLD_SIMPL(BVUremSimpl)
TARN_FOLD_SIMPL(BVSremSimpl)
TARN_FOLD_SIMPL(BVLslSimpl)
TARN_FOLD_SIMPL(BVLsrSimpl)
TARN_FOLD_SIMPL(BVAsrSimpl)
TARN_FOLD_SIMPL(BVRolSimpl)
TARN_FOLD_SIMPL(BVRorSimpl)
TARN_FOLD_SIMPL(BVZextSimpl)
TARN_FOLD_SIMPL(BVSextSimpl)

TARN_FOLD_SIMPL(FpEqSimpl)
TARN_FOLD_SIMPL(FpLtSimpl)
TARN_FOLD_SIMPL(FpLeSimpl)
TARN_FOLD_SIMPL(FpNegSimpl)
TARN_FOLD_SIMPL(FpAddSimpl)
TARN_FOLD_SIMPL(FpSubSimpl)
TARN_FOLD_SIMPL(FpMulSimpl)
TARN_FOLD_SIMPL(FpDivSimpl)
TARN_FOLD_SIMPL(FpSqrtSimpl)
TARN_FOLD_SIMPL(FpAbsSimpl)
TARN_FOLD_SIMPL(FpMinSimpl)
TARN_FOLD_SIMPL(FpMaxSimpl)
TARN_FOLD_SIMPL(FpCastSimpl)
TARN_FOLD_SIMPL(FpRoundToIntSimpl)
TARN_FOLD_SIMPL(FpIsNaNSimpl)
TARN_FOLD_SIMPL(FpIsInfSimpl)
TARN_FOLD_SIMPL(FpIsZeroSimpl)
TARN_FOLD_SIMPL(FpIsSubnormalSimpl)
TARN_FOLD_SIMPL(FpIsNormalSimpl)
TARN_FOLD_SIMPL(FpIsNegSimpl)
TARN_FOLD_SIMPL(FpIsPosSimpl)

TARN_FOLD_SIMPL(FpAsIEEEBvSimpl)
TARN_FOLD_SIMPL(FpFromIEEEBvSimpl)
TARN_FOLD_SIMPL(FpFromSBvSimpl)
TARN_FOLD_SIMPL(FpFromUBvSimpl)
TARN_FOLD_SIMPL(IntFromSBvSimpl)
TARN_FOLD_SIMPL(IntFromUBvSimpl)
TARN_FOLD_SIMPL(IntToBvSimpl)
#undef TARN_FOLD_SIMPL

// fp.to_sbv / fp.to_ubv of a numeral under a constant rounding mode. With check_range (the
// registered instances) only a finite operand whose rounded integer lies in the target range
// folds; without it (model evaluation) every numeral folds to the rounded integer modulo 2^w
// (NaN and infinities to 0).
class FpToSBvSimpl : public simpl_fun {
  public:
    explicit FpToSBvSimpl(bool check_range = true) : check_range(check_range) {}
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;

  private:
    bool check_range;
};
class FpToUBvSimpl : public simpl_fun {
  public:
    explicit FpToUBvSimpl(bool check_range = true) : check_range(check_range) {}
    Term_ const* operator()(TermManager* mgr, Symbol const* s, TermVec& args) override;

  private:
    bool check_range;
};

// The IEEE value of a floating-point numeral t read in format f; false (out untouched) when t
// is not a numeral.
bool fp_get_number(TermManager* mgr, Term_ const* t, const IEEEFloat::format& f, IEEEFloat& out);
// The shared fold of fp.add, fp.sub, fp.mul, fp.div (x, y), fp.sqrt and fp.roundToIntegral (x,
// y null) in format (e, m): the result numeral, or null when rm is not a rounding-mode constant,
// an operand is not a numeral, or op is none of these.
Term_ const* fp_eval_bin_op(SymbolTag::tag op, TermManager* mgr, std::uint64_t e, std::uint64_t m,
                            Term_ const* rm, Term_ const* x, Term_ const* y);

}  // namespace termsimpl
}  // namespace tarn
