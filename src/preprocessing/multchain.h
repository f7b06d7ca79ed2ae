// Canonical products: every maximal product inside a term becomes a numeral coefficient times a
// balanced product tree of its other factors in term-id order (squares paired first), so equal
// products written in other orders or groupings become one hash-consed term. The distributivity
// rule multiplies a product of sums out into a sum of canonical monomials.
//
// One `State` per engine, shared through a SharedPtr by the nine chain rules, the session handler
// (which empties the chain cache at the end of each engine run) and the distributivity rule's
// embedded chain rule. All scratch lives in the state or the rule: calls allocate only to grow.
#pragma once

#include <vector>

#include "rewriting/termnormalizer.h"
#include "terms/termmanager.h"
#include "util/hashmap.h"
#include "util/sharedptr.h"

namespace tarn {
namespace norm {

class RewriteRule_mult_chain : public TermNormalizer::norm_fun {
  public:
    struct State {
        std::vector<Term_ const*> stack;
        std::vector<Term_ const*> roots;
        std::vector<Term_ const*> work;
        TermManager::TermMap cache;
        hsh::HashSet<Term_ const*> seen;
        std::vector<bool> marks;
        // Terms whose products are all canonical in this engine run: the walk does not enter
        // them again (the engine offers every node of a long chain, each would re-walk it).
        hsh::HashSet<Term_ const*> done;
    };

    explicit RewriteRule_mult_chain(const SharedPtr<State>& state) : state(state) {}
    SymbolTag::tag get_applicant() const override { return SymbolTag::UNKNOWN; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override;
    std::string get_signature() const override {
        return "(* (* (* c a) d) b) >> (* (* a b) (* c d))";
    }
    TermNormalizer::norm_group get_group() const override { return TermNormalizer::GROUP_ARITH; }
    // The factors of a product tree (products of Real or Int opened).
    void get_ntimes_args(TermManager* mgr, Term_ const* root, std::vector<Term_ const*>& factors,
                         std::vector<Term_ const*>& work) const;
    const SharedPtr<State>& get_state() const { return state; }

  private:
    Term_ const* canonical(TermManager* mgr, Term_ const* root) const;
    SharedPtr<State> state;
};

#define TARN_CHAIN_RULE(TAG)                                                              \
    class RewriteRule_mult_chain_##TAG : public RewriteRule_mult_chain {                 \
      public:                                                                             \
        using RewriteRule_mult_chain::RewriteRule_mult_chain;                            \
        SymbolTag::tag get_applicant() const override { return SymbolTag::TAG; }          \
    };
TARN_CHAIN_RULE(EQ)
TARN_CHAIN_RULE(LEQ)
TARN_CHAIN_RULE(ITE)
TARN_CHAIN_RULE(FLOOR)
TARN_CHAIN_RULE(INT_MOD_CONGR)
TARN_CHAIN_RULE(UNKNOWN)
TARN_CHAIN_RULE(ARRAY_READ)
TARN_CHAIN_RULE(ARRAY_WRITE)
TARN_CHAIN_RULE(ARRAY_CONST)
#undef TARN_CHAIN_RULE

class MultChain_session_handler : public TermNormalizer::session_fun {
  public:
    explicit MultChain_session_handler(const SharedPtr<RewriteRule_mult_chain::State>& state)
        : state(state) {}
    void end() override {
        drop(state->cache);
        drop(state->done);
    }

  private:
    // One large session leaves a large bucket array behind; clearing it again after every
    // later small session (a model evaluates terms one at a time) would cost its capacity
    // each time, so a sparse table starts over small.
    template <class Table>
    static void drop(Table& t) {
        if (!t.empty() && t.bucket_count() > 1024 && t.size() * 8 < t.bucket_count()) {
            Table fresh;
            t.swap(fresh);
        } else {
            t.clear();
        }
    }

    SharedPtr<RewriteRule_mult_chain::State> state;
};

class RewriteRule_mult_distributivity : public TermNormalizer::norm_fun {
  public:
    // Expansions multiply: a product whose argument summand lists exceed this many pairs is
    // left alone (nested products of sums would otherwise grow exponentially).
    static constexpr std::size_t max_pairs = 4096;

    explicit RewriteRule_mult_distributivity(const SharedPtr<RewriteRule_mult_chain::State>& s)
        : chain(s) {}
    SymbolTag::tag get_applicant() const override { return SymbolTag::TIMES; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override;
    std::string get_signature() const override {
        return "(* (+ a b) (+ c d)) >> (+ (* a c) (* b c) (* a d) (* b d))";
    }
    void add_mul(TermManager* mgr, Term_ const* p) const;

  private:
    RewriteRule_mult_chain chain;
    mutable TermManager::TermMap sums;
    mutable std::vector<Term_ const*> products;
    mutable std::vector<Term_ const*> l1, l2, work;
};

}  // namespace norm
}  // namespace tarn
