/*
 * Recognises top-level atoms that fix a constant, or an array read, and answers through var and
 * value what may replace it. The finders ask the propagator p whether a term is a constant it may
 * eliminate, whether that constant occurs in its own value and what a term currently resolves to,
 * and they build new values through mgr. An answer has to follow from the atom alone, so a finder
 * may ignore parts of the atom it does not use. var and value are written only on the way to
 * returning true; a false return leaves them untouched.
 */
#include "preprocessing/tpsubstitutions.h"

#include "terms/termmanager.h"

namespace tarn {
namespace tpsubst {

// Finders filed under one tag see the same atoms, so each must tolerate shapes meant for its
// neighbours: the NOT group, for instance, receives every negation. A bare Boolean constant has no
// operator of its own to file it by, hence UNKNOWN for BoolConstSubst.
void register_standard_substitutions(ToplevelPropagator* p) {
    p->register_substitution(SymbolTag::EQ, new EqSubst(false));
    p->register_substitution(SymbolTag::EQ, new RatPolyEqSubst());
    p->register_substitution(SymbolTag::IFF, new IffSubst());
    p->register_substitution(SymbolTag::NOT, new NotIffSubst());
    p->register_substitution(SymbolTag::UNKNOWN, new BoolConstSubst());
    p->register_substitution(SymbolTag::NOT, new NegBoolConstSubst());
    p->register_substitution(SymbolTag::EQ, new BVZextEqSubst());
    p->register_substitution(SymbolTag::EQ, new BVSextEqSubst());
    p->register_substitution(SymbolTag::EQ, new BVSelectEqSubst());
    p->register_substitution(SymbolTag::NOT, new BVDiseqOneSubst());
}

namespace {

Type const* type_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }

// The value is stored through v when v is given; callers that only need the test leave it null.
bool is_numeral(TermManager* mgr, Term_ const* t, QNumber* v = nullptr) {
    return mgr->is_number(t->get_symbol(), v);
}

// A candidate variable the propagator may eliminate now.
bool usable(ToplevelPropagator* p, Term_ const* t) {
    return p->as_constant(t) && !p->is_forbidden(t);
}

// The sides of an equivalence: a first, then b; `negate` wraps the value in a negation.
bool iff_sides(ToplevelPropagator* p, TermManager* mgr, Term_ const* a, Term_ const* b, bool negate,
               Term_ const** var, Term_ const** value) {
    for (int side = 0; side < 2; ++side) {
        Term_ const* s = side ? b : a;
        Term_ const* o = side ? a : b;
        // A constant inside its own value would make the substitution circular. For (iff p (and p
        // q)) the side p is skipped for that reason, the other side is no constant, and the loop
        // ends without an answer.
        if (!p->as_constant(s) || p->is_forbidden(s) || p->occurs(s, o, false)) continue;
        *var = s;
        *value = negate ? mgr->make_not(p->resolve(o)) : p->resolve(o);
        return true;
    }
    return false;
}

// The bit-vector equality's argument width, or 0 when atom is not one.
std::uint64_t bv_equality_width(TermManager* mgr, Term_ const* atom) {
    Type const* t = nullptr;
    std::uint64_t w = 0;
    // No bit-vector has width 0, so 0 can double as the answer for atoms that are no bit-vector
    // equality, and callers can test the result directly.
    if (!mgr->is_equality(atom->get_symbol(), &t) || !mgr->is_bv_type(t, &w)) return 0;
    return w;
}

// Both extensions keep y in the low bits, so y is read off the numeral by extraction: with y of 8
// bits extended to 32 and a numeral 5, y becomes bits 7 to 0 of 5. The high bits are not compared.
// If they contradict the extension the atom is false, and any value for y follows from it.
bool extension_eq(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom, SymbolTag::tag tag,
                  Term_ const** var, Term_ const** value) {
    if (!bv_equality_width(mgr, atom)) return false;
    Term_ const* a = atom->get_child(0);
    Term_ const* b = atom->get_child(1);
    Term_ const* ext;
    Term_ const* other;
    // When both sides are extensions b is taken as ext, and the numeral test on the other side
    // then refuses the atom.
    if (mgr->get_tag(b->get_symbol()) == tag) {
        ext = b;
        other = a;
    } else if (mgr->get_tag(a->get_symbol()) == tag) {
        ext = a;
        other = b;
    } else {
        return false;
    }
    Term_ const* y = ext->get_child(0);
    std::uint64_t w = 0;
    // The last test also fills w with the width of y, which the extraction bound w - 1 needs.
    if (!usable(p, y) || !is_numeral(mgr, other) || !mgr->is_bv_type(type_of(y), &w)) {
        return false;
    }
    *var = y;
    *value = mgr->make_bv_extract(w - 1, 0, other);
    return true;
}

}  // namespace

bool BoolConstSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                                Term_ const** var, Term_ const** value) {
    // The atom is asserted, so a bare constant can only be true. Compound atoms fail the constant
    // test inside usable.
    if (!usable(p, atom)) return false;
    *var = atom;
    *value = mgr->make_true();
    return true;
}

bool NegBoolConstSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                                   Term_ const** var, Term_ const** value) {
    Term_ const* c = atom->get_child(0);
    // For negated equivalences or equalities the child is not a constant, so they fall through
    // here and are left to the other finders registered for NOT.
    if (!usable(p, c)) return false;
    *var = c;
    *value = mgr->make_false();
    return true;
}

bool IffSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                          Term_ const** var, Term_ const** value) {
    return iff_sides(p, mgr, atom->get_child(0), atom->get_child(1), false, var, value);
}

bool NotIffSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                             Term_ const** var, Term_ const** value) {
    Term_ const* c = atom->get_child(0);
    // The child of a negation can be anything, so its symbol is checked before its two children
    // are read.
    if (c->get_symbol() != mgr->get_iff_symbol()) return false;
    return iff_sides(p, mgr, c->get_child(0), c->get_child(1), true, var, value);
}

bool EqSubst::try_side(ToplevelPropagator* p, TermManager* mgr, Term_ const* s, Term_ const* o,
                       bool* tried, Term_ const** var, Term_ const** value) {
    *tried = false;
    if (!p->as_constant(s)) return false;
    // An Int constant must not receive a Real term, whose value need not be an integer. The
    // opposite direction, a Real constant with an Int value, is let through.
    if (type_of(s) == mgr->get_int_type() && type_of(o) == mgr->get_real_type()) return false;
    *tried = true;
    if (p->is_forbidden(s)) return false;
    // A value as defined by is_value contains no uninterpreted constant, so the occurrence check
    // is needed only in the general mode.
    if (values_only ? !is_value(mgr, o) : p->occurs(s, o, false)) return false;
    *var = s;
    *value = p->resolve(o);
    return true;
}

bool EqSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                         Term_ const** var, Term_ const** value, bool* keep) {
    *keep = false;
    bool tried;
    Term_ const* a = atom->get_child(0);
    Term_ const* b = atom->get_child(1);
    // The left side has priority: for (= x y) with both eliminable, x receives y. The right side
    // is tried only after the left one failed.
    return try_side(p, mgr, a, b, &tried, var, value) || try_side(p, mgr, b, a, &tried, var, value);
}

// An array counts as a value when it is built from writes and constant arrays over numerals alone.
// A write of 5 at index 1 into the constant array of 0 passes; the same write into an array
// constant a does not, since visiting a clears ok. Indices and elements are judged by is_number,
// not by the enum test below.
bool EqSubst::is_value(TermManager* mgr, Term_ const* t) {
    if (is_numeral(mgr, t)) return true;
    if (mgr->is_array_type(type_of(t))) {
        struct Cb {
            TermManager* mgr;
            bool ok = true;
            int visit(Term_ const* n, bool pre) {
                if (!pre) return 1;
                SymbolTag::tag g = mgr->get_tag(n->get_symbol());
                if (g == SymbolTag::ARRAY_WRITE || g == SymbolTag::ARRAY_CONST) return 2;
                if (mgr->is_number(n->get_symbol())) return 1;
                ok = false;
                return 0;
            }
        } cb{mgr};
        TermVisitor<Cb> v(&cb, true, &marks);
        v.visit(t, true);
        return cb.ok;
    }
    return mgr->is_enum_value(t->get_symbol());
}

// Works in two passes over the summands of l: the first picks the constant x, the second moves
// everything else to the other side. For (= (+ x (* -1 y)) 3) with y eliminable, the summand (* -1
// y) is picked, x keeps its sign, 3 is multiplied by -1, and y receives x + -1*3.
bool RatPolyEqSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                                Term_ const** var, Term_ const** value) {
    Term_ const* l = atom->get_child(0);
    Term_ const* r = atom->get_child(1);
    Type const* lt = type_of(l);
    // The EQ tag is shared with equalities of other types, such as bit-vectors, for which sums and
    // the factor -1 below mean nothing.
    if (lt != mgr->get_real_type() && lt != mgr->get_int_type()) return false;
    // The scope puts the manager's settings back on every return below; with simplification off,
    // the products and sums are built as written here.
    TermManager::SettingsScope settings(mgr);
    mgr->set_term_simplification(false);

    auto is_plus = [mgr](Term_ const* t) {
        Symbol const* s = t->get_symbol();
        return s == mgr->get_rat_plus_symbol() || s == mgr->get_int_plus_symbol();
    };
    auto is_times = [mgr](Term_ const* t) {
        Symbol const* s = t->get_symbol();
        return s == mgr->get_rat_times_symbol() || s == mgr->get_int_times_symbol();
    };
    const QNumber minus_one(-1);
    Term_ const* x = nullptr;
    Term_ const* monomial = nullptr;
    bool negative = false;
    stack.clear();
    stack.push_back(l);
    while (!stack.empty() && !x) {
        Term_ const* t = stack.back();
        stack.pop_back();
        QNumber k;
        // Only the factor -1 is accepted, and only as first child. A summand such as (* 2 x) is no
        // candidate, because solving for x would need a division.
        if (is_times(t) && is_numeral(mgr, t->get_child(0), &k) && k == minus_one &&
            usable(p, t->get_child(1))) {
            x = t->get_child(1);
            negative = true;
            monomial = t;
        } else if (usable(p, t)) {
            x = t;
            monomial = t;
        } else if (is_plus(t)) {
            // Nested sums are flattened by pushing their children. The last child is popped first,
            // so the rightmost eliminable summand wins.
            for (Term_ const* c : *t) stack.push_back(c);
        }
    }
    // The search stops at the first hit and may leave summands behind, which the second pass would
    // otherwise count twice.
    stack.clear();
    if (!x) return false;

    Term_ const* m1 = mgr->make_number(minus_one);
    Term_ const* acc = nullptr;
    bool skipped = false;
    stack.push_back(l);
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        stack.pop_back();
        if (is_plus(t)) {
            for (Term_ const* c : *t) stack.push_back(c);
            continue;
        }
        // Only one occurrence is taken out. In (= (+ x x) y) the second x stays in the sum, and
        // the occurrence check below then refuses the equation instead of answering x := y.
        if (t == monomial && !skipped) {
            skipped = true;
            continue;
        }
        // From x + rest = r follows x = -rest + r, and from -x + rest = r follows x = rest + -r;
        // so exactly one of rest and r is multiplied by -1.
        Term_ const* m = negative ? t : mgr->make_times(m1, t);
        acc = acc ? mgr->make_plus(m, acc) : m;
    }
    Term_ const* rhs = negative ? mgr->make_times(m1, r) : r;
    // acc is null when l is nothing but the picked summand; the value is then the right side
    // alone, negated for -1*x.
    Term_ const* v = acc ? mgr->make_plus(acc, rhs) : rhs;
    if (p->occurs(x, v, false)) return false;
    if (type_of(x) == mgr->get_int_type() && type_of(v) == mgr->get_real_type()) return false;
    *var = x;
    *value = v;
    return true;
}

bool BVZextEqSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                               Term_ const** var, Term_ const** value) {
    return extension_eq(p, mgr, atom, SymbolTag::BV_ZEXT, var, value);
}

bool BVSextEqSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                               Term_ const** var, Term_ const** value) {
    return extension_eq(p, mgr, atom, SymbolTag::BV_SEXT, var, value);
}

bool BVSelectEqSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                                 Term_ const** var, Term_ const** value) {
    if (!bv_equality_width(mgr, atom)) return false;
    Term_ const* a = atom->get_child(0);
    Term_ const* b = atom->get_child(1);
    std::uint64_t msb = 0, lsb = 0, w = 0;
    Term_ const* e = b;
    Term_ const* other = a;
    if (!mgr->is_bv_extract(b->get_symbol())) {
        e = a;
        other = b;
    }
    // Run again with outputs for whichever side was chosen: msb and lsb are the bounds of the
    // extraction and w is the full width of y.
    if (!mgr->is_bv_extract(e->get_symbol(), &msb, &lsb, &w)) return false;
    Term_ const* y = e->get_child(0);
    if (!is_numeral(mgr, other) || !usable(p, y)) return false;
    // Same extraction, same names: eliminating it again introduces nothing new.
    auto fresh = [&](std::uint64_t hi, std::uint64_t lo) {
        std::string name = ".ruw" + std::to_string(e->get_id()) + "_" + std::to_string(hi) + "_" +
                           std::to_string(lo);
        return mgr->make_constant(mgr->make_symbol(name, mgr->get_bv_type(hi - lo + 1)));
    };
    Term_ const* v = other;
    Term_ const* hi = nullptr;
    Term_ const* lo = nullptr;
    // Bits above and below the extracted range are unknown and become fresh constants. For y of 32
    // bits with bits 15 to 8 equal to n, the value is a 16-bit constant, then n, then an 8-bit
    // constant, 32 bits again. An extraction of all of y needs neither.
    if (msb + 1 < w) {
        hi = fresh(w - 1, msb + 1);
        v = mgr->make_bv_concat(hi, v);
    }
    if (lsb > 0) {
        lo = fresh(lsb - 1, 0);
        v = mgr->make_bv_concat(v, lo);
    }
    // No test can fail after the constants are made, so the propagator hears only of those that
    // appear in an answer.
    if (hi) p->notify_introduced_var(hi);
    if (lo) p->notify_introduced_var(lo);
    *var = y;
    *value = v;
    return true;
}

bool BVDiseqOneSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                                 Term_ const** var, Term_ const** value) {
    Term_ const* c = atom->get_child(0);
    // Only at width 1 does excluding one value leave exactly one other: b different from 0 gives
    // 1, and b different from 1 gives 0. The width is also 0 for a child that is no bit-vector
    // equality, so its children are not read.
    if (bv_equality_width(mgr, c) != 1) return false;
    QNumber n;
    Term_ const* cand;
    if (is_numeral(mgr, c->get_child(0), &n)) {
        cand = c->get_child(1);
    } else if (is_numeral(mgr, c->get_child(1), &n)) {
        cand = c->get_child(0);
    } else {
        return false;
    }
    if (!mgr->is_constant(cand->get_symbol()) || p->is_forbidden(cand)) return false;
    *var = cand;
    *value = mgr->make_bv_number(n.is_zero() ? 1 : 0, 1);
    return true;
}

bool ArrayReadEqSubst::operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                                  Term_ const** var, Term_ const** value, bool* keep) {
    *keep = true;
    Term_ const* a = atom->get_child(0);
    Term_ const* b = atom->get_child(1);
    Term_ const* r;
    Term_ const* o;
    if (mgr->is_array_read(b->get_symbol())) {
        r = b;
        o = a;
    } else if (mgr->is_array_read(a->get_symbol())) {
        r = a;
        o = b;
    } else {
        return false;
    }
    if (!is_numeral(mgr, r->get_child(1)) || p->is_forbidden(r)) return false;
    struct Cb {
        TermManager* mgr;
        bool read = false;
        int visit(Term_ const* n, bool pre) {
            if (pre && mgr->is_array_read(n->get_symbol())) {
                read = true;
                return 0;
            }
            return 2;
        }
    } cb{mgr};
    TermVisitor<Cb> v(&cb, true, &marks);
    v.visit(o, true);
    // A read anywhere in o refuses the atom. This covers r occurring in its own value, so no
    // separate occurrence check is made, and also the case of reads on both sides.
    if (cb.read) return false;
    *var = r;
    *value = o;
    return true;
}

}  // namespace tpsubst
}  // namespace tarn
