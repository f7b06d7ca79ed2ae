// The FP encoder per operator and format: encoding time, target terms made, and the clauses
// of the encoding bit-blasted by the direct-CNF bit-blaster (with the solve of one random
// input vector under assumptions). Run by hand: build/bench/bench_fp_encoder.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/theories/bv/bitblast_harness.h"
#include "../tests/theories/fp/fp_ops.h"
#include "theories/bv/wordclausifier.h"

namespace tarn {
namespace {

using fptest::Op;

const Op kOps[] = {Op::Lt, Op::Add, Op::Mul, Op::Div, Op::Sqrt, Op::RoundToInt, Op::Min};
const std::uint64_t kFormats[][2] = {{5, 10}, {8, 23}, {11, 52}};

void Encode(benchmark::State& state) {
    const Op op = kOps[state.range(0)];
    const std::uint64_t e = kFormats[state.range(1)][0], m = kFormats[state.range(1)][1];
    const bool symbolic = state.range(2) != 0;
    double terms = 0, clauses = 0, vars = 0;
    for (auto _ : state) {
        fptest::Managers mgrs;
        TermManager& src = mgrs.src;
        Type const* ft = src.get_fp_type(e, m);
        Term_ const* x = src.make_constant(src.make_symbol("x", ft));
        Term_ const* y = src.make_constant(src.make_symbol("y", ft));
        Term_ const* rm = symbolic
                              ? src.make_constant(src.make_symbol("r", src.get_fprounding_type()))
                              : src.make_fprounding_even();
        Term_ const* t = fptest::build(src, op, rm, x, y);
        if (!fptest::op_is_predicate(op)) t = src.make_equal(t, x);
        fp::FpBvEncoder enc(&mgrs.src, &mgrs.tgt, mgrs.fp_settings());
        const std::size_t before = mgrs.tgt.get_term_bank()->size();
        std::vector<Term_ const*> side;
        Term_ const* atom = enc.get_bv_encoding(t, &side);
        terms = double(mgrs.tgt.get_term_bank()->size() - before);
        state.PauseTiming();
        bvtest::EngineSink sink;
        bv::WordClausifier blaster(&mgrs.tgt, &mgrs.config.theory.fp.bv);
        state.ResumeTiming();
        for (Term_ const* c : side) {
            sink.current_clause.assign(1, blaster.bit_blast(c, &sink));
            sink.add_clause();
        }
        sink.current_clause.assign(1, blaster.bit_blast(atom, &sink));
        sink.add_clause();
        clauses = double(sink.recorded.size());
        vars = double(sink.atoms);
    }
    state.counters["target_terms"] = terms;
    state.counters["clauses"] = clauses;
    state.counters["vars"] = vars;
    state.SetLabel(std::string(fptest::op_name(op)) + " FP(" + std::to_string(e) + "," +
                   std::to_string(m) + ")" + (symbolic ? " symbolic mode" : " RNE"));
}
BENCHMARK(Encode)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
