// The solving context end to end over Boolean and EUF formulas: answers, the lazy assertion
// stack, assumptions, recovery from interrupts and errors, the guard for theories without a
// solver, declarations and statistics.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "envfixture.h"
#include "sat/dpllsolver.h"

namespace tarn {
namespace {

using envtest::EnvFixture;
using envtest::FiringTest;

using Env = EnvFixture;

// Runs f and returns the message of an exception of type E, or "no error" when f returns. Other
// exceptions pass through and fail the test. E cannot be deduced from the argument, so callers
// name it.
template <class E>
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.get_msg();
    }
    return "no error";
}

// Each case is a conjunction of formulas with the answer of one check. Answers throughout are 1
// for satisfiable, 0 for unsatisfiable and -1 for unknown.
TEST_F(Env, AnswersBooleanAndEufFormulas) {
    struct Case {
        const char* name;
        std::function<std::vector<Term_ const*>()> formulas;
        int expected;
    };
    const std::vector<Case> cases = {
        {"a and not a",
         [&] {
             return std::vector<Term_ const*>{b[0], lnot(b[0])};
         },
         0},
        {"a or b", [&] { return std::vector<Term_ const*>{lor(b[0], b[1])}; }, 1},
        {"congruence",
         [&] {
             // From a = b congruence gives f(a) = f(b), which the second formula denies. No
             // Boolean reasoning alone would find this.
             return std::vector<Term_ const*>{v.eq(v.a, v.b), lnot(v.eq(v.f(v.a), v.f(v.b)))};
         },
         0},
        {"no formula", [&] { return std::vector<Term_ const*>{}; }, 1},
        {"true", [&] { return std::vector<Term_ const*>{tm.make_true()}; }, 1},
        {"false", [&] { return std::vector<Term_ const*>{tm.make_false()}; }, 0},
        // The fixture's manager does not simplify: constants inside formulas stay.
        {"constants inside",
         [&] {
             // (b0 or false) forces b0 and (true and not b0) forces its negation, so the answer is
             // 0 only if both constants are given their meaning in the conversion.
             return std::vector<Term_ const*>{lor(b[0], tm.make_false()),
                                              land(tm.make_true(), lnot(b[0]))};
         },
         0},
        {"constants inside, sat",
         [&] { return std::vector<Term_ const*>{tm.make_iff(b[0], tm.make_false())}; }, 1},
    };
    for (const Case& c : cases) {
        // Each make replaces the context before it, so no assertion carries over, while the term
        // manager and its terms are shared by all cases.
        Environment& e = make();
        for (Term_ const* f : c.formulas()) e.assert_formula(f);
        EXPECT_EQ(c.expected, e.check()) << c.name;
        // The status repeats the answer of the last check without a new search.
        EXPECT_EQ(c.expected, e.get_status()) << c.name;
    }
}

// Pairwise distinct constants of a sort with three values: three of them can take one value each,
// a fourth has none left. The solver must therefore know that the sort is finite.
TEST_F(Env, EnumSortHasAsManyDistinctValuesAsItHasValues) {
    for (int n : {3, 4}) {
        Environment& e = make();
        // The count goes into the names because both rounds declare their sort, values and
        // constants in the same term manager.
        const std::string sort = "E" + std::to_string(n);
        e.declare_enum_type(sort, {sort + "_u", sort + "_v", sort + "_w"});
        Type const* t = e.get_enum_type(sort);
        std::vector<Term_ const*> k;
        for (int i = 0; i < n; ++i) {
            k.push_back(tm.make_constant(e.declare_function(sort + "_k" + std::to_string(i), t)));
        }
        for (int i = 0; i < n; ++i) {
            // One disequality per pair with i < j, which makes 3 for three constants and 6 for
            // four.
            for (int j = i + 1; j < n; ++j) e.assert_formula(lnot(tm.make_equal(k[i], k[j])));
        }
        EXPECT_EQ(n == 3 ? 1 : 0, e.check()) << n;
    }
}

// The refused calls run one after another on the same context, so each must leave the declarations
// as they were. The checks after the loop confirm that S and the enum values are still known.
TEST_F(Env, DeclarationErrors) {
    Environment& e = make();
    e.declare_simple_type("S");
    e.declare_enum_type("Color", {"red", "green"});
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // Simple and enum sorts share one space of names with the built-in ones: S blocks an enum S,
    // Color blocks a simple Color, and Int is taken from the start. Repeating Color with the same
    // values is refused too.
    const std::vector<Case> cases = {
        {[&] { e.get_simple_type("T"); }, "Undeclared type: T"},
        {[&] { e.get_enum_type("T"); }, "Undeclared type: T"},
        {[&] { e.get_enum_type("S"); }, "Not an enum type: S"},
        {[&] { e.declare_simple_type("S"); }, "Already-declared type: S"},
        {[&] { e.declare_enum_type("S", {"x1"}); }, "Already-declared type: S"},
        {[&] { e.declare_simple_type("Color"); }, "Already-declared type: Color"},
        {[&] {
             e.declare_enum_type("Color", {"red", "green"});
         },
         "Already-declared type: Color"},
        {[&] { e.declare_simple_type("Int"); }, "Already-declared type: Int"},
        {[&] { e.pop_backtrack_point(); }, "no backtrack points to pop"},
        {[&] { e.set_external_core_extractor(nullptr); }, "unsat core generation not enabled"},
        {[&] { e.new_interpolation_group(); }, "Interpolation not enabled in this environment"},
        {[&] { e.add_preferred_for_branching(v.eq(v.a, v.b), l_True); },
         "only Boolean constants can be set as preferred for branching"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.message, error_of<Environment::error>(c.call));
    // Looking a sort up twice yields the same object, so types can be compared by pointer.
    EXPECT_EQ(e.get_simple_type("S"), e.get_simple_type("S"));
    // An unknown symbol is answered with null and no error, unlike an unknown type.
    EXPECT_EQ(nullptr, e.get_symbol("undeclared"));
    // The values of an enum sort are symbols in their own right and are found by name.
    EXPECT_NE(nullptr, e.get_symbol("red"));
}

TEST_F(Env, InterpolationGroupsNumberFromZero) {
    // Interpolation is switched on together with proof generation here; without the setting the
    // call is refused, as DeclarationErrors shows.
    cfg.interpolation = true;
    cfg.proof_generation = true;
    Environment& e = make();
    EXPECT_EQ(e.new_interpolation_group(), 0);
    EXPECT_EQ(e.new_interpolation_group(), 1);
    // Groups 0 and 1 exist, so 2 is the first number that is out of range.
    EXPECT_EQ("Invalid interpolation group",
              error_of<Environment::error>([&] { e.set_interpolation_group(2); }));
}

// Runs one scenario in three core modes. The core is a = b, (b2 or f(a) != f(b)) and not b2: the
// last removes b2, the second then denies what congruence derives from the first. The clause (b0
// or b1) plays no part and must stay out.
TEST_F(Env, UnsatCoresThroughTheContext) {
    for (int mode : {1, 2, 3}) {
        cfg.unsat_core_generation = mode;
        cfg.proof_generation = mode != 3;  // the core is read from the refutation
        Environment& e = make();
        Term_ const* ab = v.eq(v.a, v.b);
        Term_ const* fab = lnot(v.eq(v.f(v.a), v.f(v.b)));
        e.assert_formula(lor(b[0], b[1]));
        e.assert_formula(ab);
        e.push_backtrack_point();
        e.assert_formula(lor(b[2], fab));
        e.assert_formula(lnot(b[2]));
        EXPECT_EQ(0, e.check()) << mode;
        // Collects the core into a set, so that neither order nor repetition matters to the
        // comparisons.
        auto core_of = [&] {
            std::set<Term_ const*> core;
            for (auto it = e.unsat_core_begin(); it != e.unsat_core_end(); ++it) core.insert(*it);
            return core;
        };
        std::set<Term_ const*> core = core_of();
        EXPECT_EQ(3u, core.size()) << mode;
        EXPECT_EQ(0u, core.count(lor(b[0], b[1]))) << mode;
        // Takes two of the three core formulas away, so the next check must answer 1 again before
        // a different core is asked for.
        e.pop_backtrack_point();
        EXPECT_EQ(1, e.check()) << mode;
        // The constant refutes the assertions by itself; the core must be just this formula and
        // not keep something of the earlier one.
        e.assert_formula(tm.make_false());
        EXPECT_EQ(0, e.check()) << mode;
        core = core_of();
        EXPECT_EQ(1u, core.size()) << mode;
        EXPECT_EQ(1u, core.count(tm.make_false())) << mode;
    }
    // With core generation off, even asking for the begin iterator is an error.
    cfg.unsat_core_generation = 0;
    Environment& e = make();
    EXPECT_EQ("unsat core generation not enabled",
              error_of<Environment::error>([&] { e.unsat_core_begin(); }));
}

// An assertion is only recorded; it is converted to clauses at the next check. A level that is
// pushed, filled and popped between two checks therefore leaves no clauses.
TEST_F(Env, PoppedFormulasNeverReachTheEngine) {
    Environment& e = make();
    e.assert_formula(lor(b[0], b[1]));
    EXPECT_EQ(1, e.check());
    // The clause count after the first check is the mark to compare with, whatever number the
    // conversion arrived at.
    const std::string clauses = stat(":cnf-clauses");
    e.push_backtrack_point();
    e.assert_formula(land(lor(b[2], b[3]), lor(lnot(b[2]), b[4])));
    e.pop_backtrack_point();
    EXPECT_EQ(0u, e.num_backtrack_points());
    EXPECT_EQ(1, e.check());
    // The same count as before the push: neither conjunct of the popped formula was converted.
    EXPECT_EQ(clauses, stat(":cnf-clauses"));
    std::vector<Term_ const*> asserted;
    e.get_asserted_formulas(asserted);
    EXPECT_EQ(std::vector<Term_ const*>{lor(b[0], b[1])}, asserted);
}

// Once a level is known to be contradictory, checks at it and above it are answered from that
// knowledge. Popping the level has to forget it, in both ways of doing incrementality.
TEST_F(Env, FalseAtADepthAnswersWithoutSearchingUntilPopped) {
    for (bool shallow : {false, true}) {
        cfg.shallow_incrementality = shallow;
        Environment& e = make();
        e.assert_formula(b[0]);
        e.push_backtrack_point();
        e.assert_formula(lnot(b[0]));
        EXPECT_EQ(0, e.check());
        // Counts the searches so far. The check after it must give 0 without raising the count.
        const std::string checks = stat(":sat-checks");
        EXPECT_EQ(0, e.check());
        EXPECT_EQ(checks, stat(":sat-checks"));
        e.push_backtrack_point();
        // A new level on top of the contradictory one is counted like any other and inherits the
        // answer.
        EXPECT_EQ(1u + 1u, e.num_backtrack_points());
        EXPECT_EQ(0, e.check());
        e.pop_backtrack_point();
        EXPECT_EQ(0, e.check());
        // Removes the level with not b0; b0 alone is satisfiable again.
        e.pop_backtrack_point();
        EXPECT_EQ(1, e.check()) << shallow;
        // A formula reduced to false does the same.
        e.push_backtrack_point();
        e.assert_formula(tm.make_false());
        EXPECT_EQ(0, e.check());
        e.pop_backtrack_point();
        EXPECT_EQ(1, e.check()) << shallow;
    }
}

// With the engine off both kinds of check answer unknown, even for a formula that is plainly
// satisfiable, and no clause is made.
TEST_F(Env, SolverSwitchedOffReplaysNothing) {
    cfg.debug.solver_enabled = false;
    Environment& e = make();
    e.assert_formula(lor(b[0], b[1]));
    EXPECT_EQ(-1, e.check());
    EXPECT_EQ(-1, e.check_with_assumptions({TheoryLit(b[0], false)}));
    EXPECT_EQ("0", stat(":cnf-clauses"));
    EXPECT_EQ("0", stat(":sat-checks"));
}

TEST_F(Env, AssumptionsAreCheckedAndReported) {
    Environment& e = make();
    e.assert_formula(lor(b[0], b[1]));
    e.assert_formula(lor(lnot(b[0]), b[2]));
    EXPECT_EQ("assumptions can only be literals", error_of<Environment::error>([&] {
                  // The atom of an assumption must not be a negation itself; the sign belongs in
                  // the flag, as TheoryLit(b1, true). The refused check leaves the status unknown.
                  e.check_with_assumptions({TheoryLit(lnot(b[1]), false)});
              }));
    EXPECT_EQ(-1, e.get_status());
    EXPECT_EQ("0", stat(":cnf-clauses"));  // the refused check replayed nothing

    // Not b1 forces b0 through the first clause, b0 forces b2 through the second, and the
    // assumption of not b2 contradicts that. The assumption of b3 has no share in it.
    const std::vector<TheoryLit> assumed = {TheoryLit(b[1], true), TheoryLit(b[2], true),
                                            TheoryLit(b[3], false)};
    EXPECT_EQ(0, e.check_with_assumptions(assumed));
    std::vector<TheoryLit> failed(e.unsat_assumptions_begin(), e.unsat_assumptions_end());
    // Just the two literals used in the refutation are reported, each with the sign it was assumed
    // with.
    EXPECT_EQ(2u, failed.size());
    for (TheoryLit l : failed) {
        EXPECT_TRUE(l == assumed[0] || l == assumed[1]) << l.atom()->to_str();
    }
    // An unsatisfiable check under assumptions leaves plain checks alone.
    EXPECT_EQ(1, e.check());
    // With only b1 assumed false, b0 and b2 can be true. After a satisfiable check the range of
    // failed assumptions is empty, so the two of the earlier check are gone.
    EXPECT_EQ(1, e.check_with_assumptions({TheoryLit(b[1], true)}));
    EXPECT_EQ(e.unsat_assumptions_begin(), e.unsat_assumptions_end());
}

// An assumed atom over term ites means what it means asserted, in every engine set-up; the
// failed assumptions are the caller's literals only (never core labels or activation
// constants), and the assumption goes with its check while its definition stays.
TEST_F(Env, AssumedAtomsMeanWhatAssertedOnesMean) {
    Term_ const* ite_x = tm.make_term_ite(v.leq(v.x, v.num(0)), v.num(0), v.x);  // max(x, 0)
    Term_ const* five = v.eq(ite_x, v.num(5));
    // With b0 true the ite is a and both sides are f(a), so the equality must hold. With b0 false
    // it compares f(b) with f(a), which may differ as long as a and b do.
    Term_ const* f_ite = v.eq(v.f(tm.make_term_ite(b[0], v.a, v.b)), v.f(v.a));
    struct Setup {
        const char* name;
        int cores;
        bool shallow, toplevel;
    };
    const std::vector<Setup> setups = {
        {"plain", 0, false, true},       {"no top-level", 0, false, false},
        {"label cores", 3, false, true}, {"proof cores", 1, false, true},
        {"shallow", 0, true, true},      {"shallow label cores", 3, true, false}};
    // The six set-ups differ in the core mode, in shallow incrementality and in top-level
    // propagation. Each runs the same sequence on a new context and must give the same answers.
    for (const Setup& s : setups) {
        cfg.unsat_core_generation = s.cores;
        cfg.shallow_incrementality = s.shallow;
        cfg.preprocessor.toplevel_propagation = s.toplevel;
        Environment& e = make();
        // Fixes x at 5, so the ite over x is 5 as well and the assumption that it is not 5 has to
        // fail.
        e.assert_formula(v.eq(v.x, v.num(5)));
        e.assert_formula(lnot(v.eq(v.a, v.b)));
        // The level is opened before the first assumption, so that definitions made for the ites
        // belong to it and vanish with the later pop.
        e.push_backtrack_point();
        EXPECT_EQ(0, e.check_with_assumptions({TheoryLit(five, true)})) << s.name;
        std::vector<TheoryLit> failed(e.unsat_assumptions_begin(), e.unsat_assumptions_end());
        EXPECT_EQ(std::vector<TheoryLit>{TheoryLit(five, true)}, failed) << s.name;
        EXPECT_EQ(1, e.check()) << s.name;
        EXPECT_EQ(e.unsat_assumptions_begin(), e.unsat_assumptions_end()) << s.name;
        // The refutation needs the second and third literal: f_ite false while b0 is true. The
        // first and the last are consistent with it and must not be reported.
        const std::vector<TheoryLit> both = {TheoryLit(b[1], false), TheoryLit(f_ite, true),
                                             TheoryLit(b[0], false), TheoryLit(five, false)};
        EXPECT_EQ(0, e.check_with_assumptions(both)) << s.name;
        failed.assign(e.unsat_assumptions_begin(), e.unsat_assumptions_end());
        // Compares literals by their words, which carry atom and sign, and as a set, because the
        // order of the failed assumptions is not fixed.
        std::set<std::uintptr_t> got;
        for (TheoryLit l : failed) got.insert(l.word());
        EXPECT_EQ((std::set<std::uintptr_t>{both[1].word(), both[2].word()}), got) << s.name;
        // The same negated equality is satisfiable once b0 is assumed false: f(b) and f(a) may
        // differ because a and b do.
        EXPECT_EQ(1, e.check_with_assumptions({both[1], TheoryLit(b[0], true)})) << s.name;
        // The definitions made inside the level go with it and come back when needed.
        e.pop_backtrack_point();
        EXPECT_EQ(0, e.check_with_assumptions({TheoryLit(five, true)})) << s.name;
        EXPECT_EQ(0, e.check_with_assumptions(both)) << s.name;
        EXPECT_EQ(1, e.check()) << s.name;
    }
}

// p(a) occurs only negatively and a = b only positively in the assertions; assuming the
// opposite of both is refuted by EUF alone, which must see both assumptions even with the
// pure-literal filter on.
TEST_F(Env, PureLiteralFilterKeepsAssumptions) {
    // The assumptions p(a) and a = b give p(b), which the third assertion denies.
    for (bool filter : {false, true}) {
        cfg.theory.pure_literal_filtering = filter;
        Environment& e = make();
        e.assert_formula(lor(lnot(v.p(v.a)), b[0]));
        e.assert_formula(lor(v.eq(v.a, v.b), b[1]));
        e.assert_formula(lnot(v.p(v.b)));
        e.assert_formula(lor(v.eq(v.b, v.c), v.p(v.c)));
        // The two assumptions are tried in both orders, so the result cannot hang on which one the
        // theory solver receives first.
        EXPECT_EQ(0, e.check_with_assumptions(
                         {TheoryLit(v.p(v.a), false), TheoryLit(v.eq(v.a, v.b), false)}))
            << filter;
        EXPECT_EQ(0, e.check_with_assumptions(
                         {TheoryLit(v.eq(v.a, v.b), false), TheoryLit(v.p(v.a), false)}))
            << filter;
        // Without assumptions p(a) and a = b can both be false, with b0 and b1 true, so the filter
        // must not turn the answer round either.
        EXPECT_EQ(1, e.check()) << filter;
    }
}

// Top-level propagation eliminates the constants the assertions fix; assuming the opposite
// (directly or inside an atom) must still be refuted.
TEST_F(Env, AssumptionsOnEliminatedConstants) {
    struct Case {
        const char* name;
        std::vector<Term_ const*> asserted;
        TheoryLit assumed;
        int expected;
    };
    // Each case asserts something that lets propagation replace a constant, then assumes a literal
    // that mentions it. The expected value belongs to the check under that assumption; the plain
    // checks before and after answer 1.
    const std::vector<Case> cases = {
        {"fixed Boolean", {b[0], lor(b[0], b[1])}, TheoryLit(b[0], true), 0},
        {"fixed Boolean agreed", {b[0], lor(b[0], b[1])}, TheoryLit(b[0], false), 1},
        {"equated constants", {v.eq(v.a, v.b)}, TheoryLit(v.eq(v.b, v.a), true), 0},
        {"inside an atom", {v.eq(v.a, v.b)}, TheoryLit(v.eq(v.f(v.a), v.f(v.b)), true), 0},
        {"equivalent Booleans", {tm.make_iff(b[2], b[3])}, TheoryLit(b[3], true), 1},
    };
    for (bool toplevel : {true, false}) {
        cfg.preprocessor.toplevel_propagation = toplevel;
        for (const Case& c : cases) {
            Environment& e = make();
            for (Term_ const* f : c.asserted) e.assert_formula(f);
            EXPECT_EQ(1, e.check()) << c.name;
            EXPECT_EQ(c.expected, e.check_with_assumptions({c.assumed})) << c.name << toplevel;
            // Assuming b3 false alone is fine, since b2 can follow it. Adding b2 true breaks their
            // equivalence, which is seen only if the link between the two constants survived.
            if (c.assumed.atom() == b[3]) {
                EXPECT_EQ(0, e.check_with_assumptions({c.assumed, TheoryLit(b[2], false)}))
                    << c.name << toplevel;
            }
            // A preferred constant that was eliminated keeps its meaning.
            e.add_preferred_for_branching(b[0], l_False);
            EXPECT_EQ(1, e.check()) << c.name;
        }
    }
}

// Free-input elimination replaces terms over inputs seen once; an assumption or a later
// formula that mentions such an input again must get the constraint back.
TEST_F(Env, EliminatedInputsComeBack) {
    for (bool free_inputs : {false, true}) {
        cfg.preprocessor.free_input_propagation = free_inputs;
        // Switched off so that free-input elimination is the only step that can remove the inputs.
        cfg.preprocessor.toplevel_propagation = false;
        Environment& e = make();
        // The inputs a and b occur here once, so the atom can take either value and may be
        // replaced by something simpler. The later steps mention them again.
        e.assert_formula(lnot(v.eq(v.f(v.a), v.b)));
        EXPECT_EQ(1, e.check());
        // Assumes exactly what the assertion denies. If the elimination had dropped the link to a
        // and b, this would wrongly be satisfiable.
        EXPECT_EQ(0, e.check_with_assumptions({TheoryLit(v.eq(v.f(v.a), v.b), false)}))
            << free_inputs;
        e.push_backtrack_point();
        // Reaches the contradiction by a detour: a = c turns f(c) = b into f(a) = b, so both
        // inputs return through new formulas and not through the original atom.
        e.assert_formula(v.eq(v.a, v.c));
        e.assert_formula(v.eq(v.f(v.c), v.b));
        EXPECT_EQ(0, e.check()) << free_inputs;
        // The pop removes the new formulas, and the original one alone is satisfiable, however its
        // constraint was brought back in between.
        e.pop_backtrack_point();
        EXPECT_EQ(1, e.check()) << free_inputs;
        // The constant b0 occurs in no assertion; preferring it must neither fail nor change the
        // answer.
        e.add_preferred_for_branching(b[0], l_True);
        EXPECT_EQ(1, e.check()) << free_inputs;
    }
}

// Sequences where free-input elimination once answered a wrong sat: an input asserted alone, a
// constraint given back under a backtrack point that is popped later, and a given-back
// constraint that top-level propagation took for the definition of its proxy.
TEST_F(Env, FreeInputEliminationKeepsTheAnswers) {
    struct Case {
        const char* name;
        std::function<int(Environment&)> run;
    };
    const std::vector<Case> cases = {
        {"input alone",
         [&](Environment& e) {
             // As long as b2 is asserted alone it looks like a free input. Its negation arrives
             // after the first check and must still contradict it.
             e.assert_formula(b[2]);
             EXPECT_EQ(1, e.check());
             e.assert_formula(lnot(b[2]));
             return e.check();
         }},
        {"given back, then popped",
         [&](Environment& e) {
             e.assert_formula(b[3]);
             e.push_backtrack_point();
             // The constraint is given back at the inner level for the assumption about b0, then
             // both levels go. The last formula needs b2, b2 equal to not b0, and b0 at once,
             // which is impossible; a record that claimed the constraint was still in place would
             // lose that.
             e.assert_formula(lor(b[2], tm.make_iff(b[2], lnot(b[0]))));
             e.push_backtrack_point();
             e.assert_formula(lor(b[2], b[1]));
             EXPECT_EQ(1, e.check_with_assumptions({TheoryLit(b[0], true)}));
             e.pop_backtrack_point();
             e.pop_backtrack_point();
             e.assert_formula(land(land(b[2], tm.make_iff(b[2], lnot(b[0]))), b[0]));
             return e.check();
         }},
        {"given back under propagation",
         [&](Environment& e) {
             e.push_backtrack_point();
             e.assert_formula(b[1]);
             e.push_backtrack_point();
             // The equivalence ties (b3 and b0) to b1, which is true. Assuming b0 false makes the
             // conjunction false, so the check must answer 0.
             e.assert_formula(tm.make_iff(land(b[3], b[0]), b[1]));
             e.push_backtrack_point();
             return e.check_with_assumptions({TheoryLit(b[0], true)});
         }},
    };
    cfg.preprocessor.free_input_propagation = true;
    // The two low bits of the number switch shallow incrementality and top-level propagation, so 0
    // to 3 cover the four combinations.
    for (int setting = 0; setting < 4; ++setting) {
        cfg.shallow_incrementality = setting & 1;
        cfg.preprocessor.toplevel_propagation = setting & 2;
        // Each run gets a new context, and the last answer of each sequence is 0.
        for (const Case& c : cases) EXPECT_EQ(0, c.run(make())) << c.name << " " << setting;
    }
}

TEST_F(Env, InterruptedCheckIsRepairedByTheNext) {
    for (bool shallow : {false, true}) {
        // The poll at which the test fires moves the interruption to different points of the
        // check.
        for (unsigned k : {1u, 2u, 5u}) {
            cfg.shallow_incrementality = shallow;
            Environment& e = make();
            // The three formulas narrow the choice: f(a) != f(b) excludes a = b, which leaves a =
            // c and the answer 1. Adding f(a) != f(c) excludes that too and gives 0.
            e.assert_formula(lor(v.eq(v.a, v.b), v.eq(v.a, v.c)));
            e.push_backtrack_point();
            e.assert_formula(lnot(v.eq(v.f(v.a), v.f(v.b))));
            EXPECT_EQ(1, e.check());
            e.push_backtrack_point();
            e.assert_formula(lnot(v.eq(v.f(v.a), v.f(v.c))));
            FiringTest fire(k);
            e.set_termination_test(&fire);
            // A check may end before the k-th poll, so an interruption is possible but not
            // required; the answers afterwards must be right in both cases.
            bool stopped = false;
            try {
                e.check();
            } catch (const TerminationTest::terminated&) {
                stopped = true;
            }
            // Taken away before the next check, and before fire goes out of scope, since the
            // context only holds a pointer to it.
            e.set_termination_test(nullptr);
            if (stopped) {
                EXPECT_EQ(-1, e.get_status());
            }
            // The repair happens inside this check: it finds both levels still on the stack and
            // decides them anew.
            EXPECT_EQ(0, e.check()) << shallow << k;
            EXPECT_EQ(2u, e.num_backtrack_points());
            e.pop_backtrack_point();
            EXPECT_EQ(1, e.check()) << shallow << k;
            e.pop_backtrack_point();
            EXPECT_EQ(1, e.check());
            // The rebuild made the activation constants again from number 1.
            if (shallow) {
                // At most two levels were open, so the labels 1 and 2 suffice. A label 3 would
                // mean that the numbering had gone on after the interruption.
                EXPECT_EQ(nullptr, e.get_symbol(".btlabel3"));
            }
        }
    }
}

TEST_F(Env, ReplayErrorKeepsEveryAssertion) {
    for (bool proofs : {false, true}) {
        cfg.proof_generation = proofs;
        Environment& e = make();
        e.assert_formula(b[0]);
        e.push_backtrack_point();
        // The assertion itself is accepted, because formulas are converted only by a check; the
        // error shows there.
        e.assert_formula(quantified());
        // The second round must raise the same error. A replay that counted the formula as done
        // after the first failure would answer without it.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ("The CNF conversion does not support quantifiers",
                      error_of<Exception>([&] { e.check(); }));
            EXPECT_EQ(-1, e.get_status());
        }
        // Opens and closes a level while the failed replay is pending, which must not disturb the
        // levels below.
        e.push_backtrack_point();
        e.pop_backtrack_point();
        // Removes the level with the quantifier, and with it the cause of the error.
        e.pop_backtrack_point();
        EXPECT_EQ(1, e.check()) << proofs;
        // The first assertion is still in force: assuming b0 false is refuted.
        EXPECT_EQ(0, e.check_with_assumptions({TheoryLit(b[0], true)})) << proofs;
    }
}

// An allocation failure anywhere in a check (here raised by the poll, in replay or search)
// ends it as the memory limit does, and the context answers right afterwards.
TEST_F(Env, AllocationFailureEndsTheCheckAsMemout) {
    struct OutOfMemory : TerminationTest {
        explicit OutOfMemory(unsigned k) : k(k) {}
        void operator()() const override {
            // The counter equals k once, so the failure is raised one time and later polls pass.
            if (++polls == k) throw std::bad_alloc();
        }
        mutable unsigned polls = 0;
        unsigned k;
    };
    for (unsigned k : {1u, 3u}) {
        Environment& e = make();
        e.assert_formula(lor(v.eq(v.a, v.b), v.eq(v.a, v.c)));
        e.assert_formula(lnot(v.eq(v.f(v.a), v.f(v.b))));
        e.push_backtrack_point();
        e.assert_formula(lnot(v.eq(v.f(v.a), v.f(v.c))));
        OutOfMemory oom(k);
        e.set_termination_test(&oom);
        std::string why = "answered";
        try {
            e.check();
        } catch (const TerminationTest::terminated& t) {
            // The caller sees the bad_alloc as a terminated exception with the message of the
            // memory limit, so one handler serves both.
            why = t.get_msg();
        }
        e.set_termination_test(nullptr);
        EXPECT_EQ("memory limit exceeded", why) << k;
        EXPECT_EQ(-1, e.get_status());
        // The context is usable at once: the contradiction over both levels is found, and after
        // the pop a = c satisfies the rest.
        EXPECT_EQ(0, e.check()) << k;
        e.pop_backtrack_point();
        EXPECT_EQ(1, e.check()) << k;
    }
}

// An assertion that a limit stopped before it was recorded: every check at its level stops
// with its reason, also under assumptions, until a pop takes the level away; levels below
// answer again, and reset_assertions forgets it.
TEST_F(Env, StoppedAssertionStopsTheChecksOfItsLevel) {
    Environment& e = make();
    e.assert_formula(b[0]);
    e.push_backtrack_point();
    e.assert_formula(b[1]);
    e.push_backtrack_point();
    // The note is tied to the level that is current when it is made, here the second; the next one
    // goes to the third.
    e.note_stopped_assertion("timeout");
    e.push_backtrack_point();
    e.note_stopped_assertion("memory limit exceeded");
    // Returns the message of a stopped check, or "answered". Both returns must have the type
    // std::string, because the return type of the lambda is deduced from them.
    auto stop = [&](auto&& check) {
        try {
            check();
        } catch (const TerminationTest::terminated& t) {
            return t.get_msg();
        }
        return std::string("answered");
    };
    // Two levels carry a note, and the reason of the innermost one is reported.
    EXPECT_EQ("memory limit exceeded", stop([&] { e.check(); }));
    EXPECT_EQ(-1, e.get_status());
    e.pop_backtrack_point();
    // With the third level gone, the note of the second one decides, even though the assumption
    // alone would refute the assertions.
    EXPECT_EQ("timeout", stop([&] { e.check_with_assumptions({TheoryLit(b[1], true)}); }));
    e.pop_backtrack_point();
    // Only the first level is left, which has no note. Its assertion b1 contradicts the
    // assumption, so a real answer comes back.
    EXPECT_EQ(0, e.check_with_assumptions({TheoryLit(b[1], true)}));
    EXPECT_EQ(1, e.check());
    // A note made after a successful check stops the next one as well; an earlier answer must not
    // be reused.
    e.note_stopped_assertion("timeout");
    EXPECT_EQ("timeout", stop([&] { e.check(); }));
    e.reset_assertions();
    EXPECT_EQ(1, e.check());
}

TEST_F(Env, ErrorDuringPopOfReplayedLevelsDoesNotLoseTheOthers) {
    Environment& e = make();
    e.assert_formula(b[0]);
    e.push_backtrack_point();
    e.assert_formula(b[1]);
    // Brings the first two levels into the engine, so that the interruption below hits a context
    // with replayed levels to restore.
    EXPECT_EQ(1, e.check());
    // Fires at the first poll, so the check is interrupted as early as polling allows.
    FiringTest fire(1);
    e.set_termination_test(&fire);
    e.push_backtrack_point();
    e.assert_formula(lnot(b[1]));
    EXPECT_THROW(e.check(), TerminationTest::terminated);
    e.set_termination_test(nullptr);
    // While the rebuild is pending, pops only edit the stack.
    e.pop_backtrack_point();
    // The level with not b1 is popped, yet b1 of the level below must still be in force: assuming
    // its negation gives 0.
    EXPECT_EQ(0, e.check_with_assumptions({TheoryLit(b[1], true)}));
    e.pop_backtrack_point();
    // Now b1 is gone too and its negation can be assumed, while b0 of the base level still refuses
    // its own.
    EXPECT_EQ(1, e.check_with_assumptions({TheoryLit(b[1], true)}));
    EXPECT_EQ(0, e.check_with_assumptions({TheoryLit(b[0], true)}));
}

TEST_F(Env, TheoriesWithoutSolverAnswerUnknown) {
    // Transcendental functions wait for the non-linear solver when it does not decide them.
    cfg.theory.na.nta_enabled = false;
    Term_ const* x = v.x;
    // An upper bound on exp(x), like the next formula. Without a solver for the operator the
    // context cannot tell that this one has no solution.
    Term_ const* le0 = tm.make_leq(tm.make_exp(x), v.num(0));
    Term_ const* ge1 = tm.make_leq(tm.make_exp(x), v.num(1));
    Environment& e = make();
    e.assert_formula(le0);
    e.assert_formula(ge1);
    // The search finds no conflict, but that proves nothing about exp, so the answer is unknown
    // and the log names the cause.
    EXPECT_EQ(-1, e.check());
    EXPECT_NE(std::string::npos, log.str().find("WARNING: no solver for ")) << log.str();

    Environment& f = make();
    f.assert_formula(le0);
    f.push_backtrack_point();
    // The contradiction is purely Boolean. An unsatisfiable part refutes the whole whatever exp
    // means, so 0 is a sound answer here, and unknown returns with the pop.
    f.assert_formula(land(b[0], lnot(b[0])));
    EXPECT_EQ(0, f.check());
    f.pop_backtrack_point();
    EXPECT_EQ(-1, f.check());

    // Only the depth that converted the operator is in doubt; an assumption counts too.
    Environment& g = make();
    g.assert_formula(b[0]);
    g.push_backtrack_point();
    // Setting b1 true would satisfy the clause without exp, and the answer is still unknown: the
    // doubt comes from converting the operator, not from the values chosen.
    g.assert_formula(lor(le0, b[1]));
    EXPECT_EQ(-1, g.check());
    g.pop_backtrack_point();
    EXPECT_EQ(1, g.check());
    // The assumption brings the operator in for this check only; the plain check after it answers
    // 1 again.
    EXPECT_EQ(-1, g.check_with_assumptions({TheoryLit(ge1, false)}));
    EXPECT_EQ(1, g.check());

    // A theory the user switched off is no missing solver: the theory manager refuses the
    // check that would answer sat over its operators.
    cfg.theory.la.enabled = false;
    Environment& h = make();
    h.assert_formula(tm.make_int_modular_congruence(QNumber(2), x, v.num(0)));
    // The refusal is an exception and not -1, in contrast to the operators above that have no
    // solver.
    EXPECT_THROW(h.check(), TheorySolver::error);
}

// Compares the start of the printed list exactly, with its order and spelling, before a check has
// run. Entries of the theory solvers follow and are only sampled.
TEST_F(Env, StatisticsStartFromZeroWithEveryEngine) {
    Environment& e = make();
    std::ostringstream out;
    e.print_stats(out, " ");
    const std::string text = out.str();
    const char* keys[] = {"cnf-variables",
                          "cnf-literals",
                          "cnf-clauses",
                          "sat-checks",
                          "sat-restarts",
                          "sat-decisions",
                          "sat-random-decisions",
                          "sat-propagations",
                          "sat-theory-propagations",
                          "sat-watched-clauses-visited",
                          "sat-binary-watched-clauses-visited",
                          "sat-conflicts",
                          "sat-theory-conflicts"};
    std::string expected;
    // The second argument of print_stats goes before each line, and each key is printed with a
    // colon.
    for (const char* k : keys) expected += std::string(" :") + k + " 0\n";
    expected += " :theory-necessary-interface-equalities 0\n";
    EXPECT_EQ(expected, text.substr(0, expected.size()));
    EXPECT_NE(std::string::npos, text.find("\n :euf-total-calls 0\n")) << text;

    e.assert_formula(lor(b[0], b[1]));
    EXPECT_EQ(1, e.check());
    EXPECT_EQ("1", stat(":sat-checks"));
    EXPECT_NE("0", stat(":cnf-clauses"));
    // The reset brings the counters back to zero along with the assertion stack, and the context
    // can be checked again.
    e.reset_assertions();
    EXPECT_EQ("0", stat(":sat-checks"));
    EXPECT_EQ("0", stat(":cnf-clauses"));
    EXPECT_EQ(0u, e.num_backtrack_points());
    EXPECT_EQ(1, e.check());
}

// Builds the list from a hand-made record, so the naming of theory entries is tested without a
// solver.
TEST_F(Env, StatisticsKeysOfTheoryEntries) {
    Environment::stats s;
    s.theory.push_back({"", {{"Extra Interface equalities", "3"}}});
    s.theory.push_back({"MySolver", {{"Total Calls", "7"}}});
    s.theory.push_back({"empty", {}});
    const Environment::StatsList list = Environment::get_stats(s);
    // The 13 counters of conversion and search come first, then one line for each of the first two
    // entries; the entry without statistics adds none.
    ASSERT_EQ(15u, list.size());
    EXPECT_EQ(":theory-extra-interface-equalities", list[13].first);
    EXPECT_EQ("3", list[13].second);
    // The solver's name keeps its spelling, while the statistic is put in lower case with hyphens
    // for blanks: "Total Calls" becomes total-calls.
    EXPECT_EQ(":MySolver-total-calls", list[14].first);
}

TEST_F(Env, OwnedTermManagerFollowsTheSettings) {
    for (bool allow : {false, true}) {
        cfg.allow_bool_function_args = allow;
        // Set opposite to allow, so that the two settings differ in each round and a mix-up
        // between them would show.
        cfg.debug.term_simplifications = !allow;
        // Ite simplification needs the manager's simplification.
        cfg.preprocessor.simplification = allow ? 0 : 55;
        // This constructor gets no manager, so the context makes its own from the settings, and
        // the terms below have to be made in that one and not in tm.
        Environment e(&cfg, false);
        TermManager* m = e.get_term_manager();
        EXPECT_EQ(!allow, m->get_forbid_bool_args());
        EXPECT_EQ(!allow, m->get_term_simplification());
        e.declare_simple_type("S");
        Term_ const* s = m->make_constant(e.declare_function("s", e.get_simple_type("S")));
        Term_ const* t = m->make_constant(e.declare_function("t", e.get_simple_type("S")));
        e.assert_formula(m->make_equal(s, t));
        e.push_backtrack_point();
        // The equality is written with its sides exchanged, so the contradiction is found only if
        // t = s and s = t mean the same, with and without simplification.
        e.assert_formula(m->make_not(m->make_equal(t, s)));
        EXPECT_EQ(0, e.check());
        e.pop_backtrack_point();
        EXPECT_EQ(1, e.check());
    }
    // A borrowed manager keeps its own rule.
    cfg.allow_bool_function_args = true;
    make();
    // The configuration allows Boolean arguments, but the manager belongs to the fixture and the
    // context leaves its rule alone.
    EXPECT_TRUE(tm.get_forbid_bool_args());
}

TEST_F(Env, TypeCheckingIsRestoredAfterEveryCheck) {
    Environment& e = make();
    // The test makes sense only if type checking is on before the first check, hence the assertion
    // that ends the test otherwise.
    ASSERT_TRUE(tm.get_type_checking());
    e.assert_formula(b[0]);
    e.check();
    EXPECT_TRUE(tm.get_type_checking());
    e.assert_formula(quantified());
    // The check ends with an exception here, and the manager's setting must be restored on this
    // way out as well as after a normal answer.
    EXPECT_THROW(e.check(), Exception);
    EXPECT_TRUE(tm.get_type_checking());
}

}  // namespace
}  // namespace tarn
