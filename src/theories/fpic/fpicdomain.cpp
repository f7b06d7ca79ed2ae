/*
 * Prints bounds and constraints, runs the pool cells that hold bounds, and decides when one bound
 * entails another. A cell joins the head of the live list when handed out and leaves it when given
 * back, so the destructor can reach whatever remains. Disjunctions copy their bounds and do not
 * depend on those cells.
 */
#include "theories/fpic/fpicdomain.h"

#include <ostream>
#include <sstream>

namespace tarn {
namespace fp {

std::ostream& FpBoundElement::print(std::ostream& os) const {
    Term_ const* t = term();
    os << "MI(" << (t ? t->to_shallow_str() : std::string("<NULL>"))
       << (is_lower() ? " >= " : " <= ") << value.to_str() << ")";
    return os;
}

std::string FpBoundElement::to_str() const {
    std::ostringstream os;
    print(os);
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const FpBoundElement& e) { return e.print(os); }

FpConstraint::~FpConstraint() = default;

std::string FpConstraint::to_str() const {
    std::ostringstream os;
    print(os);
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const FpConstraint& c) { return c.print(os); }

FpTLitConstraint::~FpTLitConstraint() = default;

std::ostream& FpTLitConstraint::print(std::ostream& os) const {
    Term_ const* a = lit.atom();
    os << "C[ " << (lit.negated() ? "!" : "") << a->to_str() << "{" << a->get_id() << "} ]";
    return os;
}

FpBoundsConstraint::~FpBoundsConstraint() = default;

std::ostream& FpBoundsConstraint::print(std::ostream& os) const {
    os << "C[";
    for (const FpBoundElement& e : *this) {
        os << " ";
        e.print(os);
    }
    os << " ]";
    return os;
}

FpIntervalDomain::FpIntervalDomain(TermManager* mgr) : mgr(mgr) {}

FpIntervalDomain::~FpIntervalDomain() {
    while (live) {
        // The link must be read before the cell is freed, since it lives inside the cell.
        BoundCell* next = live->next;
        pool.free(live);
        live = next;
    }
}

FpIntervalDomain::BoundCell* FpIntervalDomain::link_cell(BoundCell* c) {
    c->prev = nullptr;
    c->next = live;
    if (live) live->prev = c;
    live = c;
    ++num_live;
    return c;
}

FpBoundElement* FpIntervalDomain::new_bound() { return &link_cell(pool.alloc())->elem; }

FpBoundElement* FpIntervalDomain::new_bound(Term_ const* t, bool lower, const IEEEFloat& v) {
    BoundCell* c = pool.alloc();
    c->elem.term_word = reinterpret_cast<std::uintptr_t>(t) | std::uintptr_t(lower);
    c->elem.value = v;
    return &link_cell(c)->elem;
}

void FpIntervalDomain::free_bound(FpBoundElement const* e) {
    // These two are members of the domain, not pool cells, so they have no links to undo.
    if (e == &top || e == &bottom) return;
    // The cast holds only while elem is the first member of BoundCell. A bound from outside this
    // pool, such as one stored in a disjunction, must not be passed here.
    BoundCell* c = reinterpret_cast<BoundCell*>(const_cast<FpBoundElement*>(e));
    assert(num_live > 0);
    if (c->prev)
        c->prev->next = c->next;
    else
        live = c->next;
    if (c->next) c->next->prev = c->prev;
    --num_live;
    pool.free(c);
}

bool FpIntervalDomain::leq(FpBoundElement const* const& a, FpBoundElement const* const& b) const {
    // The extremes are recognised by address, so a copy of bottom or top does not act as one.
    if (a == &bottom) return true;
    if (b == &top) return true;
    // One comparison covers both term and direction, as bit 0 of the word is the direction.
    if (a->term_word != b->term_word) return false;
    // A larger lower bound is stronger: x >= 5 entails x >= 3 because 3 <= 5. Upper bounds compare
    // the other way round.
    if (a->is_lower()) return val_le(b->value, a->value);
    return val_le(a->value, b->value);
}

FpConstraint* FpIntervalDomain::get_constraint(
    const std::vector<FpBoundElement const*>& bounds) const {
    FpBoundsConstraint* c = new FpBoundsConstraint();
    c->reserve(bounds.size());
    for (FpBoundElement const* e : bounds) c->push_back(*e);
    return c;
}

}  // namespace fp
}  // namespace tarn
