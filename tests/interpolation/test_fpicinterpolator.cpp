// The interval interpolator: partial interpolants of hand-built proofs by colour and algorithm,
// their combination at shared pivots, equality inlining, the rounding-mode proofs of the
// interval solver, errors, and the debug dumps. Every interpolant of a refutation is checked
// for validity with the eager solver.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "fpitpfixture.h"
#include "interpolation/eqsubstinterpolator.h"
#include "rewriting/iesimplifier.h"
#include "theories/fpic/fpicdomain.h"
#include "theories/fpic/fpicproof.h"

namespace tarn {
namespace fpitptest {
namespace {

using fp::FpIntervalHyp;
using fp::FpIntervalLemma;
using fp::FpIntervalRes;
using Steps = std::vector<FpIntervalRes::Step>;

// The three algorithms through the modes that do not inline.
constexpr std::array<int, 3> kNoInline = {1, 3, 5};

struct FpItpTest : FpItpFixture {
    Term_ const* x = var("x");
    Term_ const* a = var("a");
    Term_ const* b = var("b");
    // Every node made here, one reference each.
    std::vector<FpIntervalProof*> owned;

    ~FpItpTest() override {
        for (FpIntervalProof* p : owned) proof::release(p);
    }

    // The bound t >= v (negated: t < v) and a plain literal.
    FpBoundLit ge(Term_ const* t, double v, bool negated = false) {
        return {t, TheoryLit(num(v), negated)};
    }
    static FpBoundLit plain(TheoryLit l) { return {nullptr, l}; }
    FpIntervalProof* keep(FpIntervalProof* p) {
        owned.push_back(p);
        return p;
    }
    FpIntervalProof* hyp(TheoryLit l) { return keep(new FpIntervalHyp(l)); }
    FpIntervalProof* lemma(std::vector<FpBoundLit> lits) {
        return keep(new FpIntervalLemma(std::move(lits)));
    }
    // The node takes a reference of its own to each premise.
    FpIntervalProof* res(FpIntervalProof* first, Steps steps) {
        if (first) first->retain();
        for (auto& s : steps) {
            if (s.second) s.second->retain();
        }
        return keep(new FpIntervalRes(first, std::move(steps)));
    }
    Term_ const* disj(const std::vector<Term_ const*>& ts) {
        Term_ const* d = tm.make_false();
        for (Term_ const* t : ts) d = tm.make_or(d, t);
        return d;
    }
    Term_ const* no(Term_ const* t) { return tm.make_not(t); }

    // x <= 1 in A, 2 <= x in B: the propagation lemma of each constraint resolved with its
    // hypothesis, on the shared bound x >= 2.
    struct Box {
        TheoryLit a1, b1;
        FpIntervalProof *h1, *h2, *l1, *l2, *root;
    };
    Box box() {
        Box r;
        r.a1 = A(le(x, num(1.0)));
        r.b1 = B(le(num(2.0), x));
        r.h1 = hyp(r.a1);
        r.h2 = hyp(r.b1);
        r.l1 = lemma({plain(~r.a1), ge(x, 2.0, true)});
        r.l2 = lemma({plain(~r.b1), ge(x, 2.0)});
        r.root = res(r.l1, {{plain(r.a1), r.h1}, {ge(x, 2.0), r.l2}, {plain(r.b1), r.h2}});
        return r;
    }
};

TEST_F(FpItpTest, HandBuiltRefutationInEveryMode) {
    const Box p = box();
    fp::FpIntervalDomain domain(&tm);
    fp::FpIntervalProofManager pm(&tm, &domain);
    ASSERT_TRUE(pm.debug_check_unsat_proof(p.root, nullptr));
    for (int mode = 0; mode < 6; ++mode) {
        expect_valid(interpolate(mode, p.root), std::string("mode ") + std::to_string(mode));
    }
}

// Partial interpolants of single hypotheses and lemmas: {McMillan, symmetric, inverse}.
TEST_F(FpItpTest, LeavesByColourAndAlgorithm) {
    using Expect = std::array<Term_ const*, 3>;
    Term_ const* T = tm.make_true();
    Term_ const* F = tm.make_false();
    // A B lemma with nothing to negate; the factory folds constants only when it simplifies.
    Term_ const* NF = no(F);
    struct Case {
        const char* name;
        std::function<std::pair<FpIntervalProof*, Expect>()> make;
    };
    const std::vector<Case> cases = {
        {"A hypothesis on a shared literal",
         [&] {
             Term_ const* l = lit_term(A(le(x, num(1.0))));
             B(le(num(2.0), x));
             return std::make_pair(hyp(a_lits[0]), Expect{l, l, F});
         }},
        {"negated A hypothesis",
         [&] {
             Term_ const* l = lit_term(A(le(x, num(1.0)), true));
             B(le(num(2.0), x));
             return std::make_pair(hyp(a_lits[0]), Expect{l, l, F});
         }},
        {"B hypothesis on a shared literal",
         [&] {
             A(le(x, num(1.0)));
             Term_ const* l = lit_term(B(le(num(2.0), x)));
             return std::make_pair(hyp(b_lits[0]), Expect{T, no(l), no(l)});
         }},
        {"hypothesis of both sides",
         [&] {
             Term_ const* l = le(x, num(1.0));
             tc->add_A_atom(l);
             tc->add_B_atom(l);
             return std::make_pair(hyp(TheoryLit(l, false)), Expect{T, no(l), F});
         }},
        {"lemma over shared bounds",
         [&] {
             A(le(x, num(1.0)));
             B(le(num(2.0), x));
             Term_ const* d = disj({no(le(num(2.0), x)), le(num(1.0), x)});
             return std::make_pair(lemma({ge(x, 2.0, true), ge(x, 1.0)}), Expect{NF, no(d), F});
         }},
        {"lemma over A-local bounds",
         [&] {
             A(le(a, num(1.0)));
             return std::make_pair(lemma({ge(a, 2.0, true), ge(a, 1.0)}), Expect{F, F, F});
         }},
        {"lemma over B-local bounds",
         [&] {
             B(le(b, num(1.0)));
             return std::make_pair(lemma({ge(b, 2.0, true), ge(b, 1.0)}), Expect{NF, NF, NF});
         }},
        // A shared lemma takes the colour of its local bound and never names it.
        {"shared lemma with an A-local bound",
         [&] {
             A(le(a, x));
             B(le(num(2.0), x));
             Term_ const* s = no(le(num(2.0), x));
             return std::make_pair(lemma({ge(x, 2.0, true), ge(a, 1.0)}),
                                   Expect{disj({s}), disj({s}), F});
         }},
        {"shared lemma with a B-local bound",
         [&] {
             A(le(x, num(1.0)));
             B(le(b, x));
             Term_ const* s = no(le(num(2.0), x));
             return std::make_pair(lemma({ge(x, 2.0, true), ge(b, 1.0)}),
                                   Expect{NF, no(disj({s})), no(disj({s}))});
         }},
    };
    for (const Case& c : cases) {
        for (std::size_t k = 0; k < kNoInline.size(); ++k) {
            new_sides();
            auto made = c.make();
            EXPECT_EQ(interpolate(kNoInline[k], made.first), made.second[k])
                << c.name << ", mode " << kNoInline[k];
        }
    }
}

// A resolution step on a shared pivot: conjunction under McMillan, disjunction under inverse
// McMillan, the two pivot-guarded disjunctions under the symmetric system.
TEST_F(FpItpTest, ResolutionOnSharedPivot) {
    const Box p = box();
    Term_ const* a1 = lit_term(p.a1);
    Term_ const* b1 = lit_term(p.b1);
    // The A side: lemma (not a1 or x < 2) resolved with the hypothesis a1.
    FpIntervalProof* on_a = res(p.l1, {{plain(p.a1), p.h1}});
    Term_ const* la = disj({no(a1), no(b1)});
    // The B side: lemma (not b1 or x >= 1.5) resolved with the hypothesis b1.
    FpIntervalProof* on_b = res(lemma({plain(~p.b1), ge(x, 1.5)}), {{plain(p.b1), p.h2}});
    Term_ const* lb = no(disj({no(b1), le(num(1.5), x)}));
    auto guarded = [&](Term_ const* pivot, Term_ const* i, Term_ const* j) {
        Term_ const* g = no(pivot);
        return tm.make_and(tm.make_or(g, i), tm.make_or(no(g), j));
    };
    struct Case {
        int mode;
        FpIntervalProof* proof;
        Term_ const* expected;
    };
    const Case cases[] = {
        {1, on_a, tm.make_and(la, a1)},
        {5, on_b, tm.make_or(lb, no(b1))},
        {3, on_a, guarded(a1, la, a1)},
        {3, on_b, guarded(b1, lb, no(b1))},
    };
    for (const Case& c : cases) EXPECT_EQ(interpolate(c.mode, c.proof), c.expected) << c.mode;
}

TEST_F(FpItpTest, RoundingLemmaByTheSideOfItsTerm) {
    Term_ const* rm = rm_var("rm");
    struct Case {
        const char* name;
        std::function<void()> sides;
        Term_ const* expected;  // null: the error
    };
    const Case cases[] = {
        {"A-local", [&] { A(eq(rm, tm.make_fprounding_even())); }, tm.make_false()},
        {"B-local", [&] { B(eq(rm, tm.make_fprounding_even())); }, tm.make_true()},
        {"on no side", [] {}, nullptr},
    };
    FpIntervalProof* rl = keep(new fp::FpRoundingLemma(rm));
    for (const Case& c : cases) {
        for (int mode = 0; mode < 6; ++mode) {
            new_sides();
            c.sides();
            if (c.expected) {
                EXPECT_EQ(interpolate(mode, rl), c.expected) << c.name << ", mode " << mode;
            } else {
                EXPECT_EQ(error_of([&] { interpolate(mode, rl); }),
                          "uncolorable rounding variable");
            }
        }
    }
}

// A common term whose lemma has literals on both sides (the input states rm = RNE in A): the
// negated lemma is a refutation, so its partial interpolant must be a valid interpolant of it.
// Answering true, as for a lemma of B, would let B's rm = RNE through.
TEST_F(FpItpTest, RoundingLemmaWithLiteralsOnBothSides) {
    Term_ const* rm = rm_var("rm");
    Term_ const* modes[4] = {tm.make_fprounding_even(), tm.make_fprounding_zero(),
                             tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()};
    FpIntervalProof* rl = keep(new fp::FpRoundingLemma(rm));
    for (int in_a = 1; in_a < 4; ++in_a) {
        for (int mode = 0; mode < 6; ++mode) {
            new_sides();
            for (int m = 0; m < 4; ++m) {
                if (m < in_a) {
                    A(eq(rm, modes[m]), true);
                } else {
                    B(eq(rm, modes[m]), true);
                }
            }
            const std::string what =
                std::to_string(in_a) + " literals in A, mode " + std::to_string(mode);
            expect_valid(interpolate(mode, rl), what);
        }
    }
}

// Two modes fixed for one term: the side solver's conflict, interpolated by congruence with the
// six equalities of the constants common to both sides.
TEST_F(FpItpTest, RoundingEqualityConflict) {
    Term_ const* rm = rm_var("rm");
    for (int mode = 0; mode < 6; ++mode) {
        new_sides();
        A(eq(rm, tm.make_fprounding_even()));
        B(eq(rm, tm.make_fprounding_zero()));
        FpIntervalProof* p = keep(refute());
        ASSERT_NE(dynamic_cast<fp::FpRoundingEqProof*>(p), nullptr);
        FpIntervalInterpolator fi(&tm, mode % 2 == 0, algorithm_of(mode));
        Term_ const* i = fi.get_interpolant(tc.get(), p);
        expect_valid(i, std::string("mode ") + std::to_string(mode));
        ASSERT_EQ(fi.rounding_eqs.size(), 6u);
        for (Term_ const* e : fi.rounding_eqs)
            EXPECT_EQ(tc->classify_atom(e), itp::TheoryAtomClassifier::AB_COMMON);
        // Built once; a second request (another classifier) marks the same six common.
        const std::vector<Term_ const*> first = fi.rounding_eqs;
        itp::TheoryAtomClassifier other(&groups);
        other.add_A_atom(a_lits[0].atom());
        other.add_B_atom(b_lits[0].atom());
        fi.get_interpolant(&other, p);
        EXPECT_EQ(fi.rounding_eqs, first);
        EXPECT_EQ(other.classify_atom(first[5]), itp::TheoryAtomClassifier::AB_COMMON);
    }
}

// An equality of two distinct constants stated in A (B states nothing), the very term of one
// of the six: the side solver's conflict is A's alone, so the interpolant must be
// unsatisfiable; the equality keeps the side its clause gave it instead of joining the common
// ones.
TEST_F(FpItpTest, ConstantRoundingEqualityOfOneSide) {
    Term_ const* e =
        make_interface_equality(&tm, tm.make_fprounding_zero(), tm.make_fprounding_plus_inf());
    for (int mode = 0; mode < 6; ++mode) {
        new_sides();
        A(e);
        FpIntervalProof* p = keep(refute());
        ASSERT_NE(dynamic_cast<fp::FpRoundingEqProof*>(p), nullptr);
        expect_valid(interpolate(mode, p), std::string("mode ") + std::to_string(mode));
        EXPECT_EQ(tc->classify_atom(e), itp::TheoryAtomClassifier::A_LOCAL);
    }
}

// 1 + 2^-30 is 1 when rounded to nearest, above 1 when rounded upward: the refutation holds
// only under the fixing literal rm = RNE, whichever side holds it and the rounding-dependent
// constraint.
TEST_F(FpItpTest, SymbolicRoundingOnEitherSide) {
    Term_ const* rm = rm_var("rm");
    Term_ const* s = var("s");
    Term_ const* fix = eq(rm, tm.make_fprounding_even());
    const std::vector<Term_ const*> sum = {eq(a, num(1.0)), eq(b, num(std::ldexp(1.0, -30))),
                                           eq(s, add(rm, a, b))};
    Term_ const* above = lt(num(1.0), s);
    struct Split {
        const char* name;
        bool sum_in_a, fix_in_a, above_in_a;
    };
    const Split splits[] = {
        {"fixing literal with the bound", true, false, false},
        {"fixing literal with the sum", false, true, true},
        {"fixing literal local to the sum's side", true, true, false},
        {"fixing literal local to the bound's side", false, false, true},
    };
    for (const Split& sp : splits) {
        new_sides();
        auto put = [&](Term_ const* atom, bool in_a) { in_a ? A(atom) : B(atom); };
        for (Term_ const* t : sum) put(t, sp.sum_in_a);
        put(fix, sp.fix_in_a);
        put(above, sp.above_in_a);
        FpIntervalProof* p = keep(refute());
        ASSERT_NE(dynamic_cast<fp::FpIntervalSymbolicRounding*>(p), nullptr) << sp.name;
        for (int mode = 0; mode < 6; ++mode)
            expect_valid(interpolate(mode, p),
                         std::string(sp.name) + ", mode " + std::to_string(mode));
    }
}

TEST_F(FpItpTest, TwoClassifiersOnOneInterpolator) {
    const Box p = box();
    for (int mode = 0; mode < 6; ++mode) {
        FpIntervalInterpolator fi(&tm, mode % 2 == 0, algorithm_of(mode));
        new_sides();
        A(lit_term(p.a1));
        B(lit_term(p.b1));
        expect_valid(fi.get_interpolant(tc.get(), p.root),
                     std::string("mode ") + std::to_string(mode));
        new_sides();
        B(lit_term(p.a1));
        A(lit_term(p.b1));
        expect_valid(fi.get_interpolant(tc.get(), p.root),
                     std::string("swapped, mode ") + std::to_string(mode));
    }
}

TEST_F(FpItpTest, InliningSucceedsWithoutColouring) {
    const Box p = box();
    FpIntervalInterpolator fi(&tm, true, itp::Interpolator::MCMILLAN);
    Term_ const* i = fi.get_interpolant(tc.get(), p.root);
    itp::EqSubstInterpolator eqs(&tm, tc.get());
    EXPECT_EQ(i, eqs.get_interpolant({p.a1}, {p.b1}));
    EXPECT_TRUE(fi.bound_colors.empty());
    EXPECT_TRUE(fi.lit_colors.empty());
    EXPECT_EQ(fi.proof_colors.size(), 2u);
}

// When inlining fails (locals without defining equalities on both sides, or a hypothesis of
// both sides), colouring runs on a clean state: the answer is that of the same algorithm
// without inlining.
TEST_F(FpItpTest, InliningGivesWayToColouring) {
    struct Case {
        const char* name;
        std::function<FpIntervalProof*()> make;
    };
    const std::vector<Case> cases = {
        {"local chains",
         [&] {
             A(le(a, num(1.0)));
             A(le(x, a));
             B(le(num(2.0), b));
             B(le(b, x));
             return keep(refute());
         }},
        {"hypothesis of both sides",
         [&] {
             const Box p = box();
             tc->add_B_atom(lit_term(p.a1));
             b_lits.push_back(p.a1);
             return p.root;
         }},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 2, 4}) {
            new_sides();
            FpIntervalProof* p = c.make();
            ASSERT_NE(p, nullptr) << c.name;
            FpIntervalInterpolator inl(&tm, true, algorithm_of(mode));
            Term_ const* i = inl.get_interpolant(tc.get(), p);
            EXPECT_FALSE(inl.bound_colors.empty()) << c.name;
            EXPECT_EQ(i, interpolate(mode + 1, p)) << c.name << ", mode " << mode;
            expect_valid(i, std::string(c.name) + ", mode " + std::to_string(mode));
        }
    }
}

TEST_F(FpItpTest, ProofsThatDoNotFit) {
    Term_ const* rm = rm_var("rm");
    struct Case {
        const char* name;
        int mode;
        std::function<FpIntervalProof*()> make;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"null proof", 1, [] { return nullptr; }, "unknown proof step"},
        {"null proof, inlining", 0, [] { return nullptr; }, "unknown proof step"},
        {"null premise", 1,
         [&] {
             const TheoryLit l = A(le(x, num(1.0)));
             return res(hyp(l), {{plain(~l), nullptr}});
         },
         "unknown proof step"},
        {"plain literal without hypothesis", 1,
         [&] {
             const TheoryLit l = A(le(x, num(1.0)));
             B(le(num(2.0), x));
             return lemma({plain(~l), ge(x, 2.0, true)});
         },
         "uncolored lit"},
        {"pivot in no lemma", 1,
         [&] {
             const TheoryLit l = A(le(x, num(1.0)));
             return res(hyp(l), {{ge(x, 3.0), hyp(B(le(num(2.0), x)))}});
         },
         "uncolored bound"},
        {"hypothesis in no group", 1, [&] { return hyp(TheoryLit(le(x, num(1.0)), false)); },
         "unclassifiable hyp"},
        {"hypothesis in no group, inlining", 0,
         [&] { return hyp(TheoryLit(le(x, num(1.0)), false)); }, "bad status hyp"},
        {"empty lemma", 1, [&] { return lemma({}); }, "uncolorable atom in lemma"},
        {"lemma on an unknown literal", 1,
         [&] { return lemma({plain(TheoryLit(le(x, num(1.0)), true))}); },
         "uncolorable atom in lemma"},
        {"plain literal after the first", 1,
         [&] {
             const TheoryLit l = A(le(x, num(1.0)));
             return lemma({ge(x, 2.0, true), plain(l)});
         },
         "uncolorable bound in lemma"},
        {"bound on an unknown term", 1,
         [&] {
             A(le(x, num(1.0)));
             return lemma({ge(x, 2.0, true), ge(var("u"), 1.0)});
         },
         "uncolorable bound in lemma"},
        {"A lemma with a B bound", 1,
         [&] {
             A(le(a, num(1.0)));
             B(le(b, num(1.0)));
             return lemma({ge(a, 2.0, true), ge(b, 1.0)});
         },
         "mixed lemma"},
        {"shared lemma with bounds of both sides", 1,
         [&] {
             A(le(a, x));
             B(le(b, x));
             return lemma({ge(x, 2.0, true), ge(a, 1.0), ge(b, 1.0)});
         },
         "mixed lemma"},
        {"symbolic rounding over an unknown term", 1,
         [&] {
             const Box p = box();
             p.root->retain();
             return keep(
                 new fp::FpIntervalSymbolicRounding(p.root, {eq(rm, tm.make_fprounding_even())}));
         },
         "uncolorable rounding variable"},
        {"fixing equality in no group", 1,
         [&] {
             const Box p = box();
             tc->add_A_atom(eq(rm, tm.make_fprounding_zero()));
             tc->add_B_atom(eq(rm, tm.make_fprounding_plus_inf()));
             p.root->retain();
             return keep(
                 new fp::FpIntervalSymbolicRounding(p.root, {eq(rm, tm.make_fprounding_even())}));
         },
         "unclassifiable hyp"},
    };
    // One interpolator for all: a request that throws leaves nothing behind.
    FpIntervalInterpolator odd(&tm, false, itp::Interpolator::MCMILLAN);
    FpIntervalInterpolator even(&tm, true, itp::Interpolator::MCMILLAN);
    for (const Case& c : cases) {
        new_sides();
        FpIntervalProof* p = c.make();
        FpIntervalInterpolator& fi = c.mode % 2 ? odd : even;
        std::string got;
        try {
            fi.get_interpolant(tc.get(), p);
        } catch (const FpIntervalInterpolator::error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.message) << c.name;
    }
    new_sides();
    const Box p = box();
    EXPECT_EQ(odd.get_interpolant(tc.get(), p.root), interpolate(1, p.root));
    EXPECT_EQ(even.get_interpolant(tc.get(), p.root), interpolate(0, p.root));
}

// The dumps write into the current directory: run them in a fresh one.
TEST_F(FpItpTest, DebugDumps) {
    char dir[] = "/tmp/fpitpXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    auto slurp = [](const std::string& name) {
        std::ifstream in(name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const Box p = box();
    FpIntervalInterpolator fi(&tm, false, itp::Interpolator::MCMILLAN);
    Term_ const* i = fi.get_interpolant(tc.get(), p.root);
    fi.debug_dump_interpolation_check(p.root, i);
    fi.debug_dump_interpolation_check(p.root, i);
    // The counter is shared and starts at 1; this test makes the only calls.
    for (const char* name : {"a_impl_itp_1.smt2", "b_and__itp_1.smt2", "a_impl_itp_2.smt2"}) {
        const std::string text = slurp(name);
        EXPECT_NE(text.find("(assert"), std::string::npos) << name;
        EXPECT_GE(text.size(), 12u);
        EXPECT_EQ(text.substr(text.size() - 12), "(check-sat)\n") << name;
    }
    fi.debug_dump_interpolation_query(p.root, "query.smt2");
    const std::string q = slurp("query.smt2");
    EXPECT_NE(q.find(":interpolation-group .g1"), std::string::npos) << q;
    EXPECT_NE(q.find(":interpolation-group .g2"), std::string::npos) << q;
    EXPECT_NE(q.find("(check-sat)\n(get-interpolant (.g1))\n"), std::string::npos) << q;
    // An unwritable name is logged, not raised.
    EXPECT_EQ(error_of([&] { fi.debug_dump_interpolation_query(p.root, "no/such/dir/q"); }), "");
    for (const char* name : {"a_impl_itp_1.smt2", "b_and__itp_1.smt2", "a_impl_itp_2.smt2",
                             "b_and__itp_2.smt2", "query.smt2"})
        std::remove(name);
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
}

}  // namespace
}  // namespace fpitptest
}  // namespace tarn
