// `na::NtaSolver`: the part of the non-linear solver that refines exp, sin and pi.
//
// The linear solver sees every application of exp and sin, and pi, as a plain variable. At a
// complete assignment the solver compares each tracked application's model value with an exact
// rational enclosure of its true value and asks the lemma builders for clauses that cut the
// model off, at growing precision. It confirms satisfiability by proving, in a nested context,
// that the assumed literals hold at the model point for every value of the applications within
// their enclosures. No model is ever given for these functions.
//
// Every sine sin(x) gets a companion sin(s) with s = .{sin.shift}(x), a private function that
// stands for x moved into [-pi, pi) by whole periods; lemmas about the shape of sine speak of
// companions only.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "theories/na/axioms.h"
#include "theories/na/linutils.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {

class LaSolverInterface;
class Logger;
class NestedContextFactory;
class TermManager;
class TerminationTest;

namespace proof {
class Proof;
}

namespace na {

class ModelEvaluator;

class NtaSolver {
  public:
    struct TermInfo {
        bool top_level = false;       // a direct argument of something other than exp or sin
        bool force_increase = false;  // the next precision increase includes this entry
        std::uint32_t precision = 1;
        std::int64_t refcount = 0;       // told atoms holding the application
        Term_ const* shifted = nullptr;  // the companion of an unshifted sine
        // Checks of the current search that drew tangents or secants for the application; how
        // many of the latest in a row found its argument's or its own model value as the one
        // before, and those values.
        std::uint32_t refinements = 0;
        std::uint32_t held = 0;
        QNumber last_arg, last_value;
    };
    using Bounds = std::pair<QNumber, QNumber>;
    // Precisions stop growing here: a model that 1/10^max_precision cannot refute or confirm
    // is left to the pass limit (unknown).
    static constexpr std::uint32_t max_precision = 128;
    // A search gives up (unknown) when the model keeps one application's value, or its
    // argument, through this many consecutive tangent or secant rounds: only the other one
    // moves, closing in on the curve by ever smaller steps with ever longer constants. A value
    // held so is never reached (exp and sin are irrational at rationals other than 0), as when
    // a function is pinned to a value. Searches that end hold one for at most about 20 rounds
    // (an argument fixed by the problem while the value closes in on a narrow margin).
    static constexpr std::uint32_t max_held_rounds = 32;
    // Whatever moves, a search gives up after this many tangent or secant rounds of one
    // application: the model may be creeping towards a limit point. Searches that end take up
    // to about 90 rounds (a sine kept in a narrow window).
    static constexpr std::uint32_t max_refinements = 96;
    // Nor does a search go on once a violated application needs enclosures finer than
    // 1/10^max_refined_precision: its model is creeping towards the curve. Searches that end
    // need at most 1/10^53 or so.
    static constexpr std::uint32_t max_refined_precision = 64;
    // Enclosures of exp are exact power series whose cost grows steeply with the argument. A
    // model that puts an exp argument beyond max_exp_arg gives up: refining it takes seconds
    // there (about 2 s at 128, 10 s at 256, 40 s at 512, and a search often longer). So does a
    // secant that needs a new point beyond max_exp_reach: the first secant beyond the points
    // drawn so far reaches from q to q^2 (or -q^2), whose enclosure alone costs about 3 s at
    // 1024 and six times that at twice the argument.
    static constexpr int max_exp_arg = 128;
    // Below min_exp_arg exp is under 10^-13, and enclosures to an absolute tolerance tell a
    // model from it only at a precision beyond the argument's magnitude: the check gives up.
    static constexpr int min_exp_arg = -32;
    static constexpr int max_exp_reach = 1024;
    using Terms = hsh::HashMap<Term_ const*, TermInfo>;

    NtaSolver(Configuration::Theory::Na* config, TermManager* mgr, Logger* logger,
              LaSolverInterface* la, ModelEvaluator* evaluator);
    NtaSolver(const NtaSolver&) = delete;
    NtaSolver& operator=(const NtaSolver&) = delete;

    void set_logger(Logger* l) { logger = l; }
    void set_axioms_filter(AxiomsFilter* f);
    // The factory of the nested contexts of `check_sat` (none: no confirmation).
    void set_nested_factory(NestedContextFactory* f) { factory = f; }
    // Polled between refinement passes and inside long series; null never stops.
    void set_termination_test(const TerminationTest* t);

    bool needed() const { return config->nta_enabled && !terms.empty(); }
    void tell_atom(Term_ const* atom);
    void retract_atom(Term_ const* atom);
    // Tracks (or releases) the applications of the atom; true when it holds exp or sin.
    bool update_relevant(Term_ const* atom, bool adding);
    // Forgets which terms were found free of exp, sin and pi: called on pop, after the atoms of
    // the scope were retracted, since a collection may then reuse their terms' memory.
    void forget_free_terms() { tf_free.clear(); }
    // A new search starts: the refinement counts start over.
    void new_search();
    bool has_shift_vars(Term_ const* t);
    Term_ const* make_sin(Term_ const* t);

    // The refinement loop; lemmas and proofs are appended. With `sat_check`, an exit without
    // new clauses means the model was confirmed. Raises `TheorySolver::incomplete` when
    // neither lemmas nor a confirmation come.
    bool check(bool sat_check, const std::vector<TheoryLit>& trail, Lemmas& lemmas, Proofs* proofs);
    bool check_sat(const std::vector<TheoryLit>& trail);
    TheorySolver::Stats get_stats() const;

    // --- lemma selection and precision (transcendentallemmas.cpp) ---
    // The enclosure of t's true value at the model point; false without model values.
    bool get_cur_bounds(Term_ const* t, unsigned precision, Bounds& out);
    std::uint64_t get_lemmas(bool basic, Term_ const* t, TermInfo& info, const Bounds& b,
                             Lemmas& lemmas, Proofs* proofs);
    std::uint64_t get_basic_lemmas(Term_ const* t, TermInfo& info, Lemmas& lemmas, Proofs* proofs);
    std::uint64_t get_tangent_lemmas(Term_ const* t, TermInfo& info, Lemmas& lemmas,
                                     Proofs* proofs);
    std::uint64_t get_secant_lemmas(Term_ const* t, TermInfo& info, Lemmas& lemmas, Proofs* proofs);
    void increase_precision(bool all);
    // Whether a secant of exp at q would need the new point q^2 (or -q^2) beyond
    // max_exp_reach; notes it for the refinement loop, which gives up.
    bool beyond_exp_reach(const QNumber& q);
    void reset_precision();

    // Read access for tests.
    const Terms& get_terms() const { return terms; }
    Terms& get_terms() { return terms; }
    Term_ const* get_pi() const { return pi; }
    Symbol const* get_shift_symbol() const { return shift_sym; }
    const hsh::HashMap<Term_ const*, std::set<QNumber>>& get_secant_points() const {
        return secant_points;
    }

  private:
    struct TFVisitor;
    struct ShiftVisitor;
    struct ModelVarVisitor;

    bool is_exp(Term_ const* t) const;
    bool is_sin(Term_ const* t) const;
    bool is_shifted_sin(Term_ const* t) const;
    // One more (or one fewer) reference to pi's entry.
    void retain_pi();
    void release_pi();
    Logger& log(int level);
    // The points of the schedule: approximations of x by start + i partial quotients, then x
    // itself (with 0 as its simplification level).
    int num_attempts() const;
    void attempt_point(const QNumber& x, int i, QNumber& q, int& level);

    Configuration::Theory::Na* config;
    TermManager* mgr;
    Logger* logger;
    LaSolverInterface* la;
    ModelEvaluator* evaluator;
    Symbol const* exp_sym;
    Symbol const* sin_sym;
    Symbol const* shift_sym;
    Term_ const* pi;
    Terms terms;
    RationalApproximator ratapprox;
    PowerSeriesApproximator series;
    ExpAxioms exp_axioms;
    SinAxioms sin_axioms;
    PiAxioms pi_axioms;
    hsh::HashMap<Term_ const*, std::set<QNumber>> secant_points;
    // Terms without exp, sin or pi below them: a later atom's walk does not enter them again,
    // so atoms sharing a large sub-term cost its size once, not once each.
    hsh::HashSet<Term_ const*> tf_free;
    // The walk's marks, kept sized between atoms (each walk clears the ones it set).
    std::vector<bool> tf_marks;
    std::uint64_t num_axiom_checks = 0;
    std::uint64_t num_sat_checks = 0;
    double axiom_check_time = 0;
    double sat_check_time = 0;
    bool exp_out_of_reach = false;
    NestedContextFactory* factory = nullptr;
    const TerminationTest* stop = nullptr;
};

}  // namespace na
}  // namespace tarn
