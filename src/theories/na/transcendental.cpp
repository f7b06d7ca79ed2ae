// The transcendental solver: tracking of exp, sin and pi, the refinement loop and the
// confirmation of a model in a nested context.
#include "theories/na/transcendental.h"

#include <cstdio>
#include <memory>
#include <string>

#include "preprocessing/toplevelpropagator.h"
#include "sat/proof.h"
#include "terms/termmanager.h"
#include "terms/termvisitor.h"
#include "theories/la/lasolverinterface.h"
#include "theories/na/namodel.h"
#include "theories/na/nasolverinterface.h"
#include "theory/nestedcontext.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace na {

namespace {

// Refinement passes that may end without lemmas or a confirmation before the check gives up.
constexpr int max_confirm_passes = 16;

// snprintf cuts off whatever does not fit into buf, so a huge value is shortened instead of
// overrunning it.
std::string fixed3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

}  // namespace

// sin_axioms is built from the members shift_sym and pi. Members are initialised in the order of
// their declaration, so the class has to declare those two before it; the same goes for ratapprox
// and series.
NtaSolver::NtaSolver(Configuration::Theory::Na* config, TermManager* mgr, Logger* logger,
                     LaSolverInterface* la, ModelEvaluator* evaluator)
    : config(config),
      mgr(mgr),
      logger(logger),
      la(la),
      evaluator(evaluator),
      exp_sym(mgr->get_exp_symbol()),
      sin_sym(mgr->get_sin_symbol()),
      shift_sym(mgr->make_symbol(
          ".{sin.shift}", mgr->get_function_type({mgr->get_real_type()}, mgr->get_real_type()))),
      pi(mgr->make_pi()),
      series(ratapprox),
      exp_axioms(mgr, evaluator, &ratapprox),
      sin_axioms(mgr, evaluator, &ratapprox, shift_sym, pi->get_symbol()),
      pi_axioms(mgr, evaluator) {}

// A filter may bring its own shift symbol, which replaces the one made in the constructor. This
// has to happen before atoms are told: companions are built over shift_sym and recognised by
// comparing with it, so earlier ones would no longer count as shifted. Passing null does not bring
// the old symbol back.
void NtaSolver::set_axioms_filter(AxiomsFilter* f) {
    exp_axioms.set_axioms_filter(f);
    sin_axioms.set_axioms_filter(f);
    pi_axioms.set_axioms_filter(f);
    if (f) {
        if (Symbol const* s = f->get_sin_shift_symbol()) shift_sym = s;
    }
}

// The pointer is kept, here and as the test for nested contexts, so the test must stay alive while
// it is set. Null means no test.
void NtaSolver::set_termination_test(const TerminationTest* t) {
    stop = t;
    series.set_termination_test(t);
}

Logger& NtaSolver::log(int level) { return (*logger)("NA") << loglevel(level) << "NTA - "; }

bool NtaSolver::is_exp(Term_ const* t) const { return t->get_symbol() == exp_sym; }
bool NtaSolver::is_sin(Term_ const* t) const { return t->get_symbol() == sin_sym; }
// A companion is a sine applied directly to a shift application; a shift deeper in the argument
// does not count.
bool NtaSolver::is_shifted_sin(Term_ const* t) const {
    return is_sin(t) && t->get_child(0)->get_symbol() == shift_sym;
}

// Simplification is off while the term is built, so that the result stays a sine application even
// over a number. The tracking and the bounds in check_sat depend on that form.
Term_ const* NtaSolver::make_sin(Term_ const* t) {
    TermManager::SettingsScope scope(mgr);
    mgr->set_term_simplification(false);
    return mgr->make_term(sin_sym, {t});
}

// Pi stays tracked while any sine is: every sine entry holds one reference to it.
void NtaSolver::retain_pi() {
    TermInfo& info = terms[pi];
    // The first reference fills in the fresh entry and gives pi a place in the linear solver.
    if (info.refcount == 0) {
        info.top_level = true;
        la->ensure_mapped(pi);
    }
    ++info.refcount;
}

void NtaSolver::release_pi() {
    auto it = terms.find(pi);
    // A missing entry is tolerated, and the last reference removes it.
    if (it != terms.end() && --it->second.refcount <= 0) terms.erase(pi);
}

// Walks an atom and adds or drops one reference for each exp, sin and pi it visits. The work
// happens on the way up, after the arguments. From visit, 2 means descend, 1 means done with this
// term, and in the visitors further down 0 ends the walk.
struct NtaSolver::TFVisitor {
    NtaSolver* solver;
    bool adding;
    bool found = false;

    int visit(Term_ const* t, bool pre) {
        NtaSolver& s = *solver;
        const bool free = s.tf_free.find(t) != s.tf_free.end();
        // Terms known to hold no transcendental part are not entered again, which keeps repeated
        // walks over large shared terms cheap.
        if (pre) return free ? 1 : 2;
        if (free) return 1;
        if (s.is_exp(t) || s.is_sin(t)) {
            found = true;
            if (adding) {
                TermInfo& info = s.terms[t];
                s.la->ensure_mapped(t->get_child(0));
                const bool fresh = info.refcount++ == 0;
                // A plain sine gets its companion sin(shift(x)) once, stored in its entry. The
                // companion is mapped but not entered in terms here; that happens when the walk
                // meets it in an atom, such as one of a shift lemma.
                if (s.is_sin(t) && !s.is_shifted_sin(t) && !info.shifted) {
                    Term_ const* shift;
                    {
                        TermManager::SettingsScope scope(s.mgr);
                        s.mgr->set_term_simplification(false);
                        shift = s.mgr->make_term(s.shift_sym, {t->get_child(0)});
                    }
                    Term_ const* companion = s.make_sin(shift);
                    s.la->ensure_mapped(shift);
                    s.la->ensure_mapped(companion);
                    s.terms[t].shifted = companion;
                }
                // One reference to pi per sine entry, not per occurrence; the removal below
                // releases it when the entry goes, so the two counts stay in step.
                if (fresh && s.is_sin(t)) s.retain_pi();
            } else {
                auto it = s.terms.find(t);
                if (it != s.terms.end() && --it->second.refcount <= 0) {
                    s.terms.erase(t);
                    if (s.is_sin(t)) s.release_pi();
                }
            }
            return 1;
        }
        if (t == s.pi) {
            if (adding) {
                s.retain_pi();
            } else {
                s.release_pi();
            }
            return 1;
        }
        bool children_free = true;
        // A tracked term directly under an ordinary term becomes top level. An exp or sin returns
        // before this loop, so in exp(sin(x)) the sine is not marked through the exp. check
        // refines top-level terms first.
        for (Term_ const* a : *t) {
            auto it = s.terms.find(a);
            if (it != s.terms.end()) it->second.top_level = true;
            if (children_free && s.tf_free.find(a) == s.tf_free.end()) children_free = false;
        }
        // Being free depends on the structure of the term alone, so the mark can outlive the atom.
        // Leaves other than pi get it at once.
        if (children_free) s.tf_free.insert(t);
        return 1;
    }
};

// The result covers exp and sin; an atom whose sole transcendental part is pi is tracked but
// reported as false.
bool NtaSolver::update_relevant(Term_ const* atom, bool adding) {
    TFVisitor v{this, adding};
    TermVisitor<TFVisitor> walk(&v, true, &tf_marks);
    walk.visit(atom, true);
    return v.found;
}

void NtaSolver::tell_atom(Term_ const* atom) {
    if (!config->nta_enabled) return;
    if (update_relevant(atom, true)) {
        log(4) << "tell_atom: transcendental functions found: [" << atom->get_id() << "] " << atom
               << endlog;
        la->ensure_mapped(pi);
    }
}

// Has to match an earlier tell_atom of the same atom, since the walk subtracts just what the other
// one added.
void NtaSolver::retract_atom(Term_ const* atom) {
    if (config->nta_enabled) update_relevant(atom, false);
}

struct NtaSolver::ShiftVisitor {
    Symbol const* shift;
    bool found = false;
    int visit(Term_ const* t, bool pre) {
        if (!pre) return 1;
        if (t->get_symbol() == shift) {
            found = true;
            return 0;
        }
        return 2;
    }
};

// Uses the manager's shared visit marks, so it should not be called from within a walk that is
// using them.
bool NtaSolver::has_shift_vars(Term_ const* t) {
    ShiftVisitor v{shift_sym};
    TermVisitor<ShiftVisitor> walk(&v, true, &mgr->get_visit_marks());
    walk.visit(t, true);
    return v.found;
}

// ------------------------------------------------------------------------- refinement loop

void NtaSolver::new_search() {
    // The limits in check count per search. last_arg and last_value may stay, because they are not
    // read until refinements is above 0 again.
    for (auto& e : terms) {
        e.second.refinements = 0;
        e.second.held = 0;
    }
}

// The result is no verdict: the function returns true or throws. New lemmas mean that the model
// was refuted. Without new lemmas the model is confirmed if sat_check was set; otherwise the
// passes merely found nothing to refine.
bool NtaSolver::check(bool sat_check, const std::vector<TheoryLit>& trail, Lemmas& lemmas,
                      Proofs* proofs) {
    if (!needed()) return true;
    log(2) << "checking consistency of transcendental functions" << endlog;
    const std::size_t start = lemmas.size();
    const std::size_t proofs_start = proofs ? proofs->size() : 0;
    ++num_axiom_checks;
    exp_out_of_reach = false;
    // Ends the search with unknown; this check's lemmas go too, as nothing will take them.
    auto give_up = [&](Term_ const* t, const char* why) {
        log(2) << "giving up on " << t << endlog;
        // The proofs must be released before the resize, which would drop the last pointers to
        // them. Entries that were there before this check are left alone, in both vectors.
        if (proofs) {
            for (std::size_t i = proofs_start; i < proofs->size(); ++i) {
                proof::release((*proofs)[i]);
            }
            proofs->resize(proofs_start);
        }
        lemmas.resize(start);
        reset_precision();
        new_search();
        throw TheorySolver::incomplete(why);
    };
    auto finish = [&]() {
        reset_precision();
        log(2) << "generated " << lemmas.size() - start << " refinement lemmas" << endlog;
        return true;
    };
    // One pass tries pi, then the lemma sweeps, then the confirmation; if none of them settles the
    // matter, the precision grows and the next pass repeats them with tighter enclosures.
    for (int pass = 0;; ++pass) {
        if (stop) (*stop)();
        bool increase_all = true;
        auto pit = terms.find(pi);
        if (pit != terms.end()) {
            CpuTimeScope timer(axiom_check_time);
            QNumber v;
            Bounds b;
            // Pi comes first and ends the check when refined, because the period shifts and the
            // enclosures of shifted sines rest on its value.
            if (evaluator->get_model(pi, v) && get_cur_bounds(pi, pit->second.precision, b) &&
                !(b.first < v && v < b.second)) {
                log(4) << "refining violated bounds for " << pi << endlog;
                const std::uint64_t n = pi_axioms.make_bounds(pi, b, lemmas, proofs);
                log(4) << "  got " << n << " refinement lemmas" << endlog;
                if (n > 0) return finish();
            }
        }
        // Sweeps 0 and 1 try basic lemmas on top-level and then nested terms; sweeps 2 and 3 do
        // the same with bounds lemmas. A sweep finishes all its terms, but the next one starts
        // only if no lemma has been found.
        for (int sweep = 0; sweep < 4 && lemmas.size() == start; ++sweep) {
            if (stop) (*stop)();
            CpuTimeScope timer(axiom_check_time);
            const bool basic = sweep < 2;
            const bool top = sweep % 2 == 0;
            for (auto& e : terms) {
                Term_ const* t = e.first;
                TermInfo& info = e.second;
                if (t == pi || info.top_level != top) continue;
                Bounds b;
                QNumber v;
                const bool unshifted = is_sin(t) && !is_shifted_sin(t);
                // A plain sine gets the basic lemmas without a look at its value; its numeric
                // refinement is left to the companion, whose argument is bounded.
                if (unshifted) {
                    if (!basic) continue;
                } else {
                    // An exp argument outside the supported range ends the search in whichever
                    // sweep meets it, before an enclosure is computed.
                    if (is_exp(t) && evaluator->get_model(t->get_child(0), v) &&
                        (max_exp_arg < v || v < min_exp_arg)) {
                        give_up(t, "unknown (exp argument too large)");
                    }
                    if (!evaluator->get_model(t, v) || !get_cur_bounds(t, info.precision, b)) {
                        continue;
                    }
                    // An enclosure with equal ends is exact, as for exp(0) = 1, and asks for
                    // equality. Otherwise it is open, so with (2.71, 2.72) a value of 2.72 is
                    // already a violation.
                    const bool violated =
                        b.first == b.second ? v != b.first : (v <= b.first || v >= b.second);
                    if (!violated) continue;
                }
                // These limits stop a refinement that creeps towards a limit forever, and end it
                // with unknown. Basic lemmas are not limited.
                if (!basic &&
                    (info.refinements >= max_refinements || info.held >= max_held_rounds ||
                     info.precision >= max_refined_precision)) {
                    give_up(t, "unknown (transcendental refinement does not converge)");
                }
                log(4) << "performing " << (basic ? "basic" : "bounds") << " refinement for " << t
                       << endlog;
                const std::uint64_t n = get_lemmas(basic, t, info, b, lemmas, proofs);
                log(4) << "  got " << n << " refinement lemmas" << endlog;
                if (exp_out_of_reach) give_up(t, "unknown (exp argument too large)");
                if (!basic && n > 0) {
                    QNumber x;
                    evaluator->get_model(t->get_child(0), x);
                    // Counts refinements in a row in which the model kept either the argument or
                    // the value of the term. If x stays 2 while the value moves, held goes 0, 1, 2
                    // and so on; once both change it drops back to 0.
                    const bool held =
                        info.refinements > 0 && (x == info.last_arg || v == info.last_value);
                    info.held = held ? info.held + 1 : 0;
                    info.last_arg = x;
                    info.last_value = v;
                    ++info.refinements;
                }
                // The value is violated, yet no lemma separates it at this precision, so this term
                // is singled out for the next increase.
                if (!basic && n == 0) {
                    log(4) << "forcing a precision increase" << endlog;
                    info.force_increase = true;
                    increase_all = false;
                }
            }
        }
        if (lemmas.size() > start) return finish();
        // Reached only when no term yields a lemma, so the costly nested check runs on models that
        // agree with the current enclosures.
        if (sat_check) {
            if (check_sat(trail)) return true;
            // The enclosures of sines beyond pi's bounds widen by pi's error: pi grows too.
            auto p = terms.find(pi);
            if (p != terms.end()) p->second.force_increase = true;
        }
        increase_precision(increase_all);
        // Without a confirmation to wait for, four passes without lemmas are enough.
        if (!sat_check && pass + 1 >= 4) return finish();
        // No lemma has been added at this point, so unlike in give_up there is nothing to take
        // back.
        if (sat_check && pass + 1 >= max_confirm_passes) {
            reset_precision();
            throw TheorySolver::incomplete("unknown (transcendental check inconclusive)");
        }
    }
}

// ------------------------------------------------------------------------ confirmation

// Values of the ordinary variables: every Real leaf (constants, pi, term if-then-else), every
// integer constant and every arithmetic term headed by another theory's symbol (uninterpreted
// functions, shift applications, array reads, bit-vector conversions) is read from the model;
// arithmetic, exp and sin are descended into so that they are rebuilt over the values.
struct NtaSolver::ModelVarVisitor {
    // Fills values with one number per term that check_sat replaces. ok turns false when the model
    // lacks a value, and the map is then incomplete and must not be used.
    NtaSolver* solver;
    hsh::HashMap<Term_ const*, Term_ const*>* values;
    bool ok = true;

    int visit(Term_ const* t, bool pre) {
        if (!pre) return 1;
        TermManager* mgr = solver->mgr;
        Symbol const* s = t->get_symbol();
        Type const* type = s->get_output_type();
        const bool real = type == mgr->get_real_type();
        const bool integer = type == mgr->get_int_type();
        if (!real && !integer) return 2;
        if (t->get_arity() > 0) {
            const SymbolTag::tag tag = mgr->get_tag(s);
            const bool foreign = mgr->is_uninterpreted_function(s) || tag == SymbolTag::ARRAY_READ ||
                                 tag == SymbolTag::INT_FROM_UBV || tag == SymbolTag::INT_FROM_SBV;
            // An integer if-then-else is descended into, while a real one is taken as a whole.
            if (!foreign && !(real && mgr->is_term_ite(s))) return 2;
        }
        QNumber v;
        if (!solver->evaluator->get_model(t, v)) {
            ok = false;
            return 0;
        }
        (*values)[t] = mgr->make_number(v);
        // Nothing below a valued term is collected, since the substitution replaces it entirely.
        return 1;
    }
};

namespace {

// An unshifted sine valued through its companion: sin(v) = sin(v - 2k*pi), so the enclosure of
// sin(y) widens by the distance of v - 2kP from y plus 2|k| times the width of pi's enclosure.
NtaSolver::Bounds widen_sine(const NtaSolver::Bounds& b, const QNumber& v, const QNumber& y,
                             const QNumber& P, const NtaSolver::Bounds& pib) {
    const QNumber two_p = QNumber(2) * P;
    // k is the integer nearest to (v - y) / 2P. For v = 7, y = 0.72 and P = 3.14 the quotient is
    // 1, so floor(1.5) = 1 and d = 0. With pi enclosed to a width of 0.01, w is 0.02 and (0.65,
    // 0.67) becomes (0.63, 0.69).
    QNumber k = ((v - y) / two_p + QNumber(1, 2)).floor();
    QNumber d = v - k * two_p - y;
    if (d.is_neg()) d = -d;
    const QNumber ak = k.is_neg() ? -k : k;
    // sin changes by no more than its argument does, so argument errors carry over directly. P and
    // pi must both lie in pib, which makes 2|k| times its width cover the error of the shift; the
    // caller checks P.
    const QNumber w = d + QNumber(2) * ak * (pib.second - pib.first);
    QNumber lo = b.first - w, hi = b.second + w;
    // Clamping to -1 and 1 still permits strict bounds: v is rational, and sin reaches those
    // values only at irrational points.
    if (lo < -1) lo = -1;
    if (hi > 1) hi = 1;
    return {lo, hi};
}

}  // namespace

bool NtaSolver::check_sat(const std::vector<TheoryLit>& trail) {
    // Tries to show that the trail holds at the model's values for any exp, sin and pi within
    // their enclosures. The nested context is asked for a counterexample, and having none confirms
    // the model. False means not confirmed, not refuted.
    if (config->nta_sat_mode == 0 || !factory) return false;
    CpuTimeScope timer(sat_check_time);
    ++num_sat_checks;
    Configuration c;
    c.theory.na.enabled = config->nta_sat_mode == 2;
    // With the transcendental solver off, the nested context knows of exp, sin and pi just what B
    // says, and the check cannot nest again.
    c.theory.na.nta_enabled = false;
    std::unique_ptr<NestedContext> env(factory->create(c, mgr));
    static const TerminationTest never;
    env->set_termination_test(stop ? stop : &never);

    Term_ const* F = mgr->make_true();
    for (TheoryLit l : trail) {
        Term_ const* a = l.atom();
        const SymbolTag::tag tag = mgr->get_tag(a->get_symbol());
        // Kept are the <= atoms and the equalities over reals. Atoms with the shift function are
        // left out because it is an auxiliary of this solver and the confirmation is about the
        // real sine.
        const bool relevant =
            a->get_arity() == 2 &&
            (tag == SymbolTag::LEQ ||
             (tag == SymbolTag::EQ &&
              a->get_child(0)->get_symbol()->get_output_type() == mgr->get_real_type())) &&
            !has_shift_vars(a);
        if (!relevant) {
            Logger& lg = log(4) << "Ignoring irrelevant constraint: ";
            if (l.negated()) {
                lg << "(not " << a << ")" << endlog;
            } else {
                lg << a << endlog;
            }
            continue;
        }
        F = mgr->make_and(F, l.negated() ? mgr->make_not(a) : a);
    }
    ToplevelPropagator propagator(mgr, nullptr, false, true, true);
    // The values are collected from the propagated formula and not from F, since the substitution
    // below is applied to Fp.
    Term_ const* Fp = propagator(F, 0);

    hsh::HashMap<Term_ const*, Term_ const*> values;
    ModelVarVisitor mv{this, &values};
    {
        TermVisitor<ModelVarVisitor> walk(&mv, true);
        walk.visit(Fp, true);
    }
    if (!mv.ok) return false;

    Term_ const* B = mgr->make_true();
    QNumber P;
    Bounds pib;
    auto pit = terms.find(pi);
    // Without pi tracked, valued and enclosed, no sine can be confirmed; exp terms do not need it.
    const bool have_pi = pit != terms.end() && evaluator->get_model(pi, P) &&
                         get_cur_bounds(pi, pit->second.precision, pib);
    for (auto& e : terms) {
        Term_ const* t = e.first;
        if (has_shift_vars(t)) continue;
        Bounds b;
        Term_ const* image = t;
        if (t != pi) {
            QNumber v;
            if (!evaluator->get_model(t->get_child(0), v)) return false;
            Term_ const* nv = mgr->make_number(v);
            if (is_sin(t)) {
                image = make_sin(nv);
                // Only the companion's precision grows in the refinement; it is the sine's too.
                std::uint32_t prec = e.second.precision;
                auto c = terms.find(e.second.shifted);
                if (c != terms.end() && c->second.precision > prec) prec = c->second.precision;
                const QNumber av = v.is_neg() ? -v : v;
                // With |v| below the lower bound of pi, v is certainly inside (-pi, pi), so the
                // series is used on v itself and the error of pi does not enter. Other arguments
                // go through the companion.
                if (have_pi && av < pib.first) {
                    b = series.maclaurin_sin_bounds(v, prec);
                } else {
                    QNumber y;
                    if (!have_pi || !(pib.first < P && P < pib.second) ||
                        !evaluator->get_model(e.second.shifted->get_child(0), y) ||
                        !get_cur_bounds(t, prec, b)) {
                        return false;
                    }
                    b = widen_sine(b, v, y, P, pib);
                }
            } else {
                TermManager::SettingsScope scope(mgr);
                mgr->set_term_simplification(false);
                // The image is built over the number so that it can meet the term which the
                // substitution leaves in W; bounds on any other term would say nothing about W.
                image = mgr->make_term(exp_sym, {nv});
                b = series.maclaurin_exp_bounds(v, e.second.precision);
            }
        } else if (!get_cur_bounds(pi, e.second.precision, b)) {
            return false;
        }
        Term_ const* lo = mgr->make_number(b.first);
        Term_ const* hi = mgr->make_number(b.second);
        // Strict bounds are written as negated <=. Equal ends, such as (1, 1) for exp(0), would
        // make strict bounds contradictory and confirm anything, so they become two <= that fix
        // the value.
        const bool open = b.first < b.second;
        if (open) {
            B = mgr->make_and(B, mgr->make_not(mgr->make_leq(image, lo)));
            B = mgr->make_and(B, mgr->make_not(mgr->make_leq(hi, image)));
        } else {
            B = mgr->make_and(B, mgr->make_leq(lo, image));
            B = mgr->make_and(B, mgr->make_leq(image, hi));
        }
        const char* sep = open ? " < " : " <= ";
        log(4) << "adding bounds: " << b.first << sep << image << sep << b.second << endlog;
    }
    Term_ const* half = mgr->make_number(QNumber(1, 2));
    Term_ const* nhalf = mgr->make_number(QNumber(-1, 2));
    // Two exact facts that enclosures could not give: sin(pi/2) = 1 and sin(-pi/2) = -1. They let
    // a formula with these terms be confirmed.
    B = mgr->make_and(B, mgr->make_equal(make_sin(mgr->make_times(half, pi)), mgr->make_number(1)));
    B = mgr->make_and(B,
                      mgr->make_equal(make_sin(mgr->make_times(nhalf, pi)), mgr->make_number(-1)));

    // Pi has to stay symbolic in W, constrained by its bounds in B. If its rational model value
    // were substituted, the check would confirm the formula for that number and not for pi.
    values.erase(pi);
    Term_ const* W = mgr->substitute(Fp, values, mgr->get_visit_marks(), false);
    env->assert_formula(B);
    env->assert_formula(mgr->make_not(W));
    int r;
    try {
        r = env->check();
    } catch (const TerminationTest::terminated& t) {
        // The nested integer layer giving up is a failed confirmation, not an outer answer.
        if (t.get_msg() != "incomplete") throw;
        r = -1;
    }
    if (r == 0 && logger->verbosity >= 3) {
        Logger& lg = log(3) << "witness:";
        for (auto& e : values) {
            // Just the named constants are printed; numbers and applications in the map are
            // skipped.
            if (e.first->get_arity() == 0 && !mgr->is_number(e.first->get_symbol())) {
                lg << " " << e.first << " = " << e.second;
            }
        }
        lg << endlog;
    }
    return r == 0;
}

// The counts of exp and sin terms are those tracked at the moment, without companions, while the
// other figures accumulate over the run.
TheorySolver::Stats NtaSolver::get_stats() const {
    std::uint64_t num_exp = 0, num_sin = 0;
    for (auto& e : terms) {
        if (is_exp(e.first)) ++num_exp;
        if (is_sin(e.first) && !is_shifted_sin(e.first)) ++num_sin;
    }
    TheorySolver::Stats out;
    out.emplace_back("trans_num_exp_terms", std::to_string(num_exp));
    out.emplace_back("trans_num_sin_terms", std::to_string(num_sin));
    out.emplace_back("trans_num_axiom_checks", std::to_string(num_axiom_checks));
    out.emplace_back("trans_num_sat_checks", std::to_string(num_sat_checks));
    for (auto& s : exp_axioms.get_stats()) out.push_back(s);
    for (auto& s : pi_axioms.get_stats()) out.push_back(s);
    for (auto& s : sin_axioms.get_stats()) out.push_back(s);
    out.emplace_back("trans_axiom_check_time", fixed3(axiom_check_time));
    out.emplace_back("trans_sat_check_time", fixed3(sat_check_time));
    return out;
}

}  // namespace na
}  // namespace tarn
