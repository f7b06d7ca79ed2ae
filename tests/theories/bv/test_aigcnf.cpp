// Both AIG-to-CNF conversions: the exact clause lists of small graphs, labelling through the
// shared node-literal map, constant roots, and the property that the CNF defines every
// converted edge (the engine, with the inputs fixed, gives it the simulated value and cannot
// give it the other).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "theories/bv/aig.h"
#include "theories/bv/aigclausesink.h"
#include "theories/bv/bitblast_harness.h"
#include "util/stop_at.h"
#include "util/terminationtest.h"

namespace tarn {
namespace {

using bv::BvLit;
using Clauses = std::vector<std::vector<BvLit>>;

// Selects the conversion that Conv::convert runs, so one test body can cover both.
enum class Mode { tseitin, cuts };

// One graph with the state its conversions share. Labels and clauses pile up over successive
// convert calls, which lets the tests look at how a later conversion reuses earlier literals.
struct Conv {
    AigManager m;
    bvtest::EngineSink es;
    bv::AigLabelMap labels;
    // Filled only when with_list is set. The label map is written in either case.
    std::vector<unsigned long> labelled;
    bool with_list = true;

    // Each call makes a new sink over the same engine, map and list, so the result and preset
    // fields start fresh while the labels persist.
    bv::AigClauseSink sink() {
        return bv::AigClauseSink(nullptr, &es, &labels, with_list ? &labelled : nullptr);
    }
    // The returned literal carries the polarity of the root edge: a complemented root gives the
    // negated literal of its node.
    BvLit convert(unsigned long root, Mode mode) {
        bv::AigClauseSink s = sink();
        if (mode == Mode::tseitin) {
            m.aig2cnf_tseitin(root, s);
        } else {
            m.aig2cnf_ls(root, s);
        }
        return s.result;
    }
    // Clears the complement bit, so this is the literal of the node whatever the polarity of e, or
    // l_undef if the node has none.
    BvLit label(unsigned long e) { return sink().label(e & ~1UL); }
};

TEST(AigTseitin, AndOfTwoVariables) {
    Conv c;
    const unsigned long x = c.m.aig_var(1), y = c.m.aig_var(2);
    const BvLit L = c.convert(c.m.aig_and(x, y), Mode::tseitin);
    const BvLit X = c.label(x), Y = c.label(y);
    EXPECT_EQ(2, X);  // x labelled first, then y, then the AND
    EXPECT_EQ(3, Y);
    EXPECT_EQ(4, L);
    // The first two clauses say that L implies each input, the last that both inputs together
    // imply L. The inputs come in the reverse of the order they were labelled in.
    EXPECT_EQ((Clauses{{-L, Y}, {-L, X}, {L, -Y, -X}}), c.es.recorded);
    EXPECT_EQ(3u, c.labelled.size());
}

TEST(AigTseitin, SingleUseTreeIsOneWideAnd) {
    Conv c;
    const unsigned long x = c.m.aig_var(1), y = c.m.aig_var(2), z = c.m.aig_var(3);
    // The inner AND is used once and uncomplemented, so its inputs join those of the root and it
    // needs no literal.
    const unsigned long inner = c.m.aig_and(x, y);
    const unsigned long root = c.m.aig_and(inner, z);
    const BvLit L = c.convert(root, Mode::tseitin);
    const BvLit X = c.label(x), Y = c.label(y), Z = c.label(z);
    // Labels follow the child order. Here z has a smaller id than the inner AND, so it is the left
    // child and comes first with 2, then x and y, and the root last.
    EXPECT_EQ((std::vector<BvLit>{2, 3, 4, 5}), (std::vector<BvLit>{Z, X, Y, L}));
    EXPECT_EQ(bv::l_undef, c.label(inner));
    EXPECT_EQ((Clauses{{-L, Y}, {-L, X}, {-L, Z}, {L, -Y, -X, -Z}}), c.es.recorded);
}

TEST(AigTseitin, ComplementedAndGetsItsOwnLiteral) {
    Conv c;
    const unsigned long x = c.m.aig_var(1), y = c.m.aig_var(2), z = c.m.aig_var(3);
    const unsigned long inner = c.m.aig_and(x, y);
    // A complement on the edge stops the merging: not (x and y) is an OR and cannot become part of
    // a wider AND.
    const unsigned long root = c.m.aig_and(AigManager::aig_not(inner), z);
    const BvLit L = c.convert(root, Mode::tseitin);
    const BvLit X = c.label(x), Y = c.label(y), Z = c.label(z), M = c.label(inner);
    // The three clauses that define M come before those of the root, which uses it negated.
    EXPECT_EQ((Clauses{{-M, Y}, {-M, X}, {M, -Y, -X}, {-L, -M}, {-L, Z}, {L, M, -Z}}),
              c.es.recorded);
}

TEST(AigTseitin, VariableRootAndPresetAndNoList) {
    for (const Mode mode : {Mode::tseitin, Mode::cuts}) {
        Conv c;
        // The literal depends on the order of labelling and not on the variable index: index 4
        // still gets the first literal, 2.
        const unsigned long x = c.m.aig_var(4);
        // A variable needs a literal but no clauses, and the complement shows only in the sign of
        // the result.
        EXPECT_EQ(-2, c.convert(AigManager::aig_not(x), mode));
        EXPECT_EQ(1u, c.es.atoms);
        EXPECT_TRUE(c.es.recorded.empty());
        EXPECT_EQ(2, c.convert(x, mode));  // labelled: nothing new
        EXPECT_EQ(1u, c.es.atoms);

        // The preset node takes the preset literal; labels are written without a list.
        Conv p;
        p.with_list = false;
        const unsigned long a = p.m.aig_var(1), b = p.m.aig_var(2);
        const unsigned long r = AigManager::aig_not(p.m.aig_and(a, b));
        // Allocated before the conversion, so the root takes over a literal that exists already
        // and only the two variables draw new ones.
        const BvLit proxy = p.es.new_atom();
        bv::AigClauseSink s = p.sink();
        // The preset names a node, so the complement bit is cleared. The root edge is
        // complemented, and the result is therefore the negated proxy.
        s.preset_node = r & ~1UL;
        s.preset_lit = proxy;
        if (mode == Mode::tseitin) {
            p.m.aig2cnf_tseitin(r, s);
        } else {
            p.m.aig2cnf_ls(r, s);
        }
        EXPECT_EQ(-proxy, s.result);
        EXPECT_EQ(3u, p.es.atoms);  // the proxy and the two variables
        // The preset node is entered in the map like the two variables.
        EXPECT_EQ(3u, p.labels.size());
        EXPECT_TRUE(p.labelled.empty());
    }
}

TEST(AigTseitin, SharedNodeIsLabelledAndReusedLater) {
    Conv c;
    const unsigned long x = c.m.aig_var(1), y = c.m.aig_var(2), z = c.m.aig_var(3),
                        w = c.m.aig_var(4);
    const unsigned long s = c.m.aig_and(x, y);
    // Both a1 and a2 use s, but each of them is used once. Only s gets a literal, and the other
    // two dissolve into the root.
    const unsigned long a1 = c.m.aig_and(s, z), a2 = c.m.aig_and(s, w);
    const unsigned long root = c.m.aig_and(a1, a2);
    c.convert(root, Mode::tseitin);
    EXPECT_NE(bv::l_undef, c.label(s));  // two positive uses
    EXPECT_EQ(bv::l_undef, c.label(a1));
    EXPECT_EQ(bv::l_undef, c.label(a2));

    // A later conversion over labelled nodes writes clauses for the new node only.
    const std::size_t before = c.es.recorded.size();
    const BvLit S = c.label(s), Z = c.label(z);
    // The new root has s complemented, yet it uses the literal given to the node before: S appears
    // with its sign turned.
    const BvLit r2 = c.convert(c.m.aig_and(AigManager::aig_not(s), z), Mode::tseitin);
    EXPECT_EQ((Clauses{{-r2, -S}, {-r2, Z}, {r2, S, -Z}}),
              Clauses(c.es.recorded.begin() + before, c.es.recorded.end()));
    // The manager returns the node built before, its label is found, and no clause is written.
    EXPECT_EQ(r2, c.convert(c.m.aig_and(AigManager::aig_not(s), z), Mode::tseitin));
    EXPECT_EQ(before + 3, c.es.recorded.size());
}

// A large cone polls the termination test in both walks. A conversion stopped at any poll
// labels only nodes with all their clauses: the conversion after it defines the root under
// every input.
TEST(AigTseitin, StoppedConversionLeavesOnlyDefinedLabels) {
    using testutil::StopAt;
    // 6 variables give 64 assignments, which fit in one simulated word.
    const int vars = 6;
    // The seed is fixed, so every Conv gets the same graph, and the number of polls counted once
    // holds for all later runs.
    auto build = [&](Conv& c) {
        bvtest::RandomAig g(c.m, vars, 5);
        g.grow(20000);
        return g.pool.back();
    };
    // With 0 this instance lets the conversion finish and only counts the polls.
    StopAt count(0);
    std::size_t all_labels = 0;
    {
        Conv c;
        const unsigned long root = build(c);
        // Installed after the graph is built, so that polls made during construction are not
        // counted.
        c.m.set_termination_test(&count);
        c.convert(root, Mode::tseitin);
        all_labels = c.labelled.size();
    }
    // With at least 4 polls the four stop points below are distinct, for example 1, 2, 3 and 4.
    ASSERT_GE(count.polls, 4);
    for (const int n : {1, count.polls / 2, count.polls - 1, count.polls}) {
        SCOPED_TRACE(n);
        Conv c;
        const unsigned long root = build(c);
        StopAt stop(n);
        c.m.set_termination_test(&stop);
        EXPECT_THROW(c.convert(root, Mode::tseitin), TerminationTest::terminated);
        // Even a stop at the last poll must leave some nodes unlabelled, otherwise the second
        // conversion would have nothing to complete.
        EXPECT_LT(c.labelled.size(), all_labels);
        c.m.set_termination_test(nullptr);
        // Runs over the labels left by the stopped conversion. A label whose clauses are
        // incomplete would be trusted here and leave the root undetermined.
        const BvLit r = c.convert(root, Mode::tseitin);
        bvtest::AigSimulator sim;
        sim.run({root}, [](int v) { return bvtest::exhaustive_input(v, 0); });
        for (int a = 0; a < (1 << vars); ++a) {
            std::vector<BvLit> assume;
            for (int v = 1; v <= vars; ++v) {
                const BvLit l = c.label(c.m.aig_var(v));
                // Bit v - 1 of the assignment is the value of variable v. A variable without a
                // literal occurs in no clause, so there is nothing to assume for it.
                if (l != bv::l_undef) assume.push_back((a >> (v - 1)) & 1 ? l : -l);
            }
            const bool expected = (sim.value(root) >> a) & 1;
            ASSERT_TRUE(c.es.solve(assume));
            ASSERT_EQ(expected, c.es.value(r)) << a;
            // The root must be forced and not just happen to have the right value, so assuming the
            // opposite has to be unsatisfiable.
            assume.push_back(expected ? -r : r);
            ASSERT_FALSE(c.es.solve(assume)) << a;
        }
    }
}

TEST(AigConversions, ConstantRootsGiveConstants) {
    for (const Mode mode : {Mode::tseitin, Mode::cuts}) {
        Conv c;
        EXPECT_EQ(bv::l_true, c.convert(c.m.aig_true(), mode));
        EXPECT_EQ(bv::l_false, c.convert(c.m.aig_false(), mode));
        // A constant root is answered directly, without a label, a clause or a new atom, even
        // though the constant has a node.
        EXPECT_TRUE(c.labels.empty());
        EXPECT_TRUE(c.es.recorded.empty());
        EXPECT_EQ(0u, c.es.atoms);
    }
}

TEST(AigCuts, AndOfTwoVariables) {
    Conv c;
    const unsigned long x = c.m.aig_var(1), y = c.m.aig_var(2);
    const BvLit L = c.convert(c.m.aig_and(x, y), Mode::cuts);
    const BvLit X = c.label(x), Y = c.label(y);
    EXPECT_EQ(2, L);  // the node first, leaves as their cubes name them
    // Leaves y, x (descending id): off-set cubes not y, not x; on-set cube y and x.
    EXPECT_EQ((Clauses{{-L, Y}, {-L, X}, {L, -X, -Y}}), c.es.recorded);
}

TEST(AigCuts, ConstantFalseCutGivesAUnit) {
    Conv c;
    const unsigned long x = c.m.aig_var(1), y = c.m.aig_var(2), z = c.m.aig_var(3),
                        w = c.m.aig_var(4);
    const unsigned long left = c.m.aig_and(x, y);
    // x is in the left half and not x sits two levels down in the right half, too deep for aig_and
    // to notice, so the constant is not folded.
    const unsigned long right = c.m.aig_and(c.m.aig_and(AigManager::aig_not(x), z), w);
    const unsigned long root = c.m.aig_and(left, right);
    ASSERT_NE(AigManager::node(root), AigManager::node(c.m.aig_false()));
    const BvLit L = c.convert(root, Mode::cuts);
    // Over the leaves x, y, z and w the root's table is all zero. It has no on-set cubes, and a
    // single clause without leaves fixes L to false.
    EXPECT_EQ((Clauses{{-L}}), c.es.recorded);
    // No cube names a leaf, so only the root is labelled.
    EXPECT_EQ(1u, c.labels.size());
}

TEST(AigCuts, LabelledNodeIsACutBoundary) {
    Conv c;
    const unsigned long x = c.m.aig_var(1), y = c.m.aig_var(2), z = c.m.aig_var(3);
    const unsigned long s = c.m.aig_and(x, AigManager::aig_not(y));
    // Labelled first by the other conversion. Without that label the cut x, y, z would fit in four
    // leaves and s could be absorbed.
    const BvLit S = c.convert(s, Mode::tseitin);
    const std::size_t before = c.es.recorded.size();
    const BvLit r = c.convert(c.m.aig_and(s, z), Mode::cuts);
    const BvLit Z = c.label(z);
    // Leaves s, z only: the node's clauses never mention x or y.
    Clauses added(c.es.recorded.begin() + before, c.es.recorded.end());
    // Sorted on both sides, so that the order of clauses and literals does not matter here.
    for (auto& cl : added) std::sort(cl.begin(), cl.end());
    std::sort(added.begin(), added.end());
    Clauses expected = {{-r, S}, {-r, Z}, {r, -S, -Z}};
    for (auto& cl : expected) std::sort(cl.begin(), cl.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, added);
}

// Truth tables by index arithmetic: the value of a child table at the assignment k of the
// merged cut's leaves, reading each child leaf's bit from its position in the merged cut.
std::uint16_t reexpress(const AigManager::Cut& m, const AigManager::Cut& c, bool neg) {
    std::uint16_t out = 0;
    for (int k = 0; k < 16; ++k) {
        int ck = 0;
        for (int i = 0; i < c.size; ++i) {
            // Each leaf of the child has to occur in the merged cut, or the search runs past the
            // leaves. With merged leaves d, c, a and child leaves c, a, the assignment k = 6 sets
            // c and a, so ck is 3.
            int pos = 0;
            while (m.leaves[pos] != c.leaves[i]) ++pos;
            ck |= ((k >> pos) & 1) << i;
        }
        // A table of fewer leaves is read with its unused variables at 0.
        const bool v = ((c.truth_table >> ck) & 1) != neg;
        if (v) out = static_cast<std::uint16_t>(out | (1u << k));
    }
    return out;
}

AigManager::Cut make_cut(AigManager& m, std::vector<unsigned long> leaves, std::uint16_t tt) {
    // Cuts hold their leaves by descending id. Table bit positions follow this sorted order, not
    // the order in which the caller lists the leaves.
    std::sort(leaves.begin(), leaves.end(), AigManager::RevAigId_lt());
    AigManager::Cut c{};
    c.truth_table = tt;
    c.size = static_cast<std::int16_t>(leaves.size());
    c.signature = 0;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        c.leaves[i] = leaves[i];
        // The signature is the union of the leaf masks, so equal leaf sets have equal signatures.
        c.signature |= AigManager::cut_signature(leaves[i]);
    }
    return c;
}

// A random table over `size` variables, replicated over the unused ones.
std::uint16_t random_table(std::mt19937& rng, int size) {
    std::uint16_t t = 0;
    // Repeating the first 2^size bits makes the table independent of the unused variables. With no
    // leaves the span is 1, and the table is all zeros or all ones.
    const int span = 1 << size;
    const std::uint32_t bits = rng();
    for (int k = 0; k < 16; ++k) {
        if ((bits >> (k % span)) & 1) t = static_cast<std::uint16_t>(t | (1u << k));
    }
    return t;
}

TEST(AigCuts, TruthTablesMergesAndSupport) {
    AigManager m;
    std::vector<unsigned long> v;
    // With 6 variables and up to 4 leaves on each side, the union is sometimes too large, so both
    // outcomes of merge_cuts occur.
    for (int i = 1; i <= 6; ++i) v.push_back(m.aig_var(i));
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        std::vector<unsigned long> a, b;
        for (unsigned long x : v) {
            if (rng() % 3 == 0 && a.size() < 4) a.push_back(x);
            if (rng() % 3 == 0 && b.size() < 4) b.push_back(x);
        }
        const AigManager::Cut ca = make_cut(m, a, random_table(rng, static_cast<int>(a.size())));
        const AigManager::Cut cb = make_cut(m, b, random_table(rng, static_cast<int>(b.size())));
        std::vector<unsigned long> all = a;
        for (unsigned long x : b) {
            if (std::find(all.begin(), all.end(), x) == all.end()) all.push_back(x);
        }
        AigManager::Cut mc;
        const bool ok = AigManager::merge_cuts(ca, cb, mc);
        // A merge must succeed exactly when the union of the leaves has at most four members.
        ASSERT_EQ(all.size() <= 4, ok);
        if (!ok) continue;
        const AigManager::Cut expected = make_cut(m, all, 0);
        ASSERT_EQ(expected.size, mc.size);
        for (int i = 0; i < mc.size; ++i) ASSERT_EQ(expected.leaves[i], mc.leaves[i]);
        ASSERT_EQ(expected.signature, mc.signature);

        const bool na = rng() % 2, nb = rng() % 2;
        mc.truth_table = AigManager::cut_compute_truth_table(mc, ca, na, cb, nb);
        // Both tables are rewritten over the merged leaves, complemented where the edge is, and
        // their AND is the node's function.
        ASSERT_EQ(reexpress(mc, ca, na) & reexpress(mc, cb, nb), mc.truth_table);

        // Support minimisation keeps the function over the remaining leaves.
        AigManager::Cut s = mc;
        const bool changed = AigManager::cut_minimize_support(s, true);
        ASSERT_LE(s.size, mc.size);
        // The return value has to tell exactly whether a leaf was dropped.
        ASSERT_EQ(changed, s.size < mc.size);
        for (int k = 0; k < 16; ++k) {
            // Assignment k of mc's leaves, restricted to the kept ones.
            int sk = 0;
            for (int i = 0; i < s.size; ++i) {
                int pos = 0;
                while (mc.leaves[pos] != s.leaves[i]) ++pos;
                sk |= ((k >> pos) & 1) << i;
            }
            // Bits at or above mc.size belong to no leaf, so these assignments are skipped.
            if (k >= (1 << mc.size)) continue;
            ASSERT_EQ((mc.truth_table >> k) & 1, (s.truth_table >> sk) & 1);
        }
        // The signature has to be rebuilt from the kept leaves, since one left over from mc could
        // still hold bits of a dropped leaf.
        std::uint32_t sig = 0;
        for (int i = 0; i < s.size; ++i) sig |= AigManager::cut_signature(s.leaves[i]);
        ASSERT_EQ(sig, s.signature);
    }
}

TEST(AigCuts, FilterRemovesDominatedCuts) {
    AigManager m;
    const unsigned long a = m.aig_var(1), b = m.aig_var(2), c = m.aig_var(3), d = m.aig_var(4);
    using C = AigManager::Cut;
    const C ab = make_cut(m, {a, b}, 0x8888), abc = make_cut(m, {a, b, c}, 0x8080),
            cd = make_cut(m, {c, d}, 0x6666), bcd = make_cut(m, {b, c, d}, 0x1234),
            none = make_cut(m, {}, 0x0000), one = make_cut(m, {a}, 0xAAAA);
    {
        C list[4] = {ab, cd};
        int n = 2;
        // The result is true when the list already has a cut whose leaves all lie in the new one.
        // The list is then left as it was.
        EXPECT_TRUE(AigManager::filter_cut(abc, list, n));  // ab within abc
        EXPECT_EQ(2, n);
    }
    {
        C list[4] = {abc, cd, bcd};
        int n = 3;
        EXPECT_FALSE(AigManager::filter_cut(ab, list, n));  // abc removed, bcd stays
        ASSERT_EQ(2, n);
        // Size 3 tells this cut from cd, and the first leaf, d, tells it from abc, which starts
        // with c.
        EXPECT_EQ(3, list[0].size);  // the last cut moved into the freed place
        EXPECT_EQ(bcd.leaves[0], list[0].leaves[0]);
        EXPECT_EQ(cd.leaves[0], list[1].leaves[0]);
    }
    {
        C list[4] = {one, abc, cd, bcd};
        int n = 4;
        // The empty leaf set lies within every cut. Each removal moves the last cut down, so the
        // freed place has to be examined again.
        EXPECT_FALSE(AigManager::filter_cut(none, list, n));  // no leaves: removes all
        EXPECT_EQ(0, n);
    }
    // Two four-leaf cuts merge only when equal; a smaller cut only when inside.
    const C abcd = make_cut(m, {a, b, c, d}, 0), bcd4 = make_cut(m, {b, c, d}, 0);
    C out;
    EXPECT_TRUE(AigManager::merge_cuts(abcd, abcd, out));
    EXPECT_TRUE(AigManager::merge_cuts(bcd4, abcd, out));
    EXPECT_EQ(4, out.size);
    const unsigned long e = m.aig_var(5);
    // The union would have five leaves.
    EXPECT_FALSE(AigManager::merge_cuts(make_cut(m, {e}, 0xAAAA), abcd, out));
    EXPECT_FALSE(AigManager::merge_cuts(make_cut(m, {a, b, c, e}, 0), abcd, out));
}

// Minato-Morreale irredundant cover of (lower, upper) over variables below `var`, as cubes
// in the table's digit form; the oracle the stored covers must not exceed in cube count.
std::uint16_t cofactor(std::uint16_t t, int v, int value) {
    // Each mask selects the table positions where one variable is 0.
    static const std::uint16_t zero[4] = {0x5555, 0x3333, 0x0F0F, 0x00FF};
    const int s = 1 << v;
    // Takes the half with v equal to value and copies it to both halves, so the result no longer
    // depends on v. For 0x8888, v = 0 and value 1, the half is 0x4444 and the result 0xCCCC.
    const std::uint16_t half = value ? static_cast<std::uint16_t>((t >> s) & zero[v])
                                     : static_cast<std::uint16_t>(t & zero[v]);
    return static_cast<std::uint16_t>(half | (half << s));
}

// Appends cubes to the list and returns the function they cover within the prefix, which lies
// between lower and upper. Lower must be contained in upper.
std::uint16_t isop(std::uint16_t lower, std::uint16_t upper, int var, std::vector<int>& cubes,
                   int prefix) {
    static const int weight[4] = {27, 9, 3, 1};
    static const std::uint16_t one[4] = {0xAAAA, 0xCCCC, 0xF0F0, 0xFF00};
    if (lower == 0) return 0;
    // Everything is allowed here, so the literals gathered in prefix already form a valid cube.
    if (upper == 0xFFFF) {
        cubes.push_back(prefix);
        return 0xFFFF;
    }
    // Splits on the highest remaining variable. At var = 0 both tables are constant, and one of
    // the two exits above applies, so v never becomes negative.
    const int v = var - 1;
    const std::uint16_t l0 = cofactor(lower, v, 0), l1 = cofactor(lower, v, 1);
    const std::uint16_t u0 = cofactor(upper, v, 0), u1 = cofactor(upper, v, 1);
    // Positive digit 1 and negative 0 replace the absent 2 at v's weight.
    const std::uint16_t r0 = isop(l0 & ~u1, u0, v, cubes, prefix - 2 * weight[v]);
    const std::uint16_t r1 = isop(l1 & ~u0, u1, v, cubes, prefix - weight[v]);
    // What neither branch covered is left to cubes without v, and these must be allowed on both
    // sides, hence the bound u0 & u1.
    const std::uint16_t rest = static_cast<std::uint16_t>((l0 & ~r0) | (l1 & ~r1));
    const std::uint16_t rs = isop(rest, u0 & u1, v, cubes, prefix);
    return static_cast<std::uint16_t>((r0 & ~one[v]) | (r1 & one[v]) | rs);
}

std::uint16_t cube_minterms(int cube) {
    std::uint16_t out = 0;
    for (int k = 0; k < 16; ++k) {
        bool in = true;
        int v = cube;
        // The last digit has weight 1 and belongs to variable 3, so the digits are read from
        // position 3 down. Cube 53 leaves only digit 1 at position 0, and its minterms are 0xAAAA.
        for (int pos = 3; pos >= 0; --pos, v /= 3) {
            const int d = v % 3;
            if (d != 2 && ((k >> pos) & 1) != d) in = false;
        }
        if (in) out = static_cast<std::uint16_t>(out | (1u << k));
    }
    return out;
}

TEST(AigCuts, SopTableEntryByEntry) {
    AigManager::SopTable table;
    AigManager::cnf_init_sop_data(table);
    ASSERT_EQ(65536u, table.size());
    EXPECT_TRUE(table[0].empty());
    static const int weight[4] = {27, 9, 3, 1};
    for (int t = 0; t < 65536; ++t) {
        std::uint16_t covered = 0;
        for (const char cube : table[t]) {
            // Four base-3 digits give the range 0 to 80. The lower bound is checked because a char
            // may be signed.
            ASSERT_GE(cube, 0);
            ASSERT_LT(cube, 81);
            const std::uint16_t mt = cube_minterms(cube);
            ASSERT_EQ(0, mt & ~t) << "cube outside function " << t;
            covered = static_cast<std::uint16_t>(covered | mt);
            for (int v = 0; v < 4; ++v) {
                const bool uses = (cube / weight[v]) % 3 != 2;
                // A literal of a variable that the function ignores would bring a needless leaf
                // into the clauses.
                const bool depends = cofactor(static_cast<std::uint16_t>(t), v, 0) !=
                                     cofactor(static_cast<std::uint16_t>(t), v, 1);
                ASSERT_TRUE(!uses || depends) << "function " << t << " variable " << v;
            }
        }
        ASSERT_EQ(t, covered);
        std::vector<int> mm;
        // Lower and upper are the same, so the cover has to be exact, and 80 starts it without
        // literals.
        isop(static_cast<std::uint16_t>(t), static_cast<std::uint16_t>(t), 4, mm, 80);
        std::uint16_t mm_covered = 0;
        for (int c : mm) mm_covered = static_cast<std::uint16_t>(mm_covered | cube_minterms(c));
        // The oracle has to cover the function itself before its cube count can serve as a bound.
        ASSERT_EQ(t, mm_covered) << "oracle";
        ASSERT_LE(table[t].size(), mm.size()) << "function " << t;
    }
}

// Both conversions, and a mix of them through one map, define every converted edge.
TEST(AigConversions, CnfDefinesTheRootUnderEveryInput) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        // From 3 to 10 variables, so some seeds need several simulation passes: 10 variables have
        // 1024 points, which is 16 passes.
        const int vars = 3 + static_cast<int>(seed % 8);
        const int variant = seed % 3;  // 0 Tseitin, 1 cuts, 2 half each
        Conv c;
        bvtest::RandomAig g(c.m, vars, seed);
        g.grow(60 + 10 * static_cast<int>(seed), seed % 5 == 0);
        std::mt19937 rng(seed);
        std::vector<unsigned long> roots;
        // All roots go through one label map, so later conversions meet nodes that earlier ones
        // have labelled.
        for (int i = 0; i < 6; ++i) roots.push_back(g.pick());
        roots.push_back(g.pool.back());
        std::vector<BvLit> lits;
        for (std::size_t i = 0; i < roots.size(); ++i) {
            const bool tseitin = variant == 0 || (variant == 2 && (rng() % 2));
            lits.push_back(c.convert(roots[i], tseitin ? Mode::tseitin : Mode::cuts));
        }
        bvtest::AigSimulator sim;
        const std::uint64_t total = 1ULL << vars;
        const std::uint64_t passes = (total + 63) / 64;
        for (std::uint64_t pass = 0; pass < passes; ++pass) {
            sim.run(roots, [pass](int v) { return bvtest::exhaustive_input(v, pass); });
            // With fewer than 6 variables a word has more lanes than there are assignments, and
            // the second bound stops at the last one.
            for (int bit = 0; bit < 64 && pass * 64 + bit < total; ++bit) {
                const std::uint64_t a = pass * 64 + bit;
                std::vector<BvLit> assume;
                for (int v = 1; v <= vars; ++v) {
                    const BvLit l = c.label(c.m.aig_var(v));
                    if (l != bv::l_undef) assume.push_back((a >> (v - 1)) & 1 ? l : -l);
                }
                ASSERT_TRUE(c.es.solve(assume)) << "seed " << seed;
                // All values are read from this one solution, before the refuting solves below.
                for (std::size_t i = 0; i < roots.size(); ++i) {
                    const bool expected = (sim.value(roots[i]) >> bit) & 1;
                    ASSERT_EQ(expected, c.es.value(lits[i])) << "seed " << seed << " root " << i;
                }
                for (std::size_t i = 0; i < roots.size(); ++i) {
                    // Constant results were compared above and need no refutation.
                    if (lits[i] == bv::l_true || lits[i] == bv::l_false) continue;
                    const bool expected = (sim.value(roots[i]) >> bit) & 1;
                    assume.push_back(expected ? -lits[i] : lits[i]);
                    ASSERT_FALSE(c.es.solve(assume)) << "seed " << seed << " root " << i;
                    // Only the root's literal is taken back, so the input values stay in place for
                    // the next root.
                    assume.pop_back();
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarn
