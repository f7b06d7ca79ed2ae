// `ConstraintEncoder`: the last rewriting pass before clause conversion. Operators that no theory
// solver decides as they stand (term if-then-else, non-linear products, division, floor,
// congruences, powers, conversions between integers and bit-vectors, ...) get defining axioms
// from per-operator encoders; an encoder may also name a replacement term. The result is the
// rewritten formula conjoined with its axioms, equisatisfiable with the input under the
// configured semantics. Owned by the solving context; replacements are recorded on its
// RewriteStack so that model building can value the replaced terms.
//
// Fresh names come from term ids, widths and formats, never from counters: encoding a term
// twice yields the same constants and axioms.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "terms/symboltag.h"
#include "terms/termmanager.h"
#include "terms/termvisitor.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class BoolArgPurifier;
class RewriteStack;
class TerminationTest;
class TermIteEncoder;
namespace itp {
class AtomClassifier;
}

class ConstraintEncoder : public TermVisitorCallback {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    struct config {
        bool interpolation_ite_elimination = false;
        bool term_ite_simplification = true;
        bool ite_minimization = false;
        int ite_minimization_call_limit = 150000;
        bool bv_div_by_zero_uf = false;
        bool fp_minmax_zero_uf = false;
        bool times_zero_line = false;
        bool na_div_by_zero_uf = true;
        bool fp_to_bv_overflow_uf = false;
    };

    // The encoder of one operator. Called with out null; appends axioms (never removes any),
    // inserts every fresh constant into added_constants, may set out to a replacement of the
    // same type.
    class enc_fun {
      public:
        virtual ~enc_fun();
        virtual SymbolTag::tag get_tag() const = 0;
        virtual bool operator()(TermManager* manager, Term_ const* term, Term_ const*& out,
                                std::vector<Term_ const*>& axioms,
                                hsh::HashSet<Term_ const*>& added_constants) = 0;
    };

    // Several encoders for one tag, called in order; each later one sees the replacement of
    // the one before. Stops after the first success unless `go_on` is set.
    class chain_enc : public enc_fun {
      public:
        chain_enc(SymbolTag::tag tag, bool go_on) : tag(tag), go_on(go_on) {}
        ~chain_enc() override;
        void add(enc_fun* e) { members.push_back(e); }
        SymbolTag::tag get_tag() const override { return tag; }
        bool operator()(TermManager* manager, Term_ const* term, Term_ const*& out,
                        std::vector<Term_ const*>& axioms,
                        hsh::HashSet<Term_ const*>& added_constants) override;

      private:
        SymbolTag::tag tag;
        bool go_on;
        std::vector<enc_fun*> members;
    };

    ConstraintEncoder(TermManager* manager, config cfg, RewriteStack* rewrite_stack);
    ~ConstraintEncoder() override;
    ConstraintEncoder(const ConstraintEncoder&) = delete;
    ConstraintEncoder& operator=(const ConstraintEncoder&) = delete;

    // Encodes one asserted formula: the rewritten formula with every axiom conjoined
    // (left-nested, in production order). Walks over the manager's shared visit marks.
    // Throws `error` (term-ite simplification without the manager's simplification) and lets
    // the manager's errors and TerminationTest::terminated through.
    Term_ const* operator()(Term_ const* formula);
    // Encodes one term outside the assertion flow (assumptions, all-SAT atoms): appends its
    // axioms to *axioms and returns the term with the replacements substituted.
    Term_ const* encode(Term_ const* term, std::vector<Term_ const*>* axioms);
    // Forgets the term-ite memo tables, the fresh constants and takes a new rewrite stack
    // (after a pop or a reset of the assertions). Fresh function symbols stay.
    void reset(RewriteStack* rewrite_stack);
    // The classifier of the interpolation groups (names of ".constr" constants).
    void set_classifier(itp::AtomClassifier* c) { classifier = c; }
    void set_termination_test(TerminationTest const* test);
    const hsh::HashSet<Term_ const*>& get_added_constants() const { return added_constants; }

    // TermVisitor callback of the encoding walk.
    int visit(Term_ const* t, bool pre) override;

  private:
    void walk(Term_ const* t, std::vector<bool>* marks);
    void begin_walk();
    // Puts the axioms and the constr terms into the order of their terms' pre-visits.
    void end_walk();
    // With Bool arguments allowed, purifies the terms from `first` on in place and appends the
    // proxies' definitions; otherwise nothing.
    void purify_bool_args(std::vector<Term_ const*>& terms, std::size_t first);
    Term_ const* make_constr_const(Term_ const* c);
    // The numeral an arithmetic operator over numerals stands for, or null.
    Term_ const* fold_numerals(Term_ const* t) const;
    void register_encoder(enc_fun* e);

    TermManager* manager;
    config cfg;
    RewriteStack* rewrite_stack;
    TerminationTest const* termination_test = nullptr;
    std::vector<Term_ const*> axioms;
    TermManager::TermMap replacements;
    hsh::HashMap<SymbolTag::tag, enc_fun*> encoders;
    TermIteEncoder* ite_encoder = nullptr;
    BoolArgPurifier* purifier = nullptr;
    itp::AtomClassifier* classifier = nullptr;
    TermVisitor<ConstraintEncoder> visitor;
    hsh::HashSet<Term_ const*> added_constants;
    std::vector<bool> marks;
    std::vector<Term_ const*> constr_terms;
    // Per walk: the pre-visit ranks of the open terms, of each axiom and of each constr term.
    std::vector<std::uint64_t> open_ranks;
    std::vector<std::uint64_t> axiom_ranks;
    std::vector<std::uint64_t> constr_ranks;
    std::uint64_t next_rank = 0;
    std::vector<Term_ const*> rebuilt_args;
    std::vector<std::size_t> perm;
    std::vector<Term_ const*> scratch;
};

// The encoder of the SAT engine's trail scripts (DpllSolver::dump_trail_smtlib): term ITEs
// eliminated, division by zero and out-of-range float conversions as uninterpreted functions;
// the axioms are dropped. The encoder lives as long as the returned function.
std::function<Term_ const*(Term_ const*)> make_trail_dump_encoder(TermManager* manager);

}  // namespace tarn
