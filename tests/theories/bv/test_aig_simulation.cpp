// The AIG words of every operator, simulated on every input point against exact arithmetic:
// every width whose input space has at most 2^16 points.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bitblast_harness.h"
#include "bvreference.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/aigwordclausifier.h"

namespace tarn {
namespace bvtest {
namespace {

TEST(AigSimulation, EveryOperatorOnEveryInputPoint) {
    // Two operands go up to width 8 and a single one up to width 16.
    const std::uint64_t max_bits = 16;
    TermManager tm;
    for (const auto& c : operator_cases()) {
        for (std::uint64_t w = 1; c.operands * w <= max_bits; ++w) {
            SCOPED_TRACE(c.name + " width " + std::to_string(w));
            const std::string sfx = std::to_string(w);
            // One term manager serves all widths, so the width is part of the name: each width
            // needs symbols of its own type.
            Term_ const* x = tm.make_constant(tm.make_symbol("x" + sfx, tm.get_bv_type(w)));
            Term_ const* y = tm.make_constant(tm.make_symbol("y" + sfx, tm.get_bv_type(w)));
            bv::AigWordClausifier ac(&tm, nullptr, false);
            // Input variable -> its position in the point number: x low, y above.
            std::map<int, std::uint64_t> pos;
            // Copies of the lists, so that later blasting cannot change them.
            const bv::AigList xs = *ac.bit_blast_term(x);
            const bv::AigList ys = *ac.bit_blast_term(y);
            for (std::uint64_t i = 0; i < w; ++i) {
                // At width 3, bit 0 of x is position 0 and bit 0 of y is position 3.
                pos[AigManager::var_index(AigManager::node(xs[i]))] = i;
                pos[AigManager::var_index(AigManager::node(ys[i]))] = w + i;
            }
            const bv::AigList out = *ac.bit_blast_term(c.build(tm, w, x, y));
            const std::uint64_t points = 1ULL << (c.operands * w);
            AigSimulator sim;
            for (std::uint64_t pass = 0; pass * 64 < points; ++pass) {
                sim.run(out, [&](int v) {
                    auto it = pos.find(v);
                    // An input that belongs to neither x nor y reads as 0. Positions count from 0
                    // and exhaustive_input from 1, hence the + 1.
                    return it == pos.end() ? 0 : exhaustive_input(int(it->second) + 1, pass);
                });
                // The second bound matters for small widths: a one-operand case at width 1 has 2
                // points, and the other 62 lanes are skipped.
                for (std::uint64_t lane = 0; lane < 64 && pass * 64 + lane < points; ++lane) {
                    const std::uint64_t a = pass * 64 + lane;
                    // Splits the point as pos assigned it: at width 2, point 13 gives x = 1 and y
                    // = 3.
                    const QNumber xv(a & ((1ULL << w) - 1));
                    const QNumber yv(c.operands == 2 ? a >> w : 0);
                    std::vector<bool> got(out.size());
                    for (std::size_t i = 0; i < out.size(); ++i)
                        got[i] = (sim.value(out[i]) >> lane) & 1;
                    ASSERT_EQ(Ref::from_bits(got), c.ref(w, xv, yv)) << "on " << xv << ", " << yv;
                }
            }
        }
    }
}

}  // namespace
}  // namespace bvtest
}  // namespace tarn
