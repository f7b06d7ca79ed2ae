/*
 * Turns the solver's command line into the settings of a CmdLine object: input file, mode, limits,
 * print flags and the solver configuration. The constructor declares the options, so that parse
 * finds them in place. parse first stores the arguments in the parser, then brings in
 * configuration settings from a file or the defaults, and only then updates `config`, checks it
 * and dumps it if asked. A request for help ends parse early with the mode set accordingly, and
 * show_help prints the text from the same declarations.
 */
#include "frontend/cmdline.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <vector>

#include "config/optparse.h"

namespace tarn {

CmdLine::CmdLine() { initialize_options(); }

CmdLine::~CmdLine() {}

void CmdLine::initialize_options() {
    // Has to come before the declarations, because add_option records the group that is current at
    // that moment.
    parser.set_cur_help_group("Command-line specific options:");
    parser.add_option(
        "input", OPT_STR,
        "Select input language. Can be `smt', `smt2' or `dimacs' (default is `smt2').");
    parser.add_option("config", OPT_STR, "Load settings from the given configuration file.");
    parser.add_option(
        "dump_config", OPT_STR,
        "Dump current configuration settings into the given file (use \"-\" for stdout).");
    parser.add_option("help", OPT_FLAG, "Displays this help message.");
    parser.add_option("stats", OPT_FLAG, "Print statistics at the end of the search.");
    parser.add_option("model", OPT_FLAG, "Print model for satisfiable formulae.");
    parser.add_option(
        "unsat_core_tool", OPT_STR,
        "Path to an external group-oriented boolean unsat-core extractor. The tool should accept "
        "a gcnf formula from standard input, and produce an output (on stdout) conformant with "
        "the MUS track of the SAT competition. For more details, see "
        "http://www.satcompetition.org/ (requires -unsat_core_generation=2).");
    parser.add_option(
        "timeout", OPT_UINT,
        "Set a soft timeout (in milliseconds) for the solver, with 0 meaning no timeout.");
    parser.add_option("memlimit", OPT_UINT,
                      "Set a soft memory limit (in MB) for the solver, with 0 meaning no limit.");
    parser.add_option("gc_period", OPT_UINT,
                      "If nonzero, perform garbage collection after every INT pop commands "
                      "(works only with -input=smt2).");
    parser.add_option("version", OPT_FLAG, "Print version number and exit.");
    parser.add_option("license", OPT_FLAG, "Print license and exit.");
    // The qualified name is needed to reach the base class's declarations; an unqualified call
    // would recurse into this method.
    ConfigurationSetter::initialize_options();
}

bool CmdLine::get_uint_option(const std::string& name, std::uint32_t& out) const {
    // Read only after get_int_option has returned true, since a failure leaves it unwritten. `out`
    // likewise keeps the caller's value on failure.
    int v;
    if (!parser.get_int_option(name, v)) {
        return false;
    }
    // The parser keeps unsigned values in 32 bits; read them back as unsigned, so that values
    // of 2^31 and more keep their meaning instead of turning negative.
    out = static_cast<std::uint32_t>(v);
    return true;
}

void CmdLine::parse(int argc, const char** argv) {
    std::vector<std::string> rest;
    // With priority 0, what was typed here cannot be displaced by a value that is stored later
    // under a larger number.
    parser.parse_args(argc, argv, rest, 0);

    // Counted before help is looked at, so two filenames are an error even together with -help.
    // With no filename, input_file stays as it was.
    if (rest.size() > 1) {
        throw error("more than 1 filename given");
    }
    if (rest.size() == 1) {
        input_file = rest[0];
    }
    // Returning here, before any configuration is loaded, means that a broken configuration file
    // or an unknown input format cannot keep the help from being shown.
    if (parser.get_flag_option("help")) {
        mode = MODE_HELP;
        return;
    }

    std::string value;
    // Without the option the mode keeps its earlier value. The comparison is exact, so `SMT2' is
    // refused.
    if (parser.get_str_option("input", value)) {
        if (value == "smt") {
            mode = MODE_SMTLIB1;
        } else if (value == "smt2") {
            mode = MODE_SMTLIB2;
        } else if (value == "dimacs") {
            mode = MODE_DIMACS;
        } else {
            throw error("unknown input format `" + value + "'");
        }
    }
    stats = parser.get_flag_option("stats");

    // Three cases: a path loads that file, an empty value as in "-config=" loads nothing, and
    // leaving the option out calls load_default.
    if (parser.get_str_option("config", value)) {
        if (!value.empty()) {
            std::ifstream file(value.c_str());
            if (!file) {
                throw error("error reading config file `" + value + "'");
            }
            load(file, 2);
            // A directory opens but cannot be read; neither it nor a file that fails midway
            // may pass for an empty configuration.
            if (file.bad()) {
                throw error("error reading config file `" + value + "'");
            }
        }
    } else {
        load_default();
    }

    // Set before unsupported_combination is asked, so that the request for a model takes part in
    // that check.
    if (parser.get_flag_option("model")) {
        config.model_generation = true;
        model = true;
    }
    std::uint32_t u;
    if (get_uint_option("timeout", u)) {
        timeout_ms = u;
    }
    if (get_uint_option("memlimit", u)) {
        memlimit_mb = u;
    }
    if (get_uint_option("gc_period", u)) {
        // gc_period is an int, so the upper half of the unsigned range is refused: 2147483647 is
        // accepted, while 2147483648 would turn negative in the cast.
        if (u > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
            throw OptionParser::error("bad value for option", "gc_period", std::to_string(u), "");
        }
        gc_period = static_cast<int>(u);
    }
    version = parser.get_flag_option("version");
    license = parser.get_flag_option("license");
    // The result can be ignored because a missing option leaves unsat_core_tool untouched.
    parser.get_str_option("unsat_core_tool", unsat_core_tool);

    std::string warning_text;
    bool warned = false;
    // A warning is held back rather than passed on at once, so that the combination check,
    // keep_settings and the dump still take place.
    try {
        update_config(&config);
    } catch (ConfigurationSetter::warning& w) {
        warning_text = w.get_msg();
        warned = true;
    }
    const std::string clash = config.unsupported_combination();
    if (!clash.empty()) throw error(clash);
    keep_settings();

    // Placed after the combination check, so a refused configuration is not dumped.
    if (parser.get_str_option("dump_config", value)) {
        dump_config(value);
    }
    // Thrown last, so a caller that catches the warning has an object on which every step above is
    // finished. An error raised on the way takes the warning's place.
    if (warned) {
        throw ConfigurationSetter::warning(warning_text);
    }
}

void CmdLine::dump_config(const std::string& target) {
    if (target == "-") {
        dump(&config, std::cout, "");
        // The driver writes to the same descriptor through its own buffer: the dump must be
        // out before anything it prints.
        std::cout.flush();
        std::fflush(stdout);
        return;
    }
    // An existing file is emptied on opening. Since "-" alone means stdout, a file of that name
    // has to be given as "./-".
    std::ofstream file(target.c_str(), std::ios::out | std::ios::trunc);
    if (!file) {
        throw error("Unable to open `" + target + "' for writing");
    }
    dump(&config, file, "");
}

void CmdLine::show_help(std::ostream& out) const {
    parser.print_help(out,
                      "usage: tarnsol [options] [FILENAME]\n"
                      "\n"
                      "If FILENAME is omitted, read from standard input.\n",
                      OPT_ORDER_GROUP_NAME, OPT_PRINT_INDENTED);
}

}  // namespace tarn
