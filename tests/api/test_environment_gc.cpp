// Garbage collection through the context: what survives, what is freed, and that the answers
// after a collection are those of the same assertions in a fresh engine.
#include <memory>
#include <string>
#include <vector>

#include "api/envfixture.h"
#include "terms/termmanager.h"

namespace tarn {
namespace envtest {
namespace {

struct KeepHook : Environment::gc_hook {
    std::vector<Term_ const*> extra;
    void operator()(std::vector<Term_ const*>& terms, std::vector<Symbol const*>&,
                    std::vector<Type const*>&) const override {
        terms.insert(terms.end(), extra.begin(), extra.end());
    }
};

struct Gc : EnvFixture {
    // A context that owns its term manager (trace flag as given).
    std::unique_ptr<Environment> owned() { return std::make_unique<Environment>(&cfg, false); }
    static Term_ const* var(Environment& e, const std::string& name) {
        TermManager* m = e.get_term_manager();
        return m->make_constant(e.declare_function(name, m->get_bool_type()));
    }
};

TEST_F(Gc, FreesOnlyWhatNothingReaches) {
    auto e = owned();
    TermManager* m = e->get_term_manager();
    Term_ const* a = var(*e, "a");
    Term_ const* bb = var(*e, "b");
    Term_ const* k = var(*e, "kept");
    Term_ const* s = var(*e, "set");
    var(*e, "dead");
    e->assert_formula(m->make_or(a, bb));
    KeepHook hook;
    hook.extra.push_back(m->make_and(k, m->make_not(a)));
    hsh::HashSet<Term_ const*> keep;
    keep.insert(s);
    e->gc(keep, hook);
    for (const char* name : {"a", "b", "kept", "set"})
        EXPECT_NE(e->get_symbol(name), nullptr) << name;
    EXPECT_EQ(e->get_symbol("dead"), nullptr);
    e->assert_formula(m->make_not(a));
    EXPECT_EQ(e->check(), 1);
    e->assert_formula(m->make_not(bb));
    EXPECT_EQ(e->check(), 0);
}

TEST_F(Gc, BorrowedManagerFreesNothing) {
    make();
    env->assert_formula(lor(b[0], b[1]));
    EXPECT_EQ(env->check(), 1);
    Symbol const* dead = tm.make_symbol("unused", tm.get_bool_type());
    env->gc(hsh::HashSet<Term_ const*>());
    EXPECT_EQ(env->get_symbol("unused"), dead);
    env->assert_formula(lnot(b[0]));
    env->assert_formula(lnot(b[1]));
    EXPECT_EQ(env->check(), 0);
}

// Each step: 'p' push, 'o' pop, 'g' gc, 'c' check (expected answer follows), else an
// assertion over a and b by index into `forms`.
TEST_F(Gc, AnswersMatchAcrossOpenPoints) {
    for (bool shallow : {false, true}) {
        cfg.shallow_incrementality = shallow;
        auto e = owned();
        TermManager* m = e->get_term_manager();
        Term_ const* a = var(*e, "a");
        Term_ const* bb = var(*e, "b");
        const std::vector<Term_ const*> forms = {m->make_or(a, bb), m->make_not(a),
                                                 m->make_not(bb)};
        // The test holds the formulas: they are kept, or a collection may free them.
        hsh::HashSet<Term_ const*> keep;
        for (Term_ const* f : forms) keep.insert(f);
        const std::string script = "0p1c1gc1p2c0gc0oc1gc1ogc12c1g1c0";
        for (std::size_t i = 0; i < script.size(); ++i) {
            const char op = script[i];
            if (op == 'p') {
                e->push_backtrack_point();
            } else if (op == 'o') {
                e->pop_backtrack_point();
            } else if (op == 'g') {
                e->gc(keep);
            } else if (op == 'c') {
                EXPECT_EQ(e->check(), script[++i] - '0') << shallow << " at " << i;
            } else {
                e->assert_formula(forms[op - '0']);
            }
        }
    }
}

}  // namespace
}  // namespace envtest
}  // namespace tarn
