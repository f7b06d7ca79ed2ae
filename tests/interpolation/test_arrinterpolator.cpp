// Interpolants of array lemmas from the colours of their atoms: B gives true, A or common
// false, mixed lemmas through equality substitution of the conflict they forbid; extensionality
// and foreign proofs refused with their messages.
#include <memory>

#include "interpolation/itpfixture.h"
#include "interpolation/tclassifier.h"
#include "rewriting/iesimplifier.h"
#include "theories/arr/arrinterpolator.h"
#include "theories/arr/arrsolver.h"
#include "theories/euf/eufproof.h"

namespace tarn {
namespace {

using itp::TheoryAtomClassifier;

struct ArrItp : itptest::ItpFixture {
    Type const* AT = tm.get_array_type(v.U, v.U);
    Term_ const* a = v.konst("arr_a", AT);
    Term_ const* t = v.konst("arr_t", AT);
    Term_ const *i = v.a, *j = v.b, *e = v.c;
    Term_ const* w = tm.make_array_write(a, i, e);
    arr::Interpolator itp{&tm};
    std::unique_ptr<TheoryAtomClassifier> tc;

    ArrItp() { tc = std::make_unique<TheoryAtomClassifier>(&cls); }
    Term_ const* sel(Term_ const* x, Term_ const* y) { return arr::make_read(&tm, x, y, false); }
    Term_ const* ieq(Term_ const* x, Term_ const* y) { return make_interface_equality(&tm, x, y); }
    // 'A', 'B', 'C' (both) or '-' (neither).
    void colour(Term_ const* atom, char side) {
        if (side == 'A' || side == 'C') tc->add_A_atom(atom);
        if (side == 'B' || side == 'C') tc->add_B_atom(atom);
    }
    // The interpolant printed, or the error's message.
    template <class F>
    std::string answer(F f) {
        try {
            Term_ const* r = f();
            return r == tm.make_true() ? "true" : r == tm.make_false() ? "false" : r->to_str();
        } catch (const arr::Interpolator::error& x) {
            return x.what();
        }
    }
    std::string run(proof::Proof* p) {
        std::string s = answer([&] { return itp.get_interpolant(tc.get(), p); });
        proof::release(p);
        return s;
    }
};

TEST_F(ArrItp, WriteLemmaByTheColourOfItsAtom) {
    // The engines' own atom: the read is not folded into e.
    Term_ const* atom = arr::write_lemma_atom(&tm, w, i);
    EXPECT_EQ(atom, ieq(sel(w, i), e));
    const struct {
        char side;
        const char* expected;
    } cases[] = {{'B', "true"},
                 {'A', "false"},
                 {'C', "false"},
                 {'-', "uncolored atom found in Array proof"}};
    for (const auto& c : cases) {
        tc = std::make_unique<TheoryAtomClassifier>(&cls);
        colour(atom, c.side);
        EXPECT_EQ(run(new arr::WriteProof(w, i)), c.expected) << c.side;
    }
}

TEST_F(ArrItp, ReadOverWriteLemmaFoldsTheColours) {
    Term_ const* idx = ieq(i, j);
    Term_ const* val = ieq(sel(a, j), sel(w, j));
    Term_ const* third = ieq(v.d, v.e);
    const struct {
        char s1, s2, s3;  // s3 '\0': a two-literal lemma
        const char* expected;
    } cases[] = {
        {'A', 'C', 0, "false"},
        {'B', 'C', 0, "true"},
        {'C', 'C', 0, "false"},
        // A common third literal goes to neither list.
        {'A', 'B', 'C', "uncolorable Array proof"},
        // An uncoloured atom stops the fold, then cannot be placed.
        {'-', 'A', 0, "uncolorable Array proof"},
    };
    for (const auto& c : cases) {
        tc = std::make_unique<TheoryAtomClassifier>(&cls);
        colour(idx, c.s1);
        colour(val, c.s2);
        std::vector<TheoryLit> lits{{idx, false}, {val, false}};
        if (c.s3) {
            lits.emplace_back(third, true);
            colour(third, c.s3);
        }
        EXPECT_EQ(run(new arr::RoWProof(lits)), c.expected) << c.s1 << c.s2 << c.s3;
    }
}

// [not (a = b), f(a) = f(b)] with its first atom on A only and its second on B only: the
// conflict a = b with f(a) != f(b) is interpolated by substitution; a lemma whose A literal
// names a symbol B cannot see, and whose B literal one A cannot see, has none.
TEST_F(ArrItp, MixedLemmaThroughEqualitySubstitution) {
    Term_ const* ab = ieq(v.a, v.b);
    Term_ const* fab = ieq(v.f(v.a), v.f(v.b));
    colour(ab, 'A');
    colour(fab, 'B');
    Term_ const* r = itp.get_trivial_interpolant(tc.get(), {{ab, true}, {fab, false}});
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->to_str().find("(`=_U` a b)"), std::string::npos) << r->to_str();
    EXPECT_EQ(r->to_str().find("`not`"), std::string::npos) << r->to_str();

    tc = std::make_unique<TheoryAtomClassifier>(&cls);
    Term_ const* gd = ieq(v.g(v.d, v.d), v.a);
    Term_ const* fe = ieq(v.f(v.e), v.a);
    colour(gd, 'A');
    colour(fe, 'B');
    EXPECT_EQ(answer([&] {
                  return itp.get_trivial_interpolant(tc.get(), {{gd, true}, {fe, false}});
              }),
              "uncolorable Array proof");
}

// [not (t = K), v = (select t i)] with the array equality on B and the element equality on
// A: the conflict is t = K with v != (select t i), so A's part is v != (select t i), which
// is the interpolant; passing the element equality positively would give its negation.
TEST_F(ArrItp, MixedConstantArrayLemmaTakesTheConflictsPolarity) {
    Term_ const* K = tm.make_array_const(AT, e);
    Term_ const* arr_eq = ieq(t, K);
    Term_ const* elem_eq = ieq(e, sel(t, i));
    colour(arr_eq, 'B');
    colour(elem_eq, 'A');
    tc->add_B_atom(ieq(i, j));  // i is known to B as well
    EXPECT_EQ(run(new arr::ConstProof(arr_eq, elem_eq)),
              tm.make_and(tm.make_true(), tm.make_not(elem_eq))->to_str());
    // Same sides: decided by the fold.
    tc = std::make_unique<TheoryAtomClassifier>(&cls);
    colour(arr_eq, 'B');
    colour(elem_eq, 'C');
    EXPECT_EQ(run(new arr::ConstProof(arr_eq, elem_eq)), "true");
    // A false element equality leaves the unit lemma [not e].
    tc = std::make_unique<TheoryAtomClassifier>(&cls);
    colour(arr_eq, 'A');
    EXPECT_EQ(run(new arr::ConstProof(arr_eq, tm.make_false())), "false");
}

TEST_F(ArrItp, RefusedProofs) {
    EXPECT_EQ(run(new arr::ExtProof(a, t, i)), "unsupported proof type arr::ExtProof");
    std::string other = run(new euf::EqProof());
    EXPECT_EQ(other.rfind("unknown proof type: ", 0), 0u) << other;
    EXPECT_NE(other.find("EqProof"), std::string::npos) << other;
}

}  // namespace
}  // namespace tarn
