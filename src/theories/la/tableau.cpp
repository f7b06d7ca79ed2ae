#include "theories/la/tableau.h"

#include <algorithm>
#include <cassert>

namespace tarn {
namespace la {

Tableau::Tableau(int verbosity) : verbosity(verbosity) {}

void Tableau::add_equation(const Equation& eq, bool add_now, std::vector<int>* restored) {
    store.push_back(eq);
    Equation* e = &store.back();
    store_pos[e] = std::prev(store.end());
    if (add_now) do_add_equation(*e, restored);
}

bool Tableau::check() {
    if (!built) {
        built = true;
        int max_b = 0;
        for (const Equation& e : store) max_b = std::max(max_b, e.get_basic_var());
        rows.reserve_ids(static_cast<std::size_t>(max_b) + 1);
        for (Equation& e : store) do_add_equation(e, nullptr);
    }
    return true;
}

VarSet& Tableau::col_for_insert(int v) {
    std::size_t i = static_cast<std::size_t>(v);
    if (i >= cols.size()) cols.resize(std::max(2 * cols.size(), i + 1));
    return cols[i];
}

void Tableau::col_erase(int v, int b) {
    std::size_t i = static_cast<std::size_t>(v);
    if (i >= cols.size()) return;
    if (cols[i].erase(b) && cols[i].empty()) {
        cols[i].clear();
        --num_cols;
    }
}

void Tableau::col_clear(int v) {
    std::size_t i = static_cast<std::size_t>(v);
    if (i >= cols.size()) return;
    if (!cols[i].empty()) --num_cols;
    cols[i].clear();
}

void Tableau::add_row(int b, Equation& eq) {
    rows[b] = &eq;
    ++num_rows;
    for (const Equation::VarCoeff& vc : eq) {
        if (vc.var >= 1 && vc.var != b) col_insert(vc.var, b);
    }
}

Equation* Tableau::remove_row(int b) {
    Equation* eq = rows.at(b);
    assert(eq != nullptr);
    for (const Equation::VarCoeff& vc : *eq) {
        if (vc.var > 0 && vc.var != b) col_erase(vc.var, b);
    }
    rows.erase(b);
    --num_rows;
    return eq;
}

void Tableau::do_add_equation(Equation& eq, std::vector<int>* restored) {
    const int b = eq.get_basic_var();
    if (built) {
        std::vector<int> subst;
        std::vector<int> restore;
        for (const Equation::VarCoeff& vc : eq) {
            if (vc.var == b) continue;
            if (is_basic(vc.var)) {
                subst.push_back(vc.var);
            } else if (is_eliminated(vc.var)) {
                subst.push_back(vc.var);
                restore.push_back(vc.var);
            }
        }
        // Latest eliminated first: rows of earlier eliminations may mention later ones.
        std::sort(restore.begin(), restore.end(), [this](int a, int c) {
            return elim_index.find(a)->second > elim_index.find(c)->second;
        });
        if (restored) restored->insert(restored->end(), restore.begin(), restore.end());
        for (int d : restore) {
            if (is_eliminated(d)) uneliminate(d, restored);
        }
        for (int d : subst) {
            // A variable restored above may have become basic through another restoration
            // and then been substituted already.
            if (eq.find(d) < 0) continue;
            eq.substitute_var(d, *rows.at(d), nullptr);
        }
    }
    add_row(b, eq);
}

void Tableau::pivot(int x, int y, ColumnCoeffs* column) {
    Equation* eq = remove_row(x);
    eq->change_basic_var(y);
    substitute_var(y, *eq, column);
    add_row(y, *eq);
}

// The rows go first and note each cancelled term's row under the term's place in def (a
// variable cancels only where def has it); each column of def then takes x's rows in one merge
// that leaves its cancelled rows out, instead of one search per cancelled term.
void Tableau::substitute_var(int x, const Equation& def, ColumnCoeffs* column_out) {
    if (column_out) column_out->clear();
    if (column(x).empty()) return;
    cleanup_buf.clear();
    for (int r : cols[x]) cleanup_buf.push_back(r);
    if (cancelled_rows.size() < def.size()) cancelled_rows.resize(def.size());
    for (std::size_t k = 0; k < def.size(); ++k) cancelled_rows[k].clear();
    for (int r : cleanup_buf) {
        dropped_buf.clear();
        subst_buf.clear();
        QNumber* old_coeff = nullptr;
        if (column_out) {
            column_out->emplace_back(r, QNumber());
            old_coeff = &column_out->back().second;
        }
        rows.at(r)->substitute_var(x, def, &dropped_buf, subst_buf, old_coeff);
        for (int d : dropped_buf) {
            const long k = def.find(d);
            assert(k >= 0);
            cancelled_rows[static_cast<std::size_t>(k)].push_back(r);
        }
    }
    for (std::size_t k = 0; k < def.size(); ++k) {
        const int v = def[k].var;
        if (v == x || v <= 0) continue;
        VarSet& cv = col_for_insert(v);
        const bool was_empty = cv.empty();
        cv.merge_from(cols[x], merge_buf, cancelled_rows[k]);
        if (was_empty && !cv.empty()) {
            ++num_cols;
        } else if (!was_empty && cv.empty()) {
            cv.clear();
            --num_cols;
        }
    }
    col_clear(x);
}

int Tableau::shortest_row_of(int v) const {
    int best = -1;
    std::size_t best_len = 0;
    for (int r : column(v)) {
        std::size_t len = rows.at(r)->size();
        if (best < 0 || len < best_len) {
            best = r;
            best_len = len;
        }
    }
    return best;
}

void Tableau::drop_empty_columns() {
    // Columns leave as they empty; only their erased entries are left to drop.
    for (VarSet& c : cols) {
        if (c.empty()) c.clear();
    }
}

void Tableau::update_integral(const Equation& eq) {
    if (!integral) return;
    for (const Equation::VarCoeff& vc : eq) {
        if (!vc.coeff.is_integer()) {
            integral = false;
            return;
        }
    }
}

// Pivoting v into row r of length L adds L - 2 terms to each other row of v's column and
// removes r: elimination pays only when that does not make the matrix larger. The cap on the
// grown rows stops chains (x1 - x2, x2 - x3, ...) whose elimination keeps lengthening one row,
// which made the eliminations quadratic in the chain's length.
bool Tableau::elimination_pays(int v, int r) const {
    const std::size_t len = rows.at(r)->size();
    if (len <= 2) return true;
    const VarSet& col = column(v);
    if ((col.size() - 1) * (len - 2) > len) return false;
    for (int b : col) {
        if (b != r && rows.at(b)->size() + len - 2 > max_grown_row) return false;
    }
    return true;
}

void Tableau::eliminate_variables(const VarSet& vars) {
    elim_list.reserve(elim_list.size() + vars.size());
    for (int v : vars) {
        if (!is_basic(v)) {
            int r = shortest_row_of(v);
            if (r < 0 || !elimination_pays(v, r)) continue;
            pivot(r, v);
        }
        elim_index[v] = elim_list.size();
        Equation* eq = remove_row(v);
        elim_list.emplace_back(v, eq);
        update_integral(*eq);
    }
    drop_empty_columns();
}

void Tableau::uneliminate(int v, std::vector<int>* restored) {
    auto it = elim_index.find(v);
    assert(it != elim_index.end());
    Equation* eq = elim_list[it->second].second;
    // Out of the index first, so that a row mentioning v is not sent back here.
    elim_index.erase(v);
    do_add_equation(*eq, restored);
}

void Tableau::remove_variable(int v) {
    Equation* eq = nullptr;
    if (is_basic(v)) {
        eq = remove_row(v);
    } else {
        int r = shortest_row_of(v);
        if (r >= 0) {
            pivot(r, v);
            eq = remove_row(v);
        }
    }
    // Only the removed row's columns can have emptied: no walk over every column.
    if (eq) {
        for (const Equation::VarCoeff& vc : *eq) {
            const std::size_t i = static_cast<std::size_t>(vc.var);
            if (vc.var > 0 && i < cols.size() && cols[i].empty()) cols[i].clear();
        }
    }
    if (eq) {
        auto it = store_pos.find(eq);
        assert(it != store_pos.end());
        store.erase(it->second);
        store_pos.erase(eq);
    }
}

std::vector<int> Tableau::get_basic_vars() const {
    std::vector<int> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows.at(static_cast<int>(i)) != nullptr) out.push_back(static_cast<int>(i));
    }
    return out;
}

std::vector<int> Tableau::get_all_variables() const {
    std::vector<int> out = get_basic_vars();
    for (std::size_t v = 0; v < cols.size(); ++v) {
        if (!cols[v].empty()) out.push_back(static_cast<int>(v));
    }
    return out;
}

std::string Tableau::to_str() const {
    std::string out = "ROWS:\n";
    for (int b : get_basic_vars()) {
        out += "s: " + std::to_string(b) + " <--> ";
        const Equation* e = rows.at(b);
        out += e ? e->to_str(false) : " NULL! ";
        out += "\n";
    }
    out += "\nCOLS:\n";
    return out;
}

}  // namespace la
}  // namespace tarn
