// Random array problems split into two interpolation groups, solved with interpolation on in
// array modes 0, 1 and 2 (the SAT engine's interpolation system rotated): the answer must match
// brute force and the run with interpolation off, every array lemma of the refutation must be
// valid, and every interpolant is checked by fresh contexts over the same terms (A and not I
// unsatisfiable, I and B unsatisfiable, I naming only constants of both sides).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/environment.h"
#include "interpolation/itpfresh.h"
#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/arr/arrinterpolator.h"
#include "theories/arr/random_arrays.h"
#include "theory/theorysolver.h"

namespace tarn {
namespace {

using arrtest::RandomArrays;

Configuration array_mode(int mode) {
    Configuration cfg;
    cfg.theory.arr.mode = mode;
    return cfg;
}

// The answer of a fresh context in the given array mode (see itptest::check_fresh).
int check_fresh(TermManager& tm, int mode, const std::vector<Term_ const*>& fs) {
    return itptest::check_fresh(tm, fs, array_mode(mode));
}

// The clauses of the array lemmas below the refutation, as disjunctions.
std::vector<Term_ const*> array_lemmas(Environment& env) {
    TermManager& tm = *env.get_term_manager();
    DpllSolver* dpll = env.get_dpll();
    std::vector<Term_ const*> out;
    std::set<const proof::Proof*> seen;
    std::vector<const proof::Proof*> stack{dpll->get_unsat_proof()};
    while (!stack.empty()) {
        const proof::Proof* p = stack.back();
        stack.pop_back();
        if (!p || !seen.insert(p).second) continue;
        if (auto* c = dynamic_cast<const dpll::proof::BooleanResolutionChain*>(p)) {
            stack.push_back(c->get_start());
            for (const auto& s : c->get_steps()) stack.push_back(s.proof);
        } else if (auto* l = dynamic_cast<const dpll::proof::TheoryLemma*>(p)) {
            const dpll::proof::TheoryProof* tp = l->get_theory_proof();
            if (!tp || !tp->get_solver() || std::string(tp->get_solver()->get_name()) != "arr") {
                continue;
            }
            // Valid for its fresh index only, which a fresh context does not know.
            if (dynamic_cast<const arr::ExtProof*>(tp->get_proof())) continue;
            Term_ const* f = tm.make_false();
            for (dpll::Lit x : *l->get_clause()) {
                Term_ const* a = dpll->term_for_proxy(dpll::var(x));
                if (!a) continue;
                f = tm.make_or(f, dpll::sign(x) ? tm.make_not(a) : a);
            }
            out.push_back(f);
        }
    }
    return out;
}

struct Outcome {
    int interpolants = 0, lemmas = 0, unsat = 0;
    std::map<std::string, int> errors;
};

void run_problem(unsigned seed, int mode, Outcome& out) {
    TermManager tm;
    RandomArrays gen(tm, seed);
    std::vector<Term_ const*> sides[2];
    const int n = 2 + static_cast<int>(seed % 4);
    for (int k = 0; k < n; ++k) sides[k % 2 == 0 ? 0 : (seed >> k) % 2].push_back(gen.formula(2));
    if (sides[1].empty()) sides[1].push_back(gen.formula(2));
    std::vector<Term_ const*> all = sides[0];
    all.insert(all.end(), sides[1].begin(), sides[1].end());
    const int expected = gen.brute_force(all);
    const std::string where = "seed " + std::to_string(seed) + " mode " + std::to_string(mode);
    ASSERT_EQ(check_fresh(tm, mode, all), expected) << where;

    Configuration cfg;
    cfg.interpolation = true;
    cfg.proof_generation = true;
    cfg.preprocessor.toplevel_propagation = false;
    cfg.theory.arr.mode = mode;
    cfg.dpll.interpolation_mode = static_cast<int>(seed % 3);
    Environment env(&cfg, &tm, false);
    int groups[2];
    for (int g = 0; g < 2; ++g) {
        groups[g] = env.new_interpolation_group();
        env.set_interpolation_group(groups[g]);
        for (Term_ const* f : sides[g]) env.assert_formula(f);
    }
    ASSERT_EQ(env.check(), expected) << where;
    if (expected != 0) return;
    ++out.unsat;
    for (Term_ const* lemma : array_lemmas(env)) {
        EXPECT_EQ(check_fresh(tm, mode, {tm.make_not(lemma)}), 0)
            << where << ": invalid lemma " << lemma->to_str();
        ++out.lemmas;
    }
    std::set<Term_ const*> values(gen.index_values().begin(), gen.index_values().end());
    values.insert(gen.element_values().begin(), gen.element_values().end());
    for (int a = 0; a < 2; ++a) {
        Term_ const* itp;
        try {
            itp = env.get_interpolant({groups[a]});
        } catch (const Exception& e) {
            ++out.errors[e.what()];
            continue;
        }
        const std::vector<Term_ const*>& as = sides[a];
        const std::vector<Term_ const*>& bs = sides[1 - a];
        itptest::expect_valid_interpolant(tm, as, bs, itp, where, array_mode(mode), values);
        ++out.interpolants;
    }
}

TEST(ArrItpRandom, InterpolantsAndLemmasOfEveryModeAreValid) {
    Outcome out;
    for (unsigned seed = 1; seed <= 300 && !::testing::Test::HasFailure(); ++seed) {
        for (int mode = 0; mode < 3; ++mode) run_problem(seed, mode, out);
    }
    // Refusals the interpolation rules specify (extensionality lemmas, mixed lemmas without a
    // substitution, no splitting of array or cardinality proofs) are counted, not failed;
    // anything else is a fault.
    for (auto& e : out.errors) {
        const std::string& m = e.first;
        const bool specified = m == "unsupported proof type arr::ExtProof" ||
                               m == "uncolorable Array proof" ||
                               m == "uncolored atom found in Array proof" ||
                               m == "arr: proof splitting not supported" ||
                               m == "cardinality: proof splitting not supported";
        if (!specified) ADD_FAILURE() << e.second << " x " << m;
        std::printf("%d x %s\n", e.second, m.c_str());
    }
    std::printf("unsat %d, interpolants %d, array lemmas %d\n", out.unsat, out.interpolants,
                out.lemmas);
    EXPECT_GT(out.interpolants, 100);
    EXPECT_GT(out.lemmas, 100);
}

}  // namespace
}  // namespace tarn
