// The request and the proof walk of LA interpolation, with the rules of the rational proof
// nodes. The walk is iterative over `proof_stack`: a handler either pushes the premises that
// have no summary yet (leaving its node on the stack) or pops its node and stores its summary,
// so a shared node is handled once. Hypotheses on B-colourable atoms (shared ones included)
// contribute nothing and make their terms B-visible; A-local ones contribute their constraint.
#include "interpolation/lainterpolator.h"

#include <typeinfo>

#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "theories/la/laitphooks.h"
#include "theories/laz/lazproof.h"
#include "util/terminationtest.h"

namespace tarn {
namespace la {

namespace {

[[noreturn]] void unrecognized(const proof::Proof* p, const char* prefix) {
    const char* name = p ? typeid(*p).name() : typeid(const proof::Proof*).name();
    throw Exception(std::string(prefix) + name, true);
}

}  // namespace

Interpolator::RequestScope::RequestScope(Interpolator* i) : itp(i) {
    itp->clear_cache();
    itp->clear_split_cache();
    itp->laz_bb_mode = false;
    itp->bb_tlits.clear();
}

Interpolator::RequestScope::~RequestScope() {
    itp->clear_cache();
    itp->laz_bb_mode = false;
    itp->bb_tlits.clear();
    itp->proof_stack.clear();
    if (itp->flipped) {
        // The flipped classifier is destroyed here, so no pointer to it may stay behind. A
        // classifier passed in by the caller is left in place after the request.
        if (itp->classifier == itp->flipped.get()) itp->classifier = nullptr;
        itp->flipped.reset();
    }
}

Interpolator::Interpolator(TermManager* manager, Solver* solver, ItpLinearTermMapper* mapper,
                           Mode mode, bool use_floor)
    : manager(manager),
      solver(solver),
      mapper(mapper),
      mode(mode),
      use_floor(use_floor),
      epsilon_var(mapper->get_epsilon_var()),
      zero_constraint(mapper->get_zero_constraint()) {}

Interpolator::~Interpolator() {
    clear_cache();
    clear_split_cache();
    proof::release(zero_proof);
}

LaHyp* Interpolator::get_zero_proof() {
    // Made on first use and kept across requests. The interpolator holds one reference until its
    // destructor, so code that stores the node must take its own with share.
    if (!zero_proof) zero_proof = new LaHyp(zero_constraint, 0);
    return zero_proof;
}

Interpolator::Summary* Interpolator::find_in_cache(const proof::Proof* p) const {
    auto it = cache.find(p);
    return it == cache.end() ? nullptr : it->second;
}

Interpolator::Summary* Interpolator::store_in_cache(const proof::Proof* p) {
    Summary*& slot = cache[p];
    // A node stored again loses its earlier summary. Summaries live on the heap, so pointers to
    // those of other nodes, such as the premises held by handle_comb, stay valid even if the
    // insertion moves the table.
    delete slot;
    slot = new Summary();
    return slot;
}

void Interpolator::clear_cache() {
    for (auto& kv : cache) delete kv.second;
    cache.clear();
    tvar_map.clear();
    laz_guards.clear();
    for (auto it = equations.rbegin(); it != equations.rend(); ++it) delete *it;
    equations.clear();
    numbers.clear();
}

void Interpolator::clear_split_cache() {
    for (auto& kv : split_cache) {
        proof::release(kv.second.A_proof);
        proof::release(kv.second.B_proof);
    }
    split_cache.clear();
}

const QNumber* Interpolator::keep(const QNumber& q) {
    // A deque does not move its elements on push_back, so pointers handed out earlier stay good
    // while more products are added; a vector would break the summaries that hold them.
    numbers.push_back(q);
    return &numbers.back();
}

Equation* Interpolator::new_equation() {
    equations.push_back(new Equation());
    return equations.back();
}

itp::TheoryAtomClassifier::status Interpolator::classify(Term_ const* t) const {
    itp::TheoryAtomClassifier::status s = classifier->classify_atom(t);
    if (s == itp::TheoryAtomClassifier::UNKNOWN) s = classifier->classify(t, false);
    return s;
}

TheoryLit Interpolator::to_lit(int c) {
    // In this mode the request's own table overrides the mapper. An id stored there as tlit_Undef
    // is returned as such and not looked up further, so callers still have to test for it.
    if (laz_bb_mode) {
        auto it = bb_tlits.find(c);
        if (it != bb_tlits.end()) return it->second;
    }
    return mapper->to_lit(c);
}

LinearTerm Interpolator::linear_term(int c) {
    if (laz_bb_mode) {
        auto it = bb_tlits.find(c);
        if (it != bb_tlits.end()) {
            if (it->second == tlit_Undef) {
                throw error("unsupported BB constraint in LaZInternalBBProof");
            }
            return mapper->make_linear(it->second);
        }
    }
    return mapper->linear_term(c);
}

int Interpolator::hyp_side(TheoryLit l, const char* msg) {
    const itp::TheoryAtomClassifier::status s = classify(l.atom());
    if (classifier->is_B_colorable(s)) return 1;
    if (classifier->is_A_colorable(s)) return 0;
    throw error(msg);
}

// ---------------------------------------------------------------- request

Term_ const* Interpolator::get_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) {
    RequestScope scope(this);
    classifier = c;
    if (mode == SINGLE_NEGATED_B) {
        flipped.reset(new itp::TheoryAtomClassifier(c->flip()));
        classifier = flipped.get();
    }
    Term_ const* result;
    if (auto* bb = dynamic_cast<laz::LaZInternalBBProof*>(p)) {
        laz_bb_mode = true;
        result = do_get_laz_bb_interpolant(bb);
    } else {
        result = do_get_interpolant(p);
    }
    if (mode == SINGLE_NEGATED_B) result = manager->make_not(result);
    return result;
}

Term_ const* Interpolator::do_get_interpolant(proof::Proof* root) {
    // The scope does not reset bvisible, so it is emptied here. A call in the middle of another
    // walk would destroy that walk's summaries and stack.
    bvisible.clear();
    clear_cache();
    proof_stack.clear();
    Term_ const* result = nullptr;
    // These lemmas are solved whole, and their rules apply only when the lemma is the root. A null
    // result sends the root to the walk below.
    if (auto* s = dynamic_cast<LaEqSplitLemma*>(root)) {
        result = get_interpolant_from_split_lemma(s);
    } else if (auto* u = dynamic_cast<LaUnitLemma*>(root)) {
        result = get_interpolant_from_unit_lemma(u);
    } else if (auto* e = dynamic_cast<laz::LaZEqSubProof*>(root)) {
        result = get_interpolant_from_laz_eqproof(e);
    } else if (auto* b = dynamic_cast<laz::LaZBBLemma*>(root)) {
        result = get_interpolant_from_laz_bb_lemma(b);
    }
    if (result) {
        clear_cache();
        return result;
    }
    proof_stack.push_back(root);
    while (!proof_stack.empty()) {
        proof::Proof* n = proof_stack.back();
        if (n && find_in_cache(n)) {
            proof_stack.pop_back();
        } else if (auto* c = dynamic_cast<LaComb*>(n)) {
            handle_comb(c, bvisible);
        } else if (auto* h = dynamic_cast<LaHyp*>(n)) {
            handle_hyp(h, bvisible);
        } else if (auto* m = dynamic_cast<LaCombImp*>(n)) {
            handle_comb_imp(m, bvisible);
        } else if (auto* q = dynamic_cast<LaNeq*>(n); q && n == root) {
            handle_neq(q);
        } else if (auto* f = dynamic_cast<LaFakeHyp*>(n)) {
            handle_fakehyp(f, bvisible);
        } else if (auto* t = dynamic_cast<laz::LaZTighteningProof*>(n)) {
            if (use_floor) {
                handle_tightproof_floor(t, bvisible);
            } else {
                handle_tightproof(t, bvisible);
            }
        } else {
            // A disequality below the root would be pushed forever: refused like any node
            // the walk cannot take there.
            unrecognized(n, "Unrecognized proof rule: ");
        }
    }
    // handle_neq pops its node without storing a summary, so a root that has none is the
    // disequality, and the cast below relies on that.
    if (Summary* s = find_in_cache(root)) {
        result = build_term_from_eq_list(*s);
    } else {
        auto* q = static_cast<LaNeq*>(root);
        Term_ const* i1 = build_term_from_eq_list(*find_in_cache(q->proof1));
        Term_ const* i2 = build_term_from_eq_list(*find_in_cache(q->proof2));
        const TheoryLit l = to_lit(q->constraint);
        if (l == tlit_Undef) throw error("unmapped neq in a LaNeq rule");
        const itp::TheoryAtomClassifier::status st = classify(l.atom());
        // A disequality stands for two strict cases, each refuted through one premise. If it
        // belongs to B, either case may hold there, so A must entail both partial interpolants. If
        // it is A-local, A knows only that one of the cases holds and so entails just the
        // disjunction.
        if (classifier->is_B_colorable(st)) {
            result = manager->make_and(i1, i2);
        } else if (classifier->is_A_colorable(st)) {
            result = manager->make_or(i1, i2);
        } else {
            throw error("AB-mixed neq in a LaNeq rule");
        }
    }
    // Guards turn the result into an implication: with guards g1 and g2 it becomes not (g1 and g2)
    // or result. They have to be made into terms before clear_cache, which empties the list.
    if (!laz_guards.empty()) {
        Term_ const* g = manager->make_true();
        for (Equation* e : laz_guards) g = manager->make_and(g, build_leq_term(e, true));
        result = manager->make_or(manager->make_not(g), result);
    }
    clear_cache();
    return result;
}

// ---------------------------------------------------------------- rational rules

void Interpolator::handle_hyp(LaHyp* h, TermSet& bv) {
    proof_stack.pop_back();
    Summary* s = store_in_cache(h);
    // The zero constraint has no literal, so it must be caught before to_lit, whose tlit_Undef
    // would raise an error. Its entry reads 0 <= 0.
    if (is_zero_constr(h->constraint)) {
        s->push_back({nullptr, &zero});
        return;
    }
    const TheoryLit l = to_lit(h->constraint);
    if (l == tlit_Undef) throw error("unknown constraint in LaHyp");
    if (hyp_side(l, "AB-mixed term in LaHyp") == 1) {
        // The hypothesis itself adds 0 <= 0, but its variables go into bv, the set that
        // combine_eq_coeff_lists is given when later entries are joined.
        collect_vars(l.atom(), &bv);
        s->push_back({nullptr, &zero});
    } else {
        s->push_back({nullptr, get_as_rhs(h->constraint, h->sign)});
    }
}

void Interpolator::handle_fakehyp(LaFakeHyp* f, TermSet& bv) {
    proof_stack.pop_back();
    Summary* s = store_in_cache(f);
    const TheoryLit l = to_lit(f->constraint);
    if (l == tlit_Undef) throw error("unknown constraint in LaFakeHyp");
    if (hyp_side(l, "AB-mixed term in LaFakeHyp") == 1) {
        collect_vars(l.atom(), &bv);
        s->push_back({nullptr, &zero});
    } else {
        s->push_back({nullptr, f->row});
    }
}

Interpolator::Summary Interpolator::scaled(const Summary& s, const QNumber* f) {
    if (!f) return s;
    Summary out;
    out.reserve(s.size());
    // An entry without a coefficient takes the pointer f itself, so f has to outlive the summary:
    // it points into the proof node or into numbers. With factor 3, (2, E) becomes (6, E) and
    // (null, E) becomes (3, E).
    for (const Entry& e : s) out.push_back({e.coeff ? keep(*e.coeff * *f) : f, e.eq});
    return out;
}

// Runs twice for a node whose premises are new: first it pushes them and leaves, then, on top of
// the stack again with both summaries stored, it pops itself and combines them. A premise used
// twice is pushed once.
void Interpolator::handle_comb(LaComb* n, TermSet& bv) {
    Summary* s1 = find_in_cache(n->proof1);
    Summary* s2 = find_in_cache(n->proof2);
    if (!s1) proof_stack.push_back(n->proof1);
    if (!s2 && n->proof2 != n->proof1) proof_stack.push_back(n->proof2);
    if (!s1 || !s2) return;
    proof_stack.pop_back();
    // Every entry of a premise's summary takes the factor; one premise used twice takes the
    // sum of its factors.
    Summary* out = store_in_cache(n);
    if (n->proof1 == n->proof2) {
        const QNumber* f = keep(n->factor1() + n->factor2());
        combine_eq_coeff_lists(scaled(*s1, f), Summary(), out, bv);
    } else {
        combine_eq_coeff_lists(scaled(*s1, n->coeff1), scaled(*s2, n->coeff2), out, bv);
    }
}

void Interpolator::handle_comb_imp(LaCombImp* m, TermSet& bv) {
    Summary* sp = find_in_cache(m->proof);
    if (!sp) {
        proof_stack.push_back(m->proof);
        return;
    }
    proof_stack.pop_back();
    const TheoryLit l = to_lit(m->constraint);
    if (l == tlit_Undef) throw error("unkonwn constraint in LaCombImp");
    Equation* e;
    if (hyp_side(l, "AB-mixed term in LaCombImp") == 1) {
        collect_vars(l.atom(), &bv);
        e = &zero;
    } else {
        // The node joins its premise with the negation of its constraint, so an A-local one
        // contributes ~l. to_constraint gives 0 when ~l has no id; the equation is then built from
        // the literal's linear constraint directly.
        const int nc = mapper->to_constraint(~l);
        e = nc != 0 ? get_as_rhs(nc, m->sign) : rhs_of(mapper->make_linear(~l), m->sign);
    }
    Summary one{{nullptr, e}};
    Summary premise = *sp;
    Summary* out = store_in_cache(m);
    combine_eq_coeff_lists(one, premise, out, bv);
}

void Interpolator::handle_neq(LaNeq* q) {
    const bool have1 = find_in_cache(q->proof1) != nullptr;
    const bool have2 = find_in_cache(q->proof2) != nullptr;
    if (!have1) proof_stack.push_back(q->proof1);
    if (!have2 && q->proof2 != q->proof1) proof_stack.push_back(q->proof2);
    if (have1 && have2) proof_stack.pop_back();
}

Term_ const* Interpolator::get_interpolant_from_split_lemma(const LaEqSplitLemma* l) {
    // 1 for A (tested first: shared atoms count as A here), 0 for B.
    auto side = [&](Term_ const* t) {
        const itp::TheoryAtomClassifier::status s = classify(t);
        if (classifier->is_A_colorable(s)) return 1;
        if (classifier->is_B_colorable(s)) return 0;
        throw error("AB-mixed term in LaEqSplitLemma");
    };
    const int e = side(l->eq), p = side(l->leq1), q = side(l->leq2);
    // The sides are read as a binary number in which eq weighs 4, leq1 2 and leq2 1; the conflict
    // is not eq, leq1 and leq2 together. With only leq1 in A the code is 2 and the interpolant is
    // leq1 itself. With eq and leq1 in A it is 6, and A entails not leq2.
    switch (e * 4 + p * 2 + q) {
        case 7:
            return manager->make_false();
        case 6:
            return manager->make_not(l->leq2);
        case 5:
            return manager->make_not(l->leq1);
        case 4:
            return manager->make_not(l->eq);
        case 3:
            return l->eq;
        case 2:
            return l->leq1;
        case 1:
            return l->leq2;
        default:
            return manager->make_true();
    }
}

Term_ const* Interpolator::get_interpolant_from_unit_lemma(const LaUnitLemma* l) {
    // The lemma's conflict is the negation of its one literal.
    const itp::TheoryAtomClassifier::status s = classify(l->lit.atom());
    // If the literal belongs to B, A contributes nothing and the interpolant is true; if it is
    // A-local, A alone is contradictory and the interpolant is false. Shared atoms fall in the
    // first case.
    if (classifier->is_B_colorable(s)) return manager->make_true();
    if (classifier->is_A_colorable(s)) return manager->make_false();
    throw error("AB-mixed term in LaUnitLemma");
}

// ---------------------------------------------------------------- the solver's hooks

namespace {

class Hooks : public InterpolationHooks {
  public:
    Hooks(TermManager* manager, Solver* solver, LinearTermMapper* mapper,
          hsh::HashMap<int, TheoryEq*>& interface_eqs, int mode, bool use_floor,
          const TerminationTest* t)
        : itp_mapper(manager, mapper, interface_eqs),
          interpolator(manager, solver, &itp_mapper, Interpolator::mode_of_option(mode),
                       use_floor) {
        interpolator.set_termination_test(t);
    }
    Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override {
        return interpolator.get_interpolant(c, p);
    }
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                              proof::Proof* p,
                                                              itp::EqItpMap& map) override {
        return interpolator.split_mixed_proof(c, p, map);
    }
    ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override {
        return interpolator.get_external_proof(m, p);
    }

  private:
    // Must stay declared before interpolator, whose constructor takes this object's address and
    // calls its getters: members are built in declaration order and destroyed in reverse.
    LaItpMapper itp_mapper;
    Interpolator interpolator;
};

}  // namespace

// The returned object keeps a reference to interface_eqs and the plain pointers, so the caller has
// to keep all of them alive while the hooks are in use. Equalities added to the table later are
// seen.
std::unique_ptr<InterpolationHooks> make_interpolation_hooks(
    TermManager* manager, Solver* solver, LinearTermMapper* mapper,
    hsh::HashMap<int, TheoryEq*>& interface_eqs, int mode, bool use_floor,
    const TerminationTest* termination_test) {
    return std::unique_ptr<InterpolationHooks>(
        new Hooks(manager, solver, mapper, interface_eqs, mode, use_floor, termination_test));
}

}  // namespace la
}  // namespace tarn
