/*
 * Narrows the intervals of floating-point terms under one constraint at a time. check_sat clears
 * the layer of changed intervals, binds the caller's state and takes one of two paths: a theory
 * literal goes through init_propagation, which queues its projections, and then propagate, which
 * applies them in passes; a disjunction of bounds is searched for its one undecided bound, which
 * is then imposed. Both paths read through domain and write through get_domain, so a later step
 * sees what an earlier one narrowed. An interval without values is stored with crossed ends, and
 * finding one is how a conflict is noticed.
 */
#include "theories/fpic/fpicp.h"

#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"
#include "terms/termvisitor.h"
#include "util/logger.h"
#include "util/sort.h"

namespace tarn {
namespace fp {

// Slots are handed out in order and counted by used, which clear sets back to 0, so old slots are
// taken again before the deque grows. The map stores raw pointers to them: emplace_back on a deque
// leaves references to its elements valid, whereas a vector could move them.
FpValueInterval& FpChangedIntervals::create(Term_ const* t) {
    assert(!find(t));
    if (used == slots.size()) slots.emplace_back();
    FpValueInterval& i = slots[used++];
    i.reset();
    map[t] = &i;
    return i;
}

const char* FpIcp::proj_name(Proj p) {
    // Indexed by the enum value, so the order must match Proj exactly. A projection added to the
    // enum without a name here would shift the later names or leave a null pointer at the end.
    static const char* const names[PROJ_COUNT] = {
        "proj_neg_direct", "proj_neg_inv",     "proj_add_direct",    "proj_add_inv1",
        "proj_add_inv2",   "proj_sub_direct",  "proj_sub_inv1",      "proj_sub_inv2",
        "proj_mul_direct", "proj_mul_inv1",    "proj_mul_inv2",      "proj_div_direct",
        "proj_div_inv1",   "proj_div_inv2",    "proj_cast_direct",   "proj_cast_inv",
        "proj_eq_arg1",    "proj_eq_arg2",     "proj_eq_neg_arg1",   "proj_eq_neg_arg2",
        "proj_fpeq_arg1",  "proj_fpeq_arg2",   "proj_fpeq_neg_arg1", "proj_fpeq_neg_arg2",
        "proj_lt_arg1",    "proj_lt_arg2",     "proj_lt_neg_arg1",   "proj_lt_neg_arg2",
        "proj_le_arg1",    "proj_le_arg2",     "proj_le_neg_arg1",   "proj_le_neg_arg2",
        "proj_isnan",      "proj_isnan_neg",   "proj_isinf",         "proj_isinf_neg",
        "proj_iszero",     "proj_iszero_neg",  "proj_issubnormal",   "proj_issubnormal_neg",
        "proj_isnormal",   "proj_isnormal_neg"};
    return p < PROJ_COUNT ? names[p] : "?";
}

bool FpIcp::ProjConstr_lt::operator()(ProjConstr const* a, ProjConstr const* b) const {
    // Inverse entries belong to operators and so have a term. The resulting order is forward
    // operators, atom entries, inverse operators, and init_propagation relies on it when it scans
    // the list. The two entries of one comparison share x and compare equal.
    if (a->inverse != b->inverse) return !a->inverse;
    Term_ const* ta = a->data.term;
    Term_ const* tb = b->data.term;
    if ((ta != nullptr) != (tb != nullptr)) return ta != nullptr;
    if (ta) return ta->get_id() < tb->get_id();
    return a->data.x->get_id() < b->data.x->get_id();
}

FpIcp::FpIcp(Logger* logger, FpIntervalDomain& d, bool inverse_projections, int)
    : logger(logger),
      dom(&d),
      mgr(d.get_manager()),
      inverse_projections(inverse_projections),
      st(&own_stats) {}

FpIcp::~FpIcp() {
    // Entries hold only pointers and flags: the pool's chunks go without visiting them.
}

void FpIcp::set_single_propoagation_limit(int limit) {
    single_limit = limit;
    chain_term = nullptr;
    chain_length = 0;
}

void FpIcp::set_rounding_value(Term_ const* rm, IEEEFloat::rounding_mode m) {
    rounding_values[rm] = m;
}

IEEEFloat::rounding_mode FpIcp::get_rounding(Term_ const* rm, bool lower) const {
    if (rm) {
        Symbol const* s = rm->get_symbol();
        if (mgr->is_fprounding_even(s)) return IEEEFloat::ROUND_NEAREST_EVEN;
        if (mgr->is_fprounding_zero(s)) return IEEEFloat::ROUND_TOWARD_ZERO;
        if (mgr->is_fprounding_plus_inf(s)) return IEEEFloat::ROUND_TOWARD_POSITIVE;
        if (mgr->is_fprounding_minus_inf(s)) return IEEEFloat::ROUND_TOWARD_NEGATIVE;
        auto it = rounding_values.find(rm);
        if (it != rounding_values.end()) return it->second;
    }
    // With an unknown mode the two values of lower give different answers, toward -inf and toward
    // +inf. The exact checks use this: they ask for both and treat unequal results as an unknown
    // mode.
    return lower ? IEEEFloat::ROUND_TOWARD_NEGATIVE : IEEEFloat::ROUND_TOWARD_POSITIVE;
}

bool FpIcp::is_var(Term_ const* t) const {
    return is_interval_var(*mgr, t, VarConstants::UNINTERPRETED);
}

IEEEFloat::format FpIcp::term_format(Term_ const* t) const {
    std::uint64_t e, s;
    if (mgr->is_fp_type(t->get_symbol()->get_output_type(), &e, &s)) return IEEEFloat::format(e, s);
    return IEEEFloat::format();
}

// ---- intervals ---------------------------------------------------------------------------

FpValueInterval& FpIcp::domain(Term_ const* t) {
    // The changed layer is asked first, so a projection sees what earlier ones in the same run
    // narrowed. The fallback dereferences current, which check_sat must have set.
    if (FpValueInterval* c = changed.find(t)) return *c;
    FpValueInterval& i = (*current)[t];
    if (!i.initialized()) i.init(mgr, t);
    return i;
}

FpValueInterval& FpIcp::get_domain(Term_ const* t) {
    if (FpValueInterval* c = changed.find(t)) return *c;
    // The source interval is initialised in the caller's state first and its two ends are then
    // copied to the new slot. Later writes hit this copy, so the caller's interval keeps its old
    // ends.
    FpValueInterval& src = (*current)[t];
    if (!src.initialized()) src.init(mgr, t);
    FpValueInterval& c = changed.create(t);
    c.lower_ends.push_back(src.lower());
    c.upper_ends.push_back(src.upper());
    c.info.push_back(FpValueInterval::INFO_UPPER);
    return c;
}

// An interval admits NaN exactly when its lower end is NaN; the other values then run up to the
// upper end. With nan true, [NaN, 5] becomes [NaN, NaN]; with nan false it becomes [-inf, 5] and
// the upper end is left alone.
void FpIcp::set_nan(Term_ const* t, bool nan) {
    if (nan) {
        // An interval without NaN has nothing left: empty rather than {NaN}, so the conflict
        // is seen.
        if (!domain(t).lower().is_nan()) {
            set_empty(t);
            return;
        }
        FpValueInterval& i = get_domain(t);
        const FpSpecials& sp = specials(i.lower().get_format());
        i.lower() = sp.nan;
        i.upper() = sp.nan;
        return;
    }
    // Without NaN in the interval there is nothing to remove, and returning here avoids creating a
    // changed entry for an untouched term.
    if (!domain(t).lower().is_nan()) return;
    FpValueInterval& i = get_domain(t);
    i.lower() = specials(i.lower().get_format()).minus_inf;
}

void FpIcp::set_empty(Term_ const* t) {
    // The format comes from the term's type, so no interval has to be read first. The lower end is
    // put above the upper one, which is what marks the interval as empty.
    const FpSpecials& sp = specials(term_format(t));
    FpValueInterval& i = get_domain(t);
    i.upper() = sp.plus_zero;
    i.lower() = sp.min_sub;
}

// Pins t to one special value. It returns null when t already has just that value and t when
// something changed. For example, [-1, 1] becomes [+0, +0] for SPECIAL_PLUS_ZERO but is emptied
// for SPECIAL_PLUS_INF, which lies outside it.
Term_ const* FpIcp::check_set_special(Term_ const* t, specialval sv) {
    const FpValueInterval& i = domain(t);
    const FpSpecials& sp = specials(i.lower().get_format());
    const IEEEFloat* v = nullptr;
    switch (sv) {
        case SPECIAL_NAN:
            v = &sp.nan;
            break;
        case SPECIAL_PLUS_INF:
            v = &sp.plus_inf;
            break;
        case SPECIAL_MINUS_INF:
            v = &sp.minus_inf;
            break;
        case SPECIAL_PLUS_ZERO:
            v = &sp.plus_zero;
            break;
        case SPECIAL_MINUS_ZERO:
            v = &sp.minus_zero;
            break;
    }
    if (val_le(i.lower(), *v) && val_le(*v, i.upper())) {
        // The value is known to lie inside, so a single-value interval already equals it.
        // Reporting t here would count as progress and keep propagate running.
        if (i.singleton()) return nullptr;
        FpValueInterval& w = get_domain(t);
        w.lower() = *v;
        w.upper() = *v;
        return t;
    }
    set_empty(t);
    return t;
}

// ---- exact checks --------------------------------------------------------------------------

void FpIcp::apply_op(IEEEFloat& a, operation op, const IEEEFloat& b) {
    // Overwrites a with the result. The rounding mode has to be set on a beforehand, as
    // check_op_conflict does on its copy.
    switch (op) {
        case OP_ADD:
            a += b;
            break;
        case OP_SUB:
            a -= b;
            break;
        case OP_MUL:
            a *= b;
            break;
        case OP_DIV:
            a /= b;
            break;
    }
}

namespace {

// Steps 4 and 5 of the exact checks: r against the interval of the entry's term.
Term_ const* settle_exact(FpIcp& icp, Term_ const* t, const FpValueInterval& i, const IEEEFloat& r,
                          bool narrow) {
    // With narrow false this only looks for a conflict. Take r = 3: [0, 10] is left alone when
    // narrow is false and becomes [3, 3] when it is true, while [4, 10] is emptied in both cases.
    if (val_le(i.lower(), r) && val_le(r, i.upper())) {
        if (!narrow || i.singleton()) return nullptr;
        FpValueInterval& w = icp.get_domain(t);
        w.lower() = r;
        w.upper() = r;
        return t;
    }
    icp.set_empty(t);
    return t;
}

}  // namespace

Term_ const* FpIcp::check_op_conflict(operation op, Term_ const* t, const ProjData& data,
                                      bool narrow) {
    // Applies only when both operands are single values and the mode is known; otherwise null
    // means that nothing was decided. The result is compared with the interval of data.term but
    // written to t, so with narrow true t must be data.term. With narrow false another term may be
    // passed, since the only write is then the emptying that signals the conflict.
    const FpValueInterval& a = domain(data.x);
    if (!a.singleton()) return nullptr;
    const FpValueInterval& b = domain(data.y);
    if (!b.singleton()) return nullptr;
    const IEEEFloat::rounding_mode m = get_rounding(data.rounding, true);
    // Equal answers for both ends mean a constant or recorded mode. If they differ, the operation
    // may have several results and no single value can be tested.
    if (m != get_rounding(data.rounding, false)) return nullptr;
    IEEEFloat r(a.lower());
    r.set_rounding_mode(m);
    apply_op(r, op, b.lower());
    return settle_exact(*this, t, domain(data.term), r, narrow);
}

Term_ const* FpIcp::check_cast_conflict(Term_ const* t, const ProjData& data, bool narrow) {
    const FpValueInterval& a = domain(data.x);
    if (!a.singleton()) return nullptr;
    const IEEEFloat::rounding_mode m = get_rounding(data.rounding, true);
    if (m != get_rounding(data.rounding, false)) return nullptr;
    const FpValueInterval& i = domain(data.term);
    IEEEFloat r(a.lower());
    // The mode must be set before the format changes, because the conversion to the target format
    // is the step that rounds.
    r.set_rounding_mode(m);
    r.set_format(i.get_format());
    return settle_exact(*this, t, i, r, narrow);
}

Term_ const* FpIcp::check_neg_conflict(Term_ const* t, const ProjData& data, bool narrow) {
    const FpValueInterval& a = domain(data.x);
    if (!a.singleton()) return nullptr;
    // Negation only flips the sign and is exact, so unlike the other two checks this one needs no
    // rounding mode.
    IEEEFloat r(a.lower());
    r.self_neg();
    return settle_exact(*this, t, domain(data.term), r, narrow);
}

// ---- building the projections -----------------------------------------------------------

FpIcp::ProjConstr* FpIcp::new_proj(Proj p, const ProjData& d, TheoryLit lit, bool inverse) {
    // Entries come from the engine's pool and live as long as the engine, so the projection lists
    // and the queue can hold plain pointers to them.
    ProjConstr* c = proj_pool.alloc();
    c->proj = p;
    c->data = d;
    c->lit = lit;
    c->inverse = inverse;
    return c;
}

// Creates the operator projections of every operation below an atom; does not descend into
// interval variables.
class FpIcp::ProjVisitor {
  public:
    ProjVisitor(FpIcp& icp, std::vector<ProjConstr*>& out, TheoryLit key)
        : icp(icp), out(out), key(key) {}

    int visit(Term_ const* t, bool pre) {
        // Entries are created on the pre-visit only; doing it on the second visit too would
        // duplicate them. Leaves and interval variables return before any entry is made.
        if (!pre) return 1;
        if (t->get_arity() == 0 || icp.is_var(t)) return 1;
        ProjData d;
        d.term = t;
        Proj fwd = PROJ_COUNT, inv1 = PROJ_COUNT, inv2 = PROJ_COUNT;
        switch (icp.mgr->get_tag(t->get_symbol())) {
            case SymbolTag::FP_NEG:
                d.x = t->get_child(0);
                fwd = PROJ_NEG_DIRECT;
                inv1 = PROJ_NEG_INV;
                break;
            case SymbolTag::FP_ADD:
                fwd = PROJ_ADD_DIRECT, inv1 = PROJ_ADD_INV1, inv2 = PROJ_ADD_INV2;
                break;
            case SymbolTag::FP_SUB:
                fwd = PROJ_SUB_DIRECT, inv1 = PROJ_SUB_INV1, inv2 = PROJ_SUB_INV2;
                break;
            case SymbolTag::FP_MUL:
                fwd = PROJ_MUL_DIRECT, inv1 = PROJ_MUL_INV1, inv2 = PROJ_MUL_INV2;
                break;
            case SymbolTag::FP_DIV:
                fwd = PROJ_DIV_DIRECT, inv1 = PROJ_DIV_INV1, inv2 = PROJ_DIV_INV2;
                break;
            case SymbolTag::FP_CAST:
                d.rounding = t->get_child(0);
                d.x = t->get_child(1);
                fwd = PROJ_CAST_DIRECT;
                inv1 = PROJ_CAST_INV;
                break;
            default:
                // Other symbols, among them the atom at the root, get no entry here; the atom's
                // own are made by add_atom_projections.
                return 2;
        }
        // Only the four binary operations set inv2, so it doubles as the test for the child layout
        // with a rounding mode and two operands. Negation and cast have filled d in the switch and
        // leave y null.
        if (inv2 != PROJ_COUNT) {  // binary arithmetic: rm, x, y
            d.rounding = t->get_child(0);
            d.x = t->get_child(1);
            d.y = t->get_child(2);
        }
        out.push_back(icp.new_proj(fwd, d, key, false));
        if (icp.inverse_projections) {
            out.push_back(icp.new_proj(inv1, d, key, true));
            if (inv2 != PROJ_COUNT) out.push_back(icp.new_proj(inv2, d, key, true));
        }
        return 2;
    }

  private:
    FpIcp& icp;
    std::vector<ProjConstr*>& out;
    TheoryLit key;
};

void FpIcp::add_atom_projections(TheoryLit lit) {
    Term_ const* a = lit.atom();
    // Negated atoms get projections of their own instead of a swapped comparison. The negation of
    // x < y also holds when x or y is NaN, so treating it as y <= x would wrongly remove NaN.
    const bool neg = lit.negated();
    Proj p1 = PROJ_COUNT, p2 = PROJ_COUNT;
    const SymbolTag::tag tag = mgr->get_tag(a->get_symbol());
    switch (tag) {
        case SymbolTag::EQ:
            p1 = neg ? PROJ_EQ_NEG_ARG1 : PROJ_EQ_ARG1;
            p2 = neg ? PROJ_EQ_NEG_ARG2 : PROJ_EQ_ARG2;
            break;
        case SymbolTag::FP_EQ:
            p1 = neg ? PROJ_FPEQ_NEG_ARG1 : PROJ_FPEQ_ARG1;
            p2 = neg ? PROJ_FPEQ_NEG_ARG2 : PROJ_FPEQ_ARG2;
            break;
        case SymbolTag::FP_LT:
            p1 = neg ? PROJ_LT_NEG_ARG1 : PROJ_LT_ARG1;
            p2 = neg ? PROJ_LT_NEG_ARG2 : PROJ_LT_ARG2;
            break;
        case SymbolTag::FP_LE:
            p1 = neg ? PROJ_LE_NEG_ARG1 : PROJ_LE_ARG1;
            p2 = neg ? PROJ_LE_NEG_ARG2 : PROJ_LE_ARG2;
            break;
        case SymbolTag::FP_ISNAN:
            p1 = neg ? PROJ_ISNAN_NEG : PROJ_ISNAN;
            break;
        case SymbolTag::FP_ISINF:
            p1 = neg ? PROJ_ISINF_NEG : PROJ_ISINF;
            break;
        case SymbolTag::FP_ISZERO:
            p1 = neg ? PROJ_ISZERO_NEG : PROJ_ISZERO;
            break;
        case SymbolTag::FP_ISSUBNORMAL:
            p1 = neg ? PROJ_ISSUBNORMAL_NEG : PROJ_ISSUBNORMAL;
            break;
        case SymbolTag::FP_ISNORMAL:
            p1 = neg ? PROJ_ISNORMAL_NEG : PROJ_ISNORMAL;
            break;
        default:
            throw error("unsupported operation: " + smtlib_operator_text(mgr, a->get_symbol()));
    }
    // term stays null, which is how the sort and the queue tell atom entries from operator
    // entries. Both entries of a comparison get the same x and y in the same order; the projection
    // code alone says which argument is narrowed.
    ProjData d;
    d.x = a->get_child(0);
    if (p2 != PROJ_COUNT) d.y = a->get_child(1);
    std::vector<ProjConstr*>& list = projections[lit];
    list.push_back(new_proj(p1, d, lit, false));
    if (p2 != PROJ_COUNT) list.push_back(new_proj(p2, d, lit, false));
}

void FpIcp::init_propagation(TheoryLit lit) {
    Term_ const* a = lit.atom();
    const TheoryLit pos(a, false);
    // The atom's entries are built per literal, the operator entries once per atom (under the
    // positive literal): the two polarities of one atom may both be asked for.
    if (atom_entries_built.find(lit) == atom_entries_built.end()) {
        // This must be read before add_atom_projections: for a positive literal that call creates
        // the list under pos, and the operators would then look built although none were.
        const bool ops_built = projections.find(pos) != projections.end();
        add_atom_projections(lit);  // throws before anything is created for lit
        atom_entries_built.insert(lit);
        for (std::size_t i = 0; i < a->get_arity(); ++i) {
            // Runs only when the literal is first built, for the state bound at that time. For
            // states bound later, domain and get_domain initialise missing intervals on demand.
            FpValueInterval& v = (*current)[a->get_child(i)];
            if (!v.initialized()) v.init(mgr, a->get_child(i));
        }
        std::vector<ProjConstr*>& list = projections[pos];
        if (!ops_built) {
            ProjVisitor cb(*this, list, pos);
            TermVisitor<ProjVisitor> visitor(&cb, true);
            visitor.visit(a, true);
        }
        if (!list.empty()) sortimpl::sort(list.data(), list.size(), ProjConstr_lt());
    }
    // The queue: forward entries up to the first atom entry, the literal's atom entries, then
    // the inverse entries.
    queue.clear();
    const std::vector<ProjConstr*>& alist = projections.find(pos)->second;
    for (ProjConstr* c : alist) {
        if (!c->data.term) break;
        queue.push_back(c);
    }
    for (ProjConstr* c : projections.find(lit)->second) {
        // For a positive literal this is the same list as alist and also holds the operator
        // entries, so those must be filtered out.
        if (!c->data.term) queue.push_back(c);
    }
    for (ProjConstr* c : alist) {
        if (c->inverse) queue.push_back(c);
    }
}

// ---- running -----------------------------------------------------------------------------

bool FpIcp::propagate(int pass_limit, bool stop_at_vars) {
    if (logger && logger->verbosity >= 3) {
        (*logger)("FPACDCL") << loglevel(3) << "------------------ BEGIN PROPAGATION -------------"
                             << endlog;
    }
    // Each entry returns the term it narrowed, or null if it changed nothing. The run ends with
    // false on an empty interval, and with true when a variable is reported, when a whole pass
    // changes nothing or when the pass limit is reached.
    for (int passes = 0; (pass_limit == 0 || passes < pass_limit) && !queue.empty(); ++passes) {
        bool any = false;
        for (std::size_t k = 0; k < queue.size(); ++k) {
            ProjConstr* c = queue[k];
            ++st->attempts;
            Term_ const* t = apply(c->proj, c->data);
            if (!t) continue;
            ++st->propagations;
            const FpValueInterval& i = domain(t);
            if (i.is_empty()) {
                // The chain is reset as well, so a conflict breaks the count of consecutive
                // reports of one variable.
                queue.clear();
                chain_term = nullptr;
                chain_length = 0;
                return false;
            }
            if (stop_at_vars && is_var(t)) {
                // The first report of a variable counts as 0 and the chain is kept across calls.
                // With a limit of 2, reports with lengths 0, 1 and 2 stop the run; the fourth in a
                // row has length 3 and is suppressed.
                chain_length = t == chain_term ? chain_length + 1 : 0;
                chain_term = t;
                if (single_limit < 1 || chain_length <= single_limit) {
                    queue.clear();
                    return true;
                }
                if (logger && logger->verbosity >= 3) {
                    (*logger)("FPACDCL") << loglevel(3) << "Not deducing " << t->to_shallow_str()
                                         << " because detected chain of size " << chain_length
                                         << " (limit is " << single_limit << ")" << endlog;
                }
                // Dropping the changed entry makes domain fall back to the caller's interval, so
                // the suppressed narrowing is neither visible to the caller nor used by the
                // entries that follow.
                changed.erase(t);
            }
            any = true;
        }
        if (!any) break;
    }
    return true;
}

namespace {

// A bound over a state: l_True holds, l_False fails, l_Undef undecided. A term without an
// interval makes the bound true.
lbool eval_bound(const FpValueElement& values, const FpBoundElement& e) {
    auto it = values.find(e.term());
    if (it == values.end() || !it->second.initialized()) return l_True;
    const FpValueInterval& i = it->second;
    // Bounds are non-strict. For a lower bound of 5, the interval [6, 9] makes it true, [1, 4]
    // false and [1, 9] undecided; upper bounds mirror this.
    if (e.is_lower()) {
        if (val_lt(i.upper(), e.value)) return l_False;
        return val_lt(i.lower(), e.value) ? l_Undef : l_True;
    }
    if (val_lt(e.value, i.lower())) return l_False;
    return val_lt(e.value, i.upper()) ? l_Undef : l_True;
}

// The single undecided bound of a disjunction; `status` is 0 when a bound holds or two are
// undecided, 1 when exactly one is undecided, 2 when all fail.
const FpBoundElement* find_unit(const FpValueElement& values, const FpBoundsConstraint& c,
                                int& status) {
    // With x in [0, 10], the disjunction of x >= 5 and x <= -1 has one undecided and one failed
    // bound, so x >= 5 is returned with status 1. Replacing the second bound by x <= 7 leaves two
    // undecided and nothing can be deduced.
    const FpBoundElement* undef = nullptr;
    for (const FpBoundElement& e : c) {
        const lbool v = eval_bound(values, e);
        if (v == l_True) {
            status = 0;
            return nullptr;
        }
        if (v == l_Undef) {
            if (undef) {
                status = 0;
                return nullptr;
            }
            undef = &e;
        }
    }
    status = undef ? 1 : 2;
    return undef;
}

}  // namespace

bool FpIcp::check_sat(FpValueElement& values, const FpConstraint& c, int pass_limit,
                      bool stop_at_vars) {
    // Invalidates the intervals the caller read after the previous call. The pointer to values is
    // kept afterwards, so the state must outlive later use of domain or get_domain.
    changed.clear();
    current = &values;
    const FpBoundsConstraint* bc = dynamic_cast<const FpBoundsConstraint*>(&c);
    if (!bc) {
        // Whatever is not a bounds constraint is cast without a check, so c must be one of these
        // two kinds.
        init_propagation(static_cast<const FpTLitConstraint&>(c).lit);
        return propagate(pass_limit, stop_at_vars);
    }
    if (bc->empty()) return false;
    int status;
    const FpBoundElement* e = find_unit(values, *bc, status);
    if (status == 0) return true;
    if (status == 2) return false;
    // Every other bound fails, so this one must hold. For x in [0, 10] and x >= 5 the changed
    // layer gets [5, 10] while the caller's state keeps [0, 10]. This path uses neither the pass
    // limit, nor stop_at_vars, nor the chain count.
    Term_ const* t = e->term();
    if (e->is_lower()) {
        if (val_lt(domain(t).lower(), e->value)) set_lower(t, e->value);
    } else if (val_lt(e->value, domain(t).upper())) {
        set_upper(t, e->value);
    }
    return !domain(t).is_empty();
}

bool FpIcp::is_unit(const FpValueElement& values, const FpConstraint& c) const {
    const FpBoundsConstraint* bc = dynamic_cast<const FpBoundsConstraint*>(&c);
    if (!bc) return true;
    int status;
    // Only the status matters here. The search reads values directly and bypasses the changed
    // layer, so asking does not disturb the results of the last check_sat. An empty disjunction
    // gives status 2 and is not unit.
    find_unit(values, *bc, status);
    return status == 1;
}

}  // namespace fp
}  // namespace tarn
