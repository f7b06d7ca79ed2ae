// `FreeCoder`: elimination of unconstrained inputs. An input (uninterpreted constant) that
// first occurs in the formula being asserted, and there under exactly one parent, is free; a
// term whose free operands let it take any value of its type (the free-input tests decide per
// operator) is replaced by a fresh proxy constant, and the process repeats upward. Each proxy is
// recorded on the rewrite stack as an ad-hoc step: the model store gives the proxy a value and
// chooses the free operands of the replaced term to match.
//
// Replacement holds only while the inputs stay free. A later formula (or, through
// `restore_inputs`, an assumption or any other term handed to the engine outside the
// assertion path) that mentions such an input again gets back the equalities between the
// affected proxies and their terms, which the caller asserts with it.
//
// Protocol per asserted formula: open_session, operator() once, close_session. The solving
// context owns the coder and pairs push/pop with its rewrite stack (the stack pops first).
// Walks are iterative and use the term manager's shared visit marks.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "terms/rewritestack.h"
#include "terms/term.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class TermManager;

class FreeCoder {
  public:
    // Decides for one family of operators whether a term may be replaced. first_form: while
    // declaring (operands free in this session); otherwise re-checking a proxy's term after one
    // of its free operands was restored.
    class test_fun {
      public:
        virtual ~test_fun();
        virtual bool operator()(Term_ const* t, bool first_form) = 0;
    };

    // kind 0 proxy declared (term: the proxy, declared: the term it replaced), 1 restore
    // recorded, 2 input first seen, 3 backtrack marker.
    struct UndoStep {
        std::int32_t kind;
        Term_ const* term;
        Term_ const* declared;
    };

    // src: the proxy; dst: the term it stands for. Active while the proxy is not restored.
    class FreeCodeRewriteStep : public RewriteStep {
      public:
        FreeCodeRewriteStep(FreeCoder* coder, Term_ const* proxy) : coder(coder), proxy(proxy) {}
        void undo() override {}
        Term_ const* src() const override { return proxy; }
        Term_ const* dst() const override;
        RewriteStep* new_copy() const override { return new FreeCodeRewriteStep(coder, proxy); }
        void destroy() override { delete this; }
        bool is_adhoc() const override { return true; }
        bool is_active() const override;

      private:
        FreeCoder* coder;
        Term_ const* proxy;
    };

    FreeCoder(TermManager* mgr, RewriteStack* stack);
    virtual ~FreeCoder();
    FreeCoder(const FreeCoder&) = delete;
    FreeCoder& operator=(const FreeCoder&) = delete;

    // Uses `l` (not owned) instead of the coder's own logger.
    void set_logger(Logger* l);

    void open_session();
    // The formula with replaceable terms replaced by their proxies. Once per session.
    Term_ const* operator()(Term_ const* formula);
    // Hands over the constraints to restore (conjoin them to the converted formula).
    void close_session(Term_ const*& constraints);
    // For a term that reaches the engine outside a session (assumptions, important or
    // preferred atoms): its inputs count as seen, and those eliminated earlier get their
    // constraints back; the result is to be asserted with the term. Never inside a session.
    Term_ const* restore_inputs(Term_ const* t);

    void push_backtrack_point();
    void pop_backtrack_point();

    // Whether the model store may choose the value of t: a live proxy, or an input that is a
    // free operand of a live proxy.
    virtual bool is_proxy_for_unconstrained_term(Term_ const* t) const;

    // What the tests read.
    bool is_free_in_this_session(Term_ const* t);
    // Whether child is a live free operand recorded for parent: with parent a proxy, whether
    // the step of that proxy may choose the child's value.
    bool child_still_frees_parent_in_current_session(Term_ const* child, Term_ const* parent) const;
    TermManager* get_term_manager() const { return term_manager; }
    // The term a proxy stands for, or null.
    Term_ const* get_proxy_term(Term_ const* proxy) const;
    bool is_restored(Term_ const* t) const {
        return restored_terms.find(t) != restored_terms.end();
    }

  private:
    using TermSet = hsh::HashSet<Term_ const*>;
    using TermMap = hsh::HashMap<Term_ const*, Term_ const*>;
    using Edge = std::pair<Term_ const*, Term_ const*>;  // (operand, parent)
    struct EdgeHash {
        std::size_t operator()(const Edge& e) const {
            return static_cast<std::size_t>(e.first->get_id() * 0x9E3779B97F4A7C15ULL ^
                                            e.second->get_id());
        }
    };
    // The parents of a term that still count: how many, and the xor of their addresses (the
    // single parent when there is one).
    struct Parents {
        unsigned live = 0;
        std::uintptr_t xor_live = 0;
    };

    Logger& log();
    bool is_input(Term_ const* t) const;
    bool is_replaceable(Term_ const* t) const;
    unsigned parent_count(Term_ const* t) const;
    Term_ const* single_parent(Term_ const* t) const;
    bool has_parent(Term_ const* c, Term_ const* parent) const;
    bool clear_parent(Term_ const* c, Term_ const* parent);
    bool can_be_declared_replaceable(Term_ const* t);
    bool apply_freerulers(Term_ const* t, bool first_form);
    Term_ const* proxy_of(Term_ const* t);
    void queue(Term_ const* t);
    void clear_queue();
    Term_ const* dequeue();
    void declare_replaceable(Term_ const* t);
    Term_ const* replace_replaceable_terms(Term_ const* formula);
    Term_ const* evaluate_according_to_replacable_terms(Term_ const* formula);
    Term_ const* calculate_constraints_that_must_be_restored();
    void restore_unconstraint_formula_for_proxy(Term_ const* x, Term_ const*& formula);
    void push_steps();
    // Every distinct term of t, children before parents.
    void collect_terms(Term_ const* t, std::vector<Term_ const*>& out);

    TermManager* term_manager;
    bool owns_logger = true;
    Logger* logger;
    RewriteStack* rewrite_stack;
    std::vector<test_fun*> free_test_funs;
    bool session_open = false;
    std::deque<UndoStep> undo_trail;
    TermSet appeared_inputs;
    TermSet restored_terms;
    TermSet replaceable_terms;
    TermMap child_proxy;
    TermMap proxy_term;
    TermSet session_inputs;
    Term_ const* restore_formula = nullptr;
    std::deque<Term_ const*> work_queue;
    TermSet queued;
    hsh::HashMap<Term_ const*, Parents> session_parents;
    hsh::HashSet<Edge, EdgeHash> live_edges;
    TermMap term_proxy;
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> free_operands;
    std::vector<Term_ const*> new_proxies;
    std::uint64_t session_calls = 0;
    std::vector<Term_ const*> order;  // scratch of collect_terms
    std::vector<Term_ const*> args;
};

// The free-input tests, asked in this order. They dispatch on the tag of the head symbol.
class BVFreeCoderTest : public FreeCoder::test_fun {
  public:
    BVFreeCoderTest(TermManager* mgr, FreeCoder* coder) : mgr(mgr), coder(coder) {}
    bool operator()(Term_ const* t, bool first_form) override;

  private:
    TermManager* mgr;
    FreeCoder* coder;
};

class BoolFreeCoderTest : public FreeCoder::test_fun {
  public:
    BoolFreeCoderTest(TermManager* mgr, FreeCoder* coder) : mgr(mgr), coder(coder) {}
    bool operator()(Term_ const* t, bool first_form) override;

  private:
    TermManager* mgr;
    FreeCoder* coder;
};

class ArrayFreeCoderTest : public FreeCoder::test_fun {
  public:
    ArrayFreeCoderTest(TermManager* mgr, FreeCoder* coder) : mgr(mgr), coder(coder) {}
    bool operator()(Term_ const* t, bool first_form) override;

  private:
    TermManager* mgr;
    FreeCoder* coder;
};

}  // namespace tarn
