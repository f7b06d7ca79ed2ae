// Random scripts over a 6-bit floating-point format (exponent 3, fraction 2) decided by the
// solving context with the eager and the lazy FP solver, against brute force over every
// assignment with IEEEFloat: the answers agree and every model satisfies what was asserted.
// Scripts mix Boolean structure, push/pop and checks under assumptions; the mixed family adds
// a 6-bit bit-vector variable converted to floating point (eager solver with bit sharing).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/environment.h"
#include "fp_ops.h"

namespace tarn {
namespace fptest {
namespace {

// Each random formula is built twice at once: as a solver term and as a tree of Node records that
// can be evaluated. run_scripts feeds the terms to an Environment and keeps the matching node
// indices on a stack of its own, pushed and popped in step with it. At each check it runs through
// the assignments, evaluates the live formulas with Scripts::eval and compares the outcome with
// the solver's answer. After a satisfiable check it reads the model back and evaluates the same
// formulas under it. Oracle supplies the operator results and remembers them, which keeps the
// enumeration affordable.
const IEEEFloat::format F(3, 2);
constexpr unsigned kCodes = 64;  // bit patterns of F, and values of the 6-bit bit-vector

// IEEE results over bit patterns, computed once per distinct input.
class Oracle {
  public:
    // Reduces the NaNs to the one pattern that self_nan produces. Of the 64 patterns, 6 are NaNs
    // (exponent all ones, fraction not zero, either sign), so domain ends up with 64 - 6 + 1 = 59
    // entries.
    Oracle() {
        IEEEFloat n(F, 0);
        n.self_nan();
        nan_code = static_cast<unsigned>(n.get_bits().get_long());
        for (unsigned c = 0; c < kCodes; ++c) {
            if (!value(c).is_nan() || c == nan_code) domain.push_back(c);
        }
        // 0xff marks a slot not computed yet. It cannot clash with a result, as patterns stay
        // below 64 and predicates store 0 or 1.
        fp_memo.assign(kOps * 4 * kCodes * kCodes, 0xff);
    }
    static IEEEFloat value(unsigned code) {
        return IEEEFloat::from_bits(QNumber(static_cast<unsigned long>(code)), F);
    }
    // Folds every NaN into nan_code, so a computed NaN and a NaN taken from domain compare equal
    // under Op::Eq, which looks at patterns.
    unsigned code_of(const IEEEFloat& v) const {
        if (v.is_nan()) return nan_code;
        return static_cast<unsigned>(v.get_bits().get_long());
    }
    // Floating-point result of op (conversions from bit-vectors read a as the 6-bit value).
    unsigned fp(Op op, int rm, unsigned a, unsigned b) {
        // The index is a mixed-radix number with digits op, rm, a, b, so rm must lie in 0..3 and a
        // and b below 64. Op::Neg (11) with rm 0, a = 5, b = 0 lands at ((11 * 4 + 0) * 64 + 5) *
        // 64 + 0 = 180544.
        std::uint8_t& slot =
            fp_memo[((static_cast<unsigned>(op) * 4 + rm) * kCodes + a) * kCodes + b];
        if (slot != 0xff) return slot;
        Expected e;
        switch (op) {
            case Op::FromSbv:
            case Op::FromUbv:
                e = oracle_from_bv(op == Op::FromSbv, a, 6, F, rm);
                break;
            case Op::FromIeee:
                e = of_value(value(a));
                break;
            default:
                // Zero mode 1 gives min and max of opposite zeros a definite pattern, so any_zero
                // stays false and e.bits can be used directly.
                e = oracle(op, value(a), value(b), rm, 1);
        }
        // The trip through IEEEFloat lets code_of replace whatever NaN pattern came out by
        // nan_code.
        slot = static_cast<std::uint8_t>(code_of(IEEEFloat::from_bits(e.bits, F)));
        return slot;
    }
    // Shares the table with fp: op is part of the index, so the slots of predicates and of value
    // operators are disjoint. Predicates do not round and use the slot of mode 0.
    bool pred(Op op, unsigned a, unsigned b) {
        std::uint8_t& slot = fp_memo[((static_cast<unsigned>(op) * 4) * kCodes + a) * kCodes + b];
        if (slot == 0xff) slot = oracle(op, value(a), value(b), 0, 1).truth ? 1 : 0;
        return slot != 0;
    }

    unsigned nan_code = 0;
    std::vector<unsigned> domain;  // the patterns a variable can take (one NaN)

  private:
    // Relies on FromIeee being the last enumerator; an operator added after it would index past
    // the end of the table.
    static constexpr unsigned kOps = static_cast<unsigned>(Op::FromIeee) + 1;
    std::vector<std::uint8_t> fp_memo;
};

// One value for each variable a script can mention. fp holds x and y as patterns, and rm is both
// an index into Scripts::rms and the mode number given to IEEEFloat.
struct Assignment {
    unsigned fp[2] = {0, 0};
    int rm = 0;
    unsigned bv = 0;
};

// Not, And and Or must stay adjacent and in this order, because gen_formula picks one by adding 0,
// 1 or 2 to Not.
enum class Kind { FpVar, FpConst, FpOp, BvVar, Pred, BvAtom, Not, And, Or };
enum class BvRel { Ult, Slt, Eq };

// A formula or operand in evaluable form, with the solver term for the same thing in term.
// Children are indices into Scripts::nodes and not pointers, so they stay valid when the vector
// grows. A conversion from the bit-vector variable has no children.
struct Node {
    Kind kind;
    Op op = Op::Eq;
    int var = 0;         // FpVar: 0 x, 1 y
    unsigned value = 0;  // FpConst pattern, BvAtom constant
    int rm = -1;         // -1: the rounding-mode variable
    int a = -1, b = -1;  // children
    BvRel rel = BvRel::Ult;
    Term_ const* term = nullptr;
};

// Generates formulas over a fixed set of variables and evaluates them. Each gen_ method returns
// the index of a node whose term and children are already in place, and the eval methods walk the
// same nodes.
class Scripts {
  public:
    Scripts(TermManager& tm, Oracle& o, std::mt19937& rng, bool mixed)
        : tm(tm), o(o), rng(rng), mixed(mixed) {
        x = tm.make_constant(tm.make_symbol("x", tm.get_fp_type(3, 2)));
        y = tm.make_constant(tm.make_symbol("y", tm.get_fp_type(3, 2)));
        r = tm.make_constant(tm.make_symbol("r", tm.get_fprounding_type()));
        bvar = tm.make_constant(tm.make_symbol("b", tm.get_bv_type(6)));
        // The order must agree with the mode numbers of IEEEFloat, since a node's rm selects the
        // term here and is also passed to the oracle as a number.
        rms[0] = tm.make_fprounding_even();
        rms[1] = tm.make_fprounding_zero();
        rms[2] = tm.make_fprounding_plus_inf();
        rms[3] = tm.make_fprounding_minus_inf();
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Nodes are appended and not removed, so an index kept on the script's stack or in a parent
    // stays good for the whole run.
    int add(Node n) {
        nodes.push_back(n);
        return static_cast<int>(nodes.size()) - 1;
    }

    // Returns a leaf at depth 0, or one time in three at greater depth, and otherwise an operator
    // over operands of depth - 1. So depth bounds the nesting.
    int gen_fp(int depth) {
        Node n{Kind::FpConst};
        if (depth == 0 || pick(3) == 0) {
            // Plain family: 0 is a constant, 1 and 3 are y, 2 is x. Mixed family: 0 is a constant,
            // 1 and 2 are x, 3 and 4 a conversion of the bit-vector.
            const int k = pick(mixed ? 5 : 4);
            if (k == 0) {
                // Drawn from domain, so a NaN constant has the same pattern as the NaN a variable
                // can take.
                n.value = o.domain[pick(static_cast<int>(o.domain.size()))];
                n.term = tm.make_fp_bits_number(QNumber(static_cast<unsigned long>(n.value)), 3, 2);
                return add(n);
            }
            if (k <= 2 || !mixed) {
                n.kind = Kind::FpVar;
                // The mixed family does without y, as the bit-vector takes its place in the
                // enumeration: 59 * 64 * 4 = 15104 assignments, against 59 * 59 * 4 = 13924 in the
                // plain family.
                n.var = mixed ? 0 : k % 2;
                n.term = n.var ? y : x;
                return add(n);
            }
            static const Op conv[] = {Op::FromSbv, Op::FromUbv, Op::FromIeee};
            n.kind = Kind::FpOp;
            n.op = conv[pick(3)];
            n.rm = pick(5) - 1;
            n.term = build(tm, n.op, rm_term(n.rm), bvar, nullptr, F);
            return add(n);
        }
        static const Op ops[] = {Op::Neg, Op::Abs,  Op::Add,        Op::Sub, Op::Mul,
                                 Op::Div, Op::Sqrt, Op::RoundToInt, Op::Min, Op::Max};
        n.kind = Kind::FpOp;
        n.op = ops[pick(10)];
        // Gives -1 to 3, where -1 stands for the variable r. Drawn for each operator; build
        // ignores it for those that do not round.
        n.rm = pick(5) - 1;
        // The recursive calls append to nodes, so n is kept as a local copy and added last.
        // Children therefore have smaller indices than their parent.
        n.a = gen_fp(depth - 1);
        if (op_arity(n.op) == 2) n.b = gen_fp(depth - 1);
        n.term =
            build(tm, n.op, rm_term(n.rm), nodes[n.a].term, n.b >= 0 ? nodes[n.b].term : nullptr);
        return add(n);
    }

    int gen_atom() {
        Node n{Kind::Pred};
        if (mixed && pick(4) == 0) {
            n.kind = Kind::BvAtom;
            n.rel = static_cast<BvRel>(pick(3));
            n.value = static_cast<unsigned>(pick(kCodes));
            Term_ const* k = tm.make_bv_number(QNumber(static_cast<unsigned long>(n.value)), 6);
            // The signed comparison has the constant on the left, k < b, and the unsigned one has
            // it on the right, b < k. eval has to mirror both.
            n.term = n.rel == BvRel::Ult   ? tm.make_bv_ult(bvar, k)
                     : n.rel == BvRel::Slt ? tm.make_bv_slt(k, bvar)
                                           : tm.make_equal(bvar, k);
            return add(n);
        }
        static const Op preds[] = {Op::Eq,       Op::FpEq,  Op::Lt,     Op::Le,
                                   Op::IsNan,    Op::IsInf, Op::IsZero, Op::IsSubnormal,
                                   Op::IsNormal, Op::IsNeg, Op::IsPos};
        n.op = preds[pick(11)];
        n.a = gen_fp(pick(3));
        if (op_arity(n.op) == 2) n.b = gen_fp(pick(3));
        n.term = build(tm, n.op, nullptr, nodes[n.a].term, n.b >= 0 ? nodes[n.b].term : nullptr);
        return add(n);
    }

    // Stops at an atom half of the time, and at depth 0 without a draw. With depth 2, as
    // run_scripts uses it, a formula holds at most four atoms.
    int gen_formula(int depth) {
        if (depth == 0 || pick(2) == 0) return gen_atom();
        Node n{static_cast<Kind>(static_cast<int>(Kind::Not) + pick(3))};
        n.a = gen_formula(depth - 1);
        if (n.kind == Kind::Not) {
            n.term = tm.make_not(nodes[n.a].term);
        } else {
            n.b = gen_formula(depth - 1);
            n.term = n.kind == Kind::And ? tm.make_and(nodes[n.a].term, nodes[n.b].term)
                                         : tm.make_or(nodes[n.a].term, nodes[n.b].term);
        }
        return add(n);
    }

    unsigned eval_fp(int i, const Assignment& s) {
        const Node& n = nodes[i];
        switch (n.kind) {
            case Kind::FpConst:
                return n.value;
            case Kind::FpVar:
                return s.fp[n.var];
            default: {
                // A negative rm means the variable r, so its value comes from the assignment.
                const int rm = n.rm < 0 ? s.rm : n.rm;
                // Must come before the operands are read: these nodes have a = -1 and take their
                // input straight from s.bv.
                if (n.op == Op::FromSbv || n.op == Op::FromUbv || n.op == Op::FromIeee) {
                    return o.fp(n.op, n.op == Op::FromIeee ? 0 : rm, s.bv, 0);
                }
                const unsigned a = eval_fp(n.a, s);
                const unsigned b = n.b >= 0 ? eval_fp(n.b, s) : 0;
                // Passing 0 for operators that do not round lets all four modes share one memo
                // slot.
                return o.fp(n.op, op_rounds(n.op) ? rm : 0, a, b);
            }
        }
    }

    bool eval(int i, const Assignment& s) {
        const Node& n = nodes[i];
        switch (n.kind) {
            case Kind::Pred:
                return o.pred(n.op, eval_fp(n.a, s), n.b >= 0 ? eval_fp(n.b, s) : 0);
            case Kind::BvAtom: {
                // Reads 6 bits as two's complement: 31 stays 31, 32 becomes -32 and 45 becomes
                // -19.
                const auto sgn = [](unsigned v) { return v >= 32 ? int(v) - 64 : int(v); };
                if (n.rel == BvRel::Ult) return s.bv < n.value;
                if (n.rel == BvRel::Slt) return sgn(n.value) < sgn(s.bv);
                return s.bv == n.value;
            }
            case Kind::Not:
                return !eval(n.a, s);
            case Kind::And:
                return eval(n.a, s) && eval(n.b, s);
            case Kind::Or:
                return eval(n.a, s) || eval(n.b, s);
            // The remaining kinds have no truth value; the generators do not use them as formulas.
            default:
                return false;
        }
    }

    // Every assignment that a function visits until it returns true; the domains of x and y
    // (the first only in the mixed family), the bit-vector values and the rounding modes,
    // narrowed to `fixed` where it is set.
    template <class F>
    bool any_assignment(const Assignment* fixed, const bool* known, F&& f) {
        Assignment s;
        // A variable the family does not use gets a single dummy value, so its loop runs once.
        const std::vector<unsigned> bvs = mixed ? all_codes() : std::vector<unsigned>{0};
        const std::vector<unsigned> ys = mixed ? std::vector<unsigned>{0} : o.domain;
        for (unsigned xv : o.domain) {
            // known is indexed 0 for x, 1 for y, 2 for the rounding mode and 3 for the bit-vector.
            // fixed may be null when known is, because it is read only after a flag was found set.
            if (known && known[0] && xv != fixed->fp[0]) continue;
            for (unsigned yv : ys) {
                // In the mixed family y has just the dummy value 0, and a model value for y must
                // not filter that out. The test on the bit-vector below skips the plain family for
                // the same reason.
                if (known && known[1] && !mixed && yv != fixed->fp[1]) continue;
                for (unsigned bv : bvs) {
                    if (known && known[3] && mixed && bv != fixed->bv) continue;
                    for (int rm = 0; rm < 4; ++rm) {
                        if (known && known[2] && rm != fixed->rm) continue;
                        s.fp[0] = xv;
                        s.fp[1] = yv;
                        s.bv = bv;
                        s.rm = rm;
                        if (f(s)) return true;
                    }
                }
            }
        }
        return false;
    }

    static std::vector<unsigned> all_codes() {
        std::vector<unsigned> v;
        for (unsigned c = 0; c < kCodes; ++c) v.push_back(c);
        return v;
    }

    Term_ const* rm_term(int rm) const { return rm < 0 ? r : rms[rm]; }

    TermManager& tm;
    Oracle& o;
    std::mt19937& rng;
    bool mixed;
    std::vector<Node> nodes;
    Term_ const* x;
    Term_ const* y;
    Term_ const* r;
    Term_ const* bvar;
    Term_ const* rms[4];
};

// Runs `count` random scripts against the context built by `cfg`; returns the number of checks.
int run_scripts(Configuration& cfg, bool mixed, unsigned seed, int count) {
    // Shared by all runs, since results depend on patterns alone and not on any TermManager.
    Oracle o;
    std::mt19937 rng(seed);
    int checks = 0;
    for (int run = 0; run < count; ++run) {
        // Declared before g and env, which refer to it, so it is destroyed after them.
        TermManager tm;
        Scripts g(tm, o, rng, mixed);
        Environment env(&cfg, &tm, false);
        std::vector<int> stack;  // -1 marks a push
        std::ostringstream trace;
        for (int step = 0; step < 10; ++step) {
            // Out of ten: 0 to 3 assert, 4 pushes, 5 pops, 6 and 7 check, 8 and 9 check under one
            // or two assumptions.
            const int what = g.pick(10);
            if (what < 4) {
                const int f = g.gen_formula(2);
                env.assert_formula(g.nodes[f].term);
                stack.push_back(f);
                trace << "(assert " << env.to_smt2_string(g.nodes[f].term) << ")\n";
            } else if (what < 5) {
                env.push_backtrack_point();
                stack.push_back(-1);
                trace << "(push)\n";
            } else if (what < 6) {
                // With no open push there is nothing to pop. Past this test the stack holds a -1,
                // so the loop below stops at it.
                if (env.num_backtrack_points() == 0) continue;
                env.pop_backtrack_point();
                while (stack.back() != -1) stack.pop_back();
                stack.pop_back();
                trace << "(pop)\n";
            } else {
                std::vector<int> assumed;
                std::vector<TheoryLit> lits;
                if (what >= 8) {
                    for (int k = 1 + g.pick(2); k > 0; --k) {
                        const int a = g.gen_atom();
                        const bool neg = g.pick(2) == 1;
                        int lit = a;
                        if (neg) {
                            // The evaluator needs a node for the negation, whereas the solver gets
                            // the atom and a sign through TheoryLit.
                            Node n{Kind::Not};
                            n.a = a;
                            n.term = tm.make_not(g.nodes[a].term);
                            lit = g.add(n);
                        }
                        assumed.push_back(lit);
                        lits.push_back(TheoryLit(g.nodes[a].term, neg));
                    }
                }
                // Everything that must hold at this check. The assumptions are added to this copy
                // and not to stack, so they are gone at the next step.
                std::vector<int> all;
                for (int f : stack) {
                    if (f >= 0) all.push_back(f);
                }
                all.insert(all.end(), assumed.begin(), assumed.end());
                const auto holds = [&](const Assignment& s) {
                    for (int f : all) {
                        if (!g.eval(f, s)) return false;
                    }
                    return true;
                };
                const bool expected = g.any_assignment(nullptr, nullptr, holds);
                const int got = lits.empty() ? env.check() : env.check_with_assumptions(lits);
                ++checks;
                trace << "(check-sat-assuming (";
                for (TheoryLit l : lits) {
                    trace << " " << (l.negated() ? "(not " : "") << env.to_smt2_string(l.atom())
                          << (l.negated() ? ")" : "");
                }
                trace << "))\n";
                // The solver has to return 1 for satisfiable and 0 for unsatisfiable; another
                // value fails in both cases. The trace was extended before this test, so the
                // report includes the failing check.
                if (got != (expected ? 1 : 0)) {
                    ADD_FAILURE() << "answer " << got << ", brute force " << expected << "\n"
                                  << trace.str();
                    return checks;
                }
                if (!expected) continue;
                // The model, read back: every assertion and assumption holds in it (a variable
                // without a value may take any).
                Assignment m;
                bool known[4] = {false, false, false, false};
                Term_ const* vars[4] = {g.x, g.y, g.r, g.bvar};
                for (int v = 0; v < 4; ++v) {
                    Term_ const* val = nullptr;
                    try {
                        val = env.get_model_value(vars[v]);
                    } catch (const Exception&) {
                        val = nullptr;
                    }
                    if (!val) continue;
                    QNumber bits;
                    if (v == 2) {
                        for (int k = 0; k < 4; ++k) {
                            // Modes are recognised by comparing term pointers with the four
                            // constants. A value that matches none leaves the mode open.
                            if (val == g.rms[k]) {
                                m.rm = k;
                                known[2] = true;
                            }
                        }
                    } else if (tm.is_number(val->get_symbol(), &bits)) {
                        const unsigned c = static_cast<unsigned>(bits.get_long());
                        if (v == 3) {
                            m.bv = c;
                        } else {
                            // v is 0 or 1 here. A NaN value has to be nan_code: another NaN
                            // pattern is not in domain, so the search below would find no
                            // assignment and report a violation.
                            m.fp[v] = c;
                        }
                        known[v] = true;
                    }
                }
                // Variables with a value are held fixed and the rest are enumerated, so the model
                // passes if at least one completion satisfies all formulas.
                if (!g.any_assignment(&m, known, holds)) {
                    ADD_FAILURE() << "model violates the script\n" << trace.str();
                    return checks;
                }
            }
        }
    }
    return checks;
}

struct RandomFp : ::testing::TestWithParam<int> {};

// The parameter selects the FP solver mode. Mode 0 runs with bit sharing off and skips the mixed
// family, whose conversions tie bit-vectors to floating-point terms.
TEST_P(RandomFp, AgreesWithBruteForce) {
    const int mode = GetParam();
    Configuration cfg;
    cfg.model_generation = true;
    cfg.theory.fp.mode = mode;
    if (mode == 0) cfg.theory.fp.bv_combination_enabled = false;
    // The seed differs by mode, so the two modes see different scripts. Thirty runs of ten steps
    // with four in ten being checks give about 120 checks, so more than 30 shows that the
    // generator did real work.
    EXPECT_GT(run_scripts(cfg, false, 1234u + mode, 30), 30);
    if (mode == 1) {
        EXPECT_GT(run_scripts(cfg, true, 99u, 30), 30);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RandomFp, ::testing::Values(0, 1));

}  // namespace
}  // namespace fptest
}  // namespace tarn
