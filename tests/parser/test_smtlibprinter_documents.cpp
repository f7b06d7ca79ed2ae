// Documents, let-bound single terms and the compact form of the SMT-LIB printers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "smtlibprinter_fixture.h"

namespace tarn {
namespace {

// Renders small hand-built terms through the SMT-LIB v2 and v1 printers and compares the result
// with the exact expected text. The fixture holds terms that several tests start from, while the
// inherited helpers formula, term and atom produce the forms under test: a whole document, one
// term with its let bindings, and the compact text that binds shared subterms. Definition labels
// contain term ids, so expected strings are put together with id() instead of fixed numbers.
// Printers are often reused within a test, and the order of calls counts where one remembers
// earlier definitions, as the tracing checks show.
struct Documents : SmtLibPrinterTest {
    Term_ const* x = var("x", i);
    Term_ const* y = var("y", i);
    Symbol const* p = fun("p", {i}, b);
    Symbol const* q = fun("q", {i}, b);
    Symbol const* f = fun("f", {i}, i);
    // Member initializers run in declaration order, so x and p must stay above px, y and q above
    // qy, and both applications above conj. Moving conj up would hand uninitialised pointers to
    // tm.make_and.
    Term_ const* px = app(p, {x});
    Term_ const* qy = app(q, {y});
    Term_ const* conj = tm.make_and(px, qy);
};

TEST_F(Documents, FormulaDefinesInnermostLastChildFirst) {
    // The fifth argument picks how definitions are written: true gives one define-fun command per
    // definition, false nests lets inside the assert. The root conj gets a definition too, so the
    // final assert holds just a label.
    SmtLib2TermPrinter defs(&tm, nullptr, "", "", true, nullptr);
    const std::string decls =
        "(declare-fun x () Int)\n(declare-fun y () Int)\n(declare-fun p (Int) Bool)\n"
        "(declare-fun q (Int) Bool)\n";
    // px is the first child, yet qy is defined first: children are handled last to first, and the
    // parent follows once both are done. Inside conj's definition the labels still stand in
    // argument order, px then qy.
    EXPECT_EQ("(set-info :source |printed by Tarnsol|)\n" + decls + "(define-fun .def_" + id(qy) +
                  " () Bool (q y))\n"
                  "(define-fun .def_" +
                  id(px) +
                  " () Bool (p x))\n"
                  "(define-fun .def_" +
                  id(conj) + " () Bool (and .def_" + id(px) + " .def_" + id(qy) +
                  "))\n(assert .def_" + id(conj) + ")\n",
              formula(defs, conj));

    // Logic and status are given here, so their lines come before the source line. Each binding
    // opens a let that stays open to the end, which is why the document closes with four
    // parentheses: three lets and the assert.
    SmtLib2TermPrinter lets(&tm, nullptr, "QF_UF", "sat", false, nullptr);
    EXPECT_EQ(
        "(set-logic QF_UF)\n(set-info :status sat)\n"
        "(set-info :source |printed by Tarnsol|)\n" +
            decls + "(assert (let ((.def_" + id(qy) + " (q y)))\n(let ((.def_" + id(px) +
            " (p x)))\n(let ((.def_" + id(conj) + " (and .def_" + id(px) + " .def_" + id(qy) +
            ")))\n.def_" + id(conj) + "))))\n",
        formula(lets, conj));

    // The same walk, one term without frame.
    EXPECT_EQ("(let ((.def_" + id(qy) + " (q y))) (let ((.def_" + id(px) + " (p x))) (let ((.def_" +
                  id(conj) + " (and .def_" + id(px) + " .def_" + id(qy) + "))) .def_" + id(conj) +
                  ")))",
              term(lets, conj, false));
    // The last argument changes just the separator: true puts a newline after each binding, false
    // a space. Bindings, their order and the closing parentheses match the call before.
    EXPECT_EQ("(let ((.def_" + id(qy) + " (q y)))\n(let ((.def_" + id(px) +
                  " (p x)))\n(let ((.def_" + id(conj) + " (and .def_" + id(px) + " .def_" + id(qy) +
                  ")))\n.def_" + id(conj) + ")))",
              term(lets, conj, true));
    // A constant root has no definition; the printer is reusable after each document.
    EXPECT_EQ("(set-info :source |printed by Tarnsol|)\n(declare-fun c () Bool)\n(assert c)\n",
              formula(defs, var("c", b)));
    EXPECT_EQ("x", term(lets, x, true));
}

TEST_F(Documents, SmtLib1Benchmark) {
    // fx is an Int and eq a Bool, and v1 has a separate binder for each: let with a ?-label for
    // terms, flet with a $-label for formulas. The fixture's p and q are missing from the
    // declarations because eq does not use them.
    Term_ const* fx = app(f, {x});
    Term_ const* eq = tm.make_equal(fx, y);
    SmtLib1TermPrinter v1(&tm, nullptr, "QF_UF", "unsat");
    EXPECT_EQ(
        "(benchmark unnamed\n:status unsat\n:logic QF_UF\n:source { printed by Tarnsol }\n"
        ":extrafuns ((x Int))\n:extrafuns ((y Int))\n:extrafuns ((f Int Int))\n\n"
        ":formula\n(let (?.def_" +
            id(fx) + " (f x))\n(flet ($.def_" + id(eq) + " (= ?.def_" + id(fx) + " y))\n\n$.def_" +
            id(eq) + "\n))\n)\n",
        formula(v1, eq));
    // These settings give labels without the .def_ prefix, so the v1 sigil and the id alone form
    // the name. The Bool constant c is declared as a predicate, and as a root it needs no binder,
    // which leaves the formula part without let or flet.
    SmtLib1TermPrinter bare(&tm, settings(0, 1), "", "");
    EXPECT_EQ(
        "(benchmark unnamed\n:source { printed by Tarnsol }\n:extrapreds ((c))\n\n"
        ":formula\n\nc\n\n)\n",
        formula(bare, var("c", b)));
    EXPECT_EQ("(let (?" + id(fx) + " (f x)) (flet ($" + id(eq) + " (= ?" + id(fx) + " y)) $" +
                  id(eq) + "))",
              term(bare, eq, false));
}

TEST_F(Documents, LabelsAvoidDeclaredNamesAndFollowThePrefix) {
    Term_ const* fx = app(f, {x});
    // Declares a symbol with exactly the label fx would get, so get_define_label has to add an
    // underscore. Without that step a definition could clash with a declared symbol or hide it.
    sym(".def_" + id(fx), i);
    SmtLib2TermPrinter p1(&tm, nullptr, "", "", true, nullptr);
    std::string label;
    p1.get_define_label(fx, label);
    EXPECT_EQ(".def_" + id(fx) + "_", label);
    sym(".def_" + id(fx) + "_", i);
    // Same printer and term as before, with one more name taken. The label is worked out against
    // the symbols declared at the time of the call, and the old content of the string is replaced,
    // not extended.
    p1.get_define_label(fx, label);
    EXPECT_EQ(".def_" + id(fx) + "__", label);
    SmtLib2TermPrinter prefixed(&tm, settings(0, 1, "t!"), "", "", true, nullptr);
    prefixed.get_define_label(fx, label);
    EXPECT_EQ("t!" + id(fx), label);
    // The space means the label is no simple symbol, so the bars must enclose prefix and id
    // together; quoting the prefix alone would give two tokens.
    SmtLib2TermPrinter blank(&tm, settings(0, 1, "a b"), "", "", true, nullptr);
    blank.get_define_label(fx, label);
    EXPECT_EQ("|a b" + id(fx) + "|", label);
    SmtLib2TermPrinter empty(&tm, settings(0, 1, ""), "", "", true, nullptr);
    empty.get_define_label(x, label);
    EXPECT_EQ("", label);
}

TEST_F(Documents, ApplicationTexts) {
    // x is an Int and 1/2 a Real. The v2 text casts x with to_real so that both arguments of +
    // have the same sort, while v1 writes x as it stands.
    Term_ const* rx = tm.make_plus(x, tm.make_number(QNumber(1, 2)));
    // x is congruent to y modulo 3 exactly when 3 divides x - y, so the congruence prints as a
    // divisibility test on the difference.
    Term_ const* cong = tm.make_int_modular_congruence(QNumber(3), x, y);
    SmtLib2TermPrinter v2(&tm, nullptr, "", "", true, nullptr);
    SmtLib1TermPrinter v1(&tm, nullptr, "", "");
    EXPECT_EQ("(+ (to_real x) (/ 1 2))", atom(v2, rx));
    EXPECT_EQ("(+ x (/ 1 2))", atom(v1, rx));
    EXPECT_EQ("((_ divisible 3) (- x y))", atom(v2, cong));
    EXPECT_EQ("(divisible[3] (- x y))", atom(v1, cong));
    // The printer is in define-fun mode, but a single term has no script around it to hold
    // commands, so its definition becomes a let. The cast of x stays inside the sum's definition
    // and gets no label.
    EXPECT_EQ("(let ((.def_" + id(rx) + " (+ (to_real x) (/ 1 2)))) .def_" + id(rx) + ")",
              term(v2, rx, false));
}

TEST_F(Documents, CompactSharing) {
    SmtLib2TermPrinter v2(&tm, nullptr, "", "", true, nullptr);
    Term_ const* a = var("a", i);
    Term_ const* fx = app(f, {x});
    // fx sits under both equalities and is the one application used twice, so it alone is bound.
    // The equalities and the conjunction stay inline, unlike in the full let form, which labels
    // them as well.
    Term_ const* t = tm.make_and(tm.make_equal(fx, a), tm.make_equal(fx, y));
    std::string n = id(fx);
    EXPECT_EQ("(let ((.def_" + n + " (f x))) (and (= .def_" + n + " a) (= .def_" + n + " y)))",
              atom(v2, t));
    // With false as the third argument sharing is off, and the same f(x) is written out at both
    // uses.
    EXPECT_EQ("(and (= (f x) a) (= (f x) y))", atom(v2, t, false));

    // Cheap arithmetic over leaves is repeated up to three times; four uses share it.
    Symbol const* g3 = fun("g3", {i, i, i}, i);
    Symbol const* g4 = fun("g4", {i, i, i, i}, i);
    // The limit depends on the kind of term and not on the count alone: f(x) above is bound at two
    // uses already, while this sum is still inline at three.
    Term_ const* s = tm.make_plus(x, y);
    EXPECT_EQ("(g3 (+ x y) (+ x y) (+ x y))", atom(v2, app(g3, {s, s, s})));
    EXPECT_EQ("(let ((.def_" + id(s) + " (+ x y))) (g4 .def_" + id(s) + " .def_" + id(s) +
                  " .def_" + id(s) + " .def_" + id(s) + "))",
              atom(v2, app(g4, {s, s, s, s})));
    // (h t t) holds t twice; constants are never bound; the root is never bound.
    Symbol const* h = fun("h", {i, i}, i);
    Term_ const* hh = app(h, {fx, fx});
    EXPECT_EQ("(let ((.def_" + n + " (f x))) (h .def_" + n + " .def_" + n + "))", atom(v2, hh));
    EXPECT_EQ("(h x x)", atom(v2, app(h, {x, x})));

    // SMT-LIB v1 scopes.
    SmtLib1TermPrinter v1(&tm, nullptr, "", "");
    Term_ const* px2 = app(p, {fx});
    // px2 occurs in both disjunctions and is a formula, hence the flet. f(x) lies under px2 alone,
    // so it counts as one use and is written out inside that definition.
    Term_ const* both = tm.make_and(tm.make_or(px2, px), tm.make_or(px2, qy));
    EXPECT_EQ("(flet ($.def_" + id(px2) + " (p (f x))) (and (or $.def_" + id(px2) +
                  " (p x)) (or $.def_" + id(px2) + " (q y))))",
              atom(v1, both));
}

TEST_F(Documents, CompactQuantifiersDefineInsideTheirBinder) {
    Type const* s = tm.get_simple_type("S", false);
    Symbol const* g = fun("g", {s}, s);
    Symbol const* ps = fun("ps", {s}, b);
    Symbol const* qs = fun("qs", {s}, b);
    Symbol const* r2 = fun("r2", {s, s}, b);
    Term_ const* v = tm.make_named_variable("v", s);
    Term_ const* gv = app(g, {v});
    // gv is used twice and contains v. A let in front of the forall would leave that v outside its
    // binder, so the definition has to sit between the quantifier and the body.
    Term_ const* body = tm.make_and(app(ps, {gv}), app(qs, {gv}));
    Term_ const* fa = tm.make_forall(v, body);
    SmtLib2TermPrinter v2(&tm, nullptr, "", "", true, nullptr);
    std::string n = id(gv);
    EXPECT_EQ("(forall ((v |S|)) (let ((.def_" + n + " (g v))) (and (ps .def_" + n + ") (qs .def_" +
                  n + "))))",
              atom(v2, fa));

    // w outer, u inner: g(w) is defined in the outer binder, g(u) and r2(g(w), g(u)) in the
    // inner one (a dependent defined earlier is written in full in a later one's definition);
    // a closed shared term goes in front.
    Term_ const* w = tm.make_named_variable("w", s);
    Term_ const* u = tm.make_named_variable("u", s);
    Term_ const* c = var("c", s);
    Term_ const* gw = app(g, {w});
    Term_ const* gu = app(g, {u});
    Term_ const* gc = app(g, {c});
    // Four terms end up with two uses each: gw in rr and under ps in the outer body, gu in rr and
    // under ps in the inner body, gc once on each level, and rr in both inner disjunctions. rr
    // counts as a single user of gw and gu, however often it occurs itself.
    Term_ const* rr = app(r2, {gw, gu});
    Term_ const* inner = tm.make_exists(
        u, tm.make_and(tm.make_or(rr, app(ps, {gc})), tm.make_or(rr, app(ps, {gu}))));
    Term_ const* outer =
        tm.make_forall(w, tm.make_and(tm.make_or(inner, app(ps, {gw})), app(qs, {gc})));
    std::string L = ".def_";
    EXPECT_EQ("(let ((" + L + id(gc) + " (g c))) (forall ((w |S|)) (let ((" + L + id(gw) +
                  " (g w))) (and (or (exists ((u |S|)) (let ((" + L + id(gu) + " (g u))) (let ((" +
                  L + id(rr) + " (r2 " + L + id(gw) + " (g u)))) (and (or " + L + id(rr) + " (ps " +
                  L + id(gc) + ")) (or " + L + id(rr) + " (ps " + L + id(gu) + ")))))) (ps " + L +
                  id(gw) + ")) (qs " + L + id(gc) + ")))))",
              atom(v2, outer));
    // The inner quantifier is itself shared: the term over both variables is defined inside
    // the inner quantifier's definition, not in front of it.
    Term_ const* x2 = tm.make_named_variable("x2", s);
    Term_ const* y2 = tm.make_named_variable("y2", s);
    // d contains the variables of both quantifiers, so the inner binder, that of x2, decides where
    // it can be defined. qx still depends on y2, so its own let has to stay under the forall over
    // y2.
    Term_ const* d = app(r2, {x2, y2});
    Term_ const* qx = tm.make_forall(x2, tm.make_and(d, tm.make_not(d)));
    Term_ const* py = tm.make_forall(
        y2, tm.make_and(tm.make_or(qx, app(ps, {y2})), tm.make_or(qx, app(qs, {y2}))));
    EXPECT_EQ("(forall ((y2 |S|)) (let ((.def_" + id(qx) + " (forall ((x2 |S|)) (let ((.def_" +
                  id(d) + " (r2 x2 y2))) (and .def_" + id(d) + " (not .def_" + id(d) +
                  ")))))) (and (or .def_" + id(qx) + " (ps y2)) (or .def_" + id(qx) +
                  " (qs y2)))))",
              atom(v2, py));
    // A shared term over a variable no printed quantifier binds is defined in front.
    Term_ const* open = tm.make_and(app(ps, {gv}), app(qs, {gv}));
    EXPECT_EQ("(let ((.def_" + n + " (g v))) (and (ps .def_" + n + ") (qs .def_" + n + ")))",
              atom(v2, open));
}

TEST_F(Documents, DefinitionScripts) {
    Type const* s = tm.get_simple_type("S", false);
    Symbol const* ps = fun("ps", {s}, b);
    Term_ const* v = tm.make_named_variable("v", s);
    // A subterm with a free variable cannot become a plain constant in a script. pv turns into a
    // function with v as its parameter, and the definition of fa calls it with v under the forall.
    // fa is closed and takes no parameters.
    Term_ const* pv = app(ps, {v});
    Term_ const* fa = tm.make_forall(v, pv);
    SmtLib2TermPrinter defs(&tm, nullptr, "", "", true, nullptr);
    EXPECT_EQ(
        "(set-info :source |printed by Tarnsol|)\n(declare-sort |S| 0)\n"
        "(declare-fun ps (|S|) Bool)\n(define-fun .def_" +
            id(pv) + " ((v |S|)) Bool (ps v))\n(define-fun .def_" + id(fa) +
            " () Bool (forall ((v |S|)) (.def_" + id(pv) + " v)))\n(assert .def_" + id(fa) + ")\n",
        formula(defs, fa));
    // A quantified single term prints in the compact form.
    EXPECT_EQ("(forall ((v |S|)) (ps v))", term(defs, fa, true));

    SmtLib2TermPrinter lets(&tm, nullptr, "", "", false, nullptr);
    std::ostringstream out;
    // FAIL() returns from the test instead of throwing, so a print that goes through cannot be
    // mistaken for the expected error.
    try {
        lets.print_formula(out, fa);
        FAIL();
    } catch (const TermPrinter::error& e) {
        EXPECT_EQ(std::string("printing without use-defines is not supported for quantified "
                              "formulas"),
                  e.what());
    }
    EXPECT_EQ("(forall ((v |S|)) (ps v))", atom(lets, fa));  // still usable, compact form works

    // Two traced assertions share f(x): defined by the first only.
    Term_ const* fx = app(f, {x});
    Term_ const* a1 = tm.make_equal(fx, y);
    Term_ const* a2 = tm.make_leq(fx, x);
    std::ostringstream trace;
    // Both calls go through one printer, which remembers that f(x) is already defined in the
    // trace, so the second assertion just uses the label. The two outputs therefore belong in one
    // stream, in this order.
    defs.apitracer_print_term(trace, a1, "");
    defs.apitracer_print_term(trace, a2, ":interpolation-group g1");
    std::string F = ".def_" + id(fx);
    EXPECT_EQ("(define-fun " + F + " () Int (f x))\n(define-fun .def_" + id(a1) +
                  " () Bool (= " + F + " y))\n(assert .def_" + id(a1) + ")\n(define-fun .def_" +
                  id(a2) + " () Bool (<= " + F + " x))\n(assert (! .def_" + id(a2) +
                  " :interpolation-group g1))\n",
              trace.str());
    // In let mode the bindings sit inside the assert, so this text stands alone and needs no
    // define-fun before it.
    std::ostringstream let_trace;
    lets.apitracer_print_term(let_trace, a1, "");
    EXPECT_EQ("(assert (let ((" + F + " (f x)))\n(let ((.def_" + id(a1) + " (= " + F +
                  " y)))\n.def_" + id(a1) + ")))\n",
              let_trace.str());

    // Annotated terms: an annotated constant gets a definition carrying its annotation.
    Term_ const* c = var("c", b);
    // Maps a term to keyword and value pairs, printed as (! body :keyword value). In the script
    // below y has no entry and, being a constant, gets no definition.
    SmtLib2TermPrinter::AnnotationTable notes;
    notes[c].push_back({"named", "c1"});
    notes[a1].push_back({"named", "a"});
    SmtLib2TermPrinter annotated(&tm, nullptr, "", "", true, &notes);
    std::ostringstream script;
    // Declarations for the symbols of all listed terms come first, then the definitions in list
    // order: c, f(x), a1. The listed terms are defined but not asserted, and the script closes
    // with a trivial assert.
    annotated.print_terms(script, {c, a1, y});
    EXPECT_EQ(
        "(set-info :source |printed by Tarnsol|)\n(declare-fun x () Int)\n"
        "(declare-fun y () Int)\n(declare-fun f (Int) Int)\n(declare-fun c () Bool)\n"
        "(define-fun .def_" +
            id(c) + " () Bool (! c :named c1))\n(define-fun " + F +
            " () Int (f x))\n(define-fun .def_" + id(a1) + " () Bool (! (= " + F +
            " y) :named a))\n(assert true)\n",
        script.str());
}

}  // namespace
}  // namespace tarn
