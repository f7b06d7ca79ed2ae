// `StdTermSimplifier`: the term-creation simplifier a `TermManager` consults for every
// application it builds while term simplification is on. It dispatches on the head's tag to one
// per-operator simplification (`simpl_fun`), then runs one cached rewrite step of its embedded
// rule engine on the result. Because every make_ operation passes through it, terms are
// simplified bottom-up by construction.
//
// The simplifier owns its simplifications and its normalizer (which owns the rules). Its caches
// hold terms: replace it after every garbage collection of the manager. The hook is re-entrant
// (simplifications build terms through the manager); each nesting level gets its own argument
// vector, and nesting deeper than `max_nesting` (a rewrite chain that never ends) raises an
// Exception instead of exhausting the stack.
#pragma once

#include <deque>
#include <vector>

#include "rewriting/termnormalizer.h"
#include "terms/termmanager.h"

namespace tarn {

class StdTermSimplifier : public TermSimplifier {
  public:
    // A per-operator simplification: returns the term standing for s applied to args, never
    // null. It may reorder or overwrite args (the caller's scratch) before building.
    class simpl_fun {
      public:
        virtual ~simpl_fun();
        // Base: the plain hash-consed application.
        virtual Term_ const* operator()(TermManager* mgr, Symbol const* s,
                                        std::vector<Term_ const*>& args);
    };

    static constexpr unsigned max_nesting = 1000;

    // Registers the standard simplifications and rules for mgr.
    explicit StdTermSimplifier(TermManager* mgr);
    ~StdTermSimplifier() override;
    StdTermSimplifier(const StdTermSimplifier&) = delete;
    StdTermSimplifier& operator=(const StdTermSimplifier&) = delete;

    // Takes ownership of f for tag. A tag already taken throws Exception "simplification for
    // SymbolTag::X already registered", and f stays with the caller.
    void register_simplification(SymbolTag::tag tag, simpl_fun* f);
    // Hands a rule to the embedded normalizer, which takes ownership.
    void register_normalization(TermNormalizer::norm_fun* rule);
    void set_logger(Logger* logger) { normalizer.set_logger(logger); }
    TermNormalizer& get_normalizer() { return normalizer; }

    // The hook: null for constants, otherwise the simplified and normalised term.
    Term_ const* operator()(Symbol const* s, const std::vector<Term_ const*>& args) override;

  private:
    TermManager* mgr;
    simpl_fun* table[SymbolTag::LAST + 1] = {};
    TermNormalizer normalizer;
    // One argument vector per nesting level; a deque keeps references stable as it grows.
    std::deque<std::vector<Term_ const*>> scratch;
    unsigned depth = 0;
};

}  // namespace tarn
