// Differential sweeps of every operator against IEEEFloat through the folding path: each
// operation is encoded over numeral operands, the target manager folds the circuit, and the
// value (with fresh constants read through the side constraints) must be IEEEFloat's, for every
// constant rounding mode and for a symbolic one fixed afterwards. Tiny formats cover the three
// regimes of word sizes: FP(3,2) (usual), FP(2,3) (m + 1 >= 2^(e-1)), FP(4,2) (e > m + 1).
// CI runs a strided subset; TARN_FP_SWEEP=1 runs every operand.
#include <cstdlib>
#include <random>
#include <sstream>

#include "../../numbers/float_operands.h"
#include "fp_encoding_fixture.h"
#include "fp_ops.h"

namespace tarn {
namespace fptest {
namespace {

bool full_sweep() {
    const char* s = std::getenv("TARN_FP_SWEEP");
    return s && *s == '1';
}

class Sweep : public ::testing::Test {
  protected:
    Managers mgrs;
    std::unique_ptr<fp::FpBvEncoder> enc;
    Term_ const* rm_var = nullptr;
    int failures = 0;
    // min/max in zero mode 4 make a leaf also when the result does not use it.
    bool zero_leaf_allowed = false;

    void SetUp() override {
        enc.reset(new fp::FpBvEncoder(&mgrs.src, &mgrs.tgt, mgrs.fp_settings()));
        rm_var = mgrs.src.make_constant(mgrs.src.make_symbol("rm", mgrs.src.get_fprounding_type()));
    }

    Term_ const* rm_const(int i) { return rounding_constant(mgrs.src, i); }

    Term_ const* fp_num(std::uint64_t bits, IEEEFloat::format f) {
        return mgrs.src.make_fp_bits_number(QNumber(static_cast<unsigned long>(bits)), f.exp_width,
                                            f.mant_width);
    }

    // Checks one folded result against the expectation; reports at most a few failures.
    void check(Term_ const* got, const std::vector<Term_ const*>& open, const Expected& x,
               std::uint64_t width, const std::string& what) {
        TermManager& t = mgrs.tgt;
        bool ok;
        std::ostringstream detail;
        if (x.is_bool) {
            ok = got == (x.truth ? t.make_true() : t.make_false());
            detail << "expected " << x.truth;
        } else if (x.any_zero) {
            // The result is a leaf that the side constraints make a zero of either sign.
            ok = got->get_arity() == 0 && !t.is_number(got->get_symbol());
            for (int s = 0; ok && s < 2; ++s) {
                QNumber z = s ? BVNumber::pow2(width - 1) : QNumber(0);
                TermManager::TermMap fix;
                fix[got] = t.make_bv_number(z, width);
                std::vector<Term_ const*> left;
                resolve(t, got, open, fix, &left);
                ok = left.empty();
            }
            TermManager::TermMap one;
            one[got] = t.make_bv_number(QNumber(1), width);
            std::vector<Term_ const*> left;
            resolve(t, got, open, one, &left);
            ok = ok && !left.empty();
            detail << "expected a leaf fixed to a zero";
        } else {
            QNumber v;
            ok = numeral(t, got, &v) && v == x.bits &&
                 (open.empty() || (zero_leaf_allowed && satisfied_by_zeros(t, open)));
            detail << "expected " << bits_str(x.bits, width);
        }
        if (!ok && ++failures <= 10) {
            ADD_FAILURE() << what << ": " << detail.str() << ", got " << outterm(&t, got)
                          << " with " << open.size() << " open side constraints";
        }
    }

    // Encodes src_term; with a symbolic mode (rm_var), fixes it to each value in turn.
    void run(Term_ const* src_term, bool symbolic, const Expected* per_mode, std::uint64_t width,
             const std::string& what) {
        // A term met again (a unary operator under another second operand) was checked, and
        // its side constraints were handed out the first time.
        if (enc->get_cached(src_term)) return;
        std::vector<Term_ const*> side;
        Term_ const* e = enc->get_bv_encoding(src_term, &side);
        if (!symbolic) {
            std::vector<Term_ const*> open;
            Term_ const* got = resolve(mgrs.tgt, e, side, {}, &open);
            check(got, open, per_mode[0], width, what);
            return;
        }
        Term_ const* r = enc->get_cached(rm_var);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 4; ++i) {
            TermManager::TermMap fix;
            fix[r] = mgrs.tgt.make_bv_number(i, 2);
            std::vector<Term_ const*> open;
            Term_ const* got = resolve(mgrs.tgt, e, side, fix, &open);
            check(got, open, per_mode[i], width, what + " symbolic mode " + std::to_string(i));
        }
    }

    // Every operand (pair), or a strided subset, of format f; modes 0-3 then symbolic.
    void sweep(Op op, IEEEFloat::format f, std::uint64_t ci_cases, int zero_mode = 1,
               IEEEFloat::format target = IEEEFloat::format()) {
        // The zero mode is read when a term is encoded: a new encoder forgets earlier ones.
        if (mgrs.config.theory.fp.minmax_zero_mode != zero_mode) {
            mgrs.config.theory.fp.minmax_zero_mode = zero_mode;
            enc.reset(new fp::FpBvEncoder(&mgrs.src, &mgrs.tgt, mgrs.fp_settings()));
        }
        zero_leaf_allowed = zero_mode == 4;
        const std::uint64_t n = pattern_count(f);
        const std::uint64_t total = op_arity(op) == 2 ? n * n : n;
        const std::uint64_t stride =
            full_sweep() ? 1 : std::max<std::uint64_t>(1, total / ci_cases) | 1;
        if (target.exp_width == 0) target = f;
        const std::uint64_t width =
            op_is_predicate(op) ? 1 : 1 + target.exp_width + target.mant_width;
        const int modes = op_rounds(op) ? 5 : 1;
        for (std::uint64_t k = 0; k < total; k += stride) {
            const std::uint64_t ia = k % n, ib = k / n;
            for (int mode = 0; mode < modes; ++mode) {
                const bool symbolic = mode == 4;
                Term_ const* t = build(mgrs.src, op, symbolic ? rm_var : rm_const(mode),
                                       fp_num(ia, f), fp_num(ib, f), target);
                Expected x[4];
                for (int i = 0; i < 4; ++i) {
                    x[i] = oracle(op, value(ia, f), value(ib, f), symbolic ? i : mode, zero_mode,
                                  target);
                }
                std::ostringstream what;
                what << op_name(op) << " FP(" << f.exp_width << "," << f.mant_width << ") #" << ia;
                if (op_arity(op) == 2) what << " #" << ib;
                if (op == Op::Cast)
                    what << " to FP(" << target.exp_width << "," << target.mant_width << ")";
                what << " mode " << (symbolic ? 4 : mode);
                run(t, symbolic, symbolic ? x : &x[0], width, what.str());
                if (failures > 10) return;
            }
        }
    }

    void sweep_from_bv(bool is_signed, std::uint64_t n, IEEEFloat::format f) {
        for (std::uint64_t v = 0; v < (std::uint64_t(1) << n); ++v) {
            for (int mode = 0; mode < 5; ++mode) {
                const bool symbolic = mode == 4;
                Term_ const* bv =
                    mgrs.src.make_bv_number(QNumber(static_cast<unsigned long>(v)), n);
                Term_ const* t = build(mgrs.src, is_signed ? Op::FromSbv : Op::FromUbv,
                                       symbolic ? rm_var : rm_const(mode), bv, nullptr, f);
                Expected x[4];
                for (int i = 0; i < 4; ++i) {
                    x[i] = oracle_from_bv(is_signed, v, n, f, symbolic ? i : mode);
                }
                std::ostringstream what;
                what << (is_signed ? "to_fp signed " : "to_fp unsigned ") << n << " bits " << v
                     << " to FP(" << f.exp_width << "," << f.mant_width << ") mode " << mode;
                run(t, symbolic, symbolic ? x : &x[0], 1 + f.exp_width + f.mant_width, what.str());
                if (failures > 10) return;
            }
        }
    }
};

const IEEEFloat::format kTiny[] = {fmt(3, 2), fmt(2, 3), fmt(4, 2)};

TEST_F(Sweep, ComparisonsAndClassification) {
    for (IEEEFloat::format f : kTiny) {
        for (Op op : {Op::Eq, Op::FpEq, Op::Lt, Op::Le}) sweep(op, f, 600);
        for (Op op : {Op::IsNan, Op::IsInf, Op::IsZero, Op::IsSubnormal, Op::IsNormal, Op::IsNeg,
                      Op::IsPos, Op::Neg, Op::Abs}) {
            sweep(op, f, 1000);
        }
    }
}

TEST_F(Sweep, AddSub) {
    for (IEEEFloat::format f : kTiny) {
        sweep(Op::Add, f, 250);
        sweep(Op::Sub, f, 150);
    }
}

TEST_F(Sweep, MulDiv) {
    for (IEEEFloat::format f : kTiny) {
        sweep(Op::Mul, f, 200);
        sweep(Op::Div, f, 200);
    }
}

TEST_F(Sweep, SqrtAndRoundToIntegral) {
    for (IEEEFloat::format f : kTiny) {
        sweep(Op::Sqrt, f, 1000);
        sweep(Op::RoundToInt, f, 1000);
    }
}

TEST_F(Sweep, MinMaxEveryZeroMode) {
    for (IEEEFloat::format f : kTiny) {
        for (int zm = 0; zm <= 4; ++zm) {
            sweep(Op::Min, f, 150, zm);
            sweep(Op::Max, f, 150, zm);
        }
    }
}

TEST_F(Sweep, CastsBetweenTinyFormats) {
    const IEEEFloat::format fs[] = {fmt(3, 2), fmt(2, 3), fmt(4, 2), fmt(4, 3)};
    for (IEEEFloat::format a : fs) {
        for (IEEEFloat::format b : fs) {
            if (a != b) sweep(Op::Cast, a, 1000, 1, b);
        }
    }
}

TEST_F(Sweep, FromBitVectors) {
    for (IEEEFloat::format f : kTiny) {
        for (std::uint64_t n = 1; n <= (full_sweep() ? 8u : 5u); ++n) {
            sweep_from_bv(true, n, f);
            sweep_from_bv(false, n, f);
        }
    }
}

TEST_F(Sweep, FromBitPatternsIncludingNaNs) {
    for (IEEEFloat::format f : kTiny) {
        const std::uint64_t w = 1 + f.exp_width + f.mant_width;
        for (std::uint64_t v = 0; v < pattern_count(f); ++v) {
            Term_ const* bv = mgrs.src.make_bv_number(QNumber(static_cast<unsigned long>(v)), w);
            Term_ const* t = build(mgrs.src, Op::FromIeee, nullptr, bv, nullptr, f);
            Expected x = of_value(value(v, f));
            run(t, false, &x, w, "to_fp bits " + std::to_string(v));
        }
    }
}

// Wider formats by sampling: a format with many fraction bits against a small exponent, half
// precision, and binary32 and binary64 with operands concentrated on the cases.
TEST_F(Sweep, SampledWiderFormats) {
    std::mt19937_64 rng(7);
    const int samples = full_sweep() ? 3000 : 40;
    const Op ops[] = {Op::Add, Op::Sub, Op::Mul,  Op::Div, Op::Sqrt, Op::RoundToInt,
                      Op::Lt,  Op::Le,  Op::FpEq, Op::Min, Op::Max};
    for (IEEEFloat::format f : {fmt(3, 5), fmt(5, 10), fmt(8, 23), fmt(11, 52)}) {
        const std::uint64_t w = 1 + f.exp_width + f.mant_width;
        for (int s = 0; s < samples; ++s) {
            std::uint64_t ia, ib;
            if (f == fmt(8, 23)) {
                ia = pick_operand<uint32_t>(rng);
                ib = pick_related<uint32_t>(rng, uint32_t(ia));
            } else if (f == fmt(11, 52)) {
                ia = pick_operand<uint64_t>(rng);
                ib = pick_related<uint64_t>(rng, ia);
            } else {
                ia = rng() & ((std::uint64_t(1) << w) - 1);
                ib = rng() & ((std::uint64_t(1) << w) - 1);
            }
            for (Op op : ops) {
                const int mode = int(rng() % 5);
                const bool symbolic = mode == 4;
                Term_ const* t = build(mgrs.src, op, symbolic ? rm_var : rm_const(mode),
                                       fp_num(ia, f), fp_num(ib, f));
                Expected x[4];
                for (int i = 0; i < 4; ++i) {
                    x[i] = oracle(op, value(ia, f), value(ib, f), symbolic ? i : mode, 1);
                }
                std::ostringstream what;
                what << op_name(op) << " FP(" << f.exp_width << "," << f.mant_width << ") " << ia
                     << " " << ib << " mode " << mode;
                run(t, symbolic, symbolic ? x : &x[0], op_is_predicate(op) ? 1 : w, what.str());
                if (failures > 10) return;
            }
        }
    }
}

}  // namespace
}  // namespace fptest
}  // namespace tarn
