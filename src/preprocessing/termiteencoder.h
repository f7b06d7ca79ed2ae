// `TermIteEncoder`: the constraint encoder's handler of term if-then-else. Before the encoding
// walk, `simplify` rewrites a whole formula: an optional minimization (an ite nested in the then
// branch of an ite with the same condition is its own then branch), then the basic
// simplifications (redundant nesting; a two-argument predicate over ite trees of constants
// becomes Boolean structure). As an encoder, each remaining ite keeps its place and gets the
// two axioms ¬c ∨ (t = a) and c ∨ (t = b).
//
// The memo tables of the basic simplifications live as long as the object (the constraint
// encoder builds a new one on every reset). No walk recurses on term depth.
#pragma once

#include <cstdint>
#include <vector>

#include "preprocessing/constraintencoder.h"

namespace tarn {

class TermIteEncoder : public ConstraintEncoder::enc_fun, public TermVisitorCallback {
  public:
    TermIteEncoder(TermManager* manager, bool ite_minimization, int ite_minimization_call_limit,
                   bool term_ite_simplification);

    SymbolTag::tag get_tag() const override { return SymbolTag::ITE; }
    bool operator()(TermManager* manager, Term_ const* term, Term_ const*& out,
                    std::vector<Term_ const*>& axioms,
                    hsh::HashSet<Term_ const*>& added_constants) override;

    // The whole-formula simplification; uses the manager's shared visit marks.
    Term_ const* simplify(Term_ const* t);
    void set_termination_test(TerminationTest const* test) { termination_test = test; }

    int visit(Term_ const* t, bool pre) override;

    struct SimpleConvKey {
        Symbol const* p;
        Term_ const* a;
        Term_ const* b;
        bool operator==(const SimpleConvKey& o) const { return p == o.p && a == o.a && b == o.b; }
    };
    struct SimpleConvHash {
        std::size_t operator()(const SimpleConvKey& k) const {
            return static_cast<std::size_t>((k.a->get_id() << 32) + k.b->get_id() +
                                            k.p->get_id());
        }
    };

  private:
    Term_ const* aggressively_simplify(Term_ const* t);
    Term_ const* do_basic_simplifications(Term_ const* t);
    Term_ const* do_trivial_ite_simplifications(Term_ const* t);
    Term_ const* do_simplify_special_case(Term_ const* u);
    bool can_use_simple_conversion(Term_ const* v) const;
    Term_ const* do_simple_conversion(Term_ const* v);
    Term_ const* do_simple_conversion(Symbol const* p, Term_ const* a, Term_ const* b);
    Term_ const* make_bool_ite(Term_ const* c, Term_ const* x, Term_ const* y);
    int visit_simpl_1(Term_ const* u, bool pre);
    int visit_simpl_2(Term_ const* v, bool pre);
    bool is_ite(Term_ const* t) const { return manager->is_term_ite(t->get_symbol()); }
    void poll() const;

    TermManager* manager;
    TerminationTest const* termination_test = nullptr;
    bool ite_minimization;
    int ite_minimization_call_limit;
    std::uint64_t calls = 0;
    TermManager::TermMap simplified;
    TermManager::TermMap converted;
    hsh::HashSet<Term_ const*> assumed;
    hsh::HashSet<Term_ const*> stable;
    hsh::HashMap<SimpleConvKey, Term_ const*, SimpleConvHash> conversions;
    bool term_ite_simplification;
    int mode = 0;
    TermVisitor<TermIteEncoder> visitor;
    // The special case walks inside the outer walk, so over marks of its own.
    std::vector<bool> private_marks;
    TermVisitor<TermIteEncoder> inner_visitor;
    std::vector<Term_ const*> args;
};

}  // namespace tarn
