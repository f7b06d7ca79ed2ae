// The EUF interpolator: hand-built conflicts with known interpolants, random conflicts whose
// every interpolant is checked by a fresh solving context (A and not I, I and B both unsat; I
// over shared symbols only), and the splitting of conflicts over AB-mixed equalities.
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>

#include "api/environment.h"
#include "interpolation/eqitpmap.h"
#include "interpolation/itpfixture.h"
#include "interpolation/tclassifier.h"
#include "rewriting/iesimplifier.h"
#include "theories/euf/eufinterpolator.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace {

using euf::EqProof;
using itp::TheoryAtomClassifier;

// A literal of a conflict: an atom and its value, and its side (true: B). A mixed literal
// belongs to no group (an interface equality of theory combination).
struct SideLit {
    Term_ const* atom;
    bool value;
    bool on_B;
    bool mixed = false;
};

struct EufItp : itptest::ItpFixture {
    euf::Interpolator interp{&tm, nullptr};
    std::unique_ptr<itp::AtomClassifier> groups;
    std::unique_ptr<TheoryAtomClassifier> tc;

    // The message of the interpolator error f throws, or "no error".
    static std::string text(const std::function<void()>& f) {
        try {
            f();
        } catch (const euf::Interpolator::error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    }
    Configuration check_cfg;

    Term_ const* lit_term(const SideLit& l) { return l.value ? l.atom : tm.make_not(l.atom); }

    // Engine conflict of the literals (asserted in order until inconsistent); null when they
    // are consistent. `used` receives the literals the conflict names.
    EqProof* conflict(const std::vector<SideLit>& lits, std::vector<SideLit>& used) {
        euf::Solver s(&tm);
        s.proofs_enabled = true;
        for (const SideLit& l : lits) {
            s.tell_atom(l.atom);
            s.push_constraint(l.atom, l.value);
            if (s.check()) continue;
            std::vector<Term_ const*> out;
            bool first_negated = false;
            EqProof* p = s.get_conflict(out, first_negated);
            used.clear();
            for (std::size_t i = 0; i < out.size(); ++i) {
                Term_ const* t = out[i];
                // The first literal is named by its atom also when it was asserted false.
                const bool neg =
                    t->get_symbol() == tm.get_not_symbol() || (i == 0 && first_negated);
                Term_ const* atom = t->get_symbol() == tm.get_not_symbol() ? t->get_child(0) : t;
                for (const SideLit& x : lits) {
                    if (x.atom == atom && x.value == !neg) {
                        used.push_back(x);
                        break;
                    }
                }
            }
            return p;
        }
        return nullptr;
    }
    // Groups 0 (A) and 1 (B) holding the atoms of their side; the lemma's theory classifier.
    TheoryAtomClassifier& sides(const std::vector<SideLit>& lits) {
        tc.reset();
        groups = std::make_unique<itp::AtomClassifier>();
        groups->dpll_solver = &engine;
        groups->new_group_index();
        groups->new_group_index();
        std::vector<dpll::Lit> clause_lits;
        for (const SideLit& l : lits) {
            if (l.mixed) continue;
            groups->add_atom(var(l.atom), l.on_B ? 1 : 0);
            clause_lits.push_back(lit(l.atom, l.value));
        }
        groups->set_A_groups({0});
        tc = std::make_unique<TheoryAtomClassifier>(groups.get());
        tc->add_clause(*clause(clause_lits), false);
        return *tc;
    }
    bool unsat(Term_ const* f) {
        Environment env(&check_cfg, &tm, false);
        env.assert_formula(f);
        return env.check() == 0;
    }
    void symbols(Term_ const* t, std::set<Symbol const*>& out) {
        std::vector<Term_ const*> stack{t};
        while (!stack.empty()) {
            Term_ const* u = stack.back();
            stack.pop_back();
            if (!tm.is_interpreted(u->get_symbol())) out.insert(u->get_symbol());
            for (Term_ const* c : *u) stack.push_back(c);
        }
    }
    // Empty when itp is an interpolant of the A and the B literals.
    std::string check(const std::vector<SideLit>& lits, Term_ const* itp) {
        Term_ const* A = tm.make_true();
        Term_ const* B = tm.make_true();
        std::set<Symbol const*> sa, sb, si;
        for (const SideLit& l : lits) {
            if (l.on_B) {
                B = tm.make_and(B, lit_term(l));
                symbols(l.atom, sb);
            } else {
                A = tm.make_and(A, lit_term(l));
                symbols(l.atom, sa);
            }
        }
        if (!unsat(tm.make_and(A, tm.make_not(itp)))) return "A does not imply " + itp->to_str();
        if (!unsat(tm.make_and(itp, B))) return "B is consistent with " + itp->to_str();
        symbols(itp, si);
        for (Symbol const* s : si) {
            if (!sa.count(s) || !sb.count(s)) return std::string("not shared: ") + s->get_name();
        }
        return "";
    }
    std::string interpolate(std::vector<SideLit> lits) {
        std::vector<SideLit> used;
        EqProof* p = conflict(lits, used);
        if (!p) return "consistent";
        TheoryAtomClassifier& c = sides(used);
        Term_ const* itp = nullptr;
        std::string why;
        try {
            itp = interp.get_interpolant(&c, p);
            why = check(used, itp);
        } catch (const Exception& e) {
            why = std::string("error: ") + e.what();
        }
        if (!why.empty()) {
            for (const SideLit& l : used) {
                std::cout << (l.on_B ? "B " : "A ") << lit_term(l)->to_str() << "\n";
            }
            interp.dump_proof(p);
        }
        proof::release(p);
        return why;
    }
    bool equivalent(Term_ const* x, Term_ const* y) {
        return unsat(tm.make_not(tm.make_iff(x, y)));
    }
    // Empty when p is a conflict (its hypotheses and the negated atom are unsat) over atoms
    // that are each on one side.
    std::string check_split_part(EqProof* p) {
        auto* neq = dynamic_cast<euf::EqNeq*>(p);
        if (!neq) return "not a disequality conflict";
        hsh::HashSet<Term_ const*> hyps;
        interp.extract_constraints(neq->get_proof(), hyps);
        Term_ const* f = tm.make_not(neq->get_atom());
        std::vector<Term_ const*> atoms{neq->get_atom()};
        for (Term_ const* h : hyps) {
            f = tm.make_and(f, h);
            atoms.push_back(h);
        }
        if (!unsat(f)) return "not a conflict: " + f->to_str();
        for (Term_ const* a : atoms) {
            if (tc->classify(a, false) == TheoryAtomClassifier::AB_MIXED) {
                return "mixed atom " + a->to_str();
            }
        }
        return "";
    }
};

// The cases of the end-to-end list, at the theory level: each interpolant is checked and
// compared with the expected one.
TEST_F(EufItp, KnownInterpolants) {
    Term_ const *a = v.a, *b = v.b, *c = v.c, *t = v.d, *u = v.e;
    struct Case {
        std::vector<SideLit> lits;
        Term_ const* expected;
    };
    const Case cases[] = {
        {{{v.eq(v.f(a), b), true, false},
          {v.eq(a, c), true, false},
          {v.eq(v.f(c), b), false, true}},
         v.eq(v.f(c), b)},
        // A middle term: g(f(t)) joins the A application g(f(a)) and the B one g(f(b)).
        {{{v.eq(a, t), true, false},
          {v.eq(v.g(v.f(a), a), u), true, false},
          {v.eq(t, b), true, true},
          {v.eq(v.g(v.f(b), b), u), false, true}},
         v.eq(v.g(v.f(t), t), u)},
        {{{v.p(a), true, false}, {v.eq(a, c), true, false}, {v.p(c), false, true}}, v.p(c)},
        // Disequality on side A with an all-B path.
        {{{v.eq(a, b), true, true}, {v.eq(b, c), true, true}, {v.eq(a, c), false, false}},
         tm.make_not(v.eq(a, c))},
    };
    for (const Case& k : cases) {
        std::vector<SideLit> used;
        EqProof* p = conflict(k.lits, used);
        ASSERT_NE(p, nullptr);
        TheoryAtomClassifier& cl = sides(used);
        Term_ const* itp = interp.get_interpolant(&cl, p);
        EXPECT_EQ(check(used, itp), "");
        EXPECT_TRUE(equivalent(itp, k.expected)) << itp->to_str();
        EXPECT_TRUE(interp.get_simplified().empty());
        proof::release(p);
    }
}

TEST_F(EufItp, Errors) {
    TheoryAtomClassifier& c = sides({{v.eq(v.a, v.b), true, false}});
    euf::EqNumericRel* rel = new euf::EqNumericRel(v.x, v.y, v.leq(v.x, v.y), nullptr, nullptr);
    euf::EqHyp* hyp = new euf::EqHyp(v.a, v.b, v.eq(v.a, v.b));
    EXPECT_EQ(text([&] { interp.get_interpolant(&c, rel); }), "EqNumericRel unsupported");
    EXPECT_EQ(text([&] { interp.get_interpolant(&c, hyp); }), "unrecognized proof");
    EXPECT_EQ(text([&] { interp.get_interpolant(&c, nullptr); }), "unrecognized proof");
    // A disequality of neither side.
    euf::EqNeq* neq = new euf::EqNeq(v.eq(v.c, v.d), euf::share(hyp), nullptr);
    EXPECT_EQ(text([&] { interp.get_interpolant(&c, neq); }), "AB-mixed term in get_interpolant");
    euf::EqHyp* bad = new euf::EqHyp(v.c, v.d, v.eq(v.c, v.d));
    proof::release(rel);
    proof::release(hyp);
    proof::release(neq);
    proof::release(bad);
}

// Splitting of conflicts over AB-mixed equalities: a mixed disequality gets a middle term on
// the common side (whichever way its proof runs), a conflict through a recorded mixed
// equality is re-derived from the halves, other conflicts come back unchanged.
TEST_F(EufItp, SplitMixedProofs) {
    Term_ const *a = v.a, *b = v.b, *t = v.c, *c = v.d;
    Term_ const* ab = v.eq(a, b);
    // a - t - b with the refuted a = b in no group, in both orders of the hypotheses.
    for (bool b_first : {false, true}) {
        std::vector<SideLit> lits{{v.eq(a, t), true, false}, {v.eq(t, b), true, true}};
        if (b_first) std::swap(lits[0], lits[1]);
        lits.push_back({ab, false, false, true});
        std::vector<SideLit> used;
        EqProof* p = conflict(lits, used);
        ASSERT_NE(p, nullptr);
        TheoryAtomClassifier& cl = sides(used);
        ASSERT_EQ(cl.classify(ab, false), TheoryAtomClassifier::AB_MIXED);
        itp::EqItpMap map(&tm);
        auto parts = interp.split_mixed_proof(&cl, p, map);
        ASSERT_NE(parts.first, nullptr);
        ASSERT_NE(parts.second, nullptr);
        ASSERT_EQ(map.entries.size(), 1u);
        const itp::EqItpInfo& info = map.entries.begin()->second;
        EXPECT_EQ(info.A_term, a);
        EXPECT_EQ(info.B_term, b);
        EXPECT_EQ(info.common_term, t);
        Term_ const* eA = make_interface_equality(&tm, a, t);
        Term_ const* eB = make_interface_equality(&tm, b, t);
        EXPECT_EQ(static_cast<euf::EqNeq*>(parts.first)->get_atom(), eA);
        EXPECT_EQ(static_cast<euf::EqNeq*>(parts.second)->get_atom(), eB);
        EXPECT_EQ(cl.classify_atom(eA), TheoryAtomClassifier::A_LOCAL);
        EXPECT_EQ(cl.classify_atom(eB), TheoryAtomClassifier::B_LOCAL);
        EXPECT_EQ(check_split_part(parts.first), "");
        EXPECT_EQ(check_split_part(parts.second), "");
        proof::release(parts.first);
        proof::release(parts.second);

        // A later conflict through the recorded a = b: f(a) = c on A, f(b) != c on B.
        std::vector<SideLit> lits2{{v.eq(v.f(a), c), true, false},
                                   {ab, true, false, true},
                                   {v.eq(v.f(b), c), false, true}};
        EqProof* p2 = conflict(lits2, used);
        ASSERT_NE(p2, nullptr);
        groups->add_atom(var(v.eq(v.f(a), c)), 0);
        groups->add_atom(var(v.eq(v.f(b), c)), 1);
        tc->add_clause(*clause({lit(v.eq(v.f(a), c)), lit(v.eq(v.f(b), c), true)}), false);
        auto re = interp.split_mixed_proof(tc.get(), p2, map);
        ASSERT_NE(re.first, nullptr);
        EXPECT_EQ(re.second, nullptr);
        EXPECT_NE(re.first, p2);
        EXPECT_EQ(static_cast<euf::EqNeq*>(re.first)->get_atom(),
                  static_cast<euf::EqNeq*>(p2)->get_atom());
        EXPECT_EQ(check_split_part(re.first), "");
        // Its interpolant over the halves: f(t) = c.
        std::vector<SideLit> halves{{v.eq(v.f(a), c), true, false},
                                    {eA, true, false},
                                    {eB, true, true},
                                    {v.eq(v.f(b), c), false, true}};
        Term_ const* itp = interp.get_interpolant(tc.get(), static_cast<EqProof*>(re.first));
        EXPECT_EQ(check(halves, itp), "");
        EXPECT_TRUE(equivalent(itp, v.eq(v.f(t), c))) << itp->to_str();
        proof::release(re.first);
        proof::release(p2);
        proof::release(p);
    }
    // No mixed atom and nothing recorded: the conflict itself, one more reference.
    {
        std::vector<SideLit> used;
        EqProof* p = conflict({{v.eq(a, t), true, false}, {v.eq(a, t), false, true}}, used);
        ASSERT_NE(p, nullptr);
        TheoryAtomClassifier& cl = sides(used);
        itp::EqItpMap map(&tm);
        auto same = interp.split_mixed_proof(&cl, p, map);
        EXPECT_EQ(same.first, p);
        EXPECT_EQ(same.second, nullptr);
        EXPECT_TRUE(map.entries.empty());
        proof::release(same.first);
        proof::release(p);
    }
}

TEST_F(EufItp, SplitErrors) {
    TheoryAtomClassifier& cl = sides({{v.eq(v.g(v.a, v.a), v.c), true, false},
                                      {v.p(v.b), true, true},
                                      {v.eq(v.b, v.c), true, true}});
    itp::EqItpMap map(&tm);
    euf::EqHyp* hyp = new euf::EqHyp(v.a, v.c, v.eq(v.a, v.c));
    EXPECT_EQ(text([&] { interp.split_mixed_proof(&cl, nullptr, map); }), "unkown proof step");
    EXPECT_EQ(text([&] { interp.split_mixed_proof(&cl, hyp, map); }), "unkown proof step");
    // A mixed predicate atom cannot be split.
    euf::EqNeq* pred = new euf::EqNeq(v.p(v.g(v.a, v.b)), euf::share(hyp), tm.make_true());
    EXPECT_EQ(text([&] { interp.split_mixed_proof(&cl, pred, map); }),
              "only equalities can be split");
    // An atom over symbols of no side.
    euf::EqNeq* stray = new euf::EqNeq(v.eq(v.d, v.e), euf::share(hyp), nullptr);
    EXPECT_EQ(text([&] { interp.split_mixed_proof(&cl, stray, map); }),
              "UNKNOWN status returned by the classifier");
    EXPECT_TRUE(map.entries.empty());
    proof::release(pred);
    proof::release(stray);
    proof::release(hyp);
}

// Random conflicts over few constants, f, g and p with random sides; every interpolant is
// checked.
TEST_F(EufItp, RandomConflicts) {
    std::mt19937 rng(7);
    std::vector<Term_ const*> consts{v.a, v.b, v.c, v.d, v.e};
    std::function<Term_ const*(int)> term = [&](int depth) -> Term_ const* {
        const unsigned k = depth > 0 ? rng() % 6 : 0;
        if (k < 3) return consts[rng() % consts.size()];
        if (k < 5) return v.f(term(depth - 1));
        return v.g(term(depth - 1), term(depth - 1));
    };
    int conflicts = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<SideLit> lits;
        for (int i = 0; i < 14; ++i) {
            const bool pred = rng() % 5 == 0;
            Term_ const* atom = pred ? v.p(term(2)) : v.eq(term(2), term(2));
            if (atom == tm.make_true() || atom == tm.make_false()) continue;
            // One literal per atom: a lemma names each atom once.
            bool seen = false;
            for (const SideLit& l : lits) seen = seen || l.atom == atom;
            if (seen) continue;
            lits.push_back({atom, rng() % 3 != 0, rng() % 2 == 0});
        }
        const std::string why = interpolate(lits);
        if (why == "consistent") continue;
        ++conflicts;
        ASSERT_EQ(why, "") << "round " << round;
    }
    EXPECT_GT(conflicts, 50);
}

}  // namespace
}  // namespace tarn
