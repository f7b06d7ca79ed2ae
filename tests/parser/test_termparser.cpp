/*
 * Checks the builder that turns operator names, indices, sorts and argument lists into terms, for
 * two language versions that share one term manager. Most tests build a term through make_term and
 * compare its address with the same term made directly through the manager, which works because
 * equal terms are one object there. Others run a faulty call and compare the kind and text of the
 * exception. The rest drive the name scopes, where let scopes, bound variables and definitions
 * must be opened before the body that uses them is built and closed in reverse order, and then try
 * literals, folded values and very deep input.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "parser/parserinterface.h"
#include "parser/smtlibtermparser.h"
#include "rewriting/stdtermsimplifier.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using Args = std::vector<Term_ const*>;
using Idx = std::vector<QNumber>;

// The message of what f throws, prefixed by its kind: "P:" builder error, "T:" term manager
// error, "E:" any other Exception; "<none>" when nothing is thrown.
std::string fails(const std::function<void()>& f) {
    // Handlers are tried in order, so the two specific kinds stand before Exception, which would
    // otherwise take them and lose the prefix. Anything that is not an Exception passes through to
    // the test framework.
    try {
        f();
    } catch (const ParserInterface::error& e) {
        return "P:" + e.get_msg();
    } catch (const TermManager::error& e) {
        return "T:" + e.get_msg();
    } catch (const Exception& e) {
        return "E:" + e.get_msg();
    }
    return "<none>";
}

// Holds one manager with a builder for each language version. tm and cfg are declared before the
// builders that receive their addresses, so they are constructed first and destroyed last. Just v2
// gets the configuration. No simplifier is installed, so results keep the shape in which they were
// built.
struct Builder : ::testing::Test {
    TermManager tm;
    Configuration cfg;
    SmtLibTermParser v2{&tm, false, &cfg};
    SmtLibTermParser v1{&tm, true, nullptr};
    Type const* B = tm.get_bool_type();
    Type const* I = tm.get_int_type();
    Type const* R = tm.get_real_type();
    Type const* bv4 = tm.get_bv_type(4);

    Term_ const* var(const std::string& name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
    Term_ const* num(long n) { return tm.make_number(QNumber(n)); }
    Term_ const* bv(long v, std::uint64_t w) { return tm.make_bv_number(QNumber(v), w); }
    // With the defaults the call stands for a bare name. idx holds the numbers of an indexed name
    // (_ name ...), and sort the one of a qualified name (as name sort), null when there is none.
    Term_ const* app(SmtLibTermParser& p, const std::string& name, Args args = {}, Idx idx = {},
                     Type const* sort = nullptr) {
        return p.make_term(name, sort, idx, args);
    }
};

// Every operator shape against the same term built directly through the manager (no
// simplifier, so nesting and argument order must match exactly).
TEST_F(Builder, FoldsChainsAndDerivedShapes) {
    Term_ const *a = var("a", I), *b = var("b", I), *c = var("c", I);
    Term_ const *p = var("p", B), *q = var("q", B), *r = var("r", B);
    Term_ const *x = var("x", bv4), *y = var("y", bv4);
    // The builder expresses negation as a product with -1, so expected terms need this shape too.
    auto neg = [&](Term_ const* t) { return tm.make_times(num(-1), t); };
    struct Case {
        const char* what;
        Term_ const* got;
        Term_ const* want;
    };
    // Comparisons are reduced to <=: a < b becomes not (b <= a), and a chain becomes a conjunction
    // of neighbours. distinct instead covers each pair, so three arguments give three
    // disequalities. => nests to the right, while xor, or, + and - nest to the left. Negating a
    // numeral gives the numeral -5 directly, but a variable gets the factor -1. The second
    // floating-point index counts the hidden bit, so 8 24 becomes 8, 23, and -zero sets just bit 8
    // + 23 = 31, the value 0x80000000.
    const Case cases[] = {
        {"(< a b c)", app(v2, "<", {a, b, c}),
         tm.make_and(tm.make_not(tm.make_leq(b, a)), tm.make_not(tm.make_leq(c, b)))},
        {"(> a b)", app(v2, ">", {a, b}), tm.make_not(tm.make_leq(a, b))},
        {"(>= a b)", app(v2, ">=", {a, b}), tm.make_leq(b, a)},
        {"(= p q r) v2", app(v2, "=", {p, q, r}),
         tm.make_and(tm.make_iff(p, q), tm.make_iff(q, r))},
        {"(= a b c) v1", app(v1, "=", {a, b, c}),
         tm.make_and(tm.make_equal(a, b), tm.make_equal(b, c))},
        {"(= a b c)", app(v2, "=", {a, b, c}),
         tm.make_and(tm.make_equal(a, b), tm.make_equal(b, c))},
        {"(distinct a b c)", app(v2, "distinct", {a, b, c}),
         tm.make_and(
             tm.make_and(tm.make_not(tm.make_equal(a, b)), tm.make_not(tm.make_equal(a, c))),
             tm.make_not(tm.make_equal(b, c)))},
        {"(distinct p q)", app(v2, "distinct", {p, q}), tm.make_not(tm.make_iff(p, q))},
        {"(=> p q r)", app(v2, "=>", {p, q, r}),
         tm.make_or(tm.make_not(p), tm.make_or(tm.make_not(q), r))},
        {"(implies p q) v1", app(v1, "implies", {p, q}), tm.make_or(tm.make_not(p), q)},
        {"(xor p q r)", app(v2, "xor", {p, q, r}),
         tm.make_not(tm.make_iff(tm.make_not(tm.make_iff(p, q)), r))},
        {"(nand p q)", app(v2, "nand", {p, q}), tm.make_not(tm.make_and(p, q))},
        {"(and p)", app(v2, "and", {p}), p},
        {"(or p q r)", app(v2, "or", {p, q, r}), tm.make_or(tm.make_or(p, q), r)},
        {"(- a b c)", app(v2, "-", {a, b, c}), tm.make_plus(tm.make_plus(a, neg(b)), neg(c))},
        {"(- 5)", app(v2, "-", {num(5)}), num(-5)},
        {"(- a)", app(v2, "-", {a}), neg(a)},
        {"(~ a) v1", app(v1, "~", {a}), neg(a)},
        {"(+ a b c)", app(v2, "+", {a, b, c}), tm.make_plus(tm.make_plus(a, b), c)},
        {"(ite p q r)", app(v2, "ite", {p, q, r}),
         tm.make_and(tm.make_or(tm.make_not(p), q), tm.make_or(p, r))},
        {"(ite p a b)", app(v2, "ite", {p, a, b}), tm.make_term_ite(p, a, b)},
        {"(if_then_else p q r) v1", app(v1, "if_then_else", {p, q, r}),
         tm.make_and(tm.make_or(tm.make_not(p), q), tm.make_or(p, r))},
        {"(is_int a)", app(v2, "is_int", {a}), tm.make_equal(a, tm.make_floor(a))},
        {"(to_real a)", app(v2, "to_real", {a}), a},
        {"(abs a)", app(v2, "abs", {a}), tm.make_term_ite(tm.make_leq(num(0), a), a, neg(a))},
        {"(bvand x)", app(v2, "bvand", {x}), x},
        {"(bvugt x y)", app(v2, "bvugt", {x, y}), tm.make_bv_ult(y, x)},
        {"(bvsge x y)", app(v2, "bvsge", {x, y}), tm.make_bv_sle(y, x)},
        {"(bvxnor x y x)", app(v2, "bvxnor", {x, y, x}),
         tm.make_bv_not(tm.make_bv_xor(tm.make_bv_not(tm.make_bv_xor(x, y)), x))},
        {"((_ repeat 3) x)", app(v2, "repeat", {x}, {3}),
         tm.make_bv_concat(tm.make_bv_concat(x, x), x)},
        {"((_ repeat 1) x)", app(v2, "repeat", {x}, {1}), x},
        {"((_ extract 2 1) x)", app(v2, "extract", {x}, {2, 1}), tm.make_bv_extract(2, 1, x)},
        {"((_ zero_extend 0) x)", app(v2, "zero_extend", {x}, {0}), tm.make_bv_zero_extend(0, x)},
        {"((_ divisible 3) a)", app(v2, "divisible", {a}, {3}),
         tm.make_int_modular_congruence(QNumber(3), a, num(0))},
        {"(_ NaN 8 24)", app(v2, "NaN", {}, {8, 24}), tm.make_fp_nan(8, 23)},
        {"(_ +zero 8 24)", app(v2, "+zero", {}, {8, 24}), tm.make_fp_bits_number(0, 8, 23)},
        {"(_ -zero 8 24)", app(v2, "-zero", {}, {8, 24}),
         tm.make_fp_bits_number(QNumber(0x80000000UL), 8, 23)},
    };
    // The comparison is by address, so a different nesting or argument order fails even where the
    // meaning is the same.
    for (const Case& k : cases) EXPECT_EQ(k.want, k.got) << k.what;
}

TEST_F(Builder, OperatorCountsFollowTheLanguage) {
    struct Case {
        const char* name;
        bool in_v1, in_v2;
    };
    // Operators are registered by language: and and bvsmod belong to both, => to v2 and implies to
    // v1.
    const Case cases[] = {
        {"and", true, true},     {"=>", false, true},           {"implies", true, false},
        {"IsInt", true, false},  {"abs", false, true},          {"const", false, true},
        {"fp.add", false, true}, {"if_then_else", true, false}, {"to_fp", false, true},
        {"bvsmod", true, true},  {"ubv_to_int", false, true},   {"iff", true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.in_v1, v1.is_builtin(c.name)) << c.name;
        EXPECT_EQ(c.in_v2, v2.is_builtin(c.name)) << c.name;
    }
    // Constants such as true and RNE are no operators in this sense, although make_term resolves
    // them as names.
    EXPECT_FALSE(v2.is_builtin("true"));
    EXPECT_FALSE(v2.is_builtin("RNE"));
}

TEST_F(Builder, CheckAndOperatorMessages) {
    Term_ const *a = var("a", I), *p = var("p", B), *q = var("q", B);
    Term_ const* x = var("x", bv4);
    Term_ const* f = tm.make_fp_nan(8, 23);
    Term_ const* rne = app(v2, "RNE");
    // The call is wrapped in a function so that it runs, and throws, inside fails and not while
    // the table is being built.
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* msg;
    };
    // Messages use the operator's common name, not the spelling of the call: implies is reported
    // as => and IsInt as is_int. An operator that needs indices is unknown without them, and one
    // that takes none is unknown with them. Index values have to fit a native int, so 2^31 =
    // 2147483648 is the first one refused. Floating-point widths start at 2, repeat and divisible
    // at 1, and extract and rotate_left at 0.
    const Case cases[] = {
        {"(+ 1)", [&] { app(v2, "+", {num(1)}); },
         "P:ERROR: + takes at least 2 arguments (1 given)"},
        {"(not p q)",
         [&] {
             app(v2, "not", {p, q});
         },
         "P:ERROR: not takes exactly 1 arguments (2 given)"},
        {"(/ a)", [&] { app(v2, "/", {a}); }, "P:ERROR: / takes at least 2 arguments (1 given)"},
        {"v1 (- a)", [&] { app(v1, "-", {a}); }, "P:ERROR: - takes at least 2 arguments (1 given)"},
        {"v1 (implies p)", [&] { app(v1, "implies", {p}); },
         "P:ERROR: => takes at least 2 arguments (1 given)"},
        {"v1 (IsInt a a)",
         [&] {
             app(v1, "IsInt", {a, a});
         },
         "P:ERROR: is_int takes exactly 1 arguments (2 given)"},
        {"(distinct a)", [&] { app(v2, "distinct", {a}); }, "P:unknown symbol: distinct"},
        {"(extract x)", [&] { app(v2, "extract", {x}); }, "P:unknown symbol: extract"},
        {"((_ bvadd 3) x)", [&] { app(v2, "bvadd", {x}, {3}); }, "P:unknown indexed symbol: bvadd"},
        {"((_ extract 3 0) x x)",
         [&] {
             app(v2, "extract", {x, x}, {3, 0});
         },
         "P:ERROR: extract takes exactly 1 arguments (2 given)"},
        {"((_ extract 3) x)", [&] { app(v2, "extract", {x}, {3}); },
         "P:ERROR: extract takes exactly 2 index arguments (1 given)"},
        {"((_ zero_extend 1/2) x)", [&] { app(v2, "zero_extend", {x}, {QNumber(1, 2)}); },
         "P:ERROR: 0-th index value of zero_extend must be a native integer (1/2 given)"},
        {"((_ zero_extend 2^31) x)", [&] { app(v2, "zero_extend", {x}, {QNumber(2147483648L)}); },
         "P:ERROR: 0-th index value of zero_extend must be a native integer (2147483648 given)"},
        {"((_ NaN 8 24) a)",
         [&] {
             app(v2, "NaN", {a}, {8, 24});
         },
         "P:ERROR: NaN takes exactly 0 arguments (1 given)"},
        {"((_ +zero 8 24) a)",
         [&] {
             app(v2, "+zero", {a}, {8, 24});
         },
         "P:ERROR: +zero takes exactly 0 arguments (1 given)"},
        {"(_ -zero 8)", [&] { app(v2, "-zero", {}, {8}); },
         "P:ERROR: -zero takes exactly 2 index arguments (1 given)"},
        {"v1 fp.add",
         [&] {
             app(v1, "fp.add", {rne, f, f});
         },
         "P:unknown symbol: fp.add"},
        {"v1 =>",
         [&] {
             app(v1, "=>", {p, q});
         },
         "P:unknown symbol: =>"},
        {"v1 abs", [&] { app(v1, "abs", {a}); }, "P:unknown symbol: abs"},
        {"v1 const", [&] { app(v1, "const", {a}); }, "P:unknown symbol: const"},
        {"(fp #b00 ...)",
         [&] {
             app(v2, "fp", {bv(0, 2), bv(0, 8), bv(0, 23)});
         },
         "P:ERROR: fp argument 1 must have width 1"},
        {"(fp #b0 1 ...)",
         [&] {
             app(v2, "fp", {bv(0, 1), num(1), bv(0, 23)});
         },
         "E:ERROR: fp argument 2 must be a bit-vector term (1 given)"},
        {"((_ to_fp 8 24) p)",
         [&] {
             app(v2, "to_fp", {p}, {8, 24});
         },
         "P:wrong arguments for to_fp"},
        {"((_ to_fp 8 24) RNE a)",
         [&] {
             app(v2, "to_fp", {rne, a}, {8, 24});
         },
         "P:ERROR: fprat argument 2 must be a positive rational literal (a given)"},
        {"(const 0)", [&] { app(v2, "const", {num(0)}); },
         "P:unqualified const identifier, please use (as const sort)"},
        {"((as const Int) 0)", [&] { app(v2, "const", {num(0)}, {}, I); },
         "P:qualifier for const identifier must be an Array sort"},
        {"((as const A) 0 0)",
         [&] {
             app(v2, "const", {num(0), num(0)}, {}, I);
         },
         "P:ERROR: const takes exactly 1 arguments (2 given)"},
        {"(mod a)", [&] { app(v2, "mod", {a}); },
         "P:ERROR: mod takes exactly 2 arguments (1 given)"},
        {"(bvsmod a x)",
         [&] {
             app(v2, "bvsmod", {a, x});
         },
         "T:type error. term a is not a bit-vector"},
        {"(bvsmod x a)",
         [&] {
             app(v2, "bvsmod", {x, a});
         },
         "T:type error. term a is not a bit-vector"},
        // Indices are validated before anything is built.
        {"((_ divisible 0) a)", [&] { app(v2, "divisible", {a}, {0}); },
         "P:ERROR: 0-th index value of divisible must be a positive integer (0 given)"},
        {"((_ divisible 1/2) a)", [&] { app(v2, "divisible", {a}, {QNumber(1, 2)}); },
         "P:ERROR: 0-th index value of divisible must be a positive integer (1/2 given)"},
        {"((_ divisible -3) a)", [&] { app(v2, "divisible", {a}, {-3}); },
         "P:ERROR: 0-th index value of divisible must be a positive integer (-3 given)"},
        {"((_ repeat 0) x)", [&] { app(v2, "repeat", {x}, {0}); },
         "P:ERROR: 0-th index value of repeat must be a positive integer (0 given)"},
        {"((_ extract 3 -1) x)",
         [&] {
             app(v2, "extract", {x}, {3, -1});
         },
         "P:ERROR: 1-th index value of extract must be a non-negative integer (-1 given)"},
        {"((_ rotate_left -1) x)", [&] { app(v2, "rotate_left", {x}, {-1}); },
         "P:ERROR: 0-th index value of rotate_left must be a non-negative integer (-1 given)"},
        {"((_ fp.to_ubv -2) RNE f)",
         [&] {
             app(v2, "fp.to_ubv", {rne, f}, {-2});
         },
         "P:ERROR: 0-th index value of fp.to_ubv must be a non-negative integer (-2 given)"},
        {"(_ NaN 8 1)",
         [&] {
             app(v2, "NaN", {}, {8, 1});
         },
         "P:ERROR: 1-th index value of NaN must be an integer of at least 2 (1 given)"},
        {"(_ -zero 1 24)",
         [&] {
             app(v2, "-zero", {}, {1, 24});
         },
         "P:ERROR: 0-th index value of -zero must be an integer of at least 2 (1 given)"},
        {"((_ to_fp 8 0) RNE 1)",
         [&] {
             app(v2, "to_fp", {rne, num(1)}, {8, 0});
         },
         "P:ERROR: 1-th index value of to_fp must be an integer of at least 2 (0 given)"},
        {"((_ to_fp_unsigned 8 1) RNE x)",
         [&] {
             app(v2, "to_fp_unsigned", {rne, x}, {8, 1});
         },
         "P:ERROR: 1-th index value of to_fp_unsigned must be an integer of at least 2 (1 given)"},
    };
    for (const Case& c : cases) {
        // The size is taken before the call because a refused index must not leave new terms
        // behind. The to_fp case builds num(1) within its call; the (+ 1) case at the head of the
        // table has made that term already, so it does not count as growth. Keep that order when
        // adding cases.
        std::size_t before = tm.get_term_bank()->size();
        EXPECT_EQ(c.msg, fails(c.run)) << c.what;
        if (std::string(c.msg).find("index value") != std::string::npos) {
            EXPECT_EQ(before, tm.get_term_bank()->size()) << c.what;
        }
    }
}

TEST_F(Builder, NameLookupMessages) {
    Term_ const* a = var("a", I);
    Term_ const* r = var("r", R);
    // f exists as a declared symbol with one argument, c as a definition; the cases below tell the
    // two lookups apart.
    tm.make_symbol("f", tm.get_function_type({I}, I));
    v2.define_binding("c", num(1));
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* msg;
    };
    // A bit-vector numeral (_ bvN w) needs exactly one index, a width above 0 and no arguments;
    // the text after bv is then read as a number, which is why bvx fails with a number error. A
    // sort given with as must equal the sort of the term found, so r, a Real, is refused as Int. A
    // define is refused for a taken name and for spellings that look like numerals, such as 1/2
    // and -7_8.
    const Case cases[] = {
        {"(_ bv5 0)", [&] { app(v2, "bv5", {}, {0}); }, "P:unknown indexed symbol: bv5"},
        {"(_ bv5 8 8)",
         [&] {
             app(v2, "bv5", {}, {8, 8});
         },
         "P:unknown indexed symbol: bv5"},
        {"((_ bv5 8) a)", [&] { app(v2, "bv5", {a}, {8}); }, "P:unknown indexed symbol: bv5"},
        {"(_ foo 3)", [&] { app(v2, "foo", {}, {3}); }, "P:unknown indexed symbol: foo"},
        {"(_ bvx 8)", [&] { app(v2, "bvx", {}, {8}); },
         "E:invalid argument to Number::from_str: x"},
        {"(as r Int)", [&] { app(v2, "r", {}, {}, I); }, "P:bad type requested for symbol `r'"},
        {"(as c Real)", [&] { app(v2, "c", {}, {}, R); }, "P:bad type requested for symbol `c'"},
        {"(c 1)", [&] { app(v2, "c", {num(1)}); }, "P:wrong number of arguments for symbol `c'"},
        {"f", [&] { app(v2, "f"); }, "P:symbol `f' has non-zero arity"},
        {"and", [&] { app(v2, "and"); }, "P:unknown symbol: and"},
        {"(g a)", [&] { app(v2, "g", {a}); }, "P:unknown symbol: g"},
        {"(RNE 1)", [&] { app(v2, "RNE", {num(1)}); }, "T:Incompatible arguments to substitute"},
        {"let outside a scope", [&] { v2.define_let_binding("z", a, false); }, "P:parse error"},
        {"define RNE", [&] { v2.define_binding("RNE", a); }, "P:symbol `RNE' already defined"},
        {"define a", [&] { v2.define_binding("a", num(2)); }, "P:symbol `a' already defined"},
        // The names a declaration refuses, whether their symbols exist or not.
        {"define 1/2", [&] { v2.define_binding("1/2", a); },
         "P:Symbols can't be named like numerals: 1/2"},
        {"define -7_8 ()", [&] { v2.define_binding("-7_8", {}, a); },
         "P:Symbols can't be named like numerals: -7_8"},
        {"define `+_int`", [&] { v2.define_binding("`+_int`", a); },
         "P:Symbols can't start with the \"`\" character"},
        {"define 'p", [&] { v2.define_binding("'p", {a}, a); },
         "P:Symbols can't start with the \"'\" character"},
        {"undefine zz", [&] { v2.undefine_binding("zz"); }, "P:symbol `zz' is not defined"},
        {"pop 1 of 0", [&] { v2.pop_bound_variables(1); },
         "P:pop_bound_variables: not enough variables to pop"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.msg, fails(c.run)) << c.what;
    EXPECT_EQ(tm.make_true(), app(v2, "true"));
    // The qualifier matches the sort of r, so the term comes back unchanged.
    EXPECT_EQ(r, app(v2, "r", {}, {}, R));
    EXPECT_EQ(bv(5, 8), app(v2, "bv5", {}, {8}));
    EXPECT_EQ(app(v2, "RNE"), app(v2, "roundNearestTiesToEven"));
    EXPECT_EQ(tm.make_fprounding_minus_inf(), app(v2, "RTN"));
    EXPECT_EQ(bv(1, 1), app(v1, "bit1"));
    // A solver symbol ("." or "@" first) is no user symbol: its spelling is free for a define.
    tm.make_symbol(".uf.g", tm.get_function_type({I}, I));
    v2.define_binding(".uf.g", num(2));
    // The definition is found before the solver symbol of the same spelling.
    EXPECT_EQ(num(2), app(v2, ".uf.g"));
}

TEST_F(Builder, LetScopesDefinesAndParameters) {
    // k is a declared symbol and d a definition, the two kinds of taken names that the scopes
    // below are tried against.
    Term_ const* k = var("k", I);
    v2.define_binding("d", num(7));
    EXPECT_EQ(num(7), app(v2, "d"));

    // The flag false opens a let scope. There a new name may not repeat a definition, a declared
    // symbol or a name of the same scope, but it may shadow a name of an outer let scope.
    v2.push_let_namespace(false);
    EXPECT_EQ("P:symbol `d' already defined",
              fails([&] { v2.define_let_binding("d", num(1), false); }));
    EXPECT_EQ("P:symbol `k' already defined",
              fails([&] { v2.define_let_binding("k", num(1), false); }));
    v2.define_let_binding("x", num(1), false);
    EXPECT_EQ("P:symbol `x' already defined",
              fails([&] { v2.define_let_binding("x", num(2), false); }));
    v2.push_let_namespace(false);
    v2.define_let_binding("x", num(2), false);  // shadows the outer x
    EXPECT_EQ(num(2), app(v2, "x"));
    v2.pop_let_namespace(false);
    // Closing the inner scope brings the outer binding back; the shadowing had hidden it, not
    // replaced it.
    EXPECT_EQ(num(1), app(v2, "x"));
    EXPECT_EQ(num(1), v2.get_binding("x"));
    v2.pop_let_namespace(false);
    EXPECT_EQ(nullptr, v2.get_binding("x"));

    // (define-fun f ((k Int) (y Int)) Int (+ k y)): parameters may carry taken names.
    v2.push_let_namespace(true);
    // Fresh variables stand for the parameters, so the body does not depend on the names used in
    // the source.
    Term_ const* pk = v2.make_fresh_variable(I);
    Term_ const* py = v2.make_fresh_variable(I);
    v2.define_let_binding("k", pk, true);
    v2.define_let_binding("d", py, true);
    EXPECT_EQ("P:symbol `k' already defined", fails([&] { v2.define_let_binding("k", py, true); }));
    // The body has to be built while the scope is open, since k and d mean the parameters just
    // there. The definition follows after the pop and takes the variables themselves, in parameter
    // order.
    Term_ const* body = app(v2, "+", {app(v2, "k"), app(v2, "d")});
    v2.pop_let_namespace(true);
    v2.define_binding("f", {pk, py}, body);
    // The parameters pk and py are replaced by 1 and k, which gives (+ 1 k). The k passed here is
    // the declared constant again, because the parameter scope is closed.
    EXPECT_EQ(tm.make_plus(num(1), k), app(v2, "f", {num(1), k}));
    EXPECT_EQ("T:Incompatible arguments to substitute", fails([&] { app(v2, "f", {num(1)}); }));
    const std::vector<Term_ const*>* params = nullptr;
    // This lookup returns the stored body without expanding it and hands out the parameter list
    // through the pointer.
    EXPECT_EQ(body, v2.do_get_binding("f", &params));
    ASSERT_NE(nullptr, params);
    EXPECT_EQ(2u, params->size());

    // The next definition reuses the pooled parameter variables.
    v2.push_let_namespace(true);
    Term_ const* g1 = v2.make_fresh_variable(I);
    v2.define_let_binding("y", g1, true);
    Term_ const* gbody = app(v2, "y");
    v2.pop_let_namespace(true);
    // Either variable of f may be handed out again; the test does not fix which. Sharing it is
    // harmless to f, whose body is expanded with its own parameter list.
    EXPECT_TRUE(g1 == pk || g1 == py);
    v2.define_binding("g", {g1}, gbody);
    EXPECT_EQ(num(3), app(v2, "g", {num(3)}));
    // Expansion is simultaneous: g applied to f's other parameter stays that variable.
    Term_ const* other = g1 == pk ? py : pk;
    EXPECT_EQ(other, app(v2, "g", {other}));

    // A defined name cannot be defined again, so it is removed first. The new definition has an
    // empty parameter list and is used as a plain name.
    v2.undefine_binding("g");
    EXPECT_EQ(nullptr, v2.get_binding("g"));
    v2.define_binding("g", {}, num(4));
    EXPECT_EQ(num(4), app(v2, "g"));
}

TEST_F(Builder, InnermostBinderWins) {
    // (let ((x 1)) (forall ((x Int)) (> x 0)))
    v2.push_let_namespace(false);
    v2.define_let_binding("x", num(1), false);
    // Making the variable does not bring it into scope; the push on the next line does, and from
    // then on it hides the let-bound x.
    Term_ const* qx = v2.make_named_variable("x", I);
    v2.push_bound_variable("x", qx);
    EXPECT_EQ(qx, app(v2, "x"));
    Term_ const* body = app(v2, ">", {app(v2, "x"), num(0)});
    // The quantifier is built through the same entry point as other operators, with the variable
    // first, then the body, and Bool as the sort.
    Term_ const* all = app(v2, "forall", {qx, body}, {}, B);
    // One variable leaves the scope and the let binding underneath becomes visible again. The
    // finished quantifier keeps qx and is not affected.
    v2.pop_bound_variables(1);
    EXPECT_EQ(num(1), app(v2, "x"));
    v2.pop_let_namespace(false);
    EXPECT_EQ(tm.make_forall(qx, tm.make_not(tm.make_leq(qx, num(0)))), all);

    // (forall ((x Int)) (let ((x 2)) x)): the let is innermost.
    v2.push_bound_variable("x", qx);
    // The nesting is now the other way round, so what decides is the order of opening, not whether
    // a let or a quantifier binds the name.
    v2.push_let_namespace(false);
    v2.define_let_binding("x", num(2), false);
    EXPECT_EQ(num(2), app(v2, "x"));
    v2.pop_let_namespace(false);
    EXPECT_EQ(qx, app(v2, "x"));
    // A define or declared symbol of the name never captures the variable.
    v2.define_binding("x", num(3));
    // Declares a symbol named z before the variable z is bound, the counterpart to the definition
    // of x above.
    var("z", I);
    Term_ const* qz = v2.make_named_variable("z", I);
    v2.push_bound_variable("z", qz);
    EXPECT_EQ(qx, app(v2, "x"));
    EXPECT_EQ(qz, app(v2, "z"));
    EXPECT_EQ(qz, v2.get_bound_variable("z"));
    // Two variables are on the stack, x and z, so a request for three is refused. The lookup after
    // it shows that the failed call has removed neither.
    EXPECT_EQ("P:pop_bound_variables: not enough variables to pop",
              fails([&] { v2.pop_bound_variables(3); }));
    EXPECT_EQ(qz, app(v2, "z"));
    v2.pop_bound_variables(2);
    // With the variables gone, the definition made while x was bound takes effect.
    EXPECT_EQ(num(3), app(v2, "x"));
}

TEST_F(Builder, TermsToKeep) {
    std::vector<Term_ const*> keep;
    v2.collect_terms_to_keep(keep);
    // The four rounding modes are listed twice, which makes 8, and pi is the ninth entry. The list
    // may hold duplicates, so the checks count occurrences.
    EXPECT_EQ(9u, keep.size());
    for (Term_ const* t : {tm.make_fprounding_even(), tm.make_fprounding_zero(),
                           tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()}) {
        EXPECT_EQ(2, std::count(keep.begin(), keep.end(), t));
    }
    EXPECT_EQ(1, std::count(keep.begin(), keep.end(), tm.make_pi()));

    v2.push_let_namespace(true);
    Term_ const* p = v2.make_fresh_variable(I);
    v2.define_let_binding("p", p, true);
    // Emptied before each collection, so that a count belongs to a single call.
    keep.clear();
    v2.collect_terms_to_keep(keep);
    EXPECT_EQ(2, std::count(keep.begin(), keep.end(), p));  // fresh, let-bound
    v2.pop_let_namespace(true);
    // h returns its argument, so p is both its body and its parameter; closing the scope has also
    // returned p to the pool.
    v2.define_binding("h", {p}, p);
    keep.clear();
    v2.collect_terms_to_keep(keep);
    EXPECT_EQ(4, std::count(keep.begin(), keep.end(), p));  // fresh, pooled, body, parameter
}

TEST_F(Builder, Numerals) {
    // Two overloads are in play: text and base for arithmetic numerals, and text, width and base
    // for bit-vectors. The sort of an arithmetic numeral follows its value and not its spelling,
    // so 10.0 is the Int 10 while 0.5 is a Real.
    EXPECT_EQ(v2.make_number_term("10", 10), v2.make_number_term("10.0", 10));
    EXPECT_EQ(I, v2.make_number_term("10.0", 10)->get_symbol()->get_output_type());
    EXPECT_EQ(R, v2.make_number_term("0.5", 10)->get_symbol()->get_output_type());
    EXPECT_EQ(bv(255, 8), v2.make_number_term("fF", 8, 16));
    EXPECT_EQ(bv(5, 4), v2.make_number_term("0101", 4, 2));
    EXPECT_EQ(bv(12, 8), v2.make_number_term("12", 8, 10));
    // No digits at all give the value 0 in the requested width.
    EXPECT_EQ(bv(0, 3), v2.make_number_term("", 3, 2));
    // Around the machine-word fast path.
    EXPECT_EQ(tm.make_bv_number(QNumber((1UL << 60) - 1), 60),
              v2.make_number_term(std::string(15, 'f'), 60, 16));
    // Sixteen hex digits or 64 binary ones fill 64 bits exactly, the value ~0UL = 2^64 - 1 where
    // unsigned long has 64 bits. The fifteen digits above stay below that at 60 bits.
    EXPECT_EQ(tm.make_bv_number(QNumber(~0UL), 64),
              v2.make_number_term(std::string(16, 'F'), 64, 16));
    EXPECT_EQ(tm.make_bv_number(QNumber(~0UL), 64),
              v2.make_number_term(std::string(64, '1'), 64, 2));
    struct Case {
        std::function<void()> run;
        const char* msg;
    };
    // An arithmetic numeral accepts base 10 and a bit-vector accepts 2, 10 and 16. One digit
    // outside the base spoils the whole text, as the 2 in 012 does, and a byte outside ASCII must
    // be reported like other bad digits.
    const Case cases[] = {
        {[&] { v2.make_number_term("10", 16); }, "P:only base-10 numbers implemented"},
        {[&] { v2.make_number_term("g1", 8, 16); }, "P:bad value for number in base 16: g1"},
        {[&] { v2.make_number_term("\xe9", 8, 16); }, "P:bad value for number in base 16: \xe9"},
        {[&] { v2.make_number_term("012", 3, 2); }, "P:bad value for number in base 2: 012"},
        {[&] { v2.make_number_term("7", 3, 8); }, "P:unsupported base for number: 8"},
        {[&] { v2.make_number_term("1/2", 3, 10); }, "T:bv value is not an integer: 1/2"},
    };
    for (const Case& c : cases) {
        std::string got = fails(c.run);
        // For an error raised by the manager just the kind is compared, so its wording may change
        // without breaking this test.
        if (std::string(c.msg).rfind("T:", 0) == 0) {
            EXPECT_EQ("T:", got.substr(0, 2)) << got;
        } else {
            EXPECT_EQ(c.msg, got);
        }
    }
    // Long literals are exact: 4000 hex digits f are 2^16000 - 1.
    std::string digits(4000, 'f');
    QNumber v;
    // This check can leave the function, so it stands before mpz_init; returning later would leave
    // the two integers below unfreed.
    ASSERT_TRUE(tm.is_number(v2.make_number_term(digits, 16000, 16)->get_symbol(), &v));
    mpz_t want;
    mpz_init(want);
    // Setting bit 16000 and subtracting 1 leaves 16000 one bits, the same as 4000 digits of 4 bits
    // each.
    mpz_setbit(want, 16000);
    mpz_sub_ui(want, want, 1);
    mpz_t got;
    mpz_init(got);
    v.get_num(got);
    EXPECT_EQ(0, mpz_cmp(want, got));
    mpz_clear(want);
    mpz_clear(got);
}

// Values with the standard simplifier folding numerals.
struct FoldingBuilder : Builder {
    // The simplifier is a member of the derived class and so is destroyed before tm in the base.
    // The destructor therefore detaches it first, while both still exist; otherwise tm would be
    // left with a pointer to a destroyed object.
    StdTermSimplifier simp{&tm};
    FoldingBuilder() {
        tm.set_simplifier(&simp);
        tm.set_term_simplification(true);
    }
    ~FoldingBuilder() override { tm.set_simplifier(nullptr); }
};

TEST_F(FoldingBuilder, DerivedOperatorValues) {
    // The number of digits sets the width, so leading zeros count: 0011 is the value 3 in 4 bits.
    auto lit = [&](const char* bits) {
        return v2.make_number_term(bits, std::char_traits<char>::length(bits), 2);
    };
    struct Case {
        const char* what;
        Term_ const* got;
        Term_ const* want;
    };
    // Integer division leaves a remainder that is not negative: -7 = 2 * (-4) + 1 gives -4, and -7
    // = (-2) * 4 + 1 gives 4. Longer chains go from the left, 100 to 33 to 16. bvsmod takes the
    // sign of the divisor: 1110 is -2 and modulo 3 gives 1, while 2 modulo 1101, which is -3,
    // gives -1 = 1111. In the fp case the exponent is 128 - 127 = 1 and the significand 1.5, so
    // the value is 3, or 0x40400000.
    const Case cases[] = {
        {"(div 7 2)", app(v2, "div", {num(7), num(2)}), num(3)},
        {"(div -7 2)", app(v2, "div", {num(-7), num(2)}), num(-4)},
        {"(div 7 -2)", app(v2, "div", {num(7), num(-2)}), num(-3)},
        {"(div -7 -2)", app(v2, "div", {num(-7), num(-2)}), num(4)},
        {"(div 100 3 2)", app(v2, "div", {num(100), num(3), num(2)}), num(16)},
        {"(mod -7 2)", app(v2, "mod", {num(-7), num(2)}), num(1)},
        {"(mod -7 -2)", app(v2, "mod", {num(-7), num(-2)}), num(1)},
        {"(mod 7 3)", app(v2, "mod", {num(7), num(3)}), num(1)},
        {"(abs -3)", app(v2, "abs", {num(-3)}), num(3)},
        {"(bvsmod 1101 0011)", app(v2, "bvsmod", {lit("1101"), lit("0011")}), lit("0000")},
        {"(bvsmod 1110 0011)", app(v2, "bvsmod", {lit("1110"), lit("0011")}), lit("0001")},
        {"(bvsmod 0010 1101)", app(v2, "bvsmod", {lit("0010"), lit("1101")}), lit("1111")},
        {"(bvsmod 1110 1101)", app(v2, "bvsmod", {lit("1110"), lit("1101")}), lit("1110")},
        {"(bvredor 0000)", app(v2, "bvredor", {lit("0000")}), lit("0")},
        {"(bvredor 0100)", app(v2, "bvredor", {lit("0100")}), lit("1")},
        {"(bvredand 1111)", app(v2, "bvredand", {lit("1111")}), lit("1")},
        {"(bvredand 1110)", app(v2, "bvredand", {lit("1110")}), lit("0")},
        {"(fp #b0 #b10000000 #b1000...)",
         app(v2, "fp", {lit("0"), lit("10000000"), v2.make_number_term("400000", 23, 16)}),
         tm.make_fp_bits_number(QNumber(0x40400000L), 8, 23)},
        {"((_ to_fp 8 24) RNE 0.5)",
         app(v2, "to_fp", {app(v2, "RNE"), v2.make_number_term("0.5", 10)}, {8, 24}),
         tm.make_fp_bits_number(QNumber(0x3f000000L), 8, 23)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
}

TEST_F(Builder, FloatingPointForms) {
    // A variable significand keeps fp from becoming a numeral. The result has to be the three
    // parts joined with the sign on top, 1 + 8 + 23 = 32 bits, and reinterpreted.
    Term_ const* sig = var("sig", tm.get_bv_type(23));
    Term_ const* s = bv(0, 1);
    Term_ const* e = bv(128, 8);
    EXPECT_EQ(tm.make_fp_from_ieeebv(8, 23, tm.make_bv_concat(s, tm.make_bv_concat(e, sig))),
              app(v2, "fp", {s, e, sig}));
    Type const* rm_sort = tm.get_fprounding_type();
    // The rounding mode is a variable here, so the value of the literal 0.5 cannot be settled when
    // the term is built.
    Term_ const* rm = var("rm", rm_sort);
    Term_ const* half = v2.make_number_term("0.5", 10);
    auto rat = [&](Term_ const* mode) { return tm.make_fp_rat_number(QNumber(1, 2), 8, 23, mode); };
    Term_ const *even = tm.make_fprounding_even(), *zero = tm.make_fprounding_zero();
    Term_ const *up = tm.make_fprounding_plus_inf(), *down = tm.make_fprounding_minus_inf();
    // The builder rounds the literal once for each mode and selects among the results. Three modes
    // are tested in a fixed order, and the fourth, rounding down, needs no test because it is what
    // remains.
    EXPECT_EQ(tm.make_term_ite(
                  tm.make_equal(rm, even), rat(even),
                  tm.make_term_ite(tm.make_equal(rm, zero), rat(zero),
                                   tm.make_term_ite(tm.make_equal(rm, up), rat(up), rat(down)))),
              app(v2, "to_fp", {rm, half}, {8, 24}));
    Term_ const* w32 = var("w32", tm.get_bv_type(32));
    Term_ const* f = var("f", tm.get_fp_type(8, 23));
    // The sort and number of arguments choose the conversion. A lone bit-vector is taken as a bit
    // pattern, with a rounding mode it is read as a signed integer, and a floating-point argument
    // is cast. Unsigned reading has an operator of its own.
    EXPECT_EQ(tm.make_fp_from_ieeebv(8, 23, w32), app(v2, "to_fp", {w32}, {8, 24}));
    EXPECT_EQ(tm.make_fp_from_sbv(8, 23, rm, w32), app(v2, "to_fp", {rm, w32}, {8, 24}));
    EXPECT_EQ(tm.make_fp_cast(11, 52, rm, f), app(v2, "to_fp", {rm, f}, {11, 53}));
    EXPECT_EQ(tm.make_fp_from_ubv(8, 23, rm, w32), app(v2, "to_fp_unsigned", {rm, w32}, {8, 24}));
    Type const* arr = tm.get_array_type(I, I);
    // The sort given with as is the sort of the whole array, and the argument is the value stored
    // at each index.
    EXPECT_EQ(tm.make_array_const(arr, num(0)), app(v2, "const", {num(0)}, {}, arr));
}

TEST_F(Builder, ModuloByZeroFollowsTheConfiguration) {
    Term_ const* x = var("x", I);
    Term_ const* with_uf = app(v2, "mod", {x, num(0)});
    // With its default configuration v2 builds a conditional: the then-branch holds the arithmetic
    // definition and the else-branch an uninterpreted function of dividend and divisor.
    ASSERT_TRUE(tm.is_term_ite(with_uf->get_symbol()));
    Symbol const* uf = tm.get_signature()->get_symbol(".uf.mod");
    ASSERT_NE(nullptr, uf);
    Term_ const* y = var("y", I);
    // The second use must reuse the function symbol of the first, and it appears even for the
    // divisor 2, because nothing is simplified in this fixture.
    Term_ const* other = app(v2, "mod", {y, num(2)});
    EXPECT_EQ(uf, tm.get_signature()->get_symbol(".uf.mod"));
    EXPECT_EQ(tm.make_uninterpreted_function(uf, {y, num(2)}), other->get_child(2));
    // A builder without a configuration and one in mode 0 build the arithmetic alone.
    cfg.theory.na.div_by_zero_mode = 0;
    SmtLibTermParser mode0(&tm, false, &cfg);
    SmtLibTermParser reader(&tm, false, nullptr);
    Term_ const* plain = app(mode0, "mod", {x, num(0)});
    EXPECT_EQ(plain, app(reader, "mod", {x, num(0)}));
    // Child 1 is the then-branch, so the plain form equals the arithmetic part of the guarded one.
    EXPECT_EQ(plain, with_uf->get_child(1));
}

TEST_F(Builder, RepeatIsBounded) {
    Term_ const* x8 = var("x8", tm.get_bv_type(8));
    Term_ const* x1 = var("x1", tm.get_bv_type(1));
    std::size_t before = tm.get_term_bank()->size();
    // Eight bits repeated 2000000000 times make 16000000000 bits, above the limit of 2^31 - 1. The
    // unchanged bank size below shows that the width is checked before a copy is built.
    EXPECT_EQ("T:bit-vector width too large: 16000000000 (max is 2147483647)",
              fails([&] { app(v2, "repeat", {x8}, {2000000000}); }));
    EXPECT_EQ(before, tm.get_term_bank()->size());
    Term_ const* big = app(v2, "repeat", {x1}, {2000000000});
    // This bound rules out a concatenation for each copy. 2000000000 has 31 binary digits, so
    // joining blocks that double in size takes at most 30 doublings and 30 joins.
    EXPECT_LT(tm.get_term_bank()->size() - before, 64u);
    std::uint64_t w = 0;
    ASSERT_TRUE(tm.is_bv_type(big->get_symbol()->get_output_type(), &w));
    EXPECT_EQ(2000000000u, w);
    // Above the fold limit the value is still x repeated: 65 copies of a constant.
    Term_ const* one = bv(1, 1);
    // The simplifier is local to this test and has to be detached from tm before it goes out of
    // scope, which the reset a few lines below does. The checks in between must not return early.
    StdTermSimplifier simp(&tm);
    tm.set_simplifier(&simp);
    tm.set_term_simplification(true);
    QNumber v;
    EXPECT_TRUE(tm.is_number(app(v2, "repeat", {one}, {65})->get_symbol(), &v));
    tm.set_simplifier(nullptr);
    tm.set_term_simplification(false);
    mpz_t z;
    mpz_init(z);
    // 2^65 - 1 is a row of 65 one bits, one more than a 64-bit word holds.
    mpz_setbit(z, 65);
    mpz_sub_ui(z, z, 1);
    // QNumber is built here from a numerator and a denominator, hence the extra integer 1.
    mpz_t one_z;
    mpz_init_set_ui(one_z, 1);
    EXPECT_EQ(QNumber(z, one_z), v);
    mpz_clear(z);
    mpz_clear(one_z);
}

TEST_F(Builder, DeepInputWithoutRecursion) {
    // 10^5 nested let scopes, one name each.
    const int scopes = 100000;
    // Each scope shadows the same name, so the lookup after the loop must find the last value, and
    // closing the scopes must unwind them down to no binding at all.
    for (int i = 0; i < scopes; ++i) {
        v2.push_let_namespace(false);
        v2.define_let_binding("v", num(i), false);
    }
    EXPECT_EQ(num(scopes - 1), app(v2, "v"));
    for (int i = 0; i < scopes; ++i) v2.pop_let_namespace(false);
    EXPECT_EQ(nullptr, v2.get_binding("v"));

    // A 10^6-deep application chain built bottom-up.
    const int depth = 1000000;
    Term_ const* p = var("p", B);
    Term_ const* t = p;
    for (int i = 0; i < depth; ++i) t = app(v2, "not", {t});
    // A define whose body is that deep, expanded by an application.
    v2.push_let_namespace(true);
    Term_ const* param = v2.make_fresh_variable(B);
    v2.define_let_binding("q", param, true);
    Term_ const* body = app(v2, "q");
    // The body has the same shape as t with the parameter in place of p, built while the parameter
    // scope is open.
    for (int i = 0; i < depth; ++i) body = app(v2, "not", {body});
    v2.pop_let_namespace(true);
    v2.define_binding("deep", {param}, body);
    // Expansion replaces the parameter beneath a million levels and rebuilds the chain. It must
    // end at the very term t, and a walk that recursed once per level could exhaust the call
    // stack.
    EXPECT_EQ(t, app(v2, "deep", {p}));
}

}  // namespace
}  // namespace tarn
