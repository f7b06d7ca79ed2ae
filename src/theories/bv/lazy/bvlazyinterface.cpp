// The lazy bit-vector solver's state: construction, atoms and their labels, interface terms,
// assumptions, decision levels, backtrack points, the FP/BV hooks, statistics and logging.
// Assuming a literal and opening or cancelling a level are vector operations; the inner
// engine is touched only by bit-blasting, backtrack points and the complete check.
#include "theories/bv/lazy/bvlazyinterface.h"

#include <cassert>
#include <cstdlib>
#include <string>

#include "numbers/numbers.h"
#include "rewriting/iesimplifier.h"
#include "sat/dpllsolver.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/aigwordclausifier.h"
#include "theories/bv/bvinterpolator.h"
#include "theories/bv/wordclausifier.h"
#include "theory/optimizationhooks.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace bv {
namespace lazy {

// Maps the configured interpolation mode to the interpolator's own mode number through a table, so
// 1 becomes 3 and 3 becomes 1. A value outside 0 to 4 falls back to 0 instead of reading past the
// table.
int interpolator_mode(int interpolation_mode) {
    static const int modes[] = {0, 3, 4, 1, 2};
    return interpolation_mode >= 0 && interpolation_mode <= 4 ? modes[interpolation_mode] : 0;
}

LazyBVSolverInterface::LazyBVSolverInterface(Configuration::Theory::Bv* config,
                                             TermManager* manager)
    : TheorySolver(manager), bv_config(config) {
    if (config->bit_blast_mode == 0) {
        clausifier.reset(new WordClausifier(manager, config));
    } else {
        clausifier.reset(new AigWordClausifier(manager, config, false));
    }
    // The inner engine takes its SAT settings from `theory.bv.lazydpll.` and every top-level
    // setting (proof generation included) from the built-in defaults.
    config->lazydpll.copy_to(&dpll_config.dpll);
    // The engine receives the address of this object's own settings copy, so the copy above has to
    // be filled before this point.
    dpll_solver.reset(new DpllSolver(&dpll_config.dpll, manager));
    dpll_solver->set_logger(logger, name, std::string(name) + ": ");
    sink.reset(new LazyClauseSink(dpll_solver.get()));
    atom_map.set_logger(logger);
    // The literal that stands for true goes in as a unit clause before any backtrack point is
    // opened, so no later pop takes it away.
    const BvLit t = clausifier->bit_blast(manager->make_true(), sink.get());
    sink->current_clause.assign(1, t);
    sink->add_clause();
}

// assumed_eqs owns the equality copies. The values of eq_explanations point to those same copies
// and must not be destroyed a second time.
LazyBVSolverInterface::~LazyBVSolverInterface() {
    for (TheoryEq* e : assumed_eqs) e->destroy();
    proof::release(conflict_proof);
    if (pending_conflict_eq) pending_conflict_eq->destroy();
    dpll_solver.reset();
    delete interpolator;
    sink.reset();
    clausifier.reset();
}

// Callers test this before building a message, so the text of a term is not produced when its
// level is off. The logger must be set by then.
bool LazyBVSolverInterface::logs(int level) const {
    return logger->verbosity >= level && logger->section_enabled(name);
}

bool LazyBVSolverInterface::proofs_on() const {
    return bv_config->parent->parent->proof_generation;
}

void LazyBVSolverInterface::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    dpll_solver->set_logger(l, name, "");
    clausifier->set_logger(l);
    atom_map.set_logger(l);
}

void LazyBVSolverInterface::set_logger(Logger* l, const char* section) {
    // The name has to be stored first, because the call below passes it on to the inner engine as
    // the section.
    name = section;
    set_logger(l);
}

void LazyBVSolverInterface::set_termination_test(const TerminationTest* t) {
    TheorySolver::set_termination_test(t);
    clausifier->set_termination_test(t);
    dpll_solver->set_termination_test(t);
    // The interpolator is made on first use, and get_interpolator then hands it the current test.
    // Only one that already exists needs the update here.
    if (interpolator) interpolator->set_termination_test(t);
}

// An equality is accepted by the type of its left side alone. Boolean connectives and constants
// belong to this solver only when handle_boolean_connectives is set.
bool LazyBVSolverInterface::should_handle(Term_ const* atom) const {
    switch (manager->get_tag(atom->get_symbol())) {
        case SymbolTag::EQ:
            return manager->is_bv_type(atom->get_child(0)->get_symbol()->get_output_type());
        case SymbolTag::BV_ULT:
        case SymbolTag::BV_SLT:
        case SymbolTag::BV_ULE:
        case SymbolTag::BV_SLE:
            return true;
        case SymbolTag::TRUE:
        case SymbolTag::FALSE:
        case SymbolTag::AND:
        case SymbolTag::OR:
        case SymbolTag::NOT:
        case SymbolTag::IFF:
            return handle_boolean_connectives;
        default:
            return false;
    }
}

// Judges a term by its top symbol; only an equality looks further, being alien as soon as one side
// is.
bool LazyBVSolverInterface::is_alien(Term_ const* t) {
    const SymbolTag::tag g = manager->get_tag(t->get_symbol());
    switch (g) {
        case SymbolTag::EQ:
            return is_alien(t->get_child(0)) || is_alien(t->get_child(1));
        case SymbolTag::AND:
        case SymbolTag::OR:
        case SymbolTag::NOT:
        case SymbolTag::IFF:
            return !handle_boolean_connectives;
        case SymbolTag::FP_TO_SBV:
        case SymbolTag::FP_TO_UBV:
        case SymbolTag::FP_AS_IEEEBV:
        case SymbolTag::INT_TO_BV:
            return false;
        default:
            break;
    }
    // This range test relies on the order of the tag enumeration: a tag placed between these two
    // counts as a bit-vector operator.
    if (g >= SymbolTag::BV_CONCAT && g <= SymbolTag::BV_SEXT) return false;
    Symbol const* s = t->get_symbol();
    if (!manager->is_bv_type(s->get_output_type())) return true;
    // Among the remaining terms of bit-vector type, constants, if-then-else terms and numbers are
    // native; an application of another symbol is alien.
    return !(manager->is_constant(s) || manager->is_term_ite(s) || manager->is_number(s));
}

std::uint16_t LazyBVSolverInterface::tell_atom(Term_ const* atom) {
    if (logs(4)) log(4) << "tell_atom: " << atom->to_shallow_str() << endlog;
    if (!should_handle(atom)) {
        if (logs(4))
            log(4) << "don't have to handle this!: " << atom->get_symbol()->get_output_type()
                   << endlog;
        return tell_answer(false, false);
    }
    last_told_atom = atom;
    if (atom_map.has_atom(atom)) {
        // A repeated tell is only stacked, so that its retraction undoes the repeat and not the
        // label. After telling an atom twice, the first retract_atom pops this entry and the
        // second removes the atom.
        retold_atoms.push_back(atom);
    } else {
        do_tell_atom(atom);
    }
    return tell_answer(true, true);
}

// Gives the atom a label unless it has one, so repeated calls are harmless. Interface equalities
// come through here as well as told atoms, and these are not recorded in last_told_atom.
void LazyBVSolverInterface::do_tell_atom(Term_ const* atom) {
    if (atom_map.has_atom(atom)) return;
    BvLit l = clausifier->bit_blast(atom, sink.get());
    refuse_unshared_fp_terms(*clausifier, atom);
    if (logs(4)) {
        Logger& out = log(4) << "   is represented by ";
        if (l == l_undef) {
            out << "?";
        } else if (l == l_true) {
            out << "T";
        } else if (l == l_false) {
            out << "F";
        } else {
            out << (l < 0 ? "~" : "") << AtomMap::var_of(l);
        }
        out << ": " << AtomMap::var_of(l) << endlog;
    }
    // Every atom has a label of its own, even when two atoms share a circuit output or fold to
    // constants: the first keeps the output, later ones get a fresh variable tied to it.
    if (atom_map.has_var(AtomMap::var_of(l))) {
        // True and false share variable index -1 (|1| - 2), so a second atom that folds to either
        // constant also lands here. With l = 7 already in use and b = 9, the clauses (-9 7) and (9
        // -7) make the two literals equal. For a constant l they simply fix b.
        const BvLit b = sink->new_atom();
        sink->clause(-b, l);
        sink->clause(b, -l);
        l = b;
    }
    atom_map.add_atom(atom, l);
}

// Asserts the formula itself: its label becomes a unit clause, so it constrains the solves without
// being on the trail.
void LazyBVSolverInterface::tell_unlabeled_atom(Term_ const* formula) {
    do_tell_atom(formula);
    sink->current_clause.assign(1, atom_map.get_label(formula));
    sink->add_clause();
}

void LazyBVSolverInterface::retract_atom(Term_ const* atom) {
    if (logs(4)) log(4) << "retract_atom: " << atom->to_shallow_str() << endlog;
    if (!atom_map.has_atom(atom)) return;
    // Only the top of the stack is compared, so retractions are expected in the reverse order of
    // the tells.
    if (!retold_atoms.empty() && retold_atoms.back() == atom) {
        retold_atoms.pop_back();
    } else {
        atom_map.remove_atom(atom);
        clausifier->retract_upto(atom);
    }
    last_told_atom = nullptr;
    // The interface terms hang on the atom told just before the first of them. Once it is
    // retracted, assume ignores theory equalities again until another interface term arrives.
    if (atom == interface_anchor_atom) {
        has_interface_terms = false;
        interface_anchor_atom = nullptr;
    }
}

void LazyBVSolverInterface::notify_interface_term(Term_ const* t) {
    if (!manager->is_bv_type(t->get_symbol()->get_output_type())) return;
    // A term whose bits already exist needs no circuit, but it still counts as an interface term
    // below.
    if (!clausifier->is_cached(t)) {
        clausifier->notify_interface_term(t, sink.get());
        refuse_unshared_fp_terms(*clausifier, t);
    }
    if (!has_interface_terms) {
        has_interface_terms = true;
        interface_anchor_atom = last_told_atom;
    }
}

// Only records the literal, so it cannot report a conflict. The label is looked up when check
// rebuilds the assumptions.
bool LazyBVSolverInterface::assume(TheoryLit l) {
    if (logs(2)) {
        Logger& out = log(2) << "Assumming: (" << l.atom()->get_id() << ") ";
        if (l.negated()) {
            out << "(not " << l.atom() << ")";
        } else {
            out << l.atom();
        }
        out << "\n" << endlog;
    }
    trail.push_back(l);
    return true;
}

// Keeps a copy of its own, so e stays with the caller. At most one equality is pending: an earlier
// copy is destroyed first.
void LazyBVSolverInterface::set_pending(TheoryEq* e) {
    if (pending_conflict_eq) pending_conflict_eq->destroy();
    pending_conflict_eq = e->new_copy();
}

// Returns false only when the equality is false by itself, either after simplification or by its
// label; the reason then waits in pending_conflict_eq. Clashes with other assumptions are left to
// check.
bool LazyBVSolverInterface::assume(TheoryEq* e) {
    if (!has_interface_terms) return true;
    if (!manager->is_bv_type(e->lhs->get_symbol()->get_output_type())) {
        if (logs(2)) log(2) << "not my problem .." << endlog;
        return true;
    }
    if (logs(2))
        log(2) << "Asserting theory eq: " << e->lhs->get_id() << " = " << e->rhs->get_id()
               << endlog;
    Term_ const* q = make_interface_equality(manager, e->lhs, e->rhs);
    if (q == manager->make_true()) return true;
    if (q == manager->make_false()) {
        set_pending(e);
        return false;
    }
    do_tell_atom(q);
    const BvLit l = atom_map.get_label(q);
    if (l == l_true) return true;
    if (l == l_false) {
        set_pending(e);
        return false;
    }
    TheoryEq* copy = e->new_copy();
    assumed_eqs.push_back(copy);
    // The placeholder marks the position of the equality on the trail. The k-th placeholder
    // belongs to the k-th entry of assumed_eqs, so both must grow and shrink together; check and
    // cancel_until count on it.
    trail.push_back(tlit_Undef);
    // With delayed equalities, check fills eq_explanations itself just before its second solve.
    if (bv_config->delay_propagated_eqs) return true;
    // The oldest assumption of an equality explains it: it stays longest.
    const TheoryLit ql(q, false);
    if (eq_explanations.find(ql) == eq_explanations.end()) eq_explanations[ql] = copy;
    if (logs(2)) {
        log(2) << "Assuming the following tlit:" << endlog;
        log(2) << "\tTheoryLit: " << q << endlog;
        log(2) << "\tSatlit: " << AtomMap::var_of(l) << endlog;
    }
    return true;
}

// Rebuilds the literal from the two sides. It must give the same term that assume labelled, since
// both the atom map and eq_explanations are searched with it.
TheoryLit LazyBVSolverInterface::eq_literal(const TheoryEq* e) const {
    return TheoryLit(make_interface_equality(manager, e->lhs, e->rhs), false);
}

void LazyBVSolverInterface::new_decision_level() {
    if (logs(2)) log(2) << "creating new level: " << endlog;
    level_marks.push_back(trail.size());
}

// Keeps the first `level` levels and undoes the rest; a level that is not open changes nothing.
// With marks 0, 2, 5 and a trail of 7 entries, cancelling to 1 cuts the trail to 2 entries and
// leaves one mark.
void LazyBVSolverInterface::cancel_until(int level) {
    if (logs(2)) log(2) << "canceling until: " << level << endlog;
    if (level < 0 || static_cast<std::size_t>(level) >= level_marks.size()) return;
    const std::uint64_t p = level_marks[level];
    while (trail.size() > p) {
        if (trail.back() == tlit_Undef) {
            TheoryEq* e = assumed_eqs.back();
            assumed_eqs.pop_back();
            auto it = eq_explanations.find(eq_literal(e));
            // The entry goes only if it points to this very copy. When the same equality was
            // assumed at levels 1 and 3, cancelling to 2 destroys the newer copy and the older one
            // goes on explaining it.
            if (it != eq_explanations.end() && it->second == e) eq_explanations.erase(it->first);
            e->destroy();
        }
        trail.pop_back();
    }
    level_marks.resize(level);
    // A conflict equality of a cancelled level may no longer hold: its explanation would be
    // empty, an unconditional contradiction.
    if (pending_conflict_eq) {
        pending_conflict_eq->destroy();
        pending_conflict_eq = nullptr;
    }
}

void LazyBVSolverInterface::push_backtrack_point() {
    model_valid = false;
    atom_map.push_backtrack_point();
    clausifier->push_backtrack_point();
    dpll_solver->push_backtrack_point();
}

void LazyBVSolverInterface::pop_backtrack_point() {
    // model_holds compares only the numbers of clauses and variables, which can reach their old
    // values again after a pop and new atoms. The stored model is therefore dropped explicitly.
    model_valid = false;
    // The three parts are popped in the reverse of the order in which they were pushed.
    dpll_solver->pop_backtrack_point();
    clausifier->pop_backtrack_point();
    atom_map.pop_backtrack_point();
}

void LazyBVSolverInterface::set_fp_bv_combination(FpBvCombination* c) {
    clausifier->set_fp_combination(c);
}

void LazyBVSolverInterface::fp_bv_comb_notify_tell(Term_ const*) {
    throw Exception("unsupported", true);
}

void LazyBVSolverInterface::fp_bv_comb_notify_retract(Term_ const*) {
    throw Exception("unsupported", true);
}

void LazyBVSolverInterface::fp_bv_comb_get_bits(Term_ const*, std::vector<BvLit>&) {
    throw Exception("unsupported", true);
}

TheorySolver::Stats LazyBVSolverInterface::get_stats() const {
    const DpllSolver::Stats s = dpll_solver->get_stats();
    Stats out;
    out.emplace_back("num sat vars", std::to_string(dpll_solver->next_var()));
    out.emplace_back("num sat clauses", std::to_string(sink->num_clauses()));
    out.emplace_back("dpll restarts", std::to_string(s.restarts));
    out.emplace_back("dpll decisions", std::to_string(s.decisions));
    out.emplace_back("dpll propagations", std::to_string(s.propagations));
    out.emplace_back("dpll conflicts", std::to_string(s.conflicts));
    return out;
}

// A bit-vector objective's bits in the inner engine are steered toward the search's hint.
bool LazyBVSolverInterface::optimization_set(opt::OptSearch* s) {
    // The preferences only guide the search, so a search of another kind, a missing hint or a
    // label without bits is no failure and the answer is true.
    if (opt::kind_of(s) != opt::SearchKind::BV) return true;
    if (!bv_config->optimization_phase && !bv_config->optimization_branching) return true;
    Term_ const* label = opt::label_of(s);
    const QNumber* hint = opt::phase_hint_of(s);
    std::vector<BvLit> bits;
    if (label && hint && clausifier->get_bits(label, bits)) prefer_bits(bits, *hint);
    return true;
}

void LazyBVSolverInterface::prefer_bits(const std::vector<BvLit>& bits, const QNumber& value) {
    if (!bv_config->optimization_phase && !bv_config->optimization_branching) return;
    // The next check solves again under the new preferences.
    model_valid = false;
    // Goes from the highest index down, so the high bits are registered for branching before the
    // low ones.
    for (std::size_t i = bits.size(); i-- > 0;) {
        const BvLit b = bits[i];
        // Constant and undefined bits have no variable to steer.
        if (b == l_undef || b == l_true || b == l_false) continue;
        const int v = std::abs(b) - 2;
        if (bv_config->optimization_phase) {
            // The wanted value of the variable is the hint's bit, flipped for a negated literal.
            // For b = -7 and a hint bit of 1, variable 5 is steered to false, which makes the
            // literal true.
            const bool one = value.get_bit(i) != (b < 0);
            dpll_solver->set_polarity(v, one ? l_True : l_False);
            dpll_solver->set_phase(v, one ? 0 : 1);
        }
        if (bv_config->optimization_branching) dpll_solver->add_preferred_for_branching(v);
    }
}

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
