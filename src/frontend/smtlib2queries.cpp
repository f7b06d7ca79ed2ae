// Solving commands and queries: assert, the three checks, and the questions asked of the last
// check (values, assignment, model, unsat core, unsat assumptions, interpolant).
//
// Every check runs with the limit test installed, limits or not: the test is also what polls
// the interrupt flag. The context's 0 is "unsat", its -1 (or a stopped search) "unknown", any
// other answer "sat"; a theory that cannot decide a check reports "incomplete" as the reason.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "api/environment.h"
#include "frontend/smtlib2interface.h"
#include "parser/smtlib2grammar.tab.h"
#include "parser/smtlibtermparser.h"
#include "parser/smtlibtermprinter.h"
#include "sat/allsathook.h"
#include "sat/lbool.h"
#include "terms/termmanager.h"
#include "theory/extunsatcore.h"
#include "util/terminationtest.h"

namespace tarn {

// Prints each model of check-allsat from inside the search, as one value list of its atoms.
// An atom given with its text is named by that text (the term built from it may read
// otherwise, or name internal symbols), with the value of the term as written.
class SmtLib2Interface::AllSatHook : public AllSatModelFoundHook {
  public:
    AllSatHook(SmtLib2Interface* owner, const std::vector<Term_ const*>& important,
               const std::vector<std::string>& texts)
        : owner(owner), printer(owner->make_printer()) {
        if (texts.size() != important.size()) return;
        Symbol const* not_sym = owner->env->get_term_manager()->get_not_symbol();
        for (std::size_t i = 0; i < important.size(); ++i) {
            Term_ const* t = important[i];
            bool flip = false;
            while (t->get_symbol() == not_sym) {
                t = t->get_child(0);
                flip = !flip;
            }
            written[t].push_back(Written{&texts[i], flip});
        }
    }

    bool operator()(const std::vector<TheoryLit>& model) const override {
        TermManager* mgr = owner->env->get_term_manager();
        owner->value_list.clear();
        // An atom reported more than once (given more than once) takes its texts in order.
        for (auto& w : written) w.second.next = 0;
        for (const TheoryLit& l : model) {
            bool negated = l.negated();
            auto it = written.find(l.atom());
            if (it != written.end()) {
                Occurrences& ts = it->second;
                const Written& w = ts[std::min(ts.next, ts.size() - 1)];
                ++ts.next;
                negated = negated != w.flip;
                owner->value_list.emplace_back(*w.text,
                                               negated ? mgr->make_false() : mgr->make_true());
                continue;
            }
            text.str("");
            printer->print_term(text, l.atom(), false);
            owner->value_list.emplace_back(text.str(),
                                           negated ? mgr->make_false() : mgr->make_true());
        }
        owner->response_kind = RESP_VALUES;
        owner->print_response();
        owner->value_list.clear();
        owner->response_kind = RESP_SUCCESS;
        return true;
    }

  private:
    struct Written {
        const std::string* text;
        bool flip;
    };
    struct Occurrences : std::vector<Written> {
        std::size_t next = 0;
    };
    SmtLib2Interface* owner;
    std::unique_ptr<SmtLib2TermPrinter> printer;
    mutable std::ostringstream text;
    mutable hsh::HashMap<Term_ const*, Occurrences> written;
};

template <class F>
int SmtLib2Interface::run_check(F&& check) {
    std::unique_ptr<TerminationTest> test(make_new_termination_test());
    struct Install {
        Environment* env;
        GCnfUnsatCoreExtractor* extractor;
        Install(Environment* env, GCnfUnsatCoreExtractor* extractor, TerminationTest* t)
            : env(env), extractor(extractor) {
            env->set_termination_test(t);
            if (extractor != nullptr) extractor->set_termination_test(t);
        }
        ~Install() {
            env->set_termination_test(nullptr);
            if (extractor != nullptr) extractor->set_termination_test(nullptr);
        }
    } install(env, core_extractor, test.get());
    // The reason belongs to the check that answered unknown; the next answer drops it.
    info_table.erase(":reason-unknown");
    try {
        const int r = check();
        // An answer of -1 without a fired limit: a theory that is not built decides nothing.
        if (r == -1) info_table[":reason-unknown"] = "incomplete";
        return r;
    } catch (TerminationTest::terminated& e) {
        const std::string& why = e.get_msg();
        if (why == "memory limit exceeded" && memlimit_mb != 0) memory_stop = true;
        info_table[":reason-unknown"] = why == "incomplete"              ? "incomplete"
                                        : why == "memory limit exceeded" ? "memout"
                                                                         : "timeout";
        return -1;
    }
}

Term_ const* SmtLib2Interface::model_value(Term_ const* t) { return env->get_model_value(t); }

namespace {

// The value queries of one command, or the confirmation of a check, check the model's array
// values once, before it answers.
class HeldModelChecks {
  public:
    explicit HeldModelChecks(Environment* e) : env(e) { env->hold_model_checks(); }
    ~HeldModelChecks() {
        if (env) env->drop_model_hold();
    }
    HeldModelChecks(const HeldModelChecks&) = delete;
    HeldModelChecks& operator=(const HeldModelChecks&) = delete;
    void check() {
        Environment* e = env;
        env = nullptr;
        e->check_model_queries();
    }

  private:
    Environment* env;
};

}  // namespace

bool SmtLib2Interface::confirm_switched_off_model() {
    if (!models_on) return true;
    const Configuration::Theory& t = env->get_config().theory;
    if (t.euf.enabled && t.la.enabled && t.arr.enabled && t.bv.enabled && t.fp.enabled &&
        t.na.enabled) {
        return true;
    }
    // A limit that fires here is the check's own.
    try {
        HeldModelChecks held(env);
        env->model_begin();
        held.check();
    } catch (TerminationTest::terminated&) {
        throw;
    } catch (Exception&) {
        model_refused = true;
        return false;
    }
    return true;
}

namespace {

// The limit test of one model query, installed in the context (and so in its model) while the
// query runs: values of deep or many terms stop at the limit like a check. Its message is the
// query's error.
class QueryLimits {
  public:
    QueryLimits(Environment* env, TerminationTest* test) : env(env), test(test) {
        env->set_termination_test(test);
    }
    ~QueryLimits() { env->set_termination_test(nullptr); }
    QueryLimits(const QueryLimits&) = delete;
    QueryLimits& operator=(const QueryLimits&) = delete;

  private:
    Environment* env;
    std::unique_ptr<TerminationTest> test;
};

}  // namespace

void SmtLib2Interface::assert_formula(Term_ const* formula) {
    init_env();
    model_available = false;
    if (error_pending()) {
        withdraw_command_names();
        return;
    }
    try {
        // A term of another sort is refused here, before the context records it.
        TermManager* mgr = env->get_term_manager();
        mgr->typecheck(formula, mgr->get_bool_type(), "assert");
        env->assert_formula(formula);
    } catch (Exception& e) {
        capture(e);
        withdraw_command_names();
        return;
    }
    for (const std::string& name : command_names) {
        if (term_parser->get_binding(name) == formula)
            asserted_names.back().emplace_back(name, formula);
    }
    command_names.clear();
}

void SmtLib2Interface::check_sat() {
    init_env();
    if (error_pending()) return;
    false_assumptions.clear();
    response_kind = RESP_CHECK;
    int result;
    model_refused = false;
    try {
        result = run_check([this] {
            const int r = env->check();
            return r == 1 && !confirm_switched_off_model() ? -1 : r;
        });
    } catch (Exception& e) {
        set_error(e.what());
        return;
    }
    last_result = result;
    model_available = !model_refused;
    assuming_refused = false;
    if ((result == 0 && expected_status == 1) || (result == 1 && expected_status == 0)) {
        set_error(std::string("expected status was ") + (expected_status == 1 ? "sat" : "unsat") +
                  ", got " + (result == 1 ? "sat" : "unsat") + " instead");
    }
}

void SmtLib2Interface::check_sat_assuming(const Texts& assumptions) {
    init_env();
    assuming_refused = true;
    if (error_pending()) return;
    if (!read_terms(assumptions, "check-sat-assuming")) return;
    const std::vector<Term_ const*> terms(parsed_terms);
    assumption_texts.assign(assumptions.begin(), assumptions.end());
    check_sat_assumptions(terms);
}

void SmtLib2Interface::check_sat_assumptions(const Terms& assumptions) {
    init_env();
    // The texts belong to this call only when they came with it.
    std::vector<std::string> texts;
    texts.swap(assumption_texts);
    if (texts.size() != assumptions.size()) texts.clear();
    assuming_refused = true;
    if (error_pending()) return;
    TermManager* mgr = env->get_term_manager();
    Symbol const* not_sym = mgr->get_not_symbol();
    std::vector<TheoryLit> lits;
    lits.reserve(assumptions.size());
    assumption_names.clear();
    false_assumptions.clear();
    for (std::size_t i = 0; i < assumptions.size(); ++i) {
        Term_ const* t = assumptions[i];
        bool negated = false;
        while (t->get_symbol() == not_sym) {
            t = t->get_child(0);
            negated = !negated;
        }
        // A name of a term that folded to a constant: true assumes nothing, false makes the
        // check unsat by itself.
        if (t == mgr->make_true() || t == mgr->make_false()) {
            if ((t == mgr->make_false()) != negated) {
                false_assumptions.push_back(texts.empty() ? std::string("false") : texts[i]);
            }
            continue;
        }
        lits.emplace_back(t, negated);
        if (!texts.empty()) assumption_names.emplace_back(lits.back(), std::move(texts[i]));
    }
    std::sort(assumption_names.begin(), assumption_names.end(),
              [](const auto& x, const auto& y) { return x.first.word() < y.first.word(); });
    model_refused = false;
    const int result = run_check([&] {
        if (false_assumptions.empty()) {
            const int r = env->check_with_assumptions(lits);
            return r == 1 && !confirm_switched_off_model() ? -1 : r;
        }
        // A check of the assertions and false, so that the context is left as after any
        // unsat check (no model); the level taken for it goes at once.
        env->push_backtrack_point();
        int r;
        try {
            env->assert_formula(mgr->make_false());
            r = env->check();
        } catch (...) {
            env->pop_backtrack_point();
            throw;
        }
        env->pop_backtrack_point();
        return r;
    });
    assuming_refused = false;
    model_available = !model_refused;
    response_kind = RESP_CHECK;
    last_result = result == 0 ? 0 : result == -1 ? -1 : 1;
}

void SmtLib2Interface::check_allsat(const Texts& atoms) {
    init_env();
    if (error_pending()) return;
    if (!atoms.empty() && !read_terms(atoms, "check-allsat")) return;
    const std::vector<Term_ const*> terms(atoms.empty() ? std::vector<Term_ const*>()
                                                        : parsed_terms);
    allsat_texts.assign(atoms.begin(), atoms.end());
    check_allsat(terms);
}

void SmtLib2Interface::check_allsat(const Terms& atoms) {
    init_env();
    // The texts belong to this call only when they came with it.
    std::vector<std::string> texts;
    texts.swap(allsat_texts);
    if (error_pending()) return;
    std::vector<Term_ const*> important(atoms.begin(), atoms.end());
    AllSatHook hook(this, important, texts);
    const int result = run_check([&] { return env->allsat(hook, important, lbool()); });
    // The enumeration leaves no model behind (and no unsat assumptions): the queries answer
    // that none is available rather than the context's "not enabled".
    model_available = false;
    response_kind = RESP_CHECK;
    last_result = result == 0 ? 0 : result == -1 ? -1 : 1;
}

// ---------------------------------------------------------------- values and models

void SmtLib2Interface::internal_set_parsed_terms(const Terms& terms) {
    if (!internal_parse_allowed) raise("unsupported command: .internal-parse-terms");
    parsed_terms.assign(terms.begin(), terms.end());
    parsed_real.assign(terms.size(), false);
    for (std::size_t i = terms.size(); i-- > 0 && !written_real.empty();) {
        parsed_real[i] = written_real.back();
        written_real.pop_back();
    }
}

// Reads the texts again as terms into parsed_terms, by a second scanner over one internal
// command; false with the error pending when one does not read.
bool SmtLib2Interface::read_terms(const Texts& terms, const char* command) {
    std::string text = "(.internal-parse-terms (";
    for (const char* t : terms) {
        text += t;
        text += ' ';
    }
    text += "))";
    std::istringstream in(text);
    yyscan_t sc;
    if (tarn_smtlib2_parser_lex_init(&sc) != 0) throw std::bad_alloc();
    ScannerExtra extra(&in, token_buffer);
    tarn_smtlib2_parser_set_extra(&extra, sc);
    struct Done {
        yyscan_t sc;
        bool& allowed;
        ~Done() {
            allowed = false;
            tarn_smtlib2_parser_lex_destroy(sc);
        }
    } done{sc, internal_parse_allowed};
    internal_parse_allowed = true;
    parsed_terms.clear();
    clear_written_real();
    tarn_smtlib2_parser_parse(sc, this);
    if (error_pending()) return false;
    // A string literal loses its quotes when read again: the counts then differ.
    if (parsed_terms.size() != terms.size()) {
        set_error(std::string("invalid term in ") + command);
        return false;
    }
    return true;
}

void SmtLib2Interface::get_value(const Texts& terms) {
    init_env();
    if (error_pending()) return;
    if (!model_available) {
        set_error("model not available");
        return;
    }
    value_list.clear();
    value_sorts.clear();
    if (!read_terms(terms, "get-value")) return;
    const Configuration& cfg = env->get_config();
    if (!cfg.debug.solver_enabled || (!cfg.model_generation && !cfg.bool_model_generation)) {
        response_kind = RESP_UNSUPPORTED;
        return;
    }
    QueryLimits limits(env, make_new_termination_test());
    HeldModelChecks held(env);
    try {
        for (std::size_t i = 0; i < parsed_terms.size(); ++i) {
            value_list.emplace_back(terms[i], model_value(parsed_terms[i]));
            Type const* sort = parsed_terms[i]->get_symbol()->get_output_type();
            TermManager* mgr = env->get_term_manager();
            if (sort == mgr->get_int_type() && parsed_real[i]) {
                sort = mgr->get_real_type();
            }
            value_sorts.push_back(sort);
        }
        held.check();
    } catch (Exception& e) {
        value_list.clear();
        value_sorts.clear();
        set_error(e.what());
        return;
    }
    response_kind = RESP_VALUES;
}

void SmtLib2Interface::get_assignment() {
    init_env();
    if (!model_available) {
        set_error("model not available");
        return;
    }
    if (!env->get_config().bool_model_generation) {
        response_kind = RESP_UNSUPPORTED;
        return;
    }
    value_list.clear();
    std::unique_ptr<SmtLib2TermPrinter> p(make_printer());
    TermManager* mgr = env->get_term_manager();
    QueryLimits limits(env, make_new_termination_test());
    HeldModelChecks held(env);
    for (const std::string& name : named_terms) {
        Term_ const* t = term_parser->get_binding(name);
        if (t == nullptr || t->get_symbol()->get_output_type() != mgr->get_bool_type()) continue;
        value_list.emplace_back(p->to_smtlib(name), model_value(t));
    }
    held.check();
    response_kind = RESP_VALUES;
}

void SmtLib2Interface::get_model() {
    init_env();
    if (!model_available) {
        set_error("model not available");
        return;
    }
    if (!models_on) {
        response_kind = RESP_UNSUPPORTED;
        return;
    }
    value_list.clear();
    model_entries.clear();
    QueryLimits limits(env, make_new_termination_test());
    HeldModelChecks held(env);
    try {
        if (env->get_config().printer.model_as_formula) {
            std::unique_ptr<SmtLib2TermPrinter> p(make_printer());
            std::vector<std::pair<Term_ const*, Term_ const*>> pairs;
            for (auto it = env->model_begin(), end = env->model_end(); it != end; ++it) {
                if (should_skip_term(it->first)) continue;
                pairs.emplace_back(it->first, it->second);
            }
            hsh::HashSet<Symbol const*> listed;
            for (const auto& pr : pairs) listed.insert(pr.first->get_symbol());
            TermManager* mgr = env->get_term_manager();
            // A function without points states nothing as a formula.
            for (const ModelEntry& e : unlisted_symbols(listed)) {
                if (e.symbol->get_arity() == 0) {
                    pairs.emplace_back(mgr->make_constant(e.symbol), e.value);
                }
            }
            std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
                return a.first->get_symbol()->get_id() < b.first->get_symbol()->get_id();
            });
            for (const auto& pr : pairs) {
                scratch_stream.str("");
                p->print_atom(scratch_stream, pr.first, true);
                value_list.emplace_back(scratch_stream.str(), pr.second);
                value_sorts.push_back(pr.first->get_symbol()->get_output_type());
            }
            held.check();
            response_kind = RESP_VALUES;
            return;
        }
        // Constants as values; functions as lists of points, the oldest point first (the
        // printer walks them newest first).
        hsh::HashMap<Symbol const*, std::size_t> position;
        for (auto it = env->model_begin(), end = env->model_end(); it != end; ++it) {
            Term_ const* t = it->first;
            if (should_skip_term(t)) continue;
            Symbol const* s = t->get_symbol();
            if (t->get_arity() == 0) {
                model_entries.push_back(ModelEntry{s, it->second, {}});
                continue;
            }
            auto pos = position.find(s);
            std::size_t k;
            if (pos == position.end()) {
                k = model_entries.size();
                position[s] = k;
                model_entries.push_back(ModelEntry{s, nullptr, {}});
            } else {
                k = pos->second;
            }
            auto& points = model_entries[k].points;
            points.emplace_back(std::vector<Term_ const*>(t->begin(), t->end()), it->second);
        }
        hsh::HashSet<Symbol const*> listed;
        for (const ModelEntry& e : model_entries) listed.insert(e.symbol);
        for (ModelEntry& e : unlisted_symbols(listed)) model_entries.push_back(std::move(e));
        std::stable_sort(model_entries.begin(), model_entries.end(),
                         [](const ModelEntry& a, const ModelEntry& b) {
                             return a.symbol->get_id() < b.symbol->get_id();
                         });
        held.check();
    } catch (Exception& e) {
        model_entries.clear();
        value_list.clear();
        set_error(e.what());
        return;
    }
    response_kind = RESP_MODEL;
}

// The declared symbols in scope that the model does not list (no live assertion names them, or
// simplification took them out of their formulas), with the values a query gives them: a
// constant its value, a function the value of all its applications.
std::vector<SmtLib2Interface::ModelEntry> SmtLib2Interface::unlisted_symbols(
    hsh::HashSet<Symbol const*>& listed) {
    std::vector<ModelEntry> out;
    TermManager* mgr = env->get_term_manager();
    for (const std::string& name : decl_names) {
        if (name.empty()) continue;
        Symbol const* s = declared_symbol(name);
        if (s == nullptr || !listed.insert(s).second) continue;
        if (s->get_arity() != 0) {
            out.push_back(ModelEntry{s, env->get_model_function_value(s), {}});
            continue;
        }
        Term_ const* c = mgr->make_constant(s);
        if (should_skip_term(c)) continue;
        out.push_back(ModelEntry{s, env->get_model_value(c), {}});
    }
    return out;
}

// ---------------------------------------------------------------- cores and interpolants

void SmtLib2Interface::get_unsat_core() {
    init_env();
    string_list.clear();
    if (env->get_config().unsat_core_generation == 2 && core_extractor == nullptr) {
        set_error("unsat core generation 2 needs -unsat_core_tool");
        return;
    }
    // Unsat by a false assumption alone: no assertion is needed.
    if (!false_assumptions.empty() && env->get_config().unsat_core_generation != 0) {
        response_kind = RESP_STRINGS;
        return;
    }
    hsh::HashSet<Term_ const*> core;
    for (auto it = env->unsat_core_begin(), end = env->unsat_core_end(); it != end; ++it) {
        core.insert(*it);
    }
    std::unique_ptr<SmtLib2TermPrinter> p(make_printer());
    // Only names of assertions still on the stack: a name given to an assertion that a pop or
    // reset-assertions removed may still be bound (global declarations) or name the same
    // formula as a live assertion.
    hsh::HashSet<Term_ const*> listed;
    for (const auto& level : asserted_names) {
        for (const auto& named : level) {
            if (core.find(named.second) == core.end() || !listed.insert(named.second).second) {
                continue;
            }
            string_list.push_back(p->to_smtlib(named.first));
        }
    }
    std::sort(string_list.begin(), string_list.end());
    response_kind = RESP_STRINGS;
}

void SmtLib2Interface::get_unsat_assumptions() {
    init_env();
    string_list.clear();
    // Only an unsat answer still in force has them, and only when no check-sat-assuming was
    // refused since.
    if (!model_available || last_result != 0 || assuming_refused) {
        set_error("unsat assumptions not available");
        return;
    }
    if (!false_assumptions.empty()) {
        string_list = false_assumptions;
        std::sort(string_list.begin(), string_list.end());
        string_list.erase(std::unique(string_list.begin(), string_list.end()), string_list.end());
        response_kind = RESP_STRINGS;
        return;
    }
    std::unique_ptr<SmtLib2TermPrinter> p(make_printer());
    TermManager* mgr = env->get_term_manager();
    for (auto it = env->unsat_assumptions_begin(), end = env->unsat_assumptions_end(); it != end;
         ++it) {
        const TheoryLit l = *it;
        // As the caller wrote them: every assumption that stands for the failed literal.
        auto named = std::lower_bound(assumption_names.begin(), assumption_names.end(), l.word(),
                                      [](const std::pair<TheoryLit, std::string>& x,
                                         std::uintptr_t w) { return x.first.word() < w; });
        if (named != assumption_names.end() && named->first == l) {
            for (; named != assumption_names.end() && named->first == l; ++named) {
                string_list.push_back(named->second);
            }
            continue;
        }
        Term_ const* t = l.negated() ? mgr->make_not(l.atom()) : l.atom();
        scratch_stream.str("");
        p->print_atom(scratch_stream, t, true);
        string_list.push_back(scratch_stream.str());
    }
    std::sort(string_list.begin(), string_list.end());
    string_list.erase(std::unique(string_list.begin(), string_list.end()), string_list.end());
    response_kind = RESP_STRINGS;
}

void SmtLib2Interface::get_interpolant(const Texts& groups) {
    init_env();
    if (!env->get_config().interpolation) {
        response_kind = RESP_UNSUPPORTED;
        return;
    }
    std::vector<int> a_groups;
    for (const char* g : groups) {
        auto it = itp_groups.find(symbol_text(g));
        if (it == itp_groups.end()) raise(std::string("unknown :interpolation-group `") + g + "'");
        a_groups.push_back(it->second);
    }
    response_term = env->get_interpolant(a_groups);
    response_kind = RESP_TERM;
    debug_check_interpolant(groups, response_term);
}

void SmtLib2Interface::debug_check_interpolant(const Texts&, Term_ const*) const {}

void SmtLib2Interface::get_assertions() { response_kind = RESP_UNSUPPORTED; }

void SmtLib2Interface::get_proof() { response_kind = RESP_UNSUPPORTED; }

}  // namespace tarn
