/*
 * Classifies asserted formulas for clause conversion and keeps occurrence counts of their
 * sub-formulas. Each entry point loads a walker's fields with the caller's table and then starts
 * the visitor bound to that walker, whose callback steers the descent by its return value: 0 after
 * a failed check, 1 to stay out of the operands, 2 to go on. Equivalences are judged without a
 * walk. Verdicts feed later checks through the shape cache.
 */
#include "preprocessing/cnfgeneratorhelpers.h"

#include "terms/termmanager.h"

namespace tarn {

// The visitors keep pointers to this object's own walkers, which a copied helper would still
// share.
CnfHelper::CnfHelper(TermManager* manager)
    : term_manager(manager),
      clause_visitor(&checker, true, &manager->get_visit_marks()),
      parent_visitor(&finder, true, &manager->get_visit_marks()) {}

bool CnfHelper::is_bool_atom(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    TermManager* m = term_manager;
    if (s->get_output_type() != m->get_bool_type()) return false;
    return s != m->get_and_symbol() && s != m->get_or_symbol() && s != m->get_not_symbol() &&
           s != m->get_iff_symbol() && s != m->get_true_symbol() && s != m->get_false_symbol();
}

bool CnfHelper::is_iff_like(Term_ const* t) const {
    Symbol const* iff_s = term_manager->get_iff_symbol();
    return t->get_symbol() == iff_s || (t->get_symbol() == term_manager->get_not_symbol() &&
                                        t->get_child(0)->get_symbol() == iff_s);
}

bool CnfHelper::is_literal_over_atom(Term_ const* t) const {
    while (t->get_symbol() == term_manager->get_not_symbol()) t = t->get_child(0);
    return is_bool_atom(t);
}

int CnfHelper::ClauseChecker::visit(Term_ const* u, bool pre) {
    auto it = shape_cache->find(u);
    if (!pre) {
        // Pops exactly what the pre-visit pushed: cached terms push nothing. The cache must
        // therefore not gain entries during a walk.
        if (it == shape_cache->end()) sign_stack.pop_back();
        return 2;
    }
    const bool s = sign_stack.back();
    if (it != shape_cache->end()) {
        // An earlier clause-shaped root is accepted whole, but only positively: under a
        // negation (or as an equivalence) it is no disjunction of literals.
        if (s || !it->second || helper->is_iff_like(u)) {
            is_clause = false;
            return 0;
        }
        return 1;
    }
    TermManager* m = helper->term_manager;
    Symbol const* head = u->get_symbol();
    // By De Morgan a negated conjunction is a disjunction: for (not (and a (not b))) the signs run
    // false, true, true, and b is met under false, giving the clause (or (not a) b).
    if ((head == m->get_or_symbol() && !s) || (head == m->get_and_symbol() && s)) {
        sign_stack.push_back(s);
        return 2;
    }
    if (head == m->get_not_symbol()) {
        sign_stack.push_back(!s);
        return 2;
    }
    if (helper->is_bool_atom(u)) {
        sign_stack.push_back(s);
        return 1;
    }
    is_clause = false;
    return 0;
}

void CnfHelper::check_clause(Term_ const* f, ShapeCache& shape_cache) {
    if (shape_cache.find(f) != shape_cache.end()) return;
    // Decided here because the walk rejects every equivalence it meets. Only one outer negation is
    // looked through.
    if (is_iff_like(f)) {
        Term_ const* e = f->get_symbol() == term_manager->get_iff_symbol() ? f : f->get_child(0);
        shape_cache.insert(std::make_pair(
            f, is_literal_over_atom(e->get_child(0)) && is_literal_over_atom(e->get_child(1))));
        return;
    }
    checker.is_clause = true;
    checker.shape_cache = &shape_cache;
    // A walk that stopped early leaves signs behind, so the stack restarts with the root's
    // positive sign.
    checker.sign_stack.assign(1, false);
    clause_visitor.visit(f, true);
    shape_cache.insert(std::make_pair(f, checker.is_clause));
}

int CnfHelper::ParentFinder::visit(Term_ const* u, bool pre) {
    if (!pre) return 2;
    if (helper->is_bool_atom(u)) return 1;
    // Repeated operands count separately: (and a a) adds 2 to a, and subtracting it later erases
    // the entry at the second step. The reference k is dead after that erase.
    for (Term_ const* c : *u) {
        std::int32_t& k = (*count_table)[c];
        k += count_delta;
        if (k == 0) count_table->erase(c);
    }
    return 2;
}

void CnfHelper::find_parents(Term_ const* f, CountTable& counts, bool add) {
    finder.count_table = &counts;
    finder.count_delta = add ? 1 : -1;
    parent_visitor.visit(f, true);
}

}  // namespace tarn
