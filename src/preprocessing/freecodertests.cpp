// Per operator: can the term take every value of its type whatever its non-free operands are,
// given that its free operands can take any value? Comparisons against a numeral qualify only
// when both truth values stay reachable, and repeated operands only where the operator still
// reaches every value with one input (and, or).
#include "preprocessing/freecoder.h"
#include "terms/termmanager.h"

namespace tarn {

namespace {

struct Operands {
    TermManager* mgr;
    FreeCoder* coder;
    Term_ const* t;
    bool first_form;

    Term_ const* op(std::size_t i) const { return t->get_child(i); }
    bool free(std::size_t i) const {
        Term_ const* c = op(i);
        if (first_form) return coder->is_free_in_this_session(c);
        return mgr->is_constant(c->get_symbol()) &&
               coder->child_still_frees_parent_in_current_session(c, t);
    }
    bool different() const { return op(0) != op(1); }
    bool numeral(std::size_t i, QNumber* v) const { return mgr->is_number(op(i)->get_symbol(), v); }
};

// The comparison rule with both truth values reachable.
bool comparison(const Operands& o, SymbolTag::tag tag) {
    const bool fa = o.free(0);
    const bool fb = o.free(1);
    if (fa && fb) return o.different();
    std::uint64_t w = 0;
    o.mgr->is_bv_type(o.op(0)->get_symbol()->get_output_type(), &w);
    QNumber n;
    const bool free_left = fa && o.numeral(1, &n);
    if (!free_left && !(fb && o.numeral(0, &n))) return false;
    QNumber ones = BVNumber::pow2(w);
    ones -= 1;
    QNumber min = BVNumber::pow2(w - 1);
    QNumber max = min;
    max -= 1;
    switch (tag) {
        case SymbolTag::BV_ULT:
            return free_left ? !n.is_zero() : !(n == ones);
        case SymbolTag::BV_ULE:
            return free_left ? !(n == ones) : !n.is_zero();
        case SymbolTag::BV_SLT:
            return free_left ? !(n == min) : !(n == max);
        default:
            return free_left ? !(n == max) : !(n == min);  // BV_SLE
    }
}

bool odd_numeral(const Operands& o, std::size_t i) {
    QNumber v;
    return o.numeral(i, &v) && v.get_bit(0);
}

}  // namespace

bool BVFreeCoderTest::operator()(Term_ const* t, bool first_form) {
    const Operands o{mgr, coder, t, first_form};
    const SymbolTag::tag tag = mgr->get_tag(t->get_symbol());
    switch (tag) {
        case SymbolTag::BV_CONCAT:
        case SymbolTag::BV_UDIV:
        case SymbolTag::BV_SDIV:
        case SymbolTag::BV_LSHL:
        case SymbolTag::BV_LSHR:
        case SymbolTag::BV_ASHR:
            return o.different() && o.free(0) && o.free(1);
        case SymbolTag::BV_EXTRACT:
        case SymbolTag::BV_NOT:
        case SymbolTag::BV_NEG:
        case SymbolTag::BV_ROL:
        case SymbolTag::BV_ROR:
            return o.free(0);
        case SymbolTag::BV_AND:
        case SymbolTag::BV_OR:
            return o.free(0) && o.free(1);
        case SymbolTag::BV_XOR:
        case SymbolTag::BV_COMP:
        case SymbolTag::BV_ADD:
        case SymbolTag::BV_SUB:
            return o.different() && (o.free(0) || o.free(1));
        case SymbolTag::BV_ULT:
        case SymbolTag::BV_SLT:
        case SymbolTag::BV_ULE:
        case SymbolTag::BV_SLE:
            return comparison(o, tag);
        case SymbolTag::BV_MUL:
            return (o.free(0) && odd_numeral(o, 1)) || (o.free(1) && odd_numeral(o, 0)) ||
                   (o.different() && o.free(0) && o.free(1));
        default:
            return false;
    }
}

bool BoolFreeCoderTest::operator()(Term_ const* t, bool first_form) {
    const Operands o{mgr, coder, t, first_form};
    switch (mgr->get_tag(t->get_symbol())) {
        case SymbolTag::AND:
        case SymbolTag::OR:
            return o.free(0) && o.free(1);
        case SymbolTag::NOT:
            return o.free(0);
        case SymbolTag::EQ:
        case SymbolTag::IFF:
            // (= x x) is always true; only bit-vector equalities qualify.
            return mgr->is_bv_type(o.op(0)->get_symbol()->get_output_type()) && o.different() &&
                   (o.free(0) || o.free(1));
        case SymbolTag::ITE:
            return o.free(0) + o.free(1) + o.free(2) >= 2;
        default:
            return false;
    }
}

bool ArrayFreeCoderTest::operator()(Term_ const* t, bool first_form) {
    const Operands o{mgr, coder, t, first_form};
    switch (mgr->get_tag(t->get_symbol())) {
        case SymbolTag::ARRAY_READ:
            return o.free(0);
        // With the array and the stored value free, (store a i v) reaches every array B
        // (a = B, v = B[i]); a free index does not help.
        case SymbolTag::ARRAY_WRITE:
            return o.free(0) && o.free(2);
        default:
            return false;
    }
}

}  // namespace tarn
