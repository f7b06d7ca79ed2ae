// Registration, the lemma queue, models and statistics of the array engine.
#include "theories/arr/arrsolver.h"

#include <cassert>
#include <iostream>

#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/euf/eufsolver.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace arr {

// Simplification is switched off before the term is built, so a read over a store stays a read of
// exactly this array and index, a term the tables and lemmas can refer to. With fold_constant set,
// no read is made for a constant array: the result is its element, so callers may get back a term
// that is not a read.
Term_ const* make_read(TermManager* manager, Term_ const* array, Term_ const* index,
                       bool fold_constant) {
    if (fold_constant && manager->is_array_const(array->get_symbol())) return array->get_child(0);
    TermManager::SettingsScope scope(manager);
    manager->set_term_simplification(false);
    return manager->make_array_read(array, index);
}

// Boolean elements have no interface equality, so theirs is built from the connectives: equal
// terms give true, a constant side gives the other term or its negation, and anything else an iff.
// The pair (p, true) gives p, (p, false) gives (not p). The result may therefore be a `not` or an
// iff, which push_lemma has to split before it can be queued.
Term_ const* element_eq(TermManager* manager, Term_ const* a, Term_ const* b) {
    if (a->get_symbol()->get_output_type() != manager->get_bool_type()) {
        return make_interface_equality(manager, a, b);
    }
    Term_ const* t = manager->make_true();
    Term_ const* f = manager->make_false();
    if (a == b) return t;
    // A constant goes to the left, so the tests below need to look at one side only.
    if (b == t || b == f) std::swap(a, b);
    if (a == t) return b;
    TermManager::SettingsScope scope(manager);
    manager->set_term_simplification(false);
    if (a == f) return manager->make_not(b);
    // Ordering by id makes (a, b) and (b, a) give the same iff term.
    if (b->get_id() < a->get_id()) std::swap(a, b);
    return manager->make_iff(a, b);
}

namespace {

// Moves the negations of l's atom into its sign.
TheoryLit strip_not(TermManager* manager, TheoryLit l) {
    Term_ const* a = l.atom();
    bool neg = l.negated();
    while (a->get_symbol() == manager->get_not_symbol()) {
        a = a->get_child(0);
        neg = !neg;
    }
    return TheoryLit(a, neg);
}

}  // namespace

// Only the outermost symbol is tested. That is enough for a negated equivalence as well, since its
// `not` is already a match.
bool has_equivalence(TermManager* manager, const std::vector<TheoryLit>& clause) {
    for (const TheoryLit& l : clause) {
        Symbol const* s = l.atom()->get_symbol();
        if (s == manager->get_iff_symbol() || s == manager->get_not_symbol()) return true;
    }
    return false;
}

// Appends the clauses to out and leaves the entries before `first` alone. It starts from one empty
// clause; a plain literal is added to each clause made so far, and an equivalence doubles them.
// The clause (p or (x <=> y)) becomes (p or not x or y) and (p or x or not y), so k equivalences
// give up to 2^k clauses. The sides of an equivalence are only stripped of negations, not split
// further.
void split_equivalences(TermManager* manager, const std::vector<TheoryLit>& clause,
                        std::vector<std::vector<TheoryLit>>& out) {
    const std::size_t first = out.size();
    out.emplace_back();
    for (const TheoryLit& l0 : clause) {
        const TheoryLit l = strip_not(manager, l0);
        if (l.atom()->get_symbol() != manager->get_iff_symbol()) {
            for (std::size_t c = first; c < out.size(); ++c) out[c].push_back(l);
            continue;
        }
        // (x <=> y) is (not x or y) and (x or not y); its negation (x or y) and (not x or not y).
        const TheoryLit x = strip_not(manager, TheoryLit(l.atom()->get_child(0), false));
        const TheoryLit y = strip_not(manager, TheoryLit(l.atom()->get_child(1), false));
        const TheoryLit a1 = l.negated() ? x : ~x, a2 = ~a1;
        // The bound is fixed before the loop because each step appends a copy. The copies already
        // hold their case and must not be split again for the same literal. Clauses are reached by
        // index each time, as push_back may move them.
        const std::size_t n = out.size();
        for (std::size_t c = first; c < n; ++c) {
            out.push_back(out[c]);
            out[c].push_back(a1);
            out[c].push_back(y);
            out.back().push_back(a2);
            out.back().push_back(~y);
        }
    }
    // Constant literals: a true one satisfies its clause, a false one says nothing.
    Term_ const* t = manager->make_true();
    Term_ const* f = manager->make_false();
    std::size_t kept = first;
    for (std::size_t c = first; c < out.size(); ++c) {
        std::vector<TheoryLit>& cl = out[c];
        bool sat = false;
        std::size_t n = 0;
        for (std::size_t i = 0; i < cl.size() && !sat; ++i) {
            // For the atom true this is the literal's sign, and for the atom false the reverse:
            // (not false) compares false with true and counts as true.
            const bool val_true = (cl[i].atom() == t) != cl[i].negated();
            if (cl[i].atom() == t || cl[i].atom() == f) {
                sat = val_true;
                continue;
            }
            cl[n++] = cl[i];
        }
        // Satisfied clauses are dropped and the rest move down over them, so nothing at all may be
        // appended. A clause whose literals were all false is kept, as the empty clause.
        if (sat) continue;
        cl.resize(n);
        if (kept != c) out[kept] = std::move(cl);
        ++kept;
    }
    out.resize(kept);
}

int Solver::ArrTermVisitor::visit(Term_ const* t, bool pre) {
    return tell ? solver->tell_visit(t, pre) : solver->retract_visit(t, pre);
}

// The walk keeps a pointer to the `registration` member and shares the manager's visit marks. The
// solver starts with a logger of its own, which set_logger replaces.
Solver::Solver(Configuration::Theory::Arr* config, TermManager* manager, euf::Solver* euf)
    : config(config),
      manager(manager),
      euf(euf),
      logger(new Logger()),
      registration_walk(&registration, true, &manager->get_visit_marks()) {
    registration.solver = this;
}

// The solver holds one proof reference for the lemma handed out last and one for each lemma still
// queued.
Solver::~Solver() {
    proof::release(last_lemma_proof);
    for (Lemma& l : lemmas) proof::release(l.proof);
    delete model_builder;
    if (owns_logger) delete logger;
}

void Solver::set_logger(Logger* l) {
    if (owns_logger) delete logger;
    owns_logger = false;
    logger = l;
    // The builder has its own copy of the pointer, which would otherwise still lead to the logger
    // deleted above.
    if (model_builder) model_builder->set_logger(l);
}

Logger& Solver::log(int level, const char* section) {
    return (*logger)(section) << loglevel(level) << section << " - ";
}

Term_ const* Solver::lemma_eq(Term_ const* a, Term_ const* b) {
    return element_eq(manager, a, b);
}

TheoryLit Solver::reason_lit(Term_ const* x) {
    // Explanations between Boolean terms may pass through `false`: an atom merged with it
    // was assumed false, and its premise is the atom itself.
    Term_ const* f = euf->get_representative(manager->make_false());
    // The literal is made for a lemma clause, where a premise stands negated: (not x) for an x
    // that holds, and x itself when x is in the class of false. If false has no class, f is null
    // and the literal is (not x).
    return TheoryLit(x, !(f && euf->get_representative(x) == f));
}

bool Solver::proofs_on() const { return config->parent->parent->proof_generation; }

void Solver::poll() {
    if (termination_test) (*termination_test)();
}

// A term the congruence engine has no class for stands for itself, so the result is not null for a
// term that is not null.
Term_ const* Solver::rep(Term_ const* t) {
    Term_ const* r = euf->get_representative(t);
    return r ? r : t;
}

// The count of a term is the number of times it was told as an atom plus its occurrences as a
// child of registered terms. The answer is whether the atom or a term registered below it matters
// to this engine.
bool Solver::tell_atom(Term_ const* atom) {
    auto ins = registered.insert({atom, Registration()});
    Registration& r = ins.first->second;
    ++r.count;
    r.fresh = ins.second;
    // A term that is already registered, as an atom or below another one, only gains a count. It
    // is walked again just when some table is due to grow.
    if (r.fresh || tables_grow()) {
        registration.tell = true;
        registration_walk.visit(atom, true);
    }
    log(5, "ARR") << "tell_atom: " << outshallowterm(manager, atom) << ": "
                  << (r.taken ? "taken" : "passed") << endlog;
    return r.taken;
}

// Undoes one tell_atom. Nothing is unregistered until the count reaches zero; then the counts are
// first lowered through all the terms this leaves unused, and a second pass removes those that
// ended at zero. An atom that was never told is passed over.
bool Solver::retract_atom(Term_ const* atom) {
    auto it = registered.find(atom);
    if (it == registered.end()) {
        log(5, "ARR") << "remove_atom: " << outshallowterm(manager, atom) << ": passed" << endlog;
        return false;
    }
    // Read before the walk, which erases the registration of an atom that is gone.
    const bool taken = it->second.taken;
    assert(it->second.count > 0);
    const bool gone = --it->second.count == 0;
    if (gone) {
        // The terms left without a registered parent or atom; the walk then meets them in the
        // order a walk over every term would.
        unregistering.assign(1, atom);
        while (!unregistering.empty()) {
            Term_ const* t = unregistering.back();
            unregistering.pop_back();
            // tell_visit counts no children for an if-then-else, so none may be uncounted here.
            if (manager->is_term_ite(t->get_symbol())) continue;
            for (Term_ const* c : *t) {
                Registration& rc = registered.find(c)->second;
                assert(rc.count > 0);
                // Each occurrence takes off one. If a is used by f(a) and g(a) and both go, its
                // count falls from 2 to 1 to 0, and it is listed once, at the last step.
                if (--rc.count == 0) unregistering.push_back(c);
            }
        }
    }
    if (gone) {
        registration.tell = false;
        registration_walk.visit(atom, true);
    }
    log(5, "ARR") << "remove_atom: " << outshallowterm(manager, atom) << ": "
                  << (taken ? "removed" : "passed") << endlog;
    return taken;
}

// The pre visit decides what to do with t and the post visit does it, after the children. A fresh
// term registers and counts its children on the way down, so each term the walk enters already has
// an entry. An if-then-else is told like a leaf and its branches are not entered.
int Solver::tell_visit(Term_ const* t, bool pre) {
    const bool ite = manager->is_term_ite(t->get_symbol());
    if (pre) {
        Registration& r = registered.find(t)->second;
        RegistrationStep step = SKIP;
        if (r.fresh) {
            step = FRESH;
            for (std::uint64_t k = 0; !ite && k < t->get_arity(); ++k) {
                auto ins = registered.insert({t->get_child(k), Registration()});
                // Counted per occurrence, so f(a, a) adds two to a, just as retract_atom takes two
                // off.
                ++ins.first->second.count;
                if (ins.second) ins.first->second.fresh = true;
            }
        } else if (tables_grow()) {
            step = WALK;
        }
        // Skipped terms push a step too. Each post visit pops exactly one, so the stack stays in
        // line only if every term gets both visits, even when its children are passed over.
        registration_steps.push_back(step);
        return step == SKIP || ite ? 1 : 2;
    }
    const RegistrationStep step = registration_steps.back();
    registration_steps.pop_back();
    if (step == WALK) {
        retell_term(t);
    } else if (step == FRESH) {
        bool taken = do_tell_term(t);
        for (std::uint64_t k = 0; !ite && k < t->get_arity(); ++k) {
            const Registration& rc = registered.find(t->get_child(k))->second;
            assert(!rc.fresh);
            // Being taken spreads upwards, so an atom counts as taken when any registered term
            // below it is.
            taken |= rc.taken;
        }
        Registration& r = registered.find(t)->second;
        r.fresh = false;
        r.taken = taken;
    }
    return 2;
}

// Terms whose count stayed above zero are still in use, so they and what lies below them are left
// alone. The others are removed after their children.
int Solver::retract_visit(Term_ const* t, bool pre) {
    if (pre) {
        const Registration& r = registered.find(t)->second;
        const RegistrationStep step = r.count == 0 ? GONE : SKIP;
        registration_steps.push_back(step);
        return step == SKIP || manager->is_term_ite(t->get_symbol()) ? 1 : 2;
    }
    const RegistrationStep step = registration_steps.back();
    registration_steps.pop_back();
    if (step == GONE) {
        do_remove_term(t);
        registered.erase(t);
    }
    return 2;
}

// Expects a read or a store, whose index is child 1.
bool Solver::array_index(Term_ const* t) const {
    return manager->is_array_type(t->get_child(1)->get_symbol()->get_output_type());
}

// For a read or a store only the index position counts, not the array or the stored element, and
// the sort of the index is not tested here: callers check array_index first. For other terms each
// argument of array sort is a use.
bool Solver::is_arg_use(Term_ const* t, std::uint64_t j) const {
    Symbol const* s = t->get_symbol();
    if (manager->is_array_read(s) || manager->is_array_write(s)) return j == 1;
    return manager->is_array_type(t->get_child(j)->get_symbol()->get_output_type());
}

// Repeats the table insertions of do_tell_term for a term that is already registered, without
// lemmas or notifications. Each insertion is undone at once, so the contents stay as they were and
// only the size of a table can change. A table added to do_tell_term needs its counterpart here.
void Solver::retell_term(Term_ const* t) {
    Symbol const* s = t->get_symbol();
    auto again = [](TermMultiSet& set, Term_ const* k) {
        set.insert(k);
        set.erase(k);
    };
    if (manager->is_array_type(s->get_output_type())) again(array_terms, t);
    if (manager->is_array_write(s)) {
        again(write_terms, t);
        again(writes_of[t->get_child(0)], t);
        again(reads_of[t], read_at_written_index(t));
        if (array_index(t)) tell_uf_args(t);
    } else if (manager->is_array_read(s)) {
        again(reads_of[t->get_child(0)], t);
        if (array_index(t)) tell_uf_args(t);
    } else if (manager->is_array_const(s)) {
        again(const_arrays, t);
    } else if (s->get_arity() > 0 && manager->is_uninterpreted_function(s)) {
        tell_uf_args(t);
    }
}

namespace {

// Whether the inner table of one of `keys` is due to grow; drops the keys whose table is not.
template <class Map>
bool inner_table_grows(const Map& m, std::vector<Term_ const*>& keys) {
    // The key that is found stays at the back of the list, so later calls report it again until
    // its table has grown or is gone.
    while (!keys.empty()) {
        auto it = m.find(keys.back());
        if (it != m.end() && it->second.grows_on_insert()) return true;
        keys.pop_back();
    }
    return false;
}

}  // namespace

// Inner tables are not all searched: add_write, add_read and tell_uf_args note the keys whose
// table became due to grow, and only those are looked at. The call may shorten these lists, so it
// is not a pure test.
bool Solver::tables_grow() {
    return array_terms.grows_on_insert() || write_terms.grows_on_insert() ||
           const_arrays.grows_on_insert() || writes_of.grows_on_insert() ||
           reads_of.grows_on_insert() || uf_arg_uses.grows_on_insert() ||
           inner_table_grows(writes_of, growing_writes) ||
           inner_table_grows(reads_of, growing_reads) ||
           inner_table_grows(uf_arg_uses, growing_uses);
}

bool Solver::tell_uf_args(Term_ const* t) {
    bool any = false;
    for (std::uint64_t j = 0; j < t->get_arity(); ++j) {
        if (!is_arg_use(t, j)) continue;
        Term_ const* x = t->get_child(j);
        hsh::HashMap<Term_ const*, std::uint64_t>& uses = uf_arg_uses[x];
        const std::size_t before = uses.size();
        // There is one entry per using term, holding the last position: for f(a, a) the table of a
        // maps the term to 1. The size check below tells a new entry from an overwritten one.
        uses[t] = j;
        if (uses.size() != before && uses.grows_on_insert()) growing_uses.push_back(x);
        if (tracing())
            log(5, "ARR") << "tell_term: take function argument array output: "
                          << outshallowterm(manager, x) << "." << endlog;
        any = true;
    }
    return any;
}

bool Solver::remove_uf_args(Term_ const* t) {
    bool any = false;
    for (std::uint64_t j = 0; j < t->get_arity(); ++j) {
        if (!is_arg_use(t, j)) continue;
        Term_ const* x = t->get_child(j);
        auto it = uf_arg_uses.find(x);
        // With f(a, a) the first round can already drop the whole table of a, so the second may
        // find none.
        if (it != uf_arg_uses.end()) {
            it->second.erase(t);
            if (it->second.empty()) uf_arg_uses.erase(x);
        }
        if (tracing())
            log(5, "ARR") << "remove_term: remove function argument array output: "
                          << outshallowterm(manager, x) << "." << endlog;
        any = true;
    }
    return any;
}

// The registration walks reach every term of every told atom: their level-5 traces cost one
// comparison when that level is off.
bool Solver::tracing() const { return logger->verbosity >= 5 && logger->section_enabled("ARR"); }

// Read at the written index of store w, made once: later registrations of w cost one lookup.
Term_ const* Solver::read_at_written_index(Term_ const* w) {
    // The cached read is kept when w is unregistered. do_remove_term thus takes out the very term
    // that do_tell_term put in.
    Term_ const*& r = written_reads[w];
    if (!r) r = make_read(manager, w, w->get_child(1), true);
    return r;
}

// Files one term in the tables; its children have been handled by the walk. A store enters
// several: the array terms, the stores, the writes of the array it updates, and the reads of
// itself, through the read at its written index.
bool Solver::do_tell_term(Term_ const* t) {
    bool answer = false;
    Symbol const* s = t->get_symbol();
    // Not a case of its own: stores and constant arrays have array sort, and so does a read from
    // an array of arrays, so those cases still have to run.
    if (manager->is_array_type(s->get_output_type())) {
        array_terms.insert(t);
        if (tracing())
            log(5, "ARR") << "tell_term: take array output: " << outshallowterm(manager, t) << "."
                          << endlog;
        answer = true;
    }
    if (manager->is_array_write(s)) {
        bool fresh = write_terms.insert(t).second;
        add_write(t->get_child(0), t);
        add_read(t, read_at_written_index(t));
        if (tracing())
            log(5, "ARR") << "tell_term: take array write:" << outshallowterm(manager, t) << "."
                          << endlog;
        // The cache outlives the registration, so a store that is removed and told again does not
        // queue its lemma twice. Only retract_lemma clears the entry.
        if (fresh && write_lemma_cache.insert(t).second) {
            push_lemma(write_lemma(t, t->get_child(1)));
        }
        if (array_index(t)) tell_uf_args(t);
        return true;
    }
    if (manager->is_array_read(s)) {
        add_read(t->get_child(0), t);
        if (array_index(t)) tell_uf_args(t);
        if (tracing())
            log(5, "ARR") << "tell_term: take array read:" << outshallowterm(manager, t) << "."
                          << endlog;
        return true;
    }
    if (manager->is_array_const(s)) {
        if (tracing()) log(5, "ARR") << "tell_term: added const array" << endlog;
        const_arrays.insert(t);
        return true;
    }
    if (s->get_arity() > 0 && manager->is_uninterpreted_function(s) && tell_uf_args(t)) {
        answer = true;
    }
    return answer;
}

// Mirrors do_tell_term table by table. The lemma cache is left alone, since the lemma may already
// have been handed out.
bool Solver::do_remove_term(Term_ const* t) {
    bool answer = false;
    Symbol const* s = t->get_symbol();
    if (manager->is_array_write(s)) {
        remove_write(t->get_child(0), t);
        remove_inst(write_terms, t);
        remove_read(t, read_at_written_index(t));
        if (array_index(t)) remove_uf_args(t);
        if (tracing())
            log(5, "ARR") << "remove_term: remove array write:" << outshallowterm(manager, t) << "."
                          << endlog;
        answer = true;
    } else if (manager->is_array_read(s)) {
        remove_read(t->get_child(0), t);
        if (array_index(t)) remove_uf_args(t);
        if (tracing())
            log(5, "ARR") << "remove_term: remove array read:" << outshallowterm(manager, t) << "."
                          << endlog;
        answer = true;
    } else if (manager->is_array_const(s)) {
        remove_inst(const_arrays, t);
        answer = true;
    } else if (s->get_arity() > 0 && manager->is_uninterpreted_function(s)) {
        answer = remove_uf_args(t);
    }
    if (manager->is_array_type(s->get_output_type())) {
        remove_inst(array_terms, t);
        if (tracing())
            log(5, "ARR") << "remove_term: remove array output: " << outshallowterm(manager, t)
                          << "." << endlog;
        return true;
    }
    return answer;
}

bool Solver::add_write(Term_ const* a, Term_ const* w) {
    TermMultiSet& writes = writes_of[a];
    bool fresh = writes.insert(w).second;
    // Noted only on a new entry, as the table's size does not change for a repeated one.
    if (fresh && writes.grows_on_insert()) growing_writes.push_back(a);
    if (fresh && model_computer) model_computer->notify(w->get_child(1));
    return fresh;
}

bool Solver::add_read(Term_ const* a, Term_ const* r) {
    TermMultiSet& reads = reads_of[a];
    bool fresh = reads.insert(r).second;
    if (fresh && reads.grows_on_insert()) growing_reads.push_back(a);
    if (fresh) {
        read_terms.insert(r);
        // With folding, make_read can return a constant array's element, which need not have an
        // index at child 1.
        if (model_computer && manager->is_array_read(r->get_symbol())) {
            model_computer->notify(r->get_child(1));
        }
    }
    return fresh;
}

bool Solver::remove_inst(TermMultiSet& set, Term_ const* t) { return set.erase(t); }

bool Solver::remove_write(Term_ const* a, Term_ const* w) {
    auto it = writes_of.find(a);
    if (it == writes_of.end() || it->second.count(w) == 0) return false;
    // w was present, so a failed erase means that further copies remain and the array still counts
    // as written by w.
    if (!it->second.erase(w)) return false;
    if (it->second.empty()) writes_of.erase(a);
    return true;
}

bool Solver::remove_read(Term_ const* a, Term_ const* r) {
    auto it = reads_of.find(a);
    if (it == reads_of.end() || it->second.count(r) == 0) return false;
    if (!it->second.erase(r)) return false;
    if (it->second.empty()) reads_of.erase(a);
    // Another array's multiset may still hold r only when r reads that array: a read has one
    // array argument, so r is gone.
    read_terms.erase(r);
    return true;
}

// Each generator runs only if those before it found nothing, and extensionality comes last.
// Nothing is searched while lemmas are still queued. The result is true on every path: what the
// check finds leaves through the queue, not through the return value.
bool Solver::check(bool approx) {
    if (approx || !ready || !lemmas.empty()) return true;
    if (generate_write_lemmas()) return true;
    if (generate_const_lemmas()) return true;
    if (generate_index_value_lemmas()) return true;
    if (config->mode == 2 ? generate_row_lemmas_frugal() : generate_row_lemmas()) return true;
    generate_ext_lemmas();
    return true;
}

void Solver::push_lemma(Lemma&& l) {
    if (has_equivalence(manager, l.clause)) {
        // Boolean elements: one lemma per case of its equivalences, each with the proof.
        split_clauses.clear();
        split_equivalences(manager, l.clause, split_clauses);
        for (std::vector<TheoryLit>& c : split_clauses) {
            Lemma part;
            part.clause = std::move(c);
            // Each part is queued with a reference of its own, because every queued lemma releases
            // one. The reference of the unsplit lemma is given up after the loop, also when the
            // split left no clause.
            part.proof = static_cast<LemmaProof*>(proof::share(l.proof));
            part.handle = l.handle;
            push_plain_lemma(std::move(part));
        }
        proof::release(l.proof);
        return;
    }
    push_plain_lemma(std::move(l));
}

void Solver::push_plain_lemma(Lemma&& l) {
    // Literals that are constant false say nothing; the clause engine sees constants as
    // ordinary atoms, so they must not reach it. A constant true literal cannot arise here (the
    // builders leave such literals out or build no lemma).
    std::vector<TheoryLit>& c = l.clause;
    Term_ const* t = manager->make_constant(manager->get_true_symbol());
    Term_ const* f = manager->make_constant(manager->get_false_symbol());
    std::size_t n = 0;
    // The clause is compacted in place, keeping the first of equal literals: [a, false, a, not
    // true] becomes [a].
    for (std::size_t i = 0; i < c.size(); ++i) {
        if ((c[i].atom() == f && !c[i].negated()) || (c[i].atom() == t && c[i].negated())) continue;
        bool seen = false;
        for (std::size_t k = 0; k < n && !seen; ++k) seen = c[k] == c[i];
        if (!seen) c[n++] = c[i];
    }
    c.resize(n);
    lemmas.push_back(std::move(l));
}

// The queue must not be empty. The lemma's proof moves to last_lemma_proof, and a previous one
// that was not fetched is released, so get_last_lemma_proof has to be called before the next lemma
// is taken.
TheorySolver::LemmaInfo Solver::get_lemma(std::vector<TheoryLit>& out) {
    Lemma& l = lemmas.front();
    out = std::move(l.clause);
    proof::release(last_lemma_proof);
    last_lemma_proof = l.proof;
    TheorySolver::LemmaInfo info;
    info.data = const_cast<Term_*>(l.handle);
    // With models on, the lemma's atoms (the reads at witness indices, the values of index
    // classes) enter the model: the construction reads the engine's decisions rather than
    // choosing the elements they settle.
    info.flags = (only_local_lemmas ? 9 : 1) | TheorySolver::LEMMA_PROBLEM_VARS;
    // l dangles from here on, which is why the log below prints the clause from out.
    lemmas.pop_front();
    Logger& lg = log(4, "ARR");
    if (lg.enabled()) {
        lg << "LEMMA: "
           << "[ ";
        for (TheoryLit x : out) {
            if (x.negated()) {
                lg << "(not " << outterm(manager, x.atom()) << ")";
            } else {
                lg << outterm(manager, x.atom());
            }
            lg << " ";
        }
        lg << "]";
    }
    lg << endlog;
    return info;
}

// Passes the reference to the caller. A second call returns null until get_lemma has delivered
// another lemma.
LemmaProof* Solver::get_last_lemma_proof() {
    LemmaProof* p = last_lemma_proof;
    last_lemma_proof = nullptr;
    return p;
}

// Forgets that a lemma was made, so that it can be made again. The handle tells which cache holds
// it: an equality stands for an extensionality lemma on its two sides, and any other term is
// looked up among the row lemmas before the write lemmas. A lemma without a handle has nothing to
// forget.
void Solver::retract_lemma(Term_ const* h) {
    if (!h) return;
    if (manager->is_equality(h->get_symbol())) {
        ext_lemma_cache.erase(ExtLemma(h->get_child(0), h->get_child(1)));
    } else if (row_lemma_cache.find(h) != row_lemma_cache.end()) {
        row_lemma_cache.erase(h);
    } else {
        write_lemma_cache.erase(h);
    }
}

void Solver::drop_queued_lemmas() {
    for (Lemma& l : lemmas) {
        // Without this the caches would go on listing lemmas that nobody received, and they would
        // not be built again.
        retract_lemma(l.handle);
        proof::release(l.proof);
    }
    lemmas.clear();
}

bool Solver::equal_in_model(Term_ const* a, Term_ const* b) {
    return euf->get_representative(a) == euf->get_representative(b);
}

// Starts each abstract model with an empty builder. Without a model computer there is none, and
// get_model_value then answers null.
void Solver::build_abstract_model() {
    log(5, "ARR") << "build_abstract_model()" << endlog;
    if (!model_computer) return;
    delete model_builder;
    // If the construction below throws, the destructor must not delete the old builder a second
    // time.
    model_builder = nullptr;
    model_builder = new ModelBuilder(manager, model_computer, euf);
    model_builder->set_logger(logger);
    model_builder->set_termination_test(termination_test);
}

// Must follow build_abstract_model, as it does nothing without a builder. The registered reads and
// constant arrays are sent through the propagation searches once more, and the builder then forms
// its classes from what it was fed.
void Solver::build_model() {
    log(5, "ARR") << "build_model()" << endlog;
    if (!model_builder) return;
    // The builder may have been replaced after the last final check: walk the searches again so
    // that every read and constant array reaches the classes it applies to.
    feeding = true;
    try {
        scratch.clear();
        for (Term_ const* r : read_terms) scratch.push_back(r);
        // The terms are copied out of the tables before the searches run, and the swap leaves
        // scratch empty for them while they do.
        std::vector<Term_ const*> terms;
        terms.swap(scratch);
        reset_class_views();
        for (Term_ const* r : terms) check_propagate_read(r);
        terms.clear();
        for (auto& kv : const_arrays) terms.push_back(kv.first);
        for (Term_ const* k : terms) check_propagate_const(k);
        terms.swap(scratch);
    } catch (...) {
        // The flag must not outlast the walk: later checks run the same searches with it off.
        feeding = false;
        throw;
    }
    feeding = false;
    model_builder->build_model();
}

Term_ const* Solver::get_model_value(Term_ const* t) {
    return model_builder ? model_builder->get_value(t) : nullptr;
}

TheorySolver::Stats Solver::get_stats() const {
    return {{"write lemmas added", std::to_string(num_write_lemmas)},
            {"row lemmas added", std::to_string(num_row_lemmas)},
            {"ext lemmas added", std::to_string(num_ext_lemmas)},
            {"const lemmas added", std::to_string(num_const_lemmas)}};
}

// Prints to standard output whatever the log level. Reads are grouped by the array they are filed
// under, so a store's read at its written index is listed beneath the store itself.
void Solver::debug_dump() {
    std::ostream& o = std::cout;
    o << "BEGIN ARRAY DUMP\n"
      << "ARRAYS:\n";
    for (auto& kv : array_terms) o << "  " << outterm(manager, kv.first) << "\n";
    o << "BOWTIE:\n";
    for (auto& kv : write_terms) o << "  " << outterm(manager, kv.first) << "\n";
    o << "READS:\n";
    for (auto& kv : reads_of) {
        o << "  " << outterm(manager, kv.first) << ":\n";
        for (auto& r : kv.second) o << "    " << outterm(manager, r.first) << "\n";
    }
    o << "END ARRAY DUMP" << std::endl;
}

}  // namespace arr
}  // namespace tarn
