// Both passes walk the DAG with an explicit stack: a node stays on the stack until a visit
// finds every child finished, so each (node, polarity) is built once and deep formulas need no
// call stack.
#include "preprocessing/nnfgenerator.h"

#include "terms/termmanager.h"

namespace tarn {

NNFGenerator::NNFGenerator(TermManager* mgr) : mgr(mgr) {}

// The order of the passes matters: expanding an equivalence creates new negations, which push_not
// then has to move down.
Term_ const* NNFGenerator::apply_partial(Term_ const* t) { return push_not(elim_iff<true>(t)); }

Term_ const* NNFGenerator::operator()(Term_ const* t) { return push_not(elim_iff<false>(t)); }

// Both passes descend through these four symbols alone, so they agree on what a leaf is. A leaf is
// handed on as it stands, even if it has Boolean subterms.
bool NNFGenerator::is_connective(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    return s == mgr->get_and_symbol() || s == mgr->get_or_symbol() || s == mgr->get_not_symbol() ||
           s == mgr->get_iff_symbol();
}

bool NNFGenerator::has_constant_head(Term_ const* t) const {
    return mgr->is_constant(t->get_symbol());
}

// Each side is used twice, once plain and once negated, and both uses refer to the same already
// rewritten term.
Term_ const* NNFGenerator::expand_iff(Term_ const* a0, Term_ const* a1) {
    Term_ const* l = mgr->make_or(mgr->make_not(a0), a1);
    Term_ const* r = mgr->make_or(mgr->make_not(a1), a0);
    return mgr->make_and(l, r);
}

// stack and flags move in step: a flag tells whether its node was reached as a top-level conjunct.
// iff_cache is keyed by the node alone, so a node shared by a top-level and a deeper place gets
// one result for both, fixed by the visit that finishes first. That is why push_not must accept a
// kept equivalence in either polarity.
template <bool partial>
Term_ const* NNFGenerator::elim_iff(Term_ const* t) {
    iff_cache.clear();
    stack.clear();
    flags.clear();
    args.clear();
    if (!is_connective(t)) return t;
    stack.push_back(t);
    flags.push_back(partial);
    while (!stack.empty()) {
        Term_ const* n = stack.back();
        const bool top = flags.back();
        // Several parents can push the same node before it is finished; the leftover copies are
        // dropped here.
        if (iff_cache.find(n) != iff_cache.end()) {
            stack.pop_back();
            flags.pop_back();
            continue;
        }
        // Only a conjunction passes the top-level status on. In a & (b | (c <-> d)) the
        // equivalence is reached with a false flag and is expanded even if c is a constant.
        const bool child_top = partial && top && n->get_symbol() == mgr->get_and_symbol();
        args.clear();
        bool missing = false;
        for (Term_ const* c : *n) {
            if (!is_connective(c)) {
                args.push_back(c);
                continue;
            }
            auto it = iff_cache.find(c);
            if (it != iff_cache.end()) {
                args.push_back(it->second);
            } else {
                stack.push_back(c);
                flags.push_back(child_top);
                missing = true;
            }
        }
        // The half-filled args are abandoned; the next visit to n collects them afresh once the
        // children are in the cache.
        if (missing) continue;
        Term_ const* r;
        if (n->get_symbol() == mgr->get_iff_symbol()) {
            Term_ const* a0 = args[0];
            Term_ const* a1 = args[1];
            // The test looks at the rewritten sides, which works because a leaf is its own
            // rewrite.
            if (partial && top && (has_constant_head(a0) || has_constant_head(a1))) {
                r = mgr->make_iff(a0, a1);
            } else {
                r = expand_iff(a0, a1);
            }
        } else {
            r = mgr->make_term(n->get_symbol(), args);
        }
        iff_cache[n] = r;
        stack.pop_back();
        flags.pop_back();
    }
    return iff_cache[t];
}

// The template body is visible only in this file, so both forms are instantiated here for callers
// that include just the header.
template Term_ const* NNFGenerator::elim_iff<true>(Term_ const* t);
template Term_ const* NNFGenerator::elim_iff<false>(Term_ const* t);

// The cache key pairs a node with a polarity, so a node used both plain and negated gets two
// results. For ~(a & ~b), the child a gives ~a at once, ~b under negation gives b, and the
// conjunction turns into ~a | b.
Term_ const* NNFGenerator::push_not(Term_ const* t) {
    nnf_cache.clear();
    stack.clear();
    flags.clear();
    stack.push_back(t);
    flags.push_back(false);
    // Result of (c, neg) into out when known; leaves are finished on the spot.
    auto lookup = [this](Term_ const* c, bool neg, Term_ const*& out) {
        TheoryLit key(c, neg);
        auto it = nnf_cache.find(key);
        if (it != nnf_cache.end()) {
            out = it->second;
            return true;
        }
        // Failure means an unfinished connective: the caller has to push it with the same polarity
        // and come back later.
        if (is_connective(c)) return false;
        out = neg ? mgr->make_not(c) : c;
        nnf_cache[key] = out;
        return true;
    };
    while (!stack.empty()) {
        Term_ const* n = stack.back();
        const bool neg = flags.back();
        Term_ const* r;
        if (lookup(n, neg, r)) {
            stack.pop_back();
            flags.pop_back();
            continue;
        }
        Symbol const* s = n->get_symbol();
        if (s == mgr->get_not_symbol()) {
            // A negation builds no term, it only flips the polarity asked of its child. Two in a
            // row cancel out: ~~a asks for plain a.
            if (!lookup(n->get_child(0), !neg, r)) {
                stack.push_back(n->get_child(0));
                flags.push_back(!neg);
                continue;
            }
        } else if (s == mgr->get_iff_symbol() && neg) {
            // A kept equivalence under a negation: not (a <-> b) is (a & ~b) | (b & ~a), the
            // negation pushed through the expansion the full form would build.
            Term_ const* p0;
            // p marks the plain and n the negated form of child 0 or 1. All four are needed, and
            // they are read only after every lookup has succeeded.
            Term_ const* n0;
            Term_ const* p1;
            Term_ const* n1;
            bool ok = true;
            for (int i = 0; i < 2; ++i) {
                Term_ const* c = n->get_child(i);
                for (bool cn : {false, true}) {
                    Term_ const*& dst = i == 0 ? (cn ? n0 : p0) : (cn ? n1 : p1);
                    if (!lookup(c, cn, dst)) {
                        stack.push_back(c);
                        flags.push_back(cn);
                        ok = false;
                    }
                }
            }
            if (!ok) continue;
            r = mgr->make_or(mgr->make_and(p0, n1), mgr->make_and(p1, n0));
        } else {
            // and, or, or a kept equivalence in positive position.
            const bool child_neg = s == mgr->get_iff_symbol() ? false : neg;
            args.clear();
            bool ok = true;
            for (Term_ const* c : *n) {
                Term_ const* cr;
                if (lookup(c, child_neg, cr)) {
                    args.push_back(cr);
                } else {
                    stack.push_back(c);
                    flags.push_back(child_neg);
                    ok = false;
                }
            }
            if (!ok) continue;
            if (!neg) {
                r = mgr->make_term(s, args);
            } else if (s == mgr->get_and_symbol()) {
                // De Morgan: the arguments were already fetched negated, so only the connective is
                // swapped. This relies on and and or having two operands.
                r = mgr->make_or(args[0], args[1]);
            } else {
                r = mgr->make_and(args[0], args[1]);
            }
        }
        nnf_cache[TheoryLit(n, neg)] = r;
        stack.pop_back();
        flags.pop_back();
    }
    return nnf_cache[TheoryLit(t, false)];
}

}  // namespace tarn
