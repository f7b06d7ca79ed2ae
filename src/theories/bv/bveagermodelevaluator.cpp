/*
 * Computes the value terms of terms from the truth values the engine holds. The call operator
 * first asks the bit-blaster for a term's bits and packs them into a number; failing that, it may
 * walk the term bottom up, caching values and rebuilding operators over numerals so that they
 * fold. The visitor calls the operator again with evaluation off, so walks never nest. Null means
 * no value, and one argument without a value fails the whole walk.
 */
#include "theories/bv/bveagermodelevaluator.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "numbers/numbers.h"
#include "sat/lbool.h"
#include "terms/termmanager.h"
#include "terms/termvisitor.h"
#include "theories/bv/eagerclausesink.h"
#include "theories/bv/wordclausifierinterface.h"
#include "theories/fp/fpsolverhelpers.h"

namespace tarn {
namespace bv {

Term_ const* fold_division_by_zero(TermManager* mgr, Symbol const* op, Term_ const* dividend,
                                   Term_ const* divisor) {
    BVNumber::DivOp div;
    switch (mgr->get_tag(op)) {
        case SymbolTag::BV_UDIV:
            div = BVNumber::UDIV;
            break;
        case SymbolTag::BV_UREM:
            div = BVNumber::UREM;
            break;
        case SymbolTag::BV_SDIV:
            div = BVNumber::SDIV;
            break;
        case SymbolTag::BV_SREM:
            div = BVNumber::SREM;
            break;
        default:
            return nullptr;
    }
    QNumber x, y;
    std::uint64_t w = 0;
    // The order of the tests matters: is_number fills y before y.is_zero() reads it. A non-zero
    // divisor or a non-numeral operand gives null, and rebuild then falls back to make_term.
    if (!mgr->is_number(divisor->get_symbol(), &y) || !y.is_zero() ||
        !mgr->is_number(dividend->get_symbol(), &x) ||
        !mgr->is_bv_type(dividend->get_symbol()->get_output_type(), &w))
        return nullptr;
    return mgr->make_bv_number(BVNumber::div_by_zero(div, x, w), w);
}

namespace eager {

namespace {

// The unsigned value of a word: a bit counts only when its literal is true in the engine.
QNumber word_value(const std::vector<BvLit>& bits, const EagerClauseSink* sink, bool from_model) {
    QNumber sum;
    std::uint64_t low = 0;  // bits 0..62, added at the end
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const BvLit l = bits[i];
        bool one;
        if (l == l_true) {
            one = true;
        } else if (l == l_false || l == l_undef) {
            one = false;
        } else {
            // Literal 7 is variable 5 and -7 its negation, so -7 counts as one when variable 5 is
            // false. An unassigned variable gives zero under either sign.
            const lbool v = sink->value(std::abs(l) - 2, from_model);
            one = l > 0 ? v == l_True : v == l_False;
        }
        if (!one) continue;
        // Bits 0 to 62 add up to at most 2^63 - 1, which still fits a signed 64-bit long in the
        // cast below; higher bits are added as exact powers of two. The bits {1, -1, 1} set low to
        // 1 + 4 = 5.
        if (i <= 62) {
            low |= std::uint64_t(1) << i;
        } else {
            sum += BVNumber::pow2(i);
        }
    }
    sum += QNumber(static_cast<long>(low));
    return sum;
}

}  // namespace

bool EagerBVModelEvaluator::is_value(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    return mgr->is_number(s) || t == mgr->make_true() || t == mgr->make_false() ||
           mgr->is_fprounding_even(s) || mgr->is_fprounding_zero(s) ||
           mgr->is_fprounding_plus_inf(s) || mgr->is_fprounding_minus_inf(s);
}

Term_ const* EagerBVModelEvaluator::value_from_bits(Term_ const* t, const QNumber& v) {
    Type const* type = t->get_symbol()->get_output_type();
    std::uint64_t w = 0, e = 0, m = 0;
    if (mgr->is_bv_type(type, &w)) return mgr->make_bv_number(v, w);
    if (type == mgr->get_fprounding_type()) {
        if (!v.fits_int()) return mgr->make_fprounding_even();
        const long k = v.get_long();
        return k >= 0 && k <= 3 ? fp::rounding_constant(mgr, int(k)) : nullptr;
    }
    if (mgr->is_fp_type(type, &e, &m)) return mgr->make_fp_bits_number(v, e, m);
    return nullptr;
}

Term_ const* EagerBVModelEvaluator::operator()(Term_ const* t, bool evaluate, bool from_model,
                                               bool other_sorts) {
    Type const* type = t->get_symbol()->get_output_type();
    if (!mgr->is_bv_type(type) &&
        !(other_sorts && (mgr->is_fp_type(type) || type == mgr->get_fprounding_type()))) {
        return nullptr;
    }
    std::vector<BvLit> bits;
    if (bitblaster->get_bits(t, bits)) {
        return value_from_bits(t, word_value(bits, sink, from_model));
    }
    if (evaluate && !bitblaster->is_terminal(t)) return evaluate_with_current_model(t, from_model);
    return mgr->is_number(t->get_symbol()) ? t : nullptr;
}

Term_ const* EagerBVModelEvaluator::evaluate_with_current_model(Term_ const* t, bool from_model) {
    TermManager::SettingsScope scope(mgr);
    mgr->set_term_simplification(true);
    hsh::HashMap<Term_ const*, Term_ const*> local;
    // Without a lent cache the values last for this call alone. Keys are terms without from_model,
    // so one cache must hold values from one source.
    hsh::HashMap<Term_ const*, Term_ const*>& cache = value_cache ? *value_cache : local;
    EvaluatorVisitor callback(this, &cache, from_model, t);
    TermVisitor<EvaluatorVisitor> visitor(&callback, true);
    visitor.visit(t, true);
    if (callback.failed) return nullptr;
    // A rebuilt term that did not fold is cached too, so finding the root's entry is not enough:
    // it must also be a value.
    auto it = cache.find(t);
    if (it == cache.end() || !it->second || !is_value(it->second)) return nullptr;
    return it->second;
}

Term_ const* EagerBVModelEvaluator::rebuild(Term_ const* u,
                                            const std::vector<Term_ const*>& values) {
    Symbol const* s = u->get_symbol();
    if (div_by_zero_mode == 0 && values.size() == 2) {
        if (Term_ const* v = fold_division_by_zero(mgr, s, values[0], values[1])) return v;
    }
    return mgr->make_term(s, values);
}

int EagerBVModelEvaluator::EvaluatorVisitor::visit(Term_ const* u, bool pre) {
    if (pre) {
        if (failed) return 0;
        if (cache->find(u) != cache->end()) return 1;
        // Evaluation is off here, or nested terms would start walks of their own. Other sorts are
        // read from bits only below the root, so a floating-point root is rebuilt from its
        // arguments.
        if (Term_ const* v = (*ev)(u, false, from_model, u != root)) {
            (*cache)[u] = v;
            return 1;
        }
        if (!ev->bitblaster->is_terminal(u)) return 2;
        // A leaf without bits is unconstrained by the clauses: it reads 0.
        std::uint64_t w = 0;
        // The zero takes the leaf's own width: an 8-bit leaf gives an 8-bit 0. Other sorts have no
        // default, and once failed is set the remaining visits do no work.
        if (!ev->mgr->is_bv_type(u->get_symbol()->get_output_type(), &w)) {
            failed = true;
            return 0;
        }
        (*cache)[u] = ev->mgr->make_bv_number(QNumber(), w);
        return 1;
    }
    if (failed || cache->find(u) != cache->end()) return 1;
    args.clear();
    for (Term_ const* c : *u) {
        auto it = cache->find(c);
        assert(it != cache->end());
        if (it == cache->end() || !ev->is_value(it->second)) {
            failed = true;
            return 0;
        }
        args.push_back(it->second);
    }
    (*cache)[u] = ev->rebuild(u, args);
    return 1;
}

}  // namespace eager
}  // namespace bv
}  // namespace tarn
