// LA summaries and the terms of interpolants. An equation E of a summary reads 0 <= E, strict
// when the epsilon variable has a negative coefficient. The merge joins the entries that share
// an A-local variable (a variable whose term no B hypothesis of the walk mentioned), so every
// such variable lives in one equation, where the coefficients of both premises add up.
// Equations made here belong to `equations` and die with the request.
#include <algorithm>
#include <sstream>

#include "interpolation/lainterpolator.h"
#include "rewriting/iesimplifier.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"

namespace tarn {
namespace la {

// Brings a constraint into the form 0 <= E: x <= 5 becomes 5 - x, x >= 3 becomes x - 3, and a
// strict relation also gets -1 on the epsilon variable, so x < 5 gives 5 - x - epsilon. EQ and NE
// can be read as either bound, so there dir decides: -1 picks k - sum, other values sum - k.
Equation* Interpolator::rhs_of(const LinearTerm& l, int dir) {
    bool upper;  // E = k - sum
    bool strict = false;
    switch (l.relation) {
        case LinearTerm::LT:
            upper = true;
            strict = true;
            break;
        case LinearTerm::LE:
            upper = true;
            break;
        case LinearTerm::EQ:
            upper = dir == -1;
            break;
        case LinearTerm::NE:
            upper = dir == -1;
            strict = true;
            break;
        case LinearTerm::GE:
            upper = false;
            break;
        case LinearTerm::GT:
            upper = false;
            strict = true;
            break;
        default:
            throw error("unsupported relation in an LA constraint");
    }
    Equation* e = new_equation();
    if (!l.constant.is_zero()) e->add_const(upper ? l.constant : l.constant.neg());
    for (const Equation::VarCoeff& vc : l.linear) {
        if (vc.coeff.is_zero()) continue;
        e->add_var(upper ? vc.coeff.neg() : vc.coeff, vc.var);
    }
    if (strict) e->add_var(QNumber(-1), epsilon_var);
    return e;
}

// A zero constraint yields the shared member `zero` itself, not a copy, so callers must copy the
// result before changing it.
Equation* Interpolator::get_as_rhs(int c, int dir) {
    if (is_zero_constr(c)) return &zero;
    return rhs_of(linear_term(c), dir);
}

// Returns c1*e1 + c2*e2 as a new equation that callers may modify, even when both inputs are
// `zero`; a null coefficient stands for 1. For 2*(5 - x) + (x - 3) the result is 7 - x.
Equation* Interpolator::get_comb(const QNumber* c1, Equation* e1, const QNumber* c2, Equation* e2) {
    if (e1 == &zero) {
        std::swap(c1, c2);
        e1 = e2;
        e2 = &zero;
    }
    Equation* r = new Equation(*e1);
    equations.push_back(r);
    if (c1) r->mult(*c1);
    if (e2 != &zero) {
        for (const Equation::VarCoeff& vc : *e2) r->add_var(c2 ? vc.coeff * *c2 : vc.coeff, vc.var);
        if (e2->has_const()) r->add_const(c2 ? e2->get_const() * *c2 : e2->get_const());
    }
    return r;
}

// `lists` records which items mention a variable. Two live items that share a joinable variable
// are replaced by their weighted sum, so each join lowers the live count by one and the loop ends.
// `out` is never left empty, which build_term_from_eq_list and build_equation need when they read
// element 0.
void Interpolator::combine_eq_coeff_lists(const Summary& l1, const Summary& l2, Summary* out,
                                          const TermSet& bv) {
    struct Item {
        const QNumber* coeff;
        Equation* eq;
        bool live;
    };
    std::vector<Item> items;
    // Keyed by address: only the very same Equation object counts as a repeat, and two equal
    // equations remain two items.
    hsh::HashMap<const Equation*, std::size_t> index;
    hsh::HashMap<int, std::size_t> slot_of;  // variable -> its list
    std::vector<int> slot_var;
    std::vector<std::vector<std::size_t>> lists;
    auto add = [&](const QNumber* c, Equation* e) {
        const std::size_t i = items.size();
        items.push_back({c, e, true});
        index[e] = i;
        for (const Equation::VarCoeff& vc : *e) {
            auto it = slot_of.find(vc.var);
            if (it == slot_of.end()) {
                slot_of[vc.var] = lists.size();
                slot_var.push_back(vc.var);
                lists.emplace_back();
                lists.back().push_back(i);
            } else {
                lists[it->second].push_back(i);
            }
        }
    };
    auto enter = [&](const Entry& e) {
        // The zero equation and entries scaled by 0 contribute nothing.
        if (e.eq == &zero || (e.coeff && e.coeff->is_zero())) return;
        auto it = index.find(e.eq);
        if (it == index.end()) {
            add(e.coeff, e.eq);
            return;
        }
        // One equation reached along two paths: its coefficients add up.
        Item& x = items[it->second];
        // With coefficients 2 and null the item ends up with 3. Its variables are already in the
        // lists, so nothing else has to change.
        const QNumber a = x.coeff ? *x.coeff : QNumber(1);
        const QNumber b = e.coeff ? *e.coeff : QNumber(1);
        x.coeff = keep(a + b);
    };
    for (const Entry& e : l1) enter(e);
    for (const Entry& e : l2) enter(e);
    // Epsilon only marks strictness and must not tie unrelated entries together. Tightening
    // variables and variables without a term are joined regardless of bv.
    auto joinable = [&](int v) {
        if (v == epsilon_var) return false;
        if (tvar_map.find(v) != tvar_map.end()) return true;
        Term_ const* t = mapper->to_term(v);
        return t == nullptr || bv.find(t) == bv.end();
    };
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t s = 0; s < lists.size(); ++s) {
            if (!joinable(slot_var[s])) continue;
            for (;;) {
                // The list is fetched and purged on each round because add() below appends the
                // merged item to it, while the items just joined are only marked dead.
                std::vector<std::size_t>& l = lists[s];
                l.erase(std::remove_if(l.begin(), l.end(),
                                       [&](std::size_t i) { return !items[i].live; }),
                        l.end());
                if (l.size() < 2) break;
                Item& a = items[l[0]];
                Item& b = items[l[1]];
                // Both items are retired before add() pushes to `items`, which can reallocate and
                // leave a and b dangling; neither may be used after that call. The merged equation
                // has both coefficients multiplied in, hence its null coefficient.
                a.live = b.live = false;
                Equation* m = get_comb(a.coeff, a.eq, b.coeff, b.eq);
                add(nullptr, m);
                joined = true;
            }
        }
    }
    for (const Item& x : items) {
        if (x.live && !(x.coeff && x.coeff->is_zero())) out->push_back({x.coeff, x.eq});
    }
    if (out->empty()) out->push_back({nullptr, &zero});
}

// In MULTIPLE_A mode without tightening variables the entries become a conjunction; otherwise they
// are summed into one inequality, and s must not be empty. An equation rendered directly ignores
// its entry's coefficient, which keeps the meaning only for a positive one, as such a factor does
// not change 0 <= E.
Term_ const* Interpolator::build_term_from_eq_list(const Summary& s) {
    if (mode == MULTIPLE_A && tvar_map.empty()) {
        Term_ const* r = manager->make_true();
        for (const Entry& e : s) r = manager->make_and(r, build_leq_term(e.eq, true));
        return r;
    }
    Summary copy = s;
    while (copy.size() >= 2) {
        const Entry l = copy.back();
        copy.pop_back();
        const Entry p = copy.back();
        copy.back() = {nullptr, get_comb(l.coeff, l.eq, p.coeff, p.eq)};
    }
    if (tvar_map.empty()) return build_leq_term(copy[0].eq, true);
    return render_laz(*copy[0].eq);
}

// Builds 0 <= E, or the bare sum if as_atom is false and epsilon is not negative. Epsilon does not
// become a term: its sign goes to s, and a negative sign is written as not (sum <= 0), so 5 - x -
// epsilon gives not (-x + 5 <= 0).
Term_ const* Interpolator::build_leq_term(const Equation* e, bool as_atom) {
    Term_ const* sum = nullptr;
    int s = 0;
    {
        TermManager::SettingsScope scope(manager);
        manager->set_term_simplification(false);
        for (const Equation::VarCoeff& vc : *e) {
            if (vc.var == epsilon_var) {
                s = vc.coeff.sign();
                continue;
            }
            Term_ const* t = mapper->to_term(vc.var);
            if (!t) throw error("unknown variable in LA Equation");
            Term_ const* p = manager->make_times(manager->make_number(vc.coeff), t);
            sum = sum ? manager->make_plus(sum, p) : p;
        }
        if (e->has_const()) {
            Term_ const* k = manager->make_number(e->get_const());
            sum = sum ? manager->make_plus(sum, k) : k;
        }
    }
    if (!sum && s == 0) return as_atom ? manager->make_true() : manager->make_number(0);
    // Only epsilon and perhaps a constant are left. Without this case sum could be null at the
    // returns below. A constant with the sign of epsilon settles the truth value: -2 - epsilon is
    // false.
    if (s != 0 && e->size() == 1) {
        if (!e->has_const()) return s < 0 ? manager->make_false() : manager->make_true();
        if (e->get_const().sign() == s) return s < 0 ? manager->make_false() : manager->make_true();
    }
    if (s < 0) return manager->make_not(manager->make_leq(sum, manager->make_number(0)));
    return as_atom ? manager->make_leq(manager->make_number(0), sum) : sum;
}

// Folds s into one equation with the coefficients applied, shrinking s to a single entry on the
// way. The result is a copy because that entry may be the shared `zero`. s must not be empty.
Equation* Interpolator::build_equation(Summary& s) {
    while (s.size() >= 2) {
        const Entry l = s.back();
        s.pop_back();
        const Entry p = s.back();
        s.back() = {nullptr, get_comb(l.coeff, l.eq, p.coeff, p.eq)};
    }
    Equation* r = new Equation(*s[0].eq);
    equations.push_back(r);
    if (s[0].coeff) r->mult(*s[0].coeff);
    return r;
}

void Interpolator::sub_equation(Equation* e, const Equation& f) { add_equation(e, QNumber(-1), f); }

// e and f must be different objects, because e changes while f is being iterated.
void Interpolator::add_equation(Equation* e, const QNumber& q, const Equation& f) {
    for (const Equation::VarCoeff& vc : f) e->add_var(vc.coeff * q, vc.var);
    if (f.has_const()) e->add_const(f.get_const() * q);
}

// A LinearTerm keeps its constant to the right of the relation, so the constant of e changes sign:
// adding 2x + 3 puts 2x on the left and lowers the constant by 3.
void Interpolator::add_to_linear(LinearTerm& l, const Equation& e, bool negate) {
    for (const Equation::VarCoeff& vc : e)
        l.linear.add_var(negate ? vc.coeff.neg() : vc.coeff, vc.var);
    if (e.has_const()) l.constant += negate ? e.get_const() : e.get_const().neg();
}

bool Interpolator::linear_equal(const LinearTerm& a, const LinearTerm& b) {
    if (a.linear.size() != b.linear.size() || a.relation != b.relation ||
        !(a.constant == b.constant)) {
        return false;
    }
    for (const Equation::VarCoeff& vc : a.linear) {
        if (!(b.linear.get_coeff(vc.var) == vc.coeff)) return false;
    }
    return true;
}

// For x + 2*x, x collects 1 from the sum and 2 from the product and reaches e once with 3. `acc`
// also records what was queued, so a share arriving after a term has left the heap would be lost;
// hence the order by id.
void Interpolator::do_make_linear_expr(Term_ const* t, Equation& e) {
    // Coefficients of a shared sub-term are summed before it is expanded: terms leave the
    // heap by decreasing id, after every term that contains them.
    hsh::HashMap<Term_ const*, QNumber> acc;
    auto by_id = [](Term_ const* a, Term_ const* b) { return a->get_id() < b->get_id(); };
    term_stack.clear();
    auto add = [&](Term_ const* u, const QNumber& c) {
        auto it = acc.find(u);
        if (it != acc.end()) {
            it->second += c;
            return;
        }
        acc[u] = c;
        term_stack.push_back(u);
        std::push_heap(term_stack.begin(), term_stack.end(), by_id);
    };
    add(t, QNumber(1));
    QNumber k;
    QNumber n;
    while (!term_stack.empty()) {
        std::pop_heap(term_stack.begin(), term_stack.end(), by_id);
        Term_ const* u = term_stack.back();
        term_stack.pop_back();
        // Taken by value, since add() inserts into acc and could invalidate a reference into it.
        const QNumber c = acc.find(u)->second;
        if (int v = mapper->to_variable(u, false)) {
            e.add_var(c, v);
            continue;
        }
        const SymbolTag::tag tag = manager->get_tag(u->get_symbol());
        if (tag == SymbolTag::PLUS) {
            for (Term_ const* a : *u) add(a, c);
        } else if (tag == SymbolTag::TIMES && u->get_arity() == 2) {
            if (manager->is_number(u->get_child(0)->get_symbol(), &n)) {
                add(u->get_child(1), n * c);
            } else if (manager->is_number(u->get_child(1)->get_symbol(), &n)) {
                add(u->get_child(0), n * c);
            }
        } else if (manager->is_number(u->get_symbol(), &n)) {
            k += n * c;
        } else if (int v = mapper->to_variable(u, true)) {
            e.add_var(c, v);
        }
    }
    if (!k.is_zero()) e.add_const(k);
}

// Returns true if the constraint is written as Ey - Ex <op> 0 with the constants moved right.
// make_fake_hyp treats false as the opposite orientation.
bool Interpolator::make_linear_exprs(Term_ const* x, Term_ const* y, const LinearTerm& l0,
                                     Equation& ex, Equation& ey) {
    do_make_linear_expr(x, ex);
    do_make_linear_expr(y, ey);
    LinearTerm l;
    l.relation = l0.relation;
    add_to_linear(l, ex, true);
    add_to_linear(l, ey, false);
    return linear_equal(l, l0);
}

// Replaces one hypothesis about x and y by two, one relating x to m and one relating y to m. The
// chosen equation s enters a and b with opposite signs and so cancels in their sum: before the
// epsilon step the first branch adds up to Ey - Ex, the second to Ex - Ey. a and b are not entered
// in `equations` but leave inside the returned objects.
std::pair<LaFakeHyp*, LaFakeHyp*> Interpolator::make_fake_hyp(Term_ const* x, Term_ const* y,
                                                              Term_ const* m, const LaHyp* h,
                                                              const Equation* e1,
                                                              const Equation* e2) {
    const LinearTerm l0 = linear_term(h->constraint);
    Equation ex, ey;
    const bool o = make_linear_exprs(x, y, l0, ex, ey);
    const int ca =
        mapper->new_fake_constraint(TheoryLit(make_interface_equality(manager, x, m), false));
    const int cb =
        mapper->new_fake_constraint(TheoryLit(make_interface_equality(manager, y, m), false));
    const Equation* s = o ? e1 : e2;
    Equation* a = new Equation(*s);
    Equation* b = new Equation(*s);
    const int d = h->sign;
    if ((o && d >= 0) || (!o && d < 0)) {
        sub_equation(a, ex);   // A := A - Ex
        b->mult(QNumber(-1));  // B := Ey - B
        add_equation(b, QNumber(1), ey);
    } else {
        a->mult(QNumber(-1));  // A := Ex - A
        add_equation(a, QNumber(1), ex);
        sub_equation(b, ey);  // B := B - Ey
    }
    if (l0.relation == LinearTerm::NE) {
        a->add_var(QNumber(-1), epsilon_var);
        b->add_var(QNumber(-1), epsilon_var);
    }
    return {new LaFakeHyp(ca, d, a), new LaFakeHyp(cb, d, b)};
}

// Adds to out without clearing it, so calls accumulate over several hypotheses. It resets the
// member term_stack, which do_make_linear_expr uses too, so neither may run inside the other.
void Interpolator::collect_vars(Term_ const* atom, TermSet* out) {
    visited.clear();
    term_stack.clear();
    term_stack.push_back(atom);
    while (!term_stack.empty()) {
        Term_ const* t = term_stack.back();
        term_stack.pop_back();
        if (!visited.insert(t).second) continue;
        if (!manager->is_interpreted(t->get_symbol())) out->insert(t);
        for (Term_ const* a : *t) term_stack.push_back(a);
    }
}

std::string Interpolator::coefflist_to_str(const Summary& s) const {
    std::ostringstream os;
    for (const Entry& e : s) {
        os << "{ ";
        if (e.coeff) {
            os << e.coeff->get_num();
            if (!e.coeff->is_integer()) os << "/" << e.coeff->get_den();
        } else {
            os << "<NULL>";
        }
        os << ", " << e.eq->to_str(true) << " }";
    }
    return os.str();
}

}  // namespace la
}  // namespace tarn
