// `fp::FpIntervalInterpolator`: Craig interpolants of the interval solver's conflicts. The proof
// of one conflict (hypotheses, interval lemmas and resolution chains, or one of the three
// rounding-mode proof kinds) is coloured by the request's classifier and turned into a formula
// over shared terms by McMillan's, the symmetric or the inverse McMillan system, after an
// attempt at equality inlining when asked for.
//
// Owned by the interval solver, which makes it on its first interpolation request. Every
// request clears the per-request maps (they keep their capacity); only the six rounding-mode
// equalities persist. Proofs and terms are borrowed; no proof reference is taken or released.
// Every walk runs over `to_process`, so proof depth is bounded by memory only, and each node of
// a proof DAG is coloured once and interpolated once.
//
// Declarations only: the implementation lives in interpolation/fpicinterpolator.cpp, the
// query dump in api/fpicinterpolatordump.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interpolation/interpolator.h"
#include "terms/term.h"
#include "terms/theorylit.h"
#include "theories/fpic/fpicproof.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class TermManager;

namespace itp {
class TheoryAtomClassifier;
}

namespace fp {

// The system of `theory.fp.interpolation_mode` m (equalities are inlined when m is even):
// McMillan for 0 and 1, symmetric for 2 and 3, inverse McMillan for 4 and 5, McMillan above.
inline itp::Interpolator::Algorithm interpolation_algorithm(int m) {
    if (m == 2 || m == 3) return itp::Interpolator::SYMMETRIC;
    if (m == 4 || m == 5) return itp::Interpolator::MCMILLAN_PRIME;
    return itp::Interpolator::MCMILLAN;
}

class FpIntervalInterpolator {
  public:
    // The numbers are the classifier statuses the colours come from.
    enum Color { COLOR_A = 0, COLOR_B = 1, COLOR_AB = 2 };

    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    FpIntervalInterpolator(TermManager* mgr, bool inline_eq,
                           itp::Interpolator::Algorithm algorithm);
    ~FpIntervalInterpolator();
    FpIntervalInterpolator(const FpIntervalInterpolator&) = delete;
    FpIntervalInterpolator& operator=(const FpIntervalInterpolator&) = delete;

    // The interpolant of the conflict proved by p, never null; throws `error` for a proof that
    // does not fit (a null p is an "unknown proof step").
    Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, FpIntervalProof* p);

    // Debug dumps into the current directory; nothing in the system calls them. After an
    // interpolation of p: "a_impl_itp_N.smt2" (A and not itp) and "b_and__itp_N.smt2" (B and
    // itp), both unsatisfiable for a correct interpolant.
    void debug_dump_interpolation_check(FpIntervalProof* p, Term_ const* itp);
    // The conflict of p as an interpolation query script (needs the last request's classifier).
    void debug_dump_interpolation_query(FpIntervalProof* p, const std::string& filename);
    // The dumps log a file they cannot write through l (not owned; may be null).
    void set_logger(Logger* l) { logger = l; }

    // Internal steps, public for the tests.
    Term_ const* do_get_interpolant(FpIntervalProof* p);
    Term_ const* get_eq_interpolant(FpIntervalProof* p);
    void assign_colors(FpIntervalProof* p);
    void handle_hyp(FpIntervalHyp* h);
    void handle_lemma(FpIntervalLemma* l);
    void handle_res(FpIntervalRes* r);
    Color color(TheoryLit l) const;
    Color color(const FpBoundLit& b) const;
    Color color(FpIntervalProof const* p) const;
    Term_ const* find_in_cache(FpIntervalProof const* p) const;
    void store_in_cache(FpIntervalProof const* p, Term_ const* t);

    struct TermIdHash {
        std::size_t operator()(Term_ const* t) const { return t->get_id(); }
    };
    // A key's value_lit has its negation bit clear and its term is never null.
    struct BoundHash {
        std::size_t operator()(const FpBoundLit& b) const {
            return static_cast<std::size_t>((std::uint64_t(b.bounded_term->get_id()) << 32) +
                                            std::uint64_t(b.value_lit.word()));
        }
    };

    TermManager* mgr;
    bool inline_eq;
    itp::Interpolator::Algorithm algorithm;
    itp::TheoryAtomClassifier* classifier = nullptr;
    hsh::HashMap<FpIntervalProof const*, Term_ const*> cache;
    std::vector<FpIntervalProof*> to_process;
    hsh::HashMap<Term_ const*, Color, TermIdHash> lit_colors;
    hsh::HashMap<FpBoundLit, Color, BoundHash> bound_colors;
    hsh::HashMap<FpIntervalProof const*, Color> proof_colors;
    std::vector<Term_ const*> rounding_eqs;
    Logger* logger = nullptr;

  private:
    Term_ const* common_rounding_lemma_interpolant(Term_ const* t);
    Term_ const* symbolic_rounding_interpolant(FpIntervalSymbolicRounding* p);
    Term_ const* rounding_eq_interpolant(FpRoundingEqProof* p);
    void color_hyp(FpIntervalHyp* h);
    void color_lemma(FpIntervalLemma* l);
    // An AB colour resolved by the algorithm: `for_node` picks the table of hypotheses and
    // lemmas (AB is B under the symmetric system), else that of literals (AB stays AB).
    Color resolve(Color c, bool for_node) const;
    Term_ const* lit_term(TheoryLit l) const;
    // Pushes the premises of a resolution node on `to_process`.
    void push_premises(FpIntervalRes* r);
    // The hypotheses' literals by `classify_atom` of their atoms: A-local ones to a, B-local
    // ones to b, those of both groups to both lists, or, with `inlining`, none: the walk stops
    // and returns false. With `inlining` each hypothesis's colour is recorded. Uses `cache` as
    // visited set.
    bool collect_hyps(FpIntervalProof* p, std::vector<TheoryLit>& a, std::vector<TheoryLit>& b,
                      bool inlining);
};

}  // namespace fp
}  // namespace tarn
