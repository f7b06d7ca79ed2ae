// UnsatCoreStore: maps an unsatisfiable answer of the SAT engine back to the asserted formulas
// it rests on. The solving context records every asserted formula here before preprocessing
// (with null markers for backtrack points) and its clause sink hands over every clause made
// from the newest formula. The core is computed on the first request after a check: from
// assumption labels (unsat_core_generation 3), through an external extractor when one is
// installed, or from the engine's refutation proof.
//
// The store holds one reference on each recorded clause, taken by add_clause and given back
// when the clause's formula is popped or the store is destroyed. A failed computation is never
// served as a core: the store stays not computed and the next request tries again.
// Owned by the solving context; it owns neither the engine nor the extractor.
#pragma once

#include <string>
#include <vector>

#include "sat/dpllclause.h"
#include "terms/termfwd.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class BooleanUnsatCoreExtractor;
class DpllSolver;

namespace dpll {
namespace proof {
class BooleanResolutionChain;
}
}  // namespace dpll

class UnsatCoreStore {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    typedef hsh::HashSet<Term_ const*> Core;
    typedef Core::const_iterator const_iterator;

    // Label mode when the engine's configuration has unsat_core_generation 3.
    explicit UnsatCoreStore(DpllSolver* engine);
    ~UnsatCoreStore();
    UnsatCoreStore(const UnsatCoreStore&) = delete;
    UnsatCoreStore& operator=(const UnsatCoreStore&) = delete;

    // Used outside label mode instead of the proof (not owned; null uninstalls).
    void set_external_core_extractor(BooleanUnsatCoreExtractor* extractor) {
        external_extractor = extractor;
    }

    // Records `f` and returns the formula to convert to clauses: `f` itself, or in label mode
    // (or (not L) f) with L the fresh label ".{uclbl}N". The constant false becomes the core.
    Term_ const* add_formula(Term_ const* f);
    // Records a clause made from the newest formula (it replaces an older owner) and takes a
    // reference on it; ignored in label mode. A caller that owns the clause's creation
    // reference (a stand-alone clause of the clause sink) releases it afterwards.
    void add_clause(const dpll::Clause* c);
    // The newest formula becomes the whole core, unless a trivial core exists already. Called
    // for a formula that preprocessing turned into false, after add_formula.
    void set_trivial_unsat_core();
    // Label mode: appends the positive label literal of every recorded formula, in order, and
    // returns true. Otherwise appends nothing and returns false.
    bool get_assumptions(std::vector<dpll::Lit>& out) const;

    // A check begins: a computed core belongs to the previous answer and is dropped. The
    // trivial core stays while its formula is recorded.
    void new_check();

    void push_backtrack_point();
    // Forgets the formulas and clause records of the newest level.
    void pop_backtrack_point();

    // The formulas of the core, in the core set's order. Both compute the core when it is not
    // up to date; they throw `error` when it cannot be computed.
    const_iterator begin();
    const_iterator end();

    bool is_label_mode() const { return label_mode; }

    // Replaces `out` by the DIMACS literals of `c` (v + 1, negative when negated) whose variable
    // is not in `skip`, in increasing order.
    static void clause_to_dimacs(const dpll::Clause& c, const hsh::HashSet<int>& skip,
                                 std::vector<int>& out);

  private:
    void compute();
    void compute_from_labels();
    void compute_from_proof();
    void compute_external();
    // Releases the store's reference on every clause recorded for formulas[index] and forgets
    // them.
    void drop_clauses(int index);

    DpllSolver* engine;
    Core core;
    int trivial_core_index = -1;
    std::vector<Term_ const*> formulas;
    std::vector<dpll::Lit> labels;
    // Owners are positions in `formulas`, not terms: a formula asserted again at a deeper level
    // must not lose the clauses of its earlier assertion when that level is popped.
    hsh::HashMap<const dpll::Clause*, int> clause_owners;
    hsh::HashMap<int, hsh::HashSet<const dpll::Clause*>> formula_clauses;
    bool computed = false;
    bool label_mode;
    BooleanUnsatCoreExtractor* external_extractor = nullptr;
};

// The input clauses a refutation proof uses: clause hypotheses of every kind reachable from
// the root. The walk uses an explicit stack and visits each node once. Holds one reference on
// the proof and on each collected clause.
class CNFUnsatCoreStore {
  public:
    typedef std::vector<const dpll::Clause*>::const_iterator const_iterator;

    explicit CNFUnsatCoreStore(dpll::proof::BooleanResolutionChain* proof);
    ~CNFUnsatCoreStore();
    CNFUnsatCoreStore(const CNFUnsatCoreStore&) = delete;
    CNFUnsatCoreStore& operator=(const CNFUnsatCoreStore&) = delete;

    const_iterator begin();
    const_iterator end();

  private:
    void collect();

    dpll::proof::BooleanResolutionChain* proof;
    std::vector<const dpll::Clause*> clauses;
    bool computed = false;
};

}  // namespace tarn
