// Model values of the lazy bit-vector solver: a term with bits reads them off the inner
// engine's model; a term without bits is evaluated bottom-up from its subterms' values by
// rebuilding each operator over numerals with the manager's simplification on (an explicit
// stack; the traversal marks stay allocated across calls). Leaves without value, alien
// applications and term-level if-then-else count as 0 of their width. A rebuilt term that is
// ill-typed or does not fold to a numeral has no value.
#include <cstdlib>

#include "numbers/numbers.h"
#include "sat/dpllsolver.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/bveagermodelevaluator.h"
#include "theories/bv/lazy/bvlazyinterface.h"

namespace tarn {
namespace bv {
namespace lazy {

Term_ const* LazyBVSolverInterface::do_get_model_value(Term_ const* t, bool evaluate) {
    std::uint64_t w = 0;
    if (!manager->is_bv_type(t->get_symbol()->get_output_type(), &w)) return nullptr;
    std::vector<BvLit> bits;
    if (clausifier->get_bits(t, bits)) {
        QNumber value(0);
        for (std::size_t i = bits.size(); i-- > 0;) {
            const BvLit b = bits[i];
            bool one = b == l_true;
            if (b != l_true && b != l_false && b != l_undef) {
                const lbool v = dpll_solver->get_model_value(std::abs(b) - 2);
                if (v != l_Undef) one = (v == l_True) != (b < 0);
            }
            if (one) value += BVNumber::pow2(i);
        }
        return manager->make_bv_number(value, w);
    }
    if (evaluate && !clausifier->is_terminal(t)) return evaluate_with_current_model(t);
    return manager->is_number(t->get_symbol()) ? t : nullptr;
}

Term_ const* LazyBVSolverInterface::evaluate_with_current_model(Term_ const* t) {
    TermManager::SettingsScope scope(manager);
    manager->set_term_simplification(true);
    eval_cache.clear();
    eval_stack.assign(1, t);
    enum : std::uint8_t { ENTERED = 1, FINISHED = 2 };
    auto mark = [&](Term_ const* s) -> std::uint8_t& {
        const std::uint64_t id = s->get_id();
        if (id >= marks.size()) marks.resize(id + 1 + id / 2, 0);
        return marks[id];
    };
    while (!eval_stack.empty()) {
        Term_ const* s = eval_stack.back();
        std::uint8_t& m = mark(s);
        if (m & FINISHED) {
            eval_stack.pop_back();
            continue;
        }
        if (!(m & ENTERED)) {
            m |= ENTERED;
            marked.push_back(s->get_id());
            bool descend = false;
            if (eval_cache.find(s) == eval_cache.end()) {
                if (Term_ const* v = do_get_model_value(s, false)) {
                    eval_cache[s] = v;
                } else if (s->get_arity() > 0 && !is_alien(s) &&
                           !manager->is_term_ite(s->get_symbol())) {
                    descend = true;
                } else {
                    // A leaf without value, an alien application or a term-level ite: 0 of
                    // its width; no value when it is not a bit-vector.
                    std::uint64_t w = 0;
                    eval_cache[s] = manager->is_bv_type(s->get_symbol()->get_output_type(), &w)
                                        ? manager->make_bv_number(0, w)
                                        : nullptr;
                }
            }
            if (descend) {
                bool pushed = false;
                for (Term_ const* a : *s) {
                    if (!(mark(a) & FINISHED)) {
                        eval_stack.push_back(a);
                        pushed = true;
                    }
                }
                if (pushed) continue;
            }
        }
        eval_stack.pop_back();
        mark(s) |= FINISHED;
        if (eval_cache.find(s) != eval_cache.end()) continue;
        eval_args.clear();
        Term_ const* value = nullptr;
        bool complete = true;
        for (Term_ const* a : *s) {
            auto it = eval_cache.find(a);
            if (it == eval_cache.end() || !it->second) {
                complete = false;
                break;
            }
            eval_args.push_back(it->second);
        }
        if (complete) {
            try {
                value = manager->make_term(s->get_symbol(), eval_args);
            } catch (const TermManager::error&) {
                value = nullptr;
            }
            if (value && !manager->is_number(value->get_symbol())) {
                // The simplifier leaves a division by zero unfolded.
                value = value->get_arity() != 2
                            ? nullptr
                            : fold_division_by_zero(manager, value->get_symbol(),
                                                    value->get_child(0), value->get_child(1));
            }
        }
        eval_cache[s] = value;
    }
    for (const std::uint64_t id : marked) marks[id] = 0;
    marked.clear();
    auto it = eval_cache.find(t);
    Term_ const* r = it == eval_cache.end() ? nullptr : it->second;
    eval_cache.clear();
    return r;
}

lbool LazyBVSolverInterface::equal_in_model(Term_ const* a, Term_ const* b) {
    Term_ const* va = do_get_model_value(a, true);
    if (!va) return l_Undef;
    Term_ const* vb = do_get_model_value(b, true);
    if (!vb) return l_Undef;
    return va == vb ? l_True : l_False;
}

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
