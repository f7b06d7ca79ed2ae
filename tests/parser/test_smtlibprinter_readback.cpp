// Property: every text the SMT-LIB v2 printer writes reads back through the script reader as
// the very same term (quantified terms up to the names of their bound variables).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "parser/smtlib2parser.h"
#include "rewriting/stdtermsimplifier.h"
#include "smtlibprinter_fixture.h"

namespace tarn {
namespace {

// The constructor takes the first six entries by index, bv_term draws from the first four and
// fp_term from the first three, so the order of the front entries decides which names reach the
// terms.
const char* const awkward[] = {"let", "assert", "a b",    "a|b",   "a\\b",
                               "1x",  "x.y+1",  "forall", "match", "\xc3\xa9t\xc3\xa9",
                               "_",   "k",      "!"};

// Terms are built and read with the creation-time simplifier on, as in a solving context: the
// reader builds negated and fractional numerals and reinterpreted bit patterns from operators,
// which fold to the numerals only then.
// The manager refuses variable names that begin with a digit.
const char* const variable_names[] = {
    "let", "assert", "a b", "a|b", "a\\b", "x.y+1", "match", "\xc3\xa9t\xc3\xa9", "_", "k", "!"};

// Generates random terms and reads their printed text back. The generators call one another with
// depth - 1 and depth 0 yields a leaf, so generation ends. Building and reading share the one
// manager tm, which is what lets a term and its read-back copy be compared by address.
struct ReadBack : SmtLibPrinterTest {
    StdTermSimplifier simplifier{&tm};
    // The fixed seed makes a failing round repeatable with the same build. C++ leaves the order of
    // argument evaluation open, so another compiler may draw other terms from the same seed.
    std::mt19937 rng{12345};
    Type const* s = tm.get_simple_type("S|1", false);
    Type const* color = tm.get_enum_type("a color", {"red", "dark|blue"});
    std::vector<Term_ const*> ints, reals, sorts_s;
    // Exponent width, then mantissa width without the hidden bit: {3, 4} is a format of 1 + 3 + 4
    // = 8 bits.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fp_formats{{8, 23}, {11, 52}, {3, 4}};
    // These lie on both sides of a 64-bit word, up to 130 bits, which take three words.
    const std::uint64_t widths[6] = {1, 3, 8, 64, 65, 130};
    Symbol const* f_int = fun("f a", {i, r}, i);
    Symbol const* p_s = fun("p|s", {s}, b);
    Symbol const* g_s = fun("g", {s}, s);
    std::vector<Term_ const*> bound;  // variables in scope while generating

    ReadBack() {
        tm.set_simplifier(&simplifier);
        tm.set_term_simplification(true);
        for (int k = 0; k < 6; ++k) {
            // The suffixes below keep the names of the three sorts apart: index 0 gives let, letr
            // and lets.
            std::string n = awkward[k];
            ints.push_back(var(n, i));
            reals.push_back(var(n + "r", r));
            sorts_s.push_back(var(n + "s", s));
        }
    }
    std::size_t pick(std::size_t n) { return rng() % n; }
    // A random integer in [0, bound).
    QNumber random_below(const QNumber& bound) {
        // Each of the five steps shifts v by 30 bits and adds 30 fresh ones (a 32-bit draw without
        // its low two bits). That makes 150 bits, more than the widest bound of 2^130 needs, and
        // the remainder then brings v below the bound.
        QNumber v(0);
        for (int k = 0; k < 5; ++k)
            v = v * QNumber(1L << 30) + QNumber(static_cast<long>(rng() >> 2));
        QNumber q, r;
        v.divmod(bound, q, r);
        return r;
    }

    Term_ const* bv_term(std::uint64_t w, int depth) {
        if (depth == 0 || pick(3) == 0) {
            // The width is part of the name, so a name such as bv8let is not asked for at two
            // widths.
            if (pick(2)) return var("bv" + std::to_string(w) + awkward[pick(4)], tm.get_bv_type(w));
            return tm.make_bv_number(random_below(BVNumber::pow2(w)), w);
        }
        switch (pick(4)) {
            case 0:
                return tm.make_bv_add(bv_term(w, depth - 1), bv_term(w, depth - 1));
            case 1:
                return tm.make_bv_not(bv_term(w, depth - 1));
            case 2:
                // The concatenation is one bit wider than w, and extracting bits w - 1 to 0
                // restores the promised width: for w = 8, bits 7 to 0 of 9.
                return tm.make_bv_extract(
                    w - 1, 0, tm.make_bv_concat(bv_term(1, depth - 1), bv_term(w, depth - 1)));
            default:
                return tm.make_bv_mul(bv_term(w, depth - 1), bv_term(w, depth - 1));
        }
    }
    // Six of the eight draws are reserved for special values, because random patterns of a wide
    // format would seldom hit an infinity, a zero or the smallest subnormal.
    Term_ const* fp_numeral(std::uint64_t e, std::uint64_t m) {
        switch (pick(8)) {
            case 0:
                return tm.make_fp_plus_inf(e, m);
            case 1:
                return tm.make_fp_minus_inf(e, m);
            case 2:
                return tm.make_fp_nan(e, m);
            case 3:
                return tm.make_fp_bits_number(QNumber(0), e, m);
            case 4:
                // Bit e + m is the sign, above exponent and mantissa; for {3, 4} the pattern is
                // 2^7 = 128.
                return tm.make_fp_bits_number(BVNumber::pow2(e + m), e, m);  // -0
            case 5:
                return tm.make_fp_bits_number(QNumber(1), e, m);  // subnormal
            default:
                return tm.make_fp_bits_number(random_below(BVNumber::pow2(e + m + 1)), e, m);
        }
    }
    Term_ const* fp_term(std::uint64_t e, std::uint64_t m, int depth) {
        if (depth == 0 || pick(3) == 0) {
            // The exponent width alone keeps the names apart, since the formats in use have the
            // distinct exponent widths 8, 11, 3 and 5. A new format that repeats one of them would
            // need the mantissa width in the name too.
            return pick(2) ? var("fp" + std::to_string(e) + awkward[pick(3)], tm.get_fp_type(e, m))
                           : fp_numeral(e, m);
        }
        Term_ const* rm = pick(2) ? tm.make_fprounding_even() : tm.make_fprounding_zero();
        switch (pick(3)) {
            case 0:
                return tm.make_fp_add(rm, fp_term(e, m, depth - 1), fp_term(e, m, depth - 1));
            case 1:
                return tm.make_fp_neg(fp_term(e, m, depth - 1));
            default:
                // The source format 5, 10 is not in fp_formats, so the cast always changes the
                // format.
                return tm.make_fp_cast(e, m, rm, fp_term(5, 10, depth - 1));
        }
    }
    // The flag real allows real subterms but does not force them; without it the result has to be
    // an integer term, because f_int and the branches of the conditional rely on that.
    Term_ const* arith(bool real, int depth) {
        if (depth == 0 || pick(3) == 0) {
            switch (pick(3)) {
                case 0:
                    // Numerators run from -3 to 3 and denominators from 1 to 4, so values such as
                    // -3/2 appear; the denominator stays 1 when an integer is wanted.
                    return tm.make_number(QNumber(static_cast<long>(pick(7)) - 3,
                                                  real ? static_cast<long>(1 + pick(4)) : 1));
                case 1:
                    return ints[pick(ints.size())];
                default:
                    return real ? reals[pick(reals.size())] : ints[pick(ints.size())];
            }
        }
        switch (pick(4)) {
            case 0: {
                Term_ const* a = arith(real, depth - 1);
                Term_ const* c = arith(real, depth - 1);
                if (!real && (a->get_symbol()->get_output_type() != i ||
                              c->get_symbol()->get_output_type() != i)) {
                    return tm.make_floor(tm.make_plus(a, c));
                }
                return tm.make_plus(a, c);
            }
            case 1:
                return tm.make_times(arith(real, depth - 1),
                                     tm.make_number(QNumber(-2, real ? 3 : 1)));
            case 2:
                return app(f_int, {arith(false, depth - 1), arith(true, depth - 1)});
            default:
                // Both branches are drawn as integers whatever real says, so that their sorts
                // agree.
                return tm.make_term_ite(random_formula(depth - 1), arith(false, depth - 1),
                                        arith(false, depth - 1));
        }
    }
    Term_ const* s_term(int depth) {
        if (depth == 0 || pick(2)) {
            // Inside a quantifier about half of the leaves are variables in scope, from the inner
            // or an outer binder; outside one, bound is empty and the free constants are used.
            if (!bound.empty() && pick(2)) return bound[pick(bound.size())];
            return sorts_s[pick(sorts_s.size())];
        }
        return app(g_s, {s_term(depth - 1)});
    }
    Term_ const* random_formula(int depth) {
        if (depth == 0) return tm.make_leq(arith(false, 0), arith(true, 0));
        switch (pick(9)) {
            case 0:
                return tm.make_and(random_formula(depth - 1), random_formula(depth - 1));
            case 1:
                return tm.make_not(random_formula(depth - 1));
            case 2:
                return tm.make_leq(arith(true, depth - 1), arith(pick(2), depth - 1));
            case 3: {
                // The width is drawn once, because both sides of the equation must have the same
                // one.
                std::uint64_t w = widths[pick(6)];
                return tm.make_equal(bv_term(w, depth - 1), bv_term(w, depth - 1));
            }
            case 4: {
                auto fm = fp_formats[pick(fp_formats.size())];
                return pick(2) ? tm.make_fp_le(fp_term(fm.first, fm.second, depth - 1),
                                               fp_term(fm.first, fm.second, depth - 1))
                               : tm.make_fp_isnan(fp_term(fm.first, fm.second, depth - 1));
            }
            case 5: {
                // Shared body under nested binders.
                Term_ const* v = tm.make_named_variable(variable_names[pick(11)], s);
                // The variable is in scope just while its body is generated. Without the pop after
                // it, a sibling formula could pick up a variable that no quantifier around it
                // binds.
                bound.push_back(v);
                Term_ const* a = app(p_s, {s_term(depth - 1)});
                Term_ const* body = pick(2) ? tm.make_or(a, tm.make_not(a))
                                            : tm.make_and(a, random_formula(depth - 1));
                bound.pop_back();
                return pick(2) ? tm.make_forall(v, body) : tm.make_exists(v, body);
            }
            case 6:
                return app(p_s, {s_term(depth - 1)});
            case 7: {
                Term_ const* red = tm.make_constant(tm.get_signature()->get_symbol("red"));
                Term_ const* c = var("col", color);
                return tm.make_equal(pick(2) ? red : c, c);
            }
            default:
                return tm.make_equal(arith(pick(2), depth - 1), arith(true, depth - 1));
        }
    }

    Term_ const* read(const std::string& text) {
        // A new parser for each text keeps definitions and labels of an earlier text from being
        // visible to this one. A null result tells the caller that nothing was asserted.
        SmtLib2Parser parser(&tm, false);
        std::istringstream in(text);
        const std::vector<Term_ const*>& got = parser.parse_list(in);
        EXPECT_EQ(1u, got.size()) << text;
        return got.empty() ? nullptr : got.back();
    }
};

// Equality up to a renaming of bound variables. The simplifier orders the arguments of
// commutative operators by id, and read-back variables are new terms, so those arguments may
// come back swapped. Test terms are shallow: plain recursion.
bool alpha_equal(TermManager& tm, Term_ const* x, Term_ const* y,
                 std::vector<std::pair<Symbol const*, Symbol const*>>& vars) {
    if (x == y) return true;
    Symbol const* sx = x->get_symbol();
    Symbol const* sy = y->get_symbol();
    if (tm.is_variable(sx) && tm.is_variable(sy)) {
        // The search runs from the innermost pair outwards, so a shadowed variable is matched with
        // its latest binder. A variable without a pair is free, and free variables match by
        // address alone, which the first test has already ruled out.
        for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
            if (it->first == sx) return it->second == sy;
        }
        return false;
    }
    if (tm.is_quantifier(sx) && tm.is_quantifier(sy)) {
        if (tm.get_tag(sx) != tm.get_tag(sy) || sx->get_type() != sy->get_type()) return false;
        // Child 0 is the bound variable and child 1 the body; the pair holds for the body and is
        // dropped before returning, so vars is unchanged for the caller.
        vars.emplace_back(x->get_child(0)->get_symbol(), y->get_child(0)->get_symbol());
        bool same = alpha_equal(tm, x->get_child(1), y->get_child(1), vars);
        vars.pop_back();
        return same;
    }
    if (sx != sy) return false;
    std::uint64_t n = x->get_arity();
    bool same = true;
    for (std::uint64_t k = 0; same && k < n; ++k) {
        same = alpha_equal(tm, x->get_child(k), y->get_child(k), vars);
    }
    // The crossed order is tried after the straight one has failed, and both crossed pairs must
    // match. Nested calls leave vars as they found it, so the second attempt starts from the same
    // renaming.
    if (!same && n == 2) {
        SymbolTag::tag tag = tm.get_tag(sx);
        bool commutative = tm.is_equality(sx) || tag == SymbolTag::AND || tag == SymbolTag::OR ||
                           tag == SymbolTag::IFF || tag == SymbolTag::PLUS ||
                           tag == SymbolTag::TIMES;
        same = commutative && alpha_equal(tm, x->get_child(0), y->get_child(1), vars) &&
               alpha_equal(tm, x->get_child(1), y->get_child(0), vars);
    }
    return same;
}

bool alpha_equal(TermManager& tm, Term_ const* x, Term_ const* y) {
    std::vector<std::pair<Symbol const*, Symbol const*>> vars;
    return alpha_equal(tm, x, y, vars);
}

TEST_F(ReadBack, PrintedTextsReadBackAsTheSameTerm) {
    int checked = 0;
    for (int round = 0; round < 150; ++round) {
        // Depths cycle through 1, 2, 3 and 4.
        Term_ const* t = random_formula(1 + round % 4);
        bool quantified = !tm.get_free_variable_set_map(t).empty();
        // The value -1 stands for a printer without a configuration.
        for (int format = -1; format < 3; ++format) {
            Configuration::Printer* conf = format < 0 ? nullptr : settings(format, format);
            for (bool defines : {true, false}) {
                SmtLib2TermPrinter p(&tm, conf, "", "", defines, nullptr);
                std::vector<std::pair<std::string, std::string>> texts;
                // A quantified term gets this text and the term text just when defines is on; the
                // two atom texts are made in either case.
                if (defines || !quantified)
                    texts.push_back({"formula", SmtLibPrinterTest::formula(p, t)});
                texts.push_back({"atom", "(assert " + atom(p, t, true) + ")"});
                texts.push_back({"plain", "(assert " + atom(p, t, false) + ")"});
                if (!quantified || defines) {
                    texts.push_back({"term", "(assert " + term(p, t, true) + ")"});
                }
                for (const auto& text : texts) {
                    SCOPED_TRACE(text.first + ":\n" + text.second);
                    Term_ const* back = read(text.second);
                    ASSERT_NE(nullptr, back);
                    // Without quantifiers the reader must arrive at the identical term in the
                    // shared manager, so addresses are compared.
                    ASSERT_TRUE(quantified ? alpha_equal(tm, t, back) : back == t)
                        << t->to_str() << "\nread back as\n"
                        << back->to_str();
                    ++checked;
                }
            }
        }
    }
    // Guards against loops that compare nothing. An unquantified term adds 4 formats * 2 modes * 4
    // texts = 32 checks, a quantified one 4 * (4 + 2) = 24.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace tarn
