/*
 * Checks visiting order, early stops, marks and depth of TermVisitor by running callbacks over
 * small integer terms and one very deep chain. The fixture builds the terms; the callbacks log,
 * count or throw, and their results steer the traversal. Some tests hand the term manager's own
 * visit marks to the visitor. These are shared state, so a visit with reset has to leave them
 * clear for the next user.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "terms/termmanager.h"
#include "terms/termvisitor.h"

namespace tarn {
namespace {

// Records "+name" for pre-visits and "-name" for post-visits; answers from a script.
struct Recorder : TermVisitorCallback {
    std::vector<std::string> log;
    std::string stop_pre;   // pre-visit of this name answers 0
    std::string skip_pre;   // ... answers 1
    std::string stop_post;  // post-visit of this name answers 0
    // The result steers the visitor: 0 ends the whole traversal, 1 on a pre-visit leaves out the
    // children, and 2 goes on. Logging comes before the answer, so a stopping visit still shows in
    // the log.
    int visit(Term_ const* t, bool pre) override {
        std::string n = t->get_symbol()->get_name();
        log.push_back((pre ? "+" : "-") + n);
        if (pre && n == stop_pre) return 0;
        if (pre && n == skip_pre) return 1;
        if (!pre && n == stop_post) return 0;
        return 2;
    }
};

struct Visitor : ::testing::Test {
    // Members are initialised in declaration order: var() uses tm and i, so both have to stand
    // before a, b and c.
    TermManager tm;
    Type const* i = tm.get_int_type();
    Term_ const* a = var("a");
    Term_ const* b = var("b");
    Term_ const* c = var("c");

    Term_ const* var(const char* n) { return tm.make_constant(tm.make_symbol(n, i)); }
    Symbol const* fun(const char* n, int arity) {
        return tm.make_symbol(n, tm.get_function_type(std::vector<Type const*>(arity, i), i));
    }
    Term_ const* app(const char* n, std::vector<Term_ const*> args) {
        return tm.make_uninterpreted_function(fun(n, args.size()), args);
    }
    // Looks at the values and not at the size, so a vector that has grown but holds only false
    // counts as clear.
    static bool all_clear(const std::vector<bool>& m) {
        for (bool x : m) {
            if (x) return false;
        }
        return true;
    }
};

TEST_F(Visitor, OrderIsLastChildFirst) {
    Recorder r;
    TermVisitor<Recorder> v(&r, true);
    v.visit(app("f", {a, b, c}), true);
    EXPECT_EQ((std::vector<std::string>{"+f", "+c", "-c", "+b", "-b", "+a", "-a", "-f"}), r.log);
}

TEST_F(Visitor, SharedSubtermOnceOrPerOccurrence) {
    Term_ const* s = app("g", {a});
    // The term is f(h(g(a)), g(a)): g is reached along two paths, and when once is false its child
    // a is repeated with it.
    Term_ const* root = app("f", {app("h", {s}), s});
    for (bool once : {true, false}) {
        Recorder r;
        TermVisitor<Recorder> v(&r, once);
        v.visit(root, true);
        int pre_g = 0, post_g = 0, pre_a = 0;
        for (const std::string& e : r.log) {
            pre_g += e == "+g";
            post_g += e == "-g";
            pre_a += e == "+a";
        }
        EXPECT_EQ(once ? 1 : 2, pre_g);
        EXPECT_EQ(once ? 1 : 2, post_g);
        EXPECT_EQ(once ? 1 : 2, pre_a);
        EXPECT_EQ("-f", r.log.back());
    }
}

TEST_F(Visitor, ResultCodesAndMarks) {
    Term_ const* root = app("f", {app("g", {a}), b});
    std::vector<bool>& marks = tm.get_visit_marks();
    {
        Recorder r;
        r.stop_pre = "f";
        TermVisitor<Recorder> v(&r, true, &marks);
        v.visit(root, true);
        EXPECT_EQ(std::vector<std::string>{"+f"}, r.log);
        EXPECT_TRUE(all_clear(marks));
    }
    {
        Recorder r;
        r.skip_pre = "g";
        TermVisitor<Recorder> v(&r, true, &marks);
        v.visit(root, true);
        // The skipped g loses its child a but still gets its post-visit.
        EXPECT_EQ((std::vector<std::string>{"+f", "+b", "-b", "+g", "-g", "-f"}), r.log);
    }
    {
        Recorder r;
        r.stop_post = "b";
        TermVisitor<Recorder> v(&r, true, &marks);
        v.visit(root, true);
        // The last child b comes first, so stopping there leaves g unvisited and f without a
        // post-visit.
        EXPECT_EQ((std::vector<std::string>{"+f", "+b", "-b"}), r.log);
        EXPECT_TRUE(all_clear(marks));
    }
    {
        // Without reset, finished terms are skipped by later visits until the marks go.
        Recorder r;
        TermVisitor<Recorder> v(&r, true, &marks);
        v.visit(root, false);
        std::size_t n = r.log.size();
        v.visit(root, false);
        v.visit(b, false);
        EXPECT_EQ(n, r.log.size());
        EXPECT_FALSE(all_clear(marks));
        // The term b is still marked from the visits above, so just k and c are logged. This visit
        // resets, which clears the older marks too.
        v.visit(app("k", {b, c}), true);
        EXPECT_EQ((std::vector<std::string>{"+k", "+c", "-c", "-k"}),
                  std::vector<std::string>(r.log.begin() + n, r.log.end()));
        EXPECT_TRUE(all_clear(marks));
    }
}

TEST_F(Visitor, MarksClearedWhenACallbackThrows) {
    struct Thrower {
        int visit(Term_ const* t, bool pre) {
            // The first leaf to finish is b, so the exception leaves the visitor while f is still
            // open.
            if (!pre && t->get_arity() == 0) throw std::runtime_error("boom");
            return 2;
        }
    } cb;
    std::vector<bool>& marks = tm.get_visit_marks();
    TermVisitor<Thrower> v(&cb, true, &marks);
    EXPECT_THROW(v.visit(app("f", {a, b}), true), std::runtime_error);
    EXPECT_TRUE(all_clear(marks));
}

TEST_F(Visitor, MillionDeepTerm) {
    Symbol const* f = fun("f", 1);
    Term_ const* t = a;
    std::vector<Term_ const*> arg(1);
    // A recursive traversal of this chain would risk a stack overflow. The expected counts are the
    // million applications of f plus the leaf a.
    for (int k = 0; k < 1000000; ++k) {
        arg[0] = t;
        t = tm.do_make_term(f, arg);
    }
    struct Counter {
        std::uint64_t pre = 0, post = 0;
        int visit(Term_ const*, bool p) {
            (p ? pre : post)++;
            return 2;
        }
    } cb;
    TermVisitor<Counter> v(&cb, true, &tm.get_visit_marks());
    v.visit(t, true);
    EXPECT_EQ(1000001u, cb.pre);
    EXPECT_EQ(1000001u, cb.post);
}

}  // namespace
}  // namespace tarn
