// `BoolArgPurifier`: makes Boolean function arguments visible to the congruence closure. Every
// Boolean argument b of an application (other than of a connective or a term if-then-else, and
// other than `true` and `false`) is replaced by a proxy constant k with the definition
// (iff k b). The proxies are theory atoms of EUF, which merges each with `true` or `false` as
// the SAT engine assigns it; so f(a) and f(b) meet whenever a and b take one truth value,
// whatever the shape of a and b. Used only while the term manager allows Bool arguments.
//
// A proxy's name comes from the id of the term it stands for: purifying a term twice gives the
// same proxies and definitions. Owned by the constraint encoder; walks use explicit stacks.
#pragma once

#include <vector>

#include "terms/termmanager.h"
#include "util/hashmap.h"

namespace tarn {

class BoolArgPurifier {
  public:
    explicit BoolArgPurifier(TermManager* manager) : manager(manager) {}

    // t with its Boolean arguments replaced by proxies; appends to *definitions the definition
    // of every proxy the result mentions, unless handed out since the last `begin`.
    Term_ const* operator()(Term_ const* t, std::vector<Term_ const*>* definitions);
    // Starts a new set of handed-out definitions (one per formula given to the engine).
    void begin() { emitted.clear(); }

    // Whether t is a proxy made by some purifier: a Boolean constant of the reserved family.
    static bool is_proxy(Term_ const* t);

  private:
    Term_ const* proxy_for(Term_ const* b, std::vector<Term_ const*>* definitions);
    bool keeps_arguments(Symbol const* s) const;

    TermManager* manager;
    // Images of the sub-terms of the current call; proxies defined since `begin`.
    TermManager::TermMap images;
    hsh::HashSet<Term_ const*> emitted;
    std::vector<Term_ const*> stack;
    std::vector<Term_ const*> args;
};

}  // namespace tarn
