// The operator table of the SMT-LIB term builder: one handler object per operator name, each
// checking its argument and index counts and building the term through the `TermManager`.
// The foldings are fixed (left folds, left-nested chains, the right fold of implication,
// pairwise distinct) because the nesting shows in printed terms. Every multi-step build
// computes its parts in sequence so that terms are made in a fixed order.
#include <gmp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "parser/parserinterface.h"
#include "parser/smtlibtermparser.h"

namespace tarn {

using Args = std::vector<Term_ const*>;
using Indices = std::vector<QNumber>;

// ---------------------------------------------------------------------------------------------
// Base and checks

SmtLibTermParser::SymbolHandler::~SymbolHandler() = default;

// A null result means the operator has no form without indices. IndexedHandler does not override
// this overload, so calling such an operator without indices ends here and raises no error of its
// own.
Term_ const* SmtLibTermParser::SymbolHandler::operator()(TermManager*, const std::string&,
                                                         Type const*, const Args&) {
    return nullptr;
}

// The counterpart for the indexed form: a PlainHandler inherits it, so an operator such as and,
// when given indices, answers null instead of silently ignoring them.
Term_ const* SmtLibTermParser::SymbolHandler::operator()(TermManager*, const std::string&,
                                                         Type const*, const Indices&, const Args&) {
    return nullptr;
}

// With exact unset, n is a lower bound and there is no upper one. One argument to + (n = 2) gives
// "ERROR: + takes at least 2 arguments (1 given)". The table functions read x[0], x[1] and so on
// unguarded after this check, so it has to come first.
void SmtLibTermParser::SymbolHandler::check_arity(const char* name, std::size_t n, const Args& args,
                                                  bool exact) const {
    if (exact ? args.size() == n : args.size() >= n) return;
    raise_error(std::string("ERROR: ") + name + " takes " + (exact ? "exactly " : "at least ") +
                std::to_string(n) + " arguments (" + std::to_string(args.size()) + " given)");
}

// Index counts have no "at least" variant. This must run before check_idx_int or check_idx_min,
// which read indices[i] without a bounds test of their own.
void SmtLibTermParser::SymbolHandler::check_idx_arity(const char* name, std::size_t n,
                                                      const Indices& indices) const {
    if (indices.size() == n) return;
    raise_error(std::string("ERROR: ") + name + " takes exactly " + std::to_string(n) +
                " index arguments (" + std::to_string(indices.size()) + " given)");
}

// Precondition: i is below indices.size(), normally ensured by check_idx_arity. The position in
// the message counts from 0, unlike the argument numbers in fp_literal's message, which count from
// 1.
int SmtLibTermParser::SymbolHandler::check_idx_int(const char* name, const Indices& indices,
                                                   std::size_t i) const {
    const QNumber& v = indices[i];
    // The range test has to precede the cast below, which would otherwise cut a large value down
    // to an unrelated int.
    if (!v.fits_int()) {
        raise_error("ERROR: " + std::to_string(i) + "-th index value of " + name +
                    " must be a native integer (" + v.to_str() + " given)");
    }
    return static_cast<int>(v.get_long());
}

// Adds a lower bound to check_idx_int, so its callers may convert the result to an unsigned type.
// The control path ends in raise_error without a return value and relies on that call not
// returning.
int SmtLibTermParser::SymbolHandler::check_idx_min(const char* name, const Indices& indices,
                                                   std::size_t i, int least) const {
    int v = check_idx_int(name, indices, i);
    if (v >= least) return v;
    // Only the wording depends on least. For a floating-point width (least = 2), an index of 1 is
    // reported as "must be an integer of at least 2 (1 given)".
    std::string what = least == 0   ? "a non-negative integer"
                       : least == 1 ? "a positive integer"
                                    : "an integer of at least " + std::to_string(least);
    raise_error("ERROR: " + std::to_string(i) + "-th index value of " + name + " must be " + what +
                " (" + indices[i].to_str() + " given)");
}

namespace {

using Handler = SmtLibTermParser::SymbolHandler;

// What a table entry sees of its call: the handler (for the checks and the configuration), the
// operator string it reports, the manager and the requested sort.
struct Call {
    // Held by reference and built afresh for each call, so a Call must not outlive the handler
    // invocation that made it.
    const Handler& h;
    const char* op;
    TermManager* m;
    // Null when the identifier came without a sort qualifier; array_const tests for that before
    // using it.
    Type const* sort;
};

using PlainFn = Term_ const* (*)(const Call&, const Args&);
using IndexedFn = Term_ const* (*)(const Call&, const Indices&, const Args&);

// Adapts a plain function pointer to the virtual call. The using declaration keeps the indexed
// overload visible, since declaring one operator() here would hide the inherited one. The name
// passed at the call is ignored in favour of op.
class PlainHandler : public Handler {
  public:
    PlainHandler(const char* op, PlainFn fn) : op(op), fn(fn) {}
    using Handler::operator();
    Term_ const* operator()(TermManager* m, const std::string&, Type const* sort,
                            const Args& args) override {
        return fn(Call{*this, op, m, sort}, args);
    }

  private:
    // Not owned: the pointer is stored without a copy, so it must outlive the handler. The table
    // passes string literals, which do.
    const char* op;
    PlainFn fn;
};

// The mirror image of PlainHandler: it overrides only the overload that takes indices and leaves
// the other at the null answer of the base class.
class IndexedHandler : public Handler {
  public:
    IndexedHandler(const char* op, IndexedFn fn) : op(op), fn(fn) {}
    using Handler::operator();
    Term_ const* operator()(TermManager* m, const std::string&, Type const* sort,
                            const Indices& indices, const Args& args) override {
        return fn(Call{*this, op, m, sort}, indices, args);
    }

  private:
    const char* op;
    IndexedFn fn;
};

// The sort is that of the head symbol's result. Callers compare these pointers directly with ones
// such as get_bool_type(), so a sort must be represented by a single object.
Type const* sort_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }

using Binary = Term_ const* (TermManager::*)(Term_ const*, Term_ const*);

// r := x0, then r := f(r, xi).
Term_ const* left_fold(TermManager* m, const Args& x, Binary f) {
    // Needs at least one argument. A single one comes back unchanged, so (and p) is simply p,
    // while a, b, c give f(f(a, b), c).
    Term_ const* r = x[0];
    for (std::size_t i = 1; i < x.size(); ++i) r = (m->*f)(r, x[i]);
    return r;
}

// p(x0, x1) and p(x1, x2) and ..., nested to the left.
template <class Pred>
Term_ const* chain(TermManager* m, const Args& x, Pred p) {
    // Needs at least two arguments, which the table rows ensure with ARITY(2, false). Two
    // arguments give the bare predicate with no conjunction around it.
    Term_ const* c = p(m, x[0], x[1]);
    for (std::size_t i = 2; i < x.size(); ++i) {
        Term_ const* n = p(m, x[i - 1], x[i]);
        c = m->make_and(c, n);
    }
    return c;
}

// Encodes the choice as (not c or a) and (c or b). With c true the second clause holds and the
// first reduces to a; with c false the roles swap.
Term_ const* bool_ite(TermManager* m, Term_ const* c, Term_ const* a, Term_ const* b) {
    Term_ const* nc = m->make_not(c);
    Term_ const* l = m->make_or(nc, a);
    Term_ const* r = m->make_or(c, b);
    return m->make_and(l, r);
}

// A literal is folded, so the negation of 5 is the number -5 and not the product of -1 and 5.
// Anything else becomes a product with -1, as in subtract.
Term_ const* negate(TermManager* m, Term_ const* t) {
    QNumber v;
    if (m->is_number(t->get_symbol(), &v)) return m->make_number(-v);
    Term_ const* minus_one = m->make_number(-1);
    return m->make_times(minus_one, t);
}

// There is no subtraction term: a, b, c become (a + -1*b) + -1*c. A single argument would come
// back without its sign changed, which is why the table sends the one-argument form of "-" to
// negate.
Term_ const* subtract(TermManager* m, const Args& x) {
    Term_ const* r = x[0];
    for (std::size_t i = 1; i < x.size(); ++i) {
        Term_ const* minus_one = m->make_number(-1);
        Term_ const* n = m->make_times(minus_one, x[i]);
        r = m->make_plus(r, n);
    }
    return r;
}

// Right-associative: a, b, c become (not a) or ((not b) or c). The last argument is the conclusion
// and is the only one not negated.
Term_ const* implies(TermManager* m, const Args& x) {
    Term_ const* r = x.back();
    // The condition compares and then decrements, so the body sees size - 2 down to 0. This skips
    // the conclusion already in r and ends cleanly although i is unsigned.
    for (std::size_t i = x.size() - 1; i-- > 0;) {
        Term_ const* n = m->make_not(x[i]);
        r = m->make_or(n, r);
    }
    return r;
}

// The pairs grow with the square of the arguments: the build polls the limits now and then.
// More arguments than their sort has values cannot be pairwise distinct: the search would
// have to find that out pair by pair.
Term_ const* distinct(TermManager* m, const Args& x) {
    // Too few arguments give null, the same answer the base handler gives for a form it lacks, and
    // not an arity error; the table row makes no arity check either.
    if (x.size() < 2) return nullptr;
    // The count is that of the first argument's sort, so it says nothing about a mixed list, say
    // Int beside Real. That is why the arguments must all have one sort before the shortcut to
    // false applies.
    if (m->value_count(sort_of(x[0]), x.size()) < x.size() &&
        std::all_of(x.begin(), x.end(),
                    [&](Term_ const* t) { return sort_of(t) == sort_of(x[0]); })) {
        return m->make_false();
    }
    // Decided by the first argument alone: Booleans are compared with iff, everything else with
    // equality.
    bool boolean = sort_of(x[0]) == m->get_bool_type();
    Term_ const* r = nullptr;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        for (std::size_t j = i + 1; j < x.size(); ++j) {
            // Polls at every 1024th pair. 45 arguments make 990 pairs and never poll here; 46 make
            // 1035 and poll once.
            if ((++pairs & 1023) == 0) m->poll_limits();
            Term_ const* e = boolean ? m->make_iff(x[i], x[j]) : m->make_equal(x[i], x[j]);
            Term_ const* n = m->make_not(e);
            // r is null only before the first pair, so the conjunction starts with a real
            // disequality and no constant true gets into the term. Three arguments give ((x0,x1)
            // and (x0,x2)) and (x1,x2), each pair standing for its disequality.
            r = r ? m->make_and(r, n) : n;
        }
    }
    return r;
}

// The caller decides on iff: version 2 derives it from the sort of the first argument, whereas
// version 1 always passes false because it has a separate iff operator.
Term_ const* eq_or_iff(TermManager* m, const Args& x, bool iff) {
    if (iff) {
        return chain(
            m, x, [](TermManager* m, Term_ const* a, Term_ const* b) { return m->make_iff(a, b); });
    }
    return chain(
        m, x, [](TermManager* m, Term_ const* a, Term_ const* b) { return m->make_equal(a, b); });
}

// Int is a subtype of Real, so the conversion is the argument itself; only its sort is checked.
Term_ const* to_real(TermManager* m, Term_ const* t) {
    // Real itself is accepted besides its subtypes, so applying to_real to a term that is already
    // Real gives the term back. The typecheck call is reached only by other sorts.
    Type const* s = sort_of(t);
    if (s != m->get_real_type() && !m->is_subtype(s, m->get_real_type())) {
        m->typecheck(t, m->get_int_type(), "to_real");
    }
    return t;
}

// floor(a/d) for d >= 0, else -floor(a/-d): the integer quotient whose remainder is never
// negative.
Term_ const* quotient(TermManager* m, Term_ const* a, Term_ const* d) {
    // Both quotients are built and the sign of d selects one. For a = -7, d = 2: floor(-3.5) = -4,
    // remainder 1. For a = 7, d = -2: -floor(3.5) = -3, remainder again 1. A zero d takes the
    // first branch, so the result is whatever floor(a/0) means there.
    Term_ const* zero = m->make_number(0);
    Term_ const* nonneg = m->make_leq(zero, d);
    Term_ const* pos_q = m->make_floor(m->make_divide(a, d));
    Term_ const* minus_one = m->make_number(-1);
    Term_ const* neg_d = m->make_times(minus_one, d);
    Term_ const* neg_q = m->make_times(minus_one, m->make_floor(m->make_divide(a, neg_d)));
    return m->make_term_ite(nonneg, pos_q, neg_q);
}

// Builds the integer z as the fraction z/1. The caller keeps ownership of z. GMP integers have no
// destructor, so the denominator must be cleared on the normal and on the throwing path.
QNumber from_mpz(mpz_srcptr z) {
    mpz_t one;
    mpz_init_set_ui(one, 1);
    try {
        QNumber v(z, one);
        mpz_clear(one);
        return v;
    } catch (...) {
        mpz_clear(one);
        throw;
    }
}

// The exponent and significand widths (e, s) of a floating-point constructor; both at least
// 2. Returns the stored significand width s - 1 through `m`.
void fp_format(const Call& c, const Indices& idx, std::uint64_t& e, std::uint64_t& m) {
    // Both indices must already have been counted by check_idx_arity. The widths 8 and 24 give e =
    // 8 and m = 23; together with the sign bit that is 1 + 8 + 23 = 32 stored bits.
    int ei = c.h.check_idx_min(c.op, idx, 0, 2);
    int si = c.h.check_idx_min(c.op, idx, 1, 2);
    e = static_cast<std::uint64_t>(ei);
    m = static_cast<std::uint64_t>(si) - 1;
}

// Up to this count repeat builds the plain left fold; beyond it, a doubling chain.
constexpr int repeat_fold_limit = 64;

// The result holds k copies of the argument side by side. Since all pieces are equal, the two ways
// of building it differ only in how the concatenations nest, never in value.
Term_ const* repeat(const Call& c, const Indices& idx, const Args& x) {
    c.h.check_arity(c.op, 1, x, true);
    c.h.check_idx_arity(c.op, 1, idx);
    int k = c.h.check_idx_min(c.op, idx, 0, 1);
    TermManager* m = c.m;
    Term_ const* t = x[0];
    if (k == 1) return t;
    std::uint64_t w = 0;
    // k is widened to 64 bits before the multiplication so the product is not formed in int.
    // Testing here refuses an excessive width before any intermediate term is made. An argument
    // that is not a bit-vector skips this test and goes on to make_bv_concat.
    if (m->is_bv_type(sort_of(t), &w) &&
        static_cast<std::uint64_t>(k) * w > TermManager::max_width) {
        throw TermManager::error(
            "bit-vector width too large: " + std::to_string(static_cast<std::uint64_t>(k) * w) +
            " (max is " + std::to_string(TermManager::max_width) + ")");
    }
    if (k <= repeat_fold_limit) {
        Term_ const* r = t;
        for (int i = 1; i < k; ++i) r = m->make_bv_concat(r, t);
        return r;
    }
    // Binary method over the bits of k: O(log k) terms of the same value.
    int top = 30;
    while (!((k >> top) & 1)) --top;
    // r holds as many copies as the bits of k read so far. For k = 100 (binary 1100100) the count
    // runs 1, 3, 6, 12, 25, 50, 100: each step doubles it and a set bit adds one more. The search
    // for the top bit ends because k is at least 1.
    Term_ const* r = t;
    for (int b = top - 1; b >= 0; --b) {
        r = m->make_bv_concat(r, r);
        if ((k >> b) & 1) r = m->make_bv_concat(r, t);
    }
    return r;
}

// Joins sign, exponent and significand into one bit pattern. Three literals are folded into a
// number at once; if any part is symbolic, the same layout is built from concatenations.
Term_ const* fp_literal(const Call& c, const Args& x) {
    c.h.check_arity(c.op, 3, x, true);
    TermManager* m = c.m;
    std::uint64_t w[3];
    for (int i = 0; i < 3; ++i) {
        if (!m->is_bv_type(sort_of(x[i]), &w[i])) {
            throw Exception("ERROR: fp argument " + std::to_string(i + 1) +
                            " must be a bit-vector term (" + x[i]->to_shallow_str() + " given)");
        }
    }
    if (w[0] != 1) SmtLibTermParser::raise_error("ERROR: fp argument 1 must have width 1");
    // The third argument is the stored significand, so its width is used as it is. fp_format, by
    // contrast, subtracts 1 from the width it is given.
    std::uint64_t e = w[1], mw = w[2];
    QNumber v[3];
    bool numerals = true;
    // Stops at the first part that is not a literal, so the entries of v may be used only while
    // numerals is still true.
    for (int i = 0; i < 3 && numerals; ++i) numerals = m->is_number(x[i]->get_symbol(), &v[i]);
    if (numerals) {
        mpz_t bits, part;
        mpz_init(bits);
        mpz_init(part);
        v[0].get_num(bits);
        // Shifting and adding works as concatenation as long as each part fits its own width. With
        // e = 3 and mw = 2, the parts 1, 3, 2 give (1*8 + 3)*4 + 2 = 46, binary 101110: sign 1,
        // exponent 011, significand 10.
        mpz_mul_2exp(bits, bits, e);
        v[1].get_num(part);
        mpz_add(bits, bits, part);
        mpz_mul_2exp(bits, bits, mw);
        v[2].get_num(part);
        mpz_add(bits, bits, part);
        QNumber b;
        // An exception would skip the clears below, so the handler repeats them before passing it
        // on. b is declared outside the block because it is needed after the GMP values are gone.
        try {
            b = from_mpz(bits);
        } catch (...) {
            mpz_clear(bits);
            mpz_clear(part);
            throw;
        }
        mpz_clear(bits);
        mpz_clear(part);
        return m->make_fp_bits_number(b, e, mw);
    }
    // Exponent and significand are joined first and the sign is put in front, giving the same bit
    // order as the numeric path above.
    Term_ const* low = m->make_bv_concat(x[1], x[2]);
    Term_ const* all = m->make_bv_concat(x[0], low);
    return m->make_fp_from_ieeebv(e, mw, all);
}

Term_ const* fp_zero(const Call& c, const Indices& idx, const Args& x, bool negative) {
    if (!x.empty()) c.h.check_arity(c.op, 0, x, true);
    c.h.check_idx_arity(c.op, 2, idx);
    std::uint64_t e, mw;
    fp_format(c, idx, e, mw);
    TermManager* m = c.m;
    m->get_fp_type(e, mw);  // refuses a format too wide before its bits are made
    // Positive zero has every bit clear, whatever the format, so it needs no GMP work.
    if (!negative) return m->make_fp_bits_number(QNumber(0), e, mw);
    mpz_t bits;
    mpz_init(bits);
    // Negative zero is the sign bit alone. Bits count from 0 and e + mw bits lie below the sign,
    // so for widths 8 and 24 this sets bit 8 + 23 = 31.
    mpz_setbit(bits, e + mw);
    QNumber b;
    try {
        b = from_mpz(bits);
    } catch (...) {
        mpz_clear(bits);
        throw;
    }
    mpz_clear(bits);
    return m->make_fp_bits_number(b, e, mw);
}

// One operator name covers several conversions, told apart by the number and sorts of the
// arguments. With no rounding mode, a single bit-vector is reinterpreted bit for bit; with one,
// the second argument's value is converted and may need rounding.
Term_ const* to_fp(const Call& c, const Indices& idx, const Args& x) {
    c.h.check_idx_arity(c.op, 2, idx);
    std::uint64_t e, mw;
    fp_format(c, idx, e, mw);
    TermManager* m = c.m;
    if (x.size() == 1 && m->is_bv_type(sort_of(x[0]))) return m->make_fp_from_ieeebv(e, mw, x[0]);
    if (x.size() == 2 && sort_of(x[0]) == m->get_fprounding_type()) {
        Type const* s1 = sort_of(x[1]);
        if (m->is_fp_type(s1)) return m->make_fp_cast(e, mw, x[0], x[1]);
        if (m->is_subtype(s1, m->get_real_type())) {
            QNumber v;
            // Arithmetic arguments are converted only when their value is known now: a symbolic
            // Int or Real term is refused here.
            if (!m->numeral_value(x[1], &v)) {
                SmtLibTermParser::raise_error(
                    "ERROR: fprat argument 2 must be a positive rational literal (" +
                    x[1]->to_shallow_str() + " given)");
            }
            // A constant mode is recognised by its symbol, in which case a single literal is
            // enough and no case distinction enters the term.
            Symbol const* rm = x[0]->get_symbol();
            if (rm == m->get_fprounding_even() || rm == m->get_fprounding_zero() ||
                rm == m->get_fprounding_plus_inf() || rm == m->get_fprounding_minus_inf()) {
                return m->make_fp_rat_number(v, e, mw, x[0]);
            }
            // A rounding mode that is not a constant: choose the literal by its value.
            Term_ const* even = m->make_fprounding_even();
            Term_ const* zero = m->make_fprounding_zero();
            Term_ const* up = m->make_fprounding_plus_inf();
            Term_ const* down = m->make_fprounding_minus_inf();
            Term_ const* r_even = m->make_fp_rat_number(v, e, mw, even);
            Term_ const* r_zero = m->make_fp_rat_number(v, e, mw, zero);
            Term_ const* r_up = m->make_fp_rat_number(v, e, mw, up);
            Term_ const* r_down = m->make_fp_rat_number(v, e, mw, down);
            Term_ const* is_up = m->make_equal(x[0], up);
            // The choice is built from the inside out and reads: even, else zero, else up, else
            // down. There is no test for the last one, so r_down is the result whenever the mode
            // equals none of the other three.
            Term_ const* inner = m->make_term_ite(is_up, r_up, r_down);
            Term_ const* is_zero = m->make_equal(x[0], zero);
            Term_ const* middle = m->make_term_ite(is_zero, r_zero, inner);
            Term_ const* is_even = m->make_equal(x[0], even);
            return m->make_term_ite(is_even, r_even, middle);
        }
        // A bit-vector with a rounding mode is read as a signed integer; the unsigned reading has
        // its own operator, to_fp_unsigned.
        if (m->is_bv_type(s1)) return m->make_fp_from_sbv(e, mw, x[0], x[1]);
    }
    // Any combination not matched above ends here. No return follows, so the function depends on
    // raise_error not returning.
    SmtLibTermParser::raise_error("wrong arguments for to_fp");
}

Term_ const* array_const(const Call& c, const Args& x) {
    if (x.size() != 1) c.h.check_arity(c.op, 1, x, true);
    // The element alone does not tell the index sort, so the full array sort has to come from the
    // qualifier. The null test must stay ahead of is_array_type, which is passed this pointer.
    if (!c.sort) {
        SmtLibTermParser::raise_error("unqualified const identifier, please use (as const sort)");
    }
    if (!c.m->is_array_type(c.sort)) {
        SmtLibTermParser::raise_error("qualifier for const identifier must be an Array sort");
    }
    return c.m->make_array_const(c.sort, x[0]);
}

// Computes a - b*q with q from quotient, so the result is never negative for a nonzero b. For a =
// -7, b = 2: q = -4 and the result is -7 + 8 = 1.
Term_ const* int_mod(const Call& c, const Args& x) {
    if (x.size() != 2) c.h.check_arity(c.op, 2, x, true);
    TermManager* m = c.m;
    Term_ const* a = x[0];
    Term_ const* b = x[1];
    Term_ const* q = quotient(m, a, b);
    Term_ const* bq = m->make_times(b, q);
    Term_ const* minus_one = m->make_number(-1);
    Term_ const* r = m->make_plus(a, m->make_times(minus_one, bq));
    // Without a configuration (the batch readers) the expansion stands alone.
    if (!c.h.config || c.h.config->theory.na.div_by_zero_mode != 1) return r;
    Type const* int_t = m->get_int_type();
    // In this mode a zero divisor yields an uninterpreted function of a and b in place of the
    // expansion. Its value is left open, but being a function it must agree on equal arguments.
    Symbol const* uf = m->make_symbol(".uf.mod", m->get_function_type({int_t, int_t}, int_t));
    Term_ const* u = m->make_uninterpreted_function(uf, {a, b});
    Term_ const* zero = m->make_number(0);
    Term_ const* nonzero = m->make_not(m->make_equal(b, zero));
    return m->make_term_ite(nonzero, r, u);
}

// Signed remainder whose sign follows the divisor t. It is computed on absolute values and then
// corrected by the signs of s and t.
Term_ const* bv_smod(const Call& c, const Args& x) {
    c.h.check_arity(c.op, 2, x, true);
    TermManager* m = c.m;
    Term_ const* s = x[0];
    Term_ const* t = x[1];
    std::uint64_t w = 0;
    // The width is taken from s only. Both arguments must be bit-vectors before w - 1 is used
    // below as the position of the sign bit.
    for (Term_ const* a : {s, t}) {
        if (!m->is_bv_type(sort_of(a), a == s ? &w : nullptr)) {
            throw TermManager::error("type error. term " + a->to_shallow_str() +
                                     " is not a bit-vector");
        }
    }
    Term_ const* z1 = m->make_bv_number(0, 1);
    // ps and pt are true when the sign bit is 0, that is, when s or t is not negative.
    Term_ const* ps = m->make_equal(m->make_bv_extract(w - 1, w - 1, s), z1);
    Term_ const* pt = m->make_equal(m->make_bv_extract(w - 1, w - 1, t), z1);
    Term_ const* abs_s = m->make_term_ite(ps, s, m->make_bv_neg(s));
    Term_ const* abs_t = m->make_term_ite(pt, t, m->make_bv_neg(t));
    Term_ const* u = m->make_bv_urem(abs_s, abs_t);
    Term_ const* nu = m->make_bv_neg(u);
    Term_ const* u_zero = m->make_equal(u, m->make_bv_number(0, w));
    // u is final when both operands are non-negative, and also when it is zero. Without the zero
    // case, -6 and 3 would go through the correction -u + t and give 3 in place of 0.
    Term_ const* keep = m->make_or(u_zero, m->make_and(ps, pt));
    Term_ const* s_neg = m->make_and(m->make_not(ps), pt);
    Term_ const* t_neg = m->make_and(ps, m->make_not(pt));
    // The remaining cases, each with u = 1: s = -7, t = 3 gives -u + t = 2; s = 7, t = -3 gives u
    // + t = -2; both negative (-7, -3) gives -u = -1.
    Term_ const* inner = m->make_term_ite(t_neg, m->make_bv_add(u, t), nu);
    Term_ const* middle = m->make_term_ite(s_neg, m->make_bv_add(nu, t), inner);
    return m->make_term_ite(keep, u, middle);
}

// The comparison yields a single bit that is 1 on equality. The or-reduction negates "equals
// zero"; the and-reduction tests "equals all ones". For binary 0100 they give 1 and 0.
Term_ const* bv_reduce(const Call& c, const Args& x, bool is_or) {
    c.h.check_arity(c.op, 1, x, true);
    TermManager* m = c.m;
    std::uint64_t w = 0;
    m->is_bv_type(sort_of(x[0]), &w);
    Term_ const* z = m->make_bv_number(0, w);
    if (is_or) return m->make_bv_not(m->make_bv_comp(x[0], z));
    return m->make_bv_comp(x[0], m->make_bv_not(z));
}

// Versions an operator name is registered for.
enum : unsigned { V1 = 1, V2 = 2, V12 = 3 };

// Exactly one of plain and indexed is set in each row, and init_symbol_handlers picks the handler
// class by that. name is the lookup key while op appears in messages, so implies reports itself as
// "=>".
struct Row {
    const char* name;
    const char* op;  // the operator string its checks report
    // A bit mask. A name may have two rows when their masks do not overlap, as ite, = and - do to
    // behave differently in the two versions.
    unsigned versions;
    PlainFn plain;
    IndexedFn indexed;
};

// Variadic so that commas in the body do not split it into several macro arguments. The lambda
// captures nothing, which lets it convert to a PlainFn. Bodies use the names c, m and x; the void
// cast covers those that never touch m.
#define PLAIN(...)                                     \
    [](const Call& c, const Args& x) -> Term_ const* { \
        TermManager* m = c.m;                          \
        (void)m;                                       \
        __VA_ARGS__                                    \
    }
// As PLAIN, with the indices available as idx; the result converts to an IndexedFn.
#define INDEXED(...)                                                       \
    [](const Call& c, const Indices& idx, const Args& x) -> Term_ const* { \
        TermManager* m = c.m;                                              \
        (void)m;                                                           \
        __VA_ARGS__                                                        \
    }
// Brings its own semicolon, so rows write it directly before the next statement without one.
#define ARITY(n, exact) c.h.check_arity(c.op, n, x, exact);
// n is the smallest count accepted. With 1, as for and, or, bvand and bvor, a lone argument is
// returned as it stands.
#define FOLD(n, f) PLAIN(ARITY(n, false) return left_fold(m, x, &TermManager::f);)
#define UNARY(f) PLAIN(ARITY(1, true) return m->f(x[0]);)
#define BINARY(f) PLAIN(ARITY(2, true) return m->f(x[0], x[1]);)
// Gives the "greater" comparisons without terms of their own: bvugt of a and b is make_bv_ult of b
// and a.
#define SWAPPED(f) PLAIN(ARITY(2, true) return m->f(x[1], x[0]);)
// expr is written in terms of a and b, the two neighbours in the chain. The inner lambda takes its
// own m so that it needs no capture.
#define CHAIN(expr)                     \
    PLAIN(ARITY(2, false) return chain( \
              m, x, [](TermManager* m, Term_ const* a, Term_ const* b) { return expr; });)
// An indexed operator of one argument and one amount (0 allowed).
#define AMOUNT(f)                                             \
    INDEXED(ARITY(1, true) c.h.check_idx_arity(c.op, 1, idx); \
            int k = c.h.check_idx_min(c.op, idx, 0, 0); return m->f(k, x[0]);)
// The index count is checked before fp_format, which reads both indices unguarded.
#define FP_SPECIAL(f)                                                              \
    INDEXED(ARITY(0, true) c.h.check_idx_arity(c.op, 2, idx); std::uint64_t e, mw; \
            fp_format(c, idx, e, mw); return m->f(e, mw);)

// Strict arithmetic comparisons are negations: a < b is not (b <= a). The floating-point rows swap
// the arguments instead, since every ordering comparison with NaN is false and a negated one would
// come out true.
const Row rows[] = {
    // Boolean
    {"and", "and", V12, FOLD(1, make_and), nullptr},
    {"or", "or", V12, FOLD(1, make_or), nullptr},
    {"not", "not", V12, UNARY(make_not), nullptr},
    {"=>", "=>", V2, PLAIN(ARITY(2, false) return implies(m, x);), nullptr},
    {"implies", "=>", V1, PLAIN(ARITY(2, false) return implies(m, x);), nullptr},
    {"iff", "iff", V1, BINARY(make_iff), nullptr},
    {"xor", "xor", V12,
     PLAIN(ARITY(2, false) Term_ const* r = x[0]; for (std::size_t i = 1; i < x.size(); ++i) {
         // Left-nested, so the whole is true when an odd number of arguments is true. For true,
         // true, true: the first step gives false, the second true.
         r = m->make_not(m->make_iff(r, x[i]));
     } return r;),
     nullptr},
    {"nand", "nand", V12, PLAIN(ARITY(2, true) return m->make_not(m->make_and(x[0], x[1]));),
     nullptr},
    {"ite", "ite", V2, PLAIN(ARITY(3, true) if (sort_of(x[1]) == m->get_bool_type()) {
         // Version 2 has one ite for formulas and terms, so the sort of the first branch decides.
         // Version 1 keeps them apart as if_then_else and ite.
         return bool_ite(m, x[0], x[1], x[2]);
     } return m->make_term_ite(x[0], x[1], x[2]);),
     nullptr},
    {"ite", "ite", V1, PLAIN(ARITY(3, true) return m->make_term_ite(x[0], x[1], x[2]);), nullptr},
    {"if_then_else", "if_then_else", V1,
     PLAIN(ARITY(3, true) return bool_ite(m, x[0], x[1], x[2]);), nullptr},
    {"=", "=", V2,
     PLAIN(ARITY(2, false) return eq_or_iff(m, x, sort_of(x[0]) == m->get_bool_type());), nullptr},
    {"=", "=", V1, PLAIN(ARITY(2, false) return eq_or_iff(m, x, false);), nullptr},
    {"distinct", "distinct", V12, PLAIN(return distinct(m, x);), nullptr},
    // Arithmetic
    {"+", "+", V12, FOLD(2, make_plus), nullptr},
    {"*", "*", V12, FOLD(2, make_times), nullptr},
    {"/", "/", V12, FOLD(2, make_divide), nullptr},
    {"-", "-", V2, PLAIN(if (x.size() == 1) return negate(m, x[0]); return subtract(m, x);),
     nullptr},
    {"-", "-", V1, PLAIN(ARITY(2, false) return subtract(m, x);), nullptr},
    {"~", "~", V12, PLAIN(ARITY(1, true) return negate(m, x[0]);), nullptr},
    {"<=", "<=", V12, CHAIN(m->make_leq(a, b)), nullptr},
    {"<", "<", V12, CHAIN(m->make_not(m->make_leq(b, a))), nullptr},
    {">=", ">=", V12, CHAIN(m->make_leq(b, a)), nullptr},
    {">", ">", V12, CHAIN(m->make_not(m->make_leq(a, b))), nullptr},
    {"to_int", "to_int", V12, UNARY(make_floor), nullptr},
    {"to_real", "to_real", V12, PLAIN(ARITY(1, true) return to_real(m, x[0]);), nullptr},
    {"is_int", "is_int", V12,
     PLAIN(ARITY(1, true) return m->make_equal(x[0], m->make_floor(x[0]));), nullptr},
    {"IsInt", "is_int", V1, PLAIN(ARITY(1, true) return m->make_equal(x[0], m->make_floor(x[0]));),
     nullptr},
    {"abs", "abs", V2,
     PLAIN(ARITY(1, true) Term_ const* zero = m->make_number(0);
           Term_ const* nonneg = m->make_leq(zero, x[0]);
           Term_ const* neg = m->make_times(m->make_number(-1), x[0]);
           return m->make_term_ite(nonneg, x[0], neg);),
     nullptr},
    {"div", "div", V2,
     PLAIN(ARITY(2, false) Term_ const* r = x[0];
           for (std::size_t i = 1; i < x.size(); ++i) r = quotient(m, r, x[i]); return r;),
     nullptr},
    {"mod", "mod", V2, int_mod, nullptr},
    {"divisible", "divisible", V12, nullptr,
     INDEXED(ARITY(1, true) c.h.check_idx_arity(c.op, 1, idx);
             // The modulus stays a rational: it must be a positive integer of any size.
             if (!idx[0].is_integer() || !idx[0].is_pos()) {
                 // Reached by zero, negative and fractional moduli alike. The check is done here
                 // because check_idx_min would also refuse a modulus too large for an int.
                 SmtLibTermParser::raise_error(std::string("ERROR: 0-th index value of ") + c.op +
                                               " must be a positive integer (" + idx[0].to_str() +
                                               " given)");
             } return m->make_int_modular_congruence(idx[0], x[0], m->make_number(0));)},
    {"exp", "exp", V12, UNARY(make_exp), nullptr},
    {"sin", "sin", V12, UNARY(make_sin), nullptr},
    {"log", "log", V12, UNARY(make_log), nullptr},
    {"asin", "asin", V12, UNARY(make_asin), nullptr},
    {"pow", "pow", V12, BINARY(make_pow), nullptr},
    // Quantifiers and arrays
    {"forall", "forall", V12, BINARY(make_forall), nullptr},
    {"exists", "exists", V12, BINARY(make_exists), nullptr},
    {"select", "select", V12, BINARY(make_array_read), nullptr},
    {"store", "store", V12, PLAIN(ARITY(3, true) return m->make_array_write(x[0], x[1], x[2]);),
     nullptr},
    {"const", "const", V2, array_const, nullptr},
    // Bit-vectors
    {"concat", "concat", V12, BINARY(make_bv_concat), nullptr},
    {"extract", "extract", V12, nullptr,
     INDEXED(ARITY(1, true) c.h.check_idx_arity(c.op, 2, idx);
             int i = c.h.check_idx_min(c.op, idx, 0, 0); int j = c.h.check_idx_min(c.op, idx, 1, 0);
             return m->make_bv_extract(i, j, x[0]);)},
    {"repeat", "repeat", V12, nullptr, repeat},
    {"zero_extend", "zero_extend", V12, nullptr, AMOUNT(make_bv_zero_extend)},
    {"sign_extend", "sign_extend", V12, nullptr, AMOUNT(make_bv_sign_extend)},
    {"rotate_left", "rotate_left", V12, nullptr, AMOUNT(make_bv_rotate_left)},
    {"rotate_right", "rotate_right", V12, nullptr, AMOUNT(make_bv_rotate_right)},
    {"bvnot", "bvnot", V12, UNARY(make_bv_not), nullptr},
    {"bvneg", "bvneg", V12, UNARY(make_bv_neg), nullptr},
    {"bvand", "bvand", V12, FOLD(1, make_bv_and), nullptr},
    {"bvor", "bvor", V12, FOLD(1, make_bv_or), nullptr},
    {"bvxor", "bvxor", V12, FOLD(2, make_bv_xor), nullptr},
    {"bvnand", "bvnand", V12,
     PLAIN(ARITY(2, true) return m->make_bv_not(m->make_bv_and(x[0], x[1]));), nullptr},
    {"bvnor", "bvnor", V12, PLAIN(ARITY(2, true) return m->make_bv_not(m->make_bv_or(x[0], x[1]));),
     nullptr},
    {"bvxnor", "bvxnor", V12,
     PLAIN(ARITY(2, false) Term_ const* r = x[0]; for (std::size_t i = 1; i < x.size(); ++i) {
         // The negation is applied at every step, not once at the end. For the bits 1, 0, 0 the
         // first step gives 0 and the second gives 1.
         r = m->make_bv_not(m->make_bv_xor(r, x[i]));
     } return r;),
     nullptr},
    {"bvcomp", "bvcomp", V12, BINARY(make_bv_comp), nullptr},
    {"bvadd", "bvadd", V12, FOLD(2, make_bv_add), nullptr},
    {"bvsub", "bvsub", V12, BINARY(make_bv_sub), nullptr},
    {"bvmul", "bvmul", V12, FOLD(2, make_bv_mul), nullptr},
    {"bvudiv", "bvudiv", V12, FOLD(2, make_bv_udiv), nullptr},
    {"bvsdiv", "bvsdiv", V12, BINARY(make_bv_sdiv), nullptr},
    {"bvurem", "bvurem", V12, FOLD(2, make_bv_urem), nullptr},
    {"bvsrem", "bvsrem", V12, BINARY(make_bv_srem), nullptr},
    {"bvsmod", "bvsmod", V12, bv_smod, nullptr},
    {"bvshl", "bvshl", V12, FOLD(2, make_bv_lshl), nullptr},
    {"bvlshr", "bvlshr", V12, FOLD(2, make_bv_lshr), nullptr},
    {"bvashr", "bvashr", V12, BINARY(make_bv_ashr), nullptr},
    {"bvult", "bvult", V12, BINARY(make_bv_ult), nullptr},
    {"bvule", "bvule", V12, BINARY(make_bv_ule), nullptr},
    {"bvslt", "bvslt", V12, BINARY(make_bv_slt), nullptr},
    {"bvsle", "bvsle", V12, BINARY(make_bv_sle), nullptr},
    {"bvugt", "bvugt", V12, SWAPPED(make_bv_ult), nullptr},
    {"bvuge", "bvuge", V12, SWAPPED(make_bv_ule), nullptr},
    {"bvsgt", "bvsgt", V12, SWAPPED(make_bv_slt), nullptr},
    {"bvsge", "bvsge", V12, SWAPPED(make_bv_sle), nullptr},
    {"bvredor", "bvredor", V12, PLAIN(return bv_reduce(c, x, true);), nullptr},
    {"bvredand", "bvredand", V12, PLAIN(return bv_reduce(c, x, false);), nullptr},
    {"to_bv", "to_bv", V2, nullptr, AMOUNT(make_int_to_bv)},
    {"ubv_to_int", "ubv_to_int", V2, UNARY(make_int_from_ubv), nullptr},
    {"sbv_to_int", "sbv_to_int", V2, UNARY(make_int_from_sbv), nullptr},
    // Floating point
    {"fp.add", "fp.add", V2, PLAIN(ARITY(3, true) return m->make_fp_add(x[0], x[1], x[2]);),
     nullptr},
    {"fp.sub", "fp.sub", V2, PLAIN(ARITY(3, true) return m->make_fp_sub(x[0], x[1], x[2]);),
     nullptr},
    {"fp.mul", "fp.mul", V2, PLAIN(ARITY(3, true) return m->make_fp_mul(x[0], x[1], x[2]);),
     nullptr},
    {"fp.div", "fp.div", V2, PLAIN(ARITY(3, true) return m->make_fp_div(x[0], x[1], x[2]);),
     nullptr},
    {"fp.sqrt", "fp.sqrt", V2, BINARY(make_fp_sqrt), nullptr},
    {"fp.roundToIntegral", "fp.roundToIntegral", V2, BINARY(make_fp_round_to_int), nullptr},
    {"fp.min", "fp.min", V2, BINARY(make_fp_min), nullptr},
    {"fp.max", "fp.max", V2, BINARY(make_fp_max), nullptr},
    {"fp.neg", "fp.neg", V2, UNARY(make_fp_neg), nullptr},
    {"fp.abs", "fp.abs", V2, UNARY(make_fp_abs), nullptr},
    {"fp.eq", "fp.eq", V2, CHAIN(m->make_fp_equal(a, b)), nullptr},
    {"fp.lt", "fp.lt", V2, CHAIN(m->make_fp_lt(a, b)), nullptr},
    {"fp.leq", "fp.leq", V2, CHAIN(m->make_fp_le(a, b)), nullptr},
    {"fp.gt", "fp.gt", V2, CHAIN(m->make_fp_lt(b, a)), nullptr},
    {"fp.geq", "fp.geq", V2, CHAIN(m->make_fp_le(b, a)), nullptr},
    {"fp.isNaN", "fp.isNaN", V2, UNARY(make_fp_isnan), nullptr},
    {"fp.isInfinite", "fp.isInfinite", V2, UNARY(make_fp_isinf), nullptr},
    {"fp.isZero", "fp.isZero", V2, UNARY(make_fp_iszero), nullptr},
    {"fp.isSubnormal", "fp.isSubnormal", V2, UNARY(make_fp_issubnormal), nullptr},
    {"fp.isNormal", "fp.isNormal", V2, UNARY(make_fp_isnormal), nullptr},
    {"fp.isPositive", "fp.isPositive", V2, UNARY(make_fp_ispos), nullptr},
    {"fp.isNegative", "fp.isNegative", V2, UNARY(make_fp_isneg), nullptr},
    {"fp.as_ieee_bv", "fp.as_ieee_bv", V2, UNARY(make_fp_as_ieeebv), nullptr},
    {"fp.to_sbv", "fp.to_sbv", V2, nullptr,
     INDEXED(ARITY(2, true) c.h.check_idx_arity(c.op, 1, idx);
             int w = c.h.check_idx_min(c.op, idx, 0, 0); return m->make_fp_to_sbv(w, x[0], x[1]);)},
    {"fp.to_ubv", "fp.to_ubv", V2, nullptr,
     INDEXED(ARITY(2, true) c.h.check_idx_arity(c.op, 1, idx);
             int w = c.h.check_idx_min(c.op, idx, 0, 0); return m->make_fp_to_ubv(w, x[0], x[1]);)},
    {"to_fp_unsigned", "to_fp_unsigned", V2, nullptr,
     INDEXED(c.h.check_idx_arity(c.op, 2, idx); std::uint64_t e, mw; fp_format(c, idx, e, mw);
             ARITY(2, true) return m->make_fp_from_ubv(e, mw, x[0], x[1]);)},
    {"fp", "fp", V2, fp_literal, nullptr},
    {"to_fp", "to_fp", V2, nullptr, to_fp},
    {"NaN", "NaN", V2, nullptr, FP_SPECIAL(make_fp_nan)},
    {"+oo", "+oo", V2, nullptr, FP_SPECIAL(make_fp_plus_inf)},
    {"-oo", "-oo", V2, nullptr, FP_SPECIAL(make_fp_minus_inf)},
    {"+zero", "+zero", V2, nullptr, INDEXED(return fp_zero(c, idx, x, false);)},
    {"-zero", "-zero", V2, nullptr, INDEXED(return fp_zero(c, idx, x, true);)},
};

}  // namespace

// Fills the handler map for one language version. Rows for the other version are skipped, so their
// operator names are not registered from this table.
void SmtLibTermParser::init_symbol_handlers(bool smtlib1) {
    unsigned version = smtlib1 ? V1 : V2;
    for (const Row& r : rows) {
        if (!(r.versions & version)) continue;
        // The casts give both branches of the conditional a common type. The new object is handed
        // to add_handler as a raw pointer and is not deleted here.
        Handler* h = r.plain ? static_cast<Handler*>(new PlainHandler(r.op, r.plain))
                             : static_cast<Handler*>(new IndexedHandler(r.op, r.indexed));
        add_handler(r.name, h);
    }
    // Runs after registration so that each handler in the map receives the configuration. It is
    // copied as it stands now, and int_mod accepts a null one.
    for (auto& e : handlers) e.second->config = config;
}

}  // namespace tarn
