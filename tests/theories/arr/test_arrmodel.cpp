#include <gtest/gtest.h>

#include <map>

#include "terms/termvisitor.h"
#include "theories/arr/arr_fixture.h"
#include "theories/arr/arrmodelcomputer.h"
#include "util/terminationtest.h"

namespace tarn {
namespace {

// Values from a table; every array type defaults to the constant array of 0.
class TableComputer : public arr::ModelComputer {
  public:
    explicit TableComputer(TermManager& tm) : tm(tm) {}
    bool compute() override { return false; }
    Term_ const* operator()(Term_ const* t) override {
        auto it = values.find(t);
        return it == values.end() ? nullptr : it->second;
    }
    void notify(Term_ const*) override {}
    int get_hint(Term_ const*) override { return -1; }
    Term_ const* get_base_array_value(Type const* t) override {
        Type const* elem = nullptr;
        tm.is_array_type(t, nullptr, &elem);
        return tm.make_array_const(
            t, tm.is_array_type(elem) ? get_base_array_value(elem) : tm.make_number(0));
    }
    std::map<Term_ const*, Term_ const*> values;

  private:
    TermManager& tm;
};

class ArrModelTest : public ::testing::Test, public arrtest::ArrFixture {
  protected:
    TableComputer mc{tm};
    ArrModelTest() { build(); }
    euf::Solver* egraph() { return euf->get_solver(); }
};

TEST_F(ArrModelTest, ValuesFromReads) {
    Term_ const* one = num(1);  // created before 3: the outermost write is at 1
    Term_ const* three = num(3);
    assert_lit(eq(a, b));
    Term_ const *r1 = sel(a, i), *r2 = sel(b, j), *r3 = sel(b, k), *r4 = sel(a, k);
    for (Term_ const* r : {r1, r2, r3, r4}) euf->tell_atom(eq(r, x));
    mc.values = {{i, three},   {j, one},     {k, num(2)}, {r1, num(7)},
                 {r2, num(9)}, {r3, num(0)}, {r4, num(0)}};
    arr::ModelBuilder mb(&tm, &mc, egraph());
    mb.add_read(r1, a);
    mb.add_read(r2, b);
    mb.add_read(r3, b);
    mb.add_read(r4, a);
    mb.add_read(r1, b);                   // a repeated index value gives one write
    EXPECT_EQ(mb.get_value(a), nullptr);  // no classes yet
    mb.build_model();
    Term_ const* want = sto(sto(kon(num(0)), three, num(7)), one, num(9));
    EXPECT_EQ(mb.get_value(a), want);
    EXPECT_EQ(mb.get_value(b), want);
    EXPECT_EQ(mb.get_value(i), nullptr);
}

// A stop that always fires.
class Stop : public TerminationTest {
  public:
    void operator()() const override { throw terminated("timeout"); }
};

// A value is kept until the reads, bases or classes change, and valuing reads polls the limit.
TEST_F(ArrModelTest, ValuesFollowChangesAndPollTheLimit) {
    Term_ const *r1 = sel(a, i), *r2 = sel(a, j);
    for (Term_ const* r : {r1, r2}) euf->tell_atom(eq(r, x));
    mc.values = {{i, num(1)}, {j, num(2)}, {r1, num(5)}, {r2, num(6)}};
    arr::ModelBuilder mb(&tm, &mc, egraph());
    mb.add_read(r1, a);
    mb.build_model();
    EXPECT_EQ(mb.get_value(a), sto(kon(num(0)), num(1), num(5)));
    mb.add_read(r2, a);
    EXPECT_EQ(mb.get_value(a), sto(sto(kon(num(0)), num(2), num(6)), num(1), num(5)));
    mb.add_base_value(kon(num(6)), a);
    mb.build_model();
    EXPECT_EQ(mb.get_value(a), sto(kon(num(6)), num(1), num(5)));
    Stop stop;
    mb.set_termination_test(&stop);
    mb.build_model();
    EXPECT_THROW(mb.get_value(a), TerminationTest::terminated);
    mb.set_termination_test(nullptr);
    EXPECT_EQ(mb.get_value(a), sto(kon(num(6)), num(1), num(5)));
}

TEST_F(ArrModelTest, BaseValues) {
    Term_ const* w = sto(kon(num(0)), num(2), num(3));
    assert_lit(eq(c, w));
    arr::ModelBuilder mb(&tm, &mc, egraph());
    EXPECT_EQ(mb.get_base_value({c, w}), kon(num(0)));
    EXPECT_EQ(mb.get_base_value({c}), nullptr);
    mb.add_base_value(kon(num(1)), c);
    EXPECT_EQ(mb.get_base_value({c, w}), kon(num(1)));
    // A class with neither reads nor a base gets the default of its type.
    assert_lit(eq(a, b), false);
    mb.build_model();
    EXPECT_EQ(mb.get_value(a), kon(num(0)));
}

TEST_F(ArrModelTest, ArraysOfArrays) {
    Type const* AA = tm.get_array_type(tm.get_int_type(), A);
    Term_ const* m = konst("m", AA);
    Term_ const* inner = sel(m, i);
    Term_ const* r = sel(inner, j);
    euf->tell_atom(eq(r, x));
    mc.values = {{i, num(1)}, {j, num(2)}, {r, num(3)}};
    arr::ModelBuilder mb(&tm, &mc, egraph());
    mb.add_read(r, inner);
    mb.add_read(inner, m);
    mb.build_model();
    Term_ const* inner_value = sto(kon(num(0)), num(2), num(3));
    EXPECT_EQ(mb.get_value(inner), inner_value);
    EXPECT_EQ(mb.get_value(m),
              tm.make_array_write(tm.make_array_const(AA, kon(num(0))), num(1), inner_value));
}

TEST_F(ArrModelTest, ArraysIndexedByArrays) {
    // The index a of the read is an array: its value comes from the builder (the other
    // theories know no array values), so the write of n sits at a's value.
    Type const* AI = tm.get_array_type(A, tm.get_int_type());
    Term_ const* n = konst("n", AI);
    Term_ const *ra = sel(a, i), *rn = sel(n, a);
    euf->tell_atom(eq(ra, x));
    euf->tell_atom(eq(rn, y));
    mc.values = {{i, num(1)}, {ra, num(5)}, {rn, num(7)}};
    arr::ModelBuilder mb(&tm, &mc, egraph());
    mb.add_read(ra, a);
    mb.add_read(rn, n);
    mb.build_model();
    Term_ const* a_value = sto(kon(num(0)), num(1), num(5));
    EXPECT_EQ(mb.get_value(a), a_value);
    EXPECT_EQ(mb.get_value(n),
              tm.make_array_write(tm.make_array_const(AI, num(0)), a_value, num(7)));
}

TEST_F(ArrModelTest, EvaluatorRebuildsOverValues) {
    Term_ const* sum = tm.make_plus(x, num(1));
    mc.values = {{x, num(2)}};
    hsh::HashMap<Term_ const*, Term_ const*> values;
    arr::ModelEvaluator ev(&tm, values, &mc);
    TermVisitor<arr::ModelEvaluator> v(&ev, true);
    v.visit(sum, true);
    // Rebuilt over the argument values (folded when the manager simplifies).
    EXPECT_EQ(values[sum], tm.make_plus(num(2), num(1)));
    EXPECT_EQ(values[x], num(2));
    EXPECT_EQ(values[num(1)], num(1));
}

}  // namespace
}  // namespace tarn
