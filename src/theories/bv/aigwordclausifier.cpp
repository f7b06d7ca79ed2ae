// The AIG bit-blaster's core: cache, trail, the walk over a term and the dispatch to the
// encoders (aigwordencoders.cpp), the conversions of edges to clauses, the interface
// operations, backtracking of node labels, and logging.
#include "theories/bv/aigwordclausifier.h"

#include <cassert>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "terms/typeuniverse.h"
#include "theories/bv/aigclausesink.h"
#include "theories/bv/wordrewiring.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace bv {

namespace {
// An edge is a node id with the complement flag in its lowest bit: edge 13 is node 12 negated.
unsigned long node_of(unsigned long e) { return e & ~1UL; }
bool complemented(unsigned long e) { return e & 1UL; }
}  // namespace

// An atom's literal may name the gate that encodes it, never an input: a bit keeps a variable
// of its own, which the search decides, where the atom's may be one it never decides (an
// extra interface equality).
bool AigWordClausifier::presettable(unsigned long e) const {
    // A node that already has a literal cannot take a second one; for such nodes and for inputs
    // the callers link the two literals by clauses instead.
    return !labelled(node_of(e)) && AigManager::is_and(AigManager::node(e));
}

// The conversion mode is fixed here, whereas the division mode is read through config on each use,
// so the configuration must outlive this object. Tags left without a hook, ITE by default, end up
// in the fallbacks of call_hook.
AigWordClausifier::AigWordClausifier(TermManager* mgr, Configuration::Theory::Bv* config, bool ite)
    : config(config),
      logic_synthesis(config && config->bit_blast_mode == 2),
      mgr(mgr),
      logger(new Logger()) {
    // Several of these names are overloaded with the word circuits; the Hook parameter of
    // register_hook selects the overload that takes a term.
    register_hook(SymbolTag::BV_NOT, &AigWordClausifier::word_not);
    register_hook(SymbolTag::BV_OR, &AigWordClausifier::word_or);
    register_hook(SymbolTag::BV_AND, &AigWordClausifier::word_and);
    register_hook(SymbolTag::BV_XOR, &AigWordClausifier::word_xor);
    register_hook(SymbolTag::BV_LSHR, &AigWordClausifier::word_lsr);
    register_hook(SymbolTag::BV_ASHR, &AigWordClausifier::word_asr);
    register_hook(SymbolTag::BV_LSHL, &AigWordClausifier::word_lsl);
    register_hook(SymbolTag::BV_ROL, &AigWordClausifier::word_rol);
    register_hook(SymbolTag::BV_ROR, &AigWordClausifier::word_ror);
    register_hook(SymbolTag::BV_EXTRACT, &AigWordClausifier::word_sel);
    register_hook(SymbolTag::BV_CONCAT, &AigWordClausifier::word_concat);
    register_hook(SymbolTag::BV_ZEXT, &AigWordClausifier::word_zext);
    register_hook(SymbolTag::BV_SEXT, &AigWordClausifier::word_sext);
    register_hook(SymbolTag::BV_NEG, &AigWordClausifier::word_neg);
    register_hook(SymbolTag::BV_ADD, &AigWordClausifier::word_add);
    register_hook(SymbolTag::BV_SUB, &AigWordClausifier::word_sub);
    register_hook(SymbolTag::BV_MUL, &AigWordClausifier::word_mul);
    register_hook(SymbolTag::BV_SDIV, &AigWordClausifier::word_sdiv);
    register_hook(SymbolTag::BV_SREM, &AigWordClausifier::word_srem);
    register_hook(SymbolTag::BV_UDIV, &AigWordClausifier::word_udiv);
    register_hook(SymbolTag::BV_UREM, &AigWordClausifier::word_urem);
    register_hook(SymbolTag::BV_ULT, &AigWordClausifier::word_ult);
    register_hook(SymbolTag::BV_ULE, &AigWordClausifier::word_ule);
    register_hook(SymbolTag::BV_SLT, &AigWordClausifier::word_slt);
    register_hook(SymbolTag::BV_SLE, &AigWordClausifier::word_sle);
    register_hook(SymbolTag::BV_COMP, &AigWordClausifier::word_equal);
    register_hook(SymbolTag::EQ, &AigWordClausifier::word_equal);
    register_hook(SymbolTag::NOT, &AigWordClausifier::bool_not);
    register_hook(SymbolTag::AND, &AigWordClausifier::bool_and);
    register_hook(SymbolTag::OR, &AigWordClausifier::bool_or);
    register_hook(SymbolTag::IFF, &AigWordClausifier::bool_iff);
    register_hook(SymbolTag::FALSE, &AigWordClausifier::bool_false);
    register_hook(SymbolTag::TRUE, &AigWordClausifier::bool_true);
    register_hook(SymbolTag::FP_TO_SBV, &AigWordClausifier::fp_to_sbv);
    register_hook(SymbolTag::FP_TO_UBV, &AigWordClausifier::fp_to_ubv);
    register_hook(SymbolTag::FP_AS_IEEEBV, &AigWordClausifier::fp_as_ieeebv);
    if (ite) register_hook(SymbolTag::ITE, &AigWordClausifier::word_ite);
}

// Hands every cached word back while the pool member still exists, since members are destroyed
// only after this body.
AigWordClausifier::~AigWordClausifier() {
    for (auto& e : cache) pool.release(e.second);
    cache.clear();
    if (own_logger) delete logger;
}

// The new logger is borrowed: the destructor leaves it alone, and it must stay valid and non-null
// because logs dereferences it on each call.
void AigWordClausifier::set_logger(Logger* l) {
    if (own_logger) delete logger;
    own_logger = false;
    logger = l;
}

// Callers ask this before log so that the terms and words of a message are not formatted when
// nobody reads them.
bool AigWordClausifier::logs(int level) const {
    return logger->verbosity >= level && logger->section_enabled("BV");
}

Logger& AigWordClausifier::log(int level) {
    return (*logger)("BV") << loglevel(level) << "BV:AIG Word clausifier - ";
}

std::string AigWordClausifier::aig2str(unsigned long e) { return aig.aig2str(e); }

// The table is indexed by tag and grows on demand, with null in the gaps; registering a tag again
// replaces its hook.
void AigWordClausifier::register_hook(SymbolTag::tag tag, Hook h) {
    if (tag >= hooks.size()) hooks.resize(tag + 1, nullptr);
    hooks[tag] = h;
}

bool AigWordClausifier::has_hook(Term_ const* t) const {
    const SymbolTag::tag g = mgr->get_tag(t->get_symbol());
    return g < hooks.size() && hooks[g];
}

AigList* AigWordClausifier::lookup(Term_ const* t) const {
    auto it = cache.find(t);
    return it == cache.end() ? nullptr : it->second;
}

const AigList& AigWordClausifier::word_of(Term_ const* t) const {
    AigList* w = lookup(t);
    assert(w);
    return *w;
}

// Takes over w. A different word already stored for t goes back to the pool, so references to it
// must be gone by then. The trail gets an entry on every call, also when a word is replaced.
void AigWordClausifier::add_to_cache(Term_ const* t, AigList* w) {
    AigList*& slot = cache[t];
    if (slot && slot != w) pool.release(slot);
    slot = w;
    trail.push_back(t);
}

std::uint64_t AigWordClausifier::width_of(Term_ const* t) const {
    std::uint64_t w = 1;
    mgr->is_bv_type(t->get_symbol()->get_output_type(), &w);
    return w;
}

bool AigWordClausifier::numeral(Term_ const* t, QNumber* v) const {
    return mgr->is_number(t->get_symbol(), v);
}

AigList* AigWordClausifier::one_entry(unsigned long e) {
    AigList* r = pool.alloc(1);
    (*r)[0] = e;
    return r;
}

// Depth-first walk with an explicit stack, so deep terms do not use up the call stack. A term
// stays on it until its arguments have words, and only then is its hook called.
AigList* AigWordClausifier::bit_blast_term(Term_ const* t) {
    std::vector<Term_ const*>* stack = stacks.alloc(0);
    PooledWord<Term_ const*> guard(stacks, stack);
    stack->push_back(t);
    // t is put on the trail before its subterms, so that retract_upto(t) also drops the words
    // built for its sake. This happens even if t is already cached, which is why some callers test
    // is_cached first.
    trail.push_back(t);
    const std::size_t mark = trail.size();
    while (!stack->empty()) {
        Term_ const* s = stack->back();
        const bool cached = is_cached(s);
        if (logs(4)) log(4) << "considering " << s << " s:" << (cached ? 1 : 0) << endlog;
        // A shared subterm can be pushed more than once, as x is for f(x, x); the later visits end
        // here.
        if (cached) {
            stack->pop_back();
            continue;
        }
        const SymbolTag::tag g = mgr->get_tag(s->get_symbol());
        // Arguments are visited only below a term with a hook. A term without one is a leaf,
        // whatever its arity, and its arguments get no words on its account.
        if (g < hooks.size() && hooks[g] && s->get_arity() > 0) {
            bool pushed = false;
            for (Term_ const* a : *s) {
                if (!is_cached(a)) {
                    stack->push_back(a);
                    pushed = true;
                }
            }
            // s is still on the stack and is looked at again once the arguments above it are done.
            if (pushed) continue;
        }
        stack->pop_back();
        call_hook(s, g);
    }
    AigList* w = lookup(t);
    // Encoding t records it a second time, on top. Dropping that entry leaves the one below the
    // subterms, so for f(x, y) with new x and y the trail ends in f, y, x.
    if (trail.size() > mark && trail.back() == t) trail.pop_back();
    return w;
}

unsigned long AigWordClausifier::bit_blast(Term_ const* t) { return (*bit_blast_term(t))[0]; }

// Tries the registered encoder, then a numeral, then a plain variable; a term that is none of
// these ends in an exception.
void AigWordClausifier::call_hook(Term_ const* t, SymbolTag::tag g) {
    // Polled once per term, before any part of its circuit is built.
    if (termination) (*termination)();
    if (logs(3)) log(3) << "calling a hook for " << t << endlog;
    if (g < hooks.size() && hooks[g]) {
        (this->*hooks[g])(t);
        return;
    }
    if (logs(1)) log(1) << "no hook for " << t << endlog;
    if (numeral(t, nullptr)) {
        word_constant(t);
        return;
    }
    if (generic_variable(t)) return;
    if (logs(1)) {
        Symbol const* sym = t->get_symbol();
        Type const* ty = sym->get_output_type();
        log(1) << "Trying to bitblast the unsuported term " << t << " type:" << ty
               << " symbol:" << sym->get_name() << " number:" << (numeral(t, nullptr) ? 1 : 0)
               << " function:" << (mgr->is_function_type(ty) ? 1 : 0)
               << " bv:" << (mgr->is_bv_type(ty) ? 1 : 0)
               << " bool:" << (ty == mgr->get_bool_type() ? 1 : 0) << endlog;
    }
    fail(t);
}

void AigWordClausifier::fail(Term_ const* t) {
    error e("not supported! ");
    e << t->to_shallow_str();
    throw Exception(e);
}

bool AigWordClausifier::labelled(unsigned long node) const {
    return labels.find(node) != labels.end();
}

// The sign follows the edge: if node 12 has literal 5, edge 12 reads 5 and edge 13 reads -5.
// Constants need no label, and l_undef means that the node has not been converted on this branch.
BvLit AigWordClausifier::lit_of(unsigned long e) const {
    auto it = labels.find(node_of(e));
    if (it != labels.end()) return complemented(e) ? -it->second : it->second;
    if (e == aig.aig_true()) return l_true;
    if (e == aig.aig_false()) return l_false;
    return l_undef;
}

// The node is also noted in the innermost backtrack point, whose removal erases the label. With no
// point open, nothing is noted and later pops leave the label in place.
void AigWordClausifier::set_label(unsigned long node, BvLit l) {
    labels[node] = l;
    if (auto* list = labelled_list()) list->push_back(node);
}

// Constants are answered here without touching the sink. A preset_node of 0 means that no literal
// is prescribed.
BvLit AigWordClausifier::convert(unsigned long e, ClauseSink* sink, unsigned long preset_node,
                                 BvLit preset_lit) {
    if (e == aig.aig_true()) return l_true;
    if (e == aig.aig_false()) return l_false;
    // Works on the shared label map and the current backtrack list, so literals given during this
    // conversion are seen by later ones and undone with the branch.
    AigClauseSink cs(mgr, sink, &labels, labelled_list());
    cs.preset_node = preset_node;
    cs.preset_lit = preset_lit;
    if (logic_synthesis) {
        aig.aig2cnf_ls(e, cs);
    } else {
        aig.aig2cnf_tseitin(e, cs);
    }
    return cs.result;
}

// Gives t's literal, preferably by naming the top gate with the proxy itself, which saves the two
// linking clauses. A constant circuit returns before the sink is asked for a proxy, so in that
// case the caller has to connect its own literal.
BvLit AigWordClausifier::bit_blast(Term_ const* t, ClauseSink* sink) {
    const unsigned long e = bit_blast(t);
    if (e == aig.aig_true()) return l_true;
    if (e == aig.aig_false()) return l_false;
    BvLit p = l_undef;
    const bool given = sink->get_proxy(t, &p);
    // The sink may have re-entered us and converted e meanwhile: test the label afterwards.
    unsigned long preset_node = 0;
    BvLit preset_lit = l_undef;
    if (given && presettable(e)) {
        preset_node = node_of(e);
        // The label belongs to the node, not the edge: for p = 7 and edge 13, node 12 must get -7
        // so that edge 13 reads 7.
        preset_lit = complemented(e) ? -p : p;
    }
    if (logs(4)) log(4) << "bit blasting term: " << t->get_id() << endlog;
    const BvLit r = convert(e, sink, preset_node, preset_lit);
    // With a preset, r already is the proxy's literal; without a proxy there is nothing to link.
    if (!given || preset_node != 0) return r;
    // The two clauses together say that r and p are equivalent.
    sink->clause(-r, p);
    sink->clause(-p, r);
    return p;
}

// Makes l equivalent to a = b. A false result means the words can never be equal and no clause was
// written, so it is up to the caller to act on l being false.
bool AigWordClausifier::bit_blast_theory_eq(BvLit l, Term_ const* a, Term_ const* b,
                                            ClauseSink* sink) {
    // The test matters beyond speed: bit_blast_term would add another trail entry for a term that
    // is already cached.
    if (!is_cached(a)) bit_blast_term(a);
    if (!is_cached(b)) bit_blast_term(b);
    const AigList& x = word_of(a);
    const AigList& y = word_of(b);
    unsigned long e = aig.aig_true();
    for (std::size_t i = 0; i < x.size(); ++i) e = aig.aig_and(e, aig.aig_iff(x[i], y[i]));
    if (e == aig.aig_false()) return false;
    if (e == aig.aig_true()) {
        // The words are equal in every assignment, so l is asserted as a unit clause.
        sink->current_clause.assign(1, l);
        sink->add_clause();
        return true;
    }
    unsigned long preset_node = 0;
    BvLit preset_lit = l_undef;
    if (presettable(e)) {
        preset_node = node_of(e);
        preset_lit = complemented(e) ? -l : l;
    }
    const BvLit r = convert(e, sink, preset_node, preset_lit);
    // Here e's node is an input or already had a literal, so l is tied to it by an equivalence.
    if (preset_node == 0) {
        sink->clause(-r, l);
        sink->clause(-l, r);
    }
    return true;
}

// Creates one new input per bit, asserts that they equal t's word, and returns their literals.
// Each bit thus has a variable of its own even where t's word holds constants or the same edge
// twice.
bool AigWordClausifier::make_bits(Term_ const* t, std::vector<BvLit>& bits, ClauseSink* sink) {
    // A caller that forgot to encode t gets it encoded rather than a read of nothing.
    assert(is_cached(t));
    if (!is_cached(t)) bit_blast_term(t);
    const std::size_t n = word_of(t).size();
    PooledWord<unsigned long> f(pool, n);
    for (std::size_t i = 0; i < n; ++i) (*f)[i] = fresh_var();
    PooledWord<unsigned long> q(pool, word_equal(*f, word_of(t)));
    const BvLit r = convert((*q)[0], sink, 0, l_undef);
    // Without this unit clause the equality would only be defined, not enforced.
    sink->current_clause.assign(1, r);
    sink->add_clause();
    bits.assign(n, l_undef);
    for (std::size_t i = 0; i < n; ++i) {
        // Fails if the conversion left a copy without a literal; bits then holds l_undef from that
        // position on.
        bits[i] = lit_of((*f)[i]);
        if (bits[i] == l_undef) return false;
    }
    return true;
}

// Makes the given literals stand for the bits of t. A new variable simply takes them as labels;
// bits that already have a circuit or a literal are tied by clauses. Any other uncached term is
// rejected by an exception.
void AigWordClausifier::set_bits(Term_ const* t, ClauseSink* sink, const std::vector<BvLit>& bits) {
    if (!is_cached(t)) {
        if (!generic_variable(t)) fail(t);
        const AigList& w = word_of(t);
        assert(w.size() == bits.size());
        for (std::size_t i = 0; i < bits.size(); ++i)
            set_label(node_of(w[i]), complemented(w[i]) ? -bits[i] : bits[i]);
        return;
    }
    if (has_hook(t)) {
        // An encoded term: tie the literal of each bit's circuit to the given bit.
        for (std::size_t i = 0; i < bits.size(); ++i) {
            // The word is looked up afresh for each bit because convert calls the sink, which may
            // re-enter this object and change the cache.
            const BvLit r = convert(word_of(t)[i], sink, 0, l_undef);
            sink->clause(-r, bits[i]);
            sink->clause(r, -bits[i]);
        }
        return;
    }
    const AigList& w = word_of(t);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        // An unlabelled bit, for instance one whose label went with a backtrack point, takes the
        // new literal at no cost. A numeral's bits read l_true or l_false here, so the clauses fix
        // the given literals to its value.
        const BvLit cur = lit_of(w[i]);
        if (cur == l_undef) {
            set_label(node_of(w[i]), complemented(w[i]) ? -bits[i] : bits[i]);
        } else {
            sink->clause(-cur, bits[i]);
            sink->clause(cur, -bits[i]);
        }
    }
}

// Only reports what is there: nothing is encoded, and terms with a hook are refused. Even on
// success single entries may be l_undef, for bits that have no literal yet.
bool AigWordClausifier::get_bits(Term_ const* t, std::vector<BvLit>& bits) {
    if (has_hook(t)) return false;
    AigList* w = lookup(t);
    if (!w) return false;
    bits.assign(w->size(), l_undef);
    for (std::size_t i = 0; i < w->size(); ++i) bits[i] = lit_of((*w)[i]);
    return true;
}

// Prepares the word only; clauses follow when an equality or an atom over t is converted.
void AigWordClausifier::notify_interface_term(Term_ const* t, ClauseSink*) {
    if (!is_cached(t)) bit_blast_term(t);
}

bool AigWordClausifier::is_terminal(Term_ const* t) const { return is_terminal_term(mgr, t); }

// Drops the words recorded since the topmost entry of t, and t's own: with trail x, t, y, z only x
// remains. A null t empties the trail. Node labels are untouched, since they belong to the graph
// and not to the terms.
void AigWordClausifier::retract_upto(Term_ const* t) {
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
        // A term can be on the trail twice; its word goes with the first entry popped, and the
        // other then finds nothing to release.
        auto it = cache.find(e);
        if (it != cache.end()) {
            pool.release(it->second);
            cache.erase(e);
        }
        if (e == t) break;
    }
}

// Forgets the literals given since the matching push. The nodes and cached words stay, so a later
// use converts the same circuit again without rebuilding it.
void AigWordClausifier::pop_backtrack_point() {
    assert(!points.empty());
    if (points.empty()) return;
    for (unsigned long n : points.back()) labels.erase(n);
    points.pop_back();
}

bool AigWordClausifier::get_new_fp_terms(std::vector<Term_ const*>& out) {
    return hand_over_terms(new_fp_terms, out);
}

}  // namespace bv
}  // namespace tarn
