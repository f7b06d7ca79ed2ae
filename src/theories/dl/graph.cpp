// Edges and nodes of the difference-logic graph: filing, activation, deactivation, removal,
// edge texts and the terms of edges and paths.
#include "theories/dl/graph.h"

#include <algorithm>
#include <cassert>
#include <ostream>
#include <sstream>

#include "terms/termmanager.h"
#include "terms/theorylit.h"

namespace tarn {
namespace dl {

// Keeps the edge table, the per-node lists and the pending queue in step while constraints come
// and go. An index starts in its source's notified list, is queued by push_edge, and reaches the
// pushed stack once do_check_edge accepts it; pop_edge moves it back and retract_edge deletes it.
// Deleting or refiling an edge also empties a stored cycle that names it. The term builders at the
// end turn edges and paths into formulas for the lemma search.
std::ostream& operator<<(std::ostream& os, const Edge& e) {
    os << "x" << e.source << " -[" << e.weight.get_r().to_str();
    const int k = e.weight.get_k().sign();
    // Only the sign of the delta part is shown, so 5 - eps and 5 - 2 eps print alike.
    if (k < 0) {
        os << " - eps";
    } else if (k > 0) {
        os << " + eps";
    }
    return os << "]-> x" << e.target << " [id: " << e.id << "]";
}

std::string Edge::to_str() const {
    std::ostringstream os;
    os << *this;
    return os.str();
}

void Node::retract_edge(int e) {
    notified.erase(std::remove(notified.begin(), notified.end(), e), notified.end());
}

// Removes all copies from notified, so an index told twice is listed once after a pop: {4, 6, 4}
// becomes {6} on pushing 4, then {6, 4}.
void Node::push_edge(int e) {
    pushed.push_back(e);
    notified.erase(std::remove(notified.begin(), notified.end(), e), notified.end());
}

void Node::pop_edge(int e) {
    assert(!pushed.empty() && pushed.back() == e);
    pushed.pop_back();
    notified.push_back(e);
}

Graph::Graph(Configuration::Theory::La* config, la::LinearTermMapper* mapper, TermManager* mgr)
    : config_(config), mapper_(mapper), mgr_(mgr) {}

void Graph::forget_conflicts_with(int index) {
    // The whole cycle goes, not just the index; an empty previous cycle makes do_search_lemmas
    // return at once.
    for (std::vector<int>* cycle : {&cur_conflict_, &prev_conflict_}) {
        if (std::find(cycle->begin(), cycle->end(), index) != cycle->end()) cycle->clear();
    }
}

void Graph::do_tell_edge(int index, const Edge& e) {
    if (edges_.has(index)) forget_conflicts_with(index);
    for (int n : {e.source, e.target}) {
        // Known nodes keep their potentials and lists, because active edges depend on them; a new
        // node has no active edge, so 0 suits it.
        if (!saved_beta_.has(n)) {
            saved_beta_[n] = la::DNumber();
            cur_beta_[n] = la::DNumber();
            nodes_[n] = Node();
        }
    }
    edges_[index] = e;
    // Missing only after a reset that kept the potentials.
    node_of(e.source).tell_edge(index);
}

bool Graph::push_edge(int c) {
    pending_.push_back(2 * c);
    if (edges_.has(2 * c + 1)) pending_.push_back(2 * c + 1);
    return true;
}

bool Graph::pop_edge(int c) {
    // Reverses the queueing order: constraint 3 queues 6 then 7, and gives up 7 then 6.
    for (int index : {2 * c + 1, 2 * c}) {
        if (!edges_.has(index)) {
            assert(index != 2 * c && "popping an unfiled constraint");
            continue;
        }
        auto it = std::find(pending_.begin(), pending_.end(), index);
        if (it != pending_.end()) {
            pending_.erase(std::remove(it, pending_.end(), index), pending_.end());
            continue;
        }
        const Edge& e = edges_.at(index);
        const int target = e.target;
        // Potentials need no rollback: values that satisfy all active edges also satisfy the ones
        // that remain.
        node_of(e.source).pop_edge(index);
        Node& t = node_of(target);
        if (t.pred == index) t.pred = -1;
    }
    return true;
}

// Requires a popped constraint, since only notified is cleaned here; an index left in pushed or
// pending_ would be looked up after its edge is gone.
bool Graph::retract_edge(int c) {
    for (int index : {2 * c, 2 * c + 1}) {
        if (!edges_.has(index)) {
            assert(index != 2 * c && "retracting an unfiled constraint");
            continue;
        }
        const Edge e = edges_.at(index);
        node_of(e.source).retract_edge(index);
        Node& t = node_of(e.target);
        if (t.pred == index) t.pred = -1;
        edges_.erase(index);
        forget_conflicts_with(index);
    }
    return true;
}

Edge Graph::get_edge(int index) const {
    assert(edges_.has(index));
    return edges_.at(index);
}

void Graph::reset(bool with_potentials) {
    pending_.clear();
    edges_ = la::VarMap<Edge, true, true>();
    nodes_ = la::VarMap<Node, true, true>();
    cur_conflict_.clear();
    learnt_lemmas_.clear();
    if (with_potentials) {
        cur_beta_ = Beta();
        saved_beta_ = Beta();
    }
}

bool Graph::var_is_known(int node) const {
    return cur_beta_.has(node) && saved_beta_.has(node) && nodes_.has(node);
}

Term_ const* Graph::do_make_edge_term(int a, int b, const la::DNumber& w) {
    // Weights and their sums never carry a positive delta part: lower bounds are negated and
    // strict upper bounds carry -delta. With one, "xb < xa + r" would be unsound.
    assert(w.get_k().sign() <= 0);
    Term_ const* xa = a == 0 ? mgr_->make_number(0) : mapper_->term(a);
    Term_ const* xb = b == 0 ? mgr_->make_number(0) : mapper_->term(b);
    assert(xa != nullptr && xb != nullptr);
    Term_ const* r = mgr_->make_number(w.get_r());
    // With a = 3, b = 4, weight 5 gives x4 <= x3 + 5, while 5 - delta gives not (x3 + 5 <= x4),
    // which is x4 < x3 + 5.
    if (w.get_k().is_zero()) return mgr_->make_leq(xb, mgr_->make_plus(xa, r));
    return mgr_->make_not(mgr_->make_leq(mgr_->make_plus(xa, r), xb));
}

Term_ const* Graph::do_make_path_literal(int e) {
    // Both edges of a pair share one literal: 6 and 7 map to constraint 3.
    const TheoryLit lit = mapper_->constraint_to_lit(e / 2);
    if (lit == tlit_Undef) return nullptr;
    Term_ const* t = lit.negated() ? mgr_->make_not(lit.atom()) : lit.atom();
    return mgr_->make_not(t);
}

Term_ const* Graph::do_make_not_and_constraints(const std::vector<int>& edges) {
    Term_ const* out = nullptr;
    for (int e : edges) {
        Term_ const* n = do_make_path_literal(e);
        // Leaving out just this edge would claim more than the path proves, so the whole result is
        // null.
        if (n == nullptr) return nullptr;
        out = out == nullptr ? n : mgr_->make_or(out, n);
    }
    return out;
}

}  // namespace dl
}  // namespace tarn
