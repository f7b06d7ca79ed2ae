// The linearization check: a purely linear problem, in a nested context, that implies the
// current one. Every product x*y becomes a proxy constant P that must equal c*y whenever x is
// one of a few fixed values c (its current true value, 0, 1, -1), symmetrically for y, and one
// factor must take one of them; a model of that problem is a model of the original, exact and
// rational. Divisions and term if-then-else get unconstrained proxies (their own axioms are on
// the trail), so the nested problem only over-constrains products.
#include <string>

#include "config/configuration.h"
#include "terms/termmanager.h"
#include "theories/na/nasolverinterface.h"
#include "theory/nestedcontext.h"
#include "util/hashmap.h"
#include "util/logger.h"
#include "util/rusage.h"
#include "util/terminationtest.h"

namespace tarn {

Term_ const* NaSolverInterface::make_proxy(Term_ const* t, const char* tag) {
    const std::string name = std::string(".") + tag + std::to_string(t->get_id());
    return manager->make_constant(manager->make_symbol(name, t->get_symbol()->get_output_type()));
}

namespace {

// The image of t: products, divisions and term if-then-else already in `subst` (or met) are
// replaced by their proxies, every other term is rebuilt over its arguments' images. The memo
// is shared by all formulas of one check, so each subterm is rebuilt once.
Term_ const* substitute(NaSolverInterface* solver, TermManager* mgr, Term_ const* t,
                        hsh::HashMap<Term_ const*, Term_ const*>& subst,
                        hsh::HashSet<Term_ const*>& visited) {
    std::vector<Term_ const*> stack{t}, args;
    while (!stack.empty()) {
        Term_ const* s = stack.back();
        if (subst.find(s) != subst.end()) {
            stack.pop_back();
            continue;
        }
        if (visited.insert(s).second) {
            if (mgr->is_term_ite(s->get_symbol())) {
                subst[s] = solver->make_proxy(s, "{ite}");
                stack.pop_back();
                continue;
            }
            bool pushed = false;
            for (Term_ const* a : *s) {
                if (subst.find(a) == subst.end()) {
                    stack.push_back(a);
                    pushed = true;
                }
            }
            if (pushed) continue;
        }
        stack.pop_back();
        if (s->get_arity() == 0) {
            subst[s] = s;
            continue;
        }
        args.clear();
        bool same = true;
        for (Term_ const* a : *s) {
            Term_ const* img = subst.find(a)->second;
            same = same && img == a;
            args.push_back(img);
        }
        subst[s] = same ? s : mgr->make_term(s->get_symbol(), args);
    }
    return subst.find(t)->second;
}

}  // namespace

bool NaSolverInterface::check_sat() {
    if (!config->sat_check_enabled || !factory) return false;
    na::CpuTimeScope timer(sat_check_time);
    ++num_sat_checks;
    sat_check_succeeded = false;
    if (satenv) {
        satenv->reset_assertions();
    } else {
        Configuration c;
        c.model_generation = true;
        c.preprocessor.toplevel_propagation = false;
        c.theory.na.enabled = false;
        satenv.reset(factory->create(c, manager));
    }
    static const TerminationTest never;
    satenv->set_termination_test(termination_test ? termination_test : &never);
    satenv_subst.clear();

    Term_ const* zero = manager->make_number(0);
    Term_ const* one = manager->make_number(1);
    Term_ const* minus1 = manager->make_number(-1);
    std::vector<Term_ const*> conds;
    for (auto& e : products) {
        Term_ const* p = e.first;
        Term_ const* x = p->get_child(0);
        Term_ const* y = p->get_child(1);
        Term_ const* P = make_proxy(p, "{na-fmul}");
        satenv_subst[p] = P;
        QNumber vx, vy;
        if (!get_value(x, vx, true) || !get_value(y, vy, true)) {
            log(2, "NA") << "check_sat: failure to get model value for [" << p->get_id() << "] "
                         << p << endlog;
            return false;
        }
        auto special = [](const QNumber& v) { return v.is_zero() || v == 1 || v == -1; };
        Term_ const* cx = manager->make_number(vx);
        Term_ const* cy = manager->make_number(vy);
        auto implies = [&](Term_ const* f, Term_ const* c, Term_ const* val) {
            conds.push_back(manager->make_or(manager->make_not(manager->make_equal(f, c)),
                                             manager->make_equal(P, val)));
        };
        const bool distinct = x != y;
        if (!special(vx)) implies(x, cx, manager->make_times(cx, y));
        if (distinct && !special(vy)) implies(y, cy, manager->make_times(cy, x));
        implies(x, zero, zero);
        implies(x, one, y);
        implies(x, minus1, manager->make_times(minus1, y));
        if (distinct) {
            implies(y, zero, zero);
            implies(y, one, x);
            implies(y, minus1, manager->make_times(minus1, x));
        }
        Term_ const* d = manager->make_or(
            manager->make_or(manager->make_equal(x, zero), manager->make_equal(x, one)),
            manager->make_equal(x, minus1));
        if (!special(vx)) d = manager->make_or(d, manager->make_equal(x, cx));
        if (distinct) {
            d = manager->make_or(d, manager->make_equal(y, zero));
            d = manager->make_or(d, manager->make_equal(y, one));
            d = manager->make_or(d, manager->make_equal(y, minus1));
            if (!special(vy)) d = manager->make_or(d, manager->make_equal(y, cy));
        }
        conds.push_back(d);
    }
    for (auto& e : divisions) satenv_subst[e.first] = make_proxy(e.first, "{na-fdiv}");

    hsh::HashSet<Term_ const*> visited;
    auto add = [&](const char* what, Term_ const* f) {
        Term_ const* g = substitute(this, manager, f, satenv_subst, visited);
        log(4, "NA") << what << g << " to satenv" << endlog;
        satenv->assert_formula(g);
    };
    for (TheoryLit l : trail) {
        add("adding constraint: ", l.negated() ? manager->make_not(l.atom()) : l.atom());
    }
    for (TheoryEq* e : theory_eqs) add("adding theory eq: ", manager->make_equal(e->lhs, e->rhs));
    for (Term_ const* c : conds) add("adding cond: ", c);

    int r;
    try {
        r = satenv->check();
    } catch (const TerminationTest::terminated& t) {
        // The nested integer layer giving up is a failed check, not an outer answer.
        if (t.get_msg() != "incomplete") throw;
        r = -1;
    }
    log(2, "NA") << "check_sat: " << (r == 1 ? "ok!" : "fail") << endlog;
    return r == 1;
}

}  // namespace tarn
