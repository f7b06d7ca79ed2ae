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

using testing_rw::ArraySyms;
using testing_rw::op_symbol;
using testing_rw::Simp;

constexpr std::uint64_t W = 6;  // width of the bit-vector terms
constexpr std::uint64_t MASK = (1u << W) - 1;

struct Value {
    QNumber n;                          // Bool as 0/1, or the number
    QNumber def;                        // array default
    std::map<QNumber, QNumber> writes;  // array entries differing from the default
    bool is_array = false;
};

bool operator==(const Value& a, const Value& b) {
    return a.is_array == b.is_array && a.n == b.n && a.def == b.def && a.writes == b.writes;
}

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

QNumber div_by_zero(const QNumber& numerator) { return numerator * numerator + 7; }

struct Property : Simp {
    std::mt19937 rng{20240611};
    ArraySyms arr{tm, i, i};
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({i}, i));
    Symbol const* g = tm.make_symbol("g", tm.get_function_type({r}, r));
    std::vector<Term_ const*> bools, ints, reals, arrays, bvs;
    Type const* bvt = tm.get_bv_type(W);
    std::unordered_map<Symbol const*, Value> assignment;

    Property() {
        for (const char* n : {"a", "b2"}) bools.push_back(var(n, b));
        for (const char* n : {"x", "y", "z"}) ints.push_back(var(n, i));
        for (const char* n : {"p", "q"}) reals.push_back(var(n, r));
        for (const char* n : {"A", "B"}) arrays.push_back(var(n, tm.get_array_type(i, i)));
        for (const char* n : {"u", "v"}) bvs.push_back(var(n, bvt));
    }

    Term_ const* bv_num() {
        static const long edge[] = {0, 1, 2, 31, 32, 33, 62, 63};
        return tm.make_bv_number(pick(2) ? edge[pick(8)] : pick(64), W);
    }
    Term_ const* bv_op(SymbolTag::tag tag, Term_ const* a, Term_ const* c = nullptr) {
        Type const* res = tag >= SymbolTag::BV_ULT && tag <= SymbolTag::BV_SLE ? b : bvt;
        if (c) return app(op_symbol(tm, tag, {bvt, bvt}, res), {a, c});
        return app(op_symbol(tm, tag, {bvt}, res), {a});
    }
    Term_ const* gen_bv(int d) {
        if (d == 0 || pick(4) == 0) {
            return pick(2) ? any(bvs) : bv_num();
        }
        int k = pick(18);
        if (k == 0) return bv_op(SymbolTag::BV_NOT, gen_bv(d - 1));
        if (k == 1) return bv_op(SymbolTag::BV_NEG, gen_bv(d - 1));
        if (k == 2) return tm.make_term_ite(gen_bool(d - 1), gen_bv(d - 1), gen_bv(d - 1));
        static const SymbolTag::tag ops[] = {
            SymbolTag::BV_AND,  SymbolTag::BV_OR,   SymbolTag::BV_XOR,  SymbolTag::BV_ADD,
            SymbolTag::BV_SUB,  SymbolTag::BV_MUL,  SymbolTag::BV_UDIV, SymbolTag::BV_SDIV,
            SymbolTag::BV_UREM, SymbolTag::BV_SREM, SymbolTag::BV_LSHL, SymbolTag::BV_LSHR,
            SymbolTag::BV_ASHR, SymbolTag::BV_ADD,  SymbolTag::BV_MUL};
        // Operands are often numerals, so that folds meet folds.
        Term_ const* a = pick(3) ? gen_bv(d - 1) : bv_num();
        Term_ const* c = pick(3) ? gen_bv(d - 1) : bv_num();
        return bv_op(ops[k - 3], a, c);
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    Term_ const* any(const std::vector<Term_ const*>& v) { return v[pick(int(v.size()))]; }
    Term_ const* small_int() { return num(pick(7) - 3); }

    Term_ const* gen_int(int d) {
        if (d == 0 || pick(4) == 0) {
            return pick(3) ? any(ints) : small_int();
        }
        switch (pick(8)) {
            case 0:
            case 1:
                return tm.make_plus(gen_int(d - 1), gen_int(d - 1));
            case 2:
                return tm.make_times(pick(2) ? small_int() : gen_int(d - 1), gen_int(d - 1));
            case 3:
                return tm.make_term_ite(gen_bool(d - 1), gen_int(d - 1), gen_int(d - 1));
            case 4:
                return tm.make_floor(gen_real(d - 1));
            case 5:
                return app(f, {gen_int(d - 1)});
            case 6:
                return app(arr.read, {gen_arr(d - 1), gen_int(d - 1)});
            default:
                return tm.make_times(gen_int(d - 1), small_int());
        }
    }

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
                return tm.make_divide(gen_real(d - 1), num(pick(5) - 2, pick(2) + 1));
            case 3:
                return tm.make_divide(gen_real(d - 1), gen_real(d - 1));
            case 4:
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
            return pick(2) ? any(arrays) : app(arr.konst, {small_int()});
        }
        Term_ const* idx = pick(2) ? small_int() : gen_int(d - 1);
        Term_ const* val = pick(2) ? small_int() : gen_int(d - 1);
        return app(arr.write, {gen_arr(d - 1), idx, val});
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
                return tm.make_int_modular_congruence(QNumber(pick(4) + 1), gen_int(d - 1),
                                                      gen_int(d - 1));
            case 9:
                return tm.make_equal(gen_arr(d - 1), gen_arr(d - 1));
            case 12:
                return tm.make_equal(gen_bv(d - 1), gen_bv(d - 1));
            case 13:
            case 14:
                return bv_op(SymbolTag::tag(SymbolTag::BV_ULT + pick(4)), gen_bv(d - 1),
                             gen_bv(d - 1));
            case 10: {
                Term_ const* c = gen_bool(d - 1);
                return tm.make_and(c, tm.make_not(c));
            }
            default:
                return tm.make_leq(gen_real(d - 1), gen_int(d - 1));
        }
    }

    // Rebuilds t bottom-up through make_term with simplification on.
    Term_ const* simplify(Term_ const* t, std::unordered_map<Term_ const*, Term_ const*>& memo) {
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
            res = tm.make_term(t->get_symbol(), args);
        }
        memo[t] = res;
        return res;
    }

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
            if (t == tm.make_true() || t == tm.make_false()) {
                v.n = t == tm.make_true() ? 1 : 0;
            } else if (tm.is_number(s, &n)) {
                v.n = n;
            } else {
                v = assignment.at(s);
            }
        } else if (s == f) {
            QNumber q, rem;
            (a[0].n * a[0].n * 3 + 1).divmod(QNumber(17), q, rem);
            v.n = rem;
        } else if (s == g) {
            v.n = a[0].n * a[0].n + QNumber(1, 3);
        } else if (tm.is_int_modular_congruence(s, &n)) {
            QNumber q, rem;
            (a[0].n - a[1].n).divmod(n, q, rem);
            v.n = rem.is_zero() ? 1 : 0;
        } else {
            switch (tag) {
                case SymbolTag::NOT:
                    v.n = 1 - a[0].n;
                    break;
                case SymbolTag::AND:
                    v.n = a[0].n * a[1].n;
                    break;
                case SymbolTag::OR:
                    v.n = (a[0].n + a[1].n).is_zero() ? 0 : 1;
                    break;
                case SymbolTag::IFF:
                    v.n = a[0].n == a[1].n ? 1 : 0;
                    break;
                case SymbolTag::ITE:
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
                    v.n = e >= 0 ? p : (p.is_zero() ? div_by_zero(QNumber(1)) : p.inv());
                    break;
                }
                case SymbolTag::LEQ:
                    v.n = a[0].n <= a[1].n ? 1 : 0;
                    break;
                case SymbolTag::EQ:
                    v.n = a[0] == a[1] ? 1 : 0;
                    break;
                case SymbolTag::BV_ULT:
                case SymbolTag::BV_ULE:
                case SymbolTag::BV_SLT:
                case SymbolTag::BV_SLE:
                case SymbolTag::BV_NOT:
                case SymbolTag::BV_NEG:
                case SymbolTag::BV_AND:
                case SymbolTag::BV_OR:
                case SymbolTag::BV_XOR:
                case SymbolTag::BV_ADD:
                case SymbolTag::BV_SUB:
                case SymbolTag::BV_MUL:
                case SymbolTag::BV_UDIV:
                case SymbolTag::BV_SDIV:
                case SymbolTag::BV_UREM:
                case SymbolTag::BV_SREM:
                case SymbolTag::BV_LSHL:
                case SymbolTag::BV_LSHR:
                case SymbolTag::BV_ASHR:
                    v.n = QNumber(
                        eval_bv(tag, a[0].n.get_long(), a.size() > 1 ? a[1].n.get_long() : 0));
                    break;
                case SymbolTag::ARRAY_CONST:
                    v.is_array = true;
                    v.def = a[0].n;
                    break;
                case SymbolTag::ARRAY_WRITE:
                    v = a[0];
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
                default:
                    ADD_FAILURE() << "no meaning for " << s->get_name();
            }
        }
        memo[t] = v;
        return v;
    }

    // The bit-vector operators on W-bit words, with the usual meaning of division by zero.
    static long eval_bv(SymbolTag::tag tag, long x, long y) {
        auto sgn = [](long v) { return v >= (1L << (W - 1)) ? v - (1L << W) : v; };
        auto wrap = [](long v) { return static_cast<long>(static_cast<std::uint64_t>(v) & MASK); };
        long sx = sgn(x), sy = sgn(y);
        switch (tag) {
            case SymbolTag::BV_ULT:
                return x < y;
            case SymbolTag::BV_ULE:
                return x <= y;
            case SymbolTag::BV_SLT:
                return sx < sy;
            case SymbolTag::BV_SLE:
                return sx <= sy;
            case SymbolTag::BV_NOT:
                return wrap(~x);
            case SymbolTag::BV_NEG:
                return wrap(-x);
            case SymbolTag::BV_AND:
                return x & y;
            case SymbolTag::BV_OR:
                return x | y;
            case SymbolTag::BV_XOR:
                return x ^ y;
            case SymbolTag::BV_ADD:
                return wrap(x + y);
            case SymbolTag::BV_SUB:
                return wrap(x - y);
            case SymbolTag::BV_MUL:
                return wrap(x * y);
            case SymbolTag::BV_UDIV:
                return y == 0 ? long(MASK) : x / y;
            case SymbolTag::BV_UREM:
                return y == 0 ? x : x % y;
            case SymbolTag::BV_SDIV:
                return y == 0 ? (sx < 0 ? 1 : long(MASK)) : wrap(sx / sy);
            case SymbolTag::BV_SREM:
                return y == 0 ? x : wrap(sx % sy);
            case SymbolTag::BV_LSHL:
                return y >= long(W) ? 0 : wrap(x << y);
            case SymbolTag::BV_LSHR:
                return y >= long(W) ? 0 : x >> y;
            case SymbolTag::BV_ASHR:
                return wrap(sx >> (y >= long(W) ? W - 1 : y));
            default:
                return -1;
        }
    }

    void randomize() {
        for (Term_ const* t : bools) assignment[t->get_symbol()].n = pick(2);
        for (Term_ const* t : ints) assignment[t->get_symbol()].n = pick(9) - 4;
        for (Term_ const* t : bvs)
            assignment[t->get_symbol()].n = pick(2) ? pick(64) : 63 * pick(2);
        for (Term_ const* t : reals) {
            assignment[t->get_symbol()].n = QNumber(pick(9) - 4, pick(3) + 1);
        }
        for (Term_ const* t : arrays) {
            Value& v = assignment[t->get_symbol()];
            v = Value();
            v.is_array = true;
            v.def = pick(3) - 1;
            for (int k = pick(3); k > 0; --k) {
                QNumber val(pick(3) - 1);
                if (val != v.def) v.writes[QNumber(pick(7) - 3)] = val;
            }
        }
    }
};

TEST_F(Property, SimplifiedTermsKeepTheirValue) {
    std::unordered_map<Term_ const*, Term_ const*> smemo;
    int changed = 0;
    for (int round = 0; round < 4000; ++round) {
        tm.set_term_simplification(false);
        Term_ const* plain_t = gen_bool(1 + pick(4));
        tm.set_term_simplification(true);
        Term_ const* simp_t = simplify(plain_t, smemo);
        changed += simp_t != plain_t;
        for (int k = 0; k < 6; ++k) {
            randomize();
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
