// TermAigSimplifier: simplifies the Boolean skeleton of a formula through an and-inverter
// graph. The connectives and, or, not and iff become graph structure, whose structural hashing
// and local rules do the simplification; every other subterm is one AIG variable and comes back
// as the very same term. Interpolants pass through a fresh simplifier before they are returned.
//
// Variables are numbered 1, 2, ... in the order leaf terms are first met (0 would be the
// constant node) and kept for the simplifier's life; the translation caches live for one call.
// Both translations are iterative: interpolants are as deep as the proofs they come from.
#pragma once

#include <string>

#include "terms/term.h"
#include "util/hashmap.h"

namespace tarn {

class AigManager;
class TermManager;

class TermAigSimplifier {
  public:
    // With a null manager the simplifier makes and owns one.
    TermAigSimplifier(TermManager* manager, AigManager* aig);
    ~TermAigSimplifier();
    TermAigSimplifier(const TermAigSimplifier&) = delete;
    TermAigSimplifier& operator=(const TermAigSimplifier&) = delete;

    Term_ const* operator()(Term_ const* t) { return aig2term(term2aig(t)); }
    unsigned long term2aig(Term_ const* t);
    Term_ const* aig2term(unsigned long e);
    // The variable leaf of a leaf term, numbered on first request.
    unsigned long aig_var(Term_ const* t);
    // The term of a variable number this simplifier handed out.
    Term_ const* aig_term(int var) const;
    std::string aig2str(unsigned long e) const;

  private:
    TermManager* manager;
    hsh::HashMap<Term_ const*, int> term_to_var;
    hsh::HashMap<int, Term_ const*> var_to_term;
    AigManager* aig;
    int next_var = 1;
    bool owns_aig;
};

}  // namespace tarn
