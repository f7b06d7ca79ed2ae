// Tseitin conversion of an AIG cone, and the parent count both conversions use.
//
// Only nodes that need a name get a literal: the root, nodes reached through a complemented
// edge and nodes with more than one parent in the cone. A tree of single-parent positive ANDs
// below a named node is one wide AND over its inputs: k inputs cost one variable and k + 1
// clauses instead of 3(k - 1) clauses and k - 1 variables. Both walks use explicit stacks.
//
// Both walks poll the termination test every 2^10 steps: one product chain makes a cone of
// millions of nodes, and a step of the conversion writes clauses (a few microseconds), so the
// allocation count of `tick` would be too coarse. The conversion polls only between nodes: a stop
// leaves every labelled node with all its clauses, and a later conversion may take it as an input.
#include <cassert>

#include "theories/bv/aig.h"
#include "theories/bv/aigclausesink.h"

namespace tarn {

namespace {

constexpr unsigned poll_mask = 0x3ff;

// Empties a scratch table; one grown far beyond its last use is replaced by a fresh one,
// so that many small conversions after a large one do not each scan a huge bucket array.
template <class Table>
void reset(Table& t) {
    if (t.bucket_count() > 4096 && t.size() * 16 < t.bucket_count()) {
        Table fresh;
        t.swap(fresh);
    } else {
        t.clear();
    }
}

}  // namespace

void AigManager::find_parents(std::vector<unsigned long>& work, unsigned long root,
                              ParentCounts& counts) {
    reset(visited);
    reset(counts);
    work.clear();  // a stopped walk leaves its stack
    work.push_back(root);
    counts[root] = 0;
    unsigned steps = 0;
    while (!work.empty()) {
        if (termination && (++steps & poll_mask) == 0) poll_termination();
        const unsigned long e = work.back();
        work.pop_back();
        const Aig_* n = node(e);
        if (!visited.insert(edge(n)).second) continue;
        if (is_and(n)) {
            work.push_back(n->left);
            work.push_back(n->right);
            ++counts[n->left & ~1UL];
            ++counts[n->right & ~1UL];
        }
    }
}

void AigManager::aig2cnf_tseitin(unsigned long root, bv::AigClauseSink& sink) {
    if (node(root) == node(true_edge)) {
        sink.result = root == true_edge ? bv::l_true : bv::l_false;
        return;
    }
    find_parents(todo, root, parents);
    auto single_parent = [this](unsigned long n) {
        auto it = parents.find(n);
        return it == parents.end() || it->second <= 1;
    };
    std::vector<bv::BvLit>& clause = sink.sink->current_clause;

    todo.push_back(root);
    unsigned steps = 0;
    while (!todo.empty()) {
        if (termination && (++steps & poll_mask) == 0) poll_termination();
        const unsigned long t = todo.back();
        const unsigned long n = t & ~1UL;
        if (sink.label(n) != bv::l_undef) {
            todo.pop_back();
            continue;
        }
        const Aig_* g = node(n);
        if (!is_and(g)) {
            sink.set_label(n);
            continue;
        }

        // Readiness: every input of n's wide AND must be labelled first.
        bool ready = true;
        scratch.clear();
        scratch.push_back(g->left);
        scratch.push_back(g->right);
        while (!scratch.empty()) {
            const unsigned long e = scratch.back();
            scratch.pop_back();
            const unsigned long m = e & ~1UL;
            if (sink.label(m) != bv::l_undef) continue;
            const Aig_* gm = node(m);
            if (is_and(gm) && !is_neg(e) && single_parent(m)) {
                scratch.push_back(gm->left);
                scratch.push_back(gm->right);
            } else {
                todo.push_back(e);
                ready = false;
            }
        }
        if (!ready) continue;

        // Inputs, right child first.
        inputs.clear();
        scratch.push_back(n);
        while (!scratch.empty()) {
            const unsigned long e = scratch.back();
            scratch.pop_back();
            const unsigned long m = e & ~1UL;
            const Aig_* gm = node(m);
            if (is_neg(e) || !is_and(gm) || sink.label(m) != bv::l_undef ||
                (e != n && !single_parent(m))) {
                inputs.push_back(e);
            } else {
                scratch.push_back(gm->left);
                scratch.push_back(gm->right);
            }
        }

        const bv::BvLit l = sink.set_label(n);
        for (const unsigned long i : inputs) {
            clause.clear();
            clause.push_back(-l);
            clause.push_back(sink.lit(i));
            sink.sink->add_clause();
        }
        clause.clear();
        clause.push_back(l);
        for (const unsigned long i : inputs) clause.push_back(-sink.lit(i));
        sink.sink->add_clause();
    }
    sink.result = sink.lit(root);
}

}  // namespace tarn
