// CNF conversion: `CNFGenerator` is the interface the solving context holds;
// `TseitinCNFGenerator<Sink>` its implementation, a template over a clause sink (any class
// with begin_clause(bool), add_literal(formula, bool negated), end_clause() and
// create_label(formula); see dpllclausesink.h).
//
// Every composite sub-formula that needs one gets a label (its own variable, through the
// sink) and clauses making the label equivalent to it, in both directions whatever the
// polarity; the formula is then asserted as a unit clause. Without full CNF, conjunctions at
// the top are split into conjuncts, conjuncts that already have the shape of a clause are
// added without labels, and runs of one connective that are not shared get one label and
// one long clause (cnfgeneratorhelpers.h).
//
// Marks and counts accumulate over every formula converted, so a sub-formula defined once is
// reused through its label. Everything marked after a backtrack point is unmarked by the
// matching pop (the engine drops the clauses added since its own point), so such
// sub-formulas are defined again when they recur. Nothing is recorded before the first
// backtrack point. All walks use explicit stacks. The converter owns only its tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "preprocessing/cnfgeneratorhelpers.h"
#include "terms/termmanager.h"
#include "util/exception.h"
#include "util/hashmap.h"
#include "util/terminationtest.h"

namespace tarn {

class CNFGenerator {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    virtual ~CNFGenerator() {}
    // Converts one asserted Boolean formula (never the constants true or false) into clauses.
    // Throws CNFGenerator::error for unsupported input; what was done before stays.
    virtual void operator()(Term_ const* formula) = 0;
    virtual void push_backtrack_point() = 0;
    // Undoes the marks since the matching push; without one, nothing.
    virtual void pop_backtrack_point() = 0;
    // Polled while converting; not owned.
    virtual void set_termination_test(TerminationTest const* t) { termination_test = t; }

  protected:
    TerminationTest const* termination_test = nullptr;
};

template <class Sink>
class TseitinCNFGenerator : public CNFGenerator {
  public:
    TseitinCNFGenerator(TermManager* manager, Sink* sink, bool full_cnf)
        : term_manager(manager), sink(sink), full_cnf(full_cnf), cnf_helper(manager) {}

    void operator()(Term_ const* formula) override;
    void push_backtrack_point() override;
    void pop_backtrack_point() override;

  private:
    // A growable bit set indexed by term id.
    struct Marks {
        std::vector<std::uint64_t> words;
        std::size_t bits = 0;
        bool test(std::uint64_t id) const { return id < bits && (words[id >> 6] >> (id & 63) & 1); }
        void set(std::uint64_t id, bool on) {
            if (id >= bits) {
                bits = std::max<std::size_t>(id + 1, 2 * bits);
                words.resize((bits + 63) >> 6, 0);
            }
            if (on) {
                words[id >> 6] |= std::uint64_t(1) << (id & 63);
            } else {
                words[id >> 6] &= ~(std::uint64_t(1) << (id & 63));
            }
        }
    };

    Symbol const* head(Term_ const* t) const { return t->get_symbol(); }
    bool is_and(Term_ const* t) const { return head(t) == term_manager->get_and_symbol(); }
    bool is_or(Term_ const* t) const { return head(t) == term_manager->get_or_symbol(); }
    bool is_not(Term_ const* t) const { return head(t) == term_manager->get_not_symbol(); }
    bool is_iff(Term_ const* t) const { return head(t) == term_manager->get_iff_symbol(); }
    bool is_constant(Term_ const* t) const {
        return head(t) == term_manager->get_true_symbol() ||
               head(t) == term_manager->get_false_symbol();
    }
    bool is_quantifier(Term_ const* t) const { return term_manager->is_quantifier(head(t)); }
    Term_ const* strip_not(Term_ const* t) const {
        while (is_not(t)) t = t->get_child(0);
        return t;
    }
    bool is_shared(Term_ const* t) const {
        auto it = parent_counts.find(t);
        return it != parent_counts.end() && it->second > 1;
    }
    // Marks t and records it on the trail when a backtrack point exists.
    void do_set_seen(Marks& marks, std::vector<Term_ const*>& trail, Term_ const* t) {
        marks.set(t->get_id(), true);
        if (!trail.empty()) trail.push_back(t);
    }
    [[noreturn]] void quantifier_error() const {
        throw error("The CNF conversion does not support quantifiers");
    }

    void make_cnf(Term_ const* root);
    void collect_leaves(Term_ const* t);
    void handle_junction(Term_ const* t, bool conjunction);
    void handle_iff(Term_ const* t);
    void handle_clause(Term_ const* f, bool negated);
    void clause(std::initializer_list<std::pair<Term_ const*, bool>> lits);

    TermManager* term_manager;
    Sink* sink;
    bool full_cnf;
    CnfHelper::CountTable parent_counts;
    CnfHelper::ShapeCache clause_shapes;
    CnfHelper cnf_helper;
    Marks defined_marks;
    Marks clause_marks;
    std::vector<Term_ const*> conjuncts, todo, walk_stack, leaves;
    std::vector<std::pair<Term_ const*, bool>> signed_stack, clause_lits;
    std::vector<Term_ const*> defined_trail, clause_trail, root_trail;
};

template <class Sink>
void TseitinCNFGenerator<Sink>::operator()(Term_ const* formula) {
    if (full_cnf) {
        make_cnf(formula);
        return;
    }
    if (!root_trail.empty()) root_trail.push_back(formula);
    cnf_helper.find_parents(formula, parent_counts, true);
    conjuncts.clear();
    conjuncts.push_back(formula);
    std::size_t handled = 0;
    while (!conjuncts.empty()) {
        // A clause reaches the engine without a dispatch: one formula of many clauses polls
        // here too.
        if (termination_test && (++handled & 0xff) == 0) (*termination_test)();
        Term_ const* f = conjuncts.back();
        conjuncts.pop_back();
        if (is_quantifier(f)) quantifier_error();
        if (is_and(f) && !is_shared(f)) {
            conjuncts.push_back(f->get_child(0));
            conjuncts.push_back(f->get_child(1));
            continue;
        }
        cnf_helper.check_clause(f, clause_shapes);
        if (clause_shapes.find(f)->second) {
            handle_clause(f, is_not(f));
        } else {
            make_cnf(f);
        }
    }
}

template <class Sink>
void TseitinCNFGenerator<Sink>::make_cnf(Term_ const* root) {
    todo.clear();
    todo.push_back(root);
    while (!todo.empty()) {
        Term_ const* t = todo.back();
        if (defined_marks.test(t->get_id())) {
            todo.pop_back();
            continue;
        }
        bool dispatched = false;
        if (is_and(t) || is_or(t)) {
            bool ready = true;
            if (!is_shared(t)) {
                // Readiness of a run of one connective: every leaf of the run is defined.
                Symbol const* conn = head(t);
                walk_stack.clear();
                walk_stack.push_back(t);
                while (!walk_stack.empty()) {
                    Term_ const* u = walk_stack.back();
                    walk_stack.pop_back();
                    if (defined_marks.test(u->get_id())) continue;
                    if (head(u) == conn && !is_shared(u)) {
                        walk_stack.push_back(u->get_child(0));
                        walk_stack.push_back(u->get_child(1));
                    } else {
                        todo.push_back(u);
                        ready = false;
                    }
                }
            } else {
                for (Term_ const* c : *t) {
                    if (!defined_marks.test(c->get_id())) {
                        todo.push_back(c);
                        ready = false;
                    }
                }
            }
            if (!ready) continue;
            todo.pop_back();
            handle_junction(t, is_and(t));
            dispatched = true;
        } else if (is_not(t) || is_iff(t)) {
            bool pushed = false;
            for (Term_ const* c : *t) {
                if (!defined_marks.test(c->get_id())) {
                    todo.push_back(c);
                    pushed = true;
                }
            }
            if (pushed) continue;
            todo.pop_back();
            if (is_iff(t)) handle_iff(t);
            dispatched = true;
        } else if (is_constant(t)) {
            throw error("The CNF conversion does not support `true' and `false'");
        } else if (is_quantifier(t)) {
            quantifier_error();
        } else if (t->get_symbol()->get_output_type() != term_manager->get_bool_type()) {
            throw error(std::string("Unexpected symbol: ") + t->get_symbol()->get_name());
        } else {
            do_set_seen(defined_marks, defined_trail, t);
            todo.pop_back();
        }
        if (dispatched) {
            do_set_seen(defined_marks, defined_trail, t);
            if (termination_test) (*termination_test)();
        }
    }
    sink->begin_clause(true);
    sink->add_literal(root, false);
    sink->end_clause();
}

template <class Sink>
void TseitinCNFGenerator<Sink>::collect_leaves(Term_ const* t) {
    Symbol const* conn = head(t);
    leaves.clear();
    walk_stack.clear();
    walk_stack.push_back(t);
    while (!walk_stack.empty()) {
        Term_ const* u = walk_stack.back();
        walk_stack.pop_back();
        if (head(u) == conn && !defined_marks.test(u->get_id()) && (u == t || !is_shared(u))) {
            walk_stack.push_back(u->get_child(0));
            walk_stack.push_back(u->get_child(1));
        } else {
            leaves.push_back(u);
        }
    }
}

template <class Sink>
void TseitinCNFGenerator<Sink>::clause(std::initializer_list<std::pair<Term_ const*, bool>> lits) {
    sink->begin_clause(true);
    for (const auto& l : lits) sink->add_literal(l.first, l.second);
    sink->end_clause();
}

// For a conjunction T of leaves l1..ln: {not T, li} each, then {T, not l1, ..., not ln}; for a
// disjunction the signs are the other way round.
template <class Sink>
void TseitinCNFGenerator<Sink>::handle_junction(Term_ const* t, bool conjunction) {
    collect_leaves(t);
    sink->create_label(t);
    for (Term_ const* l : leaves) clause({{t, conjunction}, {l, !conjunction}});
    sink->begin_clause(true);
    sink->add_literal(t, !conjunction);
    for (Term_ const* l : leaves) sink->add_literal(l, conjunction);
    sink->end_clause();
}

template <class Sink>
void TseitinCNFGenerator<Sink>::handle_iff(Term_ const* t) {
    Term_ const* a = t->get_child(0);
    Term_ const* b = t->get_child(1);
    sink->create_label(t);
    clause({{t, true}, {a, true}, {b, false}});
    clause({{t, true}, {a, false}, {b, true}});
    clause({{t, false}, {a, true}, {b, true}});
    clause({{t, false}, {a, false}, {b, false}});
}

template <class Sink>
void TseitinCNFGenerator<Sink>::handle_clause(Term_ const* f, bool negated) {
    if (clause_marks.test(f->get_id())) return;
    Term_ const* g = negated ? f->get_child(0) : f;
    if (is_iff(g)) {
        Term_ const* a = g->get_child(0);
        Term_ const* b = g->get_child(1);
        if (is_quantifier(strip_not(a)) || is_quantifier(strip_not(b))) quantifier_error();
        do_set_seen(clause_marks, clause_trail, f);
        if (!negated) {
            clause({{a, true}, {b, false}});
            clause({{b, true}, {a, false}});
        } else {
            clause({{a, false}, {b, false}});
            clause({{b, true}, {a, true}});
        }
        return;
    }
    // Collect first: a quantified literal is refused before anything reaches the sink.
    clause_lits.clear();
    signed_stack.clear();
    signed_stack.emplace_back(g, negated);
    while (!signed_stack.empty()) {
        auto [u, sign] = signed_stack.back();
        signed_stack.pop_back();
        if ((is_or(u) && !sign) || (is_and(u) && sign)) {
            signed_stack.emplace_back(u->get_child(0), sign);
            signed_stack.emplace_back(u->get_child(1), sign);
        } else if (is_not(u)) {
            signed_stack.emplace_back(u->get_child(0), !sign);
        } else {
            if (is_quantifier(u)) quantifier_error();
            clause_lits.emplace_back(u, sign);
        }
    }
    do_set_seen(clause_marks, clause_trail, f);
    sink->begin_clause(true);
    for (const auto& l : clause_lits) sink->add_literal(l.first, l.second);
    sink->end_clause();
}

template <class Sink>
void TseitinCNFGenerator<Sink>::push_backtrack_point() {
    defined_trail.push_back(nullptr);
    clause_trail.push_back(nullptr);
    root_trail.push_back(nullptr);
}

template <class Sink>
void TseitinCNFGenerator<Sink>::pop_backtrack_point() {
    // Each trail down to its newest marker, the marker included.
    auto unwind = [](std::vector<Term_ const*>& trail, auto undo) {
        while (!trail.empty()) {
            Term_ const* t = trail.back();
            trail.pop_back();
            if (!t) return;
            undo(t);
        }
    };
    unwind(defined_trail, [this](Term_ const* t) { defined_marks.set(t->get_id(), false); });
    unwind(clause_trail, [this](Term_ const* t) { clause_marks.set(t->get_id(), false); });
    unwind(root_trail,
           [this](Term_ const* t) { cnf_helper.find_parents(t, parent_counts, false); });
}

}  // namespace tarn
