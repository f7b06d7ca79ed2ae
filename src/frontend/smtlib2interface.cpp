// The command loop, the response record and the error conventions of the interpreter.
//
// One scanner serves the whole run. A command that fails before its closing parenthesis was
// read is skipped by counting its own parentheses (the scanner keeps the depth of the command
// being read), so the commands after it, even those already read ahead into the scanner's
// buffer, run unchanged and line numbers keep counting from the start of the input.
#include "frontend/smtlib2interface.h"

#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <new>

#include "api/environment.h"
#include "frontend/cmdline.h"
#include "frontend/errorresponse.h"
#include "frontend/version.h"
#include "parser/smtlib2grammar.tab.h"
#include "parser/smtlibtermparser.h"
#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"
#include "theory/extunsatcore.h"
#include "util/rusage.h"
#include "util/terminal.h"

namespace tarn {

SmtLib2Interface::SmtLib2Interface(Configuration* config, CmdLine* cmdline, std::ostream* out)
    : config(config), cmdline(cmdline) {
    base_out = out != nullptr ? out : &std::cout;
    if (out != nullptr) {
        this->out = out;
    } else {
        this->out = new file_ostream(stdout);
        owns_out = true;
    }
    diag_out = new file_ostream(stderr);
    owns_diag = true;
    reset_response();
    set_info(":error-behaviour", "continued-execution");
    set_info(":name", "\"" + program_name() + "\"");
    set_info(":authors", "\"the " + program_name() + " developers\"");
    set_info(":version", "\"" + program_version() + "\"");
    set_info(":license", "\"" + program_license() + "\"");
}

SmtLib2Interface::~SmtLib2Interface() {
    if (owns_diag) delete diag_out;
    if (owns_out) delete out;
    delete core_extractor;
    delete term_parser;
    delete env;
}

bool SmtLib2Interface::solve(std::istream& input, bool model, std::uint64_t timeout,
                             std::uint64_t memlimit) {
    print_model = model;
    timeout_ms = timeout;
    memlimit_mb = memlimit;
    main_loop(input);
    return false;
}

// ---------------------------------------------------------------- command loop

void SmtLib2Interface::main_loop(std::istream& input) {
    yyscan_t sc;
    if (tarn_smtlib2_parser_lex_init(&sc) != 0) throw std::bad_alloc();
    ScannerExtra extra(&input, token_buffer);
    tarn_smtlib2_parser_set_extra(&extra, sc);
    scanner = sc;
    struct Destroy {
        yyscan_t sc;
        void*& scanner;
        ~Destroy() {
            scanner = nullptr;
            tarn_smtlib2_parser_lex_destroy(sc);
        }
    } destroy{sc, scanner};

    std::unique_ptr<TimeMemLimitTest> limits;
    try {
        limits.reset(new TimeMemLimitTest(timeout_ms, memlimit_mb));
    } catch (Exception&) {
        // The memory limit cannot be tested here: each check refuses it.
    }
    struct Uninstall {
        SmtLib2Interface* owner;
        ~Uninstall() {
            owner->command_test = nullptr;
            owner->install_command_test();
        }
    } uninstall{this};
    command_test = limits.get();

    reset_response();
    set_option(":verbosity", config->verbosity);
    while (!extra.at_end) {
        cmd_sort_params.clear();
        clear_written_real();
        asserting = false;
        if (command_test != nullptr) command_test->reset();
        install_command_test();
        try {
            const int result = tarn_smtlib2_parser_parse(sc, this);
            if (result != 0) {
                // A syntax error after an error was already captured: the grammar returned
                // without leaving the command.
                if (extra.depth > 0) skip_command(sc, extra);
                clean_failed_command();
                // Input that is no command (a stray ")", a bare word, a literal) is refused
                // token by token: the grammar read it and returned without a callback.
                if (!extra.at_end && !error_pending()) {
                    capture(ParserInterface::error(
                        "syntax error, a command must begin with '('"));
                }
            }
            if (extra.at_end && response_kind == RESP_SUCCESS) break;
            if (error_pending()) withdraw_command_names();
            print_response();
            reset_response();
        } catch (exiting&) {
            print_response();
            break;
        } catch (TerminationTest::terminated& e) {
            if (extra.depth > 0) skip_command(sc, extra);
            clean_failed_command();
            withdraw_command_names();
            stopped_command(e.get_msg(), e.get_msg());
            print_response();
            reset_response();
        } catch (Exception& e) {
            capture(e);
            if (extra.depth > 0) skip_command(sc, extra);
            clean_failed_command();
            withdraw_command_names();
            print_response();
            reset_response();
        } catch (const std::bad_alloc&) {
            release_free_memory();
            if (extra.depth > 0) skip_command(sc, extra);
            clean_failed_command();
            withdraw_command_names();
            stopped_command("memory limit exceeded", "out of memory");
            print_response();
            reset_response();
        }
    }
}

void SmtLib2Interface::install_command_test() {
    if (env != nullptr) env->get_term_manager()->set_termination_test(command_test);
}

// An assert that a limit stopped is kept as stopped: the checks at its level answer unknown
// with the limit as the reason. Any other command answers the error.
void SmtLib2Interface::stopped_command(const std::string& why, const std::string& error) {
    // Under the memory limit the next pop collects what the stopped command built (a
    // collection may itself run out of memory where the address space is exhausted).
    if (why == "memory limit exceeded" && memlimit_mb != 0) memory_stop = true;
    if (asserting && env != nullptr && !error_pending()) {
        model_available = false;
        env->note_stopped_assertion(why);
        return;
    }
    set_error(error);
}

void SmtLib2Interface::skip_command(void* sc, ScannerExtra& extra) {
    // A scanner error consumes the offending character, so every round makes progress.
    while (extra.depth > 0 && !extra.at_end) {
        TARN_SMTLIB2_PARSER_STYPE value;
        TARN_SMTLIB2_PARSER_LTYPE loc;
        value.text = nullptr;
        int token;
        try {
            token = tarn_smtlib2_parser_lex(&value, &loc, sc);
        } catch (Exception&) {
            continue;
        }
        switch (token) {
            case BINCONSTANT:
            case HEXCONSTANT:
            case RATCONSTANT:
            case NUMERAL:
            case STRING:
            case SYMBOL:
            case KEYWORD:
                if (value.text == token_buffer + 1) {
                    token_buffer[0] = 0;
                } else {
                    std::free(value.text);
                }
                break;
            default:
                break;
        }
    }
}

// A failed command changes nothing: the names it bound with :named go with it.
void SmtLib2Interface::withdraw_command_names() {
    if (term_parser != nullptr) {
        for (auto it = command_names.rbegin(); it != command_names.rend(); ++it) {
            if (term_parser->get_binding(*it) == nullptr) continue;
            term_parser->undefine_binding(*it);
            named_terms.erase(*it);
            if (!decl_names.empty() && decl_names.back() == *it) decl_names.pop_back();
        }
    }
    command_names.clear();
}

void SmtLib2Interface::clean_failed_command() {
    if (term_parser != nullptr) {
        if (open_bound_vars > 0) term_parser->pop_bound_variables(open_bound_vars);
        while (!open_scopes.empty()) {
            term_parser->pop_let_namespace(open_scopes.back());
            open_scopes.pop_back();
        }
    }
    open_bound_vars = 0;
    open_scopes.clear();
    // Only define-sort parameters can be declared by a command that then fails.
    while (!cmd_sort_params.empty()) {
        const SortParam& p = cmd_sort_params.back();
        if (p.recorded && !sort_names.empty() && sort_names.back() == p.name) {
            sort_names.pop_back();
        }
        if (env != nullptr) env->get_term_manager()->free_type(p.sort);
        cmd_sort_params.pop_back();
    }
    internal_parse_allowed = false;
}

// ---------------------------------------------------------------- errors

std::string SmtLib2Interface::get_error_msg(const std::exception& e) const {
    if (scanner != nullptr && dynamic_cast<const ParserInterface::error*>(&e) != nullptr) {
        return std::string(e.what()) + " (line: " +
               std::to_string(tarn_smtlib2_parser_get_lineno(scanner)) + ")";
    }
    return e.what();
}

void SmtLib2Interface::raise(const std::string& msg) const {
    if (scanner != nullptr) throw ParserInterface::error(msg);
    throw Exception(msg);
}

void SmtLib2Interface::capture(const std::exception& e) {
    if (response_kind == RESP_ERROR) return;
    set_error(get_error_msg(e));
}

void SmtLib2Interface::set_error(const std::string& msg) {
    if (response_kind == RESP_ERROR) return;
    response_kind = RESP_ERROR;
    response_msg = msg;
}

void SmtLib2Interface::handle_error(const char* msg) {
    if (error_pending()) return;
    raise(msg);
}

void SmtLib2Interface::exit() {
    response_kind = RESP_SUCCESS;
    throw exiting();
}

// ---------------------------------------------------------------- responses

void SmtLib2Interface::reset_response() {
    command_names.clear();
    response_kind = RESP_SUCCESS;
    response_msg.clear();
    info_pairs.clear();
    value_list.clear();
    value_sorts.clear();
    model_entries.clear();
    string_list.clear();
    response_term = nullptr;
}

SmtLib2TermPrinter* SmtLib2Interface::make_printer() const {
    auto* settings = const_cast<Configuration::Printer*>(&env->get_config().printer);
    return new SmtLib2TermPrinter(env->get_term_manager(), settings, "", "", true, nullptr);
}

namespace {

// Writes a value; an Int value where the declared sort is Real reads (to_real v).
void print_value(std::ostream& o, SmtLib2TermPrinter& p, TermManager* mgr, Term_ const* v,
                 Type const* declared) {
    const bool wrap = declared == mgr->get_real_type() && v->get_symbol()->get_output_type() == mgr->get_int_type();
    if (wrap) o << "(to_real ";
    p.print_atom(o, v, true);
    if (wrap) o << ')';
}

}  // namespace

void SmtLib2Interface::print_response() {
    std::ostream& o = *out;
    switch (response_kind) {
        case RESP_SUCCESS:
            if (print_success) o << "success\n";
            break;
        case RESP_ERROR:
            o << error_response(response_msg) << '\n';
            break;
        case RESP_UNSUPPORTED:
            o << "unsupported\n";
            break;
        case RESP_CHECK:
            // The answer or the interruption, never both; the next command is interruptible
            // again.
            commit_answer();
            o << (last_result == 1 ? "sat" : last_result == 0 ? "unsat" : "unknown") << '\n';
            if (print_model && last_result == 1) print_model_block(o);
            o.flush();
            reopen_interrupts();
            break;
        case RESP_INFO: {
            o << "( ";
            for (std::size_t i = 0; i < info_pairs.size(); ++i) {
                if (i != 0) o << "\n  ";
                o << info_pairs[i].first << ' ' << info_pairs[i].second;
            }
            o << " )\n";
            break;
        }
        case RESP_VALUES: {
            std::unique_ptr<SmtLib2TermPrinter> p(make_printer());
            const bool formula = env->get_config().printer.model_as_formula;
            o << (formula ? "(and\n  " : "( ");
            for (std::size_t i = 0; i < value_list.size(); ++i) {
                if (i != 0) o << "\n  ";
                o << (formula ? "(= " : "(") << value_list[i].first << ' ';
                print_value(o, *p, env->get_term_manager(), value_list[i].second,
                            i < value_sorts.size() ? value_sorts[i] : nullptr);
                o << ')';
            }
            o << (formula ? "\n)\n" : " )\n");
            break;
        }
        case RESP_MODEL: {
            std::unique_ptr<SmtLib2TermPrinter> p(make_printer());
            TermManager* mgr = env->get_term_manager();
            o << "(model";
            for (const ModelEntry& e : model_entries) {
                std::vector<Type const*> args;
                Type const* result = e.symbol->get_output_type();
                o << "\n  (define-fun " << p->to_smtlib(e.symbol) << " (";
                const bool function = mgr->is_uninterpreted_function(e.symbol);
                if (function) {
                    mgr->is_function_type(e.symbol->get_type(), &args);
                    for (std::size_t i = 0; i < args.size(); ++i) {
                        if (i != 0) o << ' ';
                        o << "(?X" << i + 1 << ' ' << p->to_smtlib(args[i]) << ')';
                    }
                }
                o << ") " << p->to_smtlib(result) << ' ';
                if (!function || e.points.empty()) {
                    if (e.value != nullptr) print_value(o, *p, mgr, e.value, result);
                } else {
                    for (auto pt = e.points.rbegin(); pt != e.points.rend(); ++pt) {
                        const auto& point = *pt;
                        o << "(ite (and";
                        for (std::size_t i = 0; i < point.first.size(); ++i) {
                            o << " (= ?X" << i + 1 << ' ';
                            print_value(o, *p, mgr, point.first[i],
                                        i < args.size() ? args[i] : nullptr);
                            o << ')';
                        }
                        o << ") ";
                        print_value(o, *p, mgr, point.second, result);
                        o << ' ';
                    }
                    print_value(o, *p, mgr, e.points.front().second, result);
                    o << std::string(e.points.size(), ')');
                }
                o << ')';
            }
            o << "\n)\n";
            break;
        }
        case RESP_STRINGS: {
            o << "( ";
            for (std::size_t i = 0; i < string_list.size(); ++i) {
                if (i != 0) o << "\n  ";
                o << string_list[i];
            }
            o << " )\n";
            break;
        }
        case RESP_TEXT:
            o << response_msg;
            break;
        case RESP_TERM: {
            std::unique_ptr<SmtLib2TermPrinter> p(make_printer());
            p->print_atom(o, response_term, true);
            o << '\n';
            break;
        }
        default:
            break;
    }
    o.flush();
}

void SmtLib2Interface::print_model_block(std::ostream& o) {
    // Built in full before it is written, so a failing model leaves no half block.
    std::ostringstream block;
    try {
        std::unique_ptr<SmtLib2TermPrinter> p(make_printer());
        block << "( ";
        bool first = true;
        for (auto it = env->model_begin(), end = env->model_end(); it != end; ++it) {
            if (!first) block << "\n  ";
            first = false;
            block << '(';
            p->print_atom(block, it->first, true);
            block << ' ';
            p->print_atom(block, it->second, true);
            block << ')';
        }
        block << " )\n";
    } catch (Exception& e) {
        o << error_response(e.what()) << '\n';
        return;
    }
    o << block.str();
}

void SmtLib2Interface::print_stats(std::ostream& o, double cpu_seconds, std::uint64_t mem_bytes) {
    init_env();
    o << ";; statistics\n(\n";
    env->print_stats(o, " ");
    o << std::fixed << std::setprecision(3);
    o << " :time-seconds " << cpu_seconds << '\n';
    o << " :memory-mb " << static_cast<double>(mem_bytes) / 1048576.0 << '\n';
    o << ")\n";
    o.flush();
}

void SmtLib2Interface::print_error(std::ostream& o, const char* message) {
    o << error_response(message) << '\n';
    o.flush();
}

}  // namespace tarn
