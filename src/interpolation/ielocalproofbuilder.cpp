// The rewriting runs in four passes over explicit stacks: the search for chains with a mixed
// pivot (innermost first), binarisation of each such chain into single-step nodes, raising
// (every resolution on a mixed pivot is moved toward the leaves until only mixed resolutions
// and leaves lie below it), and re-assembly of the refutation around the rewritten chains.
#include "interpolation/ielocalproofbuilder.h"

#include <iostream>

#include "interpolation/classifier.h"
#include "sat/dpllsolver.h"
#include "terms/termprint.h"

namespace tarn {
namespace itp {

using dpll::Lit;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;
using proof::Proof;

namespace {

// Gives null for a proof node that is not a chain, so callers use the result both as a type test
// and as the cast.
BooleanResolutionChain* as_chain(Proof* p) { return dynamic_cast<BooleanResolutionChain*>(p); }

// A chain with at least one step: what the raising treats as a resolution.
BooleanResolutionChain* as_step(Proof* p) {
    BooleanResolutionChain* c = as_chain(p);
    // The step requirement matters because get_second and get_pivot read the front of the step
    // list, which must not be empty.
    return c && !c->get_steps().empty() ? c : nullptr;
}

// Gives null for a chain, whose literals are known only through its entry in lit_sets.
const dpll::Clause* leaf_clause(Proof* p) {
    if (auto* h = dynamic_cast<ClauseHyp*>(p)) return h->get_clause();
    if (auto* t = dynamic_cast<TheoryLemma*>(p)) return t->get_clause();
    return nullptr;
}

bool is_leaf(Proof* p) {
    return dynamic_cast<ClauseHyp*>(p) != nullptr || dynamic_cast<TheoryLemma*>(p) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- literals and sets

bool IeLocalProofBuilder::must_raise(Lit l) {
    // The lookup goes by variable, so a literal and its negation get the same answer. A variable
    // that stands for no term has no atom to classify and counts as not mixed.
    Term_ const* atom = classifier->dpll_solver->term_for_proxy(dpll::var(l));
    return atom && classifier->term_is_mixed(atom);
}

// set_of inserts an empty set for a node that has none yet, so an unknown node looks as if it
// lacked every literal. Fill the set first; otherwise stitch would hand back p or q without
// resolving them.
bool IeLocalProofBuilder::has_lit(Proof* p, Lit l) { return set_of(p).find(l); }

void IeLocalProofBuilder::remove_pivot_from_lit_set(Proof* p, Lit l) {
    // Both polarities go, because callers first merge the two premises into one set: {a, ~p} with
    // {p, b} gives {a, ~p, p, b}, and erasing p and ~p leaves the resolvent {a, b}.
    proof::ProofLitSet& s = set_of(p);
    s.erase(l);
    s.erase(dpll::neg(l));
}

void IeLocalProofBuilder::update_lit_set(Proof* p, const dpll::Clause& c) {
    // Adds to whatever the set already holds; it does not replace it.
    proof::ProofLitSet& s = set_of(p);
    for (Lit l : c) s.insert(l);
}

void IeLocalProofBuilder::update_lit_set(Proof* from, Proof* to) {
    // Takes a copy before set_of(to), which may insert into lit_sets; a reference into the map
    // might not survive that insertion.
    proof::ProofLitSet add = set_of(from);
    set_of(to).insert(add);
}

void IeLocalProofBuilder::copy_set(Proof* from, Proof* to) {
    // Copied by value first for the same reason as in update_lit_set. What `to` held before is
    // overwritten.
    proof::ProofLitSet s = set_of(from);
    set_of(to) = s;
}

void IeLocalProofBuilder::build_lit_set(Proof* p) {
    // Post-order walk: a chain stays on the stack until its start and all its step proofs have
    // sets, and is computed when it comes to the top again. A node pushed twice through sharing is
    // dropped by the lookup at its second turn.
    std::vector<Proof*> stack{p};
    while (!stack.empty()) {
        Proof* n = stack.back();
        if (lit_sets.find(n) != lit_sets.end()) {
            stack.pop_back();
            continue;
        }
        if (BooleanResolutionChain* c = as_chain(n)) {
            bool pushed = false;
            if (lit_sets.find(c->get_start()) == lit_sets.end()) {
                stack.push_back(c->get_start());
                pushed = true;
            }
            for (const auto& s : c->get_steps()) {
                if (lit_sets.find(s.proof) == lit_sets.end()) {
                    stack.push_back(s.proof);
                    pushed = true;
                }
            }
            if (pushed) continue;
            stack.pop_back();
            // Replays the chain on sets. The pivot is removed after each step rather than once at
            // the end, since a later premise may bring the same literal back and it then belongs
            // to the clause.
            copy_set(c->get_start(), n);
            for (const auto& s : c->get_steps()) {
                update_lit_set(s.proof, n);
                remove_pivot_from_lit_set(n, s.pivot);
            }
        } else if (is_leaf(n)) {
            stack.pop_back();
            // Creates the entry even when no literal follows. Presence in lit_sets is the visited
            // mark here, so without an entry a chain over this leaf would push it again and again.
            set_of(n);
            if (const dpll::Clause* cl = leaf_clause(n)) update_lit_set(n, *cl);
        } else {
            throw error("unrecognized proof step");
        }
    }
}

bool IeLocalProofBuilder::lit_set_contained(Proof* n, Proof* p, Lit l, Proof* q) {
    // stitch calls this once all three nodes have entries, so these set_of calls insert nothing
    // and the references stay valid together.
    const proof::ProofLitSet& sn = set_of(n);
    const proof::ProofLitSet& sp = set_of(p);
    const proof::ProofLitSet& sq = set_of(q);
    const Lit nl = dpll::neg(l);
    const Lit *pi = sp.begin(), *pe = sp.end(), *qi = sq.begin(), *qe = sq.end();
    for (Lit x : sn) {
        // The pivot literals are stepped over when a cursor stands on them, as the resolvent does
        // not hold them. With n = {2, 5}, p = {2, ~l} and q = {5, l}, 2 is found in p and 5 in q,
        // so the answer is true.
        if (pi != pe && *pi == nl) ++pi;
        if (qi != qe && *qi == l) ++qi;
        bool hit = false;
        if (pi != pe && *pi == x) ++pi, hit = true;
        if (qi != qe && *qi == x) ++qi, hit = true;
        // A literal of n that neither cursor stands on ends the walk. This catches a premise that
        // lost a literal during raising: with n = {2, 5}, p = {2, ~l} and q = {l}, 5 has no source
        // and stitch recomputes the set.
        if (!hit) return false;
    }
    return true;
}

// ---------------------------------------------------------------- search and binarisation

void IeLocalProofBuilder::find_subproofs_to_rewrite(BooleanResolutionChain* r,
                                                    std::vector<Proof*>& out) {
    std::vector<Proof*> stack{r};
    // Here `rewritten` serves only as a visited mark; the values stored in it carry no result.
    auto seen = [&](Proof* p) { return rewritten.find(p) != rewritten.end(); };
    while (!stack.empty()) {
        Proof* n = stack.back();
        if (seen(n)) {
            stack.pop_back();
            continue;
        }
        BooleanResolutionChain* c = as_chain(n);
        if (!c) {
            stack.pop_back();
            rewritten[n] = n;
            continue;
        }
        bool pushed = false;
        if (!seen(c->get_start())) {
            stack.push_back(c->get_start());
            pushed = true;
        }
        for (const auto& s : c->get_steps()) {
            if (!seen(s.proof)) {
                stack.push_back(s.proof);
                pushed = true;
            }
        }
        if (pushed) continue;
        stack.pop_back();
        const auto& steps = c->get_steps();
        // One mixed pivot is enough to list the chain, and the break keeps it from being listed
        // twice. Its premises were finished earlier in the walk, so nested chains already stand
        // before it in `out`.
        for (std::size_t i = steps.size(); i-- > 0;) {
            if (must_raise(steps[i].pivot)) {
                out.push_back(n);
                break;
            }
        }
        rewritten[n] = n;
    }
    // The marks must go before the rewriting starts: reassemble takes an entry of this map as a
    // finished result and would otherwise find every node done and change nothing.
    rewritten.clear();
}

Proof* IeLocalProofBuilder::make_binary(Proof* p) {
    // `binarised` lives across calls until reset, so an outer chain picks up the very nodes built
    // for an inner one. do_make_ie_local relies on this to find their raised versions by address.
    auto done = [&](Proof* x) { return binarised.find(x) != binarised.end(); };
    std::vector<Proof*> stack{p};
    while (!stack.empty()) {
        Proof* n = stack.back();
        if (done(n)) {
            stack.pop_back();
            continue;
        }
        BooleanResolutionChain* c = as_chain(n);
        if (!c) {
            stack.pop_back();
            binarised[n] = n;
            // The raising decides by literal sets, so each leaf gets its set here, before a chain
            // above it copies or merges it.
            if (lit_sets.find(n) == lit_sets.end()) {
                if (const dpll::Clause* cl = leaf_clause(n)) update_lit_set(n, *cl);
            }
            continue;
        }
        bool pushed = false;
        if (!done(c->get_start())) {
            stack.push_back(c->get_start());
            pushed = true;
        }
        for (const auto& s : c->get_steps()) {
            if (!done(s.proof)) {
                stack.push_back(s.proof);
                pushed = true;
            }
        }
        if (pushed) continue;
        stack.pop_back();
        Proof* s = binarised[c->get_start()];
        const auto& steps = c->get_steps();
        // A chain without steps stands for its start.
        if (steps.empty()) {
            binarised[n] = s;
            continue;
        }
        // A chain with start S and steps (p, A), (q, B) becomes two nodes: the first resolves S
        // with A on p, the second takes the first as its start and resolves it with B on q. Every
        // node on the way gets its own literal set.
        BooleanResolutionChain* cur = new BooleanResolutionChain(proof::share(s));
        copy_set(s, cur);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            Proof* q = binarised[steps[i].proof];
            cur->add_to_chain(steps[i].pivot, proof::share(q));
            update_lit_set(q, cur);
            remove_pivot_from_lit_set(cur, steps[i].pivot);
            if (i + 1 < steps.size()) {
                // The current node's only reference passes to the next one.
                BooleanResolutionChain* next = new BooleanResolutionChain(cur);
                copy_set(cur, next);
                cur = next;
            }
        }
        created.push_back(cur);
        binarised[n] = cur;
    }
    // The caller gets a reference of its own, besides the one `created` keeps for a node built
    // here.
    return proof::share(binarised[p]);
}

// ---------------------------------------------------------------- resolving two proofs

BooleanResolutionChain* IeLocalProofBuilder::new_res(Proof* start) {
    BooleanResolutionChain* r = new BooleanResolutionChain(start);
    // The reference the new node is born with belongs to `created`, so a node that ends up unused
    // is still given back by reset.
    created.push_back(r);
    return r;
}

Proof* IeLocalProofBuilder::stitch(Proof* p, Lit l, Proof* q, Proof* replaced) {
    // A side that lacks its pivot literal already proves a clause at least as strong as the
    // resolvent. With p = {a}, l = x and q = {x, b}, resolving would only add b, so p is returned
    // and q is dropped. No reference is added for the caller, here or for a new node.
    if (!has_lit(p, dpll::neg(l))) return p;
    if (!has_lit(q, l)) return q;
    // The interpolation of ie-local sub-proofs reads positive mixed pivots only.
    if (dpll::sign(l) && must_raise(l)) {
        // After the exchange p still holds the complement of l and q still holds l, because the
        // sides and the sign change together.
        std::swap(p, q);
        l = dpll::neg(l);
    }
    BooleanResolutionChain* r = new_res(proof::share(p));
    r->add_to_chain(l, proof::share(q));
    if (replaced) {
        copy_set(replaced, r);
        // The set of the replaced node is kept only if its literals can still be found in the new
        // premises; otherwise the set is computed afresh from p and q below.
        if (lit_set_contained(r, p, l, q)) return r;
        set_of(r).clear();
    }
    copy_set(p, r);
    update_lit_set(q, r);
    remove_pivot_from_lit_set(r, l);
    return r;
}

// ---------------------------------------------------------------- raising

// do_raise runs on an explicit stack of frames. A frame either finishes at once or waits for
// the raising of one or two nodes it built, then combines them: TAIL returns the raised node,
// ONE resolves it on `lit` with `y`, TWO raises `y` too and resolves both on `lit`.
struct IeLocalProofBuilder::RaiseFrame {
    enum Kind { TAIL, ONE, TWO };
    Proof* n;
    Kind kind = TAIL;
    // The node to raise first, built or chosen by plan_raise.
    Proof* x = nullptr;
    // Under TWO this is first the unraised second node and later its raised version; under ONE it
    // is used as it stands.
    Proof* y = nullptr;
    // The raised version of x, or the final result when plan_raise returns true.
    Proof* rx = nullptr;
    // The literal y holds and rx holds the complement of, in the order stitch expects its
    // arguments.
    Lit lit = 0;
    // 0 before planning, 1 while x is being raised, 2 while y is being raised.
    int stage = 0;
};

// Fills the plan of f and returns false, or stores the final result in f.rx and returns true.
bool IeLocalProofBuilder::plan_raise(RaiseFrame& f) {
    Proof* n = f.n;
    // A node reached again through sharing keeps the version it was raised to.
    auto known = raised.find(n);
    if (known != raised.end()) {
        f.rx = known->second;
        return true;
    }
    BooleanResolutionChain* nc = as_step(n);
    if (!nc) {
        f.rx = n;
        return true;
    }
    Proof* a = get_first(nc);
    Proof* b = get_second(nc);
    Lit c = get_pivot(nc);
    // Only resolutions on mixed pivots move. The nodes raised again (P in the rules below, the
    // sides a shortcut returns) are raised already, so a resolution on a pivot that is not mixed
    // is final; moving it would put it below a mixed one.
    if (!must_raise(c)) {
        f.rx = n;
        return true;
    }
    // From here on c is positive, a is the side with its complement and b the side with c itself,
    // so the rules below need no sign cases.
    const bool exchanged = dpll::sign(c);
    if (exchanged) {
        std::swap(a, b);
        c = dpll::neg(c);
    }
    const Lit nc_ = dpll::neg(c);
    auto tail = [&](Proof* x) {
        f.kind = RaiseFrame::TAIL;
        f.x = x;
        return false;
    };
    // Moves the resolution on c above the chain `ch` (on the left of it when `left`), whose
    // partner premise is `other`; `lit` is the literal of c that ch's premises carry.
    auto through = [&](BooleanResolutionChain* ch, Proof* other, Lit lit, bool left) {
        // Keeps the side that holds the complement of c as the first argument of stitch, whichever
        // side the chain came from.
        auto st = [&](Proof* x) {
            return left ? stitch(x, c, other, nullptr) : stitch(other, c, x, nullptr);
        };
        const Lit m = get_pivot(ch);
        // g carries the complement of m and h carries m, by the order of premises in a step.
        Proof* g = get_first(ch);
        Proof* h = get_second(ch);
        if (has_lit(g, lit) && has_lit(h, lit)) {
            // Both premises need the resolution on c, but one may do. With g = {~m, lit, x}, h =
            // {m, lit, y} and other = {~lit, ~m}, n proves {x, y, ~m}, while g with other already
            // gives {~m, x}. So h and the resolution on m fall away; the next line is the mirror
            // case.
            if (has_lit(other, dpll::neg(m))) return tail(st(g));
            if (has_lit(other, m)) return tail(st(h));
            // Neither shortcut applies, so the resolution on c is doubled: g = {~m, lit, x}, h =
            // {m, lit, y} and other = {~lit, z} give {~m, x, z} and {m, y, z}, and resolving these
            // on m yields {x, y, z}, the clause of n.
            f.x = st(g);
            f.y = st(h);
            f.kind = RaiseFrame::TWO;
            f.lit = m;
            return false;
        }
        const bool g_lacks = !has_lit(g, lit);
        // P is the premise without the literal and takes no part in the resolution on c; Q is the
        // other one. k is the form of m that Q carries, so P carries its complement.
        Proof* P = g_lacks ? g : h;
        Proof* Q = g_lacks ? h : g;
        const Lit k = g_lacks ? m : dpll::neg(m);
        // If other holds k, the clause of n holds k too, so Q resolved with other suffices and P
        // is not needed to remove k.
        if (has_lit(other, k)) return tail(st(Q));
        // If other holds the complement of k, P alone is enough: its remaining literals and that
        // complement are all in the clause of n. The resolution on c disappears with Q and other.
        if (has_lit(other, dpll::neg(k))) return tail(P);
        // With Q = {k, lit, x}, P = {~k, y} and other = {~lit, z}, the first resolution gives {k,
        // x, z}, and resolving that with P on ~k gives {x, y, z}.
        f.x = st(Q);
        f.y = P;
        f.kind = RaiseFrame::ONE;
        f.lit = dpll::neg(k);
        return false;
    };
    BooleanResolutionChain* ac = as_step(a);
    if (ac && !must_raise(get_pivot(ac))) return through(ac, b, nc_, true);
    if (BooleanResolutionChain* bc = as_step(b)) return through(bc, a, c, false);
    // Both sides are leaves or resolutions on mixed pivots: n stays, oriented on its positive
    // pivot.
    if (!exchanged) {
        f.rx = n;
        return true;
    }
    // Same premises and same clause as n, only with sides and sign exchanged, so the set of n can
    // be copied unchanged.
    BooleanResolutionChain* r = new_res(proof::share(a));
    r->add_to_chain(c, proof::share(b));
    copy_set(n, r);
    f.rx = r;
    return true;
}

Proof* IeLocalProofBuilder::finish_raise(RaiseFrame& f) {
    switch (f.kind) {
        case RaiseFrame::TAIL:
            return f.rx;
        case RaiseFrame::ONE:
            // Raising may have removed the pivot from a side; stitch then returns that side alone
            // instead of building a resolution. The frame's own node is passed along to lend its
            // set.
            return stitch(f.rx, f.lit, f.y, f.n);
        case RaiseFrame::TWO:
            return stitch(f.rx, f.lit, f.y, f.n);
    }
    return f.rx;
}

Proof* IeLocalProofBuilder::do_raise(Proof* root) {
    std::vector<RaiseFrame> stack;
    stack.push_back(RaiseFrame{root});
    Proof* result = nullptr;
    bool have_result = false;
    while (!stack.empty()) {
        // f points into the vector and may dangle after a push_back, which is why each push is
        // followed at once by continue.
        RaiseFrame& f = stack.back();
        // A result is waiting from the frame just popped, and it belongs to the frame now on top.
        if (have_result) {
            have_result = false;
            if (f.stage == 1) {
                f.rx = result;
                if (f.kind == RaiseFrame::TWO) {
                    f.stage = 2;
                    Proof* y = f.y;
                    stack.push_back(RaiseFrame{y});
                    continue;
                }
            } else {
                f.y = result;  // stage 2 of TWO: the raised second node
            }
            result = finish_raise(f);
        } else {
            if (!plan_raise(f)) {
                f.stage = 1;
                Proof* x = f.x;
                stack.push_back(RaiseFrame{x});
                continue;
            }
            result = f.rx;
        }
        // Records the result under the node the frame was opened for, so that plan_raise finds it
        // when sharing leads there again.
        set_raised(f.n, result);
        stack.pop_back();
        have_result = true;
    }
    return result;
}

Proof* IeLocalProofBuilder::get_raised(Proof* n) const {
    auto it = raised.find(n);
    // A node with no entry counts as its own raised version.
    return it == raised.end() ? n : it->second;
}

void IeLocalProofBuilder::set_raised(Proof* n, Proof* x) {
    auto it = raised.find(n);
    // An entry may be repeated, or refined while it still maps the node to itself. Any other
    // change would leave parents built on two different versions of one shared node, so it is an
    // error.
    if (it != raised.end() && it->second != n && it->second != x) {
        throw error("set_raised on an already-raised proof");
    }
    raised[n] = x;
}

void IeLocalProofBuilder::do_make_ie_local(Proof* p) {
    Proof* b = make_binary(p);
    // `raised` also keeps its entries between calls, so parts raised for an inner chain are not
    // walked again for the chain around it.
    auto done = [&](Proof* x) { return raised.find(x) != raised.end(); };
    std::vector<Proof*> stack{b};
    while (!stack.empty()) {
        Proof* n = stack.back();
        if (done(n)) {
            stack.pop_back();
            continue;
        }
        BooleanResolutionChain* c = as_step(n);
        if (!c) {
            stack.pop_back();
            set_raised(n, n);
            continue;
        }
        Proof* start = get_first(c);
        Proof* premise = get_second(c);
        bool pushed = false;
        if (!done(start)) {
            stack.push_back(start);
            pushed = true;
        }
        if (!done(premise)) {
            stack.push_back(premise);
            pushed = true;
        }
        if (pushed) continue;
        stack.pop_back();
        // Both premises are in their final form here. do_raise depends on this bottom-up order, as
        // it may return one of their parts as it stands.
        Proof* r1 = get_raised(start);
        Proof* r2 = get_raised(premise);
        const Lit l = get_pivot(c);
        Proof* d;
        if (must_raise(l)) {
            d = stitch(r1, l, r2, n);
            // If stitch returned one of the sides, that side is raised already and needs no
            // further work.
            if (d != r1 && d != r2) d = do_raise(d);
        } else if (r1 == start && r2 == premise) {
            // Nothing below changed and the pivot is not mixed, so the node itself is kept and its
            // sharing with it.
            d = n;
        } else {
            d = stitch(r1, l, r2, n);
        }
        set_raised(n, d);
    }
    Proof* r = get_raised(b);
    rewritten[p] = r;
    if (r != b) {
        // Gives back the extra reference from make_binary. The node lives on through the one in
        // `created`, so its address remains a valid key in the maps until reset.
        proof::release(b);
    } else {
        created.push_back(b);  // the reference make_binary returned goes back at reset
    }
}

// ---------------------------------------------------------------- the whole refutation

void IeLocalProofBuilder::reassemble(Proof* root) {
    // The chains handled by do_make_ie_local already have entries, so the walk stops at them and
    // rebuilds only what lies around them.
    auto done = [&](Proof* x) { return rewritten.find(x) != rewritten.end(); };
    std::vector<Proof*> stack{root};
    std::vector<Proof*> children;
    while (!stack.empty()) {
        Proof* n = stack.back();
        if (done(n)) {
            stack.pop_back();
            continue;
        }
        if (is_leaf(n)) {
            stack.pop_back();
            rewritten[n] = n;
            continue;
        }
        BooleanResolutionChain* c = as_chain(n);
        if (!c) throw error("unrecognized proof rule");
        bool pushed = false;
        if (!done(c->get_start())) {
            stack.push_back(c->get_start());
            pushed = true;
        }
        for (const auto& s : c->get_steps()) {
            if (!done(s.proof)) {
                stack.push_back(s.proof);
                pushed = true;
            }
        }
        if (pushed) continue;
        stack.pop_back();
        const auto& steps = c->get_steps();
        children.clear();
        children.push_back(rewritten[c->get_start()]);
        bool changed = children[0] != c->get_start();
        // A premise with a set comes from, or was touched by, the rewriting and may prove less
        // than before. One such premise is enough to require sets for all of them, because each
        // step below tests both sides.
        bool with_sets = lit_sets.find(children[0]) != lit_sets.end();
        for (const auto& s : steps) {
            Proof* x = rewritten[s.proof];
            children.push_back(x);
            changed = changed || x != s.proof;
            with_sets = with_sets || lit_sets.find(x) != lit_sets.end();
        }
        // No premise was replaced, so the input chain is shared instead of copied.
        if (!changed) {
            rewritten[n] = n;
            continue;
        }
        if (with_sets) {
            for (Proof* x : children) build_lit_set(x);
        }
        BooleanResolutionChain* r = new_res(proof::share(children[0]));
        if (with_sets) copy_set(children[0], r);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Lit l = steps[i].pivot;
            Proof* x = children[i + 1];
            if (!with_sets) {
                r->add_to_chain(l, proof::share(x));
                continue;
            }
            // The clause so far no longer holds the literal this step would remove, so the step is
            // skipped: if r proves {a} and the pivot is p, resolving with {p, b} could only add b.
            if (!has_lit(r, dpll::neg(l))) continue;
            if (!has_lit(x, l)) {
                // The premise lost its pivot literal and is stronger than the resolvent, so
                // everything gathered so far is dropped and the chain starts again from x. The
                // abandoned r stays in `created` until reset.
                r = new_res(proof::share(x));
                copy_set(x, r);
                continue;
            }
            r->add_to_chain(l, proof::share(x));
            update_lit_set(x, r);
            remove_pivot_from_lit_set(r, l);
        }
        // If every step fell away, the start itself is the result, so no chain without steps is
        // passed on to the parents.
        rewritten[n] = r->get_steps().empty() ? r->get_start() : r;
    }
}

BooleanResolutionChain* IeLocalProofBuilder::make_ie_local(BooleanResolutionChain* r) {
    // Clears what earlier calls of the single steps may have left, as stale entries would pass for
    // finished results.
    reset();
    std::vector<Proof*> todo;
    find_subproofs_to_rewrite(r, todo);
    if (todo.empty()) {
        r->retain();
        return r;
    }
    for (Proof* p : todo) do_make_ie_local(p);
    reassemble(r);
    Proof* x = rewritten[r];
    BooleanResolutionChain* out = as_chain(x);
    if (out) {
        // The caller's reference must be taken before the reset below, which gives back the
        // builder's own references and would otherwise free the result.
        out->retain();
    } else {
        out = new BooleanResolutionChain(proof::share(x));
    }
    reset();
    return out;
}

void IeLocalProofBuilder::reset() {
    // The maps are keyed by address and hold no references, so they have to be emptied together
    // with the release: a later node could be allocated at a freed address and inherit its
    // entries.
    rewritten.clear();
    lit_sets.clear();
    raised.clear();
    binarised.clear();
    for (std::size_t i = created.size(); i-- > 0;) proof::release(created[i]);
    created.clear();
}

// ---------------------------------------------------------------- printing

void IeLocalProofBuilder::print_lit(Lit l, bool as_pivot) {
    // For an atom with a term the sign is printed only outside pivots. A variable without a term
    // appears by number, and its sign is shown in both cases, as in <~7> for the negative literal
    // of variable 7.
    DpllSolver* s = classifier->dpll_solver;
    Term_ const* atom = s->term_for_proxy(dpll::var(l));
    if (atom) {
        if (!as_pivot && dpll::sign(l)) std::cout << '!';
        std::cout << outshallowterm(s->get_term_manager(), atom);
    } else {
        std::cout << '<' << (dpll::sign(l) ? "~" : "") << dpll::var(l) << '>';
    }
}

void IeLocalProofBuilder::log_proof(Proof* p, int indent) {
    // Items: a node to print at a depth, a pivot, or a fixed text.
    struct Item {
        Proof* node;
        // A negative depth marks a pivot item, so the indent passed in must not be negative.
        int depth;
        Lit pivot;
        const char* text;
    };
    hsh::HashMap<Proof*, int> numbers;
    int counter = 1;
    std::vector<Item> stack{Item{p, indent, 0, nullptr}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        if (it.text) {
            std::cout << it.text;
            continue;
        }
        if (it.depth < 0) {
            std::cout << " [";
            print_lit(it.pivot, true);
            std::cout << "]\n";
            continue;
        }
        std::cout << std::string(static_cast<std::size_t>(it.depth), ' ');
        Proof* n = it.node;
        auto seen = numbers.find(n);
        // A shared proof is printed in full once and then by its number, which keeps the output
        // from growing with every path to it.
        if (seen != numbers.end()) {
            std::cout << '#' << seen->second;
            continue;
        }
        numbers[n] = ++counter;
        std::cout << '@' << counter;
        const dpll::Clause* cl = leaf_clause(n);
        if (dynamic_cast<ClauseHyp*>(n)) {
            std::cout << "(HYP: ";
        } else if (dynamic_cast<TheoryLemma*>(n)) {
            std::cout << "(TLEMMA: ";
        } else if (BooleanResolutionChain* c = as_chain(n)) {
            std::cout << "(RES:\n";
            // The stack hands items back in reverse, so the closing bracket goes in first and the
            // start last. Within a step the proof is pushed before the pivot, so that the pivot is
            // printed ahead of it.
            stack.push_back(Item{nullptr, 0, 0, ")"});
            const auto& steps = c->get_steps();
            for (std::size_t i = steps.size(); i-- > 0;) {
                stack.push_back(Item{steps[i].proof, it.depth + 1, 0, nullptr});
                stack.push_back(Item{nullptr, -1, steps[i].pivot, nullptr});
            }
            stack.push_back(Item{c->get_start(), it.depth + 1, 0, nullptr});
            continue;
        } else {
            std::cout << "(PROOF: " << static_cast<const void*>(n) << ')';
            continue;
        }
        if (cl) {
            for (Lit l : *cl) {
                print_lit(l, false);
                std::cout << ' ';
            }
        }
        std::cout << ')';
    }
    std::cout << std::endl;
}

}  // namespace itp
}  // namespace tarn
