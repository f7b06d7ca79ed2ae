// The negative-cycle check. The committed potential satisfies every active edge, so a new
// edge is tested by relaxing the working potential outwards from that edge alone (FIFO
// Bellman-Ford over the pushed edges). Only the nodes whose potential drops are touched;
// commit and undo walk the list of lowered nodes. When the relaxation would lower the new
// edge's own source, the pred chain closes a negative cycle through the new edge.
#include <algorithm>
#include <cassert>

#include "theories/dl/graph.h"

namespace tarn {
namespace dl {

bool Graph::check(bool) {
    std::size_t i = 0;
    for (; i < pending_.size(); ++i) {
        if (!do_check_edge(pending_[i])) break;
    }
    if (i == pending_.size()) {
        pending_.clear();
        return true;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(i));
    return false;
}

void Graph::new_mark_epoch() {
    if (++mark_epoch_ == 0) {
        std::fill(edge_marks_.begin(), edge_marks_.end(), 0);
        mark_epoch_ = 1;
    }
}

void Graph::mark_edge(int e) {
    const std::size_t i = static_cast<std::size_t>(e);
    if (i >= edge_marks_.size()) edge_marks_.resize(std::max(2 * edge_marks_.size(), i + 1), 0);
    edge_marks_[i] = mark_epoch_;
}

bool Graph::do_check_edge(int index) {
    const int u0 = edges_.at(index).source;
    queue_.clear();
    changed_.clear();
    queue_.push_back(index);
    la::DNumber candidate;
    int cycle_edge = -1;
    for (std::size_t head = 0; head < queue_.size(); ++head) {
        const int v = queue_[head];
        const Edge& e = edges_.at(v);
        const int t = e.target;
        candidate = cur_beta_.at(e.source);
        candidate += e.weight;
        if (!(candidate < cur_beta_.at(t))) continue;
        cur_beta_.at(t) = candidate;
        changed_.push_back(t);
        nodes_[t].pred = v;
        if (t == u0) {
            cycle_edge = v;
            break;
        }
        const std::vector<int>& out = nodes_[t].pushed;
        queue_.insert(queue_.end(), out.begin(), out.end());
    }
    if (cycle_edge < 0) {
        for (int n : changed_) saved_beta_.at(n) = cur_beta_.at(n);
        nodes_[u0].push_edge(index);
        return true;
    }

    for (int n : changed_) cur_beta_.at(n) = saved_beta_.at(n);
    prev_conflict_.swap(cur_conflict_);
    cur_conflict_.clear();
    cur_conflict_.push_back(cycle_edge);
    // Every lowering started from the new edge, so the pred chain from the source of the
    // closing edge leads back to u0; the marks keep each edge once in linear time.
    new_mark_epoch();
    mark_edge(cycle_edge);
    int n = edges_.at(cycle_edge).source;
    std::size_t steps = 0;
    while (n != u0) {
        const int p = nodes_[n].pred;
        assert(p >= 0 && ++steps <= changed_.size() + 1);
        (void)steps;
        if (!is_marked(p)) {
            mark_edge(p);
            cur_conflict_.push_back(p);
        }
        n = edges_.at(p).source;
    }
    std::reverse(cur_conflict_.begin(), cur_conflict_.end());
    ++conflicts_;
    do_search_lemmas();
    return false;
}

bool Graph::has_negative_cycle(const Beta& beta) const {
    const la::DNumber zero;
    auto value = [&beta, &zero](int n) -> const la::DNumber& {
        return beta.has(n) ? beta.at(n) : zero;
    };
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        if (!nodes_.has(static_cast<int>(n))) continue;
        for (int index : nodes_.at(static_cast<int>(n)).pushed) {
            const Edge& e = edges_.at(index);
            if (value(e.source) + e.weight < value(e.target)) return true;
        }
    }
    return false;
}

bool Graph::get_conflict_set(std::vector<int>* ids) {
    conflict_buf_.clear();
    for (int e : cur_conflict_) conflict_buf_.push_back(e / 2);
    ids->swap(conflict_buf_);
    return true;
}

}  // namespace dl
}  // namespace tarn
