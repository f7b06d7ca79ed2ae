// `NNFGenerator`: rewrites the Boolean structure of a formula into negation normal form.
// Equivalences are expanded into conjunctions of implications first, then negations are pushed
// down to the leaves. Only `and`, `or`, `not` and `iff` (recognised by symbol identity) are
// connectives; every other term (atoms, term if-then-else, quantifiers) is a leaf left untouched.
//
// The solving context owns one generator when partial conversion is enabled and uses
// `apply_partial`, which keeps a top-level conjunct (iff a b) whose side a or b is an
// uninterpreted constant, for the top-level propagator's equivalence finders. Both passes are
// iterative and linear in the DAG size; their caches are emptied per pass, so calls are
// independent.
#pragma once

#include <vector>

#include "terms/term.h"
#include "terms/theorylit.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

class NNFGenerator {
  public:
    explicit NNFGenerator(TermManager* mgr);
    NNFGenerator(const NNFGenerator&) = delete;
    NNFGenerator& operator=(const NNFGenerator&) = delete;

    // The partial form: top-level equivalences with an uninterpreted constant side survive.
    Term_ const* apply_partial(Term_ const* t);
    // The full negation normal form: `not` only on leaves, no `iff` left.
    Term_ const* operator()(Term_ const* t);

    template <bool partial>
    Term_ const* elim_iff(Term_ const* t);
    Term_ const* push_not(Term_ const* t);

  private:
    bool is_connective(Term_ const* t) const;
    bool has_constant_head(Term_ const* t) const;
    Term_ const* expand_iff(Term_ const* a0, Term_ const* a1);

    TermManager* mgr;
    hsh::HashMap<TheoryLit, Term_ const*> nnf_cache;
    hsh::HashMap<Term_ const*, Term_ const*> iff_cache;
    std::vector<Term_ const*> stack;
    std::vector<bool> flags;
    std::vector<Term_ const*> args;
};

}  // namespace tarn
