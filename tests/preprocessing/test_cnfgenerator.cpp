#include <random>

#include "boolfixture.h"
#include "preprocessing/cnfgenerator.h"
#include "preprocessing/polaritychecker.h"
#include "randomformulas.h"
#include "recordingsink.h"

namespace tarn {
namespace {

struct Tseitin : BoolFixture {
    RecordingSink sink{&tm};
    TseitinCNFGenerator<RecordingSink> cnf{&tm, &sink, false};
    TseitinCNFGenerator<RecordingSink> full{&tm, &sink, true};

    std::string error_of(CNFGenerator& g, Term_ const* f) {
        try {
            g(f);
        } catch (const CNFGenerator::error& err) {
            return err.get_msg();
        }
        return "<no error>";
    }
};

TEST_F(Tseitin, ClauseListsOfSmallFormulas) {
    struct Case {
        bool full_cnf;
        Term_ const* formula;
        const char* clauses;
    };
    const Case cases[] = {
        {false, a, "{a}"},
        {false, Not(a), "{~a}"},
        {false, And(a, b), "{b} {a}"},
        {true, And(a, b), "{~L0 b} {~L0 a} {L0 ~b ~a} {L0}"},
        {false, Or(a, Or(b, c)), "{c b a}"},
        {false, Or(a, Not(And(b, c))), "{~c ~b a}"},
        {false, Not(Iff(a, b)), "{a b} {~b ~a}"},
        {false, Iff(a, Not(b)), "{~a ~b} {b a}"},
        {false, Iff(a, Or(b, c)),
         "{L0 ~c} {L0 ~b} {~L0 c b} {~L1 ~a L0} {~L1 a ~L0} {L1 ~a ~L0} {L1 a L0} {L1}"},
        // The last conjunct comes first; a negated definition is asserted through its label.
        {false, And(Or(a, b), Not(Or(c, d))), "{L0 ~d} {L0 ~c} {~L0 d c} {~L0} {b a}"},
    };
    for (const Case& k : cases) {
        sink.clauses.clear();
        sink.labels.clear();
        TseitinCNFGenerator<RecordingSink> g(&tm, &sink, k.full_cnf);
        g(k.formula);
        EXPECT_EQ(k.clauses, sink.text()) << k.formula->to_str();
    }
}

TEST_F(Tseitin, DefinitionsAreSharedAndRedoneAfterPop) {
    Term_ const* clause = Or(a, Or(b, c));
    cnf(clause);
    cnf(clause);
    EXPECT_EQ("{c b a}", sink.text());

    // A conjunction under two parents of the same connective keeps a label of its own.
    Term_ const* de = And(d, e);
    Term_ const* f1 = Or(And(de, f), And(de, a));
    sink.push();
    cnf.push_backtrack_point();
    cnf(f1);
    EXPECT_EQ(
        "{c b a} {~L0 e} {~L0 d} {L0 ~e ~d} {~L1 f} {~L1 L0} {L1 ~f ~L0} {~L2 a} {~L2 L0} "
        "{L2 ~a ~L0} {L3 ~L2} {L3 ~L1} {~L3 L2 L1} {L3}",
        sink.text());
    sink.pop();
    cnf.pop_backtrack_point();

    // After the pop the definitions are made again; the clause from before the push stays
    // done. Unshared now, the conjunction is flattened into its parent.
    cnf(Or(And(de, f), b));
    cnf(clause);
    EXPECT_EQ("{c b a} {~L4 f} {~L4 e} {~L4 d} {L4 ~f ~e ~d} {L5 ~b} {L5 ~L4} {~L5 b L4} {L5}",
              sink.text());
}

TEST_F(Tseitin, UnsupportedInput) {
    const std::string quant = "The CNF conversion does not support quantifiers";
    const std::string constant = "The CNF conversion does not support `true' and `false'";
    Term_ const* q = Forall();
    EXPECT_EQ(quant, error_of(cnf, And(q, a)));
    EXPECT_EQ(quant, error_of(full, And(a, q)));
    // A quantified formula is never a free literal, even inside a clause-shaped conjunct.
    EXPECT_EQ(quant, error_of(cnf, Or(a, q)));
    EXPECT_EQ(quant, error_of(cnf, Iff(Not(q), a)));
    EXPECT_EQ(quant, error_of(full, Or(a, q)));
    EXPECT_EQ(constant, error_of(cnf, And(b, Or(a, tm.make_false()))));
    EXPECT_EQ(constant, error_of(full, Iff(c, tm.make_true())));
    // Only the conjunct taken before the refused one was added.
    EXPECT_EQ("{a}", sink.text());
    // A term that is no formula, in a connective built without type checking.
    tm.set_type_checking(false);
    Term_ const* bad = Or(a, x);
    tm.set_type_checking(true);
    EXPECT_EQ("Unexpected symbol: x", error_of(cnf, And(b, bad)));
    EXPECT_EQ("Unexpected symbol: x", error_of(full, bad));
}

TEST_F(Tseitin, DeepFormulasDoNotRecurse) {
    // One long disjunction (a clause) and one alternating and/or chain, 100000 deep each.
    const int depth = 100000;
    Term_ const* clause = a;
    Term_ const* chain = b;
    for (int i = 0; i < depth; ++i) {
        clause = Or(clause, i % 2 ? c : Not(d));
        chain = i % 2 ? And(chain, c) : Or(d, chain);
    }
    cnf(clause);
    ASSERT_EQ(1u, sink.clauses.size());
    EXPECT_EQ(static_cast<std::size_t>(depth) + 1, sink.clauses[0].size());
    // The top conjunction is split; every other node gets a label, also with full CNF.
    cnf(chain);
    EXPECT_EQ(static_cast<std::size_t>(depth) - 1, sink.labels.size());
    full(Not(chain));
    EXPECT_EQ(2 * static_cast<std::size_t>(depth) - 1, sink.labels.size());
    PolarityChecker pc(&tm);
    pc.add_formula(Not(chain));
    EXPECT_EQ(POLARITY_NEGATIVE, pc(b));
}

// ---- property: the clauses are equisatisfiable with the formulas for every atom assignment

// Whether some value of the label variables satisfies every clause, the atoms fixed.
bool extendable(BoolFixture& fx, const std::vector<std::vector<RecordingSink::Literal>>& cls,
                unsigned assignment) {
    std::vector<Term_ const*> vars;
    for (const auto& c : cls) {
        for (const auto& l : c) {
            if (l.first->get_arity() != 0 &&
                std::find(vars.begin(), vars.end(), l.first) == vars.end()) {
                vars.push_back(l.first);
            }
        }
    }
    Term_ const* atoms[] = {fx.a, fx.b, fx.c, fx.d};
    // Backtracking over the labels: 0 false, 1 true, 2 open.
    std::vector<int> value(vars.size(), 2);
    auto lit_value = [&](const RecordingSink::Literal& l) {
        int v = 2;
        for (int i = 0; i < 4; ++i) {
            if (l.first == atoms[i]) v = assignment >> i & 1;
        }
        if (v == 2) v = value[std::find(vars.begin(), vars.end(), l.first) - vars.begin()];
        return v == 2 ? 2 : (v ^ l.second);
    };
    auto falsified = [&] {
        for (const auto& c : cls) {
            bool all_false = true;
            for (const auto& l : c) all_false = all_false && lit_value(l) == 0;
            if (all_false) return true;
        }
        return false;
    };
    std::size_t k = 0;
    while (true) {
        if (!falsified()) {
            if (k == vars.size()) return true;
            value[k++] = 0;
            continue;
        }
        // Backtrack to the latest label still at 0.
        while (k > 0 && value[k - 1] == 1) value[--k] = 2;
        if (k == 0) return false;
        value[k - 1] = 1;
    }
}

TEST_F(Tseitin, RandomFormulasAgainstTruthTables) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        RandomFormulas gen(tm, {a, b, c, d}, seed);
        RecordingSink s(&tm);
        TseitinCNFGenerator<RecordingSink> g(&tm, &s, seed % 3 == 0);
        std::vector<std::vector<Term_ const*>> frames(1);
        for (int step = 0; step < 8; ++step) {
            const unsigned op = gen.rng() % 6;
            if (op == 0) {
                s.push();
                g.push_backtrack_point();
                frames.emplace_back();
                continue;
            }
            if (op == 1 && frames.size() > 1) {
                s.pop();
                g.pop_backtrack_point();
                frames.pop_back();
            } else {
                Term_ const* f = gen.make(3);
                g(f);
                frames.back().push_back(f);
            }
            for (unsigned asg = 0; asg < 16; ++asg) {
                bool expected = true;
                for (const auto& fr : frames) {
                    for (Term_ const* f : fr) expected = expected && gen.eval(f, asg);
                }
                ASSERT_EQ(expected, extendable(*this, s.clauses, asg))
                    << "seed " << seed << " step " << step << " assignment " << asg;
            }
        }
    }
}

}  // namespace
}  // namespace tarn
