// `bv::lazy::LiaInterpolator`: the LA(Z) technique of the bit-vector interpolation driver.
// The driver prepares it with `init` for every conflict and then asks `get_interpolant(false)`;
// a null answer means the technique gives up and the driver goes on with its next technique.
//
// The conflict's A and B sides are encoded into linear integer arithmetic in a private term
// manager (made anew by every `init`), refuted by an inner LA(Z) engine with interpolation on,
// and the integer interpolant is translated back into bit-vectors. The encoding is
// approximate, so a candidate is accepted only when an inner bit-vector engine proves, within
// a propagation budget, that A implies it and B contradicts it, and when it names only
// symbols of both sides. Trivial interpolants (a side without literals, a side over shared
// symbols only) need no engine. Every engine is local to one call; a firing termination test
// passes through, every other failure of the technique is a give-up.
#pragma once

#include <cstdint>

#include "terms/term.h"
#include "util/terminationtest.h"

namespace tarn {

class DpllSolver;
class Logger;
class StdTermSimplifier;
class TermManager;

namespace itp {
class TheoryAtomClassifier;
}

namespace bv {
namespace lazy {

class BvLiaEncoder;
class BvProof;

class LiaInterpolator {
  public:
    // Stops a retry solve at its resource limits (0: none), after asking the outer test.
    class LiaTerminationTest : public TerminationTest {
      public:
        LiaTerminationTest(DpllSolver* engine, std::uint64_t decisions, std::uint64_t conflicts,
                           std::uint64_t variables, const TerminationTest* outer)
            : engine(engine),
              decision_limit(decisions),
              conflict_limit(conflicts),
              variable_limit(variables),
              outer(outer) {}
        void operator()() const override;

        DpllSolver* engine;
        // Set when a limit (not the outer test) stopped the engine.
        mutable bool fired = false;
        std::uint64_t decision_limit;
        std::uint64_t conflict_limit;
        std::uint64_t variable_limit;
        const TerminationTest* outer;
    };

    // The retry's limits for an engine with v variables after c conflicts.
    struct Limits {
        std::uint64_t decisions, conflicts, variables;
    };
    static Limits retry_limits(std::uint64_t v, std::uint64_t c) {
        return {c + 100 * v, c + 100 * v, v + v / 2};
    }

    explicit LiaInterpolator(TermManager* manager) : bv_manager(manager) {}
    ~LiaInterpolator();
    LiaInterpolator(const LiaInterpolator&) = delete;
    LiaInterpolator& operator=(const LiaInterpolator&) = delete;

    void set_logger(Logger* l) { logger = l; }
    void set_termination_test(const TerminationTest* t) { termination_test = t; }
    // Prepares the conflict for `get_interpolant`: the sides, a trivial interpolant or the
    // encodings. Raises "Bad classification for lit " for a literal of neither side.
    void init(itp::TheoryAtomClassifier* c, BvProof* p);
    // The interpolant in the bit-vector manager, or null when the technique gives up. With
    // retry, a satisfiable first solve is followed by one with the bit-level constraints
    // under resource limits.
    Term_ const* get_interpolant(bool retry);
    // Fills the encodings and links the compound terms common to both sides.
    void encode_into_lia(Term_ const* a, Term_ const* b);
    // True when the A formula implies itp and itp contradicts the B formula, proved within
    // the budget; false for anything else, errors inside the check included.
    bool check_bv_interpolant(Term_ const* itp);
    Term_ const* make_bv_interpolant(Term_ const* lia_itp);
    // The width of a bit-vector term of the bit-vector manager, else 0.
    unsigned long get_width(Term_ const* t) const;

    // The candidate if it names only symbols of both sides and passes the check, else null.
    Term_ const* accept(Term_ const* candidate);

    // ---- for tests ----
    TermManager* get_lia_manager() const { return lia_manager; }
    BvLiaEncoder* get_encoder() const { return encoder; }
    Term_ const* get_ready_interpolant() const { return ready; }
    Term_ const* get_a_encoding() const { return a_encoding; }
    Term_ const* get_b_encoding() const { return b_encoding; }
    // LA(Z) engines built so far.
    unsigned engines_built = 0;

  private:
    // The candidate of a constant encoding, or null when neither is constant.
    Term_ const* constant_candidate() const;
    void discard();

    TermManager* bv_manager;
    Logger* logger = nullptr;
    itp::TheoryAtomClassifier* classifier = nullptr;
    TermManager* lia_manager = nullptr;
    StdTermSimplifier* simplifier = nullptr;
    BvLiaEncoder* encoder = nullptr;
    Term_ const* a_encoding = nullptr;
    Term_ const* b_encoding = nullptr;
    Term_ const* a_side = nullptr;
    Term_ const* b_side = nullptr;
    Term_ const* ready = nullptr;
    Term_ const* a_formula = nullptr;
    Term_ const* b_formula = nullptr;
    const TerminationTest* termination_test = nullptr;
};

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
