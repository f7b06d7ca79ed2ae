// Cardinality rewriting of ite sums; the network recursion halves its lists, so its depth is
// logarithmic in the number of conditions.
#include "preprocessing/pbitesum.h"

#include "numbers/numbers.h"

namespace tarn {

// With `negate` set, the bound is put on the negated inputs. The formula rests on the sorted
// outputs: at most k hold exactly when output k, meaning at least k + 1 hold, is false. For three
// inputs and k = 1 the result is not y[1].
Term_ const* CardManager::make_atmost(std::uint64_t k) const {
    const std::vector<Term_ const*>& in = *inputs;
    std::vector<Term_ const*> xs;
    for (Term_ const* x : in) xs.push_back(negate ? mgr->make_not(x) : x);
    // A zero bound needs no network, just the conjunction of the negated inputs; an empty list
    // gives true here.
    if (k == 0) {
        Term_ const* r = mgr->make_true();
        for (Term_ const* x : xs) r = mgr->make_and(r, mgr->make_not(x));
        return r;
    }
    // Besides the trivial bound, this keeps the index y[k] in range.
    if (k >= xs.size()) return mgr->make_true();
    std::vector<Term_ const*> y;
    make_sorting(mgr, xs, y);
    return mgr->make_not(y[k]);
}

void CardManager::make_sorting(TermManager* mgr, const std::vector<Term_ const*>& in,
                               std::vector<Term_ const*>& out) {
    // `out` is cleared before `in` is read, so the two must be different vectors.
    out.clear();
    if (in.size() <= 1) {
        out = in;
        return;
    }
    if (in.size() == 2) {
        out.push_back(mgr->make_or(in[0], in[1]));
        out.push_back(mgr->make_and(in[0], in[1]));
        return;
    }
    const std::size_t h = in.size() / 2;
    std::vector<Term_ const*> a(in.begin(), in.begin() + h), b(in.begin() + h, in.end()), sa, sb;
    make_sorting(mgr, a, sa);
    make_sorting(mgr, b, sb);
    make_merge(mgr, sa, sb, out);
}

// Odd-even merge of two lists that are already sorted with true first. The even and odd positions
// are merged separately into V and W, then neighbours are compared. `out` must not alias `a` or
// `b`.
void CardManager::make_merge(TermManager* mgr, const std::vector<Term_ const*>& a,
                             const std::vector<Term_ const*>& b, std::vector<Term_ const*>& out) {
    out.clear();
    // Splitting two single-element lists would give the same call again, so this case ends the
    // recursion.
    if (a.size() == 1 && b.size() == 1) {
        out.push_back(mgr->make_or(a[0], b[0]));
        out.push_back(mgr->make_and(a[0], b[0]));
        return;
    }
    if (a.empty()) {
        out = b;
        return;
    }
    if (b.empty()) {
        out = a;
        return;
    }
    // After the swap P has odd length only if Q has too, which leaves three parity cases below.
    const bool swap = a.size() % 2 == 1 && b.size() % 2 == 0;
    const std::vector<Term_ const*>& P = swap ? b : a;
    const std::vector<Term_ const*>& Q = swap ? a : b;
    std::vector<Term_ const*> pe, po, qe, qo, V, W;
    for (std::size_t i = 0; i < P.size(); ++i) (i % 2 ? po : pe).push_back(P[i]);
    for (std::size_t i = 0; i < Q.size(); ++i) (i % 2 ? qo : qe).push_back(Q[i]);
    make_merge(mgr, pe, qe, V);
    make_merge(mgr, po, qo, W);
    const bool p_odd = P.size() % 2 == 1, q_odd = Q.size() % 2 == 1;
    // V is longer than W by 0, 1 or 2 elements, by how many of the lists are odd. With lengths 2
    // and 1, V has 2 and W has 1: the outputs are V[0], then the or and the and of W[0] and V[1].
    const std::size_t m = p_odd && q_odd ? V.size() - 1 : V.size();
    out.push_back(V[0]);
    for (std::size_t i = 1; i < m; ++i) {
        out.push_back(mgr->make_or(W[i - 1], V[i]));
        out.push_back(mgr->make_and(W[i - 1], V[i]));
    }
    // With equal lengths the last of W has no partner; with two odd lists it is the last of V.
    if (!p_odd && !q_odd) out.push_back(W.back());
    if (p_odd && q_odd) out.push_back(V.back());
}

namespace norm {

bool RewriteRule_pb_ite_sum::is_pb_true_count(TermManager* mgr, Term_ const* t,
                                              std::vector<Term_ const*>& conds) const {
    conds.clear();
    std::vector<Term_ const*> stack{t};
    Symbol const* rp = mgr->get_rat_plus_symbol();
    Symbol const* ip = mgr->get_int_plus_symbol();
    QNumber v1, v0;
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        if (u->get_symbol() == rp || u->get_symbol() == ip) {
            stack.push_back(u->get_child(0));
            stack.push_back(u->get_child(1));
        } else if (mgr->is_term_ite(u->get_symbol()) &&
                   mgr->is_number(u->get_child(1)->get_symbol(), &v1) && v1 == QNumber(1) &&
                   mgr->is_number(u->get_child(2)->get_symbol(), &v0) && v0.is_zero()) {
            // A condition is added once per occurrence, without removing duplicates, because a
            // repeated leaf counts repeatedly in the sum.
            conds.push_back(u->get_child(0));
        } else {
            return false;
        }
    }
    return true;
}

bool RewriteRule_pb_ite_sum::operator()(TermManager* mgr, Term_ const* t,
                                        Term_ const** out) const {
    Term_ const* lhs = t->get_child(0);
    Term_ const* rhs = t->get_child(1);
    std::vector<Term_ const*> conds;
    QNumber k;
    auto integral = [&](Term_ const* x) {
        return mgr->is_number(x->get_symbol(), &k) && k.is_integer() && k.fits_long();
    };
    // The bound is tested last, so `k` holds the right side's value when the branch is entered.
    if (is_pb_true_count(mgr, lhs, conds) && integral(rhs)) {
        const long b = k.get_long();
        *out = b < 0 ? mgr->make_false()
                     : CardManager(mgr, &conds).make_atmost(static_cast<std::uint64_t>(b));
        return true;
    }
    if (integral(lhs) && is_pb_true_count(mgr, rhs, conds)) {
        // b <= sum is the negation of sum <= b - 1. Bounds below 1 hold trivially and are taken
        // out first, so b - 1 cannot wrap in the unsigned cast.
        const long b = k.get_long();
        *out = b < 1 ? mgr->make_true()
                     : mgr->make_not(
                           CardManager(mgr, &conds).make_atmost(static_cast<std::uint64_t>(b - 1)));
        return true;
    }
    return false;
}

}  // namespace norm
}  // namespace tarn
