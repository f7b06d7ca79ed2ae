// Every operator of the bit-blasters at many widths, against exact arithmetic: operand bits are
// fixed by assumptions, the output read from the model must be the reference value, and the
// output forced to differ from it (one clause behind a selector) must be unsatisfiable, so the
// encoding leaves no freedom. The reference is itself checked against the simplifier's
// folding. TARN_BV_FULL_SWEEP=1 runs every width from 1 to 65 plus 128 and 256 for all
// operators (by hand); the default set fits CI.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bitblast_harness.h"
#include "bvreference.h"
#include "rewriting/stdtermsimplifier.h"
#include "terms/term.h"
#include "terms/termmanager.h"

namespace tarn {
namespace bvtest {
namespace {

bool full_sweep() {
    const char* e = std::getenv("TARN_BV_FULL_SWEEP");
    return e && std::string(e) == "1";
}

// CI widths: the direct-CNF bit-blaster at 1-16, 31-33, 63-65 (and 128, 256 for the linear
// circuits); the AIG ones, which the equivalence test also ties to it at 1-16, at fewer widths.
std::vector<std::uint64_t> sweep_widths(bool quadratic, int mode) {
    std::vector<std::uint64_t> w;
    if (full_sweep()) {
        for (std::uint64_t i = 1; i <= 65; ++i) w.push_back(i);
        w.push_back(128);
        w.push_back(256);
        return w;
    }
    if (mode == 0) {
        for (std::uint64_t i = 1; i <= 16; ++i) w.push_back(i);
    } else {
        w = {1, 2, 3, 4, 5, 8, 16};
    }
    for (std::uint64_t i : {31, 32, 33}) w.push_back(i);
    if (mode == 0 || !quadratic) {
        for (std::uint64_t i : {63, 64, 65}) w.push_back(i);
    }
    if (!quadratic) {
        w.push_back(128);
        w.push_back(256);
    }
    return w;
}

// Operand points: exhaustive up to 2^10 points, else the boundary values crossed with each
// other and 64 random pairs (8 above width 16 unless the full sweep runs).
std::vector<std::pair<QNumber, QNumber>> input_points(std::uint64_t w, int operands,
                                                      std::mt19937_64& rng) {
    std::vector<std::pair<QNumber, QNumber>> p;
    if (static_cast<std::uint64_t>(operands) * w <= 10) {
        const unsigned long n = 1UL << w;
        for (unsigned long a = 0; a < n; ++a) {
            if (operands == 1) {
                p.emplace_back(QNumber(a), QNumber(0));
                continue;
            }
            for (unsigned long b = 0; b < n; ++b) p.emplace_back(QNumber(a), QNumber(b));
        }
        return p;
    }
    const std::vector<QNumber> bnd = boundary_values(w);
    for (const auto& a : bnd) {
        if (operands == 1) {
            p.emplace_back(a, QNumber(0));
            continue;
        }
        for (const auto& b : bnd) p.emplace_back(a, b);
    }
    const int randoms = w > 16 && !full_sweep() ? 8 : 64;
    for (int i = 0; i < randoms; ++i) p.emplace_back(random_value(rng, w), random_value(rng, w));
    return p;
}

// The same operator over numerals, folded by the standard simplifier.
class Folder {
  public:
    Folder() {
        tm.set_simplifier(&simp);
        tm.set_term_simplification(true);
    }
    ~Folder() { tm.set_simplifier(nullptr); }

    // The folded value, or false when the simplifier left a non-numeral.
    bool fold(const OpCase& c, std::uint64_t w, const QNumber& a, const QNumber& b, QNumber* v) {
        Term_ const* t = c.build(tm, w, tm.make_bv_number(a, w), tm.make_bv_number(b, w));
        if (t == tm.make_true() || t == tm.make_false()) {
            *v = QNumber(t == tm.make_true() ? 1 : 0);
            return true;
        }
        return tm.is_number(t->get_symbol(), v);
    }

  private:
    TermManager tm;
    StdTermSimplifier simp{&tm};
};

struct SweepResult {
    int points = 0;
};

class Sweeper {
  public:
    Sweeper(int mode, int div_mode) : mode(mode) { conf.theory.bv.div_by_zero_mode = div_mode; }

    void run(const OpCase& c, std::uint64_t w, bool proxies) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " " + c.name + " width " + std::to_string(w) +
                     (proxies ? " proxies" : ""));
        EngineSink sink(proxies);
        auto bb = make_blaster(mode, &tm, &conf.theory.bv);
        const std::string sfx = std::to_string(w);
        Term_ const* x = tm.make_constant(tm.make_symbol("x" + sfx, tm.get_bv_type(w)));
        Term_ const* y = tm.make_constant(tm.make_symbol("y" + sfx, tm.get_bv_type(w)));
        std::vector<BvLit> xs(w), ys(w);
        for (auto& l : xs) l = sink.new_atom();
        for (auto& l : ys) l = sink.new_atom();
        bb->set_bits(x, &sink, xs);
        if (c.operands == 2) bb->set_bits(y, &sink, ys);
        Term_ const* t = c.build(tm, w, x, y);
        std::vector<BvLit> out;
        if (t->get_symbol()->get_output_type() == tm.get_bool_type()) {
            out.push_back(bb->bit_blast(t, &sink));
        } else {
            bb->notify_interface_term(t, &sink);
            ASSERT_TRUE(bb->make_bits(t, out, &sink));
        }
        const bool zero_free = c.division && conf.theory.bv.div_by_zero_mode == 1;
        for (const auto& pt : input_points(w, c.operands, rng)) {
            const QNumber& a = pt.first;
            const QNumber& b = pt.second;
            const QNumber expect = c.ref(w, a, b);
            QNumber folded;
            if (folder.fold(c, w, a, b, &folded)) {
                ASSERT_EQ(folded, expect)
                    << "reference disagrees with the simplifier on " << a << ", " << b;
            }
            std::vector<BvLit> assume;
            for (std::uint64_t i = 0; i < w; ++i) {
                assume.push_back(a.get_bit(i) ? xs[i] : -xs[i]);
                if (c.operands == 2) assume.push_back(b.get_bit(i) ? ys[i] : -ys[i]);
            }
            ASSERT_TRUE(sink.solve(assume)) << a << ", " << b;
            std::vector<bool> got(out.size());
            for (std::size_t i = 0; i < out.size(); ++i) got[i] = sink.value(out[i]);
            const QNumber value = Ref::from_bits(got);
            const bool free_result = zero_free && b.is_zero();
            if (!free_result) {
                ASSERT_EQ(value, expect) << "on " << a << ", " << b;
            }
            // Force the output away from the value found.
            const BvLit sel = sink.new_atom();
            sink.current_clause.assign(1, -sel);
            for (std::size_t i = 0; i < out.size(); ++i)
                sink.current_clause.push_back(got[i] ? -out[i] : out[i]);
            sink.add_clause();
            assume.push_back(sel);
            // A zero divisor in mode 1 admits another result; otherwise none exists.
            ASSERT_EQ(sink.solve(assume), free_result) << "on " << a << ", " << b;
            sink.current_clause.assign(1, -sel);
            sink.add_clause();
        }
    }

    int mode;
    Configuration conf;
    TermManager tm;
    Folder folder;
    std::mt19937_64 rng{20261213};
};

TEST(OperatorSweep, EveryOperatorAtManyWidths) {
    const auto cases = operator_cases();
    for (int mode : blaster_modes()) {
        Sweeper sw(mode, 0);
        // TARN_BV_SWEEP_FROM resumes a by-hand sweep at the named operator.
        const char* from = std::getenv("TARN_BV_SWEEP_FROM");
        bool started = !from || !*from;
        for (const auto& c : cases) {
            started = started || c.name == from;
            if (!started) continue;
            auto t0 = std::chrono::steady_clock::now();
            for (std::uint64_t w : sweep_widths(c.quadratic, mode)) {
                sw.run(c, w, w % 2 == 1);
                if (::testing::Test::HasFatalFailure()) return;
            }
            if (std::getenv("TARN_BV_SWEEP_TIMES"))
                std::printf(
                    "mode %d %s %.2f\n", mode, c.name.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    }
}

TEST(OperatorSweep, DivisionByZeroModeOneLeavesOnlyZeroDivisorsFree) {
    const auto cases = operator_cases();
    for (int mode : blaster_modes()) {
        Sweeper sw(mode, 1);
        for (const auto& c : cases) {
            if (!c.division) continue;
            for (std::uint64_t w : {1, 2, 3, 4, 5, 8, 17}) {
                sw.run(c, w, false);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// The Boolean connectives over two Boolean leaves, every assignment.
TEST(OperatorSweep, BooleanConnectives) {
    for (int mode : blaster_modes()) {
        TermManager tm;
        Configuration conf;
        EngineSink sink(false);
        auto bb = make_blaster(mode, &tm, &conf.theory.bv);
        Term_ const* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
        Term_ const* q = tm.make_constant(tm.make_symbol("q", tm.get_bool_type()));
        const BvLit lp = sink.new_atom(), lq = sink.new_atom();
        bb->set_bits(p, &sink, {lp});
        bb->set_bits(q, &sink, {lq});
        TermManager::SettingsScope keep(&tm);
        tm.set_term_simplification(false);
        auto app = [&](Symbol const* s, std::vector<Term_ const*> args) {
            return tm.make_term(s, args);
        };
        const struct {
            const char* name;
            Term_ const* t;
            bool (*f)(bool, bool);
        } rows[] = {
            {"true", tm.make_true(), [](bool, bool) { return true; }},
            {"false", tm.make_false(), [](bool, bool) { return false; }},
            {"and", app(tm.get_and_symbol(), {p, q}), [](bool a, bool b) { return a && b; }},
            {"or", app(tm.get_or_symbol(), {p, q}), [](bool a, bool b) { return a || b; }},
            {"not", app(tm.get_not_symbol(), {p}), [](bool a, bool) { return !a; }},
            {"iff", app(tm.get_iff_symbol(), {p, q}), [](bool a, bool b) { return a == b; }},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.name) + " mode " + std::to_string(mode));
            const BvLit out = bb->bit_blast(r.t, &sink);
            for (int v = 0; v < 4; ++v) {
                const bool a = v & 1, b = v & 2;
                std::vector<BvLit> assume = {a ? lp : -lp, b ? lq : -lq};
                ASSERT_TRUE(sink.solve(assume));
                EXPECT_EQ(sink.value(out), r.f(a, b));
                if (out == bv::l_true || out == bv::l_false) continue;
                assume.push_back(r.f(a, b) ? -out : out);
                EXPECT_FALSE(sink.solve(assume));
            }
        }
    }
}

}  // namespace
}  // namespace bvtest
}  // namespace tarn
