// Floating-point terms in the direct-CNF bit-blaster: rounding-mode and floating-point leaves,
// the IEEE bit-pattern view, and the conversions to bit-vectors. A leaf is owned by the FP
// solver when a sharing hook is set: its bits are then the literals of the FP solver's encoding
// of the same term. Without a hook it gets fresh bits and is listed for the owning solver,
// which refuses it (fresh bits would tie it to nothing).
#include <cassert>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/fptobv.h"
#include "theories/bv/wordclausifier.h"
#include "theories/fp/fpbvcombination.h"
#include "util/logger.h"

namespace tarn {
namespace bv {

BvLitList* WordClausifier::fp_rounding(IEEEFloat::rounding_mode r) {
    BvLitList* w = pool.alloc(2);
    if (r > 3) {
        (*w)[0] = (*w)[1] = l_undef;
    } else {
        (*w)[0] = (r & 1) ? l_true : l_false;
        (*w)[1] = (r & 2) ? l_true : l_false;
    }
    return w;
}

void WordClausifier::fp_shared_bits(Term_ const* t, BvLitList& bits) {
    fp_combination->tell_term(t);
    fp_combination->get_bits(t, bits);
}

void WordClausifier::fp_rounding_variable(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "fp_rounding_variable " << t << endlog;
    const int r = rounding_constant(mgr, t);
    if (r >= 0) {
        add_to_cache(t, fp_rounding(static_cast<IEEEFloat::rounding_mode>(r)));
        return;
    }
    BvLitList* w = pool.alloc(2);
    if (fp_combination) {
        // The FP side encodes the mode too: share its two bits so both round alike.
        fp_shared_bits(t, *w);
        assert(w->size() == 2);
    } else {
        (*w)[0] = s->new_atom();
        (*w)[1] = s->new_atom();
        new_fp_terms.push_back(t);
    }
    add_to_cache(t, w);
}

void WordClausifier::fp_variable(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "fp_variable " << t << endlog;
    std::uint64_t e = 0, m = 0;
    mgr->is_fp_type(t->get_symbol()->get_output_type(), &e, &m);
    BvLitList* w = pool.alloc(1 + e + m);
    if (fp_combination) {
        // May re-enter this bit-blaster (a bit-vector leaf below t).
        fp_shared_bits(t, *w);
        assert(w->size() == 1 + e + m);
    } else {
        for (auto& b : *w) b = s->new_atom();
        new_fp_terms.push_back(t);
    }
    add_to_cache(t, w);
}

void WordClausifier::fp_as_ieeebv(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "fp_as_ieeebv " << t << endlog;
    add_to_cache(t, pool.copy(word_of(t->get_child(0))));
}

void WordClausifier::fp_to_sbv(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "fp_to_sbv " << t << endlog;
    add_to_cache(t, fp_to_bv(s, t, width_of(t)));
}

void WordClausifier::fp_to_ubv(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "fp_to_ubv " << t << endlog;
    BvLitList* w = fp_to_bv(s, t, width_of(t) + 1);
    w->pop_back();
    add_to_cache(t, w);
}

BvLitList* WordClausifier::fp_to_bv(ClauseSink* s, Term_ const* t, std::uint64_t w) {
    struct Circuit {
        using Bit = BvLit;
        using Word = BvLitList;
        WordClausifier& wc;
        ClauseSink* s;
        Bit tru() const { return l_true; }
        Bit fal() const { return l_false; }
        Bit bnot(Bit a) const { return -a; }
        Bit band(Bit a, Bit b) { return wc.bit_and(s, a, b); }
        Bit bite(Bit c, Bit a, Bit b) { return wc.bit_ite(s, c, a, b); }
        Word* alloc(std::size_t n) { return wc.pool.alloc(n); }
        void release(Word* x) { wc.pool.release(x); }
        Word* constant(const QNumber& v, std::size_t n) { return wc.word_constant(v, n); }
        Word* add(const Word& a, const Word& b) { return wc.word_add(s, a, b); }
        Word* neg(const Word& a) { return wc.word_neg(s, a); }
        Word* sl(const Word& a, const Word& k) { return wc.word_sl(s, a, k); }
        Word* sr(const Word& a, const Word& k) { return wc.word_sr(s, a, k, false); }
        Bit equal(const Word& a, const Word& b) { return wc.word_equal(s, a, b, l_undef); }
        Bit ult(const Word& a, const Word& b) { return one(wc.word_ult(s, a, b, l_undef)); }
        Bit slt(const Word& a, const Word& b) { return one(wc.word_slt(s, a, b, l_undef)); }
        Bit one(Word* r) {
            const Bit b = (*r)[0];
            wc.pool.release(r);
            return b;
        }
    };
    Term_ const* rm = t->get_child(0);
    Term_ const* x = t->get_child(1);
    std::uint64_t e = 0, m = 0;
    mgr->is_fp_type(x->get_symbol()->get_output_type(), &e, &m);
    // Copies: the circuit's gates reach the sink, which may re-enter this bit-blaster.
    PooledWord<BvLit> xw(pool, pool.copy(word_of(x)));
    PooledWord<BvLit> rw(pool, pool.copy(word_of(rm)));
    Circuit c{*this, s};
    BvLitList* out = pool.alloc(w);
    FpToBvCircuit<Circuit>::build(c, *xw, *rw, rounding_constant(mgr, rm), e, m, w, *out);
    return out;
}

void refuse_unshared_fp_terms(WordClausifierInterface& c, Term_ const* blasted) {
    std::vector<Term_ const*> fp_terms;
    if (!c.get_new_fp_terms(fp_terms)) return;
    if (blasted && c.is_cached(blasted)) c.retract_upto(blasted);
    throw FpBvCombination::error("FP<->BV combination unsupported by the current configuration");
}

}  // namespace bv
}  // namespace tarn
