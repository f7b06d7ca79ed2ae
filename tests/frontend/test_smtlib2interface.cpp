// The SMT-LIB v2 interpreter run in-process on scripts: every response format, the error
// conventions (first error wins, one line, line numbers, nothing lost after an error), the
// assertion stack with its names, options and information, checks, cores and assumptions.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "frontend/errorresponse.h"
#include "frontend/smtlib2interface.h"
#include "frontend/smt2run.h"
#include "frontend/spawn.h"

namespace {

using tarn::SmtLib2Interface;

// Hands the script and the extra command-line options to the shared runner and returns all the
// responses as one string. The tests compare that text exactly, so a changed space, line feed or
// response order in the interpreter shows up as a failure here.
std::string run(const std::string& script, const std::vector<std::string>& options = {}) {
    return tarn::test::run_smt2_script(script, options);
}

// One row of a test table. The three pointers are borrowed, so the strings behind them must live
// until run_cases has returned. The name appears in the failure message and plays no part in the
// comparison.
struct Case {
    const char* name;
    const char* script;
    const char* expected;
};

// Gives each case its own call of run with no extra options. The check is EXPECT_EQ rather than
// ASSERT_EQ, so a failing row does not hide the results of the rows after it.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, run(c.script)) << c.name << "\n" << c.script;
    }
}

const char* const uf_decls =
    "(declare-sort U 0)(declare-fun a () U)(declare-fun b () U)(declare-fun f (U) U)"
    "(declare-fun p () Bool)(declare-fun q () Bool)\n";

// Without :print-success a successful command prints nothing, which is why "silent success"
// expects the empty string for two commands. With it, the set-option that turns it on already
// answers success, so three commands give three lines.
TEST(SmtLib2Interface, ResponseFormats) {
    run_cases({
        {"silent success", "(declare-fun x () Bool)(assert x)", ""},
        {"print-success", "(set-option :print-success true)(declare-fun x () Bool)(exit)",
         "success\nsuccess\nsuccess\n"},
        {"info list", "(get-info :name)(get-info :error-behaviour)",
         "( :name \"Tarnsol\" )\n( :error-behaviour continued-execution )\n"},
        {"set-info wins", "(set-info :name x)(get-info :name)", "( :name x )\n"},
        {"status info", "(set-info :status sat)(get-info :status)", "( :status sat )\n"},
        {"unknown info", "(get-info :foo)(get-info :assertion-stack-levels)",
         "unsupported\nunsupported\n"},
        {"stack levels", "(push 1)(push 1)(get-info :assertion-stack-levels)(pop 1)"
                         "(get-info :assertion-stack-levels)",
         "( :assertion-stack-levels 2 )\n( :assertion-stack-levels 1 )\n"},
        {"check results", "(declare-fun x () Bool)(check-sat)(assert (not x))(assert x)(check-sat)",
         "sat\nunsat\n"},
        {"echo", "(echo \"a\"\"b\")(echo \"x\" \"y\")",
         "\"a\"\"b\"\n(error \"invalid numer of arguments for `echo' command\")\n"},
        {"unknown commands", "(foo)(gc 1)(bar 1 2)",
         "(error \"unknown command: foo\")\n(error \"unknown command: gc\")\n"
         "(error \"unknown command: bar\")\n"},
        {"refused queries", "(get-assertions)(get-proof)(get-interpolant (g))",
         "unsupported\nunsupported\nunsupported\n"},
        {"optimization", "(declare-fun x () Int)(minimize x)(get-objectives)",
         "(error \"optimization not supported\")\n(error \"optimization not supported\")\n"},
        {"exit stops reading", "(exit)(foo)", ""},
        {"end without exit", "(echo \"x\")", "\"x\"\n"},
        // One response per command under :print-success: text commands answer their text
        // alone, input that is no command an error.
        {"echo is its own response",
         "(set-option :print-success true)(echo \"x\")(echo)(declare-fun x () Bool)",
         "success\n\"x\"\n(error \"invalid numer of arguments for `echo' command\")\nsuccess\n"},
        {"no command", "(set-option :print-success true)) 42 \"s\" check-sat\n|q| :k (echo \"x\")",
         "success\n"
         "(error \"syntax error, a command must begin with '(' (line: 1)\")\n"
         "(error \"syntax error, a command must begin with '(' (line: 1)\")\n"
         "(error \"syntax error, a command must begin with '(' (line: 1)\")\n"
         "(error \"syntax error, a command must begin with '(' (line: 1)\")\n"
         "(error \"syntax error, a command must begin with '(' (line: 2)\")\n"
         "(error \"syntax error, a command must begin with '(' (line: 2)\")\n\"x\"\n"},
        {"standard error-behavior key", "(get-info :error-behavior)",
         "( :error-behavior continued-execution )\n"},
    });
}

// print-stats answers its block and nothing after it.
TEST(SmtLib2Interface, PrintStatsIsOneResponse) {
    // The echo after print-stats serves as an end marker: it shows where the statistics block
    // stops without the test having to know which figures the block lists.
    const std::string out = run("(set-option :print-success true)(print-stats)(echo \"end\")");
    EXPECT_EQ(0u, out.find("success\n;; statistics\n(\n")) << out;
    // The block's closing parenthesis must be followed directly by the echoed text, so a success
    // line between the two would make this search fail.
    const std::size_t end = out.find(")\n\"end\"\n");
    EXPECT_NE(std::string::npos, end) << out;
    // The marker is 8 characters long: the parenthesis, a line feed, the five characters of "end"
    // with its quotes, and a line feed. If the output ends right after it, the size is end + 8.
    EXPECT_EQ(out.size(), end + 8) << out;
    // The first "success\n" fills positions 0 to 7, so starting at 8 skips the answer to
    // set-option and finds any later one.
    EXPECT_EQ(std::string::npos, out.find("success", 8)) << out;
}

// A configuration section with a bad entry is reported on the diagnostic channel: the command
// that applied it answers once, on the regular channel.
TEST(SmtLib2Interface, ConfigurationWarningIsNoResponse) {
    // The section is named after the logic, so its unknown key comes into play when the script
    // below sets QF_UF.
    const std::string cfg =
        tarn_test::write_temp_file("smt2_warn.cfg", "[QF_UF]\nno_such_key = 1\n");
    // Three commands, three lines: success for set-option, success for set-logic and sat for the
    // check. A warning written to the regular channel would add a fourth line and break the
    // equality.
    EXPECT_EQ("success\nsuccess\nsat\n",
              run("(set-option :print-success true)(set-logic QF_UF)(check-sat)",
                  {"-config=" + cfg}));
}

// Covers when an option may still be set and which values it takes. In "too late" a single
// declaration is enough to close the door on three options. In "timeout forms" four settings give
// two lines, so two of them are accepted silently.
TEST(SmtLib2Interface, OptionsAndLogic) {
    // In "status mismatch" the error takes the place of the answer, so no sat line comes before
    // it. In "output channel" the path that cannot be opened leaves the current channel in use,
    // and the echo still arrives there.
    run_cases({
        {"too late", "(declare-fun x () Int)(set-option :produce-models true)"
                     "(set-option :global-decls true)(set-option :config dpll.restarts=1)",
         "(error \"too late for setting :produce-models\")\n"
         "(error \"too late for setting :global-declarations\")\n"
         "(error \"too late for setting :config\")\n"},
        {"timeout forms", "(set-option :timeout 10)(set-option :timeout 2.5)"
                          "(set-option :timeout none)(set-option :timeout \"x\")",
         "unsupported\n(error \"invalid value for :timeout option\")\n"},
        {"unknown options", "(set-option :foo 1)(set-option :foo bar)(set-option :foo 1.5)",
         "unsupported\nunsupported\nunsupported\n"},
        {"config value", "(set-option :config a=b=c)(set-option :config x)",
         "(error \"bad value for :config option: a=b=c\")\n"
         "(error \"bad value for :config option: x\")\n"},
        {"config keys only", "(set-option :config timeout=5)",
         "(error \"unknown option: timeout, value: 5\")\n"},
        {"status value", "(set-info :status maybe)",
         "(error \"bad value `maybe' for :status info\")\n"},
        {"status mismatch", "(set-info :status unsat)(check-sat)",
         "(error \"expected status was unsat, got sat instead\")\n"},
        {"set-logic twice", "(set-logic QF_UF)(set-logic QF_UF)",
         "(error \"set-logic is invalid at this point\")\n"},
        {"reset allows set-logic", "(set-logic QF_UF)(declare-fun x () Bool)(reset)"
                                   "(set-logic QF_LRA)(echo \"ok\")",
         "\"ok\"\n"},
        {"reset forgets declarations", "(declare-fun x () Bool)(reset)(assert x)",
         "(error \"unknown symbol: x (line: 1)\")\n"},
        {"output channel", "(set-option :regular-output-channel \"/nonexistent/dir/f\")(echo \"x\")",
         "(error \"Impossible to open `/nonexistent/dir/f' as :regular-output-channel\")\n"
         "\"x\"\n"},
    });
}

// After an error the interpreter skips to the end of the failed command and carries on with the
// next one. State from before the error is kept, and the failed command adds nothing to it, so
// later checks answer as if it had not been there.
TEST(SmtLib2Interface, ErrorsLoseNothing) {
    run_cases({
        {"syntax error mid file",
         "(declare-fun x () Bool)\n(assert x)\n(check-sat)(assert x x) (check-sat)\n(assert (not x))"
         "\n(check-sat)",
         "sat\n(error \"syntax error, unexpected SYMBOL, expecting ')' (line: 3)\")\nsat\nunsat\n"},
        {"rest of a failed command skipped",
         "(declare-fun x () Bool)\n(assert (and y (check-sat)) x)\n(check-sat)",
         "(error \"unknown symbol: y (line: 2)\")\nsat\n"},
        {"first error wins", "(assert (and y z))", "(error \"unknown symbol: y (line: 1)\")\n"},
        {"scanner error", "(declare-fun x () Bool)(assert (and x \x01 x))(check-sat)",
         "(error \"unrecognized text: \\x01 (line: 1)\")\nsat\n"},
        {"quote and line feed in a message", "(assert |a\"\nb|)",
         "(error \"unknown symbol: a\"\" b (line: 2)\")\n"},
        {"cut off by the end", "(declare-fun x () Bool)(assert (and x",
         "(error \"syntax error, unexpected end of file (line: 1)\")\n"},
        {"stray token", "foo (echo \"x\")",
         "(error \"syntax error, a command must begin with '(' (line: 1)\")\n\"x\"\n"},
        {"let scope closed after an error",
         "(declare-fun x () Bool)(assert (let ((y x)) (and y z)))(assert y)",
         "(error \"unknown symbol: z (line: 1)\")\n(error \"unknown symbol: y (line: 1)\")\n"},
        {"user internal command", "(.internal-parse-terms (true))",
         "(error \"unsupported command: .internal-parse-terms (line: 1)\")\n"},
    });
}

// Covers which names can be declared and how sorts are checked against their number of parameters.
// A refused declaration gives one error and the script goes on, so one case can hold several
// faulty commands.
TEST(SmtLib2Interface, Declarations) {
    // In "define-sort frees its parameters" X and Y can be declared after P because its parameters
    // lasted no longer than the definition. Q then fails since X is now a real sort, and R fails
    // on its repeated Z. Declaring Z afterwards succeeds, so a failed definition releases its
    // parameters too.
    run_cases({
        {"reserved names", "(declare-fun .x () Bool)(declare-sort @S 0)(assert .y)"
                           "(define-fun .d () Bool true)(assert .d)(echo \"ok\")",
         "(error \"`.x' is a reserved name (line: 1)\")\n"
         "(error \"`@S' is a reserved name (line: 1)\")\n"
         "(error \"`.y' is a reserved name (line: 1)\")\n\"ok\"\n"},
        {"built-in and defined names", "(declare-fun and () Bool)(define-fun d () Bool true)"
                                       "(declare-fun d () Bool)",
         "(error \"`and' is a built-in function (line: 1)\")\n"
         "(error \"`d' is already defined (line: 1)\")\n"},
        {"named then declared", "(declare-fun x () Bool)(assert (! x :named n))(declare-fun n () Int)",
         "(error \"`n' is already defined (line: 1)\")\n"},
        {"indexed sorts", "(declare-fun x () (_ BitVec 8 8))(declare-fun y () (_ Foo 1))",
         "(error \"Unknown indexed sort BitVec 8 8 (line: 1)\")\n"
         "(error \"Unknown indexed sort Foo 1 (line: 1)\")\n"},
        {"sort templates", "(declare-sort S 1)(declare-fun s () (S Int))(declare-fun t () S)"
                           "(declare-fun u () (Int Int))(declare-fun v () (Array Int))",
         "(error \"wrong number of parameters for sort S (line: 1)\")\n"
         "(error \"sort Int is not parametric (line: 1)\")\n"
         "(error \"wrong number of parameters for sort Array (line: 1)\")\n"},
        {"define-sort frees its parameters",
         "(define-sort P (X Y) (Array X Y))(declare-fun a () (P Int Real))"
         "(declare-sort X 0)(declare-sort Y 0)(define-sort Q (X) X)(define-sort R (Z Z) Z)"
         "(declare-sort Z 0)",
         "(error \"Already-declared type: X\")\n(error \"Already-declared type: Z\")\n"},
        {"define-fun", "(define-fun g ((x Int) (y Int)) Bool (< x y))(assert (g 1 0))(check-sat)",
         "unsat\n"},
        {"quantifiers", "(declare-fun f (Int) Int)(assert (forall ((x Int) (y Int)) (= (f x) y)))"
                        "(assert (forall ((x Int)) z))(echo \"ok\")",
         "(error \"unknown symbol: z (line: 1)\")\n\"ok\"\n"},
        {"function sort of Bool arguments", "(declare-fun g (Bool) Int)",
         "(error \"Functions with Bool arguments not supported\")\n"},
    });
}

// Declarations, definitions and sorts made inside a level go away with it, as assertions do,
// unless :global-declarations is set. A name that has left can be introduced again, even with
// another number of parameters, as Q shows by going from one to none.
TEST(SmtLib2Interface, AssertionStack) {
    // In "pop too far pops nothing" one level is open and two are to be popped. The request is
    // refused as a whole: the level count stays 1, the check is still unsat and y is still known.
    // The valid pop that follows removes the contradiction, so the last check answers sat.
    run_cases({
        {"counts below one", "(push 0)(pop 0)",
         "(error \"invalid argument in push\")\n(error \"invalid argument in pop\")\n"},
        {"names leave with their level",
         "(declare-fun x () Bool)(push 1)(declare-fun y () Bool)(define-fun d () Bool y)"
         "(declare-sort S 0)(pop 1)(assert y)(assert d)(declare-fun s () S)(assert x)(echo \"ok\")",
         "(error \"unknown symbol: y (line: 1)\")\n(error \"unknown symbol: d (line: 1)\")\n"
         "(error \"Undeclared type: S\")\n\"ok\"\n"},
        {"global declarations", "(set-option :global-declarations true)(push 1)"
                                "(declare-fun y () Bool)(pop 1)(assert y)(check-sat)",
         "sat\n"},
        {"assertions leave with their level",
         "(declare-fun x () Bool)(push 2)(assert x)(assert (not x))(check-sat)(pop 2)(check-sat)",
         "unsat\nsat\n"},
        {"pop too far pops nothing",
         "(declare-fun x () Bool)(push 1)(declare-fun y () Bool)(assert (and x y))"
         "(assert (not x))(check-sat)(pop 2)(get-info :assertion-stack-levels)(check-sat)"
         "(assert y)(pop 1)(check-sat)",
         "unsat\n(error \"no backtrack points to pop\")\n( :assertion-stack-levels 1 )\nunsat\n"
         "sat\n"},
        {"sorts leave with their level",
         "(declare-sort T 0)(push 1)(define-sort P () T)(define-sort L (X) (Array X T))"
         "(declare-sort Q 1)(declare-fun l () (L Int))(pop 1)(declare-fun x () P)"
         "(declare-fun l () (L Int))(declare-fun q () (Q Int))(define-sort P () Bool)"
         "(define-sort L (X) X)(declare-sort Q 0)(declare-fun p () P)(declare-fun q () Q)"
         "(assert p)(check-sat)",
         "(error \"Undeclared type: P\")\n(error \"sort L is not parametric (line: 1)\")\n"
         "(error \"sort Q is not parametric (line: 1)\")\nsat\n"},
    });
}

// Runs one script under three collection periods and expects the same text from each, so the names
// that survive a reset must not depend on when garbage is collected.
TEST(SmtLib2Interface, ResetAssertionsKeepsLevelZeroNamesUnderEveryCollectionPeriod) {
    // Names made at level 0 (x, U, B) must outlive reset-assertions, while y, V and C from level 1
    // must not. The assertion (not x) has to go as well, or asserting x afterwards would be unsat.
    // The push, pop and explicit gc near the end give collection another chance to drop something
    // still in use before u is read again.
    const char* script =
        "(declare-fun x () Bool)(declare-sort U 0)(define-sort B () Bool)(push 1)"
        "(declare-fun y () Bool)(declare-sort V 0)(define-sort C () Bool)(assert (not x))"
        "(reset-assertions)(declare-fun u () U)(declare-fun c () B)(assert (and x c))"
        "(check-sat)(assert y)(declare-fun v () V)(declare-fun d () C)(push 1)(pop 1)(gc)"
        "(assert (= u u))(check-sat)";
    // The three errors belong to y, V and C, in script order. The sat lines on either side show
    // that the kept names still work before and after the failures.
    const char* expected =
        "sat\n(error \"unknown symbol: y (line: 1)\")\n(error \"Undeclared type: V\")\n"
        "(error \"Undeclared type: C\")\nsat\n";
    for (const char* period : {"-gc_period=0", "-gc_period=1", "-gc_period=2"}) {
        EXPECT_EQ(expected, run(script, {period})) << period;
    }
}

// Covers which queries each check result makes available and which commands withdraw them. A new
// assertion closes both the model and the unsat assumptions of the check before it.
TEST(SmtLib2Interface, ChecksAndQueries) {
    // A std::string copy is needed because the cases below append to it with +, which does not
    // work between a plain char pointer and a literal.
    const std::string uf = uf_decls;
    // Some scripts are built with + and passed through c_str(), so they point into temporaries.
    // Those live until the end of this whole call, which is long enough for run_cases. Moving the
    // table into a local variable first would leave the pointers dangling. In "assumptions", p
    // forces a = b and so (f a) = (f b), which contradicts the second assertion. The unused q is
    // therefore left out of the answer, and the literal comes back as it was written, (not (not
    // p)).
    run_cases({
        {"model gate", "(get-value (true))(get-model)(get-assignment)",
         "(error \"model not available\")\n(error \"model not available\")\n"
         "(error \"model not available\")\n"},
        {"models off", "(check-sat)(get-model)(get-value (true))(get-assignment)",
         "sat\nunsupported\nunsupported\nunsupported\n"},
        {"gate closes on assert", "(set-option :produce-models true)(check-sat)(assert true)"
                                  "(get-model)",
         "sat\n(error \"model not available\")\n"},
        {"get-value reads its own terms",
         "(set-option :produce-models true)(declare-fun a () Bool)(declare-fun b () Bool)"
         "(check-sat)(get-value (\"a b\"))(get-value (foo))",
         "sat\n(error \"invalid term in get-value\")\n(error \"unknown symbol: foo (line: 1)\")\n"},
        {"assumptions",
         (uf + "(assert (=> p (= a b)))(assert (not (= (f a) (f b))))"
               "(check-sat-assuming ((not (not p)) q))(get-unsat-assumptions)"
               "(check-sat-assuming ((not p)))(get-unsat-assumptions)"
               "(check-sat-assuming (p))(assert q)(get-unsat-assumptions)")
             .c_str(),
         "unsat\n( (not (not p)) )\nsat\n(error \"unsat assumptions not available\")\nunsat\n"
         "(error \"unsat assumptions not available\")\n"},
        {"assumptions answered as written",
         (uf + "(declare-fun x () Int)(assert (=> p (= a b)))(assert (not (= (f a) (f b))))"
               "(assert (> x 5))(check-sat-assuming (p (not  (not p)) q))(get-unsat-assumptions)"
               "(check-sat-assuming (q (< x  2)))(get-unsat-assumptions)")
             .c_str(),
         "unsat\n( (not (not p))\n  p )\nunsat\n( (< x 2) )\n"},
        {"cores need the option first",
         (uf + "(set-option :produce-unsat-cores true)"
               "(assert (! (= a b) :named |z y|))(assert (! q :named m))"
               "(assert (! (not (= (f a) (f b))) :named a1))(check-sat)(get-unsat-core)")
             .c_str(),
         "(error \"too late for setting :produce-unsat-cores\")\nunsat\n"
         "(error \"unsat core generation not enabled\")\n"},
        {"unsat core names",
         "(set-option :produce-unsat-cores true)(declare-sort U 0)(declare-fun a () U)"
         "(declare-fun b () U)(declare-fun f (U) U)(declare-fun q () Bool)"
         "(assert (! (= a b) :named |z y|))(assert (! q :named m))"
         "(assert (! (not (= (f a) (f b))) :named a1))(check-sat)(get-unsat-core)",
         "unsat\n( a1\n  |z y| )\n"},
        {"empty core", "(set-option :produce-unsat-cores true)(assert false)(check-sat)"
                       "(get-unsat-core)",
         "unsat\n(  )\n"},
        {"undecided theory",
         "(set-option :config theory.na.nta_enabled=false)"
         "(declare-fun x () Real)(assert (= (exp x) 2.0))(check-sat)"
                             "(get-info :reason-unknown)",
         "unknown\n( :reason-unknown incomplete )\n"},
        {"allsat lists each model, then the answer",
         "(declare-fun x () Bool)(declare-fun y () Bool)(assert (or x (not y)))(push 1)"
         "(assert (not x))(check-allsat (x y))(check-sat)(pop 1)(assert y)(check-allsat ())",
         "( (x false)\n  (y false) )\nsat\nsat\n( (y true)\n  (x true) )\nsat\n"},
        {"allsat without models", "(declare-fun x () Bool)(assert (and x (not x)))(check-allsat (x))",
         "unsat\n"},
    });
}

// Checks the printed form of models exactly, so it depends on how values are written: 2.5 comes
// out as (/ 5 2) and the real 2.0 as (to_real 2).
TEST(SmtLib2Interface, Models) {
    // A function is printed as an ite over its known points with a final default. For k the one
    // point is 1 with value 4, and the default is 4 as well, so both branches read the same. In
    // "assignment" q is false because of the last assertion, and its name keeps the bars since it
    // contains a space.
    run_cases({
        {"definition form",
         "(set-option :produce-models true)(declare-fun x () Real)(declare-fun h (Real) Real)"
         "(declare-fun k (Int) Int)(assert (= x 2.5))(assert (= (h x) 2.0))(assert (= (k 1) 4))"
         "(check-sat)(get-model)(get-value (x (h x)  (k 1)))",
         "sat\n(model\n  (define-fun x () Real (/ 5 2))\n"
         "  (define-fun h ((?X1 Real)) Real (ite (and (= ?X1 (/ 5 2))) (to_real 2) (to_real 2)))\n"
         "  (define-fun k ((?X1 Int)) Int (ite (and (= ?X1 1)) 4 4))\n)\n"
         "( (x (/ 5 2))\n  ((h x) (to_real 2))\n  ((k 1) 4) )\n"},
        {"formula form",
         "(set-option :config printer.model_as_formula=true)(set-option :produce-models true)"
         "(declare-fun x () Real)(assert (= x 2.0))(check-sat)(get-model)(get-value (x))",
         "sat\n(and\n  (= x (to_real 2))\n)\n(and\n  (= x (to_real 2))\n)\n"},
        {"assignment", "(set-option :produce-assignments true)(set-option :produce-models true)"
                       "(declare-fun p () Bool)"
                       "(declare-fun q () Bool)(assert (! p :named n1))"
                       "(assert (or (! q :named |n 2|) p))(assert (not q))(check-sat)"
                       "(get-assignment)",
         "sat\n( (n1 true)\n  (|n 2| false) )\n"},
        {"no model after unsat", "(set-option :produce-models true)(assert false)(check-sat)"
                                 "(get-model)",
         "unsat\n(error \"model generation not enabled\")\n"},
    });
}

// The model's concrete values are free to change, so this test asks for the value of every
// asserted formula instead of comparing the model text.
TEST(SmtLib2Interface, ValuesOfSatAnswersHold) {
    // Every assertion of a satisfiable QF_UF script evaluates to true in the model.
    const std::vector<std::string> facts = {
        "(distinct a b c)", "(= (f a b) c)", "(ite (p a) (= b (f a a)) (= c (f b b)))",
        "(p (f a b))", "(not (p b))", "(or (= (f c c) a) (p c))"};
    std::string script =
        "(set-option :produce-models true)(declare-sort U 0)(declare-fun a () U)"
        "(declare-fun b () U)(declare-fun c () U)(declare-fun f (U U) U)(declare-fun p (U) Bool)";
    std::string values = "(get-value (";
    // Each fact goes into the script as an assertion and into the get-value list as a term, so the
    // two cannot drift apart when a fact is added.
    for (const std::string& f : facts) {
        script += "(assert " + f + ")";
        values += f + " ";
    }
    const std::string out = run(script + "(check-sat)" + values + "))");
    // A fatal check, since counting values makes no sense unless the answer was sat and a value
    // list follows it.
    ASSERT_EQ(0u, out.find("sat\n( ")) << out;
    std::size_t trues = 0;
    // Each pair in the answer ends in its value and a parenthesis, so " true)" occurs once per
    // true fact. The step by one moves past the match just found, without which the search would
    // return the same position forever.
    for (std::size_t pos = 0; (pos = out.find(" true)", pos)) != std::string::npos; ++pos) ++trues;
    // All six facts must be counted. The next check also rules out a false anywhere in the output.
    EXPECT_EQ(facts.size(), trues) << out;
    EXPECT_EQ(std::string::npos, out.find("false")) << out;
}

// The check itself still answers unsat. The error comes when the core is asked for, because mode 2
// was chosen without naming a tool.
TEST(SmtLib2Interface, ExternalCoreNeedsItsTool) {
    EXPECT_EQ("unsat\n(error \"unsat core generation 2 needs -unsat_core_tool\")\n",
              run("(assert false)(check-sat)(get-unsat-core)", {"-unsat_core_generation=2"}));
}

// Solves a contradictory set of named facts, then builds a second script from just the facts the
// core names and solves that. The second answer proves the core sufficient without fixing which
// facts it must hold.
TEST(SmtLib2Interface, UnsatCoreAloneIsUnsat) {
    // Random-looking chains: the core found must itself be refuted.
    const std::string decls =
        "(set-option :produce-unsat-cores true)(declare-sort U 0)"
        "(declare-fun a () U)(declare-fun b () U)(declare-fun c () U)(declare-fun d () U)"
        "(declare-fun f (U) U)(declare-fun p () Bool)\n";
    // The contradiction needs n0, n1, n2 and n4: a = b = c makes (f c) equal to (f a), which is d,
    // while n4 says they differ. The other three facts play no part in it.
    const std::vector<std::string> facts = {
        "(= a b)", "(= b c)", "(= (f a) d)", "p", "(distinct (f c) d)", "(or p (= c d))",
        "(= (f b) (f d))"};
    std::string script = decls;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        // The name carries the fact's index, which is how the loop below gets from a name in the
        // core back to its formula.
        script += "(assert (! " + facts[i] + " :named n" + std::to_string(i) + "))";
    }
    const std::string out = run(script + "(check-sat)(get-unsat-core)");
    ASSERT_EQ(0u, out.find("unsat\n( ")) << out;
    std::string core_script = decls;
    int used = 0;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const std::string name = "n" + std::to_string(i);
        // In the core a name is followed by a line feed, or by a space before the closing
        // parenthesis if it is the last. Including that character keeps n1 from matching the start
        // of n10, should the list grow that far.
        if (out.find(name + " ") != std::string::npos || out.find(name + "\n") != std::string::npos) {
            core_script += "(assert " + facts[i] + ")";
            ++used;
        }
    }
    // Without this bound a core that simply returned all seven facts would pass the check below.
    EXPECT_LT(used, static_cast<int>(facts.size())) << out;
    // The facts are asserted without names here. A core that left out a needed fact would answer
    // sat.
    EXPECT_EQ("unsat\n", run(core_script + "(check-sat)"));
}

// Both inputs nest far deeper than a call stack would normally allow if each level cost a
// recursive call, so reading, solving and clean-up have to manage without recursion per level.
TEST(SmtLib2Interface, DeepInputs) {
    const int depth = 1000000;
    std::string nested = "(declare-fun p () Bool)(assert ";
    // Each level adds 7 characters for its opening and 1 for its closing parenthesis, 8 million in
    // all, so 12 per level leaves room and the string need not grow while it is built.
    nested.reserve(depth * 12);
    for (int i = 0; i < depth; ++i) nested += "(and p ";
    nested += "p";
    nested += std::string(depth, ')');
    nested += ")(check-sat)";
    // The whole conjunction amounts to p alone, so it is satisfiable whatever the depth.
    EXPECT_EQ("sat\n", run(nested));

    // Here the depth comes from let scopes, where each variable is defined through the one before
    // it: v0 is x, v1 is (+ v0 1), and so on.
    const int lets = 100000;
    std::string chain = "(declare-fun x () Int)(assert ";
    for (int i = 0; i < lets; ++i) {
        chain += "(let ((v" + std::to_string(i) + " " +
                 (i == 0 ? std::string("x") : "(+ v" + std::to_string(i - 1) + " 1)") + ")) ";
    }
    // The last variable, v99999, stands for x + 99999, so the comparison with x holds for every
    // integer.
    chain += "(> v" + std::to_string(lets - 1) + " x)" + std::string(lets, ')') + ")(check-sat)";
    const std::string out = run(chain);
    // Giving up with unknown is accepted, but unsat would be wrong. A failure prints the first 200
    // characters at most, as the output could be very long.
    EXPECT_TRUE(out == "sat\n" || out == "unknown\n") << out.substr(0, 200);
}

// Calls the formatting function directly, without a script. A quote is doubled and each line feed,
// carriage return or tab becomes one space, so "\r\t" leaves two. In the last case the text after
// the line feed stays inside the quoted message and cannot pass for a line of its own.
TEST(SmtLib2Interface, ErrorResponseIsOneLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "(error \"plain\")"},
        {"a\"b", "(error \"a\"\"b\")"},
        {"x\ny\r\tz", "(error \"x y  z\")"},
        {"\"\n(check-sat)", "(error \"\"\" (check-sat)\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, tarn::error_response(c.first));
}

}  // namespace
