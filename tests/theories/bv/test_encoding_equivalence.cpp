// The encodings of every operator by the bit-blasters (direct CNF, AIG with Tseitin, AIG with
// cuts) over shared operand literals (set_bits), read through make_bits, are pairwise equal:
// the miter "some output bit differs" is unsatisfiable. With TARN_BV_DIMACS_DIR set, each
// miter is also written there as DIMACS for external solvers (by hand), and
// TARN_BV_FULL_SWEEP=1 runs the multipliers and dividers up to width 16 (6 otherwise: their
// miters are hard for any SAT engine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bitblast_harness.h"
#include "bvreference.h"
#include "terms/term.h"
#include "terms/termmanager.h"

namespace tarn {
namespace bvtest {
namespace {

// Builds op(x, y) in every mode over one sink and writes the pairwise miter behind `sel`.
template <class Sink>
std::vector<BvLit> build_miters(Sink& sink, TermManager& tm, const OpCase& c, std::uint64_t w,
                                Configuration& conf) {
    const std::string sfx = std::to_string(w);
    Term_ const* x = tm.make_constant(tm.make_symbol("x" + sfx, tm.get_bv_type(w)));
    Term_ const* y = tm.make_constant(tm.make_symbol("y" + sfx, tm.get_bv_type(w)));
    Term_ const* t = c.build(tm, w, x, y);
    std::vector<BvLit> xs(w), ys(w);
    for (auto& l : xs) l = sink.new_atom();
    for (auto& l : ys) l = sink.new_atom();
    std::vector<std::vector<BvLit>> outs;
    std::vector<std::unique_ptr<bv::WordClausifierInterface>> keep;
    for (int mode : blaster_modes()) {
        conf.theory.bv.bit_blast_mode = mode;
        keep.push_back(make_blaster(mode, &tm, &conf.theory.bv));
        auto& bb = *keep.back();
        bb.set_bits(x, &sink, xs);
        bb.set_bits(y, &sink, ys);
        bb.notify_interface_term(t, &sink);
        std::vector<BvLit> out;
        EXPECT_TRUE(bb.make_bits(t, out, &sink));
        outs.push_back(out);
    }
    // One selector per pair: some bit differs.
    std::vector<BvLit> sels;
    for (std::size_t i = 0; i < outs.size(); ++i) {
        for (std::size_t j = i + 1; j < outs.size(); ++j) {
            const BvLit sel = sink.new_atom();
            std::vector<BvLit> big{-sel};
            for (std::size_t k = 0; k < outs[i].size(); ++k) {
                const BvLit a = outs[i][k], b = outs[j][k], d = sink.new_atom();
                sink.clause(-d, a, b);
                sink.clause(-d, -a, -b);
                big.push_back(d);
            }
            sink.current_clause = big;
            sink.add_clause();
            sels.push_back(sel);
        }
    }
    return sels;
}

TEST(EncodingEquivalence, AllEncodingsOfEveryOperatorAgree) {
    if (blaster_modes().size() < 2) GTEST_SKIP() << "one encoding only";
    const char* dir = std::getenv("TARN_BV_DIMACS_DIR");
    const char* full = std::getenv("TARN_BV_FULL_SWEEP");
    const std::uint64_t heavy_max = full && std::string(full) == "1" ? 16 : 6;
    TermManager tm;
    Configuration conf;
    for (const auto& c : operator_cases()) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::uint64_t w = 1; w <= (c.quadratic ? heavy_max : 16); ++w) {
            SCOPED_TRACE(c.name + " width " + std::to_string(w));
            {
                EngineSink sink(false);
                TermManager local;
                for (BvLit sel : build_miters(sink, local, c, w, conf))
                    ASSERT_FALSE(sink.solve({sel}));
            }
            if (dir) {
                DimacsSink ds;
                TermManager local;
                const auto sels = build_miters(ds, local, c, w, conf);
                ds.current_clause.clear();
                for (BvLit s : sels) ds.current_clause.push_back(s);
                ds.add_clause();
                std::ofstream f(std::string(dir) + "/" + c.name + "_" + std::to_string(w) + ".cnf");
                ds.write(f);
            }
        }
        if (std::getenv("TARN_BV_SWEEP_TIMES"))
            std::printf(
                "%s %.2f\n", c.name.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

}  // namespace
}  // namespace bvtest
}  // namespace tarn
