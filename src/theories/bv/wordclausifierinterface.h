// The bit-blaster as the bit-vector and floating-point solvers see it. An implementation keeps
// a cache from terms to their bits (words of `bv::BvLit`, index 0 least significant; a
// Boolean term has one bit), encodes atoms and words into clauses through any `ClauseSink`,
// and retracts cached bits on backtracking. Two implementations: the direct-CNF bit-blaster
// and the AIG bit-blaster. The contract of each operation below is kept by both.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "terms/termfwd.h"
#include "theories/bv/clausesink.h"
#include "util/exception.h"

namespace tarn {

class FpBvCombination;
class Logger;
class TerminationTest;

namespace bv {

class WordClausifierInterface {
  public:
    // Assembles the message of a term that cannot be encoded ("not supported: " and the
    // shallow term text for the direct-CNF bit-blaster, "not supported! " for the AIG one);
    // what propagates is an `Exception`, so callers catch `Exception`.
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    virtual ~WordClausifierInterface() = default;

    // Store the logger and the termination test for later encodings.
    virtual void set_logger(Logger* logger) = 0;
    virtual void set_termination_test(TerminationTest const* test) = 0;

    // True when t has bits in the cache.
    virtual bool is_cached(Term_ const* t) const = 0;

    // When bits are held for t, replaces `bits` with them and returns true; otherwise returns
    // false and leaves `bits` as it was. The AIG bit-blaster answers only for terms whose
    // operator it does not encode itself (leaves); a bit whose node has no clause literal yet
    // reads 0, a constant node 1 or -1.
    virtual bool get_bits(Term_ const* t, std::vector<BvLit>& bits) = 0;

    // t is a Boolean term (an atom). Encodes t and every uncached subterm, caches their bits,
    // sends the clauses to the sink and returns t's literal: the proxy the sink's `get_proxy`
    // gave (made the circuit's output; when the output already carries another literal or is a
    // constant, the two are tied by (-output or proxy) and (-proxy or output)), else the
    // circuit's output literal, 1 or -1 when the circuit folds to a constant. Raises `error`
    // for a term it cannot encode; clauses already sent stay with the sink.
    virtual BvLit bit_blast(Term_ const* t, ClauseSink* sink) = 0;

    // Gives t the given bits (same width). Without cached bits a copy becomes t's bits and no
    // clause is written; otherwise each old bit is made equivalent to the new bit of the same
    // index (the AIG bit-blaster binds a bit whose node has no literal yet directly instead).
    virtual void set_bits(Term_ const* t, ClauseSink* sink, const std::vector<BvLit>& bits) = 0;

    // Removes trail entries from the top down to and including t, forgetting the cached bits
    // of every term removed. Clauses already handed to a sink stay.
    virtual void retract_upto(Term_ const* t) = 0;

    // Bit-blasts a and b where uncached and makes l equivalent to the equality of their
    // words. When the words can be seen to differ without search (the direct-CNF
    // bit-blaster: some bit of a is the exact negation of b's bit; the AIG bit-blaster: the
    // equality folds to false) writes nothing and returns false; otherwise returns true.
    virtual bool bit_blast_theory_eq(BvLit l, Term_ const* a, Term_ const* b, ClauseSink* sink) = 0;

    // Makes sure t has bits, bit-blasting it when it is not cached.
    virtual void notify_interface_term(Term_ const* t, ClauseSink* sink) = 0;

    // True when t is a leaf that receives fresh bits: a symbol without arguments, a term-level
    // if-then-else, an array read or write, or an uninterpreted function application.
    virtual bool is_terminal(Term_ const* t) const = 0;

    // Open and close a backtrack point; closing forgets what was encoded into clauses since
    // the matching open, so that it is encoded again when needed.
    virtual void push_backtrack_point() = 0;
    virtual void pop_backtrack_point() = 0;
    // The number of open backtrack points.
    virtual std::size_t num_backtrack_points() const = 0;

    // Stores the FP/BV sharing hook (null for none); floating-point terms met are reported
    // to it.
    virtual void set_fp_combination(FpBvCombination* c) = 0;

    // Exchanges the list of floating-point terms met since the last call with out, leaving
    // the internal list empty; returns false, out untouched, when there were none.
    virtual bool get_new_fp_terms(std::vector<Term_ const*>& out) = 0;

    // t must be cached. Resizes bits to t's width, each index holding a fresh literal
    // constrained to equal t's bit there: a private copy of t's bits. Returns false when the
    // AIG bit-blaster could not give a fresh variable a literal, true otherwise.
    virtual bool make_bits(Term_ const* t, std::vector<BvLit>& bits, ClauseSink* sink) = 0;
};

// Without a sharing hook the floating-point and rounding-mode leaves a bit-blaster meets get
// fresh bits tied to nothing. When c met any since the last call, forgets the encoding from
// `blasted` up (when given and cached) and raises `FpBvCombination::error` with the
// configuration message; otherwise does nothing.
void refuse_unshared_fp_terms(WordClausifierInterface& c, Term_ const* blasted);

}  // namespace bv
}  // namespace tarn
