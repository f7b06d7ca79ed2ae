// The EUF theory solver: the theory manager's calls turned into engine operations and the
// engine's answers turned back into literals, equalities, lemmas and models.
#include "theories/euf/eufsolverinterface.h"

#include <cassert>

#include "rewriting/iesimplifier.h"
#include "rewriting/termsimplifications.h"
#include "sat/dpllproof.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/euf/eufinterpolator.h"
#include "theories/euf/eufproof.h"
#include "theory/theoryeqpropagator.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {

namespace {

// An equality the engine derived, as other solvers receive it.
class EufEq : public TheoryEq {
  public:
    // Stores the pair in term_lt order, so a = b and b = a end up with the same lhs and rhs
    // whichever way round the engine reports them.
    EufEq(Term_ const* a, Term_ const* b, EufSolverInterface* owner)
        : TheoryEq(term_lt(b, a) ? b : a, term_lt(b, a) ? a : b), owner(owner) {}
    // Appends, as every TheoryEq does: a receiver may collect several explanations in one
    // vector (explain_equality empties its output first).
    bool explain(std::vector<TheoryLit>& out, dpll::proof::TheoryProof** proof) override {
        // explain_equality clears the vector it fills, so the reasons go through a local one
        // first. On failure the caller's vector keeps exactly what it held.
        std::vector<TheoryLit> reasons;
        if (!owner->explain_equality(lhs, rhs, reasons, proof)) return false;
        out.insert(out.end(), reasons.begin(), reasons.end());
        return true;
    }
    // The copy shares the owner pointer and computes its reasons only when asked, so it must not
    // be asked to explain after that solver is gone.
    TheoryEq* new_copy() const override { return new EufEq(lhs, rhs, owner); }
    void destroy() override { delete this; }

  private:
    EufSolverInterface* owner;
};

// Forwards the engine's derived equalities to the theory-equality propagator. A receiver that
// falls into conflict reports it at its own next check, so the answer is not used.
class EufEqPropagator : public euf::EqPropagator {
  public:
    EufEqPropagator(EufSolverInterface* owner, TheoryEqPropagator* target)
        : owner(owner), target(target) {}
    void propagate(Term_ const* lhs, Term_ const* rhs, unsigned long) override {
        // The equality lives on the stack for the duration of this call. A receiver that wants to
        // keep it has to take new_copy(), as assume(TheoryEq*) does in this solver, and later
        // destroy() that copy.
        EufEq eq(lhs, rhs, owner);
        target->propagate(owner, &eq);
    }

  private:
    EufSolverInterface* owner;
    TheoryEqPropagator* target;
};

}  // namespace

// Engine options are fixed here from the configuration. Congruences are recorded only when dynamic
// Ackermann lemmas are on, because enqueue_dyn_ack_lemmas is what reads the record. Proof
// generation is a setting of the enclosing configuration, two parents up, not of the EUF section.
EufSolverInterface::EufSolverInterface(Configuration::Theory::Euf* config, TermManager* mgr)
    : EqClassSolver(mgr), config(config), solver(new euf::Solver(mgr)) {
    solver->keep_told_atoms = true;
    solver->proofs_enabled = config->parent->parent->proof_generation;
    solver->record_congruences = config->dyn_ack > 0;
    solver->set_logger(logger);
}

EufSolverInterface::~EufSolverInterface() {
    delete eq_adapter;
    delete interpolator;
    delete solver;
    release_last_proof();
    // The map owns its copies, and a TheoryEq is given back through destroy(), since the solver
    // that made it decides how it is freed.
    for (auto& e : teq_copies) e.second->destroy();
}

void EufSolverInterface::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    solver->set_logger(l);
}

// The engine is handed a raw pointer and this class owns the adapter, so replacing the target
// means freeing the old adapter and registering the new one in the same call, before the engine
// can propagate again.
void EufSolverInterface::set_eq_propagator(TheoryEqPropagator* p) {
    delete eq_adapter;
    eq_adapter = new EufEqPropagator(this, p);
    solver->set_eq_propagator(eq_adapter);
}

void EufSolverInterface::release_last_proof() {
    proof::release(last_proof);
    last_proof = nullptr;
}

// ---------------------------------------------------------------------- atoms

bool EufSolverInterface::owns_atom(Term_ const* atom) const {
    // For an uninterpreted symbol the atom itself is the predicate application. Among interpreted
    // atoms only equalities can be owned: f(x) = 3 is owned through its left side, while x = 3
    // with a plain constant x is not.
    Symbol const* s = atom->get_symbol();
    if (!manager->is_interpreted(s)) return true;
    if (!manager->is_equality(s)) return false;
    return manager->is_uninterpreted_function(atom->get_child(0)->get_symbol()) ||
           manager->is_uninterpreted_function(atom->get_child(1)->get_symbol());
}

bool EufSolverInterface::log_on(int level) const { return get_logger()->verbosity >= level; }

// Telling and taking are separate decisions. An arithmetic comparison such as x <= 3 gets its
// nodes in the engine, so its subterms join the classes, but unless take_all_atoms is set the
// answer says that this solver does not take its assignments.
std::uint16_t EufSolverInterface::tell_atom(Term_ const* atom) {
    const bool own = owns_atom(atom);
    // A Boolean array read is a predicate of its array and index: its truth value must reach
    // the congruence closure, or reads at equal indices could take different values.
    const bool takes = config->take_all_atoms || own || manager->is_equality(atom->get_symbol()) ||
                       manager->is_array_read(atom->get_symbol());
    if (log_on(4)) log(4) << "tell_atom: " << outshallowterm(manager, atom) << endlog;
    // Every theory atom gets its nodes, so EUF merges terms of all theories.
    solver->tell_atom(atom);
    return tell_answer(own, takes);
}

void EufSolverInterface::retract_atom(Term_ const* atom) {
    // Without a node the atom may still wait to be told again: the engine forgets it too.
    if (solver->has_node(atom)) {
        log(4) << "retract_atom: " << outshallowterm(manager, atom) << endlog;
    }
    solver->retract_atom(atom);
}

// An equality is alien as soon as one side is, and its sides are judged with top off, so the
// operators let through below count as alien there. The tests run from specific to general, and
// their order matters: if-then-else terms and enumeration sorts are settled before the general
// test for interpreted symbols would claim them.
bool EufSolverInterface::is_alien(Term_ const* t, bool top) const {
    Symbol const* s = t->get_symbol();
    if (manager->is_equality(s)) {
        return is_alien(t->get_child(0), false) || is_alien(t->get_child(1), false);
    }
    Type const* sort = s->get_output_type();
    if (manager->is_term_ite(s)) return manager->is_finite_domain_type(sort);
    if (top) {
        switch (manager->get_tag(s)) {
            case SymbolTag::DIVIDE:
            case SymbolTag::EXP:
            case SymbolTag::SIN:
            case SymbolTag::LOG:
                return false;
            default:
                break;
        }
    }
    if (manager->is_enum_type(sort)) return false;
    if (manager->is_interpreted(s)) return true;
    // An uninterpreted application belongs here whatever its sort, whereas an uninterpreted
    // constant is alien when its sort has a finite domain.
    if (s->get_arity() > 0) return false;
    return manager->is_finite_domain_type(sort);
}

// ---------------------------------------------------------------------- assumptions and checks

bool EufSolverInterface::assume(TheoryLit l) {
    if (log_on(4)) log(4) << "assume lit: " << outtlit(manager, l) << endlog;
    pending_lits.push_back(l);
    auto it = teq_copies.find(l);
    if (it != teq_copies.end()) {
        it->second->destroy();
        teq_copies.erase(l);
    }
    return true;
}

bool EufSolverInterface::assume(TheoryEq* eq) {
    // The pair becomes an ordinary equality atom, so that the engine can assert it and name it as
    // a reason like any other atom.
    Term_ const* e = make_interface_equality(manager, eq->lhs, eq->rhs);
    if (log_on(4)) log(4) << "assume eq: " << outshallowterm(manager, e) << endlog;
    if (solver->has_node(e)) return true;
    solver->tell_atom(e);
    const TheoryLit pos(e, false);
    // Copies are stored under the positive literal only. The reason conversions rely on this and
    // look up a copy just for reasons that are not negated. A copy already stored under this key
    // is destroyed before it is overwritten, as the map holds the only pointer to it.
    TheoryEq*& copy = teq_copies[pos];
    if (copy) copy->destroy();
    copy = eq->new_copy();
    pending_lits.push_back(pos);
    return true;
}

bool EufSolverInterface::check(bool approx) {
    if (pending_head < pending_lits.size && termination_test) (*termination_test)();
    // The engine is checked once before anything is asserted, so a conflict it already holds is
    // reported without adding further literals on top of it.
    bool r = solver->check();
    while (r && pending_head < pending_lits.size) {
        const TheoryLit l = pending_lits[pending_head];
        if (log_on(4)) log(4) << "assume: " << outtlit(manager, l) << endlog;
        // push_constraint works on an atom the engine knows, so an atom that has no node at this
        // point is told again first.
        if (!solver->has_node(l.atom())) solver->tell_atom(l.atom());
        solver->push_constraint(l.atom(), !l.negated());
        // The head moves before the check, so a literal that causes a conflict counts as asserted.
        // With three literals queued and the second one failing, the head stops at 2 and the third
        // stays queued until cancel_until empties the queue or a later check reaches it.
        ++pending_head;
        r = solver->check();
    }
    // The queue is emptied only once all of it has been asserted. Resetting the head together with
    // it keeps the head within the queue's size.
    if (pending_head == pending_lits.size) {
        pending_lits.clear();
        pending_head = 0;
    }
    if (log_on(4)) log(4) << "check(" << (approx ? 1 : 0) << "): " << (r ? 1 : 0) << endlog;
    // The congruences are taken from the engine's latest explanation, so they are counted right
    // here, while the failure is fresh, and only for partial checks.
    if (!r && approx && config->dyn_ack != 0) enqueue_dyn_ack_lemmas();
    return r;
}

// ---------------------------------------------------------------------- conflicts, implications

TheoryEq* EufSolverInterface::get_teq(TheoryLit l) const {
    auto it = teq_copies.find(l);
    return it == teq_copies.end() ? nullptr : it->second;
}

TheoryLit EufSolverInterface::as_literal(Term_ const* reason) const {
    if (reason->get_symbol() == manager->get_not_symbol()) {
        return TheoryLit(reason->get_child(0), true);
    }
    return TheoryLit(reason, false);
}

// Works on reason_atoms, which the caller has just had the engine fill. If first_negated is set,
// the first entry is a plain atom that holds negatively, so it becomes a negated literal without
// looking at its symbol. The other entries carry their own sign as a not-term. An equality told by
// another solver is replaced by that solver's reasons, because its literal need not be one the
// manager assigned.
void EufSolverInterface::convert_reasons(bool first_negated, std::vector<TheoryLit>& out) {
    for (std::size_t i = 0; i < reason_atoms.size(); ++i) {
        if (i == 0 && first_negated) {
            out.push_back(TheoryLit(reason_atoms[0], true));
            continue;
        }
        const TheoryLit pos = as_literal(reason_atoms[i]);
        if (TheoryEq* teq = pos.negated() ? nullptr : get_teq(pos)) {
            scratch.clear();
            if (teq->explain(scratch, nullptr))
                out.insert(out.end(), scratch.begin(), scratch.end());
        } else {
            out.push_back(pos);
        }
    }
}

// Emptying reason_atoms and releasing the previous proof come first, since the engine call fills
// both anew. The proof stays in last_proof, so get_conflict_proof has to be called before the next
// conflict or explanation is requested.
void EufSolverInterface::get_conflict(std::vector<TheoryLit>& out) {
    out.clear();
    reason_atoms.clear();
    release_last_proof();
    bool first_negated = false;
    last_proof = solver->get_conflict(reason_atoms, first_negated);
    convert_reasons(first_negated, out);
    if (log_on(4)) log(4) << "get_conflict: " << outtlitlist<TheoryLit>(manager, &out) << endlog;
}

proof::Proof* EufSolverInterface::get_conflict_proof() { return euf::share(last_proof); }

proof::Proof* EufSolverInterface::get_implied_proof(TheoryLit) { return euf::share(last_proof); }

// Hands out one implication per call and tlit_Undef when the engine has no more. The reason is not
// computed here; only its position is remembered, and get_explanation uses it if the literal is
// ever explained.
TheoryLit EufSolverInterface::get_next_implied() {
    Term_ const* atom;
    bool negated;
    std::size_t position;
    while (solver->get_next_implied(&atom, &negated, &position)) {
        const TheoryLit l(atom, negated);
        // Interface equalities another solver told this one are that solver's business.
        if (teq_copies.find(TheoryLit(atom, false)) != teq_copies.end()) continue;
        // The table is indexed by atom id and grows on demand. Storing position + 1 keeps 0 free
        // to mean "never implied": position 0 is stored as 1 and turned back into 0 by
        // get_explanation.
        const std::uint64_t id = atom->get_id();
        if (id >= implied_positions.size) implied_positions.resize(id + 1);
        implied_positions[id] = position + 1;
        if (log_on(4)) log(4) << "get_next_implied: " << outtlit(manager, l) << endlog;
        return l;
    }
    return tlit_Undef;
}

// An explanation that is not required is declined at once, leaving out and last_proof as they
// were. For a required one, the literal must have come out of get_next_implied before, since that
// is where its reason position was stored; otherwise an error is thrown.
bool EufSolverInterface::get_explanation(TheoryLit l, bool required, std::vector<TheoryLit>& out) {
    if (!required) return false;
    const std::uint64_t id = l.atom()->get_id();
    if (id >= implied_positions.size || implied_positions[id] == 0) {
        throw error("euf: explanation of a literal it did not imply: " + l.atom()->to_str());
    }
    const std::size_t position = implied_positions[id] - 1;
    reason_atoms.clear();
    release_last_proof();
    bool first_negated = false;
    last_proof =
        solver->get_implied_reason(l.atom(), position, l.negated(), reason_atoms, first_negated);
    out.clear();
    convert_reasons(first_negated, out);
    return true;
}

bool EufSolverInterface::explain_equality(Term_ const* lhs, Term_ const* rhs,
                                          std::vector<TheoryLit>& out,
                                          dpll::proof::TheoryProof** proof) {
    // A term unknown to the engine has no representative. Testing rl for null keeps two unknown
    // terms from passing as equal, and an unknown rhs fails the comparison by itself. In the
    // failing case out is left uncleared.
    Term_ const* rl = solver->get_representative(lhs);
    if (!rl || rl != solver->get_representative(rhs)) return false;
    out.clear();
    // Local vectors are used instead of reason_atoms and scratch. convert_reasons is still walking
    // those members when it asks another solver's equality to explain itself, so a call that leads
    // back here must not disturb them.
    std::vector<Term_ const*> reasons;
    euf::EqProof* congruence = solver->get_congruence_reason(lhs, rhs, reasons);
    std::vector<TheoryLit> nested;
    // Remembers what the caller's proof slot held on entry, so that a proof written by a nested
    // explanation can be told apart from the caller's own value, which must not be released here.
    dpll::proof::TheoryProof* given = proof ? *proof : nullptr;
    for (Term_ const* atom : reasons) {
        const TheoryLit pos = as_literal(atom);
        if (TheoryEq* teq = pos.negated() ? nullptr : get_teq(pos)) {
            nested.clear();
            if (teq->explain(nested, proof)) out.insert(out.end(), nested.begin(), nested.end());
        } else {
            out.push_back(pos);
        }
    }
    if (proof && congruence) {
        // A proof written by a nested explanation above is replaced.
        if (*proof != given) proof::release(*proof);
        proof::Proof* node = congruence;
        // Bool terms use the congruence proof as it is. For other sorts it is wrapped together
        // with the equality between the two sides, so that the proof names the atom it
        // establishes.
        if (lhs->get_symbol()->get_output_type() != manager->get_bool_type()) {
            node = new euf::EqNeq(make_interface_equality(manager, lhs, rhs), congruence, nullptr);
        }
        *proof = new dpll::proof::TheoryProof(this, node);
    } else {
        // The engine's proof belongs to this function, so it is released when the caller did not
        // ask for one.
        proof::release(congruence);
    }
    return true;
}

// ---------------------------------------------------------------------- backtracking

void EufSolverInterface::new_decision_level() {
    if (log_on(3)) log(3) << "new decision level: " << endlog;
    solver->push_checkpoint();
    ++decision_level;
}

void EufSolverInterface::cancel_until(int n) {
    if (log_on(3)) log(3) << "canceling until: " << n << endlog;
    if (n >= 0 && decision_level >= static_cast<std::uint32_t>(n)) {
        // The engine may have fewer checkpoints open than this counter says, so the counter is
        // first cut down to the engine's level. With decision_level 5 and 3 open, cancelling to 2
        // undoes one checkpoint, not three; cancelling to 4 undoes none and leaves the counter at
        // 3.
        const std::size_t open = solver->get_level();
        if (decision_level > open) decision_level = static_cast<std::uint32_t>(open);
        if (static_cast<std::uint32_t>(n) < decision_level) {
            solver->backtrack(decision_level - n);
            decision_level = static_cast<std::uint32_t>(n);
        }
    }
    // Queued literals belong to the assignment being undone, so they are dropped on every call,
    // even when no checkpoint is undone.
    pending_lits.clear();
    pending_head = 0;
}

// The engine is told the number of open backtrack points after every change, so pushes and pops
// have to be paired; a pop without a push trips the assertion.
void EufSolverInterface::push_backtrack_point() {
    ++backtrack_points;
    solver->set_backtrack_keep_told_checkpoint_limit(backtrack_points);
}

void EufSolverInterface::pop_backtrack_point() {
    assert(backtrack_points > 0);
    --backtrack_points;
    solver->set_backtrack_keep_told_checkpoint_limit(backtrack_points);
}

// ---------------------------------------------------------------------- models

lbool EufSolverInterface::equal_in_model(Term_ const* a, Term_ const* b) {
    if (!solver->has_node(a) || !solver->has_node(b)) return l_Undef;
    return solver->get_representative(a) == solver->get_representative(b) ? l_True : l_False;
}

Term_ const* EufSolverInterface::get_representative(Term_ const* t) {
    Term_ const* r = solver->get_representative(t);
    return r ? r : t;
}

// Reads the engine's current classes into model_values and model_classes, replacing the previous
// model. The maps are a snapshot: later merges or backtracking in the engine do not change them.
void EufSolverInterface::build_model(const hsh::HashSet<Term_ const*>& keep) {
    model_values.clear();
    model_classes.clear();
    std::vector<Term_ const*> roots;
    solver->get_all_representatives(&roots);
    log(2) << "build_model - CONGRUENCE CLASSES:" << endlog;
    auto is_const = [](Term_ const* t) { return t->get_arity() == 0; };
    auto is_ite = [this](Term_ const* t) { return manager->is_term_ite(t->get_symbol()); };
    for (Term_ const* r : roots) {
        std::vector<Term_ const*> members;
        solver->get_congruence_class(r, members);
        Term_ const* chosen = r;
        bool kept = keep.find(r) != keep.end();
        // Picks one member in a single pass, starting from the root. A member of keep displaces
        // anything outside it; within the same standing, a constant beats an if-then-else term,
        // which beats other terms. With root f(x), members f(x), c, g(y) and keep holding only
        // g(y), c replaces f(x) and g(y) then replaces c. Once a kept constant is found nothing
        // can improve on it, so the pass stops.
        for (Term_ const* m : members) {
            const bool in_keep = keep.find(m) != keep.end();
            if (kept) {
                if (is_const(chosen)) break;
                if (!in_keep) continue;
            } else if (in_keep) {
                chosen = m;
                kept = true;
                if (is_const(m)) break;
                continue;
            }
            if (is_const(chosen)) continue;
            if (is_const(m)) {
                chosen = m;
            } else if (is_ite(m) && !is_ite(chosen)) {
                chosen = m;
            }
        }
        // A class that holds a value (an enumeration value, a numeral) has that value: any
        // other member would leave the choice to whoever reads the model, against the class.
        for (Term_ const* m : members) {
            if (termsimpl::is_value(manager, m, false)) {
                chosen = m;
                break;
            }
        }
        Logger& l = log(2) << "---" << outterm(manager, r) << "---\n";
        for (Term_ const* m : members) {
            l << outterm(manager, m) << " ";
            model_values[m] = chosen;
        }
        l << "\n-------------------------" << endlog;
        // The members are moved out, so this has to come after the loop that maps each of them to
        // the chosen term.
        model_classes[r] = std::move(members);
    }
}

// Null means that the term was in no class when build_model last ran.
Term_ const* EufSolverInterface::get_model_value(Term_ const* t) {
    auto it = model_values.find(t);
    return it == model_values.end() ? nullptr : it->second;
}

const std::vector<Term_ const*>* EufSolverInterface::get_model_congruence_class(
    Term_ const* root) const {
    auto it = model_classes.find(root);
    return it == model_classes.end() ? nullptr : &it->second;
}

TheorySolver::Stats EufSolverInterface::get_stats() const {
    const euf::Solver::stats& s = solver->get_stats();
    Stats out = {
        {"egraph nodes created", std::to_string(s.nodes_created)},
        {"egraph nodes deleted", std::to_string(s.nodes_deleted)},
        {"num asserted equalities", std::to_string(s.eqs_asserted)},
        {"num asserted inequalities", std::to_string(s.neqs_asserted)},
        {"num merges", std::to_string(s.merges)},
        {"num merges undone", std::to_string(s.merges_undone)},
        {"num atoms retold", std::to_string(s.atoms_retold)},
    };
    // The Ackermann counters are listed only when the feature is on.
    if (config->dyn_ack != 0) {
        out.emplace_back("dynamic ackermann lemmas generated", std::to_string(dyn_ack_generated));
        out.emplace_back("dynamic ackermann lemmas deleted", std::to_string(dyn_ack_deleted));
    }
    return out;
}

// ---------------------------------------------------------------------- dynamic Ackermann lemmas
//
// A congruence recorded by the engine's latest explanation is counted when a partial check
// fails; when its count reaches the threshold it is queued, and handed out as the clause
// "some pair of arguments differs, or the applications are equal" (two clauses for a
// predicate). A live lemma's pair is not counted again; a retracted lemma's pair starts over.

void EufSolverInterface::enqueue_dyn_ack_lemmas() {
    // At the limit of live lemmas nothing is counted either, so pairs make no progress towards the
    // threshold until a lemma is retracted. Here a limit of 0 means no limit.
    const auto limit = static_cast<std::uint32_t>(config->dyn_ack_limit);
    const auto threshold = static_cast<std::uint32_t>(config->dyn_ack_threshold);
    if (limit != 0 && active_dyn_ack >= limit) return;
    const std::vector<TermPair>& recorded = solver->get_recorded_congruences();
    std::size_t n = recorded.size();
    // In mode 1 at most the first recorded congruence is considered, and only if the engine
    // reports the empty-set condition; in the other modes every recorded pair is counted.
    if (config->dyn_ack == 1) {
        n = solver->get_recorded_congruences_empty_set() && n > 0 ? 1 : 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const TermPair& p = recorded[i];
        DynAckInfo& info = dyn_ack_info[p];
        if (info.active) continue;
        // Comparing for equality queues a pair only at the moment it reaches the threshold. With a
        // threshold of 3, the third failure queues it, and a fourth one before the lemma is made
        // does not queue it twice.
        if (++info.count != threshold) continue;
        Symbol const* s = p.first->get_symbol();
        if (!manager->is_uninterpreted_function(s) &&
            dyn_ack_tags.find(manager->get_tag(s)) == dyn_ack_tags.end()) {
            continue;
        }
        if (has_bool_argument(p.first)) continue;
        dyn_ack_queue.push_back(p);
    }
}

// Arguments that differ are named by equalities in a lemma, which Bool terms cannot have.
bool EufSolverInterface::has_bool_argument(Term_ const* app) const {
    for (Term_ const* a : *app) {
        if (a->get_symbol()->get_output_type() == manager->get_bool_type()) return true;
    }
    return false;
}

// Appends the clause for p to out and returns its id. The pair is marked active, which stops
// enqueue_dyn_ack_lemmas from counting it until retract_lemma erases the entry.
std::size_t EufSolverInterface::make_dyn_ack_lemma(const TermPair& p, std::vector<TheoryLit>& out) {
    const std::size_t id = new_dyn_ack_id();
    DynAckInfo& info = dyn_ack_info[p];
    info.active = true;
    dyn_ack_lemmas[id] = p;
    Term_ const* a = p.first;
    Term_ const* b = p.second;
    for (std::size_t i = 0; i < a->get_arity(); ++i) {
        Term_ const* ai = a->get_child(i);
        Term_ const* bi = b->get_child(i);
        // Identical arguments cannot differ, so they add no literal. The same holds for an
        // equality that make_equal reduces to true, whose negation would be a false literal in the
        // clause.
        if (ai == bi) continue;
        Term_ const* e = manager->make_equal(ai, bi);
        if (e != manager->make_true()) out.push_back(TheoryLit(e, true));
    }
    if (a->get_symbol()->get_output_type() != manager->get_bool_type()) {
        out.push_back(TheoryLit(manager->make_equal(a, b), false));
    } else {
        // A predicate pair needs both directions. For P(x, z) and P(y, z) the clauses are "x != y
        // or not P(x, z) or P(y, z)" and "x != y or not P(y, z) or P(x, z)". The copy is taken
        // while out holds just the argument literals, so out must be empty on entry. Drawing the
        // second id here makes it follow the first directly.
        second_lemma = out;
        second_lemma_id = new_dyn_ack_id();
        out.push_back(TheoryLit(a, true));
        out.push_back(TheoryLit(b, false));
        second_lemma.push_back(TheoryLit(b, true));
        second_lemma.push_back(TheoryLit(a, false));
        DynAckInfo& rev = dyn_ack_info[TermPair(b, a)];
        rev.active = true;
        rev.count = info.count;
        // The second clause is registered under the swapped pair, so each clause has its own entry
        // to retract, and get_lemma_proof builds its proof in the matching direction.
        dyn_ack_lemmas[second_lemma_id] = TermPair(b, a);
    }
    return id;
}

bool EufSolverInterface::has_lemmas() { return !dyn_ack_queue.empty() || !second_lemma.empty(); }

// A waiting second clause goes out before the queue is looked at, which keeps the two clauses of a
// predicate pair in consecutive calls. Call this only while has_lemmas() is true, since with
// nothing waiting the assertion fails.
TheorySolver::LemmaInfo EufSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
    std::size_t id;
    if (second_lemma.empty()) {
        assert(!dyn_ack_queue.empty());
        id = make_dyn_ack_lemma(dyn_ack_queue.front(), out);
        dyn_ack_queue.pop_front();
    } else {
        out = second_lemma;
        second_lemma.clear();
        id = second_lemma_id;
        second_lemma_id = 0;
    }
    ++dyn_ack_generated;
    ++active_dyn_ack;
    if (active_dyn_ack >= static_cast<std::uint32_t>(config->dyn_ack_limit)) dyn_ack_queue.clear();
    LemmaInfo info;
    // The id itself is carried in the pointer-sized field; it points to nothing and must not be
    // dereferenced. retract_lemma and get_lemma_proof cast it back.
    info.data = reinterpret_cast<void*>(id);
    info.flags = LEMMA_NO_IE_DETECT;
    return info;
}

void EufSolverInterface::retract_lemma(void* data) {
    const auto id = reinterpret_cast<std::size_t>(data);
    auto it = dyn_ack_lemmas.find(id);
    assert(it != dyn_ack_lemmas.end());
    // Erasing the entry, and not just clearing its active flag, makes the pair's count start again
    // from zero. It must happen before the lemma's own entry goes, because the pair is read
    // through that iterator.
    dyn_ack_info.erase(it->second);
    dyn_ack_lemmas.erase(id);
    --active_dyn_ack;
    ++dyn_ack_deleted;
}

proof::Proof* EufSolverInterface::get_lemma_proof(void* data) {
    auto it = dyn_ack_lemmas.find(reinterpret_cast<std::size_t>(data));
    assert(it != dyn_ack_lemmas.end());
    return new euf::EqDynAck(it->second.first, it->second.second);
}

ExternalProof* EufSolverInterface::get_external_proof(ProofManager* pm, proof::Proof* p) {
    return euf::to_external_proof(pm, p);
}

}  // namespace tarn

namespace tarn {

Term_ const* EufSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                        proof::Proof* p) {
    // The interpolator is created by whichever of the two entry points is called first and then
    // reused by both; the destructor frees it.
    if (!interpolator) interpolator = new euf::Interpolator(manager, solver);
    // The cast yields null for a proof that is not an EUF equality proof, and that null is what
    // the interpolator then receives.
    return interpolator->get_interpolant(c, dynamic_cast<euf::EqProof*>(p));
}

std::pair<proof::Proof*, proof::Proof*> EufSolverInterface::split_mixed_proof(
    itp::TheoryAtomClassifier* c, proof::Proof* p, itp::EqItpMap& map) {
    if (!interpolator) interpolator = new euf::Interpolator(manager, solver);
    return interpolator->split_mixed_proof(c, dynamic_cast<euf::EqProof*>(p), map);
}

}  // namespace tarn
