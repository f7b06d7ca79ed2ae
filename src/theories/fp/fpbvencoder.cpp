// The encoder's frame: construction, the dispatch table, the iterative traversal with its
// cache and trail, the leaves (rounding modes, bit-vector terms, numerals, FP leaves with their
// NaN side constraint), fresh constants, and the circuit helpers every operator uses.
#include "theories/fp/fpbvencoder.h"

#include <cassert>

#include "numbers/numbers.h"
#include "terms/termprint.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace fp {

namespace {

// The separate encoder has no encoding of arrays over a floating-point index: wherever it meets
// one, it refuses it with this one text.
void refuse_fp_index(TermManager const* src, bool separate, Type const* index) {
    // Only separate mode refuses. With one shared manager the array keeps its floating-point index
    // sort, and as_fp_argument turns an encoded index back into a term of that sort.
    if (separate && src->is_fp_type(index)) {
        throw FpBvEncoder::error("arrays with FP indices not supported");
    }
}

}  // namespace

// FP(8, 23) passes, since 8 <= 24 and 24 < 2^7 = 128. FP(3, 4) fails, since 5 is not below 2^2 =
// 4. The test e > 63 comes before the shift because a 64-bit one must not be shifted by 64 or
// more; for such wide exponents the second bound is taken as met.
bool has_standard_widths(IEEEFloat::format f) {
    const std::uint64_t e = f.exp_width, m = f.mant_width;
    return e <= m + 1 && (e > 63 || m + 1 < (std::uint64_t(1) << (e - 1)));
}

// With init(false) the Boolean, bit-vector, array and if-then-else operators keep null table
// entries, so encode_term treats such terms as leaves chosen by their sort.
FpBvEncoder::FpBvEncoder(TermManager* source, TermManager* target,
                         Configuration::Theory::Fp* settings)
    : src(source), tgt(target), separate(true), settings(settings) {
    init(false);
}

FpBvEncoder::FpBvEncoder(TermManager* manager, Configuration::Theory::Fp* settings)
    : src(manager), tgt(manager), separate(false), settings(settings) {
    init(true);
}

FpBvEncoder::~FpBvEncoder() {
    if (owns_logger) delete logger;
}

void FpBvEncoder::init(bool full) {
    logger = new Logger();
    owns_logger = true;
    // A null entry is meaningful: encode_term then picks a leaf encoder from the sort of the term.
    // The table must therefore be cleared before any entry is set.
    for (auto& d : dispatch) d = nullptr;
    using S = SymbolTag;
    dispatch[S::EQ] = &FpBvEncoder::encode_equality;
    dispatch[S::FP_EQ] = &FpBvEncoder::encode_fp_equal;
    dispatch[S::FP_LT] = &FpBvEncoder::encode_lt;
    dispatch[S::FP_LE] = &FpBvEncoder::encode_le;
    dispatch[S::FP_NEG] = &FpBvEncoder::encode_neg;
    dispatch[S::FP_ABS] = &FpBvEncoder::encode_abs;
    dispatch[S::FP_ISNAN] = &FpBvEncoder::encode_isnan;
    dispatch[S::FP_ISINF] = &FpBvEncoder::encode_isinf;
    dispatch[S::FP_ISZERO] = &FpBvEncoder::encode_iszero;
    dispatch[S::FP_ISSUBNORMAL] = &FpBvEncoder::encode_issubnormal;
    dispatch[S::FP_ISNORMAL] = &FpBvEncoder::encode_isnormal;
    dispatch[S::FP_ISNEG] = &FpBvEncoder::encode_isneg;
    dispatch[S::FP_ISPOS] = &FpBvEncoder::encode_ispos;
    dispatch[S::FP_ADD] = &FpBvEncoder::encode_add;
    dispatch[S::FP_SUB] = &FpBvEncoder::encode_sub;
    dispatch[S::FP_MUL] = &FpBvEncoder::encode_mul;
    dispatch[S::FP_DIV] = &FpBvEncoder::encode_div;
    dispatch[S::FP_SQRT] = &FpBvEncoder::encode_sqrt;
    dispatch[S::FP_MIN] = &FpBvEncoder::encode_min;
    dispatch[S::FP_MAX] = &FpBvEncoder::encode_max;
    dispatch[S::FP_CAST] = &FpBvEncoder::encode_cast;
    dispatch[S::FP_ROUND_TO_INT] = &FpBvEncoder::encode_round_to_int;
    dispatch[S::FP_FROM_SBV] = &FpBvEncoder::encode_from_sbv;
    dispatch[S::FP_FROM_UBV] = &FpBvEncoder::encode_from_ubv;
    dispatch[S::FP_FROM_IEEEBV] = &FpBvEncoder::encode_from_ieeebv;
    // These operators are rebuilt over encoded arguments, which works only when source and target
    // are the same manager. In separate mode a conversion to a bit-vector stays without an entry
    // and becomes a fresh "fp.bv" constant through encode_bv_constant.
    if (full) {
        dispatch[S::FP_TO_SBV] = &FpBvEncoder::encode_to_sbv;
        dispatch[S::FP_TO_UBV] = &FpBvEncoder::encode_to_ubv;
        for (std::uint32_t t = S::TRUE; t <= S::LEQ; ++t) {
            dispatch[t] = &FpBvEncoder::encode_generic;
        }
        for (std::uint32_t t = S::INT_MOD_CONGR; t <= S::BV_SEXT; ++t) {
            dispatch[t] = &FpBvEncoder::encode_generic;
        }
        dispatch[S::ITE] = &FpBvEncoder::encode_term_ite;
        dispatch[S::ARRAY_READ] = &FpBvEncoder::encode_array_read;
        dispatch[S::ARRAY_WRITE] = &FpBvEncoder::encode_array_write;
        dispatch[S::ARRAY_CONST] = &FpBvEncoder::encode_array_const;
        // Despite its name, encode_unsupported does not throw here: this loop runs in shared mode
        // only, where that method hands the term on to encode_generic.
        for (std::uint32_t t = S::PI; t <= S::EXISTS; ++t) {
            dispatch[t] = &FpBvEncoder::encode_unsupported;
        }
    }
    // Circuits of thousands of terms each: the traversal polls before every one of them.
    for (auto& c : costly) c = false;
    for (const S::tag t : {S::FP_ADD, S::FP_SUB, S::FP_MUL, S::FP_DIV, S::FP_SQRT, S::FP_MIN,
                           S::FP_MAX, S::FP_CAST, S::FP_ROUND_TO_INT, S::FP_FROM_SBV,
                           S::FP_FROM_UBV, S::FP_TO_SBV, S::FP_TO_UBV}) {
        costly[t] = true;
    }
    // The array index is the 2-bit code of the mode. is_rm and is_const_rm compare pointers
    // against these four terms, so encodings of constant modes must come from this array.
    for (int i = 0; i < 4; ++i) {
        rm_consts[i] = tgt->make_bv_number(i, 2);
    }
    // These entries go into the cache without a trail entry, so no retraction removes them, and a
    // constant rounding mode is never pushed as work.
    cache[src->make_fprounding_even()] = rm_consts[0];
    cache[src->make_fprounding_zero()] = rm_consts[1];
    cache[src->make_fprounding_plus_inf()] = rm_consts[2];
    cache[src->make_fprounding_minus_inf()] = rm_consts[3];
    rm_counter = leaf_counter = ite_counter = 1;
}

// The encoder deletes only the logger it made itself. One passed in here stays the property of the
// caller.
void FpBvEncoder::set_logger(Logger* l) {
    if (owns_logger) delete logger;
    logger = l;
    owns_logger = false;
}

// ---------------------------------------------------------------------------- traversal

bool FpBvEncoder::descends(Term_ const* u) const {
    if (!separate) return true;
    // In separate mode uninterpreted applications and if-then-elses are leaves: their arguments
    // stay unencoded and the whole term is replaced by a fresh constant.
    SymbolTag::tag tag = src->get_tag(u->get_symbol());
    if (tag == SymbolTag::ARRAY_READ) {
        // A read is a leaf like an application: its index is shared with the array solver, not
        // encoded. Over a floating-point index the array itself is met, and refused.
        Type const* index = nullptr;
        src->is_array_type(u->get_child(0)->get_symbol()->get_output_type(), &index);
        // Answering true for a floating-point index makes the traversal encode the array child,
        // and encode_array_constant then throws the refusal. For other index sorts the read stays
        // a leaf.
        return index && src->is_fp_type(index);
    }
    return tag != SymbolTag::UNKNOWN && tag != SymbolTag::ITE;
}

// Encodes t bottom-up with an explicit stack, so deep terms don't exhaust the call stack.
// ite_table lasts for one call only: its constants are defined by side constraints handed out with
// that call, and a later call can't rely on those still being asserted.
Term_ const* FpBvEncoder::get_bv_encoding(Term_ const* t, std::vector<Term_ const*>* side) {
    side_constraints.clear();
    ite_table.clear();
    work.clear();
    work.push_back(t);
    // t is trailed before its sub-terms and before anything can throw, so retract_upto(t) finds it
    // and drops whatever this call cached after it.
    trail.push_back(t);
    trail_owned.push_back(cache.find(t) == cache.end());
    while (!work.empty()) {
        Term_ const* u = work.back();
        // A shared sub-term can be pushed several times before it is first encoded; the later
        // copies are discarded here.
        if (cache.find(u) != cache.end()) {
            work.pop_back();
            continue;
        }
        if (u->get_arity() > 0 && descends(u)) {
            bool pushed = false;
            // u stays on the stack below its missing children and is looked at again once they are
            // cached. For fp.add(rm, x, y) with a constant rm, x and y are pushed, y is encoded
            // first, then x, then the sum. script_term_near relies on ancestors staying on the
            // stack.
            for (Term_ const* c : *u) {
                if (cache.find(c) == cache.end()) {
                    work.push_back(c);
                    pushed = true;
                }
            }
            if (pushed) continue;
        }
        work.pop_back();
        // One atom can hold a chain of a million operators: poll every few encodings (a
        // poll reads the clock; one encoding builds at least a few terms), and before each
        // arithmetic circuit.
        if (termination_test &&
            ((++polls & poll_mask) == 0 || costly[src->get_tag(u->get_symbol())])) {
            (*termination_test)();
        }
        // The encoding is finished before the cache entry is made, so an encoder that throws
        // leaves no null entry behind for u.
        Term_ const* enc = encode_term(u);
        cache[u] = enc;
        if (u != t) {
            trail.push_back(u);
            trail_owned.push_back(true);
        }
    }
    Term_ const* res = cache.find(t)->second;
    // The swap leaves the caller's old contents in side_constraints, which is why that vector is
    // cleared straight afterwards.
    side->swap(side_constraints);
    side_constraints.clear();
    return res;
}

// The operator table has priority; the sort decides only for tags without an entry. An FP-sorted
// if-then-else in separate mode thus ends in encode_constant, like a variable.
Term_ const* FpBvEncoder::encode_term(Term_ const* u) {
    Symbol const* s = u->get_symbol();
    if (Encoder enc = dispatch[src->get_tag(s)]) return (this->*enc)(u);
    Type const* ty = s->get_output_type();
    if (ty == src->get_fprounding_type()) return encode_rounding(u);
    if (src->is_bv_type(ty)) return encode_bv_constant(u);
    if (ty == src->get_bool_type()) return encode_bool_constant(u);
    if (src->is_array_type(ty)) return encode_array_constant(u);
    if (src->is_fp_type(ty)) {
        return src->is_number(s) ? encode_number(u) : encode_constant(u);
    }
    return encode_unsupported(u);
}

Term_ const* FpBvEncoder::get_cached(Term_ const* t) const {
    auto it = cache.find(t);
    return it == cache.end() ? nullptr : it->second;
}

// Searches from the end, so the latest entry of t counts, and that entry goes too. With the trail
// a, x, b, a, where the last a is a mark, the result is a, x, b, and the encoding of a survives
// because the mark does not own it.
void FpBvEncoder::retract_upto(Term_ const* t) {
    // A term that is not on the trail retracts nothing: dropping every encoding would give
    // terms of still active atoms fresh bits unconnected to the clauses already asserted.
    std::size_t i = trail.size();
    while (i > 0 && trail[i - 1] != t) --i;
    assert(i > 0 && "retract_upto of a term not on the trail");
    if (i == 0) return;
    retract_to(i - 1);
}

void FpBvEncoder::retract_to(std::size_t n) {
    while (trail.size() > n) {
        // A mark is popped without touching the cache, since an earlier entry or the constructor
        // put that encoding there.
        if (trail_owned.back()) cache.erase(trail.back());
        trail.pop_back();
        trail_owned.pop_back();
    }
    // A leaf of a call that was stopped or failed was never handed out: it goes with its
    // encoding, so that the owner never asks for the bits of an unencoded term.
    if (!new_bv_terms.empty()) {
        // Compacts in place and keeps the order of the surviving terms.
        std::size_t k = 0;
        for (Term_ const* u : new_bv_terms) {
            if (cache.find(u) != cache.end()) new_bv_terms[k++] = u;
        }
        new_bv_terms.resize(k);
    }
}

bool FpBvEncoder::get_new_bv_terms(std::vector<Term_ const*>& out) {
    if (new_bv_terms.empty()) return false;
    out.clear();
    out.swap(new_bv_terms);
    return true;
}

// ---------------------------------------------------------------------------- leaves

Term_ const* FpBvEncoder::fresh_constant(const char* prefix, int* counter, Type const* type) {
    // The stream is reused, so its old text must be emptied first. Prefix "fp.r" with counter 1
    // asks for ".fp.r1". Retraction does not reset the counters, so constants in clauses that are
    // still asserted don't clash with later ones.
    name_stream.str("");
    name_stream << '.' << prefix << (*counter)++;
    return tgt->make_constant(tgt->make_unique_symbol(name_stream.str(), type));
}

// In FP(5, 10) the pattern described in the header is 1 11111 0000000001, which is 0xFC01 in 16
// bits.
Term_ const* FpBvEncoder::canonical_nan(IEEEFloat::format f) {
    IEEEFloat n(f, IEEEFloat::ROUND_NEAREST_EVEN);
    n.self_nan();
    return num(n.get_bits(), 1 + f.exp_width + f.mant_width);
}

// All four values of a 2-bit vector are valid modes, so a symbolic mode needs no side constraint.
Term_ const* FpBvEncoder::encode_rounding(Term_ const* u) {
    Symbol const* s = u->get_symbol();
    if (src->is_fprounding_even(s)) return rm_consts[0];
    if (src->is_fprounding_zero(s)) return rm_consts[1];
    if (src->is_fprounding_plus_inf(s)) return rm_consts[2];
    if (src->is_fprounding_minus_inf(s)) return rm_consts[3];
    if (separate) return fresh_constant("fp.r", &rm_counter, tgt->get_bv_type(2));
    name_stream.str("");
    // In shared mode the name comes from the term id instead of a counter, so encoding the same
    // term again after a retraction asks for the same symbol.
    name_stream << ".fp.r" << u->get_id();
    return tgt->make_constant(tgt->make_symbol(name_stream.str(), tgt->get_bv_type(2)));
}

// A numeral is copied into the target manager. Other terms stand for themselves in shared mode; in
// separate mode they are recorded in new_bv_terms, so that the owner can tie the bits of the
// source term to the fresh constant.
Term_ const* FpBvEncoder::encode_bv_constant(Term_ const* u) {
    std::uint64_t w = 0;
    src->is_bv_type(u->get_symbol()->get_output_type(), &w);
    QNumber v;
    if (src->is_number(u->get_symbol(), &v)) return num(v, w);
    if (!separate) return u;
    new_bv_terms.push_back(u);
    return fresh_constant("fp.bv", &leaf_counter, tgt->get_bv_type(w));
}

// In separate mode this hands back a source-manager term, which must not be combined with target
// terms; encode_equality refuses Boolean operands for that reason.
Term_ const* FpBvEncoder::encode_bool_constant(Term_ const* u) { return u; }

Term_ const* FpBvEncoder::encode_array_constant(Term_ const* u) {
    Type const* index = nullptr;
    src->is_array_type(u->get_symbol()->get_output_type(), &index);
    refuse_fp_index(src, separate, index);
    return u;
}

// The number held by the symbol is used as the bit pattern, not as the real value: 1.0 in FP(5,
// 10) is 0x3C00, that is 15360.
Term_ const* FpBvEncoder::encode_number(Term_ const* u) {
    QNumber v;
    src->is_number(u->get_symbol(), &v);
    IEEEFloat::format f = format_of(u);
    return num(v, 1 + f.exp_width + f.mant_width);
}

Term_ const* FpBvEncoder::as_fp_argument(Term_ const* a) {
    Term_ const* enc = cache.find(a)->second;
    std::uint64_t e, m;
    // Both tests are needed: a bit-vector or rounding-mode argument also has a bit-vector encoding
    // but must keep that sort. Only FP-sorted source terms are wrapped.
    if (src->is_fp_type(a->get_symbol()->get_output_type(), &e, &m) &&
        tgt->is_bv_type(enc->get_symbol()->get_output_type())) {
        return tgt->make_fp_from_ieeebv(e, m, enc);
    }
    return enc;
}

Term_ const* FpBvEncoder::encode_constant(Term_ const* u) {
    IEEEFloat::format f = format_of(u);
    const std::uint64_t w = 1 + f.exp_width + f.mant_width;
    Term_ const* k;
    if (separate) {
        k = fresh_constant("fp.f", &leaf_counter, tgt->get_bv_type(w));
    } else if (u->get_arity() > 0 && src->is_uninterpreted_function(u->get_symbol())) {
        // An application is rebuilt over its encoded arguments, with FP ones turned back to FP
        // sort to fit the signature of the function; the result is then read as bits.
        scratch_args.clear();
        for (Term_ const* c : *u) scratch_args.push_back(as_fp_argument(c));
        std::vector<Term_ const*> args;
        args.swap(scratch_args);
        k = tgt->make_fp_as_ieeebv(tgt->make_term(u->get_symbol(), args));
        // Hands the buffer back to the member so that its capacity serves the next application.
        args.swap(scratch_args);
    } else {
        k = tgt->make_fp_as_ieeebv(u);
    }
    // Reads: k is not NaN, or k is the canonical NaN. Without it two NaN leaves could carry
    // different fractions and compare as different values in encode_equality.
    side_constraints.push_back(tgt->make_or(eq(enc_is_nan(k, f), bit0()), eq(k, canonical_nan(f))));
    return k;
}

// The leading '.' is what fresh_constant puts on its names. Interpreted symbols are exempt even
// when their names start that way.
bool FpBvEncoder::is_internal(Symbol const* s) const {
    const char c = s->get_name()[0];
    return (c == '.' || c == '@') && !src->is_interpreted(s);
}

// Tells whether t contains a symbol for which is_internal holds. The caller keeps memo across
// calls, so overlapping terms are not walked again.
bool FpBvEncoder::holds_internal(Term_ const* t, hsh::HashMap<Term_ const*, bool>& memo) const {
    // Post-order over the sub-terms not yet in memo; each shared one is visited once.
    std::vector<Term_ const*> stack{t};
    while (!stack.empty()) {
        Term_ const* v = stack.back();
        if (memo.find(v) != memo.end()) {
            stack.pop_back();
            continue;
        }
        bool pushed = false;
        for (Term_ const* c : *v) {
            if (memo.find(c) == memo.end()) {
                stack.push_back(c);
                pushed = true;
            }
        }
        if (pushed) continue;
        stack.pop_back();
        // All children are in memo at this point, because v is revisited only after the ones it
        // pushed have been finished.
        bool in = is_internal(v->get_symbol());
        for (Term_ const* c : *v) in = in || memo.find(c)->second;
        memo[v] = in;
    }
    return memo.find(t)->second;
}

Term_ const* FpBvEncoder::script_term_near(Term_ const* u) const {
    hsh::HashMap<Term_ const*, bool> memo;
    if (!holds_internal(u, memo)) return u;
    // A constant the solver made (an index for an array disequality, say) means nothing to the
    // user: take the first sub-term free of such constants of u, else of its nearest ancestor.
    // The ancestors of u are on the work stack, each below the terms it pushed.
    std::vector<Term_ const*> chain{u};
    // Walks from the top of the stack down. Entries that are merely waiting siblings do not have
    // the last chain element as a child and are skipped. u itself was popped before it was
    // encoded, so chain starts with it explicitly.
    for (std::size_t i = work.size(); i-- > 0;) {
        Term_ const* p = work[i];
        for (Term_ const* c : *p) {
            if (c == chain.back()) {
                chain.push_back(p);
                break;
            }
        }
    }
    // Shared by the whole chain: the search of an ancestor does not go again through the part
    // already rejected below it.
    hsh::HashSet<Term_ const*> seen;
    std::vector<Term_ const*> stack;
    for (Term_ const* a : chain) {
        stack.assign(1, a);
        while (!stack.empty()) {
            Term_ const* v = stack.back();
            stack.pop_back();
            if (!seen.insert(v).second) continue;
            if (!holds_internal(v, memo)) return v;
            // Children are pushed last to first, so the leftmost is examined first and the search
            // is a left-to-right pre-order.
            for (std::size_t j = v->get_arity(); j-- > 0;) stack.push_back(v->get_child(j));
        }
    }
    // No term on the chain has a sub-term free of internal constants, so u is reported as it is.
    return u;
}

void FpBvEncoder::throw_unsupported(Term_ const* u) {
    Exception ex("unsupported: ", true);
    ex << outterm(src, script_term_near(u));
    throw ex;
}

Term_ const* FpBvEncoder::encode_unsupported(Term_ const* u) {
    // In separate mode encode_term gets here for terms whose sort is not rounding mode,
    // bit-vector, Bool, array or FP.
    if (!separate) return encode_generic(u);
    throw_unsupported(u);
}

// ---------------------------------------------------------------------------- other encoders

Term_ const* FpBvEncoder::encode_equality(Term_ const* u) {
    if (separate) {
        // Bool and array terms are not encoded in this mode: never mix managers.
        Type const* ty = u->get_child(0)->get_symbol()->get_output_type();
        if (ty == src->get_bool_type() || src->is_array_type(ty)) throw_unsupported(u);
    }
    // This is equality of bit patterns, not fp.eq: NaN equals NaN because there is one pattern,
    // while +0 and -0 differ by the sign bit, 0x0000 against 0x8000 in FP(5, 10).
    return eq(arg(u, 0), arg(u, 1));
}

// Reached in shared mode only, so the source symbol may be applied to target terms. The arguments
// go in as encodings, so the symbol must not expect an FP-sorted one.
Term_ const* FpBvEncoder::encode_generic(Term_ const* u) {
    std::vector<Term_ const*> args;
    args.reserve(u->get_arity());
    for (std::size_t i = 0; i < u->get_arity(); ++i) args.push_back(arg(u, i));
    return tgt->make_term(u->get_symbol(), args);
}

Term_ const* FpBvEncoder::encode_term_ite(Term_ const* u) {
    return tgt->make_term_ite(arg(u, 0), arg(u, 1), arg(u, 2));
}

// Arrays are not translated and keep FP sorts for index and element. The index is therefore
// converted back before the read, and an FP element is turned into bits after it, as users of the
// cache expect.
Term_ const* FpBvEncoder::encode_array_read(Term_ const* u) {
    Type const* index = nullptr;
    src->is_array_read(u->get_symbol(), &index);
    refuse_fp_index(src, separate, index);
    Term_ const* r = tgt->make_array_read(arg(u, 0), as_fp_argument(u->get_child(1)));
    if (src->is_fp_type(u->get_symbol()->get_output_type())) return tgt->make_fp_as_ieeebv(r);
    return r;
}

Term_ const* FpBvEncoder::encode_array_write(Term_ const* u) {
    Type const* index = nullptr;
    src->is_array_write(u->get_symbol(), &index);
    refuse_fp_index(src, separate, index);
    // The result is an array of the original sort, so index and stored value both return to their
    // source sorts.
    return tgt->make_array_write(arg(u, 0), as_fp_argument(u->get_child(1)),
                                 as_fp_argument(u->get_child(2)));
}

Term_ const* FpBvEncoder::encode_array_const(Term_ const* u) {
    Type const* index = nullptr;
    src->is_array_const(u->get_symbol(), &index);
    refuse_fp_index(src, separate, index);
    return tgt->make_array_const(u->get_symbol()->get_output_type(),
                                 as_fp_argument(u->get_child(0)));
}

// ---------------------------------------------------------------------------- circuit helpers

Term_ const* FpBvEncoder::enc_bvbool(Term_ const* b) { return eq(b, bit1()); }

// For c = 1, a = 0, b = 1 the gates give (0|0) & (1|1) = 0, which is a. The bit-vector form
// selects bit by bit, so c needs the width of the branches and equal bits throughout: c = 10, a =
// 11, b = 00 would give the mixture 10.
Term_ const* FpBvEncoder::enc_make_ite(Term_ const* c, Term_ const* a, Term_ const* b) {
    if (c->get_symbol()->get_output_type() == tgt->get_bool_type()) {
        return tgt->make_and(tgt->make_or(tgt->make_not(c), a), tgt->make_or(c, b));
    }
    return band(bor(bnot(c), a), bor(c, b));
}

// The if-then-else is built first as a key: the same choice within one call gets the same constant
// and is constrained once. Inserting through the reference k is sound because fresh_constant does
// not touch ite_table.
Term_ const* FpBvEncoder::enc_make_term_ite(Term_ const* c, Term_ const* a, Term_ const* b) {
    Term_ const* ite = tgt->make_term_ite(c, a, b);
    if (!tgt->is_term_ite(ite->get_symbol())) return ite;
    Term_ const*& k = ite_table[ite];
    if (k) return k;
    k = fresh_constant("fp.i", &ite_counter, a->get_symbol()->get_output_type());
    side_constraints.push_back(tgt->make_or(tgt->make_not(c), eq(k, a)));
    side_constraints.push_back(tgt->make_or(c, eq(k, b)));
    return k;
}

Term_ const* FpBvEncoder::enc_make_term_cond(const std::vector<Term_ const*>& conds,
                                             const std::vector<Term_ const*>& values) {
    assert(!conds.empty() && conds.size() == values.size());
    const std::size_t n = conds.size();
    Term_ const* chain = values[n - 1];
    // Built from the back: conditions c0, c1, c2 give ite(c0, v0, ite(c1, v1, v2)). The last
    // condition does not appear in the chain, which is why one of them must hold.
    for (std::size_t j = n - 1; j-- > 0;) chain = tgt->make_term_ite(conds[j], values[j], chain);
    if (!tgt->is_term_ite(chain->get_symbol())) return chain;
    Term_ const*& slot = ite_table[chain];
    if (slot) return slot;
    Term_ const* k =
        fresh_constant("fp.i", &ite_counter, values[0]->get_symbol()->get_output_type());
    slot = k;
    // p states that no earlier condition held. Constraint j says that if p and conds[j] hold then
    // k equals values[j], so where several conditions are true the first one wins. If none held, k
    // would be left free.
    Term_ const* p = tgt->make_true();
    for (std::size_t j = 0; j < n; ++j) {
        side_constraints.push_back(
            tgt->make_or(tgt->make_not(tgt->make_and(p, conds[j])), eq(k, values[j])));
        p = tgt->make_and(p, tgt->make_not(conds[j]));
    }
    return k;
}

// Equates a named new constant with t, which lets the value of t be looked up under that name. The
// constraint defines only the new constant and does not restrict t.
void FpBvEncoder::debug_track_term(Term_ const* t, char const* name) {
    if (!debug) return;
    Type const* ty = t->get_symbol()->get_output_type();
    Term_ const* k = tgt->make_constant(tgt->make_unique_symbol(name, ty));
    side_constraints.push_back(ty == tgt->get_bool_type() ? tgt->make_iff(t, k) : eq(t, k));
}

// ---------------------------------------------------------------------------- small builders

std::uint64_t FpBvEncoder::width(Term_ const* x) const {
    // Stays 0 when x is not a bit-vector of the target manager.
    std::uint64_t w = 0;
    tgt->is_bv_type(x->get_symbol()->get_output_type(), &w);
    return w;
}

// The child must already be encoded. The traversal ensures this for operators that descends
// accepts; the assertion is the only check.
Term_ const* FpBvEncoder::arg(Term_ const* u, std::size_t i) const {
    auto it = cache.find(u->get_child(i));
    assert(it != cache.end());
    return it->second;
}

IEEEFloat::format FpBvEncoder::format_of(Term_ const* t) const {
    std::uint64_t e = 0, m = 0;
    src->is_fp_type(t->get_symbol()->get_output_type(), &e, &m);
    return IEEEFloat::format(e, m);
}

Term_ const* FpBvEncoder::num(const QNumber& v, std::uint64_t w) {
    return tgt->make_bv_number(v, w);
}

Term_ const* FpBvEncoder::num(std::uint64_t v, std::uint64_t w) {
    return tgt->make_bv_number(QNumber(v), w);
}

// Adds 2^w to a negative value: -3 in 4 bits becomes 16 - 3 = 13, or 1101. For a correct sign bit
// v has to lie between -2^(w-1) and 2^(w-1) - 1.
Term_ const* FpBvEncoder::num_signed(const QNumber& v, std::uint64_t w) {
    if (!v.is_neg()) return num(v, w);
    QNumber p = BVNumber::pow2(w);
    p += v;
    return num(p, w);
}

Term_ const* FpBvEncoder::ones(std::uint64_t w) {
    QNumber p = BVNumber::pow2(w);
    p -= QNumber(1);
    return num(p, w);
}

// Both bounds are inclusive, so ext(3, 1, x) has 3 bits. A request for the whole word returns x
// itself and builds no term.
Term_ const* FpBvEncoder::ext(std::uint64_t hi, std::uint64_t lo, Term_ const* x) {
    if (lo == 0 && hi + 1 == width(x)) return x;
    return tgt->make_bv_extract(hi, lo, x);
}

// n is the number of bits added, not the resulting width; the same holds for sext.
Term_ const* FpBvEncoder::zext(std::uint64_t n, Term_ const* x) {
    return n == 0 ? x : tgt->make_bv_zero_extend(n, x);
}

Term_ const* FpBvEncoder::sext(std::uint64_t n, Term_ const* x) {
    return n == 0 ? x : tgt->make_bv_sign_extend(n, x);
}

// From 1101 (-3), 6 bits give 111101, still -3, while 2 bits give 01, so narrowing keeps the value
// only if it fits. w must be at least 1, since w - 1 is an unsigned index.
Term_ const* FpBvEncoder::resize_signed(Term_ const* x, std::uint64_t w) {
    const std::uint64_t xw = width(x);
    return xw >= w ? ext(w - 1, 0, x) : sext(w - xw, x);
}

// Pads with zeros instead: 1101 becomes 001101 in 6 bits.
Term_ const* FpBvEncoder::resize_unsigned(Term_ const* x, std::uint64_t w) {
    const std::uint64_t xw = width(x);
    return xw >= w ? ext(w - 1, 0, x) : zext(w - xw, x);
}

// False for a symbolic mode, whose encoding is a fresh or named constant and not one of these four
// terms.
bool FpBvEncoder::is_const_rm(Term_ const* rm) const {
    return rm == rm_consts[0] || rm == rm_consts[1] || rm == rm_consts[2] || rm == rm_consts[3];
}

}  // namespace fp
}  // namespace tarn
