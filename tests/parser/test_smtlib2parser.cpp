// The SMT-LIB v2 script reader over a real term manager: commands, sorts and declarations,
// terms and annotations, refused names, and deep input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "parser/smtlib2parser.h"
#include "terms/term.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// Runs scripts through one reader over one term manager, both built afresh for each test.
// Declarations, definitions and the logic outlive a single read, so the order of reads inside a
// test matters: a later script relies on names an earlier one introduced. Results are compared as
// pointers in many places, which works because the manager hands back the same term or type for
// the same content.
class ScriptReader : public ::testing::Test {
  protected:
    TermManager mgr;
    // Must stay below mgr: the reader takes its address, members are built in declaration order,
    // and they are destroyed in reverse, so the reader goes first.
    SmtLib2Parser reader{&mgr, true};

    const std::vector<Term_ const*>& read(const std::string& script) {
        std::istringstream in(script);
        return reader.parse_list(in);
    }
    // The message of the error the script raises, or "" when it reads fine.
    std::string error_of(const std::string& script) {
        // Catches std::exception rather than the parser's own error type, so messages raised as
        // other exception types can be compared in the same way. Some expected messages end in a
        // line number and others do not.
        try {
            read(script);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Wraps the text in an assert and takes the single term that comes back. The callers also pass
    // terms that are not Boolean, such as (+ c 1) or a constant of an array sort. A text that does
    // not read throws out of here and fails the test, so use error_of for refusals.
    Term_ const* term(const std::string& text) {
        const auto& ts = read("(assert " + text + ")");
        // This check does not stop the function, hence the null return below for an empty list.
        EXPECT_EQ(ts.size(), 1u);
        return ts.empty() ? nullptr : ts[0];
    }
    Type const* sort_of(const std::string& sort) {
        // The counter is static, so probe names keep growing across calls and tests and no two
        // probes share a name. The sort is then recovered by reading the new constant back and
        // asking its symbol for the output type.
        static int n = 0;
        const std::string name = "sort_probe_" + std::to_string(n++);
        read("(declare-const " + name + " " + sort + ")");
        return term(name)->get_symbol()->get_output_type();
    }
};

TEST_F(ScriptReader, ParseFoldsAssertions) {
    {
        std::istringstream in("(declare-const p Bool)");
        EXPECT_EQ(reader.parse(in), mgr.make_true());
    }
    // The script declared p already; building it again from the same name and type must give the
    // very term the reader returns below.
    Term_ const* p = mgr.make_constant(mgr.make_symbol("p", mgr.get_bool_type()));
    // No script declares q. Making the symbol in the manager is enough for the reader to resolve
    // it in the last block.
    Term_ const* q = mgr.make_constant(mgr.make_symbol("q", mgr.get_bool_type()));
    {
        std::istringstream in("(assert p)");
        EXPECT_EQ(reader.parse(in), p);
    }
    {
        std::istringstream in("(assert p) (assert q)");
        // The fold starts from true and nests to the left: with p and q it is ((true and p) and
        // q). With no assertion it is plain true, as the first block expects.
        EXPECT_EQ(reader.parse(in), mgr.make_and(mgr.make_and(mgr.make_true(), p), q));
    }
}

TEST_F(ScriptReader, Commands) {
    // Just one command here contributes a term, the final assert. It has to follow
    // reset-assertions, and the terms inside get-value and check-sat-assuming must not be counted
    // as assertions.
    const std::string ignored =
        "(set-logic QF_LIA)(declare-const x Int)(check-sat)(get-model)"
        "(set-option :produce-models true)(set-option :x 1.5)(set-option :y |a|)"
        "(set-info :status unsat)(get-value (x))(check-sat-assuming (true))(check-allsat ())"
        "(get-info :name)(get-assertions)(get-unsat-core)(get-proof)(get-assignment)"
        "(get-unsat-assumptions)(get-interpolant ())(reset-assertions)(assert (> x 0))";
    EXPECT_EQ(read(ignored).size(), 1u);
    // The script's set-info :status unsat leaves the status at 0.
    EXPECT_EQ(reader.get_status(), 0);
    EXPECT_EQ(reader.get_logic(), "QF_LIA");
    // The logic stays, and so does every declaration, for the next read.
    EXPECT_EQ(error_of("(assert (< x 1))\n(set-logic QF_LRA)"),
              "set-logic is invalid at this point (line: 2)");
    // exit ends the read; what follows is not even scanned.
    EXPECT_EQ(read("(assert (= x 1)) (exit) (assert (= x 2)) ) [ (push 1").size(), 1u);
    // .internal-parse-terms replaces what was asserted before.
    const auto& ts = read("(assert (= x 3)) (.internal-parse-terms ((= x 4) (= x 5)))");
    // Three terms are read but two remain, (= x 4) and (= x 5); the earlier (= x 3) has been
    // dropped.
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[0]->to_str(), term("(= x 4)")->to_str());
}

TEST_F(ScriptReader, RefusedCommandsCarryTheLine) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"\n\n\n\n\n\n(push 1)", "unsupported command: push (line: 7)"},
        {"(pop 1)", "unsupported command: pop (line: 1)"},
        {"(reset)", "unsupported command: reset (line: 1)"},
        {"(echo \"x\")", "unsupported command: echo (line: 1)"},
        {"(declare-const x Int)\n(minimize x)", "unsupported command: minimize (line: 2)"},
        {"(declare-const x Int)(maxmin x)", "unsupported command: maxmin (line: 1)"},
        {"(assert-soft true)", "unsupported command: assert-soft (line: 1)"},
        {"(get-objectives)", "unsupported command: get-objectives (line: 1)"},
        {"(load-objective-model 1)", "unsupported command: load-objective-model (line: 1)"},
        {"(assert true)\n(assert\n", "syntax error, unexpected end of file (line: 3)"},
        {"(set-logic QF_BV[32])", "unrecognized text: ["},
        {"(push 4294967297)", "numeral out of range: 4294967297 (line: 1)"},
        {"(set-logic A)(set-logic B)", "set-logic is invalid at this point (line: 1)"},
    };
    // Each case gets its own manager and reader, so a logic or declaration from one script cannot
    // change the answer to the next.
    for (const auto& c : cases) {
        TermManager m;
        SmtLib2Parser r(&m, false);
        std::istringstream in(c.script);
        try {
            r.parse_list(in);
            ADD_FAILURE() << c.script;
        } catch (const ParserInterface::error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.script;
        }
    }
}

TEST_F(ScriptReader, Sorts) {
    EXPECT_EQ(sort_of("Float32"), sort_of("(_ FloatingPoint 8 24)"));
    EXPECT_EQ(sort_of("Float64"), sort_of("(_ FloatingPoint 11 53)"));
    // The manager's significand width leaves out the hidden bit that SMT-LIB counts. Float16 is (_
    // FloatingPoint 5 11) in a script but 5, 10 here, and Float128 is 15, 113 against 15, 112.
    EXPECT_EQ(sort_of("Float16"), mgr.get_fp_type(5, 10));
    EXPECT_EQ(sort_of("Float128"), mgr.get_fp_type(15, 112));
    EXPECT_EQ(sort_of("RoundingMode"), mgr.get_fprounding_type());
    EXPECT_EQ(sort_of("(Array Int Real)"), mgr.get_array_type(mgr.get_int_type(),
                                                                mgr.get_real_type()));

    // Declaring U twice with the same arity is accepted. List takes one argument, and equal
    // arguments must yield the same type object, different ones a different type.
    read("(declare-sort List 1) (declare-sort U 0) (declare-sort U 0)");
    Type const* list_int = sort_of("(List Int)");
    EXPECT_EQ(list_int, sort_of("(List Int)"));
    EXPECT_NE(list_int, sort_of("(List Real)"));
    EXPECT_EQ(sort_of("U"), mgr.get_simple_type("U", true));

    // Defining Int as Real is accepted, yet Int goes on meaning the built-in sort. LL uses its
    // parameter two levels down, so (LL Int) has to expand to (List (List Int)).
    read("(define-sort Int () Real) (define-sort Word () (_ BitVec 32))"
         "(define-sort Pair (X Y) (Array X Y)) (define-sort LL (X) (List (List X)))");
    EXPECT_EQ(sort_of("Int"), mgr.get_int_type());
    EXPECT_EQ(sort_of("Word"), mgr.get_bv_type(32));
    EXPECT_EQ(sort_of("(Pair Int Real)"), sort_of("(Array Int Real)"));
    EXPECT_EQ(sort_of("(LL Int)"), sort_of("(List (List Int))"));

    const struct {
        const char* sort;
        const char* message;
    } errors[] = {
        {"(_ BitVec 8 8)", "Unknown indexed sort BitVec 8 8 (line: 1)"},
        {"(_ Foo 3)", "Unknown indexed sort Foo 3 (line: 1)"},
        {"(Array Int)", "wrong number of parameters for sort Array (line: 1)"},
        {"(Bool Real)", "sort Bool is not parametric (line: 1)"},
        {"(Int Real)", "wrong number of parameters for sort Int (line: 1)"},  // the alias above
        {"List", "wrong number of parameters for sort List (line: 1)"},
        {"(List Int Int)", "wrong number of parameters for sort List (line: 1)"},
        {"X", "undeclared sort X (line: 1)"},  // define-sort parameters are gone
        // FP widths as written: the significand counts the hidden bit.
        {"(_ FloatingPoint 5 2)",
         "too small exponent and/or mantissa width for FP numbers: 5, 2 (min is 2, 3)"},
        {"(_ FloatingPoint 1 5)",
         "too small exponent and/or mantissa width for FP numbers: 1, 5 (min is 2, 3)"},
        {"(_ FloatingPoint 8 0)", "Unknown indexed sort FloatingPoint 8 0 (line: 1)"},
        // Bool as a sort argument is refused as the sort that takes it, also through define-sort.
        {"(List Bool)", "Declared sorts with Bool as argument are not supported"},
        {"(LL Bool)", "Declared sorts with Bool as argument are not supported"},
        {"(Pair Bool Int)", "Arrays with Bool as argument are not supported"},
    };
    // The cases run in the reader that holds the declarations above, and several depend on them:
    // List, LL, Pair and the Int alias must already exist.
    for (const auto& e : errors) {
        EXPECT_EQ(error_of(std::string("(declare-const bad ") + e.sort + ")"), e.message)
            << e.sort;
    }
}

TEST_F(ScriptReader, DefineSortParameters) {
    // A parameter can never capture a bit-vector width.
    read("(define-sort W (X) (_ BitVec 1))");
    // The body's 1 is a width, not a sort, so passing Int for X must leave it alone and the result
    // is the plain one-bit vector.
    EXPECT_EQ(sort_of("(W Int)"), mgr.get_bv_type(1));
    EXPECT_EQ(sort_of("(_ BitVec 1)"), mgr.get_bv_type(1));
    read("(declare-sort U 0) (declare-sort L 1) (define-sort T () Int)");
    // A parameter may not reuse the name of a built-in sort, a declared sort without arguments, or
    // an alias. L takes one argument, so naming it bare gives the arity message instead. In the
    // last case the parameter Z is fine and it is the unknown Q in the body that is refused.
    const struct {
        const char* script;
        const char* message;
    } refused[] = {
        {"(define-sort S (Int) Int)", "sort parameter `Int' names an existing sort (line: 1)"},
        {"(define-sort S (Float32) Float32)",
         "sort parameter `Float32' names an existing sort (line: 1)"},
        {"(define-sort S (U) U)", "sort parameter `U' names an existing sort (line: 1)"},
        {"(define-sort S (L) L)", "wrong number of parameters for sort L (line: 1)"},
        {"(define-sort S (T) T)", "sort parameter `T' names an existing sort (line: 1)"},
        {"(define-sort S (BitVec) BitVec)",
         "sort parameter `BitVec' names an existing sort (line: 1)"},
        {"(define-sort S (Z Z) Z)", "duplicate sort parameter `Z' (line: 1)"},
        {"(define-sort S (Z) (Q Z))", "sort Q is not parametric (line: 1)"},
    };
    for (const auto& r : refused) EXPECT_EQ(error_of(r.script), r.message) << r.script;
    // Nothing was withdrawn but the refused definitions' own parameters.
    EXPECT_EQ(sort_of("Int"), mgr.get_int_type());
    EXPECT_EQ(sort_of("Float32"), mgr.get_fp_type(8, 23));
    EXPECT_EQ(sort_of("U"), mgr.get_simple_type("U", true));
    EXPECT_EQ(sort_of("T"), mgr.get_int_type());
    EXPECT_NE(sort_of("(L Int)"), nullptr);
    EXPECT_EQ(sort_of("(_ BitVec 4)"), mgr.get_bv_type(4));
    // For the declared U this same lookup returns the sort; for Z it must return null, which shows
    // that the refused definitions left no sort of that name behind in the manager.
    EXPECT_EQ(mgr.get_simple_type("Z", true), nullptr);
    EXPECT_EQ(error_of("(declare-const z Z)"), "undeclared sort Z (line: 1)");
}

TEST_F(ScriptReader, Declarations) {
    // Repeating the declaration of c with the same signature is accepted, whether written as
    // declare-fun or declare-const. Mixing a declaration and a definition of one name is refused
    // in both directions, as the g and c cases below check.
    read("(declare-fun f (Int) Int) (declare-fun c () Int) (declare-const c Int)"
         "(define-fun g ((x Int)) Int (+ x 1)) (define-fun k () Int 7)"
         "(declare-enum-sort Color (red green))");
    // Definitions are expanded while reading: g applied to c is the very term (+ c 1), with no
    // application of g left in it.
    EXPECT_EQ(term("(g c)"), term("(+ c 1)"));
    EXPECT_EQ(term("(= k 7)"), term("(= 7 7)"));
    EXPECT_EQ(error_of("(assert (= red green))"), "");
    const struct {
        const char* script;
        const char* message;
    } errors[] = {
        {"(declare-fun and (Int Int) Bool)", "`and' is a built-in function (line: 1)"},
        {"(declare-fun g () Int)", "`g' is already defined (line: 1)"},
        {"(define-fun c () Int 0)", "symbol `c' already defined"},
        {"(declare-fun .x () Int)", "`.x' is a reserved name (line: 1)"},
        {"(declare-const @y Int)", "`@y' is a reserved name (line: 1)"},
        {"(declare-sort .S 0)", "`.S' is a reserved name (line: 1)"},
        {"(define-sort .S () Int)", "`.S' is a reserved name (line: 1)"},
        {"(define-sort S (.X) Int)", "`.X' is a reserved name (line: 1)"},
        {"(declare-enum-sort .E (a))", "`.E' is a reserved name (line: 1)"},
        {"(declare-enum-sort E (.a))", "`.a' is a reserved name (line: 1)"},
        {"(assert (forall ((.v Int)) true))", "`.v' is a reserved name (line: 1)"},
        {"(assert (= .z 1))", "`.z' is a reserved name (line: 1)"},
        {"(declare-const x .S)", "`.S' is a reserved name (line: 1)"},
        {"(declare-const x (.S Int))", "`.S' is a reserved name (line: 1)"},
    };
    for (const auto& e : errors) EXPECT_EQ(error_of(e.script), e.message) << e.script;
    // Bindings may use reserved names: they never reach a declared symbol.
    read("(define-fun .x () Int 1) (define-fun .f ((.p Int)) Int .p)");
    // Here .x expands to 1, and .f puts 1 in place of .p and returns it, so both sides become the
    // numeral 1.
    EXPECT_EQ(term("(= .x (.f 1))"), term("(= 1 1)"));
    EXPECT_EQ(term("(let ((.l 2)) (= .l 2))"), term("(= 2 2)"));
}

// Every naming command keeps the operators and the Boolean constants; :named takes closed
// terms only. A refused command leaves the name free.
TEST_F(ScriptReader, NamesFollowOneRule) {
    read("(declare-const x Int)");
    const struct {
        const char* script;
        const char* message;
    } errors[] = {
        {"(define-fun + () Int 3)", "`+' is a built-in function"},
        {"(define-fun distinct ((a Int) (b Int)) Bool (= a b))",
         "`distinct' is a built-in function"},
        {"(define-fun true () Bool false)", "`true' is a built-in function"},
        {"(declare-const false Bool)", "`false' is a built-in function (line: 1)"},
        {"(declare-enum-sort E (e1 select))", "`select' is a built-in function (line: 1)"},
        {"(assert (! (> x 0) :named and))", "`and' is a built-in function"},
        {"(define-fun f ((y Int)) Bool (! (> y 0) :named q))",
         "`q' names a term with free variables"},
        {"(assert (forall ((z Int)) (! (> z x) :named q)))",
         "`q' names a term with free variables"},
    };
    for (const auto& e : errors) EXPECT_EQ(error_of(e.script), e.message) << e.script;
    // q was refused twice as a :named name, f had a refused body and E a refused member. All three
    // must still be free to declare, so a refusal has to come before the name is taken or be
    // undone.
    EXPECT_EQ(error_of("(declare-fun q () Bool)(declare-fun f () Int)(declare-sort E 0)"), "");
    // Closed terms inside binders, and let-bound names, may be named.
    const auto& ts = read(
        "(assert (exists ((z Int)) (and (= z x) (! (> x 1) :named p1))))"
        "(assert (let ((v (+ x 1))) (! (> v 2) :named p2)))(assert p1)(assert p2)");
    ASSERT_EQ(ts.size(), 4u);
    // The fourth assertion is the name p2 on its own. It gives the term with v already replaced,
    // although the let that bound v has closed.
    EXPECT_EQ(ts[3], term("(> (+ x 1) 2)"));
}

TEST_F(ScriptReader, QuantifiersNestPerVariable) {
    Term_ const* t = term("(forall ((x Int) (y Int)) (> x y))");
    // A quantifier term holds its variable as child 0 and its body as child 1. With two variables
    // the body of the outer one is the quantifier for y. In the printed form (> x y) appears as
    // the negation of x <= y.
    ASSERT_EQ(t->get_arity(), 2u);
    Term_ const* inner = t->get_child(1);
    EXPECT_EQ(inner->get_symbol(), t->get_symbol());  // the same quantifier over Int
    EXPECT_EQ(t->to_str(), "(`forall_int` 'x (`forall_int` 'y (`not` (`<=_int` 'x 'y))))");
    // The variables are popped: x is unknown again.
    EXPECT_NE(error_of("(assert (> x 0))"), "");
}

// A quoted reserved word is a plain name: as a bound variable, let name or definition it never
// replaces the quantifier around it.
TEST_F(ScriptReader, QuotedQuantifierWordsArePlainNames) {
    read("(declare-sort S 0)(declare-const s S)");
    // Variable names stay unique in the term manager: a reused name gets a suffix.
    const struct {
        // The order of the cases matters, since they share a manager. The first one uses up the
        // variable name forall, so the same name in the second prints as forall_0, while exists is
        // new there and keeps its spelling.
        const char* script;
        const char* expected;
    } cases[] = {
        {"(forall ((|forall| S)) (= |forall| s))", "(`forall_S` 'forall (`=_S` 'forall s))"},
        {"(exists ((|exists| S) (|forall| S)) (= |exists| |forall|))",
         "(`exists_S` 'exists (`exists_S` 'forall_0 (`=_S` 'exists 'forall_0)))"},
        {"(let ((|forall| s)) (forall ((x S)) (= x |forall|)))", "(`forall_S` 'x (`=_S` 'x s))"},
    };
    for (const auto& c : cases) {
        Term_ const* t = term(c.script);
        ASSERT_NE(t, nullptr) << c.script;
        EXPECT_EQ(t->to_str(), c.expected) << c.script;
    }
    // Now the word names a defined constant rather than a bound one, and the unquoted exists that
    // follows must still be read as the quantifier.
    read("(define-fun |exists| () Bool true)");
    EXPECT_EQ(term("(exists ((y S)) (= y s))")->to_str(), "(`exists_S` 'y (`=_S` 'y s))");
}

TEST_F(ScriptReader, NamedTermsAndAnnotations) {
    read("(declare-const x Int)(declare-const y Int)");
    // The third assert gives p1 to the same term again, which is allowed; another term may not
    // take it, as checked at the end. The last one annotates that same atom without a value.
    const auto& ts = read(
        "(assert (! (> x 0) :named p1))\n(assert p1)\n(assert (! (> x 0) :named p1))"
        "(assert (! (< y 0) :interpolation-group g1 :named |n m|))(assert |n m|)"
        "(assert (! (> x 0) :k))");
    ASSERT_EQ(ts.size(), 6u);
    Term_ const* atom = ts[0];
    EXPECT_EQ(ts[1], atom);
    EXPECT_EQ(ts[4], ts[3]);
    std::istringstream none("");
    // Reading an empty script lists the names given by earlier reads. p1 appears once although it
    // was given twice, and the quoted name comes without its bars.
    const auto& named = reader.parse_named(none);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].name, "p1");
    EXPECT_EQ(named[0].term, atom);
    EXPECT_EQ(named[1].name, "n m");
    const auto* a = reader.get_annotations(atom);
    ASSERT_NE(a, nullptr);
    // Annotations collect on the shared term from all three places that annotate it, in reading
    // order. A repeated pair is kept, and an attribute without a value is stored with an empty
    // string.
    EXPECT_EQ(*a, (SmtLib2AbstractParser::Attributes{
                      {":named", "p1"}, {":named", "p1"}, {":k", ""}}));
    EXPECT_EQ(*reader.get_annotations(ts[3]),
              (SmtLib2AbstractParser::Attributes{{":interpolation-group", "g1"},
                                                 {":named", "n m"}}));
    EXPECT_EQ(reader.get_annotations(mgr.make_true()), nullptr);
    // Listed once each, by term id (y's atom was made after x's).
    Term_ const* late = term("(! (= x y) :k)");
    std::vector<Term_ const*> annotated;
    reader.get_annotated_terms(annotated);
    EXPECT_EQ(annotated, (std::vector<Term_ const*>{atom, ts[3], late}));

    // The two refusals differ: p1 already names another term, while x is a declared symbol.
    EXPECT_EQ(error_of("(assert (! (< x 5) :named p1))"), "name `p1' already used (line: 1)");
    EXPECT_EQ(error_of("(assert (! (< x 5) :named x))"), "symbol `x' already defined");
}

// A let binds all its names at once: each binding's term sees the enclosing names only.
TEST_F(ScriptReader, LetBindsItsNamesAtOnce) {
    read("(declare-const x Int)(declare-const y Int)(declare-const p Bool)"
         "(define-fun f ((a Int)) Int (let ((a 0) (b a)) b))");
    // In the fourth case a is x outside. The inner let takes c from that outer a, so c is x, and
    // sets its own a to 2, giving (+ x 2) for b; the body then sees a as 1. In the third the names
    // swap, so a is y and b is x. In f the new b takes the parameter, not the 0 bound beside it,
    // so (f 5) is 5.
    const struct {
        const char* let;
        const char* same_as;
    } cases[] = {
        {"(let ((a x)) (let ((a 1) (b a)) (= b 0)))", "(= x 0)"},
        {"(let ((a p)) (let ((a (not a)) (b a)) (and a b)))", "(and (not p) p)"},
        {"(let ((a x) (b y)) (let ((a b) (b a)) (< a b)))", "(< y x)"},
        {"(let ((a x)) (let ((a 1) (b (let ((c a) (a 2)) (+ c a)))) (= a b)))", "(= 1 (+ x 2))"},
        {"(= (f 5) 1)", "(= 5 1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(term(c.let), term(c.same_as)) << c.let;
    // Binding at once also means that one let cannot bind the same name twice.
    EXPECT_EQ(error_of("(assert (let ((a 1) (a 2)) (= a x)))"), "symbol `a' already defined");
}

TEST_F(ScriptReader, FailedReadClosesItsScopes) {
    read("(declare-const x Int)");
    // The unknown name is met with three scopes open: the let of y, the forall over z and the let
    // of w. The error leaves through all of them, so none is closed by its own closing
    // parenthesis.
    EXPECT_NE(error_of("(assert (let ((y 1)) (forall ((z Int)) (let ((w z)) (= w undeclared)))))"),
              "");
    // None of y, z, w is in scope for the next read.
    for (const char* name : {"y", "z", "w"}) {
        EXPECT_EQ(error_of(std::string("(assert (= x ") + name + "))"),
                  std::string("unknown symbol: ") + name)
            << name;
    }
    // Binding y again with another value shows that the reader is still usable after the failures.
    EXPECT_EQ(read("(assert (let ((y 2)) (= x y)))").size(), 1u);
}

// A reader over its own term manager.
struct OwnReader {
    TermManager mgr;
    SmtLib2Parser reader{&mgr, false};
    std::string error_of(const std::string& script) {
        std::istringstream in(script);
        try {
            reader.parse_list(in);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

// Numerals, interpreted operators and bound variables have names in the signature that a
// script can spell. Whether such a name exists must not change what a script means: every
// spelling gets the same answer before and after the term it names is made.
TEST(ScriptReaderNames, InternalNamesAnswerAlikeBeforeAndAfterTheirTerms) {
    // Both readers get these declarations, so a difference in their answers can come only from the
    // internal terms that the second one reads in addition.
    const std::string decls =
        "(declare-const x Int) (declare-const z Real) (declare-const b (_ BitVec 2))"
        "(declare-const f Float32) (declare-const a (Array Int Int)) (declare-fun g (Int) Int)"
        "(define-fun h ((p Int)) Int (+ p 1))";
    // Terms whose symbols are internal: numerals of every kind, operator families, bound
    // variables.
    const std::string internal_terms =
        "(assert (>= (- x (- 555)) 555)) (assert (= z 1.5)) (assert (= z (/ 1 2)))"
        "(assert (= b #b01)) (assert (bvult (bvadd b b) ((_ extract 1 0) #x7)))"
        "(assert (fp.lt f ((_ to_fp 8 24) RNE 0.5))) (assert (= (select (store a 1 2) x) (h x)))"
        "(assert (forall ((y Int)) (exists ((w Real)) (< (to_real y) w))))"
        "(assert (= (ite (< x 0) (mod x 3) (div x 3)) (g 7)))";
    // Tokens that are no SMT-LIB numerals, and quoted spellings of internal names.
    const std::vector<std::string> tokens = {
        "-555",  "3/2", "-3/2",      "1_2",         "+_int",     "|1/2|", "|555|", "|-555|",
        "|3_2|", "|0|", "|`+_int`|", "|`bvadd_2`|", "|`=_int`|", "|'y|",  "|'1|"};
    OwnReader before, after;
    ASSERT_EQ(before.error_of(decls), "");
    ASSERT_EQ(after.error_of(decls + internal_terms), "");
    for (const std::string& tok : tokens) {
        // Bars are quoting and not part of the name, so the messages show it without them: |1/2|
        // is reported as 1/2.
        const std::string name = tok[0] == '|' ? tok.substr(1, tok.size() - 2) : tok;
        // Each token is tried as a constant, as the head of an application and as a let name. The
        // first two must report it as unknown; the third must read without error.
        const struct {
            std::string script;
            std::string answer;
        } probes[] = {
            {"(assert (= x " + tok + "))", "unknown symbol: " + name},
            {"(assert (= x (" + tok + " x x)))", "unknown symbol: " + name},
            // A let may take any of these names: it shadows nothing.
            {"(assert (let ((" + tok + " 3)) (= x " + tok + ")))", ""},
        };
        for (const auto& p : probes) {
            EXPECT_EQ(before.error_of(p.script), p.answer) << p.script;
            EXPECT_EQ(after.error_of(p.script), p.answer) << p.script;
        }
    }
    // Every internal name the terms above made, quoted, is unknown as a constant and as a
    // function, in that manager and in one where most of them do not exist.
    std::vector<std::string> names;
    // Names are copied into a list first and probed afterwards, so the loop over the signature is
    // finished before more scripts are read into that manager.
    for (const auto& e : *after.mgr.get_signature()) {
        Symbol const* s = e.second;
        const std::string n = s->get_name();
        // A quoted symbol cannot contain a bar or a backslash, so such a name cannot be spelled in
        // a script.
        if (n.find_first_of("|\\") != std::string::npos) continue;
        if (after.mgr.is_number(s) || n[0] == '`' || n[0] == '\'') names.push_back(n);
    }
    // Guards against an empty harvest, with which the loop below would pass without testing much.
    EXPECT_GT(names.size(), 30u);
    OwnReader fresh;
    ASSERT_EQ(fresh.error_of(decls), "");
    for (const std::string& n : names) {
        for (OwnReader* r : {&after, &fresh}) {
            EXPECT_EQ(r->error_of("(assert (= x |" + n + "|))"), "unknown symbol: " + n);
            EXPECT_EQ(r->error_of("(assert (= x (|" + n + "| x)))"), "unknown symbol: " + n);
        }
    }
    // One naming rule: a definition and a :named name get the answer a declaration gets (the
    // same refusal, or the name), whether the internal terms exist or not.
    for (const std::string& tok : tokens) {
        // New readers for each token, because a name that is accepted is taken from then on. The
        // declaration's answer, whether a message or an empty string, is the yardstick for the
        // definitions and the :named form.
        OwnReader decl, named;
        ASSERT_EQ(decl.error_of(decls), "");
        ASSERT_EQ(named.error_of(decls), "");
        const std::string answer = decl.error_of("(declare-fun " + tok + " () Int)");
        const std::string def = "(define-fun " + tok + " () Int 4)";
        EXPECT_EQ(before.error_of(def), answer) << def;
        EXPECT_EQ(after.error_of(def), answer) << def;
        EXPECT_EQ(named.error_of("(assert (! (> x 0) :named " + tok + "))"), answer) << tok;
    }
}

TEST_F(ScriptReader, DeepInput) {
    read("(declare-fun f (Int) Int)");
    // With a million nested applications, a reader that used a call frame for each level would
    // risk running out of stack. The test asks just that the read completes with its one
    // assertion.
    const int depth = 1000000;
    std::string deep = "(assert (= 0 ";
    for (int i = 0; i < depth; ++i) deep += "(f ";
    deep += "0";
    deep.append(depth, ')');
    deep += "))";
    EXPECT_EQ(read(deep).size(), 1u);
    // This nests scopes as well as terms: v0 is (f 0), v1 is (f v0) and so on, each let standing
    // in the body of the one before. The final v99999 therefore stands for 100000 applications of
    // f to 0.
    const int lets = 100000;
    std::string chain = "(assert (= 0 ";
    for (int i = 0; i < lets; ++i) {
        // The three closing parentheses end the application, the binding and the binding list. The
        // let itself stays open until the run of closing parentheses added after the loop.
        chain += "(let ((v" + std::to_string(i) + " (f " +
                 (i == 0 ? std::string("0") : "v" + std::to_string(i - 1)) + "))) ";
    }
    chain += "v" + std::to_string(lets - 1);
    chain.append(lets, ')');
    chain += "))";
    EXPECT_EQ(read(chain).size(), 1u);
}

}  // namespace
}  // namespace tarn
