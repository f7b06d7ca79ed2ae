// `bv::lazy::BitInterpolator`: the bit-level technique of the bit-vector interpolation driver,
// the last of every mode and the only one that always answers. Each call bit-blasts the
// conflict again into a fresh propositional engine with proofs on, the A literals' clauses in
// one interpolation group and the B literals' in another, sharing only the bits of the leaves
// (terms the bit-blaster gives fresh bits without clauses). McMillan's system over the
// refutation yields a width-1 term over single-bit extractions of shared leaves; its top-level
// conjuncts, simplified through an AIG, each stated equal to #b1, form the interpolant.
//
// Everything an engine needs is local to one call and freed on every exit; the term marks,
// the partial-interpolant map and the conjunct scratch are reused and left empty between
// calls. The leaf-bit map lasts until the next call. All walks use explicit stacks.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sat/dpllclause.h"
#include "terms/term.h"
#include "terms/theorylit.h"
#include "theories/bv/clausesink.h"
#include "util/hashmap.h"

namespace tarn {

class DpllSolver;
class Logger;
class TermManager;
class TerminationTest;

namespace proof {
class Proof;
}
namespace dpll {
namespace proof {
class ClauseHyp;
}
}  // namespace dpll
namespace itp {
class AtomClassifier;
class TheoryAtomClassifier;
}  // namespace itp

namespace bv {
namespace lazy {

class AtomMap;
class BvProof;
}  // namespace lazy
class WordClausifier;
namespace lazy {

// Receives the bit-blaster's clauses for the inner engine and records every clause and
// variable in the classifier's current group: a clause with the true bit is dropped, false
// bits are left out, and a clause with nothing left clears `ok` (later clauses are ignored).
class DpllResSink : public ClauseSink {
  public:
    DpllResSink(DpllSolver* engine, itp::AtomClassifier* classifier)
        : engine(engine), classifier(classifier) {}

    BvLit new_atom() override;
    bool get_proxy(Term_ const*, BvLit*) override { return false; }
    void add_clause() override;

    bool ok = true;

  private:
    DpllSolver* engine;
    itp::AtomClassifier* classifier;
    std::vector<dpll::Lit> buffer;
};

class BitInterpolator {
  public:
    BitInterpolator(TermManager* manager, AtomMap* atoms, bool proof_simplification);
    ~BitInterpolator();
    BitInterpolator(const BitInterpolator&) = delete;
    BitInterpolator& operator=(const BitInterpolator&) = delete;

    void set_logger(Logger* l) { logger = l; }
    void set_termination_test(const TerminationTest* t) { termination_test = t; }

    // The bit-level interpolant; never null. Raises `Interpolator::error` when the re-blasted
    // conflict turns out satisfiable or its refutation does not fit the two groups.
    Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, BvProof* p);
    // McMillan's interpolant of the refutation, as a conjunction of (conjunct = #b1).
    Term_ const* get_bit_interpolant(proof::Proof* refutation);
    // The partial interpolant of an A clause: the disjunction of its shared bits (#b0 if none).
    Term_ const* make_global(dpll::proof::ClauseHyp* hyp);
    // The partial interpolant recorded for a node in the running walk, or null.
    Term_ const* find_in_cache(proof::Proof* p) const;
    // Appends the top-level `bvand` conjuncts of t, then replaces each by its form rebuilt
    // through an and-inverter graph.
    void extract_toplevel_conjuncts(Term_ const* t, std::vector<Term_ const*>& conjuncts);

    // The leaf bit of a variable of the last call's engine, or (null, 0).
    std::pair<Term_ const*, std::uint64_t> leaf_bit(int var) const;
    // Whether every scratch member is empty (tests: nothing survives a call).
    bool scratch_empty() const;

  private:
    // Appends the leaves of atom not met before in this call.
    void collect_leaves(Term_ const* atom, std::vector<Term_ const*>& leaves);
    // The width-1 term of bit j of a leaf.
    Term_ const* bit_term(Term_ const* leaf, std::uint64_t j);
    // A term of one of the tags on which every bit-blaster stops.
    bool is_leaf(Term_ const* t) const;
    // A leaf of the running call's bit-blaster: one of the tags above, a term without
    // arguments or one whose tag the blaster has no encoder for.
    bool gets_fresh_bits(Term_ const* t) const;
    bool marked(Term_ const* t, unsigned bit) const;
    void mark(Term_ const* t, unsigned bit);
    void clear_marks();

    TermManager* manager;
    AtomMap* atoms;
    itp::AtomClassifier* classifier = nullptr;
    bool proof_simplification;
    hsh::HashMap<int, std::pair<Term_ const*, std::uint64_t>> leaf_bits;
    hsh::HashMap<proof::Proof*, Term_ const*> partial;
    // Two bits per term id: 2 id done, 2 id + 1 entered.
    std::vector<bool> marks;
    std::vector<Term_ const*> marked_terms;
    hsh::HashSet<Term_ const*> conjunct_set;
    std::vector<Term_ const*> conjunct_stack;
    std::vector<Term_ const*> walk_stack;
    std::vector<proof::Proof*> proof_stack;
    WordClausifier* blaster = nullptr;
    Logger* logger = nullptr;
    const TerminationTest* termination_test = nullptr;
};

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
