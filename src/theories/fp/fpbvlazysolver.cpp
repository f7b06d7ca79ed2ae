/*
 * Decides floating-point constraints by encoding them as bit-vector terms in a private term
 * manager and giving these to an inner bit-vector solver. Atoms and interface equalities are first
 * queued; check or push_backtrack_point encodes the queue, and a full check assumes the encodings
 * of the whole trail in an inner level that it closes again. Conflicts are translated back through
 * inner_to_outer, and interface equalities are replaced by their explanations through eq_map.
 * `told` records what the inner solver was told and is undone from its end, so retraction follows
 * the reverse order of telling.
 */
#include "theories/fp/fpbvlazysolver.h"

#include <cassert>
#include <string>

#include "numbers/numbers.h"
#include "rewriting/iesimplifier.h"
#include "rewriting/stdtermsimplifier.h"
#include "sat/dpllproof.h"
#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "theories/fp/fpbvencoder.h"
#include "theories/fp/fpsolverhelpers.h"
#include "theory/theoryeqpropagator.h"
#include "util/logger.h"

namespace tarn {
namespace fp {

FpBvLazySolver::FpBvLazySolver(Configuration::Theory::Fp* config, TermManager* mgr)
    : TheorySolver(mgr), config(config) {
    bv_mgr.reset(new TermManager());
    simplifier.reset(new StdTermSimplifier(bv_mgr.get()));
    encoder.reset(new FpBvEncoder(mgr, bv_mgr.get(), config));
    bv_mgr->set_simplifier(simplifier.get());
    bv_mgr->set_term_simplification(true);
    bv_solver.reset(new bv::lazy::LazyBVSolverInterface(&config->bv, bv_mgr.get()));
    bv_solver->set_handle_boolean_connectives(true);
    bv_solver->set_logger(logger, "FP");
    encoder->set_logger(logger);
    // No bit sharing: a bit-vector leaf under a conversion to FP is refused.
    encoder->set_bv_conversions_supported(false);
}

// The equality copies in eq_trail belong to this solver; eq_map only points at them. The inner
// solver and the encoder go while bv_mgr still exists, and bv_mgr then drops its pointer to the
// simplifier.
FpBvLazySolver::~FpBvLazySolver() {
    proof::release(conflict_proof);
    if (conflict_eq) conflict_eq->destroy();
    bv_solver.reset();
    for (TheoryEq* e : eq_trail) e->destroy();
    encoder.reset();
    bv_mgr->set_simplifier(nullptr);
}

Logger& FpBvLazySolver::log_line() { return (*logger)("FP") << loglevel(4) << "FP:BV - "; }

void FpBvLazySolver::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    bv_solver->set_logger(logger, "FP");
    encoder->set_logger(logger);
}

void FpBvLazySolver::set_termination_test(const TerminationTest* t) {
    TheorySolver::set_termination_test(t);
    bv_solver->set_termination_test(t);
    encoder->set_termination_test(t);
}

bool FpBvLazySolver::should_handle(Term_ const* a) const { return fp::should_handle(manager, a); }

bool FpBvLazySolver::is_alien(Term_ const* t) { return fp::is_alien(manager, t); }

bool FpBvLazySolver::has_constraint(Term_ const* a) const {
    return constraints.find(a) != constraints.end();
}

bool FpBvLazySolver::proofs_on() const { return config->parent->parent->proof_generation; }

// Only queues the atom; the encoding waits for tell_pending. last_told_atom is kept so that
// notify_interface_term can tie the alien-term mode to it.
std::uint16_t FpBvLazySolver::tell_atom(Term_ const* a) {
    log_line() << "tell_atom: " << outshallowterm(manager, a) << endlog;
    if (!should_handle(a)) {
        log_line() << "don't have to handle this!: " << a->get_symbol()->get_output_type()
                   << endlog;
        return tell_answer(false, false);
    }
    last_told_atom = a;
    pending.push_back(a);
    return tell_answer(true, true);
}

// Joins the side constraints into one unlabeled atom, so that a single retraction undoes them.
// Null means that nothing was told and nothing needs retracting.
Term_ const* FpBvLazySolver::tell_side() {
    if (side_constraints.empty()) return nullptr;
    Term_ const* s = bv_mgr->make_true();
    for (Term_ const* c : side_constraints) s = bv_mgr->make_and(s, c);
    bv_solver->tell_unlabeled_atom(s);
    return s;
}

void FpBvLazySolver::do_tell_atom(Term_ const* t) {
    side_constraints.clear();
    Term_ const* e = nullptr;
    try {
        e = encoder->get_bv_encoding(t, &side_constraints);
    } catch (...) {
        // What the failed call cached has lost its side constraints: forget it.
        encoder->retract_upto(t);
        throw;
    }
    // The inner solver labels an encoding once and counts further tells of it.
    bv_solver->tell_atom(e);
    Entry& entry = entries[t];
    entry.encoding = e;
    told.push_back(Told{t, nullptr});
    entry.side = tell_side();
}

// A term may be queued more than once; the lookup makes repeats harmless. Each term leaves the
// queue before it is encoded, so one whose encoding throws is not tried again until check finds it
// on the trail.
void FpBvLazySolver::tell_pending() {
    while (!pending.empty()) {
        Term_ const* t = pending.front();
        pending.pop_front();
        if (entries.find(t) == entries.end()) do_tell_atom(t);
    }
}

// Undoes one telling in reverse: the side constraints went in after the encoding, so they come out
// first. A record without an outer term holds just the side constraints told by
// notify_interface_term.
void FpBvLazySolver::untell_last() {
    const Told last = told.back();
    told.pop_back();
    if (!last.outer) {
        bv_solver->retract_atom(last.side);
        return;
    }
    auto it = entries.find(last.outer);
    assert(it != entries.end());
    if (it->second.side) bv_solver->retract_atom(it->second.side);
    bv_solver->retract_atom(it->second.encoding);
    entries.erase(last.outer);
}

// Removes records up to and including that of `outer`. If it had none, everything would be undone,
// so retract_atom looks it up in entries first.
void FpBvLazySolver::untell_upto(Term_ const* outer) {
    while (!told.empty()) {
        const bool last = told.back().outer == outer;
        untell_last();
        if (last) return;
    }
}

void FpBvLazySolver::retract_atom(Term_ const* a) {
    log_line() << "retract_atom: " << outshallowterm(manager, a) << endlog;
    if (entries.find(a) != entries.end()) {
        // Interface equalities told after a go too (the inner solver retracts in order); a
        // later check tells them again when they are still assumed.
        untell_upto(a);
        last_told_atom = nullptr;
        if (a == alien_terms_atom) {
            alien_terms = false;
            alien_terms_atom = nullptr;
        }
        encoder->retract_upto(a);
    }
    // Queued terms are newer than an atom already encoded, so when `a` is not in the queue the
    // whole queue is dropped. A full check queues again whatever is still on the trail.
    while (!pending.empty()) {
        Term_ const* t = pending.back();
        pending.pop_back();
        if (t == a) break;
    }
}

void FpBvLazySolver::new_decision_level() {
    log_line() << "creating new level" << endlog;
    trail_lim.push_back(trail.size());
    eq_trail_lim.push_back(eq_trail.size());
}

// trail_lim[n] is the trail size at the moment level n + 1 was opened, so cancelling to n cuts
// back to it. A level at or above the current one changes nothing. An atom can be assumed several
// times, hence the count in constraints, which is erased only at zero.
void FpBvLazySolver::cancel_until(int level) {
    log_line() << "canceling until: " << level << endlog;
    if (level < 0 || static_cast<std::size_t>(level) >= trail_lim.size()) return;
    const std::size_t n = static_cast<std::size_t>(level);
    while (trail.size() > trail_lim[n]) {
        Term_ const* a = trail.back().atom();
        trail.pop_back();
        auto it = constraints.find(a);
        if (it != constraints.end() && --it->second == 0) constraints.erase(a);
    }
    trail_lim.resize(n);
    while (eq_trail.size() > eq_trail_lim[n]) {
        TheoryEq* c = eq_trail.back();
        eq_trail.pop_back();
        const TheoryLit q(make_interface_equality(manager, c->lhs, c->rhs), false);
        auto it = eq_map.find(q);
        // The entry goes only if it points at this very copy, and before the copy is destroyed, so
        // the map keeps no pointer to it.
        if (it != eq_map.end() && it->second == c) eq_map.erase(q);
        c->destroy();
    }
    eq_trail_lim.resize(n);
}

void FpBvLazySolver::push_backtrack_point() {
    // Queued terms are encoded before the marks are taken, so they belong to the outer scope and
    // survive the matching pop.
    tell_pending();
    scope_marks.emplace_back(told.size(), encoder->trail_size());
    bv_solver->push_backtrack_point();
}

void FpBvLazySolver::pop_backtrack_point() {
    // The engine retracts the atoms it told in the scope, but not the interface equalities
    // this solver told for itself: undo those too, or their entries would outlive the inner
    // labels the pop removes. A later check tells them again while they are assumed.
    if (!scope_marks.empty()) {
        // Told terms are retracted before the inner pop, while the inner solver still has their
        // labels, and the encoder's trail is cut after them.
        const auto [told_mark, encoder_mark] = scope_marks.back();
        scope_marks.pop_back();
        while (told.size() > told_mark) untell_last();
        encoder->retract_to(encoder_mark);
    }
    bv_solver->pop_backtrack_point();
}

// Just records the literal and succeeds; a contradiction shows up in check.
bool FpBvLazySolver::assume(TheoryLit l) {
    {
        Logger& out = log_line() << "Assumming: (" << l.atom()->get_id() << ") ";
        if (l.negated()) {
            out << "(not " << outterm(manager, l.atom()) << ")";
        } else {
            out << outterm(manager, l.atom());
        }
        out << "\n" << endlog;
    }
    trail.push_back(l);
    ++constraints[l.atom()];
    return true;
}

// Takes part only once an interface term of this theory was seen. An equality that simplifies to
// false is a conflict by itself, and its copy is kept for get_conflict. Otherwise the equality is
// queued and assumed like an atom, with a copy saved so that it can be explained later.
bool FpBvLazySolver::assume(TheoryEq* e) {
    if (!alien_terms) return true;
    Type const* ty = e->lhs->get_symbol()->get_output_type();
    if (!manager->is_fp_type(ty) && ty != manager->get_fprounding_type()) {
        log_line() << "not my problem .." << endlog;
        return true;
    }
    log_line() << "Asserting theory eq: " << e->lhs->get_id() << " = " << e->rhs->get_id()
               << endlog;
    Term_ const* q = make_interface_equality(manager, e->lhs, e->rhs);
    if (q == manager->make_true()) return true;
    if (q == manager->make_false()) {
        if (conflict_eq) conflict_eq->destroy();
        conflict_eq = e->new_copy();
        return false;
    }
    pending.push_back(q);
    const TheoryLit ql(q, false);
    trail.push_back(ql);
    ++constraints[q];
    TheoryEq* c = e->new_copy();
    eq_trail.push_back(c);
    eq_map[ql] = c;
    return true;
}

// An approximate check reports nothing but a pending equality conflict. A full one first makes
// sure that each trail atom has an encoding, which the unchecked lookup in the loop below relies
// on.
bool FpBvLazySolver::check(bool approx) {
    log_line() << "Checking theory, approximation:" << (approx ? 1 : 0) << endlog;
    if (conflict_eq) return false;
    if (approx) return true;
    ++num_checks;
    // Assumed terms whose tell a retraction undid are told again.
    for (const TheoryLit l : trail) {
        if (entries.find(l.atom()) == entries.end()) pending.push_back(l.atom());
    }
    tell_pending();
    constant_conflict = tlit_Undef;
    inner_to_outer.clear();
    // This level lasts for one check and is cancelled on each way out. The inner conflict is
    // therefore read by get_conflict after the level is gone.
    bv_solver->new_decision_level();
    for (const TheoryLit l : trail) {
        Term_ const* e = entries.find(l.atom())->second.encoding;
        const TheoryLit inner(e, l.negated());
        if (e == bv_mgr->make_true() || e == bv_mgr->make_false()) {
            // A constant encoding is settled here: true under a negated literal, or false under a
            // positive one, makes that literal a conflict alone. An agreeing constant is skipped.
            if ((e == bv_mgr->make_true()) == l.negated()) {
                constant_conflict = l;
                bv_solver->cancel_until(0);
                return false;
            }
            continue;
        }
        // Two outer literals can share one encoding; the first is kept, as one reason is enough.
        if (inner_to_outer.find(inner) == inner_to_outer.end()) inner_to_outer[inner] = l;
        if (!bv_solver->assume(inner)) {
            constant_conflict = l;
            bv_solver->cancel_until(0);
            return false;
        }
    }
    const bool r = bv_solver->check(false);
    bv_solver->cancel_until(0);
    return r;
}

// Works in two steps: the inner conflict is mapped to trail literals in conflict_buf, then each
// interface equality among them is replaced in `out` by the literals that explain it. `out` may
// hold duplicates when explanations overlap. The conflict state is used up, so this can be called
// once per failed check.
void FpBvLazySolver::get_conflict(std::vector<TheoryLit>& out) {
    proof::release(conflict_proof);
    conflict_proof = nullptr;
    const bool proofs = proofs_on();
    if (conflict_eq) {
        dpll::proof::TheoryProof* p = nullptr;
        conflict_eq->explain(out, proofs ? &p : nullptr);
        conflict_eq->destroy();
        conflict_eq = nullptr;
        conflict_proof = p;
        return;
    }
    out.clear();
    conflict_buf.clear();
    if (constant_conflict != tlit_Undef) {
        conflict_buf.push_back(constant_conflict);
        constant_conflict = tlit_Undef;
    } else {
        std::vector<TheoryLit> inner;
        bv_solver->get_conflict(inner);
        for (const TheoryLit x : inner) {
            auto it = inner_to_outer.find(x);
            if (it == inner_to_outer.end()) {
                // Not one of ours: the whole trail is a conflict the inner engine refuted.
                conflict_buf = trail;
                break;
            }
            conflict_buf.push_back(it->second);
        }
    }
    FpBvProof* fp_proof = nullptr;
    if (proofs) {
        fp_proof = new FpBvProof();
        // The proof keeps the literals from before the replacement, interface equalities included;
        // the chain built below accounts for the difference.
        fp_proof->lits = conflict_buf;
        conflict_proof = fp_proof;
    }
    proof::TheoryCombinationChain* chain = nullptr;
    for (const TheoryLit t : conflict_buf) {
        auto it = eq_map.find(t);
        if (it == eq_map.end()) {
            out.push_back(t);
            continue;
        }
        TheoryEq* c = it->second;
        scratch.clear();
        dpll::proof::TheoryProof* p = nullptr;
        // Without an explanation the equality stays in the conflict as a literal of its own.
        if (!c->explain(scratch, proofs ? &p : nullptr)) {
            proof::release(p);
            out.push_back(t);
            continue;
        }
        out.insert(out.end(), scratch.begin(), scratch.end());
        if (!proofs) continue;
        // Made at the first explained equality, so a conflict without any keeps the plain
        // FpBvProof, the kind that get_external_proof and interpolation accept.
        if (!chain) {
            chain = new proof::TheoryCombinationChain(
                new dpll::proof::TheoryProof(this, conflict_proof));
            conflict_proof = chain;
        }
        // The chain gets its own copy, because cancel_until destroys the one on the trail.
        chain->add_to_chain(c->new_copy(), p);
    }
}

// Hands the proof over to the caller; a second call returns null until the next conflict.
proof::Proof* FpBvLazySolver::get_conflict_proof() {
    proof::Proof* p = conflict_proof;
    conflict_proof = nullptr;
    return p;
}

// Each literal becomes a leaf, negated ones through make_not. Results are cached per proof, and a
// proof of another kind gives null.
ExternalProof* FpBvLazySolver::get_external_proof(ProofManager* pm, proof::Proof* p) {
    auto* fp_proof = dynamic_cast<FpBvProof*>(p);
    if (!fp_proof) return nullptr;
    if (ExternalProof* e = pm->find_in_cache(p)) return e;
    std::vector<ExternalProof*> leaves;
    leaves.reserve(fp_proof->lits.size());
    for (const TheoryLit l : fp_proof->lits) {
        Term_ const* t = l.negated() ? manager->make_not(l.atom()) : l.atom();
        leaves.push_back(pm->get_term_proof(t));
    }
    ExternalProof* e =
        pm->new_ExternalProof("fp-conflict", static_cast<unsigned>(leaves.size()), leaves.data());
    pm->store_in_cache(p, e);
    return e;
}

std::pair<proof::Proof*, proof::Proof*> FpBvLazySolver::split_mixed_proof(
    itp::TheoryAtomClassifier*, proof::Proof*, itp::EqItpMap&) {
    throw TheorySolver::error("FpBvLazySolver::split_mixed_proof unimplemented");
}

void FpBvLazySolver::build_model() { bv_solver->build_model(); }

void FpBvLazySolver::build_abstract_model() { bv_solver->build_abstract_model(); }

std::uint64_t FpBvLazySolver::model_epoch() const { return bv_solver->model_epoch(); }

Term_ const* FpBvLazySolver::inner_value(Term_ const* t) {
    Term_ const* x = encoder->get_cached(t);
    return x ? bv_solver->get_model_value(x) : nullptr;
}

// Converts the inner value back: the bits of a numeral become a number of the same format, and a
// rounding mode is found by comparing pointers with the cached encodings of the four constants.
// Null means that the term has no encoding, no numeral value or no matching constant.
Term_ const* FpBvLazySolver::get_model_value(Term_ const* t) {
    Type const* ty = t->get_symbol()->get_output_type();
    std::uint64_t e = 0;
    std::uint64_t m = 0;
    if (manager->is_fp_type(ty, &e, &m)) {
        if (manager->is_number(t->get_symbol())) return t;
        Term_ const* v = inner_value(t);
        QNumber bits;
        if (!v || !bv_mgr->is_number(v->get_symbol(), &bits)) return nullptr;
        return manager->make_fp_bits_number(bits, e, m);
    }
    if (ty == manager->get_fprounding_type()) {
        Term_ const* v = inner_value(t);
        if (!v) return nullptr;
        for (int i = 0; i < 4; ++i) {
            Term_ const* r = rounding_constant(manager, i);
            if (encoder->get_cached(r) == v) return r;
        }
    }
    return nullptr;
}

// Compares shared value terms by pointer, that is bit pattern against bit pattern, so +0 and -0
// count as different. A missing value on either side gives l_Undef.
lbool FpBvLazySolver::equal_in_model(Term_ const* a, Term_ const* b) {
    Term_ const* va = inner_value(a);
    if (!encoder->get_cached(b)) return l_Undef;
    Term_ const* vb = inner_value(b);
    if (!va || !vb) return l_Undef;
    return va == vb ? l_True : l_False;
}

void FpBvLazySolver::notify_interface_term(Term_ const* t) {
    // Rounding-mode terms count as FP ones: without their encoding the interface equalities
    // that EUF's classes of them need find no disagreement, and without the equalities EUF
    // propagates their values leave their classes.
    Type const* ty = t->get_symbol()->get_output_type();
    const bool ours = manager->is_fp_type(ty) || ty == manager->get_fprounding_type();
    if (Term_ const* e = encoder->get_cached(t)) {
        bv_solver->notify_interface_term(e);
    } else if (ours) {
        // An interface term need not occur in a told atom, so it may be encoded here for the first
        // time. Its side constraints get a record without an outer term, which lets a later
        // retraction or pop undo them in order.
        side_constraints.clear();
        try {
            e = encoder->get_bv_encoding(t, &side_constraints);
        } catch (...) {
            encoder->retract_upto(t);
            throw;
        }
        if (Term_ const* s = tell_side()) told.push_back(Told{nullptr, s});
        if (e) bv_solver->notify_interface_term(e);
    }
    // From now on equalities are no longer ignored by assume. Retracting the atom told last before
    // this moment switches the mode off again.
    if (ours && !alien_terms) {
        alien_terms = true;
        alien_terms_atom = last_told_atom;
    }
}

TheorySolver::Stats FpBvLazySolver::get_stats() const {
    Stats out;
    out.emplace_back("fpbv calls", std::to_string(num_checks));
    for (auto& kv : bv_solver->get_stats()) out.emplace_back("fpbv " + kv.first, kv.second);
    // The interpolator exists only after a first request, so these two counters are missing before
    // that.
    if (interpolator) {
        out.emplace_back("fpbv itp substitutions", std::to_string(interpolator->substituted));
        out.emplace_back("fpbv itp re-solves", std::to_string(interpolator->resolved));
    }
    return out;
}

void FpBvLazySolver::set_fp_bv_combination(FpBvCombination* c) {
    if (!c) return;  // dropping a hook it never took
    throw Exception("Lazy FPBV solver doesn't support FP<->BV combination", true);
}

// set_fp_bv_combination refuses a non-null hook, so this solver has no shared bits to offer to the
// three calls below.
void FpBvLazySolver::fp_bv_comb_notify_tell(Term_ const*) { throw Exception("unsupported", true); }

void FpBvLazySolver::fp_bv_comb_notify_retract(Term_ const*) {
    throw Exception("unsupported", true);
}

void FpBvLazySolver::fp_bv_comb_get_bits(Term_ const*, std::vector<bv::BvLit>&) {
    throw Exception("unsupported", true);
}

}  // namespace fp
}  // namespace tarn
