// The encodings over variables, bit-blasted into a SAT engine: each operator is encoded once
// over FP leaves and a symbolic rounding mode, its side constraints asserted, and for each input
// vector the engine, solving under assumptions that fix the inputs, must find the output
// IEEEFloat gives and no other (so no fresh constant leaves freedom). CI runs a strided
// subset; TARN_FP_SWEEP=1 runs every input vector.
#include <cstdlib>
#include <sstream>

#include "../bv/bitblast_harness.h"
#include "fp_encoding_fixture.h"
#include "fp_ops.h"
#include "theories/bv/aigwordclausifier.h"
#include "theories/bv/wordclausifier.h"

namespace tarn {
namespace fptest {
namespace {

using bv::BvLit;

// check_op drives one cycle: reset makes a fresh encoder, blaster and engine, the operator is
// encoded with its side constraints asserted, and each input vector is then merely assumed, so one
// set of clauses serves them all. The term managers outlive reset and keep their symbols between
// cycles.
class Blasted : public ::testing::Test {
  protected:
    Managers mgrs;
    TermManager& src = mgrs.src;
    TermManager& tgt = mgrs.tgt;
    std::unique_ptr<fp::FpBvEncoder> enc;
    std::unique_ptr<bv::WordClausifierInterface> blaster;
    std::unique_ptr<bvtest::EngineSink> sink;
    // Shared by the check_op calls of one test and not cleared by reset: after ten failures the
    // later calls run no vectors either.
    int failures = 0;
    // The FP default, AIG with cuts; else the direct-CNF bit-blaster.
    bool aig = true;

    void reset() {
        enc.reset(new fp::FpBvEncoder(&src, &tgt, mgrs.fp_settings()));
        if (aig) {
            blaster.reset(new bv::AigWordClausifier(&tgt, &mgrs.config.theory.fp.bv));
        } else {
            blaster.reset(new bv::WordClausifier(&tgt, &mgrs.config.theory.fp.bv));
        }
        sink.reset(new bvtest::EngineSink());
    }

    // Makes the atom hold for good: its literal becomes a unit clause, which, unlike an
    // assumption, binds each later solve.
    void assert_term(Term_ const* atom) {
        const BvLit l = blaster->bit_blast(atom, sink.get());
        sink->current_clause.assign(1, l);
        sink->add_clause();
    }

    // The bits of a word: those of a fresh leaf asserted equal to it.
    std::vector<BvLit> bits(Term_ const* t) {
        std::vector<BvLit> b;
        // A numeral has arity 0 too, so arity alone does not single out the variables. The new
        // symbol must be unique because the target manager still holds the words of earlier calls.
        if (t->get_arity() != 0 || tgt.is_number(t->get_symbol())) {
            Term_ const* k = tgt.make_constant(
                tgt.make_unique_symbol("word", t->get_symbol()->get_output_type()));
            assert_term(tgt.make_equal(k, t));
            t = k;
        }
        EXPECT_TRUE(blaster->get_bits(t, b));
        return b;
    }

    // Assumptions fixing word w to value v.
    static void fix(std::vector<BvLit>& as, const std::vector<BvLit>& w, std::uint64_t v,
                    bool* consistent) {
        // Literal i stands for bit i, lowest first: v = 5 over three free literals adds w[0],
        // -w[1] and w[2].
        for (std::size_t i = 0; i < w.size(); ++i) {
            const bool bit = (v >> i) & 1;
            const BvLit l = bit ? w[i] : -w[i];
            if (l == bv::l_true || l == bv::l_undef) continue;
            // A bit that is constant at the other value rules v out. The flag is cleared but never
            // set here, so one flag can gather the outcome of several calls.
            if (l == bv::l_false) {
                *consistent = false;
                continue;
            }
            as.push_back(l);
        }
    }

    // Takes the values from the engine's current model, so it must run after a successful solve
    // and before the next one.
    std::uint64_t read(const std::vector<BvLit>& w) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (sink->value(w[i])) v |= std::uint64_t(1) << i;
        }
        return v;
    }

    // One operator of format f over leaves, every (strided) input vector and every mode.
    void check_op(Op op, IEEEFloat::format f, std::uint64_t ci_cases, int zero_mode = 1) {
        mgrs.config.theory.fp.minmax_zero_mode = zero_mode;
        reset();
        Type const* ft = src.get_fp_type(f.exp_width, f.mant_width);
        Term_ const* x = src.make_constant(src.make_unique_symbol("x", ft));
        Term_ const* y = src.make_constant(src.make_unique_symbol("y", ft));
        Term_ const* r = src.make_constant(src.make_unique_symbol("r", src.get_fprounding_type()));
        // A unary operator gets x in both operand places; yb and ib below are then copies of xb
        // and ia, and fixing them again adds nothing new.
        Term_ const* t = build(src, op, r, x, op_arity(op) == 2 ? y : x);
        std::vector<Term_ const*> side;
        Term_ const* e = enc->get_bv_encoding(t, &side);
        // Asserted before any solve: constants that the encoding ties down only through these
        // constraints would otherwise be free, and a second output could be found.
        for (Term_ const* c : side) assert_term(c);
        const bool pred = op_is_predicate(op);
        const std::uint64_t w = 1 + f.exp_width + f.mant_width;
        std::vector<BvLit> out;
        if (pred) {
            // A predicate is a single literal, so read gives 0 or 1, which is compared with the
            // oracle's truth value as a number.
            out.push_back(blaster->bit_blast(e, sink.get()));
        } else {
            out = bits(e);
        }
        const std::vector<BvLit> xb = bits(enc->get_cached(x));
        const std::vector<BvLit> yb = op_arity(op) == 2 ? bits(enc->get_cached(y)) : xb;
        // An operator without a rounding mode never encodes r, so r is not cached; the empty rb
        // then cuts the mode loop to one pass.
        const std::vector<BvLit> rb =
            enc->get_cached(r) ? bits(enc->get_cached(r)) : std::vector<BvLit>();
        const std::uint64_t n = pattern_count(f);
        const std::uint64_t total = op_arity(op) == 2 ? n * n : n;
        const char* s = std::getenv("TARN_FP_SWEEP");
        // The stride is forced odd so that k % n still reaches every first operand. With n = 64
        // and 60 cases, 4096 / 60 = 68 would visit only multiples of 4 as ia; 69 visits about 60
        // pairs with varied operands.
        const std::uint64_t stride =
            (s && *s == '1') ? 1 : std::max<std::uint64_t>(1, total / ci_cases) | 1;
        for (std::uint64_t k = 0; k < total && failures < 10; k += stride) {
            // k numbers the pairs with the first operand running fastest: for n = 64, k = 69 gives
            // ia = 5 and ib = 1.
            const std::uint64_t ia = k % n, ib = op_arity(op) == 2 ? k / n : ia;
            const IEEEFloat a = value(ia, f), b = value(ib, f);
            // Leaves hold canonical patterns only.
            if (low64(a.get_bits()) != ia || low64(b.get_bits()) != ib) continue;
            for (int mode = 0; mode < (rb.empty() ? 1 : 4); ++mode) {
                const Expected x_ = oracle(op, a, b, mode, zero_mode);
                std::vector<BvLit> as;
                bool consistent = true;
                fix(as, xb, ia, &consistent);
                fix(as, yb, ib, &consistent);
                // The loop index is itself the two-bit code of the mode, in the order even, zero,
                // plus infinity, minus infinity.
                if (!rb.empty()) fix(as, rb, std::uint64_t(mode), &consistent);
                std::ostringstream what;
                what << op_name(op) << " FP(" << f.exp_width << "," << f.mant_width << ") #" << ia
                     << " #" << ib << " mode " << mode;
                // Inputs that cannot be assumed count as a failure rather than pass vacuously: the
                // constraints would be excluding a canonical operand.
                if (!consistent || !sink->solve(as)) {
                    ++failures;
                    ADD_FAILURE() << what.str() << ": inputs unsatisfiable";
                    continue;
                }
                const std::uint64_t got = read(out);
                if (x_.any_zero) {
                    // Only the sign bit may be set: in FP(3,2), with w = 6, the accepted outputs
                    // are 0 and 32.
                    const std::uint64_t sign = std::uint64_t(1) << (w - 1);
                    bool ok = (got & ~sign) == 0;
                    // Both zeros are possible, and nothing else.
                    for (std::uint64_t z : {std::uint64_t(0), sign}) {
                        // Each zero starts from a copy of the input assumptions, since fix appends
                        // and the two zeros contradict each other.
                        std::vector<BvLit> as2 = as;
                        bool c2 = true;
                        fix(as2, out, z, &c2);
                        ok = ok && c2 && sink->solve(as2);
                    }
                    // Asks for an output with some bit set below the sign; no solution means that
                    // nothing but the two zeros can come out.
                    Term_ const* nonzero = tgt.make_not(tgt.make_equal(
                        tgt.make_bv_extract(w - 2, 0, e), tgt.make_bv_number(0, w - 1)));
                    std::vector<BvLit> as3 = as;
                    as3.push_back(blaster->bit_blast(nonzero, sink.get()));
                    ok = ok && !sink->solve(as3);
                    if (!ok && ++failures) ADD_FAILURE() << what.str() << ": not exactly the zeros";
                    continue;
                }
                const std::uint64_t want = pred ? std::uint64_t(x_.truth) : low64(x_.bits);
                if (got != want) {
                    ++failures;
                    ADD_FAILURE() << what.str() << ": got " << got << ", expected " << want;
                    continue;
                }
                // No other output is possible.
                Term_ const* differs =
                    pred
                        ? (x_.truth ? tgt.make_not(e) : e)
                        : tgt.make_not(tgt.make_equal(
                              e, tgt.make_bv_number(QNumber(static_cast<unsigned long>(want)), w)));
                // The negated result is assumed, not asserted, so it ends with this vector while
                // the inputs stay fixed. Unsatisfiable means that the inputs determine the output.
                as.push_back(blaster->bit_blast(differs, sink.get()));
                if (sink->solve(as)) {
                    ++failures;
                    ADD_FAILURE() << what.str() << ": another output " << read(out) << " possible";
                }
            }
        }
    }
};

// Formats of 6, 6 and 7 bits, small enough for a full sweep of operand pairs: 64 * 64 = 4096 pairs
// for the first two, 128 * 128 = 16384 for the last.
const IEEEFloat::format kTiny[] = {fmt(3, 2), fmt(2, 3), fmt(4, 2)};

TEST_F(Blasted, ComparisonsClassificationSignOps) {
    for (IEEEFloat::format f : kTiny) {
        for (Op op : {Op::Eq, Op::FpEq, Op::Lt, Op::Le}) check_op(op, f, 200);
        for (Op op : {Op::IsNan, Op::IsZero, Op::IsSubnormal, Op::IsNeg, Op::Neg, Op::Abs}) {
            check_op(op, f, 64);
        }
    }
}

TEST_F(Blasted, Arithmetic) {
    for (IEEEFloat::format f : kTiny) {
        for (Op op : {Op::Add, Op::Sub, Op::Mul, Op::Div}) check_op(op, f, 60);
        for (Op op : {Op::Sqrt, Op::RoundToInt}) check_op(op, f, 64);
    }
}

TEST_F(Blasted, DirectCnf) {
    // Has to precede check_op, whose reset reads the flag to choose the blaster.
    aig = false;
    for (IEEEFloat::format f : kTiny) {
        for (Op op : {Op::Lt, Op::Add, Op::Mul, Op::Div, Op::Sqrt, Op::RoundToInt}) {
            check_op(op, f, 40);
        }
        check_op(Op::Min, f, 40, 4);
    }
}

TEST_F(Blasted, MinMax) {
    for (IEEEFloat::format f : kTiny) {
        // Modes 0 and 1 and mode 4; MinMaxTablePerMode checks modes 0 to 3 on numerals.
        for (int zm : {0, 1, 4}) {
            check_op(Op::Min, f, 80, zm);
            check_op(Op::Max, f, 80, zm);
        }
    }
}

}  // namespace
}  // namespace fptest
}  // namespace tarn
