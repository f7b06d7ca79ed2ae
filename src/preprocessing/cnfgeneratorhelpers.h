// CnfHelper: the two structural questions the Tseitin conversion asks when conjuncts are not
// all labelled (full CNF off): does an asserted conjunct already have the shape of a clause
// (`check_clause`), and how many parent occurrences does each sub-formula have among the
// formulas converted so far (`find_parents`). The answers live in tables the converter owns
// and passes in; the helper owns only its two walkers and their state.
//
// A Boolean atom here is a term of type Bool whose head is none of and, or, not, iff, true,
// false (so a quantified formula counts as an atom). Both walks visit every distinct
// sub-formula once per call, iteratively, on the term manager's shared visit marks, which are
// clear again when a walk ends, also when it ends by an exception; so no walk over the same
// manager may run inside them.
#pragma once

#include <cstdint>
#include <vector>

#include "terms/term.h"
#include "terms/termvisitor.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

class CnfHelper {
  public:
    typedef hsh::HashMap<Term_ const*, bool> ShapeCache;
    typedef hsh::HashMap<Term_ const*, std::int32_t> CountTable;

    explicit CnfHelper(TermManager* manager);
    CnfHelper(const CnfHelper&) = delete;
    CnfHelper& operator=(const CnfHelper&) = delete;

    // Makes sure `shape_cache` holds an entry for f: true when f has the shape of a clause.
    // An existing entry is left untouched. Pushing negations inward, a clause is a disjunction
    // of literals over atoms, an equivalence (possibly negated) of two literals, or is built
    // from formulas earlier calls recorded as clauses (met positively).
    void check_clause(Term_ const* f, ShapeCache& shape_cache);
    // Adds (add) or subtracts the parent occurrences of f's sub-formulas to or from `counts`:
    // every connective node counts once per call for each of its operands. Entries reaching 0
    // are removed.
    void find_parents(Term_ const* f, CountTable& counts, bool add);

    bool is_bool_atom(Term_ const* t) const;

    // The walk of check_clause: signs on a stack (true: under an odd number of negations).
    struct ClauseChecker {
        CnfHelper* helper;
        bool is_clause = true;
        ShapeCache* shape_cache = nullptr;
        std::vector<bool> sign_stack;
        int visit(Term_ const* u, bool pre);
    };
    // The walk of find_parents.
    struct ParentFinder {
        CnfHelper* helper;
        CountTable* count_table = nullptr;
        std::int32_t count_delta = 1;
        int visit(Term_ const* u, bool pre);
    };

  private:
    bool is_literal_over_atom(Term_ const* t) const;
    bool is_iff_like(Term_ const* t) const;

    TermManager* term_manager;
    ClauseChecker checker{this, true, nullptr, {}};
    ParentFinder finder{this, nullptr, 1};
    TermVisitor<ClauseChecker> clause_visitor;
    TermVisitor<ParentFinder> parent_visitor;
};

}  // namespace tarn
