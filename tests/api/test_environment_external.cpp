// A context that hands its Boolean search to an external SAT engine (a plain DPLL behind the
// engine interface): the same answers and model values as the built-in engine on EUF,
// arithmetic and combined scripts with backtrack points and assumptions; the refusals of
// `set_external_solver`; the engine starts from scratch with every rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/environment.h"
#include "sat/allsathook.h"
#include "sat/plaindpllengine.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using sattest::PlainDpllEngine;

// A script: declarations ("sort U", "fun name argument-sorts... result-sort", separated by
// ';') and steps, each one of
//   assert T | push | pop | check | assume T1; T2; ... | value T
// The transcript lists the answers of the checks ("sat", "unsat") and the values asked for.
struct Script {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    const char* decls;
    std::vector<const char*> steps;
    const char* expected;
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

// Pieces are trimmed of blanks at both ends and dropped when nothing is left, so doubled or
// trailing separators do no harm: "sort U; fun a U" split at ';' gives "sort U" and "fun a U".
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) {
        const std::size_t b = cur.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        out.push_back(cur.substr(b, cur.find_last_not_of(' ') + 1 - b));
    }
    return out;
}

// Names other than the three built-in ones are looked up as declared sorts, so a "sort" entry has
// to precede its first use in the declarations.
Type const* sort_named(Environment& env, const std::string& name) {
    TermManager* tm = env.get_term_manager();
    if (name == "Bool") return tm->get_bool_type();
    if (name == "Int") return tm->get_int_type();
    if (name == "Real") return tm->get_real_type();
    return env.get_simple_type(name);
}

void declare(Environment& env, const char* decls) {
    for (const std::string& d : split(decls, ';')) {
        const std::vector<std::string> w = split(d, ' ');
        if (w[0] == "sort") {
            env.declare_simple_type(w[1]);
            continue;
        }
        Type const* result = sort_named(env, w.back());
        std::vector<Type const*> args;
        // Words 0 and 1 are the keyword and the name, and the last is the result. "fun g U U" has
        // four words, so i takes only the value 2 and g gets one argument; "fun a U" has three,
        // the loop does not run, and a is declared with the bare sort as a constant.
        for (std::size_t i = 2; i + 1 < w.size(); ++i) args.push_back(sort_named(env, w[i]));
        Type const* t =
            args.empty() ? result : env.get_term_manager()->get_function_type(args, result);
        env.declare_function(w[1], t);
    }
}

// "unknown" occurs in no expected transcript, so a check that yields neither 1 nor 0 fails the
// comparison.
const char* answer(int r) { return r == 1 ? "sat" : r == 0 ? "unsat" : "unknown"; }

// Runs the script on a fresh context (with the engine when given); the transcript.
std::string run(const Script& s, PlainDpllEngine* engine) {
    Configuration cfg;
    cfg.model_generation = true;
    Environment env(&cfg, false);
    // Has to come before the first assert or push step, since the context refuses an engine once
    // its stack is not empty. The caller owns the engine, which outlives env and can be inspected
    // after the return.
    if (engine) env.set_external_solver(engine);
    declare(env, s.decls);
    std::string out;
    for (const char* step : s.steps) {
        const std::string line(step);
        const std::size_t sp = line.find(' ');
        const std::string op = line.substr(0, sp);
        const std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
        std::string said;
        if (op == "assert") {
            env.assert_formula(env.from_smt2(arg));
        } else if (op == "push") {
            env.push_backtrack_point();
        } else if (op == "pop") {
            env.pop_backtrack_point();
        } else if (op == "check") {
            said = answer(env.check());
        } else if (op == "assume") {
            std::vector<TheoryLit> lits;
            TermManager* tm = env.get_term_manager();
            for (const std::string& a : split(arg, ';')) {
                Term_ const* t = env.from_smt2(a);
                bool negated = false;
                // A TheoryLit is an atom plus a sign, so leading negations are peeled off and
                // counted modulo two: (not (p (f a))) becomes the atom (p (f a)) with negated
                // true, and a double negation would end up positive.
                while (tm->get_tag(t->get_symbol()) == SymbolTag::NOT) {
                    t = t->get_child(0);
                    negated = !negated;
                }
                lits.push_back(TheoryLit(t, negated));
            }
            const int r = env.check_with_assumptions(lits);
            said = answer(r);
            // Every failed assumption is one of those made, and an unsat answer names some.
            std::vector<TheoryLit> failed(env.unsat_assumptions_begin(),
                                          env.unsat_assumptions_end());
            // The assume steps in the table all follow a satisfiable stack, so an unsat answer
            // depends on the assumptions and the failed set can't be empty; after sat it has to be
            // empty.
            EXPECT_EQ(r == 0, !failed.empty()) << s.name << ": " << line;
            for (TheoryLit f : failed) {
                EXPECT_NE(std::find(lits.begin(), lits.end(), f), lits.end())
                    << s.name << ": " << line;
            }
        } else if (op == "value") {
            // In the table, value steps come right after a sat answer or another value step, while
            // the model of that answer is current.
            said = env.to_smt2_string(env.get_model_value(env.from_smt2(arg)));
        } else {
            // ADD_FAILURE rather than FAIL, because FAIL returns without a value and this function
            // returns a string.
            ADD_FAILURE() << "bad step " << line;
        }
        if (!said.empty()) out += (out.empty() ? "" : " ") + said;
    }
    return out;
}

// The values asked for are forced by the assertions, so two engines that pick different models
// still have to print the same text; a new script must keep to this. In lra_bounds, x + y <= 4
// with x >= 3 and y >= 1 leaves just x = 3 and y = 1, and z > x - 2 = 1 then picks z = 2, so z + x
// is 5. In lia_gaps, i is 2 or 3, and 2j = i + 1 needs i odd, so i = 3 and j = 2.
const Script scripts[] = {
    {"euf_chain",
     "sort U; fun a U; fun b U; fun c U; fun f U U; fun p U Bool",
     {"assert (= a (f a))", "push", "assert (not (= a (f (f a))))", "check", "pop", "check",
      "value (= a (f (f (f a))))", "assume (p a); (not (p (f a)))", "assume (p a)",
      "value (p (f (f a)))", "check"},
     "unsat sat true unsat sat true sat"},
    {"euf_choice",
     "sort U; fun a U; fun b U; fun c U; fun g U U",
     {"assert (or (= a b) (= a c))", "assert (not (= (g a) (g b)))", "check", "value (= a c)",
      "value (= a b)", "push", "assert (not (= (g a) (g c)))", "check", "pop", "push",
      "assert (= b c)", "check", "pop", "check", "value (= (g c) (g a))"},
     "sat true false unsat unsat sat true"},
    {"lra_bounds",
     "fun x Real; fun y Real; fun z Real; fun w Real",
     {"assert (<= (+ x y) 4)",
      "assert (>= x 3)",
      "assert (>= y 1)",
      "check",
      "value x",
      "value y",
      "push",
      "assert (> z (+ x y))",
      "assert (< z 4)",
      "check",
      "pop",
      "assert (or (= z 1) (= z 2))",
      "assert (> z (- x 2))",
      "check",
      "value z",
      "value (+ z x)",
      "assume (< z 2)",
      "assume (>= (* 2 z) 4)",
      "assert (< y w)",
      "assert (< w (+ y 1))",
      "check",
      "value (and (< 1 w) (< w 2))"},
     "sat 3 1 unsat sat 2 5 unsat sat sat true"},
    {"lia_gaps",
     "fun i Int; fun j Int; fun q Bool",
     {"assert (< 0 i)", "assert (< i 4)", "assert (not (= i 1))", "assert (= (* 2 j) (+ i 1))",
      "check", "value i", "value j", "push", "assert (=> q (> j 1))", "assert q", "check", "pop",
      "assume q; (< j 2)", "check", "value (< i j)"},
     "sat 3 2 sat unsat sat false"},
    {"euf_pigeons",
     "sort U; fun a U; fun b U; fun c U; fun d U; fun h1 U; fun h2 U; fun h3 U",
     {"assert (distinct a b c d)", "assert (or (= a h1) (= a h2) (= a h3))",
      "assert (or (= b h1) (= b h2) (= b h3))", "assert (or (= c h1) (= c h2) (= c h3))", "push",
      "assert (or (= d h1) (= d h2) (= d h3))", "check", "pop", "push", "assert (= a h1)", "check",
      "value (= b h1)", "value (= a h1)", "pop", "assume (= d h2); (= a h2)",
      "assume (= c h3); (= b h3)", "assume (= c h3)"},
     "unsat sat false true unsat unsat sat"},
    {"euf_lra_combined",
     "fun x Real; fun y Real; fun g Real Real; fun b Bool",
     {"assert (= (g x) (+ (g y) 1))", "assert (= x 0)", "push", "assert (= y 0)", "check", "pop",
      "check", "value (= x y)", "assume (<= y 0); (>= y 0)", "assert (or b (= y (* 2 x)))",
      "assume (not b)", "check", "value b"},
     "unsat sat false unsat unsat sat true"},
};

class ExternalEngineScripts : public ::testing::TestWithParam<Script> {};

TEST_P(ExternalEngineScripts, SameAnswersAndValuesAsTheBuiltInEngine) {
    const Script& s = GetParam();
    EXPECT_EQ(s.expected, run(s, nullptr));
    PlainDpllEngine engine;
    EXPECT_EQ(s.expected, run(s, &engine));
    // Guards against a run in which the built-in engine answered and the external one was merely
    // installed.
    EXPECT_GT(engine.solves, 0);
}

INSTANTIATE_TEST_SUITE_P(Env, ExternalEngineScripts, ::testing::ValuesIn(scripts),
                         [](const ::testing::TestParamInfo<Script>& i) {
                             return std::string(i.param.name);
                         });

// Only an empty assertion stack takes an engine; a refused engine, or one the hook refuses,
// leaves the context with the engine it had.
TEST(EnvExternalEngine, RefusalsLeaveTheContextAsItWas) {
    Configuration cfg;
    Environment env(&cfg, false);
    TermManager* tm = env.get_term_manager();
    Term_ const* p = tm->make_constant(env.declare_function("p", tm->get_bool_type()));
    PlainDpllEngine engine;
    // The first pass fills the stack with a formula, the second with a bare push: an open
    // backtrack point counts as non-empty even with no formula on it.
    for (bool pushed : {false, true}) {
        if (pushed) {
            env.push_backtrack_point();
        } else {
            env.assert_formula(p);
        }
        try {
            env.set_external_solver(&engine);
            FAIL() << "no error";
        } catch (const Environment::error& e) {
            EXPECT_EQ("can't set external solver, assertion stack is not empty", e.get_msg());
        }
        EXPECT_EQ(1, env.check());
        // The sat answer came from the built-in engine, so the refused one was not left half
        // installed.
        EXPECT_EQ(0, engine.solves);
        // Drops the open point as well as the formula, so the next pass, and the accepted call
        // after the loop, start from an empty stack.
        env.reset_assertions();
    }
    env.set_external_solver(&engine);
    env.assert_formula(p);
    EXPECT_EQ(1, env.check());
    EXPECT_EQ(1, engine.solves);
    // All-SAT would enumerate nothing through the external engine: refused, context intact.
    struct Count : AllSatModelFoundHook {
        bool operator()(const std::vector<TheoryLit>&) const override { return true; }
    } count;
    try {
        env.allsat(count, {p}, lbool());
        FAIL() << "no error";
    } catch (const Environment::error& e) {
        EXPECT_EQ("allsat is not supported with an external SAT engine", e.get_msg());
    }
    EXPECT_EQ(1, env.check());

    Configuration proofs;
    // The stack of penv is empty when the engine is offered, so proof generation alone is the
    // ground for this refusal.
    proofs.proof_generation = true;
    Environment penv(&proofs, false);
    TermManager* ptm = penv.get_term_manager();
    Term_ const* q = ptm->make_constant(penv.declare_function("q", ptm->get_bool_type()));
    PlainDpllEngine refused;
    try {
        penv.set_external_solver(&refused);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ("proof generation is not compatible with external SAT solvers", e.get_msg());
    }
    penv.assert_formula(ptm->make_not(q));
    EXPECT_EQ(1, penv.check());
    EXPECT_EQ(0, refused.solves);
}

// Each rebuild of the engine starts the external engine afresh: clauses of the assertions
// before a reset are gone, and a null engine brings the built-in one back.
TEST(EnvExternalEngine, EveryRebuildResetsTheEngine) {
    Configuration cfg;
    Environment env(&cfg, false);
    TermManager* tm = env.get_term_manager();
    Term_ const* p = tm->make_constant(env.declare_function("p", tm->get_bool_type()));
    PlainDpllEngine engine;
    env.set_external_solver(&engine);
    // How often installing the engine resets it is left open beyond at least once, so the later
    // count is relative to this value.
    const int resets = engine.resets;
    EXPECT_GE(resets, 1);
    env.assert_formula(tm->make_not(p));
    EXPECT_EQ(1, env.check());
    env.reset_assertions();
    EXPECT_EQ(resets + 1, engine.resets);
    env.assert_formula(p);
    // Had the clause for not p survived the reset, it would contradict p and the answer would be
    // 0.
    EXPECT_EQ(1, env.check());
    EXPECT_EQ(2, engine.solves);
    // Needed before the engine is changed, because p is still asserted and an engine is taken only
    // on an empty stack.
    env.reset_assertions();
    env.set_external_solver(nullptr);
    env.assert_formula(p);
    EXPECT_EQ(1, env.check());
    EXPECT_EQ(2, engine.solves);
    EXPECT_EQ(nullptr, engine.ev);
}

}  // namespace
}  // namespace tarn
