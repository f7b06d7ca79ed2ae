/*
 * Simplifies the and, or, not and iff structure of a term by translating it to an and-inverter
 * graph and back. term2aig builds the graph bottom-up and gives other subterms a variable through
 * aig_var; aig2term turns an edge back into a term and finds the variables' terms through
 * aig_term. The two maps between terms and numbers link both directions, so an edge has to be read
 * back by the object that built it.
 */
#include "interpolation/termaig.h"

#include <cassert>
#include <vector>

#include "terms/termmanager.h"
#include "theories/bv/aig.h"

namespace tarn {

// Each object numbers its variables from 1, so two simplifiers on one shared manager can use the
// same variable for different terms. A shared manager remains the caller's to delete.
TermAigSimplifier::TermAigSimplifier(TermManager* manager, AigManager* shared)
    : manager(manager), aig(shared ? shared : new AigManager()), owns_aig(!shared) {}

TermAigSimplifier::~TermAigSimplifier() {
    if (owns_aig) delete aig;
}

// Both maps are filled together and stay inverses, so a term met again keeps its number and
// aig_term recovers exactly that term.
unsigned long TermAigSimplifier::aig_var(Term_ const* t) {
    auto it = term_to_var.find(t);
    int v;
    if (it != term_to_var.end()) {
        v = it->second;
    } else {
        v = next_var++;
        term_to_var.insert({t, v});
        var_to_term.insert({v, t});
    }
    return aig->aig_var(v);
}

Term_ const* TermAigSimplifier::aig_term(int var) const {
    auto it = var_to_term.find(var);
    assert(it != var_to_term.end());
    return it->second;
}

// A term stays on the stack until its arguments are cached. For and(a, b) with new leaves in a
// fresh simplifier, the first visit pushes a, then b; b is popped first and becomes variable 1, a
// becomes 2, and the second visit builds the and.
unsigned long TermAigSimplifier::term2aig(Term_ const* t) {
    hsh::HashMap<Term_ const*, unsigned long> cache;
    // Seeding both constants keeps them from being numbered as variables.
    cache.insert({manager->make_true(), aig->aig_true()});
    cache.insert({manager->make_false(), aig->aig_false()});
    std::vector<Term_ const*> stack{t};
    std::vector<unsigned long> args;
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        // A subterm shared by two parents can be pushed twice; the later copy is dropped here.
        if (cache.find(u) != cache.end()) {
            stack.pop_back();
            continue;
        }
        const SymbolTag::tag tag = manager->get_tag(u->get_symbol());
        const bool connective = tag == SymbolTag::AND || tag == SymbolTag::OR ||
                                tag == SymbolTag::NOT || tag == SymbolTag::IFF;
        unsigned long e;
        if (connective) {
            args.clear();
            bool pushed = false;
            for (Term_ const* c : *u) {
                auto it = cache.find(c);
                if (it != cache.end()) {
                    args.push_back(it->second);
                } else {
                    stack.push_back(c);
                    pushed = true;
                }
            }
            // args is incomplete if anything was pushed; the next visit to u rebuilds it from the
            // cache.
            if (pushed) continue;
            // At most args[0] and args[1] are read, so and, or and iff have to be binary.
            switch (tag) {
                case SymbolTag::NOT:
                    e = AigManager::aig_not(args[0]);
                    break;
                case SymbolTag::AND:
                    e = aig->aig_and(args[0], args[1]);
                    break;
                case SymbolTag::OR:
                    e = AigManager::aig_not(
                        aig->aig_and(AigManager::aig_not(args[0]), AigManager::aig_not(args[1])));
                    break;
                // iff is the or of p (both true) and q (both false). For args true and false, p
                // and q are both false, and not(true and true) gives false.
                default: {
                    // The order of the three requests fixes the node numbering.
                    const unsigned long q =
                        aig->aig_and(AigManager::aig_not(args[0]), AigManager::aig_not(args[1]));
                    const unsigned long p = aig->aig_and(args[0], args[1]);
                    e = AigManager::aig_not(
                        aig->aig_and(AigManager::aig_not(p), AigManager::aig_not(q)));
                }
            }
        } else {
            e = aig_var(u);
        }
        stack.pop_back();
        cache.insert({u, e});
    }
    return cache.find(t)->second;
}

// The cache is keyed by edge, so a node and its negation have separate entries. An iff that
// term2aig opened comes back built from and, or and not.
Term_ const* TermAigSimplifier::aig2term(unsigned long root) {
    hsh::HashMap<unsigned long, Term_ const*> cache;
    cache.insert({aig->aig_true(), manager->make_true()});
    cache.insert({aig->aig_false(), manager->make_false()});
    Symbol const* and_s = manager->get_and_symbol();
    Symbol const* not_s = manager->get_not_symbol();
    std::vector<unsigned long> stack{root};
    while (!stack.empty()) {
        const unsigned long f = stack.back();
        if (cache.find(f) != cache.end()) {
            stack.pop_back();
            continue;
        }
        Term_ const* t;
        if (AigManager::is_neg(f)) {
            const unsigned long g = AigManager::aig_not(f);
            auto it = cache.find(g);
            if (it == cache.end()) {
                stack.push_back(g);
                continue;
            }
            Term_ const* x = it->second;
            // Restores a disjunction: the negation of and(not a, not b) becomes or(a, b). The and
            // test comes first because a leaf may have no children to read.
            if (x->get_symbol() == and_s && x->get_child(0)->get_symbol() == not_s &&
                x->get_child(1)->get_symbol() == not_s) {
                t = manager->make_or(x->get_child(0)->get_child(0), x->get_child(1)->get_child(0));
            } else {
                t = manager->make_not(x);
            }
        } else {
            const AigManager::Aig_* n = AigManager::node(f);
            if (!AigManager::is_and(n)) {
                t = aig_term(AigManager::var_index(n));
            } else {
                auto l = cache.find(n->left);
                auto r = cache.find(n->right);
                const bool need_l = l == cache.end(), need_r = r == cache.end();
                if (need_l) stack.push_back(n->left);
                if (need_r) stack.push_back(n->right);
                // f stays below its missing children and is built when they are cached.
                if (need_l || need_r) continue;
                t = manager->make_and(l->second, r->second);
            }
        }
        stack.pop_back();
        cache.insert({f, t});
    }
    return cache.find(root)->second;
}

std::string TermAigSimplifier::aig2str(unsigned long e) const {
    std::string s = aig->aig2str(e) + "\n";
    // Lists each variable numbered so far, including those that do not occur in e.
    for (const auto& kv : var_to_term) {
        s += std::to_string(kv.first) + " --> " + kv.second->to_shallow_str() + "\n";
    }
    return s;
}

}  // namespace tarn
