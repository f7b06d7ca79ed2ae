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
    // The model only grows: nothing is undone.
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

void ModelStore::compute_full() {
    state = 2;
    init_aux_structures();
    told.clear();
    told_done = 0;
    fresh_counter = 0;
    // A build stopped by the limit test is started afresh by the next query.
    std::uint32_t steps = 0;
    auto tick = [&] {
        if ((++steps & 255) == 0) poll();
    };
    for (const ModelData& d : theory_data) {
        tick();
        if (!d.value) {
            add_model_constraint(d.term, d.flag);
        } else if (d.value == d.term ||
                   mgr->is_array_type(d.term->get_symbol()->get_output_type())) {
            // Arrays are valued from their classes, as the array solvers reason over them;
            // an array the engine put in one class with another term is equal to it.
            if (!model_solver->has_node(d.term)) {
                log(4) << "Unassigned: " << d.term << endlog;
                tell(d.term);
            }
            if (d.value != d.term &&
                d.value->get_symbol()->get_output_type() == d.term->get_symbol()->get_output_type()) {
                add_model_equality(make_interface_equality(mgr, d.term, d.value));
            }
        } else {
            Term_ const* e = make_interface_equality(mgr, d.term, d.value);
            { Logger& l = log(4); if (l.enabled()) l << "THEORY MODEL: " << e->to_str(); l << endlog; }
            if (d.flag) {
                add_model_equality(e);
            } else {
                add_model_constraint(e, false);
            }
        }
    }
    theory_data.clear();
    // Classes in the model order, each after what its value is made of.
    std::vector<Term_ const*> reps;
    model_solver->get_all_representatives(&reps);
    sort_by_model_order(reps);
    told = reps;
    value_classes(true);

    // The eliminated terms, newest first: each takes the value of its definition over the
    // values above; the parts of a definition the model did not hold are valued as classes.
    // A definition may hold a term eliminated before it was made and not replayed yet: that
    // one is replayed first.
    hsh::HashMap<Term_ const*, std::size_t> eliminated;
    for (std::size_t k = 0; k < rewrite_data.size(); ++k) {
        if (!rewrite_data[k].flag) eliminated[rewrite_data[k].term] = k;
    }
    std::vector<bool> replayed(rewrite_data.size(), false);
    std::vector<std::size_t> order;
    {
        std::vector<std::pair<std::size_t, bool>> stack;
        std::vector<Term_ const*> walk;
        hsh::HashSet<Term_ const*> seen;
        std::vector<bool> queued(rewrite_data.size(), false);
        for (std::size_t k = rewrite_data.size(); k-- > 0;) {
            stack.emplace_back(k, false);
            while (!stack.empty()) {
                auto [j, done] = stack.back();
                stack.pop_back();
                if (done) {
                    if (!replayed[j]) order.push_back(j);
                    replayed[j] = true;
                    continue;
                }
                if (replayed[j] || queued[j]) continue;
                queued[j] = true;
                stack.emplace_back(j, true);
                walk.assign(1, rewrite_data[j].value);
                seen.clear();
                while (!walk.empty()) {
                    Term_ const* u = walk.back();
                    walk.pop_back();
                    if (!seen.insert(u).second) continue;
                    auto it = eliminated.find(u);
                    if (it != eliminated.end() && it->second != j && !replayed[it->second]) {
                        stack.emplace_back(it->second, false);
                    }
                    for (Term_ const* c : *u) walk.push_back(c);
                }
            }
        }
    }
    for (std::size_t k : order) {
        tick();
        const ModelData d = rewrite_data[k];
        Term_ const* s = d.term;
        Term_ const* dst = d.value;
        if (d.flag) {
            Term_ const* n = get_normalized(s, false);
            if (!is_good_model_value(n)) n = assign_free_constants(s, &fresh_counter);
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
        if (!is_good_model_value(n)) n = assign_free_constants(dst, &fresh_counter);
        if (s->get_symbol()->get_output_type() != mgr->get_bool_type()) {
            Term_ const* e = make_interface_equality(mgr, s, n);
            log(4) << "REWRITE: " << e << endlog;
            add_model_equality(e);
            // A value the collection cached for it (an engine's value from before it was
            // eliminated) is not the model's.
            if (values.find(s) != values.end()) put_value(s, n);
        } else if (mgr->is_constant(s->get_symbol())) {
            put_value(s, n);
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
    rewrite_data.clear();
    if (!model_solver->check()) throw error("Invalid model");

    sort_by_model_order(formula_terminals);
    for (Term_ const* t : formula_terminals) {
        tick();
        if (should_tell_to_model_solver(t)) {
            tell(t);
        } else if (values.find(t) == values.end()) {
            Term_ const* n = get_normalized(t, false);
            if (!is_good_model_value(n)) n = assign_free_constants(t, &fresh_counter);
            put_value(t, n);
        }
    }
    // Every class, also of nodes a trial told and took back: none is left without a value.
    model_solver->get_all_representatives(&reps);
    sort_by_model_order(reps);
    told.insert(told.end(), reps.begin(), reps.end());
    value_classes(true);
}

}  // namespace tarn
