// Boolean models, their minimisation and all-SAT enumeration, checked on small fixtures and
// against brute-force enumeration of the projections of all models.
#include <map>
#include <set>
#include <string>

#include "mocktheory.h"
#include "sat/allsathook.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;

// Records the models it is shown; stops after `limit` of them; may hand out clauses.
struct RecordingHook : AllSatModelFoundHook {
    mutable std::vector<std::vector<TheoryLit>> models;
    mutable std::vector<std::vector<TheoryLit>> clauses;
    std::size_t limit = 1000000;

    bool operator()(const std::vector<TheoryLit>& m) const override {
        models.push_back(m);
        return models.size() < limit;
    }
    bool has_new_clauses() const override { return !clauses.empty(); }
    void get_new_clause(std::vector<TheoryLit>& out) const override {
        out = clauses.back();
        clauses.pop_back();
    }
};

// An engine whose variables all stand for Boolean constants x0, x1, ...
struct AllSatTest : ::testing::Test {
    TermManager tm;
    Configuration conf;
    std::unique_ptr<DpllSolver> s;
    std::vector<const Term_*> atoms;

    void make(int n) {
        s.reset(new DpllSolver(&conf.dpll, &tm));
        for (int i = 0; i < n; ++i) {
            const Term_* t = tm.make_constant(tm.make_symbol(
                "x" + std::to_string(i) + "_" + std::to_string(atoms.size()), tm.get_bool_type()));
            int v;
            s->make_proxy(t, &v);
            atoms.push_back(t);
        }
    }
    // Clauses reach the engine as the clause sink sends them: shown to the ghost filter.
    void add(const Cnf& cnf) {
        for (const auto& c : cnf) {
            std::vector<Lit> tmp = c;
            s->add_clause_inplace(tmp, false, true);
        }
    }
    TheoryLit tlit(Lit l) const { return TheoryLit(atoms[dpll::var(l)], dpll::sign(l)); }
    // A reported model as a sorted list of literal words.
    typedef std::vector<std::uintptr_t> Cube;
    static Cube words(const std::vector<TheoryLit>& m) {
        Cube out;
        for (TheoryLit t : m) out.push_back(t.word());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::set<Cube> as_set(const std::vector<std::vector<TheoryLit>>& ms) {
        std::set<Cube> out;
        for (const auto& m : ms) out.insert(words(m));
        return out;
    }
    Cube cube(std::vector<Lit> lits) const {
        std::vector<TheoryLit> out;
        for (Lit l : lits) out.push_back(tlit(l));
        return words(out);
    }
};

// Variables a check before eliminated are enumerated all the same.
TEST_F(AllSatTest, DisjunctionAfterPreprocessingHasThreeModels) {
    conf.dpll.preprocessor.mode = 1;
    make(3);
    add({{mk_lit(0), mk_lit(1)}, {mk_lit(1), mk_lit(2)}});
    ASSERT_TRUE(s->solve());
    RecordingHook hook;
    EXPECT_EQ(3, s->allsat(&hook, {0, 1}, l_Undef));
}

TEST_F(AllSatTest, DisjunctionHasThreeModels) {
    make(2);
    const Lit p = mk_lit(0), q = mk_lit(1);
    add({{p, q}});
    RecordingHook hook;
    EXPECT_EQ(3, s->allsat(&hook, {0, 1}, l_Undef));
    EXPECT_EQ(as_set(hook.models),
              (std::set<Cube>{cube({p, q}), cube({p, neg(q)}), cube({neg(p), q})}));
    // The blocking clauses stay: the clause set is now unsatisfiable, and the mode is over.
    EXPECT_FALSE(s->solve());
}

TEST_F(AllSatTest, MinimisationDropsTheFirstAtomACubeDoesNotNeed) {
    conf.dpll.allsat_minimize_model = true;
    make(2);
    const Lit p = mk_lit(0), q = mk_lit(1);
    add({{p, q}});
    s->set_polarity(0, l_True);
    s->set_polarity(1, l_True);
    RecordingHook hook;
    EXPECT_EQ(2, s->allsat(&hook, {0, 1}, l_Undef));
    ASSERT_EQ(2u, hook.models.size());
    EXPECT_EQ(cube({q}), words(hook.models[0]));  // p, first in the list, was not needed
    EXPECT_EQ(cube({p, neg(q)}), words(hook.models[1]));
}

TEST_F(AllSatTest, FiltersAtomsWithoutTermsAndFalseValues) {
    make(1);
    s->new_var();  // x: no term
    const Lit p = mk_lit(0), x = mk_lit(1);
    add({{p, x}});
    RecordingHook hook;
    EXPECT_EQ(2, s->allsat(&hook, {0, 1}, l_Undef));
    EXPECT_EQ(as_set(hook.models), (std::set<Cube>{cube({p}), cube({neg(p)})}));

    // Only true atoms: an all-false model blocks nothing more and ends the enumeration.
    make(2);
    RecordingHook only_true;
    EXPECT_EQ(1, s->allsat(&only_true, {}, l_True));
    ASSERT_EQ(1u, only_true.models.size());
    EXPECT_TRUE(only_true.models[0].empty());

    DpllSolver empty(&conf.dpll, &tm);
    RecordingHook none;
    EXPECT_EQ(-2, empty.allsat(&none, {}, l_Undef));
    EXPECT_TRUE(none.models.empty());
}

TEST_F(AllSatTest, HookCanStopTheEnumerationAndAddClauses) {
    make(3);
    RecordingHook hook;
    hook.limit = 2;
    try {
        s->allsat(&hook, {0, 1, 2}, l_Undef);
        FAIL() << "no interruption";
    } catch (const DpllSolver::interrupted& e) {
        EXPECT_EQ("AllSat hook returned false, aborting", std::string(e.what()));
    }
    // The enumeration mode ended with the call: a plain solve answers again.
    s->cancel_until(0);
    EXPECT_TRUE(s->solve());

    // A clause of the hook (not x0) is taken like a lemma.
    make(2);
    RecordingHook adding;
    adding.clauses.push_back({TheoryLit(atoms[atoms.size() - 2], true)});
    EXPECT_EQ(2, s->allsat(&adding, {}, l_Undef));
    for (const auto& m : adding.models) {
        EXPECT_NE(m.end(), std::find(m.begin(), m.end(), TheoryLit(atoms[atoms.size() - 2], true)));
    }
}

TEST_F(AllSatTest, DuplicatesAllowedKeepNoBlockingClause) {
    conf.dpll.allsat_allow_duplicates = true;
    make(2);
    add({{mk_lit(0), mk_lit(1)}});
    RecordingHook hook;
    EXPECT_GE(s->allsat(&hook, {0, 1}, l_Undef), 3);
    // Blocking clauses carry the learnt flag; none joined the problem clauses.
    for (const dpll::Clause* c : s->get_clauses()) EXPECT_FALSE(c->learnt());
}

TEST_F(AllSatTest, CubesCoverExactlyTheProjectionsOfAllModels) {
    std::mt19937 rng(17);
    for (int minimise = 0; minimise < 2; ++minimise) {
        for (std::uint32_t seed = 0; seed < 60; ++seed) {
            conf.dpll.allsat_minimize_model = minimise;
            const int vars = 8;
            make(vars);
            const Cnf cnf = random_ksat(vars, 10 + static_cast<int>(seed % 12), 3, seed);
            std::vector<int> important;
            for (int v = 0; v < vars; ++v) {
                if (rng() % 3 != 0) important.push_back(v);
            }
            const bool framed = seed % 3 == 0;
            if (framed) s->push_backtrack_point();
            add(cnf);
            RecordingHook hook;
            const int n = s->allsat(&hook, important, l_Undef);
            const auto expected = projections(cnf, vars, important);
            ASSERT_EQ(static_cast<int>(hook.models.size()), n);
            if (!minimise) {
                ASSERT_EQ(expected.size(), static_cast<std::size_t>(n)) << seed;
            }

            // Every cube's completions are projections of models, and together they cover all.
            std::set<std::vector<int>> covered;
            const std::size_t k = important.size();
            for (const auto& m : hook.models) {
                std::map<const Term_*, int> fixed;
                for (TheoryLit t : m) fixed[t.atom()] = t.negated() ? 0 : 1;
                for (std::uint32_t bits = 0; bits < (1u << k); ++bits) {
                    std::vector<int> p(k);
                    bool fits = true;
                    for (std::size_t i = 0; i < k; ++i) {
                        p[i] = (bits >> i) & 1;
                        auto f = fixed.find(atoms[atoms.size() - vars + important[i]]);
                        if (f != fixed.end() && f->second != p[i]) fits = false;
                    }
                    if (!fits) continue;
                    ASSERT_TRUE(expected.count(p)) << "seed " << seed << " minimise " << minimise;
                    ASSERT_TRUE(covered.insert(p).second) << "cubes overlap, seed " << seed;
                }
            }
            ASSERT_EQ(expected, covered) << "seed " << seed << " minimise " << minimise;

            if (framed) {
                s->pop_backtrack_point();
                EXPECT_TRUE(s->solve());
            }
        }
    }
}

TEST_F(AllSatTest, MinimisedModelsStillSatisfyEveryClause) {
    conf.dpll.minimize_model = true;
    int dropped = 0;
    for (std::uint32_t seed = 0; seed < 60; ++seed) {
        const int vars = 12;
        // One more variable than the clauses use: an atom no clause mentions.
        make(vars + 1);
        const Cnf cnf = random_ksat(vars, 30, 3, seed);
        if (seed % 2) s->push_backtrack_point();
        add(cnf);
        // Some calls assume the free atom and a literal of a clause: the assumed values stay,
        // needed by a clause or not.
        std::vector<Lit> assumed;
        if (seed % 3 == 0) {
            assumed.push_back(mk_lit(vars, seed % 4 == 0));
            assumed.push_back(cnf[seed % cnf.size()][0]);
        }
        if (!s->solve(assumed)) continue;
        EXPECT_TRUE(s->model_is_good(false)) << seed;
        for (Lit a : assumed) {
            EXPECT_TRUE((s->get_model_value(dpll::var(a)) ^ dpll::sign(a)) == l_True) << seed;
        }
        for (int v = 0; v < vars; ++v) dropped += s->get_model_value(v).is_undef();
        // Undefined values may take either value: every clause keeps a true literal.
        for (const auto& c : cnf) {
            bool ok = false;
            for (Lit l : c) ok = ok || (s->get_model_value(dpll::var(l)) ^ dpll::sign(l)) == l_True;
            ASSERT_TRUE(ok) << seed;
        }
        // Values fixed at the root (the point literal) are never dropped.
        if (seed % 2) {
            EXPECT_FALSE(s->get_model_value(vars + 1).is_undef());
        }
    }
    EXPECT_GT(dropped, 0);
}

// Bumps clause activities the way conflict analysis does.
struct ActivityProbe : DpllSolver {
    using DpllSolver::DpllSolver;
    double increment() const { return cla_inc; }
    void set_increment(double inc) { cla_inc = inc; }
    void bump(dpll::Clause& c) { cla_bump_activity(c); }
};

TEST_F(AllSatTest, BlockingClauseActivityIsRescaledWithTheLearntClauses) {
    // A blocking clause carries the learnt flag but sits among the problem clauses. When its
    // bump crosses the limit and the activities are rescaled, its own activity must come down
    // too: left near the limit, each later bump of it rescaled everything again, driving the
    // increment (and every learnt activity) to zero.
    ActivityProbe probe(&conf.dpll, &tm);
    new_vars(probe, 3);
    dpll::Clause* block =
        dpll::Clause_new(false, 0, {mk_lit(0, true), mk_lit(1, true), mk_lit(2)}, true, false);
    probe.set_increment(2e20);
    probe.bump(*block);
    EXPECT_DOUBLE_EQ(2.0, probe.increment());
    EXPECT_LT(block->activity(), 10.0f);
    probe.bump(*block);
    EXPECT_DOUBLE_EQ(2.0, probe.increment());
    EXPECT_LT(block->activity(), 10.0f);
    block->release();
}

TEST_F(AllSatTest, ModelValuesAndTheirCheck) {
    make(2);
    add({{mk_lit(0)}, {neg(mk_lit(0)), mk_lit(1)}});
    ASSERT_TRUE(s->solve());
    EXPECT_EQ(l_True, s->get_model_value(1));
    EXPECT_EQ(l_Undef, s->get_model_value(s->new_var()));  // created after the model
    EXPECT_TRUE(s->model_is_good(false));
}

}  // namespace
}  // namespace tarn
