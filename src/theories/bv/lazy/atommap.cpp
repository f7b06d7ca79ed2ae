#include "theories/bv/lazy/atommap.h"

#include <algorithm>
#include <cassert>

#include "terms/term.h"
#include "util/logger.h"

namespace tarn {
namespace bv {
namespace lazy {

void AtomMap::add_atom(Term_ const* atom, BvLit label) {
    auto it = atom_to_label.find(atom);
    if (it != atom_to_label.end()) {
        // Diagnostics go to the log, never to standard output (the response stream).
        if (it->second != label && logger)
            (*logger)("BV") << loglevel(1) << "Atom : " << atom->to_shallow_str()
                            << ": already seen with a different clausification" << endlog;
        return;
    }
    const int v = var_of(label);
    assert(!has_var(v));
    atom_to_label[atom] = label;
    var_to_atom[v] = atom;
    max_var = std::max(max_var, v);
    if (!entered.empty()) entered.back().push_back(v);
}

void AtomMap::remove_atom(Term_ const* atom) {
    auto it = atom_to_label.find(atom);
    if (it == atom_to_label.end()) return;
    var_to_atom.erase(var_of(it->second));
    atom_to_label.erase(atom);
}

void AtomMap::push_backtrack_point() {
    saved_max_vars.push_back(max_var);
    entered.emplace_back();
}

void AtomMap::pop_backtrack_point() {
    assert(!saved_max_vars.empty());
    if (saved_max_vars.empty()) return;
    const int m = saved_max_vars.back();
    saved_max_vars.pop_back();
    max_var = m;
    std::vector<int>& list = entered.back();
    // Every entry with a variable above m was entered since the push (max_var bounded all older
    // ones); entries removed meanwhile are skipped.
    for (std::size_t i = list.size(); i-- > 0;) {
        const int v = list[i];
        if (v <= m) continue;
        auto it = var_to_atom.find(v);
        if (it == var_to_atom.end()) continue;
        atom_to_label.erase(it->second);
        var_to_atom.erase(v);
    }
    entered.pop_back();
}

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
