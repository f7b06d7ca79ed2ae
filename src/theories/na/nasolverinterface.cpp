// The solver frame: construction, the slot table, the final check and the lemma queue.
#include "theories/na/nasolverinterface.h"

#include <cassert>
#include <string>

#include "preprocessing/normalizer.h"
#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"
#include "theories/na/nainterpolator.h"
#include "theory/nestedcontext.h"
#include "util/logger.h"
#include "util/rusage.h"

namespace tarn {

namespace {

std::string fixed3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

}  // namespace

// Members are built in the header's declaration order, whatever the order of this list, so
// `evaluator` must stay declared before `axioms` and `nta`, which receive its raw pointer here.
// Destruction runs the other way round, so the evaluator also outlives both.
NaSolverInterface::NaSolverInterface(Configuration::Theory::Na* config, TermManager* manager,
                                     LaSolverInterface* la, NestedContextFactory* factory)
    : TheorySolver(manager),
      config(config),
      la_solver(la),
      factory(factory),
      evaluator(new NaModelEvaluator(manager, la)),
      axioms(manager, evaluator.get()),
      normalizer(manager),
      nta(config, manager, logger, la, evaluator.get()) {
    // The proof switch sits two levels above this theory's configuration. With either ancestor
    // absent `top` is null, `lemma_proofs` stays null and no lemma carries a proof.
    const Configuration* top =
        config->parent && config->parent->parent ? config->parent->parent.get() : nullptr;
    if (top && top->proof_generation) lemma_proofs.reset(new na::Proofs);
    // Arithmetic normalizations only; the rules are owned by the normalizer.
    norm_config.reset(new Configuration);
    norm_config->preprocessor.simplification = 16;
    register_preprocessing_normalizations(norm_config.get(), &normalizer, nullptr);
    nta.set_nested_factory(factory);
}

// Three things need an explicit release: the solver's own copies of interface equalities, the
// proofs still queued, and the proofs `get_lemma` handed out that nobody took. A proof taken
// through `get_lemma_proof` has already left `handed_proofs`, so it is not released here a second
// time.
NaSolverInterface::~NaSolverInterface() {
    for (TheoryEq* e : theory_eqs) e->destroy();
    release_pending_proofs();
    for (proof::Proof* p : handed_proofs) proof::release(p);
}

// Empties the proof queue alone. A caller that goes on using the solver has to clear `lemmas` too,
// since `get_lemma` pairs lemma and proof purely by their position at the back.
void NaSolverInterface::release_pending_proofs() {
    if (!lemma_proofs) return;
    for (proof::Proof* p : *lemma_proofs) proof::release(p);
    lemma_proofs->clear();
}

void NaSolverInterface::set_logger(Logger* l) {
    TheorySolver::set_logger(l);
    nta.set_logger(l);
}

// The engines get their termination test between searches only, and a front end installs one
// for each check: a new search starts.
void NaSolverInterface::set_termination_test(const TerminationTest* t) {
    TheorySolver::set_termination_test(t);
    nta.new_search();
    nta.set_termination_test(t);
    if (satenv) satenv->set_termination_test(t);
}

void NaSolverInterface::set_axioms_filter(na::AxiomsFilter* f) {
    axioms_filter = f;
    axioms.set_axioms_filter(f);
    nta.set_axioms_filter(f);
}

NaSolverInterface::Simplifying::Simplifying(TermManager* m)
    : m(m), saved(m->get_term_simplification()) {
    // Without a simplifier the flag keeps its value. Scopes may nest, as when `norm` runs inside
    // another one: the inner scope saves true and puts true back, and the outermost restores the
    // caller's setting.
    if (m->get_simplifier()) m->set_term_simplification(true);
}

NaSolverInterface::Simplifying::~Simplifying() { m->set_term_simplification(saved); }

Term_ const* NaSolverInterface::norm(Term_ const* t) {
    Simplifying on(manager);
    return normalizer(t);
}

bool NaSolverInterface::is_mul(Term_ const* t) const {
    return manager->get_tag(t->get_symbol()) == SymbolTag::TIMES;
}

bool NaSolverInterface::is_num(Term_ const* t) const { return manager->is_number(t->get_symbol()); }

bool NaSolverInterface::is_nonlinear_mul(Term_ const* t) const {
    // With numerals on neither side, x*y and x*x qualify while 3*x does not, being linear already.
    return is_mul(t) && t->get_arity() == 2 && !is_num(t->get_child(0)) && !is_num(t->get_child(1));
}

// ------------------------------------------------------------------------------ slot table

std::uint16_t NaSolverInterface::tell_atom(Term_ const* atom) {
    Simplifying on(manager);
    const bool found = update_relevant(atom, true);
    if (found) {
        log(4, "NA") << "tell_atom: nonlinear multiplications found: [" << atom->get_id() << "] "
                     << atom << endlog;
    }
    nta.tell_atom(atom);
    return tell_answer(found, true);
}

void NaSolverInterface::retract_atom(Term_ const* atom) {
    Simplifying on(manager);
    nta.retract_atom(atom);
    update_relevant(atom, false);
}

void NaSolverInterface::new_decision_level() {
    // Until `build_abstract_model` is called again, `check` returns early and `has_lemmas` answers
    // no. Lemmas still queued are only hidden, not dropped.
    abstract_model_built = false;
    levels.emplace_back(trail.size(), theory_eqs.size());
}

// Each mark holds the sizes of `trail` and `theory_eqs` when its level was opened. With marks
// (0,0), (4,1), (7,2), cancelling to level 1 pops the last two and leaves 4 literals and 1
// equality. The copies cut off are destroyed before the vector shrinks, as it holds bare pointers.
void NaSolverInterface::cancel_until(int level) {
    while (levels.size() > static_cast<std::size_t>(level)) {
        const auto mark = levels.back();
        levels.pop_back();
        trail.resize(mark.first);
        for (std::size_t i = mark.second; i < theory_eqs.size(); ++i) theory_eqs[i]->destroy();
        theory_eqs.resize(mark.second);
    }
}

// Backtrack points move between searches: the next check is a new search.
void NaSolverInterface::push_backtrack_point() {
    // Being optimistic again lets the next check try `check_sat` even when the cheapest lemmas
    // already found something.
    sat_check_succeeded = true;
    nta.new_search();
}

void NaSolverInterface::pop_backtrack_point() {
    sat_check_succeeded = true;
    nta.new_search();
    mul_free.clear();
    nta.forget_free_terms();
}

bool NaSolverInterface::assume(TheoryLit l) {
    trail.push_back(l);
    return true;
}

bool NaSolverInterface::assume(TheoryEq* eq) {
    // Only equalities between reals or integers are kept, and as a copy this solver owns until
    // backtracking or destruction. Other sorts are accepted and ignored.
    Type const* t = eq->lhs->get_symbol()->get_output_type();
    if (t == manager->get_real_type() || t == manager->get_int_type()) {
        theory_eqs.push_back(eq->new_copy());
    }
    return true;
}

bool NaSolverInterface::is_alien(Term_ const* t) {
    switch (manager->get_tag(t->get_symbol())) {
        case SymbolTag::DIVIDE:
        case SymbolTag::EXP:
        case SymbolTag::SIN:
        case SymbolTag::LOG:
            return false;
        default:
            return true;
    }
}

bool NaSolverInterface::decides_operator(SymbolTag::tag tag) const {
    switch (tag) {
        case SymbolTag::EXP:
        case SymbolTag::SIN:
        case SymbolTag::PI:
        case SymbolTag::LOG:
        case SymbolTag::POW:
        case SymbolTag::ASIN:
            return config->nta_enabled;
        default:
            return true;
    }
}

bool NaSolverInterface::has_lemmas() { return abstract_model_built && !lemmas.empty(); }

TheorySolver::LemmaInfo NaSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
    assert(!lemmas.empty());
    // Lemma and proof both leave from the back, so the two queues stay in step. The swap avoids
    // copying the clause; the caller's former content is discarded by the pop. The listener must
    // run on `out`, because the queue entry no longer holds the lemma.
    out.swap(lemmas.back());
    if (axioms_listener) (*axioms_listener)(out);
    lemmas.pop_back();
    LemmaInfo info;
    // The proof travels with its lemma: whatever the engine asks later, it gets this one.
    if (lemma_proofs && !lemma_proofs->empty()) {
        info.data = lemma_proofs->back();
        lemma_proofs->pop_back();
        handed_proofs.insert(static_cast<proof::Proof*>(info.data));
    }
    info.flags = LEMMA_PROBLEM | LEMMA_NO_IE_DETECT;
    if (!config->permanent_lemmas) info.flags |= LEMMA_DELETABLE;
    // New atoms outside every group would be taken for mixed pivots by the interpolator.
    if (config->parent->parent->interpolation) info.flags |= LEMMA_ITP_GROUPS;
    return info;
}

proof::Proof* NaSolverInterface::get_lemma_proof(void* data) {
    auto* p = static_cast<proof::Proof*>(data);
    // Erasing the entry passes ownership to the caller. A null pointer, one never handed out, or a
    // second request for the same proof gives null.
    if (!p || handed_proofs.erase(p) == 0) return nullptr;
    return p;
}

Term_ const* NaSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                       proof::Proof* p) {
    if (!interpolator) interpolator = std::make_unique<na::Interpolator>(manager);
    return interpolator->get_interpolant(c, dynamic_cast<na::NaProof*>(p));
}

ExternalProof* NaSolverInterface::get_external_proof(ProofManager* m, proof::Proof* p) {
    auto* np = dynamic_cast<na::NaProof*>(p);
    if (!np) return nullptr;
    std::vector<ExternalProof*> premises;
    // One premise per literal of the clause, in clause order. The premise proves the literal
    // itself, so a negated literal contributes the proof of `not atom`.
    for (TheoryLit l : np->clause) {
        Term_ const* f = l.negated() ? manager->make_not(l.atom()) : l.atom();
        premises.push_back(m->get_term_proof(f));
    }
    return m->new_ExternalProof(np->get_external_name(), static_cast<unsigned>(premises.size()),
                                premises.data());
}

TheorySolver::Stats NaSolverInterface::get_stats() const {
    Stats out;
    out.emplace_back("num_nonlinear_multiplications", std::to_string(products.size()));
    out.emplace_back("num_axiom_checks", std::to_string(num_axiom_checks));
    for (auto& s : axioms.get_stats()) out.push_back(s);
    out.emplace_back("num_sat_checks", std::to_string(num_sat_checks));
    out.emplace_back("axiom_check_time", fixed3(axiom_check_time));
    out.emplace_back("sat_check_time", fixed3(sat_check_time));
    if (nta.needed()) {
        for (auto& s : nta.get_stats()) out.push_back(s);
    }
    return out;
}

void NaSolverInterface::log_lemma(int level, const na::Clause& c) {
    Logger& l = log(level, "NA") << "lemma:";
    for (TheoryLit x : c) {
        if (x.negated()) {
            l << " (not " << x.atom() << ")";
        } else {
            l << " " << x.atom();
        }
    }
    l << endlog;
}

// ------------------------------------------------------------------------------ final check

bool NaSolverInterface::check(bool approx) {
    // The result is true on every path: disagreement shows up as queued lemmas, and failure to
    // find one as an exception. Approximate checks stop before touching the model flags.
    if (approx) return true;
    // Every complete check starts a new assignment: a model of an earlier check (whose
    // products may have been popped since) no longer describes it.
    nta_model = false;
    satenv_model = false;
    values_for_model = false;
    if (!abstract_model_built) return true;
    if (products.empty() && !nta.needed()) return true;
    Simplifying on(manager);
    // Pending linear lemmas are dealt with first, so no work is spent on products at a linear
    // model that those lemmas may still change.
    if (la_solver->has_lemmas()) {
        log(2, "NA") << "linear lemmas pending, skipping non-linear check" << endlog;
        return true;
    }
    ++num_axiom_checks;
    nta.set_termination_test(termination_test);
    log(2, "NA") << "checking " << products.size() << " non-linear multiplications" << endlog;
    // The linear model has to exist before values are read, and the evaluator and the cache must
    // forget the previous assignment before `is_conflict` compares products with their factors.
    la_solver->build_model();
    evaluator->reset();
    value_cache.clear();

    assignment.clear();
    for (TheoryLit l : trail) {
        assignment[l.atom()] = !l.negated();
        Logger& lg = log(4, "NA");
        if (l.negated()) {
            lg << "constraint: (not " << l.atom() << ")" << endlog;
        } else {
            lg << "constraint: " << l.atom() << endlog;
        }
    }

    hsh::HashSet<Term_ const*> conflicts;
    for (auto& e : products) {
        if (is_conflict(e.first)) {
            log(3, "NA") << " conflict on [" << e.first->get_id() << "] " << e.first << endlog;
            conflicts.insert(e.first);
        }
    }
    const bool no_conflict = conflicts.empty();
    if (no_conflict) log(2, "NA") << "no conflict found!" << endlog;
    // Level 0 runs even without a conflict. Its result is true when it found lemmas, which decides
    // below whether the costlier steps are needed.
    const bool r0 = add_lemmas(0, conflicts);
    value_cache.clear();
    if (!no_conflict) {
        // With level 0 lemmas in hand, `check_sat` is skipped if the last attempt did not leave
        // `sat_check_succeeded` set, or from 900 products on: 899 products and a set flag still
        // try it. Without such lemmas it always runs.
        if (r0 && !(sat_check_succeeded && products.size() < 900)) {
            if (lemmas.empty()) throw error("unknown (no new lemma discovered)");
            return true;
        }
        if (check_sat()) {
            // The nested context found a model, so values come from there from now on. Lemmas
            // queued at the linear model are no longer wanted and go together with their proofs.
            // If `nta` is needed the flag ends up false, and the next check with level 0 lemmas
            // returns them directly.
            satenv_model = true;
            sat_check_succeeded = !nta.needed();
            evaluator->point_at(satenv.get(), &satenv_subst);
            lemmas.clear();
            release_pending_proofs();
        } else {
            if (!r0) {
                // Stronger lemmas are tried in rising order, level 2 only when level 1 adds
                // nothing. The cache is emptied first so that both work on freshly read values.
                value_cache.clear();
                if (!add_lemmas(1, conflicts)) add_lemmas(2, conflicts);
                if (config->nta_eager) nta.check(false, trail, lemmas, lemma_proofs.get());
            }
            if (lemmas.empty()) throw error("unknown (no new lemma discovered)");
            return true;
        }
    }
    // Only reached when no product was in conflict or `check_sat` confirmed a model. The first
    // argument is true here, unlike in the eager call above, which merely looks for further lemmas
    // after a failed check.
    if (nta.needed()) {
        // Interface equalities hold in the model too: the confirmation checks them as well.
        nta_trail.assign(trail.begin(), trail.end());
        for (TheoryEq* e : theory_eqs) {
            nta_trail.emplace_back(manager->make_equal(e->lhs, e->rhs), false);
        }
        nta.check(true, nta_trail, lemmas, lemma_proofs.get());
        nta_model = true;
    }
    return true;
}

}  // namespace tarn
