// `laz::DiophantineSystem`: decides whether linear equations have an integer solution, bounds
// aside, by eliminating one variable at a time. A variable with coefficient +-1 is solved for
// directly; otherwise the equation is first decomposed with a fresh integer variable, which
// shrinks its smallest coefficient. A gcd test on every new or changed equation finds
// infeasibility. The system keeps a triangular set of defining equations (one per eliminated
// variable, never rewritten once defining) and, for an infeasible system, the received
// equations behind the failing one with their factors (marker pairs (-id, f)).
//
// Owned by `laz::Solver`: an incremental instance follows the asserted equalities (add, pop
// in stack order); a batch instance is reset, filled and checked in one go. Fresh variables
// come from a `FreshVarProvider` shared by both.
#pragma once

#include <iosfwd>
#include <vector>

#include "numbers/numbers.h"
#include "theories/laz/lazequation.h"
#include "util/hashmap.h"

namespace tarn {

class TerminationTest;

namespace laz {

// Source of fresh integer variable ids (LA variable ids, >= 1).
class FreshVarProvider {
  public:
    virtual ~FreshVarProvider() = default;
    virtual int new_var() = 0;
    virtual void free_var(int v) = 0;
};

// q = n + r with n = q truncated toward zero and r of q's sign, |r| < 1.
void truncate_split(const QNumber& q, QNumber& n, QNumber& r);

class DiophantineSystem {
  public:
    struct HeapElem {
        QNumber coeff;
        int var;
        int eq_id;
        // Max-heap order: the element with the smallest |coeff| (then var, then eq_id) on top.
        bool operator<(const HeapElem& o) const;
    };

    DiophantineSystem(FreshVarProvider* provider, bool incremental);

    void set_termination_test(const TerminationTest* t) { termination_test = t; }
    // False when the system is now infeasible.
    bool add_equation(int id, const Equation& e);
    bool check();
    // Incremental mode: removes the last received equation and all derived since; its id.
    int pop_equation();
    // Batch mode: empties the system and gives its fresh variables back.
    void reset();
    int get_last_added_equation() const;
    bool has_equation(int id) const { return equations.find(id) != equations.end(); }
    std::size_t size() const { return equations.size(); }
    bool is_artificial_var(int v, bool from_model) const;
    bool has_substitution(int v) const {
        return substituted_vars.find(v) != substituted_vars.end();
    }
    // Appends the received equations (and their factors) of the failing equation.
    void get_unsat_proof(std::vector<int>* ids, std::vector<QNumber>* factors) const;
    // out := src over the free variables, divided by the gcd g of its coefficients (when not
    // 0); ids (and factors) of the received equations it rests on. True when something was
    // substituted.
    bool apply_substitution(const Equation& src, Equation* out, std::vector<int>* ids, QNumber* gcd,
                            std::vector<QNumber>* factors) const;
    void build_model();
    // v's value as an affine expression over variables that were not eliminated.
    bool get_model_value(int v, Equation* out) const;
    bool apply_model(la::Equation& e) const;
    void dump_tableau(std::ostream& os) const;
    void dump_tableau() const;
    bool is_feasible() const { return feasible; }

  private:
    static bool infeasible(const Equation& e);
    void push_var(const Equation& e, int id);
    void init_var_queue();
    bool do_check();
    Equation decompose(int v, Equation& e, int& t);
    bool substitute(int v, int id, Equation& e);
    bool do_apply_substitution(const Equation& src, Equation& dst) const;
    // Substitutes repeatedly from `defs` (var -> its defining equation) until none is left.
    static void resolve(Equation& w, const hsh::HashMap<int, Equation>& defs);

    FreshVarProvider* fresh_var_provider;
    std::vector<int> allocated_vars;
    hsh::HashSet<int> artificial_vars;
    hsh::HashMap<int, Equation> equations;
    hsh::HashMap<int, int> substituted_vars;
    hsh::HashMap<int, int> substituted_eqs;
    std::vector<HeapElem> var_queue;
    bool feasible = true;
    Equation conflict_equation;
    bool incremental;
    std::vector<int> equations_stack;
    std::size_t last_added_pos = 0;
    hsh::HashMap<int, Equation> model;
    hsh::HashSet<int> model_artificial_vars;
    const TerminationTest* termination_test = nullptr;
    // Received equations that failed the gcd test and are still held: the system stays
    // infeasible until they are popped.
    std::vector<std::pair<int, Equation>> failed;
};

}  // namespace laz
}  // namespace tarn
