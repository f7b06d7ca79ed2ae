// Random terms built with and without simplification must evaluate to the same value under
// every assignment. The evaluator below knows the meaning of each operator independently of
// the simplifier (a division by zero is an arbitrary but fixed function of its numerator).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "fixture.h"

namespace tarn {
namespace {

using testing_rw::Simp;

// The literals 64 and 63 in bv_num and randomize, and the edge table, spell out the range of 6
// bits, so they have to change along with W.
constexpr std::uint64_t W = 6;  // width of the generated bit-vector terms (parts vary)

// The meaning of a term under one assignment. Bools, numbers and bit-vectors use n alone, with
// bit-vectors held as unsigned words; arrays use def and writes. An entry equal to def is never
// stored in writes, which gives each array one representation.
struct Value {
    QNumber n;                          // Bool as 0/1, or the number
    QNumber def;                        // array default
    std::map<QNumber, QNumber> writes;  // array entries differing from the default
    bool is_array = false;
};

// Comparing the fields decides array equality because of that single representation. Arrays with
// different defaults really do differ, since finitely many writes can't cover all integer indices.
bool operator==(const Value& a, const Value& b) {
    return a.is_array == b.is_array && a.n == b.n && a.def == b.def && a.writes == b.writes;
}

// Lets googletest print readable values when the final ASSERT_EQ fails.
std::ostream& operator<<(std::ostream& os, const Value& v) {
    if (!v.is_array) {
        return os << v.n;
    }
    os << "[default " << v.def;
    for (const auto& w : v.writes) {
        os << ", " << w.first << "->" << w.second;
    }
    return os << "]";
}

// Depends on the numerator alone, so the plain and the simplified term agree on it. Zero maps to 7
// and not to 0, so rewriting 0 / x to 0 without ruling out x = 0 would show up as a difference.
QNumber div_by_zero(const QNumber& numerator) { return numerator * numerator + 7; }

// The gen_ methods draw random terms of a given sort, with d limiting the depth; simplify rebuilds
// such a term, and eval computes its value from assignment. The generators call the manager's
// make_ methods, so the simplification flag at the time of the call decides whether the result is
// plain.
struct Property : Simp {
    // The fixed seed makes a run repeatable with one build. Another compiler may see other terms,
    // as the order in which function arguments are evaluated, and so the order of draws, is
    // unspecified.
    std::mt19937 rng{20240611};
    Type const* arrt = tm.get_array_type(i, i);
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({i}, i));
    Symbol const* g = tm.make_symbol("g", tm.get_function_type({r}, r));
    std::vector<Term_ const*> bools, ints, reals, arrays, bvs;
    Type const* bvt = tm.get_bv_type(W);
    // Values of the leaf variables by symbol. randomize fills it and has to run before eval, which
    // looks symbols up with at() and would throw on a missing one.
    std::unordered_map<Symbol const*, Value> assignment;

    Property() {
        for (const char* n : {"a", "b2"}) bools.push_back(var(n, b));
        for (const char* n : {"x", "y", "z"}) ints.push_back(var(n, i));
        for (const char* n : {"p", "q"}) reals.push_back(var(n, r));
        for (const char* n : {"A", "B"}) arrays.push_back(var(n, arrt));
        for (const char* n : {"u", "v"}) bvs.push_back(var(n, bvt));
    }

    Term_ const* bv_num() {
        // Half the draws come from the edges of 6-bit arithmetic: 31 is the largest signed value,
        // 32 reads as -32 and 63 as -1, where overflow and sign rules matter.
        static const long edge[] = {0, 1, 2, 31, 32, 33, 62, 63};
        return tm.make_bv_number(pick(2) ? edge[pick(8)] : pick(64), W);
    }
    // The second operand is ignored for BV_NOT and BV_NEG and has to be given for the other tags,
    // which go through a pointer to the manager's two-argument maker.
    Term_ const* bv_op(SymbolTag::tag tag, Term_ const* a, Term_ const* c = nullptr) {
        if (tag == SymbolTag::BV_NOT) return tm.make_bv_not(a);
        if (tag == SymbolTag::BV_NEG) return tm.make_bv_neg(a);
        return (tm.*testing_rw::bv_binary_maker(tag))(a, c);
    }
    // A W-bit operand: often a numeral, so that folds meet folds.
    Term_ const* bv_arg(int d) { return pick(3) ? gen_bv(d - 1) : bv_num(); }
    // Bits of a W-bit operand: a random range, or one of the given width.
    Term_ const* bv_part(int d, std::uint64_t width = 0) {
        // A width of 0 asks for a random one from 1 to W. With m = 4, low is drawn from 0 to 2, so
        // the top bit low + 3 stays within bit 5. d has to be at least 1, because bv_arg recurses
        // with d - 1.
        std::uint64_t m = width ? width : 1 + pick(W);
        std::uint64_t low = pick(int(W - m + 1));
        return tm.make_bv_extract(low + m - 1, low, bv_arg(d));
    }
    std::uint64_t width(Term_ const* t) {
        // Starting at 0 gives eval_bv its mark for a term that isn't a bit-vector.
        std::uint64_t w = 0;
        tm.is_bv_type(type_of(t), &w);
        return w;
    }
    // t (narrower than W) extended to W bits.
    Term_ const* widen(Term_ const* t) {
        // k is 0 when bv_part happened to take all W bits, so extension by nothing gets exercised
        // as well.
        std::uint64_t k = W - width(t);
        return pick(2) ? tm.make_bv_sign_extend(k, t) : tm.make_bv_zero_extend(k, t);
    }
    // Each branch returns exactly W bits, which lets the results be combined freely as operands.
    // Recursion ends at d == 0 and, with a chance of one in four, earlier.
    Term_ const* gen_bv(int d) {
        using T = SymbolTag;
        if (d == 0 || pick(4) == 0) {
            return pick(2) ? any(bvs) : bv_num();
        }
        int k = pick(26);
        if (k == 0) return bv_op(T::BV_NOT, gen_bv(d - 1));
        if (k == 1) return bv_op(T::BV_NEG, gen_bv(d - 1));
        if (k == 2) return tm.make_term_ite(gen_bool(d - 1), gen_bv(d - 1), gen_bv(d - 1));
        // Values 3 to 17 of k index the 15 table entries. BV_ADD and BV_MUL are listed twice to be
        // drawn twice as often.
        if (k < 18) {
            static const SymbolTag::tag ops[] = {T::BV_AND,  T::BV_OR,   T::BV_XOR,  T::BV_ADD,
                                                 T::BV_SUB,  T::BV_MUL,  T::BV_UDIV, T::BV_SDIV,
                                                 T::BV_UREM, T::BV_SREM, T::BV_LSHL, T::BV_LSHR,
                                                 T::BV_ASHR, T::BV_ADD,  T::BV_MUL};
            return bv_op(ops[k - 3], bv_arg(d), bv_arg(d));
        }
        switch (k) {
            case 18:
                // Amounts run from 0 to 18, covering no rotation, full turns and amounts beyond
                // the width.
                return tm.make_bv_rotate_left(pick(3 * W + 1), bv_arg(d));
            case 19:
                return tm.make_bv_rotate_right(pick(3 * W + 1), bv_arg(d));
            case 20:
                return widen(bv_part(d));
            case 21: {
                // Extended, then W bits taken from anywhere in the result.
                std::uint64_t ext = 1 + pick(4);
                Term_ const* t = bv_arg(d);
                t = pick(2) ? tm.make_bv_sign_extend(ext, t) : tm.make_bv_zero_extend(ext, t);
                // The operand now has W + ext bits, so low may go up to ext. With ext = 2 and low
                // = 1, bits 6 to 1 are taken: five original bits and one extension bit.
                std::uint64_t low = pick(int(ext + 1));
                return tm.make_bv_extract(low + W - 1, low, t);
            }
            case 22: {
                // high stays between 1 and W - 1 so that neither half of the concatenation is
                // empty.
                std::uint64_t high = 1 + pick(W - 1);
                return tm.make_bv_concat(bv_part(d, high), bv_part(d, W - high));
            }
            case 23: {
                // Through the integers and back, at the same, a wider or a narrower width.
                Term_ const* t = pick(2) ? bv_arg(d) : bv_part(d);
                Term_ const* n = pick(2) ? tm.make_int_from_sbv(t) : tm.make_int_from_ubv(t);
                std::uint64_t back = pick(2) ? W : 1 + pick(W);
                t = tm.make_int_to_bv(back, n);
                return back == W ? t : widen(t);
            }
            case 24:
                return tm.make_int_to_bv(W, gen_int(d - 1));
            default:
                // The comparison yields a single bit, which needs W - 1 more to fit the common
                // width.
                return tm.make_bv_zero_extend(W - 1, tm.make_bv_comp(bv_arg(d), bv_arg(d)));
        }
    }

    // Uniform over 0 to n - 1. n has to be at least 1, since the distribution requires its lower
    // bound not to exceed the upper one.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    Term_ const* any(const std::vector<Term_ const*>& v) { return v[pick(int(v.size()))]; }
    Term_ const* small_int() { return num(pick(7) - 3); }

    Term_ const* gen_int(int d) {
        if (d == 0 || pick(4) == 0) {
            return pick(3) ? any(ints) : small_int();
        }
        switch (pick(9)) {
            case 0:
            case 1:
                return tm.make_plus(gen_int(d - 1), gen_int(d - 1));
            case 2:
                // Products of two non-constant terms are allowed, so nonlinear arithmetic is
                // covered too.
                return tm.make_times(pick(2) ? small_int() : gen_int(d - 1), gen_int(d - 1));
            case 3:
                return tm.make_term_ite(gen_bool(d - 1), gen_int(d - 1), gen_int(d - 1));
            case 4:
                return tm.make_floor(gen_real(d - 1));
            case 5:
                return app(f, {gen_int(d - 1)});
            case 6:
                return tm.make_array_read(gen_arr(d - 1), gen_int(d - 1));
            case 7:
                return pick(2) ? tm.make_int_from_sbv(gen_bv(d - 1))
                               : tm.make_int_from_ubv(gen_bv(d - 1));
            default:
                return tm.make_times(gen_int(d - 1), small_int());
        }
    }

    // Int terms are mixed in where a Real is expected, both as leaves and through the last case.
    // That case passes d on unchanged, yet recursion still ends because gen_int lowers d in its
    // own calls.
    Term_ const* gen_real(int d) {
        if (d == 0 || pick(4) == 0) {
            switch (pick(3)) {
                case 0:
                    return any(reals);
                case 1:
                    return num(pick(7) - 3, pick(3) + 1);
                default:
                    return any(ints);
            }
        }
        switch (pick(8)) {
            case 0:
                return tm.make_plus(gen_real(d - 1), gen_real(d - 1));
            case 1:
                return tm.make_times(gen_real(d - 1), gen_real(d - 1));
            case 2:
                // The divisor is a numeral from -2 to 2, over 1 or 2, so division by a literal
                // zero occurs.
                return tm.make_divide(gen_real(d - 1), num(pick(5) - 2, pick(2) + 1));
            case 3:
                return tm.make_divide(gen_real(d - 1), gen_real(d - 1));
            case 4:
                // Exponents are literals from -2 to 4. A negative one over a base that evaluates
                // to zero reaches the division by zero branch in eval.
                return tm.make_pow(gen_real(d - 1), num(pick(7) - 2));
            case 5:
                return tm.make_term_ite(gen_bool(d - 1), gen_real(d - 1), gen_real(d - 1));
            case 6:
                return app(g, {gen_real(d - 1)});
            default:
                return gen_int(d);
        }
    }

    Term_ const* gen_arr(int d) {
        if (d == 0 || pick(3) == 0) {
            return pick(2) ? any(arrays) : tm.make_array_const(arrt, small_int());
        }
        // Small indices collide often, so writes overwrite one another and reads hit written
        // entries.
        Term_ const* idx = pick(2) ? small_int() : gen_int(d - 1);
        Term_ const* val = pick(2) ? small_int() : gen_int(d - 1);
        return tm.make_array_write(gen_arr(d - 1), idx, val);
    }

    Term_ const* gen_bool(int d) {
        if (d == 0 || pick(5) == 0) {
            switch (pick(4)) {
                case 0:
                    return tm.make_true();
                case 1:
                    return tm.make_false();
                default:
                    return any(bools);
            }
        }
        switch (pick(15)) {
            case 0:
                return tm.make_not(gen_bool(d - 1));
            case 1:
                return tm.make_and(gen_bool(d - 1), gen_bool(d - 1));
            case 2:
                return tm.make_or(gen_bool(d - 1), gen_bool(d - 1));
            case 3:
                return tm.make_iff(gen_bool(d - 1), gen_bool(d - 1));
            case 4:
                return tm.make_leq(gen_int(d - 1), gen_int(d - 1));
            case 5:
                return tm.make_leq(gen_real(d - 1), gen_real(d - 1));
            case 6:
                return tm.make_equal(gen_int(d - 1), gen_int(d - 1));
            case 7:
                return tm.make_equal(gen_real(d - 1), gen_real(d - 1));
            case 8:
                // Adding 1 keeps the modulus between 1 and 4. Modulus 0 would make eval divide by
                // zero, and modulus 1 gives a congruence that holds for all integers.
                return tm.make_int_modular_congruence(QNumber(pick(4) + 1), gen_int(d - 1),
                                                      gen_int(d - 1));
            case 9:
                return tm.make_equal(gen_arr(d - 1), gen_arr(d - 1));
            case 12:
                return tm.make_equal(gen_bv(d - 1), gen_bv(d - 1));
            case 13:
            case 14:
                // Relies on four binary comparisons standing next to each other in the tag enum,
                // starting at BV_ULT; reordering the enum would draw other operators here.
                return bv_op(SymbolTag::tag(SymbolTag::BV_ULT + pick(4)), gen_bv(d - 1),
                             gen_bv(d - 1));
            case 10: {
                // c is generated once and used twice, giving a contradiction that independent
                // draws would rarely produce.
                Term_ const* c = gen_bool(d - 1);
                return tm.make_and(c, tm.make_not(c));
            }
            default:
                return tm.make_leq(gen_real(d - 1), gen_int(d - 1));
        }
    }

    // Rebuilds t bottom-up through make_term with simplification on.
    Term_ const* simplify(Term_ const* t, std::unordered_map<Term_ const*, Term_ const*>& memo) {
        // The memo avoids rebuilding shared subterms. Its entries don't depend on an assignment,
        // so the test can keep one map for all rounds.
        auto it = memo.find(t);
        if (it != memo.end()) {
            return it->second;
        }
        Term_ const* res = t;
        if (t->get_arity() > 0) {
            std::vector<Term_ const*> args;
            for (Term_ const* c : *t) {
                args.push_back(simplify(c, memo));
            }
            // The children are already simplified here, so rules see arguments in the form they
            // meet in normal use. The caller has to have switched simplification on.
            res = tm.make_term(t->get_symbol(), args);
        }
        memo[t] = res;
        return res;
    }

    // Evaluates the children first, then applies the operator. The memo is valid for one
    // assignment only, so a new map is needed after each randomize.
    Value eval(Term_ const* t, std::unordered_map<Term_ const*, Value>& memo) {
        auto it = memo.find(t);
        if (it != memo.end()) {
            return it->second;
        }
        Value v;
        Symbol const* s = t->get_symbol();
        std::vector<Value> a;
        for (Term_ const* c : *t) {
            a.push_back(eval(c, memo));
        }
        SymbolTag::tag tag = tm.get_tag(s);
        QNumber n;
        if (t->get_arity() == 0) {
            // The Boolean constants have no entry in assignment, so they are sorted out before the
            // lookup below.
            if (t == tm.make_true() || t == tm.make_false()) {
                v.n = t == tm.make_true() ? 1 : 0;
            } else if (tm.is_number(s, &n)) {
                v.n = n;
            } else {
                v = assignment.at(s);
            }
        } else if (s == f) {
            // A fixed meaning for f: (3n^2 + 1) mod 17, so f(2) is 13 and f(3) is 28 mod 17 = 11.
            // Any function would do, as long as equal arguments give equal results.
            QNumber q, rem;
            (a[0].n * a[0].n * 3 + 1).divmod(QNumber(17), q, rem);
            v.n = rem;
        } else if (s == g) {
            // The added third makes the value fractional for integer arguments, as in g(2) = 13/3.
            v.n = a[0].n * a[0].n + QNumber(1, 3);
        } else if (tm.is_int_modular_congruence(s, &n)) {
            QNumber q, rem;
            (a[0].n - a[1].n).divmod(n, q, rem);
            // Testing only for a zero remainder keeps the result independent of the sign that a
            // remainder of a negative difference has.
            v.n = rem.is_zero() ? 1 : 0;
        } else {
            switch (tag) {
                case SymbolTag::NOT:
                    v.n = 1 - a[0].n;
                    break;
                case SymbolTag::AND:
                    // Works as conjunction because Bools are 0 or 1. Here and in the cases for OR,
                    // PLUS and TIMES only two arguments are read, so these operators have to stay
                    // binary.
                    v.n = a[0].n * a[1].n;
                    break;
                case SymbolTag::OR:
                    v.n = (a[0].n + a[1].n).is_zero() ? 0 : 1;
                    break;
                case SymbolTag::IFF:
                    v.n = a[0].n == a[1].n ? 1 : 0;
                    break;
                case SymbolTag::ITE:
                    // Copies the whole Value, since the branches may be arrays. Both branches were
                    // evaluated already, which does no harm because division by zero has a value
                    // too.
                    v = a[0].n == 1 ? a[1] : a[2];
                    break;
                case SymbolTag::PLUS:
                    v.n = a[0].n + a[1].n;
                    break;
                case SymbolTag::TIMES:
                    v.n = a[0].n * a[1].n;
                    break;
                case SymbolTag::DIVIDE:
                    v.n = a[1].n.is_zero() ? div_by_zero(a[0].n) : a[0].n / a[1].n;
                    break;
                case SymbolTag::FLOOR:
                    v.n = a[0].n.floor();
                    break;
                case SymbolTag::POW: {
                    long e = a[1].n.get_long();
                    QNumber p(1);
                    for (long k = 0; k < (e < 0 ? -e : e); ++k) p *= a[0].n;
                    // Zero to a negative power counts as 1 / 0 and gives div_by_zero(1) = 8, the
                    // same value DIVIDE gives for it. So a rewrite between the two forms keeps its
                    // value.
                    v.n = e >= 0 ? p : (p.is_zero() ? div_by_zero(QNumber(1)) : p.inv());
                    break;
                }
                case SymbolTag::LEQ:
                    v.n = a[0].n <= a[1].n ? 1 : 0;
                    break;
                case SymbolTag::EQ:
                    // Compares whole Values, so one case serves numbers, bit-vectors and arrays.
                    v.n = a[0] == a[1] ? 1 : 0;
                    break;
                default:
                    // Its place in the middle of the switch has no effect on matching. An operator
                    // without a meaning fails the test instead of quietly counting as 0.
                    if (!eval_bv(t, tag, a, v.n)) {
                        ADD_FAILURE() << "no meaning for " << s->get_name();
                    }
                    break;
                case SymbolTag::ARRAY_CONST:
                    v.is_array = true;
                    v.def = a[0].n;
                    break;
                case SymbolTag::ARRAY_WRITE:
                    v = a[0];
                    // Writing the default removes the entry, which keeps the representation
                    // unique: storing 0 at index 2 of [default 0, 2->5] gives [default 0], equal
                    // to the constant array.
                    if (a[2].n == v.def) {
                        v.writes.erase(a[1].n);
                    } else {
                        v.writes[a[1].n] = a[2].n;
                    }
                    break;
                case SymbolTag::ARRAY_READ: {
                    auto w = a[0].writes.find(a[1].n);
                    v.n = w == a[0].writes.end() ? a[0].def : w->second;
                    break;
                }
            }
        }
        memo[t] = v;
        return v;
    }

    // The bit-vector operators and conversions on words of up to 62 bits, with the usual
    // meaning of division by zero; false for any other operator.
    bool eval_bv(Term_ const* t, SymbolTag::tag tag, const std::vector<Value>& a, QNumber& out) {
        using T = SymbolTag;
        Symbol const* s = t->get_symbol();
        // Widths of the first argument (when it is a bit-vector) and of the result.
        std::uint64_t w = width(t->get_child(0));
        std::uint64_t rw = width(t);
        // Has to come before the check on w, because the argument is an Int and has no width. The
        // remainder has to lie in 0 to 2^rw - 1, so that -1 becomes 63 at 6 bits.
        if (tag == T::INT_TO_BV) {
            QNumber q;
            a[0].n.divmod(QNumber(1L << rw), q, out);
            return true;
        }
        if (w == 0) {
            return false;
        }
        auto mask = [](std::uint64_t n) { return (1L << n) - 1; };
        // Keeps the low w bits, going through unsigned so that negative results wrap in two's
        // complement: at 6 bits, -1 becomes 63.
        auto wrap = [&](long v) { return long(std::uint64_t(v) & std::uint64_t(mask(w))); };
        long x = a[0].n.get_long();
        long y = a.size() > 1 ? a[1].n.get_long() : 0;
        // Signed readings of the operands. At 6 bits half is 32, so 33 reads as 33 - 64 = -31
        // while 31 stays 31.
        long half = 1L << (w - 1);
        long sx = x >= half ? x - 2 * half : x;
        long sy = y >= half ? y - 2 * half : y;
        long r;
        std::uint64_t high, low, amount;
        switch (tag) {
            case T::BV_ULT:
                r = x < y;
                break;
            case T::BV_ULE:
                r = x <= y;
                break;
            case T::BV_SLT:
                r = sx < sy;
                break;
            case T::BV_SLE:
                r = sx <= sy;
                break;
            case T::BV_COMP:
                r = x == y;
                break;
            case T::BV_NOT:
                r = wrap(~x);
                break;
            case T::BV_NEG:
                r = wrap(-x);
                break;
            case T::BV_AND:
                r = x & y;
                break;
            case T::BV_OR:
                r = x | y;
                break;
            case T::BV_XOR:
                r = x ^ y;
                break;
            case T::BV_ADD:
                r = wrap(x + y);
                break;
            case T::BV_SUB:
                r = wrap(x - y);
                break;
            case T::BV_MUL:
                r = wrap(x * y);
                break;
            case T::BV_UDIV:
                r = y == 0 ? mask(w) : x / y;
                break;
            case T::BV_UREM:
                r = y == 0 ? x : x % y;
                break;
            case T::BV_SDIV:
                // Dividing by zero gives 1 for a negative dividend and all ones otherwise. C++
                // division truncates toward zero as the operator needs, and wrap handles the
                // overflow: -32 / -1 = 32 is the word for -32 again.
                r = y == 0 ? (sx < 0 ? 1 : mask(w)) : wrap(sx / sy);
                break;
            case T::BV_SREM:
                // The remainder takes the sign of the dividend: -7 rem 2 is -1, stored as 63.
                r = y == 0 ? x : wrap(sx % sy);
                break;
            case T::BV_LSHL:
                // Shifting by the width or more has to give 0; the test also keeps large amounts
                // away from the C++ shift, where they would be undefined.
                r = y >= long(w) ? 0 : wrap(x << y);
                break;
            case T::BV_LSHR:
                r = y >= long(w) ? 0 : x >> y;
                break;
            case T::BV_ASHR:
                // Capping the amount at w - 1 leaves only copies of the sign bit: -32 shifted by 5
                // or more is -1, stored as 63.
                r = wrap(sx >> (y >= long(w) ? w - 1 : y));
                break;
            case T::BV_CONCAT:
                r = (x << width(t->get_child(1))) | y;
                break;
            case T::BV_EXTRACT:
                EXPECT_TRUE(tm.is_bv_extract(s, &high, &low));
                // For x = 44 (binary 101100), high = 4 and low = 2, the shift gives 11 and the
                // 3-bit mask leaves 3.
                r = (x >> low) & mask(high - low + 1);
                break;
            case T::BV_ZEXT:
                r = x;
                break;
            case T::BV_SEXT:
                // Masks with the result width, not the argument's: 33 at 6 bits is -31, which
                // becomes 225 at 8 bits.
                r = sx & mask(rw);
                break;
            case T::BV_ROL:
            case T::BV_ROR:
                EXPECT_TRUE(tm.is_bv_rotate_left(s, &amount) || tm.is_bv_rotate_right(s, &amount));
                r = x;
                // Rotating one bit at a time needs no reduction of amounts beyond the width. At 6
                // bits, one left step turns 33 (100001) into 2 | 1 = 3.
                for (std::uint64_t k = 0; k < amount; ++k) {
                    r = tag == T::BV_ROL ? wrap(r << 1) | (r >> (w - 1))
                                         : (r >> 1) | ((r & 1) << (w - 1));
                }
                break;
            case T::INT_FROM_SBV:
                r = sx;
                break;
            case T::INT_FROM_UBV:
                r = x;
                break;
            default:
                return false;
        }
        out = QNumber(r);
        return true;
    }

    void randomize() {
        for (Term_ const* t : bools) assignment[t->get_symbol()].n = pick(2);
        for (Term_ const* t : ints) assignment[t->get_symbol()].n = pick(9) - 4;
        // Half the draws are uniform and the other half are all zeros or all ones, which uniform
        // draws would rarely hit.
        for (Term_ const* t : bvs)
            assignment[t->get_symbol()].n = pick(2) ? pick(64) : 63 * pick(2);
        for (Term_ const* t : reals) {
            assignment[t->get_symbol()].n = QNumber(pick(9) - 4, pick(3) + 1);
        }
        for (Term_ const* t : arrays) {
            Value& v = assignment[t->get_symbol()];
            // Clears the writes of the previous assignment, which would otherwise linger and might
            // equal the new default.
            v = Value();
            v.is_array = true;
            v.def = pick(3) - 1;
            for (int k = pick(3); k > 0; --k) {
                QNumber val(pick(3) - 1);
                // Values equal to the default are skipped to keep writes free of them. The indices
                // -3 to 3 match those of small_int, so reads often hit.
                if (val != v.def) v.writes[QNumber(pick(7) - 3)] = val;
            }
        }
    }
};

TEST_F(Property, SimplifiedTermsKeepTheirValue) {
    std::unordered_map<Term_ const*, Term_ const*> smemo;
    int changed = 0;
    for (int round = 0; round < 4000; ++round) {
        // The term has to be generated with the flag off, or the make_ calls would already
        // simplify it and there would be nothing to compare.
        tm.set_term_simplification(false);
        Term_ const* plain_t = gen_bool(1 + pick(4));
        tm.set_term_simplification(true);
        Term_ const* simp_t = simplify(plain_t, smemo);
        // Comparing pointers is enough, since terms are shared and an unchanged rebuild returns
        // the same one.
        changed += simp_t != plain_t;
        for (int k = 0; k < 6; ++k) {
            randomize();
            // Fresh memos for each assignment; values left from the previous one would be wrong.
            std::unordered_map<Term_ const*, Value> m1, m2;
            Value v1 = eval(plain_t, m1);
            Value v2 = eval(simp_t, m2);
            ASSERT_EQ(v1, v2) << plain_t->to_str() << "\n  simplified to " << simp_t->to_str();
        }
    }
    EXPECT_GT(changed, 1000);  // the generator exercises the simplifier
}

}  // namespace
}  // namespace tarn
