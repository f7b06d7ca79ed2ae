// The store's lifecycle and collection: construction, the facts of the SAT engine and the theory
// solvers, the formula check, value queries, detaching from the engine, and iteration.
#include "model/modelstore.h"

#include <cassert>
#include <exception>
#include <iostream>

#include "model/adhoccalculators.h"
#include "model/modelrootselector.h"
#include "model/modeltranscendentals.h"
#include "preprocessing/freecoder.h"
#include "preprocessing/polaritychecker.h"
#include "rewriting/iesimplifier.h"
#include "rewriting/termnormalizer.h"
#include "sat/dpllsolver.h"
#include "terms/rewritestack.h"
#include "terms/termmanager.h"
#include "theories/euf/eufsolver.h"
#include "theory/theorymanager.h"
#include "util/sort.h"
#include "util/terminationtest.h"

namespace tarn {

UnconstrainedProxies::~UnconstrainedProxies() = default;

// The terminal walk of the value layer (modelvalues.cpp).
void collect_terminals(TermManager* mgr, const std::vector<Term_ const*>& roots,
                       std::vector<Term_ const*>* out, int mode, bool pre_order,
                       std::vector<bool>* marks);

namespace {

// Whether a term contains a term that preprocessing eliminated (the source of a replayed
// record) and that the engines do not hold equal to its replacement; memoised over the DAG,
// without recursion.
class StaleFilter {
  public:
    // A term eliminated here but still a terminal of a kept atom (asserted before its
    // elimination) is live: the engine relates it only through atoms that count.
    StaleFilter(const std::vector<ModelStore::ModelData>& records,
                const std::vector<Term_ const*>& live, TheoryManager* engines)
        : engines(engines) {
        for (const auto& d : records) {
            if (d.flag) continue;
            memo[d.term] = true;
            if (d.value) replacement[d.term] = d.value;
        }
        for (Term_ const* t : live) {
            memo.erase(t);
            replacement.erase(t);
        }
        any = memo.size() != 0;
    }

    bool operator()(Term_ const* root) {
        if (!any) return false;
        stack.clear();
        stack.push_back(root);
        while (!stack.empty()) {
            Term_ const* t = stack.back();
            if (memo.find(t) != memo.end()) {
                stack.pop_back();
                continue;
            }
            bool ready = true;
            bool hit = false;
            for (Term_ const* c : *t) {
                auto it = memo.find(c);
                if (it == memo.end()) {
                    stack.push_back(c);
                    ready = false;
                } else {
                    hit = hit || (it->second && eliminated_apart(c));
                }
            }
            if (!ready) continue;
            stack.pop_back();
            memo[t] = hit;
        }
        return memo.find(root)->second && eliminated_apart(root);
    }

  private:
    // An eliminated term the engines value as its replacement names nothing stale: the
    // replayed record agrees with them (an engine's own lemma term may coincide with a term
    // that preprocessing rewrote). Decided once, when a value first names it.
    bool eliminated_apart(Term_ const* t) {
        auto it = replacement.find(t);
        if (it == replacement.end()) return true;
        Term_ const* r = it->second;
        replacement.erase(t);
        Term_ const* v = engines->get_model_value(t);
        const bool apart = !v || v != engines->get_model_value(r);
        memo[t] = apart;
        return apart;
    }

    TheoryManager* engines;
    bool any;
    hsh::HashMap<Term_ const*, bool> memo;
    hsh::HashMap<Term_ const*, Term_ const*> replacement;
    std::vector<Term_ const*> stack;
};

}  // namespace

ModelStore::ModelStore(TermManager* mgr, RewriteStack* rewrite_stack, FreeCoder* free_coder,
                       DpllSolver* dpll, TheoryManager* theory_manager,
                       PolarityChecker* polarity_checker, TermNormalizer* normalizer)
    : mgr(mgr),
      free_coder(free_coder),
      rewrite_stack(rewrite_stack),
      dpll(dpll),
      theory_manager(theory_manager),
      polarity_checker(polarity_checker),
      normalizer(normalizer),
      logger(new Logger()),
      simplifier(mgr),
      has_theory(theory_manager != nullptr),
      value_memo(new ValueMemo()) {
    if (theory_manager && theory_manager->get_config()) {
        has_config = true;
        const Configuration::Theory* c = theory_manager->get_config();
        theory_config.na_div_by_zero_mode = c->na.div_by_zero_mode;
        theory_config.bv_div_by_zero_mode = c->bv.div_by_zero_mode;
        theory_config.fp_minmax_zero_mode = c->fp.minmax_zero_mode;
        theory_config.fp_to_bv_overflow_mode = c->fp.to_bv_overflow_mode;
    }
}

ModelStore::~ModelStore() {
    if (held_by) held_by->stores.erase(this);
    for (auto& kv : calculators) delete kv.second;
    if (own_logger) delete logger;
    delete model_solver;
    delete root_selector;
}

void ModelStore::set_logger(Logger* l) {
    if (own_logger) delete logger;
    logger = l;
    own_logger = false;
}

void ModelStore::poll() const {
    if (termination_test) (*termination_test)();
}

void ModelStore::check_usable() {
    if (invalid) throw error("Invalid model");
    if (detach_failed) {
        if (detach_failed_model) throw error(detach_error);
        throw Exception(detach_error, true);
    }
}

// ---------------------------------------------------------------- collection

void ModelStore::compute() {
    state = 1;
    // A theory that refuses its values (transcendental functions) leaves no partial model
    // behind: every later query computes again and is refused again.
    struct Undo {
        int& state;
        const int pending = std::uncaught_exceptions();
        ~Undo() {
            if (std::uncaught_exceptions() > pending) state = 0;
        }
    } undo{state};
    values.clear();
    one_forms.clear();
    theory_data.clear();
    rewrite_data.clear();
    assumed_truths.clear();
    if (has_theory) {
        // The check decided transcendental functions only within enclosures: no model states
        // their values, nor those of the terms they constrain.
        std::vector<Term_ const*> roots(formulas);
        roots.insert(roots.end(), assumptions.begin(), assumptions.end());
        if (has_transcendental(mgr, roots, &walk_marks)) {
            throw Exception(transcendental_model_error);
        }
    }
    find_terminals();
    if (theory_manager && rewrite_stack) {
        for (RewriteStep* s : *rewrite_stack) {
            if (!s->is_active()) continue;
            rewrite_data.push_back(ModelData{s->src(), s->dst(), s->is_adhoc()});
        }
    }
    std::uint32_t steps = 0;
    // Atoms left out for their polarity, with their engine values: a kept atom may read one.
    hsh::HashMap<Term_ const*, bool> unread;
    for (std::int32_t v : atom_vars) {
        if ((++steps & 1023) == 0) poll();
        const lbool b = dpll->get_model_value(v);
        if (b == l_Undef) continue;
        Term_ const* a = dpll->term_for_proxy(v);
        Term_ const* value = b == l_False ? mgr->make_false() : mgr->make_true();
        const bool bool_constant = mgr->is_constant(a->get_symbol());
        if (assumed.find(a) != assumed.end()) assumed_truths.emplace_back(a, b == l_True);
        if (!theory_manager || bool_constant) values[a] = value;
        Logger& l = log(4);
        // The texts are made only for a line that prints.
        if (l.enabled()) {
            l << "DPLL MODEL: " << a->to_shallow_str() << " " << value->to_shallow_str();
        }
        l << endlog;
        if (!theory_manager) continue;
        if (!bool_constant && polarity_checker && assumed.find(a) == assumed.end()) {
            // An atom of no asserted formula (left over from a popped level or an earlier
            // check's assumptions) has an arbitrary value that no formula reads, and may
            // name constants eliminated since.
            const Polarity p = (*polarity_checker)(a);
            if (p == POLARITY_NONE || (p == POLARITY_POSITIVE && b == l_False) ||
                (p == POLARITY_NEGATIVE && b == l_True)) {
                unread.insert(std::make_pair(a, b == l_True));
                continue;
            }
        }
        // A lemma atom whose terms a check passed over (a read at the witness of arrays found
        // equal) has a value no theory checked.
        if (!theory_manager->decided_in_model(a)) continue;
        theory_data.push_back(ModelData{a, nullptr, b == l_True});
    }
    if (!theory_manager) return;
    // Theory values only for the terms of the atoms kept, and none that names an eliminated
    // term: the engine may relate a term to it through atoms that no longer count.
    std::vector<Term_ const*> kept;
    for (const ModelData& d : theory_data) kept.push_back(d.term);
    if (!unread.empty()) keep_read_atoms(unread, kept);
    // Boolean terminals of kept atoms (conditions of if-then-else terms) are live too, though
    // only the others get theory values.
    std::vector<Term_ const*> live;
    collect_terminals(mgr, kept, &live, 0, true, &walk_marks);
    for (Term_ const* t : live) {
        if (t->get_symbol()->get_output_type() != mgr->get_bool_type()) atom_terminals.push_back(t);
    }
    // The reads and arrays of the kept atoms too: the theory of the element's sort values the
    // reads, the array values are built from them, and the engine's classes join the arrays.
    {
        std::vector<Term_ const*> walk(kept);
        hsh::HashSet<Term_ const*> seen;
        while (!walk.empty()) {
            Term_ const* u = walk.back();
            walk.pop_back();
            if (u->get_arity() == 0 || !seen.insert(u).second) continue;
            if (mgr->is_quantifier(u->get_symbol())) continue;
            if ((mgr->is_array_read(u->get_symbol()) &&
                 u->get_symbol()->get_output_type() != mgr->get_bool_type()) ||
                mgr->is_array_type(u->get_symbol()->get_output_type())) {
                atom_terminals.push_back(u);
            }
            for (Term_ const* c : *u) walk.push_back(c);
        }
    }
    StaleFilter stale(rewrite_data, live, theory_manager);
    hsh::HashSet<Term_ const*> listed;
    for (Term_ const* t : atom_terminals) listed.insert(t);
    std::vector<Term_ const*> inner;
    // A theory value may be built over terms of the engines' own (an array value over the
    // reads and witness indices of its lemmas): their terminals take the engines' values too,
    // or the model would value them afresh and contradict the value built over them.
    for (std::size_t i = 0; i < atom_terminals.size(); ++i) {
        if ((++steps & 1023) == 0) poll();
        Term_ const* t = atom_terminals[i];
        // An array is valued from its class, which the engine's own terms may join: its
        // class member stands for its value here.
        Term_ const* v = mgr->is_array_type(t->get_symbol()->get_output_type())
                             ? theory_manager->get_class_member(t)
                             : theory_manager->get_model_value(t);
        if (!v || stale(v)) v = t;
        theory_data.push_back(ModelData{t, v, true});
        if (mgr->is_constant(t->get_symbol()) && is_good_model_value(v) &&
            !mgr->is_array_type(t->get_symbol()->get_output_type())) {
            values[t] = v;
        }
        if (v == t || is_good_model_value(v)) continue;
        inner.clear();
        collect_terminals(mgr, std::vector<Term_ const*>{v}, &inner, 2, true, &walk_marks);
        for (Term_ const* u : inner) {
            if (listed.insert(u).second) atom_terminals.push_back(u);
        }
    }
}

// An atom no formula constrains any more (its level popped under shallow incrementality, while
// the definitions of the if-then-else terms over it stay) is still read by a kept atom over such
// a term: the engine valued the term by the atom's value, so the model must take that value too.
void ModelStore::keep_read_atoms(hsh::HashMap<Term_ const*, bool>& unread,
                                 std::vector<Term_ const*>& kept) {
    std::vector<Term_ const*> walk(kept);
    hsh::HashSet<Term_ const*> seen;
    while (!walk.empty()) {
        Term_ const* u = walk.back();
        walk.pop_back();
        if (u->get_arity() == 0 || !seen.insert(u).second) continue;
        if (mgr->is_quantifier(u->get_symbol())) continue;
        for (Term_ const* c : *u) {
            auto it = unread.find(c);
            if (it != unread.end()) {
                const bool value = it->second;
                unread.erase(c);
                if (!theory_manager->decided_in_model(c)) continue;
                theory_data.push_back(ModelData{c, nullptr, value});
                kept.push_back(c);
            }
            walk.push_back(c);
        }
    }
}

void ModelStore::find_terminals() {
    formula_terminals.clear();
    atom_vars.clear();
    atom_terminals.clear();
    // The assumptions' terms are listed too: their values are as much part of the model.
    if (theory_manager) {
        std::vector<Term_ const*> roots(formulas);
        roots.insert(roots.end(), assumptions.begin(), assumptions.end());
        collect_terminals(mgr, roots, &formula_terminals, 3, true, &walk_marks);
    }
    // Variables made after the search have no model value.
    const int n = static_cast<int>(dpll->get_model().size());
    for (int i = 0; i < n; ++i) {
        if (!dpll->is_problem_var(i)) continue;
        Term_ const* a = dpll->term_for_proxy(i);
        if (!a || a->get_symbol()->get_output_type() != mgr->get_bool_type()) continue;
        switch (mgr->get_tag(a->get_symbol())) {
            case SymbolTag::TRUE:
            case SymbolTag::FALSE:
            case SymbolTag::AND:
            case SymbolTag::OR:
            case SymbolTag::NOT:
            case SymbolTag::IFF:
                continue;
            default:
                break;
        }
        atom_vars.push_back(i);
    }
}

// ---------------------------------------------------------------- checks and queries

void ModelStore::check_compute_full() {
    if (state != 1) return;
    // The model folds interpreted operators over values whatever the context's own
    // simplification settings are.
    OwnSimplifier own(mgr, &simplifier);
    // One build over the engine's classes; a refusal is final (a later query builds and is
    // refused again).
    try {
        compute_full();
        if (!printed_values_hold()) throw error("Invalid model");
    } catch (...) {
        reset_full();
        throw;
    }
}

void ModelStore::reset_full() {
    // No half-built model answers a later query: it is built (and refused) again, from a new
    // model solver, since the stopped build left its choices in the old one.
    state = 0;
    values.clear();
    one_forms.clear();
    release_model_solver();
    for (auto& kv : calculators) delete kv.second;
    calculators.clear();
    function_defaults.clear();
    abstract_values.clear();
    iter_built = false;
    iter_terms.clear();
    printed_ready = false;
    printed_table.clear();
    printed_memo.clear();
    cache_changes = ~std::uint64_t(0);
}

namespace {

// Writes the store's congruence classes to the stream a logger writes to.
struct ClassDump {
    const ModelStore* store;
};

std::ostream& operator<<(std::ostream& out, const ClassDump& d) {
    d.store->dump_congruence_classes(out);
    return out;
}

}  // namespace

bool ModelStore::debug_check() {
    if (state == 1) {
        compute_full();
        if (!debug_check()) throw error("Invalid model");
    }
    std::vector<Term_ const*> todo;
    hsh::HashSet<Term_ const*> seen;
    for (Term_ const* f : formulas) {
        if (normalizer) {
            RewriteStack::Paused quiet(rewrite_stack);
            f = (*normalizer)(f);
        }
        todo.push_back(f);
        while (!todo.empty()) {
            Term_ const* c = todo.back();
            todo.pop_back();
            if (mgr->get_tag(c->get_symbol()) == SymbolTag::AND) {
                for (Term_ const* a : *c) todo.push_back(a);
                continue;
            }
            Term_ const* v = get_normalized(c, false);
            if (v != mgr->make_true()) {
                Logger& l = (*logger)("MODELSTORE") << loglevel(2);
                if (l.enabled()) l << flushlog << loglevel(2) << ClassDump{this};
                log(2) << "Not satsfied: " << v->to_shallow_str() << endlog;
                return false;
            }
            if (!arith_atoms_agree(c, seen)) return false;
        }
    }
    return true;
}

// The truth of an atom in the model is its class's; the truth of its relation over the values
// of its sides must be the same. Only arithmetic atoms are compared (their sides are numbers),
// wherever they occur: also in the conditions of term if-then-else.
bool ModelStore::arith_atoms_agree(Term_ const* f, hsh::HashSet<Term_ const*>& seen) {
    Term_ const* const t = mgr->make_true();
    Term_ const* const fl = mgr->make_false();
    std::vector<Term_ const*> todo{f};
    std::vector<Term_ const*> sides;
    while (!todo.empty()) {
        Term_ const* c = todo.back();
        todo.pop_back();
        if (!seen.insert(c).second) continue;
        Symbol const* s = c->get_symbol();
        // Atoms over bound variables have no values of their own.
        if (mgr->is_quantifier(s)) continue;
        for (Term_ const* a : *c) todo.push_back(a);
        if (c->get_arity() != 2 || s->get_output_type() != mgr->get_bool_type() ||
            mgr->get_tag(s) == SymbolTag::UNKNOWN) {
            continue;
        }
        Type const* side = c->get_child(0)->get_symbol()->get_output_type();
        if (side != mgr->get_int_type() && side != mgr->get_real_type()) continue;
        sides.clear();
        bool numbers = true;
        for (Term_ const* a : *c) {
            Term_ const* v = get_normalized(a, false);
            numbers = numbers && mgr->is_number(v->get_symbol());
            sides.push_back(v);
        }
        if (!numbers) continue;
        Term_ const* by_sides = mgr->make_term(s, sides);
        Term_ const* in_model = get_normalized(c, false);
        if ((by_sides == t || by_sides == fl) && (in_model == t || in_model == fl) &&
            by_sides != in_model) {
            log(2) << "Atom against its sides: " << c->to_shallow_str() << endlog;
            return false;
        }
    }
    return true;
}

void ModelStore::dump_congruence_classes(std::ostream&) const {}

void ModelStore::dump_congruence_classes() const { dump_congruence_classes(std::cout); }

Term_ const* ModelStore::get_value(Term_ const* t) {
    check_usable();
    if (has_theory && t->get_arity() > 0) {
        if (state == 0) compute();
        check_compute_full();
        Term_ const* v = printed_value(t);
        return is_good_model_value(v) ? v : value_in_model(t);
    }
    auto it = values.find(t);
    if (it != values.end()) return it->second;
    if (!has_theory) return t;
    if (state == 0) compute();
    check_compute_full();
    return value_in_model(t);
}

Term_ const* ModelStore::get_function_value(Symbol const* f) {
    check_usable();
    std::vector<Type const*> sorts;
    mgr->is_function_type(f->get_type(), &sorts);
    std::vector<Term_ const*> args;
    for (Type const* s : sorts) args.push_back(default_value(s));
    Term_ const* any = mgr->make_uninterpreted_function(f, args);
    if (!has_theory) return get_value(any);
    if (state == 0) compute();
    check_compute_full();
    init_iter_terminals();
    auto it = function_defaults.find(f);
    if (it != function_defaults.end()) return it->second;
    // A function the listing names no application of: the value it shows for every argument
    // is the one later queries of its applications answer too.
    Term_ const* v = get_value(any);
    note_function_default(f, v);
    return v;
}

void ModelStore::HeldStores::invalidate_all() {
    for (ModelStore* m : stores) {
        m->invalidate();
        m->held_by.reset();
    }
    stores.clear();
}

void ModelStore::invalidate() {
    invalid = true;
    release_model_solver();
}

void ModelStore::release_model_solver() {
    delete model_solver;
    model_solver = nullptr;
    told.clear();
    told_done = 0;
    parents.clear();
    parents_seen.clear();
    parents_indexed = false;
    delete root_selector;
    root_selector = nullptr;
}

void ModelStore::detach(const std::shared_ptr<HeldStores>& held) {
    if (held && !held_by && !invalid) {
        held_by = held;
        held->stores.insert(this);
    }
    if (detached) return;
    try {
        if (state == 0) compute();
        if (has_theory) check_compute_full();
    } catch (const error& e) {
        detach_failed = true;
        detach_failed_model = true;
        detach_error = e.get_msg();
    } catch (const Exception& e) {
        detach_failed = true;
        detach_error = e.get_msg();
    }
    detached = true;
    // The context's logger may die before the store.
    if (!own_logger) {
        logger = new Logger();
        own_logger = true;
    }
    termination_test = nullptr;
    rewrite_stack = nullptr;
    dpll = nullptr;
    theory_manager = nullptr;
    polarity_checker = nullptr;
    normalizer = nullptr;
    free_coder = nullptr;
    proxies = nullptr;
}

void ModelStore::register_ad_hoc_rule(std::uint32_t tag, adhoccalculator::AdHocCalculator* calc) {
    if (calculators.find(tag) != calculators.end()) {
        throw Exception("AdHoc calculations for " +
                            SymbolTag::to_str(static_cast<SymbolTag::tag>(tag)) +
                            " already registered",
                        true);
    }
    calculators[tag] = calc;
}

bool ModelStore::is_proxy_for_unconstrained_term(Term_ const* t) const {
    if (proxies) return proxies->is_proxy_for_unconstrained_term(t);
    return free_coder && free_coder->is_proxy_for_unconstrained_term(t);
}

// ---------------------------------------------------------------- iteration

ModelStore::ModelIterator ModelStore::begin() {
    check_usable();
    // Terminals are collected only with a theory manager, so a Boolean-only list is empty.
    if (has_theory) {
        check_compute_full();
        init_iter_terminals();
    }
    return ModelIterator(this, iter_terms.data());
}

ModelStore::ModelIterator ModelStore::end() {
    check_usable();
    if (has_theory) {
        check_compute_full();
        init_iter_terminals();
    }
    return ModelIterator(this, iter_terms.data() + iter_terms.size());
}

const ModelStore::TermPair& ModelStore::ModelIterator::operator*() {
    current.first = *pos;
    current.second = store->get_value(*pos);
    return current;
}

}  // namespace tarn
