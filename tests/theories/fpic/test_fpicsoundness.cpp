// Brute-force soundness of interval propagation over tiny formats: every operator, atom and
// classification in both polarities, fixed and unknown rounding modes, random starting
// intervals (NaN included, sometimes singletons). For each random case every point inside the
// starting intervals that satisfies the literal under an admitted mode must survive the
// narrowing, and a conflict is allowed only when no such point exists. With single values
// under a known mode the narrowing must be exact.
//
// FPIC_ROUNDS=<n> in the environment multiplies the rounds and FPIC_SEED=<s> changes the
// random seed (runs by hand).
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "fpic_fixture.h"

namespace tarn {
namespace fpictest {
namespace {

using fp::FpIcp;
using fp::val_eq;
using fp::val_le;
using fp::val_lt;

// Every value of a format in the value order, with operation tables by index.
struct Format {
    // A position in vals stands for the value everywhere below, so intervals are pairs of ints and
    // the tables hold indices instead of floats.
    IEEEFloat::format f;
    std::vector<IEEEFloat> vals;
    // Maps a bit pattern to its index in vals; all NaN patterns share one index.
    std::vector<int> by_pattern;
    int n = 0;
    // ops[op][mode][i * n + j]
    std::vector<uint16_t> ops[4][4];
    std::vector<uint16_t> neg;

    // Format(3, 3) has 2^7 = 128 patterns. 14 of them are NaNs (exponent all ones, mantissa not
    // zero, either sign) and collapse into one value, which leaves n = 115. The constructor is
    // quadratic in n with an operation per entry, so it suits only tiny formats.
    Format(unsigned e, unsigned s) : f(e, s) {
        const long count = 1L << (1 + e + s);
        std::vector<IEEEFloat> all;
        for (long p = 0; p < count; ++p) {
            IEEEFloat v = IEEEFloat::from_bits(QNumber(p), f);
            bool dup = false;
            // val_eq and not ==, since IEEE comparison would keep every NaN apart and merge the
            // two zeros.
            for (const IEEEFloat& w : all) dup = dup || val_eq(v, w);
            if (!dup) all.push_back(v);
        }
        // Sorting by the value order is what makes the index range lo..hi the same set as the
        // interval between the two values.
        std::sort(all.begin(), all.end(),
                  [](const IEEEFloat& a, const IEEEFloat& b) { return val_lt(a, b); });
        vals = all;
        n = static_cast<int>(vals.size());
        // The patterns are indexed only after sorting, and index() needs this map, so it has to be
        // filled before the operation tables.
        by_pattern.resize(count);
        for (long p = 0; p < count; ++p) {
            IEEEFloat v = IEEEFloat::from_bits(QNumber(p), f);
            for (int i = 0; i < n; ++i) {
                if (val_eq(v, vals[i])) by_pattern[p] = i;
            }
        }
        for (int op = 0; op < 4; ++op) {
            for (unsigned m = 0; m < 4; ++m) {
                ops[op][m].resize(n * n);
                for (int i = 0; i < n; ++i) {
                    for (int j = 0; j < n; ++j) {
                        IEEEFloat r(vals[i]);
                        // The compound operators round under the mode held by the left operand, so
                        // it is set before the operation. The modes are numbered as in
                        // pick_rounding: even, zero, plus infinity, minus infinity.
                        r.set_rounding_mode(m);
                        switch (op) {
                            case 0:
                                r += vals[j];
                                break;
                            case 1:
                                r -= vals[j];
                                break;
                            case 2:
                                r *= vals[j];
                                break;
                            default:
                                r /= vals[j];
                        }
                        // Row i is the left operand and column j the right one, which matters for
                        // subtraction and division. For n = 115 each table has 13225 entries.
                        ops[op][m][i * n + j] = uint16_t(index(r));
                    }
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            IEEEFloat r(vals[i]);
            r.self_neg();
            neg.push_back(uint16_t(index(r)));
        }
    }
    // v must already have this format: a pattern of another format would select a wrong entry or
    // lie past the end.
    int index(const IEEEFloat& v) const { return by_pattern[v.get_bits().get_long()]; }
};

// Conversion tables between two formats, per mode.
struct CastTable {
    std::vector<uint16_t> t[4];
    // t[m][i] is the index in the target format of source value i converted under mode m.
    CastTable(const Format& from, const Format& to) {
        for (unsigned m = 0; m < 4; ++m) {
            for (int i = 0; i < from.n; ++i) {
                IEEEFloat r(from.vals[i]);
                r.set_rounding_mode(m);
                // Changing the format is the step that rounds, so the mode has to be set before
                // it. Afterwards r belongs to the target format and is looked up there.
                r.set_format(to.f);
                t[m].push_back(uint16_t(to.index(r)));
            }
        }
    }
};

// ADD to DIV must stay adjacent and in this order: enumerate() uses kind - ADD as the first index
// of Format::ops.
enum Kind { VAR, MIRROR, ADD, SUB, MUL, DIV, NEG, CAST };
// The comparisons come first, so a <= A_LE means that the atom takes two arguments. AtomRows loops
// from the first member to the last, and NestedLiterals draws from all nine.
enum Atom { A_EQ, A_FPEQ, A_LT, A_LE, A_ISNAN, A_ISINF, A_ISZERO, A_ISSUB, A_ISNORMAL };
// With RM_CONST the mode is a constant inside the term; the other two use a variable, whose mode
// the engine is told only for RM_RECORDED.
enum RmKind { RM_CONST, RM_UNKNOWN, RM_RECORDED };

// Indexed by Kind, as atom_name is by Atom, so the orders must agree.
const char* kind_name[] = {"var", "mirror", "add", "sub", "mul", "div", "neg", "cast"};
const char* atom_name[] = {"=",          "fp.eq",  "fp.lt",       "fp.leq",  "isNaN",
                           "isInfinite", "isZero", "isSubnormal", "isNormal"};

// One term of a case. a and b are positions of operands in Case::nodes, or -1 when absent, and
// operands stand before the nodes that use them. For a MIRROR, a is the node whose value it
// copies.
struct Node {
    Kind kind;
    int fmt;
    int a, b;
    Term_ const* term;
    int lo, hi;  // starting interval, as indices of the format's values
};

class Soundness : public FpicTest {
  protected:
    // Format 0 is the main one; format 1 is the cast target (and source).
    static Format* fmts[2];
    static CastTable* casts[2];  // 0 -> 1, 1 -> 0
    // Every test has its own fixture object, so each starts from the same seed and its cases do
    // not depend on which tests ran before.
    std::mt19937 rng{std::getenv("FPIC_SEED") ? unsigned(std::atoi(std::getenv("FPIC_SEED")))
                                              : 12345u};
    // Created by the first case that needs a variable mode and then shared by the later cases of
    // the same test.
    Term_ const* rm_var = nullptr;
    int name_count = 0;

    // The tables are costly and do not change, so they are built once for the whole suite. The
    // cast tables read both formats, which therefore come first.
    static void SetUpTestSuite() {
        fmts[0] = new Format(3, 3);
        fmts[1] = new Format(4, 2);
        casts[0] = new CastTable(*fmts[0], *fmts[1]);
        casts[1] = new CastTable(*fmts[1], *fmts[0]);
    }
    static void TearDownTestSuite() {
        for (int i = 0; i < 2; ++i) {
            delete fmts[i];
            delete casts[i];
        }
    }

    // With FPIC_ROUNDS=10 a base of 150 becomes 1500 rounds; unset, the base is used as it is.
    static int rounds(int base) {
        const char* s = std::getenv("FPIC_ROUNDS");
        return s ? base * std::atoi(s) : base;
    }

    // Gives 0 to n - 1; n must be positive.
    int rnd(int n) { return static_cast<int>(rng() % unsigned(n)); }

    Type const* type_of(int fmt) {
        return mgr.get_fp_type(fmts[fmt]->f.exp_width, fmts[fmt]->f.mant_width);
    }

    // A random interval of n values: full, NaN-based, a singleton or a window of width <= w.
    void random_interval(int n, int w, int& lo, int& hi) {
        // Cases 0 to 3 have one chance in eight each, so half of the draws are windows. Both ends
        // are inclusive and lo <= hi holds in every branch.
        switch (rnd(8)) {
            case 0:
                lo = 0, hi = n - 1;
                return;
            // NaN has index 0, so this is NaN together with everything up to a random value.
            case 1:
                lo = 0, hi = rnd(n);
                return;
            case 2:
                lo = hi = rnd(n);
                return;
            case 3:  // around the zeros
                // For n = 115 the zeros are at 57 and 58. lo falls in 53..56 and hi in 57..60, so
                // -0 is always inside and +0 in three draws out of four.
                lo = n / 2 - 1 - rnd(4), hi = n / 2 + rnd(4);
                return;
            default:
                lo = rnd(n);
                // Clipped at the last value, so a window near the top can hold fewer than the
                // drawn number of values.
                hi = std::min(n - 1, lo + rnd(w));
        }
    }

    // A complete random problem: terms with starting intervals, one literal over them and the
    // engine settings. It is kept as data so that enumerate() and the engine work from the same
    // description and a failure can print it.
    struct Case {
        std::vector<Node> nodes;
        Atom atom;
        // Positions in nodes; arg2 is -1 for the classifications.
        int arg1, arg2;
        bool negated;
        RmKind rmk;
        unsigned mode;
        int pass_limit;
        bool stop_at_vars;
        Term_ const* rm;

        std::string describe() const {
            std::ostringstream os;
            os << (negated ? "not " : "") << atom_name[atom] << " rm=" << rmk << "/" << mode
               << " passes=" << pass_limit << " stop=" << stop_at_vars << "\n";
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                const Node& nd = nodes[i];
                const Format& F = *fmts[nd.fmt];
                os << "  n" << i << " " << kind_name[nd.kind] << "(" << nd.a << "," << nd.b << ") ["
                   << F.vals[nd.lo].to_str() << " : " << F.vals[nd.hi].to_str() << "]\n";
            }
            return os.str();
        }
    };

    // Builds the term, gives it a starting interval and returns its position. Operators need c.rm
    // and their operands to exist already. NEG and CAST ignore b.
    int add_node(Case& c, Kind k, int fmt, int a, int b, bool full_range) {
        Node nd{k, fmt, a, b, nullptr, 0, 0};
        const int n = fmts[fmt]->n;
        if (full_range || k == MIRROR) {
            // A mirror is a free variable that should not restrict anything, so it always starts
            // with the full range.
            nd.lo = 0, nd.hi = n - 1;
        } else {
            // Windows on variables hold at most 40 values because enumerate() walks through the
            // product of their intervals; operator nodes are computed and cost no extra points.
            random_interval(n, k == VAR ? 40 : n, nd.lo, nd.hi);
        }
        Type const* t = type_of(fmt);
        switch (k) {
            case VAR:
            case MIRROR:
                nd.term = var("v" + std::to_string(name_count++), t);
                break;
            case ADD:
                nd.term = mgr.make_fp_add(c.rm, c.nodes[a].term, c.nodes[b].term);
                break;
            case SUB:
                nd.term = mgr.make_fp_sub(c.rm, c.nodes[a].term, c.nodes[b].term);
                break;
            case MUL:
                nd.term = mgr.make_fp_mul(c.rm, c.nodes[a].term, c.nodes[b].term);
                break;
            case DIV:
                nd.term = mgr.make_fp_div(c.rm, c.nodes[a].term, c.nodes[b].term);
                break;
            case NEG:
                nd.term = mgr.make_fp_neg(c.nodes[a].term);
                break;
            case CAST:
                nd.term = mgr.make_fp_cast(fmts[fmt]->f.exp_width, fmts[fmt]->f.mant_width, c.rm,
                                           c.nodes[a].term);
                break;
        }
        // The manager can return a term that is already in the case, for instance when the same
        // sum is drawn twice. The existing node and its interval are then kept; two nodes for one
        // term could carry different intervals, while the engine holds a single one.
        for (std::size_t i = 0; i < c.nodes.size(); ++i) {
            if (c.nodes[i].term == nd.term) return static_cast<int>(i);
        }
        c.nodes.push_back(nd);
        return static_cast<int>(c.nodes.size()) - 1;
    }

    void pick_rounding(Case& c) {
        // Each of the three kinds has a chance of one third: 1/3 for unknown, then half of the
        // remaining 2/3 for each of the others.
        c.rmk = static_cast<RmKind>(rnd(3) == 0 ? RM_UNKNOWN : rnd(2) ? RM_CONST : RM_RECORDED);
        // Drawn for an unknown mode too: ExactOnSingletons turns such a case into a recorded one
        // and then relies on this value.
        c.mode = unsigned(rnd(4));
        if (c.rmk == RM_CONST) {
            // The position in this array is the mode number of the tables, so the order must
            // match.
            Term_ const* consts[] = {mgr.make_fprounding_even(), mgr.make_fprounding_zero(),
                                     mgr.make_fprounding_plus_inf(),
                                     mgr.make_fprounding_minus_inf()};
            c.rm = consts[c.mode];
        } else {
            if (!rm_var) rm_var = var("rm", mgr.get_fprounding_type());
            c.rm = rm_var;
        }
    }

    // The reference semantics of the atoms. "=" and fp.eq differ in two places: NaN equals itself
    // only under "=", and -0 equals +0 only under fp.eq. The classifications look at x alone.
    static bool holds(Atom a, const IEEEFloat& x, const IEEEFloat& y) {
        switch (a) {
            case A_EQ:
                return val_eq(x, y);
            case A_FPEQ:
                return x == y;
            case A_LT:
                return x < y;
            case A_LE:
                return x <= y;
            case A_ISNAN:
                return x.is_nan();
            case A_ISINF:
                return x.is_inf();
            case A_ISZERO:
                return x.is_zero();
            case A_ISSUB:
                return x.is_subnormal();
            default:
                return x.is_normal();
        }
    }

    Term_ const* atom_term(const Case& c) {
        Term_ const* a = c.nodes[c.arg1].term;
        // Stays null for the classifications, whose branches do not use it.
        Term_ const* b = c.arg2 >= 0 ? c.nodes[c.arg2].term : nullptr;
        switch (c.atom) {
            case A_EQ:
                return mgr.make_equal(a, b);
            case A_FPEQ:
                return mgr.make_fp_equal(a, b);
            case A_LT:
                return mgr.make_fp_lt(a, b);
            case A_LE:
                return mgr.make_fp_le(a, b);
            case A_ISNAN:
                return mgr.make_fp_isnan(a);
            case A_ISINF:
                return mgr.make_fp_isinf(a);
            case A_ISZERO:
                return mgr.make_fp_iszero(a);
            case A_ISSUB:
                return mgr.make_fp_issubnormal(a);
            default:
                return mgr.make_fp_isnormal(a);
        }
    }

    // Enumerates the feasible points; seen[node][value] marks the values they take.
    // Returns the number of feasible points (capped enumeration is the caller's concern).
    long enumerate(const Case& c, std::vector<std::vector<char>>& seen) {
        // Only plain variables are enumerated; the other nodes follow from them and the mode. seen
        // is appended to, so it must arrive empty.
        std::vector<int> vars;
        for (std::size_t i = 0; i < c.nodes.size(); ++i) {
            seen.emplace_back(fmts[c.nodes[i].fmt]->n, 0);
            if (c.nodes[i].kind == VAR) vars.push_back(static_cast<int>(i));
        }
        std::vector<int> val(c.nodes.size());
        for (int v : vars) val[v] = c.nodes[v].lo;
        long feasible = 0;
        // An unknown mode admits all four. A point counts once per mode that satisfies it, so one
        // assignment can add up to 4 to the result; the callers only ask whether it is zero.
        const unsigned m_lo = c.rmk == RM_UNKNOWN ? 0 : c.mode;
        const unsigned m_hi = c.rmk == RM_UNKNOWN ? 3 : c.mode;
        while (true) {
            for (unsigned m = m_lo; m <= m_hi; ++m) {
                bool ok = true;
                // Operands precede their users, so one pass in order computes every node. The pass
                // stops at the first value outside its starting interval.
                for (std::size_t i = 0; i < c.nodes.size() && ok; ++i) {
                    const Node& nd = c.nodes[i];
                    const Format& F = *fmts[nd.fmt];
                    switch (nd.kind) {
                        case VAR:
                            // Goes to the next node without the range test, since the counter
                            // below keeps variables inside their intervals.
                            continue;
                        case MIRROR:
                            val[i] = val[nd.a];
                            break;
                        case ADD:
                        case SUB:
                        case MUL:
                        case DIV:
                            val[i] = F.ops[nd.kind - ADD][m][val[nd.a] * F.n + val[nd.b]];
                            break;
                        case NEG:
                            val[i] = F.neg[val[nd.a]];
                            break;
                        case CAST:
                            val[i] = casts[c.nodes[nd.a].fmt]->t[m][val[nd.a]];
                            break;
                    }
                    ok = nd.lo <= val[i] && val[i] <= nd.hi;
                }
                if (!ok) continue;
                const Node& n1 = c.nodes[c.arg1];
                const IEEEFloat& x = fmts[n1.fmt]->vals[val[c.arg1]];
                // For a classification y is only a filler; holds() does not read it.
                const IEEEFloat& y = c.arg2 >= 0 ? fmts[c.nodes[c.arg2].fmt]->vals[val[c.arg2]] : x;
                // A point is dropped when the truth of the atom equals negated: a true atom under
                // negation, or a false one without it.
                if (holds(c.atom, x, y) == c.negated) continue;
                ++feasible;
                // Every node is marked, not just the variables, so the narrowing of inner terms is
                // checked too.
                for (std::size_t i = 0; i < c.nodes.size(); ++i) seen[i][val[i]] = 1;
            }
            // Counts like an odometer with the first variable fastest. For the intervals [2, 3]
            // and [5, 6] the points are (2,5), (3,5), (2,6), (3,6); the next step resets both, k
            // reaches 2 and the loop ends.
            std::size_t k = 0;
            for (; k < vars.size(); ++k) {
                if (++val[vars[k]] <= c.nodes[vars[k]].hi) break;
                val[vars[k]] = c.nodes[vars[k]].lo;
            }
            if (k == vars.size()) break;
        }
        return feasible;
    }

    // Runs the literal through a fresh engine and checks the narrowing against the points.
    void check_case(Case& c) {
        std::vector<std::vector<char>> seen;
        // The expected answer comes from the tables alone, without the engine under test.
        const long feasible = enumerate(c, seen);
        fp::FpIntervalDomain dom(&mgr);
        FpIcp icp(nullptr, dom, true, 1);
        // Without this call the engine knows nothing about the variable, which is the RM_UNKNOWN
        // case and has to cover all four modes.
        if (c.rmk == RM_RECORDED) icp.set_rounding_value(c.rm, c.mode);
        fp::FpValueElement values;
        for (const Node& nd : c.nodes) {
            set(values, nd.term, fmts[nd.fmt]->vals[nd.lo], fmts[nd.fmt]->vals[nd.hi]);
        }
        fp::FpTLitConstraint lit(TheoryLit(atom_term(c), c.negated));
        const bool ok = icp.check_sat(values, lit, c.pass_limit, c.stop_at_vars);
        // Checked in one direction only: a conflict needs zero feasible points, but zero points
        // without a conflict is accepted, as narrowing may be too weak to notice.
        // ExactOnSingletons demands both directions.
        if (!ok) {
            ASSERT_EQ(feasible, 0) << "conflict with feasible points\n" << c.describe();
            return;
        }
        for (std::size_t i = 0; i < c.nodes.size(); ++i) {
            const FpValueInterval& I = icp.domain(c.nodes[i].term);
            const Format& F = *fmts[c.nodes[i].fmt];
            for (int v = 0; v < F.n; ++v) {
                if (!seen[i][v]) continue;
                // The narrowed interval may keep values that are not feasible but must not lose a
                // feasible one, here any v marked in seen.
                ASSERT_TRUE(val_le(I.lower(), F.vals[v]) && val_le(F.vals[v], I.upper()))
                    << "n" << i << " lost " << F.vals[v].to_str() << ", narrowed to " << ends(I)
                    << "\n"
                    << c.describe();
            }
        }
    }

    Case new_case() {
        Case c;
        // Has to come first, as add_node() reads c.rm. atom and arg1 are left for the caller to
        // set.
        pick_rounding(c);
        c.negated = false;
        c.arg2 = -1;
        c.pass_limit = rnd(2);
        c.stop_at_vars = rnd(4) == 0;
        return c;
    }
};

Format* Soundness::fmts[2];
CastTable* Soundness::casts[2];

// t = op(x, y) with random starting intervals on x, y and t; the atom t = z with z free.
TEST_F(Soundness, OperatorRows) {
    const Kind kinds[] = {ADD, SUB, MUL, DIV, NEG, CAST};
    for (int round = 0; round < rounds(150); ++round) {
        for (Kind k : kinds) {
            Case c = new_case();
            // A cast runs in either direction between the two formats; the other operators stay in
            // format 0.
            const int src = k == CAST ? rnd(2) : 0;
            const int x = add_node(c, VAR, src, -1, -1, false);
            const int y = k == NEG || k == CAST ? -1 : add_node(c, VAR, src, -1, -1, false);
            const int t = add_node(c, k, k == CAST ? 1 - src : src, x, y, rnd(3) == 0);
            c.atom = A_EQ;
            c.arg1 = t;
            // z copies t during the enumeration, so t = z is true at every point and excludes
            // none. The literal just brings the operator term into the engine, and what gets
            // tested is the narrowing between t, x and y.
            c.arg2 = add_node(c, MIRROR, c.nodes[t].fmt, t, -1, true);
            check_case(c);
            // An ASSERT in check_case() leaves only that function, so the loop has to stop by
            // itself.
            if (HasFatalFailure()) return;
        }
    }
}

// Every atom and classification on variables, both polarities.
TEST_F(Soundness, AtomRows) {
    for (int round = 0; round < rounds(150); ++round) {
        for (int a = A_EQ; a <= A_ISNORMAL; ++a) {
            for (int neg = 0; neg < 2; ++neg) {
                Case c = new_case();
                c.atom = static_cast<Atom>(a);
                c.negated = neg;
                c.arg1 = add_node(c, VAR, 0, -1, -1, false);
                // Now and then a comparison of a variable with itself.
                if (a <= A_LE) c.arg2 = rnd(4) == 0 ? c.arg1 : add_node(c, VAR, 0, -1, -1, false);
                // A report without narrowing never ends a pass without limit.
                if (a == A_ISNORMAL && neg) c.pass_limit = 1;
                check_case(c);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Random literals over small operator trees of two or three variables.
TEST_F(Soundness, NestedLiterals) {
    const Kind ops[] = {ADD, SUB, MUL, DIV, NEG};
    for (int round = 0; round < rounds(400); ++round) {
        Case c = new_case();
        const int nvars = 2 + rnd(2);
        for (int i = 0; i < nvars; ++i) {
            // The reference is good only until the next add_node(), which may reallocate the
            // vector. With at most 25 values per variable, three variables and four modes give at
            // most 25^3 * 4 = 62500 evaluations.
            Node& nd = c.nodes[add_node(c, VAR, 0, -1, -1, false)];
            // Keep the enumeration small.
            if (nd.hi - nd.lo > 24) nd.hi = nd.lo + rnd(24);
        }
        const int nops = 1 + rnd(3);
        for (int i = 0; i < nops; ++i) {
            // Any earlier node can be an operand, so trees nest and a term can meet itself, as in
            // x * x. All nodes have format 0, so every pair fits together.
            const int a = rnd(static_cast<int>(c.nodes.size()));
            const int b = rnd(static_cast<int>(c.nodes.size()));
            add_node(c, ops[rnd(5)], 0, a, b, rnd(2) == 0);
        }
        c.atom = static_cast<Atom>(rnd(9));
        c.negated = rnd(2);
        const int n = static_cast<int>(c.nodes.size());
        // One of the last two nodes, so that the literal tends to sit on top of the operators.
        c.arg1 = n - 1 - rnd(std::min(n, 2));
        if (c.atom <= A_LE) c.arg2 = rnd(n);
        if (c.atom == A_ISNORMAL && c.negated) c.pass_limit = 1;
        check_case(c);
        if (HasFatalFailure()) return;
    }
}

// Unit propagation of random disjunctions of bounds on two variables.
TEST_F(Soundness, Disjunctions) {
    const Format& F = *fmts[0];
    for (int round = 0; round < rounds(400); ++round) {
        Term_ const* xs[2] = {var("dx" + std::to_string(round), type_of(0)),
                              var("dy" + std::to_string(round), type_of(0))};
        int lo[2], hi[2];
        fp::FpValueElement values;
        for (int i = 0; i < 2; ++i) {
            random_interval(F.n, F.n, lo[i], hi[i]);
            set(values, xs[i], F.vals[lo[i]], F.vals[hi[i]]);
        }
        fp::FpBoundsConstraint c;
        // Zero bounds give an empty disjunction, which no point satisfies; the loops below then
        // ask nothing of the engine.
        const int nb = rnd(4);
        for (int k = 0; k < nb; ++k) {
            c.emplace_back(xs[rnd(2)], rnd(2) == 0, F.vals[rnd(F.n)]);
        }
        // A lower bound holds for values at or above it, an upper bound for values at or below it;
        // one true bound is enough.
        auto sat = [&](int v0, int v1) {
            for (const fp::FpBoundElement& e : c) {
                const IEEEFloat& v = F.vals[e.term() == xs[0] ? v0 : v1];
                if (e.is_lower() ? val_le(e.value, v) : val_le(v, e.value)) return true;
            }
            return false;
        };
        fp::FpIntervalDomain dom(&mgr);
        FpIcp icp(nullptr, dom, true, 1);
        const bool ok = icp.check_sat(values, c, 1, false);
        for (int v0 = lo[0]; v0 <= hi[0]; ++v0) {
            for (int v1 = lo[1]; v1 <= hi[1]; ++v1) {
                // Take "x >= 5 or y <= 3" with y starting in [4, 9]: the second bound fails
                // everywhere, so x may be narrowed to 5 and up. The pairs with a smaller x satisfy
                // nothing and are skipped here.
                if (!sat(v0, v1)) continue;
                ASSERT_TRUE(ok) << c.to_str();
                const FpValueInterval& I0 = icp.domain(xs[0]);
                const FpValueInterval& I1 = icp.domain(xs[1]);
                ASSERT_TRUE(val_le(I0.lower(), F.vals[v0]) && val_le(F.vals[v0], I0.upper()) &&
                            val_le(I1.lower(), F.vals[v1]) && val_le(F.vals[v1], I1.upper()))
                    << c.to_str();
            }
        }
    }
}

// Single values under a known mode: the result is exact, or a conflict when excluded; an
// atom over single values conflicts exactly when it is false.
TEST_F(Soundness, ExactOnSingletons) {
    const Kind kinds[] = {ADD, SUB, MUL, DIV, NEG, CAST};
    for (int round = 0; round < rounds(300); ++round) {
        for (Kind k : kinds) {
            Case c = new_case();
            // One known mode is needed for a single exact result. Both kinds use the same rounding
            // variable, so c.rm stays valid and c.mode was already drawn.
            if (c.rmk == RM_UNKNOWN) c.rmk = RM_RECORDED;
            c.pass_limit = 1;
            c.stop_at_vars = false;
            const int src = k == CAST ? rnd(2) : 0;
            const int x = add_node(c, VAR, src, -1, -1, false);
            const int y = k == NEG || k == CAST ? -1 : add_node(c, VAR, src, -1, -1, false);
            // Collapsed after the node is added; the enumeration then has one point and one mode,
            // so at most one is feasible.
            c.nodes[x].hi = c.nodes[x].lo;
            if (y >= 0) c.nodes[y].hi = c.nodes[y].lo;
            const int t = add_node(c, k, k == CAST ? 1 - src : src, x, y, rnd(2) == 0);
            c.atom = A_EQ;
            c.arg1 = t;
            c.arg2 = add_node(c, MIRROR, c.nodes[t].fmt, t, -1, true);
            std::vector<std::vector<char>> seen;
            const bool feasible = enumerate(c, seen) > 0;
            fp::FpIntervalDomain dom(&mgr);
            FpIcp icp(nullptr, dom, true, 1);
            if (c.rmk == RM_RECORDED) icp.set_rounding_value(c.rm, c.mode);
            fp::FpValueElement values;
            for (const Node& nd : c.nodes)
                set(values, nd.term, fmts[nd.fmt]->vals[nd.lo], fmts[nd.fmt]->vals[nd.hi]);
            fp::FpTLitConstraint lit(TheoryLit(atom_term(c), false));
            const bool ok = icp.check_sat(values, lit, 1, false);
            // Stricter than check_case(): if the computed result lies outside the starting
            // interval of t, the engine must report the conflict.
            ASSERT_EQ(ok, feasible) << c.describe();
            if (!ok) continue;
            const FpValueInterval& T = icp.domain(c.nodes[t].term);
            ASSERT_TRUE(T.singleton()) << ends(T) << "\n" << c.describe();
            // A singleton alone would not be enough; it also has to be the value from the table.
            ASSERT_TRUE(seen[t][fmts[c.nodes[t].fmt]->index(T.lower())]) << c.describe();
        }
        // No operator occurs here, so the rounding kind has no influence and is not passed on to
        // the engine.
        for (int a = A_EQ; a <= A_ISNORMAL; ++a) {
            Case c = new_case();
            c.atom = static_cast<Atom>(a);
            c.negated = rnd(2);
            c.pass_limit = 1;
            c.arg1 = add_node(c, VAR, 0, -1, -1, false);
            c.nodes[c.arg1].hi = c.nodes[c.arg1].lo;
            if (a <= A_LE) {
                c.arg2 = add_node(c, VAR, 0, -1, -1, false);
                c.nodes[c.arg2].hi = c.nodes[c.arg2].lo;
            }
            std::vector<std::vector<char>> seen;
            const bool truth = enumerate(c, seen) > 0;
            fp::FpIntervalDomain dom(&mgr);
            FpIcp icp(nullptr, dom, true, 1);
            fp::FpValueElement values;
            for (const Node& nd : c.nodes)
                set(values, nd.term, fmts[nd.fmt]->vals[nd.lo], fmts[nd.fmt]->vals[nd.hi]);
            fp::FpTLitConstraint lit(TheoryLit(atom_term(c), c.negated));
            ASSERT_EQ(icp.check_sat(values, lit, 1, false), truth) << c.describe();
        }
    }
}

// binary32 sampled against the host FPU: narrow intervals of a few dozen values around a
// random point, then random points inside them whose result (computed by the hardware under
// the mode) lies in t's starting interval must survive.
TEST_F(FpicTest, Binary32SampledAgainstHostFpu) {
    std::mt19937 rng(std::getenv("FPIC_SEED") ? unsigned(std::atoi(std::getenv("FPIC_SEED")))
                                              : 99u);
    // Listed in the order of the mode numbers, like consts below, so that one m selects the same
    // mode for the host and for the term.
    const int host_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    Term_ const* consts[] = {mgr.make_fprounding_even(), mgr.make_fprounding_zero(),
                             mgr.make_fprounding_plus_inf(), mgr.make_fprounding_minus_inf()};
    Term_ const* x = var("sx");
    Term_ const* y = var("sy");
    Term_ const* z = var("sz");
    // Half of the values have short significands and near exponents, so that sums and
    // products are often exact and the intervals' ends are hit.
    auto random_float = [&] {
        // Short significands are 1 + k/16 with exponents -3 to 3, the others use all 23 mantissa
        // bits with exponents -30 to 30. Magnitudes stay between 2^-30 and 2^31, so no input is
        // zero and no result overflows.
        const bool short_sig = rng() % 2;
        std::uniform_int_distribution<int> ex(short_sig ? -3 : -30, short_sig ? 3 : 30);
        const float m = short_sig ? 1.0f + float(rng() % 16u) / 16.0f
                                  : 1.0f + float(rng() % 8388608u) / 8388608.0f;
        const float v = std::ldexp(m, ex(rng));
        return rng() % 2 ? -v : v;
    };
    auto steps_up = [](IEEEFloat v, unsigned k) {
        for (unsigned i = 0; i < k; ++i) fp::step_up(v);
        return v;
    };
    // Copies the bit pattern, so nothing is converted or rounded on the way; from_host is the
    // reverse.
    auto to_host = [](const IEEEFloat& v) {
        const uint32_t w = uint32_t(v.get_word());
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    };
    auto from_host = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, sizeof w);
        IEEEFloat v(f32(), 0);
        v.set_word(w);
        return v;
    };
    const int base = std::getenv("FPIC_ROUNDS") ? 300 * std::atoi(std::getenv("FPIC_ROUNDS")) : 300;
    for (int round = 0; round < base; ++round) {
        const int op = int(rng() % 4);
        const unsigned m = rng() % 4;
        Term_ const* t = op == 0   ? mgr.make_fp_add(consts[m], x, y)
                         : op == 1 ? mgr.make_fp_sub(consts[m], x, y)
                         : op == 2 ? mgr.make_fp_mul(consts[m], x, y)
                                   : mgr.make_fp_div(consts[m], x, y);
        auto host = [&](float a, float b) {
            // volatile keeps the operation from being folded at compile time or moved across the
            // fesetround calls, which would compute it under the wrong mode.
            volatile float va = a, vb = b;
            std::fesetround(host_modes[m]);
            volatile float r = op == 0 ? va + vb : op == 1 ? va - vb : op == 2 ? va * vb : va / vb;
            // The rest of the test does float arithmetic too and expects rounding to nearest.
            std::fesetround(FE_TONEAREST);
            return r;
        };
        const IEEEFloat xlo = from_host(random_float()), ylo = from_host(random_float());
        const IEEEFloat xhi = steps_up(xlo, rng() % 12), yhi = steps_up(ylo, rng() % 12);
        // t's interval is built around the result of one corner, xlo with yhi. At least this point
        // is feasible whatever the steps drawn below, so any conflict from check_sat would be
        // wrong.
        const IEEEFloat r0 = from_host(host(to_host(xlo), to_host(yhi)));
        IEEEFloat tlo(r0), thi(r0);
        for (unsigned i = rng() % 4; i > 0; --i) fp::step_down(tlo);
        thi = steps_up(thi, rng() % 4);
        fp::FpValueElement values;
        set(values, x, xlo, xhi);
        set(values, y, ylo, yhi);
        set(values, t, tlo, thi);
        fp::FpIntervalDomain dom(&mgr);
        fp::FpIcp icp(nullptr, dom, true, 1);
        fp::FpTLitConstraint lit(TheoryLit(mgr.make_equal(t, z), false));
        ASSERT_TRUE(icp.check_sat(values, lit, rng() % 2, false))
            << op << " " << m << " " << ends(xlo, xhi) << ends(ylo, yhi) << ends(tlo, thi);
        for (int k = 0; k < 64; ++k) {
            // The intervals span at most 11 steps and up to 12 are drawn, so the upper ends can be
            // hit; points beyond them are skipped.
            const IEEEFloat px = steps_up(xlo, rng() % 13), py = steps_up(ylo, rng() % 13);
            if (fp::val_lt(xhi, px) || fp::val_lt(yhi, py)) continue;
            const IEEEFloat r = from_host(host(to_host(px), to_host(py)));
            // Such a point violates the starting interval of t, so the engine is free to remove
            // it.
            if (fp::val_lt(r, tlo) || fp::val_lt(thi, r)) continue;
            for (auto pv : {std::make_pair(x, px), std::make_pair(y, py), std::make_pair(t, r)}) {
                const FpValueInterval& I = icp.domain(pv.first);
                ASSERT_TRUE(fp::val_le(I.lower(), pv.second) && fp::val_le(pv.second, I.upper()))
                    << op << " mode " << m << " lost " << pv.second.to_str() << " from " << ends(I)
                    << "\n x " << ends(xlo, xhi) << "\n y " << ends(ylo, yhi) << "\n t "
                    << ends(tlo, thi);
            }
        }
    }
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
