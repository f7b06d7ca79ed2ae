/*
 * Replays a resolution proof to find the clause it derives, and hands back the references a proof
 * node owns when it dies. The replay makes two walks over the graph: the first counts the edges
 * into each node reached and looks for null premises, the second derives every premise before the
 * chain that uses it. Leaves supply their clause sorted, which the resolution steps depend on, and
 * the result is written out only once the root is derived.
 */
#include "sat/dpllproof.h"

#include <algorithm>

#include "util/hashmap.h"

namespace tarn {
namespace dpll {
namespace proof {

typedef tarn::proof::Proof Proof;

ClauseHyp::~ClauseHyp() {
    if (clause) clause->release();
}

TheoryProof::~TheoryProof() { tarn::proof::release(proof); }

TheoryLemma::~TheoryLemma() {
    if (clause) clause->release();
    tarn::proof::release(theory_proof);
}

BooleanResolutionChain::~BooleanResolutionChain() {
    tarn::proof::release(start);
    for (const Step& s : steps) tarn::proof::release(s.proof);
}

namespace {

// The clause a leaf proves, ascending and without duplicates; false for anything else.
bool leaf_clause(const Proof* p, std::vector<Lit>& out) {
    const Clause* c = nullptr;
    // AssumptionHyp and AllSatNewClause derive from ClauseHyp, so this cast catches them too; a
    // bare TheoryProof matches neither cast and is rejected.
    if (const auto* h = dynamic_cast<const ClauseHyp*>(p)) {
        c = h->get_clause();
    } else if (const auto* t = dynamic_cast<const TheoryLemma*>(p)) {
        c = t->get_clause();
    } else {
        return false;
    }
    if (!c) return false;
    out.assign(c->begin(), c->end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
}

template <class F>
void for_each_premise(const BooleanResolutionChain& ch, F f) {
    f(ch.get_start());
    for (const auto& s : ch.get_steps()) f(s.proof);
}

}  // namespace

bool derive_clause(const Proof* root, std::vector<Lit>& out) {
    out.clear();
    if (!root) return false;

    // Pass 1: how many edges reach each node, so that a derived clause is dropped as soon as
    // its last consumer has used it.
    hsh::HashMap<const Proof*, unsigned> uses;
    std::vector<const Proof*> stack{root};
    uses[root] = 1;
    bool has_null = false;
    while (!stack.empty()) {
        const auto* ch = dynamic_cast<const BooleanResolutionChain*>(stack.back());
        stack.pop_back();
        if (!ch) continue;
        for_each_premise(*ch, [&](const Proof* q) {
            if (!q) {
                has_null = true;
                return;
            }
            auto it = uses.find(q);
            if (it != uses.end()) {
                ++it->second;
            } else {
                uses[q] = 1;
                // Pushing on the first visit alone counts each chain's edges once and ends the
                // walk even on a cyclic graph.
                stack.push_back(q);
            }
        });
    }
    if (has_null) return false;

    // Pass 2: post-order derivation. `open` holds chains whose premises are being derived; a
    // premise found open closes a cycle.
    struct Frame {
        const Proof* node;
        bool expanded;
    };
    hsh::HashMap<const Proof*, std::vector<Lit>> derived;
    hsh::HashSet<const Proof*> open;
    std::vector<Frame> work{{root, false}};
    std::vector<Lit> acc, next, leaf;
    while (!work.empty()) {
        // A copy, because the pushes below may reallocate `work`.
        const Frame f = work.back();
        if (derived.find(f.node) != derived.end()) {
            work.pop_back();
            continue;
        }
        const auto* ch = dynamic_cast<const BooleanResolutionChain*>(f.node);
        if (!ch) {
            if (!leaf_clause(f.node, leaf)) return false;
            derived[f.node] = leaf;
            work.pop_back();
            continue;
        }
        if (!f.expanded) {
            work.back().expanded = true;
            open.insert(f.node);
            bool cycle = false;
            for_each_premise(*ch, [&](const Proof* q) {
                // A premise can be pushed twice; the later pop still finds it derived, since the
                // waiting parent has not yet given up its edge.
                if (derived.find(q) != derived.end()) return;
                if (open.find(q) != open.end()) cycle = true;
                work.push_back(Frame{q, false});
            });
            if (cycle) return false;
            continue;
        }

        acc = derived.find(ch->get_start())->second;
        for (const auto& s : ch->get_steps()) {
            const std::vector<Lit>& prem = derived.find(s.proof)->second;
            if (!std::binary_search(prem.begin(), prem.end(), s.pivot) ||
                !std::binary_search(acc.begin(), acc.end(), neg(s.pivot))) {
                return false;
            }
            next.clear();
            auto a = acc.cbegin();
            auto b = prem.cbegin();
            // Merges two sorted clauses into a sorted one without duplicates, leaving out the
            // pivot pair. In the order a, b, c, x, ~x, the clauses {a, b, ~x} and {b, c, x} with
            // pivot x give {a, b, c}; the shared b is written once.
            while (a != acc.cend() || b != prem.cend()) {
                if (a != acc.cend() && *a == neg(s.pivot)) {
                    ++a;
                } else if (b != prem.end() && *b == s.pivot) {
                    ++b;
                } else if (b == prem.end() || (a != acc.end() && *a < *b)) {
                    next.push_back(*a++);
                } else if (a == acc.end() || *b < *a) {
                    next.push_back(*b++);
                } else {
                    next.push_back(*a++);
                    ++b;
                }
            }
            acc.swap(next);
        }
        open.erase(f.node);
        // A premise used by two steps is counted down twice, matching pass 1. The root's count
        // starts at one with no consumer behind it, so its clause survives to the end.
        for_each_premise(*ch, [&](const Proof* q) {
            auto it = uses.find(q);
            if (--it->second == 0) derived.erase(q);
        });
        derived[f.node] = acc;
        work.pop_back();
    }
    out = derived.find(root)->second;
    return true;
}

}  // namespace proof
}  // namespace dpll
}  // namespace tarn
