/*
 * Tests TermManager::gc, which frees what cannot be reached from the given roots and keeps the
 * items a new manager starts with. Reachability runs from a term to its children and symbol, from
 * a symbol to its type, and from an enumeration to all its values. The tests drop or keep items,
 * rebuild them and compare pointers, sizes and ids, because the caches must find survivors and
 * must forget freed items. Pointers to collected items dangle afterwards, so the tests overwrite
 * such variables before reading them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "terms/termmanager.h"

namespace tarn {
namespace {

struct Gc : ::testing::Test {
    TermManager tm;
    // Built from tm, which therefore has to be declared first.
    Type const* i = tm.get_int_type();

    Term_ const* var(const std::string& n, Type const* t) {
        return tm.make_constant(tm.make_symbol(n, t));
    }
    // Withdrawing the probe does not give its id back: until the next collection, a new symbol
    // gets the returned id plus one.
    std::uint64_t next_symbol_id() {
        // Declares and withdraws a probe symbol; its id is the next one.
        Symbol const* s = tm.make_symbol("probe_" + std::to_string(probes++), i);
        std::uint64_t id = s->get_id();
        tm.free_symbol(s);
        return id;
    }
    // One term of (nearly) every family, over the given suffix.
    std::vector<Term_ const*> zoo(const std::string& k) {
        // The suffix goes into each declared name, so two zoos with different suffixes share
        // numerals, built-in sorts and family symbols but no variables.
        Type const* u = tm.get_simple_type("U" + k, false);
        Term_ const* a = var("a" + k, u);
        Term_ const* x = var("x" + k, i);
        Term_ const* b8 = var("b" + k, tm.get_bv_type(8));
        Term_ const* f = var("f" + k, tm.get_fp_type(3, 4));
        Term_ const* arr = var("arr" + k, tm.get_array_type(i, u));
        Term_ const* rm = tm.make_fprounding_zero();
        // The variable is stored under its name with a leading quote. Looking it up first lets a
        // second call with the same suffix return the same terms.
        Symbol const* vs = tm.get_signature()->get_symbol("'v" + k);
        Term_ const* v = vs ? tm.make_constant(vs) : tm.make_named_variable("v" + k, i);
        // The order matters to callers: the family test reads index 6 as the conversion to a
        // signed bit-vector and index 8 as the array read.
        return {
            tm.make_equal(a, a),
            tm.make_term_ite(tm.make_leq(x, tm.make_number(7)), x, tm.make_number(QNumber(1, 2))),
            tm.make_forall(v, tm.make_leq(v, x)),
            tm.make_int_modular_congruence(QNumber(5), x, x),
            tm.make_bv_concat(tm.make_bv_add(b8, tm.make_bv_number(3, 8)),
                              tm.make_bv_extract(3, 0, tm.make_bv_rotate_left(2, b8))),
            tm.make_int_from_ubv(tm.make_bv_zero_extend(4, b8)),
            tm.make_fp_to_sbv(8, rm, tm.make_fp_add(rm, f, tm.make_fp_plus_inf(3, 4))),
            tm.make_fp_cast(4, 5, rm, tm.make_fp_from_ieeebv(3, 4, tm.make_fp_as_ieeebv(f))),
            tm.make_array_read(tm.make_array_write(arr, x, a), x),
            tm.make_array_const(tm.get_array_type(i, u), a),
        };
    }
    // Makes each probe name new, so next_symbol_id does not run into an earlier probe.
    int probes = 0;
};

TEST_F(Gc, NoRootsInAFreshManagerKeepsTheStandardItems) {
    std::size_t types = tm.get_type_universe()->size();
    // With no roots, the 26 standard symbols and the terms true and false remain. Ids start at 1,
    // so the next symbol is 27 and the next term is 3.
    tm.gc({}, {}, {});
    EXPECT_EQ(26u, tm.get_signature()->size());
    EXPECT_EQ(2u, tm.get_term_bank()->size());
    EXPECT_EQ(types, tm.get_type_universe()->size());
    EXPECT_EQ(27u, next_symbol_id());
    EXPECT_EQ(3u, var("x", i)->get_id());
}

TEST_F(Gc, UnreachableItemsGoAndTheirIdsAreReused) {
    Term_ const* x = var("x", i);
    // The ids are saved as numbers because x itself is freed by the collection below.
    std::uint64_t xid = x->get_symbol()->get_id();
    std::uint64_t tid = x->get_id();
    Term_ const* sum = tm.make_plus(x, tm.make_number(1));
    tm.gc({}, {}, {});
    EXPECT_EQ(26u, tm.get_signature()->size());
    EXPECT_EQ(2u, tm.get_term_bank()->size());
    EXPECT_EQ(nullptr, tm.get_signature()->get_symbol("x"));
    EXPECT_EQ(nullptr, tm.get_signature()->get_symbol("1"));
    Term_ const* x2 = var("x", i);
    // Everything after the standard items was freed, so numbering goes back and x gets its former
    // ids.
    EXPECT_EQ(xid, x2->get_symbol()->get_id());
    EXPECT_EQ(tid, x2->get_id());

    // Kept: the sum, x, the numeral and +_int; rebuilding gives the very same terms.
    sum = tm.make_plus(x2, tm.make_number(1));
    // The repeated root must be harmless: sum is kept once.
    tm.gc({sum, sum}, {}, {});
    EXPECT_EQ(5u, tm.get_term_bank()->size());  // true, false, x, 1, x + 1
    EXPECT_EQ(sum, tm.make_plus(x2, tm.make_number(1)));
    QNumber one;
    // The numeral must keep its value as well as its name, since is_number reads it back.
    EXPECT_TRUE(tm.is_number(sum->get_child(1)->get_symbol(), &one));
    EXPECT_EQ(QNumber(1), one);
}

TEST_F(Gc, FamiliesArePurgedOrKept) {
    std::vector<Term_ const*> kept = zoo("k");
    std::vector<Term_ const*> dropped = zoo("d");
    // No term uses this symbol, so only the cache of its family could still hold on to it after
    // the collection.
    Symbol const* bv16 = tm.make_bv_add_symbol(16);
    (void)bv16;
    tm.gc(kept, {}, {});
    // Survivors are found again by every cache: rebuilding makes nothing new.
    std::size_t terms = tm.get_term_bank()->size();
    std::size_t syms = tm.get_signature()->size();
    // Compares pointers, so each kept term must be found again in the same position.
    EXPECT_EQ(kept, zoo("k"));
    EXPECT_EQ(terms, tm.get_term_bank()->size());
    EXPECT_EQ(syms, tm.get_signature()->size());
    // A family symbol used only by freed terms is made anew, with the next id.
    std::uint64_t next = next_symbol_id();
    Symbol const* again = tm.make_bv_add_symbol(16);
    // The probe took the id next, so next + 1 proves a newly made symbol and not a stale cache
    // entry.
    EXPECT_EQ(next + 1, again->get_id());
    EXPECT_STREQ("`bvadd_16`", again->get_name());
    EXPECT_TRUE(tm.is_bv_add(again));
    // The dropped zoo rebuilds into well-formed terms; recognisers see the new symbols.
    dropped = zoo("d");
    std::uint64_t e = 0, m = 0;
    EXPECT_TRUE(tm.is_fp_to_sbv(dropped[6]->get_symbol(), &e, &m));
    // The exponent width of the 3/4 format used in zoo, reported for a symbol made after its
    // predecessor was freed.
    EXPECT_EQ(3u, e);
    EXPECT_TRUE(tm.is_array_read(dropped[8]->get_symbol()));
    tm.gc({}, {}, {});
    EXPECT_EQ(2u, tm.get_term_bank()->size());
    EXPECT_EQ(26u, tm.get_signature()->size());
}

TEST_F(Gc, RootSymbolKeepsItsTypeAndTheWidthTables) {
    Type const* bv8 = tm.get_bv_type(8);
    Type const* w8 = tm.get_type_from_width(8);
    Symbol const* a = tm.make_symbol("a", tm.get_array_type(bv8, bv8));
    Type const* bv9 = tm.get_bv_type(9);
    (void)bv9;
    // Only the symbol is a root. Its array type keeps bv8 alive, and with it the width type for 8,
    // while bv9 is not reached.
    tm.gc({}, {a}, {});
    EXPECT_EQ(a, tm.get_signature()->get_symbol("a"));
    EXPECT_EQ(w8, tm.get_type_from_width(8));
    EXPECT_EQ(bv8, tm.get_bv_type(8));
    std::uint64_t w = 0;
    EXPECT_TRUE(tm.is_bv_type(a->get_type()->get_component(1), &w));
    EXPECT_EQ(8u, w);
    // The width type for 9 must be usable again, whatever the collection did with it.
    EXPECT_EQ(9u, tm.get_width_from_type(tm.get_type_from_width(9)));
}

TEST_F(Gc, WithdrawnItems) {
    // Withdrawn and unreached: freed; the name declared again is a new symbol with a new id.
    Symbol const* y = tm.make_symbol("y", i);
    Symbol const* z = tm.make_symbol("z", i);
    tm.free_symbol(y);
    // y has the lower id, but numbering goes on after the largest survivor, z. The gap that y left
    // is not refilled.
    tm.gc({}, {z}, {});
    EXPECT_EQ(z->get_id() + 1, tm.make_symbol("y", i)->get_id());

    // Withdrawn but reached from a root: kept (and still withdrawn).
    Type const* u = tm.get_simple_type("U", false);
    Symbol const* w = tm.make_symbol("w", u);
    Term_ const* c = tm.make_constant(w);
    tm.free_symbol(w);
    tm.free_type(u);
    // c reaches w, and w reaches U, so both outlive their withdrawal.
    tm.gc({c}, {}, {});
    EXPECT_STREQ("w", c->get_symbol()->get_name());
    EXPECT_EQ(u, c->get_symbol()->get_type());
    EXPECT_EQ("U", u->get_name());
    // Kept does not mean visible: a lookup by name must not find w, and asking for U declares a
    // different type.
    EXPECT_EQ(nullptr, tm.get_signature()->get_symbol("w"));
    EXPECT_NE(u, tm.get_simple_type("U", false));
    EXPECT_LT(c->get_id(), var("fresh", i)->get_id());
}

TEST_F(Gc, KeptEnumerationKeepsAllItsValues) {
    Type const* e = tm.get_enum_type("E", {"red", "green", "blue"});
    Term_ const* red = tm.make_constant(tm.get_signature()->get_symbol("red"));
    // red leads to its type E, and E in turn keeps green and blue, which no root mentions.
    tm.gc({red}, {}, {});
    hsh::HashSet<Symbol const*> values;
    ASSERT_TRUE(tm.is_enum_type(e, &values));
    EXPECT_EQ(3u, values.size());
    std::vector<Term_ const*> dom;
    EXPECT_TRUE(tm.get_finite_domain(e, &dom, 0));
    EXPECT_EQ(3u, dom.size());
    // The same values in another order denote the same enumeration, so the kept type is returned.
    EXPECT_EQ(e, tm.get_enum_type("E", {"blue", "red", "green"}));
    // Unreached, the enumeration goes with its values.
    tm.gc({}, {}, {});
    // Passing true looks the type up without declaring it, so null shows that it is gone.
    EXPECT_EQ(nullptr, tm.get_simple_type("E", true));
    EXPECT_EQ(nullptr, tm.get_signature()->get_symbol("green"));
}

TEST_F(Gc, MillionDeepTerm) {
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({i}, i));
    std::vector<Term_ const*> arg(1);
    Term_ const* t = var("x", i);
    for (int k = 0; k < 1000000; ++k) {
        arg[0] = t;
        t = tm.do_make_term(f, arg);
    }
    // Marking from t must not recurse once per level, as a million frames could exhaust the stack.
    // What stays is the million applications, x, true and false.
    tm.gc({t}, {}, {});
    EXPECT_EQ(1000003u, tm.get_term_bank()->size());
    tm.gc({}, {}, {});
    EXPECT_EQ(2u, tm.get_term_bank()->size());
}

TEST_F(Gc, WideTerms) {
    Symbol const* g = tm.make_symbol("g", tm.get_function_type({i, i, i, i, i}, i));
    Term_ const* x = var("x", i);
    Term_ const* w1 = tm.make_uninterpreted_function(g, {x, x, x, x, x});
    tm.gc({w1}, {}, {});
    Term_ const* w2 = tm.make_uninterpreted_function(g, {w1, x, x, x, x});
    EXPECT_EQ(w1, w2->get_child(0));
    // A root symbol keeps itself and its type but not the terms that apply it.
    tm.gc({}, {g}, {});
    EXPECT_EQ(2u, tm.get_term_bank()->size());
}

// The shape a large popped level leaves: nearly every term dropped, the few kept ones sharing
// hash chains, pools and ids with them. Kept terms stay found by hash-consing (also after the
// table shrinks), ids go on after the largest kept one, and nothing dropped is read after it
// is freed (a sanitizer build checks the order of the frees).
TEST_F(Gc, ManyDroppedTermsAroundFewKeptOnes) {
    Symbol const* g3 = tm.make_symbol("g3", tm.get_function_type({i, i, i}, tm.get_bool_type()));
    Symbol const* g5 =
        tm.make_symbol("g5", tm.get_function_type({i, i, i, i, i}, tm.get_bool_type()));
    std::vector<Term_ const*> xs;
    // 300 variables give 44850 pairs. An equality and its negation for each make 89700 terms, and
    // the g3 and g5 applications take the bank past the 100000 asserted below.
    for (int k = 0; k < 300; ++k) xs.push_back(var("x" + std::to_string(k), i));
    std::vector<Term_ const*> roots;
    std::uint64_t max_kept = 0;
    // true and false survive without being roots, so they are put in before anything is recorded.
    std::set<Term_ const*> kept = {tm.make_true(), tm.make_false()};
    // Computes the expected survivors independently of gc and notes their largest id. The insert
    // test stops at shared subterms, and plain recursion is enough because these terms are only a
    // few levels deep.
    std::function<void(Term_ const*)> keep = [&](Term_ const* t) {
        if (!kept.insert(t).second) return;
        max_kept = std::max(max_kept, t->get_id());
        for (Term_ const* c : *t) keep(c);
    };
    for (std::size_t a = 0; a < xs.size(); ++a) {
        for (std::size_t b = a + 1; b < xs.size(); ++b) {
            Term_ const* t = tm.make_not(tm.make_equal(xs[a], xs[b]));
            if ((a + b) % 5 == 0) t = tm.do_make_term(g3, {t, xs[a], xs[b]});
            if ((a + b) % 7 == 0) t = tm.do_make_term(g5, {t, xs[b], xs[a], xs[b], xs[a]});
            // Picks a sparse, scattered selection, so that kept terms lie among many dropped ones.
            if ((a * 31 + b) % 997 == 0) {
                roots.push_back(t);
                keep(t);
            }
        }
    }
    ASSERT_GT(roots.size(), 20u);
    ASSERT_GT(tm.get_term_bank()->size(), 100000u);
    tm.gc(roots, {}, {});
    EXPECT_EQ(kept.size(), tm.get_term_bank()->size());
    EXPECT_EQ(max_kept + 1, tm.get_term_bank()->get_next_id());
    for (Term_ const* t : kept) {
        // Constants have no arguments to rebuild from and are left out.
        if (t->get_arity() == 0) continue;
        std::vector<Term_ const*> args(t->begin(), t->end());
        // The same symbol and arguments must lead to the surviving term, which fails if its hash
        // chain was damaged.
        EXPECT_EQ(t, tm.do_make_term(t->get_symbol(), args));
    }
    // Rebuilding must not have added a term, or the id expected for y below would be off as well.
    EXPECT_EQ(kept.size(), tm.get_term_bank()->size());
    EXPECT_EQ(max_kept + 1, var("y", i)->get_id());
    tm.gc({}, {}, {});
    EXPECT_EQ(2u, tm.get_term_bank()->size());
}

}  // namespace
}  // namespace tarn
