// `fp::FpIcp`: interval constraint propagation over floating-point terms. For a theory literal
// it builds once a list of projections (one per operator and argument position below the atom,
// and one per argument of the atom) and runs them pass after pass; each projection narrows one
// term's interval from the others' with directed rounding. For a learnt disjunction of bounds
// it does unit propagation.
//
// Narrowings never touch the caller's state: reads fall through to the caller's FpValueElement
// and writes go to the engine's own layer of changed intervals (one current end pair per
// term), which the caller reads after check_sat. The layer keeps its storage across calls, so a
// steady-state check_sat on binary32/binary64 terms allocates nothing.
//
// Every projection is sound (it never removes a value that some IEEE solution of its relation
// takes under an admitted rounding mode) and exact once its arguments are single values under a
// known mode. The owner (deduction manager, abduction) owns one engine per full check.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "numbers/ieeefloat.h"
#include "terms/term.h"
#include "terms/theorylit.h"
#include "theories/fpic/fpicdomain.h"
#include "theories/fpic/fpictrail.h"
#include "theories/fpic/fpicutils.h"
#include "util/exception.h"
#include "util/hashmap.h"
#include "util/mempool.h"

namespace tarn {

class Logger;
class TermManager;

namespace fp {

// The engine's changed intervals: a map from term to a slot. Slots are reused across calls
// (clear keeps their storage) and never move, so references stay valid until the next clear.
class FpChangedIntervals {
  public:
    using Map = hsh::HashMap<Term_ const*, FpValueInterval*>;

    FpValueInterval* find(Term_ const* t) const {
        auto it = map.find(t);
        return it == map.end() ? nullptr : it->second;
    }
    // A fresh uninitialised slot for t (t must have none).
    FpValueInterval& create(Term_ const* t);
    void erase(Term_ const* t) { map.erase(t); }
    void clear() {
        map.clear();
        used = 0;
    }
    std::size_t size() const { return map.size(); }
    bool empty() const { return map.empty(); }
    // Iteration in the map's order: pairs (term, interval pointer).
    Map::const_iterator begin() const { return map.begin(); }
    Map::const_iterator end() const { return map.end(); }

  private:
    Map map;
    std::deque<FpValueInterval> slots;
    std::size_t used = 0;
};

class FpIcp {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    struct ProjData {
        Term_ const* term = nullptr;  // t in t = op(...); null for an atom's projections
        Term_ const* x = nullptr;
        Term_ const* y = nullptr;
        Term_ const* rounding = nullptr;
    };

    // The projections; the comment groups them as the tables of the propagation Part do.
    enum Proj : std::uint8_t {
        // operators: forward, then inverse
        PROJ_NEG_DIRECT,
        PROJ_NEG_INV,
        PROJ_ADD_DIRECT,
        PROJ_ADD_INV1,
        PROJ_ADD_INV2,
        PROJ_SUB_DIRECT,
        PROJ_SUB_INV1,
        PROJ_SUB_INV2,
        PROJ_MUL_DIRECT,
        PROJ_MUL_INV1,
        PROJ_MUL_INV2,
        PROJ_DIV_DIRECT,
        PROJ_DIV_INV1,
        PROJ_DIV_INV2,
        PROJ_CAST_DIRECT,
        PROJ_CAST_INV,
        // comparison atoms
        PROJ_EQ_ARG1,
        PROJ_EQ_ARG2,
        PROJ_EQ_NEG_ARG1,
        PROJ_EQ_NEG_ARG2,
        PROJ_FPEQ_ARG1,
        PROJ_FPEQ_ARG2,
        PROJ_FPEQ_NEG_ARG1,
        PROJ_FPEQ_NEG_ARG2,
        PROJ_LT_ARG1,
        PROJ_LT_ARG2,
        PROJ_LT_NEG_ARG1,
        PROJ_LT_NEG_ARG2,
        PROJ_LE_ARG1,
        PROJ_LE_ARG2,
        PROJ_LE_NEG_ARG1,
        PROJ_LE_NEG_ARG2,
        // classification atoms
        PROJ_ISNAN,
        PROJ_ISNAN_NEG,
        PROJ_ISINF,
        PROJ_ISINF_NEG,
        PROJ_ISZERO,
        PROJ_ISZERO_NEG,
        PROJ_ISSUBNORMAL,
        PROJ_ISSUBNORMAL_NEG,
        PROJ_ISNORMAL,
        PROJ_ISNORMAL_NEG,
        PROJ_COUNT
    };
    // "proj_add_direct" and so on; for diagnostics.
    static const char* proj_name(Proj p);

    struct ProjConstr {
        Proj proj = PROJ_COUNT;
        ProjData data;
        TheoryLit lit = tlit_Undef;
        bool inverse = false;
    };

    // Forward entries before inverse ones; entries of an operation before an atom's; then by
    // term id (or by x's id for atom entries).
    struct ProjConstr_lt {
        bool operator()(ProjConstr const* a, ProjConstr const* b) const;
    };

    enum operation { OP_ADD = 0, OP_SUB = 1, OP_MUL = 2, OP_DIV = 3 };
    enum specialval {
        SPECIAL_NAN = 0,
        SPECIAL_PLUS_INF = 1,
        SPECIAL_MINUS_INF = 2,
        SPECIAL_PLUS_ZERO = 3,
        SPECIAL_MINUS_ZERO = 4
    };

    struct stats {
        std::uint64_t calls = 0;         // "interval propagation calls"
        std::uint64_t attempts = 0;      // "interval propagation attempts"
        std::uint64_t propagations = 0;  // "interval propagations"
    };

    // The int argument is unused (both owners pass 1).
    FpIcp(Logger* logger, FpIntervalDomain& d, bool inverse_projections, int);
    FpIcp(const FpIcp&) = delete;
    FpIcp& operator=(const FpIcp&) = delete;
    ~FpIcp();

    // Limit on consecutive reports of one variable (below 1: none); resets the chain.
    void set_single_propoagation_limit(int limit);
    void set_rounding_value(Term_ const* rm, IEEEFloat::rounding_mode m);
    // The mode of rm: a constant's, else the recorded one, else toward -inf for lower ends and
    // toward +inf for upper ends.
    IEEEFloat::rounding_mode get_rounding(Term_ const* rm, bool lower) const;
    void set_stats(stats& s) { st = &s; }
    const stats& get_stats() const { return *st; }

    // Narrows under one constraint over `values` (never written but for inserting missing
    // intervals); false means conflict. The changed intervals stay readable until the next
    // call. Throws error for an unsupported atom.
    bool check_sat(FpValueElement& values, const FpConstraint& c, int pass_limit,
                   bool stop_at_vars);
    // Whether a constraint can propagate: a literal always, a disjunction when exactly one
    // bound is undecided and none holds.
    bool is_unit(const FpValueElement& values, const FpConstraint& c) const;

    // Builds (once) the literal's projections and fills the queue with them.
    void init_propagation(TheoryLit lit);
    // Runs the queue (pass_limit 0: to a fixpoint); false means conflict.
    bool propagate(int pass_limit, bool stop_at_vars);

    // Read access: the changed interval, else the current one (inserted and initialised).
    FpValueInterval& domain(Term_ const* t);
    // Write access: the changed interval, created from the current one when absent.
    FpValueInterval& get_domain(Term_ const* t);
    void set_lower(Term_ const* t, const IEEEFloat& v) { get_domain(t).lower() = v; }
    void set_upper(Term_ const* t, const IEEEFloat& v) { get_domain(t).upper() = v; }
    // true: the interval becomes {NaN}; false: a NaN lower end becomes -inf.
    void set_nan(Term_ const* t, bool nan);
    // The canonical empty interval [smallest positive subnormal, +0].
    void set_empty(Term_ const* t);
    Term_ const* check_set_special(Term_ const* t, specialval sv);
    // Exact evaluation over single-value arguments under a known mode (see fpicp.cpp).
    Term_ const* check_op_conflict(operation op, Term_ const* t, const ProjData& data, bool narrow);
    Term_ const* check_cast_conflict(Term_ const* t, const ProjData& data, bool narrow);
    Term_ const* check_neg_conflict(Term_ const* t, const ProjData& data, bool narrow);

    // The projection functions (fpicprojections.cpp).
    Term_ const* apply(Proj p, const ProjData& d);

    // Bound of the exact results that round into an interval end: a op b with the perturbed
    // operand moved one value outward, rounded beyond. Ignores a known mode (worst case).
    IEEEFloat theta_round(operation op, bool for_lower, const IEEEFloat& a, const IEEEFloat& b,
                          bool perturb_a);

    static bool is_nan(const FpValueInterval& i) { return i.get_nan() == l_True; }
    static lbool is_inf(const FpValueInterval& i);
    static lbool get_sign(const FpValueInterval& i);
    static bool contains_zero(const IEEEFloat& lo, const IEEEFloat& hi);
    static const IEEEFloat& get_min(const IEEEFloat& a, const IEEEFloat& b) {
        return val_lt(a, b) ? a : b;
    }
    static const IEEEFloat& get_max(const IEEEFloat& a, const IEEEFloat& b) {
        return val_lt(b, a) ? a : b;
    }

    const FpSpecials& specials(const IEEEFloat::format& f) { return special_cache.get(f); }
    bool is_var(Term_ const* t) const;

    Logger* logger;
    FpIntervalDomain* dom;
    TermManager* mgr;
    bool inverse_projections;
    FpValueElement* current = nullptr;
    FpChangedIntervals changed;
    hsh::HashMap<TheoryLit, std::vector<ProjConstr*>> projections;
    hsh::HashSet<TheoryLit> atom_entries_built;
    std::vector<ProjConstr*> queue;

  private:
    class ProjVisitor;

    ProjConstr* new_proj(Proj p, const ProjData& d, TheoryLit lit, bool inverse);
    void add_atom_projections(TheoryLit lit);
    static void apply_op(IEEEFloat& a, operation op, const IEEEFloat& b);
    bool queue_lit(TheoryLit lit);

    // Projections and their helpers (fpicprojections.cpp).
    Term_ const* proj_add_direct(const ProjData& d);
    Term_ const* proj_sub_direct(const ProjData& d);
    Term_ const* add_sub_direct(const ProjData& d, bool sub);
    Term_ const* proj_mul_direct(const ProjData& d);
    Term_ const* proj_div_direct(const ProjData& d);
    // The six inverse arithmetic projections (the *_INV2 of add and mul run *_INV1 on
    // exchanged data).
    Term_ const* inverse_frame(Proj kind, const ProjData& d);
    Term_ const* proj_cast_direct(const ProjData& d);
    Term_ const* proj_cast_inv(const ProjData& d);
    Term_ const* proj_neg_direct(const ProjData& d);
    Term_ const* proj_eq_arg1(const ProjData& d);
    Term_ const* proj_fpeq_arg1(const ProjData& d);
    Term_ const* do_proj_eq_neg_arg1(const ProjData& d, bool fp);
    Term_ const* proj_fpeq_neg_arg1(const ProjData& d);
    bool order_prelude(Term_ const* t, Term_ const* other, bool strict_nan, bool& any,
                       Term_ const*& out);
    Term_ const* do_proj_lt_arg1(const ProjData& d, bool strict_nan);
    Term_ const* do_proj_lt_arg2(const ProjData& d, bool strict_nan);
    Term_ const* do_proj_le_arg1(const ProjData& d, bool strict_nan);
    Term_ const* do_proj_le_arg2(const ProjData& d, bool strict_nan);
    Term_ const* proj_classify(Proj p, const ProjData& d);
    Term_ const* proj_self_order(Proj p, const ProjData& d);
    Term_ const* intersect(Term_ const* x, const IEEEFloat& lo, const IEEEFloat& hi);
    IEEEFloat::format term_format(Term_ const* t) const;

    ObjectPool<ProjConstr> proj_pool{1024, 1.0f, 0};
    hsh::HashMap<Term_ const*, IEEEFloat::rounding_mode> rounding_values;
    int single_limit = -1;
    Term_ const* chain_term = nullptr;
    int chain_length = 0;
    stats* st;
    stats own_stats;
    FpSpecialsCache special_cache;
};

}  // namespace fp
}  // namespace tarn
