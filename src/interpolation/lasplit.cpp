// Splitting of LA proofs over AB-mixed equalities. A disequality root whose equality a = b
// mixes the sides is cut at a new shared middle term m: the A side proves its half with the
// fake hypotheses on a = m, the B side with those on b = m, and the split is recorded in the
// EqItpMap. Any other proof is rebuilt with every hypothesis on an already split equality
// replaced by the combination of its two halves.
//
// Records are kept per node in `split_cache`, each proof in them holding one reference. The
// equations of S1 and S2 are scaled and shifted on copies: they can be the zero equation or
// the row of a live fake hypothesis.
#include <typeinfo>

#include "interpolation/eqitpmap.h"
#include "interpolation/lainterpolator.h"
#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"

namespace tarn {
namespace la {

namespace {

// Adds the two proofs with factor 1 each, which is what a null factor means. The new node takes
// over one reference to each premise, so callers pass a fresh node or the result of share.
LaComb* comb(proof::Proof* p, proof::Proof* q) {
    return new LaComb(nullptr, p, nullptr, q, 0, 0, 0);
}

QNumber* copy_factor(const QNumber* f) { return f ? new QNumber(*f) : nullptr; }

}  // namespace

// The pointer leads into split_cache itself, so a record has to be read or copied before another
// one is inserted, which may move it.
Interpolator::SplitData* Interpolator::find_split(const proof::Proof* p) {
    auto it = split_cache.find(p);
    return it == split_cache.end() ? nullptr : &it->second;
}

void Interpolator::split_handle_hyp(LaHyp* h, Term_ const* split_atom, bool splitting,
                                    itp::EqItpMap& map) {
    proof_stack.pop_back();
    SplitData r;
    if (is_zero_constr(h->constraint)) {
        // Both sides while splitting, so a combination over it finds a B proof too.
        r.A_proof = proof::share(h);
        r.A_eq = &zero;
        if (splitting) {
            r.B_proof = proof::share(h);
            r.B_eq = &zero;
        }
        split_cache[h] = r;
        return;
    }
    const TheoryLit l = to_lit(h->constraint);
    if (l == tlit_Undef) throw error("unknown constraint in LaHyp");
    // A hypothesis on the equality being cut is replaced by the zero proof on both sides. Its
    // contribution comes back at the root, where the fake hypotheses on the middle term are
    // combined with the rebuilt premises. Each slot of the record takes its own reference.
    if (splitting && l.atom() == split_atom) {
        r.A_proof = proof::share(get_zero_proof());
        r.B_proof = proof::share(get_zero_proof());
        r.A_eq = r.B_eq = &zero;
        split_cache[h] = r;
        return;
    }
    auto entry = l.atom() == split_atom ? map.entries.end() : map.entries.find(l.atom());
    if (entry != map.entries.end()) {
        if (l.negated()) throw error("can't handle negated AB-mixed equality");
        const itp::EqItpInfo info = entry->second;
        // The equality was split by an earlier request, so its recorded middle term is reused. The
        // row 1 * m, over the fake variable of that term, serves both halves.
        Equation* e = new_equation();
        e->add_var(QNumber(1), mapper->get_fake_variable(info.common_term));
        std::pair<LaFakeHyp*, LaFakeHyp*> f =
            make_fake_hyp(info.A_term, info.B_term, info.common_term, h, e, e);
        // The fresh halves go into the record without share, since it takes over their first
        // reference. While splitting, each side gets its own half; otherwise the sum of both takes
        // the hypothesis's place in the one rebuilt proof.
        if (splitting) {
            r = {f.first, f.second, f.first->row, f.second->row};
        } else {
            r.A_proof = comb(f.first, f.second);
            r.A_eq = get_comb(nullptr, f.first->row, nullptr, f.second->row);
        }
        split_cache[h] = r;
        return;
    }
    const itp::TheoryAtomClassifier::status st = classify(l.atom());
    if (splitting) {
        // B is tested first, so a shared hypothesis goes to the B proof and the A proof gets zero.
        // One real and one zero half keep both proofs the same shape as the original.
        if (classifier->is_B_colorable(st)) {
            r = {proof::share(get_zero_proof()), proof::share(h), &zero,
                 get_as_rhs(h->constraint, h->sign)};
        } else if (classifier->is_A_colorable(st)) {
            r = {proof::share(h), proof::share(get_zero_proof()),
                 get_as_rhs(h->constraint, h->sign), &zero};
        } else {
            throw error("AB-mixed term not found in eq_itp map");
        }
    } else {
        // Without a split there is one result, kept in A_proof whichever side the hypothesis is
        // on, and B_proof stays null. A mixed atom is refused because it would survive in the
        // rebuilt proof.
        if (st == itp::TheoryAtomClassifier::AB_MIXED || st == itp::TheoryAtomClassifier::UNKNOWN) {
            throw error("AB-mixed term not found in eq_itp map");
        }
        r.A_proof = proof::share(h);
        r.A_eq = get_as_rhs(h->constraint, h->sign);
    }
    split_cache[h] = r;
}

void Interpolator::split_handle_comb(LaComb* c, bool splitting) {
    const bool have1 = find_split(c->proof1) != nullptr;
    const bool have2 = find_split(c->proof2) != nullptr;
    if (!have1) proof_stack.push_back(c->proof1);
    if (!have2 && c->proof2 != c->proof1) proof_stack.push_back(c->proof2);
    if (!have1 || !have2) return;
    proof_stack.pop_back();
    const SplitData s1 = *find_split(c->proof1);
    const SplitData s2 = *find_split(c->proof2);
    // Records of LaCombImp nodes carry no equation, so a missing one makes the combination's
    // equation null as well.
    auto eq = [&](Equation* e1, Equation* e2) {
        return e1 && e2 ? get_comb(c->coeff1, e1, c->coeff2, e2) : nullptr;
    };
    SplitData r;
    // Both halves keep the original factors: with factors 2 and 3 the A proof is 2 * A1 + 3 * A2
    // and the B proof 2 * B1 + 3 * B2. The factors are copied so that each new node has its own.
    r.A_proof = new LaComb(copy_factor(c->coeff1), proof::share(s1.A_proof), copy_factor(c->coeff2),
                           proof::share(s2.A_proof), 0, 0, 0);
    r.A_eq = eq(s1.A_eq, s2.A_eq);
    if (splitting) {
        r.B_proof = new LaComb(copy_factor(c->coeff1), proof::share(s1.B_proof),
                               copy_factor(c->coeff2), proof::share(s2.B_proof), 0, 0, 0);
        r.B_eq = eq(s1.B_eq, s2.B_eq);
    }
    split_cache[c] = r;
}

void Interpolator::split_handle_comb_imp(LaCombImp* m, bool splitting, itp::EqItpMap& map) {
    if (splitting) throw error("can't split a LaCombImp");
    SplitData* s = find_split(m->proof);
    if (!s) {
        proof_stack.push_back(m->proof);
        return;
    }
    proof_stack.pop_back();
    const TheoryLit l = to_lit(m->constraint);
    // The rebuilt node keeps its constraint unchanged, so an equality that was already split would
    // bring the mixed atom back. An id without a literal passes this test.
    if (l != tlit_Undef && map.entries.find(l.atom()) != map.entries.end()) {
        throw error("constraint implied by LaCombImp is in the EqItpMap");
    }
    SplitData r;
    r.A_proof = new LaCombImp(m->constraint, m->sign, proof::share(s->A_proof));
    split_cache[m] = r;
}

void Interpolator::split_handle_fakehyp(LaFakeHyp* f, bool splitting) {
    proof_stack.pop_back();
    const TheoryLit l = to_lit(f->constraint);
    // Without a literal there is no atom to classify, so the status is set to UNKNOWN, which a
    // rebuild without a split refuses.
    const itp::TheoryAtomClassifier::status st =
        l == tlit_Undef ? itp::TheoryAtomClassifier::UNKNOWN : classify(l.atom());
    SplitData r;
    if (splitting) {
        if (classifier->is_B_colorable(st)) {
            r = {proof::share(f), proof::share(f), &zero, f->row};
        } else if (classifier->is_A_colorable(st)) {
            r = {proof::share(f), proof::share(f), f->row, &zero};
        } else {
            throw error("AB-mixed term in a LaFakeHyp");
        }
    } else {
        if (st == itp::TheoryAtomClassifier::AB_MIXED || st == itp::TheoryAtomClassifier::UNKNOWN) {
            throw error("AB-mixed term in a LaFakeHyp");
        }
        r.A_proof = proof::share(f);
        r.A_eq = f->row;
    }
    split_cache[f] = r;
}

std::pair<proof::Proof*, proof::Proof*> Interpolator::split_mixed_proof(
    itp::TheoryAtomClassifier* c, proof::Proof* p, itp::EqItpMap& map) {
    RequestScope scope(this);
    // The split records go when the request ends, whatever way it ends.
    struct ClearSplits {
        Interpolator* itp;
        ~ClearSplits() { itp->clear_split_cache(); }
    } clear_splits{this};
    classifier = c;
    proof_stack.clear();
    LaNeq* root_neq = dynamic_cast<LaNeq*>(p);
    bool splitting = false;
    Term_ const* split_atom = nullptr;
    if (root_neq) {
        const TheoryLit l = to_lit(root_neq->constraint);
        if (l == tlit_Undef) throw error("unmapped neq in a LaNeq rule");
        const itp::TheoryAtomClassifier::status st = classify(l.atom());
        if (st == itp::TheoryAtomClassifier::UNKNOWN) throw error("atom unknown to the classifier");
        if (st == itp::TheoryAtomClassifier::AB_MIXED) {
            // The cut needs an atom with two sides to put a middle term between; its children 0
            // and 1 are read as those sides further down.
            if (!manager->is_equality(l.atom()->get_symbol())) {
                throw error("Only AB-mixed equalities can be split");
            }
            splitting = true;
            split_atom = l.atom();
        } else if (classifier->classify_atom(l.atom()) == itp::TheoryAtomClassifier::UNKNOWN) {
            // The atom is known only through its terms, so it is registered on one side now, with
            // B preferred if both fit. Later requests then find it by classify_atom.
            if (classifier->is_B_colorable(st)) {
                classifier->add_B_atom(l.atom());
            } else {
                classifier->add_A_atom(l.atom());
            }
        }
        proof_stack.push_back(root_neq->proof1);
        proof_stack.push_back(root_neq->proof2);
    } else {
        proof_stack.push_back(p);
    }
    // With nothing to cut and no equality split earlier, the premises are reused as they are and
    // the loop below has no work. The test for an existing record matters when both premises are
    // the same node: a second share would leave a reference that nobody releases.
    if (!splitting && map.entries.empty()) {
        for (proof::Proof* x : proof_stack) {
            if (!find_split(x)) split_cache[x].A_proof = proof::share(x);
        }
        proof_stack.clear();
    }
    // The stack is last in, first out, so proof2 of the root is walked before proof1. With one
    // hypothesis on the split equality in each premise, h1 is therefore the one from proof2 and h2
    // the one from proof1, which is why f2 scales the proof1 halves and f1 those of proof2.
    LaHyp* h1 = nullptr;
    LaHyp* h2 = nullptr;
    const QNumber* f1 = nullptr;
    const QNumber* f2 = nullptr;
    // A null factor pointer already means 1, so these flags tell a factor of 1 that was found from
    // one that was never seen. In the second case the equations stay unscaled.
    bool have_f1 = false, have_f2 = false;
    while (!proof_stack.empty()) {
        proof::Proof* x = proof_stack.back();
        if (x && find_split(x)) {
            proof_stack.pop_back();
        } else if (auto* cb = dynamic_cast<LaComb*>(x)) {
            split_handle_comb(cb, splitting);
            // The factors are read only once the combination has its record. On its first visit
            // its premises may not have been walked yet, and h1 and h2 could still be null.
            if (splitting && find_split(cb)) {
                // The factors with which the two hypotheses of the split equality enter.
                if (h2 && cb->proof1 == h2) f2 = cb->coeff1, have_f2 = true;
                if (h2 && cb->proof2 == h2) f2 = cb->coeff2, have_f2 = true;
                if (h1 && cb->proof1 == h1) f1 = cb->coeff1, have_f1 = true;
                if (h1 && cb->proof2 == h1) f1 = cb->coeff2, have_f1 = true;
            }
        } else if (auto* h = dynamic_cast<LaHyp*>(x)) {
            if (splitting && !is_zero_constr(h->constraint)) {
                const TheoryLit l = to_lit(h->constraint);
                if (l != tlit_Undef && l.atom() == split_atom) {
                    if (!h1) {
                        h1 = h;
                    } else if (h != h1) {
                        h2 = h;
                    }
                }
            }
            split_handle_hyp(h, split_atom, splitting, map);
        } else if (auto* fh = dynamic_cast<LaFakeHyp*>(x)) {
            split_handle_fakehyp(fh, splitting);
        } else if (auto* m = dynamic_cast<LaCombImp*>(x)) {
            split_handle_comb_imp(m, splitting, map);
        } else {
            const char* name = x ? typeid(*x).name() : typeid(const proof::Proof*).name();
            throw error(std::string("Unexpected proof rule to split: ") + name);
        }
    }
    if (!splitting) {
        if (root_neq) {
            return {
                new LaNeq(root_neq->constraint, proof::share(find_split(root_neq->proof1)->A_proof),
                          proof::share(find_split(root_neq->proof2)->A_proof)),
                nullptr};
        }
        // The caller gets a reference of its own, because the record's is released when
        // clear_splits goes out of scope.
        return {proof::share(find_split(p)->A_proof), nullptr};
    }
    if (!h1 || !h2) throw error("split equality without its two hypotheses");
    Term_ const* a = split_atom->get_child(0);
    Term_ const* b = split_atom->get_child(1);
    // The children can come in either order. After the swap b is the term on the B side, and the
    // roles of ea and eb as well as the recorded A_term and B_term depend on that.
    if (!classifier->is_B_colorable(classifier->classify(b, false))) std::swap(a, b);
    const SplitData s1 = *find_split(root_neq->proof1);
    const SplitData s2 = *find_split(root_neq->proof2);
    Equation ea, eb;
    const bool o = make_linear_exprs(a, b, linear_term(h2->constraint), ea, eb);
    (o ? ea : eb).mult(QNumber(-1));
    // Copies are handed to equations, which frees them when the request ends, also if something
    // below throws.
    auto copy = [&](const Equation* e) {
        Equation* c = new Equation(*e);
        equations.push_back(c);
        return c;
    };
    Equation* a1 = copy(s1.A_eq);
    Equation* b1 = copy(s1.B_eq);
    Equation* a2 = copy(s2.A_eq);
    Equation* b2 = copy(s2.B_eq);
    if (have_f2) {
        // Dividing by the factor expresses the halves per single use of the hypothesis: with
        // factor 4, a row 8x becomes 2x. This has to precede the subtraction of ea and eb, which
        // are not scaled.
        const QNumber inv = (f2 ? *f2 : LaComb::one).inv();
        a1->mult(inv);
        b1->mult(inv);
    }
    if (have_f1) {
        const QNumber inv = (f1 ? *f1 : LaComb::one).inv();
        a2->mult(inv);
        b2->mult(inv);
    }
    sub_equation(a1, ea);
    sub_equation(a2, ea);
    sub_equation(b1, eb);
    sub_equation(b2, eb);
    Term_ const* m = build_leq_term(a1, false);
    if (!o) m = manager->make_times(manager->make_number(-1), m);
    std::pair<LaFakeHyp*, LaFakeHyp*> fk1 = make_fake_hyp(a, b, m, h2, a1, b1);
    std::pair<LaFakeHyp*, LaFakeHyp*> fk2 = make_fake_hyp(a, b, m, h1, a1, b1);
    // The fake hypotheses pass their first reference to the new nodes, while the rebuilt premises
    // are shared because the split records still hold and later release theirs.
    LaNeq* a_side = new LaNeq(fk1.first->constraint, comb(fk1.first, proof::share(s1.A_proof)),
                              comb(fk2.first, proof::share(s2.A_proof)));
    LaNeq* b_side = new LaNeq(fk1.second->constraint, comb(fk1.second, proof::share(s1.B_proof)),
                              comb(fk2.second, proof::share(s2.B_proof)));
    itp::EqItpInfo info;
    info.A_term = a;
    info.B_term = b;
    info.common_term = m;
    // The entry is written only after every check above has passed, so an error leaves the map
    // without it. From now on split_handle_hyp replaces other hypotheses on this atom by halves
    // over m.
    map.insert(split_atom, info);
    // The two new equalities are registered with their sides, so that a later request can classify
    // the atoms of the returned proofs.
    classifier->add_A_atom(make_interface_equality(manager, a, m));
    classifier->add_B_atom(make_interface_equality(manager, b, m));
    return {a_side, b_side};
}

}  // namespace la
}  // namespace tarn
