// Floating-point terms in the AIG bit-blaster: rounding-mode and floating-point leaves, the
// IEEE bit-pattern view, and the conversions to bit-vectors. With a sharing hook set, a leaf
// takes fresh AIG variables labelled with the literals of the FP solver's encoding of the same
// term (the labels follow the backtrack points like those of `set_bits`). Without a hook it
// gets unlabelled variables and is listed for the owning solver, which refuses it.
#include <cassert>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/aigwordclausifier.h"
#include "theories/bv/fptobv.h"
#include "theories/fp/fpbvcombination.h"
#include "util/logger.h"

namespace tarn {
namespace bv {

AigList* AigWordClausifier::fp_rounding(IEEEFloat::rounding_mode r) {
    AigList* w = pool.alloc(2);
    if (r > 3) {
        (*w)[0] = (*w)[1] = 0;
    } else {
        (*w)[0] = (r & 1) ? aig.aig_true() : aig.aig_false();
        (*w)[1] = (r & 2) ? aig.aig_true() : aig.aig_false();
    }
    return w;
}

AigList* AigWordClausifier::fp_leaf(Term_ const* t, std::size_t n) {
    AigList* w = pool.alloc(n);
    for (auto& b : *w) b = fresh_var();
    if (!fp_combination) {
        new_fp_terms.push_back(t);
        return w;
    }
    // May re-enter this bit-blaster (a bit-vector leaf below t): no reference is held across.
    std::vector<BvLit> bits;
    fp_combination->tell_term(t);
    fp_combination->get_bits(t, bits);
    assert(bits.size() == n);
    for (std::size_t i = 0; i < n && i < bits.size(); ++i) set_label((*w)[i], bits[i]);
    return w;
}

void AigWordClausifier::fp_rounding_variable(Term_ const* t) {
    if (logs(3)) log(3) << "fp_rounding_variable " << t << endlog;
    const int r = rounding_constant(mgr, t);
    if (r >= 0) {
        add_to_cache(t, fp_rounding(static_cast<IEEEFloat::rounding_mode>(r)));
        return;
    }
    add_to_cache(t, fp_leaf(t, 2));
}

void AigWordClausifier::fp_variable(Term_ const* t) {
    if (logs(3)) log(3) << "fp_variable " << t << endlog;
    std::uint64_t e = 0, m = 0;
    mgr->is_fp_type(t->get_symbol()->get_output_type(), &e, &m);
    add_to_cache(t, fp_leaf(t, 1 + e + m));
}

void AigWordClausifier::fp_as_ieeebv(Term_ const* t) {
    if (logs(3)) log(3) << "fp_as_ieeebv " << t << endlog;
    add_to_cache(t, pool.copy(word_of(t->get_child(0))));
}

void AigWordClausifier::fp_to_sbv(Term_ const* t) {
    if (logs(3)) log(3) << "fp_to_sbv " << t << endlog;
    add_to_cache(t, fp_to_bv(t, width_of(t)));
}

void AigWordClausifier::fp_to_ubv(Term_ const* t) {
    if (logs(3)) log(3) << "fp_to_ubv " << t << endlog;
    AigList* w = fp_to_bv(t, width_of(t) + 1);
    w->pop_back();
    add_to_cache(t, w);
}

AigList* AigWordClausifier::fp_to_bv(Term_ const* t, std::uint64_t w) {
    struct Circuit {
        using Bit = unsigned long;
        using Word = AigList;
        AigWordClausifier& wc;
        Bit tru() const { return wc.aig.aig_true(); }
        Bit fal() const { return wc.aig.aig_false(); }
        Bit bnot(Bit a) const { return AigManager::aig_not(a); }
        Bit band(Bit a, Bit b) { return wc.aig.aig_and(a, b); }
        Bit bite(Bit c, Bit a, Bit b) { return wc.aig.aig_ite(c, a, b); }
        Word* alloc(std::size_t n) { return wc.pool.alloc(n); }
        void release(Word* x) { wc.pool.release(x); }
        Word* constant(const QNumber& v, std::size_t n) { return wc.word_constant(v, n); }
        Word* add(const Word& a, const Word& b) { return wc.word_add(a, b); }
        Word* neg(const Word& a) { return wc.word_neg(a); }
        Word* sl(const Word& a, const Word& k) { return wc.word_sl(a, k); }
        Word* sr(const Word& a, const Word& k) { return wc.word_sr(a, k, false); }
        Bit equal(const Word& a, const Word& b) { return one(wc.word_equal(a, b)); }
        Bit ult(const Word& a, const Word& b) { return one(wc.word_ult(a, b)); }
        Bit slt(const Word& a, const Word& b) { return one(wc.word_slt(a, b)); }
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
    Circuit c{*this};
    AigList* out = pool.alloc(w);
    FpToBvCircuit<Circuit>::build(c, word_of(x), word_of(rm), rounding_constant(mgr, rm), e, m, w,
                                  *out);
    return out;
}

}  // namespace bv
}  // namespace tarn
