// `la::Tableau`: the rows of the simplex, owned by exactly one `la::Solver`, which drives every
// operation. One normal-form row per basic variable (basic = sum of the others), a column
// index from each non-basic variable to the basic variables whose rows mention it, and the
// rows of variables eliminated before the first check.
//
// Once built: a basic variable occurs only in its own row; rows mention only non-basic,
// non-eliminated variables; a non-basic variable's column is exactly the set of rows that
// mention it, and empty columns are removed. Rows live in an equation store whose nodes never
// move, so pivots and eliminations never copy a row. Holds no values and no bounds.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "theories/la/lacontainers.h"
#include "theories/la/laequation.h"
#include "util/hashmap.h"

namespace tarn {
namespace la {

class Tableau {
  public:
    explicit Tableau(int verbosity);
    Tableau(const Tableau&) = delete;
    Tableau& operator=(const Tableau&) = delete;

    // Stores a copy of `eq` (whose basic variable is marked); with add_now the copy also
    // enters the matrix, and variables that this takes back from elimination are appended to
    // `restored`.
    void add_equation(const Equation& eq, bool add_now, std::vector<int>* restored);
    // Builds the matrix from the stored rows on the first call; true.
    bool check();
    // The rows that mentioned a substituted variable, in column order, each with the
    // variable's coefficient there before the substitution.
    typedef std::vector<std::pair<int, QNumber>> ColumnCoeffs;
    // x leaves the basis, y (a term of x's row) enters. `column`, when given, receives y's
    // column without x's row (see ColumnCoeffs).
    void pivot(int x, int y, ColumnCoeffs* column = nullptr);
    // Replaces x by `def` (x's normal-form row) in every row that mentions x; `column` as in
    // pivot.
    void substitute_var(int x, const Equation& def, ColumnCoeffs* column = nullptr);
    // Takes out the variables whose elimination does not grow the matrix (see
    // `elimination_pays`); the others stay as free non-basic variables.
    void eliminate_variables(const VarSet& vars);
    void uneliminate(int v, std::vector<int>* restored);
    // Removes v with one row (its own, or the shortest row mentioning it after a pivot), and
    // deletes that row.
    void remove_variable(int v);

    Equation* get_eliminated_equation(int v) const {
        return elim_list[elim_index.find(v)->second].second;
    }
    bool is_basic(int v) const { return rows.has(v) && rows.at(v) != nullptr; }
    bool is_eliminated(int v) const {
        return !elim_index.empty() && elim_index.find(v) != elim_index.end();
    }
    bool has_eliminated() const { return !elim_index.empty(); }
    const Equation& get_row(int b) const { return *rows.at(b); }
    Equation& get_row(int b) { return *rows.at(b); }
    // The column of v (the empty set when v has none).
    const VarSet& column(int v) const {
        std::size_t i = static_cast<std::size_t>(v);
        return i < cols.size() ? cols[i] : empty_col;
    }
    VarSet::const_iterator basics_of_begin(int v) const { return column(v).begin(); }
    VarSet::const_iterator basics_of_end(int v) const { return column(v).end(); }
    std::vector<int> get_all_variables() const;
    std::size_t get_num_variables() const { return num_rows + num_cols; }
    std::size_t get_num_rows() const { return num_rows; }
    // Basic variables in ascending order.
    std::vector<int> get_basic_vars() const;
    const std::vector<std::pair<int, Equation*>>& get_eliminated_list() const { return elim_list; }
    bool is_integral() const { return integral; }
    bool assert_valid() const { return true; }
    std::string to_str() const;
    // The basic variable of the shortest live row of v's column (first on ties), or -1.
    int shortest_row_of(int v) const;

  private:
    void do_add_equation(Equation& eq, std::vector<int>* restored);
    void add_row(int b, Equation& eq);
    Equation* remove_row(int b);
    void drop_empty_columns();
    // Column edits that keep `num_cols` (the number of non-empty columns) right.
    VarSet& col_for_insert(int v);
    void col_insert(int v, int b) {
        if (col_for_insert(v).insert(b).second && cols[v].size() == 1) ++num_cols;
    }
    void col_erase(int v, int b);
    void col_clear(int v);
    void update_integral(const Equation& eq);
    bool elimination_pays(int v, int r) const;

    // The longest row an elimination may leave behind.
    static constexpr std::size_t max_grown_row = 32;

    int verbosity;
    VarMap<Equation*, true, true> rows;
    // Indexed by variable id; a variable has a column when its set is not empty. Emptied sets
    // keep their buffers, so a column that comes and goes with the pivots costs no allocation.
    std::vector<VarSet> cols;
    std::size_t num_cols = 0;
    std::vector<std::pair<int, Equation*>> elim_list;
    hsh::HashMap<int, std::size_t> elim_index;
    bool integral = true;
    std::list<Equation> store;
    hsh::HashMap<const Equation*, std::list<Equation>::iterator> store_pos;
    bool built = false;
    std::vector<int> dropped_buf;
    Equation::Coeffs subst_buf;
    VarSet empty_col;
    std::size_t num_rows = 0;
    std::vector<int> cleanup_buf;
    std::vector<int> merge_buf;
    // Per term of a substitution's def, the rows where it cancelled (ascending).
    std::vector<std::vector<int>> cancelled_rows;
};

}  // namespace la
}  // namespace tarn
