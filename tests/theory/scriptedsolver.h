// A theory solver for the manager tests whose answers are scripted by the test and whose
// calls are recorded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sat/proof.h"
#include "theory/theorysolver.h"

namespace tarn {

// Lets a test play a theory solver by hand: the test sets public fields, the overrides answer from
// them, and many calls leave a trace in a list or counter to inspect afterwards. Left as built, it
// accepts every atom and literal, passes every check and has nothing to imply, no lemma and no
// model value. The implied literals and lemmas are queues that empty as they are read, while the
// conflict and the explanations stay and can be read again. Backtracking calls are just recorded:
// they restore neither the queues nor the records.
struct ScriptedSolver : TheorySolver {
    ScriptedSolver(TermManager* m, const char* name) : TheorySolver(m), name(name) {}

    // Kept as a bare pointer, so the string must outlive the solver; a string literal does.
    const char* name;
    bool euf_extension = false;
    std::function<bool(Term_ const*)> takes = [](Term_ const*) { return true; };
    bool check_answer = true;
    bool assume_answer = true;
    std::vector<TheoryLit> conflict;
    std::vector<TheoryLit> implied;  // handed out in order by get_next_implied
    std::vector<std::pair<TheoryLit, std::vector<TheoryLit>>> explanations;
    // Makes get_explanation refuse, with false, when the caller does not insist on an answer.
    bool decline_unrequired = false;
    std::vector<std::pair<std::vector<TheoryLit>, LemmaInfo>> lemmas;
    std::function<Term_ const*(Term_ const*)> values = [](Term_ const*) { return nullptr; };
    // Theory combination: by default the solver finds every term alien (owns none).
    std::function<bool(Term_ const*)> alien = [](Term_ const*) { return true; };
    std::function<lbool(Term_ const*, Term_ const*)> equal = [](Term_ const*, Term_ const*) {
        return l_Undef;
    };
    std::function<bool(Term_ const*, Term_ const*)> interesting = [](Term_ const*, Term_ const*) {
        return false;
    };
    std::function<int(Term_ const*)> hint = [](Term_ const*) { return -1; };
    Stats own_stats;
    proof::Proof* proof = nullptr;  // one reference handed out per proof asked for

    std::vector<Term_ const*> told, retracted;
    std::vector<Term_ const*> notified, unnotified;  // notify_ / retract_interface_term
    int abstract_models = 0;
    std::vector<TheoryLit> assumed;
    std::vector<void*> retracted_lemmas, proved_lemmas;
    std::vector<TheoryLit> proved_implied;
    std::vector<int> cancels;
    int checks = 0, models = 0, pushes = 0, pops = 0, levels = 0;
    Logger* seen_logger = nullptr;

    const char* get_name() const override { return name; }
    bool is_euf_extension() const override { return euf_extension; }
    void set_logger(Logger* l) override {
        TheorySolver::set_logger(l);
        seen_logger = l;
    }
    std::uint16_t tell_atom(Term_ const* a) override {
        told.push_back(a);
        // The atom is recorded whatever the answer. Just the second argument follows the script;
        // the first is fixed at true.
        return tell_answer(true, takes(a));
    }
    void retract_atom(Term_ const* a) override { retracted.push_back(a); }
    void new_decision_level() override { ++levels; }
    void cancel_until(int level) override { cancels.push_back(level); }
    void push_backtrack_point() override { ++pushes; }
    void pop_backtrack_point() override { ++pops; }
    bool assume(TheoryLit l) override {
        // Recorded before answering, so a literal refused through assume_answer is in the list
        // too.
        assumed.push_back(l);
        return assume_answer;
    }
    bool check(bool) override {
        ++checks;
        return check_answer;
    }
    void get_conflict(std::vector<TheoryLit>& out) override {
        // Checks the caller's side of the deal: the vector must arrive empty. A failure is
        // reported but the call goes on, and the assignment replaces the contents.
        EXPECT_TRUE(out.empty());
        out = conflict;
    }
    TheoryLit get_next_implied() override {
        if (implied.empty()) return tlit_Undef;
        const TheoryLit l = implied.front();
        implied.erase(implied.begin());
        return l;
    }
    bool get_explanation(TheoryLit l, bool required, std::vector<TheoryLit>& out) override {
        EXPECT_TRUE(out.empty());
        if (!required && decline_unrequired) return false;
        // There is no break, so of two entries for the same literal the later one wins. A literal
        // without an entry still returns true and leaves the explanation empty.
        for (const auto& e : explanations) {
            if (e.first == l) out = e.second;
        }
        return true;
    }
    bool has_lemmas() override { return !lemmas.empty(); }
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override {
        EXPECT_TRUE(out.empty());
        // Needs a non-empty queue, so has_lemmas must have returned true first.
        out = lemmas.front().first;
        // Copied out before the erase below destroys the entry it belongs to.
        const LemmaInfo info = lemmas.front().second;
        lemmas.erase(lemmas.begin());
        return info;
    }
    void retract_lemma(void* data) override { retracted_lemmas.push_back(data); }
    proof::Proof* get_conflict_proof() override { return proof::share(proof); }
    proof::Proof* get_implied_proof(TheoryLit l) override {
        proved_implied.push_back(l);
        return proof::share(proof);
    }
    proof::Proof* get_lemma_proof(void* data) override {
        proved_lemmas.push_back(data);
        return proof::share(proof);
    }
    void build_model() override { ++models; }
    Term_ const* get_model_value(Term_ const* t) override { return values(t); }
    int get_model_value_hint(Term_ const* t) override { return hint(t); }
    void build_abstract_model() override { ++abstract_models; }
    lbool equal_in_model(Term_ const* a, Term_ const* b) override { return equal(a, b); }
    bool is_alien(Term_ const* t) override { return alien(t); }
    void notify_interface_term(Term_ const* t) override { notified.push_back(t); }
    void retract_interface_term(Term_ const* t) override { unnotified.push_back(t); }
    bool is_interesting_interface_equality(Term_ const* a, Term_ const* b) override {
        return interesting(a, b);
    }
    Stats get_stats() const override { return own_stats; }
};

}  // namespace tarn
