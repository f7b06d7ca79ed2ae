// The standard ad-hoc value rules: one calculator per operator that free-input elimination may
// replace by a proxy. Arithmetic is exact (arbitrary-precision integers beyond machine words);
// values of bitwise and structural operators are folded by the term manager's simplifiers,
// which the store keeps switched on while it builds the full model.
#include "model/adhoccalculators.h"

#include "terms/termmanager.h"
#include "util/logger.h"

namespace tarn {
namespace adhoccalculator {

namespace {

const char* const kNotFree = "Error: term is not free, cannot compute model!";
const char* const kNoValue = "We cannot find a value for this atom!";

// Callers pass negative numbers here, such as num(v) - num(y), so they rely on divmod leaving a
// remainder in 0 .. m - 1; bv then receives a proper w-bit pattern.
QNumber mod(const QNumber& q, const QNumber& m) {
    QNumber quot, r;
    q.divmod(m, quot, r);
    return r;
}

// The term manager with simplification on or off for one scope.
class Simplification {
  public:
    // The current setting is saved before it is overwritten, so scopes can nest: each destructor
    // puts back what the surrounding scope had set.
    Simplification(TermManager* m, bool on) : m(m), saved(m->get_term_simplification()) {
        m->set_term_simplification(on);
    }
    // Runs also when a rule throws inside the scope, so a failed rule does not leave the shared
    // term manager in the wrong mode.
    ~Simplification() { m->set_term_simplification(saved); }
    // A copy would restore the saved setting a second time, perhaps after another scope had
    // changed it.
    Simplification(const Simplification&) = delete;
    Simplification& operator=(const Simplification&) = delete;

  private:
    TermManager* m;
    bool saved;
};

}  // namespace

AdHocCalculator::~AdHocCalculator() = default;

// Shifts by 2^w at most once, which is enough for the range the header gives. With w = 4, 16
// becomes 0, -1 becomes 15, and 0 .. 15 stay as they are.
QNumber twos_complement(const QNumber& q, std::uint64_t w) {
    const QNumber m = BVNumber::pow2(w);
    if (!(q < m)) return q - m;
    if (q.is_neg()) return q + m;
    return q;
}

void AdHocCalculator::not_free() { throw error(kNotFree); }

// The parameter is in-out: after false, t is the normalized term and callers read it as a value.
// Rules therefore call this on each argument and keep the results, since short-circuiting would
// leave an argument unreplaced. They also do so before the first calculated_value, because a term
// that has gained a value no longer counts as free.
bool AdHocCalculator::is_free(Term_ const*& t) {
    Term_ const* n = store->get_normalized(t, false);
    // Tested before the proxy check, so a proxy that already has a value is treated as fixed and
    // its value is respected.
    if (store->is_good_model_value(n)) {
        t = n;
        return false;
    }
    if (store->is_proxy_for_unconstrained_term(t)) return true;
    int counter = 0;
    // Neither valued nor a proxy: the free constants inside n are given values first, so that
    // normalizing t again can reduce it to a value.
    store->assign_free_constants(n, &counter);
    t = store->get_normalized(t, false);
    return false;
}

void AdHocCalculator::calculated_value(Term_ const* x, Term_ const* value) {
    store->log(2) << "calculated adhoc " << x->to_shallow_str() << " := "
                  << value->to_shallow_str() << " .." << endlog;
    if (x->get_symbol()->get_output_type() == mgr->get_bool_type()) {
        // A Boolean is stored directly as well as asserted; a term of another sort is recorded
        // only through the equality constraint below.
        store->set_value(x, value);
        // x <=> value, asserted as the literal itself: the model solver merges it with true or
        // false.
        store->add_model_constraint(x, is_true(value));
        return;
    }
    store->add_model_constraint(mgr->make_equal(x, value), true);
}

// Anything other than the true symbol counts as false, so the argument has to be a Boolean value
// already, not an open term.
bool AdHocCalculator::is_true(Term_ const* v) const {
    return v->get_symbol() == mgr->get_true_symbol();
}

// The fallback to 0 is silent. Rules call this on the wanted value or on an argument that is_free
// has just replaced by its value, not on a free argument.
QNumber AdHocCalculator::num(Term_ const* v) const {
    QNumber q;
    if (!mgr->is_number(v->get_symbol(), &q)) return QNumber(0);
    return q;
}

Term_ const* AdHocCalculator::bv(const QNumber& k, std::uint64_t w) {
    return mgr->make_bv_number(k, w);
}

// Zero stands for "not a bit-vector"; the equality rule uses it to reject sorts for which it
// cannot make numerals.
std::uint64_t AdHocCalculator::width_of(Term_ const* t) const {
    std::uint64_t w = 0;
    if (!mgr->is_bv_type(t->get_symbol()->get_output_type(), &w)) return 0;
    return w;
}

namespace {

// ---------------------------------------------------------------- Boolean rules

class AndAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        // One free argument is not enough here, even where the other already has the wanted value:
        // this rule accepts only the case in which it chooses both.
        if (!fa || !fb) not_free();
        Term_ const* c = is_true(v) ? mgr->make_true() : mgr->make_false();
        calculated_value(a, c);
        calculated_value(b, c);
    }
};

// The same choice serves or: both arguments take the wanted value.
class OrAdHocCalculator : public AndAdHocCalculator {
  public:
    using AndAdHocCalculator::AndAdHocCalculator;
};

class NotAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        if (!is_free(a)) not_free();
        calculated_value(a, is_true(v) ? mgr->make_false() : mgr->make_true());
    }
};

class IffAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        auto boolean = [this](bool x) { return x ? mgr->make_true() : mgr->make_false(); };
        // With both free, a is fixed to true, and a <=> b then has the truth of b, so b takes the
        // wanted value itself.
        if (fa && fb) {
            calculated_value(a, mgr->make_true());
            calculated_value(b, boolean(is_true(v)));
        } else if (fa) {
            // The free side is true exactly when the fixed side and the wanted value agree. For b
            // = true and v = false the comparison gives a = false, and false <=> true is false as
            // wanted.
            calculated_value(a, boolean(is_true(b) == is_true(v)));
        } else if (fb) {
            calculated_value(b, boolean(is_true(a) == is_true(v)));
        } else {
            not_free();
        }
    }
};

// ---------------------------------------------------------------- equality and if-then-else

class EqAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        if (!fa && !fb) not_free();
        // Exactly one side is free; the other has been replaced by its value, so x names the side
        // to choose and y the value to match or avoid.
        if (fa != fb) {
            Term_ const* x = fa ? a : b;
            Term_ const* y = fa ? b : a;
            if (is_true(v)) {
                // The only branch that works for any sort: y is copied as it stands, with no
                // numeral to build.
                calculated_value(x, y);
                return;
            }
            Type const* t = x->get_symbol()->get_output_type();
            if (mgr->is_array_type(t)) throw error("arrays are not yet supported..\n");
            const std::uint64_t w = width_of(x);
            if (w == 0) throw error("asked to create non supported type..\n");
            // Any value other than y would do; its successor modulo 2^w always differs and stays
            // in range. With w = 8 and y = 255, x becomes 0.
            calculated_value(x, bv(mod(num(y) + QNumber(1), BVNumber::pow2(w)), w));
            return;
        }
        const std::uint64_t w = width_of(a);
        if (w == 0) throw error("asked to create non supported type..\n");
        // With both sides free, b is 0 and a is 0 for equal or 1 for different. Both numerals
        // exist even at width 1.
        calculated_value(a, bv(QNumber(is_true(v) ? 0 : 1), w));
        calculated_value(b, bv(QNumber(0), w));
    }
    // No witness exists for arrays; no rule asks for one.
    Term_ const* create_witness(Term_ const*, Term_ const*) { return nullptr; }
};

class IteAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* c = app->get_child(0);
        Term_ const* t = app->get_child(1);
        Term_ const* e = app->get_child(2);
        // Counts the free arguments while replacing each of the others by its value. Two are
        // needed: one fixed argument can be worked around, two cannot in general.
        int n = is_free(c);
        n += is_free(t);
        n += is_free(e);
        if (n < 2) not_free();
        // c is one of these terms only when is_free replaced it by its value. Then t and e are the
        // two free arguments, and both take v, so it does not matter which one c selects.
        if (c == mgr->make_true() || c == mgr->make_false()) {
            calculated_value(t, v);
            calculated_value(e, v);
        } else if (mgr->is_number(t->get_symbol())) {
            // The then-branch is a fixed numeral that need not equal v, so the condition is
            // steered to the else-branch, which is free to take it.
            calculated_value(c, mgr->make_false());
            calculated_value(e, v);
        } else if (mgr->is_number(e->get_symbol())) {
            // The mirror case: the else-branch is the fixed numeral, so the condition selects the
            // then-branch.
            calculated_value(c, mgr->make_true());
            calculated_value(t, v);
        } else {
            calculated_value(c, mgr->make_true());
            calculated_value(t, v);
            calculated_value(e, v);
        }
    }
};

// Remainders and extensions are never eliminated.
class NeverFreeAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    // Registered so that these operators still have a rule; reaching it means elimination replaced
    // an application it should have kept, and that is reported instead of guessed at.
    void operator()(Term_ const*, Term_ const*) override {
        throw error("Should not be called is never free!");
    }
};

// ---------------------------------------------------------------- bit-vector arithmetic

class BVAddAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        const std::uint64_t w = width_of(app);
        const QNumber m = BVNumber::pow2(w);
        if (fa && fb) {
            // v + 0 = v, so no wrap-around arises.
            calculated_value(a, bv(num(v), w));
            calculated_value(b, bv(QNumber(0), w));
        } else if (fa || fb) {
            Term_ const* x = fa ? a : b;
            Term_ const* y = fa ? b : a;
            // Solves x + y = v modulo 2^w. With w = 8, v = 3 and y = 5, the difference -2 becomes
            // 254, and 254 + 5 = 259 wraps to 3.
            calculated_value(x, bv(mod(num(v) - num(y), m), w));
        } else {
            throw error("term was not free..\n");
        }
    }
};

// Unlike addition, subtraction is not symmetric, so the two cases with one free operand are solved
// by different formulas.
class BVSubAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        const std::uint64_t w = width_of(app);
        const QNumber m = BVNumber::pow2(w);
        if (fa && fb) {
            calculated_value(a, bv(num(v), w));
            calculated_value(b, bv(QNumber(0), w));
        } else if (fb) {
            // From a - b = v follows b = a - v. With w = 8, a = 2 and v = 5 this gives 253, and 2
            // - 253 = -251 wraps to 5.
            calculated_value(b, bv(mod(num(a) - num(v), m), w));
        } else if (fa) {
            // From a - b = v follows a = b + v, reduced because the sum can reach 2^w or more.
            calculated_value(a, bv(mod(num(b) + num(v), m), w));
        } else {
            not_free();
        }
    }
};

class BVNegAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        if (!is_free(a)) not_free();
        const std::uint64_t w = width_of(v);
        // Negation modulo 2^w is its own inverse, so a is the negation of v. The reduction also
        // covers v = 0, which stays 0 and does not become 2^w.
        calculated_value(a, bv(mod(QNumber(0) - num(v), BVNumber::pow2(w)), w));
    }
};

// Division: both operands free, a := v and b := 1.
class BVDivAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        if (!fa || !fb) not_free();
        const std::uint64_t w = width_of(app);
        calculated_value(a, bv(num(v), w));
        calculated_value(b, bv(QNumber(1), w));
    }
};

// With both operands free it uses v * 1. With one free it solves x * n = v modulo 2^w by
// multiplying v with the inverse of n, which exists only for odd n.
class BVMulAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        const std::uint64_t w = width_of(app);
        if (!fa && !fb) not_free();
        if (fa && fb) {
            calculated_value(a, bv(num(v), w));
            calculated_value(b, bv(QNumber(1), w));
            return;
        }
        Term_ const* x = fa ? a : b;
        const QNumber n = num(fa ? b : a);
        const QNumber m = BVNumber::pow2(w);
        // An even multiplier has no inverse modulo 2^w.
        if (mod(n, QNumber(2)).is_zero()) throw error(kNoValue);
        // Extended Euclid on (m, n): s0 ends as the inverse of n modulo m.
        QNumber A = m, B = n, s0(0), s1(1), t0(1), t1(0);
        // Each round keeps A = s1 * m + s0 * n and B = t1 * m + t0 * n. For odd n the last nonzero
        // remainder is 1, so on exit s0 * n is 1 modulo m. With m = 8 and n = 3, s0 runs through
        // 0, 1, -2, 3, and 3 * 3 = 9 is 1 modulo 8.
        while (!B.is_zero()) {
            QNumber q, r;
            A.divmod(B, q, r);
            const QNumber n0 = s0 - q * t0;
            const QNumber n1 = s1 - q * t1;
            A = B;
            B = r;
            s0 = t0;
            s1 = t1;
            t0 = n0;
            t1 = n1;
        }
        // The coefficient can end negative but is smaller than m in size, so one addition is
        // enough. With m = 8 and n = 5 it ends as -3 and becomes 5; 5 * 5 = 25 is 1 modulo 8.
        if (s0.is_neg()) s0 = s0 + m;
        calculated_value(x, bv(mod(s0 * num(v), m), w));
    }
};

// ---------------------------------------------------------------- bit-vector comparisons

class BVUltAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        std::uint64_t w = 0;
        // The width is read from the operator's symbol, so app has to be a real unsigned less-than
        // application; the less-or-equal rule takes care to hand over one.
        mgr->is_bv_ult(app->get_symbol(), &w);
        const bool want = is_true(v);
        if (fa && fb) {
            calculated_value(a, bv(QNumber(0), w));
            calculated_value(b, bv(QNumber(want ? 1 : 0), w));
        } else if (fa) {
            const QNumber y = num(b);
            if (!want) {
                // Equality is the simplest way to make a strict comparison false, and it works for
                // every y, including 0 and the largest value.
                calculated_value(a, bv(y, w));
            } else {
                // No unsigned value lies below 0. Otherwise y - 1 is in range and needs no
                // reduction.
                if (y.is_zero()) throw error(kNoValue);
                calculated_value(a, bv(y - QNumber(1), w));
            }
        } else if (fb) {
            const QNumber x = num(a);
            if (!want) {
                calculated_value(b, bv(x, w));
            } else {
                // No w-bit value lies above 2^w - 1. Excluding it also keeps x + 1 from reaching
                // 2^w.
                if (x == BVNumber::pow2(w) - QNumber(1)) throw error(kNoValue);
                calculated_value(b, bv(x + QNumber(1), w));
            }
        } else {
            not_free();
        }
    }
};

class BVSltAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const std::uint64_t w = width_of(a);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        const bool want = is_true(v);
        if (fa && fb) {
            // At width 1 the pattern 1 means -1, so the signed order is reversed: 1 < 0 holds and
            // 0 < 1 does not. The wider case's choice of 0 and 1 would give the wrong truth.
            if (w == 1) {
                calculated_value(a, bv(QNumber(want ? 1 : 0), 1));
                calculated_value(b, bv(QNumber(0), 1));
            } else {
                calculated_value(a, bv(QNumber(0), w));
                calculated_value(b, bv(QNumber(want ? 1 : 0), w));
            }
        } else if (fa) {
            const QNumber y = num(b);
            if (!want) {
                calculated_value(a, bv(y, w));
            } else {
                // 2^(w-1) is the pattern of the smallest signed value, which nothing is below.
                // With w = 4 that is 8, read as -8.
                if (y == BVNumber::pow2(w - 1)) throw error(kNoValue);
                // Stepping down from 0 leaves the pattern range: -1 has to become 2^w - 1, the
                // pattern that reads as -1.
                calculated_value(a, bv(twos_complement(y - QNumber(1), w), w));
            }
        } else if (fb) {
            const QNumber x = num(a);
            if (!want) {
                calculated_value(b, bv(x, w));
            } else {
                // 2^(w-1) - 1 is the largest signed value, so no b can be above it. With w = 4
                // that is 7.
                if (x == BVNumber::pow2(w - 1) - QNumber(1)) throw error(kNoValue);
                // Stepping up from the pattern of -1 gives 2^w, which has to become 0. With w = 4,
                // x = 15 gives 16 and then 0, and -1 < 0 holds.
                calculated_value(b, bv(twos_complement(x + QNumber(1), w), w));
            }
        } else {
            not_free();
        }
    }
};

// a <= b is not (b < a): the less-than rule on the swapped arguments, built as they are
// (simplification off, so the delegated rule always receives a less-than application).
template <class LessThan, bool Signed>
class BVLeAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        // Checked here although the delegated rule checks again, so the swapped term is not built
        // for nothing.
        if (!fa && !fb) not_free();
        std::uint64_t w = 0;
        if (Signed) {
            mgr->is_bv_sle(app->get_symbol(), &w);
        } else {
            mgr->is_bv_ule(app->get_symbol(), &w);
        }
        Term_ const* swapped;
        {
            Simplification off(mgr, false);
            // a and b may have been replaced by their values by now. The delegated rule runs
            // is_free on them again, finds values as fixed and free terms as still free, and so
            // solves for the same arguments.
            swapped = mgr->make_term(Signed ? mgr->make_bv_slt_symbol(w) : mgr->make_bv_ult_symbol(w),
                                     {b, a});
        }
        LessThan rule(mgr, store);
        // The wanted truth is inverted along with the swap. For a <= 5 wanted true, the rule gets
        // 5 < a wanted false and sets a to 5.
        rule(swapped, is_true(v) ? mgr->make_false() : mgr->make_true());
    }
};

class BVCompAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const std::uint64_t w = width_of(a);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        // The comparison yields a one-bit vector, not a Boolean, so the wanted value is tested as
        // a number: 1 asks for equal operands, otherwise they are made to differ.
        const bool equal = num(v) == QNumber(1);
        if (fa && fb) {
            calculated_value(a, bv(QNumber(equal ? 0 : 1), w));
            calculated_value(b, bv(QNumber(0), w));
        } else if (fa || fb) {
            Term_ const* x = fa ? a : b;
            Term_ const* y = fa ? b : a;
            calculated_value(x, equal ? y : bv(mod(num(y) + QNumber(1), BVNumber::pow2(w)), w));
        } else {
            not_free();
        }
    }
};

// ---------------------------------------------------------------- bitwise and structural

class BVNotAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        if (!is_free(a)) not_free();
        const std::uint64_t w = width_of(v);
        // Flipping all bits equals subtracting from 2^w - 1, so the rule is its own inverse. With
        // w = 4 and v = 5 (0101), a becomes 10 (1010).
        calculated_value(a, bv(BVNumber::pow2(w) - QNumber(1) - num(v), w));
    }
};

template <bool Left>
class BVRotateAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        if (!is_free(a)) not_free();
        std::uint64_t r = 0, w = 0;
        if (Left) {
            mgr->is_bv_rotate_left(app->get_symbol(), &r, &w);
        } else {
            mgr->is_bv_rotate_right(app->get_symbol(), &r, &w);
        }
        // Undo the rotation: a rotation left is undone by the same rotation right.
        Simplification on(mgr, true);
        // With simplification on, the opposite rotation of the value v folds to a numeral, so a is
        // given a value and not an open rotation term.
        calculated_value(a, Left ? mgr->make_bv_rotate_right(r, v) : mgr->make_bv_rotate_left(r, v));
    }
};

class BVSelectAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    // The extracted bits get v and the bits outside the range become 0. With n = 8, msb = 5, lsb =
    // 2 and v = 1011, appending two zeros gives 101100 and extending by two gives 00101100.
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        if (!is_free(a)) not_free();
        std::uint64_t msb = 0, lsb = 0, n = 0;
        mgr->is_bv_extract(app->get_symbol(), &msb, &lsb, &n);
        const std::uint64_t m = msb + 1 - lsb;
        Simplification on(mgr, true);
        Term_ const* t = bv(num(v), m);
        // Skipped for lsb = 0, since there are no low bits to fill and a zero-width numeral would
        // be needed; the extension below is likewise skipped when msb is already the top bit.
        if (lsb > 0) t = mgr->make_bv_concat(t, bv(QNumber(0), lsb));
        if (lsb + m < n) t = mgr->make_bv_zero_extend(n - lsb - m, t);
        calculated_value(a, t);
    }
};

// And, or and the shifts: both operands free; a := v and b := v (and, or) or 0 (shifts).
template <bool SecondIsValue>
class BVBothFreeAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        if (!fa || !fb) not_free();
        const std::uint64_t w = width_of(app);
        calculated_value(a, bv(num(v), w));
        // Both choices leave v unchanged: v and v, or v or v, gives v, and a shift by 0 moves
        // nothing.
        calculated_value(b, bv(SecondIsValue ? num(v) : QNumber(0), w));
    }
};

class BVConcatAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        if (!fa || !fb) not_free();
        std::uint64_t w1 = 0, w2 = 0;
        mgr->is_bv_concat(app->get_symbol(), &w1, &w2);
        Simplification on(mgr, true);
        // The first operand holds the high bits. With w1 = 4, w2 = 8 and a 12-bit v, a takes bits
        // 11 .. 8 and b takes bits 7 .. 0.
        calculated_value(a, mgr->make_bv_extract(w1 + w2 - 1, w2, v));
        calculated_value(b, mgr->make_bv_extract(w2 - 1, 0, v));
    }
};

class BVXorAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* b = app->get_child(1);
        const bool fa = is_free(a);
        const bool fb = is_free(b);
        const std::uint64_t w = width_of(app);
        if (fa && fb) {
            calculated_value(a, bv(num(v), w));
            calculated_value(b, bv(QNumber(0), w));
        } else if (fa || fb) {
            Simplification on(mgr, true);
            // Xor undoes itself: if x = v xor y, then x xor y = v. The fixed operand is a value by
            // now, so with simplification on the term folds to a numeral.
            calculated_value(fa ? a : b, mgr->make_bv_xor(v, fa ? b : a));
        } else {
            not_free();
        }
    }
};

// ---------------------------------------------------------------- arrays

// select(a, i) = v with a free: a is the constant array of v.
class ArrayReadAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* i = app->get_child(1);
        const bool fa = is_free(a);
        // Called for its effect, with the result ignored: an index that is not free gets its
        // constants completed. The rule needs no particular index, because a constant array holds
        // v at every one.
        is_free(i);
        if (!fa) not_free();
        calculated_value(a, mgr->make_array_const(a->get_symbol()->get_output_type(), v));
    }
};

// store(a, i, e) = v with a and e free: a := v and e := v's element at i.
class ArrayWriteAdHocCalculator : public AdHocCalculator {
  public:
    using AdHocCalculator::AdHocCalculator;
    void operator()(Term_ const* app, Term_ const* v) override {
        Term_ const* a = app->get_child(0);
        Term_ const* i = app->get_child(1);
        Term_ const* e = app->get_child(2);
        const bool fa = is_free(a);
        const bool fi = is_free(i);
        const bool fe = is_free(e);
        if (!fa || !fe) not_free();
        // The element is read from v at this index, so a free index needs a concrete value before
        // the read is built. Any value works, because e is then taken from that same place.
        if (fi) {
            int counter = 0;
            i = store->assign_free_constants(i, &counter);
        }
        // Writing v's own element back at i leaves v unchanged, which is why a can be the whole
        // wanted array.
        calculated_value(a, v);
        Term_ const* read;
        {
            Simplification on(mgr, true);
            read = mgr->make_array_read(v, i);
        }
        // Normalizing reduces the read over v to the element itself, so e receives a value and not
        // a read term.
        calculated_value(e, store->get_normalized(read, false));
    }
};

}  // namespace

}  // namespace adhoccalculator

void ModelStore::register_ad_hoc_rules() {
    using namespace adhoccalculator;
    // Registration passes ownership to the store. If it throws, the calculator has no owner yet,
    // so it is deleted here before the exception goes on.
    auto add = [this](SymbolTag::tag tag, AdHocCalculator* c) {
        try {
            register_ad_hoc_rule(tag, c);
        } catch (...) {
            delete c;
            throw;
        }
    };
    TermManager* m = mgr;
    add(SymbolTag::AND, new AndAdHocCalculator(m, this));
    add(SymbolTag::OR, new OrAdHocCalculator(m, this));
    add(SymbolTag::NOT, new NotAdHocCalculator(m, this));
    add(SymbolTag::IFF, new IffAdHocCalculator(m, this));
    add(SymbolTag::ITE, new IteAdHocCalculator(m, this));
    add(SymbolTag::EQ, new EqAdHocCalculator(m, this));
    add(SymbolTag::BV_CONCAT, new BVConcatAdHocCalculator(m, this));
    add(SymbolTag::BV_EXTRACT, new BVSelectAdHocCalculator(m, this));
    add(SymbolTag::BV_NOT, new BVNotAdHocCalculator(m, this));
    // And and or share one instance of the template because both return v when given v twice.
    add(SymbolTag::BV_AND, new BVBothFreeAdHocCalculator<true>(m, this));
    add(SymbolTag::BV_OR, new BVBothFreeAdHocCalculator<true>(m, this));
    add(SymbolTag::BV_XOR, new BVXorAdHocCalculator(m, this));
    add(SymbolTag::BV_ULT, new BVUltAdHocCalculator(m, this));
    add(SymbolTag::BV_SLT, new BVSltAdHocCalculator(m, this));
    // The two template arguments have to agree: the flag chooses which less-than application is
    // built, and the rule class is what interprets it.
    add(SymbolTag::BV_ULE, new BVLeAdHocCalculator<BVUltAdHocCalculator, false>(m, this));
    add(SymbolTag::BV_SLE, new BVLeAdHocCalculator<BVSltAdHocCalculator, true>(m, this));
    add(SymbolTag::BV_COMP, new BVCompAdHocCalculator(m, this));
    add(SymbolTag::BV_NEG, new BVNegAdHocCalculator(m, this));
    add(SymbolTag::BV_ADD, new BVAddAdHocCalculator(m, this));
    add(SymbolTag::BV_SUB, new BVSubAdHocCalculator(m, this));
    add(SymbolTag::BV_MUL, new BVMulAdHocCalculator(m, this));
    // Signed and unsigned division can share a rule because the divisor is set to 1, which gives
    // back the dividend.
    add(SymbolTag::BV_UDIV, new BVDivAdHocCalculator(m, this));
    add(SymbolTag::BV_SDIV, new BVDivAdHocCalculator(m, this));
    add(SymbolTag::BV_UREM, new NeverFreeAdHocCalculator(m, this));
    add(SymbolTag::BV_SREM, new NeverFreeAdHocCalculator(m, this));
    // All three shifts use the variant whose second operand is 0, since they differ only when bits
    // actually move.
    add(SymbolTag::BV_LSHL, new BVBothFreeAdHocCalculator<false>(m, this));
    add(SymbolTag::BV_LSHR, new BVBothFreeAdHocCalculator<false>(m, this));
    add(SymbolTag::BV_ASHR, new BVBothFreeAdHocCalculator<false>(m, this));
    add(SymbolTag::BV_ROL, new BVRotateAdHocCalculator<true>(m, this));
    add(SymbolTag::BV_ROR, new BVRotateAdHocCalculator<false>(m, this));
    add(SymbolTag::BV_ZEXT, new NeverFreeAdHocCalculator(m, this));
    add(SymbolTag::BV_SEXT, new NeverFreeAdHocCalculator(m, this));
    add(SymbolTag::ARRAY_READ, new ArrayReadAdHocCalculator(m, this));
    add(SymbolTag::ARRAY_WRITE, new ArrayWriteAdHocCalculator(m, this));
}

}  // namespace tarn
