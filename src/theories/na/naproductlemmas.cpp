// The product-lemma passes of a final check, cheapest first: level 0 the basic axioms of each
// conflicting product; level 1 bound lemmas from the branch's literals, then monotonicity and
// tangent lemmas for products met at the top of a term; level 2 the same for products that
// occur only inside other products.
#include "terms/termmanager.h"
#include "theories/na/nasolverinterface.h"
#include "util/logger.h"
#include "util/rusage.h"

namespace tarn {

// Orders by term ids, with null counting as 0. `lit` is not compared, so bounds from two literals
// with equal coeff, op and rhs count as one, and an ordered set keeps the first inserted.
bool NaSolverInterface::BoundInfo::operator<(const BoundInfo& o) const {
    auto id = [](Term_ const* t) { return t ? t->get_id() : 0; };
    if (id(coeff) != id(o.coeff)) return id(coeff) < id(o.coeff);
    if (op != o.op) return op < o.op;
    return id(rhs) < id(o.rhs);
}

namespace {

const char* op_name(la::LinearTerm::op op) {
    switch (op) {
        case la::LinearTerm::LT:
            return "LT";
        case la::LinearTerm::LE:
            return "LE";
        case la::LinearTerm::EQ:
            return "EQ";
        case la::LinearTerm::GE:
            return "GE";
        case la::LinearTerm::GT:
            return "GT";
        default:
            return "UNDEF";
    }
}

}  // namespace

// Adds the elapsed time in the destructor, so early returns and exceptions are counted too. The
// total is held by reference and must outlive the scope.
na::CpuTimeScope::CpuTimeScope(double& t) : total(t), start(get_cpu_time_sec()) {}
na::CpuTimeScope::~CpuTimeScope() { total += get_cpu_time_sec() - start; }

// Answers whether this call appended a lemma. `lemmas` may already hold entries, so every test
// compares against its size on entry.
bool NaSolverInterface::add_lemmas(int level, const hsh::HashSet<Term_ const*>& conflicts) {
    na::CpuTimeScope timer(axiom_check_time);
    const std::size_t start = lemmas.size();
    na::Proofs* proofs = lemma_proofs.get();
    if (level == 0) {
        for (Term_ const* p : conflicts) {
            const std::uint64_t k =
                axioms.make_initial_axioms(config->eager_lemmas, p, lemmas, proofs);
            if (k > 0) {
                log(3, "NA") << "added " << k << " initial axioms for [" << p->get_id() << "] " << p
                             << endlog;
                if (logger && logger->verbosity > 3) {
                    // The k lemmas just made are the last k of the vector.
                    for (std::size_t i = lemmas.size() - k; i < lemmas.size(); ++i) {
                        log_lemma(4, lemmas[i]);
                    }
                }
            }
        }
        return lemmas.size() > start;
    }
    // b both admits the bound pass and picks the products below: top-level ones at level 1, the
    // others at level 2.
    const bool b = level == 1;
    if (b && config->bound_lemmas_enabled) {
        // Rebuilt from the present trail, so no bound of a retracted literal survives.
        bounds.clear();
        for (TheoryLit l : trail) extract_bounds(l);
        for (auto& vm : var2monomial) {
            Term_ const* x = vm.first;
            auto bit = bounds.find(x);
            if (bit == bounds.end()) continue;
            bool done = false;
            for (const BoundInfo& bi : bit->second) {
                Term_ const* cx = manager->make_times(bi.coeff, x);
                for (auto& me : vm.second) {
                    Term_ const* m = me.first;
                    // The bound coeff*x op rhs is multiplied by what m has besides x. With x <= 3
                    // and m = x*y, mult is y, newlhs is x*y and newrhs is 3*y.
                    Term_ const* mult = get_coeff(m, x);
                    Term_ const* newlhs = norm(manager->make_times(mult, cx));
                    Term_ const* newrhs = norm(manager->make_times(mult, bi.rhs));
                    auto fields = [&](Logger& l) -> Logger& {
                        return l << " x = " << x << ", y = " << m << ", mult = " << mult
                                 << ", coeff = " << bi.coeff << ", rhs = " << bi.rhs
                                 << ", newlhs = " << newlhs << ", newrhs = " << newrhs;
                    };
                    fields(log(4, "NA") << "considering bounds for lemma: ") << endlog;
                    // Skips a lemma that would need a product no told atom holds.
                    if (!is_poly_relevant(newlhs) || !is_poly_relevant(newrhs)) continue;
                    const std::uint64_t k = axioms.make_bound_lemma(mult, cx, bi.rhs, bi.lit, bi.op,
                                                                    newlhs, newrhs, lemmas, proofs);
                    if (k > 0) {
                        fields(log(3, "NA") << "added bound lemma for: ") << endlog;
                        log_lemma(3, lemmas.back());
                        done = true;
                        // One successful bound is enough for x: this break leaves its monomials,
                        // `done` leaves its other bounds, and the search goes on with the next
                        // variable.
                        break;
                    }
                }
                if (done) break;
            }
        }
        // Any bound lemma ends the level here; monotonicity and tangent lemmas wait for a call
        // where none is found.
        if (lemmas.size() > start) return true;
    }
    std::vector<Term_ const*> class_products;
    for (Term_ const* p : conflicts) {
        auto it = products.find(p);
        if (it != products.end() && it->second.top_level == b) class_products.push_back(p);
    }
    for (std::size_t i = 0; i < class_products.size(); ++i) {
        for (std::size_t j = i + 1; j < class_products.size(); ++j) {
            Term_ const* p1 = class_products[i];
            Term_ const* p2 = class_products[j];
            // The inner loop meets each pair once, so the lemma is asked for in both orders.
            const std::uint64_t k = axioms.make_monotonicity_lemma(p1, p2, lemmas, proofs) +
                                    axioms.make_monotonicity_lemma(p2, p1, lemmas, proofs);
            if (k > 0) {
                log(3, "NA") << "added " << k << " monotonicity axioms for [" << p1->get_id()
                             << "] " << p1 << " and [" << p2->get_id() << "] " << p2 << endlog;
            }
        }
    }
    // Tangent lemmas are tried only when nothing else at this level gave a lemma.
    if (lemmas.size() == start && config->tangent_lemmas_enabled) {
        for (Term_ const* p : class_products) {
            const std::uint64_t k = add_tangent_mul_lemmas(p);
            if (k > 0) {
                log(3, "NA") << "added " << k << " tangent axioms for [" << p->get_id() << "] " << p
                             << endlog;
            }
            // Tested after a whole product, so the limit can be overshot: with a limit of 10 and 8
            // lemmas so far, a product that adds 4 stops the loop at 12. Zero or less means no
            // limit.
            if (config->tangent_lemmas_limit > 0 &&
                lemmas.size() - start >= static_cast<std::size_t>(config->tangent_lemmas_limit)) {
                break;
            }
        }
    }
    return lemmas.size() > start;
}

// Solves the literal for every non-numeral factor f of every summand and files c*f op r under f.
// From 2*x + y <= 5 come 2*x <= 5 - y for x and 1*y <= 5 - 2*x for y. Atoms other than binary LEQ
// or arithmetic EQ give nothing.
void NaSolverInterface::extract_bounds(TheoryLit lit) {
    Term_ const* atom = lit.atom();
    {
        Logger& l = log(4, "NA") << "extracting bounds from: ";
        if (lit.negated()) {
            l << "(not " << atom << ")" << endlog;
        } else {
            l << atom << endlog;
        }
    }
    const SymbolTag::tag tag = manager->get_tag(atom->get_symbol());
    if (atom->get_arity() != 2) return;
    Term_ const* lhs = atom->get_child(0);
    Term_ const* rhs = atom->get_child(1);
    la::LinearTerm::op op;
    TheoryLit l = lit;
    if (tag == SymbolTag::LEQ) {
        op = lit.negated() ? la::LinearTerm::GT : la::LinearTerm::LE;
    } else if (tag == SymbolTag::EQ && manager->is_subtype(lhs->get_symbol()->get_output_type(),
                                                           manager->get_real_type())) {
        if (!lit.negated()) {
            op = la::LinearTerm::EQ;
        } else if (cmp_values(lhs, rhs, la::LinearTerm::GT) == l_True) {
            op = la::LinearTerm::GT;
            l = TheoryLit(manager->make_leq(lhs, rhs), true);
        } else {
            op = la::LinearTerm::LT;
            l = TheoryLit(manager->make_leq(rhs, lhs), true);
        }
    } else {
        return;
    }
    const std::vector<Term_ const*> sides[2] = {get_elements(lhs, false), get_elements(rhs, false)};
    Term_ const* others[2] = {rhs, lhs};
    Term_ const* minus1 = manager->make_number(-1);
    for (int side = 0; side < 2; ++side) {
        const std::vector<Term_ const*>& S = sides[side];
        for (std::size_t i = 0; i < S.size(); ++i) {
            Term_ const* rest = make_sum(S, i);
            // Moves the other summands of this side across; r is left unnormalized, as add_lemmas
            // normalizes after multiplying.
            Term_ const* r = manager->make_plus(others[side], manager->make_times(minus1, rest));
            const std::vector<Term_ const*> F = get_elements(S[i], true);
            for (Term_ const* f : F) {
                if (is_num(f)) continue;
                // c may hold variables: x*y <= 3 files y as the coefficient of x, and x as that of
                // y.
                Term_ const* c = make_prod(F, f);
                bounds[f].insert(BoundInfo{c, op, r, l});
                log(4, "NA") << "bound: x = " << f << ", m = " << c << ", info = [" << op_name(op)
                             << " " << r << "]" << endlog;
            }
        }
        // The second pass reads the relation from the right, so lhs <= rhs becomes rhs >= lhs.
        op = la::LinearTerm::flip_op(op);
    }
}

}  // namespace tarn
