// EUF combined with an order theory over the integers through interface equalities, decided
// by the engine on random formulas with push and pop and checked against brute force, under
// every generation policy that generates, with and without equality propagation.
#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "cnffront.h"
#include "combinationfixture.h"
#include "preprocessing/randomformulas.h"

namespace tarn {
namespace {

// Decides conjunctions of a <= b, a = b and their negations over integer terms (uninterpreted
// applications are opaque variables), plus the equalities other solvers propagate. Its model
// gives each term the length of the longest strict chain below it, which equates many
// unrelated terms (so that EUF often disagrees), unless that breaks a disequality; then every
// strongly connected class gets a value of its own.
class OrderTheory : public TheorySolver {
  public:
    explicit OrderTheory(TermManager* m) : TheorySolver(m) {}
    // The equalities still on the trail are this solver's own copies, so it destroys them here.
    ~OrderTheory() override {
        for (TheoryEq* e : eqs) e->destroy();
    }

    const char* get_name() const override { return "la"; }
    bool is_alien(Term_ const* t) override { return arith_alien(*manager, t); }
    std::uint16_t tell_atom(Term_ const* a) override {
        Symbol const* s = a->get_symbol();
        // An equality is taken only when both sides are integers; one between Booleans, say, is
        // declined.
        const bool mine =
            s == manager->get_int_leq_symbol() ||
            (manager->is_equality(s) && is_int(a->get_child(0)) && is_int(a->get_child(1)));
        return tell_answer(mine, mine);
    }
    void retract_atom(Term_ const*) override {}
    // Remembers the lengths of both trails, so that cancel_until can cut them back together.
    void new_decision_level() override { lim.emplace_back(lits.size(), eqs.size()); }
    void cancel_until(int level) override {
        // A level that is not below the current one leaves everything as it is.
        if (lim.size() <= static_cast<std::size_t>(level)) return;
        // lim[level] holds the lengths from just before level + 1 was opened. With levels opened
        // at 1 and then 3 literals, cancel_until(0) keeps 1 literal and cancel_until(1) keeps 3.
        lits.resize(lim[level].first);
        // The vector holds plain pointers, so the copies must be destroyed before the resize drops
        // them.
        for (std::size_t k = lim[level].second; k < eqs.size(); ++k) eqs[k]->destroy();
        eqs.resize(lim[level].second);
        lim.resize(level);
    }
    // Never refuses: a contradiction comes to light in the next check.
    bool assume(TheoryLit l) override {
        lits.push_back(l);
        return true;
    }
    bool assume(TheoryEq* e) override {
        // Takes a copy that this solver owns until cancel_until or the destructor destroys it.
        // Equalities over other types are ignored without complaint.
        if (is_int(e->lhs) && is_int(e->rhs)) eqs.push_back(e->new_copy());
        return true;
    }
    bool check(bool) override { return solve(); }
    void get_conflict(std::vector<TheoryLit>& out) override { out = conflict; }
    // Recomputes nodes and value from the current trails. The values are refreshed only if solve()
    // finds no conflict.
    void build_abstract_model() override { solve(); }
    void build_model() override { solve(); }
    Term_ const* get_model_value(Term_ const* t) override {
        // A term that was in no literal, equality or interface term at the last solve() has no
        // node, hence no value.
        const int k = index_of(t);
        return k < 0 ? nullptr : manager->make_number(value[k]);
    }
    lbool equal_in_model(Term_ const* a, Term_ const* b) override {
        const int x = index_of(a), y = index_of(b);
        if (x < 0 || y < 0) return l_Undef;
        return value[x] == value[y] ? l_True : l_False;
    }
    void notify_interface_term(Term_ const* t) override {
        // solve() gives these terms a node even when no literal mentions them, so equal_in_model
        // can answer for them.
        if (is_int(t)) shared.push_back(t);
    }
    void retract_interface_term(Term_ const* t) override {
        // Removes one occurrence, so a term notified twice stays shared until it is retracted
        // twice.
        auto it = std::find(shared.begin(), shared.end(), t);
        if (it != shared.end()) shared.erase(it);
    }

  private:
    bool is_int(Term_ const* t) const {
        return t->get_symbol()->get_output_type() == manager->get_int_type();
    }
    // The position in nodes is the term's vertex number in solve(); it holds until the next
    // solve() clears the list.
    int index_of(Term_ const* t) const {
        auto it = std::find(nodes.begin(), nodes.end(), t);
        return it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
    }
    int node(Term_ const* t) {
        const int k = index_of(t);
        if (k >= 0) return k;
        nodes.push_back(t);
        return static_cast<int>(nodes.size()) - 1;
    }

    // false: conflict (every literal and the explanations of every received equality).
    bool solve() {
        nodes.clear();
        for (Term_ const* t : shared) node(t);
        // A pair (a, b) in le stands for a <= b, in lt for a < b and in ne for a != b.
        std::vector<std::pair<int, int>> le, lt, ne;
        for (TheoryLit l : lits) {
            const int a = node(l.atom()->get_child(0)), b = node(l.atom()->get_child(1));
            if (manager->is_equality(l.atom()->get_symbol())) {
                if (l.negated()) {
                    ne.emplace_back(a, b);
                } else {
                    le.emplace_back(a, b);
                    le.emplace_back(b, a);
                }
            } else if (l.negated()) {
                // The negation of a <= b is b < a, hence the swapped pair.
                lt.emplace_back(b, a);
            } else {
                le.emplace_back(a, b);
            }
        }
        for (TheoryEq* e : eqs) {
            const int a = node(e->lhs), b = node(e->rhs);
            le.emplace_back(a, b);
            le.emplace_back(b, a);
        }
        const std::size_t n = nodes.size();
        // reach[u][v] says that u <= v follows from the edges. The diagonal is set because every
        // term is <= itself.
        std::vector<std::vector<char>> reach(n, std::vector<char>(n, 0));
        for (std::size_t k = 0; k < n; ++k) reach[k][k] = 1;
        for (auto& e : le) reach[e.first][e.second] = 1;
        for (auto& e : lt) reach[e.first][e.second] = 1;
        // Transitive closure in Warshall's manner; the intermediate node k has to be the outermost
        // loop for one pass to be enough.
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t u = 0; u < n; ++u) {
                for (std::size_t v = 0; v < n; ++v) {
                    if (reach[u][k] && reach[k][v]) reach[u][v] = 1;
                }
            }
        }
        bool ok = true;
        // a < b fails once b reaches a. For a < a the diagonal already gives the conflict.
        for (auto& e : lt) ok = ok && !reach[e.second][e.first];
        // a != b fails only if each side reaches the other, which forces them equal.
        for (auto& e : ne) ok = ok && !(reach[e.first][e.second] && reach[e.second][e.first]);
        if (!ok) {
            conflict = lits;
            for (TheoryEq* e : eqs) e->explain(conflict, nullptr);
            // An explanation may repeat a literal that is already there. Sorting puts equal
            // literals side by side, as std::unique drops only neighbours.
            std::sort(conflict.begin(), conflict.end(),
                      [](TheoryLit x, TheoryLit y) { return x.word() < y.word(); });
            conflict.erase(std::unique(conflict.begin(), conflict.end()), conflict.end());
            return false;
        }
        value.assign(n, 0);
        // Longest paths by repeated relaxation. With no conflict no cycle has a strict edge, so a
        // longest chain needs at most n - 1 edges and n rounds settle it. For a < b and b < c the
        // values become 0, 1 and 2.
        for (std::size_t round = 0; round < n; ++round) {
            for (auto& e : le) value[e.second] = std::max(value[e.second], value[e.first]);
            for (auto& e : lt) value[e.second] = std::max(value[e.second], value[e.first] + 1);
        }
        bool separated = true;
        // Unrelated terms often share a value, such as two that both start at 0, which a
        // disequality between them forbids.
        for (auto& e : ne) separated = separated && value[e.first] != value[e.second];
        if (!separated) {
            // Classes ordered by their number of strict ancestors, ties by their first node.
            std::vector<std::pair<std::pair<int, int>, int>> order;
            for (std::size_t v = 0; v < n; ++v) {
                int anc = 0, first = static_cast<int>(v);
                for (std::size_t u = 0; u < n; ++u) {
                    // Members of one class get the same count and the same first node, hence the
                    // same key. A class strictly below another has a smaller count, as the upper
                    // one also counts the lower one's members, so sorting by key respects the
                    // order.
                    if (reach[u][v] && !reach[v][u]) ++anc;
                    if (reach[u][v] && reach[v][u]) first = std::min(first, static_cast<int>(u));
                }
                order.push_back({{anc, first}, static_cast<int>(v)});
            }
            std::sort(order.begin(), order.end());
            int rank = -1;
            for (std::size_t k = 0; k < n; ++k) {
                // The rank moves on only when the key changes. For nodes 0, 1, 2 with 1 <= 2 and 0
                // != 1 the keys are (0,0), (0,1), (1,2) and the values 0, 1, 2, where the chain
                // lengths were all 0.
                if (k == 0 || order[k].first != order[k - 1].first) ++rank;
                value[order[k].second] = rank;
            }
        }
        return true;
    }

    std::vector<TheoryLit> lits;
    std::vector<TheoryEq*> eqs;
    // For each open level, the lengths of lits and eqs when it was opened.
    std::vector<std::pair<std::size_t, std::size_t>> lim;
    // Not tied to decision levels: cancel_until leaves it alone.
    std::vector<Term_ const*> shared;
    std::vector<Term_ const*> nodes;
    std::vector<int> value;
    std::vector<TheoryLit> conflict;
};

// CnfFront is the second base, so its conversion and sink are destroyed before the fixture's
// engine they feed.
struct CombinedSearch : CombinationFixture, CnfFront {};

// Seven atoms span the random formulas. Brute force first lists which truth assignments to the
// atoms are possible at all; a set of formulas is then satisfiable exactly when one of those
// satisfies them all. The engine is asked after every step, so pushes and pops are checked as
// well: 6 settings times 150 seeds times 10 steps make 9000 answers.
TEST_F(CombinedSearch, UninterpretedFunctionsOverOrdersAgainstBruteForce) {
    // x0, x1, x2, f(x0), f(x1) take values 0..4: enough for any order of five terms.
    std::vector<Term_ const*> terms{i[0], i[1], i[2], app(f, i[0]), app(f, i[1])};
    int sat = 0, unsat = 0;
    for (int policy : {0, 1, 2}) {
        for (bool propagation : {true, false}) {
            cfg.theory.interface_eq_policy = policy;
            cfg.theory.eq_propagation = propagation;
            for (unsigned seed = 1; seed <= 150; ++seed) {
                // Seeded afresh for each setting, so all six face the same random draws.
                std::mt19937 rng(seed);
                build_la();
                mgr->install_tsolver(TheoryManager::LA, new OrderTheory(&tm));
                attach(&tm, engine.get(), mgr.get());
                // The atoms of x0 = x1 by order and f(x0) = f(x1), then random ones.
                std::vector<Term_ const*> atoms{leq(i[0], i[1]), leq(i[1], i[0]),
                                                eq(terms[3], terms[4])};
                while (atoms.size() < 7) {
                    Term_ const* a = terms[rng() % terms.size()];
                    Term_ const* b = terms[rng() % terms.size()];
                    if (a == b) continue;
                    Term_ const* t = rng() % 2 ? eq(a, b) : leq(a, b);
                    // Each atom stands for one bit of the mask, so a duplicate is drawn again.
                    if (std::find(atoms.begin(), atoms.end(), t) == atoms.end()) atoms.push_back(t);
                }
                // The atom assignments some interpretation (with f a function) gives.
                std::set<unsigned> realizable;
                for (int code = 0; code < 5 * 5 * 5 * 5 * 5; ++code) {
                    int v[5];
                    // Reads code as five base-5 digits, lowest first: 7 gives the values 2, 1, 0,
                    // 0, 0.
                    for (int k = 0, c = code; k < 5; ++k, c /= 5) v[k] = c % 5;
                    // Equal arguments must have equal images: v[3] and v[4] are f(x0) and f(x1).
                    // No term applies f to x2, so it adds no such condition.
                    if (v[0] == v[1] && v[3] != v[4]) continue;
                    unsigned mask = 0;
                    for (std::size_t k = 0; k < atoms.size(); ++k) {
                        const int a = static_cast<int>(
                            std::find(terms.begin(), terms.end(), atoms[k]->get_child(0)) -
                            terms.begin());
                        const int b = static_cast<int>(
                            std::find(terms.begin(), terms.end(), atoms[k]->get_child(1)) -
                            terms.begin());
                        const bool is_eq = tm.is_equality(atoms[k]->get_symbol());
                        // Bit k is the truth of atom k. With all five values equal every atom
                        // holds and the mask is 127.
                        if (is_eq ? v[a] == v[b] : v[a] <= v[b]) mask |= 1u << k;
                    }
                    realizable.insert(mask);
                }
                RandomFormulas gen(tm, atoms, seed * 7919);
                std::vector<std::vector<Term_ const*>> frames(1);
                for (int step = 0; step < 10; ++step) {
                    const unsigned op = rng() % 5;
                    // At most two pushes are open at once, and the bottom frame is never popped. A
                    // push or pop that is not allowed turns into an assertion.
                    if (op == 0 && frames.size() < 3) {
                        push();
                        frames.emplace_back();
                    } else if (op == 1 && frames.size() > 1) {
                        pop();
                        frames.pop_back();
                    } else {
                        // Often a plain literal, so that tight conjunctions occur.
                        Term_ const* g = gen.make(rng() % 2 ? 0 : 2);
                        if (g->get_arity() > 0 && rng() % 2) g = tm.make_not(g);
                        assert_formula(g);
                        frames.back().push_back(g);
                    }
                    bool expected = false;
                    // One and the same mask has to satisfy the formulas of all open frames. With
                    // nothing asserted yet any mask will do, so the answer is satisfiable.
                    for (unsigned mask : realizable) {
                        bool ok = true;
                        for (const auto& fr : frames) {
                            for (Term_ const* g : fr) ok = ok && gen.eval(g, mask);
                        }
                        expected = expected || ok;
                    }
                    ASSERT_EQ(expected, engine->solve())
                        << "policy " << policy << " propagation " << propagation << " seed " << seed
                        << " step " << step;
                    (expected ? sat : unsat)++;
                }
            }
        }
    }
    // Guards against a one-sided sample, in which a solver that gives the same answer every time
    // could pass.
    EXPECT_GT(sat, 200);
    EXPECT_GT(unsat, 200);
}

}  // namespace
}  // namespace tarn
