// The compiler and interpreter of rewrite-rule texts. A text reads
//   rewrite(LHS, COND, COND, ...) >> RHS
// over bit-vector operators, equalities, ~, &, ite, true and false (see generatedrules.def).
// `compile_rule` turns one text into a `CompiledRule`: a flat left-hand pattern, the
// conditions and computed names, and a flat right-hand side. `apply_rule` matches a term
// against it and builds the result through the manager's make_ operations.
//
// A compiled rule is immutable and shared by every rule object of its class (compiled once per
// process). Matching allocates nothing and never throws on well-typed input: every test that
// fails, including a numeral or an index computed out of range, makes the rule not apply and
// leaves *out untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "terms/symboltag.h"
#include "terms/term.h"
#include "util/exception.h"

namespace tarn {

class TermManager;

namespace rules {

// A catalogue error: the message names the rule's position and text.
class error : public Exception {
  public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
};

// Bounds of one rule (per-call binding arrays live on the stack).
constexpr int max_vars = 16;
constexpr int max_nodes = 32;

// An integer expression of a condition, a computed name or an index.
struct IntExpr {
    enum Kind : std::uint8_t {
        LIT,    // lit
        ALL1,   // 2^w - 1 for the width of term variable a
        SIZE,   // width of term variable a
        VALUE,  // value of term variable a, which must be a numeral
        INT,    // integer variable a (index, pow2 exponent or computed name)
        ADD,    // a + b (expression ids)
        SUB,    // a - b
        MOD,    // a mod b (b = 0 fails)
    };
    Kind kind;
    int a = -1, b = -1;
    long lit = 0;
};

// A node of a left- or right-hand side.
struct PatNode {
    enum Kind : std::uint8_t {
        VAR,     // term variable var
        NUM,     // numeral lit (-1: all ones)
        INTNUM,  // right-hand side only: integer variable var as a numeral
        OP,      // bit-vector operator or term ite `tag`
        EQ,
        NOT,
        AND,
        TRUE_,
        FALSE_,
    };
    Kind kind;
    SymbolTag::tag tag = SymbolTag::UNKNOWN;
    int var = -1;
    long lit = 0;
    // Indices: left-hand side: integer variables bound from the head; right-hand side:
    // expression ids.
    int nidx = 0;
    int idx[2] = {-1, -1};
    int nkids = 0;
    int kid[3] = {-1, -1, -1};
    // Numerals of the right-hand side: the node whose width they take, -1 for the width of
    // the rewritten term.
    int width_from = -1;
};

struct Cond {
    enum Kind : std::uint8_t {
        CONST,     // term variable a is a numeral
        NOTCONST,  // it is not
        IDENTITY,  // term variables a and b are one term
        PREC,      // id of a below id of b
        POW2,      // term variable a is the numeral 2^n; binds integer variable b to n
        FITS,      // expression b below 2^(expression a)
        VARVALUE,  // term variable a is a numeral of value lit
        CMP,       // expression a `op` expression b
        NCMP,      // not (a `op` b), its term operands still numerals
        ASSIGN,    // integer variable a = expression b, within [0, 2^64)
        NEVER,     // a comparison of two unequal numerals
    };
    enum Op : std::uint8_t { EQ, LT, LE, GT };
    Kind kind;
    Op op = EQ;
    int a = -1, b = -1;
    long lit = 0;
};

struct CompiledRule {
    // Tests on the children of the offered term that reject most terms before anything is
    // bound; kept first so that a failed match reads one line of the rule.
    struct PreTest {
        // SAME and BEFORE: the term at (kid, sub) is the one at (kid2, sub2) / has the smaller id.
        enum What : std::uint8_t { TAG, NUMERAL, NOT_NUMERAL, SAME, BEFORE };
        static constexpr std::uint8_t none = 0xff;
        // Child kid of the term, or its child sub when sub is not none.
        std::uint8_t kid, sub, kid2, sub2;
        What what;
        SymbolTag::tag tag;
    };
    static constexpr int max_pre = 8;
    std::uint8_t root_arity = 0;
    std::uint8_t npre = 0;
    PreTest pre[max_pre];
    // Reads the bit-vector settings: does not apply while division by zero is uninterpreted.
    bool guarded = false;
    SymbolTag::tag applicant = SymbolTag::UNKNOWN;
    int position = 0;
    std::string text;
    std::vector<PatNode> nodes;
    int lhs = -1, rhs = -1;
    // Nodes from rhs_first on belong to the right-hand side.
    int rhs_first = 0;
    std::vector<IntExpr> exprs;
    // Cheap tests first (const, ~const, identity, prec), then the rest in written order.
    std::vector<Cond> conds;
    std::vector<std::string> term_vars, int_vars;
};

// Compiles `text` at catalogue `position`; `extra` holds further conditions (comma separated
// like those of the text) that take part in matching but neither in the text nor the name.
// Throws rules::error naming the position and the text.
CompiledRule compile_rule(int position, const std::string& text, const std::string& extra = "",
                          bool guarded = false);

// The class-name suffix spelled from a rule text (see generatedrules.def). Throws rules::error
// for a text that is not of the rewrite(...) >> ... form.
std::string spell_rule_name(const std::string& text);

// Matches t against r; on success stores the built result in *out and returns true. `bv` may
// be null (a guarded rule then always may apply).
bool apply_rule(const CompiledRule& r, TermManager* mgr, Term_ const* t, Term_ const** out,
                const Configuration::Theory::Bv* bv);

}  // namespace rules
}  // namespace tarn
