#include "theories/bv/eagerclausesink.h"

#include "sat/dpllsolver.h"
#include "util/terminationtest.h"

namespace tarn {
namespace bv {
namespace eager {

BvLit EagerClauseSink::new_atom() {
    const int var = dpll->new_var();
    handed_out(var);
    return from_var(var);
}

void EagerClauseSink::handed_out(int var) {
    if (!dpll->has_preprocessor()) return;
    if (freezing) {
        dpll->set_frozen(var, true);
    } else {
        handed.push_back(var);
    }
}

void EagerClauseSink::freeze_variables() {
    if (freezing) return;
    freezing = true;
    for (const int var : handed) {
        if (var < dpll->next_var()) dpll->set_frozen(var, true);
    }
    handed.clear();
    handed.shrink_to_fit();
}

bool EagerClauseSink::get_proxy(Term_ const* t, BvLit* out) {
    if (!proxies) return false;
    // make_proxy on a term that has a variable reports the atom as reused to the theory
    // manager, which is meant for assertions naming it again, not for the atom being told.
    int var = dpll->proxy_for_term(t);
    if (var < 0) dpll->make_proxy(t, &var);
    handed_out(var);
    *out = from_var(var);
    return true;
}

void EagerClauseSink::add_clause() {
    const bool keep = clause_to_dpll(current_clause, buffer);
    current_clause.clear();
    if (keep) dpll->add_clause_inplace(buffer, false, true);
    buffer.clear();
    if (termination && (++clauses & 0xffff) == 0) (*termination)();
}

lbool EagerClauseSink::value(int var, bool from_model) const {
    if (from_model || dpll->has_preprocessor()) return dpll->get_model_value(var);
    if (var < 0 || var >= dpll->next_var()) return l_Undef;
    return dpll->value(var);
}

}  // namespace eager
}  // namespace bv
}  // namespace tarn
