// The store's lifecycle and collection: construction, the facts of the SAT engine and the theory
// solvers, the formula check, value queries, detaching from the engine, and iteration.
#include "model/modelstore.h"

#include <cassert>

#include "model/adhoccalculators.h"
#include "model/modelrootselector.h"
#include "preprocessing/freecoder.h"
#include "preprocessing/polaritychecker.h"
#include "rewriting/iesimplifier.h"
#include "rewriting/termnormalizer.h"
#include "sat/dpllsolver.h"
#include "terms/rewritestack.h"
#include "terms/termmanager.h"
#include "terms/termvisitor.h"
#include "theories/euf/eufsolver.h"
#include "theory/theorymanager.h"
#include "util/sort.h"

namespace tarn {

UnconstrainedProxies::~UnconstrainedProxies() = default;

namespace {

// Collects terminal terms: uninterpreted constants and applications of uninterpreted functions
// (and, unless mode is 3, term if-then-else terms). Mode 0 and 3 keep every candidate, 1 only
// Boolean ones, 2 only non-Boolean ones.
class TerminalCallback {
  public:
    TerminalCallback(TermManager* mgr, std::vector<Term_ const*>* out, int mode, bool pre_order)
        : mgr(mgr), out(out), mode(mode), pre_order(pre_order) {}

    int visit(Term_ const* t, bool pre) {
        if (pre == pre_order && is_candidate(t)) {
            const bool is_bool = t->get_symbol()->get_output_type() == mgr->get_bool_type();
            if (mode == 0 || mode == 3 || (mode == 1 && is_bool) || (mode == 2 && !is_bool)) {
                out->push_back(t);
            }
        }
        return 2;
    }

  private:
    bool is_candidate(Term_ const* t) const {
        Symbol const* s = t->get_symbol();
        const SymbolTag::tag tag = mgr->get_tag(s);
        if (tag == SymbolTag::UNKNOWN) return mgr->is_constant(s) || mgr->is_uninterpreted_function(s);
        return tag == SymbolTag::ITE && mode != 3;
    }

    TermManager* mgr;
    std::vector<Term_ const*>* out;
    int mode;
    bool pre_order;
};

// Whether a term contains a term that preprocessing eliminated (the source of a replayed
// record); memoised over the DAG, without recursion.
class StaleFilter {
  public:
    // A term eliminated here but still a terminal of a kept atom (asserted before its
    // elimination) is live: the engine relates it only through atoms that count.
    StaleFilter(const std::vector<ModelStore::ModelData>& records,
                const std::vector<Term_ const*>& live) {
        for (const auto& d : records) {
            if (!d.flag) memo[d.term] = true;
        }
        for (Term_ const* t : live) memo.erase(t);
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
                    hit = hit || it->second;
                }
            }
            if (!ready) continue;
            stack.pop_back();
            memo[t] = hit;
        }
        return memo.find(root)->second;
    }

  private:
    bool any;
    hsh::HashMap<Term_ const*, bool> memo;
    std::vector<Term_ const*> stack;
};

}  // namespace

void collect_terminals(TermManager* mgr, const std::vector<Term_ const*>& roots,
                       std::vector<Term_ const*>* out, int mode, bool pre_order,
                       std::vector<bool>* marks) {
    TerminalCallback cb(mgr, out, mode, pre_order);
    // The caller's marks (cleared again below) spare a vector as large as the term ids.
    TermVisitor<TerminalCallback> walk(&cb, true, marks);
    for (Term_ const* r : roots) walk.visit(r, false);
    walk.clear_marks();
}

ModelStore::ModelStore(TermManager* mgr, RewriteStack* rewrite_stack, FreeCoder* free_coder,
                       DpllSolver* dpll,
                       TheoryManager* theory_manager, PolarityChecker* polarity_checker,
                       TermNormalizer* normalizer)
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

Logger& ModelStore::log(int level) {
    Logger& l = (*logger)("MODELSTORE") << loglevel(level);
    if (l.enabled()) l << "MODELSTORE - ";
    return l;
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
    values.clear();
    theory_data.clear();
    rewrite_data.clear();
    find_terminals();
    if (theory_manager && rewrite_stack) {
        for (RewriteStep* s : *rewrite_stack) {
            if (!s->is_active()) continue;
            rewrite_data.push_back(ModelData{s->src(), s->dst(), s->is_adhoc()});
        }
    }
    for (std::int32_t v : atom_vars) {
        const lbool b = dpll->get_model_value(v);
        if (b == l_Undef) continue;
        Term_ const* a = dpll->term_for_proxy(v);
        Term_ const* value = b == l_False ? mgr->make_false() : mgr->make_true();
        const bool bool_constant = mgr->is_constant(a->get_symbol());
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
                continue;
            }
        }
        theory_data.push_back(ModelData{a, nullptr, b == l_True});
    }
    if (!theory_manager) return;
    // Theory values only for the terms of the atoms kept, and none that names an eliminated
    // term: the engine may relate a term to it through atoms that no longer count.
    std::vector<Term_ const*> kept;
    for (const ModelData& d : theory_data) kept.push_back(d.term);
    // Boolean terminals of kept atoms (conditions of if-then-else terms) are live too, though
    // only the others get theory values.
    std::vector<Term_ const*> live;
    collect_terminals(mgr, kept, &live, 0, true, &walk_marks);
    for (Term_ const* t : live) {
        if (t->get_symbol()->get_output_type() != mgr->get_bool_type()) atom_terminals.push_back(t);
    }
    StaleFilter stale(rewrite_data, live);
    for (Term_ const* t : atom_terminals) {
        Term_ const* v = theory_manager->get_model_value(t);
        if (!v || stale(v)) v = t;
        theory_data.push_back(ModelData{t, v, true});
        if (mgr->is_constant(t->get_symbol()) && is_good_model_value(v)) values[t] = v;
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

// ---------------------------------------------------------------- model solver access

void ModelStore::tell(Term_ const* t) {
    if (!model_solver->has_node(t)) model_solver->tell_atom(t);
}

bool ModelStore::has_model_node(Term_ const* t) const {
    return model_solver && model_solver->has_node(t);
}

Term_ const* ModelStore::representative(Term_ const* t) {
    tell(t);
    return model_solver->get_representative(t);
}

void ModelStore::add_model_constraint(Term_ const* lit, bool polarity) {
    tell(lit);
    model_solver->push_constraint(lit, polarity);
    if (!model_solver->check()) throw error("Invalid model");
}

void ModelStore::add_model_equality(Term_ const* e) {
    // A told equality may sit in a class of its own (through congruence or a Boolean equality)
    // that its assertion must meet; Boolean sides can link it to such classes later.
    if (!mgr->is_equality(e->get_symbol()) || model_solver->has_node(e) ||
        e->get_child(0)->get_symbol()->get_output_type() == mgr->get_bool_type()) {
        add_model_constraint(e, true);
        return;
    }
    tell(e->get_child(0));
    tell(e->get_child(1));
    model_solver->assert_equal(e->get_child(0), e->get_child(1), e);
    if (!model_solver->check()) throw error("Invalid model");
}

bool ModelStore::unmergeable_terms(Term_ const* t1, Term_ const* t2) {
    Term_ const* e = make_interface_equality(mgr, t1, t2);
    model_solver->push_checkpoint();
    tell(e);
    model_solver->push_constraint(e, true);
    const bool r = model_solver->check();
    model_solver->backtrack(1);
    return !r;
}

// ---------------------------------------------------------------- checks and queries

void ModelStore::check_compute_full() {
    if (state != 1) return;
    // The model folds interpreted operators over values whatever the context's own
    // simplification settings are.
    OwnSimplifier own(mgr, &simplifier);
    compute_full();
    if (!debug_check()) throw error("Invalid model");
}

bool ModelStore::debug_check() {
    if (state == 1) {
        compute_full();
        if (!debug_check()) throw error("Invalid model");
    }
    std::vector<Term_ const*> todo;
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
                log(2) << "Not satsfied: " << v->to_shallow_str() << endlog;
                return false;
            }
        }
    }
    return true;
}

Term_ const* ModelStore::get_value(Term_ const* t) {
    check_usable();
    auto it = values.find(t);
    if (it != values.end()) return it->second;
    if (!has_theory) return t;
    if (state == 0) compute();
    check_compute_full();
    Term_ const* v = do_get_value(t);
    put_value(t, v);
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
    delete model_solver;
    model_solver = nullptr;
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

namespace {

// Head symbol id, then term id.
struct ModelIter_lt {
    bool operator()(Term_ const* a, Term_ const* b) const {
        const std::uint64_t sa = a->get_symbol()->get_id(), sb = b->get_symbol()->get_id();
        if (sa != sb) return sa < sb;
        return a->get_id() < b->get_id();
    }
};

}  // namespace

void ModelStore::init_iter_terminals() {
    if (iter_built) return;
    iter_built = true;
    iter_terms = formula_terminals;
    if (iter_terms.empty()) return;
    struct Building {
        bool& flag;
        explicit Building(bool& f) : flag(f) { flag = true; }
        ~Building() { flag = false; }
    } building(iter_building);
    // Applications of the listed functions that only the engine's atoms hold (terms that
    // preprocessing made) have values the listing must show as well.
    hsh::HashSet<Symbol const*> functions;
    for (Term_ const* t : formula_terminals) {
        if (t->get_arity() > 0) functions.insert(t->get_symbol());
    }
    for (Term_ const* t : atom_terminals) {
        if (t->get_arity() > 0 && functions.find(t->get_symbol()) != functions.end() &&
            model_solver->has_node(t)) {
            iter_terms.push_back(t);
        }
    }
    OwnSimplifier own(mgr, &simplifier);
    std::vector<Term_ const*> args;
    for (Term_ const*& t : iter_terms) {
        if (t->get_arity() == 0) continue;
        args.clear();
        for (Term_ const* a : *t) args.push_back(get_value(a));
        Term_ const* nt = mgr->make_term(t->get_symbol(), args);
        if (nt != t) take_congruent_value(t, nt);
        t = nt;
    }
    sortimpl::sort(iter_terms.data(), iter_terms.size(), ModelIter_lt());
    std::size_t k = 1;
    for (std::size_t i = 1; i < iter_terms.size(); ++i) {
        if (iter_terms[i] != iter_terms[k - 1]) iter_terms[k++] = iter_terms[i];
    }
    iter_terms.resize(k);
    for (std::size_t i = 0; i < iter_terms.size(); ++i) {
        Term_ const* t = iter_terms[i];
        if (t->get_arity() == 0 || (i > 0 && iter_terms[i - 1]->get_symbol() == t->get_symbol())) {
            continue;
        }
        function_defaults[t->get_symbol()] = get_value(t);
    }
}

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
