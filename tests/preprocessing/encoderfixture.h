// Fixture of the constraint-encoder tests: an encoder over the shared fixture's manager and
// stack with a configurable record, and evaluation of axioms by substituting numerals and
// letting the manager's simplifier fold them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "preprocessing/constraintencoder.h"
#include "propfixture.h"

namespace tarn {

struct EncoderFixture : PropFixture {
    ConstraintEncoder::config cfg;
    std::unique_ptr<ConstraintEncoder> encoder;

    ConstraintEncoder& enc() {
        if (!encoder) encoder = std::make_unique<ConstraintEncoder>(&tm, cfg, &stack);
        return *encoder;
    }
    std::vector<Term_ const*> axioms_of(Term_ const* t) {
        std::vector<Term_ const*> ax;
        enc().encode(t, &ax);
        return ax;
    }
    Term_ const* named(const std::string& name, Type const* ty) {
        return tm.make_constant(tm.make_symbol(name, ty));
    }
    Term_ const* rat(long n, long d) { return tm.make_number(QNumber(n, d)); }

    // 1 when every axiom folds to true under the substitution, 0 when one folds to false;
    // fails the test when one folds to neither.
    int verdict(const std::vector<Term_ const*>& ax, const std::vector<Term_ const*>& from,
                const std::vector<Term_ const*>& to) {
        int r = 1;
        for (Term_ const* a : ax) {
            Term_ const* v = tm.substitute(a, from, to);
            if (v == tm.make_false()) {
                r = 0;
            } else if (v != tm.make_true()) {
                ADD_FAILURE() << "did not fold: " << v->to_shallow_str();
                return -1;
            }
        }
        return r;
    }
};

}  // namespace tarn
