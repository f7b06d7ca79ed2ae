// Model check for tests: substitutes the values a solver reported into formulas and checks that
// they come out true. The model is read only through a `ModelSource` (the context's answers:
// the (term, value) entries and single value queries), never from the model store itself, and
// the evaluation shares no code with the store's: interpreted operators are folded over values
// by a plain term simplifier, uninterpreted applications take the reported entry for their
// argument values, else a value query of the application, which must give the value of the
// function's first entry (what a listing of the model shows for other arguments).
//
// A read from an array value passes over writes at other index values to the constant array;
// two array values are equal when they agree at every written index and in their constant
// parts unless the writes reach every index, over an enumerated or Bool index sort when they
// agree at every value; array values standing as indices or elements compare so too. Other
// values are canonical terms (one NaN per format), so an equality of two of them holds exactly
// when they are the same term.
// A bit-vector division by zero has its SMT-LIB value unless the solver was told to leave it
// unspecified. Operations the simplifier leaves unfolded because their result is unspecified
// (division by zero, bit-vector division by zero in that mode, fp.min/fp.max of zeros, out-of-range
// fp.to_sbv/fp.to_ubv) take the value query of the sub-term, and two such sub-terms with equal
// operator and argument values must get equal values. Formulas with quantifiers are reported
// unchecked.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "api/environment.h"
#include "rewriting/stdtermsimplifier.h"
#include "rewriting/termsimplifications.h"
#include "terms/termmanager.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {
namespace modelcheck {

// Where the reported model comes from.
class ModelSource {
  public:
    virtual ~ModelSource() = default;
    // Every reported (term, value) entry.
    virtual void entries(std::vector<std::pair<Term_ const*, Term_ const*>>& out) = 0;
    // The reported value of one term.
    virtual Term_ const* value(Term_ const* t) = 0;
};

// The answers of a solving context.
class EnvSource : public ModelSource {
  public:
    explicit EnvSource(Environment& env) : env(env) {}
    void entries(std::vector<std::pair<Term_ const*, Term_ const*>>& out) override {
        for (auto it = env.model_begin(), end = env.model_end(); it != end; ++it) {
            out.push_back(*it);
        }
    }
    Term_ const* value(Term_ const* t) override { return env.get_model_value(t); }

  private:
    Environment& env;
};

struct Result {
    bool ok = true;
    bool unchecked = false;  // a formula with a quantifier was met
    std::string message;     // the first failure
};

class Checker {
  public:
    // With `exact_div_zero` a bit-vector division by zero has its SMT-LIB value (the solver's
    // default); without, it is unspecified.
    Checker(TermManager* mgr, ModelSource& source, bool exact_div_zero = true)
        : mgr(mgr), source(source), simp(mgr), exact_div_zero(exact_div_zero) {
        std::vector<std::pair<Term_ const*, Term_ const*>> list;
        source.entries(list);
        for (const auto& e : list) {
            entries[e.first] = e.second;
            // A listing shows the first entry of a function for every argument it does not
            // name (the else branch of get-model).
            Symbol const* f = e.first->get_symbol();
            if (e.first->get_arity() > 0 && otherwise.find(f) == otherwise.end()) {
                otherwise[f] = e.second;
            }
            if (e.first->get_arity() > 0) points[f].push_back(e);
        }
    }

    // Every formula must reduce to true, every assumption to its polarity.
    Result check(const std::vector<Term_ const*>& formulas,
                 const std::vector<TheoryLit>& assumptions = {}) {
        Result r;
        Scope scope(mgr, &simp);
        for (Term_ const* f : formulas) {
            if (!expect(f, mgr->make_true(), r)) return r;
        }
        for (TheoryLit l : assumptions) {
            if (!expect(l.atom(), l.negated() ? mgr->make_false() : mgr->make_true(), r)) {
                return r;
            }
        }
        return r;
    }

  private:
    class Scope {
      public:
        Scope(TermManager* m, TermSimplifier* s)
            : m(m), saved(m->get_simplifier()), flag(m->get_term_simplification()) {
            m->set_simplifier(s);
            m->set_term_simplification(true);
        }
        ~Scope() {
            m->set_simplifier(saved);
            m->set_term_simplification(flag);
        }

      private:
        TermManager* m;
        TermSimplifier* saved;
        bool flag;
    };

    bool expect(Term_ const* f, Term_ const* want, Result& r) {
        bool quantified = false;
        Term_ const* v = eval(f, quantified, r);
        if (quantified) {
            r.unchecked = true;
            return true;
        }
        if (!r.ok) return false;
        if (v != want) {
            r.ok = false;
            r.message = "formula " + f->to_str() + " evaluates to " + v->to_str();
            return false;
        }
        return true;
    }

    bool is_value(Term_ const* t) { return termsimpl::is_value(mgr, t, true); }

    // A bit-vector division or remainder by zero under the SMT-LIB semantics: bvudiv gives all
    // ones, bvsdiv all ones for a non-negative dividend and one for a negative one, the
    // remainders the dividend; null for any other term.
    Term_ const* bv_div_zero(Symbol const* s, const std::vector<Term_ const*>& args) {
        const SymbolTag::tag tag = mgr->get_tag(s);
        if (!exact_div_zero || (tag != SymbolTag::BV_UDIV && tag != SymbolTag::BV_SDIV &&
                                tag != SymbolTag::BV_UREM && tag != SymbolTag::BV_SREM)) {
            return nullptr;
        }
        QNumber a, b;
        std::uint64_t w = 0;
        if (!mgr->is_number(args[0]->get_symbol(), &a) ||
            !mgr->is_number(args[1]->get_symbol(), &b) || !(b == QNumber(0)) ||
            !mgr->is_bv_type(args[0]->get_symbol()->get_output_type(), &w)) {
            return nullptr;
        }
        const QNumber ones = BVNumber::pow2(w) - QNumber(1);
        if (tag == SymbolTag::BV_UDIV) return mgr->make_bv_number(ones, w);
        if (tag == SymbolTag::BV_SDIV) {
            return mgr->make_bv_number(a.get_bit(w - 1) ? QNumber(1) : ones, w);
        }
        return args[0];
    }

    bool unspecified(Symbol const* s, const std::vector<Term_ const*>& args) {
        switch (mgr->get_tag(s)) {
            case SymbolTag::BV_UDIV:
            case SymbolTag::BV_SDIV:
            case SymbolTag::BV_UREM:
            case SymbolTag::BV_SREM:
                if (exact_div_zero) return false;
                [[fallthrough]];
            case SymbolTag::DIVIDE: {
                QNumber q;
                return mgr->is_number(args[1]->get_symbol(), &q) && q == QNumber(0);
            }
            case SymbolTag::FP_MIN:
            case SymbolTag::FP_MAX:
            case SymbolTag::FP_TO_SBV:
            case SymbolTag::FP_TO_UBV:
                return true;
            default:
                return false;
        }
    }

    // Bottom-up over an explicit stack; the value of every sub-term, or null after a failure.
    Term_ const* eval(Term_ const* root, bool& quantified, Result& r) {
        std::vector<std::pair<Term_ const*, bool>> stack{{root, false}};
        std::vector<Term_ const*> args;
        while (!stack.empty()) {
            auto [t, expanded] = stack.back();
            if (cache.find(t) != cache.end()) {
                stack.pop_back();
                continue;
            }
            Symbol const* s = t->get_symbol();
            if (mgr->is_quantifier(s)) {
                quantified = true;
                return nullptr;
            }
            if (!expanded) {
                stack.back().second = true;
                for (Term_ const* c : *t) stack.push_back({c, false});
                continue;
            }
            stack.pop_back();
            Term_ const* v;
            if (t->get_arity() == 0) {
                if (is_value(t)) {
                    v = t;
                } else {
                    auto it = entries.find(t);
                    v = it != entries.end() ? it->second : source.value(t);
                }
            } else {
                args.clear();
                for (Term_ const* c : *t) args.push_back(cache.find(c)->second);
                if (mgr->is_uninterpreted_function(s)) {
                    Term_ const* app = mgr->make_term(s, args);
                    auto it = entries.find(app);
                    if (it != entries.end()) {
                        v = it->second;
                    } else if (Term_ const* p = equal_point(s, args)) {
                        v = p;
                    } else {
                        v = source.value(t);
                        auto o = otherwise.find(s);
                        if (o != otherwise.end() && o->second != v) {
                            return fail(r, "value " + v->to_str() + " of " + t->to_str() +
                                               " is not the listed default " + o->second->to_str());
                        }
                    }
                } else if (mgr->is_equality(s) && args.size() == 2 && is_value(args[0]) &&
                           is_value(args[1]) && arrays_equal(args[0], args[1]) < 0) {
                    // Values are canonical, so = is their identity whatever the simplifier
                    // folds: floats by bit pattern (-0 and +0 differ, NaN equals NaN),
                    // rounding modes as values.
                    v = args[0] == args[1] ? mgr->make_true() : mgr->make_false();
                } else {
                    v = mgr->is_array_read(s) ? read_value(args[0], args[1]) : bv_div_zero(s, args);
                    if (v == nullptr) v = mgr->make_term(s, args);
                    if (!is_value(v) || unspecified(s, args)) {
                        int same;
                        if (mgr->is_equality(s) && (same = arrays_equal(args[0], args[1])) >= 0) {
                            v = same ? mgr->make_true() : mgr->make_false();
                        } else if (mgr->is_equality(s) && is_value(args[0]) && is_value(args[1])) {
                            v = args[0] == args[1] ? mgr->make_true() : mgr->make_false();
                        } else if (unspecified(s, args)) {
                            v = source.value(t);
                            Term_ const* key = mgr->make_term(s, args);
                            auto it = partial.find(key);
                            if (it == partial.end()) {
                                partial[key] = v;
                            } else if (it->second != v) {
                                return fail(r, "two values for " + key->to_str());
                            }
                        } else {
                            return fail(r, "no value for " + t->to_str() + " (folds to " +
                                               v->to_str() + ")");
                        }
                    }
                }
            }
            if (!is_value(v))
                return fail(r, "reported non-value " + v->to_str() + " for " + t->to_str());
            cache[t] = v;
        }
        return cache.find(root)->second;
    }

    // The element a read from an array value gives: writes at other index values are passed
    // over down to the constant array; null when an index is not a value.
    Term_ const* read_value(Term_ const* array, Term_ const* index) {
        while (mgr->is_array_write(array->get_symbol())) {
            Term_ const* at = array->get_child(1);
            const int same = same_value(at, index);
            if (same == 1) return array->get_child(2);
            if (same < 0) return nullptr;
            array = array->get_child(0);
        }
        return mgr->is_array_const(array->get_symbol()) ? array->get_child(0) : nullptr;
    }

    // Whether two values are equal: 1 or 0, -1 when one is no value. Array values (of nested
    // sorts only) are compared by their elements.
    int same_value(Term_ const* x, Term_ const* y) {
        if (x == y) return 1;
        if (!is_value(x) || !is_value(y)) return -1;
        const int same = arrays_equal(x, y);
        return same < 0 ? 0 : same;
    }

    // Whether two array values (writes over a constant array) agree at every index written in
    // either and in their constant parts: 1 or 0, -1 when they are not both such values.
    int arrays_equal(Term_ const* a, Term_ const* b) {
        std::vector<Term_ const*> at;
        for (Term_ const* x : {a, b}) {
            while (mgr->is_array_write(x->get_symbol())) {
                at.push_back(x->get_child(1));
                x = x->get_child(0);
            }
            if (!mgr->is_array_const(x->get_symbol())) return -1;
        }
        if (a == b) return 1;
        // Over a small finite index sort the constant parts may be hidden everywhere: compare
        // at every value.
        Type const* index = nullptr;
        std::vector<Term_ const*> domain;
        mgr->is_array_type(a->get_symbol()->get_output_type(), &index);
        if (index == mgr->get_bool_type()) {
            domain = {mgr->make_true(), mgr->make_false()};
        } else {
            QNumber size;
            if (!mgr->is_finite_domain_type(index, &size) || QNumber(256) < size ||
                !mgr->get_finite_domain(index, &domain, 0)) {
                domain.clear();
            }
        }
        for (Term_ const* i : domain.empty() ? at : domain) {
            Term_ const* va = read_value(a, i);
            Term_ const* vb = read_value(b, i);
            if (va == nullptr || vb == nullptr) return -1;
            const int same = same_value(va, vb);
            if (same <= 0) return same;
        }
        if (!domain.empty()) return 1;
        while (mgr->is_array_write(a->get_symbol())) a = a->get_child(0);
        while (mgr->is_array_write(b->get_symbol())) b = b->get_child(0);
        const int same = same_value(a->get_child(0), b->get_child(0));
        if (same != 0) return same;
        // Different constant parts are hidden only where the writes reach every index (a
        // finite sort of arrays); written indices may be one value in two forms.
        const std::uint64_t n = value_count(index, at.size());
        if (n == 0) return 0;
        std::uint64_t distinct = 0;
        for (std::size_t i = 0; i < at.size(); ++i) {
            std::size_t j = 0;
            while (j < i && same_value(at[j], at[i]) != 1) ++j;
            if (j == i) ++distinct;
        }
        return distinct >= n ? 1 : 0;
    }

    // The number of values of a sort when it has at most `most`, else 0.
    std::uint64_t value_count(Type const* t, std::uint64_t most) {
        Type const* index = nullptr;
        Type const* elem = nullptr;
        if (mgr->is_array_type(t, &index, &elem)) {
            const std::uint64_t ne = value_count(elem, most);
            if (ne == 1) return 1;
            const std::uint64_t ni = value_count(index, 64);
            if (ne == 0 || ni == 0) return 0;
            std::uint64_t n = 1;
            for (std::uint64_t k = 0; k < ni; ++k) {
                n *= ne;
                if (n > most) return 0;
            }
            return n;
        }
        std::vector<Term_ const*> values;
        if (!mgr->is_finite_domain_type(t) || !mgr->get_finite_domain(t, &values, most + 1)) {
            return 0;
        }
        return values.size() <= most ? values.size() : 0;
    }

    // The value of an entry of f whose arguments are the given values up to the equality of
    // array values (one array value has many forms), or null.
    Term_ const* equal_point(Symbol const* f, const std::vector<Term_ const*>& args) {
        auto it = points.find(f);
        if (it == points.end()) return nullptr;
        for (const auto& e : it->second) {
            std::size_t i = 0;
            for (; i < args.size(); ++i) {
                Term_ const* a = e.first->get_child(i);
                if (a != args[i] && arrays_equal(a, args[i]) != 1) break;
            }
            if (i == args.size()) return e.second;
        }
        return nullptr;
    }

    Term_ const* fail(Result& r, const std::string& msg) {
        r.ok = false;
        r.message = msg;
        return nullptr;
    }

    TermManager* mgr;
    ModelSource& source;
    StdTermSimplifier simp;
    bool exact_div_zero;
    hsh::HashMap<Term_ const*, Term_ const*> entries;
    hsh::HashMap<Term_ const*, Term_ const*> cache;
    hsh::HashMap<Term_ const*, Term_ const*> partial;
    hsh::HashMap<Symbol const*, Term_ const*> otherwise;
    hsh::HashMap<Symbol const*, std::vector<std::pair<Term_ const*, Term_ const*>>> points;
};

// Checks the context's model of its last satisfiable check against the formulas and
// assumptions.
inline Result check_env_model(Environment& env, const std::vector<Term_ const*>& formulas,
                              const std::vector<TheoryLit>& assumptions = {}) {
    EnvSource src(env);
    Checker c(env.get_term_manager(), src, env.get_config().theory.bv.div_by_zero_mode == 0);
    return c.check(formulas, assumptions);
}

}  // namespace modelcheck
}  // namespace tarn
