// A mock theory manager for the SAT engine tests.
#pragma once

#include "sat/dpllproof.h"
#include "satfixture.h"

namespace tarn {
namespace sattest {

// A theory over the variables below `atoms` that forbids some pairs of atoms from being true
// together, may imply one literal from another (explaining only when forced), and hands out
// queued lemmas.
class MockTheory : public dpll::TheoryManagerInterface {
  public:
    explicit MockTheory(DpllSolver& s, int atoms) : s(s), atoms(atoms) {}

    std::vector<std::pair<Lit, Lit>> forbidden;  // not both true
    std::vector<std::pair<Lit, Lit>> implies;    // first true -> second true
    std::vector<std::vector<Lit>> lemma_queue;
    int model_found_backjumps = 0;  // how often boolean_model_found sends back

    std::vector<std::pair<Lit, int>> assumed;  // literal, decision level when assumed
    std::vector<std::pair<const Term_*, int>> told, retracted;
    std::vector<unsigned> retracted_lemmas;
    int forced_explanations = 0, declined_explanations = 0, model_found_calls = 0;
    int proofs_asked = 0;
    bool lemma_ghost = false;  // the ghost flag handed out with lemmas
    unsigned next_lemma = 1;

    AtomKind atom_kind(int var) const override {
        return var < atoms ? AtomKind::Theory : AtomKind::Boolean;
    }
    void tell_atom(const Term_* t, int var) override { told.emplace_back(t, var); }
    void retract_atom(const Term_* t, int var) override { retracted.emplace_back(t, var); }
    void new_decision_level() override {}
    void cancel_until(int level) override {
        while (!assumed.empty() && assumed.back().second > level) assumed.pop_back();
        in_conflict = false;
    }
    void do_assume(Lit lit, bool) override {
        assumed.emplace_back(lit, s.get_level(dpll::var(lit)));
        for (const auto& f : forbidden) {
            if (holds(f.first) && holds(f.second)) {
                in_conflict = true;
                conflict_lits = {f.first, f.second};
            }
        }
    }
    bool check_approx() override { return !in_conflict; }
    bool check_complete() override { return !in_conflict; }
    bool conflict() override { return in_conflict; }
    void get_conflict(std::vector<Lit>& out) override { out = conflict_lits; }
    Lit get_next_implied() override {
        for (const auto& im : implies) {
            if (holds(im.first) && s.value_lit(im.second) == l_Undef) return im.second;
        }
        return dpll::lit_Undef;
    }
    bool get_explanation(Lit lit, bool required, std::vector<Lit>& out) override {
        if (!required) {
            ++declined_explanations;
            return false;
        }
        ++forced_explanations;
        for (const auto& im : implies) {
            if (im.second == lit) out.push_back(im.first);
        }
        return true;
    }
    bool has_lemmas() override { return !lemma_queue.empty(); }
    unsigned get_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) override {
        out = lemma_queue.front();
        lemma_queue.erase(lemma_queue.begin());
        *ghost = lemma_ghost;
        *permanent = false;
        return next_lemma++;
    }
    void retract_lemma(unsigned id) override { retracted_lemmas.push_back(id); }
    // Proofs name no solver and hold nothing; the counters show who asked.
    dpll::proof::TheoryProof* get_conflict_proof() override {
        ++proofs_asked;
        return new dpll::proof::TheoryProof(nullptr, nullptr);
    }
    dpll::proof::TheoryProof* get_implied_proof(Lit) override {
        ++proofs_asked;
        return new dpll::proof::TheoryProof(nullptr, nullptr);
    }
    dpll::proof::TheoryProof* get_lemma_proof(unsigned) override {
        ++proofs_asked;
        return new dpll::proof::TheoryProof(nullptr, nullptr);
    }
    int boolean_model_found() override {
        ++model_found_calls;
        return model_found_backjumps-- > 0 ? 0 : -1;
    }
    void build_model() override {}
    void push_backtrack_point() override {}
    void pop_backtrack_point() override {}

  private:
    bool holds(Lit l) const {
        for (const auto& a : assumed) {
            if (a.first == l) return true;
        }
        return false;
    }

    DpllSolver& s;
    int atoms;
    bool in_conflict = false;
    std::vector<Lit> conflict_lits;
};

}  // namespace sattest
}  // namespace tarn
