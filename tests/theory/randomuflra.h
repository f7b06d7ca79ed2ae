// Random problems of uninterpreted functions over real arithmetic for the combination tests:
// a script of steps (assert a clause, push, pop, check) over three real constants, a unary f
// and a binary g, built deterministically from a seed. Each check is answered for the
// conjunction of the clauses asserted in the open frames.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "terms/termmanager.h"

namespace tarn {

struct RandomUflra {
    enum Op { ASSERT, PUSH, POP, CHECK };
    struct Step {
        Op op;
        Term_ const* clause = nullptr;  // ASSERT
    };

    TermManager& tm;
    std::mt19937 rng;
    Type const* real;
    std::vector<Term_ const*> vars;
    Symbol const* f;
    Symbol const* g;

    RandomUflra(TermManager& tm, unsigned seed) : tm(tm), rng(seed), real(tm.get_real_type()) {
        for (int k = 0; k < 3; ++k) {
            vars.push_back(tm.make_constant(tm.make_symbol("x" + std::to_string(k), real)));
        }
        f = tm.make_symbol("f", tm.get_function_type({real}, real));
        g = tm.make_symbol("g", tm.get_function_type({real, real}, real));
    }

    unsigned pick(unsigned n) { return rng() % n; }

    Term_ const* term(int depth) {
        const unsigned k = depth == 0 ? pick(3) : pick(7);
        switch (k) {
            case 0:
            case 1:
                return vars[pick(3)];
            case 2:
                return tm.make_number(static_cast<int>(pick(3)));
            case 3:
                return tm.make_uninterpreted_function(f, {term(depth - 1)});
            case 4:
                return tm.make_uninterpreted_function(g, {term(depth - 1), term(depth - 1)});
            case 5:
                return tm.make_plus(term(depth - 1), term(depth - 1));
            default:
                return tm.make_plus(term(depth - 1), tm.make_number(static_cast<int>(pick(3)) - 1));
        }
    }

    // An argument: a constant, maybe shifted by -1, 0 or 1.
    Term_ const* arg() {
        Term_ const* v = vars[pick(3)];
        return pick(2) ? v : tm.make_plus(v, tm.make_number(static_cast<int>(pick(3)) - 1));
    }

    Term_ const* literal() {
        Term_ const* atom;
        switch (pick(4)) {
            case 0:  // bounds and orders between arguments
                atom =
                    tm.make_leq(arg(), pick(2) ? arg() : tm.make_number(static_cast<int>(pick(3))));
                break;
            case 1:  // applications equal or apart
                atom = tm.make_equal(tm.make_uninterpreted_function(f, {arg()}),
                                     tm.make_uninterpreted_function(f, {arg()}));
                break;
            case 2:  // an application against a value or an argument
                atom = tm.make_equal(tm.make_uninterpreted_function(f, {arg()}),
                                     pick(2) ? arg() : tm.make_number(static_cast<int>(pick(3))));
                break;
            default:
                atom = pick(2) ? tm.make_equal(term(2), term(1)) : tm.make_leq(term(2), term(1));
        }
        return pick(3) == 0 ? tm.make_not(atom) : atom;
    }

    Term_ const* clause() {
        Term_ const* c = literal();
        for (unsigned n = pick(3) / 2; n > 0; --n) c = tm.make_or(c, literal());
        return c;
    }

    // Steps ending with a check; pushes and pops stay balanced within the script.
    std::vector<Step> script(int checks) {
        std::vector<Step> out;
        int depth = 0;
        while (checks > 0) {
            const unsigned r = pick(8);
            if (r == 0 && depth < 3) {
                out.push_back({PUSH});
                ++depth;
            } else if (r == 1 && depth > 0) {
                out.push_back({POP});
                --depth;
            } else if (r == 2) {
                out.push_back({CHECK});
                --checks;
            } else {
                out.push_back({ASSERT, clause()});
            }
        }
        return out;
    }
};

}  // namespace tarn
