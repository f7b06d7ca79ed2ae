#include "theories/na/namodel.h"

#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"
#include "theories/na/nasolverinterface.h"
#include "theory/nestedcontext.h"
#include "util/exception.h"

namespace tarn {
namespace na {

ModelEvaluator::~ModelEvaluator() = default;

lbool compare_values(const QNumber& a, const QNumber& b, la::LinearTerm::op op) {
    switch (op) {
        case la::LinearTerm::LT:
            return lbool::from_bool(a < b);
        case la::LinearTerm::LE:
            return lbool::from_bool(a <= b);
        case la::LinearTerm::EQ:
            return lbool::from_bool(a == b);
        case la::LinearTerm::NE:
            return lbool::from_bool(a != b);
        case la::LinearTerm::GE:
            return lbool::from_bool(a >= b);
        case la::LinearTerm::GT:
            return lbool::from_bool(a > b);
        default:
            return l_Undef;
    }
}

lbool ModelEvaluator::cmp_model(Term_ const* lhs, Term_ const* rhs, la::LinearTerm::op op,
                                bool abs) {
    QNumber a, b;
    if (!get_model(lhs, a) || !get_model(rhs, b)) return l_Undef;
    if (abs) {
        if (a.is_neg()) a = -a;
        if (b.is_neg()) b = -b;
    }
    return compare_values(a, b, op);
}

LinearModelEvaluator::~LinearModelEvaluator() { reset(); }

void LinearModelEvaluator::reset() {
    for (auto& e : cache) delete e.second;
    cache.clear();
}

bool LinearModelEvaluator::get_model(Term_ const* t, QNumber& value) {
    auto it = cache.find(t);
    if (it != cache.end()) {
        if (!it->second) return false;
        value = *it->second;
        return true;
    }
    QNumber* v = nullptr;
    if (mgr->is_number(t->get_symbol(), &value)) {
        v = new QNumber(value);
    } else if (Term_ const* m = la->get_model_value(t)) {
        if (mgr->is_number(m->get_symbol(), &value)) v = new QNumber(value);
    }
    cache[t] = v;
    return v != nullptr;
}

}  // namespace na

void NaModelEvaluator::reset() {
    LinearModelEvaluator::reset();
    env = nullptr;
    subst = nullptr;
}

bool NaModelEvaluator::get_model(Term_ const* t, QNumber& value) {
    if (!env) return LinearModelEvaluator::get_model(t, value);
    Term_ const* image = t;
    if (subst) {
        auto it = subst->find(t);
        if (it != subst->end()) image = it->second;
    }
    Term_ const* v = env->get_model_value(image);
    if (!v) return LinearModelEvaluator::get_model(t, value);
    return mgr->is_number(v->get_symbol(), &value);
}

}  // namespace tarn

// ------------------------------------------------------------------ the solver's evaluation

namespace tarn {

// Bottom-up over sums and products with an explicit stack; every other term is a leaf read
// from the model. With `exact` products are their factors' product, else their model value.
bool NaSolverInterface::get_value(Term_ const* t, QNumber& value, bool exact) {
    auto tag_of = [&](Term_ const* u) { return manager->get_tag(u->get_symbol()); };
    value_stack.clear();
    value_stack.push_back(t);
    while (!value_stack.empty()) {
        Term_ const* s = value_stack.back();
        if (value_cache.find({s, exact}) != value_cache.end()) {
            value_stack.pop_back();
            continue;
        }
        const SymbolTag::tag tag = tag_of(s);
        const bool sum = tag == SymbolTag::PLUS && s->get_arity() > 0;
        const bool prod = tag == SymbolTag::TIMES && s->get_arity() > 0;
        QNumber v;
        if (!sum && !prod) {
            value_stack.pop_back();
            if (!evaluator->get_model(s, v)) {
                value_stack.clear();
                return false;
            }
            value_cache[{s, exact}] = v;
            continue;
        }
        if (prod && !exact && evaluator->get_model(s, v)) {
            value_stack.pop_back();
            value_cache[{s, exact}] = v;
            continue;
        }
        bool ready = true;
        for (Term_ const* a : *s) {
            if (value_cache.find({a, exact}) == value_cache.end()) {
                value_stack.push_back(a);
                ready = false;
            }
        }
        if (!ready) continue;
        value_stack.pop_back();
        v = sum ? QNumber(0) : QNumber(1);
        for (Term_ const* a : *s) {
            const QNumber& av = value_cache.find({a, exact})->second;
            if (sum) {
                v += av;
            } else {
                v *= av;
            }
        }
        value_cache[{s, exact}] = v;
    }
    value = value_cache.find({t, exact})->second;
    return true;
}

lbool NaSolverInterface::cmp_values(Term_ const* lhs, Term_ const* rhs, la::LinearTerm::op op) {
    QNumber a, b;
    if (!get_value(lhs, a, false) || !get_value(rhs, b, false)) return l_Undef;
    return na::compare_values(a, b, op);
}

namespace {

// Whether the exact value of t reads only constants and numerals: sums and products over
// symbols of arity 0. Any other application (an uninterpreted function, an array read, an
// if-then-else, a division, ...) has a model value that does not follow the product's true
// value, so an atom over it cannot be judged by evaluation.
bool pure_arith(TermManager* mgr, Term_ const* t, std::vector<Term_ const*>& stack) {
    stack.clear();
    stack.push_back(t);
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        if (u->get_arity() == 0) continue;
        const SymbolTag::tag tag = mgr->get_tag(u->get_symbol());
        if (tag != SymbolTag::PLUS && tag != SymbolTag::TIMES) return false;
        for (Term_ const* a : *u) stack.push_back(a);
    }
    return true;
}

}  // namespace

bool NaSolverInterface::is_conflict(Term_ const* p) {
    auto it = products.find(p);
    if (it == products.end() || it->second.atoms.empty()) return false;
    bool judged = true;
    std::vector<Term_ const*> scratch;
    for (auto& entry : it->second.atoms) {
        Term_ const* a = entry.first;
        auto as = assignment.find(a);
        const bool b = as != assignment.end() && as->second;
        const SymbolTag::tag tag = manager->get_tag(a->get_symbol());
        QNumber l, r;
        if ((tag == SymbolTag::LEQ || tag == SymbolTag::EQ) && a->get_arity() == 2 &&
            pure_arith(manager, a->get_child(0), scratch) &&
            pure_arith(manager, a->get_child(1), scratch) && get_value(a->get_child(0), l, true) &&
            get_value(a->get_child(1), r, true)) {
            const bool holds = tag == SymbolTag::LEQ ? l <= r : l == r;
            if (holds == b) continue;
        }
        judged = false;
        break;
    }
    if (judged) return false;
    QNumber vx, vy, vp;
    if (!get_value(p->get_child(0), vx, true) || !get_value(p->get_child(1), vy, true) ||
        !evaluator->get_model(p, vp)) {
        return true;
    }
    return vp != vx * vy;
}

namespace {

bool holds_nonlinear_product(TermManager* mgr, Term_ const* t) {
    std::vector<Term_ const*> stack{t};
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        const SymbolTag::tag tag = mgr->get_tag(u->get_symbol());
        if (tag == SymbolTag::TIMES && u->get_arity() == 2 &&
            !mgr->is_number(u->get_child(0)->get_symbol()) &&
            !mgr->is_number(u->get_child(1)->get_symbol())) {
            return true;
        }
        if (tag == SymbolTag::PLUS || tag == SymbolTag::TIMES) {
            for (Term_ const* a : *u) stack.push_back(a);
        }
    }
    return false;
}

}  // namespace

Term_ const* NaSolverInterface::get_model_value(Term_ const* t) {
    // With transcendental functions only the linear values are known: the array models built
    // during a check read those. A model for the user is refused before any value is read.
    if (nta_model || nta.needed()) return nullptr;
    if (satenv_model && satenv) {
        // Only arithmetic values come from the nested model; the other solvers keep theirs.
        Type const* ty = t->get_symbol()->get_output_type();
        if (ty != manager->get_real_type() && ty != manager->get_int_type()) return nullptr;
        auto it = satenv_subst.find(t);
        return satenv->get_model_value(it != satenv_subst.end() ? it->second : t);
    }
    // The linear value of a product variable may differ from the product of its factors'
    // values; the model gives the product's true value.
    if (!holds_nonlinear_product(manager, t)) return nullptr;
    if (!values_for_model) {
        evaluator->reset();
        value_cache.clear();
        values_for_model = true;
    }
    QNumber v;
    if (!get_value(t, v, true)) return nullptr;
    return manager->make_number(v);
}

}  // namespace tarn
