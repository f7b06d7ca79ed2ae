// Tangent lemmas of products. The plane T(x, y) = b*x + a*y - a*b at (a, b) meets x*y along
// x = a and y = b, and x*y - T = (x - a)(y - b) fixes on which side the product lies in each
// quadrant around (a, b). Points are pushed away from the box of earlier points (the
// frontier) so that every new lemma cuts a larger region, and kept to short rationals.
#include "terms/termmanager.h"
#include "theories/na/nasolverinterface.h"
#include "util/logger.h"

namespace tarn {

namespace {

QNumber twice(const QNumber& x) { return x * QNumber(2); }
QNumber half(const QNumber& x) { return x / QNumber(2); }
int sgn(const QNumber& x) { return x.sign(); }

}  // namespace

// Whether the plane at (a, b) separates the model point (X, Y, vp) from the product surface.
bool NaSolverInterface::cuts(const QNumber& a, const QNumber& b, const QNumber& X, const QNumber& Y,
                             const QNumber& vp) const {
    // T is the height of the plane at the model's (X, Y). On the lines x = a and y = b it equals
    // X*Y, so a point sharing a coordinate with the model separates any vp other than X*Y. For (2,
    // 3) at X = 2, Y = 3, T is 6 and vp = 7 is cut.
    const QNumber T = a * Y + b * X - a * b;
    // Here (X - a)(Y - b) is at most 0, so the true product cannot exceed T and a larger vp is cut
    // off. The next test is the mirror case, with the product at or above T.
    if (((X <= a && Y >= b) || (X >= a && Y <= b)) && T < vp) return true;
    if (((X <= a && Y <= b) || (X >= a && Y >= b)) && vp < T) return true;
    return false;
}

std::uint64_t NaSolverInterface::add_tangent_mul_lemmas(Term_ const* p) {
    QNumber X, Y, vp;
    if (!get_value(p->get_child(0), X, true) || !get_value(p->get_child(1), Y, true) ||
        !evaluator->get_model(p, vp)) {
        return 0;
    }
    std::set<QNumber>& xs = tangent_xs[p];
    std::set<QNumber>& ys = tangent_ys[p];
    // The grid starts with -1, 0 and 1 on both axes, and sets ignore repeats on later calls.
    // `adjust_inner` looks for the model's coordinates on this grid.
    for (int v : {0, 1, -1}) {
        xs.insert(QNumber(v));
        ys.insert(QNumber(v));
    }
    const std::size_t start = lemmas.size();
    na::Proofs* proofs = lemma_proofs.get();
    std::vector<std::pair<QNumber, QNumber>> used;
    // X and Y are changed only when the adjustment succeeds. If the pushed point then yields no
    // lemma, the fallback below starts from the pushed point, not from the model's.
    if (adjust_frontier(p, X, Y) && axioms.make_tangent_lemma(p, X, Y, true, lemmas, proofs) > 0) {
        used.emplace_back(X, Y);
    } else {
        std::pair<QNumber, QNumber> cand[2];
        // The coordinate with the larger denominator is rounded to its two neighbouring integers,
        // and a tie rounds Y. X = 5/2, Y = 3 gives (2, 3) and (3, 3); X = 3, Y = 7/2 gives (3, 3)
        // and (3, 4).
        if (Y.get_den() < X.get_den()) {
            const QNumber f = X.floor();
            cand[0] = {f, Y};
            cand[1] = {f + QNumber(1), Y};
        } else {
            const QNumber f = Y.floor();
            cand[0] = {X, f};
            cand[1] = {X, f + QNumber(1)};
        }
        for (const auto& c : cand) {
            if (axioms.make_tangent_lemma(p, c.first, c.second, true, lemmas, proofs) > 0) {
                used.push_back(c);
            }
        }
    }
    for (const auto& u : used) {
        tangent_xs[p].insert(u.first);
        tangent_ys[p].insert(u.second);
    }
    if (config->enable_tangent_lemmas_frontier) cover_tangent_frontier(p, used);
    return lemmas.size() - start;
}

bool NaSolverInterface::adjust_frontier(Term_ const* p, QNumber& X, QNumber& Y) {
    auto fit = tangent_frontiers.find(p);
    if (fit == tangent_frontiers.end()) return false;
    const TangentFrontier F = fit->second;
    QNumber vp;
    if (!evaluator->get_model(p, vp)) return false;
    int quadrant;
    // Quadrants are relative to the box: 1 is right and above, 2 right and below, 3 left and
    // below, 4 left and above. A point on the border counts as outside. When only one coordinate
    // leaves the box, or neither does, `adjust_inner` takes over.
    if (X >= F.max_x) {
        if (Y >= F.max_y) {
            quadrant = 1;
        } else if (Y <= F.min_y) {
            quadrant = 2;
        } else {
            return adjust_inner(p, X, Y);
        }
    } else if (X <= F.min_x) {
        if (Y <= F.min_y) {
            quadrant = 3;
        } else if (Y >= F.max_y) {
            quadrant = 4;
        } else {
            return adjust_inner(p, X, Y);
        }
    } else {
        return adjust_inner(p, X, Y);
    }
    // The origin is the preferred centre. It is replaced by the rounded midpoint only when both
    // ends have the same sign and different integer parts: 2 and 7 give 4, while -1 and 3 give 0.
    auto centre = [](const QNumber& lo, const QNumber& hi) {
        if (sgn(lo) == sgn(hi) && lo.floor() != hi.floor())
            return (lo + (hi - lo) / QNumber(2)).floor();
        return QNumber(0);
    };
    const QNumber cx = centre(F.min_x, F.max_x), cy = centre(F.min_y, F.max_y);
    QNumber dx = X - cx, dy = Y - cy;
    // (dx, dy) is the last offset accepted and (tx, ty) the one on trial. Offsets are doubled
    // while the plane still cuts the model point and pulled back halfway otherwise. Both counters
    // bound the loop, which matters because the rounding can repeat the same trial point.
    QNumber tx = twice(dx), ty = twice(dy);
    int doublings = 10, halvings = 10;
    for (;;) {
        const bool up_x = quadrant == 1 || quadrant == 2;
        const bool up_y = quadrant == 1 || quadrant == 4;
        // Trials are rounded to integers away from the box, which keeps the numbers short. With
        // box [-1, 1] on both axes, X = 3, Y = 5 and vp = 0, the trial (7, 11) fails as T = -9,
        // the halved (6, 9) cuts as T = 3, and no later trial does, so (6, 9) is the result.
        tx = up_x ? tx.floor() + QNumber(1) : tx.floor();
        ty = up_y ? ty.floor() + QNumber(1) : ty.floor();
        if (cuts(tx + cx, ty + cy, X, Y, vp)) {
            // Offsets stay in the 64-bit form unless they had already left it.
            if (!((!dx.is_small() || tx.is_small()) && (!dy.is_small() || ty.is_small()))) break;
            dx = tx;
            dy = ty;
            tx = twice(dx);
            ty = twice(dy);
            if (--doublings == 0) break;
        } else {
            if (halvings == 1) break;
            --halvings;
            tx = dx + half(tx - dx);
            ty = dy + half(ty - dy);
        }
    }
    const QNumber nx = dx + cx, ny = dy + cy;
    // No trial was accepted, so the point is unchanged and the caller falls back to its rounded
    // candidates.
    if (nx == X && ny == Y) return false;
    log(2, "NA") << "pushed frontier of quadrant " << quadrant << " from (" << X << ", " << Y
                 << ") to (" << nx << ", " << ny << ")" << endlog;
    X = nx;
    Y = ny;
    return true;
}

bool NaSolverInterface::adjust_inner(Term_ const* p, QNumber& X, QNumber& Y) {
    QNumber vp;
    if (!evaluator->get_model(p, vp)) return false;
    const std::set<QNumber>& xs = tangent_xs[p];
    const std::set<QNumber>& ys = tangent_ys[p];
    // Succeeds only if v itself is a grid value and a larger one exists; `next` is then the
    // nearest larger value.
    auto next_on_grid = [](const std::set<QNumber>& s, const QNumber& v, QNumber& next) {
        if (s.find(v) == s.end()) return false;
        auto it = s.upper_bound(v);
        if (it == s.end()) return false;
        next = *it;
        return true;
    };
    QNumber nx, ny;
    const bool gx = next_on_grid(xs, X, nx), gy = next_on_grid(ys, Y, ny);
    const int r = config->tangent_lemmas_rat_approx;
    if (gx && gy) {
        const QNumber mx = X + (nx - X) / QNumber(2), my = Y + (ny - Y) / QNumber(2);
        // This line runs through the model point and the middle of its grid cell. Its samples
        // start at the far corner and halve the distance to X each time: from (0, 0) with next
        // values 2 and 4 they are (2, 4), (1, 2), (1/2, 1). The slope's divisor is positive
        // because nx is greater than X.
        const QNumber s = (my - Y) / (mx - X), c = Y - s * X;
        std::vector<std::pair<QNumber, QNumber>> cands = {{X, Y}, {X, ny}, {nx, Y}, {nx, ny}};
        QNumber a = nx;
        for (int i = 0; i < 10; ++i) {
            QNumber ca = a, cb = s * a + c;
            if (r != 0) {
                ca = rat_approx.approx(ca, r, 0);
                cb = rat_approx.approx(cb, r, 0);
            }
            cands.emplace_back(ca, cb);
            a = a + (X - a) / QNumber(2);
        }
        for (const auto& cd : cands) {
            // Rounding by `rat_approx` can move a candidate off the line, so the cut is tested on
            // the rounded point. X and Y are overwritten only by a point that passes.
            if (cuts(cd.first, cd.second, X, Y, vp)) {
                log(2, "NA") << "pushed inner point from (" << X << ", " << Y << ") to ("
                             << cd.first << ", " << cd.second << ")" << endlog;
                X = cd.first;
                Y = cd.second;
                return true;
            }
        }
        return false;
    }
    if (gx) return adjust_corridor(p, X, Y, false);
    if (gy) return adjust_corridor(p, X, Y, true);
    return false;
}

bool NaSolverInterface::adjust_corridor(Term_ const* p, QNumber& X, QNumber& Y, bool y_side) {
    QNumber vp;
    if (!evaluator->get_model(p, vp)) return false;
    const int r = config->tangent_lemmas_rat_approx;
    const std::set<QNumber>& s = y_side ? tangent_ys[p] : tangent_xs[p];
    const QNumber& v = y_side ? Y : X;
    auto lo_it = s.lower_bound(v);
    auto hi_it = s.upper_bound(v);
    // With v on the grid, `lower_bound` finds v itself and `upper_bound` the next value; at the
    // last grid value there is no interval left to use.
    if (lo_it == s.end() || hi_it == s.end()) return false;
    const QNumber lo = *lo_it, hi = *hi_it;
    const QNumber mid = lo + (hi - lo) / QNumber(2);
    QNumber a, b;
    if (!y_side) {
        a = r != 0 ? rat_approx.approx(X, r, 0) : X;
        b = mid;
    } else {
        a = mid;
        b = r != 0 ? rat_approx.approx(Y, r, 0) : Y;
    }
    // One coordinate stays fixed while the other halves its distance to the model's value, for at
    // most ten trials. It is rounded again before each test, so the point that gets returned is
    // the one that was tested.
    for (int i = 0; i < 10; ++i) {
        QNumber& moving = y_side ? a : b;
        if (r != 0) moving = rat_approx.approx(moving, r, 0);
        if (cuts(a, b, X, Y, vp)) {
            log(2, "NA") << "pushed inner point from (" << X << ", " << Y << ") to (" << a << ", "
                         << b << ")" << endlog;
            X = a;
            Y = b;
            return true;
        }
        if (y_side) {
            a = a + (X - a) / QNumber(2);
        } else {
            b = b + (Y - b) / QNumber(2);
        }
    }
    return false;
}

void NaSolverInterface::cover_tangent_frontier(
    Term_ const* p, const std::vector<std::pair<QNumber, QNumber>>& pts) {
    if (pts.empty()) return;
    // The used points are replaced by the corners of their bounding box; a single point gives four
    // equal corners.
    QNumber xmin = pts[0].first, xmax = xmin, ymin = pts[0].second, ymax = ymin;
    for (const auto& pt : pts) {
        if (pt.first < xmin) xmin = pt.first;
        if (pt.first > xmax) xmax = pt.first;
        if (pt.second < ymin) ymin = pt.second;
        if (pt.second > ymax) ymax = pt.second;
    }
    const std::pair<QNumber, QNumber> corners[4] = {
        {xmin, ymin}, {xmin, ymax}, {xmax, ymin}, {xmax, ymax}};
    std::vector<std::pair<QNumber, QNumber>> cands;
    auto fit = tangent_frontiers.find(p);
    if (fit == tangent_frontiers.end()) {
        cands.assign(corners, corners + 4);
    } else {
        const TangentFrontier F = fit->second;
        for (const auto& c : corners) {
            const QNumber &u = c.first, &v = c.second;
            // A corner inside the box adds nothing. One outside is combined with the box's edges:
            // (6, 9) against [-1, 1] on both axes gives (6, -1), (6, 1), (-1, 9) and (1, 9), after
            // which the box is [-1, 6] by [-1, 9].
            if (u < F.min_x || u > F.max_x || v < F.min_y || v > F.max_y) {
                cands.emplace_back(u, F.min_y);
                cands.emplace_back(u, F.max_y);
                cands.emplace_back(F.min_x, v);
                cands.emplace_back(F.max_x, v);
            }
        }
    }
    for (const auto& c : cands) {
        axioms.make_tangent_lemma(p, c.first, c.second, false, lemmas, lemma_proofs.get());
        // The box and the grid take in the candidate whatever `make_tangent_lemma` returned.
        // Candidates were collected beforehand, so this growth does not affect which points are
        // covered in this round.
        update_tangent_frontier(p, c.first, c.second);
        tangent_xs[p].insert(c.first);
        tangent_ys[p].insert(c.second);
    }
}

void NaSolverInterface::update_tangent_frontier(Term_ const* p, const QNumber& a,
                                                const QNumber& b) {
    auto it = tangent_frontiers.find(p);
    if (it == tangent_frontiers.end()) {
        // The first point makes a box of zero size, which later points can only widen: (2, 3)
        // followed by (5, 1) gives [2, 5] by [1, 3].
        tangent_frontiers[p] = TangentFrontier{a, a, b, b};
        return;
    }
    TangentFrontier& F = it->second;
    if (a < F.min_x) F.min_x = a;
    if (a > F.max_x) F.max_x = a;
    if (b < F.min_y) F.min_y = b;
    if (b > F.max_y) F.max_y = b;
}

}  // namespace tarn
