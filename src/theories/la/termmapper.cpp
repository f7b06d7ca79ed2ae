/*
 * Turns arithmetic atoms and terms into rows with the variables on the left of a relation and one
 * constant on the right, and numbers the variables and constraints involved. A mapping call first
 * looks the atom up under its polarity, hands out a constraint id if there is none, and runs
 * make_linear only when the caller wants the row. make_linear creates variable ids as it meets new
 * subterms, so even a query can grow the variable maps. Both kinds of id come from counters that
 * are set back when entries are taken away, so removals must run in the reverse order of creation.
 * Id 0 means "not mapped" throughout.
 */
#include "theories/la/termmapper.h"

#include <algorithm>
#include <cassert>
#include <ostream>
#include <sstream>

#include "parser/smtlibtermprinter.h"
#include "rewriting/iesimplifier.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"
#include "util/logger.h"

namespace tarn {
namespace la {

// ---------------------------------------------------------------- LinearTerm

namespace {

// Whether 0 relation k holds.
bool zero_rel(LinearTerm::op o, const QNumber& k) {
    // The left side is 0, so the sign of k decides: 0 <= -2 has s = -1 and fails, 0 < 5 has s = 1
    // and holds.
    const int s = k.sign();
    switch (o) {
        case LinearTerm::LT:
            return s > 0;
        case LinearTerm::LE:
            return s >= 0;
        case LinearTerm::EQ:
            return s == 0;
        case LinearTerm::NE:
            return s != 0;
        case LinearTerm::GE:
            return s <= 0;
        case LinearTerm::GT:
            return s < 0;
        default:
            return false;
    }
}

// NE shares the text of EQ because to_str wraps the whole row in "!(...)" for it.
const char* op_text(LinearTerm::op o) {
    switch (o) {
        case LinearTerm::LT:
            return "<";
        case LinearTerm::LE:
            return "<=";
        case LinearTerm::EQ:
        case LinearTerm::NE:
            return "=";
        case LinearTerm::GE:
            return ">=";
        case LinearTerm::GT:
            return ">";
        default:
            return "?";
    }
}

}  // namespace

// With no variables left the row reads "0 relation constant" and can be decided at once.
bool LinearTerm::is_true() const {
    return linear.empty() && relation != NONE && zero_rel(relation, constant);
}

// The NONE test matters here: zero_rel answers false for NONE, so without it a plain constant term
// would count as a false atom.
bool LinearTerm::is_false() const {
    return linear.empty() && relation != NONE && !zero_rel(relation, constant);
}

// With two variables the coefficients must be exactly 1 and -1 in either order: x1 - x2 passes,
// 2*x1 - 2*x2 does not, as nothing is scaled here. A row without variables gives false.
bool LinearTerm::is_dl() const {
    if (linear.size() == 1) return linear.is_simple();
    if (linear.size() != 2) return false;
    const QNumber& a = linear[0].coeff;
    const QNumber& b = linear[1].coeff;
    return (a == 1 && b == -1) || (a == -1 && b == 1);
}

// The relation of the negated atom, with both sides left in place: not (x <= 3) is x > 3.
LinearTerm::op LinearTerm::invert_op(op o) {
    switch (o) {
        case LT:
            return GE;
        case LE:
            return GT;
        case EQ:
            return NE;
        case NE:
            return EQ;
        case GE:
            return LT;
        case GT:
            return LE;
        case NONE:
            return NONE;
    }
    return EQ;
}

// The relation after swapping the sides or multiplying by -1: x <= 3 becomes -x >= -3. Unlike
// invert_op this keeps the meaning, so EQ and NE map to themselves.
LinearTerm::op LinearTerm::flip_op(op o) {
    switch (o) {
        case LT:
            return GT;
        case LE:
            return GE;
        case NE:
            return NE;
        case GE:
            return LE;
        case GT:
            return LT;
        default:
            return EQ;
    }
}

std::string LinearTerm::to_str() const {
    std::ostringstream s;
    if (relation == NE) s << "!(";
    bool first = true;
    for (const Equation::VarCoeff& vc : linear) {
        if (!first) s << " + ";
        first = false;
        s << rational_text(vc.coeff) << "*x" << vc.var;
    }
    s << " " << op_text(relation) << " " << rational_text(constant);
    if (relation == NE) s << ")";
    return s.str();
}

std::ostream& operator<<(std::ostream& os, const LinearTerm& t) { return os << t.to_str(); }

// ---------------------------------------------------------------- the mapper

namespace {

// Messages name terms and operators as a script writes them (internal names such as `*_int`
// mean nothing to the user); the internal form stays where SMT-LIB has no text.
std::string script_text(TermManager* mgr, Term_ const* t) {
    std::ostringstream out;
    try {
        SmtLib2TermPrinter printer(mgr, nullptr, "", "", true, nullptr);
        printer.print_atom(out, t, true);
    } catch (const TermPrinter::error&) {
        // Text the printer wrote to out before it threw is dropped, so the message never mixes the
        // two forms.
        return t->to_str();
    }
    return out.str();
}

}  // namespace

LinearTermMapper::LinearTermMapper(TermManager* manager)
    : manager(manager), logger(new Logger()) {}

LinearTermMapper::~LinearTermMapper() {
    if (owns_logger) delete logger;
}

// The mapper's own logger is deleted, while one passed in stays the caller's: the destructor
// leaves it alone. It must be non-null and outlive its use here, since log() dereferences it.
void LinearTermMapper::set_logger(Logger* l) {
    if (owns_logger) delete logger;
    logger = l;
    owns_logger = false;
}

Logger& LinearTermMapper::log(int level) {
    return (*logger)("MAPPER") << loglevel(level) << "MAPPER - ";
}

bool LinearTermMapper::is_int_term(Term_ const* t) const {
    return t->get_symbol()->get_output_type() == manager->get_int_type();
}

// With only_existing an unknown term yields 0 and changes nothing; otherwise it gets the next id,
// entered in both maps so that term() can find the way back.
int LinearTermMapper::variable(Term_ const* t, bool only_existing) {
    auto it = term_vars.find(t);
    if (it != term_vars.end()) return it->second;
    if (only_existing) return 0;
    const int v = next_var_id++;
    term_vars[t] = v;
    var_terms[v] = t;
    return v;
}

// next_var_id does not move, so the id comes from the caller's own numbering, and free_vars_upto
// reaches it only if it lies below the counter.
void LinearTermMapper::set_variable(int v, Term_ const* t) {
    term_vars[t] = v;
    var_terms[v] = t;
}

Term_ const* LinearTermMapper::term(int v) const {
    auto it = var_terms.find(v);
    return it == var_terms.end() ? nullptr : it->second;
}

// Frees the ids from a upwards: with next_var_id = 8 and a = 5 it drops 7, 6 and 5, and the next
// new variable is 5 again. Rows that still mention a freed id would then refer to another term.
void LinearTermMapper::free_vars_upto(int a) {
    for (int v = next_var_id - 1; v >= a; --v) {
        auto it = var_terms.find(v);
        if (it != var_terms.end()) {
            term_vars.erase(it->second);
            var_terms.erase(v);
        }
        // make_linear appends to nonlinear_vars in ascending id order, so this downward walk finds
        // each entry at the back.
        if (!nonlinear_vars.empty() && nonlinear_vars.back() == v) nonlinear_vars.pop_back();
    }
    next_var_id = a;
}

// Among Boolean symbols only equality and LEQ are accepted; a strict relation arises later, from
// negating LEQ. A numeric term is no atom and gets NONE.
LinearTerm::op LinearTermMapper::get_op(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    if (manager->is_equality(s)) return LinearTerm::EQ;
    if (manager->get_tag(s) == SymbolTag::LEQ) return LinearTerm::LE;
    Type const* ty = s->get_output_type();
    if (ty == manager->get_real_type() || ty == manager->get_int_type()) return LinearTerm::NONE;
    throw error("unsupported symbol: " + smtlib_operator_text(manager, s));
}

// Example: 2*x + 3 <= y + 7 starts with 1 for the left side and -1 for the right, which gives 2*x
// - y <= 4. A numeric term is handled alike with relation NONE, so x + 3 becomes x with constant
// -3: its value is the linear part minus the constant.
LinearTerm LinearTermMapper::make_linear(Term_ const* t, bool negated) {
    LinearTerm res;
    res.term = t;
    res.negated = negated;
    res.relation = get_op(t);
    if (negated) res.relation = LinearTerm::invert_op(res.relation);

    Type const* real = manager->get_real_type();
    Type const* integer = manager->get_int_type();
    // One walk in the order of the plain tree walk (right side of an atom first), visiting a
    // shared subterm once: variables are created at first visit, so ids come out as in the
    // plain walk. Coefficients are then summed parents first (reverse post-order), so shared
    // sums cost one pass instead of one per path.
    struct Item {
        Term_ const* t;
        bool exit;
    };
    std::vector<Item> stack;
    std::vector<Term_ const*> post;
    hsh::HashMap<Term_ const*, QNumber> coeff;
    hsh::HashMap<Term_ const*, int> leaf_var;
    if (t->get_symbol()->get_output_type() == manager->get_bool_type()) {
        // Adding instead of assigning matters when both sides are the same shared term: 1 - 1
        // leaves 0 and the term drops out.
        coeff[t->get_child(0)] += QNumber(1);
        coeff[t->get_child(1)] -= QNumber(1);
        stack.push_back({t->get_child(0), false});
        stack.push_back({t->get_child(1), false});
    } else {
        coeff[t] = QNumber(1);
        stack.push_back({t, false});
    }
    hsh::HashSet<Term_ const*> visited;
    QNumber v;
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        Term_ const* u = it.t;
        if (it.exit) {
            post.push_back(u);
            continue;
        }
        // A shared subterm can be on the stack several times before its first visit, so the check
        // belongs here, at the pop.
        if (!visited.insert(u).second) continue;
        Symbol const* s = u->get_symbol();
        Type const* ty = s->get_output_type();
        if (ty != real && ty != integer) {
            throw error("unknown term type: " + script_text(manager, u));
        }
        stack.push_back({u, true});
        if (manager->is_number(s)) continue;
        const SymbolTag::tag tag = manager->get_tag(s);
        if (tag == SymbolTag::PLUS) {
            for (std::size_t i = 0; i < u->get_arity(); ++i) stack.push_back({u->get_child(i), false});
            continue;
        }
        if (tag == SymbolTag::TIMES) {
            if (u->get_arity() != 2) throw error("unsupported term: " + script_text(manager, u));
            if (manager->is_number(u->get_child(0)->get_symbol())) {
                stack.push_back({u->get_child(1), false});
            } else if (manager->is_number(u->get_child(1)->get_symbol())) {
                stack.push_back({u->get_child(0), false});
            } else {
                // The lookup without creation tells whether the product is new, so that its id
                // enters nonlinear_vars once. The factors are not walked: x*y is one variable of
                // its own.
                int x = variable(u, true);
                if (x == 0) {
                    x = variable(u, false);
                    nonlinear_vars.push_back(x);
                }
                leaf_var[u] = x;
            }
            continue;
        }
        // Division by a non-zero numeral is a product with its inverse.
        if (tag == SymbolTag::DIVIDE && u->get_arity() == 2 &&
            manager->is_number(u->get_child(1)->get_symbol(), &v) && !v.is_zero()) {
            stack.push_back({u->get_child(0), false});
            continue;
        }
        // Whatever is not taken apart above becomes a variable as a whole, including a division by
        // zero or by a non-numeral.
        leaf_var[u] = variable(u, false);
    }
    std::vector<std::pair<int, QNumber>> pairs;
    // A term's coefficient is final once all its parents are done. In 2*s + 3*s with s = x + y, s
    // collects 2 + 3 = 5 before it passes 5 on to x and to y.
    for (std::size_t i = post.size(); i-- > 0;) {
        Term_ const* u = post[i];
        // A copy, because the updates below write to coeff and may insert keys while c is still in
        // use.
        const QNumber c = coeff[u];
        Symbol const* s = u->get_symbol();
        auto lv = leaf_var.find(u);
        if (lv != leaf_var.end()) {
            // A variable that cancels, as in x - x, is left out of the row but keeps the id it got
            // in the walk.
            if (!c.is_zero()) pairs.emplace_back(lv->second, c);
            continue;
        }
        if (c.is_zero()) continue;
        if (manager->is_number(s, &v)) {
            v *= c;
            // Subtracted because the number moves from the left side to the right.
            res.constant -= v;
            continue;
        }
        const SymbolTag::tag tag = manager->get_tag(s);
        if (tag == SymbolTag::PLUS) {
            for (std::size_t j = 0; j < u->get_arity(); ++j) coeff[u->get_child(j)] += c;
        } else if (tag == SymbolTag::TIMES) {
            if (manager->is_number(u->get_child(0)->get_symbol(), &v)) {
                v *= c;
                coeff[u->get_child(1)] += v;
            } else {
                // Called for its output: v receives the numeral, which the walk has already found
                // to be the second factor.
                manager->is_number(u->get_child(1)->get_symbol(), &v);
                v *= c;
                coeff[u->get_child(0)] += v;
            }
        } else {
            // Only division by a non-zero numeral is left here, as other divisions became
            // variables: x/4 with c = 3 adds 3/4 to x.
            manager->is_number(u->get_child(1)->get_symbol(), &v);
            QNumber f = c;
            f /= v;
            coeff[u->get_child(0)] += f;
        }
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const std::pair<int, QNumber>& a, const std::pair<int, QNumber>& b) {
                  return a.first < b.first;
              });
    for (auto& p : pairs) res.linear.add_var(p.second, p.first);

    // Integer tightening: over integer variables with integer coefficients the row takes
    // integer values, so the constant can be rounded. Fractional coefficients are cleared by
    // their lcm first, or the rounding would cut off integer points.
    bool all_int = true;
    for (const Equation::VarCoeff& vc : res.linear) {
        Term_ const* vt = term(vc.var);
        if (vt == nullptr || !is_int_term(vt)) {
            all_int = false;
            break;
        }
    }
    const LinearTerm::op r = res.relation;
    // Equalities stay as they are: rounding the constant of x = 1/2 would turn an unsatisfiable
    // atom into a satisfiable one.
    if (all_int && (r == LinearTerm::LT || r == LinearTerm::LE || r == LinearTerm::GT ||
                    r == LinearTerm::GE)) {
        // Example: x/2 + y/3 <= 5/4 has m = 6 and becomes 3*x + 2*y <= 15/2, then <= 7. Rounding
        // 5/4 to 1 directly would lose x = 1, y = 2, whose sum is 7/6.
        QNumber m(1);
        for (const Equation::VarCoeff& vc : res.linear) {
            if (!vc.coeff.is_integer()) m = lcm(m, vc.coeff.get_den());
        }
        if (m != 1) {
            res.linear.mult(m);
            res.constant *= m;
        }
        QNumber& k = res.constant;
        if (r == LinearTerm::LT || r == LinearTerm::LE) {
            // An integer bound must step down before the floor: x < 3 becomes x <= 2. For x < 5/2
            // the floor alone gives 2.
            if (r == LinearTerm::LT && k.is_integer()) k -= QNumber(1);
            res.relation = LinearTerm::LE;
            k = k.floor();
        } else {
            // The mirror case: x > 3 becomes x >= 4, and x > 5/2 becomes x >= 3 through floor plus
            // one.
            if (r == LinearTerm::GT && k.is_integer()) k += QNumber(1);
            res.relation = LinearTerm::GE;
            if (!k.is_integer()) k = k.floor() + QNumber(1);
        }
    }
    return res;
}

// Returns true only if t needed no new variable. Otherwise the new ids are freed again, and out
// still mentions them, so its row must not be used after false.
bool LinearTermMapper::get_linear(Term_ const* t, LinearTerm& out) {
    const int before = next_var_id;
    const std::size_t nl = nonlinear_vars.size();
    out = make_linear(t, false);
    if (next_var_id == before) return true;
    free_vars_upto(before);
    nonlinear_vars.resize(std::min(nl, nonlinear_vars.size()));
    return false;
}

// Works only for constraints with a recorded literal; map_teq and map_term without record_literal
// record none. The row is computed afresh on each call.
LinearTerm LinearTermMapper::linear_term(int c) {
    TheoryLit l = constraint_to_lit(c);
    assert(l != tlit_Undef);
    return make_linear(l.atom(), l.negated());
}

std::pair<int, int> LinearTermMapper::atom_ids(Term_ const* atom) const {
    auto it = atom_constraints.find(atom);
    if (it == atom_constraints.end()) return {0, 0};
    return {static_cast<int>(it->second.first), static_cast<int>(it->second.second)};
}

int LinearTermMapper::map_term(Term_ const* atom, bool negated, LinearTerm* out,
                               bool record_literal) {
    const int id = do_map_term(atom, negated, out);
    if (record_literal) map_constr_to_lit(id, TheoryLit(atom, negated));
    return id;
}

// An atom and its negation have separate ids, each created on first request. Without out no row is
// built, so no variables are created either.
int LinearTermMapper::do_map_term(Term_ const* atom, bool negated, LinearTerm* out) {
    auto it = atom_constraints.find(atom);
    if (it != atom_constraints.end()) {
        const std::uint64_t slot = negated ? it->second.second : it->second.first;
        if (slot != 0) {
            if (out) *out = make_linear(atom, negated);
            return static_cast<int>(slot);
        }
    }
    const int id = next_constraint_id++;
    auto& slots = atom_constraints[atom];
    (negated ? slots.second : slots.first) = static_cast<std::uint64_t>(id);
    if (out) *out = make_linear(atom, negated);
    Logger& l = log(2);
    if (l.enabled()) {
        l << "term: " << (negated ? "(not " : "") << atom->to_str() << (negated ? ")" : "")
               << " mapped to: " << (out ? out->to_str() : std::string("NULL"))
               << " (constr: " << id << ")" << endlog;
    } else {
        // log() has already begun the message with its prefix, so it is ended here too.
        l << endlog;
    }
    return id;
}

// Only the id is remembered; the equality term is built just when the caller asks for the row. No
// literal is recorded for it.
int LinearTermMapper::map_teq(TheoryEq const* eq, LinearTerm* out) {
    TEqKey key{eq->lhs, eq->rhs};
    auto it = teq_constraints.find(key);
    int id;
    if (it != teq_constraints.end()) {
        id = it->second;
    } else {
        id = next_constraint_id++;
        teq_constraints[key] = id;
    }
    if (out) *out = make_linear(make_interface_equality(manager, eq->lhs, eq->rhs), false);
    return id;
}

void LinearTermMapper::map_constr_to_lit(int c, TheoryLit lit) {
    if (static_cast<std::size_t>(c) >= constraint_lits.size()) {
        // Doubling keeps repeated growth cheap, and c + 1 covers a jump: size 4 with c = 10 grows
        // to 11. The gaps hold tlit_Undef.
        constraint_lits.resize(std::max<std::size_t>(c + 1, constraint_lits.size() * 2),
                               tlit_Undef);
    }
    constraint_lits[c] = lit;
    lit_constraints[lit] = c;
}

// Drops both polarities of the atom together with any recorded literals. The atom must be mapped,
// and atoms mapped after it must be gone already.
void LinearTermMapper::unmap_term(Term_ const* atom) {
    auto it = atom_constraints.find(atom);
    assert(it != atom_constraints.end());
    const int pos = static_cast<int>(it->second.first);
    const int neg = static_cast<int>(it->second.second);
    for (int id : {pos, neg}) {
        // An id mapped without record_literal may lie beyond the array or hold tlit_Undef, and
        // then has no reverse entry to erase.
        if (id != 0 && static_cast<std::size_t>(id) < constraint_lits.size() &&
            constraint_lits[id] != tlit_Undef) {
            lit_constraints.erase(constraint_lits[id]);
            constraint_lits[id] = tlit_Undef;
        }
    }
    // The counter returns to the positive id if there is one, else to the negative, and ids from
    // there on are handed out again.
    next_constraint_id = pos != 0 ? pos : neg;
    atom_constraints.erase(atom);
}

// The counter drops by exactly one, so this fits only the equality that holds the newest
// constraint id.
void LinearTermMapper::unmap_teq(TheoryEq const* eq) {
    teq_constraints.erase(TEqKey{eq->lhs, eq->rhs});
    --next_constraint_id;
}

}  // namespace la
}  // namespace tarn
