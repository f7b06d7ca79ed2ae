// `la::ConstraintMapper`: turns a linear constraint (a `LinearTerm` under a constraint id)
// into a bound on one variable of the simplex: the single variable of a +-1 term, or a slack
// s with the row s = sum c_i x_i. Slacks are shared by rows of identical content (as given:
// no scaling, no normalisation) and by exact negation (constant negated, relation flipped).
//
// Owned by `LaSolverInterface` (the integer layer makes a private one). Slack variable ids
// come from the term mapper's counter, equation ids are its own negative stack (-1, -2, ...);
// both go back in reverse order of telling, which the owner's retraction follows. A non-null
// difference-logic solver receives every bound as the simplex does, under the same id.
#pragma once

#include <cstddef>
#include <vector>

#include "theories/la/laequation.h"
#include "theories/la/termmapper.h"
#include "util/hashmap.h"

namespace tarn {

namespace dl {
class Solver;
}

namespace la {

class Solver;

class ConstraintMapper {
  public:
    // Row identity: same pairs in order, coefficients compared by value; the word is ignored.
    struct Equation_hash_eq {
        std::size_t operator()(const Equation* e) const;
        bool operator()(const Equation* a, const Equation* b) const;
    };

    explicit ConstraintMapper(LinearTermMapper* mapper) : linear_term_mapper(mapper) {}
    ~ConstraintMapper();
    ConstraintMapper(const ConstraintMapper&) = delete;
    ConstraintMapper& operator=(const ConstraintMapper&) = delete;

    void set_proof_logging(bool on) { proof_logging = on; }
    // Maps the constraint and tells its row (when new) and its bound; false when the simplex
    // already knew the id.
    bool tell_constraint(Solver* solver, int id, const LinearTerm& t, bool is_int,
                         dl::Solver* dl);
    bool tell_constraint(Solver* solver, int id, const LinearTerm& t, dl::Solver* dl) {
        return tell_constraint(solver, id, t, constraint_is_int(t), dl);
    }
    void retract_constraint(Solver* solver, int id, dl::Solver* dl);
    // The slack s, -s when the term is the negation of s's row, or 0 for a direct bound.
    int map_constraint(int id, const LinearTerm& t);
    bool constraint_is_int(const LinearTerm& t) const;

    Equation* get_equation(int var) const { return equations.find(var)->second; }
    int get_constraint(int var) const { return eq_ids.find(var)->second; }
    bool is_equation_var(int var) const { return equations.find(var) != equations.end(); }
    std::vector<int> get_all_equation_vars() const;
    const std::vector<int>& get_all_vars() const { return all_vars; }
    void free_vars_upto(int v) {
        if (!all_vars.empty() && all_vars.back() >= v) remove_vars_upto(v);
    }
    void remove_vars_upto(int v);
    void insert_var(int v);
    void clear_cache();

  private:
    LinearTermMapper* linear_term_mapper;
    hsh::HashMap<int, int> eq_ids;
    hsh::HashMap<int, int> constraint_slacks;
    hsh::HashMap<int, Equation*> equations;
    hsh::HashMap<const Equation*, int, Equation_hash_eq, Equation_hash_eq> equation_cache;
    int next_eq_id = -1;
    bool proof_logging = false;
    std::vector<int> all_vars;
};

}  // namespace la
}  // namespace tarn
