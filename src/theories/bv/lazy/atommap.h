// `bv::lazy::AtomMap`: the labels of the lazy bit-vector solver's atoms. Each atom the solver
// bit-blasted has a label, a bit literal whose variable stands for the atom in the inner SAT
// engine (or, for at most one atom, the constant 1 or -1). The map answers both ways: atom to
// label (assumptions) and variable to atom (final conflicts, interpolation). Variables are the
// inner engine's, numbered upwards in creation order, so a pop removes exactly the atoms whose
// label variable is newer than the matching push; the map keeps, per open point, the variables
// entered since it (last in, first out) so that a pop costs what leaves, not the whole map.
#pragma once

#include <vector>

#include "terms/termfwd.h"
#include "theories/bv/clausesink.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;

namespace bv {
namespace lazy {

class AtomMap {
  public:
    AtomMap() = default;
    AtomMap(const AtomMap&) = delete;
    AtomMap& operator=(const AtomMap&) = delete;

    void set_logger(Logger* l) { logger = l; }

    // Enters atom with label. A present atom keeps its label; a different one is reported
    // through the logger (level 1) and ignored. No other atom may hold the label's variable.
    void add_atom(Term_ const* atom, BvLit label);
    // Removes the atom and its variable; an absent atom is left alone.
    void remove_atom(Term_ const* atom);
    void push_backtrack_point();
    // Removes every atom whose label variable is above `max_var` at the matching push.
    void pop_backtrack_point();

    bool empty() const { return atom_to_label.empty(); }
    std::size_t size() const { return atom_to_label.size(); }
    bool has_atom(Term_ const* atom) const {
        return atom_to_label.find(atom) != atom_to_label.end();
    }
    // The label of a present atom (0 when absent).
    BvLit get_label(Term_ const* atom) const {
        auto it = atom_to_label.find(atom);
        return it == atom_to_label.end() ? 0 : it->second;
    }
    // Whether a variable index (|label| - 2; -1 for the constants) labels an atom.
    bool has_var(int v) const { return var_to_atom.find(v) != var_to_atom.end(); }
    // The atom a variable index labels, or null.
    Term_ const* get_atom(int v) const {
        auto it = var_to_atom.find(v);
        return it == var_to_atom.end() ? nullptr : it->second;
    }
    int get_max_var() const { return max_var; }
    std::size_t num_backtrack_points() const { return saved_max_vars.size(); }

    // The variable index of a label: |label| - 2, -1 for the constants.
    static int var_of(BvLit l) { return (l < 0 ? -l : l) - 2; }

  private:
    hsh::HashMap<Term_ const*, BvLit> atom_to_label;
    hsh::HashMap<int, Term_ const*> var_to_atom;
    std::vector<int> saved_max_vars;
    // Per open point, the variables entered since it, oldest first.
    std::vector<std::vector<int>> entered;
    int max_var = 0;
    Logger* logger = nullptr;
};

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
