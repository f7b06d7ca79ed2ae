// la::Interpolator: partial interpolants of LA and LA(Z) lemma proofs, splits of LA proofs over
// AB-mixed equalities, external proofs and debug output of LA proofs.
//
// An LA proof is a Farkas combination: hypotheses (asserted constraints) combined with
// non-negative factors. The walk gives every node a summary, the combination of the A-local
// hypotheses below it as a list of entries (coefficient, E) each reading 0 <= c * E; entries
// that share an A-local variable are joined, so the root's summary names only shared
// variables. A negative coefficient of the epsilon variable (-1) makes an entry strict.
//
// One per LA solver, made on its first request and kept; not reentrant. Everything a request
// makes (summaries, equations, tightening variables, guards) lives until the next request
// starts or this one ends (`clear_cache`). Ids follow `ItpLinearTermMapper`.
#pragma once

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "interpolation/laitpmapper.h"
#include "interpolation/tclassifier.h"
#include "numbers/numbers.h"
#include "sat/proof.h"
#include "terms/term.h"
#include "terms/theorylit.h"
#include "theories/la/laequation.h"
#include "theories/la/laproof.h"
#include "theories/la/termmapper.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class ExternalProof;
class ProofManager;
class TermManager;
class TerminationTest;

namespace itp {
class EqItpMap;
}
namespace laz {
class LaZBBLemma;
class LaZEqSubProof;
class LaZInternalBBProof;
class LaZTighteningProof;
}  // namespace laz

namespace la {

class Solver;

class Interpolator {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    enum Mode { SINGLE_A = 0, MULTIPLE_A = 1, SINGLE_NEGATED_B = 2 };
    static Mode mode_of_option(int option) {
        return option == 1 ? MULTIPLE_A : option == 2 ? SINGLE_NEGATED_B : SINGLE_A;
    }

    // 0 <= coeff * eq; a null coefficient is 1. Neither pointer is owned by the entry.
    struct Entry {
        const QNumber* coeff;
        Equation* eq;
    };
    typedef std::vector<Entry> Summary;
    typedef hsh::HashSet<Term_ const*> TermSet;

    struct SplitData {
        proof::Proof* A_proof = nullptr;
        proof::Proof* B_proof = nullptr;
        Equation* A_eq = nullptr;
        Equation* B_eq = nullptr;
    };

    struct LaZModEqPattern {
        Term_ const* shared_term = nullptr;
        Symbol const* congr_symbol = nullptr;
        QNumber coeff_gcd;
        QNumber offset;
        QNumber scale;
    };

    Interpolator(TermManager* manager, Solver* solver, ItpLinearTermMapper* mapper, Mode mode,
                 bool use_floor);
    ~Interpolator();
    Interpolator(const Interpolator&) = delete;
    Interpolator& operator=(const Interpolator&) = delete;

    void set_termination_test(const TerminationTest* t) { termination_test = t; }

    // ---- requests (each clears the per-request state at its start and on every exit)
    Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p);
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                              proof::Proof* p, itp::EqItpMap& map);
    // Null when some node cannot be converted; never throws for lack of a rule.
    ExternalProof* get_external_proof(ProofManager* pm, proof::Proof* p);

    // ---- the walk
    Term_ const* do_get_interpolant(proof::Proof* root);
    Term_ const* get_interpolant_from_split_lemma(const LaEqSplitLemma* l);
    Term_ const* get_interpolant_from_unit_lemma(const LaUnitLemma* l);

    // ---- LA(Z) roots
    Term_ const* get_interpolant_from_laz_eqproof(const laz::LaZEqSubProof* p);
    Term_ const* build_laz_mod_eq_term(Equation* e);
    Term_ const* get_interpolant_from_laz_bb_lemma(const laz::LaZBBLemma* l);
    Term_ const* do_get_laz_bb_interpolant(laz::LaZInternalBBProof* p);
    void map_laz_bb_tlit(int c, const LinearTerm& t);

    // ---- summaries and terms
    Equation* get_as_rhs(int c, int dir);
    Equation* get_comb(const QNumber* c1, Equation* e1, const QNumber* c2, Equation* e2);
    void combine_eq_coeff_lists(const Summary& l1, const Summary& l2, Summary* out,
                                const TermSet& bvisible);
    Term_ const* build_term_from_eq_list(const Summary& s);
    Term_ const* build_leq_term(const Equation* e, bool as_atom);
    Equation* build_equation(Summary& s);
    static void sub_equation(Equation* e, const Equation& f);
    static void add_equation(Equation* e, const QNumber& q, const Equation& f);
    static void add_to_linear(LinearTerm& l, const Equation& e, bool negate);
    static bool linear_equal(const LinearTerm& a, const LinearTerm& b);
    void do_make_linear_expr(Term_ const* t, Equation& e);
    bool make_linear_exprs(Term_ const* x, Term_ const* y, const LinearTerm& l0, Equation& ex,
                           Equation& ey);
    std::pair<LaFakeHyp*, LaFakeHyp*> make_fake_hyp(Term_ const* x, Term_ const* y, Term_ const* m,
                                                    const LaHyp* h, const Equation* e1,
                                                    const Equation* e2);
    void collect_vars(Term_ const* atom, TermSet* out);
    std::string coefflist_to_str(const Summary& s) const;

    // ---- LA(Z) tightening
    void handle_tightproof(laz::LaZTighteningProof* t, TermSet& bvisible);
    void handle_tightproof_floor(laz::LaZTighteningProof* t, TermSet& bvisible);
    // (t, s, strict): the scaled variable-free part as a sum, the scale, its strictness.
    struct LeqPattern {
        Term_ const* term;
        QNumber scale;
        bool strict;
    };
    LeqPattern build_laz_leq_pattern(Equation* e);
    LaZModEqPattern build_laz_mod_eq_pattern(Equation* a);
    struct TVarValue {
        int var;
        QNumber coeff;
        QNumber value;
    };
    Term_ const* build_laz_tight_subterm(const LeqPattern& p,
                                         const std::vector<LaZModEqPattern>& patterns,
                                         const std::vector<TVarValue>& tuple);
    bool get_laz_next_tvar_values(std::vector<TVarValue>& tuple);

    // ---- debug output
    std::ostream& debug_dump(const LaProof* p);
    void do_debug_dump(const LaProof* p, int depth);
    void debug_dump_interpolation_check(proof::Proof* p, Term_ const* itp);

    // ---- small services
    Summary* find_in_cache(const proof::Proof* p) const;
    Summary* store_in_cache(const proof::Proof* p);
    void clear_cache();
    void clear_split_cache();
    itp::TheoryAtomClassifier::status classify(Term_ const* t) const;
    TheoryLit to_lit(int c);
    LinearTerm linear_term(int c);
    bool is_zero_constr(int c) const { return c == zero_constraint; }
    Equation* get_zero() { return &zero; }
    LaHyp* get_zero_proof();
    // The copy of a summary with every entry's coefficient times f (null f: unchanged).
    Summary scaled(const Summary& s, const QNumber* f);
    const QNumber* keep(const QNumber& q);
    Equation* new_equation();

    itp::TheoryAtomClassifier* get_classifier() const { return classifier; }
    ItpLinearTermMapper* get_mapper() const { return mapper; }
    int get_dump_counter() const { return dump_counter; }

    // Guard: bounded rendering of the congruence form.
    static constexpr std::size_t kMaxDisjuncts = 100000;

  private:
    // Clears the per-request state when a request starts and whatever way it ends, and puts
    // back what a request changes for its own duration (flipped classifier, B&B mode).
    struct RequestScope {
        Interpolator* itp;
        explicit RequestScope(Interpolator* i);
        ~RequestScope();
    };

    void handle_hyp(LaHyp* h, TermSet& bvisible);
    void handle_fakehyp(LaFakeHyp* f, TermSet& bvisible);
    void handle_comb(LaComb* n, TermSet& bvisible);
    void handle_comb_imp(LaCombImp* m, TermSet& bvisible);
    void handle_neq(LaNeq* q);
    Term_ const* render_laz(const Equation& e);
    // Equation of a linear constraint as 0 <= E (table of get_as_rhs).
    Equation* rhs_of(const LinearTerm& l, int dir);
    // Side of an atom for the walk's hypotheses: 1 B, 0 A; throws msg otherwise.
    int hyp_side(TheoryLit l, const char* msg);
    void split_handle_hyp(LaHyp* h, Term_ const* atom, bool splitting, itp::EqItpMap& map);
    void split_handle_comb(LaComb* c, bool splitting);
    void split_handle_comb_imp(LaCombImp* m, bool splitting, itp::EqItpMap& map);
    void split_handle_fakehyp(LaFakeHyp* f, bool splitting);
    SplitData* find_split(const proof::Proof* p);

    TermManager* manager;
    Solver* solver;
    ItpLinearTermMapper* mapper;
    itp::TheoryAtomClassifier* classifier = nullptr;
    Mode mode;
    bool use_floor;
    hsh::HashMap<const proof::Proof*, Summary*> cache;
    int epsilon_var;
    int zero_constraint;
    Equation zero;
    std::vector<proof::Proof*> proof_stack;
    std::vector<Term_ const*> term_stack;
    TermSet visited;
    hsh::HashMap<const proof::Proof*, SplitData> split_cache;
    std::vector<Equation*> equations;
    LaHyp* zero_proof = nullptr;
    int dump_counter = 1;
    hsh::HashMap<int, std::pair<QNumber, Equation*>> tvar_map;
    std::vector<Equation*> laz_guards;
    hsh::HashMap<int, TheoryLit> bb_tlits;
    bool laz_bb_mode = false;
    // Coefficients computed in a request (products of factors); cleared with the cache.
    std::deque<QNumber> numbers;
    // The flipped classifier of a SINGLE_NEGATED_B request.
    std::unique_ptr<itp::TheoryAtomClassifier> flipped;
    TermSet bvisible;
    const TerminationTest* termination_test = nullptr;
};

}  // namespace la
}  // namespace tarn
