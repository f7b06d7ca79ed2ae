// The ad-hoc value rules on a built model: each case names the free arguments (through a stand-in
// for the free coder), the application and the wanted value, and the values the rule must give
// or its failure. Also the store's replay of an eliminated application with no rule, and the
// registration check.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/envfixture.h"
#include "model/adhoccalculators.h"
#include "model/modelstore.h"
#include "rewriting/stdtermsimplifier.h"
#include "terms/rewritestack.h"
#include "terms/termmanager.h"
#include "util/hashmap.h"

namespace tarn {
namespace {

class FakeProxies : public UnconstrainedProxies {
  public:
    bool is_proxy_for_unconstrained_term(Term_ const* t) const override {
        return free.find(t) != free.end();
    }
    // Public so that a test can refill it between runs; the store is given the address of this
    // object once, in the fixture's constructor.
    hsh::HashSet<Term_ const*> free;
};

struct CalculatorTest : envtest::EnvFixture {
    // The rules fold values through the term manager's simplifier, as inside a model build.
    std::unique_ptr<StdTermSimplifier> simp = std::make_unique<StdTermSimplifier>(&tm);
    ModelRef store;
    FakeProxies proxies;

    // The order matters: the model reference goes before the context it came from, and the
    // simplifier is detached last. simp is a member here while tm belongs to the base, so simp is
    // destroyed first and tm would otherwise keep a dangling pointer.
    ~CalculatorTest() override {
        store = ModelRef();
        env.reset();
        tm.set_simplifier(nullptr);
    }

    CalculatorTest() {
        tm.set_simplifier(simp.get());
        // Must be set before make(), which prepares the context used from here on.
        cfg.model_generation = true;
        make();
        // One Boolean constant is enough to get a satisfiable check, and so a model, while the
        // constants of the cases stay out of the assertions.
        env->assert_formula(b[0]);
        EXPECT_EQ(1, env->check());
        store = ModelRef(env->get_model(true));
        store->get_value(v.x);  // builds the full model
        store->set_proxies(&proxies);
    }

    // Asking again for the same name and width must give the same term: the cases build an operand
    // separately for the free list, the application and the expected values.
    Term_ const* bvc(const std::string& name, std::uint64_t w) {
        return v.konst(name, tm.get_bv_type(w));
    }
    // Negative values are written in their unsigned form: at width 8, 255 stands for -1 and 128
    // for the smallest signed value.
    Term_ const* num(long k, std::uint64_t w) { return tm.make_bv_number(QNumber(k), w); }
    // Builds without folding (the application must reach the rule as it is).
    Term_ const* raw(std::function<Term_ const*()> f) {
        // With folding on, a conjunction with true would shrink to its other operand and the sum
        // of 1 and 2 to 3, so the operator whose rule is under test would be gone. The earlier
        // setting is put back because the rules themselves rely on folding.
        const bool on = tm.get_term_simplification();
        tm.set_term_simplification(false);
        Term_ const* t = f();
        tm.set_term_simplification(on);
        return t;
    }
    // Runs the rule of app's operator; "" or the failure text.
    std::string run(Term_ const* app, Term_ const* wanted) {
        // The rule is chosen by the operator's tag alone. Failures come back as text, so a case
        // can compare success and each kind of error in one way, and a missing rule cannot pass
        // for a success.
        auto* rule = store->get_ad_hoc_rule(tm.get_tag(app->get_symbol()));
        if (!rule) return "no rule";
        try {
            (*rule)(app, wanted);
        } catch (const Exception& e) {
            return e.get_msg();
        }
        return "";
    }
};

TEST_F(CalculatorTest, RulesGiveTheWorkedValuesAndFailures) {
    // Multiplication by an odd constant is solved with its inverse: 171 * 3 = 513 = 2 * 256 + 1,
    // which is 1 at width 8. An even constant has no inverse, so the case with factor 2 and wanted
    // value 6 expects a failure, although 3 * 2 = 6.
    Term_ const* a8 = bvc("a8", 8);
    Term_ const* b8 = bvc("b8", 8);
    // When both summands are free, the first takes the whole wanted value and the second 0.
    Term_ const* c8 = bvc("c8", 8);
    Term_ const* d8 = bvc("d8", 8);
    // At width 64 the product 7 * 7905747460161236407 is 3 * 2^64 + 1, so it wraps to 1.
    Term_ const* a64 = bvc("a64", 64);
    // Extracting bits 7 to 4 as 10 needs 10 * 16 = 160, with the bits outside the range left 0.
    // Rotation is solved by turning back: 1 rotated right by 3 at width 8 is 32.
    Term_ const* a16 = bvc("a16", 16);
    // At width 1 the signed value of bit 1 is -1, so 1 is below 0 and the pair (1, 0) satisfies
    // the signed comparison.
    Term_ const* a1 = bvc("aa1", 1);
    Term_ const* b1 = bvc("bb1", 1);
    // A false conjunction is expected to make both free operands false. With just one free operand
    // the rule must fail, even though the other operand is true and a false value would do.
    Term_ const* p = v.konst("pb", tm.get_bool_type());
    Term_ const* q = v.konst("qb", tm.get_bool_type());
    Term_ const* c = v.konst("cb", tm.get_bool_type());
    Term_ const* T = tm.make_true();
    Term_ const* F = tm.make_false();
    const std::string not_free = "Error: term is not free, cannot compute model!";
    // Expected where no value can work, as for an unsigned number below 0, a signed one below 128
    // (that is, -128) or one above 127, and also for the even factor.
    const std::string no_value = "We cannot find a value for this atom!";
    // The terms in free are the ones the rule may assign, and expect lists their values
    // afterwards. An empty error means the rule must succeed.
    struct Case {
        const char* what;
        std::vector<Term_ const*> free;
        Term_ const* app;
        Term_ const* wanted;
        std::vector<std::pair<Term_ const*, Term_ const*>> expect;
        std::string error;
    };
    // Each case uses its own constants, so the values of one do not constrain another.
    std::vector<Case> cases = {
        {"mul inverse w8", {a8}, raw([&] { return tm.make_bv_mul(a8, num(3, 8)); }), num(1, 8),
         {{a8, num(171, 8)}}, ""},
        {"mul inverse w64", {a64}, raw([&] { return tm.make_bv_mul(num(7, 64), a64); }),
         num(1, 64), {{a64, tm.make_bv_number(QNumber(7905747460161236407L), 64)}}, ""},
        {"mul even", {b8}, raw([&] { return tm.make_bv_mul(b8, num(2, 8)); }), num(6, 8), {},
         no_value},
        {"add both free", {c8, d8}, raw([&] { return tm.make_bv_add(c8, d8); }), num(5, 8),
         {{c8, num(5, 8)}, {d8, num(0, 8)}}, ""},
        {"add neither", {}, raw([&] { return tm.make_bv_add(num(1, 8), num(2, 8)); }),
         num(5, 8), {}, "term was not free..\n"},
        {"eq two free false", {bvc("e1", 8), bvc("e2", 8)},
         raw([&] { return tm.make_equal(bvc("e1", 8), bvc("e2", 8)); }), F,
         {{bvc("e1", 8), num(1, 8)}, {bvc("e2", 8), num(0, 8)}}, ""},
        {"eq int unequal", {v.z}, raw([&] { return tm.make_equal(v.z, v.num(4)); }), F, {},
         "asked to create non supported type..\n"},
        {"ite", {c, v.y}, raw([&] { return tm.make_term_ite(c, v.num(5), v.y); }), v.num(7),
         {{c, F}, {v.y, v.num(7)}}, ""},
        {"extract", {a16}, raw([&] { return tm.make_bv_extract(7, 4, a16); }),
         tm.make_bv_number(QNumber(10), 4), {{a16, num(160, 16)}}, ""},
        {"rotate left", {bvc("r8", 8)}, raw([&] { return tm.make_bv_rotate_left(3, bvc("r8", 8)); }),
         num(1, 8), {{bvc("r8", 8), num(32, 8)}}, ""},
        {"neg", {bvc("n8", 8)}, raw([&] { return tm.make_bv_neg(bvc("n8", 8)); }), num(1, 8),
         {{bvc("n8", 8), num(255, 8)}}, ""},
        {"sub, b free", {bvc("s8", 8)}, raw([&] { return tm.make_bv_sub(num(1, 8), bvc("s8", 8)); }),
         num(3, 8), {{bvc("s8", 8), num(254, 8)}}, ""},
        {"not", {bvc("t8", 8)}, raw([&] { return tm.make_bv_not(bvc("t8", 8)); }), num(15, 8),
         {{bvc("t8", 8), num(240, 8)}}, ""},
        {"concat", {bvc("h8", 8), bvc("l8", 8)},
         raw([&] { return tm.make_bv_concat(bvc("h8", 8), bvc("l8", 8)); }),
         num(0xABCD, 16), {{bvc("h8", 8), num(0xAB, 8)}, {bvc("l8", 8), num(0xCD, 8)}}, ""},
        {"xor", {bvc("x8", 8)}, raw([&] { return tm.make_bv_xor(num(3, 8), bvc("x8", 8)); }),
         num(6, 8), {{bvc("x8", 8), num(5, 8)}}, ""},
        {"ult below 0", {bvc("u8", 8)}, raw([&] { return tm.make_bv_ult(bvc("u8", 8), num(0, 8)); }),
         T, {}, no_value},
        {"slt below min", {bvc("v8", 8)},
         raw([&] { return tm.make_bv_slt(bvc("v8", 8), num(128, 8)); }), T, {}, no_value},
        {"slt width 1", {a1, b1}, raw([&] { return tm.make_bv_slt(a1, b1); }), T,
         {{a1, num(1, 1)}, {b1, num(0, 1)}}, ""},
        {"ule through ult", {bvc("w8", 8)},
         raw([&] { return tm.make_bv_ule(bvc("w8", 8), num(5, 8)); }), T,
         {{bvc("w8", 8), num(5, 8)}}, ""},
        {"sle above max", {bvc("y8", 8)},
         raw([&] { return tm.make_bv_sle(bvc("y8", 8), num(127, 8)); }), F, {}, no_value},
        {"comp unequal", {bvc("k8", 8)},
         raw([&] { return tm.make_bv_comp(bvc("k8", 8), num(255, 8)); }), num(0, 1),
         {{bvc("k8", 8), num(0, 8)}}, ""},
        {"urem", {}, raw([&] { return tm.make_bv_urem(a8, b8); }), num(0, 8), {},
         "Should not be called is never free!"},
        {"and both free", {p, q}, raw([&] { return tm.make_and(p, q); }), F, {{p, F}, {q, F}}, ""},
        {"and one free", {v.konst("o1", tm.get_bool_type())},
         raw([&] { return tm.make_and(v.konst("o1", tm.get_bool_type()), T); }), F, {}, not_free},
        {"iff both free", {v.konst("i1", tm.get_bool_type()), v.konst("i2", tm.get_bool_type())},
         raw([&] {
             // A false iff needs sides that differ, so the first free side gets true and the
             // second false.
             return tm.make_iff(v.konst("i1", tm.get_bool_type()), v.konst("i2", tm.get_bool_type()));
         }),
         F, {{v.konst("i1", tm.get_bool_type()), T}, {v.konst("i2", tm.get_bool_type()), F}}, ""},
        {"not bool", {v.konst("n1", tm.get_bool_type())},
         raw([&] { return tm.make_not(v.konst("n1", tm.get_bool_type())); }), T,
         {{v.konst("n1", tm.get_bool_type()), F}}, ""},
    };
    for (const Case& cs : cases) {
        // Only the free set is reset between cases; the same store serves them all.
        proxies.free.clear();
        for (Term_ const* t : cs.free) proxies.free.insert(t);
        EXPECT_EQ(cs.error, run(cs.app, cs.wanted)) << cs.what;
        for (const auto& e : cs.expect) {
            EXPECT_EQ(e.second, store->get_value(e.first)) << cs.what << " " << e.first->to_str();
        }
        // Closes the circle: the application, evaluated with the values just assigned, must give
        // the wanted value. After a failure there is nothing to evaluate.
        if (cs.error.empty()) {
            EXPECT_EQ(cs.wanted, store->get_value(cs.app)) << cs.what;
        }
    }
}

TEST_F(CalculatorTest, WideInverseAndArrays) {
    Term_ const* a = bvc("a100", 100);
    proxies.free.insert(a);
    Term_ const* app = raw([&] { return tm.make_bv_mul(a, tm.make_bv_number(QNumber(3), 100)); });
    ASSERT_EQ("", run(app, tm.make_bv_number(QNumber(2), 100)));
    QNumber val;
    ASSERT_TRUE(tm.is_number(store->get_value(a)->get_symbol(), &val));
    // Checked by multiplying back instead of against a constant. As 3 is odd the solution is
    // unique, (2^100 + 2) / 3, and three times that leaves remainder 2 modulo 2^100.
    QNumber quot, r;
    (val * QNumber(3)).divmod(BVNumber::pow2(100), quot, r);
    EXPECT_EQ(QNumber(2), r);

    Type const* arr = tm.get_array_type(tm.get_int_type(), tm.get_int_type());
    Term_ const* m = v.konst("m", arr);
    Term_ const* n = v.konst("n", arr);
    Term_ const* e = v.konst("el", tm.get_int_type());
    Term_ const* i = v.num(3);
    proxies.free.clear();
    proxies.free.insert(m);
    ASSERT_EQ("", run(raw([&] { return tm.make_array_read(m, i); }), v.num(7)));
    // Index 11 does not occur in the application, so this expects the rule to give m the value 7
    // away from index 3 too.
    EXPECT_EQ(v.num(7), store->get_value(tm.make_array_read(m, v.num(11))));
    proxies.free.insert(n);
    proxies.free.insert(e);
    // Both n and el are free here: el takes the wanted array's element at index 3, which is 9, and
    // n must agree with that array at other indices, so index 0 gives 4.
    Term_ const* wanted = tm.make_array_write(tm.make_array_const(arr, v.num(4)), i, v.num(9));
    ASSERT_EQ("", run(raw([&] { return tm.make_array_write(n, i, e); }), wanted));
    EXPECT_EQ(v.num(9), store->get_value(e));
    EXPECT_EQ(v.num(4), store->get_value(tm.make_array_read(n, v.num(0))));
}

// An eliminated application whose operator has no rule is an error, never a silent model.
class ProxyStep : public RewriteStep {
  public:
    ProxyStep(Term_ const* proxy, Term_ const* app) : proxy(proxy), app(app) {}
    void undo() override {}
    Term_ const* src() const override { return proxy; }
    Term_ const* dst() const override { return app; }
    // The step is pushed as a temporary, so whatever outlives that statement has to be a heap
    // copy. Both objects share the term pointers and own neither term.
    RewriteStep* new_copy() const override { return new ProxyStep(proxy, app); }
    // Valid only for an object made with new, as new_copy does.
    void destroy() override { delete this; }
    bool is_adhoc() const override { return true; }

  private:
    Term_ const* proxy;
    Term_ const* app;
};

TEST_F(CalculatorTest, ReplayWithoutRuleAndDoubleRegistration) {
    RewriteStack stack;
    Term_ const* proxy = v.konst("proxy", tm.get_int_type());
    stack.push_rewrite(ProxyStep(proxy, tm.make_plus(v.x, v.y)));
    ModelStore own(&tm, &stack, nullptr, env->get_dpll(), env->get_theory_manager(), nullptr,
                   nullptr);
    // The two bounds together force the proxy to 3, so the replay has a definite value to hand to
    // x + y.
    own.add_formula(tm.make_leq(proxy, v.num(3)));
    own.add_formula(tm.make_leq(v.num(3), proxy));
    own.compute();
    try {
        // The error is expected from this first query; compute() runs outside the try block and
        // must not throw.
        own.get_value(v.x);
        FAIL() << "no error";
    } catch (const adhoccalculator::AdHocCalculator::error& e) {
        EXPECT_EQ("no value rule for SymbolTag::PLUS", e.get_msg());
    }
    struct Dummy : adhoccalculator::AdHocCalculator {
        using AdHocCalculator::AdHocCalculator;
        void operator()(Term_ const*, Term_ const*) override {}
    };
    auto* d = new Dummy(&tm, store.get());
    try {
        // A rule for EQ is already there, as the equality cases above need one, so this second
        // registration must be refused.
        store->register_ad_hoc_rule(SymbolTag::EQ, d);
        // FAIL returns from the test at once, so the delete below runs only after a refused
        // registration, when the rule still belongs to the test.
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ("AdHoc calculations for SymbolTag::EQ already registered", e.get_msg());
    }
    delete d;
}

}  // namespace
}  // namespace tarn
