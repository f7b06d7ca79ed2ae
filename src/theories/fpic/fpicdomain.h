// Bounds and constraints of the floating-point interval search, and the domain that relates
// them. One FpIntervalDomain is built per full check of the interval solver and shared by
// reference with the trail, the propagation engines, the heuristics, abduction and the engine.
//
// A bound is `term >= value` or `term <= value` in the value order of fpicutils.h (NaN lowest,
// -0 below +0). The domain's bound pool hands out cells; it records which cells are live so the
// values of cells never given back (abduction premises, the trail left at the end of a check)
// are destroyed with the domain.
#pragma once

#include <cassert>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "numbers/ieeefloat.h"
#include "terms/term.h"
#include "terms/theorylit.h"
#include "theories/fpic/fpicutils.h"
#include "util/hashmap.h"
#include "util/mempool.h"

namespace tarn {

class TermManager;

namespace fp {

static_assert(alignof(Term_) >= 2, "bit 0 of a term pointer carries the bound direction");

// One bound: the term word holds the term pointer with bit 0 set for a lower bound
// (term >= value), clear for an upper bound (term <= value). A null term marks the domain's
// `top` and `bottom`.
struct FpBoundElement {
    std::uintptr_t term_word = 0;
    IEEEFloat value;

    FpBoundElement() = default;
    FpBoundElement(Term_ const* t, bool lower, const IEEEFloat& v)
        : term_word(reinterpret_cast<std::uintptr_t>(t) | std::uintptr_t(lower)), value(v) {}

    Term_ const* term() const {
        return reinterpret_cast<Term_ const*>(term_word & ~std::uintptr_t(1));
    }
    bool is_lower() const { return term_word & 1; }

    // "MI(" term " >= "|" <= " value ")", with "<NULL>" for a null term.
    std::ostream& print(std::ostream& os) const;
    std::string to_str() const;
};

std::ostream& operator<<(std::ostream& os, const FpBoundElement& e);

// A constraint of the search: an asserted theory literal or a learnt disjunction of bounds.
// The two kinds are told apart with dynamic_cast to FpBoundsConstraint.
class FpConstraint {
  public:
    virtual ~FpConstraint();
    virtual std::ostream& print(std::ostream& os) const = 0;
    std::string to_str() const;
};

std::ostream& operator<<(std::ostream& os, const FpConstraint& c);

class FpTLitConstraint : public FpConstraint {
  public:
    explicit FpTLitConstraint(TheoryLit l) : lit(l) {}
    ~FpTLitConstraint() override;
    // "C[ " ["!"] atom "{" id "} ]".
    std::ostream& print(std::ostream& os) const override;

    TheoryLit lit;
};

// A disjunction of bounds, each held by value.
class FpBoundsConstraint : public FpConstraint, public std::vector<FpBoundElement> {
  public:
    FpBoundsConstraint() = default;
    ~FpBoundsConstraint() override;
    // "C[" (" " bound)* " ]".
    std::ostream& print(std::ostream& os) const override;
};

class FpIntervalDomain {
  public:
    explicit FpIntervalDomain(TermManager* mgr);
    FpIntervalDomain(const FpIntervalDomain&) = delete;
    FpIntervalDomain& operator=(const FpIntervalDomain&) = delete;
    // Destroys the values of every cell still handed out, then frees the pool.
    ~FpIntervalDomain();

    TermManager* get_manager() const { return mgr; }

    // A new bound cell (a null term and an empty value when no arguments are given).
    FpBoundElement* new_bound();
    FpBoundElement* new_bound(Term_ const* t, bool lower, const IEEEFloat& v);
    // Gives a cell back; `top` and `bottom` are ignored.
    void free_bound(FpBoundElement const* e);
    // Cells currently handed out.
    std::size_t live_bounds() const { return num_live; }

    // Whether a entails b (a is at least as strong): bottom entails everything, everything
    // entails top, bounds on different terms or directions are unrelated.
    bool leq(FpBoundElement const* const& a, FpBoundElement const* const& b) const;

    // A new FpBoundsConstraint, owned by the caller, with copies of the bounds in order.
    FpConstraint* get_constraint(const std::vector<FpBoundElement const*>& bounds) const;

    // In a disjunction only the weakest bound per term and direction matters: drops the
    // others, keeping the order of the survivors, and reports each drop to pm (when not null)
    // as pm->notify_redundant(dropped, kept), the dropped bound implying the kept one.
    template <class PM>
    void remove_redundant(std::vector<FpBoundElement const*>& bounds, PM* pm);

    FpBoundElement top;
    FpBoundElement bottom;

  private:
    // A pool cell: the element first, so a cell and its element share their address; live
    // cells form a doubly linked list.
    struct BoundCell {
        FpBoundElement elem;
        BoundCell* prev;
        BoundCell* next;
    };
    static_assert(std::is_standard_layout<BoundCell>::value, "element must sit at offset 0");

    BoundCell* link_cell(BoundCell* c);

    TermManager* mgr;
    ObjectPool<BoundCell> pool{1024, 1.0f, 0};
    BoundCell* live = nullptr;
    std::size_t num_live = 0;
    // Scratch of remove_redundant: kept (lower, upper) values per term.
    hsh::HashMap<Term_ const*, std::pair<IEEEFloat, IEEEFloat>> kept_scratch;
};

template <class PM>
void FpIntervalDomain::remove_redundant(std::vector<FpBoundElement const*>& bounds, PM* pm) {
    auto unset = [](const IEEEFloat& v) { return v.get_format().exp_width == 0; };
    kept_scratch.clear();
    for (FpBoundElement const* e : bounds) {
        Term_ const* t = e->term();
        std::pair<IEEEFloat, IEEEFloat>& k = kept_scratch[t];
        const bool lower = e->is_lower();
        IEEEFloat& kept = lower ? k.first : k.second;
        if (unset(kept)) {
            kept = e->value;
            continue;
        }
        // A lower bound is weaker when smaller, an upper bound when larger.
        const bool e_weaker = lower ? val_lt(e->value, kept) : val_lt(kept, e->value);
        if (e_weaker) {
            if (pm) {
                FpBoundElement fresh(t, lower, kept);
                pm->notify_redundant(&fresh, e);
            }
            kept = e->value;
        } else if (pm) {
            FpBoundElement fresh(t, lower, kept);
            pm->notify_redundant(e, &fresh);
        }
    }
    std::size_t n = 0;
    for (FpBoundElement const* e : bounds) {
        const std::pair<IEEEFloat, IEEEFloat>& k = kept_scratch[e->term()];
        if (val_eq(e->value, e->is_lower() ? k.first : k.second)) bounds[n++] = e;
    }
    bounds.resize(n);
    kept_scratch.clear();
}

}  // namespace fp
}  // namespace tarn
