/*
 * Records which floating-point variables each defining atom reads, then sorts all variables seen
 * by those records. tell_atom fills the maps through the visitor, which writes to the set
 * collect_vars last pointed it at. A definition counts only while its literal is in active_lits,
 * so compute_order has to run again after that set or the maps change.
 */
#include "theories/fpic/fpdecdepmanager.h"

#include "terms/termmanager.h"
#include "theories/fpic/fpictrail.h"
#include "util/sort.h"

namespace tarn {
namespace fp {

FpDecDepManager::FpDecDepManager(TermManager* mgr) : mgr(mgr) {}

bool FpDecDepManager::is_var(Term_ const* t) const {
    return is_interval_var(*mgr, t, VarConstants::UNINTERPRETED);
}

int FpDecDepManager::TermDepCallback::visit(Term_ const* t, bool pre) {
    if (!pre) return 1;
    if (m->is_var(t) && m->mgr->is_fp_type(t->get_symbol()->get_output_type())) {
        target->insert(t);
        return 1;
    }
    return 2;
}

void FpDecDepManager::collect_vars(Term_ const* t, VarSet& target) {
    callback.target = &target;
    walker.visit(t, true);
}

void FpDecDepManager::tell_atom(Term_ const* atom) {
    const SymbolTag::tag tag = mgr->get_tag(atom->get_symbol());
    const bool eq =
        tag == SymbolTag::EQ && atom->get_arity() == 2 &&
        atom->get_child(0)->get_symbol()->get_output_type() != mgr->get_fprounding_type();
    if ((eq || tag == SymbolTag::FP_EQ) && atom->get_arity() == 2) {
        Term_ const* a = atom->get_child(0);
        Term_ const* b = atom->get_child(1);
        const bool va = is_var(a), vb = is_var(b);
        // Exactly one side must be a variable: x = y + z defines x by {y, z}, while x = y defines
        // nothing and only registers both.
        if (va != vb) {
            Term_ const* x = va ? a : b;
            Term_ const* t = va ? b : a;
            // The key is the positive literal, so active_lits must hold that same form for the
            // definition to count.
            const TheoryLit key(atom, false);
            DefMap& defs = dependencies[x];
            VarSet& s = defs[key];
            collect_vars(t, s);
            variables.insert(x);
            for (Term_ const* v : s) variables.insert(v);
            // A definition through itself defines nothing.
            if (s.find(x) != s.end()) defs.erase(key);
            return;
        }
    }
    collect_vars(atom, variables);
}

bool FpDecDepManager::depends_on(Term_ const* x, Term_ const* y) const {
    auto it = dependencies.find(x);
    if (it == dependencies.end()) return false;
    for (const auto& def : it->second) {
        if (active_lits.find(def.first) == active_lits.end()) continue;
        if (def.second.find(y) != def.second.end()) return true;
    }
    return false;
}

void FpDecDepManager::get_dependencies(Term_ const* x, VarSet& out) const {
    out.clear();
    auto it = dependencies.find(x);
    if (it == dependencies.end()) return;
    for (const auto& def : it->second) {
        if (active_lits.find(def.first) == active_lits.end()) continue;
        for (Term_ const* v : def.second) out.insert(v);
    }
}

bool FpDecDepManager::Order_lt::operator()(Term_ const* a, Term_ const* b) const {
    const bool da = m->depends_on(a, b), db = m->depends_on(b, a);
    // With no dependency, or one in both directions, the smaller id goes first. If only b's
    // definition mentions a, db is true and a comes first.
    if (da == db) return a->get_id() < b->get_id();
    return db;
}

void FpDecDepManager::compute_order() {
    order.clear();
    for (Term_ const* v : variables) order.push_back(v);
    auto defined = [this](Term_ const* t) { return dependencies.find(t) != dependencies.end(); };
    // Unstable partition: undefined variables first.
    std::size_t i = 0, j = order.size();
    // With d defined and u, v not, [d, u, v] swaps its ends to [v, u, d]; i then walks to 2, the
    // number of undefined variables.
    while (true) {
        while (i < j && !defined(order[i])) ++i;
        while (i < j && defined(order[j - 1])) --j;
        if (i >= j) break;
        std::swap(order[i], order[j - 1]);
        ++i;
        --j;
    }
    first_dependent = i;
    const Order_lt lt{this};
    if (first_dependent > 0) sortimpl::sort(order.data(), first_dependent, lt);
    if (order.size() > first_dependent)
        sortimpl::sort(order.data() + first_dependent, order.size() - first_dependent, lt);
}

}  // namespace fp
}  // namespace tarn
