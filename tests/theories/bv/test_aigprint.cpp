// Text and AIGER output: the fixed texts, the AIGER constant, and a round trip through a small
// AIGER reader whose evaluation must equal the simulator's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "theories/bv/aig.h"
#include "theories/bv/bitblast_harness.h"

namespace tarn {
namespace {

// Checks the two ways an AigManager writes out a graph: aig2str as nested text and aig2aiger as
// ASCII AIGER. Small graphs are compared with exact strings, and a chain of 200000 variables
// checks that size is no obstacle. For random graphs the AIGER text is parsed by the Aiger struct
// and evaluated 64 assignments at a time, then compared with AigSimulator on the same root. Since
// the file numbers its inputs afresh, input_order must repeat the writer's traversal to match
// input positions with variables.
TEST(AigPrint, Texts) {
    AigManager m;
    const unsigned long x = m.aig_var(2), y = m.aig_var(3);
    const unsigned long a = m.aig_and(x, y);
    EXPECT_EQ("(and v2 v3)", m.aig2str(a));
    EXPECT_EQ("(not (and v2 v3))", m.aig2str(AigManager::aig_not(a)));
    EXPECT_EQ("v0", m.aig2str(m.aig_true()));
    EXPECT_EQ("(not v0)", m.aig2str(m.aig_false()));
    EXPECT_EQ("(not v-7)", m.aig2str(AigManager::aig_not(m.aig_var(-7))));
    const unsigned long b = m.aig_and(AigManager::aig_not(a), m.aig_var(1));
    EXPECT_EQ("(and (not (and v2 v3)) v1)", m.aig2str(b));  // v1 made last
}

TEST(AigPrint, DeepChainNeedsNoRecursion) {
    AigManager m;
    unsigned long e = m.aig_var(1);
    // Each step adds one variable and one gate, so 200000 variables give 199999 gates and the
    // header maximum 399999.
    for (int i = 2; i <= 200000; ++i) e = m.aig_and(m.aig_var(i), AigManager::aig_not(e));
    const std::string s = m.aig2str(e);
    EXPECT_EQ(0u, s.find("(and (not (and (not (and (not "));
    EXPECT_EQ(200000, std::count(s.begin(), s.end(), 'v'));
    std::ostringstream out;
    m.aig2aiger(e, out);
    EXPECT_EQ(0u, out.str().find("aag 399999 200000 0 1 199999\n"));
}

TEST(AigPrint, AigerFixtures) {
    AigManager m;
    std::ostringstream v5;
    // Variable 5 becomes AIGER variable 1, literal 2: the index in the manager does not reach the
    // file.
    m.aig2aiger(m.aig_var(5), v5);
    EXPECT_EQ("aag 1 1 0 1 0\n2\n2\n", v5.str());

    AigManager m2;
    const unsigned long x = m2.aig_var(1), y = m2.aig_var(2);
    std::ostringstream nand;
    // The inputs are literals 2 and 4 and the gate is 6; the output 7 is 6 with its low bit set,
    // so inversion costs no gate.
    m2.aig2aiger(AigManager::aig_not(m2.aig_and(x, y)), nand);
    EXPECT_EQ("aag 3 2 0 1 1\n2\n4\n7\n6 4 2\n", nand.str());

    // A constant root is the AIGER constant, not an input.
    std::ostringstream t, f;
    m2.aig2aiger(m2.aig_true(), t);
    m2.aig2aiger(m2.aig_false(), f);
    EXPECT_EQ("aag 0 0 0 1 0\n1\n", t.str());
    EXPECT_EQ("aag 0 0 0 1 0\n0\n", f.str());
}

// An ASCII AIGER reader for combinational files with one output.
struct Aiger {
    // A literal is twice the variable number, plus one when negated; max is the highest variable
    // number.
    std::uint64_t max = 0, num_in = 0, num_and = 0;
    std::vector<std::uint64_t> inputs;
    std::uint64_t output = 0;
    std::vector<std::uint64_t> gates;  // lhs, rhs0, rhs1 triples

    explicit Aiger(const std::string& text) {
        std::istringstream in(text);
        std::string magic;
        std::uint64_t latches, outputs;
        in >> magic >> max >> num_in >> latches >> outputs >> num_and;
        EXPECT_EQ("aag", magic);
        EXPECT_EQ(0u, latches);
        EXPECT_EQ(1u, outputs);
        // Equality, where the format would allow a larger maximum, means the writer leaves no gaps
        // in its numbering.
        EXPECT_EQ(max, num_in + num_and);
        for (std::uint64_t i = 0; i < num_in; ++i) {
            std::uint64_t l;
            in >> l;
            EXPECT_EQ(0u, l % 2);
            inputs.push_back(l);
        }
        in >> output;
        for (std::uint64_t i = 0; i < num_and; ++i) {
            std::uint64_t a, b, c;
            in >> a >> b >> c;
            EXPECT_EQ(0u, a % 2);
            EXPECT_LT(b, a);  // inputs defined before use
            EXPECT_LT(c, a);
            gates.insert(gates.end(), {a, b, c});
        }
        // Nothing may follow the gates, neither a symbol table nor a comment section.
        std::string rest;
        in >> rest;
        EXPECT_TRUE(rest.empty());
    }

    // The output under 64 assignments; in[i] the values of the i-th input.
    std::uint64_t eval(const std::vector<std::uint64_t>& in) const {
        // Slot 0 stays zero, so literal 0 reads as false and literal 1 as all ones. For the NAND
        // file with inputs 1100 and 1010, slot 3 becomes 1000 and output 7 gives 0111 in the low
        // four bits.
        std::vector<std::uint64_t> val(max + 1, 0);
        for (std::size_t i = 0; i < inputs.size(); ++i) val[inputs[i] / 2] = in[i];
        auto lit = [&val](std::uint64_t l) { return (l & 1) ? ~val[l / 2] : val[l / 2]; };
        // One pass is enough only if a gate is listed after the gates it reads.
        for (std::size_t i = 0; i < gates.size(); i += 3) {
            val[gates[i] / 2] = lit(gates[i + 1]) & lit(gates[i + 2]);
        }
        return lit(output);
    }
};

// The variables of a cone in the writer's numbering: post-order, right subtree first.
void input_order(const AigManager::Aig_* n, std::map<const AigManager::Aig_*, bool>& seen,
                 std::vector<int>& order) {
    // A shared node counts at its first visit, as it gets a single number in the file.
    if (seen[n]) return;
    seen[n] = true;
    if (!AigManager::is_and(n)) {
        order.push_back(AigManager::var_index(n));
        return;
    }
    // Swapping these two calls would pair input values with the wrong variables.
    input_order(AigManager::node(n->right), seen, order);
    input_order(AigManager::node(n->left), seen, order);
}

TEST(AigPrint, AigerRoundTrip) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        AigManager m;
        const int vars = 2 + seed % 5;
        bvtest::RandomAig g(m, vars, seed);
        g.grow(5 + seed % 30, seed % 4 == 0);
        // Odd seeds flip the complement bit, so inverted outputs are covered too.
        const unsigned long root = g.pool.back() ^ (seed % 2);
        std::ostringstream out;
        m.aig2aiger(root, out);
        const Aiger file(out.str());
        std::map<const AigManager::Aig_*, bool> seen;
        std::vector<int> order;
        input_order(AigManager::node(root), seen, order);
        // Must stop the test on a mismatch, because eval indexes the input values by the file's
        // input count.
        ASSERT_EQ(order.size(), file.num_in) << out.str();
        bvtest::AigSimulator sim;
        sim.run({root}, [](int v) { return bvtest::exhaustive_input(v, 0); });
        std::vector<std::uint64_t> in;
        for (int v : order) in.push_back(bvtest::exhaustive_input(v, 0));
        // With 3 variables there are 8 assignments, hence the mask 0xFF. Six variables fill the
        // word, and the general formula would shift by 64, which is undefined.
        const std::uint64_t mask = vars >= 6 ? ~0ULL : (1ULL << (1 << vars)) - 1;
        EXPECT_EQ(sim.value(root) & mask, file.eval(in) & mask) << out.str();
    }
}

}  // namespace
}  // namespace tarn
