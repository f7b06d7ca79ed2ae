// Elimination over the integers: the queue offers the smallest coefficient first, so unit
// coefficients go before any decomposition and each decomposition shrinks the smallest one.
#include "theories/laz/diophantine.h"

#include <algorithm>
#include <cassert>
#include <iostream>

#include "util/terminationtest.h"

namespace tarn {
namespace laz {

// For example -5/2 has floor -3 and is moved up to n = -2, leaving r = -1/2, while 5/2 keeps n = 2
// and r = 1/2.
void truncate_split(const QNumber& q, QNumber& n, QNumber& r) {
    // floor toward minus infinity, then move toward zero for a negative non-integer.
    n = q.floor();
    if (q.is_neg() && !q.is_integer()) n += QNumber(1);
    r = q;
    r -= n;
}

// The standard heap functions put the greatest element on top, so the larger |coeff| must compare
// as less. The ties on var and eq_id keep the elimination order from depending on the order of
// insertion.
bool DiophantineSystem::HeapElem::operator<(const HeapElem& o) const {
    const QNumber a = abs(coeff), b = abs(o.coeff);
    if (b < a) return true;
    if (a < b) return false;
    if (var != o.var) return var > o.var;
    return eq_id > o.eq_id;
}

DiophantineSystem::DiophantineSystem(FreshVarProvider* provider, bool incremental)
    : fresh_var_provider(provider), incremental(incremental) {}

// An equation sum c_i * x_i + k = 0 over the integers needs k to be a multiple of the gcd of the
// c_i. For 4x + 6y + 3 the gcd is 2 and 3/2 is not an integer, so it fails. Markers have negative
// ids and stay out of the gcd; with no variable left, only k = 0 passes.
bool DiophantineSystem::infeasible(const Equation& e) {
    QNumber g(0);
    for (const la::Equation::VarCoeff& vc : e) {
        if (vc.var >= 0 && !vc.coeff.is_zero()) g = gcd(g, abs(vc.coeff));
    }
    const QNumber& k = e.get_const();
    if (g.is_zero()) return !k.is_zero();
    QNumber q = k;
    q /= g;
    return !q.is_integer();
}

// Offers one candidate per call; an equation made of markers and a constant alone gets no entry.
// Older entries for the same equation stay queued and are sorted out in do_check.
void DiophantineSystem::push_var(const Equation& e, int id) {
    const la::Equation::VarCoeff* best = nullptr;
    QNumber best_abs;
    for (const la::Equation::VarCoeff& vc : e) {
        if (vc.var < 0 || vc.coeff.is_zero()) continue;
        QNumber a = abs(vc.coeff);
        if (best == nullptr || a < best_abs) {
            best = &vc;
            best_abs = a;
        }
    }
    if (best == nullptr) return;
    var_queue.push_back(HeapElem{best->coeff, best->var, id});
    std::push_heap(var_queue.begin(), var_queue.end());
}

void DiophantineSystem::init_var_queue() {
    var_queue.clear();
    for (auto& kv : equations) {
        const std::size_t before = var_queue.size();
        push_var(kv.second, kv.first);
        (void)before;
    }
    std::make_heap(var_queue.begin(), var_queue.end());
}

bool DiophantineSystem::add_equation(int id, const Equation& e) {
    Equation& s = equations[id];
    // Substituting before storing keeps eliminated variables out of the new equation, so earlier
    // definitions need no change. Batch mode stores the equation as received and leaves the
    // elimination to check.
    if (incremental) {
        do_apply_substitution(e, s);
    } else {
        s = e;
    }
    // The marker -id starts with factor 1 and is scaled and added along with its equation, so the
    // markers of a derived equation tell which received equations it combines and with which
    // factors.
    s.add_var(QNumber(1), -id);
    if (incremental) {
        last_added_pos = equations_stack.size();
        equations_stack.push_back(id);
        // This negative entry separates the fresh variables that decompose allocates for this
        // equation from those of the one before; pop_equation stops at it.
        allocated_vars.push_back(-id);
    }
    feasible = !infeasible(s);
    if (!feasible) {
        conflict_equation = s;
        if (incremental) failed.emplace_back(id, s);
        return false;
    }
    if (!incremental) return true;
    push_var(s, id);
    feasible = do_check();
    return feasible;
}

bool DiophantineSystem::check() {
    if (!failed.empty()) {
        // A stored equation without integer solution keeps the system infeasible.
        conflict_equation = failed.back().second;
        feasible = false;
        return false;
    }
    if (!incremental) init_var_queue();
    feasible = do_check();
    return feasible;
}

bool DiophantineSystem::do_check() {
    while (!var_queue.empty()) {
        if (termination_test) (*termination_test)();
        std::pop_heap(var_queue.begin(), var_queue.end());
        const HeapElem el = var_queue.back();
        var_queue.pop_back();
        const int v = el.var, id = el.eq_id;
        // Entries are not removed when equations change, so stale ones are dropped here and below:
        // the variable or the equation may have been used already, or the variable may have
        // cancelled out. An outdated coefficient only affects the order, since decompose reads the
        // current one.
        if (has_substitution(v) || substituted_eqs.find(id) != substituted_eqs.end()) continue;
        auto it = equations.find(id);
        if (it == equations.end()) continue;
        if (it->second.get_coeff(v).is_zero()) continue;
        int t = 0;
        // The stored equation is rewritten in place so that v gets coefficient -1. A nonzero t
        // means that the remainders went into d, which is stored under the negative id -t, apart
        // from the positive received ids.
        Equation d = decompose(v, it->second, t);
        if (t != 0) {
            Equation& stored = equations[-t];
            stored = std::move(d);
            push_var(stored, -t);
            // The derived id lies above the received equation that caused it, so popping that
            // equation removes it too.
            if (incremental) equations_stack.push_back(-t);
        }
        // `equations` may have grown: look the equation up again.
        Equation& e = equations.find(id)->second;
        if (!substitute(v, id, e)) {
            var_queue.clear();
            return false;
        }
    }
    return true;
}

// With m = -a, each coefficient c becomes n from c / m = n + r, and the remainders r * m form d.
// Take 3x + 5y + 1 = 0 and v = x, so m = -3: 5 / -3 gives n = -1, r = -2/3, and 1 / -3 gives n =
// 0, r = -1/3. Then e becomes -x - y + t = 0 and d becomes 2y + 3t + 1 = 0.
Equation DiophantineSystem::decompose(int v, Equation& e, int& t) {
    const QNumber a = e.get_coeff(v);
    t = 0;
    // e already reads as a definition of v. For a = 1 the loop below divides by -1, which leaves
    // no remainder and only flips the signs.
    if (a == QNumber(-1)) return Equation();
    QNumber m = a;
    m.self_neg();
    Equation d;
    bool d_has_var = false;
    Equation::Coeffs& ec = e.raw();
    QNumber n, r, q;
    for (la::Equation::VarCoeff& vc : ec) {
        if (vc.coeff.is_zero()) continue;
        if (vc.var == v) {
            vc.coeff = QNumber(-1);
            continue;
        }
        q = vc.coeff;
        q /= m;
        truncate_split(q, n, r);
        vc.coeff = n;
        if (!r.is_zero()) {
            d.add_var(r, vc.var);
            if (vc.var >= 0) d_has_var = true;
        }
    }
    QNumber rk;
    if (e.has_const()) {
        q = e.get_const();
        q /= m;
        truncate_split(q, n, rk);
        // Adding the negated constant clears it, so that n can take its place.
        e.add_const(e.get_const().neg());
        if (!n.is_zero()) e.add_const(n);
    }
    if (d_has_var) {
        // t stands for the sum of the fractional parts, which must be an integer because the rest
        // of e is. d states that this sum minus t is 0, and multiplying by m removes the fractions
        // that the division brought in.
        t = fresh_var_provider->new_var();
        allocated_vars.push_back(t);
        if (t >= 1) artificial_vars.insert(t);
        e.add_var(QNumber(1), t);
        d.add_var(QNumber(-1), t);
        if (!rk.is_zero()) d.add_const(rk);
        d.mult(m);
        return d;
    }
    // Only markers have remainders: e becomes exactly the old e divided by m.
    for (const la::Equation::VarCoeff& vc : d) e.add_var(vc.coeff, vc.var);
    // rk needs no handling here: when a divides every variable coefficient, the gcd test that e
    // passed makes it divide the constant as well.
    return Equation();
}

// Both maps are set before the loop so that e and the earlier definitions are skipped. Since
// definitions are not rewritten, pop_equation can erase the newest ones without repairing older
// ones; in return, an older definition may mention variables eliminated after it.
bool DiophantineSystem::substitute(int v, int id, Equation& e) {
    substituted_vars[v] = id;
    substituted_eqs[id] = v;
    for (auto& kv : equations) {
        const int j = kv.first;
        if (substituted_eqs.find(j) != substituted_eqs.end()) continue;
        Equation& f = kv.second;
        if (f.get_coeff(v).is_zero()) continue;
        f.substitute_var(v, e);
        // Replacing v can change the gcd, so the test is repeated; the markers in f then name the
        // equations behind the conflict.
        if (infeasible(f)) {
            conflict_equation = f;
            return false;
        }
        push_var(f, j);
    }
    return true;
}

void DiophantineSystem::resolve(Equation& w, const hsh::HashMap<int, Equation>& defs) {
    // Each substitution removes one eliminated variable and brings only variables eliminated
    // earlier (triangular set), so a forward scan restarted after each step ends.
    for (;;) {
        const la::Equation::VarCoeff* hit = nullptr;
        const Equation* def = nullptr;
        for (const la::Equation::VarCoeff& vc : w) {
            if (vc.coeff.is_zero()) continue;
            auto it = defs.find(vc.var);
            if (it != defs.end()) {
                hit = &vc;
                def = &it->second;
                break;
            }
        }
        if (hit == nullptr) return;
        w.substitute_var(hit->var, *def);
    }
}

// Works on the live definitions, while resolve takes a given map. One replacement can bring in
// another eliminated variable, so the scan starts over: with x = t - y and y = u - t, a source x
// becomes t - y and then 2t - u.
bool DiophantineSystem::do_apply_substitution(const Equation& src, Equation& dst) const {
    dst = src;
    bool changed = false;
    for (;;) {
        int var = 0;
        const Equation* def = nullptr;
        for (const la::Equation::VarCoeff& vc : dst) {
            if (vc.coeff.is_zero()) continue;
            auto it = substituted_vars.find(vc.var);
            if (it != substituted_vars.end()) {
                var = vc.var;
                def = &equations.find(it->second)->second;
                break;
            }
        }
        if (def == nullptr) return changed;
        dst.substitute_var(var, *def);
        changed = true;
    }
}

bool DiophantineSystem::apply_substitution(const Equation& src, Equation* out,
                                           std::vector<int>* ids, QNumber* gcd_out,
                                           std::vector<QNumber>* factors) const {
    Equation tmp;
    const bool changed = do_apply_substitution(src, tmp);
    ids->clear();
    QNumber g(0);
    for (const la::Equation::VarCoeff& vc : tmp) {
        if (vc.coeff.is_zero()) continue;
        // Ids and factors are filled in the same order, and the factors are not divided by g.
        // Unlike ids, out and factors are not cleared here, so they must come in empty.
        if (vc.var < 0) {
            ids->push_back(-vc.var);
            if (factors) factors->push_back(vc.coeff);
        } else {
            g = gcd(g, abs(vc.coeff));
            out->add_var(vc.coeff, vc.var);
        }
    }
    if (gcd_out) *gcd_out = g;
    if (tmp.has_const()) out->add_const(tmp.get_const());
    if (!g.is_zero()) out->mult(QNumber(1) / g);
    return changed;
}

void DiophantineSystem::get_unsat_proof(std::vector<int>* ids,
                                        std::vector<QNumber>* factors) const {
    for (const la::Equation::VarCoeff& vc : conflict_equation) {
        if (vc.var >= 0 || vc.coeff.is_zero()) continue;
        ids->push_back(-vc.var);
        if (factors) factors->push_back(vc.coeff);
    }
}

int DiophantineSystem::get_last_added_equation() const {
    return last_added_pos < equations_stack.size() ? equations_stack[last_added_pos] : 0;
}

bool DiophantineSystem::is_artificial_var(int v, bool from_model) const {
    if (v <= 0) return false;
    const hsh::HashSet<int>& s = from_model ? model_artificial_vars : artificial_vars;
    return s.find(v) != s.end();
}

int DiophantineSystem::pop_equation() {
    assert(incremental && last_added_pos < equations_stack.size());
    const int a = equations_stack[last_added_pos];
    auto drop = [this](int id) {
        equations.erase(id);
        auto se = substituted_eqs.find(id);
        if (se != substituted_eqs.end()) {
            substituted_vars.erase(se->second);
            substituted_eqs.erase(id);
        }
    };
    while (equations_stack.back() != a) {
        drop(equations_stack.back());
        equations_stack.pop_back();
    }
    // Fresh variables go back newest first, down to the separator pushed by add_equation, because
    // ids are released last-in first-out.
    while (!allocated_vars.empty()) {
        const int t = allocated_vars.back();
        allocated_vars.pop_back();
        if (t <= 0) break;
        artificial_vars.erase(t);
        fresh_var_provider->free_var(t);
    }
    drop(a);
    equations_stack.pop_back();
    if (!failed.empty() && failed.back().first == a) failed.pop_back();
    last_added_pos = 0;
    // The entries left on top may be derived equations with negative ids; the nearest positive id
    // below is the last received one.
    for (std::size_t i = equations_stack.size(); i-- > 0;) {
        if (equations_stack[i] > 0) {
            last_added_pos = i;
            break;
        }
    }
    var_queue.clear();
    feasible = failed.empty();
    return a;
}

void DiophantineSystem::reset() {
    feasible = true;
    conflict_equation = Equation();
    equations.clear();
    var_queue.clear();
    substituted_vars.clear();
    substituted_eqs.clear();
    failed.clear();
    // Negative separators are skipped. The model maps are left alone, so a model built before the
    // reset can still be read.
    for (std::size_t i = allocated_vars.size(); i-- > 0;) {
        if (allocated_vars[i] > 0) fresh_var_provider->free_var(allocated_vars[i]);
    }
    allocated_vars.clear();
    artificial_vars.clear();
    equations_stack.clear();
    last_added_pos = 0;
}

// Copies the definitions, so later additions, pops or a reset do not reach get_model_value and
// apply_model until the next build.
void DiophantineSystem::build_model() {
    model.clear();
    for (auto& kv : substituted_vars) model[kv.first] = equations.find(kv.second)->second;
    model_artificial_vars.clear();
    for (int v : artificial_vars) model_artificial_vars.insert(v);
}

bool DiophantineSystem::get_model_value(int v, Equation* out) const {
    auto it = model.find(v);
    if (it == model.end()) return false;
    Equation w = it->second;
    // The definition holds v with coefficient -1, so adding v once cancels it and leaves its
    // value: -x + 3t + 1 becomes 3t + 1.
    w.add_var(QNumber(1), v);
    resolve(w, model);
    *out = Equation();
    for (const la::Equation::VarCoeff& vc : w) {
        if (vc.var >= 0 && !vc.coeff.is_zero()) out->add_var(vc.coeff, vc.var);
    }
    if (w.has_const()) out->add_const(w.get_const());
    return true;
}

bool DiophantineSystem::apply_model(la::Equation& e) const {
    Equation w(e);
    bool changed = false;
    // Looking for an eliminated variable first leaves e untouched when there is none.
    for (const la::Equation::VarCoeff& vc : w) {
        if (!vc.coeff.is_zero() && model.find(vc.var) != model.end()) {
            changed = true;
            break;
        }
    }
    if (!changed) return false;
    resolve(w, model);
    la::Equation r;
    for (const la::Equation::VarCoeff& vc : w) {
        if (vc.var >= 0 && !vc.coeff.is_zero()) r.add_var(vc.coeff, vc.var);
    }
    if (w.has_const()) r.add_const(w.get_const());
    e = std::move(r);
    return true;
}

void DiophantineSystem::dump_tableau(std::ostream& os) const {
    os << "BEGIN DIOPHANTINE TABLEAU\nequations:\n";
    for (auto& kv : equations) os << kv.first << " : " << kv.second.to_str() << "\n";
    os << "\nsubstituted_vars:\n";
    for (auto& kv : substituted_vars) os << kv.first << " : " << kv.second << "\n";
    os << "\nsubstituted_eqs:\n";
    for (auto& kv : substituted_eqs) os << kv.first << " : " << kv.second << "\n";
    os << "\nvar_queue:\n";
    for (const HeapElem& h : var_queue) {
        os << "var: " << h.var << ", coeff: " << la::rational_text(h.coeff)
           << ", eq_id: " << h.eq_id << "\n";
    }
    os << "\nequations_stack:\n";
    for (int id : equations_stack) os << id << "\n";
    os << "END DIOPHANTINE TABLEAU" << std::endl;
}

void DiophantineSystem::dump_tableau() const { dump_tableau(std::cout); }

}  // namespace laz
}  // namespace tarn
