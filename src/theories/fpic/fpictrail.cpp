/*
 * Keeps one interval of floating-point values per term and narrows it as bounds are pushed, so
 * that popping brings back the earlier ends. An interval is set up from its term's format or
 * numeral on first use and is then tightened by pushes onto its end stacks. Each trail push notes
 * the length of pushed_terms, and pop undoes down to that mark, so pops must run in strict reverse
 * order.
 */
#include "theories/fpic/fpictrail.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "terms/termmanager.h"

namespace tarn {
namespace fp {

// Both stacks get a first end but info gets one entry, so info.size() is one more than the number
// of pushes, and the assertion in undo protects these first ends. A fresh interval prints count 1,
// after two tightenings 3.
void FpValueInterval::init(const IEEEFloat::format& f) {
    IEEEFloat v(f, IEEEFloat::ROUND_NEAREST_EVEN);
    v.self_nan();
    lower_ends.push_back(v);
    v.self_inf(false);
    upper_ends.push_back(v);
    info.push_back(INFO_UPPER);
}

void FpValueInterval::init(TermManager* mgr, Term_ const* t) {
    IEEEFloat::format f;
    std::uint64_t e, s;
    if (mgr->is_fp_type(t->get_symbol()->get_output_type(), &e, &s)) f = IEEEFloat::format(e, s);
    init(f);
    QNumber bits;
    // A numeral's value overwrites the first ends in place instead of being pushed, so undo cannot
    // widen it back to the full range.
    if (f.exp_width != 0 && mgr->is_number(t->get_symbol(), &bits)) {
        lower() = IEEEFloat::from_bits(bits, f);
        upper() = lower();
    }
}

lbool FpValueInterval::get_nan() const {
    if (!initialized()) return l_Undef;
    // Must come before the NaN tests: a lower end of -inf with an upper end of NaN is empty, yet
    // the next line would call it l_True.
    if (val_lt(upper(), lower())) return l_False;
    if (upper().is_nan()) return l_True;
    if (lower().is_nan()) return l_Undef;
    return l_False;
}

std::string FpValueInterval::to_str() const {
    std::ostringstream os;
    os << *this;
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const FpValueInterval& i) {
    if (!i.initialized()) return os << "[EMPTY]";
    return os << "[" << i.lower().to_str() << ":" << i.upper().to_str() << "]" << i.info.size();
}

std::ostream& operator<<(std::ostream& os, const FpValueElement& e) {
    for (const auto& kv : e) {
        os << kv.first->to_shallow_str() << "{" << kv.first->get_id() << "} := " << kv.second
           << "\n";
    }
    return os;
}

std::string to_str(const FpValueElement& e) {
    std::ostringstream os;
    os << e;
    return os.str();
}

bool is_interval_var(const TermManager& mgr, Term_ const* t, VarConstants consts) {
    Symbol const* s = t->get_symbol();
    if (t->get_arity() == 0) {
        switch (consts) {
            case VarConstants::UNINTERPRETED:
                return !mgr.is_interpreted(s);
            case VarConstants::NOT_NUMERAL:
                return !mgr.is_number(s);
            case VarConstants::ANY:
                return true;
        }
    }
    // The consts filter does not reach applications; they are judged by tag or as uninterpreted
    // functions.
    switch (mgr.get_tag(s)) {
        case SymbolTag::ITE:
        case SymbolTag::ARRAY_READ:
        case SymbolTag::FP_FROM_SBV:
        case SymbolTag::FP_FROM_UBV:
            return true;
        default:
            return mgr.is_uninterpreted_function(s);
    }
}

FpBoundsTrail::FpBoundsTrail(FpIntervalDomain& d) : domain(&d), mgr(d.get_manager()) {}

FpValueInterval& FpBoundsTrail::get_interval(Term_ const* t) {
    FpValueInterval& i = values[t];
    if (!i.initialized()) i.init(mgr, t);
    return i;
}

void FpBoundsTrail::push(FpBoundElement const* e) {
    // Mark and element are stored even for top, bottom or a bound that tightens nothing, so each
    // push has exactly one matching pop.
    entry_marks.push_back(pushed_terms.size());
    elements.push_back(e);
    Term_ const* t = e->term();
    if (!t) return;  // top or bottom: no interval to narrow
    FpValueInterval& i = get_interval(t);
    const bool pushed = e->is_lower() ? i.push_lower(e->value) : i.push_upper(e->value);
    if (pushed) pushed_terms.push_back(t);
    if (i.is_empty()) conflict_term = t;
}

void FpBoundsTrail::pop() {
    assert(!entry_marks.empty() && entry_marks.size() == elements.size());
    const std::uint64_t m = entry_marks.back();
    entry_marks.pop_back();
    // Newest first, because undo removes whichever end was pushed last; a term recorded twice
    // since the mark is undone twice.
    while (pushed_terms.size() > m) {
        Term_ const* t = pushed_terms.back();
        pushed_terms.pop_back();
        values[t].undo();
    }
    conflict_term = nullptr;
    FpBoundElement const* e = elements.back();
    elements.pop_back();
    domain->free_bound(e);  // ignores top and bottom
}

void FpBoundsTrail::debug_dump(bool vars_only) const {
    std::vector<Term_ const*> terms;
    for (const auto& kv : values) {
        if (!vars_only || is_interval_var(*mgr, kv.first, VarConstants::UNINTERPRETED))
            terms.push_back(kv.first);
    }
    // Sorting makes the dump independent of the hash map's iteration order.
    std::sort(terms.begin(), terms.end(), term_lt);
    std::cout << "BEGIN VALUE DOMAIN\n";
    for (Term_ const* t : terms) {
        std::cout << " " << t->to_shallow_str() << " := " << values.find(t)->second << std::endl;
    }
    std::cout << "END VALUE DOMAIN" << std::endl;
}

}  // namespace fp
}  // namespace tarn
