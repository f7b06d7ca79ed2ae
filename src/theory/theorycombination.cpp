// Theory combination: the record of interface terms (terms shared between the EUF group of
// solvers and the others), kept up to date on every told atom and undone with retraction and
// backtrack points, and the interface equalities handed to the engine when the Boolean
// assignment is total.
//
// Detection walks each told atom once over the term manager's shared visit marks; the engine
// calls tell_atom from make_proxy, so no other walk over those marks may be running then
// (the Tseitin conversion calls make_proxy between its walks, and the manager's own atoms skip
// detection through creating_ie_atoms).
#include <algorithm>
#include <cassert>

#include "interpolation/classifier.h"
#include "preprocessing/polaritychecker.h"
#include "rewriting/iesimplifier.h"
#include "sat/dpllsolver.h"
#include "sat/ghostfilter.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theory/cardinalityhook.h"
#include "theory/eqclasssolver.h"
#include "theory/theorymanager.h"
#include "theory/tmanagermodelcomputer.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {

namespace {

// Above this many candidates pairs are found through the solvers' models instead of a scan of
// all pairs; the heuristic policy's extra equalities stop at this many interface terms.
constexpr std::size_t MAX_PAIR_SCAN = 500;

enum Group : unsigned { EUF_GROUP = 0, OTHER_GROUP = 1 };

// Sets a flag for a scope and clears it on every exit.
struct ScopedFlag {
    bool& flag;
    explicit ScopedFlag(bool& f) : flag(f) { flag = true; }
    ~ScopedFlag() { flag = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;
};

}  // namespace

// ---------------------------------------------------------------- detection

void TheoryManager::InterfaceTermDetector::init() {
    new_interface_terms.clear();
    new_const_eqs.clear();
    trail_mark = mgr->tcomb_undo.size();
    euf_group.clear();
    other_group.clear();
    unsigned setting = mgr->config->parent->model_generation ? 1u << NUM_SOLVERS : 0;
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (!mgr->enabled[i]) continue;
        setting |= 1u << i;
        TheorySolver* s = mgr->solvers[i];
        (s->is_euf_extension() ? euf_group : other_group).push_back(s);
    }
    reads_to_euf = mgr->enabled[EUF] && !mgr->enabled[ARR];
    if (mgr->detected.empty()) detected_setting = setting;
    use_detected = setting == detected_setting;
}

int TheoryManager::InterfaceTermDetector::visit(Term_ const* t, bool pre) {
    if (!use_detected) {
        if (!pre) return 2;
    } else if (!pre) {
        if (mgr->detected.insert(t).second) mgr->push_frame(TCombUndoFrame::DETECTED, 0, t);
        return 2;
    } else if (mgr->detected.find(t) != mgr->detected.end() && !tables_grow()) {
        return 1;
    }
    TermManager* tm = mgr->manager;
    Symbol const* s = t->get_symbol();
    const bool is_eq = tm->is_equality(s);
    const bool is_ite = tm->is_term_ite(s);
    if (is_eq && const_or_ite(t->get_child(0)) && const_or_ite(t->get_child(1))) {
        record_const_eq(t);
        return 1;
    }
    const bool model_gen = mgr->config->parent->model_generation;
    bool owned = false;
    for (unsigned g : {EUF_GROUP, OTHER_GROUP}) {
        const std::vector<TheorySolver*>& group = g == EUF_GROUP ? euf_group : other_group;
        TheorySolver* owner = nullptr;
        for (TheorySolver* x : group) {
            if (!x->is_alien(t)) {
                owner = x;
                break;
            }
        }
        if (!owner && g == EUF_GROUP && reads_to_euf && tm->is_array_read(s)) {
            owner = mgr->solvers[EUF];
        }
        if (!owner) continue;
        owned = true;
        mgr->log(4) << outterm(tm, t) << " is owned by: " << owner->get_name() << endlog;
        if (is_ite || t->get_arity() == 0) continue;
        for (std::size_t i = 0; i < t->get_arity(); ++i) {
            Term_ const* c = t->get_child(i);
            if (owned_by(group, c)) {
                if (const_or_ite(c)) set_owner_bit(c, g);
            } else {
                mgr->log(4) << "child " << outterm(tm, c) << " is alien, so it is "
                            << "an interface term" << endlog;
                add_interface_term(c);
                if (g == OTHER_GROUP) {
                    for (Term_ const* a : *c) add_interface_term(a);
                }
            }
            if (g == EUF_GROUP && !is_eq) {
                Symbol const* cs = c->get_symbol();
                if (tm->is_finite_domain_type(cs->get_output_type()) ||
                    (model_gen && tm->is_array_read(cs))) {
                    add_interface_term(c);
                }
                add_arg_position(c, s, static_cast<std::int32_t>(i));
            }
        }
        if (g == EUF_GROUP && is_eq) {
            bool qualifies = false;
            for (std::size_t j = 0; j < 2; ++j) {
                Term_ const* c = t->get_child(j);
                Term_ const* o = t->get_child(1 - j);
                if (o->get_arity() > 0 && owned_by(group, c)) {
                    add_arg_position(c, o->get_symbol(), -1);
                    qualifies = true;
                }
            }
            if (qualifies && record_const_eq(t)) {
                mgr->log(4) << "considering extra const eq " << outterm(tm, t) << endlog;
            }
        }
    }
    if (is_ite) return 1;
    if (!owned && is_eq) {
        // A mixed equality: no group sees both sides.
        bool both = true;
        for (Term_ const* c : *t) {
            if (const_or_ite(c)) {
                both = false;
            } else if (model_gen && tm->is_array_read(c->get_symbol())) {
                add_interface_term(c);
            }
        }
        if (both) {
            mgr->log(4) << outterm(tm, t) << " is a mixed equality, so both children "
                        << "are interface terms" << endlog;
            for (Term_ const* c : *t) add_interface_term(c);
        }
    }
    return 2;
}

// A skipped visit would only have repeated inserts of present keys; but an insert grows a
// table that has reached its growth point, and the tables' orders depend on when they grow.
bool TheoryManager::InterfaceTermDetector::tables_grow() {
    if (mgr->interface_terms.grows_on_insert() || mgr->const_eqs.grows_on_insert() ||
        mgr->term_owners.grows_on_insert() || mgr->arg_positions.grows_on_insert()) {
        return true;
    }
    while (!growing_positions.empty()) {
        auto it = mgr->arg_positions.find(growing_positions.back());
        if (it != mgr->arg_positions.end() && it->second.grows_on_insert()) return true;
        growing_positions.pop_back();
    }
    return false;
}

bool TheoryManager::InterfaceTermDetector::owned_by(const std::vector<TheorySolver*>& group,
                                                    Term_ const* t) const {
    for (TheorySolver* x : group) {
        if (!x->is_alien(t)) return true;
    }
    return reads_to_euf && &group == &euf_group && mgr->manager->is_array_read(t->get_symbol());
}

bool TheoryManager::InterfaceTermDetector::const_or_ite(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    return mgr->manager->is_constant(s) || mgr->manager->is_term_ite(s);
}

void TheoryManager::InterfaceTermDetector::add_interface_term(Term_ const* c) {
    if (!mgr->interface_terms.insert(c).second) return;
    new_interface_terms.push_back(c);
    mgr->push_frame(TCombUndoFrame::INTERFACE_TERM, 0, c);
}

bool TheoryManager::InterfaceTermDetector::record_const_eq(Term_ const* e) {
    if (!mgr->const_eqs.insert(e).second) return false;
    mgr->push_frame(TCombUndoFrame::CONST_EQ, 0, e);
    new_const_eqs.insert(e);
    mgr->const_eqs_of_term[e->get_child(0)].insert(e);
    mgr->const_eqs_of_term[e->get_child(1)].insert(e);
    return true;
}

// Sets group bit g of c; c becomes an interface term once both groups are set.
void TheoryManager::InterfaceTermDetector::set_owner_bit(Term_ const* c, unsigned g) {
    TSolverIndexSet& o = mgr->term_owners[c];
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << g);
    if (!(o.mask & bit)) {
        o.mask |= bit;
        ++o.count;
        mgr->push_frame(TCombUndoFrame::OWNER_BIT, static_cast<std::int32_t>(g), c);
    }
    if (o.count > 1) add_interface_term(c);
}

void TheoryManager::InterfaceTermDetector::add_arg_position(Term_ const* c, Symbol const* s,
                                                            std::int32_t pos) {
    ArgPosSet& positions = mgr->arg_positions[c];
    if (positions.insert(ArgPos{s, pos}).second) {
        mgr->push_frame(TCombUndoFrame::ARG_POSITION, pos, c, s);
        if (positions.grows_on_insert()) growing_positions.push_back(c);
    }
}

void TheoryManager::InterfaceTermDetector::update_const_eqs() {
    for (Term_ const* e : new_const_eqs) {
        Term_ const* sides[2] = {e->get_child(0), e->get_child(1)};
        for (int k = 0; k < 2; ++k) {
            Term_ const* from = sides[1 - k];
            Term_ const* to = sides[k];
            auto it = mgr->term_owners.find(from);
            const std::uint16_t mask = it == mgr->term_owners.end() ? 0 : it->second.mask;
            for (unsigned g : {EUF_GROUP, OTHER_GROUP}) {
                if (mask >> g & 1) set_owner_bit(to, g);
            }
        }
    }
    // Bits set from here on (by this update, including this loop) travel along every constant
    // equality of their term; the trail's length is read again at every step.
    for (std::size_t k = trail_mark; k < mgr->tcomb_undo.size(); ++k) {
        const TCombUndoFrame f = mgr->tcomb_undo[k];
        if (f.kind != TCombUndoFrame::OWNER_BIT) continue;
        auto it = mgr->const_eqs_of_term.find(f.term);
        if (it == mgr->const_eqs_of_term.end()) continue;
        for (Term_ const* e : it->second) {
            Term_ const* v = e->get_child(0) == f.term ? e->get_child(1) : e->get_child(0);
            set_owner_bit(v, static_cast<unsigned>(f.value));
        }
    }
}

void TheoryManager::update_interface_terms(Term_ const* atom) {
    detector.init();
    if (detector.euf_group.empty() || detector.other_group.empty()) {
        log(3) << "theory combination not needed because some theory solvers "
               << "are not enabled, not collecting interface terms" << endlog;
        return;
    }
    visitor.visit(atom, true);
    detector.update_const_eqs();
    for (Term_ const* t : detector.new_interface_terms) {
        for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
            if (enabled[i]) solvers[i]->notify_interface_term(t);
        }
    }
}

void TheoryManager::undo_theory_combination_info(int level) {
    ie_vars.erase(level);
    while (!tcomb_undo.empty()) {
        const TCombUndoFrame f = tcomb_undo.back();
        tcomb_undo.pop_back();
        switch (f.kind) {
            case TCombUndoFrame::MARKER:
                if (f.value == level) return;
                break;
            case TCombUndoFrame::INTERFACE_TERM:
                for (TheorySolver* s : solvers) {
                    if (s) s->retract_interface_term(f.term);
                }
                interface_terms.erase(f.term);
                break;
            case TCombUndoFrame::OWNER_BIT: {
                auto it = term_owners.find(f.term);
                assert(it != term_owners.end());
                const std::uint16_t bit = static_cast<std::uint16_t>(1u << f.value);
                if (it->second.mask & bit) {
                    it->second.mask &= static_cast<std::uint16_t>(~bit);
                    if (--it->second.count == 0) term_owners.erase(f.term);
                }
                break;
            }
            case TCombUndoFrame::ARG_POSITION: {
                auto it = arg_positions.find(f.term);
                assert(it != arg_positions.end());
                it->second.erase(ArgPos{f.symbol, f.value});
                if (it->second.empty()) arg_positions.erase(f.term);
                break;
            }
            case TCombUndoFrame::CONST_EQ:
                const_eqs.erase(f.term);
                for (std::size_t j = 0; j < 2; ++j) {
                    auto it = const_eqs_of_term.find(f.term->get_child(j));
                    if (it == const_eqs_of_term.end()) continue;
                    it->second.erase(f.term);
                    if (it->second.empty()) const_eqs_of_term.erase(it->first);
                }
                break;
            case TCombUndoFrame::DETECTED:
                detected.erase(f.term);
                break;
            case TCombUndoFrame::SOLVER_BIT: {
                auto it = notified_solvers.find(f.term);
                assert(it != notified_solvers.end());
                it->second &= static_cast<std::uint16_t>(~(1u << f.value));
                if (it->second == 0) notified_solvers.erase(f.term);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- interface equalities

void TheoryManager::poll_every(std::size_t step, std::size_t period) const {
    if (termination_test && step % period == 0) (*termination_test)();
}

std::uint64_t TheoryManager::model_epoch() const {
    std::uint64_t e = 0;
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i]) e += solvers[i]->model_epoch();
    }
    return e;
}

int TheoryManager::boolean_model_found() {
    if (termination_test) (*termination_test)();
    // Without EUF nothing enforces congruence or the equalities of uninterpreted sorts, and
    // without the solver of a theory nothing decides its atoms: the complete check that
    // follows refuses the assignment if nothing changes before it.
    auto switched_off = [this] {
        return euf_needed()       ? static_cast<int>(EUF)
               : off_vars.empty() ? -1
                                  : static_cast<int>(off_vars.front().second);
    };
    missing_solver = switched_off();
    bool added = false;
    // Without interface equalities no solver gets build_abstract_model, but the non-linear
    // solver works only after it: products would never be checked.
    if ((!euf_enabled() || config->interface_eq_policy == 3) && enabled[NA]) {
        solvers[NA]->build_abstract_model();
    }
    const int level = generate_interface_equalities(&added);
    // Telling the eager equalities' atoms cleared the refusal, though they leave the
    // assignment total: it stands for the atoms as they are now.
    if (missing_solver == -1 && !added && level == -1) missing_solver = switched_off();
    // The array solver's next request rebuilds the combined model of this assignment.
    if (level == -1 && model_computer) model_computer->set_pending();
    if (added || !euf_enabled() || !cardinality) return level;
    // The classes of finite sorts must fit their sorts; lemmas wait for the engine otherwise.
    log(2) << "checking cardinality..." << endlog;
    build_model();
    // A term a solver was told (an interface term, every solver was; or one it owns) and
    // values keeps that value. Unless the EUF group sees the term too, EUF's class of it
    // constrains nothing; if it does, interface equalities keep the class in step with the
    // value, which without them only lemmas do. The solvers' own evaluation of a term they
    // were never told is no value here: an application they do not know counts as zero.
    struct Valuation final : TermValuation {
        TheoryManager* m;
        explicit Valuation(TheoryManager* mgr) : m(mgr) {}
        Kind classify(Term_ const* t) override {
            const bool shared = m->is_interface_term(t);
            if (!m->value_of_knowing_solver(t, shared)) return FREE;
            if (!shared && !(m->get_term_owners(t).mask & 1u << EUF_GROUP) &&
                !m->get_arg_positions(t)) {
                return OWNED;
            }
            return m->config->interface_eq_policy == 3 ? FREE : SHARED;
        }
    } valuation(this);
    cardinality->set_decide_values(config->parent->model_generation);
    // The check logs too: run it before this message starts.
    const bool found = cardinality->check(&valuation);
    log(2) << (found ? "    FOUND" : "    no violation") << endlog;
    return level;
}

TheoryManager::InterfaceEqIterator::InterfaceEqIterator(TheoryManager* m, bool at_end)
    : mgr(m), current(nullptr, nullptr) {
    const std::size_t n = m->ie_candidate_list.size();
    outer = inner = n;
    if (at_end || n < 2) return;
    outer = 0;
    inner = 1;
    settle();
}

TheoryManager::InterfaceEqIterator& TheoryManager::InterfaceEqIterator::operator++() {
    ++inner;
    settle();
    return *this;
}

// Moves to the first pair from (outer, inner) on that passes the pair filter.
void TheoryManager::InterfaceEqIterator::settle() {
    const std::vector<Term_ const*>& c = mgr->ie_candidate_list;
    const std::size_t n = c.size();
    while (outer < n) {
        for (; inner < n; ++inner) {
            current = mgr->do_create_interface_equality(c[outer], c[inner]);
            if (current.first) return;
        }
        ++outer;
        inner = outer + 1;
    }
    outer = inner = n;
    current = {nullptr, nullptr};
}

std::pair<Term_ const*, Term_ const*> TheoryManager::do_create_interface_equality(Term_ const* a,
                                                                                  Term_ const* b) {
    Type const* ta = a->get_symbol()->get_output_type();
    Type const* tb = b->get_symbol()->get_output_type();
    // Boolean terms have no equality atom of their own (their values are the engine's).
    if (ta == manager->get_bool_type() || tb == manager->get_bool_type() ||
        (!manager->is_subtype(ta, tb) && !manager->is_subtype(tb, ta))) {
        return {nullptr, nullptr};
    }
    // Int and Real terms meet through to_real; two compound sorts apart only by Int against
    // Real (arrays of each) have no such conversion, and a well-sorted script never equates
    // them.
    if (ta != tb && ta->get_num_components() != 0) return {nullptr, nullptr};
    if (a->get_arity() == 0 && b->get_arity() == 0 && manager->is_number(a->get_symbol()) &&
        manager->is_number(b->get_symbol())) {
        return {nullptr, nullptr};
    }
    log(3) << "creating interface equality: "
           << "[" << a->get_id() << ":" << b->get_id() << "] " << outterm(manager, a) << " <-> "
           << outterm(manager, b) << endlog;
    return {a, b};
}

// The non-negative argument positions of the members of t's EUF class, sorted by (symbol id,
// position). During a generation the classes do not change: each class is collected once.
const std::vector<TheoryManager::ClassPos>& TheoryManager::class_positions(Term_ const* t) {
    Term_ const* root = euf ? euf->get_representative(t) : t;
    if (generating) {
        auto it = class_pos_cache.find(root);
        if (it != class_pos_cache.end()) return it->second;
    }
    std::vector<ClassPos>& out = generating ? class_pos_cache[root] : class_pos_scratch;
    out.clear();
    auto add = [&](Term_ const* x) {
        if (const ArgPosSet* ps = get_arg_positions(x)) {
            for (const ArgPos& q : *ps) {
                if (q.position >= 0) out.push_back({q.symbol->get_id(), q.position, x, q.symbol});
            }
        }
    };
    class_members.clear();
    if (euf) euf->get_congruence_class(t, class_members);
    for (Term_ const* m : class_members) add(m);
    if (class_members.empty()) add(t);
    std::sort(out.begin(), out.end(), [](const ClassPos& x, const ClassPos& y) {
        return x.symbol_id != y.symbol_id ? x.symbol_id < y.symbol_id : x.position < y.position;
    });
    return out;
}

bool TheoryManager::check_same_args(Term_ const* a, Term_ const* b) {
    if (!config->pairwise_interface_eq) return true;
    // Outside a generation the second collection reuses the scratch vector: copy the first.
    std::vector<ClassPos> left_copy;
    const std::vector<ClassPos>* left = &class_positions(a);
    if (!generating) {
        left_copy = *left;
        left = &left_copy;
    }
    const std::vector<ClassPos>& right = class_positions(b);
    auto less = [](const ClassPos& x, const ClassPos& y) {
        return x.symbol_id != y.symbol_id ? x.symbol_id < y.symbol_id : x.position < y.position;
    };
    for (auto l = left->begin(), r = right.begin(); l != left->end() && r != right.end();) {
        if (less(*l, *r)) {
            ++l;
        } else if (less(*r, *l)) {
            ++r;
        } else {
            log(4) << "terms " << outterm(manager, l->member) << " and "
                   << outterm(manager, r->member) << " arguments of " << l->symbol->get_name()
                   << " in position " << l->position << endlog;
            return true;
        }
    }
    return false;
}

void TheoryManager::collect_ie_candidates() {
    ie_candidates.clear();
    ie_candidate_list.clear();
    const bool reps = config->eq_propagation && euf != nullptr;
    for (Term_ const* t : interface_terms) {
        Term_ const* c = reps ? euf->get_representative(t) : t;
        if (ie_candidates.insert(c).second) ie_candidate_list.push_back(c);
    }
}

bool TheoryManager::disagree(Term_ const* a, Term_ const* b) {
    const lbool in_euf = solvers[EUF]->equal_in_model(a, b);
    for (std::size_t i = EUF + 1; i < NUM_SOLVERS; ++i) {
        if (!enabled[i]) continue;
        const lbool in_s = solvers[i]->equal_in_model(a, b);
        if (in_s == l_True && in_euf == l_False) return true;
        // Without propagation EUF's equalities do not reach the others by themselves.
        if (!config->eq_propagation && in_s == l_False && in_euf == l_True) return true;
    }
    return false;
}

// The interpolation classifier's group tests: an equality between terms that share a group
// keeps the refutation free of mixed atoms, so such pairs are tried first (mode 0).
bool TheoryManager::ie_compatible(Term_ const* a, Term_ const* b) {
    if (!classifier) return true;
    auto groups = [&](Term_ const* t) -> const std::vector<int>& {
        auto it = ie_groups.find(t);
        if (it != ie_groups.end()) return it->second;
        return ie_groups[t] = classifier->get_compatible_groups(t, false);
    };
    const std::vector<int> ga = groups(a);  // a copy: the lookup of b may grow the table
    const std::vector<int>& gb = groups(b);
    std::size_t i = 0, j = 0;
    while (i < ga.size() && j < gb.size()) {
        if (ga[i] == gb[j]) return true;
        ga[i] < gb[j] ? ++i : ++j;
    }
    return false;
}

bool TheoryManager::tell_interface_equality_to_classifier(int var, Term_ const* eq) {
    const std::vector<int> left = classifier->get_compatible_groups(eq->get_child(0), false);
    const std::vector<int> right = classifier->get_compatible_groups(eq->get_child(1), false);
    bool added = false;
    std::size_t i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        if (left[i] < right[j]) {
            ++i;
        } else if (right[j] < left[i]) {
            ++j;
        } else {
            classifier->add_atom(var, left[i]);
            added = true;
            ++i;
            ++j;
        }
    }
    return added;
}

bool TheoryManager::get_interface_eqs_model(std::vector<Term_ const*>& eqs, int mode) {
    bool extension = false;
    for (std::size_t i = EUF + 1; i < NUM_SOLVERS; ++i) {
        if (enabled[i] && solvers[i]->is_euf_extension()) extension = true;
    }
    if (extension && euf) {
        euf->build_model(interface_terms);
    } else {
        solvers[EUF]->build_abstract_model();
    }
    bool found_new = false;
    hsh::HashMap<Term_ const*, std::size_t> group_of;
    std::vector<std::vector<Term_ const*>> groups;
    for (std::size_t i = EUF + 1; i < NUM_SOLVERS; ++i) {
        if (!enabled[i]) continue;
        TheorySolver* s = solvers[i];
        s->build_model();
        group_of.clear();
        groups.clear();
        for (Term_ const* c : ie_candidate_list) {
            if (c->get_symbol()->get_output_type() == manager->get_bool_type()) continue;
            Term_ const* v = s->get_model_value(c);
            if (!v) continue;
            auto ins = group_of.insert({v, groups.size()});
            if (ins.second) groups.emplace_back();
            groups[ins.first->second].push_back(c);
        }
        std::size_t pairs = 0;
        for (const std::vector<Term_ const*>& g : groups) {
            for (std::size_t p = 0; p < g.size(); ++p) {
                for (std::size_t q = p + 1; q < g.size(); ++q) {
                    poll_every(++pairs, 1024);
                    Term_ const* x = g[p];
                    Term_ const* y = g[q];
                    if (config->eq_propagation && !check_same_args(x, y)) continue;
                    if (mode == 0 && !ie_compatible(x, y)) continue;
                    Term_ const* eq = make_interface_equality(manager, x, y);
                    if (eq->get_arity() == 0) continue;  // true or false: nothing to decide
                    if (engine->proxy_for_term(eq) == -1) found_new = true;
                    eqs.push_back(eq);
                    if (eqs.size() > ie_batch_limit) return found_new;
                }
            }
        }
    }
    return found_new;
}

bool TheoryManager::assignment_escaped(int var, Term_ const* eq) {
    const bool is_true = engine->value(var) == l_True;
    if (polarity_checker && (config->pure_literal_filtering ||
                             (config->la.pure_equality_filtering &&
                              manager->is_subtype(eq->get_child(0)->get_symbol()->get_output_type(),
                                                  manager->get_real_type())))) {
        const Polarity p = (*polarity_checker)(eq);
        if ((is_true && p == POLARITY_NEGATIVE) || (!is_true && p == POLARITY_POSITIVE)) {
            return true;
        }
    }
    if (!config->parent->dpll.ghost_filtering) return false;
    dpll::GhostFilter* ghosts = engine->get_ghost_filter();
    dpll::Clause* reason = engine->get_reason(var);
    if (!ghosts || !reason) return false;
    const Lit lit = dpll::mk_lit(var, !is_true);
    const std::vector<dpll::Clause*>* shown = ghosts->get_clauses_of(lit);
    if (!shown || std::find(shown->begin(), shown->end(), reason) == shown->end()) return false;
    return ghosts->is_ghost(lit, true);
}

void TheoryManager::keep_from_ghosts(int var) {
    if (!config->parent->dpll.ghost_filtering) return;
    if (dpll::GhostFilter* ghosts = engine->get_ghost_filter()) ghosts->set_never_ghost(var);
    if (engine->is_decision_var(var)) engine->set_decision_var(var, true);  // back into the heap
}

bool TheoryManager::combination_needed() {
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i]) solvers[i]->build_abstract_model();
    }
    collect_ie_candidates();
    class_pos_cache.clear();
    ScopedFlag generating_now(generating);
    if (ie_candidate_list.size() > MAX_PAIR_SCAN) {
        std::vector<Term_ const*> eqs;
        get_interface_eqs_model(eqs, 1);
        for (Term_ const* eq : eqs) {
            if (disagree(eq->get_child(0), eq->get_child(1))) return true;
        }
        return false;
    }
    for (auto it = interface_eq_begin(), end = interface_eq_end(); it != end; ++it) {
        Term_ const* a = (*it).first;
        Term_ const* b = (*it).second;
        if (config->eq_propagation && !check_same_args(a, b)) continue;
        if (disagree(a, b)) return true;
    }
    return false;
}

int TheoryManager::generate_interface_equalities(bool* added) {
    *added = false;
    if (!euf_enabled()) {
        log(2) << "not generating interface equalities because the EUF solver"
               << " is not enabled" << endlog;
        return -1;
    }
    const int policy = config->interface_eq_policy;
    if (policy == 3) {
        log(2) << "not generating interface equalities because policy is OFF "
               << "in the configuration" << endlog;
        // The assignment stands only where the lazy policy would add no equality.
        if (missing_solver == -1 && combination_needed()) {
            missing_solver = static_cast<int>(NUM_SOLVERS);
        }
        return -1;
    }
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i]) solvers[i]->build_abstract_model();
    }
    const bool retracted = atoms_retracted;
    atoms_retracted = false;
    collect_ie_candidates();
    class_pos_cache.clear();
    // Cleared on every exit: the cache holds only while the classes stand still.
    ScopedFlag generating_now(generating);

    // Lazy passes: the pairs the solvers' models disagree on. With a classifier, mode 0 first
    // keeps to pairs within one interpolation group; mode 1 takes every pair.
    std::vector<Term_ const*> eqs;
    int mode = classifier ? 0 : 1;
    ie_groups.clear();
    for (;;) {
        bool found_new = false;
        if (ie_candidate_list.size() > MAX_PAIR_SCAN) {
            found_new = get_interface_eqs_model(eqs, mode);
        } else {
            for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
                if (enabled[i]) solvers[i]->build_abstract_model();
            }
            std::size_t pairs = 0;
            for (auto it = interface_eq_begin(), end = interface_eq_end(); it != end; ++it) {
                poll_every(++pairs, 1024);
                Term_ const* a = (*it).first;
                Term_ const* b = (*it).second;
                if (config->eq_propagation && !check_same_args(a, b)) continue;
                if (!disagree(a, b)) continue;
                if (mode == 0 && !ie_compatible(a, b)) continue;
                Term_ const* eq = make_interface_equality(manager, a, b);
                if (engine->proxy_for_term(eq) == -1) found_new = true;
                eqs.push_back(eq);
                if (eqs.size() > ie_batch_limit) break;
            }
        }
        if (found_new || mode == 1) break;
        mode = 1;
    }

    // Restored on every exit, a stop by the limits included.
    struct Creating {
        bool& flag;
        bool saved;
        explicit Creating(bool& f) : flag(f), saved(f) { flag = true; }
        ~Creating() { flag = saved; }
    } creating(creating_ie_atoms);
    // Every pair of interface terms can make an atom, and each atom can bring new interface
    // terms (an array equality its witness reads): the loops poll the limits.
    std::size_t steps = 0;
    std::uint64_t n_eager = 0;
    if (policy == 1 || (policy == 2 && retracted && interface_terms.size() <= MAX_PAIR_SCAN)) {
        // The equalities first: making atoms reaches the solvers, which may record new
        // interface terms.
        std::vector<Term_ const*> extra;
        for (auto it = interface_eq_begin(), end = interface_eq_end(); it != end; ++it) {
            poll_every(++steps, 1024);
            Term_ const* a = (*it).first;
            Term_ const* b = (*it).second;
            // Arrays have values only within the EUF group, so their equality reconciles no
            // two models; and each array equality brings witness reads, which are interface
            // terms again when models are on: the pairs would feed themselves.
            if (manager->is_array_type(a->get_symbol()->get_output_type())) continue;
            bool take = policy == 1;
            for (std::size_t i = EUF + 1; !take && i < NUM_SOLVERS; ++i) {
                take = enabled[i] && solvers[i]->is_interesting_interface_equality(a, b);
            }
            if (take) extra.push_back(make_interface_equality(manager, a, b));
        }
        for (Term_ const* eq : extra) {
            poll_every(++steps, 64);
            int var;
            if (engine->proxy_for_term(eq) != -1 || !engine->make_proxy(eq, &var)) continue;
            ++n_eager;
            log(2) << "added interface equality: " << outterm(manager, eq) << " - " << var
                   << endlog;
            engine->set_phase(var, 0);
            ie_vars.insert(var);
            engine->set_decision_var(var, false);
            if (classifier) tell_interface_equality_to_classifier(var, eq);
            add_lemma_literal(eq, false);
            add_lemma_literal(eq, true);
        }
    }

    std::uint64_t n_lazy = 0;
    int result = -1;
    for (Term_ const* eq : eqs) {
        poll_every(++steps, 64);
        int var;
        if (engine->make_proxy(eq, &var)) {
            ++n_lazy;
            log(4) << "added interface equality: " << outterm(manager, eq) << endlog;
            engine->set_phase(var, 0);
            ie_vars.insert(var);
            if (classifier) tell_interface_equality_to_classifier(var, eq);
        } else {
            engine->set_decision_var(var, true);
            // An assignment the solvers never saw (filtered) must be made again for them.
            if (engine->value(var) != l_Undef && engine->get_level(var) > 0 &&
                assignment_escaped(var, eq)) {
                const int l = engine->get_level(var) - 1;
                if (result == -1 || l < result) result = l;
            }
        }
        add_lemma_literal(eq, false);
        add_lemma_literal(eq, true);
        keep_from_ghosts(var);
    }

    n_necessary_ie += n_lazy;
    n_extra_ie += n_eager;
    log(2) << "generated " << n_lazy << " interface equalities" << endlog;
    *added = n_lazy != 0;
    return result;
}

}  // namespace tarn
