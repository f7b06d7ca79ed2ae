/*
 * Forwards the theory-solver calls to whichever of two array engines the constructor made, testing
 * `lod_solver` to tell them apart. The lemmas-on-demand engine is passed assumed literals,
 * decision levels and backtracking; the other is not passed the literals, since it works on the
 * shared e-graph. For that other engine `set_ready` is a gate: a non-approximate `check` or
 * `build_abstract_model` opens it and `cancel_until` closes it. `abstract_model_built` follows the
 * same course and, with interpolation on, decides whether non-local lemmas are allowed. Conflict
 * literals are stored so that a proof can be built from them afterwards.
 */
#include "theories/arr/arrsolverinterface.h"

#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/arr/arrsolver.h"
#include "theories/arr/arrsolverlod.h"
#include "theories/euf/eufsolverinterface.h"
#include "util/logger.h"

namespace tarn {

ArrSolverInterface::ArrSolverInterface(Configuration::Theory::Arr* config, TermManager* manager,
                                       TheorySolver* euf)
    : TheorySolver(manager), config(config), mode(config->mode) {
    EufSolverInterface* e = dynamic_cast<EufSolverInterface*>(euf);
    // The engine of modes 0 and 2 works on the shared e-graph, which holds nothing while EUF
    // is disabled; the lemmas-on-demand engine then brings its own.
    if (mode == 1 || !config->parent->euf.enabled) {
        lod_solver = new arr::ArraySolverLOD(config, manager, e);
        lod_solver->set_logger(logger);
    } else {
        solver = new arr::Solver(config, manager, e ? e->get_solver() : nullptr);
        solver->set_logger(logger);
    }
}

// The engine that was not chosen is still null here, and so is the interpolator if no interpolant
// was ever requested; `delete` accepts null.
ArrSolverInterface::~ArrSolverInterface() {
    delete interpolator;
    delete solver;
    delete lod_solver;
}

void ArrSolverInterface::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    if (lod_solver) {
        lod_solver->set_logger(l);
    } else {
        solver->set_logger(l);
    }
}

void ArrSolverInterface::set_termination_test(const TerminationTest* t) {
    if (lod_solver) {
        lod_solver->set_termination_test(t);
    } else {
        solver->set_termination_test(t);
    }
}

// Only the weak-equivalence engine receives the checker; the lemmas-on-demand engine runs without
// it.
void ArrSolverInterface::set_polarity_checker(const PolarityChecker* p) {
    TheorySolver::set_polarity_checker(p);
    if (solver) solver->set_polarity_checker(p);
}

void ArrSolverInterface::set_classifier(itp::AtomClassifier* c) {
    TheorySolver::set_classifier(c);
    if (lod_solver) {
        lod_solver->set_classifier(c);
    } else {
        solver->set_classifier(c);
    }
}

void ArrSolverInterface::set_model_computer(arr::ModelComputer* mc) {
    if (lod_solver) {
        lod_solver->set_model_computer(mc);
    } else if (config->parent->parent->model_generation) {
        solver->set_model_computer(mc);
    }
}

bool ArrSolverInterface::should_own(Term_ const* atom) const {
    Type const* arg = nullptr;
    // `arg` is filled by `is_equality`, so that call has to stay first in the chain.
    return manager->is_equality(atom->get_symbol(), &arg) && arg && manager->is_array_type(arg);
}

// Ownership and handling are separate answers. The weak-equivalence engine is told of every atom,
// owned or not, and `tell_answer` packs both results into the returned flags; the lemmas-on-demand
// engine computes the whole answer itself.
std::uint16_t ArrSolverInterface::tell_atom(Term_ const* atom) {
    log(4, "ARR") << "tell_atom: " << outshallowterm(manager, atom) << endlog;
    if (lod_solver) return lod_solver->tell_atom(atom);
    bool owned = should_own(atom);
    bool handled = solver->tell_atom(atom);
    log(4, "ARR") << "tell_atom: " << outshallowterm(manager, atom) << ": "
                  << (owned ? "owned" : "pass") << (handled ? "/handled" : "") << endlog;
    return tell_answer(owned, handled);
}

void ArrSolverInterface::retract_atom(Term_ const* atom) {
    if (lod_solver) {
        lod_solver->retract_atom(atom);
    } else {
        solver->retract_atom(atom);
    }
}

void ArrSolverInterface::new_decision_level() {
    // A new decision changes the assignment, so an abstract model built before it no longer counts
    // and `check` goes back to local lemmas under interpolation.
    abstract_model_built = false;
    if (lod_solver) lod_solver->new_decision_level();
}

void ArrSolverInterface::cancel_until(int level) {
    abstract_model_built = false;
    if (lod_solver) {
        lod_solver->cancel_until(level);
    } else {
        // Backtracking closes the gate; it opens again at the next non-approximate check or
        // abstract model.
        solver->set_ready(false);
    }
}

void ArrSolverInterface::push_backtrack_point() {
    if (lod_solver) lod_solver->push_backtrack_point();
}

void ArrSolverInterface::pop_backtrack_point() {
    if (lod_solver) {
        lod_solver->pop_backtrack_point();
    } else {
        // The queued lemmas of this engine are discarded on a pop, so that none outlives the scope
        // in which it was built.
        solver->drop_queued_lemmas();
    }
}

// Assuming a literal does not fail here: the result is true for both engines, and trouble surfaces
// later through `check`, as a conflict or as lemmas.
bool ArrSolverInterface::assume(TheoryLit l) {
    if (lod_solver) lod_solver->assume(l);
    return true;
}

void ArrSolverInterface::get_conflict(std::vector<TheoryLit>& out) {
    if (lod_solver) lod_solver->get_conflict(out);
    // `get_conflict_proof` reads this copy, so it must be called after this method and before the
    // next conflict overwrites the copy. With proofs off the copy stays empty.
    if (config->parent->parent->proof_generation) conflict = out;
}

// The stored literals are jointly impossible, so the clause is their negation: a conflict {p, ~q}
// gives the clause (~p or q).
proof::Proof* ArrSolverInterface::get_conflict_proof() {
    std::vector<TheoryLit> clause;
    clause.reserve(conflict.size());
    for (TheoryLit l : conflict) clause.push_back(~l);
    return new arr::RoWProof(clause);
}

bool ArrSolverInterface::check(bool approx) {
    Configuration* top = config->parent->parent;
    if (lod_solver) {
        // Non-local lemmas are allowed only in a final check that follows `build_abstract_model`
        // on the same assignment; an approximate check stays local even then.
        if (top->interpolation) lod_solver->set_only_local_lemmas(approx || !abstract_model_built);
        return lod_solver->check(approx);
    }
    if (top->interpolation && classifier) {
        solver->set_only_local_lemmas(approx ? true : !abstract_model_built);
    }
    // A final check may be the last one before the answer: the theory manager asks for the
    // abstract model only after the checks of a total assignment (and never under interface
    // equality policy 3), so waiting for it would let an assignment that violates the array
    // axioms through. Lemmas are valid whenever they are made.
    if (!approx) solver->set_ready(true);
    return solver->check(approx);
}

bool ArrSolverInterface::has_lemmas() {
    return lod_solver ? lod_solver->has_lemmas() : solver->has_lemmas();
}

TheorySolver::LemmaInfo ArrSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
    LemmaInfo info = lod_solver ? lod_solver->get_lemma(out) : solver->get_lemma(out);
    // A lemma atom outside every interpolation group would later be taken for a mixed pivot
    // of the ie-local machinery: with interpolation on, new atoms join the groups they fit.
    if (config->parent->parent->interpolation) info.flags |= LEMMA_ITP_GROUPS;
    return info;
}

proof::Proof* ArrSolverInterface::get_lemma_proof(void* data) {
    // The weak-equivalence engine ignores `data` and returns the proof of its last lemma, so the
    // proof has to be fetched before another lemma is taken.
    return lod_solver ? lod_solver->get_lemma_proof(data) : solver->get_last_lemma_proof();
}

void ArrSolverInterface::retract_lemma(void* data) {
    if (lod_solver) {
        lod_solver->retract_lemma(data);
    } else {
        // For this engine `data` must be a term, the kind of handle its write and read-over-write
        // lemmas carry; the cast does not check it.
        solver->retract_lemma(static_cast<Term_ const*>(data));
    }
}

void ArrSolverInterface::build_model() {
    if (lod_solver) {
        lod_solver->build_model();
    } else {
        solver->build_model();
    }
}

Term_ const* ArrSolverInterface::get_model_value(Term_ const* t) {
    return lod_solver ? lod_solver->get_model_value(t) : solver->get_model_value(t);
}

bool ArrSolverInterface::decided_in_model(Term_ const* atom) {
    return !lod_solver || lod_solver->decided_in_model(atom);
}

void ArrSolverInterface::build_abstract_model() {
    abstract_model_built = true;
    // For the lemmas-on-demand engine only the flag matters, as it lifts the restriction to local
    // lemmas in `check`.
    if (lod_solver) return;
    solver->set_ready(true);
    solver->build_abstract_model();
}

lbool ArrSolverInterface::equal_in_model(Term_ const* a, Term_ const* b) {
    // The lemmas-on-demand engine offers no verdict, so the answer is undefined instead of a
    // guess; the other engine decides every pair.
    if (lod_solver) return l_Undef;
    return solver->equal_in_model(a, b) ? l_True : l_False;
}

// Tells terms that belong to other theories from native ones, by the top symbol alone. An equality
// is native just when it compares arrays, so i = j over integers is alien. A constant or
// if-then-else is alien when its sort is finite, for example Boolean. Reads, writes and constant
// arrays are native, and any other symbol is native only if its own type is an array type.
bool ArrSolverInterface::is_alien(Term_ const* t) {
    Symbol const* s = t->get_symbol();
    bool alien;
    if (manager->is_equality(s)) {
        alien = !should_own(t);
    } else if (manager->is_term_ite(s) || manager->is_constant(s)) {
        alien = manager->is_finite_domain_type(s->get_output_type());
    } else if (manager->is_array_read(s) || manager->is_array_write(s) ||
               manager->is_array_const(s)) {
        alien = false;
    } else {
        alien = !manager->is_array_type(s->get_type());
    }
    log(4, "ARR") << (alien ? "is_alien: " : "is_native: ") << outshallowterm(manager, t) << endlog;
    return alien;
}

TheorySolver::Stats ArrSolverInterface::get_stats() const {
    return lod_solver ? lod_solver->get_stats() : solver->get_stats();
}

Term_ const* ArrSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                        proof::Proof* p) {
    if (!interpolator) interpolator = new arr::Interpolator(manager);
    return interpolator->get_interpolant(c, p);
}

// Translates a proof node by its dynamic type into a named external step whose children are the
// proofs of its terms. A null proof or a node of another type gives null.
ExternalProof* ArrSolverInterface::get_external_proof(ProofManager* m, proof::Proof* p) {
    if (!p) return nullptr;
    std::vector<ExternalProof*> ch;
    if (auto* w = dynamic_cast<arr::WriteProof*>(p)) {
        ch = {m->get_term_proof(w->store), m->get_term_proof(w->index)};
        return m->new_ExternalProof("arr-write", 2, ch.data());
    }
    if (auto* c = dynamic_cast<arr::ConstProof*>(p)) {
        ch = {m->get_term_proof(c->array_eq), m->get_term_proof(c->elem_eq)};
        return m->new_ExternalProof("arr-const", 2, ch.data());
    }
    if (auto* e = dynamic_cast<arr::ExtProof*>(p)) {
        ch = {m->get_term_proof(e->a), m->get_term_proof(e->b)};
        // The index is optional, so this step has two or three children.
        if (e->index) ch.push_back(m->get_term_proof(e->index));
        return m->new_ExternalProof("arr-ext", static_cast<unsigned>(ch.size()), ch.data());
    }
    // This node carries just a clause, which also covers the conflicts from `get_conflict_proof`.
    // Negated literals are wrapped in a negation so that the children spell out the clause.
    if (auto* r = dynamic_cast<arr::RoWProof*>(p)) {
        for (TheoryLit l : r->clause) {
            Term_ const* a = l.atom();
            ch.push_back(m->get_term_proof(l.negated() ? manager->make_not(a) : a));
        }
        return m->new_ExternalProof("arr-row", static_cast<unsigned>(ch.size()), ch.data());
    }
    return nullptr;
}

}  // namespace tarn
