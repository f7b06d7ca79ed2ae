// Model values: evaluation over the model solver's representatives with the model's own
// semantics of partial operators, completion of what has no value yet, and the iteration list.
// The layer under the store's lifecycle (modelstore.cpp): it calls nothing defined there.
#include <algorithm>
#include <exception>
#include <string>

#include "model/modelrootselector.h"
#include "model/modelstore.h"
#include "model/modeltranscendentals.h"
#include "numbers/ieeefloat.h"
#include "rewriting/iesimplifier.h"
#include "rewriting/termnormalizer.h"
#include "rewriting/termsimplifications.h"
#include "terms/rewritestack.h"
#include "terms/signature.h"
#include "terms/termmanager.h"
#include "terms/termvisitor.h"
#include "theories/euf/eufsolver.h"
#include "util/hashmap.h"
#include "util/sort.h"

namespace tarn {

namespace {

// Collects terminal terms: uninterpreted constants and applications of uninterpreted functions
// (and, unless mode is 3, term if-then-else terms). Mode 0 and 3 keep every candidate, 1 only
// Boolean ones, 2 only non-Boolean ones.
class TerminalCallback {
  public:
    TerminalCallback(TermManager* mgr, std::vector<Term_ const*>* out, int mode, bool pre_order)
        : mgr(mgr), out(out), mode(mode), pre_order(pre_order) {}

    int visit(Term_ const* t, bool pre) {
        if (pre == pre_order && is_candidate(t)) {
            const bool is_bool = t->get_symbol()->get_output_type() == mgr->get_bool_type();
            if (mode == 0 || mode == 3 || (mode == 1 && is_bool) || (mode == 2 && !is_bool)) {
                out->push_back(t);
            }
        }
        return 2;
    }

  private:
    bool is_candidate(Term_ const* t) const {
        Symbol const* s = t->get_symbol();
        const SymbolTag::tag tag = mgr->get_tag(s);
        if (tag == SymbolTag::UNKNOWN)
            return mgr->is_constant(s) || mgr->is_uninterpreted_function(s);
        return tag == SymbolTag::ITE && mode != 3;
    }

    TermManager* mgr;
    std::vector<Term_ const*>* out;
    int mode;
    bool pre_order;
};

}  // namespace

void collect_terminals(TermManager* mgr, const std::vector<Term_ const*>& roots,
                       std::vector<Term_ const*>* out, int mode, bool pre_order,
                       std::vector<bool>* marks) {
    TerminalCallback cb(mgr, out, mode, pre_order);
    // The caller's marks (cleared again below) spare a vector as large as the term ids.
    TermVisitor<TerminalCallback> walk(&cb, true, marks);
    for (Term_ const* r : roots) walk.visit(r, false);
    walk.clear_marks();
}

Logger& ModelStore::log(int level) {
    Logger& l = (*logger)("MODELSTORE") << loglevel(level);
    if (l.enabled()) l << "MODELSTORE - ";
    return l;
}

// The evaluation layer: division by zero, abstract equality, bit-vector division by zero,
// fp.min/fp.max of zeros and out-of-range conversions to bit-vectors, as the model reads them.
// Installed for one evaluation; puts the previous simplifier back when it dies.
class ModelTermSimplifier : public TermSimplifier {
  public:
    ModelTermSimplifier(TermManager* mgr, const EvalSettings* config)
        : mgr(mgr), config(config), previous(mgr->get_simplifier()) {
        mgr->set_simplifier(this);
    }
    ~ModelTermSimplifier() override { mgr->set_simplifier(previous); }
    ModelTermSimplifier(const ModelTermSimplifier&) = delete;
    ModelTermSimplifier& operator=(const ModelTermSimplifier&) = delete;

    Term_ const* operator()(Symbol const* s, const std::vector<Term_ const*>& in) override {
        if (Term_ const* r = own(s, in)) return r;
        return previous ? (*previous)(s, in) : nullptr;
    }

  private:
    bool is_rounding_constant(Term_ const* t) const {
        Symbol const* s = t->get_symbol();
        return mgr->is_fprounding_even(s) || mgr->is_fprounding_zero(s) ||
               mgr->is_fprounding_plus_inf(s) || mgr->is_fprounding_minus_inf(s);
    }

    bool is_zero_numeral(Term_ const* t) const {
        QNumber q;
        return mgr->is_number(t->get_symbol(), &q) && q == QNumber(0);
    }

    Term_ const* own(Symbol const* s, const std::vector<Term_ const*>& in) {
        switch (mgr->get_tag(s)) {
            case SymbolTag::DIVIDE:
                if (config && config->na_div_by_zero_mode == 0 && is_zero_numeral(in[1])) {
                    return in[1];
                }
                return nullptr;
            case SymbolTag::EQ: {
                // Rounding modes are values too: a conversion from a Real under a symbolic
                // mode is an ite over the mode's equalities with the four constants.
                if (is_rounding_constant(in[0]) && is_rounding_constant(in[1])) {
                    return in[0] == in[1] ? mgr->make_true() : mgr->make_false();
                }
                const char* n0 = in[0]->get_symbol()->get_name();
                const char* n1 = in[1]->get_symbol()->get_name();
                if (n0[0] == '@' && n1[0] == '@' && in[0]->get_arity() == 0 &&
                    in[1]->get_arity() == 0 && !is_model_placeholder(in[0]->get_symbol()) &&
                    !is_model_placeholder(in[1]->get_symbol())) {
                    return in[0] == in[1] ? mgr->make_true() : mgr->make_false();
                }
                if (mgr->is_array_type(in[0]->get_symbol()->get_output_type()) &&
                    termsimpl::is_value(mgr, in[0], true) &&
                    termsimpl::is_value(mgr, in[1], true)) {
                    return canonical(in[0]) == canonical(in[1]) ? mgr->make_true()
                                                                : mgr->make_false();
                }
                return nullptr;
            }
            case SymbolTag::ARRAY_WRITE: {
                if (!termsimpl::is_value(mgr, in[0], true) ||
                    !termsimpl::is_value(mgr, in[1], true) ||
                    !termsimpl::is_value(mgr, in[2], true)) {
                    return nullptr;
                }
                return canonical(mgr->do_make_term(s, in));
            }
            case SymbolTag::ARRAY_READ: {
                // Over values (abstract ones too) a read is the outermost write at its index,
                // else the default: distinct value terms are distinct values.
                Term_ const* a = in[0];
                if (!termsimpl::is_value(mgr, a, true) || !termsimpl::is_value(mgr, in[1], true)) {
                    return nullptr;
                }
                return termsimpl::array_value_element(mgr, a, in[1]);
            }
            case SymbolTag::BV_UDIV:
            case SymbolTag::BV_SDIV:
            case SymbolTag::BV_UREM:
            case SymbolTag::BV_SREM:
                return bv_div_by_zero(s, in);
            case SymbolTag::FP_MIN:
            case SymbolTag::FP_MAX:
                return fp_minmax_zero(s, in);
            case SymbolTag::FP_TO_SBV:
            case SymbolTag::FP_TO_UBV: {
                if (!config || config->fp_to_bv_overflow_mode != 0) return nullptr;
                std::vector<Term_ const*> a(in.begin(), in.end());
                if (mgr->get_tag(s) == SymbolTag::FP_TO_SBV) {
                    termsimpl::FpToSBvSimpl f(false);
                    return f(mgr, s, a);
                }
                termsimpl::FpToUBvSimpl f(false);
                return f(mgr, s, a);
            }
            default:
                if (is_transcendental_tag(mgr->get_tag(s))) return transcendental(s, in);
                return nullptr;
        }
    }

    // Exact where the value is rational; over other values the model cannot state it.
    Term_ const* transcendental(Symbol const* s, const std::vector<Term_ const*>& in) {
        if (Term_ const* v = exact_transcendental_value(mgr, s, in)) return v;
        for (Term_ const* a : in) {
            if (!mgr->is_number(a->get_symbol())) return nullptr;
        }
        throw Exception(transcendental_model_error);
    }

    // The one value term of the array an array value denotes: over an enumerated index sort
    // the element of the first value is the default; otherwise the innermost constant array's
    // element is. Writes of the default go, the others are ordered by the head symbol and then
    // the id of their index, the smallest outermost. Every value built in the model passes here,
    // so equal arrays get one term.
    Term_ const* canonical(Term_ const* a) {
        Type const* type = a->get_symbol()->get_output_type();
        Type const* index = nullptr;
        Type const* elem = nullptr;
        mgr->is_array_type(type, &index, &elem);
        Term_ const* base = a;
        while (mgr->is_array_write(base->get_symbol())) base = base->get_child(0);
        Term_ const* d = base->get_child(0);
        std::vector<std::pair<Term_ const*, Term_ const*>> writes;
        if (mgr->is_enum_type(index)) {
            std::vector<Term_ const*> domain;
            mgr->get_finite_domain(index, &domain, 0);
            if (domain.empty()) return a;
            std::sort(domain.begin(), domain.end(), [](Term_ const* x, Term_ const* y) {
                return x->get_symbol()->get_id() < y->get_symbol()->get_id();
            });
            d = element(a, domain.front());
            for (Term_ const* v : domain) {
                Term_ const* e = element(a, v);
                if (e != d) writes.push_back({v, e});
            }
        } else {
            // The outermost write at an index counts; one set lookup per write keeps a long
            // chain linear.
            written.clear();
            for (Term_ const* x = a; mgr->is_array_write(x->get_symbol()); x = x->get_child(0)) {
                Term_ const* i = x->get_child(1);
                if (written.insert(i).second) writes.push_back({i, x->get_child(2)});
            }
            // Over a finite index sort an array has many such forms (store (K a) true b) is
            // (store (K b) false a)): the default is the element held at most indices, the one
            // of smaller id on a tie, and every other index is written.
            QNumber size;
            if (mgr->is_finite_domain_type(index, &size) && size.fits_long() &&
                size <= QNumber(static_cast<long>(2 * writes.size()))) {
                const std::uint64_t unwritten =
                    static_cast<std::uint64_t>(size.get_long()) - writes.size();
                counts.clear();
                counts[d] += unwritten;
                for (const auto& w : writes) ++counts[w.second];
                Term_ const* best = d;
                for (const auto& c : counts) {
                    const std::uint64_t cb = counts[best];
                    if (c.second > cb || (c.second == cb && c.first->get_id() < best->get_id())) {
                        best = c.first;
                    }
                }
                if (best != d && unwritten > 0) {
                    domain.clear();
                    mgr->get_finite_domain(index, &domain, 0);
                    for (Term_ const* v : domain) {
                        if (written.find(v) == written.end()) writes.push_back({v, d});
                    }
                }
                d = best;
            }
            std::size_t n = 0;
            for (const auto& w : writes) {
                if (w.second != d) writes[n++] = w;
            }
            writes.resize(n);
        }
        std::sort(writes.begin(), writes.end(), [](const auto& x, const auto& y) {
            const auto sx = x.first->get_symbol()->get_id(), sy = y.first->get_symbol()->get_id();
            return sx != sy ? sx < sy : x.first->get_id() < y.first->get_id();
        });
        std::vector<Term_ const*> args{d};
        Term_ const* v = mgr->do_make_term(mgr->make_array_const_symbol(index, elem), args);
        Symbol const* write = mgr->make_array_write_symbol(index, elem);
        for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
            args.assign({v, it->first, it->second});
            v = mgr->do_make_term(write, args);
        }
        return v;
    }

    // The element of array value a at index value i.
    Term_ const* element(Term_ const* a, Term_ const* i) const {
        while (mgr->is_array_write(a->get_symbol())) {
            if (a->get_child(1) == i) return a->get_child(2);
            a = a->get_child(0);
        }
        return a->get_child(0);
    }

    Term_ const* bv_div_by_zero(Symbol const* s, const std::vector<Term_ const*>& in) {
        if (!config || config->bv_div_by_zero_mode != 0 || !is_zero_numeral(in[1])) return nullptr;
        std::uint64_t w = 0;
        mgr->is_bv_type(in[1]->get_symbol()->get_output_type(), &w);
        Term_ const* x = in[0];
        BVNumber::DivOp op = BVNumber::UDIV;
        switch (mgr->get_tag(s)) {
            case SymbolTag::BV_UREM:
            case SymbolTag::BV_SREM:
                return x;  // the dividend, whether a numeral yet or not
            case SymbolTag::BV_SDIV:
                op = BVNumber::SDIV;
                break;
            default:
                break;
        }
        QNumber v;
        if (!mgr->is_number(x->get_symbol(), &v)) {
            // Only the signed quotient depends on the dividend.
            if (op == BVNumber::SDIV) return nullptr;
            v = QNumber();
        }
        return mgr->make_bv_number(BVNumber::div_by_zero(op, v, w), w);
    }

    Term_ const* fp_minmax_zero(Symbol const* s, const std::vector<Term_ const*>& in) {
        if (!config || config->fp_minmax_zero_mode == 4 || in[0] == in[1]) return nullptr;
        std::uint64_t e = 0, m = 0;
        if (!mgr->is_fp_type(in[0]->get_symbol()->get_output_type(), &e, &m)) return nullptr;
        const IEEEFloat::format f(e, m);
        IEEEFloat a, b;
        if (!termsimpl::fp_get_number(mgr, in[0], f, a) ||
            !termsimpl::fp_get_number(mgr, in[1], f, b) || !a.is_zero() || !b.is_zero()) {
            return nullptr;
        }
        const bool min = mgr->get_tag(s) == SymbolTag::FP_MIN;
        switch (config->fp_minmax_zero_mode) {
            case 0:
                if (min) return a.get_sign() ? in[0] : in[1];
                return a.get_sign() ? in[1] : in[0];
            case 1:
                return a.get_sign() ? in[1] : in[0];
            case 2:
                return in[0];
            default:
                return in[1];
        }
    }

    TermManager* mgr;
    const EvalSettings* config;
    TermSimplifier* previous;
    hsh::HashSet<Term_ const*> written;
    hsh::HashMap<Term_ const*, std::uint64_t> counts;
    std::vector<Term_ const*> domain;
};

bool ModelStore::is_good_model_value(Term_ const* t) const { return (*value_memo)(mgr, t); }

bool ModelStore::should_tell_to_model_solver(Term_ const* t) const {
    const std::uint32_t tag = mgr->get_tag(t->get_symbol());
    if (tag >= 1 && tag <= 6) return false;
    return !(t->get_arity() == 0 && mgr->is_constant(t->get_symbol()) &&
             t->get_symbol()->get_output_type() == mgr->get_bool_type());
}

std::uint64_t ModelStore::model_changes() const {
    if (!model_solver) return value_writes;
    const euf::Solver::stats& st = model_solver->get_stats();
    return st.merges + st.merges_undone + value_writes;
}

void ModelStore::put_value(Term_ const* t, Term_ const* v) {
    values[t] = v;
    // Evaluation reads the cache only for Boolean constants.
    if (t->get_arity() == 0 && t->get_symbol()->get_output_type() == mgr->get_bool_type()) {
        ++value_writes;
    }
}

bool ModelStore::classes_hold_arguments(Term_ const* u) const {
    // A Boolean constant's value is no class of the model solver: congruence does not see it.
    for (std::size_t i = 0; i < u->get_arity(); ++i) {
        Term_ const* a = u->get_child(i);
        if (!should_tell_to_model_solver(a) && norm_args[i] != a) return false;
    }
    return true;
}

bool ModelStore::all_values(const std::vector<Term_ const*>& terms) const {
    for (Term_ const* t : terms) {
        if (!is_good_model_value(t)) return false;
    }
    return true;
}

Term_ const* ModelStore::get_normalized(Term_ const* t, bool apply_normalizer) {
    // The evaluation of a term depends only on the classes of the model solver, the values of
    // the Boolean constants and the simplifiers: while none of these changed since the last
    // evaluation, its results are still good. Keeping them makes evaluating every class of a
    // long chain linear instead of walking the chain again from each class.
    TermSimplifier* const outer = mgr->get_simplifier();
    const bool outer_flag = mgr->get_term_simplification();
    if (model_changes() != cache_changes || outer != cache_simplifier || outer_flag != cache_flag) {
        ++norm_stamp;
    }
    cache_changes = ~std::uint64_t(0);
    cache_simplifier = outer;
    cache_flag = outer_flag;
    ++progress_stamp;
    ModelTermSimplifier layer(mgr, has_config ? &theory_config : nullptr);
    norm_stack.clear();
    if (apply_normalizer && normalizer) {
        RewriteStack::Paused quiet(rewrite_stack);
        t = (*normalizer)(t);
    }
    norm_cache[mgr->make_true()] = {norm_stamp, mgr->make_true()};
    norm_cache[mgr->make_false()] = {norm_stamp, mgr->make_false()};
    // One section lookup per evaluation, not one per term.
    Logger& trace = log(4);
    const bool tracing = trace.enabled();
    if (tracing) trace << "get normalized: " << t->get_id();
    trace << endlog;
    Term_ const* r = should_tell_to_model_solver(t) ? representative(t) : t;
    // A constant representing its class evaluates to itself (its head builds it back and it
    // is its own representative): most evaluations of a model ask just that.
    Symbol const* rs = r->get_symbol();
    if (!tracing && r->get_arity() == 0 && should_tell_to_model_solver(t) &&
        (is_good_model_value(r) ||
         (mgr->get_tag(rs) == SymbolTag::UNKNOWN && mgr->is_constant(rs)))) {
        cache_changes = model_changes();
        return r;
    }
    auto cached = [this](Term_ const* u) -> Term_ const* {
        auto it = norm_cache.find(u);
        return it != norm_cache.end() && it->second.first == norm_stamp ? it->second.second
                                                                        : nullptr;
    };
    auto progressing = [this](Term_ const* u) {
        auto it = in_progress.find(u);
        return it != in_progress.end() && it->second == progress_stamp;
    };
    norm_stack.push_back(r);
    for (std::uint32_t steps = 1;; ++steps) {
        if ((steps & 1023) == 0) poll();
        while (!norm_stack.empty() && cached(norm_stack.back())) norm_stack.pop_back();
        if (norm_stack.empty()) {
            cache_changes = model_changes();
            return cached(r);
        }
        Term_ const* u = norm_stack.back();
        in_progress[u] = progress_stamp;
        norm_args.clear();
        bool ready = true;
        for (Term_ const* a : *u) {
            Term_ const* a2 = a;
            // A class may mix Int and Real terms (a mixed equality): a Real term stands for
            // no Int argument.
            auto fits = [this, a](Term_ const* x) {
                return a->get_symbol()->get_output_type() != mgr->get_int_type() ||
                       x->get_symbol()->get_output_type() == mgr->get_int_type();
            };
            if (should_tell_to_model_solver(a)) {
                Term_ const* p = representative(a);
                a2 = progressing(p) || !fits(p) ? a : p;
            }
            if (Term_ const* c = cached(a2)) {
                norm_args.push_back(fits(c) ? c : a);
            } else {
                if (progressing(a2)) {
                    // A cycle through an argument evaluated further up: take it as it is.
                    norm_args.push_back(a2);
                    continue;
                }
                norm_stack.push_back(a2);
                ready = false;
            }
        }
        if (!ready) continue;
        if (tracing) log(4) << "normalizing: " << u->get_id() << endlog;
        norm_stack.pop_back();
        in_progress[u] = 0;
        Term_ const* v;
        if (u->get_arity() == 0 && mgr->is_constant(u->get_symbol()) &&
            u->get_symbol()->get_output_type() == mgr->get_bool_type()) {
            auto it = values.find(u);
            v = it != values.end() ? it->second : u;
        } else if (mgr->is_uninterpreted_function(u->get_symbol()) &&
                   should_tell_to_model_solver(u) && !all_values(norm_args) &&
                   classes_hold_arguments(u)) {
            // Congruence already puts the application over the evaluated arguments (each in
            // its argument's class) into u's class: building it would only add a parallel
            // chain, whose merges compare the two chains level by level.
            v = representative(u);
        } else {
            // norm_args is rebuilt before it is read again, but make_term may evaluate
            // recursively through the simplifiers: pass a copy.
            std::vector<Term_ const*> args(norm_args);
            v = mgr->make_term(u->get_symbol(), args);
            if (should_tell_to_model_solver(v)) {
                // An array value stays in its one form: the class may hold another form of it
                // (an engine's value) as its representative, and reads compare index values as
                // terms.
                Term_ const* rv = representative(v);
                if (!mgr->is_array_type(v->get_symbol()->get_output_type()) ||
                    !is_good_model_value(v)) {
                    v = rv;
                }
            }
            if (Term_ const* fixed = value_of_division_by_zero(v)) v = fixed;
            if (v != u && v->get_symbol()->get_output_type() != mgr->get_bool_type()) {
                add_model_equality(make_interface_equality(mgr, u, v));
            }
        }
        norm_cache[u] = {norm_stamp, v};
    }
}

namespace {
Symbol const* get_abstract(TermManager* mgr, Type const* type, int& counter);
}  // namespace

Term_ const* ModelStore::default_value(Type const* type) {
    if (type == mgr->get_bool_type()) return mgr->make_false();
    if (type == mgr->get_fprounding_type()) return mgr->make_fprounding_even();
    Type const* element = nullptr;
    if (mgr->is_array_type(type, nullptr, &element)) {
        return mgr->make_array_const(type, default_value(element));
    }
    if (mgr->is_enum_type(type)) {
        std::vector<Term_ const*> vals;
        mgr->get_finite_domain(type, &vals, 0);
        // The first declared (the domain lists a hash set's order).
        auto first = [](Term_ const* x, Term_ const* y) {
            return x->get_symbol()->get_id() < y->get_symbol()->get_id();
        };
        if (!vals.empty()) return *std::min_element(vals.begin(), vals.end(), first);
    }
    const bool numeric = type == mgr->get_int_type() || type == mgr->get_real_type() ||
                         mgr->is_bv_type(type) || mgr->is_fp_type(type);
    if (numeric) return make_number(QNumber(0), type);
    int counter = 0;
    return mgr->make_constant(get_abstract(mgr, type, counter));
}

Term_ const* ModelStore::value_of_division_by_zero(Term_ const* v) {
    if (mgr->get_tag(v->get_symbol()) != SymbolTag::DIVIDE || v->get_arity() != 2) return nullptr;
    QNumber d;
    if (!mgr->is_number(v->get_child(1)->get_symbol(), &d) || d != QNumber(0) ||
        !is_good_model_value(v->get_child(0))) {
        return nullptr;
    }
    // x / 0 is one value per dividend value in a model: the class of the application over the
    // dividend's value holds it (congruence puts every such application there), 0 unless the
    // check fixed another.
    Term_ const* r = representative(v);
    if (is_good_model_value(r)) return r;
    Term_ const* zero = make_number(QNumber(0), v->get_symbol()->get_output_type());
    add_model_equality(make_interface_equality(mgr, v, zero));
    return zero;
}

Term_ const* ModelStore::assign_free_constants(Term_ const* t, int* counter) {
    value_free_terms(t, counter);
    Term_ const* base = model_solver->has_node(t) ? model_solver->get_representative(t) : t;
    Term_ const* n = get_normalized(base, false);
    if (is_good_model_value(n)) {
        put_value(t, n);
        return n;
    }
    // A transcendental value is never guessed.
    if (has_transcendental(mgr, {n}, &walk_marks)) throw Exception(transcendental_model_error);
    if (value_stuck_terms(n)) {
        n = get_normalized(base, false);
        if (is_good_model_value(n)) {
            put_value(t, n);
            return n;
        }
    }
    // A connective is no node of the model solver: a value chosen for it would bind nothing,
    // and its atoms would take other values later (a read when its array is valued). The
    // atoms take their values here instead, and the connective evaluates over them.
    if (value_connective_atoms(n, counter)) {
        n = get_normalized(base, false);
        if (is_good_model_value(n)) {
            put_value(t, n);
            return n;
        }
    }
    Term_ const* d = default_value(t->get_symbol()->get_output_type());
    put_value(n, d);
    put_value(t, d);
    if (d == mgr->make_false()) {
        if (should_tell_to_model_solver(t)) add_model_constraint(t, false);
    } else {
        add_model_equality(make_interface_equality(mgr, t, d));
    }
    return d;
}

namespace {

// and, or, not and iff: evaluated over their atoms, they are no atoms of the model solver's own.
bool is_connective(TermManager* mgr, Term_ const* u) {
    const std::uint32_t tag = mgr->get_tag(u->get_symbol());
    return tag == SymbolTag::AND || tag == SymbolTag::OR || tag == SymbolTag::NOT ||
           tag == SymbolTag::IFF;
}

}  // namespace

bool ModelStore::value_connective_atoms(Term_ const* n, int* counter) {
    if (!is_connective(mgr, n)) return false;
    std::vector<Term_ const*> atoms;
    std::vector<Term_ const*> stack{n};
    hsh::HashSet<Term_ const*> seen;
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        if (!seen.insert(u).second || is_good_model_value(u)) continue;
        if (is_connective(mgr, u)) {
            for (Term_ const* c : *u) stack.push_back(c);
        } else {
            atoms.push_back(u);
        }
    }
    // The Boolean constants under the atoms first: evaluation reads them from the cache, not
    // from their classes, so an atom over one without a value stays open (a read of a write
    // of it at its own index) and would take a value its element then contradicts.
    std::vector<Term_ const*> constants;
    collect_terminals(mgr, atoms, &constants, 1, false, &walk_marks);
    Term_ const* yes = mgr->make_true();
    for (Term_ const* c : constants) {
        if (c->get_arity() != 0 || !mgr->is_constant(c->get_symbol()) ||
            values.find(c) != values.end()) {
            continue;
        }
        Term_ const* v = mgr->make_false();
        if (model_solver->has_node(c) && model_solver->has_node(yes) &&
            model_solver->get_representative(c) == model_solver->get_representative(yes)) {
            v = yes;
        } else if (model_solver->has_node(c)) {
            add_model_constraint(c, false);
        }
        put_value(c, v);
    }
    // Each atom is told to the model solver or is a Boolean constant: no walk below here.
    for (Term_ const* a : atoms) {
        if (!is_good_model_value(get_normalized(a, false))) assign_free_constants(a, counter);
    }
    return !atoms.empty();
}

bool ModelStore::value_stuck_terms(Term_ const* n) {
    // Children first, so that a stuck term sees its arguments' values.
    std::vector<Term_ const*> order;
    std::vector<std::pair<Term_ const*, bool>> stack{{n, false}};
    hsh::HashSet<Term_ const*> seen;
    while (!stack.empty()) {
        auto [u, done] = stack.back();
        stack.pop_back();
        if (done) {
            order.push_back(u);
            continue;
        }
        if (u->get_arity() == 0 || !seen.insert(u).second) continue;
        stack.push_back({u, true});
        for (Term_ const* c : *u) stack.push_back({c, false});
    }
    bool changed = false;
    for (Term_ const* u : order) {
        // Uninterpreted applications take their function's default elsewhere.
        if (u->get_symbol()->get_output_type() == mgr->get_bool_type() ||
            mgr->is_uninterpreted_function(u->get_symbol())) {
            continue;
        }
        Term_ const* v = get_normalized(u, false);
        if (is_good_model_value(v)) continue;
        bool valued = true;
        for (Term_ const* c : *v) valued = valued && is_good_model_value(c);
        if (!valued) continue;
        add_model_equality(
            make_interface_equality(mgr, v, default_value(v->get_symbol()->get_output_type())));
        changed = true;
    }
    return changed;
}

void ModelStore::value_free_terms(Term_ const* t, int* counter) {
    std::vector<Term_ const*> terminals;
    collect_terminals(mgr, std::vector<Term_ const*>{t}, &terminals, 0, false, &walk_marks);
    std::uint32_t steps = 0;
    for (Term_ const* u : terminals) {
        if ((++steps & 255) == 0) poll();
        // An if-then-else takes the value of the branch its condition selects, not a free one.
        if (mgr->is_term_ite(u->get_symbol()) &&
            !is_good_model_value(get_normalized(u->get_child(0), false))) {
            assign_free_constants(u->get_child(0), counter);
        }
        if (model_solver->has_node(u)) {
            Term_ const* n = get_normalized(model_solver->get_representative(u), false);
            if (!is_good_model_value(n)) {
                if (counter) {
                    *counter = set_abstract_model_value(n, *counter, true);
                } else if (!assign_function_default(n)) {
                    set_abstract_model_value(n, 0, false);
                }
            }
        } else {
            Term_ const* n = get_normalized(u, false);
            if (is_good_model_value(n)) {
                put_value(u, n);
            } else if (values.find(n) == values.end()) {
                Term_ const* d = default_value(u->get_symbol()->get_output_type());
                put_value(n, d);
                put_value(u, d);
            }
        }
    }
}

bool ModelStore::assign_function_default(Term_ const* t) {
    Symbol const* f = t->get_symbol();
    if (t->get_arity() == 0 || !mgr->is_uninterpreted_function(f)) return false;
    // A listing shows one value for all arguments it does not name: every value query must
    // agree with it, before the listing is asked for and after.
    if (!iter_building) init_iter_terminals();
    auto it = function_defaults.find(f);
    if (it != function_defaults.end()) {
        if (t->get_symbol()->get_output_type() == mgr->get_bool_type()) {
            add_model_constraint(t, it->second == mgr->make_true());
        } else {
            add_model_equality(make_interface_equality(mgr, t, it->second));
        }
        return true;
    }
    set_abstract_model_value(t, 0, false);
    Term_ const* v = get_normalized(t, false);
    if (!iter_building && is_good_model_value(v)) function_defaults[f] = v;
    return true;
}

namespace {

// The abstract symbol "@" counter "." sort; a name taken by a symbol of another type moves the
// counter on.
Symbol const* get_abstract(TermManager* mgr, Type const* type, int& counter) {
    const std::string label = mgr->sort_text(type);
    for (;;) {
        const std::string name = "@" + std::to_string(counter) + "." + label;
        Symbol const* s = mgr->get_signature()->get_symbol(name);
        if (!s || s->get_type() == type) return mgr->make_symbol(name, type);
        ++counter;
    }
}

}  // namespace

Term_ const* ModelStore::read_through_writes(Term_ const* r) const {
    if (!mgr->is_array_read(r->get_symbol())) return nullptr;
    Term_ const* i = r->get_child(1);
    if (!is_good_model_value(i)) return nullptr;
    // Values are canonical terms: two index values are equal exactly when they are one term.
    for (Term_ const* a = r->get_child(0); mgr->is_array_write(a->get_symbol());
         a = a->get_child(0)) {
        Term_ const* j = a->get_child(1);
        if (j == i) return a->get_child(2);
        if (!is_good_model_value(j)) return nullptr;
    }
    return nullptr;
}

bool ModelStore::declared_sort(Type const* type) const {
    return type != mgr->get_bool_type() && type != mgr->get_int_type() &&
           type != mgr->get_real_type() && !mgr->is_bv_type(type) && !mgr->is_fp_type(type) &&
           !mgr->is_array_type(type) && type != mgr->get_fprounding_type() &&
           !mgr->is_enum_type(type);
}

Term_ const* ModelStore::unused_abstract(Type const* type, int& counter) {
    Term_ const* c = mgr->make_constant(get_abstract(mgr, type, counter));
    while (model_solver->has_node(c)) {
        ++counter;
        c = mgr->make_constant(get_abstract(mgr, type, counter));
    }
    return c;
}

Term_ const* ModelStore::unused_value(Type const* type, int& counter) {
    if (type == mgr->get_int_type() || type == mgr->get_real_type()) {
        int k = counter;
        while (model_solver->has_node(make_number(QNumber(k), type))) ++k;
        counter = k;
        return make_number(QNumber(k), type);
    }
    if (declared_sort(type)) return unused_abstract(type, counter);
    Type const* index = nullptr;
    Type const* element = nullptr;
    if (!mgr->is_array_type(type, &index, &element)) return nullptr;
    // Element sorts nest strictly: as deep as the sort.
    if (Term_ const* e = unused_value(element, counter)) {
        return one_form(mgr->make_array_const(type, e));
    }
    // An element sort without one (Bool, bit-vectors): the default changed at an unused index.
    Term_ const* d = default_value(element);
    Term_ const* e = next_element(element, d);
    Term_ const* i = e ? unused_value(index, counter) : nullptr;
    if (!i) return nullptr;
    return one_form(mgr->make_array_write(mgr->make_array_const(type, d), i, e));
}

bool ModelStore::apart_from_value(Term_ const* i, Term_ const* j, bool fresh) const {
    // Classes of a declared sort are the elements of the engines' model: each gets a fresh
    // abstract value of its own, so a class other than the value's never takes it.
    if (!fresh || indices_first || !declared_sort(i->get_symbol()->get_output_type())) {
        return false;
    }
    return model_solver->has_node(i) && model_solver->has_node(j) &&
           model_solver->get_representative(i) != model_solver->get_representative(j);
}

Term_ const* ModelStore::read_through_classes(Term_ const* r, int& counter, bool fresh) {
    if (!mgr->is_array_read(r->get_symbol())) return nullptr;
    Term_ const* j = get_normalized(r->get_child(1), false);
    // An index without a value yet still meets a write at an index of its own class (in the
    // later builds): that write's element is the read's, whatever value the class takes.
    const bool valued = is_good_model_value(j);
    Term_ const* jr = !valued && build_order > 0 && model_solver->has_node(r->get_child(1))
                          ? model_solver->get_representative(r->get_child(1))
                          : nullptr;
    if (!valued && !jr) return nullptr;
    hsh::HashSet<Term_ const*> seen;
    // A member that writes r's own class at r's index tells nothing: another may.
    Term_ const* rr = model_solver->has_node(r) ? model_solver->get_representative(r) : r;
    auto informative = [&](Term_ const* e) {
        return !model_solver->has_node(e) || model_solver->get_representative(e) != rr;
    };
    // Every array below a write at another index holds r's element at r's index: each class
    // reached so is searched (a class may hold several writes, and only one of their chains
    // may reach a write at r's index).
    std::vector<Term_ const*> arrays{r->get_child(0)};
    while (!arrays.empty()) {
        Term_ const* a = arrays.back();
        arrays.pop_back();
        if (!model_solver->has_node(a) || !seen.insert(model_solver->get_representative(a)).second) {
            continue;
        }
        Term_ const* element = nullptr;
        for (auto it = model_solver->congruence_class_begin(a);
             !element && it != model_solver->congruence_class_end(a); ++it) {
            Term_ const* m = *it;
            Symbol const* s = m->get_symbol();
            if (mgr->is_array_const(s)) {
                if (informative(m->get_child(0))) element = m->get_child(0);
            } else if (mgr->is_array_write(s)) {
                Term_ const* i = get_normalized(m->get_child(1), false);
                const bool same = valued
                                      ? i == j
                                      : model_solver->has_node(m->get_child(1)) &&
                                            model_solver->get_representative(m->get_child(1)) == jr;
                if (same) {
                    if (informative(m->get_child(2))) element = m->get_child(2);
                } else if (valued && (is_good_model_value(i) || apart_from_value(i, j, fresh))) {
                    arrays.push_back(m->get_child(0));
                }
            }
        }
        if (element) {
            Term_ const* e = get_normalized(element, false);
            // An array element without a value is left to its own turn: valued here, afresh,
            // it would ignore the value of an array that holds it (a cycle through an engine's
            // array value leads back to this read).
            if (!is_good_model_value(e) && mgr->is_array_type(e->get_symbol()->get_output_type())) {
                return nullptr;
            }
            if (!is_good_model_value(e) && valuing.insert(e).second) {
                counter = set_abstract_model_value(e, counter, fresh);
                valuing.erase(e);
                e = get_normalized(element, false);
            } else if (!is_good_model_value(e)) {
                // The element is being valued up the stack (it reads at this read): the read
                // joins its class, so the value either takes holds for both.
                add_model_equality(make_interface_equality(mgr, r, element));
                return nullptr;
            }
            return is_good_model_value(e) ? e : nullptr;
        }
    }
    return nullptr;
}

int ModelStore::set_abstract_model_value(Term_ const* t, int counter, bool fresh) {
    const bool own = own_value;
    own_value = false;
    // An application over arrays takes the value of one over equal arrays: a value chosen
    // before its arrays are valued would differ from it.
    if (value_from_equal_application(t, counter, fresh)) return counter;
    // Valued before its atoms, an application would take a value apart from the one over
    // their values: the point that a listing of its function shows.
    if (value_boolean_arguments(t, counter, fresh)) return counter;
    Type const* type = t->get_symbol()->get_output_type();
    if (type == mgr->get_bool_type()) {
        if (t == mgr->make_true() || t == mgr->make_false()) return counter;
        // A connective (an array's Boolean element) is an atom of its own to the model solver:
        // a value chosen for it would not bind its operands. They take values, and it follows.
        if (value_connective_atoms(t, &counter)) {
            Term_ const* v = get_normalized(t, false);
            if (is_good_model_value(v)) {
                if (has_model_node(t)) add_model_constraint(t, v == mgr->make_true());
                return counter;
            }
        }
        // A Boolean constant evaluates through its cached value, not its class.
        bool polarity = true;
        if (!should_tell_to_model_solver(t)) {
            auto it = values.find(t);
            if (it == values.end()) {
                put_value(t, mgr->make_true());
            } else {
                polarity = it->second == mgr->make_true();
            }
            if (!has_model_node(t)) return counter;
        }
        add_model_constraint(t, polarity);
        return counter;
    }
    // A read takes its value from its array and index, and so does a class that holds one (a
    // solver made a constant equal to a read): a value chosen for the class before the read's
    // array and index would be contradicted by the element they select.
    if (own) {
        // Valued by itself below.
    } else if (mgr->is_array_read(t->get_symbol())) {
        if (value_read_from_parts(t, counter, fresh)) return counter;
        // A read at an array index without a value, reached while another class is valued,
        // waits for its own turn: a fresh element now would ignore what its array holds there.
        Term_ const* i = get_normalized(t->get_child(1), false);
        if (build_order >= 2 && !valuing.empty() && !is_good_model_value(i) &&
            mgr->is_array_type(i->get_symbol()->get_output_type())) {
            return counter;
        }
    } else if (model_solver->has_node(t)) {
        std::vector<Term_ const*> class_reads;
        for (auto it = model_solver->congruence_class_begin(t);
             it != model_solver->congruence_class_end(t); ++it) {
            if (mgr->is_array_read((*it)->get_symbol())) class_reads.push_back(*it);
        }
        for (Term_ const* r : class_reads) {
            if (value_read_from_parts(r, counter, fresh)) return counter;
        }
    }
    Type const* index = nullptr;
    Type const* element = nullptr;
    const bool numeric = type == mgr->get_int_type() || type == mgr->get_real_type() ||
                         mgr->is_bv_type(type) || mgr->is_fp_type(type);
    if (numeric) {
        if (mgr->is_number(t->get_symbol())) return counter;
        if (value_operands_first(t, counter, fresh)) return counter;
        Term_ const* v = nullptr;
        QNumber size;
        if (mgr->is_finite_domain_type(type, &size)) {
            if (fresh) {
                for (QNumber k(counter); k < size; k = k + QNumber(1)) {
                    Term_ const* c = make_number(k, type);
                    if (!model_solver->has_node(c)) {
                        v = c;
                        counter = static_cast<int>(k.get_long());
                        break;
                    }
                }
                // The counter runs over every sort: a small sort may still have an unused
                // value below it, which is safer than merging with a used one.
                for (QNumber k(0); !v && k < size && k < QNumber(counter); k = k + QNumber(1)) {
                    Term_ const* c = make_number(k, type);
                    if (!model_solver->has_node(c)) v = c;
                }
                // A solver's index without a value stands for an index class of its own: at a
                // value that no solver's array writes, every array holds what the solver gave
                // it there (one form of an array value may write any index).
                const bool open = open_solver_indices.find(t) != open_solver_indices.end();
                for (QNumber k(0); open && !v && k < size; k = k + QNumber(1)) {
                    Term_ const* c = make_number(k, type);
                    if (solver_indices.find(c) == solver_indices.end() &&
                        !unmergeable_terms(c, t)) {
                        v = c;
                    }
                }
                // A used value at last; the last build takes it from the top, away from the
                // defaults of the earlier builds' array values.
                for (QNumber k(0); !v && k < size; k = k + QNumber(1)) {
                    Term_ const* c =
                        make_number(build_order == 3 ? size - k - QNumber(1) : k, type);
                    if (!model_solver->has_node(c) || !unmergeable_terms(c, t)) v = c;
                }
                if (!v) {
                    throw Exception(
                        "Impossible to assign a concrete model value to " + t->to_shallow_str(),
                        true);
                }
            } else {
                v = make_number(QNumber(counter) < size ? QNumber(counter) : QNumber(0), type);
            }
        } else if (fresh) {
            int k = counter;
            while (model_solver->has_node(make_number(QNumber(k), type))) ++k;
            v = make_number(QNumber(k), type);
            counter = k;
        } else {
            v = make_number(QNumber(counter), type);
        }
        add_model_equality(make_interface_equality(mgr, t, v));
        return counter;
    }
    if (mgr->is_array_type(type, &index, &element)) {
        if (Term_ const* v = array_value_of_members(t, counter, fresh)) {
            add_model_constraint(make_interface_equality(mgr, t, v), true);
            return counter;
        }
        std::string name = std::string(".") + ".model-arr-const-elem." + type->to_str();
        if (fresh) name += "." + std::to_string(t->get_id());
        Term_ const* e = mgr->make_constant(mgr->make_symbol(name, element));
        Term_ const* n = get_normalized(e, false);
        if (!is_good_model_value(n) && element == mgr->get_bool_type()) {
            // A Boolean constant keeps itself as its normal form: the default is `false`.
            add_model_constraint(e, false);
            n = mgr->make_false();
        } else if (!is_good_model_value(n)) {
            counter = set_abstract_model_value(e, counter, fresh);
            n = get_normalized(e, false);
        }
        Term_ const* v = array_value_of_reads(t, n, counter, fresh);
        // A default of few values (a Boolean element) may give the class the value of one the
        // model keeps apart (an application over the two differs): a write at an index no term
        // has tells them apart.
        if (fresh && unmergeable_terms(t, v)) {
            if (Term_ const* w = distinct_array_value(t, v)) v = w;
        }
        // Without the array solver nothing equates two classes of arrays, and a read or an
        // application over them may tell them apart: a class takes no other class's value.
        if (fresh && !arrays_enabled && model_solver->has_node(v) && model_solver->has_node(t) &&
            model_solver->get_representative(v) != model_solver->get_representative(t)) {
            v = apart_array_value(v, counter);
        }
        add_model_constraint(make_interface_equality(mgr, t, v), true);
        return counter;
    }
    // A rounding mode is one of its constants, never an abstract value: the operations over it
    // fold only under a constant.
    const bool rounding = type == mgr->get_fprounding_type();
    if (rounding || mgr->is_enum_type(type)) {
        std::vector<Term_ const*> vals;
        mgr->get_finite_domain(type, &vals, 0);
        // Declaration order (the domain lists a hash set's order); RNE first for modes.
        if (!rounding) {
            std::sort(vals.begin(), vals.end(), [](Term_ const* x, Term_ const* y) {
                return x->get_symbol()->get_id() < y->get_symbol()->get_id();
            });
        }
        Term_ const* v = vals.empty() ? nullptr : vals.front();
        if (fresh) {
            Term_ const* chosen = nullptr;
            for (Term_ const* c : vals) {
                if (!model_solver->has_node(c)) {
                    chosen = c;
                    break;
                }
            }
            for (std::size_t i = 0; !chosen && i < vals.size(); ++i) {
                v = vals[i];
                if (!unmergeable_terms(vals[i], t)) chosen = vals[i];
            }
            if (chosen) v = chosen;
        }
        if (v) add_model_equality(make_interface_equality(mgr, t, v));
        return counter;
    }
    Term_ const* c = fresh ? unused_abstract(type, counter)
                           : mgr->make_constant(get_abstract(mgr, type, counter));
    add_model_equality(make_interface_equality(mgr, t, c));
    return counter;
}

Term_ const* ModelStore::apart_array_value(Term_ const* v, int& counter) {
    Type const* index = nullptr;
    Type const* element = nullptr;
    mgr->is_array_type(v->get_symbol()->get_output_type(), &index, &element);
    Term_ const* a = v;
    while (mgr->is_array_write(a->get_symbol())) a = a->get_child(0);
    if (!mgr->is_array_const(a->get_symbol())) return v;
    // An index value no class holds, and there an element other than the default.
    Term_ const* i = unused_value(index, counter);
    QNumber size;
    if (!i && build_order == 3 && mgr->is_bv_type(index) &&
        mgr->is_finite_domain_type(index, &size)) {
        // In the last build, taken from the top: fresh bit-vector values count up from zero.
        for (int k = 1; !i && k <= 64 && QNumber(k) <= size; ++k) {
            Term_ const* c = make_number(size - QNumber(k), index);
            if (!model_solver->has_node(c)) i = c;
        }
    }
    if (!i) return v;
    Term_ const* e = next_element(element, a->get_child(0));
    if (!e && declared_sort(element)) {
        ++counter;
        e = unused_value(element, counter);
    }
    return e ? mgr->make_array_write(v, i, e) : v;
}

bool ModelStore::value_operands_first(Term_ const* t, int& counter, bool fresh) {
    // An operator over terms not valued yet (the index (* -1 (select a i)) of a read valued
    // early) takes its value from theirs: a fresh value would contradict them once they are
    // valued. The operator tree is walked down to its operands: constants, applications and
    // reads.
    Symbol const* s = t->get_symbol();
    if (t->get_arity() == 0 || mgr->is_uninterpreted_function(s) || mgr->is_array_read(s) ||
        mgr->is_term_ite(s) || !valuing_operands.insert(t).second) {
        return false;
    }
    std::vector<Term_ const*> walk{t};
    std::vector<Term_ const*> operands;
    hsh::HashSet<Term_ const*> seen;
    bool tree = true;
    while (tree && !walk.empty()) {
        Term_ const* u = walk.back();
        walk.pop_back();
        if (!seen.insert(u).second || is_good_model_value(get_normalized(u, false))) continue;
        Symbol const* us = u->get_symbol();
        if (u->get_arity() == 0 || mgr->is_uninterpreted_function(us) || mgr->is_array_read(us)) {
            operands.push_back(u);
        } else if (mgr->is_term_ite(us)) {
            tree = false;
        } else {
            for (Term_ const* c : *u) walk.push_back(c);
        }
    }
    if (tree) {
        for (Term_ const* u : operands) {
            Term_ const* n = get_normalized(u, false);
            if (!is_good_model_value(n)) counter = set_abstract_model_value(n, counter, fresh);
        }
    }
    valuing_operands.erase(t);
    return tree && !operands.empty() && is_good_model_value(get_normalized(t, false));
}

bool ModelStore::over_free_constants(Term_ const* t) {
    // Reads and applications among the operands take their values from arrays of their own,
    // which may not be valued before this write; terms of the engines' atoms wait for their
    // classes' turn, where their constraints are known.
    for (Term_ const* c : *t) {
        Term_ const* n = get_normalized(c, false);
        if (is_good_model_value(n)) continue;
        if (n->get_arity() != 0 || engine_terms.find(c) != engine_terms.end() ||
            engine_terms.find(n) != engine_terms.end()) {
            return false;
        }
    }
    return true;
}

bool ModelStore::value_read_from_parts(Term_ const* t, int& counter, bool fresh) {
    // The array and index first. A fresh value taken before its array is valued would
    // contradict the element that the array's value (built from a member over arrays already
    // valued, such as a write) gives at that index. An array that has no such member is left to
    // its turn among the array classes, unless it is a read itself (arrays of arrays): that one
    // is valued from its own parts the same way.
    if (!valuing.insert(t).second) return false;
    for (Term_ const* c : *t) {
        Term_ const* n = get_normalized(c, false);
        // A part being valued up the stack is marked under the normal form it had then: its
        // normal form may have changed since (its own parts took values), its class has not.
        if (is_good_model_value(n) || valuing.find(c) != valuing.end() ||
            !valuing.insert(n).second) {
            continue;
        }
        if (!mgr->is_array_type(n->get_symbol()->get_output_type())) {
            // A read is valued from its own array and index too: left marked, it would take a
            // fresh value that its array's value contradicts (the array may be written at an
            // index that holds this very read).
            if (mgr->is_array_read(n->get_symbol())) valuing.erase(n);
            counter = set_abstract_model_value(n, counter, fresh);
        } else if (Term_ const* v = array_value_of_members(n, counter, fresh)) {
            add_model_constraint(make_interface_equality(mgr, n, v), true);
        } else if (mgr->is_array_write(n->get_symbol()) && over_free_constants(n)) {
            // A write over constants that no class values yet is valued from them: a fresh
            // element taken first could be held by no value of theirs.
            value_operands_first(n, counter, fresh);
        } else if (mgr->is_array_read(n->get_symbol())) {
            valuing.erase(n);
            value_read_from_parts(n, counter, fresh);
        } else if (c == t->get_child(1)) {
            // The index of a read of a valued array takes its value now: left to its turn, it
            // would come after this read took a fresh element that the array does not hold. So
            // does one of writes, unless it is a write itself (valued from its own parts): the
            // read's element is the one written at an index equal to it.
            Term_ const* a = get_normalized(t->get_child(0), false);
            if (is_good_model_value(a) ||
                (mgr->is_array_write(a->get_symbol()) && !mgr->is_array_write(n->get_symbol()))) {
                counter = set_abstract_model_value(n, counter, fresh);
            }
        }
        valuing.erase(n);
    }
    valuing.erase(t);
    Term_ const* v = get_normalized(t, false);
    if (!is_good_model_value(v)) v = read_through_writes(v);
    if (!v || !is_good_model_value(v)) v = read_through_classes(t, counter, fresh);
    if (!v || !is_good_model_value(v)) return false;
    if (v != t) add_model_equality(make_interface_equality(mgr, t, v));
    return true;
}

bool ModelStore::value_from_equal_application(Term_ const* t, int& counter, bool fresh) {
    if (is_good_model_value(t) || !model_solver->has_node(t)) return false;
    std::vector<Term_ const*> apps;
    for (auto it = model_solver->congruence_class_begin(t);
         it != model_solver->congruence_class_end(t); ++it) {
        Term_ const* m = *it;
        if (m->get_arity() == 0 || !mgr->is_uninterpreted_function(m->get_symbol())) continue;
        for (Term_ const* c : *m) {
            if (mgr->is_array_type(c->get_symbol()->get_output_type())) {
                apps.push_back(m);
                break;
            }
        }
    }
    if (apps.empty()) return false;
    index_all_uses();
    for (Term_ const* m : apps) {
        if (!valuing.insert(m).second) continue;
        for (Term_ const* c : *m) {
            Term_ const* n = get_normalized(c, false);
            if (is_good_model_value(n) || !mgr->is_array_type(n->get_symbol()->get_output_type())) {
                continue;
            }
            if (Term_ const* v = array_value_of_members(n, counter, fresh)) {
                add_model_constraint(make_interface_equality(mgr, n, v), true);
            }
        }
        // Evaluated, an argument joins the class of its value. Evaluation may tell new
        // applications: the list is looked up again at each step.
        for (std::size_t k = 0;; ++k) {
            auto others = apps_over_arrays.find(m->get_symbol());
            if (others == apps_over_arrays.end() || k >= others->second.size()) break;
            for (Term_ const* c : *others->second[k]) get_normalized(c, false);
        }
        valuing.erase(m);
    }
    return is_good_model_value(get_normalized(t, false));
}

bool ModelStore::value_boolean_arguments(Term_ const* t, int& counter, bool fresh) {
    if (t->get_arity() == 0 || !mgr->is_uninterpreted_function(t->get_symbol())) return false;
    bool joined = false;
    for (Term_ const* c : *t) {
        // Boolean constants evaluate through their cached values, not their classes.
        if (c->get_symbol()->get_output_type() != mgr->get_bool_type() ||
            !should_tell_to_model_solver(c)) {
            continue;
        }
        Term_ const* n = get_normalized(c, false);
        // An atom over arrays is valued through its operands: taken true before them, it
        // would merge arrays whose values then differ.
        if (!is_good_model_value(n) && value_operands_first(n, counter, fresh)) {
            n = get_normalized(c, false);
        }
        // One over an if-then-else waits for its condition, as its class does.
        if (!is_good_model_value(n) && !holds_term_ite(n)) {
            counter = set_abstract_model_value(n, counter, fresh);
            n = get_normalized(c, false);
        }
        if (n != mgr->make_true() && n != mgr->make_false()) continue;
        add_model_constraint(c, n == mgr->make_true());
        joined = true;
    }
    return joined && is_good_model_value(get_normalized(t, false));
}

Term_ const* ModelStore::array_value_of_members(Term_ const* t, int& counter, bool fresh) {
    if (!model_solver->has_node(t)) return nullptr;
    ModelTermSimplifier layer(mgr, has_config ? &theory_config : nullptr);
    std::vector<Term_ const*> members;
    for (auto it = model_solver->congruence_class_begin(t);
         it != model_solver->congruence_class_end(t); ++it) {
        Symbol const* s = (*it)->get_symbol();
        if (mgr->is_array_write(s) || mgr->is_array_const(s)) members.push_back(*it);
    }
    // Writes and constant arrays are valued by their structure (an inner write may belong
    // to another class that has no value yet); every other part must be a value or the
    // representative of a non-array class, which gets one.
    hsh::HashMap<Term_ const*, Term_ const*> value_of;
    std::vector<std::pair<Term_ const*, bool>> stack;
    std::vector<Term_ const*> args;
    for (Term_ const* m : members) {
        bool usable = true;
        stack.assign(1, {m, false});
        while (usable && !stack.empty()) {
            auto [u, done] = stack.back();
            stack.pop_back();
            if (value_of.find(u) != value_of.end()) continue;
            if (!done) {
                stack.push_back({u, true});
                for (Term_ const* c : *u) {
                    Symbol const* cs = c->get_symbol();
                    if (mgr->is_array_write(cs) || mgr->is_array_const(cs)) {
                        stack.push_back({c, false});
                    }
                }
                continue;
            }
            args.clear();
            for (Term_ const* c : *u) {
                auto it = value_of.find(c);
                Term_ const* n = it != value_of.end() ? it->second : get_normalized(c, false);
                if (!is_good_model_value(n)) {
                    if (mgr->is_array_type(c->get_symbol()->get_output_type())) {
                        // An array under the writes is valued from its own members first
                        // (guarded against cycles): left to its turn, it would come after the
                        // reads that need this value.
                        Term_ const* w = nullptr;
                        if (valuing.insert(n).second) {
                            w = array_value_of_members(n, counter, fresh);
                            if (w) add_model_constraint(make_interface_equality(mgr, n, w), true);
                            valuing.erase(n);
                            // A read of arrays takes its value from its own array and index.
                            if (!w && mgr->is_array_read(n->get_symbol()) &&
                                value_read_from_parts(n, counter, fresh)) {
                                w = n;
                            }
                        }
                        // An array constant with neither members nor reads gets a value of
                        // its own now; a fresh value for this write would contradict it later.
                        if (!w && build_order == 3 && n->get_arity() == 0 &&
                            !class_has_array_uses(n) && valuing.insert(n).second) {
                            counter = set_abstract_model_value(n, counter, fresh);
                            valuing.erase(n);
                            w = n;
                        }
                        n = w ? get_normalized(c, false) : n;
                        if (!is_good_model_value(n)) {
                            usable = false;
                            break;
                        }
                        args.push_back(n);
                        continue;
                    }
                    // A read being valued up the stack (of this very class) would take a fresh
                    // element here; another member may give the class its value.
                    if (mgr->is_array_read(c->get_symbol()) &&
                        (valuing.find(c) != valuing.end() ||
                         (build_order > 0 && valuing.find(n) != valuing.end()))) {
                        usable = false;
                        break;
                    }
                    // So would a read at an index whose class is being valued up the stack: the
                    // element it takes depends on that value.
                    if (mgr->is_array_read(c->get_symbol()) &&
                        valuing.find(get_normalized(c->get_child(1), false)) != valuing.end()) {
                        usable = false;
                        break;
                    }
                    counter = set_abstract_model_value(n, counter, fresh);
                    n = get_normalized(c, false);
                    if (!is_good_model_value(n)) {
                        usable = false;
                        break;
                    }
                }
                args.push_back(n);
            }
            if (usable) value_of[u] = mgr->make_term(u->get_symbol(), args);
        }
        if (!usable) continue;
        Term_ const* v = value_of[m];
        if (is_good_model_value(v)) return v;
    }
    return nullptr;
}

Term_ const* ModelStore::array_value_of_reads(Term_ const* t, Term_ const* d, int& counter,
                                              bool fresh) {
    Type const* type = t->get_symbol()->get_output_type();
    Term_ const* v = mgr->make_array_const(type, d);
    if (!model_solver->has_node(t)) return v;
    index_all_uses();
    // The parts already valued constrain the class: a write (store a i e) over a member a
    // whose class has a value V leaves a equal to V off i; a member (store b i e) reads e at i;
    // and so does every read of a member. A constant array alone would contradict them.
    ModelTermSimplifier layer(mgr, has_config ? &theory_config : nullptr);
    std::vector<std::pair<Term_ const*, Term_ const*>> points;
    Term_ const* rt = model_solver->get_representative(t);
    std::vector<Term_ const*> members;
    for (auto it = model_solver->congruence_class_begin(t);
         it != model_solver->congruence_class_end(t); ++it) {
        members.push_back(*it);
    }
    for (Term_ const* m : members) {
        // A member (store a i e) reads e at i whatever a's class is (its own, or another not
        // valued yet).
        if (mgr->is_array_write(m->get_symbol()))
            points.emplace_back(m->get_child(1), m->get_child(2));
        for (std::size_t k = 0;; ++k) {
            Term_ const* x = use_of_array(m, k);
            if (!x) break;
            if (mgr->is_array_read(x->get_symbol())) {
                points.emplace_back(x->get_child(1), x);
            } else if (model_solver->get_representative(x) != rt) {
                Term_ const* w = get_normalized(x, false);
                if (is_good_model_value(w)) v = w;
            }
        }
    }
    // Index and element classes without a value yet (while eliminated terms are replayed) get
    // theirs now when they are constants; any other term (an if-then-else, a read of an array
    // valued later) takes its value from its parts, and its point is left out.
    auto value_of = [&](Term_ const* x) {
        Term_ const* n = get_normalized(x, false);
        if (is_good_model_value(n) || mgr->is_array_type(x->get_symbol()->get_output_type())) {
            return n;
        }
        if (n->get_arity() == 0 && mgr->is_constant(n->get_symbol())) {
            counter = set_abstract_model_value(n, counter, fresh);
            n = get_normalized(x, false);
        }
        return n;
    };
    if (v == mgr->make_array_const(type, d)) {
        // The first class of its store-linked group valued: the other classes of the group
        // equal it off the indices written on the way to them, so their writes and reads at
        // other indices are elements of this class too (a cycle of stores forces them).
        // Breadth first; points of nearer classes are applied later and win.
        std::vector<std::pair<Term_ const*, Term_ const*>> far;
        struct Step {
            Term_ const* rep;
            std::vector<Term_ const*> crossed;
        };
        std::vector<Step> queue{{rt, {}}};
        // The paths taken to each class: a path that crosses a superset of the indices of an
        // earlier one adds nothing; a few paths per class, and a bound on the whole search.
        hsh::HashMap<Term_ const*, std::vector<std::size_t>> paths_to;
        paths_to[rt].push_back(0);
        auto crossed_at = [](const std::vector<Term_ const*>& c, Term_ const* i) {
            return std::find(c.begin(), c.end(), i) != c.end();
        };
        auto covers = [&](const std::vector<Term_ const*>& small,
                          const std::vector<Term_ const*>& big) {
            for (Term_ const* i : small) {
                if (!crossed_at(big, i)) return false;
            }
            return true;
        };
        // A class of the group valued already (not next to this one) fixes the elements off
        // the indices crossed to it, its default among them: the nearest one is the base.
        Term_ const* base = nullptr;
        for (std::size_t q = 0; q < queue.size(); ++q) {
            Term_ const* rep = queue[q].rep;
            if (q && !base) {
                Term_ const* w = get_normalized(rep, false);
                if (is_good_model_value(w)) base = w;
            }
            std::vector<Term_ const*> cls;
            for (auto it = model_solver->congruence_class_begin(rep);
                 it != model_solver->congruence_class_end(rep); ++it) {
                cls.push_back(*it);
            }
            auto follow = [&](Term_ const* next, Term_ const* i) {
                Term_ const* iv = value_of(i);
                if (!is_good_model_value(iv)) return;
                Term_ const* r = model_solver->get_representative(next);
                std::vector<Term_ const*> c = queue[q].crossed;
                if (!crossed_at(c, iv)) c.push_back(iv);
                std::vector<std::size_t>& known = paths_to[r];
                if (known.size() >= 4 || queue.size() >= 4096) return;
                for (std::size_t k : known) {
                    if (covers(queue[k].crossed, c)) return;
                }
                known.push_back(queue.size());
                queue.push_back({r, std::move(c)});
            };
            for (Term_ const* m : cls) {
                if (mgr->is_array_write(m->get_symbol())) {
                    if (q && !crossed_at(queue[q].crossed, value_of(m->get_child(1)))) {
                        far.emplace_back(m->get_child(1), m->get_child(2));
                    }
                    follow(m->get_child(0), m->get_child(1));
                }
                for (std::size_t k = 0;; ++k) {
                    Term_ const* x = use_of_array(m, k);
                    if (!x) break;
                    if (mgr->is_array_write(x->get_symbol())) {
                        follow(x, x->get_child(1));
                    } else if (q && !crossed_at(queue[q].crossed, value_of(x->get_child(1)))) {
                        far.emplace_back(x->get_child(1), x);
                    }
                }
            }
        }
        std::reverse(far.begin(), far.end());
        points.insert(points.begin(), far.begin(), far.end());
        if (base) v = base;
    }
    for (const auto& p : points) {
        Term_ const* ni = get_normalized(p.first, false);
        if (!arrays_enabled && fresh && !is_good_model_value(ni) &&
            mgr->is_array_type(ni->get_symbol()->get_output_type()) && valuing.insert(ni).second) {
            // Without the array solver no array has a value before the full model: an index
            // array is valued first (its sort is smaller than t's, so this nests as deep as
            // t's sort), else t's value would leave out the read at it.
            const bool mark = valuing.insert(rt).second;
            counter = set_abstract_model_value(ni, counter, fresh);
            if (mark) valuing.erase(rt);
            valuing.erase(ni);
        }
        Term_ const* i = value_of(p.first);
        Term_ const* e = value_of(p.second);
        if (is_good_model_value(i) && !is_good_model_value(e) &&
            mgr->is_array_read(p.second->get_symbol()) &&
            mgr->is_array_type(e->get_symbol()->get_output_type()) && valuing.insert(e).second) {
            // An array element is valued from its own reads first (its sort is smaller, so
            // this nests as deep as t's sort): left to its turn, it would take this array's
            // default and lose them. This class is not valued from it meanwhile.
            const bool mark = valuing.insert(rt).second;
            valuing.erase(e);
            counter = set_abstract_model_value(e, counter, fresh);
            if (mark) valuing.erase(rt);
            e = value_of(p.second);
        }
        if (is_good_model_value(i) && is_good_model_value(e)) v = mgr->make_array_write(v, i, e);
    }
    return v;
}

Term_ const* ModelStore::get_abstract_model_value(Term_ const* t) {
    Type const* type = t->get_symbol()->get_output_type();
    if (type == mgr->get_bool_type()) return mgr->make_true();
    if (type == mgr->get_int_type() || type == mgr->get_real_type() || mgr->is_bv_type(type) ||
        mgr->is_fp_type(type)) {
        return make_number(QNumber(0), type);
    }
    auto it = abstract_values.find(type);
    if (it != abstract_values.end()) return it->second;
    Symbol const* s = nullptr;
    for (int i = 0; !s; ++i) {
        const std::string name = "@" + std::to_string(i);
        Symbol const* old = mgr->get_signature()->get_symbol(name);
        if (!old) {
            s = mgr->make_symbol(name, type);
        } else if (old->get_type() == type) {
            s = old;
        }
    }
    Term_ const* c = mgr->make_constant(s);
    abstract_values[type] = c;
    return c;
}

Term_ const* ModelStore::make_number(const QNumber& q, Type const* type) {
    std::uint64_t w = 0, e = 0, m = 0;
    if (mgr->is_bv_type(type, &w)) return mgr->make_bv_number(q, w);
    if (mgr->is_fp_type(type, &e, &m)) return mgr->make_fp_bits_number(q, e, m);
    return mgr->make_number(q);
}

bool ModelStore::take_congruent_value(Term_ const* t, Term_ const* nt) {
    if (!model_solver->has_node(t) || values.find(nt) != values.end()) return false;
    Term_ const* r = model_solver->get_representative(t);
    if (r->get_arity() != 0 || !is_good_model_value(r)) return false;
    for (std::size_t i = 0; i < t->get_arity(); ++i) {
        Term_ const* a = t->get_child(i);
        Term_ const* v = nt->get_child(i);
        if (v->get_arity() != 0 || !model_solver->has_node(a) ||
            model_solver->get_representative(a) != v) {
            return false;
        }
    }
    if (normalizer) {
        ModelTermSimplifier layer(mgr, has_config ? &theory_config : nullptr);
        RewriteStack::Paused quiet(rewrite_stack);
        if ((*normalizer)(nt) != nt) return false;
    }
    put_value(nt, r);
    return true;
}

Term_ const* ModelStore::one_form(Term_ const* v) {
    // Built again bottom up under the model's simplifier, which gives every array value inside
    // its one form; the values of other sorts stay as they are.
    ModelTermSimplifier layer(mgr, has_config ? &theory_config : nullptr);
    hsh::HashMap<Term_ const*, Term_ const*> built;
    std::vector<std::pair<Term_ const*, bool>> stack{{v, false}};
    std::vector<Term_ const*> args;
    while (!stack.empty()) {
        auto [u, done] = stack.back();
        stack.pop_back();
        if (built.find(u) != built.end()) continue;
        if (u->get_arity() == 0) {
            built[u] = u;
        } else if (!done) {
            stack.push_back({u, true});
            for (Term_ const* c : *u) stack.push_back({c, false});
        } else {
            args.clear();
            for (Term_ const* c : *u) args.push_back(built[c]);
            built[u] = mgr->make_term(u->get_symbol(), args);
        }
    }
    return built[v];
}

Term_ const* ModelStore::value_from_parts(Term_ const* m) {
    Symbol const* s = m->get_symbol();
    const bool read = mgr->is_array_read(s);
    const bool write = mgr->is_array_write(s);
    const bool constant = mgr->is_array_const(s);
    const bool equality = mgr->is_equality(s) && m->get_arity() == 2 &&
                          mgr->is_array_type(m->get_child(0)->get_symbol()->get_output_type());
    if (!read && !write && !constant && !equality) return nullptr;
    std::vector<Term_ const*> parts;
    for (Term_ const* c : *m) {
        Term_ const* v = get_normalized(c, false);
        if (!is_good_model_value(v)) return nullptr;
        parts.push_back(one_form(v));
    }
    if (equality) return parts[0] == parts[1] ? mgr->make_true() : mgr->make_false();
    if (constant) {
        return one_form(mgr->make_array_const(s->get_output_type(), parts[0]));
    }
    if (write) return one_form(mgr->make_array_write(parts[0], parts[1], parts[2]));
    // Values are in their one form: equal indices are one term.
    return termsimpl::array_value_element(mgr, parts[0], parts[1]);
}

namespace {

// Whether t holds a constant whose name begins with a full stop; memoised over the DAG.
bool mentions_internal(Term_ const* t, hsh::HashMap<Term_ const*, bool>& memo) {
    std::vector<Term_ const*> stack{t};
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        if (memo.find(u) != memo.end()) {
            stack.pop_back();
            continue;
        }
        bool ready = true;
        bool hit = u->get_arity() == 0 && u->get_symbol()->get_name()[0] == '.';
        for (Term_ const* c : *u) {
            auto it = memo.find(c);
            if (it == memo.end()) {
                stack.push_back(c);
                ready = false;
            } else {
                hit = hit || it->second;
            }
        }
        if (!ready) continue;
        stack.pop_back();
        memo[u] = hit;
    }
    return memo[t];
}

}  // namespace

bool ModelStore::array_values_agree() {
    // A term whose value and parts are values keeps them (the model only grows): it is checked
    // once. The first check walks every class, later ones the nodes told since and the array
    // terms that were not valued yet.
    agree_todo.clear();
    if (!agree_walked) {
        agree_walked = true;
        all_model_nodes(&agree_todo);
        for (Term_ const* m : agree_todo) agree_seen.insert(m);
    } else {
        for (std::size_t k = 0; k < agree_told.size(); ++k) {
            Term_ const* u = agree_told[k];
            if (!model_solver->has_node(u) || !agree_seen.insert(u).second) continue;
            agree_todo.push_back(u);
            for (Term_ const* c : *u) agree_told.push_back(c);
        }
    }
    agree_told.clear();
    agree_todo.insert(agree_todo.end(), agree_pending.begin(), agree_pending.end());
    agree_pending.clear();
    std::uint32_t steps = 0;
    for (Term_ const* m : agree_todo) {
        if ((++steps & 255) == 0) poll();
        Symbol const* s = m->get_symbol();
        const bool array_term =
            mgr->is_array_read(s) || mgr->is_array_write(s) || mgr->is_array_const(s) ||
            (mgr->is_equality(s) && m->get_arity() == 2 &&
             mgr->is_array_type(m->get_child(0)->get_symbol()->get_output_type()));
        // Terms over the engines' own symbols (witnesses) are in no formula and no listing.
        if (!array_term || is_good_model_value(m) || mentions_internal(m, agree_internal)) {
            continue;
        }
        Term_ const* by_parts = value_from_parts(m);
        Term_ const* v = get_normalized(m, false);
        if (!by_parts || !is_good_model_value(v)) {
            agree_pending.push_back(m);
            continue;
        }
        if (one_form(v) != by_parts) {
            Logger& l = log(2);
            if (l.enabled()) {
                l << "Array value against its parts: " << m->to_shallow_str() << " is "
                  << v->to_shallow_str() << ", its parts give " << by_parts->to_shallow_str();
            }
            l << endlog;
            return false;
        }
    }
    return true;
}

// The full-model path of a value query.
Term_ const* ModelStore::do_get_value(Term_ const* t) {
    OwnSimplifier own(mgr, &simplifier);
    // An array in the class of one already given a value has that value: evaluated again, the
    // same array may come out as another value term.
    if (mgr->is_array_type(t->get_symbol()->get_output_type()) && model_solver->has_node(t)) {
        for (auto it = model_solver->congruence_class_begin(t);
             it != model_solver->congruence_class_end(t); ++it) {
            auto v = values.find(*it);
            if (v != values.end() && is_good_model_value(v->second)) return one_form(v->second);
        }
    }
    Term_ const* n = get_normalized(t, true);
    if (!is_good_model_value(n)) {
        n = assign_free_constants(n, nullptr);
        if (!is_good_model_value(n)) {
            Term_ const* a = get_abstract_model_value(n);
            Term_ const* e = make_interface_equality(mgr, a, n);
            if (e != mgr->make_true()) add_model_equality(e);
            n = a;
        }
    }
    return n;
}

// ---------------------------------------------------------------- model solver access

void ModelStore::tell(Term_ const* t) {
    if (model_solver->has_node(t)) return;
    model_solver->tell_atom(t);
    if (uses_indexed) index_uses(t);
    if (agree_walked) agree_told.push_back(t);
}

void ModelStore::note_use(Term_ const* u) {
    Symbol const* s = u->get_symbol();
    if (mgr->is_array_read(s) || mgr->is_array_write(s)) {
        uses_of_array[u->get_child(0)].push_back(u);
    } else if (u->get_arity() > 0 && mgr->is_uninterpreted_function(s)) {
        for (Term_ const* c : *u) {
            if (mgr->is_array_type(c->get_symbol()->get_output_type())) {
                apps_over_arrays[s].push_back(u);
                break;
            }
        }
    }
}

Term_ const* ModelStore::use_of_array(Term_ const* a, std::size_t k) const {
    // Looked up at each step: an evaluation between two steps may tell new uses.
    auto u = uses_of_array.find(a);
    return u != uses_of_array.end() && k < u->second.size() ? u->second[k] : nullptr;
}

bool ModelStore::class_has_array_uses(Term_ const* a) {
    index_all_uses();
    for (auto it = model_solver->congruence_class_begin(a);
         it != model_solver->congruence_class_end(a); ++it) {
        Symbol const* s = (*it)->get_symbol();
        if (mgr->is_array_write(s) || mgr->is_array_const(s) || use_of_array(*it, 0)) return true;
    }
    return false;
}

void ModelStore::find_free_array_indices() {
    // One walk over the model solver's nodes, apart from the use index: built this early, that
    // index would change the order in which later classes are valued.
    free_array_indices.clear();
    hsh::HashSet<Term_ const*> used;
    std::vector<Term_ const*> nodes;
    all_model_nodes(&nodes);
    for (Term_ const* u : nodes) {
        Symbol const* s = u->get_symbol();
        if (mgr->is_array_const(s)) used.insert(model_solver->get_representative(u));
        if (!mgr->is_array_read(s) && !mgr->is_array_write(s)) continue;
        used.insert(model_solver->get_representative(u->get_child(0)));
        if (mgr->is_array_write(s)) used.insert(model_solver->get_representative(u));
        if (mgr->is_array_type(u->get_child(1)->get_symbol()->get_output_type())) {
            free_array_indices.insert(model_solver->get_representative(u->get_child(1)));
        }
    }
    for (Term_ const* r : used) free_array_indices.erase(r);
}

void ModelStore::index_all_uses() {
    if (uses_indexed) return;
    uses_indexed = true;
    std::vector<Term_ const*> nodes;
    all_model_nodes(&nodes);
    for (Term_ const* u : nodes) {
        if (uses_seen.insert(u).second) note_use(u);
    }
}

void ModelStore::all_model_nodes(std::vector<Term_ const*>* out) {
    std::vector<Term_ const*> reps;
    model_solver->get_all_representatives(&reps);
    for (Term_ const* r : reps) {
        for (auto it = model_solver->congruence_class_begin(r);
             it != model_solver->congruence_class_end(r); ++it) {
            out->push_back(*it);
        }
    }
}

void ModelStore::index_uses(Term_ const* t) {
    // The nodes told since the index was built (an evaluation tells the reads under an
    // if-then-else): the array classes valued later read them too.
    uses_walk.clear();
    uses_walk.push_back(t);
    while (!uses_walk.empty()) {
        Term_ const* u = uses_walk.back();
        uses_walk.pop_back();
        if (!model_solver->has_node(u) || !uses_seen.insert(u).second) continue;
        note_use(u);
        for (Term_ const* c : *u) uses_walk.push_back(c);
    }
}

bool ModelStore::has_model_node(Term_ const* t) const {
    return model_solver && model_solver->has_node(t);
}

Term_ const* ModelStore::representative(Term_ const* t) {
    tell(t);
    return model_solver->get_representative(t);
}

void ModelStore::add_model_constraint(Term_ const* lit, bool polarity) {
    tell(lit);
    model_solver->push_constraint(lit, polarity);
    if (!model_solver->check()) throw error("Invalid model");
}

void ModelStore::add_model_equality(Term_ const* e) {
    // A told equality may sit in a class of its own (through congruence or a Boolean equality)
    // that its assertion must meet; Boolean sides can link it to such classes later.
    if (!mgr->is_equality(e->get_symbol()) || model_solver->has_node(e) ||
        e->get_child(0)->get_symbol()->get_output_type() == mgr->get_bool_type()) {
        add_model_constraint(e, true);
        return;
    }
    tell(e->get_child(0));
    tell(e->get_child(1));
    model_solver->assert_equal(e->get_child(0), e->get_child(1), e);
    if (!model_solver->check()) throw error("Invalid model");
}

bool ModelStore::unmergeable_terms(Term_ const* t1, Term_ const* t2) {
    Term_ const* e = make_interface_equality(mgr, t1, t2);
    model_solver->push_checkpoint();
    // Its nodes go with the checkpoint: they join no index.
    if (!model_solver->has_node(e)) model_solver->tell_atom(e);
    model_solver->push_constraint(e, true);
    const bool r = model_solver->check();
    model_solver->backtrack(1);
    return !r;
}

// ---------------------------------------------------------------- values of the full model

Term_ const* ModelStore::value_in_model(Term_ const* t) {
    auto it = values.find(t);
    if (it != values.end()) return it->second;
    // A query stopped on its way (a fired limit) leaves no valuation marked as under way.
    struct Stopped {
        hsh::HashSet<Term_ const*>& valuing;
        hsh::HashSet<Term_ const*>& valuing_operands;
        const int pending = std::uncaught_exceptions();
        ~Stopped() {
            if (std::uncaught_exceptions() > pending) {
                valuing.clear();
                valuing_operands.clear();
            }
        }
    } stopped{valuing, valuing_operands};
    Term_ const* v = do_get_value(t);
    // A query that valued classes the build left open answers only when their arrays agree
    // with their parts as well.
    if (!checks_held && model_changes() != checked_changes) {
        if (!array_values_agree()) throw error("Invalid model");
        checked_changes = model_changes();
    }
    if (checks_held) held_values.push_back(t);
    put_value(t, v);
    return v;
}

void ModelStore::check_held() {
    checks_held = false;
    if (state == 2 && model_solver && model_changes() != checked_changes) {
        bool agree = false;
        try {
            agree = array_values_agree();
        } catch (...) {
            drop_hold();
            throw;
        }
        if (!agree) {
            drop_hold();
            throw error("Invalid model");
        }
        checked_changes = model_changes();
    }
    held_values.clear();
}

void ModelStore::drop_hold() {
    checks_held = false;
    if (model_changes() != checked_changes) {
        for (Term_ const* t : held_values) values.erase(t);
    }
    held_values.clear();
}

// ---------------------------------------------------------------- iteration list

namespace {

// Head symbol id, then term id.
struct ModelIter_lt {
    bool operator()(Term_ const* a, Term_ const* b) const {
        const std::uint64_t sa = a->get_symbol()->get_id(), sb = b->get_symbol()->get_id();
        if (sa != sb) return sa < sb;
        return a->get_id() < b->get_id();
    }
};

}  // namespace

void ModelStore::init_iter_terminals() {
    if (iter_built) return;
    iter_built = true;
    // A stopped build (a limit fired while values were asked) is built again by the next query.
    struct Unbuilt {
        ModelStore& store;
        const int pending = std::uncaught_exceptions();
        ~Unbuilt() {
            if (std::uncaught_exceptions() > pending) {
                store.iter_built = false;
                store.iter_terms.clear();
            }
        }
    } unbuilt{*this};
    // Symbols the system made for its own encodings (reserved names, a leading full stop) are
    // not the user's: the listing leaves them out, though they have values.
    iter_terms.clear();
    for (Term_ const* t : formula_terminals) {
        if (t->get_symbol()->get_name()[0] != '.') iter_terms.push_back(t);
    }
    if (iter_terms.empty()) return;
    struct Building {
        bool& flag;
        explicit Building(bool& f) : flag(f) { flag = true; }
        ~Building() { flag = false; }
    } building(iter_building);
    // Applications that only the engine's atoms hold (terms that preprocessing made, or an
    // earlier check's assumptions over a function simplification took out of the formulas)
    // have values the listing must show as well: a query over equal arguments answers them.
    for (Term_ const* t : atom_terminals) {
        Symbol const* s = t->get_symbol();
        if (t->get_arity() > 0 && s->get_name()[0] != '.' && mgr->is_uninterpreted_function(s) &&
            model_solver->has_node(t)) {
            iter_terms.push_back(t);
        }
    }
    OwnSimplifier own(mgr, &simplifier);
    std::vector<Term_ const*> args;
    for (Term_ const*& t : iter_terms) {
        if (t->get_arity() == 0) continue;
        args.clear();
        for (Term_ const* a : *t) args.push_back(value_in_model(a));
        Term_ const* nt = mgr->make_term(t->get_symbol(), args);
        if (nt != t) take_congruent_value(t, nt);
        t = nt;
    }
    sortimpl::sort(iter_terms.data(), iter_terms.size(), ModelIter_lt());
    std::size_t k = 1;
    for (std::size_t i = 1; i < iter_terms.size(); ++i) {
        if (iter_terms[i] != iter_terms[k - 1]) iter_terms[k++] = iter_terms[i];
    }
    iter_terms.resize(k);
    for (std::size_t i = 0; i < iter_terms.size(); ++i) {
        Term_ const* t = iter_terms[i];
        if (t->get_arity() == 0 || (i > 0 && iter_terms[i - 1]->get_symbol() == t->get_symbol())) {
            continue;
        }
        function_defaults[t->get_symbol()] = value_in_model(t);
    }
}

}  // namespace tarn
