// The substitution finders of the top-level propagator: each recognises one shape of top-level
// atom that fixes an uninterpreted constant and answers the constant with its value. A finder's
// answer only has to follow from the atom, which stays in the formula. Finders hold no state
// between calls; the propagator owns them.
#pragma once

#include <string>
#include <vector>

#include "preprocessing/toplevelpropagator.h"

namespace tarn {
namespace tpsubst {

using subst_check_fun = ToplevelPropagator::subst_check_fun;

// Registers the standard finders in their fixed order (EQ: EqSubst, RatPolyEqSubst,
// BVZextEqSubst, BVSextEqSubst, BVSelectEqSubst; IFF: IffSubst; NOT: NotIffSubst,
// NegBoolConstSubst, BVDiseqOneSubst; UNKNOWN: BoolConstSubst). A second call appends a second
// copy of each, which changes no outcome.
void register_standard_substitutions(ToplevelPropagator* p);

// (= a b): a constant side receives the other side, unless an Int constant would get a Real
// value. With values_only the value must be a value (numeral, array of numerals, enum value).
class EqSubst : public subst_check_fun {
  public:
    explicit EqSubst(bool values_only = false) : values_only(values_only) {}
    using subst_check_fun::operator();
    bool operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom, Term_ const** var,
                    Term_ const** value, bool* keep) override;
    std::string get_signature() const override { return "EqSubst"; }
    bool is_value(TermManager* mgr, Term_ const* t);

  private:
    bool try_side(ToplevelPropagator* p, TermManager* mgr, Term_ const* s, Term_ const* o,
                  bool* tried, Term_ const** var, Term_ const** value);

    bool values_only;
    std::vector<bool> marks;
};

// (= L R) with L a linear sum: solves for a summand that is a constant or -1 times one.
class RatPolyEqSubst : public subst_check_fun {
  public:
    using subst_check_fun::operator();
    bool operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom, Term_ const** var,
                    Term_ const** value) override;
    bool is_expensive() const override { return true; }
    std::string get_signature() const override { return "RatPolyEqSubst"; }

  private:
    std::vector<Term_ const*> stack;
};

#define TARN_PLAIN_FINDER(Name)                                                     \
    class Name : public subst_check_fun {                                           \
      public:                                                                       \
        using subst_check_fun::operator();                                          \
        bool operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom, \
                        Term_ const** var, Term_ const** value) override;           \
        std::string get_signature() const override { return #Name; }                \
    };

// (iff a b): a constant side receives the other side.
TARN_PLAIN_FINDER(IffSubst)
// (not (iff a b)): a constant side receives the negation of the other side.
TARN_PLAIN_FINDER(NotIffSubst)
// p: p := true.
TARN_PLAIN_FINDER(BoolConstSubst)
// (not p): p := false.
TARN_PLAIN_FINDER(NegBoolConstSubst)
// (= ((_ zero_extend k) y) n): y := the low bits of n.
TARN_PLAIN_FINDER(BVZextEqSubst)
// (= ((_ sign_extend k) y) n): y := the low bits of n.
TARN_PLAIN_FINDER(BVSextEqSubst)
// (= ((_ extract h l) y) n): y := n framed by fresh constants for the other bits.
TARN_PLAIN_FINDER(BVSelectEqSubst)
// (not (= b n)) over BitVec(1): b := the other bit.
TARN_PLAIN_FINDER(BVDiseqOneSubst)

#undef TARN_PLAIN_FINDER

// (= (select a n) o) with a numeral index and no read in o: the read is replaced by o and the
// equation kept. Not among the standard finders.
class ArrayReadEqSubst : public subst_check_fun {
  public:
    using subst_check_fun::operator();
    bool operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom, Term_ const** var,
                    Term_ const** value, bool* keep) override;
    std::string get_signature() const override { return "ArrayReadEqSubst"; }

  private:
    std::vector<bool> marks;
};

}  // namespace tpsubst
}  // namespace tarn
