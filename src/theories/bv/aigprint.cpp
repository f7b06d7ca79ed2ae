// Text and ASCII AIGER output of AIG cones, for debugging and for external AIG tools. Both
// walk with explicit stacks: circuits such as wide dividers are thousands of levels deep.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "theories/bv/aig.h"

namespace tarn {

std::string AigManager::aig2str(unsigned long e) const {
    // Stack items: an edge to print, or 0 for ")" and 1 for " " (no edge is 0 or 1).
    std::string out;
    std::vector<unsigned long> stack(1, e);
    while (!stack.empty()) {
        const unsigned long x = stack.back();
        stack.pop_back();
        if (x == 0) {
            out += ')';
            continue;
        }
        if (x == 1) {
            out += ' ';
            continue;
        }
        if (is_neg(x)) {
            out += "(not ";
            stack.push_back(0);
        }
        const Aig_* n = node(x);
        if (is_and(n)) {
            out += "(and ";
            stack.push_back(0);
            stack.push_back(n->right);
            stack.push_back(1);
            stack.push_back(n->left);
        } else {
            out += 'v';
            out += std::to_string(static_cast<std::int32_t>(n->left & 0xffffffffUL));
        }
    }
    return out;
}

void AigManager::aig2aiger(unsigned long e, std::ostream& out) const {
    if (node(e) == node(true_edge)) {
        // The AIGER constant, not a free input.
        out << "aag 0 0 0 1 0\n" << (e == true_edge ? 1 : 0) << '\n';
        return;
    }
    hsh::HashMap<unsigned long, std::uint64_t> index;
    std::vector<const Aig_*> in, ands;
    std::vector<const Aig_*> stack(1, node(e));
    std::uint64_t next = 1;
    auto indexed = [&index](const Aig_* g) { return index.find(edge(g)) != index.end(); };
    while (!stack.empty()) {
        const Aig_* g = stack.back();
        if (indexed(g)) {
            stack.pop_back();
            continue;
        }
        if (!is_and(g)) {
            stack.pop_back();
            index[edge(g)] = next++;
            in.push_back(g);
            continue;
        }
        bool pushed = false;
        if (!indexed(node(g->left))) {
            stack.push_back(node(g->left));
            pushed = true;
        }
        if (!indexed(node(g->right))) {
            stack.push_back(node(g->right));
            pushed = true;
        }
        if (pushed) continue;
        stack.pop_back();
        index[edge(g)] = next++;
        ands.push_back(g);
    }
    auto lit = [&index](unsigned long x) { return 2 * index[x & ~1UL] + (x & 1UL); };
    out << "aag " << next - 1 << ' ' << in.size() << " 0 1 " << ands.size() << '\n';
    for (const Aig_* g : in) out << 2 * index[edge(g)] << '\n';
    out << lit(e) << '\n';
    for (const Aig_* g : ands) {
        out << 2 * index[edge(g)] << ' ' << lit(g->left) << ' ' << lit(g->right) << '\n';
    }
}

}  // namespace tarn
