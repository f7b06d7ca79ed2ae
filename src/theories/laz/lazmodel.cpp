// Integer and abstract models. In status 2 the simplex's assignment is the model; in status
// 1 the variables the Diophantine system eliminated take the values of their definitions over
// the others (which the integrality test checked against every pushed constraint).
// `build_model` takes snapshots (the simplex's model, the substitutions, the one-sided values)
// and `get_model_value` reads them under the status they were taken in: the model is asked for
// after the engine backtracked, when a constraint pushed since may have reset the status.
#include "terms/termmanager.h"
#include "theories/la/lamutation.h"
#include "theories/laz/lazsolver.h"
#include "util/exception.h"
#include "util/terminationtest.h"

namespace tarn {
namespace laz {

namespace {

// Model mutation keeps these variables integral: integer terms and the system's fresh
// variables, unless they are eliminated.
struct IntVarTest {
    TermManager* manager;
    la::LinearTermMapper* mapper;
    const DiophantineSystem* diophantine;
    bool operator()(int v) const {
        if (diophantine->has_substitution(v)) return false;
        if (diophantine->is_artificial_var(v, false)) return true;
        Term_ const* t = mapper->term(v);
        return t != nullptr && t->get_symbol()->get_output_type() == manager->get_int_type();
    }
};

}  // namespace

void Solver::build_model(const std::vector<la::Equation>& rows) {
    if (integral_status == 0)
        throw Exception("unexpected call to laz::Solver::build_model()", true);
    model_status = integral_status;
    if (integral_status == 2) {
        simplex->build_model(rows);
        return;
    }
    diophantine.build_model();
    if (integral_status == 1) {
        simplex->build_model(rows);
        return;
    }
    // The run of the internal search holds the model; eliminated variables are replaced by
    // their definitions in the rows to keep apart.
    std::vector<la::Equation> rows2(rows);
    for (la::Equation& r : rows2) diophantine.apply_model(r);
    ibb_solver->build_model(rows2);
    abstract_values.clear();
    derive_one_sided_values(false);
}

bool Solver::get_model_value(int v, QNumber* out, bool default_zero) {
    return model_value(model_status, v, out, default_zero);
}

bool Solver::model_value(int status, int v, QNumber* out, bool default_zero) {
    if (status == 0) {
        throw Exception("unexpected call to laz::Solver::get_model_value()", true);
    }
    if (status == 2) return simplex->get_value(v, out);
    const bool internal = status >= 3;
    Equation eq;
    if (diophantine.get_model_value(v, &eq)) {
        QNumber sum = eq.get_const(), y;
        for (const la::Equation::VarCoeff& vc : eq) {
            auto mv = model_values.find(vc.var);
            if (internal && mv != model_values.end()) {
                y = mv->second;
            } else if (!(internal ? internal_bb_get_value(vc.var, &y, status)
                                  : simplex->get_value(vc.var, &y))) {
                continue;
            }
            y *= vc.coeff;
            sum += y;
        }
        if (is_int_var(v) && !sum.is_integer()) throw Exception("non-integer model value", true);
        *out = sum;
        return true;
    }
    if (!internal) return simplex->get_value(v, out);
    auto mv = model_values.find(v);
    if (mv != model_values.end()) {
        *out = mv->second;
        return true;
    }
    if (internal_bb_get_value(v, out, status)) {
        if (is_int_var(v) && !out->is_integer()) throw Exception("non-integer model value", true);
        return true;
    }
    if (default_zero) {
        *out = QNumber(0);
        return true;
    }
    return false;
}

bool Solver::is_true_in_model(int c) {
    const la::LinearTerm& t = get_linear_term(c);
    QNumber sum(0);
    try {
        for (const la::Equation::VarCoeff& vc : t.linear) {
            QNumber val(0);
            if (!model_value(integral_status, vc.var, &val, false)) return false;
            val *= vc.coeff;
            sum += val;
        }
    } catch (const TerminationTest::terminated&) {
        throw;
    } catch (const Exception&) {
        return false;
    }
    const QNumber& k = t.constant;
    switch (t.relation) {
        case la::LinearTerm::LT:
            return sum < k;
        case la::LinearTerm::LE:
            return !(k < sum);
        case la::LinearTerm::EQ:
            return sum == k;
        case la::LinearTerm::NE:
            return !(sum == k);
        case la::LinearTerm::GE:
            return !(sum < k);
        case la::LinearTerm::GT:
            return k < sum;
        default:
            return false;
    }
}

void Solver::build_abstract_model(const hsh::HashSet<Term_ const*>& terms) {
    if (integral_status == 0) {
        throw Exception("unexpected call to laz::Solver::build_abstract_model()", true);
    }
    if (integral_status != 2) diophantine.build_model();
    for (Term_ const* t : terms) {
        const int v = term_mapper->variable(t, true);
        if (v == 0) continue;
        if (integral_status == 2 || !diophantine.has_substitution(v)) {
            simplex->interface_vars_.insert(v);
        } else {
            simplex->interface_vars_.erase(v);
            Equation eq;
            diophantine.get_model_value(v, &eq);
            for (const la::Equation::VarCoeff& vc : eq) simplex->interface_vars_.insert(vc.var);
        }
    }
    // In status 1 the eliminated variables follow their definitions, which the simplex does
    // not hold for the fresh variables: the assignment that was checked stays as it is. After
    // the internal search its model is left as the run produced it.
    if (integral_status == 2 && !simplex->interface_vars_.empty()) {
        simplex->do_model_mutation(IntVarTest{term_manager, term_mapper, &diophantine});
        simplex->adjust_model_for_disequalities();
    }
    if (integral_status >= 3) derive_one_sided_values(true);
}

bool Solver::get_abstract_model_value(int v, la::DNumber* out) {
    if (integral_status == 2) return simplex->get_abstract_value(v, out);
    const bool internal = integral_status >= 3;
    Equation eq;
    if (diophantine.get_model_value(v, &eq)) {
        la::DNumber sum(eq.get_const(), 0), y;
        for (const la::Equation::VarCoeff& vc : eq) {
            const bool has = internal ? internal_bb_get_abstract_value(vc.var, &y)
                                      : simplex->get_abstract_value(vc.var, &y);
            if (!has) continue;
            sum.add_mul(y, vc.coeff);
        }
        *out = sum;
        return true;
    }
    if (!internal) return simplex->get_abstract_value(v, out);
    // A variable the run did not value is 0, as in the integer model.
    if (!internal_bb_get_abstract_value(v, out)) *out = la::DNumber();
    return true;
}

bool Solver::equal_in_model(int a, int b) {
    la::DNumber va, vb;
    if (!get_abstract_model_value(a, &va) || !get_abstract_model_value(b, &vb)) return false;
    return va == vb;
}

}  // namespace laz
}  // namespace tarn
