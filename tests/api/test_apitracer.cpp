// The call traces: SMT-LIB v2 scripts in both declaration modes and the C program, as exact
// texts (the date line fixed), the tracer choice and its file, and the rule that a failing
// tracer stops the trace, never the context.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/capitracer.h"
#include "api/environment.h"
#include "api/smtlib2apitracer.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// Handed to set_date_source as a plain function, so that the header of a trace is the same text on
// each run.
std::string fixed_date() { return "DATE"; }
std::string no_date() { return ""; }

// A temporary file name of this test and process (tests run in parallel).
std::string temp_name(const std::string& suffix) {
    // Suite and test name separate the tests of one process, getpid separates processes. The
    // suffix is appended as it is, so "/" yields a directory path to which a file name can be
    // added directly.
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "tarn_" + t->test_suite_name() + "_" + t->name() + "_" +
           std::to_string(getpid()) + suffix;
}

// A file that cannot be opened reads as an empty string, not as an error, so the tests that need
// to know whether a file exists ask an ifstream instead.
std::string read_file(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Labels in the traces are built from term ids, which depend on what the manager made before. The
// expected texts therefore compute them and never spell out a number.
std::string id(Term_ const* t) { return std::to_string(t->get_id()); }

// Holds a term manager, the text the tracers write to, and a small vocabulary: sort U, constant x
// and predicate p over U. Tracers are built in the test bodies, after these members, so they are
// destroyed first and may still write to out and use tm while they end.
struct Trace : ::testing::Test {
    TermManager tm;
    std::ostringstream out;
    Type const* U;
    Symbol const* xs;
    Symbol const* ps;
    Term_ const* x;

    Trace() {
        // The date source is shared by the tracers of the process and is set before a test can
        // build one, because the constructor of a tracer already writes the header.
        apitrace::set_date_source(fixed_date);
        U = tm.get_simple_type("U", false);
        xs = tm.make_symbol("x", U);
        ps = tm.make_symbol("p", tm.get_function_type({U}, tm.get_bool_type()));
        x = tm.make_constant(xs);
    }
    // Takes the source away again, whichever function the test body installed last, so that the
    // choice does not outlive the test.
    ~Trace() override { apitrace::set_date_source(nullptr); }

    // Repeated calls with the same argument yield the same term, and the tests depend on it:
    // id(p(x)) in an expected text is the id of the term that was asserted earlier.
    Term_ const* p(Term_ const* t) { return tm.make_uninterpreted_function(ps, {t}); }
    Term_ const* boolean(const std::string& name) {
        return tm.make_constant(tm.make_symbol(name, tm.get_bool_type()));
    }
};

// What an SMT-LIB trace starts with under fixed_date. It is the whole text of a scoped trace that
// dumps no settings and sees no calls.
const char kSmtHeader[] = ";; Tarnsol API call trace\n;; generated on DATE\n";

// The fourth constructor argument chooses global declarations, the fifth the dump of the settings.
// Each sub-term gets one definition named by its id, arguments before the terms that use them, and
// commands then mention labels only.
TEST_F(Trace, GlobalModeDefinesEverySubTermOnceInIdOrder) {
    SmtLib2ApiTracer tracer(nullptr, &tm, &out, true, false);
    Term_ const* f = p(x);
    tracer.trace_assert_formula(f);
    // The second assertion of the same term adds just its assert line, since sort, symbols and
    // definitions are already written.
    tracer.trace_assert_formula(f);
    Term_ const* g = tm.make_not(f);
    // The flag of a TheoryLit means negated: (g, true) prints as (not .g) and (f, false) as .f.
    // Only g still needs a definition here, and it refers to f by label.
    tracer.trace_check_with_assumptions({TheoryLit(g, true), TheoryLit(f, false)});
    EXPECT_EQ(out.str(), std::string(kSmtHeader) +
                             "(set-option :global-declarations true)\n"
                             "(declare-sort |U| 0)\n"
                             "(declare-fun x () |U|)\n"
                             "(declare-fun p (|U|) Bool)\n"
                             "(define-fun ." +
                             id(x) +
                             " () |U| x)\n"
                             "(define-fun ." +
                             id(f) + " () Bool (p ." + id(x) +
                             "))\n"
                             "(assert ." +
                             id(f) +
                             ")\n"
                             "(assert ." +
                             id(f) +
                             ")\n"
                             "(define-fun ." +
                             id(g) + " () Bool (not ." + id(f) +
                             "))\n"
                             "(check-sat-assuming ((not ." +
                             id(g) + ") ." + id(f) + " ))\n");
}

// A definition cannot mention a bound variable from outside, so a sub-term with a free one takes
// it as a parameter and is applied to it where used. The quantified formula binds v and needs no
// parameter.
TEST_F(Trace, GlobalModeParameterisesDefinitionsByFreeBoundVariables) {
    SmtLib2ApiTracer tracer(nullptr, &tm, &out, true, false);
    Term_ const* v = tm.make_fresh_variable(U);
    Term_ const* body = p(v);
    Term_ const* q = tm.make_forall(v, body);
    tracer.trace_assert_formula(q);
    const std::string s = out.str();
    // The manager picks the name of a fresh variable, so the test asks the printer for the
    // spelling it would give that symbol.
    const std::string name =
        SmtLib2TermPrinter(&tm, nullptr, "", "", true, nullptr).to_smtlib(v->get_symbol());
    // The variable has a definition of its own as well, so the argument of p is the application of
    // v's label to the name, not the bare name.
    EXPECT_NE(s.find("(define-fun ." + id(body) + " ((" + name + " |U|)) Bool (p (." + id(v) + " " +
                     name + ")))\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("(define-fun ." + id(q) + " () Bool (forall ((" + name + " |U|)) (." +
                     id(body) + " " + name + ")))\n"),
              std::string::npos)
        << s;
    // Scoped mode cannot print it; nothing of the refused command is written.
    std::ostringstream scoped;
    SmtLib2ApiTracer tracer2(nullptr, &tm, &scoped, false, false);
    const std::string before = scoped.str();
    // Called directly, the tracer lets the printer's error reach its caller. It is the context
    // that catches tracer errors, as TracerFailureStopsTheTraceNotTheContext shows.
    EXPECT_THROW(tracer2.trace_assert_formula(q), TermPrinter::error);
    EXPECT_EQ(scoped.str().find("(assert"), std::string::npos) << scoped.str();
}

// A declaration belongs to the level it was written at. U is declared before the first push and
// stays. The symbols x and p are first declared inside the push, so the pop forgets them and the
// next assertion declares them again, now at the base level. The later push and reset then leave
// them declared, and the last assertion stands alone.
TEST_F(Trace, ScopedModeDeclaresAgainWhatAPopUndeclared) {
    SmtLib2ApiTracer tracer(nullptr, &tm, &out, false, false);
    tracer.trace_pop_backtrack_point();  // no open push: nothing undeclared
    tracer.trace_type_declaration(U);
    tracer.trace_push_backtrack_point();
    tracer.trace_assert_formula(p(x));
    tracer.trace_pop_backtrack_point();
    tracer.trace_assert_formula(p(x));
    tracer.trace_push_backtrack_point();
    tracer.trace_reset_assertions();
    tracer.trace_assert_formula(p(x));
    const std::string decls = "(declare-fun x () |U|)\n(declare-fun p (|U|) Bool)\n";
    // The printer names each application by a let.
    const std::string label = ".def_" + id(p(x));
    // The three assertions are of one and the same term, so label and text are identical each time
    // and only the declarations around them differ.
    const std::string assertion = "(assert (let ((" + label + " (p x)))\n" + label + "))\n";
    EXPECT_EQ(out.str(), std::string(kSmtHeader) + "(pop 1)\n(declare-sort |U| 0)\n(push 1)\n" +
                             decls + assertion + "(pop 1)\n" + decls + assertion +
                             "(push 1)\n(reset-assertions)\n" + assertion);
}

// One call per command, with the texts compared as a whole, so that a command which should print
// nothing is checked too.
TEST_F(Trace, SmtLibCommandForms) {
    SmtLib2ApiTracer tracer(nullptr, &tm, &out, false, false);
    Term_ const* a = boolean("a");
    Term_ const* b = boolean("b");
    // Drops the header, which the constructor has already written; the expected text begins with
    // the first command.
    out.str("");
    tracer.trace_check_allsat({});
    // The first use of a and b writes their declarations before the command. The commands after it
    // find them declared and print none.
    tracer.trace_check_allsat({a, b});
    tracer.trace_check_with_assumptions({TheoryLit(a, true)});
    Term_ const* ab = tm.make_and(a, b);
    // A compound term is printed through a let inside the get-value parentheses; scoped mode
    // writes no define-fun for it.
    tracer.trace_get_model_value(ab);
    tracer.trace_check();
    tracer.trace_get_model();
    tracer.trace_get_unsat_core();
    tracer.trace_get_unsat_assumptions();
    tracer.trace_get_interpolant({1, 2});
    // These three settings, the new group, the ignore call and the objectives call add a single
    // line between them: the assertion of true in group .g1. Setting group 1 twice in a row does
    // not repeat it.
    tracer.trace_set_interpolation_group(1);
    tracer.trace_set_interpolation_group(1);
    tracer.trace_set_interpolation_group(2);
    tracer.trace_new_interpolation_group();
    tracer.trace_ignore(true);
    tracer.trace_get_objectives();
    EXPECT_EQ(out.str(), std::string("(check-allsat ())\n"
                                     "(declare-fun a () Bool)\n(declare-fun b () Bool)\n"
                                     "(check-allsat (a b ))\n"
                                     "(check-sat-assuming ((not a) ))\n") +
                             "(get-value ((let ((.def_" + id(ab) + " (and a b))) .def_" + id(ab) +
                             ")))\n"
                             "(check-sat)\n(get-model)\n(get-unsat-core)\n(get-unsat-assumptions)\n"
                             "(get-interpolant (.g1 .g2))\n"
                             "(assert (! true :interpolation-group .g1))\n");
}

TEST_F(Trace, SettingsLinesSkipTheTraceSettingsAndEscapeStrings) {
    Configuration cfg;
    // The quote in the value goes through three spellings below: doubled in an SMT-LIB string,
    // between bars in a label, and behind a backslash in a C string.
    cfg.printer.defines_prefix = "a\"b";
    cfg.debug.api_call_trace = 1;
    {
        SmtLib2ApiTracer tracer(&cfg, &tm, &out, true, true);
        tracer.trace_assert_formula(p(x));
    }
    const std::string s = out.str();
    EXPECT_NE(s.find("(set-option :config \"printer.defines_prefix=a\"\"b\")\n"), std::string::npos)
        << s;
    // The test never changed verbosity, so this line shows that settings left at their defaults
    // are written as well.
    EXPECT_NE(s.find("(set-option :config \"verbosity=" + std::to_string(cfg.verbosity) + "\")"),
              std::string::npos);
    // The setting is 1 here and still not in the script; with it, a replay of the script would
    // start a trace of its own.
    EXPECT_EQ(s.find("api_call_trace"), std::string::npos);
    // The settings end with one empty line; labels use the prefix, quoted.
    EXPECT_NE(s.find("\")\n\n(declare-sort"), std::string::npos) << s;
    // The label is the prefix followed directly by the id. A double quote is not allowed in a
    // plain SMT-LIB symbol, so the label needs the bars.
    EXPECT_NE(s.find("(assert |a\"b" + id(p(x)) + "|)"), std::string::npos) << s;

    // Building and destroying the C tracer is enough: the settings lines come without a single
    // traced call.
    std::ostringstream c;
    { CApiTracer tracer(&cfg, &tm, &c, true); }
    EXPECT_NE(c.str().find("    tarn_set_option(cfg, \"printer.defines_prefix\", \"a\\\"b\");\n"),
              std::string::npos);
    EXPECT_EQ(c.str().find("api_call_trace"), std::string::npos);
}

// Replaces the fixture's date source before a tracer exists. Both writers then leave out their
// date part entirely, and no blank line or half comment stays behind.
TEST_F(Trace, DateLineLeftOutWhenEmpty) {
    apitrace::set_date_source(no_date);
    { SmtLib2ApiTracer tracer(nullptr, &tm, &out, false, false); }
    EXPECT_EQ(out.str(), ";; Tarnsol API call trace\n");
    std::ostringstream c;
    { CApiTracer tracer(nullptr, &tm, &c, false); }
    EXPECT_EQ(c.str().find("/* on"), std::string::npos);
}

// The whole program of a context that asserts (and x (not x)) and checks.
TEST_F(Trace, CProgramInStatementOrder) {
    apitrace::set_date_source(no_date);
    Term_ const* b = boolean("v");
    Term_ const* nb = tm.make_not(b);
    Term_ const* f = tm.make_and(b, nb);
    {
        // The destructor writes the closing part of the program, from the free calls to the last
        // brace, so the tracer has to be gone before the text is read.
        CApiTracer tracer(nullptr, &tm, &out, false);
        tracer.trace_assert_formula(f);
        tracer.trace_check();
    }
    const std::string s = out.str();
    // The last lines of the fixed opening part. What follows them is compared exactly, while the
    // opening is only sampled by the checks before.
    const std::string frame_end = "    tarn_destroy_config(cfg);\n\n";
    const std::size_t body = s.find(frame_end);
    ASSERT_NE(body, std::string::npos);
    // The title comment has 38 characters; its newline and the # of the first directive make 40.
    // So nothing stands between title and directives when there is no date.
    EXPECT_EQ(s.substr(0, 40), "/* C API trace generated by Tarnsol */\n#");
    // With the settings dump off, this comment holds the place where the tarn_set_option calls
    // would be.
    EXPECT_NE(s.find("    /* set config settings here */\n"), std::string::npos);
    // Types are numbered in order of use (tp1), while declarations and terms carry the ids of
    // symbol and term. Arguments come first, so v is built, then (not v), then the conjunction,
    // and the assertion goes through the variable formula.
    EXPECT_EQ(s.substr(body + frame_end.size()),
              "    tarn_type tp1 = tarn_get_bool_type(env);\n"
              "    tarn_decl d" +
                  std::to_string(b->get_symbol()->get_id()) +
                  " = tarn_declare_function(env, \"v\", tp1);\n"
                  "    tarn_term t" +
                  id(b) + " = tarn_make_constant(env, d" +
                  std::to_string(b->get_symbol()->get_id()) +
                  ");\n"
                  "    tarn_term t" +
                  id(nb) + " = tarn_make_not(env, t" + id(b) +
                  ");\n"
                  "    tarn_term t" +
                  id(f) + " = tarn_make_and(env, t" + id(b) + ", t" + id(nb) +
                  ");\n"
                  "    formula = t" +
                  id(f) +
                  ";\n"
                  "    assert(!TARN_ERROR_TERM(formula));\n"
                  "    res = tarn_assert_formula(env, formula);\n"
                  "    assert(res == 0);\n\n"
                  "    status = tarn_solve(env);\n"
                  "    print_result(out, status);\n\n"
                  "    if (tps) { free(tps); }\n"
                  "    if (args) { free(args); }\n"
                  "    if (important) { free(important); }\n"
                  "    tarn_destroy_env(env);\n"
                  "    mpz_clear(num);\n"
                  "    return 0;\n"
                  "}\n");
}

TEST_F(Trace, CTermsFunctionsNumbersAndEscapes) {
    CApiTracer tracer(nullptr, &tm, &out, false);
    // A name with the three characters a C string literal needs escaped. The newline comes out as
    // \012: an octal escape ends after three digits, so a digit that followed it in the name could
    // not be absorbed.
    Term_ const* odd = tm.make_constant(tm.make_symbol("a\"b\\c\n", U));
    Term_ const* f = p(odd);
    Term_ const* bv = tm.make_bv_number(5, 8);
    // Numbers are passed to the C API as strings, which keeps a fraction such as 1/3 exact.
    Term_ const* third = tm.make_number(QNumber(1L, 3L));
    // Making terms in the manager writes nothing to the trace; only traced calls do. This drops
    // the opening part of the program.
    out.str("");
    tracer.trace_assert_formula(f);
    tracer.trace_get_model_value(bv);
    tracer.trace_get_model_value(third);
    // The negation is built in place as an element of the assumption array, because no term of its
    // own exists for it.
    tracer.trace_check_with_assumptions({TheoryLit(f, true)});
    tracer.trace_get_interpolant({1, 2});
    const std::string s = out.str();
    // The pieces are searched one by one, so their order does not matter. The longest one shows
    // how an application is built: the previous args array is freed, a new one of the right size
    // is filled, and then the call is made.
    for (const std::string& piece : std::vector<std::string>{
             std::string("tarn_get_simple_type(env, \"U\");"),
             std::string("tarn_declare_function(env, \"a\\\"b\\\\c\\012\", tp"),
             "    if (args) { free(args); }\n    args = (tarn_term *)malloc(sizeof(tarn_term) * "
             "1);\n"
             "    args[0] = t" +
                 id(odd) + ";\n    tarn_term t" + id(f) + " = tarn_make_function(env, d" +
                 std::to_string(ps->get_id()) + ", args);\n",
             "tarn_make_bv_number(env, \"5\", 8, 10);", "tarn_make_number(env, \"1/3\");",
             "important[0] = tarn_make_not(env, t" + id(f) + ");",
             std::string("            1,\n            2\n        };\n")}) {
        // Prints the piece and the whole trace on failure, since the loop gives no other hint
        // which piece was not found.
        EXPECT_NE(s.find(piece), std::string::npos) << piece << "\n---\n" << s;
    }
}

// A C compiler checks the program against a stand-in header of the C API.
TEST_F(Trace, CProgramCompiles) {
    // A machine without a compiler skips the test and does not fail it.
    if (std::system("command -v cc >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler";
    // The path ends in a slash, so the file names below are appended without a separator.
    const std::string dir = temp_name("/");
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    {
        // The inner block closes the file and so flushes it before the compiler reads it.
        std::ofstream h(dir + "tarnsol.h");
        // When the tracer starts to call another function of the C API, its declaration must be
        // added here: the command below turns an implicit declaration into an error.
        h << "#include <stddef.h>\n"
             "typedef struct { void *r; } tarn_term, tarn_type, tarn_decl, tarn_config, "
             "tarn_env, tarn_model_iterator;\n"
             "typedef enum { TARN_UNSAT = 0, TARN_SAT = 1, TARN_UNKNOWN = -1 } tarn_result;\n"
             "typedef int (*tarn_all_sat_model_callback)(tarn_term *, int, void *);\n"
             "#define TARN_ERROR_TERM(t) ((t).r == NULL)\n"
             "#define TARN_ERROR_MODEL_ITERATOR(t) ((t).r == NULL)\n"
             "tarn_config tarn_create_config(void);\n"
             "void tarn_destroy_config(tarn_config);\n"
             "int tarn_set_option(tarn_config, const char *, const char *);\n"
             "tarn_env tarn_create_env(tarn_config);\n"
             "void tarn_destroy_env(tarn_env);\n"
             "size_t tarn_term_id(tarn_term);\n"
             "tarn_model_iterator tarn_create_model_iterator(tarn_env);\n"
             "int tarn_model_iterator_has_next(tarn_model_iterator);\n"
             "int tarn_model_iterator_next(tarn_model_iterator, tarn_term *, tarn_term *);\n"
             "void tarn_destroy_model_iterator(tarn_model_iterator);\n"
             "tarn_type tarn_get_bool_type(tarn_env);\n"
             "tarn_type tarn_get_rational_type(tarn_env);\n"
             "tarn_type tarn_get_integer_type(tarn_env);\n"
             "tarn_type tarn_get_bv_type(tarn_env, size_t);\n"
             "tarn_type tarn_get_array_type(tarn_env, tarn_type, tarn_type);\n"
             "tarn_type tarn_get_function_type(tarn_env, tarn_type *, size_t, tarn_type);\n"
             "tarn_type tarn_get_simple_type(tarn_env, const char *);\n"
             "tarn_decl tarn_declare_function(tarn_env, const char *, tarn_type);\n"
             "tarn_term tarn_make_constant(tarn_env, tarn_decl);\n"
             "tarn_term tarn_make_function(tarn_env, tarn_decl, ...);\n"
             "tarn_term tarn_make_true(tarn_env);\n"
             "tarn_term tarn_make_false(tarn_env);\n"
             "tarn_term tarn_make_number(tarn_env, const char *);\n"
             "tarn_term tarn_make_bv_number(tarn_env, const char *, size_t, int);\n"
             "tarn_term tarn_make_not(tarn_env, tarn_term);\n"
             "tarn_term tarn_make_and(tarn_env, tarn_term, tarn_term);\n"
             "tarn_term tarn_make_equal(tarn_env, tarn_term, tarn_term);\n"
             "tarn_term tarn_make_leq(tarn_env, tarn_term, tarn_term);\n"
             "tarn_term tarn_make_array_read(tarn_env, tarn_term, tarn_term);\n"
             "int tarn_assert_formula(tarn_env, tarn_term);\n"
             "int tarn_push_backtrack_point(tarn_env);\n"
             "int tarn_pop_backtrack_point(tarn_env);\n"
             "int tarn_reset_env(tarn_env);\n"
             "tarn_result tarn_solve(tarn_env);\n"
             "tarn_result tarn_solve_with_assumptions(tarn_env, tarn_term *, size_t);\n"
             "int tarn_all_sat(tarn_env, tarn_term *, size_t, tarn_all_sat_model_callback, "
             "void *);\n"
             "tarn_term tarn_get_model_value(tarn_env, tarn_term);\n"
             "tarn_term *tarn_get_unsat_core(tarn_env, size_t *);\n"
             "tarn_term *tarn_get_unsat_assumptions(tarn_env, size_t *);\n"
             "void tarn_free(void *);\n";
    }
    const std::string prog = dir + "tarn_trace_prog.c";
    {
        std::ofstream c(prog);
        Configuration cfg;
        // Declared after the stream and the configuration, so it is destroyed before them and its
        // closing lines still reach the file.
        CApiTracer tracer(&cfg, &tm, &c, true);
        // A name with a quote and a backslash, which would break the string literal if it were
        // copied as it is.
        Term_ const* a = boolean("a\"\\");
        Term_ const* n = tm.make_constant(tm.make_symbol("n", tm.get_int_type()));
        Term_ const* arr = tm.make_constant(
            tm.make_symbol("arr", tm.get_array_type(tm.get_int_type(), tm.get_int_type())));
        // The symbol is declared on its own first and used by the next assertion. Declaring its C
        // variable a second time would be a redefinition and fail the compile.
        tracer.trace_symbol_declaration(xs);
        tracer.trace_assert_formula(tm.make_and(a, p(x)));
        tracer.trace_push_backtrack_point();
        // Brings array and integer types, an array read, an order and a fraction into the program,
        // beside the Boolean and function terms above.
        tracer.trace_assert_formula(
            tm.make_leq(tm.make_array_read(arr, n), tm.make_number(QNumber(7L, 2L))));
        tracer.trace_check_with_assumptions({TheoryLit(a, true)});
        tracer.trace_check_allsat({a});
        tracer.trace_get_model();
        tracer.trace_get_model_value(n);
        tracer.trace_get_unsat_core();
        tracer.trace_get_unsat_assumptions();
        tracer.trace_pop_backtrack_point();
        tracer.trace_reset_assertions();
        tracer.trace_check();
    }
    // Only the syntax and types are checked, so no library with the API is needed. The redirection
    // sends the diagnostics into the pipe read below.
    const std::string cmd = "cc -std=c99 -fsyntax-only -Werror=implicit-function-declaration -I" +
                            dir + " " + prog + " 2>&1";
    // From here on p is the pipe and hides the fixture's function of that name.
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string diag;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) diag += buf;
    // The pipe has been read to its end by now, so the compiler cannot be stuck writing. The
    // result is its exit status, and 0 means the program was accepted.
    EXPECT_EQ(pclose(p), 0) << diag << "\n---\n" << read_file(prog);
    // The files go first, because remove deletes a directory only when it is empty.
    std::remove(prog.c_str());
    std::remove((dir + "tarnsol.h").c_str());
    std::remove(dir.c_str());
}

// ---------------------------------------------------------------- through a context

struct TraceEnv : Trace {
    Configuration cfg;
    // Initialised while the test is already current, so the name is that of the running test.
    std::string file = temp_name(".out");
    // A member, and so alive longer than the contexts the tests keep in local variables and whose
    // loggers write to it.
    std::ostringstream log;
    // Clears what an aborted run with the same process id may have left; the first test below
    // requires that the file does not exist.
    TraceEnv() { std::remove(file.c_str()); }
    ~TraceEnv() override { std::remove(file.c_str()); }
    std::unique_ptr<Environment> make(int mode) {
        cfg.debug.api_call_trace = mode;
        cfg.debug.api_call_trace_filename = file;
        // Without the settings a trace has a fixed opening, which lets the test of mode 3 compare
        // the whole file.
        cfg.debug.api_call_trace_dump_config = false;
        auto env = std::make_unique<Environment>(&cfg, &tm, true);
        // The logger can be redirected only once the context exists, so messages from the
        // constructor, such as a trace file that cannot be opened, do not reach log.
        env->get_logger().set_stream(log);
        env->get_logger().enable_section("ENV");
        env->get_logger().set_verbosity(1);
        return env;
    }
};

TEST_F(TraceEnv, ModesChooseTheTracerAndOnlyTheyOpenTheFile) {
    // The context is destroyed at once, which ends the trace and completes the file. An unknown
    // mode acts like 0: no tracer and no file.
    make(7).reset();
    EXPECT_FALSE(std::ifstream(file).good()) << "mode 7 made a file";
    make(0).reset();
    EXPECT_FALSE(std::ifstream(file).good());
    // Mode 3 writes the bare SMT-LIB header, without the global-declarations option that the
    // global mode puts after it.
    make(3).reset();
    EXPECT_EQ(read_file(file), kSmtHeader);
    make(2).reset();
    const std::string prog = read_file(file);
    // No call was traced, so the closing part follows the opening directly.
    EXPECT_NE(prog.find("    tarn_destroy_config(cfg);\n\n    if (tps) { free(tps); }\n"),
              std::string::npos)
        << prog;
    // The last 16 characters: 13 for the indented return statement, one for its newline, and two
    // for the brace and its newline.
    EXPECT_EQ(prog.substr(prog.size() - 16), "    return 0;\n}\n");
}

TEST_F(TraceEnv, UnwritableFileWarnsAndTheContextWorks) {
    // Sets the configuration by hand and does not use make, because the warning is printed while
    // the context is constructed, before make could redirect the logger.
    cfg.debug.api_call_trace = 1;
    cfg.debug.api_call_trace_filename = "/nonexistent-dir/trace.smt2";
    cfg.verbosity = 1;
    cfg.debug.api_call_trace_dump_config = false;
    // The warning goes to the context's log, which is standard output; the context works.
    ::testing::internal::CaptureStdout();
    Environment env(&cfg, &tm, true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "WARNING: can't open file `/nonexistent-dir/trace.smt2' for writing, tracing of "
              "API calls disabled\n");
    // The disabled trace must not disturb the solver: a single positive atom is satisfiable, which
    // check reports as 1.
    env.assert_formula(p(x));
    EXPECT_EQ(env.check(), 1);
}

TEST_F(TraceEnv, TracerFailureStopsTheTraceNotTheContext) {
    auto env = make(2);
    // The C writer has no declaration for this sort and throws when it meets it in the equality;
    // the first assertion, over U, is still traced.
    Type const* fp = tm.get_fp_type(8, 23);
    // Made in the manager, so that the trace first meets the sort in the assertion.
    Term_ const* a = tm.make_constant(tm.make_symbol("fa", fp));
    Term_ const* b = tm.make_constant(tm.make_symbol("fb", fp));
    env->assert_formula(p(x));
    // The context catches the tracer's error and puts its message into the log. The caller sees a
    // normal assertion.
    EXPECT_NO_THROW(env->assert_formula(tm.make_equal(a, b)));
    EXPECT_NE(log.str().find("Not a simple type!"), std::string::npos) << log.str();
    std::vector<Term_ const*> asserted;
    env->get_asserted_formulas(asserted);
    // Both formulas are on the assertion stack, including the one that could not be traced.
    EXPECT_EQ(asserted.size(), 2u);
    env->check();
    // Ending the context finishes the file even after the failure, so the program still closes
    // with its return and brace.
    env.reset();
    const std::string prog = read_file(file);
    EXPECT_EQ(prog.substr(prog.size() - 16), "    return 0;\n}\n");
    // The check ran after the failure and left no tarn_solve, so the trace stays off once an error
    // has stopped it.
    EXPECT_EQ(prog.find("tarn_solve"), std::string::npos) << "traced after the failure";
}

TEST_F(TraceEnv, GcWithATracerFreesNothing) {
    auto env = make(1);
    env->assert_formula(p(x));
    // No assertion refers to this conjunction, so nothing but the tracer's presence can keep it.
    Term_ const* loose = tm.make_and(p(x), tm.make_not(p(x)));
    const std::uint64_t loose_id = loose->get_id();
    // The set names no terms to keep. A script already written may refer to terms by id, so their
    // labels have to stay valid while the trace goes on.
    env->gc(hsh::HashSet<Term_ const*>());
    EXPECT_EQ(env->check(), 1);
    // Building the same conjunction again returns the old id, which shows that the node was still
    // in the manager.
    EXPECT_EQ(tm.make_and(p(x), tm.make_not(p(x)))->get_id(), loose_id);
}

}  // namespace
}  // namespace tarn
