/*
 * Keeps the assumed literals as a stack and turns a complete check of them into a model or a
 * conflict. `assume` and `cancel_until` reopen the cached `status`, which otherwise lets `check`
 * answer without a new search. `full_check` ranks the literals, feeds them to a search engine that
 * lives for that one call, and copies the outcome into `model`, `conflict` and `conflict_proof`.
 * The getters read those members as the last check left them, so fetch results before changing the
 * assumptions. `get_external_proof` stands apart and translates a finished proof tree into
 * external proof nodes.
 */
#include "theories/fpic/fpicacdclsolver.h"

#include <algorithm>
#include <sstream>

#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "theories/euf/eufsolver.h"
#include "theories/fp/fpsolverhelpers.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace fp {

FpAcdclSolver::FpAcdclSolver(Configuration::Theory::Fp* options, TermManager* mgr)
    : TheorySolver(mgr), options(options), term_order(mgr) {}

// A conflict proof not yet fetched by `get_conflict_proof` is still held here. After a fetch the
// pointer is null, so `proof::release` has to accept null.
FpAcdclSolver::~FpAcdclSolver() { proof::release(conflict_proof); }

void FpAcdclSolver::unimplemented() { throw TheorySolver::error("unimplemented"); }

bool FpAcdclSolver::proofs_on() const { return options->parent->parent->proof_generation; }

// An atom that `should_handle` rejects is answered before any bookkeeping, so it reaches neither
// the rounding lists nor `term_order`.
std::uint16_t FpAcdclSolver::tell_atom(Term_ const* atom) {
    if (!fp::should_handle(manager, atom)) return tell_answer(false, false);
    collect_symbolic_roundings(atom);
    term_order.tell_atom(atom);
    return tell_answer(true, true);
}

// The undefined literal marks where a level starts. Every loop over `assumptions` therefore has to
// skip it.
void FpAcdclSolver::new_decision_level() {
    assumptions.push_back(tlit_Undef);
    ++num_levels;
}

// Pops back to the marker that opened level `level + 1`. With a, marker, b, marker, c and two
// levels, `cancel_until(1)` removes c and the second marker and leaves a, marker, b.
void FpAcdclSolver::cancel_until(int level) {
    while (num_levels > level && !assumptions.empty()) {
        const TheoryLit l = assumptions.back();
        assumptions.pop_back();
        if (l == tlit_Undef) {
            --num_levels;
        } else {
            // A verdict belongs to the exact set of literals, so losing one voids it. Popping a
            // marker alone changes no literal, and the verdict survives leaving an empty level.
            status = l_Undef;
            conflict.clear();
        }
    }
}

bool FpAcdclSolver::assume(TheoryLit l) {
    assumptions.push_back(l);
    status = l_Undef;
    return true;
}

namespace {}  // namespace

// Positive equalities first, then fp.eq, the NaN tests, the other classifications, the
// comparisons, and everything else.
int FpAcdclSolver::constraint_rank(TermManager* mgr, TheoryLit l) {
    // Lower ranks enter the engine first. A negated equality shares 1000 with unlisted symbols,
    // while for the NaN test the negated literal (3) goes before the positive one (4).
    const bool neg = l.negated();
    switch (mgr->get_tag(l.atom()->get_symbol())) {
        case SymbolTag::EQ:
            return neg ? 1000 : 1;
        case SymbolTag::FP_EQ:
            return neg ? 1000 : 2;
        case SymbolTag::FP_ISNAN:
            return neg ? 3 : 4;
        case SymbolTag::FP_ISINF:
        case SymbolTag::FP_ISZERO:
        case SymbolTag::FP_ISSUBNORMAL:
            return neg ? 6 : 5;
        case SymbolTag::FP_LT:
        case SymbolTag::FP_LE:
            return neg ? 11 : 10;
        default:
            return 1000;
    }
}

namespace {

// An assumed literal with its sort key. `pos` is its index in `assumptions`, markers counted, so
// positions may have gaps but still follow assumption order.
struct RankedLit {
    TheoryLit lit;
    std::size_t pos;
    int rank;
};

// The tie-break on `pos` matters because `std::sort` is not stable: without it, literals of equal
// rank could enter the engine in an unspecified order.
struct AcdclConstr_lt {
    bool operator()(const RankedLit& a, const RankedLit& b) const {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.pos < b.pos;
    }
};

}  // namespace

bool FpAcdclSolver::check(bool approx) {
    // An approximate check does no work, so its true means "no conflict found" and leaves `status`
    // untouched.
    if (approx) return true;
    if (status == l_True || status == l_False) return status == l_True;
    conflict.clear();
    // The side solver's checkpoint of this check is closed on every way out.
    struct RoundingScope {
        euf::Solver* s = nullptr;
        ~RoundingScope() {
            if (s) s->backtrack(1);
        }
    } scope;
    bool needs_side = false;
    for (TheoryLit l : assumptions) {
        Term_ const* t;
        int m;
        if (l != tlit_Undef && is_rounding_eq(l, t, m)) {
            needs_side = true;
            break;
        }
    }
    init_rounding_solver_if_needed(needs_side);
    // A side solver kept from an earlier check is covered too, even if this one has no rounding
    // equality. The destructor also runs when `full_check` throws, for example on an unconfirmed
    // model.
    if (side_solver) scope.s = side_solver.get();
    return full_check();
}

// Returns false on a conflict, and true either with `status` set to `l_True` or with it still
// open. An exception from model validation also leaves `status` open, so the next complete check
// searches again.
bool FpAcdclSolver::full_check() {
    const int gen = options->acdcl_conflict_generalization;
    const bool proofs = proofs_on();
    FpIntervalDomain domain(manager);
    FpBoundsTrail trail(domain);
    FpIntervalDeductionManager deduction(logger, domain, options->acdcl_single_propagation_limit);
    // Settings 2 and 3 turn generalization on, and 3 alone clears the `cheap` flag. Final
    // generalization stays off for every setting.
    FpIntervalAbductionManager abduction(logger, domain, (gen == 2 || gen == 3) ? 1 : 0, false,
                                         gen != 3, options->acdcl_single_generalization_limit,
                                         !options->acdcl_generalization_fair);
    FpIntervalConstraintDepManager deps(manager, domain);
    FpIntervalDecisionHeuristic decision(domain, trail, term_order);
    FpIntervalChoiceHeuristic choice(domain, trail);
    // The counters are members of the solver because the managers filling them are gone when this
    // call returns.
    deduction.set_stats(propagation_stats);
    abduction.set_stats(generalization_stats);
    FpAcdcl engine(logger, &domain, &deduction, &trail, &deps, &decision, &abduction, &choice,
                   &search_stats);
    FpIntervalProofManager pm(manager, &domain);
    if (proofs) engine.set_proof_manager(&pm);
    // Setting 0 disables learning unless proofs are on, since the proof is built from what is
    // learnt. Setting 1 learns, but with unweakened premises.
    if (gen == 0) {
        if (proofs) {
            // Without learning there is no refutation to hand over.
            if (logger && logger->verbosity >= 1)
                (*logger)("FP") << loglevel(1)
                                << "FP - proofs on: conflicts are learnt without generalization"
                                << endlog;
        } else {
            engine.set_no_learning(true);
        }
    }
    engine.set_termination_test(termination_test);
    abduction.set_termination_test(termination_test);

    rounding_fixings.clear();
    term_order.active_lits.clear();
    std::vector<RankedLit> lits;
    std::size_t pos = 0;
    for (TheoryLit l : assumptions) {
        const std::size_t here = pos++;
        if (l == tlit_Undef) continue;
        Term_ const* t;
        int mode;
        if (is_rounding_eq(l, t, mode)) {
            add_rounding_eq(l);
            // Propagation and abduction must use the same mode, or abduction would re-check a step
            // under other semantics than the one that derived it. A negated equality, or one with
            // mode 4, fixes nothing and goes to the side solver alone.
            if (!l.negated() && mode != 4) {
                deduction.set_rounding_value(t, static_cast<IEEEFloat::rounding_mode>(mode));
                abduction.set_rounding_value(t, static_cast<IEEEFloat::rounding_mode>(mode));
                rounding_fixings[t] = l;
            }
            continue;
        }
        term_order.active_lits.insert(l);
        lits.push_back({l, here, constraint_rank(manager, l)});
    }
    // Take a < b at position 0, a marker at 1, x = y at 2 and isNaN(z) at 3. The ranks are 10, 1
    // and 4, so the engine receives x = y, isNaN(z), a < b.
    std::sort(lits.begin(), lits.end(), AcdclConstr_lt());
    for (const RankedLit& r : lits) {
        // Each literal becomes a leaf of the internal proof. The conflict is later read back from
        // these leaves, which is why the cast to `FpTLitConstraint` relies on leaves holding this
        // type.
        FpConstraint* c = new FpTLitConstraint(r.lit);
        engine.do_add_constraint(c, FpAcdcl::InternalProof::new_leaf(c), engine.constraints);
    }
    // Runs after the loop above because the order depends on `active_lits` being complete.
    term_order.compute_order();
    // This exit skips the conflict gathering below, so the rounding check has to supply its own
    // conflict.
    if (!check_rounding_eqs()) return false;

    const bool result = engine.do_search();
    if (result) {
        model.clear();
        // Keeps floating-point terminals that are not numerals and takes the lower end of their
        // interval as the value. Compound terms are left out; `get_model_value` evaluates them on
        // demand.
        for (const auto& kv : trail.values) {
            Term_ const* t = kv.first;
            if (!kv.second.initialized() || kv.second.get_format().exp_width == 0) continue;
            if (!fp::is_terminal(manager, t) || manager->is_number(t->get_symbol())) continue;
            if (!manager->is_fp_type(t->get_symbol()->get_output_type())) continue;
            model[t] = kv.second.lower();
        }
        if (validate_model() == 0) return true;  // rounding lemmas first; status stays open
        status = l_True;
        return true;
    }
    conflict.clear();
    model.clear();
    conflict_roundings.clear();
    hsh::HashSet<FpConstraint const*> leaves;
    std::vector<FpConstraint const*> leaf_order;
    // Walks the refutation with an explicit stack. `seen` stops shared nodes from being expanded
    // twice, `leaves` drops a constraint repeated in several leaves, and `leaf_order` keeps a
    // plain sequence for the conflict.
    if (engine.unsat_proof) {
        hsh::HashSet<FpAcdcl::InternalProof*> seen;
        std::vector<FpAcdcl::InternalProof*> stack{engine.unsat_proof};
        while (!stack.empty()) {
            FpAcdcl::InternalProof* n = stack.back();
            stack.pop_back();
            if (!seen.insert(n).second) continue;
            if (n->is_leaf()) {
                if (leaves.insert(n->constraint()).second) leaf_order.push_back(n->constraint());
                continue;
            }
            for (FpAcdcl::InternalProof* c : n->children()) stack.push_back(c);
        }
    } else {
        // With no refutation there is no way to tell which inputs mattered, so all input
        // constraints recorded as leaves go into the conflict.
        for (FpConstraint* c : engine.constraints) {
            auto it = engine.proof_map.find(c);
            if (it != engine.proof_map.end() && it->second && it->second->is_leaf())
                leaf_order.push_back(c);
        }
    }
    // The search used the fixed modes as facts, so the conflict needs the equalities behind them.
    // If two conflict literals both round by r, the literal fixing r is added once.
    hsh::HashSet<TheoryLit> added_roundings;
    for (FpConstraint const* c : leaf_order) {
        const TheoryLit l = static_cast<FpTLitConstraint const*>(c)->lit;
        conflict.push_back(l);
        if (rounding_fixings.empty()) continue;
        auto rl = rounding_lists.find(l.atom());
        // An atom assumed after its retraction has no list: collect its modes again.
        const std::vector<Term_ const*>* terms = &rounding_scratch;
        if (rl != rounding_lists.end())
            terms = &rl->second;
        else
            symbolic_roundings_of(l.atom(), rounding_scratch);
        for (Term_ const* t : *terms) {
            auto fx = rounding_fixings.find(t);
            if (fx != rounding_fixings.end() && added_roundings.insert(fx->second).second)
                conflict_roundings.push_back(fx->second);
        }
    }
    conflict.insert(conflict.end(), conflict_roundings.begin(), conflict_roundings.end());
    status = l_False;
    if (proofs) {
        // Drops an unfetched older proof before the pointer is overwritten. The new one is
        // retained because `pm` ends with this call.
        proof::release(conflict_proof);
        conflict_proof = pm.get_unsat_proof();
        if (conflict_proof) conflict_proof->retain();
        if (conflict_proof && !conflict_roundings.empty()) {
            std::vector<Term_ const*> atoms;
            // Bare atoms lose no sign here, since `full_check` records fixings for positive
            // literals alone.
            for (TheoryLit l : conflict_roundings) atoms.push_back(l.atom());
            conflict_proof = new FpIntervalSymbolicRounding(conflict_proof, std::move(atoms));
        }
    }
    return false;
}

int FpAcdclSolver::validate_model() {
    auto incomplete = []() { throw TerminationTest::terminated("incomplete"); };
    for (const auto& kv : model) {
        Term_ const* t = kv.first;
        const bool ite = manager->get_tag(t->get_symbol()) == SymbolTag::ITE;
        const bool constant = t->get_arity() == 0 && !manager->is_interpreted(t->get_symbol());
        if (!ite && !constant) incomplete();
    }
    // Builds the substitution from each fixed rounding term to its mode. The equality may be
    // written either way round, so the side that is not the term is picked.
    std::vector<Term_ const*> from, to;
    for (const auto& kv : rounding_fixings) {
        Term_ const* a = kv.second.atom();
        Term_ const* other = a->get_child(0) == kv.first ? a->get_child(1) : a->get_child(0);
        from.push_back(kv.first);
        to.push_back(other);
    }
    bool pending = false;
    for (TheoryLit l : assumptions) {
        if (l == tlit_Undef) continue;
        Term_ const* t;
        int m;
        if (is_rounding_eq(l, t, m)) continue;
        Term_ const* atom = l.atom();
        if (!from.empty()) atom = manager->substitute(atom, from, to);
        Term_ const* v = fp::evaluate_with_model(manager, model, atom);
        if (v == manager->make_true() || v == manager->make_false()) {
            // Fails when value and sign disagree: a true atom under a negated literal, or a false
            // atom under a positive one.
            if ((v == manager->make_true()) == l.negated()) incomplete();
            continue;
        }
        // No value: a symbolic rounding mode without its fixing literal may be the reason.
        bool unfixed = false;
        auto rl = rounding_lists.find(l.atom());
        if (rl != rounding_lists.end()) {
            for (Term_ const* r : rl->second) {
                if (rounding_fixings.find(r) == rounding_fixings.end()) unfixed = true;
            }
        }
        // Waiting makes sense only if a queued lemma can still fix the mode. The loop goes on,
        // because a later literal may yet refute the model.
        if (unfixed && has_lemmas()) {
            pending = true;
            continue;
        }
        incomplete();
    }
    return pending ? 0 : 1;
}

void FpAcdclSolver::get_conflict(std::vector<TheoryLit>& out) {
    out = conflict;
    if (logger && logger->verbosity >= 2) {
        std::ostringstream os;
        os << "conflict: [ ";
        for (TheoryLit l : conflict) {
            if (l.negated())
                os << "(not " << l.atom()->to_str() << ") ";
            else
                os << l.atom()->to_str() << " ";
        }
        os << "]";
        log(2, "FP") << os.str() << endlog;
    }
}

// Hands the proof over to the caller. Clearing the member keeps the destructor and the next
// conflict from releasing it, and a second call returns null.
proof::Proof* FpAcdclSolver::get_conflict_proof() {
    FpIntervalProof* p = conflict_proof;
    conflict_proof = nullptr;
    return p;
}

// Tries the stored model, then the rounding fixings, then evaluation for other floating-point
// terms. Null means no value is known, which `equal_in_model` reports as undefined.
Term_ const* FpAcdclSolver::get_model_value(Term_ const* t) {
    auto it = model.find(t);
    if (it != model.end()) {
        const IEEEFloat& v = it->second;
        return manager->make_fp_bits_number(v.get_bits(), v.get_format().exp_width,
                                            v.get_format().mant_width);
    }
    // A symbolic rounding mode takes the constant its fixing literal names.
    auto fx = rounding_fixings.find(t);
    if (fx != rounding_fixings.end()) {
        Term_ const* a = fx->second.atom();
        return a->get_child(0) == t ? a->get_child(1) : a->get_child(0);
    }
    if (manager->is_fp_type(t->get_symbol()->get_output_type()))
        return fp::evaluate_with_model(manager, model, t);
    return nullptr;
}

lbool FpAcdclSolver::equal_in_model(Term_ const* a, Term_ const* b) {
    Term_ const* va = get_model_value(a);
    Term_ const* vb = get_model_value(b);
    if (!va || !vb) return l_Undef;
    // Values are compared as term pointers, so this relies on equal values being the same term
    // object.
    return va == vb ? l_True : l_False;
}

bool FpAcdclSolver::is_alien(Term_ const* t) { return fp::is_alien(manager, t); }

void FpAcdclSolver::notify_interface_term(Term_ const* t) {
    if (manager->is_fp_type(t->get_symbol()->get_output_type())) unimplemented();
}

void FpAcdclSolver::retract_interface_term(Term_ const* t) {
    if (manager->is_fp_type(t->get_symbol()->get_output_type())) unimplemented();
}

TheorySolver::Stats FpAcdclSolver::get_stats() const {
    Stats s;
    auto u = [&s](const char* name, std::uint64_t v) { s.emplace_back(name, std::to_string(v)); };
    u("acdcl decisions", search_stats.decisions);
    u("acdcl conflicts", search_stats.conflicts);
    u("acdcl propagations", search_stats.propagations);
    u("acdcl learnts", search_stats.learnts);
    u("acdcl restarts", search_stats.restarts);
    u("interval propagation calls", propagation_stats.calls);
    u("interval propagation attempts", propagation_stats.attempts);
    u("interval propagations", propagation_stats.propagations);
    u("conflict generalization calls", generalization_stats.calls);
    u("conflict search generalization attempts", generalization_stats.search_attempts);
    u("conflict search generalizations", generalization_stats.search_generalizations);
    u("conflict syntactic generalizations", generalization_stats.syntactic_generalizations);
    std::ostringstream os;
    os << generalization_stats.time;
    s.emplace_back("conflict generalization time", os.str());
    return s;
}

// Converts the proof bottom-up without recursion, so deep proofs cannot exhaust the call stack.
// The manager's cache doubles as the visited set.
ExternalProof* FpAcdclSolver::get_external_proof(ProofManager* m, proof::Proof* root) {
    auto lit_proof = [&](TheoryLit l) {
        return m->get_term_proof(l.negated() ? manager->make_not(l.atom()) : l.atom());
    };
    std::vector<proof::Proof*> stack{root};
    std::vector<ExternalProof*> kids;
    while (!stack.empty()) {
        proof::Proof* p = stack.back();
        if (!p || m->find_in_cache(p)) {
            stack.pop_back();
            continue;
        }
        // Sub-proofs first.
        std::size_t before = stack.size();
        // Queues a premise that has no translation yet. A premise queued twice is harmless, as the
        // cache test at the top of the loop discards the second copy.
        auto need = [&](proof::Proof* q) {
            if (q && !m->find_in_cache(q)) stack.push_back(q);
        };
        if (auto r = dynamic_cast<FpIntervalRes*>(p)) {
            need(r->first_premise);
            for (auto& s : r->steps) need(s.second);
        } else if (auto sr = dynamic_cast<FpIntervalSymbolicRounding*>(p)) {
            need(sr->sub);
        }
        // If anything was queued, the node stays on the stack and is visited again once its
        // premises are cached. The lookups below depend on this.
        if (stack.size() != before) continue;
        stack.pop_back();
        kids.clear();
        const char* rule;
        if (auto h = dynamic_cast<FpIntervalHyp*>(p)) {
            rule = "fp-hyp";
            kids.push_back(lit_proof(h->tlit));
        } else if (auto l = dynamic_cast<FpIntervalLemma*>(p)) {
            rule = "fp-icp-lemma";
            for (const FpBoundLit& b : l->literals) kids.push_back(lit_proof(b.to_lit(manager)));
        } else if (auto r = dynamic_cast<FpIntervalRes*>(p)) {
            // The children are the first premise, then a pivot literal and a premise for each
            // step, so two steps give five children. Consumers depend on that order.
            rule = "fp-acdcl-res";
            kids.push_back(m->find_in_cache(r->first_premise));
            for (auto& s : r->steps) {
                kids.push_back(lit_proof(s.first.to_lit(manager)));
                kids.push_back(m->find_in_cache(s.second));
            }
        } else if (auto rl = dynamic_cast<FpRoundingLemma*>(p)) {
            rule = "fp-rounding-lemma";
            kids.push_back(m->get_term_proof(rl->term));
        } else if (auto sr = dynamic_cast<FpIntervalSymbolicRounding*>(p)) {
            rule = "fp-rounding-proof";
            kids.push_back(m->find_in_cache(sr->sub));
            for (Term_ const* a : sr->atoms) kids.push_back(m->get_term_proof(a));
        } else if (dynamic_cast<FpRoundingEqProof*>(p)) {
            rule = "fp-rounding-eqproof";
        } else {
            break;  // a node of another kind ends the walk
        }
        m->store_in_cache(
            p, m->new_ExternalProof(rule, static_cast<unsigned>(kids.size()), kids.data()));
    }
    return root ? m->find_in_cache(root) : nullptr;
}

}  // namespace fp
}  // namespace tarn
