/*
 * Keeps a map from terms to the polarities they occur with, and an undo trail that lets the map
 * follow backtracking. Formulas are walked from a positive root down through the connectives,
 * literals are recorded directly, and both go through one join step that logs each change on the
 * trail. Popping replays the trail backwards to the latest marker. Assumptions live in a second
 * map outside the trail and are merged in when a polarity is read.
 */
#include "preprocessing/polaritychecker.h"

#include <cassert>

#include "terms/termmanager.h"

namespace tarn {

namespace {

// Both ways stays both ways under a negation.
Polarity flip(Polarity p) {
    if (p == POLARITY_NEGATIVE) return POLARITY_POSITIVE;
    if (p == POLARITY_POSITIVE) return POLARITY_NEGATIVE;
    return p;
}

}  // namespace

PolarityChecker::PolarityChecker(TermManager* manager) : manager(manager) {}

Polarity PolarityChecker::update_polarity(Term_ const* t, Polarity p) {
    assert(p != POLARITY_NONE);
    auto it = polarities.find(t);
    if (it == polarities.end()) {
        undo.push_back({1, t});
        polarities.insert(std::make_pair(t, p));
        return p;
    }
    Polarity& c = it->second;
    // Testing the bit rather than equality lets p = POLARITY_BOTH raise a one-sided record as
    // well. A record that already covers p is left alone and leaves no undo frame.
    if (c == POLARITY_POSITIVE && (p & POLARITY_NEGATIVE)) {
        undo.push_back({2, t});
        c = POLARITY_BOTH;
    } else if (c == POLARITY_NEGATIVE && (p & POLARITY_POSITIVE)) {
        undo.push_back({3, t});
        c = POLARITY_BOTH;
    }
    return c;
}

void PolarityChecker::add_formula(Term_ const* f) {
    if (!is_enabled) return;
    Symbol const* and_s = manager->get_and_symbol();
    Symbol const* or_s = manager->get_or_symbol();
    Symbol const* not_s = manager->get_not_symbol();
    Symbol const* iff_s = manager->get_iff_symbol();
    Type const* bool_t = manager->get_bool_type();

    worklist.clear();
    worklist.emplace_back(f, POLARITY_POSITIVE);
    while (!worklist.empty()) {
        auto [t, p] = worklist.back();
        worklist.pop_back();
        auto it = polarities.find(t);
        // Already covered: its subterms were handled when it got this polarity.
        if (it != polarities.end() && (it->second == p || it->second == POLARITY_BOTH)) continue;
        // Children get the joined value q, not p: a conjunction first seen negatively and now
        // positively passes POLARITY_BOTH down, so its subterms catch up in one descent.
        const Polarity q = update_polarity(t, p);
        Symbol const* s = t->get_symbol();
        // Terms of other types are recorded but not descended, and so are Boolean terms built with
        // any other symbol than the four below.
        if (s->get_output_type() != bool_t) continue;
        if (s == and_s || s == or_s) {
            worklist.emplace_back(t->get_child(0), q);
            worklist.emplace_back(t->get_child(1), q);
        } else if (s == not_s) {
            worklist.emplace_back(t->get_child(0), flip(q));
        } else if (s == iff_s) {
            // Each side of an equivalence influences it in both directions, whatever the polarity
            // of the equivalence itself.
            worklist.emplace_back(t->get_child(0), POLARITY_BOTH);
            worklist.emplace_back(t->get_child(1), POLARITY_BOTH);
        }
    }
}

void PolarityChecker::add_literal(Term_ const* atom, bool negated) {
    if (!is_enabled) return;
    update_polarity(atom, negated ? POLARITY_NEGATIVE : POLARITY_POSITIVE);
}

Polarity PolarityChecker::operator()(Term_ const* t) const {
    if (t->get_symbol()->get_output_type() != manager->get_bool_type()) {
        throw error("polarity information is meaningful only for terms of type Bool");
    }
    auto it = polarities.find(t);
    const Polarity p = it == polarities.end() ? POLARITY_NONE : it->second;
    if (assumed.empty()) return p;
    auto a = assumed.find(t);
    // The values are bit sets, so the union also works when the record is POLARITY_NONE.
    return a == assumed.end() ? p : static_cast<Polarity>(p | a->second);
}

// No undo frame is pushed, so a pop leaves assumptions in place.
void PolarityChecker::add_assumption(Term_ const* atom, bool negated) {
    if (!is_enabled) return;
    const Polarity p = negated ? POLARITY_NEGATIVE : POLARITY_POSITIVE;
    auto it = assumed.find(atom);
    if (it == assumed.end()) {
        assumed.insert(std::make_pair(atom, p));
    } else {
        it->second = static_cast<Polarity>(it->second | p);
    }
}

// Runs even while recording is disabled, which keeps markers and pops paired if the switch changes
// in between.
void PolarityChecker::push_backtrack_point() { undo.push_back({0, nullptr}); }

void PolarityChecker::pop_backtrack_point() {
    // Newest first matters: a term recorded as positive and later raised to both is first set back
    // to positive, then erased. The reverse order would leave it in the map.
    while (!undo.empty()) {
        const UndoFrame f = undo.back();
        undo.pop_back();
        switch (f.kind) {
            case 0:
                return;
            case 1:
                polarities.erase(f.term);
                break;
            case 2:
                polarities[f.term] = POLARITY_POSITIVE;
                break;
            case 3:
                polarities[f.term] = POLARITY_NEGATIVE;
                break;
        }
    }
}

}  // namespace tarn
