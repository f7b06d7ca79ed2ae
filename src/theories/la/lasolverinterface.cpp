// Construction, atoms and assumptions, the check with conflicts, implications and lemmas,
// backtracking and retraction, and models of the LA theory solver.
#include "theories/la/lasolverinterface.h"

#include <algorithm>
#include <cassert>
#include <ostream>

#include "frontend/terminationtest.h"
#include "preprocessing/polaritychecker.h"
#include "sat/dpllproof.h"
#include "terms/symboltag.h"
#include "theory/theoryeqpropagator.h"
#include "terms/termmanager.h"
#include "theories/la/lamutation.h"
#include "theories/laz/lazproof.h"
#include "util/exception.h"
#include "util/logger.h"

namespace tarn {

namespace {

// Model mutation keeps the variables of integer terms integral.
struct IntVarTest {
    TermManager* manager;
    la::LinearTermMapper* mapper;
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
    simplex.reset(new la::Solver(proofs, 0));
    simplex->deduction_level_ = config->deduction_enabled ? 2 : 0;
    simplex->pivoting_greedy_threshold_ =
        config->pivoting_greedy_threshold > 0
            ? static_cast<std::size_t>(config->pivoting_greedy_threshold)
            : 0;
    term_mapper.set_logger(logger);
    constraint_mapper.set_proof_logging(proofs);
    bb_state = static_cast<std::uint64_t>(static_cast<std::uint32_t>(config->parent->parent->random_seed));
}

LaSolverInterface::~LaSolverInterface() {
    proof::release(last_proof);
    for (auto& kv : expl_map) proof::release(kv.second.proof);
    for (auto& kv : internal_constraints) kv.second->destroy();
    if (pending_conflict_eq) pending_conflict_eq->destroy();
}

void LaSolverInterface::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    term_mapper.set_logger(l);
}

void LaSolverInterface::set_termination_test(const TerminationTest* t) {
    TheorySolver::set_termination_test(t);
    simplex->termination_test_ = t;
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

void LaSolverInterface::ensure_mapped(Term_ const* t) { term_mapper.make_linear(t, false); }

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

void LaSolverInterface::tell(int c, const la::LinearTerm& lt, bool no_implication) {
    constraint_mapper.tell_constraint(simplex.get(), c, lt, nullptr);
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
    if (b->get_id() < a->get_id()) std::swap(a, b);
    TheoryEq probe(a, b);
    auto it = teq_map.find(&probe);
    return it == teq_map.end() ? nullptr : it->first;
}

std::uint16_t LaSolverInterface::tell_atom(Term_ const* t) {
    if (!should_handle(t)) return tell_answer(false, false);
    told_atoms.emplace_back(t, term_mapper.next_var_id);
    la::LinearTerm lt;
    const int c = term_mapper.map_term(t, false, &lt, true);
    if (lt.is_true()) {
        unit_lemmas.push_back(TheoryLit(t, false));
    } else if (lt.is_false()) {
        unit_lemmas.push_back(TheoryLit(t, true));
    }
    tell(c, lt, false);
    const bool is_eq = manager->is_equality(t->get_symbol());
    lbool mode = l_False;
    if (!is_eq) {
        if (!has_int) has_int = check_int(lt);
    } else {
        const bool g = check_int(lt);
        const bool int_seen = has_int || g;
        if (g) has_int = true;
        const bool capable = config->split_rat_eq || (int_seen && config->laz_enabled);
        mode = capable ? l_True : (g ? l_Undef : l_False);
    }
    if (mode == l_True) {
        const bool filtering =
            config->pure_equality_filtering || config->parent->pure_literal_filtering;
        if (filtering && polarity(t) == POLARITY_POSITIVE) {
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
    if (is_eq && teq_of(t) != nullptr) teq_atom_constraints.insert(c);
    log(4, "LA") << "tell_atom: " << t->to_str() << endlog;
    return tell_answer(true, true);
}

void LaSolverInterface::queue_split(Term_ const* e) {
    if (eqs_to_split_set.insert(e).second) eqs_to_split.push_back(e);
}

bool LaSolverInterface::assume(TheoryLit lit) {
    Term_ const* t = lit.atom();
    auto sp = split_map.find(t);
    if (lit.negated() && sp != split_map.end() && sp->second <= 3 && (sp->second & SPLIT)) {
        // The negation of a split equality never reaches the simplex: a lemma replaces it.
        if (!(sp->second & NOT_QUEUED)) return true;
        if (polarity(t) != POLARITY_POSITIVE) {
            queue_split(t);
            sp->second &= ~std::uintptr_t(NOT_QUEUED);
        }
        return true;
    }
    bool delay = false;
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
    if (teq_atom_constraints.find(c) != teq_atom_constraints.end()) {
        if (TheoryEq* e = teq_of(t)) teq_map.find(e)->second &= ~1;
    }
    if (delay) {
        delayed.push_back(c);
        return true;
    }
    return do_push(c);
}

bool LaSolverInterface::do_push(int c) {
    ++pushed_count;
    return simplex->push_constraint(c);
}

bool LaSolverInterface::assume(TheoryEq* eq) {
    if (!has_alien) return true;
    if (simplex->in_conflict_) return false;
    std::deque<int>& queue = config->delay_alien ? delayed : pending;
    auto it = teq_map.find(eq);
    if (it != teq_map.end()) {
        if ((it->second & 1) == 0) return true;
        queue.push_back(it->second / 2);
        return true;
    }
    if (!is_arith(eq->lhs)) return true;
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
    auto old = internal_constraints.find(c);
    if (old != internal_constraints.end()) {
        teq_map.erase(old->second);
        old->second->destroy();
    }
    internal_constraints[c] = copy;
    tell(c, lt, true);
    if (config->delay_alien) {
        queue.push_back(c);
        return true;
    }
    return do_push(c);
}

// ---------------------------------------------------------------- checking

void LaSolverInterface::do_push_normal(bool& ok, bool& pushed) {
    while (!pending.empty() && ok) {
        const int c = pending.front();
        pending.pop_front();
        pushed = true;
        ++pushed_count;
        ok = simplex->push_constraint(c);
    }
}

void LaSolverInterface::pop_delayed(int n) {
    for (int i = 0; i < n; ++i) simplex->pop_constraint();
}

bool LaSolverInterface::check(bool approx) {
    if (pending_conflict_eq) return false;
    bool ok = true, pushed = false;
    do_push_normal(ok, pushed);
    int n = 0;
    if (ok) {
        ok = simplex->check(approx);
        if (ok && !approx) {
            for (int c : delayed) {
                if (c < 0) continue;
                pushed = true;
                ++n;
                if (!(ok = simplex->push_constraint(c))) break;
            }
            // The delayed constraints take part in this check only.
            if (ok && n > 0) ok = simplex->check(approx);
        }
    }
    last_check_ok = ok;
    log(4, "LA") << "check(" << (approx ? 1 : 0) << "): " << (ok ? 1 : 0) << endlog;
    if (ok && !approx && has_int && !has_lemmas()) {
        try {
            check_integrality();
        } catch (...) {
            pop_delayed(n);
            throw;
        }
    }
    if (!approx) {
        if (pushed) model_diseqs.clear();
        if (ok && !interface_terms.empty()) check_split_eqs();
    }
    pop_delayed(n);
    return ok;
}

void LaSolverInterface::check_integrality() {
    Type const* int_type = manager->get_int_type();
    la::DNumber v;
    bb_candidates.clear();
    for (int x = 1; x < term_mapper.next_var_id; ++x) {
        Term_ const* t = term_mapper.term(x);
        if (t == nullptr || t->get_symbol()->get_output_type() != int_type) continue;
        if (!simplex->get_abstract_value(x, &v)) continue;
        if (!v.get_k().is_zero() || !v.get_r().is_integer()) bb_candidates.push_back(x);
    }
    if (bb_candidates.empty()) return;
    if (!config->laz_enabled) throw TerminationTest::terminated("incomplete");
    if (queue_gcd_tightening()) return;
    const int x = bb_candidates[bb_draw() % bb_candidates.size()];
    simplex->get_abstract_value(x, &v);
    // A value k - delta lies below k, so its floor is k - 1.
    QNumber k = v.get_r().floor();
    if (v.get_r().is_integer() && v.get_k().is_neg()) k -= QNumber(1);
    Term_ const* t = term_mapper.term(x);
    Term_ const* a;
    Term_ const* b;
    {
        TermManager::SettingsScope scope(manager);
        manager->set_term_simplification(false);
        a = manager->make_leq(t, manager->make_number(k));
        b = manager->make_leq(manager->make_number(k + QNumber(1)), t);
    }
    // The engine keeps every lemma given (until retracted), and one of its atoms excludes the
    // current value, so asking for it again means the search cannot progress.
    if (!bb_given.insert(a).second) throw TerminationTest::terminated("incomplete");
    bb_key = a;
    bb_clause.assign({TheoryLit(a, false), TheoryLit(b, false)});
}

bool LaSolverInterface::queue_gcd_tightening() {
    Type const* int_type = manager->get_int_type();
    for (const std::pair<int, int>& entry : simplex->constraint_stack_) {
        const int c = entry.first;
        if (c <= 0 || internal_constraints.find(c) != internal_constraints.end()) continue;
        const TheoryLit l = term_mapper.constraint_to_lit(c);
        if (l == tlit_Undef) continue;
        const la::LinearTerm lt = term_mapper.linear_term(c);
        const la::LinearTerm::op r = lt.relation;
        if (r != la::LinearTerm::LE && r != la::LinearTerm::GE && r != la::LinearTerm::EQ) continue;
        QNumber g(0);
        bool ok = !lt.linear.empty();
        for (const la::Equation::VarCoeff& vc : lt.linear) {
            Term_ const* vt = term_mapper.term(vc.var);
            if (vt == nullptr || vt->get_symbol()->get_output_type() != int_type ||
                !vc.coeff.is_integer()) {
                ok = false;
                break;
            }
            g = gcd(g, abs(vc.coeff));
        }
        if (!ok || !lt.constant.is_integer() || g <= QNumber(1)) continue;
        QNumber k = lt.constant;
        k /= g;
        if (k.is_integer()) continue;
        const TheoryLit not_c(l.atom(), !l.negated());
        if (r == la::LinearTerm::EQ) {
            // No integer point lies on the hyperplane.
            if (!bb_given.insert(l.atom()).second) continue;
            bb_key = l.atom();
            bb_clause.assign({not_c});
            return true;
        }
        Term_ const* atom;
        {
            TermManager::SettingsScope scope(manager);
            manager->set_term_simplification(false);
            Term_ const* sum = nullptr;
            for (const la::Equation::VarCoeff& vc : lt.linear) {
                QNumber a = vc.coeff;
                a /= g;
                Term_ const* t = term_mapper.term(vc.var);
                if (a != QNumber(1)) t = manager->make_times(manager->make_number(a), t);
                sum = sum ? manager->make_plus(sum, t) : t;
            }
            if (r == la::LinearTerm::LE) {
                atom = manager->make_leq(sum, manager->make_number(k.floor()));
            } else {
                atom = manager->make_leq(manager->make_number(k.floor() + QNumber(1)), sum);
            }
        }
        if (!bb_given.insert(atom).second) continue;
        bb_key = atom;
        bb_clause.assign({not_c, TheoryLit(atom, false)});
        return true;
    }
    return false;
}

std::uint32_t LaSolverInterface::bb_draw() {
    bb_state = (bb_state * 25214903917ULL + 11) & ((std::uint64_t(1) << 48) - 1);
    return static_cast<std::uint32_t>(bb_state >> 16);
}

void LaSolverInterface::append_literals(int c, std::vector<TheoryLit>& out, proof::Proof* base,
                                        proof::TheoryCombinationChain** chain) {
    auto ic = internal_constraints.find(c);
    if (ic != internal_constraints.end()) {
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
    ids.swap(simplex->conflict_set_);
    if (proofs) last_proof = simplex->get_conflict_proof();
    proof::TheoryCombinationChain* chain = nullptr;
    for (int c : ids) append_literals(c, out, last_proof, &chain);
    if (chain) {
        proof::release(last_proof);
        last_proof = chain;
    }
    Logger& l = log(4, "LA");
    if (l.enabled()) {
        l << "get_conflict(Q): ";
        for (TheoryLit x : out) l << (x.negated() ? "(not " : "") << x.atom()->to_str() << (x.negated() ? ") " : " ");
    }
    l << endlog;
}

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

bool LaSolverInterface::get_explanation(TheoryLit lit, bool required, std::vector<TheoryLit>& out) {
    const int c = term_mapper.lit_to_constraint(lit);
    if (c != 0 && c == last_implied) {
        auto& impl = simplex->implications_;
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
    const std::size_t threshold =
        config->lazy_expl_threshold < 0 ? 0 : static_cast<std::size_t>(config->lazy_expl_threshold);
    if (!required && it->second.ids.size() > threshold) return false;
    out.clear();
    proof::TheoryCombinationChain* chain = nullptr;
    for (int r : it->second.ids) {
        append_literals(r, out, it->second.proof, &chain);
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

bool LaSolverInterface::has_lemmas() {
    return last_check_ok && (!eqs_to_split.empty() || !unit_lemmas.empty() || !bb_clause.empty());
}

TheorySolver::LemmaInfo LaSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
    out.clear();
    proof::release(last_proof);
    last_proof = nullptr;
    LemmaInfo info;
    if (!unit_lemmas.empty()) {
        const TheoryLit l = unit_lemmas.back();
        unit_lemmas.pop_back();
        out.push_back(l);
        if (proofs) last_proof = new la::LaUnitLemma(l);
        info.data = const_cast<Term_*>(l.atom());
        return info;
    }
    if (!bb_clause.empty()) {
        out.swap(bb_clause);
        bb_clause.clear();
        ++num_bb_lemmas;
        const TheoryLit second = out.size() > 1 ? out[1] : tlit_Undef;
        if (proofs) last_proof = new laz::LaZBBLemma(out[0], second, tlit_Undef);
        // The key under which `bb_given` holds the lemma.
        info.data = const_cast<Term_*>(bb_key);
        info.flags = LEMMA_PROBLEM | LEMMA_NO_IE_DETECT | LEMMA_ITP_GROUPS;
        info.term = out[0].atom();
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
    eqs_to_split_set.erase(e);
    ++num_split;
    Term_ const* a;
    Term_ const* b;
    {
        TermManager::SettingsScope scope(manager);
        manager->set_term_simplification(false);
        a = manager->make_leq(e->get_child(0), e->get_child(1));
        b = manager->make_leq(e->get_child(1), e->get_child(0));
    }
    for (Term_ const* x : {a, b}) {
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

void LaSolverInterface::retract_lemma(void* data) {
    Term_ const* t = static_cast<Term_ const*>(data);
    if (t != nullptr) bb_given.erase(t);
    if (t == nullptr || !manager->is_equality(t->get_symbol())) return;
    auto sp = split_map.find(t);
    if (sp != split_map.end() && sp->second <= 3 && (sp->second & SPLIT)) queue_split(t);
}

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
        for (Term_ const* e : deferred_eqs) split_map[e] = SPLIT | NOT_QUEUED;
        deferred_eqs.clear();
    }
}

// ---------------------------------------------------------------- interface terms

void LaSolverInterface::notify_interface_term(Term_ const* t) {
    if (!is_arith(t)) return;
    ensure_mapped(t);
    const SymbolTag::tag tag = manager->get_tag(t->get_symbol());
    if (tag != SymbolTag::PLUS && tag != SymbolTag::TIMES && !manager->is_number(t->get_symbol())) {
        const int v = term_mapper.variable(t, true);
        if (v > 0) simplex->interface_vars_.insert(v);
    }
    interface_terms.insert(t);
}

void LaSolverInterface::retract_interface_term(Term_ const* t) { interface_terms.erase(t); }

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

void LaSolverInterface::push_backtrack_point() { simplex->initialize(); }

void LaSolverInterface::new_decision_level() {
    level_counts.push_back(pushed_count);
    pushed_count = 0;
    if (config->delay_alien) {
        delayed.push_back(-1);
        ++delayed_levels;
    }
}

void LaSolverInterface::activate_theory_eq(int c) {
    if (teq_atom_constraints.find(c) == teq_atom_constraints.end()) return;
    const TheoryLit l = term_mapper.constraint_to_lit(c);
    if (l == tlit_Undef) return;
    if (TheoryEq* e = teq_of(l.atom())) teq_map.find(e)->second |= 1;
}

void LaSolverInterface::cancel_until(int level) {
    model_diseqs.clear();
    const std::size_t lv = level < 0 ? 0 : static_cast<std::size_t>(level);
    if (level_counts.size() > lv) {
        while (level_counts.size() > lv) {
            for (int i = 0; i < pushed_count; ++i) activate_theory_eq(simplex->pop_constraint());
            pushed_count = level_counts.back();
            level_counts.pop_back();
        }
        while (!pending.empty()) {
            activate_theory_eq(pending.back());
            pending.pop_back();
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

void LaSolverInterface::retract_internal_constraints_upto(int c) {
    for (int i = term_mapper.next_constraint_id - 1; i > c; --i) {
        auto ic = internal_constraints.find(i);
        if (ic != internal_constraints.end()) {
            TheoryEq* e = ic->second;
            teq_map.erase(e);
            internal_constraints.erase(i);
            constraint_mapper.retract_constraint(simplex.get(), i, nullptr);
            term_mapper.unmap_teq(e);
            e->destroy();
        } else {
            constraint_mapper.retract_constraint(simplex.get(), i, nullptr);
            term_mapper.free_constraint(i);
        }
    }
}

void LaSolverInterface::retract_atom(Term_ const* t) {
    log(4, "LA") << "retract_atom: " << t->to_str() << endlog;
    assert(!told_atoms.empty() && told_atoms.back().first == t);
    const std::pair<int, int> ids = term_mapper.atom_ids(t);
    const int c = ids.first;
    auto sp = split_map.find(t);
    if (sp != split_map.end() && sp->second <= 3 && (sp->second & SPLIT)) {
        retract_internal_constraints_upto(c);
        constraint_mapper.retract_constraint(simplex.get(), c, nullptr);
        split_map.erase(t);
    } else {
        retract_internal_constraints_upto(ids.second);
        constraint_mapper.retract_constraint(simplex.get(), ids.second, nullptr);
        constraint_mapper.retract_constraint(simplex.get(), c, nullptr);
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
    if (term_mapper.next_var_id - 1 >= v) term_mapper.free_vars_upto(v);
    constraint_mapper.free_vars_upto(v);
    if (has_alien && c == alien_constraint) {
        has_alien = false;
        alien_constraint = -1;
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

void LaSolverInterface::build_model() { simplex->build_model(model_diseqs); }

void LaSolverInterface::build_abstract_model() {
    model_diseqs.clear();
    if (!simplex->interface_vars_.empty()) {
        simplex->do_model_mutation(IntVarTest{manager, &term_mapper});
    }
    simplex->adjust_model_for_disequalities();
}

lbool LaSolverInterface::equal_in_model(Term_ const* a, Term_ const* b) {
    const int va = term_mapper.variable(a, true);
    const int vb = term_mapper.variable(b, true);
    if (va != 0 && vb != 0) return simplex->are_equal(va, vb) ? l_True : l_False;
    if (!is_arith(a)) return l_Undef;
    Term_ const* e = manager->make_equal(a, b);
    if (e == manager->make_true()) return l_True;
    if (e == manager->make_false()) return l_False;
    if (!should_handle(e)) return l_Undef;
    la::LinearTerm lt;
    if (!term_mapper.get_linear(e, lt)) return l_True;
    la::DNumber sum(0, 0), v;
    for (const la::Equation::VarCoeff& vc : lt.linear) {
        if (!simplex->get_abstract_value(vc.var, &v)) return l_True;
        sum.add_mul(v, vc.coeff);
    }
    if (sum == la::DNumber(lt.constant, 0)) return l_True;
    la::Equation row = lt.linear;
    QNumber k = lt.constant;
    k.self_neg();
    if (!k.is_zero()) row.add_const(k);
    model_diseqs.push_back(std::move(row));
    return l_False;
}

Term_ const* LaSolverInterface::get_model_value(Term_ const* t) {
    if (!is_arith(t)) return nullptr;
    const int v = term_mapper.variable(t, true);
    if (v == 0) return do_eval_model(t);
    QNumber value;
    if (!simplex->get_value(v, &value)) value = QNumber(0);
    return manager->make_number(value);
}

Term_ const* LaSolverInterface::do_eval_model(Term_ const* t) {
    la::LinearTerm lt;
    if (!term_mapper.get_linear(t, lt)) return nullptr;
    QNumber sum(0), value;
    for (const la::Equation::VarCoeff& vc : lt.linear) {
        if (!simplex->get_value(vc.var, &value)) continue;
        value *= vc.coeff;
        sum += value;
    }
    sum -= lt.constant;
    return manager->make_number(sum);
}

// ---------------------------------------------------------------- statistics, hooks

TheorySolver::Stats LaSolverInterface::get_stats() const {
    Stats out;
    out.emplace_back("num equalities split", std::to_string(num_split));
    out.emplace_back("num normal branch and bound lemmas", std::to_string(num_bb_lemmas));
    for (auto& p : simplex->get_stats()) out.push_back(p);
    return out;
}

void LaSolverInterface::print_extra_stats(std::ostream& os) const { simplex->print_stats(os); }

proof::Proof* LaSolverInterface::get_conflict_proof() { return proof::share(last_proof); }

proof::Proof* LaSolverInterface::get_implied_proof(TheoryLit l) {
    auto it = expl_map.find(term_mapper.lit_to_constraint(l));
    return it == expl_map.end() ? nullptr : proof::share(it->second.proof);
}

proof::Proof* LaSolverInterface::get_lemma_proof(void*) {
    proof::Proof* p = last_proof;
    last_proof = nullptr;
    return p;
}

namespace {
[[noreturn]] void no_interpolator() {
    throw Exception("LA proofs need the LA interpolator, which is not available yet", true);
}
}  // namespace

Term_ const* LaSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier*, proof::Proof*) {
    no_interpolator();
}

std::pair<proof::Proof*, proof::Proof*> LaSolverInterface::split_mixed_proof(
    itp::TheoryAtomClassifier*, proof::Proof*, itp::EqItpMap&) {
    no_interpolator();
}

ExternalProof* LaSolverInterface::get_external_proof(ProofManager*, proof::Proof*) {
    no_interpolator();
}

bool LaSolverInterface::optimization_set(opt::OptSearch*) { return false; }
bool LaSolverInterface::optimization_unset() { return true; }
bool LaSolverInterface::optimization_store_optimum() { return false; }

}  // namespace tarn
