// `CardinalityChecker`: makes the EUF classes fit finite sorts. Congruence closure treats every
// sort as infinite and happily keeps five classes of a sort with four values; after a complete
// Boolean assignment the checker counts the classes of each finite sort other than Bool
// (bit-vectors, floating-point formats, rounding modes, enumerations) and, where they outnumber
// the sort's values, queues lemmas: for small sorts one value lemma per class ("t is one of
// the values"), for large sorts one merge lemma ("two of these classes are equal"). The
// classes are never mapped onto values here: another theory may keep them apart (f(x) < f(y)
// over a sort of two values), which only the lemmas let the search see.
//
// Only FREE classes (see TermValuation), which no solver but EUF values, get lemmas. A class
// holding a value, or a SHARED term, has its value, and interface equalities keep it apart
// from the classes it must differ from; such classes still count against the sort. A class of
// OWNED terms only (a chain of floating-point operators) is the business of its solver alone
// and does not count: EUF keeps many of them apart that the solver gives one value.
//
// With models on (`set_decide_values`), the engine also decides what the model could only choose
// over a small sort (`TermManager::is_small_domain_type`), where a chosen value could clash:
// every FREE class of such a sort gets its value lemma whatever the count. The model then reads
// these values.
//
// The theory manager creates one checker on the EUF solver's engine, calls `check` on a total
// assignment, takes the lemmas when no solver has lemmas of its own, and forwards push and
// pop: a term gets at most one value lemma per backtrack point, and a pop (which removes the
// lemmas made since the push) lets its terms have one again.
// Owns its queues and its logger until one is installed; not the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "numbers/numbers.h"
#include "sat/proof.h"
#include "terms/term.h"
#include "theory/cardinalityhook.h"
#include "theory/theorysolver.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class TermManager;
class Type;

namespace euf {
class Solver;
}

class CardinalityChecker final : public CardinalityHook {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // Proofs of the lemmas (proof::Proof nodes); get_lemma_proof hands one reference over.
    class CardValueProof : public proof::Proof {
      public:
        explicit CardValueProof(Term_ const* t) : term(t) {}
        Term_ const* term;
    };
    class CardMergeProof : public proof::Proof {};

    // Sorts hash by id; interned sorts compare by identity, others structurally.
    struct OccMap_hash_eq {
        std::size_t operator()(Type const* t) const;
        bool operator()(Type const* a, Type const* b) const;
    };

    // Domains with fewer values get value lemmas, larger ones a merge lemma.
    static constexpr std::uint64_t value_lemma_limit = 256;

    explicit CardinalityChecker(euf::Solver* engine);
    ~CardinalityChecker() override;
    CardinalityChecker(const CardinalityChecker&) = delete;
    CardinalityChecker& operator=(const CardinalityChecker&) = delete;

    // Uses `l` (not owned) from now on.
    void set_logger(Logger* l) override;
    void set_decide_values(bool on) override { decide_values = on; }
    // The logger positioned at `level` in section "CARDINALITY", prefix written.
    Logger& log(int level);
    // True when this call queued lemmas. `values` (null: every term is FREE) is asked only
    // about the classes of sorts they outnumber.
    bool check(TermValuation* values) override;
    bool has_lemmas() const override { return !lemmas.empty(); }
    // Moves the oldest queued clause into out; flags 11 (problem-level, no interface-term
    // detection, interpolation groups).
    TheorySolver::LemmaInfo get_lemma(std::vector<TheoryLit>& out) override;
    // The oldest queued lemma proof, null with proofs off; the handle is ignored.
    proof::Proof* get_lemma_proof(void* handle) override;
    void retract_lemma(void*) override {}

    void push_backtrack_point() override;
    void pop_backtrack_point() override;

    // The partial interpolant of a value lemma: the disjunction, in lemma order, of its value
    // equalities on the B side (true when all are, false when none is). Throws
    // "interpolation not supported for cardinality constraints" for any other proof.
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;

    // Whether t is an enumerated sort; caches its values.
    bool is_enum_type(Type const* t);
    // Appends up to n value terms of the sort.
    bool create_numbers(Type const* t, std::uint64_t n, std::vector<Term_ const*>& out);

  private:
    using OccMap = hsh::HashMap<Type const*, std::size_t, OccMap_hash_eq, OccMap_hash_eq>;

    bool generate_lemmas(TermValuation* values);
    // The lemmas of `set_decide_values`; true when one was queued.
    bool decide_small_sorts(TermValuation* values);
    bool violated(Type const* sort, std::size_t count, QNumber& card);
    // Splits the classes of the sort into free_reps and valued_reps (OWNED ones dropped).
    void classify(Type const* sort, TermValuation* values);
    void value_lemmas(Type const* sort, const QNumber& card);
    bool merge_lemma(const QNumber& card);
    bool is_value(Term_ const* t) const;
    bool add_equality(Term_ const* t, Term_ const* u, std::vector<TheoryLit>& clause);

    euf::Solver* engine;
    TermManager* mgr;
    std::unique_ptr<Logger> own_logger;
    Logger* logger;
    hsh::HashSet<Term_ const*> instantiated;
    // Instantiated terms in insertion order and, per open backtrack point, the trail size at
    // its push.
    std::vector<Term_ const*> instantiated_trail;
    std::vector<std::size_t> backtrack_marks;
    std::deque<std::vector<TheoryLit>> lemmas;
    bool decide_values = false;
    std::deque<proof::Proof*> lemma_proofs;
    hsh::HashSet<Symbol const*> enum_values;
    Type const* enum_sort = nullptr;
    // Scratch of check, kept between calls.
    std::vector<Term_ const*> reps;
    OccMap occ;
    std::vector<Term_ const*> free_reps;
    std::vector<Term_ const*> valued_reps;
    std::vector<Term_ const*> domain;
};

}  // namespace tarn
