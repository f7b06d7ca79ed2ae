// `bv::AigClauseSink`: the record through which both AIG-to-CNF conversions name graph nodes
// with bit literals and write clauses. Built on the stack for one conversion by the AIG
// bit-blaster (and by tests). The node-literal map is the bit-blaster's, shared by every
// conversion: a labelled node is an input of every later conversion and is never encoded
// again. Nodes labelled here are appended to the labelled list of the newest backtrack point
// (when one is open), which the bit-blaster uses to take the labels away on a pop.
#pragma once

#include <vector>

#include "theories/bv/aig.h"
#include "theories/bv/clausesink.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

namespace bv {

// Node (an edge with bit 0 clear) to its literal.
typedef hsh::HashMap<unsigned long, BvLit> AigLabelMap;

class AigClauseSink {
  public:
    AigClauseSink(TermManager* mgr, ClauseSink* sink, AigLabelMap* labels,
                  std::vector<unsigned long>* labelled)
        : mgr(mgr), sink(sink), labels(labels), labelled(labelled) {}

    // The label of node n, `l_undef` when it has none.
    BvLit label(unsigned long n) const {
        auto it = labels->find(n);
        return it == labels->end() ? l_undef : it->second;
    }
    // The literal of edge e: its node's label, negated for a complemented edge.
    BvLit lit(unsigned long e) const {
        const BvLit l = label(e & ~1UL);
        return (e & 1UL) ? -l : l;
    }

    // Labels node n (an existing label is overwritten): the preset literal for the preset
    // node, else a fresh atom; the constant node, which simplified graphs only have as a root,
    // is TRUE itself. Returns the label.
    BvLit set_label(unsigned long n) {
        const AigManager::Aig_* g = AigManager::node(n);
        BvLit l;
        if (g->left == 0 && g->right == 0) {
            l = l_true;
        } else if (preset_lit != l_undef && n == preset_node) {
            l = preset_lit;
        } else {
            l = sink->new_atom();
        }
        (*labels)[n] = l;
        if (labelled) labelled->push_back(n);
        return l;
    }

    TermManager* mgr;  // carried for the bit-blaster; not used by the conversions
    ClauseSink* sink;
    AigLabelMap* labels;
    std::vector<unsigned long>* labelled;  // null when no backtrack point is open
    BvLit result = l_undef;
    unsigned long preset_node = 0;
    BvLit preset_lit = l_undef;
};

}  // namespace bv
}  // namespace tarn
