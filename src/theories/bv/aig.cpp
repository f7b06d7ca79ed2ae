// The AIG manager proper: the node table, construction and the three simplification levels of
// `aig_and`. Level 1 folds constants and equal operands, level 2 looks one level into each
// operand for contradiction, subsumption, idempotence and resolution, level 3 substitutes an
// operand by the complement of one of its parts and starts over; the rules and their order
// decide which nodes exist, and so the ids every later consumer sees.
#include "theories/bv/aig.h"

#include "theories/bv/aigclausesink.h"
#include "util/terminationtest.h"

namespace tarn {

namespace {

// x = y and x = NOT y, where a missing part (0) equals nothing.
inline bool same(unsigned long x, unsigned long y) { return x != 0 && x == y; }
inline bool opposite(unsigned long x, unsigned long y) {
    return x != 0 && y != 0 && x == (y ^ 1UL);
}

}  // namespace

// The constant goes in first, so it gets id 1, below every other node. Hash and equality ignore
// `id`, so a later request for left 0 and right 0 finds this same node.
AigManager::AigManager() {
    Aig_ key = {0, 0, 0};
    true_edge = edge(insert(&key));
    false_edge = aig_not(true_edge);
}

AigManager::~AigManager() { delete sop; }

// Writes the next free id into the caller's key before the look-up. If an equal node exists, that
// id goes unused, `next_id` stays put and the stored node keeps its own id.
AigManager::Aig_* AigManager::insert(Aig_* key) {
    key->id = next_id;
    std::size_t bucket;
    AigStore::Bucket* b;
    // The increment stands before the `termination` test so that ids advance even when no test is
    // set.
    if (table.do_insert(*key, &bucket, &b) && (++next_id & 0xffff) == 0 && termination) {
        poll_termination();
    }
    return &b->value;
}

void AigManager::poll_termination() const { (*termination)(); }

unsigned long AigManager::aig_var(int v) {
    Aig_ key = {0, static_cast<unsigned long>(static_cast<long>(v)), 0};
    return edge(insert(&key));
}

unsigned long AigManager::aig_nosimpl_and(unsigned long a, unsigned long b) {
    Aig_ key;
    // Ordering by id lets both argument orders share one node: operands with ids 5 and 3 are
    // stored as 3, 5 either way.
    if (node(b)->id >= node(a)->id) {
        key = {0, a, b};
    } else {
        key = {0, b, a};
    }
    return edge(insert(&key));
}

// Zero can mean "no result" because even FALSE is a non-zero edge. The loop ends because level 3
// replaces an operand by a child's complement, whose id is smaller. For an AND node x = (p AND q),
// x AND NOT x passes levels 1 and 2, becomes x AND NOT p at level 3, and folds to FALSE on the
// next round.
unsigned long AigManager::aig_and(unsigned long a, unsigned long b) {
    for (;;) {
        if (unsigned long r = simplify_1(a, b)) return r;
        if (unsigned long r = simplify_2(a, b)) return r;
        if (!simplify_3(a, b)) return aig_nosimpl_and(a, b);
    }
}

unsigned long AigManager::aig_ite(unsigned long c, unsigned long t, unsigned long e) {
    // Separate statements fix the creation order; C++ leaves the evaluation order of nested call
    // arguments open, and ids would follow it.
    const unsigned long p = aig_and(aig_not(c), e);
    const unsigned long q = aig_and(c, t);
    return aig_not(aig_and(aig_not(q), aig_not(p)));
}

unsigned long AigManager::aig_iff(unsigned long a, unsigned long b) {
    const unsigned long p = aig_and(aig_not(a), aig_not(b));
    const unsigned long q = aig_and(a, b);
    return aig_not(aig_and(aig_not(q), aig_not(p)));
}

void AigManager::aig_get_components(unsigned long e, bool& neg, Aig_*& n, unsigned long& e0,
                                    Aig_*& n0, bool& neg0, unsigned long& e1, Aig_*& n1,
                                    bool& neg1) {
    neg = is_neg(e);
    n = node(e);
    if (is_and(n)) {
        // The parts are those of the uncomplemented node, so callers must combine them with `neg`.
        e0 = n->left;
        n0 = node(e0);
        neg0 = is_neg(e0);
        e1 = n->right;
        n1 = node(e1);
        neg1 = is_neg(e1);
    } else {
        e0 = e;
        n0 = n;
        neg0 = neg;
        e1 = 0;
        n1 = nullptr;
        neg1 = false;
    }
}

unsigned long AigManager::simplify_1(unsigned long a, unsigned long b) const {
    if (a == b) return a;
    if (a == false_edge || b == false_edge) return false_edge;
    if (a == true_edge) return b;
    if (b == true_edge) return a;
    return 0;
}

unsigned long AigManager::simplify_2(unsigned long a, unsigned long b) const {
    bool na, na0, na1, nb, nb0, nb1;
    Aig_ *ga, *ga0, *ga1, *gb, *gb0, *gb1;
    unsigned long a0, a1, b0, b1;
    aig_get_components(a, na, ga, a0, ga0, na0, a1, ga1, na1);
    aig_get_components(b, nb, gb, b0, gb0, nb0, b1, gb1, nb1);
    const bool a_and = is_and(ga), b_and = is_and(gb);

    if (!na) {
        // Must precede the leaf test below: for a leaf a and b = NOT a, b0 is b itself, and that
        // test would return a instead of FALSE.
        if (opposite(b, a0) || opposite(b, a1)) return false_edge;
        if (nb) {
            // Here a implies b: with a = (x AND y) and b = NOT (NOT x AND z), x makes b true,
            // leaving a.
            if (a_and && b_and &&
                (opposite(a0, b0) || opposite(a1, b0) || opposite(a0, b1) || opposite(a1, b1)))
                return a;
            if (!a_and && (opposite(b0, a) || opposite(b1, a))) return a;
            if (same(b, a0) || same(b, a1)) return a;
            return 0;
        }
        // Both uncomplemented: case III below.
    } else if (nb) {
        // Resolution: NOT (x AND y) AND NOT (x AND NOT y) is NOT x, whichever side x is on.
        if (!a_and || !b_and) return 0;
        if (same(a0, b0) && opposite(a1, b1)) return aig_not(a0);
        if (same(a0, b1) && opposite(a1, b0)) return aig_not(a0);
        if (opposite(a0, b1) && same(a1, b0)) return aig_not(a1);
        if (same(a1, b1) && opposite(a0, b0)) return aig_not(a1);
        return 0;
    }

    // b uncomplemented.
    if (opposite(a, b0) || opposite(a, b1)) return false_edge;
    // Some part of one operand contradicts a part of the other. With a uncomplemented the result
    // is FALSE; with a complemented, b implies a and the result is b.
    const bool crossed =
        a_and && b_and &&
        (opposite(b0, a0) || opposite(b1, a0) || opposite(b0, a1) || opposite(b1, a1));
    if (!na) {
        if (crossed) return false_edge;
        if (same(b, a0) || same(b, a1)) return a;
        if (same(a, b0) || same(a, b1)) return b;
        return 0;
    }
    if (crossed) return b;
    if (!b_and && (opposite(a0, b) || opposite(a1, b))) return b;
    if (same(a, b0) || same(a, b1)) return b;
    return 0;
}

// Rewrites one operand in place, using what the other makes true: x AND NOT (x AND y) becomes x
// AND NOT y. True means the caller must start over with the changed pair.
bool AigManager::simplify_3(unsigned long& a, unsigned long& b) {
    const Aig_* ga = node(a);
    if (is_neg(a) && is_and(ga)) {
        const unsigned long a0 = ga->left, a1 = ga->right;
        if (b == a1) {
            a = aig_not(a0);
            return true;
        }
        if (b == a0) {
            a = aig_not(a1);
            return true;
        }
        if (!is_neg(b)) {
            const Aig_* gb = node(b);
            if (!is_and(gb)) return false;
            // The known part may also sit inside b: (x AND z) with NOT (x AND y) turns a into NOT
            // y.
            if (a1 == gb->left || a1 == gb->right) {
                a = aig_not(a0);
                return true;
            }
            if (a0 == gb->left || a0 == gb->right) {
                a = aig_not(a1);
                return true;
            }
            return false;
        }
    } else if (!is_neg(b)) {
        return false;
    }

    // From here b is complemented and the same substitutions run with the roles swapped.
    const Aig_* gb = node(b);
    if (!is_and(gb)) return false;
    const unsigned long b0 = gb->left, b1 = gb->right;
    if (a == b1) {
        b = aig_not(b0);
        return true;
    }
    if (a == b0) {
        b = aig_not(b1);
        return true;
    }
    // Only an uncomplemented AND guarantees that its parts are true, so any other a offers nothing
    // more to substitute.
    if (is_neg(a) || !is_and(ga)) return false;
    if (b1 == ga->left || b1 == ga->right) {
        b = aig_not(b0);
        return true;
    }
    if (b0 == ga->left || b0 == ga->right) {
        b = aig_not(b1);
        return true;
    }
    return false;
}

}  // namespace tarn
