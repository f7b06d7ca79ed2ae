// Stress: random frames, frame variables, a theory with implications, conflicts,
// lemmas and clauses added mid-search, assumptions and budgets, under many settings, against
// brute force; larger instances through restarts and reductions against a fresh engine; all-SAT
// under a theory and frames against brute-force projections. STRESS_ROUNDS, STRESS_FIRST and
// STRESS_SETTING (one setting by name) run other rounds by hand.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "sat/allsathook.h"
#include "sat/dpllproof.h"
#include "satfixture.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;
using dpll::sign;
using dpll::var;

struct Constraint {
    Lit a, b;  // the clause (a b) holds in the theory
};

// A theory made of two-literal clauses. The engine tells it literals through do_assume; a
// constraint with one false literal implies the other, and one with both false is a conflict.
// Breaches of the engine's side are counted in `violations` and asserted after the solve. It draws
// from the generator of the test, so one more or one fewer draw here changes everything that
// follows in the round.
class StressTheory : public dpll::TheoryManagerInterface {
  public:
    // All three are kept as references. The test goes on resizing `is_atom` after this call and
    // the theory sees the change; the vector has to outlive this object.
    StressTheory(DpllSolver& s, std::mt19937& rng, const std::vector<bool>& is_atom)
        : s(s), rng(rng), is_atom(is_atom) {}

    // The test appends between solves, and pop_backtrack_point removes those over withdrawn
    // variables.
    std::vector<Constraint> cons;
    // Counts told or conflict literals that are not true in the engine, explanations requested for
    // literals never implied here, and reasons that no longer hold.
    int violations = 0;
    bool add_clauses_midsearch = false;

    AtomKind atom_kind(int v) const override {
        // The size is tested first because the engine may know a variable before the test has
        // grown the vector, for instance a point that has just been pushed.
        return v < static_cast<int>(is_atom.size()) && is_atom[v] ? AtomKind::Theory
                                                                  : AtomKind::Outside;
    }
    void tell_atom(const Term_*, int) override {}
    void retract_atom(const Term_*, int) override {}
    void new_decision_level() override {}
    void cancel_until(int level) override {
        // Keeps the literals assigned at `level` or below, in the order they were told. The
        // conflict is dropped with them, since its literals may no longer hold; find_conflict
        // finds it again if they do.
        std::size_t j = 0;
        for (const auto& a : assumed) {
            if (a.second <= level) assumed[j++] = a;
        }
        assumed.resize(j);
        in_conflict = false;
    }
    void do_assume(Lit lit, bool) override {
        if (s.value_lit(lit) != l_True) ++violations;
        // The level comes from the assignment of the literal, not from the current decision level.
        // A literal told late is thus kept for as long as the engine itself keeps it.
        assumed.emplace_back(lit, s.get_level(var(lit)));
        find_conflict();
    }
    // A constraint added between solves can be violated by literals told before it.
    void find_conflict() {
        for (const auto& c : cons) {
            // The first violated constraint stays the conflict until the next backtrack. The
            // conflict is given as the literals that are true: for (a b) these are ~a and ~b.
            if (!in_conflict && holds(neg(c.a)) && holds(neg(c.b))) {
                in_conflict = true;
                conflict_lits = {neg(c.a), neg(c.b)};
            }
        }
    }
    bool check() {
        find_conflict();
        if (in_conflict) return false;
        // Lemmas and added clauses are copies of constraints that already hold in the theory, so
        // they may steer the search but cannot change the answer brute force expects.
        if (!cons.empty() && rng() % 4 == 0) {
            const Constraint& c = cons[rng() % cons.size()];
            lemmas.push_back({c.a, c.b});
        }
        if (add_clauses_midsearch && !cons.empty() && rng() % 8 == 0) {
            const Constraint& c = cons[rng() % cons.size()];
            std::vector<Lit> cl = {c.a, c.b};
            // Adds to the engine from inside its own callback, so the clause can arrive when both
            // of its literals are already false or one is forced.
            s.add_clause_inplace(cl, true, rng() & 1);
        }
        return true;
    }
    bool check_approx() override { return check(); }
    bool check_complete() override { return check(); }
    bool conflict() override { return in_conflict; }
    void get_conflict(std::vector<Lit>& out) override {
        out = conflict_lits;
        // Checked when the engine collects the conflict, which is later than its detection: the
        // literals must still be true by then.
        for (Lit l : out) {
            if (s.value_lit(l) != l_True) ++violations;
        }
    }
    Lit get_next_implied() override {
        for (const auto& c : cons) {
            // Tries both directions of the clause. For (p ~q) with ~p told, x is p and y is ~q, so
            // ~q is returned with ~p stored as its reason. Only an unassigned y is offered: a true
            // one adds nothing, and a false one is left to find_conflict.
            for (int k = 0; k < 2; ++k) {
                const Lit x = k ? c.a : c.b, y = k ? c.b : c.a;
                // x false -> y true
                if (holds(neg(x)) && s.value_lit(y) == l_Undef) {
                    reasons[y] = neg(x);
                    return y;
                }
            }
        }
        return dpll::lit_Undef;
    }
    bool get_explanation(Lit lit, bool required, std::vector<Lit>& out) override {
        // An optional request is refused half of the time, so the engine must cope with a literal
        // that has no reason yet and ask again with `required` set.
        if (!required && rng() % 2) return false;
        auto it = reasons.find(lit);
        if (it == reasons.end()) {
            ++violations;
            return false;
        }
        // The reason is given as the true literal that forced the implication. It must still hold,
        // because a reason undone before its consequence would make the explanation useless.
        if (s.value_lit(it->second) != l_True) ++violations;
        out.push_back(it->second);
        return true;
    }
    bool has_lemmas() override { return !lemmas.empty(); }
    unsigned get_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) override {
        // Hands out the oldest lemma and removes it, so has_lemmas turns false once the queue is
        // drained. Both flags are random: the answers must not depend on how the lemma is kept.
        out = lemmas.front();
        lemmas.erase(lemmas.begin());
        *ghost = rng() & 1;
        *permanent = rng() & 1;
        return next_lemma++;
    }
    void retract_lemma(unsigned) override {}
    dpll::proof::TheoryProof* get_conflict_proof() override {
        // The proof objects carry no content. What the lemma states is checked separately, by
        // brute force on the clause of the leaf in leaves_are_sound.
        return new dpll::proof::TheoryProof(nullptr, nullptr);
    }
    dpll::proof::TheoryProof* get_implied_proof(Lit) override {
        return new dpll::proof::TheoryProof(nullptr, nullptr);
    }
    dpll::proof::TheoryProof* get_lemma_proof(unsigned) override {
        return new dpll::proof::TheoryProof(nullptr, nullptr);
    }
    int boolean_model_found() override { return rng() % 10 == 0 ? 0 : -1; }
    void build_model() override {}
    void push_backtrack_point() override {}
    void pop_backtrack_point() override {
        // Variable numbers are used again by later frames, so a constraint or literal left over
        // from a popped one would silently bind to a new atom. This relies on the engine having
        // lowered next_var() before it calls here.
        const int n = s.next_var();
        std::size_t j = 0;
        for (const auto& c : cons) {
            if (var(c.a) < n && var(c.b) < n) cons[j++] = c;
        }
        cons.resize(j);
        j = 0;
        for (const auto& a : assumed) {
            if (var(a.first) < n) assumed[j++] = a;
        }
        assumed.resize(j);
        // Pending lemmas go as well, since they may mention withdrawn variables. Those whose
        // constraints survive can be drawn again in check().
        lemmas.clear();
    }

  private:
    bool holds(Lit l) const {
        // Looks at what the theory has been told, not at the engine's values: a literal that is
        // true in the engine but not yet told does not count.
        for (const auto& a : assumed) {
            if (a.first == l) return true;
        }
        return false;
    }

    DpllSolver& s;
    std::mt19937& rng;
    const std::vector<bool>& is_atom;
    // Told literals in order, each with the decision level of its assignment.
    std::vector<std::pair<Lit, int>> assumed;
    std::vector<std::vector<Lit>> lemmas;
    // From an implied literal to the true literal that forced it. Entries are not removed on
    // backtracking; implying the literal again overwrites them.
    std::map<Lit, Lit> reasons;
    unsigned next_lemma = 1;
    bool in_conflict = false;
    std::vector<Lit> conflict_lits;
};

// The seeds of a stress test: STRESS_ROUNDS of them (default `rounds`) from STRESS_FIRST on.
struct Seeds {
    // `last` is exclusive: a first seed of 40 and 5 rounds run seeds 40 to 44.
    std::uint32_t first, last;
};
Seeds stress_seeds(std::uint32_t rounds) {
    const std::uint32_t first = getenv("STRESS_FIRST") ? atoi(getenv("STRESS_FIRST")) : 0;
    // atoi turns text that is not a number into 0, here zero rounds; the outcome counts at the end
    // of the tests then fail instead of passing on nothing.
    if (getenv("STRESS_ROUNDS")) rounds = atoi(getenv("STRESS_ROUNDS"));
    return {first, first + rounds};
}
// Whether STRESS_SETTING leaves the named setting in (it names one setting, or none for all).
bool setting_selected(const std::string& name) {
    const char* only = getenv("STRESS_SETTING");
    // The name must match exactly. One that matches no setting runs no round, which the final
    // outcome counts report.
    return !only || name == only;
}

// Walks the leaves of a refutation: an assumption leaf must be the unit of an open point or of
// an assumption; every other leaf's clause must pass `check`.
template <class Check>
bool leaves_pass(const proof::Proof* root, const std::vector<int>& points,
                 const std::vector<Lit>& assumps, Check check) {
    // An explicit stack takes the place of recursion, so a deep proof cannot exhaust the call
    // stack. The visited set makes a shared subproof count once, where following every path could
    // take exponential time.
    std::vector<const proof::Proof*> stack{root};
    std::set<const proof::Proof*> visited;
    while (!stack.empty()) {
        const proof::Proof* p = stack.back();
        stack.pop_back();
        if (!p || !visited.insert(p).second) continue;
        if (const auto* ch = dynamic_cast<const dpll::proof::BooleanResolutionChain*>(p)) {
            stack.push_back(ch->get_start());
            for (const auto& st : ch->get_steps()) stack.push_back(st.proof);
            continue;
        }
        const dpll::Clause* c = nullptr;
        if (const auto* a = dynamic_cast<const dpll::proof::AssumptionHyp*>(p)) {
            c = a->get_clause();
            if (c->size() != 1) return false;
            const Lit l = (*c)[0];
            // A point may only be assumed positively, that is, as open. A negated point passes
            // only if the caller really assumed that literal.
            const bool point = !sign(l) && std::count(points.begin(), points.end(), var(l));
            if (!point && !std::count(assumps.begin(), assumps.end(), l)) return false;
            continue;
        } else if (const auto* h = dynamic_cast<const dpll::proof::ClauseHyp*>(p)) {
            c = h->get_clause();
        } else if (const auto* t = dynamic_cast<const dpll::proof::TheoryLemma*>(p)) {
            c = t->get_clause();
        }
        // A leaf of an unknown kind leaves `c` null and is refused.
        if (!c || !check(*c)) return false;
    }
    return true;
}

// Every leaf of the refutation must be a consequence of the open clauses and the theory.
bool leaves_are_sound(const proof::Proof* root, const Cnf& all, int nv,
                      const std::vector<int>& points, const std::vector<Lit>& assumps) {
    // Brute force may go through 2^20 assignments per clause, so each distinct clause is tested
    // once, with its sorted literals as the key. Answering true for a repeated clause is right
    // because the first failure ends the walk.
    std::set<std::vector<Lit>> checked;
    return leaves_pass(root, points, assumps, [&](const dpll::Clause& c) {
        std::vector<Lit> lits(c.begin(), c.end());
        std::sort(lits.begin(), lits.end());
        if (!checked.insert(lits).second) return true;
        std::vector<Lit> negated;
        for (Lit l : lits) negated.push_back(neg(l));
        // A clause follows from the rest exactly when the rest plus its negation has no model: for
        // (a ~b), ~a and b are assumed and the search must fail. A guard ~p needs no special care,
        // as p is then assumed as well.
        return !brute_force(all, nv, negated);
    });
}

TEST(DpllStress, FramesTheoryAssumptionsAgreeWithBruteForce) {
    const std::vector<std::pair<std::string, std::function<void(Configuration&)>>> settings = {
        {"plain", [](Configuration&) {}},
        {"proofs", [](Configuration& c) { c.proof_generation = true; }},
        {"store-tlemmas", [](Configuration& c) { c.dpll.store_tlemmas = true; }},
        {"ghost-filtering", [](Configuration& c) { c.dpll.ghost_filtering = true; }},
        {"minimize", [](Configuration& c) { c.dpll.minimize_model = true; }},
        {"luby-glucose",
         [](Configuration& c) {
             c.dpll.restart_strategy = 1;
             c.dpll.restart_initial = 3;
             c.dpll.glucose_var_activity = true;
             c.dpll.glucose_learnt_minimization = true;
         }},
        {"agility-random",
         [](Configuration& c) {
             c.dpll.restart_strategy = 2;
             c.dpll.restart_initial = 2;
             c.dpll.branching_random_frequency = 0.3;
             c.dpll.branching_random_invalidate_phase_cache = true;
             c.dpll.pop_btpoint_reset_var_order = false;
         }},
        {"lbd-restarts",
         [](Configuration& c) {
             c.dpll.restart_strategy = 3;
             c.dpll.branching_cache_phase = 1;
             c.dpll.branching_initial_phase = 1;
             c.unsat_core_generation = 1;
         }},
        {"no-minimisation-keep-satisfied",
         [](Configuration& c) {
             c.dpll.learnt_minimization = false;
             c.dpll.remove_satisfied_clauses = false;
             c.dpll.branching_cache_phase = 0;
         }},
        {"minimize-proofs-ghost",
         [](Configuration& c) {
             c.dpll.minimize_model = true;
             c.dpll.ghost_filtering = true;
             c.proof_generation = true;
         }},
        {"proofs-tlemmas",
         [](Configuration& c) {
             c.proof_generation = true;
             c.dpll.store_tlemmas = true;
             c.dpll.restart_strategy = 1;
             c.dpll.restart_initial = 2;
         }},
        {"proofs-compressed",
         [](Configuration& c) {
             c.proof_generation = true;
             c.dpll.proof_simplification = true;
         }},
        {"preprocess", [](Configuration& c) { c.dpll.preprocessor.mode = 1; }},
        {"inprocess", [](Configuration& c) { c.dpll.preprocessor.mode = 2; }},
        {"preprocess-variants",
         [](Configuration& c) {
             c.dpll.preprocessor.mode = 1;
             c.dpll.preprocessor.try_reelimination = false;
             c.dpll.preprocessor.elimination_phase = 2;
         }},
        {"inprocess-recent",
         [](Configuration& c) {
             c.dpll.preprocessor.mode = 2;
             c.dpll.preprocessor.clause_size_limit = 0;
             c.dpll.preprocessor.elimination_recent_vars_only = true;
         }},
        {"preprocess-ghosts",
         [](Configuration& c) {
             c.dpll.preprocessor.mode = 1;
             c.dpll.ghost_filtering = true;
         }},
        {"inprocess-minimize",
         [](Configuration& c) {
             c.dpll.preprocessor.mode = 2;
             c.dpll.minimize_model = true;
         }},
        {"preprocess-unbounded",
         [](Configuration& c) {
             c.dpll.preprocessor.mode = 1;
             c.dpll.preprocessor.clause_size_limit = 0;
             c.dpll.preprocessor.elimination_grow_limit = 4;
             c.dpll.preprocessor.subsumption_size_limit = 2;
         }},
    };
    // Indexed by the result of the solve: 0 satisfiable, 1 unsatisfiable, 2 out of budget.
    int outcome[3] = {0, 0, 0};
    const Seeds seeds = stress_seeds(15);
    for (const auto& setting : settings) {
        if (!setting_selected(setting.first)) continue;
        for (std::uint32_t round = seeds.first; round < seeds.last; ++round) {
            // The round number alone seeds the generator, so a failure is repeated by running its
            // setting with STRESS_FIRST set to the round. The settings start from the same seed
            // but drift apart, since the theory draws from the generator during the search.
            std::mt19937 rng(round * 7919 + 13);
            Configuration conf;
            setting.second(conf);
            DpllSolver s(&conf.dpll, nullptr);
            std::vector<bool> is_atom;
            StressTheory th(s, rng, is_atom);
            th.add_clauses_midsearch = round % 3 == 0;
            // Rounds 1, 5, 9 and 13 of the default 15 run without a theory. `cons` then stays
            // empty and the clauses alone decide.
            const bool with_theory = round % 4 != 1;
            if (with_theory) s.set_theory_manager(&th);

            auto fresh_atom = [&]() {
                const int v = s.new_var();
                if (is_atom.size() <= static_cast<std::size_t>(v)) is_atom.resize(v + 1);
                is_atom[v] = true;
                return v;
            };
            // Mirrors one frame of the engine. The bottom frame has no point, hence -1, and is not
            // popped.
            struct Frame {
                int point = -1;
                Cnf clauses;
            };
            std::vector<Frame> frames(1);
            for (int i = 0; i < 9; ++i) fresh_atom();
            // Leaves out the point variables, so that no random clause, constraint or assumption
            // mentions a point.
            auto atoms = [&]() {
                std::vector<int> a;
                for (int v = 0; v < s.next_var(); ++v) {
                    if (is_atom[v]) a.push_back(v);
                }
                return a;
            };
            auto random_lit = [&]() {
                const std::vector<int> a = atoms();
                return mk_lit(a[rng() % a.size()], rng() & 1);
            };

            for (int step = 0; step < 30; ++step) {
                // An operation whose side condition fails, such as a push with three points
                // already open, falls through to the last branch and adds clauses instead.
                const unsigned op = rng() % 8;
                if (op == 0 && frames.size() < 4) {
                    Frame f;
                    f.point = s.push_backtrack_point();
                    // The point is a variable of its own but not an atom, so atom_kind reports it
                    // as Outside.
                    if (is_atom.size() <= static_cast<std::size_t>(f.point))
                        is_atom.resize(f.point + 1);
                    is_atom[f.point] = false;
                    frames.push_back(f);
                    // At most two atoms per frame: nine atoms at the bottom and three frames with
                    // a point and two atoms each make 18 variables, within the limit of 20 that
                    // keeps brute force affordable.
                    for (unsigned k = rng() % 3; k > 0 && s.next_var() < 19; --k) fresh_atom();
                } else if (op == 1 && frames.size() > 1) {
                    const int p = s.pop_backtrack_point();
                    ASSERT_EQ(frames.back().point, p);
                    frames.pop_back();
                    // The popped variables will be numbered again. Cutting the vector makes a
                    // later resize start them as non-atoms.
                    is_atom.resize(s.next_var());
                } else if (op == 2 && with_theory) {
                    const Lit a = random_lit(), b = random_lit();
                    // Two literals over the same variable are mostly avoided, but some are let
                    // through: (x x) acts as a unit and (x ~x) as a constraint that cannot be
                    // violated.
                    if (var(a) != var(b) || rng() % 3 == 0) th.cons.push_back({a, b});
                } else if (op == 3) {
                    s.remove_learnt_clauses();
                } else {
                    Cnf more;
                    for (unsigned k = 1 + rng() % 6; k > 0; --k) {
                        std::vector<Lit> c;
                        // The length is 2 or 3, less one in one case out of eight, so units occur
                        // as well. Literals may repeat within a clause.
                        for (unsigned n = 2 + rng() % 2 - (rng() % 8 == 0); n > 0; --n)
                            c.push_back(random_lit());
                        more.push_back(c);
                    }
                    // Ghost filtering skips atoms whose told clauses are satisfied, so there
                    // every clause must be told (as the clause sinks do).
                    const bool tell = rng() & 1;
                    add_all(s, more, tell || conf.dpll.ghost_filtering);
                    frames.back().clauses.insert(frames.back().clauses.end(), more.begin(),
                                                 more.end());
                }

                const int nv = s.next_var();
                ASSERT_LE(nv, 20);
                // The reference problem is rebuilt from the open frames at each step, so clauses
                // of popped frames drop out of it. The constraints join as ordinary clauses, which
                // lets brute force decide clauses and theory together.
                Cnf all;
                for (const Frame& f : frames)
                    all.insert(all.end(), f.clauses.begin(), f.clauses.end());
                const Cnf clauses_only = all;
                for (const auto& c : th.cons) all.push_back({c.a, c.b});

                std::vector<Lit> assumps;
                if (rng() % 3 == 0) {
                    for (unsigned k = 1 + rng() % 3; k > 0; --k) assumps.push_back(random_lit());
                }
                const bool expect = brute_force(all, nv, assumps);
                int res;
                if (rng() % 5 == 0) {
                    // A budget of one to three conflicts often stops the search halfway. The
                    // engine is then used again in the next step, so an interrupted solve must
                    // leave it in good order.
                    res = s.solve_limited(assumps, 1 + rng() % 3, 0, 0, false);
                } else {
                    res = s.solve(assumps) ? 0 : 1;
                }
                const std::string where = setting.first + " round " + std::to_string(round) +
                                          " step " + std::to_string(step);
                // Comes before the undecided case is skipped: the engine must keep its side
                // towards the theory in a cut-off search too.
                ASSERT_EQ(0, th.violations) << where;
                if (res == 2) {
                    ++outcome[2];
                    continue;
                }
                // With ghost filtering, atoms left unassigned are never shown to the theory,
                // which must accept any value for them; these constraints need not.
                const bool ghosts = conf.dpll.ghost_filtering;
                ++outcome[res];
                // An unsatisfiable answer must be right under ghost filtering as well; only a
                // satisfiable one is excused there.
                if (!ghosts || res == 1) {
                    ASSERT_EQ(expect, res == 0) << where;
                }
                if (res == 0) {
                    ASSERT_TRUE(model_completes(s, ghosts ? clauses_only : all, nv)) << where;
                    for (Lit a : assumps) {
                        // An assumption may be left undefined in the model, but it must not be
                        // false.
                        const lbool v = s.get_model_value(var(a));
                        ASSERT_TRUE(v.is_undef() || (v ^ sign(a)) == l_True) << where;
                    }
                } else {
                    // A depth of 0 or more means that the open clauses are contradictory whatever
                    // is assumed, so there is no set of failed assumptions to examine.
                    if (!assumps.empty() && s.get_unsat_depth() < 0) {
                        std::vector<Lit> culprits;
                        for (Lit c : s.get_conflict()) culprits.push_back(neg(c));
                        for (Lit c : culprits) {
                            ASSERT_NE(assumps.end(), std::find(assumps.begin(), assumps.end(), c))
                                << where;
                        }
                        // The failed assumptions have to contradict clauses and constraints by
                        // themselves.
                        ASSERT_FALSE(brute_force(all, nv, culprits)) << where;
                    }
                    if (conf.proof_generation) {
                        ASSERT_TRUE(s.check_unsat_proof(s.get_unsat_proof(), nullptr)) << where;
                        std::vector<int> points;
                        // The points are read from the engine, so a refutation that rests on a
                        // point already popped is refused by leaves_are_sound.
                        s.get_backtrack_points(points);
                        ASSERT_TRUE(leaves_are_sound(s.get_unsat_proof(), all, nv, points, assumps))
                            << where;
                    }
                }
            }
        }
    }
    // The rounds must reach both answers and the budget cut-off.
    EXPECT_GT(outcome[0], 0);
    EXPECT_GT(outcome[1], 0);
    EXPECT_GT(outcome[2], 0);
}

// Every leaf of a refutation over plain clauses is an open input clause (with the guard of an open
// point) or the unit of an open point or an assumption.
bool leaves_are_inputs(const proof::Proof* root, const std::set<std::vector<Lit>>& inputs,
                       const std::vector<int>& points, const std::vector<Lit>& assumps) {
    return leaves_pass(root, points, assumps, [&](const dpll::Clause& c) {
        // The guard of an open point is its negated literal. With p open, (~p a b) is compared as
        // (a b), the form in which the test recorded it.
        std::vector<Lit> lits;
        for (Lit l : c) {
            if (!std::count(points.begin(), points.end(), var(l))) {
                lits.push_back(l);
            } else if (!sign(l)) {
                // The positive literal of a point cannot come from a guard, so such a clause is no
                // input.
                return false;
            }
        }
        std::sort(lits.begin(), lits.end());
        return inputs.count(lits) != 0;
    });
}

// Instances large enough for thousands of conflicts per solve, so that restarts and learnt-clause
// reduction run between pushes, pops, learnt-clause removals and assumptions; every answer is
// compared with a fresh engine given only the open clauses.
TEST(DpllStress, ReductionUnderFramesAgreesWithFreshEngine) {
    const std::vector<std::pair<std::string, std::function<void(Configuration&)>>> settings = {
        {"plain", [](Configuration&) {}},
        {"proofs", [](Configuration& c) { c.proof_generation = true; }},
        {"lbd-restarts-glucose",
         [](Configuration& c) {
             c.dpll.restart_strategy = 3;
             c.dpll.glucose_var_activity = true;
             c.dpll.glucose_learnt_minimization = true;
         }},
        {"proofs-luby-keep-order",
         [](Configuration& c) {
             c.proof_generation = true;
             c.dpll.restart_strategy = 1;
             c.dpll.pop_btpoint_reset_var_order = false;
         }},
        {"minimize-ghost",
         [](Configuration& c) {
             c.dpll.minimize_model = true;
             c.dpll.ghost_filtering = true;
         }},
    };
    const Seeds seeds = stress_seeds(1);
    const int nv = 170;
    std::uint64_t conflicts = 0;
    int outcome[2] = {0, 0};
    for (const auto& setting : settings) {
        if (!setting_selected(setting.first)) continue;
        for (std::uint32_t round = seeds.first; round < seeds.last; ++round) {
            // One generator drives both the operations and the seeds of the formulas, so a round
            // is repeated from its number alone.
            std::mt19937 rng(round * 104729 + 7);
            Configuration conf;
            setting.second(conf);
            DpllSolver s(&conf.dpll, nullptr);
            new_vars(s, nv);
            std::vector<Cnf> frames(1);
            auto chunk = [&](int n) {
                Cnf more = random_ksat(nv, n, 3, static_cast<std::uint32_t>(rng()));
                // Telling each clause suits the ghost-filtering setting, which skips atoms on the
                // strength of the told clauses.
                add_all(s, more, true);
                frames.back().insert(frames.back().end(), more.begin(), more.end());
            };
            // 665 clauses over 170 variables is a ratio of 3.9, below the threshold. The chunks
            // added later carry the formula across it, where solves are hard and both answers
            // occur.
            chunk(665);
            bool last_sat = true;
            for (int step = 0; step < 10; ++step) {
                unsigned op = rng() % 6;
                // An unsatisfiable frame answers at once until it is popped.
                if (!last_sat && frames.size() > 1 && rng() % 2) op = 1;
                if (op == 0 && frames.size() < 4) {
                    s.push_backtrack_point();
                    frames.emplace_back();
                    chunk(20 + static_cast<int>(rng() % 60));
                } else if (op == 1 && frames.size() > 1) {
                    s.pop_backtrack_point();
                    frames.pop_back();
                } else if (op == 2) {
                    s.remove_learnt_clauses();
                } else {
                    chunk(5 + static_cast<int>(rng() % 30));
                }
                std::vector<Lit> assumps;
                if (rng() % 3 == 0) {
                    for (unsigned k = 1 + rng() % 3; k > 0; --k) {
                        assumps.push_back(mk_lit(static_cast<int>(rng() % nv), rng() & 1));
                    }
                }
                Cnf open;
                for (const Cnf& f : frames) open.insert(open.end(), f.begin(), f.end());

                // The statistics run on over the life of the engine, so the conflicts of this
                // solve are the difference.
                const std::uint64_t before = s.get_stats().conflicts;
                const bool sat = s.solve(assumps);
                conflicts += s.get_stats().conflicts - before;
                Configuration fresh_conf;
                // The reference engine has default settings, no frames and no history, so a wrong
                // answer caused by a stale learnt clause or guard shows up as a difference.
                DpllSolver fresh(&fresh_conf.dpll, nullptr);
                new_vars(fresh, nv);
                add_all(fresh, open);
                const std::string where = setting.first + " round " + std::to_string(round) +
                                          " step " + std::to_string(step);
                ASSERT_EQ(fresh.solve(assumps), sat) << where;
                // Here index 0 counts unsatisfiable answers and index 1 satisfiable ones, the
                // reverse of the order used in the test above.
                ++outcome[sat];
                last_sat = sat;
                if (sat) {
                    // A minimised model leaves undefined what no clause needs, assumptions too.
                    ASSERT_TRUE(model_satisfies(s, open)) << where;
                    for (Lit a : assumps) {
                        const lbool v = s.get_model_value(var(a));
                        // Only the minimising setting may leave an assumption undefined; in the
                        // others each must be true.
                        ASSERT_TRUE((v ^ sign(a)) == l_True ||
                                    (conf.dpll.minimize_model && v.is_undef()))
                            << where;
                    }
                } else if (conf.proof_generation) {
                    ASSERT_TRUE(s.check_unsat_proof(s.get_unsat_proof(), nullptr)) << where;
                    std::set<std::vector<Lit>> inputs;
                    for (std::vector<Lit> c : open) {
                        // Sorted and without repeated literals, the form leaves_are_inputs looks
                        // up. A clause drawn in another order would otherwise seem to be no input.
                        std::sort(c.begin(), c.end());
                        c.erase(std::unique(c.begin(), c.end()), c.end());
                        inputs.insert(c);
                    }
                    std::vector<int> points;
                    s.get_backtrack_points(points);
                    ASSERT_TRUE(leaves_are_inputs(s.get_unsat_proof(), inputs, points, assumps))
                        << where;
                }
            }
        }
    }
    EXPECT_GT(outcome[0], 0);
    EXPECT_GT(outcome[1], 0);
    // Enough conflicts per solve on average for the reduction schedule to come round.
    EXPECT_GT(conflicts, 3000u);
}

struct CubeHook : AllSatModelFoundHook {
    // Mutable because the engine calls the hook through a const operator.
    mutable std::vector<std::vector<TheoryLit>> cubes;
    bool operator()(const std::vector<TheoryLit>& m) const override {
        cubes.push_back(m);
        // True lets the enumeration go on, which the coverage check needs.
        return true;
    }
};

// All-SAT over atoms of a theory that implies, conflicts and hands out lemmas while the
// enumeration runs, inside frames: the cubes are disjoint and cover every projection of the
// models of clauses and constraints; in the plain mode each cube is exactly one projection.
// The minimiser consults only the clauses, so with it a cube may overreach the constraints;
// with ghost filtering, atoms left unassigned are never shown to the theory, which must accept
// any value for them (these constraints need not), and a cube leaves such atoms out.
TEST(DpllStress, AllSatUnderTheoryAndFramesCoversTheProjections) {
    const Seeds seeds = stress_seeds(40);
    int models = 0;
    for (const char* mode : {"plain", "minimise", "ghost-filtering"}) {
        // Comparing with a std::string compares the characters; two char pointers would compare
        // their addresses.
        const bool plain = mode == std::string("plain");
        const bool ghosts = mode == std::string("ghost-filtering");
        for (std::uint32_t round = seeds.first; round < seeds.last; ++round) {
            std::mt19937 rng(round * 31337 + 5);
            TermManager tm;
            Configuration conf;
            conf.dpll.allsat_minimize_model = mode == std::string("minimise");
            conf.dpll.ghost_filtering = ghosts;
            // The engine gets the term manager here because its variables stand for terms, and the
            // cubes name atoms by term.
            DpllSolver s(&conf.dpll, &tm);
            std::vector<bool> is_atom;
            StressTheory th(s, rng, is_atom);
            th.add_clauses_midsearch = round % 2 == 0;
            s.set_theory_manager(&th);

            std::map<const Term_*, int> atom_var;
            std::vector<int> atoms;
            auto fresh_atom = [&]() {
                const Term_* t = tm.make_constant(
                    tm.make_symbol("a" + std::to_string(atoms.size()), tm.get_bool_type()));
                int v = s.next_var();
                if (is_atom.size() <= static_cast<std::size_t>(v)) is_atom.resize(v + 1);
                // Set before the proxy is made, so that atom_kind already answers Theory if it is
                // asked during that call.
                is_atom[v] = true;
                s.make_proxy(t, &v);
                atom_var[t] = v;
                atoms.push_back(v);
            };
            Cnf cnf;
            auto random_clauses = [&](unsigned n) {
                for (; n > 0; --n) {
                    std::vector<Lit> c;
                    for (unsigned k = 2 + rng() % 2; k > 0; --k) {
                        c.push_back(mk_lit(atoms[rng() % atoms.size()], rng() & 1));
                    }
                    cnf.push_back(c);
                    // The engine receives a copy, so the clause recorded in `cnf` stays as drawn.
                    std::vector<Lit> tmp = c;
                    s.add_clause_inplace(tmp, false, true);
                }
            };
            for (int i = 0; i < 6; ++i) fresh_atom();
            random_clauses(rng() % 6);
            // Taken before the first push: these are the clauses that must remain once all frames
            // are popped.
            const Cnf base = cnf;
            const unsigned depth = rng() % 3;
            for (unsigned d = 0; d < depth; ++d) {
                const int p = s.push_backtrack_point();
                if (is_atom.size() <= static_cast<std::size_t>(p)) is_atom.resize(p + 1);
                is_atom[p] = false;
                // With six atoms at the bottom and at most two frames, there are no more than
                // eight atoms, so at most 256 projections to go through for each cube.
                fresh_atom();
                random_clauses(rng() % 4);
            }
            for (unsigned k = rng() % 8; k > 0; --k) {
                const Lit a = mk_lit(atoms[rng() % atoms.size()], rng() & 1);
                const Lit b = mk_lit(atoms[rng() % atoms.size()], rng() & 1);
                th.cons.push_back({a, b});
            }
            std::vector<int> important;
            for (int v : atoms) {
                if (rng() % 4 != 0) important.push_back(v);
            }
            // Keeps at least one atom to enumerate over when the draws above left none.
            if (important.empty()) important.push_back(atoms[0]);

            const int nv = s.next_var();
            Cnf all = cnf;
            for (const auto& c : th.cons) all.push_back({c.a, c.b});
            // The distinct assignments to the important atoms that extend to a model. Models
            // differing only in other variables fall together.
            const std::set<std::vector<int>> expected = projections(all, nv, important);

            CubeHook hook;
            const int n = s.allsat(&hook, important, l_Undef);
            const std::string where = std::string(mode) + " round " + std::to_string(round);
            ASSERT_EQ(0, th.violations) << where;
            // The returned count must equal the number of calls made to the hook.
            ASSERT_EQ(static_cast<int>(hook.cubes.size()), n) << where;
            models += n;
            std::set<std::vector<int>> covered;
            const std::size_t k = important.size();
            for (const auto& cube : hook.cubes) {
                // A cube as a partial assignment, 1 for a positive atom and 0 for a negated one.
                // An atom it leaves out is free.
                std::map<int, int> fixed;
                for (TheoryLit t : cube) fixed[atom_var.at(t.atom())] = t.negated() ? 0 : 1;
                if (plain) {
                    ASSERT_EQ(k, fixed.size()) << where;
                }
                // Goes through each assignment of the important atoms and keeps those the cube
                // allows. With three atoms and a cube fixing the first to 1 and the third to 0,
                // bits 1 and 3 fit, as the middle atom is free.
                for (std::uint32_t bits = 0; bits < (1u << k); ++bits) {
                    std::vector<int> proj(k);
                    bool fits = true;
                    for (std::size_t i = 0; i < k; ++i) {
                        proj[i] = (bits >> i) & 1;
                        auto f = fixed.find(important[i]);
                        if (f != fixed.end() && f->second != proj[i]) fits = false;
                    }
                    if (!fits) continue;
                    if (plain) {
                        // Checked in plain mode only, where a cube is a full assignment and must
                        // be a real projection.
                        ASSERT_TRUE(expected.count(proj)) << where;
                    }
                    // A second insertion of the same projection means that two cubes share it, so
                    // the blocking clause of the earlier one did not hold.
                    ASSERT_TRUE(covered.insert(proj).second) << "cubes overlap, " << where;
                }
            }
            // Nothing may be missed, in any mode: the cubes together must contain each expected
            // projection.
            for (const auto& proj : expected) ASSERT_TRUE(covered.count(proj)) << where;

            // The blocking clauses leave with the frames (the constraints over atoms that
            // survive stay: the theory's lemmas rest on them).
            if (depth > 0) {
                for (unsigned d = 0; d < depth; ++d) s.pop_backtrack_point();
                Cnf rest = base;
                // The pops have already removed the constraints over withdrawn atoms from the
                // theory, so the ones read here mention surviving variables.
                for (const auto& c : th.cons) rest.push_back({c.a, c.b});
                const bool sat = s.solve();
                // As in the test of frames above, only a satisfiable answer under ghost filtering
                // may differ from brute force.
                if (!ghosts || !sat) {
                    ASSERT_EQ(brute_force(rest, s.next_var()), sat) << where;
                }
                if (sat) {
                    ASSERT_TRUE(ghosts ? model_completes(s, base, s.next_var())
                                       : model_satisfies(s, base))
                        << where;
                }
            }
        }
    }
    EXPECT_GT(models, 0);
}

}  // namespace
}  // namespace tarn
