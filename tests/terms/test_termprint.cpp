/*
 * Checks the text forms of terms. The literal form shows a limited depth and writes _ for what
 * lies below, the stream adaptors print whole terms, collections and signed literals with a
 * printer that can be replaced, and a bare term pointer prints its top level. The full form labels
 * repeated sub-terms, so its text grows with the number of distinct terms and not with the size of
 * the unfolded tree.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "terms/termmanager.h"
#include "terms/termprint.h"

namespace tarn {
namespace {

struct TermPrint : ::testing::Test {
    TermManager tm;
    Type const* i = tm.get_int_type();
    Type const* b = tm.get_bool_type();
    Term_ const* x = var("x", i);
    Term_ const* y = var("y", i);
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({i}, i));
    Symbol const* p = tm.make_symbol("p", tm.get_function_type({i, i}, b));

    Term_ const* var(const char* n, Type const* t) {
        return tm.make_constant(tm.make_symbol(n, t));
    }
    Term_ const* app(Symbol const* s, std::vector<Term_ const*> args) {
        return tm.make_uninterpreted_function(s, args);
    }
    template <class T>
    static std::string str(const T& v) {
        std::ostringstream out;
        out << v;
        return out.str();
    }
};

TEST_F(TermPrint, LiteralText) {
    EXPECT_EQ("x", tm.to_shallow_str_literal(x));
    EXPECT_EQ("'v", tm.to_shallow_str_literal(tm.make_named_variable("v", i)));
    EXPECT_EQ("-3/4", tm.to_shallow_str_literal(tm.make_number(QNumber(-3, 4))));
    Term_ const* atom = app(p, {x, y});
    EXPECT_EQ("(`and` _ _)", tm.to_shallow_str_literal(tm.make_and(atom, atom)));
    EXPECT_EQ("(`not` (p x y))", tm.to_shallow_str_literal(tm.make_not(atom)));

    Term_ const* ite = tm.make_term_ite(atom, x, y);
    Term_ const* lit = tm.make_not(app(p, {ite, x}));
    // The ite is cut off after its id, which still tells two different ones apart.
    EXPECT_EQ("(`not` (p (`ite_int`<" + std::to_string(ite->get_id()) + "> _ _ _) x))",
              tm.to_shallow_str_literal(lit));

    Symbol const* h = tm.make_symbol("h", tm.get_function_type({i, i}, i));
    Term_ const* t = app(h, {x, y});
    Term_ const* u = x;
    // Leaves eleven f around h(x, y) in t and ten around x in u, to test both sides of the depth
    // limit.
    for (int k = 0; k < 11; ++k) {
        t = app(f, {t});
        if (k < 10) u = app(f, {u});
    }
    std::string ten_open;
    std::string ten_close;
    for (int k = 0; k < 10; ++k) {
        ten_open += "(f ";
        ten_close += ")";
    }
    // Ten f are opened in full; the eleventh sits at depth 10, so its argument becomes _.
    EXPECT_EQ(ten_open + "(f _)" + ten_close, tm.to_shallow_str_literal(t));
    // A 0-ary child at depth 10 still prints its name.
    EXPECT_EQ(ten_open + "x" + ten_close, tm.to_shallow_str_literal(u));
}

TEST_F(TermPrint, Adaptors) {
    EXPECT_EQ("<NULL>", str(outterm(&tm, nullptr)));
    EXPECT_EQ("(f x)", str(outshallowterm(&tm, app(f, {x}))));
    EXPECT_EQ("[ ]", str(outtermlist(&tm, {})));
    std::vector<Term_ const*> two = {x, app(f, {y})};
    EXPECT_EQ("[ x (f y) ]", str(outtermlist(&tm, two)));
    hsh::HashSet<Term_ const*> set;
    hsh::HashMap<Term_ const*, Term_ const*> map;
    EXPECT_EQ("{ }", str(outtermset(&tm, set)));
    EXPECT_EQ("{ }", str(outtermmap(&tm, map)));
    // One entry each, so the expected text does not depend on iteration order.
    set.insert(x);
    map[x] = y;
    EXPECT_EQ("{ x }", str(outtermset(&tm, set)));
    EXPECT_EQ("{ (x, y) }", str(outtermmap(&tm, map)));

    Term_ const* atom = app(p, {x, y});
    // A signed literal is the address of the atom with the lowest bit set for negation, which
    // needs that bit to be 0 in term addresses.
    std::uintptr_t pos = reinterpret_cast<std::uintptr_t>(atom);
    EXPECT_EQ("(p x y)", str(outtlit(&tm, pos)));
    EXPECT_EQ("(not (p x y))", str(outtlit(&tm, pos | 1)));
    std::vector<std::uintptr_t> lits = {pos | 1, pos};
    EXPECT_EQ("[ (not (p x y)) (p x y) ]", str(outtlitlist(&tm, &lits)));
    std::vector<std::uintptr_t> none;
    EXPECT_EQ("[ ]", str(outtlitlist(&tm, &none)));

    EXPECT_EQ("(p _ _)", str(atom));
    EXPECT_EQ("<NULL>", str(static_cast<Term_ const*>(nullptr)));
}

TEST_F(TermPrint, InstalledPrinterServesEveryAdaptor) {
    // The printer is set outside the fixture, so it outlives tm and has to be reset before the
    // test ends, or later tests in the same process would print ids.
    set_term_log_printer(
        [](std::ostream& out, TermManager const*, Term_ const* t) { out << "T" << t->get_id(); });
    std::vector<Term_ const*> v = {x};
    EXPECT_EQ("T" + std::to_string(x->get_id()), str(outterm(&tm, x)));
    EXPECT_EQ("[ T" + std::to_string(x->get_id()) + " ]", str(outtermlist(&tm, v)));
    // Null is handled before the printer runs; this one would dereference it.
    EXPECT_EQ("<NULL>", str(outterm(&tm, nullptr)));
    set_term_log_printer(nullptr);
    EXPECT_EQ("x", str(outterm(&tm, x)));
}

TEST_F(TermPrint, InternalFormLabelsSharedSubterms) {
    Symbol const* g = tm.make_symbol("g", tm.get_function_type({i, i}, i));
    Term_ const* fx = app(f, {x});
    Term_ const* t = app(g, {fx, app(g, {fx, x})});
    std::string id = std::to_string(fx->get_id());
    // fx occurs twice: first as its id, a colon and the full text, then as the id alone. x is
    // repeated too but, having no arguments, gets no label.
    EXPECT_EQ("(g #" + id + ":(f x) (g #" + id + " x))", str(outterm(&tm, t)));
    // A chain of doublings: linear text, not exponential.
    Term_ const* d = x;
    for (int k = 0; k < 64; ++k) {
        d = app(g, {d, d});
    }
    // Written out in full, d would contain 2^64 copies of x. The bound allows 40 characters for
    // each of the 64 levels, 2560 in total.
    EXPECT_LT(str(outterm(&tm, d)).size(), 64u * 40u);
}

TEST_F(TermPrint, MillionDeepTerm) {
    std::vector<Term_ const*> arg(1);
    Term_ const* t = x;
    for (int k = 0; k < 1000000; ++k) {
        arg[0] = t;
        t = tm.do_make_term(f, arg);
    }
    std::string s = str(outterm(&tm, t));
    // No application occurs twice in this chain, so no labels appear: 4 characters per level and
    // one for x.
    EXPECT_EQ(1000000u * 4 + 1, s.size());
    EXPECT_EQ("(f (f ", s.substr(0, 6));
}

}  // namespace
}  // namespace tarn
