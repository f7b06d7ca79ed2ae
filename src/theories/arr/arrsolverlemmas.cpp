// Write, constant-array and read-over-write lemmas. The weak-equivalence graph has one edge per
// store w = (store b k v) between the classes of w and b, labelled k. A read (select a i) must
// agree with every read at an index equal to i, and with every constant array, reachable from
// a's class through edges whose labels differ from i; a constant array reaches every class
// connected to it. Each lemma's premises are EUF explanations (negated) and the index
// disequalities of the path (as positive index equalities).
#include "interpolation/classifier.h"
#include "numbers/numbers.h"
#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/arr/arrsolver.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"
#include "util/logger.h"

namespace tarn {
namespace arr {

// Builds the unit lemma about reading store `w` at `j`; the caller passes the store's own index.
// The second argument of each clause entry is the negation flag, so `false` adds a positive
// literal. The handle is the store itself, the same key that `write_lemma_cache` uses.
Solver::Lemma Solver::write_lemma(Term_ const* w, Term_ const* j) {
    Lemma l;
    Term_ const* eq = write_lemma_atom(manager, w, j);
    l.clause.emplace_back(eq, false);
    l.handle = w;
    if (proofs_on()) l.proof = new WriteProof(w, j);
    ++num_write_lemmas;
    return l;
}

// Instantiates read-over-write for one store and one index: with w = (store a k v) the clause is j
// = k or a[j] = w[j]. It is valid in any state, so no explanation from the e-graph is needed.
Solver::Lemma Solver::row_lemma(Term_ const* w, Term_ const* j) {
    Lemma l;
    Term_ const* a = w->get_child(0);
    Term_ const* ieq = lemma_eq(j, w->get_child(1));
    Term_ const* veq = lemma_eq(make_read(manager, a, j, true), make_read(manager, w, j, true));
    l.clause.emplace_back(ieq, false);
    l.clause.emplace_back(veq, false);
    // This is the same term that `generate_row_lemmas_frugal` puts into `row_lemma_cache`, so a
    // lemma's handle names its cache entry.
    l.handle = make_read(manager, w, j, true);
    if (proofs_on()) l.proof = new RoWProof(l.clause);
    ++num_row_lemmas;
    return l;
}

// Builds "e implies c". A premise that is already true or a conclusion that is already false adds
// nothing to a clause and is left out; a read on the constant array itself therefore yields a unit
// clause.
Solver::Lemma Solver::const_lemma(Term_ const* e, Term_ const* c) {
    Lemma l;
    if (e != manager->make_constant(manager->get_true_symbol())) l.clause.emplace_back(e, true);
    if (c != manager->make_constant(manager->get_false_symbol())) l.clause.emplace_back(c, false);
    if (proofs_on()) l.proof = new ConstProof(e, c);
    ++num_const_lemmas;
    return l;
}

// Appends to `reasons` the equalities that make `a` and `b` congruent. Both must be in one class
// at the time of the call. Reasons pile up over calls, so each lemma clears the list before its
// first call. The proof object that comes back is released, because only the reasons are used.
void Solver::explain(Term_ const* a, Term_ const* b) {
    if (a == b) return;
    proof::release(euf->get_congruence_reason(a, b, reasons));
}

// Without a classifier there are no interpolation groups to respect, and every pair counts as
// local.
bool Solver::local(Term_ const* t, Term_ const* u) {
    return !classifier || classifier->are_compatible(t, u, false);
}

// Looks for a member `u2` of u's class that may share a lemma atom with `t`. Unless lemmas are
// restricted to local ones, `u` itself is taken at once. When `u2` differs from `u`, the caller
// must add the explanation of u = u2, or the lemma would not follow from its premises.
bool Solver::are_local_compatible(Term_ const* t, Term_ const* u, Term_ const*& u2) {
    u2 = u;
    if (!only_local_lemmas || !classifier || local(t, u)) return true;
    for (auto it = euf->congruence_class_begin(u); it != euf->congruence_class_end(u); ++it) {
        if (*it != u && local(t, *it)) {
            u2 = *it;
            return true;
        }
    }
    return false;
}

// Two-sided form: keeps `t` as long as some partner in u's class fits, and only then tries the
// other members of t's class. In the worst case it compares all pairs of the two classes.
bool Solver::are_local_compatible(Term_ const* t, Term_ const* u, Term_ const*& t2,
                                  Term_ const*& u2) {
    t2 = t;
    if (are_local_compatible(t, u, u2)) return true;
    for (auto it = euf->congruence_class_begin(t); it != euf->congruence_class_end(t); ++it) {
        if (*it == t) continue;
        if (are_local_compatible(*it, u, u2)) {
            t2 = *it;
            return true;
        }
    }
    return false;
}

bool Solver::generate_write_lemmas() {
    poll();
    bool any = false;
    for (auto& kv : write_terms) {
        Term_ const* w = kv.first;
        // Each store gets its lemma once. The insertion marks it before the lemma is queued, so
        // later rounds skip it.
        if (!write_lemma_cache.insert(w).second) continue;
        push_lemma(write_lemma(w, w->get_child(1)));
        any = true;
    }
    return any;
}

// Works in two stages. First, reads on arrays in the class of a constant array K must equal its
// element v. Only if that yields nothing are the classes reachable through stores searched for a
// second constant array with a different element.
bool Solver::generate_const_lemmas() {
    poll();
    if (const_arrays.empty()) return false;
    bool any = false;
    for (auto& kv : const_arrays) {
        Term_ const* k = kv.first;
        Term_ const* v = k->get_child(0);
        Term_ const* rv = rep(v);
        for (auto it = euf->congruence_class_begin(k); it != euf->congruence_class_end(k); ++it) {
            // Reads on K itself count too (their lemma is the unit v = (select K i)): no other
            // step relates them to v when the term manager does not fold them.
            Term_ const* t = *it;
            auto ri = reads_of.find(t);
            if (ri == reads_of.end()) continue;
            for (auto& rk : ri->second) {
                Term_ const* r = rk.first;
                if (rep(r) == rv) continue;
                // The premise k = t is stated directly as an equality atom, with no e-graph
                // explanation, because both terms lie in one class.
                Term_ const* e = make_interface_equality(manager, k, t);
                Term_ const* c = lemma_eq(v, r);
                push_lemma(const_lemma(e, c));
                any = true;
            }
        }
    }
    // Lemmas from the cheap stage change the equalities the path search would depend on, so the
    // search waits for a later round.
    if (any) return true;
    for (auto& kv : const_arrays) {
        if (!check_propagate_const(kv.first)) {
            any = true;
            // With lazy lemmas, one lemma per round is enough; the remaining constant arrays are
            // examined in a later round.
            if (config->lazy_lemmas) break;
        }
    }
    return any;
}

bool Solver::generate_index_value_lemmas() {
    // The searches take two index classes for different indices. Over an enumerated sort that
    // holds only while the classes are no more than the values, and the model, which gives
    // each class a value, knows nothing of the disequalities the searches relied on: it may
    // merge classes they kept apart (a read at a fresh index then agrees with nothing it
    // should). Once every index class holds a value, different classes are different indices.
    poll();
    if (read_terms.empty()) return false;
    open_index_classes.clear();
    hsh::HashSet<Term_ const*>& seen = classes_seen;
    seen.clear();
    for (Term_ const* r : read_terms) {
        if (!manager->is_array_read(r->get_symbol())) continue;
        // The read itself too: the model builder writes element values, and two element
        // classes the model merges would make arrays equal that the extensionality lemmas
        // kept apart.
        for (Term_ const* i : {r->get_child(1), r}) {
            Type const* sort = i->get_symbol()->get_output_type();
            // Rounding modes are a small enumeration too, whose values the engine keeps apart.
            const bool rounding = sort == manager->get_fprounding_type();
            if ((!rounding && !manager->is_enum_type(sort)) || !euf->has_node(i)) continue;
            Term_ const* ri = rep(i);
            // Several reads can share an index class; the representative is examined once, whether
            // or not a value is found.
            if (!seen.insert(ri).second) continue;
            bool has_value = false;
            for (auto it = euf->congruence_class_begin(ri); it != euf->congruence_class_end(ri);
                 ++it) {
                Symbol const* s = (*it)->get_symbol();
                if (s->get_arity() == 0 &&
                    (rounding ? manager->is_fprounding_value(s) : manager->is_enum_value(s))) {
                    has_value = true;
                    break;
                }
            }
            if (!has_value) open_index_classes[sort].push_back(ri);
        }
    }
    if (open_index_classes.empty()) return false;
    bool any = false;
    std::vector<Term_ const*>& values = members;
    Term_ const* f = manager->make_constant(manager->get_false_symbol());
    Term_ const* t = manager->make_constant(manager->get_true_symbol());
    for (auto& kv : open_index_classes) {
        values.clear();
        // Sorts whose values cannot be listed are skipped, since the clause below is only valid if
        // it names every value.
        if (!manager->get_finite_domain(kv.first, &values, 0)) continue;
        for (Term_ const* ri : kv.second) {
            Lemma l;
            bool holds = false;
            // Builds "ri equals one of the values". For a sort with values A, B and C this is ri =
            // A or ri = B or ri = C. An equality that simplifies to false is dropped, and one that
            // simplifies to true makes the whole clause pointless.
            for (Term_ const* v : values) {
                Term_ const* eq = lemma_eq(ri, v);
                if (eq == t) holds = true;
                if (eq != f) l.clause.emplace_back(eq, false);
            }
            if (holds || l.clause.empty()) continue;
            log(4, "ARR") << "class without a value: " << outshallowterm(manager, ri) << endlog;
            if (proofs_on()) l.proof = new RoWProof(l.clause);
            ++num_row_lemmas;
            push_lemma(std::move(l));
            any = true;
        }
    }
    return any;
}

bool Solver::generate_row_lemmas() {
    if (array_terms.empty()) return false;
    bool any = false;
    // Lemma building may add reads to read_terms (never while iterating: make_read terms of
    // lemmas are not registered), so iterate a snapshot.
    scratch.clear();
    for (Term_ const* r : read_terms) scratch.push_back(r);
    std::vector<Term_ const*> reads_now;
    reads_now.swap(scratch);
    // Views are keyed by class representatives and hold copies of class contents, so they are
    // valid for one round only. Within the round all reads share them.
    reset_class_views();
    for (Term_ const* r : reads_now) {
        if (!check_propagate_read(r)) {
            any = true;
            if (config->lazy_lemmas) break;
        }
    }
    // Hands the buffer back to `scratch`, so its capacity is reused in the next round.
    reads_now.swap(scratch);
    return any;
}

void Solver::reset_class_views() {
    class_view_ids.clear();
    class_views.clear();
    class_items.clear();
    class_edges.clear();
}

// Returns the number of a class, registering it on first sight without reading its members.
// Numbers are used instead of pointers because `class_views` may move as it grows.
std::uint32_t Solver::class_view(Term_ const* rep) {
    auto it = class_view_ids.find(rep);
    if (it != class_view_ids.end()) return it->second;
    auto id = static_cast<std::uint32_t>(class_views.size());
    class_view_ids[rep] = id;
    class_views.emplace_back();
    class_views.back().rep = rep;
    return id;
}

// Collects what a search needs from one class: its reads and constant arrays as items, and its
// stores as edges. Both go into shared arrays, and the view keeps only the begin and end offsets.
// This works because items and edges of one class are appended in one go: `class_view` registers
// neighbours but does not expand them.
void Solver::expand_class(std::uint32_t id) {
    Term_ const* c = class_views[id].rep;
    auto items_begin = static_cast<std::uint32_t>(class_items.size());
    for (auto it = euf->congruence_class_begin(c); it != euf->congruence_class_end(c); ++it) {
        Term_ const* t = *it;
        auto ri = reads_of.find(t);
        if (ri != reads_of.end()) {
            for (auto& rk : ri->second) {
                Term_ const* r2 = rk.first;
                if (!manager->is_array_read(r2->get_symbol())) continue;
                class_items.push_back(ClassItem{r2, rep(r2->get_child(1)), rep(r2)});
            }
        }
        if (const_arrays.count(t))
            class_items.push_back(ClassItem{t, nullptr, rep(t->get_child(0))});
    }
    auto items_end = static_cast<std::uint32_t>(class_items.size());
    auto edges_begin = static_cast<std::uint32_t>(class_edges.size());
    for (auto it = euf->congruence_class_begin(c); it != euf->congruence_class_end(c); ++it) {
        Term_ const* t = *it;
        if (write_terms.count(t)) {
            std::uint32_t q = class_view(rep(t->get_child(0)));
            // An edge is recorded from both ends. `down` is true when it leads from the store to
            // the array it was built from, and false for the opposite direction; `explain_path`
            // needs this to pair the end classes with the right terms.
            class_edges.push_back(ClassEdge{q, rep(t->get_child(1)), t, true});
        }
        auto wi = writes_of.find(t);
        if (wi == writes_of.end()) continue;
        for (auto& wk : wi->second) {
            Term_ const* w = wk.first;
            std::uint32_t q = class_view(rep(w));
            class_edges.push_back(ClassEdge{q, rep(w->get_child(1)), w, false});
        }
    }
    // class_view may have grown the vector: index again.
    ClassView& v = class_views[id];
    v.items_begin = items_begin;
    v.items_end = items_end;
    v.edges_begin = edges_begin;
    v.edges_end = static_cast<std::uint32_t>(class_edges.size());
    v.expanded = true;
}

void Solver::trace_class(Term_ const* c, bool checking) {
    if (checking) {
        log(5, "ARR") << "  checking class of: " << outshallowterm(manager, c) << endlog;
    } else {
        log(5, "ARR") << "  propagating the read" << endlog;
    }
    for (auto it = euf->congruence_class_begin(c); it != euf->congruence_class_end(c); ++it) {
        log(5, "ARR") << "    looking at: " << outshallowterm(manager, *it) << endlog;
    }
}

// Breadth-first search from the class of the array read by `r`, following the stores that leave
// index i untouched. Any read at i, or any constant array, found on the way must have r's value.
// Returns false once a lemma is queued, so one call gives at most one lemma, and the first
// conflict met lies on a path with the fewest stores. Example: with w1 = (store a k x), w2 =
// (store w1 i y) and r = a[i], where k and i are in different classes, the search enters w1 but
// not w2.
bool Solver::check_propagate_read(Term_ const* r) {
    poll();
    log(4, "ARR") << "propagating read: " << outterm(manager, r) << endlog;
    Term_ const* ri = rep(r->get_child(1));
    Term_ const* rr = rep(r);
    // A fresh stamp makes all earlier visits stale, so the views need no clearing between reads.
    std::uint64_t stamp = ++search_stamp;
    std::uint32_t start = class_view(rep(r->get_child(0)));
    class_views[start].stamp = stamp;
    class_views[start].edge = WriteEdge();
    view_queue.clear();
    view_queue.push_back(start);
    // The trace walks the classes again; without it a visit touches only the collected views.
    const bool tracing = this->tracing();
    for (std::size_t head = 0; head < view_queue.size(); ++head) {
        std::uint32_t id = view_queue[head];
        if (!class_views[id].expanded) expand_class(id);
        Term_ const* c = class_views[id].rep;
        if (model_builder) model_builder->add_read(r, c);
        // The start class needs no test: reads there with an equal index are already equal by
        // congruence, and a constant array there is covered by the first stage of
        // `generate_const_lemmas`.
        if (head > 0) {
            if (tracing) trace_class(c, true);
            for (std::uint32_t k = class_views[id].items_begin; k < class_views[id].items_end;
                 ++k) {
                const ClassItem& item = class_items[k];
                if (tracing && item.index) {
                    log(5, "ARR") << "      found read: " << outshallowterm(manager, item.term)
                                  << " on index: " << outshallowterm(manager, item.index) << endlog;
                }
                // Skips items that already agree and reads at another index class. A constant
                // array has no index and so is compared with every read.
                if (item.value == rr || (item.index && item.index != ri)) continue;
                if (item.index) {
                    log(4, "ARR") << "conflict on index: " << outshallowterm(manager, ri) << endlog;
                } else {
                    log(4, "ARR") << "conflict on const: " << outshallowterm(manager, item.term)
                                  << endlog;
                }
                // add_row_lemma walks `path` back from c.
                path.clear();
                for (std::uint32_t x = id; x != start; x = class_views[x].from) {
                    path[class_views[x].rep] = class_views[x].edge;
                }
                // A refused lemma does not end the search; the next item or a later class may
                // still give one that can be stated.
                if (add_row_lemma(c, item.term, r)) return false;
            }
        }
        if (tracing) trace_class(c, false);
        for (std::uint32_t k = class_views[id].edges_begin; k < class_views[id].edges_end; ++k) {
            const ClassEdge& e = class_edges[k];
            ClassView& q = class_views[e.to];
            if (tracing) {
                log(5, "ARR") << "      found: " << outshallowterm(manager, q.rep) << " -> "
                              << outshallowterm(manager, e.label) << endlog;
            }
            // An edge labelled with i's class may change the element at i, so the value does not
            // carry across it. Other labels are merely not known to be equal to i, which is why
            // `explain_path` adds the equality as a way out.
            if (e.label == ri || q.stamp == stamp) continue;
            if (tracing) log(5, "ARR") << "       propagating" << endlog;
            q.stamp = stamp;
            q.from = id;
            q.edge = WriteEdge{c, e.write, e.down};
            view_queue.push_back(e.to);
        }
    }
    return true;
}

// Walks from class `c` back to the start of the search and collects the premises of each edge. `c`
// is an in-out argument and ends as the start class, which the caller then ties to its own term.
// With `jj` given, each store index adds the literal jj = k; with `written`, the indices are
// gathered in `written_indices` instead. False means that an index pair had no local form, and the
// half-filled lists must be dropped.
bool Solver::explain_path(Term_ const*& c, Term_ const* jj, bool written) {
    for (;;) {
        auto it = path.find(c);
        // The two searches mark their start differently: the read search leaves it out of `path`,
        // the constant search stores an empty edge for it.
        if (it == path.end() || it->second.from == nullptr) return true;
        WriteEdge e = it->second;
        Term_ const* w = e.write;
        Term_ const* d = w->get_child(0);
        Term_ const* k = w->get_child(1);
        if (jj) {
            Term_ const *j2, *k2;
            if (!are_local_compatible(jj, k, j2, k2)) return false;
            Term_ const* ieq = lemma_eq(j2, k2);
            // Indices that can never be equal need no literal, so distinct numerals, for example,
            // leave the clause shorter.
            if (ieq != manager->make_constant(manager->get_false_symbol()))
                index_eqs.push_back(ieq);
            explain(jj, j2);
            explain(k, k2);
        }
        if (written) written_indices.insert(k);
        // The class reached must equal one end of the store and the class left must equal the
        // other. Downwards the base array was reached from the store, upwards the store was
        // reached from its base.
        if (e.down) {
            explain(c, d);
            explain(e.from, w);
        } else {
            explain(c, w);
            explain(e.from, d);
        }
        c = e.from;
    }
}

// States that `t`, found in class `c`, and the read `r` have equal values. Example: r = a[i], t =
// b[j], b = (store a k v) and i, j in one class give the clause b[j] = a[i] or not i = j or j = k.
// The literals are the conclusion, the negated reasons and the path's index equalities.
bool Solver::add_row_lemma(Term_ const* c, Term_ const* t, Term_ const* r) {
    // While `feeding` is set nothing is queued, so the searches run over all reachable classes and
    // the model builder hears of each of them.
    if (feeding) return false;
    Term_ const *o1, *o2;
    bool is_const = manager->is_array_const(t->get_symbol());
    if (is_const) {
        if (!are_local_compatible(t, r, o2)) return false;
        // A constant array takes part through its element, so only the read's side can be swapped
        // for a local member.
        o1 = t->get_child(0);
    } else if (!are_local_compatible(t, r, o1, o2)) {
        return false;
    }
    Lemma l;
    l.clause.emplace_back(lemma_eq(o1, o2), false);
    reasons.clear();
    index_eqs.clear();
    Term_ const* a = r->get_child(0);
    Term_ const* i = r->get_child(1);
    Term_ const* b = is_const ? t : t->get_child(0);
    Term_ const* jj = is_const ? i : t->get_child(1);
    explain(b, c);
    // The conclusion may use substitutes for `r` and `t`, and these equalities link them back to
    // the terms the path is about.
    explain(r, o2);
    if (!is_const) {
        explain(t, o1);
        explain(jj, i);
    }
    if (!explain_path(c, jj, false)) return false;
    // `explain_path` has moved `c` to the class where the search began, so this closes the chain
    // to r's own array.
    explain(c, a);
    for (Term_ const* x : reasons) l.clause.push_back(reason_lit(x));
    for (Term_ const* x : index_eqs) l.clause.emplace_back(x, false);
    if (proofs_on()) l.proof = new RoWProof(l.clause);
    ++num_row_lemmas;
    push_lemma(std::move(l));
    return true;
}

// The counterpart of `check_propagate_read` for a constant array. Its element holds at every
// index, so no store blocks the search; a store changes one index only, and whether any index is
// left over is settled in `add_consteq_lemma`. Returns false once a lemma is queued.
bool Solver::check_propagate_const(Term_ const* k) {
    poll();
    log(4, "ARR") << "propagating const: " << outterm(manager, k) << endlog;
    Term_ const* rk0 = rep(k);
    Term_ const* rv = rep(k->get_child(0));
    queue.clear();
    path.clear();
    path[rk0] = WriteEdge();
    queue.push_back(rk0);
    while (!queue.empty()) {
        Term_ const* c = queue.front();
        queue.pop_front();
        if (model_builder) model_builder->add_base_value(k, c);
        // Unlike reads, two different constant arrays in the start class already conflict.
        for (auto it = euf->congruence_class_begin(c); it != euf->congruence_class_end(c); ++it) {
            Term_ const* t = *it;
            if (const_arrays.count(t) && rep(t->get_child(0)) != rv) {
                log(4, "ARR") << "conflict on const: " << outshallowterm(manager, t) << endlog;
                if (add_consteq_lemma(c, t, k)) return false;
            }
        }
        log(5, "ARR") << "  propagating the const" << endlog;
        for (auto it = euf->congruence_class_begin(c); it != euf->congruence_class_end(c); ++it) {
            Term_ const* t = *it;
            log(5, "ARR") << "    looking at: " << outshallowterm(manager, t) << endlog;
            if (write_terms.count(t)) {
                Term_ const* q = rep(t->get_child(0));
                // The entry in `path` doubles as the visited mark, so the first edge that reaches
                // a class is the one explained.
                if (path.find(q) == path.end()) {
                    path[q] = WriteEdge{c, t, true};
                    queue.push_back(q);
                    log(5, "ARR") << "       propagating" << endlog;
                }
            }
            auto wi = writes_of.find(t);
            if (wi == writes_of.end()) continue;
            for (auto& wk : wi->second) {
                Term_ const* w = wk.first;
                Term_ const* q = rep(w);
                if (path.find(q) == path.end()) {
                    path[q] = WriteEdge{c, w, false};
                    queue.push_back(q);
                    log(5, "ARR") << "       propagating" << endlog;
                }
            }
        }
    }
    return true;
}

// Two constant arrays linked by stores must have equal elements, provided that some index is not
// written on the way. Over an infinite index sort such an index exists; over a finite one it has
// to be established. Returns false without queuing when the lemma has no local form or when the
// stores cover all index values.
bool Solver::add_consteq_lemma(Term_ const* c, Term_ const* t, Term_ const* k) {
    if (feeding) return false;
    Term_ const* vt = t->get_child(0);
    Term_ const* vk = k->get_child(0);
    Term_ const* o;
    if (!are_local_compatible(vt, vk, o)) return false;
    Term_ const* f = manager->make_constant(manager->get_false_symbol());
    Lemma l;
    reasons.clear();
    Term_ const* veq = lemma_eq(vt, o);
    if (veq != f) l.clause.emplace_back(veq, false);
    explain(vk, o);
    Term_ const* k2;
    if (!are_local_compatible(t, k, k2)) return false;
    explain(k, k2);
    explain(t, c);
    written_indices.clear();
    Type const* array_type = k->get_symbol()->get_output_type();
    Type const* index_type = array_type->get_component(1);
    bool finite = manager->is_finite_domain_type(index_type);
    // With no index passed, no index literals are added and the walk cannot fail, so the result
    // needs no test.
    explain_path(c, nullptr, finite);
    explain(c, k2);
    if (reasons.empty()) return false;
    for (Term_ const* x : reasons) l.clause.push_back(reason_lit(x));
    bool enumerate = false;
    std::vector<Term_ const*> values;
    if (finite) {
        // Count distinct values: a sort whose patterns alias (floating-point NaNs) has fewer
        // values than bit patterns, and stores covering every value must be recognised.
        if (manager->get_finite_domain(index_type, &values, written_indices.size() + 1) &&
            values.size() <= written_indices.size()) {
            enumerate = true;
            values.clear();
            manager->get_finite_domain(index_type, &values, 0);
        }
    }
    if (enumerate) {
        std::size_t base = l.clause.size();
        bool found = false;
        // Looks for a value `u` whose class holds none of the written indices, and adds u = x for
        // each of them as a way out. Example: with Boolean indices i and j both in the class of
        // true, u = false is free, and the added literals are not i and not j.
        for (Term_ const* u : values) {
            // Removes the literals gathered for the previous candidate, which was found to be
            // written.
            l.clause.resize(base);
            bool hit = false;
            for (Term_ const* x : written_indices) {
                if (rep(u) == rep(x)) {
                    hit = true;
                    break;
                }
                if (u->get_symbol()->get_output_type() == manager->get_bool_type()) {
                    // Over a Boolean index u = x is x itself or its negation.
                    if (x != manager->make_true() && x != f) {
                        l.clause.emplace_back(x, u == f);
                    }
                    continue;
                }
                Term_ const* ie = make_interface_equality(manager, u, x);
                if (ie != f) l.clause.emplace_back(ie, false);
            }
            if (!hit) {
                found = true;
                break;
            }
        }
        // Each value is written by some store, so the two constant arrays may differ and there is
        // nothing to state.
        if (!found) return false;
    }
    if (proofs_on()) l.proof = new RoWProof(l.clause);
    ++num_const_lemmas;
    push_lemma(std::move(l));
    return true;
}

// Instantiates read-over-write store by store instead of searching paths. A read on the store's
// class or on its base array's class, at an index outside the store's own index class, triggers
// one instance; values then travel along chains of stores over several rounds.
bool Solver::generate_row_lemmas_frugal() {
    if (array_terms.empty()) return false;
    hsh::HashSet<Term_ const*> s;
    // Past instances are re-keyed by the current representative of their index. If (w, j) was
    // stated earlier and j now belongs to the class of b, the set contains w[b] and the equivalent
    // instance is not made again.
    for (Term_ const* h : row_lemma_cache) {
        Term_ const* j = h->get_child(1);
        Term_ const* rj = euf->get_representative(j);
        s.insert(make_read(manager, h->get_child(0), rj ? rj : j, true));
    }
    bool any = false;
    scratch.clear();
    for (auto& kv : write_terms) scratch.push_back(kv.first);
    std::vector<Term_ const*> stores;
    stores.swap(scratch);
    for (Term_ const* w : stores) {
        poll();
        // Reads on the base array pass values up to the store, and reads on the store pass them
        // down. Both calls share `s`, so an index read on both sides gives one lemma.
        if (generate_row_lemmas_frugal(w, w->get_child(0), s)) any = true;
        if (generate_row_lemmas_frugal(w, w, s)) any = true;
    }
    stores.swap(scratch);
    return any;
}

// Handles the reads on members of x's class, where `x` is the store `w` or its base array. `s`
// holds the instances already made and grows with each new one.
bool Solver::generate_row_lemmas_frugal(Term_ const* w, Term_ const* x,
                                        hsh::HashSet<Term_ const*>& s) {
    bool any = false;
    Term_ const* k = w->get_child(1);
    // A read whose index class is the store's own holds no instance (its index literal is
    // true); building one adds a read at the representative index to the class of the store's
    // own read, and that term may stand for the element in the array's value.
    Term_ const* krep = euf->get_representative(k);
    for (auto it = euf->congruence_class_begin(x); it != euf->congruence_class_end(x); ++it) {
        auto ri = reads_of.find(*it);
        if (ri == reads_of.end()) continue;
        for (auto& rk : ri->second) {
            Term_ const* r = rk.first;
            if (!manager->is_array_read(r->get_symbol())) continue;
            Term_ const* b = euf->get_representative(r->get_child(1));
            // An index without a representative is unknown to the e-graph and is skipped.
            if (!b || b == k || b == krep) continue;
            Term_ const* h = make_read(manager, w, b, true);
            if (!s.insert(h).second) continue;
            push_lemma(row_lemma(w, b));
            // `s` serves this round only, while the cache carries the instance over to later
            // rounds.
            row_lemma_cache.insert(h);
            any = true;
        }
    }
    return any;
}

}  // namespace arr
}  // namespace tarn
