// The LA(Z) technique: conflict sides, trivial interpolants, the encoding with its shared
// links, the inner LA(Z) refutation and its interpolant, the translation back and the check.
//
// The inner engines are local to each call, declared so that they die in dependency order
// (converter, sinks, groups, theory manager, engine) on every exit.
#include "interpolation/bvliainterpolator.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "interpolation/bvliaencoder.h"
#include "interpolation/classifier.h"
#include "interpolation/classifierdpllclausesink.h"
#include "interpolation/interpolator.h"
#include "interpolation/tclassifier.h"
#include "interpolation/termaig.h"
#include "preprocessing/cnfgenerator.h"
#include "preprocessing/dpllclausesink.h"
#include "rewriting/stdtermsimplifier.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/bv/bvinterpolator.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "theory/theorymanager.h"
#include "util/hashmap.h"

namespace tarn {
namespace bv {
namespace lazy {

// Calls the outer test first, so a cancellation by the caller throws from there and leaves `fired`
// false; only a limit of this object sets `fired`, which is how the retry tells the two apart. A
// limit of 0 is switched off, and a limit is reached at equality: with a conflict limit of 100,
// the test throws once the engine reports 100. The counters are the engine's own figures, with
// nothing subtracted for work done before this object existed.
void LiaInterpolator::LiaTerminationTest::operator()() const {
    if (outer) (*outer)();
    const DpllSolver::Stats s = engine->get_stats();
    const std::uint64_t vars = static_cast<std::uint64_t>(engine->next_var());
    if ((variable_limit != 0 && vars >= variable_limit) ||
        (decision_limit != 0 && s.decisions >= decision_limit) ||
        (conflict_limit != 0 && s.conflicts >= conflict_limit)) {
        fired = true;
        throw terminated("");
    }
}

LiaInterpolator::~LiaInterpolator() { discard(); }

// Order matters: the encoder holds a raw pointer to the integer manager and goes first, and the
// simplifier is detached from the manager before it is deleted. The four encoding pointers refer
// to terms of the deleted manager, so they are cleared too. Calling this twice is harmless because
// each pointer is null after the first call.
void LiaInterpolator::discard() {
    delete encoder;
    encoder = nullptr;
    if (lia_manager) lia_manager->set_simplifier(nullptr);
    delete simplifier;
    simplifier = nullptr;
    delete lia_manager;
    lia_manager = nullptr;
    a_encoding = b_encoding = a_side = b_side = nullptr;
}

unsigned long LiaInterpolator::get_width(Term_ const* t) const {
    std::uint64_t w = 0;
    // A result of 0 means that the term is not a bit-vector, which `encode_into_lia` uses to pass
    // over formulas.
    return bv_manager->is_bv_type(t->get_symbol()->get_output_type(), &w) ? w : 0;
}

void LiaInterpolator::init(itp::TheoryAtomClassifier* c, BvProof* p) {
    // Drops the state of the previous conflict, so one object can serve several in turn.
    discard();
    lia_manager = new TermManager();
    simplifier = new StdTermSimplifier(lia_manager);
    lia_manager->set_simplifier(simplifier);
    lia_manager->set_term_simplification(true);
    classifier = c;

    std::vector<TheoryLit> a_lits, b_lits;
    Interpolator::partition(bv_manager, c, p->lits, a_lits, b_lits);
    a_formula = Interpolator::conjunction(bv_manager, a_lits);
    b_formula = Interpolator::conjunction(bv_manager, b_lits);

    // Four cases need no encoding. If A is true, B alone is contradictory and true separates them;
    // if B is true, A is contradictory and false does. If A can be coloured as B, it uses nothing
    // foreign to B and is its own interpolant; by symmetry, the negation of B serves when B can be
    // coloured as A. The encoder stays null in these cases, so `get_interpolant` must look at
    // `ready` before it looks at the encoder.
    ready = nullptr;
    if (a_formula == bv_manager->make_true()) {
        ready = bv_manager->make_true();
    } else if (b_formula == bv_manager->make_true()) {
        ready = bv_manager->make_false();
    } else if (c->is_B_colorable(c->classify(a_formula, false))) {
        ready = a_formula;
    } else if (c->is_A_colorable(c->classify(b_formula, false))) {
        ready = bv_manager->make_not(b_formula);
    }
    if (ready) return;
    encoder = new BvLiaEncoder(bv_manager, lia_manager, false);
    encode_into_lia(a_formula, b_formula);
}

// Encodes A, forgets its compound terms, then encodes B, so that the two sides have separate
// auxiliaries. A compound term common to both would then have two unrelated encodings, so a fresh
// integer constant is equated with the A encoding in A and with the B encoding in B. For a common
// x + y this gives s = eA on one side and s = eB on the other, and s is a symbol that an
// interpolant may mention.
void LiaInterpolator::encode_into_lia(Term_ const* a, Term_ const* b) {
    const auto ea = (*encoder)(a);
    a_encoding = ea.first;
    a_side = ea.second;

    char base[16];
    std::snprintf(base, sizeof base, "%cshared", 46);
    std::vector<std::pair<Term_ const*, Term_ const*>> links;  // (bit-vector term, shared)
    std::vector<std::pair<Term_ const*, Term_ const*>> common;
    for (const auto& p : encoder->cache) {
        Term_ const* t = p.first;
        // Constants need no link: their encodings survive `clear_nonconst_cache`, so both sides
        // already use the same ones. Terms of width 0 are formulas and have no integer value to
        // share.
        if (t->get_arity() == 0 || get_width(t) == 0) continue;
        if (classifier->classify(t, false) != itp::TheoryAtomClassifier::AB_COMMON) continue;
        common.push_back(p);
    }
    for (const auto& p : common) {
        Term_ const* s = lia_manager->make_constant(
            lia_manager->make_unique_symbol(base, lia_manager->get_int_type()));
        links.emplace_back(p.first, s);
        a_encoding = lia_manager->make_and(a_encoding, lia_manager->make_equal(s, p.second));
    }

    // Must come after the A encodings have been copied into `common` and before B is encoded;
    // otherwise B would reuse A's auxiliaries.
    encoder->clear_nonconst_cache();
    const auto eb = (*encoder)(b);
    b_encoding = eb.first;
    b_side = eb.second;
    for (const auto& l : links) {
        auto it = encoder->cache.find(l.first);
        // The term was not encoded for B, so its shared constant stays in A alone and B gets no
        // equation for it.
        if (it == encoder->cache.end()) continue;
        b_encoding =
            lia_manager->make_and(b_encoding, lia_manager->make_equal(l.second, it->second));
    }
    // Lets the back-translation replace a shared constant in the interpolant by the bit-vector
    // term it stands for.
    for (const auto& l : links) encoder->lia_to_bv[l.second] = l.first;
}

namespace {

// f with the defining bounds of each of its floor terms, floor(e) <= e < floor(e) + 1. The
// inner engine gets the encodings without the preprocessing that would add them, and without
// them it reads a floor as a free integer.
Term_ const* with_floor_bounds(TermManager* m, Term_ const* f) {
    hsh::HashSet<Term_ const*> seen;
    std::vector<Term_ const*> stack{f};
    Term_ const* r = f;
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        stack.pop_back();
        // Terms are shared graphs, so the visited set keeps the walk linear and adds the bounds of
        // each floor once. Nested floors are reached through the children.
        if (!seen.insert(t).second) continue;
        if (m->get_tag(t->get_symbol()) == SymbolTag::FLOOR) {
            Term_ const* e = t->get_child(0);
            // The strict upper bound is written as a negated comparison. For e = 7/2 the two parts
            // are t <= 7/2 and not (t + 1 <= 7/2), which leave 3 as the only integer value of t.
            r = m->make_and(
                r, m->make_and(m->make_leq(t, e),
                               m->make_not(m->make_leq(m->make_plus(t, m->make_number(1)), e))));
        }
        for (Term_ const* c : *t) stack.push_back(c);
    }
    return r;
}

}  // namespace

Term_ const* LiaInterpolator::make_bv_interpolant(Term_ const* lia_itp) {
    return encoder->make_bv(lia_itp, true);
}

// Handles encodings that simplified to a constant, without building an engine. The encoding is
// approximate, so the result is still only a candidate and `get_interpolant` passes it through
// `accept`.
Term_ const* LiaInterpolator::constant_candidate() const {
    Term_ const* yes = lia_manager->make_true();
    Term_ const* no = lia_manager->make_false();
    if (a_encoding == yes || b_encoding == no) return bv_manager->make_true();
    if (b_encoding == yes || a_encoding == no) return bv_manager->make_false();
    return nullptr;
}

// The last gate for a candidate: it must use only symbols common to both sides, and the bit-vector
// check must confirm it. The two constants contain no symbols and skip the classification. Null
// means that this technique has no answer.
Term_ const* LiaInterpolator::accept(Term_ const* candidate) {
    if (!candidate) return nullptr;
    if (candidate != bv_manager->make_true() && candidate != bv_manager->make_false() &&
        classifier->classify(candidate, false) != itp::TheoryAtomClassifier::AB_COMMON) {
        return nullptr;
    }
    return check_bv_interpolant(candidate) ? candidate : nullptr;
}

Term_ const* LiaInterpolator::get_interpolant(bool retry) {
    if (ready) return ready;
    if (!encoder) return nullptr;
    if (Term_ const* c = constant_candidate()) return accept(c);

    Term_ const* candidate = nullptr;
    try {
        Configuration config;
        config.proof_generation = true;
        config.interpolation = true;
        config.theory.arr.enabled = false;
        config.theory.bv.enabled = false;
        config.theory.la.interpolation_laz_use_floor = true;
        DpllSolver engine(&config.dpll, lia_manager);
        TheoryManager theories(&config.theory, lia_manager, &engine);
        engine.set_theory_manager(&theories);
        itp::AtomClassifier groups;
        groups.dpll_solver = &engine;
        theories.set_classifier(&groups);
        DpllClauseSink sink(lia_manager, &engine, nullptr, false);
        itp::AtomClassifierSink classified(lia_manager, &groups, &sink);
        TseitinCNFGenerator<itp::AtomClassifierSink> cnf(lia_manager, &classified, false);
        engine.set_termination_test(termination_test);
        theories.set_termination_test(termination_test);
        cnf.set_termination_test(termination_test);
        ++engines_built;

        // Indices are drawn in the order A main, A bit-level, B main, B bit-level, so the frontier
        // set at the second one puts both A groups on one side and both B groups on the other,
        // although the clauses are added in a different order.
        const int g1 = groups.new_group_index();
        const int g2 = groups.new_group_index();
        const int g3 = groups.new_group_index();
        const int g4 = groups.new_group_index();
        Term_ const* yes = lia_manager->make_true();
        // The current group must be set before each conversion, since the classifying sink between
        // the converter and the engine works with `groups`.
        groups.current_group = g1;
        cnf(with_floor_bounds(lia_manager, a_encoding));
        groups.current_group = g3;
        cnf(with_floor_bounds(lia_manager, b_encoding));
        // The first attempt uses the main constraints alone. If they are already contradictory,
        // the costlier bit-level ones are not needed, as adding constraints cannot make them
        // satisfiable again.
        bool sat = engine.solve();
        if (sat && retry) {
            Term_ const* no = lia_manager->make_false();
            const bool refuted = a_side == no || b_side == no;
            if (!refuted) {
                groups.current_group = g2;
                if (a_side != yes) cnf(with_floor_bounds(lia_manager, a_side));
                groups.current_group = g4;
                if (b_side != yes) cnf(with_floor_bounds(lia_manager, b_side));
                const Limits lim = retry_limits(static_cast<std::uint64_t>(engine.next_var()),
                                                engine.get_stats().conflicts);
                LiaTerminationTest stop(&engine, lim.decisions, lim.conflicts, lim.variables,
                                        termination_test);
                // The bounded test replaces the caller's one only for the second solve. It is
                // local to this block, so the caller's test is put back before the engine is used
                // further.
                engine.set_termination_test(&stop);
                theories.set_termination_test(&stop);
                try {
                    sat = engine.solve();
                } catch (const TerminationTest::terminated&) {
                    // Running out of the retry's own budget is an ordinary failure and gives null;
                    // a cancellation by the caller is passed on.
                    if (!stop.fired) throw;
                    return nullptr;
                }
                engine.set_termination_test(termination_test);
                theories.set_termination_test(termination_test);
            }
        }
        if (sat) return nullptr;
        groups.set_frontier(g2);
        itp::Interpolator interpolator(&engine, &theories, &groups);
        Term_ const* lia_itp =
            interpolator.get_interpolant(engine.get_unsat_proof(), itp::Interpolator::MCMILLAN);
        // The integer interpolant belongs to the integer manager; null here means that its shape
        // could not be translated.
        candidate = lia_itp ? make_bv_interpolant(lia_itp) : nullptr;
    } catch (const TerminationTest::terminated&) {
        throw;
    } catch (const Exception&) {
        // Something the inner LA(Z) machinery cannot handle: the next technique answers.
        return nullptr;
    }
    if (!candidate) return nullptr;
    TermAigSimplifier simplify(bv_manager, nullptr);
    return accept(simplify(candidate));
}

bool LiaInterpolator::check_bv_interpolant(Term_ const* itp) {
    TermManager* m = bv_manager;
    // Through the AIG, constants inside (a manager that builds terms as given keeps the
    // `true` the sides start from) fold away: the clause converter refuses them.
    TermAigSimplifier fold(m, nullptr);
    // The query joins the two ways an interpolant can fail: A holds without it, or it holds
    // together with B. It is unsatisfiable exactly when A implies the candidate and the candidate
    // contradicts B. It uses the original bit-vector sides, so nothing lost in the integer
    // encoding can affect the verdict.
    Term_ const* query =
        fold(m->make_or(m->make_and(a_formula, m->make_not(itp)), m->make_and(b_formula, itp)));
    if (query == m->make_false()) return true;
    if (query == m->make_true()) return false;
    try {
        Configuration config;
        config.theory.bv.enabled = true;
        config.theory.arr.enabled = false;
        config.theory.la.enabled = false;
        DpllSolver engine(&config.dpll, m);
        TheoryManager theories(&config.theory, m, &engine);
        engine.set_theory_manager(&theories);
        DpllClauseSink sink(m, &engine, nullptr, false);
        TseitinCNFGenerator<DpllClauseSink> cnf(m, &sink, false);
        engine.set_termination_test(termination_test);
        theories.set_termination_test(termination_test);
        cnf.set_termination_test(termination_test);
        cnf(query);
        // The search is limited, and only the result 1 accepts the candidate; any other outcome
        // counts as not confirmed.
        return engine.solve_limited({}, 0, 10000000, 0, false) == 1;
    } catch (const TerminationTest::terminated&) {
        throw;
    } catch (const Exception&) {
        // A failure inside the checking engine also rejects the candidate, while a cancellation is
        // rethrown above.
        return false;
    }
}

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
