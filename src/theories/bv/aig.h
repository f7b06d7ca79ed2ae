// `AigManager`: a hash-consed and-inverter graph. Two-input AND nodes over numbered input
// variables and one constant node (TRUE), joined by edges that may be complemented.
//
// An edge is an `unsigned long`: the address of a node with bit 0 as the complement flag. Node
// addresses are stable for the manager's life (nodes live in the node table's pool and are
// never removed before destruction), so edges are plain integers stored in plain vectors.
// A node {id, left, right} is an AND node exactly when `right` is not 0; otherwise it is the
// constant node (`left` 0) or the variable of index `left` (an `int` widened with its sign).
// Every AND's `id` exceeds its children's ids, so ordering by `id` is topological.
//
// Every AND is simplified by three local rule levels, always in the same order, before the
// structural look-up: the rule order, the creation order of `aig_ite`/`aig_iff` and the clause
// order of both CNF conversions are fixed, since ids and outputs depend on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "util/hashmap.h"
#include "util/hashtable.h"

namespace tarn {

namespace bv {
class AigClauseSink;
}
class TerminationTest;

class AigManager {
  public:
    struct Aig_ {
        std::uint64_t id;
        unsigned long left;
        unsigned long right;
    };

    // Hash (one argument) and equality (two) of the node table; `id` is ignored.
    struct AigStore_HashEq {
        std::size_t operator()(const Aig_& a) const { return a.left + (a.right << 32); }
        bool operator()(const Aig_& a, const Aig_& b) const {
            return a.left == b.left && a.right == b.right;
        }
    };

    // A cut of the cut-based conversion: at most four leaf nodes sorted by descending id, and
    // the node's function of them (bit k: the value when leaf i has bit i of k).
    struct Cut {
        std::uint16_t truth_table;
        std::int16_t size;
        std::uint32_t signature;  // OR of 1 << (leaf id % 32): a necessary inclusion test
        unsigned long leaves[4];
    };

    // Edges by descending node id.
    struct RevAigId_lt {
        bool operator()(unsigned long a, unsigned long b) const {
            return node(a)->id > node(b)->id;
        }
    };

    typedef hsh::Hashtable<Aig_, hsh::GetKey_identity, Aig_, AigStore_HashEq, AigStore_HashEq>
        AigStore;
    typedef std::vector<std::vector<char>> SopTable;
    typedef hsh::HashMap<unsigned long, int> ParentCounts;

    AigManager();
    ~AigManager();
    AigManager(const AigManager&) = delete;
    AigManager& operator=(const AigManager&) = delete;

    unsigned long aig_true() const { return true_edge; }
    unsigned long aig_false() const { return false_edge; }
    static unsigned long aig_not(unsigned long e) { return e ^ 1UL; }
    // The variable of index v (created on first request); 0 gives the TRUE edge.
    unsigned long aig_var(int v);
    // The simplified AND of a and b; creates at most one node.
    unsigned long aig_and(unsigned long a, unsigned long b);
    // The AND node of a and b, child of smaller id on the left, without simplification.
    unsigned long aig_nosimpl_and(unsigned long a, unsigned long b);
    // (c AND t) OR (NOT c AND e): creates (NOT c AND e), then (c AND t), then the OR.
    unsigned long aig_ite(unsigned long c, unsigned long t, unsigned long e);
    // a <-> b: creates (NOT a AND NOT b), then (a AND b), then the OR.
    unsigned long aig_iff(unsigned long a, unsigned long b);
    // The component view of e: a leaf is a one-part conjunction of itself (e1 = 0).
    static void aig_get_components(unsigned long e, bool& neg, Aig_*& n, unsigned long& e0,
                                   Aig_*& n0, bool& neg0, unsigned long& e1, Aig_*& n1, bool& neg1);
    // Find-or-create of the node with key's `left` and `right`; growth is checked first,
    // even when the key is found. Polls the termination test (when set) every 2^16 new nodes:
    // one word-level circuit (a wide product) can make millions.
    Aig_* insert(Aig_* key);
    // Uses `t` (not owned; null for none) from now on.
    void set_termination_test(const TerminationTest* t) { termination = t; }

    // Node and edge views.
    static Aig_* node(unsigned long e) { return reinterpret_cast<Aig_*>(e & ~1UL); }
    static unsigned long edge(const Aig_* n) { return reinterpret_cast<unsigned long>(n); }
    static bool is_neg(unsigned long e) { return e & 1UL; }
    static bool is_and(const Aig_* n) { return n->right != 0; }
    static int var_index(const Aig_* n) { return static_cast<int>(n->left); }

    // Number of nodes created, the constant node included; the next id minus one.
    std::uint64_t num_nodes() const { return next_id - 1; }
    const AigStore& store() const { return table; }

    // Printers. `aig2str`: nested prefix text, one text per edge occurrence (exponential on
    // shared graphs; for debugging). `aig2aiger`: the cone of e as an ASCII AIGER file.
    std::string aig2str(unsigned long e) const;
    void aig2aiger(unsigned long e, std::ostream& out) const;

    // Parent counts of the cone of root: counts[n] is the number of distinct AND nodes of the
    // cone with n as a child (twice when both children are n); the root edge itself is a key
    // with count 0. `work` is empty on return.
    void find_parents(std::vector<unsigned long>& work, unsigned long root, ParentCounts& counts);

    // Tseitin conversion of the cone of root: nodes get literals through the sink's map (a
    // labelled node is an input and is not encoded again); single-parent positive AND trees
    // merge into one wide AND. The sink's result is root's literal (1 or -1 for a constant
    // root, with nothing labelled or written).
    void aig2cnf_tseitin(unsigned long root, bv::AigClauseSink& sink);

    // Cut-based conversion of the cone of root: 4-input cuts, the cheapest chosen per node,
    // clauses from SOP covers of the chosen functions. Same labelling and result as above.
    void aig2cnf_ls(unsigned long root, bv::AigClauseSink& sink);

    // Cut machinery of `aig2cnf_ls`, exposed for tests.
    static bool merge_cuts(const Cut& a, const Cut& b, Cut& out);
    // True when some cut of list[0, count) dominates m (its leaves are among m's); otherwise
    // the cuts that m dominates are removed, the last cut moving into each freed place.
    static bool filter_cut(const Cut& m, Cut* list, int& count);
    static std::uint16_t cut_compute_truth_table(const Cut& m, const Cut& ca, bool na,
                                                 const Cut& cb, bool nb);
    static bool cut_minimize_support(Cut& m, bool allow_constant);
    static std::uint32_t cut_signature(unsigned long leaf) { return 1u << (node(leaf)->id % 32); }
    // Decodes the packed cover text into table (entry 0 first, empty).
    static void cnf_init_sop_data(SopTable& table);
    // The decoded covers, built on first use.
    const SopTable& sop_table();

  private:
    // Polls the termination test once every 2^16 calls.
    void tick() {
        if (termination && (++ticks & 0xffff) == 0) poll_termination();
    }
    void poll_termination() const;

    // Three simplification levels of `aig_and`; 0 means "no result".
    unsigned long simplify_1(unsigned long a, unsigned long b) const;
    unsigned long simplify_2(unsigned long a, unsigned long b) const;
    static bool simplify_3(unsigned long& a, unsigned long& b);

    // Cut-based conversion steps.
    struct CutLists;
    void enumerate_cuts(unsigned long root, bv::AigClauseSink& sink, CutLists& lists, int k);
    void compute_best_cuts(std::vector<unsigned long>& work, unsigned long root, CutLists& lists,
                           const ParentCounts& counts, const SopTable& sop);
    void get_nodes_in_mapping(std::vector<unsigned long>& work, unsigned long root, CutLists& lists,
                              std::vector<unsigned long>& out);

    AigStore table;
    std::uint64_t next_id = 1;
    unsigned long true_edge = 0;
    unsigned long false_edge = 0;
    SopTable* sop = nullptr;
    const TerminationTest* termination = nullptr;
    std::uint64_t ticks = 0;

    // Scratch of the conversions, reused across calls.
    std::vector<unsigned long> todo, scratch, inputs;
    ParentCounts parents;
    hsh::HashSet<unsigned long> visited;
    std::vector<Cut> cut_store;
};

}  // namespace tarn
