// Checks of the lemmas-on-demand array engine. A final check works on the combined model:
// constant arrays made equal by EUF must agree on their elements, and every registered read is
// propagated through the arrays it is weakly equal to at its index value (down from a write
// to the array it writes into, up into writes over an array, across asserted array
// equalities). Two reads meeting at one (array, index value) must agree, a read reaching a
// constant array must read its element; each violation becomes a lemma. Reads enter the queue
// in batches of one decision level, lowest first, so conflicts among early reads are explained
// before later reads can mask them.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/arr/arrsolverlod.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolverinterface.h"
#include "util/logger.h"
#include "util/sort.h"
#include "util/terminationtest.h"

namespace tarn {
namespace arr {

namespace {

// Closes the checkpoint of array_euf on every way out of a final check.
class CheckpointGuard {
  public:
    explicit CheckpointGuard(euf::Solver& s) : solver(s) { solver.push_checkpoint(); }
    ~CheckpointGuard() { solver.backtrack(1); }
    CheckpointGuard(const CheckpointGuard&) = delete;
    CheckpointGuard& operator=(const CheckpointGuard&) = delete;

  private:
    euf::Solver& solver;
};

// Arrays over index sorts of at most this many values are compared by their table of
// elements. Over a larger sort two values with fewer writes together than values share an
// unwritten index, and so their base.
constexpr std::uint64_t max_table_domain = 256;

Term_ const* table_value(TermManager* manager, Term_ const* v);

// One term per function for an array value over a larger index sort whose writes are at
// numerals over a constant array: the writes that stand, in the order of their indices, less
// those that write the constant's own element. Any other value is returned unchanged.
Term_ const* written_value(TermManager* manager, Term_ const* v) {
    std::vector<std::pair<Term_ const*, Term_ const*>> writes;
    Term_ const* t = v;
    for (; manager->is_array_write(t->get_symbol()); t = t->get_child(0)) {
        if (!manager->is_number(t->get_child(1)->get_symbol())) return v;
        writes.emplace_back(t->get_child(1), t->get_child(2));
    }
    if (!manager->is_array_const(t->get_symbol())) return v;
    // Outermost first: of the writes at one index, the first one stands.
    std::stable_sort(writes.begin(), writes.end(), [](const auto& x, const auto& y) {
        return x.first->get_id() < y.first->get_id();
    });
    Term_ const* base = table_value(manager, t->get_child(0));
    std::size_t n = 0;
    Term_ const* prev = nullptr;
    for (std::size_t k = 0; k < writes.size(); ++k) {
        Term_ const* i = writes[k].first;
        if (i == prev) continue;
        prev = i;
        Term_ const* e = table_value(manager, writes[k].second);
        if (e != base) writes[n++] = {i, e};
    }
    writes.resize(n);
    TermManager::SettingsScope scope(manager);
    manager->set_term_simplification(false);
    Term_ const* out = manager->make_array_const(v->get_symbol()->get_output_type(), base);
    for (const auto& w : writes) out = manager->make_array_write(out, w.first, w.second);
    return out;
}

// A value with one term per function for an array value over a small finite index sort: the
// builder's base is arbitrary where every index value is written, so two equal arrays may
// come with two terms. The table's most frequent element (first in domain order on a tie)
// becomes the base, the other elements writes in domain order. Any other value is returned
// unchanged.
Term_ const* table_value(TermManager* manager, Term_ const* v) {
    Type const* type = v->get_symbol()->get_output_type();
    Type const* index = nullptr;
    Type const* element = nullptr;
    if (!manager->is_array_type(type, &index, &element)) return v;
    std::vector<Term_ const*> domain;
    if (!manager->get_finite_domain(index, &domain, max_table_domain + 1) ||
        domain.size() > max_table_domain) {
        return written_value(manager, v);
    }
    std::vector<Term_ const*> elements(domain.size(), nullptr);
    Term_ const* t = v;
    std::size_t set = 0;
    while (manager->is_array_write(t->get_symbol())) {
        // An index no solver valued (a class standing for itself) has no place in the table.
        auto at = std::find(domain.begin(), domain.end(), t->get_child(1));
        if (at == domain.end()) return v;
        Term_ const*& e = elements[at - domain.begin()];
        if (!e) {
            e = t->get_child(2);
            ++set;
        }
        t = t->get_child(0);
    }
    if (set < domain.size()) {
        if (!manager->is_array_const(t->get_symbol())) return v;
        for (Term_ const*& e : elements) {
            if (!e) e = t->get_child(0);
        }
    }
    // Nested arrays over small index sorts compare by their tables too (depth of the sort).
    for (Term_ const*& e : elements) e = table_value(manager, e);
    Term_ const* base = elements[0];
    std::size_t best = 0;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        std::size_t n = 0;
        for (Term_ const* e : elements) n += e == elements[k];
        if (n > best) {
            best = n;
            base = elements[k];
        }
    }
    TermManager::SettingsScope scope(manager);
    manager->set_term_simplification(false);
    Term_ const* out = manager->make_array_const(type, base);
    for (std::size_t k = 0; k < domain.size(); ++k) {
        if (elements[k] != base) out = manager->make_array_write(out, domain[k], elements[k]);
    }
    return out;
}

}  // namespace

void ArraySolverLOD::get_conflict(std::vector<TheoryLit>& out) { euf->get_conflict(out); }

void ArraySolverLOD::append_clause() {
    // Drop repeated literals (first occurrences kept in order).
    std::size_t n = 0;
    for (std::size_t k = 0; k < clause.size(); ++k) {
        bool seen = false;
        for (std::size_t m = 0; m < n && !seen; ++m) seen = clause[m] == clause[k];
        if (!seen) clause[n++] = clause[k];
    }
    clause.resize(n);
    lemmas.emplace_back();
    lemmas.back().swap(clause);
    clause.clear();
}

bool ArraySolverLOD::check(bool approx) {
    delete model_builder;
    model_builder = nullptr;
    if (approx) {
        if (owns_euf && !euf->check(true)) {
            ++num_euf_conflicts;
            return false;
        }
        return true;
    }
    if (owns_euf && !euf->check(false)) {
        ++num_euf_conflicts;
        return false;
    }
    if (!model_computer) throw TheorySolver::error("arr: no model computer");
    if (!build_internal_model()) return true;

    passed_witness_reads.clear();
    const std::size_t before = lemmas.size();
    generate_const_lemmas();
    if (generate_index_value_lemmas()) return true;

    CheckpointGuard guard(array_euf);
    visited.clear();
    queue.clear();
    const std::size_t S = lemmas.size();

    reads.clear();
    for (auto& kv : read_atoms) reads.push_back(kv.first);
    for (TheoryLit l : trail) {
        if (l == tlit_Undef || l.negated() || !is_array_eq(l.atom())) continue;
        queue.push_back({l.atom(), nullptr, nullptr, DOWN});
    }
    const bool lazy = config->lazy_lemmas;
    if (!reads.empty() || !queue.empty()) {
        if (config->parent->parent->model_generation || !shared_atoms.empty()) {
            make_model_builder();
        }
        assign_term_levels(reads);
        sortimpl::sort(reads.data(), reads.size(), TermLevelLt(&levels));
        clause.clear();
        auto level_of = [this](Term_ const* r) {
            auto it = levels.find(r);
            return it == levels.end() ? -1 : it->second;
        };
        int prev = reads.empty() ? -1 : level_of(reads[0]);
        for (Term_ const* h : reads) {
            const int lvl = level_of(h);
            if (lvl != prev && !check_queue()) {
                if (!only_local_lemmas || local_status != 0) {
                    append_clause();
                    if (lazy && (!only_local_lemmas || local_status == 1)) {
                        while (lemmas.size() > S + 1) lemmas.pop_back();
                        queue.clear();
                        break;
                    }
                }
                clause.clear();
            }
            auto wr = witness_reads.find(h);
            if (wr != witness_reads.end() && only_witness_reads_in_class(h)) {
                Term_ const* e = wr->second;
                if (euf->equal_in_model(e->get_child(0), e->get_child(1)) == l_True) {
                    passed_witness_reads.insert(h);
                    prev = lvl;
                    continue;
                }
            }
            queue.push_back({h, h->get_child(0), nullptr, INIT});
            prev = lvl;
        }
    }
    if (!check_queue() && (!only_local_lemmas || local_status != 0)) append_clause();
    clause.clear();
    // The array values are those of a consistent model only when nothing was refuted.
    if (lemmas.size() == before) generate_shared_eq_lemmas();
    return true;
}

bool ArraySolverLOD::only_witness_reads_in_class(Term_ const* t) {
    // A witness read of arrays found equal says nothing, unless a merge (an interface
    // equality) made its element another term's: then it is checked as any read. Witness
    // reads of equal arrays are congruent: those do not count.
    euf::Solver* E = euf->get_solver();
    if (!E->has_node(t)) return true;
    for (auto it = E->congruence_class_begin(t); it != E->congruence_class_end(t); ++it) {
        if (*it != t && witness_reads.find(*it) == witness_reads.end()) return false;
    }
    return true;
}

void ArraySolverLOD::make_model_builder() {
    model_builder = new ModelBuilder(manager, model_computer, euf->get_solver());
    model_builder->set_logger(logger);
    model_builder->set_termination_test(termination_test);
    // Off the written indices an array agrees with the constant that reached it.
    for (auto& kv : reach) model_builder->add_base_value(kv.second.k, kv.first);
    for (TheoryLit l : trail) {
        if (l == tlit_Undef || !manager->is_array_read(l.atom()->get_symbol())) continue;
        model_builder->add_atom_value(l.atom(), !l.negated());
    }
}

bool ArraySolverLOD::generate_shared_eq_lemmas() {
    if (shared_atoms.size() < 2) return false;
    if (!model_builder) make_model_builder();
    model_builder->build_model();
    value_classes_seen.clear();
    shared_by_value.clear();
    bool any = false;
    for (auto& kv : shared_atoms) {
        Term_ const* a = kv.first;
        if (!value_classes_seen.insert(shared_class(a)).second) continue;
        Term_ const* v = model_builder->get_value(a);
        if (!v) continue;
        v = table_value(manager, v);
        auto it = shared_by_value.find(v);
        if (it == shared_by_value.end()) {
            shared_by_value.insert({v, a});
        } else {
            any = tell_shared_eq(it->second, a) || any;
        }
    }
    if (!config->parent->parent->model_generation) return any;
    // With models on, every two classes of one sort that stand alike (`used_alike`) get the
    // atom of their equality: the engine decides it, and arrays it keeps apart differ at
    // the witness of its lemma, so the model tells them apart too, whatever values this
    // engine's own model gives. A witness index is paired only where its index and element
    // sorts are finite and hold no arrays (there its points may leave it no value of its
    // own), and never with another witness: pairing them would make witnesses of witnesses
    // without end over arrays indexed by arrays. The shared terms are taken by class, and two
    // classes get one atom: that of their first two terms alike.
    shared_classes.clear();
    for (auto& kv : shared_atoms) {
        Type const* sort = kv.first->get_symbol()->get_output_type();
        Type const* index = nullptr;
        Type const* element = nullptr;
        if (manager->is_array_type(sort, &index, &element)) {
            // The engine refuses arrays over a floating-point index in a lemma.
            if (manager->is_fp_type(index)) continue;
            // Over an index sort of arrays, or of infinitely many values, the model tells a root
            // apart at an index value no class holds: no atom is needed. Except where exactly
            // one of elements and indices is an array sort: there a write over a root may write
            // the root's own element, and the write and another class would take one value.
            // (Where both are arrays, the lemmas' witnesses would stand alike again without
            // end.)
            const bool finite = manager->is_finite_domain_type(index);
            const bool nested = manager->is_array_type(element) != manager->is_array_type(index);
            if (!finite && !nested) continue;
        }
        if (witness_indices.find(kv.first) == witness_indices.end() ||
            (manager->is_finite_domain_type(sort->get_component(1)) &&
             manager->is_finite_domain_type(sort->get_component(2)))) {
            shared_classes.emplace_back(shared_class(kv.first), kv.first);
        }
    }
    std::sort(shared_classes.begin(), shared_classes.end(), [](const auto& x, const auto& y) {
        return x.first->get_id() < y.first->get_id() ||
               (x.first == y.first && x.second->get_id() < y.second->get_id());
    });
    // The places of each shared term (each listed once), read once: the pairs below compare
    // them for every two terms.
    use_keys.clear();
    shared_fixed.clear();
    for (const auto& ct : shared_classes) {
        UseKeys& k = use_keys[ct.second];
        Type const* index = nullptr;
        shared_fixed.push_back(
            manager->is_array_type(ct.second->get_symbol()->get_output_type(), &index) &&
            manager->is_finite_domain_type(index) && on_constant(ct.second));
        auto uses = shared_uses.find(ct.second);
        if (uses == shared_uses.end()) continue;
        for (Term_ const* u : uses->second) {
            Symbol const* f = u->get_symbol();
            if (manager->is_array_read(f) || manager->is_array_write(f)) {
                k.indexed.push_back(shared_class(u->get_child(0)));
            } else {
                k.applied.push_back(u);
            }
        }
        std::sort(k.indexed.begin(), k.indexed.end());
        k.indexed.erase(std::unique(k.indexed.begin(), k.indexed.end()), k.indexed.end());
    }
    // Over a finite index sort, an array built on a constant array has the value its writes
    // and the constant's element give, nothing picked: two such arrays are compared as
    // functions by the values above. Against any other array they are paired, as the model
    // may pick the other one's unread elements to be theirs.
    std::set<std::pair<Term_ const*, Term_ const*>> paired;
    for (std::size_t i = 0; i < shared_classes.size(); ++i) {
        const auto& [ca, a] = shared_classes[i];
        const bool witness = contains(witness_indices, a);
        const bool fixed = shared_fixed[i];
        for (std::size_t j = i + 1; j < shared_classes.size(); ++j) {
            const auto& [cb, b] = shared_classes[j];
            if (ca == cb || (witness && contains(witness_indices, b)) ||
                (fixed && shared_fixed[j]) || paired.count({ca, cb}) != 0 || !used_alike(a, b)) {
                continue;
            }
            paired.insert({ca, cb});
            any = tell_shared_eq(a, b) || any;
        }
    }
    return any;
}

bool ArraySolverLOD::on_constant(Term_ const* t) const {
    while (manager->is_array_write(t->get_symbol())) t = t->get_child(0);
    return manager->is_array_const(t->get_symbol());
}

Term_ const* ArraySolverLOD::shared_class(Term_ const* t) {
    euf::Solver* E = euf->get_solver();
    return E->has_node(t) ? E->get_representative(t) : t;
}

bool ArraySolverLOD::used_alike(Term_ const* a, Term_ const* b) {
    auto ka = use_keys.find(a);
    auto kb = use_keys.find(b);
    if (ka == use_keys.end() || kb == use_keys.end()) return false;
    // Indices of one array class: the sorted classes meet.
    const std::vector<Term_ const*>& ia = ka->second.indexed;
    const std::vector<Term_ const*>& ib = kb->second.indexed;
    for (std::size_t x = 0, y = 0; x < ia.size() && y < ib.size();) {
        if (ia[x] == ib[y]) return true;
        if (ia[x] < ib[y]) {
            ++x;
        } else {
            ++y;
        }
    }
    for (Term_ const* s : ka->second.applied) {
        for (Term_ const* t : kb->second.applied) {
            if (s->get_symbol() != t->get_symbol() || shared_class(s) == shared_class(t)) continue;
            // Applications the model gives one value need no two arguments apart.
            Term_ const* vs = value(s);
            Term_ const* vt = value(t);
            if (vs && vs == vt) continue;
            for (std::size_t n = 0; n < s->get_arity(); ++n) {
                if (s->get_child(n) == a && t->get_child(n) == b) return true;
            }
        }
    }
    return false;
}

bool ArraySolverLOD::tell_shared_eq(Term_ const* b, Term_ const* a) {
    if (a->get_symbol()->get_output_type() != b->get_symbol()->get_output_type()) return false;
    Term_ const* eq;
    {
        TermManager::SettingsScope scope(manager);
        manager->set_term_simplification(false);
        eq = manager->make_equal(b, a);
    }
    if (contains(array_eqs, eq) || !is_array_eq(eq)) return false;
    if (only_local_lemmas && classifier) {
        // A mixed equality waits for the final check that allows mixed lemmas.
        compatible_groups(eq, group_scratch);
        if (group_scratch.empty()) return false;
    }
    log(4) << "two shared array classes: " << outshallowterm(manager, eq) << endlog;
    // Registered as if told: the atom reaches the SAT engine with its lemma.
    do_tell_array_term(eq, eq);
    return true;
}

bool ArraySolverLOD::generate_index_value_lemmas() {
    // The propagation tells indices apart, and reads apart, by their values. Over an
    // enumerated sort a class with no value of the sort has itself for value, so two classes
    // count as different indices (or elements) that the model, which gives each one of the
    // few values, may merge; a read then agrees with nothing it should.
    euf::Solver* es = euf->get_solver();
    value_classes_seen.clear();
    bool any = false;
    for (auto& kv : read_atoms) {
        Term_ const* r = kv.first;
        for (Term_ const* t : {r->get_child(1), r}) {
            Type const* sort = t->get_symbol()->get_output_type();
            // Rounding modes are a small enumeration too, whose values the engine keeps apart.
            const bool rounding = sort == manager->get_fprounding_type();
            if (!rounding && !manager->is_enum_type(sort)) continue;
            auto is_value = [this, rounding](Term_ const* u) {
                Symbol const* s = u->get_symbol();
                return s->get_arity() == 0 &&
                       (rounding ? manager->is_fprounding_value(s) : manager->is_enum_value(s));
            };
            bool has_value = false;
            Term_ const* rt = t;
            if (es->has_node(t)) {
                rt = es->get_representative(t);
                if (!value_classes_seen.insert(rt).second) continue;
                for (auto it = es->congruence_class_begin(rt);
                     it != es->congruence_class_end(rt) && !has_value; ++it) {
                    has_value = is_value(*it);
                }
            } else if (owns_euf) {
                // Without the EUF solver the reads reach no engine of ours: the theory of the
                // sort values them once the lemma's equalities reach it.
                if (!value_classes_seen.insert(t).second) continue;
                Term_ const* v = value(t);
                has_value = v && is_value(v);
            } else {
                continue;
            }
            enum_values.clear();
            if (has_value || !manager->get_finite_domain(sort, &enum_values, 0)) continue;
            clause.clear();
            bool holds = false;
            for (Term_ const* v : enum_values) {
                Term_ const* eq = lemma_eq(rt, v);
                holds = holds || eq == manager->make_true();
                add_literal(eq, false);
            }
            if (holds || clause.empty()) continue;
            log(4) << "class without a value: " << outshallowterm(manager, rt) << endlog;
            append_clause();
            any = true;
        }
    }
    clause.clear();
    return any;
}

bool ArraySolverLOD::check_queue() {
    // Quadratic in the reads and arrays at worst: the limits are polled on the way. The
    // caller clears the queue and the visited tables before each round, so a stop here
    // leaves nothing half done.
    std::size_t steps = 0;
    while (!queue.empty()) {
        if (termination_test && (++steps & 1023) == 0) (*termination_test)();
        const ToCheck x = queue.front();
        queue.pop_front();
        log(4) << "Handling " << x << " .." << endlog;
        if (!x.c && !x.p && is_array_eq(x.r)) {
            if (!array_euf.has_node(x.r)) array_euf.tell_atom(x.r);
            array_euf.push_constraint(x.r, true);
            array_euf.check();
            continue;
        }
        Term_ const* r = x.r;
        Term_ const* c = x.c;
        Term_ const* i = r->get_child(1);
        Term_ const* iv = value(i);
        Term_ const* rv = value(r);
        if (manager->is_array_const(c->get_symbol())) {
            Term_ const* v = c->get_child(0);
            if (value(v) != rv) {
                conflict_init_status(v, r);
                conflict_add_reason(x, i, nullptr);
                conflict_add_read_equality(v, r);
                return false;
            }
        }
        hsh::HashMap<Term_ const*, ToCheck>& T = visited[c];
        auto it = T.find(iv);
        if (it != T.end()) {
            const ToCheck y = it->second;
            Term_ const* r2 = y.r;
            Term_ const* i2 = r2->get_child(1);
            if (value(r2) == rv) continue;
            log(5) << "reads meet at " << outshallowterm(manager, c) << ": " << outterm(manager, r2)
                   << " = " << outterm(manager, value(r2)) << ", " << outterm(manager, r) << " = "
                   << outterm(manager, rv) << " at index " << outterm(manager, iv) << endlog;
            conflict_init_status(r2, r);
            conflict_add_reason(y, i, i2);
            conflict_add_reason(x, i, i2);
            conflict_add_index_equality(i2, i);
            conflict_add_read_equality(r2, r);
            return false;
        }
        T.insert({iv, x});
        // The model needs one read per array and index value: one that meets the stored read
        // with the same value adds nothing, and one that differs is a conflict.
        if (model_builder) model_builder->add_read(r, c);
        if (manager->is_array_write(c->get_symbol()) && iv != value(c->get_child(1))) {
            queue.push_back({r, c->get_child(0), c, DOWN});
        }
        auto wo = writes_of.find(c);
        if (wo != writes_of.end()) {
            for (Term_ const* w : wo->second) {
                if (iv != value(w->get_child(1))) queue.push_back({r, w, c, UP});
            }
        }
        // A read that came across a class was sent by the member it came from to every other
        // member already: crossing again costs the square of the class and adds nothing.
        euf::Solver* E = euf->get_solver();
        const bool same_class = x.t == EQ && E->has_node(c) && E->has_node(x.p) &&
                                E->get_representative(c) == E->get_representative(x.p);
        if (same_class) continue;
        if (array_euf.has_node(c) && !(x.t == EQ && joined_by_array_eqs(c, x.p))) {
            array_euf.get_congruence_class(c, members);
            for (Term_ const* e : members) {
                if (e != c) queue.push_back({r, e, c, EQ});
            }
        }
        // EUF also joins arrays by congruence ((h x) and (h y) once x = y), which no asserted
        // array equality shows: a read must cross those joins too, or two reads of one array
        // under two names never meet.
        if (E->has_node(c)) {
            E->get_congruence_class(c, members);
            for (Term_ const* e : members) {
                if (e != c && !joined_by_array_eqs(c, e)) queue.push_back({r, e, c, EQ});
            }
        }
    }
    return true;
}

bool ArraySolverLOD::joined_by_array_eqs(Term_ const* a, Term_ const* b) {
    return array_euf.has_node(a) && array_euf.has_node(b) &&
           array_euf.get_representative(a) == array_euf.get_representative(b);
}

// Constant arrays must agree with every array weakly equal to them. A search from every
// registered constant array follows writes (down to the array written into, up into writes
// over an array) and EUF classes; each array reached remembers the constant that reached it
// first and the step it came by. When a constant reaches an array already reached by a
// constant with another element value, both paths are explained: the array agrees with each
// constant off the indices written on its path, so with an infinite index sort the two
// elements are equal; over a finite index sort some value must stay unwritten, which
// finite_index_literals adds (or no lemma is valid). One lemma per check: the next check
// continues on the refined model. The constants found give the model builder its bases.
void ArraySolverLOD::generate_const_lemmas() {
    reach.clear();
    expanded.clear();
    if (const_refs.empty()) return;
    euf::Solver* E = euf->get_solver();
    std::deque<Term_ const*> todo;
    for (auto& kv : const_refs) {
        reach[kv.first] = {kv.first, nullptr, INIT};
        todo.push_back(kv.first);
    }
    auto visit = [&](Term_ const* from, Term_ const* to, int step) -> bool {
        Term_ const* k = reach.find(from)->second.k;
        auto it = reach.find(to);
        if (it == reach.end()) {
            reach[to] = {k, from, step};
            todo.push_back(to);
            return true;
        }
        Term_ const* k2 = it->second.k;
        Term_ const* v = k->get_child(0);
        Term_ const* v2 = k2->get_child(0);
        if (k2 == k || value(v) == value(v2)) return true;
        clause.clear();
        reason.clear();
        written.clear();
        explain_reach(from);
        explain_reach(to);
        explain_step(from, to, step);
        for (Term_ const* a : reason) add_literal(a, true);
        reason.clear();
        add_literal(lemma_eq(v, v2), false);
        Type const* index_type = to->get_symbol()->get_output_type()->get_component(1);
        if (finite_index_literals(index_type)) append_clause();
        clause.clear();
        return false;
    };
    while (!todo.empty()) {
        Term_ const* n = todo.front();
        todo.pop_front();
        if (manager->is_array_write(n->get_symbol()) && !visit(n, n->get_child(0), DOWN)) return;
        auto wo = writes_of.find(n);
        if (wo != writes_of.end()) {
            members.assign(wo->second.begin(), wo->second.end());
            for (Term_ const* w : members) {
                if (!visit(n, w, UP)) return;
            }
        }
        if (!E->has_node(n)) continue;
        Term_ const* root = E->get_representative(n);
        if (!expanded.insert(root).second) continue;
        std::vector<Term_ const*> cls;
        E->get_congruence_class(n, cls);
        for (Term_ const* m : cls) {
            if (m != n && manager->is_array_type(m->get_symbol()->get_output_type()) &&
                !visit(n, m, EQ)) {
                return;
            }
        }
    }
}

void ArraySolverLOD::explain_step(Term_ const* from, Term_ const* to, int step) {
    if (step == DOWN) {
        written.push_back(from->get_child(1));
    } else if (step == UP) {
        written.push_back(to->get_child(1));
    } else if (step == EQ) {
        proof::release(euf->get_solver()->get_congruence_reason(from, to, reason));
    }
}

void ArraySolverLOD::explain_reach(Term_ const* t) {
    for (;;) {
        const Reach& r = reach.find(t)->second;
        if (!r.parent) return;
        explain_step(r.parent, t, r.step);
        t = r.parent;
    }
}

bool ArraySolverLOD::finite_index_literals(Type const* index_type) {
    if (!manager->is_finite_domain_type(index_type)) return true;
    std::size_t n = 0;
    for (std::size_t m = 0; m < written.size(); ++m) {
        bool seen = false;
        for (std::size_t q = 0; q < n && !seen; ++q) seen = written[q] == written[m];
        if (!seen) written[n++] = written[m];
    }
    written.resize(n);
    // Fewer distinct written indices than values: some index keeps both elements.
    domain.clear();
    if (manager->get_finite_domain(index_type, &domain, written.size() + 1) &&
        domain.size() > written.size()) {
        return true;
    }
    domain.clear();
    if (!manager->get_finite_domain(index_type, &domain, 0)) return false;
    euf::Solver* E = euf->get_solver();
    auto rep = [E](Term_ const* z) {
        Term_ const* r = E->has_node(z) ? E->get_representative(z) : nullptr;
        return r ? r : z;
    };
    Term_ const* f = manager->make_false();
    for (Term_ const* u : domain) {
        bool hit = false;
        for (Term_ const* x : written) hit = hit || rep(u) == rep(x);
        if (hit) continue;
        for (Term_ const* x : written) {
            Term_ const* e = lemma_eq(u, x);
            if (e != f) clause.emplace_back(e, false);
        }
        return true;
    }
    return false;
}

}  // namespace arr
}  // namespace tarn
