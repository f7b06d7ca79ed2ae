// The validity check of the randomized interpolation tests, by fresh contexts over the same
// terms: A and not I unsatisfiable, I and B unsatisfiable, I naming only constants of both
// sides (or of `allowed`).
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "api/environment.h"
#include "config/configuration.h"
#include "terms/termmanager.h"

namespace tarn {
namespace itptest {

inline std::set<Term_ const*> constants(TermManager& tm, Term_ const* f) {
    std::set<Term_ const*> out, seen;
    std::vector<Term_ const*> stack{f};
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        stack.pop_back();
        if (!seen.insert(t).second) continue;
        if (tm.is_constant(t->get_symbol())) out.insert(t);
        for (Term_ const* c : *t) stack.push_back(c);
    }
    return out;
}

// 0 unsat, 1 sat, else unknown, for the conjunction of fs in a fresh context.
inline int check_fresh(TermManager& tm, const std::vector<Term_ const*>& fs,
                       const Configuration& base = Configuration()) {
    Configuration cfg = base;
    Environment env(&cfg, &tm, false);
    for (Term_ const* f : fs) env.assert_formula(f);
    return env.check();
}

inline void expect_valid_interpolant(TermManager& tm, const std::vector<Term_ const*>& as,
                                     const std::vector<Term_ const*>& bs, Term_ const* itp,
                                     const std::string& where,
                                     const Configuration& cfg = Configuration(),
                                     const std::set<Term_ const*>& allowed = {}) {
    std::vector<Term_ const*> q = as;
    q.push_back(tm.make_not(itp));
    EXPECT_EQ(check_fresh(tm, q, cfg), 0) << where << ": A does not imply " << itp->to_str();
    q = bs;
    q.push_back(itp);
    EXPECT_EQ(check_fresh(tm, q, cfg), 0) << where << ": B is consistent with " << itp->to_str();
    std::set<Term_ const*> ca, cb;
    for (Term_ const* f : as) {
        for (Term_ const* c : constants(tm, f)) ca.insert(c);
    }
    for (Term_ const* f : bs) {
        for (Term_ const* c : constants(tm, f)) cb.insert(c);
    }
    for (Term_ const* c : constants(tm, itp)) {
        EXPECT_TRUE(allowed.count(c) || (ca.count(c) && cb.count(c)))
            << where << ": " << itp->to_str() << " names " << c->to_str();
    }
}

}  // namespace itptest
}  // namespace tarn
