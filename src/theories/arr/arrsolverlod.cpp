// State of the lemmas-on-demand array engine: registration of array terms as atoms are told
// and retracted, witnesses of array equalities, the trail of assumed literals with its levels,
// backtracking and statistics.
#include "theories/arr/arrsolverlod.h"

#include <algorithm>
#include <cassert>
#include <ostream>
#include <sstream>

#include "rewriting/iesimplifier.h"
#include "terms/signature.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "terms/termvisitor.h"
#include "theories/arr/arrsolver.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolverinterface.h"
#include "util/logger.h"

namespace tarn {
namespace arr {

namespace {

void print_term(std::ostream& out, Term_ const* t) {
    if (t) {
        out << t->to_shallow_str() << " (" << t->get_id() << ") ";
    } else {
        out << "X";
    }
}

}  // namespace

std::string ArraySolverLOD::ToCheck::to_str() const {
    std::ostringstream out;
    out << "[r:";
    print_term(out, r);
    out << " c:";
    print_term(out, c);
    out << " p:";
    print_term(out, p);
    out << " t: " << (t == DOWN ? "DOWN" : t == UP ? "UP" : t == EQ ? "EQ" : "INIT") << " ]";
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const ArraySolverLOD::ToCheck& x) {
    return out << x.to_str();
}

int ArraySolverLOD::ArrTermVisitor::visit(Term_ const* t, bool pre) {
    if (pre) return engine->manager->is_term_ite(t->get_symbol()) ? 1 : 2;
    result |= mode == TELL ? engine->do_tell_array_term(t, atom)
                           : engine->do_remove_array_term(t, atom);
    return 2;
}

bool ArraySolverLOD::TermLevelLt::operator()(Term_ const* a, Term_ const* b) const {
    auto ia = levels->find(a);
    auto ib = levels->find(b);
    const int la = ia == levels->end() ? -1 : ia->second;
    const int lb = ib == levels->end() ? -1 : ib->second;
    if (la == lb) return a->get_id() < b->get_id();
    if (la < 0) return false;
    if (lb < 0) return true;
    return la < lb;
}

ArraySolverLOD::ArraySolverLOD(Configuration::Theory::Arr* config, TermManager* manager,
                               EufSolverInterface* euf)
    : config(config), manager(manager), logger(new Logger()), euf(euf), array_euf(manager) {
    if (!config->parent->euf.enabled) {
        this->euf = new EufSolverInterface(&own_config.theory.euf, manager);
        owns_euf = true;
    }
}

ArraySolverLOD::~ArraySolverLOD() {
    proof::release(lemma_proof);
    proof::release(split_proof);
    delete model_builder;
    if (owns_euf) delete euf;
    if (owns_logger) delete logger;
}

void ArraySolverLOD::set_logger(Logger* l) {
    if (owns_logger) delete logger;
    owns_logger = false;
    logger = l;
    if (owns_euf) euf->set_logger(l);
    array_euf.set_logger(l);
    if (model_builder) model_builder->set_logger(l);
}

Logger& ArraySolverLOD::log(int level) {
    return (*logger)("ARR") << loglevel(level) << "ARR - ";
}

bool ArraySolverLOD::proofs_on() const { return config->parent->parent->proof_generation; }

Term_ const* ArraySolverLOD::lemma_eq(Term_ const* a, Term_ const* b) {
    return element_eq(manager, a, b);
}

bool ArraySolverLOD::is_array_eq(Term_ const* t, Type const** index) const {
    Type const* arg = nullptr;
    if (!manager->is_equality(t->get_symbol(), &arg) || !arg) return false;
    Type const* e = nullptr;
    return manager->is_array_type(arg, index, &e);
}

bool ArraySolverLOD::is_witness_read(Term_ const* r, Term_ const* w) const {
    return manager->is_array_read(r->get_symbol()) && r->get_child(1) == w;
}

bool ArraySolverLOD::is_registered(Term_ const* t) const {
    return contains(write_atoms, t) || contains(read_atoms, t) || contains(const_refs, t) ||
           contains(array_eqs, t);
}

// ---------------------------------------------------------------- registration

std::uint16_t ArraySolverLOD::tell_atom(Term_ const* atom) {
    ArrTermVisitor cb(this, TELL, atom);
    TermVisitor<ArrTermVisitor> v(&cb, true, &manager->get_visit_marks());
    v.visit(atom, true);
    known_atoms.insert(atom);
    // A private EUF solver decides the array equalities: it must know them before they are
    // assumed.
    if (owns_euf && is_array_eq(atom)) euf->tell_atom(atom);
    return TheorySolver::tell_answer(cb.result, true);
}

void ArraySolverLOD::retract_atom(Term_ const* atom) {
    if (owns_euf) euf->retract_atom(atom);
    ArrTermVisitor cb(this, REMOVE, atom);
    TermVisitor<ArrTermVisitor> v(&cb, true, &manager->get_visit_marks());
    v.visit(atom, true);
    known_atoms.erase(atom);
    ext_atoms.erase(atom);
}

Term_ const* ArraySolverLOD::make_witness_index(Type const* index_type, Term_ const* eq) {
    const std::string name = ".array_witness" + std::to_string(eq->get_id());
    Symbol const* s = manager->get_signature()->get_symbol(name);
    if (!s) {
        s = manager->make_symbol(name, index_type);
    } else if (s->get_output_type() != index_type) {
        // Never for a hash-consed equality; a fresh name keeps the witness well-typed.
        s = manager->make_unique_symbol(name, index_type);
    }
    return manager->make_constant(s);
}

void ArraySolverLOD::note_shared_arrays(Term_ const* t, Term_ const* atom, bool tell) {
    Symbol const* s = t->get_symbol();
    std::size_t from = 0, to = t->get_arity();
    if (manager->is_array_read(s) || manager->is_array_write(s)) {
        from = 1;  // the index; the element of a write is compared through its read
        to = 2;
    } else if (!manager->is_uninterpreted_function(s)) {
        return;
    }
    for (std::size_t n = from; n < to; ++n) {
        Term_ const* c = t->get_child(n);
        if (!manager->is_array_type(c->get_symbol()->get_output_type())) continue;
        if (tell) {
            shared_atoms[c].insert(atom);
            shared_uses[c].push_back(t);
            continue;
        }
        auto it = shared_atoms.find(c);
        if (it == shared_atoms.end()) continue;
        it->second.erase(atom);
        auto uses = shared_uses.find(c);
        if (uses != shared_uses.end()) {
            auto u = std::find(uses->second.begin(), uses->second.end(), t);
            if (u != uses->second.end()) uses->second.erase(u);
        }
        if (it->second.empty()) {
            shared_atoms.erase(c);
            shared_uses.erase(c);
        }
    }
}

bool ArraySolverLOD::do_tell_array_term(Term_ const* t, Term_ const* atom) {
    Symbol const* s = t->get_symbol();
    if (t->get_arity() != 0) note_shared_arrays(t, atom, true);
    Type const* index_type = nullptr;
    if (is_array_eq(t, &index_type)) {
        if (!array_eqs.insert(t).second) return false;
        TermManager::SettingsScope scope(manager);
        manager->set_term_simplification(false);
        Type const* element_type = nullptr;
        manager->is_array_type(t->get_child(0)->get_symbol()->get_output_type(), nullptr,
                               &element_type);
        auto count = [this](Type const* s) -> std::uint64_t {
            std::uint64_t n = 0;
            if (s == manager->get_bool_type()) return 2;
            return manager->is_small_domain_type(s, &n) ? n : 0;
        };
        // Two reads per index value: past a few values a witness (one index term, two reads)
        // makes fewer shared terms, also with eager interface equalities.
        constexpr std::uint64_t agreement_limit = 8;
        Type const* inner_index = nullptr;
        Type const* inner_element = nullptr;
        const std::uint64_t n = count(index_type);
        const bool flat_elements =
            !manager->is_array_type(element_type, &inner_index, &inner_element) ||
            (!manager->is_array_type(inner_element) && count(inner_index) > 0 &&
             n * count(inner_index) <= TermManager::small_domain_limit);
        if (index_type == manager->get_bool_type() ||
            (!owns_euf && n > 0 && n <= agreement_limit && flat_elements)) {
            // A fresh Boolean witness would be no atom, and nothing would give it a value: the
            // premise is agreement at true and at false (no witness reads to skip). So over
            // an index sort of few values: agreement at each index value, where a witness would be
            // one more shared index term (with eager interface equalities, a square more of
            // them, and as many of the element sort where the elements are arrays) and leave
            // the elements off it to the model. Elements that are arrays get the same lemma
            // only where theirs is one of agreement too and both take no more equalities
            // together than a small sort has values: deeper or wider, each index value would
            // make one more array equality, nested as deep as they. Nor without the EUF
            // solver: no solver would decide the elements' equalities.
            Term_ const* premise = manager->make_true();
            index_values.clear();
            manager->get_finite_domain(index_type, &index_values, 0);
            for (Term_ const* v : index_values) {
                Term_ const* c = lemma_eq(make_read(manager, t->get_child(1), v, true),
                                          make_read(manager, t->get_child(0), v, true));
                if (c == manager->make_false()) return true;
                if (c == manager->make_true()) continue;
                premise = premise == manager->make_true() ? c : manager->make_and(premise, c);
            }
            pending_ext.emplace_back(premise, t);
            return true;
        }
        Term_ const* w = make_witness_index(index_type, t);
        witness_indices.insert(w);
        Term_ const* rl = make_read(manager, t->get_child(0), w, true);
        Term_ const* rr = make_read(manager, t->get_child(1), w, true);
        Term_ const* eq = lemma_eq(rr, rl);
        // Only reads at the witness count: the element of a constant side may be any term,
        // also a read that must be propagated.
        for (Term_ const* r : {rl, rr}) {
            if (is_witness_read(r, w)) witness_reads[r] = t;
        }
        // A constant premise (two constant arrays' elements) makes the lemma a tautology, or
        // would claim equality of arrays with one shared element only: no lemma then.
        if (eq != manager->make_true() && eq != manager->make_false()) {
            pending_ext.emplace_back(eq, t);
        }
        if (model_computer) model_computer->notify(w);
        return true;
    }
    Type const* out = s->get_output_type();
    if ((manager->is_constant(s) || manager->is_term_ite(s)) && manager->is_array_type(out)) {
        return true;
    }
    if (manager->is_array_write(s)) {
        if (contains(write_atoms, t)) return false;
        write_atoms[t] = atom;
        Term_ const* a = t->get_child(0);
        writes_of[a].insert(t);
        pending_writes.push_back(t);
        if (model_computer) model_computer->notify(t->get_child(1));
        auto it = const_base.find(a);
        if (it != const_base.end()) {
            Term_ const* k = it->second;
            const_base[t] = k;
        }
        return true;
    }
    if (manager->is_array_read(s)) {
        auto it = read_atoms.find(t);
        if (it == read_atoms.end()) {
            if (model_computer) model_computer->notify(t->get_child(1));
            it = read_atoms.insert({t, hsh::HashSet<Term_ const*>()}).first;
        }
        it->second.insert(atom);
        return true;
    }
    if (manager->is_array_const(s)) {
        ++const_refs[t];
        const_base[t] = t;
        if (model_computer) model_computer->notify(t->get_child(0));
        return true;
    }
    return false;
}

bool ArraySolverLOD::do_remove_array_term(Term_ const* t, Term_ const* atom) {
    Symbol const* s = t->get_symbol();
    if (t->get_arity() != 0) note_shared_arrays(t, atom, false);
    Type const* index_type = nullptr;
    if (is_array_eq(t, &index_type)) {
        if (!contains(array_eqs, t)) return false;
        TermManager::SettingsScope scope(manager);
        manager->set_term_simplification(false);
        Term_ const* w = make_witness_index(index_type, t);
        for (Term_ const* side : {t->get_child(0), t->get_child(1)}) {
            Term_ const* r = make_read(manager, side, w, true);
            if (is_witness_read(r, w)) witness_reads.erase(r);
        }
        array_eqs.erase(t);
        return true;
    }
    if (manager->is_array_write(s)) {
        auto it = write_atoms.find(t);
        assert(it != write_atoms.end());
        if (it == write_atoms.end() || it->second != atom) return false;
        write_atoms.erase(t);
        auto wo = writes_of.find(t->get_child(0));
        if (wo != writes_of.end()) {
            wo->second.erase(t);
            if (wo->second.empty()) writes_of.erase(wo->first);
        }
        const_base.erase(t);
        return true;
    }
    if (manager->is_array_read(s)) {
        auto it = read_atoms.find(t);
        assert(it != read_atoms.end());
        if (it == read_atoms.end()) return false;
        it->second.erase(atom);
        if (it->second.empty()) read_atoms.erase(t);
        return true;
    }
    if (manager->is_array_const(s)) {
        auto it = const_refs.find(t);
        if (it == const_refs.end()) return false;
        if (--it->second == 0) {
            const_refs.erase(t);
            const_base.erase(t);
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- trail and backtracking

bool ArraySolverLOD::assume(TheoryLit l) {
    trail.push_back(l);
    if (owns_euf && is_array_eq(l.atom())) euf->assume(l);
    return true;
}

void ArraySolverLOD::new_decision_level() {
    trail.push_back(tlit_Undef);
    ++num_levels;
    if (owns_euf) euf->new_decision_level();
}

void ArraySolverLOD::cancel_until(int level) {
    clause.clear();
    if (owns_euf) euf->cancel_until(level);
    if (level < 0) level = 0;
    while (num_levels > static_cast<std::uint64_t>(level) && !trail.empty()) {
        const TheoryLit l = trail.back();
        trail.pop_back();
        if (l == tlit_Undef) --num_levels;
    }
}

void ArraySolverLOD::push_backtrack_point() {
    ++open_points;
    if (owns_euf) euf->push_backtrack_point();
}

void ArraySolverLOD::pop_backtrack_point() {
    reads.clear();
    clause.clear();
    handed_out.clear();
    if (open_points > 0) --open_points;
    while (!given_writes.empty() && given_writes.back().first > open_points) {
        pending_writes.push_back(given_writes.back().second);
        given_writes.pop_back();
    }
    while (!given_ext.empty() && given_ext.back().first > open_points) {
        pending_ext.push_back(given_ext.back().second);
        given_ext.pop_back();
    }
    for (std::size_t n = 0; n < pending_writes.size();) {
        if (contains(write_atoms, pending_writes[n])) {
            ++n;
        } else {
            pending_writes[n] = pending_writes.back();
            pending_writes.pop_back();
        }
    }
    for (std::size_t n = 0; n < pending_ext.size();) {
        if (contains(array_eqs, pending_ext[n].second)) {
            ++n;
        } else {
            pending_ext[n] = pending_ext.back();
            pending_ext.pop_back();
        }
    }
    if (owns_euf) euf->pop_backtrack_point();
}

void ArraySolverLOD::assign_term_levels(const std::vector<Term_ const*>& terms) {
    levels.clear();
    int level = 0;
    for (TheoryLit l : trail) {
        if (l == tlit_Undef) {
            ++level;
        } else {
            levels[l.atom()] = level;
        }
    }
    if (read_atoms.empty()) return;
    for (Term_ const* t : terms) {
        auto ra = read_atoms.find(t);
        if (ra == read_atoms.end()) continue;
        int h = model_computer ? model_computer->get_hint(t) : -1;
        if (h == -1) {
            for (Term_ const* atom : ra->second) {
                auto lv = levels.find(atom);
                if (lv != levels.end() && (h == -1 || lv->second < h)) h = lv->second;
            }
        }
        levels[t] = h;
    }
}

TheorySolver::Stats ArraySolverLOD::get_stats() const {
    return {{"write lemmas added", std::to_string(num_write_lemmas)},
            {"ext lemmas added", std::to_string(num_ext_lemmas)},
            {"refinement lemmas added", std::to_string(num_refinement_lemmas)},
            {"euf conflicts", std::to_string(num_euf_conflicts)}};
}

}  // namespace arr
}  // namespace tarn
