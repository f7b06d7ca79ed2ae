/*
 * Builds a resolution proof for a conflict of the interval search and stores the lemmas it shares
 * with other proofs. A derivation starts with begin_proof, collects steps through add_res_proof
 * and add_marking_proof, and is folded into current_proof by end_proof. notify_redundant may then
 * rewrite that result before set_proof files it under the learnt constraint or set_unsat_proof
 * makes it the refutation. make_pivot_lit brings bounds into the form t >= c, so that literals can
 * be matched by plain comparison.
 */
#include "theories/fpic/fpicproof.h"

#include <algorithm>
#include <cassert>

#include "terms/termmanager.h"
#include "theories/euf/eufproof.h"
#include "theories/fpic/fpicsteps.h"

namespace tarn {
namespace fp {

const FpBoundLit boundlit_Undef{nullptr, tlit_Undef};

// NaN is the least value in this order, so t >= NaN is simply true, while a NaN term fails the
// other bounds. The literal's sign is applied to the whole atom at the end.
TheoryLit FpBoundLit::to_lit(TermManager* mgr) const {
    if (!bounded_term) return value_lit;
    Term_ const* c = value_lit.atom();
    QNumber bits;
    if (!mgr->is_number(c->get_symbol(), &bits)) bits = QNumber(0L);
    std::uint64_t e = 0, s = 0;
    IEEEFloat::format f;
    if (mgr->is_fp_type(c->get_symbol()->get_output_type(), &e, &s)) f = IEEEFloat::format(e, s);
    const IEEEFloat v = IEEEFloat::from_bits(bits, f);
    Term_ const* t = bounded_term;
    Term_ const* atom;
    if (v.is_nan()) {
        atom = mgr->make_true();
    } else if (v.is_zero()) {
        Term_ const* pz = mgr->make_fp_bits_number(QNumber(0L), e, s);
        atom = mgr->make_fp_le(pz, t);
        // The atom 0 <= t also admits t = -0, because floating-point comparison treats both zeros
        // as equal. That suits the bound -0, but t >= +0 must exclude -0, hence the extra
        // conjunct.
        if (!v.get_sign()) {
            IEEEFloat mz = v;
            mz.self_zero(true);
            Term_ const* nz = mgr->make_fp_bits_number(mz.get_bits(), e, s);
            atom = mgr->make_and(atom, mgr->make_not(mgr->make_equal(t, nz)));
        }
    } else {
        atom = mgr->make_fp_le(c, t);
    }
    return TheoryLit(atom, value_lit.negated());
}

// ---- nodes -----------------------------------------------------------------------------------

FpIntervalProof::~FpIntervalProof() = default;
void FpIntervalProof::debug_dump_rec(std::ostream&, int, bool) const {}
FpIntervalHyp::~FpIntervalHyp() = default;
FpIntervalLemma::~FpIntervalLemma() = default;

FpIntervalRes::~FpIntervalRes() {
    proof::release(first_premise);
    for (Step& s : steps) proof::release(s.second);
}

FpIntervalSymbolicRounding::~FpIntervalSymbolicRounding() { proof::release(sub); }
FpRoundingLemma::~FpRoundingLemma() = default;
FpRoundingEqProof::~FpRoundingEqProof() { proof::release(proof); }

// ---- manager ---------------------------------------------------------------------------------

bool FpIntervalProofManager::Lemma_lt::operator()(const FpBoundLit& x, const FpBoundLit& y) const {
    // Negated literals come first, then plain ones, then lower term ids. Constants compare by id,
    // not by value, so x >= 2 may precede x >= 1.
    if (x.negated() != y.negated()) return x.negated();
    if (x.bounded_term == y.bounded_term)
        return x.value_lit.atom()->get_id() < y.value_lit.atom()->get_id();
    if (!x.bounded_term) return true;
    if (!y.bounded_term) return false;
    return x.bounded_term->get_id() < y.bounded_term->get_id();
}

std::size_t FpIntervalProofManager::Lemma_hash_eq::operator()(FpIntervalLemma const* l) const {
    std::uint64_t h = 0;
    for (const FpBoundLit& b : l->literals) {
        const std::uint64_t id = b.bounded_term ? std::uint64_t(b.bounded_term->get_id()) << 32 : 0;
        h ^= (h << 6) + (h >> 2) + std::uint64_t(b.value_lit.word()) + id;
    }
    return static_cast<std::size_t>(h);
}

bool FpIntervalProofManager::Lemma_hash_eq::operator()(FpIntervalLemma const* a,
                                                       FpIntervalLemma const* b) const {
    // Order counts here and in the hash, so new_tlemma has to fix the order of the literals before
    // it looks a lemma up.
    return a->literals == b->literals;
}

FpIntervalProofManager::FpIntervalProofManager(TermManager* mgr, FpIntervalDomain* d)
    : mgr(mgr), interval_domain(d) {}

FpIntervalProofManager::~FpIntervalProofManager() {
    proof::release(refutation);
    proof::release(current_proof);
    for (auto& kv : constraint_proofs) proof::release(kv.second);
    for (Step& s : pending_steps) proof::release(s.second);
    for (auto& kv : marking_steps) {
        for (Step& s : kv.second) proof::release(s.second);
    }
    // The set hashes a lemma through its literals, so it is emptied before the releases that may
    // free them.
    std::vector<FpIntervalLemma*> lemmas(lemma_store.begin(), lemma_store.end());
    lemma_store.clear();
    for (FpIntervalLemma* l : lemmas) proof::release(l);
}

void FpIntervalProofManager::protocol_error() {
    assert(!"interval proof protocol");
    throw Exception("internal error: interval proof protocol", true);
}

// Expresses the bound e, or its negation, over t >= c. An upper bound t <= v becomes not (t >= w),
// with w the next value above v, which makes it the exact complement of the lower bound t >= w and
// lets the two resolve.
FpBoundLit FpIntervalProofManager::make_pivot_lit(Elem const& e, bool negate) {
    Term_ const* t = e->term();
    IEEEFloat v = e->value;
    const IEEEFloat::format f = v.get_format();
    if (!e->is_lower()) {
        if (v.is_inf() && !v.get_sign()) {
            // t <= +inf: no value lies above +inf; t >= NaN is equally trivial.
            v.self_nan();
        } else {
            packed_step(v, true);
            negate = !negate;
        }
    }
    Term_ const* c = mgr->make_fp_bits_number(v.get_bits(), f.exp_width, f.mant_width);
    return {t, TheoryLit(c, negate)};
}

FpIntervalLemma* FpIntervalProofManager::share_lemma(std::vector<FpBoundLit>& l) {
    // Probe with the list in a stack node: a lemma met before costs no allocation.
    FpIntervalLemma probe({});
    probe.literals.swap(l);
    auto it = lemma_store.find(&probe);
    if (it != lemma_store.end()) {
        probe.literals.swap(l);
        FpIntervalLemma* found = *it;
        found->retain();
        return found;
    }
    FpIntervalLemma* n = new FpIntervalLemma(std::move(probe.literals));
    lemma_store.insert(n);
    n->retain();
    return n;
}

// Builds the clause saying that c and the antecedents imply the new bound. For literal L,
// antecedents x >= 1 and y >= 2, and implied z >= 3, it holds ~L, ~(x >= 1), ~(y >= 2) and z >= 3.
// The bottom element adds no literal, so the clause then states a conflict. The cast is unchecked:
// c must be an FpTLitConstraint.
FpIntervalLemma* FpIntervalProofManager::new_tlemma(Elem const& implied,
                                                    const std::vector<Elem>& antecedents,
                                                    const FpConstraint* c) {
    std::vector<FpBoundLit>& l = scratch;
    l.clear();
    const TheoryLit lit = static_cast<const FpTLitConstraint*>(c)->lit;
    l.push_back({nullptr, ~lit});
    for (Elem a : antecedents) l.push_back(make_pivot_lit(a, true));
    if (implied != &interval_domain->bottom) l.push_back(make_pivot_lit(implied, false));
    // The theory literal stays in front. Sorting the rest lets the same antecedents in another
    // order find the same shared lemma.
    std::sort(l.begin() + 1, l.end(), Lemma_lt());
    return share_lemma(l);
}

FpIntervalLemma* FpIntervalProofManager::new_tlemma(Elem const& p, Elem const& q) {
    std::vector<FpBoundLit>& l = scratch;
    l.clear();
    l.push_back(make_pivot_lit(p, true));
    l.push_back(make_pivot_lit(q, false));
    return share_lemma(l);
}

FpIntervalRes* FpIntervalProofManager::new_res(FpIntervalProof* first, FpBoundLit pivot,
                                               FpIntervalProof* premise) {
    std::vector<Step> steps;
    steps.emplace_back(pivot, premise);
    return new FpIntervalRes(first, std::move(steps));
}

void FpIntervalProofManager::set_proof(const FpConstraint& c) {
    auto ins = constraint_proofs.insert({&c, nullptr});
    if (!ins.second) protocol_error();
    if (auto tc = dynamic_cast<const FpTLitConstraint*>(&c)) {
        ins.first->second = new FpIntervalHyp(tc->lit);
    } else {
        ins.first->second = current_proof;
        current_proof = nullptr;
    }
}

FpIntervalProof* FpIntervalProofManager::get_proof(const FpConstraint* c) {
    auto it = constraint_proofs.find(c);
    if (it == constraint_proofs.end() || !it->second) protocol_error();
    return it->second;
}

void FpIntervalProofManager::begin_proof() {
    for (Step& s : pending_steps) proof::release(s.second);
    pending_steps.clear();
    for (auto& kv : marking_steps) {
        for (Step& s : kv.second) proof::release(s.second);
    }
    marking_steps.clear();
    // end_proof leaves this set filled. Without the reset, a weakening used for the last conflict
    // would be skipped in the next one.
    used_marking_lemmas.clear();
    proof::release(current_proof);
    current_proof = nullptr;
}

void FpIntervalProofManager::add_marking_proof(std::uint64_t key, Elem const& p, Elem const& q) {
    const FpBoundLit pq = make_pivot_lit(q, false);
    if (make_pivot_lit(p, false) == pq) return;
    FpIntervalLemma* l = new_tlemma(p, q);
    if (!used_marking_lemmas.insert(l).second) {
        proof::release(l);
        return;
    }
    marking_steps[key].emplace_back(pq, l);
}

// Queues a proof of a clause that contains q. For a theory literal, the lemma is resolved with the
// hypothesis, which leaves the negated antecedents and q. For a learnt constraint its own proof is
// reused, and p is first weakened to q if their literals differ.
void FpIntervalProofManager::add_res_proof(std::uint64_t key, Elem const& p, Elem const& q,
                                           const FpConstraint& reason,
                                           const std::vector<Elem>& antecedents) {
    const bool q_bottom = q == &interval_domain->bottom;
    // The conflict itself has no bound to resolve on. Its step must open the chain, where
    // end_proof ignores the pivot.
    const FpBoundLit pivot = q_bottom ? boundlit_Undef : make_pivot_lit(q, false);
    FpIntervalProof* P;
    if (auto tc = dynamic_cast<const FpTLitConstraint*>(&reason)) {
        FpIntervalProof* H = get_proof(&reason);
        FpIntervalLemma* L = new_tlemma(q, antecedents, &reason);
        H->retain();
        P = new_res(L, {nullptr, tc->lit}, H);
    } else {
        P = get_proof(&reason);
        P->retain();
        if (!q_bottom) {
            const FpBoundLit pp = make_pivot_lit(p, false);
            if (pp != pivot) P = new_res(new_tlemma(p, q), pp, P);
        }
    }
    auto it = marking_steps.find(key);
    if (it != marking_steps.end()) {
        // Weakenings go before the step they lead to. If the clause so far holds ~(x >= 1), the
        // lemma ~(x >= 2), x >= 1 turns that into ~(x >= 2), which the step for x >= 2 then
        // removes. The references move with the copied steps.
        for (Step& s : it->second) pending_steps.push_back(s);
        marking_steps.erase(key);
    }
    pending_steps.emplace_back(pivot, P);
}

void FpIntervalProofManager::end_proof() {
    proof::release(current_proof);
    current_proof = nullptr;
    // Weakenings whose key was never resolved still apply to literals that stay in the final
    // clause.
    for (auto& kv : marking_steps) {
        for (Step& s : kv.second) pending_steps.push_back(s);
    }
    marking_steps.clear();
    if (pending_steps.empty()) protocol_error();
    if (pending_steps.size() == 1) {
        current_proof = pending_steps[0].second;
    } else {
        FpIntervalProof* first = pending_steps[0].second;
        std::vector<Step> steps(pending_steps.begin() + 1, pending_steps.end());
        current_proof = new FpIntervalRes(first, std::move(steps));
    }
    pending_steps.clear();
}

// Replaces p in the finished clause by q, which p implies. It needs the current_proof that
// end_proof leaves.
void FpIntervalProofManager::notify_redundant(Elem const& p, Elem const& q) {
    FpIntervalLemma* l = new_tlemma(p, q);
    current_proof = new_res(l, make_pivot_lit(p, false), current_proof);
}

void FpIntervalProofManager::set_unsat_proof() {
    proof::release(refutation);
    refutation = current_proof;
    current_proof = nullptr;
}

}  // namespace fp
}  // namespace tarn
