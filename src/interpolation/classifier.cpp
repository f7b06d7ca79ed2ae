// Interpolation groups: recording with undo cells, the sides of a request, purity of terms.
//
// Purity walks mark the terms they have seen, so a shared DAG costs one visit per distinct
// subterm (a plain walk would be exponential on it); the answers are those of a walk without
// marks, since a subterm seen once is pure or the walk has already stopped.
#include "interpolation/classifier.h"

#include <algorithm>
#include <cassert>
#include <iostream>
#include <sstream>

#include "sat/dpllsolver.h"
#include "terms/termmanager.h"

namespace tarn {
namespace itp {

namespace {

// Kinds are told apart by where -1 stands, so a real atom must not be -1: its cell would be read
// back as a marker or as a group creation.
AtomClassifier::UndoCell atom_cell(std::intptr_t atom, int group) {
    AtomClassifier::UndoCell c;
    c.atom = atom;
    c.group = group;
    c.is_atom = 1;
    return c;
}

AtomClassifier::UndoCell clause_cell(dpll::Clause* clause, int group) {
    AtomClassifier::UndoCell c;
    c.clause = clause;
    c.group = group;
    c.is_atom = 0;
    return c;
}

// Emptying the set right after the releases keeps a pointer that may now be dead from being found
// or released again.
void release_clauses(AtomClassifier::Group& g) {
    for (dpll::Clause* c : g.clauses) c->release();
    g.clauses.clear();
}

}  // namespace

AtomClassifier::AtomClassifier() = default;

AtomClassifier::~AtomClassifier() {
    for (Group& g : groups) release_clauses(g);
}

TermManager* AtomClassifier::manager() const { return dpll_solver->get_term_manager(); }

// Group numbers are vector indices: with 2 groups, g = 4 resizes to 5 and leaves 2, 3 and 4 empty.
// The resize may move the vector, so take a Group reference after this call, not before.
void AtomClassifier::grow_groups(int g) {
    if (g >= static_cast<int>(groups.size())) groups.resize(static_cast<std::size_t>(g) + 1);
}

// ---------------------------------------------------------------- groups and sides

int AtomClassifier::new_group_index() {
    const int g = static_cast<int>(groups.size());
    groups.emplace_back();
    // A non-empty stack means a backtrack point is open, since its bottom cell is a marker. The
    // built sides stay valid here because an empty group adds no symbol or atom to them.
    if (!undo_stack.empty()) undo_stack.push_back(atom_cell(-1, g));
    return g;
}

void AtomClassifier::reset_group(int g) {
    // Must precede the assignment, which would drop the clause pointers without giving their
    // references back. The slot itself stays, so later group numbers do not shift.
    release_clauses(groups[g]);
    groups[g] = Group();
    sides_built = false;
}

void AtomClassifier::set_A_groups(const std::vector<int>& a_groups) {
    A_groups.clear();
    for (int g : a_groups) {
        if (g >= 0 && g < static_cast<int>(groups.size())) A_groups.insert(g);
    }
    build_symbols_sets();
}

void AtomClassifier::set_frontier(int k) {
    A_groups.clear();
    if (k >= 0) {
        for (int g = 0; g <= k; ++g) A_groups.insert(g);
        // With one group and k = 2, A is {0, 1, 2} and two empty groups are appended to match.
        grow_groups(k);
    }
    build_symbols_sets();
}

// Puts the symbols and atoms of the groups in A_groups on side A and those of the remaining groups
// on side B. The two symbol sets may overlap, and that overlap is what symbol_is_common looks for.
// Later recordings clear sides_built but leave these sets as they are, so run this again before
// relying on them.
void AtomClassifier::build_symbols_sets() {
    A_symbols.clear();
    B_symbols.clear();
    atom_sides.assign(static_cast<std::size_t>(dpll_solver->next_var()), 0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const bool in_a = A_groups.find(static_cast<int>(g)) != A_groups.end();
        hsh::HashSet<Symbol const*>& syms = in_a ? A_symbols : B_symbols;
        for (const auto& e : groups[g].symbols) syms.insert(e.first);
        const std::uint8_t side = in_a ? 1 : 2;
        // Bit 1 stands for A and bit 2 for B: an atom recorded in groups of both sides ends with 3
        // and answers yes to both side queries. Atoms at or beyond next_var have no slot and are
        // skipped.
        for (int a : groups[g].atoms) {
            if (a >= 0 && static_cast<std::size_t>(a) < atom_sides.size()) atom_sides[a] |= side;
        }
    }
    // Temporary atoms belong to one choice of sides, so they have to be added after this call.
    clear_temporary_atoms();
    sides_built = true;
}

// ---------------------------------------------------------------- recording

void AtomClassifier::add_clause(dpll::Clause* c, int group) {
    // When current_group is negative too, the throw comes before a reference is taken or a group
    // is changed.
    if (group < 0) group = current_group;
    if (group < 0) {
        std::ostringstream text;
        text << *c;
        throw error("No interpolation group for clause: " + text.str());
    }
    grow_groups(group);
    // The group stores a bare pointer; this reference keeps the clause alive while it is listed.
    c->retain();
    groups[group].clauses.insert(c);
    sides_built = false;
    if (!undo_stack.empty()) undo_stack.push_back(clause_cell(c, group));
}

void AtomClassifier::do_add_atom(int atom, int group, bool pre) {
    if (group < 0) group = current_group;
    if (group < 0) throw error("No interpolation group for atom: " + std::to_string(atom));
    grow_groups(group);
    groups[group].atoms.insert(atom);
    // Counts rise once per recording, even if the atom was in the set already, and the undo cell
    // below lowers them once. A recording with `pre` has no cell, so its counts outlive a pop.
    update_symbols(static_cast<unsigned>(group), atom, true);
    sides_built = false;
    if (!pre && !undo_stack.empty()) undo_stack.push_back(atom_cell(atom, group));
}

void AtomClassifier::add_atom_to_same_groups(int atom, int key) {
    // The atom inherits the sides of `key`: with `key` in group 0 of A and group 3 of B, it lands
    // in both. If no group holds `key`, nothing is recorded.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].atoms.find(key) != groups[g].atoms.end()) {
            add_atom(atom, static_cast<int>(g));
        }
    }
    sides_built = false;
}

void AtomClassifier::add_btpoint_atom(int atom) {
    btpoint_atoms.insert(atom);
    if (!undo_stack.empty()) undo_stack.push_back(atom_cell(atom, -1));
}

void AtomClassifier::clear_temporary_atoms() {
    temporary_A_atoms.clear();
    temporary_B_atoms.clear();
}

// Undoing needs the engine to map the atom to the same term as when it was added: without a term
// the method returns early and the counts stay up.
void AtomClassifier::update_symbols(unsigned group, int atom, bool add) {
    Term_ const* t = dpll_solver->term_for_proxy(atom);
    if (!t) return;
    TermManager* m = manager();
    Symbol const* s = t->get_symbol();
    if (s->get_output_type() != m->get_bool_type()) return;
    // A proxy for one of these Boolean symbols brings no symbols into the group; those of its
    // arguments count when the arguments are recorded as atoms themselves.
    if (s == m->get_true_symbol() || s == m->get_false_symbol() || s == m->get_and_symbol() ||
        s == m->get_or_symbol() || s == m->get_not_symbol() || s == m->get_iff_symbol()) {
        return;
    }
    hsh::HashMap<Symbol const*, unsigned>& counts = groups[group].symbols;
    // This iterates over the shared term_symbols, so the loop body must not start another symbol
    // query. A symbol counts once per term: f(x, x) raises x by 1, not 2.
    for (Symbol const* sym : get_term_symbols(t)) {
        if (add) {
            ++counts[sym];
            continue;
        }
        auto it = counts.find(sym);
        if (it == counts.end()) continue;
        // An entry at zero has to go, because the purity walk tests for presence in the map and
        // ignores the count.
        if (--it->second == 0) counts.erase(sym);
    }
}

// ---------------------------------------------------------------- side queries

bool AtomClassifier::is_of_A(dpll::Clause* c) const {
    // Clause sides are not cached, so the groups are searched even when the sides are built. A
    // clause recorded on both sides is also of B.
    for (int g : A_groups) {
        if (g < static_cast<int>(groups.size()) &&
            groups[g].clauses.find(c) != groups[g].clauses.end()) {
            return true;
        }
    }
    return false;
}

bool AtomClassifier::is_of_B(dpll::Clause* c) const {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (A_groups.find(static_cast<int>(g)) != A_groups.end()) continue;
        if (groups[g].clauses.find(c) != groups[g].clauses.end()) return true;
    }
    return false;
}

bool AtomClassifier::atom_is_of_A(int atom) const {
    if (temporary_A_atoms.find(atom) != temporary_A_atoms.end()) return true;
    // Built sides make this one array read. Recording an atom in a group clears the flag, and the
    // groups are then searched directly, so new atoms are seen without a rebuild.
    if (sides_built) {
        return atom >= 0 && static_cast<std::size_t>(atom) < atom_sides.size() &&
               (atom_sides[atom] & 1);
    }
    for (int g : A_groups) {
        if (g < static_cast<int>(groups.size()) &&
            groups[g].atoms.find(atom) != groups[g].atoms.end()) {
            return true;
        }
    }
    return false;
}

bool AtomClassifier::atom_is_of_B(int atom) const {
    if (temporary_B_atoms.find(atom) != temporary_B_atoms.end()) return true;
    if (sides_built) {
        return atom >= 0 && static_cast<std::size_t>(atom) < atom_sides.size() &&
               (atom_sides[atom] & 2);
    }
    // B is whatever lies outside A_groups, including a group created after the sides were chosen.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (A_groups.find(static_cast<int>(g)) != A_groups.end()) continue;
        if (groups[g].atoms.find(atom) != groups[g].atoms.end()) return true;
    }
    return false;
}

bool AtomClassifier::has_atom(int atom) const {
    if (atom == -1) return false;
    for (const Group& g : groups) {
        if (g.atoms.find(atom) != g.atoms.end()) return true;
    }
    return false;
}

bool AtomClassifier::has_atom(Term_ const* t) const {
    const int v = dpll_solver->proxy_for_term(t);
    return v != -1 && has_atom(v);
}

bool AtomClassifier::has_atom(int atom, int group) const {
    if (group < 0) group = current_group;
    if (atom == -1 || group < 0 || group >= static_cast<int>(groups.size())) return false;
    return groups[group].atoms.find(atom) != groups[group].atoms.end();
}

bool AtomClassifier::symbol_is_common(Symbol const* s, bool strict) const {
    if (!strict && manager()->is_interpreted(s)) return true;
    // Answers from the sets of the last build_symbols_sets, without looking at sides_built.
    return A_symbols.find(s) != A_symbols.end() && B_symbols.find(s) != B_symbols.end();
}

// ---------------------------------------------------------------- term queries

bool AtomClassifier::mark_done(Term_ const* t) {
    const std::size_t bit = 2 * static_cast<std::size_t>(t->get_id());
    // Doubling keeps repeated growth cheap: from empty, id 5 gives bit 10 and size 12; id 6 then
    // gives bit 12 and size 24.
    if (bit + 1 >= term_marks.size()) term_marks.resize(std::max(2 * term_marks.size(), bit + 2));
    if (term_marks[bit]) return false;
    term_marks[bit] = true;
    marked.push_back(t);
    return true;
}

void AtomClassifier::clear_marks() {
    // Resetting just the marked terms ties the cost to the walk, not to the highest term id.
    for (Term_ const* t : marked) {
        const std::size_t bit = 2 * static_cast<std::size_t>(t->get_id());
        term_marks[bit] = false;
        term_marks[bit + 1] = false;
    }
    marked.clear();
    // A walk that stopped early leaves terms here, which the next walk would otherwise visit.
    term_stack.clear();
}

namespace {
// Clears the walk scratch on every exit, an exception included.
template <class F>
struct OnExit {
    F f;
    ~OnExit() { f(); }
};
// Bind the result to a named variable: an unnamed temporary would run the cleanup at once, before
// the walk.
template <class F>
OnExit<F> on_exit(F f) {
    return OnExit<F>{f};
}
}  // namespace

const hsh::HashSet<Symbol const*>& AtomClassifier::get_term_symbols(Term_ const* t) {
    term_symbols.clear();
    auto cleanup = on_exit([this] { clear_marks(); });
    // Only the head symbols matter, so the order of the walk does not: one done mark per term.
    term_stack.push_back(t);
    while (!term_stack.empty()) {
        Term_ const* u = term_stack.back();
        term_stack.pop_back();
        // Marks are set on popping, so a term can be stacked twice: f(x, x) pushes x twice and the
        // second copy is dropped here.
        if (!mark_done(u)) continue;
        term_symbols.insert(u->get_symbol());
        for (Term_ const* c : *u) term_stack.push_back(c);
    }
    return term_symbols;
}

// Stops at the first symbol not found. Without `strict`, a term built from interpreted symbols
// alone is pure even for an empty group.
template <class Set>
bool AtomClassifier::pure_walk(Term_ const* t, const Set& symbols, bool strict) {
    auto cleanup = on_exit([this] { clear_marks(); });
    TermManager* m = manager();
    term_stack.push_back(t);
    while (!term_stack.empty()) {
        Term_ const* u = term_stack.back();
        term_stack.pop_back();
        if (!mark_done(u)) continue;
        Symbol const* s = u->get_symbol();
        if (strict || !m->is_interpreted(s)) {
            if (symbols.empty() || symbols.find(s) == symbols.end()) return false;
        }
        for (Term_ const* c : *u) term_stack.push_back(c);
    }
    return true;
}

bool AtomClassifier::term_is_pure(Term_ const* t, const hsh::HashSet<Symbol const*>& symbols,
                                  bool strict) {
    return pure_walk(t, symbols, strict);
}

bool AtomClassifier::term_is_pure(Term_ const* t,
                                  const hsh::HashMap<Symbol const*, unsigned>& symbols,
                                  bool strict) {
    return pure_walk(t, symbols, strict);
}

int AtomClassifier::get_term_status(Term_ const* t) {
    const bool a = term_is_A_pure(t);
    const bool b = term_is_B_pure(t);
    // B wins a tie: a term over shared symbols gives 1, one that needs a symbol found only in A
    // gives 0.
    return b ? 1 : a ? 0 : 2;
}

std::vector<int> AtomClassifier::get_compatible_groups(Term_ const* t, bool strict) {
    std::vector<int> out;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (term_is_pure(t, groups[g].symbols, strict)) out.push_back(static_cast<int>(g));
    }
    return out;
}

bool AtomClassifier::are_compatible(Term_ const* a, Term_ const* b, bool strict) {
    // One group must fit both terms: groups {x} and {y} do not make x and y compatible, a group
    // {x, y} does.
    for (const Group& g : groups) {
        if (term_is_pure(a, g.symbols, strict) && term_is_pure(b, g.symbols, strict)) return true;
    }
    return false;
}

bool AtomClassifier::term_is_mixed(Term_ const* t) {
    const int v = dpll_solver->proxy_for_term(t);
    if (v != -1 && has_atom(v)) return false;
    int impure = 0;
    for (const Group& g : groups) {
        // Impure groups are counted, and a fitting group does not outweigh them: x + y over groups
        // {x}, {y} and {x, y} is mixed at the second group.
        if (!term_is_pure(t, g.symbols, false) && ++impure == 2) return true;
    }
    return false;
}

// ---------------------------------------------------------------- backtracking

void AtomClassifier::push_backtrack_point() { undo_stack.push_back(atom_cell(-1, -1)); }

// Takes two passes down to the innermost marker: the first collects the groups created since, the
// second undoes cells newest first. After a push, new group 3 and atom 7 in it, group 3 is reset
// whole, both cells are skipped and the marker ends the loop.
void AtomClassifier::pop_backtrack_point() {
    sides_built = false;
    if (undo_stack.empty()) return;
    // Groups created since the push are emptied whole; their cells then undo nothing.
    hsh::HashSet<int> created;
    for (std::size_t i = undo_stack.size(); i-- > 0;) {
        const UndoCell& c = undo_stack[i];
        if (c.is_atom && c.atom == -1 && c.group == -1) break;
        if (c.is_atom && c.atom == -1) created.insert(c.group);
    }
    for (int g : created) reset_group(g);
    // Needs no test for an empty stack, because the marker found by the scan above is still there.
    for (;;) {
        // Copied, since pop_back ends the life of the cell.
        const UndoCell c = undo_stack.back();
        undo_stack.pop_back();
        if (c.is_atom && c.atom == -1) {
            if (c.group == -1) break;
            continue;
        }
        if (c.is_atom && c.group == -1) {
            btpoint_atoms.erase(static_cast<int>(c.atom));
            continue;
        }
        // reset_group has already released this group's clauses; undoing the cell as well would
        // release again.
        if (created.find(c.group) != created.end()) continue;
        Group& g = groups[c.group];
        if (c.is_atom) {
            g.atoms.erase(static_cast<int>(c.atom));
            update_symbols(static_cast<unsigned>(c.group), static_cast<int>(c.atom), false);
        } else {
            // Every recording took a reference, also a repeated one: each cell gives one back.
            g.clauses.erase(c.clause);
            c.clause->release();
        }
    }
    sides_built = false;
}

// Drops the cached sides, so atom queries search the groups until the next build_symbols_sets.
void AtomClassifier::gc(bool drop_clauses) {
    sides_built = false;
    A_symbols.clear();
    B_symbols.clear();
    atom_sides.clear();
    if (!drop_clauses) return;
    std::vector<dpll::Clause*> drop;
    for (Group& g : groups) {
        drop.clear();
        for (dpll::Clause* c : g.clauses) {
            // A count of 1 means that this group's reference is the last one. A clause recorded in
            // two groups has at least 2 and stays in both.
            if (c->refs() == 1) drop.push_back(c);
        }
        // Erasing is left to a second loop because it could invalidate the iteration over the set.
        for (dpll::Clause* c : drop) {
            g.clauses.erase(c);
            c->release();
        }
    }
}

void AtomClassifier::debug_dump() const {
    std::cout << "BEGIN CLASSIFIER DUMP\n";
    std::cout << "A INDICES: ";
    for (int g : A_groups) std::cout << g << " ";
    std::cout << "\nGROUPS:\n";
    std::vector<int> atoms;
    for (std::size_t j = 0; j < groups.size(); ++j) {
        atoms.assign(groups[j].atoms.begin(), groups[j].atoms.end());
        // Hash order is arbitrary; sorting makes dumps comparable.
        std::sort(atoms.begin(), atoms.end());
        std::cout << "#" << j << ": ";
        for (int a : atoms) std::cout << a << " ";
        std::cout << "\n";
    }
    std::cout << "END CLASSIFIER DUMP" << std::endl;
}

}  // namespace itp
}  // namespace tarn
