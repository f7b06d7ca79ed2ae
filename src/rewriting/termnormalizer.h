// `TermNormalizer`: the rule engine. Rules (`norm_fun`) are filed by the tag of the head symbol
// they rewrite; equality rules are filed a second time under the group of the argument type
// they expect, and an equality is offered only to its group's rules. `normalize` is one rewrite
// step at the root, `norm_single` the cached step the term-creation simplifier runs on every
// new term, `operator()` a full bottom-up normalisation of a formula until nothing changes.
//
// The normalizer owns every rule, global rule and session handler registered in it, and its
// own logger until `set_logger` hands it another. Its cache maps terms to terms: it must not
// outlive a garbage collection of its manager's terms. Rules must terminate as a set; a set
// that does not is stopped with an Exception (a rewrite that would close a cycle, or a full
// normalisation whose rewrites nest deeper than its chain limit), never by exhausting the
// stack.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "terms/symboltag.h"
#include "terms/term.h"
#include "util/hashmap.h"
#include "util/logger.h"

namespace tarn {

class TermManager;
class TerminationTest;

class TermNormalizer {
  public:
    // The kind of an equality, from the type of its first argument.
    enum norm_group : std::uint32_t {
        GROUP_OTHER = 0,  // Booleans, user and enumerated sorts, rounding modes, ...
        GROUP_ARITH = 1,  // Real or Int
        GROUP_BV_FP = 2,  // bit-vectors and floating point
        GROUP_ARRAY = 3,
    };
    static constexpr std::uint32_t num_groups = 4;

    // A rewrite rule for terms whose head has tag get_applicant() (for EQ: equalities of group
    // get_group()). operator() stores an equivalent replacement in *out and returns true, or
    // returns false; it must not change its input. Returning the input itself counts as not
    // applying.
    class norm_fun {
      public:
        virtual ~norm_fun();
        virtual SymbolTag::tag get_applicant() const = 0;
        virtual bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const = 0;
        // Text of the rule for the log.
        virtual std::string get_signature() const = 0;
        virtual norm_group get_group() const { return GROUP_OTHER; }
    };

    // A rule over a whole formula, tried once on the root before the bottom-up pass.
    class global_norm_fun : public norm_fun {
      public:
        SymbolTag::tag get_applicant() const override { return SymbolTag::UNKNOWN; }
    };

    // Hooks around each full normalisation (none around norm_single).
    class session_fun {
      public:
        virtual ~session_fun();
        virtual void begin() {}
        virtual void end() {}
    };

    // Default limit on the rewrites that lead, in one full normalisation, from a term of the
    // input to a term the pass visits (a rewritten node, then the parts of its outcome, ...).
    static constexpr std::uint32_t default_max_chain = 1000000;

    explicit TermNormalizer(TermManager* mgr, std::uint32_t max_chain = default_max_chain);
    ~TermNormalizer();
    TermNormalizer(const TermNormalizer&) = delete;
    TermNormalizer& operator=(const TermNormalizer&) = delete;

    // Takes ownership; rules of one tag (or group) are tried in registration order.
    void register_rule(norm_fun* rule);
    void register_global_rule(global_norm_fun* rule);
    void register_session_handler(session_fun* handler);

    // Uses `logger` (not owned) from now on, dropping the own one.
    void set_logger(Logger* logger);
    // The full normalisation polls `test` (not owned; null for none) as it goes; a firing
    // test leaves the pass half done.
    void set_termination_test(const TerminationTest* test) { termination_test = test; }
    // The logger on section "NORM" at `level`; a shown message starts with "TermNormalizer - ".
    Logger& log(int level);

    // The group of equalities whose first argument has type t.
    norm_group get_group(Type const* t) const;

    // One uncached rewrite step at the root of t.
    Term_ const* normalize(Term_ const* t);
    // The end of the cache chain from t (t itself when not cached). Shortens the chain.
    Term_ const* find_in_cache(Term_ const* t) const;
    // One cached rewrite step: a term rewritten before yields the end of its chain.
    Term_ const* norm_single(Term_ const* t);
    // Full bottom-up normalisation. Must not be re-entered from a rule of this normalizer.
    Term_ const* operator()(Term_ const* root);

    // Number of cache entries (for tests and statistics).
    std::size_t cache_size() const { return cache.size(); }

  private:
    void log_rewrite(const norm_fun* rule, Term_ const* from, Term_ const* to);
    // Records t -> u, refusing an entry that closes a cycle.
    void record(Term_ const* t, Term_ const* u);
    [[noreturn]] void throw_nontermination(Term_ const* t) const;

    TermManager* mgr;
    Logger* logger;
    bool own_logger = true;

    std::vector<norm_fun*> by_tag[SymbolTag::LAST + 1];
    std::vector<norm_fun*> by_group[num_groups];
    std::vector<global_norm_fun*> global_rules;
    std::vector<session_fun*> sessions;

    std::uint32_t max_chain;
    const TerminationTest* termination_test = nullptr;
    unsigned poll_count = 0;
    // Chains are shortened by lookups, which leave every end unchanged.
    mutable hsh::HashMap<Term_ const*, Term_ const*> cache;

    // Traversal stack of the full normalisation: a term and the number of rewrites that led
    // to it from the node first pushed.
    std::vector<std::pair<Term_ const*, std::uint32_t>> stack;
    std::vector<Term_ const*> argbuf;
};

}  // namespace tarn
