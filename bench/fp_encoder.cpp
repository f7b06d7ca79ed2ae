// The FP encoder per operator and format, run by hand:
//
//   build/bench/bench_fp_encoder [benchmark flags]
//       per operator, format (Float16, Float32, Float64), rounding mode (RNE or symbolic) and
//       bit-blaster (0 direct CNF, 1 AIG with Tseitin, 2 AIG with cuts): target terms made,
//       AIG nodes, CNF variables and clauses, encode and bit-blast processor times.
//   build/bench/bench_fp_encoder solve FILE
//       single-operation problems, one a line: "NAME OP E M XLO XHI YLO YHI C" (bit patterns in
//       hex; OP add, mul, div, sqrt, or cast from Float64 to format E, M): find x in [XLO, XHI]
//       and y in [YLO, YHI] with OP(RNE, x, y) = C. Each is encoded, bit-blasted with cuts (the
//       FP default) into a SAT engine and solved; prints "NAME sat|unsat SECONDS" (processor
//       time of the whole road). bench/fp_encoder.py writes the problems and runs z3 and cvc5
//       on the same ones.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

#include "../tests/theories/bv/bitblast_harness.h"
#include "../tests/theories/fp/fp_ops.h"
#include "theories/bv/aigwordclausifier.h"
#include "theories/bv/wordclausifier.h"

namespace tarn {
namespace {

using fptest::Op;

const Op kOps[] = {Op::Lt, Op::Add, Op::Mul, Op::Div, Op::Sqrt, Op::RoundToInt, Op::Min};
const std::uint64_t kFormats[][2] = {{5, 10}, {8, 23}, {11, 52}};

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

std::unique_ptr<bv::WordClausifierInterface> make_blaster(int mode, TermManager* tm,
                                                          Configuration::Theory::Bv* conf) {
    conf->bit_blast_mode = mode;
    if (mode == 0) return std::make_unique<bv::WordClausifier>(tm, conf);
    return std::make_unique<bv::AigWordClausifier>(tm, conf, false);
}

void Encode(benchmark::State& state) {
    const Op op = kOps[state.range(0)];
    const std::uint64_t e = kFormats[state.range(1)][0], m = kFormats[state.range(1)][1];
    const bool symbolic = state.range(2) != 0;
    const int mode = static_cast<int>(state.range(3));
    double terms = 0, clauses = 0, vars = 0, nodes = 0, encode_ms = 0, blast_ms = 0;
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
        double t0 = cpu_seconds();
        fp::FpBvEncoder enc(&mgrs.src, &mgrs.tgt, mgrs.fp_settings());
        const std::size_t before = mgrs.tgt.get_term_bank()->size();
        std::vector<Term_ const*> side;
        Term_ const* atom = enc.get_bv_encoding(t, &side);
        encode_ms = 1000 * (cpu_seconds() - t0);
        terms = double(mgrs.tgt.get_term_bank()->size() - before);
        bvtest::EngineSink sink;
        t0 = cpu_seconds();
        auto blaster = make_blaster(mode, &mgrs.tgt, &mgrs.config.theory.fp.bv);
        for (Term_ const* c : side) {
            sink.current_clause.assign(1, blaster->bit_blast(c, &sink));
            sink.add_clause();
        }
        sink.current_clause.assign(1, blaster->bit_blast(atom, &sink));
        sink.add_clause();
        blast_ms = 1000 * (cpu_seconds() - t0);
        clauses = double(sink.recorded.size());
        vars = double(sink.atoms);
        auto* aig = dynamic_cast<bv::AigWordClausifier*>(blaster.get());
        nodes = aig ? double(aig->get_aig_manager()->num_nodes()) : 0;
    }
    state.counters["target_terms"] = terms;
    state.counters["aig_nodes"] = nodes;
    state.counters["clauses"] = clauses;
    state.counters["vars"] = vars;
    state.counters["encode_ms"] = encode_ms;
    state.counters["blast_ms"] = blast_ms;
    state.SetLabel(std::string(fptest::op_name(op)) + " FP(" + std::to_string(e) + "," +
                   std::to_string(m) + ")" + (symbolic ? " symbolic mode" : " RNE") + " mode " +
                   std::to_string(mode));
}
BENCHMARK(Encode)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// One single-operation problem, solved end to end; true when satisfiable.
bool solve_problem(const std::string& op, std::uint64_t e, std::uint64_t m,
                   const std::uint64_t bits[5]) {
    fptest::Managers mgrs;
    TermManager& s = mgrs.src;
    // A cast reads a Float64 operand.
    const std::uint64_t xe = op == "cast" ? 11 : e, xm = op == "cast" ? 52 : m;
    auto num = [&s](std::uint64_t b, std::uint64_t fe, std::uint64_t fm) {
        return s.make_fp_bits_number(QNumber(static_cast<unsigned long>(b)), fe, fm);
    };
    Term_ const* x = s.make_constant(s.make_symbol("x", s.get_fp_type(xe, xm)));
    Term_ const* y = s.make_constant(s.make_symbol("y", s.get_fp_type(e, m)));
    Term_ const* rne = s.make_fprounding_even();
    Term_ const* r;
    if (op == "add") {
        r = s.make_fp_add(rne, x, y);
    } else if (op == "mul") {
        r = s.make_fp_mul(rne, x, y);
    } else if (op == "div") {
        r = s.make_fp_div(rne, x, y);
    } else if (op == "sqrt") {
        r = s.make_fp_sqrt(rne, x);
    } else {
        r = s.make_fp_cast(e, m, rne, x);
    }
    std::vector<Term_ const*> atoms = {s.make_fp_le(num(bits[0], xe, xm), x),
                                       s.make_fp_le(x, num(bits[1], xe, xm)),
                                       s.make_fp_equal(r, num(bits[4], e, m))};
    if (op == "add" || op == "mul" || op == "div") {
        atoms.push_back(s.make_fp_le(num(bits[2], e, m), y));
        atoms.push_back(s.make_fp_le(y, num(bits[3], e, m)));
    }
    fp::FpBvEncoder enc(&mgrs.src, &mgrs.tgt, mgrs.fp_settings());
    bvtest::EngineSink sink;
    auto blaster = make_blaster(2, &mgrs.tgt, &mgrs.config.theory.fp.bv);
    std::vector<Term_ const*> asserted;
    for (Term_ const* a : atoms) {
        std::vector<Term_ const*> side;  // get_bv_encoding replaces its contents
        Term_ const* encoded = enc.get_bv_encoding(a, &side);
        asserted.insert(asserted.end(), side.begin(), side.end());
        asserted.push_back(encoded);
    }
    for (Term_ const* c : asserted) {
        sink.current_clause.assign(1, blaster->bit_blast(c, &sink));
        sink.add_clause();
    }
    return sink.solve({});
}

int solve_file(const char* path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name, op, hex;
        std::uint64_t e, m, bits[5];
        ls >> name >> op >> e >> m;
        for (auto& b : bits) {
            ls >> hex;
            b = std::stoull(hex, nullptr, 16);
        }
        if (!ls) continue;
        const double t0 = cpu_seconds();
        const bool sat = solve_problem(op, e, m, bits);
        std::printf("%s %s %.4f\n", name.c_str(), sat ? "sat" : "unsat", cpu_seconds() - t0);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "solve") return tarn::solve_file(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
