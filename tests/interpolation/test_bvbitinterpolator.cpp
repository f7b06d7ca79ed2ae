// Bit-level interpolation of bit-vector conflicts: interpolants of hand conflicts checked for
// validity by the eager solver, their shape, the constant shortcuts, errors that leave the
// technique clean, the clause sink's constant rules, logging, termination and the conjunct
// extraction.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "interpolation/bvbitinterpolator.h"
#include "interpolation/bvitpcheck.h"
#include "theories/bv/bvinterpolator.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace {

using bv::lazy::BitInterpolator;
using bv::lazy::BvProof;

struct BitItp : bvitptest::BvItpFixture {
    BitInterpolator bit{&tm, nullptr, false};

    // Interpolates the conflict and checks the result for validity.
    ::testing::AssertionResult valid(const std::vector<TheoryLit>& lits, BitInterpolator& with) {
        BvProof p(lits);
        std::vector<TheoryLit> as, bs;
        bv::lazy::Interpolator::partition(&tm, tc.get(), lits, as, bs);
        Term_ const* i = with.get_interpolant(tc.get(), &p);
        if (!with.scratch_empty()) return ::testing::AssertionFailure() << "scratch left";
        return bvitptest::is_interpolant(tm, side(as), side(bs), i);
    }
    ::testing::AssertionResult valid(const std::vector<TheoryLit>& lits) {
        return valid(lits, bit);
    }
    Term_ const* one() { return num(1, 1); }
};

// Every non-constant leaf of t is a single-bit extraction of v, joined by bvand, bvor, bvnot
// and compared with #b1 under a conjunction.
bool over_bits_of(TermManager& tm, Term_ const* t, Term_ const* v) {
    std::vector<Term_ const*> stack{t};
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        const SymbolTag::tag g = tm.get_tag(u->get_symbol());
        if (g == SymbolTag::BV_EXTRACT) {
            std::uint64_t w = 0;
            tm.is_bv_type(u->get_symbol()->get_output_type(), &w);
            if (u->get_child(0) != v || w != 1) return false;
            continue;
        }
        if (tm.is_number(u->get_symbol()) || g == SymbolTag::TRUE) continue;
        if (g != SymbolTag::AND && g != SymbolTag::EQ && g != SymbolTag::BV_AND &&
            g != SymbolTag::BV_OR && g != SymbolTag::BV_NOT) {
            return false;
        }
        for (Term_ const* c : *u) stack.push_back(c);
    }
    return true;
}

TEST_F(BitItp, ComparisonsGiveAnInterpolantOverTheBitsOfTheSharedWord) {
    const std::vector<TheoryLit> lits{A(tm.make_bv_ult(x, num(5))), B(tm.make_bv_ult(num(7), x))};
    EXPECT_TRUE(valid(lits));
    BvProof p(lits);
    Term_ const* i = bit.get_interpolant(tc.get(), &p);
    EXPECT_TRUE(over_bits_of(tm, i, x)) << i->to_str();
    // The leaf bits of the last call: x's eight bits.
    int seen = 0;
    for (int v = 0; v < 64; ++v) {
        if (bit.leaf_bit(v).first == x) ++seen;
    }
    EXPECT_EQ(seen, 8);
    // With proof simplification the result is as valid.
    BitInterpolator simplifying(&tm, nullptr, true);
    EXPECT_TRUE(valid(lits, simplifying));
}

TEST_F(BitItp, HandConflicts) {
    Term_ const* c4 = bv("c4", 4);
    Term_ const* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
    Symbol const* f =
        tm.make_symbol("f", tm.get_function_type({tm.get_bv_type(8)}, tm.get_bv_type(8)));
    Term_ const* fx = tm.make_term(f, {x});
    Term_ const* ite = tm.make_term_ite(p, x, y);
    auto sum = [&](Term_ const* u, Term_ const* v) { return tm.make_bv_add(u, v); };
    const std::vector<std::function<std::vector<TheoryLit>()>> conflicts{
        // Sums through local middles: a = x + 1, b = a + 1 on A; B needs b' = x + 2 to differ.
        [&] {
            Term_ const* d = bv("d");
            return std::vector<TheoryLit>{
                A(tm.make_equal(a, sum(x, num(1)))), A(tm.make_equal(y, sum(a, num(1)))),
                B(tm.make_equal(d, sum(x, num(2)))), B(tm.make_equal(y, d), true)};
        },
        // A product: a = 3 x is odd; B: x even.
        [&] {
            return std::vector<TheoryLit>{A(tm.make_equal(a, tm.make_bv_mul(num(3), x))),
                                          A(tm.make_equal(tm.make_bv_extract(0, 0, a), num(1, 1))),
                                          B(tm.make_equal(tm.make_bv_extract(0, 0, x), num(0, 1)))};
        },
        // Extraction and concatenation: x = concat(c4, #x0) on A, x's low nibble nonzero on B.
        [&] {
            return std::vector<TheoryLit>{
                A(tm.make_equal(x, tm.make_bv_concat(c4, num(0, 4)))),
                B(tm.make_equal(tm.make_bv_extract(3, 0, x), num(0, 4)), true)};
        },
        // An if-then-else leaf shared by both sides.
        [&] {
            return std::vector<TheoryLit>{A(tm.make_bv_ult(ite, a)), A(tm.make_bv_ult(a, num(2))),
                                          B(tm.make_bv_ult(b, ite)), B(tm.make_bv_ult(num(9), b))};
        },
        // An uninterpreted application shared by both sides.
        [&] {
            return std::vector<TheoryLit>{
                A(tm.make_equal(fx, tm.make_bv_add(a, a))),
                B(tm.make_equal(tm.make_bv_extract(0, 0, fx), num(1, 1)))};
        },
        // No A literal: the result is equivalent to true.
        [&] {
            return std::vector<TheoryLit>{B(tm.make_bv_ult(x, num(3))),
                                          B(tm.make_bv_ult(num(4), x))};
        },
        // Signed comparison, shifts and division against one shared word.
        [&] {
            return std::vector<TheoryLit>{A(tm.make_bv_slt(x, num(0))),
                                          B(tm.make_equal(tm.make_bv_lshr(x, num(7)), num(0))),
                                          B(tm.make_equal(tm.make_bv_urem(y, num(0)), y))};
        },
    };
    for (std::size_t k = 0; k < conflicts.size(); ++k) {
        EXPECT_TRUE(valid(conflicts[k]())) << "conflict " << k;
    }
}

TEST_F(BitItp, ConstantBitsAnswerWithoutSolving) {
    // x <u 0 blasts to the false bit.
    Term_ const* never = tm.make_bv_ult(x, num(0));
    BvProof a_false({A(never), B(tm.make_bv_ult(y, num(3)))});
    EXPECT_EQ(bit.get_interpolant(tc.get(), &a_false), tm.make_false());
    BvProof b_false({A(tm.make_bv_ult(y, num(3))), B(tm.make_bv_ult(a, num(0)))});
    EXPECT_EQ(bit.get_interpolant(tc.get(), &b_false), tm.make_true());
    EXPECT_TRUE(bit.scratch_empty());

    // The sink: a clause with the true bit is dropped, false bits are left out, an all-false
    // clause clears ok and later clauses are ignored.
    Configuration c;
    c.proof_generation = true;
    DpllSolver e(&c.dpll, &tm);
    itp::AtomClassifier g;
    g.dpll_solver = &e;
    g.current_group = g.new_group_index();
    bv::lazy::DpllResSink sink(&e, &g);
    const bv::BvLit v = sink.new_atom();
    const bv::BvLit w = sink.new_atom();
    EXPECT_EQ(v, 2);
    EXPECT_EQ(w, 3);
    EXPECT_FALSE(sink.get_proxy(x, nullptr));
    sink.clause(v, bv::l_true);
    EXPECT_EQ(e.get_clauses().size(), 0u);
    sink.clause(bv::l_false, v, -w);
    EXPECT_EQ(e.get_clauses().size(), 1u);
    EXPECT_EQ(e.get_clauses()[0]->size(), 2u);
    EXPECT_TRUE(g.has_atom(0, 0) && g.has_atom(1, 0));
    EXPECT_EQ(g.groups[0].clauses.size(), 1u);
    sink.current_clause.assign(1, v);
    sink.add_clause();  // a unit clause is stored and recorded too
    EXPECT_EQ(g.groups[0].clauses.size(), 2u);
    sink.clause(bv::l_false, bv::l_false);
    EXPECT_FALSE(sink.ok);
    sink.clause(v, w);
    EXPECT_EQ(g.groups[0].clauses.size(), 2u);
    EXPECT_TRUE(sink.current_clause.empty());
}

TEST_F(BitItp, ErrorsLeaveTheTechniqueClean) {
    // A satisfiable conflict: no refutation to walk.
    BvProof sat({A(tm.make_bv_ult(x, num(5))), B(tm.make_bv_ult(num(2), x))});
    EXPECT_EQ(error_of([&] { bit.get_interpolant(tc.get(), &sat); }),
              "bit-level interpolation: the bit-blasted conflict is satisfiable");
    EXPECT_TRUE(bit.scratch_empty());
    // A literal of neither side.
    BvProof stray({A(tm.make_bv_ult(x, num(5))), TheoryLit(tm.make_bv_ult(y, num(5)), false)});
    EXPECT_EQ(error_of([&] { bit.get_interpolant(tc.get(), &stray); }),
              "Bad classification for lit (bvult y #b00000101): UNKNOWN");
    EXPECT_TRUE(bit.scratch_empty());
    // A firing termination test passes through unchanged.
    struct Stop : TerminationTest {
        void operator()() const override { throw terminated("stop"); }
    } stop;
    bit.set_termination_test(&stop);
    BvProof hard({A(tm.make_bv_ult(x, num(5))), B(tm.make_bv_ult(num(7), x))});
    EXPECT_THROW(bit.get_interpolant(tc.get(), &hard), TerminationTest::terminated);
    EXPECT_TRUE(bit.scratch_empty());
    bit.set_termination_test(nullptr);
    EXPECT_TRUE(valid(hard.lits));
}

TEST_F(BitItp, ALeafAtomKeepsItsSharedBit) {
    // (q x) is a leaf and an A atom; B reads its bit again through an equality. Blasting the
    // atom a second time would lose that bit when the A side is retracted.
    Symbol const* q =
        tm.make_symbol("q", tm.get_function_type({tm.get_bv_type(8)}, tm.get_bool_type()));
    Term_ const* qx = tm.make_term(q, {x});
    Term_ const* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
    EXPECT_TRUE(valid({A(qx), B(tm.make_iff(qx, p)), B(p, true)}));
}

TEST_F(BitItp, LogsEachLiteralWhenPlacedAndWhenAdded) {
    std::ostringstream text;
    Logger log;
    log.set_stream(text);
    log.set_verbosity(4);
    log.enable_section("BV");
    bit.set_logger(&log);
    BvProof p({A(tm.make_bv_ult(x, num(5))), B(tm.make_bv_ult(num(7), x))});
    bit.get_interpolant(tc.get(), &p);
    const std::string s = text.str();
    EXPECT_EQ(s.find("TLIT: (bvult x #b00000101) A\nTLIT: (bvult #b00000111 x) B\n"), 0u) << s;
    EXPECT_NE(s.find("TLIT: (bvult x #b00000101) BvLit: "), std::string::npos) << s;
    EXPECT_NE(s.find("TLIT: (bvult #b00000111 x) BvLit: "), std::string::npos) << s;
}

TEST_F(BitItp, ConjunctExtraction) {
    Term_ const* e0 = tm.make_bv_extract(0, 0, x);
    Term_ const* e1 = tm.make_bv_extract(1, 1, x);
    Term_ const* e2 = tm.make_bv_extract(2, 2, x);
    Term_ const* zero = num(0, 1);
    auto AND = [&](Term_ const* u, Term_ const* v) { return tm.make_bv_and(u, v); };
    auto OR = [&](Term_ const* u, Term_ const* v) { return tm.make_bv_or(u, v); };
    auto NOT = [&](Term_ const* u) { return tm.make_bv_not(u); };
    struct Case {
        Term_ const* in;
        std::vector<Term_ const*> out;
    };
    const std::vector<Case> cases{
        {one(), {one()}},
        {zero, {zero}},
        {AND(e0, AND(e1, e2)), {e2, e1, e0}},
        {AND(e0, e0), {e0, e0}},
        {OR(e0, zero), {e0}},
        {NOT(AND(NOT(e0), NOT(e1))), {OR(e0, e1)}},
        // The extraction met twice is one AIG variable: e1 or (e0 and not e0) is e1.
        {OR(e1, AND(e0, NOT(e0))), {e1}},
    };
    for (const Case& c : cases) {
        std::vector<Term_ const*> got;
        bit.extract_toplevel_conjuncts(c.in, got);
        ASSERT_EQ(got.size(), c.out.size()) << c.in->to_str();
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The graph orders the inputs of a node by itself.
            Term_ const* g = got[i];
            Term_ const* w = c.out[i];
            const bool swapped = g->get_symbol() == w->get_symbol() && g->get_arity() == 2 &&
                                 g->get_child(0) == w->get_child(1) &&
                                 g->get_child(1) == w->get_child(0);
            EXPECT_TRUE(g == w || swapped) << c.in->to_str() << " gives " << g->to_str();
        }
    }
}

}  // namespace
}  // namespace tarn
