// Stress: random frames, frame variables, a theory with implications, conflicts,
// lemmas and clauses added mid-search, assumptions and budgets, under many settings, against
// brute force.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "sat/dpllproof.h"
#include "satfixture.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;
using dpll::sign;
using dpll::var;

struct Constraint {
    Lit a, b;  // the clause (a b) holds in the theory
};

class StressTheory : public dpll::TheoryManagerInterface {
  public:
    StressTheory(DpllSolver& s, std::mt19937& rng, const std::vector<bool>& is_atom)
        : s(s), rng(rng), is_atom(is_atom) {}

    std::vector<Constraint> cons;
    int violations = 0;
    bool add_clauses_midsearch = false;

    AtomKind atom_kind(int v) const override {
        return v < static_cast<int>(is_atom.size()) && is_atom[v] ? AtomKind::Theory
                                                                  : AtomKind::Outside;
    }
    void tell_atom(const Term_*, int) override {}
    void retract_atom(const Term_*, int) override {}
    void new_decision_level() override {}
    void cancel_until(int level) override {
        std::size_t j = 0;
        for (const auto& a : assumed) {
            if (a.second <= level) assumed[j++] = a;
        }
        assumed.resize(j);
        in_conflict = false;
    }
    void do_assume(Lit lit, bool) override {
        if (s.value_lit(lit) != l_True) ++violations;
        assumed.emplace_back(lit, s.get_level(var(lit)));
        find_conflict();
    }
    // A constraint added between solves can be violated by literals told before it.
    void find_conflict() {
        for (const auto& c : cons) {
            if (!in_conflict && holds(neg(c.a)) && holds(neg(c.b))) {
                in_conflict = true;
                conflict_lits = {neg(c.a), neg(c.b)};
            }
        }
    }
    bool check() {
        find_conflict();
        if (in_conflict) return false;
        if (!cons.empty() && rng() % 4 == 0) {
            const Constraint& c = cons[rng() % cons.size()];
            lemmas.push_back({c.a, c.b});
        }
        if (add_clauses_midsearch && !cons.empty() && rng() % 8 == 0) {
            const Constraint& c = cons[rng() % cons.size()];
            std::vector<Lit> cl = {c.a, c.b};
            s.add_clause_inplace(cl, true, rng() & 1);
        }
        return true;
    }
    bool check_approx() override { return check(); }
    bool check_complete() override { return check(); }
    bool conflict() override { return in_conflict; }
    void get_conflict(std::vector<Lit>& out) override {
        out = conflict_lits;
        for (Lit l : out) {
            if (s.value_lit(l) != l_True) ++violations;
        }
    }
    Lit get_next_implied() override {
        for (const auto& c : cons) {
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
        if (!required && rng() % 2) return false;
        auto it = reasons.find(lit);
        if (it == reasons.end()) {
            ++violations;
            return false;
        }
        if (s.value_lit(it->second) != l_True) ++violations;
        out.push_back(it->second);
        return true;
    }
    bool has_lemmas() override { return !lemmas.empty(); }
    unsigned get_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) override {
        out = lemmas.front();
        lemmas.erase(lemmas.begin());
        *ghost = rng() & 1;
        *permanent = rng() & 1;
        return next_lemma++;
    }
    void retract_lemma(unsigned) override {}
    dpll::proof::TheoryProof* get_conflict_proof() override {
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
        lemmas.clear();
    }

  private:
    bool holds(Lit l) const {
        for (const auto& a : assumed) {
            if (a.first == l) return true;
        }
        return false;
    }

    DpllSolver& s;
    std::mt19937& rng;
    const std::vector<bool>& is_atom;
    std::vector<std::pair<Lit, int>> assumed;
    std::vector<std::vector<Lit>> lemmas;
    std::map<Lit, Lit> reasons;
    unsigned next_lemma = 1;
    bool in_conflict = false;
    std::vector<Lit> conflict_lits;
};

// Every leaf of the refutation must be a consequence of the open clauses and the theory: an
// assumption leaf is a point literal or an assumption, any other leaf's clause is implied.
bool leaves_are_sound(const proof::Proof* root, const Cnf& all, int nv,
                      const std::vector<int>& points, const std::vector<Lit>& assumps) {
    std::vector<const proof::Proof*> stack{root};
    std::set<const proof::Proof*> visited;
    std::set<std::vector<Lit>> checked;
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
            const bool point = !sign(l) && std::count(points.begin(), points.end(), var(l));
            if (!point && !std::count(assumps.begin(), assumps.end(), l)) return false;
            continue;
        } else if (const auto* h = dynamic_cast<const dpll::proof::ClauseHyp*>(p)) {
            c = h->get_clause();
        } else if (const auto* t = dynamic_cast<const dpll::proof::TheoryLemma*>(p)) {
            c = t->get_clause();
        }
        if (!c) return false;
        std::vector<Lit> lits(c->begin(), c->end());
        std::sort(lits.begin(), lits.end());
        if (!checked.insert(lits).second) continue;
        std::vector<Lit> negated;
        for (Lit l : lits) negated.push_back(neg(l));
        if (brute_force(all, nv, negated)) return false;
    }
    return true;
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
    };
    int outcome[3] = {0, 0, 0};
    const std::uint32_t rounds = getenv("STRESS_ROUNDS") ? atoi(getenv("STRESS_ROUNDS")) : 15;
    const std::uint32_t first = getenv("STRESS_FIRST") ? atoi(getenv("STRESS_FIRST")) : 0;
    for (const auto& setting : settings) {
        for (std::uint32_t round = 0; round < rounds; ++round) {
            std::mt19937 rng((first + round) * 7919 + 13);
            Configuration conf;
            setting.second(conf);
            DpllSolver s(&conf.dpll, nullptr);
            std::vector<bool> is_atom;
            StressTheory th(s, rng, is_atom);
            th.add_clauses_midsearch = round % 3 == 0;
            const bool with_theory = round % 4 != 1;
            if (with_theory) s.set_theory_manager(&th);

            auto fresh_atom = [&]() {
                const int v = s.new_var();
                if (is_atom.size() <= static_cast<std::size_t>(v)) is_atom.resize(v + 1);
                is_atom[v] = true;
                return v;
            };
            struct Frame {
                int point = -1;
                Cnf clauses;
            };
            std::vector<Frame> frames(1);
            for (int i = 0; i < 9; ++i) fresh_atom();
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
                const unsigned op = rng() % 8;
                if (op == 0 && frames.size() < 4) {
                    Frame f;
                    f.point = s.push_backtrack_point();
                    if (is_atom.size() <= static_cast<std::size_t>(f.point))
                        is_atom.resize(f.point + 1);
                    is_atom[f.point] = false;
                    frames.push_back(f);
                    for (unsigned k = rng() % 3; k > 0 && s.next_var() < 19; --k) fresh_atom();
                } else if (op == 1 && frames.size() > 1) {
                    const int p = s.pop_backtrack_point();
                    ASSERT_EQ(frames.back().point, p);
                    frames.pop_back();
                    is_atom.resize(s.next_var());
                } else if (op == 2 && with_theory) {
                    const Lit a = random_lit(), b = random_lit();
                    if (var(a) != var(b) || rng() % 3 == 0) th.cons.push_back({a, b});
                } else if (op == 3) {
                    s.remove_learnt_clauses();
                } else {
                    Cnf more;
                    for (unsigned k = 1 + rng() % 6; k > 0; --k) {
                        std::vector<Lit> c;
                        for (unsigned n = 2 + rng() % 2 - (rng() % 8 == 0); n > 0; --n) c.push_back(random_lit());
                        more.push_back(c);
                    }
                    add_all(s, more, rng() & 1);
                    frames.back().clauses.insert(frames.back().clauses.end(), more.begin(),
                                                 more.end());
                }

                const int nv = s.next_var();
                ASSERT_LE(nv, 20);
                Cnf all;
                for (const Frame& f : frames) all.insert(all.end(), f.clauses.begin(), f.clauses.end());
                const Cnf clauses_only = all;
                for (const auto& c : th.cons) all.push_back({c.a, c.b});

                std::vector<Lit> assumps;
                if (rng() % 3 == 0) {
                    for (unsigned k = 1 + rng() % 3; k > 0; --k) assumps.push_back(random_lit());
                }
                const bool expect = brute_force(all, nv, assumps);
                int res;
                if (rng() % 5 == 0) {
                    res = s.solve_limited(assumps, 1 + rng() % 3, 0, 0, false);
                } else {
                    res = s.solve(assumps) ? 0 : 1;
                }
                const std::string where = setting.first + " round " + std::to_string(round) +
                                          " step " + std::to_string(step);
                ASSERT_EQ(0, th.violations) << where;
                if (res == 2) {
                    ++outcome[2];
                    continue;
                }
                // With ghost filtering, atoms left unassigned are never shown to the theory,
                // which must accept any value for them; these constraints need not.
                const bool ghosts = conf.dpll.ghost_filtering;
                ++outcome[res];
                if (!ghosts || res == 1) {
                    ASSERT_EQ(expect, res == 0) << where;
                }
                if (res == 0) {
                    ASSERT_TRUE(model_completes(s, ghosts ? clauses_only : all, nv)) << where;
                    for (Lit a : assumps) {
                        const lbool v = s.get_model_value(var(a));
                        ASSERT_TRUE(v.is_undef() || (v ^ sign(a)) == l_True) << where;
                    }
                } else {
                    if (!assumps.empty() && s.get_unsat_depth() < 0) {
                        std::vector<Lit> culprits;
                        for (Lit c : s.get_conflict()) culprits.push_back(neg(c));
                        for (Lit c : culprits) {
                            ASSERT_NE(assumps.end(), std::find(assumps.begin(), assumps.end(), c))
                                << where;
                        }
                        ASSERT_FALSE(brute_force(all, nv, culprits)) << where;
                    }
                    if (conf.proof_generation) {
                        ASSERT_TRUE(s.check_unsat_proof(s.get_unsat_proof(), nullptr)) << where;
                        std::vector<int> points;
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

}  // namespace
}  // namespace tarn
