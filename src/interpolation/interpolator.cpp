/*
 * Walks a resolution refutation bottom-up with an explicit stack, gives each visited node a
 * partial interpolant and returns the root's. Leaves get theirs from their own clause or theory
 * proof; a chain then folds the results of its start and antecedents, the pivot's colour choosing
 * the connective. A chain whose first pivot has no group is handed whole to a second walk, which
 * splits its lemmas and keeps its results in a map of its own. In both walks a chain stays on the
 * stack until its children have results, so the folds can look them up unchecked. The algorithm is
 * stored when a request starts, and colours and lemma classifiers read it from there.
 */
#include "interpolation/interpolator.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "interpolation/classifier.h"
#include "interpolation/eqitpmap.h"
#include "interpolation/tclassifier.h"
#include "parser/smtlibtermprinter.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theory/theorymanager.h"

namespace tarn {
namespace itp {

using dpll::proof::AssumptionHyp;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;

// The term manager comes from the solver, so the terms built here live beside the atoms the solver
// returns for its variables. The pointers are borrowed and must outlive this object.
Interpolator::Interpolator(DpllSolver* solver, TheoryManager* theory_manager,
                           AtomClassifier* classifier)
    : solver(solver),
      theory_manager(theory_manager),
      classifier(classifier),
      manager(solver->get_term_manager()) {}

bool Interpolator::is_btpoint(int var) const { return classifier->is_btpoint_atom(var); }

// ---------------------------------------------------------------- colours

Interpolator::Color Interpolator::color(int var) const {
    switch (algorithm) {
        case MCMILLAN:
            return color_mcmillan(var);
        case SYMMETRIC:
            return color_symmetric(var);
        case MCMILLAN_PRIME:
            return color_mcmillan_prime(var);
    }
    // COLOR_NONE lies below every colour, so projections would keep all literals of such a
    // variable; it is combine that refuses it as a pivot.
    return COLOR_NONE;
}

// A shared atom counts as B here. For an A clause (a or s) with s shared, the projection on B
// keeps s; a B clause projected on A keeps nothing, and its negated false gives true.
Interpolator::Color Interpolator::color_mcmillan(int var) const {
    return classifier->atom_is_of_B(var) ? COLOR_B : COLOR_A;
}

// A shared atom gets COLOR_AB, which is below neither A nor B, so it drops out of both leaf
// projections and enters the interpolant when combine resolves on it. An atom of neither group is
// B unless it is a backtrack point.
Interpolator::Color Interpolator::color_symmetric(int var) const {
    if (classifier->atom_is_of_A(var)) return classifier->atom_is_of_B(var) ? COLOR_AB : COLOR_A;
    return is_btpoint(var) ? COLOR_A : COLOR_B;
}

// The mirror image of color_mcmillan: a shared atom counts as A, so A clauses project to false and
// the shared literals come in through the negated projections of B clauses.
Interpolator::Color Interpolator::color_mcmillan_prime(int var) const {
    return classifier->atom_is_of_A(var) || is_btpoint(var) ? COLOR_A : COLOR_B;
}

// ---------------------------------------------------------------- leaves

Term_ const* Interpolator::lit_term(dpll::Lit l) const {
    // A variable without a term gives null, and the callers differ on it: get_projection and
    // combine throw, while get_term and the dump skip the literal.
    Term_ const* atom = solver->term_for_proxy(dpll::var(l));
    if (!atom) return nullptr;
    return dpll::sign(l) ? manager->make_not(atom) : atom;
}

Term_ const* Interpolator::get_projection(const ClauseHyp* hyp, Color c) {
    Term_ const* p = nullptr;
    for (dpll::Lit l : *hyp->get_clause()) {
        const int v = dpll::var(l);
        // A backtrack point stands for no formula of either side: it never enters an
        // interpolant, with or without an atom term (activation constants have one).
        if (is_btpoint(v)) continue;
        // With c = COLOR_B, literals coloured B or NONE pass, while those coloured A or AB are
        // left out.
        if (!leq(color(v), c)) continue;
        Term_ const* t = lit_term(l);
        if (!t) throw error("Invalid proxy for global atom");
        // The first literal starts the disjunction by itself, so a single match returns that
        // literal and not an "or" with false.
        p = p ? manager->make_or(p, t) : t;
    }
    return p ? p : manager->make_false();
}

Term_ const* Interpolator::hyp_interpolant(const ClauseHyp* hyp) {
    dpll::Clause* c = hyp->get_clause();
    if (!c) throw error("Unexpected proof node");
    // The A test comes first, so a clause that both sides claim is treated as an A clause. get_AB
    // uses the same order.
    if (classifier->is_of_A(c)) return get_projection(hyp, COLOR_B);
    if (classifier->is_of_B(c)) return manager->make_not(get_projection(hyp, COLOR_A));
    // Of the hypotheses, an assumption alone may belong to neither side. The size test must come
    // before the clause's first literal is read below.
    if (!dynamic_cast<const AssumptionHyp*>(hyp) || c->size() == 0) {
        throw error("Hypothesis belongs neither to A nor to B");
    }
    const int v = dpll::var((*c)[0]);
    // A backtrack point counts as A-local, and an A-local unit clause leaves nothing on the B
    // side, hence false.
    if (is_btpoint(v)) return manager->make_false();
    // The assumption is handled like a unit clause of the side its colour names. Under MCMILLAN a
    // B-coloured one has an empty projection on A, so it yields not false, that is true; an
    // A-coloured one yields false.
    switch (color(v)) {
        case COLOR_B:
            return manager->make_not(get_projection(hyp, COLOR_A));
        case COLOR_A:
            return get_projection(hyp, COLOR_B);
        // Reachable under SYMMETRIC alone, the one system that gives out COLOR_AB. The literal
        // would fit either side, so no choice is made.
        case COLOR_AB:
            throw error("Assumption literal shared by A and B");
        default:
            throw error("Unclassified assumption literal");
    }
}

Term_ const* Interpolator::lemma_interpolant(const TheoryLemma* lemma) {
    if (!lemma->get_clause() || !lemma->get_theory_proof()) throw error("Unexpected proof node");
    TheoryAtomClassifier tc(classifier);
    // Shared atoms must be read here as color_mcmillan_prime reads them, as A. Otherwise the
    // lemma's partial interpolant would follow another labelling than the pivots it is later
    // combined on.
    tc.set_shared_to_A(algorithm == MCMILLAN_PRIME);
    tc.add_clause(*lemma->get_clause(), false);
    return theory_manager->get_theory_interpolant(&tc, lemma->get_theory_proof());
}

// ---------------------------------------------------------------- chains

bool Interpolator::goes_ie_local(const BooleanResolutionChain* chain) const {
    const auto& steps = chain->get_steps();
    // Without steps there is no pivot to judge; such a chain goes to combine, which returns the
    // interpolant of its start unchanged.
    if (steps.empty()) return false;
    // The first pivot decides for the whole chain. The others are checked in
    // get_ie_local_interpolant, which throws on one that is not a positive mixed equality.
    const int v = dpll::var(steps.front().pivot);
    return !classifier->has_atom(v) && !is_btpoint(v);
}

Term_ const* Interpolator::combine(const BooleanResolutionChain* chain) {
    // The fold runs left to right and needs the start and all antecedents in the cache. With start
    // i0, an A pivot bringing j1 and then a B pivot bringing j2, the result is (i0 or j1) and j2.
    Term_ const* i = find_in_cache(chain->get_start());
    for (const BooleanResolutionChain::Step& s : chain->get_steps()) {
        Term_ const* j = find_in_cache(s.proof);
        const int v = dpll::var(s.pivot);
        // Asked ahead of the colour, so a backtrack point is joined as A-local whatever the
        // classifier says about its groups.
        if (is_btpoint(v)) {
            i = manager->make_or(i, j);
            continue;
        }
        switch (color(v)) {
            case COLOR_B:
                i = manager->make_and(i, j);
                break;
            case COLOR_AB: {
                // x is the complement of the pivot: it occurs in the clause derived so far.
                Term_ const* x = lit_term(dpll::neg(s.pivot));
                if (!x) throw error("Invalid proxy for global atom");
                // For pivot s, x is not s and the result is (not s or i) and (s or j): it equals i
                // where s is true and j where s is false. Swapping i and j would attach each
                // partial interpolant to the wrong value of the pivot.
                i = manager->make_and(manager->make_or(x, i),
                                      manager->make_or(manager->make_not(x), j));
                break;
            }
            case COLOR_A:
                i = manager->make_or(i, j);
                break;
            default:
                throw error("Unclassified pivot variable");
        }
    }
    return i;
}

// Pivots are positive mixed equalities; a split one is read through its B half.
Term_ const* Interpolator::combine_ie_local(const BooleanResolutionChain* chain,
                                            hsh::HashMap<const proof::Proof*, ItpPair>& parts,
                                            const EqItpMap& map) {
    // The walk has filled parts for the start and each antecedent, so these lookups insert
    // nothing.
    Term_ const* i = parts[chain->get_start()].first;
    for (const BooleanResolutionChain::Step& s : chain->get_steps()) {
        const ItpPair& fs = parts[s.proof];
        Term_ const* f = fs.first;
        Term_ const* e = solver->term_for_proxy(dpll::var(s.pivot));
        // An equality listed in the map was cut into an A half and a B half, and its lemma then
        // has two interpolants. They are joined by "or" before the pivot is applied: start i with
        // parts f1 and f2 gives i and (f1 or f2) when the B half is B-pure.
        if (!map.entries.empty()) {
            auto it = map.entries.find(e);
            if (it != map.entries.end()) {
                // A nested chain is stored with a null second part, so it cannot serve as the
                // antecedent of a split pivot.
                if (!fs.second) throw error("can't build ie-local interpolant");
                f = manager->make_or(f, fs.second);
                e = map.B_half(it->second);
            }
        }
        // B purity is asked first, so a term passing both tests would be conjoined.
        if (classifier->term_is_B_pure(e)) {
            i = manager->make_and(i, f);
        } else if (classifier->term_is_A_pure(e)) {
            i = manager->make_or(i, f);
        } else {
            throw error("cur_eq unknown to the classifier");
        }
    }
    return i;
}

Term_ const* Interpolator::get_ie_local_interpolant(BooleanResolutionChain* chain) {
    // Every split proof is given back, last first, on every exit.
    struct Release {
        std::vector<proof::Proof*>& v;
        ~Release() {
            for (std::size_t k = v.size(); k-- > 0;) proof::release(v[k]);
            v.clear();
        }
    } release{split_proofs};
    // Kept apart from the cache because a split lemma has two interpolants. The caller caches just
    // the term for the outermost chain.
    hsh::HashMap<const proof::Proof*, ItpPair> parts;
    // One map serves all lemmas under this chain, so an equality split in one lemma is recognised
    // at the pivots of any chain folded later.
    EqItpMap map(manager);
    std::vector<proof::Proof*> stack{chain};
    while (!stack.empty()) {
        proof::Proof* n = stack.back();
        // A node with several parents can be on the stack more than once; later copies are dropped
        // here.
        if (n && parts.find(n) != parts.end()) {
            stack.pop_back();
            continue;
        }
        if (auto* c = dynamic_cast<BooleanResolutionChain*>(n)) {
            bool pushed = false;
            if (parts.find(c->get_start()) == parts.end()) {
                stack.push_back(c->get_start());
                pushed = true;
            }
            for (const BooleanResolutionChain::Step& s : c->get_steps()) {
                Term_ const* atom = solver->term_for_proxy(dpll::var(s.pivot));
                // Tested before anything is folded: combine_ie_local relies on the pivot having an
                // atom, and on that atom being a positive mixed equality. The test runs again when
                // the chain is revisited, with the same outcome.
                if (!atom || dpll::sign(s.pivot) || !classifier->term_is_mixed(atom)) {
                    throw error("can't build ie-local interpolant");
                }
                if (parts.find(s.proof) == parts.end()) {
                    stack.push_back(s.proof);
                    pushed = true;
                }
            }
            // The chain stays on the stack below its children and is folded on the visit that
            // finds them all in parts.
            if (pushed) continue;
            stack.pop_back();
            Term_ const* i = combine_ie_local(c, parts, map);
            parts[n] = {i, nullptr};
            continue;
        }
        auto* lemma = dynamic_cast<TheoryLemma*>(n);
        // Apart from chains, just theory lemmas with a clause and a proof are accepted; a clause
        // hypothesis in such a subproof ends the request.
        if (!lemma || !lemma->get_clause() || !lemma->get_theory_proof()) {
            throw error("Unexpected proof node in a ie-local subproof");
        }
        stack.pop_back();
        TheoryAtomClassifier tc(classifier);
        tc.set_shared_to_A(algorithm == MCMILLAN_PRIME);
        tc.add_clause(*lemma->get_clause(), true);
        // The map outlives tc, which dies with this iteration. Declared after tc, the guard runs
        // before tc is destroyed, also when the split or an interpolant throws, so the map keeps
        // no dangling pointer.
        struct Detach {
            EqItpMap& m;
            ~Detach() { m.set_classifier(nullptr); }
        } detach{map};
        map.set_classifier(&tc);
        std::pair<dpll::proof::TheoryProof*, dpll::proof::TheoryProof*> split =
            theory_manager->split_mixed_proof(&tc, lemma->get_theory_proof(), map);
        // Recorded before the interpolants are computed, so that an exception there still lets
        // Release give the proofs back.
        split_proofs.push_back(split.first);
        if (split.second) split_proofs.push_back(split.second);
        Term_ const* first = theory_manager->get_theory_interpolant(&tc, split.first);
        Term_ const* second =
            split.second ? theory_manager->get_theory_interpolant(&tc, split.second) : nullptr;
        parts[n] = {first, second};
    }
    return parts[chain].first;
}

// ---------------------------------------------------------------- debugging aids

Term_ const* Interpolator::get_term(const dpll::Clause& c) {
    // A literal without a term is skipped, so the formula can be stronger than the clause; a
    // clause with no terms gives false.
    Term_ const* t = manager->make_false();
    for (dpll::Lit l : c) {
        Term_ const* x = lit_term(l);
        if (x) t = manager->make_or(t, x);
    }
    return t;
}

Interpolator::LitSet Interpolator::get_lit_set(const dpll::Clause& c) {
    LitSet s;
    for (dpll::Lit l : c) s.insert(l);
    return s;
}

std::pair<Term_ const*, Term_ const*> Interpolator::get_AB(BooleanResolutionChain* chain) {
    Term_ const* A = manager->make_true();
    Term_ const* B = manager->make_true();
    hsh::HashSet<proof::Proof*> seen;
    std::vector<proof::Proof*> stack{chain};
    while (!stack.empty()) {
        proof::Proof* n = stack.back();
        stack.pop_back();
        // Proofs are graphs with shared nodes. Without this test a shared clause would be
        // conjoined repeatedly and its subproof walked again for each parent.
        if (seen.find(n) != seen.end()) continue;
        seen.insert(n);
        if (auto* c = dynamic_cast<BooleanResolutionChain*>(n)) {
            stack.push_back(c->get_start());
            for (const auto& s : c->get_steps()) stack.push_back(s.proof);
        } else if (auto* h = dynamic_cast<ClauseHyp*>(n)) {
            dpll::Clause* cl = h->get_clause();
            if (!cl) continue;
            // A clause of neither side, such as an assumption, adds nothing, and theory lemmas are
            // passed over as well.
            if (classifier->is_of_A(cl)) {
                A = manager->make_and(A, get_term(*cl));
            } else if (classifier->is_of_B(cl)) {
                B = manager->make_and(B, get_term(*cl));
            }
        }
    }
    return {A, B};
}

Interpolator::LitSet Interpolator::get_resolution(
    BooleanResolutionChain* chain, const hsh::HashMap<const proof::Proof*, LitSet>& sets) {
    LitSet out;
    auto it = sets.find(chain->get_start());
    if (it != sets.end()) out = it->second;
    for (const auto& s : chain->get_steps()) {
        // The complement leaves the running clause before the merge and the pivot after it. From
        // {~p, a} and {p, b}: {a}, then {a, p, b}, then {a, b}. A proof with no entry in sets
        // counts as an empty clause.
        out.erase(dpll::neg(s.pivot));
        auto jt = sets.find(s.proof);
        if (jt != sets.end()) {
            for (dpll::Lit l : jt->second) out.insert(l);
        }
        out.erase(s.pivot);
    }
    return out;
}

void Interpolator::debug_dump_res_check(Term_ const* A, Term_ const* B,
                                        BooleanResolutionChain* chain,
                                        const hsh::HashMap<const proof::Proof*, LitSet>& sets,
                                        Term_ const* itp) {
    // Shared by all instances, so the numbers go on rising within one process; the first pair of
    // files gets 0001.
    static int counter = 0;
    ++counter;
    Term_ const* ca = manager->make_false();
    Term_ const* cb = manager->make_false();
    for (dpll::Lit l : get_resolution(chain, sets)) {
        const int v = dpll::var(l);
        Term_ const* t = lit_term(l);
        if (!t) continue;
        Term_ const* atom = solver->term_for_proxy(v);
        // Group membership in B is tested first, so a shared literal goes to C_B. Atoms of no
        // group are placed by purity, and a literal that is pure on neither side appears in
        // neither file.
        if (classifier->atom_is_of_B(v)) {
            cb = manager->make_or(cb, t);
        } else if (classifier->atom_is_of_A(v) || classifier->term_is_A_pure(atom)) {
            ca = manager->make_or(ca, t);
        } else if (classifier->term_is_B_pure(atom)) {
            cb = manager->make_or(cb, t);
        }
    }
    char name[32];
    const std::pair<const char*, Term_ const*> files[] = {
        {"res_a.%04d.smt", manager->make_and(A, manager->make_not(manager->make_or(itp, ca)))},
        {"res_b.%04d.smt", manager->make_and(manager->make_and(B, itp), manager->make_not(cb))}};
    for (const auto& f : files) {
        std::snprintf(name, sizeof name, f.first, counter);
        std::ofstream out(name);
        if (!out) continue;
        SmtLib1TermPrinter printer(manager, nullptr, "", "");
        printer.print_formula(out, f.second);
    }
}

void Interpolator::dump_lit_set(const LitSet& s) {
    std::vector<dpll::Lit> lits(s.begin(), s.end());
    // Hash set order is arbitrary; sorting makes two dumps of the same set comparable.
    std::sort(lits.begin(), lits.end());
    for (dpll::Lit l : lits) std::cout << (dpll::sign(l) ? "~" : "") << dpll::var(l) << ' ';
    std::cout << std::endl;
}

// ---------------------------------------------------------------- walk

Term_ const* Interpolator::find_in_cache(const proof::Proof* p) const {
    // Null means that there is no entry. The walk tests the map itself and not this result, so
    // even a stored null would count as done.
    auto it = cache.find(p);
    return it == cache.end() ? nullptr : it->second;
}

void Interpolator::store_in_cache(const proof::Proof* p, Term_ const* t) { cache[p] = t; }

Term_ const* Interpolator::get_interpolant(proof::Proof* root, Algorithm alg) {
    // Must be set before the first leaf is handled, since colours and lemma classifiers depend on
    // it.
    algorithm = alg;
    std::vector<proof::Proof*> stack{root};
    while (!stack.empty()) {
        proof::Proof* n = stack.back();
        // Children are pushed unchecked, so a null start or antecedent is caught here.
        if (!n) throw error("Unexpected proof node");
        if (cache.find(n) != cache.end()) {
            stack.pop_back();
            continue;
        }
        if (auto* hyp = dynamic_cast<ClauseHyp*>(n)) {
            stack.pop_back();
            store_in_cache(n, hyp_interpolant(hyp));
            continue;
        }
        if (auto* lemma = dynamic_cast<TheoryLemma*>(n)) {
            stack.pop_back();
            store_in_cache(n, lemma_interpolant(lemma));
            continue;
        }
        auto* chain = dynamic_cast<BooleanResolutionChain*>(n);
        if (!chain) throw error("Unexpected proof node");
        if (goes_ie_local(chain)) {
            // The chain is not popped: the next round finds it in the cache and drops it. Its
            // children are not pushed here, as the other walk deals with the entire subproof.
            store_in_cache(n, get_ie_local_interpolant(chain));
            continue;
        }
        bool pushed = false;
        if (cache.find(chain->get_start()) == cache.end()) {
            stack.push_back(chain->get_start());
            pushed = true;
        }
        for (const BooleanResolutionChain::Step& s : chain->get_steps()) {
            if (cache.find(s.proof) == cache.end()) {
                stack.push_back(s.proof);
                pushed = true;
            }
        }
        // Something below is still missing, so the chain waits and is looked at again once the
        // pushed nodes are done.
        if (pushed) continue;
        stack.pop_back();
        store_in_cache(n, combine(chain));
    }
    Term_ const* result = find_in_cache(root);
    // The entries hold for one algorithm and are keyed by node address, so they must not carry
    // over to another request. The result is read out first.
    cache.clear();
    return result;
}

}  // namespace itp
}  // namespace tarn
