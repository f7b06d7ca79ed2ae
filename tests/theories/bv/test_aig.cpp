// The AIG manager: node layout, every simplification rule, creation order, and the property
// that simplified ANDs keep the meaning of the unsimplified node.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "theories/bv/aig.h"
#include "theories/bv/bitblast_harness.h"
#include "util/terminationtest.h"

namespace tarn {
namespace {

using bvtest::AigSimulator;

// A manager with variables x, y, z created in this order.
struct Env {
    // The manager has to stay the first member, because the edges below are initialised from it in
    // declaration order.
    AigManager m;
    // The constant is node 1, so x, y and z take ids 2, 3 and 4, and the ids checked in later
    // tests build on that.
    unsigned long x = m.aig_var(1), y = m.aig_var(2), z = m.aig_var(3);
    unsigned long T = m.aig_true(), F = m.aig_false();
    // Stores the AND as given, with no rule applied. The rows use it for operand shapes that
    // aig_and would fold, such as N(x, x), and to look up an expected node.
    unsigned long N(unsigned long a, unsigned long b) { return m.aig_nosimpl_and(a, b); }
    static unsigned long n(unsigned long e) { return AigManager::aig_not(e); }
};

// Both members are functions of the Env because an edge belongs to one manager and each row runs
// in a fresh one. The operands function may add nodes freely, since the loop starts counting after
// it has run.
struct RuleRow {
    const char* name;
    std::function<std::pair<unsigned long, unsigned long>(Env&)> operands;
    // The expected result, evaluated after the AND (a new node is found by nosimpl_and).
    std::function<unsigned long(Env&)> expected;
    // Nodes that aig_and itself adds: 0 when the result is a constant or an edge that exists
    // already, 1 when the AND, as given or rewritten, has to be stored.
    int new_nodes;
};

// In the row names a and b are the operands, and a0, a1, b0, b1 are their children: for N(x, y) as
// a, a0 is x and a1 is y.
TEST(AigManager, OneRowPerSimplificationRule) {
    using P = std::pair<unsigned long, unsigned long>;
    const RuleRow rows[] = {
        {"1.1 a = b",
         [](Env& e) {
             return P{e.x, e.x};
         },
         [](Env& e) { return e.x; }, 0},
        {"1.2 a false",
         [](Env& e) {
             return P{e.F, e.x};
         },
         [](Env& e) { return e.F; }, 0},
        {"1.2 b false",
         [](Env& e) {
             return P{e.x, e.F};
         },
         [](Env& e) { return e.F; }, 0},
        {"1.3 a true",
         [](Env& e) {
             return P{e.T, e.x};
         },
         [](Env& e) { return e.x; }, 0},
        {"1.4 b true",
         [](Env& e) {
             return P{e.x, e.T};
         },
         [](Env& e) { return e.x; }, 0},
        {"I.1 leaf x and not x",
         [](Env& e) {
             return P{e.x, e.n(e.x)};
         },
         [](Env& e) { return e.F; }, 0},
        {"I.1 b = not a0",
         [](Env& e) {
             return P{e.N(e.x, e.y), e.n(e.x)};
         },
         [](Env& e) { return e.F; }, 0},
        {"I.2 b = not a1",
         [](Env& e) {
             return P{e.N(e.x, e.y), e.n(e.y)};
         },
         [](Env& e) { return e.F; }, 0},
        {"I.3 subsumption",
         [](Env& e) {
             // With x true, not x and z is false, so b holds whenever a does and a alone is the
             // result.
             return P{e.N(e.x, e.y), e.n(e.N(e.n(e.x), e.z))};
         },
         [](Env& e) { return e.N(e.x, e.y); }, 0},
        {"I.3 (x and y) and not (x and not y)",
         [](Env& e) {
             // Here y is the child that decides: a makes y true, which makes x and not y false and
             // b true.
             return P{e.N(e.x, e.y), e.n(e.N(e.x, e.n(e.y)))};
         },
         [](Env& e) { return e.N(e.x, e.y); }, 0},
        {"I.4 leaf subsumes",
         [](Env& e) {
             return P{e.x, e.n(e.N(e.n(e.x), e.z))};
         },
         [](Env& e) { return e.x; }, 0},
        {"I.5 b = a0",
         [](Env& e) {
             // The left child is complemented, so the match has to be on the whole edge and not
             // only on the node.
             return P{e.N(e.n(e.x), e.y), e.n(e.x)};
         },
         [](Env& e) { return e.N(e.n(e.x), e.y); }, 0},
        {"II.1 resolution",
         [](Env& e) {
             // Both operands rule out a value of y when x is true: the first needs y false, the
             // second y true. So x must be false, and y drops out.
             return P{e.n(e.N(e.x, e.y)), e.n(e.N(e.x, e.n(e.y)))};
         },
         [](Env& e) { return e.n(e.x); }, 0},
        {"II.2",
         [](Env& e) {
             // The left operand is not x and the right one is constant true, because not x and x
             // never holds. Only unsimplified nodes can have this shape.
             return P{e.n(e.N(e.x, e.x)), e.n(e.N(e.n(e.x), e.x))};
         },
         [](Env& e) { return e.n(e.x); }, 0},
        {"II.3",
         [](Env& e) {
             // The mirror of the row above: the left operand is constant true and the right one is
             // the complement of not x, which is x.
             return P{e.n(e.N(e.x, e.n(e.x))), e.n(e.N(e.n(e.x), e.n(e.x)))};
         },
         [](Env& e) { return e.x; }, 0},
        {"II.4",
         [](Env& e) {
             return P{e.n(e.N(e.x, e.y)), e.n(e.N(e.n(e.x), e.y))};
         },
         [](Env& e) { return e.n(e.y); }, 0},
        {"II.5 none",
         [](Env& e) {
             // The operands share x in the same polarity, and y and z are unrelated, so nothing
             // resolves and the plain AND is stored.
             return P{e.n(e.N(e.x, e.y)), e.n(e.N(e.x, e.z))};
         },
         [](Env& e) { return e.N(e.n(e.N(e.x, e.y)), e.n(e.N(e.x, e.z))); }, 1},
        {"II leaves",
         [](Env& e) {
             return P{e.n(e.x), e.n(e.y)};
         },
         [](Env& e) { return e.N(e.n(e.x), e.n(e.y)); }, 1},
        {"III.1 complemented a",
         [](Env& e) {
             return P{e.n(e.x), e.N(e.x, e.y)};
         },
         [](Env& e) { return e.F; }, 0},
        {"III.1 leaf not x and x",
         [](Env& e) {
             return P{e.n(e.x), e.x};
         },
         [](Env& e) { return e.F; }, 0},
        {"III.2",
         [](Env& e) {
             return P{e.n(e.y), e.N(e.x, e.y)};
         },
         [](Env& e) { return e.F; }, 0},
        {"III.3' crossed",
         [](Env& e) {
             // b makes x false, so x and z is false and the complemented a adds nothing to b.
             return P{e.n(e.N(e.x, e.z)), e.N(e.n(e.x), e.y)};
         },
         [](Env& e) { return e.N(e.n(e.x), e.y); }, 0},
        {"III.4' leaf b",
         [](Env& e) {
             return P{e.n(e.N(e.n(e.x), e.y)), e.x};
         },
         [](Env& e) { return e.x; }, 0},
        {"III.5' a = b0",
         [](Env& e) {
             return P{e.n(e.x), e.N(e.n(e.x), e.y)};
         },
         [](Env& e) { return e.N(e.n(e.x), e.y); }, 0},
        {"III.6' none",
         [](Env& e) {
             return P{e.n(e.x), e.y};
         },
         [](Env& e) { return e.N(e.n(e.x), e.y); }, 1},
        {"III.1 uncomplemented a",
         [](Env& e) {
             return P{e.x, e.N(e.n(e.x), e.y)};
         },
         [](Env& e) { return e.F; }, 0},
        {"III.3 crossed",
         [](Env& e) {
             // The conflict lies between the children, x in a and not x in b, so neither operand
             // has to be the complement of the other.
             return P{e.N(e.x, e.z), e.N(e.n(e.x), e.y)};
         },
         [](Env& e) { return e.F; }, 0},
        {"III.4 b = a0",
         [](Env& e) {
             return P{e.N(e.x, e.y), e.x};
         },
         [](Env& e) { return e.N(e.x, e.y); }, 0},
        {"III.5 a = b0",
         [](Env& e) {
             return P{e.x, e.N(e.x, e.y)};
         },
         [](Env& e) { return e.N(e.x, e.y); }, 0},
        {"III.6 none",
         [](Env& e) {
             return P{e.x, e.y};
         },
         [](Env& e) { return e.N(e.x, e.y); }, 1},
        {"3.1.1 b = a1",
         [](Env& e) {
             // Since b makes y true, not (x and y) shrinks to not x. One node is added, but it
             // stands on the leaves and not on the node x and y.
             return P{e.n(e.N(e.x, e.y)), e.y};
         },
         [](Env& e) { return e.N(e.n(e.x), e.y); }, 1},
        {"3.1.2 b = a0",
         [](Env& e) {
             return P{e.n(e.N(e.x, e.y)), e.x};
         },
         [](Env& e) { return e.N(e.x, e.n(e.y)); }, 1},
        {"3.1.3 a1 in b",
         [](Env& e) {
             // Only a is rewritten, to not x. The node y and z is kept as an operand, so the
             // rewrite still costs a single node.
             return P{e.n(e.N(e.x, e.y)), e.N(e.y, e.z)};
         },
         [](Env& e) { return e.N(e.n(e.x), e.N(e.y, e.z)); }, 1},
        {"3.1.3 a0 in b",
         [](Env& e) {
             return P{e.n(e.N(e.x, e.y)), e.N(e.x, e.z)};
         },
         [](Env& e) { return e.N(e.n(e.y), e.N(e.x, e.z)); }, 1},
        {"3.3.1 a = b1",
         [](Env& e) {
             return P{e.y, e.n(e.N(e.x, e.y))};
         },
         [](Env& e) { return e.N(e.y, e.n(e.x)); }, 1},
        {"3.3.2 a = b0",
         [](Env& e) {
             return P{e.x, e.n(e.N(e.x, e.y))};
         },
         [](Env& e) { return e.N(e.x, e.n(e.y)); }, 1},
        {"3.3.4 b1 in a",
         [](Env& e) {
             // The substitution works in this direction too: a makes y true, so the complemented b
             // shrinks to not x.
             return P{e.N(e.y, e.z), e.n(e.N(e.x, e.y))};
         },
         [](Env& e) { return e.N(e.N(e.y, e.z), e.n(e.x)); }, 1},
        {"3 and 2: AND node x and not x",
         [](Env& e) {
             // Both edges point to the same AND node and differ only in the complement, so the
             // result is false without a look at the children.
             return P{e.N(e.x, e.y), e.n(e.N(e.x, e.y))};
         },
         [](Env& e) { return e.F; }, 0},
    };
    // A new Env per row keeps a node left by one row from hiding a missing or surplus node in the
    // next.
    for (const RuleRow& r : rows) {
        Env e;
        const auto ab = r.operands(e);
        // Counted after the operands are built, so that only nodes added by aig_and show up in the
        // difference.
        const std::uint64_t before = e.m.num_nodes();
        const unsigned long got = e.m.aig_and(ab.first, ab.second);
        // This count must come before r.expected runs, which could itself add the node it looks
        // for. The same check after it then proves that the lookup found everything in place.
        EXPECT_EQ(before + r.new_nodes, e.m.num_nodes()) << r.name;
        EXPECT_EQ(r.expected(e), got) << r.name;
        EXPECT_EQ(before + r.new_nodes, e.m.num_nodes()) << r.name << ": expected node missing";
        // Swapped operands give the same edge (no rule is one-sided in meaning).
        const unsigned long swapped = e.m.aig_and(ab.second, ab.first);
        AigSimulator sim;
        // One word holds 64 input points, so pass 0 covers all 8 assignments of x, y and z.
        // Comparing words and not edges accepts a different node with the same function.
        sim.run({got, swapped}, [](int v) { return bvtest::exhaustive_input(v, 0); });
        EXPECT_EQ(sim.value(got), sim.value(swapped)) << r.name;
    }
}

TEST(AigManager, EdgeCases) {
    Env e;
    // The constant is an ordinary node with id 1 and no children. True is its plain edge and false
    // the complemented one.
    EXPECT_EQ(1u, AigManager::node(e.T)->id);
    EXPECT_EQ(0u, AigManager::node(e.T)->left);
    EXPECT_EQ(0u, AigManager::node(e.T)->right);
    EXPECT_EQ(AigManager::aig_not(e.T), e.F);
    EXPECT_EQ(2u, AigManager::node(e.x)->id);  // the first node after the constant
    // Index 0 is no variable: it yields the constant true.
    EXPECT_EQ(e.T, e.m.aig_var(0));
    const unsigned long v7 = e.m.aig_var(7);
    EXPECT_EQ(v7, e.m.aig_var(7));
    // A negative index is kept sign-extended in the left field, and var_index turns it back into
    // -5.
    const unsigned long vneg = e.m.aig_var(-5);
    EXPECT_EQ(-5, AigManager::var_index(AigManager::node(vneg)));
    EXPECT_EQ(static_cast<unsigned long>(-5L), AigManager::node(vneg)->left);

    const unsigned long xy = e.m.aig_and(e.x, e.y);
    const std::uint64_t n = e.m.num_nodes();
    // Swapped operands reach the stored node, because the children are put in id order before the
    // lookup.
    EXPECT_EQ(xy, e.m.aig_and(e.y, e.x));
    EXPECT_EQ(n, e.m.num_nodes());
    const AigManager::Aig_* g = AigManager::node(xy);
    EXPECT_EQ(e.x, g->left);  // smaller id on the left
    EXPECT_EQ(e.y, g->right);
    // Ids are handed out without gaps. The constant, x, y, z, the variables 7 and -5 and this AND
    // make 7 nodes, so the newest id is 7.
    EXPECT_EQ(g->id, n);

    EXPECT_EQ(e.T, e.m.aig_iff(e.x, e.x));
    EXPECT_EQ(e.F, e.m.aig_iff(e.x, Env::n(e.x)));
    EXPECT_EQ(e.y, e.m.aig_ite(e.T, e.y, e.z));
    EXPECT_EQ(e.z, e.m.aig_ite(e.F, e.y, e.z));
    EXPECT_EQ(e.y, e.m.aig_ite(e.x, e.y, e.y));
}

TEST(AigManager, IteAndIffCreationOrder) {
    Env e;
    const std::uint64_t base = e.m.num_nodes();
    // Creation order shows only in the ids. The aig_and calls after this find the nodes that
    // aig_ite made, and with base 4 the ids of p, q and r must be 5, 6 and 7.
    const unsigned long r = e.m.aig_ite(e.x, e.y, e.z);
    // p = not x and z first, then q = x and y, then the OR node.
    const unsigned long p = e.m.aig_and(Env::n(e.x), e.z), q = e.m.aig_and(e.x, e.y);
    EXPECT_EQ(base + 1, AigManager::node(p)->id);
    EXPECT_EQ(base + 2, AigManager::node(q)->id);
    EXPECT_EQ(base + 3, AigManager::node(r)->id);
    // The OR is stored as not (not p and not q), hence the complemented result.
    EXPECT_TRUE(AigManager::is_neg(r));

    // The node for both false comes first, then the one for both true, then their OR, with ids 8,
    // 9 and 10.
    const unsigned long f = e.m.aig_iff(e.y, e.z);
    const unsigned long p2 = e.m.aig_and(Env::n(e.y), Env::n(e.z)), q2 = e.m.aig_and(e.y, e.z);
    EXPECT_EQ(base + 4, AigManager::node(p2)->id);
    EXPECT_EQ(base + 5, AigManager::node(q2)->id);
    EXPECT_EQ(base + 6, AigManager::node(f)->id);

    AigSimulator sim;
    sim.run({r, f}, [](int v) { return bvtest::exhaustive_input(v, 0); });
    // Bit k of the word for variable v is bit v - 1 of k. At k = 5, x and z are 1 and y is 0, so
    // both the ite and the iff give 0.
    const std::uint64_t X = bvtest::exhaustive_input(1, 0), Y = bvtest::exhaustive_input(2, 0),
                        Z = bvtest::exhaustive_input(3, 0);
    EXPECT_EQ((X & Y) | (~X & Z), sim.value(r));
    EXPECT_EQ(~(Y ^ Z), sim.value(f));
}

TEST(AigManager, TableGrowsBeforeInsertEvenOnAHit) {
    AigManager m;
    // The last of these calls still saw 21 nodes and left the table at 31 buckets. The next call
    // sees 22 and grows it, although it adds nothing.
    for (int v = 1; v <= 21; ++v) m.aig_var(v);
    EXPECT_EQ(22u, m.num_nodes());
    EXPECT_EQ(31u, m.store().bucket_count());
    const unsigned long x = m.aig_var(1);  // found
    EXPECT_EQ(73u, m.store().bucket_count());
    EXPECT_EQ(22u, m.num_nodes());
    // The node keeps its id across the growth, so existing edges and child order stay valid.
    EXPECT_EQ(2u, AigManager::node(x)->id);
}

TEST(AigManager, PollsTheTerminationTestWhileOneCircuitGrows) {
    struct Stop : TerminationTest {
        // Mutable because the call operator is const.
        mutable int polls = 0;
        void operator()() const override {
            ++polls;
            throw terminated("timeout");
        }
    } stop;
    AigManager m;
    m.set_termination_test(&stop);
    unsigned long acc = m.aig_var(1);
    // The AND over ever new variables never folds, so the node count rises until a poll throws.
    EXPECT_THROW(
        {
            for (int v = 2; v < 1000000; ++v) acc = m.aig_and(acc, m.aig_var(v));
        },
        TerminationTest::terminated);
    EXPECT_EQ(1, stop.polls);
    // Bounds the gap between polls: the first one has to come before the manager holds more than
    // 65536 nodes.
    EXPECT_LE(m.num_nodes(), 65536u);
}

TEST(AigManager, ComponentView) {
    Env e;
    // The edge is not (not x and y), so the outer complement and the one on the left child can be
    // told apart.
    const unsigned long a = Env::n(e.m.aig_and(Env::n(e.x), e.y));
    bool neg, neg0, neg1;
    AigManager::Aig_ *n, *n0, *n1;
    unsigned long e0, e1;
    AigManager::aig_get_components(a, neg, n, e0, n0, neg0, e1, n1, neg1);
    EXPECT_TRUE(neg);
    // The child edges keep their complement bit, while the node pointers come without it.
    EXPECT_EQ(Env::n(e.x), e0);
    EXPECT_EQ(AigManager::node(e.x), n0);
    EXPECT_TRUE(neg0);
    EXPECT_EQ(e.y, e1);
    EXPECT_FALSE(neg1);
    // A variable has no children: the edge itself comes back as the first component, and the
    // second is empty.
    AigManager::aig_get_components(Env::n(e.z), neg, n, e0, n0, neg0, e1, n1, neg1);
    EXPECT_TRUE(neg);
    EXPECT_EQ(Env::n(e.z), e0);
    EXPECT_TRUE(neg0);
    EXPECT_EQ(0u, e1);
    EXPECT_EQ(nullptr, n1);
}

// The test that catches an unsound rule: over graphs of 4-6 variables with one- and
// two-level AND nodes built without simplification, every simplified AND has the truth table
// of the plain AND node of the same operands, and creates at most one node.
TEST(AigManager, SimplifiedAndKeepsTheMeaning) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        AigManager m;
        // At most 6 variables, so the 64 points of one simulated word are the whole truth table.
        const int vars = 4 + round % 3;
        std::vector<unsigned long> pool;
        for (int v = 1; v <= vars; ++v) pool.push_back(m.aig_var(v));
        // Takes one of the first limit edges and complements it half of the time by flipping the
        // low bit.
        auto pick = [&](std::size_t limit) {
            return pool[rng() % limit] ^ static_cast<unsigned long>(rng() % 2);
        };
        for (int i = 0; i < 6; ++i) pool.push_back(m.aig_nosimpl_and(pick(vars), pick(vars)));
        const std::size_t one_level = pool.size();
        for (int i = 0; i < 6; ++i) {
            // The second operand may be a node added earlier in this loop, so some graphs get
            // deeper than two levels.
            pool.push_back(m.aig_nosimpl_and(pick(one_level), pick(pool.size())));
        }
        pool.push_back(m.aig_true());
        for (int pair = 0; pair < 60; ++pair) {
            const unsigned long a = pick(pool.size()), b = pick(pool.size());
            const std::uint64_t before = m.num_nodes();
            // The simplified AND has to run before the plain one. Otherwise the plain node would
            // already be stored, and the node count could not show what aig_and adds.
            const unsigned long s = m.aig_and(a, b);
            ASSERT_LE(m.num_nodes(), before + 1);
            const unsigned long plain = m.aig_nosimpl_and(a, b);
            AigSimulator sim;
            sim.run({s, plain}, [](int v) { return bvtest::exhaustive_input(v, 0); });
            ASSERT_EQ(sim.value(plain), sim.value(s))
                << m.aig2str(a) << " AND " << m.aig2str(b) << " gave " << m.aig2str(s);
        }
    }
}

}  // namespace
}  // namespace tarn
