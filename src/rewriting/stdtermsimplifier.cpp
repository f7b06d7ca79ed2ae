// The term-creation hook: tag dispatch, per-level argument scratch, nesting guard, and the
// normalisation step.
#include "rewriting/stdtermsimplifier.h"

#include <cassert>

#include "rewriting/termsimplifications.h"

namespace tarn {

// Builds an application by copying its arguments, letting the function filed under the head's tag
// construct the term, or the manager itself when that slot is empty, and passing the result
// through one normalizer step. The constructor has the standard functions and rules registered,
// and destruction frees them. Construction may call back into the hook, so depth selects a
// separate scratch vector for each nested call.
StdTermSimplifier::simpl_fun::~simpl_fun() = default;

Term_ const* StdTermSimplifier::simpl_fun::operator()(TermManager* mgr, Symbol const* s,
                                                      std::vector<Term_ const*>& args) {
    return mgr->do_make_term(s, args);
}

StdTermSimplifier::StdTermSimplifier(TermManager* mgr) : mgr(mgr), normalizer(mgr) {
    termsimpl::register_standard_simplifications(mgr, this);
}

StdTermSimplifier::~StdTermSimplifier() {
    // Slots of tags without a simplification are null, which delete ignores.
    for (simpl_fun* f : table) {
        delete f;
    }
}

void StdTermSimplifier::register_simplification(SymbolTag::tag tag, simpl_fun* f) {
    assert(tag <= SymbolTag::LAST);
    if (table[tag]) {
        throw Exception("simplification for " + SymbolTag::to_str(tag) + " already registered");
    }
    table[tag] = f;
}

void StdTermSimplifier::register_normalization(TermNormalizer::norm_fun* rule) {
    normalizer.register_rule(rule);
}

namespace {

struct NestingGuard {
    unsigned& depth;
    explicit NestingGuard(unsigned& d) : depth(d) { ++depth; }
    ~NestingGuard() { --depth; }
};

}  // namespace

Term_ const* StdTermSimplifier::operator()(Symbol const* s, const std::vector<Term_ const*>& args) {
    if (args.empty()) {
        return nullptr;
    }
    if (depth >= max_nesting) {
        throw Exception("term simplification does not terminate: more than " +
                        std::to_string(max_nesting) + " nested rewrites building " + s->get_name());
    }
    // Depth moves by one per nested call, so at most one vector is lacking here.
    if (scratch.size() <= depth) {
        scratch.emplace_back();
    }
    // `args` may be the manager's own buffer, which the simplification's first make_ call
    // refills: work on this level's copy.
    std::vector<Term_ const*>& a = scratch[depth];
    a.assign(args.begin(), args.end());
    // Raised before dispatch so that a nested call takes the next vector and leaves this one
    // alone; the destructor lowers it again even when a simplification throws.
    NestingGuard guard(depth);
    simpl_fun* f = table[mgr->get_tag(s)];
    Term_ const* t = f ? (*f)(mgr, s, a) : mgr->do_make_term(s, a);
    assert(t);
    return normalizer.norm_single(t);
}

}  // namespace tarn
