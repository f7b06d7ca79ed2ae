/*
 * Pins down the behaviour of TermManager as its callers see it: the numbering in a fresh manager,
 * type checks, the simplifier hook, and the rules for symbol and variable names. A request for a
 * term is first type checked, then offered to the simplifier if one is set and switched on, and
 * otherwise built or found in the bank. Errors are compared as text through error_of, so their
 * exact wording is part of what is tested. Each test makes its own manager, since ids and taken
 * names depend on what was done before.
 */
#include <gtest/gtest.h>

#include <functional>

#include "terms/error_text.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

TEST(TermManager, FreshManagerStandardSignature) {
    TermManager tm;
    struct Row {
        const char* name;
        std::uint64_t id;
        SymbolTag::tag tag;
    };
    // The ids follow one running count, so a standard symbol inserted in the middle would shift
    // the later numbers, including the id 27 expected for the first user symbol below.
    const Row rows[] = {
        {"`true`", 1, SymbolTag::TRUE},
        {"`false`", 2, SymbolTag::FALSE},
        {"`not`", 3, SymbolTag::NOT},
        {"`and`", 4, SymbolTag::AND},
        {"`or`", 5, SymbolTag::OR},
        {"`iff`", 6, SymbolTag::IFF},
        {"`+_rat`", 7, SymbolTag::PLUS},
        {"`*_rat`", 8, SymbolTag::TIMES},
        {"`/_rat`", 9, SymbolTag::DIVIDE},
        {"`<=_rat`", 10, SymbolTag::LEQ},
        {"`=_rat`", 11, SymbolTag::EQ},
        {"`+_int`", 12, SymbolTag::PLUS},
        {"`*_int`", 13, SymbolTag::TIMES},
        {"`<=_int`", 14, SymbolTag::LEQ},
        {"`=_int`", 15, SymbolTag::EQ},
        {"`floor`", 16, SymbolTag::FLOOR},
        {"`pi`", 17, SymbolTag::PI},
        {"`exp`", 18, SymbolTag::EXP},
        {"`sin`", 19, SymbolTag::SIN},
        {"`log`", 20, SymbolTag::LOG},
        {"`asin`", 21, SymbolTag::ASIN},
        {"`pow`", 22, SymbolTag::POW},
        {"`fprounding_even`", 23, SymbolTag::UNKNOWN},
        {"`fprounding_zero`", 24, SymbolTag::UNKNOWN},
        {"`fprounding_plus_inf`", 25, SymbolTag::UNKNOWN},
        {"`fprounding_minus_inf`", 26, SymbolTag::UNKNOWN},
    };
    EXPECT_EQ(26u, tm.get_signature()->size());
    for (const Row& r : rows) {
        Symbol const* s = tm.get_signature()->get_symbol(r.name);
        // Stops the test on a missing symbol, because the next lines dereference s.
        ASSERT_NE(nullptr, s) << r.name;
        EXPECT_EQ(r.id, s->get_id()) << r.name;
        EXPECT_EQ(r.tag, tm.get_tag(s)) << r.name;
        // Being interpreted does not follow from the tag: the four fprounding symbols are
        // interpreted and yet carry UNKNOWN.
        EXPECT_TRUE(tm.is_interpreted(s));
    }
    EXPECT_EQ(tm.get_not_symbol()->get_id(), 3u);
    EXPECT_EQ(tm.get_rat_eq_symbol()->get_id(), 11u);
    EXPECT_EQ(tm.get_fprounding_minus_inf()->get_id(), 26u);

    // Types are numbered apart from symbols. Symbols with equal signatures share one function
    // type, which is why 26 symbols get by with type ids up to 16.
    const std::pair<Type const*, std::uint64_t> types[] = {
        {tm.get_bool_type(), 2},
        {tm.get_real_type(), 3},
        {tm.get_int_type(), 4},
        {tm.get_array_base_type(), 5},
        {tm.get_bv_base_type(), 6},
        {tm.get_fprounding_type(), 7},
        {tm.get_fp_base_type(), 8},
        {tm.get_not_symbol()->get_type(), 9},
        {tm.get_and_symbol()->get_type(), 10},
        {tm.get_rat_plus_symbol()->get_type(), 11},
        {tm.get_rat_leq_symbol()->get_type(), 12},
        {tm.get_int_plus_symbol()->get_type(), 13},
        {tm.get_int_leq_symbol()->get_type(), 14},
        {tm.get_floor_symbol()->get_type(), 15},
        {tm.get_exp_symbol()->get_type(), 16},
    };
    for (const auto& t : types) {
        EXPECT_EQ(t.second, t.first->get_id()) << t.first->to_str();
    }
    EXPECT_EQ(17u, tm.get_simple_type("Fresh", false)->get_id());
    EXPECT_TRUE(tm.is_subtype(tm.get_int_type(), tm.get_real_type()));

    EXPECT_EQ(1u, tm.make_true()->get_id());
    EXPECT_EQ(2u, tm.make_false()->get_id());
    EXPECT_EQ(2u, tm.get_term_bank()->size());
    Symbol const* x = tm.make_symbol("x", tm.get_int_type());
    EXPECT_EQ(27u, x->get_id());
    // Terms have a third counter: true and false took 1 and 2, while the symbol x has id 27.
    EXPECT_EQ(3u, tm.make_constant(x)->get_id());
}

// The road of one term: declare, build x + 1, find it again.
TEST(TermManager, RoadOfOneTerm) {
    TermManager tm;
    Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_int_type()));
    Term_ const* one = tm.make_number(1);
    Term_ const* sum = tm.make_plus(x, one);
    // Both operands are Int, so make_plus picks the Int symbol, not the Rat one.
    EXPECT_EQ(tm.get_int_plus_symbol(), sum->get_symbol());
    EXPECT_EQ(tm.get_int_type(), sum->get_symbol()->get_output_type());
    EXPECT_EQ(sum, tm.make_plus(x, tm.make_number(1)));
    EXPECT_EQ("(`+_int` x 1)", sum->to_str());
}

TEST(TermManager, TypeErrors) {
    TermManager tm;
    Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_int_type()));
    Term_ const* r = tm.make_constant(tm.make_symbol("r", tm.get_real_type()));
    EXPECT_EQ("type error. term x has type Int, but Bool was expected. (make_and)",
              error_of([&] { tm.make_and(x, tm.make_true()); }));
    EXPECT_EQ("wrong arity for symbol `and`. expected 2, got 1",
              error_of([&] { tm.make_term(tm.get_and_symbol(), {tm.make_true()}); }));
    Symbol const* g =
        tm.make_symbol("g", tm.get_function_type({tm.get_int_type()}, tm.get_int_type()));
    EXPECT_EQ("wrong arity for symbol g. expected 1, got 0",
              error_of([&] { tm.make_constant(g); }));
    // Int passes where Real is expected; Real fails where Int is expected.
    EXPECT_EQ("<no error>", error_of([&] { tm.make_exp(x); }));
    EXPECT_EQ(
        "type error. term r has type Real, but Int was expected. (make_uninterpreted_function)",
        error_of([&] { tm.make_uninterpreted_function(g, {r}); }));
    // A direct make_term names the symbol, not the operation that failed before it.
    EXPECT_EQ("type error. term (g _) has type Int, but Bool was expected. (`not`)", error_of([&] {
                  // The inner application is well typed and passes. Its operation name must not
                  // linger and appear in the message of the outer call.
                  tm.make_term(tm.get_not_symbol(), {tm.make_uninterpreted_function(g, {x})});
              }));

    // With the check off, an Int and a Real are accepted under and, and the term is built with the
    // symbol asked for.
    tm.set_type_checking(false);
    Term_ const* bad = tm.make_and(x, r);
    EXPECT_EQ(tm.get_and_symbol(), bad->get_symbol());
}

// A simplifier with one rule that also counts how often it is asked. Returning a term replaces the
// requested one; returning null tells the manager to build the term as given.
struct CountingSimplifier : TermSimplifier {
    TermManager* tm;
    int calls = 0;
    explicit CountingSimplifier(TermManager* tm) : tm(tm) {}
    Term_ const* operator()(Symbol const* s, const std::vector<Term_ const*>& a) override {
        ++calls;
        // (and t true) -> t
        if (s == tm->get_and_symbol() && a[1] == tm->make_true()) return a[0];
        return nullptr;
    }
};

TEST(TermManager, SimplifierHookAndSwitches) {
    TermManager tm;
    Term_ const* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
    CountingSimplifier simp(&tm);

    // Off by default; on without a simplifier builds unchanged.
    tm.set_term_simplification(true);
    // plain stays in the bank unsimplified and serves as the reference inside the scope below.
    Term_ const* plain = tm.make_and(p, tm.make_true());
    EXPECT_EQ(tm.get_and_symbol(), plain->get_symbol());

    tm.set_simplifier(&simp);
    EXPECT_EQ(p, tm.make_and(p, tm.make_true()));
    // make_true runs both as an argument and within the hook, yet the count is 1: it does not pass
    // through the simplifier.
    EXPECT_EQ(1, simp.calls);
    {
        // Remembers both switches and the simplifier on entry and puts them back when the block
        // ends, as the three checks after it show.
        TermManager::SettingsScope scope(&tm);
        tm.set_term_simplification(false);
        tm.set_type_checking(false);
        tm.set_simplifier(nullptr);
        // No simplifier runs here, so the same symbol and children lead to the existing term. Had
        // the rule applied, the result would be p.
        EXPECT_EQ(plain, tm.make_and(p, tm.make_true()));
    }
    EXPECT_TRUE(tm.get_term_simplification());
    EXPECT_TRUE(tm.get_type_checking());
    EXPECT_EQ(&simp, tm.get_simplifier());
    // The type check runs before the simplifier sees anything.
    Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_int_type()));
    int before = simp.calls;
    EXPECT_NE("<no error>", error_of([&] { tm.make_and(x, tm.make_true()); }));
    EXPECT_EQ(before, simp.calls);
}

TEST(TermManager, UserSymbolNames) {
    TermManager tm;
    Type const* i = tm.get_int_type();
    EXPECT_EQ("Empty name for symbol", error_of([&] { tm.make_symbol("", i); }));
    EXPECT_EQ("Symbols can't start with the \"`\" character",
              error_of([&] { tm.make_symbol("`and`", i); }));
    EXPECT_EQ("Symbols can't start with the \"'\" character",
              error_of([&] { tm.make_symbol("'v", i); }));
    // Refused are integers, fractions, and two or three integers joined by underscores, also with
    // a leading minus as in -1_8.
    for (const char* numeral : {"5", "-3/4", "5_8", "-1_8", "2139095040_8_23", "0"}) {
        EXPECT_EQ(std::string("Symbols can't be named like numerals: ") + numeral,
                  error_of([&] { tm.make_symbol(numeral, i); }));
    }
    // Near misses of the numeral forms stay legal: a letter, a missing denominator, a lone minus,
    // nothing before the underscore, or four parts instead of three.
    for (const char* fine : {"5a", "x_1", "1/", "-", "_8", "1_2_3_4", "a b"}) {
        EXPECT_EQ("<no error>", error_of([&] { tm.make_symbol(fine, i); })) << fine;
    }
    Symbol const* x = tm.make_symbol("x", i);
    EXPECT_EQ(x, tm.make_symbol("x", i));
    EXPECT_EQ("A symbol with name `x' already exists, with type: Int",
              error_of([&] { tm.make_symbol("x", tm.get_real_type()); }));
    tm.make_symbol("g", tm.get_function_type({tm.get_bv_type(8)}, i));
    EXPECT_EQ("A symbol with name `g' already exists, with type: (-> (_ BitVec 8) Int)",
              error_of([&] { tm.make_symbol("g", i); }));
    EXPECT_TRUE(tm.is_constant(x));
    EXPECT_FALSE(tm.is_interpreted(x));
    EXPECT_EQ(SymbolTag::UNKNOWN, tm.get_tag(x));
}

TEST(TermManager, UniqueNamesAndFreeSymbol) {
    TermManager tm;
    Type const* i = tm.get_int_type();
    Symbol const* x = tm.make_symbol("x", i);
    EXPECT_EQ("x_0", std::string(tm.make_unique_symbol("x", i)->get_name()));
    EXPECT_EQ("x_1", std::string(tm.make_unique_symbol("x", i)->get_name()));
    tm.free_symbol(x);
    // The plain name is tried first. x is free again and has the same type, so the old symbol
    // itself returns.
    EXPECT_EQ(x, tm.make_unique_symbol("x", i));
    // A freed name in the middle of the sequence is found again.
    Symbol const* x0 = tm.get_signature()->get_symbol("x_0");
    tm.free_symbol(x0);
    // x and x_1 are taken, so the search has to go back to x_0 instead of moving on to x_2.
    EXPECT_EQ("x_0", tm.get_unused_symbol_name("x"));
    // Freeing a symbol that is no longer live must not withdraw the one that took its name.
    Symbol const* x0r = tm.make_symbol("x_0", tm.get_real_type());
    // x0 and x0r share the name x_0, so a withdrawal by name alone would hit the live one; the
    // symbol itself has to match.
    EXPECT_EQ("No symbol with name `x_0' is present", error_of([&] { tm.free_symbol(x0); }));
    EXPECT_EQ(x0r, tm.get_signature()->get_symbol("x_0"));
}

TEST(TermManager, BoundVariables) {
    TermManager tm;
    Type const* i = tm.get_int_type();
    Type const* fn = tm.get_function_type({i}, i);
    Term_ const* v1 = tm.make_fresh_variable(i);
    EXPECT_STREQ("'1", v1->get_symbol()->get_name());
    EXPECT_EQ("Higher-order variables are not supported",
              error_of([&] { tm.make_fresh_variable(fn); }));
    // The refused request in between has already used up number 2.
    EXPECT_STREQ("'3", tm.make_fresh_variable(i)->get_symbol()->get_name());
    EXPECT_TRUE(tm.is_variable(v1->get_symbol()));
    EXPECT_FALSE(tm.is_constant(v1->get_symbol()));
    EXPECT_FALSE(tm.is_interpreted(v1->get_symbol()));

    Term_ const* y = tm.make_named_variable("y", i);
    Term_ const* y0 = tm.make_named_variable("y", i);
    EXPECT_STREQ("'y", y->get_symbol()->get_name());
    // Unlike make_symbol, a repeated name gives a new variable, so 'y is followed by 'y_0.
    EXPECT_STREQ("'y_0", y0->get_symbol()->get_name());
    EXPECT_STREQ("'", tm.make_named_variable("", i)->get_symbol()->get_name());
    // This keeps named variables away from names such as '1, which make_fresh_variable hands out.
    EXPECT_EQ("Variable names can't start with a number",
              error_of([&] { tm.make_named_variable("7x", i); }));
    EXPECT_EQ("Higher-order variables are not supported",
              error_of([&] { tm.make_named_variable("f", fn); }));
}

}  // namespace
}  // namespace tarn
