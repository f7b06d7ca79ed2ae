// The SMT-LIB v2 scanner and grammar against a recording callback object: callback orders,
// syntax-error texts, token rules, ownership of token texts, exceptions, interactivity over a
// pipe and deep input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/toplevelinterface.h"
#include "parser/test_smtlib2_mock.h"

namespace tarn {
namespace {

using testing_mock::RecordingParser;
using testing_mock::Session;

// The callbacks of the first command of `input`.
std::string callbacks(const std::string& input, int* result = nullptr) {
    // parse() is called once, so text after the first command is left unread. throw_on_error keeps
    // its default, so a syntax error leaves this function as an exception and does not return 1.
    std::istringstream in(input);
    RecordingParser p;
    Session s(in, &p);
    const int r = s.parse();
    if (result != nullptr) *result = r;
    return p.joined();
}

// Terms and sorts are numbered separately in the order they are made, so the logs pin down the
// order of evaluation: in (assert (x y)) the argument y is t1 and the application t2. For an
// annotated term the enclosing command receives the inner term: the first row makes t2 by
// annotating t1, and asserts t1.
TEST(SmtLib2Grammar, CallbackOrders) {
    // Commands such as get-value pass text and build no terms. The text is put together from
    // tokens, with single spaces and numerals by value, so (_ bv5 008) turns into (_ bv5 8).
    // set-option drops the delimiters of its value, so |a b| becomes a b, while set-info keeps
    // them.
    const struct {
        const char* input;
        // In define-fun a parameter is bound as soon as its own sort is made, before the next sort
        // is read, and the namespace is popped before define_function is called. Without
        // parameters no namespace is opened. A let differs: it opens its namespace after the
        // values are built, so the a in (b a) is looked up outside the let.
        const char* expected;
    } cases[] = {
        {"(assert (! x :named n))",
         "make_term x - =t1; annotate_term t1 [:named=n] =t2; assert_formula t1"},
        {"(assert (! (f x) :a :b (1 (_ bv5 008)) :named |n m|))",
         "make_term x - =t1; make_term f - [t1] =t2; "
         "annotate_term t2 [:a= :b=(1 (_ bv5 8)) :named=|n m|] =t3; assert_formula t2"},
        {"(declare-fun f (Int Bool) Real)",
         "make_sort Int =s1; make_sort Bool =s2; make_sort Real =s3; "
         "make_function_sort [s1 s2 s3] =s4; declare_function f s4"},
        {"(declare-fun |x y| () Int)", "make_sort Int =s1; declare_function x y s1"},
        {"(declare-const c (_ BitVec 008))", "make_sort BitVec [8] =s1; declare_function c s1"},
        {"(define-sort S (X Y) (Array X Y))",
         "declare_sort X 0; make_sort X =s1; declare_sort Y 0; make_sort Y =s2; "
         "make_sort X =s3; make_sort Y =s4; make_parametric_sort Array [s3 s4] =s5; "
         "define_sort S [s1 s2] s5"},
        {"(define-sort W () Int)", "make_sort Int =s1; define_sort W [] s1"},
        {"(declare-sort |U V| 2)", "declare_sort U V 2"},
        {"(declare-enum-sort Color (red |dark green|))",
         "declare_enum_sort Color [red|dark green]"},
        {"(define-fun g ((x Int) (y Bool)) Int x)",
         "make_sort Int =s1; push_let_namespace true; make_fresh_variable s1 =t1; "
         "define_let_binding x t1 true; make_sort Bool =s2; make_fresh_variable s2 =t2; "
         "define_let_binding y t2 true; make_sort Int =s3; make_term x - =t3; "
         "pop_let_namespace true; define_function g [t1 t2] s3 t3"},
        {"(define-fun c () Int 5)",
         "make_sort Int =s1; make_number_term 5 =t1; "
         "define_function c s1 t1"},
        {"(define-const c Real 0.5)",
         "make_sort Real =s1; make_number_term 0.5 =t1; "
         "define_function c s1 t1"},
        {"(assert (x y))", "make_term y - =t1; make_term x - [t1] =t2; assert_formula t2"},
        {"(assert ((_ extract 3 0) v))",
         "make_term v - =t1; make_term extract - (3 0) [t1] =t2; assert_formula t2"},
        {"(assert (_ bv5 8))", "make_term bv5 - (8) =t1; assert_formula t1"},
        {"(assert ((as const (Array Int Int)) 0))",
         "make_sort Int =s1; make_sort Int =s2; make_parametric_sort Array [s1 s2] =s3; "
         "make_number_term 0 =t1; make_term const s3 [t1] =t2; assert_formula t2"},
        {"(assert (as nil (List Int)))",
         "make_sort Int =s1; make_parametric_sort List [s1] =s2; make_term nil s2 =t1; "
         "assert_formula t1"},
        // The terms of all bindings are built before the first name is bound.
        {"(assert (let ((a 1) (b a)) b))",
         "make_number_term 1 =t1; make_term a - =t2; push_let_namespace false; "
         "define_let_binding a t1 false; define_let_binding b t2 false; make_term b - =t3; "
         "pop_let_namespace false; assert_formula t3"},
        {"(assert (forall ((x Int) (|y z| Int)) p))",
         "make_sort Int =s1; make_named_variable x s1 =t1; push_bound_variable x t1; "
         "make_sort Int =s2; make_named_variable y z s2 =t2; push_bound_variable y z t2; "
         "make_term p - =t3; make_forall_term [t1 t2] t3 =t4; assert_formula t4"},
        {"(assert (exists ((x Real)) x))",
         "make_sort Real =s1; make_named_variable x s1 =t1; push_bound_variable x t1; "
         "make_term x - =t2; make_exists_term [t1] t2 =t3; assert_formula t3"},
        {"(assert #x1F)", "make_number_term 1F 8 16 =t1; assert_formula t1"},
        {"(assert #b0010)", "make_number_term 0010 4 2 =t1; assert_formula t1"},
        {"(check-allsat ())", "check_allsat []"},
        {"(check-allsat (a (not  b)))", "check_allsat [a|(not b)]"},
        {"(get-interpolant ())", "get_interpolant []"},
        {"(get-interpolant (g1 (g2 g3)))", "get_interpolant [g1|(g2 g3)]"},
        {"(check-sat-assuming (a (not  b)))", "check_sat_assuming [a|(not b)]"},
        {"(check-sat-assumptions (a))", "check_sat_assuming [a]"},
        {"(.internal-parse-terms (a b))",
         "make_term a - =t1; make_term b - =t2; internal_set_parsed_terms [t1 t2]"},
        {"(get-value ((f x) #b01))", "get_value [(f x)|#b01]"},
        {"(get-value ((_ bv5 008) (f (_ x 1 2) let) :k \"s t\" |q r|  ( ) ))",
         "get_value [(_ bv5 8)|(f (_ x 1 2) let)|:k|s t||q r||()]"},
        {"(set-logic |QF_LIA|)", "set_logic QF_LIA"},
        {"(set-option :produce-models true)", "set_option :produce-models int:1"},
        {"(set-option :x false)", "set_option :x int:0"},
        {"(set-option :timeout 2.5)", "set_option :timeout dbl:2.5"},
        {"(set-option :x none)", "set_option :x dbl:0"},
        {"(set-option :x None)", "set_option :x str:None"},
        {"(set-option :x |a b|)", "set_option :x str:a b"},
        {"(set-option :x \"a b\")", "set_option :x str:a b"},
        {"(set-option :random-seed 0042)", "set_option :random-seed int:42"},
        {"(set-info :status sat)", "set_info :status sat"},
        {"(set-info :source |a (b) c|)", "set_info :source |a (b) c|"},
        {"(set-info :notes \"a\"\"b)\")", "set_info :notes \"a\"\"b)\""},
        {"(get-info :name)", "get_info :name"},
        {"(push 1)", "push 1"},
        {"(pop 2147483647)", "pop 2147483647"},
        {"(echo \"hi\")", "generic_command echo [hi]"},
        {"(reset)", "generic_command reset"},
        {"(|my cmd| a (b c))", "generic_command |my cmd| [a|(b c)]"},
        {"(minimize x :weight 2 :dweight 3)",
         "make_term x - =t1; make_number_term 2 =t2; make_number_term 3 =t3; "
         "push_minimize t1 {w=t3 id= signed=false}"},
        {"(minimize x :id a :weight 2 :dweight 3)",
         "make_term x - =t1; make_number_term 2 =t2; make_number_term 3 =t3; "
         "push_minimize t1 {w=t3 id=a signed=false}"},
        {"(maximize x)", "make_term x - =t1; push_maximize t1 {w=- id= signed=false}"},
        {"(minmax a b :id o :signed)",
         "make_term a - =t1; make_term b - =t2; push_minmax [t1 t2] {w=- id=o signed=true}"},
        {"(maxmin a :signed :id |o p|)",
         "make_term a - =t1; push_maxmin [t1] {w=- id=|o p| signed=true}"},
        {"(assert-soft p :weight 2)",
         "make_term p - =t1; make_number_term 2 =t2; assert_soft_formula t1 {w=t2 id= "
         "signed=false}"},
        {"(load-objective-model 3)", "load_objective_model 3"},
        {"(get-objectives)", "get_objectives"},
        {"(exit)", "exit"},
        {"(reset-assertions)", "reset_assertions"},
        {"(get-unsat-assumptions)", "get_unsat_assumptions"},
        {"( get-model ; comment\n )", "get_model"},
    };
    for (const auto& c : cases) {
        // Starts at a value that is neither 0 nor 1, the two results parse() gives in these tests.
        int r = -1;
        EXPECT_EQ(callbacks(c.input, &r), c.expected) << c.input;
        EXPECT_EQ(r, 0) << c.input;
    }
}

// Syntax errors with the callbacks made before them; handle_error returns, so each call
// fails with result 1.
TEST(SmtLib2Grammar, SyntaxErrors) {
    // The out-of-range rows include numbers that would look harmless if cut to 32 bits: 4294967297
    // is 2^32 + 1 and would become 1, and 4294967304 is 2^32 + 8 and would become a bit width of
    // 8. For pop the limit lies between 2147483647, accepted in CallbackOrders, and 2147483648
    // here.
    const struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"(declare-sort S)", "syntax error, unexpected ')', expecting NUMERAL"},
        {"(set-option :x #b1)",
         "syntax error, unexpected BINCONSTANT, expecting RATCONSTANT or NUMERAL or STRING or "
         "SYMBOL"},
        {"(assert (! x :id a))", "syntax error, unexpected :id, expecting KEYWORD"},
        {"(assert 1,2)", "syntax error, unexpected invalid token, expecting ')'"},
        {"(assert x y)", "syntax error, unexpected SYMBOL, expecting ')'"},
        {"(assert (forall () x))", "syntax error, unexpected ')', expecting '('"},
        {"(assert (let () x))", "syntax error, unexpected ')', expecting '('"},
        {"(assert (let ((a 1) b) a))", "syntax error, unexpected SYMBOL, expecting ')'"},
        {"(declare-fun f (Int) )", "syntax error, unexpected ')', expecting SYMBOL or '('"},
        {"(declare-fun f (Int :k) Int)",
         "syntax error, unexpected KEYWORD, expecting SYMBOL or '(' or ')'"},
        {"(check-sat-assuming ())", "syntax error, unexpected ')'"},
        {"(declare-fun exit () Bool)", "syntax error, unexpected exit, expecting SYMBOL"},
        {"(define-fun f ((x Int) y) Int x)",
         "syntax error, unexpected SYMBOL, expecting '(' or ')'"},
        {"(assert (forall ((x Int) y) x))",
         "syntax error, unexpected SYMBOL, expecting '(' or ')'"},
        {"(assert ((x) y))", "syntax error, unexpected SYMBOL, expecting as or _"},
        {"(assert (as (x) Int))", "syntax error, unexpected SYMBOL, expecting _"},
        {"(declare-const x (_ BitVec))", "syntax error, unexpected ')', expecting NUMERAL"},
        {"(declare-const x (_ BitVec 8 x))",
         "syntax error, unexpected SYMBOL, expecting NUMERAL or ')'"},
        {"(declare-const x (Array))", "syntax error, unexpected ')', expecting SYMBOL or '('"},
        {"(declare-const x ())", "syntax error, unexpected ')', expecting SYMBOL or _"},
        {"(define-sort S (X 1) X)", "syntax error, unexpected NUMERAL, expecting SYMBOL or ')'"},
        {"(assert (! x :k v 3))", "syntax error, unexpected NUMERAL, expecting KEYWORD or ')'"},
        {"(assert (! x))", "syntax error, unexpected ')', expecting KEYWORD"},
        {"(set-info)", "syntax error, unexpected ')', expecting KEYWORD"},
        {"(get-value (x (! y)))", "syntax error, unexpected !"},
        {"(push 1", "syntax error, unexpected end of file, expecting ')'"},
        {"(check-sat x)", "syntax error, unexpected SYMBOL, expecting ')'"},
        {"(", "syntax error, unexpected end of file"},
        {"(push 4294967297)", "numeral out of range: 4294967297"},
        {"(pop 2147483648)", "numeral out of range: 2147483648"},
        {"(set-option :x 99999999999)", "numeral out of range: 99999999999"},
        {"(declare-sort U 4294967296)", "numeral out of range: 4294967296"},
        {"(declare-const x (_ BitVec 4294967304))", "numeral out of range: 4294967304"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        RecordingParser p;
        // With the default, handle_error() would throw and there would be no result to compare.
        p.throw_on_error = false;
        Session s(in, &p);
        EXPECT_EQ(s.parse(), 1) << c.input;
        // A failed call reports once and gives up. ASSERT protects the access to errors[0] below.
        ASSERT_EQ(p.errors.size(), 1u) << c.input;
        EXPECT_EQ(p.errors[0], c.message) << c.input;
        // A numeral out of range stops its command before any callback of its own.
        if (std::string(c.message).rfind("numeral", 0) == 0) {
            // The range check must come before the callback: once push or declare_sort had been
            // called with a wrong number, the error would be too late.
            EXPECT_EQ(p.joined(), "") << c.input;
        }
    }
}

TEST(SmtLib2Grammar, CallsAndResults) {
    // One command per call; a call reads nothing past its ")".
    std::istringstream in("(check-sat)(get-model) foo (exit) ) (push 1");
    RecordingParser p;
    p.throw_on_error = false;
    Session s(in, &p);
    std::vector<int> results;
    while (!s.extra.at_end) results.push_back(s.parse());
    // The results belong to check-sat, get-model, foo, exit, the stray ")" and the unfinished
    // push. at_end turns true when a call meets the end of the input, here the sixth, and that
    // ends the loop.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(p.joined(), "check_sat; get_model; exit");
    // Three calls failed but there is one message: foo and the stray ")" stand outside a command
    // and give result 1 without a report.
    EXPECT_EQ(p.errors,
              (std::vector<std::string>{"syntax error, unexpected end of file, expecting ')'"}));
    // The first byte marks the token slot as in use. Zero here means that the failed calls gave it
    // back too.
    EXPECT_EQ(p.token_buffer[0], 0);
}

TEST(SmtLib2Grammar, ErrorLeavesRestForNextCall) {
    std::istringstream in("(assert x y) (check-sat)\n(get-model)");
    RecordingParser p;
    Session s(in, &p);
    // Thrown at y, where ")" was expected. The input after y has not been read.
    EXPECT_THROW(s.parse(), ParserInterface::error);
    EXPECT_EQ(s.extra.depth, 1);  // the failed command is still open
    // The rest of the failed command, then the next ones.
    EXPECT_EQ(s.parse(), 1);  // ")"
    EXPECT_EQ(s.parse(), 0);
    // Still 1, because the call stopped at the ")" of check-sat and has not read the newline
    // behind it.
    EXPECT_EQ(s.line(), 1);
    EXPECT_EQ(s.parse(), 0);
    EXPECT_EQ(s.line(), 2);
    // The term for x was made before y was seen, so it stays in the log of the failed command.
    EXPECT_EQ(p.joined(), "make_term x - =t1; check_sat; get_model");
}

// Lexing without the grammar: each token as KIND:text.
std::string tokens(const std::string& input, bool* at_end = nullptr) {
    std::istringstream in(input);
    RecordingParser p;
    Session s(in, &p);
    std::string out;
    for (;;) {
        TARN_SMTLIB2_PARSER_STYPE v;
        TARN_SMTLIB2_PARSER_LTYPE l;
        // Tokens such as parentheses carry no text, so the field gets a defined value first.
        v.text = nullptr;
        int k;
        try {
            k = tarn_smtlib2_parser_lex(&v, &l, s.scanner);
        } catch (const ParserInterface::error& e) {
            // Lexing goes on after the rejected character, which is why #b2 gives an error for #
            // and then the symbol b2.
            out += std::string(out.empty() ? "" : " ") + "ERR(" + e.what() + ")";
            continue;
        }
        // Code 0 is the end of the input.
        if (k == 0) break;
        // Indexed by the distance from BINCONSTANT, so the order must follow the token codes from
        // BINCONSTANT to KEYWORD.
        static const char* names[] = {"BIN", "HEX", "RAT", "NUM", "STR", "SYM", "KEY"};
        std::string t;
        if (k >= BINCONSTANT && k <= KEYWORD) {
            t = std::string(names[k - BINCONSTANT]) + ":" + v.text;
            // A text lies either in the parser's slot, right behind the mark byte, or on the heap.
            // The slot is released by clearing the mark, a heap text by free(). Mixing them up
            // would pass free() an address inside token_buffer, or leak.
            if (v.text == p.token_buffer + 1) {
                p.token_buffer[0] = 0;
            } else {
                free(v.text);
            }
        } else if (k < 256) {
            // Codes below 256 are the characters themselves.
            t = std::string(1, static_cast<char>(k));
        } else {
            // Reserved words appear by token number, so renumbering the tokens in the grammar
            // changes the expected rows, such as 307 for :id.
            t = std::to_string(k);
        }
        out += (out.empty() ? "" : " ") + t;
    }
    if (at_end != nullptr) *at_end = s.extra.at_end;
    return out;
}

// Reserved words count just as whole words in their exact case: set-logic is a token of its own,
// SET-LOGIC and lets are symbols. 1a and -1 are symbols too, while 01 is a numeral. A string or
// |symbol| left open to the end of the input gives neither a token nor an error.
TEST(SmtLib2Scanner, TokenRules) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"SET-LOGIC Let exit! lets", "SYM:SET-LOGIC SYM:Let SYM:exit! SYM:lets"},
        {"1a -1 1. .5 1e5 .", "SYM:1a SYM:-1 SYM:1. SYM:.5 SYM:1e5 SYM:."},
        {"01 00.1 #b101 #x1fA", "NUM:01 RAT:00.1 BIN:#b101 HEX:#x1fA"},
        {":a/b", "KEY::a SYM:/b"},
        {":id :signed :weight :dweight :ID :idx", "307 308 309 310 KEY::ID KEY::idx"},
        {"as _ let ! forall exists", "266 267 268 269 270 271"},
        {"set-logic load-objective-model .internal-parse-terms", "272 306 299"},
        {"check-sat-assuming check-sat-assumptions check-sat", "294 294 283"},
        {"|a\\|b| |a b| || |x\\y|", "SYM:|a|b| SYM:|a b| SYM:|| SYM:|x\\y|"},
        {"\"a\"\"b\" \"\" \"x\\y\"", "STR:a\"b STR: STR:x\\y"},
        {"( ) , ; comment ( \n )", "( ) , )"},
        {"x ;done", "SYM:x"},
        {"QF_BV[32]", "SYM:QF_BV ERR(unrecognized text: [) NUM:32 ERR(unrecognized text: ])"},
        {"#b2 # ' { ` \\ :",
         "ERR(unrecognized text: #) SYM:b2 ERR(unrecognized text: #) "
         "ERR(unrecognized text: ') ERR(unrecognized text: {) "
         "ERR(unrecognized text: `) ERR(unrecognized text: \\) "
         "ERR(unrecognized text: :)"},
        {"\"open", ""},
        {"|open", ""},
    };
    for (const auto& c : cases) {
        bool at_end = false;
        EXPECT_EQ(tokens(c.input, &at_end), c.expected) << c.input;
        EXPECT_TRUE(at_end) << c.input;
    }
    bool at_end = false;
    // The length is passed explicitly, since the text holds a NUL byte and would otherwise end
    // after a. Bytes that cannot be printed appear as \x and two hex digits in the message.
    EXPECT_EQ(tokens(std::string("a\0b\x01\x7f", 5), &at_end),
              "SYM:a ERR(unrecognized text: \\x00) SYM:b ERR(unrecognized text: \\x01) "
              "ERR(unrecognized text: \\x7f)");
}

TEST(SmtLib2Scanner, TokenSlotAndHeap) {
    // Longer than the token slot can take, which forces the heap path.
    const std::string long_sym(300, 'a');
    std::istringstream in("short " + long_sym + " other");
    RecordingParser p;
    Session s(in, &p);
    TARN_SMTLIB2_PARSER_STYPE v1, v2, v3;
    TARN_SMTLIB2_PARSER_LTYPE l;
    ASSERT_EQ(tarn_smtlib2_parser_lex(&v1, &l, s.scanner), SYMBOL);
    EXPECT_EQ(v1.text, p.token_buffer + 1);
    // The scanner sets the mark when it puts a text in the slot; whoever consumes the text clears
    // it, as the next line does. Until then the slot must not be written again.
    EXPECT_EQ(p.token_buffer[0], 1);
    p.token_buffer[0] = 0;
    ASSERT_EQ(tarn_smtlib2_parser_lex(&v2, &l, s.scanner), SYMBOL);
    EXPECT_NE(v2.text, p.token_buffer + 1);  // too long: heap, slot stays free
    EXPECT_EQ(std::string(v2.text), long_sym);
    EXPECT_EQ(p.token_buffer[0], 0);
    // Heap texts belong to the caller, who has to free them.
    free(v2.text);
    p.token_buffer[0] = 1;  // slot busy: the next text goes to the heap
    // The word "other" would fit the slot, so the mark alone sends it to the heap.
    ASSERT_EQ(tarn_smtlib2_parser_lex(&v3, &l, s.scanner), SYMBOL);
    EXPECT_NE(v3.text, p.token_buffer + 1);
    EXPECT_EQ(std::string(v3.text), "other");
    free(v3.text);
}

TEST(SmtLib2Scanner, LineNumbers) {
    // By line: 1 is the push, 2 the comment, 3 and 4 the assert with the string, 5 and 6 the
    // assert with the quoted symbol. Newlines inside comments, strings and |symbols| must all be
    // counted, and \r\n counts once.
    std::istringstream in("(push 1)\n; c\n(assert \"a\nb\")\r\n(assert |x\ny|)");
    RecordingParser p;
    Session s(in, &p);
    EXPECT_EQ(s.line(), 0);  // no buffer before the first token
    EXPECT_EQ(s.parse(), 0);
    EXPECT_EQ(s.line(), 1);
    EXPECT_THROW(s.parse(), ParserInterface::error);  // a string is no term
    EXPECT_EQ(s.line(), 4);
    EXPECT_EQ(s.parse(), 1);  // the ")" left over
    EXPECT_EQ(s.parse(), 0);
    EXPECT_EQ(s.line(), 6);
}

// Every callback of a command throwing in turn, and syntax and scanner errors with values on
// the parser stack: the exception arrives intact and nothing leaks (checked by the address
// sanitizer's leak checker).
TEST(SmtLib2Grammar, ExceptionsLeaveTheCall) {
    // Chosen so that a throw finds different things on the parser stack: terms, sorts, index
    // lists, attributes, parameter lists and texts in the slot or on the heap.
    const char* inputs[] = {
        "(assert (! (f (_ bv 1 2) |q| (let ((a 1) (b a)) b)) :k (a (_ x 1)) :named n))",
        "(define-fun g ((x Int) (y (Array Int (_ BitVec 8)))) Int (forall ((z Int)) x))",
        "(get-value ((f x) (_ bv5 8) \"str\" |sym with space|))",
        "(minmax a b :id o :weight (+ 1 2))",
        "(declare-enum-sort C (a b c))",
        "(define-sort S (X Y) (Array X Y))",
        "(echo \"a long argument\" (x y) :k)",
    };
    for (const char* input : inputs) {
        const long n = static_cast<long>(RecordingParser().calls);
        (void)n;
        // A first run without throwing counts the callbacks, so the loop below can hit each of
        // them once.
        RecordingParser probe;
        {
            std::istringstream in(input);
            Session s(in, &probe);
            ASSERT_EQ(s.parse(), 0) << input;
        }
        for (long k = 0; k < static_cast<long>(probe.calls); ++k) {
            std::istringstream in(input);
            RecordingParser p;
            p.throw_at = k;
            Session s(in, &p);
            try {
                s.parse();
                // Reached when parse() returns, meaning the exception was swallowed on its way
                // out.
                ADD_FAILURE() << input << " at " << k;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "boom");
            }
            // Unwinding must not call back into the parser object. After a throw at index 0
            // exactly one callback has been counted; a pop_let_namespace made during cleanup would
            // raise that to two.
            EXPECT_EQ(p.calls, static_cast<std::uint64_t>(k + 1)) << input;
        }
    }
    // The logs show how far a command got. In the first row the string ends it, so the comma
    // behind it is never scanned. In the get-value row nothing is logged, as its one callback
    // comes after the whole list has been read.
    const struct {
        const char* input;
        const char* message;
        const char* log;
    } errors[] = {
        {"(assert (f (_ bv 1 2) |long symbol| (! x :k (a b)) \"s\" ,))",
         "syntax error, unexpected STRING",
         "make_term bv - (1 2) =t1; make_term long symbol - =t2; make_term x - =t3; "
         "annotate_term t3 [:k=(a b)] =t4"},
        {"(assert (f x [ y))", "unrecognized text: [", "make_term x - =t1"},
        {"(get-value ((a b) c $[))", "unrecognized text: [", ""},
        {"[ (check-sat)", "unrecognized text: [", ""},
    };
    for (const auto& c : errors) {
        std::istringstream in(c.input);
        RecordingParser p;
        Session s(in, &p);
        try {
            s.parse();
            // Keeps a row from passing unnoticed if parse() returns normally.
            ADD_FAILURE() << c.input;
        } catch (const ParserInterface::error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.input;
        }
        EXPECT_EQ(p.joined(), c.log) << c.input;
    }
}

TEST(SmtLib2Grammar, DeepInput) {
    const int depth = 1000000;
    std::string deep;
    // Each level adds four characters, "(f " and one ")", and the outer assert needs ten more, so
    // the string is built without growing.
    deep.reserve(4 * depth + 32);
    deep += "(assert ";
    for (int i = 0; i < depth; ++i) deep += "(f ";
    deep += "x";
    deep.append(depth, ')');
    deep += ")";
    {
        std::istringstream in(deep);
        RecordingParser p;
        // Without quiet mode, log and names would each get about a million entries.
        p.quiet = true;
        Session s(in, &p);
        EXPECT_EQ(s.parse(), 0);
        // One make_term for x, one for each of the million applications, and assert_formula.
        EXPECT_EQ(p.calls, static_cast<std::uint64_t>(depth + 2));
    }
    const int lets = 100000;
    std::string chain = "(assert ";
    for (int i = 0; i < lets; ++i) chain += "(let ((x" + std::to_string(i) + " x)) ";
    chain += "x";
    chain.append(lets, ')');
    chain += ")";
    {
        std::istringstream in(chain);
        RecordingParser p;
        p.quiet = true;
        Session s(in, &p);
        EXPECT_EQ(s.parse(), 0);
        // Each let makes four callbacks: the term of its value, push_let_namespace,
        // define_let_binding and pop_let_namespace. The innermost x and the assert add two, so
        // 100,000 lets give 400,002.
        EXPECT_EQ(p.calls, static_cast<std::uint64_t>(4 * lets + 2));
    }
    {
        // A deep get-value term keeps its text, built in linear time.
        const int n = 300000;
        std::string term;
        // Written with single spaces, the form in which the grammar rebuilds text, so the output
        // can be compared with the input as it is. The (g) gives each level a closed list in front
        // of the deeper one.
        for (int i = 0; i < n; ++i) term += "(f (g) ";
        term += "x";
        term.append(n, ')');
        std::istringstream in("(get-value (" + term + "))");
        RecordingParser p;
        Session s(in, &p);
        EXPECT_EQ(s.parse(), 0);
        EXPECT_EQ(p.joined(), "get_value [" + term + "]");
    }
    {
        // Deep input that fails at the bottom still frees its whole stack.
        std::string bad = deep.substr(0, deep.size() / 2) + ",";
        // deep has 4,000,010 characters, so the cut keeps 2,000,005: "(assert " and 666,666 opened
        // applications, the last one cut right after its f. The comma then fails with none of them
        // closed.
        std::istringstream in(bad);
        RecordingParser p;
        p.quiet = true;
        Session s(in, &p);
        EXPECT_THROW(s.parse(), ParserInterface::error);
    }
}

// A client over a pipe gets each command as soon as it is written, without the writer
// closing the pipe or writing more.
TEST(SmtLib2Grammar, InteractiveOverPipe) {
    // fds[0] is read by the parser on this thread, fds[1] is written by the second thread.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The number of commands parsed so far. The writer waits for it before sending more, so a
    // parser that wanted one more byte after a ")" would stall here and be noticed.
    std::atomic<int> answered{0};
    std::atomic<bool> closed_early{false};
    std::thread writer([&] {
        auto wait_for = [&](int n) {
            // Gives up after 500 waits of 10 ms, about five seconds, so a stalled parser makes the
            // test fail and not hang.
            for (int i = 0; i < 500 && answered.load() < n; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return answered.load() >= n;
        };
        const std::string first = "(check-sat)";
        EXPECT_EQ(write(fds[1], first.data(), first.size()), (ssize_t)first.size());
        // After a timeout the writer just notes it and goes on, because the reader still needs the
        // remaining input to finish.
        if (!wait_for(1)) closed_early = true;
        // Two full commands and the start of a third in one write: both must be answered, which
        // brings the count to 3, while "(push" has to wait for its rest.
        const std::string second = "(get-model)(get-info :name)\n(push";
        EXPECT_EQ(write(fds[1], second.data(), second.size()), (ssize_t)second.size());
        if (!wait_for(3)) closed_early = true;
        const std::string last = " 2)";
        EXPECT_EQ(write(fds[1], last.data(), last.size()), (ssize_t)last.size());
        if (!wait_for(4)) closed_early = true;
        // Closing the write end gives the reader its end of input; without it the fifth parse()
        // below would block.
        close(fds[1]);
    });
    {
        InterruptibleInput in(fds[0]);
        RecordingParser p;
        Session s(in, &p);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s.parse(), 0);
            // Set after parse() has returned, so the writer sees finished commands and nothing
            // earlier.
            answered = i + 1;
        }
        // The fifth call finds no command, just the closed pipe, and returns 1 with at_end set.
        EXPECT_EQ(s.parse(), 1);
        EXPECT_TRUE(s.extra.at_end);
        EXPECT_EQ(p.joined(), "check_sat; get_model; get_info :name; push 2");
    }
    // The thread uses fds, answered and closed_early by reference, so it must have ended before
    // they go away and before closed_early is read.
    writer.join();
    close(fds[0]);
    EXPECT_FALSE(closed_early);
}

}  // namespace
}  // namespace tarn
