// Ground EUF problems decided end to end: CNF conversion, the SAT engine, the theory manager
// and the EUF solver, against brute force.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "preprocessing/randomformulas.h"
#include "sat/dpllproof.h"
#include "theories/euf/cardinalitychecker.h"
#include "theories/euf/euf_terms.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsearch.h"

namespace tarn {
namespace {

using euftest::Diamonds;
using euftest::EufPipeline;
using euftest::Lit;

// The engine's Boolean model agrees with the manager's theory model on every equality atom it
// assigned.
void expect_euf_model(EufPipeline& p, const std::vector<Term_ const*>& atoms) {
    p.mgr->build_model();
    for (Term_ const* a : atoms) {
        const int var = p.engine->proxy_for_term(a);
        if (var < 0 || p.engine->value(var).is_undef()) continue;
        const bool same =
            p.mgr->get_model_value(a->get_child(0)) == p.mgr->get_model_value(a->get_child(1));
        EXPECT_EQ(p.engine->value(var) == l_True, same) << a->to_str();
    }
}

TEST(EufSearch, CongruenceMakesItUnsat) {
    euftest::Vocabulary v;
    EufPipeline p(v.tm);
    p.build();
    p.assert_formula(v.eq(v.a, v.b));
    p.assert_formula(v.tm.make_not(v.eq(v.f(v.a), v.f(v.b))));
    EXPECT_FALSE(p.engine->solve());

    EufPipeline q(v.tm);
    q.build();
    q.assert_formula(v.tm.make_or(v.eq(v.a, v.b), v.eq(v.a, v.c)));
    q.assert_formula(v.tm.make_not(v.eq(v.f(v.a), v.f(v.b))));
    EXPECT_TRUE(q.engine->solve(true));
    EXPECT_TRUE(q.value(v.eq(v.a, v.c)));
    expect_euf_model(q, {v.eq(v.a, v.b), v.eq(v.a, v.c), v.eq(v.f(v.a), v.f(v.b))});
}

// Unsatisfiable diamonds take a number of conflicts exponential in n (no congruence helps), so
// the test stops at 14 (bench/euf_diamonds.cpp goes further); the variants with one diamond
// left out are satisfiable.
TEST(EufSearch, Diamonds) {
    for (int n = 10; n <= 20; ++n) {
        for (int broken : {-1, n / 2}) {
            if (broken < 0 && n > 14) continue;
            TermManager tm;
            Diamonds d(tm, tm.get_simple_type("U", false), n, broken);
            EufPipeline p(tm);
            p.build();
            p.assert_formula(d.formula);
            const bool sat = p.engine->solve(true);
            EXPECT_EQ(broken >= 0, sat) << n;
            if (sat) expect_euf_model(p, d.atoms);
        }
    }
}

// Explaining an implied literal during the analysis of an unsatisfiable check under
// assumptions must not make EUF forget facts of a backtrack point that survives the check.
TEST(EufSearch, ExplanationsKeepFactsAcrossChecks) {
    euftest::Vocabulary v;
    EufPipeline p(v.tm);
    p.build();
    p.push();
    // Facts of the backtrack point's level, asserted in this order: p(b) is told early, then
    // implied by a = b, then b = c comes after the implication.
    p.assert_formula(v.p(v.a));
    p.assert_formula(v.tm.make_or(v.p(v.b), v.q(v.d)));
    EXPECT_TRUE(p.engine->solve());
    p.assert_formula(v.eq(v.a, v.b));
    EXPECT_TRUE(p.engine->solve());
    p.assert_formula(v.eq(v.b, v.c));
    EXPECT_TRUE(p.engine->solve());
    // Assuming p(b) false asks for its explanation, at the position before b = c.
    std::size_t expl = p.mgr->get_solver_stats(TheoryManager::EUF).explanations;
    EXPECT_FALSE(p.solve_assuming({{v.p(v.b), false}}));
    EXPECT_GT(p.mgr->get_solver_stats(TheoryManager::EUF).explanations, expl);
    // b = c must still be known.
    p.assert_formula(v.tm.make_and(v.q(v.b), v.tm.make_not(v.q(v.c))));
    EXPECT_FALSE(p.engine->solve());
    p.pop();
    EXPECT_TRUE(p.engine->solve());
}

// A point whose formulas are refuted (here through the search, so that its literal ends false
// at level 0) leaves the search at the level of the point below: atoms made in its frame
// afterwards are told to EUF at that lower level, and its pop, which goes back to level 0,
// sends them to wait for a new tell. Retracting them must drop them for good: told again, they
// made EUF fall out of step with the engine's levels (the retraction of the same atom made
// anew cut away a level) and keep the assumption of one check into the next (a wrong "unsat").
TEST(EufSearch, AtomsOfARefutedPointStayRetracted) {
    euftest::Vocabulary v;
    EufPipeline p(v.tm);
    p.build();
    Term_ const* x = v.tm.make_iff(v.eq(v.b, v.c), v.eq(v.g(v.a, v.f(v.b)), v.f(v.a)));
    Term_ const* ac = v.eq(v.a, v.c);
    Term_ const* gg = v.eq(v.g(v.a, v.b), v.g(v.b, v.a));
    auto levels_agree = [&] {
        return static_cast<std::size_t>(p.engine->decision_level()) ==
               p.euf->get_solver()->get_level();
    };
    p.push();
    p.push();
    p.assert_formula(
        v.tm.make_and(v.tm.make_or(v.tm.make_not(v.tm.make_not(x)), x), v.tm.make_not(x)));
    EXPECT_FALSE(p.solve_assuming({{v.p(v.a), true}}));
    p.assert_formula(v.tm.make_or(v.tm.make_not(ac), gg));
    p.pop();
    EXPECT_TRUE(levels_agree());
    p.push();
    p.push();
    p.assert_formula(v.tm.make_and(v.tm.make_or(ac, gg), v.eq(v.c, v.f(v.f(v.a)))));
    p.pop();
    EXPECT_TRUE(levels_agree());
    EXPECT_TRUE(p.solve_assuming({{v.p(v.a), false}}));
    EXPECT_TRUE(p.solve_assuming({{v.p(v.a), true}}));
    EXPECT_TRUE(levels_agree());
}

// One random step of an incremental run: a push (below `max_frames` frames), a pop, or a
// formula from `make` asserted into the newest frame; 1 in `ops` for each of push and pop.
template <class Make>
void random_step(EufPipeline& p, std::mt19937& rng, unsigned ops, std::size_t max_frames,
                 std::vector<std::vector<Term_ const*>>& frames, Make make) {
    const unsigned op = rng() % ops;
    if (op == 0 && frames.size() < max_frames) {
        p.push();
        frames.emplace_back();
    } else if (op == 1 && frames.size() > 1) {
        p.pop();
        frames.pop_back();
    } else {
        Term_ const* f = make();
        p.assert_formula(f);
        frames.back().push_back(f);
    }
}

using Frames = std::vector<std::vector<Term_ const*>>;
using Assumed = std::vector<std::pair<Term_ const*, bool>>;

// Brute force over the atoms' values: whether one satisfies the assumptions and every formula
// and is consistent by naive congruence closure. *boolean (when given) tells whether one
// satisfies the assumptions and formulas at all.
bool brute_force(const std::vector<Term_ const*>& atoms, const Frames& frames,
                 const Assumed& assumed, const RandomFormulas& gen, euftest::NaiveClosure& oracle,
                 bool* boolean = nullptr) {
    if (boolean) *boolean = false;
    std::vector<Lit> lits;
    for (unsigned asg = 0; asg < (1u << atoms.size()); ++asg) {
        bool ok = true;
        for (const auto& a : assumed) {
            const std::size_t i = std::find(atoms.begin(), atoms.end(), a.first) - atoms.begin();
            ok = ok && (asg >> i & 1) == a.second;
        }
        for (const auto& fr : frames) {
            for (Term_ const* f : fr) ok = ok && gen.eval(f, asg);
        }
        if (!ok) continue;
        if (boolean) *boolean = true;
        lits.clear();
        for (std::size_t i = 0; i < atoms.size(); ++i) lits.emplace_back(atoms[i], asg >> i & 1);
        if (oracle.consistent(lits)) return true;
    }
    return false;
}

// The engine's model satisfies the formulas and is consistent by naive congruence closure.
void expect_good_model(EufPipeline& p, const std::vector<Term_ const*>& atoms, const Frames& frames,
                       const RandomFormulas& gen, euftest::NaiveClosure& oracle, unsigned seed) {
    unsigned asg = 0;
    std::vector<Lit> lits;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const int var = p.engine->proxy_for_term(atoms[i]);
        if (var < 0) continue;
        const bool val = p.engine->get_model_value(var) == l_True;
        if (val) asg |= 1u << i;
        lits.emplace_back(atoms[i], val);
    }
    for (const auto& fr : frames) {
        for (Term_ const* f : fr) EXPECT_TRUE(gen.eval(f, asg)) << seed;
    }
    EXPECT_TRUE(oracle.consistent(lits)) << seed;
}

// Random Boolean combinations of equality and predicate atoms, asserted incrementally with
// push and pop, against brute force over the atoms' values with naive congruence closure.
TEST(EufSearch, RandomFormulasAgainstBruteForce) {
    int sat = 0, unsat = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        euftest::Vocabulary v;
        std::mt19937 rng(seed);
        const std::vector<Term_ const*> terms = {v.a, v.b, v.c, v.f(v.a), v.f(v.b), v.f(v.c)};
        std::vector<Term_ const*> atoms;
        while (atoms.size() < 8) {
            Term_ const* s = terms[rng() % terms.size()];
            Term_ const* t = terms[rng() % terms.size()];
            Term_ const* atom = s == t ? v.p(s) : v.eq(s, t);
            if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
        }
        EufPipeline p(v.tm);
        p.cfg.theory.euf.dyn_ack = seed % 3;
        p.build();
        RandomFormulas gen(v.tm, atoms, seed * 7919);
        euftest::NaiveClosure oracle(v.tm);
        std::vector<std::vector<Term_ const*>> frames(1);
        for (int step = 0; step < 8; ++step) {
            random_step(p, rng, 5, 4, frames, [&] { return gen.make(3); });
            // Sometimes under assumptions on one or two atoms.
            std::vector<std::pair<Term_ const*, bool>> assumed;
            for (unsigned k = rng() % 3; k > 0; --k) {
                assumed.emplace_back(atoms[rng() % atoms.size()], rng() & 1);
            }
            const bool expected = brute_force(atoms, frames, assumed, gen, oracle);
            const bool got = assumed.empty() ? p.engine->solve() : p.solve_assuming(assumed);
            ASSERT_EQ(expected, got) << "seed " << seed << " step " << step;
            (got ? sat : unsat)++;
            if (got) expect_good_model(p, atoms, frames, gen, oracle, seed);
        }
    }
    EXPECT_GT(sat, 300);
    EXPECT_GT(unsat, 300);
}

// Every node below a refutation, once: through resolution chains and theory lemmas.
template <class Visit>
void walk_refutation(proof::Proof* root, Visit visit) {
    hsh::HashSet<proof::Proof*> seen;
    std::vector<proof::Proof*> stack{root};
    while (!stack.empty()) {
        proof::Proof* n = stack.back();
        stack.pop_back();
        if (!n || !seen.insert(n).second) continue;
        visit(n);
        if (auto* chain = dynamic_cast<dpll::proof::BooleanResolutionChain*>(n)) {
            stack.push_back(chain->get_start());
            for (const auto& step : chain->get_steps()) stack.push_back(step.proof);
        } else if (auto* lemma = dynamic_cast<dpll::proof::TheoryLemma*>(n)) {
            stack.push_back(lemma->get_theory_proof());
        }
    }
}

// Every node of type T below a refutation.
template <class T>
std::vector<T*> nodes_below(proof::Proof* root) {
    std::vector<T*> out;
    walk_refutation(root, [&](proof::Proof* n) {
        if (auto* t = dynamic_cast<T*>(n)) out.push_back(t);
    });
    return out;
}

// Richer terms (nested and binary applications, predicates on them, Int constants and
// numerals), deeper stacks of backtrack points, assumptions, and random settings that change
// how EUF takes part (proofs, dynamic Ackermann lemmas with small limits, low priority, no
// equality propagation, pure-literal and ghost filtering), against brute force. Under proofs
// the refutation replays and every theory lemma in it is valid by naive congruence closure.
TEST(EufSearch, RandomNestedFormulasUnderSettings) {
    int sat = 0, unsat = 0, theory_unsat = 0, lemmas_checked = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        euftest::Vocabulary v;
        std::mt19937 rng(seed * 31 + 7);
        const std::vector<Term_ const*> uterms = {v.a,           v.b,           v.c,
                                                  v.f(v.a),      v.f(v.b),      v.f(v.f(v.a)),
                                                  v.g(v.a, v.b), v.g(v.b, v.a), v.g(v.a, v.f(v.b))};
        const std::vector<Term_ const*> iterms = {v.x, v.y, v.num(1), v.num(2)};
        // Atoms that interact through transitivity and congruence, then random ones.
        std::vector<Term_ const*> atoms = {v.eq(v.a, v.b),
                                           v.eq(v.b, v.c),
                                           v.eq(v.a, v.c),
                                           v.eq(v.f(v.a), v.f(v.b)),
                                           v.eq(v.g(v.a, v.b), v.g(v.b, v.a)),
                                           v.p(v.a)};
        while (atoms.size() < 9) {
            Term_ const* atom;
            const unsigned kind = rng() % 8;
            if (kind < 5) {
                Term_ const* s = uterms[rng() % uterms.size()];
                Term_ const* t = uterms[rng() % uterms.size()];
                if (s == t) continue;
                atom = v.eq(s, t);
            } else if (kind < 7) {
                Term_ const* t = uterms[rng() % uterms.size()];
                atom = kind == 5 ? v.p(t) : v.q(t);
            } else {
                Term_ const* s = iterms[rng() % iterms.size()];
                Term_ const* t = iterms[rng() % iterms.size()];
                if (s == t || (v.tm.is_number(s->get_symbol()) && v.tm.is_number(t->get_symbol())))
                    continue;
                atom = v.eq(s, t);
            }
            if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
        }
        EufPipeline p(v.tm);
        Configuration& cfg = p.cfg;
        cfg.theory.euf.dyn_ack = static_cast<int>(rng() % 3);
        cfg.theory.euf.dyn_ack_threshold = 1 + static_cast<int>(rng() % 2);
        cfg.theory.euf.dyn_ack_limit = rng() % 3 == 0 ? static_cast<int>(rng() % 3) : 1000;
        cfg.theory.euf.low_priority = rng() % 4 == 0;
        cfg.theory.eq_propagation = rng() % 2 == 0;
        cfg.theory.pure_literal_filtering = rng() % 3 == 0;
        cfg.dpll.ghost_filtering = rng() % 3 == 0;
        cfg.proof_generation = rng() % 2 == 0;
        const bool exact_model = !cfg.theory.pure_literal_filtering && !cfg.dpll.ghost_filtering;
        p.build();
        RandomFormulas gen(v.tm, atoms, seed * 104729);
        euftest::NaiveClosure oracle(v.tm);
        // Mostly above a first point, which can be left when it becomes unsatisfiable.
        std::vector<std::vector<Term_ const*>> frames(1);
        if (seed % 4 != 0) {
            p.push();
            frames.emplace_back();
        }
        bool last_unsat = false;
        for (int step = 0; step < 12; ++step) {
            // Leave an unsatisfiable point often, so that more checks get past the Boolean part.
            if (last_unsat && frames.size() > 1 && rng() % 2) {
                p.pop();
                frames.pop_back();
            }
            random_step(p, rng, 4, 8, frames, [&] {
                if (rng() % 2 == 0) return gen.make(2);
                // A short clause: few of them fix many atoms and leave EUF to refute.
                Term_ const* c = nullptr;
                for (unsigned k = 1 + rng() % 3; k > 0; --k) {
                    Term_ const* l = atoms[rng() % atoms.size()];
                    if (rng() & 1) l = v.tm.make_not(l);
                    c = c ? v.tm.make_or(c, l) : l;
                }
                return c;
            });
            std::vector<std::pair<Term_ const*, bool>> assumed;
            for (unsigned k = rng() % 3; k > 0; --k) {
                assumed.emplace_back(atoms[rng() % atoms.size()], rng() & 1);
            }
            bool boolean;
            const bool expected = brute_force(atoms, frames, assumed, gen, oracle, &boolean);
            theory_unsat += boolean && !expected;
            const bool got = assumed.empty() ? p.engine->solve() : p.solve_assuming(assumed);
            last_unsat = !got;
            ASSERT_EQ(expected, got)
                << "seed " << seed << " step " << step << " dyn_ack " << cfg.theory.euf.dyn_ack
                << " lowprio " << cfg.theory.euf.low_priority << " eqprop "
                << cfg.theory.eq_propagation << " pure " << cfg.theory.pure_literal_filtering
                << " ghost " << cfg.dpll.ghost_filtering << " proofs " << cfg.proof_generation
                << " assumed " << assumed.size() << " frames " << frames.size();
            (got ? sat : unsat)++;
            if (!got) {
                if (!cfg.proof_generation) continue;
                proof::Proof* root = p.engine->get_unsat_proof();
                ASSERT_NE(nullptr, root) << "seed " << seed << " step " << step;
                // Without assumptions and points the refutation derives the empty clause;
                // otherwise what it derives negates assumptions or backtrack points only.
                std::vector<dpll::Lit> derived;
                if (!p.engine->check_unsat_proof(root, &derived)) {
                    ASSERT_FALSE(derived.empty()) << "seed " << seed << " step " << step;
                    for (dpll::Lit l : derived) {
                        Term_ const* t = p.engine->term_for_proxy(dpll::var(l));
                        const bool assumption =
                            t && std::find(assumed.begin(), assumed.end(),
                                           std::make_pair(t, dpll::sign(l))) != assumed.end();
                        EXPECT_TRUE(!t || assumption) << "seed " << seed << " step " << step;
                    }
                }
                for (dpll::proof::TheoryLemma* lemma :
                     nodes_below<dpll::proof::TheoryLemma>(root)) {
                    // The clause without its guards is valid: its negation is inconsistent.
                    std::vector<Lit> negation;
                    for (dpll::Lit l : *lemma->get_clause()) {
                        if (Term_ const* t = p.engine->term_for_proxy(dpll::var(l)))
                            negation.emplace_back(t, dpll::sign(l));
                    }
                    EXPECT_FALSE(oracle.consistent(negation)) << "seed " << seed;
                    ++lemmas_checked;
                }
                continue;
            }
            if (exact_model) expect_good_model(p, atoms, frames, gen, oracle, seed);
        }
    }
    // Both answers, refutations that need EUF, and theory lemmas checked.
    EXPECT_GT(sat, 1000);
    EXPECT_GT(unsat, 300);
    EXPECT_GT(theory_unsat, 60);
    EXPECT_GT(lemmas_checked, 50);
}

// The values of atoms over terms of one finite sort (equalities, and a predicate applied to a
// term) when term i takes the value numbered val[i] and the predicate holds for the values
// numbered by the bits of `pred`.
template <class Val>
unsigned finite_atom_bits(TermManager& tm, const std::vector<Term_ const*>& atoms,
                          const std::vector<Term_ const*>& terms, const Val* val, unsigned pred) {
    auto value = [&](Term_ const* t) {
        return val[std::find(terms.begin(), terms.end(), t) - terms.begin()];
    };
    unsigned bits = 0;
    for (std::size_t a = 0; a < atoms.size(); ++a) {
        Term_ const* at = atoms[a];
        const bool holds = tm.is_equality(at->get_symbol())
                               ? value(at->get_child(0)) == value(at->get_child(1))
                               : (pred >> value(at->get_child(0)) & 1);
        if (holds) bits |= 1u << a;
    }
    return bits;
}

// Constants k0..k(n-1) of an enumerated sort with three values and a predicate over it.
struct Colors {
    euftest::Vocabulary v;
    Type const* color = v.tm.get_enum_type("Color", {"red", "green", "blue"});
    Symbol const* bright =
        v.tm.make_symbol("bright", v.tm.get_function_type({color}, v.tm.get_bool_type()));
    std::vector<Term_ const*> k;

    explicit Colors(int n) {
        for (int i = 0; i < n; ++i) k.push_back(v.konst("k" + std::to_string(i), color));
    }
    // The first n (at least 2) constants pairwise different.
    Term_ const* distinct(int n) {
        std::vector<Term_ const*> parts;
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) parts.push_back(v.tm.make_not(v.eq(k[i], k[j])));
        }
        return conj(parts);
    }
    Term_ const* conj(const std::vector<Term_ const*>& parts) {
        Term_ const* f = parts[0];
        for (std::size_t i = 1; i < parts.size(); ++i) f = v.tm.make_and(f, parts[i]);
        return f;
    }
    Term_ const* is_bright(Term_ const* t) { return v.tm.make_uninterpreted_function(bright, {t}); }
};

// EUF treats the sort as infinite; the cardinality checker makes the classes fit its three
// values, through value lemmas when the classes cannot simply be mapped onto the values.
TEST(EufSearch, EnumeratedSortsFitTheirValues) {
    Colors c(4);
    TermManager& tm = c.v.tm;
    auto is_value = [&](Term_ const* t) { return tm.is_enum_value(t->get_symbol()); };
    EufPipeline p(tm);
    p.cfg.model_generation = true;
    p.build();

    // Four pairwise-different constants do not fit.
    p.push();
    p.assert_formula(c.distinct(4));
    EXPECT_FALSE(p.engine->solve());
    p.pop();

    // Three do, with a fourth different from the first: every constant is valued by a value.
    p.push();
    p.assert_formula(tm.make_and(c.distinct(3), tm.make_not(c.v.eq(c.k[3], c.k[0]))));
    ASSERT_TRUE(p.engine->solve());
    std::vector<Term_ const*> val;
    for (Term_ const* k : c.k) {
        val.push_back(p.mgr->get_model_value(k));
        EXPECT_TRUE(is_value(val.back())) << val.back()->to_str();
    }
    EXPECT_TRUE(val[0] != val[1] && val[0] != val[2] && val[1] != val[2] && val[3] != val[0]);
    p.pop();

    // The value lemmas of the earlier point went with its pop: the checker makes them again.
    p.push();
    p.assert_formula(c.distinct(4));
    EXPECT_FALSE(p.engine->solve());
    p.pop();

    // Unconstrained classes are mapped onto one value for the model, without lemmas.
    std::vector<Term_ const*> all;
    for (Term_ const* k : c.k) all.push_back(c.is_bright(k));
    p.assert_formula(c.conj(all));
    ASSERT_TRUE(p.engine->solve());
    Term_ const* first = p.mgr->get_model_value(c.k[0]);
    EXPECT_TRUE(is_value(first)) << first->to_str();
    for (Term_ const* k : c.k) EXPECT_EQ(first, p.mgr->get_model_value(k));
    // The repair is taken back once the model is built.
    EXPECT_NE(p.euf->get_representative(c.k[0]), p.euf->get_representative(c.k[1]));
}

// Random formulas over constants of a three-valued enumerated sort, two of its values and a
// predicate, asserted incrementally, against brute force over every valuation of the
// constants and the predicate. The value lemmas must follow push and pop, and a model must
// give equal terms, and only those, equal values.
TEST(EufSearch, RandomEnumeratedFormulasAgainstBruteForce) {
    int sat = 0, unsat = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        Colors c(4);
        TermManager& tm = c.v.tm;
        std::vector<Term_ const*> values;
        ASSERT_TRUE(tm.get_finite_domain(c.color, &values, 3));
        // Terms k0..k3, then two of the three values.
        std::vector<Term_ const*> terms = c.k;
        terms.push_back(values[0]);
        terms.push_back(values[1]);
        std::mt19937 rng(seed);
        // Every equality between constants, then two more equalities and two predicate atoms.
        std::vector<Term_ const*> atoms;
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) atoms.push_back(c.v.eq(c.k[i], c.k[j]));
        }
        while (atoms.size() < 10) {
            const std::size_t i = rng() % terms.size(), j = rng() % terms.size();
            Term_ const* atom;
            if (i == j) {
                atom = c.is_bright(terms[i]);
            } else if (i < 4 || j < 4) {
                atom = c.v.eq(terms[i], terms[j]);
            } else {
                continue;
            }
            if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
        }
        EufPipeline p(tm);
        p.cfg.model_generation = true;
        p.build();
        RandomFormulas gen(tm, atoms, seed * 7919);
        std::vector<std::vector<Term_ const*>> frames(1);
        for (int step = 0; step < 6; ++step) {
            random_step(p, rng, 4, 3, frames, [&] {
                // Often some constants pairwise different, so that they may not fit.
                Term_ const* f = gen.make(3);
                if (rng() % 2 == 0) return f;
                std::vector<Term_ const*> parts{f};
                const unsigned skip = rng() % 5;  // 4: none left out
                for (unsigned i = 0; i < 4; ++i) {
                    for (unsigned j = i + 1; j < 4; ++j) {
                        if (i != skip && j != skip)
                            parts.push_back(tm.make_not(c.v.eq(c.k[i], c.k[j])));
                    }
                }
                return c.conj(parts);
            });
            bool expected = false;
            for (int code = 0; code < 81 * 8 && !expected; ++code) {
                int val[6] = {code % 3, code / 3 % 3, code / 9 % 3, code / 27 % 3, 0, 1};
                const unsigned bits =
                    finite_atom_bits(tm, atoms, terms, val, static_cast<unsigned>(code / 81));
                expected = true;
                for (const auto& fr : frames) {
                    for (Term_ const* f : fr) expected = expected && gen.eval(f, bits);
                }
            }
            const bool got = p.engine->solve();
            ASSERT_EQ(expected, got) << "seed " << seed << " step " << step;
            (got ? sat : unsat)++;
            if (!got) continue;
            // Equal model values exactly for the equalities the engine made true, at most
            // three of them, and values where a value is in the class.
            std::vector<Term_ const*> mv;
            for (Term_ const* t : terms) mv.push_back(p.mgr->get_model_value(t));
            EXPECT_EQ(values[0], mv[4]);
            EXPECT_EQ(values[1], mv[5]);
            // Terms of no current atom are EUF's business no more.
            std::vector<Term_ const*> distinct_values;
            for (std::size_t i = 0; i < terms.size(); ++i) {
                if (!p.euf->get_solver()->has_node(terms[i])) continue;
                if (std::find(distinct_values.begin(), distinct_values.end(), mv[i]) ==
                    distinct_values.end()) {
                    distinct_values.push_back(mv[i]);
                }
            }
            EXPECT_LE(distinct_values.size(), 3u) << seed << " " << step;
            for (Term_ const* a : atoms) {
                const int var = p.engine->proxy_for_term(a);
                if (var < 0 || !tm.is_equality(a->get_symbol())) continue;
                const lbool value = p.engine->get_model_value(var);
                if (value.is_undef()) continue;
                auto model = [&](Term_ const* t) {
                    return mv[std::find(terms.begin(), terms.end(), t) - terms.begin()];
                };
                EXPECT_EQ(value == l_True, model(a->get_child(0)) == model(a->get_child(1)))
                    << seed << " " << a->to_str();
            }
        }
    }
    EXPECT_GT(sat, 200);
    EXPECT_GT(unsat, 100);
}

// Random formulas over constants of a finite sort (an enumerated sort, or bit-vectors of width
// 1 with no bit-vector solver), a function h over the sort and a predicate over it, under
// assumptions and a deep stack of backtrack points, against brute force over every valuation
// (h(k0) and h(k1) are valued freely, then required to agree where k0 and k1 do).
TEST(EufSearch, RandomFiniteSortFunctionsAgainstBruteForce) {
    int sat = 0, unsat = 0;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        euftest::Vocabulary v;
        TermManager& tm = v.tm;
        Type const* sort =
            seed % 2 ? tm.get_enum_type("Color", {"red", "green", "blue"}) : tm.get_bv_type(1);
        const unsigned card = seed % 2 ? 3 : 2;
        Symbol const* hs = tm.make_symbol("h", tm.get_function_type({sort}, sort));
        Symbol const* bs =
            tm.make_symbol("bright", tm.get_function_type({sort}, tm.get_bool_type()));
        std::vector<Term_ const*> values;
        ASSERT_TRUE(tm.get_finite_domain(sort, &values, card));
        // Terms 0-3 constants, 4-5 h of the first two, 6-7 two values.
        std::vector<Term_ const*> terms;
        for (int i = 0; i < 4; ++i) terms.push_back(v.konst("k" + std::to_string(i), sort));
        terms.push_back(tm.make_uninterpreted_function(hs, {terms[0]}));
        terms.push_back(tm.make_uninterpreted_function(hs, {terms[1]}));
        terms.push_back(values[0]);
        terms.push_back(values[1]);
        auto index = [&](Term_ const* t) {
            return std::find(terms.begin(), terms.end(), t) - terms.begin();
        };
        std::mt19937 rng(seed * 7 + 3);
        // Every equality between constants, then random equalities and predicate atoms.
        std::vector<Term_ const*> atoms;
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) atoms.push_back(v.eq(terms[i], terms[j]));
        }
        while (atoms.size() < 11) {
            const std::size_t i = rng() % terms.size(), j = rng() % terms.size();
            Term_ const* atom;
            if (i == j) {
                atom = tm.make_uninterpreted_function(bs, {terms[i]});
            } else if (i < 6 || j < 6) {
                atom = v.eq(terms[i], terms[j]);
            } else {
                continue;
            }
            if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
        }
        auto position = [&](const std::pair<Term_ const*, bool>& l) {
            return std::find(atoms.begin(), atoms.end(), l.first) - atoms.begin();
        };

        EufPipeline p(tm);
        p.cfg.model_generation = true;
        p.cfg.proof_generation = seed % 3 == 0;
        p.cfg.theory.bv.enabled = false;  // width-1 bit-vectors as a plain finite sort
        p.cfg.theory.euf.dyn_ack = static_cast<int>(seed % 5 == 0 ? 2 : 0);
        p.build();
        RandomFormulas gen(tm, atoms, seed * 7919);
        std::vector<std::vector<Term_ const*>> frames(1);
        for (int step = 0; step < 10; ++step) {
            random_step(p, rng, 4, 6, frames, [&] {
                Term_ const* f = gen.make(2);
                if (rng() % 3) return f;
                // Three constants pairwise different: too many for two values.
                const unsigned skip = rng() % 4;
                for (unsigned i = 0; i < 4; ++i) {
                    for (unsigned j = i + 1; j < 4; ++j) {
                        if (i != skip && j != skip)
                            f = tm.make_and(f, tm.make_not(v.eq(terms[i], terms[j])));
                    }
                }
                return f;
            });
            std::vector<std::pair<Term_ const*, bool>> assumed;
            for (unsigned k = rng() % 3; k > 0; --k) {
                assumed.emplace_back(atoms[rng() % atoms.size()], rng() & 1);
            }
            bool expected = false;
            unsigned combos = 1;
            for (int i = 0; i < 6; ++i) combos *= card;
            for (unsigned code = 0; code < (combos << card) && !expected; ++code) {
                unsigned val[8], rest = code % combos;
                for (int i = 0; i < 6; ++i, rest /= card) val[i] = rest % card;
                val[6] = 0;
                val[7] = 1;
                if (val[0] == val[1] && val[4] != val[5]) continue;
                const unsigned bits = finite_atom_bits(tm, atoms, terms, val, code / combos);
                expected = true;
                for (const auto& a : assumed)
                    expected = expected && (bits >> position(a) & 1) == a.second;
                for (const auto& fr : frames) {
                    for (Term_ const* f : fr) expected = expected && gen.eval(f, bits);
                }
            }
            const bool got = assumed.empty() ? p.engine->solve() : p.solve_assuming(assumed);
            ASSERT_EQ(expected, got) << "seed " << seed << " step " << step;
            (got ? sat : unsat)++;
            if (!got) {
                if (p.cfg.proof_generation && assumed.empty() && frames.size() == 1) {
                    EXPECT_TRUE(p.engine->check_unsat_proof(p.engine->get_unsat_proof(), nullptr))
                        << seed;
                }
                continue;
            }
            // Terms the engine made equal, and only those, have equal model values, and h
            // is a function in the model.
            std::vector<Term_ const*> mv;
            for (Term_ const* t : terms) mv.push_back(p.mgr->get_model_value(t));
            EXPECT_EQ(values[0], mv[6]);
            EXPECT_EQ(values[1], mv[7]);
            // (Terms of no current atom are left to the model store.)
            if (mv[0] == mv[1] && p.euf->get_solver()->has_node(terms[4]) &&
                p.euf->get_solver()->has_node(terms[5])) {
                EXPECT_EQ(mv[4], mv[5]) << seed;
            }
            for (Term_ const* a : atoms) {
                const int var = p.engine->proxy_for_term(a);
                if (var < 0 || !tm.is_equality(a->get_symbol())) continue;
                const lbool value = p.engine->get_model_value(var);
                if (value.is_undef()) continue;
                EXPECT_EQ(value == l_True, mv[index(a->get_child(0))] == mv[index(a->get_child(1))])
                    << seed << " " << a->to_str();
            }
        }
    }
    EXPECT_GT(sat, 300);
    EXPECT_GT(unsat, 300);
}

// Under proof generation an unsatisfiable problem leaves a refutation the engine's checker
// accepts, whose theory steps carry EUF's equality proofs or the cardinality checker's.
TEST(EufSearch, RefutationsCarryTheoryProofs) {
    euftest::Vocabulary v;
    Colors colors(4);
    TermManager big;
    Diamonds d(big, big.get_simple_type("U", false), 4);
    struct Case {
        const char* name;
        TermManager* tm;
        Term_ const* formula;
        bool cardinality;
    } cases[] = {
        {"congruence", &v.tm,
         v.tm.make_and(v.eq(v.a, v.b), v.tm.make_not(v.eq(v.f(v.a), v.f(v.b)))), false},
        {"diamonds", &big, d.formula, false},
        {"pigeons", &colors.v.tm, colors.distinct(4), true},
    };
    for (const Case& k : cases) {
        EufPipeline p(*k.tm);
        p.cfg.proof_generation = true;
        p.build();
        p.assert_formula(k.formula);
        ASSERT_FALSE(p.engine->solve()) << k.name;
        proof::Proof* root = p.engine->get_unsat_proof();
        ASSERT_NE(nullptr, root) << k.name;
        EXPECT_TRUE(p.engine->check_unsat_proof(root, nullptr)) << k.name;
        const std::vector<dpll::proof::TheoryProof*> tps =
            nodes_below<dpll::proof::TheoryProof>(root);
        EXPECT_FALSE(tps.empty()) << k.name;
        bool card = false;
        for (dpll::proof::TheoryProof* tp : tps) {
            if (tp->get_solver() == p.euf) {
                EXPECT_NE(nullptr, dynamic_cast<euf::EqProof*>(tp->get_proof())) << k.name;
            } else {
                EXPECT_EQ(nullptr, tp->get_solver()) << k.name;
                EXPECT_NE(nullptr,
                          dynamic_cast<CardinalityChecker::CardValueProof*>(tp->get_proof()))
                    << k.name;
                card = true;
            }
        }
        EXPECT_EQ(k.cardinality, card) << k.name;
    }
}

}  // namespace
}  // namespace tarn
