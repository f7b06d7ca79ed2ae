/*
 * Connects a bit-blaster for bit-vector atoms to the SAT solver: told atoms become clauses at
 * once, and atoms that encode to a constant are queued as unit lemmas. Equalities between
 * interface terms arrive through `assume`, get a Boolean proxy tied to their bits, and wait in a
 * queue until `get_next_implied` hands the proxy out with its explanation. A proxy that is already
 * false turns its equality into a stored conflict, which `check` confirms and `get_conflict`
 * delivers. Queued and conflicting equalities are owned copies that must be destroyed on every
 * path that drops them. Backtracking empties the queue and the conflict together.
 */
#include "theories/bv/bveagerinterface.h"

#include <cassert>
#include <cstdlib>
#include <string>

#include "numbers/numbers.h"
#include "rewriting/iesimplifier.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/bv/aigwordclausifier.h"
#include "theories/bv/bveagermodelevaluator.h"
#include "theories/bv/wordclausifier.h"
#include "theory/optimizationhooks.h"
#include "util/logger.h"

namespace tarn {
namespace bv {
namespace eager {

namespace {

// Lemma handles travel as the opaque lemma data. The integer is stored in the pointer value
// itself, so the pointer must never be dereferenced.
void* handle_to_data(int h) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(h)); }
int data_to_handle(void* d) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(d)); }

}  // namespace

EagerBVSolverInterface::EagerBVSolverInterface(Configuration::Theory::Bv* config, TermManager* mgr,
                                               DpllSolver* dpll)
    : TheorySolver(mgr), config(config), dpll(dpll), sink(dpll) {
    if (config->bit_blast_mode == 0) {
        bitblaster.reset(new WordClausifier(mgr, config));
    } else {
        bitblaster.reset(new AigWordClausifier(mgr, config, false));
    }
    bitblaster->set_logger(logger);
}

// The equalities in `pending` and `conflict_eq` are copies owned by this object and are released
// through their own `destroy`.
EagerBVSolverInterface::~EagerBVSolverInterface() {
    for (auto& entry : pending) entry.second->destroy();
    if (conflict_eq) conflict_eq->destroy();
}

Logger& EagerBVSolverInterface::log_line(int lvl) {
    return (*logger)("BV") << loglevel(lvl) << "BV:Interface - ";
}

void EagerBVSolverInterface::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    bitblaster->set_logger(logger);
}

void EagerBVSolverInterface::set_termination_test(const TerminationTest* t) {
    bitblaster->set_termination_test(t);
    sink.set_termination_test(t);
}

// Equality is accepted only between two bit-vector arguments, since the same symbol also serves
// other types. The comparison tags need no type test.
bool EagerBVSolverInterface::should_handle(Term_ const* a) const {
    switch (manager->get_tag(a->get_symbol())) {
        case SymbolTag::EQ:
            return a->get_arity() == 2 &&
                   manager->is_bv_type(a->get_child(0)->get_symbol()->get_output_type());
        case SymbolTag::BV_ULT:
        case SymbolTag::BV_SLT:
        case SymbolTag::BV_ULE:
        case SymbolTag::BV_SLE:
            return true;
        default:
            return false;
    }
}

std::uint16_t EagerBVSolverInterface::tell_atom(Term_ const* a) {
    if (!should_handle(a)) {
        log_line(4) << "don't have to handle this!: " << a->get_symbol()->get_output_type()
                    << endlog;
        return tell_answer(false, false);
    }
    if (config->parent->parent->proof_generation) {
        throw Exception("eager bv solver does not support proof generation" +
                            config->parent->parent->proof_workaround("-theory.bv.eager=false"),
                        true);
    }
    // Remembered before encoding, so that `notify_interface_term` can record which atom was being
    // told when the first interface term appeared.
    atom_being_told = a;
    if (bitblaster->is_cached(a)) return tell_answer(true, true);
    const BvLit l = bitblaster->bit_blast(a, &sink);
    refuse_unshared_fp_terms(*bitblaster, a);
    // An atom whose encoding is constant has no SAT variable to carry its value, so the value is
    // passed on as a unit lemma: the atom itself for `l_true`, its negation for `l_false`.
    if (l == l_true) {
        unit_lemmas.push_back(UnitLemmaInfo{TheoryLit(a, false), false});
    } else if (l == l_false) {
        unit_lemmas.push_back(UnitLemmaInfo{TheoryLit(a, true), false});
    }
    return tell_answer(true, true);
}

void EagerBVSolverInterface::retract_atom(Term_ const* a) {
    if (bitblaster->is_cached(a)) bitblaster->retract_upto(a);
    atom_being_told = nullptr;
    // The atom during which the first interface term was seen is going away, so equalities are
    // ignored again until another interface term is announced.
    if (a == first_interface_atom) {
        first_interface_atom = nullptr;
        interface_terms_seen = false;
    }
}

// Only a real decrease of the level drops state; a call with the current or a higher level just
// records it.
void EagerBVSolverInterface::cancel_until(int lvl) {
    if (lvl < level) {
        // Waiting equalities go with their queue: one left behind would keep a later assume
        // of the same equality from queueing it again.
        implied.clear();
        for (auto& entry : pending) entry.second->destroy();
        pending.clear();
        drop_conflict();
    }
    level = lvl;
}

void EagerBVSolverInterface::push_backtrack_point() { bitblaster->push_backtrack_point(); }

void EagerBVSolverInterface::pop_backtrack_point() {
    // The bit-blaster is popped first because the lemma filter below asks it which terms are still
    // cached.
    bitblaster->pop_backtrack_point();
    // Equalities waiting or in conflict may speak of terms the pop removed from their owner.
    implied.clear();
    for (auto& entry : pending) entry.second->destroy();
    pending.clear();
    drop_conflict();
    if (unit_lemmas.empty()) return;
    // Lemmas over terms encoded since the matching push speak of forgotten bits.
    std::deque<UnitLemmaInfo> kept;
    for (const UnitLemmaInfo& u : unit_lemmas) {
        Term_ const* a = u.lit.atom();
        // The equality of an interface lemma is not bit-blasted itself, so its two sides are
        // looked up instead. Any other lemma is about an atom that was encoded directly.
        const bool stays = u.interface_eq
                               ? a->get_arity() == 2 && bitblaster->is_cached(a->get_child(0)) &&
                                     bitblaster->is_cached(a->get_child(1))
                               : bitblaster->is_cached(a);
        if (stays) kept.push_back(u);
    }
    unit_lemmas.swap(kept);
}

int EagerBVSolverInterface::var_of(Term_ const* p) const { return dpll->proxy_for_term(p); }

// Takes ownership of `copy` and replaces any earlier conflict. `lit` is the proxy that was found
// false, or `tlit_Undef` when the equality is impossible by itself. The reasons stay empty until
// `explain_conflict` fills them.
void EagerBVSolverInterface::set_conflict(TheoryEq* copy, TheoryLit lit) {
    drop_conflict();
    conflict_eq = copy;
    conflict_lit = lit;
}

void EagerBVSolverInterface::drop_conflict() {
    if (conflict_eq) conflict_eq->destroy();
    conflict_eq = nullptr;
    conflict_lit = tlit_Undef;
    conflict_reasons.clear();
}

bool EagerBVSolverInterface::explain_conflict() {
    conflict_reasons.clear();
    if (conflict_eq->explain(conflict_reasons, nullptr)) return true;
    // The equality no longer holds (its terms left one class): it justifies nothing.
    drop_conflict();
    return false;
}

// Takes an equality from outside and decides whether it is trivial, impossible or to be propagated
// through its proxy. Equalities are ignored until an interface term has been seen, and other types
// are ignored as well. `e` still belongs to the caller, so whatever must outlive the call is a
// `new_copy`.
bool EagerBVSolverInterface::assume(TheoryEq* e) {
    Term_ const* x = e->lhs;
    Term_ const* y = e->rhs;
    if (!interface_terms_seen || !manager->is_bv_type(x->get_symbol()->get_output_type())) {
        return true;
    }
    // A conflict that still holds has to be reported before more equalities are taken in.
    if (!check(false)) return false;
    Term_ const* s = manager->make_equal(x, y);
    Term_ const* q = s == manager->make_false() ? s : make_interface_equality(manager, x, y);
    // Either form being true means that the bits have nothing to enforce. If the interface form is
    // not literally true, it is still queued as a unit lemma so that the SAT solver learns it.
    if (s == manager->make_true() || q == manager->make_true()) {
        if (q != manager->make_true())
            unit_lemmas.push_back(UnitLemmaInfo{TheoryLit(q, false), true});
        return true;
    }
    if (q == manager->make_false()) {
        set_conflict(e->new_copy(), tlit_Undef);
        return false;
    }
    // Proxies are keyed by the interface equality, so assuming the same equality again finds the
    // same proxy and, once encoded, the same SAT variable.
    Term_ const*& p = eq_proxies[q];
    if (!p) {
        Symbol const* sym = manager->make_unique_symbol(".bvteq" + std::to_string(q->get_id()),
                                                        manager->get_bool_type());
        p = manager->make_constant(sym);
    }
    Term_ const* proxy = p;  // the map may grow below
    int var = var_of(proxy);
    if (var < 0) {
        BvLit l = l_undef;
        sink.get_proxy(proxy, &l);
        // SAT literals are stored as plus or minus (variable + 2), with magnitudes below 2 kept
        // for constants. Literal -7 is therefore variable 5, negated.
        var = std::abs(l) - 2;
        dpll->set_frozen(var, true);
        const bool possible = bitblaster->bit_blast_theory_eq(l, x, y, &sink);
        dpll->set_decision_var(var, false);
        if (!possible) {
            // The words differ bit for bit: the proxy is false for good, so that a later
            // equality over the same terms finds it false instead of unconstrained.
            sink.current_clause.clear();
            sink.current_clause.push_back(-l);
            sink.add_clause();
            set_conflict(e->new_copy(), tlit_Undef);
            return false;
        }
    }
    const TheoryLit pl(proxy, false);
    auto it = pending.find(pl);
    const bool waiting = it != pending.end();
    const lbool val = dpll->value(var);
    if (val == l_Undef && waiting) {
        // Already queued: the newer equality stands in for it.
        it->second->destroy();
        it->second = e->new_copy();
        return true;
    }
    // The proxy got a value while its equality was waiting. The literal may stay in `implied`,
    // because `get_next_implied` skips entries that have no pending equality.
    if (waiting) {
        it->second->destroy();
        pending.erase(pl);
    }
    if (val == l_False) {
        // The call still returns true here; the conflict is only stored, and the next `check`
        // reports it if the proxy is still false.
        set_conflict(e->new_copy(), pl);
    } else if (val == l_Undef) {
        pending[pl] = e->new_copy();
        implied.push_back(pl);
    }
    // A proxy already true keeps the explanation of its own implication.
    return true;
}

// Returns the next proxy to propagate, or `tlit_Undef` when the queue is empty or a conflict was
// met. Values are read again here because the SAT solver may have assigned a proxy since it was
// queued. Each copy taken from `pending` is destroyed, except one that `set_conflict` takes over.
TheoryLit EagerBVSolverInterface::get_next_implied() {
    while (!implied.empty()) {
        const TheoryLit p = implied.front();
        implied.pop_front();
        auto it = pending.find(p);
        if (it == pending.end()) continue;
        TheoryEq* e = it->second;
        pending.erase(p);
        const int var = var_of(p.atom());
        const lbool val = var >= 0 ? dpll->value(var) : l_Undef;
        if (val == l_True) {
            e->destroy();
            continue;
        }
        if (val == l_False) {
            if (!conflict_eq) {
                set_conflict(e, p);
            } else {
                e->destroy();
            }
            return tlit_Undef;
        }
        // The explanation is taken now, while the equality holds, and stored under the proxy,
        // because the copy is destroyed before anyone asks for it.
        std::vector<TheoryLit>& entry = explanations[p];
        entry.clear();
        const bool holds = e->explain(entry, nullptr);
        e->destroy();
        if (!holds) {
            // An equality that no longer explains itself implies nothing.
            explanations.erase(p);
            continue;
        }
        return p;
    }
    return tlit_Undef;
}

// Hands out a stored explanation once: it is swapped into `out` and erased. With
// `delay_propagated_eqs` set, an optional request is declined and the entry stays for a later
// required one.
bool EagerBVSolverInterface::get_explanation(TheoryLit l, bool required,
                                             std::vector<TheoryLit>& out) {
    if (!required && config->delay_propagated_eqs) return false;
    auto it = explanations.find(l);
    assert(it != explanations.end());
    if (it == explanations.end()) return false;
    out.swap(it->second);
    explanations.erase(l);
    return true;
}

// Returns false only for a conflict that still stands. If the proxy behind it is no longer false,
// or the equality can no longer be explained, the conflict is dropped and the result is true.
bool EagerBVSolverInterface::check(bool) {
    if (!conflict_eq) return true;
    if (conflict_lit != tlit_Undef) {
        const int var = var_of(conflict_lit.atom());
        if (var < 0 || dpll->value(var) != l_False) {
            drop_conflict();
            return true;
        }
    }
    return !explain_conflict();
}

// The reasons are those gathered by `explain_conflict`, which runs inside `check`, so `check` has
// to come first. The negated proxy is added because its falsity is part of the conflict.
// Delivering the conflict also clears it.
void EagerBVSolverInterface::get_conflict(std::vector<TheoryLit>& out) {
    assert(conflict_eq);
    if (!conflict_eq) return;
    out = conflict_reasons;
    if (conflict_lit != tlit_Undef) out.push_back(~conflict_lit);
    drop_conflict();
}

TheorySolver::LemmaInfo EagerBVSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
    assert(!unit_lemmas.empty());
    LemmaInfo info;
    if (unit_lemmas.empty()) return info;
    const UnitLemmaInfo u = unit_lemmas.front();
    unit_lemmas.pop_front();
    out.clear();
    out.push_back(u.lit);
    int handle = 0;
    // Without a backtrack point the lemma is not kept for retraction and its handle stays 0.
    // Otherwise it is remembered under a nonzero handle, reusing freed numbers first.
    if (bitblaster->num_backtrack_points() != 0) {
        if (!free_handles.empty()) {
            handle = static_cast<int>(free_handles.back());
            free_handles.pop_back();
        } else {
            handle = next_handle++;
        }
        given_lemmas[handle] = u;
    }
    info.data = handle_to_data(handle);
    info.flags = LEMMA_PROBLEM;
    info.term = nullptr;
    return info;
}

proof::Proof* EagerBVSolverInterface::get_lemma_proof(void*) {
    throw Exception("EagerBVSolverInterface does not support proof generation", true);
}

// A retracted lemma goes back into the queue so that it is given out again, and its handle becomes
// free. Handle 0 marks a lemma that was never recorded, so nothing is done for it.
void EagerBVSolverInterface::retract_lemma(void* data) {
    const int h = data_to_handle(data);
    if (h == 0) return;
    auto it = given_lemmas.find(h);
    if (it == given_lemmas.end()) return;
    unit_lemmas.push_back(it->second);
    free_handles.push_back(static_cast<unsigned>(h));
    given_lemmas.erase(h);
}

void EagerBVSolverInterface::build_model() { dpll->build_model(); }

void EagerBVSolverInterface::build_abstract_model() {
    if (dpll->has_preprocessor()) dpll->build_model();
}

Term_ const* EagerBVSolverInterface::do_get_model_value(Term_ const* t, bool evaluate,
                                                        bool from_model) {
    EagerBVModelEvaluator ev(manager, bitblaster.get(), &sink, config->div_by_zero_mode);
    return ev(t, evaluate, from_model, false);
}

Term_ const* EagerBVSolverInterface::get_model_value(Term_ const* t) {
    return do_get_model_value(t, true, true);
}

// The values are compared as pointers, which relies on the term manager giving equal values the
// same term. A missing value on either side leaves the answer undefined.
lbool EagerBVSolverInterface::equal_in_model(Term_ const* a, Term_ const* b) {
    Term_ const* va = do_get_model_value(a, true, false);
    Term_ const* vb = do_get_model_value(b, true, false);
    if (!va || !vb) return l_Undef;
    return va == vb ? l_True : l_False;
}

// Returns the highest decision level among the assigned bits of `t`, or -1 if it is not a
// bit-vector or has no bits yet. Constant and unassigned bits are skipped: with bits at levels 2
// and 5 and one unassigned the hint is 5, and with constants only it is 0.
int EagerBVSolverInterface::get_model_value_hint(Term_ const* t) {
    if (!manager->is_bv_type(t->get_symbol()->get_output_type())) return -1;
    std::vector<BvLit> bits;
    if (!bitblaster->get_bits(t, bits)) return -1;
    int hint = 0;
    for (const BvLit l : bits) {
        if (std::abs(l) < 2) continue;
        const int var = std::abs(l) - 2;
        if (var >= dpll->next_var() || dpll->value(var) == l_Undef) continue;
        if (dpll->get_level(var) > hint) hint = dpll->get_level(var);
    }
    return hint;
}

// Tells whether `t` contains something this solver cannot interpret. Arguments of bit-vector
// operators are not inspected; only equalities are opened up. The tag tests are ranges, so they
// depend on the order of the tags in the enumeration.
bool EagerBVSolverInterface::is_alien(Term_ const* t) {
    // Equalities nest only through their arguments: walk them with a stack.
    alien_stack.clear();
    alien_stack.push_back(t);
    while (!alien_stack.empty()) {
        Term_ const* u = alien_stack.back();
        alien_stack.pop_back();
        const SymbolTag::tag tag = manager->get_tag(u->get_symbol());
        if (tag == SymbolTag::EQ) {
            for (Term_ const* c : *u) alien_stack.push_back(c);
            continue;
        }
        if ((tag >= SymbolTag::BV_CONCAT && tag <= SymbolTag::BV_SEXT) ||
            (tag >= SymbolTag::FP_TO_SBV && tag <= SymbolTag::FP_AS_IEEEBV) ||
            tag == SymbolTag::INT_TO_BV) {
            continue;
        }
        Symbol const* s = u->get_symbol();
        if (!manager->is_bv_type(s->get_output_type())) return true;
        if (!manager->is_constant(s) && !manager->is_term_ite(s) && !manager->is_number(s)) {
            return true;
        }
    }
    return false;
}

void EagerBVSolverInterface::notify_interface_term(Term_ const* t) {
    if (!manager->is_bv_type(t->get_symbol()->get_output_type())) return;
    // Read before the call below, which may encode `t`; the floating-point check is needed only
    // for terms that were not yet cached.
    const bool cached = bitblaster->is_cached(t);
    bitblaster->notify_interface_term(t, &sink);
    if (!cached) refuse_unshared_fp_terms(*bitblaster, t);
    if (!interface_terms_seen) {
        sink.freeze_variables();
        interface_terms_seen = true;
        first_interface_atom = atom_being_told;
    }
}

bool EagerBVSolverInterface::optimization_set(opt::OptSearch* s) {
    // Only the bits of a bit-vector objective are steered, toward the search's hint.
    if (opt::kind_of(s) != opt::SearchKind::BV) return true;
    Term_ const* label = opt::label_of(s);
    const QNumber* hint = opt::phase_hint_of(s);
    if (label && hint) apply_objective(label, *hint);
    return true;
}

// Steers the SAT search so that the objective's bits tend toward `value`, without adding any
// clause. An objective that has no bits yet is left alone.
void EagerBVSolverInterface::apply_objective(Term_ const* objective, const QNumber& value) {
    if (!config->optimization_phase && !config->optimization_branching) return;
    std::vector<BvLit> bits;
    if (!bitblaster->get_bits(objective, bits)) return;
    // Runs from the most significant bit down, so that high bits are registered for branching
    // first; they weigh most in the objective.
    for (std::size_t i = bits.size(); i-- > 0;) {
        const BvLit l = bits[i];
        if (std::abs(l) < 2) continue;
        const int var = std::abs(l) - 2;
        if (config->optimization_phase) {
            // Converts the wanted bit into the wanted value of its variable, since a negative
            // literal inverts it. For a 1 bit carried by literal -7, variable 5 should be false,
            // so its phase is set to 1; phase 0 stands for true.
            const bool want = value.get_bit(i) != (l < 0);
            dpll->set_phase(var, want ? 0 : 1);
        }
        if (config->optimization_branching) dpll->add_preferred_for_branching(var);
    }
}

void EagerBVSolverInterface::set_fp_bv_combination(FpBvCombination* c) {
    fp_bv_comb = c;
    bitblaster->set_fp_combination(c);
}

void EagerBVSolverInterface::fp_bv_comb_notify_tell(Term_ const* t) {
    bitblaster->notify_interface_term(t, &sink);
    // The FP side reasons about these bits during search (its own interface equalities).
    sink.freeze_variables();
}

void EagerBVSolverInterface::fp_bv_comb_get_bits(Term_ const* t, std::vector<BvLit>& out) {
    out.clear();
    // `make_bits` is given the sink so that it can emit clauses, whereas the `get_bits` lookups
    // used elsewhere here can fail for a term without bits.
    bitblaster->make_bits(t, out, &sink);
}

}  // namespace eager
}  // namespace bv
}  // namespace tarn
