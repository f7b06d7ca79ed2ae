// Models through the solving context: values of EUF and arithmetic terms, completion of what the
// assertions leave open, iteration, the evaluation layer's partial operators, errors, and the
// lifecycle (formulas asserted after a check, stores held across later checks).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/envfixture.h"
#include "model/modelcheck.h"
#include "model/modelstore.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

struct ModelTest : envtest::EnvFixture {
    ModelTest() { cfg.model_generation = true; }

    Term_ const* fi(Term_ const* t) {
        if (!fis) fis = tm.make_symbol("fi", tm.get_function_type({tm.get_int_type()}, tm.get_int_type()));
        return tm.make_uninterpreted_function(fis, {t});
    }
    bool is_abstract(Term_ const* t) const { return t->get_symbol()->get_name()[0] == '@'; }
    std::string msg_of(std::function<void()> f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.get_msg();
        }
        return "no error";
    }
    std::vector<Term_ const*> asserted() {
        std::vector<Term_ const*> out;
        env->get_asserted_formulas(out);
        return out;
    }
    Symbol const* fis = nullptr;
};

TEST_F(ModelTest, EufAndArithmeticValuesSatisfyTheFormula) {
    Environment& e = make();
    Term_ const* f = land(land(v.eq(v.x, v.num(5)), v.eq(fi(v.x), v.y)),
                          lnot(v.eq(v.y, v.num(5))));
    e.assert_formula(f);
    ASSERT_EQ(1, e.check());
    EXPECT_EQ(v.num(5), e.get_model_value(v.x));
    Term_ const* y = e.get_model_value(v.y);
    EXPECT_TRUE(tm.is_number(y->get_symbol()));
    EXPECT_NE(v.num(5), y);
    EXPECT_EQ(y, e.get_model_value(fi(v.x)));
    EXPECT_EQ(tm.make_true(), e.get_model_value(f));
    auto r = modelcheck::check_env_model(e, asserted());
    EXPECT_TRUE(r.ok) << r.message;
}

TEST_F(ModelTest, AbstractValuesAndDefaultsByType) {
    Environment& e = make();
    e.declare_enum_type("Color", {"red", "green", "blue"});
    Type const* color = e.get_enum_type("Color");
    e.assert_formula(lnot(v.eq(v.a, v.b)));
    e.assert_formula(v.eq(v.c, v.f(v.c)));
    ASSERT_EQ(1, e.check());
    Term_ const* va = e.get_model_value(v.a);
    Term_ const* vb = e.get_model_value(v.b);
    EXPECT_TRUE(is_abstract(va) && is_abstract(vb));
    EXPECT_NE(va, vb);
    EXPECT_EQ(e.get_model_value(v.c), e.get_model_value(v.f(v.c)));
    // Terms the assertions never mention.
    EXPECT_EQ(v.num(0), e.get_model_value(v.z));
    EXPECT_EQ(tm.make_false(), e.get_model_value(b[5]));
    Term_ const* fresh = v.konst("fresh_u");
    EXPECT_TRUE(is_abstract(e.get_model_value(fresh)));
    Term_ const* col = tm.make_constant(tm.make_symbol("col", color));
    EXPECT_STREQ("red", e.get_model_value(col)->get_symbol()->get_name());
    // A single unconstrained constant of U gets the first abstract value of U.
    Environment e2(&cfg, &tm, false);
    e2.assert_formula(v.p(v.d));
    ASSERT_EQ(1, e2.check());
    EXPECT_STREQ("@0.U", e2.get_model_value(v.d)->get_symbol()->get_name());
}

TEST_F(ModelTest, IterationListsTerminalsOnceInDeclarationOrder) {
    Environment& e = make();
    e.assert_formula(v.eq(v.a, v.b));
    e.assert_formula(v.eq(v.f(v.a), v.f(v.b)));
    e.assert_formula(lor(b[0], lnot(v.eq(v.f(v.b), v.c))));
    ASSERT_EQ(1, e.check());
    std::vector<ModelStore::TermPair> list;
    for (auto it = e.model_begin(), end = e.model_end(); it != end; ++it) list.push_back(*it);
    std::vector<std::string> heads;
    for (const auto& p : list) {
        heads.push_back(p.first->get_symbol()->get_name());
        EXPECT_EQ(p.second, e.get_model_value(p.first));
    }
    // f was declared before a, b, c (in the vocabulary) and b0 after; f(a) and f(b) are one.
    std::vector<std::string> want{"f", "a", "b", "c", "b0"};
    EXPECT_EQ(want, heads);
    EXPECT_EQ(list[0].first, v.f(e.get_model_value(v.a)));
    auto r = modelcheck::check_env_model(e, asserted());
    EXPECT_TRUE(r.ok) << r.message;
}

TEST_F(ModelTest, PartialOperatorsFollowTheTheorySettings) {
    cfg.theory.na.div_by_zero_mode = 0;
    cfg.theory.bv.div_by_zero_mode = 0;
    Environment& e = make();
    e.assert_formula(b[0]);
    ASSERT_EQ(1, e.check());
    tm.set_term_simplification(false);
    Term_ const* div = tm.make_divide(v.num(3), v.num(0));
    tm.set_term_simplification(true);
    EXPECT_EQ(v.num(0), e.get_model_value(div));
    Term_ const* zero = tm.make_bv_number(0, 8);
    using Make = std::function<Term_ const*(Term_ const*, Term_ const*)>;
    Make udiv = [&](Term_ const* a, Term_ const* b) { return tm.make_bv_udiv(a, b); };
    Make sdiv = [&](Term_ const* a, Term_ const* b) { return tm.make_bv_sdiv(a, b); };
    Make urem = [&](Term_ const* a, Term_ const* b) { return tm.make_bv_urem(a, b); };
    Make srem = [&](Term_ const* a, Term_ const* b) { return tm.make_bv_srem(a, b); };
    struct Case {
        int x;
        Make op;
        int want;
    } cases[] = {{5, udiv, 255}, {5, sdiv, 255}, {200, sdiv, 1}, {7, urem, 7}, {200, srem, 200}};
    for (const Case& c : cases) {
        Term_ const* t;
        {
            // Built unfolded: the query is what evaluates it.
            bool on = tm.get_term_simplification();
            tm.set_term_simplification(false);
            t = c.op(tm.make_bv_number(c.x, 8), zero);
            tm.set_term_simplification(on);
        }
        EXPECT_EQ(tm.make_bv_number(c.want, 8), e.get_model_value(t)) << t->to_str();
    }
    const int pz = 0, nz = 1 << 15;  // zeros of Float16 (5, 10)
    Term_ const* p0 = tm.make_fp_bits_number(QNumber(pz), 5, 10);
    Term_ const* n0 = tm.make_fp_bits_number(QNumber(nz), 5, 10);
    Term_ const* want_min[] = {n0, p0, p0, n0};
    for (int mode = 0; mode < 4; ++mode) {
        cfg.theory.fp.minmax_zero_mode = mode;
        Environment f(&cfg, &tm, false);
        f.assert_formula(b[0]);
        ASSERT_EQ(1, f.check());
        tm.set_term_simplification(false);
        Term_ const* mn = tm.make_fp_min(p0, n0);
        Term_ const* mx = tm.make_fp_max(p0, n0);
        tm.set_term_simplification(true);
        EXPECT_EQ(want_min[mode], f.get_model_value(mn)) << mode;
        if (mode == 0) {
            EXPECT_EQ(p0, f.get_model_value(mx));
        }
    }
}

// A conversion from a Real under a symbolic rounding mode is an ite over the mode's equalities
// with the four constants (as the parser builds it); its value follows the mode's value, in
// the lazy and the eager engine (the interval engine: regression case).
TEST_F(ModelTest, SymbolicRoundingModesEvaluateThroughTheirValues) {
    Term_ const* rm = tm.make_constant(tm.make_symbol("rm", tm.get_fprounding_type()));
    Term_ const* modes[] = {tm.make_fprounding_even(), tm.make_fprounding_zero(),
                            tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()};
    const QNumber tenth(-1, 10);
    auto lit = [&](Term_ const* m) { return tm.make_fp_rat_number(tenth, 3, 4, m); };
    Term_ const* conv =
        tm.make_term_ite(tm.make_equal(rm, modes[0]), lit(modes[0]),
                         tm.make_term_ite(tm.make_equal(rm, modes[1]), lit(modes[1]),
                                          tm.make_term_ite(tm.make_equal(rm, modes[2]),
                                                           lit(modes[2]), lit(modes[3]))));
    // Pinned, the mode is eliminated before the search and no equality of it is an atom; read,
    // the equalities are atoms of the search.
    for (int fp_mode = 0; fp_mode < 2; ++fp_mode) {
        for (bool pinned : {true, false}) {
            for (int want = 0; want < 4; ++want) {
                SCOPED_TRACE(std::to_string(fp_mode) + " " + std::to_string(pinned) + " " +
                             std::to_string(want));
                cfg.theory.fp.mode = fp_mode;
                cfg.theory.fp.bv_combination_enabled = false;
                Environment e(&cfg, &tm, false);
                Term_ const* f = tm.make_equal(rm, modes[want]);
                if (!pinned) {
                    f = tm.make_true();
                    for (int k = 0; k < 4; ++k) {
                        if (k != want) f = land(f, lnot(tm.make_equal(rm, modes[k])));
                    }
                }
                Term_ const* zero = tm.make_fp_bits_number(QNumber(0), 3, 4);
                e.assert_formula(land(f, tm.make_fp_lt(conv, zero)));
                ASSERT_EQ(1, e.check());
                EXPECT_EQ(modes[want], e.get_model_value(rm));
                EXPECT_EQ(lit(modes[want]), e.get_model_value(conv));
                // A term of no assertion.
                Term_ const* other = modes[(want + 1) % 4];
                auto lit3 = [&](Term_ const* m) {
                    return tm.make_fp_rat_number(QNumber(3, 10), 3, 4, m);
                };
                Term_ const* q =
                    tm.make_term_ite(tm.make_equal(rm, other), lit3(other), lit3(modes[want]));
                EXPECT_EQ(lit3(modes[want]), e.get_model_value(q));
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(k == want ? tm.make_true() : tm.make_false(),
                              e.get_model_value(tm.make_equal(rm, modes[k])));
                }
            }
        }
    }
}

TEST_F(ModelTest, QueriesWithoutModelAndBooleanOnlyModels) {
    Environment& e = make();
    e.assert_formula(v.eq(v.a, v.b));
    e.assert_formula(lnot(v.eq(v.a, v.b)));
    ASSERT_EQ(0, e.check());
    // Models are on, but an unsatisfiable check keeps no model.
    EXPECT_EQ("model generation not enabled", msg_of([&] { e.get_model_value(v.a); }));
    EXPECT_EQ("model generation not enabled", msg_of([&] { e.model_begin(); }));
    EXPECT_EQ(nullptr, e.get_model(true));
    EXPECT_EQ("Interpolation not enabled in this environment",
              msg_of([&] { e.get_interpolant({0}); }));
    EXPECT_TRUE(e.theory_lemmas_begin() == e.theory_lemmas_end());
    // A check stopped by its limit answers unknown: no model, though models are on.
    {
        Environment& u = make();
        u.assert_formula(v.eq(v.x, v.num(1)));
        envtest::FiringTest fire(1);
        u.set_termination_test(&fire);
        EXPECT_THROW(u.check(), TerminationTest::terminated);
        u.set_termination_test(nullptr);
        EXPECT_EQ("model not available", msg_of([&] { u.get_model_value(v.x); }));
        EXPECT_EQ("model not available", msg_of([&] { u.model_begin(); }));
    }

    cfg.model_generation = false;
    cfg.bool_model_generation = true;
    // Keeps the atom from being substituted away.
    cfg.preprocessor.toplevel_propagation = false;
    Environment bo(&cfg, &tm, false);
    Term_ const* atom = v.eq(v.a, v.b);
    bo.assert_formula(lor(lnot(atom), b[1]));
    bo.assert_formula(atom);
    ASSERT_EQ(1, bo.check());
    EXPECT_EQ(tm.make_true(), bo.get_model_value(atom));
    EXPECT_EQ(tm.make_true(), bo.get_model_value(b[1]));
    EXPECT_EQ(v.a, bo.get_model_value(v.a));
    EXPECT_TRUE(bo.model_begin() == bo.model_end());

    cfg.bool_model_generation = false;
    Environment none(&cfg, &tm, false);
    none.assert_formula(b[0]);
    ASSERT_EQ(1, none.check());
    EXPECT_EQ("model generation not enabled", msg_of([&] { none.get_model_value(b[0]); }));
}

// A value query over a deep term polls the context's limit test: a firing test stops it (while
// the full model is built, when a deep term is asserted, or while the term is evaluated), and
// the model then goes on answering, consistently, once the test is gone.
TEST_F(ModelTest, StoppedValueQueryLeavesTheModelUsable) {
    std::vector<Term_ const*> chain{v.a};
    for (int i = 0; i < 5000; ++i) chain.push_back(v.f(chain.back()));
    for (unsigned k : {1u, 2u, 5u, 101u, 102u, 105u}) {
        Environment& e = make();
        if (k > 100) e.assert_formula(lnot(v.eq(chain[2500], v.c)));
        e.assert_formula(v.eq(v.f(v.a), v.b));
        e.assert_formula(lnot(v.eq(v.a, v.b)));
        e.assert_formula(v.eq(v.x, v.num(4)));
        ASSERT_EQ(1, e.check());
        envtest::FiringTest fire(k % 100);
        e.set_termination_test(&fire);
        EXPECT_THROW(e.get_model_value(chain.back()), TerminationTest::terminated) << k;
        e.set_termination_test(nullptr);
        Term_ const* last = e.get_model_value(chain.back());
        Term_ const* before = e.get_model_value(chain[chain.size() - 2]);
        EXPECT_EQ(last, e.get_model_value(v.f(before))) << k;
        EXPECT_EQ(e.get_model_value(v.b), e.get_model_value(chain[1])) << k;
        EXPECT_NE(e.get_model_value(v.a), e.get_model_value(v.b)) << k;
        EXPECT_EQ(v.num(4), e.get_model_value(v.x)) << k;
        if (k > 100) {
            EXPECT_NE(e.get_model_value(chain[2500]), e.get_model_value(v.c)) << k;
        }
    }
}

TEST_F(ModelTest, FormulaAssertedAfterTheCheckLeavesTheModelValid) {
    Environment& e = make();
    e.assert_formula(v.eq(v.x, v.num(1)));
    ASSERT_EQ(1, e.check());
    e.assert_formula(v.eq(v.x, v.num(2)));
    EXPECT_EQ(v.num(1), e.get_model_value(v.x));
    ASSERT_EQ(0, e.check());
}

TEST_F(ModelTest, HeldStoreOutlivesLaterChecksAndRebuilds) {
    // With free-input elimination the held model also replays eliminated applications.
    for (bool free_inputs : {false, true}) {
        cfg.preprocessor.free_input_propagation = free_inputs;
        envtest::FiringTest fire(1);
        Environment& e = make();
        e.push_backtrack_point();
        e.assert_formula(v.eq(v.x, v.num(1)));
        e.assert_formula(v.eq(v.f(v.a), v.b));
        ASSERT_EQ(1, e.check());
        ModelRef held(e.get_model(false));
        ASSERT_TRUE(held);
        e.pop_backtrack_point();
        e.push_backtrack_point();
        e.assert_formula(v.eq(v.x, v.num(2)));
        ASSERT_EQ(1, e.check());
        EXPECT_EQ(v.num(2), e.get_model_value(v.x));
        EXPECT_EQ(v.num(1), held->get_value(v.x));
        Term_ const* fa = held->get_value(v.f(v.a));
        EXPECT_EQ(fa, held->get_value(v.b));
        e.reset_assertions();
        e.assert_formula(v.eq(v.y, v.num(3)));
        e.set_termination_test(&fire);
        EXPECT_THROW(e.check(), TerminationTest::terminated);
        e.set_termination_test(nullptr);
        EXPECT_EQ(v.num(1), held->get_value(v.x));
        EXPECT_EQ(tm.make_true(), held->get_value(v.eq(v.x, v.num(1))));
        ModelRef second(e.get_model(true));
        EXPECT_FALSE(second);
        ASSERT_EQ(1, e.check());
        ModelRef third(e.get_model(true));
        ASSERT_TRUE(third);
        EXPECT_EQ(v.num(3), third->get_value(v.y));
        // The context goes first; the held model still answers.
        env.reset();
        EXPECT_EQ(v.num(3), third->get_value(v.y));
        EXPECT_EQ(fa, held->get_value(v.b));
    }
}

// Every value a model reports agrees with its listing, whatever comes first: applications the
// assertions do not fix take the value the listing shows for unnamed arguments (its first
// entry of the function), for Int, user-sort and Boolean results alike.
TEST_F(ModelTest, ValueQueriesAgreeWithTheListingInEveryOrder) {
    for (int order = 0; order < 3; ++order) {
        Environment& e = make();
        e.assert_formula(v.eq(fi(v.x), v.num(3)));
        e.assert_formula(v.eq(v.f(v.a), v.b));
        e.assert_formula(lnot(v.eq(v.a, v.b)));
        e.assert_formula(v.p(v.a));
        ASSERT_EQ(1, e.check());
        const std::vector<Term_ const*> queries = {
            fi(v.num(7)), fi(v.num(8)), fi(tm.make_plus(v.x, v.num(1))), v.f(v.b), v.f(v.c),
            v.f(v.f(v.c)), v.p(v.b), v.p(v.c), v.c, fi(fi(v.num(9)))};
        if (order == 1) modelcheck::check_env_model(e, {});
        std::vector<Term_ const*> said;
        for (std::size_t i = 0; i < queries.size(); ++i) {
            said.push_back(e.get_model_value(queries[i]));
            if (order == 2 && i == 3) modelcheck::check_env_model(e, {});
        }
        // What each query said must hold in the listed model.
        std::vector<Term_ const*> claims = asserted();
        for (std::size_t i = 0; i < queries.size(); ++i) {
            Term_ const* q = queries[i];
            claims.push_back(q->get_symbol()->get_output_type() == tm.get_bool_type()
                                 ? (said[i] == tm.make_true() ? q : lnot(q))
                                 : v.eq(q, said[i]));
        }
        auto r = modelcheck::check_env_model(e, claims);
        EXPECT_TRUE(r.ok) << "order " << order << ": " << r.message;
        EXPECT_EQ(e.get_model_value(fi(v.num(7))), e.get_model_value(fi(v.num(100))));
    }
}

// An application that only an assumption names is part of the listing.
TEST_F(ModelTest, AssumedApplicationsAreListed) {
    Environment& e = make();
    e.assert_formula(v.eq(fi(v.x), v.num(3)));
    ASSERT_EQ(1, e.check_with_assumptions({TheoryLit(v.eq(fi(v.num(5)), v.num(7)), false)}));
    bool listed = false;
    for (auto it = e.model_begin(), end = e.model_end(); it != end; ++it) {
        if (it->first == fi(v.num(5))) listed = it->second == v.num(7);
    }
    EXPECT_TRUE(listed);
    auto r = modelcheck::check_env_model(e, asserted(),
                                         {TheoryLit(v.eq(fi(v.num(5)), v.num(7)), false)});
    EXPECT_TRUE(r.ok) << r.message;
}

// A gc may free the terms of a model someone still holds: such a model refuses every query,
// and outliving a context that owned its terms is safe.
TEST_F(ModelTest, GcMakesHeldModelsUnusable) {
    cfg.preprocessor.toplevel_propagation = false;
    auto owned = std::make_unique<Environment>(&cfg, false);
    TermManager* m = owned->get_term_manager();
    Term_ const* k = m->make_constant(owned->declare_function("k", m->get_int_type()));
    owned->assert_formula(m->make_equal(k, m->make_number(4)));
    ASSERT_EQ(1, owned->check());
    ModelRef earlier(owned->get_model(true));
    ASSERT_EQ(1, owned->check());
    ModelRef current(owned->get_model(true));
    EXPECT_EQ(m->make_number(4), earlier->get_value(k));
    owned->gc(hsh::HashSet<Term_ const*>());
    for (ModelStore* held : {earlier.get(), current.get()}) {
        EXPECT_EQ("Invalid model", msg_of([&] { held->get_value(k); }));
        EXPECT_EQ("Invalid model", msg_of([&] { held->begin(); }));
    }
    ASSERT_EQ(1, owned->check());
    ModelRef last(owned->get_model(true));
    owned.reset();
    EXPECT_EQ("Invalid model", msg_of([&] { last->end(); }));
}

// Every class of a long chain contains the one before: building the model must neither walk
// the chain from every class nor recurse on its depth.
TEST_F(ModelTest, LongChainModel) {
    Environment& e = make();
    const int n = 5000;
    std::vector<Term_ const*> xs{v.a};
    for (int i = 1; i <= n; ++i) {
        xs.push_back(v.konst("x" + std::to_string(i)));
        e.assert_formula(v.eq(xs[i], v.f(xs[i - 1])));
    }
    e.assert_formula(lnot(v.eq(xs[n], v.a)));
    Term_ const* deep = v.b;
    for (int i = 0; i < n; ++i) deep = v.f(deep);
    e.assert_formula(lnot(v.eq(deep, v.c)));
    ASSERT_EQ(1, e.check());
    EXPECT_NE(e.get_model_value(xs[n]), e.get_model_value(v.a));
    auto r = modelcheck::check_env_model(e, asserted());
    EXPECT_TRUE(r.ok) << r.message;
}

// Over finite index sorts an array has many forms. Every form of one function gets one value
// term, and an equality of two forms is true, also where indices are arrays in other forms
// (at any depth) and where elements are arrays; forms of different functions stay apart.
TEST_F(ModelTest, ArrayValuesCompareAsFunctions) {
    tm.set_forbid_bool_args(false);
    Environment& e = make();
    e.declare_enum_type("Color", {"red", "green", "blue"});
    e.assert_formula(b[0]);
    ASSERT_EQ(1, e.check());
    Term_ const* t = tm.make_true();
    Term_ const* f = tm.make_false();
    auto arr = [&](Type const* i, Type const* el) { return tm.get_array_type(i, el); };
    auto k = [&](Type const* type, Term_ const* x) { return tm.make_array_const(type, x); };
    auto w = [&](Term_ const* a, Term_ const* i, Term_ const* x) {
        return tm.make_array_write(a, i, x);
    };
    Type const* boolean = tm.get_bool_type();
    Type const* color = e.get_enum_type("Color");
    Term_ const* red = tm.make_constant(tm.get_signature()->get_symbol("red"));
    Term_ const* green = tm.make_constant(tm.get_signature()->get_symbol("green"));
    Term_ const* blue = tm.make_constant(tm.get_signature()->get_symbol("blue"));
    Type const* bb = arr(boolean, boolean);
    // The four maps of Bool to Bool, each in its forms.
    const std::vector<Term_ const*> id{w(k(bb, t), f, f), w(k(bb, f), t, t),
                                       w(w(k(bb, t), t, t), f, f)};
    const std::vector<Term_ const*> neg{w(k(bb, t), t, f), w(k(bb, f), f, t)};
    const std::vector<Term_ const*> all{k(bb, t), w(w(k(bb, f), f, t), t, t)};
    const std::vector<Term_ const*> none{k(bb, f), w(w(k(bb, t), f, f), t, f)};
    Type const* outer = arr(bb, boolean);
    Type const* deep = arr(outer, tm.get_int_type());
    Type const* bv2 = tm.get_bv_type(2);
    Type const* rm = tm.get_fprounding_type();
    auto bv = [&](int x) { return tm.make_bv_number(x, 2); };
    auto n = [&](int x) { return v.num(x); };
    // False only at the constant true map, in forms over other forms of the indices.
    Term_ const* f1a = w(k(outer, t), all[0], f);
    Term_ const* f1b = w(w(w(k(outer, f), id[1], t), neg[1], t), none[0], t);
    Term_ const* f1c = w(w(k(outer, f), all[1], f), id[2], t);
    Term_ const* f1d = w(w(f1c, neg[0], t), none[1], t);
    const std::vector<std::vector<Term_ const*>> functions{
        id, neg, all, none,
        {f1a, f1b, f1d},
        {w(f1a, id[0], f), w(w(k(outer, f), neg[1], t), none[1], t)},
        {w(k(arr(color, tm.get_int_type()), n(1)), red, n(0)),
         w(w(k(arr(color, tm.get_int_type()), n(0)), green, n(1)), blue, n(1))},
        {w(w(w(k(arr(bv2, boolean), t), bv(0), f), bv(1), f), bv(2), f),
         w(k(arr(bv2, boolean), f), bv(3), t)},
        {w(w(w(k(arr(rm, boolean), t), tm.make_fprounding_even(), f), tm.make_fprounding_zero(), f),
           tm.make_fprounding_plus_inf(), f),
         w(k(arr(rm, boolean), f), tm.make_fprounding_minus_inf(), t)},
        {w(k(deep, n(3)), f1a, n(4)), w(k(deep, n(3)), f1b, n(4))},
        {w(k(deep, n(3)), f1b, n(5)), w(w(k(deep, n(3)), f1d, n(4)), f1a, n(5))},
        {w(k(arr(tm.get_int_type(), bb), id[0]), n(5), all[0]),
         w(k(arr(tm.get_int_type(), bb), id[1]), n(5), all[1])},
    };
    for (std::size_t i = 0; i < functions.size(); ++i) {
        Term_ const* one = e.get_model_value(functions[i][0]);
        for (std::size_t j = 0; j < functions.size(); ++j) {
            if (functions[j][0]->get_symbol()->get_output_type() !=
                one->get_symbol()->get_output_type()) {
                continue;
            }
            for (Term_ const* x : functions[i]) {
                for (Term_ const* y : functions[j]) {
                    EXPECT_EQ(i == j ? t : f, e.get_model_value(tm.make_equal(x, y)))
                        << x->to_str() << " = " << y->to_str();
                    EXPECT_EQ(i == j, e.get_model_value(x) == e.get_model_value(y))
                        << x->to_str() << " and " << y->to_str();
                }
            }
        }
    }
    // Reads at an index in another form find the write.
    for (Term_ const* a : functions[9]) {
        EXPECT_EQ(n(4), e.get_model_value(tm.make_array_read(a, f1d)));
        EXPECT_EQ(n(3), e.get_model_value(tm.make_array_read(a, functions[5][1])));
    }
    for (Term_ const* a : functions[10]) {
        EXPECT_EQ(n(5), e.get_model_value(tm.make_array_read(a, f1d)));
    }
}

}  // namespace
}  // namespace tarn
