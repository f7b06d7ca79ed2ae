// `bv::lazy::Interpolator`: theory interpolants of the lazy bit-vector solver's conflicts. The
// solver builds one on its first interpolation request, keeps it for its lifetime and hands it
// every conflict as a `BvProof`. The driver owns up to three techniques and asks them in the
// order of its mode; the first non-null answer wins, and the bit-level technique, always last,
// always answers. Errors pass through uncaught and leave the driver usable.
//
// Declarations only: the techniques live in interpolation/ (above the theories), which also
// holds the implementation of everything declared here.
//
// The conflict partition, shared by every technique: literals in stored order; an atom whose
// status (`classify_atom`) is B-colourable goes to B (so atoms of both sides go to B), else an
// A-colourable one to A, else "Bad classification for lit " is raised.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "terms/term.h"
#include "terms/theorylit.h"
#include "util/exception.h"
#include "util/logger.h"

namespace tarn {

class TermManager;
class TerminationTest;

namespace proof {
class Proof;
}
namespace itp {
class TheoryAtomClassifier;
class EqItpMap;
}  // namespace itp

namespace bv {
namespace lazy {

class AtomMap;
class BvProof;
class BitInterpolator;
class LiaInterpolator;
class EqSubstInterpolator;

class Interpolator {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // 0: equality substitution, LA(Z), bit-level; 1: LA(Z), equality substitution, bit-level;
    // 2: equality substitution, bit-level; 3: LA(Z), bit-level; 4: bit-level.
    typedef int Mode;

    // `atoms` and the flag go to the bit-level technique; the manager and the map are borrowed.
    Interpolator(TermManager* manager, AtomMap* atoms, Mode mode, bool proof_simplification);
    ~Interpolator();
    Interpolator(const Interpolator&) = delete;
    Interpolator& operator=(const Interpolator&) = delete;

    // The techniques log through l (not owned) from now on.
    void set_logger(Logger* l);
    // Polled by the techniques' inner engines; may be null.
    void set_termination_test(const TerminationTest* t);

    // The interpolant of the conflict; never null.
    Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, BvProof* p);
    // A new proof (one reference, the caller's) with every mapped AB-mixed equality replaced by
    // its two halves; the second member is always null.
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                              BvProof* p, itp::EqItpMap& eqs);

    // Debug dumps into the current directory; nothing in the system calls them.
    // "a_implies_itp.N.smt" and "b_and_itp.N.smt", both unsatisfiable for a correct interpolant.
    void dump_interpolation_check(itp::TheoryAtomClassifier* c, BvProof* p,
                                  Term_ const* interpolant);
    // "itp_query.N.smt": the conflict as an interpolation query.
    void dump_interpolation_problem(itp::TheoryAtomClassifier* c, BvProof* p);

    Mode get_mode() const { return mode; }
    bool has_lia() const { return lia != nullptr; }
    bool has_eq_subst() const { return eq_subst != nullptr; }
    // Tests: when set, every technique call appends 'E', 'L' or 'B' (LA(Z) once per `init`).
    std::string* call_trace = nullptr;

    // ---- conventions shared by the techniques ----

    // The literal in SMT-LIB v2 syntax, "(not " ... ")" when negative.
    static std::string outtlit(TermManager* m, TheoryLit l);
    // True for a B literal, false for an A literal; raises "Bad classification for lit " (plain
    // `Exception`) for any other status.
    static bool is_B_literal(TermManager* m, itp::TheoryAtomClassifier* c, TheoryLit l);
    // The literal as a formula (`make_not` of the atom when negative).
    static Term_ const* lit_formula(TermManager* m, TheoryLit l);
    // The conjunction from `true` of the literals in order.
    static Term_ const* conjunction(TermManager* m, const std::vector<TheoryLit>& lits);
    // Splits the literals by the conflict partition.
    static void partition(TermManager* m, itp::TheoryAtomClassifier* c,
                          const std::vector<TheoryLit>& lits, std::vector<TheoryLit>& a_lits,
                          std::vector<TheoryLit>& b_lits);

  private:
    TermManager* manager;
    BitInterpolator* bit;
    LiaInterpolator* lia = nullptr;
    EqSubstInterpolator* eq_subst = nullptr;
    Logger own_logger;
    Logger* logger = nullptr;
    Mode mode;
};

// Equality substitution: the conflict's A and B literals handed to the generic
// `itp::EqSubstInterpolator`; null when it finds nothing.
class EqSubstInterpolator {
  public:
    explicit EqSubstInterpolator(TermManager* manager) : manager(manager) {}

    void set_logger(Logger* l) { logger = l; }
    Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, BvProof* p);
    // Appends each literal to its side, logging " A" or " B" (section "BV", level 4).
    void partition(BvProof* p, std::vector<TheoryLit>& a_lits, std::vector<TheoryLit>& b_lits);

  private:
    TermManager* manager;
    Logger* logger = nullptr;
    itp::TheoryAtomClassifier* classifier = nullptr;
};

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
