/*
 * Searches one side at a time for a conjunction of shared literals. Each pass loads the side's
 * equalities into a congruence engine, reads from the classes which local constants have a shared
 * representative, and substitutes these into the literals that are still local. Equalities created
 * by the rewriting join the list and start another pass, until all literals are shared, nothing
 * new appears or the pass limit is reached. The root selector decides which member represents a
 * class, and so what the substitution can use.
 */
#include "interpolation/eqsubstinterpolator.h"

#include "interpolation/tclassifier.h"
#include "preprocessing/toplevelpropagator.h"
#include "terms/termmanager.h"
#include "theories/euf/eufsolver.h"
#include "util/hashmap.h"

namespace tarn {
namespace itp {

namespace {

// Roots of merged classes: numerals first, then the one shared term, then the larger class.
class EqSubstItpRootSelector : public euf::EqRootSelector {
  public:
    EqSubstItpRootSelector(TermManager* manager, TheoryAtomClassifier* classifier)
        : manager(manager), classifier(classifier) {}

    void operator()(euf::EqNode*& a, euf::EqNode*& b) override {
        if (a->get_kind() == euf::EqNode::TERM && b->get_kind() == euf::EqNode::TERM) {
            Term_ const* ta = a->get_term();
            Term_ const* tb = b->get_term();
            if (manager->is_number(ta->get_symbol())) return;
            if (manager->is_number(tb->get_symbol())) {
                std::swap(a, b);
                return;
            }
            // A shared term wins whatever the class sizes: with a local x in a class of 5 and a
            // shared c in a class of 1, c becomes the root and x can be replaced by it.
            const bool ca = shared(ta);
            const bool cb = shared(tb);
            if (ca != cb) {
                if (cb) std::swap(a, b);
                return;
            }
        }
        if (a->get_size() < b->get_size()) std::swap(a, b);
    }

  private:
    bool shared(Term_ const* t) const {
        return classifier->classify(t, false) == TheoryAtomClassifier::AB_COMMON;
    }

    TermManager* manager;
    TheoryAtomClassifier* classifier;
};

}  // namespace

bool EqSubstInterpolator::as_constant(Term_ const* t) const {
    return manager->is_constant(t->get_symbol()) || manager->is_term_ite(t->get_symbol());
}

Term_ const* EqSubstInterpolator::get_interpolant(const std::vector<TheoryLit>& A,
                                                  const std::vector<TheoryLit>& B) {
    Term_ const* i = inline_equalities(A);
    if (check_good(i, B)) return i;
    Term_ const* j = inline_equalities(B);
    // B implies j, so when A and B contradict each other, A implies the negation of j.
    if (check_good(j, A)) return manager->make_not(j);
    return nullptr;
}

Term_ const* EqSubstInterpolator::inline_equalities(const std::vector<TheoryLit>& lits) {
    auto shared = [&](Term_ const* t) {
        return classifier->classify(t, false) == TheoryAtomClassifier::AB_COMMON;
    };
    EqSubstItpRootSelector selector(manager, classifier);
    euf::Solver engine(manager);
    engine.root_selector = &selector;
    engine.implication_level = 0;
    ToplevelPropagator propagator(manager, nullptr, false, true, true);
    // Insertion order keeps the passes, and so the representatives, the same run to run.
    std::vector<Term_ const*> eqs;
    hsh::HashSet<Term_ const*> in_eqs;
    auto add_eq = [&](Term_ const* e) {
        if (in_eqs.find(e) != in_eqs.end()) return false;
        in_eqs.insert(e);
        eqs.push_back(e);
        return true;
    };
    for (TheoryLit l : lits) {
        if (!l.negated() && manager->is_equality(l.atom()->get_symbol())) add_eq(l.atom());
    }
    engine.push_checkpoint();
    std::vector<Term_ const*> reps, members, class_eqs, from, to;
    for (int pass = 0; pass < max_passes; ++pass) {
        // Each pass asserts the whole grown list again; the checkpoint pushed before the loop
        // gives the first pass a level to drop.
        engine.backtrack(1);
        engine.push_checkpoint();
        for (Term_ const* e : eqs) {
            engine.tell_atom(e);
            engine.push_constraint(e, true);
        }
        // Contradictory equalities make the whole part false; for the B part the caller's negation
        // turns this around.
        if (!engine.check()) return manager->make_false();
        class_eqs.clear();
        from.clear();
        to.clear();
        engine.get_all_representatives(&reps);
        for (Term_ const* r : reps) {
            if (r->get_symbol()->get_output_type() == manager->get_bool_type() || !shared(r)) {
                continue;
            }
            engine.get_congruence_class(r, members);
            for (Term_ const* t : members) {
                if (t == r) continue;
                if (shared(t)) {
                    class_eqs.push_back(manager->make_equal(r, t));
                } else if (as_constant(t) && !propagator.occurs(t, r, true)) {
                    from.push_back(t);
                    to.push_back(r);
                }
            }
        }
        // Take x = a and x = b with x local and a, b shared, and a as the root: x is mapped to a,
        // and the link between a and b enters here as a class equality.
        Term_ const* result = manager->make_true();
        for (Term_ const* e : class_eqs) result = manager->make_and(result, e);
        bool grew = false;
        for (TheoryLit l : lits) {
            Term_ const* t = l.negated() ? manager->make_not(l.atom()) : l.atom();
            if (shared(t)) {
                if (result) result = manager->make_and(result, t);
                continue;
            }
            Term_ const* s = from.empty() ? t : manager->substitute(t, from, to);
            if (s != t && manager->is_equality(s->get_symbol()) && add_eq(s)) grew = true;
            if (result && shared(s)) {
                result = manager->make_and(result, s);
            } else {
                // One literal that stays local spoils the result of this pass, but the loop runs
                // on, since later literals can still supply new equalities.
                result = nullptr;
            }
        }
        if (result) return result;
        // Without a new equality the next pass would load the same list and end the same way.
        if (!grew) return nullptr;
    }
    return nullptr;
}

}  // namespace itp
}  // namespace tarn
