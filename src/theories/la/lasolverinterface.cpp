// Construction, atoms and assumptions, the check with conflicts, implications and lemmas,
// backtracking and retraction, and models of the LA theory solver.
#include "theories/la/lasolverinterface.h"

#include <algorithm>
#include <cassert>
#include <ostream>

#include "interpolation/classifier.h"
#include "preprocessing/polaritychecker.h"
#include "sat/dpllproof.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"
#include "theories/dl/dlsolver.h"
#include "theories/la/lamutation.h"
#include "theories/laz/lazproof.h"
#include "theory/optimizationhooks.h"
#include "theory/theoryeqpropagator.h"
#include "util/exception.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {

namespace {

// Model mutation keeps the variables of integer terms integral.
struct IntVarTest {
    TermManager* manager;
    la::LinearTermMapper* mapper;
    // A variable the mapper has no term for fails the test, as does a real one, so the mutation
    // may give it a fraction. Types are compared by pointer with the manager's own integer type.
    bool operator()(int v) const {
        Term_ const* t = mapper->term(v);
        return t != nullptr && t->get_symbol()->get_output_type() == manager->get_int_type();
    }
};

}  // namespace

LaSolverInterface::LaSolverInterface(Configuration::Theory::La* config, TermManager* manager)
    : TheorySolver(manager),
      config(config),
      term_mapper(manager),
      constraint_mapper(&term_mapper) {
    proofs = config->parent->parent->proof_generation;
    // The proof flag is handed over at construction, so it has to be read from the configuration
    // first. The verbosity of 0 keeps the simplex's trace lines off whatever the level of the
    // logger given next.
    simplex.reset(new la::Solver(proofs, 0));
    simplex->set_logger(logger);
    simplex->deduction_level_ = config->deduction_enabled ? 2 : 0;
    // The target is unsigned, so a zero or negative setting is mapped to 0 instead of being cast,
    // which would turn -1 into a huge threshold.
    simplex->pivoting_greedy_threshold_ =
        config->pivoting_greedy_threshold > 0
            ? static_cast<std::size_t>(config->pivoting_greedy_threshold)
            : 0;
    term_mapper.set_logger(logger);
    constraint_mapper.set_proof_logging(proofs);
    // Without EUF nothing would decide the equalities the mode keeps from the simplex.
    euf_fragment = config->detect_euf_fragment && config->parent->euf.enabled;
}

// `internal_constraints` owns the equalities it maps to, while `teq_map` uses the same pointers as
// keys. Destroying them through the first table alone therefore frees each one once. The proofs
// released here are the references held by `last_proof` and by the stored explanations.
LaSolverInterface::~LaSolverInterface() {
    proof::release(last_proof);
    for (auto& kv : expl_map) proof::release(kv.second.proof);
    for (auto& kv : internal_constraints) kv.second->destroy();
    if (pending_conflict_eq) pending_conflict_eq->destroy();
}

// The integer layer and the difference logic may not exist yet. Each is given the current logger
// and termination test when it is created, so these setters need to reach just the solvers present
// now.
void LaSolverInterface::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    term_mapper.set_logger(l);
    simplex->set_logger(l);
    if (laz_solver) laz_solver->set_logger(l);
    if (dl) dl->set_logger(l);
}

void LaSolverInterface::set_termination_test(const TerminationTest* t) {
    TheorySolver::set_termination_test(t);
    simplex->termination_test_ = t;
    if (laz_solver) laz_solver->set_termination_test(t);
    if (dl) dl->set_termination_test(t);
}

void LaSolverInterface::enable_difference_logic() {
    if (dl) return;
    if (proofs || config->parent->parent->interpolation) {
        throw Exception("difference logic produces no proofs", true);
    }
    // A constraint is told to the difference logic at the moment it is mapped and is not replayed
    // later. An atom told before this point would be missing from its graph, hence the demand that
    // no constraint id has been handed out.
    if (!told_atoms.empty() || term_mapper.next_constraint_id != 1) {
        throw Exception("difference logic must be enabled before the first atom", true);
    }
    dl.reset(new dl::Solver(config, &term_mapper, manager));
    dl->set_logger(logger);
    dl->set_termination_test(termination_test);
}

// ---------------------------------------------------------------- atoms

bool LaSolverInterface::is_arith(Term_ const* t) const {
    Type const* ty = t->get_symbol()->get_output_type();
    return ty == manager->get_real_type() || ty == manager->get_int_type();
}

bool LaSolverInterface::is_uconst_or_ite(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    return manager->is_constant(s) || manager->is_term_ite(s);
}

int LaSolverInterface::polarity(Term_ const* t) const {
    return polarity_checker ? static_cast<int>((*polarity_checker)(t)) : 0;
}

// Accepts a binary `<=` or equality whose first child is real or integer; the second child is not
// looked at. An equality between Booleans or other sorts is refused, and tell_atom then answers
// that the atom is not handled here.
bool LaSolverInterface::should_handle(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    if (t->get_arity() != 2) return false;
    Type const* arg = nullptr;
    if (manager->get_tag(s) == SymbolTag::LEQ || manager->is_equality(s, &arg)) {
        Type const* ty = t->get_child(0)->get_symbol()->get_output_type();
        return ty == manager->get_real_type() || ty == manager->get_int_type();
    }
    return false;
}

// Only the top symbol of an arithmetic term counts: f(x) is alien, but f(x) + 1 is not. An
// equality is alien as soon as one side is, a `<=` is not alien whatever it contains, and a
// non-arithmetic term is alien unless its symbol is an integer congruence.
bool LaSolverInterface::is_alien(Term_ const* t) {
    Symbol const* s = t->get_symbol();
    if (manager->get_tag(s) == SymbolTag::LEQ) return false;
    if (manager->is_equality(s) && t->get_arity() == 2) {
        return is_alien(t->get_child(0)) || is_alien(t->get_child(1));
    }
    if (!is_arith(t)) return !manager->is_int_modular_congruence(s);
    if (is_uconst_or_ite(t)) return false;
    if (manager->is_uninterpreted_function(s)) return true;
    const SymbolTag::tag tag = manager->get_tag(s);
    return tag == SymbolTag::ARRAY_READ || tag == SymbolTag::EXP || tag == SymbolTag::SIN ||
           tag == SymbolTag::LOG;
}

// The linear form is dropped; the call is made for the variables that mapping the term creates.
void LaSolverInterface::ensure_mapped(Term_ const* t) { term_mapper.make_linear(t, false); }

// True when the linear term holds an integer variable that needs integer reasoning. An
// if-then-else between two numerals, such as ite(p, 0, 1), does not count by itself, and real
// variables and variables without a term are passed over.
bool LaSolverInterface::check_int(const la::LinearTerm& lt) const {
    for (const la::Equation::VarCoeff& vc : lt.linear) {
        Term_ const* t = term_mapper.term(vc.var);
        if (t == nullptr || t->get_symbol()->get_output_type() != manager->get_int_type()) continue;
        if (!manager->is_term_ite(t->get_symbol())) return true;
        if (!manager->is_number(t->get_child(1)->get_symbol()) ||
            !manager->is_number(t->get_child(2)->get_symbol())) {
            return true;
        }
    }
    return false;
}

// Registers the constraint with the simplex and, when the linear term has difference form and that
// solver is on, with the difference logic as well. The implication flag is written both ways, so
// that an earlier setting under the same id does not survive. There may be no range constraint
// under `c`, hence the test.
void LaSolverInterface::tell(int c, const la::LinearTerm& lt, bool no_implication) {
    dl::Solver* d = dl && lt.is_dl() ? dl.get() : nullptr;
    constraint_mapper.tell_constraint(simplex.get(), c, lt, d);
    if (d != nullptr) d->set_constraint_never_deducible(c, true);
    if (la::RangeConstraint* r = simplex->get_range_constraint(c)) {
        if (no_implication) {
            r->set(la::RangeConstraint::NO_IMPLICATION);
        } else {
            r->clear(la::RangeConstraint::NO_IMPLICATION);
        }
    }
}

TheoryEq* LaSolverInterface::teq_of(Term_ const* eq_atom) const {
    Term_ const* a = eq_atom->get_child(0);
    Term_ const* b = eq_atom->get_child(1);
    // Interface equalities are looked up with the smaller term id first. An atom whose sides have
    // ids 9 and 4 is thus searched as (4, 9); without the swap an equality written the other way
    // round would be missed.
    if (b->get_id() < a->get_id()) std::swap(a, b);
    TheoryEq probe(a, b);
    auto it = teq_map.find(&probe);
    return it == teq_map.end() ? nullptr : it->first;
}

// Maps the atom to a constraint and then settles how its negation is treated. An inequality, or an
// equality that is not split, gets a second constraint for the negation. A split equality gets
// none: it is replaced by a lemma over two inequalities when its negation matters. retract_atom
// undoes these steps and must be kept in line with them.
std::uint16_t LaSolverInterface::tell_atom(Term_ const* t) {
    if (!should_handle(t)) return tell_answer(false, false);
    // The next free variable id is noted before mapping, so that retract_atom can free what this
    // atom introduces. With next id 7 and two new variables, 7 and 8 belong to the atom and are
    // freed from 7 upwards.
    told_atoms.emplace_back(t, term_mapper.next_var_id);
    la::LinearTerm lt;
    const std::size_t products = term_mapper.nonlinear_vars.size();
    const int c = term_mapper.map_term(t, false, &lt, true);
    // Without the non-linear solver (which maps them itself) the factors of new products get
    // variables too, so that a model can be checked against its products.
    if (!config->parent->na.enabled) {
        for (std::size_t i = products; i < term_mapper.nonlinear_vars.size(); ++i) {
            Term_ const* p = term_mapper.term(term_mapper.nonlinear_vars[i]);
            for (Term_ const* f : *p) ensure_mapped(f);
        }
    }
    // An atom whose linear form is already decided, such as x <= x, is told to the engine as a
    // one-literal lemma: the atom itself when true, its negation when false.
    if (lt.is_true()) {
        unit_lemmas.push_back(TheoryLit(t, false));
    } else if (lt.is_false()) {
        unit_lemmas.push_back(TheoryLit(t, true));
    }
    tell(c, lt, false);
    const bool is_eq = manager->is_equality(t->get_symbol());
    // l_True means split by a lemma, l_False means keep whole with a constraint for the negation,
    // and l_Undef means keep whole for now but remember the equality in `deferred_eqs`, from where
    // check_split_eqs may turn it into a split one.
    lbool mode = l_False;
    if (!is_eq) {
        if (!has_int) has_int = check_int(lt);
    } else {
        const bool g = check_int(lt);
        // Integer variables seen in earlier atoms count too. A purely real equality told after an
        // integer atom is therefore split when the integer layer is enabled, while the same
        // equality told first is kept whole unless `split_rat_eq` is set.
        const bool int_seen = has_int || g;
        if (g) has_int = true;
        const bool capable = config->split_rat_eq || (int_seen && config->laz_enabled);
        if (!capable) {
            mode = g ? l_Undef : l_False;
        } else if (classifier == nullptr || !classifier->term_is_mixed(t)) {
            mode = l_True;
        } else {
            // The split lemma's inequalities would be AB-mixed atoms: keep the equality whole.
            mode = (g || config->split_rat_eq) ? l_Undef : l_False;
        }
    }
    if (mode == l_True) {
        const bool filtering =
            config->pure_equality_filtering || config->parent->pure_literal_filtering;
        // The split is held back when the equality occurs positively only, since its negation is
        // then not needed, or while the EUF fragment holds. NOT_QUEUED marks such an entry until
        // assume, check_split_eqs or push_euf_fragment queues it.
        if ((filtering && polarity(t) == POLARITY_POSITIVE) || euf_fragment) {
            split_map[t] = SPLIT | NOT_QUEUED;
        } else {
            split_map[t] = SPLIT;
            queue_split(t);
        }
    } else {
        la::LinearTerm nlt;
        const int c2 = term_mapper.map_term(t, true, &nlt, true);
        tell(c2, nlt, false);
        if (mode == l_Undef) deferred_eqs.push_back(t);
    }
    // Looks for the first variable standing for something other than a constant or an
    // if-then-else, such as f(x). Until one exists, assume(TheoryEq*) ignores interface
    // equalities. The constraint id is kept so that retracting this very atom clears the flag
    // again.
    if (!has_alien) {
        for (const la::Equation::VarCoeff& vc : lt.linear) {
            Term_ const* vt = term_mapper.term(vc.var);
            if (vt != nullptr && !is_uconst_or_ite(vt)) {
                has_alien = true;
                alien_constraint = c;
                break;
            }
        }
    }
    if (euf_fragment && !in_euf_fragment(t)) {
        // The flag has to fall before push_euf_fragment runs: that call replays level markers
        // through new_decision_level, which in fragment mode would append each marker to the trail
        // being emptied, and the loop would not end.
        euf_fragment = false;
        euf_break_constraint = c;
        auto sp = split_map.find(t);
        if (sp != split_map.end() && sp->second == (SPLIT | NOT_QUEUED)) {
            sp->second = SPLIT;
            queue_split(t);
        }
        push_euf_fragment();
    }
    // This atom states an equality already known as an interface equality. Its constraint is noted
    // so that asserting the atom switches the interface copy off, and popping it switches the copy
    // on again.
    if (is_eq && teq_of(t) != nullptr) teq_atom_constraints.insert(c);
    {
        // Terms can print exponentially large: build the text only when it is written.
        Logger& l = log(4, "LA");
        if (l.enabled()) l << "tell_atom: " << t->to_str();
        l << endlog;
    }
    return tell_answer(true, true);
}

// True for an equality whose sides are each a numeral or a term with an LA variable of its own,
// such as x = y or x = 3. An inequality is outside, and so is a side that has no variable.
bool LaSolverInterface::in_euf_fragment(Term_ const* t) {
    if (!manager->is_equality(t->get_symbol())) return false;
    for (int i = 0; i < 2; ++i) {
        Term_ const* side = t->get_child(i);
        if (!manager->is_number(side->get_symbol()) && term_mapper.variable(side, true) == 0) {
            return false;
        }
    }
    return true;
}

// Leaves the EUF fragment by replaying the trail, oldest entry first, into the simplex. A trail of
// 5, -1, 7 pushes constraint 5 at the current level, opens a level and pushes 7 there, so the
// level counts end up as if the constraints had gone to the simplex from the start.
void LaSolverInterface::push_euf_fragment() {
    while (!euf_trail.empty()) {
        const int c = euf_trail.front();
        euf_trail.pop_front();
        if (c < 0) {
            new_decision_level();
        } else {
            ++pushed_count;
            push_to_simplex(c);
            if (laz_solver) laz_solver->notify_pushed_constraint(c);
        }
    }
    // The replayed levels are now counted in `level_counts`; keeping them here as well would make
    // cancel_until count them twice.
    euf_levels = 0;
    for (const auto& ta : told_atoms) {
        auto sp = split_map.find(ta.first);
        if (sp == split_map.end() || sp->second != (SPLIT | NOT_QUEUED)) continue;
        if (polarity(ta.first) != POLARITY_POSITIVE) {
            queue_split(ta.first);
            sp->second = SPLIT;
        }
    }
}

// The set guards the list against duplicates, since the same equality can be queued from assume,
// from a check and from a retracted lemma.
void LaSolverInterface::queue_split(Term_ const* e) {
    if (eqs_to_split_set.insert(e).second) eqs_to_split.push_back(e);
}

// Sends a literal to one of four places: nowhere, for the negation of a split equality; the
// fragment trail; the delayed queue; or the simplex. Only the last can report a conflict at once.
// The others return true, and a conflict shows at a later check or through a lemma.
bool LaSolverInterface::assume(TheoryLit lit) {
    Term_ const* t = lit.atom();
    if (lit.negated() && !split_map.empty()) {
        auto sp = split_map.find(t);
        // An entry of `split_map` is either a flag set of at most 3, for an equality, or the
        // address of the equality that an inequality was split from. The comparison with 3 tells
        // the two apart and must come before the flags are tested.
        if (sp != split_map.end() && sp->second <= 3 && (sp->second & SPLIT)) {
            // The negation of a split equality never reaches the simplex: a lemma replaces it.
            if (euf_fragment || !(sp->second & NOT_QUEUED)) return true;
            if (polarity(t) != POLARITY_POSITIVE) {
                queue_split(t);
                sp->second &= ~std::uintptr_t(NOT_QUEUED);
            }
            return true;
        }
    }
    bool delay = false;
    // An equality is delayed when both sides are alien, or when one is and the other is a constant
    // or if-then-else. So f(x) = g(y) and f(x) = a wait for a complete check, while f(x) = a + 1
    // is pushed at once.
    if (config->delay_alien && manager->is_equality(t->get_symbol())) {
        Term_ const* l = t->get_child(0);
        Term_ const* r = t->get_child(1);
        const bool a = is_alien(l), b = is_alien(r);
        if (a && b) {
            delay = true;
        } else if (a != b) {
            delay = is_uconst_or_ite(a ? r : l);
        }
    }
    const int c = term_mapper.lit_to_constraint(lit);
    assert(c != 0);
    // The table stores 2 * c + 1 for an interface equality. Clearing the low bit, for instance
    // turning 13 into 12 for constraint 6, marks it as covered by this asserted atom;
    // assume(TheoryEq*) then skips it. Dividing by 2 gives 6 in both states.
    if (!teq_atom_constraints.empty() &&
        teq_atom_constraints.find(c) != teq_atom_constraints.end()) {
        if (TheoryEq* e = teq_of(t)) teq_map.find(e)->second &= ~1;
    }
    if (euf_fragment) {
        euf_trail.push_back(c);
        return true;
    }
    if (delay) {
        delayed.push_back(c);
        return true;
    }
    return do_push(c);
}

// Each push is counted at the current level, also when it ends in a conflict, because cancel_until
// later pops exactly that many entries. Pushes that are undone within the same check go through
// push_to_simplex instead and are not counted.
bool LaSolverInterface::do_push(int c) {
    ++pushed_count;
    if (logger->verbosity >= 4) {
        const TheoryLit lit = term_mapper.constraint_to_lit(c);
        if (lit != tlit_Undef) {
            Logger& l = log(4, "LA");
            if (l.enabled()) l << "assume: " << (lit.negated() ? "!" : "") << lit.atom()->to_str();
            l << endlog;
        }
    }
    const bool ok = push_to_simplex(c);
    if (laz_solver) laz_solver->notify_pushed_constraint(c);
    return ok;
}

// Only the simplex result is returned. A contradiction among difference constraints is found by
// the difference logic's own check, or seen through its is_unsat.
bool LaSolverInterface::push_to_simplex(int c) {
    const bool ok = simplex->push_constraint(c);
    if (dl) dl->push_constraint(c);
    return ok;
}

// The simplex stack decides which constraint is the newest; the other solvers are told that id so
// that all of them undo the same push.
int LaSolverInterface::pop_simplex() {
    const int c = simplex->pop_constraint();
    if (laz_solver) laz_solver->pop_constraint(c);
    if (dl) dl->pop_constraint(c);
    return c;
}

// Takes an equality found by theory combination. A known one is looked up in `teq_map`; a new one
// gets a constraint id, and a copy of it is stored because the caller keeps its own. An equality
// that simplifies to false gets no constraint: it is held in `pending_conflict_eq`, which makes
// check fail and get_conflict explain it.
bool LaSolverInterface::assume(TheoryEq* eq) {
    if (!has_alien) return true;
    if (simplex->in_conflict_ || (dl && dl->is_unsat())) return false;
    // Known or new, an equality is pushed at once unless it waits in a queue that keeps its
    // level (a plain queue for the next check would count it at the next decision level when
    // one opens first: an equality derived again while backtracking to the root, then a push).
    auto enter = [this](int c) {
        if (euf_fragment || config->delay_alien) {
            (euf_fragment ? euf_trail : delayed).push_back(c);
            return true;
        }
        return do_push(c);
    };
    // Only arithmetic equalities are in the table.
    if (!is_arith(eq->lhs)) return true;
    auto it = teq_map.find(eq);
    if (it != teq_map.end()) {
        // The low bit is off while an atom stating the same equality is asserted or queued, so
        // pushing the interface copy would add nothing.
        if ((it->second & 1) == 0) return true;
        return enter(it->second / 2);
    }
    Term_ const* e = manager->make_equal(eq->lhs, eq->rhs);
    if (e == manager->make_true()) return true;
    if (e == manager->make_false()) {
        if (pending_conflict_eq) pending_conflict_eq->destroy();
        pending_conflict_eq = eq->new_copy();
        return false;
    }
    la::LinearTerm lt;
    const int c = term_mapper.map_teq(eq, &lt);
    TheoryEq* copy = eq->new_copy();
    teq_map[copy] = 2 * c + 1;
    // When the id already belongs to another equality, that one leaves both tables and is
    // destroyed before the slot is overwritten; otherwise it would leak and `teq_map` would keep
    // two keys for one id.
    auto old = internal_constraints.find(c);
    if (old != internal_constraints.end()) {
        teq_map.erase(old->second);
        old->second->destroy();
    }
    internal_constraints[c] = copy;
    // No implications are wanted for an interface equality: it is no atom of the engine, so there
    // would be no literal to report.
    tell(c, lt, true);
    if (laz_solver) laz_solver->set_linear_term(c, lt);
    return enter(c);
}

// ---------------------------------------------------------------- checking

void LaSolverInterface::pop_delayed(int n) {
    for (int i = 0; i < n; ++i) pop_simplex();
}

// Runs the cheaper tests first: a pending conflict, then difference logic, then the simplex, then
// the integer layer, which works on the simplex assignment. A complete check also pushes the
// delayed constraints for its own duration, and whichever way it ends they are popped again.
bool LaSolverInterface::check(bool approx) {
    if (pending_conflict_eq) return false;
    // A negative cycle is a conflict without the simplex.
    if (dl && !dl->check(approx)) {
        last_check_ok = false;
        return false;
    }
    bool pushed = false;
    int n = 0;
    bool ok = simplex->check(approx);
    if (ok && !approx) {
        // `n` counts the failing push as well, since that one also has to be popped. Negative
        // entries are level markers and are stepped over.
        for (int c : delayed) {
            if (c < 0) continue;
            pushed = true;
            ++n;
            ok = push_to_simplex(c);
            if (laz_solver) laz_solver->notify_pushed_constraint(c);
            if (!ok) break;
        }
        // The delayed constraints take part in this check only.
        if (ok && n > 0) ok = simplex->check(approx);
    }
    log(4, "LA") << "check(" << (approx ? 1 : 0) << "): " << (ok ? 1 : 0) << endlog;
    // Stored before the integer part runs, because check_integers asks has_lemmas, which offers
    // splits and unit lemmas only after a successful check. It is stored again below once the
    // integer result is known.
    last_check_ok = ok;
    // The steps inside can throw, for example when the search is given up as incomplete. The
    // delayed constraints are not in `pushed_count`, so leaving them on the stack would make
    // cancel_until pop the wrong entries.
    try {
        create_laz_solver_if_needed();
        // Called after a failed simplex check too, since the integer layer's schedule needs the
        // number of simplex failures.
        if (has_int) ok = check_integers(approx, ok);
        if (ok && !approx) check_products();
    } catch (...) {
        pop_delayed(n);
        throw;
    }
    last_check_ok = ok;
    if (!approx) {
        // The recorded disequalities were read off an assignment made under constraints that are
        // about to be popped, so they do not carry over.
        if (pushed) model_diseqs.clear();
        if (ok && !interface_terms.empty()) check_split_eqs();
    }
    pop_delayed(n);
    return ok;
}

void LaSolverInterface::create_laz_solver_if_needed() {
    if (laz_solver || !has_int || !config->laz_enabled) return;
    laz_solver.reset(new laz::Solver(config, manager, logger, simplex.get(), &term_mapper,
                                     &constraint_mapper));
    laz_solver->set_termination_test(termination_test);
    laz_solver->set_interface_term_checker(&interface_term_checker);
    // Interface equalities made before the integer layer existed are passed on now; later ones
    // reach it directly from assume(TheoryEq*).
    for (auto& kv : internal_constraints) {
        la::LinearTerm lt;
        term_mapper.map_teq(kv.second, &lt);
        laz_solver->set_linear_term(kv.first, lt);
    }
}

// Returns whether the assignment stands as far as integers are concerned. True may also mean that
// a branching clause is pending or that the work was put off, so the caller has to ask for lemmas
// before it takes the point as a model.
bool LaSolverInterface::check_integers(bool approx, bool ok) {
    if (!laz_solver) {
        // Without the integer layer a non-integral point cannot be refined.
        if (!ok || approx || has_lemmas()) return ok;
        Type const* int_type = manager->get_int_type();
        la::DNumber v;
        for (int x = 1; x < term_mapper.next_var_id; ++x) {
            Term_ const* t = term_mapper.term(x);
            if (t == nullptr || t->get_symbol()->get_output_type() != int_type) continue;
            if (!simplex->get_abstract_value(x, &v)) continue;
            // A delta part counts as fractional too: a strict bound x < 3 can leave x at 3 minus
            // delta, which is no integer although its rational part is.
            if (!v.get_k().is_zero() || !v.get_r().is_integer()) {
                throw TerminationTest::terminated("incomplete");
            }
        }
        return ok;
    }
    if (!ok) {
        ++simplex_failures;
        return false;
    }
    // A complete check runs the integer part even with other lemmas pending: the engine may
    // find them satisfied and take the assignment as a model.
    if (!bb_clause.empty() || (approx && has_lemmas())) return true;
    if (approx) {
        // Approximate checks try integers only while integer failures outnumber simplex failures,
        // and by less than the number of runs. With 7 integer failures, 4 simplex failures and 5
        // runs the difference 3 passes; with 4 and 7 it is -3 and the part is skipped. The
        // difference has to be signed for that.
        const std::int32_t d = static_cast<std::int32_t>(laz_failures - simplex_failures);
        if (!(0 < d && static_cast<std::uint32_t>(d) < laz_runs)) return true;
    }
    if (laz_solver->model_is_integral()) return true;
    // From 10000 variables on the equality reasoning is skipped and a complete check goes straight
    // to branch and bound. An approximate check then does nothing but count a run.
    if (constraint_mapper.get_all_vars().size() > 9999) {
        if (!approx && !laz_solver->branch_and_bound(split_lits, classifier)) {
            ok = false;
            ++laz_failures;
        }
        ++laz_runs;
        return ok;
    }
    ok = laz_solver->check_equalities();
    if (!ok) {
        ++laz_failures;
    } else {
        // Three outcomes: l_False is a conflict, l_Undef leaves the question open and lets a
        // complete check branch, and anything else keeps the positive answer without branching.
        const lbool r = laz_solver->check_substitute_equalities(split_lits, !approx);
        if (r == l_False) {
            ok = false;
            ++laz_failures;
        } else if (r == l_Undef && !approx) {
            if (!laz_solver->branch_and_bound(split_lits, classifier)) {
                ok = false;
                ++laz_failures;
            }
        }
    }
    ++laz_runs;
    return ok;
}

// Turns the integer layer's pending clause into literals in `bb_clause`, refusing one the engine
// already holds. There are two attempts because an extended lemma that repeats can be rebuilt as a
// plain split on a variable; when that repeats too, the search stops as incomplete.
bool LaSolverInterface::fetch_bb_clause() {
    if (!laz_solver) return false;
    std::vector<Term_ const*> terms;
    bool extended = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!laz_solver->get_branch_and_bound_clause(&terms, &extended)) return false;
        bb_clause.clear();
        for (Term_ const* t : terms) {
            if (manager->get_tag(t->get_symbol()) == SymbolTag::NOT) {
                bb_clause.push_back(TheoryLit(t->get_child(0), true));
            } else {
                bb_clause.push_back(TheoryLit(t, false));
            }
        }
        // The key names the lemma whatever the order of its literals.
        Term_ const* key = bb_clause.size() > 2 ? bb_clause[1].atom() : bb_clause[0].atom();
        // For two literals the atom with the smaller term id is the key: ids 12 and 9 give the
        // second atom in either order. With three literals the second one is used, with one
        // literal its own atom.
        if (bb_clause.size() == 2 && bb_clause[1].atom()->get_id() < key->get_id()) {
            key = bb_clause[1].atom();
        }
        // The key is remembered because get_lemma hands it out as the lemma's data, and
        // retract_lemma uses that data to allow the same split again.
        if (bb_given.insert(key).second) {
            bb_key = key;
            return true;
        }
        bb_clause.clear();
        // The engine holds this lemma already. An extended lemma gives way to a split on a
        // variable; a split held already means the search cannot progress.
        if (!extended) throw TerminationTest::terminated("incomplete");
        laz_solver->build_branch_and_bound_clause_from_var();
    }
    throw TerminationTest::terminated("incomplete");
}

// Translates one constraint of a reason into literals. An interface equality is replaced by the
// literals that explain it, so it can add several. With proofs on, the first such equality starts
// a chain on a shared reference to `base` and each adds its own proof; the caller keeps its
// reference to `base` and owns the chain.
void LaSolverInterface::append_literals(int c, std::vector<TheoryLit>& out, proof::Proof* base,
                                        proof::TheoryCombinationChain** chain) {
    auto ic = internal_constraints.find(c);
    if (ic != internal_constraints.end()) {
        // The explanation goes to a scratch list, so that a failed attempt leaves nothing behind
        // in `out`.
        scratch_lits.clear();
        dpll::proof::TheoryProof* tp = nullptr;
        if (ic->second->explain(scratch_lits, proofs ? &tp : nullptr)) {
            out.insert(out.end(), scratch_lits.begin(), scratch_lits.end());
            if (proofs) {
                if (*chain == nullptr) {
                    *chain = new proof::TheoryCombinationChain(
                        new dpll::proof::TheoryProof(this, proof::share(base)));
                }
                (*chain)->add_to_chain(ic->second->new_copy(), tp);
            }
            return;
        }
        proof::release(tp);
    }
    const TheoryLit l = term_mapper.constraint_to_lit(c);
    // An interface equality that cannot explain itself has no literal to give.
    if (l != tlit_Undef) out.push_back(l);
}

// Takes the conflict from where the failed check left it, in the same order of priority: the
// pending equality, difference logic, the integer layer, then the simplex. The call consumes it:
// the pending equality is destroyed and the simplex's conflict set is swapped out, so it should be
// made once per failed check.
void LaSolverInterface::get_conflict(std::vector<TheoryLit>& out) {
    out.clear();
    proof::release(last_proof);
    last_proof = nullptr;
    if (pending_conflict_eq) {
        dpll::proof::TheoryProof* tp = nullptr;
        pending_conflict_eq->explain(out, proofs ? &tp : nullptr);
        last_proof = tp;
        pending_conflict_eq->destroy();
        pending_conflict_eq = nullptr;
        return;
    }
    std::vector<int> ids;
    if (dl && dl->is_unsat()) {
        get_dl_conflict(ids, out);
        return;
    }
    const bool from_laz = laz_solver && laz_solver->get_conflict(&ids);
    if (from_laz) {
        if (proofs) last_proof = laz_solver->get_conflict_proof();
    } else {
        ids.swap(simplex->conflict_set_);
        if (proofs) last_proof = simplex->get_conflict_proof();
    }
    proof::TheoryCombinationChain* chain = nullptr;
    for (int c : ids) append_literals(c, out, last_proof, &chain);
    if (chain) {
        // The chain holds its own reference to the base proof, so the one held here can be given
        // up before the pointer is replaced.
        proof::release(last_proof);
        last_proof = chain;
    }
    Logger& l = log(4, "LA");
    if (l.enabled()) {
        l << (from_laz ? "get_conflict(Z): " : "get_conflict(Q): ");
        for (TheoryLit x : out) l << (x.negated() ? "(not " : "") << x.atom()->to_str() << (x.negated() ? ") " : " ");
    }
    l << endlog;
}

void LaSolverInterface::get_dl_conflict(std::vector<int>& ids, std::vector<TheoryLit>& out) {
    dl->get_conflict_set(&ids);
    // Both edges of an equality may lie on the cycle: each id is named once.
    dl_conflict_ids.clear();
    for (int c : ids) {
        // Passing no chain is fine because enable_difference_logic refuses to run with proofs on,
        // and append_literals touches the chain only with proofs.
        if (dl_conflict_ids.insert(c).second) append_literals(c, out, nullptr, nullptr);
    }
    Logger& l = log(4, "LA");
    if (l.enabled()) {
        l << "get_conflict(DL): ";
        for (TheoryLit x : out)
            l << (x.negated() ? "(not " : "") << x.atom()->to_str() << (x.negated() ? ") " : " ");
    }
    l << endlog;
}

// Walks the simplex's implications from the read position onwards, skipping ids that have no
// literal. The id returned is kept in `last_implied`, so that get_explanation can move its reason
// out of the simplex while the entry is still there.
TheoryLit LaSolverInterface::get_next_implied() {
    while (simplex->implications_read_ < simplex->num_implications_) {
        const int c = simplex->implications_[simplex->implications_read_++].first;
        const TheoryLit l = term_mapper.constraint_to_lit(c);
        if (c == 0 || l == tlit_Undef) continue;
        last_implied = c;
        return l;
    }
    last_implied = 0;
    return tlit_Undef;
}

// Reasons are collected in two steps. If the literal is the one just returned by get_next_implied,
// its reason is first moved into `expl_map`; then the literals are built from there. When the
// answer is not required and too long, false is returned, but the stored reason stays for a later
// call that requires it.
bool LaSolverInterface::get_explanation(TheoryLit lit, bool required, std::vector<TheoryLit>& out) {
    const int c = term_mapper.lit_to_constraint(lit);
    if (c != 0 && c == last_implied) {
        auto& impl = simplex->implications_;
        // Searches backwards from the read position, so that the newest entry for this constraint
        // is the one taken.
        for (std::size_t i = simplex->implications_read_; i-- > 0;) {
            if (impl[i].first == c) {
                Expl& e = expl_map[c];
                e.ids.swap(impl[i].second.reason);
                if (proofs) {
                    proof::release(e.proof);
                    e.proof = simplex->get_implication_proof(c);
                }
                break;
            }
        }
        last_implied = 0;
    }
    auto it = expl_map.find(c);
    if (c == 0 || it == expl_map.end()) {
        throw Exception("la: explanation asked for a literal that was not implied", true);
    }
    // A negative setting counts as 0, which postpones every non-empty explanation that is not
    // required.
    const std::size_t threshold =
        config->lazy_expl_threshold < 0 ? 0 : static_cast<std::size_t>(config->lazy_expl_threshold);
    if (!required && it->second.ids.size() > threshold) return false;
    out.clear();
    proof::TheoryCombinationChain* chain = nullptr;
    for (int r : it->second.ids) {
        append_literals(r, out, it->second.proof, &chain);
        // Tested again after each step because one interface equality can expand to several
        // literals: three ids may pass a threshold of 3 and still give five literals. The partial
        // chain is dropped, while the stored proof is left unchanged.
        if (!required && out.size() > threshold) {
            proof::release(chain);
            return false;
        }
    }
    if (chain) {
        proof::release(it->second.proof);
        it->second.proof = chain;
    }
    return true;
}

// Asking can change state: a branching clause is fetched here, kept in `bb_clause` for get_lemma,
// and the fetch may end the search as incomplete.
bool LaSolverInterface::has_lemmas() {
    if (dl && dl->has_lemmas()) return true;
    if (last_check_ok && (!eqs_to_split.empty() || !unit_lemmas.empty())) return true;
    return !bb_clause.empty() || fetch_bb_clause();
}

// Hands out one lemma per call: difference logic first, then unit lemmas, branching clauses and
// equality splits. `info.data` is what comes back to retract_lemma, so it must be the term under
// which the lemma is tracked. With nothing to give, `out` stays empty.
TheorySolver::LemmaInfo LaSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
    out.clear();
    proof::release(last_proof);
    last_proof = nullptr;
    if (dl && dl->has_lemmas()) return dl->get_lemma(out);
    LemmaInfo info;
    if (!unit_lemmas.empty()) {
        const TheoryLit l = unit_lemmas.back();
        unit_lemmas.pop_back();
        out.push_back(l);
        if (proofs) last_proof = new la::LaUnitLemma(l);
        info.data = const_cast<Term_*>(l.atom());
        return info;
    }
    if (!bb_clause.empty() || fetch_bb_clause()) {
        out.swap(bb_clause);
        bb_clause.clear();
        ++num_bb_lemmas;
        const TheoryLit second = out.size() > 1 ? out[1] : tlit_Undef;
        const TheoryLit third = out.size() > 2 ? out[2] : tlit_Undef;
        if (proofs) last_proof = new laz::LaZBBLemma(out[0], second, third);
        // The key under which `bb_given` holds the lemma.
        info.data = const_cast<Term_*>(bb_key);
        info.flags = LEMMA_PROBLEM | LEMMA_NO_IE_DETECT | LEMMA_ITP_GROUPS;
        info.term = out.size() > 2 ? out[0].atom() : nullptr;
        Logger& l = log(4, "LAZ");
        if (l.enabled()) {
            l << "LAZ - B&B clause is:";
            for (TheoryLit x : out) l << (x.negated() ? " (not " : " ") << x.atom()->to_str() << (x.negated() ? ")" : "");
        }
        l << endlog;
        return info;
    }
    if (eqs_to_split.empty()) return info;
    Term_ const* e = eqs_to_split.back();
    eqs_to_split.pop_back();
    // Leaving the set as well lets retract_lemma queue the equality again.
    eqs_to_split_set.erase(e);
    ++num_split;
    Term_ const* a;
    Term_ const* b;
    {
        // The two inequalities are built without simplification so that they stay the plain atoms
        // the clause and its proof name. For x = y the clause is x = y, or not x <= y, or not y <=
        // x. The scope puts the manager's setting back at the end of the block.
        TermManager::SettingsScope scope(manager);
        manager->set_term_simplification(false);
        a = manager->make_leq(e->get_child(0), e->get_child(1));
        b = manager->make_leq(e->get_child(1), e->get_child(0));
    }
    for (Term_ const* x : {a, b}) {
        // An inequality that is already mapped belongs to the problem itself and must not be tied
        // to this split. A new one records the equality it came from, which retract_atom reads to
        // mark the equality as unsplit.
        if (!term_mapper.is_mapped(x)) {
            split_lits.insert(TheoryLit(x, false));
            split_map[x] = reinterpret_cast<std::uintptr_t>(e);
        }
    }
    out.push_back(TheoryLit(e, false));
    out.push_back(TheoryLit(a, true));
    out.push_back(TheoryLit(b, true));
    if (proofs) last_proof = new la::LaEqSplitLemma(e, a, b);
    info.data = const_cast<Term_*>(e);
    info.flags = LEMMA_PROBLEM | LEMMA_NO_IE_DETECT | LEMMA_DECISION_DEP | LEMMA_ITP_GROUPS;
    info.term = e;
    return info;
}

// Makes a withdrawn lemma available again: a branching key is forgotten so that the same split may
// be given once more, and an equality still marked as split goes back into the queue.
void LaSolverInterface::retract_lemma(void* data) {
    Term_ const* t = static_cast<Term_ const*>(data);
    if (t != nullptr) bb_given.erase(t);
    if (t == nullptr || !manager->is_equality(t->get_symbol())) return;
    auto sp = split_map.find(t);
    if (sp != split_map.end() && sp->second <= 3 && (sp->second & SPLIT)) queue_split(t);
}

// Queues the splits held back so far, except for equalities that occur positively only. Deferred
// equalities are taken up when there was nothing to queue; they are merely marked here and become
// lemmas from a later call on.
void LaSolverInterface::check_split_eqs() {
    bool any = false;
    for (auto& kv : split_map) {
        if (kv.second <= 3 && (kv.second & SPLIT) && (kv.second & NOT_QUEUED)) {
            if (polarity(kv.first) == POLARITY_POSITIVE) continue;
            queue_split(kv.first);
            kv.second &= ~std::uintptr_t(NOT_QUEUED);
            any = true;
        }
    }
    if (any) return;
    if (has_int && config->laz_enabled && !deferred_eqs.empty()) {
        // Unless told to split them anyway, mixed equalities stay deferred under interpolation.
        const bool keep_mixed = classifier != nullptr && !config->interpolation_laz_split_mixed_eq;
        // The kept equalities are moved to the front in their old order. retract_atom looks only
        // at the last entry, so the list has to stay in the order in which the atoms were told.
        std::size_t kept = 0;
        for (Term_ const* e : deferred_eqs) {
            if (keep_mixed && classifier->term_is_mixed(e)) {
                deferred_eqs[kept++] = e;
            } else {
                split_map[e] = SPLIT | NOT_QUEUED;
            }
        }
        deferred_eqs.resize(kept);
    }
}

// ---------------------------------------------------------------- interface terms

void LaSolverInterface::notify_interface_term(Term_ const* t) {
    if (!is_arith(t)) return;
    ensure_mapped(t);
    const SymbolTag::tag tag = manager->get_tag(t->get_symbol());
    if (tag != SymbolTag::PLUS && tag != SymbolTag::TIMES && !manager->is_number(t->get_symbol())) {
        const int v = term_mapper.variable(t, true);
        if (v > 0) simplex->add_interface_var(v);
    }
    interface_terms.insert(t);
    if (euf_fragment && !manager->is_number(t->get_symbol())) {
        euf_fragment = false;
        push_euf_fragment();
    }
}

void LaSolverInterface::retract_interface_term(Term_ const* t) { interface_terms.erase(t); }

// True for a numeral against a unary function application, such as f(x) = 3. Neither f(x) = g(y)
// nor f(x, y) = 3 qualifies.
bool LaSolverInterface::is_interesting_interface_equality(Term_ const* a, Term_ const* b) {
    if (!is_arith(a)) return false;
    auto unary_uf = [this](Term_ const* t) {
        return t->get_arity() == 1 && manager->is_uninterpreted_function(t->get_symbol());
    };
    const bool na = manager->is_number(a->get_symbol());
    const bool nb = manager->is_number(b->get_symbol());
    return (na && unary_uf(b)) || (nb && unary_uf(a));
}

// ---------------------------------------------------------------- backtracking

void LaSolverInterface::push_backtrack_point() {
    simplex->initialize();
    if (dl) dl->initialize();
}

// In fragment mode a level is just a marker in the trail. Otherwise the count of the level being
// left is saved and a new count starts at 0; the delayed queue gets a marker of its own, since its
// entries are not part of these counts.
void LaSolverInterface::new_decision_level() {
    if (euf_fragment) {
        euf_trail.push_back(-1);
        ++euf_levels;
        return;
    }
    level_counts.push_back(pushed_count);
    pushed_count = 0;
    if (config->delay_alien) {
        delayed.push_back(-1);
        ++delayed_levels;
    }
}

// Sets the low bit that assume cleared, once the atom that covered the interface equality is
// popped. From then on the equality is pushed again when it is derived.
void LaSolverInterface::activate_theory_eq(int c) {
    if (teq_atom_constraints.find(c) == teq_atom_constraints.end()) return;
    const TheoryLit l = term_mapper.constraint_to_lit(c);
    if (l == tlit_Undef) return;
    if (TheoryEq* e = teq_of(l.atom())) teq_map.find(e)->second |= 1;
}

// Undoes levels in the trail, on the solver stacks and in the delayed queue, each of which keeps
// its own record. The trail goes first because its levels lie above those in `level_counts`: with
// 2 counted levels and 3 in the trail, going back to level 4 drops one trail level and nothing
// else.
void LaSolverInterface::cancel_until(int level) {
    model_diseqs.clear();
    const std::size_t lv = level < 0 ? 0 : static_cast<std::size_t>(level);
    while (euf_fragment && euf_levels > 0 && euf_levels + level_counts.size() > lv) {
        while (!euf_trail.empty() && euf_trail.back() >= 0) euf_trail.pop_back();
        if (!euf_trail.empty()) euf_trail.pop_back();
        --euf_levels;
    }
    if (level_counts.size() > lv) {
        // `pushed_count` belongs to the innermost level and the vector to the outer ones. With
        // saved counts 2 and 3 and a current count of 4, going back to level 1 pops 4 constraints
        // and leaves 3 as the current count over a saved 2.
        while (level_counts.size() > lv) {
            for (int i = 0; i < pushed_count; ++i) activate_theory_eq(pop_simplex());
            pushed_count = level_counts.back();
            level_counts.pop_back();
        }
    }
    while (delayed_levels > lv && !delayed.empty()) {
        const int c = delayed.back();
        delayed.pop_back();
        if (c < 0) {
            --delayed_levels;
        } else {
            activate_theory_eq(c);
        }
    }
    if (pending_conflict_eq) {
        pending_conflict_eq->destroy();
        pending_conflict_eq = nullptr;
    }
}

// An interface equality made after constraint c can be pushed at a level below the atoms told
// before it (its reasons are older than they are), so the search may leave it on the simplex
// stack while those atoms are retracted. Takes every constraint above c off the stack and out
// of the queues, puts the older ones above it back in order and drops the taken ones from the
// counts of their levels.
void LaSolverInterface::unstack_constraints_above(int c) {
    const auto& st = simplex->constraint_stack_;
    std::size_t pos = st.size();
    // Finds the deepest entry that has to go. With stack 3, 9, 4 and c = 5 this is the 9: both it
    // and the 4 above it are popped, and the 4 is pushed back.
    for (std::size_t i = 0; i < st.size(); ++i) {
        if (st[i].first > c) {
            pos = i;
            break;
        }
    }
    std::vector<std::pair<int, int*>> popped;  // id, count of the level it was pushed at
    int* count = &pushed_count;
    int left = pushed_count;
    std::size_t li = level_counts.size();
    while (st.size() > pos) {
        // Walks down through levels with no pushes left, so that each popped constraint is paired
        // with the count of its own level. This relies on the counts adding up to the stack's
        // size; the pointers stay valid because `level_counts` is not resized here.
        while (left == 0) {
            assert(li > 0);
            --li;
            count = &level_counts[li];
            left = *count;
        }
        popped.emplace_back(pop_simplex(), count);
        --left;
    }
    // The list was filled from the top down, so reading it backwards restores the old order.
    for (auto it = popped.rbegin(); it != popped.rend(); ++it) {
        if (it->first > c) {
            --*it->second;
            activate_theory_eq(it->first);
        } else {
            // Pushed back without do_push, because the count of its level still includes it.
            push_to_simplex(it->first);
            if (laz_solver) laz_solver->notify_pushed_constraint(it->first);
        }
    }
    // Level markers are -1 and so are not above a constraint id; the queues keep their levels.
    auto above = [c](int x) { return x > c; };
    delayed.erase(std::remove_if(delayed.begin(), delayed.end(), above), delayed.end());
    euf_trail.erase(std::remove_if(euf_trail.begin(), euf_trail.end(), above), euf_trail.end());
}

// Retracts all constraints numbered above `c`, newest first. The first loop checks whether an
// interface equality is among them, as those may still be on the simplex stack and a pushed
// constraint cannot be retracted.
void LaSolverInterface::retract_internal_constraints_upto(int c) {
    for (int i = term_mapper.next_constraint_id - 1; i > c; --i) {
        if (internal_constraints.find(i) != internal_constraints.end()) {
            unstack_constraints_above(c);
            break;
        }
    }
    for (int i = term_mapper.next_constraint_id - 1; i > c; --i) {
        auto ic = internal_constraints.find(i);
        if (ic != internal_constraints.end()) {
            // The pointer is kept and the object destroyed last: erasing it from `teq_map` and
            // unmapping it both still read the equality.
            TheoryEq* e = ic->second;
            teq_map.erase(e);
            internal_constraints.erase(i);
            if (laz_solver) laz_solver->retract_constraint(i);
            constraint_mapper.retract_constraint(simplex.get(), i, dl.get());
            term_mapper.unmap_teq(e);
            e->destroy();
        } else {
            if (laz_solver) laz_solver->retract_constraint(i);
            constraint_mapper.retract_constraint(simplex.get(), i, dl.get());
            term_mapper.free_constraint(i);
        }
    }
}

// Atoms are retracted in the reverse order of telling, so `t` must be the newest. Whatever was
// numbered after it goes first, then its own constraints, then its mapping and the variables it
// brought in; the flags and queues that refer to it are cleaned up last.
void LaSolverInterface::retract_atom(Term_ const* t) {
    {
        // Terms can print exponentially large: build the text only when it is written.
        Logger& l = log(4, "LA");
        if (l.enabled()) l << "retract_atom: " << t->to_str();
        l << endlog;
    }
    assert(!told_atoms.empty() && told_atoms.back().first == t);
    const std::pair<int, int> ids = term_mapper.atom_ids(t);
    const int c = ids.first;
    auto sp = split_map.find(t);
    // A split equality has no negated constraint of its own to remove here, so everything above
    // `c` can go. In the other case the clean-up starts above the negation's id, and the atom's
    // two constraints are then removed explicitly.
    if (sp != split_map.end() && sp->second <= 3 && (sp->second & SPLIT)) {
        retract_internal_constraints_upto(c);
        if (laz_solver) laz_solver->retract_constraint(c);
        constraint_mapper.retract_constraint(simplex.get(), c, dl.get());
        split_map.erase(t);
    } else {
        retract_internal_constraints_upto(ids.second);
        if (laz_solver) {
            laz_solver->retract_constraint(ids.second);
            laz_solver->retract_constraint(c);
        }
        constraint_mapper.retract_constraint(simplex.get(), ids.second, dl.get());
        constraint_mapper.retract_constraint(simplex.get(), c, dl.get());
        // The atom is an inequality made by a split. Without it the split is incomplete, so the
        // equality, if it is still known, is marked as not queued and can be split again.
        if (sp != split_map.end()) {
            Term_ const* e = reinterpret_cast<Term_ const*>(sp->second);
            split_map.erase(t);
            auto se = split_map.find(e);
            if (se != split_map.end()) se->second |= NOT_QUEUED;
            split_lits.erase(TheoryLit(t, false));
        }
    }
    term_mapper.unmap_term(t);
    const int v = told_atoms.back().second;
    told_atoms.pop_back();
    // Skipped when the atom brought in no variable: the next free id then still equals the one
    // noted by tell_atom.
    if (term_mapper.next_var_id - 1 >= v) {
        term_mapper.free_vars_upto(v);
        if (laz_solver) laz_solver->retract_vars_upto(v);
    }
    constraint_mapper.free_vars_upto(v);
    if (has_alien && c == alien_constraint) {
        has_alien = false;
        alien_constraint = -1;
    }
    // The atom that ended the EUF fragment is gone, so the fragment holds again for the atoms that
    // remain.
    if (!euf_fragment && c == euf_break_constraint) {
        euf_fragment = true;
        euf_break_constraint = -1;
    }
    if (eqs_to_split_set.erase(t)) {
        for (std::size_t i = eqs_to_split.size(); i-- > 0;) {
            if (eqs_to_split[i] == t) {
                eqs_to_split.erase(eqs_to_split.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    teq_atom_constraints.erase(c);
    if (!deferred_eqs.empty() && deferred_eqs.back() == t) deferred_eqs.pop_back();
    // A unit lemma of this atom that was never handed out goes with it.
    unit_lemmas.erase(std::remove_if(unit_lemmas.begin(), unit_lemmas.end(),
                                     [t](TheoryLit l) { return l.atom() == t; }),
                      unit_lemmas.end());
}

// ---------------------------------------------------------------- models

void LaSolverInterface::build_model() {
    if (euf_fragment) return;
    if (laz_solver) {
        laz_solver->build_model(model_diseqs);
    } else {
        simplex->build_model(model_diseqs);
    }
}

std::uint64_t LaSolverInterface::model_epoch() const {
    return laz_solver ? laz_solver->get_model_epoch() : 0;
}

// Prepares the assignment that equal_in_model compares. Once the integer layer has a status of its
// own, its values are used; otherwise the simplex values are spread apart first and then moved off
// the disequalities, so that the second step sees the final values.
void LaSolverInterface::build_abstract_model() {
    model_diseqs.clear();
    if (euf_fragment) return;
    if (laz_solver && laz_solver->get_integral_status() != 0) {
        laz_solver->build_abstract_model(interface_terms);
        return;
    }
    if (!simplex->interface_vars_.empty()) {
        simplex->do_model_mutation(IntVarTest{manager, &term_mapper});
    }
    simplex->adjust_model_for_disequalities();
}

// Two terms with variables are compared directly. Otherwise their equality is turned into a linear
// form and evaluated: for x + 1 and y this can be x - y with constant -1, so x = 2 and y = 3 give
// -1 and the terms are equal. When a variable has no value the answer is true, so no disequality
// is recorded.
lbool LaSolverInterface::equal_in_model(Term_ const* a, Term_ const* b) {
    if (euf_fragment) return l_Undef;
    const int va = term_mapper.variable(a, true);
    const int vb = term_mapper.variable(b, true);
    if (va != 0 && vb != 0) {
        if (laz_solver && laz_solver->get_integral_status() != 0) {
            return laz_solver->equal_in_model(va, vb) ? l_True : l_False;
        }
        return simplex->are_equal(va, vb) ? l_True : l_False;
    }
    if (!is_arith(a)) return l_Undef;
    Term_ const* e = manager->make_equal(a, b);
    if (e == manager->make_true()) return l_True;
    if (e == manager->make_false()) return l_False;
    if (!should_handle(e)) return l_Undef;
    la::LinearTerm lt;
    if (!term_mapper.get_linear(e, lt)) return l_True;
    la::DNumber sum(0, 0), v;
    for (const la::Equation::VarCoeff& vc : lt.linear) {
        const bool has = laz_solver && laz_solver->get_integral_status() != 0
                             ? laz_solver->get_abstract_model_value(vc.var, &v)
                                    : simplex->get_abstract_value(vc.var, &v);
        if (!has) return l_True;
        sum.add_mul(v, vc.coeff);
    }
    if (sum == la::DNumber(lt.constant, 0)) return l_True;
    // The linear form reads as sum = constant, so the constant is negated to obtain a row that
    // must differ from 0. build_model uses these rows later.
    la::Equation row = lt.linear;
    QNumber k = lt.constant;
    k.self_neg();
    if (!k.is_zero()) row.add_const(k);
    model_diseqs.push_back(std::move(row));
    return l_False;
}

// A term with a variable of its own is read from the model, with 0 when it has no value; another
// arithmetic term is computed from its variables. Null means that this solver has no say about the
// term.
Term_ const* LaSolverInterface::get_model_value(Term_ const* t) {
    if (euf_fragment || !is_arith(t)) return nullptr;
    const int v = term_mapper.variable(t, true);
    if (v == 0) return do_eval_model(t);
    QNumber value;
    if (!model_var_value(v, &value)) value = QNumber(0);
    return manager->make_number(value);
}

// An integer variable that no active constraint bounds may keep a fractional value from rows
// of constraints popped since (its atom cancelled out, as in x <= x); any integer will do, and
// the integer checks keep every bounded one integral.
bool LaSolverInterface::model_var_value(int v, QNumber* out) {
    const bool has = laz_solver ? laz_solver->get_model_value(v, out) : simplex->get_value(v, out);
    if (!has || out->is_integer()) return has;
    Term_ const* t = term_mapper.term(v);
    // Rounding goes down, so 5/2 becomes 2 and -5/2 becomes -3.
    if (t && t->get_symbol()->get_output_type() == manager->get_int_type()) *out = out->floor();
    return true;
}

Term_ const* LaSolverInterface::do_eval_model(Term_ const* t) {
    la::LinearTerm lt;
    if (!term_mapper.get_linear(t, lt)) return nullptr;
    QNumber sum(0), value;
    for (const la::Equation::VarCoeff& vc : lt.linear) {
        if (!model_var_value(vc.var, &value)) continue;
        value *= vc.coeff;
        sum += value;
    }
    // The constant sits on the right-hand side, so it is subtracted: x + 3 is stored as x with
    // constant -3, and x = 2 gives 2 - (-3) = 5. Variables without a value have counted as 0.
    sum -= lt.constant;
    return manager->make_number(sum);
}

void LaSolverInterface::check_products() {
    // With the non-linear solver on, it refines the products; without it a product variable
    // is free, and a point where one is not its product is no model.
    if (!has_nonlinear_constraints() || config->parent->na.enabled || has_lemmas()) return;
    if (!check_nonlinear_model()) throw TerminationTest::terminated("incomplete");
}

// Checks each product against the values of its factors. The model is built first, then the values
// of the factors are substituted into the product and the result is compared with the product
// variable's own value: factors 2 and 3 with a product value of 5 give 6, and the answer is false.
bool LaSolverInterface::check_nonlinear_model() {
    build_model();
    // The LA variables inside the products, but for the products themselves.
    hsh::HashSet<Term_ const*> visited, leaves;
    std::vector<Term_ const*> stack;
    for (int p : term_mapper.nonlinear_vars) {
        Term_ const* product = term_mapper.term(p);
        stack.push_back(product);
        while (!stack.empty()) {
            Term_ const* u = stack.back();
            stack.pop_back();
            if (!visited.insert(u).second) continue;
            if (term_mapper.variable(u, true) != 0) leaves.insert(u);
            for (Term_ const* c : *u) stack.push_back(c);
        }
        // The product must be computed from its factors and not replaced by its own value.
        // `visited` is shared by all products, so one removed here is not added again when it
        // turns up inside another.
        leaves.erase(product);
    }
    // The products over values fold to numerals through the manager's simplifier, also when
    // the context builds its terms as given.
    struct SimplificationOn {
        // The setting in force is saved before it is changed and restored by the destructor, so
        // both return paths and an exception leave the manager as it was.
        TermManager* mgr;
        bool saved;
        ~SimplificationOn() { mgr->set_term_simplification(saved); }
    } on{manager, manager->get_term_simplification()};
    if (manager->get_simplifier()) manager->set_term_simplification(true);
    TermManager::TermMap values;
    for (Term_ const* l : leaves) {
        if (Term_ const* v = get_model_value(l)) values[l] = v;
    }
    for (int p : term_mapper.nonlinear_vars) {
        Term_ const* product = term_mapper.term(p);
        Term_ const* m = get_model_value(product);
        if (!m) continue;
        Term_ const* r = manager->substitute(product, values, manager->get_visit_marks(), false);
        // Comparing pointers is enough for equal numerals, which are one term in the manager. A
        // product that does not fold to a numeral differs from its value and counts as a mismatch.
        if (r == m) continue;
        Logger& l = log(2, "LA");
        if (l.enabled()) {
            l << "eval_nonlinear: evaluation of " << product->to_str() << " gives " << r->to_str()
              << ", but expected is " << m->to_str();
        }
        l << endlog;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- statistics, hooks

TheorySolver::Stats LaSolverInterface::get_stats() const {
    Stats out;
    out.emplace_back("num equalities split", std::to_string(num_split));
    out.emplace_back("num branch and bound lemmas given", std::to_string(num_bb_lemmas));
    for (auto& p : simplex->get_stats()) out.push_back(p);
    if (laz_solver) laz_solver->get_stats(out);
    if (dl) dl->get_stats(out);
    return out;
}

void LaSolverInterface::print_extra_stats(std::ostream& os) const {
    simplex->print_stats(os);
    if (dl) dl->print_stats(os);
}

proof::Proof* LaSolverInterface::get_conflict_proof() { return proof::share(last_proof); }

proof::Proof* LaSolverInterface::get_implied_proof(TheoryLit l) {
    auto it = expl_map.find(term_mapper.lit_to_constraint(l));
    return it == expl_map.end() ? nullptr : proof::share(it->second.proof);
}

// Gives away the reference held in `last_proof`, so a second call returns null.
// get_conflict_proof, by contrast, adds a reference and can be called repeatedly.
proof::Proof* LaSolverInterface::get_lemma_proof(void*) {
    proof::Proof* p = last_proof;
    last_proof = nullptr;
    return p;
}

// Built on first use and kept, so interpolants, split proofs and external proofs all go through
// the same object.
la::InterpolationHooks* LaSolverInterface::interpolation_hooks() {
    if (!itp_hooks) {
        itp_hooks = la::make_interpolation_hooks(
            manager, simplex.get(), &term_mapper, internal_constraints, config->interpolation_mode,
            config->interpolation_laz_use_floor, termination_test);
    }
    return itp_hooks.get();
}

Term_ const* LaSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                       proof::Proof* p) {
    return interpolation_hooks()->get_interpolant(c, p);
}

std::pair<proof::Proof*, proof::Proof*> LaSolverInterface::split_mixed_proof(
    itp::TheoryAtomClassifier* c, proof::Proof* p, itp::EqItpMap& map) {
    return interpolation_hooks()->split_mixed_proof(c, p, map);
}

ExternalProof* LaSolverInterface::get_external_proof(ProofManager* m, proof::Proof* p) {
    return interpolation_hooks()->get_external_proof(m, p);
}

// A linear-arithmetic search whose label has an LA variable is kept. The simplex and the
// integer layer have no optimization of their own: they refuse it, so the answer is false
// while the search stays recorded for optimization_store_optimum.
bool LaSolverInterface::optimization_set(opt::OptSearch* s) {
    opt_search = nullptr;
    if (!s || opt::kind_of(s) != opt::SearchKind::LA) return false;
    opt_var = term_mapper.variable(opt::label_of(s), true);
    if (opt_var < 1) return false;
    // Recorded after the checks on kind and label, so a search refused for either of these leaves
    // no trace in `opt_search` and optimization_store_optimum answers false for it.
    opt_search = s;
    simplex->optimization_set(s, opt_var);
    simplex->optimization_unset();
    if (laz_solver) laz_solver->optimization_unset();
    return false;
}

bool LaSolverInterface::optimization_unset() {
    opt_search = nullptr;
    opt_var = -1;
    simplex->optimization_unset();
    if (laz_solver) laz_solver->optimization_unset();
    return true;
}

// Hands the search the integer layer's value of the label as a candidate (value source 2).
bool LaSolverInterface::optimization_store_optimum() {
    if (!opt_search) return false;
    simplex->optimization_store_optimum();
    if (!laz_solver) return true;
    // The label's value is read from the abstract model, which therefore has to be rebuilt for the
    // current assignment first.
    build_abstract_model();
    if (opt_var != 0) {
        la::DNumber v;
        if (laz_solver->get_abstract_model_value(opt_var, &v)) {
            opt::la_candidate_store(opt_search, v, 2);
        }
    } else {
        opt::la_candidate_store(opt_search, do_eval_model(opt::label_of(opt_search)), 2);
    }
    return true;
}

}  // namespace tarn
