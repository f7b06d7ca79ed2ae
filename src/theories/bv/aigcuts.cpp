// Cut-based conversion of an AIG cone: every node gets a bounded list of cuts (at most four
// leaves that separate it from the inputs) with its function of the leaves as a 16-bit truth
// table; each node keeps the cut of least estimated clause cost (ten times the cubes of the
// SOP covers of its function and of the complement, plus the area flow of the leaves); the
// nodes needed to express the root through chosen cuts are written as the clauses of those
// covers. Labelled nodes (named by an earlier conversion) end every cut through them, so this
// conversion and the Tseitin one can name parts of one graph through one node-literal map.
//
// Cut lists are runs of one store reused across conversions: no allocation per node.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "theories/bv/aig.h"
#include "theories/bv/aigclausesink.h"

namespace tarn {

// The packed cover text, written at build time by its generator.
extern const char aig_sop_alphabet[];
// Each character is one cube and a space ends a cover, so the n-th space-ended group, counting
// from 1, is the cover of truth table n. Table 0 has no group.
extern const char* const aig_sop_packed[];
extern const std::size_t aig_sop_packed_count;

// Maps each node to its run in the shared store. Code that calls add must fetch its cut pointers
// afterwards, because growing the store can move every list.
struct AigManager::CutLists {
    // Lists are contiguous runs of `store`; a node's run gets room for k cuts while its cuts
    // are enumerated and is trimmed to its count after, so the store holds only kept cuts.
    // The store is the manager's, reused across conversions.
    explicit CutLists(std::vector<Cut>& store, int k) : store(store), k(k) { store.clear(); }

    struct Entry {
        // An index rather than a pointer, so entries stay valid when the store is reallocated.
        std::uint32_t offset;
        int count;
    };

    // The list of n and its count, or null.
    Cut* find(unsigned long n, int*& count) {
        auto it = slot.find(n);
        if (it == slot.end()) return nullptr;
        count = &it->second.count;
        // The returned pointer holds only until the next add; the count is written through to the
        // entry itself.
        return store.data() + it->second.offset;
    }
    bool has(unsigned long n) const { return slot.find(n) != slot.end(); }
    // A new empty list of room `room` for n, at the end of the store (which may move).
    Entry& add(unsigned long n, int room) {
        Entry& e = slot[n];
        e.offset = static_cast<std::uint32_t>(store.size());
        e.count = 0;
        store.resize(store.size() + room);
        return e;
    }
    // Gives back the unused room of the newest list.
    void trim(const Entry& e) { store.resize(e.offset + e.count); }

    hsh::HashMap<unsigned long, Entry> slot;
    std::vector<Cut>& store;
    int k;
};

namespace {

constexpr std::uint32_t cost_max = 0xffffffffu;

// Costs are summed along shared paths and could exceed 32 bits. Clamping at cost_max keeps an
// expensive cut from wrapping round to a small number and winning.
inline std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
    return a > cost_max - b ? cost_max : a + b;
}

// Exchanges adjacent variables j and j + 1 of a truth table.
inline std::uint16_t swap_adjacent(std::uint16_t t, int j) {
    // Bit m of a table is the value for the assignment whose variable i is bit i of m. Rows where
    // the two variables agree stay put; the others move by s. For j = 0, 0xAAAA (variable 0) keeps
    // 0x8888 and shifts 0x2222 up to 0x4444, giving 0xCCCC (variable 1).
    static const std::uint16_t keep[3] = {0x9999, 0xC3C3, 0xF00F};
    static const std::uint16_t up[3] = {0x2222, 0x0C0C, 0x00F0};
    static const std::uint16_t down[3] = {0x4444, 0x3030, 0x0F00};
    const int s = 1 << j;
    return static_cast<std::uint16_t>((t & keep[j]) | ((t & up[j]) << s) | ((t & down[j]) >> s));
}

// Whether table t depends on variable i.
inline bool depends(std::uint16_t t, int i) {
    // Compares the half of the table where variable i is 0 with the half where it is 1. For 0xAAAA
    // and i = 0 the halves are 0 and 0x5555, so the table depends on variable 0.
    switch (i) {
        case 0:
            return (t & 0x5555) != ((t >> 1) & 0x5555);
        case 1:
            return (t & 0x3333) != ((t >> 2) & 0x3333);
        case 2:
            return (t & 0x0F0F) != ((t >> 4) & 0x0F0F);
        default:
            return (t & 0x00FF) != (t >> 8);
    }
}

inline bool has_leaf(const AigManager::Cut& c, unsigned long leaf) {
    for (int i = 0; i < c.size; ++i) {
        if (c.leaves[i] == leaf) return true;
    }
    return false;
}

// Every leaf of small is a leaf of big (signature first).
inline bool leaves_within(const AigManager::Cut& small, const AigManager::Cut& big) {
    // A signature bit of small that big lacks proves a leaf is missing. The converse does not
    // hold, so the leaves are still compared.
    if ((small.signature & ~big.signature) != 0) return false;
    for (int i = 0; i < small.size; ++i) {
        if (!has_leaf(big, small.leaves[i])) return false;
    }
    return true;
}

// The cut that stands for the node itself: 0xAAAA is the table of variable 0, repeated over the
// three unused variables. Tables never depend on positions at or above the cut's size.
AigManager::Cut one_leaf_cut(unsigned long n) {
    AigManager::Cut c;
    c.truth_table = 0xAAAA;
    c.size = 1;
    c.signature = AigManager::cut_signature(n);
    c.leaves[0] = n;
    c.leaves[1] = c.leaves[2] = c.leaves[3] = 0;
    return c;
}

}  // namespace

// Forms the union of two leaf sets, or returns false when it has more than four leaves. It does
// not set the truth table, and after a failure out may be partly written. Leaves are kept in
// descending node id, which both the merge below and the comparison of two full cuts rely on.
bool AigManager::merge_cuts(const Cut& a, const Cut& b, Cut& out) {
    const Cut& s = a.size < b.size ? a : b;
    const Cut& t = a.size < b.size ? b : a;
    // With four leaves already in t, the union fits only if s adds nothing, so t's leaves are the
    // answer and no merge is needed.
    if (t.size == 4) {
        if (s.size == 4) {
            if (s.signature != t.signature) return false;
            for (int i = 0; i < 4; ++i) {
                if (s.leaves[i] != t.leaves[i]) return false;
            }
        } else if (!leaves_within(s, t)) {
            return false;
        }
        for (int i = 0; i < 4; ++i) out.leaves[i] = t.leaves[i];
        out.size = 4;
    } else {
        int i = 0, j = 0, n = 0;
        // Takes the larger id first and a common leaf once: ids {9, 4} and {7, 4} give {9, 7, 4}.
        // A fifth distinct leaf ends the attempt.
        while (i < t.size || j < s.size) {
            unsigned long next;
            if (j == s.size) {
                next = t.leaves[i++];
            } else if (i == t.size) {
                next = s.leaves[j++];
            } else if (t.leaves[i] == s.leaves[j]) {
                next = t.leaves[i++];
                ++j;
            } else if (node(t.leaves[i])->id > node(s.leaves[j])->id) {
                next = t.leaves[i++];
            } else {
                next = s.leaves[j++];
            }
            if (n == 4) return false;
            out.leaves[n++] = next;
        }
        out.size = static_cast<std::int16_t>(n);
    }
    out.signature = a.signature | b.signature;
    return true;
}

// Keeps the list free of cuts that contain another cut's leaves. Returns true when m is redundant,
// equal leaf sets included; otherwise removes the cuts m makes redundant and leaves it to the
// caller to append m.
bool AigManager::filter_cut(const Cut& m, Cut* list, int& count) {
    for (int i = 0; i < count;) {
        const Cut& x = list[i];
        if (x.size <= m.size) {
            if (leaves_within(x, m)) return true;
            ++i;
        } else if (leaves_within(m, x)) {
            // The last cut fills the hole, so i stays where it is to examine the cut just moved
            // in.
            list[i] = list[count - 1];
            --count;
        } else {
            ++i;
        }
    }
    return false;
}

// Rewrites each child's table over the leaves of m, complements it for a negated edge, and ANDs
// the two. Every leaf of ca and cb must occur in m, or the position search runs past the leaves.
std::uint16_t AigManager::cut_compute_truth_table(const Cut& m, const Cut& ca, bool na,
                                                  const Cut& cb, bool nb) {
    std::uint16_t result = 0xFFFF;
    const Cut* child[2] = {&ca, &cb};
    const bool neg[2] = {na, nb};
    for (int c = 0; c < 2; ++c) {
        std::uint16_t t = child[c]->truth_table;
        if (neg[c]) t = static_cast<std::uint16_t>(~t);
        // Move each child variable to its leaf's position in m, highest first.
        for (int i = child[c]->size - 1; i >= 0; --i) {
            int pos = 0;
            while (m.leaves[pos] != child[c]->leaves[i]) ++pos;
            // Both leaf lists have the same order, so pos is at least i, and going highest first
            // means a variable only crosses positions the table ignores. With child leaves {x, z}
            // and m = {x, y, z}, x AND z moves from 0x8888 to 0xA0A0.
            for (int j = i; j < pos; ++j) t = swap_adjacent(t, j);
        }
        result &= t;
    }
    return result;
}

// Drops leaves the function does not depend on and packs the rest downwards in unchanged order.
// Returns true only if m changed. A constant function becomes a cut of size 0 if the caller allows
// it.
bool AigManager::cut_minimize_support(Cut& m, bool allow_constant) {
    int kept = 0;
    bool dep[4] = {false, false, false, false};
    for (int i = 0; i < m.size; ++i) {
        dep[i] = depends(m.truth_table, i);
        kept += dep[i];
    }
    if (kept == m.size) return false;
    if (kept == 0 && !allow_constant) return false;
    std::uint16_t t = m.truth_table;
    int k = 0;
    m.signature = 0;
    for (int i = 0; i < m.size; ++i) {
        if (!dep[i]) continue;
        // Brings variable i down to slot k. Table 0xF0F0 over three leaves depends on variable 2
        // only: it becomes 0xCCCC, then 0xAAAA, with the third leaf moved to the first slot.
        for (int j = i; j > k; --j) t = swap_adjacent(t, j - 1);
        m.leaves[k] = m.leaves[i];
        m.signature |= cut_signature(m.leaves[k]);
        ++k;
    }
    m.truth_table = t;
    m.size = static_cast<std::int16_t>(k);
    return true;
}

void AigManager::cnf_init_sop_data(SopTable& table) {
    int position[256];
    std::fill(position, position + 256, -1);
    for (int i = 0; aig_sop_alphabet[i]; ++i) {
        position[static_cast<unsigned char>(aig_sop_alphabet[i])] = i;
    }
    table.reserve(65600);
    // Entry 0 is the empty cover of the constant false function; it also shifts the groups that
    // follow so that a truth table indexes its own cover.
    table.emplace_back();
    std::vector<char> current;
    for (std::size_t s = 0; s < aig_sop_packed_count; ++s) {
        // The cover being read carries over from one string to the next; only a space closes it.
        for (const char* p = aig_sop_packed[s]; *p; ++p) {
            if (*p == ' ') {
                table.push_back(current);
                current.clear();
            } else {
                current.push_back(static_cast<char>(position[static_cast<unsigned char>(*p)]));
            }
        }
    }
}

const AigManager::SopTable& AigManager::sop_table() {
    if (!sop) {
        sop = new SopTable;
        cnf_init_sop_data(*sop);
    }
    return *sop;
}

// Visits children before parents with an explicit stack, and builds a node's cuts by merging every
// pair of its children's cuts until k are kept. Inputs and labelled nodes get just their own
// one-leaf cut, so nothing below a labelled node is visited through it.
void AigManager::enumerate_cuts(unsigned long root, bv::AigClauseSink& sink, CutLists& lists,
                                int k) {
    assert(lists.k == k);
    {
        // The constant node has a cut without leaves whose table is true everywhere.
        CutLists::Entry& e = lists.add(true_edge & ~1UL, 1);
        Cut& c = lists.store[e.offset];
        c.truth_table = 0xFFFF;
        c.size = 0;
        c.signature = 0;
        c.leaves[0] = c.leaves[1] = c.leaves[2] = c.leaves[3] = 0;
        e.count = 1;
    }
    todo.clear();
    todo.push_back(root & ~1UL);
    while (!todo.empty()) {
        tick();
        const unsigned long g = todo.back();
        // A node can be stacked by several parents before it is done; later copies are dropped
        // here.
        if (lists.has(g)) {
            todo.pop_back();
            continue;
        }
        const Aig_* n = node(g);
        if (!is_and(n) || sink.label(g) != bv::l_undef) {
            CutLists::Entry& e = lists.add(g, 1);
            lists.store[e.offset] = one_leaf_cut(g);
            e.count = 1;
            todo.pop_back();
            continue;
        }
        const unsigned long a = n->left & ~1UL, b = n->right & ~1UL;
        bool pushed = false;
        if (!lists.has(a)) {
            todo.push_back(a);
            pushed = true;
        }
        if (!lists.has(b)) {
            todo.push_back(b);
            pushed = true;
        }
        if (pushed) continue;
        todo.pop_back();

        CutLists::Entry& entry = lists.add(g, k);
        int* na_count = nullptr;
        int* nb_count = nullptr;
        // These pointers are taken after add, which may have moved the store. Nothing is added
        // until the loops end.
        const Cut* la = lists.find(a, na_count);
        const Cut* lb = lists.find(b, nb_count);
        Cut* list = lists.store.data() + entry.offset;
        int& count = entry.count;
        // The node's own cut sits first so that parents can use the node as a leaf. It stays at
        // index 0 unless a constant cut, whose empty leaf set lies within any other, displaces it.
        list[0] = one_leaf_cut(g);
        count = 1;
        const bool neg_a = is_neg(n->left), neg_b = is_neg(n->right);
        for (int i = 0; i < *na_count && count < k; ++i) {
            for (int j = 0; j < *nb_count && count < k; ++j) {
                Cut m;
                if (!merge_cuts(la[i], lb[j], m)) continue;
                // Filtering needs only the leaves, so redundant cuts are dropped before the
                // costlier table is computed.
                if (filter_cut(m, list, count)) continue;
                m.truth_table = cut_compute_truth_table(m, la[i], neg_a, lb[j], neg_b);
                // A smaller leaf set may make more listed cuts redundant, so the filter runs
                // again. Its result can be ignored: a cut within the reduced m was also within the
                // full one, which has already passed.
                if (cut_minimize_support(m, true)) filter_cut(m, list, count);
                list[count++] = m;
            }
        }
        lists.trim(entry);
    }
}

// Chooses a cut for each node, children first, and swaps it to index 0, where the later steps read
// it. The cost map also marks finished nodes.
void AigManager::compute_best_cuts(std::vector<unsigned long>& work, unsigned long root,
                                   CutLists& lists, const ParentCounts& counts,
                                   const SopTable& sop_covers) {
    hsh::HashMap<unsigned long, std::uint32_t> cost;
    auto parents_of = [&counts](unsigned long x) {
        auto it = counts.find(x);
        return it == counts.end() ? 0 : it->second;
    };
    work.clear();
    work.push_back(root & ~1UL);
    while (!work.empty()) {
        tick();
        const unsigned long g = work.back();
        if (cost.find(g) != cost.end()) {
            work.pop_back();
            continue;
        }
        int* count = nullptr;
        Cut* list = lists.find(g, count);
        assert(list);
        const Aig_* n = node(g);
        // Inputs and labelled nodes need no new clauses here. An AND node whose function is
        // constant also has a single cut, so there is nothing to choose.
        if (!is_and(n) || *count == 1) {
            cost[g] = 0;
            work.pop_back();
            continue;
        }
        const unsigned long a = n->left & ~1UL, b = n->right & ~1UL;
        bool pushed = false;
        if (cost.find(a) == cost.end()) {
            work.push_back(a);
            pushed = true;
        }
        if (cost.find(b) == cost.end()) {
            work.push_back(b);
            pushed = true;
        }
        if (pushed) continue;
        work.pop_back();

        int best = -1;
        std::uint32_t best_cost = 0;
        long best_refs = 0;
        // Index 0 is the node's own cut, which cannot define the node, so the choice starts at 1.
        for (int i = 1; i < *count; ++i) {
            const Cut& c = list[i];
            const std::uint16_t t = c.truth_table;
            std::uint32_t cc = static_cast<std::uint32_t>(
                10 * (sop_covers[t].size() + sop_covers[static_cast<std::uint16_t>(~t)].size()));
            long refs = 0;
            for (int j = 0; j < c.size; ++j) {
                const int p = parents_of(c.leaves[j]);
                auto it = cost.find(c.leaves[j]);
                const std::uint32_t lc = it == cost.end() ? 0 : it->second;
                // A leaf's cost is split among its parents, since its clauses are written once.
                // With three cubes, one leaf of cost 30 with two parents and one input, the cut
                // costs 30 + 15 + 0 = 45.
                cc = sat_add(cc, p ? lc / static_cast<std::uint32_t>(p) : lc);
                refs += p;
            }
            // On equal cost the cut whose leaves have more parents in total wins, as those leaves
            // are likelier to be needed anyway.
            if (best < 0 || cc < best_cost || (cc == best_cost && refs > best_refs)) {
                best = i;
                best_cost = cc;
                best_refs = refs;
            }
        }
        if (best > 0) std::swap(list[0], list[best]);
        cost[g] = best_cost;
    }
}

// Follows chosen cuts from the root and collects the AND nodes reached. Nodes hidden inside a cut
// are skipped and get no literal. A labelled node's cut is itself, so the walk stops there.
void AigManager::get_nodes_in_mapping(std::vector<unsigned long>& work, unsigned long root,
                                      CutLists& lists, std::vector<unsigned long>& out) {
    hsh::HashSet<unsigned long> seen;
    out.clear();
    work.clear();
    work.push_back(root & ~1UL);
    while (!work.empty()) {
        tick();
        const unsigned long g = work.back();
        work.pop_back();
        if (!is_and(node(g)) || !seen.insert(g).second) continue;
        out.push_back(g);
        int* count = nullptr;
        const Cut* list = lists.find(g, count);
        for (int i = 0; i < list[0].size; ++i) work.push_back(list[0].leaves[i]);
    }
    // The caller walks this list from the back and needs a node's leaves to come before the node.
    std::sort(out.begin(), out.end(), RevAigId_lt());
}

void AigManager::aig2cnf_ls(unsigned long root, bv::AigClauseSink& sink) {
    if (node(root) == node(true_edge)) {
        sink.result = root == true_edge ? bv::l_true : bv::l_false;
        return;
    }
    const SopTable& covers = sop_table();
    find_parents(todo, root, parents);
    const std::size_t n = parents.size();
    // Each node may try up to k * k merges, so larger cones get shorter lists: 200000 entries in
    // parents give k = 8.
    const int k = n <= 100000 ? 10 : n <= 500000 ? 8 : n <= 1000000 ? 5 : 4;

    CutLists lists(cut_store, k);
    enumerate_cuts(root, sink, lists, k);
    compute_best_cuts(todo, root, lists, parents, covers);
    get_nodes_in_mapping(todo, root, lists, inputs);

    std::vector<bv::BvLit>& clause = sink.sink->current_clause;
    for (std::size_t i = inputs.size(); i-- > 0;) {
        // Here every labelled node has all its clauses: a stop leaves no label undefined.
        tick();
        const unsigned long g = inputs[i];
        // Labelled means already defined. The order matters here: an AND leaf first labelled by
        // its user would be skipped and never get its clauses.
        if (sink.label(g) != bv::l_undef) continue;
        const bv::BvLit l = sink.set_label(g);
        int* count = nullptr;
        const Cut& c = lists.find(g, count)[0];
        const std::uint16_t t = c.truth_table;
        // The function is constant, so one unit clause fixes the literal.
        if (c.size == 0) {
            clause.clear();
            clause.push_back(t == 0 ? -l : l);
            sink.sink->add_clause();
            continue;
        }
        // Side 0 uses the cover of the complement: each cube there forces l false. Side 1 uses the
        // cover of the function: each cube forces l true. Together they make l equivalent to the
        // function.
        for (int side = 0; side < 2; ++side) {
            const std::vector<char>& cubes = covers[side == 0 ? static_cast<std::uint16_t>(~t) : t];
            for (const char cube : cubes) {
                clause.clear();
                clause.push_back(side == 0 ? -l : l);
                int v = cube;
                // A cube is four base-3 digits, the last for leaf 3: 1 means the leaf is true, 0
                // false, 2 absent. The clause takes the opposite literals. Cube 44 has digits 1,
                // 1, 2, 2 for leaves 0 to 3, so on side 1 it gives l, -x0, -x1.
                for (int pos = 3; pos >= 0; --pos, v /= 3) {
                    const int digit = v % 3;
                    if (digit == 2) continue;
                    assert(pos < c.size);
                    const unsigned long leaf = c.leaves[pos];
                    bv::BvLit x = sink.label(leaf);
                    // Inputs are not in the mapping list, so they get their literal on first use.
                    if (x == bv::l_undef) x = sink.set_label(leaf);
                    clause.push_back(digit == 1 ? -x : x);
                }
                sink.sink->add_clause();
            }
        }
    }
    // Reached when the root is an unlabelled input: the mapping is then empty and the loop wrote
    // nothing.
    if (sink.label(root & ~1UL) == bv::l_undef) sink.set_label(root & ~1UL);
    sink.result = sink.lit(root);
}

}  // namespace tarn
