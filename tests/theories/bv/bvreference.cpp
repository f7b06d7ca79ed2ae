/*
 * Pairs operator terms with exact arithmetic that predicts their values, so that bit-blasted
 * circuits can be checked against it. Both halves of a case receive the width only when called, so
 * a parameter derived from the width, such as an extract range or a shift amount, has to come out
 * the same in both. Operand values are integers below 2^w, while a result may be wider than w
 * (concatenation, extensions) or a Boolean given as 0 or 1. The blaster to run against these cases
 * is chosen separately by a mode number, which is also written into the caller's configuration.
 */
#include "bvreference.h"

#include <cstdlib>

#include "theories/bv/aigwordclausifier.h"
#include "theories/bv/wordclausifier.h"

namespace tarn {
namespace bvtest {

namespace {

using Build = std::function<Term_ const*(TermManager&, std::uint64_t, Term_ const*, Term_ const*)>;
using Eval = std::function<QNumber(std::uint64_t, const QNumber&, const QNumber&)>;
using Maker = Term_ const* (TermManager::*)(Term_ const*, Term_ const*);

OpCase binary(const std::string& name, Maker mk, Eval ref, bool quadratic = false,
              bool division = false) {
    // The fields are filled by position, so this order must follow OpCase; the two adjacent flags
    // would swap without a compile error.
    return {name,
            2,
            quadratic,
            division,
            [mk](TermManager& m, std::uint64_t, Term_ const* x, Term_ const* y) {
                // The width goes unused here because the operands already carry it; only the
                // reference needs it as a number.
                return (m.*mk)(x, y);
            },
            ref};
}

Term_ const* num(TermManager& m, const QNumber& v, std::uint64_t w) {
    return m.make_bv_number(v, w);
}

// A multiplication constant with set bits spread over the word: 0b...1011 0110.
QNumber mul_constant(std::uint64_t w) {
    // Works from the top bit down, doubling and then adding 1 except where i % 3 is 1. Width 4
    // gives 1011 = 11 and width 8 gives 10110110 = 182. The first round always adds 1, so the top
    // bit is set and the constant is never zero.
    QNumber c(0);
    for (std::uint64_t i = 0; i < w; ++i) {
        c *= QNumber(2);
        if (i % 3 != 1) c += QNumber(1);
    }
    return Ref::mod(c, w);
}

}  // namespace

std::vector<OpCase> operator_cases() {
    using R = Ref;
    std::vector<OpCase> c;
    c.push_back(
        binary("=", &TermManager::make_equal,
               [](std::uint64_t, const QNumber& a, const QNumber& b) { return R::b(a == b); }));
    c.push_back(
        binary("bvcomp", &TermManager::make_bv_comp,
               [](std::uint64_t, const QNumber& a, const QNumber& b) { return R::b(a == b); }));
    c.push_back(binary("concat", &TermManager::make_bv_concat,
                       [](std::uint64_t w, const QNumber& a, const QNumber& b) {
                           // The first operand becomes the high half: at width 4, a = 3 and b = 5
                           // give 3 * 16 + 5 = 53. There is no reduction, since the result has 2w
                           // bits.
                           QNumber r = a;
                           r *= R::pow2(w);
                           r += b;
                           return r;
                       }));
    c.push_back({"extract", 1, false, false,
                 [](TermManager& m, std::uint64_t w, Term_ const* x, Term_ const*) {
                     // The range stays valid at every width from 1 up: width 8 takes bits 5 down
                     // to 1, and width 1 takes bit 0 alone.
                     return m.make_bv_extract(w - 1 - (w - 1) / 3, (w - 1) / 2 / 2, x);
                 },
                 [](std::uint64_t w, const QNumber& a, const QNumber&) {
                     // Must repeat the bounds used in the builder above. At width 8, a = 182 is
                     // divided by 2 to give 91, and keeping 5 bits leaves 27.
                     const std::uint64_t hi = w - 1 - (w - 1) / 3, lo = (w - 1) / 2 / 2;
                     QNumber q, r;
                     a.divmod(R::pow2(lo), q, r);
                     return R::mod(q, hi - lo + 1);
                 }});
    c.push_back(
        {"extract-bit0", 1, false, false,
         [](TermManager& m, std::uint64_t, Term_ const* x, Term_ const*) {
             return m.make_bv_extract(0, 0, x);
         },
         [](std::uint64_t, const QNumber& a, const QNumber&) { return R::b(a.get_bit(0)); }});
    c.push_back({"bvnot", 1, false, false,
                 [](TermManager& m, std::uint64_t, Term_ const* x, Term_ const*) {
                     return m.make_bv_not(x);
                 },
                 [](std::uint64_t w, const QNumber& a, const QNumber&) {
                     // Subtracting from all ones flips each bit without a borrow: at width 4, 15 -
                     // 5 = 10.
                     return R::sub(w, R::ones(w), a);
                 }});
    c.push_back(binary("bvand", &TermManager::make_bv_and,
                       [](std::uint64_t w, const QNumber& a, const QNumber& b) {
                           return R::bitwise(w, a, b, [](bool p, bool q) { return p && q; });
                       }));
    c.push_back(binary("bvor", &TermManager::make_bv_or,
                       [](std::uint64_t w, const QNumber& a, const QNumber& b) {
                           return R::bitwise(w, a, b, [](bool p, bool q) { return p || q; });
                       }));
    c.push_back(binary("bvxor", &TermManager::make_bv_xor,
                       [](std::uint64_t w, const QNumber& a, const QNumber& b) {
                           return R::bitwise(w, a, b, [](bool p, bool q) { return p != q; });
                       }));
    c.push_back(
        binary("bvult", &TermManager::make_bv_ult,
               [](std::uint64_t, const QNumber& a, const QNumber& b) { return R::b(a < b); }));
    c.push_back(
        binary("bvule", &TermManager::make_bv_ule,
               [](std::uint64_t, const QNumber& a, const QNumber& b) { return R::b(!(b < a)); }));
    c.push_back(binary("bvslt", &TermManager::make_bv_slt,
                       [](std::uint64_t w, const QNumber& a, const QNumber& b) {
                           // Operands are reread as two's complement first: at width 4, 15 counts
                           // as -1 and so is below 0, though it is the largest unsigned value.
                           return R::b(R::to_signed(a, w) < R::to_signed(b, w));
                       }));
    c.push_back(binary("bvsle", &TermManager::make_bv_sle,
                       [](std::uint64_t w, const QNumber& a, const QNumber& b) {
                           return R::b(!(R::to_signed(b, w) < R::to_signed(a, w)));
                       }));
    c.push_back({"bvneg", 1, false, false,
                 [](TermManager& m, std::uint64_t, Term_ const* x, Term_ const*) {
                     return m.make_bv_neg(x);
                 },
                 [](std::uint64_t w, const QNumber& a, const QNumber&) {
                     // The difference wraps modulo 2^w, so 0 stays 0 and the smallest signed value
                     // maps to itself (8 at width 4).
                     return R::sub(w, QNumber(0), a);
                 }});
    c.push_back(binary("bvadd", &TermManager::make_bv_add, &R::add));
    c.push_back(binary("bvsub", &TermManager::make_bv_sub, &R::sub));
    c.push_back(binary("bvmul", &TermManager::make_bv_mul, &R::mul, true));
    // One variable operand and a numeral, once on each side. Both cases share one reference
    // because the product doesn't depend on the order: at width 4, a = 3 gives 11 * 3 = 33, which
    // wraps to 1.
    c.push_back({"bvmul-numeral-first", 1, true, false,
                 [](TermManager& m, std::uint64_t w, Term_ const* x, Term_ const*) {
                     return m.make_bv_mul(num(m, mul_constant(w), w), x);
                 },
                 [](std::uint64_t w, const QNumber& a, const QNumber&) {
                     return R::mul(w, mul_constant(w), a);
                 }});
    c.push_back({"bvmul-numeral-second", 1, true, false,
                 [](TermManager& m, std::uint64_t w, Term_ const* x, Term_ const*) {
                     return m.make_bv_mul(x, num(m, mul_constant(w), w));
                 },
                 [](std::uint64_t w, const QNumber& a, const QNumber&) {
                     return R::mul(w, mul_constant(w), a);
                 }});
    // The references also fix the results for a zero divisor: all ones for bvudiv, the dividend
    // for both remainders, and for bvsdiv 1 if the dividend is negative, else all ones. The signed
    // overflow wraps: at width 4, -8 / -1 gives 8, which is -8 again.
    c.push_back(binary("bvudiv", &TermManager::make_bv_udiv, &R::udiv, true, true));
    c.push_back(binary("bvurem", &TermManager::make_bv_urem, &R::urem, true, true));
    c.push_back(binary("bvsdiv", &TermManager::make_bv_sdiv, &R::sdiv, true, true));
    c.push_back(binary("bvsrem", &TermManager::make_bv_srem, &R::srem, true, true));
    // A shift by a variable has one stage of w gates per amount bit: quadratic too.
    c.push_back(binary("bvshl", &TermManager::make_bv_lshl, &R::shl, true));
    c.push_back(binary("bvlshr", &TermManager::make_bv_lshr, &R::lshr, true));
    c.push_back(binary("bvashr", &TermManager::make_bv_ashr, &R::ashr, true));
    // Shifts by numerals below, at and beyond the width.
    const struct {
        const char* name;
        // The amount is a function of the width and must fit in w bits to be a numeral of that
        // width. Since w < 2^w, the "at" amount always fits; at width 1 "below" is 0 and "beyond"
        // falls back to 1.
        std::function<QNumber(std::uint64_t)> amount;
    } amounts[] = {
        {"below", [](std::uint64_t w) { return QNumber(static_cast<unsigned long>(w / 2)); }},
        {"at", [](std::uint64_t w) { return QNumber(static_cast<unsigned long>(w)); }},
        {"beyond", amount_beyond},
    };
    const struct {
        const char* name;
        Maker mk;
        Eval ref;
    } shifts[] = {{"bvshl", &TermManager::make_bv_lshl, &R::shl},
                  {"bvlshr", &TermManager::make_bv_lshr, &R::lshr},
                  {"bvashr", &TermManager::make_bv_ashr, &R::ashr}};
    for (const auto& s : shifts) {
        for (const auto& a : amounts) {
            // The lambdas outlive this function inside the returned table, so they capture copies
            // rather than references into the local arrays.
            auto amount = a.amount;
            auto mk = s.mk;
            auto ref = s.ref;
            c.push_back({std::string(s.name) + "-numeral-" + a.name, 1, false, false,
                         [amount, mk](TermManager& m, std::uint64_t w, Term_ const* x,
                                      Term_ const*) { return (m.*mk)(x, num(m, amount(w), w)); },
                         [amount, ref](std::uint64_t w, const QNumber& v, const QNumber&) {
                             // Calls the same amount function as the builder, so term and
                             // reference shift by the same number.
                             return ref(w, v, amount(w));
                         }});
        }
    }
    // Rotations by 0, k < n, n and k > n (index as written).
    const struct {
        const char* name;
        // The k<n entry goes one past the half from width 3 up, because rotating by exactly half
        // gives the same word in both directions. Width 8 uses 5; k>n uses 17 there, which acts as
        // a rotation by 1.
        std::function<std::uint64_t(std::uint64_t)> k;
    } rots[] = {{"0", [](std::uint64_t) { return 0; }},
                {"k<n", [](std::uint64_t w) { return w / 2 + (w > 2 ? 1 : 0); }},
                {"n", [](std::uint64_t w) { return w; }},
                {"k>n", [](std::uint64_t w) { return 2 * w + 1; }}};
    for (const auto& r : rots) {
        auto k = r.k;
        c.push_back({std::string("rotate_left-") + r.name, 1, false, false,
                     [k](TermManager& m, std::uint64_t w, Term_ const* x, Term_ const*) {
                         return m.make_bv_rotate_left(k(w), x);
                     },
                     [k](std::uint64_t w, const QNumber& a, const QNumber&) {
                         return R::rotl(w, a, k(w));
                     }});
        c.push_back({std::string("rotate_right-") + r.name, 1, false, false,
                     [k](TermManager& m, std::uint64_t w, Term_ const* x, Term_ const*) {
                         return m.make_bv_rotate_right(k(w), x);
                     },
                     [k](std::uint64_t w, const QNumber& a, const QNumber&) {
                         return R::rotr(w, a, k(w));
                     }});
    }
    // Extending by 0 covers the case where the width doesn't change.
    for (std::uint64_t by : {0, 3}) {
        c.push_back({"zero_extend-" + std::to_string(by), 1, false, false,
                     [by](TermManager& m, std::uint64_t, Term_ const* x, Term_ const*) {
                         return m.make_bv_zero_extend(by, x);
                     },
                     [](std::uint64_t, const QNumber& a, const QNumber&) { return a; }});
        c.push_back({"sign_extend-" + std::to_string(by), 1, false, false,
                     [by](TermManager& m, std::uint64_t, Term_ const* x, Term_ const*) {
                         return m.make_bv_sign_extend(by, x);
                     },
                     [by](std::uint64_t w, const QNumber& a, const QNumber&) {
                         // Going through the signed value fills the new high bits with the sign:
                         // at width 4 extended by 3, 9 is -7, and modulo 128 that is 121 =
                         // 1111001.
                         return R::mod(R::to_signed(a, w), w + by);
                     }});
    }
    return c;
}

std::unique_ptr<bv::WordClausifierInterface> make_blaster(int mode, TermManager* mgr,
                                                          Configuration::Theory::Bv* conf) {
    // Modes 1 and 2 build the same class and differ only through this field, so it is set before
    // construction. The caller's configuration stays changed, and a later call with the same one
    // overwrites the mode.
    conf->bit_blast_mode = mode;
    if (mode == 0) return std::make_unique<bv::WordClausifier>(mgr, conf);
    return std::make_unique<bv::AigWordClausifier>(mgr, conf, false);
}

// TARN_BV_MODES (e.g. "12") limits the by-hand runs to some bit-blasting modes.
std::vector<int> blaster_modes() {
    const char* e = std::getenv("TARN_BV_MODES");
    // An unset or empty variable selects all three modes.
    if (!e || !*e) return {0, 1, 2};
    std::vector<int> modes;
    // Reads one mode per character, keeping order and repeats and skipping anything outside 0 to
    // 2: "2,1" gives 2 then 1, and a text with no such digit gives an empty list.
    for (const char* p = e; *p; ++p)
        if (*p >= '0' && *p <= '2') modes.push_back(*p - '0');
    return modes;
}

}  // namespace bvtest
}  // namespace tarn
