// Interpolants of non-linear lemmas by the colours of their atoms, and the refusal that lists
// the lemma.
#include "interpolation/itpfixture.h"
#include "interpolation/tclassifier.h"
#include "terms/termprint.h"
#include "theories/na/axioms.h"
#include "theories/na/nainterpolator.h"

namespace tarn {
namespace {

using itp::TheoryAtomClassifier;

struct NaItp : itptest::ItpFixture {
    na::Interpolator itp{&tm};
    // x <= 0 (A), y <= 0 (B), z <= 0 (both), x*y <= 1 (neither).
    Term_ const* xa = v.leq(v.x, v.num(0));
    Term_ const* yb = v.leq(v.y, v.num(0));
    Term_ const* zc = v.leq(v.z, v.num(0));
    Term_ const* none = v.leq(tm.make_times(v.x, v.y), v.num(1));
    TheoryAtomClassifier tc{&cls};

    // zc is told to both sides, so it fits either colour, while none is told to neither, so no
    // lemma holding it can be coloured.
    NaItp() {
        tc.add_A_atom(xa);
        tc.add_B_atom(yb);
        tc.add_A_atom(zc);
        tc.add_B_atom(zc);
    }
    // Folds interpolant and refusal into one string, so a single table can expect either. The
    // pointer comparisons rely on the term manager giving the same term for true, and for false,
    // every time.
    std::string answer(const std::vector<TheoryLit>& lits) {
        try {
            Term_ const* r = itp.get_trivial_interpolant(&tc, lits);
            return r == tm.make_true() ? "true" : r == tm.make_false() ? "false" : r->to_str();
        } catch (const na::Interpolator::error& e) {
            return e.what();
        }
    }
    std::string text(TheoryLit l) {
        std::ostringstream s;
        s << outtlit(&tm, l);
        return s.str();
    }
};

// Literals that all fit A give false, otherwise literals that all fit B give true, otherwise the
// lemma is refused. So zc alone gives false although it fits both sides, and zc with yb gives
// true. The empty lemma is refused, not taken as fitting A.
TEST_F(NaItp, DecidedByTheColoursOfTheAtoms) {
    const std::string refused = "uncolorable NA lemma: [ ";
    const struct {
        std::vector<TheoryLit> lits;
        std::string expected;
    } cases[] = {
        {{{zc, false}, {zc, true}}, "false"},
        {{{xa, true}, {zc, false}}, "false"},
        {{{zc, false}, {yb, true}}, "true"},
        {{{yb, false}}, "true"},
        {{{xa, false}}, "false"},
        {{{zc, true}}, "false"},
        {{{xa, false}, {yb, true}}, refused + text({xa, false}) + " " + text({yb, true}) + " ]"},
        // An atom of neither side, whatever the others are (also first or alone).
        {{{zc, false}, {none, false}},
         refused + text({zc, false}) + " " + text({none, false}) + " ]"},
        {{{none, true}, {yb, false}},
         refused + text({none, true}) + " " + text({yb, false}) + " ]"},
        {{}, "uncolorable NA lemma: [ ]"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c.lits), c.expected);
    // The expected strings come from the same printer as the answers, so a dropped negation would
    // pass the loop unnoticed.
    EXPECT_NE(text({yb, true}).find("not"), std::string::npos);
}

TEST_F(NaItp, ProofNodeCarriesTheClause) {
    // yb fits only B and zc fits both, so the clause held by the node must give true.
    proof::Proof* p = new na::MulSignLemma(na::Clause{{yb, false}, {zc, true}});
    EXPECT_EQ(itp.get_interpolant(&tc, static_cast<na::NaProof*>(p)), tm.make_true());
    proof::release(p);
}

}  // namespace
}  // namespace tarn
