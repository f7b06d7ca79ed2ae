/*
 * Does the out-of-line arithmetic, ordering and printing of numbers r + k*delta. Operators +, -
 * and * settle infinite operands first, then compute r and k separately in a fresh cell with count
 * 1, which `adopt` takes over without counting it again. `add_shared` and `add_mul` change their
 * target instead, and must leave other holders of its old cell untouched.
 */
#include "numbers/deltanumber.h"

#include <ostream>

namespace tarn {
namespace la {

namespace {
// Cells of the two infinities: r tells them apart (non-zero for plus). Never counted or freed.
DNumber::num_repr plus_inf_cell(1, 0, 1);
DNumber::num_repr minus_inf_cell(0, 0, 1);
}  // namespace

DNumber::num_repr DNumber::zero(0, 0, 2);
// Built before ordinary static objects of other files, which may copy them.
const DNumber DNumber::minus_inf __attribute__((init_priority(102))) =
    DNumber::infinite(&minus_inf_cell);
const DNumber DNumber::plus_inf __attribute__((init_priority(102))) =
    DNumber::infinite(&plus_inf_cell);

DNumber DNumber::operator+(const DNumber& o) const {
    if (is_inf()) return *this;
    if (o.is_inf()) return o;
    DNumber d = adopt(num_repr::alloc(get_r(), get_k(), 1));
    d.cell()->r += o.get_r();
    d.cell()->k += o.get_k();
    return d;
}

DNumber DNumber::operator-(const DNumber& o) const {
    if (is_inf()) return *this;
    if (o.is_inf()) return -o;
    DNumber d = adopt(num_repr::alloc(get_r(), get_k(), 1));
    d.cell()->r -= o.get_r();
    d.cell()->k -= o.get_k();
    return d;
}

DNumber DNumber::operator-() const {
    if (is_inf()) return is_plus_inf() ? minus_inf : plus_inf;
    return adopt(num_repr::alloc(get_r().neg(), get_k().neg(), 1));
}

DNumber DNumber::operator*(const QNumber& c) const {
    if (is_inf()) return c.is_neg() ? -*this : *this;
    return adopt(num_repr::alloc(get_r() * c, get_k() * c, 1));
}

// Called by `+=` when both operands are finite and the target's cell is shared. The sum is
// complete before the assignment, so o may be *this; the move swaps words and `sum` then releases
// the old cell.
DNumber& DNumber::add_shared(const DNumber& o) {
    DNumber sum = adopt(num_repr::alloc(get_r() + o.get_r(), get_k() + o.get_k(), 1));
    return *this = std::move(sum);
}

DNumber& DNumber::add_mul(const DNumber& d, const QNumber& a) {
    if (is_inf()) return *this;
    num_repr* c = cell();
    if (c->refcount >= 2) {
        *this = adopt(num_repr::alloc(c->r, c->k, 1));
        c = cell();
    }
    // t is a copy, so d may be *this: r is scaled before it is added, and k is still unchanged
    // when it is read.
    QNumber t(d.get_r());
    t *= a;
    c->r += t;
    c->r.shrink();
    t = d.get_k();
    t *= a;
    c->k += t;
    c->k.shrink();
    return *this;
}

QNumber DNumber::floor() const {
    const QNumber& r = get_r();
    if (!r.is_integer()) return r.floor();
    // An integral r with a negative k lies just below r: (3, -1) gives 2, (3, 0) gives 3.
    if (get_k().is_neg()) return r - 1;
    return r;
}

int cmp(const DNumber& a, const DNumber& b) {
    if (a.word == b.word) return 0;
    if (a.is_inf() || b.is_inf()) {
        int sa = a.is_inf() ? (a.is_plus_inf() ? 1 : -1) : 0;
        int sb = b.is_inf() ? (b.is_plus_inf() ? 1 : -1) : 0;
        return (sa > sb) - (sa < sb);
    }
    const DNumber::num_repr* x = a.cell();
    const DNumber::num_repr* y = b.cell();
    if (x->r < y->r) return -1;
    if (x->r != y->r) return 1;
    if (x->k < y->k) return -1;
    if (x->k != y->k) return 1;
    return 0;
}

std::string DNumber::to_str() const {
    if (is_inf()) return is_plus_inf() ? "+INF" : "-INF";
    return "<" + get_r().to_str() + "," + get_k().to_str() + ">";
}

std::ostream& operator<<(std::ostream& os, const DNumber& d) { return os << d.to_str(); }

}  // namespace la
}  // namespace tarn
