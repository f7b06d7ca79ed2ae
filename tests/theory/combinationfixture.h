// Fixture of the theory-combination tests: the real EUF solver next to an arithmetic stand-in
// in the LA slot whose alien test follows the arithmetic solver's rules, integer constants
// i0..i3, f: Int -> Int and p: Int -> Bool.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "managerfixture.h"
#include "terms/termmanager.h"

namespace tarn {

// Arithmetic's view: a <= atom is its own; an equality is alien when a side is; a term of
// another type, an uninterpreted application or an array read is alien.
inline bool arith_alien(TermManager& tm, Term_ const* t) {
    Symbol const* s = t->get_symbol();
    if (s == tm.get_int_leq_symbol() || s == tm.get_rat_leq_symbol()) return false;
    auto alien_term = [&tm](Term_ const* u) {
        Symbol const* us = u->get_symbol();
        Type const* ty = us->get_output_type();
        if (ty != tm.get_int_type() && ty != tm.get_real_type()) return true;
        if (tm.is_constant(us) || tm.is_term_ite(us)) return false;
        if (tm.is_uninterpreted_function(us)) return true;
        return tm.is_array_read(us);
    };
    if (tm.is_equality(s)) return alien_term(t->get_child(0)) || alien_term(t->get_child(1));
    return alien_term(t);
}

struct CombinationFixture : ManagerFixture {
    Type const* int_t = tm.get_int_type();
    std::vector<Term_ const*> i;
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({int_t}, int_t));
    Symbol const* p = tm.make_symbol("p", tm.get_function_type({int_t}, tm.get_bool_type()));
    ScriptedSolver* la = nullptr;

    CombinationFixture() {
        for (int k = 0; k < 4; ++k) {
            i.push_back(tm.make_constant(tm.make_symbol("i" + std::to_string(k), int_t)));
        }
    }
    // An engine whose decisions a test can make itself.
    struct OpenEngine : DpllSolver {
        using DpllSolver::DpllSolver;
        using DpllSolver::new_decision_level;
        using DpllSolver::unchecked_enqueue;
    };
    OpenEngine* open = nullptr;

    // A manager with the real EUF solver and the arithmetic stand-in, logging to log_text.
    void build_la() {
        mgr.reset();
        engine.reset(open = new OpenEngine(&cfg.dpll, &tm));
        mgr = std::make_unique<TheoryManager>(&cfg.theory, &tm, engine.get());
        engine->set_theory_manager(mgr.get());
        mgr->set_logger(&logger);
        la = install(TheoryManager::LA, "la");
        la->alien = [this](Term_ const* t) { return arith_alien(tm, t); };
    }
    Term_ const* app(Symbol const* s, Term_ const* a) {
        return tm.make_uninterpreted_function(s, {a});
    }
    Term_ const* eq(Term_ const* a, Term_ const* b) { return tm.make_equal(a, b); }
    Term_ const* leq(Term_ const* a, Term_ const* b) { return tm.make_leq(a, b); }
    bool has_log(const std::string& s) const { return log_text.str().find(s) != std::string::npos; }
    // Makes t an interface term under p (position (p, 0)) and under arithmetic.
    void share(Term_ const* t, Symbol const* pred = nullptr) {
        var(app(pred ? pred : p, t));
        var(leq(t, tm.make_number(7)));
    }
    std::uint64_t necessary() const { return std::stoull(mgr->get_stats()[0].second[0].second); }
    std::uint64_t extra() const { return std::stoull(mgr->get_stats()[0].second[1].second); }
    std::vector<Term_ const*> interface_terms() const {
        const auto& set = mgr->get_interface_terms();
        return std::vector<Term_ const*>(set.begin(), set.end());
    }
};

}  // namespace tarn
