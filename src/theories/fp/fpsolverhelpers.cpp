/*
 * Sorts terms for the floating-point engines by symbol tag, arity and output type, and computes a
 * term's value bottom-up from values of its leaves. The classifiers keep no state and read what
 * they need from the term manager. evaluate_with_model drives a visitor that fills a cache local
 * to the call: leaves come from the model, and inner terms are rebuilt over their children's
 * values so that the manager folds them. The answer is null when a leaf has no value, and also
 * when the final term does not fold to one.
 */
#include "theories/fp/fpsolverhelpers.h"

#include <vector>

#include "rewriting/termsimplifications.h"
#include "terms/termmanager.h"
#include "terms/termvisitor.h"

namespace tarn {
namespace fp {

bool is_alien(TermManager* mgr, Term_ const* t) {
    // Equalities nest only through their arguments' heads, so this loop replaces recursion.
    for (;;) {
        Symbol const* s = t->get_symbol();
        const SymbolTag::tag tag = mgr->get_tag(s);
        if (tag == SymbolTag::EQ) {
            if (is_alien(mgr, t->get_child(0))) return true;
            t = t->get_child(1);
            continue;
        }
        // Both tests are ranges over the tag enumeration, so they depend on its order: a tag
        // placed between the end points becomes non-alien here without further change.
        if ((tag >= SymbolTag::FP_EQ && tag <= SymbolTag::FP_FROM_UBV) ||
            (tag >= SymbolTag::FP_ISNAN && tag <= SymbolTag::FP_FROM_IEEEBV)) {
            return false;
        }
        Type const* ty = s->get_output_type();
        const bool is_fp = mgr->is_fp_type(ty);
        if (!is_fp && ty != mgr->get_fprounding_type()) return true;
        if (mgr->is_constant(s) || mgr->is_term_ite(s) || mgr->is_number(s)) return false;
        if (is_fp) return true;
        // Only rounding-mode terms get this far; one with arguments is alien, one without is not.
        return s->get_arity() > 0;
    }
}

bool is_terminal(TermManager* mgr, Term_ const* t) {
    Symbol const* s = t->get_symbol();
    if (s->get_arity() == 0) return true;
    switch (mgr->get_tag(s)) {
        case SymbolTag::ITE:
        case SymbolTag::ARRAY_READ:
        case SymbolTag::FP_FROM_SBV:
        case SymbolTag::FP_FROM_UBV:
            return true;
        default:
            return mgr->is_uninterpreted_function(s);
    }
}

bool is_concrete_rounding(TermManager* mgr, Term_ const* t) {
    Symbol const* s = t->get_symbol();
    return mgr->is_fprounding_even(s) || mgr->is_fprounding_zero(s) ||
           mgr->is_fprounding_plus_inf(s) || mgr->is_fprounding_minus_inf(s);
}

Term_ const* rounding_constant(TermManager* mgr, int i) {
    switch (i) {
        case 0:
            return mgr->make_fprounding_even();
        case 1:
            return mgr->make_fprounding_zero();
        case 2:
            return mgr->make_fprounding_plus_inf();
        default:
            return mgr->make_fprounding_minus_inf();
    }
}

bool should_handle(TermManager* mgr, Term_ const* t) {
    switch (mgr->get_tag(t->get_symbol())) {
        case SymbolTag::FP_EQ:
        case SymbolTag::FP_LT:
        case SymbolTag::FP_LE:
        case SymbolTag::FP_ISNAN:
        case SymbolTag::FP_ISINF:
        case SymbolTag::FP_ISZERO:
        case SymbolTag::FP_ISSUBNORMAL:
        case SymbolTag::FP_ISNORMAL:
        case SymbolTag::FP_ISNEG:
        case SymbolTag::FP_ISPOS:
            return true;
        case SymbolTag::EQ: {
            Type const* ty = t->get_child(0)->get_symbol()->get_output_type();
            return mgr->is_fp_type(ty) || ty == mgr->get_fprounding_type();
        }
        default:
            return false;
    }
}

namespace {

class ModelEvaluatorVisitor {
  public:
    ModelEvaluatorVisitor(TermManager* mgr, const hsh::HashMap<Term_ const*, IEEEFloat>& model,
                          hsh::HashMap<Term_ const*, Term_ const*>* cache)
        : mgr(mgr), model(model), cache(cache) {}

    bool failed = false;

    // On the way down, a term found in the cache or the model answers 1, one whose children (if
    // any) come next answers 2, and a failure answers 0 after emptying the cache. On the way up
    // the term is rebuilt from its children's cached values.
    int visit(Term_ const* u, bool pre) {
        if (pre) {
            if (cache->find(u) != cache->end()) return 1;
            auto it = model.find(u);
            if (it != model.end()) {
                const IEEEFloat& v = it->second;
                (*cache)[u] = mgr->make_fp_bits_number(v.get_bits(), v.get_format().exp_width,
                                                       v.get_format().mant_width);
                return 1;
            }
            Symbol const* s = u->get_symbol();
            // Numerals must be caught before the leaf test below: they have no arguments, so
            // is_terminal would hold for them and the evaluation would fail.
            if (mgr->is_number(s)) {
                (*cache)[u] = u;
                return 2;
            }
            if (s->get_output_type() != mgr->get_fprounding_type()) {
                if (is_terminal(mgr, u)) return fail();
                return 2;
            }
            if (!is_concrete_rounding(mgr, u)) return fail();
            (*cache)[u] = u;
            return 2;
        }
        if (cache->find(u) != cache->end()) return 1;
        args.clear();
        // The lookup is not checked: it relies on each child having been visited, and so cached,
        // before its parent comes up.
        for (Term_ const* c : *u) args.push_back(cache->find(c)->second);
        Term_ const* v = mgr->make_term(u->get_symbol(), args);
        (*cache)[u] = v;
        return 1;
    }

  private:
    int fail() {
        failed = true;
        cache->clear();
        return 0;
    }

    TermManager* mgr;
    const hsh::HashMap<Term_ const*, IEEEFloat>& model;
    hsh::HashMap<Term_ const*, Term_ const*>* cache;
    std::vector<Term_ const*> args;
};

}  // namespace

Term_ const* evaluate_with_model(TermManager* mgr,
                                 const hsh::HashMap<Term_ const*, IEEEFloat>& model,
                                 Term_ const* t) {
    TermManager::SettingsScope scope(mgr);
    // make_term folds operators over values only with simplification on; otherwise the rebuilt
    // term stays an application and the value test at the end gives null.
    mgr->set_term_simplification(true);
    hsh::HashMap<Term_ const*, Term_ const*> cache;
    ModelEvaluatorVisitor callback(mgr, model, &cache);
    TermVisitor<ModelEvaluatorVisitor> visitor(&callback, true);
    visitor.visit(t, true);
    if (callback.failed) return nullptr;
    auto it = cache.find(t);
    if (it == cache.end()) return nullptr;
    // An operator the simplifier does not fold leaves a term that is no value: no answer.
    return termsimpl::is_value(mgr, it->second, false) ? it->second : nullptr;
}

}  // namespace fp
}  // namespace tarn
