/*
 * Supplies the default behaviour of the solver contract, so that a concrete solver overrides just
 * the operations it takes part in. The defaults fit together: assume and check report no conflict,
 * get_next_implied yields nothing and has_lemmas is false, so a caller that asks these first has
 * no reason to reach the throwing get_conflict, get_explanation or get_lemma. A solver that
 * overrides one side of such a pair therefore needs the other as well. The logger is the one
 * object whose ownership can change here.
 */
#include "theory/theorysolver.h"

#include "util/logger.h"

namespace tarn {

TheoryEq::~TheoryEq() {}

bool TheoryEq::explain(std::vector<TheoryLit>&, dpll::proof::TheoryProof**) { return false; }

// Ordering the terms lets copies of a = b and b = a match under TheoryEq_eq, which compares in
// order: with ids 7 and 3, the copy holds 3 as lhs and 7 as rhs. A subclass that keeps this body
// loses its own explain in the copy.
TheoryEq* TheoryEq::new_copy() const {
    if (term_lt(rhs, lhs)) return new TheoryEq(rhs, lhs);
    return new TheoryEq(lhs, rhs);
}

// Valid only for an object made with new; the pointer is dead afterwards.
void TheoryEq::destroy() { delete this; }

std::string TheoryEq::to_str() const {
    return "Teq(= " + lhs->to_str() + " " + rhs->to_str() + ")";
}

TheorySolver::TheorySolver(TermManager* manager) : manager(manager), logger(new Logger()) {}

TheorySolver::~TheorySolver() {
    if (owns_logger) delete logger;
}

const char* TheorySolver::get_name() const { return ""; }

bool TheorySolver::is_euf_extension() const { return false; }

// The cleared flag keeps later calls and the destructor from deleting a logger that belongs to the
// caller. The solver's own logger must not be passed back in, since it is deleted before l is
// stored.
void TheorySolver::set_logger(Logger* l) {
    if (owns_logger) delete logger;
    logger = l;
    owns_logger = false;
}

void TheorySolver::set_termination_test(const TerminationTest* t) { termination_test = t; }

void TheorySolver::set_eq_propagator(TheoryEqPropagator*) {}

void TheorySolver::set_polarity_checker(const PolarityChecker* p) { polarity_checker = p; }

// Zero has an empty high byte, so takes_atom is false.
std::uint16_t TheorySolver::tell_atom(Term_ const*) { return 0; }

void TheorySolver::retract_atom(Term_ const* atom) {
    throw error("can't retract atom: " + atom->to_shallow_str());
}

void TheorySolver::new_decision_level() {}

// Doing nothing restores the earlier state only while the solver keeps none per level.
void TheorySolver::cancel_until(int) {}

void TheorySolver::push_backtrack_point() {}

void TheorySolver::pop_backtrack_point() {}

bool TheorySolver::assume(TheoryLit) { return true; }

bool TheorySolver::assume(TheoryEq*) { return true; }

bool TheorySolver::check(bool) { return true; }

void TheorySolver::get_conflict(std::vector<TheoryLit>&) { throw error("can't be in conflict"); }

proof::Proof* TheorySolver::get_conflict_proof() { throw error("can't produce proofs"); }

TheoryLit TheorySolver::get_next_implied() { return tlit_Undef; }

bool TheorySolver::get_explanation(TheoryLit, bool, std::vector<TheoryLit>&) {
    throw error("can't explain");
}

proof::Proof* TheorySolver::get_implied_proof(TheoryLit) { throw error("can't produce proofs"); }

bool TheorySolver::has_lemmas() { return false; }

TheorySolver::LemmaInfo TheorySolver::get_lemma(std::vector<TheoryLit>&) {
    throw error("can't generate lemmas");
}

proof::Proof* TheorySolver::get_lemma_proof(void*) { throw error("can't produce proofs"); }

void TheorySolver::retract_lemma(void*) { throw error("can't retract lemmas"); }

void TheorySolver::build_model() {}

// Null lets the manager's loops keep a value found by another solver.
Term_ const* TheorySolver::get_model_value(Term_ const*) { return nullptr; }

int TheorySolver::get_model_value_hint(Term_ const*) { return -1; }

// The manager requires every enabled solver to agree, so true means no veto.
bool TheorySolver::decided_in_model(Term_ const*) { return true; }

bool TheorySolver::decides_operator(SymbolTag::tag) const { return true; }

void TheorySolver::build_abstract_model() { throw error("can't build abstract model"); }

std::uint64_t TheorySolver::model_epoch() const { return 0; }

lbool TheorySolver::equal_in_model(Term_ const* a, Term_ const* b) {
    throw error("can't check equality of " + a->to_shallow_str() + " and " + b->to_shallow_str());
}

// The manager asks this of enabled solvers outside the EUF engine, which therefore need their own
// answer.
bool TheorySolver::is_alien(Term_ const*) { throw error("can't detect alien terms"); }

void TheorySolver::notify_interface_term(Term_ const*) {}

void TheorySolver::retract_interface_term(Term_ const*) {}

bool TheorySolver::is_interesting_interface_equality(Term_ const*, Term_ const*) { return false; }

TheorySolver::Stats TheorySolver::get_stats() const { return Stats(); }

void TheorySolver::set_classifier(itp::AtomClassifier* c) { classifier = c; }

Term_ const* TheorySolver::get_theory_interpolant(itp::TheoryAtomClassifier*, proof::Proof*) {
    throw error(std::string(get_name()) + ": interpolation not supported");
}

std::pair<proof::Proof*, proof::Proof*> TheorySolver::split_mixed_proof(itp::TheoryAtomClassifier*,
                                                                        proof::Proof*,
                                                                        itp::EqItpMap&) {
    throw error(std::string(get_name()) + ": proof splitting not supported");
}

ExternalProof* TheorySolver::get_external_proof(ProofManager*, proof::Proof*) { return nullptr; }

bool TheorySolver::optimization_set(opt::OptSearch*) { return false; }

bool TheorySolver::optimization_unset() { return false; }

bool TheorySolver::optimization_store_optimum() { return false; }

Logger& TheorySolver::log(int level, const char* section) {
    return (*logger)(section) << loglevel(level) << section << " - ";
}

}  // namespace tarn
