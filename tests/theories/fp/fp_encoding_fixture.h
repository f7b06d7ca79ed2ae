// Shared set-up of the encoder tests: a source manager whose terms are encoded (no
// simplification, so operators over numerals stay operators) and a target manager with the
// standard simplifier, so an encoding over numerals folds to a numeral. Fresh constants that
// remain are read through the side constraints that define them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "numbers/ieeefloat.h"
#include "numbers/numbers.h"
#include "rewriting/stdtermsimplifier.h"
#include "terms/termmanager.h"
#include "theories/fp/fpsolverhelpers.h"
#include "terms/termprint.h"
#include "theories/fp/fpbvencoder.h"

namespace tarn {
namespace fptest {

// The standard simplifier, plus the SMT-LIB values of division and remainder by zero (which
// the simplifier leaves unfolded): circuits mask those results, and without the fold the
// masking would not reach a numeral.
class FoldingSimplifier : public TermSimplifier {
  public:
    explicit FoldingSimplifier(TermManager* mgr) : mgr(mgr), std_simpl(mgr) {}
    Term_ const* operator()(Symbol const* s, const std::vector<Term_ const*>& args) override {
        const SymbolTag::tag tag = mgr->get_tag(s);
        if ((tag == SymbolTag::BV_UDIV || tag == SymbolTag::BV_UREM) && args.size() == 2) {
            QNumber a, b;
            if (mgr->is_number(args[0]->get_symbol(), &a) &&
                mgr->is_number(args[1]->get_symbol(), &b) && b.is_zero()) {
                std::uint64_t w = 0;
                mgr->is_bv_type(s->get_output_type(), &w);
                if (tag == SymbolTag::BV_UREM) return mgr->make_bv_number(a, w);
                QNumber all = BVNumber::pow2(w);
                all -= QNumber(1);
                return mgr->make_bv_number(all, w);
            }
        }
        return std_simpl(s, args);
    }

  private:
    TermManager* mgr;
    StdTermSimplifier std_simpl;
};

struct Managers {
    Configuration config;
    TermManager src;
    TermManager tgt;
    FoldingSimplifier simpl{&tgt};

    Managers() {
        tgt.set_simplifier(&simpl);
        tgt.set_term_simplification(true);
        // The fixed choices for the unspecified results, which fold to numerals; the tests that
        // leave them uninterpreted set the modes themselves.
        config.theory.fp.minmax_zero_mode = 1;
        config.theory.fp.to_bv_overflow_mode = 0;
    }
    Configuration::Theory::Fp* fp_settings() { return &config.theory.fp; }
};

inline IEEEFloat::format fmt(std::uint64_t e, std::uint64_t m) { return IEEEFloat::format(e, m); }

// The rounding-mode constant of IEEEFloat's mode i: 0 RNE, 1 RTZ, 2 RTP, else RTN.
inline Term_ const* rounding_constant(TermManager& tm, int i) {
    return fp::rounding_constant(&tm, i);
}

inline std::uint64_t pattern_count(IEEEFloat::format f) {
    return std::uint64_t(1) << (1 + f.exp_width + f.mant_width);
}

inline IEEEFloat value(std::uint64_t bits, IEEEFloat::format f, int rm = 0) {
    IEEEFloat v = IEEEFloat::from_bits(QNumber(static_cast<unsigned long>(bits)), f);
    v.set_rounding_mode(rm);
    return v;
}

// The value of an encoding: every fresh constant that a side constraint fixes (an equation
// between it and a numeral, once the known constants are substituted) is substituted, until
// nothing changes. `fixed` holds bindings given in advance (a symbolic rounding mode).
// Returns the substituted result; `open` receives the side constraints that did not become
// true.
inline Term_ const* resolve(TermManager& tgt, Term_ const* result,
                            const std::vector<Term_ const*>& side,
                            const TermManager::TermMap& fixed,
                            std::vector<Term_ const*>* open = nullptr) {
    TermManager::TermMap bindings;
    for (const auto& kv : fixed) bindings[kv.first] = kv.second;
    std::vector<bool> marks;
    auto subst = [&](Term_ const* t) {
        TermManager::TermMap map;
        for (const auto& kv : bindings) map[kv.first] = kv.second;
        return tgt.substitute(t, map, marks, false);
    };
    std::vector<Term_ const*> left = side;
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<Term_ const*> next;
        for (Term_ const* c : left) {
            Term_ const* r = subst(c);
            if (r == tgt.make_true()) continue;
            if (tgt.get_tag(r->get_symbol()) == SymbolTag::EQ) {
                Term_ const* a = r->get_child(0);
                Term_ const* b = r->get_child(1);
                if (tgt.is_number(a->get_symbol())) std::swap(a, b);
                if (a->get_arity() == 0 && !tgt.is_number(a->get_symbol()) &&
                    tgt.is_number(b->get_symbol())) {
                    bindings[a] = b;
                    changed = true;
                    continue;
                }
            }
            next.push_back(c);
        }
        left.swap(next);
    }
    if (open) {
        open->clear();
        for (Term_ const* c : left) open->push_back(subst(c));
    }
    return subst(result);
}

// True when every constraint becomes true once each free constant in them is zero: the
// remaining definitions admit a value (for min/max leaves whose value does not matter).
inline bool satisfied_by_zeros(TermManager& tgt, const std::vector<Term_ const*>& cons) {
    TermManager::TermMap zeros;
    std::vector<Term_ const*> stack(cons.begin(), cons.end());
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        stack.pop_back();
        if (t->get_arity() == 0) {
            std::uint64_t w = 0;
            if (!tgt.is_number(t->get_symbol()) &&
                tgt.is_bv_type(t->get_symbol()->get_output_type(), &w)) {
                zeros[t] = tgt.make_bv_number(0, w);
            }
            continue;
        }
        for (Term_ const* c : *t) stack.push_back(c);
    }
    std::vector<Term_ const*> open;
    resolve(tgt, tgt.make_true(), cons, zeros, &open);
    return open.empty();
}

// The numeral value of a folded bit-vector term; false when it did not fold.
inline bool numeral(TermManager& tgt, Term_ const* t, QNumber* v) {
    return tgt.is_number(t->get_symbol(), v);
}

// The low 64 bits of a non-negative integer.
inline std::uint64_t low64(const QNumber& v) {
    std::uint64_t r = 0;
    for (unsigned i = 0; i < 64; ++i) {
        if (v.get_bit(i)) r |= std::uint64_t(1) << i;
    }
    return r;
}

inline std::string bits_str(const QNumber& v, std::uint64_t w) {
    std::string s;
    for (std::uint64_t i = w; i-- > 0;) s += v.get_bit(i) ? '1' : '0';
    return s;
}

}  // namespace fptest
}  // namespace tarn
