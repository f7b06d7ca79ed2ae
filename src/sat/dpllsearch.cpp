// The control loop: solve entry points, search passes between restarts (geometric, Luby,
// agility-adjusted Luby, or LBD-queue driven), level-0 simplification and learnt-clause
// reduction.
//
// Reduction runs on a schedule that widens with every round (first after a few thousand
// conflicts, then at growing multiples) and whenever the learnt database outgrows its cap. It
// removes the less active half of the long learnt clauses, never a clause of LBD 1 or 2 and
// never the reason of a current assignment.
#include <sstream>

#include "sat/dpllsolver.h"
#include "util/sort.h"
#include "util/terminationtest.h"

namespace tarn {

using dpll::neg;
using dpll::var;

// Strict order that puts the clauses to drop first. A clause of at most two literals is never less
// than another, and a longer one is always less than a binary one, so binary clauses end up at the
// back. Between long clauses the activity decides, with theory clauses scaled first: at a factor
// of 0.5, a theory clause of activity 8 counts as 4 and sorts before a plain clause of 5.
bool DpllSolver::ReduceDbClauseLess::operator()(const Clause* x, const Clause* y) const {
    if (x->size() <= 2) return false;
    if (y->size() == 2) return true;
    float ax = x->activity(), ay = y->activity();
    if (x->theory()) ax *= theory_factor;
    if (y->theory()) ay *= theory_factor;
    return ax < ay;
}

// Zero budgets mean no limit, so do_solve cannot end here with the undecided result 2, and false
// does mean unsatisfiable under the assumptions.
bool DpllSolver::solve(const std::vector<Lit>& assumps, bool keep) {
    limited = false;
    conflict_budget = propagation_budget = decision_budget = 0;
    return do_solve(assumps, keep) == 0;
}

bool DpllSolver::solve(const std::vector<Lit>& assumps) { return solve(assumps, false); }

bool DpllSolver::solve(bool keep) { return solve(std::vector<Lit>(), keep); }

bool DpllSolver::solve() { return solve(false); }

// Returns 0 for satisfiable, 1 for unsatisfiable and 2 when a budget ran out first. A budget of 0
// leaves that resource unlimited.
int DpllSolver::solve_limited(const std::vector<Lit>& assumps, std::uint64_t conflicts,
                              std::uint64_t propagations, std::uint64_t decisions, bool keep) {
    conflict_budget = conflicts;
    propagation_budget = propagations;
    decision_budget = decisions;
    limited = conflicts != 0 || propagations != 0 || decisions != 0;
    return do_solve(assumps, keep);
}

// The counters compared here are zeroed at the start of each search by do_solve, so a budget
// covers one call and not the life of the solver.
bool DpllSolver::budget_reached() const {
    return (conflict_budget != 0 && solve_conflicts >= conflict_budget) ||
           (decision_budget != 0 && solve_decisions >= decision_budget) ||
           (propagation_budget != 0 && solve_propagations >= propagation_budget);
}

// luby(i) for i >= 1: 1 1 2 1 1 2 4 1 1 2 1 1 2 4 8 ...
static int luby(int i) {
    // Finds the smallest k with 2^k - 1 >= i. If i ends such a block the value is 2^(k-1),
    // otherwise i is mapped back into the earlier copy of the sequence. For i = 6, k is 3 and 6 is
    // not 7, so i becomes 6 - 4 + 1 = 3, which ends the block of k = 2 and gives 2.
    for (;;) {
        int k = 1;
        while (k < 31 && ((1 << k) - 1) < i) ++k;
        if (i == (1 << k) - 1) return 1 << (k - 1);
        i = i - (1 << (k - 1)) + 1;
    }
}

// The product is formed in unsigned arithmetic because signed overflow would be undefined. It can
// wrap to zero or to a negative limit, which search tolerates since it asks for one conflict
// before it compares against the limit.
void DpllSolver::advance_luby() {
    ++luby_index;
    restart_limit = static_cast<double>(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(luby_unit) * static_cast<std::uint32_t>(luby(luby_index))));
}

// Runs search passes until one answers 0 or 1, or a budget is spent, adjusting the restart limit
// between passes. With keep set, the trail stays as the last pass left it and no model is built
// here.
int DpllSolver::do_solve(const std::vector<Lit>& assumps, bool keep) {
    if (unsat_depth != -1) return 1;
    apply_var_order_reset();

    ++stats.checks;
    // The destructor clears the flag on every way out, early returns and exceptions included.
    struct InSolve {
        bool& flag;
        explicit InSolve(bool& f) : flag(f) { flag = true; }
        ~InSolve() { flag = false; }
    } in_solve_guard(in_solve);
    preprocessed = false;
    solved_since_btpoint = true;
    model.clear();
    conflict.clear();
    release_unsat_proof();
    assumptions = assumps;
    if (preprocessor) {
        run_preprocessing(assumps);
        // Preprocessing alone may refute the problem, in which case no search is started.
        if (unsat_depth != -1) return 1;
    }

    if (log_enabled(2)) {
        log(2) << std::string(77, '=') << endlog;
        log(2) << "searching (vars: " << order_heap.size() << ", clauses: " << clauses.size() << ")"
               << endlog;
        logger->show_interactive_progress();
    }
    solve_decisions = solve_conflicts = solve_propagations = 0;

    const std::uint64_t n = clauses.size();
    // The sizes follow the number of problem clauses, with floors for small inputs. At n = 3000
    // the formula gives (3000 / 3) * 50 = 50000, the same as the floor, so the cap does not jump
    // there; 9000 clauses give 150000.
    max_learnts = n < 3000 ? 50000 : (n / 3) * 50;
    reduce_interval = n < 3000 ? 3000 : n;
    reduce_increment = n < 5000 ? 500 : n / 10;

    switch (restart_strategy) {
        case 0:
            restart_limit = config->restart_initial;
            break;
        case 1:
        case 2:
            luby_index = 1;
            luby_unit = config->restart_initial;
            restart_limit = config->restart_initial;
            break;
        default:
            // In this mode restart_limit is no conflict count: search divides it by
            // solve_conflicts and compares the quotient with the average of the queue.
            restart_limit = 0;
            lbd_queue.count = lbd_queue.first = lbd_queue.last = 0;
            lbd_queue.sum = 0;
            lbd_queue.bound = 100;
            lbd_queue.elems.clear();
            lbd_queue.elems.resize(100);
            break;
    }

    int result;
    do {
        if (log_enabled(2)) {
            Logger& m = log(2) << "restarting (after " << solve_conflicts << " conflicts";
            if (restart_strategy == 2) {
                std::ostringstream a;
                a.precision(3);
                a << agility;
                m << ", with agility " << a.str() << " and luby unit " << luby_unit;
            }
            m << ")" << endlog;
        }
        result = search();
        switch (restart_strategy) {
            case 0:
                restart_limit *= config->restart_geometric_factor;
                break;
            case 1:
                advance_luby();
                break;
            case 2:
                // High agility lengthens the passes and low agility shortens them, though never
                // below the configured start. With a start of 100, a unit of 400 falls to 200,
                // then 100, and stays there.
                if (agility >= config->agility_high) {
                    // Doubling is clamped so that the unit stays a positive 32-bit number.
                    luby_unit = luby_unit > (1 << 29) ? (1 << 30) : luby_unit * 2;
                } else if (agility <= config->agility_low) {
                    luby_unit = std::max(luby_unit / 2, config->restart_initial);
                }
                advance_luby();
                break;
            default:
                // Emptying the queue means the next pass cannot restart until it has filled up to
                // its bound again.
                lbd_queue.count = lbd_queue.first = lbd_queue.last = 0;
                lbd_queue.sum = 0;
                break;
        }
        // The break leaves result alone, so an answer found by the very pass that used up the
        // budget is still returned.
        if (limited && budget_reached()) break;
    } while (result == 2);

    (*logger)(log_section.c_str()) << loglevel(1) << flushlog;
    if (log_enabled(2)) log(2) << std::string(77, '=') << endlog;
    if (keep) return result;
    if (result == 0) {
        // The model has to be taken before cancel_until below undoes the assignments it is read
        // from.
        build_model();
        verify_model();
        if (config->minimize_model) minimize_model();
    }
    cancel_until(root_level());
    return result;
}

// Returns -1 if the theories report no conflict, 0 if one was learnt from and the search can go
// on, and 1 if it proves unsatisfiability.
int DpllSolver::theory_conflict_step(const char* what) {
    if (!theory_manager || !theory_manager->conflict()) return -1;
    Clause* confl = get_theory_conflict();
    if (log_enabled(3)) log(3) << what << *confl << endlog;
    return backjump_and_learn(confl, true) ? 0 : 1;
}

namespace {
// Work between two polls of the termination test when conflicts are rare: a few hundred
// microseconds of search, so that limits and interrupts act within milliseconds while the
// polls (one clock read each) cost nothing measurable.
constexpr std::uint64_t WORK_POLL_INTERVAL = 4096;
}  // namespace

// One pass between restarts: 0 means a model was found, 1 unsatisfiable, 2 a restart or a spent
// budget. Each turn of the loop goes from cheap to costly work, and any step that changes the
// state jumps back to the top, so that Boolean propagation is complete before theories are asked
// or a decision is made.
int DpllSolver::search() {
    ++stats.restarts;
    std::uint64_t c = 0;
    const std::size_t root = root_level();

    for (;;) {
        if (termination_test) {
            const std::uint64_t work = stats.propagations + stats.decisions;
            // Polls by conflicts as well as by work, since a long stretch of propagations and
            // decisions without a conflict would otherwise leave the test unasked.
            if (c % 100 == 0 || work >= next_work_poll) {
                next_work_poll = work + WORK_POLL_INTERVAL;
                (*termination_test)();
            }
        }
        if (limited && budget_reached()) {
            cancel_until(root);
            return 2;
        }
        if (restart_strategy != 3) {
            // A pass makes at least one conflict, whatever the limit has shrunk to.
            if (c != 0 && static_cast<double>(c) >= restart_limit) {
                cancel_until(root);
                return 2;
            }
        } else if (lbd_queue.count == lbd_queue.bound && solve_conflicts != 0) {
            // Restarts when recent clauses are clearly worse than the long-run figure. A full
            // queue of 100 entries with sum 1000 averages 10, so the pass ends if restart_limit /
            // solve_conflicts is below 7. The average is cut to a whole number first.
            const std::uint32_t avg = static_cast<std::uint32_t>(lbd_queue.sum / lbd_queue.count);
            if (avg * 0.7 > restart_limit / static_cast<double>(solve_conflicts)) {
                cancel_until(root);
                return 2;
            }
        }

        // Units that are waiting must be on the trail before propagate runs, so that it sees their
        // consequences.
        if (!pending_units.empty() && !add_pending_units()) return 1;

        Clause* confl = propagate();
        if (confl) {
            if (log_enabled(3)) log(3) << "boolean conflict: " << *confl << endlog;
            ++c;
            if (!backjump_and_learn(confl, false)) return 1;
            continue;
        }

        const int r = search_btpoints();
        if (r == 1) return 1;
        if (r == 0) continue;

        check_theory(true);
        int t = theory_conflict_step("theory conflict: ");
        if (t == 1) return 1;
        if (t == 0) {
            ++c;
            continue;
        }

        lbool d = add_theory_lemmas();
        if (d == l_False) return 1;
        // The implications are enqueued even when the lemmas already force another round, because
        // the call stands first in the condition.
        if (enqueue_theory_implications() || d == l_True) continue;

        if (static_cast<std::size_t>(decision_level()) <= root) {
            if (!simplify()) return 1;
            if (preprocessor) {
                // The flag is read and cleared before the call, so a request raised while the call
                // runs is kept for a later turn.
                const bool sweep = sweep_due;
                sweep_due = false;
                if (!preprocessor->update_set_aside_clauses(sweep)) {
                    if (unsat_depth != -1) return 1;
                    continue;
                }
            }
            if (config->preprocessor.mode == 2 && preprocessing_due()) {
                run_preprocessing(assumptions);
                if (unsat_depth != -1) return 1;
                continue;
            }
        }

        // The target grows faster than linearly. With interval 3000, increment 500 and multiplier
        // 1, the first round comes at 3000 conflicts; the multiplier becomes 3000 / 3000 + 1 = 2
        // and the interval 3500, so the next target is 7000, and the one after that 3 * 4000 =
        // 12000.
        const std::uint64_t target = reduce_interval * reduce_multiplier;
        if (solve_conflicts < target) {
            if (max_learnts != 0 && learnts.size() > max_learnts) {
                // The cap is raised along with each reduction it triggers, so the database may
                // grow as the search goes on.
                max_learnts = static_cast<std::uint64_t>(max_learnts * learnt_growth);
                reduce_db();
            }
        } else if (max_learnts != 0 && learnts.size() > max_learnts) {
            max_learnts = static_cast<std::uint64_t>(max_learnts * learnt_growth);
            reduce_db();
        } else {
            reduce_multiplier = solve_conflicts / reduce_interval + 1;
            reduce_interval += reduce_increment;
            reduce_db();
        }

        bool decided = false;
        // Assumption i belongs to level root + i + 1, and the current level serves as the index of
        // the next one to place. After a backjump the loop thus resumes with the first assumption
        // whose level was undone.
        while (static_cast<std::size_t>(decision_level()) - root < assumptions.size()) {
            const Lit a = assumptions[decision_level() - root];
            const lbool av = lit_value(a);
            if (av == l_True) {
                // An assumption that already holds still gets an empty level, otherwise the levels
                // would no longer match the indices.
                new_decision_level();
            } else if (av == l_False) {
                // The earlier assumptions and the clauses already imply the opposite of this one.
                // The problem is refuted only under the assumptions, so unsat_depth is not set
                // here.
                analyze_final(neg(a), conflict);
                build_toplevel_conflict_proof(a);
                return 1;
            } else {
                new_decision_level();
                unchecked_enqueue(a, nullptr);
                decided = true;
                break;
            }
        }
        if (decided) continue;

        ++stats.decisions;
        ++solve_decisions;
        if (stats.decisions % 100 == 0) logger->show_interactive_progress();
        Lit next = pick_branch_lit();
        if (next != dpll::lit_Undef) {
            new_decision_level();
            unchecked_enqueue(next, nullptr);
            continue;
        }

        // Complete assignment.
        check_theory(false);
        // With no literal left to decide, the theories are checked in full (argument false),
        // unlike the check made before each decision.
        t = theory_conflict_step("theory complete conflict: ");
        if (t == 1) return 1;
        if (t == 0) continue;
        d = add_theory_lemmas();
        if (d == l_False) return 1;
        if (d == l_True || enqueue_theory_implications()) continue;
        std::uint64_t epoch = 0;
        if (theory_manager) {
            // A level of 0 or more asks for a backjump to it; a negative value accepts the Boolean
            // model. The epoch is read only afterwards, as the baseline for detecting models that
            // change during the last check.
            const int bl = theory_manager->boolean_model_found();
            if (bl >= 0) {
                cancel_until(bl);
                continue;
            }
            epoch = theory_manager->model_epoch();
        }
        // The theory steps may have left something new to decide, so the assignment is tested for
        // completeness again before the last check.
        next = pick_branch_lit();
        if (next != dpll::lit_Undef) {
            new_decision_level();
            unchecked_enqueue(next, nullptr);
            continue;
        }
        if (!pending_units.empty()) continue;
        check_theory(false);
        t = theory_conflict_step("theory complete conflict: ");
        if (t == 1) return 1;
        if (t == 0) continue;
        d = add_theory_lemmas();
        if (!pending_units.empty()) continue;
        if (d == l_False) return 1;
        if (d == l_True || enqueue_theory_implications()) continue;
        // A solver that found a new model in the check above needs a combination round for it.
        if (theory_manager && theory_manager->model_epoch() != epoch) continue;

        // Each model found is learnt from and the search goes on, until no further backjump is
        // possible and the result is 1.
        if (allsat_mode) {
            if (!allsat_backjump_and_learn()) return 1;
            continue;
        }
        dump_bool_model();
        if (top().model_generation && theory_manager) theory_manager->build_model();
        return 0;
    }
}

// Returns false only if the problem is refuted. Above level 0 it must be called with every open
// level belonging to a backtrack point, as the lookup in btpoints relies on it.
bool DpllSolver::simplify() {
    if (unsat_depth != -1) return false;
    if (decision_level() == 0) {
        Clause* confl = propagate();
        if (confl) {
            // Nothing at level 0 depends on a backtrack point: the conflict holds at any depth.
            build_toplevel_conflict_proof(confl);
            confl->release();
            unsat_depth = 0;
            return false;
        }
    }
    // Cleaning is skipped if the trail has the same length as last time, if simp_props is still
    // positive, or if there are fewer clauses than variables in the heap. These tests only save
    // time, hence the result true.
    if (static_cast<std::int64_t>(trail.size()) == simp_assigns || simp_props > 0 ||
        learnts.size() + clauses.size() < order_heap.size()) {
        return true;
    }

    const std::size_t n_clauses = clauses.size(), n_learnts = learnts.size();
    const std::size_t n_vars = order_heap.size();
    const int dl = decision_level();
    const int v = dl > 0 ? var(btpoints[dl - 1]) : -1;
    remove_satisfied(learnts, v);
    if (remove_satisfied_orig) remove_satisfied(clauses, v);

    // Only level 0 assignments are permanent. At a higher level an assigned variable may become
    // free again and has to be available for decisions.
    if (dl == 0 && !order_heap.empty()) {
        order_heap.filter([this](int x) { return assigns[x].is_undef() && decision[x]; });
    }
    // Both values are taken after the removal, so the wait before the next cleaning is
    // proportional to the literals that survived.
    simp_assigns = static_cast<std::int64_t>(trail.size());
    simp_props = static_cast<std::int64_t>(clauses_literals + learnts_literals);
    if (log_enabled(2)) {
        log(2) << "simplified clause db (removed " << n_clauses - clauses.size() << " / "
               << n_clauses << " orig clauses, " << n_learnts - learnts.size() << " / " << n_learnts
               << " learnt, " << n_vars - order_heap.size() << " / " << n_vars << " vars)"
               << endlog;
        logger->show_interactive_progress();
    }
    return true;
}

int DpllSolver::reduce_db() {
    const std::size_t n = learnts.size();
    if (n == 0) return 0;
    // A second bar that reaches into the better half: with cla_inc 1 and 1000 clauses, those with
    // activity below 0.001 go as well. It uses the raw activity, without the theory factor of the
    // sort.
    const double extra_lim = cla_inc / static_cast<double>(n);
    sortimpl::sort(learnts.data(), n,
                   ReduceDbClauseLess{static_cast<float>(config->flagged_clause_weight)});

    removal_begin();
    const std::size_t half = static_cast<std::size_t>(static_cast<double>(n) * reduce_fraction);
    std::size_t j = 0;
    int removed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Clause* c = learnts[i];
        const unsigned lbd = c->lbd();
        bool remove = lbd != 1 && lbd != 2 && !locked(*c) &&
                      (i < half || static_cast<double>(c->activity()) < extra_lim);
        // A clause that removal_add turns down is kept like the others. The kept ones are moved
        // forward in place, which works because j never passes i.
        if (remove && removal_add(c, true)) {
            ++removed;
        } else {
            learnts[j++] = c;
        }
    }
    learnts.resize(j);
    removal_finish();
    if (log_enabled(2)) {
        log(2) << "reduced clause db (removed " << removed << " / " << n << " learnt clauses)"
               << endlog;
        logger->show_interactive_progress();
    }
    return removed;
}

}  // namespace tarn
