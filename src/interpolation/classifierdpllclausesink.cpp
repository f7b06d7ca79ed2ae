/*
 * Wraps another clause sink and records what passes through it in the classifier's current group.
 * Literals are recorded as they are added and the finished clause at the end, so current_group
 * must be set before the first literal and kept until end_clause.
 */
#include "interpolation/classifierdpllclausesink.h"

#include <cassert>
#include <string>

#include "interpolation/classifier.h"
#include "preprocessing/dpllclausesink.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"

namespace tarn {
namespace itp {

void AtomClassifierSink::begin_clause(bool b) { sink->begin_clause(b); }

dpll::Lit AtomClassifierSink::add_literal(Term_ const* t, bool negated) {
    Term_ const* atom = t;
    Symbol const* not_s = manager->get_not_symbol();
    while (atom->get_symbol() == not_s) atom = atom->get_child(0);
    DpllSolver* engine = classifier->dpll_solver;
    const int g = classifier->current_group;
    const int known = engine->proxy_for_term(atom);
    if (g < 0) {
        throw AtomClassifier::error("No interpolation group for atom: " +
                                    std::to_string(known == -1 ? engine->next_var() : known));
    }
    // Records the number the new variable is expected to get, so the atom has its group before the
    // inner sink creates it.
    if (known == -1) classifier->pre_add_atom(engine->next_var(), -1);
    const dpll::Lit l = sink->add_literal(t, negated);
    const int v = dpll::var(l);
    assert(known != -1 || classifier->has_atom(v, g));
    // A new atom is recorded again although it is in the group: its symbols can be counted only
    // once the engine knows its term.
    if ((known == -1 || !classifier->has_atom(v, g)) && !classifier->is_btpoint_atom(v)) {
        classifier->add_atom(v, -1);
    }
    return l;
}

dpll::Clause* AtomClassifierSink::end_clause() {
    // Only an empty clause gets here without a group: add_literal refuses the others.
    if (classifier->current_group < 0) {
        throw AtomClassifier::error("No interpolation group for clause: ()");
    }
    dpll::Clause* c = sink->end_clause();
    if (c) classifier->add_clause(c, -1);
    return c;
}

int AtomClassifierSink::create_label(Term_ const* t) { return sink->create_label(t); }

}  // namespace itp
}  // namespace tarn
