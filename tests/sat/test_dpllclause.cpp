// Clause blocks and clause addition of the SAT engine.
#include <sstream>

#include "satfixture.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::Clause;

TEST(DpllClause, BlockLayoutFlagsAndPrintForm) {
    Clause* c = dpll::Clause_new(false, 7, std::vector<Lit>{4, 7}, true, true);
    EXPECT_EQ(2u, c->size());
    EXPECT_EQ(7, c->id());
    EXPECT_TRUE(c->learnt() && c->theory() && !c->ext());
    EXPECT_EQ(0.0f, c->activity());
    std::ostringstream out;
    out << *c;
    EXPECT_EQ("C7LT(2 ~3 S:A L:-1 lrnt:1)", out.str());
    c->set_lbd(300);
    EXPECT_EQ(255u, c->lbd());
    EXPECT_EQ(2u, c->size());

    // A problem clause with preprocessor words: signature over its variables, label -1.
    Clause* d =
        dpll::Clause_new(true, -1, std::vector<Lit>{mk_lit(1), mk_lit(33, true)}, false, false);
    EXPECT_EQ(-1, d->id());
    EXPECT_EQ(2u, d->signature());  // variables 1 and 33 share bit 1
    EXPECT_EQ(-1, d->label_var());
    d->set_pre_state(3);
    out.str("");
    out << *d;
    EXPECT_EQ("C-1(1 ~33 S:L L:-1 lrnt:0)", out.str());

    c->retain();
    EXPECT_EQ(2u, c->refs());
    EXPECT_FALSE(c->release());
    EXPECT_TRUE(c->release());
    EXPECT_TRUE(d->release());
}

TEST(DpllClause, OversizedClauseIsRefused) {
    Lit dummy = 0;
    try {
        dpll::Clause_new(false, 0, &dummy, Clause::MAX_SIZE + 1, false, false);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ("max clause size exceeded (size: 16777216, max: 16777215)", e.get_msg());
    }
}

TEST(DpllClause, AdditionAtTheRoot) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 4);
    const Lit a = mk_lit(0), b = mk_lit(1), c = mk_lit(2);

    std::vector<Lit> taut = {a, dpll::neg(a)};
    EXPECT_EQ(nullptr, s.add_clause_inplace(taut, false, false));
    EXPECT_TRUE(s.get_clauses().empty());

    std::vector<Lit> dup = {a, b, a};
    Clause* bin = s.add_clause_inplace(dup, false, false);
    ASSERT_NE(nullptr, bin);
    EXPECT_EQ(2u, bin->size());
    ASSERT_EQ(1u, s.get_clauses().size());

    // A unit is assigned without a clause object; a clause it satisfies is not stored.
    std::vector<Lit> unit = {c};
    EXPECT_EQ(nullptr, s.add_clause_inplace(unit, false, false));
    EXPECT_EQ(l_True, s.value(2));
    EXPECT_EQ(nullptr, s.get_reason(2));
    std::vector<Lit> sat_by_unit = {b, c};
    EXPECT_EQ(nullptr, s.add_clause_inplace(sat_by_unit, false, false));
    EXPECT_EQ(1u, s.get_clauses().size());

    // Propagating ~a through (a b) assigns b with the clause as reason, order untouched.
    std::vector<Lit> not_a = {dpll::neg(a)};
    s.add_clause_inplace(not_a, false, false);
    EXPECT_EQ(l_True, s.value(1));
    EXPECT_EQ(bin, s.get_reason(1));
    EXPECT_EQ(a, (*bin)[0]);

    // The opposite unit makes the set unsatisfiable; later additions fail at once.
    std::vector<Lit> not_c = {dpll::neg(c)};
    EXPECT_EQ(nullptr, s.add_clause_inplace(not_c, false, false));
    EXPECT_EQ(0, s.get_unsat_depth());
    std::vector<Lit> more = {mk_lit(3)};
    EXPECT_EQ(nullptr, s.add_clause_inplace(more, false, false));
    EXPECT_FALSE(s.solve());
}

TEST(DpllClause, UnitsAreKeptWhenSatisfiedClausesStay) {
    Configuration conf;
    conf.dpll.remove_satisfied_clauses = false;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 2);
    std::vector<Lit> unit = {mk_lit(0)};
    ASSERT_NE(nullptr, s.add_clause_inplace(unit, true, false));
    EXPECT_EQ(1u, s.get_clauses().size());
    EXPECT_TRUE(s.get_clauses()[0]->theory());
    EXPECT_EQ(l_True, s.value(0));
}

}  // namespace
}  // namespace tarn
