// Bit literals and the clause sink: the language in which every bit-blaster speaks to a SAT
// engine.
//
// A `bv::BvLit` is a signed 32-bit integer: 1 is true, -1 false, 0 "no literal yet" (never
// part of a clause); v >= 2 is SAT variable v - 2 of the sink's engine, v <= -2 that variable
// negated. Negation is arithmetic negation. A word of width w is a vector of w bit literals,
// index 0 the least significant bit.
//
// `bv::ClauseSink` receives fresh variables and clauses and decides which engine gets them. A
// writer empties `current_clause`, appends its literals and calls `add_clause`; the sink drops
// a clause holding 1, leaves out every -1 and hands the rest to its engine (possibly none: an
// all-false clause is the empty clause). `clause_to_dpll` is that rule, shared by the sinks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sat/dpllclause.h"
#include "terms/termfwd.h"

namespace tarn {

class Logger;
class TerminationTest;

namespace bv {

typedef std::int32_t BvLit;

constexpr BvLit l_true = 1;
constexpr BvLit l_false = -1;
constexpr BvLit l_undef = 0;

// The positive literal of SAT variable v.
inline BvLit from_var(int v) { return v + 2; }

// The engine literal of v; |v| >= 2.
inline dpll::Lit to_dpll_lit(BvLit v) {
    const int a = std::abs(v);
    return 2 * (a - 2) + (v < 0 ? 1 : 0);
}

// The engine form of clause c in out: false when c holds 1 (satisfied; out is then left in an
// unspecified state and nothing must be passed on); otherwise true, out holding the converted
// literals in order with every -1 left out (possibly none).
inline bool clause_to_dpll(const std::vector<BvLit>& c, std::vector<dpll::Lit>& out) {
    out.clear();
    for (const BvLit l : c) {
        if (l == l_true) return false;
        if (l == l_false) continue;
        out.push_back(to_dpll_lit(l));
    }
    return true;
}

class ClauseSink {
  public:
    ClauseSink() = default;
    ClauseSink(const ClauseSink&) = delete;
    ClauseSink& operator=(const ClauseSink&) = delete;
    virtual ~ClauseSink() = default;

    // Accepted and ignored by every sink here.
    virtual void set_logger(Logger*) {}
    // Ignored unless the sink polls it while clauses come in.
    virtual void set_termination_test(TerminationTest const*) {}

    // A fresh variable of the sink's engine, as a positive literal (variable + 2).
    virtual BvLit new_atom() = 0;
    // Whether the sink ties the Boolean term t to the engine's own variable for t; if so that
    // variable's positive literal is written to *out (created on first use) and true is
    // returned, otherwise *out is left unchanged.
    virtual bool get_proxy(Term_ const* t, BvLit* out) = 0;
    // Takes `current_clause` as a disjunction (see the header comment) and empties it.
    virtual void add_clause() = 0;

    // Clauses of two, three and four literals, passed on unchanged (constants and repeated
    // literals included: the sink simplifies).
    void clause(BvLit a, BvLit b) {
        current_clause.clear();
        current_clause.push_back(a);
        current_clause.push_back(b);
        add_clause();
    }
    void clause(BvLit a, BvLit b, BvLit c) {
        current_clause.clear();
        current_clause.push_back(a);
        current_clause.push_back(b);
        current_clause.push_back(c);
        add_clause();
    }
    void clause(BvLit a, BvLit b, BvLit c, BvLit d) {
        current_clause.clear();
        current_clause.push_back(a);
        current_clause.push_back(b);
        current_clause.push_back(c);
        current_clause.push_back(d);
        add_clause();
    }

    // The clause being written; owned by the sink.
    std::vector<BvLit> current_clause;
};

}  // namespace bv
}  // namespace tarn
