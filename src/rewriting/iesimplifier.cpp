// The interface-equality simplifier and its temporary installation.
#include "rewriting/iesimplifier.h"

namespace tarn {

Term_ const* InterfaceEqSimplifier::operator()(Symbol const* s,
                                               const std::vector<Term_ const*>& args) {
    if (!mgr->is_equality(s)) {
        return mgr->do_make_term(s, args);
    }
    Term_ const* x = args[0];
    Term_ const* y = args[1];
    if (x == y) {
        return mgr->make_true();
    }
    QNumber vx, vy;
    bool xn = x->get_arity() == 0 && mgr->is_number(x->get_symbol(), &vx);
    bool yn = y->get_arity() == 0 && mgr->is_number(y->get_symbol(), &vy);
    if (xn && yn) {
        return vx == vy ? mgr->make_true() : mgr->make_false();
    }
    bool xi = mgr->is_interpreted(x->get_symbol());
    bool yi = mgr->is_interpreted(y->get_symbol());
    bool swap;
    // Outside this case exactly one argument is a numeral and the other is uninterpreted, since
    // two numerals have returned above. So 3 and x, in either order, become (= x 3), while 3 and
    // an interpreted term such as a sum are ordered by id.
    if ((xi && !xn) || (yi && !yn) || (!xi && !yi)) {
        swap = y->get_id() < x->get_id();
    } else {
        swap = xn;  // one numeral, one uninterpreted term: the numeral goes second
    }
    buf.assign({swap ? y : x, swap ? x : y});
    return mgr->do_make_term(s, buf);
}

Term_ const* make_interface_equality(TermManager* mgr, Term_ const* a, Term_ const* b) {
    InterfaceEqSimplifier simp(mgr);
    // Declared after simp and so destroyed before it: the manager gets its own simplifier back
    // while simp still exists.
    TermManager::SettingsScope restore(mgr);
    mgr->set_simplifier(&simp);
    mgr->set_term_simplification(true);
    return mgr->make_equal(a, b);
}

}  // namespace tarn
