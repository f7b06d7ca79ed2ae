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
    // Array values it builds join `known`, the values known to be in their one form.
    ModelTermSimplifier(TermManager* mgr, const EvalSettings* config,
                        hsh::HashSet<Term_ const*>* known = nullptr)
        : mgr(mgr), config(config), known(known), previous(mgr->get_simplifier()) {
        mgr->set_simplifier(this);
    }
    ~ModelTermSimplifier() override { mgr->set_simplifier(previous); }
    ModelTermSimplifier(const ModelTermSimplifier&) = delete;
    ModelTermSimplifier& operator=(const ModelTermSimplifier&) = delete;

    Term_ const* operator()(Symbol const* s, const std::vector<Term_ const*>& in) override {
        if (Term_ const* r = own(s, in)) return r;
        return previous ? (*previous)(s, in) : nullptr;
    }

    // The one form of an array value.
    Term_ const* array_form(Term_ const* a) { return canonical(a); }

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
                if (!(known && known->find(in[0]) != known->end()) &&
                    !termsimpl::is_value(mgr, in[0], true)) {
                    return nullptr;
                }
                if (!termsimpl::is_value(mgr, in[1], true) ||
                    !termsimpl::is_value(mgr, in[2], true)) {
                    return nullptr;
                }
                return canonical(mgr->do_make_term(s, in));
            }
            case SymbolTag::ARRAY_READ: {
                // Over values (abstract ones too) a read is the outermost write at its index,
                // else the default: distinct value terms are distinct values.
                Term_ const* a = in[0];
                Term_ const* i = in[1];
                if (!termsimpl::is_value(mgr, a, true) || !termsimpl::is_value(mgr, i, true)) {
                    return nullptr;
                }
                // Array indices match as terms in their one forms only.
                if (mgr->is_array_type(i->get_symbol()->get_output_type())) {
                    a = canonical(a);
                    i = canonical(i);
                }
                Term_ const* e = termsimpl::array_value_element(mgr, a, i);
                if (e && mgr->is_array_type(e->get_symbol()->get_output_type())) e = canonical(e);
                return e;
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

    // The one value term of the array an array value denotes, so that equal functions are one
    // term. Index and element values that are arrays take their one form first (bottom up,
    // over an explicit stack), so distinct index terms are distinct indices. Over an
    // enumerated index sort the element of the first value is the default; over another finite
    // one the element held at most indices (the one of smaller id on a tie); otherwise the
    // innermost constant array's element. Writes of the default go, the others are ordered by
    // the head symbol and then the id of their index, the smallest outermost. Every value built
    // in the model passes here.
    Term_ const* canonical(Term_ const* a) {
        if (is_one_form(a)) return form_of(a);
        work.assign(1, {a, false});
        while (!work.empty()) {
            Term_ const* u = work.back().first;
            if (is_one_form(u)) {
                work.pop_back();
            } else if (!work.back().second) {
                work.back().second = true;
                Term_ const* x = u;
                for (; mgr->is_array_write(x->get_symbol()); x = x->get_child(0)) {
                    push_array_value(x->get_child(1));
                    push_array_value(x->get_child(2));
                }
                push_array_value(x->get_child(0));
            } else {
                work.pop_back();
                Term_ const* f = one_level(u);
                forms[u] = f;
                forms[f] = f;
                if (known) known->insert(f);
            }
        }
        return form_of(a);
    }

    bool is_one_form(Term_ const* v) const {
        return forms.find(v) != forms.end() || (known && known->find(v) != known->end());
    }

    // v's one form once canonical has seen it; values of other sorts are their own.
    Term_ const* form_of(Term_ const* v) const {
        auto it = forms.find(v);
        return it != forms.end() ? it->second : v;
    }

    void push_array_value(Term_ const* v) {
        if (mgr->is_array_type(v->get_symbol()->get_output_type()) && !is_one_form(v)) {
            work.push_back({v, false});
        }
    }

    // The one form of a whose index and element values have theirs.
    Term_ const* one_level(Term_ const* a) {
        Type const* index = nullptr;
        Type const* elem = nullptr;
        mgr->is_array_type(a->get_symbol()->get_output_type(), &index, &elem);
        // The outermost write at an index counts; one lookup per write keeps a long chain
        // linear.
        written.clear();
        Term_ const* x = a;
        for (; mgr->is_array_write(x->get_symbol()); x = x->get_child(0)) {
            written.insert({form_of(x->get_child(1)), form_of(x->get_child(2))});
        }
        Term_ const* d = form_of(x->get_child(0));
        // Over a finite index sort an array has many forms ((store (K a) true b) is
        // (store (K b) false a)): the table of all its elements picks the default. Over more
        // indices than twice the writes the innermost default is the majority already.
        if (mgr->is_enum_type(index) || value_count(index) <= 2 * written.size()) {
            if (const std::vector<Term_ const*>* dom = domain_of(index)) {
                table.clear();
                for (Term_ const* v : *dom) {
                    auto it = written.find(v);
                    table.push_back(it != written.end() ? it->second : d);
                }
                return from_table(index, elem, *dom);
            }
        }
        writes.assign(written.begin(), written.end());
        return build(index, elem, d);
    }

    // The one form of the array holding table[k] at dom[k], dom the one forms of the index
    // sort's values (an enumeration's in declaration order).
    Term_ const* from_table(Type const* index, Type const* elem,
                            const std::vector<Term_ const*>& dom) {
        Term_ const* d = table.front();
        if (!mgr->is_enum_type(index)) {
            counts.clear();
            for (Term_ const* e : table) ++counts[e];
            std::uint64_t most = 0;
            for (const auto& c : counts) {
                if (c.second > most || (c.second == most && c.first->get_id() < d->get_id())) {
                    d = c.first;
                    most = c.second;
                }
            }
        }
        writes.clear();
        for (std::size_t k = 0; k < dom.size(); ++k) writes.push_back({dom[k], table[k]});
        return build(index, elem, d);
    }

    // The constant array of d under the writes not of d, the smallest index outermost.
    Term_ const* build(Type const* index, Type const* elem, Term_ const* d) {
        std::size_t n = 0;
        for (const auto& w : writes) {
            if (w.second != d) writes[n++] = w;
        }
        writes.resize(n);
        std::sort(writes.begin(), writes.end(), [](const auto& x, const auto& y) {
            const auto sx = x.first->get_symbol()->get_id(), sy = y.first->get_symbol()->get_id();
            return sx != sy ? sx < sy : x.first->get_id() < y.first->get_id();
        });
        args.assign(1, d);
        Term_ const* v = mgr->do_make_term(mgr->make_array_const_symbol(index, elem), args);
        Symbol const* write = mgr->make_array_write_symbol(index, elem);
        for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
            args.assign({v, it->first, it->second});
            v = mgr->do_make_term(write, args);
        }
        return v;
    }

    // The number of values of a sort, `many` for an infinite sort or one with at least that
    // many. Array sorts count the maps, over an explicit stack of sorts.
    static constexpr std::uint64_t many = std::uint64_t(1) << 62;

    std::uint64_t value_count(Type const* t) {
        auto known_count = counted.find(t);
        if (known_count != counted.end()) return known_count->second;
        count_stack.assign(1, t);
        while (!count_stack.empty()) {
            Type const* u = count_stack.back();
            if (counted.find(u) != counted.end()) {
                count_stack.pop_back();
                continue;
            }
            Type const* index = nullptr;
            Type const* elem = nullptr;
            if (!mgr->is_array_type(u, &index, &elem)) {
                count_stack.pop_back();
                counted[u] = base_count(u);
                continue;
            }
            auto ci = counted.find(index);
            auto ce = counted.find(elem);
            if (ci == counted.end() || ce == counted.end()) {
                if (ci == counted.end()) count_stack.push_back(index);
                if (ce == counted.end()) count_stack.push_back(elem);
                continue;
            }
            count_stack.pop_back();
            const std::uint64_t ni = ci->second, ne = ce->second;
            std::uint64_t n = 1;
            if (ne > 1) {
                // ne >= 2: past `many` within 62 factors.
                for (std::uint64_t k = 0; k < ni && n < many; ++k) {
                    n = n > many / ne ? many : n * ne;
                }
            }
            counted[u] = n;
        }
        return counted[t];
    }

    // Values of a sort that is no array sort. A floating-point sort counts one NaN.
    std::uint64_t base_count(Type const* t) const {
        std::uint64_t w = 0, e = 0, m = 0;
        if (mgr->is_fp_type(t, &e, &m)) {
            if (e + m + 1 >= 62) return many;
            return (std::uint64_t(1) << (e + m + 1)) - (std::uint64_t(1) << (m + 1)) + 3;
        }
        if (mgr->is_bv_type(t, &w)) return w >= 62 ? many : std::uint64_t(1) << w;
        QNumber size;
        if (!mgr->is_finite_domain_type(t, &size)) return many;
        return size.fits_long() && size < QNumber(static_cast<long>(many))
                   ? static_cast<std::uint64_t>(size.get_long())
                   : many;
    }

    // The one forms of a finite sort's values (an enumeration's in declaration order), null
    // when the sort has too many to list. Array sorts list every map, built from the lists of
    // their index and element sorts over an explicit stack of sorts.
    const std::vector<Term_ const*>* domain_of(Type const* t) {
        sorts.assign(1, t);
        while (!sorts.empty()) {
            Type const* u = sorts.back();
            if (domains.find(u) != domains.end()) {
                sorts.pop_back();
                continue;
            }
            Type const* index = nullptr;
            Type const* elem = nullptr;
            if (value_count(u) > TermManager::max_finite_domain) {
                sorts.pop_back();
                domains[u];
            } else if (!mgr->is_array_type(u, &index, &elem)) {
                sorts.pop_back();
                std::vector<Term_ const*>& dom = domains[u];
                mgr->get_finite_domain(u, &dom, 0);
                if (mgr->is_enum_type(u)) {
                    std::sort(dom.begin(), dom.end(), [](Term_ const* x, Term_ const* y) {
                        return x->get_symbol()->get_id() < y->get_symbol()->get_id();
                    });
                }
            } else {
                // A single element value makes the index sort irrelevant (it may be infinite).
                const bool single = value_count(elem) == 1;
                auto di = domains.find(index);
                auto de = domains.find(elem);
                if ((!single && di == domains.end()) || de == domains.end()) {
                    if (!single && di == domains.end()) sorts.push_back(index);
                    if (de == domains.end()) sorts.push_back(elem);
                    continue;
                }
                sorts.pop_back();
                tabulate(u, index, elem, single);
            }
        }
        const std::vector<Term_ const*>& dom = domains[t];
        return dom.empty() ? nullptr : &dom;
    }

    // Lists every map of the array sort t from the lists of its index and element sorts.
    void tabulate(Type const* t, Type const* index, Type const* elem, bool single) {
        std::vector<Term_ const*>& out = domains[t];
        const std::vector<Term_ const*>& de = domains[elem];
        if (de.empty()) return;
        if (single) {
            args.assign(1, de.front());
            out.push_back(mgr->do_make_term(mgr->make_array_const_symbol(index, elem), args));
            if (known) known->insert(out.back());
            return;
        }
        const std::vector<Term_ const*>& di = domains[index];
        if (di.empty()) return;
        const std::uint64_t n = value_count(t);
        digits.assign(di.size(), 0);
        for (std::uint64_t k = 0; k < n; ++k) {
            table.clear();
            for (std::size_t j : digits) table.push_back(de[j]);
            out.push_back(from_table(index, elem, di));
            forms[out.back()] = out.back();
            if (known) known->insert(out.back());
            // The next map: the digits count up in base |elem|.
            for (std::size_t j = 0; j < digits.size() && ++digits[j] == de.size(); ++j) {
                digits[j] = 0;
            }
        }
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
    hsh::HashSet<Term_ const*>* known;
    TermSimplifier* previous;
    // canonical's state, kept for the evaluation: the one forms it gave (each its own too),
    // the value counts and value lists of sorts, and buffers.
    hsh::HashMap<Term_ const*, Term_ const*> forms;
    hsh::HashMap<Type const*, std::uint64_t> counted;
    hsh::HashMap<Type const*, std::vector<Term_ const*>> domains;
    std::vector<std::pair<Term_ const*, bool>> work;
    std::vector<Type const*> sorts, count_stack;
    hsh::HashMap<Term_ const*, Term_ const*> written;
    std::vector<std::pair<Term_ const*, Term_ const*>> writes;
    std::vector<Term_ const*> table;
    std::vector<std::size_t> digits;
    std::vector<Term_ const*> args;
    hsh::HashMap<Term_ const*, std::uint64_t> counts;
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
    ModelTermSimplifier layer(mgr, has_config ? &theory_config : nullptr, &one_forms);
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
    // So does a class valued by an array value in its one form.
    if (!tracing && should_tell_to_model_solver(t) && one_forms.find(r) != one_forms.end()) {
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
    Term_ const* base = model_solver->has_node(t) ? model_solver->get_representative(t) : t;
    Term_ const* n = get_normalized(base, false);
    if (!is_good_model_value(n)) {
        // The evaluation told t's parts: their classes take values as every class does, and
        // the Boolean constants among them (no classes of the model solver) their defaults.
        value_classes(counter != nullptr);
        std::vector<Term_ const*> constants;
        collect_terminals(mgr, std::vector<Term_ const*>{t}, &constants, 1, false, &walk_marks);
        for (Term_ const* c : constants) {
            if (c->get_arity() == 0 && mgr->is_constant(c->get_symbol()) &&
                values.find(c) == values.end()) {
                put_value(c, mgr->make_false());
            }
        }
        n = get_normalized(base, false);
    }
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

Term_ const* ModelStore::function_default(Symbol const* f) {
    // A listing shows one value for all arguments it does not name: every value query must
    // agree with it, before the listing is asked for and after.
    if (!iter_building) init_iter_terminals();
    auto it = function_defaults.find(f);
    return it != function_defaults.end() ? it->second : nullptr;
}

void ModelStore::note_function_default(Symbol const* f, Term_ const* v) {
    if (!iter_building && function_defaults.find(f) == function_defaults.end()) {
        function_defaults[f] = v;
    }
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
    Term_ const* e = nullptr;
    std::vector<Term_ const*> vals;
    mgr->get_finite_domain(element, &vals, 2);
    for (Term_ const* x : vals) {
        if (x != d) e = x;
    }
    Term_ const* i = e ? unused_value(index, counter) : nullptr;
    if (!i) return nullptr;
    return one_form(mgr->make_array_write(mgr->make_array_const(type, d), i, e));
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
        ModelTermSimplifier layer(mgr, has_config ? &theory_config : nullptr, &one_forms);
        RewriteStack::Paused quiet(rewrite_stack);
        if ((*normalizer)(nt) != nt) return false;
    }
    put_value(nt, r);
    return true;
}

Term_ const* ModelStore::one_form(Term_ const* v) {
    // An array value's in one step; other terms are built again bottom up under the model's
    // simplifier, which gives every array value inside its one form; the values of other sorts
    // stay as they are.
    if (one_forms.find(v) != one_forms.end()) return v;
    ModelTermSimplifier layer(mgr, has_config ? &theory_config : nullptr, &one_forms);
    if (mgr->is_array_type(v->get_symbol()->get_output_type()) &&
        termsimpl::is_value(mgr, v, true)) {
        return layer.array_form(v);
    }
    hsh::HashMap<Term_ const*, Term_ const*> built;
    std::vector<std::pair<Term_ const*, bool>> stack{{v, false}};
    std::vector<Term_ const*> args;
    while (!stack.empty()) {
        auto [u, done] = stack.back();
        stack.pop_back();
        if (built.find(u) != built.end()) continue;
        if (u->get_arity() == 0 || one_forms.find(u) != one_forms.end()) {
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
    Term_ const* r = built[v];
    if (mgr->is_array_type(r->get_symbol()->get_output_type())) one_forms.insert(r);
    return r;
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
    told.push_back(t);
    // The new nodes join the index of parents the construction walks.
    parents_walk.assign(1, t);
    while (!parents_walk.empty()) {
        Term_ const* u = parents_walk.back();
        parents_walk.pop_back();
        if (!model_solver->has_node(u) || !parents_seen.insert(u).second) continue;
        if (u != t) told.push_back(u);
        for (Term_ const* c : *u) {
            parents[c].push_back(u);
            parents_walk.push_back(c);
        }
    }
}

void ModelStore::index_parents() {
    if (parents_indexed) return;
    parents_indexed = true;
    std::vector<Term_ const*> nodes;
    all_model_nodes(&nodes);
    for (Term_ const* u : nodes) {
        if (!parents_seen.insert(u).second) continue;
        for (Term_ const* c : *u) parents[c].push_back(u);
    }
}

const std::vector<Term_ const*>& ModelStore::parents_of(Term_ const* t) const {
    static const std::vector<Term_ const*> none;
    auto it = parents.find(t);
    return it == parents.end() ? none : it->second;
}

Term_ const* ModelStore::evaluate_member(Term_ const* m) {
    if (mgr->is_term_ite(m->get_symbol())) {
        // Only the branch the condition selects.
        Term_ const* c = get_normalized(m->get_child(0), false);
        if (c != mgr->make_true() && c != mgr->make_false()) return nullptr;
        Term_ const* v = get_normalized(m->get_child(c == mgr->make_true() ? 1 : 2), false);
        return is_good_model_value(v) ? v : nullptr;
    }
    std::vector<Term_ const*> args;
    args.reserve(m->get_arity());
    for (Term_ const* a : *m) {
        Term_ const* v = get_normalized(a, false);
        if (!is_good_model_value(v)) return nullptr;
        args.push_back(v);
    }
    ModelTermSimplifier layer(mgr, has_config ? &theory_config : nullptr, &one_forms);
    Term_ const* v = mgr->make_term(m->get_symbol(), args);
    if (Term_ const* fixed = value_of_division_by_zero(v)) v = fixed;
    if (!is_good_model_value(v)) return nullptr;
    return mgr->is_array_type(v->get_symbol()->get_output_type()) ? one_form(v) : v;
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

// ---------------------------------------------------------------- values of the full model

Term_ const* ModelStore::value_in_model(Term_ const* t) {
    auto it = values.find(t);
    if (it != values.end()) return it->second;
    Term_ const* v = do_get_value(t);
    put_value(t, v);
    return v;
}

Term_ const* ModelStore::printed_value(Term_ const* root) {
    // Over the values a listing prints: the constants' values, the functions' tables with
    // their defaults, and the operators folded over those. The classes of the model solver are
    // not read. Kept for the state: separate queries share the work.
    init_iter_terminals();
    if (!printed_ready) {
        for (Term_ const* t : iter_terms) {
            if (t->get_arity() > 0) printed_table[t] = value_in_model(t);
        }
        printed_ready = true;
    }
    // Operators fold over values whatever the context's own simplification settings are, as
    // in the construction: a query runs outside it.
    OwnSimplifier own(mgr, &simplifier);
    ModelTermSimplifier layer(mgr, has_config ? &theory_config : nullptr, &one_forms);
    auto& memo = printed_memo;
    std::vector<Term_ const*> stack{root};
    std::vector<Term_ const*> args;
    std::uint32_t steps = 0;
    while (!stack.empty()) {
        if ((++steps & 1023) == 0) poll();
        Term_ const* u = stack.back();
        if (memo.find(u) != memo.end()) {
            stack.pop_back();
            continue;
        }
        Symbol const* f = u->get_symbol();
        if (u->get_arity() == 0) {
            stack.pop_back();
            memo[u] = mgr->is_constant(f) && mgr->get_tag(f) == SymbolTag::UNKNOWN &&
                              !is_good_model_value(u)
                          ? value_in_model(u)
                          : u;
            continue;
        }
        bool ready = true;
        for (Term_ const* c : *u) {
            if (memo.find(c) == memo.end()) {
                stack.push_back(c);
                ready = false;
            }
        }
        if (!ready) continue;
        stack.pop_back();
        args.clear();
        for (Term_ const* c : *u) args.push_back(memo[c]);
        Term_ const* v;
        if (mgr->is_uninterpreted_function(f)) {
            Term_ const* at = mgr->make_term(f, args);
            auto it = printed_table.find(at);
            v = it != printed_table.end() ? it->second : function_default(f);
            if (!v) {
                // A function the listing names no application of: the value its first queried
                // application takes is the one the listing shows for every argument.
                v = value_in_model(at);
                if (f->get_name()[0] != '.' && all_values(args)) note_function_default(f, v);
            }
        } else if (mgr->is_equality(f) && args.size() == 2 && is_good_model_value(args[0]) &&
                   is_good_model_value(args[1])) {
            v = one_form(args[0]) == one_form(args[1]) ? mgr->make_true() : mgr->make_false();
        } else {
            v = mgr->make_term(f, args);
            if (Term_ const* fixed = value_of_division_by_zero(v)) v = fixed;
            // An operator over values without a result of its own (an unspecified
            // conversion) has the value the model chose for it, as a query prints it.
            if (!is_good_model_value(v) && v->get_symbol() == f &&
                f->get_output_type() != mgr->get_bool_type() && all_values(args)) {
                v = value_in_model(v);
            }
        }
        memo[u] = v;
    }
    Term_ const* v = memo[root];
    return mgr->is_array_type(v->get_symbol()->get_output_type()) && is_good_model_value(v)
               ? one_form(v)
               : v;
}

bool ModelStore::printed_values_hold() {
    auto holds = [this](Term_ const* f, bool truth) {
        Term_ const* v = printed_value(f);
        if (v == (truth ? mgr->make_true() : mgr->make_false())) return true;
        Logger& l = log(2);
        if (l.enabled()) {
            l << "Not satisfied by the printed values: " << f->to_shallow_str() << " is "
              << v->to_shallow_str();
        }
        l << endlog;
        return false;
    };
    for (Term_ const* f : formulas) {
        if (!holds(f, true)) return false;
    }
    for (const auto& a : assumed_truths) {
        if (!holds(a.first, a.second)) return false;
    }
    return true;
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
