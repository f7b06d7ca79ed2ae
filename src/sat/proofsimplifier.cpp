/*
 * Shrinks a resolution proof in three passes that share one explicit stack, so deep proofs do not
 * use up the call stack. make_bin turns chains into a graph of two-premise nodes, do_simplify
 * walks it from the root and cuts premises, and rebuild_proof works from the leaves up to make
 * chains again. Between the last two passes counts and lit_sets change meaning, from deliveries by
 * parents and safe literals to subproof sizes and clause literals. simplify clears the state on
 * every exit, exceptions included.
 */
#include "sat/proofsimplifier.h"

#include <iostream>
#include <string>

#include "sat/dpllproof.h"
#include "util/exception.h"

namespace tarn {
namespace proof {

using dpll::neg;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;

namespace {

dpll::Lit positive(dpll::Lit l) { return l & ~1; }

}  // namespace

// The parents counts made here later tell when a node has heard from all its parents, so each edge
// to a binary node must be counted.
ProofSimplifier::BinRes* ProofSimplifier::new_binres(Proof* left, Lit pivot, Proof* right) {
    BinRes* b = new BinRes(left, pivot, right);
    bins.push_back(b);
    if (auto* l = dynamic_cast<BinRes*>(left)) ++l->parents;
    if (auto* r = dynamic_cast<BinRes*>(right)) ++r->parents;
    return b;
}

// Works in post-order: a node stays on the stack until its premises have entries in bin_nodes, so
// a shared subproof is converted once and its binary node reused.
Proof* ProofSimplifier::make_bin(Proof* root) {
    stack.push_back(root);
    while (!stack.empty()) {
        Proof* n = stack.back();
        if (bin_nodes.find(n) != bin_nodes.end()) {
            stack.pop_back();
            continue;
        }
        auto* ch = dynamic_cast<BooleanResolutionChain*>(n);
        if (!ch) {
            // Null means that the node stands for itself; form turns it back into the node.
            bin_nodes[n] = nullptr;
            stack.pop_back();
            continue;
        }
        const std::size_t before = stack.size();
        if (bin_nodes.find(ch->get_start()) == bin_nodes.end()) stack.push_back(ch->get_start());
        for (const auto& st : ch->get_steps()) {
            if (bin_nodes.find(st.proof) == bin_nodes.end()) stack.push_back(st.proof);
        }
        if (stack.size() != before) continue;
        stack.pop_back();
        auto form = [this](Proof* p) {
            Proof* b = bin_nodes[p];
            return b ? b : p;
        };
        Proof* c = form(ch->get_start());
        for (const auto& st : ch->get_steps()) {
            Proof* m = form(st.proof);
            // With a negative pivot the step's premise m goes left, the side of the negative
            // literal. Pivot 7 gives new_binres(m, 6, c), while pivot 6 gives new_binres(c, 6, m).
            c = dpll::sign(st.pivot) ? new_binres(m, positive(st.pivot), c)
                                     : new_binres(c, st.pivot, m);
        }
        bin_nodes[n] = c;
    }
    Proof* out = bin_nodes[root];
    bin_nodes.clear();
    return out;
}

// The detached node lands on top of the stack and is handled before the caller's own entry, so a
// caller that keeps its entry must set its next status first.
void ProofSimplifier::cut(std::size_t top, Proof*& edge) {
    (void)top;
    Proof* p = edge;
    edge = nullptr;
    if (auto* b = dynamic_cast<BinRes*>(p)) --b->parents;
    push(p, DETACH);
}

// Keeps in lit_sets[premise] the literals that are resolved away on every path seen so far: the
// first parent stores safe plus l, each later one intersects. If two parents give {2, 5} and {5,
// 8}, {5} remains.
void ProofSimplifier::update_recycled(Proof* premise, const ProofLitSet& safe, Lit l, bool seen) {
    ProofLitSet& s = lit_sets[premise];
    if (!seen) {
        s = safe;
        s.insert(l);
    } else {
        s.intersect(safe, l);
    }
}

// Runs one state of the node on top of the stack. A node reaches TEST_LEFT only after every
// remaining parent has delivered its set; an earlier start would rely on literals that another
// path does not remove.
void ProofSimplifier::do_step(Proof* n, SimplStatus st) {
    const std::size_t top = stack.size() - 1;
    auto* b = dynamic_cast<BinRes*>(n);
    switch (st) {
        case TEST_LEFT:
            if (!b) {
                stack.pop_back();
                statuses.pop_back();
                return;
            }
            statuses[top] = TEST_RIGHT;
            // The right premise holds the pivot. If the pivot is resolved away nearer the root
            // anyway, the right premise can stand for this node and the left one is not needed.
            if (lit_sets[b].find(b->pivot) && b->left) cut(top, b->left);
            return;
        case TEST_RIGHT:
            statuses[top] = PUSH_SAFE;
            if (lit_sets[b].find(neg(b->pivot)) && b->right) cut(top, b->right);
            return;
        case PUSH_SAFE: {
            // A copy, because update_recycled adds entries to the same map while the set is still
            // in use.
            const ProofLitSet safe = lit_sets[b];
            // The left premise gets neg(pivot) only when the pivot is not in the set, and the
            // right one the reverse. So no set holds both a literal and its negation, and the two
            // tests cannot cut both premises of a node.
            if (b->left && !safe.find(b->pivot)) {
                std::uint32_t& c = counts[b->left];
                update_recycled(b->left, safe, neg(b->pivot), c > 0);
                ++c;
            }
            if (b->right && !safe.find(neg(b->pivot))) {
                std::uint32_t& c = counts[b->right];
                update_recycled(b->right, safe, b->pivot, c > 0);
                ++c;
            }
            stack.pop_back();
            statuses.pop_back();
            for (Proof* p : {b->left, b->right}) {
                auto* pb = dynamic_cast<BinRes*>(p);
                if (pb && static_cast<std::uint32_t>(pb->parents) == counts[pb])
                    push(pb, TEST_LEFT);
            }
            return;
        }
        case DETACH:
            changed = true;
            if (!b) {
                stack.pop_back();
                statuses.pop_back();
                return;
            }
            if (b->parents != 0) {
                // The cut edge may have been the last one awaited: with three parents of which two
                // have delivered, cutting the third leaves 2 == 2 and the node can start.
                if (counts[b] == static_cast<std::uint32_t>(b->parents)) {
                    statuses[top] = TEST_LEFT;
                } else {
                    stack.pop_back();
                    statuses.pop_back();
                }
                return;
            }
            // No parent holds it any more: it leaves the proof, and so do the edges below it.
            stack.pop_back();
            statuses.pop_back();
            if (b->left) cut(top, b->left);
            if (b->right) cut(top, b->right);
            return;
    }
}

bool ProofSimplifier::do_simplify(BinRes* root) {
    changed = false;
    push(root, TEST_LEFT);
    while (!stack.empty()) do_step(stack.back(), statuses.back());
    return changed;
}

void ProofSimplifier::init_lit_set(Proof* leaf) {
    const dpll::Clause* c = nullptr;
    if (auto* h = dynamic_cast<ClauseHyp*>(leaf)) {
        c = h->get_clause();
    } else if (auto* t = dynamic_cast<TheoryLemma*>(leaf)) {
        c = t->get_clause();
    }
    if (!leaf || !c) throw Exception("unknown proof node");
    ProofLitSet& s = lit_sets[leaf];
    for (Lit l : *c) s.insert(l);
}

void ProofSimplifier::update_lit_set(BinRes* n, int which) {
    ProofLitSet s;
    // A node with one parent has n as its only reader, so its set can be swapped out instead of
    // copied. Leaves carry no such count and are copied.
    auto movable = [](Proof* p) {
        auto* b = dynamic_cast<BinRes*>(p);
        return b && b->parents == 1;
    };
    auto take = [&](Proof* p, bool move) {
        ProofLitSet& from = lit_sets[p];
        if (move) {
            s.swap(from);
        } else {
            s.insert(from);
        }
    };
    if (which == 1) {
        take(n->right, movable(n->right));
    } else if (which == -1) {
        take(n->left, movable(n->left));
    } else if (movable(n->left)) {
        take(n->left, true);
        take(n->right, false);
    } else if (movable(n->right)) {
        take(n->right, true);
        take(n->left, false);
    } else {
        take(n->left, false);
        take(n->right, false);
    }
    // Only a resolution drops its pivot; a node standing for one premise has its clause.
    if (which == 0) {
        s.erase(n->pivot);
        s.erase(neg(n->pivot));
    }
    lit_sets[n].swap(s);
}

Proof* ProofSimplifier::rebuild_proof(BinRes* root) {
    // Both maps still hold the data of do_simplify; old safe literals would otherwise mix into the
    // clauses that init_lit_set fills.
    lit_sets.clear();
    counts.clear();
    stack.push_back(root);
    while (!stack.empty()) {
        Proof* n = stack.back();
        if (rebuilt.find(n) != rebuilt.end()) {
            stack.pop_back();
            continue;
        }
        auto* b = dynamic_cast<BinRes*>(n);
        if (!b) {
            init_lit_set(n);
            rebuilt[n] = n;
            counts[n] = 1;
            stack.pop_back();
            continue;
        }
        const std::size_t before = stack.size();
        if (b->left && rebuilt.find(b->left) == rebuilt.end()) stack.push_back(b->left);
        if (b->right && rebuilt.find(b->right) == rebuilt.end()) stack.push_back(b->right);
        if (stack.size() != before) continue;
        stack.pop_back();
        auto size = [this](Proof* p) -> std::uint32_t {
            if (!p) return 0;
            auto it = counts.find(p);
            return it == counts.end() ? 0 : it->second;
        };
        const std::uint32_t ls = size(b->left), rs = size(b->right);
        counts[b] = 1 + ls + rs;
        int which;
        if (!b->left) {
            which = 1;
        } else if (!b->right) {
            which = -1;
        } else {
            // Cuts further down can change a premise's clause, so the resolution is kept only if
            // both sides still have their pivot literal. A premise that lacks its literal replaces
            // the node. If both lack it, the smaller subproof is taken: sizes 3 and 5 pick the
            // left, a tie picks the right.
            const bool a = lit_sets[b->left].find(neg(b->pivot));
            const bool c = lit_sets[b->right].find(b->pivot);
            if (a && c) {
                which = 0;
            } else if (a) {
                which = 1;
            } else if (c) {
                which = -1;
            } else {
                which = ls < rs ? -1 : 1;
            }
        }
        if (which == 0) {
            auto* ch = new BooleanResolutionChain(share(rebuilt[b->left]));
            ch->add_to_chain(b->pivot, share(rebuilt[b->right]));
            temporaries.push_back(ch);
            rebuilt[b] = ch;
        } else {
            rebuilt[b] = rebuilt[which < 0 ? b->left : b->right];
        }
        update_lit_set(b, which);
    }
    // The result gets its reference before the temporaries lose theirs, so the chains it uses
    // survive the loop.
    Proof* out = share(rebuilt[root]);
    for (std::size_t i = temporaries.size(); i-- > 0;) release(temporaries[i]);
    temporaries.clear();
    rebuilt.clear();
    return out;
}

Proof* ProofSimplifier::simplify(Proof* root) {
    struct Cleanup {
        ProofSimplifier& s;
        ~Cleanup() { s.reset(); }
    } cleanup{*this};
    Proof* form = make_bin(root);
    auto* b = dynamic_cast<BinRes*>(form);
    if (!b) return share(root);
    if (!do_simplify(b)) return share(root);
    return rebuild_proof(b);
}

// After a normal run temporaries is already empty; it has entries here only when rebuild_proof was
// left by an exception.
void ProofSimplifier::reset() {
    for (std::size_t i = temporaries.size(); i-- > 0;) release(temporaries[i]);
    temporaries.clear();
    counts.clear();
    stack.clear();
    statuses.clear();
    lit_sets.clear();
    rebuilt.clear();
    bin_nodes.clear();
    for (BinRes* b : bins) delete b;
    bins.clear();
}

void ProofSimplifier::debug_dump(const Proof* p) {
    debug_dump(std::cout, p);
    std::cout << std::endl;
}

// Uses a work list instead of recursion. A shared subproof is printed again at each place that
// uses it, so the output can be far larger than the proof.
void ProofSimplifier::debug_dump(std::ostream& out, const Proof* root) {
    // Variables count from 0 here and from 1 in DIMACS: literal 7, variable 3 with the sign set,
    // prints as -4.
    auto dimacs = [](Lit l) {
        const int v = dpll::var(l) + 1;
        return std::to_string(dpll::sign(l) ? -v : v);
    };
    // Items: a node at an indentation, or a literal of text printed as is.
    struct Item {
        const Proof* node;
        int indent;
        std::string text;
    };
    std::vector<Item> work{{root, 0, ""}};
    while (!work.empty()) {
        Item it = work.back();
        work.pop_back();
        if (!it.text.empty()) {
            out << it.text;
            continue;
        }
        out << std::string(it.indent, ' ');
        const Proof* p = it.node;
        if (!p) {
            out << "<NULL>";
            continue;
        }
        std::vector<Item> parts;
        if (auto* b = dynamic_cast<const BinRes*>(p)) {
            out << "(res\n";
            parts.push_back({b->left, it.indent + 2, ""});
            parts.push_back({nullptr, 0, " " + dimacs(b->pivot) + "\n"});
            parts.push_back({b->right, it.indent + 2, ""});
            parts.push_back({nullptr, 0, ")"});
        } else if (auto* ch = dynamic_cast<const BooleanResolutionChain*>(p)) {
            out << "(res\n";
            parts.push_back({ch->get_start(), it.indent + 2, ""});
            for (const auto& st : ch->get_steps()) {
                parts.push_back({nullptr, 0, " " + dimacs(st.pivot) + "\n"});
                parts.push_back({st.proof, it.indent + 2, ""});
            }
            parts.push_back({nullptr, 0, ")"});
        } else {
            const dpll::Clause* c = nullptr;
            if (auto* h = dynamic_cast<const ClauseHyp*>(p)) {
                c = h->get_clause();
            } else if (auto* t = dynamic_cast<const TheoryLemma*>(p)) {
                c = t->get_clause();
            }
            out << "(leaf";
            if (c) {
                for (Lit l : *c) out << " " << dimacs(l);
            }
            out << ")";
        }
        // Pushed in reverse so that the first part is popped and printed first.
        for (std::size_t i = parts.size(); i-- > 0;) work.push_back(parts[i]);
    }
}

}  // namespace proof
}  // namespace tarn
