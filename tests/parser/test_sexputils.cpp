/*
 * Checks list building and access, ordering, association lists, copying and pattern matching on
 * cells from one manager per test. Two notions of equality run through the tests: EXPECT_EQ on two
 * cells asks for the same cell, while sexp::cmp returning 0 asks for the same structure. To tell
 * them apart the tests use sym(), which makes a new cell on each call, against sh_sym(), which
 * returns one cell per symbol id. A proper list ends in the manager's own nil cell, so loops stop
 * on it by identity and a copy has to keep it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/sexp.h"
#include "parser/sexputils.h"

namespace tarn {
namespace {

struct SexpLists : ::testing::Test {
    SexpManager m;
    Sexp s(const char* name) { return m.sym(m.make_symbol(name)); }
    Sexp list(std::vector<Sexp> v) { return sexp::make_list(&m, v); }
    Sexp pair(const Sexp& a, const Sexp& b) { return m.cons(a, b); }
    // The elements' names, walking list positions from begin to end.
    std::string names(const Sexp& l) {
        std::string out;
        // Needs a proper list, because the loop ends just at list_end(l). An element that is not a
        // symbol prints as (), even if it is a list with contents.
        for (Sexp p = sexp::list_begin(l); p != sexp::list_end(l); p = p.cdr()) {
            Sexp e = p.car();
            out += e.is_symbol() ? m.get_symbol_value(e.value()) : "()";
        }
        return out;
    }
};

TEST_F(SexpLists, ProperListsAndAccess) {
    Sexp a = s("a"), b = s("b"), c = s("c");
    Sexp abc = list({a, b, c});
    struct Case {
        const char* what;
        Sexp cell;
        bool is_list;
    };
    // A null Sexp is not the empty list. For the others the last cdr decides: (a b . c) has two
    // cells but ends in c instead of nil.
    const Case cases[] = {{"nil", m.nil(), true},
                          {"null", Sexp(), false},
                          {"symbol", a, false},
                          {"(a . b)", pair(a, b), false},
                          {"(a b . c)", pair(a, pair(b, c)), false},
                          {"(a b c)", abc, true}};
    for (const Case& k : cases) EXPECT_EQ(k.is_list, sexp::is_list(k.cell)) << k.what;

    EXPECT_EQ(0u, sexp::list_length(m.nil()));
    EXPECT_EQ(3u, sexp::list_length(abc));
    EXPECT_EQ(c, sexp::list_nth(abc, 2));
    EXPECT_EQ(m.nil(), list({}));
    EXPECT_EQ("abc", names(abc));
    EXPECT_EQ("cba", names(sexp::list_reverse(abc)));
    EXPECT_TRUE(sexp::is_list(sexp::list_reverse(abc)));
    EXPECT_EQ(m.nil(), sexp::list_reverse(m.nil()));
    EXPECT_EQ("cabc", names(sexp::list_push(abc, c)));
    EXPECT_EQ("bc", names(sexp::list_pop(abc)));
    // Popping returns the existing tail and copies nothing.
    EXPECT_EQ(abc.cdr(), sexp::list_pop(abc));

    // Appending keeps the list end, so the result is a proper list.
    Sexp ab = list({a, b});
    Sexp ab_nil = sexp::list_append(ab, m.nil());
    EXPECT_TRUE(sexp::is_list(ab_nil));
    EXPECT_EQ("ab", names(ab_nil));
    Sexp joined = sexp::list_append(ab, list({c}));
    EXPECT_EQ("abc", names(joined));
    EXPECT_EQ(3u, sexp::list_length(joined));
    // The elements of the first list are reused as they are, whereas those of the second become
    // new cells.
    EXPECT_EQ(a, sexp::list_nth(joined, 0));
    EXPECT_NE(c, sexp::list_nth(joined, 2));  // b's part is copied
    // The first list is turned round in front of the second: (a b) and (a b c) give b a a b c.
    EXPECT_EQ("baabc", names(sexp::list_revappend(ab, abc)));
}

TEST_F(SexpLists, Order) {
    Sexp x = s("x"), y = s("y");
    Sexp x2 = m.sym(x.value());
    EXPECT_LT(sexp::cmp(x, y), 0);
    EXPECT_GT(sexp::cmp(y, x), 0);
    EXPECT_EQ(0, sexp::cmp(x, x2));
    // A symbol sorts before a cons whatever its own rank: y is greater than x, yet it is less than
    // (x . x).
    EXPECT_EQ(-1, sexp::cmp(y, pair(x, x)));
    EXPECT_EQ(1, sexp::cmp(pair(x, x), x));
    EXPECT_EQ(0, sexp::cmp(pair(x, y), pair(x2, m.sym(y.value()))));
    EXPECT_LT(sexp::cmp(pair(x, y), pair(y, x)), 0);  // cars decide first
    EXPECT_LT(sexp::cmp(pair(x, x), pair(x, y)), 0);

    // Million-element lists and deep trees compare without recursion.
    Sexp l1 = m.nil(), l2 = m.nil(), d1 = m.nil(), d2 = m.nil();
    // l1 and l2 grow along the cdr, d1 and d2 along the car, so both directions are tested at a
    // million levels. The symbols are bare ids; no names are made for them here.
    for (int i = 0; i < 1000000; ++i) {
        l1 = m.cons(m.sym(i), l1);
        l2 = m.cons(m.sym(i), l2);
        d1 = m.cons(d1, m.nil());
        d2 = m.cons(d2, m.nil());
    }
    EXPECT_EQ(0, sexp::cmp(l1, l2));
    EXPECT_EQ(0, sexp::cmp(d1, d2));
    EXPECT_EQ(1000000u, sexp::list_length(l1));
    // The head 999999 is replaced by 1000000, so the lists keep their length and differ in the
    // first element alone.
    l2 = m.cons(m.sym(1000000), l2.cdr());
    EXPECT_LT(sexp::cmp(l1, l2), 0);
    Sexp c1 = sexp::copy(d1);
    EXPECT_EQ(0, sexp::cmp(c1, d1));
}

TEST_F(SexpLists, AssociationLists) {
    Sexp k = s("k"), j = s("j");
    Sexp one = s("1"), two = s("2"), three = s("3"), four = s("4");
    // This key is a new cell with the id of k. The list ((k 1) (j 2) (k 3)) thus has the same key
    // symbol twice, in two different cells.
    Sexp e3 = pair(m.sym(k.value()), three);
    Sexp alist = list({pair(k, one), pair(j, two), e3});
    auto text = [&](const Sexp& l) {
        std::string out;
        for (Sexp p = l; p != m.nil(); p = p.cdr()) {
            out += std::string("(") + m.get_symbol_value(p.car().car().value()) + " " +
                   m.get_symbol_value(p.car().cdr().value()) + ")";
        }
        return out;
    };

    // Just the first entry for k goes; (k 3) stays and is still the cell e3.
    Sexp del = sexp::del_assoc(alist, k);
    EXPECT_EQ("(j 2)(k 3)", text(del));
    EXPECT_EQ(e3, del.cdr().car());
    EXPECT_EQ(alist.cdr().cdr(), del.cdr());  // the tail after the removed entry is shared
    EXPECT_EQ(alist, sexp::del_assoc(alist, s("absent")));
    EXPECT_EQ(m.nil(), sexp::del_assoc(m.nil(), k));
    // Adding drops the first entry for the key and puts the new one in front, so the later (k 3)
    // survives here too.
    EXPECT_EQ("(k 4)(j 2)(k 3)", text(sexp::add_assoc(alist, k, four)));

    EXPECT_EQ(two, sexp::find_assoc(alist, m.sym(j.value())));
    // The first entry wins: the result is 1 and not 3.
    EXPECT_EQ(one, sexp::find_assoc(alist, k));
    // A missing key gives a Sexp that tests as false.
    EXPECT_FALSE(sexp::find_assoc(alist, s("absent")));
    EXPECT_FALSE(sexp::find_assoc(m.nil(), k));

    struct Case {
        const char* what;
        Sexp cell;
        bool is_assoc;
    };
    // Duplicate keys are judged by cell, not by name: alist passes with two different k cells,
    // while using the one cell k twice fails. Keys must be symbols and the list must be proper.
    const Case cases[] = {
        {"nil", m.nil(), true},
        {"null", Sexp(), false},
        {"three entries, two k cells", alist, true},
        {"one key cell twice", list({pair(k, one), pair(k, two)}), false},
        {"an entry that is a symbol", list({k}), false},
        {"a key that is a cons", list({pair(pair(k, k), one)}), false},
        {"improper", pair(pair(k, one), j), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.is_assoc, sexp::is_assoc(c.cell)) << c.what;
}

TEST_F(SexpLists, CopyMakesFreshCellsAndKeepsTheListEnd) {
    Sexp a = s("a"), b = m.sh_sym(m.make_symbol("b"));
    Sexp l = list({a, b});
    Sexp c = sexp::copy(l);
    EXPECT_EQ(0, sexp::cmp(l, c));
    EXPECT_TRUE(sexp::is_list(c));
    // The loop watches p alone; q keeps step because cmp has found both lists equal. The shared
    // cell b must be copied as well.
    for (Sexp p = l, q = c; p != m.nil(); p = p.cdr(), q = q.cdr()) {
        EXPECT_NE(p, q);
        EXPECT_NE(p.car(), q.car());
    }
    // A shared sub-tree is copied once per path.
    Sexp shared = pair(a, a);
    Sexp t = sexp::copy(pair(shared, shared));
    EXPECT_NE(t.car(), t.cdr());
    EXPECT_EQ(0, sexp::cmp(t.car(), t.cdr()));
    EXPECT_FALSE(sexp::copy(Sexp()));
    EXPECT_EQ(m.nil(), sexp::copy(m.nil()));
}

TEST_F(SexpLists, Matcher) {
    Sexp X = s("X"), Y = s("Y");
    Sexp f = s("f"), g = s("g"), b = s("b"), c = s("c");
    std::uint64_t a_id = m.make_symbol("a");
    SexpMatcher mt({X, Y});
    Sexp shared_a = m.sh_sym(a_id);
    Sexp fXX = list({f, X, X});

    Sexp whole = list({f, b});
    EXPECT_TRUE(mt.match(X, whole));
    EXPECT_EQ(whole, mt.get(X));
    // The symbol f matches by id, though its cell differs. The second X must meet the cell bound
    // to the first, and sh_sym returns that very cell.
    EXPECT_TRUE(mt.match(fXX, list({m.sym(f.value()), shared_a, m.sh_sym(a_id)})));
    EXPECT_EQ(shared_a, mt.get(X));
    // Two sym() cells with the same id are different cells, so a repeated variable does not accept
    // them.
    EXPECT_FALSE(mt.match(fXX, list({f, m.sym(a_id), m.sym(a_id)})));
    EXPECT_FALSE(mt.match(fXX, list({f, shared_a, b})));
    EXPECT_FALSE(mt.match(list({f, X}), list({g, b})));
    EXPECT_FALSE(mt.match(list({f, X}), f));
    EXPECT_TRUE(mt.match(list({X, b}), list({g, b})));
    EXPECT_EQ(g, mt.get(X));

    // A failed match keeps what it bound before failing.
    EXPECT_FALSE(mt.match(list({f, X, b}), list({f, shared_a, c})));
    EXPECT_EQ(shared_a, mt.get(X));
    // An old binding does not restrict a new match: X goes from shared_a to b. Y has not been
    // bound so far.
    EXPECT_TRUE(mt.match(list({f, X}), list({f, b})));
    EXPECT_FALSE(mt.get(Y));

    SexpMatcher none;
    EXPECT_TRUE(none.match(list({f, b}), list({m.sym(f.value()), m.sym(b.value())})));
    EXPECT_FALSE(none.match(list({f, b}), list({f, b, b})));
    EXPECT_EQ(0u, mt.match(std::vector<Sexp>{}, f));
    // The result is the 0-based index of the first pattern that matches: (g X) fails and (f Y)
    // gives 1. If none matches it is the number of patterns, 2 in the last call and 0 for an empty
    // vector.
    EXPECT_EQ(1u, mt.match({list({g, X}), list({f, Y})}, list({f, c})));
    EXPECT_EQ(c, mt.get(Y));
    EXPECT_EQ(2u, mt.match({list({g, X}), b}, list({f, c})));

    // Bindings are found by symbol id, so a new cell for Y sets the same entry.
    mt.put(m.sym(Y.value()), b);
    EXPECT_EQ(b, mt.get(Y));
    mt.erase(Y);
    EXPECT_FALSE(mt.get(Y));
    mt.erase(X);
    // Erasing a variable that has no binding is allowed.
    mt.erase(X);
    EXPECT_FALSE(mt.get(X));
}

}  // namespace
}  // namespace tarn
