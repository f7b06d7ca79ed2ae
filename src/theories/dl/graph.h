// `dl::Graph`: the difference constraints of the difference-logic solver as a weighted directed
// graph. Nodes are LA variable ids (node 0 is the constant zero); an edge states
// x_target - x_source <= weight with a delta-rational weight. The edges of constraint id c are
// filed under the indices 2c (a single bound, or the first edge of a pair) and 2c + 1.
//
// Each node keeps a committed potential (`saved_beta_`), which satisfies every active edge,
// and a working copy (`cur_beta_`) that a check lowers while it tries one new edge; outside a
// check both are equal. An edge is told (in its source's notified list), pending (pushed, not
// yet checked), active (in its source's pushed stack) or gone (retracted). Active edges are
// popped in the reverse order of their activation.
//
// After each negative cycle the graph compares it with the previous one and learns theory
// lemmas from where the two part and meet again (graphlemmas.cpp). Owned by `dl::Solver`; the
// configuration, term mapper and term manager are not owned.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "numbers/deltanumber.h"
#include "terms/term.h"
#include "theories/la/lacontainers.h"
#include "theories/la/termmapper.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class TermManager;

namespace dl {

// target - source <= weight; `id` is the constraint that made the edge.
struct Edge {
    Edge() = default;
    Edge(int source, int target, const la::DNumber& weight, int id)
        : source(source), target(target), weight(weight), id(id) {}
    // "x3 -[5 - eps]-> x4 [id: 7]": the rational part and the sign of the delta part.
    std::string to_str() const;

    int source = -1;
    int target = -1;
    la::DNumber weight;
    int id = -1;
};

std::ostream& operator<<(std::ostream& os, const Edge& e);

// The edges leaving one node: `pushed` is the stack of active ones, `notified` the told but
// inactive ones (an index told twice is listed twice). `pred` is the edge that last lowered
// the node's working potential.
struct Node {
    void tell_edge(int e) { notified.push_back(e); }
    void retract_edge(int e);
    void push_edge(int e);
    void pop_edge(int e);

    std::vector<int> pushed;
    std::vector<int> notified;
    int pred = -1;
};

class Graph {
  public:
    typedef la::VarMap<la::DNumber, true, true> Beta;
    // A lemma: the clause as one formula and its literal terms.
    typedef std::pair<Term_ const*, std::vector<Term_ const*>> Lemma;

    Graph(Configuration::Theory::La* config, la::LinearTermMapper* mapper, TermManager* mgr);
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    void set_logger(Logger* l) { logger_ = l; }

    // ---- edges (graph.cpp)
    void tell_edge(int c, const Edge& e) { do_tell_edge(2 * c, e); }
    void tell_bi_edge(int c, const Edge& first, const Edge& second) {
        do_tell_edge(2 * c, first);
        do_tell_edge(2 * c + 1, second);
    }
    void do_tell_edge(int index, const Edge& e);
    // Queues the constraint's edges for the next check.
    bool push_edge(int c);
    // Deactivates the constraint's edges (2c + 1 first); a pending index only leaves the queue.
    bool pop_edge(int c);
    // Removes the inactive edges of the constraint.
    bool retract_edge(int c);
    Edge get_edge(int index) const;
    // Empties the graph; the potentials go too when with_potentials is set. The lemma queue,
    // the previous conflict and the counters stay.
    void reset(bool with_potentials);
    bool var_is_known(int node) const;
    // x_b - x_a <= w, strict when w has a delta part.
    Term_ const* do_make_edge_term(int a, int b, const la::DNumber& w);
    // The left-nested disjunction of the negated constraints of the edges; null when empty.
    Term_ const* do_make_not_and_constraints(const std::vector<int>& edges);

    // ---- negative cycles (graphcheck.cpp)
    // Tests the pending edges in order; false at the first one that closes a negative cycle,
    // which stays pending with the untested rest. The flag has no effect.
    bool check(bool approx);
    bool do_check_edge(int index);
    // Whether some active edge is violated by beta (absent nodes read 0).
    bool has_negative_cycle(const Beta& beta) const;
    // The constraint ids of the last cycle, in cycle order (an equality on it may appear
    // twice); the previous contents of ids are kept in a buffer for reuse.
    bool get_conflict_set(std::vector<int>* ids);
    void* get_conflict_proof() const { return nullptr; }

    // ---- lemma search (graphlemmas.cpp)
    void do_search_lemmas();
    void do_synch_conflicts(std::size_t nc, std::size_t np, std::size_t& oc, std::size_t& op,
                            la::VarMap<std::pair<int, int>, true, true>& pairs);
    void do_learn_short_interpolant_lemmas(int a, int b, const la::DNumber& bound,
                                           const std::vector<int>& c_path,
                                           const std::vector<int>& p_path);
    void do_learn_long_interpolant_lemmas(int a, int b, const la::DNumber& sum,
                                          const std::vector<int>& stretch);
    bool has_lemmas() const { return !lemmas_.empty(); }
    Lemma get_next_lemma();

    // ---- statistics and dumps (graphstats.cpp)
    void print_stats(std::ostream& os) const;
    void get_stats(std::vector<std::pair<std::string, std::string>>& out) const;
    void dump_debug_status(std::ostream& os) const;
    void dump_conflict_sets();
    void dump_edge_list(const std::vector<int>& edges, std::ostream& os, bool full) const;

    // Read access for the solver's tests and dumps.
    const Beta& saved_beta() const { return saved_beta_; }
    const Beta& cur_beta() const { return cur_beta_; }
    const std::vector<int>& pending() const { return pending_; }
    const std::vector<int>& cur_conflict() const { return cur_conflict_; }
    const std::vector<int>& prev_conflict() const { return prev_conflict_; }
    // The node record; node must be known.
    const Node& node(int n) const { return nodes_.at(n); }
    bool has_edge(int index) const { return edges_.has(index); }
    std::uint64_t num_conflicts() const { return conflicts_; }
    std::uint64_t num_searches() const { return searches_; }
    std::uint64_t num_short_lemmas() const { return short_lemmas_; }
    std::uint64_t num_long_lemmas() const { return long_lemmas_; }
    std::uint64_t num_dup_short_lemmas() const { return dup_short_lemmas_; }
    std::uint64_t num_dup_long_lemmas() const { return dup_long_lemmas_; }
    // Sets the counters (statistics tests).
    void set_counters(std::uint64_t conflicts, std::uint64_t searches, std::uint64_t short_lemmas,
                      std::uint64_t long_lemmas) {
        conflicts_ = conflicts;
        searches_ = searches;
        short_lemmas_ = short_lemmas;
        long_lemmas_ = long_lemmas;
    }

  private:
    // The lemma literal of path edge e: not of its constraint's literal term, or null when the
    // constraint has no literal.
    Term_ const* do_make_path_literal(int e);
    // Queues (formula, literals) of the path and the edge term; short or long kind.
    void do_queue_lemma(const std::vector<int>& path, Term_ const* edge_term, bool is_short);
    // Writes "found <kind> interpolant: xa -[bound]-> xb".
    void do_log_interpolant(const char* kind, int a, int b, const la::DNumber& bound);
    // Edge marks of cycle extraction and overlap tests: a new epoch unmarks every edge.
    void new_mark_epoch();
    void mark_edge(int e);
    bool is_marked(int e) const {
        return static_cast<std::size_t>(e) < edge_marks_.size() && edge_marks_[e] == mark_epoch_;
    }
    Node& node_of(int n) { return nodes_[n]; }
    // A cycle through an edge that is refiled or retracted no longer describes a path of
    // filed edges: the lemma search must not walk it.
    void forget_conflicts_with(int index);

    std::vector<int> pending_;
    la::VarMap<Edge, true, true> edges_;
    la::VarMap<Node, true, true> nodes_;
    Beta cur_beta_;
    Beta saved_beta_;
    std::vector<int> cur_conflict_;
    std::vector<int> prev_conflict_;
    std::vector<int> conflict_buf_;
    std::deque<Lemma> lemmas_;
    hsh::HashMap<Term_ const*, Term_ const*> learnt_lemmas_;
    Configuration::Theory::La* config_;
    la::LinearTermMapper* mapper_;
    TermManager* mgr_;
    Logger* logger_ = nullptr;
    int log_level_ = 2;
    std::uint64_t conflicts_ = 0;
    std::uint64_t searches_ = 0;
    std::uint64_t short_lemmas_ = 0;
    std::uint64_t long_lemmas_ = 0;
    std::uint64_t dup_short_lemmas_ = 0;
    std::uint64_t dup_long_lemmas_ = 0;

    // Scratch of the check, reused: the FIFO queue (read from `queue_head_`), the nodes
    // lowered in order, and the per-edge marks of cycle extraction and overlap tests.
    std::vector<int> queue_;
    std::vector<int> changed_;
    std::vector<std::uint32_t> edge_marks_;
    std::uint32_t mark_epoch_ = 0;
    // Scratch of the lemma search: the pair map (cleared after each search) and the paths.
    la::VarMap<std::pair<int, int>, true, true> pairs_;
    std::vector<int> c_path_;
    std::vector<int> p_path_;
    std::vector<int> stretch_;
};

}  // namespace dl
}  // namespace tarn
