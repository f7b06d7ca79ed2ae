// The bit-vector interpolation driver: the option-to-mode table, which techniques each mode
// builds and asks in which order, the conflict partition and its error, equality
// substitution, the splitting of AB-mixed equalities and the debug dumps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpolation/bvbitinterpolator.h"
#include "interpolation/bvitpcheck.h"
#include "interpolation/eqitpmap.h"
#include "rewriting/iesimplifier.h"
#include "theories/bv/bvinterpolator.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "util/logger.h"

namespace tarn {
namespace {

using bv::lazy::BvProof;
using bv::lazy::Interpolator;

// The three conflicts differ in which technique can settle them, and that lets the call traces
// tell the modes apart. Tests take the sides out by index, so the order of the literals in each
// list matters: two A then two B, three A then two B, and two A then one B.
struct BvDriver : bvitptest::BvItpFixture {
    // x < a < 3 on A, 4 < b < x on B: no equality to substitute on either side.
    std::vector<TheoryLit> no_equalities() {
        return {A(tm.make_bv_ult(x, a)), A(tm.make_bv_ult(a, num(3))), B(tm.make_bv_ult(b, x)),
                B(tm.make_bv_ult(num(4), b))};
    }
    // 1 <= x * y, x <= a <= 0 on A (refuted by the product alone), x <= b <= 0 on B: no
    // equality, and the integer encoding, which leaves the product free, is satisfiable.
    std::vector<TheoryLit> beyond_lia() {
        return {A(tm.make_bv_ule(num(1), tm.make_bv_mul(x, y))), A(tm.make_bv_ule(x, a)),
                A(tm.make_bv_ule(a, num(0))), B(tm.make_bv_ule(x, b)),
                B(tm.make_bv_ule(b, num(0)))};
    }
    // a = x, a < 5 on A, 7 < x on B: substituting a by x solves A.
    std::vector<TheoryLit> substitutable() {
        return {A(tm.make_equal(a, x)), A(tm.make_bv_ult(a, num(5))), B(tm.make_bv_ult(num(7), x))};
    }
};

// Each technique that is asked leaves one letter in the trace, E for equality substitution, L for
// the integer encoding and B for bit-level, so one string comparison checks both which techniques
// ran and in what order. The chain ends at the first one that finds an interpolant.
TEST_F(BvDriver, OptionSelectsModeAndModeSelectsTechniquesAndTheirOrder) {
    // Options 1 to 4 are permuted, not passed through: option 1 gives mode 3 and option 3 gives
    // mode 1. Values outside that range, here 5 and -1, fall back to mode 0.
    const std::vector<std::pair<int, int>> option_to_mode{{0, 0}, {1, 3}, {2, 4}, {3, 1},
                                                          {4, 2}, {5, 0}, {-1, 0}};
    for (const auto& c : option_to_mode) {
        EXPECT_EQ(bv::lazy::interpolator_mode(c.first), c.second) << c.first;
    }
    struct Case {
        int mode;
        bool lia, eq_subst;
        const char* all_give_up;  // calls when every technique before bit-level gives up
        const char* substituted;  // calls when equality substitution (or LA(Z)) can answer
    };
    // Modes 0 and 1 build the same techniques and differ only in which is asked first, so the two
    // flags can't separate them but the traces "ELB" and "LEB" do. Mode 3 has no substitution, so
    // L answers the easy conflict; mode 4 goes straight to B.
    const Case cases[] = {{0, true, true, "ELB", "E"},
                          {1, true, true, "LEB", "L"},
                          {2, false, true, "EB", "E"},
                          {3, true, false, "LB", "L"},
                          {4, false, false, "B", "B"}};
    BvProof hard(beyond_lia());
    BvProof easy(substitutable());
    for (const Case& c : cases) {
        Interpolator d(&tm, nullptr, c.mode, false);
        EXPECT_EQ(d.has_lia(), c.lia) << c.mode;
        EXPECT_EQ(d.has_eq_subst(), c.eq_subst) << c.mode;
        std::string trace;
        d.call_trace = &trace;
        EXPECT_TRUE(bvitptest::is_interpolant(tm, side({hard.lits[0], hard.lits[1], hard.lits[2]}),
                                              side({hard.lits[3], hard.lits[4]}),
                                              d.get_interpolant(tc.get(), &hard)));
        EXPECT_EQ(trace, c.all_give_up) << c.mode;
        // Emptied so that the second comparison sees the letters of its own call alone.
        trace.clear();
        EXPECT_TRUE(bvitptest::is_interpolant(tm, side({easy.lits[0], easy.lits[1]}),
                                              side({easy.lits[2]}),
                                              d.get_interpolant(tc.get(), &easy)));
        EXPECT_EQ(trace, c.substituted) << c.mode;
    }
}

// The side comes from the atom and not from the sign: l3 is negated and still goes to A with l1.
TEST_F(BvDriver, ConflictPartition) {
    // Stored order kept; atoms of both sides go to B.
    Term_ const* common = tm.make_bv_ule(x, y);
    // Registered on both sides, so l4 tests the tie: it must land in B and must not show up in A
    // as well.
    tc->add_A_atom(common);
    tc->add_B_atom(common);
    const TheoryLit l1 = A(tm.make_bv_ult(x, a));
    const TheoryLit l2 = B(tm.make_bv_ult(b, x));
    const TheoryLit l3 = A(tm.make_bv_ule(a, y), true);
    const TheoryLit l4(common, true);
    std::vector<TheoryLit> as, bs;
    Interpolator::partition(&tm, tc.get(), {l1, l2, l3, l4}, as, bs);
    EXPECT_EQ(as, (std::vector<TheoryLit>{l1, l3}));
    EXPECT_EQ(bs, (std::vector<TheoryLit>{l2, l4}));
    // A side without literals still has to yield a formula, and the neutral element of a
    // conjunction is true.
    EXPECT_EQ(Interpolator::conjunction(&tm, {}), tm.make_true());
    // Emptied by hand, so the next check doesn't rest on partition() clearing its outputs.
    as.clear();
    bs.clear();
    Interpolator::partition(&tm, tc.get(), {l4, TheoryLit(common, false)}, as, bs);
    EXPECT_TRUE(as.empty());
    EXPECT_EQ(Interpolator::outtlit(&tm, l3), "(not (bvule a y))");
    EXPECT_EQ(Interpolator::outtlit(&tm, l2), "(bvult b x)");

    // An atom of neither side, in every technique and the dumps, with the driver usable after.
    Term_ const* stray = tm.make_bv_ult(x, y);
    // l1 is well placed, so the error has to come from the second literal, whose atom was built
    // directly on tm without going through A() or B().
    BvProof bad({l1, TheoryLit(stray, false)});
    // By the traces above, modes 0, 3 and 4 ask E, L and B first, so each technique in turn is the
    // one that meets the unclassified atom.
    for (int mode : {0, 3, 4}) {
        Interpolator d(&tm, nullptr, mode, false);
        EXPECT_EQ(error_of([&] { d.get_interpolant(tc.get(), &bad); }),
                  "Bad classification for lit (bvult x y): UNKNOWN");
        // The same driver runs again after the error, so a failed call must not leave half-built
        // state behind that spoils the next one.
        BvProof good(no_equalities());
        EXPECT_NE(d.get_interpolant(tc.get(), &good), nullptr);
    }
}

TEST_F(BvDriver, EqualitySubstitutionKeepsOrderAndLogsSides) {
    Term_ const* eq = tm.make_equal(a, x);
    // The A literals sit at 0 and 2 with the B literal between them. Code that grouped the sides
    // would log A, A, B and be caught by the text comparison.
    BvProof p({A(eq), B(tm.make_bv_ult(num(7), x)), A(tm.make_bv_ult(a, num(5)))});
    bv::lazy::EqSubstInterpolator e(&tm);
    std::ostringstream text;
    Logger log;
    log.set_stream(text);
    log.set_verbosity(4);
    log.enable_section("BV");
    e.set_logger(&log);
    Term_ const* i = e.get_interpolant(tc.get(), &p);
    EXPECT_EQ(text.str(), " A\n B\n A\n");
    // With a replaced by x, A comes down to x < 5, which contradicts 7 < x.
    EXPECT_TRUE(bvitptest::is_interpolant(tm, side({p.lits[0], p.lits[2]}), side({p.lits[1]}), i));
    // Nothing to substitute: null, passed on.
    BvProof hard(no_equalities());
    // Null is no error here but the sign to give up, on which the driver moves on to its next
    // technique.
    EXPECT_EQ(e.get_interpolant(tc.get(), &hard), nullptr);
}

TEST_F(BvDriver, SplitMixedProof) {
    Term_ const* m = bv("m");
    Term_ const* mixed = tm.make_equal(a, b);
    itp::EqItpMap eqs(&tm);
    // a belongs to A, b to B, and m is the shared name through which the two halves of a = b meet.
    itp::EqItpInfo info;
    info.A_term = a;
    info.B_term = b;
    info.common_term = m;
    eqs.insert(mixed, info);
    Interpolator d(&tm, nullptr, 0, false);
    const TheoryLit la = A(tm.make_bv_ult(a, x), true);
    const TheoryLit lb = B(tm.make_bv_ult(x, b));

    // Without a mapped equality: a copy, signs kept; the input untouched.
    BvProof plain({la, lb});
    auto r = d.split_mixed_proof(tc.get(), &plain, eqs);
    ASSERT_NE(r.first, nullptr);
    EXPECT_EQ(r.second, nullptr);
    EXPECT_NE(r.first, &plain);
    EXPECT_EQ(dynamic_cast<BvProof*>(r.first)->lits, plain.lits);
    // The new proof belongs to the caller, so each successful split in these tests is paired with
    // a release.
    proof::release(r.first);

    BvProof with_eq({la, TheoryLit(mixed, false), lb});
    r = d.split_mixed_proof(tc.get(), &with_eq, eqs);
    // One mixed literal becomes two at the same position, a = m and b = m, so three literals turn
    // into four while la and lb keep their places at the ends.
    const std::vector<TheoryLit> split{la, TheoryLit(make_interface_equality(&tm, a, m), false),
                                       TheoryLit(make_interface_equality(&tm, b, m), false), lb};
    EXPECT_EQ(dynamic_cast<BvProof*>(r.first)->lits, split);
    EXPECT_EQ(with_eq.lits.size(), 3u);
    proof::release(r.first);

    // The negation of "a = m and b = m" is a disjunction, which can't be written as two literals
    // of a conflict, so the call has to refuse.
    BvProof negated({TheoryLit(mixed, true)});
    EXPECT_EQ(error_of([&] { d.split_mixed_proof(tc.get(), &negated, eqs); }),
              "can't handle negated AB-mixed equality");
    // a and b sit on different sides: their comparison is neither A- nor B-colourable.
    BvProof unsplittable({TheoryLit(tm.make_bv_ult(a, b), false)});
    EXPECT_EQ(error_of([&] { d.split_mixed_proof(tc.get(), &unsplittable, eqs); }),
              "splitting of AB-mixed terms not supported");
}

TEST_F(BvDriver, LazySolverHooks) {
    Configuration c;
    c.proof_generation = true;
    c.theory.bv.eager = false;
    c.theory.bv.interpolation_mode = 2;
    bv::lazy::LazyBVSolverInterface lazy(&c.theory.bv, &tm);
    BvProof p(no_equalities());
    EXPECT_TRUE(bvitptest::is_interpolant(tm, side({p.lits[0], p.lits[1]}),
                                          side({p.lits[2], p.lits[3]}),
                                          lazy.get_theory_interpolant(tc.get(), &p)));
    itp::EqItpMap eqs(&tm);
    auto r = lazy.split_mixed_proof(tc.get(), &p, eqs);
    EXPECT_EQ(dynamic_cast<BvProof*>(r.first)->lits, p.lits);
    proof::release(r.first);
    // Another solver's proof is refused, not misread.
    proof::Proof other;
    EXPECT_EQ(error_of([&] { lazy.get_theory_interpolant(tc.get(), &other); }),
              "not a bit-vector conflict proof");
    EXPECT_EQ(error_of([&] { lazy.split_mixed_proof(tc.get(), &other, eqs); }),
              "not a bit-vector conflict proof");
}

// A file that can't be opened gives an empty string and no error, so the emptiness checks below
// also test that the file exists.
std::string read_file(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sizes are compared first because the subtraction is unsigned and would wrap around when tail
// is longer than s.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(BvDriver, DumpsNumberTheirFilesApart) {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array; afterwards
    // it holds the real directory name.
    char dir_template[] = "/tmp/bvitpdumpXXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    char old_dir[4096];
    ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    // The dumps use relative names, so the working directory decides where they land. It belongs
    // to the whole process, hence old_dir to put it back at the end.
    ASSERT_EQ(chdir(dir_template), 0);

    Interpolator d(&tm, nullptr, 4, false);
    std::ostringstream text;
    Logger log;
    log.set_stream(text);
    log.enable_section("BV");
    log.set_verbosity(1);
    d.set_logger(&log);
    BvProof p({A(tm.make_bv_ult(x, num(5))), B(tm.make_bv_ult(num(7), x))});
    Term_ const* itp = tm.make_bv_ult(x, num(6));
    d.dump_interpolation_check(tc.get(), &p, itp);
    d.dump_interpolation_check(tc.get(), &p, itp);
    // Numbered by a counter of its own: two checks came before, yet the file read below is
    // itp_query.1.smt.
    d.dump_interpolation_problem(tc.get(), &p);
    // A file that cannot be opened is reported, the other one is still written.
    ASSERT_EQ(mkdir("a_implies_itp.3.smt", 0700), 0);
    // A directory now occupies the name of the third A file, so opening that name for writing
    // fails.
    d.dump_interpolation_check(tc.get(), &p, itp);

    const std::string a1 = read_file("a_implies_itp.1.smt");
    EXPECT_NE(a1.find("(declare-fun x () (_ BitVec 8))"), std::string::npos) << a1;
    EXPECT_NE(a1.find("(bvult x #b00000101)"), std::string::npos) << a1;
    // A with the negated interpolant is unsatisfiable exactly when A implies the interpolant; the
    // B file asserts the interpolant itself, which must contradict B.
    EXPECT_NE(a1.find("; negated interpolant\n(assert\n"), std::string::npos) << a1;
    EXPECT_TRUE(ends_with(a1, ")\n(check-sat)\n")) << a1;
    const std::string b2 = read_file("b_and_itp.2.smt");
    EXPECT_NE(b2.find("(bvult #b00000111 x)"), std::string::npos) << b2;
    EXPECT_NE(b2.find("; interpolant\n(assert\n"), std::string::npos) << b2;
    EXPECT_TRUE(ends_with(b2, ")\n(check-sat)\n")) << b2;
    EXPECT_FALSE(read_file("a_implies_itp.2.smt").empty());

    const std::string q = read_file("itp_query.1.smt");
    EXPECT_EQ(q.find("(assert (bvult"), std::string::npos) << q;
    EXPECT_NE(q.find("(declare-fun x () (_ BitVec 8))\n"), std::string::npos) << q;
    const std::size_t at_a = q.find("; A\n(assert (! ");
    ASSERT_NE(at_a, std::string::npos) << q;
    // The text "; A" and its newline are four characters, so the first assertion of the entire
    // file must start right after them.
    EXPECT_EQ(q.find("(assert"), at_a + 4) << q;  // the header stops at the first assertion
    const std::string tail = q.substr(at_a);
    EXPECT_NE(tail.find("(bvult x #b00000101)"), std::string::npos) << q;
    EXPECT_NE(tail.find(" :interpolation-group .gA))\n; B\n(assert (! "), std::string::npos) << q;
    EXPECT_TRUE(
        ends_with(q, " :interpolation-group .gB))\n\n(check-sat)\n(get-interpolant (.gA))\n"))
        << q;
    EXPECT_EQ(text.str(), "can't write file `a_implies_itp.3.smt'\n");
    EXPECT_FALSE(read_file("b_and_itp.3.smt").empty());

    ASSERT_EQ(chdir(old_dir), 0);
    const std::string cleanup = std::string("rm -rf ") + dir_template;
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

}  // namespace
}  // namespace tarn
