// Options, information and the construction of the solving context.
//
// The context copies the configuration when it is built, so the options that shape it
// (:produce-*, :global-declarations, :config) are refused once it exists. Configuration values
// given on the command line, with :config or in a configuration file are applied by set-logic
// or by building the context, whichever comes first; a :config given after that is applied at
// once. Each setting is checked by the command that gives it, and a refused one changes nothing.
#include <cmath>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>

#include "api/environment.h"
#include "api/smtlib2apitracer.h"
#include "config/optparse.h"
#include "frontend/cmdline.h"
#include "frontend/smtlib2interface.h"
#include "parser/smtlib2parser.h"
#include "parser/smtlibtermparser.h"
#include "terms/termmanager.h"
#include "theory/extunsatcore.h"
#include "util/rusage.h"
#include "util/terminal.h"

namespace tarn {

namespace {

// Options of the command line proper; :config reaches configuration keys only.
bool is_command_line_option(const std::string& name) {
    static const char* const names[] = {"input",   "config",   "dump_config", "unsat_core_tool",
                                        "timeout", "memlimit", "gc_period",   "stats",
                                        "model",   "help",     "version",     "license"};
    for (const char* n : names) {
        if (name == n) return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- set-option

void SmtLib2Interface::set_option(const std::string& keyword, int value) {
    if (non_success_pending()) return;
    const bool late = env != nullptr;
    auto too_late = [&](const std::string& name) {
        if (late) set_error("too late for setting " + name);
        return late;
    };
    if (keyword == ":print-success") {
        print_success = value != 0;
    } else if (keyword == ":verbosity") {
        verbosity = value;
        if (env != nullptr) {
            env->get_logger().set_verbosity(value);
            env->get_logger().enable_interactive_progress(value == 1 || value == 2);
        }
    } else if (keyword == ":produce-assignments" || keyword == ":produce-models") {
        if (too_late(keyword)) return;
        Configuration next(*config);
        (keyword == ":produce-models" ? next.model_generation : next.bool_model_generation) =
            value != 0;
        set_config_checked(next);
    } else if (keyword == ":produce-unsat-cores") {
        if (too_late(keyword)) return;
        Configuration next(*config);
        ProofOptions want = proof_options;
        if (value == 0) {
            next.unsat_core_generation = 0;
            want.cores = false;
        } else if (next.unsat_core_generation == 0) {
            next.unsat_core_generation = 1;
            want.cores = true;
        }
        set_proof_options(next, want);
    } else if (keyword == ":produce-interpolants") {
        if (too_late(keyword)) return;
        Configuration next(*config);
        next.interpolation = value != 0;
        ProofOptions want = proof_options;
        want.interpolants = value != 0;
        set_proof_options(next, want);
    } else if (keyword == ":global-decls" || keyword == ":global-declarations") {
        if (!too_late(":global-declarations")) global_decls = value != 0;
    } else if (keyword == ":produce-unsat-assumptions") {
        // Always on.
    } else {
        response_kind = RESP_UNSUPPORTED;
    }
}

// Cores and interpolants need proofs without top-level propagation. The settings those had
// before the first of the two options asked for proofs come back when the last one is switched
// off, so the last value given holds.
void SmtLib2Interface::set_proof_options(Configuration& next, const ProofOptions& want) {
    const bool had = proof_options.cores || proof_options.interpolants;
    const bool needs = want.cores || want.interpolants;
    ProofOptions after = want;
    if (needs && !had) {
        after.saved_proofs = next.proof_generation;
        after.saved_toplevel = next.preprocessor.toplevel_propagation;
    }
    if (needs) {
        next.proof_generation = true;
        next.preprocessor.toplevel_propagation = false;
    } else if (had) {
        next.proof_generation = proof_options.saved_proofs;
        next.preprocessor.toplevel_propagation = proof_options.saved_toplevel;
    }
    if (set_config_checked(next)) proof_options = after;
}

// A setting that leaves no usable configuration is refused where it is made, not at every
// later command (which would build the context from it).
bool SmtLib2Interface::set_config_checked(const Configuration& next) {
    std::string clash = next.unsupported_combination();
    if (clash.empty() && !config_applied && cmdline != nullptr) {
        // With the settings still to be applied (:config, the logic's section).
        Configuration pending(next);
        try {
            cmdline->update_config(&pending);
        } catch (Exception&) {
            // Reported when the settings are applied.
        }
        clash = pending.unsupported_combination();
    }
    if (clash.empty()) {
        next.copy_to(config);
        return true;
    }
    set_error(clash);
    return false;
}

void SmtLib2Interface::set_option(const std::string& keyword, double value) {
    if (keyword != ":timeout") {
        if (!non_success_pending()) response_kind = RESP_UNSUPPORTED;
        return;
    }
    if (value < 0 || std::isnan(value)) {
        if (!error_pending()) set_error("invalid value for :timeout option");
        return;
    }
    if (value >= 1) {
        // Whole seconds; the fraction is dropped.
        timeout_ms = value >= 1.8e16 ? UINT64_MAX : static_cast<std::uint64_t>(value) * 1000;
    } else {
        // Below a second the milliseconds count, rounded up, so 0.5 is a limit, not none.
        timeout_ms = static_cast<std::uint64_t>(std::ceil(value * 1000));
    }
}

void SmtLib2Interface::set_channel(std::ostream*& channel, bool& owned, const std::string& keyword,
                                   const std::string& value, bool regular) {
    if (owned) delete channel;
    channel = nullptr;
    owned = false;
    if (value == "stdout") {
        channel = new file_ostream(stdout);
        owned = true;
    } else if (value == "stderr") {
        channel = new file_ostream(stderr);
        owned = true;
    } else {
        auto* f = new std::ofstream(value, std::ios::out | std::ios::trunc);
        if (f->is_open()) {
            channel = f;
            owned = true;
        } else {
            delete f;
            channel = regular ? base_out : &std::cerr;
            set_error("Impossible to open `" + value + "' as " + keyword);
        }
    }
    if (env != nullptr) env->get_logger().set_stream(*diag_out);
}

void SmtLib2Interface::set_option(const std::string& keyword, const std::string& value) {
    if (non_success_pending()) return;
    if (keyword == ":regular-output-channel") {
        out->flush();
        set_channel(out, owns_out, keyword, value, true);
    } else if (keyword == ":diagnostic-output-channel") {
        diag_out->flush();
        set_channel(diag_out, owns_diag, keyword, value, false);
    } else if (keyword == ":timeout") {
        if (value == "none") {
            timeout_ms = 0;
        } else {
            set_error("invalid value for :timeout option");
        }
    } else if (keyword == ":log-sections") {
        init_env();
        Logger& log = env->get_logger();
        if (value == "ALL") {
            log.enable_all_sections(true);
            return;
        }
        log.enable_all_sections(false);
        for (const std::string& s : log_sections) log.disable_section(s.c_str());
        log_sections.clear();
        std::stringstream names(value);
        std::string s;
        while (std::getline(names, s, ',')) {
            if (s.empty()) continue;
            log.enable_section(s.c_str());
            log_sections.push_back(s);
        }
    } else if (keyword == ":dump-assertion-stack") {
        init_env();
        dump_assertion_stack(value);
    } else if (keyword == ":config") {
        if (env != nullptr) {
            set_error("too late for setting :config");
            return;
        }
        const std::size_t eq = value.find('=');
        if (eq == std::string::npos || value.find('=', eq + 1) != std::string::npos) {
            set_error("bad value for :config option: " + value);
            return;
        }
        const std::string name = value.substr(0, eq);
        const std::string val = value.substr(eq + 1);
        try {
            if (is_command_line_option(name) || cmdline == nullptr) {
                throw OptionParser::error("unknown option", name, val, "");
            }
            // Checked here, so that a refusal is this command's; once the sections are applied,
            // the value goes straight into the configuration the context will copy.
            cmdline->try_option(name, val, 1, config, !config_applied);
            cmdline->keep_settings();
        } catch (Exception& e) {
            set_error(e.what());
        }
    } else if (opt_handle_option(keyword, value)) {
        response_kind = RESP_SUCCESS;
    } else {
        response_kind = RESP_UNSUPPORTED;
    }
}

bool SmtLib2Interface::opt_handle_option(const std::string&, const std::string&) { return false; }

// A script of declarations and one assertion per asserted formula, written through the
// call tracer with global declarations, so quantified formulas print too.
void SmtLib2Interface::dump_assertion_stack(const std::string& file) {
    std::ofstream f(file, std::ios::out | std::ios::trunc);
    if (!f) {
        set_error("error dumping assertion stack to " + file);
        return;
    }
    std::vector<Term_ const*> formulas;
    env->get_asserted_formulas(formulas);
    try {
        SmtLib2ApiTracer tracer(const_cast<Configuration*>(&env->get_config()),
                                env->get_term_manager(), &f, true, false);
        for (Term_ const* t : formulas) tracer.trace_assert_formula(t);
    } catch (Exception& e) {
        set_error(e.what());
    }
}

// ---------------------------------------------------------------- information

void SmtLib2Interface::set_info(const std::string& keyword, const std::string& value) {
    if (error_pending()) return;
    if (keyword != ":status") {
        info_table[keyword] = value;
        return;
    }
    // The status is a symbol, plain or quoted; the same word as a string literal is taken too.
    std::string status = symbol_text(value);
    if (status.size() >= 2 && status.front() == '"') status = status.substr(1, status.size() - 2);
    if (status == "unsat") {
        expected_status = 0;
    } else if (status == "sat") {
        expected_status = 1;
    } else if (status == "unknown") {
        expected_status = -1;
    } else {
        set_error("bad value `" + value + "' for :status info");
        return;
    }
    info_table[keyword] = value;
}

void SmtLib2Interface::get_info(const std::string& keyword) {
    if (error_pending()) return;
    response_kind = RESP_INFO;
    info_pairs.clear();
    auto it = info_table.find(keyword);
    // The standard's spelling of the key answers the value kept under this system's own.
    if (it == info_table.end() && keyword == ":error-behavior") {
        it = info_table.find(":error-behaviour");
    }
    if (it != info_table.end()) {
        info_pairs.emplace_back(keyword, it->second);
    } else if (keyword == ":assertion-stack-levels" && env != nullptr) {
        info_pairs.emplace_back(keyword, std::to_string(env->num_backtrack_points()));
    } else if (keyword == ":all-statistics" && env != nullptr) {
        for (auto& s : env->get_stats()) info_pairs.push_back(s);
        std::ostringstream t, m;
        t << std::fixed << std::setprecision(3) << get_cpu_time_sec();
        m << std::fixed << std::setprecision(3)
          << static_cast<double>(get_mem_used_bytes()) / 1048576.0;
        info_pairs.emplace_back(":time-seconds", t.str());
        info_pairs.emplace_back(":memory-mb", m.str());
    } else {
        response_kind = RESP_UNSUPPORTED;
    }
}

// ---------------------------------------------------------------- logic and configuration

void SmtLib2Interface::set_logic(const std::string& logic) {
    if (logic_allowed) {
        const bool applied = config_applied;
        if (cmdline != nullptr) cmdline->set_active_config(logic);
        config_applied = false;
        const std::string clash = update_config();
        if (!clash.empty()) {
            // Refused: everything stays as before, settings still to be applied included.
            config_applied = applied;
            set_error(clash);
            return;
        }
        response_kind = RESP_SUCCESS;
        logic_allowed = false;
        auto ends_with = [&](const char* t) {
            const std::string e(t);
            return logic.size() >= e.size() &&
                   logic.compare(logic.size() - e.size(), e.size(), e) == 0;
        };
        builtin_pi = logic == "ALL" || ends_with("NRAT") || ends_with("NIRAT");
        if (!builtin_pi && term_parser != nullptr && term_parser->get_binding("pi") != nullptr) {
            term_parser->undefine_binding("pi");
        }
    } else {
        set_error("set-logic is invalid at this point");
    }
    logic_allowed = false;
}

// Settings that no context could run with (or a value out of range) are undone to the last
// usable ones and refused once, by the command that applies them; the message is returned.
std::string SmtLib2Interface::update_config() {
    if (config_applied || cmdline == nullptr) return std::string();
    config_applied = true;
    Configuration next(*config);
    std::string warning;
    try {
        cmdline->update_config(&next);
    } catch (ConfigurationSetter::warning& w) {
        warning = w.what();
    } catch (Exception& e) {
        cmdline->restore_settings();
        return e.what();
    }
    const std::string clash = next.unsupported_combination();
    if (!clash.empty()) {
        cmdline->restore_settings();
        return clash;
    }
    next.copy_to(config);
    cmdline->keep_settings();
    if (!warning.empty()) {
        // A diagnostic: the command goes on, and its response stays the only one.
        out->flush();
        *diag_out << "WARNING: " << warning << std::endl;
    }
    return std::string();
}

Environment* SmtLib2Interface::make_new_environment() { return new Environment(config, true); }

TerminationTest* SmtLib2Interface::make_new_termination_test() {
    return new TimeMemLimitTest(timeout_ms, memlimit_mb);
}

void SmtLib2Interface::init_env() {
    if (env != nullptr) return;
    const std::string clash = update_config();
    if (!clash.empty()) throw Exception(clash);
    // Named formulas get their values from a full model (see models_on); the configuration
    // keeps the options as they were set.
    const bool models = config->model_generation;
    std::unique_ptr<Environment> e;
    {
        struct Restore {
            Configuration* config;
            bool models;
            ~Restore() { config->model_generation = models; }
        } restore{config, models};
        if (config->bool_model_generation) config->model_generation = true;
        e.reset(make_new_environment());
    }
    std::unique_ptr<SmtLibTermParser> tp(new SmtLibTermParser(
        e->get_term_manager(), false, const_cast<Configuration*>(&e->get_config())));
    e->get_logger().set_stream(*diag_out);
    std::unique_ptr<GCnfUnsatCoreExtractor> extractor;
    if (config->unsat_core_generation == 2 && cmdline != nullptr &&
        !cmdline->get_ext_unsat_core_extractor().empty()) {
        extractor.reset(new GCnfUnsatCoreExtractor(cmdline->get_ext_unsat_core_extractor()));
        e->set_external_core_extractor(extractor.get());
    }
    env = e.release();
    install_command_test();
    models_on = models;
    term_parser = tp.release();
    if (!builtin_pi) term_parser->undefine_binding("pi");
    core_extractor = extractor.release();
    builtin_sorts.clear();
    SmtLib2Parser::init_builtin_sorts(builtin_sorts, env->get_term_manager());
    env->get_logger().set_verbosity(verbosity);
    env->get_logger().enable_interactive_progress(verbosity == 1 || verbosity == 2);
    gc_period = cmdline != nullptr ? cmdline->get_gc_period() : 0;
    last_stats_time = get_cpu_time_sec();
}

// ---------------------------------------------------------------- optimization

void SmtLib2Interface::push_minimize(Term_ const*, const opt::OptAttributes&) {
    set_error("optimization not supported");
}
void SmtLib2Interface::push_maximize(Term_ const*, const opt::OptAttributes&) {
    set_error("optimization not supported");
}
void SmtLib2Interface::push_minmax(const Terms&, const opt::OptAttributes&) {
    set_error("optimization not supported");
}
void SmtLib2Interface::push_maxmin(const Terms&, const opt::OptAttributes&) {
    set_error("optimization not supported");
}
void SmtLib2Interface::assert_soft_formula(Term_ const*, const opt::OptAttributes&) {
    set_error("optimization not supported");
}
void SmtLib2Interface::get_objectives() { set_error("optimization not supported"); }
void SmtLib2Interface::load_objective_model(const std::string&) {
    set_error("optimization not supported");
}

}  // namespace tarn
