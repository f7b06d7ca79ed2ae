// Canonical arithmetic arguments of uninterpreted applications, and reads and writes of arrays.
#include "rewriting/simplhelpers.h"
#include "rewriting/termsimplifications.h"

namespace tarn {
namespace termsimpl {

using detail::has_tag;
using detail::type_of;

// Rewrites arithmetic arguments to one canonical sum so that equal linear arguments give the same
// application: f((x + 3) + x) becomes f(2*x + 3). Array reads and writes first try to resolve
// themselves against the writes beneath them, and use this same step for whatever application
// remains.
Term_ const* UfArgArithSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Symbol const* rat_plus = mgr->get_rat_plus_symbol();
    Symbol const* int_plus = mgr->get_int_plus_symbol();
    Symbol const* rat_times = mgr->get_rat_times_symbol();
    Symbol const* int_times = mgr->get_int_times_symbol();
    for (Term_ const*& a : args) {
        Type const* t = type_of(a);
        if (t != real_type && t != int_type) {
            continue;
        }
        // Any other term (a numeral, a monomial) is its own canonical form.
        Symbol const* head = a->get_symbol();
        if (head != rat_plus && head != int_plus && head != rat_times && head != int_times) {
            continue;
        }
        // Unscaled, since the argument must keep its value and not just its zeros.
        poly.compute(mgr, a, nullptr, false);
        Term_ const* c;
        if (poly.monomials.empty()) {
            c = mgr->make_number(poly.constant);
        } else {
            c = poly_to_term(mgr, poly.monomials, poly.coeffs, poly.build);
            if (!poly.constant.is_zero()) {
                // The constant goes last, and the sum takes the Int or Real symbol of the original
                // argument.
                poly.build.assign({c, mgr->make_number(poly.constant)});
                c = mgr->do_make_term(t == int_type ? int_plus : rat_plus, poly.build);
            }
        }
        a = c;
    }
    return mgr->do_make_term(s, args);
}

Term_ const* ArrayReadSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* a = args[0];
    Term_ const* i = args[1];
    if (has_tag(mgr, a, SymbolTag::ARRAY_CONST)) {
        return a->get_child(0);
    }
    // Both must be values so that index comparisons can be decided; a symbolic index might equal
    // that of a write being skipped.
    if (is_value(mgr, a, false) && is_value(mgr, i, false)) {
        for (;;) {
            if (has_tag(mgr, a, SymbolTag::ARRAY_CONST)) {
                return a->get_child(0);
            }
            // a is a write (a value is a constant array under writes).
            Term_ const* e = detail::make_eq_or_iff(mgr, a->get_child(1), i);
            if (e == mgr->make_true()) {
                return a->get_child(2);
            }
            // An undecided comparison stops the walk, as skipping this write could lose the
            // element read.
            if (e != mgr->make_false()) {
                break;
            }
            a = a->get_child(0);
        }
        // The writes passed so far are at other indices, so the read can start beneath them.
        args[0] = a;
    }
    return build(mgr, s, args);
}

Term_ const* ArrayWriteSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    // Each round looks one write further down, so the loop ends.
    for (;;) {
        Term_ const* a = args[0];
        Term_ const* i = args[1];
        Term_ const* v = args[2];
        Term_ const* res;
        // Three cases make a write redundant or replaceable: the same index was just written, the
        // constant array already holds v, or v was read from this very place.
        if (has_tag(mgr, a, SymbolTag::ARRAY_WRITE) && a->get_child(1) == i) {
            if (a->get_child(2) == v) {
                res = a;
            } else {
                // The earlier write is overwritten.
                args[0] = a->get_child(0);
                res = build(mgr, s, args);
            }
        } else if (has_tag(mgr, a, SymbolTag::ARRAY_CONST) && a->get_child(0) == v) {
            res = a;
        } else if (has_tag(mgr, v, SymbolTag::ARRAY_READ) && v->get_child(0) == a &&
                   v->get_child(1) == i) {
            res = a;
        } else {
            return build(mgr, s, args);
        }
        // A result that is again a write is taken apart and retried. Writing 1 and then 0 at i
        // over a constant array of 0 first drops the inner write, and the next round returns the
        // constant array itself.
        if (res->get_symbol() != s) {
            return res;
        }
        args.assign(res->begin(), res->end());
    }
}

}  // namespace termsimpl
}  // namespace tarn
