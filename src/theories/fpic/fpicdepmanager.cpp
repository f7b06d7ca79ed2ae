/*
 * Files constraints under the terms they mention, reading a disjunction's bounds directly and
 * walking a literal's atom with a visitor that appends to the same map.
 */
#include "theories/fpic/fpicdepmanager.h"

#include "terms/termmanager.h"
#include "theories/fpic/fpictrail.h"

namespace tarn {
namespace fp {

FpIntervalConstraintDepManager::FpIntervalConstraintDepManager(TermManager* mgr,
                                                               FpIntervalDomain& d)
    : mgr(mgr), domain(&d) {}

int FpIntervalConstraintDepManager::DepVisitor::visit(Term_ const* t, bool pre) {
    if (!pre) return 1;
    // Returning 1 keeps the walk out of the arguments of a filed leaf application; other terms
    // return 2 so their arguments are visited.
    if (is_interval_var(*m.mgr, t, VarConstants::ANY)) {
        m.constraints_by_term[t].push_back(c);
        return 1;
    }
    return 2;
}

void FpIntervalConstraintDepManager::register_constraint(FpConstraint const* c) {
    if (auto bc = dynamic_cast<FpBoundsConstraint const*>(c)) {
        for (const FpBoundElement& e : *bc) constraints_by_term[e.term()].push_back(c);
        return;
    }
    visitor.c = c;
    walker.visit(static_cast<FpTLitConstraint const*>(c)->lit.atom(), true);
}

}  // namespace fp
}  // namespace tarn
