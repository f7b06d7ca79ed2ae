// Random runs of the congruence-closure engine against two independent references: a naive
// congruence closure (consistency, conflict reasons, implied atoms and their reasons) and a
// twin engine fed the same operations that never explains anything (the state an engine must
// keep however explanations cut and replay its log).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "rewriting/iesimplifier.h"
#include "theories/euf/euf_terms.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace {

using euf::Solver;
using euftest::Lit;

// One literal that the twin reported as implied. The position is a log size that explain_implied
// hands back to the engine under test, and the level is the index into levels at that time, which
// backtrack uses to drop the entry.
struct Implied {
    Term_ const* atom;
    bool negated;
    std::size_t position;
    std::size_t level;
};

// Whether p proves l = r (either way round) from hypotheses among `hyps`.
bool proves(euf::EqProof* p, Term_ const* l, Term_ const* r, const std::set<Term_ const*>& hyps) {
    auto same = [&](Term_ const* s, Term_ const* t) {
        return (p->get_left() == s && p->get_right() == t) ||
               (p->get_left() == t && p->get_right() == s);
    };
    // Checked before the kind of proof is looked at, so every nested step must also have exactly
    // the ends its parent expects.
    if (!same(l, r)) return false;
    if (auto* h = dynamic_cast<euf::EqHyp*>(p)) return hyps.count(h->get_atom()) > 0;
    if (auto* t = dynamic_cast<euf::EqTrans*>(p)) {
        Term_ const* cur = t->get_left();
        for (euf::EqProof* st : t->get_steps()) {
            // A step may be stored in either direction. After reaching b, a step c = b leads on to
            // c. A step that does not touch cur fails in the recursive call, because its ends
            // cannot match.
            Term_ const* next = st->get_left() == cur ? st->get_right() : st->get_left();
            if (!proves(st, cur, next, hyps)) return false;
            cur = next;
        }
        return cur == t->get_right();
    }
    if (auto* c = dynamic_cast<euf::EqCongr*>(p)) {
        Term_ const* s = c->get_left();
        Term_ const* u = c->get_right();
        if (s->get_symbol() != u->get_symbol() || c->get_args().size() != s->get_arity()) {
            return false;
        }
        for (std::size_t i = 0; i < c->get_args().size(); ++i) {
            euf::EqProof* a = c->get_args()[i];
            // A null argument proof stands for two identical arguments, so the children must then
            // be the same term.
            if (a ? !proves(a, s->get_child(i), u->get_child(i), hyps)
                  : s->get_child(i) != u->get_child(i)) {
                return false;
            }
        }
        return true;
    }
    // Both wrappers carry a proof that equates the two terms declared unequal, so it has to join
    // the same pair.
    if (auto* n = dynamic_cast<euf::EqNeq*>(p)) return proves(n->get_proof(), l, r, hyps);
    if (auto* n = dynamic_cast<euf::EqNumericNeq*>(p)) return proves(n->get_proof(), l, r, hyps);
    return false;
}

// Drives engines a and b through the same operations, but asks only a for conflicts and reasons.
// The levels vector mirrors the open levels, with entry 0 as the base, and supplies the literals
// given to the oracle.
class RandomEuf {
  public:
    explicit RandomEuf(unsigned seed) : rng(seed), oracle(v.tm) {
        for (Solver* s : {&a, &b}) {
            s->keep_told_atoms = true;
            // Even seeds build proofs and odd seeds run without them, where the returned proof is
            // null.
            s->proofs_enabled = seed % 2 == 0;
            s->record_congruences = true;
        }
        // Twelve terms over four constants keep collisions frequent. For example, a = b makes f(a)
        // meet f(b), and g(a, b) meet g(b, a).
        std::vector<Term_ const*> base = {v.a, v.b, v.c, v.d};
        for (Term_ const* t : base) universe.push_back(t);
        for (Term_ const* t : base) universe.push_back(v.f(t));
        universe.push_back(v.f(v.f(v.a)));
        universe.push_back(v.g(v.a, v.b));
        universe.push_back(v.g(v.b, v.a));
        universe.push_back(v.g(v.c, v.f(v.d)));
        // The variables come first because random_literal draws its left side from the first three
        // entries.
        ints = {v.x, v.y, v.z, v.num(0), v.num(1)};
    }

    void run(int steps) {
        levels.assign(1, {});
        for (int i = 0; i < steps; ++i) {
            int op = pick(100);
            // A conflict is resolved before any other operation, so nothing is asserted or
            // checkpointed on top of it. Otherwise, of 100 draws, 12 open a level, 10 close some,
            // 18 explain, 3 change the limit and 57 assert.
            if (!b.check()) {
                resolve_conflict();
            } else if (op < 12) {
                checkpoint();
            } else if (op < 22) {
                backtrack(1 + pick(2));
            } else if (op < 40) {
                explain_implied();
                continue;  // leave the cut in place for the next operation
            } else if (op < 43) {
                std::size_t k = pick(4);
                // Both engines need the same limit, since it decides which told atoms return after
                // a backtrack and compare checks which terms have nodes.
                a.set_backtrack_keep_told_checkpoint_limit(k);
                b.set_backtrack_keep_told_checkpoint_limit(k);
            } else {
                assert_random();
            }
            compare();
        }
    }

  private:
    std::size_t pick(std::size_t n) {
        // The range includes both ends, so n must be at least 1; zero would wrap around to a huge
        // upper bound.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    }

    Lit random_literal() {
        bool value = pick(3) != 0;
        if (pick(4) == 0) {
            std::size_t i = pick(3);
            // The offset is 1 to 4 modulo 5, so j never equals i. With i = 2 and a draw of 3, j is
            // 6 % 5 = 1, giving z and y. At least one side is therefore a variable.
            std::size_t j = (i + 1 + pick(ints.size() - 1)) % ints.size();
            return {v.eq(ints[i], ints[j]), value};
        }
        if (pick(3) == 0) return {v.p(universe[pick(universe.size())]), value};
        Term_ const* s = universe[pick(universe.size())];
        Term_ const* t = universe[pick(universe.size())];
        // Drawing the same term twice gives a predicate on it instead of a trivial equality.
        if (s == t) return {v.p(s), value};
        return {v.eq(s, t), value};
    }

    std::vector<Lit> live() const {
        std::vector<Lit> out;
        for (const auto& l : levels) {
            for (const auto& e : l) out.push_back(e.first);
        }
        return out;
    }

    void assert_random() {
        Lit l = random_literal();
        bool interface = v.tm.is_equality(l.first->get_symbol()) && pick(4) == 0;
        Term_ const* lhs = l.first->get_child(0);
        Term_ const* rhs = interface ? l.first->get_child(1) : nullptr;
        // The recorded literal becomes the interface equality, because that is the atom the engine
        // names in its reasons; resolve_conflict looks reasons up among the recorded literals.
        if (interface) l.first = make_interface_equality(&v.tm, lhs, rhs);
        for (Solver* s : {&a, &b}) {
            if (interface) {
                s->tell_atom(lhs);
                s->tell_atom(rhs);
                s->push_constraint(lhs, rhs, l.second);
            } else {
                // The atom is told first because push_constraint throws for an atom that has no
                // node.
                s->tell_atom(l.first);
                s->push_constraint(l.first, l.second);
            }
        }
        std::size_t pos = b.undo_size();
        levels.back().emplace_back(l, pos);
        std::vector<Lit> lits = live();
        EXPECT_EQ(oracle.consistent(lits), b.check());
        // Implied atoms are entailed, and both engines agree on them and their positions.
        Term_ const* at;
        bool neg;
        std::size_t p;
        // The twin's queue is emptied first and then matched entry by entry, so the order of the
        // implied atoms must agree as well as their contents.
        std::vector<Implied> from_b;
        while (b.get_next_implied(&at, &neg, &p)) from_b.push_back({at, neg, p, levels.size() - 1});
        std::size_t i = 0;
        while (a.get_next_implied(&at, &neg, &p)) {
            ASSERT_LT(i, from_b.size());
            EXPECT_EQ(from_b[i].atom, at);
            EXPECT_EQ(from_b[i].negated, neg);
            EXPECT_EQ(from_b[i].position, p);
            ++i;
        }
        EXPECT_EQ(from_b.size(), i);
        for (const Implied& im : from_b) {
            // Inconsistent literals entail everything, so the oracle is asked only in a consistent
            // state. Entries recorded during a conflict belong to the innermost level and are
            // dropped when the conflict is resolved.
            if (b.check()) {
                EXPECT_TRUE(oracle.entails(lits, im.atom, !im.negated));
            }
            implied.push_back(im);
        }
    }

    void checkpoint() {
        a.push_checkpoint();
        b.push_checkpoint();
        levels.emplace_back();
    }

    void backtrack(std::size_t n) {
        // The base level is never closed. With one checkpoint open, a request for two closes one;
        // with none open, nothing happens.
        n = std::min(n, levels.size() - 1);
        if (n == 0) return;
        a.backtrack(n);
        b.backtrack(n);
        levels.resize(levels.size() - n);
        // Runs after levels has shrunk, so an entry from a closed level has an index past the end.
        // Its position would refer to undone log entries.
        implied.erase(
            std::remove_if(implied.begin(), implied.end(),
                           [this](const Implied& im) { return im.level >= levels.size(); }),
            implied.end());
    }

    void resolve_conflict() {
        std::vector<Term_ const*> out;
        bool first_negated = false;
        euf::EqProof* p = a.get_conflict(out, first_negated);
        // A numeric relation is not a kind that proves can follow, so that conflict is judged by
        // its reasons alone.
        if (p && !dynamic_cast<euf::EqNumericRel*>(p)) {
            EXPECT_TRUE(proves(p, p->get_left(), p->get_right(),
                               std::set<Term_ const*>(out.begin(), out.end())));
        }
        proof::release(p);
        std::vector<Lit> lits = live();
        std::set<Lit> asserted(lits.begin(), lits.end());
        std::vector<Lit> reasons;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Only the first reason can be negated. With first_negated set, p(b), p(a), a = b
            // reads as p(b) false, p(a) true and a = b true.
            Lit r(out[i], !(i == 0 && first_negated));
            EXPECT_TRUE(asserted.count(r)) << r.first->to_str() << " " << r.second;
            reasons.push_back(r);
        }
        EXPECT_FALSE(oracle.consistent(reasons));
        // Closing one level is enough, because the literal that caused the conflict was asserted
        // in the innermost one. At the base there is no level to close, so both engines start
        // afresh.
        if (levels.size() > 1) {
            backtrack(1);
        } else {
            a.reset();
            b.reset();
            levels.assign(1, {});
            implied.clear();
        }
        compare();
    }

    void explain_implied() {
        if (implied.empty()) return;
        const Implied im = implied[pick(implied.size())];
        std::vector<Term_ const*> out;
        bool first_negated = false;
        euf::EqProof* p =
            a.get_implied_reason(im.atom, im.position, im.negated, out, first_negated);
        proof::release(p);
        std::vector<Lit> before;
        for (const auto& l : levels) {
            for (const auto& e : l) {
                // The bound is inclusive because the assertion that triggers an implication can
                // end at the very position reported. For a position of 40, a literal recorded at
                // 40 may be a reason, but one at 43 may not.
                if (e.second <= im.position) before.push_back(e.first);
            }
        }
        std::set<Lit> allowed(before.begin(), before.end());
        std::vector<Lit> reasons;
        for (std::size_t i = 0; i < out.size(); ++i) {
            Lit r(out[i], !(i == 0 && first_negated));
            EXPECT_TRUE(allowed.count(r)) << "reason not asserted before position " << im.position
                                          << ": " << r.first->to_str() << " " << r.second << dump();
            reasons.push_back(r);
        }
        // The reasons must also suffice by themselves, without the other live literals.
        EXPECT_TRUE(oracle.entails(reasons, im.atom, !im.negated)) << im.atom->to_str();
    }

    // The live literals by level, with their positions.
    std::string dump() const {
        std::string o = "\n";
        for (std::size_t i = 0; i < levels.size(); ++i) {
            for (const auto& e : levels[i]) {
                o += std::to_string(i) + ": " + e.first.first->to_str() + " " +
                     std::to_string(e.first.second) + " @" + std::to_string(e.second) + "\n";
            }
        }
        return o;
    }
    // Same level, consistency, known terms and classes as the twin that never explains.
    void compare() {
        ASSERT_EQ(b.get_level(), a.get_level());
        ASSERT_EQ(b.check(), a.check());
        // Positions recorded from the twin are passed to the other engine, so the two logs must
        // have equal sizes.
        ASSERT_EQ(b.undo_size(), a.undo_size());
        std::vector<Term_ const*> terms = universe;
        terms.insert(terms.end(), ints.begin(), ints.end());
        for (std::size_t i = 0; i < terms.size(); ++i) {
            ASSERT_EQ(b.has_node(terms[i]), a.has_node(terms[i])) << terms[i]->to_str();
            for (std::size_t j = 0; j < i; ++j) {
                // Nodes are checked first because the representative of an unknown term is null,
                // and two unknown terms would otherwise count as equal. Only the grouping is
                // compared, not which term is the root.
                bool same_b = b.has_node(terms[i]) && b.has_node(terms[j]) &&
                              b.get_representative(terms[i]) == b.get_representative(terms[j]);
                bool same_a = a.has_node(terms[i]) && a.has_node(terms[j]) &&
                              a.get_representative(terms[i]) == a.get_representative(terms[j]);
                ASSERT_EQ(same_b, same_a) << terms[i]->to_str() << " " << terms[j]->to_str();
            }
        }
    }

    std::mt19937 rng;
    // Declared before the oracle and the engines, which are built from its term manager and must
    // be destroyed before it.
    euftest::Vocabulary v;
    euftest::NaiveClosure oracle;
    Solver a{&v.tm};
    Solver b{&v.tm};
    std::vector<Term_ const*> universe;
    std::vector<Term_ const*> ints;
    // Per open level: the literals asserted in it with the log size right after each.
    std::vector<std::vector<std::pair<Lit, std::size_t>>> levels;
    std::vector<Implied> implied;
};

TEST(EufSolverRandom, AgreesWithNaiveClosureAndTwin) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        RandomEuf r(seed);
        r.run(250);
        // A failed ASSERT leaves only the function it is in, so the fatal state is tested here to
        // stop before the next seed.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tarn
