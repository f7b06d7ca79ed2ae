// Shared fixture of the top-level propagation and free-input tests: a term manager with the
// standard simplifier, a rewrite stack, a logger writing into a string, and short builders.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rewriting/stdtermsimplifier.h"
#include "terms/rewritestack.h"
#include "terms/termmanager.h"
#include "util/logger.h"

namespace tarn {

struct PropFixture : ::testing::Test {
    TermManager tm;
    // Declared after tm, whose address it takes, and therefore destroyed before it. The destructor
    // detaches it first, so tm never holds a pointer to a dead simplifier while it is torn down.
    StdTermSimplifier simp{&tm};
    RewriteStack stack;
    Logger logger;
    std::ostringstream log_text;
    Type const* Bool = tm.get_bool_type();
    Type const* Int = tm.get_int_type();
    Type const* Real = tm.get_real_type();

    PropFixture() {
        // Runs before the member initialisers of derived fixtures, so terms built there already
        // pass through the simplifier.
        tm.set_simplifier(&simp);
        tm.set_term_simplification(true);
        logger.set_stream(log_text);
        logger.set_verbosity(2);
        logger.enable_all_sections(true);
    }
    ~PropFixture() override { tm.set_simplifier(nullptr); }

    Term_ const* var(const std::string& name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
    Term_ const* bv(const std::string& name, std::uint64_t w) {
        return var(name, tm.get_bv_type(w));
    }
    Term_ const* num(long n) { return tm.make_number(QNumber(n)); }
    Term_ const* bvnum(long n, std::uint64_t w) { return tm.make_bv_number(QNumber(n), w); }
    // Derives the signature from the arguments: an Int and a Real argument with result Bool give f
    // the sort (Int, Real) -> Bool. The output type is used because an argument may itself be an
    // application, whose head symbol has a function sort.
    Term_ const* app(const std::string& f, std::vector<Term_ const*> args, Type const* result) {
        std::vector<Type const*> types;
        for (Term_ const* a : args) types.push_back(a->get_symbol()->get_output_type());
        Symbol const* s = tm.make_symbol(f, tm.get_function_type(types, result));
        return tm.make_uninterpreted_function(s, args);
    }
    Term_ const* eq(Term_ const* a, Term_ const* b) { return tm.make_equal(a, b); }
    Term_ const* And(Term_ const* a, Term_ const* b) { return tm.make_and(a, b); }
    Term_ const* Not(Term_ const* a) { return tm.make_not(a); }
    // Builds with simplification off (shapes the simplifier would fold away).
    template <class F>
    Term_ const* raw(F f) {
        // Takes a callable because terms built before the call would already be simplified; the
        // whole term, subterms included, has to be built inside f. The scope opens before the
        // setting changes and closes after f has returned.
        TermManager::SettingsScope s(&tm);
        tm.set_term_simplification(false);
        return f();
    }
    std::size_t steps() {
        std::size_t n = 0;
        for (auto it = stack.begin(); it != stack.end(); ++it) ++n;
        return n;
    }
    // Searches everything logged since the fixture was built. The search resumes one character
    // after each hit, so overlapping matches count: "aa" occurs twice in "aaa".
    std::size_t count(const std::string& needle) const {
        std::string s = log_text.str();
        std::size_t n = 0;
        for (std::size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1)) ++n;
        return n;
    }
};

}  // namespace tarn
