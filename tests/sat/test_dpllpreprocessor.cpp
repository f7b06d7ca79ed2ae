// SAT-level preprocessing: subsumption, strengthening and elimination on small fixtures, and
// the engine with preprocessing against brute force across incremental use.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "sat/dpllpreprocessor.h"
#include "satfixture.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::DpllPreprocessor;
using dpll::neg;
using dpll::var;

Lit P(int v) { return mk_lit(v); }
Lit N(int v) { return mk_lit(v, true); }

std::set<std::vector<Lit>> sorted(const Cnf& cnf) {
    std::set<std::vector<Lit>> out;
    for (auto c : cnf) {
        std::sort(c.begin(), c.end());
        out.insert(c);
    }
    return out;
}

struct Pre {
    Configuration conf;
    DpllSolver engine{&conf.dpll, nullptr};
    DpllPreprocessor pre{&conf.dpll.preprocessor, engine};
    DpllPreprocessor::Result res;
    Cnf kept;  // the input clauses not removed, then the added ones

    explicit Pre(int vars) {
        for (int i = 0; i < vars; ++i) pre.new_var();
    }
    void run(const Cnf& in, const std::vector<int>& eliminable) {
        std::vector<std::uint8_t> e(in.empty() ? 0 : 64, 0);
        e.resize(64);
        for (int v : eliminable) e[v] = 1;
        pre.run(in, e, std::vector<std::uint8_t>(64, 0), nullptr, res);
        // The engine's part: blocks for the saved clauses, handed to the record.
        std::vector<std::vector<dpll::Clause*>> saved(res.eliminated.size());
        for (const auto& a : res.set_aside) {
            ASSERT_GE(a.step, 0);
            saved[a.step].push_back(
                dpll::Clause_new(true, 0, a.orig >= 0 ? in[a.orig] : a.lits, false, false));
        }
        for (std::size_t i = 0; i < saved.size(); ++i) {
            pre.record_elimination(res.eliminated[i], saved[i]);
        }
        kept.clear();
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (!std::count(res.removed.begin(), res.removed.end(), i)) kept.push_back(in[i]);
        }
        kept.insert(kept.end(), res.added.begin(), res.added.end());
    }
};

TEST(DpllPreprocessor, SubsumptionAndStrengthening) {
    // (a b) drops (a b c) and shortens (~a b c) to (b c), which then subsumes (b c d).
    Pre p(4);
    p.run({{P(0), P(1)}, {P(0), P(1), P(2)}, {N(0), P(1), P(2)}, {P(1), P(2), P(3)}}, {});
    EXPECT_EQ(sorted({{P(0), P(1)}, {P(1), P(2)}}), sorted(p.kept));
    EXPECT_EQ(2u, p.res.subsumed);
    EXPECT_EQ(1u, p.res.strengthened);
    EXPECT_TRUE(p.res.eliminated.empty());

    // A strengthening that empties a clause is a contradiction.
    Pre q(2);
    q.run({{P(0), P(1)}, {N(0)}, {N(1)}, {P(0)}}, {});
    EXPECT_TRUE(q.res.unsat);
}

TEST(DpllPreprocessor, BoundedElimination) {
    struct Case {
        const char* name;
        Cnf in;
        std::vector<int> eliminated;
        std::size_t clauses_after;
    };
    const std::vector<Case> cases = {
        {"pure, no resolvent", {{P(0), P(1)}, {P(0), N(2)}, {P(1), P(2), P(3)}}, {0}, 1},
        {"four resolvents for four clauses",
         {{P(0), P(1)}, {P(0), P(2)}, {N(0), P(3)}, {N(0), P(4)}},
         {0},
         4},
        {"tautologies do not count", {{P(0), P(1), P(2)}, {N(0), N(1), P(3)}}, {0}, 0},
        {"nine resolvents for six clauses",
         {{P(0), P(1)}, {P(0), P(2)}, {P(0), P(3)}, {N(0), P(4)}, {N(0), P(5)}, {N(0), P(6)}},
         {},
         6},
    };
    for (const Case& c : cases) {
        Pre p(8);
        p.run(c.in, {0});
        EXPECT_EQ(c.eliminated, p.res.eliminated) << c.name;
        EXPECT_EQ(c.clauses_after, p.kept.size()) << c.name;
        EXPECT_EQ(!c.eliminated.empty(), p.pre.is_eliminated(0)) << c.name;
    }
    // A frozen variable stays.
    Pre f(3);
    f.pre.set_frozen(0, true);
    f.run({{P(0), P(1)}, {N(0), P(2)}}, {0});
    EXPECT_TRUE(f.res.eliminated.empty());
}

// Every model of the simplified clauses extends to a model of the input.
TEST(DpllPreprocessor, ExtendedModelsSatisfyTheInput) {
    int eliminated = 0;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        const int nv = 8 + seed % 5;
        const Cnf in = random_ksat(nv, 2 + seed % 30, 2 + seed % 2, seed);
        Pre p(nv);
        std::vector<int> all;
        for (int v = 0; v < nv; ++v) all.push_back(v);
        p.run(in, all);
        ASSERT_EQ(brute_force(in, nv), !p.res.unsat && brute_force(p.kept, nv)) << seed;
        eliminated += p.res.eliminated.size();
        if (p.res.unsat) continue;
        // Each model of the remaining clauses, with eliminated variables left open.
        std::vector<bool> a(nv);
        for (std::uint32_t m = 0; m < (1u << nv); ++m) {
            for (int v = 0; v < nv; ++v) a[v] = (m >> v) & 1;
            if (!satisfied_by(p.kept, a)) continue;
            std::vector<lbool> model(nv);
            for (int v = 0; v < nv; ++v) {
                model[v] = p.pre.is_eliminated(v) ? l_Undef : lbool::from_bool(a[v]);
            }
            p.pre.extend_model(model);
            for (int v = 0; v < nv; ++v) a[v] = model[v] == l_True;
            ASSERT_TRUE(satisfied_by(in, a)) << seed << " model " << m;
        }
    }
    EXPECT_GT(eliminated, 200);
}

// Incremental use: clause batches, frames, assumptions and freezing, against brute force; every
// model must satisfy every open clause, eliminated variables included.
TEST(DpllPreprocessor, EngineAgreesWithBruteForce) {
    int eliminations_seen = 0, eliminations_in_frames = 0, answers[2] = {0, 0};
    for (int mode = 1; mode <= 2; ++mode) {
        for (std::uint32_t round = 0; round < 60; ++round) {
            std::mt19937 rng(round * 31 + mode);
            Configuration conf;
            conf.dpll.preprocessor.mode = mode;
            conf.dpll.preprocessor.clause_size_limit = round % 4 == 0 ? 0 : 20;
            DpllSolver s(&conf.dpll, nullptr);
            const int base = 12;
            new_vars(s, base);
            std::vector<Cnf> frames(1);
            frames[0] = random_ksat(base, 10 + rng() % 30, 2 + rng() % 2, rng());
            add_all(s, frames[0]);
            for (int step = 0; step < 12; ++step) {
                const unsigned op = rng() % 6;
                if (op == 0 && frames.size() < 3) {
                    s.push_backtrack_point();
                    frames.emplace_back();
                } else if (op == 1 && frames.size() > 1) {
                    s.pop_backtrack_point();
                    frames.pop_back();
                } else if (op == 2) {
                    s.set_frozen(rng() % base, true);
                } else {
                    Cnf more = random_ksat(base, 1 + rng() % 4, 2 + rng() % 2, rng());
                    add_all(s, more);
                    frames.back().insert(frames.back().end(), more.begin(), more.end());
                }
                Cnf all;
                for (const Cnf& f : frames) all.insert(all.end(), f.begin(), f.end());
                std::vector<Lit> assumps;
                if (rng() % 3 == 0) assumps.push_back(mk_lit(rng() % base, rng() & 1));
                const bool expect = brute_force(all, base, assumps);
                const bool got = s.solve(assumps);
                const std::string where = "mode " + std::to_string(mode) + " round " +
                                          std::to_string(round) + " step " + std::to_string(step);
                ASSERT_EQ(expect, got) << where;
                ++answers[got];
                for (int v = 0; v < base; ++v) {
                    eliminations_seen += s.is_eliminated(v);
                    eliminations_in_frames += frames.size() > 1 && s.is_eliminated(v);
                }
                if (!got) continue;
                std::vector<bool> a(base);
                for (int v = 0; v < base; ++v) {
                    const lbool x = s.get_model_value(v);
                    ASSERT_FALSE(x.is_undef()) << where << " var " << v;
                    a[v] = x == l_True;
                }
                ASSERT_TRUE(satisfied_by(all, a)) << where;
                for (Lit l : assumps) ASSERT_EQ(a[var(l)], !dpll::sign(l)) << where;
            }
        }
    }
    EXPECT_GT(eliminations_seen, 100);
    EXPECT_GT(eliminations_in_frames, 20);
    EXPECT_GT(answers[0], 50);
    EXPECT_GT(answers[1], 50);
}

// Clauses that bring an eliminated variable back, assumptions on one, a contradiction found
// with frames open.
TEST(DpllPreprocessor, EliminatedVariablesComeBack) {
    Configuration conf;
    conf.dpll.preprocessor.mode = 1;
    {
        // (~x a) (x b): x, a or b go; the clauses added later need all of them.
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 5);
        const int x = 0, a = 1, b = 2, d = 3, e = 4;
        add_all(s, {{N(x), P(a)}, {P(x), P(b)}});
        ASSERT_TRUE(s.solve());
        add_all(s, {{P(x), P(d)}, {P(x), N(d)}, {N(a), P(e)}, {N(a), N(e)}});
        EXPECT_FALSE(s.solve());
        (void)b;
    }
    {
        // An assumption on a variable an earlier check eliminated.
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 3);
        add_all(s, {{N(0), P(1)}, {P(0), P(2)}, {N(1), N(2)}});
        ASSERT_TRUE(s.solve());
        for (Lit l : {P(0), N(0), P(1), N(1), P(2), N(2)}) {
            const bool expect = brute_force({{N(0), P(1)}, {P(0), P(2)}, {N(1), N(2)}}, 3, {l});
            ASSERT_EQ(expect, s.solve(std::vector<Lit>{l})) << l;
            if (expect) {
                ASSERT_EQ(l_True, s.get_model_value(var(l)) ^ dpll::sign(l));
            }
        }
    }
    {
        // A contradiction among the outer clauses holds after the inner frame goes.
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 3);
        add_all(s, {{P(0), P(1)}, {P(0), N(1)}, {N(0), P(2)}, {N(0), N(2)}});
        s.push_backtrack_point();
        add_all(s, {{P(1), P(2)}});
        EXPECT_FALSE(s.solve());
        s.pop_backtrack_point();
        EXPECT_FALSE(s.solve());
    }
}

// A clause naming an eliminated variable gives it back; the next check eliminates it again
// when the count allows, unless re-elimination is off.
TEST(DpllPreprocessor, ReappearingVariableIsEliminatedAgain) {
    for (bool again : {true, false}) {
        Configuration conf;
        conf.dpll.preprocessor.mode = 1;
        conf.dpll.preprocessor.try_reelimination = again;
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 4);
        const int x = 0;
        const Cnf base = {{N(x), P(1)}, {P(x), P(2)}};
        add_all(s, base);
        s.set_frozen(1, true);
        s.set_frozen(2, true);
        s.set_frozen(3, true);
        ASSERT_TRUE(s.solve());
        ASSERT_TRUE(s.is_eliminated(x));
        add_all(s, {{P(x), P(3)}});
        EXPECT_FALSE(s.is_eliminated(x));
        ASSERT_TRUE(s.solve());
        EXPECT_EQ(again, s.is_eliminated(x));
        Cnf all = base;
        all.push_back({P(x), P(3)});
        std::vector<bool> a(4);
        for (int v = 0; v < 4; ++v) a[v] = s.get_model_value(v) == l_True;
        EXPECT_TRUE(satisfied_by(all, a));
    }
}

// Preprocessing with frames open: what derives from a guarded clause keeps the guard and leaves
// with its frame, and a contradiction that rests on a frame is forgotten with it.
TEST(DpllPreprocessor, FramesKeepTheirGuards) {
    Configuration conf;
    conf.dpll.preprocessor.mode = 1;
    {
        // x occurs in (x a) and, inside the frame, in (~x b): it goes, with (a b) guarded.
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 3);
        const int x = 0, a = 1, b = 2;
        add_all(s, {{P(x), P(a)}});
        s.push_backtrack_point();
        add_all(s, {{N(x), P(b)}});
        ASSERT_TRUE(s.solve());
        EXPECT_TRUE(s.is_eliminated(x));
        s.pop_backtrack_point();
        add_all(s, {{N(a)}});
        ASSERT_TRUE(s.solve());
        EXPECT_EQ(l_True, s.get_model_value(x));
        add_all(s, {{N(x)}});
        EXPECT_FALSE(s.solve());
    }
    {
        // (a) and (~a) inside the frame strengthen to the frame's own negation: unsatisfiable
        // at depth 1 only.
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 2);
        add_all(s, {{P(0), P(1)}});
        s.push_backtrack_point();
        add_all(s, {{P(0), P(1)}, {N(0), P(1)}, {P(0), N(1)}, {N(0), N(1)}});
        EXPECT_FALSE(s.solve());
        EXPECT_EQ(1, s.get_unsat_depth());
        s.pop_backtrack_point();
        EXPECT_TRUE(s.solve());
        EXPECT_TRUE(s.model_is_good(false));
    }
    {
        // Two frames: the inner one's clauses go, the outer one's contradiction stays.
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 4);
        s.push_backtrack_point();
        add_all(s, {{P(0), P(1)}, {P(0), N(1)}, {N(0), P(2)}, {N(0), N(2)}});
        s.push_backtrack_point();
        add_all(s, {{P(3), P(2)}, {N(3), P(1)}});
        EXPECT_FALSE(s.solve());
        s.pop_backtrack_point();
        EXPECT_FALSE(s.solve());
        s.pop_backtrack_point();
        EXPECT_TRUE(s.solve());
    }
}

// The engine's view of its clause blocks, for corrupting and inspecting them.
struct Probe : DpllSolver {
    using DpllSolver::DpllSolver;
    using DpllSolver::new_decision_level;
    using DpllSolver::unchecked_enqueue;
    using DpllSolver::watches;
    DpllPreprocessor& pre() { return *preprocessor; }
    // Takes c's entry out of the watch list of `lit`'s negation; returns it for `rewatch`.
    Watch unwatch(Lit lit, const Clause* c) {
        WatchList& ws = watches[neg(lit)];
        for (std::uint32_t i = 0; i < ws.size; ++i) {
            if (ws.data[i].clause() == c) {
                const Watch w = ws.data[i];
                ws.data[i] = ws.data[--ws.size];
                return w;
            }
        }
        ADD_FAILURE() << "not watched";
        return Watch{};
    }
    void rewatch(Lit lit, Watch w) { watches[neg(lit)].push_back(w); }
};

std::string text(const dpll::Clause& c) {
    std::ostringstream o;
    o << c;
    return o.str();
}

// Blocks carry state and label; the counts follow additions and removals; the diagnostic checks
// catch a lost watch and a clause left unpropagated.
TEST(DpllPreprocessor, ClauseStatesLabelsAndChecks) {
    Configuration conf;
    conf.dpll.preprocessor.mode = 1;
    Probe s(&conf.dpll, nullptr);
    Logger logger;
    std::ostringstream log;
    logger.set_stream(log);
    logger.enable_section("DPLL");
    s.set_logger(&logger, "DPLL", "");
    new_vars(s, 4);
    std::vector<Lit> outer = {P(0), P(1), P(2)};
    dpll::Clause* a = s.add_clause_inplace(outer, false, false);
    ASSERT_NE(nullptr, a);
    EXPECT_NE(std::string::npos, text(*a).find(" S:A L:-1 lrnt:0)"));
    EXPECT_EQ(1, s.pre().active_occurences(P(0)));

    const int p = s.push_backtrack_point();
    std::vector<Lit> inner = {N(0), P(3)};
    dpll::Clause* b = s.add_clause_inplace(inner, false, false);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(std::string::npos, text(*b).find(" S:A L:" + std::to_string(p) + " lrnt:0)"));
    EXPECT_EQ(p, b->label_var());
    // The signature leaves the label out.
    EXPECT_EQ((1u << 0) | (1u << 3), b->signature());
    EXPECT_EQ(2, s.pre().get_number_of_active_occurences(0));

    // A learnt block is never counted.
    std::vector<Lit> ll = {P(1), P(3)};
    dpll::Clause* learnt = dpll::Clause_new(true, 99, ll, true, false);
    s.pre().tell_clause(learnt);
    EXPECT_EQ(0, s.pre().active_occurences(P(3)) - 1);
    EXPECT_EQ(0u, learnt->pre_state());
    learnt->release();

    EXPECT_TRUE(s.pre().watches_correct());
    EXPECT_TRUE(s.pre().no_outstanding_units());
    EXPECT_EQ("", log.str());

    for (int pos = 0; pos < 2; ++pos) {
        const Lit w = (*a)[pos];
        const DpllSolver::Watch saved = s.unwatch(w, a);
        EXPECT_FALSE(s.pre().watches_correct());
        EXPECT_EQ(std::string(pos ? "B-Error: " : "A-Error: ") + text(*a) +
                      " watches are corrupt ..\n",
                  log.str());
        s.rewatch(w, saved);
        log.str("");
        EXPECT_TRUE(s.pre().watches_correct());
    }

    // Two literals of (0 1 2) false and the third open, without propagation.
    for (int v : {0, 1, 2}) ASSERT_TRUE(s.value(v).is_undef());
    s.new_decision_level();
    s.unchecked_enqueue(N(0), nullptr);
    s.unchecked_enqueue(N(1), nullptr);
    EXPECT_TRUE(s.pre().is_unit(*a));
    EXPECT_FALSE(s.pre().no_outstanding_units());
    EXPECT_EQ("A-Error: " + text(*a) + " is pending ..\n", log.str());

    // A pop retracts the frame's clause: dropped and no longer counted.
    b->retain();
    s.pop_backtrack_point();
    EXPECT_EQ(DpllPreprocessor::dropped, DpllPreprocessor::state_of(*b));
    EXPECT_EQ(0, s.pre().active_occurences(N(0)));
    EXPECT_EQ(1, s.pre().active_occurences(P(0)));
    b->release();
}

// A clause subsumed by an inner frame's clause is only set aside while that frame is open; the
// saved clauses of an eliminated variable wait inactive and come back with it.
TEST(DpllPreprocessor, SetAsideClausesComeBack) {
    Configuration conf;
    conf.dpll.preprocessor.mode = 1;
    {
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 3);
        for (int v = 0; v < 3; ++v) s.set_frozen(v, true);
        std::vector<Lit> d = {P(0), P(1), P(2)};
        dpll::Clause* outer = s.add_clause_inplace(d, false, false);
        outer->retain();
        s.push_backtrack_point();
        add_all(s, {{P(0), P(1)}});
        ASSERT_TRUE(s.solve());
        EXPECT_EQ(DpllPreprocessor::ignored, DpllPreprocessor::state_of(*outer));
        EXPECT_EQ(0, std::count(s.get_clauses().begin(), s.get_clauses().end(), outer));
        add_all(s, {{N(0)}, {N(1)}});
        EXPECT_FALSE(s.solve());
        s.pop_backtrack_point();
        EXPECT_EQ(DpllPreprocessor::active, DpllPreprocessor::state_of(*outer));
        EXPECT_EQ(1, std::count(s.get_clauses().begin(), s.get_clauses().end(), outer));
        add_all(s, {{N(0)}, {N(1)}});
        ASSERT_TRUE(s.solve());
        EXPECT_EQ(l_True, s.get_model_value(2));
        outer->release();
    }
    {
        // x occurs only in (x a) and (~x b): both wait in x's step.
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 3);
        s.set_frozen(1, true);
        s.set_frozen(2, true);
        std::vector<Lit> c1 = {P(0), P(1)}, c2 = {N(0), P(2)};
        dpll::Clause* a = s.add_clause_inplace(c1, false, false);
        dpll::Clause* b = s.add_clause_inplace(c2, false, false);
        a->retain();
        b->retain();
        ASSERT_TRUE(s.solve());
        ASSERT_TRUE(s.is_eliminated(0));
        EXPECT_NE(std::string::npos, text(*a).find(" S:N "));
        EXPECT_NE(std::string::npos, text(*b).find(" S:N "));
        add_all(s, {{P(0)}});
        EXPECT_FALSE(s.is_eliminated(0));
        EXPECT_EQ(DpllPreprocessor::active, DpllPreprocessor::state_of(*a));
        EXPECT_EQ(DpllPreprocessor::active, DpllPreprocessor::state_of(*b));
        add_all(s, {{N(2)}});
        EXPECT_FALSE(s.solve());
        a->release();
        b->release();
    }
}

// Undoing the eliminations of a conflict clause's variables: only those come back, and a
// restored clause false under the level-0 facts is reported.
TEST(DpllPreprocessor, RefineFormulaOnConflict) {
    Configuration conf;
    conf.dpll.preprocessor.mode = 1;
    for (bool contradict : {false, true}) {
        Probe s(&conf.dpll, nullptr);
        new_vars(s, 5);
        const int x = 0, y = 3, a = 1, b = 2, c = 4;
        s.set_frozen(a, true);
        s.set_frozen(b, true);
        s.set_frozen(c, true);
        add_all(s, {{P(x), P(a)}, {N(x), P(b)}, {P(y), P(c)}, {N(y), P(c), P(a)}});
        ASSERT_TRUE(s.solve());
        ASSERT_TRUE(s.is_eliminated(x));
        ASSERT_TRUE(s.is_eliminated(y));
        if (contradict) {
            // a and b false at level 0, not yet propagated: (x a) forces x, and (~x b) is false.
            ASSERT_EQ(0, s.decision_level());
            s.unchecked_enqueue(N(a), nullptr);
            s.unchecked_enqueue(N(b), nullptr);
        }
        std::vector<Lit> lits = {P(x), P(b)};
        dpll::Clause* confl = dpll::Clause_new(true, 0, lits, false, false);
        EXPECT_EQ(contradict, s.pre().refine_formula_on_conflict(confl));
        confl->release();
        EXPECT_FALSE(s.is_eliminated(x));
        EXPECT_TRUE(s.is_eliminated(y));
        EXPECT_EQ(contradict ? 0 : -1, s.get_unsat_depth());
        if (!contradict) {
            EXPECT_TRUE(s.pre().watches_correct());
            EXPECT_TRUE(s.pre().no_outstanding_units());
            add_all(s, {{N(a)}});
            ASSERT_TRUE(s.solve());
            EXPECT_EQ(l_True, s.get_model_value(x));
            EXPECT_EQ(l_True, s.get_model_value(b));
            add_all(s, {{N(b)}});
            EXPECT_FALSE(s.solve());
        }
    }
}

}  // namespace
}  // namespace tarn
