/*
 * Counts the EUF classes of each finite sort and queues clauses where too many classes compete for
 * too few values. A round starts in check, which fills reps and occ; generate_lemmas and
 * decide_small_sorts then call classify for a sort, and value_lemmas or merge_lemma turn its two
 * scratch lists into clauses. With proofs on, clauses and proofs go into two queues that grow
 * together. The instantiated set and its trail keep a term from getting a second value lemma until
 * a pop forgets it.
 */
#include "theories/euf/cardinalitychecker.h"

#include <cassert>

#include "interpolation/tclassifier.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/euf/eufsolver.h"
#include "util/logger.h"

namespace tarn {

std::size_t CardinalityChecker::OccMap_hash_eq::operator()(Type const* t) const {
    return t->get_id();
}

bool CardinalityChecker::OccMap_hash_eq::operator()(Type const* a, Type const* b) const {
    if (a == b) return true;
    if (a->is_simple() || b->is_simple())
        return a->is_simple() && b->is_simple() && a->get_id() == b->get_id();
    if (a->get_num_components() != b->get_num_components()) return false;
    for (std::size_t i = 0; i < a->get_num_components(); ++i) {
        if (!(*this)(a->get_components()[i], b->get_components()[i])) return false;
    }
    return true;
}

CardinalityChecker::CardinalityChecker(euf::Solver* engine)
    : engine(engine), mgr(engine->get_term_manager()), own_logger(new Logger()) {
    logger = own_logger.get();
}

CardinalityChecker::~CardinalityChecker() {
    for (proof::Proof* p : lemma_proofs) proof::release(p);
}

// Destroys the logger made by the constructor. From here on log() dereferences l without a check,
// so l must not be null and must stay alive while installed.
void CardinalityChecker::set_logger(Logger* l) {
    own_logger.reset();
    logger = l;
}

Logger& CardinalityChecker::log(int level) {
    return (*logger)("CARDINALITY") << loglevel(level) << "CARDINALITY - ";
}

bool CardinalityChecker::is_value(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    if (mgr->is_number(s)) return true;
    if (s->get_arity() != 0) return false;
    return mgr->is_enum_value(s) || mgr->is_fprounding_value(s);
}

// Leaves the size of the sort in card for the caller. The test is strict: with 4 values, 4 classes
// fit and 5 do not.
bool CardinalityChecker::violated(Type const* sort, std::size_t count, QNumber& card) {
    log(2) << "MAXCARD[" << sort->to_str() << "] = " << count << endlog;
    mgr->is_finite_domain_type(sort, &card);
    if (!(card < QNumber(static_cast<unsigned long>(count)))) return false;
    log(2) << "   Spells trouble" << endlog;
    return true;
}

bool CardinalityChecker::check(TermValuation* values) {
    engine->get_all_representatives(&reps);
    log(2) << "Number of representants = " << reps.size() << endlog;
    occ.clear();
    for (Term_ const* t : reps) {
        Type const* sort = t->get_symbol()->get_output_type();
        if (sort != mgr->get_bool_type() && mgr->is_finite_domain_type(sort)) ++occ[sort];
    }
    // Small sorts are decided only in a round where the counting queued nothing.
    if (generate_lemmas(values)) return true;
    return decide_values && decide_small_sorts(values);
}

// A value the model would choose over a small sort could clash with the values of other
// classes (through reads, applications or writes that tie them): here the search decides it
// instead, by the value lemma of every free class of such a sort, whatever the count.
bool CardinalityChecker::decide_small_sorts(TermValuation* values) {
    const std::size_t queued = lemmas.size();
    std::uint64_t n;
    for (const auto& e : occ) {
        if (!mgr->is_small_domain_type(e.first, &n)) continue;
        // classify overwrites free_reps and valued_reps, so the lemmas of one sort must be made
        // before the next sort is classified.
        classify(e.first, values);
        if (!free_reps.empty()) value_lemmas(e.first, QNumber(static_cast<unsigned long>(n)));
    }
    return lemmas.size() > queued;
}

// For example, {x FREE, 3} goes to valued_reps because of the value 3, {x OWNED, y FREE} goes to
// free_reps, and {x OWNED, y OWNED} goes to neither. With null values every member that is not a
// value counts as FREE, so no class is dropped.
void CardinalityChecker::classify(Type const* sort, TermValuation* values) {
    free_reps.clear();
    valued_reps.clear();
    for (Term_ const* r : reps) {
        if (r->get_symbol()->get_output_type() != sort) continue;
        // A value or a SHARED member fixes the class; OWNED members alone leave it to their
        // solver; anything else needs a lemma.
        bool fixed = false;
        bool owned = true;
        for (auto it = engine->congruence_class_begin(r), end = engine->congruence_class_end(r);
             it != end && !fixed; ++it) {
            Term_ const* m = *it;
            const TermValuation::Kind k = is_value(m) ? TermValuation::SHARED
                                          : values    ? values->classify(m)
                                                      : TermValuation::FREE;
            fixed = k == TermValuation::SHARED;
            owned = owned && k == TermValuation::OWNED;
        }
        if (fixed) {
            valued_reps.push_back(r);
        } else if (!owned) {
            free_reps.push_back(r);
        }
    }
}

// Appends t = u to a lemma unless it is false; false when it is true (the lemma holds).
bool CardinalityChecker::add_equality(Term_ const* t, Term_ const* u,
                                      std::vector<TheoryLit>& clause) {
    // make_equal may simplify to a constant. A false equality adds nothing to a disjunction, while
    // a true one makes the whole clause useless, so the caller must discard it.
    Term_ const* eq = mgr->make_equal(t, u);
    if (eq == mgr->make_true()) return false;
    if (eq != mgr->make_false()) clause.push_back(TheoryLit(eq, false));
    return true;
}

void CardinalityChecker::value_lemmas(Type const* sort, const QNumber& card) {
    log(2) << "Special case" << endlog;
    domain.clear();
    create_numbers(sort, static_cast<std::uint64_t>(card.get_long()), domain);
    for (Term_ const* t : free_reps) {
        // The term enters the set and the trail before its clause is built, so a term whose clause
        // turns out true is not tried again either until a pop.
        if (!instantiated.insert(t).second) continue;
        instantiated_trail.push_back(t);
        log(2) << "forcing instantiation of " << outterm(mgr, t) << endlog;
        std::vector<TheoryLit> clause;
        bool drop = false;
        for (Term_ const* w : domain) {
            if ((drop = !add_equality(t, w, clause))) break;
        }
        if (drop) continue;
        lemmas.push_back(std::move(clause));
        if (engine->proofs_enabled) lemma_proofs.push_back(new CardValueProof(t));
    }
}

// Some two of any card + 1 classes are equal: the free classes first, then valued ones.
bool CardinalityChecker::merge_lemma(const QNumber& card) {
    // The two lists together must hold more than card classes, which generate_lemmas has checked;
    // this keeps the filling loop inside valued_reps. With card = 256, 250 free and 20 valued
    // classes, size is 257 and the first 7 valued classes are added.
    const std::size_t size = static_cast<std::size_t>(card.get_long()) + 1;
    if (free_reps.size() > size) free_reps.resize(size);
    for (std::size_t i = 0; free_reps.size() < size; ++i) free_reps.push_back(valued_reps[i]);
    std::vector<TheoryLit> clause;
    Logger& l = log(2) << "   Clause [ ";
    for (std::size_t i = 0; i < free_reps.size(); ++i) {
        for (std::size_t j = i + 1; j < free_reps.size(); ++j) {
            Term_ const* ti = free_reps[i];
            Term_ const* tj = free_reps[j];
            // Two different values cannot be equal, so their pair is left out. A valued class
            // whose representative is not itself a value keeps its pairs.
            if (is_value(ti) && is_value(tj)) continue;
            const std::size_t before = clause.size();
            if (!add_equality(ti, tj, clause)) {
                l << "] true" << endlog;
                return false;
            }
            if (clause.size() > before) l << clause.back().atom()->get_id() << " ";
        }
    }
    l << "] " << clause.size() << endlog;
    lemmas.push_back(std::move(clause));
    if (engine->proofs_enabled) lemma_proofs.push_back(new CardMergeProof());
    return true;
}

bool CardinalityChecker::generate_lemmas(TermValuation* values) {
    const std::size_t queued = lemmas.size();
    QNumber card;
    for (const auto& e : occ) {
        if (!violated(e.first, e.second, card)) continue;
        classify(e.first, values);
        const std::size_t counted = free_reps.size() + valued_reps.size();
        if (counted < e.second) {
            log(2) << "   " << e.second - counted << " classes left to their solvers, "
                   << valued_reps.size() << " valued" << endlog;
        }
        // The count is tested again without the OWNED classes: 6 classes over 4 values, 2 of them
        // OWNED, leave counted = 4, which fits. Without a free class there is nothing to force.
        if (free_reps.empty() || !(card < QNumber(static_cast<unsigned long>(counted)))) continue;
        // With 4 values and 5 free classes, up to 5 clauses of at most 4 equalities are queued.
        // From 256 values on it is one clause instead: 257 classes give up to 257 * 256 / 2 =
        // 32896 equalities.
        if (card < QNumber(static_cast<unsigned long>(value_lemma_limit))) {
            value_lemmas(e.first, card);
        } else {
            merge_lemma(card);
        }
        log(2) << "Added " << lemmas.size() << " clauses" << endlog;
    }
    return lemmas.size() > queued;
}

// With proofs on, pair each call with one get_lemma_proof call, or the fronts of the two queues no
// longer belong together.
TheorySolver::LemmaInfo CardinalityChecker::get_lemma(std::vector<TheoryLit>& out) {
    assert(!lemmas.empty());
    out = std::move(lemmas.front());
    lemmas.pop_front();
    TheorySolver::LemmaInfo info;
    info.flags = TheorySolver::LEMMA_PROBLEM | TheorySolver::LEMMA_NO_IE_DETECT |
                 TheorySolver::LEMMA_ITP_GROUPS;
    return info;
}

proof::Proof* CardinalityChecker::get_lemma_proof(void*) {
    // Without proofs nothing is queued: no proof, as the solvers answer.
    if (lemma_proofs.empty()) return nullptr;
    proof::Proof* p = lemma_proofs.front();
    lemma_proofs.pop_front();
    return p;
}

void CardinalityChecker::push_backtrack_point() {
    backtrack_marks.push_back(instantiated_trail.size());
}

// Undoes the trail down to the size saved by the matching push. With 3 terms at the push and 5
// now, the last 2 leave the set and can get a value lemma again.
void CardinalityChecker::pop_backtrack_point() {
    assert(!backtrack_marks.empty());
    const std::size_t mark = backtrack_marks.back();
    backtrack_marks.pop_back();
    while (instantiated_trail.size() > mark) {
        instantiated.erase(instantiated_trail.back());
        instantiated_trail.pop_back();
    }
}

bool CardinalityChecker::is_enum_type(Type const* t) {
    if (t == enum_sort) return true;
    if (!mgr->is_enum_type(t, &enum_values)) return false;
    enum_sort = t;
    return true;
}

bool CardinalityChecker::create_numbers(Type const* t, std::uint64_t n,
                                        std::vector<Term_ const*>& out) {
    out.reserve(out.size() + n);
    return mgr->get_finite_domain(t, &out, n);
}

}  // namespace tarn

namespace tarn {

// A value lemma t = w1 or ... or t = wn is valid, so the disjunction of its B-side equalities
// is implied by the negation of its A-side ones and implies the B part: a partial interpolant
// over the lemma's shared and B atoms.
Term_ const* CardinalityChecker::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                        proof::Proof* p) {
    auto* value_proof = dynamic_cast<CardValueProof*>(p);
    if (!value_proof) throw error("interpolation not supported for cardinality constraints");
    Term_ const* t = value_proof->term;
    Type const* sort = t->get_symbol()->get_output_type();
    QNumber card;
    mgr->is_finite_domain_type(sort, &card);
    std::vector<Term_ const*> values;
    create_numbers(sort, static_cast<std::uint64_t>(card.get_long()), values);
    Term_ const* result = nullptr;
    bool all = true;
    for (Term_ const* w : values) {
        Term_ const* eq = mgr->make_equal(t, w);
        // A false equality was never a literal of the lemma, so it must not clear all.
        if (eq == mgr->make_false() || eq == mgr->make_true()) continue;
        // Atoms that B can take, shared ones included, join the result. If t = w1 is for A only
        // and t = w2 and t = w3 are B-colourable, the result is t = w2 or t = w3.
        if (!c->is_B_colorable(c->classify_atom(eq))) {
            all = false;
            continue;
        }
        result = result ? mgr->make_or(result, eq) : eq;
    }
    // With every literal on the B side the disjunction is the whole lemma, which is valid, so true
    // stands for it.
    if (all) return mgr->make_true();
    return result ? result : mgr->make_false();
}

}  // namespace tarn
