// The SMT-LIB v1 benchmark scanner and reader over a real term manager: token classes and
// their ties, the grammar's forms, the sort table, attributes, errors with their lines, and
// deep input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "frontend/smtlib1grammar.tab.h"
#include "frontend/smtlib1parser.h"
#include "terms/term.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// The tokens of the input as "KIND" or "KIND:text", blank-separated, and the final line.
std::string tokens(const std::string& input, int* line = nullptr) {
    std::istringstream in(input);
    yyscan_t sc;
    tarn_smtlib1_parser_lex_init(&sc);
    // The scanner keeps just a pointer to extra, so extra and the stream must live until the
    // scanner is destroyed.
    ScannerExtra extra(&in, nullptr);
    tarn_smtlib1_parser_set_extra(&extra, sc);
    std::string out;
    TARN_SMTLIB1_PARSER_STYPE val;
    TARN_SMTLIB1_PARSER_LTYPE loc;
    // Kinds with a text value, then keywords.
    // clang-format off
    static const std::pair<int, const char*> names[] = {
        {BVDECCONSTANT, "BVDEC"}, {BVBINCONSTANT, "BVBIN"}, {BVHEXCONSTANT, "BVHEX"},
        {IDENTIFIER, "ID"},       {VAR, "VAR"},             {FVAR, "FVAR"},
        {ATTRIBUTE, "ATTR"},      {STRING, "STR"},          {USER_VALUE, "UVAL"},
        {NUMERAL, "NUM"},         {SYMBOL, "SYM"},          {TK_LET, "let"},
        {TK_FLET, "flet"},        {TK_LOGIC, ":logic"},     {TK_FORMULA, ":formula"}};
    // clang-format on
    for (int kind; (kind = tarn_smtlib1_parser_lex(&val, &loc, sc)) != 0;) {
        if (!out.empty()) out += ' ';
        const char* name = nullptr;
        for (const auto& n : names) {
            if (n.first == kind) name = n.second;
        }
        // A kind without an entry in the table is taken for a single-character token, whose kind
        // is its character code, such as '(' or ':'. A new named token therefore needs an entry,
        // or it would be printed as a stray character.
        if (name == nullptr) {
            out += static_cast<char>(kind);
        } else if (kind < TK_EOF) {
            // Kinds numbered below TK_EOF carry a text; the keywords come after it and leave
            // val.text alone, so it must not be read or freed for them.
            out += name;
            out += ':';
            out += val.text;
            // The scanner hands over the text as malloc'ed memory, and the receiver frees it once
            // it is copied.
            std::free(val.text);
        } else {
            out += name;
        }
    }
    // The line counter lives in the scanner's state, so it has to be read before the state is
    // destroyed.
    if (line != nullptr) *line = tarn_smtlib1_parser_get_lineno(sc);
    tarn_smtlib1_parser_lex_destroy(sc);
    return out;
}

// The longest match wins and a keyword wins a tie: let is a keyword, letx an identifier. A minus
// sign belongs to symbols, so -5 is one symbol and no number. In strings and user values a
// backslash is dropped just before the closing character it escapes; in \c it stays.
TEST(SmtLib1Scanner, TokenClassesAndTies) {
    const std::pair<const char*, const char*> cases[] = {
        {"let letx flet", "let ID:letx flet"},
        {":logic :logics :formula", ":logic ATTR::logics :formula"},
        {"a-b x' x= 12abc", "ID:a-b ID:x' SYM:x= SYM:12abc"},
        {"1.5 12 -5 .5 12.", "NUM:1.5 NUM:12 SYM:-5 SYM:.5 SYM:12."},
        {"bv5 bv5x bvbin0101 bvbin2 bvhexFF", "BVDEC:5 ID:bv5x BVBIN:0101 ID:bvbin2 BVHEX:FF"},
        {"?x.1 $f_2 ? ?1", "VAR:?x.1 FVAR:$f_2 NUM:1"},
        {"x[8:0]", "ID:x [ NUM:8 : NUM:0 ]"},
        {R"("a\"b\c" {u\}v\w})", R"(STR:a"b\c UVAL:u}v\w)"},
        // Characters that start no token vanish; a final comment needs no line feed.
        {"(|b| %,#&) ; comment", "( ID:b )"},
        {"\"open", ""},
        {"{open", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens(c.first), c.second) << c.first;
}

TEST(SmtLib1Scanner, LinesCountEveryLineFeed) {
    int line = 0;
    EXPECT_EQ(tokens("a\r\n; c\n\"x\ny\" {\n}\nb", &line), "ID:a STR:x\ny UVAL:\n ID:b");
    EXPECT_EQ(line, 6);
}

class BenchmarkReader : public ::testing::Test {
  protected:
    // The manager must be declared before the reader, which holds a pointer to it: members are
    // built in this order and destroyed in reverse. Both are new for each test, but within a test
    // declared symbols outlive a read, so later benchmarks can use them without declaring them
    // again.
    TermManager mgr;
    SmtLib1Parser reader{&mgr};

    Term_ const* read(const std::string& text) {
        std::istringstream in(text);
        return reader.parse(in);
    }
    // The message of the error the benchmark raises, or "" when it reads fine.
    std::string error_of(const std::string& text) {
        try {
            read(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Sections are read in order, so decls can introduce the names f uses. It may be empty when
    // the manager already knows them.
    Term_ const* formula(const std::string& decls, const std::string& f) {
        return read("(benchmark t " + decls + " :formula " + f + ")");
    }
    // Terms are compared by address throughout these tests, which works because the manager
    // returns the same node for equal terms.
    Term_ const* constant(const std::string& name) {
        return mgr.make_constant(mgr.get_signature()->get_symbol(name));
    }
    // The name must already be declared: the symbol is used without a check.
    Type const* sort_of(const std::string& name) {
        return mgr.get_signature()->get_symbol(name)->get_type();
    }
};

TEST_F(BenchmarkReader, AssumptionsNestToTheLeftAfterTheFormula) {
    // The assumptions stand before the formula in the text, yet the result is ((f and a) and b).
    Term_ const* t =
        read("(benchmark t :extrapreds ((a) (b) (f)) :assumption a :assumption b :formula f)");
    EXPECT_EQ(t, mgr.make_and(mgr.make_and(constant("f"), constant("a")), constant("b")));
    // Without a :formula section, true takes its place at the innermost position.
    EXPECT_EQ(read("(benchmark t :assumption a :assumption b)"),
              mgr.make_and(mgr.make_and(mgr.make_true(), constant("a")), constant("b")));
    // Only a status: true, no logic; the last status counts.
    EXPECT_EQ(read("(benchmark t :status sat)"), mgr.make_true());
    // The status codes seen in this test are 2 for sat, 1 for unsat and 0 for unknown.
    EXPECT_EQ(reader.get_status(), 2);
    EXPECT_EQ(reader.get_logic(), "");
    read("(benchmark t :logic QF_BV[32] :status sat :status unsat)");
    EXPECT_EQ(reader.get_status(), 1);
    EXPECT_EQ(reader.get_logic(), "QF_BV[32]");
    // A later unknown replaces the earlier unsat, and the :source and :notes sections are read
    // over without effect on the result.
    read("(benchmark t :status unsat :status unknown :source { x } :notes \"y\")");
    EXPECT_EQ(reader.get_status(), 0);
}

TEST_F(BenchmarkReader, SortsAndDeclarations) {
    // In a function declaration the last sort is the result and those before it are the arguments,
    // so (i Int) is a constant. In a predicate all sorts are arguments, and (q) is a plain
    // Boolean.
    read(
        "(benchmark t :extrasorts (S T) :extrafuns ((f BitVec[8] BitVec[8]) (m Array[32:8])"
        " (g S Int T) (i Int) (a Array)) :extrapreds ((p Int) (q)))");
    EXPECT_EQ(sort_of("f"), mgr.get_function_type({mgr.get_bv_type(8)}, mgr.get_bv_type(8)));
    EXPECT_EQ(sort_of("m"), mgr.get_array_type(mgr.get_bv_type(32), mgr.get_bv_type(8)));
    EXPECT_EQ(sort_of("g"),
              mgr.get_function_type({mgr.get_simple_type("S", true), mgr.get_int_type()},
                                    mgr.get_simple_type("T", true)));
    // Without a logic that says otherwise, a bare Array maps Int to Int.
    EXPECT_EQ(sort_of("a"), mgr.get_array_type(mgr.get_int_type(), mgr.get_int_type()));
    EXPECT_EQ(sort_of("p"), mgr.get_function_type({mgr.get_int_type()}, mgr.get_bool_type()));
    EXPECT_EQ(sort_of("q"), mgr.get_bool_type());
    // Under QF_AX, Array is from Index to Element, and those two are taken.
    read("(benchmark t :logic QF_AX :extrafuns ((b Array) (j Index) (e Element)))");
    EXPECT_EQ(sort_of("b"), mgr.get_array_type(mgr.get_simple_type("Index", true),
                                               mgr.get_simple_type("Element", true)));
    EXPECT_EQ(error_of("(benchmark t :logic QF_AX :extrasorts (Element))"),
              "a sort with name `Element' is already present (line: 1)");
    // A new parse forgets the logic's sorts.
    EXPECT_EQ(error_of("(benchmark t :extrafuns ((k Index)))"), "unknown sort: Index (line: 1)");
}

TEST_F(BenchmarkReader, Terms) {
    // Made directly in the manager, not by a benchmark: the reader finds names through the
    // manager's signature, whoever put them there.
    Term_ const* x8 = mgr.make_constant(mgr.make_symbol("x8", mgr.get_bv_type(8)));
    // v1 let and flet bind one name each; the bound term is read outside the binding.
    Term_ const* let =
        formula(":extrafuns ((x Int))", "(let (?x (+ x 1)) (flet ($p (= ?x 1)) $p))");
    // ?x stands for (+ x 1) and $p for (= ?x 1), which leaves (= (+ x 1) 1). The second read
    // declares nothing and uses the x of the first.
    EXPECT_EQ(let, formula("", "(= (+ x 1) 1)"));
    // if_then_else chooses between formulas, ite between terms.
    Term_ const* ite = formula(":extrapreds ((p) (q))", "(if_then_else p q (= (ite q x 2) 1))");
    EXPECT_EQ(ite->get_symbol()->get_output_type(), mgr.get_bool_type());
    EXPECT_NE(error_of("(benchmark t :formula (ite p q p))"), "");
    // Negative numbers are applications of ~; a decimal is read exactly.
    Term_ const* eq = formula("", "((= (~ 1) 1.5))");
    // 1.5 must become the fraction 3/2, with no rounding through floating point. The doubled
    // parentheses around the equation are accepted too.
    EXPECT_EQ(eq->get_child(1), mgr.make_number(QNumber(3L, 2L)));
    EXPECT_EQ(formula("", "(= x8 bv5[8])"), mgr.make_equal(x8, mgr.make_bv_number(5, 8)));
    // extract names the high bit first, so [3:0] yields 4 bits. A binary constant is as wide as
    // its digits: 0101 is 5 in 4 bits.
    EXPECT_EQ(formula("", "(= (extract[3:0] x8) bvbin0101)"),
              mgr.make_equal(mgr.make_bv_extract(3, 0, x8), mgr.make_bv_number(5, 4)));
    // Each hexadecimal digit gives 4 bits, so FF is 255 in 8 bits and matches the width of x8.
    EXPECT_EQ(formula("", "(= x8 bvhexFF)"), mgr.make_equal(x8, mgr.make_bv_number(255, 8)));
}

TEST_F(BenchmarkReader, ErrorsCarryTheirLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"(benchmark b)", "syntax error (line: 1)"},
        {"(foo b :extrapreds ((p)) :formula p)", "syntax error (line: 1)"},
        {"(benchmark b :formula p) x", "syntax error (line: 1)"},
        {"(benchmark b :extrafuns ((x Real))\n:formula (= x 1.5 -1))", "syntax error (line: 2)"},
        {"(benchmark b :formula bv5)", "syntax error (line: 1)"},
        {"(benchmark b :category industrial)", "syntax error (line: 1)"},
        {"(benchmark b :extrasorts ())", "syntax error (line: 1)"},
        {"(benchmark b :formula (let ((?x true)) ?x))", "syntax error (line: 1)"},
        {"(benchmark b :formula (not", "syntax error (line: 1)"},
        {"(benchmark b :status maybe)", "unrecognized status: maybe (line: 1)"},
        {"(benchmark b :extrasorts (U))", "a sort with name `U' is already present (line: 1)"},
        {"(benchmark b :extrafuns ((p Bool)))", "unknown sort: Bool (line: 1)"},
        {"(benchmark b :extrafuns ((p Int[8])))", "only BitVec sort can have a width (line: 1)"},
        {"(benchmark b :extrafuns ((p Int[8:8])))",
         "only Array sort can have [w1:w2] widths (line: 1)"},
        {"(benchmark b :extrafuns ((p BitVec[4294967296])))",
         "numeral out of range: 4294967296 (line: 1)"},
        {"(benchmark b :formula (= bv1[1.5] bv1[1]))", "numeral out of range: 1.5 (line: 1)"},
        {"(benchmark b :assumption 1)", "assumptions must be predicates (term: 1) (line: 1)"},
        {"(benchmark b :formula (+ 1 2))",
         "formula must be a predicate (term: (`+_int` _ _)) (line: 1)"},
        {"(benchmark b :formula true :formula 1)",
         "only one :formula section can be present (line: 1)"},
        {"(benchmark b :formula\n  nope)", "unknown symbol: nope (line: 2)"},
        {"(benchmark b :formula (.ite true))", "`.ite' is a reserved name (line: 1)"},
    };
    // The cases share one reader and one manager, so each error must also leave the reader fit for
    // the next benchmark.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.first), c.second) << c.first;
}

TEST_F(BenchmarkReader, FailedParseClosesItsLetScopes) {
    // The error is raised at nope, while ?x is still bound. If that scope stayed open, the next
    // read would find ?x instead of reporting it as unknown.
    EXPECT_NE(error_of("(benchmark b :formula (let (?x true) (and ?x nope)))"), "");
    EXPECT_EQ(error_of("(benchmark b :formula ?x)"), "unknown symbol: ?x (line: 1)");
}

TEST_F(BenchmarkReader, DeepFormula) {
    // Deep enough that a reader recursing once per level would risk running out of stack.
    const int depth = 100000;
    std::string f;
    // Each round opens one level, closed by the run of parentheses after q: a depth of 2 would
    // give (and p (and p q)).
    for (int i = 0; i < depth; ++i) f += "(and p ";
    f += "q";
    f += std::string(depth, ')');
    Term_ const* t = formula(":extrapreds ((p) (q))", f);
    EXPECT_EQ(t->get_symbol()->get_output_type(), mgr.get_bool_type());
    // Here the input ends with all levels still open, so the unfinished ones must be dropped
    // without deep recursion as well, and the end reported as a plain syntax error.
    std::string open(depth, '(');
    EXPECT_EQ(error_of("(benchmark b :formula " + open), "syntax error (line: 1)");
}

}  // namespace
}  // namespace tarn
