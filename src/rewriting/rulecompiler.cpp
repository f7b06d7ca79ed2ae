// Rule texts: parser, class-name spelling and the matcher/builder.
#include "rewriting/rulecompiler.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>

#include "numbers/numbers.h"
#include "terms/termmanager.h"

namespace tarn {
namespace rules {

namespace {

// An operator as rule texts spell it: nidx integer indices come first, then nkids term operands.
// extract(h, l, a) has nidx 2 and nkids 1.
struct OpInfo {
    const char* name;
    SymbolTag::tag tag;
    int nidx;
    int nkids;
};

// Names are matched whole, so the order of entries does not matter. A new entry also needs a case
// in Match::build, one in Match::shape if it has indices, and a look at same_width_operands and
// both width functions. Match has room for at most two indices and three operands per node.
const OpInfo op_table[] = {
    {"bvneg", SymbolTag::BV_NEG, 0, 1},     {"bvnot", SymbolTag::BV_NOT, 0, 1},
    {"bvult", SymbolTag::BV_ULT, 0, 2},     {"bvule", SymbolTag::BV_ULE, 0, 2},
    {"bvslt", SymbolTag::BV_SLT, 0, 2},     {"bvsle", SymbolTag::BV_SLE, 0, 2},
    {"bvadd", SymbolTag::BV_ADD, 0, 2},     {"bvsub", SymbolTag::BV_SUB, 0, 2},
    {"bvmul", SymbolTag::BV_MUL, 0, 2},     {"bvudiv", SymbolTag::BV_UDIV, 0, 2},
    {"bvsdiv", SymbolTag::BV_SDIV, 0, 2},   {"bvurem", SymbolTag::BV_UREM, 0, 2},
    {"bvsrem", SymbolTag::BV_SREM, 0, 2},   {"bvlshl", SymbolTag::BV_LSHL, 0, 2},
    {"bvlshr", SymbolTag::BV_LSHR, 0, 2},   {"bvashr", SymbolTag::BV_ASHR, 0, 2},
    {"bvrol", SymbolTag::BV_ROL, 1, 1},     {"bvror", SymbolTag::BV_ROR, 1, 1},
    {"bvand", SymbolTag::BV_AND, 0, 2},     {"bvor", SymbolTag::BV_OR, 0, 2},
    {"bvxor", SymbolTag::BV_XOR, 0, 2},     {"extract", SymbolTag::BV_EXTRACT, 2, 1},
    {"concat", SymbolTag::BV_CONCAT, 0, 2}, {"zext", SymbolTag::BV_ZEXT, 1, 1},
    {"sext", SymbolTag::BV_SEXT, 1, 1},     {"ite", SymbolTag::ITE, 0, 3},
};

const OpInfo* find_op(const std::string& name) {
    for (const OpInfo& o : op_table) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

// These yield a Boolean, so such a node has no bit-vector width to offer to a numeral beside it.
bool is_comparison(SymbolTag::tag t) {
    return t == SymbolTag::BV_ULT || t == SymbolTag::BV_ULE || t == SymbolTag::BV_SLT ||
           t == SymbolTag::BV_SLE;
}

// Operators whose bit-vector operands all have the width of the result (or of each other).
bool same_width_operands(SymbolTag::tag t) {
    // Decides whether a numeral may take its width from a sibling. The unary operators have no
    // sibling, concat operands differ in width, and ite is handled apart because its first operand
    // is Boolean. Everything else, comparisons included, falls to the default, so a new operator
    // with unequal operand widths must be listed here.
    switch (t) {
        case SymbolTag::BV_CONCAT:
        case SymbolTag::BV_EXTRACT:
        case SymbolTag::BV_ZEXT:
        case SymbolTag::BV_SEXT:
        case SymbolTag::BV_ROL:
        case SymbolTag::BV_ROR:
        case SymbolTag::BV_NOT:
        case SymbolTag::BV_NEG:
        case SymbolTag::ITE:
            return false;
        default:
            return true;
    }
}

// Recursive-descent parser that writes straight into the CompiledRule. Names are bound from left
// to right: the left-hand side introduces term and integer variables, conditions may add integer
// variables, and the right-hand side can only use what is bound. A second parser may continue the
// same rule with another text of conditions, sharing r and computed. Any mismatch throws through
// fail.
class Parser {
  public:
    // r, src and computed are kept by reference and must outlive the parser.
    Parser(CompiledRule& r, const std::string& src, std::vector<int>& computed)
        : r(r), s(src), computed(computed) {}

    void rule() {
        expect("rewrite(");
        lhs_side = true;
        r.lhs = term();
        const PatNode& root = r.nodes[r.lhs];
        if (root.kind == PatNode::OP) {
            r.applicant = root.tag;
        } else if (root.kind == PatNode::EQ) {
            r.applicant = SymbolTag::EQ;
        } else {
            fail("the left-hand side must be an operator or an equality");
        }
        lhs_side = false;
        // The comma is required even without conditions, so the shortest form is
        // rewrite(bvnot(bvnot(a)), ) >> a.
        expect(", ");
        if (!eat(")")) {
            conditions();
            expect(")");
        }
        expect(" >> ");
        // Nodes are only appended, so from this index on all of them belong to the right-hand
        // side. Match::prepare depends on that split.
        r.rhs_first = static_cast<int>(r.nodes.size());
        r.rhs = term();
        at_end();
    }

    void conditions() {
        do {
            cond();
        } while (eat(", "));
    }

    void at_end() {
        // Without this check, text after a complete rule or condition list would be ignored
        // silently.
        if (p != s.size()) fail("unexpected text");
    }

    // The column counts from 1 at the current position, which is why callers reset p to the start
    // of a bad name first. The rule text is added only when the parser is reading some other text,
    // such as the extra conditions.
    [[noreturn]] void fail(const std::string& why) {
        throw error("rule " + std::to_string(r.position) + ": " + why + " at column " +
                    std::to_string(p + 1) + " of \"" + s + "\"" +
                    (s == r.text ? std::string() : " (rule text \"" + r.text + "\")"));
    }

  private:
    // Moves p only on a full match, so alternatives can be tried one after another. compare clips
    // the length at the end of the string, so a literal longer than the rest simply does not
    // match.
    bool eat(const char* lit) {
        std::size_t n = std::strlen(lit);
        if (s.compare(p, n, lit) == 0) {
            p += n;
            return true;
        }
        return false;
    }
    void expect(const char* lit) {
        if (!eat(lit)) fail(std::string("expected \"") + lit + "\"");
    }
    bool peek(char c) const { return p < s.size() && s[p] == c; }
    // The cast matters: passing a negative char to the character tests is undefined.
    bool at_ident() const { return p < s.size() && std::islower(static_cast<unsigned char>(s[p])); }
    bool at_number() const {
        return p < s.size() && (std::isdigit(static_cast<unsigned char>(s[p])) ||
                                (s[p] == '-' && p + 1 < s.size() &&
                                 std::isdigit(static_cast<unsigned char>(s[p + 1]))));
    }

    // [a-z][a-z0-9]* with an optional suffix _<digits> (t_0, n_3).
    std::string ident() {
        if (!at_ident()) fail("expected a name");
        std::size_t b = p;
        while (p < s.size() && (std::islower(static_cast<unsigned char>(s[p])) ||
                                std::isdigit(static_cast<unsigned char>(s[p])))) {
            ++p;
        }
        // The underscore is taken only when a digit follows. In _n + m_ the last underscore
        // therefore stays in the text and closes the bracket that operand opened, instead of
        // becoming part of the name m.
        if (p + 1 < s.size() && s[p] == '_' && std::isdigit(static_cast<unsigned char>(s[p + 1]))) {
            ++p;
            while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
        }
        return s.substr(b, p - b);
    }
    long number() {
        if (!at_number()) fail("expected a numeral");
        std::size_t b = p;
        if (s[p] == '-') ++p;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
        // The length, sign included, is checked before conversion, so std::stol stays far inside a
        // 64-bit long.
        if (p - b > 12) fail("numeral too large");
        long v = std::stol(s.substr(b, p - b));
        // -1 is accepted because it stands for all ones at whatever width applies; other negative
        // numerals have no such meaning.
        if (v < -1) fail("negative numeral other than -1");
        return v;
    }

    static int find(const std::vector<std::string>& v, const std::string& n) {
        auto it = std::find(v.begin(), v.end(), n);
        return it == v.end() ? -1 : static_cast<int>(it - v.begin());
    }
    // Term and integer variables share one set of names, and a term variable may appear only once
    // on the left. That two places hold the same term is stated with identity(a, b) instead. The
    // limit max_vars is the size of the binding arrays in Match.
    int new_term_var(const std::string& n) {
        if (find(r.term_vars, n) >= 0 || find(r.int_vars, n) >= 0) fail("repeated name " + n);
        if (static_cast<int>(r.term_vars.size()) >= max_vars) fail("too many variables");
        r.term_vars.push_back(n);
        return static_cast<int>(r.term_vars.size()) - 1;
    }
    int new_int_var(const std::string& n) {
        if (find(r.term_vars, n) >= 0 || find(r.int_vars, n) >= 0) fail("repeated name " + n);
        if (static_cast<int>(r.int_vars.size()) >= max_vars) fail("too many variables");
        r.int_vars.push_back(n);
        return static_cast<int>(r.int_vars.size()) - 1;
    }
    int term_var(const std::string& n) {
        int v = find(r.term_vars, n);
        if (v < 0) fail("unknown term variable " + n);
        return v;
    }

    // Match keeps arrays indexed by node number, hence the limit max_nodes. Callers get an index
    // and not a reference, because the vector may move when it grows. Operands are added before
    // their operator, so a child's index is smaller than its parent's.
    int add_node(const PatNode& n) {
        if (static_cast<int>(r.nodes.size()) >= max_nodes) fail("rule too large");
        r.nodes.push_back(n);
        return static_cast<int>(r.nodes.size()) - 1;
    }
    int add_expr(const IntExpr& e) {
        r.exprs.push_back(e);
        return static_cast<int>(r.exprs.size()) - 1;
    }

    // Parses one term for either side; lhs_side decides whether a name binds a new variable or
    // refers to a bound one. The node is assembled in the local n and stored last, since the
    // recursive calls append nodes of their own.
    int term() {
        PatNode n{};
        if (eat("(")) {
            int a = term();
            if (eat(" == ")) {
                n.kind = PatNode::EQ;
            } else if (eat(" & ")) {
                if (lhs_side) fail("a conjunction in a left-hand side");
                n.kind = PatNode::AND;
            } else {
                fail("expected \" == \" or \" & \"");
            }
            int b = term();
            expect(")");
            n.nkids = 2;
            n.kid[0] = a;
            n.kid[1] = b;
            return add_node(n);
        }
        if (eat("~(")) {
            // Match::shape has no case for negations, conjunctions or Boolean constants, so all
            // three are refused on the left while parsing.
            if (lhs_side) fail("a negation in a left-hand side");
            n.kind = PatNode::NOT;
            n.nkids = 1;
            n.kid[0] = term();
            expect(")");
            return add_node(n);
        }
        if (at_number()) {
            n.kind = PatNode::NUM;
            n.lit = number();
            return add_node(n);
        }
        std::size_t start = p;
        std::string name = ident();
        // An opening bracket right after the name makes it an operator; otherwise it is a constant
        // or a variable.
        if (eat("(")) {
            const OpInfo* op = find_op(name);
            if (!op) {
                p = start;
                fail("unknown operator " + name);
            }
            n.kind = PatNode::OP;
            n.tag = op->tag;
            n.nidx = op->nidx;
            // On the left each index must be a new name, which matching fills from the term's
            // symbol; a fixed index has to be demanded by a condition. On the right an index is a
            // value to compute.
            for (int i = 0; i < op->nidx; ++i) {
                n.idx[i] = lhs_side ? new_int_var(ident()) : rhs_index();
                expect(", ");
            }
            n.nkids = op->nkids;
            for (int i = 0; i < op->nkids; ++i) {
                if (i > 0) expect(", ");
                n.kid[i] = term();
            }
            expect(")");
            return add_node(n);
        }
        if (name == "true" || name == "false") {
            if (lhs_side) fail("a Boolean constant in a left-hand side");
            n.kind = name == "true" ? PatNode::TRUE_ : PatNode::FALSE_;
            return add_node(n);
        }
        if (lhs_side) {
            n.kind = PatNode::VAR;
            n.var = new_term_var(name);
            return add_node(n);
        }
        int v = find(r.term_vars, name);
        if (v >= 0) {
            n.kind = PatNode::VAR;
            n.var = v;
            return add_node(n);
        }
        // An integer variable used as a term becomes a numeral with that value; its width comes
        // from a neighbour, chosen in assign_width_sources.
        v = find(r.int_vars, name);
        if (v >= 0) {
            n.kind = PatNode::INTNUM;
            n.var = v;
            return add_node(n);
        }
        p = start;
        fail("right-hand variable " + name + " not bound on the left");
    }

    // An index of a right-hand operator: an integer variable, an unbound n_k (the index 0),
    // or a numeral.
    int rhs_index() {
        IntExpr e{};
        if (at_number()) {
            e.kind = IntExpr::LIT;
            e.lit = number();
            if (e.lit < 0) fail("negative index");
            return add_expr(e);
        }
        std::size_t start = p;
        std::string name = ident();
        // Bound names are looked up first, so an n_3 that the left-hand side or a condition has
        // bound keeps its value, and only an unbound one means 0.
        int v = find(r.int_vars, name);
        if (v >= 0) {
            e.kind = IntExpr::INT;
            e.a = v;
            return add_expr(e);
        }
        if (name.size() > 2 && name[0] == 'n' && name[1] == '_') {
            e.kind = IntExpr::LIT;
            e.lit = 0;
            return add_expr(e);
        }
        p = start;
        fail("index " + name + " not bound on the left");
    }

    void cond() {
        Cond c{};
        if (eat("const(")) {
            c.kind = Cond::CONST;
            c.a = term_var(ident());
            expect(")");
        } else if (eat("~const(")) {
            c.kind = Cond::NOTCONST;
            c.a = term_var(ident());
            expect(")");
        } else if (eat("identity(") || eat("prec(")) {
            // Tells the two alternatives apart by the letter before the bracket just read: y ends
            // identity, c ends prec.
            c.kind = s[p - 2] == 'y' ? Cond::IDENTITY : Cond::PREC;
            c.a = term_var(ident());
            expect(", ");
            c.b = term_var(ident());
            expect(")");
        } else if (eat("pow2(")) {
            c.kind = Cond::POW2;
            c.a = term_var(ident());
            expect(", ");
            // The second name is introduced here and receives the exponent: for a numeral 8 it
            // becomes 3.
            c.b = new_int_var(ident());
            expect(")");
        } else if (eat("fits(")) {
            c.kind = Cond::FITS;
            c.a = iexpr();
            expect(", ");
            c.b = iexpr();
            expect(")");
        } else if (eat("varvalue(")) {
            c.kind = Cond::VARVALUE;
            c.a = term_var(ident());
            expect(", ");
            c.lit = number();
            if (c.lit < 0) fail("negative value");
            expect(")");
        } else if (eat("~(")) {
            comparison(c);
            // Two literals were already decided by comparison, so negating flips the stored truth:
            // ~(3 == 3) ends with lit 0 and the rule can never match.
            if (c.kind == Cond::NEVER) {
                c.lit = 1 - c.lit;
            } else {
                c.kind = Cond::NCMP;
            }
            expect(")");
        } else if (eat("(")) {
            comparison(c);
            expect(")");
        } else {
            std::string name = ident();
            expect("=");
            c.kind = Cond::ASSIGN;
            // Parsed before the name is bound, so a first definition cannot mention itself, while
            // a later one may use the previous value, as in m=m + 1. Only names defined this way
            // can be defined again; a name bound by the left-hand side or by pow2 ends in the
            // repeated-name error.
            c.b = iexpr();
            int v = find(r.int_vars, name);
            // A name computed again (a further condition) takes the new value.
            if (v < 0 || std::find(computed.begin(), computed.end(), v) == computed.end()) {
                v = new_int_var(name);
                computed.push_back(v);
            }
            c.a = v;
        }
        r.conds.push_back(c);
    }

    void comparison(Cond& c) {
        c.kind = Cond::CMP;
        c.a = iexpr();
        if (eat(" == ")) {
            c.op = Cond::EQ;
        } else if (eat(" <= ")) {
            c.op = Cond::LE;
        } else if (eat(" < ")) {
            c.op = Cond::LT;
        } else if (eat(" > ")) {
            c.op = Cond::GT;
        } else {
            fail("expected a comparison");
        }
        c.b = iexpr();
        // These references are taken only after both operands are parsed, because adding an
        // expression can move the vector.
        IntExpr& a = r.exprs[c.a];
        IntExpr& b = r.exprs[c.b];
        if (a.kind == IntExpr::LIT && b.kind == IntExpr::LIT) {
            // (k == k) marks a numeral of the left-hand side; it holds by matching.
            bool holds = c.op == Cond::EQ   ? a.lit == b.lit
                         : c.op == Cond::LT ? a.lit < b.lit
                         : c.op == Cond::LE ? a.lit <= b.lit
                                            : a.lit > b.lit;
            // The kind is NEVER for true comparisons as well, with lit telling which. compile_rule
            // removes those with lit 1, so any that remain make the rule fail.
            c.kind = Cond::NEVER;
            c.lit = holds ? 1 : 0;  // lit 1: dropped after parsing
            return;
        }
        all_ones_from(a, b);
        all_ones_from(b, a);
    }

    // -1 as an operand is all ones at the width of the term variable on the other side.
    void all_ones_from(IntExpr& x, const IntExpr& other) {
        if (x.kind != IntExpr::LIT || x.lit != -1) return;
        if (other.kind != IntExpr::VALUE && other.kind != IntExpr::SIZE) {
            fail("-1 compared with something that has no width");
        }
        // For VALUE and SIZE, a is a term variable, and its width sets the constant: with t of 8
        // bits, (t == -1) compares t with 255.
        x.kind = IntExpr::ALL1;
        x.a = other.a;
    }

    // The three operators have equal precedence and group to the left, so 10 - 1 % 8 is (10 - 1) %
    // 8, which is 1. Other groupings need underscores, as in 10 - _1 % 8_, which is 9.
    int iexpr() {
        int e = operand();
        for (;;) {
            IntExpr x{};
            if (eat(" + ")) {
                x.kind = IntExpr::ADD;
            } else if (eat(" - ")) {
                x.kind = IntExpr::SUB;
            } else if (eat(" % ")) {
                x.kind = IntExpr::MOD;
            } else {
                return e;
            }
            x.a = e;
            x.b = operand();
            // Inside arithmetic there is no term whose width could turn -1 into all ones.
            check_not_all_ones(x.a);
            check_not_all_ones(x.b);
            e = add_expr(x);
        }
    }
    void check_not_all_ones(int e) {
        if (r.exprs[e].kind == IntExpr::LIT && r.exprs[e].lit < 0) fail("-1 inside arithmetic");
    }

    int operand() {
        IntExpr e{};
        if (eat("_")) {
            int inner = iexpr();
            expect("_");
            return inner;
        }
        if (at_number()) {
            e.kind = IntExpr::LIT;
            e.lit = number();
            return add_expr(e);
        }
        if (eat("size(")) {
            e.kind = IntExpr::SIZE;
            e.a = term_var(ident());
            expect(")");
            return add_expr(e);
        }
        std::size_t start = p;
        std::string name = ident();
        int v = find(r.term_vars, name);
        // A term variable in an expression means its numeral value. If the matched term is no
        // bit-vector numeral, evaluation fails and the rule does not apply.
        if (v >= 0) {
            e.kind = IntExpr::VALUE;
            e.a = v;
            return add_expr(e);
        }
        v = find(r.int_vars, name);
        if (v < 0) {
            p = start;
            fail("unknown name " + name);
        }
        e.kind = IntExpr::INT;
        e.a = v;
        return add_expr(e);
    }

    CompiledRule& r;
    const std::string& s;
    std::size_t p = 0;
    bool lhs_side = true;
    // Integer variables defined by name=expr so far (in every text of the rule).
    std::vector<int>& computed;
};

// Tells while compiling whether Match::width can find the width of node i, so the two must follow
// the same cases. An extraction has its width from its indices, a concatenation needs both
// operands, an ite needs one branch, and numerals have none to offer.
bool has_width_source(const CompiledRule& r, int i) {
    const PatNode& n = r.nodes[i];
    switch (n.kind) {
        case PatNode::VAR:
            return true;
        case PatNode::OP:
            if (is_comparison(n.tag)) return false;
            switch (n.tag) {
                case SymbolTag::BV_EXTRACT:
                    return true;
                case SymbolTag::BV_CONCAT:
                    return has_width_source(r, n.kid[0]) && has_width_source(r, n.kid[1]);
                case SymbolTag::ITE:
                    return has_width_source(r, n.kid[1]) || has_width_source(r, n.kid[2]);
                default:
                    for (int k = 0; k < n.nkids; ++k) {
                        if (has_width_source(r, n.kid[k])) return true;
                    }
                    return false;
            }
        default:
            return false;
    }
}

// Gives every numeral of the right-hand side below `i` the node it takes its width from.
void assign_width_sources(CompiledRule& r, int i, Parser& ps) {
    // In bvadd(a, 1) the 1 gets the node of a as its source. In concat(0, a) nothing fixes the
    // width of 0 and compilation fails. A right-hand side that is itself a numeral has no parent
    // and gets no source here; prepare gives it the width of the rewritten term.
    PatNode& n = r.nodes[i];
    for (int k = 0; k < n.nkids; ++k) {
        PatNode& c = r.nodes[n.kid[k]];
        if (c.kind == PatNode::NUM || c.kind == PatNode::INTNUM) {
            bool paired = n.kind == PatNode::EQ ||
                          (n.kind == PatNode::OP && same_width_operands(n.tag)) ||
                          (n.kind == PatNode::OP && n.tag == SymbolTag::ITE && k > 0);
            int from = -1;
            if (paired) {
                // Runs from the last operand to the first and overwrites, so the leftmost operand
                // with a width wins. The condition of an ite is passed over, being Boolean.
                for (int j = n.nkids - 1; j >= 0; --j) {
                    if (j == k || (n.tag == SymbolTag::ITE && n.kind == PatNode::OP && j == 0)) {
                        continue;
                    }
                    if (has_width_source(r, n.kid[j])) from = n.kid[j];
                }
            }
            if (from < 0) ps.fail("a numeral on the right without a width source");
            c.width_from = from;
        } else {
            assign_width_sources(r, n.kid[k], ps);
        }
    }
}

// Quick tests over the root's children and grandchildren: operator tags level by level (a
// grandchild is read only below a child whose tag was tested), then numerals, then repeats and
// id orders.
void add_pre_tests(CompiledRule& r) {
    using Pre = CompiledRule::PreTest;
    const PatNode& root = r.nodes[r.lhs];
    r.root_arity = static_cast<std::uint8_t>(root.nkids);
    struct Place {
        int node;
        std::uint8_t kid, sub;
    };
    std::vector<Place> places;
    for (int k = 0; k < root.nkids; ++k) {
        places.push_back({root.kid[k], static_cast<std::uint8_t>(k), Pre::none});
    }
    for (int k = 0; k < root.nkids; ++k) {
        const PatNode& c = r.nodes[root.kid[k]];
        // apply_rule reads a grandchild without looking at the child's arity, so only children
        // with a tag test of their own are opened. An ite child gets no such test, since its tag
        // alone does not settle what shape asks of it through is_term_ite.
        if (c.kind != PatNode::OP || c.tag == SymbolTag::ITE) continue;
        for (int j = 0; j < c.nkids; ++j) {
            places.push_back(
                {c.kid[j], static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(j)});
        }
    }
    auto add = [&](const Place& p, Pre::What what, SymbolTag::tag tag, const Place* q = nullptr) {
        // When the table is full, further tests are dropped. That costs speed but no correctness,
        // because the full match checks everything again; and since the tests on child tags are
        // added first, no grandchild test is kept whose child test was dropped.
        if (r.npre >= CompiledRule::max_pre) return;
        Pre& t = r.pre[r.npre++];
        t.kid = p.kid;
        t.sub = p.sub;
        t.what = what;
        t.tag = tag;
        t.kid2 = q ? q->kid : 0;
        t.sub2 = q ? q->sub : Pre::none;
    };
    // Variables deeper than two levels have no place; conditions on them get no quick test and are
    // checked by Match::conditions alone.
    auto place_of = [&](int var) -> const Place* {
        for (const Place& p : places) {
            const PatNode& c = r.nodes[p.node];
            if (c.kind == PatNode::VAR && c.var == var) return &p;
        }
        return nullptr;
    };
    // Level 0 adds the tests on children, level 1 those on grandchildren, and apply_rule runs them
    // in that order.
    for (int level = 0; level < 2; ++level) {
        for (const Place& p : places) {
            const PatNode& c = r.nodes[p.node];
            if ((p.sub == Pre::none) == (level == 0) && c.kind == PatNode::OP &&
                c.tag != SymbolTag::ITE) {
                add(p, Pre::TAG, c.tag);
            }
        }
    }
    for (const Place& p : places) {
        const PatNode& c = r.nodes[p.node];
        // Tests only that a numeral is there; its value is compared later in Match::numerals.
        if (c.kind == PatNode::NUM) add(p, Pre::NUMERAL, SymbolTag::UNKNOWN);
    }
    for (const Cond& cd : r.conds) {
        if (cd.kind != Cond::CONST && cd.kind != Cond::NOTCONST) continue;
        if (const Place* p = place_of(cd.a)) {
            add(*p, cd.kind == Cond::CONST ? Pre::NUMERAL : Pre::NOT_NUMERAL, SymbolTag::UNKNOWN);
        }
    }
    for (const Cond& cd : r.conds) {
        if (cd.kind != Cond::IDENTITY && cd.kind != Cond::PREC) continue;
        const Place* a = place_of(cd.a);
        const Place* b = place_of(cd.b);
        if (a && b)
            add(*a, cd.kind == Cond::IDENTITY ? Pre::SAME : Pre::BEFORE, SymbolTag::UNKNOWN, b);
    }
}

}  // namespace

// Runs once per rule: parse the text, then the extra conditions, then settle widths, conditions
// and quick tests. A malformed text throws, and no partly compiled rule is returned.
CompiledRule compile_rule(int position, const std::string& text, const std::string& extra,
                          bool guarded) {
    CompiledRule r;
    r.position = position;
    r.text = text;
    r.guarded = guarded;
    // Shared by both parsers, so that an extra condition may compute a name again that the rule
    // text defined.
    std::vector<int> computed;
    Parser ps(r, text, computed);
    ps.rule();
    if (!extra.empty()) {
        Parser px(r, extra, computed);
        px.conditions();
        px.at_end();
    }
    assign_width_sources(r, r.rhs, ps);
    // Drop the (k == k) markers, then put the cheap tests first.
    std::vector<Cond> kept;
    for (const Cond& c : r.conds) {
        if (!(c.kind == Cond::NEVER && c.lit == 1)) kept.push_back(c);
    }
    // These four kinds read only term variables, which the shape fixes, so they can move forward
    // freely. The rest must keep their order, because pow2 and assignments fill integer variables
    // that later conditions read; hence the stable partition.
    std::stable_partition(kept.begin(), kept.end(), [](const Cond& c) {
        return c.kind == Cond::CONST || c.kind == Cond::NOTCONST || c.kind == Cond::IDENTITY ||
               c.kind == Cond::PREC;
    });
    r.conds = std::move(kept);
    // Comes last because it reads the final condition list.
    add_pre_tests(r);
    return r;
}

// Example: rewrite(bvnot(bvnot(a)), ) >> a gives bvnot_bvnot_a___WITH__TO_a. Each bracket becomes
// an underscore, and the empty condition list leaves nothing between WITH and TO. The text is
// split here without the parser, so only the outer form is checked.
std::string spell_rule_name(const std::string& text) {
    auto bad = [&](const char* why) { throw error(std::string(why) + " in \"" + text + "\""); };
    const std::string head = "rewrite(";
    if (text.compare(0, head.size(), head) != 0) bad("not a rule text");
    // Split the body of rewrite(...) at the commas of its own level.
    std::vector<std::string> parts(1);
    int depth = 0;
    std::size_t i = head.size();
    for (; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == ')' && depth == 0) break;
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        // Splits only outside nested brackets: the comma in bvadd(a, b) stays inside its part. The
        // extra step of i skips the blank after the comma.
        if (depth == 0 && text.compare(i, 2, ", ") == 0) {
            parts.emplace_back();
            ++i;
            continue;
        }
        parts.back() += ch;
    }
    if (i >= text.size() || text.compare(i + 1, 4, " >> ") != 0) bad("unbalanced rule text");
    // i stands on the closing bracket, followed by the four characters of the arrow with its
    // blanks, so the right-hand side begins five further on.
    std::string rhs = text.substr(i + 5);
    if (parts.size() == 2 && parts[1].empty()) parts.pop_back();

    auto spell = [](const std::string& t) {
        std::string o;
        for (std::size_t k = 0; k < t.size();) {
            // Matches w as a whole word, so that names merely containing true or false are copied
            // unchanged.
            auto word = [&](const char* w) {
                std::size_t n = std::strlen(w);
                if (t.compare(k, n, w) != 0) return false;
                bool left = k == 0 || !std::isalnum(static_cast<unsigned char>(t[k - 1]));
                bool right =
                    k + n >= t.size() ||
                    !(std::isalnum(static_cast<unsigned char>(t[k + n])) || t[k + n] == '_');
                return left && right;
            };
            // The longer patterns must be tried before the single characters below; otherwise the
            // blanks around == and & would turn into underscores and leave the signs themselves in
            // the name.
            if (t.compare(k, 2, "-1") == 0) {
                o += "ALL1";
                k += 2;
            } else if (t.compare(k, 4, " == ") == 0) {
                o += "_EQ_";
                k += 4;
            } else if (t.compare(k, 3, " & ") == 0) {
                o += "_AND_";
                k += 3;
            } else if (t[k] == '~') {
                o += "NOT";
                ++k;
            } else if (word("true")) {
                o += "TRUE";
                k += 4;
            } else if (word("false")) {
                o += "FALSE";
                k += 5;
            } else if (t.compare(k, 2, ", ") == 0) {
                o += '_';
                k += 2;
            } else if (t[k] == '(' || t[k] == ')' || t[k] == ' ') {
                o += '_';
                ++k;
            } else {
                o += t[k++];
            }
        }
        return o;
    };

    std::string name = spell(parts[0]) + "_WITH_";
    // Only identity conditions are spelled out. The others still leave their separator, so
    // const(a), identity(b, c) yields _WITH__b_ID_c.
    for (std::size_t c = 1; c < parts.size(); ++c) {
        if (c > 1) name += '_';
        const std::string& cond = parts[c];
        const std::string id = "identity(";
        if (cond.compare(0, id.size(), id) == 0 && cond.back() == ')') {
            std::string args = cond.substr(id.size(), cond.size() - id.size() - 1);
            std::size_t comma = args.find(", ");
            if (comma == std::string::npos) bad("bad identity condition");
            name += args.substr(0, comma) + "_ID_" + args.substr(comma + 2);
        }
    }
    return name + "_TO_" + spell(rhs);
}

// ------------------------------------------------------------------------ matching/building

namespace {

// One attempt to match a rule at a term. The steps must run as shape, numerals, conditions,
// prepare, build: the arrays start uninitialised, and each step reads what earlier ones filled.
// Everything up to prepare can refuse without having created a term.
struct Match {
    TermManager* mgr;
    const CompiledRule& r;
    Term_ const* tv[max_vars];
    // Integer variables: indices, pow2 exponents and computed names, all below 2^64.
    std::uint64_t iv[max_vars];
    // Numerals of the left-hand side, checked after the shape.
    int nnum = 0;
    int num_node[max_nodes];
    Term_ const* num_term[max_nodes];
    // Right-hand side: evaluated indices, numeral widths and values.
    std::uint64_t idxval[max_nodes][2];
    std::uint64_t numw[max_nodes];

    Match(TermManager* m, const CompiledRule& rule) : mgr(m), r(rule) {}

    static Type const* type_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }

    // Walks pattern and term together and binds variables and indices. The operator at the root is
    // not tested again, since the rule is filed under that tag through its applicant. Nothing is
    // compared by value here.
    bool shape(int i, Term_ const* t, bool root) {
        const PatNode& n = r.nodes[i];
        Symbol const* s = t->get_symbol();
        switch (n.kind) {
            case PatNode::VAR:
                tv[n.var] = t;
                return true;
            case PatNode::NUM:
                // Only noted, so that a mismatch elsewhere in the shape is found before any number
                // is examined.
                num_node[nnum] = i;
                num_term[nnum++] = t;
                return true;
            case PatNode::EQ:
                if (!root && !mgr->is_equality(s)) return false;
                break;
            case PatNode::OP: {
                if (!root) {
                    if (n.tag == SymbolTag::ITE ? !mgr->is_term_ite(s) : mgr->get_tag(s) != n.tag) {
                        return false;
                    }
                }
                if (n.nidx > 0) {
                    std::uint64_t a = 0, b = 0;
                    bool ok = false;
                    switch (n.tag) {
                        case SymbolTag::BV_EXTRACT:
                            ok = mgr->is_bv_extract(s, &a, &b);
                            break;
                        case SymbolTag::BV_ZEXT:
                            ok = mgr->is_bv_zero_extend(s, &a);
                            break;
                        case SymbolTag::BV_SEXT:
                            ok = mgr->is_bv_sign_extend(s, &a);
                            break;
                        case SymbolTag::BV_ROL:
                            ok = mgr->is_bv_rotate_left(s, &a);
                            break;
                        case SymbolTag::BV_ROR:
                            ok = mgr->is_bv_rotate_right(s, &a);
                            break;
                        default:
                            break;
                    }
                    // The index readers double as tests of the symbol; with a failed one, a and b
                    // mean nothing and must not be bound.
                    if (!ok) return false;
                    iv[n.idx[0]] = a;
                    if (n.nidx > 1) iv[n.idx[1]] = b;
                }
                break;
            }
            default:
                return false;
        }
        // Guards the get_child calls below: a term with more or fewer children than the pattern
        // does not match.
        if (t->get_arity() != static_cast<std::uint64_t>(n.nkids)) return false;
        for (int k = 0; k < n.nkids; ++k) {
            if (!shape(n.kid[k], t->get_child(k), false)) return false;
        }
        return true;
    }

    // The value of a bit-vector numeral, and its width.
    bool bv_value(Term_ const* t, QNumber& v, std::uint64_t& w) {
        return mgr->is_number(t->get_symbol(), &v) && mgr->is_bv_type(type_of(t), &w);
    }

    bool numerals() {
        QNumber v;
        std::uint64_t w;
        for (int k = 0; k < nnum; ++k) {
            // A pattern numeral carries no width, so 0 matches zero at every width, and -1 matches
            // 15 at width 4 and 255 at width 8.
            long lit = r.nodes[num_node[k]].lit;
            if (!bv_value(num_term[k], v, w)) return false;
            if (lit < 0) {
                // All ones: v < 2^w, so its lowest clear bit is w exactly then.
                if (v.lowest_clear_bit(0) != w) return false;
            } else if (!(v == QNumber(lit))) {
                return false;
            }
        }
        return true;
    }

    // Computes with exact integers, with no wrap-around at any width, and takes bit-vector values
    // as unsigned. Subtraction can therefore go below zero; whoever uses the result as an index or
    // variable must check its range. False means that the rule does not apply.
    bool eval(int e, QNumber& out) {
        const IntExpr& x = r.exprs[e];
        std::uint64_t w;
        switch (x.kind) {
            case IntExpr::LIT:
                out = QNumber(x.lit);
                return true;
            case IntExpr::ALL1:
                if (!mgr->is_bv_type(type_of(tv[x.a]), &w)) return false;
                out = BVNumber::pow2(w) - 1;
                return true;
            case IntExpr::SIZE:
                if (!mgr->is_bv_type(type_of(tv[x.a]), &w)) return false;
                out = QNumber(static_cast<unsigned long>(w));
                return true;
            case IntExpr::VALUE:
                return bv_value(tv[x.a], out, w);
            case IntExpr::INT:
                out = QNumber(static_cast<unsigned long>(iv[x.a]));
                return true;
            case IntExpr::ADD:
            case IntExpr::SUB:
            case IntExpr::MOD: {
                QNumber b;
                if (!eval(x.a, out) || !eval(x.b, b)) return false;
                if (x.kind == IntExpr::ADD) {
                    out += b;
                } else if (x.kind == IntExpr::SUB) {
                    out -= b;
                } else {
                    // A remainder is defined here only for a divisor above 0 and a dividend that
                    // is not negative, so a modulus of 0 makes the rule not apply.
                    if (!b.is_pos() || out.is_neg()) return false;
                    QNumber q, m;
                    out.divmod(b, q, m);
                    out = m;
                }
                return true;
            }
        }
        return false;
    }

    static bool compare(Cond::Op op, const QNumber& a, const QNumber& b) {
        switch (op) {
            case Cond::EQ:
                return a == b;
            case Cond::LT:
                return a < b;
            case Cond::LE:
                return a <= b;
            case Cond::GT:
                return a > b;
        }
        return false;
    }

    static bool fits_u64(const QNumber& v) { return !v.is_neg() && v.bit_length() <= 64; }
    static std::uint64_t to_u64(const QNumber& v) {
        // Needs a value accepted by fits_u64. Those from 2^63 up do not fit a signed long, so 2^63
        // is taken off and added back unsigned: 2^63 + 5 goes through 5.
        if (v.fits_long()) return static_cast<std::uint64_t>(v.get_long());
        QNumber low = v - BVNumber::pow2(63);
        return static_cast<std::uint64_t>(low.get_long()) + (std::uint64_t(1) << 63);
    }

    bool conditions() {
        QNumber a, b;
        std::uint64_t w;
        // Conditions run in their compiled order, since an assignment or pow2 must have stored its
        // variable before a later condition reads it.
        for (const Cond& c : r.conds) {
            switch (c.kind) {
                case Cond::CONST:
                    if (!mgr->is_number(tv[c.a]->get_symbol())) return false;
                    break;
                case Cond::NOTCONST:
                    if (mgr->is_number(tv[c.a]->get_symbol())) return false;
                    break;
                case Cond::IDENTITY:
                    // Pointer equality stands for equality of terms here.
                    if (tv[c.a] != tv[c.b]) return false;
                    break;
                case Cond::PREC:
                    // The order is strict: equal terms fail, and of the pairs (a, b) and (b, a) at
                    // most one passes, so a rule that swaps operands cannot undo its own work.
                    if (!(tv[c.a]->get_id() < tv[c.b]->get_id())) return false;
                    break;
                case Cond::POW2:
                    if (!bv_value(tv[c.a], a, w) || !a.is_pow2()) return false;
                    iv[c.b] = a.pow2_index();
                    break;
                case Cond::FITS:
                    if (!eval(c.a, a) || !eval(c.b, b)) return false;
                    // Holds when the value b can be written in a bits: 15 fits in 4, while 16 has
                    // bit length 5 and does not.
                    if (b.is_neg() || !(QNumber(b.bit_length()) <= a)) return false;
                    break;
                case Cond::VARVALUE:
                    if (!bv_value(tv[c.a], a, w) || !(a == QNumber(c.lit))) return false;
                    break;
                case Cond::CMP:
                case Cond::NCMP:
                    // An operand that cannot be evaluated fails the negated comparison too: ~(a ==
                    // b) does not hold merely because a is no numeral.
                    if (!eval(c.a, a) || !eval(c.b, b)) return false;
                    if (compare(c.op, a, b) != (c.kind == Cond::CMP)) return false;
                    break;
                case Cond::ASSIGN:
                    // A negative result is refused, not wrapped: n=size(a) - 8 at a 4-bit a gives
                    // -4, and the rule does not apply.
                    if (!eval(c.b, a) || !fits_u64(a)) return false;
                    iv[c.a] = to_u64(a);
                    break;
                case Cond::NEVER:
                    return false;
            }
        }
        return true;
    }

    // The width of a right-hand node, from the pattern alone (nothing is built).
    bool width(int i, std::uint64_t& w) {
        const PatNode& n = r.nodes[i];
        std::uint64_t a, b;
        switch (n.kind) {
            case PatNode::VAR:
                return mgr->is_bv_type(type_of(tv[n.var]), &w);
            case PatNode::OP:
                if (is_comparison(n.tag)) return false;
                switch (n.tag) {
                    case SymbolTag::BV_EXTRACT:
                        // Both bounds are inclusive, so bits 7 to 4 make width 4.
                        w = idxval[i][0] - idxval[i][1] + 1;
                        return true;
                    case SymbolTag::BV_CONCAT:
                        if (!width(n.kid[0], a) || !width(n.kid[1], b)) return false;
                        w = a + b;
                        return true;
                    case SymbolTag::BV_ZEXT:
                    case SymbolTag::BV_SEXT:
                        if (!width(n.kid[0], a)) return false;
                        w = a + idxval[i][0];
                        return true;
                    case SymbolTag::ITE:
                        return width(n.kid[1], w) || width(n.kid[2], w);
                    default:
                        for (int k = 0; k < n.nkids; ++k) {
                            // Numerals are passed over because their own width is derived from a
                            // sibling; asking them would lead in a circle.
                            if (r.nodes[n.kid[k]].kind != PatNode::NUM &&
                                r.nodes[n.kid[k]].kind != PatNode::INTNUM && width(n.kid[k], w)) {
                                return true;
                            }
                        }
                        return false;
                }
            default:
                return false;
        }
    }

    // Evaluates what the right-hand side needs before anything is built, so that a result
    // out of range makes the rule not apply instead of failing half-way.
    bool prepare(Term_ const* t) {
        QNumber v;
        for (int i = r.rhs_first; i < static_cast<int>(r.nodes.size()); ++i) {
            const PatNode& n = r.nodes[i];
            for (int k = 0; k < n.nidx; ++k) {
                if (!eval(n.idx[k], v) || !fits_u64(v)) return false;
                idxval[i][k] = to_u64(v);
            }
        }
        // A second loop, because a numeral may take its width from a node with a higher number, as
        // in bvadd(1, zext(n, a)), where the 1 comes first. All indices must be known before any
        // width is asked for.
        for (int i = r.rhs_first; i < static_cast<int>(r.nodes.size()); ++i) {
            const PatNode& n = r.nodes[i];
            std::uint64_t w = 0;
            if (n.kind == PatNode::NUM || n.kind == PatNode::INTNUM) {
                bool ok =
                    n.width_from < 0 ? mgr->is_bv_type(type_of(t), &w) : width(n.width_from, w);
                // A negative width_from marks a right-hand side that is one numeral, which takes
                // the width of the term it replaces.
                if (!ok || w == 0 || w > TermManager::max_width) return false;
                v = numeral_value(n, w);
                // An integer variable can exceed the width it is used at: 9 has bit length 4 and
                // cannot become a 3-bit numeral.
                if (v.bit_length() > w) return false;
                numw[i] = w;
            } else if (n.kind == PatNode::OP) {
                std::uint64_t cw;
                switch (n.tag) {
                    case SymbolTag::BV_EXTRACT:
                        if (idxval[i][0] < idxval[i][1]) return false;
                        // The upper bound is compared with the operand only if the operand's width
                        // can be found from the pattern.
                        if (width(n.kid[0], cw) && idxval[i][0] >= cw) return false;
                        break;
                    case SymbolTag::BV_ZEXT:
                    case SymbolTag::BV_SEXT:
                        // Limiting the amount first also keeps the sum in the next test from
                        // wrapping in 64 bits.
                        if (idxval[i][0] > TermManager::max_width) return false;
                        if (width(n.kid[0], cw) && cw + idxval[i][0] > TermManager::max_width) {
                            return false;
                        }
                        break;
                    default:
                        break;
                }
            }
        }
        return true;
    }

    QNumber numeral_value(const PatNode& n, std::uint64_t w) const {
        // Turns -1 into all ones at width w, 255 for w = 8.
        if (n.kind == PatNode::NUM) return BVNumber::twos_complement(QNumber(n.lit), w);
        return QNumber(static_cast<unsigned long>(iv[n.var]));
    }

    // Needs idxval and numw from prepare and all variables bound, and does no checking of its own.
    Term_ const* build(int i) {
        const PatNode& n = r.nodes[i];
        Term_ const* k[3] = {nullptr, nullptr, nullptr};
        // The right operand first: it fixes the ids of new terms, and so the orders that
        // the id-ordering rules choose later.
        for (int j = n.nkids - 1; j >= 0; --j) k[j] = build(n.kid[j]);
        switch (n.kind) {
            case PatNode::VAR:
                return tv[n.var];
            case PatNode::NUM:
            case PatNode::INTNUM:
                return mgr->make_bv_number(numeral_value(n, numw[i]), numw[i]);
            case PatNode::TRUE_:
                return mgr->make_true();
            case PatNode::FALSE_:
                return mgr->make_false();
            case PatNode::EQ:
                return mgr->make_equal(k[0], k[1]);
            case PatNode::NOT:
                return mgr->make_not(k[0]);
            case PatNode::AND:
                return mgr->make_and(k[0], k[1]);
            case PatNode::OP:
                break;
        }
        switch (n.tag) {
            case SymbolTag::BV_NOT:
                return mgr->make_bv_not(k[0]);
            case SymbolTag::BV_NEG:
                return mgr->make_bv_neg(k[0]);
            case SymbolTag::BV_ULT:
                return mgr->make_bv_ult(k[0], k[1]);
            case SymbolTag::BV_ULE:
                return mgr->make_bv_ule(k[0], k[1]);
            case SymbolTag::BV_SLT:
                return mgr->make_bv_slt(k[0], k[1]);
            case SymbolTag::BV_SLE:
                return mgr->make_bv_sle(k[0], k[1]);
            case SymbolTag::BV_ADD:
                return mgr->make_bv_add(k[0], k[1]);
            case SymbolTag::BV_SUB:
                return mgr->make_bv_sub(k[0], k[1]);
            case SymbolTag::BV_MUL:
                return mgr->make_bv_mul(k[0], k[1]);
            case SymbolTag::BV_UDIV:
                return mgr->make_bv_udiv(k[0], k[1]);
            case SymbolTag::BV_SDIV:
                return mgr->make_bv_sdiv(k[0], k[1]);
            case SymbolTag::BV_UREM:
                return mgr->make_bv_urem(k[0], k[1]);
            case SymbolTag::BV_SREM:
                return mgr->make_bv_srem(k[0], k[1]);
            case SymbolTag::BV_LSHL:
                return mgr->make_bv_lshl(k[0], k[1]);
            case SymbolTag::BV_LSHR:
                return mgr->make_bv_lshr(k[0], k[1]);
            case SymbolTag::BV_ASHR:
                return mgr->make_bv_ashr(k[0], k[1]);
            case SymbolTag::BV_AND:
                return mgr->make_bv_and(k[0], k[1]);
            case SymbolTag::BV_OR:
                return mgr->make_bv_or(k[0], k[1]);
            case SymbolTag::BV_XOR:
                return mgr->make_bv_xor(k[0], k[1]);
            case SymbolTag::BV_CONCAT:
                return mgr->make_bv_concat(k[0], k[1]);
            case SymbolTag::BV_EXTRACT:
                return mgr->make_bv_extract(idxval[i][0], idxval[i][1], k[0]);
            case SymbolTag::BV_ZEXT:
                return mgr->make_bv_zero_extend(idxval[i][0], k[0]);
            case SymbolTag::BV_SEXT:
                return mgr->make_bv_sign_extend(idxval[i][0], k[0]);
            case SymbolTag::BV_ROL:
                return mgr->make_bv_rotate_left(idxval[i][0], k[0]);
            case SymbolTag::BV_ROR:
                return mgr->make_bv_rotate_right(idxval[i][0], k[0]);
            case SymbolTag::ITE:
                return mgr->make_term_ite(k[0], k[1], k[2]);
            default:
                // Reached only if an operator in op_table has no case above.
                assert(false);
                return nullptr;
        }
    }
};

}  // namespace

namespace {

// Kept out of line: the quick tests of apply_rule reject most terms without this frame.
__attribute__((noinline)) bool match_and_build(const CompiledRule& r, TermManager* mgr,
                                               Term_ const* t, Term_ const** out) {
    Match m(mgr, r);
    // The short-circuit keeps the required order of the steps, and out is not written unless all
    // of them succeed.
    if (!m.shape(r.lhs, t, true) || !m.numerals() || !m.conditions() || !m.prepare(t)) {
        return false;
    }
    *out = m.build(r.rhs);
    return true;
}

}  // namespace

// The quick tests only reject. A term that passes them is matched again in full, so a rule with
// few or no quick tests still gives the same result. out is set only when true is returned.
bool apply_rule(const CompiledRule& r, TermManager* mgr, Term_ const* t, Term_ const** out,
                const Configuration::Theory::Bv* bv) {
    // A null bv lets guarded rules apply; with settings present, they apply only while the mode is
    // 0.
    if (r.guarded && bv && bv->div_by_zero_mode != 0) return false;
    // Checked before any child is read, because the tests below index the children directly.
    if (t->get_arity() != r.root_arity) return false;
    for (int i = 0; i < r.npre; ++i) {
        const CompiledRule::PreTest& p = r.pre[i];
        Term_ const* c = t->get_child(p.kid);
        // The child's tag was tested earlier in this list, so it is known to be the operator whose
        // operand is read here.
        if (p.sub != CompiledRule::PreTest::none) c = c->get_child(p.sub);
        Symbol const* s = c->get_symbol();
        switch (p.what) {
            case CompiledRule::PreTest::TAG:
                if (mgr->get_tag(s) != p.tag) return false;
                break;
            case CompiledRule::PreTest::NUMERAL:
                if (!mgr->is_number(s)) return false;
                break;
            case CompiledRule::PreTest::NOT_NUMERAL:
                if (mgr->is_number(s)) return false;
                break;
            case CompiledRule::PreTest::SAME:
            case CompiledRule::PreTest::BEFORE: {
                Term_ const* d = t->get_child(p.kid2);
                if (p.sub2 != CompiledRule::PreTest::none) d = d->get_child(p.sub2);
                if (p.what == CompiledRule::PreTest::SAME ? c != d : !(c->get_id() < d->get_id())) {
                    return false;
                }
                break;
            }
        }
    }
    return match_and_build(r, mgr, t, out);
}

}  // namespace rules
}  // namespace tarn
