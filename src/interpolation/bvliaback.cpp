// Integer formulas back to bit-vectors: variables become the terms they stand for, numerals
// take the width of their first translated sibling, sums and products become modular
// arithmetic on operands widened to a common width, congruences become remainders and floor
// terms divisions by the denominator of the first fraction met beneath them.
//
// The result is not exact (the integers do not wrap), so it is only a candidate. Formulas
// outside the shape of an interpolant of an encoding translate to null rather than to a
// wrong term: a numeral without a bit-vector sibling, a fraction outside every floor, a
// constant that stands for nothing, an operator without a translation, or anything above
// one of those. A floor with no fraction beneath it is its argument. What was translated
// beneath a floor is translated afresh when met elsewhere: a fraction means a division only
// there.
#include <vector>

#include "interpolation/bvliaencoder.h"
#include "terms/termmanager.h"

namespace tarn {
namespace bv {
namespace lazy {

Term_ const* BvLiaEncoder::extend(Term_ const* t, std::uint64_t w, bool zero) {
    const std::uint64_t tw = get_width(t);
    if (w == tw) return t;
    return zero ? bv_manager->make_bv_zero_extend(w - tw, t)
                : bv_manager->make_bv_sign_extend(w - tw, t);
}

namespace {

// The state of one make_bv call.
struct BackTranslation {
    BackTranslation(BvLiaEncoder* enc, bool is_unsigned)
        : enc(enc), bv(enc->bv_manager), lia(enc->lia_manager), is_unsigned(is_unsigned) {}

    BvLiaEncoder* enc;
    TermManager* bv;
    TermManager* lia;
    bool is_unsigned;
    hsh::HashMap<Term_ const*, Term_ const*> done;
    std::vector<std::pair<Term_ const*, Term_ const*>> stack;
    std::vector<Term_ const*> pending;
    std::vector<Term_ const*> args;
    std::vector<Term_ const*> floors;
    hsh::HashMap<Term_ const*, QNumber> divisors;
    // Terms translated beneath an open floor, and where each open floor's share begins: their
    // translations hold for that floor only (fractions became its divisor).
    std::vector<Term_ const*> beneath;
    std::vector<std::size_t> beneath_start;

    Term_ const* translated(Term_ const* t) const {
        auto it = done.find(t);
        return it == done.end() ? nullptr : it->second;
    }

    Term_ const* numeral(Term_ const* t, Term_ const* parent, QNumber v) {
        std::uint64_t width = 0;
        if (parent) {
            for (Term_ const* c : *parent) {
                Term_ const* r = translated(c);
                if (r && (width = enc->get_width(r)) != 0) break;
            }
        }
        if (width == 0) return nullptr;
        if (!v.is_integer()) {
            if (floors.empty()) return nullptr;
            Term_ const* floor = floors.back();
            if (divisors.find(floor) == divisors.end()) divisors[floor] = v.get_den();
            v = v.get_num();
        }
        const bool negative = v.is_neg();
        if (negative) v = v.neg();
        const QNumber modulus = BVNumber::pow2(width);
        if (!(v < modulus)) {
            QNumber q, r;
            v.divmod(modulus, q, r);
            v = r;
        }
        Term_ const* n = bv->make_bv_number(v, width);
        return negative ? bv->make_bv_sub(bv->make_bv_number(0, width), n) : n;
    }

    // The two operands widened to the larger width; false unless both are bit-vectors.
    bool widen(Term_ const*& a, Term_ const*& b) {
        const std::uint64_t wa = enc->get_width(a);
        const std::uint64_t wb = enc->get_width(b);
        if (wa == 0 || wb == 0) return false;
        const std::uint64_t w = wa < wb ? wb : wa;
        a = enc->extend(a, w, is_unsigned);
        b = enc->extend(b, w, is_unsigned);
        return true;
    }

    // Folds a binary operation over the widened arguments.
    template <class F>
    Term_ const* fold(F f) {
        Term_ const* r = args[0];
        for (std::size_t i = 1; i < args.size(); ++i) {
            Term_ const* b = args[i];
            if (!widen(r, b)) return nullptr;
            r = f(r, b);
        }
        return r;
    }

    Term_ const* floor(Term_ const* t) {
        auto it = divisors.find(t);
        const bool divided = it != divisors.end();
        QNumber d = divided ? it->second : QNumber(1);
        if (divided) divisors.erase(t);
        if (!floors.empty() && floors.back() == t) {
            floors.pop_back();
            for (std::size_t i = beneath_start.back(); i < beneath.size(); ++i)
                done.erase(beneath[i]);
            beneath.resize(beneath_start.back());
            beneath_start.pop_back();
        }
        Term_ const* a = args[0];
        const std::uint64_t w = a ? enc->get_width(a) : 0;
        if (w == 0) return nullptr;
        if (!divided) return a;
        const QNumber modulus = BVNumber::pow2(w);
        if (!(d < modulus)) {
            QNumber q, r;
            d.divmod(modulus, q, r);
            d = r;
        }
        Term_ const* n = bv->make_bv_number(d, w);
        return is_unsigned ? bv->make_bv_udiv(a, n) : bv->make_bv_sdiv(a, n);
    }

    Term_ const* translate(Term_ const* t, Term_ const* parent) {
        Symbol const* s = t->get_symbol();
        QNumber v;
        if (lia->is_number(s, &v)) return numeral(t, parent, v);
        if (lia->is_constant(s)) {
            auto it = enc->lia_to_bv.find(t);
            return it == enc->lia_to_bv.end() ? nullptr : it->second;
        }
        const SymbolTag::tag tag = lia->get_tag(s);
        if (tag == SymbolTag::FLOOR) return floor(t);
        for (Term_ const* a : args) {
            if (!a) return nullptr;
        }
        switch (tag) {
            case SymbolTag::TRUE:
                return bv->make_true();
            case SymbolTag::FALSE:
                return bv->make_false();
            case SymbolTag::AND:
            case SymbolTag::OR:
            case SymbolTag::IFF: {
                Term_ const* r = args[0];
                for (std::size_t i = 1; i < args.size(); ++i) {
                    r = tag == SymbolTag::AND  ? bv->make_and(r, args[i])
                        : tag == SymbolTag::OR ? bv->make_or(r, args[i])
                                               : bv->make_iff(r, args[i]);
                }
                return r;
            }
            case SymbolTag::NOT:
                return bv->make_not(args[0]);
            case SymbolTag::PLUS:
                return fold(
                    [this](Term_ const* a, Term_ const* b) { return bv->make_bv_add(a, b); });
            case SymbolTag::TIMES:
                return fold(
                    [this](Term_ const* a, Term_ const* b) { return bv->make_bv_mul(a, b); });
            case SymbolTag::LEQ:
                return fold([this](Term_ const* a, Term_ const* b) {
                    return is_unsigned ? bv->make_bv_ule(a, b) : bv->make_bv_sle(a, b);
                });
            case SymbolTag::EQ:
                if (args[0]->get_symbol()->get_output_type() == bv->get_bool_type()) {
                    return bv->make_iff(args[0], args[1]);
                }
                return fold(
                    [this](Term_ const* a, Term_ const* b) { return bv->make_equal(a, b); });
            case SymbolTag::ITE:
                if (args[1]->get_symbol()->get_output_type() !=
                    args[2]->get_symbol()->get_output_type()) {
                    return nullptr;
                }
                return bv->make_term_ite(args[0], args[1], args[2]);
            case SymbolTag::INT_MOD_CONGR: {
                QNumber m;
                lia->is_int_modular_congruence(s, &m);
                Term_ const* a = args[0];
                Term_ const* b = args[1];
                if (!widen(a, b)) return nullptr;
                const std::uint64_t w = enc->get_width(a);
                if (!(m < BVNumber::pow2(w))) return bv->make_equal(a, b);
                Term_ const* n = bv->make_bv_number(m, w);
                return bv->make_equal(is_unsigned ? bv->make_bv_urem(a, n) : bv->make_bv_srem(a, n),
                                      b);
            }
            default:
                return nullptr;
        }
    }

    Term_ const* run(Term_ const* f) {
        stack.emplace_back(f, nullptr);
        while (!stack.empty()) {
            const auto top = stack.back();
            Term_ const* t = top.first;
            if (done.find(t) != done.end()) {
                stack.pop_back();
                continue;
            }
            args.clear();
            pending.clear();
            bool ready = true;
            for (Term_ const* c : *t) {
                auto it = done.find(c);
                if (it != done.end()) {
                    args.push_back(it->second);
                } else if (lia->is_number(c->get_symbol())) {
                    stack.emplace_back(c, t);
                    ready = false;
                } else {
                    pending.push_back(c);
                    ready = false;
                }
            }
            if (!ready) {
                if (lia->get_tag(t->get_symbol()) == SymbolTag::FLOOR) {
                    floors.push_back(t);
                    beneath_start.push_back(beneath.size());
                }
                for (Term_ const* c : pending) stack.emplace_back(c, t);
                continue;
            }
            stack.pop_back();
            const bool under_floor = !floors.empty() && floors.back() != t;
            Term_ const* r = translate(t, top.second);
            done[t] = r;
            if (under_floor) beneath.push_back(t);
        }
        return translated(f);
    }
};

}  // namespace

Term_ const* BvLiaEncoder::make_bv(Term_ const* formula, bool is_unsigned) {
    BackTranslation b(this, is_unsigned);
    return b.run(formula);
}

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
