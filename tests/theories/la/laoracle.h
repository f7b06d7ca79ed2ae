// An independent feasibility oracle for small systems of linear constraints over the
// rationals: Fourier-Motzkin elimination with strictness, and disequalities decided one at a
// time (the solution set of the inequalities is convex, so it avoids every hyperplane at once
// exactly when it avoids each one).
#pragma once

#include <cstddef>
#include <vector>

#include "numbers/numbers.h"

namespace tarn {
namespace la {
namespace oracle {

// a.x <= b, or a.x < b when strict.
struct Ineq {
    std::vector<QNumber> a;
    QNumber b;
    bool strict = false;
};

// relation: 0 <, 1 <=, 2 =, 3 !=, 4 >=, 5 > (as in LinearTerm).
struct Constraint {
    std::vector<QNumber> a;
    int rel;
    QNumber k;
};

inline bool fm_feasible(std::vector<Ineq> cs, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        std::vector<Ineq> pos, neg, next;
        for (Ineq& c : cs) {
            if (c.a[j].is_pos()) {
                pos.push_back(std::move(c));
            } else if (c.a[j].is_neg()) {
                neg.push_back(std::move(c));
            } else {
                next.push_back(std::move(c));
            }
        }
        for (const Ineq& p : pos) {
            for (const Ineq& q : neg) {
                // p * (-q_j) + q * p_j cancels x_j with positive factors.
                QNumber fp = q.a[j];
                fp.self_neg();
                const QNumber& fq = p.a[j];
                Ineq r;
                r.a.resize(n);
                for (std::size_t i = 0; i < n; ++i) r.a[i] = p.a[i] * fp + q.a[i] * fq;
                r.b = p.b * fp + q.b * fq;
                r.strict = p.strict || q.strict;
                next.push_back(std::move(r));
            }
        }
        cs.swap(next);
    }
    for (const Ineq& c : cs) {
        if (c.strict ? !c.b.is_pos() : c.b.is_neg()) return false;
    }
    return true;
}

inline void add_ineqs(const Constraint& c, std::vector<Ineq>& out) {
    Ineq le{c.a, c.k, false};
    Ineq ge{c.a, c.k, false};
    for (QNumber& q : ge.a) q.self_neg();
    ge.b.self_neg();
    switch (c.rel) {
        case 0:
            le.strict = true;
            out.push_back(le);
            break;
        case 1:
            out.push_back(le);
            break;
        case 2:
            out.push_back(le);
            out.push_back(ge);
            break;
        case 4:
            out.push_back(ge);
            break;
        case 5:
            ge.strict = true;
            out.push_back(ge);
            break;
        default:
            break;
    }
}

inline bool feasible(const std::vector<Constraint>& cs, std::size_t n) {
    std::vector<Ineq> base;
    for (const Constraint& c : cs) add_ineqs(c, base);
    if (!fm_feasible(base, n)) return false;
    for (const Constraint& c : cs) {
        if (c.rel != 3) continue;
        std::vector<Ineq> below = base, above = base;
        add_ineqs(Constraint{c.a, 0, c.k}, below);
        add_ineqs(Constraint{c.a, 5, c.k}, above);
        if (!fm_feasible(below, n) && !fm_feasible(above, n)) return false;
    }
    return true;
}

// The constraint that holds exactly when c fails.
inline Constraint negate(const Constraint& c) {
    static const int inv[] = {4, 5, 3, 2, 0, 1};
    return Constraint{c.a, inv[c.rel], c.k};
}

}  // namespace oracle
}  // namespace la
}  // namespace tarn
