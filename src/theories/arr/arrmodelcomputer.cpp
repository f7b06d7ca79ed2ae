/*
 * Builds values for array terms from what the array engine and EUF know, and evaluates other terms
 * bottom-up over a model. Reads, Boolean read values and base arrays are recorded first;
 * build_model then takes a snapshot of the congruence classes, and get_value computes a class on
 * demand as a base array wrapped in one write per distinct read index. Results are cached per
 * class, and the recording methods drop that cache but not the snapshot, so build_model must run
 * after them. The evaluator works as a TermVisitor callback and keeps its results in its own
 * table.
 */
#include "theories/arr/arrmodelcomputer.h"

#include <algorithm>
#include <cstring>

#include "rewriting/termsimplifications.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/euf/eufsolver.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace arr {

namespace {

Logger& shared_logger() {
    static Logger l;
    return l;
}

struct IndexedValue {
    Term_ const* index;
    Term_ const* elem;
};

// By head-symbol id (numerals in creation order), then by term id, so equal index values are
// adjacent and two builds of one array value give one term.
bool read_idx_lt(const IndexedValue& a, const IndexedValue& b) {
    std::uint64_t sa = a.index->get_symbol()->get_id(), sb = b.index->get_symbol()->get_id();
    if (sa != sb) return sa < sb;
    return a.index->get_id() < b.index->get_id();
}

}  // namespace

ModelBuilder::ModelBuilder(TermManager* manager, ModelComputer* model_computer, euf::Solver* euf)
    : manager(manager), model_computer(model_computer), euf(euf) {}

Logger& ModelBuilder::log(int level) {
    Logger& l = logger ? *logger : shared_logger();
    return l("ARR") << loglevel(level) << "ARR - ModelBuilder - ";
}

void ModelBuilder::add_read(Term_ const* read, Term_ const* array) {
    reads[array].push_back(read);
    // Cached class values were computed from the reads known so far, so a new read makes them
    // stale.
    class_values.clear();
}

void ModelBuilder::add_atom_value(Term_ const* read, bool value) {
    // These values take precedence in scalar_value over both the EUF class and the model computer.
    atom_values[read] = value ? manager->make_true() : manager->make_false();
    class_values.clear();
}

void ModelBuilder::add_base_value(Term_ const* const_array, Term_ const* array) {
    base_values[array] = const_array;
    class_values.clear();
    if (manager->is_constant(array->get_symbol())) {
        log(5) << "add_base_value: " << outshallowterm(manager, const_array) << " -> "
               << outshallowterm(manager, array) << endlog;
    }
}

// The first member with an answer decides, by its recorded base or by the constant array under its
// writes. For {b, (store (store K 1 5) 2 6)} with nothing recorded, b gives none and the second
// member leads to K. The stripped writes are not kept: compute_value takes index contents from the
// recorded reads alone.
Term_ const* ModelBuilder::get_base_value(const std::vector<Term_ const*>& terms) const {
    for (Term_ const* t : terms) {
        auto it = base_values.find(t);
        if (it != base_values.end()) return it->second;
        Term_ const* a = t;
        while (manager->is_array_write(a->get_symbol())) a = a->get_child(0);
        if (manager->is_array_const(a->get_symbol())) return a;
    }
    return nullptr;
}

void ModelBuilder::build_model() {
    class_of.clear();
    classes.clear();
    class_base.clear();
    class_held_values.clear();
    class_values.clear();
    // A value heads its class (the engine makes a numeral, enumeration value or rounding mode
    // the root of a merge).
    for (auto& kv : reads) {
        // Both the read and its index are looked up, since compute_value needs a value for each.
        // Arrays are left out because get_value builds them, and a term that is its own
        // representative gains nothing from an entry.
        for (Term_ const* r : kv.second) {
            for (Term_ const* t : {r, r->get_child(1)}) {
                if (manager->is_array_type(t->get_symbol()->get_output_type()) ||
                    !euf->has_node(t)) {
                    continue;
                }
                Term_ const* v = euf->get_representative(t);
                if (v != t && termsimpl::is_value(manager, v, false)) class_held_values[t] = v;
            }
        }
    }
    std::vector<Term_ const*> reps;
    euf->get_all_representatives(&reps);
    log(5) << "ModelBuilder::build_model" << endlog;
    for (Term_ const* r : reps) {
        if (!manager->is_array_type(r->get_symbol()->get_output_type())) continue;
        // An index into classes is also the index into class_base, so the two vectors must grow
        // together, here and in the loop over reads below.
        std::uint64_t idx = classes.size();
        classes.emplace_back();
        euf->get_congruence_class(r, classes.back());
        for (Term_ const* m : classes.back()) class_of[m] = idx;
        class_base.push_back(get_base_value(classes.back()));
        if (manager->is_constant(r->get_symbol())) {
            log(5) << "CCLASS[" << idx << "]: " << outtermlist(manager, classes.back()) << endlog;
            log(5) << "BASE: " << outterm(manager, class_base.back()) << endlog;
        }
    }
    for (auto& kv : reads) {
        Term_ const* a = kv.first;
        auto it = class_of.find(a);
        std::uint64_t idx;
        // An array that was read but belongs to no collected class gets a class of its own;
        // otherwise get_value would return null for it and its reads would be lost.
        if (it == class_of.end()) {
            idx = classes.size();
            classes.push_back({a});
            class_of[a] = idx;
            class_base.push_back(get_base_value(classes.back()));
        } else {
            idx = it->second;
        }
        Term_ const* r = euf->get_representative(a);
        if (r && manager->is_constant(r->get_symbol())) {
            log(5) << "READ: " << idx << " -> " << outtermlist(manager, kv.second) << endlog;
        }
    }
}

Term_ const* ModelBuilder::finite_value(Term_ const* d) {
    if (manager->is_array_const(d->get_symbol())) {
        // Nested default arrays (the depth of the element type) carry the placeholder inside.
        Term_ const* e = finite_value(d->get_child(0));
        // Handing back the same pointer when nothing changed inside lets compute_value see that
        // the base needs no rebuilding.
        if (e == d->get_child(0)) return d;
        return manager->make_array_const(d->get_symbol()->get_output_type(), e);
    }
    // The placeholder element of a default array (a constant no solver knows) over an
    // enumerated or Boolean sort must still be one of the sort's values.
    if (d->get_arity() != 0 || std::strncmp(d->get_symbol()->get_name(), "@_arr_zero_", 11) != 0) {
        return d;
    }
    Type const* type = d->get_symbol()->get_output_type();
    if (type == manager->get_bool_type()) return manager->make_false();
    if (!manager->is_enum_type(type)) return d;
    scratch.clear();
    manager->get_finite_domain(type, &scratch, 0);
    if (scratch.empty()) return d;
    // Declaration order: the domain lists a hash set's order.
    return *std::min_element(scratch.begin(), scratch.end(), [](Term_ const* x, Term_ const* y) {
        return x->get_symbol()->get_id() < y->get_symbol()->get_id();
    });
}

Term_ const* ModelBuilder::element_value(Term_ const* e) {
    if (manager->is_array_type(e->get_symbol()->get_output_type())) {
        // A null from get_value is not final: the array is then left to the model computer.
        if (Term_ const* v = get_value(e)) return v;
    }
    return (*model_computer)(e);
}

Term_ const* ModelBuilder::scalar_value(Term_ const* e) {
    if (!atom_values.empty()) {
        auto it = atom_values.find(e);
        if (it != atom_values.end()) return it->second;
    }
    if (!class_held_values.empty()) {
        auto it = class_held_values.find(e);
        if (it != class_held_values.end()) return it->second;
    }
    return (*model_computer)(e);
}

Term_ const* ModelBuilder::get_value(Term_ const* t) {
    // Null means that this builder has no value: there is no model computer, t is no array,
    // build_model has collected no class, or t is in none of them.
    if (!model_computer || !manager->is_array_type(t->get_symbol()->get_output_type()) ||
        class_of.empty()) {
        return nullptr;
    }
    auto ci = class_of.find(t);
    if (ci == class_of.end()) return nullptr;
    auto known = class_values.find(ci->second);
    if (known != class_values.end()) return known->second;
    // Element types nest strictly, so the recursion is as deep as t's type. A class met again
    // while its value is computed (an index read of itself) has none.
    class_values[ci->second] = nullptr;
    ++value_depth;
    Term_ const* v;
    try {
        v = compute_value(t);
    } catch (...) {
        --value_depth;
        // The in-progress mark must go when an exception passes, for instance from the termination
        // test; a later call would otherwise take the null for the finished result.
        class_values.erase(ci->second);
        throw;
    }
    --value_depth;
    class_values[ci->second] = v;
    return v;
}

// Values an index, going through array values when the solvers give none for a read. For (select a
// (select b k)) with k = 3, b valued (store (K 0) 3 7) and a valued (K 5), the chain goes down to
// k, then 3 gives 7 in b, and 7 gives the default 5 in a. When a step fails, the first answer v is
// returned, which may be null.
Term_ const* ModelBuilder::index_value(Term_ const* i) {
    auto value_of = [this](Term_ const* x) {
        return manager->is_array_type(x->get_symbol()->get_output_type()) ? element_value(x)
                                                                           : scalar_value(x);
    };
    Term_ const* v = value_of(i);
    auto valued = [this](Term_ const* x) { return x && termsimpl::is_value(manager, x, false); };
    // Nested values bound the depth: a deeper read keeps what the solvers gave.
    if (valued(v) || !manager->is_array_read(i->get_symbol()) || value_depth > max_value_depth) {
        return v;
    }
    // The chain of reads down to an index that has a value, then up through the array values.
    std::vector<Term_ const*> chain;
    Term_ const* j = i;
    Term_ const* jv = v;
    while (!valued(jv) && manager->is_array_read(j->get_symbol()) &&
           chain.size() <= max_value_depth) {
        chain.push_back(j);
        j = j->get_child(1);
        jv = value_of(j);
    }
    if (!valued(jv)) return v;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Term_ const* a = get_value((*it)->get_child(0));
        if (!a) return v;
        // Indices are compared by address, which relies on equal values being the same term. The
        // outermost matching write wins, as in a read over nested writes.
        while (manager->is_array_write(a->get_symbol()) && a->get_child(1) != jv) {
            a = a->get_child(0);
        }
        if (manager->is_array_write(a->get_symbol())) {
            jv = a->get_child(2);
        } else if (manager->is_array_const(a->get_symbol())) {
            jv = a->get_child(0);
        } else {
            return v;
        }
        if (!valued(jv)) return v;
    }
    return jv;
}

// The representative makes equal terms stand for one index, so their reads fall together after
// sorting. Arrays give null, and compute_value then drops the read.
Term_ const* ModelBuilder::unvalued_scalar(Term_ const* t) const {
    if (manager->is_array_type(t->get_symbol()->get_output_type())) return nullptr;
    return euf->has_node(t) ? euf->get_representative(t) : t;
}

// t must be in class_of, which get_value has checked. The result depends only on the class and the
// type, so it serves the other members too.
Term_ const* ModelBuilder::compute_value(Term_ const* t) {
    std::uint64_t c = class_of.find(t)->second;
    std::vector<Term_ const*> cls_reads;
    if (!reads.empty()) {
        for (Term_ const* m : classes[c]) {
            // Reads are recorded under the array they were made on, so those of the equal arrays
            // in the class must be gathered here.
            auto it = reads.find(m);
            if (it != reads.end()) cls_reads.insert(cls_reads.end(), it->second.begin(), it->second.end());
        }
    }
    Term_ const* base = class_base[c];
    if (!base) base = model_computer->get_base_array_value(t->get_symbol()->get_output_type());
    Term_ const* d = nullptr;
    if (base && manager->is_array_const(base->get_symbol())) {
        // d stays null when the base is no constant array, and then no read can be dropped as
        // equal to the default.
        d = base->get_child(0);
        Term_ const* d0 = d;
        d = finite_value(d);
        if (!termsimpl::is_value(manager, d, false)) d = element_value(d);
        // The base is rebuilt around the final default, because reads equal to d are dropped below
        // and the base alone must answer for them.
        if (d != d0 && d) base = manager->make_array_const(base->get_symbol()->get_output_type(), d);
    }
    if (cls_reads.empty()) return base;
    std::vector<IndexedValue> pairs;
    std::size_t steps = 0;
    for (Term_ const* r : cls_reads) {
        // The test runs on reads 0, 256, 512 and so on, which keeps its cost low; it may leave by
        // an exception, which get_value handles.
        if (termination_test && (steps++ & 255) == 0) (*termination_test)();
        // An array index (arrays indexed by arrays) is valued by this builder, as elements are.
        Term_ const* iv = index_value(r->get_child(1));
        Term_ const* ev = manager->is_array_type(r->get_symbol()->get_output_type())
                              ? get_value(r)
                              : scalar_value(r);
        // An index or element no solver values (of a declared sort while EUF is off) stands
        // for itself, through its class: dropping the read would lose what it holds.
        if (!iv) iv = unvalued_scalar(r->get_child(1));
        if (!ev) ev = unvalued_scalar(r);
        log(6) << "read value: " << outshallowterm(manager, r) << " at "
               << outterm(manager, iv) << " is " << outterm(manager, ev) << endlog;
        // A read that yields the default needs no write: with default 0, reads 3 -> 0 and 5 -> 7
        // leave only the write at 5.
        if (iv && ev && ev != d) pairs.push_back({iv, ev});
    }
    std::sort(pairs.begin(), pairs.end(), read_idx_lt);
    Term_ const* v = base;
    Term_ const* last = nullptr;
    // Going backwards puts the smallest index outermost, and of a run with equal indices only the
    // last pair is written. Sorted indices 1, 2, 2, 5 give writes at 5, 2 and 1, from the inside
    // out.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if (it->index == last) continue;
        last = it->index;
        v = manager->make_array_write(v, it->index, it->elem);
    }
    return v;
}

int ModelEvaluator::visit(Term_ const* t, bool pre) {
    // A term already valued answers 1 in both phases: before the children it skips them, and
    // afterwards it just lets the traversal go on.
    if (values.find(t) != values.end()) return 1;
    Symbol const* s = t->get_symbol();
    // The children of a term-level ite are not entered, so it takes the model's value or stands
    // for itself.
    if (pre) return manager->is_term_ite(s) ? 1 : 2;
    Term_ const* v = nullptr;
    if (manager->is_number(s) || s == manager->get_true_symbol() || s == manager->get_false_symbol()) {
        v = t;
    } else {
        Term_ const* mv = model_computer ? (*model_computer)(t) : nullptr;
        // A model that answers t itself is taken as having no value, and the term is rebuilt from
        // its children.
        if (mv && mv != t) {
            v = mv;
        } else if (manager->is_term_ite(s)) {
            v = t;
        } else {
            args.clear();
            for (Term_ const* c : *t) {
                auto it = values.find(c);
                // The post-visit runs after the children, so their values are normally present; a
                // child without one is used unchanged.
                args.push_back(it != values.end() && it->second ? it->second : c);
            }
            v = manager->make_term(s, args);
        }
    }
    values[t] = v;
    return 2;
}

}  // namespace arr
}  // namespace tarn
