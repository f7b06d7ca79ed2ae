/*
 * Sorts the terms and symbols of one theory lemma into an A set and a B set, then answers which
 * side a term belongs to. Atoms enter through add_clause, add_atom or the add_A_atom and
 * add_B_atom pair, and do_add_term records their subterms down to if-then-else terms. The classify
 * methods only read those sets, so additions must come before the queries that depend on them.
 * Additions and classify both run on walk, whose stack and visited set are members reused by each
 * call.
 */
#include "interpolation/tclassifier.h"

#include <algorithm>
#include <iostream>

#include "interpolation/classifier.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"

namespace tarn {
namespace itp {

TheoryAtomClassifier::TheoryAtomClassifier(AtomClassifier* classifier) : classifier(classifier) {
    Term_ const* t = classifier->dpll_solver->get_term_manager()->make_true();
    add_A_atom(t);
    add_B_atom(t);
}

// Depth-first with an explicit stack, so deep terms do not use up the call stack. A term reached
// twice, such as a in f(a, g(a)), is skipped at its second pop. Both buffers are cleared on entry,
// so a visitor must not call walk itself: that would wipe the traversal it runs in.
template <class F>
bool TheoryAtomClassifier::walk(Term_ const* t, F f) const {
    TermManager* m = classifier->dpll_solver->get_term_manager();
    walk_stack.clear();
    walk_seen.clear();
    walk_stack.push_back(t);
    while (!walk_stack.empty()) {
        Term_ const* u = walk_stack.back();
        walk_stack.pop_back();
        if (!walk_seen.insert(u).second) continue;
        const bool ite = m->is_term_ite(u->get_symbol());
        if (!f(u, ite)) {
            walk_stack.clear();
            return false;
        }
        if (ite) continue;
        for (Term_ const* c : *u) walk_stack.push_back(c);
    }
    return true;
}

void TheoryAtomClassifier::do_add_term(Term_ const* t, bool to_A) {
    hsh::HashSet<Term_ const*>& terms = to_A ? A_terms : B_terms;
    hsh::HashSet<Symbol const*>& symbols = to_A ? A_symbols : B_symbols;
    walk(t, [&](Term_ const* u, bool ite) {
        terms.insert(u);
        // The symbol of an if-then-else is not recorded; the whole term stands for it, which is
        // why classify looks such terms up in the term sets.
        if (!ite) symbols.insert(u->get_symbol());
        return true;
    });
}

void TheoryAtomClassifier::add_A_atom(Term_ const* t) {
    do_add_term(t, true);
    // -1 means the engine has no variable for t, so there is nothing to register as a temporary
    // atom.
    const int v = classifier->dpll_solver->proxy_for_term(t);
    if (v != -1) classifier->add_temporary_A_atom(v);
}

void TheoryAtomClassifier::add_B_atom(Term_ const* t) {
    do_add_term(t, false);
    const int v = classifier->dpll_solver->proxy_for_term(t);
    if (v != -1) classifier->add_temporary_B_atom(v);
}

// Group membership decides first, and term purity only for atoms in neither group. For an atom in
// both groups shared_to_A picks the side: true gives 0, false gives 1. The flag plays no part in
// purity, where a term pure for both sides gives 1.
int TheoryAtomClassifier::atom_side(int var, Term_ const* t) {
    const bool of_a = classifier->atom_is_of_A(var);
    const bool of_b = classifier->atom_is_of_B(var);
    if (shared_to_A ? of_a : of_b) return shared_to_A ? 0 : 1;
    if (of_a) return 0;
    if (of_b) return 1;
    if (!t) return -1;
    const bool a_pure = classifier->term_is_A_pure(t);
    const bool b_pure = classifier->term_is_B_pure(t);
    if (b_pure) return 1;
    return a_pure ? 0 : -1;
}

void TheoryAtomClassifier::add_atom(int var) {
    Term_ const* t = classifier->dpll_solver->term_for_proxy(var);
    const int side = atom_side(var, t);
    // A variable can have a side through its group and still have no term to record.
    if (side == -1 || !t) return;
    do_add_term(t, side == 0);
}

void TheoryAtomClassifier::add_clause(const dpll::Clause& c, bool ie_local) {
    DpllSolver* engine = classifier->dpll_solver;
    TermManager* m = engine->get_term_manager();
    // Subterms of AB-mixed atoms wait here until all literals have been seen, so that symbols
    // placed by sided atoms, even in later literals, are known when the leftovers are decided.
    std::vector<Term_ const*> mixed;
    for (dpll::Lit l : c) {
        const int v = dpll::var(l);
        if (classifier->is_btpoint_atom(v)) continue;
        Term_ const* t = engine->term_for_proxy(v);
        const int side = atom_side(v, t);
        if (!t) continue;
        if (side != -1) {
            do_add_term(t, side == 0);
            continue;
        }
        // Collected rather than added at once, because do_add_term would restart walk in the
        // middle of this one.
        walk(t, [&](Term_ const* u, bool) {
            mixed.push_back(u);
            return true;
        });
    }
    if (!mixed.empty()) {
        // Order matters: each addition below makes more symbols known and so changes which later
        // terms are skipped. A term shared by two mixed atoms is listed twice; once added, its
        // second copy is skipped.
        std::stable_sort(mixed.begin(), mixed.end(), term_lt);
        for (Term_ const* u : mixed) {
            if (m->is_term_ite(u->get_symbol())) {
                if (A_terms.find(u) != A_terms.end() || B_terms.find(u) != B_terms.end()) continue;
            } else {
                Symbol const* s = u->get_symbol();
                if (A_symbols.find(s) != A_symbols.end() || B_symbols.find(s) != B_symbols.end()) {
                    continue;
                }
            }
            // A term pure for just one side stays out, so classify can still return UNKNOWN for
            // it.
            if (classifier->term_is_A_pure(u) && classifier->term_is_B_pure(u)) {
                do_add_term(u, true);
                do_add_term(u, false);
            }
        }
    }
    if (!ie_local) return;
    for (dpll::Lit l : c) {
        const int v = dpll::var(l);
        if (classifier->is_btpoint_atom(v) || dpll::sign(l)) continue;
        Term_ const* t = engine->term_for_proxy(v);
        // Equalities that already have a side need no filter here, since the call returns false
        // for them without adding anything.
        if (t && m->is_equality(t->get_symbol())) add_mixed_interface_equality(v);
    }
}

bool TheoryAtomClassifier::add_mixed_interface_equality(int var) {
    Term_ const* t = classifier->dpll_solver->term_for_proxy(var);
    if (!t || t->get_arity() != 2) return false;
    if (classifier->atom_is_of_A(var) || classifier->atom_is_of_B(var) ||
        classifier->term_is_A_pure(t) || classifier->term_is_B_pure(t)) {
        return false;
    }
    Term_ const* l = t->get_child(0);
    Term_ const* r = t->get_child(1);
    // For x = y with x A-pure, x goes to A and y to B. Otherwise y goes to A and x to B without a
    // test of y, so a true result does not prove that y is A-pure.
    if (classifier->term_is_A_pure(l)) {
        add_A_atom(l);
        add_B_atom(r);
    } else {
        add_A_atom(r);
        add_B_atom(l);
    }
    return true;
}

namespace {
TheoryAtomClassifier::status by_membership(bool in_a, bool in_b) {
    if (in_a && in_b) return TheoryAtomClassifier::AB_COMMON;
    if (in_a) return TheoryAtomClassifier::A_LOCAL;
    if (in_b) return TheoryAtomClassifier::B_LOCAL;
    return TheoryAtomClassifier::UNKNOWN;
}
}  // namespace

// Looks up t itself, so a term that was not added is UNKNOWN even when all its symbols are known;
// classify decides from the symbols instead.
TheoryAtomClassifier::status TheoryAtomClassifier::classify_atom(Term_ const* t) const {
    return by_membership(A_terms.find(t) != A_terms.end(), B_terms.find(t) != B_terms.end());
}

TheoryAtomClassifier::status TheoryAtomClassifier::classify_symbol(Symbol const* s) const {
    return by_membership(A_symbols.find(s) != A_symbols.end(),
                         B_symbols.find(s) != B_symbols.end());
}

// Narrows two flags over the visited subterms: a side survives only if it holds each one checked.
// For f(a, b) with f on both sides, a only in A and b only in B, both flags end false and the
// result is AB_MIXED. A checked subterm on neither side stops the walk with UNKNOWN, even if the
// flags were already mixed.
TheoryAtomClassifier::status TheoryAtomClassifier::classify(Term_ const* t,
                                                            bool include_interpreted) const {
    TermManager* m = classifier->dpll_solver->get_term_manager();
    bool in_a = true;
    bool in_b = true;
    const bool known = walk(t, [&](Term_ const* u, bool ite) {
        bool a, b;
        if (ite) {
            a = A_terms.find(u) != A_terms.end();
            b = B_terms.find(u) != B_terms.end();
        } else if (include_interpreted || !m->is_interpreted(u->get_symbol())) {
            a = A_symbols.find(u->get_symbol()) != A_symbols.end();
            b = B_symbols.find(u->get_symbol()) != B_symbols.end();
        } else {
            // Skipped symbols leave both flags alone, so a term of interpreted symbols only, with
            // no if-then-else, ends as AB_COMMON.
            return true;
        }
        if (!a && !b) return false;
        in_a = in_a && a;
        in_b = in_b && b;
        return true;
    });
    if (!known) return UNKNOWN;
    if (in_a && in_b) return AB_COMMON;
    if (in_a) return A_LOCAL;
    if (in_b) return B_LOCAL;
    return AB_MIXED;
}

// AB_MIXED is tested first and so wins over UNKNOWN. AB_COMMON is neutral: with A_LOCAL it gives
// A_LOCAL. A_LOCAL with B_LOCAL falls through to UNKNOWN.
TheoryAtomClassifier::status TheoryAtomClassifier::get_common_status(status s1, status s2) {
    if (s1 == AB_MIXED || s2 == AB_MIXED) return AB_MIXED;
    if (s1 == UNKNOWN || s2 == UNKNOWN) return UNKNOWN;
    if (s1 == AB_COMMON) return s2;
    if (s2 == AB_COMMON) return s1;
    if (s1 == s2) return s1;
    return UNKNOWN;
}

std::string TheoryAtomClassifier::to_str(int s) const {
    switch (s) {
        case A_LOCAL:
            return "A_LOCAL";
        case B_LOCAL:
            return "B_LOCAL";
        case AB_COMMON:
            return "AB_COMMON";
        case AB_MIXED:
            return "AB_MIXED";
        default:
            return "UNKNOWN";
    }
}

TheoryAtomClassifier TheoryAtomClassifier::flip() const {
    TheoryAtomClassifier f(classifier);
    // These assignments replace the true term that the constructor put in f, but it is not lost:
    // both source sets got it from their own constructor. Both objects use the same
    // AtomClassifier.
    f.A_symbols = B_symbols;
    f.A_terms = B_terms;
    f.B_symbols = A_symbols;
    f.B_terms = A_terms;
    f.shared_to_A = shared_to_A;
    return f;
}

void TheoryAtomClassifier::debug_dump() const {
    std::cout << "BEGIN TCLASSIFIER DUMP\n";
    auto side = [](const char* name, const hsh::HashSet<Symbol const*>& syms,
                   const hsh::HashSet<Term_ const*>& terms) {
        std::cout << "SYMBOLS OF " << name << ":\n";
        for (Symbol const* s : syms) std::cout << "  " << s->get_name() << "\n";
        std::cout << "TERMS OF " << name << ":\n";
        for (Term_ const* t : terms)
            std::cout << "  <" << t->get_id() << ">  " << t->to_str() << "\n";
    };
    side("A", A_symbols, A_terms);
    std::cout << "\n";
    side("B", B_symbols, B_terms);
    std::cout << "END TCLASSIFIER DUMP" << std::endl;
}

}  // namespace itp
}  // namespace tarn
