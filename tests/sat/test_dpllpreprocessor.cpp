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

// A clause naming an eliminated variable makes it reappear; the next check eliminates it again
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
        // It has only reappeared; the next check decides.
        EXPECT_TRUE(s.is_eliminated(x));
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
    using DpllSolver::propagate;
    // A learnt block, attached (the list adopts the reference).
    void attach(dpll::Clause* c) {
        attach_clause(*c);
        learnts.push_back(c);
    }
    int drop_learnts() {
        cancel_until(0);
        return remove_learnt_clauses();
    }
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
        // Assigned by its new unit clause: the next check gives it back; (x a) holds for good
        // at level 0 and is dropped, (~x b) is back.
        ASSERT_TRUE(s.solve());
        EXPECT_FALSE(s.is_eliminated(0));
        EXPECT_EQ(DpllPreprocessor::dropped, DpllPreprocessor::state_of(*a));
        EXPECT_EQ(DpllPreprocessor::active, DpllPreprocessor::state_of(*b));
        EXPECT_EQ(l_True, s.get_model_value(2));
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

// Re-elimination of a variable that reappears in clauses added between checks: it stays
// eliminated when the combined count over its saved and new clauses allows, and is given back
// when the count fails, when it is assigned, when re-elimination is off, or it is left alone
// when its new clause went with a popped frame. Every model satisfies all clauses.
TEST(DpllPreprocessor, ReappearingVariableReeliminatedOrGivenBack) {
    struct Case {
        const char* name;
        bool try_again;
        Cnf added;     // after the first check; x = 0
        bool framed;   // `added` goes inside a frame popped before the second check
        bool stays;    // x eliminated after the second check
        std::uint64_t calls, did_not, again, back;
    };
    const int x = 0;
    const std::vector<Case> cases = {
        {"one new clause", true, {{P(x), P(3)}}, false, true, 1, 0, 1, 0},
        {"off", false, {{P(x), P(3)}}, false, false, 1, 0, 0, 1},
        {"assigned", true, {{N(x)}}, false, false, 1, 0, 0, 1},
        {"count fails", true, {{P(x), P(3)}, {P(x), P(4)}, {N(x), P(3), P(4)}, {N(x), N(3)}},
         false, false, 1, 0, 0, 1},
        {"popped", true, {{P(x), P(3)}}, true, true, 0, 1, 0, 0},
    };
    for (const Case& k : cases) {
        Configuration conf;
        conf.dpll.preprocessor.mode = 1;
        conf.dpll.preprocessor.try_reelimination = k.try_again;
        Probe s(&conf.dpll, nullptr);
        Logger logger;
        std::ostringstream log;
        logger.set_stream(log);
        logger.enable_section("DPLL");
        logger.verbosity = 2;
        s.set_logger(&logger, "DPLL", "");
        new_vars(s, 5);
        const Cnf base = {{N(x), P(1)}, {P(x), P(2)}};
        add_all(s, base);
        for (int v = 1; v < 5; ++v) s.set_frozen(v, true);
        ASSERT_TRUE(s.solve()) << k.name;
        ASSERT_TRUE(s.is_eliminated(x)) << k.name;
        if (k.framed) s.push_backtrack_point();
        add_all(s, k.added);
        // Between checks the variable has only reappeared.
        EXPECT_TRUE(s.is_eliminated(x)) << k.name;
        if (k.framed) s.pop_backtrack_point();
        log.str("");
        Cnf all = base;
        if (!k.framed) all.insert(all.end(), k.added.begin(), k.added.end());
        ASSERT_EQ(brute_force(all, 5), s.solve()) << k.name;
        EXPECT_EQ(k.stays, s.is_eliminated(x)) << k.name;
        const auto& st = s.pre().reelimination_stats();
        EXPECT_EQ(k.calls, st.calls) << k.name;
        EXPECT_EQ(k.did_not, st.did_not_reappear) << k.name;
        EXPECT_EQ(k.again, st.reeliminated) << k.name;
        EXPECT_EQ(k.back, st.not_reeliminated) << k.name;
        const std::string text = log.str();
        EXPECT_NE(std::string::npos, text.find("starting an elimination at step 0\n")) << k.name;
        EXPECT_NE(std::string::npos,
                  text.find("reeliminated: " + std::to_string(k.again) + "\n"))
            << k.name;
        EXPECT_NE(std::string::npos, text.find("UNSAT: 0\n")) << k.name;
        EXPECT_TRUE(model_satisfies(s, all)) << k.name;
        if (k.stays) {
            EXPECT_TRUE(s.pre().saved_clause_satisfied(x)) << k.name;
            EXPECT_TRUE(s.pre().resolvants_satisfied(x)) << k.name;
        }
        EXPECT_TRUE(s.pre().watches_correct()) << k.name;
    }
}

// Re-elimination in chains: x and then y eliminated, x's saved clauses naming y; clauses over
// both come and go across frames; answers and models agree with brute force.
TEST(DpllPreprocessor, ReeliminationAgreesWithBruteForce) {
    int reeliminated = 0;
    for (std::uint32_t round = 0; round < 150; ++round) {
        std::mt19937 rng(round * 7 + 3);
        Configuration conf;
        conf.dpll.preprocessor.mode = 1 + round % 2;
        conf.dpll.preprocessor.elimination_grow_limit = round % 3;
        Probe s(&conf.dpll, nullptr);
        const int n = 10;
        new_vars(s, n);
        std::vector<Cnf> frames(1);
        frames[0] = random_ksat(n, 8 + rng() % 12, 2 + rng() % 2, rng());
        add_all(s, frames[0]);
        for (int step = 0; step < 10; ++step) {
            const unsigned op = rng() % 5;
            if (op == 0 && frames.size() < 3) {
                s.push_backtrack_point();
                frames.emplace_back();
            } else if (op == 1 && frames.size() > 1) {
                s.pop_backtrack_point();
                frames.pop_back();
            } else {
                // Clauses over eliminated variables when there are some.
                std::vector<int> gone;
                for (int v = 0; v < n; ++v) {
                    if (s.is_eliminated(v)) gone.push_back(v);
                }
                Cnf more;
                for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) {
                    std::vector<Lit> c;
                    if (!gone.empty()) c.push_back(mk_lit(gone[rng() % gone.size()], rng() & 1));
                    while (c.size() < 2 + rng() % 2) {
                        const Lit l = mk_lit(rng() % n, rng() & 1);
                        if (std::find_if(c.begin(), c.end(), [l](Lit q) {
                                return var(q) == var(l);
                            }) == c.end()) {
                            c.push_back(l);
                        }
                    }
                    more.push_back(c);
                }
                add_all(s, more);
                frames.back().insert(frames.back().end(), more.begin(), more.end());
            }
            Cnf all;
            for (const Cnf& f : frames) all.insert(all.end(), f.begin(), f.end());
            const std::string where = "round " + std::to_string(round) + " step " +
                                      std::to_string(step);
            const bool expect = brute_force(all, n);
            ASSERT_EQ(expect, s.solve()) << where;
            reeliminated += static_cast<int>(s.pre().reelimination_stats().reeliminated);
            if (expect) {
                ASSERT_TRUE(model_satisfies(s, all)) << where;
                for (int v = 0; v < n; ++v) {
                    ASSERT_TRUE(s.pre().saved_clause_satisfied(v)) << where;
                    ASSERT_TRUE(s.pre().resolvants_satisfied(v)) << where;
                }
            }
        }
    }
    EXPECT_GT(reeliminated, 20);
}

// A variable is refused at once when both its literals occur in more than 20 clauses, however
// few resolvents it would make (here every resolvent is a tautology).
TEST(DpllPreprocessor, RefusalBoundOnOccurrences) {
    for (int pos : {20, 21}) {
        Configuration conf;
        conf.dpll.preprocessor.mode = 1;
        DpllSolver s(&conf.dpll, nullptr);
        const int x = 0, b = 1, n = 2 + 2 * 21;
        new_vars(s, n);
        for (int v = 1; v < n; ++v) s.set_frozen(v, true);
        Cnf cnf;
        for (int i = 0; i < pos; ++i) cnf.push_back({P(x), P(b), P(2 + i)});
        for (int i = 0; i < 21; ++i) cnf.push_back({N(x), N(b), P(2 + 21 + i)});
        add_all(s, cnf);
        ASSERT_TRUE(s.solve());
        EXPECT_EQ(pos == 20, s.is_eliminated(x)) << pos;
        EXPECT_TRUE(model_satisfies(s, cnf)) << pos;
    }
}

// After an elimination the learnt clauses naming an eliminated variable and those satisfied at
// level 0 go; short learnt clauses (block distance 1 or 2) and unsatisfied ones stay.
TEST(DpllPreprocessor, CleaningKeepsShortLearntClauses) {
    Configuration conf;
    conf.dpll.preprocessor.mode = 1;
    Probe s(&conf.dpll, nullptr);
    Logger logger;
    std::ostringstream log;
    logger.set_stream(log);
    logger.enable_section("DPLL");
    logger.verbosity = 4;
    s.set_logger(&logger, "DPLL", "");
    const int x = 0;
    new_vars(s, 8);
    for (int v = 1; v < 8; ++v) s.set_frozen(v, true);
    add_all(s, {{N(x), P(1)}, {P(x), P(2)}, {P(7)}});
    ASSERT_TRUE(s.solve());
    ASSERT_TRUE(s.is_eliminated(x));
    s.cancel_until(0);
    struct Learnt {
        std::vector<Lit> lits;
        unsigned lbd;
        bool stays;
    };
    const std::vector<Learnt> table = {
        {{P(3), P(4)}, 2, true},          // short
        {{P(3), P(4), P(5)}, 6, true},    // nothing to drop it for
        {{P(3), P(7)}, 6, false},         // true at level 0
        {{P(3), P(7)}, 1, true},          // true at level 0 but short
        {{N(x), P(5)}, 2, false},         // names an eliminated variable
        {{P(x), P(4), P(6)}, 5, false},   // likewise
    };
    std::vector<dpll::Clause*> blocks;
    for (const Learnt& l : table) {
        dpll::Clause* c = dpll::Clause_new(true, 1000 + blocks.size(), l.lits, true, false);
        c->set_lbd(l.lbd);
        s.attach(c);
        c->retain();
        blocks.push_back(c);
    }
    log.str("");
    EXPECT_EQ(3, s.pre().clean_learnt_clauses());
    EXPECT_EQ("We could remove 3 learnt clauses that now have become obsolete ..\n", log.str());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& ls = s.get_learnts();
        EXPECT_EQ(table[i].stays ? 1 : 0, std::count(ls.begin(), ls.end(), blocks[i])) << i;
        blocks[i]->release();
    }
    EXPECT_TRUE(s.pre().watches_correct());
}

// A problem clause satisfied at a point's level is set aside in that level's list: ignored
// (detached) in general, locked (still watched) when it is the reason of an assignment; both
// come back active when the level is popped, and the clauses of the popped point go.
TEST(DpllPreprocessor, ClausesSatisfiedUnderAPointAreSetAside) {
    Configuration conf;
    conf.dpll.preprocessor.mode = 1;
    Probe s(&conf.dpll, nullptr);
    const int e = 0, a = 1, b = 2, c = 3, d = 4;
    new_vars(s, 5);
    for (int v = 0; v < 5; ++v) s.set_frozen(v, true);
    std::vector<Lit> c1 = {P(a), P(b), P(c)}, c2 = {N(e), P(a)}, c3 = {N(a), P(d)};
    dpll::Clause* wide = s.add_clause_inplace(c1, false, false);
    dpll::Clause* imp = s.add_clause_inplace(c2, false, false);
    dpll::Clause* imp2 = s.add_clause_inplace(c3, false, false);
    for (dpll::Clause* k : {wide, imp, imp2}) k->retain();
    s.push_backtrack_point();
    std::vector<Lit> unit = {P(e)};
    dpll::Clause* inner = s.add_clause_inplace(unit, false, false);
    inner->retain();
    ASSERT_TRUE(s.solve());
    // e, a and d hold at level 1: the outer clauses hold from there on.
    EXPECT_EQ(DpllPreprocessor::ignored, DpllPreprocessor::state_of(*wide));
    EXPECT_EQ(DpllPreprocessor::locked, DpllPreprocessor::state_of(*imp));
    EXPECT_EQ(DpllPreprocessor::locked, DpllPreprocessor::state_of(*imp2));
    // The point's own clause is the reason of e, at the point's own level: locked too.
    EXPECT_EQ(DpllPreprocessor::locked, DpllPreprocessor::state_of(*inner));
    const auto& cl = s.get_clauses();
    for (dpll::Clause* k : {wide, imp, imp2, inner}) EXPECT_EQ(0, std::count(cl.begin(), cl.end(), k));
    ASSERT_EQ(4u, s.pre().level_list(1).size());
    EXPECT_EQ(0, s.pre().active_occurences(P(a)));
    EXPECT_TRUE(s.pre().no_outstanding_units());
    // Again under the point: the set-aside clauses still hold and stay aside.
    add_all(s, {{N(b)}});
    ASSERT_TRUE(s.solve());
    EXPECT_EQ(l_True, s.get_model_value(a));
    EXPECT_EQ(DpllPreprocessor::ignored, DpllPreprocessor::state_of(*wide));

    s.pop_backtrack_point();
    EXPECT_EQ(DpllPreprocessor::dropped, DpllPreprocessor::state_of(*inner));
    for (dpll::Clause* k : {wide, imp, imp2}) {
        EXPECT_EQ(DpllPreprocessor::active, DpllPreprocessor::state_of(*k));
        EXPECT_EQ(1, std::count(cl.begin(), cl.end(), k));
    }
    EXPECT_TRUE(s.pre().watches_correct());
    EXPECT_EQ(2, s.pre().active_occurences(P(a)));
    // The clauses are back in force: ~b and ~c force a, and ~d forbids it.
    add_all(s, {{N(b)}, {N(c)}, {N(d)}});
    EXPECT_FALSE(s.solve());
    for (dpll::Clause* k : {wide, imp, imp2, inner}) k->release();
}

// Clauses put back while above level 0 that wait to propagate: a unit of level 0 is enqueued
// there, one whose other literals went false above level 0 propagates again once the levels
// are rebuilt, and one false at level 0 is a contradiction.
TEST(DpllPreprocessor, PendingClausesPropagateFromLevelZero) {
    for (bool contradict : {false, true}) {
        Configuration conf;
        conf.dpll.preprocessor.mode = 1;
        Probe s(&conf.dpll, nullptr);
        const int x = 0, y = 1, z = 2, w = 3, u = 4;
        new_vars(s, 5);
        s.unchecked_enqueue(N(x), nullptr);
        if (contradict) s.unchecked_enqueue(N(z), nullptr);
        s.new_decision_level();
        s.unchecked_enqueue(N(y), nullptr);
        std::vector<Lit> l1 = {P(x), P(z)}, l2 = {P(y), P(w)}, l3 = {P(u), P(w)};
        dpll::Clause* unit0 = dpll::Clause_new(true, 900, l1, false, false);
        dpll::Clause* shortened = dpll::Clause_new(true, 901, l2, false, false);
        dpll::Clause* open = dpll::Clause_new(true, 902, l3, false, false);
        for (dpll::Clause* k : {unit0, shortened, open}) {
            k->set_pre_state(DpllPreprocessor::ignored);
            s.pre().add_clause_to_problem(k);
            EXPECT_EQ(DpllPreprocessor::active, DpllPreprocessor::state_of(*k));
        }
        EXPECT_TRUE(s.pre().is_pending(*unit0));
        EXPECT_TRUE(s.pre().is_pending(*shortened));
        EXPECT_FALSE(s.pre().is_pending(*open));
        // Open literals first: z before x, w before y.
        EXPECT_EQ(P(z), (*unit0)[0]);
        EXPECT_EQ(P(w), (*shortened)[0]);
        EXPECT_EQ(!contradict, s.pre().add_pending_shortend_clauses());
        EXPECT_EQ(0, s.decision_level());
        if (contradict) {
            EXPECT_EQ(0, s.get_unsat_depth());
            continue;
        }
        EXPECT_EQ(l_True, s.value(z));
        EXPECT_TRUE(s.value(w).is_undef());
        EXPECT_TRUE(s.pre().watches_correct());
        // y false again makes the shortened clause propagate w.
        s.new_decision_level();
        s.unchecked_enqueue(N(y), nullptr);
        EXPECT_EQ(nullptr, s.propagate());
        EXPECT_EQ(l_True, s.value(w));
    }
}

// A clause set aside because a fact of a point's level satisfied it comes back when that fact
// is no longer derived (here the learnt clause behind it is gone): the next visit of the root
// level checks it, and the model satisfies it again.
TEST(DpllPreprocessor, SetAsideClauseComesBackWhenItsFactGoes) {
    Configuration conf;
    conf.dpll.preprocessor.mode = 1;
    Probe s(&conf.dpll, nullptr);
    const int a = 0, b = 1, c = 2, z = 3;
    new_vars(s, 4);
    for (int v = 0; v < 4; ++v) s.set_frozen(v, true);
    std::vector<Lit> c1 = {P(a), P(b), P(c)};
    dpll::Clause* wide = s.add_clause_inplace(c1, false, false);
    wide->retain();
    add_all(s, {{N(z)}});
    const int p = s.push_backtrack_point();
    std::vector<Lit> ll = {N(p), P(a), P(z)};
    dpll::Clause* learnt = dpll::Clause_new(true, 777, ll, true, false);
    learnt->set_lbd(3);
    s.cancel_until(0);
    s.attach(learnt);
    ASSERT_TRUE(s.solve());
    ASSERT_EQ(DpllPreprocessor::ignored, DpllPreprocessor::state_of(*wide));
    EXPECT_EQ(1, s.drop_learnts());
    add_all(s, {{N(a)}});
    ASSERT_TRUE(s.solve());
    EXPECT_EQ(DpllPreprocessor::active, DpllPreprocessor::state_of(*wide));
    EXPECT_TRUE(model_satisfies(s, {c1, {N(a)}}));
    EXPECT_TRUE(s.pre().watches_correct());
    wide->release();
}

}  // namespace
}  // namespace tarn
