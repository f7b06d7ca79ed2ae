// Lemma search after a negative cycle. When the new cycle C shares enough edges with the
// previous one P, both are walked side by side from a node they leave through different
// edges. Two paths that part at a and meet again at b each imply the edge a -> b with the
// larger of the two path weights (a short lemma per path); a shared stretch of two or more
// edges implies the edge from its first to its last node with its total weight (a long
// lemma). Each lemma is the clause "not path, or edge".
#include <algorithm>
#include <cassert>

#include "terms/termmanager.h"
#include "terms/theorylit.h"
#include "theories/dl/graph.h"
#include "util/logger.h"

namespace tarn {
namespace dl {

namespace {

enum { SHORT_LEMMAS = 1, LONG_LEMMAS = 2 };

}  // namespace

void Graph::do_search_lemmas() {
    const std::vector<int>& c_cycle = cur_conflict_;
    const std::vector<int>& p_cycle = prev_conflict_;
    const std::size_t nc = c_cycle.size();
    const std::size_t np = p_cycle.size();
    const int mode = config_->dl_tlemma_mode;
    if (np == 0 || mode == 0) return;

    new_mark_epoch();
    for (int e : c_cycle) mark_edge(e);
    std::size_t common = 0;
    for (int e : p_cycle) common += is_marked(e) ? 1 : 0;
    const float ratio = static_cast<float>(common) / static_cast<float>(std::max(nc, np));
    if (config_->dl_tlemma_min_overlap > ratio) return;

    ++searches_;
    std::size_t oc = 0, op = 0;
    do_synch_conflicts(nc, np, oc, op, pairs_);
    auto shared = [this](int n) {
        if (!pairs_.has(n)) return false;
        const std::pair<int, int>& p = pairs_.at(n);
        return p.first != 0 && p.second != 0;
    };

    // Both cycles leave the start node through different edges; without one (the same cycle
    // twice, or no common node) there is nothing to walk.
    if (oc < nc && op < np) {
        std::vector<int>& c_path = c_path_;
        std::vector<int>& p_path = p_path_;
        std::vector<int>& stretch = stretch_;
        c_path.clear();
        p_path.clear();
        stretch.clear();
        la::DNumber c_sum, p_sum, stretch_sum;
        int first = -1, last = -1, divergence = -1;
        bool on_stretch = false, c_wait = false, p_wait = false;
        std::size_t i = 0, j = 0;
        while (i < nc && j < np) {
            const int c = c_cycle[(i + oc) % nc];
            const int p = p_cycle[(j + op) % np];
            const Edge& ce = edges_.at(c);
            if (c == p) {
                if (!on_stretch) {
                    first = ce.source;
                    stretch_sum = la::DNumber();
                    stretch.clear();
                }
                last = ce.target;
                stretch_sum += ce.weight;
                stretch.push_back(c);
                ++i;
                ++j;
                on_stretch = true;
                continue;
            }
            if (on_stretch && (mode & LONG_LEMMAS)) {
                do_learn_long_interpolant_lemmas(first, last, stretch_sum, stretch);
            }
            const Edge& pe = edges_.at(p);
            if (divergence == -1) divergence = ce.source;
            if (!c_wait) {
                c_sum += ce.weight;
                c_path.push_back(c);
            }
            if (!p_wait) {
                p_sum += pe.weight;
                p_path.push_back(p);
            }
            bool advanced = true;
            if (ce.target == pe.target) {
                if (mode & SHORT_LEMMAS) {
                    const la::DNumber& bound = p_sum < c_sum ? c_sum : p_sum;
                    do_learn_short_interpolant_lemmas(divergence, ce.target, bound, c_path, p_path);
                }
                c_path.clear();
                p_path.clear();
                c_sum = la::DNumber();
                p_sum = la::DNumber();
                ++i;
                ++j;
                c_wait = p_wait = false;
                divergence = -1;
            } else {
                const bool c_arrives = c_wait || shared(ce.target);
                const bool p_arrives = p_wait || shared(pe.target);
                if (!c_arrives && !p_arrives) {
                    ++i;
                    ++j;
                } else if (c_arrives && !p_arrives) {
                    c_wait = true;
                    ++j;
                } else if (!c_arrives && p_arrives) {
                    p_wait = true;
                    ++i;
                } else {
                    // Both sides stand at different shared nodes: no turn would move them.
                    advanced = false;
                }
            }
            on_stretch = false;
            if (!advanced) break;
        }
        if (on_stretch && (mode & LONG_LEMMAS)) {
            do_learn_long_interpolant_lemmas(first, last, stretch_sum, stretch);
        }
    }
    // The pair map is kept for the next search: clear what this one set.
    for (int e : c_cycle) pairs_.erase(edges_.at(e).source);
    for (int e : p_cycle) {
        if (edges_.has(e)) pairs_.erase(edges_.at(e).source);
    }
}

void Graph::do_synch_conflicts(std::size_t nc, std::size_t np, std::size_t& oc, std::size_t& op,
                               la::VarMap<std::pair<int, int>, true, true>& pairs) {
    const std::vector<int>& c_cycle = cur_conflict_;
    const std::vector<int>& p_cycle = prev_conflict_;
    for (std::size_t k = oc; k < nc; ++k) pairs[edges_.at(c_cycle[k]).source].first = c_cycle[k];
    int sync = -1;
    for (std::size_t k = op; k < np; ++k) {
        const int n = edges_.at(p_cycle[k]).source;
        std::pair<int, int>& entry = pairs[n];
        entry.second = p_cycle[k];
        if (entry.first != entry.second && entry.first != 0) sync = n;
    }
    if (sync == -1) {
        oc = nc;
        op = np;
        return;
    }
    const std::pair<int, int> at_sync = pairs[sync];
    oc = static_cast<std::size_t>(
        std::find(c_cycle.begin(), c_cycle.begin() + static_cast<long>(nc), at_sync.first) -
        c_cycle.begin());
    op = static_cast<std::size_t>(
        std::find(p_cycle.begin(), p_cycle.begin() + static_cast<long>(np), at_sync.second) -
        p_cycle.begin());
}

void Graph::do_log_interpolant(const char* kind, int a, int b, const la::DNumber& bound) {
    if (logger_ == nullptr || logger_->verbosity < log_level_) return;
    Logger& l = (*logger_)("DL") << loglevel(log_level_);
    if (l.enabled()) {
        l << "DL(graph) - found " << kind << " interpolant: x" << a << " -[" << bound.to_str()
          << "]-> x" << b;
    }
    l << endlog;
}

void Graph::do_learn_short_interpolant_lemmas(int a, int b, const la::DNumber& bound,
                                              const std::vector<int>& c_path,
                                              const std::vector<int>& p_path) {
    do_log_interpolant("short", a, b, bound);
    Term_ const* t = do_make_edge_term(a, b, bound);
    do_queue_lemma(c_path, t, true);
    do_queue_lemma(p_path, t, true);
}

void Graph::do_learn_long_interpolant_lemmas(int a, int b, const la::DNumber& sum,
                                             const std::vector<int>& stretch) {
    if (stretch.size() < 2) return;
    do_log_interpolant("long", a, b, sum);
    do_queue_lemma(stretch, do_make_edge_term(a, b, sum), false);
}

void Graph::do_queue_lemma(const std::vector<int>& path, Term_ const* edge_term, bool is_short) {
    std::vector<Term_ const*> literals;
    literals.reserve(path.size() + 1);
    Term_ const* negations = nullptr;
    for (int e : path) {
        Term_ const* n = do_make_path_literal(e);
        // A constraint without a literal (an interface equality) cannot appear in a clause.
        if (n == nullptr) return;
        literals.push_back(n);
        negations = negations == nullptr ? n : mgr_->make_or(negations, n);
    }
    literals.push_back(edge_term);
    Term_ const* formula = negations == nullptr ? edge_term : mgr_->make_or(negations, edge_term);
    const bool skip = config_->dl_tlemma_skip_duplicates;
    if (skip && learnt_lemmas_.find(formula) != learnt_lemmas_.end()) {
        ++(is_short ? dup_short_lemmas_ : dup_long_lemmas_);
        return;
    }
    lemmas_.emplace_back(formula, std::move(literals));
    ++(is_short ? short_lemmas_ : long_lemmas_);
    if (skip) learnt_lemmas_[formula] = formula;
}

Graph::Lemma Graph::get_next_lemma() {
    assert(!lemmas_.empty());
    Lemma out = std::move(lemmas_.front());
    lemmas_.pop_front();
    return out;
}

}  // namespace dl
}  // namespace tarn
