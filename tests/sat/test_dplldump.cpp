// Statistics and debug dumps of the SAT engine, character for character.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "preprocessing/constraintencoder.h"
#include "satfixture.h"
#include "terms/term.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;

TEST(DpllStats, FifteenFieldsReportedInOrder) {
    // The size check also rules out padding between fifteen 64-bit fields, so the byte loop below
    // reads nothing but counters.
    static_assert(sizeof(DpllSolver::Stats) == 15 * 8, "fifteen 64-bit fields");
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    const DpllSolver::Stats fresh = s.get_stats();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&fresh);
    for (std::size_t i = 0; i < sizeof fresh; ++i) ASSERT_EQ(0, bytes[i]);

    new_vars(s, 20);
    add_all(s, pigeonhole(5, 4));
    EXPECT_FALSE(s.solve());
    const DpllSolver::Stats st = s.get_stats();
    std::vector<std::pair<std::string, std::string>> out;
    st.report(out);
    // Only ten of the fifteen fields are reported. The counts that depend on the search are taken
    // from the same snapshot, so this pins names, order and formatting, while the fixed values are
    // one check and no theory activity.
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {":sat-checks", 1},
        {":sat-restarts", st.restarts},
        {":sat-decisions", st.decisions},
        {":sat-random-decisions", st.random_decisions},
        {":sat-propagations", st.propagations},
        {":sat-theory-propagations", 0},
        {":sat-watched-clauses-visited", st.watched_clauses_visited},
        {":sat-binary-watched-clauses-visited", st.binary_watched_clauses_visited},
        {":sat-conflicts", st.conflicts},
        {":sat-theory-conflicts", 0},
    };
    ASSERT_EQ(expected.size(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(expected[i].first, out[i].first);
        EXPECT_EQ(std::to_string(expected[i].second), out[i].second);
    }
    // Guards against a trivial pass: the pigeonhole instance must really have caused conflicts.
    EXPECT_GT(st.conflicts, 0u);
}

// Member order matters: the solver takes the address of tm, and p and q are built from it, so tm
// has to be declared first and is destroyed last.
struct DumpTest : ::testing::Test {
    TermManager tm;
    Configuration conf;
    DpllSolver s{&conf.dpll, &tm};
    const Term_* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
    const Term_* q = tm.make_constant(tm.make_symbol("q", tm.get_bool_type()));
    int vp = -1, vq = -1;

    DumpTest() {
        // p is registered before q, so vp is 0 and vq is 1; the expected texts below spell out
        // these numbers.
        s.make_proxy(p, &vp);
        s.make_proxy(q, &vq);
    }
};

TEST_F(DumpTest, TrailByLevel) {
    std::ostringstream empty;
    s.dump_trail(empty, false);
    EXPECT_EQ("----- 0 -----\n\n", empty.str());

    // The binary clause is stored first and gets id 0. The unit then assigns p without a clause,
    // and propagation assigns q with C0 as its reason, so only the line of q shows an arrow.
    add_all(s, {{neg(mk_lit(vp)), mk_lit(vq)}, {mk_lit(vp)}});
    // The push opens level 1 with a variable that has no term. It prints as <NULL> in the full
    // dump and is left out when the second argument is true, although the level header stays.
    const int point = s.push_backtrack_point();
    const std::string ps = p->to_shallow_str(), qs = q->to_shallow_str();
    std::ostringstream all, terms;
    s.dump_trail(all, false);
    s.dump_trail(terms, true);
    EXPECT_EQ("----- 0 -----\n 0: " + ps + "\n 1: " + qs +
                  " <- C0(~0 1 S:A L:-1 lrnt:0)\n----- 1 -----\n " + std::to_string(point) +
                  ": <NULL>\n\n",
              all.str());
    EXPECT_EQ("----- 0 -----\n 0: " + ps + "\n 1: " + qs +
                  " <- C0(~0 1 S:A L:-1 lrnt:0)\n----- 1 -----\n\n",
              terms.str());
}

TEST_F(DumpTest, VariablesToStreamsAndFiles) {
    s.set_polarity(vq, l_False);
    add_all(s, {{mk_lit(vp)}});
    std::ostringstream out;
    s.debug_dump(out);
    // p is a unit, so it is assigned at level 0, first on the trail and with reason 0. q is
    // unassigned, which shows as -1 for both level and trail position, yet its set polarity is
    // still listed.
    const std::string expected =
        "BEGIN DPLL DUMP\n  BEGIN VARS\n"
        "  --- 0 ---\n  reason: 0\n  assigns: l_True\n  level: 0\n  term: " +
        std::to_string(p->get_id()) +
        "\n  activity: 0\n  trail_pos: 0\n  polarity: l_Undef\n"
        "  --- 1 ---\n  reason: 0\n  assigns: l_Undef\n  level: -1\n  term: " +
        std::to_string(q->get_id()) +
        "\n  activity: 0\n  trail_pos: -1\n  polarity: l_False\n"
        "  END VARS\nEND DPLL DUMP\n";
    EXPECT_EQ(expected, out.str());

    // A file that cannot be opened is reported by a false result, not by an exception.
    EXPECT_FALSE(s.debug_dump(std::string("/nonexistent-directory/dump.txt")));
    char name[] = "/tmp/tarn-dpll-dump-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // mkstemp has already created the file and filled in its name; the descriptor is closed
    // because the dump opens the file by name itself.
    close(fd);
    EXPECT_TRUE(s.debug_dump(std::string(name)));
    std::ifstream in(name);
    std::stringstream back;
    back << in.rdbuf();
    EXPECT_EQ(expected, back.str());
    std::remove(name);
}

TEST_F(DumpTest, BooleanModelInTheLogAtVerbosityFour) {
    add_all(s, {{mk_lit(vp)}, {neg(mk_lit(vq))}});
    s.new_var();  // no term
    // Makes the variable without a term true, so it appears in the model with an empty text after
    // the colon.
    add_all(s, {{mk_lit(2)}});
    Logger logger;
    std::ostringstream out;
    logger.set_stream(out);
    logger.enable_section("DPLL");
    s.set_logger(&logger, "SAT", "pre: ");  // the literal section "DPLL" decides
    logger.set_verbosity(3);
    ASSERT_TRUE(s.solve());
    // The section is enabled but verbosity 3 is one short, so this solve must not print the model.
    EXPECT_EQ(std::string::npos, out.str().find("BOOLEAN MODEL:"));

    logger.set_verbosity(4);
    logger.enable_section("SAT");
    // Drops the output of the first solve, so that a match can only come from the second.
    out.str("");
    ASSERT_TRUE(s.solve());
    const std::string expected = "pre: BOOLEAN MODEL:\npre:   0 : " + p->to_shallow_str() +
                                 "\npre:  ~1 : (not " + q->to_shallow_str() + ")\npre:   2 : \n";
    // Searches for the block as a substring, since the solve may log other lines around it.
    EXPECT_NE(std::string::npos, out.str().find(expected)) << out.str();
}

}  // namespace
// The trail as a script: Boolean constants and connectives left out with only_atoms, a
// conjunction standing for a declared "_v_" constant otherwise, one comment and one assertion
// per literal, "(check-sat)" last.
TEST_F(DumpTest, TrailAsSmtLibScript) {
    add_all(s, {{mk_lit(vp)}, {mk_lit(vq, true)}});
    std::ostringstream only;
    s.dump_trail_smtlib(only, true, false);
    // Both literals on the trail are over Boolean constants, so with only_atoms neither an
    // assertion nor a declaration is left.
    EXPECT_EQ("(check-sat)\n", only.str());

    const Term_* x = tm.make_constant(tm.make_symbol("x", tm.get_int_type()));
    const Term_* atom = tm.make_leq(x, tm.make_number(3));
    const Term_* conj = tm.make_and(p, tm.make_not(q));
    int va = -1, vc = -1;
    s.make_proxy(atom, &va);
    s.make_proxy(conj, &vc);
    // The conjunction is asserted last, so its assertion is expected directly before the closing
    // check-sat.
    add_all(s, {{mk_lit(va, true)}, {mk_lit(vc)}});
    std::ostringstream full, atoms;
    // This dump covers connectives too, and the encoder passed here goes with the conjunction
    // being written as the constant _v_.
    s.dump_trail_smtlib(full, false, true, make_trail_dump_encoder(&tm));
    s.dump_trail_smtlib(atoms, true, false);
    const std::string text = full.str();
    EXPECT_NE(std::string::npos, text.find("(declare-fun p () Bool)")) << text;
    EXPECT_NE(std::string::npos, text.find("(declare-fun x () Int)")) << text;
    EXPECT_NE(std::string::npos, text.find("(declare-fun _v_ () Bool)")) << text;
    // The id is that of q itself, not of its negation; the sign shows only in the literal and in
    // the asserted formula.
    EXPECT_NE(std::string::npos, text.find(";;  id: " + std::to_string(q->get_id()) + ", lit: ~" +
                                           std::to_string(vq) + "\n(assert (not q))\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("(assert _v_)\n(check-sat)\n")) << text;
    EXPECT_EQ(std::string::npos, atoms.str().find("_v_")) << atoms.str();
    EXPECT_EQ(std::string::npos, atoms.str().find("(assert p)")) << atoms.str();
    // The integer comparison is a real atom, so it survives only_atoms, wrapped in a negation
    // because its literal is false.
    EXPECT_NE(std::string::npos, atoms.str().find("(assert (not (<= x 3)))")) << atoms.str();
}

}  // namespace tarn
