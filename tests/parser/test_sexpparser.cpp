// The S-expression reader: cells for each form, annotations, errors with and without lines,
// line tracking, sharing and reading from a string.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "parser/sexpparser.h"

namespace tarn {
namespace {

// Helpers and parsers must share one manager: a symbol cell holds an id, and name() has to ask the
// manager that handed it out.
class SexpReader : public ::testing::Test {
  protected:
    SexpManager mgr;

    std::string name(const Sexp& s) { return mgr.get_symbol_value(s.value()); }
    // A compact text of a cell: symbols by name, lists as (a b), pairs as (a . b).
    std::string show(const Sexp& s) {
        if (mgr.is_nil(s)) return "()";
        if (s.is_symbol()) return name(s);
        std::string out = "(";
        Sexp c = s;
        // Cars are handled by recursion and cdrs by this loop, so the stack depth follows the
        // nesting and not the length. For (a . b) the cdr is a symbol, which is no list position,
        // so the text is finished from inside the loop.
        for (;;) {
            out += show(c.car());
            c = c.cdr();
            if (mgr.is_nil(c)) break;
            if (c.is_symbol()) return out + " . " + name(c) + ")";
            out += " ";
        }
        return out + ")";
    }
    // Each call has a fresh parser, so one row cannot leave results for the next. An error
    // replaces the whole output: cells read before it are dropped, as the :k row of Forms shows.
    std::string read(const std::string& text, bool lines = false) {
        SexpParser p(&mgr, false, lines);
        std::istringstream in(text);
        std::string out;
        try {
            for (const Sexp& s : p.parse(in)) out += (out.empty() ? "" : " ") + show(s);
        } catch (const SexpParser::error& e) {
            return std::string("ERR ") + e.what();
        }
        return out;
    }
};

TEST_F(SexpReader, Forms) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"(a b)", "(a b)"},
        {"()", "()"},
        {"(a . b)", "(a . b)"},
        {"((a) (b . c) ())", "((a) (b . c) ())"},
        {"x ; comment\n (y) ;end", "x (y)"},
        {"\"a\"\"b\"", "\"a\"b\""},
        {"|a b| |x\\|y|", "a b x|y"},
        {"#b01 #xAf 1.5 007 -x :k", "ERR syntax error, unexpected KEYWORD, expecting end of file"},
        {"#b01 #xAf 1.5 007 -x .y !z", "#b01 #xAf 1.5 007 -x .y !z"},
        {"", ""},
        {"(a b . c)", "ERR syntax error, unexpected '.', expecting SYMBOL or ')' or '('"},
        {"(a . b c)", "ERR syntax error, unexpected SYMBOL, expecting ')'"},
        {"(a", "ERR syntax error, unexpected end of file, expecting SYMBOL or ')' or '('"},
        {")", "ERR syntax error, unexpected ')', expecting end of file"},
        {"(a, b)", "ERR unrecognized text: ,"},
        {"(! x)", "ERR syntax error, unexpected ')', expecting KEYWORD"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
    // The string keeps its quotes: five characters.
    EXPECT_EQ(read("\"a\"\"b\"").size(), 5u);
    EXPECT_EQ(read("(a\n.\nb c)", true), "ERR syntax error, unexpected SYMBOL, expecting ')' (line: 3)");
    EXPECT_EQ(read("\n(a", true),
              "ERR syntax error, unexpected end of file, expecting SYMBOL or ')' or '(' (line: 2)");
}

TEST_F(SexpReader, Annotations) {
    SexpParser p(&mgr, false, false);
    std::istringstream in("(! x :k v :l (1 2))");
    auto& rs = p.parse(in);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(show(rs[0]), "x");
    // These key cells are made after parsing, so the lookup has to go by symbol and not by cell
    // address. The key names carry no colon.
    Sexp k = mgr.sym(mgr.make_symbol("k")), l = mgr.sym(mgr.make_symbol("l"));
    ASSERT_TRUE(rs[0]->has_annotation(k.get()));
    EXPECT_EQ(show(Sexp(rs[0]->get_annotation(k.get()))), "v");
    EXPECT_EQ(show(Sexp(rs[0]->get_annotation(l.get()))), "(1 2)");
}

TEST_F(SexpReader, LinesAndSharing) {
    SexpParser p(&mgr, true, true);
    std::istringstream in("(f\n  (g x)\n  (g x))\ny");
    auto& rs = p.parse(in);
    ASSERT_EQ(rs.size(), 2u);
    Sexp list = rs[0];
    EXPECT_EQ(p.get_lineno(list), 1);
    Sexp second = list.cdr().car(), third = list.cdr().cdr().car();
    EXPECT_EQ(second, third);              // one shared cell
    EXPECT_EQ(p.get_lineno(second), 2);    // the line of its first occurrence
    EXPECT_EQ(p.get_lineno(rs[1]), 4);
    EXPECT_EQ(p.get_lineno(mgr.nil()), -1);
}

TEST_F(SexpReader, FromString) {
    // from_string wants exactly one expression. Empty text, two expressions, an unclosed list and
    // unrecognized text give a null Sexp instead of an exception.
    EXPECT_EQ(show(sexp::from_string(&mgr, "(a (b))", false)), "(a (b))");
    EXPECT_TRUE(sexp::from_string(&mgr, "", false).is_null());
    EXPECT_TRUE(sexp::from_string(&mgr, "a b", false).is_null());
    EXPECT_TRUE(sexp::from_string(&mgr, "(a", true).is_null());
    EXPECT_TRUE(sexp::from_string(&mgr, "[", true).is_null());
    // With true as the last argument, two separate calls return the same cell for equal text.
    Sexp a = sexp::from_string(&mgr, "(a b)", true), b = sexp::from_string(&mgr, "(a b)", true);
    EXPECT_EQ(a, b);
}

TEST_F(SexpReader, DeepAndFailingInputFreeEverything) {
    const int depth = 1000000;
    std::string deep(depth, '(');
    deep += "x";
    deep.append(depth, ')');
    SexpParser p(&mgr, false, true);
    {
        std::istringstream in(deep);
        // Just the count is checked, since show() would recurse a million levels on this cell.
        ASSERT_EQ(p.parse(in).size(), 1u);
    }
    // deep has 2,000,001 characters, so its first half is exactly the 1,000,000 opening
    // parentheses. The symbol w then stands where a ')' is required, while the lists are still
    // open.
    std::istringstream bad(deep.substr(0, deep.size() / 2) + " y . z w");
    EXPECT_THROW(p.parse(bad), SexpParser::error);
    // This parser already held one result from the first input; a failed parse must not leave it
    // behind.
    EXPECT_TRUE(p.results.empty());
}

}  // namespace
}  // namespace tarn
