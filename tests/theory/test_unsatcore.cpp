// The unsat-core store end to end (engine, Tseitin conversion, EUF) in its three modes: labels,
// refutation proofs and an external extractor; every core is re-solved alone by a fresh engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "corepipeline.h"
#include "preprocessing/randomformulas.h"
#include "sat/dpllproof.h"
#include "theories/euf/euf_terms.h"
#include "theory/extunsatcore.h"

namespace tarn {
namespace {

using euftest::Vocabulary;

// An extractor in the test process: answers through a callback and keeps what it was sent.
struct FakeExtractor : BooleanUnsatCoreExtractor {
    std::function<bool(std::vector<int>&)> answer;
    std::vector<std::vector<int>> clauses;
    std::vector<int> groups;
    bool operator()(const std::vector<std::vector<int>>& c, const std::vector<int>& g,
                    std::vector<int>& core) override {
        clauses = c;
        groups = g;
        return answer(core);
    }
};

struct Mode {
    const char* name;
    int value;
};
const Mode modes[] = {{"proof", 1}, {"external", 2}, {"labels", 3}};

// A pipeline in one of the three modes; the external one runs the stub group-MUS program.
struct ModeSetup {
    std::unique_ptr<GCnfUnsatCoreExtractor> extractor;
    CorePipeline p;
    ModeSetup(TermManager& tm, int mode) : p(tm, mode) {
        if (mode == 2) {
            extractor = std::make_unique<GCnfUnsatCoreExtractor>(TARN_GCNF_STUB);
            p.store->set_external_core_extractor(extractor.get());
        }
    }
};

std::vector<Term_ const*> sorted(std::vector<Term_ const*> v) {
    std::sort(v.begin(), v.end(),
              [](Term_ const* a, Term_ const* b) { return a->get_id() < b->get_id(); });
    return v;
}

struct UnsatCoreTest : ::testing::Test {
    Vocabulary v;
    TermManager& tm = v.tm;
    Term_ const* boolean(const std::string& name) {
        return tm.make_constant(tm.make_symbol(name, tm.get_bool_type()));
    }
};

TEST_F(UnsatCoreTest, FalseAssertedFirstIsTheCoreWithoutSolving) {
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        ModeSetup s(tm, m.value);
        Term_ const* a = boolean("ba");
        s.p.assert_formula(tm.make_false());
        s.p.assert_formula(a);
        EXPECT_EQ(s.p.core(), std::vector<Term_ const*>{tm.make_false()});
        // It survives a pop that keeps its formula, and goes with the level that held it.
        s.p.push();
        s.p.assert_formula(tm.make_not(a));
        s.p.pop();
        EXPECT_EQ(s.p.core(), std::vector<Term_ const*>{tm.make_false()});
    }
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        ModeSetup s(tm, m.value);
        Term_ const* a = boolean("ba");
        s.p.assert_formula(a);
        s.p.push();
        s.p.assert_formula(tm.make_false());
        EXPECT_EQ(s.p.core(), std::vector<Term_ const*>{tm.make_false()});
        s.p.pop();
        s.p.push();
        s.p.assert_formula(tm.make_not(a));
        ASSERT_FALSE(s.p.check());
        EXPECT_EQ(sorted(s.p.core()), sorted({a, tm.make_not(a)}));
    }
}

TEST_F(UnsatCoreTest, LabelsAreNamedByPositionAndAssumedPositively) {
    CorePipeline p(tm, 3);
    std::vector<Term_ const*> labels;
    auto add = [&](Term_ const* f) {
        Term_ const* g = p.assert_formula(f);
        ASSERT_EQ(g->get_symbol(), tm.get_or_symbol());
        Term_ const* neg_label = g->get_child(0);
        ASSERT_EQ(neg_label->get_symbol(), tm.get_not_symbol());
        labels.push_back(neg_label->get_child(0));
        EXPECT_EQ(g->get_child(1), f);
    };
    add(boolean("ba"));
    add(boolean("bb"));
    p.push();
    add(boolean("bc"));
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_STREQ(labels[0]->get_symbol()->get_name(), ".{uclbl}0");
    EXPECT_STREQ(labels[1]->get_symbol()->get_name(), ".{uclbl}1");
    EXPECT_STREQ(labels[2]->get_symbol()->get_name(), ".{uclbl}3");

    std::vector<dpll::Lit> assumptions{42};
    EXPECT_TRUE(p.store->get_assumptions(assumptions));
    std::vector<dpll::Lit> expected{42};
    for (Term_ const* l : labels) expected.push_back(dpll::mk_lit(p.engine->proxy_for_term(l)));
    EXPECT_EQ(assumptions, expected);

    for (int mode : {1, 2}) {
        CorePipeline q(tm, mode);
        q.assert_formula(boolean("ba"));
        std::vector<dpll::Lit> none{7};
        EXPECT_FALSE(q.store->get_assumptions(none));
        EXPECT_EQ(none, std::vector<dpll::Lit>{7});
    }
}

// A clause recorded while two formulas are asserted belongs to the last one; the store holds a
// reference on it until its level is popped, and a stand-alone clause is freed then.
TEST_F(UnsatCoreTest, ClausesBelongToTheLastFormulaAndArePoppedWithIt) {
    CorePipeline p(tm, 2);
    FakeExtractor ext;
    ext.answer = [](std::vector<int>& core) {
        core.push_back(1);
        return true;
    };
    p.store->set_external_core_extractor(&ext);
    Term_ const *a = boolean("ba"), *b = boolean("bb"), *c = boolean("bc");
    p.assert_formula(a);
    p.push();
    Term_ const* f1 = tm.make_or(b, c);
    Term_ const* f2 = tm.make_or(tm.make_not(b), c);
    p.store->add_formula(f1);
    p.store->add_formula(f2);
    std::vector<dpll::Lit> lits{dpll::mk_lit(p.engine->proxy_for_term(a)), dpll::mk_lit(5)};
    dpll::Clause* shared = dpll::Clause_new(true, 0, lits, false, false);
    p.store->add_clause(shared);
    EXPECT_EQ(shared->refs(), 2u);
    // `a` is true at the root: the engine keeps no clause, the sink makes one for the store.
    p.assert_formula(tm.make_or(a, b));
    ASSERT_TRUE(p.sink->last_clause_standalone());
    dpll::Clause* standalone = p.sink->last;
    standalone->retain();
    EXPECT_EQ(standalone->refs(), 2u);

    ASSERT_EQ(p.core().size(), 1u);
    // Groups by first appearance: a's clause (engine id), then the id-0 clauses, shorter first.
    EXPECT_EQ(ext.groups, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(*p.core().begin(), a);

    p.pop();
    EXPECT_EQ(shared->refs(), 1u);
    EXPECT_EQ(standalone->refs(), 1u);
    EXPECT_TRUE(shared->release());
    EXPECT_TRUE(standalone->release());
    ext.answer = [](std::vector<int>& core) {
        core.push_back(1);
        return true;
    };
    EXPECT_EQ(p.core(), std::vector<Term_ const*>{a});
    EXPECT_EQ(ext.groups, std::vector<int>{1});
}

TEST_F(UnsatCoreTest, CoreComputedBeforeAPopIsRecomputedAfterIt) {
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        ModeSetup s(tm, m.value);
        Term_ const *a = v.eq(v.a, v.b), *b = v.eq(v.f(v.a), v.f(v.c));
        s.p.assert_formula(a);
        s.p.assert_formula(b);
        s.p.push();
        s.p.assert_formula(tm.make_not(v.eq(v.f(v.a), v.f(v.b))));
        ASSERT_FALSE(s.p.check());
        EXPECT_EQ(sorted(s.p.core()), sorted({a, tm.make_not(v.eq(v.f(v.a), v.f(v.b)))}));
        s.p.pop();
        s.p.push();
        s.p.assert_formula(tm.make_not(b));
        ASSERT_FALSE(s.p.check());
        EXPECT_EQ(sorted(s.p.core()), sorted({b, tm.make_not(b)}));
    }
}

TEST_F(UnsatCoreTest, FailedComputationIsNeverServedAsACore) {
    Term_ const* a = boolean("ba");
    {
        CorePipeline p(tm, 1);
        p.assert_formula(a);
        for (int i = 0; i < 2; ++i) {
            try {
                p.core();
                ADD_FAILURE() << "no refutation, yet a core";
            } catch (const UnsatCoreStore::error& e) {
                EXPECT_STREQ(e.what(),
                             "no unsatisfiability proof, impossible to compute unsat core");
            }
        }
        p.assert_formula(tm.make_not(a));
        ASSERT_FALSE(p.check());
        EXPECT_EQ(p.core().size(), 2u);
    }
    // An extractor that fails, or that names a group that was not sent.
    const std::vector<std::function<bool(std::vector<int>&)>> bad = {
        [](std::vector<int>&) { return false; },
        [](std::vector<int>& core) {
            core.push_back(0);
            return true;
        },
        [](std::vector<int>& core) {
            core.push_back(3);
            return true;
        },
    };
    for (std::size_t k = 0; k < bad.size(); ++k) {
        SCOPED_TRACE(k);
        CorePipeline p(tm, 2);
        FakeExtractor ext;
        ext.answer = bad[k];
        p.store->set_external_core_extractor(&ext);
        p.assert_formula(a);
        p.assert_formula(tm.make_not(a));
        ASSERT_FALSE(p.check());
        for (int i = 0; i < 2; ++i) {
            try {
                p.core();
                ADD_FAILURE() << "failed extraction served as a core";
            } catch (const UnsatCoreStore::error& e) {
                EXPECT_STREQ(e.what(), "failure in computing unsat core with external extractor");
            }
        }
        ext.answer = [](std::vector<int>& core) {
            core.insert(core.end(), {1, 2});
            return true;
        };
        EXPECT_EQ(p.core().size(), 2u);
    }
}

// Random Boolean and EUF formulas asserted with push and pop; whenever the engine answers
// unsatisfiable, the core lies within the open frames and is unsatisfiable on its own.
TEST_F(UnsatCoreTest, RandomCoresAreUnsatisfiableAlone) {
    std::vector<Term_ const*> atoms = {
        boolean("p0"),       boolean("p1"),  v.eq(v.a, v.b),
        v.eq(v.b, v.c),      v.eq(v.a, v.c), v.eq(v.f(v.a), v.f(v.c)),
        v.eq(v.f(v.b), v.a), v.p(v.a),       v.p(v.f(v.b)),
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        int cores = 0;
        for (unsigned seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(seed);
            RandomFormulas gen(tm, atoms, seed * 7919 + m.value);
            ModeSetup s(tm, m.value);
            std::vector<std::vector<Term_ const*>> frames(1);
            for (int step = 0; step < 14; ++step) {
                const unsigned r = gen.rng() % 6;
                if (r == 0 && frames.size() < 4) {
                    s.p.push();
                    frames.emplace_back();
                    continue;
                }
                if (r == 1 && frames.size() > 1) {
                    s.p.pop();
                    frames.pop_back();
                    continue;
                }
                Term_ const* f = gen.make(2);
                s.p.assert_formula(f);
                frames.back().push_back(f);
                if (s.p.check()) continue;
                std::vector<Term_ const*> core = s.p.core();
                ++cores;
                std::vector<Term_ const*> open;
                for (const auto& fr : frames) open.insert(open.end(), fr.begin(), fr.end());
                for (Term_ const* c : core) {
                    EXPECT_NE(std::find(open.begin(), open.end(), c), open.end());
                }
                EXPECT_TRUE(unsat_alone(tm, core));
                if (frames.size() == 1) break;
                s.p.pop();
                frames.pop_back();
            }
        }
        EXPECT_GE(cores, 15);
    }
}

// The proof walk: hypotheses of all three kinds count, theory lemmas do not, shared nodes once;
// a deep nest of chains and a chain of two million steps go without recursion.
TEST(CNFUnsatCoreStoreTest, CollectsClauseHypothesesWithoutRecursion) {
    using namespace dpll::proof;
    auto clause = [](int v) {
        return dpll::Clause_new(true, 0, std::vector<dpll::Lit>{v}, false, false);
    };
    dpll::Clause* c[4] = {clause(2), clause(4), clause(6), clause(8)};
    auto* hyp = new ClauseHyp(c[0]);
    auto* assumption = new AssumptionHyp(c[1]);
    auto* allsat = new tarn::proof::AllSatNewClause(c[2]);
    auto* lemma = new TheoryLemma(c[3], nullptr);

    // Innermost: a chain over the assumption; then 200000 chains nested through their starts.
    auto* inner = new BooleanResolutionChain(assumption);
    for (int i = 0; i < 200000; ++i) {
        auto* next = new BooleanResolutionChain(inner);
        next->add_to_chain(2, tarn::proof::share(hyp));
        inner = next;
    }
    auto* root = new BooleanResolutionChain(inner);
    for (int i = 0; i < 2000000; ++i) {
        tarn::proof::Proof* step = i % 3 == 0   ? static_cast<tarn::proof::Proof*>(hyp)
                                   : i % 3 == 1 ? static_cast<tarn::proof::Proof*>(allsat)
                                                : static_cast<tarn::proof::Proof*>(lemma);
        root->add_to_chain(2, tarn::proof::share(step));
    }
    tarn::proof::release(hyp);
    tarn::proof::release(allsat);
    tarn::proof::release(lemma);
    {
        CNFUnsatCoreStore store(root);
        tarn::proof::release(root);  // the store keeps the proof alive
        std::vector<const dpll::Clause*> got(store.begin(), store.end());
        std::sort(got.begin(), got.end());
        std::vector<const dpll::Clause*> want{c[0], c[1], c[2]};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(c[0]->refs(), 2u);
        EXPECT_EQ(c[3]->refs(), 1u);
    }
}

}  // namespace
}  // namespace tarn
