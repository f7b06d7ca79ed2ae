// `NaSolverInterface`: the non-linear arithmetic solver ("na"), by incremental linearization
// over the linear solver, which treats every product of two non-numerals as a plain variable.
//
// At a complete assignment (after `build_abstract_model`) it reads the linear model, finds the
// products whose linear value disagrees with the product of their factors' values where an
// atom is not satisfied by the true values, and answers with lemmas only: it never reports a
// conflict or an implied literal. A check that finds products in conflict but no lemma raises
// `NaSolverInterface::error` (a `TheorySolver::incomplete`): the answer is unknown, never a
// guess. Every lemma is a fact of arithmetic, so lemmas survive backtracking.
//
// Created by the theory manager in its last slot, over its linear solver; claims every atom it
// is offered so that it sees the whole branch.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "numbers/numbers.h"
#include "rewriting/termnormalizer.h"
#include "theories/na/axioms.h"
#include "theories/na/linutils.h"
#include "theories/na/multaxioms.h"
#include "theories/na/namodel.h"
#include "theories/na/transcendental.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"
#include "util/hashmultiset.h"

namespace tarn {

class LaSolverInterface;
class NestedContext;

namespace na {
class Interpolator;
// Adds the processor time of a scope to a counter on every exit.
struct CpuTimeScope {
    double& total;
    double start;
    explicit CpuTimeScope(double& t);
    ~CpuTimeScope();
};
}  // namespace na

class NestedContextFactory;

class NaSolverInterface : public TheorySolver {
  public:
    class error : public TheorySolver::incomplete {
      public:
        explicit error(const std::string& msg) : incomplete(msg) {}
    };

    using TermSet = HashMultiSet<Term_ const*>;

    struct TermInfo {
        bool top_level = false;  // met as an argument of something other than a product
        TermSet atoms;           // the told atoms holding the product, with tell counts
    };

    // One bound coeff*x op rhs on a variable x, from the literal `lit`.
    struct BoundInfo {
        Term_ const* coeff;
        la::LinearTerm::op op;
        Term_ const* rhs;
        TheoryLit lit;
        bool operator<(const BoundInfo& o) const;
    };

    struct TangentFrontier {
        QNumber min_x, max_x, min_y, max_y;
    };

    // `factory` (may be null) makes the nested context of the linearization check.
    NaSolverInterface(Configuration::Theory::Na* config, TermManager* manager,
                      LaSolverInterface* la, NestedContextFactory* factory = nullptr);
    ~NaSolverInterface() override;

    const char* get_name() const override { return "na"; }
    void set_logger(Logger* l) override;
    // Also the linearization context's: its model answers value queries after the check.
    void set_termination_test(const TerminationTest* t) override;
    std::uint16_t tell_atom(Term_ const* atom) override;
    void retract_atom(Term_ const* atom) override;
    void new_decision_level() override;
    void cancel_until(int level) override;
    void push_backtrack_point() override;
    void pop_backtrack_point() override;
    bool assume(TheoryLit l) override;
    bool assume(TheoryEq* eq) override;
    bool check(bool approx) override;
    bool has_lemmas() override;
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override;
    proof::Proof* get_lemma_proof(void* data) override;
    // Lemmas are facts of arithmetic: nothing to undo.
    void retract_lemma(void*) override {}
    void build_model() override {}
    Term_ const* get_model_value(Term_ const* t) override;
    void build_abstract_model() override { abstract_model_built = true; }
    lbool equal_in_model(Term_ const*, Term_ const*) override { return l_Undef; }
    bool is_alien(Term_ const* t) override;
    bool decides_operator(SymbolTag::tag tag) const override;
    Stats get_stats() const override;
    ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override;
    // Interpolants of lemmas one side states alone, through an interpolator made on first use.
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;

    // The normal form of t under the arithmetic normalizations.
    Term_ const* norm(Term_ const* t);
    // Turns the manager's simplification on for its life when a simplifier is installed: the
    // normalization rules and the lemmas need simplified terms, also when the context builds
    // the asserted terms as given.
    struct Simplifying {
        explicit Simplifying(TermManager* m);
        ~Simplifying();
        TermManager* m;
        bool saved;
    };
    void set_axioms_filter(na::AxiomsFilter* f);
    void set_axioms_listener(na::AxiomsListener* l) { axioms_listener = l; }

    // --- monomials (namonomials.cpp) ---
    bool update_relevant(Term_ const* atom, bool adding) {
        return update_relevant_mul(atom, adding);
    }
    bool update_relevant_mul(Term_ const* atom, bool adding);
    // The summands of a sum (of_product false) or the factors of a product, by id.
    std::vector<Term_ const*> get_elements(Term_ const* t, bool of_product) const;
    bool is_poly_relevant(Term_ const* p) const;
    Term_ const* get_coeff(Term_ const* m, Term_ const* x);
    Term_ const* remove_constant_factors(Term_ const* t);

    // --- product lemmas (naproductlemmas.cpp) ---
    bool add_lemmas(int level, const hsh::HashSet<Term_ const*>& conflicts);
    void extract_bounds(TheoryLit l);

    // --- linearization check and term builders (nasatcheck.cpp) ---
    bool check_sat();
    Term_ const* make_proxy(Term_ const* t, const char* tag);
    Term_ const* make_prod(const std::vector<Term_ const*>& factors, Term_ const* skip);
    Term_ const* make_sum(const std::vector<Term_ const*>& summands, std::size_t skip);

    // --- model evaluation (namodel.cpp) ---
    bool get_value(Term_ const* t, QNumber& value, bool exact);
    lbool cmp_values(Term_ const* lhs, Term_ const* rhs, la::LinearTerm::op op);
    bool is_conflict(Term_ const* p);

    // --- tangent lemmas (natangent.cpp) ---
    std::uint64_t add_tangent_mul_lemmas(Term_ const* p);
    bool adjust_frontier(Term_ const* p, QNumber& X, QNumber& Y);
    bool adjust_inner(Term_ const* p, QNumber& X, QNumber& Y);
    bool adjust_corridor(Term_ const* p, QNumber& X, QNumber& Y, bool y_side);
    void cover_tangent_frontier(Term_ const* p,
                                const std::vector<std::pair<QNumber, QNumber>>& pts);
    void update_tangent_frontier(Term_ const* p, const QNumber& a, const QNumber& b);

    // Read access for tests.
    const hsh::HashMap<Term_ const*, TermInfo>& get_products() const { return products; }
    const hsh::HashMap<Term_ const*, TermSet>& get_var2monomial() const { return var2monomial; }
    const TermSet& get_divisions() const { return divisions; }
    const na::Lemmas& get_pending_lemmas() const { return lemmas; }
    na::MultAxioms& get_axioms() { return axioms; }
    const hsh::HashMap<Term_ const*, std::set<BoundInfo>>& get_bounds() const { return bounds; }
    const hsh::HashMap<Term_ const*, TangentFrontier>& get_tangent_frontiers() const {
        return tangent_frontiers;
    }

  private:
    struct MulVisitor;
    struct ValueKey_hash {
        std::size_t operator()(const std::pair<Term_ const*, bool>& k) const {
            return 2 * k.first->get_id() + k.second;
        }
    };

    bool is_mul(Term_ const* t) const;
    bool is_nonlinear_mul(Term_ const* t) const;
    bool is_num(Term_ const* t) const;
    bool cuts(const QNumber& a, const QNumber& b, const QNumber& X, const QNumber& Y,
              const QNumber& vp) const;
    void log_lemma(int level, const na::Clause& c);
    void release_pending_proofs();

    // Proofs handed out with their lemmas and not yet taken.
    hsh::HashSet<proof::Proof*> handed_proofs;

    Configuration::Theory::Na* config;
    LaSolverInterface* la_solver;
    NestedContextFactory* factory;
    bool abstract_model_built = false;
    hsh::HashMap<Term_ const*, TermInfo> products;
    hsh::HashMap<Term_ const*, TermSet> var2monomial;
    TermSet divisions;
    // Terms without a product or a division below them: a later atom's walk does not enter
    // them again. Emptied on pop, after the scope's atoms were retracted: a collection may
    // then reuse their terms' memory.
    hsh::HashSet<Term_ const*> mul_free;
    // The walk's marks, kept sized between atoms (each walk clears the ones it set): a fresh
    // vector per atom would cost the largest term id each time.
    std::vector<bool> mul_marks;
    std::vector<TheoryLit> trail;
    std::vector<TheoryEq*> theory_eqs;
    std::vector<std::pair<std::size_t, std::size_t>> levels;
    hsh::HashMap<Term_ const*, bool> assignment;
    hsh::HashMap<Term_ const*, TangentFrontier> tangent_frontiers;
    hsh::HashMap<Term_ const*, std::set<QNumber>> tangent_xs, tangent_ys;
    hsh::HashMap<Term_ const*, std::set<BoundInfo>> bounds;
    std::unique_ptr<NaModelEvaluator> evaluator;
    na::MultAxioms axioms;
    na::RationalApproximator rat_approx;
    na::Lemmas lemmas;
    // Proofs of the queued lemmas, in step with `lemmas`; null when proofs are off.
    std::unique_ptr<na::Proofs> lemma_proofs;
    std::unique_ptr<na::Interpolator> interpolator;
    std::unique_ptr<NestedContext> satenv;
    bool satenv_model = false;
    // The model queries of this assignment have refreshed the value caches.
    bool values_for_model = false;
    // The last final check confirmed a model with transcendental functions, which may have been
    // released since (the atoms of assumptions): no model values for it.
    bool nta_model = false;
    bool sat_check_succeeded = true;
    hsh::HashMap<Term_ const*, Term_ const*> satenv_subst;
    // Keyed by (term, exact): a linear value never passes for an exact one.
    hsh::HashMap<std::pair<Term_ const*, bool>, QNumber, ValueKey_hash> value_cache;
    std::vector<Term_ const*> value_stack;
    std::unique_ptr<Configuration> norm_config;
    TermNormalizer normalizer;
    na::NtaSolver nta;
    std::vector<TheoryLit> nta_trail;
    na::AxiomsFilter* axioms_filter = nullptr;
    na::AxiomsListener* axioms_listener = nullptr;
    std::uint64_t num_axiom_checks = 0;
    std::uint64_t num_sat_checks = 0;
    double axiom_check_time = 0;
    double sat_check_time = 0;
};

}  // namespace tarn
