// The assertion stack: asserting, pushing and popping only record; the next check replays the
// unreplayed entries through the preprocessing chain into the engine. A pop of entries the
// engine has not seen costs nothing, and with no proof-based feature on, the formulas of one
// backtrack level are conjoined and preprocessed as one.
//
// Under shallow incrementality the engine never backtracks: each backtrack point is a fresh
// activation constant that guards the formulas asserted under it, checks assume it false, and
// a pop asserts it true for good.
//
// Operators of theories whose solver is not built are noted per backtrack depth while formulas
// are converted: the engine would treat their atoms as free Booleans, so a satisfiable search
// over them cannot be trusted (environmentcheck.cpp answers unknown).
#include <cassert>
#include <string>

#include "api/environment.h"
#include "interpolation/classifier.h"
#include "preprocessing/cnfgenerator.h"
#include "preprocessing/constraintencoder.h"
#include "preprocessing/dpllclausesink.h"
#include "preprocessing/freecoder.h"
#include "preprocessing/nnfgenerator.h"
#include "preprocessing/polaritychecker.h"
#include "preprocessing/toplevelpropagator.h"
#include "sat/dpllsolver.h"
#include "terms/rewritestack.h"
#include "terms/termmanager.h"
#include "theory/theorymanager.h"
#include "theory/unsatcore.h"
#include "util/terminationtest.h"

namespace tarn {

// ---------------------------------------------------------------- client operations

void Environment::assert_formula(Term_ const* formula) {
    if (config.interpolation) {
        if (classifier->current_group < 0) {
            throw error("Interpolation enabled, but no interpolation group set");
        }
        stack_groups.push_back(classifier->current_group);
    }
    assertion_stack.push_back(formula);
    trace([&](ApiTracer& t) { t.trace_assert_formula(formula); });
}

void Environment::push_backtrack_point() {
    trace([](ApiTracer& t) { t.trace_push_backtrack_point(); });
    assertion_stack.push_back(nullptr);
    if (config.interpolation) stack_groups.push_back(-1);
    ++push_count;
}

void Environment::pop_backtrack_point() {
    trace([](ApiTracer& t) { t.trace_pop_backtrack_point(); });
    if (push_count == 0) throw error("no backtrack points to pop");
    while (!stopped_assertions.empty() && stopped_assertions.back().first >= push_count) {
        stopped_assertions.pop_back();
    }
    if (push_count <= answer_depth) forget_answer();
    while (assertion_stack.size() > processed) {
        Term_ const* e = assertion_stack.back();
        assertion_stack.pop_back();
        if (config.interpolation) stack_groups.pop_back();
        if (!e) {
            --push_count;
            return;
        }
    }
    if (interrupted) {
        // The engine is rebuilt from the stack at the next check: only the stack changes.
        Term_ const* e;
        do {
            e = assertion_stack.back();
            assertion_stack.pop_back();
            if (config.interpolation) stack_groups.pop_back();
        } while (e);
        --push_count;
        processed = assertion_stack.size();
        return;
    }
    try {
        do_pop_backtrack_point();
    } catch (...) {
        interrupted = true;
        status = -1;
        reset_model();
        throw;
    }
}

std::size_t Environment::num_backtrack_points() const { return push_count; }

void Environment::note_stopped_assertion(const std::string& why) {
    stopped_assertions.emplace_back(push_count, why);
}

void Environment::stop_at_stopped_assertion() {
    if (stopped_assertions.empty()) return;
    status = -1;
    reset_model();
    throw TerminationTest::terminated(stopped_assertions.back().second);
}

void Environment::forget_answer() {
    answer_gone = true;
    failed.clear();
}

void Environment::get_asserted_formulas(std::vector<Term_ const*>& out) const {
    out.clear();
    for (Term_ const* e : assertion_stack) {
        if (e) out.push_back(e);
    }
}

void Environment::reset_assertions() {
    trace([](ApiTracer& t) { t.trace_reset_assertions(); });
    forget_answer();
    stopped_assertions.clear();
    do_reset();
    // Only here do the interpolation groups start again from none.
    kept_itp_groups = 0;
    kept_itp_current = -1;
    // init resets the external SAT engine, when one is set.
    init();
}

int Environment::new_interpolation_group() {
    trace([](ApiTracer& t) { t.trace_new_interpolation_group(); });
    if (!config.interpolation) throw error("Interpolation not enabled in this environment");
    return classifier->new_group_index();
}

void Environment::set_interpolation_group(int group) {
    trace([&](ApiTracer& t) { t.trace_set_interpolation_group(group); });
    if (!config.interpolation) throw error("Interpolation not enabled in this environment");
    if (group < 0 || group >= classifier->num_groups()) {
        throw error("Invalid interpolation group");
    }
    classifier->current_group = group;
}

// ---------------------------------------------------------------- replay

// The CNF conversion refuses the constants inside a formula, and a manager without term
// simplification leaves them there: a constant formula is folded here.
Term_ const* Environment::conjoin_formulas(Term_ const* a, Term_ const* b) {
    Term_ const* t = manager->make_true();
    Term_ const* f = manager->make_false();
    if (a == f || b == f) return f;
    if (a == t) return b;
    if (b == t) return a;
    return manager->make_and(a, b);
}

// Without term simplification the constants true and false stay inside the Boolean structure
// (written by the client, left by a substitution, or around a core label), and the CNF
// conversion refuses them: they are folded away bottom-up (atoms are leaves, the walk is
// iterative).
Term_ const* Environment::fold_constants_deep(Term_ const* f) {
    Term_ const* const t_true = manager->make_true();
    Term_ const* const t_false = manager->make_false();
    Symbol const* const s_and = manager->get_and_symbol();
    Symbol const* const s_or = manager->get_or_symbol();
    Symbol const* const s_not = manager->get_not_symbol();
    Symbol const* const s_iff = manager->get_iff_symbol();
    auto connective = [&](Term_ const* x) {
        Symbol const* s = x->get_symbol();
        return s == s_and || s == s_or || s == s_not || s == s_iff;
    };
    if (!connective(f)) return f;
    // Most formulas hold no constant: find one first, with the reusable scratch.
    bool found = false;
    walk_stack.push_back(f);
    while (!walk_stack.empty() && !found) {
        Term_ const* x = walk_stack.back();
        walk_stack.pop_back();
        const std::uint64_t id = x->get_id();
        if (id >= walk_marks.size()) walk_marks.resize(2 * id + 1, false);
        if (walk_marks[id]) continue;
        walk_marks[id] = true;
        walk_touched.push_back(x);
        if (x == t_true || x == t_false) found = true;
        if (connective(x)) {
            for (Term_ const* c : *x) walk_stack.push_back(c);
        }
    }
    walk_stack.clear();
    for (Term_ const* x : walk_touched) walk_marks[x->get_id()] = false;
    walk_touched.clear();
    if (!found) return f;
    hsh::HashMap<Term_ const*, Term_ const*> done;
    std::vector<std::pair<Term_ const*, bool>> todo{{f, false}};
    while (!todo.empty()) {
        auto [x, expanded] = todo.back();
        todo.pop_back();
        if (done.find(x) != done.end()) continue;
        if (!connective(x)) {
            done.insert(std::make_pair(x, x));
            continue;
        }
        if (!expanded) {
            todo.push_back({x, true});
            for (Term_ const* c : *x) todo.push_back({c, false});
            continue;
        }
        Symbol const* s = x->get_symbol();
        Term_ const* a = done[x->get_child(0)];
        Term_ const* r;
        if (s == s_not) {
            r = a == t_true            ? t_false
                : a == t_false         ? t_true
                : a == x->get_child(0) ? x
                                       : manager->make_not(a);
        } else {
            Term_ const* b = done[x->get_child(1)];
            if (s == s_and) {
                r = a == t_false || b == t_false ? t_false
                    : a == t_true                ? b
                    : b == t_true                ? a
                                                 : nullptr;
            } else if (s == s_or) {
                r = a == t_true || b == t_true ? t_true
                    : a == t_false             ? b
                    : b == t_false             ? a
                                               : nullptr;
            } else {
                r = a == t_true    ? b
                    : b == t_true  ? a
                    : a == t_false ? manager->make_not(b)
                    : b == t_false ? manager->make_not(a)
                                   : nullptr;
                if (r && (r->get_symbol() == s_not) &&
                    (r->get_child(0) == t_true || r->get_child(0) == t_false)) {
                    r = r->get_child(0) == t_true ? t_false : t_true;
                }
            }
            if (!r) {
                r = a == x->get_child(0) && b == x->get_child(1)
                        ? x
                        : manager->make_term(s, std::vector<Term_ const*>{a, b});
            }
        }
        done.insert(std::make_pair(x, r));
    }
    return done[f];
}

// A constant of the context's own (activation constant, core label) must never look like an
// unconstrained input to free-input elimination.
void Environment::mark_seen(Term_ const* c) {
    // A client's constant may have been eliminated before: what it gave up comes back.
    restore_free_inputs(c);
}

int Environment::engine_depth() const {
    return config.shallow_incrementality ? static_cast<int>(activation_labels.size())
                                         : static_cast<int>(dpll->num_backtrack_points());
}

void Environment::do_assert_stack() {
    const bool conjoin =
        !config.interpolation && config.unsat_core_generation == 0 && !config.proof_generation;
    Term_ const* pending = nullptr;
    // Each formula is converted in its own group; the client's choice comes back afterwards.
    struct GroupRestore {
        itp::AtomClassifier* c;
        int group;
        ~GroupRestore() {
            if (c) c->current_group = group;
        }
    } restore{classifier, classifier ? classifier->current_group : -1};
    for (std::size_t i = processed; i < assertion_stack.size(); ++i) {
        processed = i + 1;
        Term_ const* e = assertion_stack[i];
        if (!e) {
            if (pending) {
                Term_ const* f = pending;
                pending = nullptr;
                do_assert_formula(f, true);
            }
            do_push_backtrack_point();
        } else if (!conjoin) {
            if (classifier) classifier->current_group = stack_groups[i];
            do_assert_formula(e, true);
        } else {
            pending = pending ? conjoin_formulas(pending, e) : e;
        }
    }
    if (pending) do_assert_formula(pending, true);
}

void Environment::do_assert_formula(Term_ const* formula, bool encode) {
    if (core_store) {
        formula = core_store->add_formula(formula);
        // A core label occurs once, so free-input elimination would take the guarded
        // formula for unconstrained: the label must count as seen.
        // The simplifier may have reordered or reduced (or (not label) f): every negated
        // constant at the top counts as seen (for a client's constant that only costs an
        // elimination).
        if (free_coder && core_store->is_label_mode()) {
            const bool is_or = formula->get_symbol() == manager->get_or_symbol();
            for (std::size_t i = 0; i < (is_or ? 2u : 1u); ++i) {
                Term_ const* g = is_or ? formula->get_child(i) : formula;
                if (g->get_symbol() == manager->get_not_symbol() &&
                    g->get_child(0)->get_arity() == 0) {
                    mark_seen(g->get_child(0));
                }
            }
        }
    }
    if (false_depth != -1) return;
    if (config.shallow_incrementality && !activation_labels.empty() &&
        formula != manager->make_true()) {
        formula = formula == manager->make_false()
                      ? activation_labels.back()
                      : manager->make_or(activation_labels.back(), formula);
    }
    if (nnf) formula = nnf->apply_partial(formula);
    if (progress_on(1)) logger("") << loglevel(1) << "preprocessing..." << endlog;
    FreeCoder* coder = free_coder;
    if (coder) coder->open_session();
    if (toplevel) {
        if (progress_on(2))
            logger("") << loglevel(2) << " propagating top-level information..." << flushlog;
        formula = (*toplevel)(formula, config.preprocessor.toplevel_propagation_limit);
        if (progress_on(2)) logger("") << loglevel(2) << "done" << endlog;
    }
    if (coder) {
        if (progress_on(2)) logger("") << loglevel(2) << " propagating free inputs..." << flushlog;
        formula = (*coder)(formula);
        Term_ const* constraints = nullptr;
        coder->close_session(constraints);
        if (constraints) formula = conjoin_formulas(formula, constraints);
        if (progress_on(2)) logger("") << loglevel(2) << "done" << endlog;
    }
    convert_formula(formula, encode, false);
}

// The assertions' road from the normalizer on, shared by the asserted formulas and the
// context's own definitions, so that the theories see the terms of both in one form.
void Environment::convert_formula(Term_ const* formula, bool encode, bool definition) {
    const bool progress = !definition && progress_on(2);
    if (normalizer) {
        if (progress) logger("") << loglevel(2) << " simplifying..." << flushlog;
        formula = (*normalizer)(formula);
        if (progress) logger("") << loglevel(2) << "done" << endlog;
    }
    if (encode && encoder) formula = (*encoder)(formula);
    if (!simplifying()) formula = fold_constants_deep(formula);
    polarity->add_formula(formula);
    if (formula == manager->make_false()) {
        // Only a definition arrives here with the depth set: the first one stays.
        if (false_depth != -1) return;
        reset_model();
        false_depth = engine_depth();
        if (classifier) false_group = classifier->current_group;
        if (core_store) core_store->set_trivial_unsat_core();
        return;
    }
    if (formula == manager->make_true()) return;
    reset_model();
    if (progress) logger("") << loglevel(2) << " converting to cnf..." << flushlog;
    if (!definition) note_missing_operators(formula, engine_depth());
    // A definition is no asserted formula: the core store keeps its clauses out of cores.
    struct Background {
        ClassifierSink* sink;
        explicit Background(ClassifierSink* s) : sink(s) {
            if (sink) sink->set_background(true);
        }
        ~Background() {
            if (sink) sink->set_background(false);
        }
    } background(definition ? classifier_sink : nullptr);
    // Under shallow incrementality with interpolation every clause of an asserted formula
    // carries its level's activation constant, so that nothing of a popped level can enter a
    // later refutation.
    struct Guard {
        ClassifierSink* sink;
        ~Guard() {
            if (sink) sink->set_guard(nullptr);
        }
    } guard{classifier && !definition && !activation_labels.empty() ? classifier_sink : nullptr};
    if (guard.sink) guard.sink->set_guard(activation_labels.back());
    (*cnf)(formula);
    if (progress) logger("") << loglevel(2) << "done" << endlog;
}

void Environment::do_push_backtrack_point() {
    if (progress_on(1)) logger("") << loglevel(1) << "push" << endlog;
    if (config.shallow_incrementality) {
        const int var = do_push_shallow_backtrack_point();
        if (classifier) {
            // The level's clauses and atoms leave their groups at its pop, and its labels are
            // defined anew afterwards (their old definitions die with the level).
            classifier->add_btpoint_atom(var);
            classifier->push_backtrack_point();
            cnf->push_backtrack_point();
        }
        // The core store follows the levels here too: a popped formula stays guarded in the
        // engine, but it is no longer asserted and must not be named in a core.
        if (core_store) core_store->push_backtrack_point();
        return;
    }
    rewrite_stack->push_backtrack_point();
    if (toplevel) toplevel->push_backtrack_point();
    if (free_coder) free_coder->push_backtrack_point();
    polarity->push_backtrack_point();
    cnf->push_backtrack_point();
    const int var = dpll->push_backtrack_point();
    if (classifier) {
        classifier->push_backtrack_point();
        classifier->add_btpoint_atom(var);
    }
    if (core_store) core_store->push_backtrack_point();
}

void Environment::do_pop_backtrack_point() {
    if (progress_on(1)) logger("") << loglevel(1) << "pop" << endlog;
    if (push_count == 0) throw error("no backtrack points to pop");
    reset_model();
    close_assumption_frame();
    if (classifier) classifier->pop_backtrack_point();
    Term_ const* e;
    do {
        e = assertion_stack.back();
        assertion_stack.pop_back();
        if (config.interpolation) stack_groups.pop_back();
        --processed;
    } while (e);
    --push_count;
    if (config.shallow_incrementality) {
        if (classifier) cnf->pop_backtrack_point();
        do_pop_shallow_backtrack_point();
        if (encoder) encoder->reset(rewrite_stack);
        if (core_store) core_store->pop_backtrack_point();
        return;
    }
    dpll->pop_backtrack_point();
    const int depth = static_cast<int>(dpll->num_backtrack_points());
    if (false_depth != -1 && false_depth > depth) {
        false_depth = -1;
        false_group = -1;
    }
    if (encoder) encoder->reset(rewrite_stack);
    forget_missing_operators(depth);
    rewrite_stack->pop_backtrack_point();
    cnf->pop_backtrack_point();
    if (toplevel) toplevel->pop_backtrack_point();
    if (free_coder) free_coder->pop_backtrack_point();
    polarity->pop_backtrack_point();
    if (core_store) core_store->pop_backtrack_point();
}

int Environment::do_push_shallow_backtrack_point() {
    const std::string name = ".btlabel" + std::to_string(next_label_index++);
    Symbol const* s = manager->make_symbol(name, manager->get_bool_type());
    Term_ const* c = manager->make_constant(s);
    activation_labels.push_back(c);
    if (toplevel) toplevel->set_protected(c);
    if (free_coder) mark_seen(c);
    // The atoms of a popped level are free in the engine afterwards: with no polarity left
    // they are neither filtered nor constrained by the model. The lemmas of its checks stay,
    // and so do the polarities of their literals (the model reads their atoms).
    polarity->push_backtrack_point();
    theory_manager->keep_lemma_literals(true);
    lemma_literal_marks.push_back(theory_manager->kept_lemma_literals());
    int var = -1;
    dpll->make_proxy(c, &var);
    return var;
}

void Environment::do_pop_shallow_backtrack_point() {
    Term_ const* c = activation_labels.back();
    activation_labels.pop_back();
    polarity->pop_backtrack_point();
    theory_manager->record_lemma_literals(lemma_literal_marks.back());
    lemma_literal_marks.pop_back();
    if (activation_labels.empty()) theory_manager->keep_lemma_literals(false);
    clause_sink->begin_clause(true);
    clause_sink->add_literal(c, false);
    dpll::Clause* unit = clause_sink->end_clause();
    if (unit && clause_sink->last_clause_standalone()) unit->release();
    const int depth = static_cast<int>(activation_labels.size());
    if (false_depth != -1 && depth < false_depth) {
        false_depth = -1;
        false_group = -1;
    }
    forget_missing_operators(depth);
}

// ---------------------------------------------------------------- operators nothing decides

const char* Environment::missing_operator(Term_ const* t) const {
    const SymbolTag::tag tag = manager->get_tag(t->get_symbol());
    if (tag == SymbolTag::UNKNOWN) return nullptr;
    const Configuration::Theory& th = config.theory;
    auto absent = [&](std::size_t slot, bool enabled) {
        return enabled && !theory_manager->get_tsolver(slot);
    };
    const bool no_la = absent(TheoryManager::LA, th.la.enabled);
    const bool no_na = absent(TheoryManager::NA, th.na.enabled);
    auto is_number = [&](Term_ const* x) { return manager->is_number(x->get_symbol()); };
    bool missing_op = false;
    switch (tag) {
        case SymbolTag::PLUS:
        case SymbolTag::LEQ:
            missing_op = no_la;
            break;
        case SymbolTag::FLOOR:
        case SymbolTag::INT_MOD_CONGR:
            // The encoder's axioms bound them by their arguments; only the integer layer keeps
            // the opaque integer variable integral.
            missing_op = th.la.enabled && !th.la.laz_enabled;
            break;
        case SymbolTag::TIMES:
            missing_op = no_la || (no_na && t->get_arity() == 2 && !is_number(t->get_child(0)) &&
                                   !is_number(t->get_child(1)));
            break;
        case SymbolTag::DIVIDE:
            missing_op = no_la || (no_na && t->get_arity() == 2 && !is_number(t->get_child(1)));
            break;
        case SymbolTag::PI:
        case SymbolTag::EXP:
        case SymbolTag::SIN:
        case SymbolTag::LOG:
        case SymbolTag::POW:
        case SymbolTag::ASIN:
            // Only the non-linear solver decides them: switched off, nothing does.
            missing_op = !th.na.enabled || no_na ||
                         !theory_manager->get_tsolver(TheoryManager::NA)->decides_operator(tag);
            break;
        case SymbolTag::INT_FROM_UBV:
        case SymbolTag::INT_FROM_SBV:
        case SymbolTag::INT_TO_BV:
            missing_op = no_la || absent(TheoryManager::BV, th.bv.enabled);
            break;
        case SymbolTag::ITE:
            missing_op = encoder == nullptr;
            break;
        default:
            if (tag >= SymbolTag::BV_CONCAT && tag <= SymbolTag::BV_SEXT) {
                missing_op = absent(TheoryManager::BV, th.bv.enabled);
            } else if (tag >= SymbolTag::FP_EQ && tag <= SymbolTag::FP_FROM_IEEEBV) {
                missing_op = absent(TheoryManager::FP, th.fp.enabled);
            }
    }
    return missing_op ? t->get_symbol()->get_name() : nullptr;
}

void Environment::note_missing_operators(Term_ const* formula, int depth) {
    // One noted operator at or below the current depth already decides the answer until a pop
    // takes the depth below it: skip the walk.
    if (!missing.empty()) return;
    const char* found = nullptr;
    walk_stack.push_back(formula);
    while (!walk_stack.empty()) {
        Term_ const* t = walk_stack.back();
        walk_stack.pop_back();
        const std::uint64_t id = t->get_id();
        if (id >= walk_marks.size()) walk_marks.resize(2 * id + 1, false);
        if (walk_marks[id]) continue;
        walk_marks[id] = true;
        walk_touched.push_back(t);
        if ((found = missing_operator(t))) break;
        for (Term_ const* c : *t) walk_stack.push_back(c);
    }
    walk_stack.clear();
    for (Term_ const* t : walk_touched) walk_marks[t->get_id()] = false;
    walk_touched.clear();
    if (found) missing.emplace_back(depth, found);
}

void Environment::forget_missing_operators(int depth) {
    while (!missing.empty() && missing.back().first > depth) missing.pop_back();
}

}  // namespace tarn
