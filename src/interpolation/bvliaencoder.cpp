// The bit-vector to integer encoding: traversal and dispatch, fresh variables, the word-level
// encoders (connectives, equality, comparisons, sums, negation, products by a numeral,
// extensions, concatenation, extraction) and the bit-level ones (bitwise operators, shifts,
// general products, division and remainder).
//
// Word-level encodings are exact where the integers can follow the modular value (a sum of k
// non-negative summands wraps at most k - 1 times); elsewhere the result is a range-constrained
// variable, tied to its operands bit by bit only in the deferred list.
#include "interpolation/bvliaencoder.h"

#include <cassert>
#include <cstdio>
#include <string>

#include "terms/termmanager.h"
#include "terms/termvisitor.h"
#include "util/exception.h"

namespace tarn {
namespace bv {
namespace lazy {

namespace {

// The longest format used here, "%csigma", yields six characters, so sixteen bytes are enough;
// snprintf would cut a longer name short rather than write past the buffer.
std::string fresh_base(const char* format) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, 46);
    return buf;
}

QNumber pow2(std::uint64_t n) { return BVNumber::pow2(n); }

}  // namespace

// Constraints go to the main list until a DeferScope redirects them. The pointer refers to this
// object's own list, so a copied pointer would still lead to the original encoder. In unbounded
// mode bit_level starts out false, and the bitwise definitions are left out.
BvLiaEncoder::BvLiaEncoder(TermManager* bv, TermManager* lia, bool unbounded)
    : bv_manager(bv),
      lia_manager(lia),
      unbounded(unbounded),
      current_constraints(&constraints),
      bit_level(!unbounded) {}

// ---------------------------------------------------------------- integer shorthands

Term_ const* BvLiaEncoder::num(const QNumber& v) { return lia_manager->make_number(v); }

// The factor may be negative (differences, complements) or a fraction. Fractions are built only
// directly beneath make_floor, which is what lets make_bv read the denominator back as a divisor.
Term_ const* BvLiaEncoder::scaled(const QNumber& c, Term_ const* t) {
    return lia_manager->make_times(num(c), t);
}

Term_ const* BvLiaEncoder::plus(Term_ const* a, Term_ const* b) {
    return lia_manager->make_plus(a, b);
}

Term_ const* BvLiaEncoder::leq(Term_ const* a, Term_ const* b) {
    return lia_manager->make_leq(a, b);
}

// Only the type of a is inspected, so both sides must have the same type: formulas are joined by
// an equivalence, integers by an equation. encode_equal relies on this to handle both kinds.
Term_ const* BvLiaEncoder::eq(Term_ const* a, Term_ const* b) {
    if (a->get_symbol()->get_output_type() == lia_manager->get_bool_type()) {
        return lia_manager->make_iff(a, b);
    }
    return lia_manager->make_equal(a, b);
}

Term_ const* BvLiaEncoder::conj(Term_ const* a, Term_ const* b) {
    return lia_manager->make_and(a, b);
}

Term_ const* BvLiaEncoder::disj(Term_ const* a, Term_ const* b) {
    return lia_manager->make_or(a, b);
}

Term_ const* BvLiaEncoder::neg(Term_ const* a) { return lia_manager->make_not(a); }

// Two clauses, c -> if_set and !c -> if_clear. Whatever the value of c, one of them is satisfied
// by c itself and the other enforces its case.
void BvLiaEncoder::push_cases(Term_ const* c, Term_ const* if_set, Term_ const* if_clear) {
    push_constr(disj(neg(c), if_set));
    push_constr(disj(c, if_clear));
}

bool BvLiaEncoder::numeral_value(Term_ const* t, QNumber* v) const {
    return bv_manager->is_number(t->get_symbol(), v);
}

// ---------------------------------------------------------------- fresh variables

Term_ const* BvLiaEncoder::get_fresh_var(bool sigma) {
    // The flag changes the name and nothing else. No range is attached here, so a caller that
    // needs one must push it. Sigma variables are not entered in lia_to_bv, so make_bv yields null
    // for a formula that still mentions one.
    const std::string base = fresh_base(sigma ? "%csigma" : "%cbv");
    return lia_manager->make_constant(
        lia_manager->make_unique_symbol(base, lia_manager->get_int_type()));
}

Term_ const* BvLiaEncoder::get_fresh_bool_var() {
    return lia_manager->make_constant(
        lia_manager->make_unique_symbol(fresh_base("%cB"), lia_manager->get_bool_type()));
}

// The bound n is inclusive: n = 1 gives a 0/1 variable, as do_encode_bv_times uses for its bits,
// and n = 2^w - 1 gives the range of a w-bit value.
Term_ const* BvLiaEncoder::get_fresh_range_var(const QNumber& n) {
    Term_ const* v = get_fresh_var(true);
    push_constr(leq(num(0), v));
    push_constr(leq(v, num(n)));
    return v;
}

void BvLiaEncoder::push_sigma_constr(Term_ const* v, const QNumber& n) {
    push_constr(conj(leq(num(0), v), leq(v, num(n))));
}

// Zero stands for "not a bit-vector"; encode_constant here and the back-translation both test for
// it.
std::uint64_t BvLiaEncoder::get_width(Term_ const* t) const {
    std::uint64_t w = 0;
    return bv_manager->is_bv_type(t->get_symbol()->get_output_type(), &w) ? w : 0;
}

// Nothing is encoded on demand: a term must have been visited or stored before it is read. The
// exception keeps that rule in force when assertions are compiled out.
Term_ const* BvLiaEncoder::get(Term_ const* t) const {
    auto it = cache.find(t);
    assert(it != cache.end());
    if (it == cache.end()) throw Exception("BV-to-LIA encoder: term not encoded: " + t->to_str());
    return it->second;
}

// Overwrites an earlier entry, so an encoder may first obtain a variable through lia_variable,
// which caches it too, and then store the final expression for the same term.
Term_ const* BvLiaEncoder::store(Term_ const* t, Term_ const* e) {
    cache[t] = e;
    return e;
}

// Gives the integer that stands for bits hi down to lo of t. A proper slice is turned into an
// extract term and cached under it, so two requests for the same bits share one variable. If t
// itself is already encoded and the whole width is asked for, the result is that encoding, which
// need not be a variable.
Term_ const* BvLiaEncoder::lia_variable(Term_ const* t, std::uint64_t hi, std::uint64_t lo) {
    std::uint64_t w = get_width(t);
    if (lo > 0 || hi + 1 < w) {
        t = bv_manager->make_bv_extract(hi, lo, t);
        w = hi - lo + 1;
    }
    auto it = cache.find(t);
    if (it != cache.end()) return it->second;
    QNumber value;
    // Extracting from a numeral can simplify to a numeral; its value is then used directly, with
    // no variable and no range constraint.
    if (numeral_value(t, &value)) return num(value);
    Term_ const* v = get_fresh_var(false);
    cache[t] = v;
    // For w = 8 the range is 0..255. It is pushed once, when the variable is created, into
    // whichever list is current; a later cache hit pushes nothing.
    if (!unbounded && w > 0) push_constr(conj(leq(num(0), v), leq(v, num(pow2(w) - QNumber(1)))));
    // This is the entry make_bv looks up to turn the variable back into a bit-vector term, here
    // possibly an extract.
    lia_to_bv[v] = t;
    return v;
}

// A value has its top bit set exactly when it is at least 2^(w-1): for w = 8, 128 <= x. This needs
// the unsigned reading of t, and the callers use it in bounded mode only.
Term_ const* BvLiaEncoder::get_sign_bit(Term_ const* t) {
    const std::uint64_t w = get_width(t);
    return leq(num(pow2(w - 1)), lia_variable(t, w - 1, 0));
}

// Also serves operator terms that are not interpreted, above all in unbounded mode: they get a
// variable just as a real constant would, and nothing links it to their operands.
Term_ const* BvLiaEncoder::encode_constant(Term_ const* t) {
    if (t->get_symbol()->get_output_type() == bv_manager->get_bool_type()) {
        return store(t, get_fresh_bool_var());
    }
    const std::uint64_t w = get_width(t);
    if (w == 0) {
        // Not a bit-vector (an array, say): an unconstrained variable that stands for it.
        Term_ const* v = get_fresh_var(false);
        lia_to_bv[v] = t;
        return store(t, v);
    }
    return store(t, lia_variable(t, w - 1, 0));
}

Term_ const* BvLiaEncoder::encode_bv_number(Term_ const* t) {
    QNumber value;
    numeral_value(t, &value);
    return store(t, num(value));
}

// ---------------------------------------------------------------- traversal

std::pair<Term_ const*, Term_ const*> BvLiaEncoder::operator()(Term_ const* formula) {
    Term_ const* yes = lia_manager->make_true();
    if (formula == bv_manager->make_true()) return {yes, yes};
    // The destructor empties both lists on every way out after this point, including an exception
    // from encode or get, so constraints of one formula do not leak into the next. The cache is
    // kept, and the returned terms are built before the lists are emptied.
    struct Clear {
        BvLiaEncoder* self;
        ~Clear() {
            self->constraints.clear();
            self->deferred_constraints.clear();
        }
    } clear{this};
    encode(formula);
    Term_ const* enc = get(formula);
    // The side constraints are conjoined to the encoding, while the deferred ones are returned
    // separately, so a caller can work with the weaker formula first and add the bit-level
    // definitions when needed.
    for (Term_ const* c : constraints) enc = conj(enc, c);
    Term_ const* deferred = yes;
    for (Term_ const* d : deferred_constraints) deferred = conj(deferred, d);
    return {enc, deferred};
}

void BvLiaEncoder::encode(Term_ const* t) {
    TermVisitor<BvLiaEncoder> visitor(this, true);
    visitor.visit(t, true);
}

// Called before the children of t (pre) and again after them. Before, a result of 1 means t is
// finished and its children are not needed, 2 that they must be encoded first. After, the children
// are in the cache and the encoder for the operator combines them.
int BvLiaEncoder::visit(Term_ const* t, bool pre) {
    // Besides shared subterms this catches extract terms that lia_variable has already cached as a
    // slice of some other term.
    if (cache.find(t) != cache.end()) return 1;
    const SymbolTag::tag tag = bv_manager->get_tag(t->get_symbol());
    if (pre) {
        switch (tag) {
            case SymbolTag::AND:
            case SymbolTag::OR:
            case SymbolTag::NOT:
            case SymbolTag::IFF:
            case SymbolTag::EQ:
            // Descends even in unbounded mode, where the extract itself becomes a plain variable:
            // encode_equal reads the encoding of the extract's operand when it recognises a
            // sign-bit test.
            case SymbolTag::BV_EXTRACT:
            case SymbolTag::BV_ULT:
            case SymbolTag::BV_SLT:
            case SymbolTag::BV_ULE:
            case SymbolTag::BV_SLE:
            case SymbolTag::BV_NEG:
            case SymbolTag::BV_ADD:
            case SymbolTag::BV_SUB:
            case SymbolTag::BV_MUL:
            case SymbolTag::BV_UDIV:
            case SymbolTag::BV_SDIV:
            case SymbolTag::BV_LSHL:
            case SymbolTag::BV_LSHR:
            case SymbolTag::BV_ASHR:
                return 2;
            case SymbolTag::BV_CONCAT:
            case SymbolTag::BV_NOT:
            case SymbolTag::BV_AND:
            case SymbolTag::BV_OR:
            case SymbolTag::BV_XOR:
            case SymbolTag::BV_UREM:
            case SymbolTag::BV_SREM:
            case SymbolTag::BV_ZEXT:
            case SymbolTag::BV_SEXT:
                // In unbounded mode these operators are replaced by a variable without looking at
                // their operands, which therefore may stay unencoded.
                if (!unbounded) return 2;
                encode_constant(t);
                return 1;
            default:
                // Anything that is not a handled operator ends here, whether a true constant or an
                // operator such as an if-then-else; its children are not visited.
                if (bv_manager->is_number(t->get_symbol())) {
                    encode_bv_number(t);
                } else {
                    encode_constant(t);
                }
                return 1;
        }
    }
    switch (tag) {
        case SymbolTag::AND:
        case SymbolTag::OR:
        case SymbolTag::IFF: {
            Term_ const* e = get(t->get_child(0));
            for (std::size_t i = 1; i < t->get_arity(); ++i) {
                Term_ const* c = get(t->get_child(i));
                e = tag == SymbolTag::AND  ? conj(e, c)
                    : tag == SymbolTag::OR ? disj(e, c)
                                           : lia_manager->make_iff(e, c);
            }
            store(t, e);
            break;
        }
        case SymbolTag::NOT:
            store(t, neg(get(t->get_child(0))));
            break;
        case SymbolTag::EQ:
            encode_equal(t);
            break;
        case SymbolTag::BV_ULT:
            encode_bv_leq(t, true, true);
            break;
        case SymbolTag::BV_SLT:
            encode_bv_leq(t, true, false);
            break;
        case SymbolTag::BV_ULE:
            encode_bv_leq(t, false, true);
            break;
        case SymbolTag::BV_SLE:
            encode_bv_leq(t, false, false);
            break;
        case SymbolTag::BV_NEG:
            encode_bv_neg(t);
            break;
        case SymbolTag::BV_ADD:
        case SymbolTag::BV_SUB:
            encode_bv_plus(t);
            break;
        case SymbolTag::BV_MUL:
            encode_bv_times(t, bit_level);
            break;
        case SymbolTag::BV_CONCAT:
            encode_bv_concat(t);
            break;
        case SymbolTag::BV_EXTRACT:
            encode_bv_extract(t);
            break;
        case SymbolTag::BV_ZEXT:
            encode_bv_zext(t);
            break;
        case SymbolTag::BV_SEXT:
            encode_bv_sext(t);
            break;
        case SymbolTag::BV_NOT:
            encode_bv_not(t);
            break;
        case SymbolTag::BV_AND:
            encode_bv_and(t, bit_level);
            break;
        case SymbolTag::BV_OR:
            encode_bv_or(t, bit_level);
            break;
        case SymbolTag::BV_XOR:
            encode_bv_xor(t, bit_level);
            break;
        case SymbolTag::BV_UDIV:
        case SymbolTag::BV_SDIV:
            encode_bv_div(t, bit_level);
            break;
        case SymbolTag::BV_UREM:
        case SymbolTag::BV_SREM:
            encode_bv_rem(t, bit_level);
            break;
        case SymbolTag::BV_LSHL:
        case SymbolTag::BV_LSHR:
        case SymbolTag::BV_ASHR:
            encode_bv_shift(t, bit_level);
            break;
        default:
            break;
    }
    return 2;
}

// Keeps the variables of constants and the numerals, so they stay the same across formulas, and
// drops the encodings of compound terms so that their constraints are produced again on the next
// use. lia_to_bv is untouched: variables handed out earlier can still be translated back.
void BvLiaEncoder::clear_nonconst_cache() {
    hsh::HashMap<Term_ const*, Term_ const*> old;
    old.swap(cache);
    for (const auto& p : old) {
        Symbol const* s = p.first->get_symbol();
        if (bv_manager->is_constant(s) || bv_manager->is_number(s)) cache.insert(p);
    }
    // Must go together with the cache. The one-bit slices are extract terms and were just dropped;
    // were their term still marked, bitblast would return early and the new slice variables would
    // never be tied to the value.
    bitblasted.clear();
}

// ---------------------------------------------------------------- word level

Term_ const* BvLiaEncoder::encode_equal(Term_ const* t) {
    Term_ const* a = t->get_child(0);
    Term_ const* b = t->get_child(1);
    // In this mode values have no range and their sign is that of the integer, so a top bit can be
    // read off without slicing. The loop tries the extract on either side of the equation.
    if (unbounded) {
        // A sign-bit test against a numeral is a sign test of the whole value.
        for (int side = 0; side < 2; ++side) {
            Term_ const* x = side == 0 ? a : b;
            Term_ const* n = side == 0 ? b : a;
            std::uint64_t hi = 0, lo = 0;
            QNumber v;
            if (bv_manager->is_bv_extract(x->get_symbol(), &hi, &lo) && numeral_value(n, &v)) {
                const std::uint64_t wa = get_width(x->get_child(0));
                if (hi == wa - 1 && lo == wa - 1) {
                    Term_ const* nonneg = leq(num(0), get(x->get_child(0)));
                    // Top bit equal to 0 means the value is non-negative, equal to 1 that it is
                    // negative.
                    return store(t, v.is_zero() ? nonneg : neg(nonneg));
                }
            }
        }
    }
    return store(t, eq(get(a), get(b)));
}

// Encodes all four comparisons. Over the integers x < y is x + 1 <= y, so the strict forms differ
// only in x1.
Term_ const* BvLiaEncoder::encode_bv_leq(Term_ const* t, bool strict, bool is_unsigned) {
    Term_ const* x = get(t->get_child(0));
    Term_ const* y = get(t->get_child(1));
    const std::uint64_t w = get_width(t->get_child(0));
    Term_ const* x1 = strict ? plus(x, num(1)) : x;
    if (is_unsigned || unbounded) return store(t, leq(x1, y));
    // Signed order on unsigned values. H is the least negative pattern and L the largest
    // non-negative one. If both operands lie in the same half, the unsigned order is right;
    // otherwise the comparison holds exactly when x is the negative one. For w = 8, x = 255 and y
    // = 1 (-1 <= 1): the halves differ and 128 <= 255, so it is true; swapped, 128 <= 1 fails. The
    // half test uses x, not x1, since 127 + 1 would land in the wrong half.
    Term_ const* H = num(pow2(w - 1));
    Term_ const* L = num(pow2(w - 1) - QNumber(1));
    Term_ const* same = disj(conj(leq(H, x), leq(H, y)), conj(leq(x, L), leq(y, L)));
    return store(t, conj(disj(neg(same), leq(x1, y)), disj(same, leq(H, x))));
}

Term_ const* BvLiaEncoder::encode_bv_plus(Term_ const* t) {
    const bool sub = bv_manager->get_tag(t->get_symbol()) == SymbolTag::BV_SUB;
    if (unbounded) {
        Term_ const* y = get(t->get_child(1));
        return store(t, plus(get(t->get_child(0)), sub ? scaled(QNumber(-1), y) : y));
    }
    const std::uint64_t w = get_width(t);
    // Flattens nested sums and differences into signed summands, so the whole nest shares a single
    // sigma. The flag is true for a positive occurrence, and the right side of a difference flips
    // it: a - (b - c) gives +a, -b, +c. As t is itself a sum or difference, there are at least two
    // summands.
    std::vector<std::pair<Term_ const*, bool>> work{{t, true}};
    std::vector<std::pair<Term_ const*, bool>> summands;
    while (!work.empty()) {
        const auto u = work.back();
        work.pop_back();
        const SymbolTag::tag tag = bv_manager->get_tag(u.first->get_symbol());
        if (tag == SymbolTag::BV_ADD || tag == SymbolTag::BV_SUB) {
            work.emplace_back(u.first->get_child(0), u.second);
            work.emplace_back(u.first->get_child(1),
                              tag == SymbolTag::BV_SUB ? !u.second : u.second);
        } else {
            summands.push_back(u);
        }
    }
    Term_ const* sigma = get_fresh_var(true);
    push_sigma_constr(sigma, QNumber(static_cast<unsigned long>(summands.size() - 1)));
    Term_ const* sum = num(0);
    for (const auto& s : summands) {
        // The leaves of the nest were encoded on the way up, before t; the inner sums' own
        // encodings are not used here.
        Term_ const* e = get(s.first);
        sum = plus(sum, s.second ? e : scaled(QNumber(-1), e));
    }
    return store(t, plus(sum, scaled(-pow2(w), sigma)));
}

Term_ const* BvLiaEncoder::encode_bv_neg(Term_ const* t) {
    Term_ const* x = t->get_child(0);
    const std::uint64_t w = get_width(t);
    Term_ const* zero;
    Term_ const* sub;
    {
        TermManager::SettingsScope keep(bv_manager);
        // The term must remain a literal difference. If it were simplified to another operator,
        // encode_bv_plus would take it as its own single summand and get would fail, since it has
        // not been encoded.
        bv_manager->set_term_simplification(false);
        zero = bv_manager->make_bv_number(0, w);
        sub = bv_manager->make_bv_sub(zero, x);
    }
    // This zero was never visited, so it has to be put into the cache before encode_bv_plus reads
    // its summands. The operand x was encoded as a child of t.
    encode_bv_number(zero);
    return store(t, encode_bv_plus(sub));
}

Term_ const* BvLiaEncoder::encode_bv_times(Term_ const* t, bool bit_level) {
    Term_ const* a = t->get_child(0);
    Term_ const* b = t->get_child(1);
    Term_ const* x = get(a);
    Term_ const* y = get(b);
    const std::uint64_t w = get_width(t);
    QNumber c;
    Term_ const* other = nullptr;
    // The test looks at the encodings, not at the bit-vector terms, so an operand that merely came
    // out as a numeral, such as a shift that pushed every bit out, also makes the product linear.
    if (lia_manager->is_number(x->get_symbol(), &c)) {
        other = y;
    } else if (lia_manager->is_number(y->get_symbol(), &c)) {
        other = x;
    }
    if (other) {
        // Zero and one are settled before sigma is introduced: for zero the bound c - 1 below
        // would be negative, and for one there is nothing to wrap.
        if (c.is_zero()) return store(t, num(0));
        if (c == QNumber(1)) return store(t, other);
        Term_ const* product = lia_manager->make_times(x, y);
        if (unbounded) return store(t, product);
        Term_ const* sigma = get_fresh_var(true);
        // With y at most 2^w - 1, c * y is below c * 2^w, so 2^w fits into it at most c - 1 times.
        // For w = 8 and c = 3 the largest product is 765 = 2 * 256 + 253, hence sigma <= 2.
        push_sigma_constr(sigma, c - QNumber(1));
        return store(t, plus(product, scaled(-pow2(w), sigma)));
    }
    // Two non-constant factors are not linear. The product becomes a variable, stored before any
    // bit-level work, so it is usable even when its definition is left out.
    Term_ const* v = store(t, lia_variable(t, w - 1, 0));
    if (unbounded || !bit_level) return v;
    DeferScope defer(this);
    Term_ const* sum = num(0);
    for (std::uint64_t i = 0; i < w; ++i) {
        // Partial product i is y if bit i of a is set and 0 otherwise; the two cases fix p
        // completely, so it needs no range. With a = 5 and y = 3 they are 3, 0, 3, and the
        // weighted sum is 3 + 4 * 3 = 15.
        Term_ const* p = get_fresh_var(true);
        Term_ const* bit = get_bit(a, i);
        push_cases(bit, eq(p, y), eq(p, num(0)));
        sum = plus(sum, scaled(pow2(i), p));
    }
    Term_ const* s = get_fresh_var(true);
    push_sigma_constr(s, QNumber(static_cast<unsigned long>(w - 1)));
    push_constr(eq(v, plus(sum, scaled(-pow2(w), s))));
    return v;
}

// Leading zeros do not change an unsigned value, so t shares its operand's encoding and needs
// neither a variable nor a constraint.
Term_ const* BvLiaEncoder::encode_bv_zext(Term_ const* t) { return store(t, get(t->get_child(0))); }

Term_ const* BvLiaEncoder::encode_bv_sext(Term_ const* t) {
    if (unbounded) return encode_bv_zext(t);
    Term_ const* a = t->get_child(0);
    const std::uint64_t w = get_width(t);
    const std::uint64_t wa = get_width(a);
    Term_ const* x = get(a);
    Term_ const* s = get_sign_bit(a);
    Term_ const* v = store(t, lia_variable(t, w - 1, 0));
    // E is the value of the added high bits when they are all ones. Extending 4 bits to 8, x = 10
    // (-6) becomes 10 + 240 = 250, which is -6 in 8 bits.
    Term_ const* E = num(pow2(w) - pow2(wa));
    push_cases(s, eq(v, plus(x, E)), eq(v, x));
    return v;
}

Term_ const* BvLiaEncoder::encode_bv_concat(Term_ const* t) {
    if (unbounded) return encode_constant(t);
    Term_ const* high = t->get_child(0);
    Term_ const* low = t->get_child(1);
    // Exact without a new variable: the low part is below 2^width(low), so the two parts cannot
    // overlap. Two 4-bit values 10 and 5 give 10 * 16 + 5 = 165.
    return store(t, plus(scaled(pow2(get_width(low)), get(high)), get(low)));
}

Term_ const* BvLiaEncoder::encode_bv_extract(Term_ const* t) {
    if (unbounded) return encode_constant(t);
    std::uint64_t hi = 0, lo = 0;
    bv_manager->is_bv_extract(t->get_symbol(), &hi, &lo);
    Term_ const* a = t->get_child(0);
    const std::uint64_t wa = get_width(a);
    Term_ const* x = get(a);
    if (lo == 0 && hi + 1 == wa) return store(t, x);
    // The operand is split into the wanted slice P, the bits below it (D) and those above it (U),
    // leaving out the empty ones. Each slice has its own range, so the equation admits just one
    // split. For 8 bits, x = 182, hi = 5 and lo = 2: D = 2, P = 13, U = 2, and 2 + 4 * 13 + 64 * 2
    // = 182.
    if (lo == 0) {
        Term_ const* P = lia_variable(a, hi, 0);
        Term_ const* U = lia_variable(a, wa - 1, hi + 1);
        push_constr(eq(x, plus(P, scaled(pow2(hi + 1), U))));
    } else if (hi + 1 == wa) {
        Term_ const* D = lia_variable(a, lo - 1, 0);
        Term_ const* P = lia_variable(a, wa - 1, lo);
        push_constr(eq(x, plus(D, scaled(pow2(lo), P))));
    } else {
        Term_ const* D = lia_variable(a, lo - 1, 0);
        Term_ const* P = lia_variable(a, hi, lo);
        Term_ const* U = lia_variable(a, wa - 1, hi + 1);
        push_constr(eq(x, plus(D, plus(scaled(pow2(lo), P), scaled(pow2(hi + 1), U)))));
    }
    // Finds the variable of P again through the cache and records it under t as well, in case the
    // manager built a different term for the same slice.
    return store(t, lia_variable(a, hi, lo));
}

// ---------------------------------------------------------------- bit level

bool BvLiaEncoder::get_bv_number_chunks(Term_ const* t, std::vector<BvChunk>& chunks) const {
    // Splits a numeral into maximal runs of equal bits, from bit 0 upwards and without gaps. For w
    // = 8, 60 (00111100) gives zeros at 0..1, ones at 2..5 and zeros at 6..7. If t is not a
    // numeral, chunks is left as it was.
    QNumber n;
    if (!numeral_value(t, &n)) return false;
    const std::uint64_t w = get_width(t);
    chunks.clear();
    BvChunk run{0, 1, n.get_bit(0)};
    for (std::uint64_t i = 1; i < w; ++i) {
        const bool b = n.get_bit(i);
        if (b == run.value) {
            ++run.length;
        } else {
            chunks.push_back(run);
            run = BvChunk{i, 1, b};
        }
    }
    // The loop pushes a run only when the next one starts, so the last is still open here.
    chunks.push_back(run);
    return true;
}

// Ties the value of t to its one-bit slices, x = sum of 2^i * bit i, once per term until
// clear_nonconst_cache. The calls are made inside a DeferScope, so the equation is deferred with
// the definitions that use it.
void BvLiaEncoder::bitblast(Term_ const* t) {
    if (!bitblasted.insert(t).second) return;
    const std::uint64_t w = get_width(t);
    Term_ const* v = lia_variable(t, w - 1, 0);
    Term_ const* sum = num(0);
    for (std::uint64_t i = 0; i < w; ++i) sum = plus(sum, scaled(pow2(i), lia_variable(t, i, i)));
    push_constr(eq(v, sum));
}

// Yields a formula, not a 0/1 integer. The bitblast call guarantees that the slice is tied to t
// rather than a free variable.
Term_ const* BvLiaEncoder::get_bit(Term_ const* t, std::uint64_t i) {
    bitblast(t);
    return eq(num(1), lia_variable(t, i, i));
}

// Clauses for r <-> (c ? a : b) over formulas: the first two act when c holds, the last two when
// it does not.
void BvLiaEncoder::add_ite_constr(Term_ const* r, Term_ const* c, Term_ const* a, Term_ const* b) {
    push_constr(disj(disj(neg(c), neg(a)), r));
    push_constr(disj(disj(neg(c), a), neg(r)));
    push_constr(disj(disj(c, neg(b)), r));
    push_constr(disj(disj(c, b), neg(r)));
}

// The result is 2^w, outside the w-bit range, when t is 0. Callers use it where the sign bit is
// set, so t is not 0, or go through eq_bv_neg.
Term_ const* BvLiaEncoder::do_get_bv_neg(Term_ const* t, std::uint64_t w) {
    return plus(scaled(QNumber(-1), t), num(pow2(w)));
}

// Negation modulo 2^w including zero. For t = 0 the first alternative would ask for v = 2^w, which
// the range of v excludes, leaving v = 0; for any other t the second alternative is false.
Term_ const* BvLiaEncoder::eq_bv_neg(Term_ const* v, Term_ const* t, std::uint64_t w) {
    return disj(eq(v, do_get_bv_neg(t, w)), conj(eq(v, num(0)), eq(t, num(0))));
}

// The plain integer product, not reduced modulo 2^w, which the division below depends on. Here x
// may be an integer with no bit-vector term behind it, such as a magnitude, so its bits are fresh
// 0/1 variables instead of slices. The decomposition also forces x into 0..2^w - 1.
Term_ const* BvLiaEncoder::do_encode_bv_times(Term_ const* x, Term_ const* y, std::uint64_t w) {
    std::vector<Term_ const*> bits;
    bits.reserve(w);
    Term_ const* decomposition = num(0);
    for (std::uint64_t i = 0; i < w; ++i) {
        Term_ const* r = get_fresh_range_var(QNumber(1));
        decomposition = plus(decomposition, scaled(pow2(i), r));
        bits.push_back(eq(r, num(1)));
    }
    push_constr(eq(x, decomposition));
    Term_ const* result = num(0);
    for (std::uint64_t i = 0; i < w; ++i) {
        Term_ const* p = get_fresh_var(true);
        push_cases(bits[i], eq(p, y), eq(p, num(0)));
        result = plus(result, scaled(pow2(i), p));
    }
    return result;
}

// Defines quotient and remainder by x = y * q + r with 0 <= r < y: for x = 17 and y = 5, q = 3 and
// r = 2. There is no explicit lower bound on q: with x >= 0 and r < y the product exceeds -y, so q
// cannot be negative. A caller passes null for the output it does not need.
void BvLiaEncoder::do_encode_bv_udiv_rem(Term_ const* x, Term_ const* y, std::uint64_t w,
                                         Term_ const** q_out, Term_ const** r_out) {
    Term_ const* q = get_fresh_var(true);
    Term_ const* m = do_encode_bv_times(y, q, w);
    Term_ const* r = get_fresh_var(true);
    push_constr(leq(q, x));
    push_constr(eq(x, plus(m, r)));
    push_constr(conj(leq(num(0), r), leq(r, plus(y, num(-1)))));
    if (q_out) *q_out = q;
    if (r_out) *r_out = r;
}

Term_ const* BvLiaEncoder::encode_bv_not(Term_ const* t) {
    if (unbounded) return encode_constant(t);
    const std::uint64_t w = get_width(t);
    // Flipping every bit subtracts from the all-ones value: for w = 8, ~x = 255 - x.
    return store(t, plus(num(pow2(w) - QNumber(1)), scaled(QNumber(-1), get(t->get_child(0)))));
}

Term_ const* BvLiaEncoder::encode_bv_and(Term_ const* t, bool bit_level) {
    return encode_bv_bitwise(t, bit_level, 0);
}

Term_ const* BvLiaEncoder::encode_bv_or(Term_ const* t, bool bit_level) {
    return encode_bv_bitwise(t, bit_level, 1);
}

Term_ const* BvLiaEncoder::encode_bv_xor(Term_ const* t, bool bit_level) {
    return encode_bv_bitwise(t, bit_level, 2);
}

// The parameter op is 0 for and, 1 for or, 2 for xor. With a numeral operand the result is linear
// over slices of the other one and nothing is deferred; otherwise it is a variable whose bits are
// defined in the deferred list.
Term_ const* BvLiaEncoder::encode_bv_bitwise(Term_ const* t, bool bit_level, int op) {
    if (unbounded) return encode_constant(t);
    Term_ const* a = t->get_child(0);
    Term_ const* b = t->get_child(1);
    const std::uint64_t w = get_width(t);
    std::vector<BvChunk> chunks;
    Term_ const* o = nullptr;
    if (get_bv_number_chunks(a, chunks)) {
        o = b;
    } else if (get_bv_number_chunks(b, chunks)) {
        o = a;
    }
    if (o) {
        Term_ const* whole = num(0);
        Term_ const* result = num(0);
        // Over a run of zeros, and gives 0 while or and xor keep the slice; over a run of ones,
        // and keeps it, or gives all ones and xor its complement. With the numeral 60 and o = 182
        // the slices are 2, 13, 2: and gives 13 * 4 = 52, or gives 2 + 60 + 128 = 190, xor gives 2
        // + (15 - 13) * 4 + 128 = 138.
        for (const BvChunk& c : chunks) {
            Term_ const* P = lia_variable(o, c.start + c.length - 1, c.start);
            Term_ const* T = scaled(pow2(c.start), P);
            whole = plus(whole, T);
            if (!c.value) {
                if (op != 0) result = plus(result, T);
            } else if (op == 0) {
                result = plus(result, T);
            } else if (op == 1) {
                result = plus(result, num((pow2(c.length) - QNumber(1)) * pow2(c.start)));
            } else {
                result = plus(result, scaled(pow2(c.start), plus(num(pow2(c.length) - QNumber(1)),
                                                                 scaled(QNumber(-1), P))));
            }
        }
        // Without this equation the slices would be unrelated to o. The runs cover the full width,
        // so whole is a complete decomposition.
        push_constr(eq(get(o), whole));
        return store(t, result);
    }
    Term_ const* v = store(t, lia_variable(t, w - 1, 0));
    if (!bit_level) return v;
    DeferScope defer(this);
    bitblast(a);
    bitblast(b);
    bitblast(t);
    for (std::uint64_t i = 0; i < w; ++i) {
        Term_ const* p = get_bit(a, i);
        Term_ const* q = get_bit(b, i);
        Term_ const* g = op == 0   ? conj(p, q)
                         : op == 1 ? disj(p, q)
                                   : neg(lia_manager->make_iff(p, q));
        // The slice of t is read directly because t was bitblasted before the loop.
        push_constr(lia_manager->make_iff(g, eq(lia_variable(t, i, i), num(1))));
    }
    return v;
}

Term_ const* BvLiaEncoder::encode_bv_shift(Term_ const* t, bool bit_level) {
    const SymbolTag::tag tag = bv_manager->get_tag(t->get_symbol());
    Term_ const* a = t->get_child(0);
    Term_ const* b = t->get_child(1);
    const std::uint64_t w = get_width(t);
    QNumber d;
    if (numeral_value(b, &d)) {
        const bool inside = d < QNumber(static_cast<unsigned long>(w));
        // An amount of w or more counts as w. The comparison comes first because a wide numeral
        // need not fit the long that get_long returns.
        const std::uint64_t k = inside ? static_cast<std::uint64_t>(d.get_long()) : w;
        if (tag == SymbolTag::BV_ASHR) {
            if (unbounded) return store(t, lia_variable(t, w - 1, 0));
            Term_ const* v = store(t, lia_variable(t, w - 1, 0));
            Term_ const* s = get_sign_bit(a);
            if (inside) {
                // F is the logical shift and M the k sign bits that enter at the top. For w = 8, k
                // = 2 and x = 182: F = 45, M = 256 - 64 = 192, and v = 237, which is 11101101.
                Term_ const* M = num(pow2(w) - pow2(w - k));
                Term_ const* F = lia_manager->make_floor(scaled(pow2(k).inv(), get(a)));
                push_cases(s, eq(v, plus(M, F)), eq(v, F));
            } else {
                // Once every original bit is shifted out, copies of the sign bit remain: all ones
                // or zero.
                push_cases(s, eq(v, num(pow2(w) - QNumber(1))), eq(v, num(0)));
            }
            return v;
        }
        if (!inside) return store(t, num(0));
        if (tag == SymbolTag::BV_LSHR) {
            if (unbounded) return store(t, lia_variable(a, w - 1, k));
            // Dropping k low bits is division by 2^k rounded down: 182 >> 2 is 45. make_bv turns
            // such a floor back into a division by 2^k.
            return store(t, lia_manager->make_floor(scaled(pow2(k).inv(), get(a))));
        }
        if (unbounded) return store(t, scaled(pow2(k), lia_variable(a, w - 1 - k, 0)));
        return store(t, scaled(pow2(k), get(a)));
    }
    if (unbounded || !bit_level) return store(t, lia_variable(t, w - 1, 0));
    DeferScope defer(this);
    Term_ const* v = store(t, lia_variable(t, w - 1, 0));
    bitblast(a);
    bitblast(b);
    std::vector<Term_ const*> A(w), B(w);
    for (std::uint64_t i = 0; i < w; ++i) {
        A[i] = get_bit(a, i);
        B[i] = get_bit(b, i);
    }
    // Taken before the stages start, since they overwrite A[w - 1]; the fill has to be the sign of
    // the unshifted operand.
    Term_ const* fill = tag == SymbolTag::BV_ASHR ? A[w - 1] : lia_manager->make_false();
    for (std::uint64_t j = 0; j < w; ++j) {
        // D = 2^j; once it reaches w every bit is the fill.
        const bool far = j >= 63 || (std::uint64_t(1) << j) >= w;
        // A barrel shifter: stage j shifts by 2^j if bit j of the amount is set. For w = 8 and
        // amount 5, stages 0 and 2 shift by 1 and 4; a bit set in stage 3 or above means an amount
        // of at least 8. The j >= 63 test keeps the machine shift within its type for wide
        // vectors.
        const std::uint64_t D = far ? w : (std::uint64_t(1) << j);
        auto step = [&](std::uint64_t k) {
            Term_ const* value;
            if (far) {
                value = fill;
            } else if (tag == SymbolTag::BV_LSHL) {
                value = k >= D ? A[k - D] : fill;
            } else {
                value = k + D < w ? A[k + D] : fill;
            }
            Term_ const* r = get_fresh_bool_var();
            // The new bit k is the shifted one if B[j] holds, else the old one. A is updated in
            // place, so A[k] must still be the previous stage's bit here.
            add_ite_constr(r, B[j], value, A[k]);
            A[k] = r;
        };
        // The order protects the in-place update. A left shift reads lower positions and so runs
        // from the top down; right shifts read higher positions and run upwards. Reversed, a step
        // would read bits this stage had already moved.
        if (tag == SymbolTag::BV_LSHL) {
            for (std::uint64_t k = w; k-- > 0;) step(k);
        } else {
            for (std::uint64_t k = 0; k < w; ++k) step(k);
        }
    }
    bitblast(t);
    for (std::uint64_t i = 0; i < w; ++i) {
        push_constr(lia_manager->make_iff(get_bit(t, i), A[i]));
    }
    return v;
}

Term_ const* BvLiaEncoder::encode_bv_div(Term_ const* t, bool bit_level) {
    const bool is_signed = bv_manager->get_tag(t->get_symbol()) == SymbolTag::BV_SDIV;
    Term_ const* a = t->get_child(0);
    Term_ const* b = t->get_child(1);
    const std::uint64_t w = get_width(t);
    Term_ const* x = get(a);
    Term_ const* y = get(b);
    QNumber n;
    const bool numeral = numeral_value(b, &n);
    if (is_signed && !unbounded) {
        Term_ const* v = store(t, lia_variable(t, w - 1, 0));
        if (numeral) {
            // For a zero divisor nothing is said about the quotient beyond its range.
            if (n.is_zero()) return v;
            // The quotient of the magnitudes, negated when the signs differ (a negative
            // divisor counts by its magnitude, not by its unsigned value).
            const bool g = n.get_bit(w - 1);
            const QNumber magnitude = g ? pow2(w) - n : n;
            // The magnitude of the dividend: 2^w - x if its sign bit is set, else x. For w = 8, x
            // = 249 (-7) gives 7. All of this is linear, so it goes to the current list and is not
            // deferred.
            Term_ const* abs_a = get_fresh_var(true);
            push_constr(leq(num(0), abs_a));
            push_constr(leq(abs_a, num(pow2(w) - QNumber(1))));
            Term_ const* F = lia_manager->make_floor(scaled(magnitude.inv(), abs_a));
            Term_ const* s = get_sign_bit(a);
            push_cases(s, eq(abs_a, do_get_bv_neg(x, w)), eq(abs_a, x));
            // The sign of the divisor is known here, so only the dividend's is left to a case
            // split. With -7 and 2, F = 3 and v = 253 (-3); with -7 and -2, v = 3. eq_bv_neg is
            // needed because F can be 0, as in -1 / 2.
            if (g) {
                push_cases(s, eq(v, F), eq_bv_neg(v, F, w));
            } else {
                push_cases(s, eq_bv_neg(v, F, w), eq(v, F));
            }
            return v;
        }
        if (!bit_level) return v;
        DeferScope defer(this);
        // Magnitudes of both operands; the range reaches beyond 2^(w-1) - 1 because the most
        // negative value has the magnitude 2^(w-1).
        Term_ const* A = get_fresh_range_var(pow2(w) - QNumber(1));
        Term_ const* B = get_fresh_range_var(pow2(w) - QNumber(1));
        Term_ const* sx = get_sign_bit(a);
        Term_ const* sy = get_sign_bit(b);
        push_cases(sx, eq(A, do_get_bv_neg(x, w)), eq(A, x));
        push_cases(sy, eq(B, do_get_bv_neg(y, w)), eq(B, y));
        Term_ const* Q = nullptr;
        do_encode_bv_udiv_rem(A, B, w, &Q, nullptr);
        Term_ const* nx = neg(sx);
        Term_ const* ny = neg(sy);
        // Equal signs take Q as it is, different signs its negation. For w = 8, -128 / -1 has Q =
        // 128, which is again the pattern of -128, the wrapped result.
        push_constr(disj(neg(conj(nx, ny)), eq(v, Q)));
        push_constr(disj(neg(conj(sx, ny)), eq_bv_neg(v, Q, w)));
        push_constr(disj(neg(conj(nx, sy)), eq_bv_neg(v, Q, w)));
        push_constr(disj(neg(conj(sx, sy)), eq(v, Q)));
        return v;
    }
    if (numeral) {
        // Needs neither a variable nor a deferred definition: 182 / 5 is floor(182 * 1/5) = 36.
        // The fraction 1/n is what make_bv recovers the divisor from.
        if (!n.is_zero()) return store(t, lia_manager->make_floor(scaled(n.inv(), x)));
        return store(t, lia_variable(t, w - 1, 0));
    }
    Term_ const* v = store(t, lia_variable(t, w - 1, 0));
    if (unbounded || !bit_level) return v;
    DeferScope defer(this);
    Term_ const* Q = nullptr;
    do_encode_bv_udiv_rem(x, y, w, &Q, nullptr);
    push_constr(eq(v, Q));
    return v;
}

Term_ const* BvLiaEncoder::encode_bv_rem(Term_ const* t, bool bit_level) {
    if (unbounded) return encode_constant(t);
    const bool is_signed = bv_manager->get_tag(t->get_symbol()) == SymbolTag::BV_SREM;
    Term_ const* a = t->get_child(0);
    Term_ const* b = t->get_child(1);
    const std::uint64_t w = get_width(t);
    Term_ const* x = get(a);
    Term_ const* y = get(b);
    Term_ const* v = store(t, lia_variable(t, w - 1, 0));
    QNumber n;
    if (numeral_value(b, &n)) {
        // As with division, a zero divisor leaves the result with nothing but its range.
        if (n.is_zero()) return v;
        if (is_signed) {
            // The remainder of the magnitudes, with the dividend's sign.
            const QNumber magnitude = n.get_bit(w - 1) ? pow2(w) - n : n;
            Term_ const* abs_a = get_fresh_var(true);
            push_constr(leq(num(0), abs_a));
            push_constr(leq(abs_a, num(pow2(w) - QNumber(1))));
            Term_ const* r = get_fresh_var(true);
            push_constr(leq(num(0), r));
            push_constr(leq(r, num(pow2(w) - QNumber(1))));
            Term_ const* s = get_sign_bit(a);
            push_cases(s, eq(abs_a, do_get_bv_neg(x, w)), eq(abs_a, x));
            // The congruence alone would allow many values; together with 0 <= r <= magnitude - 1
            // it leaves one. For -7 and 3, abs_a = 7 and r = 1.
            push_constr(lia_manager->make_int_modular_congruence(magnitude, r, abs_a));
            push_constr(leq(r, num(magnitude - QNumber(1))));
            // The sign follows the dividend, so -7 rem 3 is 255 (-1) in 8 bits. A zero remainder,
            // as for -4 and 2, takes the second alternative of eq_bv_neg.
            push_cases(s, eq_bv_neg(v, r, w), eq(v, r));
        } else {
            // The lower bound comes from the range of v itself, so these two constraints determine
            // it: x = 17 and n = 5 give v = 2.
            push_constr(lia_manager->make_int_modular_congruence(n, v, x));
            push_constr(leq(v, num(n - QNumber(1))));
        }
        return v;
    }
    if (!bit_level) return v;
    DeferScope defer(this);
    if (!is_signed) {
        Term_ const* R = nullptr;
        do_encode_bv_udiv_rem(x, y, w, nullptr, &R);
        push_constr(eq(v, R));
        return v;
    }
    Term_ const* A = get_fresh_range_var(pow2(w) - QNumber(1));
    Term_ const* B = get_fresh_range_var(pow2(w) - QNumber(1));
    Term_ const* sx = get_sign_bit(a);
    Term_ const* sy = get_sign_bit(b);
    push_cases(sx, eq(A, do_get_bv_neg(x, w)), eq(A, x));
    push_cases(sy, eq(B, do_get_bv_neg(y, w)), eq(B, y));
    Term_ const* R = nullptr;
    do_encode_bv_udiv_rem(A, B, w, nullptr, &R);
    Term_ const* nx = neg(sx);
    Term_ const* ny = neg(sy);
    // Only sx decides the sign; the divisor's sign matters just for its magnitude B.
    push_constr(disj(neg(conj(nx, ny)), eq(v, R)));
    push_constr(disj(neg(conj(sx, ny)), eq_bv_neg(v, R, w)));
    push_constr(disj(neg(conj(nx, sy)), eq(v, R)));
    push_constr(disj(neg(conj(sx, sy)), eq_bv_neg(v, R, w)));
    return v;
}

// ---------------------------------------------------------------- single call

Term_ const* get_lia_encoding(TermManager* mgr, Term_ const* t,
                              hsh::HashMap<Term_ const*, Term_ const*>& map,
                              std::vector<Term_ const*>& constraints) {
    // One manager plays both roles, and bounded mode is used, so bit-level definitions are
    // produced as well.
    BvLiaEncoder e(mgr, mgr, false);
    // Only constants are taken over from the map, so they keep the variables of earlier calls.
    // Compound terms are encoded anew, because their constraints would otherwise be missing from
    // this call's result.
    for (const auto& p : map) {
        if (mgr->is_constant(p.first->get_symbol())) e.cache.insert(p);
    }
    e.encode(t);
    Term_ const* result = e.get(t);
    // Replaces what the caller's vector held. The deferred constraints are appended, so the caller
    // gets a single complete list and cannot tell the two kinds apart.
    constraints = e.constraints;
    constraints.insert(constraints.end(), e.deferred_constraints.begin(),
                       e.deferred_constraints.end());
    // The caller gets the full cache, including compound terms and slices. Former entries that
    // were not constants are gone unless t led to them again.
    map.swap(e.cache);
    return result;
}

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
