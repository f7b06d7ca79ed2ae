// A term manager with the standard simplifier installed, and helpers to build test terms.
#pragma once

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
    StdTermSimplifier simp{&tm};
    Type const* b = tm.get_bool_type();
    Type const* i = tm.get_int_type();
    Type const* r = tm.get_real_type();

    Simp() {
        tm.set_simplifier(&simp);
        tm.set_term_simplification(true);
    }
    ~Simp() override { tm.set_simplifier(nullptr); }

    Term_ const* var(const std::string& name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
    Term_ const* num(long n, long d = 1) { return tm.make_number(QNumber(n, d)); }
    Term_ const* app(Symbol const* s, std::vector<Term_ const*> args) {
        return tm.make_term(s, args);
    }
    // The application built with simplification off.
    Term_ const* plain(Symbol const* s, std::vector<Term_ const*> args) {
        TermManager::SettingsScope keep(&tm);
        tm.set_term_simplification(false);
        return tm.make_term(s, args);
    }
    Type const* type_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }
};

}  // namespace testing_rw
}  // namespace tarn
