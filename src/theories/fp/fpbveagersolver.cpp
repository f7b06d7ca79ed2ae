#include "theories/fp/fpbveagersolver.h"

#include <cassert>
#include <cstdlib>
#include <string>

#include "numbers/numbers.h"
#include "rewriting/iesimplifier.h"
#include "rewriting/stdtermsimplifier.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/bv/aigwordclausifier.h"
#include "theories/bv/bveagermodelevaluator.h"
#include "theories/bv/wordclausifier.h"
#include "theories/fp/fpbvencoder.h"
#include "theories/fp/fpsolverhelpers.h"
#include "theory/optimizationhooks.h"
#include "util/logger.h"

namespace tarn {
namespace fp {

using bv::BvLit;

FpBvEagerSolver::FpBvEagerSolver(Configuration::Theory::Fp* config, TermManager* mgr,
                                 DpllSolver* dpll)
    : TheorySolver(mgr), config(config), dpll_solver(dpll), sink(dpll) {
    bv_mgr.reset(new TermManager());
    simplifier.reset(new StdTermSimplifier(bv_mgr.get()));
    encoder.reset(new FpBvEncoder(mgr, bv_mgr.get(), config));
    bv_mgr->set_simplifier(simplifier.get());
    bv_mgr->set_term_simplification(true);
    if (config->bv.bit_blast_mode != 0) {
        bit_blaster.reset(new bv::AigWordClausifier(bv_mgr.get(), &config->bv, false));
    } else {
        bit_blaster.reset(new bv::WordClausifier(bv_mgr.get(), &config->bv));
    }
    encoder->set_logger(logger);
    bit_blaster->set_logger(logger);
    // A bit-vector leaf under a conversion to FP needs the hook's bits: refused until one is set.
    encoder->set_bv_conversions_supported(false);
    sink.enable_proxy(false);
    add_unit(bit_blaster->bit_blast(bv_mgr->make_true(), &sink));
}

FpBvEagerSolver::~FpBvEagerSolver() {
    for (auto& entry : pending_eqs) entry.second->destroy();
    if (conflict_eq) conflict_eq->destroy();
    bit_blaster.reset();
    encoder.reset();
    bv_mgr->set_simplifier(nullptr);
}

Logger& FpBvEagerSolver::log_line() { return (*logger)("FP") << loglevel(4) << "FP:BV - "; }

void FpBvEagerSolver::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    bit_blaster->set_logger(logger);
    encoder->set_logger(logger);
}

void FpBvEagerSolver::set_termination_test(const TerminationTest* t) {
    TheorySolver::set_termination_test(t);
    bit_blaster->set_termination_test(t);
    encoder->set_termination_test(t);
    sink.set_termination_test(t);
}

bool FpBvEagerSolver::should_handle(Term_ const* a) const { return fp::should_handle(manager, a); }

bool FpBvEagerSolver::is_alien(Term_ const* t) { return fp::is_alien(manager, t); }

void FpBvEagerSolver::add_unit(BvLit l) {
    sink.current_clause.clear();
    sink.current_clause.push_back(l);
    sink.add_clause();
}

std::uint16_t FpBvEagerSolver::tell_atom(Term_ const* a) {
    forget_model_values();
    if (!should_handle(a)) {
        log_line() << "don't have to handle this!: " << a->get_symbol()->get_output_type()
                   << endlog;
        return tell_answer(false, false);
    }
    last_told_atom = a;
    // The atom has its variable already; make_proxy would report it to the theory manager as
    // reused.
    int v = dpll_solver->proxy_for_term(a);
    if (v < 0) dpll_solver->make_proxy(a, &v);
    do_tell_atom(a, bv::from_var(v));
    return tell_answer(true, true);
}

void FpBvEagerSolver::do_tell_atom(Term_ const* a, BvLit l) {
    if (config->parent->parent->proof_generation) {
        throw Exception("eager fp solver does not support proof generation" +
                            config->parent->parent->proof_workaround(
                                "-theory.fp.mode=2, or -theory.fp.mode=0 with "
                                "-theory.fp.bv_combination_enabled=false"),
                        true);
    }
    Term_ const* e = ensure_encoded(a);
    const BvLit b = bit_blaster->bit_blast(e, &sink);
    sink.clause(l, -b);
    sink.clause(-l, b);
}

void FpBvEagerSolver::assert_side(const std::vector<Term_ const*>& side) {
    // Each is asserted even when the bit-blaster holds its bits: having bits (say as a subterm
    // of an earlier side constraint) does not make it hold. A cached term costs a look-up.
    for (Term_ const* s : side) add_unit(bit_blaster->bit_blast(s, &sink));
}

void FpBvEagerSolver::tell_new_bv_terms() {
    if (!combination) return;
    std::vector<Term_ const*> fresh;  // a local: the hook re-enters this solver
    if (!encoder->get_new_bv_terms(fresh)) return;
    for (Term_ const* u : fresh) {
        combination->tell_term(u);
        do_tell_fpbv_term(u, encoder->get_cached(u));
    }
}

Term_ const* FpBvEagerSolver::ensure_encoded(Term_ const* t) {
    std::vector<Term_ const*> side;
    Term_ const* e = encode(t, side);
    try {
        tell_new_bv_terms();
        // A stop here (the bit-blaster polls the limits) leaves side constraints unasserted:
        // the encodings that need them go too, so that a later tell encodes them afresh.
        assert_side(side);
    } catch (...) {
        encoder->retract_upto(t);
        throw;
    }
    origins[e] = t;
    return e;
}

Term_ const* FpBvEagerSolver::encode(Term_ const* t, std::vector<Term_ const*>& side) {
    try {
        return encoder->get_bv_encoding(t, &side);
    } catch (...) {
        // Encodings cached before the error lost their side constraints: forget them all, so
        // that a later atom encodes them afresh.
        encoder->retract_upto(t);
        throw;
    }
}

void FpBvEagerSolver::do_tell_fpbv_term(Term_ const* u, Term_ const* e) {
    assert(e);
    if (!e) return;
    origins[e] = u;
    std::vector<BvLit> bits;
    combination->get_bits(u, bits);
    bit_blaster->set_bits(e, &sink, bits);
}

void FpBvEagerSolver::notify_interface_term(Term_ const* t) {
    forget_model_values();
    // Rounding-mode terms count as FP ones: the equalities EUF derives between them (reads
    // that congruence puts in one class) reach this solver only through assume, and without
    // them the bits would value a class's members apart.
    Type const* ty = t->get_symbol()->get_output_type();
    if (!manager->is_fp_type(ty) && ty != manager->get_fprounding_type()) return;
    Term_ const* e = ensure_encoded(t);
    bit_blaster->notify_interface_term(e, &sink);
    if (!alien_terms) {
        // Equalities assumed during search add clauses: none may name an eliminated variable.
        sink.freeze_variables();
        alien_terms = true;
        alien_terms_atom = last_told_atom;
    }
}

void FpBvEagerSolver::retract_atom(Term_ const* a) {
    forget_model_values();
    log_line() << "retract_atom: " << outshallowterm(manager, a) << endlog;
    Term_ const* e = encoder->get_cached(a);
    if (!e) return;
    bit_blaster->retract_upto(e);
    last_told_atom = nullptr;
    if (a == alien_terms_atom) {
        alien_terms = false;
        alien_terms_atom = nullptr;
    }
    origins.erase(e);
    encoder->retract_upto(a);
}

void FpBvEagerSolver::cancel_until(int level) {
    forget_model_values();
    if (decision_level > level) {
        // A waiting equality leaves with its queue entry, so that assuming it again queues it.
        for (const TheoryLit p : implied_queue) {
            auto it = pending_eqs.find(p);
            if (it == pending_eqs.end()) continue;
            it->second->destroy();
            pending_eqs.erase(p);
        }
        implied_queue.clear();
        drop_conflict();
    }
    decision_level = level;
}

void FpBvEagerSolver::push_backtrack_point() {
    forget_model_values();
    bit_blaster->push_backtrack_point();
    if (combination) combination->push_backtrack_point();
    scope_marks.push_back(encoder->trail_size());
}

void FpBvEagerSolver::pop_backtrack_point() {
    forget_model_values();
    if (combination) combination->pop_backtrack_point();
    bit_blaster->pop_backtrack_point();
    // The pop drops the bits and side constraints of the terms encoded in the scope, also those
    // of interface terms that no retracted atom owns: their encodings go too, so that a later
    // use encodes them afresh with their side constraints.
    if (!scope_marks.empty()) {
        encoder->retract_to(scope_marks.back());
        scope_marks.pop_back();
    }
}

int FpBvEagerSolver::var_of(Term_ const* p) const { return dpll_solver->proxy_for_term(p); }

void FpBvEagerSolver::set_conflict(TheoryEq* copy, TheoryLit lit) {
    drop_conflict();
    conflict_eq = copy;
    conflict_lit = lit;
}

void FpBvEagerSolver::drop_conflict() {
    if (conflict_eq) conflict_eq->destroy();
    conflict_eq = nullptr;
    conflict_lit = tlit_Undef;
}

bool FpBvEagerSolver::do_tell_teq(Term_ const* q, BvLit l) {
    std::vector<Term_ const*> side;
    Term_ const* f = encode(q, side);
    try {
        assert_side(side);
    } catch (...) {
        encoder->retract_upto(q);
        throw;
    }
    if (f == bv_mgr->make_false()) return false;
    if (f == bv_mgr->make_true()) return true;
    origins[f] = q;
    bool r = true;
    if (bv_mgr->get_tag(f->get_symbol()) == SymbolTag::EQ && f->get_arity() == 2) {
        r = bit_blaster->bit_blast_theory_eq(l, f->get_child(0), f->get_child(1), &sink);
    } else {
        // The simplifier turned the equality into another formula: tie l to it as to an atom.
        const BvLit b = bit_blaster->bit_blast(f, &sink);
        sink.clause(l, -b);
        sink.clause(-l, b);
        r = b != bv::l_false;
    }
    tell_new_bv_terms();
    return r;
}

bool FpBvEagerSolver::assume(TheoryEq* eq) {
    forget_model_values();
    if (!alien_terms) return true;
    Term_ const* x = eq->lhs;
    Term_ const* y = eq->rhs;
    Type const* ty = x->get_symbol()->get_output_type();
    if (!manager->is_fp_type(ty) && ty != manager->get_fprounding_type()) {
        log_line() << "not my problem: " << outterm(manager, x) << " = " << outterm(manager, y)
                   << endlog;
        return true;
    }
    if (!check(false)) return false;
    log_line() << "Asserting theory eq: " << outterm(manager, x) << " = " << outterm(manager, y)
               << endlog;
    Term_ const* q = make_interface_equality(manager, x, y);
    if (q == manager->make_true()) return true;
    if (q == manager->make_false()) {
        set_conflict(eq->new_copy(), tlit_Undef);
        return false;
    }
    auto found = teq_proxies.find(q);
    Term_ const* p = found == teq_proxies.end() ? nullptr : found->second;
    int var = p ? var_of(p) : -1;
    if (var < 0) {
        if (!p) {
            Symbol const* sym = manager->make_unique_symbol(".fpteq" + std::to_string(q->get_id()),
                                                            manager->get_bool_type());
            p = manager->make_constant(sym);
            teq_proxies[q] = p;
        }
        dpll_solver->make_proxy(p, &var);
        dpll_solver->set_frozen(var, true);
        const BvLit l = bv::from_var(var);
        dpll_solver->set_decision_var(var, false);
        if (!do_tell_teq(q, l)) {
            // Never equal: the proxy is false for good, so that a later assume of the same
            // equality reads it false instead of implying an unconstrained proxy.
            add_unit(-l);
            set_conflict(eq->new_copy(), tlit_Undef);
            return false;
        }
    }
    const TheoryLit pl(p, false);
    auto it = pending_eqs.find(pl);
    const bool waiting = it != pending_eqs.end();
    const lbool val = dpll_solver->value(var);
    if (val == l_Undef && waiting) {
        // Already queued: the newer equality stands in for the older one.
        it->second->destroy();
        it->second = eq->new_copy();
        return true;
    }
    if (waiting) {
        it->second->destroy();
        pending_eqs.erase(pl);
    }
    if (val == l_False) {
        set_conflict(eq->new_copy(), pl);
    } else if (val == l_Undef) {
        pending_eqs[pl] = eq->new_copy();
        implied_queue.push_back(pl);
    }
    // A proxy already true keeps the explanation of its own implication.
    return true;
}

TheoryLit FpBvEagerSolver::get_next_implied() {
    while (!implied_queue.empty()) {
        const TheoryLit p = implied_queue.front();
        implied_queue.pop_front();
        auto it = pending_eqs.find(p);
        if (it == pending_eqs.end()) continue;  // a copy left by an emptied queue was replaced
        TheoryEq* d = it->second;
        pending_eqs.erase(p);
        const int var = var_of(p.atom());
        const lbool val = var >= 0 ? dpll_solver->value(var) : l_Undef;
        if (val == l_True) {
            d->destroy();
            continue;
        }
        if (val == l_False) {
            if (!conflict_eq) {
                set_conflict(d, p);
            } else {
                d->destroy();
            }
            return tlit_Undef;
        }
        std::vector<TheoryLit>& entry = explanations[p];
        entry.clear();
        const bool holds = d->explain(entry, nullptr);
        d->destroy();
        if (!holds) {
            explanations.erase(p);
            continue;
        }
        return p;
    }
    return tlit_Undef;
}

bool FpBvEagerSolver::get_explanation(TheoryLit l, bool now, std::vector<TheoryLit>& out) {
    if (!now && config->bv.delay_propagated_eqs) return false;
    auto it = explanations.find(l);
    if (it == explanations.end()) return false;  // handed out already
    out.swap(it->second);                        // out's previous contents leave with the entry
    explanations.erase(l);
    return true;
}

bool FpBvEagerSolver::check(bool) {
    if (!conflict_eq) return true;
    if (conflict_lit == tlit_Undef) return false;
    const int var = var_of(conflict_lit.atom());
    if (var >= 0 && dpll_solver->value(var) == l_False) return false;
    drop_conflict();
    return true;
}

void FpBvEagerSolver::get_conflict(std::vector<TheoryLit>& out) {
    assert(conflict_eq);
    if (!conflict_eq) return;
    conflict_eq->explain(out, nullptr);
    if (conflict_lit != tlit_Undef) out.push_back(~conflict_lit);
    drop_conflict();
}

void FpBvEagerSolver::build_model() {
    forget_model_values();
    dpll_solver->build_model();
}

Term_ const* FpBvEagerSolver::do_get_model_value(Term_ const* t, bool evaluate, bool from_model) {
    Term_ const* e = encoder->get_cached(t);
    if (!e) return nullptr;
    bv::eager::EagerBVModelEvaluator ev(bv_mgr.get(), bit_blaster.get(), &sink,
                                        config->bv.div_by_zero_mode);
    if (from_model) ev.set_value_cache(&model_values);
    return ev(e, evaluate, from_model, false);
}

Term_ const* FpBvEagerSolver::get_model_value(Term_ const* t) {
    Type const* ty = t->get_symbol()->get_output_type();
    std::uint64_t e = 0;
    std::uint64_t m = 0;
    if (manager->is_fp_type(ty, &e, &m)) {
        Term_ const* v = do_get_model_value(t, true, true);
        QNumber bits;
        if (!v || !bv_mgr->is_number(v->get_symbol(), &bits)) return nullptr;
        return manager->make_fp_bits_number(bits, e, m);
    }
    if (ty == manager->get_fprounding_type()) {
        Term_ const* v = do_get_model_value(t, true, true);
        if (!v) return nullptr;
        for (int i = 0; i < 4; ++i) {
            Term_ const* r = rounding_constant(manager, i);
            if (encoder->get_cached(r) == v) return r;
        }
        return nullptr;
    }
    return nullptr;
}

lbool FpBvEagerSolver::equal_in_model(Term_ const* a, Term_ const* b) {
    Term_ const* va = do_get_model_value(a, true, false);
    Term_ const* vb = do_get_model_value(b, true, false);
    if (!va || !vb) return l_Undef;
    return va == vb ? l_True : l_False;
}

bool FpBvEagerSolver::optimization_set(opt::OptSearch* s) {
    // A floating-point objective's bits are steered toward the search's hint, most
    // significant first; a label without an encoding has no bits to steer. The encoding's
    // own bits are read: the sharing call would make a fresh copy of them on every hand-over.
    if (opt::kind_of(s) != opt::SearchKind::FP) return true;
    if (!config->optimization_phase && !config->optimization_branching) return true;
    Term_ const* label = opt::label_of(s);
    const QNumber* hint = opt::phase_hint_of(s);
    Term_ const* e = label ? encoder->get_cached(label) : nullptr;
    std::vector<BvLit> bits;
    if (!hint || !e || !bit_blaster->get_bits(e, bits)) return true;
    for (std::size_t i = bits.size(); i-- > 0;) {
        const BvLit b = bits[i];
        if (std::abs(b) < 2) continue;
        const int v = std::abs(b) - 2;
        if (config->optimization_phase) {
            const bool one = hint->get_bit(i) != (b < 0);
            dpll_solver->set_polarity(v, one ? l_True : l_False);
            dpll_solver->set_phase(v, one ? 0 : 1);
        }
        if (config->optimization_branching) dpll_solver->add_preferred_for_branching(v);
    }
    return true;
}

void FpBvEagerSolver::set_fp_bv_combination(FpBvCombination* c) {
    combination = c;
    encoder->set_bv_conversions_supported(c != nullptr);
}

void FpBvEagerSolver::fp_bv_comb_notify_tell(Term_ const* t) {
    forget_model_values();
    Term_ const* e = encoder->get_cached(t);
    std::vector<Term_ const*> side;
    if (e) {
        ++pre_encoded_shared[t];
    } else {
        e = encode(t, side);
    }
    tell_new_bv_terms();
    assert_side(side);
    origins[e] = t;
    bit_blaster->notify_interface_term(e, &sink);
    // The BV side reasons about these bits during search (its own interface equalities).
    sink.freeze_variables();
}

void FpBvEagerSolver::fp_bv_comb_notify_retract(Term_ const* t) {
    forget_model_values();
    auto it = pre_encoded_shared.find(t);
    if (it != pre_encoded_shared.end()) {
        if (--it->second == 0) pre_encoded_shared.erase(t);
        return;
    }
    if (encoder->get_cached(t)) encoder->retract_upto(t);
}

void FpBvEagerSolver::fp_bv_comb_get_bits(Term_ const* t, std::vector<BvLit>& out) {
    Term_ const* e = encoder->get_cached(t);
    assert(e);
    if (!e) return;
    bit_blaster->make_bits(e, out, &sink);
}

}  // namespace fp
}  // namespace tarn
