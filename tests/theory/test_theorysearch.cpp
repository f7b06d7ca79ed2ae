// Boolean formulas over theory atoms through the CNF conversion into the SAT engine, decided
// with test theories plugged into the theory manager, incrementally, against brute force.
#include <algorithm>
#include <random>

#include "cnffront.h"
#include "managerfixture.h"
#include "preprocessing/randomformulas.h"
#include "terms/termprint.h"
#include "util/hashmap.h"

namespace tarn {
namespace {

// A theory over the atoms it takes that refutes some sets of literals being true together.
// It reports violated sets as conflicts, or (for the sets marked so) hands their negation
// out as a lemma at the complete check; it implies the negation of the last open literal of
// a set whose other literals hold, explaining lazily every other time.
class ForbidTheory : public TheorySolver {
  public:
    struct Set {
        std::vector<TheoryLit> lits;
        bool as_lemma = false;
        bool lemma_out = false;
    };

    ForbidTheory(TermManager* m, const char* name, std::vector<Term_ const*> atoms)
        : TheorySolver(m), name(name), atoms(std::move(atoms)) {}

    const char* name;
    std::vector<Term_ const*> atoms;
    std::vector<Set> sets;
    int lemmas_given = 0, implications = 0, declined = 0;

    const char* get_name() const override { return name; }
    std::uint16_t tell_atom(Term_ const* a) override {
        const bool mine = std::find(atoms.begin(), atoms.end(), a) != atoms.end();
        return tell_answer(mine, mine);
    }
    void retract_atom(Term_ const*) override {}
    // Shares no terms with other theories.
    bool is_alien(Term_ const*) override { return true; }
    void build_abstract_model() override {}
    void new_decision_level() override { lim.push_back(trail.size()); }
    void cancel_until(int level) override {
        if (lim.size() > static_cast<std::size_t>(level)) {
            trail.resize(lim[level]);
            lim.resize(level);
        }
        queue.clear();
    }
    bool assume(TheoryLit l) override {
        trail.push_back(l);
        return !find_conflict(true);
    }
    bool check(bool approx) override {
        if (find_conflict(approx)) return false;
        queue_implications();
        return true;
    }
    void get_conflict(std::vector<TheoryLit>& out) override { out = conflict; }
    TheoryLit get_next_implied() override {
        if (queue.empty()) return tlit_Undef;
        const TheoryLit l = queue.back();
        queue.pop_back();
        ++implications;
        return l;
    }
    bool get_explanation(TheoryLit l, bool required, std::vector<TheoryLit>& out) override {
        if (!required && (++explain_calls & 1)) {
            ++declined;
            return false;
        }
        out = reasons[l];
        return true;
    }
    bool has_lemmas() override { return !pending_lemmas.empty(); }
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override {
        const std::size_t k = pending_lemmas.back();
        pending_lemmas.pop_back();
        for (TheoryLit l : sets[k].lits) out.push_back(~l);
        ++lemmas_given;
        LemmaInfo info;
        info.data = &sets[k];
        info.flags = k % 2 ? LEMMA_PROBLEM : 0;
        return info;
    }
    void retract_lemma(void* data) override { static_cast<Set*>(data)->lemma_out = false; }

  private:
    int value(TheoryLit l) const {
        for (TheoryLit t : trail) {
            if (t.atom() == l.atom()) return t == l ? 1 : 0;
        }
        return 2;
    }
    bool find_conflict(bool approx) {
        for (std::size_t k = 0; k < sets.size(); ++k) {
            Set& s = sets[k];
            bool all = true;
            for (TheoryLit l : s.lits) all = all && value(l) == 1;
            if (!all) continue;
            if (!s.as_lemma) {
                conflict = s.lits;
                return true;
            }
            if (!approx && !s.lemma_out) {
                s.lemma_out = true;
                pending_lemmas.push_back(k);
            }
        }
        return false;
    }
    void queue_implications() {
        for (const Set& s : sets) {
            if (s.as_lemma) continue;
            TheoryLit open = tlit_Undef;
            bool implies = true;
            for (TheoryLit l : s.lits) {
                const int v = value(l);
                if (v == 0 || (v == 2 && open != tlit_Undef)) implies = false;
                if (v == 2) open = l;
            }
            if (!implies || open == tlit_Undef) continue;
            std::vector<TheoryLit>& why = reasons[~open];
            why.clear();
            for (TheoryLit l : s.lits) {
                if (l != open) why.push_back(l);
            }
            queue.push_back(~open);
        }
    }

    std::vector<TheoryLit> trail;
    std::vector<std::size_t> lim;
    std::vector<TheoryLit> conflict;
    std::vector<TheoryLit> queue;
    std::vector<std::size_t> pending_lemmas;
    hsh::HashMap<TheoryLit, std::vector<TheoryLit>> reasons;
    unsigned explain_calls = 0;
};

struct Search : ManagerFixture, CnfFront {
    std::vector<Term_ const*> atoms;  // two propositions, then six theory atoms
    ForbidTheory* low = nullptr;
    ForbidTheory* high = nullptr;

    void build_all() {
        build();
        attach(&tm, engine.get(), mgr.get());
        atoms = {tm.make_constant(tm.make_symbol("p", tm.get_bool_type())),
                 tm.make_constant(tm.make_symbol("q", tm.get_bool_type()))};
        for (int i = 0; i < 6; ++i) atoms.push_back(atom(i));
        low = new ForbidTheory(&tm, "euf", {atoms.begin() + 2, atoms.begin() + 6});
        high = new ForbidTheory(&tm, "la", {atoms.begin() + 4, atoms.end()});
        mgr->install_tsolver(TheoryManager::EUF, low);
        mgr->install_tsolver(TheoryManager::LA, high);
    }
};

// Whether no forbidden set over the told atoms (those with a bit in `told`) is true. A theory
// only ever judges the atoms it was told.
bool allowed(const std::vector<Term_ const*>& atoms, const ForbidTheory& t, unsigned asg,
             unsigned told) {
    for (const auto& s : t.sets) {
        bool all = true;
        for (TheoryLit l : s.lits) {
            const std::size_t i = std::find(atoms.begin(), atoms.end(), l.atom()) - atoms.begin();
            all = all && (told >> i & 1) && (asg >> i & 1) != l.negated();
        }
        if (all) return false;
    }
    return true;
}

TEST_F(Search, ForbiddenSetsDecideSmallProblems) {
    cfg.theory.bv.enabled = false;
    cfg.theory.fp.enabled = false;
    build_all();
    // t0..t3 are atoms[2..5]. EUF's stand-in makes t1 imply t2, LA's makes t2 exclude t3.
    low->sets.push_back({{TheoryLit(atoms[3], false), TheoryLit(atoms[4], true)}});
    high->sets.push_back({{TheoryLit(atoms[4], false), TheoryLit(atoms[5], false)}});
    assert_formula(tm.make_or(atoms[2], atoms[3]));
    assert_formula(tm.make_or(atoms[0], atoms[4]));
    EXPECT_TRUE(engine->solve());
    push();
    assert_formula(tm.make_and(tm.make_not(atoms[2]), atoms[5]));
    EXPECT_FALSE(engine->solve());
    pop();
    EXPECT_TRUE(engine->solve());
    const auto stats = mgr->get_stats();
    // The manager's, two stand-ins', the array solver's and the non-linear solver's.
    ASSERT_EQ(5u, stats.size());
    EXPECT_NE("0", stats[1].second[0].second);  // EUF's stand-in was called
}

TEST_F(Search, RandomFormulasAgainstBruteForce) {
    int unsat = 0, sat = 0, lemmas = 0, implications = 0, declined = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        build_all();
        auto lit = [&](ForbidTheory* t) {
            const Term_* a = t->atoms[rng() % t->atoms.size()];
            return TheoryLit(a, rng() & 1);
        };
        for (ForbidTheory* t : {low, high}) {
            for (int k = 0; k < 3; ++k) {
                ForbidTheory::Set s;
                for (int n = 1 + rng() % 3; n > 0; --n) {
                    const TheoryLit l = lit(t);
                    bool clash = false;
                    for (TheoryLit m : s.lits) clash = clash || m.atom() == l.atom();
                    if (!clash) s.lits.push_back(l);
                }
                s.as_lemma = rng() % 3 == 0;
                t->sets.push_back(s);
            }
        }
        RandomFormulas gen(tm, atoms, seed * 7919);
        std::vector<std::vector<Term_ const*>> frames(1);
        for (int step = 0; step < 10; ++step) {
            const unsigned op = rng() % 5;
            if (op == 0 && frames.size() < 4) {
                push();
                frames.emplace_back();
            } else if (op == 1 && frames.size() > 1) {
                pop();
                frames.pop_back();
            } else {
                Term_ const* f = gen.make(3);
                assert_formula(f);
                frames.back().push_back(f);
            }
            unsigned told = 0;
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                if (engine->proxy_for_term(atoms[i]) >= 0) told |= 1u << i;
            }
            bool expected = false;
            for (unsigned asg = 0; asg < 256 && !expected; ++asg) {
                bool ok = allowed(atoms, *low, asg, told) && allowed(atoms, *high, asg, told);
                for (const auto& fr : frames) {
                    for (Term_ const* f : fr) ok = ok && gen.eval(f, asg);
                }
                expected = ok;
            }
            const bool got = engine->solve();
            ASSERT_EQ(expected, got) << "seed " << seed << " step " << step;
            (got ? sat : unsat)++;
            if (!got) continue;
            // The model satisfies the formulas and every theory.
            unsigned asg = 0;
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                const int v = engine->proxy_for_term(atoms[i]);
                if (v >= 0 && engine->get_model_value(v) == l_True) asg |= 1u << i;
            }
            EXPECT_TRUE(allowed(atoms, *low, asg, told) && allowed(atoms, *high, asg, told))
                << seed;
            for (const auto& fr : frames) {
                for (Term_ const* f : fr) EXPECT_TRUE(gen.eval(f, asg)) << seed;
            }
        }
        for (ForbidTheory* t : {low, high}) {
            lemmas += t->lemmas_given;
            implications += t->implications;
            declined += t->declined;
        }
    }
    // Both answers occur, and the theories' conflicts, implications and lemmas were used.
    EXPECT_GT(sat, 50);
    EXPECT_GT(unsat, 50);
    EXPECT_GT(lemmas, 0);
    EXPECT_GT(implications, 0);
    EXPECT_GT(declined, 0);
}

TEST_F(Search, PureLiteralFilterDependsOnLevel) {
    cfg.theory.pure_literal_filtering = true;
    build_all();
    mgr->set_logger(&logger);
    ScriptedSolver* spy = new ScriptedSolver(&tm, "bv");
    mgr->install_tsolver(TheoryManager::BV, spy);
    // t0 and t1 only occur positively: branching on one negatively (the default first
    // value) is filtered; at the root a negative value reaches the theories.
    assert_formula(tm.make_or(atoms[2], atoms[3]));
    EXPECT_TRUE(engine->solve());
    const TheoryLit neg0(atoms[2], true), neg1(atoms[3], true);
    for (TheoryLit l : spy->assumed) EXPECT_FALSE(l == neg0 || l == neg1);
    std::ostringstream expected0, expected1;
    expected0 << "TMANAGER - filtering out " << outtlit(&tm, neg0) << "\n";
    expected1 << "TMANAGER - filtering out " << outtlit(&tm, neg1) << "\n";
    const std::string text = log_text.str();
    EXPECT_EQ(text.find("filtering out"), text.rfind("filtering out")) << text;
    EXPECT_TRUE(text.find(expected0.str()) != std::string::npos ||
                text.find(expected1.str()) != std::string::npos)
        << text;

    std::vector<dpll::Lit> unit{dpll::mk_lit(engine->proxy_for_term(atoms[2]), true)};
    engine->add_clause_inplace(unit, false, true);
    EXPECT_TRUE(engine->solve());
    EXPECT_NE(std::count(spy->assumed.begin(), spy->assumed.end(), neg0), 0);
}

// With ghost filtering, a literal implied through a learnt clause whose every clause was
// already satisfied earlier does not reach the theories.
TEST_F(Search, GhostLiteralsAreFilteredOut) {
    // Implies `then` once `when` is assumed, explaining it by `when`.
    struct Implier : ScriptedSolver {
        Implier(TermManager* m, TheoryLit when, TheoryLit then)
            : ScriptedSolver(m, "la"), when(when), then(then) {
            explanations = {{then, {when}}};
        }
        bool assume(TheoryLit l) override {
            if (l == when) implied.push_back(then);
            return ScriptedSolver::assume(l);
        }
        TheoryLit when, then;
    };
    for (bool ghosts : {false, true}) {
        cfg.dpll.ghost_filtering = ghosts;
        build();
        auto* la = new Implier(&tm, tl(0), tl(1));
        mgr->install_tsolver(TheoryManager::LA, la);
        const int q = var(tm.make_constant(tm.make_symbol("q", tm.get_bool_type())));
        const int a = var(atom(0)), b = var(atom(1));
        // (q or b) is satisfied by q before b is implied.
        std::vector<dpll::Lit> clause{dpll::mk_lit(q), dpll::mk_lit(b)};
        engine->add_clause_inplace(clause, false, true);
        EXPECT_TRUE(engine->solve({dpll::mk_lit(q), dpll::mk_lit(a)}));
        EXPECT_EQ(l_True, engine->get_model_value(b));
        EXPECT_EQ(!ghosts, std::count(la->assumed.begin(), la->assumed.end(), tl(1)) == 1)
            << ghosts;
        EXPECT_EQ(1, std::count(la->assumed.begin(), la->assumed.end(), tl(0)));
    }
}

}  // namespace
}  // namespace tarn
