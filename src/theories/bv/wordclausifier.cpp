// The direct-CNF bit-blaster's core: cache, trail, the walk over a term and the dispatch to
// the encoders (wordclausifier_encoders.cpp), the interface operations, and logging.
#include "theories/bv/wordclausifier.h"

#include <cassert>
#include <cstdlib>
#include <ostream>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "terms/typeuniverse.h"
#include "theories/bv/wordrewiring.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace bv {

// Prints the variable number behind a literal, so 5 gives 3 and -5 gives ~3. The constants are
// tested first because they stand for no variable.
std::ostream& operator<<(std::ostream& out, LitOut l) {
    if (l.l == l_undef) return out << '?';
    if (l.l == l_true) return out << 'T';
    if (l.l == l_false) return out << 'F';
    if (l.l < 0) out << '~';
    return out << (std::abs(l.l) - 2);
}

// Runs from the highest index down, so the most significant bit comes first and bit 0 last, as in
// a written binary numeral.
std::ostream& operator<<(std::ostream& out, WordOut w) {
    out << '[';
    for (std::size_t i = w.w.size(); i-- > 0;) {
        out << ' ' << LitOut{w.w[i]};
        if (i != 0) out << ',';
    }
    return out << " ]";
}

// Fills the table in which call_hook finds an encoder by symbol tag. A tag left out is tried as a
// numeral, then as a generic variable, and otherwise ends in fail. The closing assert holds only
// while FP_AS_IEEEBV is the highest registered tag, so registering a higher one means changing it
// too.
WordClausifier::WordClausifier(TermManager* mgr, Configuration::Theory::Bv* config)
    : mgr(mgr), config(config), logger(new Logger()) {
    register_hook(SymbolTag::TRUE, &WordClausifier::bool_true);
    register_hook(SymbolTag::FALSE, &WordClausifier::bool_false);
    register_hook(SymbolTag::AND, &WordClausifier::bool_and);
    register_hook(SymbolTag::OR, &WordClausifier::bool_or);
    register_hook(SymbolTag::NOT, &WordClausifier::bool_not);
    register_hook(SymbolTag::IFF, &WordClausifier::bool_iff);
    register_hook(SymbolTag::EQ, &WordClausifier::word_equal);
    register_hook(SymbolTag::BV_CONCAT, &WordClausifier::word_concat);
    register_hook(SymbolTag::BV_EXTRACT, &WordClausifier::word_sel);
    register_hook(SymbolTag::BV_NOT, &WordClausifier::word_not);
    register_hook(SymbolTag::BV_AND, &WordClausifier::word_and);
    register_hook(SymbolTag::BV_OR, &WordClausifier::word_or);
    register_hook(SymbolTag::BV_XOR, &WordClausifier::word_xor);
    register_hook(SymbolTag::BV_ULT, &WordClausifier::word_ult);
    register_hook(SymbolTag::BV_SLT, &WordClausifier::word_slt);
    register_hook(SymbolTag::BV_ULE, &WordClausifier::word_ule);
    register_hook(SymbolTag::BV_SLE, &WordClausifier::word_sle);
    register_hook(SymbolTag::BV_COMP, &WordClausifier::word_equal_noproxy);
    register_hook(SymbolTag::BV_NEG, &WordClausifier::word_neg);
    register_hook(SymbolTag::BV_ADD, &WordClausifier::word_add);
    register_hook(SymbolTag::BV_SUB, &WordClausifier::word_sub);
    register_hook(SymbolTag::BV_MUL, &WordClausifier::word_mul);
    register_hook(SymbolTag::BV_UDIV, &WordClausifier::word_udiv);
    register_hook(SymbolTag::BV_SDIV, &WordClausifier::word_sdiv);
    register_hook(SymbolTag::BV_UREM, &WordClausifier::word_urem);
    register_hook(SymbolTag::BV_SREM, &WordClausifier::word_srem);
    register_hook(SymbolTag::BV_LSHL, &WordClausifier::word_lsl);
    register_hook(SymbolTag::BV_LSHR, &WordClausifier::word_lsr);
    register_hook(SymbolTag::BV_ASHR, &WordClausifier::word_asr);
    register_hook(SymbolTag::BV_ROL, &WordClausifier::word_rol);
    register_hook(SymbolTag::BV_ROR, &WordClausifier::word_ror);
    register_hook(SymbolTag::BV_ZEXT, &WordClausifier::word_zext);
    register_hook(SymbolTag::BV_SEXT, &WordClausifier::word_sext);
    register_hook(SymbolTag::FP_TO_SBV, &WordClausifier::fp_to_sbv);
    register_hook(SymbolTag::FP_TO_UBV, &WordClausifier::fp_to_ubv);
    register_hook(SymbolTag::FP_AS_IEEEBV, &WordClausifier::fp_as_ieeebv);
    assert(hooks.size() == SymbolTag::FP_AS_IEEEBV + 1);
}

WordClausifier::~WordClausifier() {
    for (auto& e : cache) pool.release(e.second);
    cache.clear();
    if (own_logger) delete logger;
}

// The logger passed in stays the caller's: from here on the destructor no longer deletes it.
void WordClausifier::set_logger(Logger* l) {
    if (own_logger) delete logger;
    own_logger = false;
    logger = l;
}

bool WordClausifier::logs(int level) const {
    return logger->verbosity >= level && logger->section_enabled("BV");
}

Logger& WordClausifier::log(int level) {
    return (*logger)("BV") << loglevel(level) << "BV:Word clausifier - ";
}

// Tags skipped between the old end and a new one are filled with null, which bit_blast and
// call_hook take as having no encoder.
void WordClausifier::register_hook(SymbolTag::tag tag, Hook h) {
    if (tag >= hooks.size()) hooks.resize(tag + 1, nullptr);
    hooks[tag] = h;
}

BvLitList* WordClausifier::lookup(Term_ const* t) const {
    auto it = cache.find(t);
    return it == cache.end() ? nullptr : it->second;
}

// t must be cached. The reference points into a pooled word, so it must not be held across a call
// that can replace or retract t's entry.
const BvLitList& WordClausifier::word_of(Term_ const* t) const {
    BvLitList* w = lookup(t);
    assert(w);
    return *w;
}

// Takes over w, which goes back to the pool on replacement, retraction or destruction. t is put on
// the trail even if only its word changes, so a term can be there more than once.
void WordClausifier::add_to_cache(Term_ const* t, BvLitList* w) {
    BvLitList*& slot = cache[t];
    // A nested walk may have cached t meanwhile: the newer word wins, the older goes back.
    if (slot && slot != w) pool.release(slot);
    slot = w;
    trail.push_back(t);
}

std::uint64_t WordClausifier::width_of(Term_ const* t) const {
    std::uint64_t w = 1;
    mgr->is_bv_type(t->get_symbol()->get_output_type(), &w);
    return w;
}

bool WordClausifier::numeral(Term_ const* t, QNumber* v) const {
    return mgr->is_number(t->get_symbol(), v);
}

// Encodes t bottom-up with an explicit stack, so deep terms do not use up the call stack. An
// operator with an encoder waits on the stack until its arguments are cached; a term without one
// goes to call_hook with its arguments unvisited. Returns bit 0, which is the whole value of a
// one-bit word.
BvLit WordClausifier::bit_blast(Term_ const* t, ClauseSink* sink) {
    std::vector<Term_ const*>* stack = stacks.alloc(0);
    PooledWord<Term_ const*> guard(stacks, stack);
    stack->push_back(t);
    // This marker goes below whatever the walk caches, so that retracting t also removes the
    // subterms first encoded for it.
    trail.push_back(t);
    const std::size_t mark = trail.size();
    while (!stack->empty()) {
        Term_ const* s = stack->back();
        const bool cached = is_cached(s);
        if (logs(4)) log(4) << "considering " << s << " s:" << (cached ? 1 : 0) << endlog;
        // A shared subterm can be stacked several times; the first visit encodes it and the later
        // ones end here.
        if (cached) {
            stack->pop_back();
            continue;
        }
        const SymbolTag::tag g = mgr->get_tag(s->get_symbol());
        if (g < hooks.size() && hooks[g] && s->get_arity() > 0) {
            bool pushed = false;
            for (Term_ const* a : *s) {
                if (!is_cached(a)) {
                    stack->push_back(a);
                    pushed = true;
                }
            }
            if (pushed) continue;
        }
        stack->pop_back();
        // The encoder has to cache s: a parent that still finds it missing would push it again
        // without end.
        call_hook(sink, s, g);
    }
    // If t has new arguments a and b, the trail now reads t, b, a, t, and dropping the last entry
    // leaves t, b, a. Were it kept, retract_upto(t) would stop there and leave a and b cached. If
    // t was cached from the start, nothing lies above the marker and it stays.
    BvLitList* v = lookup(t);
    assert(v && !v->empty());
    // Drop t's own cache entry from the trail: its marker below the new subterms stands for it.
    if (trail.size() > mark && trail.back() == t) trail.pop_back();
    return (*v)[0];
}

// The termination test runs before each term, so a long walk can be interrupted between two
// encodings but not inside one by this call.
void WordClausifier::call_hook(ClauseSink* s, Term_ const* t, SymbolTag::tag g) {
    if (termination) (*termination)();
    if (logs(3)) log(3) << "calling a hook for " << t << endlog;
    if (g < hooks.size() && hooks[g]) {
        (this->*hooks[g])(s, t);
        return;
    }
    if (logs(1)) log(1) << "no hook for " << t << endlog;
    if (numeral(t, nullptr)) {
        word_constant(s, t);
        return;
    }
    if (generic_variable(s, t)) return;
    if (logs(1)) {
        Symbol const* sym = t->get_symbol();
        Type const* ty = sym->get_output_type();
        log(1) << "Trying to bitblast the unsuported term " << t << " type:" << ty
               << " symbol:" << sym->get_name() << " number:" << (numeral(t, nullptr) ? 1 : 0)
               << " function:" << (mgr->is_function_type(ty) ? 1 : 0)
               << " bv:" << (mgr->is_bv_type(ty) ? 1 : 0)
               << " bool:" << (ty == mgr->get_bool_type() ? 1 : 0) << endlog;
    }
    fail(s, t);
}

// Throws, which ends the walk. Words cached before that stay on the trail above the root's marker
// and can still be retracted.
void WordClausifier::fail(ClauseSink*, Term_ const* t) {
    error e("not supported: ");
    e << t->to_shallow_str();
    throw Exception(e);
}

// Hands out a copy, which later retraction does not touch; on false, bits keeps its old contents.
bool WordClausifier::get_bits(Term_ const* t, BvLitList& bits) {
    BvLitList* w = lookup(t);
    if (!w) return false;
    bits = *w;
    return true;
}

// A term without a word simply adopts the given bits and needs no clauses. A cached one keeps its
// word, since other circuits may already use it, and is tied to the new bits instead.
void WordClausifier::set_bits(Term_ const* t, ClauseSink* sink, const BvLitList& bits) {
    BvLitList* w = lookup(t);
    if (!w) {
        add_to_cache(t, pool.copy(bits));
        return;
    }
    assert(w->size() == bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const BvLit old = (*w)[i];
        // The two clauses make the bits equal: old 4 and new 6 give (-4, 6) and (4, -6).
        sink->clause(-old, bits[i]);
        sink->clause(old, -bits[i]);
    }
}

// Gives the caller fresh literals forced equal to t's word rather than the cached ones, which may
// be constants or shared with other terms.
bool WordClausifier::make_bits(Term_ const* t, BvLitList& bits, ClauseSink* sink) {
    // A caller that forgot to encode t gets it encoded rather than a read of nothing.
    assert(is_cached(t));
    if (!is_cached(t)) bit_blast(t, sink);
    const std::size_t n = lookup(t)->size();
    bits.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const BvLit v = sink->new_atom();
        bits[i] = v;
        const BvLit b = (*lookup(t))[i];  // the sink may have re-entered us
        sink->clause(-v, b);
        sink->clause(v, -b);
    }
    return true;
}

// Makes l equivalent to a = b, whose words must have the same width because one index runs over
// both. False means the two can never be equal; no clause about l is added then, so the caller
// must handle l itself.
bool WordClausifier::bit_blast_theory_eq(BvLit l, Term_ const* a, Term_ const* b,
                                         ClauseSink* sink) {
    if (!is_cached(a)) bit_blast(a, sink);
    if (!is_cached(b)) bit_blast(b, sink);
    {
        const BvLitList& x = word_of(a);
        const BvLitList& y = word_of(b);
        // Bits that negate each other, such as 7 and -7, differ under every assignment, so one
        // such pair settles the question without a circuit.
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i] == -y[i]) return false;
    }
    // The circuit may reach the sink, which may re-enter us: work on copies.
    PooledWord<BvLit> x(pool, pool.copy(word_of(a)));
    PooledWord<BvLit> y(pool, pool.copy(word_of(b)));
    const BvLit e = word_equal(sink, *x, *y, l_undef);
    sink->clause(e, -l);
    sink->clause(-e, l);
    return true;
}

void WordClausifier::notify_interface_term(Term_ const* t, ClauseSink* sink) {
    if (!is_cached(t)) bit_blast(t, sink);
}

bool WordClausifier::is_terminal(Term_ const* t) const { return is_terminal_term(mgr, t); }

// Pops the trail down to and including the topmost t, or the topmost backtrack marker for null,
// releasing the words on the way. Clauses already sent to the sink are not withdrawn here. Markers
// popped on the way to a term do not lower the point count, so t should lie above the latest one.
void WordClausifier::retract_upto(Term_ const* t) {
    if (t) {
        // A term not on the trail is a caller error: change nothing rather than empty it all.
        std::size_t i = trail.size();
        while (i > 0 && trail[i - 1] != t) --i;
        assert(i > 0);
        if (i == 0) return;
    }
    while (!trail.empty()) {
        Term_ const* e = trail.back();
        trail.pop_back();
        if (e) {
            auto it = cache.find(e);
            // A term listed twice lost its word at the upper entry, so finding none here is
            // normal.
            if (it != cache.end()) {
                pool.release(it->second);
                cache.erase(e);
            }
        }
        if (e == t) break;
    }
}

void WordClausifier::push_backtrack_point() {
    // Null serves as the marker, so retract_upto(nullptr) stops exactly here.
    trail.push_back(nullptr);
    ++points;
}

void WordClausifier::pop_backtrack_point() {
    assert(points > 0);
    // Without a marker to stop at, the retraction below would empty the whole trail and cache.
    if (points == 0) return;
    retract_upto(nullptr);
    --points;
}

bool WordClausifier::get_new_fp_terms(std::vector<Term_ const*>& out) {
    return hand_over_terms(new_fp_terms, out);
}

}  // namespace bv
}  // namespace tarn
