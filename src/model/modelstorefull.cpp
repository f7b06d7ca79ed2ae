// The full model: the model solver with its representatives, the replay of eliminated terms,
// and values for every class.
#include <algorithm>
#include <limits>

#include "model/adhoccalculators.h"
#include "model/modelrootselector.h"
#include "model/modelstore.h"
#include "rewriting/iesimplifier.h"
#include "rewriting/termsimplifications.h"
#include "terms/termmanager.h"
#include "theories/euf/eufsolver.h"
#include "util/sort.h"

namespace tarn {

// ---------------------------------------------------------------- root selector

void ModelRootSelector::operator()(euf::EqNode*& a, euf::EqNode*& b) {
    if (a->get_id() > b->get_id()) std::swap(a, b);
    if (a->get_kind() != euf::EqNode::TERM || b->get_kind() != euf::EqNode::TERM) {
        if (a->get_size() < b->get_size()) std::swap(a, b);
        return;
    }
    // The classes change under this call: no pruning by what held before.
    merging = true;
    const bool swap = is_smaller(b->get_term(), a->get_term());
    merging = false;
    if (swap) std::swap(a, b);
}

bool ModelRootSelector::is_interpreted(Symbol const* s) const {
    const std::uint32_t tag = mgr->get_tag(s);
    if (tag == 0) return mgr->is_number(s);
    if (tag == SymbolTag::ITE || tag == SymbolTag::ARRAY_READ || tag == SymbolTag::ARRAY_WRITE) {
        return false;
    }
    return true;
}

std::uint8_t ModelRootSelector::symbol_flags(Symbol const* s) {
    const std::size_t i = s->get_id();
    if (i >= flags_of_symbol.size()) {
        flags_of_symbol.resize(
            std::max(i + 1, flags_of_symbol.size() + flags_of_symbol.size() / 2));
    }
    std::uint8_t& f = flags_of_symbol[i];
    if (!f) {
        f = 1 | (mgr->is_equality(s) ? EQUALITY : 0) | (mgr->is_term_ite(s) ? TERM_ITE : 0) |
            (mgr->is_number(s) ? NUMBER : 0) | (is_interpreted(s) ? INTERPRETED : 0);
    }
    return f;
}

bool ModelRootSelector::is_smaller(Term_ const* t1, Term_ const* t2) {
    while (t1->get_symbol() == t2->get_symbol() && has_flag(t1->get_symbol(), EQUALITY)) {
        if (t1->get_child(0) != t2->get_child(0)) {
            t1 = t1->get_child(0);
            t2 = t2->get_child(0);
        } else {
            t1 = t1->get_child(1);
            t2 = t2->get_child(1);
        }
    }
    const bool v1 = is_value(mgr, t1);
    const bool v2 = is_value(mgr, t2);
    if (v1 != v2) return v1;
    if (v1) {
        if (t1->get_arity() != t2->get_arity()) return t1->get_arity() < t2->get_arity();
        return t1->get_id() < t2->get_id();
    }
    const bool i1 = has_flag(t1->get_symbol(), TERM_ITE);
    const bool i2 = has_flag(t2->get_symbol(), TERM_ITE);
    lbool c12 = l_Undef, c21 = l_Undef;
    if (i1 && !i2) return occurs(t1, t2, c12);
    if (i2 && !i1) return !occurs(t2, t1, c21);
    // The answer is: t1 in t2, else not t2 in t1, else by size and structure. `occurs` fails at
    // once for a term made after the other, so one of the two walks is known; the other is
    // needed only when the size order disagrees with its outcome. This keeps sorting the
    // classes of a long chain (each class contains the previous one) from walking the chain at
    // every comparison.
    if (t1 == t2) return true;
    if (t1->get_id() < t2->get_id()) {
        if (by_size(t1, t2)) return true;
        return occurs(t1, t2, c12);
    }
    if (!by_size(t1, t2)) return false;
    return !occurs(t2, t1, c21);
}

bool ModelRootSelector::by_size(Term_ const* t1, Term_ const* t2) {
    const std::uint64_t w1 = weight(t1), w2 = weight(t2);
    if (w1 != w2) return w1 < w2;
    while (t1->get_symbol() == t2->get_symbol()) {
        std::size_t i = 0;
        const std::size_t n = t1->get_arity();
        while (i < n && t1->get_child(i) == t2->get_child(i)) ++i;
        if (i == n) return false;
        t1 = t1->get_child(i);
        t2 = t2->get_child(i);
    }
    Symbol const* s1 = t1->get_symbol();
    Symbol const* s2 = t2->get_symbol();
    const bool n1 = has_flag(s1, NUMBER), n2 = has_flag(s2, NUMBER);
    if (n1 != n2) return n1;
    if (n1) return s1->get_id() < s2->get_id();
    const bool a1 = s1->get_name()[0] == '@', a2 = s2->get_name()[0] == '@';
    if (a1 != a2) return a1;
    if (a1) return s1->get_id() < s2->get_id();
    const bool p1 = has_flag(s1, INTERPRETED), p2 = has_flag(s2, INTERPRETED);
    if (p1 != p2) return p1;
    return s1->get_id() < s2->get_id();
}

namespace {
template <class T>
T& id_slot(std::vector<T>& v, Term_ const* t) {
    const std::size_t i = t->get_id();
    if (i >= v.size()) v.resize(std::max(i + 1, v.size() + v.size() / 2));
    return v[i];
}
}  // namespace

bool is_model_placeholder(Symbol const* s) {
    const char* n = s->get_name();
    return n[0] == '@' && n[1] == '_' && s->get_arity() == 0;
}

bool ValueMemo::operator()(TermManager* mgr, Term_ const* t) {
    std::int8_t& k = id_slot(known, t);
    if (k) return k == 1;
    bool value = termsimpl::is_value(mgr, t, true);
    // A value may hold placeholders (in array values): walk its parts. A division by 0 is
    // no value in a model: the model fixes one for it.
    for (stack.assign(1, t); value && !stack.empty();) {
        Term_ const* u = stack.back();
        stack.pop_back();
        if (is_model_placeholder(u->get_symbol()) ||
            mgr->get_tag(u->get_symbol()) == SymbolTag::DIVIDE) {
            value = false;
        }
        for (Term_ const* c : *u) stack.push_back(c);
    }
    id_slot(known, t) = value ? 1 : 2;
    return value;
}

std::uint64_t& ModelRootSelector::weight_slot(Term_ const* t) { return id_slot(weights, t); }
std::uint64_t& ModelRootSelector::visit_slot(Term_ const* t) { return id_slot(visited, t); }
std::pair<std::uint64_t, bool>& ModelRootSelector::closed_slot(Term_ const* t) {
    return id_slot(closed_terms, t);
}

std::uint64_t ModelRootSelector::weight(Term_ const* t) {
    if (const std::uint64_t w = weight_slot(t)) return w;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    stack.clear();
    stack.push_back(t);
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        if (weight_slot(u)) {
            stack.pop_back();
            continue;
        }
        bool ready = true;
        for (Term_ const* c : *u) {
            if (!weight_slot(c)) {
                stack.push_back(c);
                ready = false;
            }
        }
        if (!ready) continue;
        stack.pop_back();
        std::uint64_t w = 1;
        for (Term_ const* c : *u) {
            const std::uint64_t cw = weight_slot(c);
            w = cw > max - w ? max : w + cw;
        }
        weight_slot(u) = w;
    }
    return weight_slot(t);
}

bool ModelRootSelector::occurs(Term_ const* t1, Term_ const* t2, lbool& cache) {
    if (cache != l_Undef) return cache == l_True;
    const std::uint32_t tag = mgr->get_tag(t1->get_symbol());
    if (tag == SymbolTag::TRUE || tag == SymbolTag::FALSE) {
        cache = t1 == t2 ? l_True : l_False;
        return t1 == t2;
    }
    cache = l_False;
    if (t1->get_id() > t2->get_id()) return false;
    const std::uint64_t max_weight = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t w1 = weight(t1);
    ++visit_stamp;
    stack.clear();
    stack.push_back(t2);
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        if (u == t1) {
            cache = l_True;
            break;
        }
        if (u->get_id() <= t1->get_id()) continue;
        std::uint64_t& mark = visit_slot(u);
        if (mark == visit_stamp) continue;
        mark = visit_stamp;
        // Below a term whose every part is its own representative the walk sees only its
        // sub-terms, and t1 is none when it is not lighter than the term.
        if (!merging && w1 != max_weight && weight(u) <= w1 && closed(u)) continue;
        for (Term_ const* c : *u) {
            Term_ const* r = model_solver->has_node(c) ? model_solver->get_representative(c) : c;
            stack.push_back(r);
        }
    }
    stack.clear();
    return cache == l_True;
}

bool ModelRootSelector::closed(Term_ const* t) {
    const euf::Solver::stats& st = model_solver->get_stats();
    const std::uint64_t stamp = st.merges + st.merges_undone + 1;
    auto known = [&](Term_ const* u) -> int {
        const std::pair<std::uint64_t, bool>& k = closed_slot(u);
        if (k.first != stamp) return -1;
        return k.second ? 1 : 0;
    };
    if (known(t) >= 0) return known(t) == 1;
    closed_stack.clear();
    closed_stack.push_back(t);
    while (!closed_stack.empty()) {
        Term_ const* u = closed_stack.back();
        if (known(u) >= 0) {
            closed_stack.pop_back();
            continue;
        }
        bool ready = true;
        bool all = true;
        for (Term_ const* c : *u) {
            if (model_solver->has_node(c) && model_solver->get_representative(c) != c) {
                all = false;
                continue;
            }
            const int k = known(c);
            if (k < 0) {
                closed_stack.push_back(c);
                ready = false;
            } else if (k == 0) {
                all = false;
            }
        }
        if (!ready && all) continue;
        closed_stack.pop_back();
        closed_slot(u) = {stamp, all && ready};
    }
    return known(t) == 1;
}

// Between two different constants `is_smaller` reduces to its value and head steps (weights
// are 1, and neither occurs in the other): values by id first, then by the head steps of
// `by_size`, which a rank and the symbol id decide. A constant that is no value precedes
// itself (it occurs in itself): the key order answers that too, so the shared sort makes the
// very same comparisons and moves.
bool ModelRootSelector::sort_constants(std::vector<Term_ const*>& terms) {
    struct Keyed {
        std::uint64_t rank;
        std::uint64_t id;
        Term_ const* t;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(terms.size());
    for (Term_ const* t : terms) {
        if (t->get_arity() != 0) return false;
        Symbol const* s = t->get_symbol();
        if (is_value(mgr, t)) {
            keyed.push_back(Keyed{0, t->get_id(), t});
            continue;
        }
        const std::uint64_t rank = has_flag(s, NUMBER)        ? 1
                                   : s->get_name()[0] == '@'  ? 2
                                   : has_flag(s, INTERPRETED) ? 3
                                                              : 4;
        keyed.push_back(Keyed{rank, s->get_id(), t});
    }
    sortimpl::sort(keyed.data(), keyed.size(), [](const Keyed& x, const Keyed& y) {
        if (x.t == y.t) return x.rank != 0;
        return x.rank != y.rank ? x.rank < y.rank : x.id < y.id;
    });
    for (std::size_t i = 0; i < terms.size(); ++i) terms[i] = keyed[i].t;
    return true;
}

bool Model_lt::operator()(Term_ const* t1, Term_ const* t2) const {
    const bool e1 = selector->has_flag(t1->get_symbol(), ModelRootSelector::EQUALITY);
    const bool e2 = selector->has_flag(t2->get_symbol(), ModelRootSelector::EQUALITY);
    if (e1 != e2) return !e1;
    return selector->is_smaller(t1, t2);
}

// ---------------------------------------------------------------- full model

void ModelStore::init_aux_structures() {
    if (!has_theory || model_solver) return;
    model_solver = new euf::Solver(mgr);
    model_solver->implication_level = 0;
    // The model only grows: only the checkpoints of `unmergeable_terms` are ever undone.
    model_solver->record_base_level = false;
    root_selector = new ModelRootSelector(mgr, model_solver);
    model_solver->root_selector = root_selector;
    register_ad_hoc_rules();
}

void ModelStore::test_init_aux_structures() {
    init_aux_structures();
    state = 2;
}

void ModelStore::sort_by_model_order(std::vector<Term_ const*>& terms) {
    if (root_selector->sort_constants(terms)) return;
    sortimpl::sort(terms.data(), terms.size(), Model_lt{mgr, root_selector});
}

Term_ const* ModelStore::next_element(Type const* element, Term_ const* d) {
    QNumber n;
    QNumber size;
    if (element == mgr->get_bool_type()) {
        if (d == mgr->make_true()) return mgr->make_false();
        if (d == mgr->make_false()) return mgr->make_true();
    } else if ((element == mgr->get_int_type() || element == mgr->get_real_type() ||
                mgr->is_bv_type(element)) &&
               mgr->is_number(d->get_symbol(), &n)) {
        n = n + QNumber(1);
        if (mgr->is_finite_domain_type(element, &size) && n == size) n = QNumber(0);
        return make_number(n, element);
    }
    return nullptr;
}

Term_ const* ModelStore::distinct_array_value(Term_ const* t, Term_ const* v) {
    Type const* index = nullptr;
    Type const* element = nullptr;
    mgr->is_array_type(v->get_symbol()->get_output_type(), &index, &element);
    Term_ const* a = v;
    while (mgr->is_array_write(a->get_symbol())) a = a->get_child(0);
    if (!mgr->is_array_const(a->get_symbol())) return nullptr;
    QNumber size;
    const bool finite = mgr->is_finite_domain_type(index, &size);
    // The values of a finite sort that are no numbers (Bool, rounding modes, enumerations).
    auto listing = [this](Type const* type) {
        std::vector<Term_ const*> vals;
        if (type == mgr->get_bool_type()) {
            vals = {mgr->make_false(), mgr->make_true()};
        } else if (type == mgr->get_fprounding_type() || mgr->is_enum_type(type)) {
            mgr->get_finite_domain(type, &vals, 0);
        }
        return vals;
    };
    const std::vector<Term_ const*> domain = listing(index);
    const bool array_index = mgr->is_array_type(index);
    if (domain.empty() && !array_index) {
        if (!finite && index != mgr->get_int_type() && index != mgr->get_real_type()) {
            return nullptr;
        }
        if (finite && !mgr->is_bv_type(index) && !mgr->is_fp_type(index)) return nullptr;
    }
    // A value of sort s other than d; an array value d changed at its first index value, down
    // the nested array sorts to an element sort that has another value.
    auto other_value = [&](Type const* s, Term_ const* d) -> Term_ const* {
        std::vector<std::pair<Term_ const*, Term_ const*>> path;  // array value, index
        Type const* idx = nullptr;
        Type const* el = nullptr;
        Term_ const* e = nullptr;
        while (d && !e) {
            e = next_element(s, d);
            for (Term_ const* c : listing(s)) {
                if (!e && c != d) e = c;
            }
            if (e || !mgr->is_array_type(s, &idx, &el)) break;
            const std::vector<Term_ const*> idx_values = listing(idx);
            Term_ const* i = idx_values.empty() ? nullptr : idx_values.front();
            if (!i && (idx == mgr->get_int_type() || idx == mgr->get_real_type() ||
                       mgr->is_bv_type(idx) || mgr->is_fp_type(idx))) {
                i = make_number(QNumber(0), idx);
            }
            if (!i) break;
            path.emplace_back(d, i);
            d = termsimpl::array_value_element(mgr, d, i);
            s = el;
        }
        if (!e) return nullptr;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            e = mgr->make_array_write(it->first, it->second, e);
        }
        return e;
    };
    // An element other than the one v holds at i.
    auto other = [&](Term_ const* i) -> Term_ const* {
        Term_ const* d = termsimpl::array_value_element(mgr, v, i);
        return d ? other_value(element, d) : nullptr;
    };
    // The index values that reads of t's class take: a change there would contradict them.
    hsh::HashSet<Term_ const*> read_at;
    if (model_solver->has_node(t)) {
        index_all_uses();
        std::vector<Term_ const*> members;
        for (auto it = model_solver->congruence_class_begin(t);
             it != model_solver->congruence_class_end(t); ++it) {
            members.push_back(*it);
        }
        for (Term_ const* m : members) {
            for (std::size_t k = 0;; ++k) {
                Term_ const* x = use_of_array(m, k);
                if (!x) break;
                if (!mgr->is_array_read(x->get_symbol())) continue;
                Term_ const* iv = get_normalized(x->get_child(1), false);
                // A read at an index without a value may take any: no index is safe.
                if (!is_good_model_value(iv)) return nullptr;
                read_at.insert(iv);
            }
        }
    }
    auto try_at = [&](Term_ const* i) -> Term_ const* {
        if (read_at.find(i) != read_at.end()) return nullptr;
        Term_ const* e = other(i);
        if (!e) return nullptr;
        Term_ const* w = mgr->make_array_write(v, i, e);
        tell(i);
        w = get_normalized(w, false);
        return unmergeable_terms(t, w) ? nullptr : w;
    };
    if (array_index) {
        // An array index value no class holds: no read sees the change there.
        int counter = 0;
        Term_ const* i = unused_value(index, counter);
        return i ? try_at(i) : nullptr;
    }
    // An index no term of the model has first, so no read sees the change; over a finite
    // index sort whose values all occur, any index that no read of the class takes.
    if (!domain.empty()) {
        for (Term_ const* c : domain) {
            if (!model_solver->has_node(c)) return try_at(c);
        }
        for (Term_ const* c : domain) {
            if (Term_ const* w = try_at(c)) return w;
        }
        return nullptr;
    }
    QNumber k(0);
    while (model_solver->has_node(make_number(k, index))) {
        k = k + QNumber(1);
        if (finite && k == size) break;
    }
    if (!finite || k != size) return try_at(make_number(k, index));
    for (k = QNumber(0); k < size; k = k + QNumber(1)) {
        if (Term_ const* w = try_at(make_number(k, index))) return w;
    }
    return nullptr;
}

void ModelStore::compute_full() {
    state = 2;
    init_aux_structures();
    uses_of_array.clear();
    uses_seen.clear();
    apps_over_arrays.clear();
    uses_indexed = false;
    engine_terms.clear();
    for (Term_ const* t : atom_terminals) engine_terms.insert(t);
    solver_indices.clear();
    open_solver_indices.clear();
    unvalued_classes.clear();
    for (const ModelData& d : theory_data) {
        if (d.value && d.flag) note_solver_value(d.value);
    }
    int counter = 0;
    bool free_indices_found = false;
    // A build stopped by the limit test is started afresh by the next query.
    std::uint32_t steps = 0;
    auto tick = [&] {
        if ((++steps & 255) == 0) poll();
    };
    // Array values of applications of functions first: an array the array solver valued like
    // another (its arguments are unrelated to it) must not merge those applications when the
    // solvers gave them different values; its value is made distinct instead.
    std::stable_partition(theory_data.begin(), theory_data.end(), [this](const ModelData& d) {
        return !d.value || d.value == d.term ||
               !mgr->is_array_type(d.term->get_symbol()->get_output_type()) ||
               (d.term->get_arity() > 0 && mgr->is_uninterpreted_function(d.term->get_symbol()));
    });
    for (const ModelData& d : theory_data) {
        tick();
        if (!d.value) {
            add_model_constraint(d.term, d.flag);
        } else if (d.value == d.term) {
            if (!model_solver->has_node(d.term)) {
                log(4) << "Unassigned: " << d.term << endlog;
                model_solver->tell_atom(d.term);
            }
            if (mgr->is_bv_type(d.term->get_symbol()->get_output_type())) {
                unvalued_classes.push_back(d.term);
            }
        } else {
            Term_ const* value = d.value;
            // An array value in its one form, so that equal arrays share one value term.
            if (mgr->is_array_type(value->get_symbol()->get_output_type())) {
                value = get_normalized(value, false);
            }
            // Mostly the atoms already made the two one class (a theory value is a member of
            // the term's class): the equality would add nothing but its nodes.
            if (d.flag && model_solver->has_node(d.term) && model_solver->has_node(value) &&
                model_solver->get_representative(d.term) ==
                    model_solver->get_representative(value) &&
                model_solver->check()) {
                Logger& l = log(4);
                if (l.enabled()) {
                    l << "THEORY MODEL: " << make_interface_equality(mgr, d.term, value);
                }
                l << endlog;
                continue;
            }
            // A solver values an array class with neither reads nor writes by a constant; as
            // an index, it takes a value no other index takes, which the solver assumed.
            if (d.flag && build_order == 3 &&
                mgr->is_array_type(value->get_symbol()->get_output_type())) {
                if (!free_indices_found) find_free_array_indices();
                free_indices_found = true;
                if (model_solver->has_node(d.term) &&
                    free_array_indices.find(model_solver->get_representative(d.term)) !=
                        free_array_indices.end()) {
                    value = apart_array_value(value, counter);
                }
            }
            if (d.flag && mgr->is_array_type(value->get_symbol()->get_output_type()) &&
                unmergeable_terms(d.term, value)) {
                value = distinct_array_value(d.term, value);
                // The collection cached the solver's value of a constant: it is not the model's.
                if (!value) {
                    values.erase(d.term);
                    continue;
                }
                if (values.find(d.term) != values.end()) put_value(d.term, value);
            }
            Term_ const* e = make_interface_equality(mgr, d.term, value);
            log(4) << "THEORY MODEL: " << e << endlog;
            if (d.flag) {
                add_model_equality(e);
            } else {
                add_model_constraint(e, false);
            }
        }
    }
    theory_data.clear();
    keep_unvalued_classes_apart();

    std::vector<Term_ const*> reps;
    model_solver->get_all_representatives(&reps);
    sort_by_model_order(reps);
    for (Term_ const* x : reps) {
        tick();
        get_normalized(x, false);
    }
    // The eliminated terms' definitions are valued next: under this order, after the indices.
    if (indices_first) value_read_indices(reps, counter);

    while (!rewrite_data.empty()) {
        tick();
        const ModelData d = rewrite_data.back();
        rewrite_data.pop_back();
        Term_ const* s = d.term;
        Term_ const* dst = d.value;
        if (d.flag) {
            Term_ const* n = get_normalized(s, false);
            if (!is_good_model_value(n)) {
                int own = 0;
                assign_free_constants(s, &own);
                n = get_normalized(s, false);
            }
            if (n == get_normalized(dst, false)) continue;
            const std::uint32_t tag = mgr->get_tag(dst->get_symbol());
            auto it = calculators.find(tag);
            if (it == calculators.end()) {
                throw adhoccalculator::AdHocCalculator::error(
                    "no value rule for " + SymbolTag::to_str(static_cast<SymbolTag::tag>(tag)));
            }
            (*it->second)(dst, n);
            continue;
        }
        Logger& l = log(4);
        if (l.enabled()) {
            l << "Working reversing top: " << s->to_shallow_str()
              << " <== " << dst->to_shallow_str();
        }
        l << endlog;
        Term_ const* n = get_normalized(dst, false);
        if (s->get_symbol()->get_output_type() != mgr->get_bool_type()) {
            if (!is_good_model_value(n)) {
                // The free terms of the definition are valued through their classes first:
                // valued inside its normal form alone (an array's placeholder default), they
                // would take values their classes need not keep.
                value_free_terms(dst, &counter);
                n = get_normalized(dst, false);
            }
            if (!is_good_model_value(n)) n = assign_free_constants(n, &counter);
            Term_ const* e = make_interface_equality(mgr, s, n);
            log(4) << "REWRITE: " << e << endlog;
            add_model_equality(e);
        } else if (mgr->is_constant(s->get_symbol())) {
            put_value(s, is_good_model_value(n) ? n : assign_free_constants(n, &counter));
        } else {
            log(4) << "REWRITE: " << s << " --> " << n->to_shallow_str() << endlog;
            tell(s);
            if (n == mgr->make_true()) {
                add_model_constraint(s, true);
            } else if (n == mgr->make_false()) {
                add_model_constraint(s, false);
            }
        }
    }
    if (!model_solver->check()) throw error("Invalid model");

    sort_by_model_order(formula_terminals);
    for (Term_ const* t : formula_terminals) {
        tick();
        Term_ const* n = get_normalized(t, false);
        if (!should_tell_to_model_solver(t)) {
            if (mgr->is_constant(t->get_symbol()) && values.find(t) == values.end() &&
                !is_good_model_value(n)) {
                put_value(t, assign_free_constants(n, &counter));
            }
        } else {
            tell(t);
        }
    }

    model_solver->get_all_representatives(&reps);
    sort_by_model_order(reps);
    // Array classes last: their values read the values of index and element classes, which
    // are chosen first (with their own constraints) rather than for the arrays' sake.
    std::stable_partition(reps.begin(), reps.end(), [this](Term_ const* x) {
        return !mgr->is_array_type(x->get_symbol()->get_output_type());
    });
    // Boolean classes after those: an atom over arrays not valued yet would otherwise be
    // taken true and merge arrays whose values the array classes then contradict.
    std::stable_partition(reps.begin(), reps.end(), [this](Term_ const* x) {
        return x->get_symbol()->get_output_type() != mgr->get_bool_type();
    });
    if (indices_first) value_read_indices(reps, counter);
    // A class whose evaluation still holds a term if-then-else waits for the other classes: its
    // condition may be decided by their values, and a value chosen before would contradict the
    // branch the condition selects (an application over the ite would take a fresh value, while
    // the ite joins the class of its branch).
    std::vector<Term_ const*> open_ites;
    for (Term_ const* x : reps) {
        tick();
        Term_ const* n = get_normalized(x, false);
        if (is_good_model_value(n)) continue;
        if (holds_term_ite(n)) {
            open_ites.push_back(x);
            continue;
        }
        counter = set_abstract_model_value(n, counter, true);
    }
    for (Term_ const* x : open_ites) {
        tick();
        Term_ const* n = get_normalized(x, false);
        if (!is_good_model_value(n)) counter = set_abstract_model_value(n, counter, true);
    }
}

void ModelStore::note_solver_value(Term_ const* value) {
    // The indices of the outer writes: taken by index, valued or not.
    for (Term_ const* a = value; mgr->is_array_write(a->get_symbol()); a = a->get_child(0)) {
        Term_ const* i = a->get_child(1);
        (is_good_model_value(i) ? solver_indices : open_solver_indices).insert(i);
    }
    if (!mgr->is_array_type(value->get_symbol()->get_output_type())) return;
    // The indices and elements of the value (nested as deep as its sort) that are no values:
    // the solver's class representatives.
    std::vector<Term_ const*> stack{value};
    auto take = [&](Term_ const* c) {
        if (is_good_model_value(c)) return;
        Type const* type = c->get_symbol()->get_output_type();
        if (mgr->is_bv_type(type)) {
            unvalued_classes.push_back(c);
        } else if (mgr->is_array_type(type)) {
            stack.push_back(c);
        }
    };
    while (!stack.empty()) {
        Term_ const* a = stack.back();
        stack.pop_back();
        for (; mgr->is_array_write(a->get_symbol()); a = a->get_child(0)) {
            take(a->get_child(1));
            take(a->get_child(2));
        }
        if (mgr->is_array_const(a->get_symbol())) take(a->get_child(0));
    }
}

void ModelStore::keep_unvalued_classes_apart() {
    // Bit-vector terms no solver valued (the bit-vector solver off) each stand for a class of
    // the EUF model, which keeps them apart (its cardinality check made room for that): an
    // array value built over them may hold its difference from another only there.
    constexpr std::size_t max_pairs_group = 64;
    std::sort(unvalued_classes.begin(), unvalued_classes.end(),
              [](Term_ const* x, Term_ const* y) {
                  const std::uint64_t a = x->get_symbol()->get_output_type()->get_id();
                  const std::uint64_t b = y->get_symbol()->get_output_type()->get_id();
                  return a != b ? a < b : x->get_id() < y->get_id();
              });
    unvalued_classes.erase(std::unique(unvalued_classes.begin(), unvalued_classes.end()),
                           unvalued_classes.end());
    for (std::size_t b = 0; b < unvalued_classes.size();) {
        Type const* type = unvalued_classes[b]->get_symbol()->get_output_type();
        std::size_t e = b;
        while (e < unvalued_classes.size() &&
               unvalued_classes[e]->get_symbol()->get_output_type() == type) {
            ++e;
        }
        QNumber size;
        const bool room = mgr->is_finite_domain_type(type, &size) &&
                          QNumber(static_cast<long>(e - b)) <= size;
        for (std::size_t i = b; room && e - b <= max_pairs_group && i < e; ++i) {
            for (std::size_t j = i + 1; j < e; ++j) {
                Term_ const* x = unvalued_classes[i];
                Term_ const* y = unvalued_classes[j];
                if (model_solver->get_representative(x) == model_solver->get_representative(y)) {
                    continue;
                }
                add_model_constraint(make_interface_equality(mgr, x, y), false);
            }
        }
        b = e;
    }
    unvalued_classes.clear();
}

void ModelStore::value_read_indices(const std::vector<Term_ const*>& reps, int& counter) {
    std::vector<Term_ const*> indices;
    for (Term_ const* x : reps) {
        for (auto it = model_solver->congruence_class_begin(x);
             it != model_solver->congruence_class_end(x); ++it) {
            Symbol const* s = (*it)->get_symbol();
            if (mgr->is_array_read(s) || mgr->is_array_write(s)) {
                indices.push_back((*it)->get_child(1));
            }
        }
    }
    // Indices that are no reads first: a read index is valued from its array and index.
    std::stable_partition(indices.begin(), indices.end(),
                          [this](Term_ const* i) { return !mgr->is_array_read(i->get_symbol()); });
    hsh::HashSet<Term_ const*> done;
    std::uint32_t steps = 0;
    for (Term_ const* i : indices) {
        if ((++steps & 255) == 0) poll();
        Type const* type = i->get_symbol()->get_output_type();
        if (type == mgr->get_bool_type() || mgr->is_array_type(type)) continue;
        Term_ const* n = get_normalized(i, false);
        if (!is_good_model_value(n) && done.insert(n).second && !holds_term_ite(n)) {
            // An index that is no read is valued by itself: valued through the reads of its
            // class, it would come back to itself as their index.
            own_value = !mgr->is_array_read(i->get_symbol());
            counter = set_abstract_model_value(n, counter, true);
        }
    }
}

bool ModelStore::holds_term_ite(Term_ const* t) {
    ite_walk.clear();
    ite_seen.clear();
    ite_walk.push_back(t);
    while (!ite_walk.empty()) {
        Term_ const* u = ite_walk.back();
        ite_walk.pop_back();
        if (mgr->is_term_ite(u->get_symbol())) return true;
        if (u->get_arity() == 0 || !ite_seen.insert(u).second) continue;
        for (Term_ const* c : *u) ite_walk.push_back(c);
    }
    return false;
}

}  // namespace tarn
