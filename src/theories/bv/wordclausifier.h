// `bv::WordClausifier`: the direct-CNF bit-blaster. Every term it encodes gets a word of bit
// literals, and the gate clauses defining those literals go to the `ClauseSink` at once. A
// cache maps each encoded term to its word (owned by the cache, from the word pool) and a trail
// of cached terms, with null entries marking backtrack points, lets the solvers retract
// encodings last in, first out. Clauses already sent are never taken back.
//
// Dispatch is by `SymbolTag`: a tag with an encoder has its arguments encoded first (explicit
// stack, no recursion); a term whose tag has no encoder is a leaf with fresh bits of its type
// (its arguments are never visited); numerals get constant bits; a leaf of a sort without bits
// raises "not supported: " and the term's one-level text.
//
// The object may be re-entered while it encodes (a sink's `get_proxy` may bit-blast another
// atom through it): walk stacks and temporaries are per call, and no pointer into the cache or
// trail is held across a call to the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "config/configuration.h"
#include "numbers/ieeefloat.h"
#include "terms/symboltag.h"
#include "terms/termfwd.h"
#include "theories/bv/clausesink.h"
#include "theories/bv/wordclausifierinterface.h"
#include "theories/bv/wordpool.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class QNumber;
class TermManager;
class TerminationTest;

namespace bv {

using BvLitList = std::vector<BvLit>;

// Log forms: a literal as "?", "T", "F" or its variable number with "~" when negated; a word
// as "[ b_hi, ..., b_0 ]".
struct LitOut {
    BvLit l;
};
struct WordOut {
    const BvLitList& w;
};
std::ostream& operator<<(std::ostream& out, LitOut l);
std::ostream& operator<<(std::ostream& out, WordOut w);

class WordClausifier : public WordClausifierInterface {
  public:
    // `config` may be null (then division by zero follows mode 0).
    WordClausifier(TermManager* mgr, Configuration::Theory::Bv* config);
    ~WordClausifier() override;
    WordClausifier(const WordClausifier&) = delete;
    WordClausifier& operator=(const WordClausifier&) = delete;

    void set_logger(Logger* logger) override;
    void set_termination_test(TerminationTest const* test) override { termination = test; }
    bool is_cached(Term_ const* t) const override { return cache.find(t) != cache.end(); }
    bool get_bits(Term_ const* t, BvLitList& bits) override;
    BvLit bit_blast(Term_ const* t, ClauseSink* sink) override;
    void set_bits(Term_ const* t, ClauseSink* sink, const BvLitList& bits) override;
    void retract_upto(Term_ const* t) override;
    bool bit_blast_theory_eq(BvLit l, Term_ const* a, Term_ const* b, ClauseSink* sink) override;
    void notify_interface_term(Term_ const* t, ClauseSink* sink) override;
    bool is_terminal(Term_ const* t) const override;
    void push_backtrack_point() override;
    void pop_backtrack_point() override;
    std::size_t num_backtrack_points() const override { return points; }
    void set_fp_combination(FpBvCombination* c) override { fp_combination = c; }
    bool get_new_fp_terms(std::vector<Term_ const*>& out) override;
    bool make_bits(Term_ const* t, BvLitList& bits, ClauseSink* sink) override;

    // Whether terms of this tag are encoded from their arguments (else they are leaves).
    bool has_encoder(SymbolTag::tag g) const { return g < hooks.size() && hooks[g]; }
    // The trail, bottom first (null entries are backtrack markers).
    const std::vector<Term_ const*>& get_trail() const { return trail; }

    // Gates: fold constants and equal or complementary inputs first; otherwise a fresh
    // variable and its defining clauses.
    static BvLit bit_not(BvLit a) { return -a; }
    BvLit bit_and(ClauseSink* s, BvLit a, BvLit b);
    BvLit bit_or(ClauseSink* s, BvLit a, BvLit b);
    BvLit bit_xor(ClauseSink* s, BvLit a, BvLit b);
    BvLit bit_ite(ClauseSink* s, BvLit c, BvLit t, BvLit e);

    // Word circuits. Words returned by pointer come from the pool and belong to the caller,
    // who gives them back with `release`.
    void release(BvLitList* w) { pool.release(w); }
    // `hint`, when not 0, is the literal to use for the last stage's fresh variable.
    void word_and(ClauseSink* s, BvLitList& out, const BvLitList& a, const BvLitList& b);
    BvLit word_equal(ClauseSink* s, const BvLitList& x, const BvLitList& y, BvLit hint);
    BvLitList* word_ult(ClauseSink* s, const BvLitList& x, const BvLitList& y, BvLit hint);
    BvLitList* word_ule(ClauseSink* s, const BvLitList& x, const BvLitList& y, BvLit hint);
    BvLitList* word_slt(ClauseSink* s, const BvLitList& x, const BvLitList& y, BvLit hint);
    void full_adder(ClauseSink* s, BvLit& sum, BvLit& carry, BvLit x, BvLit y, BvLit z);
    BvLitList* word_add(ClauseSink* s, const BvLitList& x, const BvLitList& y);
    BvLitList* word_neg(ClauseSink* s, const BvLitList& x);
    BvLitList* word_sl(ClauseSink* s, const BvLitList& x, const BvLitList& amount);
    BvLitList* word_sr(ClauseSink* s, const BvLitList& x, const BvLitList& amount, bool arith);
    void word_udiv_simple(ClauseSink* s, const BvLitList& x, const BvLitList& y, BvLitList& q,
                          BvLitList& r);
    void word_sdiv_simple(ClauseSink* s, const BvLitList& x, const BvLitList& y, BvLitList& q,
                          BvLitList& r);
    void word_div_complete_semantics(ClauseSink* s, const BvLitList& divisor, BvLitList& result);
    BvLitList* word_constant(const QNumber& value, std::uint64_t width);

  private:
    using Hook = void (WordClausifier::*)(ClauseSink*, Term_ const*);

    bool logs(int level) const;
    Logger& log(int level);

    void register_hook(SymbolTag::tag tag, Hook h);
    void call_hook(ClauseSink* s, Term_ const* t, SymbolTag::tag g);
    [[noreturn]] void fail(ClauseSink* s, Term_ const* t);
    BvLitList* lookup(Term_ const* t) const;
    // The cached word of an argument (encoded before its parent).
    const BvLitList& word_of(Term_ const* t) const;
    void add_to_cache(Term_ const* t, BvLitList* w);
    std::uint64_t width_of(Term_ const* t) const;
    // The numeral value of t's head symbol, if it is one.
    bool numeral(Term_ const* t, QNumber* v) const;

    // Encoders, one per tag.
    void bool_true(ClauseSink* s, Term_ const* t);
    void bool_false(ClauseSink* s, Term_ const* t);
    void bool_and(ClauseSink* s, Term_ const* t);
    void bool_or(ClauseSink* s, Term_ const* t);
    void bool_not(ClauseSink* s, Term_ const* t);
    void bool_iff(ClauseSink* s, Term_ const* t);
    void word_equal(ClauseSink* s, Term_ const* t);
    void word_equal_noproxy(ClauseSink* s, Term_ const* t);
    void word_concat(ClauseSink* s, Term_ const* t);
    void word_sel(ClauseSink* s, Term_ const* t);
    void word_not(ClauseSink* s, Term_ const* t);
    void word_and(ClauseSink* s, Term_ const* t);
    void word_or(ClauseSink* s, Term_ const* t);
    void word_xor(ClauseSink* s, Term_ const* t);
    void word_ult(ClauseSink* s, Term_ const* t);
    void word_ule(ClauseSink* s, Term_ const* t);
    void word_slt(ClauseSink* s, Term_ const* t);
    void word_sle(ClauseSink* s, Term_ const* t);
    void word_neg(ClauseSink* s, Term_ const* t);
    void word_add(ClauseSink* s, Term_ const* t);
    void word_sub(ClauseSink* s, Term_ const* t);
    void word_mul(ClauseSink* s, Term_ const* t);
    void word_udiv(ClauseSink* s, Term_ const* t);
    void word_urem(ClauseSink* s, Term_ const* t);
    void word_sdiv(ClauseSink* s, Term_ const* t);
    void word_srem(ClauseSink* s, Term_ const* t);
    void word_lsl(ClauseSink* s, Term_ const* t);
    void word_lsr(ClauseSink* s, Term_ const* t);
    void word_asr(ClauseSink* s, Term_ const* t);
    void word_rol(ClauseSink* s, Term_ const* t);
    void word_ror(ClauseSink* s, Term_ const* t);
    void word_zext(ClauseSink* s, Term_ const* t);
    void word_sext(ClauseSink* s, Term_ const* t);
    // Floating-point terms (wordclausifier_fp.cpp).
    BvLitList* fp_rounding(IEEEFloat::rounding_mode r);
    void fp_shared_bits(Term_ const* t, BvLitList& bits);
    void fp_rounding_variable(ClauseSink* s, Term_ const* t);
    void fp_variable(ClauseSink* s, Term_ const* t);
    void fp_as_ieeebv(ClauseSink* s, Term_ const* t);
    void fp_to_sbv(ClauseSink* s, Term_ const* t);
    void fp_to_ubv(ClauseSink* s, Term_ const* t);
    BvLitList* fp_to_bv(ClauseSink* s, Term_ const* t, std::uint64_t w);

    // Shared forms and leaves.
    void word_sr(ClauseSink* s, Term_ const* t, bool arith);
    // d is the signed comparison of words with sign bits a and b whose unsigned one is u.
    void signed_fixup(ClauseSink* s, BvLit a, BvLit b, BvLit u, BvLit d);
    void word_cmp_proxy(ClauseSink* s, Term_ const* t, bool strict);
    void word_signed_cmp(ClauseSink* s, Term_ const* t, bool strict);
    void word_divide(ClauseSink* s, Term_ const* t, bool is_signed, bool remainder);
    void word_mul_generic(ClauseSink* s, Term_ const* t);
    void word_mul_by_constant(ClauseSink* s, Term_ const* t);
    void word_constant(ClauseSink* s, Term_ const* t);
    bool generic_variable(ClauseSink* s, Term_ const* t);
    void word_variable(ClauseSink* s, Term_ const* t, std::uint64_t width);
    void bool_variable(ClauseSink* s, Term_ const* t);

    TermManager* mgr;
    Configuration::Theory::Bv* config;
    Logger* logger;
    bool own_logger = true;
    TerminationTest const* termination = nullptr;
    hsh::HashMap<Term_ const*, BvLitList*> cache;
    std::vector<Term_ const*> trail;
    std::size_t points = 0;
    std::vector<Hook> hooks;
    WordPool<BvLit> pool;
    // Walk stacks, one per active call (re-entrant walks).
    WordPool<Term_ const*> stacks;
    FpBvCombination* fp_combination = nullptr;
    std::vector<Term_ const*> new_fp_terms;
};

}  // namespace bv
}  // namespace tarn
