// `bv::lazy::BvLiaEncoder`: bit-vector formulas encoded into linear integer arithmetic, and
// integer formulas translated back. A term of width w stands for its unsigned value in
// [0, 2^w); formulas become Boolean formulas over integer atoms. Ranges of fresh variables,
// wrap-around counts and bit decompositions are collected as side constraints and returned
// beside the encoding: the main ones conjoined to it, the bit-level ones (general products,
// divisions, shifts and bitwise operations) apart, for a caller that wants them.
//
// The encoding is approximate on purpose (some operators are plain range-constrained
// variables, some wrap-around counts do not cover every model), so whoever uses a result
// derived from it must check that result on the bit-vector side.
//
// Fresh symbols live in the integer manager and start with "." (".bv" term variables recorded
// in `lia_to_bv`, ".sigma" auxiliaries, ".B" Boolean leaves), so no user name collides. The
// two managers may be one object. The walks (encoding and back-translation) use explicit
// stacks; each distinct term is encoded once per call and, through `cache`, once across calls
// until `clear_nonconst_cache`.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

namespace bv {
namespace lazy {

class BvLiaEncoder {
  public:
    // A maximal run of equal bits of a numeral.
    struct BvChunk {
        std::uint64_t start;
        std::uint64_t length;
        bool value;
    };

    // Unbounded mode reads values as plain integers: no ranges, no wrap-around, no bit-level
    // constraints, and the bit-level operators become fresh variables.
    BvLiaEncoder(TermManager* bv, TermManager* lia, bool unbounded);
    BvLiaEncoder(const BvLiaEncoder&) = delete;
    BvLiaEncoder& operator=(const BvLiaEncoder&) = delete;

    // (encoding and main constraints, conjunction of the bit-level constraints) of a formula
    // of the bit-vector manager; both lists are empty afterwards, the caches persist.
    std::pair<Term_ const*, Term_ const*> operator()(Term_ const* formula);
    // Forgets the encodings of compound terms (keeping constants and numerals) and the
    // bit decompositions, so a second side gets its own auxiliaries.
    void clear_nonconst_cache();
    // The bit-vector formula of an integer formula over this encoder's variables, reading
    // comparisons, divisions and remainders as unsigned or signed. Null for a formula outside
    // the shape of an interpolant of an encoding (see bvliaback.cpp).
    Term_ const* make_bv(Term_ const* formula, bool is_unsigned);
    // t widened to w bits by zero or sign extension; t itself at its own width.
    Term_ const* extend(Term_ const* t, std::uint64_t w, bool zero);

    // Traversal callback (TermVisitor protocol).
    int visit(Term_ const* t, bool pre);

    // ---- pieces shared by the encoders (public for the interpolator and tests) ----

    // The cached encoding of an encoded term.
    Term_ const* get(Term_ const* t) const;
    // The width of a bit-vector term of the bit-vector manager, else 0.
    std::uint64_t get_width(Term_ const* t) const;
    Term_ const* get_fresh_var(bool sigma);
    Term_ const* get_fresh_bool_var();
    // A fresh ".sigma" in [0, n], the two bounds pushed as two constraints.
    Term_ const* get_fresh_range_var(const QNumber& n);
    void push_constr(Term_ const* c) { current_constraints->push_back(c); }
    // Pushes (0 <= v) and (v <= n) as one constraint.
    void push_sigma_constr(Term_ const* v, const QNumber& n);
    // The integer term for bits hi..lo of t.
    Term_ const* lia_variable(Term_ const* t, std::uint64_t hi, std::uint64_t lo);
    // The atom that holds exactly when the sign bit of t is set.
    Term_ const* get_sign_bit(Term_ const* t);
    Term_ const* encode_constant(Term_ const* t);
    Term_ const* encode_bv_number(Term_ const* t);

    // True for a numeral of the bit-vector manager: its chunks, lowest first.
    bool get_bv_number_chunks(Term_ const* t, std::vector<BvChunk>& chunks) const;
    // Ties t to one variable per bit, once per term.
    void bitblast(Term_ const* t);
    // The atom 1 = (bit i of t), after bitblast(t).
    Term_ const* get_bit(Term_ const* t, std::uint64_t i);
    // The four clauses of r <-> (ite c a b).
    void add_ite_constr(Term_ const* r, Term_ const* c, Term_ const* a, Term_ const* b);
    // (-1)*t + 2^w: the two's-complement negation of a nonzero w-bit value t.
    Term_ const* do_get_bv_neg(Term_ const* t, std::uint64_t w);
    // v is the w-bit negation of t, which may be 0: (v = 2^w - t) or (v = 0 and t = 0). The
    // plain negation of 0 would be 2^w, outside the range of a w-bit value.
    Term_ const* eq_bv_neg(Term_ const* v, Term_ const* t, std::uint64_t w);
    // x*y for x in [0, 2^w), through the bits of x.
    Term_ const* do_encode_bv_times(Term_ const* x, Term_ const* y, std::uint64_t w);
    // Fresh quotient and remainder of x by y, each stored when its out-pointer is not null.
    void do_encode_bv_udiv_rem(Term_ const* x, Term_ const* y, std::uint64_t w, Term_ const** q,
                               Term_ const** r);

    // ---- state, in this order ----
    TermManager* bv_manager;
    TermManager* lia_manager;
    bool unbounded;
    hsh::HashMap<Term_ const*, Term_ const*> cache;
    hsh::HashMap<Term_ const*, Term_ const*> lia_to_bv;
    std::vector<Term_ const*> constraints;
    std::vector<Term_ const*> deferred_constraints;
    std::vector<Term_ const*>* current_constraints;
    hsh::HashSet<Term_ const*> bitblasted;
    bool bit_level;

  private:
    friend Term_ const* get_lia_encoding(TermManager*, Term_ const*,
                                         hsh::HashMap<Term_ const*, Term_ const*>&,
                                         std::vector<Term_ const*>&);

    // Points `current_constraints` at the deferred list for the life of the guard.
    struct DeferScope {
        BvLiaEncoder* self;
        std::vector<Term_ const*>* saved;
        explicit DeferScope(BvLiaEncoder* e) : self(e), saved(e->current_constraints) {
            e->current_constraints = &e->deferred_constraints;
        }
        ~DeferScope() { self->current_constraints = saved; }
        DeferScope(const DeferScope&) = delete;
        DeferScope& operator=(const DeferScope&) = delete;
    };

    // Runs the traversal over t (children first, each distinct term once).
    void encode(Term_ const* t);
    Term_ const* store(Term_ const* t, Term_ const* e);

    Term_ const* encode_equal(Term_ const* t);
    Term_ const* encode_bv_leq(Term_ const* t, bool strict, bool is_unsigned);
    Term_ const* encode_bv_plus(Term_ const* t);
    Term_ const* encode_bv_neg(Term_ const* t);
    Term_ const* encode_bv_times(Term_ const* t, bool bit_level);
    Term_ const* encode_bv_zext(Term_ const* t);
    Term_ const* encode_bv_sext(Term_ const* t);
    Term_ const* encode_bv_concat(Term_ const* t);
    Term_ const* encode_bv_extract(Term_ const* t);
    Term_ const* encode_bv_not(Term_ const* t);
    Term_ const* encode_bv_and(Term_ const* t, bool bit_level);
    Term_ const* encode_bv_or(Term_ const* t, bool bit_level);
    Term_ const* encode_bv_xor(Term_ const* t, bool bit_level);
    // The three bitwise operators share everything but the per-chunk and per-bit rules.
    Term_ const* encode_bv_bitwise(Term_ const* t, bool bit_level, int op);
    Term_ const* encode_bv_shift(Term_ const* t, bool bit_level);
    Term_ const* encode_bv_div(Term_ const* t, bool bit_level);
    Term_ const* encode_bv_rem(Term_ const* t, bool bit_level);

    // Integer-manager shorthands.
    Term_ const* num(const QNumber& v);
    Term_ const* scaled(const QNumber& c, Term_ const* t);
    Term_ const* plus(Term_ const* a, Term_ const* b);
    Term_ const* leq(Term_ const* a, Term_ const* b);
    Term_ const* eq(Term_ const* a, Term_ const* b);
    Term_ const* conj(Term_ const* a, Term_ const* b);
    Term_ const* disj(Term_ const* a, Term_ const* b);
    Term_ const* neg(Term_ const* a);
    // Pushes (not c or e1) and (c or e2): "c implies e1, else e2".
    void push_cases(Term_ const* c, Term_ const* if_set, Term_ const* if_clear);
    bool numeral_value(Term_ const* t, QNumber* v) const;
};

// The bounded encoding of t in one manager: the constant pairs of map seed the cache;
// afterwards constraints holds the main then the bit-level constraints and map the cache.
Term_ const* get_lia_encoding(TermManager* mgr, Term_ const* t,
                              hsh::HashMap<Term_ const*, Term_ const*>& map,
                              std::vector<Term_ const*>& constraints);

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
