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

// Read, write and constant-array symbols of one array type (declared as tagged interpreted
// symbols, as the array operators of the term manager are).
struct ArraySyms {
    Symbol const* read;
    Symbol const* write;
    Symbol const* konst;

    ArraySyms(TermManager& tm, Type const* index, Type const* elem) {
        Type const* a = tm.get_array_type(index, elem);
        std::string key = std::to_string(a->get_id());
        read = tm.add_interpreted_symbol("select_" + key, tm.get_function_type({a, index}, elem),
                                         SymbolTag::ARRAY_READ);
        write = tm.add_interpreted_symbol("store_" + key, tm.get_function_type({a, index, elem}, a),
                                          SymbolTag::ARRAY_WRITE);
        konst = tm.add_interpreted_symbol("const_" + key, tm.get_function_type({elem}, a),
                                          SymbolTag::ARRAY_CONST);
    }
};

// An operator symbol with this tag and signature, declared as a tagged interpreted symbol the
// way the term manager declares its operators; the same request gives the same symbol.
inline Symbol const* op_symbol(TermManager& tm, SymbolTag::tag tag,
                               const std::vector<Type const*>& args, Type const* result) {
    std::string name = "op" + std::to_string(tag);
    for (Type const* t : args) name += "_" + std::to_string(t->get_id());
    name += "_" + std::to_string(result->get_id());
    return tm.add_interpreted_symbol(name, tm.get_function_type(args, result), tag);
}

}  // namespace testing_rw
}  // namespace tarn
