// The shared part of every optimization search: state, step bookkeeping, cached step
// literals, models, and the reports and log lines.
#include "optimization/optsearch.h"

#include <sstream>

#include "sat/dpllsolver.h"
#include "sat/lbool.h"
#include "terms/termmanager.h"

namespace tarn {
namespace opt {

namespace {

// Holds one reference to a model store and drops it on every exit.
struct ModelRef {
    // One counted reference, released once by the destructor. Copying this struct would release
    // the same reference twice.
    ModelStore* store;
    ~ModelRef() {
        if (store) store->release();
    }
};

}  // namespace

OptSearch::OptSearch(Environment* e, const Objective* obj)
    : env(e),
      config(&e->get_config()),
      tm(e->get_term_manager()),
      logger(&e->get_logger()),
      objective(obj) {
    // Set here and not in init(), so a reset leaves the model source alone, just as it keeps the
    // objective and the model hook.
    model_source = env;
    init();
}

OptSearch::~OptSearch() {
    delete objective;
    reset_model();
}

// Shared by the constructor and reset(). The configuration is read again on each call, so changed
// options take effect at a reset, while counters, status, cached literals and the stored model go
// back to their starting state.
void OptSearch::init() {
    config = &env->get_config();
    tm = env->get_term_manager();
    logger = &env->get_logger();
    // The printer is given the address of this member copy, so the copy is filled before the
    // printer is built.
    printer_config = config->printer;
    printer.reset(new SmtLib2TermPrinter(tm, &printer_config, "", "", true, nullptr));
    status = STATUS_UNKNOWN;
    step = STEP_LINEAR;
    unsat_pivot_steps = 0;
    started = false;
    strategy = config->optimization.dpll.search_strategy;
    verbose = config->optimization.dpll.verbose;
    stats.reset(env);
    candidate_valid = false;
    for (CachedLit& c : step_lit_cache) c = CachedLit();
    cache_engine = engine_id();
    sat_step_limit = 0;
    sat_step_base = 0;
    reset_model();
}

// While no value is known, the step limit is not consulted. Afterwards it counts from the moment
// it was imposed: with limit 2 set at 3 satisfiable steps, the search goes on at 3 and 4 and stops
// at 5.
bool OptSearch::search_should_continue() const {
    if (!started) return false;
    if (status == STATUS_UNKNOWN) return true;
    if (status != STATUS_SAT_PARTIAL) return false;
    return sat_step_limit == 0 || stats.get_sat_search_steps() - sat_step_base < sat_step_limit;
}

void OptSearch::do_search_start() {
    stats.search_start();
    started = true;
}

void OptSearch::do_search_step_start(search_step s) {
    step = s;
    if (s == STEP_LINEAR) {
        stats.linear_step();
    } else if (s == STEP_BINARY) {
        stats.binary_step();
    }
    // Both binary literals depend on the pivot of one step, so they are dropped at each step
    // start. The linear ones stay, because they change only when a satisfiable step brings a new
    // optimum.
    step_lit_cache[CACHE_BINARY] = CachedLit();
    step_lit_cache[CACHE_BINARY_PREV] = CachedLit();
}

void OptSearch::do_search_step_unsat() {
    stats.search_end();
    // An unsatisfiable linear step means nothing better exists: with a value in hand that value is
    // optimal, without one the whole problem is unsatisfiable. The status is set before logging
    // because the log line prints it.
    status = status == STATUS_SAT_PARTIAL ? STATUS_SAT_OPTIMAL : STATUS_UNSAT;
    if (verbose) log_search_terminated();
}

// The first satisfiable step moves the status from unknown to partial and is counted separately in
// the statistics. Each satisfiable step also clears the count of refuted pivots, which lets the
// strategies with a pivot limit try binary steps again.
void OptSearch::do_search_step_sat() {
    if (status == STATUS_UNKNOWN) {
        stats.search_is_sat(true);
        status = STATUS_SAT_PARTIAL;
    } else {
        stats.search_is_sat(false);
    }
    if (step == STEP_LINEAR) {
        stats.linear_step_sat();
    } else if (step == STEP_BINARY) {
        stats.binary_step_sat();
    }
    unsat_pivot_steps = 0;
    shift_linear_cache();
}

void OptSearch::shift_linear_cache() {
    check_cache_engine();
    // The whole entry is copied with its valid flag, so a linear literal that was never built
    // leaves the previous one invalid too, and it is then made on demand.
    step_lit_cache[CACHE_LINEAR_PREV] = step_lit_cache[CACHE_LINEAR];
    step_lit_cache[CACHE_LINEAR].valid = false;
}

void OptSearch::do_check_termination() {
    // Acts only on a partial result, so calling it again after termination neither ends the
    // statistics twice nor changes the final status.
    if (status != STATUS_SAT_PARTIAL || !has_reached_goal()) return;
    stats.search_end();
    status = abs_threshold_condition() ? STATUS_SAT_APPROX : STATUS_SAT_OPTIMAL;
    if (verbose) log_search_terminated();
}

OptSearch::search_step OptSearch::propose_by_strategy() {
    // The limit is an unsigned 32-bit count.
    const std::uint32_t limit =
        static_cast<std::uint32_t>(config->optimization.dpll.unsat_pivot_limit);
    // The count drops only at a satisfiable step or a reset, so once the limit is hit strategies 1
    // and 2 stay linear until then. With limit 3, the third refuted pivot forces linear steps;
    // limit 0 forces them from the start.
    const bool limit_hit = unsat_pivot_steps >= limit;
    switch (strategy) {
        case 0:
            return STEP_LINEAR;
        case 1:
            if (limit_hit || !stats.has_sat_linear_step()) return STEP_LINEAR;
            break;
        case 2:
            if (limit_hit || adaptive_heuristic_requires_linear_step()) return STEP_LINEAR;
            break;
        // Any other strategy number ignores the pivot limit and takes a binary step whenever a
        // pivot can be computed.
        default:
            break;
    }
    return compute_pivot() ? STEP_BINARY : STEP_LINEAR;
}

std::uint64_t OptSearch::get_conflicts() const {
    DpllSolver* engine = get_dpll();
    return engine ? engine->get_conflicts() : 0;
}

// ---- step conditions and their literals ----

Term_ const* OptSearch::search_get_linear_step_term(bool previous) const {
    const std::uint64_t n = stats.get_sat_search_steps();
    // The plain condition needs one optimum and the previous one needs two. After a single
    // satisfiable step, asking for the previous condition therefore still gives true.
    if (n < (previous ? 2u : 1u)) return tm->make_true();
    if (has_reached_goal()) return tm->make_false();
    return make_better_than_optvalue(previous);
}

Term_ const* OptSearch::search_get_binary_step_term(bool previous) const {
    if (step == STEP_BINARY) return make_better_than_pivot(previous);
    return tm->make_true();
}

std::uint64_t OptSearch::engine_id() const {
    DpllSolver* engine = get_dpll();
    return engine ? engine->get_instance_id() : 0;
}

// Literals are numbers that mean something only inside the engine that made them. A different
// instance id, or 0 when there is no engine, empties all four entries before any is used.
void OptSearch::check_cache_engine() {
    const std::uint64_t engine = engine_id();
    if (engine == cache_engine) return;
    for (CachedLit& c : step_lit_cache) c = CachedLit();
    cache_engine = engine;
}

dpll::Lit OptSearch::cached_lit(int entry, Term_ const* (OptSearch::*term)(bool) const,
                                bool previous) {
    check_cache_engine();
    CachedLit& c = step_lit_cache[entry];
    if (c.valid) return c.lit;
    // The call through the member pointer is still virtual, so a kind's own version of the term is
    // used. An undefined literal is cached as well, since validity is kept in its own flag.
    c.lit = term_to_lit((this->*term)(previous));
    c.valid = true;
    return c.lit;
}

dpll::Lit OptSearch::search_get_linear_step_lit(bool previous) {
    return cached_lit(previous ? CACHE_LINEAR_PREV : CACHE_LINEAR,
                      &OptSearch::search_get_linear_step_term, previous);
}

dpll::Lit OptSearch::search_get_binary_step_lit(bool previous) {
    return cached_lit(previous ? CACHE_BINARY_PREV : CACHE_BINARY,
                      &OptSearch::search_get_binary_step_term, previous);
}

dpll::Lit OptSearch::term_to_lit(Term_ const* t) const {
    if (!t) return dpll::lit_Undef;
    Symbol const* s = t->get_symbol();
    // Both constants give the undefined literal, so the literal alone does not tell true from
    // false; a caller that needs the difference must look at the term.
    if (s == tm->get_true_symbol() || s == tm->get_false_symbol()) return dpll::lit_Undef;
    DpllSolver* engine = get_dpll();
    if (!engine) return dpll::lit_Undef;
    const bool negated = s == tm->get_not_symbol();
    int v = -1;
    // One outer negation is stripped, so a condition and its negation share a variable. With
    // variable 5, the plain term gives literal 10 and the negated one 11. If v stays negative, no
    // literal is returned.
    engine->make_proxy(negated ? t->get_child(0) : t, &v);
    if (v < 0) return dpll::lit_Undef;
    return 2 * v + (negated ? 1 : 0);
}

// ---- models ----

void OptSearch::reset_model() {
    if (!model) return;
    model->release();
    // Clearing the pointer makes a second call harmless; init(), store_model() and the destructor
    // all rely on this.
    model = nullptr;
}

void OptSearch::store_model(bool model_flag) {
    // The old reference is given back before the new model is requested. If the context has no
    // model, the pointer stays null and the hook is not called.
    reset_model();
    model = model_source->get_model(model_flag);
    if (model && model_hook) (*model_hook)(this);
}

void OptSearch::distribute_modelstore_values(std::vector<OptSearch*>::iterator first,
                                             std::vector<OptSearch*>::iterator last,
                                             bool model_flag, bool skip_self) {
    ModelRef store{model_source->get_model(model_flag)};
    if (!store.store) return;
    for (auto it = first; it != last; ++it) {
        OptSearch* s = *it;
        if (s == this && skip_self) continue;
        if (!s->search_should_continue()) continue;
        if (s->search_was_sat()) {
            // After a check the engine is back at the root: "true now" is the value of the
            // literal in the engine's last model.
            const dpll::Lit l = s->search_get_linear_step_lit(false);
            if (l == dpll::lit_Undef) continue;
            DpllSolver* engine = get_dpll();
            // The literal is split into variable (l >> 1) and sign (l & 1), and the xor applies
            // the sign: literal 11 passes when variable 5 is false. It is looked up in this
            // search's engine, so both searches must work over the same environment.
            if (!engine || (engine->get_model_value(l >> 1) ^ (l & 1)) != l_True) continue;
        }
        Term_ const* value = store.store->get_value(s->get_objective()->label_term);
        if (!value) continue;
        // The candidate is stored first because the step report expects one to be present.
        s->candidate_optimum_store(value);
        s->search_step_sat(false);
    }
}

void OptSearch::reset(std::vector<OptSearch*>::iterator first,
                      std::vector<OptSearch*>::iterator last) {
    for (auto it = first; it != last; ++it) (*it)->reset();
}

// Only the pointer is stored and the search does not delete it, so the hook must outlive its use
// by these searches.
void OptSearch::set_partial_model_handler(const OptModelFoundHook* hook,
                                          std::vector<OptSearch*>::iterator first,
                                          std::vector<OptSearch*>::iterator last) {
    for (auto it = first; it != last; ++it) (*it)->set_partial_model_handler(hook);
}

// ---- reports ----

std::string OptSearch::print(Term_ const* t) {
    std::ostringstream out;
    printer->print_atom(out, t, true);
    return out.str();
}

std::string OptSearch::label() { return print(objective->label_term); }

std::string OptSearch::obj_fun() { return print(objective->fun_term); }

std::string OptSearch::interval_to_str() {
    return "[ " + value_to_str(CODE_LOWER) + ", " + value_to_str(CODE_UPPER) + " ]";
}

std::string OptSearch::to_str() {
    std::string value, reason;
    bool interval = false;
    switch (status) {
        case STATUS_UNKNOWN:
            value = "unknown";
            interval = true;
            break;
        case STATUS_SAT_PARTIAL:
            value = value_to_str(CODE_OPTIMUM);
            reason = "partial search";
            interval = true;
            break;
        case STATUS_SAT_APPROX:
            value = value_to_str(CODE_OPTIMUM);
            reason = "interval threshold";
            interval = true;
            break;
        case STATUS_SAT_OPTIMAL:
            value = value_to_str(CODE_OPTIMUM);
            break;
        case STATUS_UNSAT:
            value = "unsat";
            break;
    }
    // A partial result may read " (x 5), partial search, range: [ 0, 5 ]", while an optimal one is
    // just " (x 5)". Each text ends with a newline.
    std::string out = " (" + obj_fun() + " " + value + ")";
    if (!reason.empty()) out += ", " + reason;
    if (interval) out += ", range: " + interval_to_str();
    return out + "\n";
}

// ---- log lines ----

Logger& OptSearch::log_line_start(const std::string& info, const std::string& lbl) {
    *logger << loglevel(0) << flushlog;
    // The parenthesis after "obj" is left open, so each caller must begin its own text with ")".
    return *logger << loglevel(0) << "# " << info << "obj(" << lbl;
}

void OptSearch::log_search_start() {
    // All texts are built before the logger is touched, so an exception while printing a value
    // leaves no half-written line. The other log methods keep the same order.
    const std::string info = log_additional_info(), lbl = label(), fun = obj_fun();
    const std::string interval = interval_to_str();
    log_line_start(info, lbl) << ") := " << fun << endlog;
    *logger << loglevel(0) << "# " << info << "obj(" << lbl << ") - search start: " << interval
            << endlog;
}

void OptSearch::log_search_step_start() {
    const char* kind = "";
    std::uint64_t count = 0;
    if (step == STEP_LINEAR) {
        kind = "linear";
        count = stats.get_lin_search_steps();
    } else if (step == STEP_BINARY) {
        kind = "binary";
        count = stats.get_bin_search_steps();
    }
    const std::string info = log_additional_info(), lbl = label();
    log_line_start(info, lbl) << ") - " << kind << " step: " << count << endlog;
}

void OptSearch::log_search_step_learn_pivot(Term_ const* pivot) {
    const std::string text = print(pivot), info = log_additional_info(), lbl = label();
    log_line_start(info, lbl) << ") - pivot: " << text << endlog;
}

void OptSearch::log_search_step_unsat() {
    // A refuted step rules out better values, which moves the lower bound when minimizing and the
    // upper bound when maximizing. The bound has to be updated before this call, since the
    // interval is read here.
    if (objective->goal == Objective::MINIMIZE) {
        log_update_lower_bound();
    } else if (objective->goal == Objective::MAXIMIZE) {
        log_update_upper_bound();
    }
}

void OptSearch::log_search_step_sat() {
    const std::string value = value_to_str(CODE_OPTIMUM), info = log_additional_info(),
                      lbl = label();
    log_line_start(info, lbl) << ") -  new: " << value << endlog;
}

void OptSearch::log_search_terminated() {
    static const char* const words[] = {"unknown", "sat_partial", "sat_approx", "sat_optimal",
                                        "unsat"};
    // The status is the index into the table, so the words must stay in the order of
    // search_status: status 3 prints "sat_optimal". A value outside the range prints an empty
    // word.
    const char* word = status >= STATUS_UNKNOWN && status <= STATUS_UNSAT ? words[status] : "";
    const std::string info = log_additional_info(), lbl = label();
    log_line_start(info, lbl) << ") - search end: " << word << endlog;
}

void OptSearch::log_update_lower_bound() {
    const std::string interval = interval_to_str(), info = log_additional_info(), lbl = label();
    log_line_start(info, lbl) << ") -  update lower: " << interval << endlog;
}

void OptSearch::log_update_upper_bound() {
    const std::string interval = interval_to_str(), info = log_additional_info(), lbl = label();
    log_line_start(info, lbl) << ") -  update upper: " << interval << endlog;
}

}  // namespace opt
}  // namespace tarn
