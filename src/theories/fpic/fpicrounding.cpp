// Rounding modes in the interval solver: the symbolic rounding-mode terms of told atoms owe a
// lemma that each is one of the four modes; assumed equalities between rounding-mode terms go
// to a side congruence solver (inside one checkpoint per check) and, when one side is a
// constant, fix the mode the interval operations use.
#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "terms/termvisitor.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"
#include "theories/fp/fpsolverhelpers.h"
#include "theories/fpic/fpicacdclsolver.h"

namespace tarn {
namespace fp {

namespace {

int to_concrete_rounding(TermManager* mgr, Term_ const* t) {
    Symbol const* s = t->get_symbol();
    if (mgr->is_fprounding_even(s)) return 0;
    if (mgr->is_fprounding_zero(s)) return 1;
    if (mgr->is_fprounding_plus_inf(s)) return 2;
    if (mgr->is_fprounding_minus_inf(s)) return 3;
    return 4;
}

// Runs the rounding check on entry and on exit of every distinct subterm: a term new to the
// solver lands in the list once, a known one twice.
struct RoundingCollector {
    FpAcdclSolver* s;
    TermManager* mgr;
    int visit(Term_ const* t, bool pre) {
        if (t->get_symbol()->get_output_type() != mgr->get_fprounding_type()) return 2;
        if (to_concrete_rounding(mgr, t) != 4) return 2;
        auto it = s->known_roundings.find(t);
        if (it != s->known_roundings.end()) {
            // The atom holds the term: count it once, on entry.
            if (pre) ++it->second;
            s->rounding_scratch.push_back(t);
        } else {
            s->known_roundings.insert({t, 1});
        }
        return 2;
    }
};

}  // namespace

void FpAcdclSolver::forget_rounding_terms(const std::vector<Term_ const*>& terms) {
    hsh::HashSet<Term_ const*> done;
    for (Term_ const* t : terms) {
        if (!done.insert(t).second) continue;
        auto it = known_roundings.find(t);
        if (it == known_roundings.end()) continue;
        if (--it->second == 0) known_roundings.erase(t);
    }
}

void FpAcdclSolver::symbolic_roundings_of(Term_ const* t, std::vector<Term_ const*>& out) const {
    out.clear();
    hsh::HashSet<Term_ const*> seen;
    std::vector<Term_ const*> stack{t};
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        if (!seen.insert(u).second) continue;
        if (u->get_symbol()->get_output_type() == manager->get_fprounding_type() &&
            to_concrete_rounding(manager, u) == 4)
            out.push_back(u);
        for (std::size_t i = 0; i < u->get_arity(); ++i) stack.push_back(u->get_child(i));
    }
}

void FpAcdclSolver::collect_symbolic_roundings(Term_ const* atom) {
    // An atom told again drops its old hold first.
    auto old = rounding_lists.find(atom);
    if (old != rounding_lists.end()) {
        forget_rounding_terms(old->second);
        rounding_lists.erase(atom);
    }
    rounding_scratch.clear();
    RoundingCollector c{this, manager};
    TermVisitor<RoundingCollector> v(&c, true);
    v.visit(atom, true);
    if (rounding_scratch.empty()) return;
    std::vector<Term_ const*>& list = rounding_lists[atom];
    list.swap(rounding_scratch);
    lemma_queue.insert(lemma_queue.end(), list.begin(), list.end());
}

void FpAcdclSolver::retract_atom(Term_ const* atom) {
    auto it = rounding_lists.find(atom);
    if (it == rounding_lists.end()) return;
    forget_rounding_terms(it->second);
    rounding_lists.erase(atom);
}

TheorySolver::LemmaInfo FpAcdclSolver::get_lemma(std::vector<TheoryLit>& out) {
    Term_ const* t = lemma_queue.back();
    lemma_queue.pop_back();
    for (int i = 0; i < 4; ++i)
        out.push_back(TheoryLit(manager->make_equal(t, rounding_constant(manager, i)), false));
    LemmaInfo info;
    info.data = const_cast<Term_*>(t);
    info.flags = LEMMA_PROBLEM | LEMMA_ITP_GROUPS | LEMMA_PROBLEM_VARS;  // 41
    return info;
}

proof::Proof* FpAcdclSolver::get_lemma_proof(void* data) {
    return new FpRoundingLemma(static_cast<Term_ const*>(data));
}

bool FpAcdclSolver::is_rounding_eq(TheoryLit l, Term_ const*& term, int& mode) const {
    Term_ const* a = l.atom();
    Type const* arg = nullptr;
    if (!manager->is_equality(a->get_symbol(), &arg)) return false;
    if (a->get_arity() != 2) return false;
    if (a->get_child(0)->get_symbol()->get_output_type() != manager->get_fprounding_type())
        return false;
    term = nullptr;
    mode = 4;
    const int ma = to_concrete_rounding(manager, a->get_child(0));
    const int mb = to_concrete_rounding(manager, a->get_child(1));
    if (ma == 4 && mb != 4) {
        term = a->get_child(0);
        mode = mb;
    } else if (mb == 4 && ma != 4) {
        term = a->get_child(1);
        mode = ma;
    }
    return true;
}

void FpAcdclSolver::init_rounding_solver_if_needed(bool needed) {
    if (known_roundings.empty() && !needed && !side_solver) return;
    if (!side_solver) {
        side_solver.reset(new euf::Solver(manager));
        side_solver->proofs_enabled = proofs_on();
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                Term_ const* eq = make_interface_equality(manager, rounding_constant(manager, i),
                                                          rounding_constant(manager, j));
                side_solver->tell_atom(eq);
                side_solver->push_constraint(eq, false);
            }
        }
    }
    side_solver->push_checkpoint();
}

void FpAcdclSolver::add_rounding_eq(TheoryLit l) {
    assert(side_solver);
    Term_ const* a = l.atom();
    if (!side_solver->has_node(a)) side_solver->tell_atom(a);
    side_solver->push_constraint(a, !l.negated());
}

bool FpAcdclSolver::check_rounding_eqs() {
    if (!side_solver) return true;
    if (side_solver->check()) return true;
    std::vector<Term_ const*> atoms;
    bool first_negated = false;
    euf::EqProof* p = side_solver->get_conflict(atoms, first_negated);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        Term_ const* a = atoms[i];
        // A (not A) entry of the explanation names an atom asserted false.
        bool neg = i == 0 && first_negated;
        if (manager->get_tag(a->get_symbol()) == SymbolTag::NOT) {
            a = a->get_child(0);
            neg = true;
        }
        // A disequality of two mode constants holds anyway (the six axioms are such); an
        // assumed equality of two distinct constants is itself the fault and stays.
        if (neg && a->get_arity() == 2 && to_concrete_rounding(manager, a->get_child(0)) != 4 &&
            to_concrete_rounding(manager, a->get_child(1)) != 4)
            continue;
        conflict.push_back(TheoryLit(a, neg));
    }
    if (proofs_on()) {
        proof::release(conflict_proof);
        conflict_proof = p ? new FpRoundingEqProof(side_solver.get(), p) : nullptr;
    } else {
        proof::release(p);
    }
    return false;
}

}  // namespace fp
}  // namespace tarn
