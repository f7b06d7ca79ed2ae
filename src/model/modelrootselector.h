// ModelRootSelector: the model solver's choice of class representatives (owned by the model
// store). Values come first, then smaller and simpler terms, with a fixed chain of tie-breaks by
// ids, so the representative of a class is its value whenever it holds one. `Model_lt` orders
// classes and terminals the same way (equalities last).
//
// The order need not be a strict weak order (containment, weight and ids mix), so it may only
// be used with the bounded shared sort. Weights are memoised for the store's life and saturate.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sat/lbool.h"
#include "terms/termfwd.h"
#include "theories/euf/eufsolver.h"
#include "terms/termmanager.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

// Whether s names a placeholder a theory solver put in its values ("@_" ...): it looks like an
// abstract value but is none, so the model gives it a value of its sort like any other term.
bool is_model_placeholder(Symbol const* s);

// `termsimpl::is_value` (abstract values included, placeholders not) memoised by term id: a
// term's value status never changes, and the model asks it of the same terms again and again.
class ValueMemo {
  public:
    bool operator()(TermManager* mgr, Term_ const* t);

  private:
    std::vector<std::int8_t> known;  // 0 unknown, 1 value, 2 not a value
    std::vector<Term_ const*> stack;
};

class ModelRootSelector : public euf::EqRootSelector {
  public:
    ModelRootSelector(TermManager* mgr, euf::Solver* model_solver)
        : mgr(mgr), model_solver(model_solver) {}
    // On return `a` is the surviving root.
    void operator()(euf::EqNode*& a, euf::EqNode*& b) override;

    // t1 is preferred to t2 as representative.
    bool is_smaller(Term_ const* t1, Term_ const* t2);
    // The order by weight, then structure and head symbols (the last steps of `is_smaller`).
    bool by_size(Term_ const* t1, Term_ const* t2);
    // The tree size of t (saturating).
    std::uint64_t weight(Term_ const* t);
    // t1 occurs in t2 modulo representatives; the answer is cached in `cache`.
    bool occurs(Term_ const* t1, Term_ const* t2, lbool& cache);
    // Every argument in t, at any depth, is its own representative (or unknown to the model
    // solver): walking t modulo representatives then meets only its sub-terms. Memoised while
    // the classes stay as they are.
    bool closed(Term_ const* t);
    // Numerals and the other interpreted operators, but not term if-then-else and arrays.
    bool is_interpreted(Symbol const* s) const;
    // Sorts constants (terms without arguments) as `Model_lt` does, comparing a key per term
    // instead of the terms; false (nothing done) when some term has arguments.
    bool sort_constants(std::vector<Term_ const*>& terms);
    // The term manager's answers about a head symbol, memoised by symbol id (comparisons ask
    // them millions of times).
    enum SymbolFlag : std::uint8_t { EQUALITY = 2, TERM_ITE = 4, NUMBER = 8, INTERPRETED = 16 };
    bool has_flag(Symbol const* s, SymbolFlag f) { return symbol_flags(s) & f; }

  private:
    std::uint8_t symbol_flags(Symbol const* s);

    TermManager* mgr;
    euf::Solver* model_solver;
    std::vector<std::uint8_t> flags_of_symbol;  // bit 0: known
    std::vector<Term_ const*> stack;
    ValueMemo is_value;
    // Indexed by term id (grown on demand): weights (0 unknown), the visit stamps of
    // `occurs`, and the stamped answers of `closed`.
    std::uint64_t& weight_slot(Term_ const* t);
    std::uint64_t& visit_slot(Term_ const* t);
    std::pair<std::uint64_t, bool>& closed_slot(Term_ const* t);
    std::vector<std::uint64_t> weights;
    std::vector<std::uint64_t> visited;
    std::uint64_t visit_stamp = 0;
    std::vector<std::pair<std::uint64_t, bool>> closed_terms;
    std::vector<Term_ const*> closed_stack;
    bool merging = false;
};

// The store's simplifier with simplification on, for one query; restored on every exit.
class OwnSimplifier {
  public:
    OwnSimplifier(TermManager* mgr, TermSimplifier* own)
        : mgr(mgr), saved(mgr->get_simplifier()), flag(mgr->get_term_simplification()) {
        mgr->set_simplifier(own);
        mgr->set_term_simplification(true);
    }
    ~OwnSimplifier() {
        mgr->set_simplifier(saved);
        mgr->set_term_simplification(flag);
    }
    OwnSimplifier(const OwnSimplifier&) = delete;
    OwnSimplifier& operator=(const OwnSimplifier&) = delete;

  private:
    TermManager* mgr;
    TermSimplifier* saved;
    bool flag;
};

struct Model_lt {
    TermManager* mgr;
    ModelRootSelector* selector;
    bool operator()(Term_ const* t1, Term_ const* t2) const;
};

}  // namespace tarn
