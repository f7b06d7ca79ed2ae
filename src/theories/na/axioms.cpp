/*
 * Supplies the steps that lemma builders share: forming comparison literals, testing them in the
 * current model and assembling clauses. A builder can ask holds for truth values, let may_conflict
 * decide whether a lemma is worth building, and form its literals with make_op. Clauses are filled
 * either in one call by emit or stepwise between begin_lemma and end_lemma; both ways simplify
 * against the constants true and false. The stepwise way keeps its state in cur_lemmas, where null
 * means that no clause is open.
 */
#include "theories/na/axioms.h"

#include <cassert>

#include "terms/termmanager.h"
#include "theories/na/namodel.h"

namespace tarn {
namespace na {

AxiomsFilter::~AxiomsFilter() = default;
bool AxiomsFilter::operator()(Term_ const*) const { return false; }
bool AxiomsFilter::operator()(Term_ const*, Term_ const*) const { return false; }
bool AxiomsFilter::operator()(Term_ const*, Term_ const*, Term_ const*) const { return false; }
Symbol const* AxiomsFilter::get_sin_shift_symbol() const { return nullptr; }

AxiomsListener::~AxiomsListener() = default;
void AxiomsListener::operator()(const Clause&) const {}

namespace {

// +1: the literal is the constant true; -1: the constant false; 0: neither.
int constant_value(TermManager* mgr, TheoryLit l) {
    Term_ const* a = l.atom();
    if (a == mgr->make_true()) return l.negated() ? -1 : 1;
    if (a == mgr->make_false()) return l.negated() ? 1 : -1;
    return 0;
}

}  // namespace

// Polarity is flipped before the test, so a premise that is the constant false makes the clause
// trivial. On a false answer the literals already pushed remain; emit then pops the whole clause.
bool add_unless_true(TermManager* mgr, Clause& clause, TheoryLit l, bool negate) {
    assert(l != tlit_Undef);
    if (negate) l = ~l;
    const int c = constant_value(mgr, l);
    if (c > 0) return false;
    if (c == 0) clause.push_back(l);
    return true;
}

// For (0, 1) and (2, 5), m = 4/2 = 2 and q = 1 - 2*0 = 1; at 2 the line gives 2*2 + 1 = 5.
// Swapping the points yields the same line.
Term_ const* make_secant(TermManager* mgr, Term_ const* x, const QNumber& a, const QNumber& ya,
                         const QNumber& b, const QNumber& yb) {
    assert(a != b);
    const QNumber m = (yb - ya) / (b - a);
    const QNumber q = ya - m * a;
    return mgr->make_plus(mgr->make_times(mgr->make_number(m), x), mgr->make_number(q));
}

void AxiomsProvider::begin_lemma(Lemmas& lemmas) {
    cur_lemmas = &lemmas;
    lemmas.emplace_back();
}

void AxiomsProvider::lemma_add_lit(TheoryLit l) {
    assert(l != tlit_Undef);
    if (!cur_lemmas) return;
    const int c = constant_value(mgr, l);
    if (c > 0) {
        // Clearing the pointer along with the clause turns later lemma_add_lit calls into no-ops
        // and keeps end_lemma from counting or proving a clause that is gone.
        cur_lemmas->pop_back();
        cur_lemmas = nullptr;
    } else if (c == 0) {
        cur_lemmas->back().push_back(l);
    }
}

// A disequality has to be written as the complement of the EQ literal, because the tlit_Undef
// returned for it trips the assertion in add_unless_true.
TheoryLit AxiomsProvider::make_op(la::LinearTerm::op op, Term_ const* a, Term_ const* b) {
    switch (op) {
        case la::LinearTerm::LT:
            return TheoryLit(mgr->make_leq(b, a), true);
        case la::LinearTerm::LE:
            return TheoryLit(mgr->make_leq(a, b), false);
        case la::LinearTerm::EQ:
            return TheoryLit(mgr->make_equal(a, b), false);
        case la::LinearTerm::GE:
            return TheoryLit(mgr->make_leq(b, a), false);
        case la::LinearTerm::GT:
            return TheoryLit(mgr->make_leq(a, b), true);
        default:
            return tlit_Undef;
    }
}

Term_ const* AxiomsProvider::make_mul(Term_ const* a, Term_ const* b) {
    TermManager::SettingsScope scope(mgr);
    mgr->set_term_simplification(false);
    return mgr->make_times(a, b);
}

// -t pushed through nested sums with an explicit stack: each sum node is revisited after its
// two summands are negated.
Term_ const* AxiomsProvider::make_neg(Term_ const* t) {
    auto op_of = [&](Term_ const* u) { return mgr->get_tag(u->get_symbol()); };
    auto is_num = [&](Term_ const* u) { return mgr->is_number(u->get_symbol()); };
    // For x + 3*y the results are (-1)*x and then (-3)*y, joined when the sum is popped again.
    // Child 0 is pushed last and so negated first, which is why b comes off the results before a.
    std::vector<std::pair<Term_ const*, bool>> stack{{t, false}};
    std::vector<Term_ const*> results;
    while (!stack.empty()) {
        auto [u, expanded] = stack.back();
        stack.pop_back();
        if (op_of(u) == SymbolTag::PLUS && u->get_arity() == 2) {
            if (!expanded) {
                stack.push_back({u, true});
                stack.push_back({u->get_child(1), false});
                stack.push_back({u->get_child(0), false});
                continue;
            }
            Term_ const* b = results.back();
            results.pop_back();
            Term_ const* a = results.back();
            results.back() = mgr->make_plus(a, b);
            continue;
        }
        if (op_of(u) == SymbolTag::TIMES && u->get_arity() == 2 && is_num(u->get_child(0))) {
            QNumber c;
            mgr->is_number(u->get_child(0)->get_symbol(), &c);
            results.push_back(make_mul(mgr->make_number(-c), u->get_child(1)));
            continue;
        }
        results.push_back(mgr->make_times(mgr->make_number(-1), u));
    }
    assert(results.size() == 1);
    return results.back();
}

lbool AxiomsProvider::holds(Term_ const* a, la::LinearTerm::op op, Term_ const* b) {
    return evaluator->cmp_model(a, b, op, false);
}

bool AxiomsProvider::may_conflict(lbool a, lbool b) {
    return may_conflict(a, b, l_True, l_True, true, false, true, true);
}

bool AxiomsProvider::may_conflict(lbool a, lbool b, lbool c, bool ta, bool tb, bool tc) {
    return may_conflict(a, b, c, l_True, ta, tb, tc, true);
}

bool AxiomsProvider::may_conflict(lbool a, lbool b, lbool c, lbool d, bool ta, bool tb, bool tc,
                                  bool td) {
    // With targets true and false, a true premise and an undefined conclusion pass with one
    // undefined value; two undefined values fail, and a false premise rejects at once.
    int undef = 0;
    const std::pair<lbool, bool> vs[] = {{a, ta}, {b, tb}, {c, tc}, {d, td}};
    for (const auto& [v, target] : vs) {
        if (v.is_undef()) {
            ++undef;
        } else if (v != lbool::from_bool(target)) {
            return false;
        }
    }
    return undef <= 1;
}

}  // namespace na
}  // namespace tarn
