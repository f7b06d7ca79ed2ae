// Checks of the lemmas-on-demand array engine. A final check works on the combined model:
// constant arrays made equal by EUF must agree on their elements, and every registered read is
// propagated through the arrays it is weakly equal to at its index value (down from a write
// to the array it writes into, up into writes over an array, across asserted array
// equalities). Two reads meeting at one (array, index value) must agree, a read reaching a
// constant array must read its element; each violation becomes a lemma. Reads enter the queue
// in batches of one decision level, lowest first, so conflicts among early reads are explained
// before later reads can mask them.
#include <cassert>

#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/arr/arrsolverlod.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolverinterface.h"
#include "util/logger.h"
#include "util/sort.h"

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

    generate_const_lemmas();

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
        if (config->parent->parent->model_generation) {
            model_builder = new ModelBuilder(manager, model_computer, euf->get_solver());
            model_builder->set_logger(logger);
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
            if (wr != witness_reads.end()) {
                Term_ const* e = wr->second;
                if (euf->equal_in_model(e->get_child(0), e->get_child(1)) == l_True) {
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
    return true;
}

bool ArraySolverLOD::check_queue() {
    while (!queue.empty()) {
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
        if (model_builder) model_builder->add_read(r, c);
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
            log(5) << "reads meet at " << outshallowterm(manager, c) << ": "
                   << outterm(manager, r2) << " = " << outterm(manager, value(r2)) << ", "
                   << outterm(manager, r) << " = " << outterm(manager, rv) << " at index "
                   << outterm(manager, iv) << endlog;
            conflict_init_status(r2, r);
            conflict_add_reason(y, i, i2);
            conflict_add_reason(x, i, i2);
            conflict_add_index_equality(i2, i);
            conflict_add_read_equality(r2, r);
            return false;
        }
        T.insert({iv, x});
        if (manager->is_array_write(c->get_symbol()) && iv != value(c->get_child(1))) {
            queue.push_back({r, c->get_child(0), c, DOWN});
        }
        auto wo = writes_of.find(c);
        if (wo != writes_of.end()) {
            for (Term_ const* w : wo->second) {
                if (iv != value(w->get_child(1))) queue.push_back({r, w, c, UP});
            }
        }
        if (array_euf.has_node(c)) {
            array_euf.get_congruence_class(c, members);
            for (Term_ const* e : members) {
                if (e != c) queue.push_back({r, e, c, EQ});
            }
        }
    }
    return true;
}

// Constant arrays that the EUF engine made equal must have equal elements. The constant array
// under a chain of writes counts also when it is only EUF-equal to the innermost array of the
// chain (a = (const v) and (store a i x) = (store (const w) i y) need v = w): its equality
// then joins the premises. Over a finite index sort the writes on the way may cover every
// index; then the lemma needs the index literals of const_lemma_index_literals, or none is
// valid.
void ArraySolverLOD::generate_const_lemmas() {
    if (const_base.empty()) return;
    euf::Solver* E = euf->get_solver();
    // Candidates: t, its constant array K and the innermost array u of t's writes (u = K is a
    // premise when u is not K itself).
    struct Base {
        Term_ const* t;
        Term_ const* k;
        Term_ const* u;
    };
    std::vector<Base> bases;
    hsh::HashMap<Term_ const*, Term_ const*> inner_base;
    for (auto& kv : const_base) bases.push_back({kv.first, kv.second, kv.second});
    for (auto& kv : write_atoms) {
        Term_ const* t = kv.first;
        if (contains(const_base, t)) continue;
        Term_ const* u = t;
        while (manager->is_array_write(u->get_symbol())) u = u->get_child(0);
        auto ib = inner_base.find(u);
        Term_ const* k = nullptr;
        if (ib != inner_base.end()) {
            k = ib->second;
        } else {
            if (E->has_node(u)) {
                E->get_congruence_class(u, members);
                for (Term_ const* m : members) {
                    if (manager->is_array_const(m->get_symbol())) {
                        k = m;
                        break;
                    }
                }
            }
            inner_base[u] = k;
        }
        if (k) bases.push_back({t, k, u});
    }
    hsh::HashMap<Term_ const*, std::size_t> base_of;
    for (std::size_t n = 0; n < bases.size(); ++n) base_of[bases[n].t] = n;
    std::vector<Term_ const*> cls;
    for (const Base& b : bases) {
        Term_ const* t = b.t;
        Term_ const* v = b.k->get_child(0);
        Term_ const* mv = value(v);
        if (!E->has_node(t)) continue;
        E->get_congruence_class(t, cls);
        for (Term_ const* t2 : cls) {
            if (t2 == t) continue;
            auto bi = base_of.find(t2);
            if (bi == base_of.end()) continue;
            const Base& b2 = bases[bi->second];
            Term_ const* v2 = b2.k->get_child(0);
            if (value(v2) == mv) continue;
            reason.clear();
            proof::release(E->get_congruence_reason(t, t2, reason));
            if (b.u != b.k) proof::release(E->get_congruence_reason(b.u, b.k, reason));
            if (b2.u != b2.k) proof::release(E->get_congruence_reason(b2.u, b2.k, reason));
            clause.clear();
            for (Term_ const* a : reason) add_literal(a, true);
            add_literal(lemma_eq(v, v2), false);
            if (!const_lemma_index_literals(t, t2)) {
                clause.clear();
                continue;
            }
            append_clause();
        }
    }
    reason.clear();
}

bool ArraySolverLOD::const_lemma_index_literals(Term_ const* t, Term_ const* t2) {
    Type const* index_type = t->get_symbol()->get_output_type()->get_component(1);
    if (!manager->is_finite_domain_type(index_type)) return true;
    written.clear();
    for (Term_ const* u : {t, t2}) {
        while (manager->is_array_write(u->get_symbol())) {
            Term_ const* x = u->get_child(1);
            bool seen = false;
            for (Term_ const* y : written) seen = seen || y == x;
            if (!seen) written.push_back(x);
            u = u->get_child(0);
        }
    }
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
