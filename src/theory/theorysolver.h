// The contract between the theory manager and every theory solver, and the small value types
// that travel across it (`TheoryLit` is in terms/theorylit.h).
//
// `TheoryEq`: an equality between two terms that one solver deduces and others receive
// (`assume(TheoryEq*)`). An object handed to a solver is valid only during the call; whoever
// keeps one keeps a `new_copy()` and disposes of it with `destroy()`. As a table key
// (`hsh::hash<TheoryEq*>` with `TheoryEq_eq`) it stands for its two terms.
//
// `TheorySolver`: the abstract solver. The manager creates each solver with its configuration
// section and the shared `TermManager`, hands it a logger, termination test, polarity checker
// and classifier through the setters (possibly several times), and deletes it with itself.
// Operations a solver does not implement keep the default body below: a neutral answer, or a
// `TheorySolver::error` with the operation's fixed message, which the manager lets through to
// the caller of the solving context. Between a push and its pop, and between decision levels,
// a solver must be able to return exactly to the earlier state: the manager never replays
// assignments after `cancel_until`.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sat/lbool.h"
#include "terms/symboltag.h"
#include "terms/term.h"
#include "terms/theorylit.h"
#include "util/exception.h"
#include "util/hash.h"

namespace tarn {

class ExternalProof;
class Logger;
class PolarityChecker;
class ProofManager;
class TermManager;
class TerminationTest;
class TheoryEqPropagator;

namespace dpll {
namespace proof {
class TheoryProof;
}
}  // namespace dpll
namespace proof {
class Proof;
}
namespace itp {
class AtomClassifier;
class TheoryAtomClassifier;
class EqItpMap;
}  // namespace itp
namespace opt {
class OptSearch;
}

class TheoryEq {
  public:
    TheoryEq(Term_ const* lhs, Term_ const* rhs) : lhs(lhs), rhs(rhs) {}
    virtual ~TheoryEq();

    // Appends literals whose conjunction implies the equality and, when `proof` is not null
    // and proofs are produced, stores the proof of that implication there. The base explains
    // nothing and returns false.
    virtual bool explain(std::vector<TheoryLit>& out, dpll::proof::TheoryProof** proof);
    // A fresh heap copy owned by the caller; the base gives a plain equality with the term of
    // the smaller id first.
    virtual TheoryEq* new_copy() const;
    // Disposes of a copy.
    virtual void destroy();

    // "Teq(= lhs rhs)" with both terms in full.
    std::string to_str() const;

    Term_ const* lhs;
    Term_ const* rhs;
};

namespace hsh {
// The two terms' ids, the first one's halves exchanged.
template <>
struct hash<TheoryEq*> {
    std::size_t operator()(const TheoryEq* e) const {
        return rotl32(e->lhs->get_id()) + e->rhs->get_id();
    }
};
}  // namespace hsh

// Equality of TheoryEq keys: the same two terms in the same order.
struct TheoryEq_eq {
    bool operator()(const TheoryEq* a, const TheoryEq* b) const {
        return a->lhs == b->lhs && a->rhs == b->rhs;
    }
};

class TheorySolver {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };
    // Raised by a solver that cannot decide the current assignment: the context answers
    // unknown ("incomplete") and stays usable.
    class incomplete : public Exception {
      public:
        explicit incomplete(const std::string& msg) : Exception(msg, true) {}
    };

    // What `get_lemma` returns with each clause. `data` goes back unchanged to
    // `get_lemma_proof` and `retract_lemma`; `flags` is a set of LEMMA_* bits; `term` is the
    // lemma's reference term, or null.
    struct LemmaInfo {
        void* data = nullptr;
        int flags = 0;
        Term_ const* term = nullptr;
    };

    enum LemmaFlags : int {
        LEMMA_PROBLEM = 1,       // a problem-level lemma (shown to the ghost filter; kept
                                 // permanently unless LEMMA_DELETABLE)
        LEMMA_NO_IE_DETECT = 2,  // its new atoms skip interface-term detection
        LEMMA_DECISION_DEP = 4,  // its new variables follow the decision flag of `term`
        LEMMA_ITP_GROUPS = 8,    // its new atoms join interpolation groups
        LEMMA_DELETABLE = 16,    // the engine may delete it later
        LEMMA_PROBLEM_VARS = 32  // with model generation, its new variables are problem ones
    };

    typedef std::vector<std::pair<std::string, std::string>> Stats;

    // The answer of `tell_atom`: whether the atom belongs to the solver's own theory (low
    // byte; not read by the manager) and whether the solver takes it (high byte): only then
    // does it receive the atom's assignments and retraction.
    static std::uint16_t tell_answer(bool own_theory, bool takes) {
        return static_cast<std::uint16_t>((takes ? 0x100 : 0) | (own_theory ? 1 : 0));
    }
    static bool takes_atom(std::uint16_t answer) { return (answer >> 8) != 0; }

    // Stores the manager; the solver logs through a logger of its own until set_logger.
    explicit TheorySolver(TermManager* manager);
    TheorySolver(const TheorySolver&) = delete;
    TheorySolver& operator=(const TheorySolver&) = delete;
    virtual ~TheorySolver();

    // The solver's name, which names its statistics section ("euf", "la", ...).
    virtual const char* get_name() const;
    // True for the solvers that work on the EUF engine (EUF, arrays).
    virtual bool is_euf_extension() const;
    // Replaces the logger (not owned); deletes the own one.
    virtual void set_logger(Logger* l);
    virtual void set_termination_test(const TerminationTest* t);
    // The propagator through which the solver hands out deduced equalities; ignored by default.
    virtual void set_eq_propagator(TheoryEqPropagator* p);
    virtual void set_polarity_checker(const PolarityChecker* p);
    // A new theory atom; the answer is built with `tell_answer`.
    virtual std::uint16_t tell_atom(Term_ const* atom);
    // The atom's engine variable is removed.
    virtual void retract_atom(Term_ const* atom);
    virtual void new_decision_level();
    virtual void cancel_until(int level);
    virtual void push_backtrack_point();
    virtual void pop_backtrack_point();
    // An assigned literal of an atom the solver took; false: the solver is now in conflict.
    virtual bool assume(TheoryLit l);
    // An equality deduced by another solver, valid only during the call; false: conflict. The
    // manager may drop this answer (equalities flushed after backtracking): a solver that
    // answered false must answer false again at its next check.
    virtual bool assume(TheoryEq* eq);
    // approx true: a cheap partial check during search; false: a complete check of a total
    // Boolean assignment. False: conflict.
    virtual bool check(bool approx);
    // Appends (to an empty `out`) true literals whose conjunction the theory refutes.
    virtual void get_conflict(std::vector<TheoryLit>& out);
    virtual proof::Proof* get_conflict_proof();
    // The next implied literal, or tlit_Undef.
    virtual TheoryLit get_next_implied();
    // Appends (to an empty `out`) true literals implying `l`, which the solver implied. With
    // `required` false the solver may decline by returning false.
    virtual bool get_explanation(TheoryLit l, bool required, std::vector<TheoryLit>& out);
    virtual proof::Proof* get_implied_proof(TheoryLit l);
    virtual bool has_lemmas();
    // Appends (to an empty `out`) the clause of the next waiting lemma.
    virtual LemmaInfo get_lemma(std::vector<TheoryLit>& out);
    virtual proof::Proof* get_lemma_proof(void* data);
    // The engine dropped the lemma whose LemmaInfo carried `data`.
    virtual void retract_lemma(void* data);
    virtual void build_model();
    // The value of a term in the solver's model, or null.
    virtual Term_ const* get_model_value(Term_ const* t);
    // Whether the last complete check decided the atom's value (or a term's) consistently with
    // the terms in it; an atom or term it passed over stays out of the model. The base
    // answers true.
    virtual bool decided_in_model(Term_ const* atom);
    // -1: no hint.
    virtual int get_model_value_hint(Term_ const* t);
    virtual void build_abstract_model();
    // Advances whenever the solver replaces its model by one found anew in a check.
    virtual std::uint64_t model_epoch() const;
    virtual lbool equal_in_model(Term_ const* a, Term_ const* b);
    virtual bool is_alien(Term_ const* t);
    // Whether the solver decides terms headed by an operator of this tag (asked of the
    // non-linear slot for the transcendental operators); the base answers true.
    virtual bool decides_operator(SymbolTag::tag tag) const;
    virtual void notify_interface_term(Term_ const* t);
    virtual void retract_interface_term(Term_ const* t);
    virtual bool is_interesting_interface_equality(Term_ const* a, Term_ const* b);
    virtual Stats get_stats() const;
    virtual void set_classifier(itp::AtomClassifier* c);
    virtual Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p);
    virtual std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                                      proof::Proof* p,
                                                                      itp::EqItpMap& map);
    // The external node of one of the solver's proof nodes, or null.
    virtual ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p);
    virtual bool optimization_set(opt::OptSearch* s);
    virtual bool optimization_unset();
    virtual bool optimization_store_optimum();

    // Starts a message of `section` at `level`; when it will be printed, writes the section
    // name and " - " first. Returns the logger for the rest of the line.
    Logger& log(int level, const char* section);

    TermManager* get_term_manager() const { return manager; }
    Logger* get_logger() const { return logger; }

  protected:
    TermManager* manager;
    Logger* logger;
    bool owns_logger = true;
    const TerminationTest* termination_test = nullptr;
    const PolarityChecker* polarity_checker = nullptr;
    itp::AtomClassifier* classifier = nullptr;
};

}  // namespace tarn
