// Boolean connectives, term if-then-else, non-arithmetic equality, the value test and the
// comparison of two array values.
#include <cstdint>

#include "rewriting/simplhelpers.h"
#include "rewriting/termsimplifications.h"

namespace tarn {
namespace termsimpl {

using detail::has_tag;
using detail::is_numeral;
using detail::order_by_id;
using detail::type_of;

namespace {

// x is not(y) or y is not(x).
bool complementary(TermManager* mgr, Term_ const* x, Term_ const* y) {
    Symbol const* n = mgr->get_not_symbol();
    if (x->get_symbol() == y->get_symbol()) {
        return false;
    }
    return (x->get_symbol() == n && x->get_child(0) == y) ||
           (y->get_symbol() == n && y->get_child(0) == x);
}

}  // namespace

Term_ const* NotSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* x = args[0];
    if (x == mgr->make_true()) {
        return mgr->make_false();
    }
    if (x == mgr->make_false()) {
        return mgr->make_true();
    }
    if (x->get_symbol() == mgr->get_not_symbol()) {
        return x->get_child(0);
    }
    return mgr->do_make_term(s, args);
}

Term_ const* AndSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* x = args[0];
    Term_ const* y = args[1];
    Term_ const* t = mgr->make_true();
    Term_ const* f = mgr->make_false();
    if (x == y || y == t) {
        return x;
    }
    if (x == t) {
        return y;
    }
    if (x == f || y == f) {
        return f;
    }
    if (complementary(mgr, x, y)) {
        return f;
    }
    order_by_id(args);
    return mgr->do_make_term(s, args);
}

Term_ const* OrSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* x = args[0];
    Term_ const* y = args[1];
    Term_ const* t = mgr->make_true();
    Term_ const* f = mgr->make_false();
    if (x == y || y == f) {
        return x;
    }
    if (x == f) {
        return y;
    }
    if (x == t || y == t) {
        return t;
    }
    if (complementary(mgr, x, y)) {
        return t;
    }
    order_by_id(args);
    return mgr->do_make_term(s, args);
}

Term_ const* IffSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* x = args[0];
    Term_ const* y = args[1];
    Term_ const* t = mgr->make_true();
    Term_ const* f = mgr->make_false();
    if (x == y) {
        return t;
    }
    if (x == t) {
        return y;
    }
    if (y == t) {
        return x;
    }
    if (x == f) {
        return mgr->make_not(y);
    }
    if (y == f) {
        return mgr->make_not(x);
    }
    if (complementary(mgr, x, y)) {
        return f;
    }
    order_by_id(args);
    return mgr->do_make_term(s, args);
}

Term_ const* TermIteSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    if (args[0] == mgr->make_true()) {
        return args[1];
    }
    if (args[0] == mgr->make_false()) {
        return args[2];
    }
    if (args[1] == args[2]) {
        return args[1];
    }
    return mgr->do_make_term(s, args);
}

// ------------------------------------------------------------------ values

namespace {

bool is_array_type(TermManager* mgr, Type const* t) {
    return t->get_num_components() == 3 && t->get_components()[0] == mgr->get_array_base_type();
}

// The number of distinct values of an index type when it is finite. A floating-point sort
// counts its values, not its bit patterns: every NaN pattern stands for the one NaN.
bool finite_index_count(TermManager* mgr, Type const* t, QNumber& n) {
    std::uint64_t e, m;
    if (mgr->is_fp_type(t, &e, &m)) {
        n = BVNumber::pow2(1 + e + m) - BVNumber::pow2(m + 1) + 3;
        return true;
    }
    return mgr->is_finite_domain_type(t, &n);
}

// Walks the writes of an array value down to its constant array: records every written index
// (the outermost write of an index wins) and returns the default value. Clears `distinct` when
// an index is a value that another index term may equal (a division by zero, an array): then
// distinct index terms need not be distinct indices.
Term_ const* collect_writes(TermManager* mgr, Term_ const* a,
                            hsh::HashMap<Term_ const*, Term_ const*>& writes, bool& distinct) {
    while (has_tag(mgr, a, SymbolTag::ARRAY_WRITE)) {
        Term_ const* i = a->get_child(1);
        if (has_tag(mgr, i, SymbolTag::DIVIDE) || is_array_type(mgr, type_of(i))) {
            distinct = false;
        }
        writes.insert(std::make_pair(i, a->get_child(2)));
        a = a->get_child(0);
    }
    return a->get_child(0);
}

// 1: equal, -1: different, 0: cannot tell. Both arrays are values.
int eval_array_values(TermManager* mgr, Term_ const* a, Term_ const* b) {
    hsh::HashMap<Term_ const*, Term_ const*> wa, wb;
    bool distinct = true;
    Term_ const* da = collect_writes(mgr, a, wa, distinct);
    Term_ const* db = collect_writes(mgr, b, wb, distinct);
    if (!distinct) {
        return 0;
    }
    Term_ const* deq = detail::make_eq_or_iff(mgr, da, db);
    QNumber n;  // with different defaults, the number of indices; 0 otherwise
    if (deq == mgr->make_false()) {
        Type const* index = type_of(a)->get_components()[1];
        if (detail::is_arith_type(mgr, index)) {
            return -1;  // some index is written in neither array
        }
        // A sort of unknown size (a user sort) may have as few values as are written.
        if (!finite_index_count(mgr, index, n)) {
            return 0;
        }
    } else if (deq != mgr->make_true()) {
        return 0;
    }
    long compared = 0;
    auto compare = [&](Term_ const* x, Term_ const* y) {
        ++compared;
        Term_ const* e = detail::make_eq_or_iff(mgr, x, y);
        return e == mgr->make_true() ? 1 : (e == mgr->make_false() ? -1 : 0);
    };
    for (const auto& w : wa) {
        Term_ const* other = db;
        auto it = wb.find(w.first);
        if (it != wb.end()) {
            other = it->second;
            it->second = nullptr;  // used up
        }
        int r = compare(w.second, other);
        if (r != 1) {
            return r;
        }
    }
    for (const auto& w : wb) {
        if (!w.second) {
            continue;
        }
        int r = compare(w.second, da);
        if (r != 1) {
            return r;
        }
    }
    // With different defaults, an index written in neither array tells them apart.
    return (!n.is_zero() && QNumber(compared) < n) ? -1 : 1;
}

}  // namespace

Term_ const* array_value_element(TermManager* mgr, Term_ const* a, Term_ const* i) {
    for (; mgr->is_array_write(a->get_symbol()); a = a->get_child(0)) {
        if (a->get_child(1) == i) return a->get_child(2);
    }
    return mgr->is_array_const(a->get_symbol()) ? a->get_child(0) : nullptr;
}

bool is_value(TermManager* mgr, Term_ const* t, bool abstract) {
    TermVec todo;  // index and element values still to check; allocated for arrays only
    for (;;) {
        Type const* type = type_of(t);
        Symbol const* s = t->get_symbol();
        bool ok;
        std::uint64_t w;
        if (type == mgr->get_bool_type()) {
            ok = (t == mgr->make_true() || t == mgr->make_false());
        } else if (detail::is_arith_type(mgr, type) || mgr->is_bv_type(type, &w) ||
                   (type->get_num_components() == 2 &&
                    type->get_components()[0] == mgr->get_fp_base_type())) {
            // A division of a value by 0 stands for an unspecified value.
            while (has_tag(mgr, t, SymbolTag::DIVIDE)) {
                QNumber d;
                if (!detail::numeral_value(mgr, t->get_child(1), d) || !d.is_zero()) {
                    return false;
                }
                t = t->get_child(0);
            }
            ok = is_numeral(mgr, t);
        } else if (type == mgr->get_fprounding_type()) {
            ok = mgr->is_fprounding_even(s) || mgr->is_fprounding_zero(s) ||
                 mgr->is_fprounding_plus_inf(s) || mgr->is_fprounding_minus_inf(s);
        } else if (is_array_type(mgr, type)) {
            while (has_tag(mgr, t, SymbolTag::ARRAY_WRITE)) {
                todo.push_back(t->get_child(1));
                todo.push_back(t->get_child(2));
                t = t->get_child(0);
            }
            if (!has_tag(mgr, t, SymbolTag::ARRAY_CONST)) {
                return false;
            }
            t = t->get_child(0);
            continue;
        } else {
            ok = mgr->is_enum_value(s) ||
                 (abstract && s->get_arity() == 0 && s->get_name()[0] == '@');
        }
        if (!ok) {
            return false;
        }
        if (todo.empty()) {
            return true;
        }
        t = todo.back();
        todo.pop_back();
    }
}

// ------------------------------------------------------------------ equality

Term_ const* GenericEqSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* x = args[0];
    Term_ const* y = args[1];
    if (x == y) {
        return mgr->make_true();
    }
    bool xnum = is_numeral(mgr, x);
    bool ynum = is_numeral(mgr, y);
    if (xnum && ynum) {
        return mgr->make_false();
    }
    if (is_array_type(mgr, type_of(x))) {
        if (has_tag(mgr, x, SymbolTag::ARRAY_CONST) && has_tag(mgr, y, SymbolTag::ARRAY_CONST)) {
            return detail::make_eq_or_iff(mgr, x->get_child(0), y->get_child(0));
        }
        if (is_value(mgr, x, true) && is_value(mgr, y, true)) {
            int r = eval_array_values(mgr, x, y);
            if (r != 0) {
                return r > 0 ? mgr->make_true() : mgr->make_false();
            }
        }
    }
    if (xnum) {
        std::swap(args[0], args[1]);
    } else if (!ynum) {
        if (mgr->is_enum_value(x->get_symbol()) && mgr->is_enum_value(y->get_symbol())) {
            return mgr->make_false();
        }
        order_by_id(args);
    }
    Type const* st = mgr->get_supertype(type_of(args[0]), type_of(args[1]));
    return mgr->do_make_term(mgr->make_equality_symbol(st), args);
}

}  // namespace termsimpl
}  // namespace tarn
