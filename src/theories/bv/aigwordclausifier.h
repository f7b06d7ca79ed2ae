// `bv::AigWordClausifier`: the bit-blaster through an and-inverter graph. It works in two
// stages. Every term becomes a word of AIG edges in the embedded `AigManager` (cached per term,
// no clause written); only atoms, equalities between words and fresh copies of words that reach
// a SAT engine are converted to clauses, by the Tseitin conversion or, in logic-synthesis mode
// (`theory.bv.bit_blast_mode` 2), by the cut-based one. The literal each converted node got is
// kept in a node-literal map that follows the backtrack points, so a node is encoded once per
// branch of the search; the term cache does not follow them (edges do not depend on clauses)
// and shrinks only through `retract_upto`.
//
// The object may be re-entered while it encodes (a sink's `get_proxy` may bit-blast another
// atom through it): walk stacks and temporaries are per call, and no pointer into the cache,
// trail or labelled lists is held across a call to the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "numbers/ieeefloat.h"
#include "terms/symboltag.h"
#include "terms/termfwd.h"
#include "theories/bv/aig.h"
#include "theories/bv/aigclausesink.h"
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

// A word of AIG edges, index 0 the least significant bit.
using AigList = std::vector<unsigned long>;

class AigWordClausifier : public WordClausifierInterface {
  public:
    // `config` may be null (Tseitin conversion, division by zero mode 0). With `ite` true,
    // term-level if-then-else gets a circuit; every solver passes false (ITE terms are leaves).
    AigWordClausifier(TermManager* mgr, Configuration::Theory::Bv* config, bool ite = false);
    ~AigWordClausifier() override;
    AigWordClausifier(const AigWordClausifier&) = delete;
    AigWordClausifier& operator=(const AigWordClausifier&) = delete;

    void set_logger(Logger* logger) override;
    void set_termination_test(TerminationTest const* test) override {
        termination = test;
        aig.set_termination_test(test);
    }
    bool is_cached(Term_ const* t) const override { return cache.find(t) != cache.end(); }
    bool get_bits(Term_ const* t, std::vector<BvLit>& bits) override;
    BvLit bit_blast(Term_ const* t, ClauseSink* sink) override;
    void set_bits(Term_ const* t, ClauseSink* sink, const std::vector<BvLit>& bits) override;
    void retract_upto(Term_ const* t) override;
    bool bit_blast_theory_eq(BvLit l, Term_ const* a, Term_ const* b, ClauseSink* sink) override;
    void notify_interface_term(Term_ const* t, ClauseSink* sink) override;
    bool is_terminal(Term_ const* t) const override;
    void push_backtrack_point() override { points.emplace_back(); }
    void pop_backtrack_point() override;
    std::size_t num_backtrack_points() const override { return points.size(); }
    void set_fp_combination(FpBvCombination* c) override { fp_combination = c; }
    bool get_new_fp_terms(std::vector<Term_ const*>& out) override;
    bool make_bits(Term_ const* t, std::vector<BvLit>& bits, ClauseSink* sink) override;

    // The circuit of a Boolean term (the first edge of its word); no clauses.
    unsigned long bit_blast(Term_ const* t);
    // The word of t, built with the words of its uncached subterms; no clauses.
    AigList* bit_blast_term(Term_ const* t);
    AigManager* get_aig_manager() { return &aig; }
    std::string aig2str(unsigned long e);
    // The trail, bottom first.
    const std::vector<Term_ const*>& get_trail() const { return trail; }

    // Word circuits; words returned by pointer come from the pool and belong to the caller.
    AigList* word_equal(const AigList& a, const AigList& b);
    void word_and(AigList& out, const AigList& a, const AigList& b);
    void full_adder(unsigned long& sum, unsigned long& carry, unsigned long a, unsigned long b,
                    unsigned long c);
    AigList* word_add(const AigList& a, const AigList& b);
    AigList* word_neg(const AigList& a);
    AigList* word_sl(const AigList& a, const AigList& s);
    AigList* word_sr(const AigList& a, const AigList& s, bool arith);
    AigList* word_ule(const AigList& a, const AigList& b);
    AigList* word_ult(const AigList& a, const AigList& b);
    AigList* word_slt(const AigList& a, const AigList& b);
    void word_udiv_simple(const AigList& a, const AigList& b, AigList& q, AigList& r);
    void word_sdiv_simple(const AigList& a, const AigList& b, AigList& q, AigList& r);
    void word_div_complete_semantics(const AigList& b, AigList& res);
    AigList* word_constant(const QNumber& v, std::uint64_t w);

  private:
    using Hook = void (AigWordClausifier::*)(Term_ const*);

    bool logs(int level) const;
    Logger& log(int level);

    unsigned long OR(unsigned long a, unsigned long b);
    unsigned long XOR(unsigned long a, unsigned long b);
    unsigned long fresh_var() { return aig.aig_var(next_var++); }
    bool labelled(unsigned long node) const;
    bool presettable(unsigned long e) const;
    // The clause literal of a converted edge, or 0.
    BvLit lit_of(unsigned long e) const;
    // Converts the cone of e to clauses; a non-zero preset names e's node. Returns lit(e).
    BvLit convert(unsigned long e, ClauseSink* sink, unsigned long preset_node, BvLit preset_lit);
    std::vector<unsigned long>* labelled_list() {
        return points.empty() ? nullptr : &points.back();
    }
    void set_label(unsigned long node, BvLit l);

    void register_hook(SymbolTag::tag tag, Hook h);
    bool has_hook(Term_ const* t) const;
    void call_hook(Term_ const* t, SymbolTag::tag g);
    [[noreturn]] void fail(Term_ const* t);
    AigList* lookup(Term_ const* t) const;
    const AigList& word_of(Term_ const* t) const;
    void add_to_cache(Term_ const* t, AigList* w);
    std::uint64_t width_of(Term_ const* t) const;
    bool numeral(Term_ const* t, QNumber* v) const;
    AigList* one_entry(unsigned long e);

    // Encoders, one per tag.
    void bool_true(Term_ const* t);
    void bool_false(Term_ const* t);
    void bool_and(Term_ const* t);
    void bool_or(Term_ const* t);
    void bool_not(Term_ const* t);
    void bool_iff(Term_ const* t);
    void word_equal(Term_ const* t);
    void word_ite(Term_ const* t);
    void word_concat(Term_ const* t);
    void word_sel(Term_ const* t);
    void word_not(Term_ const* t);
    void word_and(Term_ const* t);
    void word_or(Term_ const* t);
    void word_xor(Term_ const* t);
    void word_ult(Term_ const* t);
    void word_slt(Term_ const* t);
    void word_ule(Term_ const* t);
    void word_sle(Term_ const* t);
    void word_neg(Term_ const* t);
    void word_add(Term_ const* t);
    void word_sub(Term_ const* t);
    void word_mul(Term_ const* t);
    void word_udiv(Term_ const* t);
    void word_sdiv(Term_ const* t);
    void word_urem(Term_ const* t);
    void word_srem(Term_ const* t);
    void word_lsl(Term_ const* t);
    void word_lsr(Term_ const* t);
    void word_asr(Term_ const* t);
    void word_rol(Term_ const* t);
    void word_ror(Term_ const* t);
    void word_zext(Term_ const* t);
    void word_sext(Term_ const* t);
    // Floating-point terms (aigwordclausifier_fp.cpp).
    AigList* fp_rounding(IEEEFloat::rounding_mode r);
    AigList* fp_leaf(Term_ const* t, std::size_t n);
    void fp_rounding_variable(Term_ const* t);
    void fp_variable(Term_ const* t);
    void fp_as_ieeebv(Term_ const* t);
    void fp_to_sbv(Term_ const* t);
    void fp_to_ubv(Term_ const* t);
    AigList* fp_to_bv(Term_ const* t, std::uint64_t w);

    void word_sr(Term_ const* t, bool arith);
    void word_divide(Term_ const* t, bool is_signed, bool remainder);
    void word_mul_by_constant(Term_ const* t);
    void word_mul_generic(Term_ const* t);
    void word_constant(Term_ const* t);
    bool generic_variable(Term_ const* t);
    void word_variable(Term_ const* t, std::uint64_t width);

    AigManager aig;
    Configuration::Theory::Bv* config;
    bool logic_synthesis;
    int next_var = 2;
    TermManager* mgr;
    Logger* logger;
    bool own_logger = true;
    TerminationTest const* termination = nullptr;
    hsh::HashMap<Term_ const*, AigList*> cache;
    AigLabelMap labels;
    std::vector<Term_ const*> trail;
    std::vector<std::vector<unsigned long>> points;
    std::vector<Hook> hooks;
    WordPool<unsigned long> pool;
    WordPool<Term_ const*> stacks;
    FpBvCombination* fp_combination = nullptr;
    std::vector<Term_ const*> new_fp_terms;
};

}  // namespace bv
}  // namespace tarn
