// `bv::eager::EagerBVModelEvaluator`: the value terms of bit-vector (and, for the FP solver,
// floating-point and rounding-mode) terms after an eager check. A term whose bits the
// bit-blaster holds is read from the engine's values of those bits; any other term is rebuilt
// over its arguments' values with the manager's simplification on, so it folds to a numeral.
// Built per model query and walks terms iteratively; it keeps nothing between queries unless
// its owner lends it a value cache (set_value_cache) that outlives them.
#pragma once

#include <vector>

#include "terms/termfwd.h"
#include "util/hashmap.h"

namespace tarn {

class QNumber;
class TermManager;

namespace bv {

class WordClausifierInterface;

// A division or remainder (op) of a numeral by the zero numeral, which the simplifier leaves
// unfolded, as the numeral the circuits give it; null for any other operator or operands.
Term_ const* fold_division_by_zero(TermManager* mgr, Symbol const* op, Term_ const* dividend,
                                   Term_ const* divisor);

namespace eager {

class EagerClauseSink;

class EagerBVModelEvaluator {
  public:
    // None of the pointers is owned. div_by_zero_mode is `theory.bv.div_by_zero_mode`: with 0
    // a division or remainder by zero folds to the value the circuits give it.
    EagerBVModelEvaluator(TermManager* mgr, WordClausifierInterface* bitblaster,
                          EagerClauseSink* sink, int div_by_zero_mode = 0)
        : mgr(mgr), bitblaster(bitblaster), sink(sink), div_by_zero_mode(div_by_zero_mode) {}

    // The value term of t, or null. Bit-vector terms always get one when they can; with
    // other_sorts also floating-point and rounding-mode terms. Without bits, and with evaluate
    // set, a term the bit-blaster encodes itself is evaluated over its arguments; otherwise
    // only a numeral is its own value. from_model reads the engine's model, else its current
    // assignment (the model anyway with a SAT-level preprocessor).
    Term_ const* operator()(Term_ const* t, bool evaluate, bool from_model, bool other_sorts);
    // The value of t rebuilt over its arguments' values; null when it does not fold to a value.
    Term_ const* evaluate_with_current_model(Term_ const* t, bool from_model);
    // Evaluations then keep the values of the terms they meet in `c` (not owned) and reuse
    // those found there: a query per term of a deep chain costs the chain once, not once per
    // term. The owner empties `c` whenever the values it was read from may change.
    void set_value_cache(hsh::HashMap<Term_ const*, Term_ const*>* c) { value_cache = c; }

    // One evaluation: values of the terms met, bottom up.
    class EvaluatorVisitor {
      public:
        EvaluatorVisitor(EagerBVModelEvaluator* ev, hsh::HashMap<Term_ const*, Term_ const*>* cache,
                         bool from_model, Term_ const* root)
            : ev(ev), cache(cache), from_model(from_model), root(root) {}
        int visit(Term_ const* u, bool pre);
        // A leaf met without a value that a numeral cannot stand for (not a bit-vector).
        bool failed = false;

      private:
        EagerBVModelEvaluator* ev;
        hsh::HashMap<Term_ const*, Term_ const*>* cache;
        std::vector<Term_ const*> args;
        bool from_model;
        Term_ const* root;
    };

  private:
    // The value read from bits, as the term of t's sort; null when t's sort has none.
    Term_ const* value_from_bits(Term_ const* t, const QNumber& v);
    // u rebuilt over the argument values; folds divisions by zero itself in mode 0.
    Term_ const* rebuild(Term_ const* u, const std::vector<Term_ const*>& values);
    // A numeral, a rounding-mode constant, true or false.
    bool is_value(Term_ const* t) const;

    TermManager* mgr;
    WordClausifierInterface* bitblaster;
    EagerClauseSink* sink;
    int div_by_zero_mode;
    hsh::HashMap<Term_ const*, Term_ const*>* value_cache = nullptr;
};

}  // namespace eager
}  // namespace bv
}  // namespace tarn
