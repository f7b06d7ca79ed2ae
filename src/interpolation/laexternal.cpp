// External proof trees of LA and LA(Z) proofs: one named rule per node kind, term leaves for
// numbers and literals. Iterative, sharing the ProofManager's cache so a shared node is
// converted once. Any node it cannot convert (unknown kind, constraint without literal) makes
// the whole answer null; nothing is thrown for it.
#include <vector>

#include "interpolation/lainterpolator.h"
#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "theories/laz/lazproof.h"

namespace tarn {
namespace la {

// Converts children before parents: a node stays on the stack until its sub-proofs are in the
// cache, then becomes one rule over their converted forms. The children's order within a rule is
// part of the output format.
ExternalProof* Interpolator::get_external_proof(ProofManager* pm, proof::Proof* root) {
    RequestScope scope(this);
    // The mode follows from the kind of the root alone; nodes further down do not change it.
    laz_bb_mode = dynamic_cast<laz::LaZInternalBBProof*>(root) != nullptr;
    auto num = [&](const QNumber& q) { return pm->get_term_proof(manager->make_number(q)); };
    auto lit_term = [&](TheoryLit l) {
        return l.negated() ? manager->make_not(l.atom()) : l.atom();
    };
    // Negates by dropping an existing "not", so the negation of not a is a itself and not a double
    // negation.
    auto not_lit_term = [&](TheoryLit l) {
        return l.negated() ? l.atom() : manager->make_not(l.atom());
    };
    // A lambda cannot return from the function around it, so a missing literal is noted here and
    // tested once the branch has filled ch, before a null leaf can reach new_ExternalProof.
    bool failed = false;
    // The leaf of constraint c's literal; sets `failed` when it has none.
    auto lit_leaf = [&](int c) -> ExternalProof* {
        const TheoryLit l = to_lit(c);
        if (l == tlit_Undef) {
            failed = true;
            return nullptr;
        }
        return pm->get_term_proof(lit_term(l));
    };
    std::vector<proof::Proof*> stack{root};
    std::vector<ExternalProof*> ch;
    while (!stack.empty()) {
        proof::Proof* x = stack.back();
        if (!x) return nullptr;
        // A shared node can be pushed by several parents before it is converted; the later copies
        // end here.
        if (pm->find_in_cache(x)) {
            stack.pop_back();
            continue;
        }
        ch.clear();
        const char* rule = nullptr;
        // Sub-proofs not yet converted are pushed first; the node waits for them.
        auto ready = [&](std::initializer_list<proof::Proof*> subs) {
            bool all = true;
            // Runs from the last sub-proof to the first, which leaves the first on top of the
            // stack to be converted first. The result is true once nothing had to be pushed.
            for (auto it = subs.end(); it != subs.begin();) {
                proof::Proof* s = *--it;
                if (!s) return true;  // caught when popped: null children fail below
                if (!pm->find_in_cache(s)) {
                    stack.push_back(s);
                    all = false;
                }
            }
            return all;
        };
        if (auto* c = dynamic_cast<LaComb*>(x)) {
            if (!c->proof1 || !c->proof2) return nullptr;
            if (!ready({c->proof1, c->proof2})) continue;
            rule = "la-comb";
            ch = {num(c->factor1()), pm->find_in_cache(c->proof1), num(c->factor2()),
                  pm->find_in_cache(c->proof2)};
        } else if (auto* q = dynamic_cast<LaNeq*>(x)) {
            if (!q->proof1 || !q->proof2) return nullptr;
            if (!ready({q->proof1, q->proof2})) continue;
            rule = "la-neq";
            ch = {lit_leaf(q->constraint), pm->find_in_cache(q->proof1),
                  pm->find_in_cache(q->proof2)};
        } else if (auto* m = dynamic_cast<LaCombImp*>(x)) {
            if (!m->proof) return nullptr;
            if (!ready({m->proof})) continue;
            const TheoryLit l = to_lit(m->constraint);
            if (l == tlit_Undef) return nullptr;
            // This kind has no rule of its own. It becomes a la-comb, with factor 1 on both sides,
            // of the negated literal taken as a hypothesis and the converted sub-proof.
            ExternalProof* leaf = pm->get_term_proof(not_lit_term(l));
            ExternalProof* h;
            if (m->sign == 0) {
                h = pm->new_ExternalProof("la-hyp", 1, &leaf);
            } else {
                // An equality hypothesis carries a factor, and negating the constraint flips it: a
                // sign of 1 is written as -1.
                ExternalProof* hc[2] = {num(QNumber(-m->sign)), leaf};
                h = pm->new_ExternalProof("la-hyp-eq", 2, hc);
            }
            rule = "la-comb";
            ch = {num(QNumber(1)), h, num(QNumber(1)), pm->find_in_cache(m->proof)};
        } else if (auto* bb = dynamic_cast<laz::LaZInternalBBProof*>(x)) {
            if (!bb->left_proof || !bb->right_proof) return nullptr;
            if (!ready({bb->left_proof, bb->right_proof})) {
                // Done on the visit that finds sub-proofs missing, before those are converted,
                // because hypotheses inside them may cite the branch constraints and need their
                // literals.
                map_laz_bb_tlit(bb->left_constraint, bb->left_term);
                map_laz_bb_tlit(bb->right_constraint, bb->right_term);
                continue;
            }
            rule = "la-branch-and-bound";
            ch = {lit_leaf(bb->left_constraint), pm->find_in_cache(bb->left_proof),
                  lit_leaf(bb->right_constraint), pm->find_in_cache(bb->right_proof)};
        } else if (auto* h = dynamic_cast<LaHyp*>(x)) {
            // A zero sign means the literal stands without a factor; otherwise the sign goes in
            // front of it as a number.
            if (h->sign == 0) {
                rule = "la-hyp";
                ch = {lit_leaf(h->constraint)};
            } else {
                rule = "la-hyp-eq";
                ch = {num(QNumber(h->sign)), lit_leaf(h->constraint)};
            }
        } else if (auto* s = dynamic_cast<LaEqSplitLemma*>(x)) {
            // Built straight from the node's own terms with no constraint lookup, so this branch
            // cannot set failed.
            rule = "la-spliteq";
            ch = {pm->get_term_proof(s->eq), pm->get_term_proof(s->leq1),
                  pm->get_term_proof(s->leq2)};
        } else if (auto* u = dynamic_cast<LaUnitLemma*>(x)) {
            rule = "la-unit";
            ch = {pm->get_term_proof(lit_term(u->lit))};
        } else if (auto* l = dynamic_cast<laz::LaZBBLemma*>(x)) {
            if (l->first == tlit_Undef || l->second == tlit_Undef) return nullptr;
            rule = "la-branch-and-bound-lemma";
            ch = {pm->get_term_proof(lit_term(l->first)), pm->get_term_proof(lit_term(l->second))};
            // The third literal is optional, so the rule has two or three children; the first two
            // are required.
            if (l->third != tlit_Undef) ch.push_back(pm->get_term_proof(lit_term(l->third)));
        } else if (auto* e = dynamic_cast<laz::LaZEqSubProof*>(x)) {
            rule = "la-dioph";
            for (std::size_t k = 0; k < e->ids.size(); ++k) {
                // Factors and literals alternate, and a missing factor counts as one. With ids 4
                // and 7 and the single factor 2, the children are 2, literal of 4, 1, literal of
                // 7.
                ch.push_back(num(k < e->factors.size() ? e->factors[k] : LaComb::one));
                ch.push_back(lit_leaf(e->ids[k]));
            }
        } else if (auto* t = dynamic_cast<laz::LaZTighteningProof*>(x)) {
            // The tightened constraint (last) enters with factor 1.
            rule = "la-tight";
            ch.push_back(num(t->gcd));
            for (std::size_t k = 0; k < t->ids.size(); ++k) {
                // The k + 1 test gives the last id factor 1 even if factors has an entry for it.
                // With ids 3, 5, 9 and factors 2, 4, 6, the children after the gcd are 2, literal
                // of 3, 4, literal of 5, 1, literal of 9.
                ch.push_back(num(k < t->factors.size() && k + 1 < t->ids.size() ? t->factors[k]
                                                                                : LaComb::one));
                ch.push_back(lit_leaf(t->ids[k]));
            }
        } else {
            return nullptr;
        }
        // Tested before the node is popped and stored, so a rule with a null leaf never gets into
        // the shared cache.
        if (failed) return nullptr;
        stack.pop_back();
        pm->store_in_cache(
            x, pm->new_ExternalProof(rule, static_cast<unsigned>(ch.size()), ch.data()));
    }
    // The stack runs empty only after the root has been stored or found in the cache, so this
    // lookup returns its converted form.
    return pm->find_in_cache(root);
}

}  // namespace la
}  // namespace tarn
