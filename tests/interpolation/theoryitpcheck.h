// Validity check of theory interpolants: A implies I and I is inconsistent with B, both decided
// in a fresh context with the default configuration (the eager bit-vector and floating-point
// solvers) over the same manager, and I names only uninterpreted symbols of both A and B.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "api/environment.h"
#include "config/configuration.h"
#include "terms/termmanager.h"

namespace tarn {
namespace itpcheck {

// 0 unsatisfiable, 1 satisfiable, else unknown.
inline int decide(TermManager& tm, Term_ const* f) {
    Configuration cfg;
    Environment env(&cfg, &tm, false);
    env.assert_formula(f);
    return env.check();
}

inline std::set<Symbol const*> uninterpreted_symbols(TermManager& tm, Term_ const* f) {
    std::set<Symbol const*> out;
    std::set<Term_ const*> seen;
    std::vector<Term_ const*> stack{f};
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        stack.pop_back();
        if (!seen.insert(t).second) continue;
        Symbol const* s = t->get_symbol();
        if (!tm.is_interpreted(s) && !tm.is_number(s)) out.insert(s);
        for (Term_ const* c : *t) stack.push_back(c);
    }
    return out;
}

inline ::testing::AssertionResult is_interpolant(TermManager& tm, Term_ const* A, Term_ const* B,
                                                 Term_ const* I) {
    if (!I) return ::testing::AssertionFailure() << "no interpolant";
    const std::string text = I->to_str();
    if (decide(tm, tm.make_and(A, tm.make_not(I))) != 0) {
        return ::testing::AssertionFailure() << "A does not imply " << text;
    }
    if (decide(tm, tm.make_and(I, B)) != 0) {
        return ::testing::AssertionFailure() << text << " is consistent with B";
    }
    const std::set<Symbol const*> a = uninterpreted_symbols(tm, A);
    const std::set<Symbol const*> b = uninterpreted_symbols(tm, B);
    for (Symbol const* s : uninterpreted_symbols(tm, I)) {
        if (!a.count(s) || !b.count(s)) {
            return ::testing::AssertionFailure() << text << " names " << s->get_name();
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace itpcheck
}  // namespace tarn
