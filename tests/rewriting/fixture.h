// A term manager with the standard simplifier installed, and helpers to build test terms.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rewriting/stdtermsimplifier.h"
#include "terms/error_text.h"
#include "terms/termmanager.h"

namespace tarn {
namespace testing_rw {

using tarn::error_of;

struct Simp : ::testing::Test {
    TermManager tm;
    // Declared after tm because it is initialised with its address; as members are destroyed in
    // reverse order, it also goes away first.
    StdTermSimplifier simp{&tm};
    Type const* b = tm.get_bool_type();
    Type const* i = tm.get_int_type();
    Type const* r = tm.get_real_type();

    Simp() {
        tm.set_simplifier(&simp);
        tm.set_term_simplification(true);
    }
    // tm outlives simp, so the manager must drop its pointer before the simplifier is destroyed.
    ~Simp() override { tm.set_simplifier(nullptr); }

    Term_ const* var(const std::string& name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
    // The denominator defaults to 1, so num(5) is an integer and num(1, 2) is one half.
    Term_ const* num(long n, long d = 1) { return tm.make_number(QNumber(n, d)); }
    Term_ const* app(Symbol const* s, std::vector<Term_ const*> args) {
        return tm.make_term(s, args);
    }
    // The application built with simplification off.
    Term_ const* plain(Symbol const* s, std::vector<Term_ const*> args) {
        // Opened before the switch is changed, and the term is built while it is still open, so
        // the setting is off just for this one application.
        TermManager::SettingsScope keep(&tm);
        tm.set_term_simplification(false);
        return tm.make_term(s, args);
    }
    // Takes the result type of the top symbol: for an application of a predicate this is Bool, not
    // the type of the predicate.
    Type const* type_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }
};

// The integer of a GMP value as a number.
inline QNumber q_of(mpz_srcptr z) {
    mpz_t one;
    mpz_init_set_ui(one, 1);
    // The constructor takes numerator and denominator, hence the explicit 1. The temporary is
    // cleared only once q is built; z still belongs to the caller.
    QNumber q(z, one);
    mpz_clear(one);
    return q;
}

// The manager's maker of each two-operand bit-vector operator (concat, bitwise, comparisons,
// arithmetic, shifts).
using BvBinaryMaker = Term_ const* (TermManager::*)(Term_ const*, Term_ const*);
// The result is a pointer to member, called on a manager as (tm.*maker)(x, y), which lets one test
// loop over many operators.
inline BvBinaryMaker bv_binary_maker(SymbolTag::tag tag) {
    using T = SymbolTag;
    switch (tag) {
        case T::BV_CONCAT:
            return &TermManager::make_bv_concat;
        case T::BV_AND:
            return &TermManager::make_bv_and;
        case T::BV_OR:
            return &TermManager::make_bv_or;
        case T::BV_XOR:
            return &TermManager::make_bv_xor;
        case T::BV_ULT:
            return &TermManager::make_bv_ult;
        case T::BV_SLT:
            return &TermManager::make_bv_slt;
        case T::BV_ULE:
            return &TermManager::make_bv_ule;
        case T::BV_SLE:
            return &TermManager::make_bv_sle;
        // Unlike the four orderings above, which yield Bool, this comparison yields a 1-bit
        // vector.
        case T::BV_COMP:
            return &TermManager::make_bv_comp;
        case T::BV_ADD:
            return &TermManager::make_bv_add;
        case T::BV_SUB:
            return &TermManager::make_bv_sub;
        case T::BV_MUL:
            return &TermManager::make_bv_mul;
        case T::BV_UDIV:
            return &TermManager::make_bv_udiv;
        case T::BV_SDIV:
            return &TermManager::make_bv_sdiv;
        case T::BV_UREM:
            return &TermManager::make_bv_urem;
        case T::BV_SREM:
            return &TermManager::make_bv_srem;
        case T::BV_LSHL:
            return &TermManager::make_bv_lshl;
        case T::BV_LSHR:
            return &TermManager::make_bv_lshr;
        case T::BV_ASHR:
            return &TermManager::make_bv_ashr;
        default:
            // Records a failure without leaving the function, since a fatal assertion cannot be
            // used where a value is returned. The addition maker is handed back merely so that the
            // caller has something it can call.
            ADD_FAILURE() << "no maker for " << SymbolTag::to_str(tag);
            return &TermManager::make_bv_add;
    }
}

}  // namespace testing_rw
}  // namespace tarn
