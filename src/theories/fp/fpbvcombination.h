// The FP/BV bit-sharing hook. When a term is needed by both the floating-point and the
// bit-vector engine (a bit-vector converted to FP, an FP value read as bits), the engine that
// owns the term's sort bit-blasts it and the other takes literals equivalent to those bits, so
// both encodings of the term speak of the same SAT literals.
//
// `FpBvCombination` is the hook as the engines see it; `FpBvCombListener` is the side each
// theory solver implements; `FpBvDpllCombination` is the hook the theory manager builds for
// engines that share the main SAT engine. Retraction is last in, first out.
#pragma once

#include <string>
#include <vector>

#include "terms/termfwd.h"
#include "theories/bv/clausesink.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class DpllSolver;
class Logger;
class TermManager;

class FpBvCombination {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    virtual ~FpBvCombination() = default;

    // Has t's owner bit-blast it and stores literals equivalent to its bits.
    virtual void tell_term(Term_ const* t) = 0;
    // Forgets t's bits, notifying its owner.
    virtual void retract_term(Term_ const* t) = 0;
    // A copy of the bits stored for t.
    virtual void get_bits(Term_ const* t, std::vector<bv::BvLit>& out) = 0;
    virtual void push_backtrack_point() = 0;
    // Retracts, newest first, the terms told since the matching push.
    virtual void pop_backtrack_point() = 0;
};

class FpBvCombListener {
  public:
    virtual ~FpBvCombListener() = default;

    virtual void set_fp_bv_combination(FpBvCombination* c) = 0;
    // The owner bit-blasts t if it has not yet.
    virtual void fp_bv_comb_notify_tell(Term_ const* t) = 0;
    virtual void fp_bv_comb_notify_retract(Term_ const* t) = 0;
    // Fills out with literals equivalent to the owner's bits of t.
    virtual void fp_bv_comb_get_bits(Term_ const* t, std::vector<bv::BvLit>& out) = 0;
};

class FpBvDpllCombination : public FpBvCombination {
  public:
    // None of the three is owned; logger may be null.
    FpBvDpllCombination(TermManager* mgr, DpllSolver* dpll, Logger* logger);
    ~FpBvDpllCombination() override = default;

    FpBvDpllCombination(const FpBvDpllCombination&) = delete;
    FpBvDpllCombination& operator=(const FpBvDpllCombination&) = delete;

    void set_fp_listener(FpBvCombListener* l) { fp_listener = l; }
    void set_bv_listener(FpBvCombListener* l) { bv_listener = l; }
    void set_logger(Logger* l) { logger = l; }
    // False makes every later `tell_term` raise the configuration error.
    void set_supported(bool s) { supported = s; }
    bool is_supported() const { return supported; }

    // Raises `error` "FP<->BV combination unsupported by the current configuration" when
    // unsupported, before anything is logged, stored or pushed. A term of neither sort only
    // goes on the trail.
    void tell_term(Term_ const* t) override;
    // Notifies the owner (when there is one) and removes t's entry when it has one.
    void retract_term(Term_ const* t) override;
    // out is emptied when t has no entry.
    void get_bits(Term_ const* t, std::vector<bv::BvLit>& out) override;
    void push_backtrack_point() override;
    // Without a marker, retracts down to the bottom of the trail.
    void pop_backtrack_point() override;

  private:
    // The listener owning t's sort: bit-vector terms the BV side, FP and rounding-mode terms
    // the FP side.
    FpBvCombListener* owner(Term_ const* t) const;

    TermManager* mgr;
    DpllSolver* dpll_solver;  // kept for the owner's use; not read here
    Logger* logger;
    FpBvCombListener* fp_listener = nullptr;
    FpBvCombListener* bv_listener = nullptr;
    bool supported = true;
    hsh::HashMap<Term_ const*, std::vector<bv::BvLit>> term_bits;
    // Told terms in order; null marks a backtrack point.
    std::vector<Term_ const*> trail;
};

}  // namespace tarn
