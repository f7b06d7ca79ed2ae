// Randomized cubes over a tiny format, decided by the interval solver with proofs on and
// checked against brute force over every value of the variables: no wrong answer, sat models
// satisfy the cube, and every refutation checks: its hypotheses are conflict literals, every
// lemma is valid, and the conflict alone is unsat. TARN_FPIC_CUBES raises the count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "fpic_solver_fixture.h"
#include "theories/fpic/fpicproof.h"

namespace tarn {
namespace fpictest {
namespace {

const IEEEFloat::format TINY(3, 2);  // 6 bits: 64 values

// Three parts share this state: a random generator for terms and atoms, a direct evaluator that
// reads env and rm_value, and satisfiable(), which runs the evaluator over every assignment. The
// evaluator has to know each operator and atom the generator can produce.
class Cubes : public FpicSolverTest {
  protected:
    // Must stay the same format as TINY, because patterns are decoded with TINY and terms are
    // built with this type.
    Type const* tt = mgr.get_fp_type(3, 2);
    // The fixed seed makes a run repeatable with the same standard library. Adding or removing a
    // draw changes every cube that follows.
    std::mt19937 rng{12345};
    std::vector<Term_ const*> vars;
    Term_ const* rmv = nullptr;
    // The index is the rounding mode number: eval_fp casts it to IEEEFloat::rounding_mode, so the
    // order in which the test fills this array matters.
    Term_ const* rm_consts[4];
    // Values of the variables and of the rounding variable during evaluation.
    hsh::HashMap<Term_ const*, IEEEFloat> env;
    int rm_value = 0;
    // No literal fixes the rounding variable: satisfiable under any of the four modes.
    bool rm_free = false;

    // Draws from 0 to n - 1, both included; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    IEEEFloat value_of_pattern(unsigned bits) {
        return IEEEFloat::from_bits(QNumber(static_cast<long>(bits)), TINY);
    }
    Term_ const* constant() {
        static const unsigned special[] = {0, 32, 28, 60, 29, 1, 33, 12, 44, 27, 59};
        // One constant in three comes from the list, the rest evenly from all 64 patterns, so the
        // listed ones turn up far more often. The 11 must match the length of the list.
        const unsigned b = pick(3) == 0 ? special[pick(11)] : unsigned(pick(64));
        return mgr.make_fp_bits_number(QNumber(static_cast<long>(b)), 3, 2);
    }
    Term_ const* leaf() { return pick(4) == 0 ? constant() : vars[pick(int(vars.size()))]; }
    // depth bounds the nesting, so term(2) has at most two operations on a path; a third of the
    // calls stop early at a leaf.
    Term_ const* term(int depth) {
        if (depth == 0 || pick(3) == 0) return leaf();
        const int op = pick(5);
        Term_ const* rm = pick(2) ? rmv : rm_consts[pick(4)];
        Term_ const* a = term(depth - 1);
        // Negation takes no rounding mode and one operand, so it returns before the second operand
        // is generated.
        if (op == 4) return mgr.make_fp_neg(a);
        Term_ const* b = term(depth - 1);
        switch (op) {
            case 0:
                return mgr.make_fp_add(rm, a, b);
            case 1:
                return mgr.make_fp_sub(rm, a, b);
            case 2:
                return mgr.make_fp_mul(rm, a, b);
            default:
                return mgr.make_fp_div(rm, a, b);
        }
    }
    Term_ const* atom() {
        Term_ const* a = term(2);
        switch (pick(9)) {
            case 0:
                return mgr.make_fp_le(a, term(2));
            case 1:
                return mgr.make_fp_lt(a, term(2));
            case 2:
                return mgr.make_fp_equal(a, term(2));
            case 3:
                return mgr.make_equal(a, term(2));
            case 4:
                return mgr.make_fp_isnan(a);
            case 5:
                return mgr.make_fp_isinf(a);
            case 6:
                return mgr.make_fp_iszero(a);
            case 7:
                return mgr.make_fp_issubnormal(a);
            default:
                return mgr.make_fp_isnormal(a);
        }
    }

    // Direct evaluation with IEEEFloat (test terms are shallow).
    IEEEFloat eval_fp(Term_ const* t) {
        // Variables are found here. The lookup comes first, so an entry for a compound term would
        // override its evaluation as well.
        auto it = env.find(t);
        if (it != env.end()) return it->second;
        QNumber bits;
        if (mgr.is_number(t->get_symbol(), &bits)) return IEEEFloat::from_bits(bits, TINY);
        const SymbolTag::tag tag = mgr.get_tag(t->get_symbol());
        // Handled before the rest because its child 0 is the operand; in the four arithmetic
        // operations child 0 is the rounding mode.
        if (tag == SymbolTag::FP_NEG) {
            IEEEFloat v = eval_fp(t->get_child(0));
            v.self_neg();
            return v;
        }
        Term_ const* rm = t->get_child(0);
        // The rounding variable takes the mode under test, a constant takes its index in
        // rm_consts.
        int m = rm == rmv ? rm_value : 0;
        for (int i = 0; i < 4; ++i) {
            if (rm == rm_consts[i]) m = i;
        }
        IEEEFloat a = eval_fp(t->get_child(1));
        const IEEEFloat b = eval_fp(t->get_child(2));
        // Has to precede the operator, which rounds its result into a. A nested operation may have
        // left another mode there.
        a.set_rounding_mode(static_cast<IEEEFloat::rounding_mode>(m));
        switch (tag) {
            case SymbolTag::FP_ADD:
                a += b;
                break;
            case SymbolTag::FP_SUB:
                a -= b;
                break;
            case SymbolTag::FP_MUL:
                a *= b;
                break;
            default:
                a /= b;
        }
        return a;
    }
    bool eval_bool(Term_ const* t) {
        // Literals rebuilt from lemma bounds may be plain constants, which have no atom to
        // evaluate.
        if (t == mgr.make_true()) return true;
        if (t == mgr.make_false()) return false;
        const SymbolTag::tag tag = mgr.get_tag(t->get_symbol());
        switch (tag) {
            case SymbolTag::NOT:
                return !eval_bool(t->get_child(0));
            case SymbolTag::AND:
                for (Term_ const* c : *t) {
                    if (!eval_bool(c)) return false;
                }
                return true;
            case SymbolTag::OR:
                for (Term_ const* c : *t) {
                    if (eval_bool(c)) return true;
                }
                return false;
            case SymbolTag::FP_LE:
                return eval_fp(t->get_child(0)) <= eval_fp(t->get_child(1));
            case SymbolTag::FP_LT:
                return eval_fp(t->get_child(0)) < eval_fp(t->get_child(1));
            case SymbolTag::FP_EQ:
                return eval_fp(t->get_child(0)) == eval_fp(t->get_child(1));
            case SymbolTag::EQ: {
                const IEEEFloat a = eval_fp(t->get_child(0)), b = eval_fp(t->get_child(1));
                // Under = NaN equals NaN, which needs its own case; under fp.eq above, NaN equals
                // nothing.
                return fp::val_eq(a, b) || (a.is_nan() && b.is_nan());
            }
            case SymbolTag::FP_ISNAN:
                return eval_fp(t->get_child(0)).is_nan();
            case SymbolTag::FP_ISINF:
                return eval_fp(t->get_child(0)).is_inf();
            case SymbolTag::FP_ISZERO:
                return eval_fp(t->get_child(0)).is_zero();
            case SymbolTag::FP_ISSUBNORMAL:
                return eval_fp(t->get_child(0)).is_subnormal();
            case SymbolTag::FP_ISNORMAL:
                return eval_fp(t->get_child(0)).is_normal();
            default:
                // A new kind of atom in the generator needs a case here, otherwise the test fails
                // instead of guessing a truth value.
                ADD_FAILURE() << "unexpected atom " << t->to_str();
                return false;
        }
    }
    bool holds(TheoryLit l) { return eval_bool(l.atom()) != l.negated(); }

    // Whether some assignment of the variables satisfies every clause (a clause: a disjunction).
    bool satisfiable(const std::vector<std::vector<TheoryLit>>& clauses) {
        // With the mode free, tries the four modes in turn by calling itself with rm_free off,
        // which also ends the recursion. Both fields are put back afterwards, so the mode that
        // succeeded is not kept, though the variable values in env are.
        if (rm_free) {
            const int keep = rm_value;
            bool any = false;
            rm_free = false;
            for (rm_value = 0; rm_value < 4 && !any; ++rm_value) any = satisfiable(clauses);
            rm_free = true;
            rm_value = keep;
            return any;
        }
        const unsigned n = unsigned(vars.size());
        // Six bits per variable, so two variables give 4096 assignments. Code 200 is 3 * 64 + 8: x
        // gets pattern 8 and y pattern 3. With a 32-bit unsigned the shift allows at most five
        // variables.
        const unsigned total = 1u << (6 * n);
        for (unsigned code = 0; code < total; ++code) {
            for (unsigned i = 0; i < n; ++i)
                env[vars[i]] = value_of_pattern((code >> (6 * i)) & 63);
            bool all = true;
            for (const auto& c : clauses) {
                bool any = false;
                for (TheoryLit l : c) any = any || holds(l);
                if (!any) {
                    all = false;
                    break;
                }
            }
            // Returns with env still holding the satisfying assignment, which the report of an
            // invalid lemma prints.
            if (all) return true;
        }
        return false;
    }
};

TEST_F(Cubes, AgreeWithBruteForceAndProofsCheck) {
    // Set before S() first creates a solver, since the refutations below are expected to come with
    // proofs.
    cfg.proof_generation = true;
    rm_consts[0] = mgr.make_fprounding_even();
    rm_consts[1] = mgr.make_fprounding_zero();
    rm_consts[2] = mgr.make_fprounding_plus_inf();
    rm_consts[3] = mgr.make_fprounding_minus_inf();
    vars = {mgr.make_constant(mgr.make_symbol("x", tt)),
            mgr.make_constant(mgr.make_symbol("y", tt))};
    rmv = rm_var("rm");
    int count = 200;
    // Text that is not a number gives zero rounds, and then the checks for at least one sat and
    // one unsat cube fail.
    if (const char* e = std::getenv("TARN_FPIC_CUBES")) count = std::atoi(e);
    int sat = 0, unsat = 0, incomplete = 0;
    for (int round = 0; round < count; ++round) {
        // Drops the old solver so that S() below builds a new one under this round's options, with
        // nothing carried over from the last cube.
        solver.reset();
        // Every generalization mode, fairness and bisection budget.
        cfg.theory.fp.acdcl_conflict_generalization = pick(4);
        cfg.theory.fp.acdcl_generalization_fair = pick(2) == 0;
        cfg.theory.fp.acdcl_single_generalization_limit = pick(3);
        S();
        rm_value = pick(4);
        std::vector<TheoryLit> cube;
        const int n = 1 + pick(4);
        for (int i = 0; i < n; ++i) cube.push_back(TheoryLit(atom(), pick(2) == 1));
        Term_ const* fix = mgr.make_equal(rmv, rm_consts[rm_value]);
        rm_free = pick(3) == 0;
        // The atom is told in both cases, but assumed only when the mode is fixed. With a free
        // mode the solver has to cope with rm open.
        S().tell_atom(fix);
        S().new_decision_level();
        if (!rm_free) S().assume(TheoryLit(fix, false));
        for (TheoryLit l : cube) {
            S().tell_atom(l.atom());
            S().assume(l);
        }
        std::vector<std::vector<TheoryLit>> clauses;
        // Each literal becomes a clause of its own, so satisfiable() decides their conjunction.
        // The rounding literal is left out; rm_value and rm_free stand for it.
        for (TheoryLit l : cube) clauses.push_back({l});
        const bool expected = satisfiable(clauses);
        bool got;
        try {
            got = S().check(false);
        } catch (const TerminationTest::terminated& e) {
            // Giving up is an allowed outcome and is counted, but any other reason for termination
            // fails the test.
            EXPECT_STREQ(e.what(), "incomplete");
            ++incomplete;
            if (std::getenv("TARN_FPIC_VERBOSE")) {
                for (TheoryLit l : cube)
                    std::cout << (l.negated() ? " (not " : " ") << l.atom()->to_str();
                std::cout << " rm=" << rm_value << " expected " << expected << std::endl;
            }
            continue;
        }
        std::ostringstream what;
        for (TheoryLit l : cube) what << (l.negated() ? " (not " : " ") << l.atom()->to_str();
        what << " rm=" << (rm_free ? std::string("free") : std::to_string(rm_value))
             << " gen=" << cfg.theory.fp.acdcl_conflict_generalization;
        // With the mode free a sat answer may wait for the rounding lemmas: only unsat counts.
        if (rm_free && got) continue;
        ASSERT_EQ(got, expected) << what.str();
        if (got) {
            ++sat;
            // Overwrites what the brute-force search left in env, so that holds() judges the
            // solver's own values.
            for (Term_ const* v : vars) {
                QNumber bits;
                Term_ const* mv = S().get_model_value(v);
                if (!mv) {  // not in the cube
                    env[v] = value_of_pattern(0);
                    continue;
                }
                ASSERT_TRUE(mgr.is_number(mv->get_symbol(), &bits));
                env[v] = IEEEFloat::from_bits(bits, TINY);
            }
            for (TheoryLit l : cube) EXPECT_TRUE(holds(l)) << what.str();
            continue;
        }
        ++unsat;
        std::vector<TheoryLit> conflict;
        S().get_conflict(conflict);
        std::vector<std::vector<TheoryLit>> alone;
        for (TheoryLit l : conflict) {
            // The evaluator cannot handle an equality between rounding modes, and rm_value already
            // fixes the mode, so this literal is dropped. The remaining ones must be unsat by
            // themselves, which shows that the conflict left out nothing it needs.
            if (l.atom() != fix) alone.push_back({l});
        }
        EXPECT_FALSE(satisfiable(alone)) << "conflict not unsat:" << what.str();
        proof::Proof* p = S().get_conflict_proof();
        ASSERT_NE(p, nullptr) << what.str();
        // The first call hands the proof over to the caller, so a second finds none. The release
        // at the end of the round is the matching step.
        EXPECT_EQ(S().get_conflict_proof(), nullptr);
        auto* root = dynamic_cast<fp::FpIntervalProof*>(p);
        ASSERT_NE(root, nullptr);
        // The proof is checked with a domain and a manager of its own, not with the solver's.
        fp::FpIntervalDomain dom(&mgr);
        fp::FpIntervalProofManager pm(&mgr, &dom);
        // Keeps the checker's printed output off the console and shows it only when the check
        // fails. Capturing must be ended before the next round starts it again.
        testing::internal::CaptureStdout();
        const bool checked = pm.debug_check_unsat_proof(root, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(checked) << what.str() << "\n" << out;
        // Hypotheses among the conflict literals, lemmas valid under the fixed mode (under
        // every mode when it is free).
        std::vector<fp::FpIntervalProof const*> stack{root};
        // Subproofs can be shared, so each node is visited once; null children are skipped by the
        // same test.
        hsh::HashSet<fp::FpIntervalProof const*> seen;
        while (!stack.empty()) {
            fp::FpIntervalProof const* n = stack.back();
            stack.pop_back();
            if (!n || !seen.insert(n).second) continue;
            if (auto sr = dynamic_cast<fp::FpIntervalSymbolicRounding const*>(n)) {
                stack.push_back(sr->sub);
            } else if (auto r = dynamic_cast<fp::FpIntervalRes const*>(n)) {
                stack.push_back(r->first_premise);
                for (const auto& s : r->steps) stack.push_back(s.second);
            } else if (auto h = dynamic_cast<fp::FpIntervalHyp const*>(n)) {
                EXPECT_NE(std::find(conflict.begin(), conflict.end(), h->tlit), conflict.end());
            } else if (auto l = dynamic_cast<fp::FpIntervalLemma const*>(n)) {
                // A lemma is a disjunction of bounds, so it is valid exactly when the negations of
                // its bounds cannot hold together. Each negation becomes a unit clause for the
                // brute-force search.
                std::vector<TheoryLit> negated;
                for (const fp::FpBoundLit& b : l->literals) negated.push_back(~b.to_lit(&mgr));
                std::vector<std::vector<TheoryLit>> units;
                for (TheoryLit x : negated) units.push_back({x});
                if (satisfiable(units)) {
                    std::ostringstream ls;
                    for (const fp::FpBoundLit& b : l->literals) ls << " " << b.to_term_str();
                    // satisfiable() stopped at a counterexample, so env holds the values that
                    // break the lemma.
                    for (Term_ const* v : vars) ls << " " << v->to_str() << "=" << env[v].to_str();
                    ADD_FAILURE() << "invalid lemma" << ls.str() << " in" << what.str();
                }
            }
        }
        proof::release(p);
    }
    // Without both outcomes the comparison with brute force would have tested one side only.
    EXPECT_GT(sat, 0);
    EXPECT_GT(unsat, 0);
    RecordProperty("incomplete", incomplete);
    std::cout << "cubes: " << sat << " sat, " << unsat << " unsat, " << incomplete << " incomplete"
              << std::endl;
    // Integer division: with 200 cubes, 20 incomplete ones pass and 21 fail.
    if (incomplete > count / 10) ADD_FAILURE() << incomplete << " incomplete of " << count;
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
