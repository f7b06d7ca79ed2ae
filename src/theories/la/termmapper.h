// Linear terms and the LA term mapper.
//
// `la::LinearTerm`: one arithmetic atom or term seen linearly, sum c_i * x_i relation k; the
// pairs of `linear` are sorted by variable id, unique and non-zero, and its word stays empty.
//
// `la::LinearTermMapper`: numbers the arithmetic terms that LA treats as variables and the
// constraints it manages (one per atom and polarity, one per interface equality), and keeps
// constraint ids <-> theory literals. Its two counters are the only id sources of all of LA
// (slacks and the integer layer's fresh variables and internal constraints draw from them);
// ids start at 1 (0 = none) and go back last-in first-out. Owned by `LaSolverInterface`.
// Only sums, products and divisions by a numeral and numerals are linear; any other
// arithmetic term is an opaque variable (a product of non-numerals is remembered as
// non-linear).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "theories/la/laequation.h"
#include "theory/theorysolver.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class TermManager;

namespace la {

class LinearTerm {
  public:
    enum op : std::int32_t { NONE = -1, LT = 0, LE = 1, EQ = 2, NE = 3, GE = 4, GT = 5 };

    LinearTerm() = default;

    bool is_true() const;
    bool is_false() const;
    bool is_dl() const;
    static op invert_op(op o);
    static op flip_op(op o);
    std::string to_str() const;

    Term_ const* term = nullptr;
    bool negated = false;
    op relation = NONE;
    Equation linear;
    QNumber constant;
};

std::ostream& operator<<(std::ostream& os, const LinearTerm& t);

class LinearTermMapper {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    struct TEqKey {
        Term_ const* first;
        Term_ const* second;
        bool operator==(const TEqKey& o) const { return first == o.first && second == o.second; }
    };
    struct TEqKeyHash {
        std::size_t operator()(const TEqKey& k) const {
            return static_cast<std::size_t>((k.first->get_id() << 32) + k.second->get_id());
        }
    };

    explicit LinearTermMapper(TermManager* manager);
    ~LinearTermMapper();
    LinearTermMapper(const LinearTermMapper&) = delete;
    LinearTermMapper& operator=(const LinearTermMapper&) = delete;

    void set_logger(Logger* l);
    Logger* get_logger() const { return logger; }
    TermManager* get_term_manager() const { return manager; }

    // t's variable; when it has none, 0 if only_existing, else a fresh id.
    int variable(Term_ const* t, bool only_existing);
    void set_variable(int v, Term_ const* t);
    Term_ const* term(int v) const;
    // Releases every variable id from the newest down to a; the counter becomes a.
    void free_vars_upto(int a);

    LinearTerm::op get_op(Term_ const* t) const;
    LinearTerm make_linear(Term_ const* t, bool negated);
    // make_linear without keeping new variables; false when some were needed.
    bool get_linear(Term_ const* t, LinearTerm& out);
    LinearTerm linear_term(int c);

    int map_term(Term_ const* atom, bool negated, LinearTerm* out, bool record_literal);
    int do_map_term(Term_ const* atom, bool negated, LinearTerm* out);
    int map_teq(TheoryEq const* eq, LinearTerm* out);
    void map_constr_to_lit(int c, TheoryLit lit);
    TheoryLit constraint_to_lit(int c) const {
        return c >= 0 && static_cast<std::size_t>(c) < constraint_lits.size() ? constraint_lits[c]
                                                                              : tlit_Undef;
    }
    int lit_to_constraint(TheoryLit lit) const {
        auto it = lit_constraints.find(lit);
        return it == lit_constraints.end() ? 0 : it->second;
    }
    bool is_mapped(Term_ const* atom) const {
        return atom_constraints.find(atom) != atom_constraints.end();
    }
    // (positive id, negative id) of a mapped atom, 0 where none.
    std::pair<int, int> atom_ids(Term_ const* atom) const;
    void unmap_term(Term_ const* atom);
    void unmap_teq(TheoryEq const* eq);
    void free_constraint(int) { --next_constraint_id; }

    int next_constraint_id = 1;
    int next_var_id = 1;
    std::vector<int> nonlinear_vars;

  private:
    Logger& log(int level);
    bool is_int_term(Term_ const* t) const;

    TermManager* manager;
    Logger* logger;
    bool owns_logger = true;
    hsh::HashMap<Term_ const*, int> term_vars;
    hsh::HashMap<int, Term_ const*> var_terms;
    hsh::HashMap<Term_ const*, std::pair<std::uint64_t, std::uint64_t>> atom_constraints;
    hsh::HashMap<TEqKey, int, TEqKeyHash> teq_constraints;
    std::vector<TheoryLit> constraint_lits;
    hsh::HashMap<TheoryLit, int> lit_constraints;
};

}  // namespace la
}  // namespace tarn
