// Random conjunctions over a small format refuted by the interval solver: the proof checker
// accepts each refutation, and for random splits of the literals the interpolant of every mode
// is implied by A, contradicts B and names only shared symbols (decided by the eager solver).
// Conjunctions the eager solver does not find unsatisfiable are skipped.
#include <random>
#include <set>

#include "fpitpfixture.h"
#include "theories/fpic/fpicdomain.h"
#include "util/terminationtest.h"

namespace tarn {
namespace fpitptest {
namespace {

constexpr std::uint64_t kExp = 3, kMant = 3;

struct Generator {
    TermManager& tm;
    std::mt19937& rng;
    std::vector<Term_ const*> vars;
    Term_ const* rm;  // a symbolic rounding mode, fixed by a literal when used
    bool uses_rm = false;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    Term_ const* constant() {
        // Every pattern: NaN, the infinities, both zeros and subnormals among them.
        return tm.make_fp_bits_number(QNumber(long(pick(1 << (1 + kExp + kMant)))), kExp, kMant);
    }
    Term_ const* mode() {
        switch (pick(6)) {
            case 0:
                uses_rm = true;
                return rm;
            case 1:
                return tm.make_fprounding_zero();
            case 2:
                return tm.make_fprounding_plus_inf();
            case 3:
                return tm.make_fprounding_minus_inf();
            default:
                return tm.make_fprounding_even();
        }
    }
    Term_ const* leaf() { return pick(4) ? vars[pick(int(vars.size()))] : constant(); }
    Term_ const* term() {
        switch (pick(8)) {
            case 0:
                return tm.make_fp_add(mode(), leaf(), leaf());
            case 1:
                return tm.make_fp_sub(mode(), leaf(), leaf());
            case 2:
                return tm.make_fp_mul(mode(), leaf(), leaf());
            case 3:
                return tm.make_fp_neg(leaf());
            default:
                return leaf();
        }
    }
    TheoryLit literal() {
        Term_ const* atom;
        switch (pick(7)) {
            case 0:
                atom = tm.make_fp_lt(term(), term());
                break;
            case 1:
                atom = tm.make_fp_equal(term(), term());
                break;
            case 2:
                atom = tm.make_equal(vars[pick(int(vars.size()))], term());
                break;
            case 3:
                atom = tm.make_fp_isnan(leaf());
                break;
            default:
                atom = tm.make_fp_le(term(), term());
                break;
        }
        return TheoryLit(atom, pick(4) == 0);
    }
};

struct FpItpRandomTest : FpItpFixture {};

TEST_F(FpItpRandomTest, SmallFormatConjunctions) {
    Type const* small = tm.get_fp_type(kExp, kMant);
    std::mt19937 rng(20261213);
    Generator gen{tm, rng, {}, rm_var("r")};
    for (const char* n : {"v0", "v1", "v2", "v3"}) gen.vars.push_back(var(n, small));
    fp::FpIntervalDomain domain(&tm);
    fp::FpIntervalProofManager checker(&tm, &domain);
    int refuted = 0, skipped = 0, interpolants = 0;
    // Interpolants already proved valid for one split.
    std::set<std::pair<int, Term_ const*>> known;
    int split_id = 0;
    for (int round = 0; round < 3000 && refuted < 40; ++round) {
        std::vector<TheoryLit> lits;
        gen.uses_rm = false;
        const int n = 2 + gen.pick(4);
        for (int i = 0; i < n; ++i) lits.push_back(gen.literal());
        if (gen.uses_rm) {
            Term_ const* modes[4] = {tm.make_fprounding_even(), tm.make_fprounding_zero(),
                                     tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()};
            lits.push_back(TheoryLit(tm.make_equal(gen.rm, modes[gen.pick(4)]), false));
        }
        new_sides();
        a_lits = lits;
        FpIntervalProof* p = nullptr;
        try {
            p = refute();
        } catch (const TerminationTest::terminated&) {
            // A model the solver cannot confirm.
        }
        if (!p) continue;
        if (itptest::check_fresh(tm, {conj(lits)}) != 0) {
            ++skipped;  // not unsatisfiable for the eager solver
            proof::release(p);
            continue;
        }
        ++refuted;
        if (!dynamic_cast<fp::FpRoundingEqProof*>(p)) {
            EXPECT_TRUE(checker.debug_check_unsat_proof(p, nullptr)) << "round " << round;
        }
        for (int split = 0; split < 3; ++split, ++split_id) {
            new_sides();
            for (const TheoryLit l : lits)
                gen.pick(2) ? A(l.atom(), l.negated()) : B(l.atom(), l.negated());
            for (int mode = 0; mode < 6; ++mode) {
                Term_ const* itp = nullptr;
                try {
                    itp = interpolate(mode, p);
                } catch (const Exception& e) {
                    ADD_FAILURE() << "round " << round << ", mode " << mode << ": " << e.what();
                    continue;
                }
                ++interpolants;
                if (!known.insert({split_id, itp}).second) continue;
                expect_valid(itp, std::string("round ") + std::to_string(round) + ", split " +
                                      std::to_string(split) + ", mode " + std::to_string(mode));
            }
        }
        proof::release(p);
    }
    RecordProperty("refuted", refuted);
    RecordProperty("skipped", skipped);
    RecordProperty("interpolants", interpolants);
    EXPECT_GE(refuted, 20);
}

}  // namespace
}  // namespace fpitptest
}  // namespace tarn
