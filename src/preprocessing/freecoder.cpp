// The conversion works on one formula's parent graph: `session_parents` lists, per sub-term,
// its distinct parents with a flag that is cleared when the parent leaves the formula (it was
// replaced, or lost its own last parent). A term is examined again whenever it may have become
// free (its parent count dropped) or replaceable (a free operand appeared), through a FIFO
// work queue, so the whole pass is linear in the formula's DAG apart from the rebuild.
#include "preprocessing/freecoder.h"

#include <algorithm>
#include <cassert>

#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "terms/termvisitor.h"
#include "util/logger.h"

namespace tarn {

FreeCoder::test_fun::~test_fun() = default;

Term_ const* FreeCoder::FreeCodeRewriteStep::dst() const { return coder->get_proxy_term(proxy); }

bool FreeCoder::FreeCodeRewriteStep::is_active() const { return !coder->is_restored(proxy); }

FreeCoder::FreeCoder(TermManager* mgr, RewriteStack* stack)
    : term_manager(mgr), logger(new Logger()), rewrite_stack(stack) {
    free_test_funs.push_back(new BVFreeCoderTest(mgr, this));
    free_test_funs.push_back(new BoolFreeCoderTest(mgr, this));
    free_test_funs.push_back(new ArrayFreeCoderTest(mgr, this));
}

FreeCoder::~FreeCoder() {
    for (test_fun* f : free_test_funs) delete f;
    if (owns_logger) delete logger;
}

void FreeCoder::set_logger(Logger* l) {
    if (owns_logger) delete logger;
    logger = l;
    owns_logger = false;
}

Logger& FreeCoder::log() { return (*logger)("FREECODER") << loglevel(2) << "FREECODER - "; }

Term_ const* FreeCoder::get_proxy_term(Term_ const* proxy) const {
    auto it = proxy_term.find(proxy);
    return it == proxy_term.end() ? nullptr : it->second;
}

bool FreeCoder::is_proxy_for_unconstrained_term(Term_ const* t) const {
    auto it = proxy_term.find(t);
    if (it == proxy_term.end()) return false;
    if (it->second != t) return true;
    // An input found free may be chosen only while it is the free operand of a live proxy:
    // an input found free whose parent stayed in the formula is constrained there.
    if (is_restored(t)) return false;
    auto cp = child_proxy.find(t);
    return cp != child_proxy.end() && cp->second && !is_restored(cp->second);
}

bool FreeCoder::is_input(Term_ const* t) const {
    return term_manager->is_constant(t->get_symbol());
}

bool FreeCoder::is_replaceable(Term_ const* t) const {
    if (is_input(t)) return appeared_inputs.find(t) == appeared_inputs.end();
    return replaceable_terms.find(t) != replaceable_terms.end();
}

unsigned FreeCoder::parent_count(Term_ const* t) const {
    auto it = session_parents.find(t);
    return it == session_parents.end() ? 0 : it->second.live;
}

Term_ const* FreeCoder::single_parent(Term_ const* t) const {
    auto it = session_parents.find(t);
    if (it == session_parents.end() || it->second.live != 1) return nullptr;
    return reinterpret_cast<Term_ const*>(it->second.xor_live);
}

bool FreeCoder::has_parent(Term_ const* c, Term_ const* parent) const {
    return live_edges.find(Edge(c, parent)) != live_edges.end();
}

bool FreeCoder::clear_parent(Term_ const* c, Term_ const* parent) {
    if (!live_edges.erase(Edge(c, parent))) return false;
    Parents& ps = session_parents[c];
    --ps.live;
    ps.xor_live ^= reinterpret_cast<std::uintptr_t>(parent);
    return true;
}

bool FreeCoder::is_free_in_this_session(Term_ const* t) {
    if (!is_replaceable(t) || parent_count(t) != 1) return false;
    if (is_input(t) && proxy_term.find(t) == proxy_term.end()) proxy_term[t] = t;
    return true;
}

bool FreeCoder::child_still_frees_parent_in_current_session(Term_ const* child,
                                                            Term_ const* parent) const {
    auto it = child_proxy.find(child);
    return it != child_proxy.end() && it->second == parent && !is_restored(child);
}

bool FreeCoder::apply_freerulers(Term_ const* t, bool first_form) {
    for (test_fun* f : free_test_funs) {
        if ((*f)(t, first_form)) return true;
    }
    return false;
}

bool FreeCoder::can_be_declared_replaceable(Term_ const* t) {
    if (is_input(t)) return is_free_in_this_session(t);
    return apply_freerulers(t, true);
}

Term_ const* FreeCoder::proxy_of(Term_ const* t) {
    // The same term always gets the same proxy.
    std::string name = ".free_" + std::to_string(t->get_id()) + "_";
    return term_manager->make_constant(
        term_manager->make_symbol(name, t->get_symbol()->get_output_type()));
}

void FreeCoder::clear_queue() {
    work_queue.clear();
    queued.clear();
}

void FreeCoder::queue(Term_ const* t) {
    if (queued.insert(t).second) work_queue.push_back(t);
}

Term_ const* FreeCoder::dequeue() {
    Term_ const* t = work_queue.front();
    work_queue.pop_front();
    queued.erase(t);
    return t;
}

void FreeCoder::collect_terms(Term_ const* t, std::vector<Term_ const*>& out) {
    struct Cb {
        std::vector<Term_ const*>* out;
        int visit(Term_ const* n, bool pre) {
            if (!pre) out->push_back(n);
            return 2;
        }
    } cb{&out};
    TermVisitor<Cb> v(&cb, true, &term_manager->get_visit_marks());
    v.visit(t, true);
}

void FreeCoder::open_session() {
    session_calls = 0;
    session_open = true;
    restore_formula = term_manager->make_true();
}

Term_ const* FreeCoder::operator()(Term_ const* formula) {
    clear_queue();  // an error may have left a conversion midway
    session_parents.clear();
    live_edges.clear();
    term_proxy.clear();
    free_operands.clear();
    new_proxies.clear();
    if (session_calls == 0 && !child_proxy.empty()) {
        formula = evaluate_according_to_replacable_terms(formula);
    }
    order.clear();
    collect_terms(formula, order);
    std::vector<Term_ const*> candidates;
    std::vector<Term_ const*> to_restore;
    for (Term_ const* t : order) {
        for (Term_ const* c : *t) {
            if (!live_edges.insert(Edge(c, t)).second) continue;
            Parents& ps = session_parents[c];
            ++ps.live;
            ps.xor_live ^= reinterpret_cast<std::uintptr_t>(t);
        }
    }
    for (Term_ const* c : order) {
        if (!is_input(c)) continue;
        // An input that is the whole formula has no parent to replace, but it is seen all the
        // same (and gives back what an earlier elimination took from it).
        const bool has_parent = session_parents.find(c) != session_parents.end();
        if (appeared_inputs.find(c) == appeared_inputs.end()) {
            session_inputs.insert(c);
            if (has_parent && is_free_in_this_session(c)) candidates.push_back(single_parent(c));
        }
        auto cp = child_proxy.find(c);
        if (cp != child_proxy.end() && cp->second) to_restore.push_back(c);
    }
    if (session_calls == 0) {
        for (Term_ const* c : to_restore) {
            if (!is_restored(c)) queue(c);
        }
        restore_formula = calculate_constraints_that_must_be_restored();
    }
    for (Term_ const* p : candidates) queue(p);
    const std::size_t walk_calls = 2 * order.size();
    Term_ const* result = replace_replaceable_terms(formula);
    push_steps();
    log() << "We can replace " << new_proxies.size() << " / " << walk_calls << " .." << endlog;
    log() << "We can replace: " << endlog;
    for (Term_ const* p : new_proxies) {
        log() << outterm(term_manager, p) << " <== " << proxy_term[p] << endlog;
    }
    ++session_calls;
    return result;
}

// The model store replays the steps newest first, and for each chooses the free operands of
// its term (those whose child_proxy entry is the step's proxy) given the values of the rest.
// So a step must come after the step of the proxy around it (which chooses its proxy's value)
// and after the steps that choose any other operand it reads (an input that became free when
// the term reading it was replaced). Neither the order of declaration nor the nesting order
// alone gives that; the steps of one conversion are pushed in this dependency order.
void FreeCoder::push_steps() {
    if (!rewrite_stack || new_proxies.empty()) return;
    TermSet fresh;
    for (Term_ const* p : new_proxies) fresh.insert(p);
    auto before = [&](Term_ const* p, std::vector<Term_ const*>& out) {
        out.clear();
        auto add = [&](Term_ const* c) {
            auto it = child_proxy.find(c);
            if (it == child_proxy.end() || !it->second || it->second == p) return;
            if (fresh.find(it->second) != fresh.end()) out.push_back(it->second);
        };
        add(p);
        if (Term_ const* t = get_proxy_term(p)) {
            // Operands read may sit deep inside a non-free operand.
            std::vector<Term_ const*> sub;
            collect_terms(t, sub);
            for (Term_ const* c : sub) {
                if (is_input(c)) add(c);
            }
        }
    };
    std::vector<Term_ const*> replay;  // processing order
    TermSet placed, open;
    std::vector<std::pair<Term_ const*, std::size_t>> dfs;
    std::vector<std::vector<Term_ const*>> preds;
    for (Term_ const* root : new_proxies) {
        if (placed.find(root) != placed.end()) continue;
        dfs.assign(1, {root, 0});
        preds.assign(1, {});
        before(root, preds.back());
        open.insert(root);
        while (!dfs.empty()) {
            auto& top = dfs.back();
            std::vector<Term_ const*>& ps = preds[dfs.size() - 1];
            if (top.second < ps.size()) {
                Term_ const* q = ps[top.second++];
                // A proxy already in progress would close a cycle: keep the order found so far.
                if (placed.find(q) != placed.end() || open.find(q) != open.end()) continue;
                open.insert(q);
                dfs.emplace_back(q, 0);
                preds.emplace_back();
                before(q, preds.back());
                continue;
            }
            replay.push_back(top.first);
            placed.insert(top.first);
            open.erase(top.first);
            dfs.pop_back();
            preds.pop_back();
        }
    }
    for (std::size_t i = replay.size(); i-- > 0;) {
        rewrite_stack->push_rewrite(FreeCodeRewriteStep(this, replay[i]));
    }
}

void FreeCoder::close_session(Term_ const*& constraints) {
    log() << "Restoring the following constraints: " << restore_formula << " .." << endlog;
    constraints = restore_formula;
    restore_formula = nullptr;
    session_open = false;
    for (Term_ const* t : session_inputs) {
        if (appeared_inputs.insert(t).second) undo_trail.push_back({2, t, nullptr});
    }
    session_inputs.clear();
}

Term_ const* FreeCoder::restore_inputs(Term_ const* t) {
    assert(!session_open);
    clear_queue();
    order.clear();
    collect_terms(t, order);
    for (Term_ const* c : order) {
        if (!is_input(c)) continue;
        if (appeared_inputs.insert(c).second) undo_trail.push_back({2, c, nullptr});
        auto cp = child_proxy.find(c);
        if (cp != child_proxy.end() && cp->second && !is_restored(c)) queue(c);
    }
    return calculate_constraints_that_must_be_restored();
}

void FreeCoder::declare_replaceable(Term_ const* t) {
    Term_ const* p = proxy_of(t);  // may throw on a name clash; nothing is recorded then
    log() << t << " (" << t->get_id() << ") is replaceable " << endlog;
    replaceable_terms.insert(t);
    term_proxy[t] = p;
    std::vector<Term_ const*>& ops = free_operands[t];
    ops.clear();
    for (Term_ const* c : *t) {
        if (is_free_in_this_session(c)) {
            ops.push_back(c);
            log() << c << " is a free child responsible for this .." << endlog;
        }
    }
    new_proxies.push_back(p);
    session_inputs.insert(p);
    undo_trail.push_back({0, p, t});
}

Term_ const* FreeCoder::replace_replaceable_terms(Term_ const* formula) {
    while (!work_queue.empty()) {
        Term_ const* t = dequeue();
        if (!is_replaceable(t) && can_be_declared_replaceable(t)) {
            declare_replaceable(t);
            for (Term_ const* c : *t) {
                if (is_free_in_this_session(c) || !clear_parent(c, t)) continue;
                if (parent_count(c) < 2) queue(c);
            }
        } else if (parent_count(t) == 0 && t != formula) {
            for (Term_ const* c : *t) {
                if (clear_parent(c, t)) queue(c);
            }
        }
        if (is_free_in_this_session(t)) {
            Term_ const* p = single_parent(t);
            if (!is_replaceable(p)) queue(p);
        }
    }
    return evaluate_according_to_replacable_terms(formula);
}

Term_ const* FreeCoder::evaluate_according_to_replacable_terms(Term_ const* formula) {
    order.clear();
    collect_terms(formula, order);
    TermMap result;
    for (Term_ const* t : order) {
        args.clear();
        bool changed = false;
        for (Term_ const* c : *t) {
            Term_ const* r = result[c];
            changed |= r != c;
            args.push_back(r);
        }
        Term_ const* r = changed ? term_manager->make_term(t->get_symbol(), args) : t;
        if (!is_input(t) && replaceable_terms.find(t) != replaceable_terms.end()) {
            auto tp = term_proxy.find(t);
            Term_ const* p = tp != term_proxy.end() ? tp->second : proxy_of(t);
            proxy_term[p] = r;
            auto fo = free_operands.find(t);
            if (fo != free_operands.end()) {
                for (Term_ const* c : fo->second) child_proxy[result[c]] = p;
            }
            r = p;
        }
        result[t] = r;
    }
    return result[formula];
}

Term_ const* FreeCoder::calculate_constraints_that_must_be_restored() {
    Term_ const* formula = term_manager->make_true();
    std::vector<Term_ const*> consts;
    while (!work_queue.empty()) {
        Term_ const* x = dequeue();
        restore_unconstraint_formula_for_proxy(x, formula);
        auto cp = child_proxy.find(x);
        if (cp != child_proxy.end() && cp->second) {
            Term_ const* q = cp->second;
            Term_ const* qt = get_proxy_term(q);
            if ((!qt || !apply_freerulers(qt, false)) && !is_restored(q)) queue(q);
        }
        Term_ const* xt = get_proxy_term(x);
        if (!xt) continue;
        consts.clear();
        collect_terms(xt, consts);
        for (Term_ const* v : consts) {
            if (!is_input(v)) continue;
            auto vp = child_proxy.find(v);
            Term_ const* owner = vp == child_proxy.end() ? nullptr : vp->second;
            if (owner != x && !is_restored(v)) queue(v);
        }
    }
    return formula;
}

void FreeCoder::restore_unconstraint_formula_for_proxy(Term_ const* x, Term_ const*& formula) {
    restored_terms.insert(x);
    Term_ const* t = get_proxy_term(x);
    // Without a term (an input never found free) there is nothing to equate it with.
    if (t && t != x) {
        Term_ const* c = x->get_symbol()->get_output_type() == term_manager->get_bool_type()
                             ? term_manager->make_iff(t, x)
                             : term_manager->make_equal(t, x);
        log() << "restoring the constraint for " << outterm(term_manager, x) << " <== " << c
              << endlog;
        formula = term_manager->make_and(formula, c);
    }
    undo_trail.push_back({1, x, nullptr});
}

void FreeCoder::push_backtrack_point() {
    log() << "pushing bt point " << endlog;
    undo_trail.push_back({3, nullptr, nullptr});
}

void FreeCoder::pop_backtrack_point() {
    log() << "poping bt point " << endlog;
    while (!undo_trail.empty()) {
        UndoStep u = undo_trail.back();
        undo_trail.pop_back();
        switch (u.kind) {
            case 0:
                // The term as declared, which rewriting may have changed since.
                replaceable_terms.erase(u.declared);
                proxy_term.erase(u.term);
                child_proxy.erase(u.term);
                log() << "The term proxied by " << outterm(term_manager, u.term)
                      << " is no longer replacable .." << endlog;
                break;
            case 1:
                restored_terms.erase(u.term);
                log() << "The constraints corresponding to " << outterm(term_manager, u.term)
                      << " are no longer restored .." << endlog;
                break;
            case 2:
                appeared_inputs.erase(u.term);
                child_proxy.erase(u.term);
                log() << outterm(term_manager, u.term) << " will be considered a fresh var again .."
                      << endlog;
                break;
            default:
                return;
        }
    }
}

}  // namespace tarn
